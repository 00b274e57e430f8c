// The actions that change the group's counters and timers and the mission's shown timer, switches, hold
// time and health phases, and the types that have no effect, run on a mission with one event group.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/data/progress_state_bits.h"
#include "game/event/event_action.h"
#include "game/roster/battle_player.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

class MissionValueActionsTest : public CMissionActionFixture {
protected:
    // The mask has one bit for each player: the default 1 runs the action for the first player, 2
    // for the second.
    int Run(std::uint16_t type, std::initializer_list<std::uint16_t> params, std::uint8_t mask = 1) {
        return RunAction(type, params, mask);
    }
};

// Action 1 with a last parameter of 1 adds to the counter. The sum is held at the ends of the
// 32-bit range instead of wrapping: the maximum plus 1 stays the maximum, and the minimum plus 5
// with 30000 taken off stops at the minimum.
TEST_F(MissionValueActionsTest, CountersSaturateAndTimerOperationsOutsideTheTableDoNothing) {
    counters[0].value = std::numeric_limits<std::int32_t>::max();
    Run(1, {0, 1, 1});
    EXPECT_EQ(counters[0].value, std::numeric_limits<std::int32_t>::max());
    counters[0].value = std::numeric_limits<std::int32_t>::min() + 5;
    // Parameters are unsigned 16-bit words, so a negative amount is passed as its bit pattern and
    // read back as signed.
    Run(1, {0, static_cast<std::uint16_t>(-30000), 1});
    EXPECT_EQ(counters[0].value, std::numeric_limits<std::int32_t>::min());
    timers[1] = {};
    timers[1].state = CGroupTimer::kCountingUp;
    timers[1].value = 4.0f;
    // Operation 5 is outside the table, so neither the state nor the 4 seconds of timer 1 may
    // change, and the 30 is ignored.
    Run(0, {1, 5, 30});
    EXPECT_EQ(timers[1].state, CGroupTimer::kCountingUp);
    EXPECT_EQ(timers[1].value, 4.0f);
}

TEST_F(MissionValueActionsTest, TheMissionTimerFollowsItsModes) {
    struct SCase {
        const char* name;
        std::uint8_t shownBefore;
        std::uint16_t mode;
        std::uint16_t subMode;
        std::uint16_t style;
        std::uint32_t state;
        float value;
        std::uint8_t shown;
        std::uint16_t index;
        std::uint8_t alwaysOn;
    };
    // Each row runs on timer 1 with 10 seconds on it and a parameter of 90. Starting replaces the
    // value with 90, while adding gives 10 + 90 = 100 and only if a timer is shown. Only a start
    // takes over the shown index; the other rows leave it at 0. Style 0 turns timerFlag on and
    // style 1 leaves it off, even in rows where the timer itself does not change.
    const SCase cases[] = {
        {"start a countdown", 0, 0, 0, 0, CGroupTimer::kCountingDown, 90.0f, 1, 1, 1},
        {"add while none is shown", 0, 0, 1, 1, CGroupTimer::kStopped, 10.0f, 0, 0, 0},
        {"add to the shown one", 1, 0, 1, 1, CGroupTimer::kStopped, 100.0f, 1, 0, 0},
        {"stop the shown one", 1, 1, 0, 0, CGroupTimer::kStopped, 10.0f, 0, 0, 1},
        {"stop", 1, 2, 0, 0, CGroupTimer::kStopped, 10.0f, 0, 0, 1},
        {"resume keeps the shown index", 0, 3, 0, 0, CGroupTimer::kCountingDown, 10.0f, 1, 0, 1},
        {"resume with another sub-mode", 0, 3, 1, 0, CGroupTimer::kStopped, 10.0f, 0, 0, 1},
    };
    for (const SCase& c : cases) {
        // Timer and mission fields are reset for each row, since the rows share one mission and
        // would otherwise see the result of the row before.
        timers[1] = {};
        timers[1].value = 10.0f;
        mission->timerShown = c.shownBefore;
        mission->timerIndex = 0;
        mission->timerFlag = 0;
        EXPECT_EQ(Run(13, {c.mode, c.subMode, 1, 90, c.style}), 1) << c.name;
        EXPECT_EQ(timers[1].state, c.state) << c.name;
        EXPECT_EQ(timers[1].value, c.value) << c.name;
        EXPECT_EQ(mission->timerShown, c.shown) << c.name;
        EXPECT_EQ(mission->timerIndex, c.index) << c.name;
        EXPECT_EQ(mission->timerFlag, c.alwaysOn) << c.name;
    }
    // A missing timer is the one case that returns 0; rows that merely have nothing to do still
    // return 1.
    EXPECT_EQ(Run(13, {0, 0, 9, 90, 0}), 0) << "no such timer";
}

