/*
 * Pins the single-precision sine and cosine routines to exact bit patterns, then checks them
 * against each other and against the standard library. A table of worked angles covers the turning
 * points, and a step-by-step reference repeats the reduction and both series so that a wide sweep
 * of finite angles can be compared bit for bit. The single-output and array forms are then held to
 * SinCos, which makes it the link between them and the reference. Infinite and NaN angles have
 * their own test because the sweep leaves them out. The angle-of-a-pair function is checked
 * separately from a small table.
 */
#include "math/trigonometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/math_constants.h"

namespace {

// Comparing bits instead of floats tells +0 from -0, which == treats as equal, and lets a
// difference of one ulp show.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
float FromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Inputs and expected outputs are raw float bits, so no decimal rounding can move an angle off the
// ulp it is meant to test.
struct SSinCosCase {
    std::uint32_t angle;
    std::uint32_t sine;
    std::uint32_t cosine;
    const char* what;
};

// Float bits in and out, worked through the reduction and the two series step by step in single precision.
constexpr SSinCosCase kSinCosCases[] = {
    {0x00000000, 0x00000000, 0x3F800000, "zero"},
    {0x80000000, 0x00000000, 0x3F800000, "negative zero"},
    {0x00000001, 0x00000001, 0x3F800000, "smallest subnormal"},
    {0x3F2B16EB, 0x3F1EA346, 0x3F48ECCD, "sine split - 1 ulp: sine series"},
    {0x3F2B16EC, 0x3F1EA1C7, 0x3F48ECCD, "sine split: the sine switches to the cosine series"},
    {0x3F2B16ED, 0x3F1EA1C7, 0x3F48ECCD, "sine split + 1 ulp"},
    {0x3F68878F, 0x3F49D928, 0x3F1D74A0, "cosine split - 1 ulp: cosine series"},
    {0x3F688790, 0x3F49D928, 0x3F1D761C, "cosine split: the cosine switches to the sine series"},
    {0x3F688791, 0x3F49D928, 0x3F1D761C, "cosine split + 1 ulp"},
    {0x3FC90FDA, 0x3F800000, 0x34000000, "pi/2 - 1 ulp"},
    {0x3FC90FDB, 0x3F800000, 0x80000000, "pi/2"},
    {0x3FC90FDC, 0x3F800000, 0xB4000000, "pi/2 + 1 ulp"},
    {0x40490FDA, 0x34800000, 0xBF800000, "pi - 1 ulp"},
    {0x40490FDB, 0x80000000, 0xBF800000, "pi"},
    {0x40490FDC, 0xB4800000, 0xBF800000, "pi + 1 ulp"},
    {0x40C90FDA, 0xB5000000, 0x3F800000, "2 pi - 1 ulp"},
    {0x40C90FDB, 0x00000000, 0x3F800000, "2 pi"},
    {0x40C90FDC, 0x35000000, 0x3F800000, "2 pi + 1 ulp"},
    {0x41490FDA, 0xB5800000, 0x3F800000, "4 pi - 1 ulp"},
    {0x41490FDB, 0x00000000, 0x3F800000, "4 pi"},
    {0x41490FDC, 0x35800000, 0x3F800000, "4 pi + 1 ulp"},
    {0xC0490FDB, 0x00000000, 0xBF800000, "-pi"},
    {0xBFC90FDB, 0xBF800000, 0x80000000, "-pi/2"},
    {0xC1490FDB, 0x80000000, 0x3F800000, "-4 pi"},
    {0x401E4A20, 0x3F1EA1C7, 0xBF48ECCD, "pi - sine split, folded at pi/2"},
    {0x408198E0, 0xBF49D928, 0xBF1D761A, "pi + cosine split, folded at pi"},
    {0x40DE72B8, 0x3F1EA343, 0x3F48ECCD, "2 pi + sine split, one turn off"},
    {0xC0E620CD, 0xBF49D928, 0x3F1D761C, "-(2 pi + cosine split)"},
    {0x43C90FDA, 0x39510001, 0x3F800000, "64 turns - 1 ulp: 63 exact subtractions leave 0.00019932"},
    {0x43C90FDB, 0x00000000, 0x3F800000, "64 turns: a remainder"},
    {0x7149F2CA, 0x3E9E5D3E, 0x3F737239, "1e30: a remainder"},
};

// Both outputs start at -2, outside the range of sine and cosine, so a result that was never
// written cannot match a row.
TEST(SinCosTest, MatchesTheStepByStepBitsAroundSplitsAndTurns) {
    for (const SSinCosCase& c : kSinCosCases) {
        SCOPED_TRACE(c.what);
        float sine = -2.0f;
        float cosine = -2.0f;
        SinCos(FromBits(c.angle), &sine, &cosine);
        EXPECT_EQ(Bits(sine), c.sine);
        EXPECT_EQ(Bits(cosine), c.cosine);
    }
}

// Angles over every magnitude: a stride through all bit patterns, and dense runs around the places where
// the reduction or the series change.
template <typename TVisit>
void ForFiniteAngles(TVisit visit) {
    // The counter is 64 bits wide because a 32-bit one would wrap before passing 0xFFFFFFFF and
    // the loop would never end. The stride is odd, so the low mantissa bits vary along with the
    // exponent; it visits about 1.05 million patterns of both signs.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
        const float angle = FromBits(static_cast<std::uint32_t>(bits));
        // Infinities and NaNs are dropped here: callers compare bits, and a NaN result has no
        // single bit pattern to expect.
        if (std::isfinite(angle)) visit(angle);
    }
    // The splits, pi/2, pi, 3 pi/2, 2 pi, 4 pi and 64 turns.
    for (std::uint32_t centre : {0x3F2B16ECu, 0x3F688790u, 0x3FC90FDBu, 0x40490FDBu, 0x4096CBE4u, 0x40C90FDBu,
                                 0x41490FDBu, 0x43C90FDBu}) {
        // Consecutive bit patterns are neighbouring floats, so this covers 2000 ulps on either
        // side of the centre, in both signs.
        for (std::uint32_t bits = centre - 2000; bits <= centre + 2000; ++bits) {
            visit(FromBits(bits));
            visit(-FromBits(bits));
        }
    }
}

