#include "flow/state_battle_start.h"

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "flow_fixture.h"
#include "game/battle/battle_mission.h"
#include "game/battle/spawn_cell_search.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "flow/state_session_end.h"
#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/system_message_window.h"

namespace {

using S = CStateBattleStart;

constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
constexpr std::uint32_t kActive = CLoadProgress::kFlagActive;
constexpr std::uint32_t kAllDone = CLoadProgress::kFlagAllDone;
constexpr std::uint32_t kFailed = CLoadProgress::kFlagFailed;
constexpr std::uint32_t kHandled = CLoadProgress::kFlagFailureHandled;
// The first step number of each load-step list: 12, 20 and 2 steps.
constexpr std::uintptr_t kFirstSteps[kLoadStepListCount] = {0, 12, 32};
constexpr std::uint32_t kSeed = 0x1234567u;
constexpr int kFrameLimit = 2000;

using STransition = SCommittedTransition;
constexpr STransition kToBattle = {S::kBattleId, kReplace, 0, 0, 0, 0};
constexpr STransition kToRetriedBattle = {S::kBattleId, kReplace, 1, 0, 0, 0};
constexpr STransition kToSessionEnd = {S::kSessionEndId, kReplace, 0, 0, 0, 0};
constexpr STransition kStillHere = {kSceneStateNone, CSceneStateManager::ModeDone, 0, 0, 0, 0};

class BattleStartTest : public CFlowFixture {
protected:
    void SetUp() override {
        CFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        record = GetProgressRecord();
        TakeSeamCalls();
    }

    void TearDown() override {
        manager.flags = 0;
        GetLoadProgress().flags.store(0);
        GetPadState(0).pressed = 0;
        OnlineModeFlag = 0;
        OnlineRequestWord = 0;
        SetOnlineSession(nullptr);
        GetSystemMessageWindow().pendingError = 0;
        ReleaseStatusIndicator();
        ReleaseBackReadMgr();
        ReleaseGameSystemManager();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CFlowFixture::TearDown();
    }

    // Updates the state a frame at a time, the screen effects and the reader keeping pace, until it
    // replaces itself; the frames it took go to `frames`.
    STransition Run(S& state, int* frames = nullptr) {
        for (int frame = 1; frame <= kFrameLimit; ++frame) {
            state.Update(1.0f);
            GetScreenFxManager()->Update(1.0f / 60.0f);
            if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->WaitIdle(true);
            const STransition t = TakeTransition();
            if (t == kStillHere) continue;
            if (frames != nullptr) *frames = frame;
            return t;
        }
        return kStillHere;
    }

    // Forgets the ring map's bounds, so that a build of its template shows.
    static void ForgetRingTemplate() { GetRingMap()->bounds[SRingMap::kHighX] = -1; }
    static bool RingTemplateBuilt() { return GetRingMap()->bounds[SRingMap::kHighX] == 28; }

