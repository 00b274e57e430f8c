/*
 * Runs the menu in front of a battle, fresh or resumed, while the battle's load list works in the
 * background. Enter queues the load steps and builds the pages; Update then plays the intro once,
 * serves resets and failures, and lets the current page decide which windows, map layout and help
 * are active, which Draw reads back. A confirmed start goes from ConfirmStart through fadePending
 * to exitKind, and leaving the pages by back sets exitKind directly. LeaveStep then waits for the
 * loader, the reader and the fade before it replaces the state, and Leave keeps the game session
 * only when the battle really follows.
 */
#include "flow/state_pre_battle_menu.h"

#include <algorithm>
#include <initializer_list>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "spine/achievement_manager.h"
#include "spine/game_session.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_mission.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/pause_screen.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/character_growth_screen.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/screens/second_player_indicator.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kMainMenuId = 23;
constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kTopMenuId = 31;
constexpr std::int32_t kCharacterSelectId = 33;
constexpr std::int32_t kOnlineMenuId = 35;
constexpr std::int32_t kBattleStartId = 18;
// The pages of the menu, the map page only when no suspended battle goes on.
constexpr std::int32_t kScreenIds[] = {15, 16, 24, 25, 26, 27, 18, 49, 2, 8, 7, 10, 11, 13, 21, 19, 20, 9};
// The battle map's menu layout.
constexpr std::int32_t kMapMenuLayout = 5;
// The language UI textures of the menus.
constexpr std::int32_t kMenuUiTextures = 3;
// The plate that the UI set-up may queue, and the picture it also marks.
constexpr std::uint32_t kPlateEntry = 34;
constexpr std::uint32_t kPicturePlate = 32;
// The picture marked while its entry has not been seen.
constexpr std::uint32_t kPictureEntry = 45;
constexpr std::uint8_t kEntryBits = 0x3;
constexpr std::uint8_t kStageEntrySeen = 0x20;
// Music kind 5 keeps track 44 playing in the menu.
constexpr std::int32_t kMenuLoopKind = 5;
constexpr std::int32_t kMenuLoopTrack = 44;
// Sent when this side is ready to start.
constexpr std::int32_t kNetCommandReady = 3;
constexpr std::uint32_t kOnlineCommitted = 0x100;
// Below this many seconds a resumed battle's time shows in the warning colour.
constexpr float kShortTimeSeconds = 300.0f;
constexpr std::int32_t kTimeColour = 53;
constexpr std::int32_t kShortTimeColour = 3;
constexpr std::uint32_t kBackdropColour = 0xFF000000u;
// The page beside which the character panel stands further right.
constexpr std::int32_t kWidePanelScreen = 8;
constexpr std::uint32_t kTwoPlayers = 0x8000;

CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

CBgmPlayer& Music() {
    return CSoundSystem::GetBgmPlayer();
}

CLoadProgress& Progress() {
    return GetLoadProgress();
}

// The flag word is atomic and is read afresh on each call, so two tests in one frame may see
// different values.
bool HasLoadFlag(std::uint32_t flag) {
    return (Progress().flags.load() & flag) != 0;
}

// This is the application's own reset request, a different source from the state manager's flag
// and the online word that IsResetRequested reads.
bool IsAborting() {
    return GetApplication().resetRequest.load() != 0;
}

bool IsResetRequested() {
    if ((GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) return true;
    return OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
}

// The battle row that chooses the music and the time limit; null for an entry beyond the table.
const BattleRow* MusicRow(std::uint32_t entry) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entry >= std::size(database->battleRows)) return nullptr;
    return &database->battleRows[entry];
}

// The row of the current stage entry: the music choice at Enter and the menu's own loop.
const BattleRow* MenuMusicRow() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? MusicRow(record->setup.stageEntry) : nullptr;
}

// The row of the battle's own copy of the entry: the music of the reveal and the time limit.
const BattleRow* BattleMusicRow() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? MusicRow(record->battle.setup.stageEntry) : nullptr;
}

// A reader without an idle event counts as idle, so the waits built on this cannot hang on it.
bool IsReaderIdle(const CBackReadMgr& reader) {
    const CEventHolder* idle = reader.GetIdleEvent();
    return idle == nullptr || idle->IsSet();
}

