/*
 * Checks the conversion from a quaternion to three orientation rows and back, and the matrix built
 * from a rotation and a translation, whose first three rows must equal those of the plain
 * quaternion conversion.
 */
#include "engine/scene/orientation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix_math.h"

namespace zuno {
namespace {

TEST(OrientationTest, RowsAndQuaternionsRoundTrip) {
    // A quarter turn about z: x goes to y.
    const float h = std::sqrt(0.5f);
    const S_VECTOR4 q = {0.0f, 0.0f, h, h};
    S_VECTOR4 rows[3];
    OrientationRowsFromQuaternion(rows, &q);
    EXPECT_NEAR(rows[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(rows[1].x, -1.0f, 1e-6f);
    EXPECT_NEAR(rows[2].z, 1.0f, 1e-6f);
    for (const S_VECTOR4& r : rows) EXPECT_EQ(r.w, 0.0f);

    S_VECTOR4 back;
    OrientationQuaternionFromRows(&back, rows);
    EXPECT_NEAR(back.x * back.x + back.y * back.y + back.z * back.z + back.w * back.w, 1.0f, 1e-6f);
    // A quaternion and its negation describe the same turn, so the result is flipped to a
    // non-negative w before its components are compared; q.w is positive here.
    const float sign = back.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * back.x, q.x, 1e-6f);
    EXPECT_NEAR(sign * back.y, q.y, 1e-6f);
    EXPECT_NEAR(sign * back.z, q.z, 1e-6f);
    EXPECT_NEAR(sign * back.w, q.w, 1e-6f);
}

TEST(OrientationTest, RotationTranslationMatrix) {
    const float h = std::sqrt(0.5f);
    const S_VECTOR4 q = {h, 0.0f, 0.0f, h};
    // The 9 in w must not leak into the matrix: its last row has to end in 1.
    const S_VECTOR4 t = {1.0f, 2.0f, 3.0f, 9.0f};
    S_MATRIX44 m;
    MakeRotationTranslationMatrix(&m, &q, &t);
    S_MATRIX44 rotation;
    MatrixFromQuaternion(&rotation, &q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], rotation.m[r][c]);
    EXPECT_EQ(m.m[3][0], 1.0f);
    EXPECT_EQ(m.m[3][1], 2.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

}  // namespace
}  // namespace zuno
