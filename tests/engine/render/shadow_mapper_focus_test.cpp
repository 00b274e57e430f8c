// The shadow mapper's focus, object tests and projections by light type, without a device.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/render/shadow_mapper.h"

namespace {

using zuno::CShadowMapper;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// The rows are the box's half axes and then its centre, for row vectors, so unit corners of -1 and
// 1 land at centre minus half and centre plus half. Half (20, 1, 20) about (0, -1, 20) spans x
// -20..20, y -2..0 and z 0..40. The w of both arguments is ignored.
S_MATRIX44 Box(S_VECTOR4 half, S_VECTOR4 centre) {
    return {{{half.x, 0, 0, 0}, {0, half.y, 0, 0}, {0, 0, half.z, 0}, {centre.x, centre.y, centre.z, 1}}};
}

// A viewer at (0, 10, -50) looking along +z, 60 degrees high, near 1, far 200; a light straight down.
void SetViewer(CShadowMapper* mapper) {
    zuno::S_CAMERA& camera = mapper->lightCamera;
    camera.eye = {0, 10, -50, 1};
    camera.target = {0, 10, 0, 1};
    camera.up = {0, 1, 0, 0};
    camera.nearClip = 1.0f;
    camera.farClip = 200.0f;
    camera.fieldOfView = 1.0471976f;
    camera.aspect = 16.0f / 9.0f;
    camera.view = zuno::IdentityMatrix44();
    // The view is written by hand and only shifts z: the eye's z of -50 becomes 0, while its
    // height of 10 stays in. The 50 is also what the test without receivers finds in the
    // projection.
    camera.view.m[3][2] = 50.0f;
    mapper->lightType = 1;
    mapper->lightVector1 = {0, -1, 0, 0};
}

// The viewer over a ground box of 40 x 40, focused.
bool FocusOnGround(CShadowMapper* mapper) {
    // The mapper gets the box by pointer, so the box is static and stays valid after this helper
    // returns.
    static const S_MATRIX44 ground = Box({20, 1, 20, 0}, {0, -1, 20, 1});
    SetViewer(mapper);
    mapper->receiverBoxes = &ground;
    mapper->receiverBoxCount = 1;
    // The boxes are set first, the bounds are emptied next, and the focus then collects from the
    // boxes into those bounds.
    mapper->ResetBounds();
    return mapper->ComputeFocusRegion();
}

// Divides by w, so the result can be compared with map edges at -1 and 1 and depths from 0 to 1.
// The point must not project to w = 0.
S_VECTOR4 Project(const S_MATRIX44& m, S_VECTOR4 p) {
    S_VECTOR4 r = zuno::TransformPoint4(p, m);
    return {r.x / r.w, r.y / r.w, r.z / r.w, 1.0f};
}

TEST(ShadowFocusTest, TheUpHintSwitchesNearVertical) {
    struct Case {
        float y;
        float hintZ;
    };
    // The hint turns to z within about 0.00119 of a vertical unit y, on both sides of 1: 0.9988079
    // and 1.0011921 switch it, while 0.99863, which is 0.00137 away, does not.
    const Case cases[] = {{1.0f, 1}, {-1.0f, 1}, {0.9988079f, 1}, {1.0011921f, 1}, {0.99863f, 0}, {0.5f, 0}};
    for (const Case& c : cases) {
        const S_VECTOR4 hint = CShadowMapper::UpHint({0.0f, c.y, 0.0f, 0.0f});
        EXPECT_EQ(hint.z, c.hintZ) << c.y;
        EXPECT_EQ(hint.y, 1.0f - c.hintZ) << c.y;
    }
}

TEST(ShadowFocusTest, NoReceiversAndNoFrustumModeHandsOutNoCasterTest) {
    CShadowMapper mapper;
    SetViewer(&mapper);
    ASSERT_TRUE(mapper.ResetBounds());
    EXPECT_FALSE(mapper.ComputeFocusRegion());
    EXPECT_EQ(mapper.directional.receivers.min.x, zuno::kEmptyBoundMin);
    EXPECT_EQ(mapper.GetCasterTest(1, nullptr, 10), nullptr);
    // Neither receivers nor casters: the camera's view with (4,4) = 2 x far, and nothing drawn.
    mapper.drawnMask = 1;
    // The mask is set to 1 beforehand, so the 0 checked next must come from this call and not from
    // the default.
    EXPECT_FALSE(mapper.ComputeProjection());
    EXPECT_EQ(mapper.drawnMask, 0u);
    EXPECT_EQ(mapper.lightViewProjection.m[3][2], 50.0f);
    EXPECT_EQ(mapper.lightViewProjection.m[3][3], 400.0f);
    mapper.lightType = 4;
    EXPECT_FALSE(mapper.ResetBounds()) << "an unknown light type does nothing";
}

TEST(ShadowFocusTest, ADirectionalLightFitsItsMapToTheCastersOverTheReceivers) {
    CShadowMapper mapper;
    SetViewer(&mapper);
    const S_MATRIX44 ground = Box({20, 1, 20, 0}, {0, -1, 20, 1});
    mapper.receiverBoxes = &ground;
    mapper.receiverBoxCount = 1;
    ASSERT_TRUE(mapper.ResetBounds());
    ASSERT_TRUE(mapper.ComputeFocusRegion());
    EXPECT_EQ(mapper.receiverBoxes, nullptr) << "the focus consumes the boxes";
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, nullptr, 2);
    ASSERT_NE(caster, nullptr);
    // The tower spans x 2..6, y 0..10 and z 8..12, above the ground box. The other box spans x
    // 198..202, far past the ground's edge at 20.
    const S_MATRIX44 tower = Box({2, 5, 2, 0}, {4, 5, 10, 1});
    const S_MATRIX44 away = Box({2, 5, 2, 0}, {200, 5, 10, 1});
    EXPECT_EQ(caster(&mapper, &away), 0) << "outside the receivers in x";
    EXPECT_EQ(mapper.directional.castersFound, 0);
    // An accepted caster also counts towards the bounds that ComputeProjection fits, so the tests
    // must run between the focus and the projection.
    EXPECT_EQ(caster(&mapper, &tower), 1);
    EXPECT_EQ(mapper.GetReceiverTest(1)(&mapper, &ground), 1);
    ASSERT_TRUE(mapper.ComputeProjection());
    EXPECT_EQ(mapper.drawnMask, 1u);
    // The caster's box fills the map: its corners land on the edges, its top at depth 0.
    const S_VECTOR4 top = Project(mapper.lightViewProjection, {6, 10, 12, 1});
    // Only the size is checked, because which map edge the corner (4 + 2, 5 + 5, 10 + 2) reaches
    // depends on how the light's axes are turned.
    EXPECT_NEAR(std::fabs(top.x), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(top.y), 1.0f, 1e-4f);
    EXPECT_NEAR(top.z, 0.0f, 1e-4f);
    const S_VECTOR4 foot = Project(mapper.lightViewProjection, {4, 0, 10, 1});
    EXPECT_NEAR(foot.x, 0.0f, 1e-4f);
    EXPECT_GT(foot.z, 0.0f);
    EXPECT_LE(foot.z, 1.0f);
    EXPECT_LT(mapper.depthConstants[0].z, 0.0f) << "near - far";
}

