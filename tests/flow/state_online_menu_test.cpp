/*
 * Checks which page and step the online menu enters with, how the message window's answer and a
 * reset move it on or out, and how the online time limit runs down. A test sets what the menu
 * reads (session flags, run words, the window's answer, the manager's flags), runs one part of it
 * and takes the resulting move with TakeTransition. The session, the window and the limit are
 * shared, so each is set anew where a case depends on it. The order around entry matters, because
 * entering clears the session's started flag and can open the waiting text.
 */
#include "flow/state_online_menu.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/flow/menu_state_fixture.h"
#include "online/online_flags.h"

namespace {

// The run word that entering on a started session sets to 0. While it is not 0, IsOnlineTimeUp
// neither reports the end nor lets the limit run.
constexpr std::uint32_t kRunOnlineMenuWord = 340;

class StateOnlineMenuTest : public CMenuStateFixture {
protected:
    StateOnlineMenuTest() : CMenuStateFixture("som_") {}

    void SetUp() override {
        CMenuStateFixture::SetUp();
        if (!HasFatalFailure()) CreateScreenEffects();
    }

    void TearDown() override {
        // The limit is global; clearing it keeps a running countdown out of the next test.
        GetOnlineTimeLimit() = {};
        CMenuStateFixture::TearDown();
    }
};

TEST_F(StateOnlineMenuTest, TheFirstPageFollowsTheOnlineReturnAndTheStartedSession) {
    struct SCase {
        const char* name;
        bool onlineReturn;
        bool started;
        std::int32_t first;
        std::int32_t step;
        bool waitingText;
    };
    // The return from a battle wins over a started session: with both set, the first page is 65
    // and not 6. With neither, the menu waits on its top page, 63.
    const SCase cases[] = {
        {"back from an online battle", true, true, 65, CStateOnlineMenu::kScreens, false},
        {"session started", false, true, 6, CStateOnlineMenu::kScreens, false},
        {"fresh", false, false, 63, CStateOnlineMenu::kWaiting, true},
    };
    COnlineSession session;
    SetOnlineSession(&session);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWindow();
        record->SetRunWord(kRunOnlineFlags, c.onlineReturn ? SOnlineFlags::kOffline : 0);
        // The kOffline flag is what marks the return from an online battle. The 7 is a marker that
        // shows below whether entering cleared the menu word.
        record->SetRunWord(kRunOnlineMenuWord, 7);
        session.sessionFlags = c.started ? COnlineSession::kFlagStarted : 0;
        auto* menu = MakeEntered<CStateOnlineMenu>();
        ASSERT_NE(menu, nullptr);
        CScreenManager* screens = GetScreenManager();
        std::vector<std::int32_t> registered;
        for (std::int32_t id = 0; id < CScreenManager::kScreenCount; ++id) {
            if (screens->screens[id] != nullptr) registered.push_back(id);
        }
        EXPECT_EQ(registered, (std::vector<std::int32_t>{1, 2, 6, 8, 10, 12, 13, 21, 47, 49, 63, 64, 65, 66, 67, 68}));
        EXPECT_EQ(screens->transition.entering, screens->screens[c.first]);
        // Page 63 lies at the bottom of the history in each case, so going back from 65 or 6 leads
        // to it. When 63 is itself the first page it is not entered twice, and the second slot
        // stays empty.
        EXPECT_EQ(screens->history.entries[0], screens->screens[63]);
        EXPECT_EQ(screens->history.entries[1], c.first != 63 ? screens->screens[c.first] : nullptr);
        EXPECT_EQ(menu->step, c.step);
        EXPECT_EQ(session.sessionFlags & COnlineSession::kFlagStarted, 0u);
        // Only a started session without a return from battle clears the word. In the first case
        // the session is started too, but the 7 stays.
        EXPECT_EQ(record->RunWord(kRunOnlineMenuWord), c.started && !c.onlineReturn ? 0u : 7u);
        // The waiting text: the window's flow from its start with the busy notice.
        const CSystemMessageWindow& window = GetSystemMessageWindow();
        EXPECT_EQ(window.mode == CSystemMessageWindow::kModeStart && window.active == 1, c.waitingText);
        EXPECT_EQ(window.errorDecoration, 3);
        menu->Leave();
        delete menu;
        // The fixture's pointer is cleared along with the delete, so it does not keep the address
        // of a destroyed menu.
        state = nullptr;
    }
}

