/*
 * Drives the battle state one frame at a time against live global managers and checks what comes
 * out: its phase, its flags, the committed scene transition, sounds, fades and how often the
 * battle frame ran. The fixture builds the managers, and a test then enters the state, brings it
 * into play, writes its inputs into the progress record, the pads or online objects, and steps
 * frames until a condition holds. Elapsed time is the frame count times the frame time of the
 * chosen rate. Much of the state under test is global, so cases put back what they change, and a
 * transition has to be taken before the next one can be told apart from it.
 */
#include "flow/state_battle.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/render/model_display_scene.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/scene/event_scene.h"
#include "game/scene/event_scene_context.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/title_card_window.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/battle_request_queue.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"

namespace {

using S = CStateBattle;

// A frame rate of the application's fake clock: the frame time in seconds and the step in nominal frames.
struct SRate {
    // Also the number of frames in one second of a test, used to turn waits in seconds into loop
    // counts.
    std::int32_t fps;
    float seconds;
    // Passed to the state's update. A nominal frame is 1/60 s, so a 30 fps frame counts as 2.0.
    float step;
};
// Tests that loop over both rates show that a span is kept in time and not in frames: 0.75 s is 45
// frames at 60 fps but about 23 at 30 fps.
constexpr SRate kRates[] = {{60, 1.0f / 60.0f, 1.0f}, {30, 1.0f / 30.0f, 2.0f}};

// A transition the state committed.
struct STransition {
    std::int32_t id;
    std::int32_t mode;
    // The first enter argument. The remaining three are read separately through LaterArgs.
    std::int32_t a;
    // Compares all three fields, so an expected transition also fixes the mode and the argument,
    // not just the target state.
    bool operator==(const STransition&) const = default;
};

// Lets a failed expectation print the transition in words; without it the test library would show
// raw bytes. It stands in the same namespace as the struct so that argument-dependent lookup finds
// it.
std::ostream& operator<<(std::ostream& out, const STransition& t) {
    return out << "{" << t.id << " mode " << t.mode << " a " << t.a << "}";
}

// A push keeps the battle underneath, to be resumed later; a replace is what the tests expect when
// the battle is over.
constexpr std::int32_t kPush = CSceneStateManager::ModePush;
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
// Equals what ResetManager leaves behind, so taking a transition when nothing was committed
// compares equal to this.
constexpr STransition kNone = {kSceneStateNone, CSceneStateManager::ModeDone, 0};
// Sound codes (bank x 128 + id): the card's confirmation and the pause.
constexpr std::int32_t kConfirmSound = 2;
// By the formula above this is bank 0, id 23.
constexpr std::int32_t kPauseSound = 23;
// A pad button bit. SetUp stores the same value as the confirm setting, so pressing it counts as a
// confirmation whatever the default setting is.
constexpr std::uint32_t kConfirm = 4;

// Sets up the managers that the battle state reaches through globals, and offers helpers to step
// it and to read what it did. The battle manager and camera director are members of the fixture,
// so the global table may point at them only until TearDown has cleared it.
class StateBattleTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion inside a called function only leaves that function, so each set-up
        // stage is followed by this check before the next one builds on it.
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        // The managers are created in this order and TearDown releases them in the reverse order.
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_NE(CreateStageFrameDriver(GetPool(1)), nullptr);
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        ASSERT_NE(CreateBattleMission(GetPool(1), GetPool(1)), nullptr);
        ASSERT_NE(CreateHelpBar(), nullptr);
        // Not owned: the record is global and outlives a single state, which is why cases reset
        // the words they depend on before entering.
        record = GetProgressRecord();
        ConfirmButtonSetting = static_cast<std::int32_t>(kConfirm);
        SetRate(kRates[0]);
        ResetManager();
        // Earlier tests may leave a reset asked for.
        GetSceneStateManager().flags = 0;
        // Both words are cleared because the reset test raises them, and a leftover request would
        // end a battle on its first frame of play.
        OnlineModeFlag = 0;
        OnlineRequestWord = 0;
        ReleasePads();
        // Taking the sounds empties the list, so a test sees only the ones it caused itself.
        TakeSounds();
    }

    void TearDown() override {
        // The entry may point at the fixture's own battle member, which dies with the fixture, so
        // it has to go before anything later can look it up.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        GetBattleRequestQueue().Reset();
        ReleaseEventSceneContext();
        EventSceneContextBusy = 0;
        EventSceneBusy = 0;
        EventSceneRequested = 0;
        EventScenePlayed = 0;
        EventSceneBlocked = 0;
        EventLayerRequest = 0;
        // Tests that make a background reader release it themselves at the end of each round; this
        // covers a test that a fatal assertion left early.
        ReleaseBackReadMgr();
        SystemSettings.values[kSettingPostEffect] = 0;
        ResetManager();
        ReleasePads();
        GetTitleCardWindow().open = 0;
        BattleHudWords = {};
        // The notice widget, the channel and the session are locals of the tests that install
        // them, so the global pointers must not be kept for the next test.
        SetHudNoticeWidget(nullptr);
        Requests().pendingNotice = SBattleRequests::kNoNotice;
        ResetMessageWindow();
        GetNetworkSystem().channel = nullptr;
        GetNetworkSystem().peerLost = 0;
        GetNetworkSystem().ReleaseSessionMachine();
        SetOnlineSession(nullptr);
        DestroyHelpBar();
        DestroyBattleMission();
        ReleaseGameSystemManager();
        ReleaseStageFrameDriver();
        ReleaseScreenFxManager();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Brings the scene manager to "nothing requested, nothing current". The previous state's id
    // and the manager's flags are left alone, so tests that use those set or clear them on their
    // own.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        // Clears every enter argument, which is why the later arguments have to be read before a
        // transition is taken.
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    // Drops any pending or shown error and the given answer, and closes the three boxes, so that
    // an error raised by one case cannot hold back or answer for the next.
    static void ResetMessageWindow() {
        CSystemMessageWindow& window = GetSystemMessageWindow();
        window.pendingError = 0;
        window.shownError = 0;
        window.active = 0;
        window.mode = CSystemMessageWindow::kModeIdle;
        window.answer = 0;
        window.flags = 0;
        window.busyBox.Close();
        window.errorBox.Close();
        window.rowBox.Close();
    }

    // Reads the committed transition and then resets the manager. A second call without a new
    // commit therefore gives kNone, and a loop that waits for another transition starts from a
    // clean manager.
    static STransition TakeTransition() {
        CSceneStateManager& manager = GetSceneStateManager();
        const STransition transition = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager();
        return transition;
    }

    static void ReleasePads() {
        GetPadState(0).Clear();
        GetPadState(1).Clear();
    }

    // The rate is kept in two places that must agree: Frame takes the step and the seconds from
    // the fixture, while code that asks the application for the frame time gets stepSeconds.
    void SetRate(const SRate& rate) {
        this->rate = rate;
        GetApplication().stepSeconds = rate.seconds;
    }

    // One frame: the state's update, then the screen effects as the render step steps them; the pads' presses
    // last this frame only.
    void Frame(S& state) {
        // The state goes first, so a fade it starts is already stepped once in the same frame, and
        // the end of an effect is seen by the state one frame later.
        state.Update(rate.step);
        GetScreenFxManager()->Update(rate.seconds);
        ReleasePads();
    }

    // Frames until the condition holds after one (at most two minutes); their number, or -1.
    template <class Condition>
    int FramesUntil(S& state, Condition condition) {
        // At most 7,200 frames at 60 fps or 3,600 at 30 fps. The condition is evaluated after the
        // frame, so a button it presses is taken by the next frame, and the smallest possible
        // result is 1.
        for (int frame = 1; frame <= 120 * rate.fps; ++frame) {
            Frame(state);
            if (condition()) return frame;
        }
        // Time expectations fail on this value as well, since -1 frame is a negative time far from
        // any expected span.
        return -1;
    }

    // Entered and through the opening and the card, the card confirmed as soon as it asks for it: play.
    void EnterPlay(S& state) {
        // Enters with whatever flags the record holds, so callers set the battle flags and the
        // online switch to the wanted start before calling and change them for the case
        // afterwards.
        state.Enter(0, 0, 0, 0);
        const int frames = FramesUntil(state, [&] {
            // The press is set after the frame that raised the flag and is taken by the following
            // one.
            if ((state.flags & S::kFlagCardShown) != 0) GetPadState(0).pressed = kConfirm;
            return state.phase == S::kPhasePlay;
        });
        // A failure here leaves only this helper; the calling test continues.
        ASSERT_GT(frames, 0);
        // The condition may have pressed confirm again after the last frame, and that press would
        // otherwise reach the test's first frame.
        ReleasePads();
        TakeSounds();
    }

    static CStageFrameDriver& Driver() { return *GetStageFrameDriver(); }

    // A battle manager with one camera set for player 0, for the tests that need its event scene or cameras.
    CBattleManager& InstallBattle() {
        // One set, used by player 0; player 1 is marked as having none. Calling this again in a
        // loop does not clear the battle's other fields, such as the event scene's load state or
        // the special views, so cases write the ones they rely on.
        director.setCount = 1;
        battle.cameraDirector = &director;
        battle.cameraSet[0] = 0;
        battle.cameraSet[1] = CBattleManager::kNone;
        BattleManagerTable[kBattleManagerSlot] = &battle;
        return battle;
    }

    SBattleRequests& Requests() { return record->requests; }

    CCameraDirector director;
    CBattleManager battle;
    CBarePostEffects postEffects;

    // Online play (the battle mode byte and the online flags word).
    void GoOnline() {
        // Tests of the pause and of the end switch only this byte; those of the missing
        // confirmation, the peer and the supervision need the flags word as well.
        record->setup.bonusSwitch = 1;
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    }

    CProgressRecord* record = nullptr;
    SRate rate = kRates[0];
};