// The reader drops its queued jobs once the running one ends.
void CancelBusyReader() {
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->IsBusy())
        reader->SetResetAfterCurrent(true);
}

// A missing effect manager counts as nothing running, which lets the intro and the leaving steps
// go on without effects.
bool IsEffectRunning() {
    const CScreenFxManager* fx = Fx();
    if (fx == nullptr) return false;
    for (std::int32_t id = 0; id < CScreenFxManager::kEffectCount; ++id) {
        if (fx->IsSlotBusy(id)) return true;
    }
    return false;
}

// The popup's first state byte is set from its opening until the plate has closed.
bool IsPlateShowing() {
    return PortraitPopupState[0] != 0;
}

// True while the plate shows; it is closed for good once its update says it has ended.
bool ServePlate(float step) {
    if (!IsPlateShowing()) return false;
    // A missing plate is treated like a finished one: the state byte is cleared and the pages are
    // released again.
    CPortraitPlate* plate = GetPortraitPlate();
    if (plate != nullptr && plate->Update(step) != 2) return true;
    PortraitPopupState[0] = 0;
    return false;
}

bool IsAnyOf(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A page is current or a move to one is under way. A move back past the first page ends with no page, and
// the manager then leaves its finished move in place: that one counts as over.
bool HasPage(const CScreenManager& screens) {
    if (screens.current != nullptr) return true;
    return screens.IsTransitionPending() && screens.transition.phase != CScreenTransition::kDone;
}

void ReplaceWith(std::int32_t target, std::int32_t a) {
    // A request already pending is committed with these arguments instead.
    CSceneStateManager& manager = GetSceneStateManager();
    // The request names the target and the commit supplies its arguments, so both calls are
    // needed. With the menu load state as target, the argument is the id of a further state, such
    // as 23 for the main menu.
    manager.RequestReplace(target);
    manager.CommitTransition(a, 0, 0, 0);
}

}  // namespace

// Pages outside these groups, the map page among them unless its id is listed, get mode 0.
// DrawWindows reads the mode too and draws the second player's mark only when it is above 0.
std::int32_t CStatePreBattleMenu::HelpModeOfScreen(std::int32_t screen) {
    if (IsAnyOf(screen, {2, 8, 10, 11})) return 5;
    if (screen == 7) return 6;
    if (IsAnyOf(screen, {13, 21})) return 9;
    if (IsAnyOf(screen, {16, 19, 20, 25, 26, 27})) return 4;
    if (IsAnyOf(screen, {18, 24, 49})) return 7;
    return 0;
}

// The result is a layout number for the battle map. CoordinateScreens asks for it only on pages
// that show the map, so the fallback of 4 serves the remaining map pages.
std::int32_t CStatePreBattleMenu::MapPageOfScreen(std::int32_t screen) {
    if (screen == kMapScreen) return 5;
    if (screen == 25) return 2;
    return 4;
}

// Chooses what is drawn while Enter is still working: coming from the main menu the loading
// indicator runs behind opening panels, and from anywhere else the screen stays black. The same
// test of previousId near the end of Enter starts the matching closing panels.
CStatePreBattleMenu::CStatePreBattleMenu() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    LoadingIndicatorSpinner = 0;
    LoadingIndicatorBackground = 0;
    if (manager.previousId == kMainMenuId) {
        manager.loadingCallback = &DrawLoadingIndicatorStep;
        if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->StartPanelsOut();
    } else {
        manager.loadingCallback = &FillScreenBlack;
    }
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    messageBox.Close();
    onlineMessageBox.Close();
}

CStatePreBattleMenu::~CStatePreBattleMenu() {
    // A state deleted without its Leave still gives its windows' storage back.
    if (overlayWindow.move != nullptr) overlayWindow.Destroy();
    if (characterPanel.move != nullptr) characterPanel.Destroy();
}

