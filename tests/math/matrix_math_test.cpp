/*
 * Checks the matrix and quaternion functions against hand-written matrices, a plain 4x4 product,
 * or their own inverses. Vectors are rows here: a point multiplies a matrix from the left,
 * translation sits in row 3, and a product reads left to right in the order the steps apply. Many
 * tests pass the same matrix as input and output, because callers may do so, and junk w values in
 * the inputs show which functions ignore w. Exact comparison is used where the arithmetic leaves
 * no rounding, a tolerance elsewhere.
 */
#include "math/matrix_math.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "math/math_constants.h"
#include "math/trigonometry.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr S_VECTOR4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr S_VECTOR4 kOne = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The full 4x4 product a x b, in double for a reference.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[r][k]) * b.m[k][c];
            out.m[r][c] = static_cast<float>(sum);
        }
    }
    return out;
}

// The tolerance is absolute and applies to each element; a failure prints the row and column.
void ExpectMatrixNear(const S_MATRIX44& actual, const S_MATRIX44& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << ", " << c;
    }
}

// Float equality treats 0 and -0 as equal, so a rotation that yields a negative zero still passes.
void ExpectMatrixEq(const S_MATRIX44& actual, const S_MATRIX44& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << r << ", " << c;
    }
}

// The difference of two angles folded into [-pi, pi].
float AngleDifference(float a, float b) {
    // For 3.1 and -3.1 the plain difference is 6.2, but folded it is about -0.083, the real gap
    // across the half turn.
    return static_cast<float>(std::remainder(static_cast<double>(a) - b, 2.0 * 3.14159265358979323846));
}

S_MATRIX44 EulerMatrix(float x, float y, float z) {
    const S_VECTOR4 angles = {x, y, z, 0.0f};
    S_MATRIX44 m;
    MakeMatrixFromScaleEulerTranslation(&m, &kOne, &angles, &kZero);
    return m;
}

TEST(MatrixMathTest, TranslationAndScale) {
    // The w of 9 must not reach the matrix: the corner stays 1 here and in the scale below.
    const S_VECTOR4 t = {1.0f, 2.0f, 3.0f, 9.0f};
    S_MATRIX44 m;
    EXPECT_EQ(MakeTranslationMatrix(&m, &t), &m);
    ExpectMatrixEq(m, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}});
    const S_VECTOR4 s = {2.0f, 4.0f, 8.0f, 9.0f};
    ExpectMatrixEq(*MakeScaleMatrix(&m, &s), {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1}}});
}

TEST(MatrixMathTest, TranslateMatrixMovesAfterTheMatrix) {
    // A rotation then a translation by p: m x Translation(p), in place too.
    const S_VECTOR4 p = {10.0f, -20.0f, 30.0f, 7.0f};
    // Rows 0 to 2 have w = 0 and stay put; only row 3 moves, 4 + 10 = 14, 5 - 20 = -15, 6 + 30 =
    // 36.
    S_MATRIX44 m = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {4, 5, 6, 1}}};
    EXPECT_EQ(TranslateMatrix(&m, &m, &p), &m);
    ExpectMatrixEq(m, {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {14, -15, 36, 1}}});
    // A row with a w of its own moves by that much of p.
    const S_MATRIX44 projective = {{{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}}};
    // Row 0 gains half of p, so its x is 1 + 5 = 6, and row 3 gains twice p. The w column itself
    // stays as it was, since the 7 in p.w is ignored.
    ExpectMatrixEq(*TranslateMatrix(&m, &projective, &p),
                   {{{6, -10, 15, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {20, -40, 60, 2}}});
}

