/*
 * Loads one shader for each of the stage's material kinds and draws the queued render items with
 * them, layer by layer. Create fills tables[0], which is indexed by the kind letter, and caches
 * the parameter indices that drawing needs. DrawFirstPass and DrawSecondPass set the device states
 * and call DrawRange for each layer; DrawRange has SetUpPass push pattern, strain and light values
 * into the shaders, then draws the layer's items in runs of equal kind. SetUpPass leaves the
 * strain rate in the set and the light context in the scene, and DrawRange reads the first and
 * clears the second at its end. The queue's lists are allocated here but filled elsewhere, and
 * must be complete before a draw. SetMaterialTime, WriteStageTechniqueKeys and CopyObjectDrawWords
 * stand apart from that path.
 */
#include "game/stage/stage_materials.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/standard_shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_terrain.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kQueueTag = {CStageMaterialQueue::kAllocationTag, 0};
constexpr zuno::S_ALLOCATION_INFO kSetTag = {CStageMaterialSet::kAllocationTag, 0};

// The variant axes a stage material selects: light (A), material (D) and geometry (E, the texture layout).
constexpr std::uint32_t kLightAxis = 0;
constexpr std::uint32_t kMaterialAxis = 3;
constexpr std::uint32_t kGeometryAxis = 4;

// Device states (engine indices).
constexpr std::uint32_t kFillSolid = 3;
constexpr std::uint32_t kCullNone = 1;
constexpr std::uint32_t kCullClockwise = 2;
constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilReplace = 2;
constexpr std::uint32_t kTranslucentBlend = 0x554400;

// The stage options are the two key words of a stage shader's parameter block.
constexpr std::int32_t kTwoSidedOption = 0;
// Options are numbered by word, so this one lies at byte 4 of the block and needs a block of at
// least 8 bytes; SetStageOption checks that.
constexpr std::int32_t kLightMapOption = 1;
// Parameter 1 of a light-map shader's table: the light-map switch's strength.
constexpr std::int32_t kLightMapSwitchParameter = 1;
constexpr float kLightMapSwitchOn = 0.5f;

// The light-map parameter block's groups that take the view's environment vectors V1 and V2.
constexpr std::int32_t kEnvironmentGroups[2] = {1, 3};

// The fourteen light-map entries: material kind, archive without and with pattern textures, whether the
// shader is a light-map shader (else a standard one, option word 0) and whether it takes the stage texture.
struct SMaterialFile {
    // The letter itself is the index into tables[0]: 'e' fills slot 101, and a render item whose
    // materialKind is 101 is drawn with it.
    std::uint8_t kind;
    std::uint32_t plainFile;
    std::uint32_t patternFile;
    // Picks the factory in LoadEntries and also sets kStageOptions on the entry, which decides
    // whether DrawRange touches the two option words of the shader.
    bool lightMap;
    bool stageTexture;
};
// The row number matters too: lightMapAccessories[i] belongs to row i, so reordering rows moves
// those entries. With pattern textures 'h' loads 12921, without them 12922; rows with two equal
// numbers load the same archive either way.
constexpr SMaterialFile kMaterialFiles[CStageMaterialSet::kLightMapEntryCount] = {
    {'e', 12917, 12918, true, false},  {'f', 12918, 12918, true, false}, {'g', 12919, 12919, true, false},
    {'h', 12922, 12921, true, false},  {'i', 12925, 12924, true, true},  {'j', 12928, 12927, true, true},
    {'k', 12924, 12924, true, true},   {'l', 12927, 12927, true, true},  {'m', 12931, 12931, true, false},
    {'n', 12932, 12932, false, false}, {'o', 12933, 12933, true, false}, {'p', 12934, 12934, true, false},
    {'q', 12936, 12937, false, false}, {'r', 12938, 12938, false, false}};

// publishedCount points at the list's own count, so a list must stay at its address once made; a
// bytewise copy would still publish the old one's count. On a failed allocation entries is null
// and the result false, which Release copes with.
bool MakeList(StageJobList* list, std::int32_t capacity, std::int32_t entryBytes,
              zuno::IMemoryAllocator* allocator) {
    list->capacity = capacity;
    list->count = 0;
    list->publishedCount = &list->count;
    list->entries = allocator->AllocateAlignedZeroed(capacity * entryBytes, 4, &kQueueTag);
    return list->entries != nullptr;
}

// Gives up one reference and destroys the shader when that was the last. The pointer is nulled
// afterwards, so a second call on the same slot does nothing.
void DropShader(zuno::CShader** shader) {
    if (*shader != nullptr && (*shader)->Release() == 0) (*shader)->Destroy();
    *shader = nullptr;
}

