/*
 * Runs the collection menu as a set of registered screens driven by the screen manager, with a
 * preview, title bar, help bar and music around them. The constructor asks for a threaded entry,
 * and Enter loads the resources, registers the screens and picks the first one from the state that
 * came before. Update then passes through three phases: waiting for the panels, running the
 * screens, and closing, which waits for the fade before going to the main menu. revealPending and
 * closing mark the first and last phase, and Draw follows revealPending too. Leave undoes the
 * loading and restores the draw mode.
 */
#include "flow/state_collection_menu.h"

#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/text_tables.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/menu_screen.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/gallery_resource.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kMainMenuId = 23;
constexpr std::int32_t kGalleryReplayId = 13;
constexpr std::int32_t kEventSceneId = 14;
constexpr std::int32_t kTalkSceneId = 15;

CBgmPlayer& Music() {
    return CSoundSystem::GetBgmPlayer();
}

// True only while the gallery loader runs and its ready event exists but is not yet set. A loader
// that is not running, or has no event, does not hold up a reset.
bool IsGalleryLoaderSettling() {
    const CGalleryResource& gallery = GetGalleryResource();
    if (gallery.IsRunning() == 0) return false;
    const CEventHolder* ready = gallery.GetReadyEvent();
    return ready != nullptr && !ready->IsSet();
}

}  // namespace

// The threaded entry is requested here because the manager needs the flag and callback before it
// calls Enter. The indicator's counters start from zero for the new wait.
CStateCollectionMenu::CStateCollectionMenu() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    manager.loadingCallback = &DrawLoadingIndicatorStep;
    LoadingIndicatorSpinner = 1;
    LoadingIndicatorBackground = 1;
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
}

void CStateCollectionMenu::Enter(std::int32_t a, std::int32_t b, std::int32_t /*c*/, std::int32_t /*d*/) {
    CSceneStateManager& manager = GetSceneStateManager();
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx != nullptr) fx->StartPanelsOut();
    // Saved before it is overwritten, because Leave puts this value back.
    manager.savedDrawMode = manager.drawMode;
    manager.drawMode = CSceneStateManager::DrawTopOnly;

    LoadExtraTextTable();
    GetUiTextureList().Load(0);
    GetGalleryResource().Load();
    CreateMenuPreview(0);

    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) {
        screens->Reset();
        // Registration follows Reset and precedes the requests below, which refer to screens by
        // number.
        RegisterMenuScreens(*screens, {13, 47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62}, &CreateMenuScreen);
        const std::int32_t previous = manager.previousId;
        // From the main menu the top screen is requested with nothing to restore. After one of the
        // three replay states, a and b go to the return screen instead, and the top screen is put
        // into an empty history so that going back has somewhere to lead.
        if (previous == kMainMenuId) {
            screens->Request({kTopScreen, {}, CScreenRequest::kNoDialog, {}});
        } else if (previous == kGalleryReplayId || previous == kEventSceneId || previous == kTalkSceneId) {
            // Back from a replay the menu stands where the replay was chosen, one move from the top screen.
            if (screens->history.entries[0] == nullptr) screens->history.Push(screens->GetScreen(kTopScreen));
            screens->GoTo(kReturnScreen, a, b, 1, 0);
        }
    }
    // The preview was made by CreateMenuPreview above; the callback can be set only once it
    // exists.
    if (CCharacterPreview* preview = GetCurrentCharacterPreview(); preview != nullptr)
        preview->drawCallback = &DrawPreviewBackdrop;

    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Open();
    // A track that is already current plays on without a restart.
    if (Music().GetCurrentTrack() != kTrack) Music().PlayImmediate(kTrack, 0);
    CollectionBackdropShown = 1;
    if (fx != nullptr) fx->StartPanelsIn();
    // Until Update clears this, Draw shows only the loading indicator, whose counters are reset
    // for that second showing.
    revealPending = 1;
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    // Comes last, when the screens, preview and music are in place.
    manager.EndLoadingScreen();
}

std::int32_t CStateCollectionMenu::Update(float step) {
    CScreenFxManager* fx = GetScreenFxManager();
    // Once closing is set, nothing else is updated; each call only checks whether the effect has
    // ended and then leaves.
    if (closing != 0) {
        if (IsScreenEffectRunning()) return 0;
        ReplaceWithMainMenu();
        return 0;
    }
    // The panels started at the end of Enter must finish before they open again on the menu.
    // Without an effects manager there is nothing to wait for, and the menu appears on the first
    // update.
    if (revealPending != 0) {
        if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kPanels)) return 0;
        if (fx != nullptr) fx->StartPanelsOut();
        revealPending = 0;
    }
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Update(step);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);

    if (IsMenuResetRequested()) {
        // The reset is put off, not lost: closing stays 0 and the next update asks again. The
        // screens are not updated meanwhile, though the title and help bars are.
        if (IsGalleryLoaderSettling()) return 0;
        closing = 1;
        if (fx != nullptr) fx->StartFadeOut();
    } else if (CScreenManager* screens = GetScreenManager(); screens != nullptr) {
        screens->Update(step);
        // With no screen open and none requested the player has left the last one, so the whole
        // menu closes.
        if (!HasScreenOrRequest(*screens)) {
            closing = 1;
            if (fx != nullptr) {
                fx->ClearFade();
                fx->StartFadeOut();
            }
        }
    }
    // The preview advances only while the backdrop is hidden; Enter and Resume both begin with the
    // backdrop shown.
    if (CollectionBackdropShown == 0) {
        if (CCharacterPreview* preview = GetCurrentCharacterPreview(); preview != nullptr) preview->Update();
    }
    return 0;
}

void CStateCollectionMenu::PreDraw() {
    PreDrawCurrentScreen();
}

void CStateCollectionMenu::Draw() {
    if (revealPending != 0) {
        DrawLoadingIndicator(0, 1);
        return;
    }
    // The flush sends the backdrop's queued 2D commands now, so that the bars and screens drawn
    // afterwards lie over it.
    if (CollectionBackdropShown != 0) {
        GetMenuBackground().DrawBackdrop();
        Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    }
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Draw(5);
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->Draw(0, 1);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(5);
}

void CStateCollectionMenu::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        // The screen is set to covered first so that the fade-in has a full cover to start from.
        fx->SetCovered();
        fx->StartFadeIn();
    }
    OpenHelpBarUnlessOpen();
    // The state that was on top may have changed the music. If so, it is stopped and the menu's
    // track started; otherwise it plays on.
    if (Music().GetCurrentTrack() != kTrack) {
        Music().Stop(kMusicStopMs);
        Music().PlayImmediate(kTrack, 0);
    }
    CollectionBackdropShown = 1;
}

void CStateCollectionMenu::Leave() {
    if (Music().IsPlaying()) Music().Stop(kMusicStopMs);
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    // The screens go first, before the icon table, preview, gallery and textures are released.
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->ReleaseAll();
    ReleaseCharacterIconTable();
    DropCurrentPreview();
    GetGalleryResource().Release();
    GetUiTextureList().ReleaseAll();
    ReleaseUiResourceSets(kAllUiResourceSets);
    ReleaseMenuSession();
    CSceneStateManager& manager = GetSceneStateManager();
    // Gives the next state the draw mode that was in force before Enter, then clears the saved
    // copy.
    manager.drawMode = manager.savedDrawMode;
    manager.savedDrawMode = 0;
}
