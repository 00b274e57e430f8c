/*
 * Sets up the shader for the submeshes of one queued mesh and draws them. DrawMeshRange fills in
 * the current item and sub-draw, begins the shader and a pass, then calls one of the two public
 * draw methods, which share a single loop. For a submesh that loop selects skinning, supplies bone
 * matrices, writes character values, material block and material parameters, commits and draws.
 * Members remember what the shader was last given so that equal neighbours skip the work, which
 * makes it necessary to call ForgetShaderState when a new run starts. Bone matrices come from the
 * item's precomputed output stream, or are multiplied here from the pose when there is none.
 */
#include "game/render/mesh_shader_binder.h"

#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/motion_blur_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/core/dx9_texture.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_draw_group.h"
#include "engine/scene/model_object.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/model_draw_pass.h"
#include "game/render/pooled_model_object.h"
#include "game/render/shader_constant_setters.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using zuno::CModelData;
using zuno::CShader;
using zuno::CShaderParameterTable;
using zuno::S_MATRIX44;
using zuno::S_SUBMESH;

using SPalette = zuno::TModelTable<zuno::S_BONE_PALETTE_ENTRY>;

constexpr std::uint32_t kRowBytes = 16;
constexpr std::uint32_t kBoneBytes = 3 * kRowBytes;
// 128 bones of three 16-byte rows give 128 * 48 = 6144 bytes. The asserts tie this to mL2W,
// because BindStaticBones binds the whole block with this size.
constexpr std::uint32_t kBoneBlockBytes = CMeshShaderBinder::kMaxBones * kBoneBytes;
static_assert(kBoneBlockBytes == 6144);
static_assert(sizeof(zuno::S_SHADER_CONSTANT_BUFFERS::mL2W) == kBoneBlockBytes);
// The skinning variant that also takes the previous frame's matrices.
constexpr std::uint32_t kSkinTakesPrevious = 0x80;
// Keys above this name an extra table of the shader (the tag in bits 14-15).
constexpr std::uint32_t kLargestOwnKey = 0x3FFF;
// ApplyParameterBindings skips a binding with this code. The value is above kLargestOwnKey, so
// without that test it would be tried as the key of an extra table.
constexpr std::uint16_t kNoKey = 0xFFFF;
// Kinds of a material parameter binding (the low half of its word A).
constexpr std::uint32_t kBindValue = 0;
constexpr std::uint32_t kBindSubstitute = 2;
// Device compare indices (Direct3D's value - 1).
constexpr std::uint32_t kCompareNotEqual = 5;
// Direct3D 9 numbers "not equal" 6 and "always" 8, hence 5 and 7 here.
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kStencilMask = 0xFF;
// The texture kind the alternate character textures are given as, and the first of the two.
constexpr std::int32_t kAlternateTextureKind = 6;
constexpr std::int32_t kFirstAlternateTexture = 4;
// Floats of the parameter record that a parameter row replaces.
constexpr std::uint32_t kPatternFloat = 12;

template <class T>
std::uint32_t CountOf(const zuno::TModelTable<T>* table) {
    return table != nullptr ? table->count : 0;
}

// The submesh of an index when every table it names holds it; null otherwise.
const S_SUBMESH* CheckedPrimitive(const CModelData& model, std::uint32_t index) {
    if (index >= CountOf(model.submeshes)) return nullptr;
    const S_SUBMESH* primitive = (*model.submeshes)[index];
    // The material index is checked because DrawPrimitives reads the material without a further
    // test. The palette and parameter set indices are not checked here: a submesh can draw without
    // either, and PaletteOf and ApplyParameterBindings test their own ranges.
    if (primitive == nullptr || primitive->materialIndex >= CountOf(model.materials)) return nullptr;
    return primitive;
}

// The primitive's bone palette; null when the model has none or the index lies outside them.
const SPalette* PaletteOf(const S_SUBMESH& primitive, const CModelData& model) {
    if (primitive.paletteIndex >= CountOf(model.palettes)) return nullptr;
    return (*model.palettes)[primitive.paletteIndex];
}

