/*
 * Packs raw condition entries from a type and parameters, evaluates each from a chosen starting
 * result and checks the result left behind. A start of 1 or 2 that comes back the same shows that
 * the condition left the result alone, while 3 turning into 0 shows that it wrote a failure. The
 * first tests wire one event group into a mission by hand, the recheck test runs without a
 * mission, and the rest use a shared fixture with one and with two players. Those work on the
 * roster, progress record and parameter database in place, so borrowed pointers and table changes
 * are undone by hand.
 */
#include "game/event/event_condition_mission.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/data/progress_state_bits.h"
#include "game/event/mission_event_group.h"
#include "game/roster/commander.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

// Packs the type and then each parameter as 16-bit values, low byte first; type 14 with {1, 5, 3}
// gives the bytes 14, 0, 1, 0, 5, 0, 3, 0. Parameters not given stay 0. The 32 bytes leave room
// for at most 15 parameters, and the loop does not check this, so callers must keep to it.
std::array<std::uint8_t, 32> MakeEntry(std::uint16_t type, std::initializer_list<std::uint16_t> params) {
    std::array<std::uint8_t, 32> entry{};
    entry[0] = static_cast<std::uint8_t>(type);
    entry[1] = static_cast<std::uint8_t>(type >> 8);
    std::uint32_t at = 2;
    for (std::uint16_t p : params) {
        entry[at] = static_cast<std::uint8_t>(p);
        entry[at + 1] = static_cast<std::uint8_t>(p >> 8);
        at += 2;
    }
    return entry;
}

// A mission whose group array holds one group (group index 2, in array position 0) with two events, the
// first timers and counters.
class MissionConditionTest : public CRosterPoolsFixture {
protected:
    // The early return is needed because a fatal assertion in the base SetUp leaves just that
    // function, and the code below would go on with pools that may not exist.
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        mission = CreateBattleMission(GetPool(5), GetPool(6));
        ASSERT_NE(mission, nullptr);
        // The index differs from the array position on purpose of the lookup: a condition has to
        // find the group by groupIndex, and one that used the number as a position would fail
        // these tests.
        group.groupIndex = 2;
        group.events = eventSlots.data();
        group.eventCount = 2;
        for (std::uint32_t i = 0; i < 2; ++i) {
            group.timers[i] = &timers[i];
            group.counters[i] = &counters[i];
        }
        group.timerCount = 2;
        group.counterCount = 2;
        // The mission borrows this array, and the group borrows the events, timers and counters;
        // they are members of the fixture and do not come from the pools the mission was created
        // with.
        mission->eventGroups = groupSlots.data();
        mission->eventGroupCount = 1;
    }
    // Detaches the borrowed arrays before the mission is destroyed, so that its destruction finds
    // no groups belonging to the fixture. The base tear-down comes last because the mission was
    // created from its pools. The null check covers a SetUp that stopped early.
    void TearDown() override {
        if (mission != nullptr) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
            mission->eventGroupCapacity = 0;
        }
        group.events = nullptr;
        group.eventCount = 0;
        group.timerCount = 0;
        group.counterCount = 0;
        DestroyBattleMission();
        CRosterPoolsFixture::TearDown();
    }

    // Evaluates a fresh condition of the entry in group 2, starting from the given result; the result after.
    std::uint8_t Evaluate(std::uint16_t type, std::initializer_list<std::uint16_t> params,
                          std::uint8_t start = 0, std::uint32_t groupIndex = 2) {
        // The start value is written after creation, so the outcome does not depend on what a new
        // condition holds. The null check uses EXPECT because ASSERT cannot return from a function
        // with a value; 0xFF then matches no expected result, so the caller's comparison fails
        // too.
        const auto entry = MakeEntry(type, params);
        CEventCondition* condition = CreateEventCondition(&allocator, entry.data(), groupIndex, 0, 0);
        EXPECT_NE(condition, nullptr);
        if (condition == nullptr) return 0xFF;
        condition->result = start;
        condition->Evaluate();
        const std::uint8_t result = condition->result;
        DestroyEventCondition(&allocator, condition);
        return result;
    }

    CFailingAllocator allocator{1 << 16};
    CBattleMission* mission = nullptr;
    CMissionEventGroup group;
    // Mission and group take arrays of pointers, so these slots hold the addresses of the members
    // declared beside them.
    std::array<CMissionEventGroup*, 1> groupSlots = {&group};
    std::array<CMissionEvent, 2> events;
    std::array<CMissionEvent*, 2> eventSlots = {&events[0], &events[1]};
    std::array<CGroupTimer, 2> timers;
    std::array<CGroupCounter, 2> counters;
};