TEST(MatrixMathTest, PostRotationsFollowTheRowVectorConventions) {
    constexpr float kAngle = 0.7f;
    float s;
    float c;
    SinCos(kAngle, &s, &c);
    // These fix the sign of a positive angle: about x it turns y towards z, about y it turns z
    // towards x, and about z it turns x towards y.
    const S_MATRIX44 rotX = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    const S_MATRIX44 rotY = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    const S_MATRIX44 rotZ = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // A matrix with every element distinct, translation included, rotated in place.
    S_MATRIX44 base;
    // The w column holds 2, 4, 6 and 8, so the rotations are checked as full 4x4 products, not
    // just on affine matrices.
    for (int i = 0; i < 16; ++i) base.m[i / 4][i % 4] = static_cast<float>(i + 1) * 0.5f;
    struct SCase {
        S_MATRIX44* (*rotate)(S_MATRIX44*, const S_MATRIX44*, float);
        const S_MATRIX44& rotation;
    };
    const SCase kCases[] = {{MatrixPostRotateX, rotX}, {MatrixPostRotateY, rotY}, {MatrixPostRotateZ, rotZ}};
    for (const SCase& cs : kCases) {
        S_MATRIX44 m = base;
        EXPECT_EQ(cs.rotate(&m, &m, kAngle), &m);
        ExpectMatrixNear(m, Multiply(base, cs.rotation), 2e-6f);
    }
    S_MATRIX44 m;
    // The comparison is exact, so MatrixRotationY has to arrive at the same sine and cosine as
    // SinCos.
    ExpectMatrixEq(*MatrixRotationY(&m, kAngle), rotY);
}

TEST(MatrixMathTest, AxisAngleRotationTurnsXTowardsYAboutZAndNormalisesItsAxis) {
    // A quarter turn about (0, 0, 2): the long axis is normalised first.
    const S_VECTOR4 longZ = {0.0f, 0.0f, 2.0f, 0.0f};
    S_MATRIX44 m;
    // Filled with junk first, so an element the function fails to write shows up in the
    // comparison.
    std::memset(&m, 0x7F, sizeof(m));
    // The function takes the sine and cosine, not the angle; 1 and 0 make the quarter turn.
    MakeAxisAngleMatrix(&m, &longZ, 1.0f, 0.0f);
    ExpectMatrixEq(m, {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});

    // Any angle about x matches the row-vector rotation about x.
    const S_VECTOR4 unitX = {1.0f, 0.0f, 0.0f, 0.0f};
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCos(0.7f, &sine, &cosine);
    MakeAxisAngleMatrix(&m, &unitX, sine, cosine);
    S_MATRIX44 reference;
    MatrixPostRotateX(&reference, &kIdentity, 0.7f);
    ExpectMatrixNear(m, reference, 1e-6f);
}

TEST(MatrixMathTest, EulerBuilderIsScaleThenXThenYThenZ) {
    const S_VECTOR4 scale = {2.0f, 0.5f, 3.0f, 1.0f};
    const S_VECTOR4 angles = {0.4f, -1.1f, 2.6f, 0.0f};
    const S_VECTOR4 t = {5.0f, 6.0f, 7.0f, 0.0f};
    S_MATRIX44 expected;
    MakeScaleMatrix(&expected, &scale);
    MatrixPostRotateX(&expected, &expected, angles.x);
    MatrixPostRotateY(&expected, &expected, angles.y);
    MatrixPostRotateZ(&expected, &expected, angles.z);
    // The translation is written in after the rotations, because it must be neither scaled nor
    // rotated. Setting it earlier would let each post-rotation turn row 3 as well.
    expected.m[3][0] = t.x;
    expected.m[3][1] = t.y;
    expected.m[3][2] = t.z;
    S_MATRIX44 m;
    EXPECT_EQ(MakeMatrixFromScaleEulerTranslation(&m, &scale, &angles, &t), &m);
    ExpectMatrixNear(m, expected, 2e-6f);
}

struct SEulerCase {
    float x;
    float y;
    float z;
    const char* what;
};

