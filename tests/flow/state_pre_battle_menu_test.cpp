/*
 * Runs the pre-battle menu state by hand, one Update call per frame, against a sample database and
 * the process-wide screen manager, pads, load progress and scene state manager. Most tests enter
 * the state through MakeEntered, move between pages with GoTo or pad presses, and then read the
 * state's fields or call TakeTransition to see which scene change was committed. Those shared
 * objects outlive a test, so SetUp and TearDown put them back to neutral values. Two tests also
 * queue jobs on the background reader's worker thread and wait on Win32 events to fix the order
 * between it and the test thread.
 */
#include "flow/state_pre_battle_menu.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "spine/load_progress.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"

namespace {

// Milliseconds. Bounds the event waits, so that a lost signal costs ten seconds instead of hanging
// the run.
constexpr win32::DWORD kBound = 10000;

// A committed scene change, reduced to the target state and its first enter argument; the other
// arguments take no part in the comparison.
struct STransition {
    std::int32_t id;
    std::int32_t a;
    bool operator==(const STransition&) const = default;
};

// gtest finds this operator through the argument's namespace, so a failed comparison prints {29
// (23)} rather than raw bytes.
std::ostream& operator<<(std::ostream& out, const STransition& t) {
    return out << "{" << t.id << " (" << t.a << ")}";
}

// Equals what TakeTransition returns when nothing was committed, since ResetManager leaves the id
// at none and the arguments at 0.
constexpr STransition kNoTransition = {kSceneStateNone, 0};

// Holds the background reader's worker until released.
struct SBlockingJob {
    // The worker sets started once the job runs; the test sets release to let the job end.
    win32::HANDLE started = nullptr;
    win32::HANDLE release = nullptr;
    // Written on the worker thread. The tests read it after waiting for the reader's idle event,
    // so a plain integer is enough.
    std::int32_t laterRan = 0;
};
// The jobs ignore their argument and find their data here. It must be set before the reader is
// kicked and stay valid until the reader is released.
SBlockingJob* g_job = nullptr;

// Signals before it blocks, so a test that has seen started knows that this job occupies the
// worker and later jobs are still queued.
std::int32_t BlockingJob(S_BACK_READ_ARGS* /*arguments*/) {
    win32::SetEvent(g_job->started);
    win32::WaitForSingleObject(g_job->release, kBound);
    return 1;
}

// Leaves a mark that tells whether a queued job was run or dropped.
std::int32_t LaterJob(S_BACK_READ_ARGS* /*arguments*/) {
    g_job->laterRan = 1;
    return 1;
}

// Owns the object in state. A test that deletes it earlier must also null the pointer, or TearDown
// would delete it a second time.
class PreBattleMenuTest : public CSampleDatabaseFixture {
protected:
    PreBattleMenuTest() : CSampleDatabaseFixture("pbm_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the set-up would go on without its pools.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        ASSERT_NE(CScreenManager::Create(), nullptr);
        // The entry runs here as the main thread, so its loading screen ends at once.
        GetApplication().mainThreadId = win32::GetCurrentThreadId();
        ResetManager();
        TakeSeamCalls();
    }

    // Users go before what they use: the state first, then the reader and the screens, and the
    // base fixture last, after the record is destroyed.
    void TearDown() override {
        if (state != nullptr) delete state;
        ReleaseBackReadMgr();
        CScreenManager::Release();
        ResetManager();
        GetSceneStateManager().flags = 0;
        GetLoadProgress().flags.store(0);
        SetOnlineSession(nullptr);
        GetSystemMessageWindow().pendingError = 0;
        GetUiTextureList().ReleaseAll();
        GetIconStripSet().ReleaseStrip(3);
        PreBattleMusicRestored = 0;
        CSoundSystem::GetBgmPlayer().ForceStop();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // Puts the manager into the "nothing committed" condition. It leaves manager.flags alone, so a
    // reset request set by a test outlasts TakeTransition; TearDown clears the flags separately.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    // The replace the state committed since the last take; the manager is ready for the next one.
    static STransition TakeTransition() {
        CSceneStateManager& manager = GetSceneStateManager();
        const STransition t = {manager.currentId, manager.enterArgs[0]};
        // STransition carries no mode, so the mode is checked here: a committed push or pop fails
        // the test even when its id and argument match.
        if (manager.currentId != kSceneStateNone) {
            EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeReplace);
        }
        ResetManager();
        return t;
    }

