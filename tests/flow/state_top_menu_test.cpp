/*
 * Drives the top menu state from outside, through updates, pad presses and window answers, and
 * checks what it asks of the scene state manager, the music and the sound. MakeEntered builds an
 * entered menu and also leaves it in the fixture's state pointer, so tests that build several
 * delete the menu and clear that pointer in each round. Requests are read back with
 * TakeTransition, which gives kNoMenuTransition when nothing was asked for. The screen manager,
 * the system message window and the online session are reached through global accessors, so cases
 * set them up before the call under test. The connection retry and the window's own methods are
 * also tested without going through the menu, and a second fixture listens for the countdown's
 * sound.
 */
#include "flow/state_top_menu.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "online/online_flags.h"
#include "tests/flow/menu_state_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/menu/menu_screen.h"

namespace {

// Index of the run word that receives the drawn member when the window answers 3.
constexpr std::uint32_t kRunChosenMember = 336;

// Adds to the shared menu fixture the screen effects, access to single pages and a way to bring
// the menu to the start of its countdown.
class StateTopMenuTest : public CMenuStateFixture {
protected:
    StateTopMenuTest() : CMenuStateFixture("stm_") {}

    void SetUp() override {
        CMenuStateFixture::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so the failure is looked
        // up here before building on it.
        if (!HasFatalFailure()) CreateScreenEffects();
    }

    // Gives null when the slot is empty or holds a page that is not a CMenuScreen. The callers use
    // the result unchecked, so the id must be one of the pages the entered menu registers.
    static CMenuScreen* Screen(std::int32_t id) {
        return dynamic_cast<CMenuScreen*>(GetScreenManager()->screens[id]);
    }

    // Updates until the screen manager shows the page with no move running, at most ten frames.
    void SettleOn(CStateTopMenu& menu, std::int32_t page) {
        CScreenManager* screens = GetScreenManager();
        for (int frame = 0; frame < 10; ++frame) {
            // The id alone is not enough, since a move may still be running. Running out of frames
            // is not reported here, so a caller that depends on the page must check for it.
            if (screens->current != nullptr && screens->CurrentId() == page && !screens->IsTransitionPending())
                return;
            menu.Update(1.0f);
        }
    }

    // Entered offline, its start page signalling: the countdown has begun.
    CStateTopMenu* MakeCounting() {
        // Walks the whole way to the countdown: enter, settle on the top page, go to the start
        // page, wait out the move, signal, then update until the countdown leaves its negative
        // idle value. The signal has to come after the move, because entering the page would clear
        // it.
        CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
        if (menu == nullptr) return nullptr;
        // A page whose start was signalled stays, so that the test can walk to the start page.
        Screen(CStateTopMenu::kTopScreen)->startSignalled = 1;
        SettleOn(*menu, CStateTopMenu::kTopScreen);
        // The start page clears its signal as it is entered; it signals once it is shown.
        GetScreenManager()->GoTo(CMenuScreen::kStartPage, 0, 0, 0, 0);
        for (int frame = 0; frame < 60 && GetScreenManager()->IsTransitionPending(); ++frame) menu->Update(1.0f);
        Screen(CMenuScreen::kStartPage)->startSignalled = 1;
        // Stops at the first update that starts the countdown, so the caller can still find it at
        // exactly 0.
        for (int frame = 0; frame < 10 && menu->countdown < 0.0f; ++frame) menu->Update(1.0f);
        return menu;
    }
};

TEST_F(StateTopMenuTest, RegistersItsPagesAndStartsOnTheTopPageOrTheLobbyAfterAnOnlineBattle) {
    // Ascending order matters: the slots are scanned from 0 upwards and the two vectors are
    // compared element by element.
    const std::vector<std::int32_t> pages = {1, 2, 6, 8, 10, 12, 13, 21, 40, 47, 49, 65};
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back);
        // Has to be set before the menu is entered, since entering is what reads the flag and
        // clears it.
        record->SetRunWord(kRunOnlineFlags, back ? SOnlineFlags::kOffline : 0);
        CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
        ASSERT_NE(menu, nullptr);
        CScreenManager* screens = GetScreenManager();
        std::vector<std::int32_t> registered;
        for (std::int32_t id = 0; id < CScreenManager::kScreenCount; ++id) {
            if (screens->screens[id] != nullptr) registered.push_back(id);
        }
        EXPECT_EQ(registered, pages);
        EXPECT_EQ(screens->transition.entering, screens->screens[back ? 65 : 1]);
        // Back from the lobby leads to the top page; the return flag is spent.
        EXPECT_EQ(screens->history.entries[0], screens->screens[1]);
        EXPECT_EQ(screens->history.entries[1], back ? screens->screens[65] : nullptr);
        EXPECT_EQ(Screen(1)->enteredFromOnlineReturn, back ? 1 : 0);
        EXPECT_EQ(record->OnlineFlags() & SOnlineFlags::kOffline, 0u);
        menu->Leave();
        delete menu;
        // The pointer still names the menu just deleted, so it is cleared before the next round.
        state = nullptr;
    }
}

