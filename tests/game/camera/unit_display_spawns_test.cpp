/*
 * Runs the spawning side of a unit's display requests against a real effect pool and manager:
 * queued bone requests, burst effects, and effects that follow a matrix owned by the caller, plus
 * the lookup of voice effect rows. The fixture lends the unit a model with one bone, shown in view
 * 0, and a table whose rows all lead to one effect. Requests are pushed first and turned into
 * effects by a later SpawnBoneRequests call, which empties the queue whether or not anything
 * spawned. The tests then read the live effects back from the pool.
 */
#include "game/camera/unit_display_spawns.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/unit_display_requests.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using I = CEffectInstance;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

TEST(VoiceEffectRowsTest, EachVoiceEventHasItsRowsAndOthersTakeTheFirst) {
    const struct {
        std::int32_t event;
        std::uint16_t a;
        std::uint16_t b;
    } cases[] = {{1, 100, 109}, {2, 101, 110}, {3, 104, 113}, {4, 105, 114}, {5, 107, 116}, {6, 103, 112},
                 {7, 103, 112}, {8, 108, 117}, {9, 100, 109}, {10, 106, 115}, {0, 100, 109}, {11, 100, 109}};
    // Events 0 and 11 lie on either side of the range 1 to 10 and fall back to event 1's rows, 100
    // and 109. The second argument of GetVoiceEffectRowA must not change the row, so both 0 and 1
    // are tried.
    for (const auto& c : cases) {
        EXPECT_EQ(GetVoiceEffectRowA(c.event, 0), c.a) << c.event;
        EXPECT_EQ(GetVoiceEffectRowA(c.event, 1), c.a) << c.event;
        EXPECT_EQ(GetVoiceEffectRowB(c.event), c.b) << c.event;
    }
}

class UnitDisplaySpawnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pools = CreateEffectInstancePool(&heap);
        ASSERT_NE(pools, nullptr);
        manager = CreateEffectManager(&heap);
        // All 140 rows hold 0 and so share one effect, which lets a test change what any row
        // spawns through spawns.info[0]. Row 140 is the first past the table.
        ASSERT_TRUE(spawns.SetUp(manager, pools, &heap, std::vector<std::uint16_t>(140, 0), 1));
        instance.ResetForUse();
        instance.CurrentHalf().flags |= CUnitModel::kFrameVisiblePlayer0;
        instance.CurrentHalf().viewColours[0] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) bone.m[i][i] = 1.0f;
        bone.m[3][1] = 150.0f;
        instance.binding.current = &bone;
        instance.binding.boneCount = 1;
        unit->model.instance = &instance;
        // Budget 2 is the one named by the third argument of PushBoneRequest in the budget test.
        manager->spawnBudgets.budgets[2] = {0, 4, 60, 0};
    }
    void TearDown() override {
        // The model instance belongs to the fixture and is merely lent to the unit, so it is taken
        // back before the release calls.
        unit->model.instance = nullptr;
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }

    // Declared first and therefore destroyed last, after the members that were set up with memory
    // from it.
    CFailingAllocator heap{16 << 20};
    CEffectInstancePool* pools = nullptr;
    CEffectManager* manager = nullptr;
    CEffectSpawnFixture spawns;
    CModelInstance instance;
    S_MATRIX44 bone = {};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    CUnitDisplayRequests requests;
};

// Four requests queue and a fifth is refused; near the camera each spawn costs two units of its budget, so
// the budget of 4 is used up after two and the rest spawn nothing; the queue is empty afterwards.
TEST_F(UnitDisplaySpawnsTest, BoneRequestsSpawnWithinTheirBudget) {
    const S_VECTOR4 at = {10.0f, 20.0f, 30.0f, 1.0f};
    for (int i = 0; i < 4; ++i) ASSERT_NE(requests.PushBoneRequest(100, &at, 2), nullptr);
    EXPECT_EQ(requests.PushBoneRequest(100, &at, 2), nullptr) << "a fifth request";
    instance.CurrentHalf().viewDistance[0] = 1000.0f;
    requests.SpawnBoneRequests(unit.get());
    EXPECT_EQ(requests.boneRequestCount, 0);
    ASSERT_EQ(spawns.LiveWorldEffects().size(), 2u);
    EXPECT_EQ(manager->spawnBudgets.budgets[2].used, 4);
    const I* effect = spawns.LiveWorldEffects()[0];
    EXPECT_EQ(effect->userId, 100);
    EXPECT_NE(effect->flags & I::kFlagRestartPending, 0u);

    // Far from the camera a spawn costs one unit.
    pools->StopAll();
    // Starts the second round from an unused budget, so the 4 read at the end is four spawns of
    // one unit each and not what the first round left behind.
    manager->spawnBudgets.budgets[2].used = 0;
    instance.CurrentHalf().viewDistance[0] = 5000.0f;
    for (int i = 0; i < 4; ++i) requests.PushBoneRequest(100, &at, 2);
    requests.SpawnBoneRequests(unit.get());
    EXPECT_EQ(spawns.LiveWorldEffects().size(), 4u);
    EXPECT_EQ(manager->spawnBudgets.budgets[2].used, 4);
}