    // Entered as after the session start: its first list already runs.
    void MakeEntered(std::int32_t resumed) {
        // A store rather than an added bit, so failed or done bits left by an earlier pass of a
        // loop are dropped.
        GetLoadProgress().flags.store(CLoadProgress::kFlagActive);
        state = static_cast<CStatePreBattleMenu*>(CreateSceneState(CStatePreBattleMenu::kId));
        ASSERT_NE(state, nullptr);
        state->Enter(resumed, 0, 0, 0);
    }

    CProgressRecord* record = nullptr;
    CStatePreBattleMenu* state = nullptr;
};

// A fresh battle gets the map page and opens on it; a resumed one has no map page and opens on the
// top page. Both passes share one screen manager, so the state is left and deleted before the next
// is made.
TEST_F(PreBattleMenuTest, AResumedBattleStartsOnTheTopPageWithoutTheMapPage) {
    for (const std::int32_t resumed : {0, 1}) {
        SCOPED_TRACE(resumed);
        MakeEntered(resumed);
        CScreenManager* screens = GetScreenManager();
        EXPECT_EQ(screens->screens[CStatePreBattleMenu::kMapScreen] != nullptr, resumed == 0);
        EXPECT_NE(screens->screens[CStatePreBattleMenu::kTopScreen], nullptr);
        state->Update(1.0f);
        EXPECT_EQ(screens->CurrentId(),
                  resumed != 0 ? CStatePreBattleMenu::kTopScreen : CStatePreBattleMenu::kMapScreen);
        EXPECT_EQ(TakeTransition(), kNoTransition);
        state->Leave();
        delete state;
        state = nullptr;
    }
}

TEST_F(PreBattleMenuTest, ALoadListAlreadyRunningIsNotStartedAgain) {
    // Set before Enter, so an Enter that started the list over would show up as a changed step or
    // flag.
    GetLoadProgress().step.store(7);
    MakeEntered(0);
    EXPECT_EQ(GetLoadProgress().flags.load(), CLoadProgress::kFlagActive);
    EXPECT_EQ(GetLoadProgress().step.load(), 7);
}

TEST_F(PreBattleMenuTest, TheHelpModeFollowsTheCurrentPage) {
    MakeEntered(0);
    CScreenManager* screens = GetScreenManager();
    struct SCase {
        std::int32_t screen;
        std::int32_t mode;
    };
    // The order matters for the last pair: screen 16 leaves mode 4 behind, so the 0 expected on
    // screen 15 shows that the mode is really put back. An unknown page gives 0 too, so 0 alone
    // does not tell the two apart.
    for (const SCase& c : {SCase{7, 6}, SCase{21, 9}, SCase{49, 7}, SCase{2, 5}, SCase{16, 4}, SCase{15, 0}}) {
        SCOPED_TRACE(c.screen);
        ASSERT_EQ(screens->GoTo(c.screen, 0, 0, 0, 0), 1);
        // The equipment screen slides in and out over 12 frames.
        for (int frame = 0; frame < 16; ++frame) state->Update(1.0f);
        // Sixteen frames are four more than the slide takes, so the page change is over by now.
        EXPECT_EQ(screens->CurrentId(), c.screen);
        EXPECT_EQ(state->helpMode, c.mode);
    }
    // A page the menu does not know.
    EXPECT_EQ(CStatePreBattleMenu::HelpModeOfScreen(3), 0);
}

// Each page places the battle map on its own menu page; the view that the HUD's map had comes back once the
// menu is left, however many pages were visited.
TEST_F(PreBattleMenuTest, TheBattleMapFollowsThePageAndGetsItsViewBack) {
    // The map must hang in the HUD before the state is entered, because Enter already places it:
    // the layout is checked below without an Update in between.
    CBattleMap* map = NewUiObject<CBattleMap>();
    ASSERT_NE(map, nullptr);
    GetBattleHud().map = map;
    map->view[0].requested = CBattleMap::kModeLocalView;
    MakeEntered(0);
    EXPECT_EQ(map->layout, 5);
    CScreenManager* screens = GetScreenManager();
    struct SCase {
        std::int32_t screen;
        std::int32_t page;
    };
    // Screen 25 stands before 16 on purpose: it sets layout 2, and 16 must keep that value while
    // mapActive drops to 0. Screen 21 then shows that the map is picked up again with layout 4.
    for (const SCase& c : {SCase{14, 5}, SCase{15, 4}, SCase{25, 2}, SCase{16, 2}, SCase{21, 4}}) {
        SCOPED_TRACE(c.screen);
        ASSERT_EQ(screens->GoTo(c.screen, 0, 0, 0, 0), 1);
        // The equipment screen slides in and out over 12 frames.
        for (int frame = 0; frame < 16; ++frame) state->Update(1.0f);
        ASSERT_EQ(screens->CurrentId(), c.screen);
        // Page 16 shows no map: the map stays where the page before put it.
        EXPECT_EQ(map->layout, c.page);
        EXPECT_EQ(state->mapActive, c.screen != 16 ? 1 : 0);
    }
    // Inside the menu the map shows the whole area. The local view has to be remembered once for
    // the entire visit; saving it again on a later page would store the whole-map mode and lose
    // the original.
    EXPECT_EQ(map->view[0].requested, CBattleMap::kModeWholeMap);
    state->Leave();
    EXPECT_EQ(map->layout, CBattleMap::kHudLayout);
    EXPECT_EQ(map->view[0].requested, CBattleMap::kModeLocalView);
    // The HUD must let go of the map before it is deleted, or it would keep a pointer to freed
    // memory.
    GetBattleHud().map = nullptr;
    DeleteUiObject(map);
}

// The character panel shows the current entry's character, further right beside page 8; L1 and R1 turn the
// mission text overlay's page only on the pages that show it.
TEST_F(PreBattleMenuTest, ThePanelAndTheOverlayFollowThePage) {
    // Selects the character for the panel; the check after the loop expects the progress record of
    // entry 1.
    record->setup.entryRows[0] = 1;
    MakeEntered(0);
    CScreenManager* screens = GetScreenManager();
    struct SCase {
        std::int32_t screen;
        std::int32_t panelX;
        std::int32_t panelShown;
        std::int32_t pageAfterR1;
    };
    // Page 8 moves the panel from 532 to 772, 240 further right. The x position is checked on
    // pages that hide the panel as well. R1 takes the overlay from page 0 to 1 on screens 15 and
    // 21, and leaves it at 0 on 14, 8 and 16.
    const SCase cases[] = {
        {14, 532, 0, 0}, {8, 772, 1, 0}, {16, 532, 1, 0}, {15, 532, 0, 1}, {21, 532, 0, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.screen);
        // Back to 0 on each pass, so that pageAfterR1 counts one press and not the sum of earlier
        // ones.
        state->overlayWindow.page = 0;
        ASSERT_EQ(screens->GoTo(c.screen, 0, 0, 0, 0), 1);
        // The equipment screen slides in and out over 12 frames.
        for (int frame = 0; frame < 16; ++frame) state->Update(1.0f);
        // The press lasts for a single Update; left set, it would be seen again on the next frame.
        GetPadState(1).pressed = kPadR1;
        state->Update(1.0f);
        GetPadState(1).pressed = 0;
        EXPECT_EQ(state->characterPanel.x, c.panelX);
        EXPECT_EQ(state->characterPanel.y, CStatePreBattleMenu::kPanelY);
        EXPECT_EQ(state->panelShown, c.panelShown);
        EXPECT_EQ(state->overlayWindow.page, c.pageAfterR1);
    }
    EXPECT_EQ(state->characterPanel.progress, record->GetCharacterRecordOfEntry(1));

    // While the top page asks its question the overlay stands still.
    ASSERT_EQ(screens->GoTo(CStatePreBattleMenu::kTopScreen, 0, 0, 0, 0), 1);
    for (int frame = 0; frame < 4; ++frame) state->Update(1.0f);
    state->overlayWindow.page = 0;
    // With the dialog open the overlay stays shown but ignores R1, so its page is still 0 after
    // the press.
    screens->dialog.Open();
    GetPadState(1).pressed = kPadR1;
    state->Update(1.0f);
    GetPadState(1).pressed = 0;
    EXPECT_EQ(state->overlayShown, 1);
    EXPECT_EQ(state->overlayWindow.page, 0);
    screens->dialog.Close();
}

// The time limit counts what the suspended battle has already run off, and never goes below 0.
TEST_F(PreBattleMenuTest, AResumedBattleShowsTheTimeItHasLeft) {
    ASSERT_NE(CreateBattleMission(GetPool(1), GetPool(1)), nullptr);
    CGroupTimer clock;
    CMissionEventGroup group;
    // The group's single timer acts as the battle's clock; the loop below changes its value
    // through the local variable.
    group.timers[0] = &clock;
    group.timerCount = 1;
    CMissionEventGroup* groups[] = {&group};
    GetBattleMission()->eventGroups = groups;
    GetBattleMission()->eventGroupCount = 1;
    // The sample battle's row has a ten-minute limit.
    const CParamDatabase* database = GetParamDatabase();
    ASSERT_NE(database, nullptr);
    const float limit =
        static_cast<float>(database->battleRows[record->battle.setup.stageEntry].TimeLimitMinutes()) * 60.0f;
    // Keeps the cases apart: with a limit of 100 or less, the third case would also come out at 0
    // or below and could not be told from the clamped one.
    ASSERT_GT(limit, 100.0f);
    struct SCase {
        std::int32_t resumed;
        float clock;
        float shown;
    };
    // With a limit of 600 seconds, a battle that is not resumed ignores the clock and shows 600. A
    // resumed one shows 600 at clock 0 and 500 at clock 100; at clock 605 the difference would be
    // -5, so it shows 0.
    const SCase cases[] = {
        {0, 100.0f, limit}, {1, 0.0f, limit}, {1, 100.0f, limit - 100.0f}, {1, limit + 5.0f, 0.0f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "resumed " << c.resumed << " clock " << c.clock);
        clock.value = c.clock;
        state = static_cast<CStatePreBattleMenu*>(CreateSceneState(CStatePreBattleMenu::kId));
        // The state is never entered here; the field is set by hand so that the calculation runs
        // alone.
        state->resumed = c.resumed;
        EXPECT_FLOAT_EQ(state->GetShownTimeLimit(), c.shown);
        delete state;
        state = nullptr;
    }
    // The timer, the group and the pointer array live in this function, so they are detached
    // before the mission is destroyed.
    group.timers[0] = nullptr;
    group.timerCount = 0;
    GetBattleMission()->eventGroups = nullptr;
    GetBattleMission()->eventGroupCount = 0;
    DestroyBattleMission();
}

// Confirm on the map page leads to the top page, where START moves to the close entry and a second START
// starts at once; the battle start follows only once the queued lists have finished.
TEST_F(PreBattleMenuTest, TheStartWaitsForTheLoadedBit) {
    MakeEntered(0);
    CScreenManager* screens = GetScreenManager();
    // The confirm button is a setting, so the first press is read from it instead of being fixed.
    const std::uint32_t presses[] = {static_cast<std::uint32_t>(ConfirmButtonSetting), kPadStart, kPadStart};
    // Entry i is the page that must be current just before presses[i] lands. The top page appears
    // twice because the first START there moves the selection without leaving the page.
    const std::int32_t pages[] = {CStatePreBattleMenu::kMapScreen, CStatePreBattleMenu::kTopScreen,
                                  CStatePreBattleMenu::kTopScreen};
    for (int i = 0; i < 3; ++i) {
        // Runs at least four frames, then continues while a page change is pending. The cap of 120
        // keeps a stuck change from looping forever.
        for (int frame = 0; frame < 4 || (frame < 120 && screens->IsTransitionPending()); ++frame)
            state->Update(1.0f);
        ASSERT_EQ(screens->CurrentId(), pages[i]);
        GetPadState(0).pressed = presses[i];
        state->Update(1.0f);
        GetPadState(0).pressed = 0;
    }
    // The lists are still unfinished here: the start is confirmed and the state is leaving, yet
    // ten frames pass without a transition.
    for (int frame = 0; frame < 10; ++frame) state->Update(1.0f);
    EXPECT_EQ(state->startConfirmed, 1);
    EXPECT_EQ(state->exitKind, CStatePreBattleMenu::kExitBattle);
    EXPECT_EQ(state->leaving, 1);
    EXPECT_EQ(TakeTransition(), kNoTransition);

    GetLoadProgress().SetFlags(CLoadProgress::kFlagAllDone);
    // One Update after the done flag is enough to commit the change to state 18.
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (STransition{18, 0}));
}