// A shader archive file read and made into a shader by the factory; null when the file is missing, its
// magic is not "QMWD" or the shader cannot be made.
template <class TShader, class TFactory>
TShader* LoadShaderFile(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, TFactory factory) {
    std::uint32_t size = 0;
    void* image = GetStageFileSource().LoadFile(fileId, allocator, &size);
    if (image == nullptr) return nullptr;
    zuno::CShaderFile* archive = ReadStageShaderArchive(image, size, allocator);
    // The file image goes as soon as the archive has been read, before its null check, so that a
    // rejected file is freed as well. The archive must therefore not point into the image.
    allocator->Free(image);
    if (archive == nullptr) return nullptr;
    return factory(zuno::CDX9GraphicsDevice::GetDevice(), archive, allocator);
}

// Gives -1 for a shader without a described table. SetParameter ignores negative indices, so a
// caller may store the result and use it unchecked.
std::int32_t FindParameter(const zuno::CShader* shader, const char* name) {
    const zuno::CShaderParameterTable* table = shader->parameterTables[0];
    return table != nullptr && table->description != nullptr ? zuno::FindShaderParameterIndex(table->description, name)
                                                             : -1;
}

// A value by index into the shader's own table, as a named set would store it; an unchanged inline vector
// is not sent again.
void SetParameter(zuno::CShader* shader, std::int32_t index, std::int32_t typeCode, std::int32_t count,
                  const void* value) {
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    // A parameter the shader does not have arrives as a negative index and is dropped here, which
    // lets the drawing code set the same parameters on all the kinds.
    if (index < 0 || table == nullptr || static_cast<std::uint32_t>(index) >= table->entryCount) return;
    const std::uint16_t source = table->Entry(index).source;
    if (source == zuno::kShaderSourceUnset || source == zuno::kShaderSourceInline) {
        // For the float types the type code is passed on as the component count, so Float to
        // Float4 have to stay numbered 1 to 4. Other types, such as the matrix, go in as a record
        // with a type number one lower.
        if (typeCode >= zuno::kShaderParamFloat && typeCode <= zuno::kShaderParamFloat4)
            zuno::SetShaderParamFloats(table, index, static_cast<const float*>(value), typeCode);
        else
            table->SetValueFromRecord(index, value, typeCode - 1);
    } else {
        table->SetValues(index, typeCode, count, value);
    }
}

// Switches a stage option: the key word of the working parameter block, which the shader resolves to the
// matching block (and programs) at its next commit.
void SetStageOption(zuno::CShader* shader, std::int32_t option, bool on) {
    // The block must reach past the chosen word: option 0 needs 4 bytes, option 1 needs 8. A
    // shader with a smaller block, or with none, is left as it is.
    if (shader->workingBlock == nullptr || shader->archive == nullptr ||
        shader->archive->Header().blockSize < 4u * static_cast<std::uint32_t>(option + 1)) {
        return;
    }
    const std::uint32_t value = on ? 1 : 0;
    std::uint32_t current = 0;
    std::memcpy(&current, shader->workingBlock + 4 * option, sizeof current);
    // Leaving early on an equal value keeps the changed flag clear, so a row of items with the
    // same option does not make the shader resolve its block again for each of them.
    if (current == value) return;
    std::memcpy(shader->workingBlock + 4 * option, &value, sizeof value);
    shader->flags |= zuno::CShader::kFlagBlockChanged;
}

// The ordinary and the alternative light variant: a light record with its flag word set is the alternative
// one; the last of each kind wins, and a missing kind takes the other's.
void ScanLightVariants(const zuno::CShader* shader, StageMaterialTechnique* entry) {
    // Both variants must be negative on entry, since a negative value is what marks a kind as
    // missing. Records with flags 0, 1, 0 give light variant 2 and alternative 1; a single record
    // with flags 0 gives 0 for both. Without any record both stay negative and DrawRange selects
    // no light variant.
    const zuno::CShaderFile* archive = shader->archive;
    const std::uint32_t count = archive != nullptr ? archive->AxisCount(kLightAxis) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* record = static_cast<const zuno::S_SHADER_LIGHT_RECORD*>(archive->AxisRecord(kLightAxis, i));
        if (record == nullptr) continue;
        (record->flags != 0 ? entry->alternativeLightVariant : entry->lightVariant) = static_cast<std::int32_t>(i);
    }
    if (entry->lightVariant < 0) entry->lightVariant = entry->alternativeLightVariant;
    if (entry->alternativeLightVariant < 0) entry->alternativeLightVariant = entry->lightVariant;
}