void CStatePreBattleMenu::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Any nonzero argument is reduced to 1. The value picks the music, the page set, the first
    // page and the way the time limit is shown, so it is set before those steps.
    resumed = a != 0 ? 1 : 0;
    // A list already running belongs to this session: only the battle's own lists are added.
    if (!Progress().IsActive()) {
        LoadingIndicatorSpinner = 1;
        LoadingIndicatorBackground = 1;
        StartGameSession();
        RunLoadSteps(0, 1);
    }
    RunLoadSteps(1, 0);
    RunLoadSteps(2, 0);
    // The loading screen stays until the next state ends it.
    if (IsAborting()) return;

    GetUiTextureList().Load(1);
    GetIconStripSet().LoadLanguageUiTextures(kMenuUiTextures);
    // Both calls depend on earlier steps: the music choice reads resumed, and the UI set-up may
    // queue the plate that Update opens on the first page other than the map.
    PrepareMusic();
    SetUpUi();

    battleMap = GetBattleMap();
    if (battleMap != nullptr) battleMap->SetLayout(kMapMenuLayout, 0);
    overlayWindow.Create();
    characterPanel.Create();
    PlaceCharacterPanel(kMapScreen);
    characterPanel.Open();

    reserved = 0;
    mapActive = 0;
    overlayShown = 0;
    overlayActive = 0;
    titleShown = 1;
    exitKind = kExitNone;
    leaving = 0;
    // Holds back the normal update and drawing until the first Update finds no effect running.
    introPending = 1;
    fadePending = 0;
    startConfirmed = 0;
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Open();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) {
        help->SetHelp(0);
        help->Open();
    }

    CreateScreens();

    GetSystemMessageWindow().errorDecoration = 1;
    syncStep = 0;
    syncTimeout = kSyncTimeout;
    syncFrames = 0;
    onlineLeaving = 0;
    partnerLost = 0;
    messageBox.Close();

    if (GetSceneStateManager().previousId == kMainMenuId) {
        if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->StartPanelsIn();
    }
    // Comes last because the loading callback covers the screen until here, while the windows,
    // pages and counters used by Update and Draw are still being set.
    GetSceneStateManager().EndLoadingScreen();
}

// PreBattleMusicRestored tells the later intro whether music is already in place. A resumed battle
// starts its second track here unless the flag was set, then sets it, and UpdateIntro clears it
// without starting anything. A fresh menu that finds the flag set only clears it and leaves the
// music running; otherwise it stops the old music in preparation for the new track.
void CStatePreBattleMenu::PrepareMusic() const {
    const BattleRow* row = MenuMusicRow();
    if (resumed != 0) {
        if (PreBattleMusicRestored == 0 && row != nullptr) Music().PlayImmediate(row->SecondTrack(), 0);
        PreBattleMusicRestored = 1;
        return;
    }
    if (PreBattleMusicRestored != 0) {
        PreBattleMusicRestored = 0;
    } else if (row != nullptr) {
        Music().StopForTransition(row->MusicTrack(), row->MusicKind());
    }
}

void CStatePreBattleMenu::SetUpUi() {
    ClearOverlayRequests();
    CTexturePreloadTable& pictures = GetTexturePreloadTable();
    // The old pictures are released and the marks cleared before the early return, so without a
    // record or database the table stays empty and no plate is queued.
    pictures.Release();
    std::fill(std::begin(pictures.flags), std::end(pictures.flags), std::uint8_t{0});
    platePending = 0;
    CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return;

    const std::uint8_t* entries = record->contentFlags.entryTable;
    // An entry counts as not yet seen when both low bits are clear: a value of 0x4 passes the
    // test, 0x1 or 0x2 does not. This picture also needs at least one flagged entry.
    if ((entries[kPicturePlate] & kEntryBits) == 0 && CountFlaggedEntries() > 0) pictures.flags[kPicturePlate] = 1;
    if ((entries[kPictureEntry] & kEntryBits) == 0) pictures.flags[kPictureEntry] = 1;

    // The plate is queued at most once per set-up and not in online play. Either a seen stage
    // whose row has 0 in its second byte or an item completion above 0 percent is enough; the
    // percentage is computed only when no such stage was found.
    if ((entries[kPlateEntry] & kEntryBits) == 0 && !IsOnlinePlay()) {
        bool seenStage = false;
        // One index reads both the battle rows and the record's stage entries, so the two tables
        // must keep the same order. The loop ends at the first match.
        for (std::uint32_t i = 0; i < std::size(database->battleRows) && !seenStage; ++i) {
            seenStage = database->battleRows[i].bytes0[1] == 0 &&
                        (record->contentFlags.stageEntries[i][0] & kStageEntrySeen) != 0;
        }
        std::uint32_t remainder = 0;
        if (seenStage || record->profile.ComputeItemCompletionPercent(&remainder) > 0) {
            platePending = 1;
            // Marked when the plate is queued rather than when it is shown, so leaving from the
            // map page before it opens does not undo the mark.
            MarkEntryObtained(*record, kPlateEntry);
        }
    }
    // Loading follows all the marking, since the flags select the pictures.
    pictures.Load();
}

