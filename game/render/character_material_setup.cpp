/*
 * Ties the character shaders to the scene through one row number: row r of the technique table
 * gives the scene's key r, its shader slot r and techniqueShader[r]. Setup loads the shared
 * textures, then BuildTechniques registers the accessory creators, loads the shaders and fills the
 * rows. After that a row changes shader through AssignShaderToTechnique, which keeps the scene
 * slot and the reverse index in step. Mask and albedo values wait behind changed flags until
 * AdvanceTime applies them.
 */
#include "game/render/character_material_setup.h"

#include <cmath>
#include <new>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/detail_map_accessory.h"
#include "engine/render/emissive_map_accessory.h"
#include "engine/render/fur_accessory.h"
#include "engine/render/multi_render_target_accessory.h"
#include "engine/render/normal_map_accessory.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/rim_lighting_accessory.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file_format.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/texture_animation_accessory.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/scene.h"
#include "game/render/game_accessories.h"
#include "game/render/shader_constant_setters.h"

namespace {

CCharacterMaterialSetup* g_setup = nullptr;

constexpr std::uint8_t N = CCharacterMaterialSetup::kNoShader;

// In the order the character archives expect them registered; "EmiMap" and "PatternMap" are the engine
// creators the stage registers too.
struct SCharacterAccessoryCreators {
    // Construction follows declaration order, so moving a member changes the registration order.
    CGameEnvMapAccessoryCreator envMap;
    zuno::CGeneralTextureAnimationAccessoryCreator textureAnimation;
    zuno::CNormalMapAccessoryCreator normalMap;
    zuno::CMultiRenderTargetAccessoryCreator multiRenderTarget;
    zuno::CRimLightingAccessoryCreator rim;
    zuno::CFurDirectionMapAccessoryCreator furDirection;
    zuno::CFurEnableBlendColorAccessoryCreator furBlendColor;
    CVHRampAccessoryCreator ramp;
    zuno::TSharedAccessoryCreator<zuno::CEmissiveMapAccessoryCreator> emissiveMap;
    zuno::CDetailMapAccessoryCreator detailMap;
    zuno::TSharedAccessoryCreator<zuno::CPatternMapAccessoryCreator> patternMap;
    CRgAccessoryCreator rg;
    CRepAccessoryCreator rep;
    CTearsDropAccessoryCreator tearsDrop;
};

alignas(SCharacterAccessoryCreators) unsigned char g_creatorStorage[sizeof(SCharacterAccessoryCreators)];
SCharacterAccessoryCreators* g_creators = nullptr;

void ReleaseShaderReference(zuno::CShader* shader) {
    // Release leaves the destruction to whoever takes the count to 0.
    if (shader != nullptr && shader->Release() == 0) shader->Destroy();
}

}  // namespace

static_assert(sizeof(CCharacterMaterialSetup) <= CCharacterMaterialSetup::kBytes);

