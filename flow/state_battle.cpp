/*
 * Runs one battle as a phase machine: Enter holds the battle still behind an opening and a title
 * card, StartPlay releases it, and Update drives it until it is decided, the demo ends or the
 * online session fails. A frame first looks at what may take the screen over (reset, movie, event
 * scene), then runs the current phase's handler, then the stage driver, the online supervision and
 * the HUD. Movies, events and notices arrive as pending numbers in the progress record's requests
 * and are cleared when taken. States pushed on top come back through Resume, which restores sound
 * and keyboard. BeginEnd starts the closing fade, UpdateEnd replaces the state after it, and Leave
 * stops sound and background work.
 */
#include "flow/state_battle.h"

#include <algorithm>
#include <iterator>

#include "spine/achievement_manager.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "app/game_session_param.h"
#include "spine/game_system_manager.h"
#include "app/input_config.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/render/battle_intro_sequence.h"
#include "game/render/model_display_scene.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene_context.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "game/unit/unit.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_battle_routines.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/title_card_window.h"
#include "ui/menu/battle_request_queue.h"
#include "ui/resources/localized_texture.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// The layer of the state's own full-screen rectangles.
constexpr std::int32_t kUiLayer = 13;
// Keyboard modes of the input configuration: the shared (menu) set, or each player's own (battle) set.
constexpr std::int32_t kKeyboardMenu = 0;
constexpr std::int32_t kKeyboardBattle = 1;
// The online session's states from this one on are failures.
constexpr std::int32_t kSessionFailed = 15;
// States 15 to 17 stop the battle in SuperviseOnline, while SettleGrade takes everything from 15
// up as a failure.
constexpr std::int32_t kSessionFailedLast = 17;
// The system message window's answer once its leave flow has left the session.
constexpr std::int32_t kAnswerLeft = 2;
// Camera modes of scripted views, during which a mid-battle event waits.
constexpr ECameraMode kScriptedCameraModes[] = {kCameraModeBattleMotion, kCameraModeSettingEvent,
                                                kCameraModeTableEvent};
// Stages whose mid-battle events hold the other background jobs in online play.
constexpr std::uint16_t kHeldEventStages[] = {16, 17, 21};
// Bits of a progress entry's flag byte.
constexpr std::uint8_t kEntrySeen = 0x01;
constexpr std::uint8_t kEntryProvided = 0x02;
constexpr std::uint8_t kEntryNew = 0x04;
constexpr std::uint8_t kEntryGranted = 0x08;
constexpr std::uint8_t kEntryReached = 0x20;

CProgressRecord* Record() {
    return GetProgressRecord();
}

// The record is used here without a null test, so a caller must already know that it exists; a
// non-null Requests() proves it as well.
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

// The battle's timers count in these seconds; the step argument of Update is passed on to the
// windows and widgets instead.
float FrameSeconds() {
    return GetApplication().stepSeconds;
}

CStageFrameDriver* Driver() {
    return GetStageFrameDriver();
}

// Both players change together: to the menu set when a state is pushed on top, and to the battle
// set when the title card closes or Resume runs to its end.
void SetKeyboardMode(std::int32_t mode) {
    if (CInputConfig* config = GetInputConfig(); config != nullptr) {
        config->keyboardMode[0] = mode;
        config->keyboardMode[1] = mode;
    }
}

void WaitForBackgroundReads() {
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->WaitIdle(true);
}

// Called on each frame by the phases that wait for a load, so that the reader keeps working while
// they poll.
void KickReader() {
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Kick();
}

// The jobs the read manager held back while an event loaded go to it again.
void ResubmitSavedJobs() {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr) return;
    S_BACK_READ_ARGS saved[CBackReadMgr::kDeferredCount];
    // The held jobs are taken out into a local array first and then submitted in that same order;
    // with none held the loop does not run.
    const int count = reader->TakeDeferred(saved);
    for (int i = 0; i < count; ++i) {
        CBackgroundJobRequest request;
        // The copy below goes word by word with one count for both arrays, so the two job layouts
        // must have the same length.
        static_assert(CBackgroundJobRequest::kWordCount == S_BACK_READ_ARGS::kWordCount);
        for (int word = 0; word < CBackgroundJobRequest::kWordCount; ++word)
            request.words[word] = static_cast<std::uint32_t>(saved[i].words[word]);
        request.Submit();
    }
}

SBattleRequests* Requests() {
    CProgressRecord* record = Record();
    return record != nullptr ? &record->requests : nullptr;
}

CEventScene* BattleEventScene() {
    CBattleManager* manager = GetBattleManager();
    return manager != nullptr ? &manager->eventScene : nullptr;
}

// Acts on a playing scene alone, so callers may ask for the skip without looking at the scene's
// state first.
void SkipEventScene() {
    if (CEventScene* scene = BattleEventScene();
        scene != nullptr && scene->loadState == CEventScene::kStatePlaying)
        scene->RequestSkipInBattle();
}

void PauseSound() {
    CSoundSystem::GetVoiceStreamPlayer().PauseAll();
    GetSeManager().GetRequestPool().PauseAll();
}

// A reached entry is seen; one neither seen nor provided before becomes new.
void MarkEntryReached(std::int32_t entry) {
    // Worked example: a flag of 0x08 becomes 0x28, then 0x24 as it turns new and loses the granted
    // bit, then 0x25 once seen. A second call leaves 0x25 as it is. A provided entry, 0x02,
    // becomes 0x23 and is not marked new.
    std::uint8_t& flag = ProgressEntryFlag(entry);
    flag |= kEntryReached;
    if ((flag & (kEntrySeen | kEntryProvided)) == 0)
        flag = static_cast<std::uint8_t>((flag & ~kEntryGranted) | kEntryNew);
    flag |= kEntrySeen;
}

// Tells an agreed end from a broken session: SuperviseOnline does not treat a failed status as an
// abort when this holds, and UpdateOnlineAbort waits for it. No session counts as not ended.
bool BothPeersEnded(const COnlineSession* session) {
    return session != nullptr && session->peerStates[0] == COnlineSession::kPeerEnded &&
           session->peerStates[1] == COnlineSession::kPeerEnded;
}