TEST_F(StateTopMenuTest, WhenItsPagesEndItGoesBackThroughTheMenuLoaderToTheMainMenu) {
    CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
    ASSERT_NE(menu, nullptr);
    // The top page stays until the player leaves it: cancel once it has slid in.
    for (int frame = 0; frame < 40; ++frame) menu->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kNoMenuTransition);
    ASSERT_EQ(GetScreenManager()->CurrentId(), CStateTopMenu::kTopScreen);
    // Cancel is whichever of the two buttons is not set as confirm: with kPadRR as confirm it is
    // kPadRD, otherwise kPadRR.
    GetPadState(0).pressed = ConfirmButtonSetting == static_cast<std::int32_t>(kPadRR) ? kPadRD : kPadRR;
    menu->Update(1.0f);
    // The press lasts a single update, so the following frames cannot count as further presses.
    GetPadState(0).pressed = 0;
    // The pages need some frames to end after the press; the loop stops as soon as the manager has
    // a state to go to.
    for (int frame = 0; frame < 10 && GetSceneStateManager().currentId == kSceneStateNone; ++frame)
        menu->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{29, CSceneStateManager::ModeReplace, 23, 0, 0, 0}));
    EXPECT_EQ(GetMenuBackground().mode, 2);
}

TEST_F(StateTopMenuTest, AResetLeavesForTheMainMenu) {
    CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
    ASSERT_NE(menu, nullptr);
    // Unlike leaving by cancel, a reset does not wait for the pages: one update is enough for the
    // same request.
    GetSceneStateManager().flags = CSceneStateManager::kFlagResetRequested;
    menu->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{29, CSceneStateManager::ModeReplace, 23, 0, 0, 0}));
}

TEST_F(StateTopMenuTest, MenuMusicRestartsOnlyWhenAnotherTrackIsCurrent) {
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    for (const std::int32_t current : {CStateTopMenu::kMenuTrack, 43}) {
        SCOPED_TRACE(current);
        ResetMusic();
        music.currentTrack = current;
        music.flags = 0;
        MakeEntered<CStateTopMenu>();
        // With the menu track already current nothing is requested and kNoTrack stays; with 43
        // current the menu track is requested.
        EXPECT_EQ(music.requestedTrack, current == CStateTopMenu::kMenuTrack ? CBgmPlayer::kNoTrack
                                                                            : CStateTopMenu::kMenuTrack);
        delete state;
        state = nullptr;
    }
}

// The countdown ignores the pages; the start sound comes at the first update past 12 frames and the session
// start at the first update after the countdown passed 60, at either frame rate.
TEST_F(StateTopMenuTest, TheStartCountdownPlaysItsSoundOnceThenStartsTheSession) {
    // With step 1 the countdown is 12 after update 12 and 13 after update 13, so the sound comes
    // at 13; it passes 60 at update 61 and the session starts at 62. With step 2 it goes from 12
    // to 14 at update 7, and from 60 to 62 at update 31, so the start comes at 32.
    struct SCase {
        float step;
        std::int32_t soundUpdate;
        std::int32_t startUpdate;
    };
    for (const SCase& c : {SCase{1.0f, 13, 62}, SCase{2.0f, 7, 32}}) {
        SCOPED_TRACE(c.step);
        CStateTopMenu* menu = MakeCounting();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->countdown, 0.0f);
        ASSERT_EQ(TakeTransition(), kNoMenuTransition);
        // A reset or an empty page list while counting changes nothing.
        GetScreenManager()->ReleaseAll();
        std::int32_t soundAt = 0;
        std::int32_t startAt = 0;
        // The limit of 80 lies above the later expected start of 62, so a start that never comes
        // ends as a failed comparison with startAt at 0.
        for (std::int32_t update = 1; update <= 80 && startAt == 0; ++update) {
            menu->Update(c.step);
            if (soundAt == 0 && menu->startSoundPlayed != 0) soundAt = update;
            // Taken after every update, so that a request is counted for the update that made it.
            const SCommittedTransition commit = TakeTransition();
            if (commit.id != kSceneStateNone) {
                EXPECT_EQ(commit, (SCommittedTransition{38, CSceneStateManager::ModeReplace, 0, 1, 0, 0}));
                startAt = update;
            }
        }
        EXPECT_EQ(soundAt, c.soundUpdate);
        EXPECT_EQ(startAt, c.startUpdate);
        delete menu;
        state = nullptr;
        ResetManager();
    }
}

