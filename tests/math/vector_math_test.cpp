/*
 * Checks the vector routines on small inputs whose results can be worked by hand, with attention
 * to what happens to w, since some routines scale it, some keep it and some clear it. Most calls
 * return their destination pointer, which the tests use to chain a call into a comparison.
 * Rotations are compared with the matrix routines so that both keep one convention. The spring
 * step is checked by worked cases, by its small-distance answer and by a random sweep for
 * overshoot.
 */
#include "math/vector_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "math/math_constants.h"
#include "math/matrix_math.h"

namespace {

using zuno::S_VECTOR4;

// Needed where == is too weak: it shows the sign of a zero and pins a result to one particular
// ulp.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
float FromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Compares exactly, but by value: -0 passes for +0, and a NaN component fails even against NaN.
void ExpectVector(const S_VECTOR4& actual, const S_VECTOR4& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
    EXPECT_EQ(actual.w, expected.w);
}

// The tolerance is absolute and shared by the four components, so callers must scale it to the
// largest one they expect.
void ExpectNear(const S_VECTOR4& actual, const S_VECTOR4& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(VectorMathTest, ComponentwiseBasics) {
    // Filled with 9s so that the zero expected in w proves that MakeVector4 writes it.
    S_VECTOR4 out = {9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(MakeVector4(&out, 1.0f, 2.0f, 3.0f), &out);
    ExpectVector(out, {1.0f, 2.0f, 3.0f, 0.0f});

    const S_VECTOR4 a = {5.0f, 7.0f, -1.0f, 4.0f};
    const S_VECTOR4 b = {1.0f, 2.0f, 3.0f, 1.5f};
    ExpectVector(*Vec4Subtract(&out, &a, &b), {4.0f, 5.0f, -4.0f, 2.5f});
    zuno::S_VECTOR2 ground;
    const zuno::S_VECTOR2 p = {5.0f, -1.0f};
    const zuno::S_VECTOR2 q = {1.0f, 3.0f};
    EXPECT_EQ(SubtractVector2(&ground, &p, &q), &ground);
    EXPECT_EQ(ground.x, 4.0f);
    EXPECT_EQ(ground.z, -4.0f);

    // The 7s in w must not reach the result: the cross product answers w = 0. X cross Y is +Z, and
    // swapping the operands flips the sign.
    const S_VECTOR4 x = {1.0f, 0.0f, 0.0f, 7.0f};
    const S_VECTOR4 y = {0.0f, 1.0f, 0.0f, 7.0f};
    ExpectVector(*CrossVector3(&out, &x, &y), {0.0f, 0.0f, 1.0f, 0.0f});
    ExpectVector(*CrossVector3(&out, &y, &x), {0.0f, 0.0f, -1.0f, 0.0f});
}

TEST(VectorMathTest, ScaleAddAndClearWTakeAllFourComponents) {
    const S_VECTOR4 v = {1.0f, -2.0f, 0.5f, 4.0f};
    S_VECTOR4 out;
    EXPECT_EQ(ScaleVector4(&out, &v, -3.0f), &out);
    ExpectVector(out, {-3.0f, 6.0f, -1.5f, -12.0f});

    const S_VECTOR4 b = {10.0f, 20.0f, 30.0f, 40.0f};
    // The destination is the middle argument, between the two operands. Here it still holds the
    // scaled vector from above; were it read as an operand, x would be -3 + 10 = 7 instead of 1 +
    // 10 = 11.
    EXPECT_EQ(AddVector4(&v, &out, &b), &out);
    ExpectVector(out, {11.0f, 18.0f, 30.5f, 44.0f});
    // The sum may be written over either operand, and over both at once.
    S_VECTOR4 a = v;
    EXPECT_EQ(AddVector4(&a, &a, &b), &a);
    ExpectVector(a, {11.0f, 18.0f, 30.5f, 44.0f});
    S_VECTOR4 c = b;
    AddVector4(&v, &c, &c);
    ExpectVector(c, {11.0f, 18.0f, 30.5f, 44.0f});
    S_VECTOR4 d = v;
    AddVector4(&d, &d, &d);
    ExpectVector(d, {2.0f, -4.0f, 1.0f, 8.0f});

    EXPECT_EQ(ClearVector4W(&d), &d);
    ExpectVector(d, {2.0f, -4.0f, 1.0f, 0.0f});
}

// The quotient covers x, y and z, while w is copied undivided. The expected y and z repeat the
// reciprocal multiplication, because a plain division rounds once and may differ in the last bit.
TEST(VectorMathTest, DivideByScalarMultipliesByTheReciprocal) {
    const S_VECTOR4 v = {5.0f, 6.0f, -3.0f, 8.0f};
    S_VECTOR4 out;
    Vec4DivideByScalar(&out, &v, 3.0f);
    // 5 * (1/3) rounds one ulp above 5 / 3.
    EXPECT_EQ(Bits(out.x), 0x3FD55556u);
    EXPECT_EQ(out.y, 6.0f * (1.0f / 3.0f));
    EXPECT_EQ(out.z, -3.0f * (1.0f / 3.0f));
    EXPECT_EQ(out.w, 8.0f);
}

// Both tests compare as floats over all four components: -0 counts as zero, a NaN makes a vector
// unequal even to itself, and a difference in w alone is enough to fail.
TEST(VectorMathTest, EqualityAndZeroTests) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const S_VECTOR4 zero = {0.0f, -0.0f, 0.0f, -0.0f};
    const S_VECTOR4 positiveZero = {0.0f, 0.0f, 0.0f, 0.0f};
    const S_VECTOR4 withNaN = {1.0f, kNaN, 0.0f, 0.0f};
    const S_VECTOR4 wOnly = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(IsZeroVector4(&zero));
    EXPECT_FALSE(IsZeroVector4(&wOnly));
    EXPECT_TRUE(Vec4Equal(&zero, &positiveZero));
    EXPECT_FALSE(Vec4Equal(&withNaN, &withNaN));
    EXPECT_FALSE(Vec4Equal(&zero, &wOnly));
}

TEST(VectorMathTest, HasNaN4TestsTheBits) {
    struct SCase {
        std::uint32_t bits;
        bool nan;
    };
    // The rows sit on the edges of the encoding: a NaN has all exponent bits set and a nonzero
    // mantissa, so 0x7F800001 is one while infinity, 0x7F800000, and the largest finite float,
    // 0x7F7FFFFF, are not.
    constexpr SCase kCases[] = {
        {0x7FC00000, true},  {0xFFC00000, true},  {0x7F800001, true},  {0xFFFFFFFF, true},
        {0x7F800000, false}, {0xFF800000, false}, {0x7F7FFFFF, false}, {0x00000000, false},
    };
    for (const SCase& c : kCases) {
        // Tries the pattern in each component in turn, so a test that skipped one would be caught.
        for (int slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(testing::Message() << std::hex << c.bits << " in slot " << slot);
            float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
            values[slot] = FromBits(c.bits);
            const S_VECTOR4 v = {values[0], values[1], values[2], values[3]};
            EXPECT_EQ(HasNaN4(&v), c.nan);
        }
    }
}

// The length comes from x, y and z: (3, 0, 4) has length 5 although w is 7, and w is left
// unscaled.
TEST(VectorMathTest, NormalizeVector3KeepsWAndSkipsAllZero) {
    S_VECTOR4 v = {3.0f, 0.0f, 4.0f, 7.0f};
    EXPECT_EQ(NormalizeVector3(&v), &v);
    ExpectVector(v, {0.6f, 0.0f, 0.8f, 7.0f});

    S_VECTOR4 zero = {-0.0f, 0.0f, -0.0f, 0.0f};
    NormalizeVector3(&zero);
    // An all-zero vector is left untouched, down to the sign of -0; dividing by its zero length
    // would give NaN.
    EXPECT_EQ(Bits(zero.x), 0x80000000u);
    EXPECT_EQ(Bits(zero.y), 0u);

    const S_VECTOR4 in = {0.0f, -2.0f, 0.0f, 5.0f};
    S_VECTOR4 out;
    ExpectVector(*NormalizeVector3To(&out, &in), {0.0f, -1.0f, 0.0f, 5.0f});
}

// Projects onto the ground plane: y becomes 0, and x, z and w are divided by the length of (x, z),
// so (3, 7, 4, 2) becomes (0.6, 0, 0.8, 0.4). When that length is too small the whole fallback is
// returned, its y and w included. The last two rows straddle the limit: 0.0035 squared is
// 1.225e-5, just above it.
TEST(VectorMathTest, NormalizeVectorXZ) {
    const S_VECTOR4 fallback = {1.0f, 2.0f, 3.0f, 4.0f};
    struct SCase {
        S_VECTOR4 in;
        S_VECTOR4 expected;
    };
    const SCase kCases[] = {
        {{0.0f, 5.0f, 0.0f, 1.0f}, fallback},
        {{3.0f, 7.0f, 4.0f, 2.0f}, {0.6f, 0.0f, 0.8f, 0.4f}},
        {{0.003f, 9.0f, 0.0f, 1.0f}, fallback},  // x^2 + z^2 = 9e-6, below 1.1920929e-5
        {{0.0f, 9.0f, -0.0035f, 2.0f}, {0.0f, 0.0f, -1.0f, 2.0f / 0.0035f}},
    };
    for (const SCase& c : kCases) {
        S_VECTOR4 out = {-9.0f, -9.0f, -9.0f, -9.0f};
        EXPECT_EQ(NormalizeVectorXZ(&out, &c.in, &fallback), &out);
        // Scaled by the expected w, since dividing 2 by 0.0035 gives about 571, where a fixed 1e-7
        // would be finer than a float can resolve.
        ExpectNear(out, c.expected, 1e-6f * std::fabs(c.expected.w) + 1e-7f);
    }
}

// Here w counts towards the length, unlike in NormalizeVector3: four components of magnitude 1
// give length 2.
TEST(VectorMathTest, NormalizeQuaternionScalesAllFour) {
    const S_VECTOR4 q = {1.0f, -1.0f, 1.0f, 1.0f};
    S_VECTOR4 out;
    ExpectVector(*NormalizeQuaternion(&out, &q), {0.5f, -0.5f, 0.5f, 0.5f});
}

TEST(VectorMathTest, RotationsAgreeWithTheMatrixConventions) {
    const S_VECTOR4 v = {1.5f, -2.0f, 0.25f, 3.0f};
    const S_VECTOR4 axisY = {0.0f, 1.0f, 0.0f, 0.0f};
    const S_VECTOR4 axisX = {1.0f, 0.0f, 0.0f, 0.0f};
    zuno::S_MATRIX44 identity;
    const S_VECTOR4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    // A translation by zero serves as the identity, so post-rotating it yields the bare X
    // rotation.
    MakeTranslationMatrix(&identity, &zero);
    for (float angle : {0.0f, 0.4f, -1.3f, 2.9f, 5.5f}) {
        SCOPED_TRACE(angle);
        zuno::S_MATRIX44 rotY;
        MatrixRotationY(&rotY, angle);
        // Written as a row vector times the matrix: x' takes column 0 and z' column 2. Using the
        // transpose would reverse the sense of the turn.
        const S_VECTOR4 expectedY = {v.x * rotY.m[0][0] + v.z * rotY.m[2][0], v.y,
                                     v.x * rotY.m[0][2] + v.z * rotY.m[2][2], v.w};
        S_VECTOR4 out;
        ExpectNear(*RotateVectorY(&out, &v, angle), expectedY, 1e-6f);
        ExpectNear(*RotateVectorAroundAxis(&out, &v, &axisY, angle), expectedY, 1e-6f);

        zuno::S_MATRIX44 rotX;
        MatrixPostRotateX(&rotX, &identity, angle);
        const S_VECTOR4 expectedX = {v.x, v.y * rotX.m[1][1] + v.z * rotX.m[2][1],
                                     v.y * rotX.m[1][2] + v.z * rotX.m[2][2], v.w};
        ExpectNear(*RotateVectorAroundAxis(&out, &v, &axisX, angle), expectedX, 1e-6f);
    }
    // A quarter turn about Y takes +X to -Z, as RotY's first row (c, 0, -s) says.
    const S_VECTOR4 unitX = {1.0f, 0.0f, 0.0f, 1.0f};
    S_VECTOR4 turned = unitX;
    // Source and destination are the same vector, so x must not be overwritten before z has been
    // computed from it. The exact comparison also needs the cosine at kMathHalfPi to be zero; the
    // true cosine of that float is about -4.4e-8.
    RotateVectorY(&turned, &turned, kMathHalfPi);
    ExpectVector(turned, {0.0f, 0.0f, -1.0f, 1.0f});
}

TEST(SpringStepTowardsTest, OneStepWorkedByHand) {
    struct SCase {
        S_VECTOR4 reference;
        float stiffness;
        float damping;
        S_VECTOR4 expected;
        const char* what;
    };
    // P = (2, 0, 0, 1) towards Q = 0 with step 1 and rest length 0: D = P, L = 2.
    const SCase kCases[] = {
        {{0, 0, 0, 0}, 0.25f, 0.0f, {1.5f, 0.0f, 0.0f, 0.75f}, "t = -0.25: a quarter of the way"},
        {{1, 0, 0, 0}, 0.25f, 0.5f, {2.0f, 0.0f, 0.0f, 1.0f}, "the damping term cancels the pull"},
        {{0, 0, 0, 0},
         2.0f,
         0.0f,
         {0.0f, 0.0f, 0.0f, -1.0f},
         "t = -2 overshoots: x stops at the anchor, w not"},
    };
    const S_VECTOR4 p = {2.0f, 0.0f, 0.0f, 1.0f};
    const S_VECTOR4 q = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        S_VECTOR4 out;
        EXPECT_EQ(SpringStepTowards(&out, &p, &q, &c.reference, 1.0f, c.stiffness, c.damping, 0.0f), &out);
        ExpectVector(out, c.expected);
    }
}

// Once the point is this close, the anchor is returned whole, so w becomes 40 rather than staying
// at -5, and stiffness, damping and rest length have no effect. The point is also the destination
// here.
TEST(SpringStepTowardsTest, WithinTheSmallLengthAnswersTheAnchor) {
    const S_VECTOR4 anchor = {10.0f, 20.0f, 30.0f, 40.0f};
    const S_VECTOR4 point = {10.002f, 20.0f, 29.998f, -5.0f};  // squared length 8e-6
    S_VECTOR4 out = point;
    SpringStepTowards(&out, &out, &anchor, &point, 0.5f, 3.0f, 1.0f, 2.0f);
    ExpectVector(out, anchor);
}

// Random factors reach far beyond a stable step, which makes overshoot likely. The fixed seed lets
// a failing index be reproduced.
TEST(SpringStepTowardsTest, NeverPassesTheAnchor) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> factor(0.0f, 8.0f);
    int clamped = 0;
    for (int i = 0; i < 20000; ++i) {
        const S_VECTOR4 p = {coordinate(random), coordinate(random), coordinate(random), 1.0f};
        S_VECTOR4 q = {coordinate(random), coordinate(random), coordinate(random), 1.0f};
        if (i % 7 == 0) q.y = p.y;  // level with the anchor on one axis
        const S_VECTOR4 v = {coordinate(random), coordinate(random), coordinate(random), 0.0f};
        S_VECTOR4 out;
        SpringStepTowards(&out, &p, &q, &v, factor(random), factor(random), factor(random),
                          factor(random) * 10.0f);
        const float before[3] = {p.x, p.y, p.z};
        const float anchor[3] = {q.x, q.y, q.z};
        const float after[3] = {out.x, out.y, out.z};
        for (int axis = 0; axis < 3; ++axis) {
            // The side from which an axis starts decides the bound: below the anchor it may not
            // end above it, otherwise it may not end below it. Moving away from the anchor is
            // allowed, as a compressed spring pushes outwards.
            if (anchor[axis] > before[axis]) {
                ASSERT_LE(after[axis], anchor[axis]) << i << " axis " << axis;
            } else {
                ASSERT_GE(after[axis], anchor[axis]) << i << " axis " << axis;
            }
            if (after[axis] == anchor[axis]) ++clamped;
        }
    }
    EXPECT_GT(clamped, 0);
}

}  // namespace

