/*
 * Checks how a battle session is closed: what Enter releases and traces, which state the first
 * Update moves on to, and which battle flags Leave lets through. The tests write the outcome and
 * flags into the shared progress record, then call the methods directly on a local state without
 * running the scene manager's loop. Update does nothing until Enter has run, and Leave decides by
 * the id of the state that is already current.
 */
#include "flow/state_session_end.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/input_config.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "flow_fixture.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "online/online_flags.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

using S = CStateSessionEnd;
using P = CBattleProgress;

constexpr std::uint32_t kDemo = CStateBattle::kBattleDemo;

using STransition = SCommittedTransition;
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;

// Adds to the flow fixture the objects that the state reads or changes: progress record, screen
// effects, game systems and input configuration.
class SessionEndTest : public CFlowFixture {
protected:
    void SetUp() override {
        CFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        ASSERT_NE(CreateInputConfig(GetPool(1)), nullptr);
        record = GetProgressRecord();
    }

    void TearDown() override {
        // Enter destroys the mission itself; this covers a test that stopped after creating one.
        DestroyBattleMission();
        ReleaseInputConfig();
        ReleaseGameSystemManager();
        ReleaseScreenFxManager();
        // The pointer is still null when SetUp stopped before fetching the record.
        if (record != nullptr) record->Destroy();
        CFlowFixture::TearDown();
    }

    CProgressRecord* record = nullptr;
};

// One row: the values put into the record, the transition expected from the first Update, and the
// outcome left behind. The outcome changes in one row only, from kRunning to kLeft when an online
// battle was left.
struct SNextCase {
    const char* what;
    std::int32_t outcome;
    std::uint32_t battleFlags;
    std::uint32_t continueWord;
    std::uint8_t onlineMode;
    STransition expected;
    std::int32_t outcomeAfter;
};

TEST_F(SessionEndTest, TheFirstUpdateChoosesWhereTheGameGoesNext) {
    // The rows show the precedence. A continue word of 1 wins over the demo flag and leads to 18;
    // the demo flag wins over a won outcome and leads to 29; only then does the outcome count. Won
    // and lost both go to 38 and differ in the second argument, 1 against 0.
    const SNextCase cases[] = {
        {"a further battle, even after a demo with no result",
         P::kRunning,
         kDemo,
         1,
         0,
         {18, kReplace, 1, 0, 0, 0},
         P::kRunning},
        {"a demo never reaches the result", P::kWon, kDemo, 0, 0, {29, kReplace, 9, 0, 0, 0}, P::kWon},
        {"won", P::kWon, 0, 0, 0, {38, kReplace, 1, 1, 0, 0}, P::kWon},
        {"lost", P::kLost, 0, 0, 0, {38, kReplace, 1, 0, 0, 0}, P::kLost},
        {"left online", P::kRunning, 0, 0, 1, {38, kReplace, 1, 0, 0, 0}, P::kLeft},
        {"left offline", P::kLeft, 0, 0, 0, {29, kReplace, 23, 0, 0, 0}, P::kLeft},
    };
    for (const SNextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one record, so each sets all its inputs again, including those that are
        // zero.
        record->battle.outcome = c.outcome;
        record->battle.progressFlags = c.battleFlags;
        record->SetRunWord(kRunResumeRequest, c.continueWord);
        record->setup.bonusSwitch = c.onlineMode;
        // Both start at 1 so that clearing them can be seen; only a further battle may leave them
        // so.
        GetInputConfig()->keyboardMode[0] = 1;
        GetInputConfig()->keyboardMode[1] = 1;
        S state;
        EXPECT_EQ(state.waiting, 1);
        // Nothing moves before Enter has done its work.
        state.Update(1.0f);
        EXPECT_EQ(GetSceneStateManager().currentId, kSceneStateNone);
        state.Enter(0, 0, 0, 0);
        EXPECT_EQ(state.waiting, 0);
        state.Update(1.0f);
        EXPECT_EQ(TakeTransition(), c.expected);
        EXPECT_EQ(record->battle.outcome, c.outcomeAfter);
        const bool continuing = c.continueWord != 0;
        // The demo flag goes with the demo; a further battle keeps everything as it was.
        EXPECT_EQ(record->battle.progressFlags & kDemo, continuing ? c.battleFlags : 0u);
        EXPECT_EQ(GetInputConfig()->keyboardMode[0], continuing ? 1 : 0);
        EXPECT_EQ(GetInputConfig()->keyboardMode[1], continuing ? 1 : 0);
    }
    record->SetRunWord(kRunResumeRequest, 0);
    record->setup.bonusSwitch = 0;
}

