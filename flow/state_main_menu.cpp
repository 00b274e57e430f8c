/*
 * Runs the main menu as a step machine that Update advances once per call. Enter sets up the
 * window, the dialog and the music; the window's result in step 2 then picks the way out.
 * ApplyChoice either commits the next state at once or sets a step that waits: 6, 7 and 10 for the
 * panels and the music, 8 and 9 for the profile dialog. The progress record carries the selection
 * to the next state, so it is written before the transition is committed.
 */
#include "flow/state_main_menu.h"

#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/portrait_plate.h"

namespace {

// The choice of each window entry: the two entries below the six modes start the story like the first.
constexpr std::int32_t kChoiceOfItem[] = {0, 1, 2, 3, 4, 5, 0, 0};

// These values are also what ApplyChoice stores in the record's playMode, so renumbering them
// changes what other readers of that byte see.
enum EChoice : std::int32_t {
    kChoiceStory = 0,
    kChoiceTopMenu = 1,
    kChoiceHub = 2,
    kChoiceSettings = 3,
    kChoiceCollection = 4,
    kChoiceQuit = 5,
    kChoiceOnline = 6,
};

// Seconds of one frame step, for the profile slot screen's timers.
float SecondsPerFrame() {
    return GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
}

// The track is compared first, so coming back from a screen that left the menu music current does
// not start it again.
void PlayMenuMusicUnlessCurrent() {
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    if (music.GetCurrentTrack() != CStateMainMenu::kMenuTrack) music.PlayImmediate(CStateMainMenu::kMenuTrack, 0);
}

// Compares addresses, so it asks whether this very effect object is held by one of the slots,
// whichever slot that is.
bool IsInSlot(const CScreenFxManager& fx, const CScreenFx& effect) {
    for (const CScreenFxManager::SSlot& slot : fx.slots) {
        if (slot.effect == &effect) return true;
    }
    return false;
}

// A fade left in its slot by the state before opens again.
void ReopenFade() {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx != nullptr && IsInSlot(*fx, fx->fade1)) fx->StartFadeIn();
}

// Closes the panels over the screen and fades the music out; the state moves on once both are done.
void CloseScreen() {
    // The caller must also set step to 6, 7 or 10, the steps that poll IsScreenClosed and then
    // commit.
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartPanelsIn();
    CSoundSystem::GetBgmPlayer().Stop(CStateMainMenu::kMusicFadeMs);
}

bool IsScreenClosed() {
    const CScreenFxManager* fx = GetScreenFxManager();
    // Without an effects manager the panels count as done, and only the music can hold the
    // transition back.
    const bool panelsBusy = fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kPanels);
    return !panelsBusy && !CSoundSystem::GetBgmPlayer().IsPlaying();
}

// A pending request of another state is committed in place of the target.
void ReplaceBy(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(id);
    manager.CommitTransition(a, b, c, d);
}

void ShowMenuBackground() {
    GetMenuBackground().SetMode(2);
}

// The game mode byte with the online-menu byte after it, as one 16-bit value.
void SetGameModePair(CProgressRecord& record, std::uint16_t pair) {
    // For example 2 gives gameMode 2 and bonusSwitch 0, so the pairs 0, 1 and 2 used here all
    // clear the online byte as well.
    record.setup.gameMode = static_cast<std::uint8_t>(pair & 0xFF);
    record.setup.bonusSwitch = static_cast<std::uint8_t>(pair >> 8);
}

// What a started session leaves behind: the progress flag word, the restored-battle word and the suspended
// battle's hold.
void ClearSessionWords(CProgressRecord& record) {
    record.battle.progressFlags = 0;
    record.battle.restoredFromSnapshot = 0;
    record.snapshot.holdsSnapshot = 0;
}

// Replaces by the top menu, the online menu or the settings with their background.
void MoveTo(std::int32_t id) {
    ReplaceBy(id, 0, 0, 0, 0);
    // The background follows the id asked for here, even when an earlier request was committed in
    // its place.
    if (id == CStateMainMenu::kSettingsId) {
        ShowMenuBackground();
    } else {
        GetMenuBackground().SetMode(3);
    }
}