// The local player's controller starts an online battle with its own unit's position as move target.
void HoldLocalPlayerInPlace() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    const std::uint32_t local = Record()->RunWord(kRunLocalPlayer);
    // The index comes from a run word, so it is checked against the player table before the
    // lookup.
    if (local >= static_cast<std::uint32_t>(roster->playerTable.count)) return;
    const CBattlePlayer* player = roster->GetPlayer(local);
    if (player == nullptr || player->controller == nullptr || player->controller->unit == nullptr) return;
    player->controller->SetMoveTarget(player->controller->unit->position);
}

bool IsEventScenePlaying() {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr && manager->eventScene.loadState == CEventScene::kStatePlaying;
}

// Pushes the state with its arguments when no other request is pending; false when refused.
bool Push(std::int32_t id, std::int32_t a, std::int32_t b = 0, std::int32_t c = 0) {
    CSceneStateManager& manager = GetSceneStateManager();
    // The arguments are committed only after the request was accepted, so a refused push leaves
    // the transition already pending alone.
    if (manager.RequestPush(id) != kSceneStateNone) return false;
    manager.CommitTransition(a, b, c, 0);
    return true;
}

void FillScreen(std::uint32_t colour) {
    FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &colour, LayerToDepth(kUiLayer), kUiLayer, 1);
}

// Gives black with the fraction as alpha in the top byte: 0.5 becomes 127 and so 0x7F000000. The
// clamp keeps the value within 0 to 255 before the shift. Combined with 0xFFFFFF it gives white at
// the same opacity.
std::uint32_t Opacity(float fraction) {
    return static_cast<std::uint32_t>(std::clamp(fraction, 0.0f, 1.0f) * 255.0f) << 24;
}

// 1 when the session's load rebuilt the roster from the mid-battle image rather than from the stage set-up.
bool IsResumedSession() {
    const CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr && system->sessionParams[CGameSessionParam::kResume] != 0;
}

// The battle start's last step, before the battle's first frame: a fresh battle's players' squads come onto
// the field; a resumed battle's controllers get their units back and the players their own. Then the unit
// budget runs once.
void StartRosterBattle() {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    // With no game system the session counts as a fresh one, so the squads are brought on by
    // StartBattle.
    if (IsResumedSession()) {
        roster->ResumeControllers();
        roster->ResumePlayers(0);
    } else {
        roster->StartBattle();
    }
    roster->RecycleControllers();
}

}  // namespace

void CStateBattle::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // All other flags are dropped here, including kFlagRosterStarted, so the first full Update of
    // this battle starts the roster again. The restart flag is read much later, when the title
    // card closes and the music is chosen.
    flags = a == 1 ? kFlagRestart : 0;
    // A count of frames that Update takes down by one each time; TryPause refuses to open the menu
    // until it has reached 0.
    entryDelay = kEntryDelay;
    if (SBattleRequests* requests = Requests(); requests != nullptr) {
        requests->eventReturn = 0;
        requests->midBattleGrade = 0;
    }
    // In these battles the title card closes by itself as soon as it has been shown, without the
    // confirm button.
    if (IsDemoPlay() || IsOnlinePlay()) flags |= kFlagNoConfirm;
    // A demo battle plays for a fixed time unless a button ends it first.
    if (IsDemoPlay()) demoTimer = kDemoSeconds;

    // The battle holds still behind the opening and the title card.
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        // The mission hold, the frozen session flag and the hidden HUD are released together in
        // StartPlay. A further hold added here needs its release there too, or the battle stays
        // still after the card.
        mission->handlersPaused = 1;
        mission->WithdrawRetreatingOfficers();
    }
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags |= kSessionFrozen;
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->hudHidden = 1;
    phase = kPhaseOpening;
    // The three timers run one after another, so they must start from zero for a repeated battle
    // to show its opening and card again.
    openingTimer = 0.0f;
    cardShowTimer = 0.0f;
    cardCloseTimer = 0.0f;

    // The card reveals the battle by running this cover in reverse.
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetWipe2Covered();

    // Zero means that no delayed fade-in is waiting; Update counts down and fades only from a
    // positive value.
    fadeInDelay = 0;
    CSeManager& sound = GetSeManager();
    sound.ambientStartCountdown = kAmbientStartFrames;
    sound.ambientFadeIn = kAmbientFadeMs;

    if (IsOnlineMode()) {
        ResetOnlineMessageState();
        if (IsOnlinePlay()) HoldLocalPlayerInPlace();
    }

    // SuperviseOnline sets this when the session fails or the player leaves; among these methods
    // Enter alone clears it, so a stopped battle stays stopped until the next one.
    stopDriver = 0;
    onlineWaitFrames = 0;
    if (CBattleManager* manager = GetBattleManager(); manager != nullptr) manager->UpdateViewEnvironment();
    if (CProgressRecord* record = Record(); record != nullptr) record->battle.jobRequestCount = 0;
}

