/*
 * Owns the engine terrain with the shader and texture packs it is drawn with, and takes it through
 * loading, frame updates, view listing and two draw passes. Each loader makes the new object first
 * and drops the old one only on success, so a failed load leaves the previous one in use.
 * BuildViewList fills the display list that the draw passes take, and also sends the pattern
 * matrix and fade to the shader. Update sends the strain through parameter indices that LoadShader
 * looked up.
 */
#include "game/stage/stage_terrain.h"

#include <cmath>
#include <new>

#include "app/application.h"
#include "math/math_constants.h"
#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/height_field.h"
#include "engine/scene/scene.h"
#include "engine/scene/terrain.h"
#include "game/stage/stage_shaders.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kAllocInfo = {CStageTerrain::kAllocationTag, 0};
constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The pattern map covers the 70000 x 70000 square of the stage, seen from above its centre.
constexpr float kPatternExtent = 70000.0f;
constexpr float kPatternCentre = 35000.0f;
constexpr float kScrollRate = 0.1f;
constexpr float kFadeStep = 0.1f;
// The level-of-detail factor: the root's threshold becomes 10000 x 2^(levels - 1) for any field of view.
constexpr float kDetailDistance = 20000.0f;

// Textures of packs 1 and 2 keep their address bits and sample with the terrain's filters.
constexpr std::uint16_t kFilterKeep = 0xF211;
constexpr std::uint16_t kFilterSet = 0x211;

// Direct3D and engine state values of the colour pass.
constexpr std::uint32_t kFillSolid = 3;
constexpr std::uint32_t kCullClockwise = 2;
constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilReplace = 2;

// Takes the address of the field so that it is cleared together with the release and can be
// released again or refilled.
void ReleasePack(zuno::CDX9TexContext** pack) {
    if (*pack != nullptr) (*pack)->Release();
    *pack = nullptr;
}

void SetFilterWords(zuno::CDX9TexContext* pack) {
    if (pack == nullptr) return;
    for (std::uint32_t i = 0; i < pack->GetRecordCount(); ++i) {
        zuno::S_TEXTURE_RECORD* record = pack->GetRecord(i);
        if (record == nullptr) continue;
        // Only the top four bits of the old word can differ afterwards; the rest becomes 0x211.
        // For example, 0x3122 turns into 0x3211.
        record->sampler.filterWord =
            static_cast<std::uint16_t>((record->sampler.filterWord & kFilterKeep) | kFilterSet);
    }
}

zuno::CDX9TexContext* ReadTexturePack(zuno::CDX9GraphicsDevice* device, const void* data,
                                      std::uint32_t size) {
    if (device == nullptr || data == nullptr) return nullptr;
    zuno::CByteArrayInputStream stream;
    stream.SetData(data, size);
    return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
}

}  // namespace

CStageTerrain* CStageTerrain::Create(zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(CStageTerrain)), &kAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* terrain = ::new (memory) CStageTerrain();
    terrain->allocator = allocator;
    terrain->colour = kDefaultColour;
    // The heading is a whole multiple of 45 degrees and the direction a unit vector: a draw of 2
    // gives about (0, 1).
    const float angle = static_cast<float>(RandomBelow(8)) * (kMathTwoPi / 8.0f);
    terrain->direction[0] = std::cos(angle);
    terrain->direction[1] = std::sin(angle);
    // The hook is global and has to be in place before LoadTerrain reads a terrain; Release leaves
    // it set.
    HeightFieldLoaderHook = zuno::LoadHeightField;
    return terrain;
}

void CStageTerrain::Release() {
    ReleasePack(&patternPack);
    ReleasePack(&variantTexture);
    // A count of 0 means the last reference is gone, and only then is the shader destroyed. A
    // terrain that still holds its own reference keeps it alive.
    if (shader != nullptr && shader->Release() == 0) shader->Destroy();
    shader = nullptr;
    if (terrain != nullptr) terrain->Release();
    terrain = nullptr;
    // The allocator is a field of the object being destroyed, so it is copied out first to free
    // the memory after the destructor has run.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageTerrain();
    owner->Free(this);
}

