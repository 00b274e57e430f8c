/*
 * Checks when the biquad effect filters and when it lets samples through: before its first
 * settings, while disabled, and with 16 channels. Tone makes the interleaved input and Peak
 * measures what is left of it. Each test locks the filter for its channel count before the first
 * pass.
 */
#include "sound/fx/pavo_fx_biquad_filter.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/fx/effect_rig.h"

namespace {

std::vector<float> Tone(std::uint32_t channels, double cyclesPerFrame) {
    std::vector<float> samples(480 * channels);
    // Dividing by the channel count gives the frame, so all channels of a frame carry the same
    // value. At 0.25 cycles per frame the tone runs 0, 1, 0, -1.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(std::sin(6.283185307 * cyclesPerFrame * static_cast<double>(i / channels)));
    return samples;
}

// The start counts samples, not frames: 200 in a stereo buffer is frame 100, past the filter's
// settling time.
float Peak(const std::vector<float>& samples, std::size_t from = 0) {
    float peak = 0.0f;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

class BiquadFilterTest : public ::testing::Test {
protected:
    void SetLowPass(float cutoff) {
        BiquadCoefficients c{};
        // The design takes the cutoff as a fraction of the rate the rig locks: 1,000 / 48,000 is
        // about 0.021.
        ASSERT_TRUE(DesignBiquad(&c, kBiquadLowPass, cutoff / 48000.0f, kBiquadButterworthQ, 0.0f));
        filter.SetParameters(&c, sizeof(c));
    }

    CPavoFXBiquadFilter filter{kPavoFeatureSse2};
};

TEST_F(BiquadFilterTest, PassesUntilItsFirstRecordThenFilters) {
    ASSERT_EQ(pavo_test::Lock(&filter, 2), win32::S_OK);
    std::vector<float> samples = Tone(2, 0.25);
    const std::vector<float> original = samples;
    pavo_test::Process(&filter, samples.data(), 480);
    EXPECT_EQ(samples, original);
    SetLowPass(1000.0f);
    pavo_test::Process(&filter, samples.data(), 480);
    // A tone at a quarter of the rate, 12 kHz, lies far above the 1 kHz cutoff.
    EXPECT_LT(Peak(samples, 200), 0.01f);
}

TEST_F(BiquadFilterTest, DisablingClearsTheHistorySoReenablingStartsFromSilence) {
    ASSERT_EQ(pavo_test::Lock(&filter, 1), win32::S_OK);
    SetLowPass(500.0f);
    std::vector<float> loud(480, 1.0f);
    pavo_test::Process(&filter, loud.data(), 480);
    std::vector<float> skipped(480, 1.0f);
    pavo_test::Process(&filter, skipped.data(), 480, false);
    EXPECT_EQ(skipped, std::vector<float>(480, 1.0f));
    std::vector<float> again(480, 1.0f);
    pavo_test::Process(&filter, again.data(), 480);

    // A new filter with the same coefficients serves as the reference. Exact equality is fair
    // because both run the same arithmetic from an empty history; anything left over from the loud
    // pass would show in the first samples.
    CPavoFXBiquadFilter fresh(kPavoFeatureSse2);
    ASSERT_EQ(pavo_test::Lock(&fresh, 1), win32::S_OK);
    BiquadCoefficients c{};
    ASSERT_TRUE(DesignBiquad(&c, kBiquadLowPass, 500.0f / 48000.0f, kBiquadButterworthQ, 0.0f));
    fresh.SetParameters(&c, sizeof(c));
    std::vector<float> first(480, 1.0f);
    pavo_test::Process(&fresh, first.data(), 480);
    EXPECT_EQ(again, first);
}

TEST_F(BiquadFilterTest, SixteenChannelsPassUnfiltered) {
    ASSERT_EQ(pavo_test::Lock(&filter, 16), win32::S_OK);
    // An enabled low-pass is set, so only the channel count can explain the unchanged samples.
    SetLowPass(100.0f);
    std::vector<float> samples = Tone(16, 0.25);
    const std::vector<float> original = samples;
    pavo_test::Process(&filter, samples.data(), 480);
    EXPECT_EQ(samples, original);
}

}  // namespace