// Enter releases everything of the session and spends a suspended battle it may have resumed; an online
// battle is marked ended.
TEST_F(SessionEndTest, EnterReleasesTheSession) {
    // The passes differ only in kPlaying, which alone decides whether the battle is marked as
    // ended.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        ASSERT_NE(CreateBattleMission(GetPool(1), GetPool(1)), nullptr);
        // Two flags are set, so the later comparison with 0 shows that the whole word is cleared
        // and not just the active bit.
        GetLoadProgress().flags.store(CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone);
        record->SetRunWord(kRunOnlineFlags, online ? SOnlineFlags::kPlaying : 0);
        record->battle.outcome = P::kWon;
        record->snapshot.holdsSnapshot = 1;
        S state;
        state.Enter(0, 0, 0, 0);
        EXPECT_EQ(GetBattleMission(), nullptr);
        EXPECT_EQ(GetLoadProgress().flags.load(), 0u);
        EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);
        // A demo leaves the player's suspended battle held.
        record->snapshot.holdsSnapshot = 1;
        record->battle.progressFlags = CStateBattle::kBattleDemo;
        ASSERT_NE(CreateBattleMission(GetPool(1), GetPool(1)), nullptr);
        S demo;
        demo.Enter(0, 0, 0, 0);
        EXPECT_EQ(record->snapshot.holdsSnapshot, 1u);
        // Taken off by hand so that the second pass begins as an ordinary battle; otherwise its
        // snapshot would be kept.
        record->battle.progressFlags = 0;
        EXPECT_EQ(record->OnlineFlags() & SOnlineFlags::kBattleEnded,
                  online ? SOnlineFlags::kBattleEnded : 0u);
    }
    record->SetRunWord(kRunOnlineFlags, 0);
}

// How the battle fought goes into the run's trace before its session is released.
TEST_F(SessionEndTest, EnterTracesTheBattlesLaunchesHitsAndReactions) {
    BattleFrameRecord& battle = GetGameSystemManager()->battleFrame;
    // Three different counts, so that a value traced under the wrong name is noticed.
    battle.actionLaunches = 7;
    battle.hits = 5;
    battle.reactions = 2;
    CLifecycleTrace& trace = GetApplication().lifecycle;
    // Steps recorded by the setup or by earlier tests would otherwise appear in the list.
    trace.Clear();
    S state;
    state.Enter(0, 0, 0, 0);
    std::vector<std::string> steps;
    for (std::uint32_t i = 0; i < trace.GetCount(); ++i) {
        // Steps without a value are passed over. The others are joined to their number, such as
        // "BattleHits 5", so name, value and order are compared together.
        const CLifecycleTrace::SStep& step = trace.GetStep(i);
        if (step.value != CLifecycleTrace::kNoValue) steps.push_back(step.name + (" " + std::to_string(step.value)));
    }
    trace.Clear();
    EXPECT_EQ(steps, (std::vector<std::string>{"BattleActionLaunches 7", "BattleHits 5", "BattleReactions 2"}));
}

// The battle flags survive into the after-battle presentations (38) and the result (27), and go otherwise.
TEST_F(SessionEndTest, LeaveClearsTheBattleFlagsExceptTowardsTheResult) {
    // Bits that Leave must not touch. They have to lie outside kClearedBattleFlags, or the
    // expected value for 18 and 29 could not be met.
    constexpr std::uint32_t kKept = 0x4 | 0x100 | 0x80000;
    for (const std::int32_t next : {27, 38, 18, 29}) {
        SCOPED_TRACE(next);
        record->battle.progressFlags = S::kClearedBattleFlags | kKept;
        // Leave takes the next state from currentId, so it is set here as though the transition
        // had already been committed.
        GetSceneStateManager().currentId = next;
        S state;
        state.Leave();
        const bool keeps = next == 27 || next == 38;
        EXPECT_EQ(record->battle.progressFlags, keeps ? S::kClearedBattleFlags | kKept : kKept);
    }
}

}  // namespace