bool CStageTerrain::LoadTerrain(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size) {
    if (device == nullptr || data == nullptr) return false;
    zuno::CByteArrayInputStream stream;
    stream.SetData(data, size);
    zuno::CBlendMapTerrain* loaded = zuno::CBlendMapTerrain::CreateFromStream(&stream, device, allocator);
    if (loaded == nullptr) return false;
    if (terrain != nullptr) terrain->Release();
    terrain = loaded;
    // The filter words sit in the loaded terrain's own texture records, so they have to be set
    // again after each load.
    SetFilterWords(terrain->GetTexturePack(1));
    SetFilterWords(terrain->GetTexturePack(2));
    terrainColour = terrain->GetMaterial().colour;
    matrix = kIdentity;
    return true;
}

bool CStageTerrain::LoadShader(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size) {
    zuno::CShaderFile* archive = ReadStageShaderArchive(data, size, allocator);
    if (archive == nullptr) return false;
    CStageTerrainShader* created = CreateStageTerrainShader(device, archive, allocator);
    if (created == nullptr) return false;
    if (shader != nullptr && shader->Release() == 0) shader->Destroy();
    // The creation reference stays ours: the terrain takes its own when it binds, and a refused binding
    // must not leave us pointing at a freed shader.
    shader = created;
    const zuno::CShaderParameterTable* table = shader->parameterTables[0];
    const zuno::S_SHADER_PARAMETER_DESC_NODE* description = table != nullptr ? table->description : nullptr;
    // Without a description all three indices become -1, which Update takes as nothing to set.
    // They are looked up again for each shader because they are positions in that shader's own
    // table.
    strainRateIndex =
        description != nullptr ? zuno::FindShaderParameterIndex(description, "fStrainRate") : -1;
    radialIndex = description != nullptr ? zuno::FindShaderParameterIndex(description, "fRadial") : -1;
    strainPointIndex =
        description != nullptr ? zuno::FindShaderParameterIndex(description, "vStrainPoint") : -1;
    // LoadTerrain does not bind a shader, so this binding happens only when the terrain was loaded
    // first.
    if (terrain != nullptr) terrain->BindShader(shader);
    return true;
}

bool CStageTerrain::LoadVariantTexture(zuno::CDX9GraphicsDevice* device, const void* data,
                                       std::uint32_t size) {
    zuno::CDX9TexContext* pack = ReadTexturePack(device, data, size);
    if (pack == nullptr) return false;
    ReleasePack(&variantTexture);
    variantTexture = pack;
    return true;
}

bool CStageTerrain::LoadPatternTextures(zuno::CDX9GraphicsDevice* device, const void* data,
                                        std::uint32_t size) {
    zuno::CDX9TexContext* pack = ReadTexturePack(device, data, size);
    if (pack == nullptr) return false;
    ReleasePack(&patternPack);
    patternPack = pack;
    // A new pack starts at its first texture, so an index left from a larger pack cannot point
    // past its end.
    patternIndex = 0;
    return true;
}

void CStageTerrain::BuildPatternMatrix() {
    const d3d9::D3DXVECTOR3 eye{kPatternCentre, 0.0f, kPatternCentre};
    const d3d9::D3DXVECTOR3 at{kPatternCentre, 1.0f, kPatternCentre};
    // The line of sight from eye to at runs along +y, so the up vector has to lie off that axis; a
    // parallel one would leave the look-at without a sideways direction.
    const d3d9::D3DXVECTOR3 up{0.0f, 0.0f, -1.0f};
    zuno::S_MATRIX44 view{};
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&view), &eye, &at, &up);
    const zuno::S_VECTOR4 down = {0.0f, -1.0f, 0.0f, 0.0f};
    zuno::CPatternMapAccessory::BuildPatternMatrix(&worldToPattern, &down, kPatternExtent, &view,
                                                   kPatternExtent, 0.0f, 0.0f);
}

