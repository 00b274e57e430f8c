// The stage environment's sea: building it from the stage's water files, its colours, wind and textures, and
// the water pass.
#include <cmath>
#include <cstdint>

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_ocean_shader.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/water_file_reader.h"

namespace {

constexpr std::uint32_t kCullClockwise = 2;
constexpr zuno::S_ALLOCATION_INFO kWaterAllocInfo = {zuno::COcean::kAllocationTag, 0};
// The wave parameters the sea is built with.
constexpr float kGravity = 980.0f;
constexpr float kAmplitudeSetting = 2000.0f;
constexpr float kChoppiness = 1.0f;
constexpr float kStoredCutoff = 10.0f;
constexpr S_WATER_WORKERS kWorkers = {3, 1};
// The shading values of the sea.
constexpr zuno::S_VECTOR4 kThirdColour = {0.1f, 0.1f, 0.1f, 1.0f};
constexpr zuno::S_VECTOR4 kMaterialVector = {1.0f, 0.4f, 0.5f, 10000.0f};
constexpr float kReflectionTerm = 0.1f;
constexpr float kReflectionScale = 1.0f;
constexpr float kRefractiveIndex = 1.33299f;
constexpr float kRefractionDistance = 50.0f;
constexpr float kFrameSequenceRange = 1000.0f;
constexpr float kFrameSequenceRate = 15.0f;
// The design space the views' rectangles are given in.
constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

// Without a progress record the game counts as having one view, and DrawWater then supplies the
// refraction picture itself.
bool TwoLocalPlayers() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

// Gives back one reference and clears the pointer, so dropping an empty slot or dropping twice
// does nothing.
template <class T>
void Drop(T*& resource) {
    if (resource != nullptr) resource->Release();
    resource = nullptr;
}

}  // namespace

// Runs before a build, after a failed one and from Release, so it has to cope with a sea that is
// only partly made: any of these pointers may be null. The sea goes before the textures that were
// handed to it.
void CStageEnvironment::ReleaseWater() {
    if (ocean != nullptr) ocean->Release();
    ocean = nullptr;
    if (oceanShader != nullptr && oceanShader->Release() == 0) oceanShader->Destroy();
    oceanShader = nullptr;
    Drop(normalMap);
    Drop(waterTextures[0]);
    Drop(waterTextures[1]);
}

int CStageEnvironment::LoadWater(std::int32_t stage) {
    ReleaseWater();
    if (BuildWater(stage)) return 1;
    // Nothing of a sea that failed stays.
    ReleaseWater();
    return 0;
}