// The suspended battle's mode, entry rows and stage become the selection of the next battle.
void TakeUpSuspendedBattle(CProgressRecord& record) {
    const SSnapshotHead& head = record.snapshot.head;
    record.setup.playMode = static_cast<std::uint8_t>(head.playMode & 0xFF);
    // The first word packs four bytes, lowest first: 0x04030201 gives entry rows 1 and 2, default
    // character value 3 and third entry row 4.
    record.setup.entryRows[0] = static_cast<std::uint8_t>(head.entryRows[0] & 0xFF);
    record.setup.entryRows[1] = static_cast<std::uint8_t>((head.entryRows[0] >> 8) & 0xFF);
    record.setup.defaultCharacterValue = static_cast<std::uint8_t>((head.entryRows[0] >> 16) & 0xFF);
    record.setup.thirdEntryRow = static_cast<std::uint8_t>(head.entryRows[0] >> 24);
    // A second word below kNoEntryRow overrides the second row just unpacked; otherwise the packed
    // byte stays.
    if (head.entryRows[1] < kNoEntryRow)
        record.setup.entryRows[1] = static_cast<std::uint8_t>(head.entryRows[1]);
    record.battle.ResetForNewBattle();
    record.battle.progressFlags &= ~CStateMainMenu::kProgressFlagSuspendTaken;
    // Low half is the entry, high half the id: 0x00050012 gives stageEntry 0x12 and stageId 5.
    record.setup.stageEntry = static_cast<std::uint16_t>(head.stageEntry & 0xFFFF);
    record.setup.stageId = static_cast<std::uint16_t>(head.stageEntry >> 16);
    // A play mode above 2 has no game mode of its own here, so the record keeps the one it had.
    if (head.playMode <= 2) record.setup.gameMode = static_cast<std::uint8_t>(head.playMode);
}

}  // namespace

void CStateMainMenu::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    ResetOverlayRequests();
    ShowMenuBackground();
    view.Create();
    dialog.Create();
    CProgressRecord* record = GetProgressRecord();
    // The counter works as a one-time request: each character's pending slot becomes its costume
    // slot, then the counter is zeroed so that the next entry does not copy again.
    if (record != nullptr && record->counters.pendingCostumeCopy != 0) {
        for (CCharacterProgress& character : record->characters)
            character.costumeSlot = character.pendingCostumeSlot;
        record->counters.pendingCostumeCopy = 0;
    }
    textWindow.Reset(0, 0);
    textWindow.ClearText();
    PlayMenuMusicUnlessCurrent();
    if (CScreenFxManager* fx = GetScreenFxManager()) {
        // Only effects still held in a slot are opened; one that the previous state did not leave
        // there is not started.
        if (IsInSlot(*fx, fx->fade1)) fx->StartFadeIn();
        if (IsInSlot(*fx, fx->panels)) fx->StartPanelsOut();
    }
    if (record != nullptr) record->FlagWord() &= ~kSetupFlagNewGame;
}

