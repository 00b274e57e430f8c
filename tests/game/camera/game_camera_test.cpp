/*
 * Checks the base camera: look-at setup, rebuilding of its matrices, distance and clip volume
 * queries, and its single event slot. SetupLookAtCamera fills the camera and builds the matrices
 * at once; later edits to the eye or roll reach them through UpdateCameraMatrices, when the view
 * is marked dirty or a rebuild is forced. Matrix results are compared with a separately computed
 * reference that reads the same camera fields.
 */
#include "game/camera/game_camera.h"

#include <cmath>

#include <gtest/gtest.h>

#include "game/stage/scene_environment.h"
#include "tests/support/look_at_reference.h"

namespace {

// Roll, extraValue and baseMode are set to nonzero values first, so the test shows that setup
// resets them. The default field of view is 30 degrees, and the dirty byte is 0 afterwards because
// the matrices are already built.
TEST(GameCameraTest, LookAtSetUpTakesTheSharedDefaultsAndBuildsTheMatrices) {
    CGameCamera camera;
    camera.camera.roll = 0.3f;
    camera.camera.extraValue = 5.0f;
    camera.baseMode = 2;
    SetupLookAtCamera(camera, 1.25f, {10.0f, 200.0f, -300.0f, 1.0f}, {40.0f, 100.0f, 50.0f, 1.0f});

    const zuno::S_CAMERA& c = camera.camera;
    EXPECT_EQ(c.up.y, 1.0f);
    EXPECT_EQ(c.up.w, 0.0f);
    EXPECT_FLOAT_EQ(c.fieldOfView, 0.5235988f);
    EXPECT_EQ(c.nearClip, 64.0f);
    EXPECT_EQ(c.farClip, 45000.0f);
    EXPECT_EQ(c.roll, 0.0f);
    EXPECT_EQ(c.extraValue, 0.0f);
    EXPECT_EQ(c.aspect, 1.25f);
    EXPECT_EQ(camera.requestedAspect, 1.25f);
    EXPECT_EQ(camera.baseMode, 0);
    EXPECT_EQ(camera.rotationValid, 1);
    EXPECT_EQ(c.viewDirty, 0);
    EXPECT_TRUE(MatricesNear(c.viewProjection, ReferenceViewProjection(c)));
}

TEST(GameCameraTest, ViewProjectionIsTheRolledLookAtTimesTheProjection) {
    struct SCase {
        zuno::S_VECTOR4 eye;
        zuno::S_VECTOR4 target;
        float roll;
        float fov;
        float requestedAspect;
    };
    const SCase cases[] = {
        {{0.0f, 300.0f, -500.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f}, 0.0f, 0.45f, 16.0f / 9.0f},
        {{120.0f, 80.0f, 40.0f, 1.0f}, {-60.0f, 90.0f, 400.0f, 1.0f}, 0.4f, 0.35f, 8.0f / 9.0f},
        {{-900.0f, 50.0f, 900.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, -1.2f, 0.8f, 32.0f / 9.0f},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.roll);
        CGameCamera camera;
        SetupLookAtCamera(camera, 16.0f / 9.0f, test.eye, test.target);
        camera.camera.roll = test.roll;
        camera.camera.fieldOfView = test.fov;
        camera.requestedAspect = test.requestedAspect;
        // Setup has cleared the dirty byte, so it must be set again or the new roll would not
        // reach the view.
        camera.camera.viewDirty = 1;
        EXPECT_EQ(UpdateCameraMatrices(camera, false, false), 1);

        EXPECT_EQ(camera.camera.aspect, test.requestedAspect);
        EXPECT_TRUE(MatricesNear(camera.camera.viewProjection, ReferenceViewProjection(camera.camera)));
        // The rotation is the look-at's own 3x3 transposed, without the roll.
        for (int r = 0; r < 3; ++r) {
            // Exact comparison works because the rotation is a plain transposed copy. Roll is
            // applied after the look-at matrix, so neither of these two contains it.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(camera.rotation.m[r][c], camera.camera.lookAt.m[c][r]);
        }
        EXPECT_EQ(camera.rotation.m[3][3], 1.0f);
    }
}

// Moving the eye 250 sideways would change lookAt.m[0][0] from 1 to about 0.85, so an unchanged
// value proves that the view was not rebuilt.
TEST(GameCameraTest, AStaleViewWaitsForItsDirtyByteButTheProjectionFollowsTheAspectAtOnce) {
    CGameCamera camera;
    SetupLookAtCamera(camera, 16.0f / 9.0f, {0.0f, 100.0f, -400.0f, 1.0f}, {0.0f, 100.0f, 0.0f, 1.0f});
    const zuno::S_MATRIX44 lookAt = camera.camera.lookAt;

    camera.camera.eye.x = 250.0f;
    camera.requestedAspect = 4.0f / 3.0f;
    UpdateCameraMatrices(camera, false, false);
    EXPECT_EQ(camera.camera.lookAt.m[0][0], lookAt.m[0][0]);
    EXPECT_EQ(camera.camera.aspect, 4.0f / 3.0f);
    // The horizontal scale is the vertical one divided by the aspect, and 1 / (4/3) = 0.75.
    EXPECT_FLOAT_EQ(camera.camera.projection.m[0][0], camera.camera.projection.m[1][1] * 0.75f);

    // Passing true as the second argument rebuilds the view even though the dirty byte was never
    // set.
    UpdateCameraMatrices(camera, true, false);
    EXPECT_TRUE(MatricesNear(camera.camera.viewProjection, ReferenceViewProjection(camera.camera)));
}

// Looking straight down makes the view direction parallel to the up vector, which leaves no
// sideways axis to normalise. Moving the eye's z from 7 to 8 avoids that and keeps the matrices
// finite.
TEST(GameCameraTest, AnEyeStraightAboveTheTargetIsNudgedAlongZ) {
    CGameCamera camera;
    SetupLookAtCamera(camera, 1.0f, {5.0f, 500.0f, 7.0f, 1.0f}, {5.0f, 0.0f, 7.0f, 1.0f});
    EXPECT_EQ(camera.camera.eye.z, 8.0f);
    EXPECT_EQ(camera.camera.eye.x, 5.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(camera.camera.viewProjection.m[r][c]));
    }
}