// Works in the order shader, region file, sea, colours, normal map, and returns false at the first
// part it cannot do without. What was made by then stays in the members; LoadWater releases it, so
// this is not to be called without that clean-up.
bool CStageEnvironment::BuildWater(std::int32_t stage) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    std::uint32_t size = 0;
    void* image = LoadFileById(kOceanShaderFile, allocator, &size);
    if (image == nullptr) return false;
    zuno::CShaderFile* archive = ReadStageShaderArchive(image, size, allocator);
    if (archive != nullptr) oceanShader = CreateStageOceanShader(device, archive, allocator);
    allocator->Free(image);
    if (oceanShader == nullptr) return false;

    // The stage number is added to the first file's id, so stage 4 reads the fifth file and 32, no
    // stage, the thirty-third.
    void* record = LoadFileById(SWaterRegionFileLayout::kFirstFile + static_cast<std::uint32_t>(stage),
                                allocator, &size);
    // A region file that cannot be loaded does not stop the build. The size is forced to 0 with
    // it, because the variable may still hold the ocean shader file's length.
    const SStageSeaShape shape = ReadStageSeaShape(record, record != nullptr ? size : 0);
    ocean =
        COceanSurface::CreateOceanSurface(device, allocator, kGridSize, kGridSize, shape.tileX, shape.tileZ,
                                          kRepeatPeriod, kLodCount, kMaxDistance, 0, kWorkers);
    bool built = ocean != nullptr;
    if (built) {
        ocean->fixedHeight = 1;
        ocean->waterHeight = waterBaseHeight;
        // The speed goes into both x and z, so the default 200 gives a diagonal wind whose length
        // is about 283.
        SetWind(ocean, {windSpeed, 0.0f, windSpeed, 0.0f});
        ocean->SetGravity(kGravity);
        ocean->SetAmplitudeSetting(kAmplitudeSetting);
        ocean->SetCutoff(0.0f);
        ocean->SetChoppiness(kChoppiness);
        ocean->defaultWater = shape.defaultWater;
        // Kept by the surface alone: the tile keeps the cutoff of the first write.
        ocean->cutoff = kStoredCutoff;
        if (shape.fromRecord) {
            // The array is needed only for the SetRegions call and is freed right after it.
            // Failing to get it fails the whole build, as the sea would otherwise lack the regions
            // its record describes.
            const std::int32_t count = CountWaterRegions(record, size);
            auto* regions = static_cast<S_WATER_REGION*>(allocator->Allocate(
                static_cast<std::int32_t>(count * sizeof(S_WATER_REGION)), &kWaterAllocInfo));
            if (regions != nullptr) {
                ReadWaterRegions(record, size, regions, count);
                built = ocean->SetRegions(regions, count);
                allocator->Free(regions);
            } else {
                built = false;
            }
            ocean->gridOffsetX = shape.offsetX;
            ocean->gridOffsetZ = shape.offsetZ;
        }
    }
    // Freed before the result is tested, so a failed build does not leak the record; the regions
    // are read from it until here.
    if (record != nullptr) allocator->Free(record);
    if (!built) return false;

    // The environment outlives a single load, so colours left by an earlier colour file or
    // lighting preset are put back to the defaults.
    waterColourA = kDefaultColourA;
    waterColourB = kDefaultColourB;
    PushWaterColours();
    ocean->thirdColour = kThirdColour;
    ocean->materialVector = kMaterialVector;
    ocean->reflectionTerm = kReflectionTerm;
    ocean->reflectionScale = kReflectionScale;
    ocean->refractiveIndex = kRefractiveIndex;
    ocean->refractionDistance = kRefractionDistance;

    normalMap = LoadTextureFile(NormalMapFile(stage));
    if (normalMap == nullptr) return false;
    // The added reference stands for the sea's frameSequence; the Drop in ReleaseWater gives back
    // only the one that normalMap holds.
    normalMap->AddRef();
    ocean->frameSequence = normalMap;
    ocean->frameSequenceRange = kFrameSequenceRange;
    ocean->frameSequenceRate = kFrameSequenceRate;
    return true;
}

int CStageEnvironment::LoadWaterColours(std::uint32_t fileId) {
    if (ocean == nullptr) return 0;
    std::uint32_t size = 0;
    void* image = LoadFileById(fileId, allocator, &size);
    if (image == nullptr) return 0;
    // Read into locals first, so a file that turns out bad leaves the stored colours as they were.
    // Colours set here last until DrawWater next draws with a view, which replaces them from its
    // preset.
    zuno::S_VECTOR4 colourA;
    zuno::S_VECTOR4 colourB;
    const bool read = ReadWaterColours(image, size, &colourA, &colourB);
    allocator->Free(image);
    if (!read) return 0;
    waterColourA = colourA;
    waterColourB = colourB;
    PushWaterColours();
    return 1;
}

void CStageEnvironment::PushWaterColours() {
    if (ocean == nullptr) return;
    ocean->firstWaterColour = waterColourA;
    ocean->secondWaterColour = waterColourB;
    // The base height travels with the colours, so a change to waterBaseHeight reaches the sea
    // through this call.
    ocean->waterHeight = waterBaseHeight;
}

float CStageEnvironment::GetWaterHeightAt(const zuno::S_VECTOR4& position) const {
    // The lowest float puts any ordinary height above the water, so callers can compare without
    // asking whether there is a sea.
    if (ocean == nullptr) return COceanSurface::kNoWater;
    // The query gets a pointer to a copy, which keeps the caller's position untouched.
    zuno::S_VECTOR4 point = position;
    return ocean->WaterHeightAt(&point);
}

