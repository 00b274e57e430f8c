#include "game/event/event_condition_mission.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/event/mission_event_group.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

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
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        mission = CreateBattleMission(GetPool(5), GetPool(6));
        ASSERT_NE(mission, nullptr);
        group.groupIndex = 2;
        group.events = eventSlots.data();
        group.eventCount = 2;
        for (std::uint32_t i = 0; i < 2; ++i) {
            group.timers[i] = &timers[i];
            group.counters[i] = &counters[i];
        }
        group.timerCount = 2;
        group.counterCount = 2;
        mission->eventGroups = groupSlots.data();
        mission->eventGroupCount = 1;
    }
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
    std::array<CMissionEventGroup*, 1> groupSlots = {&group};
    std::array<CMissionEvent, 2> events;
    std::array<CMissionEvent*, 2> eventSlots = {&events[0], &events[1]};
    std::array<CGroupTimer, 2> timers;
    std::array<CGroupCounter, 2> counters;
};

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
    events[0].flags = kEventFlagFinished;
    EXPECT_EQ(Evaluate(52, {0, 1}), 3);
}

TEST_F(MissionConditionTest, ConditionsOfAGroupTheMissionLacksLeaveTheirResult) {
    events[0].flags = kEventFlagFired;
    EXPECT_EQ(Evaluate(7, {0, 1}, 0, 0), 0);
    EXPECT_EQ(Evaluate(15, {0, 0, 2}, 1, 5), 1);
}

TEST_F(MissionConditionTest, TimerSecondsCountARunningTimerFromItsFirstTick) {
    struct Case {
        std::uint32_t state;
        float value;
        std::uint16_t seconds, op;
        std::uint8_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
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

TEST_F(MissionConditionTest, ConstantsAndInertTypes) {
    EXPECT_EQ(Evaluate(44, {1, 1, 0}), 3);
    EXPECT_EQ(Evaluate(44, {0, 0, 1}, 3), 0);
    for (std::uint16_t type : {18, 21, 22, 23, 24, 26, 28, 43, 53, 55, 73}) {
        EXPECT_EQ(Evaluate(type, {0, 0, 0}, 1), 1) << "type " << type;
    }
}

TEST(MissionConditionRecheck, TheStoredRecheckParameterIsAnswered) {
    CFailingAllocator allocator{1 << 16};
    struct Case {
        std::uint16_t type;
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
    };
    for (const Case& c : cases) {
        const auto entry = MakeEntry(c.type, c.params);
        CEventCondition* condition = CreateEventCondition(&allocator, entry.data(), 0, 0, 0);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->WantsRecheck(), c.want) << "type " << c.type;
        DestroyEventCondition(&allocator, condition);
    }
}

}  // namespace