// The rim, stone, ice and ash columns hold shader indices, not rows: STD in row 1 lists 37, 1, 3
// and 5, the shaders of rows 28, 47, 49 and 51. Apart from N no index appears twice in the shader
// column, so a look's shader leads to one row.
const SCharacterTechnique CCharacterMaterialSetup::kTechniques[kTechniqueCount] = {
    {"", 0, N, N, N, N, N},
    {"STD", 1, 7, 37, 1, 3, 5},
    {"STD-N", 1, 8, 38, 2, 4, 6},
    {"STD-T", 1, 9, 39, 1, 3, 5},
    {"STD-NT", 1, 10, 40, 2, 4, 6},
    {"STD-ENRgT", 1, 12, 12, 2, 4, 6},
    {"STD-ENTr", 1, 11, 11, 1, 3, 5},
    {"STD-Rg", 1, 13, 53, 1, 3, 5},
    {"STD-RgT", 1, 14, 54, 1, 3, 5},
    {"STD-Vh", 1, 24, 42, 1, 3, 5},
    {"STD-VhRg", 1, 23, 41, 1, 3, 5},
    {"STD-EVh", 1, 27, 45, 1, 3, 5},
    {"STD-ENVh", 1, 31, 49, 2, 4, 6},
    {"STD-ENVhRg", 1, 29, 47, 2, 4, 6},
    {"STD-ENVhT", 1, 28, 46, 2, 4, 6},
    {"STD-ENVhRgT", 1, 30, 48, 2, 4, 6},
    {"STD-DtNVh", 1, 34, 52, 2, 4, 6},
    {"STD-DtNVhRg", 1, 33, 51, 2, 4, 6},
    {"STD-NVh", 1, 26, 44, 2, 4, 6},
    {"STD-NVhRg", 1, 25, 43, 2, 4, 6},
    {"EYE", 1, 15, 15, 1, 3, 5},
    {"EYE-Rg", 1, 16, 16, 1, 3, 5},
    {"EYE-E", 1, 17, 17, 1, 3, 5},
    {"EYE-ERg", 1, 18, 18, 1, 3, 5},
    {"EYE-Spo", 1, 19, 19, 1, 3, 5},
    {"EYE-ESpo", 1, 20, 20, 1, 3, 5},
    {"FURUTOP-Dr", 1, 22, 36, 1, 3, 5},
    {"FURUTOP-DrRg", 1, 21, 35, 1, 3, 5},
    {"NOREF_STD_RIM", 1, 37, N, N, N, N},
    {"NOREF_STD_NRIM", 1, 38, N, N, N, N},
    {"NOREF_STD_RIMT", 1, 39, N, N, N, N},
    {"NOREF_STD_NRIMT", 1, 40, N, N, N, N},
    {"NOREF_STD_RGRIM", 1, 53, N, N, N, N},
    {"NOREF_STD_RGTRIM", 1, 54, N, N, N, N},
    {"NOREF_STD_VHRIM", 1, 42, N, N, N, N},
    {"NOREF_STD_VHRGRIM", 1, 41, N, N, N, N},
    {"NOREF_STD_EVHRIM", 1, 45, N, N, N, N},
    {"NOREF_STD_ENVHRIM", 1, 49, N, N, N, N},
    {"NOREF_STD_ENVHRGRIM", 1, 47, N, N, N, N},
    {"NOREF_STD_ENVHRIMT", 1, 46, N, N, N, N},
    {"NOREF_STD_ENVHRGRIMT", 1, 48, N, N, N, N},
    {"NOREF_STD_DTNVHRIM", 1, 52, N, N, N, N},
    {"NOREF_STD_DTNVHRGRIM", 1, 51, N, N, N, N},
    {"NOREF_STD_NVHRIM", 1, 44, N, N, N, N},
    {"NOREF_STD_NVHRGRIM", 1, 43, N, N, N, N},
    {"NOREF_FURUT_DRRIM", 1, 36, N, N, N, N},
    {"NOREF_FURUT_DRRGRIM", 1, 35, N, N, N, N},
    {"NOREF_STONE", 1, 1, N, N, N, N},
    {"NOREF_STONE_N", 1, 2, N, N, N, N},
    {"NOREF_ICE", 1, 3, N, N, N, N},
    {"NOREF_ICE_N", 1, 4, N, N, N, N},
    {"NOREF_ASH", 1, 5, N, N, N, N},
    {"NOREF_ASH_N", 1, 6, N, N, N, N},
    {"NOREF_OUTLINE", 1, 67, N, N, N, N},
    {"NOREF_GALLERY_OBJ", 1, 0, N, N, N, N},
    {"EVOBJ_STD", 2, 68, N, N, N, N},
    {"EVOBJ_STD-N", 2, 69, N, N, N, N},
    {"EVOBJ_STD-Ef", 2, 70, N, N, N, N},
    {"EVOBJ_STD-EfN", 2, 71, N, N, N, N},
    {"EVOBJ_STD-T", 2, 72, N, N, N, N},
    {"EVOBJ_STD-NT", 2, 73, N, N, N, N},
};

const SOutlineParameters CCharacterMaterialSetup::kOutlineRows[5] = {
    {2.16f, {1.6f, 19.2f}, 1.0f, 0.25f}, {8.0f, {2.4f, 24.0f}, 1.1f, 0.25f},
    {1.6f, {1.2f, 3.2f}, 1.0f, 0.5f},    {19.2f, {3.2f, 16.0f}, 1.5f, 0.3f},
    {1.6f, {1.6f, 4.8f}, 1.0f, 0.25f},
};