// The bone matrices a model object draws with and how many there are.
struct SBoneSet {
    const S_MATRIX44* matrices;
    std::uint32_t count;
};

// The count is the skeleton's pose bone count. If anything is lacking the set is empty, so each
// later index test against it fails and BindStaticBones falls back to the identity.
SBoneSet BonesOf(const zuno::S_MODEL_OBJECT* record, const S_MATRIX44* matrices) {
    if (record == nullptr || matrices == nullptr || record->modelData == nullptr) return {nullptr, 0};
    const zuno::S_MESH_GROUP* set = record->GetBoneSet();
    if (set == nullptr || set->skeleton == nullptr) return {nullptr, 0};
    return {matrices, set->skeleton->poseBoneCount};
}

// The 64-byte parameter record of a primitive: the linked model's with flag 0x1, else its own model's.
const zuno::S_MESH_MATERIAL* ParameterRecordOf(const S_SUBMESH& primitive, const CModelData& model,
                                               const CModelData* second) {
    const CModelData* owner = (primitive.flags & 0x1) != 0 && second != nullptr ? second : &model;
    const zuno::S_MODEL_MATRIX_TABLE* records = owner->sectionMatrices;
    // A null result is a normal case: BindCharacterValues then leaves the shader's material values
    // alone and still sets the rim, texture, mask and stencil values.
    if (records == nullptr || primitive.materialRecordIndex >= records->count) return nullptr;
    static_assert(sizeof(zuno::S_MESH_MATERIAL) == sizeof(S_MATRIX44));
    return reinterpret_cast<const zuno::S_MESH_MATERIAL*>(
        &records->Matrices()[primitive.materialRecordIndex]);
}

bool NamesEqual(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool HasBuffer(const zuno::S_SHADER_PARAMETER_ENTRY& entry) {
    return entry.source == zuno::kShaderSourceBuffer2 || entry.source == zuno::kShaderSourceBuffer4;
}

}  // namespace

// Resolves a key to a table index, or -1. The low byte is a direct index that is tried first; if a
// name is given it must match there. Otherwise bits 8-13 are a position inside a description node,
// and each node is tried by name. Key 0x0203 with a name tries entry 3, then element 2 of each
// node, returning the node's first index plus 2. Bits 14-15 play no part here. Without a name an
// out-of-range low byte fails at once, as a position alone cannot tell the nodes apart.
std::int32_t FindParameterIndex(const CShaderParameterTable* table, std::uint32_t key, const char* name) {
    if (table == nullptr) return -1;
    const std::uint32_t hint = key & 0xFF;
    if (hint < table->entryCount) {
        if (name == nullptr) return static_cast<std::int32_t>(hint);
        const zuno::S_SHADER_PARAMETER_DESC* described =
            table->FindDescription(static_cast<std::int32_t>(hint));
        if (described != nullptr && NamesEqual(described->name, name)) return static_cast<std::int32_t>(hint);
    }
    if (name == nullptr) return -1;
    const std::uint32_t local = (key >> 8) & 0x3F;
    for (const zuno::S_SHADER_PARAMETER_DESC_NODE* node = table->description; node != nullptr;
         node = node->next) {
        if (local < node->count && node->first + local < table->entryCount &&
            NamesEqual(node->elements[local].name, name)) {
            return static_cast<std::int32_t>(node->first + local);
        }
    }
    return -1;
}

