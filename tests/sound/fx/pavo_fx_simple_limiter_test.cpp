/*
 * Checks the limiter's gain on a stereo square wave, with and without the SSE2 flag. Set hands
 * over the settings, Pass runs 480 frames and answers the gain that the limiter writes to the
 * shared output. The gain carries over from one pass to the next, so the order of calls within a
 * test matters.
 */
#include "sound/fx/pavo_fx_simple_limiter.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/fx/effect_rig.h"

namespace {

class SimpleLimiterTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { ASSERT_EQ(pavo_test::Lock(&limiter, 2), win32::S_OK); }

    void Set(const PavoLimiterParams& settings) { limiter.SetParameters(&settings, sizeof(settings)); }

    // One pass of a full-scale square wave scaled by level; answers the gain applied.
    float Pass(float level, std::vector<float>* out = nullptr) {
        std::vector<float> samples(480 * 2);
        // Both channels of a frame get the same value and the sign flips with each frame, so every
        // sample has the magnitude of the level.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2) % 2 == 0 ? level : -level;
        pavo_test::Process(&limiter, samples.data(), 480);
        if (out != nullptr) *out = samples;
        return output.load();
    }

    std::atomic<float> output{0.0f};
    CPavoFXSimpleLimiter limiter{GetParam(), &output};
};

TEST_P(SimpleLimiterTest, DoesNothingUntilItsFirstSettings) {
    std::vector<float> samples;
    EXPECT_EQ(Pass(1.0f, &samples), 1.0f);
    EXPECT_EQ(samples[0], 1.0f);
}

TEST_P(SimpleLimiterTest, AHardLimitWithAShortAttackDropsAtOnce) {
    Set({0.0f, -6.0f, 0.01f, 0.2f, 1.0f});
    std::vector<float> samples;
    const float gain = Pass(1.0f, &samples);
    // A full-scale signal lies 6 dB above the threshold, and slope 0 takes all of it away:
    // 10^(-0.3) is about 0.501. The first frame already has this gain, so there is no fade within
    // the pass.
    EXPECT_NEAR(gain, std::pow(10.0f, -6.0f * 0.05f), 1e-6f);
    EXPECT_NEAR(samples[0], 0.50118723f, 1e-6f);
    EXPECT_NEAR(samples[1], 0.50118723f, 1e-6f);
    EXPECT_NEAR(samples[2], -0.50118723f, 1e-6f);
}

TEST_P(SimpleLimiterTest, ReleaseMovesATenthOfTheWayEachPassAtPointTwoSeconds) {
    Set({0.0f, -6.0f, 0.01f, 0.2f, 1.0f});
    float gain = Pass(1.0f);
    for (int i = 0; i < 3; ++i) {
        const float next = Pass(0.1f);  // below the threshold: the target is 1
        // From 0.5012 the first step gives 0.5012 + 0.4988 x 0.1 = 0.5511.
        EXPECT_NEAR(next, gain + (1.0f - gain) * 0.1f, 1e-6f);
        gain = next;
    }
}

TEST_P(SimpleLimiterTest, CompressesAboveTheThresholdByTheSlope) {
    // Slope 1/3 over -24 dBFS: a -12 dBFS signal settles at 10^(-0.4).
    Set({0.33333334f, -24.0f, 0.01f, 1.0f, 1.0f});
    // The signal is 12 dB over the threshold and slope 1/3 leaves 4 dB of that, so the gain is -8
    // dB, about 0.398.
    EXPECT_NEAR(Pass(0.25118864f), 0.39810717f, 1e-5f);
    // Slope 1 or more does nothing: with no release time the gain is back at 1 at once.
    Set({1.0f, -24.0f, 0.01f, 0.0f, 1.0f});
    EXPECT_EQ(Pass(0.25118864f), 1.0f);
}

TEST_P(SimpleLimiterTest, MakeUpGainZeroSilencesAndDisablingResets) {
    // Slope 1 at a threshold of 0 dB compresses nothing, so the silence comes from the make-up
    // gain alone.
    Set({1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    std::vector<float> samples;
    EXPECT_EQ(Pass(0.5f, &samples), 0.0f);
    EXPECT_EQ(samples, std::vector<float>(960, 0.0f));
    Set({0.0f, -6.0f, 0.5f, 0.5f, 1.0f});
    // An attack of half a second moves the gain only part of the way in one pass. The disabled
    // pass then reports 1 and leaves its samples alone.
    EXPECT_LT(Pass(1.0f), 1.0f);
    std::vector<float> untouched(960, 1.0f);
    pavo_test::Process(&limiter, untouched.data(), 480, false);
    EXPECT_EQ(output.load(), 1.0f);
    EXPECT_EQ(untouched[0], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSse2, SimpleLimiterTest, ::testing::Values(0u, kPavoFeatureSse2));

}  // namespace