// The reduction and the series exactly as written out step by step: whole turns subtracted one at a time,
// the half turn, the quarter, and each series with its mirrored form for a negative result.
void StepByStepSinCos(float x, float* sine, float* cosine) {
    constexpr float kOneOver120 = std::bit_cast<float>(0x3C088889u);
    constexpr float kOneOver720 = std::bit_cast<float>(0x3AB60B61u);
    // Expands to t - t^3/6 + t^5/120, with 120 factored out: t * (120 - 20u + u^2) / 120. The
    // negative form mirrors each operation, so it rounds to the same magnitude; at t = 0 it gives
    // -0, which is why the table has 0x80000000 for the sine of pi but +0 for -pi, whose sign is
    // flipped twice.
    const auto sineSeries = [](float t, bool negative) {
        const float u = t * t;
        return negative ? ((u - 6.0f) * 20.0f - u * u) * t * kOneOver120
                        : (u * u + (6.0f - u) * 20.0f) * t * kOneOver120;
    };
    // Expands to 1 - u/2 + u^2/24 - u^3/720. At u = 0 the bracket is 360 * 30 - 10080 = 720, which
    // the final factor brings back to 1.
    const auto cosineSeries = [](float t, bool negative) {
        const float u = t * t;
        return negative ? ((u * u + 360.0f) * (u - 30.0f) + 10080.0f) * kOneOver720
                        : ((u * u + 360.0f) * (30.0f - u) - 10080.0f) * kOneOver720;
    };
    // Catches both zeros, since -0 == 0. Without it -0 would pass the x < 0 test unchanged and
    // come out of the sine series as -0 instead of +0.
    if (x == 0.0f) {
        *sine = 0.0f;
        *cosine = 1.0f;
        return;
    }
    bool sineNegative = false;
    bool cosineNegative = false;
    // Sine is odd and cosine even, so a negative angle is made positive and only the sine's sign
    // is remembered.
    if (x < 0.0f) {
        x = -x;
        sineNegative = true;
    }
    // Keeps the subtraction loop finite as well as short: at 1e30, taking away 2 pi rounds back to
    // the same value and the loop would never end. Below 64 turns the loop does the work, and its
    // rounding differs from the remainder's, so moving this limit changes output bits.
    if (x >= 64.0f * kMathTwoPi) x = std::fmod(x, kMathTwoPi);
    while (x >= kMathTwoPi) x = x - kMathTwoPi;
    // Half a turn negates both outputs. The sine flag is toggled because a negative angle may have
    // set it already; the cosine flag is still false here and can simply be set.
    if (x >= kMathPi) {
        x = x - kMathPi;
        sineNegative = !sineNegative;
        cosineNegative = true;
    }
    // Folds the second quarter onto the first: sin(pi - x) = sin(x) and cos(pi - x) = -cos(x). For
    // 5.5, the half turn leaves 2.3584 with both flags set, and the fold leaves 0.7832 with just
    // the sine negative, matching sin(5.5) = -0.7055 and cos(5.5) = 0.7087.
    if (x >= kMathHalfPi) {
        x = kMathPi - x;
        cosineNegative = !cosineNegative;
    }
    // The complement lets either output use the other's series, as sin(x) = cos(y) and cos(x) =
    // sin(y).
    const float y = kMathHalfPi - x;
    // The splits lie near 0.6683 and 0.9083. They keep the sine series at arguments up to about
    // 0.668 and the cosine series up to about 0.908, where the dropped terms are still small.
    if (x < FromBits(0x3F2B16EC)) {
        *sine = sineSeries(x, sineNegative);
        *cosine = cosineSeries(x, cosineNegative);
    } else if (x < FromBits(0x3F688790)) {
        *sine = cosineSeries(y, sineNegative);
        *cosine = cosineSeries(x, cosineNegative);
    } else {
        *sine = cosineSeries(y, sineNegative);
        *cosine = sineSeries(y, cosineNegative);
    }
}

