#include "ui/ui_system.h"

#include <cmath>
#include <limits>
#include <new>

#include "app/application.h"
#include "math/math_constants.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/render/model_display_scene.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"
#include "ui/battle/hud_draw_routines.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "ui/image_window.h"
#include "ui/menu/screens/second_player_indicator.h"
#include "ui/menu_window.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/resources/texture_request_queue.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/screen_manager.h"
#include "draw2d/text/font.h"
#include "draw2d/text/text_buffer_pool.h"
#include "draw2d/text/text_context.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/screen_overlays.h"
#include "ui/widgets/title_bar.h"
#include "draw2d/text/ui_color_table.h"

namespace {
constexpr std::uint32_t kTextBufferCount = 2;
// The resource sets every menu shares, built whole at start-up: the hub banner, the card back and the status
// frame (members 1, 4 and 8), then the character icons (member 14).
constexpr std::int32_t kHubBannerSet = 1;
constexpr std::int32_t kCardBackSet = 4;
constexpr std::int32_t kStatusFrameSet = 8;
constexpr std::int32_t kCharacterIconSet = 14;
// Shutdown releases the start-up's sets and those the menus may have left built: members 12, 2, 1 and 4.
constexpr std::int32_t kVariantSmallSet = 12;
constexpr std::int32_t kVariantImageSet = 2;
// Icon strip 0 holds the icons every menu draws.
constexpr std::int32_t kSharedIconStrip = 0;

// Keys of the dialog buttons in their lists.
constexpr std::int32_t kKeyYes = 0;
constexpr std::int32_t kKeyNo = 1;
constexpr std::int32_t kKeyOk = 2;
CButtonWidget* g_yesButton = nullptr;
CButtonWidget* g_noButton = nullptr;
CButtonWidget* g_okButton = nullptr;
CNodeKeyList* g_yesNoList = nullptr;
CNodeKeyList* g_okList = nullptr;

// Start-up's last steps: the three buttons, their two lists, and each list's first button selected.
int CreateDialogButtons() {
    g_yesButton = NewUiObject<CButtonWidget>(CButtonWidget::kStyleYes);
    if (g_yesButton == nullptr) return 0;
    g_noButton = NewUiObject<CButtonWidget>(CButtonWidget::kStyleNo);
    if (g_noButton == nullptr) return 0;
    g_okButton = NewUiObject<CButtonWidget>(CButtonWidget::kStyleOk);
    if (g_okButton == nullptr) return 0;
    g_yesNoList = CreateNodeKeyList();
    if (g_yesNoList == nullptr) return 0;
    g_okList = CreateNodeKeyList();
    if (g_okList == nullptr) return 0;
    g_yesButton->Create();
    g_noButton->Create();
    g_okButton->Create();
    g_yesNoList->Reserve(2);
    g_yesNoList->Add(g_yesButton, kKeyYes);
    g_yesNoList->Add(g_noButton, kKeyNo);
    g_okList->Reserve(1);
    g_okList->Add(g_okButton, kKeyOk);
    return 1;
}

}  // namespace

// Screen-layer flags of the effect manager's update.
constexpr std::uint32_t kLayerHudMode = 0x1;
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
    if (const CProgressRecord* record = GetProgressRecord(); record != nullptr && record->hudMode != 0)
        flags |= kLayerHudMode;
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->started != 0)
        flags |= kLayerMissionStarted;
    return flags;
}

float UiPulse(float period) {
    constexpr float kShortestPeriod = 0.0000119f;
    if (period < kShortestPeriod) return 0.0f;
    const float periodMs = period * 1000.0f;
    return std::fabs(std::cos(kMathPi * std::fmod(UiClock * 1000.0f, periodMs) / periodMs));
}

float GetUiClockPhase(float period, float offset) {
    const auto periodMs = static_cast<std::int64_t>(period * 1000.0f);
    if (periodMs <= 0) return 0.0f;
    const std::int64_t sum =
        static_cast<std::int64_t>(offset * 1000.0f) + static_cast<std::int64_t>(UiClock * 1000.0f);
    // A negative offset still lands inside the period.
    const std::int64_t phase = (sum % periodMs + periodMs) % periodMs;
    return static_cast<float>(phase) / 1000.0f;
}