std::int32_t CStateMainMenu::Update(float frames) {
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->Kick();
    // The bit is worked out from the step before the window updates, so a step change further down
    // takes effect one call later. With no text showing, the first call goes from 0 to 1, the
    // second to 2, and the third is the first to accept input.
    flags = step == 2 ? flags | kFlagInputOpen : flags & ~kFlagInputOpen;
    view.inputOpen = (flags & kFlagInputOpen) != 0;
    // Taken on every call, whatever the step, because step 9 needs the window's result as well as
    // step 2.
    const std::int32_t result = view.Update(frames);
    switch (step) {
        case 0:
            step = 1;
            break;
        case 1:
            // Input stays shut until the text window has no more text.
            if (textWindow.HasText()) {
                textWindow.Update(frames);
            } else {
                step = 2;
            }
            break;
        case 2:
            if (result == CMainMenuWindow::kResultChosen) {
                step = 3;
            } else if (result == CMainMenuWindow::kResultBack) {
                step = 4;
            } else if (result == CMainMenuWindow::kResultResume) {
                CloseScreen();
                step = 7;
            }
            break;
        case 3:
            // Choices that commit at once leave step at 3; the others move it to 6, 8 or 10.
            ApplyChoice();
            break;
        case 4:
            step = 5;
            break;
        case 5:
            ReplaceBy(kTitleId, 0, 0, 0, 0);
            GetMenuBackground().SetMode(1);
            break;
        case 6:
            if (IsScreenClosed()) {
                ReplaceBy(kCollectionId, 0, 0, 0, 0);
                GetMenuBackground().SetMode(0);
            }
            break;
        case 7:
            if (IsScreenClosed()) {
                // The suspended selection goes into the record before the commit, so it is in
                // place when the pre-battle menu takes over.
                if (CProgressRecord* record = GetProgressRecord()) TakeUpSuspendedBattle(*record);
                ReplaceBy(kPreBattleMenuId, 1, 0, 0, 0);
                GetMenuBackground().SetMode(0);
            }
            break;
        case 8: {
            // The dialog counts in seconds while Update receives frames: 2 frames in the 60 mode
            // are 2/60, about 0.033 seconds.
            const std::int32_t answer = dialog.Update(frames * SecondsPerFrame());
            CProgressRecord* record = GetProgressRecord();
            if (answer == CProfileSlotScreen::kAnswerBack) {
                // Step 2 opens the window's input again, so the player can choose anew.
                step = 2;
            } else if (answer == CProfileSlotScreen::kAnswerContinue ||
                       answer == CProfileSlotScreen::kAnswerStartAnew) {
                if (record != nullptr) {
                    CProfileRecord& profile = record->profile;
                    // An index of 2 or more falls back to 0 before ResetProfile uses it, since
                    // only profiles 0 and 1 are accepted here.
                    if (profile.currentProfile >= 2) profile.currentProfile = 0;
                    if (answer == CProfileSlotScreen::kAnswerStartAnew) profile.ResetProfile(profile.currentProfile);
                }
                // The window is told to close and both dialog menus slide out, whichever was
                // showing; step 9 then waits for the window to report kResultChosen once more.
                view.Close();
                dialog.SlideModeMenuOut();
                dialog.SlideSlotMenuOut();
                step = 9;
            }
            break;
        }
        case 9: {
            CSceneStateManager& manager = GetSceneStateManager();
            const CScreenFxManager* fx = GetScreenFxManager();
            const bool fadeBusy = fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1);
            // A hub request that is already pending wins over the sub-menu. It is committed
            // directly, without a new request, once the fade slot is idle.
            if (!fadeBusy && manager.requestedId == kHubId) {
                manager.CommitTransition(0, 0, 0, 0);
            } else if (result == CMainMenuWindow::kResultChosen) {
                if (CProgressRecord* record = GetProgressRecord()) {
                    SetGameModePair(*record, 2);
                    ClearSessionWords(*record);
                }
                // The third argument is 0 when the dialog's last active entry was 0, and 1 for any
                // other entry.
                ReplaceBy(kHubSubMenuId, 0, 0, dialog.GetLastActiveEntryId() == 0 ? 0 : 1, 0);
            } else {
                // Keeps the slide-out moving while the window closes; the answer is ignored
                // because the choice is already made.
                dialog.Update(frames * SecondsPerFrame());
            }
            break;
        }
        case 10:
            if (IsScreenClosed()) {
                ReplaceBy(kSessionStartId, 0, 1, 0, 0);
                GetMenuBackground().SetMode(0);
            }
            break;
        default:
            // An unknown step leads back to the title through step 5.
            step = 5;
            break;
    }
    return 0;
}