// Ties SinCos to the reference over the whole sweep, including the sign of zero.
TEST(SinCosTest, EqualsTheStepByStepReductionAndSeriesBitForBit) {
    int mismatches = 0;
    ForFiniteAngles([&](float angle) {
        float sine;
        float cosine;
        float expectedSine;
        float expectedCosine;
        SinCos(angle, &sine, &cosine);
        StepByStepSinCos(angle, &expectedSine, &expectedCosine);
        if (Bits(sine) != Bits(expectedSine) || Bits(cosine) != Bits(expectedCosine)) {
            // Prints the first five failing angles and just counts the rest, so one wrong constant
            // does not flood the log with a million lines.
            if (++mismatches <= 5) ADD_FAILURE() << "angle bits 0x" << std::hex << Bits(angle);
        }
    });
    EXPECT_EQ(mismatches, 0);
}

// The single-output forms must agree with SinCos down to the last bit, so callers can swap one for
// the other without changing results.
TEST(SinCosTest, FastSinAndFastCosEqualItsOutputsBitForBit) {
    int mismatches = 0;
    ForFiniteAngles([&](float angle) {
        float sine;
        float cosine;
        SinCos(angle, &sine, &cosine);
        if (Bits(FastSin(angle)) != Bits(sine) || Bits(FastCos(angle)) != Bits(cosine)) {
            if (++mismatches <= 5) ADD_FAILURE() << "angle bits 0x" << std::hex << Bits(angle);
        }
    });
    EXPECT_EQ(mismatches, 0);
}

