// State 11, battle play: on top while a battle is played. The battle is built before it enters and released
// by the state after it; this state holds the battle still behind the opening title card, starts play and
// the music once the card is confirmed, pauses into the in-battle menu, pushes the movies, event scenes and
// mid-battle events that the battle asks for, settles the grade when the battle is decided (waiting for the
// online peer's end), and hands over to the end picture (17) or the session end (19). Each frame it steps
// the battle through the stage frame driver.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CHudNoticeWidget;

class CStateBattle final : public CSceneState {
public:
    static constexpr std::int32_t kId = 11;
    static constexpr std::int32_t kMovieId = 2;
    static constexpr std::int32_t kEventSceneDriverId = 12;
    static constexpr std::int32_t kEventSceneStateId = 14;
    static constexpr std::int32_t kEndPictureId = 17;
    static constexpr std::int32_t kSessionEndId = 19;
    static constexpr std::int32_t kPortraitPlateId = 20;
    static constexpr std::int32_t kPauseMenuId = 21;
    static constexpr std::int32_t kQuestionId = 22;
    static constexpr std::int32_t kEventQueueId = 39;

    enum : std::int32_t {
        kPhasePlay = 0,
        kPhaseOnlineAbort = 1,
        kPhaseEnd = 2,
        kPhaseEventSceneLoad = 3,
        kPhaseModelScene = 4,
        kPhaseEventPrepare = 5,
        kPhaseEventLoad = 6,
        kPhaseEventPush = 7,
        kPhaseEventReturn = 8,
        kPhaseOpening = 9,
        kPhaseTitleCard = 10
    };

    // Bits of flags.
    static constexpr std::uint32_t kFlagDemoEnd = 0x1;
    static constexpr std::uint32_t kFlagSkipEventScene = 0x2;
    static constexpr std::uint32_t kFlagCardShown = 0x4;
    static constexpr std::uint32_t kFlagRestart = 0x8;
    static constexpr std::uint32_t kFlagCardClosing = 0x10;
    static constexpr std::uint32_t kFlagCardCloseFade = 0x20;
    static constexpr std::uint32_t kFlagNoConfirm = 0x40;
    static constexpr std::uint32_t kFlagMoviePushed = 0x80;
    // The roster's battle start has run (on the state's first frame).
    static constexpr std::uint32_t kFlagRosterStarted = 0x100;
    // The battle's opening sequence runs; it has stopped on an opaque screen that fades back in once the
    // fade layer is free.
    static constexpr std::uint32_t kFlagIntroRunning = 0x200;
    static constexpr std::uint32_t kFlagIntroFadeBack = 0x400;
    // The values the opening hands the stage when its first and second phases finish.
    static constexpr std::int32_t kIntroPhaseValues[2] = {1, 2};

    // Bits of the progress record's battle flag word that this state reads.
    static constexpr std::uint32_t kBattleDecidedA = 0x1;
    static constexpr std::uint32_t kBattleDecided = 0x2;
    static constexpr std::uint32_t kBattleGradePending = 0x4;
    static constexpr std::uint32_t kBattleDecisionHandled = 0x38;
    static constexpr std::uint32_t kBattleDecidedB = 0x20;
    static constexpr std::uint32_t kBattleNoPause = 0x80;
    static constexpr std::uint32_t kBattleHudHidden = 0x100;
    static constexpr std::uint32_t kBattleAwaitPeerEnd = 0x200;
    static constexpr std::uint32_t kBattlePeerEnded = 0x1000;
    static constexpr std::uint32_t kBattleOwnEndSent = 0x2000;
    static constexpr std::uint32_t kBattleTwoPlayers = 0x8000;
    static constexpr std::uint32_t kBattleAltPostEffect = 0x10000;
    static constexpr std::uint32_t kBattleDemo = 0x80000;

    // The game-system manager's session flags: an event scene plays; the battle is held still.
    static constexpr std::uint32_t kSessionEventScene = 0x4;
    static constexpr std::uint32_t kSessionFrozen = 0x20;