TEST(ShadowFocusTest, ReceiversWithoutCastersFitTheReceiversAndDrawNothing) {
    CShadowMapper mapper;
    ASSERT_TRUE(FocusOnGround(&mapper));
    // No caster was tested, so the call reports false and leaves the mask empty, yet it still
    // writes a matrix, which the rest of the test measures.
    EXPECT_FALSE(mapper.ComputeProjection());
    EXPECT_EQ(mapper.drawnMask, 0u);
    const zuno::S_AABB& r = mapper.directional.receivers;
    const S_VECTOR4 centre = {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f, r.min.z, 1};
    // The receivers' bounds are kept in light space, so their centre goes back to the world before
    // the finished matrix is applied to it.
    const S_VECTOR4 world = zuno::TransformPoint4(centre, mapper.directional.inverseLightView);
    const S_VECTOR4 mapped = Project(mapper.lightViewProjection, world);
    EXPECT_NEAR(mapped.x, 0.0f, 1e-3f) << "centred on the receivers";
    EXPECT_NEAR(mapped.y, 0.0f, 1e-3f);
}

TEST(ShadowFocusTest, AZeroThickDepthRangeKeepsThePreviousMatrix) {
    CShadowMapper mapper;
    ASSERT_TRUE(FocusOnGround(&mapper));
    // A flat caster whose bottom touches the receivers' top: no depth between them.
    mapper.directional.casters = {{-5, -5, 3, 1}, {5, 5, 3, 1}};
    mapper.directional.receivers.max.z = 3.0f;
    mapper.directional.castersFound = 1;
    // The 42 is a marker that a recomputed matrix would overwrite. The call still returns true, as
    // a caster was counted.
    mapper.lightViewProjection.m[0][1] = 42.0f;
    const S_MATRIX44 before = mapper.lightViewProjection;
    EXPECT_TRUE(mapper.ComputeProjection());
    EXPECT_EQ(std::memcmp(&before, &mapper.lightViewProjection, sizeof before), 0);
}

