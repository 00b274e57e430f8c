/*
 * Checks a camera's view and projection matrices, its movement and its use as an attach point
 * against values worked out by hand. The fixture holds one camera, and its helper aims it down -z
 * and rebuilds the matrices, which the tests read straight from the public camera data. Some tests
 * change a flag or field directly and then ask for an update, as the stored matrices do not follow
 * by themselves. Points are row vectors, so translation sits in row 3.
 */
#include "engine/scene/camera.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/matrix_math.h"

namespace {

using zuno::CCamera;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr float kPi = 3.14159265358979f;

void ExpectMatrixNear(const S_MATRIX44& a, const S_MATRIX44& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
    }
}

// Row-vector order: a is applied first, then b. The empty braces zero the result, which the +=
// below relies on.
S_MATRIX44 Product(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
        }
    }
    return out;
}

// A point's depth after projection (z / w) for a camera-space depth along the view axis.
float ProjectedDepth(const S_MATRIX44& projection, float distance) {
    // The camera looks along -z, so a point 10 ahead has z = -10. For the row vector (0, 0, z, 1),
    // column 2 gives the depth and column 3 gives w.
    const float z = -distance;
    return (z * projection.m[2][2] + projection.m[3][2]) / (z * projection.m[2][3] + projection.m[3][3]);
}

class CameraTest : public ::testing::Test {
protected:
    void LookAlongMinusZ(float roll, float distance = 10.0f) {
        const S_VECTOR4 eye = {0, 0, 0, 1};
        const S_VECTOR4 target = {0, 0, -distance, 1};
        const S_VECTOR4 up = {0, 1, 0, 0};
        camera.SetLookAtAndUpdate(&eye, &target, &up, roll, kPi / 2, 1.0f, 100.0f, 16.0f / 9.0f, 2.0f);
    }

    CCamera camera;
};

TEST_F(CameraTest, RollTurnsTheLookAtMatrix) {
    LookAlongMinusZ(0.0f);
    EXPECT_EQ(camera.camera.viewDirty, 0);
    EXPECT_EQ(camera.camera.orthographicScale, 1.0f);
    EXPECT_EQ(camera.camera.extraValue, 2.0f);
    ExpectMatrixNear(camera.camera.view, camera.camera.lookAt);
    ExpectMatrixNear(camera.camera.viewProjection, Product(camera.camera.view, camera.camera.projection));

    // A quarter roll: the world's up axis now reads as the image's x axis.
    LookAlongMinusZ(kPi / 2);
    const S_MATRIX44& view = camera.camera.view;
    EXPECT_NEAR(std::fabs(view.m[1][0]), 1.0f, 1e-6f);
    EXPECT_NEAR(view.m[1][1], 0.0f, 1e-6f);
}

TEST_F(CameraTest, ReversedDepthPutsTheNearPlaneAtOne) {
    // Set before the look-at call, because that call builds the projection from the flags.
    camera.camera.flags = zuno::kCameraReversedDepth;
    LookAlongMinusZ(0.0f);
    EXPECT_NEAR(ProjectedDepth(camera.camera.projection, 1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(camera.camera.projection, 100.0f), 0.0f, 1e-6f);
    camera.camera.flags = 0;
    camera.Update(false, true);
    EXPECT_NEAR(ProjectedDepth(camera.camera.projection, 1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(camera.camera.projection.m[1][1], 1.0f, 1e-6f) << "1 / tan(fov / 2)";
}

TEST_F(CameraTest, AnOrthographicViewSpansTheTargetDistance) {
    camera.camera.flags = zuno::kCameraOrthographic;
    LookAlongMinusZ(0.0f, 10.0f);
    // h = 2 x 10 x tan(pi / 4) = 20, w = 16 / 9 x 20.
    EXPECT_NEAR(2.0f / camera.camera.projection.m[1][1], 20.0f, 1e-4f);
    EXPECT_NEAR(2.0f / camera.camera.projection.m[0][0], 35.5556f, 1e-3f);
    EXPECT_EQ(camera.camera.projection.m[3][3], 1.0f);
    camera.camera.orthographicScale = 4.0f;
    camera.UpdateProjection();
    // The scale ends up as its reciprocal in w: 1 / 4 = 0.25.
    EXPECT_EQ(camera.camera.projection.m[3][3], 0.25f);
}

TEST_F(CameraTest, MovingForwardNeverPassesTheTarget) {
    const S_VECTOR4 eye = {0, 0, 0, 1};
    const S_VECTOR4 target = {0, 0, -3, 1};
    const S_VECTOR4 up = {0, 1, 0, 0};
    camera.SetLookAt(&eye, &target, &up, 0, kPi / 2, 1, 100, 1);
    // The target is 3 ahead and the step is 5, so the eye passes the old target and the target is
    // pushed on to stay 3 ahead: -5 - 3 = -8.
    camera.MoveForward(5);
    EXPECT_NEAR(camera.camera.eye.z, -5.0f, 1e-6f);
    EXPECT_NEAR(camera.camera.target.z, -8.0f, 1e-6f);
    EXPECT_EQ(camera.camera.viewDirty, 1);
    camera.MoveForward(2);
    EXPECT_NEAR(camera.camera.eye.z, -7.0f, 1e-6f);
    EXPECT_NEAR(camera.camera.target.z, -8.0f, 1e-6f) << "3 ahead, 2 forward: only the eye moves";

    camera.Pan(1, 2);
    EXPECT_NEAR(camera.camera.eye.x, 1.0f, 1e-6f);
    EXPECT_NEAR(camera.camera.target.y, 2.0f, 1e-6f);
}

TEST_F(CameraTest, AsAnAttachPointTheCameraIsItsWorldMatrix) {
    LookAlongMinusZ(0.3f);
    // Changed without an update, so the view still belongs to an eye at the origin. The world
    // matrix must take its translation from this field and its rotation from the transposed view.
    camera.camera.eye = {4, 5, 6, 1};
    S_MATRIX44 world;
    camera.GetMatrix(17, &world);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(world.m[r][c], camera.camera.view.m[c][r]);
        EXPECT_EQ(world.m[r][3], 0.0f);
    }
    EXPECT_EQ(world.m[3][1], 5.0f);
    EXPECT_EQ(world.m[3][3], 1.0f);
    S_MATRIX44 again;
    camera.GetMatrix(0, &again);
    ExpectMatrixNear(again, world, 0.0f);
    S_MATRIX44 bind;
    EXPECT_EQ(camera.GetBindMatrix(3, &bind), &bind);
    ExpectMatrixNear(bind, world, 0.0f);
    EXPECT_EQ(camera.GetMatrixPointer(0), nullptr);
    S_MATRIX44 inverse;
    camera.GetInverseMatrix(0, &inverse);
    ExpectMatrixNear(inverse, camera.camera.view, 0.0f);
    S_MATRIX44 translation;
    const S_VECTOR4 offset = {0, 0, 1, 1};
    MakeTranslationMatrix(&translation, &offset);
    S_MATRIX44 moved;
    camera.MultiplyMatrix(0, &moved, &translation);
    // The offset is applied before the world matrix: (0, 0, 1, 1) times world is row 2 plus row 3,
    // so x is row 2's x plus the eye's 4.
    EXPECT_NEAR(moved.m[3][0], world.m[2][0] + 4, 1e-5f);

    CCamera copy;
    copy.CopyCameraData(camera);
    EXPECT_EQ(copy.camera.eye.z, 6.0f);
    EXPECT_EQ(copy.camera.roll, 0.3f);
}

}  // namespace