// Type 7 reads the fired flag and type 52 the finished one. Either sets 3 when the flag's state
// equals the expected parameter and otherwise leaves the result, so a miss starting from 1 stays
// 1.
TEST_F(MissionConditionTest, EventFlagsFollowTheExpectedParameter) {
    events[1].flags = kEventFlagFired;
    struct Case {
        std::uint16_t type, event, expected;
        std::uint8_t start, want;
    };
    const Case cases[] = {
        {7, 1, 1, 0, 3},                    // started, expected started
        {7, 0, 1, 0, 0},                    // not started: unchanged
        {7, 0, 0, 0, 3},                    // not started, expected not started
        {7, 1, 0, 1, 1},                    // started, expected not: unchanged
        {7, 1, 2, 0, 0},                    // an expected value other than 0 and 1 never holds
        {52, 1, 1, 0, 0},                   // started but not finished
        {52, 1, 0, 0, 3}, {7, 9, 0, 2, 2},  // an event the group lacks: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Evaluate(c.type, {c.event, c.expected}, c.start), c.want)
            << "type " << c.type << " event " << c.event << " expected " << c.expected;
    }
    // Event 0 was never marked as fired in this test, so type 52 has to be met by the finished
    // flag by itself.
    events[0].flags = kEventFlagFinished;
    EXPECT_EQ(Evaluate(52, {0, 1}), 3);
}

// Both conditions would be met if the lookup fell back to the group in position 0: event 0 has
// fired, and counter 0 equals 0. The unchanged 0 and 1 therefore show that neither group 0 nor
// group 5 was found.
TEST_F(MissionConditionTest, ConditionsOfAGroupTheMissionLacksLeaveTheirResult) {
    events[0].flags = kEventFlagFired;
    EXPECT_EQ(Evaluate(7, {0, 1}, 0, 0), 0);
    EXPECT_EQ(Evaluate(15, {0, 0, 2}, 1, 5), 1);
}

