// The light-space perspective shadow mapper: when it warps, its near distance and tangent, the caster point
// buffer it takes from the frame arena, and the fits of both the warped and the plain projection.
#include "engine/render/lsp_shadow_mapper.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"

namespace {

using zuno::CLSPShadowMapper;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// Builds a box matrix for row vectors: the first three rows are the half extents along the axes
// and the fourth is the centre. The corners are the points (±1, ±1, ±1, 1) times this matrix; the
// w of both arguments is ignored.
S_MATRIX44 Box(S_VECTOR4 half, S_VECTOR4 centre) {
    return {{{half.x, 0, 0, 0}, {0, half.y, 0, 0}, {0, 0, half.z, 0}, {centre.x, centre.y, centre.z, 1}}};
}

// A slab with its top at y = 0: x from -40 to 40, y from -2 to 0, z from -10 to 70.
const S_MATRIX44 kGround = Box({40, 1, 40, 0}, {0, -1, 30, 1});

class LspShadowMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        arena.Setup(arenaBuffer.get(), kArenaBytes, 16);
        // A viewer at (0, 10, -20) looking along +z, near 1, far 100; the light straight down.
        Look({0, 10, 0, 1});
        mapper.lightType = 1;
        mapper.lightVector1 = {0, -1, 0, 0};
    }

    void Look(S_VECTOR4 target) {
        zuno::S_CAMERA& camera = mapper.lightCamera;
        camera.eye = {0, 10, -20, 1};
        camera.target = target;
        // Looking straight down, the up vector leans forward.
        const bool down = std::fabs(target.x - camera.eye.x) + std::fabs(target.z - camera.eye.z) < 1e-3f;
        // An up vector parallel to the view direction gives a zero cross product and so no camera
        // basis, and y is that direction when eye and target share x and z.
        camera.up = down ? S_VECTOR4{0, 0, 1, 0} : S_VECTOR4{0, 1, 0, 0};
        camera.nearClip = 1.0f;
        camera.farClip = 100.0f;
        camera.fieldOfView = 1.0471976f;
        camera.aspect = 16.0f / 9.0f;
    }

    // Runs the opening steps of a frame in their order: receivers, ResetBounds, then the focus
    // region, whose result is returned. The mapper is given the pointer itself, so the box must
    // live as long as the mapper may read it.
    bool Focus(const S_MATRIX44* ground = &kGround) {
        mapper.receiverBoxes = ground;
        mapper.receiverBoxCount = 1;
        EXPECT_TRUE(mapper.ResetBounds());
        return mapper.ComputeFocusRegion();
    }

    static constexpr std::int32_t kArenaBytes = 1 << 16;
    // Members are destroyed in reverse order: first the mapper, which can still hold points from
    // the arena, then the arena, then the memory under it.
    std::unique_ptr<std::uint8_t[]> arenaBuffer{new std::uint8_t[kArenaBytes]};
    zuno::CMemoryAllocator arena;
    CLSPShadowMapper mapper;
};

TEST_F(LspShadowMapperTest, ItWarpsUnlessTheViewRunsAlongTheLight) {
    struct Case {
        S_VECTOR4 target;
        std::uint8_t warp;
    };
    const float along = 0.995f;
    // along and across are the sides of a unit vector, so the third target lies 10 units from the
    // eye with |cos gamma| = 0.995, just past the limit. The fourth case does the same with 0.9
    // and sqrt(1 - 0.81) = sqrt(0.19), which still warps.
    const float across = std::sqrt(1.0f - along * along);
    const Case cases[] = {
        {{0, 10, 0, 1}, 1},                               // cos gamma 0
        {{0, -90, -20, 1}, 0},                            // looking down the light
        {{0, 10 - along * 10, -20 + across * 10, 1}, 0},  // |cos gamma| above 0.99
        {{0, 10 - 0.9f * 10, -20 + std::sqrt(0.19f) * 10, 1}, 1},
    };
    for (const Case& c : cases) {
        Look(c.target);
        Focus();
        EXPECT_EQ(mapper.settings.warpActive, c.warp) << c.target.y << " " << c.target.z;
    }
}

TEST_F(LspShadowMapperTest, TheAutomaticNearDistanceAndTheWarpTangent) {
    mapper.settings.automaticNear = 1;
    ASSERT_TRUE(Focus());
    EXPECT_EQ(mapper.settings.nearFormulaActive, 1);
    // The view runs along +z and the light along -y, a right angle, so the division in the near
    // distance changes nothing: (10 + 1) / 1 = 11.
    EXPECT_FLOAT_EQ(mapper.settings.sinGamma, 1.0f);
    EXPECT_FLOAT_EQ(mapper.warp.nearDistance, 11.0f) << "(sqrt(1 x 100) + 1) / sin 90";
    EXPECT_LE(mapper.warp.warpFrustum.tanY, std::tan(0.031415928f));
    EXPECT_GT(mapper.warp.warpFrustum.tanX, 0.0f);
    // 0x37 is 110111 in binary: of six plane bits only bit 3 is clear, and that side is the open
    // one.
    EXPECT_EQ(mapper.warp.focus.planeMask, 0x37u) << "opened towards the light";
}