// The position of the shader's "LightMap" accessory among its archive's accessories; -1 without one.
std::int32_t FindLightMapAccessory(zuno::CShader* shader) {
    const zuno::CShaderAccessory* accessory = shader->FindAccessory("LightMap");
    if (accessory == nullptr || shader->archive == nullptr) return -1;
    // The loop ends when Accessory returns null past the last one. The match is by address: the
    // accessory found by name has to refer to the very entry inside this archive.
    for (std::uint32_t i = 0; const zuno::S_SHADER_ACCESSORY_HEAD* entry = shader->archive->Accessory(i); ++i) {
        if (entry == accessory->entry) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// "APtl": the light context's first two point lights as (x, y, z, 1 / range squared) and their colour; all
// zero when the context has no point lights.
void BuildPointLightConstant(const zuno::CSceneContext* lights, float out[16]) {
    // Zeroing first means a context with one point light leaves the second slot, floats 8 to 15,
    // at zero instead of at stale values.
    std::fill(out, out + 16, 0.0f);
    const std::uint32_t capacity = lights != nullptr ? lights->GetCapacity(1) : 0;
    const auto* point = capacity != 0 ? static_cast<const zuno::S_POINT_LIGHT*>(lights->GetLights(1)) : nullptr;
    if (point == nullptr) return;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(capacity, 2); ++i) {
        const zuno::S_POINT_LIGHT& light = point[i];
        float* slot = out + 8 * i;
        slot[0] = light.position.x;
        slot[1] = light.position.y;
        slot[2] = light.position.z;
        // The w of the attenuation holds the squared range, so a light of range 10 has w = 100 and
        // stores 0.01. A zero would divide by zero and stores 0 instead.
        slot[3] = light.attenuation.w != 0.0f ? 1.0f / light.attenuation.w : 0.0f;
        slot[4] = light.color.x;
        slot[5] = light.color.y;
        slot[6] = light.color.z;
        slot[7] = light.color.w;
    }
}

zuno::CScene* SettingsScene() {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    return settings != nullptr ? settings->scene : nullptr;
}

// The mesh drawing of one render item: the world rows, the sub-mesh's material block with the stage
// textures, the commit, then its vertex declaration, streams, indices and draw calls.
void DrawItemMesh(const StageRenderItem& item, zuno::CShader* shader, zuno::CDX9TexContext* textures,
                  CFragmentManager* fragments, zuno::CMeshDrawContext* draws) {
    const RenderKey* key = item.subMesh;
    const auto* submesh = key != nullptr ? static_cast<const zuno::S_SUBMESH*>(key->mesh) : nullptr;
    const zuno::CModelData* model = key != nullptr ? key->model : nullptr;
    // An item with no mesh, model, draw record or valid material index is skipped without touching
    // the shader, so the next item finds the state as it was.
    if (submesh == nullptr || model == nullptr || item.drawRecord == nullptr || model->materials == nullptr ||
        submesh->materialIndex >= model->materials->count) {
        return;
    }
    // A fading fragment's rows come from its record (the draw record's link) as it is drawn.
    const float(*rows)[4] = item.drawRecord->rows;
    // Declared outside the branch because rows may point at it until the world matrix has been
    // built below.
    float fragmentRows[3][4];
    if (item.drawRecord->link != StagePartEntry::kNoLink) {
        // No matrix for the fragment means that the item is not drawn at all; falling back to the
        // record's own rows would ignore the link.
        if (fragments == nullptr || fragments->GetDrawMatrix(item.drawRecord->link, &fragmentRows[0][0]) == 0) return;
        rows = fragmentRows;
    }
    if (zuno::CShaderStateManager* manager = shader->stateManager) {
        // The three rows are transposed into the matrix: the translation in column 3 of the rows
        // ends up in m[3][0] to m[3][2]. With rows[0][3] = 5, m[3][0] becomes 5. The last column
        // is 0, 0, 0, 1, which the zero fill and the line after the loops provide.
        zuno::S_MATRIX44 world{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) world.m[c][r] = rows[r][c];
        world.m[3][3] = 1.0f;
        manager->SetShaderMatrix3x4(0, &world);
        // Three registers from the object's world matrix are marked as changed, since this matrix
        // differs from item to item under the same shader.
        zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 0, 3);
    }
    shader->SetMaterialBlock(
        &(*model->materials)[submesh->materialIndex], textures, 0);
    // Has to follow the world rows, the material block and the option and strain values DrawRange
    // set for this item, and to precede the draw call; a value set later would reach the next item
    // instead.
    shader->CommitChanges();
    zuno::S_MESH_SET set;
    set.model = model;
    draws->DrawSubmeshPrimitives(submesh, shader->device, &set);
}

}  // namespace