TEST(MatrixToEulerAnglesTest, RoundTripsAwayFromThePoles) {
    // Every y lies strictly between -pi/2 and pi/2. Beyond that range a different triple describes
    // the same rotation, and the angles could not be compared one by one.
    constexpr SEulerCase kCases[] = {
        {0.0f, 0.0f, 0.0f, "identity"},
        {0.3f, -0.7f, 1.2f, "all three"},
        {-2.5f, 1.2f, 3.0f, "large x and z"},
        {3.0f, -1.4f, -3.0f, "near half turns"},
        {1.0f, 0.5f, -2.0f, "mixed signs"},
        {0.6683185f, 0.9083185f, -0.6683185f, "on the series splits"},
        {-0.8f, 1.55f, 0.3f, "cos y near 0 outside the pole window: x from rows 1 and 2 through z"},
        {2.0f, -1.55f, -1.0f, "the same below"},
        {kMathHalfPi, 0.3f, 0.4f, "m22 = 0: x from the sign of m12"},
        {0.2f, -0.4f, kMathHalfPi, "m00 = 0: z from the sign of m01"},
        {0.2f, -0.4f, -kMathHalfPi, "m00 = 0 with m01 < 0"},
    };
    for (const SEulerCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const S_MATRIX44 m = EulerMatrix(c.x, c.y, c.z);
        // The 9s make sure that all four components are written, w included.
        S_VECTOR4 angles = {9.0f, 9.0f, 9.0f, 9.0f};
        EXPECT_EQ(MatrixToEulerAngles(&angles, &m), &angles);
        // x and z are compared modulo a full turn, since values near pi may come back near -pi; y
        // cannot wrap and is compared directly.
        EXPECT_NEAR(AngleDifference(angles.x, c.x), 0.0f, 5e-5f);
        EXPECT_NEAR(angles.y, c.y, 5e-5f);
        EXPECT_NEAR(AngleDifference(angles.z, c.z), 0.0f, 5e-5f);
        EXPECT_EQ(angles.w, 0.0f);
    }
}

TEST(MatrixToEulerAnglesTest, ExactRightAnglesComeBackExactly) {
    // With x and z at a right angle, m22 and m00 vanish. The result must then be the constant
    // itself, not a value within the 5e-5 allowed in the round trip.
    const S_MATRIX44 m = EulerMatrix(kMathHalfPi, 0.3f, kMathHalfPi);
    S_VECTOR4 angles;
    MatrixToEulerAngles(&angles, &m);
    EXPECT_EQ(angles.x, kMathHalfPi);
    EXPECT_EQ(angles.z, kMathHalfPi);
}

// At y = +-pi/2 only x - z (or x + z) is defined: z comes back 0 and x takes the whole turn.
TEST(MatrixToEulerAnglesTest, PoleGivesZeroZAndTheWholeTurnInX) {
    struct SCase {
        float x;
        float y;
        float z;
        float expectedX;
    };
    // At +pi/2 the expected x is x - z: 0.9 - 0.4 = 0.5 and 2.5 + 1.0 = 3.5. At -pi/2 it is x + z:
    // 0.9 + 0.4 = 1.3 and -0.2 - 2.0 = -2.2.
    constexpr SCase kCases[] = {
        {0.9f, kMathHalfPi, 0.4f, 0.5f},
        {2.5f, kMathHalfPi, -1.0f, 3.5f},
        {0.9f, -kMathHalfPi, 0.4f, 1.3f},
        {-0.2f, -kMathHalfPi, -2.0f, -2.2f},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        const S_MATRIX44 m = EulerMatrix(c.x, c.y, c.z);
        S_VECTOR4 angles;
        MatrixToEulerAngles(&angles, &m);
        EXPECT_EQ(angles.y, c.y);
        EXPECT_EQ(angles.z, 0.0f);
        // 3.5 is past pi, so it may come back as about -2.783; the folded difference accepts
        // either form.
        EXPECT_NEAR(AngleDifference(angles.x, c.expectedX), 0.0f, 5e-5f);
    }
}