// Answers 0 when the phase's handler cuts the frame short, before the driver and the HUD have run.
// Frames on which a reset, a movie or an event scene takes over end early as well, but answer 1.
std::int32_t CStateBattle::Update(float step) {
    const float seconds = FrameSeconds();
    // The old mark has to be saved before it is cleared; the other order would lose whether the
    // HUD was updated on the last frame.
    BattleHudWords.previousUpdate = BattleHudWords.updated;
    BattleHudWords.updated = 0;
    // A demo battle unlocks no achievements, as nobody is playing it.
    if (!IsDemoPlay()) {
        if (const CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
            UnlockAchievementFlags(system->achievementFlags);
    }
    if (entryDelay > 0) --entryDelay;
    // The demo's end mark lasts one frame: it is cleared here and set again below when the timer
    // or a button ends the demo.
    flags &= ~kFlagDemoEnd;
    if (IsDemoPlay()) {
        GetLocalizedTexture().Update(step);
    } else if (CHudNoticeWidget* notice = GetHudNoticeWidget(); notice != nullptr) {
        ShowTutorialNotice(*notice);
    }

    // A reset can come from the online request word or from the scene manager. It passes over the
    // phases entirely: the screen is covered and UpdateEnd heads for the session end without
    // looking at the outcome.
    const bool onlineReset = OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
    if (onlineReset || (GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) {
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetCovered();
        UpdateEnd(true);
        return 1;
    }

    // The movie is looked at before the event scene, so with both pending the movie goes first and
    // the scene's request waits.
    if (CheckPendingMovie()) return 1;
    // Counts frames and acts on the step from 1 to 0: a delay of 3 starts the fade on the third
    // frame. A delay of 0 fails the first test and does nothing.
    if (fadeInDelay > 0 && --fadeInDelay == 0) {
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
            fx->SetCovered();
            fx->StartFadeIn();
        }
    }
    GetSeManager().TickAmbientStart();
    if (CheckPendingEventScene()) return 1;
    if (IsModelDisplaySceneActive()) {
        UpdateModelDisplayScene(seconds);
        // The end phase is kept, since turning it into the model scene phase would lead a battle
        // that is fading out back into play.
        if (phase != kPhaseEnd) phase = kPhaseModelScene;
    }
    // Comes after the model scene check on purpose: the event check needs the play phase, so a
    // running model scene holds the event back.
    CheckPendingBattleEvent();

    if (IsDemoPlay() && (phase == kPhasePlay || phase == kPhaseModelScene)) {
        // The timer is tested before this frame's time is taken off, so a demo whose time runs out
        // on one frame ends on the next. A press on either pad ends it at once.
        bool ended = demoTimer <= 0.0f;
        if (!ended) {
            demoTimer -= seconds;
            ended = GetPadState(0).pressed != 0 || GetPadState(1).pressed != 0;
        }
        if (ended) {
            SkipEventScene();
            flags |= kFlagDemoEnd;
        }
    }

    // Before the phases: a start press that skips the opening fades the screen, so it pauses nothing.
    StepIntro(seconds);
    // Phases without an answer of their own, such as the model scene, let the rest of the frame
    // run.
    std::int32_t result = 1;
    switch (phase) {
        case kPhasePlay:
            result = UpdatePlay(seconds);
            break;
        case kPhaseOnlineAbort:
            result = UpdateOnlineAbort();
            break;
        case kPhaseEnd:
            result = UpdateEnd(false);
            break;
        case kPhaseEventSceneLoad:
            result = UpdateEventSceneLoad();
            break;
        case kPhaseModelScene:
            if (!IsModelDisplaySceneActive()) phase = kPhasePlay;
            break;
        case kPhaseEventPrepare:
            result = UpdateEventPrepare(seconds);
            break;
        case kPhaseEventLoad:
            result = UpdateEventLoad(seconds);
            break;
        case kPhaseEventPush:
            result = UpdateEventPush();
            break;
        case kPhaseEventReturn:
            result = UpdateEventReturn();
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
    // Stops before the end check as well: while UpdatePlay is still settling the grade it answers
    // 0, and that is what holds the closing fade back until the decision has been handled.
    if (result == 0) return 0;

    if ((phase == kPhasePlay || phase == kPhaseModelScene) && Record() != nullptr) {
        const bool decided = (BattleFlags() & (kBattleDecidedA | kBattleDecided | kBattleDecidedB)) != 0;
        const bool demoEnd = (flags & kFlagDemoEnd) != 0;
        // A decided battle lets a running event scene finish first: it is skipped, and the end follows.
        const CEventScene* scene = BattleEventScene();
        // A demo's end does not wait for the scene, because the skip was already asked for when
        // the demo's end was marked.
        if (decided && !demoEnd && scene != nullptr && scene->loadState == CEventScene::kStatePlaying) {
            SkipEventScene();
        } else if (decided || demoEnd) {
            BeginEnd();
        }
    }

    UpdatePostEffectLevel();
    // Done once per battle, on the first frame that gets this far, and placed before the driver's
    // update so that its first step finds the roster already started.
    if ((flags & kFlagRosterStarted) == 0) {
        StartRosterBattle();
        flags |= kFlagRosterStarted;
    }
    // A failed session stops the battle itself, while the supervision and the HUD below go on so
    // that the message window can still be answered.
    if (stopDriver == 0) {
        if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Update();
    }
    if (IsOnlineMode()) SuperviseOnline(step);
    UpdateBattleHud(seconds);
    return 1;
}

// Tries its tasks in a fixed order and does at most one of the early ones per frame: a skip left
// by Resume, the portrait plate, the grade, then the pause. Answers 0 when a state was asked for
// or the grade is being settled; otherwise the event cooldown runs and the answer is 1.
std::int32_t CStateBattle::UpdatePlay(float seconds) {
    // Resume can run while the scene is not yet stepping again, so it leaves a flag, and the skip
    // is carried out on the next play frame.
    if ((flags & kFlagSkipEventScene) != 0) {
        SkipEventScene();
        flags &= ~kFlagSkipEventScene;
    } else if (!IsDemoPlay() && Record() != nullptr) {
        const std::uint32_t battle = BattleFlags();
        if (IsHudPopupRequestReady() && (battle & kBattleNoPause) == 0) {
            WaitForBackgroundReads();
            SetKeyboardMode(kKeyboardMenu);
            Push(kPortraitPlateId, 0);
            return 0;
        }
        // Repeats on each play frame until kBattleDecisionHandled is set, which lets an online
        // battle wait here for its peer.
        if ((battle & (kBattleDecided | kBattleGradePending)) != 0 && (battle & kBattleDecisionHandled) == 0) {
            SettleGrade();
            // The answer 0 keeps Update from reaching its own driver call, so the driver is
            // updated here to keep the stage moving during the wait.
            if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Update();
            return 0;
        }
        if (TryPause()) return 0;
    }
    eventCooldown -= EventTime(seconds);
    SBattleRequests* requests = Requests();
    // Reached by an event that needed no loading: CheckPendingBattleEvent started the cooldown but
    // left the phase at play. The event plays on the very frame the cooldown runs out, and
    // clearing the request at once keeps that check from starting the cooldown again.
    if (eventCooldown <= 0.0f && requests != nullptr && requests->pendingBattleEvent >= 0) {
        if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr)
            context->PlayEvent(requests->pendingBattleEvent);
        requests->pendingBattleEvent = -1;
        CBattleRequestQueue& queue = GetBattleRequestQueue();
        // The queue goes on to its next request only if the pop succeeded and something is still
        // waiting.
        if (queue.Pop(nullptr) == 1 && queue.IsPending()) queue.Process();
    }
    return 1;
}

// The time to take off the event cooldown this frame: the frame's seconds, or 0 while a scripted
// camera view runs, which makes the cooldown stand still. With no manager or camera director the
// time simply passes.
float CStateBattle::EventTime(float seconds) const {
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr || manager->cameraDirector == nullptr) return seconds;
    // On the guest's side of an online battle the cooldown always runs.
    if (IsOnlinePlay() && Record() != nullptr && Record()->RunWord(kRunLocalPlayer) != 0) return seconds;
    const CCameraDirector& director = *manager->cameraDirector;
    const std::int32_t set = manager->cameraSet[0];
    // The index must lie within both the sets in use and the array's fixed size before it is used;
    // otherwise the time passes as usual.
    if (set < 0 || set >= director.setCount || set >= CCameraDirector::kMaxSets) return seconds;
    const ECameraMode mode = director.sets[set].mode;
    return std::find(std::begin(kScriptedCameraModes), std::end(kScriptedCameraModes), mode) !=
                   std::end(kScriptedCameraModes)
               ? 0.0f
               : seconds;
}