TEST_F(PreBattleMenuTest, BackLeadsWhereThePlayerCameFrom) {
    struct SCase {
        std::uint8_t choice;
        std::uint32_t restored;
        STransition expected;
    };
    // Play mode 2 appears twice: it leads to {33, 2}, but a battle restored from a snapshot goes
    // to {29, 23} instead, so the restore overrides the play mode.
    const SCase cases[] = {
        {0, 0, {29, 31}}, {1, 0, {29, 31}}, {2, 0, {33, 2}}, {6, 0, {29, 35}},
        {3, 0, {29, 23}}, {2, 1, {29, 23}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << int{c.choice} << " restored " << c.restored);
        record->setup.playMode = c.choice;
        record->battle.restoredFromSnapshot = c.restored;
        // Entered as resumed, so the first page is the top page and no map page comes before it.
        MakeEntered(1);
        for (int frame = 0; frame < 4 || (frame < 120 && GetScreenManager()->IsTransitionPending()); ++frame)
            state->Update(1.0f);
        // Cancel on the first page asks to close; yes leaves the pages.
        GetPadState(0).pressed = ConfirmButtonSetting == static_cast<std::int32_t>(kPadRR) ? kPadRD : kPadRR;
        // The press is whichever of kPadRR and kPadRD is not the confirm button, and it lasts for
        // this one Update.
        state->Update(1.0f);
        GetPadState(0).pressed = 0;
        CYesNoDialog& question = GetScreenManager()->dialog;
        // Must stop the test if no question opened, since the two writes below would otherwise
        // fake an answer to a closed dialog.
        ASSERT_NE(question.GetState(), CSystemDialog::kStateClosed);
        // The answer is written straight into the dialog instead of being pressed: choice 0 is the
        // yes, and the close request hands it over.
        question.chosen = 0;
        question.state = CSystemDialog::kStateCloseRequested;
        STransition t = kNoTransition;
        // Takes the transition after each frame and stops at the first real one. If none comes
        // within 40 frames, t stays kNoTransition and the comparison below fails.
        for (int frame = 0; frame < 40 && t == kNoTransition; ++frame) {
            state->Update(1.0f);
            t = TakeTransition();
        }
        EXPECT_EQ(state->exitKind, CStatePreBattleMenu::kExitBack);
        EXPECT_EQ(t, c.expected);
        state->Leave();
        delete state;
        state = nullptr;
    }
}