TEST(MatrixMathTest, QuaternionMatrixAndProduct) {
    // A quarter turn about Y as a quaternion is RotY(pi/2).
    const float half = std::sqrt(0.5f);
    const S_VECTOR4 quarterY = {0.0f, half, 0.0f, half};
    S_MATRIX44 fromQuaternion;
    S_MATRIX44 rotY;
    MatrixFromQuaternion(&fromQuaternion, &quarterY);
    ExpectMatrixNear(fromQuaternion, *MatrixRotationY(&rotY, kMathHalfPi), 1e-6f);

    // i * j = k and j * i = -k, which pins down both the operand order and the sign of the
    // product.
    const S_VECTOR4 i = {1, 0, 0, 0};
    const S_VECTOR4 j = {0, 1, 0, 0};
    S_VECTOR4 product;
    QuaternionMultiply(&product, &i, &j);
    EXPECT_EQ(product.x, 0.0f);
    EXPECT_EQ(product.y, 0.0f);
    EXPECT_EQ(product.z, 1.0f);
    EXPECT_EQ(product.w, 0.0f);
    QuaternionMultiply(&product, &j, &i);
    EXPECT_EQ(product.z, -1.0f);

    // The matrix of a * b is M(b) x M(a): the product of the rotation parts in that order.
    const S_VECTOR4 a = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
    const S_VECTOR4 b = {-0.5f, 0.5f, 0.5f, 0.5f};
    S_VECTOR4 ab = a;
    QuaternionMultiply(&ab, &ab, &b);
    S_MATRIX44 ma, mb, mab, rotationProduct;
    MatrixFromQuaternion(&ma, &a);
    MatrixFromQuaternion(&mb, &b);
    MatrixFromQuaternion(&mab, &ab);
    // The arguments read in reverse: MatrixMultiplyRotation(out, ma, mb) yields mb x ma, as the
    // plain product on the next line confirms. Swapping them changes the rotation.
    ExpectMatrixNear(*MatrixMultiplyRotation(&rotationProduct, &ma, &mb), mab, 2e-6f);
    ExpectMatrixNear(mab, Multiply(mb, ma), 2e-6f);
}

TEST(MatrixMathTest, SlerpApproxFollowsTheShorterArc) {
    const float half = 0.70710677f;
    const S_VECTOR4 identity = {0, 0, 0, 1};
    const S_VECTOR4 quarter = {0, half, 0, half};  // 90 degrees about y
    // Its dot product with the identity is about -0.707. One end has to be negated before
    // blending, or the path would run the long way round.
    const S_VECTOR4 farSide = {0, -half, 0, -half};
    const struct {
        const S_VECTOR4* b;
        float t;
        S_VECTOR4 expected;
        float tolerance;
    } cases[] = {
        {&quarter, 0.0f, identity, 0.0f},
        {&quarter, 1.0f, quarter, 1e-6f},
        {&quarter, 0.5f, {0, 0.38268343f, 0, 0.9238795f}, 2e-4f},  // 45 degrees, close to unit length
        {&farSide, 0.5f, {0, 0.38268343f, 0, 0.9238795f}, 2e-4f},  // the same rotation, negated
        {&identity, 0.3f, identity, 1e-6f},                        // |a . b| >= 0.9: plain weights
    };
    for (const auto& c : cases) {
        S_VECTOR4 out;
        QuaternionSlerpApprox(&out, &identity, c.b, c.t);
        EXPECT_NEAR(out.x, c.expected.x, c.tolerance) << c.t;
        EXPECT_NEAR(out.y, c.expected.y, c.tolerance) << c.t;
        EXPECT_NEAR(out.z, c.expected.z, c.tolerance) << c.t;
        EXPECT_NEAR(out.w, c.expected.w, c.tolerance) << c.t;
    }
}

