/*
 * Keeps the one global stage environment and ties its sky and water to the per-view pass lists.
 * Creation links the coordinators to the environment and stores the flags, Load then builds the
 * enabled parts, and RegisterPasses hands the coordinators to the scene settings. From there a
 * pass runs a coordinator's Execute, which calls back into DrawSky or DrawWater. The pass entries
 * point into the environment itself, so release takes them out before anything is freed.
 */
#include "game/stage/stage_environment.h"

#include <cstdint>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_sky_shader.h"

namespace {

CStageEnvironment* g_environment = nullptr;

constexpr std::uint32_t kCullClockwise = 2;

}  // namespace

void CStageSkyCoordinator::Execute(zuno::CScene* scene) {
    if (environment != nullptr) environment->DrawSky(scene);
}

void CStageWaterCoordinator::Execute(zuno::CScene* scene) {
    if (environment != nullptr) environment->DrawWater(scene, view);
}

void CStageEnvironment::Configure(const SStageEnvironmentConfig& config) {
    allocator = config.allocator;
    skyEnabled = config.sky;
    waterEnabled = config.water;
    // A flag of 0 leaves the drawable switch as it was; configuring can turn drawing on but not
    // off.
    if (waterEnabled != 0) waterDrawable = 1;
    if (skyEnabled != 0) skyDrawable = 1;
}

int CStageEnvironment::Load(std::uint32_t /*ownerFlags*/) {
    // Makes a repeated Load possible: the old shaders and sea go before their pointers are
    // overwritten.
    Release();
    // "PatternMap" is one of the stage's creators, registered once for the run.
    RegisterStageAccessoryCreators();
    CGameSystemManager* system = GetGameSystemManager();
    for (std::int32_t view = 0; view < 2; ++view) {
        // Without a game system the views stay null, and DrawWater then leaves out the sea itself.
        CSceneEnvironmentController* player = system != nullptr ? system->GetPlayerState(view) : nullptr;
        skyCoordinators[view].view = player;
        waterCoordinators[view].view = player;
    }
    // A sky failure ends the load before the water is tried; a water failure leaves the loaded sky
    // in place until Release.
    if (skyEnabled != 0 && LoadSky() == 0) return 0;
    if (waterEnabled != 0) {
        const CStageManager* stage = GetStageManager();
        // Only 0 to 31 pass as a stage; an index of -1 or 40, or no stage manager, gives 32.
        const std::int32_t index = stage != nullptr && stage->stageIndex >= 0 && stage->stageIndex < kNoStage
                                       ? stage->stageIndex
                                       : kNoStage;
        waterQuality = 0;
        if (LoadWater(index) == 0) return 0;
    }
    return 1;
}

int CStageEnvironment::LoadSky() {
    std::uint32_t size = 0;
    void* image = LoadFileById(kSkyShaderFile, allocator, &size);
    if (image == nullptr) return 0;
    zuno::CShaderFile* archive = ReadStageShaderArchive(image, size, allocator);
    if (archive != nullptr)
        skyShader = CreateStageSkyShader(zuno::CDX9GraphicsDevice::GetDevice(), archive, allocator);
    allocator->Free(image);
    // Load's Release has already cleared skyShader, so an archive that could not be read leaves it
    // null and reports 0.
    return skyShader != nullptr ? 1 : 0;
}

void CStageEnvironment::Release() {
    for (std::int32_t view = 0; view < 2; ++view) {
        skyCoordinators[view].ReleaseMeshBlock();
        waterCoordinators[view].ReleaseMeshBlock();
    }
    // Destroy follows only when Release returns 0. The pointer is cleared either way, so a second
    // call does nothing here.
    if (skyShader != nullptr && skyShader->Release() == 0) skyShader->Destroy();
    skyShader = nullptr;
    ReleaseWater();
}

void CStageEnvironment::RegisterPasses(CSceneRenderSettings* settings, std::int32_t view) {
    // The view indexes two-element arrays, so anything but 0 and 1 is refused.
    if (settings == nullptr || view < 0 || view > 1) return;
    if (waterEnabled != 0) settings->AddPassEntry(&waterCoordinators[view], kWaterPriority, view, 0, 0, 0);
    if (skyEnabled != 0) settings->AddPassEntry(&skyCoordinators[view], kSkyPriority, view, 0, 0, 0);
}

void CStageEnvironment::DrawSky(zuno::CScene* scene) {
    if (skyDrawable == 0 || scene == nullptr || scene->device == nullptr) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    device->SetCullMode(kCullClockwise);
    device->SetAlphaBlendEnable(0, 0);
    if (skyShader != nullptr) skyShader->Draw();
    // These states stay on the device after the sky; what was set before the pass is not restored.
    device->SetAlphaBlendEnable(0, 1);
    device->SetAlphaTestEnable(0);
    device->SetDepthWriteEnable(0);
}

CStageEnvironment* CreateStageEnvironment(zuno::IMemoryAllocator* allocator,
                                          zuno::IMemoryAllocator* sceneAllocator, std::int32_t sky,
                                          std::int32_t water) {
    const auto setUp = [=](CStageEnvironment* environment) {
        for (std::int32_t view = 0; view < 2; ++view) {
            // The casts give both kinds one pointer type, so a single list can hold them.
            for (CStageEnvironmentCoordinator* coordinator :
                 {static_cast<CStageEnvironmentCoordinator*>(&environment->skyCoordinators[view]),
                  static_cast<CStageEnvironmentCoordinator*>(&environment->waterCoordinators[view])}) {
                coordinator->environment = environment;
                coordinator->allocator = sceneAllocator;
                coordinator->viewIndex = view;
            }
        }
        environment->Configure({0, sceneAllocator, sky, water});
    };
    return CreateGameSingleton<CStageEnvironment>(g_environment, allocator, setUp);
}

void ReleaseStageEnvironment() {
    ReleaseGameSingleton<CStageEnvironment>(g_environment, [](CStageEnvironment* environment) {
        // The menus draw the scene lists after the battle: the sky and water passes go with the environment.
        if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
            for (std::int32_t view = 0; view < 2; ++view) {
                settings->RemoveEntries(&environment->skyCoordinators[view]);
                settings->RemoveEntries(&environment->waterCoordinators[view]);
            }
        }
        environment->Release();
    });
}

CStageEnvironment* GetStageEnvironment() {
    return g_environment;
}
