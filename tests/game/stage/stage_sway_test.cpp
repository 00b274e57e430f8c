#include "game/stage/stage_sway.h"

#include <numbers>

#include <gtest/gtest.h>

#include "app/application.h"

namespace {

TEST(StageSwayTest, ResetClearsThePhasesAndFlagsOnlyStagesThreeAndTwelve) {
    for (const std::int32_t stage : {1, 3, 11, 12, 13}) {
        SCOPED_TRACE(stage);
        StageSwayState& sway = GetStageSway();
        sway.counter = 9;
        sway.phases[2] = 1.0f;
        sway.records[63][127] = 5;
        ResetSway(stage);
        EXPECT_EQ(sway.counter, 0u);
        EXPECT_EQ(sway.mode, 2u);
        EXPECT_EQ(sway.flag, stage == 3 || stage == 12 ? 1u : 0u);
        EXPECT_EQ(sway.phases[2], 0.0f);
        EXPECT_EQ(sway.records[63][127], 0);
    }
}

TEST(StageSwayTest, EachPhaseDriftsByItsJitterAndRateInOrderOfDraws) {
    ResetSway(1);
    RandomState = 0;
    // The draws the four phases take, in order, from the shared generator.
    std::uint32_t state = 0;
    float expected[4] = {};
    const float jitter[4] = {0.25f, 0.5f, 0.1f, 0.1f};
    const float rate[4] = {0.5f, 1.0f, 0.5f, 0.1f};
    for (int k = 0; k < 4; ++k) {
        state = state * 1103515245u + 12345u;
        expected[k] = static_cast<float>((state >> 16) % 65535u) * jitter[k] / 65536.0f + rate[k] * 0.5f;
        if (expected[k] > std::numbers::pi_v<float>) expected[k] -= 2.0f * std::numbers::pi_v<float>;
    }
    UpdateSway(0.5f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(GetStageSway().phases[k], expected[k]) << k;
}

TEST(StageSwayTest, OnlyAPhaseAbovePiWraps) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const struct {
        const char* what;
        float seconds;
        float expected;
    } cases[] = {
        // Phase 1 moves by 1.0 x seconds when the draw is 0; rate 1.0 reaches pi exactly.
        {"exactly pi stays", kPi, kPi},
        {"past pi wraps", kPi + 0.5f, kPi + 0.5f - 2.0f * kPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSway(1);
        // A state whose second draw is 0 after the shift and modulus: x1 = s * a + c, x2 = x1 * a + c = 0.
        // Step back from 0 twice through the generator's inverse.
        constexpr std::uint32_t kInverse = 4005161829u;  // 1103515245 * kInverse = 1 (mod 2^32)
        const std::uint32_t x1 = (0u - 12345u) * kInverse;
        RandomState = (x1 - 12345u) * kInverse;
        UpdateSway(c.seconds);
        EXPECT_EQ(GetStageSway().phases[1], c.expected);
    }
}

}  // namespace
