// The sample battle's mission as a player meets it: the battle state plays the sample content's mission file
// headless, and its counters, states and result tell when each of its events ran.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/data/battle_progress.h"
#include "game/event/mission_event_group.h"
#include "tools/content/sample_mission.h"

namespace {

class BattleMissionRunTest : public CBattlePlayFixture {
protected:
    // The value of counter `index` of the mission's first event group; -1 while it has none.
    static std::int32_t Counter(std::uint16_t index) {
        const CBattleMission* mission = GetBattleMission();
        if (mission == nullptr || mission->eventGroupCount == 0 || mission->eventGroups[0] == nullptr)
            return -1;
        const CGroupCounter* counter = mission->eventGroups[0]->GetCounter(index);
        return counter != nullptr ? counter->value : -1;
    }
};

TEST_F(BattleMissionRunTest, TheSampleMissionRunsItsEventsOnTheBattleClockToItsVictory) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    SpawnUnits(1);
    if (HasFatalFailure()) return;
    PlacePlayerSquads();
    if (HasFatalFailure()) return;
    CBattleMission* mission = GetBattleMission();
    // The set-up run of the battle's start set its counter; the others wait for the first pass.
    EXPECT_EQ(mission->state, CBattleMission::kStateStarting);
    EXPECT_EQ(Counter(content::kSampleSetupCounter), 1);
    EXPECT_EQ(Counter(content::kSampleImmediateCounter), 0);
    EXPECT_EQ(Counter(content::kSampleQueuedCounter), 0);

    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the mission run");
    int runningFrame = -1;
    int immediateFrame = -1;
    int queuedFrame = -1;
    int wonFrame = -1;
    int endedFrame = -1;
    for (int frame = 1; endedFrame < 0 && frame <= 3 * kFrames; ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
        if (mission->state == CBattleMission::kStateRunning && runningFrame < 0) runningFrame = frame;
        if (Counter(content::kSampleImmediateCounter) == 1 && immediateFrame < 0) immediateFrame = frame;
        if (Counter(content::kSampleQueuedCounter) == 1 && queuedFrame < 0) queuedFrame = frame;
        if (mission->state == CBattleMission::kStateWon && wonFrame < 0) wonFrame = frame;
        if (mission->state == CBattleMission::kStateEnded) endedFrame = frame;
    }
    ASSERT_GT(runningFrame, 0);
    // The first pass of the running mission triggers the immediate event; the battle clock, which starts
    // with the running state, triggers the queued event at 5 s and the victory at 10 s; the victory ends
    // the mission 3 s later, its queue empty and no banner asked for.
    EXPECT_LE(immediateFrame - runningFrame, 1);
    EXPECT_GE(immediateFrame, runningFrame);
    ExpectAbout(queuedFrame - runningFrame, content::kSampleQueuedSeconds);
    ExpectAbout(wonFrame - runningFrame, content::kSampleVictorySeconds);
    ExpectAbout(endedFrame - wonFrame, CBattleMission::kWonHoldSeconds);
    EXPECT_EQ(Counter(content::kSampleSetupCounter), 1);
    const CBattleProgress& battle = GetProgressRecord()->battle;
    EXPECT_EQ(battle.outcome, CBattleProgress::kWon);
    EXPECT_NE(battle.progressFlags & kProgressFlagWon, 0u);
}

}  // namespace
