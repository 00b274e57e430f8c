/*
 * Checks the level meter on eight channels, with and without the SSE2 flag. Pass feeds one
 * 480-frame buffer of known levels and Read fetches the block, which also ends the period over
 * which peaks are held.
 */
#include "sound/fx/pavo_fx_level_meter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/fx/effect_rig.h"

namespace {

class LevelMeterTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { ASSERT_EQ(pavo_test::Lock(&meter, 8), win32::S_OK); }

    // One pass with channel c at a constant level of levels[c].
    void Pass(const std::vector<float>& levels) {
        // The sign flips with every frame, so a channel's peak is its level and its mean square
        // the level squared.
        std::vector<float> samples(480 * 8);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = levels[i % 8] * ((i / 8) % 2 == 0 ? 1 : -1);
        pavo_test::Process(&meter, samples.data(), 480);
    }

    PavoMeterLevels Read() {
        PavoMeterLevels levels;
        meter.GetParameters(&levels, sizeof(levels));
        return levels;
    }

    CPavoFXLevelMeter meter{GetParam()};
};

TEST_P(LevelMeterTest, ReportsPeaksHeldSinceTheLastReadAndRmsOverThirtyPasses) {
    Pass({0.5f, 0.25f, 0, 0, 0, 0, 0, 1.0f});
    Pass({0.125f, 0.25f, 0, 0, 0, 0, 0, 0.5f});
    const PavoMeterLevels levels = Read();
    EXPECT_EQ(levels.channelCount, 8u);
    // The louder first pass wins over the 0.125 of the second.
    EXPECT_EQ(levels.peaks[0], 0.5f);
    EXPECT_EQ(levels.peaks[7], 1.0f);
    EXPECT_EQ(levels.peaks[3], 0.0f);
    // Two passes of 30 at mean squares 0.0625 and 0.0625: sqrt(0.125 / 30).
    EXPECT_NEAR(levels.rms[1], std::sqrt(0.125f / 30.0f), 1e-6f);
    // A silent channel stays at exactly 0. The RMS always divides by 30, so passes not yet run
    // count as silence: two at 0.25 give about 0.065.
    EXPECT_EQ(levels.rms[3], 0.0f);
}

TEST_P(LevelMeterTest, TwoReadsWithoutAPassGiveTheSameBlockAndTheNextPassItsOwnPeaks) {
    Pass({0.9f, 0, 0, 0, 0, 0, 0, 0});
    const PavoMeterLevels first = Read();
    const PavoMeterLevels second = Read();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof(first)), 0);
    EXPECT_EQ(first.peaks[0], 0.9f);
    Pass({0.1f, 0, 0, 0, 0, 0, 0, 0});
    // The read dropped the held 0.9, so the quieter pass is reported as it is.
    EXPECT_EQ(Read().peaks[0], 0.1f);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSse2, LevelMeterTest, ::testing::Values(0u, kPavoFeatureSse2));

}  // namespace