// ---- the draw queue ----

CStageMaterialQueue* CStageMaterialQueue::Create(std::int32_t instances, std::int32_t parts,
                                                 std::int32_t renderItems, zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageMaterialQueue)), &kQueueTag);
    if (memory == nullptr) return nullptr;
    auto* queue = ::new (memory) CStageMaterialQueue();
    queue->allocator = allocator;
    // The chain stops at the first failed allocation. Release then frees the lists already made
    // and skips the others, whose entries are still null. Draw records get the same capacity as
    // parts.
    if (!MakeList(&queue->instanceList, instances, static_cast<std::int32_t>(sizeof(StageInstanceEntry)),
                  allocator) ||
        !MakeList(&queue->partList, parts, kPartBytes, allocator) ||
        !MakeList(&queue->drawRecords, parts, kDrawRecordBytes, allocator) ||
        !MakeList(&queue->renderItems, renderItems, kRenderItemBytes, allocator)) {
        queue->Release();
        return nullptr;
    }
    return queue;
}

void CStageMaterialQueue::Release() {
    // Copied to a local because the allocator member is gone once the destructor has run, and the
    // memory is still to be freed through it.
    zuno::IMemoryAllocator* owner = allocator;
    for (StageJobList* list : {&instanceList, &partList, &drawRecords, &renderItems}) {
        if (list->entries != nullptr) owner->Free(list->entries);
    }
    this->~CStageMaterialQueue();
    owner->Free(this);
}

// ---- the material set ----

CStageMaterialSet* CStageMaterialSet::Create(const SStageMaterialLoadContext& load,
                                             zuno::IMemoryAllocator* allocator) {
    // The render settings are required because the hashed technique keys are written into them
    // below.
    if (allocator == nullptr || load.renderSettings == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageMaterialSet)), &kSetTag);
    if (memory == nullptr) return nullptr;
    auto* set = ::new (memory) CStageMaterialSet();
    set->allocator = allocator;
    set->textureSet = load.textureSet;
    // -1 stands for a shader without a light-map accessory; 0 would name the first accessory of
    // the archive.
    std::fill(std::begin(set->lightMapAccessories), std::end(set->lightMapAccessories), -1);
    set->sharedShader = LoadShaderFile<zuno::CShader>(kSharedShaderFileId, allocator,
                                                      zuno::CreateShader<zuno::CStandardShader>);
    if (set->sharedShader != nullptr) WriteStageTechniqueKeys(&load.renderSettings->techniqueKeys);
    // A failed load may leave some entries with shaders and others empty, and ReleaseShaders
    // handles both. This path frees the memory itself and does not call ReleaseLightMapParameters
    // as Release does.
    if (set->sharedShader == nullptr || set->LoadEntries(load) == 0) {
        set->ReleaseShaders();
        set->~CStageMaterialSet();
        allocator->Free(memory);
        return nullptr;
    }
    return set;
}

// Stops with 0 at the first file that gives no shader and leaves the entries loaded so far in
// place; Create releases them.
int CStageMaterialSet::LoadEntries(const SStageMaterialLoadContext& load) {
    for (std::int32_t i = 0; i < kLightMapEntryCount; ++i) {
        const SMaterialFile& file = kMaterialFiles[i];
        const std::uint32_t fileId = load.patternTextures != 0 ? file.patternFile : file.plainFile;
        zuno::CShader* shader = file.lightMap
                                    ? LoadShaderFile<zuno::CShader>(fileId, allocator, CreateStageLightMapShader)
                                    : LoadShaderFile<zuno::CShader>(fileId, allocator,
                                                                    zuno::CreateShader<zuno::CStandardShader>);
        if (shader == nullptr) return 0;
        StageMaterialTechnique& entry = tables[0][file.kind];
        // The old shader is dropped before the entry is reset, since the reset would lose its
        // pointer and with it the reference. The reset also has to come before ScanLightVariants,
        // which needs both variants negative.
        DropShader(&entry.shader);
        entry = {};
        entry.shader = shader;
        entry.options = file.lightMap ? StageMaterialTechnique::kStageOptions : 0;
        ScanLightVariants(shader, &entry);
        // The indices are looked up once for each shader and kept in its entry, because the same
        // name can sit at different positions in different archives. The set-up and the item loop
        // then work without name searches.
        entry.patternMatrixIndex = FindParameter(shader, "mW2Pt");
        entry.patternFadeIndex = FindParameter(shader, "fPtn");
        entry.strainRateIndex = FindParameter(shader, "fStrainRate");
        entry.radialIndex = FindParameter(shader, "fRadial");
        entry.strainPointIndex = FindParameter(shader, "vStrainPoint");
        lightMapAccessories[i] = FindLightMapAccessory(shader);
        if (file.stageTexture && textureSet != nullptr)
            shader->SetEffectParameter(kTextureKind, textureSet->GetRecord(0), textureSet);
    }
    return 1;
}

