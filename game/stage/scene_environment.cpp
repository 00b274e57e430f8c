#include "game/stage/scene_environment.h"

#include "app/game_singleton.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

int CSceneEnvironmentTable::Setup(zuno::IMemoryAllocator* data, zuno::IMemoryAllocator* scene) {
    RecordSeamCall("CSceneEnvironmentTable::Setup");
    dataAllocator = data;
    sceneAllocator = scene;
    return data != nullptr && scene != nullptr ? 1 : 0;
}

CSceneEnvironmentTable* CreateSceneEnvironmentTable(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateSceneEnvironmentTable");
    return CreateGameSingleton<CSceneEnvironmentTable>(BattleManagerTable[kSceneEnvironmentTableSlot],
                                                       allocator);
}

void ReleaseSceneEnvironmentTable() {
    ReleaseGameSingleton<CSceneEnvironmentTable>(
        BattleManagerTable[kSceneEnvironmentTableSlot],
        [](CSceneEnvironmentTable*) { RecordSeamCall("ReleaseSceneEnvironmentTable"); });
}

CSceneEnvironmentTable* GetSceneEnvironmentTable() {
    return static_cast<CSceneEnvironmentTable*>(BattleManagerTable[kSceneEnvironmentTableSlot]);
}

int CSceneEnvironmentController::Setup(std::int32_t /*configuration*/) {
    RecordSeamCall("CSceneEnvironmentController::Setup");
    return 1;
}

void CSceneEnvironmentController::Reset() {
    RecordSeamCall("CSceneEnvironmentController::Reset");
}

void CSceneEnvironmentController::CaptureState(ViewSnapshot* snapshots, std::int32_t index) const {
    RecordSeamCall("CSceneEnvironmentController::CaptureState");
    snapshots[index] = ViewSnapshot{};
}

void CSceneEnvironmentController::Update(std::int32_t area, float /*step*/, std::int32_t /*hold*/) {
    RecordSeamCall("CSceneEnvironmentController::Update");
    lastArea = area;
}