// Called frame after frame by UpdatePlay. Away from online play the grade is refreshed at once;
// online it waits until the peer's end has arrived, the session has failed or the wait has grown
// too long.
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
    // After a failure or with an error message up, the peer's end may not come, so the grade is
    // settled without it.
    bool ready = (session != nullptr && session->status >= kSessionFailed) || window.pendingError != 0 ||
                 window.shownError != 0;
    if (!ready && (battle & kBattleAwaitPeerEnd) != 0) {
        // The own end is sent once, guarded by its bit, and the wait is counted from that moment.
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

// Opens the pause menu, or the skip question when an event scene is playing. The tests come first
// and change nothing, so a refused press leaves the battle as it was.
bool CStateBattle::TryPause() {
    const CBattleManager* battle = GetBattleManager();
    // The camera director may narrow or change the buttons that pause; without one it is the start
    // button.
    const std::uint32_t mask = battle != nullptr && battle->cameraDirector != nullptr
                                   ? battle->cameraDirector->pauseMask
                                   : kPadStart;
    const std::uint32_t pressed0 = GetPadState(0).pressed & mask;
    // The second pad is ignored unless the battle has two players.
    const bool twoPlayers = (BattleFlags() & kBattleTwoPlayers) != 0;
    const std::uint32_t pressed1 = twoPlayers ? GetPadState(1).pressed & mask : 0;
    if (pressed0 == 0 && pressed1 == 0) return false;
    // While the opening runs, start skips it instead.
    if ((flags & kFlagIntroRunning) != 0) return false;
    const CScreenFxManager* fx = GetScreenFxManager();
    // A menu pushed during a fade would appear over a half-dark screen, so the press is dropped.
    if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return false;
    // For a playing scene its own phase decides and kBattleNoPause is not looked at; without a
    // scene that bit decides. A true answer also proves that battle is not null for the test that
    // follows.
    const bool eventScene = IsEventScenePlaying();
    // A playing event scene takes the pause (as its skip question) only where it allows one.
    if (eventScene && battle->eventScene.phase != CEventScene::kPhaseNormal) return false;
    if (!eventScene && (BattleFlags() & kBattleNoPause) != 0) return false;
    if (IsOnlineMode() || entryDelay != 0) return false;

    WaitForBackgroundReads();
    // Pad 0 wins when both press on the same frame; the number tells the pushed state who asked.
    const std::int32_t player = pressed0 == 0 ? 1 : 0;
    // Sound and keyboard are touched only after the push was accepted. With a refused push no
    // Resume would follow to set them right again.
    if (!Push(eventScene ? kQuestionId : kPauseMenuId, player)) return false;
    if (!eventScene) BattleHudWords.paused = 1;
    SetKeyboardMode(kKeyboardMenu);
    PauseSound();
    // Played after PauseSound, so that it is not held along with the battle's other sounds.
    GetSeManager().PlaySeByCode(kPauseSoundCode);
    return true;
}

// Starts the fade and leaves the rest to UpdateEnd, which waits for that fade on the following
// frames.
void CStateBattle::BeginEnd() {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->FadeOutTimed(kEndFadeSeconds);
    phase = kPhaseEnd;
}

// Polled each frame while the closing fade runs, then picks the next state. With abort set the
// recorded outcome is left alone and the session end follows in every case.
std::int32_t CStateBattle::UpdateEnd(bool abort) {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1))
        return 1;
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Drain();
    CProgressRecord* record = Record();
    std::int32_t next = kSessionEndId;
    if (!abort && record != nullptr) {
        std::int32_t& result = record->battle.outcome;
        // An online battle that stops with neither a win nor a loss is recorded as left, so the
        // states that follow find a definite outcome.
        if (IsOnlineMode() && result != CBattleProgress::kWon && result != CBattleProgress::kLost)
            result = CBattleProgress::kLeft;
        // A loss goes to the end picture; any other outcome goes straight to the session end.
        if (result == CBattleProgress::kLost) next = kEndPictureId;
    }
    if (record != nullptr) record->battle.RefreshGrade(1, 2);
    WaitForBackgroundReads();
    CSceneStateManager& manager = GetSceneStateManager();
    // If another transition is already pending nothing is committed; the phase stays at the end
    // and the request is made again on the next frame.
    if (manager.RequestReplace(next) == kSceneStateNone) manager.CommitTransition(0, 0, 0, 0);
    return 1;
}

// Waits for both peers to report their end. The other way out of this phase is the message
// window's leave answer, handled in SuperviseOnline.
std::int32_t CStateBattle::UpdateOnlineAbort() {
    if (BothPeersEnded(GetOnlineSession())) BeginEnd();
    return 1;
}

