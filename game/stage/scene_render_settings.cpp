#include "game/stage/scene_render_settings.h"

#include "app/app_window.h"
#include "app/game_singleton.h"
#include "engine/core/resource.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_object.h"

SRenderViewRecord* CSceneRenderSettings::GetViewRecord(std::int32_t view) {
    if (view < 0 || view >= kViewCount) return nullptr;
    SRenderViewRecord& record = viewRecords[view];
    // The lists take their room on first use: the settings come from zeroed memory.
    if (record.scene.capacity == 0) {
        const bool ready = record.scene.Init(SRenderViewRecord::kSceneCapacity, owner) &&
                           record.shadows.Init(SRenderViewRecord::kShadowCapacity, owner) &&
                           record.third.Init(SRenderViewRecord::kThirdCapacity, owner) &&
                           record.overlays.Init(SRenderViewRecord::kOverlayCapacity, owner);
        if (!ready) {
            record.scene.Release();
            record.shadows.Release();
            record.third.Release();
            record.overlays.Release();
            return nullptr;
        }
    }
    return &record;
}

int CSceneRenderSettings::AddPassEntry(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t view,
                                       std::int32_t targetMode, std::int32_t /*word*/, std::uint32_t flags) {
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->scene.Insert(object, priority, targetMode, flags) ? 1 : 0;
}

int CSceneRenderSettings::AddShadowCaster(zuno::ISceneCoordinator* object, std::int32_t priority,
                                          std::int32_t view) {
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->shadows.Add(object, priority) ? 1 : 0;
}

int CSceneRenderSettings::AddOverlayEntry(zuno::ISceneCoordinator* object, std::int32_t view) {
    constexpr std::int32_t kOverlayPriority = 1;
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->overlays.Add(object, kOverlayPriority) ? 1 : 0;
}

void CRenderPass::Execute(const zuno::S_CAMERA* camera, SRenderViewRecord* record, zuno::CShadowMapper* mapper,
                          zuno::CDX9Texture* /*target*/) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || record == nullptr) return;
    zuno::CScene* scene = settings->scene;
    if (mapper != nullptr && scene != nullptr) {
        if (settings->shadowPass != 0 && scene->BeginShadowPass(mapper, nullptr)) {
            for (SRenderPassNode* node = record->shadows.head; node != nullptr; node = node->next)
                node->object->Execute(scene);
            scene->EndShadowPass();
        }
        mapper->AddRef();
        if (scene->receiverMapper != nullptr) scene->receiverMapper->Release();
        scene->receiverMapper = mapper;
    }
    if (scene != nullptr && scene->BeginView(camera, record->fog, record->lightSet)) {
        for (SRenderPassNode* node = record->scene.head; node != nullptr; node = node->next) {
            if ((node->flags & CSceneRenderSettings::kStagePassFlag) != 0) RunPendingStagePass();
            // Without surfaces of its own the least form only keeps the mode the targets would be bound in.
            settings->targetMode = node->targetMode;
            node->object->Execute(scene);
        }
        scene->EndView();
    }
    settings->targetMode = 0;
    settings->clearPending = 0;
}

void CRenderPass::Prepare(std::int32_t, std::uint32_t flags, std::int32_t) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    settings->clearFlags = flags;
    settings->clearPending = 1;
}

void CSceneRenderSettings::ReleaseSurfaces() {
    RecordSeamCall("CSceneRenderSettings::ReleaseSurfaces");
}

int CSceneRenderSettings::RebuildSurfaces() {
    RecordSeamCall("CSceneRenderSettings::RebuildSurfaces");
    return 1;
}

void CSceneRenderSettings::SetViewRect(const SViewRect& rect) {
    viewRect = rect;
    const float screenWidth = static_cast<float>(GetScreenWidth());
    const float screenHeight = static_cast<float>(GetScreenHeight());
    const float toU = screenWidth > 0.0f ? 1.0f / screenWidth : 0.0f;
    const float toV = screenHeight > 0.0f ? 1.0f / screenHeight : 0.0f;
    viewTexOffset[0] = static_cast<float>(rect.x) * toU;
    viewTexOffset[1] = static_cast<float>(rect.y) * toV;
    viewTexScale[0] = static_cast<float>(rect.width) * toU;
    viewTexScale[1] = static_cast<float>(rect.height) * toV;
}

void CSceneRenderSettings::ClearPassLists(std::int32_t view) {
    RecordSeamCall("CSceneRenderSettings::ClearPassLists");
    SRenderViewRecord* record = GetViewRecord(view);
    if (record == nullptr) return;
    record->scene.Clear();
    record->shadows.Clear();
    record->overlays.Clear();
}

void CSceneRenderSettings::ClearSecondPassLists(std::int32_t /*view*/) {
    RecordSeamCall("CSceneRenderSettings::ClearSecondPassLists");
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
        if (settings->lightSet != nullptr) settings->lightSet->Release();
    };
    ReleaseGameSingleton<CSceneRenderSettings>(BattleManagerTable[kSceneRenderSettingsSlot], tearDown);
}

CSceneRenderSettings* GetSceneRenderSettings() {
    return static_cast<CSceneRenderSettings*>(BattleManagerTable[kSceneRenderSettingsSlot]);
}