// The seconds that `frames` frames of the rate cover reach `seconds` and pass it by at most one frame (the
// timers add the frame time in floats, so a sum meant to meet it exactly may fall just short).
void ExpectLasts(int frames, float seconds, const SRate& rate) {
    // Example at 30 fps with 0.75 s: 22 frames are 0.733 s and fail, 23 are 0.767 s and pass, 24
    // are 0.8 s and exceed the limit of 0.783 s. At 60 fps both 45 and 46 frames pass.
    EXPECT_GE(frames * rate.seconds, seconds - 1e-4f);
    EXPECT_LE(frames * rate.seconds, seconds + rate.seconds + 1e-4f);
}

// For spans that a screen effect ends, or that chain several waits: each ends within a frame or two of the
// state's look at it.
void ExpectAbout(int frames, float seconds, const SRate& rate, int slack = 2) {
    // With the default slack, one second at 60 fps accepts 58 to 62 frames. Longer chains pass a
    // larger slack, as every link may add its own frame or two.
    EXPECT_NEAR(frames * rate.seconds, seconds, slack * rate.seconds + 1e-4f);
}

TEST_F(StateBattleTest, TheOpeningHoldsThenTheCardWaitsForConfirmThenPlayAndMusicStartAtEitherRate) {
    for (const SRate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.fps << " fps");
        SetRate(r);
        S state;
        // The driver lives on through both rates, so runs are measured as a difference from here.
        const std::uint32_t runsBefore = Driver().runCount;
        state.Enter(0, 0, 0, 0);
        EXPECT_EQ(state.phase, S::kPhaseOpening);
        // Entering hides the HUD, freezes the session and pauses the mission's handlers; the end
        // of this test checks that play undoes all three.
        EXPECT_EQ(Driver().hudHidden, 1);
        EXPECT_NE(GetGameSystemManager()->sessionFlags & S::kSessionFrozen, 0u);
        EXPECT_EQ(GetBattleMission()->handlersPaused, 1);

        // The opening: the battle frame runs, unfrozen, for 0.75 s behind the white backdrop.
        int frames = FramesUntil(state, [&] { return state.phase == S::kPhaseTitleCard; });
        // The count includes the frame on which the phase changes, so one is taken off before
        // comparing it with the opening's length.
        ExpectLasts(frames - 1, S::kOpeningSeconds, r);
        // The battle frame ran once for every counted frame, the one that switches to the card
        // included.
        EXPECT_EQ(Driver().runCount - runsBefore, static_cast<std::uint32_t>(frames));
        // From the card on the driver is frozen, and it stays so until play begins.
        EXPECT_EQ(Driver().stepFrozen, 1);
        EXPECT_EQ(GetTitleCardWindow().open, 1);

        // A confirm before the card asks for it is not taken.
        GetPadState(0).pressed = kConfirm;
        Frame(state);
        // The early press neither brings the card forward nor closes it, and the missing sound
        // shows that it was not accepted.
        EXPECT_EQ(state.flags & (S::kFlagCardShown | S::kFlagCardClosing), 0u);
        EXPECT_TRUE(TakeSounds().empty());

        // The card asks for confirmation with its help line 1.25 s after it appeared.
        frames = 1 + FramesUntil(state, [&] { return (state.flags & S::kFlagCardShown) != 0; });
        // The frame with the early confirm already belonged to the card, hence the 1 added above;
        // the 1 taken off here is again the frame that sees the timer run out. At 60 fps the 1.25
        // s are 75 frames.
        ExpectLasts(frames - 1, S::kCardSeconds, r);
        EXPECT_EQ(GetHelpBar()->currentLine, S::kCardHelpLine);
        // Three more seconds without a press: a card that wants a confirmation does not close by
        // itself, and the early press was not remembered.
        for (int wait = 0; wait < 3 * r.fps; ++wait) Frame(state);
        EXPECT_EQ(state.phase, S::kPhaseTitleCard);

        GetPadState(0).pressed = kConfirm;
        Frame(state);
        // Closing the window, the sound and the music all happen in the frame that takes the
        // confirmation, while the battle stays frozen until the reveal is over.
        EXPECT_EQ(GetTitleCardWindow().open, 0);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kConfirmSound});
        // The sample battle's music row: track 1.
        EXPECT_EQ(CSoundSystem::GetBgmPlayer().GetEffectiveTrack(), 1);
        EXPECT_EQ(Driver().stepFrozen, 1);

        // Play starts once the card's reveal has run.
        frames = FramesUntil(state, [&] { return state.phase == S::kPhasePlay; });
        // A screen effect decides when this span ends, so the looser check is used.
        ExpectAbout(frames, CScreenFx::kDefaultDuration, r);
        EXPECT_EQ(Driver().stepFrozen, 0);
        EXPECT_EQ(Driver().hudHidden, 0);
        EXPECT_EQ(GetGameSystemManager()->sessionFlags & S::kSessionFrozen, 0u);
        EXPECT_EQ(GetBattleMission()->handlersPaused, 0);
        EXPECT_EQ(GetBattleMission()->officersWithdrawn, 0);
        // Reaching play commits no scene transition; it is a change of phase within the same
        // state.
        EXPECT_EQ(TakeTransition(), kNone);
        state.Leave();
    }
}

TEST_F(StateBattleTest, WithoutConfirmationTheCardClosesByItself) {
    // Set before Enter, because entering is where the state decides whether the card needs a
    // confirmation.
    GoOnline();
    S state;
    state.Enter(0, 0, 0, 0);
    EXPECT_NE(state.flags & S::kFlagNoConfirm, 0u);
    const int frames = FramesUntil(state, [&] { return state.phase == S::kPhasePlay; });
    // Three spans follow one another here, opening, card and reveal. Each may be off by two
    // frames, which gives the slack of 6.
    ExpectAbout(frames, S::kOpeningSeconds + S::kCardSeconds + CScreenFx::kDefaultDuration, rate, 6);
    // No confirmation was taken, so its sound must not be heard either.
    EXPECT_TRUE(TakeSounds().empty());
}

// A moment of the opening or the card, given directly as phase, timers and flags, with the
// full-screen quads it should draw.
struct SCardDrawCase {
    const char* name;
    std::int32_t phase;
    float cardShowTimer;
    float cardCloseTimer;
    std::uint32_t flags;
    // Full-screen quads in drawing order, as ARGB.
    std::vector<std::uint32_t> colours;
};

TEST_F(StateBattleTest, TheOpeningAndTheCardDrawAWhiteBackdropThatFadesAndAClosingBlack) {
    // The white's opacity falls as the show timer rises. At 0.625 of 1.25 s half is left: 0.5 x
    // 255 = 127.5, cut to 127, which is 0x7F. At the full time the alpha is 0, yet the quad is
    // still drawn and therefore still listed. The closing black at 0.625 has alpha 0x7F and comes
    // after the white, so it lies on top.
    const SCardDrawCase cases[] = {
        {"opening", S::kPhaseOpening, 0.0f, 0.0f, 0, {0xFFFFFFFFu}},
        {"card appearing", S::kPhaseTitleCard, 0.625f, 0.0f, 0, {0x7FFFFFFFu}},
        {"card shown", S::kPhaseTitleCard, S::kCardSeconds, 0.0f, S::kFlagCardShown, {0x00FFFFFFu}},
        {"card closing to black", S::kPhaseTitleCard, S::kCardSeconds, 0.625f,
         S::kFlagCardClosing | S::kFlagCardCloseFade, {0x00FFFFFFu, 0x7F000000u}},
        {"play", S::kPhasePlay, 0.0f, 0.0f, 0, {}},
    };
    for (const SCardDrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        S state;
        state.Enter(0, 0, 0, 0);
        // The fields are written after Enter, and no update runs before Draw, so the timers hold
        // exactly the values of the case.
        state.phase = c.phase;
        state.cardShowTimer = c.cardShowTimer;
        state.cardCloseTimer = c.cardCloseTimer;
        state.flags = c.flags;
        state.Draw();
        std::vector<std::uint32_t> colours;
        for (const SQuad& quad : Quads(Finish())) {
            // Keeps a quad only if its first corner is at or beyond the top left and its last
            // within one pixel of the bottom right. Smaller quads drawn in the same pass are
            // ignored.
            const bool fullScreen = quad.corners[0].x <= 0.0f && quad.corners[0].y <= 0.0f &&
                                    quad.corners[3].x >= kWidth - 1.0f && quad.corners[3].y >= kHeight - 1.0f;
            if (fullScreen) colours.push_back(quad.corners[0].color);
        }
        // Compares order as well as colour: black listed before white would fail.
        EXPECT_EQ(colours, c.colours);
        state.Leave();
    }
}

