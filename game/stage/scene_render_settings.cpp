#include "game/stage/scene_render_settings.h"

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/flow/seam_log.h"

void CSceneRenderSettings::ReleaseSurfaces() {
    RecordSeamCall("CSceneRenderSettings::ReleaseSurfaces");
}

int CSceneRenderSettings::RebuildSurfaces() {
    RecordSeamCall("CSceneRenderSettings::RebuildSurfaces");
    return 1;
}

void CSceneRenderSettings::SetViewRect(std::int32_t width, std::int32_t height, std::int32_t x,
                                       std::int32_t y, float scale) {
    RecordSeamCall("CSceneRenderSettings::SetViewRect");
    viewRect = {width, height, x, y, scale};
}

CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator) {
    RecordSeamCall("CreateSceneRenderSettings");
    if (CSceneRenderSettings* existing = GetSceneRenderSettings()) return existing;
    auto* settings = NewGameObject<CSceneRenderSettings>(allocator);
    if (settings == nullptr) return nullptr;
    settings->owner = allocator;
    settings->engineAllocator = engineAllocator;
    settings->capacity = capacity;
    BattleManagerTable[kSceneRenderSettingsSlot] = settings;
    return settings;
}

void ReleaseSceneRenderSettings() {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    RecordSeamCall("ReleaseSceneRenderSettings");
    DeleteGameObject(settings, settings->owner);
    BattleManagerTable[kSceneRenderSettingsSlot] = nullptr;
}

CSceneRenderSettings* GetSceneRenderSettings() {
    return static_cast<CSceneRenderSettings*>(BattleManagerTable[kSceneRenderSettingsSlot]);
}
