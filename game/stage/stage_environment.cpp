#include "game/stage/stage_environment.h"

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {
CStageEnvironment* g_environment = nullptr;
}

int CStageEnvironment::Load() {
    RecordSeamCall("CStageEnvironment::Load");
    return 1;
}

int CStageEnvironment::LoadPatternMap(std::uint32_t fileId) {
    RecordSeamCall("CStageEnvironment::LoadPatternMap");
    if (patternMap != nullptr) owner->Free(patternMap);
    patternMapSize = 0;
    patternMap = LoadFileById(fileId, owner, &patternMapSize);
    return patternMap != nullptr ? 1 : 0;
}

void CStageEnvironment::SetViewPass(std::int32_t /*view*/) {
    RecordSeamCall("CStageEnvironment::SetViewPass");
}

void CStageEnvironmentCoordinator::Execute(zuno::CScene* /*scene*/) {
    RecordSeamCall(kind == kSky ? "CStageEnvironmentCoordinator::Execute sky" : "CStageEnvironmentCoordinator::Execute water");
}

void CStageEnvironment::Release() {
    RecordSeamCall("CStageEnvironment::Release");
    for (int view = 0; view < 2; ++view) {
        skyCoordinators[view].ReleaseMeshBlock();
        waterCoordinators[view].ReleaseMeshBlock();
    }
    if (patternMap != nullptr) owner->Free(patternMap);
    patternMap = nullptr;
    patternMapSize = 0;
}

CStageEnvironment* CreateStageEnvironment(zuno::IMemoryAllocator* allocator,
                                          zuno::IMemoryAllocator* sceneAllocator, std::uint8_t sky) {
    RecordSeamCall("CreateStageEnvironment");
    const auto setUp = [=](CStageEnvironment* environment) {
        environment->sceneAllocator = sceneAllocator;
        environment->sky = sky;
        for (std::int32_t view = 0; view < 2; ++view) {
            for (CStageEnvironmentCoordinator* coordinator :
                 {&environment->skyCoordinators[view], &environment->waterCoordinators[view]}) {
                coordinator->environment = environment;
                coordinator->allocator = sceneAllocator;
                coordinator->viewIndex = view;
            }
            environment->waterCoordinators[view].kind = CStageEnvironmentCoordinator::kWater;
        }
    };
    return CreateGameSingleton<CStageEnvironment>(g_environment, allocator, setUp);
}

void ReleaseStageEnvironment() {
    ReleaseGameSingleton<CStageEnvironment>(g_environment,
                                            [](CStageEnvironment* environment) { environment->Release(); });
}

CStageEnvironment* GetStageEnvironment() {
    return g_environment;
}