TEST_F(StateOnlineMenuTest, ItsMusicIsPlayedOnEntry) {
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    music.currentTrack = 78;
    music.flags = 0;
    MakeEntered<CStateOnlineMenu>();
    // The requested track is compared, so the music player needs no update before the check.
    EXPECT_EQ(music.requestedTrack, CStateOnlineMenu::kMenuTrack);
}

// The online event codes of the window by the menu's step: the step afterwards, the window's mode and
// answer, and the move.
TEST_F(StateOnlineMenuTest, OnlineEventsShowTheirMessageAndItsAnswerLeadsBackOrOut) {
    // The event goes in as the window's answer, and answerAfter is what is left there: 0 when the
    // menu has used it up, the event itself when it was not one of its own.
    struct SCase {
        const char* name;
        std::int32_t event;
        bool session;
        std::int32_t stepAfter;
        std::int32_t windowMode;
        std::uint32_t restartBit;
        std::int32_t answerAfter;
    };
    const std::int32_t idle = CSystemMessageWindow::kModeIdle;
    const std::int32_t leave = CSystemMessageWindow::kModeLeave;
    // Events 15 and 16 both lead to the message step, but only 16 asks the window to restart after
    // it leaves. Event 17 counts as an end only when there is no session; with one it is used up
    // and nothing else changes.
    const SCase cases[] = {
        {"failure 15", 15, true, CStateOnlineMenu::kMessage, leave, 0, 0},
        {"ended 16", 16, true, CStateOnlineMenu::kMessage, leave, CSystemMessageWindow::kFlagRestartAfterLeave, 0},
        {"17 with a session", 17, true, CStateOnlineMenu::kScreens, idle, 0, 0},
        {"17 without", 17, false, CStateOnlineMenu::kMessage, leave, CSystemMessageWindow::kFlagRestartAfterLeave, 0},
        {"other", 6, true, CStateOnlineMenu::kScreens, idle, 0, 6},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu enters without a session in each case, so the case's own session can affect
        // only the event handling.
        SetOnlineSession(nullptr);
        auto* menu = MakeEntered<CStateOnlineMenu>();
        ASSERT_NE(menu, nullptr);
        // A fresh entry leaves the menu waiting with the busy notice open. Both the window and,
        // below, the step are reset, so that the results come from the event alone.
        ResetWindow();
        SetOnlineSession(c.session ? &session : nullptr);
        menu->step = CStateOnlineMenu::kScreens;
        GetSystemMessageWindow().answer = c.event;
        menu->HandleOnlineEvents();
        EXPECT_EQ(menu->step, c.stepAfter);
        EXPECT_EQ(GetSystemMessageWindow().mode, c.windowMode);
        EXPECT_EQ(GetSystemMessageWindow().flags & CSystemMessageWindow::kFlagRestartAfterLeave, c.restartBit);
        EXPECT_EQ(GetSystemMessageWindow().answer, c.answerAfter);
        // Handling the event only changes the step and the window; it does not leave the menu yet.
        EXPECT_EQ(TakeTransition(), kNoMenuTransition);
        delete menu;
        state = nullptr;
    }
}

TEST_F(StateOnlineMenuTest, TheSessionStartAndTheEndOfThePagesLeaveTheMenu) {
    struct SCase {
        const char* name;
        std::int32_t event;
        bool reset;
        SCommittedTransition commit;
    };
    const SCase cases[] = {
        {"session started", 6, false, {38, 0, 0, 1, 0, 0}},
        {"reset", 0, true, {29, 0, 23, 0, 0, 0}},
    };
    COnlineSession session;
    session.sessionFlags = COnlineSession::kFlagStarted;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetOnlineSession(&session);
        // Entering clears the started flag, so it has to be set again for each menu. With it the
        // menu opens its pages instead of waiting for a session.
        session.sessionFlags = COnlineSession::kFlagStarted;
        auto* menu = MakeEntered<CStateOnlineMenu>();
        ASSERT_NE(menu, nullptr);
        // The reset is requested after the entry and withdrawn after the check, so only this one
        // step sees it.
        GetSceneStateManager().flags = c.reset ? CSceneStateManager::kFlagResetRequested : 0;
        GetSystemMessageWindow().answer = c.event;
        menu->UpdateScreensStep(1.0f);
        EXPECT_EQ(TakeTransition(), c.commit);
        GetSceneStateManager().flags = 0;
        delete menu;
        state = nullptr;
    }
    // The pages end: back through the menu loader. Back from an online battle the lobby page (65) comes first,
    // over the online top page; both leave at once. (The session's start opens the character choice, which
    // waits for the player.)
    SetOnlineSession(&session);
    session.sessionFlags = 0;
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kOffline);
    auto* menu = MakeEntered<CStateOnlineMenu>();
    ASSERT_NE(menu, nullptr);
    std::int32_t frames = 0;
    // The loop ends as soon as a move has given the manager a current state; the limit of 30
    // frames keeps a menu that never leaves from hanging the test.
    for (; frames < 30 && GetSceneStateManager().currentId == kSceneStateNone; ++frames) menu->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{29, 0, 23, 0, 0, 0})) << frames << " frames";
}