// Every angle is taken once in each lane of a pair, beside far, infinite and NaN angles, and the odd count
// leaves a last angle alone.
TEST(SinCosTest, ArrayEqualsOneCallPerAngleBitForBit) {
    std::vector<float> angles;
    ForFiniteAngles([&](float angle) { angles.push_back(angle); });
    const float kInfinity = std::numeric_limits<float>::infinity();
    // The same unusual value goes in on both sides of an ordinary 0.5, so a special case in one
    // lane that spoiled its neighbour would show as a wrong result for 0.5.
    for (float odd :
         {kInfinity, -kInfinity, std::numeric_limits<float>::quiet_NaN(), 1.0e30f, 300.0f, 0.0f, -0.0f}) {
        angles.push_back(odd);
        angles.push_back(0.5f);
        angles.push_back(odd);
    }
    // An odd total gives shift 0 an odd count with one angle left over. Shift 1 starts one element
    // later, which swaps the lanes of the remaining angles and makes the count even.
    if (angles.size() % 2 == 0) angles.push_back(2.0f);
    for (std::size_t shift : {0u, 1u}) {
        const std::int32_t count = static_cast<std::int32_t>(angles.size() - shift);
        std::vector<float> sines(angles.size());
        std::vector<float> cosines(angles.size());
        SinCosArray(angles.data() + shift, sines.data(), cosines.data(), count);
        int mismatches = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            float sine;
            float cosine;
            // Outputs are indexed from 0 while the input starts at shift, hence the offset on this
            // side alone.
            SinCos(angles[shift + i], &sine, &cosine);
            if (Bits(sines[i]) != Bits(sine) || Bits(cosines[i]) != Bits(cosine)) {
                if (++mismatches <= 5) {
                    ADD_FAILURE() << "angle bits 0x" << std::hex << Bits(angles[shift + i]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "shift " << shift;
    }
}

// Holds to the bit because the reduction strips the sign first and the mirrored series round to
// equal magnitudes.
TEST(SinCosTest, NegatedAngleNegatesOnlyTheSine) {
    int mismatches = 0;
    ForFiniteAngles([&](float angle) {
        float sine;
        float cosine;
        float negatedSine;
        float negatedCosine;
        SinCos(angle, &sine, &cosine);
        SinCos(-angle, &negatedSine, &negatedCosine);
        // Zero answers +0 for either sign.
        const std::uint32_t expectedSine = angle == 0.0f ? Bits(sine) : Bits(-sine);
        if (Bits(negatedSine) != expectedSine || Bits(negatedCosine) != Bits(cosine)) {
            if (++mismatches <= 5) ADD_FAILURE() << "angle bits 0x" << std::hex << Bits(angle);
        }
    });
    EXPECT_EQ(mismatches, 0);
}

// At each split one output changes series and jumps by the series' difference there (hundreds of ulps);
// the other stays on its series and moves by at most an ulp.
TEST(SinCosTest, EachSplitSwitchesOneOutputOnly) {
    struct SSplit {
        std::uint32_t bits;
        bool sineSwitches;
    };
    for (const SSplit split : {SSplit{0x3F2B16EC, true}, SSplit{0x3F688790, false}}) {
        SCOPED_TRACE(split.bits);
        float sineBelow, cosineBelow, sineAt, cosineAt;
        SinCos(FromBits(split.bits - 1), &sineBelow, &cosineBelow);
        SinCos(FromBits(split.bits), &sineAt, &cosineAt);
        // For two floats of the same sign, the difference of their bits is their distance in ulps.
        // Widening to 64 bits keeps a negative difference from wrapping. In the table above, the
        // sine falls from 0x3F1EA346 to 0x3F1EA1C7 at its split, which is 383 ulps.
        const auto ulps = [](float a, float b) {
            return std::abs(static_cast<std::int64_t>(Bits(a)) - static_cast<std::int64_t>(Bits(b)));
        };
        const std::int64_t switched =
            split.sineSwitches ? ulps(sineBelow, sineAt) : ulps(cosineBelow, cosineAt);
        const std::int64_t kept = split.sineSwitches ? ulps(cosineBelow, cosineAt) : ulps(sineBelow, sineAt);
        EXPECT_GT(switched, 100);
        EXPECT_LE(kept, 1);
    }
}

// Sweeps about two turns each way (40000 * 0.000314 = 12.56). The first dropped terms, t^7/5040 at
// 0.668 and t^8/40320 at 0.908, are both about 1.2e-5, so the bound leaves a little room for
// rounding.
TEST(SinCosTest, StaysWithinTheSeriesErrorOfTheTrueValues) {
    float worst = 0.0f;
    for (int i = -40000; i <= 40000; ++i) {
        const float angle = static_cast<float>(i) * 0.000314f;
        float sine;
        float cosine;
        SinCos(angle, &sine, &cosine);
        worst = std::max(worst, std::fabs(sine - static_cast<float>(std::sin(static_cast<double>(angle)))));
        worst = std::max(worst, std::fabs(cosine - static_cast<float>(std::cos(static_cast<double>(angle)))));
    }
    EXPECT_LT(worst, 1.5e-5f);
}

// The remainder is below one turn, so the second call skips the far-angle path; equal bits show
// that a far angle is reduced by exactly one fmod. The fixed seed repeats the same angles on each
// run.
TEST(SinCosTest, AngleBeyond64TurnsIsReducedByItsRemainder) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> magnitude(64.0f * kMathTwoPi, 1e7f);
    for (int i = 0; i < 200; ++i) {
        const float angle = magnitude(random);
        const float remainder = std::fmod(angle, kMathTwoPi);
        float sine, cosine, expectedSine, expectedCosine;
        SinCos(angle, &sine, &cosine);
        SinCos(remainder, &expectedSine, &expectedCosine);
        EXPECT_EQ(Bits(sine), Bits(expectedSine)) << angle;
        EXPECT_EQ(Bits(cosine), Bits(expectedCosine)) << angle;
    }
}

// Covers both infinities and NaNs of either sign, quiet and signalling. The outputs start at 0, so
// one left unwritten fails, and isnan is used because the NaN's payload is not part of the
// contract.
TEST(SinCosTest, InfiniteOrNaNAngleGivesNaN) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (float angle : {kInfinity, -kInfinity, std::numeric_limits<float>::quiet_NaN(), FromBits(0x7F800001),
                        FromBits(0xFFC00000)}) {
        SCOPED_TRACE(Bits(angle));
        float sine = 0.0f;
        float cosine = 0.0f;
        SinCos(angle, &sine, &cosine);
        EXPECT_TRUE(std::isnan(sine));
        EXPECT_TRUE(std::isnan(cosine));
        EXPECT_TRUE(std::isnan(FastSin(angle)));
        EXPECT_TRUE(std::isnan(FastCos(angle)));
    }
}

TEST(SinCosTest, FastFunctionsAtZero) {
    EXPECT_EQ(Bits(FastSin(0.0f)), 0u);
    EXPECT_EQ(Bits(FastSin(-0.0f)), 0u);
    EXPECT_EQ(FastCos(0.0f), 1.0f);
    EXPECT_EQ(FastCos(-0.0f), 1.0f);
}

struct SAtan2Case {
    float s;
    float c;
    std::uint32_t angle;
};

// The sign of the first argument picks the half plane: (-0.5, -0.5) gives -3 pi/4. The pair need
// not have unit length, as (3, 4) gives 0.6435. Some rows differ from std::atan2: (-0, -3) answers
// +pi instead of -pi, (0, -0) answers 0 instead of pi, and (1e-20, 1) answers 0 instead of 1e-20.
TEST(Atan2ByAcosTest, AngleOfThePair) {
    constexpr SAtan2Case kCases[] = {
        {0.0f, 1.0f, 0x00000000},   {0.0f, -0.0f, 0x00000000},  {0.0f, -1.0f, 0x40490FDB},
        {-0.0f, -3.0f, 0x40490FDB}, {1.0f, 0.0f, 0x3FC90FDB},   {-1.0f, 0.0f, 0xBFC90FDB},
        {1.0f, 1.0f, 0x3F490FDB},   {-0.5f, -0.5f, 0xC016CBE4}, {3.0f, 4.0f, 0x3F24BC7D},
        {1e-20f, 1.0f, 0x00000000},
    };
    for (const SAtan2Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.s << ", " << c.c);
        EXPECT_EQ(Bits(Atan2ByAcos(c.s, c.c)), c.angle);
    }
}

}  // namespace