    static constexpr float kOpeningSeconds = 0.75f;
    static constexpr float kCardSeconds = 1.25f;
    static constexpr float kEndFadeSeconds = 0.5f;
    // How long a demo battle plays when no button ends it.
    static constexpr float kDemoSeconds = 60.0f;
    static constexpr std::int32_t kEntryDelay = 5;
    // Updates waited for a silent online peer's end before the grade is settled anyway.
    static constexpr std::int32_t kPeerWaitFrames = 1800;
    // The help line under the shown card.
    static constexpr std::int32_t kCardHelpLine = 123;
    // The net command that tells the peer this side's battle has ended.
    static constexpr std::int32_t kNetCommandBattleEnd = 6;
    static constexpr std::uint32_t kPauseSoundCode = 23;
    // Sound 2 of bank 0: the card is confirmed.
    static constexpr std::uint32_t kConfirmSoundCode = 2;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    static constexpr std::int32_t kAmbientStartFrames = 5;
    static constexpr std::int32_t kAmbientFadeMs = 2000;
    // Seconds a tutorial notice stays open.
    static constexpr float kNoticeSeconds = 45.0f;
    // The text of a notice whose entry has none.
    static constexpr const char* kNoticeFallbackText = "???";
    // Seconds before a pending mid-battle event is looked at again.
    static constexpr float kEventCooldownSeconds = 1.0f;
    // Background job kinds of a mid-battle event: the event-scene context, then the event's data.
    static constexpr std::uint32_t kJobPrepareEvent = 20;
    static constexpr std::uint32_t kJobLoadEvent = 21;
    // The mission's clock when a movie interrupts a won battle without pause.
    static constexpr float kMovieMissionTime = 3.1f;
    static constexpr float kEventSceneFadeSeconds = 0.1667f;
    // Updates of black after a movie before the battle fades back in.
    static constexpr std::int32_t kMovieFadeInDelay = 2;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override;
    void Draw() override;
    void PostDraw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t phase = kPhasePlay;
    std::uint32_t flags = 0;
    float demoTimer = 0.0f;
    std::int32_t entryDelay = 0;
    std::int32_t fadeInDelay = 0;
    float cardShowTimer = 0.0f;
    float cardCloseTimer = 0.0f;
    float openingTimer = 0.0f;
    std::int32_t onlineWaitFrames = 0;
    // 1: the stage frame driver is not stepped.
    std::int32_t stopDriver = 0;
    float eventCooldown = 0.0f;

private:
    // The checks before the phases; each is true when it pushed a state.
    bool CheckPendingMovie();
    bool CheckPendingEventScene();
    void CheckPendingBattleEvent();
    // A pending tutorial notice opens the idle notice box.
    void ShowTutorialNotice(CHudNoticeWidget& notice);
    // The post-effect level the battle frame asks for.
    void UpdatePostEffectLevel();
    // What the mid-battle event's cooldown counts down by: 0 while a player's camera shows a scripted view.
    float EventTime(float seconds) const;
    std::int32_t UpdatePlay(float seconds);
    std::int32_t UpdateEventSceneLoad();
    std::int32_t UpdateEventPrepare(float seconds);
    std::int32_t UpdateEventLoad(float seconds);
    std::int32_t UpdateEventPush();
    std::int32_t UpdateEventReturn();
    // Drops or ends a mid-battle event; with resetPhase the battle plays on.
    void EndEvent(bool resetPhase);
    // The decided battle's grade, settled at once offline and once the peer has ended (or stayed silent)
    // online.
    void SettleGrade();
    // 1 when a pause menu or question was pushed.
    bool TryPause();
    std::int32_t UpdateEnd(bool abort);
    // Phase 1: the battle ends once both online peers have ended theirs.
    std::int32_t UpdateOnlineAbort();
    // Each online frame: the message window, a failed session or a lost peer stop the battle; a lost channel
    // peer raises the window's error; otherwise the online messages run.
    void SuperviseOnline(float step);
    std::int32_t UpdateOpening(float step, float seconds);
    std::int32_t UpdateTitleCard(float step, float seconds);
    // Leaves the opening: the battle's freeze is undone.
    void StartPlay();
    // The opening's frame, and the fade back in after it.
    void StepIntro(float seconds);
    void ClearMissionFreeze();
    void StartBattleMusic(bool restart);
    // Screen to black over the end fade, then the end phase.
    void BeginEnd();
};