bool SetShaderParameter(CShader* shader, std::uint32_t key, std::int32_t type, std::int32_t count,
                        const void* value, const char* name) {
    if (shader == nullptr) return false;
    // A tagged key goes to the extra tables first. If they do not take it, the search goes on in
    // the accessory table, where the tag bits are ignored.
    if (key > kLargestOwnKey && shader->SetParameterByCode(key, type, count, value, name)) return true;
    CShaderParameterTable* table = zuno::GetAccessoryParameterTable(shader);
    const std::int32_t index = FindParameterIndex(table, key, name);
    if (index < 0) return false;
    // A null value writes nothing, but the result still tells that the parameter exists.
    if (value == nullptr) return true;
    // An entry with a buffer source takes the typed array with its count. Other entries take a
    // single value through the record form, where count is not used; a type outside the float to
    // matrix range changes nothing there and still returns true.
    if (HasBuffer(table->Entry(index))) {
        table->SetValues(index, type, count, value);
    } else if (type >= zuno::kShaderParamFloat && type <= zuno::kShaderParamMatrix) {
        table->SetValueFromRecord(index, value, type - 1);
    }
    return true;
}

// Counts are in bones on entry, bytes for the binding and 16-byte registers for the dirty range:
// 10 bones are 480 bytes and 30 registers. For a shader variant with kSkinTakesPrevious the bone
// count is doubled before both are worked out. Returns false, with nothing bound, when the shader
// has no object table or there are no matrices.
bool UploadBoneMatrices(CShader* shader, std::uint32_t count, const void* matrices) {
    zuno::CShaderStateManager* state = shader != nullptr ? shader->stateManager : nullptr;
    if (state == nullptr || state->objectTable == nullptr || matrices == nullptr) return false;
    if ((shader->skinRecord.flags & kSkinTakesPrevious) != 0) count *= 2;
    state->objectTable->BindArrayKind4(zuno::kObjectL2W, const_cast<void*>(matrices), count * kBoneBytes);
    zuno::MarkShaderConstantRangeDirty(state->objectTable, zuno::kObjectL2W, 0, 3 * count);
    return true;
}

void CMeshShaderBinder::DrawSubMeshes(zuno::CScene* scene) {
    DrawPrimitives(scene);
}

// Palettes of the matrix-list kind name the linked bone set through their bit 31, as any other palette may.
void CMeshShaderBinder::DrawSubMeshesWithSecondSet(zuno::CScene* scene) {
    DrawPrimitives(scene);
}

// DrawMeshRange calls this before each run of entries, since another shader may have changed the
// device and tables in between. The character cache is not cleared here; it holds its own shader
// pointer and is compared against that.
void CMeshShaderBinder::ForgetShaderState() {
    skinnedItem = nullptr;
    skinnedPalette = nullptr;
    skinnedShader = nullptr;
    lastBlock = nullptr;
    lastTextureSet = nullptr;
    lastTextureOffset = 0;
    boundParameters = nullptr;
    boundParameterShader = nullptr;
}