// Goes through all the tables and not just the first, and may run on a partly loaded set, since
// empty slots are skipped.
void CStageMaterialSet::ReleaseShaders() {
    DropShader(&sharedShader);
    for (auto& table : tables)
        for (StageMaterialTechnique& entry : table) DropShader(&entry.shader);
}

void CStageMaterialSet::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    ReleaseShaders();
    zuno::ReleaseLightMapParameters();
    this->~CStageMaterialSet();
    owner->Free(this);
}

// Returns 0 for a missing context or missing view parameters, and DrawRange then draws nothing.
// The view parameters are tested late, so pattern, strain and light-map values have been written
// by then even when the result is 0.
int CStageMaterialSet::SetUpPass(StageRenderContext* context, std::int32_t kind) {
    if (context == nullptr) return 0;
    CStageObject* object = context->stageObject;
    const CStageTerrain* terrain = object != nullptr ? object->terrain : nullptr;
    const CStageManager* manager = object != nullptr ? object->manager : nullptr;
    zuno::CDX9TexContext* patternOwner = nullptr;
    const zuno::S_TEXTURE_RECORD* pattern = nullptr;
    // A variant texture takes precedence over the pattern pack. The owner stays null when the
    // terrain has neither, and a non-null owner implies a terrain, which the shader loop relies on
    // when it reads the pattern matrix.
    if (terrain != nullptr && terrain->HasVariantTexture()) {
        patternOwner = terrain->variantTexture;
        pattern = patternOwner->GetRecord(0);
    } else if (terrain != nullptr && terrain->HasPatternTextures()) {
        patternOwner = terrain->patternPack;
        pattern = terrain->GetCurrentPatternTexture();
    }
    const SStageStrain strain = manager != nullptr ? manager->strain : SStageStrain{};
    // Kept in the set because DrawRange decides item by item whether the rate or 0 applies.
    strainRate = strain.rate;
    for (StageMaterialTechnique& entry : tables[0]) {
        zuno::CShader* shader = entry.shader;
        if (shader == nullptr) continue;
        shader->SetEffectParameter(kPatternKind, pattern, patternOwner);
        if (patternOwner != nullptr) {
            SetParameter(shader, entry.patternMatrixIndex, zuno::kShaderParamMatrix, 1, &terrain->worldToPattern);
            SetParameter(shader, entry.patternFadeIndex, zuno::kShaderParamFloat, 1, &terrain->patternFade);
        }
        // While strain is off the radial value and the point keep what was last written. The rate
        // does not depend on this branch alone, as DrawRange writes it again for each item.
        if (strain.enabled != 0) {
            SetParameter(shader, entry.strainRateIndex, zuno::kShaderParamFloat, 1, &strain.rate);
            SetParameter(shader, entry.radialIndex, zuno::kShaderParamFloat, 1, &strain.radial);
            SetParameter(shader, entry.strainPointIndex, zuno::kShaderParamFloat3, 1, &strain.point);
        }
    }
    zuno::CLightMapParameter* lightMap = zuno::GetCurrentLightMapParameter();
    if (terrain != nullptr && terrain->HasVariantTexture() && lightMap != nullptr) {
        // The reset comes first, so the groups not taken from the view hold defaults. Environment
        // vector 0 then goes to group 1 and vector 1 to group 3; with a view index out of range
        // the defaults stay everywhere.
        lightMap->ResetToDefaults();
        CGameSystemManager* system = GetGameSystemManager();
        if (system != nullptr && context->viewIndex >= 0 && context->viewIndex < CGameSystemManager::kPlayerCount) {
            const CSceneEnvironmentController& view = system->playerViews[context->viewIndex];
            for (int v = 0; v < 2; ++v) lightMap->groups[kEnvironmentGroups[v]] = view.environmentVectors[v];
        }
    }
    if (context->viewParams == nullptr) return 0;

    // Kind 2 takes light context 2 and other kinds take context 3. The context may be null: the
    // point light constant is then all zero and still sent, which overwrites the lights of an
    // earlier layer.
    zuno::CSceneContext* lights = context->viewParams->contexts[kind == 2 ? 2 : 3];
    float pointLights[16];
    BuildPointLightConstant(lights, pointLights);
    for (StageMaterialTechnique& entry : tables[0]) {
        if (entry.shader != nullptr)
            entry.shader->SetParameterByName("APtl", zuno::kShaderParamMatrix, 0, pointLights);
    }
    if (zuno::CScene* scene = SettingsScene()) scene->SetLightContext(lights);
    // The opaque and decal passes draw their meshes unskinned: no weights, one matrix, no named count.
    if (kind == 0 || kind == 2) {
        if (zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::GetInstance()) {
            shaders->SetSkinWeightCount(0);
            shaders->SetBoneCount(1);
            const float noMatrixCount = 0.0f;
            zuno::SetShaderParamFloats(shaders->drawTable, zuno::kDrawExplicitMatrices, &noMatrixCount, 1);
            // Pairs with GetInstance, whose reference has to be given back on every path that got
            // one.
            shaders->Release();
        }
    }
    return 1;
}