void CStatePreBattleMenu::CreateScreens() const {
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr) return;
    // Pages of an earlier menu go first, so the registrations below start from an empty manager.
    screens->Reset();
    const auto add = [this, screens](std::int32_t id) {
        // The hub pages this menu shares are the hub's own screens once they are built.
        CHubScreen* screen = IsBuiltMenuScreen(id) ? CreateMenuScreen(id) : CreatePauseScreen(id, resumed);
        if (screen == nullptr) return;
        screen->CreateParts();
        // A refused page is still owned here, so its window, its parts and finally the object are
        // released by hand. An accepted one is left to the manager, which Leave tells to release
        // everything.
        if (screens->Register(screen) == 0) {
            screen->window.Destroy();
            screen->Destroy();
            DeleteUiObject(screen);
        }
    };
    if (resumed == 0) add(kMapScreen);
    for (const std::int32_t id : kScreenIds) add(id);
    // The first page is opened only after all are registered: the map for a fresh battle, the top
    // page for a resumed one, which has no map page.
    screens->GoTo(resumed != 0 ? kTopScreen : kMapScreen, 0, 0, 0, 0);
}

CPauseTopScreen* CStatePreBattleMenu::TopScreen() const {
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr) return nullptr;
    // The result is null when the slot is empty as well as when it holds another kind of page, so
    // one null test covers both for the caller.
    return dynamic_cast<CPauseTopScreen*>(screens->screens[kTopScreen]);
}

std::int32_t CStatePreBattleMenu::Update(float step) {
    // Until the opening effect ends nothing else is served, not even a reset. Once it ends,
    // UpdateIntro clears the flag and this same frame continues as a normal one.
    if (introPending != 0) {
        if (IsEffectRunning()) return 0;
        UpdateIntro();
    }
    if (UpdateReset()) return 0;
    CollectBackgroundReads();

    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Update(step);

    // Handled once, because the second flag is set here. It overrides an exit already chosen, and
    // since the switch follows directly, the default branch requests the main menu in this same
    // frame.
    if (HasLoadFlag(CLoadProgress::kFlagFailed) && !HasLoadFlag(CLoadProgress::kFlagFailureHandled)) {
        CancelBusyReader();
        exitKind = kExitFailed;
        Progress().SetFlags(CLoadProgress::kFlagFailureHandled);
        if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
    }

    switch (exitKind) {
        case kExitNone:
            // The plate waits until a page other than the map is current. While it shows, the
            // early return freezes the pages, the help bar and the online counters; in the frame
            // it ends, the update carries on.
            if (const CScreenManager* screens = GetScreenManager();
                screens != nullptr && HasPage(*screens) && screens->CurrentId() != kMapScreen) {
                if (platePending != 0) {
                    platePending = 0;
                    OpenCharacterPortraitPopup(static_cast<std::int32_t>(kPlateEntry));
                }
                if (ServePlate(step)) return 0;
            }
            // A confirmed start waits here for the running effect. During that wait the pages are
            // still updated, but the return skips the online step, so the timeout does not fall.
            // When the effect is over, exitKind changes and LeaveStep takes over in the next
            // frame.
            if (fadePending != 0) {
                if (!IsEffectRunning()) {
                    exitKind = kExitBattle;
                    GetLoadingBar().progress = static_cast<std::uint8_t>(Progress().GetPercent());
                } else if (syncTimeout > 0) {
                    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->Update(step);
                    return 0;
                }
            }
            break;
        case kExitBack:
        case kExitBattle:
            LeaveStep();
            break;
        default:
            ReplaceWith(kMenuLoadId, kMainMenuId);
            return 0;
    }

    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);
    // The pages come before the map, since they decide whether the map is active and which layout
    // it has.
    CoordinateScreens(step);
    if (IsOnlinePlay()) UpdateOnline();
    // The step is divided by 60 for the map, so a step of 1.0 arrives as about 0.0167.
    if (!IsPlateShowing() && mapActive != 0 && battleMap != nullptr) battleMap->Update(step / 60.0f, 1, 0);

    const BattleRow* row = MenuMusicRow();
    // Restarts the loop track whenever the player falls silent on a row of this kind. The test of
    // leaving keeps it from starting again under the loading view.
    if (row != nullptr && row->MusicKind() == kMenuLoopKind && leaving == 0 && !Music().IsPlaying())
        Music().PlayImmediate(kMenuLoopTrack, 0);
    return 0;
}