void CMeshShaderBinder::DrawPrimitives(zuno::CScene* scene) {
    if (scene == nullptr || subDraw == nullptr || item == nullptr || item->modelObject == nullptr) return;
    CShader* shader = scene->currentShader;
    const zuno::S_MODEL_OBJECT& record = item->modelObject->record;
    if (shader == nullptr || record.modelData == nullptr) return;
    const CModelData& model = *record.modelData;
    const CModelData* second = record.linked != nullptr ? record.linked->modelData : nullptr;

    // Batches draw only in the range that has instances, with their draw group's textures.
    const std::uint16_t* counts = item->counts;
    // A non-zero count in either range marks the item as a batch. With counts of 3 and 0 it draws
    // while rangeFlag is 0 and returns while it is 1. An item with both counts zero is no batch:
    // it draws in whichever range it is queued and keeps the textures already bound.
    if (counts[SDrawBatchRecord::kPass0Count] != 0 || counts[SDrawBatchRecord::kPass1Count] != 0) {
        const auto count = rangeFlag == 0 ? SDrawBatchRecord::kPass0Count : SDrawBatchRecord::kPass1Count;
        if (counts[count] == 0) return;
        BindPassTextures(scene->device);
    }

    // The sub-draw's matrices start at its first output entry of the item's output stream.
    const std::uint8_t* cursor = nullptr;
    // The offset is entries times rows times 16 bytes: paletteBase 10 with 3 rows starts at byte
    // 480. Without a stream, or with a base outside the list, the cursor stays null and the bones
    // are computed from the pose instead. The one cursor serves the whole loop below and moves on
    // as palettes are uploaded.
    if (item->outputStream != nullptr && subDraw->paletteBase < static_cast<std::uint32_t>(item->listCount)) {
        cursor = static_cast<const std::uint8_t*>(item->outputStream) +
                 std::uint64_t{item->outputRows} * subDraw->paletteBase * kRowBytes;
    }
    zuno::CDX9GraphicsDevice* device = scene->device;
    zuno::S_MESH_SET set{};
    set.model = &model;
    const std::uint32_t* indices = subDraw->Submeshes();
    for (std::uint32_t j = 0; j < subDraw->submeshCount; ++j) {
        const S_SUBMESH* primitive = CheckedPrimitive(model, indices[j]);
        if (primitive == nullptr) continue;
        BindSkinning(*primitive, shader, model, second, &cursor);
        // Character values must come before the material block and the parameter bindings. They
        // write into the same tables and reset boundParameters, so the bindings called further
        // down are applied again on top of them.
        ApplyCharacterParameters(*primitive, shader, model, second);
        const zuno::S_MATERIAL_BLOCK* block = &(*model.materials)[primitive->materialIndex];
        // The block pointer alone is not enough for the test: the same material drawn with another
        // texture set or offset must be given to the shader again.
        if (block != lastBlock || textureSet != lastTextureSet || textureOffset != lastTextureOffset) {
            shader->SetMaterialBlock(block, textureSet, textureOffset);
            lastBlock = block;
            lastTextureSet = textureSet;
            lastTextureOffset = textureOffset;
        }
        ApplyParameterBindings(*primitive, shader, model);
        // The pass has already been begun by DrawMeshRange, so the values changed above are
        // committed before the primitives are drawn.
        shader->CommitChanges();
        if (device != nullptr) DrawSubmeshPrimitives(primitive, device, &set);
        lastShader = shader;
    }
}

void CMeshShaderBinder::BindPassTextures(zuno::CDX9GraphicsDevice* device) {
    const CPooledModelObject* part = item != nullptr ? item->modelObject : nullptr;
    if (device == nullptr || part == nullptr || part->drawGroup == nullptr) return;
    const zuno::S_DRAW_GROUP_TEXTURE_SET& set = part->drawGroup->textures;
    const zuno::S_DRAW_GROUP_TEXTURE* textures = set.CurrentTextures();
    if (textures == nullptr) return;
    for (std::uint32_t i = 0; i < set.count; ++i) {
        const std::int32_t stage = set.stages[i];
        const zuno::S_DRAW_GROUP_TEXTURE& texture = textures[i];
        // A stage beyond the device's samplers, or an empty texture slot, leaves whatever is bound
        // there untouched.
        if (stage >= zuno::CDX9GraphicsDevice::kSamplerCount || texture.texture == nullptr) continue;
        // The same texture pointer does not prove that the stage is up to date, as its sampler
        // settings may have been changed since. Both must match before the stage is skipped.
        if (device->GetTexture(stage) == texture.texture &&
            std::memcmp(device->GetSamplerRecord(stage), &texture.texture->sampler,
                        sizeof(zuno::S_SAMPLER_RECORD)) == 0) {
            continue;
        }
        device->SetSamplerGamma(stage, (texture.flags & zuno::S_DRAW_GROUP_TEXTURE::kFlagGamma) != 0);
        device->SetTexture(stage, texture.texture);
    }
}

