#include "game/render/model_draw_manager.h"

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

namespace {

struct SModelDisplayScene {
    zuno::IMemoryAllocator* owner;
    std::uint32_t flags;
};

SModelDisplayScene* g_displayScene = nullptr;

}  // namespace

void CModelDrawManager::SetArenaSource(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CModelDrawManager::SetArenaSource");
    arenaSource = allocator;
}

void CModelDrawManager::SetRenderSettings(CSceneRenderSettings* settings) {
    RecordSeamCall("CModelDrawManager::SetRenderSettings");
    renderSettings = settings;
}

void CModelDrawManager::SetViewPasses(CSceneRenderSettings* /*settings*/, std::int32_t /*view*/) {
    RecordSeamCall("CModelDrawManager::SetViewPasses");
}

void CModelDrawManager::ResetAllDrawPasses() {
    RecordSeamCall("CModelDrawManager::ResetAllDrawPasses");
}

void CModelDrawManager::ResetOverlayDrawPasses() {
    RecordSeamCall("CModelDrawManager::ResetOverlayDrawPasses");
}

void CModelDrawManager::ReleaseFrameArena(int arena) {
    RecordSeamCall(arena == 0 ? "CModelDrawManager::ReleaseFrameArena(0)"
                              : "CModelDrawManager::ReleaseFrameArena(1)");
}

CModelDrawManager* CreateModelDrawManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateModelDrawManager");
    if (CModelDrawManager* existing = GetModelDrawManager()) return existing;
    auto* manager = NewGameObjectOfSize<CModelDrawManager>(allocator, CModelDrawManager::kBytes);
    if (manager == nullptr) return nullptr;
    manager->owner = allocator;
    BattleManagerTable[kModelDrawManagerSlot] = manager;
    return manager;
}

void ReleaseModelDrawManager() {
    CModelDrawManager* manager = GetModelDrawManager();
    if (manager == nullptr) return;
    for (int arena = 0; arena < CModelDrawManager::kFrameArenaCount; ++arena)
        manager->ReleaseFrameArena(arena);
    DeleteGameObject(manager, manager->owner);
    BattleManagerTable[kModelDrawManagerSlot] = nullptr;
}

CModelDrawManager* GetModelDrawManager() {
    return static_cast<CModelDrawManager*>(BattleManagerTable[kModelDrawManagerSlot]);
}

int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateModelDisplayScene");
    if (g_displayScene != nullptr) return 1;
    g_displayScene = NewGameObject<SModelDisplayScene>(allocator);
    if (g_displayScene == nullptr) return 0;
    g_displayScene->owner = allocator;
    return 1;
}

void FreeModelDisplayScene() {
    if (g_displayScene == nullptr) return;
    RecordSeamCall("FreeModelDisplayScene");
    DeleteGameObject(g_displayScene, g_displayScene->owner);
    g_displayScene = nullptr;
}

bool HasModelDisplayScene() {
    return g_displayScene != nullptr;
}

std::uint32_t GetModelDisplaySceneFlags() {
    return g_displayScene != nullptr ? g_displayScene->flags : 0;
}
