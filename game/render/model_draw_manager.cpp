#include "game/render/model_draw_manager.h"

#include "app/game_singleton.h"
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
    return CreateGameSingleton<CModelDrawManager>(BattleManagerTable[kModelDrawManagerSlot], allocator);
}

void ReleaseModelDrawManager() {
    ReleaseGameSingleton<CModelDrawManager>(
        BattleManagerTable[kModelDrawManagerSlot], [](CModelDrawManager* manager) {
            for (int arena = 0; arena < CModelDrawManager::kFrameArenaCount; ++arena)
                manager->ReleaseFrameArena(arena);
        });
}

CModelDrawManager* GetModelDrawManager() {
    return static_cast<CModelDrawManager*>(BattleManagerTable[kModelDrawManagerSlot]);
}

int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateModelDisplayScene");
    return CreateGameSingleton<SModelDisplayScene>(g_displayScene, allocator) != nullptr ? 1 : 0;
}

void FreeModelDisplayScene() {
    ReleaseGameSingleton<SModelDisplayScene>(
        g_displayScene, [](SModelDisplayScene*) { RecordSeamCall("FreeModelDisplayScene"); });
}

bool HasModelDisplayScene() {
    return g_displayScene != nullptr;
}

std::uint32_t GetModelDisplaySceneFlags() {
    return g_displayScene != nullptr ? g_displayScene->flags : 0;
}

bool IsModelDisplaySceneActive() {
    return (GetModelDisplaySceneFlags() & 1u) != 0;
}

void UpdateModelDisplayScene(float /*seconds*/) {
    RecordSeamCall("UpdateModelDisplayScene");
}

void SetModelDisplaySceneFlags(std::uint32_t flags) {
    if (g_displayScene != nullptr) g_displayScene->flags = flags;
}

void CModelDrawManager::UpdateModelMotions(float, float) {
    RecordSeamCall("CModelDrawManager::UpdateModelMotions");
}

void CModelDrawManager::BuildViewDrawPasses(std::int32_t, void*, std::int32_t preset) {
    RecordSeamCall("CModelDrawManager::BuildViewDrawPasses");
    lastPreset = preset;
}

void CModelDrawManager::EndViewDrawPasses(std::int32_t) {
    RecordSeamCall("CModelDrawManager::EndViewDrawPasses");
}

void CModelDrawManager::SubmitCloseUpModels(std::int32_t) {
    RecordSeamCall("CModelDrawManager::SubmitCloseUpModels");
}
