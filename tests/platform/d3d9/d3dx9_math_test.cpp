/*
 * Checks the D3DX matrix, quaternion and plane functions against values worked out by hand and
 * against properties such as "a matrix times its inverse is the identity". Points are row vectors
 * throughout, so p x A x B applies A first and a translation sits in the bottom row.
 * TransformPoint carries that convention into the tests that look at moved points, and
 * ExpectMatrixNear compares whole matrices. Several tests build their input with
 * D3DXMatrixRotationAxis or D3DXMatrixMultiply, so a fault in either of those can show up in the
 * inverse and quaternion tests too.
 */
#include "platform/d3d9/d3dx9_math.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

namespace d3d9 {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A tolerance of 0 demands equal elements, though 0 and -0 still compare equal. EXPECT rather than
// ASSERT lets one run report each element that differs.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << "," << c;
        }
    }
}

D3DXMATRIX Identity() {
    return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// p x M with p = (x, y, z, 1).
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    // The fourth component is neither computed nor divided by, so this suits only matrices whose
    // last column is (0, 0, 0, 1), as rotations, translations and view matrices have.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Small whole numbers keep the float products exact, which is why kAB can be compared with
// tolerance 0. Row 0 of the product is 1*(2,0,1,0) + 2*(0,1,0,3) + 3*(1,0,0,1) + 4*(0,2,1,0) =
// (5,10,5,9).
const D3DXMATRIX kA(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
const D3DXMATRIX kB(2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 1, 0, 2, 1, 0);
// kA x kB: row i of the product combines the rows of B with the weights of row i of A.
const D3DXMATRIX kAB(5, 10, 5, 9, 17, 22, 13, 25, 29, 34, 21, 41, 41, 46, 29, 57);

TEST(D3DXMatrixMultiply, RowVectorsApplyTheFirstMatrixFirst) {
    D3DXMATRIX out;
    EXPECT_EQ(D3DXMatrixMultiply(&out, &kA, &kB), &out);
    ExpectMatrixNear(out, kAB, 0.0f);

    // Translate then scale: the translation is scaled too.
    const D3DXMATRIX translate(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
    const D3DXMATRIX scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    D3DXMatrixMultiply(&out, &translate, &scale);
    // (1,1,1) moves to (2,3,4) and then doubles to (4,6,8). The opposite order would double first
    // and give (3,4,5).
    const D3DXVECTOR3 moved = TransformPoint({1, 1, 1}, out);
    EXPECT_FLOAT_EQ(moved.x, 4.0f);
    EXPECT_FLOAT_EQ(moved.y, 6.0f);
    EXPECT_FLOAT_EQ(moved.z, 8.0f);
}

// A product written straight into the output would overwrite elements of an input that later sums
// still need. The three parts alias the left input, the right input and both at once.
TEST(D3DXMatrixMultiply, OutputMayAliasEitherInput) {
    D3DXMATRIX left = kA;
    EXPECT_EQ(D3DXMatrixMultiply(&left, &left, &kB), &left);
    ExpectMatrixNear(left, kAB, 0.0f);

    D3DXMATRIX right = kB;
    D3DXMatrixMultiply(&right, &kA, &right);
    ExpectMatrixNear(right, kAB, 0.0f);

    // With both inputs and the output in one matrix there is no constant to compare with, so the
    // expected square comes from a call with a separate output.
    D3DXMATRIX both = kA;
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &kA, &kA);
    D3DXMatrixMultiply(&both, &both, &both);
    ExpectMatrixNear(both, expected, 0.0f);
}

TEST(D3DXMatrixInverse, ProductWithTheInverseIsTheIdentity) {
    D3DXMATRIX rotation;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&rotation, &axis, 0.7f);
    // The bottom row turns the pure rotation into a rotation followed by a translation, so the
    // inverse has to undo both.
    rotation.m[3][0] = 5;
    rotation.m[3][1] = -2;
    rotation.m[3][2] = 9;
    const D3DXMATRIX cases[] = {
        rotation, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1),
        D3DXMATRIX(4, 7, 2, 3, 0, 5, 1, 8, 6, 2, 9, 1, 3, 4, 1, 7),
        D3DXMATRIX(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0),  // needs pivoting: zero diagonal
    };
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inverse;
        D3DXMATRIX product;
        // A null determinant pointer is allowed. The ASSERT stops the test on a null answer,
        // because the product below would otherwise read a matrix that was not filled in.
        ASSERT_EQ(D3DXMatrixInverse(&inverse, nullptr, &m), &inverse);
        D3DXMatrixMultiply(&product, &m, &inverse);
        ExpectMatrixNear(product, Identity(), 1e-5f);
        // Both orders are multiplied out, so the result has to be a left inverse as well as a
        // right one.
        D3DXMatrixMultiply(&product, &inverse, &m);
        ExpectMatrixNear(product, Identity(), 1e-5f);
    }
}