TEST(MatrixMathTest, MultiplyRotationDropsTranslationAndMayOverwriteAnInput) {
    S_MATRIX44 rotX = kIdentity;
    MatrixPostRotateX(&rotX, &rotX, 0.8f);
    // Both inputs get a translation, so that a function which multiplied or copied row 3 would
    // fail.
    rotX.m[3][0] = 4.0f;
    S_MATRIX44 rotY;
    MatrixRotationY(&rotY, -0.3f);
    rotY.m[3][2] = 7.0f;
    S_MATRIX44 expected = Multiply(rotX, rotY);
    expected.m[3][0] = expected.m[3][1] = expected.m[3][2] = 0.0f;
    // The output is also the first input, rotY, so elements must be read before they are
    // overwritten. The result is rotX x rotY, the second argument on the left.
    S_MATRIX44 out = rotY;
    EXPECT_EQ(MatrixMultiplyRotation(&out, &out, &rotX), &out);
    ExpectMatrixNear(out, expected, 1e-6f);
}

TEST(MatrixMathTest, ScaleQuaternionTranslationScalesEachRow) {
    const S_VECTOR4 scale = {2.0f, 3.0f, 4.0f, 1.0f};
    const S_VECTOR4 q = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
    const S_VECTOR4 t = {-1.0f, 2.0f, -3.0f, 0.0f};
    S_MATRIX44 rotation;
    MatrixFromQuaternion(&rotation, &q);
    S_MATRIX44 scaleMatrix;
    MakeScaleMatrix(&scaleMatrix, &scale);
    // With the scale on the left, row 0 of the rotation is multiplied by 2, row 1 by 3 and row 2
    // by 4. The translation is filled in afterwards and stays unscaled.
    S_MATRIX44 expected = Multiply(scaleMatrix, rotation);
    expected.m[3][0] = -1.0f;
    expected.m[3][1] = 2.0f;
    expected.m[3][2] = -3.0f;
    S_MATRIX44 m;
    ExpectMatrixNear(*MakeMatrixFromScaleQuatTranslation(&m, &scale, &q, &t), expected, 1e-6f);
}

TEST(MatrixMathTest, BasisFromDirection) {
    // The direction has length 5, so the Z row is (0.6, 0, 0.8). The X row is up x Z = (0.8, 0,
    // -0.6), and Y completes the frame.
    const S_VECTOR4 direction = {3.0f, 0.0f, 4.0f, 0.0f};
    const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    const S_VECTOR4 t = {1.0f, 2.0f, 3.0f, 0.0f};
    S_MATRIX44 m;
    EXPECT_EQ(MakeBasisFromDirection(&m, &direction, &up, &t), &m);
    ExpectMatrixNear(m, {{{0.8f, 0, -0.6f, 0}, {0, 1, 0, 0}, {0.6f, 0, 0.8f, 0}, {1, 2, 3, 1}}}, 1e-7f);
}

