#include "ui/fx/screen_fx_manager.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"
#include "ui/fx/screen_fade.h"

namespace {
// A word per layer object.
constexpr std::int32_t kLayerBytes = CScreenFxManager::kLayerCount * 4;
}  // namespace

void CScreenFxManager::ClearFade() {
    RecordSeamCall("CScreenFxManager::ClearFade");
}

int CScreenFxManager::InitLayer(int index) {
    RecordSeamCall("CScreenFxManager::InitLayer");
    return index >= 0 && index < kLayerCount && layers != nullptr ? 1 : 0;
}

void CScreenFxManager::Update(float seconds) {
    RecordSeamCall("CScreenFxManager::Update");
    GetScreenFade()->Update(seconds);
}

void CScreenFxManager::DrawFirstPass() {
    RecordSeamCall("CScreenFxManager::DrawFirstPass");
}

void CScreenFxManager::DrawSecondPass() {
    RecordSeamCall("CScreenFxManager::DrawSecondPass");
}

CScreenFxManager* GetScreenFxManager() {
    static CScreenFxManager manager;
    return &manager;
}

int CreateScreenFxManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateScreenFxManager");
    CScreenFxManager* manager = GetScreenFxManager();
    if (manager->layers != nullptr) return 1;
    if (allocator == nullptr) return 0;
    manager->layers = allocator->AllocateZeroed(kLayerBytes, &kGameAllocInfo);
    if (manager->layers == nullptr) return 0;
    manager->allocator = allocator;
    return 1;
}

void ReleaseScreenFxManager() {
    CScreenFxManager* manager = GetScreenFxManager();
    if (manager->layers == nullptr) return;
    RecordSeamCall("ReleaseScreenFxManager");
    manager->allocator->Free(manager->layers);
    manager->layers = nullptr;
    manager->allocator = nullptr;
}
