#include "game/battle/battle_manager.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

int CBattleManager::Setup(const void* /*battleSetup*/) {
    RecordSeamCall("CBattleManager::Setup");
    return 1;
}

CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const void* battleSetup) {
    RecordSeamCall("CreateBattleManager");
    CBattleManager* manager =
        CreateGameSingleton<CBattleManager>(BattleManagerTable[kBattleManagerSlot], allocator);
    return manager != nullptr && manager->Setup(battleSetup) != 0 ? manager : nullptr;
}

void ReleaseBattleManager() {
    ReleaseGameSingleton<CBattleManager>(BattleManagerTable[kBattleManagerSlot],
                                         [](CBattleManager*) { RecordSeamCall("ReleaseBattleManager"); });
}

CBattleManager* GetBattleManager() {
    return static_cast<CBattleManager*>(BattleManagerTable[kBattleManagerSlot]);
}

void RestoreUnitsFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("RestoreUnitsFromSnapshot");
}