TEST(D3DXMatrixInverse, ReportsTheDeterminantAndMayInvertInPlace) {
    // The upper right triangle is zero, so the determinant is the product of the diagonal, 2 * 3 *
    // 4 = 24. The inverse divides the translation (1,1,1) by each scale and negates it, giving
    // (-1/2, -1/3, -1/4).
    const D3DXMATRIX scale(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
    D3DXMATRIX m = scale;
    float determinant = 0.0f;
    ASSERT_EQ(D3DXMatrixInverse(&m, &determinant, &m), &m);
    EXPECT_FLOAT_EQ(determinant, 24.0f);
    ExpectMatrixNear(
        m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 0.25f, 0, -0.5f, -1.0f / 3, -0.25f, 1));
}

TEST(D3DXMatrixInverse, SingularMatrixAnswersNullAndLeavesTheOutputUntouched) {
    const D3DXMATRIX cases[] = {
        D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        D3DXMATRIX(1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3),  // two equal rows
        D3DXMATRIX(1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 2, 5),  // a zero column
        D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 4, 5, 1),  // flattened onto a plane
    };
    for (const D3DXMATRIX& m : cases) {
        // The output starts as kA and is compared byte by byte, so even a partial write shows. The
        // determinant starts at -1, so the 0 expected below must have been stored even though the
        // call answers null.
        D3DXMATRIX out = kA;
        float determinant = -1.0f;
        EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &m), nullptr);
        EXPECT_EQ(std::memcmp(&out, &kA, sizeof(out)), 0);
        EXPECT_EQ(determinant, 0.0f);
    }
}

TEST(D3DXMatrixLookAtRH, DefaultCameraLooksDownMinusZ) {
    const D3DXVECTOR3 eye(0, 0, 0);
    // The target lies on +z, so the view turns half way round the y axis: x and z change sign, y
    // stays, and the target lands at z = -1.
    const D3DXVECTOR3 at(0, 0, 1);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    EXPECT_EQ(D3DXMatrixLookAtRH(&view, &eye, &at, &up), &view);
    ExpectMatrixNear(view, D3DXMATRIX(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), 0.0f);
}

TEST(D3DXMatrixLookAtRH, MovesTheEyeToTheOriginAndTheTargetOntoMinusZ) {
    const D3DXVECTOR3 eye(3, 4, 5);
    const D3DXVECTOR3 at(1, 2, -3);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    const D3DXVECTOR3 eyeInView = TransformPoint(eye, view);
    const D3DXVECTOR3 atInView = TransformPoint(at, view);
    // Eye minus target is (2, 2, 8), so the distance is sqrt(72), about 8.49. A view matrix keeps
    // lengths, so the target must end up that far down minus z.
    const float distance = std::sqrt(4.0f + 4.0f + 64.0f);
    EXPECT_NEAR(eyeInView.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eyeInView.y, 0.0f, 1e-5f);
    EXPECT_NEAR(eyeInView.z, 0.0f, 1e-5f);
    EXPECT_NEAR(atInView.x, 0.0f, 1e-5f);
    EXPECT_NEAR(atInView.y, 0.0f, 1e-5f);
    EXPECT_NEAR(atInView.z, -distance, 1e-5f);
    // A point above the eye stays above it.
    EXPECT_GT(TransformPoint({3, 5, 5}, view).y, 0.0f);
}

TEST(D3DXMatrixRotationAxis, FollowsTheRotationConventionsAboutEachAxis) {
    const float a = 0.6f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    struct Case {
        D3DXVECTOR3 axis;
        D3DXMATRIX expected;
    };
    // With row vectors, row i is the image of axis i. A positive angle about z therefore takes the
    // x axis to (c, s, 0), towards y. The axis of length 5 must give the same matrix as the unit
    // one.
    const Case cases[] = {
        {{1, 0, 0}, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1)},
        {{0, 1, 0}, D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1)},
        {{0, 0, 1}, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {{0, 0, 5}, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},  // not of unit length
    };
    for (const Case& test : cases) {
        D3DXMATRIX out;
        EXPECT_EQ(D3DXMatrixRotationAxis(&out, &test.axis, a), &out);
        ExpectMatrixNear(out, test.expected, 1e-6f);
    }
}

TEST(D3DXMatrixRotationAxis, KeepsTheAxisFixed) {
    // This axis is neither of unit length nor along a coordinate axis, so all the off-diagonal
    // terms take part. Its image must keep the original length too.
    const D3DXVECTOR3 axis(2, -1, 3);
    D3DXMATRIX out;
    D3DXMatrixRotationAxis(&out, &axis, 2.1f);
    const D3DXVECTOR3 image = TransformPoint(axis, out);
    EXPECT_NEAR(image.x, axis.x, 1e-5f);
    EXPECT_NEAR(image.y, axis.y, 1e-5f);
    EXPECT_NEAR(image.z, axis.z, 1e-5f);
}