void CStateBattle::SuperviseOnline(float step) {
    // The message window is not stepped during the opening and the card, when the HUD is hidden
    // and the battle is still held.
    if (const CStageFrameDriver* driver = Driver();
        (driver != nullptr && driver->hudHidden != 0) || phase == kPhaseTitleCard)
        return;
    CSystemMessageWindow& window = GetSystemMessageWindow();
    window.Update(step);
    const COnlineSession* session = GetOnlineSession();
    const std::int32_t status = session != nullptr ? session->status : 0;
    // Moves to the abort phase unless the end is already under way, so a fade that has begun is
    // not taken back. The driver is stopped in both cases.
    if (status >= kSessionFailed && status <= kSessionFailedLast && !BothPeersEnded(session)) {
        if (phase != kPhaseOnlineAbort && phase != kPhaseEnd) phase = kPhaseOnlineAbort;
        stopDriver = 1;
    }
    const CProgressRecord* record = Record();
    // A battle already won is not disturbed by the loss of the peer.
    if (IsOnlinePeerLost() && record != nullptr && record->battle.outcome != CBattleProgress::kWon) {
        if (phase == kPhaseEnd) return;
        if (window.answer == kAnswerLeft) {
            BeginEnd();
            // BeginEnd leaves the driver running, so it is stopped here as well; the message is
            // opened only while the window is idle, which keeps it from opening again on each
            // frame.
            stopDriver = 1;
        } else if (window.mode == CSystemMessageWindow::kModeIdle) {
            window.OpenConnectionMessage();
        }
        return;
    }
    if (phase == kPhaseOnlineAbort || phase == kPhaseEnd) return;
    const COnlineChannel* channel = GetNetworkSystem().channel;
    // The error is raised only when none is waiting or shown, so a lost channel does not overwrite
    // an earlier error.
    if (channel != nullptr && channel->state == COnlineChannel::kStatePeerLost && window.pendingError == 0 &&
        window.shownError == 0)
        window.pendingError = CSystemMessageWindow::kErrorFlowFailed;
    // Ordinary messages are stepped only while the battle is open: not during the exchange of
    // ends, not under kBattleNoPause and not after a failure.
    if (record != nullptr && (BattleFlags() & (kBattleAwaitPeerEnd | kBattleNoPause)) == 0 &&
        status < kSessionFailed)
        UpdateOnlineMessages(step);
}

// Answers true on the frame the movie is handed over, which ends Update early. Until then the
// request stays in place and is looked at again on the next frame.
bool CStateBattle::CheckPendingMovie() {
    SBattleRequests* requests = Requests();
    if (requests == nullptr || requests->pendingMovie < 0 || IsDemoPlay()) return false;
    if (phase == kPhaseOpening || phase == kPhaseTitleCard) return false;
    CBattleMission* mission = GetBattleMission();
    // Stands before the test of the reader, so the mission timer is set again on each frame that
    // the movie waits for reads.
    if ((BattleFlags() & kBattleNoPause) != 0 && mission != nullptr && mission->state == 2)
        mission->missionTimer = kMovieMissionTime;
    // The movie waits for the background reads to finish.
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && (reader->IsBusy() || reader->HasJobs()))
        return false;

    const std::int32_t movie = requests->pendingMovie;
    // The request stores the subtitles as switched off, the movie state takes them as switched on:
    // 0 becomes 1, anything else 0.
    const std::int32_t withSubtitles = requests->movieSubtitleOff == 0 ? 1 : 0;
    requests->pendingMovie = -1;
    requests->movieSubtitleOff = 0;
    Record()->SetRunWord(kRunSkipRequest, 0);
    // Keeps Draw filling the screen with black until Resume clears the flag and switches the post
    // effects on again.
    flags |= kFlagMoviePushed;
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(0);
    // With requests queued, the queue's state is pushed in place of the movie and reports back
    // through d which kind it ran.
    if (GetBattleRequestQueue().IsPending()) {
        Push(kEventQueueId, 0);
    } else {
        Push(kMovieId, movie, 0, withSubtitles);
    }
    SetKeyboardMode(kKeyboardMenu);
    GetSeManager().StopAmbient(CSeManager::kAmbientStopFadeMs);
    // Stopping the ambient sound is not enough: a countdown still running would start it again.
    // Resume sets a new one.
    GetSeManager().ambientStartCountdown = 0;
    return true;
}

// Hands a loaded event scene, or failing that an event layer request, to the scene driver. The
// opening, the title card and an occupied player put it off without dropping the request.
bool CStateBattle::CheckPendingEventScene() {
    if (phase == kPhaseOpening || phase == kPhaseTitleCard) return false;
    const CBattleManager* manager = GetBattleManager();
    if (manager != nullptr && manager->IsAnyPlayerOccupied() != 0) return false;
    SBattleRequests* requests = Requests();
    if (requests == nullptr) return false;
    CScreenFxManager* fx = GetScreenFxManager();
    if (requests->pendingEventScene >= 0) {
        // The scene must be loaded, marked as played and not blocked. Until then this answers
        // false, the number stays pending and the battle goes on.
        const bool ready = manager != nullptr && manager->eventScene.loadState == CEventScene::kStateLoaded &&
                           EventScenePlayed != 0 && EventSceneBlocked == 0;
        if (!ready) return false;
        requests->pendingEventScene = -1;
        if (fx != nullptr) fx->FadeOutTimed(kEventSceneFadeSeconds);
        Push(GetBattleRequestQueue().IsPending() ? kEventQueueId : kEventSceneDriverId, 0);
    } else if (EventLayerRequest != 0) {
        if (fx != nullptr) fx->FadeOutTimed(kEndFadeSeconds);
        // The argument 1 tells a layer request apart from a scene, which is pushed with 0.
        Push(kEventSceneDriverId, 1);
    } else {
        return false;
    }
    Record()->SetRunWord(kRunSkipRequest, 0);
    SetKeyboardMode(kKeyboardMenu);
    return true;
}