TEST(MatrixMathTest, LookRotationHasNoTranslationAndTakesAnUnnormalisedUp) {
    // A tilted up vector of length 2 still gives an orthonormal frame whose Z axis is the direction.
    const S_VECTOR4 direction = {0.0f, 0.0f, -5.0f, 0.0f};
    // up x Z is (-2, 0, 0), normalised to (-1, 0, 0). Crossing Z with that gives (0, 1, 0), so the
    // Y row drops the tilt of the up vector.
    const S_VECTOR4 up = {0.0f, 2.0f, 2.0f, 0.0f};
    S_MATRIX44 m;
    EXPECT_EQ(MakeLookRotation(&m, &direction, &up), &m);
    ExpectMatrixNear(m, {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, 1e-7f);
}

TEST(MatrixMathTest, InversesUndoTheirMatrices) {
    const S_VECTOR4 angles = {0.7f, -0.2f, 2.1f, 0.0f};
    const S_VECTOR4 t = {10.0f, -4.0f, 2.5f, 0.0f};
    const S_VECTOR4 scale = {2.0f, 0.5f, 3.0f, 0.0f};
    S_MATRIX44 rigid;
    S_MATRIX44 scaled;
    MakeMatrixFromScaleEulerTranslation(&rigid, &kOne, &angles, &t);
    MakeMatrixFromScaleEulerTranslation(&scaled, &scale, &angles, &t);
    S_MATRIX44 sheared = scaled;
    // Shearing leaves the rows no longer perpendicular. The two specialised inverses are used only
    // on the matrix kinds they are named for; the sheared one goes to InvertAffineMatrix alone.
    sheared.m[1][0] += 0.75f;
    sheared.m[2][1] -= 1.5f;

    S_MATRIX44 inverse;
    ExpectMatrixNear(Multiply(rigid, *InvertRigidMatrix(&inverse, &rigid)), kIdentity, 1e-4f);
    ExpectMatrixNear(Multiply(scaled, *InvertScaledRotationMatrix(&inverse, &scaled)), kIdentity, 1e-4f);
    for (const S_MATRIX44& m : {rigid, scaled, sheared}) {
        // The inversion overwrites this copy, while m keeps the original for the product.
        S_MATRIX44 in = m;
        EXPECT_EQ(InvertAffineMatrix(&in, &in), &in);  // in place
        ExpectMatrixNear(Multiply(m, in), kIdentity, 1e-5f);
    }
}

TEST(MatrixMathTest, AffineInverseOfScaleAndTranslationIsExact) {
    // The scales are powers of two, so their reciprocals have no rounding. The inverse translation
    // is -1/2, -2/4 and -3/8.
    const S_MATRIX44 m = {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}}};
    S_MATRIX44 inverse;
    InvertAffineMatrix(&inverse, &m);
    ExpectMatrixEq(inverse,
                   {{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {-0.5f, -0.5f, -0.375f, 1}}});
}

TEST(MatrixMathTest, AffineInverseLeavesTheOutputUntouchedAtDeterminantZero) {
    // One matrix has a zero row, the other a second row that is twice the first. Small whole
    // numbers keep the products exact, so the determinant is 0 and not a tiny remainder.
    S_MATRIX44 zeroRow = {{{1, 2, 3, 0}, {0, 0, 0, 0}, {4, 5, 6, 0}, {7, 8, 9, 1}}};
    S_MATRIX44 repeatedRow = {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}}};
    for (const S_MATRIX44& m : {zeroRow, repeatedRow}) {
        S_MATRIX44 out;
        std::memset(&out, 0xA5, sizeof(out));
        const S_MATRIX44 before = out;
        // The output pointer is returned in this case too, so the return value does not tell a
        // caller that no inverse was written.
        EXPECT_EQ(InvertAffineMatrix(&out, &m), &out);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
    }
}

TEST(MatrixMathTest, CompareMatrix44IsBoolean) {
    S_MATRIX44 a;
    for (int i = 0; i < 16; ++i) a.m[i / 4][i % 4] = static_cast<float>(i) - 3.0f;
    S_MATRIX44 b = a;
    EXPECT_TRUE(CompareMatrix44(&a, &b));
    a.m[1][1] = 0.0f;
    // A bytewise comparison would tell these two zeros apart.
    b.m[1][1] = -0.0f;  // signed zeros compare equal
    EXPECT_TRUE(CompareMatrix44(&a, &b));
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        S_MATRIX44 differs = a;
        differs.m[i / 4][i % 4] += 0.5f;
        EXPECT_FALSE(CompareMatrix44(&a, &differs));
        S_MATRIX44 withNaN = a;
        withNaN.m[i / 4][i % 4] = std::numeric_limits<float>::quiet_NaN();
        // NaN differs from itself, so even a matrix compared with itself is unequal; a shortcut on
        // equal pointers would break this.
        EXPECT_FALSE(CompareMatrix44(&withNaN, &withNaN));
    }
}

}  // namespace