struct SPauseCase {
    const char* name;
    // Updates after Enter before START is pressed; the state is put straight into play.
    int updatesFirst;
    bool twoPlayers;
    // Pads pressing START.
    bool pad1;
    bool pad2;
    bool onlineMode;
    // Starts a fade-out just before the press, so that fade slot 0 is in use when the state looks
    // at the pads.
    bool fadeBusy;
    std::uint32_t battleFlags;
    // The argument is the index of the pad that paused: 0 for the first, 1 for the second.
    STransition expected;
};

// Covers the gates in front of the pause one by one. Three updates followed by the press make it
// the fourth update, which is still refused; with four before it the fifth is accepted. The second
// pad counts only with the two-player flag, and when both press, the first pad wins.
TEST_F(StateBattleTest, PauseIsRefusedDuringTheEntryDelayOnlineUnderAFadeOrWhenBlocked) {
    const STransition pause = {S::kPauseMenuId, kPush, 0};
    const SPauseCase cases[] = {
        {"fourth update", 3, false, true, false, false, false, 0, kNone},
        {"fifth update", 4, false, true, false, false, false, 0, pause},
        {"online mode", 10, false, true, false, true, false, 0, kNone},
        {"fade slot 0 busy", 10, false, true, false, false, true, 0, kNone},
        {"no-pause flag", 10, false, true, false, false, false, S::kBattleNoPause, kNone},
        {"pad 2 of one player", 10, false, false, true, false, false, 0, kNone},
        {"pad 2 of two players", 10, true, false, true, false, false, S::kBattleTwoPlayers,
         {S::kPauseMenuId, kPush, 1}},
        {"both pads", 10, true, true, true, false, false, S::kBattleTwoPlayers, pause},
    };
    for (const SPauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole word is assigned, so flags of the previous case do not carry over.
        record->battle.progressFlags = c.battleFlags;
        record->setup.bonusSwitch = c.onlineMode ? 1 : 0;
        BattleHudWords.paused = 0;
        S state;
        state.Enter(0, 0, 0, 0);
        // Skips the opening and the card, which leaves the number of updates since Enter as the
        // only thing the entry delay can depend on.
        state.phase = S::kPhasePlay;
        for (int update = 0; update < c.updatesFirst; ++update) Frame(state);
        // Started after the waiting updates, so that it cannot run out before the press is looked
        // at.
        if (c.fadeBusy) GetScreenFxManager()->StartFadeOut();
        if (c.pad1) GetPadState(0).pressed = kPadStart;
        if (c.pad2) GetPadState(1).pressed = kPadStart;
        Frame(state);
        const STransition got = TakeTransition();
        EXPECT_EQ(got, c.expected);
        // The HUD's paused word and the pause sound must follow the committed transition exactly:
        // both present with it, both absent when the pause is refused.
        const bool paused = got.id == S::kPauseMenuId;
        EXPECT_EQ(BattleHudWords.paused, paused ? 1 : 0);
        EXPECT_EQ(TakeSounds(), paused ? std::vector<std::int32_t>{kPauseSound} : std::vector<std::int32_t>{});
        // The fade of this case would make the next one refuse its pause.
        GetScreenFxManager()->ClearFade();
        state.Leave();
    }
}

struct SEndCase {
    bool onlineMode;
    std::int32_t result;
    std::int32_t next;
    // Differs from the given result in one case only: a battle still running when it ends online
    // is recorded as left.
    std::int32_t resultAfter;
};

TEST_F(StateBattleTest, TheDecidedBattleFadesOutOverHalfASecondIntoTheEndPictureOrTheSessionEnd) {
    // Only a lost battle goes to the end picture, online or not; won, left and still running go to
    // the session end.
    const SEndCase cases[] = {
        {false, CBattleProgress::kWon, S::kSessionEndId, CBattleProgress::kWon},
        {false, CBattleProgress::kLost, S::kEndPictureId, CBattleProgress::kLost},
        {false, CBattleProgress::kLeft, S::kSessionEndId, CBattleProgress::kLeft},
        {false, CBattleProgress::kRunning, S::kSessionEndId, CBattleProgress::kRunning},
        {true, CBattleProgress::kLost, S::kEndPictureId, CBattleProgress::kLost},
        {true, CBattleProgress::kRunning, S::kSessionEndId, CBattleProgress::kLeft},
    };
    for (const SEndCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "online " << c.onlineMode << ", result " << c.result);
        // The previous case ended with the decided flag set, possibly online and with the screen
        // faded out. All three are undone first, since EnterPlay expects an offline battle with a
        // card to confirm.
        record->battle.progressFlags = 0;
        record->setup.bonusSwitch = 0;
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        // Switched only after play is reached, so that the way into play is the same for every
        // case.
        record->setup.bonusSwitch = c.onlineMode ? 1 : 0;
        record->battle.outcome = c.result;
        // This flag is what starts the end; the outcome set above only selects where it leads.
        record->battle.progressFlags = S::kBattleDecidedA;
        const int frames = FramesUntil(state, [] { return GetSceneStateManager().currentId != kSceneStateNone; });
        ExpectAbout(frames, S::kEndFadeSeconds, rate);
        EXPECT_EQ(TakeTransition(), (STransition{c.next, kReplace, 0}));
        EXPECT_EQ(record->battle.outcome, c.resultAfter);
        // The grade is marked final on the way out, even where nothing online had to be waited
        // for.
        EXPECT_NE(record->battle.progressFlags & kProgressFlagGradeFinal, 0u);
        state.Leave();
    }
}

TEST_F(StateBattleTest, AResumeWithTheEndArgumentEndsTheBattleEvenWhenAskedToSkip) {
    S state;
    EnterPlay(state);
    // The first argument asks to skip the event scene and the second ends the battle. With both
    // set the end wins, so the skip flag stays clear.
    state.Resume(1, 1, 0, 0);
    EXPECT_EQ(state.phase, S::kPhaseEnd);
    EXPECT_EQ(state.flags & S::kFlagSkipEventScene, 0u);
    const int frames = FramesUntil(state, [] { return GetSceneStateManager().currentId != kSceneStateNone; });
    EXPECT_GT(frames, 0);
    EXPECT_EQ(TakeTransition(), (STransition{S::kSessionEndId, kReplace, 0}));
}

// A demo battle with the second at which a button is pressed and the second at which the battle
// should end.
struct SDemoCase {
    const char* name;
    // Seconds of play after which a button is pressed; 0: none.
    float pressAfter;
    float endsAfter;
};

TEST_F(StateBattleTest, ADemoBattleEndsAtAButtonOrAfterItsMinute) {
    const SDemoCase cases[] = {{"a button at 10 s", 10.0f, 10.0f}, {"no button", 0.0f, S::kDemoSeconds}};
    for (const SDemoCase& c : cases) {
        SCOPED_TRACE(c.name);
        record->battle.progressFlags = S::kBattleDemo;
        // A running battle leads to the session end, which the transition below relies on.
        record->battle.outcome = CBattleProgress::kRunning;
        GetScreenFxManager()->ClearFade();
        S state;
        state.Enter(0, 0, 0, 0);
        // The card needs no confirmation in a demo.
        EXPECT_NE(state.flags & S::kFlagNoConfirm, 0u);
        // EnterPlay is not used: the card closes by itself in a demo, and no pad must be touched
        // before the measured span.
        ASSERT_GT(FramesUntil(state, [&] { return state.phase == S::kPhasePlay; }), 0);
        // 10 s at 60 fps give frame 600. For "none" the result is 0, which the counter never
        // equals because it is raised to 1 before the first comparison.
        const int pressAt = static_cast<int>(c.pressAfter * static_cast<float>(rate.fps));
        int frame = 0;
        const int frames = FramesUntil(state, [&] {
            // Pressed on the second pad with a button that is neither START nor confirm, to show
            // that a demo does not depend on those. Frame 601 takes it, which is within the slack.
            if (++frame == pressAt) GetPadState(1).pressed = kPadLD;
            return state.phase == S::kPhaseEnd;
        });
        ExpectAbout(frames, c.endsAfter, rate);
        ASSERT_GT(FramesUntil(state, [] { return GetSceneStateManager().currentId != kSceneStateNone; }), 0);
        EXPECT_EQ(TakeTransition(), (STransition{S::kSessionEndId, kReplace, 0}));
        state.Leave();
    }
}