void CStateBattle::CheckPendingBattleEvent() {
    SBattleRequests* requests = Requests();
    if (requests == nullptr || requests->pendingBattleEvent < 0) return;
    if (phase != kPhasePlay || eventCooldown > 0.0f) return;
    const std::int32_t event = requests->pendingBattleEvent;
    CBackReadMgr* reader = GetBackReadMgr();
    // An entry that is not enabled yet has its event loaded in the background, beginning with the
    // prepare phase. An enabled one stays in play, and UpdatePlay starts it when the cooldown
    // ends.
    if (IsProgressEntryEnabled(event) == 0 && reader != nullptr) {
        const std::uint16_t stage = Record()->battle.setup.stageId;
        if (IsOnlineMode() && std::find(std::begin(kHeldEventStages), std::end(kHeldEventStages), stage) !=
                                  std::end(kHeldEventStages))
            reader->SetDeferring(true);
        // Set before the job is submitted; the other way round, UpdateEventPrepare could find 0
        // before the job had begun and take it as finished.
        EventSceneContextBusy = 1;
        SubmitBackgroundJob(kJobPrepareEvent, 1, 0, 0, 0, 0, 0);
        phase = kPhaseEventPrepare;
    }
    // The pending number is kept on both ways, since the later steps still read it; the cooldown
    // is what keeps this check from firing again meanwhile.
    eventCooldown = kEventCooldownSeconds;
    MarkEntryReached(event);
}

void CStateBattle::ShowTutorialNotice(CHudNoticeWidget& notice) {
    SBattleRequests* requests = Requests();
    if (requests == nullptr || requests->pendingNotice == SBattleRequests::kNoNotice) return;
    // A notice that arrives while the box is open stays pending until the box is hidden.
    if (notice.state != CHudNoticeWidget::kStateHidden) return;
    const std::int32_t entry = requests->pendingNotice;
    // Shown once: the entry is taken as it opens the box.
    requests->pendingNotice = SBattleRequests::kNoNotice;
    notice.ShowNotice(kNoticeFallbackText, entry, kNoticeSeconds);
    MarkEntryReached(entry);
}

// The first match wins: technique 4 for a special view or the setting at 1, then 3 for the
// battle's alternative effect, else 2. It is worked out anew each frame, so a view that ends needs
// no undoing.
void CStateBattle::UpdatePostEffectLevel() {
    CPostEffectController* effects = GetPostEffectController();
    if (effects == nullptr) return;
    const CBattleManager* manager = GetBattleManager();
    const bool special = manager != nullptr && (manager->specialView[0] != 0 || manager->specialView[1] != 0);
    const CStageFrameDriver* driver = Driver();
    if (special || SystemSettings.values[kSettingPostEffect] == 1) {
        effects->normalTechnique = 4;
    } else if (Record() != nullptr && (BattleFlags() & kBattleAltPostEffect) != 0 &&
               (driver == nullptr || driver->layoutInForce != 0)) {
        effects->normalTechnique = 3;
    } else {
        effects->normalTechnique = 2;
    }
}

// Follows a movie that led to an event scene. Answers 0 while the load runs, so the driver stands
// still behind the black screen.
std::int32_t CStateBattle::UpdateEventSceneLoad() {
    KickReader();
    CEventScene* scene = BattleEventScene();
    if (scene == nullptr || scene->PollLoad() != 1) return 0;
    if (EventSceneRequested != 0) EventScenePlayed = 1;
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        // Resume lifted the mission's freeze after the movie, so it is put back for the scene that
        // now starts.
        mission->handlersPaused = 1;
        mission->WithdrawRetreatingOfficers();
    }
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    phase = kPhasePlay;
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        fx->SetCovered();
        fx->StartFadeIn();
    }
    return 1;
}

// Answers 1 while it waits, so the battle plays on during the preparation and the cooldown runs
// along with it.
std::int32_t CStateBattle::UpdateEventPrepare(float seconds) {
    KickReader();
    eventCooldown -= EventTime(seconds);
    if (EventSceneContextBusy != 0) return 1;
    const SBattleRequests* requests = Requests();
    // The request is read again because it may be gone by the time the job has finished; the event
    // is then ended and play goes on.
    if (GetEventSceneContext() != nullptr && requests != nullptr && requests->pendingBattleEvent >= 0) {
        // Raised before the submit for the same reason as the context's busy mark: UpdateEventLoad
        // takes 0 without a ready context as a failed load.
        EventSceneBusy = 1;
        SubmitBackgroundJob(kJobLoadEvent, static_cast<std::uint32_t>(requests->pendingBattleEvent), 0, 0, 0,
                            0, 0);
        phase = kPhaseEventLoad;
    } else {
        EndEvent(true);
    }
    return 1;
}

std::int32_t CStateBattle::UpdateEventLoad(float seconds) {
    KickReader();
    const CEventSceneContext* context = GetEventSceneContext();
    if (EventSceneBusy == 0 && (context == nullptr || context->ready == 0)) {
        EndEvent(true);
        return 1;
    }
    // The cooldown keeps running here, so that a load quicker than it does not hold the battle for ever.
    eventCooldown -= EventTime(seconds);
    // The battle goes on until the cooldown has run out, even when the load is done earlier. A
    // load that is still busy then is waited for in the push phase instead.
    if (eventCooldown > 0.0f) return 1;
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetCovered();
    phase = kPhaseEventPush;
    if (SBattleRequests* requests = Requests(); requests != nullptr) requests->pendingBattleEvent = -1;
    BattleHudWords.paused = 1;
    // Ends the frame here, so the driver does not step once more behind the screen that was just
    // covered.
    return 0;
}

std::int32_t CStateBattle::UpdateEventPush() {
    KickReader();
    const CEventSceneContext* context = GetEventSceneContext();
    if (context == nullptr || (EventSceneBusy == 0 && context->ready == 0)) {
        EndEvent(true);
        return 1;
    }
    // The context exists but has no window yet: the phase is kept and asked again next frame, with
    // PreDraw leaving out the stage.
    if (!context->HasWindow()) return 1;
    if (GetBattleRequestQueue().IsPending()) {
        Push(kEventQueueId, 0);
    } else {
        Push(kEventSceneStateId, context->sceneIndex, 1);
    }
    SetKeyboardMode(kKeyboardMenu);
    phase = kPhaseEventReturn;
    return 1;
}

