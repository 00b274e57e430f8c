/*
 * Runs a battle as one scene state, from a held opening and title card through play to the end
 * that replaces the state. Enter freezes the battle and Update hands each frame to the handler of
 * the current phase; StartPlay lifts the freeze once the card is gone. During play, popups, the
 * pause menu and the question are pushed on top, and Resume picks the battle up again by what
 * popped. The progress record's flag word carries the battle's decision, which starts the closing
 * fade, and UpdateEnd waits for that fade before it chooses the next state.
 */
#include "game/flow/state_battle.h"

#include <algorithm>
#include <iterator>

#include "app/achievement_manager.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/game_system_manager.h"
#include "app/input_config.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/battle_roster.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/title_card_window.h"
#include "ui/draw/command_buffer_2d.h"
#include "ui/draw/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"

namespace {

// The layer of the state's own full-screen rectangles.
constexpr std::int32_t kUiLayer = 13;
// Keyboard modes of the input configuration: the shared (menu) set, or each player's own (battle) set.
constexpr std::int32_t kKeyboardMenu = 0;
constexpr std::int32_t kKeyboardBattle = 1;
// The online session's states from this one on are failures.
constexpr std::int32_t kSessionFailed = 15;

CProgressRecord* Record() {
    return GetProgressRecord();
}

// Dereferences the record without a check, so a caller must have made sure that Record() is not
// null, as UpdatePlay does before it calls TryPause.
std::uint32_t& BattleFlags() {
    return Record()->battle.progressFlags;
}

bool IsDemoPlay() {
    return Record() != nullptr && (BattleFlags() & CStateBattle::kBattleDemo) != 0;
}

// The game mode is online (the progress record's battle mode byte).
bool IsOnlineMode() {
    return IsBattleModeFlagSet();
}

float FrameSeconds() {
    return GetApplication().stepSeconds;
}

CStageFrameDriver* Driver() {
    return GetStageFrameDriver();
}

void SetKeyboardMode(std::int32_t mode) {
    if (CInputConfig* config = GetInputConfig(); config != nullptr) {
        config->keyboardMode[0] = mode;
        config->keyboardMode[1] = mode;
    }
}

void WaitForBackgroundReads() {
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->WaitIdle(true);
}

bool IsEventScenePlaying() {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr && manager->eventScene.state == CEventScene::kStatePlaying;
}

// Pushes the state with its arguments when no other request is pending; false when refused.
bool Push(std::int32_t id, std::int32_t a) {
    CSceneStateManager& manager = GetSceneStateManager();
    if (manager.RequestPush(id) != kSceneStateNone) return false;
    manager.CommitTransition(a, 0, 0, 0);
    return true;
}

void FillScreen(std::uint32_t colour) {
    FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &colour, LayerToDepth(kUiLayer), kUiLayer, 1);
}

// Gives only the top byte of a colour, so the result alone is black at that opacity, and white
// once 0xFFFFFF is added. A fraction of 0.5 gives 127, thus 0x7F000000; values outside 0 to 1 are
// clamped first so that they cannot spill out of the byte.
std::uint32_t Opacity(float fraction) {
    return static_cast<std::uint32_t>(std::clamp(fraction, 0.0f, 1.0f) * 255.0f) << 24;
}

}  // namespace

void CStateBattle::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Assigning the whole word also drops card, movie and skip bits left from before; the bits
    // added below must come after it. An argument of 1 marks a restart, which later changes how
    // the music is chosen.
    flags = a == 1 ? kFlagRestart : 0;
    entryDelay = kEntryDelay;
    // Demo and online battles pass the title card without a button press, as UpdateTitleCard takes
    // this flag for a confirmation.
    if (IsDemoPlay() || IsOnlinePlay()) flags |= kFlagNoConfirm;
    // A demo battle plays for a fixed time unless a button ends it first.
    if (IsDemoPlay()) demoTimer = kDemoSeconds;

    // The battle holds still behind the opening and the title card.
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) mission->handlersPaused = 1;
    if (CBattleRoster* roster = GetBattleRoster(); roster != nullptr) roster->WithdrawDeployedOfficers();
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags |= kSessionFrozen;
    // Hidden here along with the session freeze above; StartPlay undoes both, so each way out of
    // the title card into play has to go through it.
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->hudHidden = 1;
    phase = kPhaseOpening;
    openingTimer = 0.0f;
    cardShowTimer = 0.0f;
    cardCloseTimer = 0.0f;

    // The card reveals the battle by running this cover in reverse.
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetWipe2Covered();

    fadeInDelay = 0;
    CSeManager& sound = GetSeManager();
    sound.ambientStartCountdown = kAmbientStartFrames;
    sound.ambientFadeIn = kAmbientFadeMs;

    if (IsOnlineMode()) ResetOnlineMessageState();

    stopDriver = 0;
    onlineWaitFrames = 0;
    if (CBattleManager* manager = GetBattleManager(); manager != nullptr) manager->UpdateViewEnvironment();
    if (CProgressRecord* record = Record(); record != nullptr) record->battle.jobRequestCount = 0;
}