void CStatePreBattleMenu::UpdateIntro() {
    overlayWindow.Open();
    // The flag means that PrepareMusic has already dealt with the music of a resumed battle; it is
    // used up here. Otherwise the battle's own row decides, and kind 0 takes the second track
    // instead of the first.
    if (PreBattleMusicRestored != 0) {
        PreBattleMusicRestored = 0;
    } else if (const BattleRow* row = BattleMusicRow(); row != nullptr) {
        if (row->MusicKind() != 0) {
            Music().StartForTransition(row->MusicTrack(), row->MusicKind());
        } else {
            Music().StartForTransition(row->SecondTrack(), 0);
        }
    }
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->StartPanelsOut();
    introPending = 0;
}

// Returns true for as long as a reset is pending, which stops the rest of Update. Queued work is
// dropped and the fade started first; the state is replaced only once the reader has no jobs and
// is idle. Without a reader the replacement is immediate.
bool CStatePreBattleMenu::UpdateReset() {
    if (!IsResetRequested()) return false;
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) {
        // Once the reader has been told to drop its queue this block is skipped. If it was not
        // busy the block runs again each frame, and the test of the fade slot keeps a running fade
        // from being restarted.
        if (!reader->GetResetAfterCurrent()) {
            if (reader->IsBusy()) reader->SetResetAfterCurrent(true);
            if (CScreenFxManager* fx = Fx(); fx != nullptr && !fx->IsSlotBusy(CScreenFxManager::kFade1))
                fx->StartFadeOut();
        }
        reader->Kick();
        if (reader->HasJobs() || !IsReaderIdle(*reader)) return true;
    }
    Music().Stop(kMusicStopMs);
    ReplaceWith(kMenuLoadId, kMainMenuId);
    return true;
}

// Works only between the reader's jobs, and not at all after a failed load. The finished reads are
// collected before the reader is kicked, and a first pass that returns false is repeated with the
// second argument set.
void CStatePreBattleMenu::CollectBackgroundReads() const {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr || HasLoadFlag(CLoadProgress::kFlagFailed) || !IsReaderIdle(*reader)) return;
    if (CFileReadManager* files = GetFileReadManager(); files != nullptr) {
        bool failed = false;
        if (!files->CollectReads(&failed, false)) files->CollectReads(&failed, true);
    }
    reader->Kick();
}