void CStageMaterialSet::DrawRange(StageRenderContext* context, std::int32_t layer) {
    if (layer < 0 || layer >= CStageMaterialQueue::kLayerCount) return;
    // Layers 1 and 2 are set up as kind 2, the others as kind 0. A result other than 0 also proves
    // the context non-null, so it is used without a test from here on.
    if (SetUpPass(context, layer == 1 || layer == 2 ? 2 : 0) == 0) return;
    const CStageObject* object = context->stageObject;
    const CStageViewData* view = object != nullptr && context->viewIndex >= 0 &&
                                         context->viewIndex < CStageObject::kViewCount
                                     ? object->views[context->viewIndex]
                                     : nullptr;
    const bool alternative = view != nullptr && (view->flags & CStageViewData::kLightFlag) != 0;
    for (StageMaterialTechnique& entry : tables[0]) {
        zuno::CShader* shader = entry.shader;
        if (shader == nullptr) continue;
        const std::int32_t variant = alternative ? entry.alternativeLightVariant : entry.lightVariant;
        if (variant >= 0) shader->SetLightVariant(variant);
        // Standard shaders stop here; their parameter block has no stage option words, and their
        // parameter 1 is not the light-map switch.
        if ((entry.options & StageMaterialTechnique::kStageOptions) == 0) continue;
        SetStageOption(shader, kLightMapOption, true);
        if (shader->parameterTables[0] != nullptr && shader->parameterTables[0]->entryCount > static_cast<std::uint32_t>(kLightMapSwitchParameter))
            zuno::SetShaderParamFloats(shader->parameterTables[0], kLightMapSwitchParameter, &kLightMapSwitchOn, 1);
    }

    const CStageMaterialQueue* queue = context->materialQueue;
    zuno::CScene* scene = SettingsScene();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (queue != nullptr && queue->renderItems.entries != nullptr && scene != nullptr) {
        // The three clamps keep first <= end <= count whatever the boundaries hold. With 30 items,
        // a boundary of 40 gives first = 30 and end = 30, so nothing is drawn. The last layer has
        // no following boundary and runs to the count.
        const std::int32_t count = std::clamp(queue->renderItems.count, 0, queue->renderItems.capacity);
        const std::int32_t first = std::clamp(queue->layerBoundaries[layer], 0, count);
        const std::int32_t end = layer + 1 < CStageMaterialQueue::kLayerCount
                                     ? std::clamp(queue->layerBoundaries[layer + 1], first, count)
                                     : count;
        const StageRenderItem* items = queue->RenderItems();
        zuno::CMeshDrawContext draws;
        // Neighbouring items of one kind form a run and share one shader start. Kinds e, e, g, e
        // make three runs, so a queue sorted by kind within a layer costs the fewest shader
        // changes.
        std::int32_t i = first;
        while (i < end) {
            const std::uint8_t kind = items[i].materialKind;
            std::int32_t runEnd = i + 1;
            while (runEnd < end && items[runEnd].materialKind == kind) ++runEnd;
            StageMaterialTechnique& entry = tables[0][kind];
            zuno::CShader* shader = entry.shader;
            // A shader that is still current from the previous run is not started again. If Begin
            // fails, currentShader is not set to it and the test below skips the whole run.
            if (shader != nullptr && scene->currentShader != shader) {
                scene->EndCurrentShader();
                if (shader->Begin()) scene->currentShader = shader;
            }
            if (shader == nullptr || scene->currentShader != shader) {
                i = runEnd;
                continue;
            }
            // The first item's variants are selected for the run. An index at or past the
            // archive's axis count leaves the present selection: with 3 material variants, 0 to 2
            // are accepted and 3 changes nothing. Comparing with the selected index avoids a
            // needless switch.
            const StageRenderItem& head = items[i];
            if (shader->archive != nullptr && head.materialVariant < shader->archive->AxisCount(kMaterialAxis) &&
                shader->selected[kMaterialAxis] != head.materialVariant) {
                shader->SetMaterialVariant(head.materialVariant);
            }
            if (shader->archive != nullptr && head.geometryVariant < shader->archive->AxisCount(kGeometryAxis) &&
                shader->selected[kGeometryAxis] != head.geometryVariant) {
                shader->SetTextureVariant(head.geometryVariant);
            }
            const bool takesOptions = (entry.options & StageMaterialTechnique::kStageOptions) != 0;
            const std::int32_t passes = shader->GetPassCount();
            for (std::int32_t pass = 0; pass < passes; ++pass) {
                // A pass that does not begin ends the pass loop without an EndPass, but EndPasses
                // below still closes the shader's pass sequence.
                if (!shader->BeginPass(pass)) break;
                for (std::int32_t k = i; k < runEnd; ++k) {
                    const StageRenderItem& item = items[k];
                    // The bits above kLayerShift hold the item's layer. An item inside the range
                    // whose key names another layer is not drawn here.
                    if ((item.key >> StageRenderItem::kLayerShift) != layer) continue;
                    const bool twoSided = (item.key & StageRenderItem::kTwoSided) != 0;
                    // The plain layer leaves the two-sided option and the cull mode alone, so it
                    // is drawn with the no-culling state that DrawSecondPass set just before.
                    if (layer != kPlainLayer) {
                        if (takesOptions) SetStageOption(shader, kTwoSidedOption, twoSided);
                        const bool blocksFocus = item.drawRecord != nullptr && item.drawRecord->blocksFocus != 0;
                        const std::uint32_t cull =
                            twoSided || kind == kSwayKind || blocksFocus ? kCullNone : kCullClockwise;
                        if (device != nullptr) device->SetCullMode(cull);
                        // The scene's copy is kept equal to the device state, so that code reading
                        // the scene sees the mode really in force.
                        scene->cullMode = cull;
                    }
                    // Written for unstrained items too, because the table keeps its value between
                    // draws: without the 0, an item following a strained one would bend with it.
                    const float strained = (item.key & StageRenderItem::kStrained) != 0 ? strainRate : 0.0f;
                    SetParameter(shader, entry.strainRateIndex, zuno::kShaderParamFloat, 1, &strained);
                    DrawItemMesh(item, shader, textureSet, context->fragments, &draws);
                }
                shader->EndPass();
            }
            shader->EndPasses();
            i = runEnd;
        }
    }
    // Runs even when there was nothing to draw, because SetUpPass has already handed its light
    // context to the scene and it must not stay there after the layer.
    if (scene != nullptr) {
        scene->EndCurrentShader();
        scene->SetLightContext(nullptr);
    }
}