TEST(ShadowFocusTest, ASpotLightFindsItsReceiversAndCastersInsideTheCone) {
    CShadowMapper mapper;
    SetViewer(&mapper);
    mapper.lightType = 3;
    mapper.lightVector1 = {0, 30, 20, 1};
    mapper.lightVector2 = {0, -1, 0, 0};
    mapper.spotRangeSquared = 100.0f * 100.0f;
    mapper.spotConeAngle = 0.5f;
    const S_MATRIX44 ground = Box({20, 1, 20, 0}, {0, -1, 20, 1});
    mapper.receiverBoxes = &ground;
    mapper.receiverBoxCount = 1;
    ASSERT_TRUE(mapper.ResetBounds());
    ASSERT_TRUE(mapper.ComputeFocusRegion());
    EXPECT_GT(mapper.spot.receivers.tanX, 0.0f);
    // The ground's top lies 30 below the light and reaches 20 sideways, a tangent of 0.667. The
    // cone allows only tan 0.5, about 0.546, so the cone has to cap the value.
    EXPECT_LE(mapper.spot.receivers.tanX, std::tan(0.5f) + 1e-5f);
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(3, nullptr, 1);
    ASSERT_NE(caster, nullptr);
    const S_MATRIX44 crate = Box({1, 1, 1, 0}, {0, 5, 20, 1});
    const S_MATRIX44 aside = Box({1, 1, 1, 0}, {80, 5, 20, 1});
    EXPECT_EQ(caster(&mapper, &aside), 0) << "outside the cone";
    EXPECT_EQ(caster(&mapper, &crate), 1);
    // The light is at height 30 and the crate's top at 5 + 1 = 6, which leaves 24.
    EXPECT_NEAR(mapper.nearestCasterDepth, 24.0f, 1e-4f);
    ASSERT_TRUE(mapper.ComputeProjection());
    EXPECT_EQ(mapper.drawnMask, 1u);
    const S_VECTOR4 centre = Project(mapper.lightViewProjection, {0, 5, 20, 1});
    EXPECT_NEAR(centre.x, 0.0f, 1e-4f) << "on the spot's axis";
    EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
}

TEST(ShadowFocusTest, PerspectiveProjectionsDegenerateWithoutCastersAndTakeAspectOneForAZeroTangent) {
    CShadowMapper mapper;
    mapper.lightType = 2;
    mapper.ResetBounds();
    EXPECT_FALSE(mapper.ComputeProjection());
    const S_VECTOR4 moved = zuno::TransformPoint4({3, 4, 5, 1}, mapper.lightViewProjection);
    EXPECT_EQ(moved.x, 0.0f);
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 0.0f) << "every point to the origin";

    mapper.point.castersFound = 1;
    // The last two values act as near 1 and far 10, so the depth constant below is (1 - 10) / 10 =
    // -0.9. The receivers' zero tangents win over the casters' 0.5, which makes the scale
    // infinite.
    mapper.point.receivers = {0.0f, 0.0f, 1.0f, 10.0f};
    mapper.point.casters = {0.5f, 0.5f, 1.0f, 10.0f};
    mapper.lightView = zuno::IdentityMatrix44();
    EXPECT_TRUE(mapper.ComputeProjection());
    EXPECT_TRUE(std::isinf(mapper.lightViewProjection.m[0][0]))
        << "aspect 1 with a zero tangent: -1 / (1 x 0)";
    EXPECT_NEAR(mapper.depthConstants[1].z, (1.0f - 10.0f) / 10.0f, 1e-6f);
    EXPECT_NEAR(mapper.depthConstants[1].w, 1.0f, 1e-6f);
}

}  // namespace