bool CStageTerrain::BuildViewList(const zuno::S_CAMERA& block, zuno::CTerrainDisplayList* list) {
    // The matrix has to be built before the upload below. Both come ahead of the terrain test, so
    // the shader gets its pattern values even when the method returns false.
    BuildPatternMatrix();
    if (patternPack != nullptr && shader != nullptr) {
        shader->SetParameterByName("mW2Pt", zuno::kShaderParamMatrix, 0, &worldToPattern);
        shader->SetParameterByName("fPtn", zuno::kShaderParamFloat, 0, &patternFade);
    }
    if (terrain == nullptr) return false;
    zuno::CCamera camera;
    camera.camera = block;
    camera.Update(true, true);
    zuno::S_MATRIX44 world = kIdentity;
    // Row 3 holds the translation, so this raises or lowers the whole terrain along y.
    world.m[3][1] = heightOffset;
    // A narrower view gives a larger factor. With a finest patch size of 1000, a field of view of
    // 90 degrees gives 1000 / (1 x 20000) = 0.05 and one of 60 degrees about 0.087.
    const float detail = terrain->GetMaterial().finestPatchSize /
                         (std::tan(camera.camera.fieldOfView * 0.5f) * kDetailDistance);
    return terrain->BuildDisplayList(list, &camera.camera, &world, detail);
}

// Moves the fade by 0.1 per call, whatever the frame time, so a full fade takes about ten calls.
// The state turns idle only when a step passes the end: a value landing exactly on 0 or 1 needs
// one more call, which the clamp absorbs.
void CStageTerrain::StepPatternFade() {
    if (fadeState == kFadeOut) {
        patternFade -= kFadeStep;
        if (patternFade < 0.0f) {
            patternFade = 0.0f;
            fadeState = kFadeIdle;
        }
    } else if (fadeState == kFadeIn) {
        patternFade += kFadeStep;
        if (patternFade > 1.0f) {
            patternFade = 1.0f;
            fadeState = kFadeIdle;
        }
    }
}

void CStageTerrain::Update(float t, const SStageStrain* strain) {
    if (scrollEnabled != 0 && patternPack != nullptr) {
        const float advanced = patternScroll + t * kScrollRate * scrollSpeed;
        // Subtracting the floor keeps the fraction from 0 up to 1 for either direction of scroll:
        // 1.05 becomes 0.05 and -0.03 becomes 0.97.
        patternScroll = advanced - std::floor(advanced);
        // The fade is stepped only inside this branch, so a started fade stands still while
        // scrolling is off or no pattern pack is loaded.
        StepPatternFade();
    }
    // With the strain off nothing is sent, so the shader's table keeps the values it last
    // received.
    if (strain == nullptr || strain->enabled == 0 || shader == nullptr) return;
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    if (table == nullptr) return;
    if (strainRateIndex >= 0) zuno::SetShaderParamFloats(table, strainRateIndex, &strain->rate, 1);
    if (radialIndex >= 0) zuno::SetShaderParamFloats(table, radialIndex, &strain->radial, 1);
    // Reads three floats from the address of x, so x, y and z must lie next to each other in that
    // order.
    if (strainPointIndex >= 0) zuno::SetShaderParamFloats(table, strainPointIndex, &strain->point.x, 3);
}

const zuno::S_TEXTURE_RECORD* CStageTerrain::GetCurrentPatternTexture() const {
    // The sign is tested before the cast below, which would turn -1 into 4294967295.
    if (patternPack == nullptr || patternIndex < 0) return nullptr;
    return patternPack->GetRecord(static_cast<std::uint32_t>(patternIndex));
}

zuno::CHeightField* CStageTerrain::GetHeightField() const {
    return terrain != nullptr ? terrain->GetHeightField() : nullptr;
}

