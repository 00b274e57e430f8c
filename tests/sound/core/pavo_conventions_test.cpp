/*
 * Checks two small vector helpers: a table drives the finiteness test, and a direct call checks
 * the four-component store.
 */
#include "sound/core/pavo_conventions.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();

struct SVectorCase {
    float v[4];
    bool finite;
};

// The largest float and a denormal share one accepted row, so a check that takes very big or very
// small numbers for infinities fails here.
constexpr SVectorCase kVectorCases[] = {
    {{0, 0, 0, 0}, true},     {{-kMax, kMax, 1e-45f, 0}, true},
    {{1, 2, 3, kNaN}, true},  // w is not looked at
    {{kNaN, 0, 0, 0}, false}, {{0, -kInf, 0, 0}, false},
    {{0, 0, kInf, 0}, false},
};

TEST(PavoConventionsTest, IsFiniteVector3LooksAtXYAndZOnly) {
    for (const SVectorCase& c : kVectorCases) {
        EXPECT_EQ(IsFiniteVector3(c.v), c.finite)
            << c.v[0] << " " << c.v[1] << " " << c.v[2] << " " << c.v[3];
    }
}

TEST(PavoConventionsTest, PavoSetVector4StoresFourWords) {
    float v[4] = {};
    // Four different values, so a swapped or repeated component shows up.
    PavoSetVector4(v, 1.0f, -2.0f, 3.5f, 0.25f);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 3.5f);
    EXPECT_EQ(v[3], 0.25f);
}

}  // namespace
