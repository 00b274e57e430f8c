/*
 * Checks how the gauge helpers change a unit's status, using tables of cases in which each row
 * runs on a fresh CUnit. A test sets a gauge directly, makes the call and reads back the integer
 * value, the smoothed float or the event flags. The covered rules are clamping between zero and
 * the maximum, keeping the float in step with the integer, and raising the full event once per
 * fill.
 */
#include "game/data/gauges.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

TEST(Gauges, AddToGauge2And3StayWithinZeroAndTheMaximum) {
    struct SCase {
        std::int16_t value;
        std::int16_t maximum;
        std::int32_t delta;
        std::int32_t expected;
    };
    // In the last row 30000 + 2147483647 does not fit in 32 bits, so the sum must be clamped
    // without wrapping to a negative number.
    const SCase cases[] = {
        {10, 50, -30, 0}, {10, 50, 60, 50}, {10, 50, 5, 15},
        {10, 50, 40, 50}, {0, 0, 5, 0},     {30000, 32000, 2147483647, 32000},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.delta << " under " << c.maximum);
        CUnit unit;
        // The gauge takes its maximum first, while the case rows list the value first. Smoothed
        // starts at 0, so a nonzero expectation below passes only if the call writes it too.
        unit.status.gauge2 = {c.maximum, c.value, 0.0f};
        unit.status.gauge3 = {c.maximum, c.value, 0.0f};
        AddToGauge2(&unit, c.delta);
        EXPECT_EQ(unit.status.gauge2.value, c.expected);
        EXPECT_EQ(unit.status.gauge2.smoothed, static_cast<float>(c.expected));
        EXPECT_EQ(AddToGauge3(&unit, c.delta), c.expected);
        EXPECT_EQ(unit.status.gauge3.value, c.expected);
        EXPECT_EQ(unit.status.gauge3.smoothed, static_cast<float>(c.expected));
    }
}

TEST(Gauges, AddFloatToGauge3KeepsAGaugeThatIsNotEmptyAtOne) {
    struct SCase {
        std::int16_t value;
        float fraction;
        float delta;
        std::int16_t expectedValue;
        float expectedFraction;
    };
    const SCase cases[] = {
        {1, 1.0f, -0.5f, 1, 0.5f},       // some is left: shows 1
        {1, 1.0f, -1.0f, 0, 0.0f},       // nothing left
        {1, 1.0f, -5.0f, 0, 0.0f},       // below empty
        {0, 0.0f, 0.4f, 0, 0.4f},        // was empty: stays 0 while the fraction grows
        {3, 3.0f, 2.5f, 5, 5.0f},        // full: the fraction is the maximum
        {2, 2.0f, 0.9995f, 3, 2.9995f},  // a hair below 3 counts as 3
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.fraction << " + " << c.delta);
        CUnit unit;
        unit.status.gauge3 = {5, c.value, c.fraction};
        AddFloatToGauge3(&unit, c.delta);
        EXPECT_EQ(unit.status.gauge3.value, c.expectedValue);
        EXPECT_FLOAT_EQ(unit.status.gauge3.smoothed, c.expectedFraction);
    }
}

TEST(Gauges, AddToGauge1SignalsFullOnlyOnTheStepThatFillsIt) {
    struct SCase {
        float start;
        float delta;
        float expected;
        bool signals;
    };
    // Full is judged with a small tolerance: 99.5 + 0.4999 signals, yet the stored 99.9999 is not
    // rounded up to 100. A gauge that starts at 100 does not signal again.
    const SCase cases[] = {
        {90.0f, 10.0f, 100.0f, true}, {90.0f, 50.0f, 100.0f, true}, {100.0f, 10.0f, 100.0f, false},
        {50.0f, -60.0f, 0.0f, false}, {0.0f, 99.0f, 99.0f, false},  {99.5f, 0.4999f, 99.9999f, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
        CUnit unit;
        unit.status.gauge1 = {100, 0, c.start};
        AddToGauge1(&unit, c.delta);
        EXPECT_FLOAT_EQ(unit.status.gauge1.smoothed, c.expected);
        EXPECT_EQ((unit.eventFlags & CUnit::kEventGauge1Full) != 0, c.signals);
    }
}

TEST(Gauges, AddToGauge1ReachingTheMaximumTwiceSignalsOnce) {
    CUnit unit;
    unit.status.gauge1 = {100, 0, 80.0f};
    // An unrelated bit is set beforehand to show that signalling adds its flag and leaves the
    // others alone.
    unit.eventFlags = 0x1;
    AddToGauge1(&unit, 30.0f);
    EXPECT_EQ(unit.eventFlags, 0x1u | CUnit::kEventGauge1Full);
    // The unit code has acted on it.
    unit.eventFlags &= ~CUnit::kEventGauge1Full;
    AddToGauge1(&unit, 30.0f);
    EXPECT_EQ(unit.eventFlags, 0x1u);
    EXPECT_FLOAT_EQ(unit.status.gauge1.smoothed, 100.0f);
}

}  // namespace
