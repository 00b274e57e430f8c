#include "game/camera/effect_manager.h"

#include "app/game_singleton.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/seams/seam_log.h"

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

void CEffectManager::UpdateScreenLayer(float /*step*/, float seconds, std::uint32_t flags,
                                       std::int32_t /*unused*/) {
    RecordSeamCall("CEffectManager::UpdateScreenLayer");
    screenLayerSeconds = seconds;
    screenLayerFlags = flags;
}

int CEffectManager::AddCharacterEffectTable(std::int32_t character, const void* /*data*/,
                                            std::uint32_t /*size*/) {
    RecordSeamCall("CEffectManager::AddCharacterEffectTable");
    for (int i = 0; i < characterTableCount; ++i) {
        if (characterTable[i] == character) return 1;
    }
    if (characterTableCount == kCharacterTableSlots) return 0;
    characterTable[characterTableCount++] = character;
    return 1;
}

void CEffectManager::LoadRowPackage(std::int32_t row) {
    if (row + 1 >= 1 && row + 1 < kPackageEntries) packageLoaded[row + 1] = 1;
}

int CEffectManager::StartSession() {
    RecordSeamCall("CEffectManager::StartSession");
    return 1;
}

void CEffectManager::SetViewLayer(std::int32_t view, void* playerView) {
    RecordSeamCall("CEffectManager::SetViewLayer");
    if (view >= 0 && view < 2) viewLayers[view] = playerView;
}

void CEffectManager::ResetSpawnState() {
    RecordSeamCall("CEffectManager::ResetSpawnState");
}

void CEffectManager::LoadSessionEffects() {
    RecordSeamCall("CEffectManager::LoadSessionEffects");
}

int CEffectManager::LoadResource(std::int32_t /*resource*/) {
    RecordSeamCall("CEffectManager::LoadResource");
    return 1;
}

void CEffectManager::ReleaseRowPackage(std::int32_t row) {
    RecordSeamCall("CEffectManager::ReleaseRowPackage");
    if (row + 1 >= 1 && row + 1 < kPackageEntries) packageLoaded[row + 1] = 0;
}

void CEffectManager::ReleaseLayer(std::int32_t layer, std::int32_t /*resourceSlot*/) {
    RecordSeamCall("CEffectManager::ReleaseLayer");
    if (layer == currentLayer) currentLayer = kNoLayer;
}

void CEffectManager::ReleaseLoaded() {
    RecordSeamCall("CEffectManager::ReleaseLoaded");
}

void CEffectManager::Release() {
    RecordSeamCall("CEffectManager::Release");
}

CEffectInstance* CEffectManager::SpawnEffect(std::int32_t id, std::int32_t group, std::int32_t /*layer*/) {
    RecordSeamCall("CEffectManager::SpawnEffect");
    return id >= 0 ? effectTable.SpawnEffect(static_cast<std::uint32_t>(id), 1, group) : nullptr;
}

bool CEffectManager::IsColumnLoaded(std::uint32_t column) const {
    return resourceFlags.buffer != nullptr && column < resourceFlags.size && resourceFlags.buffer[column] != 0;
}

std::uint32_t CEffectManager::GetColumnInfoFlags(std::uint32_t column) const {
    return stageSetInfoFlags != nullptr && column < stageSetColumns ? stageSetInfoFlags[column] : 0;
}

CEffectInstance* CEffectManager::SpawnScreenEffect(std::int32_t row, std::int32_t pool, std::int32_t kind,
                                                   float x, float y, float depth, float scale) {
    RecordSeamCall("CEffectManager::SpawnScreenEffect");
    lastScreenEffect = {row, pool, kind, x, y, depth, scale};
    ++screenEffectCount;
    return nullptr;
}

CEffectInstance* CEffectManager::StartUnitEffect(std::int32_t kind, const zuno::S_MATRIX44& /*placement*/) {
    RecordSeamCall("CEffectManager::StartUnitEffect");
    unitEffectKinds[unitEffectCount % kUnitEffectKinds] = kind;
    ++unitEffectCount;
    return nullptr;
}

CEffectInstance* CEffectManager::StartStandingEffect(CUnit* /*unit*/, std::int32_t which) {
    RecordSeamCall("CEffectManager::StartStandingEffect");
    lastStandingEffect = which;
    ++standingEffectStarts;
    return nullptr;
}

void CEffectManager::StopStandingEffect(CEffectInstance* /*effect*/, float delay) {
    RecordSeamCall("CEffectManager::StopStandingEffect");
    lastStandingStopDelay = delay;
    ++standingEffectStops;
}

void CEffectManager::UpdateAttachedEffects(CUnit*) {
    RecordSeamCall("CEffectManager::UpdateAttachedEffects");
}

CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateEffectManager");
    return CreateGameSingleton<CEffectManager>(
        BattleManagerTable[kEffectManagerSlot], allocator,
        [](CEffectManager* manager) { return manager->Initialize() != 0; });
}

void ReleaseEffectManager() {
    ReleaseGameSingleton<CEffectManager>(BattleManagerTable[kEffectManagerSlot],
                                         [](CEffectManager* manager) { manager->Release(); });
}

CEffectManager* GetEffectManager() {
    return static_cast<CEffectManager*>(BattleManagerTable[kEffectManagerSlot]);
}

void CEffectManager::UpdateViews(float, void*, void*, std::uint32_t flags, std::int32_t) {
    RecordSeamCall("CEffectManager::UpdateViews");
    viewFlags = flags;
}

void CEffectManager::UpdateLayers(float, std::uint32_t) {
    RecordSeamCall("CEffectManager::UpdateLayers");
}

void CEffectManager::UpdateCloseUp(std::int32_t, float) {
    RecordSeamCall("CEffectManager::UpdateCloseUp");
}

void CEffectManager::DrawOverlayLayer() {
    RecordSeamCall("CEffectManager::DrawOverlayLayer");
}