// The result is the unit vector along v cross the chosen axis, with w = 0: for (0, 3, 4) the axis
// is X, giving (0, 4, -3) / 5. Taking the smallest component avoids an axis nearly parallel to v,
// whose cross product would be close to zero. In a tie the later axis wins, so (1, 1, 1) is
// crossed with Z.
TEST(VectorMathTest, PerpendicularOfCrossesTheSmallestComponent) {
    const struct {
        S_VECTOR4 v;
        S_VECTOR4 expected;
    } cases[] = {
        {{0.0f, 3.0f, 4.0f, 1.0f}, {0.0f, 0.8f, -0.6f, 0.0f}},   // x smallest
        {{3.0f, 0.0f, 4.0f, 1.0f}, {-0.8f, 0.0f, 0.6f, 0.0f}},   // y smallest
        {{3.0f, 4.0f, 0.0f, 1.0f}, {0.8f, -0.6f, 0.0f, 0.0f}},   // z smallest
        {{0.0f, 0.0f, 2.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}},   // x and y tie: across y
        {{1.0f, 1.0f, 1.0f, 0.0f}, {0.70710677f, -0.70710677f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        S_VECTOR4 out;
        PerpendicularOf(&out, &c.v);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6f);
        EXPECT_EQ(out.w, 0.0f);
        // A zero dot product confirms the right angle independently of the expected components.
        EXPECT_NEAR(out.x * c.v.x + out.y * c.v.y + out.z * c.v.z, 0.0f, 1e-6f);
    }
}