void CStageTerrain::DrawColourPass(zuno::CDX9GraphicsDevice* device, zuno::CScene* scene,
                                   const zuno::CTerrainDisplayList* list, zuno::CDX9Texture* viewTarget,
                                   zuno::CSceneContext* lightContext) {
    // Returns before any device state is touched. The comparison is strict, so an offset of
    // exactly -10000 still draws.
    if (heightOffset < kHiddenHeightOffset || device == nullptr || terrain == nullptr) return;
    device->SetFillMode(kFillSolid);
    device->SetCullMode(kCullClockwise);
    device->SetDepthTestEnable(1);
    device->SetDepthFunc(kCompareLessEqual);
    device->SetDepthWriteEnable(1);
    device->SetColorWriteEnable(0, 1, 1);
    device->SetAlphaTestEnable(0);
    device->SetAlphaBlendEnable(0, 0);
    // The comparison always passes, so the stencil rejects nothing here and is only written to. It
    // is switched off and its operations set back to keep at the end.
    device->SetStencilEnable(1);
    device->SetStencilFunc(kCompareAlways, 0, 255);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);

    if (shader != nullptr) {
        // The variant is changed only when the archive has exactly two choices on axis 0, and a
        // non-zero keepLightVariant leaves the current one selected.
        if (keepLightVariant == 0 && shader->archive != nullptr && shader->archive->AxisCount(0) == 2)
            shader->SetLightVariant(0);
        if (shader->stateManager != nullptr) shader->stateManager->baseColor = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    if (scene != nullptr) {
        scene->EndCurrentShader();
        scene->SetLightContext(lightContext);
    }
    if (shader != nullptr && patternPack != nullptr)
        shader->SetEffectParameter(kPatternTextureKind, GetCurrentPatternTexture(), patternPack);
    // Done at each draw and not at load, so a terrain loaded after the variant texture receives it
    // too.
    if (variantTexture != nullptr) terrain->ReplaceTexturePack4(variantTexture);

    terrain->SetShaderDirect(shader);
    terrain->DrawColourPass(device, list, viewTarget, nullptr);
    // Set once more so that the terrain is left with this shader whatever the pass selected.
    terrain->SetShaderDirect(shader);

    // Takes the forced light context off again, so that later draws of the scene do not inherit
    // it.
    if (scene != nullptr) scene->SetLightContext(nullptr);
    device->SetStencilEnable(0);
    device->SetStencilFunc(kCompareAlways, 255, 255);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
}

void CStageTerrain::DrawBlendPassToTarget(zuno::CDX9GraphicsDevice* device,
                                          const zuno::CTerrainDisplayList* list, zuno::CDX9Texture* target) {
    if (device == nullptr) return;
    zuno::CDX9Surface* colour = target != nullptr ? target->GetSurfaces() : nullptr;
    if (colour != nullptr && terrain != nullptr && device->IsInScene() && !device->IsIn2DMode()) {
        zuno::CDX9Surface* const targets[1] = {colour};
        // With no target set on the device yet, the push also clears the depth to 1.0. Otherwise
        // it clears nothing, and the depth drawn so far stays in effect for the blended terrain.
        const bool pushed =
            device->GetCurrentTargetSet() == nullptr
                ? device->PushRenderTargetsAndClear(targets, nullptr, 1, false, zuno::kClearDepth, 0, 1.0f)
                : device->PushRenderTargets(targets, 1, false);
        // The pop belongs to a successful push; after a failed one it would take off a target set
        // pushed elsewhere.
        if (pushed) {
            device->SetColorWriteEnable(0, 1, 1);
            terrain->DrawBlendPass(device, list);
            device->PopRenderTargets();
        }
    }
    // The order matters: the targets are applied first so that the clear reaches the right depth
    // surface, and the batch is flushed before the depth it may be tested against is wiped.
    device->ApplyRenderTargets();
    device->FlushImmediate();
    device->ClearView(zuno::kClearDepth, 0, 1.0f);
}