void CStatePreBattleMenu::CoordinateScreens(float step) {
    // An exit under way or a lost partner freezes the page logic, which also ensures that the fade
    // at the end of this method is started only once.
    if (exitKind == kExitBack || exitKind == kExitBattle || onlineLeaving != 0 || partnerLost != 0) return;
    const bool online = IsOnlinePlay();
    // When the online time has run out the pages get no more updates. Each frame calls
    // ConfirmStart instead, as soon as the online message is closed, so the start no longer
    // depends on the player.
    if (online && syncTimeout <= 0) {
        if (onlineMessageBox.GetState() == CSystemDialog::kStateClosed) ConfirmStart();
        return;
    }
    CScreenManager* screens = GetScreenManager();
    if (screens == nullptr) return;
    screens->Update(step);
    // What the growth screen's growth earned goes to the achievement manager, which the screens cannot reach.
    if (CGameSystemManager* systems = GetGameSystemManager();
        systems != nullptr && screens->CurrentId() == CCharacterGrowthScreen::kId)
        UnlockAchievementFlags(systems->achievementFlags);
    if (HasPage(*screens)) {
        const std::int32_t id = screens->CurrentId();
        // The current page alone decides these switches, and they are rebuilt each frame. Page 8,
        // for example, turns map and overlay off, portrait and panel on, sets help mode 5 and
        // moves the panel to its wide position.
        mapActive = IsAnyOf(id, {14, 15, 17, 21, 25}) ? 1 : 0;
        mapPageFlag = id == kMapScreen ? 1 : 0;
        overlayShown = IsAnyOf(id, {15, 17, 21}) ? 1 : 0;
        // The top page's own question holds the overlay still.
        const bool asking = id == kTopScreen && screens->dialog.GetState() != CSystemDialog::kStateClosed;
        overlayActive = overlayShown != 0 && !asking ? 1 : 0;
        portraitShown = IsAnyOf(id, {8, 14, 16, 18}) ? 1 : 0;
        panelShown = IsAnyOf(id, {8, 16, 18}) ? 1 : 0;
        helpMode = HelpModeOfScreen(id);
        if (mapActive != 0 && battleMap != nullptr) {
            const std::int32_t page = MapPageOfScreen(id);
            // The layout is set only when it differs, so staying on a page does not set it again
            // each frame.
            if (battleMap->layout != page) battleMap->SetLayout(page, 0);
        }
        PlaceCharacterPanel(id);
        if (overlayActive != 0) overlayWindow.Update(step);
        if (panelShown != 0) characterPanel.Update(step);
        // Called in each frame in which the top page is closing. Offline a repeated call only
        // stores the same values, while online the repetition is what carries the ready exchange
        // forward.
        if (const CPauseTopScreen* top = TopScreen(); top != nullptr && top->closing != 0) ConfirmStart();
        return;
    }
    // The pages were left by back.
    if (CScreenFxManager* fx = Fx(); fx != nullptr) {
        // Any earlier fade is cleared first so that the fade-out begins from a clean state;
        // LeaveStep waits for it before the loading view appears.
        fx->ClearFade();
        fx->StartFadeOut();
    }
    exitKind = kExitBack;
    if (Music().IsPlaying()) Music().Stop(kMusicStopMs);
}

// A lost connection is remembered in partnerLost until the next Enter, even if the message window
// stops reporting it. The timeout falls by one per call and rests at 0, where CoordinateScreens
// takes it as expired.
void CStatePreBattleMenu::UpdateOnline() {
    CSystemMessageWindow& messages = GetSystemMessageWindow();
    if (messages.IsConnectionLost()) partnerLost = 1;
    if (syncTimeout > 0) --syncTimeout;
    if (onlineMessageBox.GetState() != CSystemDialog::kStateClosed) {
        onlineMessageBox.Update(1.0f);
        // A timer of 1 closes the message in this call. A timer already at 0 is left alone, so
        // such a message has no timed end.
        if (onlineMessageTimer > 0 && --onlineMessageTimer == 0) onlineMessageBox.Close();
    }
}

// Offline the start is confirmed at once. Online this is polled: the first call announces that
// this side is ready, later ones wait for the partner's flag, and only the session's start flag
// confirms.
void CStatePreBattleMenu::ConfirmStart() {
    const auto confirm = [this] {
        fadePending = 1;
        startConfirmed = 1;
        PreBattleMusicRestored = 0;
    };
    if (!IsOnlinePlay()) {
        confirm();
        return;
    }
    COnlineSession* session = GetOnlineSession();
    if (partnerLost != 0 || session == nullptr) return;
    if ((session->sessionFlags & kSessionStart) != 0) {
        confirm();
        return;
    }
    // The own flag is set together with the command, so the ready message goes out once however
    // often this is called.
    if ((session->sessionFlags & kSessionOwnReady) == 0) {
        session->sessionFlags |= kSessionOwnReady;
        SendNetCommand(kNetCommandReady, 0);
        return;
    }
    if ((session->sessionFlags & kSessionPartnerReady) == 0) return;
    // Counting starts only when both sides are ready, so a slow partner does not use up the limit.
    if (syncStep == 0) {
        syncStep = 1;
        syncFrames = 0;
    }
    // Both sides are ready but the start flag has not come within the limit. An error already
    // pending is kept, and the count restarts from 0.
    if (++syncFrames > kSyncFrameLimit) {
        CSystemMessageWindow& messages = GetSystemMessageWindow();
        if (messages.pendingError == 0) messages.pendingError = CSystemMessageWindow::kErrorFlowFailed;
        syncFrames = 0;
    }
}

