// Least form: no sky or water is loaded or drawn (the sky and water coordinators draw nothing) and no ocean
// surface is made; only the water's pattern map is read and kept.
// The stage's sky and water object, made by a load step of the session and released with it.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "game/stage/stage_mesh_coordinator.h"

namespace zuno {
class IMemoryAllocator;
}
class COceanSurface;
class CSceneEnvironmentController;
class CStageEnvironment;

// One view's sky or water drawing object.
class CStageEnvironmentCoordinator final : public CStageMeshCoordinator {
public:
    enum EKind : std::int32_t { kSky = 0, kWater = 1 };

    void Execute(zuno::CScene* scene) override;

    CStageEnvironment* environment = nullptr;
    // Borrowed.
    CSceneEnvironmentController* view = nullptr;
    std::int32_t viewIndex = 0;
    EKind kind = kSky;
};

class CStageEnvironment {
public:
    static constexpr std::int32_t kBytes = 8728;

    // 0 on failure.
    int Load();
    // Loads the water's pattern map file and keeps it for the water colours; 0 when it cannot be read.
    int LoadPatternMap(std::uint32_t fileId);
    // Inserts the environment's pass entry of view 0 or 1.
    void SetViewPass(std::int32_t view);
    // Called before it is freed; frees the coordinators' mesh blocks and the pattern map.
    void Release();

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* sceneAllocator = nullptr;
    // Per view.
    CStageEnvironmentCoordinator skyCoordinators[2];
    CStageEnvironmentCoordinator waterCoordinators[2];
    std::uint8_t sky = 0;
    std::uint8_t hasWater = 0;
    std::uint32_t waterValue = 0;
    void* patternMap = nullptr;
    std::uint32_t patternMapSize = 0;
    // Whether the sky and water draw; stage commands and event scenes switch it.
    std::int32_t displayFlag = 1;
    // The first offset is animated by the stage area data's water-level change; only the next change reads
    // it back (the water surface's height does not follow it).
    float waterLevelOffsets[4] = {};
    std::int32_t waterLevelChanged = 0;

    // The sea of a stage with one, and what the battle frame hands it every frame.
    COceanSurface* ocean = nullptr;
    zuno::S_VECTOR4 waterColourA = {0.4f, 0.5f, 0.8f, 0.5f};
    zuno::S_VECTOR4 waterColourB = {0.1f, 0.2f, 0.3f, 0.5f};
    float waterBaseHeight = 10.0f;
};

// Creates the environment once with {allocator, scene allocator, sky byte}; null on failure.
CStageEnvironment* CreateStageEnvironment(zuno::IMemoryAllocator* allocator,
                                          zuno::IMemoryAllocator* sceneAllocator, std::uint8_t sky);
// Releases and frees it; nothing when there is none.
void ReleaseStageEnvironment();
CStageEnvironment* GetStageEnvironment();
