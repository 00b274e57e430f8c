#include "math/scalar_math.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct SModCase {
    float a;
    float b;
    float remainder;
};

// The remainder keeps the sign of the dividend, whatever the divisor's sign.
constexpr SModCase kModCases[] = {
    {5.5f, 2.0f, 1.5f},
    {-5.5f, 2.0f, -1.5f},
    {5.5f, -2.0f, 1.5f},
    {6.0f, 2.0f, 0.0f},
    {0.75f, 2.0f, 0.75f},
    {3.0f, std::numeric_limits<float>::infinity(), 3.0f},
};

TEST(ScalarMathTest, ModFGivesTheRemainderWithTheDividendsSign) {
    for (const SModCase& c : kModCases) {
        EXPECT_EQ(ModF(c.a, c.b), c.remainder) << c.a << " mod " << c.b;
    }
    EXPECT_TRUE(std::signbit(ModF(-4.0f, 2.0f)));
}

TEST(ScalarMathTest, ModFOfAZeroDivisorOrAnInfiniteDividendIsNaN) {
    EXPECT_TRUE(std::isnan(ModF(1.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(ModF(std::numeric_limits<float>::infinity(), 2.0f)));
}

// The cosine is rounded once, from double precision: exact at the turning points and symmetric.
TEST(ScalarMathTest, CosFMatchesTheCosineRoundedToFloat) {
    EXPECT_EQ(CosF(0.0f), 1.0f);
    EXPECT_EQ(CosF(3.14159265f), -1.0f);
    EXPECT_NEAR(CosF(1.57079633f), 0.0f, 1e-7f);
    for (const float angle : {0.25f, 1.0f, 2.5f, 100.0f}) {
        EXPECT_EQ(CosF(angle), static_cast<float>(std::cos(static_cast<double>(angle)))) << angle;
        EXPECT_EQ(CosF(-angle), CosF(angle)) << angle;
    }
    EXPECT_TRUE(std::isnan(CosF(std::numeric_limits<float>::infinity())));
}

}  // namespace
