/*
 * Holds one story scene object with its allocator and records each call made on it; Start only
 * checks the type and sets a flag, which Update returns as the sign that the scene has ended.
 */
#include "ui/menu/screens/story_scene.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {
CStoryScene* g_scene = nullptr;
zuno::IMemoryAllocator* g_allocator = nullptr;
}  // namespace

int CStoryScene::Start(std::int32_t type) {
    RecordSeamCall("CStoryScene::Start");
    started = type >= 0 && type <= kLastType ? 1 : 0;
    return started;
}

void CStoryScene::Stop() {
    RecordSeamCall("CStoryScene::Stop");
    started = 0;
}

std::int32_t CStoryScene::Update(float /*seconds*/) {
    RecordSeamCall("CStoryScene::Update");
    return started;
}

void CStoryScene::Skip() {
    RecordSeamCall("CStoryScene::Skip");
}

void CStoryScene::Draw() {
    RecordSeamCall("CStoryScene::Draw");
}

int CreateStoryScene(zuno::IMemoryAllocator* allocator) {
    if (g_scene != nullptr) return 1;
    g_scene = NewGameObject<CStoryScene>(allocator);
    if (g_scene == nullptr) return 0;
    // Kept because DestroyStoryScene has to hand the object back to the allocator it came from; a
    // later call with another allocator changes nothing while a scene exists.
    g_allocator = allocator;
    return 1;
}

CStoryScene* GetStoryScene() {
    return g_scene;
}

void DestroyStoryScene() {
    if (g_scene == nullptr) return;
    g_scene->Stop();
    DeleteGameObject(g_scene, g_allocator);
    g_scene = nullptr;
    g_allocator = nullptr;
}

void PlayStoryScriptMusic(std::int32_t /*type*/) {
    RecordSeamCall("PlayStoryScriptMusic");
}
