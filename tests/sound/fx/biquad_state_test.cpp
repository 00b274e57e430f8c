/*
 * Checks the routines that run a biquad over interleaved samples. Routines made for particular
 * channel counts must agree exactly with the general one, which is itself checked against values
 * worked by hand. The selector is checked for which counts get a dedicated routine, the general
 * one or null. A BiquadState carries coefficients and history together, so successive buffers must
 * be passed with the same state.
 */
#include "sound/fx/biquad_state.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<float> Noise(std::uint32_t count) {
    std::vector<float> samples(count);
    std::uint32_t x = 12345;
    for (float& s : samples) {
        // The unsigned multiplication wraps, giving the same sequence on each call. Reading the
        // word as signed and dividing by 2^31 puts the samples between -1 and 1.
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(x)) / 2147483648.0f;
    }
    return samples;
}

// Every dedicated routine gives the general routine's values bit for bit, over two buffers in a row (so
// the history carries over too).
TEST(BiquadRoutineTest, DedicatedRoutinesEqualTheGeneralOne) {
    for (std::uint32_t channels : {1u, 2u, 4u, 6u, 8u, 12u}) {
        BiquadState dedicated{};
        ASSERT_TRUE(DesignBiquad(&dedicated.coefficients, kBiquadPeaking, 0.05f, 2.0f, 3.0f));
        // Copied before any processing, so both states start with equal coefficients and empty
        // history.
        BiquadState general = dedicated;
        const BiquadRoutine routine = SelectBiquadRoutine(channels);
        ASSERT_NE(routine, nullptr);
        // Without this the comparison below could pass by testing the general routine against
        // itself.
        EXPECT_NE(routine, &ProcessBiquadGeneral) << channels;
        for (int round = 0; round < 2; ++round) {
            std::vector<float> a = Noise(480 * channels);
            std::vector<float> b = a;
            routine(&dedicated, a.data(), 480, channels);
            ProcessBiquadGeneral(&general, b.data(), 480, channels);
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i], b[i]) << channels << " channels, sample " << i;
        }
    }
}

TEST(BiquadRoutineTest, OtherCountsTakeTheGeneralRoutineUpToTwelve) {
    EXPECT_EQ(SelectBiquadRoutine(3), &ProcessBiquadGeneral);
    EXPECT_EQ(SelectBiquadRoutine(11), &ProcessBiquadGeneral);
    // No channels, or more than twelve, gives null, so a caller must check the result before
    // calling it.
    EXPECT_EQ(SelectBiquadRoutine(0), nullptr);
    EXPECT_EQ(SelectBiquadRoutine(13), nullptr);
    EXPECT_EQ(SelectBiquadRoutine(16), nullptr);
}

TEST(BiquadRoutineTest, TheGeneralRoutineIsADirectFormOneFilterPerChannel) {
    BiquadState state{};
    // The order is enabled, b0, b1, b2, -a1, -a2.
    state.coefficients = {1, 0.5f, 0.25f, 0.125f, 0.5f, -0.25f};
    // Channel 0 an impulse, channel 1 silence.
    std::vector<float> samples = {1, 0, 0, 0, 0, 0, 0, 0};
    ProcessBiquadGeneral(&state, samples.data(), 4, 2);
    // y0 = 0.5; y1 = 0.25 + 0.5 y0 = 0.5; y2 = 0.125 + 0.5 y1 - 0.25 y0 = 0.25; y3 = 0.5 y2 - 0.25 y1 = 0.
    EXPECT_EQ(samples, (std::vector<float>{0.5f, 0, 0.5f, 0, 0.25f, 0, 0.0f, 0}));
    // Clear empties the history but keeps the coefficients, so the filter can start afresh without
    // a new design.
    state.Clear();
    EXPECT_EQ(state.y1[0], 0.0f);
    EXPECT_EQ(state.coefficients.b0, 0.5f);
}

}  // namespace