// A request straight down on a bone gets a valid frame (up x), placed at the bone; a bone past the model's
// bones, or a model not shown, spawns nothing.
TEST_F(UnitDisplaySpawnsTest, ADirectionStraightDownGetsAValidFrame) {
    // No position is given, so the place has to come from the bone: the effect ends up at height
    // 150, where SetUp put bone 0.
    SBoneEffectRequest* request = requests.PushBoneRequest(101, nullptr, -1);
    ASSERT_NE(request, nullptr);
    request->bone = 0;
    // This direction is parallel to the vertical axis. A frame built from a cross product with
    // that axis would collapse to rows of length 0, which the length check below would catch.
    request->direction = {0.0f, -1.0f, 0.0f, 0.0f};
    SBoneEffectRequest* missing = requests.PushBoneRequest(101, nullptr, -1);
    // The model has one bone, so index 5 names none. This request is dropped without holding up
    // the one for bone 0, hence one effect from two requests.
    missing->bone = 5;
    requests.SpawnBoneRequests(unit.get());
    ASSERT_EQ(spawns.LiveWorldEffects().size(), 1u);
    const I* effect = spawns.LiveWorldEffects()[0];
    ASSERT_NE(effect->transformSource, nullptr);
    const S_MATRIX44& m = *effect->transformSource;
    for (int r = 0; r < 3; ++r) {
        const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f) << "row " << r;
    }
    EXPECT_FLOAT_EQ(m.m[2][1], -1.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 150.0f);

    pools->StopAll();
    // With w at 0 the model counts as not shown. The queue still has to be emptied, or the old
    // request would spawn once the model shows again.
    instance.CurrentHalf().viewColours[0].w = 0.0f;
    requests.PushBoneRequest(101, nullptr, -1);
    requests.SpawnBoneRequests(unit.get());
    EXPECT_TRUE(spawns.LiveWorldEffects().empty());
    EXPECT_EQ(requests.boneRequestCount, 0);
}

TEST_F(UnitDisplaySpawnsTest, BurstsTakeTheRowOfTheirKindAndOneRandomDraw) {
    const struct {
        std::int32_t kind;
        int started;
        std::int16_t row;
    } cases[] = {{0, 1, 131}, {1, 1, 134}, {2, 1, 134}, {3, 0, -1}};
    // The random state is shared by the whole program, so it is put back at the end and the draws
    // made here do not shift later ones.
    const std::uint32_t saved = RandomState.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        pools->StopAll();
        SBurstEffectNode node;
        const std::uint32_t before = RandomState.load();
        EXPECT_EQ(StartBurstEffect(&node, unit.get(), c.kind, {5.0f, 0.0f, 7.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}),
                  c.started);
        // Kind 3 starts nothing and still moves the state, so the draw does not depend on the
        // kind.
        EXPECT_NE(RandomState.load(), before) << "one draw";
        if (c.started == 0) {
            EXPECT_TRUE(spawns.LiveWorldEffects().empty());
            continue;
        }
        ASSERT_EQ(node.instance, spawns.LiveWorldEffects()[0]);
        EXPECT_EQ(node.owner, unit.get());
        EXPECT_EQ(node.instance->userId, c.row);
        // Both bits of 0x42 are required, so the masked value is compared with 0x42 and not merely
        // with 0.
        EXPECT_EQ(node.instance->hideBits & 0x42, 0x42);
        EXPECT_NE(node.instance->flags & I::kFlagStartPending, 0u);
    }
    RandomState = saved;
}

// A followed row follows the caller's matrix itself, kept, with an identity local matrix; the effect's
// ground flag gives it a behaviour and its position-only flag the instance's. A row past the table, a view
// cluster's row and a view-tested effect that no view sees spawn nothing.
TEST_F(UnitDisplaySpawnsTest, AFollowedRowFollowsTheCallersMatrix) {
    S_MATRIX44 followed = {};
    for (int i = 0; i < 4; ++i) followed.m[i][i] = 1.0f;
    // The offset of 40 must stay in the followed matrix. If it were copied into the local matrix
    // too, it would count twice, so the local translation is expected to be 0.
    followed.m[3][0] = 40.0f;
    spawns.info[0].flags |= SEffectInfo::kFlagAlignToGround | SEffectInfo::kFlagPositionOnly;
    I* effect = SpawnEffectFollowing(120, &followed);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(spawns.LiveWorldEffects().size(), 1u);
    EXPECT_EQ(effect->userId, 120);
    // The same address, not an equal matrix: the effect reads the caller's matrix through this
    // pointer, so that matrix has to outlive the effect or be let go first.
    EXPECT_EQ(effect->transformSource, &followed);
    EXPECT_NE(effect->flags & I::kFlagKeep, 0u);
    EXPECT_NE(effect->flags & I::kFlagPositionOnly, 0u);
    EXPECT_NE(effect->behaviour, nullptr);
    EXPECT_FLOAT_EQ(effect->localMatrix.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(effect->localMatrix.m[0][0], 1.0f);
    effect->RequestStop();
    EXPECT_EQ(effect->flags & I::kFlagStopRequested, 0u) << "kept";

    pools->StopAll();
    // Assigned rather than or-ed, so the ground and position-only flags of the first round are
    // gone and the same row now yields neither a behaviour nor the instance flag.
    spawns.info[0].flags = SEffectInfo::kFlagEndless;
    effect = SpawnEffectFollowing(120, &followed);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->behaviour, nullptr);
    EXPECT_EQ(effect->flags & I::kFlagPositionOnly, 0u);

    pools->StopAll();
    EXPECT_EQ(SpawnEffectFollowing(140, &followed), nullptr) << "past the table";
    manager->clusterRows[1][2] = 120;
    EXPECT_EQ(SpawnEffectFollowing(120, &followed), nullptr) << "merged into view 1's clusters";
    // Taken out again so that the next refusal can come from the view test alone.
    manager->clusterRows[1][2] = CEffectManager::kNoClusterRow;
    spawns.info[0].flags |= SEffectInfo::kFlagScreen;
    EXPECT_EQ(SpawnEffectFollowing(120, &followed), nullptr) << "no battle view sees it";
    EXPECT_TRUE(spawns.LiveWorldEffects().empty());
}

}  // namespace
