/*
 * Checks plane extraction, box culling and corner calculation against independent arithmetic. Each
 * camera case becomes a view-projection matrix, the matrix becomes planes, and the planes are
 * compared with a brute-force corner test, unprojected points or the corners the frustum itself
 * reports. Plane normals point outwards, so a negative distance means inside and zero already
 * counts as outside. Wherever boxes are tested, the sign masks are refreshed after the planes are
 * written and before the first query.
 */
#include "engine/scene/frustum.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine/scene/camera.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using zuno::S_BOUNDING_BOX;
using zuno::S_FRUSTUM;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

struct SCameraCase {
    S_VECTOR4 eye;
    S_VECTOR4 target;
    // The two flag sets are separate: cameraFlags shapes the projection, while frustumFlags tells
    // the plane extraction where clip depth starts. The second camera passes 0, so its near plane
    // is taken at z = -w instead of z = 0.
    std::uint32_t cameraFlags;
    std::uint32_t frustumFlags;
};

// A looking-down sea camera, a level one, a reversed-depth one and an orthographic one.
constexpr SCameraCase kCameras[] = {
    {{0, 500, 0, 1}, {300, 0, 800, 1}, 0, S_FRUSTUM::kDepthFromZero},
    {{100, 50, -200, 1}, {100, 50, 500, 1}, 0, 0},
    {{-300, 800, 200, 1}, {0, 0, 0, 1}, zuno::kCameraReversedDepth, S_FRUSTUM::kDepthFromZero},
    {{0, 300, -400, 1}, {0, 0, 0, 1}, zuno::kCameraOrthographic, S_FRUSTUM::kDepthFromZero},
};

zuno::CCamera MakeCamera(const SCameraCase& c) {
    zuno::CCamera camera;
    // The flags go in first because the call below builds the matrices, and nothing recomputes
    // them afterwards.
    camera.camera.flags = c.cameraFlags;
    const S_VECTOR4 up = {0, 1, 0, 0};
    camera.SetLookAtAndUpdate(&c.eye, &c.target, &up, 0.0f, 1.0f, 10.0f, 5000.0f, 16.0f / 9.0f, 0.0f);
    return camera;
}

S_FRUSTUM MakeFrustum(const SCameraCase& c) {
    const zuno::CCamera camera = MakeCamera(c);
    S_FRUSTUM frustum;
    frustum.SetFromMatrix(camera.camera.viewProjection, (c.cameraFlags & zuno::kCameraReversedDepth) != 0,
                          c.frustumFlags);
    frustum.UpdateSignMasks();
    return frustum;
}