// Type 14 takes the timer, the seconds and the operator. The elapsed time is cut to whole seconds,
// except that a running timer between 0 and 1 counts as 1: 0.2 s reads 1 while counting up and 0
// when stopped, and 4.99 s reads 4.
TEST_F(MissionConditionTest, TimerSecondsCountARunningTimerFromItsFirstTick) {
    struct Case {
        std::uint32_t state;
        float value;
        std::uint16_t seconds, op;
        std::uint8_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The case at 5450 s proves the limit on the reference: 5450 < 6000 would hold, but against
    // the held 5400 it fails. The last two values need handling of their own, since converting a
    // NaN or a float beyond the integer's range is undefined in C++.
    const Case cases[] = {
        {CGroupTimer::kCountingUp, 0.2f, 1, 3, 3},  // a running timer at 0.2 s counts 1
        {CGroupTimer::kStopped, 0.2f, 1, 3, 0},     // a stopped one does not
        {CGroupTimer::kStopped, 5.9f, 5, 2, 3},     // whole seconds toward zero
        {CGroupTimer::kCountingUp, 4.99f, 5, 3, 0},
        {CGroupTimer::kCountingUp, 0.0f, 0, 2, 3},
        {CGroupTimer::kCountingUp, 9000.0f, 6000, 4, 3},  // the reference is held at 5400 s
        {CGroupTimer::kCountingUp, 5450.0f, 6000, 0, 0},
        {CGroupTimer::kCountingUp, 10.0f, 5, 7, 0},    // an operator above 4 never holds
        {CGroupTimer::kCountingUp, 3.0e30f, 5, 4, 3},  // beyond 32 bits: held at the end
        {CGroupTimer::kCountingUp, nan, 0, 2, 3},      // a NaN counts as 0
    };
    for (const Case& c : cases) {
        timers[1].state = c.state;
        timers[1].value = c.value;
        EXPECT_EQ(Evaluate(14, {1, c.seconds, c.op}), c.want) << "value " << c.value << " op " << c.op;
    }
    EXPECT_EQ(Evaluate(14, {24, 0, 3}, 1), 1);  // a timer the group lacks: unchanged
}

TEST_F(MissionConditionTest, CountersCompareAsSigned32BitValues) {
    struct Case {
        std::int32_t counter;
        std::uint16_t value, op;
        std::uint8_t want;
    };
    // The operators are 0 for less, 1 for at most, 2 for equal, 3 for at least and 4 for greater.
    // The parameter is widened without a sign, so 0xFFFF means 65535 and does not equal a counter
    // of -1, while -1 < 0 holds because the counter keeps its sign.
    const Case cases[] = {
        {2, 3, 0, 3}, {3, 3, 0, 0}, {3, 3, 1, 3},       {3, 3, 2, 3},  {4, 3, 3, 3}, {2, 3, 3, 0},
        {4, 3, 4, 3}, {3, 3, 4, 0}, {-1, 0xFFFF, 2, 0}, {-1, 0, 0, 3}, {3, 3, 5, 0},
    };
    for (const Case& c : cases) {
        counters[0].value = c.counter;
        EXPECT_EQ(Evaluate(15, {0, c.value, c.op}), c.want) << c.counter << " op " << c.op << " " << c.value;
    }
    EXPECT_EQ(Evaluate(15, {16, 0, 2}, 2), 2);  // a counter the group lacks: unchanged
}

// Type 44 writes its result outright, even 0 over a starting 3. Its third parameter is set against
// the outcome in both entries, so it cannot be what decides. The inert types start from 1, which
// would reveal a written 0 as well as a written 3.
TEST_F(MissionConditionTest, ConstantsAndInertTypes) {
    EXPECT_EQ(Evaluate(44, {1, 1, 0}), 3);
    EXPECT_EQ(Evaluate(44, {0, 0, 1}, 3), 0);
    for (std::uint16_t type : {18, 21, 22, 23, 24, 26, 28, 43, 53, 55, 73}) {
        EXPECT_EQ(Evaluate(type, {0, 0, 0}, 1), 1) << "type " << type;
    }
}

// The recheck parameter sits at a different position for different types, third for 7 and eighth
// for 28, and comes back as stored, not reduced to 0 or 1. Types 44 and 21 answer 0 although their
// parameters are 1, while 28 still answers its 9 although evaluating it changes nothing.
TEST(MissionConditionRecheck, TheStoredRecheckParameterIsAnswered) {
    CFailingAllocator allocator{1 << 16};
    struct Case {
        std::uint16_t type;
        // The values behind these lists live as long as the cases array itself; a copy of a Case
        // kept beyond it would refer to values that are gone.
        std::initializer_list<std::uint16_t> params;
        int want;
    };
    const Case cases[] = {
        {7, {0, 1, 5}, 5},
        {52, {0, 1, 1}, 1},
        {14, {0, 1, 3, 2}, 2},
        {15, {0, 1, 3, 4}, 4},
        {28, {0, 0, 0, 0, 0, 0, 0, 9}, 9},
        {43, {0, 0, 6}, 6},
        {44, {1, 1, 1}, 0},
        {21, {1, 1, 1}, 0},
        {16, {0, 0, 0, 0, 7}, 7},
        {31, {0, 0, 3}, 3},
        {57, {0, 0, 0, 0, 5}, 5},
        {61, {0, 0, 0, 8}, 8},
        {33, {0, 0, 0, 0, 0, 0, 6}, 6},
    };
    for (const Case& c : cases) {
        const auto entry = MakeEntry(c.type, c.params);
        CEventCondition* condition = CreateEventCondition(&allocator, entry.data(), 0, 0, 0);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->WantsRecheck(), c.want) << "type " << c.type;
        DestroyEventCondition(&allocator, condition);
    }
}