// The state that was popped off the battle, the resume arguments, and what the battle has to
// restore as a result.
struct SResumeCase {
    const char* name;
    std::int32_t popped;
    std::int32_t a;
    // The fourth resume argument. It is 1 for the event queue when a movie was shown, and the
    // return is then handled like that of a movie.
    std::int32_t d;
    // The screen is covered, then fades in after two updates.
    bool fadesIn;
    // Whether the countdown to the ambient sounds is started again; it is expected after movies
    // and event scenes, not after the pause menu.
    bool ambientArmed;
    bool skipsEventScene;
};

TEST_F(StateBattleTest, AResumeComesBackByThePoppedStateAndAskedSkip) {
    const SResumeCase cases[] = {
        {"pause menu", S::kPauseMenuId, 0, 0, false, false, false},
        {"movie", S::kMovieId, 0, 0, true, true, false},
        {"queued movie", S::kEventQueueId, 0, 1, true, true, false},
        {"event scene", S::kEventSceneDriverId, 0, 0, false, true, false},
        {"skip asked", S::kQuestionId, 1, 0, false, false, true},
    };
    for (const SResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        record->battle.progressFlags = 0;
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        // Set to 0 after play has begun, so that a countdown found later can only come from the
        // resume.
        GetSeManager().ambientStartCountdown = 0;
        GetSceneStateManager().previousId = c.popped;
        state.Resume(c.a, 0, 0, c.d);
        // A reference, so the checks after the following frames see the fade's current state.
        const CScreenFade& fade = GetScreenFxManager()->fade1;
        // The condition groups as (fadesIn or skipsEventScene), so the screen is covered right
        // after the resume in either case.
        EXPECT_EQ(fade.state, c.fadesIn || c.skipsEventScene ? CScreenFx::kFull : CScreenFx::kIdle);
        EXPECT_EQ(GetSeManager().ambientStartCountdown, c.ambientArmed ? S::kAmbientStartFrames : 0);
        EXPECT_EQ(state.flags & S::kFlagSkipEventScene, c.skipsEventScene ? S::kFlagSkipEventScene : 0u);
        Frame(state);
        // The skip request lasts for one update and is then dropped.
        EXPECT_EQ(state.flags & S::kFlagSkipEventScene, 0u);
        if (c.fadesIn) {
            // The first update after the resume still leaves the screen covered; the second turns
            // the fade around.
            EXPECT_EQ(fade.state, CScreenFx::kFull);
            Frame(state);
            EXPECT_EQ(fade.state, CScreenFx::kReverse);
        }
        EXPECT_EQ(state.phase, S::kPhasePlay);
        state.Leave();
    }
}

// An online or offline battle that is decided but still awaits the peer, with the things that may
// end the wait.
struct SPeerCase {
    const char* name;
    bool online;
    bool peerEnds;
    std::int32_t sessionStatus;
    std::uint32_t messageError;
    // The update whose end finds the grade settled.
    int settledAt;
};

// The wait ends at once when the battle is offline, the peer has ended, the session has failed or
// the message window holds an error. Otherwise only the limit on waited updates ends it.
TEST_F(StateBattleTest, AnOnlineGradeWaitsForThePeersEndOrForASilentPeerPast1800Updates) {
    const SPeerCase cases[] = {
        {"offline", false, false, COnlineSession::kStatusEstablished, 0, 1},
        {"peer ends", true, true, COnlineSession::kStatusEstablished, 0, 1},
        {"session failed", true, false, 15, 0, 1},
        {"message error", true, false, COnlineSession::kStatusEstablished, CSystemMessageWindow::kErrorConnectionLost,
         1},
        // 1,800 waited updates are still waiting: the 1,802nd update finds 1,801.
        {"silent peer", true, false, COnlineSession::kStatusEstablished, 0, S::kPeerWaitFrames + 2},
    };
    COnlineSession session;
    SetOnlineSession(&session);
    for (const SPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to an undecided offline battle, so that the card asks for its confirmation and
        // EnterPlay can finish.
        record->battle.progressFlags = 0;
        record->setup.bonusSwitch = 0;
        record->SetRunWord(kRunOnlineFlags, 0);
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        if (c.online) GoOnline();
        session.status = c.sessionStatus;
        GetSystemMessageWindow().pendingError = c.messageError;
        // Counted from here because reaching play has run the driver many times already.
        const std::uint32_t runsBefore = Driver().runCount;
        record->battle.progressFlags =
            S::kBattleDecided | S::kBattleAwaitPeerEnd | (c.peerEnds ? S::kBattlePeerEnded : 0u);
        int updates = 0;
        // The limit of 4,000 is more than twice the longest expected wait of 1,802 updates, so a
        // grade that never settles fails the count below instead of hanging the test.
        while ((record->battle.progressFlags & kProgressFlagGradeFinal) == 0 && updates < 4000) {
            Frame(state);
            ++updates;
        }
        EXPECT_EQ(updates, c.settledAt);
        // The own end goes out only while the peer's is awaited.
        const bool awaited = c.online && c.sessionStatus < 15 && c.messageError == 0;
        // The case where the peer has already ended still counts as awaited: the own end is sent
        // in the same single update that settles the grade.
        EXPECT_EQ(record->battle.progressFlags & S::kBattleOwnEndSent, awaited ? S::kBattleOwnEndSent : 0u);
        // The battle frame ran on every one of them, and the battle goes on to its end afterwards.
        EXPECT_EQ(Driver().runCount - runsBefore, static_cast<std::uint32_t>(updates));
        // Settling the grade does not change the phase by itself; the next frame moves on to the
        // end.
        Frame(state);
        EXPECT_EQ(state.phase, S::kPhaseEnd);
        state.Leave();
    }
    // The session is a local of this test and must not stay installed once it is gone.
    SetOnlineSession(nullptr);
}

struct SVsyncCase {
    std::uint32_t vsync;
    std::int32_t rateMode;
    std::int32_t refresh;
};

// Setting 1 stands for 30 frames a second; 0 and 2 both give 60.
TEST_F(StateBattleTest, LeaveRestoresTheFrameRateOfTheVsyncSetting) {
    const SVsyncCase cases[] = {{0, CApplication::kFrameRate60, 60},
                                {1, CApplication::kFrameRate30, 30},
                                {2, CApplication::kFrameRate60, 60}};
    for (const SVsyncCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Vsync " << c.vsync);
        SystemSettings.values[kSettingVsync] = c.vsync;
        // Starts from the other rate, so the check below passes only if leaving the state really
        // changed it.
        GetApplication().frameRateMode =
            c.rateMode == CApplication::kFrameRate60 ? CApplication::kFrameRate30 : CApplication::kFrameRate60;
        // The window runs at the rate already, so no device is made again.
        GetAppWindow().refreshRate = c.refresh;
        S state;
        state.Enter(0, 0, 0, 0);
        state.Leave();
        EXPECT_EQ(GetApplication().frameRateMode, c.rateMode);
        // Leaving reads the setting and must not write it.
        EXPECT_EQ(SystemSettings.values[kSettingVsync], c.vsync);
    }
    // TearDown restores only the post effect setting, so this one is put back here.
    SystemSettings.values[kSettingVsync] = 0;
}

// The arguments of the last committed transition, b to d.
std::vector<std::int32_t> LaterArgs() {
    // Has to be called before TakeTransition, which sets these words to 0.
    const CSceneStateManager& manager = GetSceneStateManager();
    return {manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]};
}

