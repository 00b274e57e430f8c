/*
 * Drives the screen manager through registration, forward and back moves, dialogs and release,
 * using pages that write each call they receive into a shared log. GoTo and Back only start a
 * move; the following updates let the old page leave and the new one enter, and the tests compare
 * the order of log lines with the history. A request can also be parked behind a message window,
 * whose answer runs, keeps or drops it. The window is global, so the tests set its fields directly
 * and rebuild it between cases. Pages come from the UI pool and belong to the manager once
 * registered.
 */
#include "ui/screen_manager.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/system_message_window.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

// A page that records what the manager asks of it, with the manager's CurrentId at that moment. Its enter
// and leave effects last `effectFrames` updates.
class CRecordingScreen final : public CHubScreen {
public:
    CRecordingScreen(std::int32_t id, std::vector<std::string>* log, int effectFrames = 0)
        : id(id), log(log), effectFrames(effectFrames) {}

    std::int32_t GetId() const override { return id; }
    std::int32_t Update(float /*step*/) override {
        Note("update");
        return 0;
    }
    void OnEnter(const std::int32_t* words) override {
        // The first four words are the caller's parameters. The fifth is the direction: 1 for a
        // forward move, 0 for a back move.
        forward = words[4];
        firstParam = words[0];
        // Entering and leaving share one counter, so each must start it again from 0.
        frames = 0;
        Note("enter");
    }
    void OnLeave(const std::int32_t* back) override {
        wentBack = *back;
        frames = 0;
        Note("leave");
    }
    void UpdateEnter(float step) override {
        Note("entering");
        // The base step ends the phase, so it is held back until the count is reached. With
        // effectFrames 1 the first call sees 0 and waits, and the second sees 1 and ends the
        // phase; with 0 the first call ends it.
        if (frames++ >= effectFrames) CHubScreen::UpdateEnter(step);
    }
    void UpdateLeave(float step) override {
        Note("leaving");
        if (frames++ >= effectFrames) CHubScreen::UpdateLeave(step);
    }
    void OnDialogResult(std::int32_t answer) override { Note(("result " + std::to_string(answer)).c_str()); }
    std::int32_t Create() override {
        ++created;
        return 1;
    }
    // Pages may already be gone when the manager destroys this one: no CurrentId here.
    void Destroy() override { log->push_back(std::to_string(id) + " destroy"); }

    std::int32_t id;
    std::vector<std::string>* log;
    int effectFrames;
    int frames = 0;
    int created = 0;
    // The value -1 stands for a call that never came, since the manager passes 0 or 1 as the
    // direction.
    std::int32_t forward = -1;
    std::int32_t firstParam = -1;
    std::int32_t wentBack = -1;

private:
    // The id after the @ shows when the current page changes in relation to the call. It is read
    // from the global manager, so a manager must exist whenever a page logs.
    void Note(const char* what) {
        log->push_back(std::to_string(id) + " " + what + " @" +
                       std::to_string(GetScreenManager()->CurrentId()));
    }
};

class ScreenManagerTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        // Taken after the resources are loaded but before the UI starts, so that TearDown can
        // check that shutdown returns all that the UI and its pages took from the pool.
        poolBefore = GetPool(13)->BytesInUse();
        ASSERT_EQ(InitUiSystem(), 1);
        manager = GetScreenManager();
        ASSERT_NE(manager, nullptr);
        ResetPadStates();
    }
    void TearDown() override {
        // The message window outlives the test, so it is rebuilt in place to clear the mode,
        // answer and boxes a test left in it. Pages still write to the log during shutdown; it is
        // a fixture member and so still exists then.
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
        ResetPadStates();
        ShutdownUiSystem();
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
        CUiFixture::TearDown();
    }

    // The manager takes the page over and destroys it later, so a test must not delete it. The
    // checks are EXPECT because the fatal kind cannot be used in a function that returns a value.
    CRecordingScreen* Add(std::int32_t id, int effectFrames = 0) {
        auto* screen = NewUiObject<CRecordingScreen>(id, &log, effectFrames);
        EXPECT_NE(screen, nullptr);
        EXPECT_EQ(manager->Register(screen), 1);
        return screen;
    }
    // Updates until the transition is over.
    void Settle() {
        // The limit of 20 keeps a move that never ends from hanging the test. The update after the
        // loop gives the page that is now current one normal update, which appears in the log.
        for (int i = 0; i < 20 && manager->IsTransitionPending(); ++i) manager->Update(1.0f);
        manager->Update(1.0f);
    }
    // Counts the places in use, since the history is a fixed array with null in the free ones.
    std::int32_t Entries() const {
        std::int32_t n = 0;
        for (CHubScreen* entry : manager->history.entries) n += entry != nullptr ? 1 : 0;
        return n;
    }

    CScreenManager* manager = nullptr;
    std::vector<std::string> log;
    std::int64_t poolBefore = 0;
};