// The offsets are 3 in x and 4 in z, giving 5; the height difference of 950 plays no part.
TEST(GameCameraTest, HorizontalEyeDistanceIgnoresHeight) {
    CGameCamera camera;
    camera.camera.eye = {1.0f, 900.0f, 2.0f, 1.0f};
    camera.camera.target = {4.0f, -50.0f, 6.0f, 1.0f};
    EXPECT_FLOAT_EQ(camera.GetHorizontalEyeDistance(), 5.0f);
}

TEST(GameCameraTest, PointsOutsideTheClipVolumeAreTold) {
    CGameCamera camera;
    SetupLookAtCamera(camera, 1.0f, {0.0f, 0.0f, -1000.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    struct SCase {
        zuno::S_VECTOR4 point;
        bool outside;
    };
    // The eye is at z -1000, so depth is z + 1000. At depth 1000 the 30 degree view reaches about
    // 268 to each side, far less than 5000. The point at -970 has depth 30, short of the near
    // plane's 64, and the last has 51000, past 45000.
    const SCase cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, false},
        {{200.0f, -200.0f, 500.0f, 1.0f}, false},
        {{5000.0f, 0.0f, 0.0f, 1.0f}, true},    // beyond the side
        {{0.0f, -5000.0f, 0.0f, 1.0f}, true},   // below
        {{0.0f, 0.0f, -1010.0f, 1.0f}, true},   // behind the eye
        {{0.0f, 0.0f, -970.0f, 1.0f}, true},    // nearer than the near plane
        {{0.0f, 0.0f, 50000.0f, 1.0f}, true},   // past the far plane
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.point.z);
        EXPECT_EQ(camera.IsOutsideViewVolume(test.point), test.outside);
    }
}

// The slot holds one event, and a second post returns false without replacing it, so callers must
// check the result.
TEST(GameCameraTest, AnEventTakesOnlyAFreeSlot) {
    CGameCamera camera;
    EXPECT_TRUE(camera.PostEvent(CGameCamera::kAreaCaptureEvent));
    EXPECT_EQ(camera.eventSlot, 7);
    EXPECT_FALSE(camera.PostEvent(3));
    EXPECT_EQ(camera.eventSlot, 7);
}

}  // namespace
