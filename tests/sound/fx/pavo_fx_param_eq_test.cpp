/*
 * Checks the equalizer against its building block: noise goes once through the effect and once
 * through a separate biquad for each enabled band, and the results must match exactly. A second
 * test shows that a disabled pass or a silent buffer leaves the samples as they were.
 */
#include "sound/fx/pavo_fx_param_eq.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sound/fx/biquad_state.h"
#include "tests/sound/fx/effect_rig.h"

namespace {

// The unsigned arithmetic wraps and the start value is fixed, so every run gets the same samples.
// Dividing a signed 32-bit value by 2^32 keeps them within -0.5 and 0.5.
std::vector<float> Noise(std::uint32_t count) {
    std::vector<float> samples(count);
    std::uint32_t x = 99;
    for (float& s : samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(x)) / 4294967296.0f;
    }
    return samples;
}

// Bands 0 to 3 in order, a disabled band skipped: the same as running the enabled ones one after another.
TEST(ParamEqTest, EnabledBandsRunInOrder) {
    CPavoFXParamEQ equalizer(kPavoFeatureSse2);
    ASSERT_EQ(pavo_test::Lock(&equalizer, 8), win32::S_OK);
    // Zeroed bands are disabled, so band 1, which is never designed, is the one skipped.
    PavoEqParams bands{};
    ASSERT_TRUE(DesignBiquad(&bands.bands[0], kBiquadLowShelf, 0.005f, 0.7f, 2.0f));
    ASSERT_TRUE(DesignBiquad(&bands.bands[2], kBiquadPeaking, 0.05f, 1.5f, 0.5f));
    ASSERT_TRUE(DesignBiquad(&bands.bands[3], kBiquadHighShelf, 0.2f, 0.7f, 3.0f));
    equalizer.SetParameters(&bands, sizeof(bands));

    std::vector<float> samples = Noise(480 * 8);
    std::vector<float> expected = samples;
    pavo_test::Process(&equalizer, samples.data(), 480);
    for (std::uint32_t band : {0u, 2u, 3u}) {
        // Each band starts with its own empty history, as in a freshly locked equalizer.
        BiquadState state{};
        state.coefficients = bands.bands[band];
        ProcessBiquadGeneral(&state, expected.data(), 480, 8);
    }
    EXPECT_EQ(samples, expected);
}

TEST(ParamEqTest, ADisabledEffectOrASilentBufferLeavesTheSamples) {
    CPavoFXParamEQ equalizer(kPavoFeatureSse2);
    ASSERT_EQ(pavo_test::Lock(&equalizer, 2), win32::S_OK);
    PavoEqParams bands{};
    // The band is enabled, so only the flags passed to Process can keep the samples unchanged.
    ASSERT_TRUE(DesignBiquad(&bands.bands[1], kBiquadLowPass, 0.01f, 0.7f, 1.0f));
    equalizer.SetParameters(&bands, sizeof(bands));
    const std::vector<float> original = Noise(960);
    std::vector<float> samples = original;
    pavo_test::Process(&equalizer, samples.data(), 480, false);
    EXPECT_EQ(samples, original);
    pavo_test::Process(&equalizer, samples.data(), 480, true, false);
    EXPECT_EQ(samples, original);
}

}  // namespace