// ---- the technique-by-shader index ----

std::int32_t CTechniqueByShaderIndex::LowerBound(std::int32_t shader) const {
    // Binary search for the first pair whose shader is not below the one asked for, or count when
    // there is none. With shaders 1, 3, 3, 7 a search for 3 gives 1 and a search for 4 gives 3, so
    // a caller looking for a match must still compare the shader there.
    std::int32_t low = 0;
    std::int32_t high = count;
    while (low < high) {
        const std::int32_t mid = (low + high) / 2;
        if (pairs[mid].shader < shader)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool CTechniqueByShaderIndex::Add(std::int32_t shader, std::int32_t row) {
    // AssignShaderToTechnique keeps at most one pair for each of its 256 rows, so its index cannot
    // outgrow the capacity.
    if (count >= kCapacity) return false;
    const std::int32_t at = LowerBound(shader);
    for (std::int32_t i = count; i > at; --i) pairs[i] = pairs[i - 1];
    pairs[at] = {static_cast<std::uint8_t>(shader), static_cast<std::uint8_t>(row)};
    ++count;
    return true;
}

bool CTechniqueByShaderIndex::Remove(std::int32_t shader, std::int32_t row) {
    for (std::int32_t i = LowerBound(shader); i < count && pairs[i].shader == shader; ++i) {
        if (pairs[i].row != row) continue;
        for (std::int32_t j = i + 1; j < count; ++j) pairs[j - 1] = pairs[j];
        --count;
        return true;
    }
    return false;
}

std::int32_t CTechniqueByShaderIndex::RowsOf(std::int32_t shader, std::int32_t* rows, std::int32_t max) const {
    std::int32_t n = 0;
    for (std::int32_t i = LowerBound(shader); i < count && pairs[i].shader == shader && n < max; ++i)
        rows[n++] = pairs[i].row;
    return n;
}

// ---- the set-up ----

CCharacterMaterialSetup::CCharacterMaterialSetup() {
    // Shader 0 is a real index, so a zeroed table would claim that each row already has a shader.
    for (std::uint8_t& shader : techniqueShader) shader = kNoShader;
}

int CCharacterMaterialSetup::Setup(zuno::CScene* target) {
    if (device != nullptr) Release();
    if (target == nullptr || target->device == nullptr) return 0;
    target->AddRef();  // under the engine's global lock
    scene = target;
    // Set before anything loads: Release frees shaders and textures only while device is non-null,
    // and a failure below relies on that.
    device = target->device;
    shaderSet.allocator = owner;
    // The textures come first because CreateAll binds them as it loads each shader.
    if (shaderSet.LoadSharedTextures() == 0 || BuildTechniques() == 0) {
        Release();
        return 0;
    }
    // Sine and cosine of 45 degrees, both about 0.7071. These defaults reach the shaders at the
    // next AdvanceTime, which acts on the changed flags.
    maskRotCS[0] = std::sin(0.7853982f);
    maskRotCS[1] = std::cos(0.7853982f);
    maskScale = 20.0f;
    maskChanged = true;
    albedoUVScales[0] = 10.0f;
    albedoUVScales[1] = 2.0f;
    albedoUVScales[2] = 2.0f;
    for (bool& changed : albedoChanged) changed = true;
    return 1;
}

void CCharacterMaterialSetup::Release() {
    if (device != nullptr) {
        ReleaseShaders();
        shaderSet.ReleaseSharedTextures();
        ReleaseStageTextures();
        device = nullptr;
    }
    // The scene goes last because ReleaseShaders still empties its slots.
    if (scene != nullptr) {
        scene->Release();
        scene = nullptr;
    }
}

void CCharacterMaterialSetup::RegisterAccessoryCreators() {
    if (g_creators != nullptr) return;
    g_creators = ::new (g_creatorStorage) SCharacterAccessoryCreators();
}

void ReleaseCharacterAccessoryCreators() {
    if (g_creators == nullptr) return;
    // Placement new needs an explicit destructor call; the static storage stays and can be filled
    // again.
    g_creators->~SCharacterAccessoryCreators();
    g_creators = nullptr;
}

bool AreCharacterAccessoryCreatorsRegistered() {
    return g_creators != nullptr;
}

int CCharacterMaterialSetup::BuildTechniques() {
    // The archives need the creators, so these must exist before the first shader is loaded.
    RegisterAccessoryCreators();
    if (shaderSet.CreateAll() == 0) return 0;
    baseTechniqueIndex.Clear();
    for (std::int32_t row = 0; row < kTechniqueCount; ++row) {
        const SCharacterTechnique& technique = kTechniques[row];
        if (scene != nullptr) scene->shaderKeys[row] = zuno::HashName(technique.name);
        // This index keeps the table's own shaders and is untouched by later swaps, so
        // SelectTextureVariant can still find a row by its base shader after the row has moved to
        // a variant.
        if (technique.shader < kNoShader) baseTechniqueIndex.Add(technique.shader, row);
        AssignShaderToTechnique(row, technique.shader);
    }
    // Matches the base shaders just assigned; a stale 1 would make SelectTextureVariant(1) return
    // without swapping.
    textureVariant = 0;
    return 1;
}

// Moves a row to another shader in the reverse index, the scene's slot and techniqueShader
// together. A row out of range is ignored, and a shader out of range becomes kNoShader.
void CCharacterMaterialSetup::AssignShaderToTechnique(std::int32_t row, std::int32_t shader) {
    if (row < 0 || row >= kTechniqueRows) return;
    if (shader < 0 || shader > kNoShader) shader = kNoShader;
    // The old pair is found through techniqueShader, so this must run before that entry is
    // overwritten below.
    if (techniqueShader[row] != kNoShader) techniqueIndex.Remove(techniqueShader[row], row);
    if (shader != kNoShader) techniqueIndex.Add(shader, row);
    if (scene != nullptr) {
        // The scene may still have the old shader begun.
        scene->EndCurrentShader();
        zuno::CShader* next = shaderSet.GetShader(shader);
        // Referenced before the old one is released: if both are the same shader, its count cannot
        // touch 0 in between.
        if (next != nullptr) next->AddRef();
        ReleaseShaderReference(scene->shaderSlots[row]);
        scene->shaderSlots[row] = next;
    }
    techniqueShader[row] = static_cast<std::uint8_t>(shader);
}

// Picks one look by priority, then turns its shader index back into a row by searching the table.
// Row 1 with stone and rim set gives shader 1 and so row 47; rim alone gives shader 37 and row 28.
// Row 28 has N in its look columns, so remapping it for stone returns 28: start from the
// technique's own row, not from an earlier result.
std::int32_t CCharacterMaterialSetup::RemapTechnique(std::uint32_t statusFlags, std::int32_t row) {
    if (row < 0 || row >= kTechniqueCount) row = 0;
    const SCharacterTechnique& technique = kTechniques[row];
    std::int32_t target = row;
    if ((statusFlags & kStatusStone) != 0)
        target = technique.stone;
    else if ((statusFlags & kStatusIce) != 0)
        target = technique.ice;
    else if ((statusFlags & kStatusAsh) != 0)
        target = technique.ash;
    else if ((statusFlags & kStatusRim) != 0)
        target = technique.rim;
    else
        return row;
    if (target == kNoShader) return row;
    for (std::int32_t r = 0; r < kTechniqueCount; ++r) {
        if (kTechniques[r].shader == target) return r;
    }
    return row;
}

void CCharacterMaterialSetup::SetDrawMode(std::int32_t mode) {
    if (mode == drawMode) return;
    for (zuno::CShader* shader : shaderSet.shaders) {
        if (shader == nullptr || shader->archive == nullptr) continue;
        const std::uint32_t blocks = shader->archive->Header().blockCount;
        // Block 1 needs an archive with at least two blocks; a shader with fewer is skipped and
        // keeps the block it has.
        const std::uint32_t needed = mode == 1 ? 2u : 1u;
        if (blocks < needed) continue;
        const std::int32_t block = mode == 1 ? 1 : 0;
        shader->flags &= ~zuno::CShader::kFlagBlockChanged;
        if (shader->selected[zuno::kShaderAxisCount] != block) shader->SelectParameterBlock(block);
    }
    drawMode = mode;
}

void CCharacterMaterialSetup::AdvanceTime(float step) {
    zuno::CShaderStateManager* state = zuno::CShaderStateManager::GetInstance();
    if (state != nullptr) {
        if (state->drawTable != nullptr) {
            const float* stored = state->drawTable->Entry(zuno::kDrawTimer).value.floats;
            // x is the running time, y counts wraps, z is the period and w the last step. With a
            // period of 10, time 9.75 and step 0.5 give 10.25, which wraps to 0.25 and raises y by
            // 1.
            zuno::S_VECTOR4 clock = {stored[0] + step, stored[1], stored[2], step};
            // A clock without a period only runs.
            if (clock.z > 0.0f && clock.x > clock.z) {
                clock.x -= clock.z;
                clock.y += 1.0f;
            }
            zuno::SetShaderParamFloat4(state->drawTable, zuno::kDrawTimer, &clock);
        }
        state->Release();
    }
    // Code that writes a mask value or an albedo scale must also set its flag, or the shaders keep
    // the old value.
    if (maskChanged) ApplyMaskParameters();
    if (albedoChanged[0] || albedoChanged[1] || albedoChanged[2]) ApplyAlbedoUVScales();
}

void CCharacterMaterialSetup::SelectTextureVariant(std::int32_t variant) {
    if (variant == textureVariant) return;
    textureVariant = variant;
    for (const auto& pair : kVariantPairs) {
        std::int32_t rows[kTechniqueCount];
        // Rows are looked up by base shader in both directions. Variant 1 moves row 9 (STD-Vh)
        // from shader 24 to 56; variant 0 finds row 9 under 24 again and puts 24 back.
        const std::int32_t n = baseTechniqueIndex.RowsOf(pair[0], rows, kTechniqueCount);
        for (std::int32_t i = 0; i < n; ++i) AssignShaderToTechnique(rows[i], variant != 0 ? pair[1] : pair[0]);
    }
}

const SOutlineParameters& CCharacterMaterialSetup::OutlineRow(std::int32_t characterId) {
    return kOutlineRows[characterId >= 0 && characterId < 5 ? characterId : 0];
}

void CCharacterMaterialSetup::ApplyOutlineParameters(std::int32_t characterId, bool invisible,
                                                     zuno::CShader* shader) {
    if (shader == nullptr) return;
    const SOutlineParameters& row = OutlineRow(characterId);
    const std::int32_t hidden = invisible ? 1 : 0;
    shader->SetParameterByName("fIntensity", zuno::kShaderParamFloat, 0, &row.intensity);
    shader->SetParameterByName("vThicknessLimit", zuno::kShaderParamFloat2, 0, row.thicknessLimit);
    shader->SetParameterByName("fZSensitivity", zuno::kShaderParamFloat, 0, &row.zSensitivity);
    shader->SetParameterByName("fLightAccentMin", zuno::kShaderParamFloat, 0, &row.lightAccentMin);
    shader->SetParameterByName("bInvisible", zuno::kShaderParamBool, 0, &hidden);
}

void CCharacterMaterialSetup::ApplyMaskParameters() {
    // The variant halves of kVariantPairs lie in this range; 64 is covered too, though no pair
    // uses it.
    for (std::int32_t i = 55; i <= 66; ++i) {
        zuno::CShader* shader = shaderSet.GetShader(i);
        if (shader == nullptr) continue;
        shader->SetParameterByName("maskRotCS", zuno::kShaderParamFloat2, 0, maskRotCS);
        shader->SetParameterByName("maskScale", zuno::kShaderParamFloat, 0, &maskScale);
    }
    maskChanged = false;
}

void CCharacterMaterialSetup::ApplyAlbedoUVScales() {
    // Grouped like albedoUVScales: shaders 1 and 2 are the stone look, 3 and 4 ice, 5 and 6 ash.
    // Each group has its own flag, so changing one scale leaves the others alone.
    static constexpr std::int32_t kShaders[3][2] = {{2, 1}, {4, 3}, {6, 5}};
    for (std::int32_t i = 0; i < 3; ++i) {
        if (!albedoChanged[i]) continue;
        for (std::int32_t shader : kShaders[i]) {
            if (zuno::CShader* s = shaderSet.GetShader(shader); s != nullptr)
                s->SetParameterByName("albedoUVScale", zuno::kShaderParamFloat, 0, &albedoUVScales[i]);
        }
        albedoChanged[i] = false;
    }
}

void CCharacterMaterialSetup::GiveStageShaders(zuno::CDX9TexContext* texture) {
    for (std::int32_t index : kStageTextureShaders) {
        if (zuno::CShader* shader = shaderSet.GetShader(index); shader != nullptr)
            SetShaderTextureFromSet(shader, kStageTextureKind, texture);
    }
}

std::uint32_t CCharacterMaterialSetup::StageTextureFile(std::int32_t stage) {
    if (stage < 0 || stage >= kStageCount) return 0;
    // File ids run in step with the stage, except that 17 and 18 trade places: 3121 + 17 would be
    // 3138, which goes to stage 18 here. Stage 31 gives 3152.
    if (stage == 17) return 3139;
    if (stage == 18) return 3138;
    return 3121u + static_cast<std::uint32_t>(stage);
}

int CCharacterMaterialSetup::LoadStageTexture(std::int32_t stage) {
    // The stage value comes from the session: one outside the table names no slot.
    if (stage < 0 || stage >= kStageCount) return 0;
    zuno::IMemoryAllocator* allocator = shaderSet.allocator != nullptr ? shaderSet.allocator : owner;
    std::uint32_t size = 0;
    void* image = allocator != nullptr ? LoadFileById(StageTextureFile(stage), allocator, &size) : nullptr;
    if (image != nullptr) {
        // An empty file ends like one that makes no texture, unlike a missing file.
        zuno::CDX9TexContext* texture = size != 0 ? CreateTextureFromFileImage(image, size, 0) : nullptr;
        allocator->Free(image);
        if (texture == nullptr) {
            ReleaseStageTextures();
            return 0;
        }
        if (stageTextures[stage] != nullptr) stageTextures[stage]->Release();
        stageTextures[stage] = texture;
    }
    // Also runs when the file is missing: the shaders then take what this slot already holds,
    // perhaps null, and not the texture of the stage before.
    GiveStageShaders(stageTextures[stage]);
    return 1;
}

void CCharacterMaterialSetup::ReleaseStageTextures() {
    // The shaders let go first, while the references in the table still keep the textures alive.
    GiveStageShaders(nullptr);
    for (zuno::CDX9TexContext*& texture : stageTextures) {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
    }
}

void CCharacterMaterialSetup::ReleaseShaders() {
    // Drops the references held by the scene's slots, so that the set's own release at the end can
    // be the last.
    for (std::int32_t row = 0; row < kTechniqueCount; ++row) AssignShaderToTechnique(row, kNoShader);
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
        zuno::CShader* shader = shaderSet.shaders[i];
        if (shader == nullptr) continue;
        const std::uint8_t given = CharacterShaderTable[i].flagsB;
        if ((given & kGiveSpecularMap) != 0) SetShaderTextureFromSet(shader, 6, nullptr);
        // The three albedo flags share kind 130, so one call clears it whichever of them was set.
        if ((given & (kGiveAlbedo0 | kGiveAlbedo1 | kGiveAlbedo2)) != 0) SetShaderTextureFromSet(shader, 130, nullptr);
        if ((given & kGiveToonMap) != 0) SetShaderTextureFromSet(shader, 135, nullptr);
        if ((given & 0x20) != 0) SetShaderTextureFromSet(shader, 7, nullptr);
    }
    shaderSet.ReleaseShaders();
}

CCharacterMaterialSetup* CreateCharacterMaterialSetup(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CCharacterMaterialSetup>(g_setup, allocator);
}

void ReleaseCharacterMaterialSetup() {
    ReleaseGameSingleton<CCharacterMaterialSetup>(g_setup);
}

CCharacterMaterialSetup* GetCharacterMaterialSetup() {
    return g_setup;
}