int CStateMainMenu::ApplyChoice() {
    // The item is checked against the table before indexing; one outside it becomes -1, which
    // matches no case below.
    const std::int32_t item = view.GetSelectedItem();
    const std::int32_t choice =
        item >= 0 && item < static_cast<std::int32_t>(std::size(kChoiceOfItem)) ? kChoiceOfItem[item] : -1;
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 1;
    // The choice byte tells the states after the battle which menu to come back to.
    record->setup.playMode = static_cast<std::uint8_t>(choice);
    // Zero is the starting value; the story, top menu and hub cases may write their own pair over
    // it.
    record->setup.gameMode = 0;
    switch (choice) {
        case kChoiceStory:
            SetGameModePair(*record, 0);
            ClearSessionWords(*record);
            // The first story start sets the flag, clears the first entry row and the stage entry,
            // and goes through step 10 to the session start. With the flag set, later starts go
            // straight to the top menu.
            if ((record->FlagWord() & kFlagStoryStarted) == 0) {
                record->FlagWord() |= kFlagStoryStarted;
                record->setup.entryRows[0] = 0;
                record->setup.stageEntry = 0;
                CloseScreen();
                step = 10;
            } else {
                MoveTo(kTopMenuId);
            }
            break;
        case kChoiceTopMenu:
            SetGameModePair(*record, 1);
            ClearSessionWords(*record);
            MoveTo(kTopMenuId);
            break;
        case kChoiceHub:
            // With playKind 0 there is nothing to ask, so the dialog is skipped: profile 0 is
            // reset and the sub-menu gets 1 as its third argument. playKind is written after the
            // reset, so it ends as 1 whatever the reset does.
            if (record->profile.playKind == 0) {
                record->profile.ResetProfile(0);
                SetGameModePair(*record, 2);
                record->profile.playKind = 1;
                ReplaceBy(kHubSubMenuId, 0, 0, 1, 0);
            } else {
                // A playKind from kSlotChoiceStage up opens the slot menu, a lower one the mode
                // menu; step 8 reads the answer from either.
                if (record->profile.playKind >= CProfileSlotScreen::kSlotChoiceStage) {
                    dialog.SlideSlotMenuIn();
                } else {
                    dialog.SlideModeMenuIn();
                }
                step = 8;
            }
            break;
        case kChoiceSettings:
            MoveTo(kSettingsId);
            break;
        case kChoiceCollection:
            CloseScreen();
            step = 6;
            break;
        case kChoiceQuit:
            GetApplication().RequestQuit();
            break;
        case kChoiceOnline:
            // Only the online byte is set; gameMode keeps the 0 written above.
            record->setup.bonusSwitch = 1;
            ClearSessionWords(*record);
            MoveTo(kOnlineMenuId);
            break;
        default:
            break;
    }
    return 1;
}

void CStateMainMenu::Leave() {
    // Reads are drained before the window and the dialog are destroyed.
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->Drain();
    view.Destroy();
    dialog.Destroy();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    // Relies on the manager having already made the next state current by the time Leave runs.
    const std::int32_t next = GetSceneStateManager().currentId;
    // The session start, the pre-battle menu and the collections load what they need afresh.
    if (next == kSessionStartId || next == kPreBattleMenuId || next == kCollectionId) {
        ReleaseUiResourceSets(kAllUiResourceSets);
        if (CGameSystemManager* systems = GetGameSystemManager()) systems->ReleaseSession();
        if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice())
            device->UnbindShaderState();
    }
}

void CStateMainMenu::Suspend() {
    // Unlike Leave, this destroys neither the window nor the dialog.
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->Drain();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
}

// Neither step nor the window is set up again, so the menu carries on from the step it was
// suspended in.
void CStateMainMenu::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    dialog.Create();
    ShowMenuBackground();
    ReopenFade();
    const std::int32_t previous = GetSceneStateManager().previousId;
    // The track is checked only after the collections or the settings; a return from another state
    // leaves the music as it is.
    if (previous == kCollectionId || previous == kSettingsId) PlayMenuMusicUnlessCurrent();
    textWindow.Reset(0, 0);
    textWindow.ClearText();
}

void CStateMainMenu::Draw() {
    view.Draw(view.layer);
    // The dialog shows only while it is asking or sliding out, drawn after the window; the text
    // comes last.
    if (step == 8 || step == 9) dialog.Draw(kDrawLayer);
    if (textWindow.HasText()) textWindow.DrawText();
}