    CProgressRecord* record = nullptr;
};

struct SListCase {
    const char* what;
    std::uint32_t loadFlags;
    bool lists[kLoadStepListCount];
};

// Lists 0, 1 and 2 start only when not started, 1 and 2 when started and unfinished, none when finished.
TEST_F(BattleStartTest, EnterStartsTheListsTheSessionHasNotStarted) {
    const SListCase cases[] = {
        {"not started", 0, {true, true, true}},
        {"started, unfinished", kActive, {false, true, true}},
        {"finished", kActive | kAllDone, {false, false, false}},
    };
    for (const SListCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        GetLoadProgress().flags.store(c.loadFlags);
        S state;
        state.Enter(0, 0, 0, 0);
        // The steps are queued, not run: nothing kicks the reader before the first update.
        for (int list = 0; list < kLoadStepListCount; ++list)
            EXPECT_EQ(GetBackReadMgr()->HasJobPair(kLoadStepJobKey, kFirstSteps[list]), c.lists[list])
                << list;
        // Only a session whose lists were already running shows the title card behind the progress.
        EXPECT_EQ(state.loadWasRunning, c.loadFlags != 0 ? 1 : 0);
        // The session is started with the lists: they are running now.
        EXPECT_TRUE(GetLoadProgress().IsActive());
        ReleaseBackReadMgr();
        GetLoadProgress().flags.store(0);
    }
}

struct SRoadCase {
    const char* what;
    std::uint32_t loadFlags;
    bool reader;
    std::int32_t restart;
    std::function<void()> arrange;
    STransition expected;
    // The ring map's template is built for a new battle world.
    bool worldBuilt;
};

// Every road out of the state, offline: the battle starts, or an abort fades out, releases the session and
// hands over to the session end.
TEST_F(BattleStartTest, OfflineRoadsLeadToTheBattleOrTheSessionEnd) {
    const auto none = [] {};
    const SRoadCase cases[] = {
        {"lists finished", kActive | kAllDone, true, 0, none, kToBattle, true},
        {"a retried battle keeps its world", kActive | kAllDone, true, 1, none, kToRetriedBattle, false},
        {"a failure already handled is not answered again", kActive | kAllDone | kFailed | kHandled, true, 0,
         none, kToBattle, true},
        {"a failed step", kActive | kFailed, true, 0, none, kToSessionEnd, false},
        {"a failed step after the lists finished", kActive | kAllDone | kFailed, true, 0, none, kToSessionEnd,
         false},
        {"a reset request", kActive, true, 0,
         [] { GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested; }, kToSessionEnd,
         false},
        {"an online reset request", kActive, true, 0,
         [] {
             OnlineModeFlag = 1;
             OnlineRequestWord = kOnlineRequestReset;
         },
         kToSessionEnd, false},
        {"a button ends a demo's loading", kActive, true, 0,
         [] {
             GetProgressRecord()->battle.progressFlags |= CStateBattle::kBattleDemo;
             GetPadState(0).pressed = 1;
         },
         kToSessionEnd, false},
        // Without a background read manager the abort fades out at once instead of waiting for it for ever.
        {"no background read manager", kActive | kAllDone, false, 0, none, kToSessionEnd, true},
    };
    for (const SRoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reader) {
            ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        }
        GetLoadProgress().flags.store(c.loadFlags);
        record->requests.restart = c.restart;
        c.arrange();
        TakeSeamCalls();
        ForgetRingTemplate();
        S state;
        state.Enter(0, 0, 0, 0);
        EXPECT_EQ(state.restart, c.restart);
        EXPECT_EQ(Run(state), c.expected);
        EXPECT_EQ(RingTemplateBuilt(), c.worldBuilt);
        const bool started = c.expected.id == S::kBattleId;
        EXPECT_EQ(state.done, started ? 1 : 0);
        EXPECT_EQ(state.aborting, started ? 0 : 1);
        if (started) {
            EXPECT_EQ(record->requests.restart, 0);
        }
        // The session end always follows a release of the session, which clears the load state.
        if (c.expected.id == S::kSessionEndId) {
            EXPECT_EQ(GetLoadProgress().flags.load(), 0u);
        }
        state.Leave();

        manager.flags = 0;
        OnlineModeFlag = 0;
        OnlineRequestWord = 0;
        GetPadState(0).pressed = 0;
        record->battle.progressFlags = 0;
        record->requests.restart = 0;
        GetLoadProgress().flags.store(0);
        ReleaseBackReadMgr();
    }
}

// A failed step is answered once: the abort runs and bit 4 is set in the same update.
TEST_F(BattleStartTest, AFailedStepIsMarkedHandledWhenAnswered) {
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    GetLoadProgress().flags.store(kActive | kFailed);
    S state;
    state.Enter(0, 0, 0, 0);
    state.Update(1.0f);
    EXPECT_EQ(GetLoadProgress().flags.load() & kHandled, kHandled);
    EXPECT_EQ(state.step, S::kStepAbort);
    EXPECT_EQ(state.aborting, 1);
    state.Leave();
}