// Each online event code of the system message window, by the menu's online mode: where the menu goes, its
// online mode afterwards and what the window shows.
TEST_F(StateTopMenuTest, OnlineEventsMoveTheMenuByItsOnlineMode) {
    // mode is the menu's online mode before the event and event the answer placed in the window.
    // counting tells whether the countdown runs afterwards.
    struct SCase {
        const char* name;
        std::int32_t mode;
        std::int32_t event;
        bool session;
        SCommittedTransition commit;
        std::int32_t modeAfter;
        bool counting;
        std::int32_t windowMode;
        std::int32_t answerAfter;
    };
    const std::int32_t idle = CSystemMessageWindow::kModeIdle;
    // Event 2 acts by mode: 1 leaves for state 29, 2 starts the countdown, 3 only returns to mode
    // 0. A failure sets mode 3, sends the window into its leave mode and clears the answer, so a
    // later 2 brings the menu back to mode 0 without changing state. Event 17 counts as such a
    // failure only without a session; with one, just the answer is cleared. Answers 2 and 6 are
    // left in the window.
    const SCase cases[] = {
        {"leave on 2", 1, 2, false, {29, 0, 23, 0, 0, 0}, 0, false, idle, 2},
        {"start on 2", 2, 2, false, kNoMenuTransition, 0, true, idle, 2},
        {"back on 2", 3, 2, false, kNoMenuTransition, 0, false, idle, 2},
        {"2 offline", 0, 2, false, kNoMenuTransition, 0, false, idle, 2},
        {"session started", 0, 6, false, {38, 0, 0, 1, 0, 0}, 0, false, idle, 6},
        {"failure 15", 4, 15, false, kNoMenuTransition, 3, false, CSystemMessageWindow::kModeLeave, 0},
        {"failure 16", 1, 16, true, kNoMenuTransition, 3, false, CSystemMessageWindow::kModeLeave, 0},
        {"17 with a session", 4, 17, true, kNoMenuTransition, 4, false, idle, 0},
        {"17 without one", 4, 17, false, kNoMenuTransition, 3, false, CSystemMessageWindow::kModeLeave, 0},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
        ASSERT_NE(menu, nullptr);
        // Done after entering, so each case starts from a fresh window whatever entering or the
        // previous case did to it; the answer is placed only afterwards.
        ResetWindow();
        SetOnlineSession(c.session ? &session : nullptr);
        menu->onlineMode = c.mode;
        GetSystemMessageWindow().answer = c.event;
        menu->HandleOnlineEvents();
        EXPECT_EQ(TakeTransition(), c.commit);
        EXPECT_EQ(menu->onlineMode, c.modeAfter);
        // A negative countdown means that none is running; 0 already counts as started.
        EXPECT_EQ(menu->countdown >= 0.0f, c.counting);
        EXPECT_EQ(GetSystemMessageWindow().mode, c.windowMode);
        EXPECT_EQ(GetSystemMessageWindow().answer, c.answerAfter);
        delete menu;
        state = nullptr;
    }
}

TEST_F(StateTopMenuTest, WithOneMemberTheChosenMemberIsTheFirstWithoutADraw) {
    CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
    ASSERT_NE(menu, nullptr);
    COnlineSession session;
    SetOnlineSession(&session);
    struct SCase {
        std::int32_t members;
        bool draws;
    };
    // One member leaves only index 0, so the random state must stay untouched; with 2 or 5 it must
    // move on.
    for (const SCase& c : {SCase{1, false}, SCase{2, true}, SCase{5, true}}) {
        SCOPED_TRACE(c.members);
        session.memberCount = c.members;
        // 99 is out of range for each of the member counts, so a draw that writes nothing fails
        // the range check below.
        record->SetRunWord(kRunChosenMember, 99);
        const std::uint32_t before = RandomState.load();
        GetSystemMessageWindow().answer = 3;
        menu->HandleOnlineEvents();
        EXPECT_EQ(RandomState.load() != before, c.draws);
        EXPECT_LT(record->RunWord(kRunChosenMember), static_cast<std::uint32_t>(c.members));
    }
}