// The limit drops by the whole frames of the step, at least one, only in an update after it was asked for,
// and stops at 0; the same limit lasts twice as many updates at 30 frames a second.
TEST_F(StateOnlineMenuTest, TheTimeLimitCountsDownByWholeFramesAndStopsAtZero) {
    struct SCase {
        std::int32_t running;
        std::int32_t remaining;
        float step;
        std::int32_t after;
    };
    // A step of 2.9 counts as 2 frames and gives 98; 0.4 would count as none and is raised to 1,
    // giving 99. With 1 left, a step of 2 stops at 0 instead of going to -1. Without the running
    // mark the 100 stays.
    const SCase cases[] = {
        {1, 100, 1.0f, 99}, {1, 100, 2.0f, 98}, {1, 100, 0.4f, 99}, {1, 100, 2.9f, 98},
        {1, 1, 2.0f, 0},    {1, 0, 1.0f, 0},    {0, 100, 1.0f, 100},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.step);
        GetOnlineTimeLimit() = {c.running, c.remaining};
        CountDownOnlineTimeLimit(c.step);
        EXPECT_EQ(GetOnlineTimeLimit().remaining, c.after);
        // Counting down uses up the request, so the limit stands still until it is asked for
        // again.
        EXPECT_EQ(GetOnlineTimeLimit().running, 0);
    }

    // The limit runs only while the online menu is current and its word is 0, so both are set
    // before the loop relies on it.
    GetSceneStateManager().currentId = CStateOnlineMenu::kId;
    record->SetRunWord(kRunOnlineMenuWord, 0);
    for (const float step : {1.0f, 2.0f}) {
        SCOPED_TRACE(step);
        GetOnlineTimeLimit() = {0, 5400};
        std::int32_t updates = 0;
        // The question in the condition marks the limit as running and the countdown uses the mark
        // up, so each turn takes off one step: 5400 / 1 = 5400 updates, 5400 / 2 = 2700.
        while (IsOnlineTimeUp() == 0 && updates < 10000) {
            CountDownOnlineTimeLimit(step);
            ++updates;
        }
        EXPECT_EQ(updates, step == 1.0f ? 5400 : 2700);
        EXPECT_EQ(GetOnlineTimeLimit().remaining, 0);
    }
}

TEST_F(StateOnlineMenuTest, TheTimeLimitIsAskedOnlyInTheOnlineMenuWithoutItsMenuWord) {
    struct SCase {
        std::int32_t current;
        std::uint32_t menuWord;
        std::int32_t remaining;
        std::int32_t up;
        std::int32_t running;
    };
    // The third row has no time left, yet the menu word keeps it from being up; in the fourth
    // another state is current. In both, asking does not start the countdown either.
    const SCase cases[] = {
        {35, 0, 0, 1, 1}, {35, 0, 10, 0, 1}, {35, 1, 0, 0, 0}, {31, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.current);
        GetSceneStateManager().currentId = c.current;
        record->SetRunWord(kRunOnlineMenuWord, c.menuWord);
        GetOnlineTimeLimit() = {0, c.remaining};
        EXPECT_EQ(IsOnlineTimeUp(), c.up);
        EXPECT_EQ(GetOnlineTimeLimit().running, c.running);
    }
}

}  // namespace