// The mission, its group 0 and the progress record over the sample database, with one or two players whose
// officers are the roster's first two.
class MissionStateConditionTest : public CMissionActionFixture, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    // Both officers are added before the players, who are tied to them, and even with one player,
    // so tests can use officer 1 in either run.
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        Add(0);
        Add(1);
        AddPlayers(GetParam());
    }
    // The commanders and the objective are locals of a test and are already gone here, so the
    // roster and the group drop them without touching them, before the base tear-down works on
    // either. The roster may be null after a SetUp that stopped early.
    void TearDown() override {
        if (roster != nullptr) roster->commanders.count = 0;
        group.objectiveCount = 0;
        group.objectives[0] = nullptr;
        CMissionActionFixture::TearDown();
    }
    bool TwoPlayers() const { return GetParam() == 2; }
};

// Type 16 takes counter a, the operator, counter b and a factor, and compares a with b times the
// factor. With 1000 and 1, a factor of 1000 makes them equal, and 999 fails "at most" because 1000
// > 999.
TEST_P(MissionStateConditionTest, CounterRatiosHoldTheFactorBetween1And1000) {
    counters[0].value = 1000;
    counters[1].value = 1;
    struct Case {
        std::uint16_t op, b, factor;
        std::uint8_t start, want;
    };
    const Case cases[] = {
        {2, 1, 0, 0, 0},     // factor 0 is 1: 1000 == 1 fails, unchanged
        {4, 1, 0, 0, 3},     // 1000 > 1
        {2, 1, 5000, 0, 3},  // factor 5000 is 1000
        {2, 1, 1000, 0, 3},
        {1, 1, 999, 0, 0},
        {2, 1, 1000, 1, 3},
        {9, 1, 1000, 2, 2},  // an operator above 4 never holds
        {2, 9, 1000, 1, 1},  // a counter the group lacks: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCondition(16, {0, c.op, c.b, c.factor}, c.start), c.want) << "op " << c.op << " factor " << c.factor;
    }
    EXPECT_EQ(RunCondition(16, {7, 2, 1, 1}, 2), 2) << "counter a past the group";
}