TEST_F(LspShadowMapperTest, EachFrameWarpsFromItsOwnCamerasNearDistanceUnlessOneIsSet) {
    // The warp's move along the light for a camera near plane, from a mapper that works the distance out
    // every frame.
    const auto automaticMove = [this](float nearClip) {
        // A new mapper has no distance left over from an earlier frame, so its offset is what the
        // tested mapper must reach when it works the distance out again.
        CLSPShadowMapper fresh;
        fresh.lightType = 1;
        fresh.lightVector1 = mapper.lightVector1;
        fresh.lightCamera = mapper.lightCamera;
        fresh.lightCamera.nearClip = nearClip;
        fresh.settings.automaticNear = 1;
        fresh.receiverBoxes = &kGround;
        fresh.receiverBoxCount = 1;
        EXPECT_TRUE(fresh.ResetBounds());
        EXPECT_TRUE(fresh.ComputeFocusRegion());
        return fresh.warp.offset.z;
    };
    struct Case {
        const char* what;
        std::uint8_t automatic;
        float setDistance;
    };
    // A distance of 0 counts as not set, so the first two cases must both follow the camera; only
    // the third may keep its value.
    const Case cases[] = {{"none set", 0, 0.0f}, {"computed each frame", 1, 0.0f}, {"a set distance", 0, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLSPShadowMapper& m = mapper;
        m.settings.automaticNear = c.automatic;
        m.warp.nearDistance = c.setDistance;
        // A cut-scene camera with a far near plane first, then the battle's camera.
        for (const float nearClip : {20.0f, 1.0f}) {
            // Near 20 gives sqrt(20 x 100) + 20, about 64.7, and near 1 gives 11. A distance kept
            // from the first frame would therefore show in the second, and the set distance of 50
            // matches neither.
            m.lightCamera.nearClip = nearClip;
            ASSERT_TRUE(Focus());
            if (c.setDistance > 0.0f) {
                EXPECT_FLOAT_EQ(m.warp.nearDistance, c.setDistance);
                EXPECT_NE(m.warp.offset.z, automaticMove(nearClip)) << nearClip;
            } else {
                EXPECT_FLOAT_EQ(m.warp.offset.z, automaticMove(nearClip)) << nearClip;
            }
        }
    }
}

TEST_F(LspShadowMapperTest, TheCasterTestTakesItsPointBufferFromTheFrameArena) {
    ASSERT_TRUE(Focus());
    const std::int32_t before = arena.BytesInUse();
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, &arena, 10);
    ASSERT_NE(caster, nullptr);
    // Each caster is allowed 24 points, so 10 casters make 240. A point is four floats, 16 bytes,
    // which gives the 384 bytes per caster used below.
    EXPECT_EQ(mapper.warp.pointCapacity, 240);
    EXPECT_EQ(mapper.warp.pointCount, 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapper.warp.points) % 16, 0u);
    EXPECT_GE(arena.BytesInUse() - before, 10 * 384 + 19);
    // The next frames keep the buffer while they ask for no more casters, and take a larger one when they do.
    const zuno::S_VECTOR4* kept = mapper.warp.points;
    const std::int32_t held = arena.BytesInUse();
    ASSERT_TRUE(Focus());
    ASSERT_NE(mapper.GetCasterTest(1, &arena, 6), nullptr);
    EXPECT_EQ(mapper.warp.points, kept);
    // The capacity is this frame's limit, 6 x 24, and not the size of the buffer, which still has
    // room for 240 points.
    EXPECT_EQ(mapper.warp.pointCapacity, 144);
    EXPECT_EQ(arena.BytesInUse(), held);
    ASSERT_TRUE(Focus());
    ASSERT_NE(mapper.GetCasterTest(1, &arena, 20), nullptr);
    EXPECT_EQ(mapper.warp.pointCapacity, 480);
    EXPECT_GE(arena.BytesInUse() - before, 20 * 384 + 19);
    // Holding both buffers would take (10 + 20) x 384 = 11520 bytes, so a lower figure shows that
    // the old one was returned.
    EXPECT_LT(arena.BytesInUse() - before, 30 * 384) << "the smaller buffer went back";
    mapper.ReleaseCasterPoints();
    EXPECT_EQ(arena.BytesInUse(), before);
    EXPECT_EQ(mapper.warp.points, nullptr);
    ASSERT_TRUE(Focus());
    EXPECT_EQ(mapper.GetCasterTest(2, &arena, 10), nullptr) << "directional only";
    EXPECT_EQ(mapper.GetCasterTest(1, &arena, 0), nullptr) << "no casters";
}

