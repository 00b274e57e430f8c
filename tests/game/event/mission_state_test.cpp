/*
 * Steps the mission's battle states by hand, from starting through running to lost, won and ended,
 * and checks the flags and outcome they leave in the progress record. The fixture builds a mission
 * with one hand-made event group whose timer 0 is the battle clock, and a battle row that gives
 * the time limit and the banner switch. Tests set a starting state directly and then call Frame or
 * UpdateClock. A roster is created only by the tests that need officers or players, and TearDown
 * undoes the lending.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/event/mission_evaluation.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr std::uint32_t kStage = 3;
// The mission raises kVictoryWaits itself; the tests set the other two bits by hand to let an
// ending go on.
constexpr std::uint32_t kVictoryWaits = 0x04;
constexpr std::uint32_t kFlowReady = 0x08;
constexpr std::uint32_t kDefeatMayFinish = 0x40;

class MissionStateTest : public CSampleDatabaseFixture {
protected:
    MissionStateTest() : CSampleDatabaseFixture("mission_state_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        record->battle.setup.stageEntry = kStage;
        // Game mode 0 posts no battle messages of the mission's own.
        record->battle.setup.gameMode = 0;
        // Ten minutes put the limit at 600 seconds on the clock.
        SetRow(10, 0);
        mission = std::make_unique<CBattleMission>(nullptr, nullptr);
        clock.state = CGroupTimer::kCountingUp;
        group.timers[0] = &clock;
        group.timerCount = 1;
        group.groupFlags = CMissionEventGroup::kFlagActive;
        groups[0] = &group;
        mission->eventGroups = groups;
        mission->eventGroupCount = 1;
    }

    void TearDown() override {
        // The timer, the group and the pointer array belong to the fixture, so they are unhooked
        // before the mission is destroyed.
        group.timers[0] = nullptr;
        group.timerCount = 0;
        mission->eventGroups = nullptr;
        mission->eventGroupCount = 0;
        mission.reset();
        // Lent officers and players are locals of the test bodies, not the roster's own, so the
        // lending is undone before the roster is released.
        TakeBackLent();
        ReleaseBattleRoster();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    void SetRow(std::uint8_t minutes, std::uint8_t banner) {
        BattleRow& row = database->battleRows[kStage];
        row.bytes0[SBattleRowLayout::kTimeLimitMinutes] = minutes;
        // The layout offset counts from the start of the row while bytes22 begins at byte 22,
        // hence the subtraction.
        row.bytes22[SBattleRowLayout::kResultBanner - 22] = banner;
    }

    void Frame(float step) {
        mission->RunStateHandler(step);
        mission->Update(step);
    }

    CProgressRecord* record = nullptr;
    std::unique_ptr<CBattleMission> mission;
    CGroupTimer clock;
    CMissionEventGroup group;
    CMissionEventGroup* groups[1] = {};
};

TEST_F(MissionStateTest, FirstFrameStartsTheBattleAndMarksOfficersPresent) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    COfficer officers[2];
    officers[1].state = COfficer::kStateWithdrawn;
    LendOfficers(*roster, officers);
    mission->state = CBattleMission::kStateStarting;
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
    EXPECT_NE(officers[0].state & COfficer::kStateHasAppeared, 0u);
    EXPECT_EQ(officers[1].state & COfficer::kStateHasAppeared, 0u);
}

TEST_F(MissionStateTest, TimeLimitDefeatsOnceAndNeverAfterTheResultIsDecided) {
    mission->state = CBattleMission::kStateRunning;
    clock.value = 599.0f;
    // 599.0 plus 0.5 stays under 600; the second half second lands exactly on 600, and reaching
    // the limit is enough to lose.
    mission->UpdateClock(0.5f);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
    EXPECT_FLOAT_EQ(mission->GetBattleClock(), 599.5f);
    mission->UpdateClock(0.5f);
    EXPECT_EQ(mission->state, CBattleMission::kStateLost);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagDecided, 0u);
    // Once the result is decided the limit is not applied again.
    mission->state = CBattleMission::kStateRunning;
    // The clock is now past 600 with the state put back to running, so the decided flag is what
    // keeps the limit from striking again.
    mission->UpdateClock(1.0f);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
}

// Zero is a real limit here, not a way to switch the limit off.
TEST_F(MissionStateTest, LimitOfZeroMinutesAppliesOnTheFirstRunningFrame) {
    SetRow(0, 0);
    mission->state = CBattleMission::kStateRunning;
    Frame(0.01f);
    EXPECT_EQ(mission->state, CBattleMission::kStateLost);
}

TEST_F(MissionStateTest, VictoryEndsThreeSecondsAfterItWasWon) {
    mission->state = CBattleMission::kStateWon;
    // Thirty frames of 0.1 come to about three seconds and the victory still holds. Two more carry
    // the time clearly past it, so the later check does not depend on how the float sum rounds.
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateWon);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateEnded);
    EXPECT_EQ(record->battle.outcome, CBattleProgress::kWon);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagWon, 0u);
}

TEST_F(MissionStateTest, VictoryWithBannersWaitsForTheResultFlow) {
    SetRow(10, 1);
    mission->state = CBattleMission::kStateWon;
    // The three second hold is already over, which leaves the result flow as the one thing being
    // waited for.
    mission->timeSinceWon = 3.5f;
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateWon);
    EXPECT_NE(record->battle.progressFlags & kVictoryWaits, 0u);
    record->battle.progressFlags |= kFlowReady;
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateEnded);
    EXPECT_EQ(record->battle.outcome, CBattleProgress::kWon);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagWon, 0u);
    EXPECT_EQ(mission->handlersPaused, 1);
}

TEST_F(MissionStateTest, OfflineDefeatWaitsForAFlaggedPlayerUnit) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    CUnitController controller;
    controller.state = 0x04;
    CBattlePlayer players[1];
    players[0].controller = &controller;
    LendPlayers(*roster, players);
    mission->state = CBattleMission::kStateLost;
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateLost);
    // Player and controller are the same in both frames; setting this bit is what lets the defeat
    // finish.
    record->battle.progressFlags |= kDefeatMayFinish;
    Frame(0.1f);
    EXPECT_EQ(mission->state, CBattleMission::kStateEnded);
    EXPECT_EQ(record->battle.outcome, CBattleProgress::kLost);
    EXPECT_NE(record->battle.progressFlags & kProgressFlagLost, 0u);
}

}  // namespace