TEST_F(ScreenManagerTest, RegistersIdsUpTo69Once) {
    // Ids 0 to 69 fill the whole table, so the refusals below cover a taken id and the first value
    // beyond each end.
    for (std::int32_t id = 0; id < CScreenManager::kScreenCount; ++id) {
        CRecordingScreen* screen = Add(id);
        EXPECT_EQ(screen->created, 1) << id;
        EXPECT_EQ(manager->IndexOf(screen), id);
    }
    struct SCase {
        const char* name;
        std::int32_t id;
    };
    for (const SCase& c : {SCase{"taken", 12}, SCase{"70", 70}, SCase{"negative", -1}}) {
        // This page lives on the stack, so a manager that kept it would hold a pointer to a dead
        // object. The refusal must also come before Create is called. IndexOf compares the pages
        // themselves: the refused page with id 12 is not found although id 12 is taken.
        CRecordingScreen refused(c.id, &log);
        EXPECT_EQ(manager->Register(&refused), 0) << c.name;
        EXPECT_EQ(refused.created, 0) << c.name;
        EXPECT_EQ(manager->IndexOf(&refused), CScreenManager::kNoScreen) << c.name;
    }
    EXPECT_EQ(manager->Register(nullptr), 0);
    EXPECT_EQ(manager->screens[12]->GetId(), 12) << "the first stays";
    EXPECT_EQ(manager->IndexOf(nullptr), CScreenManager::kNoScreen);
}