// The order matters: a reset request is handled first and skips everything else, then come the
// delayed fade, the demo clock and the phase handler. A handler that answers 0 has pushed a state
// or is settling the grade, and the rest of the frame, with the end check, the driver and the HUD,
// is left out.
std::int32_t CStateBattle::Update(float step) {
    const float seconds = FrameSeconds();
    // What was latched up to now is handed to drawing and the update latch starts empty, so a
    // latch that is not set again lasts for one update.
    BattleHudWords.drawLatch = BattleHudWords.updateLatch;
    BattleHudWords.updateLatch = 0;
    if (!IsDemoPlay()) {
        if (const CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
            UnlockAchievementFlags(system->achievementFlags);
    }
    if (entryDelay > 0) --entryDelay;
    // The demo end holds for a single update and is worked out afresh below.
    flags &= ~kFlagDemoEnd;

    const bool onlineReset = OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
    if (onlineReset || (GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) {
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetCovered();
        // Runs on each update while the reset is requested. UpdateEnd may return early while a
        // fade is busy, so the replace can come some updates later; the driver and the HUD stand
        // still until then.
        UpdateEnd(true);
        return 1;
    }

    // A delay of 2, as Resume sets after a movie, goes to 1 on the first update and to 0 on the
    // second, which starts the fade-in. A delay of 0 means that none is waiting.
    if (fadeInDelay > 0 && --fadeInDelay == 0) {
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
            fx->SetCovered();
            fx->StartFadeIn();
        }
    }
    GetSeManager().TickAmbientStart();

    if (IsDemoPlay() && (phase == kPhasePlay || phase == kPhaseModelScene)) {
        // The timer is tested before it is lowered, so a demo that runs out in this update ends in
        // the next one. A button on either pad ends it at once.
        bool ended = demoTimer <= 0.0f;
        if (!ended) {
            demoTimer -= seconds;
            ended = GetPadState(0).pressed != 0 || GetPadState(1).pressed != 0;
        }
        if (ended) flags |= kFlagDemoEnd;
    }

    std::int32_t result = 1;
    switch (phase) {
        case kPhasePlay:
            result = UpdatePlay(seconds);
            break;
        case kPhaseEnd:
            result = UpdateEnd(false);
            break;
        case kPhaseOpening:
            result = UpdateOpening(step, seconds);
            break;
        case kPhaseTitleCard:
            result = UpdateTitleCard(step, seconds);
            break;
        default:
            break;
    }
    if (result == 0) return 0;

    // Only the play and model scene phases are tested, so once BeginEnd has set the end phase the
    // fade is not started again, although the decision bits stay set.
    if ((phase == kPhasePlay || phase == kPhaseModelScene) && Record() != nullptr) {
        const bool decided = (BattleFlags() & (kBattleDecidedA | kBattleDecided | kBattleDecidedB)) != 0;
        if (decided || (flags & kFlagDemoEnd) != 0) BeginEnd();
    }

    if (stopDriver == 0) {
        if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Update();
    }
    UpdateBattleHud(seconds);
    return 1;
}

// Checks in a fixed order: a waiting HUD popup, then a decided battle, then the pause button. Each
// of them answers 0 to cut the frame short. The skip flag that Resume sets passes over all three
// for one update, and demo play passes over them throughout.
std::int32_t CStateBattle::UpdatePlay(float seconds) {
    if ((flags & kFlagSkipEventScene) != 0) {
        flags &= ~kFlagSkipEventScene;
    } else if (!IsDemoPlay() && Record() != nullptr) {
        const std::uint32_t battle = BattleFlags();
        if (HasBattleHudPopupRequest() && (battle & kBattleNoPause) == 0) {
            // Background reads are finished before the popup state is pushed, and the keyboard
            // goes to the shared menu set; Resume puts the battle set back.
            WaitForBackgroundReads();
            SetKeyboardMode(kKeyboardMenu);
            Push(kPortraitPlateId, 0);
            return 0;
        }
        // While the decision is not marked as handled, each update comes here and answers 0, so
        // Update cannot reach BeginEnd. The driver is stepped here because that early return
        // leaves out its usual update.
        if ((battle & (kBattleDecided | kBattleGradePending)) != 0 && (battle & kBattleDecisionHandled) == 0) {
            SettleGrade();
            if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Update();
            return 0;
        }
        if (TryPause()) return 0;
    }
    eventCooldown -= seconds;
    return 1;
}

// Needs a record, which UpdatePlay has checked. Offline the grade is refreshed at once. With an
// online mode and online play together it is held back until the peer has ended too, the session
// or a message window reports a failure, or the wait runs out; UpdatePlay calls again on each
// update until the handled bit is set.
void CStateBattle::SettleGrade() {
    CProgressRecord* record = Record();
    std::uint32_t& battle = record->battle.progressFlags;
    if (!IsOnlineMode() || !IsOnlinePlay()) {
        WaitForBackgroundReads();
        record->battle.RefreshGrade(1, 2);
        return;
    }
    const COnlineSession* session = GetOnlineSession();
    const CSystemMessageWindow& window = GetSystemMessageWindow();
    bool ready = (session != nullptr && session->status >= kSessionFailed) || window.pendingError != 0 ||
                 window.shownError != 0;
    if (!ready && (battle & kBattleAwaitPeerEnd) != 0) {
        // The sent bit makes this happen once per battle decision, and the wait is counted from
        // the moment the own end goes out.
        if ((battle & kBattleOwnEndSent) == 0) {
            SendNetCommand(kNetCommandBattleEnd, 0);
            battle |= kBattleOwnEndSent;
            onlineWaitFrames = 0;
        }
        ready = (battle & kBattlePeerEnded) != 0;
    }
    // A peer that never sends its end is given up on once the wait has passed its limit.
    if (onlineWaitFrames > kPeerWaitFrames) ready = true;
    ++onlineWaitFrames;
    if (ready) record->battle.RefreshGrade(1, 2);
}

// True only when a state was really pushed. Start on the second pad counts in two-player battles
// only. A running fade, an online mode or the entry delay refuses the pause, and so does the
// no-pause bit, except during an event scene.
bool CStateBattle::TryPause() {
    const std::uint32_t pressed0 = GetPadState(0).pressed & kPadStart;
    const bool twoPlayers = (BattleFlags() & kBattleTwoPlayers) != 0;
    const std::uint32_t pressed1 = twoPlayers ? GetPadState(1).pressed & kPadStart : 0;
    if (pressed0 == 0 && pressed1 == 0) return false;
    const CScreenFxManager* fx = GetScreenFxManager();
    if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return false;
    const bool eventScene = IsEventScenePlaying();
    if (!eventScene && (BattleFlags() & kBattleNoPause) != 0) return false;
    if (IsOnlineMode() || entryDelay != 0) return false;

    WaitForBackgroundReads();
    // When both players press in the same frame, the first one owns the menu.
    const std::int32_t player = pressed0 == 0 ? 1 : 0;
    // An event scene gets the question instead of the pause menu. The keyboard mode, the voices
    // and the sound are touched only after the push is accepted, so a refused one leaves the
    // battle as it was.
    if (!Push(eventScene ? kQuestionId : kPauseMenuId, player)) return false;
    if (!eventScene) BattleHudWords.paused = 1;
    SetKeyboardMode(kKeyboardMenu);
    CSoundSystem::GetVoiceStreamPlayer().PauseAll();
    GetSeManager().PlaySeByCode(kPauseSoundCode);
    return true;
}

// Only starts the fade and changes the phase. The driver goes on updating behind the fade, and
// UpdateEnd does the rest when the fade slot is free.
void CStateBattle::BeginEnd() {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->FadeOutTimed(kEndFadeSeconds);
    phase = kPhaseEnd;
}

// Called again on each update until the fade slot is free. An abort leaves the outcome as it is
// and goes to the session end; otherwise a lost battle goes to the end picture, and other outcomes
// to the session end.
std::int32_t CStateBattle::UpdateEnd(bool abort) {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1))
        return 1;
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Drain();
    CProgressRecord* record = Record();
    std::int32_t next = kSessionEndId;
    if (!abort && record != nullptr) {
        std::int32_t& result = record->battle.outcome;
        // An online battle that ends with neither a win nor a loss is recorded as left, before the
        // outcome is used to choose the next state.
        if (IsOnlineMode() && result != CBattleProgress::kWon && result != CBattleProgress::kLost)
            result = CBattleProgress::kLeft;
        if (result == CBattleProgress::kLost) next = kEndPictureId;
    }
    if (record != nullptr) record->battle.RefreshGrade(1, 2);
    WaitForBackgroundReads();
    CSceneStateManager& manager = GetSceneStateManager();
    // If another request is already pending, nothing is committed here; the phase stays the same,
    // so the next update tries again.
    if (manager.RequestReplace(next) == kSceneStateNone) manager.CommitTransition(0, 0, 0, 0);
    return 1;
}

