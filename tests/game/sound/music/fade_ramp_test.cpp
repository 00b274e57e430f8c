/*
 * Exercises a fade that moves one float from a start to a target against a millisecond tick count
 * supplied by the caller. Start only arms the ramp, StartClock gives it its first tick, Evaluate
 * updates the value while the clock runs, and Advance also stops the clock, leaving the time still
 * to go. Reaching the end or calling Settle finishes the ramp, after which Evaluate answers false.
 */
#include "game/sound/music/fade_ramp.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

struct CurveCase {
    std::int32_t curve;
    std::uint32_t elapsed;
    float expected;
};

TEST(FadeRampTest, CurvesShapeTheInterpolatedValue) {
    const CurveCase cases[] = {
        {0, 250, 0.25f}, {1, 250, 0.25f}, {3, 250, 0.0625f}, {4, 500, 0.5f}, {2, 1000, 1.0f}, {4, 0, 0.0f},
    };
    // Elapsed 1000 equals the duration, yet Evaluate still answers true because that call produces
    // the final value. Curve 3 at a quarter of the time gives 0.25 * 0.25 = 0.0625.
    for (const CurveCase& c : cases) {
        FadeRamp ramp;
        ramp.Start(0.0f, 1.0f, 1000, c.curve);
        ramp.StartClock(7000);
        EXPECT_TRUE(ramp.Evaluate(7000 + c.elapsed)) << "curve " << c.curve;
        EXPECT_NEAR(ramp.value, c.expected, 1e-5f) << "curve " << c.curve << " at " << c.elapsed;
    }
}

TEST(FadeRampTest, StartGivesTheShapedStartOrTheTargetAtOnce) {
    FadeRamp cut;
    cut.Start(1.0f, 0.0f, 0, FadeRamp::kSquare);
    EXPECT_EQ(cut.value, 0.0f);
    EXPECT_FALSE(cut.IsRunning());

    FadeRamp sine;
    sine.Start(0.0f, 1.0f, 1000, FadeRamp::kQuarterSine);
    EXPECT_EQ(sine.value, 0.0f);
    EXPECT_TRUE(sine.IsWaiting());
    EXPECT_EQ(sine.remaining, 1000u);
}

TEST(FadeRampTest, EndSettlesOnTheTarget) {
    FadeRamp ramp;
    ramp.Start(1.0f, 0.25f, 100, 1);
    ramp.StartClock(50);
    EXPECT_TRUE(ramp.Evaluate(400));
    EXPECT_EQ(ramp.value, 0.25f);
    EXPECT_FALSE(ramp.IsRunning());
    EXPECT_FALSE(ramp.Evaluate(500));
}

TEST(FadeRampTest, FreezeHoldsTheValueAndTheTimeLeft) {
    FadeRamp ramp;
    ramp.Start(0.0f, 1.0f, 1000, 1);
    ramp.StartClock(1000);
    ramp.Advance(1400);
    EXPECT_NEAR(ramp.value, 0.4f, 1e-6f);
    // 400 of the 1000 ms have passed, so 600 remain.
    EXPECT_EQ(ramp.remaining, 600u);
    EXPECT_TRUE(ramp.IsWaiting());
    // Paused time does not count: nothing moves until the clock starts again.
    EXPECT_FALSE(ramp.Evaluate(90000));
    ramp.Advance(90000);
    EXPECT_NEAR(ramp.value, 0.4f, 1e-6f);

    ramp.StartClock(5000);
    EXPECT_TRUE(ramp.Evaluate(5300));
    // 300 of the 600 ms left cover half of the remaining 0.6, hence 0.4 + 0.3 = 0.7.
    EXPECT_NEAR(ramp.value, 0.7f, 1e-6f);
}

TEST(FadeRampTest, FreezePastTheEndSettles) {
    FadeRamp ramp;
    ramp.Start(1.0f, 0.0f, 200, 1);
    ramp.StartClock(0);
    ramp.Advance(300);
    EXPECT_EQ(ramp.value, 0.0f);
    EXPECT_FALSE(ramp.IsRunning());
}

TEST(FadeRampTest, WaitingOrSettledRampsAnswerFalseAndKeepTheirValue) {
    FadeRamp waiting;
    waiting.Start(0.0f, 1.0f, 1000, 1);
    waiting.value = 0.3f;
    EXPECT_FALSE(waiting.Evaluate(500));
    EXPECT_EQ(waiting.value, 0.3f);

    FadeRamp settled;
    settled.Settle(0.6f);
    settled.StartClock(0);
    EXPECT_FALSE(settled.Evaluate(500));
    EXPECT_EQ(settled.value, 0.6f);
    EXPECT_EQ(settled.from, 0.6f);
    EXPECT_EQ(settled.to, 0.6f);
}

TEST(FadeRampTest, WrappingTickCountGivesTheRightDifference) {
    FadeRamp ramp;
    ramp.Start(0.0f, 1.0f, 1000, 1);
    ramp.StartClock(0xFFFFFF00u);
    // 0x100 ms before the wrap plus 0x96 after it: 406 ms.
    EXPECT_TRUE(ramp.Evaluate(0x96u));
    EXPECT_NEAR(ramp.value, 0.406f, 1e-6f);
    ramp.Advance(0x96u);
    EXPECT_EQ(ramp.remaining, 594u);
}

}  // namespace
