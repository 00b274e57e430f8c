#include "game/stage/scene_render_settings.h"

#include "app/game_singleton.h"
#include "engine/core/resource.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

void CSceneRenderSettings::AddPassEntry(std::int32_t /*priority*/, void* /*object*/, std::int32_t value,
                                        std::uint32_t flags) {
    RecordSeamCall("CSceneRenderSettings::AddPassEntry");
    if (value >= 0 && value < kViewCount && flags < 2) ++passEntries[value][flags];
}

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

void CSceneRenderSettings::ClearPassLists(std::int32_t view) {
    RecordSeamCall("CSceneRenderSettings::ClearPassLists");
    if (view >= 0 && view < kViewCount) passEntries[view][0] = 0;
}

void CSceneRenderSettings::ClearSecondPassLists(std::int32_t view) {
    RecordSeamCall("CSceneRenderSettings::ClearSecondPassLists");
    if (view >= 0 && view < kViewCount) passEntries[view][1] = 0;
}

CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator) {
    RecordSeamCall("CreateSceneRenderSettings");
    const auto setUp = [=](CSceneRenderSettings* settings) {
        settings->engineAllocator = engineAllocator;
        settings->capacity = capacity;
    };
    return CreateGameSingleton<CSceneRenderSettings>(BattleManagerTable[kSceneRenderSettingsSlot], allocator,
                                                     setUp);
}

void ReleaseSceneRenderSettings() {
    const auto tearDown = [](CSceneRenderSettings* settings) {
        RecordSeamCall("ReleaseSceneRenderSettings");
        for (SViewSceneSlot& slot : settings->sceneSlots) {
            if (slot.resource != nullptr) slot.resource->Release();
        }
    };
    ReleaseGameSingleton<CSceneRenderSettings>(BattleManagerTable[kSceneRenderSettingsSlot], tearDown);
}

CSceneRenderSettings* GetSceneRenderSettings() {
    return static_cast<CSceneRenderSettings*>(BattleManagerTable[kSceneRenderSettingsSlot]);
}