void CStageEnvironment::SetWaterTextures(zuno::CDX9Texture* textureA, zuno::CDX9Texture* textureB) {
    // The new references are taken before the old ones are dropped. DrawWater may pass the same
    // picture frame after frame, and releasing first could destroy it while it is being set again.
    if (textureA != nullptr) textureA->AddRef();
    if (textureB != nullptr) textureB->AddRef();
    Drop(waterTextures[0]);
    Drop(waterTextures[1]);
    waterTextures[0] = textureA;
    waterTextures[1] = textureB;
    if (ocean != nullptr) ocean->SetEnvironmentTextures(textureA, textureB, 1);
}

void CStageEnvironment::SetWind(COceanSurface* surface, const zuno::S_VECTOR4& wind) {
    if (surface != nullptr) surface->SetWind(wind);
}

void CStageEnvironment::DrawWater(zuno::CScene* scene, CSceneEnvironmentController* view) {
    // The early returns all come before the light context is set, so they have nothing to undo. A
    // return added further down would have to clear it first.
    if (waterDrawable == 0 || scene == nullptr || scene->device == nullptr) return;
    const CStageManager* stage = GetStageManager();
    if (stage != nullptr && stage->stageObject != nullptr &&
        (stage->stageObject->disableFlags & CStageObject::kDisableWater) != 0) {
        return;
    }
    if (view != nullptr) {
        scene->SetLightContext(view->lightSets[kWaterLightSet]);
        // The view's lighting preset colours the water; the frame copies them into the sea before its update.
        waterColourA = view->environment.v5;
        waterColourB = view->environment.v6;
    }
    scene->EndCurrentShader();
    zuno::CDX9GraphicsDevice* device = scene->device;
    device->SetCullMode(kCullClockwise);
    if (oceanShader != nullptr && view != nullptr) {
        const GameViewport& port = view->viewport;
        // The matrix squeezes the full clip space into the view's rectangle, with the scale on the
        // diagonal and the shift in the last row. A full 1280 by 720 view gives the identity. A
        // lower half, y 360 and height 360, gives h 0.5 and a y shift of -1 + 0.5 = -0.5, so clip
        // y runs from -1 to 0. The y term is negated because rectangles count downwards and clip
        // space upwards.
        const float w = static_cast<float>(port.width) / kDesignWidth;
        const float h = static_cast<float>(port.height) / kDesignHeight;
        zuno::S_MATRIX44& screen = oceanShader->screenMatrix;
        screen = zuno::S_MATRIX44{};
        screen.m[0][0] = w;
        screen.m[1][1] = h;
        screen.m[2][2] = 1.0f;
        screen.m[3][3] = 1.0f;
        screen.m[3][0] = 2.0f * static_cast<float>(port.x) / kDesignWidth + w - 1.0f;
        screen.m[3][1] = -2.0f * static_cast<float>(port.y) / kDesignHeight - (h - 1.0f);
    }
    // With two local players the textures set earlier stay as they are. Otherwise the view target
    // is preferred over the first scene surface, and without settings a null picture releases the
    // previous one.
    if (!TwoLocalPlayers()) {
        // The water refracts the picture of the view it is drawn in.
        const CSceneRenderSettings* settings = GetSceneRenderSettings();
        zuno::CDX9Texture* picture = nullptr;
        if (settings != nullptr)
            picture = settings->viewTarget != nullptr ? settings->viewTarget : settings->sceneSurfaces[0];
        SetWaterTextures(picture, nullptr);
    }
    device->SetAlphaTestEnable(0);
    device->SetAlphaBlendEnable(0, 0);
    device->SetDepthTestEnable(1);
    // Lacking any of the three, the pass still sets its device states and clears the light
    // context, but draws no sea.
    if (ocean != nullptr && oceanShader != nullptr && view != nullptr)
        ocean->Draw(oceanShader, &view->currentCamera);
    scene->SetLightContext(nullptr);
}