void CMeshShaderBinder::BindSkinning(const S_SUBMESH& primitive, CShader* shader, const CModelData& model,
                                     const CModelData* second, const std::uint8_t** cursor) {
    const SPalette* palette = PaletteOf(primitive, model);
    const std::uint32_t bones = palette != nullptr ? palette->count : 0;
    std::uint32_t mode = kSkinPalette;
    const std::uint32_t rows = item != nullptr ? item->outputRows : 3;
    if (item != nullptr && item->skinningMode == 1)
        mode = rows == 3 ? kSkinDualQuaternion : kSkinScaledDualQuaternion;
    // With kNoMatrixCount the shader is told of zero bones, yet the palette's matrices are still
    // bound below, because that step uses the real count.
    const std::uint32_t named = (primitive.flags & S_SUBMESH::kNoMatrixCount) != 0 ? 0 : bones;
    // Done for each submesh, ahead of the cache test, because two submeshes with one palette may
    // differ in skin code or flags.
    shader->SetSkinning(primitive.skinCode, named, mode, 0);

    if (bones == 0) return;
    // A repeated palette neither uploads nor moves the cursor, so neighbouring submeshes that
    // share a palette use up one block of the output stream between them.
    if (item == skinnedItem && palette == skinnedPalette && shader == skinnedShader) return;
    BindPaletteMatrices(palette, shader, model, second, cursor);
}

void CMeshShaderBinder::BindPaletteMatrices(const void* table, CShader* shader, const CModelData& model,
                                            const CModelData* second, const std::uint8_t** cursor) {
    const SPalette* palette = static_cast<const SPalette*>(table);
    const std::uint32_t bones = palette->count;
    const std::uint32_t rows = item != nullptr ? item->outputRows : 3;
    if (cursor != nullptr && *cursor != nullptr) {
        const std::uint64_t bytes = std::uint64_t{bones} * rows * kRowBytes;
        if (item != nullptr && item->outputStream != nullptr) {
            // The palette must lie inside the item's output: its list count of entries of `rows` rows.
            const auto* begin = static_cast<const std::uint8_t*>(item->outputStream);
            const std::uint64_t listBytes =
                std::uint64_t(item->listCount > 0 ? item->listCount : 0) * rows * kRowBytes;
            // The palette has to end inside the current list. With 40 entries of 3 rows the list
            // is 1920 bytes: at offset 960 a palette of 20 bones (960 bytes) just fits and one of
            // 21 is refused. A refused palette leaves the cursor and the skin cache as they were.
            if (bones > kMaxBones || static_cast<std::uint64_t>(*cursor - begin) + bytes > listBytes) return;
            UploadBoneMatrices(shader, bones, *cursor);
            if (item->keepPrevious != 0) {
                // The cast picks out the shaders that take a second set of matrices. If no earlier
                // output was copied, they get the current matrices as the previous ones, so the
                // bones show no motion.
                if (auto* blur = dynamic_cast<zuno::CMotionBlurShader*>(shader); blur != nullptr) {
                    // The previous frame's output follows the current one when it was copied.
                    const std::uint8_t* previous = item->previousCopied != 0 ? *cursor + listBytes : *cursor;
                    blur->SetBoneMatrices(reinterpret_cast<const zuno::S_VECTOR4*>(previous),
                                          static_cast<std::int32_t>(bones));
                }
            }
        } else {
            if (bones > kMaxBones) return;
            UploadBoneMatrices(shader, bones, *cursor);
        }
        *cursor += bytes;
    } else {
        BindStaticBones(palette, bones, shader, model, second);
    }
    // Remembered for the test in BindSkinning. The early returns above skip this, so a refused
    // palette is not mistaken for a bound one.
    skinnedItem = item;
    skinnedPalette = palette;
    skinnedShader = shader;
}