// Follows an event from its request through loading and the pushed scene back into play. The
// loading is spread over background jobs while the battle keeps running, and a cooldown decides
// the earliest moment of the push.
TEST_F(StateBattleTest, AnUnseenMidBattleEventLoadsInTheBackgroundThenPushesItsSceneAfterTheCooldown) {
    constexpr std::int32_t kEvent = 7;
    for (const SRate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.fps << " fps");
        SetRate(r);
        // The entry flags are global and the first rate leaves this one at 0x25, which would make
        // the event count as seen for the second.
        ProgressEntryFlag(kEvent) = 0;
        GetScreenFxManager()->ClearFade();
        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        S state;
        EnterPlay(state);
        Requests().pendingBattleEvent = kEvent;

        // The phases the event goes through, each once, until its scene is pushed.
        std::vector<std::int32_t> phases = {state.phase};
        // Each job ends within the frame that posted it.
        const int frames = FramesUntil(state, [&] {
            // Waits for the reader thread after every frame. Without it the number of frames and
            // the phases seen would depend on how fast the thread runs.
            GetBackReadMgr()->WaitIdle(true);
            // Adds a phase only when it differs from the last one, so a phase that lasts many
            // frames appears once.
            if (state.phase != phases.back()) phases.push_back(state.phase);
            return GetSceneStateManager().currentId != kSceneStateNone;
        });
        // The first job may end within the frame that posted it, so that the preparing phase is not seen.
        std::erase(phases, S::kPhaseEventPrepare);
        // The return phase is entered together with the push, before the event scene has run, so
        // it is already the last one in the list.
        EXPECT_EQ(phases, (std::vector<std::int32_t>{S::kPhasePlay, S::kPhaseEventLoad, S::kPhaseEventPush,
                                                     S::kPhaseEventReturn}));
        // Both jobs ran: the context was made and loaded the event's scene.
        ASSERT_NE(GetEventSceneContext(), nullptr);
        EXPECT_EQ(GetEventSceneContext()->sceneIndex, kEvent);
        // The cooldown of one second holds the push however quickly the event loads.
        ExpectAbout(frames, S::kEventCooldownSeconds, r, 3);
        // The event's number travels as the first argument of the pushed state.
        EXPECT_EQ(TakeTransition(), (STransition{S::kEventSceneStateId, kPush, kEvent}));
        // The request is used up by the push, the HUD is paused and the screen is covered for the
        // scene that takes over.
        EXPECT_EQ(Requests().pendingBattleEvent, -1);
        EXPECT_EQ(BattleHudWords.paused, 1);
        EXPECT_EQ(GetScreenFxManager()->fade1.state, CScreenFx::kFull);
        // Reached, seen and new.
        EXPECT_EQ(ProgressEntryFlag(kEvent), 0x25);

        // The event scene state pops, revealing the battle: the battle waits for the reveal, then plays on.
        GetSceneStateManager().previousId = S::kEventSceneStateId;
        state.Resume(0, 0, 0, 0);
        // Takes the part of the event scene state, which is not run here: the reveal has to be
        // under way for the battle to wait for it.
        GetScreenFxManager()->StartFadeIn();
        const std::uint32_t runsBefore = Driver().runCount;
        const int waited = FramesUntil(state, [&] { return state.phase == S::kPhasePlay; });
        ExpectAbout(waited, CScreenFx::kDefaultDuration, r);
        // The battle held still through the whole reveal and ran only in the frame that returned
        // to play.
        EXPECT_EQ(Driver().runCount - runsBefore, 1u);
        // The context is released on return; the next event makes a new one.
        EXPECT_EQ(GetEventSceneContext(), nullptr);
        EXPECT_EQ(GetScreenFxManager()->fade1.state, CScreenFx::kIdle);
        state.Leave();
        // Each rate makes its own reader, so this one is released before the loop comes round.
        ReleaseBackReadMgr();
    }
}

struct SSeenEventCase {
    const char* name;
    // The mode of player 0's camera set.
    ECameraMode cameraMode;
    // False means the request has to stay pending for the whole run.
    bool eventPlayed;
};

// A seen event needs no scene of its own: it is handled within the play phase, without a push. A
// scripted camera holds it back for as long as it runs.
TEST_F(StateBattleTest, ASeenMidBattleEventPlaysInPlaceAfterItsCooldownUnlessAScriptedCameraRuns) {
    constexpr std::int32_t kEvent = 9;
    const SSeenEventCase cases[] = {{"free camera", kCameraModeFollow, true},
                                    {"battle camera motion", kCameraModeBattleMotion, false},
                                    {"event camera from a setting", kCameraModeSettingEvent, false},
                                    {"event camera from the table", kCameraModeTableEvent, false}};
    for (const SSeenEventCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBattle();
        // One of the bits that a first showing leaves (0x25 = 0x20 + 0x04 + 0x01); it is enough
        // for the event to be treated as seen.
        ProgressEntryFlag(kEvent) = 0x20;
        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        GetBattleRequestQueue().Reset();
        // Queues the same event, so that the test can tell whether handling it also finishes the
        // queue's entry.
        GetBattleRequestQueue().entries[0] = {CBattleRequestQueue::kKindProgressEntry, kEvent, 0};
        GetBattleRequestQueue().count = 1;
        S state;
        EnterPlay(state);
        // Play starts with the opening's follow camera; then the scripted camera plays on for the whole run:
        // a battle camera motion or an event camera.
        CPlayerCameraSet& cameras = director.sets[0];
        cameras.mode = c.cameraMode;
        // Both the motion camera and the event camera are set to run for far longer than the two
        // minutes of the test. The mode alone decides which one, if either, is in force.
        cameras.motionCamera.flags |= CMotionCamera::kLockedTarget;
        cameras.motionCamera.elapsed = 0.0f;
        cameras.motionCamera.duration = 1.0e6f;
        cameras.eventCamera.time = 0.0f;
        cameras.eventCamera.endTime = 1.0e6f;
        Requests().pendingBattleEvent = kEvent;
        // The request falls to -1 once the event has been handled.
        const int frames = FramesUntil(state, [&] { return Requests().pendingBattleEvent < 0; });
        if (c.eventPlayed) {
            ExpectAbout(frames, S::kEventCooldownSeconds, rate);
            // The queue's entry that asked for it is done.
            EXPECT_FALSE(GetBattleRequestQueue().IsPending());
        } else {
            // Two minutes pass without the event being handled, so a scripted camera delays it
            // without any time limit within the run.
            EXPECT_EQ(frames, -1);
        }
        EXPECT_EQ(state.phase, S::kPhasePlay);
        // Neither outcome may leave the battle for another state.
        EXPECT_EQ(TakeTransition(), kNone);
        state.Leave();
        ReleaseBackReadMgr();
    }
}

// Starts in the preparing phase with no background reader made, and checks that the battle is
// released again instead of waiting for a context that does not come.
TEST_F(StateBattleTest, AnEventWhoseContextCannotBeMadeIsDroppedAndPlayGoesOn) {
    S state;
    EnterPlay(state);
    // Set by hand to the values a battle halted for an event has, so that the checks below see
    // them being cleared.
    GetBattleMission()->handlersPaused = 1;
    BattleHudWords.paused = 1;
    Requests().pendingBattleEvent = 3;
    state.phase = S::kPhaseEventPrepare;
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhasePlay);
    EXPECT_EQ(Requests().pendingBattleEvent, -1);
    // No cooldown is left over from the dropped event.
    EXPECT_EQ(state.eventCooldown, 0.0f);
    EXPECT_EQ(GetBattleMission()->handlersPaused, 0);
    EXPECT_EQ(BattleHudWords.paused, 0);
    EXPECT_EQ(TakeTransition(), kNone);
}

struct SMovieCase {
    const char* name;
    // 1 turns the subtitles off, which shows up as 0 in the third enter argument; 0 gives 1 there.
    std::uint8_t subtitleOff;
    bool queued;
    std::int32_t phase;
    std::uint32_t battleFlags;
    // The transition pushed, with its b to d.
    STransition expected;
    std::vector<std::int32_t> laterArgs;
};

// A waiting battle request changes the target: the queue state is pushed with argument 0 instead
// of the movie state with the movie's number. During the title card and in a demo the request
// simply stays pending.
TEST_F(StateBattleTest, APendingMovieIsPushedOverTheBattleOutsideTheOpeningAndDemoPlay) {
    constexpr std::int32_t kMovie = 21;
    const SMovieCase cases[] = {
        {"with subtitles", 0, false, S::kPhasePlay, 0, {S::kMovieId, kPush, kMovie}, {0, 1, 0}},
        {"without subtitles", 1, false, S::kPhasePlay, 0, {S::kMovieId, kPush, kMovie}, {0, 0, 0}},
        {"queued", 0, true, S::kPhasePlay, 0, {S::kEventQueueId, kPush, 0}, {0, 0, 0}},
        {"title card", 0, false, S::kPhaseTitleCard, 0, kNone, {0, 0, 0}},
        {"demo", 0, false, S::kPhasePlay, S::kBattleDemo, kNone, {0, 0, 0}},
    };
    for (const SMovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        record->battle.progressFlags = 0;
        S state;
        EnterPlay(state);
        record->battle.progressFlags = c.battleFlags;
        // Any value other than 0 would do; it shows that the push clears the word.
        record->SetRunWord(kRunSkipRequest, 3);
        GetBattleRequestQueue().Reset();
        // The count alone makes the queue pending; its entry is not filled in.
        if (c.queued) GetBattleRequestQueue().count = 1;
        // Switched on first, so that finding them off after the push proves that the state did it.
        GetPostEffectController()->SetAllEnabled(1);
        Requests().pendingMovie = kMovie;
        Requests().movieSubtitleOff = c.subtitleOff;
        state.phase = c.phase;
        state.Update(rate.step);
        // Read now, since the next line resets the manager and its arguments.
        const std::vector<std::int32_t> later = LaterArgs();
        EXPECT_EQ(TakeTransition(), c.expected);
        const bool pushed = c.expected.id != kSceneStateNone;
        // A refused movie keeps its number in the request, so it is not lost.
        EXPECT_EQ(Requests().pendingMovie, pushed ? -1 : kMovie);
        if (pushed) {
            EXPECT_EQ(later, c.laterArgs);
            EXPECT_NE(state.flags & S::kFlagMoviePushed, 0u);
            EXPECT_EQ(GetPostEffectController()->slots[0][0].drawingEnabled, 0) << "post effects held for the movie";
            EXPECT_EQ(record->RunWord(kRunSkipRequest), 0u);
        }
        // The refused cases leave the request standing in the global record.
        Requests().pendingMovie = -1;
        state.Leave();
    }
}

