/*
 * Checks the small vector helpers and the conversion between a quaternion and the rows of a
 * transform. The rotation test writes a unit quaternion with SetRotation, compares the rows with
 * MatrixFromQuaternion, then reads it back with GetRotation and compares that with D3DX. The cast
 * to D3DXMATRIX relies on both matrix types having the same row-by-row float layout.
 */
#include "math/math_types.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_TRANSFORM;
using zuno::S_VECTOR4;

TEST(MathTypesTest, VectorOperations) {
    S_VECTOR4 v = {3.0f, 0.0f, 4.0f, 7.0f};
    // The length of (3, 0, 4) is 5, which gives 0.6 and 0.8; w takes no part in the length or the
    // division.
    v.Normalize3();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 7.0f);
    // Negate3 writes w as 0 and does not carry over the 9.
    const S_VECTOR4 n = S_VECTOR4{1.0f, -2.0f, 3.0f, 9.0f}.Negate3();
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(n.y, 2.0f);
    EXPECT_EQ(n.z, -3.0f);
    EXPECT_EQ(n.w, 0.0f);
    S_VECTOR4 s = {1.0f, 2.0f, 3.0f, 4.0f};
    s.Scale(0.5f);
    EXPECT_EQ(s.w, 2.0f);
    EXPECT_EQ(s.y, 1.0f);
    S_MATRIX44 m = {};
    m.m[3][0] = 5.0f;
    m.m[3][1] = 6.0f;
    m.m[3][2] = 7.0f;
    m.m[3][3] = 1.0f;
    // The 1 in m[3][3] is not copied: the translation comes back with w = 0.
    const S_VECTOR4 t = m.GetTranslation();
    EXPECT_EQ(t.x, 5.0f);
    EXPECT_EQ(t.z, 7.0f);
    EXPECT_EQ(t.w, 0.0f);
}

// Rotations about each axis and about skew axes, including half turns where the trace is negative.
TEST(MathTypesTest, RotationRoundTripsAndMatchesTheDeviceHelper) {
    const S_VECTOR4 axes[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, -3, 0}, {-0.2f, 0.1f, 1, 0}};
    const float angles[] = {0.0f, 0.4f, 1.7f, 3.1f, -2.9f};
    for (const S_VECTOR4& axis : axes) {
        for (const float angle : angles) {
            S_VECTOR4 unit = axis;
            unit.Normalize3();
            const float s = std::sin(angle / 2);
            const S_VECTOR4 q = {unit.x * s, unit.y * s, unit.z * s, std::cos(angle / 2)};
            S_TRANSFORM transform = {{10, 20, 30, 1}, {}};
            transform.SetRotation(q);
            EXPECT_EQ(transform.translation.y, 20.0f);
            S_MATRIX44 expected;
            MatrixFromQuaternion(&expected, &q);
            for (int r = 0; r < 3; ++r) {
                EXPECT_FLOAT_EQ(transform.rows[r].x, expected.m[r][0]);
                EXPECT_FLOAT_EQ(transform.rows[r].z, expected.m[r][2]);
                EXPECT_EQ(transform.rows[r].w, 0.0f);
            }
            const S_VECTOR4 back = transform.GetRotation();
            d3d9::D3DXQUATERNION reference;
            d3d9::D3DXQuaternionRotationMatrix(&reference,
                                               reinterpret_cast<const d3d9::D3DXMATRIX*>(&expected));
            // Same rotation: equal up to the sign of the whole quaternion.
            const float dot =
                back.x * reference.x + back.y * reference.y + back.z * reference.z + back.w * reference.w;
            EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << angle;
            EXPECT_NEAR(back.x * back.x + back.y * back.y + back.z * back.z + back.w * back.w, 1.0f, 1e-5f);
        }
    }
}

TEST(MathTypesTest, RotationOfScaledRowsIsUnit) {
    // These rows are a quarter turn about x scaled by 2. Their diagonal sums to 2 where the pure
    // rotation gives 1, so the scale has to be taken out for the quaternion to have unit length.
    S_TRANSFORM transform = {{0, 0, 0, 1}, {{2, 0, 0, 0}, {0, 0, 2, 0}, {0, -2, 0, 0}}};
    const S_VECTOR4 q = transform.GetRotation();
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
}

}  // namespace