// Runs once the pushed state has popped. It waits for a running fade, then ends the load before
// the context is released, and play resumes.
std::int32_t CStateBattle::UpdateEventReturn() {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return 0;
    if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr) context->EndLoad();
    ReleaseEventSceneContext();
    if (fx != nullptr) fx->ClearFade();
    phase = kPhasePlay;
    return 1;
}

// The common way out for an event that failed or was withdrawn, also used by Leave. With
// resetPhase the battle is put back into play; Leave passes false, since it has no play to return
// to.
void CStateBattle::EndEvent(bool resetPhase) {
    // The reads must have finished before the context they load for is released below.
    WaitForBackgroundReads();
    if (CEventSceneContext* context = GetEventSceneContext(); context != nullptr) context->EndLoad();
    ReleaseEventSceneContext();
    EventSceneContextBusy = 0;
    EventSceneBusy = 0;
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->ClearFade();
    eventCooldown = 0.0f;
    if (SBattleRequests* requests = Requests(); requests != nullptr) requests->pendingBattleEvent = -1;
    GetBattleRequestQueue().Reset();
    // Jobs held back for the event are given back here too; otherwise a failed event would leave
    // them waiting.
    ResubmitSavedJobs();
    if (!resetPhase) return;
    ClearMissionFreeze();
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags &= ~kSessionEventScene;
    BattleHudWords.paused = 0;
    phase = kPhasePlay;
}

std::int32_t CStateBattle::UpdateOpening(float step, float seconds) {
    GetTitleCardWindow().Update(step);
    // The timer is tested before time is added, so the card opens on the frame after the limit was
    // reached.
    if (openingTimer >= kOpeningSeconds) {
        phase = kPhaseTitleCard;
        // The driver's step stays frozen for as long as the card is up; StartPlay clears it.
        if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->stepFrozen = 1;
        GetTitleCardWindow().Open();
    } else {
        openingTimer += seconds;
    }
    return 1;
}

