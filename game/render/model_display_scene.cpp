#include "game/render/model_display_scene.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {

struct SModelDisplayScene {
    zuno::IMemoryAllocator* owner;
    std::uint32_t flags;
};

SModelDisplayScene* g_displayScene = nullptr;

}  // namespace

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