TEST_F(LspShadowMapperTest, AWarpedFrameDrawsItsCastersAndResetEmptiesTheSums) {
    ASSERT_TRUE(Focus());
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, &arena, 2);
    ASSERT_NE(caster, nullptr);
    // The tower stands on the slab: x from 1 to 5, y from 0 to 10, z from 18 to 22. The other box
    // is 180 units behind the viewer, well beyond the slab's near edge at z = -10.
    const S_MATRIX44 tower = Box({2, 5, 2, 0}, {3, 5, 20, 1});
    const S_MATRIX44 behind = Box({2, 5, 2, 0}, {3, 5, -200, 1});
    EXPECT_EQ(caster(&mapper, &behind), 0) << "far outside the receivers";
    EXPECT_EQ(caster(&mapper, &tower), 1);
    EXPECT_GT(mapper.warp.pointCount, 0);
    EXPECT_GT(mapper.warp.sumWeights[0], 0.0f);
    EXPECT_EQ(mapper.GetReceiverTest(1)(&mapper, &kGround), 1);
    // The projection comes after the caster tests, because those gather the points and sums for
    // the frame.
    ASSERT_TRUE(mapper.ComputeProjection());
    EXPECT_EQ(mapper.drawnMask, 1u);
    EXPECT_EQ(mapper.lightBasisDirty, 1);
    S_VECTOR4 centre = zuno::TransformPoint4({3, 5, 20, 1}, mapper.lightViewProjection);
    // A warped projection is a perspective one, so the point has to be divided by w before it can
    // be compared with the map's range of -1 to 1.
    centre = {centre.x / centre.w, centre.y / centre.w, centre.z / centre.w, 1};
    EXPECT_LE(std::fabs(centre.x), 1.0f);
    EXPECT_LE(std::fabs(centre.y), 1.0f);

    ASSERT_TRUE(mapper.ResetBounds());
    EXPECT_EQ(mapper.warp.pointCount, 0);
    EXPECT_EQ(mapper.warp.sumX, 0.0f);
    EXPECT_EQ(mapper.warp.sumY, 0.0f);
    EXPECT_EQ(mapper.warp.sumWeights[0], 0.0f);
    EXPECT_EQ(mapper.warp.sumWeights[1], 0.0f);
    EXPECT_EQ(mapper.warp.castersFound, 0);
}

// A traversal that tests more objects than it counted must not write past the point buffer.
TEST_F(LspShadowMapperTest, AFullPointBufferDropsFurtherPoints) {
    ASSERT_TRUE(Focus());
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, &arena, 1);
    ASSERT_NE(caster, nullptr);
    // Room was asked for one caster, 24 points, and six crates are tested, so the later ones find
    // the buffer full.
    for (int i = 0; i < 6; ++i) {
        const S_MATRIX44 crate = Box({3, 3, 3, 0}, {-9.0f + 3 * i, 3, 10.0f + 4 * i, 1});
        caster(&mapper, &crate);
    }
    EXPECT_EQ(mapper.warp.pointCapacity, 24);
    EXPECT_EQ(mapper.warp.pointCount, 24) << "full, and nothing written past it";
    EXPECT_EQ(mapper.warp.castersFound, 1);
}

TEST_F(LspShadowMapperTest, WithoutReceiversNoCasterTestIsHandedOutAndNothingIsDrawn) {
    mapper.receiverBoxes = nullptr;
    ASSERT_TRUE(mapper.ResetBounds());
    EXPECT_FALSE(mapper.ComputeFocusRegion());
    // Set beforehand, so the 0 seen afterwards was written by GetCasterTest: without a focus
    // region no caster will be tested, and it runs the projection itself.
    mapper.drawnMask = 1;
    EXPECT_EQ(mapper.GetCasterTest(1, &arena, 4), nullptr);
    EXPECT_EQ(mapper.drawnMask, 0u) << "the projection ran at once";
    EXPECT_EQ(mapper.lightViewProjection.m[3][3], 200.0f) << "2 x far";
}

TEST_F(LspShadowMapperTest, AlongTheLightItFitsAnOrthographicMapToCastersOverReceivers) {
    Look({0, -90, -20, 1});
    // The slab is moved under the viewer, who now looks straight down from z = -20.
    const S_MATRIX44 below = Box({40, 1, 40, 0}, {0, -1, -20, 1});
    ASSERT_TRUE(Focus(&below));
    ASSERT_EQ(mapper.settings.warpActive, 0);
    zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, &arena, 1);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(mapper.warp.points, nullptr) << "no buffer without warping";
    const S_MATRIX44 tower = Box({2, 5, 2, 0}, {3, 5, -20, 1});
    EXPECT_EQ(caster(&mapper, &tower), 1);
    ASSERT_TRUE(mapper.ComputeProjection());
    // This is a top corner of the tower, which spans x 1 to 5, y 0 to 10 and z -22 to -18. The map
    // is fitted to the tower and not to the much wider slab, so the corner falls on the map's edge
    // in x and y. It has depth 0 because the top is what the light from above meets first. The
    // absolute values leave the direction of the map's axes open.
    const S_VECTOR4 top = zuno::TransformPoint4({5, 10, -18, 1}, mapper.lightViewProjection);
    EXPECT_NEAR(std::fabs(top.x), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(top.y), 1.0f, 1e-4f);
    EXPECT_NEAR(top.z, 0.0f, 1e-4f);
}

}  // namespace