// Signed distance, positive on the outer side, in world units only while the plane's normal has
// length 1. p.w is ignored and taken as 1.
float Distance(const S_VECTOR4& plane, const S_VECTOR4& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// The plain test: outside when all eight corners lie on or beyond one plane.
bool BruteForceVisible(const S_FRUSTUM& frustum, const S_BOUNDING_BOX& box) {
    for (const S_VECTOR4& plane : frustum.planes) {
        bool allOutside = true;
        for (int corner = 0; corner < 8 && allOutside; ++corner) {
            const S_VECTOR4 p = {(corner & 1) != 0 ? box.max.x : box.min.x,
                                 (corner & 2) != 0 ? box.max.y : box.min.y,
                                 (corner & 4) != 0 ? box.max.z : box.min.z, 1.0f};
            // With >= a corner exactly on the plane counts as outside; the loop ends at the first
            // corner found inside.
            allOutside = Distance(plane, p) >= 0.0f;
        }
        if (allOutside) return false;
    }
    // No single plane rejects the box. A large box beyond a frustum edge can still miss the volume
    // and be called visible, and IsBoxVisible has to give that same answer.
    return true;
}

// A clip-space point taken back to the world through the camera's inverse view-projection.
S_VECTOR4 Unproject(const zuno::CCamera& camera, float x, float y, float z, float w) {
    d3d9::D3DXMATRIX inverse;
    d3d9::D3DXMatrixInverse(&inverse, nullptr,
                            reinterpret_cast<const d3d9::D3DXMATRIX*>(&camera.camera.viewProjection));
    const float in[4] = {x, y, z, w};
    float out[4] = {};
    for (int c = 0; c < 4; ++c) {
        // Row vector times matrix: k walks the rows. Swapping the indices would apply the
        // transposed matrix.
        for (int k = 0; k < 4; ++k) out[c] += in[k] * inverse.m[k][c];
    }
    // The inverse projection generally leaves w different from 1, so this division is what yields
    // world coordinates.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3], 1.0f};
}

TEST(FrustumTest, RandomBoxesMatchTheEightCornerTest) {
    // The fixed seed repeats the same boxes on each run of a build, so the camera and box numbers
    // in a failure message lead back to the failing box.
    std::mt19937 random(86);
    std::uniform_real_distribution<float> centre(-6000.0f, 6000.0f);
    std::uniform_real_distribution<float> size(0.0f, 800.0f);
    for (const SCameraCase& c : kCameras) {
        const S_FRUSTUM frustum = MakeFrustum(c);
        int visible = 0;
        for (int i = 0; i < 20000; ++i) {
            const S_VECTOR4 middle = {centre(random), centre(random) * 0.2f, centre(random), 1.0f};
            const S_VECTOR4 half = {size(random), size(random), size(random), 0.0f};
            // The maximum corner comes first, then the minimum; half is never negative, so the box
            // is never inverted.
            const S_BOUNDING_BOX box = {{middle.x + half.x, middle.y + half.y, middle.z + half.z, 1.0f},
                                        {middle.x - half.x, middle.y - half.y, middle.z - half.z, 1.0f}};
            const bool expected = BruteForceVisible(frustum, box);
            ASSERT_EQ(frustum.IsBoxVisible(box), expected) << "camera " << (&c - kCameras) << " box " << i;
            visible += expected ? 1 : 0;
        }
        // Both answers occur, so the comparison says something.
        EXPECT_GT(visible, 100);
        EXPECT_LT(visible, 19900);
    }
}

TEST(FrustumTest, ABoxTouchingAPlaneFromInsideIsCulled) {
    S_FRUSTUM frustum = {};
    // Only the left plane x >= 0 matters; the others lie far away.
    for (S_VECTOR4& plane : frustum.planes) plane = {0.0f, 1.0f, 0.0f, -1.0e6f};
    frustum.planes[S_FRUSTUM::kLeft] = {1.0f, 0.0f, 0.0f, 0.0f};
    frustum.UpdateSignMasks();
    // The plane faces +x, so the box's deepest corner is at its minimum x: at x = 0 it lies on the plane.
    const S_BOUNDING_BOX touching = {{10.0f, 5.0f, 5.0f, 1.0f}, {0.0f, -5.0f, -5.0f, 1.0f}};
    EXPECT_FALSE(frustum.IsBoxVisible(touching));
    const S_BOUNDING_BOX across = {{10.0f, 5.0f, 5.0f, 1.0f}, {-0.001f, -5.0f, -5.0f, 1.0f}};
    EXPECT_TRUE(frustum.IsBoxVisible(across));
}

TEST(FrustumTest, SeparateFlatAxesThickensOnlyFlatAxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only y has equal ends, since NaN compares unequal even to itself. The flat axis is widened
    // by lowering min; max stays at 10.
    S_BOUNDING_BOX box = {{4.0f, 10.0f, nan, 1.0f}, {1.0f, 10.0f, nan, 1.0f}};
    box.SeparateFlatAxes();
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.min.y, 10.0f - 0.0011920929f);
    EXPECT_EQ(box.max.y, 10.0f);
    EXPECT_TRUE(std::isnan(box.min.z));
    // The thickness is exactly 625 / 524288.
    S_BOUNDING_BOX origin = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    origin.SeparateFlatAxes();
    EXPECT_EQ(origin.min.x, -625.0f / 524288.0f);
}