TEST_F(PreBattleMenuTest, AFailedLoadStepLeadsToTheMainMenuOnce) {
    MakeEntered(0);
    state->Update(1.0f);
    GetLoadProgress().SetFlags(CLoadProgress::kFlagFailed);
    state->Update(1.0f);
    EXPECT_EQ(state->exitKind, CStatePreBattleMenu::kExitFailed);
    // Besides leaving, the state marks the failure as handled, which records that it has been
    // acted on.
    EXPECT_NE(GetLoadProgress().flags.load() & CLoadProgress::kFlagFailureHandled, 0u);
    EXPECT_EQ(TakeTransition(), (STransition{29, 23}));
}

TEST_F(PreBattleMenuTest, AResetDropsTheQueuedLoadsAndWaitsForTheReader) {
    SBlockingJob job;
    // Both events reset themselves after one wait and start unsignalled, so a wait cannot pass
    // before its SetEvent.
    job.started = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    job.release = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    g_job = &job;
    CBackReadMgr* reader = CreateBackReadMgr(GetPool(1));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->AddJobSimple(&BlockingJob, 1, 9), 1);
    ASSERT_EQ(reader->AddJobSimple(&LaterJob, 1, 3), 1);
    ASSERT_EQ(reader->Kick(), 1);
    // From here on the worker sits inside BlockingJob and LaterJob is still queued, which is the
    // situation the reset has to deal with.
    ASSERT_EQ(win32::WaitForSingleObject(job.started, kBound), win32::WAIT_OBJECT_0);

    state = static_cast<CStatePreBattleMenu*>(CreateSceneState(CStatePreBattleMenu::kId));
    GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
    // With a job still running, the first Update may only ask the reader to drop the rest after
    // it; the scene change has to wait.
    state->Update(1.0f);
    EXPECT_TRUE(reader->GetResetAfterCurrent());
    EXPECT_EQ(TakeTransition(), kNoTransition);

    win32::SetEvent(job.release);
    ASSERT_EQ(win32::WaitForSingleObject(reader->GetIdleEvent()->Get(), kBound), win32::WAIT_OBJECT_0);
    // The reset request is still set in the manager's flags, so this Update finds the reader idle
    // and commits the change.
    state->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (STransition{29, 23}));
    EXPECT_EQ(job.laterRan, 0);
    EXPECT_FALSE(reader->HasJobs());

    // The reader goes first, because its jobs use g_job and the two events.
    ReleaseBackReadMgr();
    g_job = nullptr;
    win32::CloseHandle(job.started);
    win32::CloseHandle(job.release);
}