// Entering with the lists finished: the first update sees them finished, the next sets the world up.
TEST_F(BattleStartTest, FinishedListsGoStraightToTheWorldAtTheNextFrame) {
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    GetLoadProgress().flags.store(kActive | kAllDone);
    S state;
    state.Enter(0, 0, 0, 0);
    ForgetRingTemplate();
    state.Update(1.0f);
    EXPECT_EQ(state.step, S::kStepBuildWorld);
    EXPECT_FALSE(RingTemplateBuilt());
    state.Update(1.0f);
    EXPECT_EQ(state.step, S::kStepCharacterImages);
    EXPECT_TRUE(RingTemplateBuilt());
    state.Update(1.0f);
    EXPECT_EQ(state.step, S::kStepWaitReader);
    GetBackReadMgr()->WaitIdle(true);
    state.Update(1.0f);
    EXPECT_EQ(state.step, S::kStepHandshake);
    // Offline without an event scene to wait for, the battle may start at once.
    state.Update(1.0f);
    EXPECT_EQ(state.done, 1);
    EXPECT_EQ(TakeTransition(), kStillHere);
    state.Update(1.0f);
    EXPECT_EQ(TakeTransition(), kToBattle);
    state.Leave();
}

// Building the world prepares the battle section from the set-up, unless a demo locked it or a mid-battle
// image restored it.
TEST_F(BattleStartTest, BuildingTheWorldPreparesTheBattleSectionUnlessLockedOrRestored) {
    const struct {
        const char* what;
        std::uint32_t flags;
        std::uint32_t restored;
        bool prepared;
    } cases[] = {
        {"a battle", 0, 0, true},
        {"a demo", CStateBattle::kBattleDemo, 0, false},
        {"a restored battle", 0, 1, false},
    };
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetLoadProgress().flags.store(kActive | kAllDone);
        record->setup.stageEntry = 7;
        record->battle.setup.stageEntry = 3;
        record->battle.progressFlags = c.flags;
        record->battle.restoredFromSnapshot = c.restored;
        S state;
        state.Enter(0, 0, 0, 0);
        state.Update(1.0f);
        EXPECT_EQ(record->battle.setup.stageEntry, 3);
        state.Update(1.0f);
        EXPECT_EQ(state.step, S::kStepCharacterImages);
        EXPECT_EQ(record->battle.setup.stageEntry, c.prepared ? 7 : 3);
        GetBackReadMgr()->WaitIdle(true);
    }
    record->battle.progressFlags = 0;
}

// Offline, an event scene byte makes the start wait until the reader is idle with no jobs.
TEST_F(BattleStartTest, AnEventSceneByteWaitsForTheReader) {
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    GetLoadProgress().flags.store(kActive | kAllDone);
    record->requests.eventSceneVariant = 1;
    S state;
    state.Enter(0, 0, 0, 0);
    state.step = S::kStepHandshake;
    ASSERT_EQ(GetBackReadMgr()->AddJobSimple([](S_BACK_READ_ARGS*) { return std::int32_t{1}; }, 7, 3), 1);
    state.Update(1.0f);
    EXPECT_EQ(state.done, 0);
    GetBackReadMgr()->WaitIdle(true);
    state.Update(1.0f);
    EXPECT_EQ(state.done, 1);
    record->requests.eventSceneVariant = 0;
    state.Leave();
}

struct SOnlineCase {
    const char* what;
    std::uint32_t onlineFlags;
    std::int32_t members;
    // The peer's start has arrived: its record is confirmed.
    bool peerConfirmed;
    // The session's flag 8 is set and the local player's record confirms the seed.
    bool startedAtOnce;
    // The system message window's error at the end.
    std::uint32_t error;
    // Updates counted in the online wait.
    std::int32_t waited;
};

