/*
 * Checks the filter designs against an independent double-precision calculation, and checks which
 * parameters are refused. Reference works out the expected five coefficients, and ExpectClose
 * compares them with what DesignBiquad wrote in single precision. Other tests compare designs with
 * each other: the compensated low-pass with the plain one, and the first-order pair by running a
 * signal through both and adding the results. Frequencies are fractions of the mixing rate
 * throughout, and feedback coefficients are held with their sign already reversed, so a filter
 * adds them.
 */
#include "sound/fx/biquad_coefficients.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "sound/fx/biquad_state.h"

namespace {

// The designs worked in double precision from the cookbook's formulas.
struct SReference {
    double b0, b1, b2, negA1, negA2;
};

// Divides by a0 so that the current output has weight 1, and flips the sign of a1 and a2 to match
// the stored form.
SReference Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
}

// Here f is a fraction of the mixing rate, so 0.25 gives w = pi / 2. The gain is linear, not in
// decibels.
SReference Reference(std::uint32_t design, double f, double q, double gain) {
    const double w = 2.0 * 3.14159265358979323846 * f;
    const double s = std::sin(w);
    const double c = std::cos(w);
    // These designs ignore the caller's Q. The fixed shelves use 1 / sqrt(2), and the band-pass
    // with gain derives Q from the gain.
    if (design == kBiquadLowShelfFixedQ || design == kBiquadHighShelfFixedQ) q = 0.70710678118654752;
    if (design == kBiquadBandPassGain) q = std::sqrt(gain);
    const double alpha = s / (2.0 * q);
    // The cookbook's A is the square root of the linear gain. In the peaking design A multiplies
    // alpha above and divides it below, so the gain at the centre is A squared: a gain of 4 gives
    // A = 2 and a peak of 4.
    const double a = std::sqrt(gain);
    const double shelf = 2.0 * std::sqrt(a) * alpha;
    switch (design) {
        case kBiquadPassThrough:
            return {1, 0, 0, 0, 0};
        case kBiquadLowPass:
        case kBiquadCompensatedLowPass: {
            // Both low-passes share one design. The compensated one scales only the b terms, and
            // only above Q 0.70710677, so the poles stay put while the level drops. At Q 2.8 the
            // factor is (0.7 / 2.8) ^ 0.25, about 0.707.
            SReference r = Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
            const double scale =
                design == kBiquadCompensatedLowPass && q > 0.70710677 ? std::pow(0.7 / q, 0.25) : 1.0;
            r.b0 *= scale;
            r.b1 *= scale;
            r.b2 *= scale;
            return r;
        }
        case kBiquadHighPass:
            return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        case kBiquadBandPassGain: {
            // The s / 2 form peaks at Q, which is sqrt(gain) here, and the extra factor a brings
            // the peak to the full gain. For a gain of 4 that is 2 * 2.
            SReference r = Normalised(s / 2, 0, -s / 2, 1 + alpha, -2 * c, 1 - alpha);
            r.b0 *= a;
            r.b2 *= a;
            return r;
        }
        case kBiquadBandPass:
            return Normalised(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
        case kBiquadNotch:
            return Normalised(1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
        case kBiquadPeaking:
            return Normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
        case kBiquadFirstOrderLowPass:
        case kBiquadFirstOrderHighPass: {
            // This equals tan(w / 2). At f = 0.25 it is 1, so the feedback vanishes and the
            // low-pass becomes the mean of two neighbouring samples.
            const double k = s / (1 + c);
            const double feedback = (1 - k) / (1 + k);
            if (design == kBiquadFirstOrderLowPass) return {k / (1 + k), k / (1 + k), 0, feedback, 0};
            return {1 / (1 + k), -1 / (1 + k), 0, feedback, 0};
        }
        case kBiquadAllPass:
            // The b terms are the a terms in reverse order, which leaves every frequency's level
            // at 1 and changes only its phase.
            return Normalised(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
        case kBiquadBandPassSkirt:
            return Normalised(s / 2, 0, -s / 2, 1 + alpha, -2 * c, 1 - alpha);
        case kBiquadLowShelf:
        case kBiquadLowShelfFixedQ:
            return Normalised(a * ((a + 1) - (a - 1) * c + shelf), 2 * a * ((a - 1) - (a + 1) * c),
                              a * ((a + 1) - (a - 1) * c - shelf), (a + 1) + (a - 1) * c + shelf,
                              -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - shelf);
        // The high shelves end up here. It mirrors the low shelf with the signs of the cosine
        // terms reversed.
        default:
            return Normalised(a * ((a + 1) + (a - 1) * c + shelf), -2 * a * ((a - 1) + (a + 1) * c),
                              a * ((a + 1) + (a - 1) * c - shelf), (a + 1) - (a - 1) * c + shelf,
                              2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - shelf);
    }
}

// The tolerance is relative, with a floor for expected values below 0.01: an expected 2 allows
// 2e-5, an expected 0 allows 1e-7. Without the floor, coefficients that should be zero would have
// to match exactly.
void ExpectClose(float actual, double expected, const char* what, std::uint32_t design, double f) {
    EXPECT_LE(std::fabs(actual - expected), 1e-5 * std::max(std::fabs(expected), 1e-2))
        << what << " of design " << design << " at f " << f;
}

TEST(BiquadDesignTest, EveryDesignEqualsTheDoublePrecisionCookbook) {
    const double frequencies[] = {1000.0 / 48000.0, 5000.0 / 48000.0, 12000.0 / 48000.0};
    // One Q at the point where compensation has not begun and one well above it. The gains
    // likewise cover a cut and a boost.
    const float qs[] = {0.70710677f, 2.8f};
    const float gains[] = {0.5f, 4.0f};
    for (std::uint32_t design = 0; design < kBiquadDesignCount; ++design) {
        for (double f : frequencies) {
            for (float q : qs) {
                for (float gain : gains) {
                    BiquadCoefficients c{};
                    ASSERT_TRUE(DesignBiquad(&c, design, static_cast<float>(f), q, gain)) << design;
                    // The reference gets the frequency already rounded to float, so that rounding
                    // the input does not count as an error of the design.
                    const SReference r = Reference(design, static_cast<float>(f), q, gain);
                    EXPECT_EQ(c.enabled, 1);
                    ExpectClose(c.b0, r.b0, "b0", design, f);
                    ExpectClose(c.b1, r.b1, "b1", design, f);
                    ExpectClose(c.b2, r.b2, "b2", design, f);
                    ExpectClose(c.negA1, r.negA1, "-a1", design, f);
                    ExpectClose(c.negA2, r.negA2, "-a2", design, f);
                }
            }
        }
    }
}

TEST(BiquadDesignTest, TheCompensatedLowPassIsTheLowPassScaledAboveButterworthQ) {
    const float f = 2000.0f / 48000.0f;
    BiquadCoefficients plain{};
    BiquadCoefficients compensated{};
    ASSERT_TRUE(DesignBiquad(&plain, kBiquadLowPass, f, 0.70710677f, 0.0f));
    ASSERT_TRUE(DesignBiquad(&compensated, kBiquadCompensatedLowPass, f, 0.70710677f, 0.0f));
    // At this Q the scale is exactly 1, so the values must be equal, not just close. The gain of 0
    // is accepted because a low-pass does not use it.
    EXPECT_EQ(compensated.b0, plain.b0);
    ASSERT_TRUE(DesignBiquad(&plain, kBiquadLowPass, f, 2.8f, 0.0f));
    ASSERT_TRUE(DesignBiquad(&compensated, kBiquadCompensatedLowPass, f, 2.8f, 0.0f));
    EXPECT_NEAR(compensated.b1 / plain.b1, 0.70710678, 1e-6);
    EXPECT_EQ(compensated.negA1, plain.negA1);
}

// The first-order pair splits a signal in two that add up to it again.
TEST(BiquadDesignTest, FirstOrderLowAndHighPassSumToTheInput) {
    const float f = 3000.0f / 48000.0f;
    BiquadState low{};
    BiquadState high{};
    // Both filters have the same feedback. Their b0 terms, k / (1 + k) and 1 / (1 + k), add up to
    // 1, and their b1 terms add up to minus the feedback, so the sum of the two cancels to the
    // input itself.
    ASSERT_TRUE(DesignBiquad(&low.coefficients, kBiquadFirstOrderLowPass, f, 0.0f, 0.0f));
    ASSERT_TRUE(DesignBiquad(&high.coefficients, kBiquadFirstOrderHighPass, f, 0.0f, 0.0f));
    std::vector<float> input(960);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] =
            static_cast<float>(std::sin(0.05 * i) + 0.5 * std::sin(1.3 * i) + (i % 7 == 0 ? 0.25 : 0.0));
    // The routines filter in place, so each needs its own copy and the input stays intact for the
    // comparison.
    std::vector<float> lows = input;
    std::vector<float> highs = input;
    ProcessBiquadGeneral(&low, lows.data(), 960, 1);
    ProcessBiquadGeneral(&high, highs.data(), 960, 1);
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(lows[i] + highs[i], input[i], 1e-5f) << i;
}

struct SRefusal {
    std::uint32_t design;
    float f;
    float q;
    float gain;
    const char* what;
};

// Every ordered comparison with NaN is false, so a check that only rejects values below or above a
// limit would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each leaves the record as it was.
constexpr SRefusal kRefusals[] = {
    {kBiquadLowPass, 1.0f, 0.7f, 1.0f, "a cutoff of the mixing rate"},
    {kBiquadLowPass, 0.5f, 0.7f, 1.0f, "half the mixing rate: a pole would leave the unit circle"},
    {kBiquadFirstOrderLowPass, 0.5f, 0.0f, 0.0f, "half the mixing rate, first order"},
    {kBiquadHighPass, -0.1f, 0.7f, 1.0f, "a negative frequency"},
    {kBiquadLowPass, kNaN, 0.7f, 1.0f, "a NaN frequency"},
    {kBiquadBandPass, 0.1f, 0.04f, 1.0f, "Q below 0.05"},
    {kBiquadNotch, 0.1f, 20.5f, 1.0f, "Q above 20"},
    {kBiquadPeaking, 0.1f, 1.0f, 10.5f, "gain above 10"},
    {kBiquadPeaking, 0.1f, 1.0f, 0.0f, "a zero gain would divide by zero"},
    {kBiquadLowShelf, 0.1f, 1.0f, -1.0f, "a negative gain"},
    {kBiquadBandPassGain, 0.1f, 0.0f, 0.001f, "a peak gain whose root is below Q's range"},
    {kBiquadDesignCount, 0.1f, 1.0f, 1.0f, "an unknown design"},
};

// For the band-pass with gain, the limit applies to the derived Q: a gain of 0.001 has a root of
// about 0.032, below 0.05, and the q of 0 in that row plays no part.
TEST(BiquadDesignTest, OutOfRangeParametersAreRefusedAndTheRecordKept) {
    for (const SRefusal& r : kRefusals) {
        // The enabled value 7 is one that a successful design does not write, so any touch of the
        // field shows.
        BiquadCoefficients c = {7, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
        EXPECT_FALSE(DesignBiquad(&c, r.design, r.f, r.q, r.gain)) << r.what;
        EXPECT_EQ(c.enabled, 7) << r.what;
        EXPECT_EQ(c.b0, 1.0f) << r.what;
        EXPECT_EQ(c.negA2, 5.0f) << r.what;
    }
    // Parameters a design does not use are not looked at.
    BiquadCoefficients c{};
    EXPECT_TRUE(DesignBiquad(&c, kBiquadPassThrough, kNaN, kNaN, kNaN));
    EXPECT_TRUE(DesignBiquad(&c, kBiquadFirstOrderHighPass, 0.1f, kNaN, kNaN));
}

}  // namespace
