// Wind noise and the rotation vector of a bone's turn (an approximation of axis x angle: exact for small
// turns, within 0.2 rad up to a half turn).
#include <cmath>

#include <gtest/gtest.h>

#include "math/math_constants.h"
#include "engine/scene/cloth_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// The cast works only while S_MATRIX44 keeps the layout of D3DXMATRIX, sixteen floats row by row.
S_MATRIX44 Rotation(float ax, float ay, float az, float angle) {
    S_MATRIX44 m;
    const d3d9::D3DXVECTOR3 axis(ax, ay, az);
    d3d9::D3DXMatrixRotationAxis(reinterpret_cast<d3d9::D3DXMATRIX*>(&m), &axis, angle);
    return m;
}

TEST(ClothMathTest, NoiseIsZeroOnTheLatticeAndRepeatsEvery256) {
    // At whole coordinates the offset to the nearest corner is zero, so its gradient adds nothing
    // and the result is exactly 0. Negative values cover rounding below zero.
    for (int i = -3; i <= 3; ++i) {
        EXPECT_EQ(zuno::GradientNoise3(static_cast<float>(i), 7.0f, static_cast<float>(-i * 5)), 0.0f) << i;
    }
    float largest = 0.0f;
    for (int i = 0; i < 200; ++i) {
        const float x = 0.37f * i;
        const float y = 1.3f - 0.11f * i;
        const float z = 0.23f * i + 0.5f;
        const float n = zuno::GradientNoise3(x, y, z);
        EXPECT_NEAR(n, zuno::GradientNoise3(x + 256.0f, y, z), 1e-4f) << i;
        EXPECT_NEAR(n, zuno::GradientNoise3(x, y - 256.0f, z), 1e-4f) << i;
        EXPECT_NEAR(n, zuno::GradientNoise3(x, y, z + 256.0f), 1e-4f) << i;
        largest = std::fmax(largest, std::fabs(n));
    }
    // A function that returned 0 everywhere would pass each check above, so the largest sample
    // must also show real noise.
    EXPECT_GT(largest, 0.1f) << "not flat";
    EXPECT_LE(largest, 1.1f);
}

TEST(ClothMathTest, RotationVectorIsAxisTimesAngle) {
    S_VECTOR4 r;
    S_MATRIX44 identity = Rotation(0, 0, 1, 0.0f);
    zuno::RotationVectorFromMatrix(&r, &identity);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.w, 0.0f);
    const struct {
        float angle;
        float tolerance;  // both branches approximate the angle
    } cases[] = {{0.1f, 1e-3f}, {0.6f, 0.02f}, {1.5f, 0.2f}, {2.5f, 0.1f}};
    for (const auto& c : cases) {
        S_MATRIX44 m = Rotation(0, 0, 1, c.angle);
        zuno::RotationVectorFromMatrix(&r, &m);
        EXPECT_NEAR(r.z, c.angle, c.tolerance) << c.angle;
        EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    }
    for (const S_VECTOR4 axis : {S_VECTOR4{1, 0, 0, 0}, S_VECTOR4{0, 1, 0, 0}, S_VECTOR4{0.6f, 0, 0.8f, 0}}) {
        // An exact half turn: the antisymmetric part is zero whatever the axis.
        S_MATRIX44 m = {};
        // A half turn about a unit axis a is 2 a aT - I. For (0.6, 0, 0.8) the corner m[0][0] is 2
        // * 0.36 - 1 = -0.28 and both m[0][2] and m[2][0] are 0.96.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = 2.0f * (&axis.x)[i] * (&axis.x)[j] - (i == j ? 1.0f : 0.0f);
        m.m[3][3] = 1.0f;
        zuno::RotationVectorFromMatrix(&r, &m);
        EXPECT_EQ(r.x, 0.0f);
        // With no axis to read, the result is pi about y for all three axes, the x axis included.
        EXPECT_EQ(r.y, kMathPi);
        EXPECT_EQ(r.z, 0.0f);
    }
}

}  // namespace