TEST_F(ScreenManagerTest, GoToAnUnregisteredIdChangesNothing) {
    Add(3);
    ASSERT_EQ(manager->GoTo(3, 0, 0, 0, 0), 1);
    Settle();
    log.clear();
    // Ids 4 and 69 are in range but have no page, while 70 and -1 lie outside the table. All must
    // be refused before a move starts or the history grows.
    for (const std::int32_t target : {4, 69, 70, -1}) {
        EXPECT_EQ(manager->GoTo(target, 0, 0, 0, 0), 0) << target;
    }
    EXPECT_FALSE(manager->IsTransitionPending());
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(manager->CurrentId(), 3);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScreenManagerTest, AForwardMoveRunsTheFourPhases) {
    CRecordingScreen* a = Add(1, 1);
    CRecordingScreen* b = Add(2, 1);
    EXPECT_TRUE(manager->IsEmpty());
    ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
    Settle();
    log.clear();

    // GoTo only records the move: the phase is kStart and no page has been called. The log then
    // shows that page 2 gets its enter call while page 1 is still current, and that the change
    // comes before its first entering step.
    ASSERT_EQ(manager->GoTo(2, 7, 0, 0, 0), 1);
    EXPECT_EQ(manager->transition.phase, CScreenTransition::kStart);
    Settle();
    // A leaves over two updates, B enters over two, then B is updated.
    const std::vector<std::string> expected = {"1 leave @1",    "1 leaving @1",  "1 leaving @1", "2 enter @1",
                                               "2 entering @2", "2 entering @2", "2 update @2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(a->wentBack, 0);
    EXPECT_EQ(b->forward, 1);
    EXPECT_EQ(b->firstParam, 7);
    EXPECT_EQ(manager->transition.phase, CScreenTransition::kIdle);
    EXPECT_EQ(Entries(), 2);
    EXPECT_EQ(manager->CurrentId(), 2);
}

// The default enter and leave steps end only the transition of the page they belong to: entering ends it,
// leaving hands over to the entering page.
TEST_F(ScreenManagerTest, DefaultEnterAndLeaveStepsActOnlyForTheirOwnPage) {
    CRecordingScreen* a = Add(1);
    CRecordingScreen* b = Add(2);
    CScreenTransition& transition = manager->transition;
    transition.leaving = a;
    transition.entering = b;
    transition.words[0] = 9;

    transition.phase = CScreenTransition::kLeaving;
    // Page 2 is not the one leaving and page 1 is not the one entering, so neither call may move
    // the phase on.
    b->CHubScreen::UpdateLeave(1.0f);
    a->CHubScreen::UpdateEnter(1.0f);
    EXPECT_EQ(transition.phase, CScreenTransition::kLeaving);
    // Ending the leave also calls the entering page's OnEnter with the stored words, which is how
    // the 9 reaches page 2.
    a->CHubScreen::UpdateLeave(1.0f);
    EXPECT_EQ(transition.phase, CScreenTransition::kEntering);
    EXPECT_EQ(b->firstParam, 9);

    a->CHubScreen::UpdateEnter(1.0f);
    EXPECT_EQ(transition.phase, CScreenTransition::kEntering);
    b->CHubScreen::UpdateEnter(1.0f);
    EXPECT_EQ(transition.phase, CScreenTransition::kDone);
    // The hand-made move is cleared away, so that shutdown does not meet a transition which the
    // manager never started.
    transition.phase = CScreenTransition::kIdle;
    transition.leaving = transition.entering = nullptr;
}

TEST_F(ScreenManagerTest, BackMovesPopTheHistory) {
    struct SCase {
        const char* name;
        std::int32_t target;
        std::int32_t entriesLeft;
        // After the move; 70: none.
        std::int32_t current;
    };
    // Each case starts from the history 10, 11, 12, 13. Going back to 11 pops 13 and 12 and leaves
    // two entries. Page 20 is registered but not in the history, so the search pops all four and
    // no page is current.
    const SCase cases[] = {
        {"to the previous page", CScreenManager::kNoScreen, 3, 12},
        {"three entries down", 11, 2, 11},
        {"to the oldest", 10, 1, 10},
        {"to a page not in the history", 20, 0, CScreenManager::kNoScreen},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Releasing the pages of the previous case frees their ids; without this, Add would be
        // refused the second time.
        manager->ReleaseAll();
        for (std::int32_t id : {10, 11, 12, 13, 20}) Add(id);
        for (std::int32_t id : {10, 11, 12, 13}) {
            ASSERT_EQ(manager->GoTo(id, 0, 0, 0, 0), 1);
            Settle();
        }
        ASSERT_EQ(Entries(), 4);
        ASSERT_EQ(manager->Back(c.target, 0, 0, 0, 0), 1);
        Settle();
        EXPECT_EQ(Entries(), c.entriesLeft);
        EXPECT_EQ(manager->CurrentId(), c.current);
        if (c.current != CScreenManager::kNoScreen) {
            // The cast holds because all pages in this test come from Add.
            auto* entered = static_cast<CRecordingScreen*>(manager->screens[c.current]);
            EXPECT_EQ(manager->history.Top(), entered);
            EXPECT_EQ(entered->forward, 0);
        }
    }
}

TEST_F(ScreenManagerTest, BackFromTheOnlyPageEmptiesTheManager) {
    CRecordingScreen* only = Add(5);
    ASSERT_EQ(manager->GoTo(5, 0, 0, 0, 0), 1);
    Settle();
    ASSERT_EQ(manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0), 1);
    // A fixed number of updates is used because this move has no page to enter: its phase stays at
    // kDone and does not return to kIdle, as it does after a move to another page.
    for (int i = 0; i < 4; ++i) manager->Update(1.0f);
    EXPECT_EQ(only->wentBack, 1);
    EXPECT_EQ(manager->transition.phase, CScreenTransition::kDone);
    EXPECT_TRUE(manager->IsEmpty());
    EXPECT_EQ(manager->CurrentId(), CScreenManager::kNoScreen);
}