// Draws layer 1 and then layer 0 without blending, with depth test and depth writes on. The
// stencil compare lets everything through with reference 0, so the replace operation writes 0
// where these meshes pass.
void CStageMaterialSet::DrawFirstPass(StageRenderContext* context) {
    ClearDepthPassFlags();
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) {
        device->SetFillMode(kFillSolid);
        device->SetDepthTestEnable(1);
        device->SetDepthFunc(kCompareLessEqual);
        device->SetColorWriteEnable(0, 1, 1);
        device->SetDepthWriteEnable(1);
        device->SetAlphaTestEnable(0);
        device->SetAlphaBlendEnable(0, 0);
        device->SetStencilEnable(1);
        device->SetStencilFunc(kCompareAlways, 0, 255);
        device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
    }
    DrawRange(context, 1);
    DrawRange(context, 0);
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) {
        // Besides switching the stencil off, the operations go back to keep, so that later drawing
        // which enables the stencil does not inherit the replace.
        device->SetStencilEnable(0);
        device->SetStencilFunc(kCompareAlways, 255, 255);
        device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    }
}

// Draws the blended layers. The plain layer comes first and writes depth; layers 2 and 3 follow
// and are tested against that depth without adding to it.
void CStageMaterialSet::DrawSecondPass(StageRenderContext* context) {
    ClearDepthPassFlags();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device != nullptr) {
        device->SetFillMode(kFillSolid);
        device->SetDepthTestEnable(1);
        device->SetDepthFunc(kCompareLessEqual);
        device->SetColorWriteEnable(0, 1, 1);
        device->SetAlphaTestEnable(0);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(kTranslucentBlend);
        device->SetDepthWriteEnable(1);
        // Needed for the plain layer, for which DrawRange sets no cull mode. Layers 2 and 3 set
        // their own for each item.
        device->SetCullMode(kCullNone);
    }
    DrawRange(context, kPlainLayer);
    // With depth writes off, overlapping surfaces in layers 2 and 3 do not cut each other out,
    // whatever order they are drawn in.
    if (device != nullptr) device->SetDepthWriteEnable(0);
    DrawRange(context, 2);
    DrawRange(context, 3);
    // Depth writes are turned on again so that the drawing that follows does not run with them
    // off.
    if (device != nullptr) device->SetDepthWriteEnable(1);
}