// An online game: alone in the session or with messaging off it starts at once; with a peer the start
// message is sent (it fails without a transport), or the peer's start is awaited for 1,800 updates. A
// failure or a time-out sets the message window's error and still lets the battle start.
TEST_F(BattleStartTest, OnlineRoadsStartTheBattleEvenWhenTheStartFails) {
    constexpr std::uint32_t kError = CSystemMessageWindow::kErrorFlowFailed;
    const SOnlineCase cases[] = {
        {"alone in the session", SOnlineFlags::kPlaying, 1, false, true, 0, 0},
        {"messaging off", SOnlineFlags::kOffline, 2, false, true, 0, 0},
        {"a peer, the start sent without a transport", SOnlineFlags::kPlaying, 2, false, false, kError, 0},
        {"a peer whose start never comes", SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 2, false,
         false, kError, S::kOnlineWaitFrames + 1},
        {"a peer's start confirmed without a transport",
         SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 2, true, false, kError, 1},
    };
    for (const SOnlineCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        COnlineSession session;
        COnlinePlayerEntry entries[COnlineSession::kPlayerCount] = {};
        session.playerEntries = entries;
        session.memberCount = c.members;
        const std::uint32_t peerFlags = c.peerConfirmed ? COnlinePlayerEntry::kConfirmed : 0;
        entries[0].flags = peerFlags;
        SetOnlineSession(&session);
        record->setup.bonusSwitch = 1;
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record->SetRunWord(kRunLocalPlayer, 1);
        RandomState.store(kSeed);
        GetSystemMessageWindow().pendingError = 0;
        GetLoadProgress().flags.store(kActive | kAllDone);

        S state;
        state.Enter(0, 0, 0, 0);
        EXPECT_EQ(Run(state), kToBattle);
        EXPECT_EQ(entries[1].confirmedValue, kSeed);
        EXPECT_NE(entries[1].flags & COnlinePlayerEntry::kConfirmed, 0u);
        EXPECT_EQ(entries[0].flags, peerFlags);
        EXPECT_EQ((session.sessionFlags & COnlineSession::kFlagStarted) != 0, c.startedAtOnce);
        EXPECT_EQ(GetSystemMessageWindow().pendingError, c.error);
        EXPECT_EQ(state.onlineFailed, c.error != 0 ? 1 : 0);
        EXPECT_EQ(state.onlineWaitFrames, c.waited);
        // The wait overlay is down once the battle may start.
        EXPECT_EQ(GetStatusIndicator()->textNumber, 0);
        state.Leave();

        session.playerEntries = nullptr;
        SetOnlineSession(nullptr);
        record->setup.bonusSwitch = 0;
        record->SetRunWord(kRunOnlineFlags, 0);
        GetLoadProgress().flags.store(0);
        ReleaseBackReadMgr();
    }
}

// While the peer's start is awaited the overlay shows its text.
TEST_F(BattleStartTest, TheOnlineWaitShowsTheOverlay) {
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    COnlineSession session;
    session.memberCount = 2;
    SetOnlineSession(&session);
    record->setup.bonusSwitch = 1;
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted);
    S state;
    state.Enter(0, 0, 0, 0);
    state.step = S::kStepHandshake;
    state.Update(1.0f);
    EXPECT_EQ(state.step, S::kStepOnlineWait);
    EXPECT_EQ(GetStatusIndicator()->textNumber, S::kOnlineWaitText);
    state.Update(1.0f);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(state.onlineWaitFrames, 1);
    state.Leave();
    EXPECT_EQ(GetStatusIndicator()->textNumber, 0);
    record->SetRunWord(kRunOnlineFlags, 0);
}

// Leaving: the random generator steps with the frames, a further battle of the session takes the
// session's continue word, and the resource tables are ready for the battle.
TEST_F(BattleStartTest, LeaveClearsTheContinueWordOnlyForAFurtherBattle) {
    for (const std::int32_t a : {0, 1}) {
        SCOPED_TRACE(a);
        GetLoadProgress().flags.store(kActive | kAllDone);
        GetApplication().stepRandom = 0;
        record->SetRunWord(kRunResumeRequest, 1);
        GetGameSystemManager()->sessionFrame.head.unitRecordSize = 0;
        S state;
        state.Enter(a, 0, 0, 0);
        EXPECT_EQ(state.continuesSession, a);
        state.Leave();
        EXPECT_EQ(GetApplication().stepRandom, 1);
        EXPECT_EQ(record->RunWord(kRunResumeRequest), a == 1 ? 0u : 1u);
        EXPECT_EQ(GetGameSystemManager()->sessionFrame.head.unitRecordSize, 15360);
    }
    record->SetRunWord(kRunResumeRequest, 0);
}

}  // namespace