TEST_F(ScreenManagerTest, AFullHistoryDropsItsOldestEntryAndTheTargetBecomesCurrent) {
    // The loop runs one past the capacity: pages 0 to 10 for 10 places. The eleventh move drops
    // page 0 and shifts the rest down, so page 1 is at the bottom and page 10 on top.
    for (std::int32_t id = 0; id <= CScreenHistory::kEntries; ++id) {
        Add(id);
        ASSERT_EQ(manager->GoTo(id, 0, 0, 0, 0), 1);
        Settle();
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "10 enter @9"), log.end());
    EXPECT_EQ(manager->CurrentId(), CScreenHistory::kEntries);
    EXPECT_EQ(Entries(), CScreenHistory::kEntries);
    EXPECT_EQ(manager->history.Top()->GetId(), CScreenHistory::kEntries);
    EXPECT_EQ(manager->history.entries[0]->GetId(), 1) << "page 0 was the oldest";
    // Back leads to the page before it.
    ASSERT_EQ(manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0), 1);
    Settle();
    EXPECT_EQ(manager->CurrentId(), CScreenHistory::kEntries - 1);
}

TEST_F(ScreenManagerTest, ALockedHistoryRefusesRequestsAndSurvivesReset) {
    CRecordingScreen* first = Add(1);
    CRecordingScreen* second = Add(2);
    ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
    Settle();
    // The lock refuses both directions, and Reset then leaves the entries alone while it still
    // forgets the registered pages.
    manager->history.locked = 1;
    EXPECT_EQ(manager->GoTo(2, 0, 0, 0, 0), 0);
    EXPECT_EQ(manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0), 0);
    manager->Reset();
    EXPECT_EQ(manager->history.entries[0], first);
    manager->history.locked = 0;
    // The entry points to a page that is deleted below, so it is cleared first and shutdown cannot
    // follow it.
    manager->history.entries[0] = nullptr;
    // The reset forgot the pages: the test releases them itself.
    for (CRecordingScreen* page : {first, second}) {
        // The page's window is destroyed before the page itself. Leaving the pages out would also
        // fail the pool check in TearDown.
        page->window.Destroy();
        DeleteUiObject(page);
    }
}

// The message window as the tests leave it between answers: idle, ready for the modes that need it, its boxes
// closed.
CSystemMessageWindow& FreshMessageWindow() {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    std::destroy_at(&window);
    std::construct_at(&window);
    window.ready = 1;
    window.mode = CSystemMessageWindow::kModeReady;
    return window;
}

void CloseMessageBoxes() {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    // All of the boxes must be closed, because one open box is enough to make the manager hold the
    // page.
    for (CSystemDialog* box : {&window.busyBox, &window.partnerBox, &window.rowBox}) box->Close();
    window.errorBox.Close();
}

