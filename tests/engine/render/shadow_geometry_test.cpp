/*
 * Checks volume clipping, projections, light views and bounds against values worked out by hand,
 * plus one random sweep. The clipping tests build two volumes, pass them to IntersectVolumes or
 * ClipVolumes, and judge the resulting point set by its count, its coordinates or InsideVolume.
 * Matrices follow the row-vector convention: a point is multiplied from the left and the
 * translation sits in the fourth row. The tests share helpers but no state, so they can run in any
 * order.
 */
#include "engine/render/shadow_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using zuno::S_AABB;
using zuno::S_CONVEX_VOLUME;
using zuno::S_MATRIX44;
using zuno::S_POINT_SET;
using zuno::S_VECTOR4;

constexpr float kTolerance = 1e-5f;

// The first three rows are the box's axes scaled by its half extents and the last row is its
// centre. The w of both arguments is ignored; the matrix gets its own 0 and 1.
S_MATRIX44 BoxMatrix(S_VECTOR4 half, S_VECTOR4 centre) {
    return {{{half.x, 0, 0, 0}, {0, half.y, 0, 0}, {0, 0, half.z, 0}, {centre.x, centre.y, centre.z, 1}}};
}

// A frustum at the origin looking down +z: 45 degrees each way, near 1, far 10.
void UnitFrustum(S_CONVEX_VOLUME* volume) {
    zuno::BuildFrustumVolume(volume, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1.0f, 10.0f,
                             1.0f, 1.0f);
}

// Plane normals point into the volume, so a negative sum means outside, and slack allows for
// rounding. Planes cleared in the mask bound nothing and are skipped. The w of p is not read; it
// counts as 1.
bool InsideVolume(const S_CONVEX_VOLUME& volume, const S_VECTOR4& p, float slack) {
    for (std::int32_t j = 0; j < 6; ++j) {
        if ((volume.planeMask >> j & 1u) == 0) continue;
        const S_VECTOR4& n = volume.planes[j];
        if (n.x * p.x + n.y * p.y + n.z * p.z + n.w < -slack) return false;
    }
    return true;
}

void ExpectMatrixNear(const S_MATRIX44& actual, const float (&expected)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], kTolerance) << r << "," << c;
}

TEST(ShadowGeometryTest, BoxInsideFrustumGivesItsCornersAndNoCuts) {
    S_CONVEX_VOLUME frustum;
    UnitFrustum(&frustum);
    S_CONVEX_VOLUME box;
    // The box spans z 4.5 to 5.5 and 0.5 to each side, while the frustum is at least 4.5 wide each
    // way there, so no plane cuts it.
    zuno::BuildBoxVolume(&box, BoxMatrix({0.5f, 0.5f, 0.5f, 0}, {0, 0, 5, 1}));
    for (bool masked : {true, false}) {
        S_POINT_SET points;
        if (masked) {
            zuno::IntersectVolumes(box, frustum, &points);
        } else {
            zuno::ClipVolumes(box, frustum, &points);
        }
        ASSERT_EQ(points.count, 8);
        // Compared byte by byte, w included: corners that survive must be copied unchanged and in
        // vertex order, not recomputed.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(std::memcmp(&points.points[i], &box.vertices[i], 16), 0);
    }
}

TEST(ShadowGeometryTest, DisjointVolumesGiveNoPoints) {
    S_CONVEX_VOLUME frustum;
    UnitFrustum(&frustum);
    S_CONVEX_VOLUME box;
    // The box spans z -6 to -4, wholly behind the near plane at z = 1.
    zuno::BuildBoxVolume(&box, BoxMatrix({1, 1, 1, 0}, {0, 0, -5, 1}));
    S_POINT_SET points;
    zuno::IntersectVolumes(frustum, box, &points);
    EXPECT_EQ(points.count, 0);
    zuno::ClipVolumes(frustum, box, &points);
    EXPECT_EQ(points.count, 0);
}

TEST(ShadowGeometryTest, OneCrossingPlaneGivesInsideCornersAndOneCutPerCrossingEdge) {
    S_CONVEX_VOLUME frustum;
    UnitFrustum(&frustum);
    S_CONVEX_VOLUME box;
    // Straddles the far plane z = 10: four corners inside, the four z edges cross it at z = 10.
    zuno::BuildBoxVolume(&box, BoxMatrix({0.5f, 0.5f, 1, 0}, {0, 0, 10, 1}));
    S_POINT_SET points;
    zuno::IntersectVolumes(box, frustum, &points);
    ASSERT_EQ(points.count, 8);
    int cuts = 0;
    for (int i = 0; i < points.count; ++i) {
        // The four kept corners lie at z = 9, so only points made by a cut can come this close to
        // 10.
        if (std::fabs(points.points[i].z - 10.0f) < 1e-4f) ++cuts;
    }
    EXPECT_EQ(cuts, 4);
}

