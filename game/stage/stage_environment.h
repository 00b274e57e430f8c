// The stage's sky and water: the sky shader's quad and the sea (COceanSurface) with its ocean shader, normal
// map and colours. One sky and one water drawing object per view join the views' pass lists; the units ask
// it for the water height. Made by a load step of the session and released with it. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/stage/stage_mesh_coordinator.h"

namespace zuno {
class CDX9TexContext;
class CDX9Texture;
class IMemoryAllocator;
}  // namespace zuno
class COceanSurface;
class CSceneEnvironmentController;
class CSceneRenderSettings;
class CStageEnvironment;
class CStageOceanShader;
class CStageSkyShader;

// One view's sky or water drawing object; the two kinds differ only in what Execute draws.
class CStageEnvironmentCoordinator : public CStageMeshCoordinator {
public:
    CStageEnvironment* environment = nullptr;
    // Borrowed; null until the environment is loaded.
    CSceneEnvironmentController* view = nullptr;
    std::int32_t viewIndex = 0;
};

class CStageSkyCoordinator final : public CStageEnvironmentCoordinator {
public:
    void Execute(zuno::CScene* scene) override;
};

class CStageWaterCoordinator final : public CStageEnvironmentCoordinator {
public:
    void Execute(zuno::CScene* scene) override;
};

// What the environment is configured with.
struct SStageEnvironmentConfig {
    std::uint32_t unused = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t sky = 0;
    std::int32_t water = 0;
};

class CStageEnvironment {
public:
    static constexpr std::int32_t kBytes = 8728;
    static constexpr std::uint32_t kSkyShaderFile = 12939;
    static constexpr std::uint32_t kOceanShaderFile = 3309;
    static constexpr std::uint32_t kNormalMapFile = 3310;
    // Stage 9's sea has a normal map of its own.
    static constexpr std::uint32_t kStage9NormalMapFile = 3311;
    static constexpr std::int32_t kStage9 = 9;
    // The region and normal-map files of a battle without a stage.
    static constexpr std::int32_t kNoStage = 32;
    static constexpr std::int32_t kWaterPriority = 47;
    static constexpr std::int32_t kSkyPriority = 3;
    // The view's light set the water is lit by.
    static constexpr std::int32_t kWaterLightSet = 5;
    // The sea of quality 0, the only one built.
    static constexpr std::int32_t kGridSize = 4;
    static constexpr std::int32_t kLodCount = 1;
    static constexpr float kRepeatPeriod = 100.0f;
    static constexpr float kMaxDistance = 36000.0f;
    static constexpr zuno::S_VECTOR4 kDefaultColourA = {0.4f, 0.5f, 0.8f, 0.5f};
    static constexpr zuno::S_VECTOR4 kDefaultColourB = {0.1f, 0.2f, 0.3f, 0.5f};

    // The normal map of a stage's sea.
    static std::uint32_t NormalMapFile(std::int32_t stage) {
        return stage == kStage9 ? kStage9NormalMapFile : kNormalMapFile;
    }

    // Stores the allocator and the two flags; each set flag also makes its kind drawable.
    void Configure(const SStageEnvironmentConfig& config);
    // Releases what an earlier load made, registers the "PatternMap" accessory creator (once for the run),
    // binds the coordinators to the two player views and loads the sky and the water, each when enabled;
    // 0 when either fails (what failed stays null).
    int Load(std::uint32_t ownerFlags);
    // Frees the coordinators' mesh blocks and releases the shaders, the sea and the textures.
    void Release();
    // Adds the view's water (priority 47) and sky (priority 3) drawing objects to list A of the view, each
    // only when its kind is enabled.
    void RegisterPasses(CSceneRenderSettings* settings, std::int32_t view);
    // Reads a water colour file into colours A and B and hands them to the sea; 0, with nothing changed, when
    // the file cannot be read or does not hold its record, or there is no sea.
    int LoadWaterColours(std::uint32_t fileId);
    // The stored colours and the base height to the sea: A its first water colour, B its second.
    void PushWaterColours();
    // The sea's height at the position's x and z; the lowest float where there is no water or no sea.
    float GetWaterHeightAt(const zuno::S_VECTOR4& position) const;
    // Keeps a reference on each (the previous ones released) and hands them to the sea: A its refraction
    // texture, B its texture slot 3, the refraction camera the view's own.
    void SetWaterTextures(zuno::CDX9Texture* textureA, zuno::CDX9Texture* textureB);
    // A wind that differs from the sea's: kept with y 0, its length over x and z the wind speed, and handed
    // to the wave simulation.
    static void SetWind(COceanSurface* surface, const zuno::S_VECTOR4& wind);

    void DrawSky(zuno::CScene* scene);
    void DrawWater(zuno::CScene* scene, CSceneEnvironmentController* view);

    zuno::IMemoryAllocator* owner = nullptr;
    // The stage's loads.
    zuno::IMemoryAllocator* allocator = nullptr;
    CStageSkyCoordinator skyCoordinators[2];
    CStageWaterCoordinator waterCoordinators[2];
    // Built at 0 whatever it says.
    std::int32_t waterQuality = 3;
    CStageSkyShader* skyShader = nullptr;
    COceanSurface* ocean = nullptr;
    CStageOceanShader* oceanShader = nullptr;
    zuno::CDX9TexContext* normalMap = nullptr;
    zuno::CDX9Texture* waterTextures[2] = {};
    float windSpeed = 200.0f;
    float waterBaseHeight = 10.0f;
    zuno::S_VECTOR4 waterColourA = kDefaultColourA;
    zuno::S_VECTOR4 waterColourB = kDefaultColourB;
    std::int32_t skyEnabled = 0;
    std::int32_t waterEnabled = 0;
    // The stage commands and event scenes switch the water's.
    std::int32_t waterDrawable = 0;
    std::int32_t skyDrawable = 0;
    // The first offset is animated by the stage area data's water-level change; only the next change reads
    // it back (the sea's height does not follow it).
    std::int32_t waterLevelChanged = 0;
    float waterLevelOffsets[4] = {};

private:
    int LoadSky();
    int LoadWater(std::int32_t stage);
    bool BuildWater(std::int32_t stage);
    void ReleaseWater();
};

// Creates the environment once and configures it with {0, scene allocator, sky flag, water flag}; null on
// failure.
CStageEnvironment* CreateStageEnvironment(zuno::IMemoryAllocator* allocator,
                                          zuno::IMemoryAllocator* sceneAllocator, std::int32_t sky,
                                          std::int32_t water);
// Releases and frees it; nothing when there is none.
void ReleaseStageEnvironment();
CStageEnvironment* GetStageEnvironment();
