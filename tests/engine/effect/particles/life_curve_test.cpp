/*
 * Checks S_LIFE_CURVE for kinds 0 to 11 against values worked out by hand. Evaluate takes the
 * current value, the time at the end of the step and the step's length: ramps depend on the time
 * alone, while approaches move on from the current value over the part of the step after their
 * start. The table fills its curves field by field; the later tests read theirs from the content
 * writer's bytes, so the layout is covered too. EvaluateScaled must equal Evaluate at a scale of 1
 * and has its own numbers at 2.
 */
#include "engine/effect/particles/life_curve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

S_LIFE_CURVE Curve(std::uint32_t kind, std::initializer_list<float> params) {
    const std::vector<std::uint8_t> bytes = content::LifeCurve(kind, params);
    S_LIFE_CURVE curve;
    // Reads a whole curve whatever the kind or number of parameters, so the writer has to return
    // at least sizeof(curve) bytes.
    std::memcpy(&curve, bytes.data(), sizeof(curve));
    return curve;
}

struct CurveCase {
    const char* name;
    std::uint32_t kind;
    std::vector<float> params;
    float a, t, h;
    float value;
    bool active;
};

// Empty, since a case builds its own curve. The plain TESTs below can share the name because this
// suite is registered under the prefix Kinds/.
class LifeCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(LifeCurveTest, EvaluatesAndAnswersWhetherActive) {
    const CurveCase& c = GetParam();
    S_LIFE_CURVE curve{};
    curve.kind = c.kind;
    // Parameters a case leaves out stay zero. The case sets the bound, so it may list no more
    // values than p holds.
    for (std::size_t i = 0; i < c.params.size(); ++i) curve.p[i] = c.params[i];
    EXPECT_FLOAT_EQ(curve.Evaluate(c.a, c.t, c.h), c.value);
    EXPECT_EQ(curve.IsActive(c.t), c.active);
    EXPECT_FLOAT_EQ(curve.EvaluateScaled(c.a, c.t, 1.0f, c.h), c.value) << "a scale of 1 changes nothing";
}