TEST(FrustumTest, DepthFlagsPlaceTheNearPlane) {
    const SCameraCase c = kCameras[1];
    const zuno::CCamera camera = MakeCamera(c);
    S_FRUSTUM lowerAtMinusW;
    lowerAtMinusW.SetFromMatrix(camera.camera.viewProjection, 0, 0);
    S_FRUSTUM lowerAtZero;
    lowerAtZero.SetFromMatrix(camera.camera.viewProjection, 0, S_FRUSTUM::kDepthFromZero);
    // x and y are just a spot inside the view. With w = 1 the third value is the clip depth
    // itself, so these two points lie on z = -w and z = 0.
    const S_VECTOR4 atMinusW = Unproject(camera, 0.2f, -0.1f, -1.0f, 1.0f);
    const S_VECTOR4 atZero = Unproject(camera, 0.2f, -0.1f, 0.0f, 1.0f);
    EXPECT_NEAR(Distance(lowerAtMinusW.planes[S_FRUSTUM::kNear], atMinusW), 0.0f, 1e-2f);
    EXPECT_NEAR(Distance(lowerAtZero.planes[S_FRUSTUM::kNear], atZero), 0.0f, 1e-2f);
    // With flags 0 the real near plane (clip z = 0) passes the near test: it lies inside.
    EXPECT_LT(Distance(lowerAtMinusW.planes[S_FRUSTUM::kNear], atZero), 0.0f);
    // The planes are unit planes.
    for (const S_VECTOR4& p : lowerAtMinusW.planes)
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
}

TEST(FrustumTest, CornersLieOnTheirPlanes) {
    for (const SCameraCase& c : kCameras) {
        const S_FRUSTUM frustum = MakeFrustum(c);
        S_VECTOR4 corners[8];
        frustum.GetCorners(corners);
        // This allows 0.05 world units, in proportion to the far distance of 5000.
        const float scale = 5000.0f * 1e-5f;
        for (int corner = 0; corner < 8; ++corner) {
            // Together the three conditions fix the corner order: 0 near left top, 1 near right
            // top, 2 far right top, 3 far left top, then 4 to 7 the same at the bottom.
            const bool near = corner == 0 || corner == 1 || corner == 4 || corner == 5;
            const bool left = corner == 0 || corner == 3 || corner == 4 || corner == 7;
            const bool top = corner < 4;
            const S_VECTOR4& p = corners[corner];
            EXPECT_EQ(p.w, 1.0f);
            EXPECT_NEAR(Distance(frustum.planes[near ? S_FRUSTUM::kNear : S_FRUSTUM::kFar], p), 0.0f, scale)
                << corner;
            EXPECT_NEAR(Distance(frustum.planes[left ? S_FRUSTUM::kLeft : S_FRUSTUM::kRight], p), 0.0f, scale)
                << corner;
            EXPECT_NEAR(Distance(frustum.planes[top ? S_FRUSTUM::kTop : S_FRUSTUM::kBottom], p), 0.0f, scale)
                << corner;
        }
        // In an orthographic view the near corners are as far off the axis as the far ones, so
        // their distance from the eye would say little about depth.
        if (c.cameraFlags == 0) {
            // A perspective frustum's near corners sit at the near distance from the eye, the far ones at
            // the far distance or beyond.
            const float nearDistance = std::sqrt((corners[0].x - c.eye.x) * (corners[0].x - c.eye.x) +
                                                 (corners[0].y - c.eye.y) * (corners[0].y - c.eye.y) +
                                                 (corners[0].z - c.eye.z) * (corners[0].z - c.eye.z));
            const float farDistance = std::sqrt((corners[2].x - c.eye.x) * (corners[2].x - c.eye.x) +
                                                (corners[2].y - c.eye.y) * (corners[2].y - c.eye.y) +
                                                (corners[2].z - c.eye.z) * (corners[2].z - c.eye.z));
            EXPECT_LT(nearDistance, farDistance / 10.0f);
        }
    }
}

}  // namespace