struct SMovieReturnCase {
    const char* name;
    bool sceneRequested;
    std::int32_t phaseAfter;
    std::int32_t fadeInDelay;
};

// Both ways back find the screen covered. The plain one counts down a delay and fades in by
// itself; with an event scene requested there is no delay, as the scene does the revealing.
TEST_F(StateBattleTest, AfterAMovieTheBattleComesBackFromBlackOrLoadsTheEventSceneItLedTo) {
    const SMovieReturnCase cases[] = {{"plain", false, S::kPhasePlay, S::kMovieFadeInDelay},
                                      {"event scene requested", true, S::kPhaseEventSceneLoad, 0}};
    for (const SMovieReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBattle();
        // The battle is shared by the cases, so a scene left loaded by an earlier one is dropped
        // first.
        battle.eventScene.Unload(0);
        EventSceneRequested = c.sceneRequested ? 1 : 0;
        EventScenePlayed = 0;
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        Requests().pendingMovie = 23;
        Frame(state);
        // Goes through a real push, so that the resume below has the movie flag and the held post
        // effects to undo.
        ASSERT_EQ(TakeTransition().id, S::kMovieId);

        GetSceneStateManager().previousId = S::kMovieId;
        state.Resume(0, 0, 0, 0);
        EXPECT_EQ(state.flags & S::kFlagMoviePushed, 0u);
        EXPECT_EQ(GetPostEffectController()->slots[0][0].drawingEnabled, 1);
        EXPECT_EQ(state.phase, c.phaseAfter);
        EXPECT_EQ(state.fadeInDelay, c.fadeInDelay);
        EXPECT_EQ(GetScreenFxManager()->fade1.state, CScreenFx::kFull);
        // The fixture has no scene table: the scene stands as a finished load leaves it.
        if (c.sceneRequested) battle.eventScene.loadState = CEventScene::kStateLoaded;
        // In the second case this single frame finds the scene loaded and moves from loading back
        // to play.
        Frame(state);
        if (c.sceneRequested) {
            // Loaded: the battle holds still under the scene, which reveals it.
            EXPECT_EQ(state.phase, S::kPhasePlay);
            EXPECT_EQ(battle.eventScene.loadState, CEventScene::kStateLoaded);
            EXPECT_EQ(EventScenePlayed, 1);
            EXPECT_EQ(GetBattleMission()->handlersPaused, 1);
            EXPECT_EQ(GetScreenFxManager()->fade1.state, CScreenFx::kReverse);
        }
        state.Leave();
    }
}

// The conditions under which a scene request may leave the battle, and the transition and fade it
// should cause.
struct SEventSceneCase {
    const char* name;
    std::int32_t pendingScene;
    bool loaded;
    bool blocked;
    bool queued;
    // A request of its own that needs neither a pending nor a loaded scene; its value is passed on
    // as the first argument.
    std::int32_t layerRequest;
    STransition expected;
    // The fade-out's duration, when one started.
    float fadeSeconds;
};

// A pending scene has to be loaded and not blocked; otherwise the battle runs on and the request
// stays. As with movies, a waiting queue takes the place of the direct push.
TEST_F(StateBattleTest, APendingEventScenePushesTheEventSceneDriverOnceLoadedAndNotBlocked) {
    const SEventSceneCase cases[] = {
        {"loaded", 4, true, false, false, 0, {S::kEventSceneDriverId, kPush, 0}, S::kEventSceneFadeSeconds},
        {"queued", 4, true, false, true, 0, {S::kEventQueueId, kPush, 0}, S::kEventSceneFadeSeconds},
        {"not loaded", 4, false, false, false, 0, kNone, 0.0f},
        {"blocked", 4, true, true, false, 0, kNone, 0.0f},
        {"layer request", -1, false, false, false, 1, {S::kEventSceneDriverId, kPush, 1}, S::kEndFadeSeconds},
    };
    for (const SEventSceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBattle();
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        battle.eventScene.loadState = c.loaded ? CEventScene::kStateLoaded : CEventScene::kStateLoading;
        EventScenePlayed = 1;
        EventSceneBlocked = c.blocked ? 1 : 0;
        EventLayerRequest = c.layerRequest;
        GetBattleRequestQueue().Reset();
        if (c.queued) GetBattleRequestQueue().count = 1;
        Requests().pendingEventScene = c.pendingScene;
        const std::uint32_t runsBefore = Driver().runCount;
        Frame(state);
        EXPECT_EQ(TakeTransition(), c.expected);
        const bool pushed = c.expected.id != kSceneStateNone;
        // A push ends the frame before the battle runs.
        EXPECT_EQ(Driver().runCount - runsBefore, pushed ? 0u : 1u);
        const CScreenFade& fade = GetScreenFxManager()->fade1;
        // Forward means the fade-out has started but not finished: the push does not wait for the
        // screen to be covered.
        EXPECT_EQ(fade.state, pushed ? CScreenFx::kForward : CScreenFx::kIdle);
        if (pushed) {
            EXPECT_FLOAT_EQ(fade.duration, c.fadeSeconds);
        }
        // The layer request has no pending scene to use up, so there is nothing to compare for it.
        if (c.pendingScene >= 0) {
            EXPECT_EQ(Requests().pendingEventScene, pushed ? -1 : c.pendingScene);
        }
        // Requests that were refused would otherwise still stand when the next case enters.
        Requests().pendingEventScene = -1;
        EventLayerRequest = 0;
        state.Leave();
    }
}

struct SAbortCase {
    const char* name;
    bool onlineReset;
    bool managerReset;
};

// Either reset must end the battle within one frame, without the fade that a decided battle gets.
TEST_F(StateBattleTest, AResetAbortsTheBattleAtOnceIntoTheSessionEnd) {
    const SAbortCase cases[] = {{"online session reset", true, false}, {"scene stack reset", false, true}};
    for (const SAbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        GetScreenFxManager()->ClearFade();
        S state;
        EnterPlay(state);
        // Even a lost battle, which would end on the end picture.
        record->battle.outcome = CBattleProgress::kLost;
        // The online reset is raised through the mode flag and the request word together.
        OnlineModeFlag = c.onlineReset ? 1 : 0;
        OnlineRequestWord = c.onlineReset ? kOnlineRequestReset : 0;
        GetSceneStateManager().flags = c.managerReset ? CSceneStateManager::kFlagResetRequested : 0;
        const std::uint32_t runsBefore = Driver().runCount;
        Frame(state);
        EXPECT_EQ(TakeTransition(), (STransition{S::kSessionEndId, kReplace, 0}));
        // The abort comes before the battle frame, so the driver does not run once more.
        EXPECT_EQ(Driver().runCount, runsBefore);
        // The screen is covered at once instead of over the end fade's half second.
        EXPECT_EQ(GetScreenFxManager()->fade1.state, CScreenFx::kFull);
        // Both kinds of reset stand in globals and would abort the next case on its way into play.
        OnlineModeFlag = 0;
        OnlineRequestWord = 0;
        GetSceneStateManager().flags = 0;
        state.Leave();
    }
}

struct SPostEffectCase {
    const char* name;
    std::uint32_t setting;
    std::int32_t specialView1;
    std::uint32_t battleFlags;
    // 1 while the stage layout is in force; the alternative level needs it.
    std::int32_t layoutInForce;
    std::int32_t level;
};

// Level 4 comes first and is reached by setting 1 or by a special view, even with the alternative
// flag set. Level 3 needs both the flag and the layout, and everything else gives 2.
TEST_F(StateBattleTest, TheBattleAsksForPostEffectLevelFourForSpecialViewsThreeForTheAlternativeElseTwo) {
    const SPostEffectCase cases[] = {
        {"plain", 0, 0, 0, 1, 2},
        {"PostEffect setting 1", 1, 0, 0, 1, 4},
        {"PostEffect setting 2", 2, 0, 0, 1, 2},
        {"special view of player 2", 0, 1, S::kBattleAltPostEffect, 1, 4},
        {"alternative level", 0, 0, S::kBattleAltPostEffect, 1, 3},
        {"alternative without the layout", 0, 0, S::kBattleAltPostEffect, 0, 2},
    };
    for (const SPostEffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBattle();
        S state;
        EnterPlay(state);
        SystemSettings.values[kSettingPostEffect] = c.setting;
        battle.specialView[1] = c.specialView1;
        record->battle.progressFlags = c.battleFlags;
        Driver().layoutInForce = c.layoutInForce;
        Frame(state);
        EXPECT_EQ(GetPostEffectController()->normalTechnique, c.level);
        // The driver is shared between the cases, so the layout is put back before leaving.
        Driver().layoutInForce = 1;
        state.Leave();
    }
}

