#include "sound/fx/pavo_fx_level_detector.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/fx/effect_rig.h"

namespace {

class LevelDetectorTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(pavo_test::Lock(&detector, 2), win32::S_OK);
        const PavoDetectorParams settings = {0.5f, 0.05f};
        detector.SetParameters(&settings, sizeof(settings));
    }

    float Pass(float level, bool enabled = true) {
        std::vector<float> samples(480 * 2, 0.0f);
        samples[301] = -level;
        pavo_test::Process(&detector, samples.data(), 480, enabled);
        return output.load();
    }

    std::atomic<float> output{123.0f};
    CPavoFXLevelDetector detector{GetParam(), &output};
};

// Sound above the threshold loads the hold; quiet passes count it down by 0.01 each and report the peak
// positive until it runs out, negative after.
TEST_P(LevelDetectorTest, HoldsAfterLoudPassesThenReportsQuietAsNegative) {
    EXPECT_EQ(Pass(0.8f), 0.8f);
    std::vector<float> quiet;
    for (int i = 0; i < 7; ++i) quiet.push_back(Pass(0.25f));
    // 0.05 - 0.01 k stays above 0 for four passes (float steps land the fifth at or below 0).
    EXPECT_GT(quiet[0], 0.0f);
    EXPECT_GT(quiet[3], 0.0f);
    EXPECT_EQ(quiet[5], -0.25f);
    EXPECT_EQ(quiet[6], -0.25f);
    EXPECT_EQ(Pass(0.0f), -0.0f);
    EXPECT_TRUE(std::signbit(output.load()));
    EXPECT_EQ(Pass(0.6f), 0.6f);
}

TEST_P(LevelDetectorTest, DisabledItReportsQuietAndForgetsTheHold) {
    EXPECT_EQ(Pass(0.9f), 0.9f);
    EXPECT_EQ(Pass(0.9f, false), 0.0f);
    EXPECT_TRUE(std::signbit(output.load()));
    EXPECT_EQ(Pass(0.25f), -0.25f);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSse2, LevelDetectorTest, ::testing::Values(0u, kPavoFeatureSse2));

}  // namespace