TEST_F(MissionValueActionsTest, RandomCountersDrawInTheirRangeAndCycleInModeTwenty) {
    // A fixed seed makes the draws below the same on each run.
    RandomState.store(777);
    Run(26, {0, 5, 5});
    EXPECT_EQ(counters[0].value, 5);
    Run(26, {0, 5, 4});
    EXPECT_EQ(counters[0].value, 4) << "an empty range stores the high end";
    // Both ends belong to the range, so 10 to 13 has four possible results.
    for (int i = 0; i < 20; ++i) {
        Run(26, {0, 10, 13});
        EXPECT_GE(counters[0].value, 10);
        EXPECT_LE(counters[0].value, 13);
    }
    record->modeNumber = SetGroupCounterRandom::kCyclingMode;
    // In the cycling mode the stored pick is stepped before it is used and wraps after the high
    // end: from 0 with a range of 0 to 3 the counter gets 1, 2, 3, 0, 1.
    mission->randomPick3 = 0;
    const std::uint32_t before = RandomState.load();
    for (const std::int32_t expected : {1, 2, 3, 0, 1}) {
        Run(26, {0, 0, 3});
        EXPECT_EQ(counters[0].value, expected);
    }
    EXPECT_NE(RandomState.load(), before) << "the generator still advances";
}

TEST_F(MissionValueActionsTest, SwitchesHoldTimeSequenceAndProgressBits) {
    Run(30, {7, 1});
    EXPECT_EQ(mission->switchBits, 1u << 8) << "switches above 6 skip bit 7";
    // Switch 4 is set first so that the clearing has something to undo; afterwards bit 7 is the
    // only addition to the word.
    Run(30, {4, 1});
    Run(30, {4, 0});
    EXPECT_EQ(mission->switchBits, 1u << 8 | 1u << 7) << "clearing switch 4 sets bit 7";
    Run(30, {40, 1});
    EXPECT_EQ(mission->switchBits, 1u << 8 | 1u << 7) << "no bit past the word";

    // The parameter is in milliseconds and the timer in seconds.
    Run(45, {2500});
    EXPECT_FLOAT_EQ(mission->actionTimer, 2.5f);

    Add(0);
    Add(1);
    // The percentages are read up to the first zero, so 3 and 5 count and the nines after the zero
    // do not.
    Run(58, {1, 3, 5, 0, 9, 9}, 2);
    EXPECT_EQ(mission->healthPhaseCount, 2);
    EXPECT_EQ(mission->healthPhasePercent[0], 3);
    EXPECT_EQ(mission->healthPhasePercent[1], 5);
    EXPECT_EQ(mission->healthPhaseOfficer, 1u);

    Run(44, {40, 1});
    EXPECT_EQ(record->battle.setup.storyWords[1], 1u << 8) << "bit 40 is bit 8 of the battle section's second word";
    EXPECT_EQ(GetProgressBit(40), 1);
    // 255 is 7 times 32 plus 31, the top bit of the eighth word.
    Run(44, {255, 1});
    EXPECT_EQ(record->battle.setup.storyWords[7], 1u << 31);
    Run(44, {256, 1});
    Run(44, {40, 2});
    EXPECT_EQ(GetProgressBit(40), 0) << "only 1 sets";
    EXPECT_EQ(record->battle.setup.storyWords[1], 0u);
}

TEST_F(MissionValueActionsTest, TheKnockOutCountOfThePlayerOfTheMask) {
    COfficer& first = Add(0);
    first.koCount = 12;
    CBattlePlayer player;
    player.officer = &first;
    ASSERT_TRUE(roster->playerTable.PushBack(&player));
    // No knock-out count is negative, so -1 shows that the counter was left alone.
    counters[2].value = -1;
    Run(25, {2}, 2);
    EXPECT_EQ(counters[2].value, -1) << "no second player";
    Run(25, {2}, 1);
    EXPECT_EQ(counters[2].value, 12);
    // The player is a local, so it is dropped from the table before it goes out of scope.
    roster->playerTable.count = 0;
}

TEST_F(MissionValueActionsTest, InertTypesChangeNothingButTheirMask) {
    for (const std::uint16_t type : {24, 33, 36, 48, 49, 50, 51, 52, 53, 59, 69, 74, 78, 255}) {
        // Counter and switches are reset for each type, so a change is reported against the type
        // that made it.
        counters[0].value = 3;
        mission->switchBits = 0;
        EXPECT_EQ(Run(type, {0, 1, 2, 3, 4, 5, 6}), 1) << type;
        EXPECT_EQ(counters[0].value, 3) << type;
        EXPECT_EQ(mission->switchBits, 0u) << type;
        EXPECT_EQ(mission->runningActionCount, 0u) << type;
    }
    EXPECT_STREQ(GetEventActionClassName(47), "Inert47");
}

}  // namespace