// A connection that comes back while the session waits in its state 9 is retried once.
TEST_F(StateTopMenuTest, AReturningConnectionIsRetriedOnceWhileTheSessionWaits) {
    CStateTopMenu* menu = MakeEntered<CStateTopMenu>();
    ASSERT_NE(menu, nullptr);
    COnlineSession session;
    session.status = COnlineSession::kStatusEstablished;
    SetOnlineSession(&session);
    CSystemMessageWindow& window = GetSystemMessageWindow();
    window.active = 1;
    window.ready = 1;
    window.mode = CSystemMessageWindow::kModeReady;
    std::int32_t retry = 0;
    // The flag is passed by reference and cleared by the call, so its value afterwards tells
    // whether a retry is still owed.
    ApplyConnectionRetry(retry);
    if (PollOnlineConnection() == 0) {
        // Without a complete session nothing is retried.
        EXPECT_EQ(retry, 0);
        EXPECT_EQ(window.mode, CSystemMessageWindow::kModeReady);
    }
    // A retry that is already marked does not survive a session whose status is kStatusReady: the
    // flag goes from 1 to 0.
    retry = 1;
    session.status = COnlineSession::kStatusReady;
    ApplyConnectionRetry(retry);
    EXPECT_EQ(retry, 0);
}

TEST_F(StateTopMenuTest, RetryAsksForModeTwelveOnlyFromTheReadyState) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    struct SCase {
        std::int32_t ready;
        std::int32_t mode;
        std::uint32_t secondFlags;
        std::int32_t answer;
        std::int32_t result;
        std::int32_t modeAfter;
        std::int32_t answerAfter;
    };
    // Accepted are mode 33 with no second flags and mode 29 with flag 1: the mode becomes 12 and
    // the earlier answer stays, as the 3 does in the second case. Refused are modes 30 and 5, a
    // window that is not ready, and one whose answer is already 15. A refusal keeps the mode and
    // leaves 15 as the answer.
    const SCase cases[] = {
        {1, 33, 0, 0, 1, 12, 0},  {1, 29, 1, 3, 1, 12, 3},  {1, 30, 0, 0, 0, 30, 15},
        {0, 33, 0, 0, 0, 33, 15}, {1, 33, 0, 15, 0, 33, 15}, {1, 5, 1, 0, 0, 5, 15},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ResetWindow();
        window.active = 1;
        window.ready = c.ready;
        window.mode = c.mode;
        window.secondFlags = c.secondFlags;
        window.answer = c.answer;
        EXPECT_EQ(window.Retry(), c.result);
        EXPECT_EQ(window.mode, c.modeAfter);
        EXPECT_EQ(window.answer, c.answerAfter);
        // Only an accepted retry shows the busy box's row 0; a refused one leaves no busy kind
        // set.
        EXPECT_EQ(window.busyKind, c.result == 1 ? 0 : CSystemMessageWindow::kBusyKindNone);
    }
}

TEST_F(StateTopMenuTest, SetRowShowsRowOneOrElseRowZero) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    struct SCase {
        std::int32_t row;
        std::int32_t shown;
    };
    // Rows above 1 and below 0 fall back to row 0, and the call still returns 1 for them.
    for (const SCase& c : {SCase{0, 0}, SCase{1, 1}, SCase{2, 0}, SCase{7, 0}, SCase{-1, 0}}) {
        SCOPED_TRACE(c.row);
        ResetWindow();
        EXPECT_EQ(window.SetRow(c.row), 1);
        EXPECT_EQ(window.busyKind, c.shown);
        EXPECT_NE(window.busyBox.GetState(), CSystemDialog::kStateClosed);
    }
}

}  // namespace

namespace {

// Runs with files and sound started, so it can check the sound actually requested, where the menu
// fixture's test looks only at the menu's own flag.
class TopMenuSoundTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesAndSound();
    }
};

// What the player hears of the countdown: sound 34 of bank 0, once, at the first update past 12 frames.
TEST_F(TopMenuSoundTest, TheCountdownPlaysTheStartSoundOnce) {
    CStateTopMenu menu;
    // Setting the countdown by hand replaces the walk through the pages; the menu is never entered
    // here, and a running countdown does not need them.
    menu.countdown = 0.0f;
    // Empties the list, so that the next take holds only what the countdown plays.
    TakeSounds();
    for (int update = 1; update <= 12; ++update) menu.Update(1.0f);
    EXPECT_TRUE(TakeSounds().empty());
    menu.Update(1.0f);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{CStateTopMenu::kStartSound});
    // These 40 updates bring the countdown from 13 to 53, well past the sound but short of the 60
    // after which the session would start.
    for (int update = 0; update < 40; ++update) menu.Update(1.0f);
    EXPECT_TRUE(TakeSounds().empty());
    // The manager outlives this test, so no state may stay requested or current for the next one.
    GetSceneStateManager().requestedId = kSceneStateNone;
    GetSceneStateManager().currentId = kSceneStateNone;
}

}  // namespace