// A request from page 1 to page 2 (or back from 2 to 1) waits behind each dialog kind; the window then
// answers, with its active flag, and the next update runs the move, keeps it waiting or drops it.
TEST_F(ScreenManagerTest, DialogKindsRunKeepOrDropTheirMoveByTheAnswer) {
    enum EOutcome { kMoves, kWaits, kDropped };
    struct SCase {
        std::int32_t kind;
        std::int32_t answer;
        std::int32_t active;
        bool back;
        EOutcome outcome;
    };
    // Each kind has its own answer that lets the move run, such as 1 for kind 0 and 11 for kind
    // 10; kinds 4 and 5 also have 4 as a refusal. Another answer keeps the move waiting while the
    // flow is active with value 1. With active at 0 or 2 the flow is over and the move is dropped,
    // and so it is for answers from kAnswerFailed, 15, upwards.
    const SCase cases[] = {
        {0, 1, 1, false, kMoves},
        {1, 2, 1, false, kMoves},
        {2, 2, 1, false, kMoves},
        {3, 1, 1, false, kMoves},
        {4, 3, 1, false, kMoves},
        {4, 4, 1, false, kDropped},
        {4, 0, 1, false, kWaits},
        {4, 5, 1, false, kWaits},
        {5, 3, 1, false, kMoves},
        {5, 4, 1, false, kDropped},
        {6, 5, 1, false, kMoves},
        {7, 5, 1, false, kMoves},
        {8, 5, 1, false, kMoves},
        {9, 9, 1, false, kMoves},
        {10, 11, 1, false, kMoves},
        {11, 11, 1, false, kMoves},
        {2, 1, 1, false, kWaits},
        {4, 3, 1, true, kMoves},
        {4, 4, 1, true, kDropped},
        {10, 11, 1, true, kMoves},
        // The flow stopped without the answer, and failures.
        {0, 2, 0, false, kDropped},
        {6, 0, 2, false, kDropped},
        {3, 15, 1, false, kDropped},
        {7, 17, 1, true, kDropped},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " answered " << c.answer << " active "
                                          << c.active << (c.back ? " back" : " forward"));
        manager->ReleaseAll();
        Add(1);
        Add(2);
        ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
        Settle();
        if (c.back) {
            ASSERT_EQ(manager->GoTo(2, 0, 0, 0, 0), 1);
            Settle();
        }
        const std::int32_t from = c.back ? 2 : 1;
        const std::int32_t to = c.back ? 1 : 2;
        CSystemMessageWindow& window = FreshMessageWindow();
        // A back request names no target, which means the previous page. With the history 1, 2
        // that is page 1.
        CScreenRequest request = {c.back ? CScreenManager::kNoScreen : 2, {0, 0, 0, 0}, c.kind, {1, 1, 0, 0}};
        ASSERT_EQ(c.back ? manager->BackRequest(request) : manager->Request(request), 1);
        EXPECT_EQ(manager->dialogMode, 1);
        EXPECT_EQ(manager->parked.dialogKind, c.kind);
        EXPECT_EQ(manager->transition.entering, nullptr) << "the move waits for the answer";
        // The flow runs.
        window.active = 1;
        // This update has no answer to work with and must leave the request parked, so that what
        // changes after the next one comes from the answer.
        manager->Update(1.0f);
        EXPECT_EQ(manager->parked.dialogKind, c.kind) << "no answer yet";

        log.clear();
        window.answer = c.answer;
        window.active = c.active;
        manager->Update(1.0f);
        switch (c.outcome) {
            case kMoves:
                // The answer's update only hands the move over. No page has left yet, which is why
                // the log below holds nothing for a move that runs.
                EXPECT_EQ(manager->transition.phase, CScreenTransition::kStart);
                EXPECT_EQ(manager->transition.entering, manager->screens[to]);
                EXPECT_EQ(manager->parked.dialogKind, CScreenRequest::kNoDialog);
                break;
            case kWaits:
                EXPECT_EQ(manager->transition.entering, nullptr);
                EXPECT_EQ(manager->parked.dialogKind, c.kind);
                EXPECT_EQ(manager->parked.target, request.target);
                break;
            case kDropped:
                EXPECT_EQ(manager->transition.entering, nullptr);
                EXPECT_EQ(manager->parked.dialogKind, CScreenRequest::kNoDialog);
                EXPECT_EQ(manager->parked.target, CScreenManager::kNoScreen);
                break;
        }
        // The failure goes to the page that made the request, which is still current; for a back
        // request that is page 2.
        const std::vector<std::string> results =
            c.answer >= CSystemMessageWindow::kAnswerFailed
                ? std::vector<std::string>{std::to_string(from) + " result " + std::to_string(c.answer) +
                                           " @" + std::to_string(from)}
                : std::vector<std::string>{};
        EXPECT_EQ(log, results) << "only failures reach the page, and nothing else runs";

        window.answer = 0;
        // The flow stops here, so that settling shows what the answer did and not where the flow went on to.
        window.active = 0;
        window.mode = CSystemMessageWindow::kModeIdle;
        CloseMessageBoxes();
        Settle();
        EXPECT_EQ(manager->CurrentId(), c.outcome == kMoves ? to : from);
    }
}

