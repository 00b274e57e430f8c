/*
 * Runs ValidateStreamFilterDesc over a table of descriptions, each with the verdict expected for
 * its type, and then on a null pointer.
 */
#include "sound/stream/stream_filter_desc.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Marks a field that the type should ignore. The type 15 row shows that a NaN in a tested field is
// refused, so a valid row holding NaN shows that the field was skipped.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct SCase {
    StreamFilterDesc description;
    bool valid;
    const char* what;
};

// Only the fields a type uses are tested: frequency 20..20000, Q 0.5..10, gain 0.1..10.
constexpr SCase kCases[] = {
    {{0, kNaN, kNaN, kNaN}, true, "bypass tests nothing"},
    {{1, 20.0f, 0.5f, kNaN}, true, "low-pass at the lower edges, gain unused"},
    {{1, 20000.0f, 10.0f, 0.0f}, true, "low-pass at the upper edges"},
    {{1, 19.9f, 0.7f, 1.0f}, false, "frequency below 20"},
    {{2, 1000.0f, 10.5f, 1.0f}, false, "Q above 10"},
    {{3, 1000.0f, kNaN, 0.1f}, true, "band-pass with gain: Q unused"},
    {{6, 1000.0f, 0.0f, 0.05f}, false, "shelf gain below 0.1"},
    {{8, 1000.0f, 0.4f, 1.0f}, false, "peaking Q below 0.5"},
    {{9, 20001.0f, kNaN, kNaN}, false, "first-order frequency above 20000"},
    {{10, 5000.0f, kNaN, kNaN}, true, "first-order high-pass tests only the frequency"},
    {{15, 5000.0f, 1.0f, kNaN}, false, "high shelf with a NaN gain"},
    {{16, 1000.0f, 1.0f, 1.0f}, false, "type above 15"},
};

TEST(StreamFilterDescTest, EachTypeTestsTheFieldsItUses) {
    for (const SCase& c : kCases) EXPECT_EQ(ValidateStreamFilterDesc(&c.description), c.valid) << c.what;
    // A null description is refused, not read.
    EXPECT_FALSE(ValidateStreamFilterDesc(nullptr));
}

}  // namespace
