/*
 * Checks the filter design helpers against DesignBiquad, the general designer they are expected to
 * agree with. A record is designed through the helper, a second one directly with the arguments
 * the helper should have derived, and the two are compared field by field. The rest covers
 * rejected input, clamped equaliser bands and the neutral default bands.
 */
#include "sound/core/pavo_filter_design.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// The comparison is exact, with no tolerance, so an expected record has to be computed with
// arithmetic that rounds as the helper's does.
bool Same(const BiquadCoefficients& a, const BiquadCoefficients& b) {
    return a.enabled == b.enabled && a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.negA1 == b.negA1 &&
           a.negA2 == b.negA2;
}

TEST(FilterDesignTest, ADescriptionDesignsItsTypeAtItsFrequency) {
    BiquadCoefficients designed{};
    BiquadCoefficients expected{};
    const StreamFilterDesc lowPass = {kBiquadLowPass, 4800.0f, 0.7071f, 1.0f};
    ASSERT_TRUE(PavoDesignFilter(&designed, &lowPass));
    // DesignBiquad takes the frequency as a fraction of the 48 kHz sample rate: 4800 *
    // 2.0833333e-5 is 0.1.
    ASSERT_TRUE(DesignBiquad(&expected, kBiquadLowPass, 4800.0f * 2.0833333e-5f, 0.7071f, 1.0f));
    EXPECT_TRUE(Same(designed, expected));

    // The fixed-Q shelves ignore the description's Q.
    const StreamFilterDesc shelf = {kBiquadLowShelfFixedQ, 200.0f, 9.0f, 2.0f};
    // The Q of 9 must have no effect: the fixed-Q type comes out as the plain low shelf at the
    // Butterworth Q.
    ASSERT_TRUE(PavoDesignFilter(&designed, &shelf));
    ASSERT_TRUE(DesignBiquad(&expected, kBiquadLowShelf, 200.0f * 2.0833333e-5f, kBiquadButterworthQ, 2.0f));
    EXPECT_TRUE(Same(designed, expected));

    // A pass-through needs no valid frequency or Q, so zeros are accepted, and the record is still
    // enabled, with unity gain.
    const StreamFilterDesc bypass = {kBiquadPassThrough, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(PavoDesignFilter(&designed, &bypass));
    EXPECT_EQ(designed.enabled, 1);
    EXPECT_EQ(designed.b0, 1.0f);
    EXPECT_EQ(designed.negA1, 0.0f);
}

TEST(FilterDesignTest, AnInvalidDescriptionLeavesTheRecord) {
    // The odd values are markers: a failed design must return false before it writes to the
    // record.
    BiquadCoefficients record = {5, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    // 30000 Hz lies above 24000 Hz, half the sample rate, so no filter can be designed there.
    const StreamFilterDesc tooHigh = {kBiquadLowPass, 30000.0f, 0.7071f, 1.0f};
    const StreamFilterDesc unknown = {16, 1000.0f, 0.7071f, 1.0f};
    EXPECT_FALSE(PavoDesignFilter(&record, &tooHigh));
    EXPECT_FALSE(PavoDesignFilter(&record, &unknown));
    EXPECT_FALSE(PavoDesignFilter(&record, nullptr));
    EXPECT_EQ(record.enabled, 5);
    EXPECT_EQ(record.b2, 3.0f);
}

TEST(FilterDesignTest, EqualiserBandsAreClampedIntoTheirRanges) {
    BiquadCoefficients band{};
    BiquadCoefficients expected{};
    // All three arguments are out of range: 30000 Hz comes down to 20000, the gain of 10 to 7.94
    // and the width of 0.01 goes up to 0.1.
    ASSERT_TRUE(PavoDesignEqBand(&band, 30000.0f, 10.0f, 0.01f));
    // Q follows from the clamped gain and width: 1 / (2 * 2.818 * 0.1) is about 1.77.
    const float q = 1.0f / (2.0f * std::sqrt(7.94f) * 0.1f);
    ASSERT_TRUE(DesignBiquad(&expected, kBiquadPeaking, 20000.0f / 48000.0f, q, 7.94f));
    EXPECT_TRUE(Same(band, expected));
}

TEST(FilterDesignTest, TheDefaultBandsMakeAFlatEqualiser) {
    const PavoEqBand bands[kPavoEqBandCount] = {
        {100.0f, 1.0f, 1.0f}, {800.0f, 1.0f, 1.0f}, {2000.0f, 1.0f, 1.0f}, {10000.0f, 1.0f, 1.0f}};
    PavoEqParams records{};
    ASSERT_TRUE(PavoDesignEqBands(&records, bands));
    for (const BiquadCoefficients& r : records.bands) {
        // At gain 1 the numerator equals the denominator, the feedback terms being stored negated,
        // so the two cancel and the band passes sound unchanged.
        EXPECT_EQ(r.b0, 1.0f);
        EXPECT_EQ(r.b1, -r.negA1);
        EXPECT_EQ(r.b2, -r.negA2);
    }
    // Flat bands must still be designed at their own frequencies, not replaced by one shared
    // bypass.
    EXPECT_NE(records.bands[0].negA1, records.bands[3].negA1);
}

}  // namespace
