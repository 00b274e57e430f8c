#include "game/camera/effect_manager.h"

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/flow/seam_log.h"

int CEffectManager::Initialize() {
    RecordSeamCall("CEffectManager::Initialize");
    return 1;
}

int CEffectManager::LoadResourceSlot(std::int32_t slot) {
    RecordSeamCall(slot == 0 ? "CEffectManager::LoadResourceSlot(0)" : "CEffectManager::LoadResourceSlot(1)");
    if (slot < 0 || slot >= kResourceSlotCount) return 0;
    slotLoaded[slot] = 1;
    return 1;
}

void CEffectManager::DrawLayer(std::int32_t layer) {
    RecordSeamCall(layer == kScreenLayer ? "CEffectManager::DrawLayer(7)" : "CEffectManager::DrawLayer");
}

void CEffectManager::Release() {
    RecordSeamCall("CEffectManager::Release");
}

CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateEffectManager");
    if (CEffectManager* existing = GetEffectManager()) return existing;
    auto* manager = NewGameObject<CEffectManager>(allocator);
    if (manager == nullptr) return nullptr;
    manager->owner = allocator;
    if (manager->Initialize() == 0) {
        DeleteGameObject(manager, allocator);
        return nullptr;
    }
    BattleManagerTable[kEffectManagerSlot] = manager;
    return manager;
}

void ReleaseEffectManager() {
    CEffectManager* manager = GetEffectManager();
    if (manager == nullptr) return;
    manager->Release();
    DeleteGameObject(manager, manager->owner);
    BattleManagerTable[kEffectManagerSlot] = nullptr;
}

CEffectManager* GetEffectManager() {
    return static_cast<CEffectManager*>(BattleManagerTable[kEffectManagerSlot]);
}