// Leaving selects every job group again and forgets a cancel request.
TEST_F(PreBattleMenuTest, LeaveLetsEveryJobGroupRunAgain) {
    SBlockingJob job;
    g_job = &job;
    CBackReadMgr* reader = CreateBackReadMgr(GetPool(1));
    ASSERT_NE(reader, nullptr);
    // The filter admits group 5 while the job is in group 7, so the kick below leaves it queued
    // and unrun.
    reader->SetGroupFilter(5);
    ASSERT_EQ(reader->AddJobSimple(&LaterJob, 7, 3), 1);
    reader->Kick();
    ASSERT_EQ(win32::WaitForSingleObject(reader->GetIdleEvent()->Get(), kBound), win32::WAIT_OBJECT_0);
    EXPECT_EQ(job.laterRan, 0);
    // Gives Leave a cancel request to clear; without it the check after Leave would prove nothing.
    reader->SetResetAfterCurrent(true);

    MakeEntered(0);
    state->Leave();
    EXPECT_FALSE(reader->GetResetAfterCurrent());
    // No job is added again: the one held back earlier runs now, which shows that it was kept and
    // that the filter is open.
    ASSERT_EQ(reader->Kick(), 1);
    ASSERT_EQ(win32::WaitForSingleObject(reader->GetIdleEvent()->Get(), kBound), win32::WAIT_OBJECT_0);
    EXPECT_EQ(job.laterRan, 1);

    ReleaseBackReadMgr();
    g_job = nullptr;
}