// A refused dialog lets the request run at once.
TEST_F(ScreenManagerTest, ARefusedDialogMovesAtOnce) {
    struct SCase {
        std::int32_t kind;
        std::int32_t mode;
        std::int32_t active;
    };
    // The first case fails because the window is not in its ready mode, the next three while a
    // flow is active or has failed. The last two kinds name no dialog at all.
    const SCase cases[] = {
        {4, CSystemMessageWindow::kModeIdle, 0},   {9, 32, 1},
        {10, CSystemMessageWindow::kModeReady, 1}, {11, CSystemMessageWindow::kModeReady, 2},
        {12, CSystemMessageWindow::kModeReady, 0}, {-1, CSystemMessageWindow::kModeReady, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        manager->ReleaseAll();
        Add(1);
        CSystemMessageWindow& window = FreshMessageWindow();
        window.mode = c.mode;
        window.active = c.active;
        ASSERT_EQ(manager->Request({1, {0, 0, 0, 0}, c.kind, {0, 0, 0, 0}}), 1);
        EXPECT_EQ(manager->dialogMode, 0);
        EXPECT_EQ(manager->parked.dialogKind, CScreenRequest::kNoDialog);
        EXPECT_EQ(manager->transition.entering, manager->screens[1]);
        EXPECT_TRUE(window.AreAllBoxesClosed());
        // For a kind that names no dialog the window is not asked, so its answer is checked only
        // for the real kinds.
        if (c.kind >= 0 && c.kind < CScreenRequest::kNoDialog) {
            EXPECT_EQ(window.answer, CSystemMessageWindow::kAnswerFailed);
        }
    }
}

// Once a request waited behind a dialog, an open message box holds the page: it is not updated, and it hears
// every failure answer, once per update.
TEST_F(ScreenManagerTest, AnOpenMessageBoxHoldsThePageAndPassesFailures) {
    Add(1);
    Add(2);
    ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
    Settle();
    CSystemMessageWindow& window = FreshMessageWindow();
    ASSERT_EQ(manager->Request({2, {0, 0, 0, 0}, 7, {0, 0, 0, 0}}), 1);
    ASSERT_EQ(window.busyBox.GetState(), CSystemDialog::kStateOpening);
    // Answer 4 is not the one kind 7 waits for, and the flow is no longer active, so the parked
    // request is dropped. Having once been parked is what makes the manager look at the boxes from
    // here on.
    window.answer = 4;
    window.active = 0;
    manager->Update(1.0f);
    ASSERT_EQ(manager->parked.dialogKind, CScreenRequest::kNoDialog);

    // The flow's failure opens the error box, which stays until confirmed, with answer 15; the darkening
    // shows how often the window is updated.
    window.active = 1;
    window.pendingError = CSystemMessageWindow::kErrorFlowFailed;
    window.Update(1.0f);
    ASSERT_EQ(window.errorBox.GetState(), CSystemDialog::kStateOpening);
    ASSERT_EQ(window.answer, CSystemMessageWindow::kAnswerFailed);
    log.clear();
    window.darkening = 1;
    window.darkeningAlpha = 0.0f;
    for (int i = 0; i < 3; ++i) manager->Update(1.0f);
    // The step adds 20 to the darkening, so three updates give 60. A second window update within
    // one manager update would double that, and none would leave it at 0.
    EXPECT_EQ(log, std::vector<std::string>(3, "1 result 15 @1"));
    EXPECT_FLOAT_EQ(window.darkeningAlpha, 60.0f) << "the manager updates the window while it holds the page";

    log.clear();
    // With the answer cleared but the box still open, the page gets neither a result nor an
    // update. Its updates return with the first manager update after the boxes are closed.
    window.answer = 0;
    manager->Update(1.0f);
    EXPECT_TRUE(log.empty()) << "a box is still open";
    CloseMessageBoxes();
    manager->Update(1.0f);
    EXPECT_EQ(log, std::vector<std::string>{"1 update @1"});

    // A drawn window keeps the scene state it saw.
    for (const std::int32_t drawWindow : {0, 1}) {
        // The value -1 marks a window that was not drawn, since drawing it replaces the field.
        window.stateIdSeen = -1;
        manager->Draw(0, drawWindow);
        EXPECT_EQ(window.stateIdSeen != -1, drawWindow != 0);
    }
    Finish();
}

TEST_F(ScreenManagerTest, AConfirmationAnsweredByThePadCallsBackOnceAndIsDrawn) {
    // The callback captures nothing, so it reports through static variables. They keep their
    // values if the test is run again in the same process, hence the clear.
    static std::vector<std::int32_t> answers;
    static CHubScreen* answeredOn = nullptr;
    answers.clear();
    CRecordingScreen* page = Add(1);
    Add(2);
    ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
    Settle();

    CYesNoDialog& dialog = manager->dialog;
    dialog.SetText("Quit?", CSystemDialog::kWrapWidth);
    dialog.LayoutYesNo(0, 0);
    dialog.Open();
    dialog.answeringPlayer = 1;
    manager->callback = [](CHubScreen* screen, std::int32_t button) {
        answers.push_back(button);
        answeredOn = screen;
    };
    // A move asked for meanwhile waits: the page stays current until the callback has run.
    ASSERT_EQ(manager->GoTo(2, 0, 0, 0, 0), 1);

    bool drawn = false;
    // The limit of 80 frames keeps an unanswered dialog from running forever. The pads are
    // released after each update, so the next frame brings a new press and not a held button.
    for (int frame = 0; frame < 80 && answers.empty(); ++frame) {
        PressForDialog(dialog, 1);
        manager->Update(1.0f);
        ReleaseDialogPads();
        EXPECT_EQ(manager->current, page);
        // The picture is taken once, when the dialog is fully open and has begun to accept input.
        // Earlier it is still opening, and after the answer it closes.
        if (!drawn && dialog.GetState() == CSystemDialog::kStateOpen && dialog.inputDelay == 0) {
            UiDimmedThisFrame = 0;
            manager->Draw(0, 0);
            const std::vector<SQuad> quads = Quads(Finish());
            const auto* atlas = D3DTextureOf(GetUiAtlas().texture);
            const auto* font = D3DTextureOf(GetFont().texture);
            int dims = 0, frameSlices = 0, buttonImages = 0, glyphs = 0;
            for (const SQuad& quad : quads) {
                // The dimming quad has no texture and is black with alpha 204 in the top byte,
                // which is 80 percent of 255.
                if (quad.texture == nullptr && quad.corners[0].color == 204u << 24) ++dims;
                if (quad.texture == atlas) {
                    // Turns the corner's texture position back into an atlas entry, with 16
                    // entries to a row and rows of 28 pixels in a height of 512. Entry 118 is
                    // column 6 of row 7, so u is 6 / 16 and v is 196 / 512. The added 0.01 keeps a
                    // value just below a whole number from being cut to the one before.
                    const int cell = static_cast<int>(quad.corners[0].u * 16.0f + 0.01f) +
                                     16 * static_cast<int>(quad.corners[0].v * 512.0f / 28.0f + 0.01f);
                    if (cell == 118) ++frameSlices;
                    if (cell == 98 || cell == 94) ++buttonImages;
                }
                if (quad.texture == font) ++glyphs;
            }
            EXPECT_EQ(dims, 1);
            EXPECT_EQ(frameSlices, 1) << "the frame's top-left slice starts at entry 118";
            EXPECT_EQ(buttonImages, 2);
            // The text is drawn with one quad for each character, and "Quit?" has five.
            EXPECT_EQ(glyphs, 5);
            drawn = true;
        }
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(answers, std::vector<std::int32_t>{1});
    EXPECT_EQ(answeredOn, page);
    // Further updates must not call back again while the dialog closes.
    for (int frame = 0; frame < 5; ++frame) manager->Update(1.0f);
    EXPECT_EQ(answers.size(), 1u) << "exactly once";
    EXPECT_EQ(dialog.GetState(), CSystemDialog::kStateClosed);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 2) << "the waiting move runs once the callback has run";
}

TEST_F(ScreenManagerTest, ReleaseAllLeavesAndDestroysEveryPage) {
    Add(1);
    Add(2);
    ASSERT_EQ(manager->GoTo(1, 0, 0, 0, 0), 1);
    Settle();
    log.clear();
    manager->ReleaseAll();
    // Only the current page is told to leave, and it is still current at that moment. The pages
    // are then destroyed, the one that never became current included.
    EXPECT_EQ(log, (std::vector<std::string>{"1 leave @1", "1 destroy", "2 destroy"}));
    EXPECT_TRUE(manager->IsEmpty());
    EXPECT_EQ(manager->screens[1], nullptr);
}

TEST_F(ScreenManagerTest, CreateRefusesASecondManager) {
    // SetUp has already created the manager, so a second Create must return null and leave the
    // first one in place.
    EXPECT_EQ(CScreenManager::Create(), nullptr);
    EXPECT_EQ(GetScreenManager(), manager);
}

}  // namespace