int InitUiSystem() {
    UiClock = 0.0f;
    UiDimmedThisFrame = 0;
    // The colours may be missing: text then draws in transparent black.
    LoadUiColorTable();
    if (LoadUiBackdropTexture() == 0) return 0;
    // One scratch text buffer for the drawing thread, one for any other; the start-up does not hang on them.
    GetTextBufferPool().Create(GetPool(kUiPool), kTextBufferCount);
    Init2DRenderer();
    if (!GetFont().Load()) return 0;
    GetDrawingTextContext()->ResetStyle();
    GetThreadTextContext()->ResetStyle();
    // The fifteen resource sets, empty; this fails too when they exist from a start-up without shutdown.
    if (AllocateUiResourceSets() == 0) return 0;
    if (!GetUiAtlas().Load()) return 0;
    if (GetPortraitSheet().Load() == 0) return 0;
    if (!GetUiSetB().Load()) return 0;
    if (!GetUiSetC().Load()) return 0;
    // The stage pictures that title bars show as captions are cells of the third general set.
    UiTitleIconSet = &GetUiSetC();
    // The shared overlays (the title bar fails without its sheet), the loading and status indicators, and the
    // screen manager, which fails when one exists.
    if (CreateScreenTitleBar() == nullptr || CreateScreenCornerOverlay() == nullptr ||
        CreateHubFrameWindow() == nullptr || CreateHelpBar() == nullptr || CreateLoadingIndicator() == nullptr ||
        GetStatusIndicator() == nullptr)
        return 0;
    if (CScreenManager::Create() == nullptr) return 0;
    if (GetUiTextureList().SetAllocator(GetPool(kUiPool)) == 0) return 0;
    if (GetUiResourceSet(kHubBannerSet).Build(0, 0) == 0 || GetUiResourceSet(kCardBackSet).Build(0, 0) == 0 ||
        GetUiResourceSet(kStatusFrameSet).Build(0, 1) == 0)
        return 0;
    // A strip file that is missing only leaves its icons undrawn.
    GetIconStripSet().LoadLanguageUiTextures(kSharedIconStrip);
    if (GetCharacterIconTable().LoadAvailability() == 0) return 0;
    if (GetUiResourceSet(kCharacterIconSet).Build(0, 0) == 0) return 0;
    // The process-wide portrait plate; menus still work without it.
    CreatePortraitPlate();
    if (CreateDialogButtons() == 0) return 0;
    CTextureRequestQueue& requests = GetTextureRequestQueue();
    requests.Reset();
    requests.busy = 0;
    requests.buffer = nullptr;
    requests.size = 0;
    return 1;
}

void UpdateUiSystem(float step) {
    CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr && driver->runCount != 0) {
        if (CEffectManager* effects = GetEffectManager()) {
            effects->UpdateScreenLayer(step, ScreenLayerFlags(*driver), false);
            // The frame's render draws the screen layer once.
            UiScreenLayerUpdated = 1;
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
    GetTextureRequestQueue().Cancel();
    DestroyNodeKeyList(g_okList);
    DestroyNodeKeyList(g_yesNoList);
    g_okList = nullptr;
    g_yesNoList = nullptr;
    DeleteMenuWindow(g_okButton);
    DeleteMenuWindow(g_noButton);
    DeleteMenuWindow(g_yesButton);
    ReleaseBackdropWindow();
    ReleaseSecondPlayerIndicator();
    GetTextBufferPool().Destroy();
    DestroyPortraitPlate();
    ReleasePlatePortrait();
    GetUiResourceSet(kCharacterIconSet).Release();
    ReleaseCharacterIconTable();
    GetIconStripSet().ReleaseAll();
    for (const std::int32_t member : {kVariantSmallSet, kVariantImageSet, kHubBannerSet, kCardBackSet})
        GetUiResourceSet(member).Release();
    GetUiTextureList().ReleaseAll();
    GetUiTextureList().ClearAllocator();
    CScreenManager::Release();
    ReleaseLoadingIndicator();
    ReleaseStatusIndicator();
    DestroyHelpBar();
    DestroyScreenTitleBar();
    DestroyScreenCornerOverlay();
    DestroyHubFrameWindow();
    UiTitleIconSet = nullptr;
    GetUiSetC().Unload();
    GetUiSetB().Unload();
    GetPortraitSheet().Release();
    GetUiAtlas().Unload();
    DestroyUiResourceSets();
    GetFont().Release();
    Clear2DCommandArena();
    ReleaseUiBackdropTexture();
}

CButtonWidget* GetYesButton() {
    return g_yesButton;
}

CButtonWidget* GetNoButton() {
    return g_noButton;
}

CButtonWidget* GetOkButton() {
    return g_okButton;
}

CNodeKeyList* GetYesNoKeyList() {
    return g_yesNoList;
}

CNodeKeyList* GetOkKeyList() {
    return g_okList;
}

int SetUpSharedLayout(zuno::IMemoryAllocator* allocator) {
    return allocator != nullptr ? 1 : 0;
}

void ReleaseLoadingPicture() {
    ReleasePlatePortrait();
}

void ClearUiTextureListWhenIdle() {
    GetUiTextureList().ClearCountersWhenIdle();
}