// The test stands outside the unnamed namespace, whose names, the using-declarations included,
// remain visible to the end of the file.
TEST(MatrixMathTest, QuaternionFromTwoVectorsTurnsFromOntoTo) {
    struct Case {
        S_VECTOR4 from;
        S_VECTOR4 to;
    };
    // Makes (r, r, r) a unit vector, since 3 x 1/3 = 1; the other vectors in the table have length
    // 1 as well.
    const float r = std::sqrt(1.0f / 3.0f);
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}},
        {{r, r, r, 0}, {0, 0, -1, 0}},
        {{0, 0, 1, 0}, {0, 0, 1, 0}},     // the same: identity
        {{0, 1, 0, 0}, {0, -1, 0, 0}},    // opposite: a half turn
        {{r, -r, r, 0}, {-r, r, -r, 0}},  // opposite off the axes
    };
    for (const Case& c : cases) {
        S_VECTOR4 q;
        QuaternionFromTwoVectors(&q, &c.from, &c.to);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        S_MATRIX44 m;
        MatrixFromQuaternion(&m, &q);
        // Multiplies the row vector by the matrix by hand. For opposite vectors the cross product
        // is zero and gives no axis, so those rows show that a usable one is still found.
        const S_VECTOR4 turned = {c.from.x * m.m[0][0] + c.from.y * m.m[1][0] + c.from.z * m.m[2][0],
                                  c.from.x * m.m[0][1] + c.from.y * m.m[1][1] + c.from.z * m.m[2][1],
                                  c.from.x * m.m[0][2] + c.from.y * m.m[1][2] + c.from.z * m.m[2][2], 0.0f};
        EXPECT_NEAR(turned.x, c.to.x, 2e-3f);
        EXPECT_NEAR(turned.y, c.to.y, 2e-3f);
        EXPECT_NEAR(turned.z, c.to.z, 2e-3f);
    }
    S_VECTOR4 same;
    const S_VECTOR4 z = {0, 0, 1, 0};
    QuaternionFromTwoVectors(&same, &z, &z);
    EXPECT_EQ(same.w, 1.0f);

    // Within about 2.8 degrees of opposite the answer is the half turn, about an axis across from.
    const S_VECTOR4 from = {0.6f, 0.8f, 0, 0};
    // About 0.93 degrees away from -from, so inside that window. With w = 0 the turn lands on
    // -from itself and not exactly on this vector.
    const S_VECTOR4 nearlyOpposite = {-0.6f, -0.7999f, 0.0163f, 0};
    S_VECTOR4 half;
    QuaternionFromTwoVectors(&half, &from, &nearlyOpposite);
    EXPECT_EQ(half.w, 0.0f);
    EXPECT_NEAR(half.x * from.x + half.y * from.y + half.z * from.z, 0.0f, 1e-6f);
    EXPECT_NEAR(half.x * half.x + half.y * half.y + half.z * half.z, 1.0f, 1e-6f);
}

TEST(MatrixMathTest, RotateMatrixAboutXTurnsAFrameAboutItsOwnAxis) {
    // A frame whose first axis is world z: a quarter turn takes its second row onto its third.
    S_MATRIX44 frame = {{{0, 0, 1, 0.5f}, {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {4, 5, 6, 0.5f}}};
    S_MATRIX44 turned;
    RotateMatrixAboutX(&turned, &frame, kMathHalfPi);
    const S_MATRIX44 expected = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {4, 5, 6, 1}}};
    ExpectMatrixNear(turned, expected, 1e-6f);
    // In place, and a turn and its opposite give the frame back.
    RotateMatrixAboutX(&turned, &turned, -kMathHalfPi);
    EXPECT_NEAR(turned.m[1][0], 1.0f, 1e-6f);
    EXPECT_NEAR(turned.m[2][1], 1.0f, 1e-6f);
}