// Takes the coordinates flag off the shaders with stage options before either pass draws; standard
// shaders keep theirs.
void CStageMaterialSet::ClearDepthPassFlags() {
    for (StageMaterialTechnique& entry : tables[0]) {
        if (entry.shader != nullptr && (entry.options & StageMaterialTechnique::kStageOptions) != 0)
            entry.shader->flags &= ~zuno::CShader::kFlagCoordinates;
    }
}

void StageMaterialTechnique::BindParameterSet(zuno::S_MATERIAL_PARAMETER_SET* /*set*/) {}

std::uint8_t StageMaterialTechnique::FindMaterialVariant(const StageMaterialDescriptor& /*descriptor*/) const {
    return kNoVariant;
}

std::uint8_t StageMaterialTechnique::FindStreamVariant(const StageStreamDescriptor& /*descriptor*/) const {
    return kNoVariant;
}

// ---- the material clock, the technique keys, the job words ----

void SetMaterialTime(float t) {
    // The timer's third float is the period, and the clock is stored as time within the period,
    // whole turns, period, 0. With a period of 60, t = 130 gives 2 turns and the clock (10, 2, 60,
    // 0). The period is written back because the next call reads it from there. A period of 0 or
    // less leaves the timer untouched, which also avoids the division.
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::GetInstance();
    if (shaders == nullptr) return;
    if (shaders->drawTable != nullptr) {
        const float period = shaders->drawTable->Entry(zuno::kDrawTimer).value.floats[2];
        if (period > 0.0f) {
            const float turns = std::floor(t / period);
            const zuno::S_VECTOR4 clock = {t - turns * period, turns, period, 0.0f};
            zuno::SetShaderParamFloat4(shaders->drawTable, zuno::kDrawTimer, &clock);
        }
    }
    shaders->Release();
}

// Pairs each field of the record with the technique name whose hash it receives. The hash depends
// on the exact spelling, so a changed name gives a key that no longer matches the technique.
void WriteStageTechniqueKeys(STechniqueKeyRecord* record) {
    const struct {
        std::uint32_t STechniqueKeyRecord::*field;
        const char* name;
    } keys[] = {{&STechniqueKeyRecord::objectStd, "ObjectSTD"},
                {&STechniqueKeyRecord::stdLm, "STD-Lm"},
                {&STechniqueKeyRecord::objectStdN, "ObjectSTD-N"},
                {&STechniqueKeyRecord::stdEf, "STD-Ef"},
                {&STechniqueKeyRecord::stdEfN, "STD-EfN"},
                {&STechniqueKeyRecord::stdT0, "STD-T0"},
                {&STechniqueKeyRecord::objTc, "OBJ-Tc"},
                {&STechniqueKeyRecord::stdNT0Tn, "STD-NT0Tn"},
                {&STechniqueKeyRecord::stdC, "STD-C"},
                {&STechniqueKeyRecord::stdNT0, "STD-NT0"},
                {&STechniqueKeyRecord::stdNTn, "STD-NTn"},
                {&STechniqueKeyRecord::stdEfLm, "STD-EfLm"},
                {&STechniqueKeyRecord::stdLmT0T1, "STD-LmT0T1"},
                {&STechniqueKeyRecord::stdLmT0, "STD-LmT0"},
                {&STechniqueKeyRecord::stdLmN, "STD-LmN"},
                {&STechniqueKeyRecord::stdEfLmN, "STD-EfLmN"},
                {&STechniqueKeyRecord::stdLmNT0Tn, "STD-LmNT0Tn"}};
    if (record == nullptr) return;
    for (const auto& key : keys) record->*key.field = zuno::HashName(key.name);
}

// Hands out five pointers in a fixed order that the reader of the array depends on. They refer to
// the lists' own data, so they hold only as long as the lists do; without lists all five are null.
void CopyObjectDrawWords(const CStageObjectLists* lists, const void* out[5]) {
    if (lists == nullptr) {
        std::fill(out, out + 5, nullptr);
        return;
    }
    out[0] = lists->materials;
    out[1] = lists->slots;
    out[2] = lists->modelBoundsA;
    out[3] = lists->modelBoundsB;
    out[4] = lists->fixtureLists;
}