// Both sides ready: the start waits for the partner's start and reports the failure every 2,400 frames.
TEST_F(PreBattleMenuTest, TheOnlineReadySyncRestartsItsCountWithTheStartError) {
    COnlineSession session;
    SetOnlineSession(&session);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    state = static_cast<CStatePreBattleMenu*>(CreateSceneState(CStatePreBattleMenu::kId));

    state->ConfirmStart();
    // Equality, not a bit test: the first call raises the own-ready flag and nothing else. The
    // partner is not ready yet, so the step stays 0.
    EXPECT_EQ(session.sessionFlags, CStatePreBattleMenu::kSessionOwnReady);
    EXPECT_EQ(state->syncStep, 0);

    session.sessionFlags |= CStatePreBattleMenu::kSessionPartnerReady;
    // The call that moves to step 1 is counted too, so exactly kSyncFrameLimit calls bring the
    // count to the limit without an error. The next call sets it back to 0 and reports the
    // failure.
    for (int call = 0; call < CStatePreBattleMenu::kSyncFrameLimit; ++call) state->ConfirmStart();
    EXPECT_EQ(state->syncStep, 1);
    EXPECT_EQ(state->syncFrames, CStatePreBattleMenu::kSyncFrameLimit);
    EXPECT_EQ(GetSystemMessageWindow().pendingError, 0u);
    state->ConfirmStart();
    EXPECT_EQ(state->syncFrames, 0);
    EXPECT_EQ(GetSystemMessageWindow().pendingError, CSystemMessageWindow::kErrorFlowFailed);
    EXPECT_EQ(state->fadePending, 0);

    // The partner's start lets it go on as offline.
    session.sessionFlags |= CStatePreBattleMenu::kSessionStart;
    // One call is enough once the start flag is in, even though a failure was reported before.
    state->ConfirmStart();
    EXPECT_EQ(state->fadePending, 1);
    EXPECT_EQ(state->startConfirmed, 1);
}

}  // namespace