TEST(D3DXQuaternionRotationMatrix, GivesTheRotationOfTheMatrix) {
    struct Case {
        D3DXVECTOR3 axis;  // unit length
        float angle;
    };
    const float r = 1.0f / std::sqrt(3.0f);
    // Small angles take the trace path; half turns take the path of each largest diagonal element.
    const Case cases[] = {
        {{r, r, r}, 0.8f}, {{0, 1, 0}, -2.0f}, {{1, 0, 0}, kPi}, {{0, 1, 0}, kPi}, {{0, 0, 1}, kPi},
    };
    for (const Case& test : cases) {
        // The trace of a 3x3 rotation is 1 + 2 cos(angle): about 2.39 for 0.8, 0.17 for -2.0 and
        // -1 for a half turn. A half turn about x has the diagonal (1, -1, -1), so its x element
        // is the largest.
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &test.axis, test.angle);
        m.m[3][0] = 7.0f;  // translation plays no part
        D3DXQUATERNION q;
        EXPECT_EQ(D3DXQuaternionRotationMatrix(&q, &m), &q);
        // A rotation by an angle about a unit axis is the quaternion (axis * sin(angle / 2),
        // cos(angle / 2)), which is why the axes in the cases must have length 1.
        const float s = std::sin(test.angle / 2);
        D3DXQUATERNION expected{test.axis.x * s, test.axis.y * s, test.axis.z * s, std::cos(test.angle / 2)};
        // q and -q are the same rotation.
        const float sign =
            q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * q.x, expected.x, 1e-5f) << test.angle;
        EXPECT_NEAR(sign * q.y, expected.y, 1e-5f) << test.angle;
        EXPECT_NEAR(sign * q.z, expected.z, 1e-5f) << test.angle;
        EXPECT_NEAR(sign * q.w, expected.w, 1e-5f) << test.angle;
    }
}

TEST(D3DXPlaneFromPoints, UnitNormalFollowsTheWindingAndDPutsThePointsOnThePlane) {
    // (b - a) x (e - a) = (3,0,0) x (0,2,0) = (0,0,6), which normalises to (0,0,1). Then d =
    // -(normal . a) = -2.
    const D3DXVECTOR3 a(1, 1, 2);
    const D3DXVECTOR3 b(4, 1, 2);
    const D3DXVECTOR3 e(1, 3, 2);
    D3DXPLANE plane;
    EXPECT_EQ(D3DXPlaneFromPoints(&plane, &a, &b, &e), &plane);
    EXPECT_FLOAT_EQ(plane.a, 0.0f);
    EXPECT_FLOAT_EQ(plane.b, 0.0f);
    EXPECT_FLOAT_EQ(plane.c, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, -2.0f);

    // Swapping the last two points reverses the winding, so the normal and d both change sign.
    D3DXPlaneFromPoints(&plane, &a, &e, &b);
    EXPECT_FLOAT_EQ(plane.c, -1.0f);
    EXPECT_FLOAT_EQ(plane.d, 2.0f);

    // These three points span x + y + z = 1. Scaled to a unit normal, that gives k in each
    // component and d = -k.
    const D3DXVECTOR3 p(1, 0, 0);
    const D3DXVECTOR3 q(0, 1, 0);
    const D3DXVECTOR3 t(0, 0, 1);
    D3DXPlaneFromPoints(&plane, &p, &q, &t);
    const float k = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(plane.a, k, 1e-6f);
    EXPECT_NEAR(plane.b, k, 1e-6f);
    EXPECT_NEAR(plane.c, k, 1e-6f);
    EXPECT_NEAR(plane.d, -k, 1e-6f);
}

TEST(D3DXPlaneFromPoints, PointsOnOneLineGiveAZeroPlane) {
    struct Case {
        D3DXVECTOR3 p1;
        D3DXVECTOR3 p2;
        D3DXVECTOR3 p3;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {{1, 2, 3}, {3, 2, 1}, {-1, 2, 5}},
        {{5, 5, 5}, {5, 5, 5}, {1, 0, 0}},  // two points coincide
        {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
    };
    for (const Case& test : cases) {
        // The cross product of points on one line is zero and has no direction to normalise.
        // Starting from 9s shows that zeros are really written, and a division by the zero length
        // would show as NaN.
        D3DXPLANE plane{9, 9, 9, 9};
        D3DXPlaneFromPoints(&plane, &test.p1, &test.p2, &test.p3);
        EXPECT_EQ(plane.a, 0.0f);
        EXPECT_EQ(plane.b, 0.0f);
        EXPECT_EQ(plane.c, 0.0f);
        EXPECT_EQ(plane.d, 0.0f);
        EXPECT_FALSE(std::isnan(plane.d));
    }
}

}  // namespace
}  // namespace d3d9