void CMeshShaderBinder::BindStaticBones(const void* table, std::uint32_t count, CShader* shader,
                                        const CModelData& model, const CModelData* second) {
    zuno::CShaderStateManager* state = shader->stateManager;
    if (state == nullptr || state->objectTable == nullptr || state->constantBuffers == nullptr) return;
    const SPalette& palette = *static_cast<const SPalette*>(table);
    // The bone block holds 128 matrices: entries past them are left out.
    if (count > kMaxBones) count = kMaxBones;
    // The full block is bound, but just the rows in use are marked as changed: 20 bones mark 60 of
    // its 384 registers.
    state->objectTable->BindArrayKind4(zuno::kObjectL2W, state->constantBuffers->mL2W, kBoneBlockBytes);
    zuno::MarkShaderConstantRangeDirty(state->objectTable, zuno::kObjectL2W, 0, 3 * count);

    const CPooledModelObject* part = item != nullptr ? item->modelObject : nullptr;
    const zuno::S_MODEL_OBJECT* own = part != nullptr ? &part->record : nullptr;
    // The first set is the item's own matrix block, the second the linked object's bone matrices.
    // The linked bit in a palette reference chooses between them: 0x80000005 is bone 5 of the
    // linked object.
    const SBoneSet sets[2] = {
        BonesOf(own, item != nullptr ? item->matrixBlock : nullptr),
        BonesOf(own != nullptr ? own->linked : nullptr,
                own != nullptr && own->linked != nullptr ? own->linked->boneMatrices : nullptr),
    };
    // A bone the set lacks, or a bind matrix the model lacks, stands as the identity.
    const auto bone = [&](std::uint32_t reference) -> const S_MATRIX44* {
        const SBoneSet& set = sets[(reference & zuno::kLinkedBoneBit) != 0 ? 1 : 0];
        const std::uint32_t index = reference & ~zuno::kLinkedBoneBit;
        return index < set.count ? &set.matrices[index] : nullptr;
    };
    const auto bind = [&](std::uint32_t reference) -> const S_MATRIX44* {
        const CModelData* owner = (reference & zuno::kLinkedBoneBit) != 0 ? second : &model;
        const std::uint32_t index = reference & ~zuno::kLinkedBoneBit;
        if (owner == nullptr || owner->matrices == nullptr || index >= owner->matrices->count) return nullptr;
        return &owner->matrices->Matrices()[index];
    };
    static const S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (std::uint32_t i = 0; i < count; ++i) {
        const zuno::S_BONE_PALETTE_ENTRY& entry = palette[i];
        const S_MATRIX44* b = bone(entry.secondMatrix);
        // Equal first and second indices mean the bone matrix is used as it stands, without an
        // inverse bind matrix.
        if (entry.firstMatrix == entry.secondMatrix) {
            state->SetShaderMatrix3x4(static_cast<std::int32_t>(i), b != nullptr ? b : &kIdentity);
            continue;
        }
        const S_MATRIX44* inverseBind = bind(entry.boneReference);
        S_MATRIX44 product;
        // Direct3D uses row vectors, so the left matrix acts first: a vertex goes from bind pose
        // into bone space and then to the posed bone. If the inverse bind moves x by -2 and the
        // bone by +5, the vertex moves by +3.
        d3d9::D3DXMatrixMultiply(
            reinterpret_cast<d3d9::D3DXMATRIX*>(&product),
            reinterpret_cast<const d3d9::D3DXMATRIX*>(inverseBind != nullptr ? inverseBind : &kIdentity),
            reinterpret_cast<const d3d9::D3DXMATRIX*>(b != nullptr ? b : &kIdentity));
        state->SetShaderMatrix3x4(static_cast<std::int32_t>(i), &product);
    }
}

void CMeshShaderBinder::ApplyCharacterParameters(const S_SUBMESH& primitive, CShader* shader,
                                                 const CModelData& model, const CModelData* second) {
    const CPooledModelObject* part = item != nullptr ? item->modelObject : nullptr;
    if (part == nullptr || (part->objectFlags & CPooledModelObject::kObjectCharacter) == 0) return;
    const SPartDrawSettings& s = part->settings;
    const zuno::S_MESH_MATERIAL* record = ParameterRecordOf(primitive, model, second);
    // The cached mask index belongs to the cached shader.
    const SCharacterCache& c = character;
    // The mask scale is compared only when the cached shader has such a parameter. The comparison
    // does not cover patternStrength, blinkAlpha or characterId; kPartRebindAlways bypasses it
    // altogether.
    if ((s.partFlags & CPooledModelObject::kPartRebindAlways) == 0 && record == c.record &&
        shader == c.shader && s.pattern == c.pattern && s.drawMode == c.drawMode &&
        s.textureChoice == c.textureChoice && s.exposureGroup == c.exposureGroup &&
        (c.maskIndex < 0 || s.maskScale == c.maskScale)) {
        return;
    }
    BindCharacterValues(*part, record, shader);
}

