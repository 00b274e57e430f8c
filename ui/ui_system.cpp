#include "ui/ui_system.h"

#include <limits>

#include "app/application.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_manager.h"
#include "game/render/model_draw_manager.h"
#include "online/online_flags.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/draw/command_buffer_2d.h"
#include "ui/draw/texture_set.h"
#include "ui/menu_window.h"
#include "ui/resources/texture_request_queue.h"
#include "ui/text/font.h"
#include "ui/text/text_buffer_pool.h"
#include "ui/text/text_context.h"

namespace {
// The UI allocator is the game's allocator 13.
constexpr int kUiPool = 13;
constexpr int kTwoViewRecordPool = 3;
constexpr std::uint32_t kTextBufferCount = 2;
CUiTwoViewRecord* g_twoViewRecord = nullptr;

// Screen-layer flags of the effect manager's update.
constexpr std::uint32_t kLayerSharedView = 0x2;
constexpr std::uint32_t kLayerMissionStarted = 0x4;
constexpr std::uint32_t kLayerBattleWords = 0x40;

std::uint32_t ScreenLayerFlags(const CStageFrameDriver& driver) {
    std::uint32_t flags = 0;
    if (const CBattleManager* manager = GetBattleManager()) {
        if (manager->modeWord == CBattleManager::kSharedViewMode && (manager->viewFlags & 1) != 0)
            flags |= kLayerSharedView;
        if (manager->screenWords[0] != 0 || manager->screenWords[1] != 0) flags |= kLayerBattleWords;
    }
    if ((HasModelDisplayScene() && (GetModelDisplaySceneFlags() & 1) != 0) || driver.flagWord != 0)
        flags |= kLayerSharedView;
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->started != 0)
        flags |= kLayerMissionStarted;
    return flags;
}

}  // namespace

void* AllocUiMemory(std::int32_t bytes) {
    zuno::IMemoryAllocator* pool = GetPool(kUiPool);
    return pool != nullptr ? pool->Allocate(bytes, &kGameAllocInfo) : nullptr;
}

void FreeUiMemory(void* block) {
    if (block != nullptr) GetPool(kUiPool)->Free(block);
}

int InitUiSystem() {
    UiClock = 0.0f;
    UiDimmedThisFrame = 0;
    // One scratch text buffer for the drawing thread, one for any other.
    if (GetTextBufferPool().Create(GetPool(kUiPool), kTextBufferCount) == 0) return 0;
    Init2DRenderer();
    if (!GetFont().Load()) return 0;
    GetDrawingTextContext()->ResetStyle();
    GetThreadTextContext()->ResetStyle();
    if (!GetUiAtlas().Load()) return 0;
    if (!GetUiSetB().Load()) return 0;
    if (!GetUiSetC().Load()) return 0;
    return 1;
}

void UpdateUiSystem(float step) {
    CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr && driver->runCount != 0) {
        const float frameSeconds =
            GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
        if (CEffectManager* effects = GetEffectManager()) {
            effects->UpdateScreenLayer(step, step * frameSeconds, ScreenLayerFlags(*driver), 0);
            // The frame's render draws the screen layer once.
            effects->screenLayerRequest = 1;
        }
        driver->runCount = 0;
    }
    UiDimmedThisFrame = 0;
    GetTextureRequestQueue().Update();
    UiClock += GetApplication().stepSeconds;
    if (UiClock > std::numeric_limits<float>::max()) UiClock -= std::numeric_limits<float>::max();
}

void DrawUiFrame(zuno::CDX9GraphicsDevice* device) {
    auto* indicator = static_cast<StatusIndicator*>(BattleManagerTable[kStatusIndicatorSlot]);
    if (indicator != nullptr && indicator->textNumber != 0) {
        DrawStatusIndicatorIcon(indicator);
        DrawStatusIndicatorText(indicator);
        ++indicator->frameCounter;
    }
    Flush2DCommands(device);
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlaying) != 0 &&
        GetSceneStateManager().IsCurrentStateInDrawList() != 0) {
        DrawCornerTextBox();
    }
}

void ShutdownUiSystem() {
    ReleaseBackdropWindow();
    GetTextBufferPool().Destroy();
    ReleaseStatusIndicator();
    GetUiSetC().Unload();
    GetUiSetB().Unload();
    GetUiAtlas().Unload();
    GetFont().Release();
    Clear2DCommandArena();
}

void UpdateUiResourceSets(float /*step*/) {
    RecordSeamCall("UpdateUiResourceSets");
}

void DrawUiResourceSets() {
    RecordSeamCall("DrawUiResourceSets");
}

void ReleaseUiResourceSets(std::int32_t /*mask*/) {
    RecordSeamCall("ReleaseUiResourceSets");
}

int SetUpSharedLayout(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("SetUpSharedLayout");
    return allocator != nullptr ? 1 : 0;
}

void ReleaseLoadingPicture() {
    RecordSeamCall("ReleaseLoadingPicture");
}

void ReleaseBattlePicture() {
    RecordSeamCall("ReleaseBattlePicture");
}

void ReleaseShared2DBatchSet() {
    RecordSeamCall("ReleaseShared2DBatchSet");
}

CUiTwoViewRecord* CreateUiTwoViewRecord() {
    RecordSeamCall("CreateUiTwoViewRecord");
    if (g_twoViewRecord == nullptr)
        g_twoViewRecord = NewGameObject<CUiTwoViewRecord>(GetPool(kTwoViewRecordPool));
    return g_twoViewRecord;
}

void FreeUiTwoViewRecord() {
    RecordSeamCall("FreeUiTwoViewRecord");
    if (g_twoViewRecord == nullptr) return;
    DeleteGameObject(g_twoViewRecord, GetPool(kTwoViewRecordPool));
    g_twoViewRecord = nullptr;
}

void ClearUiTextureListWhenIdle() {
    RecordSeamCall("ClearUiTextureListWhenIdle");
}

int LoadBattlePicture() {
    RecordSeamCall("LoadBattlePicture");
    return 1;
}

int LoadUiElementSet(std::int32_t /*set*/) {
    RecordSeamCall("LoadUiElementSet");
    return 1;
}

int PrepareUiScene() {
    RecordSeamCall("PrepareUiScene");
    return 1;
}