TEST_P(MissionStateConditionTest, MissionAndProgressValues) {
    mission->switchBits = 1u << 5;
    record->battle.difficulty = 2;
    SetProgressBit(40, 1);
    // The two counters are summed in 8 bits: 200 + 100 = 300, less 256 gives 44. Read as a signed
    // byte, 200 is -56, which is why it is not greater than 0.
    mission->eventCounterA = 200;
    mission->eventCounterB = 100;
    // The counts lie in rows of three teams per kind, so this is index 14. Team 3 of kind 4 would
    // land on index 15, which is team 0 of kind 5, so the team has to be checked by itself and not
    // just the final index.
    mission->defeatCounts[4 * 3 + 2] = 7;  // kind 4, team 2
    // Each pair is a state and a value. Two pairs in state 4, one in state 1 and ten left in state
    // 0 make 13, so pair 13 in the type 64 cases is the first one past the list.
    mission->extraSetPair[0] = {4, 3};
    mission->extraSetPair[1] = {4, 3};
    mission->extraSetPair[2] = {1, 9};
    mission->missionCounter = 2;
    // The slots are filled with the empty marker because a slot holding 0 would read as officer 0,
    // and the case expecting officer 0 to be absent would fail.
    for (std::uint16_t& slot : mission->missionIds) slot = CBattleMission::kNoOfficer;
    mission->missionIds[1] = 1;
    const std::uint16_t players = static_cast<std::uint16_t>(GetParam());
    struct Case {
        std::uint16_t type;
        std::vector<std::uint16_t> params;
        std::uint8_t start, want;
    };
    // Misses differ by type: 17, 31, 46, 63, 64, 65 and 71 write 0 over the result, while 19, 30,
    // 54 and 57 leave it. Out-of-range indices leave it in both groups, as 31 does for bit 256.
    const std::vector<Case> cases = {
        {17, {5, 1}, 0, 3},
        {17, {37, 1}, 0, 3},  // the bit is taken mod 32
        {17, {6, 1}, 3, 0},
        {17, {6, 0}, 0, 3},
        {19, {players}, 0, 3},
        {19, {3}, 1, 1},  // unchanged
        {30, {2, 1}, 0, 3},
        {30, {3, 1}, 1, 1},
        {30, {3, 0}, 0, 3},
        {31, {40, 1}, 0, 3},
        {31, {41, 1}, 3, 0},
        {31, {256, 0}, 1, 1},  // a bit past the array: unchanged
        {46, {0, 200, 2}, 0, 3},
        {46, {1, 100, 2}, 0, 3},
        {46, {2, 44, 2}, 0, 3},  // 200 + 100 in 8 bits
        {46, {3, 0, 2}, 0, 3},   // another kind counts 0
        {46, {0, 0, 4}, 3, 0},   // 200 is a negative byte
        {54, {0, 100, 2}, 0, 3},
        {54, {0, 100, 4}, 1, 1},
        {57, {2, 4, 7, 2}, 0, 3},
        {57, {2, 4, 8, 2}, 1, 1},
        {57, {3, 4, 0, 3}, 2, 2},  // team 3 is past the counts: unchanged
        {57, {0, 6, 0, 3}, 2, 2},  // kind 6 too
        {63, {4, 2, 2}, 0, 3},     // two pairs in state 4
        {63, {0, 10, 2}, 0, 3},
        {63, {4, 3, 2}, 3, 0},
        {64, {2, 1, 9, 1}, 0, 3},
        {64, {2, 0, 8, 0}, 0, 3},  // neither state nor value
        {64, {2, 1, 8, 1}, 3, 0},
        {64, {13, 0, 0, 0}, 1, 1},  // a pair past the list: unchanged
        {65, {1}, 0, 3},
        {65, {0}, 3, 0},
        {71, {1, 1}, 0, 3},
        {71, {0, 0}, 0, 3},  // no slot holds officer 0
        {71, {1, 0}, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCondition(c.type, c.params, c.start), c.want) << "type " << c.type << " P1 " << c.params[0];
    }
}

TEST_P(MissionStateConditionTest, PlayersCharactersAndFocus) {
    // Two entry rows of different characters for the two players.
    ASSERT_NE(GetParamDatabase(), nullptr);
    const CParamDatabase& db = *GetParamDatabase();
    std::uint8_t rows[2] = {0, 0};
    // The search starts at row 1, so a rows[1] still at 0 means that no second character was
    // found. The row must lie within both the entry row count and the database array, and its
    // character within the progress table's count.
    for (std::uint8_t r = 1; r < kEntryRowCount && r < std::size(db.entryRows); ++r) {
        if (db.entryRows[r].character != db.entryRows[0].character && db.entryRows[r].character < CCharacterProgress::kCount) {
            rows[1] = r;
            break;
        }
    }
    ASSERT_NE(rows[1], 0) << "the sample database has one character only";
    record->battle.players[0].character.entryRow = rows[0];
    record->battle.players[1].character.entryRow = rows[1];
    const auto first = static_cast<std::uint16_t>(record->battle.players[0].character.GetCharacter());
    const auto second = static_cast<std::uint16_t>(record->battle.players[1].character.GetCharacter());
    // Result 1 stands for the first player, 2 for the second and 3 for both. A first parameter of
    // 2 asks the players taking part: with two, the second matches and the starting 1 is replaced
    // by 2, not merged into 3; with one, nobody matches and the 1 stays.
    const std::uint8_t bothSecond = TwoPlayers() ? 2 : 1;
    EXPECT_EQ(RunCondition(32, {2, second, 1}, 1), bothSecond) << "only the second player plays it";
    EXPECT_EQ(RunCondition(32, {2, first, 1}), 1);
    EXPECT_EQ(RunCondition(32, {0, first, 1}), 1);
    EXPECT_EQ(RunCondition(32, {1, second, 1}), 2);
    EXPECT_EQ(RunCondition(32, {0, second, 0}), 3) << "not played, as expected";
    EXPECT_EQ(RunCondition(32, {0, second, 1}, 2), 2);
    EXPECT_EQ(RunCondition(32, {3, first, 1}, 2), 2) << "no player 3";

    EXPECT_EQ(RunCondition(51, {2, 0}), 3) << "nobody focused";
    EXPECT_EQ(RunCondition(51, {0, 0}), 3);
    // Asked directly, player 1's focus counts even in the run with one player. Asked for the
    // players taking part, it is ignored there, so "nobody focused" gives 3 with one player and
    // leaves the result with two.
    mission->focus[1].officer = 4;
    EXPECT_EQ(RunCondition(51, {1, 1}), 3);
    EXPECT_EQ(RunCondition(51, {0, 1}, 2), 2);
    EXPECT_EQ(RunCondition(51, {2, 1}, 1), TwoPlayers() ? 2 : 1) << "player 1's focus counts with two players";
    EXPECT_EQ(RunCondition(51, {2, 0}, 1), TwoPlayers() ? 1 : 3) << "one player focused leaves result";

    officers[1]->officer.characterId = 12;
    EXPECT_EQ(RunCondition(77, {1, 12, 1}), 3);
    EXPECT_EQ(RunCondition(77, {1, 13, 0}), 3);
    EXPECT_EQ(RunCondition(77, {1, 13, 1}, 2), 2);
    // Officer 0 gets a number other than officer 1's 12, so a match on 5 shows which officer the
    // index 40 fell back to.
    officers[0]->officer.characterId = 5;
    EXPECT_EQ(RunCondition(77, {40, 5, 1}), 3) << "an index past the table reads officer 0";
}