void CMeshShaderBinder::BindCharacterValues(const CPooledModelObject& part,
                                            const zuno::S_MESH_MATERIAL* record, CShader* shader) {
    // The character values go into the same tables as the material parameters: those are set again after.
    boundParameters = nullptr;
    const SPartDrawSettings& settings = part.settings;
    const std::int32_t pattern = settings.pattern;
    const std::int32_t drawMode = settings.drawMode;
    const std::int32_t choice = settings.textureChoice;
    const std::int32_t group = settings.exposureGroup;
    const float mask = settings.maskScale;
    CShaderParameterTable* accessories = zuno::GetAccessoryParameterTable(shader);
    // The search by name is made once per change of shader. An index of -1 is kept too, so a
    // shader without the parameter is not searched again for each part.
    if (character.maskShader != shader) {
        character.maskShader = shader;
        character.maskIndex = accessories != nullptr
                                  ? zuno::FindShaderParameterIndex(accessories->description, "maskScale")
                                  : -1;
    }
    const bool hasMask = character.maskIndex >= 0;

    const CCharacterShaderTables* tables = GetCharacterShaderTables();
    if (record != nullptr) {
        // The material cache of the draw context no longer holds what the shader has.
        lastMaterial = nullptr;
        const CCharacterShaderTables::SRow* row =
            pattern >= 1 && tables != nullptr ? tables->GetParameterRow(pattern) : nullptr;
        if (row != nullptr) {
            // The record belongs to the model and is shared by what draws with it, so the row goes
            // into a copy. Floats 12 to 14 are replaced and float 15 is kept. A row of (1, 0.4, 0)
            // at strength 0.5 gives (0.5, 0.2, 0).
            zuno::S_MESH_MATERIAL copy = *record;
            const float values[3] = {row->x * settings.patternStrength, row->y * settings.patternStrength,
                                     row->z * settings.patternStrength};
            std::memcpy(&copy.words[kPatternFloat], values, sizeof values);
            shader->BindMaterial(copy.FeatureWord(), copy.words);
        } else {
            shader->BindMaterial(record->FeatureWord(), record->words);
        }
    }

    // Zero is sent even when there is no rim row, as otherwise the rim of the part drawn before
    // with this shader would stay. Only the first three components are scaled: (1, 0.5, 0, 2) at
    // blinkAlpha 0.5 becomes (0.5, 0.25, 0, 2).
    float rim[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const CCharacterShaderTables::SRow* rimRow =
        drawMode >= 1 && tables != nullptr ? tables->GetRimColour(drawMode) : nullptr;
    if (rimRow != nullptr) {
        rim[0] = rimRow->x * settings.blinkAlpha;
        rim[1] = rimRow->y * settings.blinkAlpha;
        rim[2] = rimRow->z * settings.blinkAlpha;
        rim[3] = rimRow->w;
    }
    shader->SetParameterByName("cRim", zuno::kShaderParamFloat4, 0, rim);

    CCharacterMaterialSetup* setup = GetCharacterMaterialSetup();
    // Choices 0 and 1 select shared textures 4 and 5. Any other choice leaves the shader's texture
    // as it is.
    if ((choice == 0 || choice == 1) && setup != nullptr) {
        SetShaderTextureFromSet(shader, kAlternateTextureKind,
                                setup->shaderSet.sharedTextures[kFirstAlternateTexture + choice]);
    }
    if (hasMask) zuno::SetShaderParamFloats(accessories, character.maskIndex, &mask, 1);

    zuno::CDX9GraphicsDevice* device = shader->device;
    if (device != nullptr && group != 0 && group != character.exposureGroup) {
        device->SetStencilFunc(kCompareAlways, static_cast<std::uint32_t>(group), kStencilMask);
    }
    // The outline draws where the stencil value differs from the group, so it stays off pixels
    // that carry the group's own value. This has to follow the "always" setting above, which it
    // replaces.
    if (setup != nullptr && shader == setup->shaderSet.GetShader(CCharacterMaterialSetup::kOutlineShader)) {
        CCharacterMaterialSetup::ApplyOutlineParameters(
            settings.characterId, (settings.partFlags & CPooledModelObject::kPartDrawModeLocked) != 0,
            shader);
        if (device != nullptr)
            device->SetStencilFunc(kCompareNotEqual, static_cast<std::uint32_t>(group), kStencilMask);
    }

    // These fields are what ApplyCharacterParameters compares next time; a new value that should
    // cause a rebind has to be stored here and tested there.
    character.record = record;
    character.shader = shader;
    character.pattern = pattern;
    character.drawMode = drawMode;
    character.textureChoice = choice;
    character.exposureGroup = group;
    character.maskScale = mask;
}

void CMeshShaderBinder::ApplyParameterBindings(const S_SUBMESH& primitive, CShader* shader,
                                               const CModelData& model) {
    if (primitive.parameterSetIndex >= CountOf(model.parameterSets)) return;
    const zuno::S_MATERIAL_PARAMETER_SET* list = (*model.parameterSets)[primitive.parameterSetIndex];
    // The list alone is not enough to skip the work, as another shader has its own tables.
    if (list == nullptr || (list == boundParameters && shader == boundParameterShader)) return;
    boundParameters = list;
    boundParameterShader = shader;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const zuno::S_MATERIAL_PARAMETER& binding = (*list)[i];
        const std::uint32_t kind = binding.wordA & 0xFFFF;
        const std::uint16_t key = binding.Code();
        if ((kind != kBindValue && kind != kBindSubstitute) || key == kNoKey) continue;
        const auto type = static_cast<std::int32_t>(binding.wordB & 0xFFFF);
        // The low half of word B is the type and the high half the element count, with 0 standing
        // for one. 0x00030002 is three elements of type 2.
        const std::uint32_t stored = binding.wordB >> 16;
        const std::uint32_t count = stored != 0 ? stored : 1;
        // Never read past the value the model file gave.
        const std::uint64_t needed = std::uint64_t{zuno::ShaderParamElementSize(type)} * count;
        // A type without a known size gives zero and is skipped, as is a binding whose stored
        // value is shorter than its type and count require.
        if (needed == 0 || needed > binding.valueSize) continue;
        SetShaderParameter(shader, key, type, static_cast<std::int32_t>(count), binding.value, binding.name);
    }
}

