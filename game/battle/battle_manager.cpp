#include "game/battle/battle_manager.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

int CBattleManager::Setup(const void* /*battleSetup*/) {
    RecordSeamCall("CBattleManager::Setup");
    return 1;
}

CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const void* battleSetup) {
    RecordSeamCall("CreateBattleManager");
    auto* manager = static_cast<CBattleManager*>(BattleManagerTable[kBattleManagerSlot]);
    if (manager == nullptr) {
        manager = NewGameObject<CBattleManager>(allocator);
        if (manager == nullptr) return nullptr;
        manager->owner = allocator;
        BattleManagerTable[kBattleManagerSlot] = manager;
    }
    return manager->Setup(battleSetup) != 0 ? manager : nullptr;
}

void ReleaseBattleManager() {
    auto* manager = static_cast<CBattleManager*>(BattleManagerTable[kBattleManagerSlot]);
    if (manager == nullptr) return;
    RecordSeamCall("ReleaseBattleManager");
    DeleteGameObject(manager, manager->owner);
    BattleManagerTable[kBattleManagerSlot] = nullptr;
}

CBattleManager* GetBattleManager() {
    return static_cast<CBattleManager*>(BattleManagerTable[kBattleManagerSlot]);
}

void RestoreUnitsFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("RestoreUnitsFromSnapshot");
}