TEST_P(MissionStateConditionTest, ObjectivesSlotsAndCommanders) {
    CMissionObjective objective;
    objective.state = 2;
    group.objectives[0] = &objective;
    group.objectiveCount = 1;
    EXPECT_EQ(RunCondition(45, {0, 2, 1}), 3);
    EXPECT_EQ(RunCondition(45, {0, 3, 1}, 3), 0);
    EXPECT_EQ(RunCondition(45, {0, 3, 0}), 3);
    EXPECT_EQ(RunCondition(45, {1, 2, 1}, 2), 2) << "an objective the group lacks";

    // The first field is the id, the second says whether the slot is done and the third is the
    // flag compared with the parameter. 0xFFFB is 65531, or -5 as a signed 16-bit value, so it
    // finds the first slot.
    mission->flaggedIds[0] = {-5, 1, 1};
    mission->flaggedIds[1] = {6, 0, 0};
    mission->flaggedIds[2] = {7, 1, 0};
    EXPECT_EQ(RunCondition(74, {0xFFFB, 1}), 3) << "ids compare as signed 16-bit values";
    EXPECT_EQ(RunCondition(74, {7, 1}, 3), 0);
    EXPECT_EQ(RunCondition(74, {7, 0}), 3);
    EXPECT_EQ(RunCondition(74, {6, 0}, 1), 1) << "not done: unchanged";
    EXPECT_EQ(RunCondition(74, {8, 0}, 1), 1) << "no slot";
    record->entryLock = 1;
    EXPECT_EQ(RunCondition(74, {0xFFFB, 1}, 3), 0) << "the entry lock turns the flag off";
    EXPECT_EQ(RunCondition(74, {0xFFFB, 0}), 3);
    record->entryLock = 0;

    CCommander commanders[2];
    commanders[1].state = 3;
    for (CCommander& commander : commanders) ASSERT_TRUE(roster->commanders.PushBack(&commander));
    EXPECT_EQ(RunCondition(58, {1, 3, 1}), 3);
    EXPECT_EQ(RunCondition(58, {1, 2, 0}), 3);
    EXPECT_EQ(RunCondition(58, {1, 2, 1}, 1), 1);
    EXPECT_EQ(RunCondition(58, {2, 0, 0}, 1), 1) << "no commander 2";
}

