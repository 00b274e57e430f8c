/*
 * Drives a rope of ten points through free fall, collisions, export to bones and pooling. Attach
 * sets the chain's parameters and PlaceOnBones puts its points on the skeleton; Simulate then
 * moves the points and runs constraint passes for segment lengths, floor and body, and
 * WriteBoneFrames turns the points back into bone matrices. UpdateSwingChain joins these stages
 * and picks between following the bones and swinging. The last test covers how unit models borrow
 * chains from the shared battle pool and give them back.
 */
#include "game/camera/swing_chain.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/unit_model.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr std::int32_t kBones = CSwingChain::kBonesNeeded;
constexpr float kStep = 1.0f / 60.0f;

// A skeleton whose chain bones hang straight down from (0, 100, 0), 6 apart.
struct SChainSkeleton {
    SChainSkeleton() {
        for (std::int32_t i = 0; i < kBones; ++i) {
            bones[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            // Translation sits in row 3 of the matrix. The spacing of 6 equals the chain's segment
            // length, so a chain placed on these bones starts unstretched, from y = 100 at its
            // first point to y = 46 at its tenth.
            if (i >= CSwingChain::kFirstBone)
                bones[i].m[3][1] = 100.0f - 6.0f * (i - CSwingChain::kFirstBone);
        }
    }
    S_MATRIX44 bones[kBones];
};

// The chain has its parameters but no placed points: a test must call PlaceOnBones or fill in the
// positions before it simulates.
CSwingChain AttachedChain() {
    CSwingChain chain;
    chain.Attach();
    return chain;
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SwingChainTest, AFreePointFallsByGravityTimesTheStepLessDamping) {
    SChainSkeleton skeleton;
    CSwingChain chain = AttachedChain();
    EXPECT_EQ(chain.iterationCount, 32);
    EXPECT_EQ(chain.pointCount, 10);
    chain.PlaceOnBones(skeleton.bones);
    EXPECT_EQ(chain.initialised, 1);
    // Without constraint passes only the integration shows: 1200 x 1/60 = 20, kept 70 %.
    chain.iterationCount = 0;
    // With no passes nothing pins the first point to the anchor, so it falls 14 like the rest. The
    // floor at -1000 and the null body keep collisions out of the result.
    chain.Simulate(-1000.0f, kStep, chain.points[0].position, nullptr);
    for (std::int32_t i = 0; i < CSwingChain::kPointCount; ++i)
        EXPECT_NEAR(chain.points[i].position.y, 100.0f - 6.0f * i - 14.0f, 1e-3f) << i;
    // A step too short to count changes nothing.
    const CSwingChain before = chain;
    // The comparison covers the previous positions too, so a skipped step must not disturb the
    // stored motion either.
    chain.Simulate(-1000.0f, 1e-6f, chain.points[0].position, nullptr);
    EXPECT_EQ(std::memcmp(&before.points, &chain.points, sizeof chain.points), 0);
}

TEST(SwingChainTest, ThousandStepsKeepSegmentsFloorAndBody) {
    SChainSkeleton skeleton;
    CSwingChain chain = AttachedChain();
    chain.PlaceOnBones(skeleton.bones);
    // The body reaches from y = 50 to y = 110 around an axis at x = 4. The rope is 9 * 6 = 54 long
    // and would hang from 100 down to 46, so the floor at 60 has to hold its lower end up.
    const SSwingBodyCapsule body = {{4.0f, 80.0f, 0.0f, 1.0f}, 10.0f, 60.0f};
    const float floor = 60.0f;
    for (int step = 0; step < 1000; ++step) {
        // The anchor circles above the body, so the rope swings into it and onto the floor.
        const float angle = 0.05f * static_cast<float>(step);
        const S_VECTOR4 anchor = {20.0f * std::cos(angle), 100.0f, 20.0f * std::sin(angle), 1.0f};
        chain.Simulate(floor, kStep, anchor, &body);
    }
    for (std::int32_t i = 0; i < CSwingChain::kPointCount; ++i) {
        const S_VECTOR4& p = chain.points[i].position;
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
        EXPECT_GE(p.y, floor) << i;
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        // Gravity's pull each step stretches the rope a little towards its anchor (6.55 at the top here).
        if (i + 1 < CSwingChain::kPointCount) {
            EXPECT_NEAR(Distance(p, chain.points[i + 1].position), 6.0f, 0.75f) << i;
        }
        // The first point is left out because it is tied to the anchor, and points above or below
        // the body's height span are not held to its radius. The slack of 0.5 leaves room for
        // segment pulls that work against the push outwards.
        if (i > 0 && p.y >= body.centre.y - body.height / 2 && p.y <= body.centre.y + body.height / 2) {
            EXPECT_GE(std::hypot(p.x - body.centre.x, p.z - body.centre.z), body.radius - 0.5f) << i;
        }
    }
}

TEST(SwingChainTest, PointsInsideTheBodyLeaveItHorizontally) {
    // A level chain through a tall body: pushes and segment pulls keep it at its height, outside the body.
    CSwingChain chain = AttachedChain();
    // Without gravity any change of height would have to come from a push or a pull, so y = 0 at
    // the end shows that both act horizontally here.
    chain.gravity = 0.0f;
    for (std::int32_t i = 0; i < CSwingChain::kPointCount; ++i) {
        // The points lie at x = 3 with z from -27 to 27. Those at z = -9, -3, 3 and 9 start inside
        // the radius of 10, as sqrt(3 * 3 + 9 * 9) = 9.49; their neighbours at z = -15 and 15
        // start outside.
        chain.points[i].position = {3.0f, 0.0f, -27.0f + 6.0f * i, 1.0f};
        // Equal positions mean no starting speed.
        chain.points[i].previousPosition = chain.points[i].position;
    }
    const SSwingBodyCapsule body = {{0.0f, 0.0f, 0.0f, 1.0f}, 10.0f, 100.0f};
    for (int step = 0; step < 20; ++step) chain.Simulate(-50.0f, kStep, chain.points[0].position, &body);
    for (std::int32_t i = 1; i < CSwingChain::kPointCount; ++i) {
        const S_VECTOR4& p = chain.points[i].position;
        EXPECT_FLOAT_EQ(p.y, 0.0f) << i;
        EXPECT_GE(std::hypot(p.x, p.z), 9.5f) << i;
    }
    // A point on the body's axis has nowhere to go and stays put rather than turning into NaN.
    CSwingChain axis = AttachedChain();
    axis.gravity = 0.0f;
    axis.iterationCount = 1;
    // All points coincide on the axis, so neither the push nor the segment pull has a direction to
    // normalise.
    for (SwingPoint& point : axis.points) point = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    axis.Simulate(-50.0f, kStep, {0.0f, 0.0f, 0.0f, 1.0f}, &body);
    for (const SwingPoint& point : axis.points) EXPECT_FALSE(std::isnan(point.position.x));
}

// Rows 0 to 2 of a bone are its axes and row 3 is its place. In every case the third axis is the
// first crossed with the second: z cross y gives -x.
TEST(SwingChainTest, BoneFramesPointAlongTheChain) {
    const struct {
        S_VECTOR4 direction;
        S_VECTOR4 second;
        S_VECTOR4 third;
    } cases[] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        // Along the world's z the frame is built from the up axis instead.
        {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
        {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CSwingChain chain = AttachedChain();
        for (std::int32_t i = 0; i < CSwingChain::kPointCount; ++i)
            chain.points[i].position = {c.direction.x * 6.0f * i, 5.0f, c.direction.z * 6.0f * i, 1.0f};
        SChainSkeleton skeleton;
        chain.WriteBoneFrames(skeleton.bones);
        // The loop includes the last point, which has no next point to aim at and must still get
        // the same frame as the others.
        for (std::int32_t i = 0; i < CSwingChain::kPointCount; ++i) {
            const S_MATRIX44& m = skeleton.bones[CSwingChain::kFirstBone + i];
            const float expected[3][3] = {{c.direction.x, c.direction.y, c.direction.z},
                                          {c.second.x, c.second.y, c.second.z},
                                          {c.third.x, c.third.y, c.third.z}};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.m[r][k], expected[r][k], 1e-5f) << i << " " << r;
            EXPECT_FLOAT_EQ(m.m[3][1], 5.0f);
        }
    }
    // Coincident points give the first axis (1, 0, 0).
    CSwingChain still = AttachedChain();
    for (SwingPoint& point : still.points) point.position = {2.0f, 2.0f, 2.0f, 1.0f};
    SChainSkeleton skeleton;
    still.WriteBoneFrames(skeleton.bones);
    EXPECT_FLOAT_EQ(skeleton.bones[CSwingChain::kFirstBone].m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(skeleton.bones[CSwingChain::kFirstBone].m[1][1], 1.0f);
}

TEST(SwingChainTest, TheSwingFlagChoosesBetweenFollowingAndSwinging) {
    SChainSkeleton skeleton;
    CSwingChain chain = AttachedChain();
    SSwingChainStep step;
    step.dt = kStep;
    step.floorHeight = -1000.0f;
    // The body stands 500 units to the side, so it never touches the rope.
    step.body = {{500.0f, 0.0f, 0.0f, 1.0f}, 10.0f, 100.0f};

    // Flag off: the first step places the points, the next ones follow the bones; bones stay the motion's.
    UpdateSwingChain(step, &chain, skeleton.bones, kBones);
    EXPECT_EQ(chain.initialised, 1);
    // Moves one bone between two following steps. The point must take the new x of 7 and keep 0 as
    // its previous x, so that the bone's last movement is there as the point's speed.
    skeleton.bones[CSwingChain::kFirstBone + 3].m[3][0] = 7.0f;
    const SChainSkeleton unchanged = skeleton;
    UpdateSwingChain(step, &chain, skeleton.bones, kBones);
    EXPECT_FLOAT_EQ(chain.points[3].position.x, 7.0f);
    EXPECT_FLOAT_EQ(chain.points[3].previousPosition.x, 0.0f);
    EXPECT_EQ(std::memcmp(skeleton.bones, unchanged.bones, sizeof skeleton.bones), 0);

    // Flag on: the rope swings from bone 41 and its frames replace bones 41 to 50.
    step.swinging = true;
    UpdateSwingChain(step, &chain, skeleton.bones, kBones);
    const S_MATRIX44& last = skeleton.bones[CSwingChain::kFirstBone + 9];
    EXPECT_FLOAT_EQ(last.m[3][1], chain.points[9].position.y);
    EXPECT_FLOAT_EQ(skeleton.bones[CSwingChain::kFirstBone].m[3][1], chain.points[0].position.y);

    // A skeleton without bones 41 to 50 is left alone.
    CSwingChain fresh = AttachedChain();
    SChainSkeleton small;
    // The array is full size, but the count passed is one short of what the chain needs. The
    // update must go by the count and not even place the points.
    UpdateSwingChain(step, &fresh, small.bones, kBones - 1);
    EXPECT_EQ(fresh.initialised, 0);
}

TEST(SwingChainTest, UnitModelsTakeChainsFromTheBattlePool) {
    constexpr std::int64_t kHeap = 1 << 17;
    auto buffer = std::make_unique<std::uint8_t[]>(kHeap);
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.get(), kHeap, 16);
    // Room for two chains against three models, so the third attach has to fail and leave its
    // pointer null.
    ASSERT_EQ(BattleSwingChains.Init(2, &heap), 1);
    CUnitModel models[3];
    EXPECT_TRUE(models[0].AttachSwingChain());
    EXPECT_EQ(models[0].swingChain->segmentLength, 6.0f);
    EXPECT_EQ(models[0].swingChain->initialised, 0);
    EXPECT_TRUE(models[1].AttachSwingChain());
    EXPECT_FALSE(models[2].AttachSwingChain());
    EXPECT_EQ(models[2].swingChain, nullptr);
    // Releasing a model hands its chain back to the pool; the count drops from 2 to 1, and the
    // model refused before can now attach.
    models[0].Release();
    EXPECT_EQ(models[0].swingChain, nullptr);
    EXPECT_EQ(BattleSwingChains.activeCount, 1);
    EXPECT_TRUE(models[2].AttachSwingChain());
    models[1].Release();
    models[2].Release();
    EXPECT_EQ(BattleSwingChains.activeCount, 0);
    // The pool is a global, while its memory comes from this test's heap. It must be emptied
    // before that heap goes away, and zero bytes in use shows that it returned everything.
    BattleSwingChains.ReleaseAll();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

}  // namespace