std::int32_t CStateBattle::UpdateOpening(float step, float seconds) {
    GetTitleCardWindow().Update(step);
    if (openingTimer >= kOpeningSeconds) {
        phase = kPhaseTitleCard;
        // The opening lets the driver run its steps; from the card on they are frozen, until
        // StartPlay clears this.
        if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->stepFrozen = 1;
        GetTitleCardWindow().Open();
    } else {
        openingTimer += seconds;
    }
    return 1;
}

// The branches stand in the reverse of the order in which they run. First the show timer fills up,
// then the card counts as shown and waits for a confirmation, and then it closes until the reverse
// wipe is over and play starts. Each step sets a flag that the next update tests, so a press made
// before the card is fully shown does nothing.
std::int32_t CStateBattle::UpdateTitleCard(float step, float seconds) {
    CTitleCardWindow& card = GetTitleCardWindow();
    card.Update(step);
    if ((flags & kFlagCardClosing) != 0) {
        if ((flags & kFlagCardCloseFade) != 0) {
            if (cardCloseTimer >= kCardSeconds) {
                StartPlay();
                if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetCovered();
            } else {
                cardCloseTimer += seconds;
            }
        } else {
            const CScreenFxManager* fx = GetScreenFxManager();
            // Without an effect manager there is no wipe to wait for, and play starts at once.
            if (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kWipe2)) StartPlay();
        }
    } else if ((flags & kFlagCardShown) != 0) {
        const bool confirmed =
            (flags & kFlagNoConfirm) != 0 ||
            (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
        if (confirmed) {
            if ((flags & kFlagNoConfirm) == 0) GetSeManager().PlaySeByCode(kConfirmSoundCode);
            card.Close();
            card.ReleaseTexture();
            if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(CHelpBar::kNoLine);
            // Nothing is pending that would take the screen over: the card reveals the battle.
            flags |= kFlagCardClosing;
            if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartWipe2Reverse();
            StartBattleMusic((flags & kFlagRestart) != 0);
            // The players get their own key sets while the wipe is still running, before StartPlay
            // lets the battle move.
            SetKeyboardMode(kKeyboardBattle);
        }
    } else if (cardShowTimer >= kCardSeconds) {
        if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(kCardHelpLine);
        flags |= kFlagCardShown;
    } else {
        cardShowTimer += seconds;
    }
    return 1;
}