// As a slope it finishes a ramp at once: the result must be the full height 1, not infinity.
const float kInfinity = std::numeric_limits<float>::infinity();
// An approach at rate r toward g gives (a - g) / (r h + 1) + g, so ApproachWholeStep is 4 / (2 x
// 0.5 + 1) = 2. A smooth ramp turns its fraction u into u u (3 - 2 u), so 0.25 becomes 0.0625 x
// 2.5 = 0.15625. The end time itself already counts as inactive, as RampEnd shows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LifeCurveTest,
    ::testing::Values(
        // A fade from 1 to 0 over 2 s.
        CurveCase{"RampStart", 0, {0, 0.5f, 1, -1}, 7, 0, 0.1f, 1.0f, true},
        CurveCase{"RampMiddle", 0, {0, 0.5f, 1, -1}, 7, 1, 0.1f, 0.5f, true},
        CurveCase{"RampEnd", 0, {0, 0.5f, 1, -1}, 7, 2, 0.1f, 0.0f, false},
        CurveCase{"RampAfter", 0, {0, 0.5f, 1, -1}, 7, 3, 0.1f, 0.0f, false},
        CurveCase{"ApproachBeforeStart", 1, {1, 2, 5, 0}, 9, 0.5f, 0.3f, 5.0f, true},
        // The step is cut to the 0.1 s after the start.
        CurveCase{"ApproachStepShortened", 1, {1, 2, 5, 0}, 5, 1.1f, 0.5f, 5.0f / 1.2f, true},
        CurveCase{"ApproachWholeStep", 1, {1, 2, 5, 0}, 4, 2, 0.5f, 4.0f / 2.0f, true},
        CurveCase{"ApproachSettled", 1, {1, 2, 5, 0}, 0, 6, 0.5f, 0.0f, false},
        CurveCase{"ApproachRateZero", 1, {0, 0, 5, 0}, 3, 6, 0.5f, 3.0f, true},
        CurveCase{"SmoothRampMiddle", 2, {0, 0.5f, 0, 1}, 0, 1, 0.1f, 0.5f, true},
        CurveCase{"SmoothRampQuarter", 2, {0, 0.25f, 0, 1}, 0, 1, 0.1f, 0.15625f, true},
        CurveCase{"TwoRamps", 3, {0, 1, 0, 0.5f, 1, 2, 4}, 0, 1, 0.1f, 1 + 2 + 2, true},
        CurveCase{"TwoRampsDone", 3, {0, 1, 0, 0.5f, 0, 0, 0}, 0, 2, 0.1f, 0, false},
        CurveCase{"RampThenApproachFirst", 4, {0, 0.5f, 2, 1, 0, 4, 10}, 9, 1, 0.1f, 2.0f, true},
        // Carried to the ramp's value at t (4), then approached toward 10 over the 0.5 s after 2.
        CurveCase{"RampThenApproachBoth",
                  4,
                  {0, 0.5f, 2, 1, 0, 4, 10},
                  9,
                  2.5f,
                  1.0f,
                  (4.0f - 10) / 1.5f + 10,
                  true},
        CurveCase{"RampPlusSmooth", 5, {0, 1, 0, 0.5f, 1, 2, 4}, 0, 1, 0.1f, 1 + 2 + 4 * 0.5f, true},
        CurveCase{"ApproachThenRamp", 6, {0, 1, -2, 1, 6, 2, 3}, 6, 1, 2.0f, (6.0f - 2) / 2 + 2, true},
        CurveCase{"ApproachThenRampRamp", 6, {0, 1, -2, 1, 6, 2, 3}, 6, 2.5f, 0.1f, 3 * 0.5f + 2, true},
        CurveCase{"ApproachThenSmoothRamp", 8, {0, 1, -2, 0.5f, 6, 2, 3}, 6, 5, 0.1f, 3 * 0.5f + 2, true},
        CurveCase{"SmoothPlusRamp", 9, {0, 0.5f, 0, 1, 1, 2, 4}, 0, 1, 0.1f, 1 + 2 * 0.5f + 4, true},
        CurveCase{"SmoothThenApproach", 10, {0, 0.25f, 2, 1, 0, 4, 0}, 9, 1, 0.1f, 4 * 0.15625f, true},
        CurveCase{"TwoSmoothRamps", 11, {0, 0.5f, 0, 0.5f, 1, 2, 4}, 0, 1, 0.1f, 1 + 1 + 2, true},
        CurveCase{"TwoSmoothRampsInfiniteSlope", 11, {0, kInfinity, 0, 0, 0, 1, 0}, 0, 1, 0.1f, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LifeCurveTest, TwoApproachesAcrossTheSecondStart) {
    // Start 0 from 8 toward 4 at rate 1; from time 2 toward 0 at rate 2.
    const S_LIFE_CURVE curve = Curve(7, {0, 1, 2, 2, 8, 4, 0});
    // A step from 1.5 to 2.5: the first approach over the step, then the second over the 0.5 s after 2.
    const float first = (6.0f - 4.0f) / (1.0f * 1.0f + 1.0f) + 4.0f;
    // The first approach leaves (6 - 4) / 2 + 4 = 5, and the second halves it to 2.5.
    EXPECT_FLOAT_EQ(curve.Evaluate(6.0f, 2.5f, 1.0f), first / (2.0f * 0.5f + 1.0f));
    // A step wholly after 2 runs only the second approach.
    EXPECT_FLOAT_EQ(curve.Evaluate(6.0f, 3.0f, 0.5f), 6.0f / (2.0f * 0.5f + 1.0f));
    EXPECT_TRUE(curve.IsActive(5.9f));
    EXPECT_FALSE(curve.IsActive(6.0f));
}

TEST(LifeCurveTest, ScaledCurvesFollowABaseValue) {
    const S_LIFE_CURVE ramp = Curve(0, {0, 0.5f, 1, -1});
    EXPECT_FLOAT_EQ(ramp.EvaluateScaled(0, 1, 2, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(ramp.EvaluateScaled(0, 0, 2, 0.1f), 2.0f);
    // Kind 1 approaches 2 P3 from 2 P2; the current value is not scaled.
    const S_LIFE_CURVE approach = Curve(1, {1, 2, 5, 1});
    EXPECT_FLOAT_EQ(approach.EvaluateScaled(3, 0.5f, 2, 0.3f), 10.0f);
    EXPECT_FLOAT_EQ(approach.EvaluateScaled(3, 2.0f, 2, 0.5f), (3.0f - 2.0f) / 2.0f + 2.0f);
}

}  // namespace
}  // namespace zuno