TEST_F(StateBattleTest, APresentationsModelSceneHoldsThePlayPhaseWhileItShows) {
    ASSERT_EQ(CreateModelDisplayScene(GetPool(1)), 1);
    S state;
    EnterPlay(state);
    // A value other than 0 marks the scene as showing; the play phase steps aside in the next
    // frame and returns when the flag is cleared.
    SetModelDisplaySceneFlags(1);
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhaseModelScene);
    // The battle goes on under it, and pause is not taken.
    const std::uint32_t runsBefore = Driver().runCount;
    GetPadState(0).pressed = kPadStart;
    Frame(state);
    EXPECT_EQ(Driver().runCount - runsBefore, 1u);
    EXPECT_EQ(TakeTransition(), kNone);
    SetModelDisplaySceneFlags(0);
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhasePlay);
    // A battle decided under it still ends.
    SetModelDisplaySceneFlags(1);
    record->battle.progressFlags = S::kBattleDecidedA;
    Frame(state);
    // The end is reached straight from the model scene's phase, although the scene is still
    // showing.
    EXPECT_EQ(state.phase, S::kPhaseEnd);
    state.Leave();
    // The scene belongs to this test alone, so TearDown does not release it.
    FreeModelDisplayScene();
}

struct SScenePauseCase {
    const char* name;
    std::int32_t sceneState;
    std::int32_t subState;
    // The buttons the camera director lets through to the pause check. Without START in it the
    // press has no effect.
    std::uint32_t pauseMask;
    std::uint32_t battleFlags;
    STransition expected;
};

// While a scene plays, START leads to a question at its pause point and to nothing elsewhere. The
// question is asked even with the no-pause flag set, which otherwise forbids the menu.
TEST_F(StateBattleTest, PauseDuringAnEventSceneAsksTheQuestionOnlyWhereTheSceneAllowsIt) {
    const SScenePauseCase cases[] = {
        {"scene at its pause point",
         CEventScene::kStatePlaying,
         CEventScene::kPhaseNormal,
         kPadStart,
         S::kBattleNoPause,
         {S::kQuestionId, kPush, 0}},
        {"scene elsewhere", CEventScene::kStatePlaying, 0, kPadStart, 0, kNone},
        {"no scene", 0, 0, kPadStart, 0, {S::kPauseMenuId, kPush, 0}},
        {"START outside the director's mask", 0, 0, kPadLD, 0, kNone},
    };
    for (const SScenePauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBattle();
        director.pauseMask = c.pauseMask;
        battle.eventScene.loadState = c.sceneState;
        battle.eventScene.phase = c.subState;
        record->battle.progressFlags = 0;
        BattleHudWords.paused = 0;
        S state;
        EnterPlay(state);
        record->battle.progressFlags = c.battleFlags;
        for (int update = 0; update < S::kEntryDelay; ++update) Frame(state);
        GetPadState(0).pressed = kPadStart;
        Frame(state);
        EXPECT_EQ(TakeTransition(), c.expected);
        // Only the in-battle menu sets the HUD's paused word.
        EXPECT_EQ(BattleHudWords.paused, c.expected.id == S::kPauseMenuId ? 1 : 0);
        // The battle is a member shared by the cases, and a scene still playing would affect the
        // next way into play.
        battle.eventScene.loadState = 0;
        state.Leave();
    }
}

}  // namespace

// Whether the frame ran the online message routines.
bool RanOnlineMessages() {
    // Taking the calls also empties the log, so one call of this function answers for everything
    // since the log was last taken.
    const std::vector<SSeamCall> calls = TakeSeamCalls();
    return std::any_of(calls.begin(), calls.end(), [](const SSeamCall& call) {
        // Compares the text of the name, not the address of the string.
        return std::string_view(call.name) == "UpdateOnlineMessages";
    });
}

// The health of the session and the channel during play, and how one frame of supervision should
// react to it.
struct SSupervisionCase {
    const char* name;
    std::int32_t sessionStatus;
    // Written to both peers, so the ended case means that both have ended.
    std::int32_t peerState;
    std::int32_t channelState;
    std::uint32_t battleFlags;
    std::int32_t phase;
    std::int32_t stopDriver;
    std::uint32_t pendingError;
    bool messages;
};

// Statuses 15 to 17 abort the battle unless both peers have ended; 18 only silences the messages.
// A lost peer on the channel raises an error but lets the messages run. Awaiting the peer's end or
// the no-pause flag stops the messages without any error.
TEST_F(StateBattleTest, OnlineSupervisionStopsAFailedSessionRaisesALostChannelPeerAndRunsTheMessages) {
    constexpr std::int32_t kEstablished = COnlineSession::kStatusEstablished;
    constexpr std::int32_t kCreated = COnlineChannel::kStateCreated;
    constexpr std::int32_t kLost = COnlineChannel::kStatePeerLost;
    constexpr std::int32_t kEnded = COnlineSession::kPeerEnded;
    constexpr std::uint32_t kFailed = CSystemMessageWindow::kErrorFlowFailed;
    const SSupervisionCase cases[] = {
        {"established", kEstablished, 0, kCreated, 0, S::kPhasePlay, 0, 0, true},
        {"session failed 15", 15, 0, kCreated, 0, S::kPhaseOnlineAbort, 1, 0, false},
        {"session failed 17", 17, 0, kCreated, 0, S::kPhaseOnlineAbort, 1, 0, false},
        // Past the failures the session only stops the messages.
        {"session state 18", 18, 0, kCreated, 0, S::kPhasePlay, 0, 0, false},
        {"failed with both peers ended", 15, kEnded, kCreated, 0, S::kPhasePlay, 0, 0, false},
        {"channel peer lost", kEstablished, 0, kLost, 0, S::kPhasePlay, 0, kFailed, true},
        {"awaiting the peer's end", kEstablished, 0, kCreated, S::kBattleAwaitPeerEnd, S::kPhasePlay, 0, 0,
         false},
        {"no mid-battle notices", kEstablished, 0, kCreated, S::kBattleNoPause, S::kPhasePlay, 0, 0, false},
    };
    COnlineSession session;
    COnlineChannel channel;
    SetOnlineSession(&session);
    GetNetworkSystem().channel = &channel;
    ASSERT_NE(GetNetworkSystem().CreateSessionMachine(), nullptr);
    for (const SSupervisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMessageWindow();
        GetScreenFxManager()->ClearFade();
        record->battle.progressFlags = 0;
        // The session and channel are made healthy before EnterPlay, because the previous case may
        // have left a failure in them.
        session.status = kEstablished;
        session.peerStates[0] = session.peerStates[1] = 0;
        channel.state = kCreated;
        S state;
        EnterPlay(state);
        GoOnline();
        record->battle.progressFlags = c.battleFlags;
        session.status = c.sessionStatus;
        session.peerStates[0] = session.peerStates[1] = c.peerState;
        channel.state = c.channelState;
        // Discards the calls logged on the way into play, so that only the next frame is judged.
        TakeSeamCalls();
        // The timer keeps its value between cases, so its advance is measured from here.
        const float timerBefore = GetNetworkSystem().sessionMachine->messageTimers[0];
        Frame(state);
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.stopDriver, c.stopDriver);
        EXPECT_EQ(GetSystemMessageWindow().pendingError, c.pendingError);
        EXPECT_EQ(RanOnlineMessages(), c.messages);
        // The timer moves by one step, 1.0 at 60 fps, exactly when the message routines run.
        EXPECT_EQ(GetNetworkSystem().sessionMachine->messageTimers[0] - timerBefore,
                  c.messages ? rate.step : 0.0f);
        // A stopped battle frame stays stopped.
        if (c.stopDriver != 0) {
            const std::uint32_t runsBefore = Driver().runCount;
            Frame(state);
            EXPECT_EQ(Driver().runCount, runsBefore);
        }
        state.Leave();
    }
    channel.state = COnlineChannel::kStateNone;
}

// Uses status 15, which aborts an online battle whose HUD is shown. First only the HUD is hidden,
// then only the online mode is off, so each condition is shown to hold the supervision back by
// itself.
TEST_F(StateBattleTest, OnlineSupervisionWaitsWhileTheHudIsHiddenAndOffline) {
    COnlineSession session;
    session.status = 15;
    SetOnlineSession(&session);
    S state;
    EnterPlay(state);
    GoOnline();
    Driver().hudHidden = 1;
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhasePlay);
    EXPECT_EQ(state.stopDriver, 0);

    Driver().hudHidden = 0;
    record->setup.bonusSwitch = 0;
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhasePlay);
    state.Leave();
}