// Three stages kept in the flags and tested from the last to the first: closing, shown, still
// appearing. One call therefore makes at most one change of stage.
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
            // Play starts when the reversed wipe has uncovered the battle, or at once without a
            // screen effect manager.
            if (fx == nullptr || !fx->IsSlotBusy(CScreenFxManager::kWipe2)) StartPlay();
        }
    } else if ((flags & kFlagCardShown) != 0) {
        const bool confirmed =
            (flags & kFlagNoConfirm) != 0 ||
            (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
        if (confirmed) {
            // The sound answers a real press, so a card that closes by itself stays silent.
            if ((flags & kFlagNoConfirm) == 0) GetSeManager().PlaySeByCode(kConfirmSoundCode);
            card.Close();
            card.ReleaseTexture();
            if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(CHelpBar::kNoLine);
            // Nothing is pending that would take the screen over: the card reveals the battle.
            flags |= kFlagCardClosing;
            if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartWipe2Reverse();
            // The music begins with the wipe, before StartPlay, so it is already heard as the
            // battle comes into view.
            StartBattleMusic((flags & kFlagRestart) != 0);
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

// Undoes the holds set by Enter and UpdateOpening, then starts the opening sequence over the
// running battle.
void CStateBattle::StartPlay() {
    ClearMissionFreeze();
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags &= ~kSessionFrozen;
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) {
        driver->stepFrozen = 0;
        driver->hudHidden = 0;
    }
    phase = kPhasePlay;
    CBattleIntroSequence* intro = GetBattleIntroSequence();
    if (intro != nullptr) {
        // The two values are written before the sequence is started, so that its start finds them
        // in place.
        intro->phaseValues[0] = kIntroPhaseValues[0];
        intro->phaseValues[1] = kIntroPhaseValues[1];
    }
    StartBattleIntroSequence();
    // While this flag is set StepIntro runs the sequence and TryPause leaves the start button to
    // it. Without a sequence it stays clear, so pausing is possible sooner.
    if (intro != nullptr) flags |= kFlagIntroRunning;
}

void CStateBattle::StepIntro(float seconds) {
    // A battle that ends during its opening fades out for good: the opening neither runs on nor fades back.
    if (phase == kPhaseEnd) {
        flags &= ~(kFlagIntroRunning | kFlagIntroFadeBack);
        return;
    }
    if ((flags & kFlagIntroRunning) != 0) {
        CBattleIntroSequence* intro = GetBattleIntroSequence();
        UpdateBattleIntroSequence(intro, seconds);
        // The sequence reports its end by dropping its running bit; the screen may still be dark
        // from a skip, so a fade back is noted.
        if (intro == nullptr || (intro->flags & CBattleIntroSequence::kRunning) == 0) {
            flags &= ~kFlagIntroRunning;
            flags |= kFlagIntroFadeBack;
        }
    }
    if ((flags & kFlagIntroFadeBack) == 0) return;
    CScreenFxManager* fx = GetScreenFxManager();
    // A fade already running is left to finish first; the flag stays set and this is tried again
    // next frame.
    if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return;
    flags &= ~kFlagIntroFadeBack;
    if (fx != nullptr) fx->StartFadeIn();
}

void CStateBattle::StartBattleMusic(bool restart) {
    CProgressRecord* record = Record();
    if (record == nullptr) return;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const CBattleProgress& battle = record->battle;
    // On a restart the record's track is played: with track 12 and override 255 it is 12, with
    // override 40 it is 40. A track of 255 plays nothing, even with an override set.
    if (restart) {
        if (battle.musicTrack < 255)
            music.Play(battle.musicOverride != 255 ? battle.musicOverride : battle.musicTrack, 0);
        return;
    }
    const CParamDatabase* parameters = GetParamDatabase();
    const std::uint32_t entry = battle.setup.stageEntry;
    // A stage entry outside the table, or a missing database, leaves the music as it is.
    if (parameters == nullptr || entry >= std::size(parameters->battleRows)) return;
    const BattleRow& row = parameters->battleRows[entry];
    music.Play(row.MusicTrack(), row.MusicSection());
}

// The stage is left out while an event is being handed over, when the screen is covered or belongs
// to the pushed state.
void CStateBattle::PreDraw() {
    if (phase == kPhaseEventPush || phase == kPhaseEventReturn) return;
    if (CStageFrameDriver* driver = Driver(); driver != nullptr) driver->Draw();
}

// The order of the calls decides what lies on top: caption, HUD, overlay, late HUD, then the card,
// and the black cover for a movie last.
void CStateBattle::Draw() {
    const std::uint32_t battle = Record() != nullptr ? BattleFlags() : 0;
    const bool demo = (battle & kBattleDemo) != 0;
    if (CEventScene* scene = BattleEventScene();
        !demo && scene != nullptr && scene->loadState == CEventScene::kStatePlaying) {
        scene->DrawCaption();
    }
    if ((battle & kBattleHudHidden) == 0) DrawBattleHud();
    if (demo) {
        // The 2D commands queued so far are sent to the device first, so that the demo's texture
        // is drawn after them.
        Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
        GetLocalizedTexture().Draw(1);
    } else if (CStageFrameDriver* driver = Driver(); driver != nullptr) {
        driver->DrawOverlay();
    }
    if ((battle & kBattleHudHidden) == 0) DrawBattleHudLate();
    if (phase == kPhaseEventSceneLoad) DrawLoadingIndicatorStep();
    if (phase == kPhaseOpening || phase == kPhaseTitleCard) {
        // White behind the card: full during the opening, then thinning as the card appears. At
        // half of kCardSeconds the fraction is 0.5, an alpha of 127; the max keeps it from going
        // below 0.
        const float backdrop =
            phase == kPhaseOpening ? 1.0f : std::max(kCardSeconds - cardShowTimer, 0.0f) / kCardSeconds;
        FillScreen(Opacity(backdrop) | 0xFFFFFFu);
        GetTitleCardWindow().Draw();
        if ((flags & kFlagCardCloseFade) != 0) FillScreen(Opacity(cardCloseTimer / kCardSeconds));
    }
    if ((flags & kFlagMoviePushed) != 0) FillScreen(Opacity(1.0f));
}

void CStateBattle::PostDraw() {
    if (CEffectManager* effects = GetEffectManager(); effects != nullptr)
        effects->DrawLayer(CEffectManager::kScreenLayer);
}

// Takes the popped state's answers: b of 1 ends the battle, a of 1 skips the playing event scene,
// and d tells what the event queue ran.
void CStateBattle::Resume(std::int32_t a, std::int32_t b, std::int32_t /*c*/, std::int32_t d) {
    CScreenFxManager* fx = GetScreenFxManager();
    if (b == 1) {
        if (fx != nullptr) fx->FadeOutTimed(kEndFadeSeconds);
        phase = kPhaseEnd;
        // Leaves sound paused and the keyboard in menu mode, since the battle is not coming back;
        // Leave stops the voices and music.
        return;
    }
    if (a == 1) {
        flags |= kFlagSkipEventScene;
        GetSeManager().GetRequestPool().StopAll();
        if (fx != nullptr) fx->SetCovered();
        // A delayed fade-in left from earlier would uncover the screen during the skip, so it is
        // cancelled.
        fadeInDelay = 0;
    } else if (SBattleRequests* requests = Requests(); requests != nullptr) {
        requests->eventReturn = 0;
    }
    if ((flags & kFlagMoviePushed) != 0) {
        if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) effects->SetAllEnabled(1);
        flags &= ~kFlagMoviePushed;
    }

    // The state that popped: after a movie the battle comes back from black.
    const std::int32_t popped = GetSceneStateManager().previousId;
    // The queue's state can have run either kind: d of 1 counts as a movie and 0 as an event.
    const bool afterMovie = popped == kMovieId || (popped == kEventQueueId && d == 1);
    const bool afterEvent = popped == kEventSceneDriverId || (popped == kEventQueueId && d == 0);
    if (afterMovie) {
        ClearMissionFreeze();
        if (fx != nullptr) fx->SetCovered();
        // The battle's event scene that the movie led to loads behind the black screen.
        if (CEventScene* scene = BattleEventScene(); scene != nullptr && EventSceneRequested != 0) {
            scene->BeginLoad(EventSceneRequest.sceneId);
            // Update polls the load in this phase, and UpdateEventSceneLoad does the fade-in. In
            // the other case the countdown in Update does it.
            phase = kPhaseEventSceneLoad;
        } else {
            fadeInDelay = kMovieFadeInDelay;
        }
    }
    ResubmitSavedJobs();
    // Ambient sound was stopped for the movie, so it needs a new countdown; after a plain pause
    // none is set, and under kBattleNoPause it stays off.
    if ((afterMovie || afterEvent) && Record() != nullptr && (BattleFlags() & kBattleNoPause) == 0) {
        GetSeManager().ambientStartCountdown = kAmbientStartFrames;
        GetSeManager().ambientFadeIn = kAmbientFadeMs;
    }
    // The counterpart of PauseSound; voices and effects held by the pause menu go on from here.
    CSoundSystem::GetVoiceStreamPlayer().ResumeAll();
    GetSeManager().GetRequestPool().ResumeAll();
    SetKeyboardMode(kKeyboardBattle);
}

void CStateBattle::Leave() {
    if (CProgressRecord* record = Record(); record != nullptr) record->battle.jobRequestCount = 0;
    // Waits for the reads and releases an event context that may still be loading, without
    // touching the phase or the mission.
    EndEvent(false);
    GetSeManager().StopAmbient(CSeManager::kAmbientStopFadeMs);
    // Cleared together with the stop, so that no countdown is left to start the ambient sound
    // after the battle.
    GetSeManager().ambientStartCountdown = 0;
    CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->Drain();
    // The frame rate is set again from the player's setting on the way out: 1 gives 30 frames per
    // second, other values 60.
    if (SystemSettings.values[kSettingVsync] == 1) {
        GetApplication().SetFrameRate30();
    } else {
        GetApplication().SetFrameRate60();
    }
}