TEST_P(MissionStateConditionTest, EntryFlagsSequenceAndControllerCounts) {
    // This reference writes straight into the stored flag, which is why the test sets it back to 0
    // itself.
    std::uint8_t& flags = ProgressEntryFlag(9);
    flags = 0x20;
    EXPECT_EQ(RunCondition(60, {9, 1}), 3);
    EXPECT_EQ(RunCondition(60, {10, 0}), 3);
    EXPECT_EQ(RunCondition(60, {10, 1}, 1), 1);
    flags = 0;

    EXPECT_EQ(RunCondition(39, {0}), 3) << "no stage frame driver: nothing runs";
    // The driver is created after the check without one, and released again before the tear-down,
    // since it comes from the fixture's pool 5.
    ASSERT_NE(CreateStageFrameDriver(GetPool(5)), nullptr);
    GetStageFrameDriver()->fadeDuration = 0.5f;
    EXPECT_EQ(RunCondition(39, {1}), 3);
    EXPECT_EQ(RunCondition(39, {0}, 3), 0);
    ReleaseStageFrameDriver();

    ClearControllerEventCounts();
    EXPECT_EQ(RunCondition(70, {3, 0}, 1), 1) << "no player leads a squad with members";
    auto controller = std::make_unique<CUnitController>();
    // Type 70 needs both links before it reads a counter: a player's officer with a squad of its
    // own, and a member in that squad. With them in place the cleared counter 3 equals 0.
    officers[0]->officer.ownSquad = &officers[0]->squad;
    officers[0]->squad.members[0] = controller.get();
    EXPECT_EQ(RunCondition(70, {3, 0}), 3);
    EXPECT_EQ(RunCondition(70, {3, 1}, 3), 0);
    EXPECT_EQ(RunCondition(70, {kItemKinds, 0}, 1), 1) << "a counter past the table: unchanged";
    // The controller is freed at the end of this test, so the squad and the officer must let go of
    // it first.
    officers[0]->squad.members[0] = nullptr;
    officers[0]->officer.ownSquad = nullptr;
}

TEST_P(MissionStateConditionTest, SceneModeAndSubModeValue) {
    record->sceneMode = 4;
    EXPECT_EQ(RunCondition(20, {4}), 3);
    EXPECT_EQ(RunCondition(20, {5}, 1), 1) << "another scene mode: unchanged";

    // The sub-mode table's bytes are read in pairs from the sub-mode number's byte on.
    CParamDatabase& db = *GetParamDatabase();
    // The database is shared with other tests, so the whole table is copied here and put back at
    // the end.
    const auto saved = db.file12859Table3;
    // The low byte comes first and neighbouring pairs overlap: sub-mode 3 reads 0x34 and 0x12 as
    // 0x1234, while sub-mode 4 reads 0x12 and 0x00 as 0x0012.
    db.file12859Table3[3][0] = 0x34;
    db.file12859Table3[4][0] = 0x12;
    db.file12859Table3[5][0] = 0x00;
    const std::uint8_t savedMode = record->battle.setup.gameMode;
    struct Case {
        std::uint8_t gameMode;
        std::uint16_t subMode, value;
        std::uint8_t start, want;
    };
    // From the last element on, a pair's second byte would lie one past the table, so this is the
    // smallest sub-mode number that has to be refused.
    const std::uint16_t lastPair = static_cast<std::uint16_t>(std::size(db.file12859Table3) - 1);
    const Case cases[] = {
        {2, 3, 0x1234, 0, 3},
        {2, 4, 0x0012, 0, 3},
        {2, 3, 0x0034, 3, 0},
        {1, 3, 0x1234, 1, 1},         // another game mode: unchanged
        {2, lastPair, 0, 1, 1},       // the pair would reach past the table: unchanged
        {2, 0xFFFF, 0, 2, 2},
    };
    for (const Case& c : cases) {
        record->battle.setup.gameMode = c.gameMode;
        record->subModeNumber = c.subMode;
        EXPECT_EQ(RunCondition(79, {c.value}, c.start), c.want) << "game mode " << int{c.gameMode} << " sub-mode " << c.subMode;
    }
    record->battle.setup.gameMode = savedMode;
    record->subModeNumber = 0;
    record->sceneMode = 0;
    db.file12859Table3 = saved;
}

INSTANTIATE_TEST_SUITE_P(Players, MissionStateConditionTest, ::testing::Values(1u, 2u));

}  // namespace