// The mission's two freeze bytes: its handlers held and its officers withdrawn.
void CStateBattle::ClearMissionFreeze() {
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        mission->handlersPaused = 0;
        mission->officersWithdrawn = 0;
    }
}

// Undoes the freeze made by Enter and by the end of the opening: the mission's bytes, the
// session's frozen bit, and the driver's frozen steps and hidden HUD.
void CStateBattle::StartPlay() {
    ClearMissionFreeze();
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags &= ~kSessionFrozen;
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) {
        driver->stepFrozen = 0;
        driver->hudHidden = 0;
    }
    phase = kPhasePlay;
}

void CStateBattle::StartBattleMusic(bool restart) {
    CProgressRecord* record = Record();
    if (record == nullptr) return;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const CBattleProgress& battle = record->battle;
    // A restart takes the track kept in the record, where 255 stands for none. Track 12 with
    // override 255 plays 12, and with override 30 plays 30; track 255 plays nothing, whatever the
    // override is. A first start reads track and section from the stage's row instead.
    if (restart) {
        if (battle.musicTrack < 255)
            music.Play(battle.musicOverride != 255 ? battle.musicOverride : battle.musicTrack, 0);
        return;
    }
    const CParamDatabase* parameters = GetParamDatabase();
    const std::uint32_t entry = battle.setup.stageEntry;
    // The entry comes from the record and is used as an index, so one beyond the rows leaves the
    // music unchanged.
    if (parameters == nullptr || entry >= std::size(parameters->battleRows)) return;
    const BattleRow& row = parameters->battleRows[entry];
    music.Play(row.MusicTrack(), row.MusicSection());
}