// Brute force: clipping a random box against a frustum never gives more than 24 points, and every point
// lies in both volumes.
TEST(ShadowGeometryTest, ClippedPointsStayInsideBothVolumesAndWithinTheCapacity) {
    std::mt19937 random(83);
    std::uniform_real_distribution<float> position(-12.0f, 12.0f);
    std::uniform_real_distribution<float> size(0.2f, 6.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    S_CONVEX_VOLUME frustum;
    UnitFrustum(&frustum);
    int nonEmpty = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const float a = angle(random);
        const float c = std::cos(a);
        const float s = std::sin(a);
        const float hx = size(random), hy = size(random), hz = size(random);
        // A rotation about y with each row scaled by one half extent, so the box stays
        // rectangular. The added 6 centres the z range near the middle of the frustum, which runs
        // from 1 to 10, to get more hits.
        const S_MATRIX44 m = {{{hx * c, 0, -hx * s, 0},
                               {0, hy, 0, 0},
                               {hz * s, 0, hz * c, 0},
                               {position(random), position(random), position(random) + 6.0f, 1}}};
        S_CONVEX_VOLUME box;
        zuno::BuildBoxVolume(&box, m);
        S_POINT_SET clipped;
        S_POINT_SET intersected;
        zuno::ClipVolumes(box, frustum, &clipped);
        zuno::IntersectVolumes(box, frustum, &intersected);
        // Fatal, because the loop below indexes the points up to this count.
        ASSERT_LE(clipped.count, 24);
        ASSERT_LE(intersected.count, 24);
        EXPECT_EQ(clipped.count, intersected.count) << "full volumes: the two forms agree";
        if (clipped.count > 0) ++nonEmpty;
        for (int i = 0; i < clipped.count; ++i) {
            EXPECT_TRUE(InsideVolume(box, clipped.points[i], 1e-3f)) << trial;
            EXPECT_TRUE(InsideVolume(frustum, clipped.points[i], 1e-3f)) << trial;
        }
    }
    // Keeps the sweep from passing emptily: if nearly all boxes missed the frustum, the
    // containment checks above would hardly run.
    EXPECT_GT(nonEmpty, 200);
}

TEST(ShadowGeometryTest, OpenVolumeDropsTheTopPlaneItsEdgesAndItsVertices) {
    S_CONVEX_VOLUME box;
    zuno::BuildAabbVolume(&box, {{-1, -1, -1, 1}, {1, 1, 1, 1}});
    zuno::OpenVolume(&box);
    // 0x37 clears plane 3 and 0x33 clears vertices 2, 3, 6 and 7. The edge mask loses four of its
    // twelve bits, the edges around the dropped face.
    EXPECT_EQ(box.planeMask, 0x37u);
    EXPECT_EQ(box.vertexMask, 0x33u);
    EXPECT_EQ(box.edgeMask, 4095u & ~((1u << 1) | (1u << 5) | (1u << 10) | (1u << 11)));
    // A box above the open side still meets the volume.
    S_CONVEX_VOLUME above;
    // This box lies within the sides in x and z, and only the plane at y = 1 would have rejected
    // it. With that plane gone its eight corners are kept.
    zuno::BuildAabbVolume(&above, {{-0.5f, 5, -0.5f, 1}, {0.5f, 6, 0.5f, 1}});
    S_POINT_SET points;
    zuno::IntersectVolumes(above, box, &points);
    EXPECT_EQ(points.count, 8);
}

TEST(ShadowGeometryTest, OrthoProjectionTable) {
    S_MATRIX44 m;
    // The scales are 1 / 2 and 1 / 4 with x mirrored. Depth maps 1 to 0 and 11 to 1, as (z - 1) *
    // 0.1.
    zuno::MakeOrthoProjection(&m, 2.0f, 4.0f, 1.0f, 11.0f);
    ExpectMatrixNear(m, {{-0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, -0.1f, 1}});
    zuno::MakeOrthoProjection(&m, 2.0f, 4.0f, 3.0f, 3.0f);
    EXPECT_NEAR(m.m[2][2], 100.0f, kTolerance) << "a zero depth range counts as 0.01";
    S_MATRIX44 untouched;
    // A byte pattern shows up any write: with a zero extent the function must leave the output
    // matrix exactly as it was.
    std::memset(&untouched, 0x5A, sizeof untouched);
    S_MATRIX44 copy = untouched;
    zuno::MakeOrthoProjection(&copy, 0.0f, 4.0f, 1.0f, 11.0f);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}