// Entry point for callers that hold mesh sets instead of models: the secondary set's model stands
// for the linked model, and may be absent. It relies on the current item for the output stream and
// the pose, just as the draw loop does.
void CMeshShaderBinder::SetupSkinning(const S_SUBMESH& submesh, CShader* shader, const zuno::S_MESH_SET& set,
                                      const zuno::S_MESH_SET* secondary, const std::uint8_t** cursor) {
    if (set.model == nullptr) return;
    BindSkinning(submesh, shader, *set.model, secondary != nullptr ? secondary->model : nullptr, cursor);
}

// The morph data has no effect on the bones, so this gives the same result as the plain form.
void CMeshShaderBinder::SetupSkinningMorph(const S_SUBMESH& submesh, CShader* shader,
                                           const zuno::S_MESH_SET& set, const zuno::S_MESH_SET* secondary,
                                           const std::uint8_t** cursor, const void* /*morph*/) {
    SetupSkinning(submesh, shader, set, secondary, cursor);
}

// Sets the material parameters alone; the character values and the material block are not touched.
void CMeshShaderBinder::SetupObjectConstants(const S_SUBMESH& submesh, CShader* shader,
                                             const zuno::S_MESH_SET& set) {
    if (set.model != nullptr) ApplyParameterBindings(submesh, shader, *set.model);
}