// Called once per frame while exitKind is back or battle. Each return means that something is
// still running and the same checks are made again next frame, so their order is also the order of
// waiting: effects, load list, reader, fade.
void CStatePreBattleMenu::LeaveStep() {
    if (leaving == 0) {
        if (IsEffectRunning()) return;
        LoadingIndicatorSpinner = 1;
        LoadingIndicatorBackground = 1;
        // Returning here lets Draw switch to the loading view before any of the waiting below
        // begins.
        leaving = 1;
        return;
    }
    if (exitKind == kExitBattle) {
        // The finished fade is removed once so that it does not cover the loading view.
        if (fadePending != 0) {
            fadePending = 0;
            if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
        }
        if (Progress().IsActive()) GetLoadingBar().progress = static_cast<std::uint8_t>(Progress().GetPercent());
        // The battle may start only when the whole load list is done. Going back skips this wait
        // and cancels the queued jobs instead.
        if (!HasLoadFlag(CLoadProgress::kFlagAllDone)) return;
    }
    if (exitKind == kExitBack) CancelBusyReader();
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) {
        // On an application reset the reader is drained at once; otherwise a busy reader holds the
        // state here until a later frame.
        if (IsAborting()) {
            reader->Drain();
        } else if (!IsReaderIdle(*reader)) {
            return;
        }
    }
    if (CScreenFxManager* fx = Fx(); fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return;

    if (exitKind == kExitBattle) {
        ReplaceWith(kBattleStartId, 0);
        return;
    }
    const CProgressRecord* record = GetProgressRecord();
    // These cases ignore the play mode and return to the main menu. Otherwise modes 0 and 1 lead
    // to the top menu and 6 to the online menu, each by way of the menu load state, while mode 2
    // goes straight to character select.
    if (partnerLost != 0 || record == nullptr || record->battle.restoredFromSnapshot != 0) {
        ReplaceWith(kMenuLoadId, kMainMenuId);
        return;
    }
    switch (record->setup.playMode) {
        case 0:
        case 1:
            ReplaceWith(kMenuLoadId, kTopMenuId);
            break;
        case 2: {
            CSceneStateManager& manager = GetSceneStateManager();
            manager.RequestReplace(kCharacterSelectId);
            manager.CommitTransition(2, 0, 0, 0);
            break;
        }
        case 6:
            ReplaceWith(kMenuLoadId, kOnlineMenuId);
            break;
        default:
            ReplaceWith(kMenuLoadId, kMainMenuId);
            break;
    }
}

void CStatePreBattleMenu::Draw() {
    // During the intro only the loading indicator is drawn, matching the Update that serves
    // nothing else yet.
    if (introPending != 0) {
        DrawLoadingIndicator(LoadingIndicatorSpinner, LoadingIndicatorBackground);
        return;
    }
    if (HasLoadFlag(CLoadProgress::kFlagFailed)) {
        DrawFullScreenBackdrop(&kBackdropColour, 0, 0);
        overlayWindow.Draw(1);
        // The commands recorded so far are sent out before the dialog is drawn, which keeps it on
        // top of the backdrop and the overlay.
        Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
        if (messageBox.GetState() != CSystemDialog::kStateClosed) messageBox.DrawOk();
        return;
    }
    CScreenManager* screens = GetScreenManager();
    if (screens != nullptr) screens->Draw(0, 0);
    if (leaving != 0) {
        DrawLoadingView();
    } else {
        DrawWindows();
    }
    GetSystemMessageWindow().Draw(0);
    if (CPortraitPlate* plate = GetPortraitPlate(); plate != nullptr && IsPlateShowing()) plate->Draw(9);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(9);
    // A lost partner suppresses this message even while it is still open.
    if (onlineMessageBox.GetState() != CSystemDialog::kStateClosed && partnerLost == 0) onlineMessageBox.Draw();
}