void CStateBattle::PreDraw() {
    if (phase == kPhaseEventPush || phase == kPhaseEventReturn) return;
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Draw();
}

// Later calls cover earlier ones: the HUD, the driver's overlay, the HUD's overlay, then the
// backdrop with the card on it, and last the black fill for a pushed movie.
void CStateBattle::Draw() {
    const std::uint32_t battle = Record() != nullptr ? BattleFlags() : 0;
    if ((battle & kBattleHudHidden) == 0) DrawBattleHud();
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->DrawOverlay();
    if ((battle & kBattleHudHidden) == 0) DrawBattleHudOverlay();
    if (phase == kPhaseOpening || phase == kPhaseTitleCard) {
        // White covers the whole screen during the opening and fades as the card's show timer
        // runs: at half of kCardSeconds the fraction is 0.5, and once the timer is full it stays
        // at 0.
        const float backdrop =
            phase == kPhaseOpening ? 1.0f : std::max(kCardSeconds - cardShowTimer, 0.0f) / kCardSeconds;
        FillScreen(Opacity(backdrop) | 0xFFFFFFu);
        GetTitleCardWindow().Draw();
        if ((flags & kFlagCardCloseFade) != 0) FillScreen(Opacity(cardCloseTimer / kCardSeconds));
    }
    if ((flags & kFlagMoviePushed) != 0) FillScreen(Opacity(1.0f));
}

// A b of 1 ends the battle and returns early, so voices stay paused and the keyboard keeps its
// menu mode. In the other cases a of 1 cuts the scene's sounds and covers the screen, and then the
// state that popped decides about the fade and the ambient sound.
void CStateBattle::Resume(std::int32_t a, std::int32_t b, std::int32_t /*c*/, std::int32_t d) {
    CScreenFxManager* fx = GetScreenFxManager();
    if (b == 1) {
        if (fx != nullptr) fx->FadeOutTimed(kEndFadeSeconds);
        phase = kPhaseEnd;
        return;
    }
    if (a == 1) {
        // Makes the next UpdatePlay pass over its popup, grade and pause checks once.
        flags |= kFlagSkipEventScene;
        GetSeManager().GetRequestPool().StopAll();
        if (fx != nullptr) fx->SetCovered();
        fadeInDelay = 0;
    }
    if ((flags & kFlagMoviePushed) != 0) {
        if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->Reset();
        flags &= ~kFlagMoviePushed;
    }

    // The state that popped: after a movie the battle comes back from black.
    const std::int32_t popped = GetSceneStateManager().previousId;
    // The event queue can stand for either kind of return, so its d argument tells them apart: 1
    // after a movie, 0 after an event.
    const bool afterMovie = popped == kMovieId || (popped == kEventQueueId && d == 1);
    const bool afterEvent = popped == kEventSceneDriverId || (popped == kEventQueueId && d == 0);
    if (afterMovie) {
        ClearMissionFreeze();
        if (fx != nullptr) fx->SetCovered();
        // Set after the reset to 0 above, so a movie return gets its fade-in even when a was 1.
        fadeInDelay = 2;
    }
    // With the no-pause bit set the ambient sound is not started again.
    if ((afterMovie || afterEvent) && Record() != nullptr && (BattleFlags() & kBattleNoPause) == 0) {
        GetSeManager().ambientStartCountdown = kAmbientStartFrames;
        GetSeManager().ambientFadeIn = kAmbientFadeMs;
    }
    CSoundSystem::GetVoiceStreamPlayer().ResumeAll();
    SetKeyboardMode(kKeyboardBattle);
}

void CStateBattle::Leave() {
    if (CProgressRecord* record = Record(); record != nullptr) record->battle.jobRequestCount = 0;
    GetSeManager().StopAmbient(CSeManager::kAmbientStopFadeMs);
    // Update counts this down to start the ambient sound, so it is cleared to keep a start that is
    // still waiting from outliving the battle.
    GetSeManager().ambientStartCountdown = 0;
    CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Drain();
    // The frame rate is set from the player's setting on the way out: a value of 1 gives 30
    // frames, and other values give 60.
    if (SystemSettings.values[kSettingVsync] == 1) {
        GetApplication().SetFrameRate30();
    } else {
        GetApplication().SetFrameRate60();
    }
}
