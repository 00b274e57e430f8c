#include "flow/menu_state_common.h"

#include <algorithm>
#include <iterator>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "spine/achievement_manager.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "online/network_system.h"
#include "draw2d/ui_memory.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/screens/character_growth_screen.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/screen_manager.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

// The plate picture marked while its progress entry has not been seen.
constexpr std::uint32_t kPictureEntry = 45;
constexpr std::uint8_t kEntryBits = 0x3;
constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kMainMenuId = 23;
constexpr std::int32_t kPreviewPool = 5;

bool IsOpenWithChain(const CMenuWindow& window) {
    return (window.flags & CMenuWindow::kFlagEnabled) != 0 && IsUiNodeChainEnabled(&window) != 0;
}

}  // namespace

std::int32_t RegisterMenuScreen(CScreenManager& screens, CHubScreen* screen) {
    if (screen == nullptr) return 0;
    if (screens.Register(screen) != 0) return 1;
    DeleteUiObject(screen);
    return 0;
}

void RegisterMenuScreens(CScreenManager& screens, std::initializer_list<std::int32_t> ids,
                         CHubScreen* (*make)(std::int32_t id)) {
    for (const std::int32_t id : ids) RegisterMenuScreen(screens, make(id));
}

void OpenTitleBarUnlessOpen() {
    CScreenTitleBar* title = GetScreenTitleBar();
    if (title == nullptr || IsOpenWithChain(*title)) return;
    title->OpenSlow();
}

void OpenHelpBarUnlessOpen() {
    CHelpBar* help = GetHelpBar();
    if (help == nullptr || IsOpenWithChain(*help)) return;
    if ((help->flags & CMenuWindow::kFlagLocked) == 0 && IsUiNodeChainActive(help) != 0) return;
    help->Open();
}

void MarkTitleBar() {
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->band = 1;
}

void ResetPlateRequests() {
    std::fill(std::begin(PortraitPopupState), std::end(PortraitPopupState), std::uint8_t{0});
    ClearOverlayRequests();
}

bool IsPlateShowing() {
    return PortraitPopupState[kPlateShowing] != 0;
}

bool ServePlate(float step) {
    if (PortraitPopupState[kPlateQueued] != 0) {
        PortraitPopupState[kPlateQueued] = 0;
        PortraitPopupState[kPlateShowing] = 1;
    }
    if (PortraitPopupState[kPlateDone] != 0) ResetPlateRequests();
    if (!IsPlateShowing()) return false;
    CPortraitPlate* plate = GetPortraitPlate();
    if (plate == nullptr || plate->Update(step) == 2) PortraitPopupState[kPlateDone] = 1;
    return true;
}

bool IsFirstPlatePictureSeen() {
    const CProgressRecord* record = GetProgressRecord();
    return record == nullptr || (record->contentFlags.entryTable[kPictureEntry] & kEntryBits) != 0;
}

void LoadPlatePictures() {
    CTexturePreloadTable& pictures = GetTexturePreloadTable();
    pictures.Release();
    std::fill(std::begin(pictures.flags), std::end(pictures.flags), std::uint8_t{0});
    if (!IsFirstPlatePictureSeen()) pictures.flags[kPictureEntry] = 1;
    pictures.Load();
}

void PutTopScreenFirst(std::int32_t topScreen, std::int32_t firstScreen) {
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr || firstScreen == topScreen || screens->history.Top() != nullptr) return;
    if (CHubScreen* top = screens->GetScreen(topScreen); top != nullptr) screens->history.Push(top);
}

bool IsScreenEffectRunning() {
    const CScreenFxManager* fx = GetScreenFxManager();
    if (fx == nullptr) return false;
    for (std::int32_t id = 0; id < CScreenFxManager::kEffectCount; ++id) {
        if (fx->IsSlotBusy(id)) return true;
    }
    return false;
}

bool HasScreenOrRequest(const CScreenManager& screens) {
    if (screens.current != nullptr) return true;
    // A move back past the first screen ends with no screen and leaves its finished move in place.
    return screens.IsTransitionPending() && screens.transition.phase != CScreenTransition::kDone;
}

bool IsMenuResetRequested() {
    if ((GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) return true;
    return OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
}

void PreDrawCurrentScreen() {
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr && screens->current != nullptr)
        screens->current->PreDraw();
}

CCharacterPreview* CreateMenuPreview(std::int32_t ownerValue) {
    if (CCharacterPreview* existing = GetCurrentCharacterPreview(); existing != nullptr) return existing;
    zuno::IMemoryAllocator* pool = GetPool(kPreviewPool);
    CCharacterPreview* preview = NewGameObject<CCharacterPreview>(pool);
    if (preview == nullptr) return nullptr;
    SetCurrentCharacterPreview(preview, pool);
    preview->Reset(ownerValue);
    return preview;
}

void ReleaseMenuSession() {
    if (CGameSystemManager* systems = GetGameSystemManager(); systems != nullptr) systems->ReleaseSession();
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice(); device != nullptr)
        device->UnbindShaderState();
}

void ReplaceMenuState(std::int32_t target, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(target);
    manager.CommitTransition(a, b, c, d);
}

void ReplaceWithMainMenu() {
    ReplaceMenuState(kMenuLoadId, kMainMenuId, 0, 0, 0);
}

void PopMenuState(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    CSceneStateManager& manager = GetSceneStateManager();
    // Committing a refused pop would publish no state at all.
    if (manager.RequestPop() == kSceneRequestRefused) return;
    manager.CommitTransition(a, b, c, d);
}

void PassGrowthAchievements(const CScreenManager& screens) {
    CGameSystemManager* systems = GetGameSystemManager();
    if (systems == nullptr || screens.CurrentId() != CCharacterGrowthScreen::kId) return;
    UnlockAchievementFlags(systems->achievementFlags);
}