void CStatePreBattleMenu::DrawWindows() {
    DrawFullScreenBackdrop(&kBackdropColour, 0, 0);
    overlayWindow.Draw(1);
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->battle.progressFlags & kTwoPlayers) != 0 && helpMode > 0) {
        if (CSecondPlayerIndicator* mark = GetSecondPlayerIndicator(); mark != nullptr) mark->Draw(5);
    }
    if (overlayShown != 0) overlayWindow.Draw(5);
    if (panelShown != 0) characterPanel.Draw(5);
    if (mapActive != 0 && battleMap != nullptr) {
        battleMap->DrawMenuBackdrop();
        battleMap->Draw(0);
    }
    if (titleShown != 0) {
        if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Draw(5);
    }
    // Without a battle row there is no limit to show, so the timer is left out instead of showing
    // 0.
    if (BattleMusicRow() != nullptr) {
        const float seconds = GetShownTimeLimit();
        const bool shortTime = resumed != 0 && seconds < kShortTimeSeconds;
        DrawTimerText(992, 54, seconds, 16.0f, 24, shortTime ? kShortTimeColour : kTimeColour);
    }
}

// A resumed battle subtracts the clock already used, a fresh one shows the full limit. With 10
// minutes and a clock of 350 the result is 600 - 350 = 250 seconds, which is below 300 and so
// takes the warning colour. An overrun clock gives 0, not a negative time.
float CStatePreBattleMenu::GetShownTimeLimit() const {
    const BattleRow* row = BattleMusicRow();
    if (row == nullptr) return 0.0f;
    float seconds = static_cast<float>(row->TimeLimitMinutes()) * 60.0f;
    if (const CBattleMission* mission = GetBattleMission(); resumed != 0 && mission != nullptr)
        seconds -= mission->GetBattleClock();
    return std::max(seconds, 0.0f);
}

// Called from Enter before the panel opens and then for each page, so both the position and the
// shown record follow the current setup. The record is that of the first entry row, or null when
// there is no progress record.
void CStatePreBattleMenu::PlaceCharacterPanel(std::int32_t screen) {
    characterPanel.x = screen == kWidePanelScreen ? kPanelWideX : kPanelX;
    characterPanel.y = kPanelY;
    const CProgressRecord* record = GetProgressRecord();
    characterPanel.progress =
        record != nullptr ? record->GetCharacterRecordOfEntry(record->setup.entryRows[0]) : nullptr;
}

void CStatePreBattleMenu::DrawLoadingView() {
    DrawFullScreenBackdrop(&kBackdropColour, 0, 0);
    overlayWindow.Draw(1);
    // An active load list has its own screen with progress; going back without one shows the plain
    // indicator.
    if (Progress().IsActive()) {
        Progress().screen.Draw(0, 1);
    } else {
        DrawLoadingIndicatorStep();
    }
}

void CStatePreBattleMenu::Leave() {
    if (battleMap != nullptr) {
        battleMap->SetLayout(0, 0);
        battleMap = nullptr;
    }
    // The reader is stopped before the textures, windows and pages are released below. Clearing
    // the reset request undoes what a cancel or reset here may have set, so that it does not drop
    // the next user's jobs.
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) {
        if (reader->IsBusy()) {
            reader->Drain();
            reader->WaitIdle(true);
        }
        reader->SelectAnyGroup();
        reader->SetResetAfterCurrent(false);
    }
    GetTexturePreloadTable().Release();
    overlayWindow.Destroy();
    characterPanel.Destroy();
    if (CScreenManager* screens = GetScreenManager(); screens != nullptr) screens->ReleaseAll();
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    // The battle takes over the session and the loaded data, so both are left alone. A battle exit
    // without the finished flag falls through and is cleaned up like any other way out.
    if (exitKind == kExitBattle && HasLoadFlag(CLoadProgress::kFlagAllDone)) return;
    if (CGameSystemManager* systems = GetGameSystemManager(); systems != nullptr) systems->ReleaseSession();
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice(); device != nullptr)
        device->UnbindShaderState();
    LoadingIndicatorSpinner = 1;
    LoadingIndicatorBackground = 1;
}