TEST_F(StateBattleTest, ALostChannelPeerRaisesItsErrorOnceWhileTheWindowShowsIt) {
    COnlineSession session;
    session.status = COnlineSession::kStatusEstablished;
    COnlineChannel channel;
    SetOnlineSession(&session);
    GetNetworkSystem().channel = &channel;
    S state;
    EnterPlay(state);
    GoOnline();
    CSystemMessageWindow& window = GetSystemMessageWindow();
    // A running window, idle in its flow, takes errors and shows them in its box.
    window.active = 1;
    channel.state = COnlineChannel::kStatePeerLost;
    Frame(state);
    EXPECT_EQ(window.pendingError, CSystemMessageWindow::kErrorFlowFailed);
    // The window has moved the error from pending to shown. The channel stays lost all the while,
    // so a state that raised it again every frame would make the pending word non-zero here.
    for (int frame = 0; frame < 10; ++frame) {
        Frame(state);
        EXPECT_EQ(window.pendingError, 0u);
        EXPECT_EQ(window.shownError, CSystemMessageWindow::kErrorFlowFailed);
    }
    // An error already shown is not replaced.
    window.shownError = CSystemMessageWindow::kErrorConnectionLost;
    Frame(state);
    EXPECT_EQ(window.pendingError, 0u);
    EXPECT_EQ(window.shownError, CSystemMessageWindow::kErrorConnectionLost);
    channel.state = COnlineChannel::kStateNone;
    state.Leave();
}

// A lost peer opens the leave message unless the battle is already won. The battle then ends by
// its outcome: the end picture when lost, the session end otherwise.
TEST_F(StateBattleTest, ALostPeerOpensTheLeaveMessageAndItsLeftAnswerEndsTheBattle) {
    struct SCase {
        const char* name;
        std::int32_t outcome;
        bool ends;
        std::int32_t next;
    };
    const SCase cases[] = {{"undecided", 0, true, S::kSessionEndId},
                           {"lost", CBattleProgress::kLost, true, S::kEndPictureId},
                           {"won", CBattleProgress::kWon, false, 0}};
    COnlineSession session;
    SetOnlineSession(&session);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMessageWindow();
        GetScreenFxManager()->ClearFade();
        session.status = COnlineSession::kStatusEstablished;
        S state;
        EnterPlay(state);
        GoOnline();
        record->battle.outcome = c.outcome;
        GetNetworkSystem().peerLost = 1;
        Frame(state);
        // Holds in both directions: the message has to be open where the battle will end and must
        // not be open after a win.
        EXPECT_EQ(GetSystemMessageWindow().mode == CSystemMessageWindow::kModeLeave, c.ends);
        // No pad is pressed, so the battle ends without input. After a win the loop runs its full
        // two minutes and gives -1.
        const int frames = FramesUntil(state, [&] { return state.phase == S::kPhaseEnd; });
        if (c.ends) {
            ASSERT_GT(frames, 0);
            // The battle frame is stopped as soon as the end begins, while the fade is still
            // running.
            EXPECT_EQ(state.stopDriver, 1);
            EXPECT_TRUE(GetScreenFxManager()->IsSlotBusy(CScreenFxManager::kFade1));
            // The fade runs out into the state after the battle.
            EXPECT_GT(FramesUntil(state,
                                  [&] {
                                      return TakeTransition() == STransition{c.next, kReplace, 0};
                                  }),
                      0);
        } else {
            EXPECT_EQ(frames, -1);
            EXPECT_EQ(state.stopDriver, 0);
        }
        // The lost mark is global and would open the message during the next case's opening or
        // card.
        GetNetworkSystem().peerLost = 0;
        state.Leave();
    }
}

TEST_F(StateBattleTest, TheOnlineAbortWaitsForBothPeersToEndThenFadesOut) {
    COnlineSession session;
    session.status = 16;
    SetOnlineSession(&session);
    S state;
    EnterPlay(state);
    GoOnline();
    Frame(state);
    ASSERT_EQ(state.phase, S::kPhaseOnlineAbort);
    // One ended peer is not enough: for half a second the state stays in the abort phase and
    // commits nothing.
    session.peerStates[0] = COnlineSession::kPeerEnded;
    for (int frame = 0; frame < 30; ++frame) Frame(state);
    EXPECT_EQ(state.phase, S::kPhaseOnlineAbort);
    EXPECT_EQ(TakeTransition(), kNone);

    session.peerStates[1] = COnlineSession::kPeerEnded;
    Frame(state);
    EXPECT_EQ(state.phase, S::kPhaseEnd);
    // The condition takes the transition on every frame. As long as nothing is committed it gets
    // kNone and resets a manager that is already empty, so the waiting is not disturbed.
    const int frames = FramesUntil(state, [&] {
        return TakeTransition() == STransition{S::kSessionEndId, kReplace, 0};
    });
    ExpectAbout(frames, S::kEndFadeSeconds, rate);
    state.Leave();
}

TEST_F(StateBattleTest, AnOnlineBattleStartsWithTheLocalPlayersUnitHeldAtItsPosition) {
    CBattleRoster* roster = CreateTestRoster(GetPool(1));
    ASSERT_NE(roster, nullptr);
    // Both controllers share one unit, so a difference between their goals can only come from
    // which player was served.
    auto unit = std::make_unique<CUnit>();
    unit->position = {12.0f, 3.0f, -7.0f, 1.0f};
    CUnitController controllers[2];
    controllers[0].unit = unit.get();
    controllers[1].unit = unit.get();
    CBattlePlayer players[2];
    players[0].controller = &controllers[0];
    players[1].controller = &controllers[1];
    LendPlayers(*roster, players);
    // Selects the second player, index 1, as the local one.
    record->SetRunWord(kRunLocalPlayer, 1);
    GoOnline();
    S state;
    state.Enter(0, 0, 0, 0);
    // The move goal lies on the ground: the unit's x and z, y 0.
    EXPECT_EQ(controllers[1].moveGoal.x, 12.0f);
    EXPECT_EQ(controllers[1].moveGoal.y, 0.0f);
    EXPECT_EQ(controllers[1].moveGoal.z, -7.0f);
    EXPECT_NE(controllers[1].state & CUnitController::kStateMoveOrder, 0u);
    // Only the local player is served.
    EXPECT_EQ(controllers[0].moveGoal.x, 0.0f);
    EXPECT_EQ(controllers[0].state & CUnitController::kStateMoveOrder, 0u);
    state.Leave();

    // Offline nobody's target is touched.
    controllers[1].moveGoal = {};
    record->setup.bonusSwitch = 0;
    record->SetRunWord(kRunOnlineFlags, 0);
    S offline;
    offline.Enter(0, 0, 0, 0);
    EXPECT_EQ(controllers[1].moveGoal.x, 0.0f);
    offline.Leave();
    record->SetRunWord(kRunLocalPlayer, 0);
    // The players live on this test's stack and are only lent, so they are taken back before the
    // roster is released.
    TakeBackLent();
    ReleaseBattleRoster();
}

// Follows one notice through a busy box, an idle box and a repeated look after it has closed. The
// request is given up only when the box really opens.
TEST_F(StateBattleTest, APendingTutorialNoticeOpensTheIdleNoticeBoxOnceAndMarksItsEntry) {
    constexpr std::int32_t kEntry = 41;
    CHudNoticeWidget notice;
    SetHudNoticeWidget(&notice);
    S state;
    EnterPlay(state);
    ProgressEntryFlag(kEntry) = 0;

    // A box that is still showing another text keeps the entry waiting.
    notice.state = CHudNoticeWidget::kStateShown;
    Requests().pendingNotice = kEntry;
    Frame(state);
    // While the box is busy neither the request nor the entry's flag changes, so the notice is
    // shown later instead of being lost.
    EXPECT_EQ(Requests().pendingNotice, kEntry);
    EXPECT_EQ(ProgressEntryFlag(kEntry), 0);

    notice.state = CHudNoticeWidget::kStateHidden;
    Frame(state);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateOpening);
    EXPECT_STREQ(notice.text, S::kNoticeFallbackText);
    EXPECT_EQ(notice.id, kEntry);
    EXPECT_EQ(notice.displayTime, S::kNoticeSeconds);
    // Reached, seen and new, as a mid-battle event's entry.
    EXPECT_EQ(ProgressEntryFlag(kEntry), 0x25);
    EXPECT_EQ(Requests().pendingNotice, SBattleRequests::kNoNotice);

    // Once the box has closed again the same entry is not shown a second time.
    notice.state = CHudNoticeWidget::kStateHidden;
    // Emptied together with the hidden state, as a box after closing; a second opening would show
    // in the state checked below.
    notice.text[0] = '\0';
    Frame(state);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    state.Leave();

    // Demo play shows no notice.
    record->battle.progressFlags = S::kBattleDemo;
    Requests().pendingNotice = kEntry;
    S demo;
    demo.Enter(0, 0, 0, 0);
    Frame(demo);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    // The request is kept, not dropped, when a demo passes over it.
    EXPECT_EQ(Requests().pendingNotice, kEntry);
    demo.Leave();
    // The record and the entry flags are global, so the demo flag and the entry's mark are cleared
    // for later tests.
    record->battle.progressFlags = 0;
    ProgressEntryFlag(kEntry) = 0;
}