TEST(ShadowGeometryTest, PerspectiveProjectionAndItsInverse) {
    S_MATRIX44 p;
    zuno::MakePerspectiveProjection(&p, {0.5f, 0.25f, 1.0f, 11.0f}, 1.0f);
    // aspect 2: (1,1) = -1/(2 x 0.25) = -2; (2,2) = 4; (3,3) = 1.1; (4,3) = -1.1.
    ExpectMatrixNear(p, {{-2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}});
    S_MATRIX44 q;
    zuno::InvertPerspectiveProjection(&q, p);
    S_MATRIX44 product;
    zuno::MultiplyMatrix44(&product, p, q);
    ExpectMatrixNear(product, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // Dividing 0.5 by 0 would make the aspect infinite, and infinity times 0 is NaN. An infinite
    // entry instead shows that the aspect was replaced before the division by tanY.
    zuno::MakePerspectiveProjection(&p, {0.5f, 0.0f, 1.0f, 11.0f}, 1.0f);
    EXPECT_TRUE(std::isinf(p.m[0][0])) << "a zero tanY takes aspect 1";
}

TEST(ShadowGeometryTest, LookAlongViewMapsTheEyeToTheOriginAndTheDirectionToZ) {
    S_MATRIX44 view;
    // The last row holds the negated products of the eye with the three axes: -3, -4 and, along
    // the downward direction, 10. A point 5 below the eye therefore gets z = 5.
    zuno::BuildLookAlongView(&view, {0, -1, 0, 0}, {0, 0, 1, 0}, {3, 10, 4, 1});
    // x = normalize(u x d) = (1, 0, 0); y = d x x = (0, 0, 1).
    ExpectMatrixNear(view, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {-3, -4, 10, 1}});
    const S_VECTOR4 below = zuno::TransformPoint4({3, 5, 4, 1}, view);
    EXPECT_NEAR(below.z, 5.0f, kTolerance);
}

TEST(ShadowGeometryTest, PerpendicularAxesTable) {
    struct Case {
        S_VECTOR4 d;
        S_VECTOR4 a;
        S_VECTOR4 b;
    };
    // In each row a is d crossed with the axis of the component named as smallest, and b is d
    // crossed with a. For d = y, y x x = -z, then y x -z = -x.
    const Case cases[] = {
        {{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}},  // x smallest
        {{0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}},  // y smallest
        {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}},  // z smallest (ties go to z)
    };
    for (int i = 0; i < 3; ++i) {
        S_VECTOR4 a, b;
        zuno::BuildPerpendicularAxes(cases[i].d, &a, &b);
        EXPECT_NEAR(a.x, cases[i].a.x, kTolerance) << i;
        EXPECT_NEAR(a.y, cases[i].a.y, kTolerance) << i;
        EXPECT_NEAR(a.z, cases[i].a.z, kTolerance) << i;
        EXPECT_NEAR(b.x, cases[i].b.x, kTolerance) << i;
        EXPECT_NEAR(b.y, cases[i].b.y, kTolerance) << i;
        EXPECT_NEAR(b.z, cases[i].b.z, kTolerance) << i;
    }
    // Any direction: both axes are unit length and perpendicular to it and to each other.
    for (const S_VECTOR4 d : {S_VECTOR4{0.3f, -0.8f, 0.52f, 0}, S_VECTOR4{0.6f, 0.1f, -0.79f, 0}}) {
        S_VECTOR4 a, b;
        zuno::BuildPerpendicularAxes(d, &a, &b);
        // These directions are not quite unit length, so the dot products are divided by it.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(a.x * a.x + a.y * a.y + a.z * a.z, 1.0f, 1e-4f);
        EXPECT_NEAR(b.x * b.x + b.y * b.y + b.z * b.z, 1.0f, 1e-4f);
        EXPECT_NEAR((a.x * d.x + a.y * d.y + a.z * d.z) / length, 0.0f, 1e-4f);
        EXPECT_NEAR((b.x * d.x + b.y * d.y + b.z * d.z) / length, 0.0f, 1e-4f);
        EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-4f);
    }
}

TEST(ShadowGeometryTest, BoundsOfBoxesAndSpheres) {
    // A box rotated 90 degrees about y, seen from a view that is the identity: half extents swap.
    const S_MATRIX44 box = {{{0, 0, -2, 0}, {0, 1, 0, 0}, {3, 0, 0, 0}, {5, 6, 7, 1}}};
    const S_MATRIX44 identity = zuno::IdentityMatrix44();
    S_AABB bounds;
    zuno::ComputeLightSpaceBoxBounds(&bounds, box, identity, identity);
    EXPECT_NEAR(bounds.min.x, 2.0f, kTolerance);
    EXPECT_NEAR(bounds.max.x, 8.0f, kTolerance);
    EXPECT_NEAR(bounds.min.z, 5.0f, kTolerance);
    EXPECT_NEAR(bounds.max.z, 9.0f, kTolerance);
    EXPECT_EQ(bounds.min.w, 1.0f);

    S_VECTOR4 centre = {0, 0, 0, 1};
    float radius = 0.0f;
    const S_VECTOR4 points[] = {{4, 0, 0, 1}, {-4, 0, 0, 1}, {1, 0, 0, 1}};
    zuno::GrowBoundingSphere(&centre, &radius, points, 3);
    // (0 -> 4): r 2, c (2,0,0); (-4): d 6, r 4, c (0,0,0); the third lies inside.
    EXPECT_NEAR(radius, 4.0f, kTolerance);
    EXPECT_NEAR(centre.x, 0.0f, kTolerance);

    S_AABB grown;
    // The box must start out empty, or its old limits would stay in the result.
    zuno::MakeEmptyAabb(&grown);
    zuno::GrowAabbProjected(&grown, points, 3, identity);
    EXPECT_EQ(grown.min.x, -4.0f);
    EXPECT_EQ(grown.max.x, 4.0f);
}

}  // namespace
