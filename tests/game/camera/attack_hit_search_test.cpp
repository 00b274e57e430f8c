#include "game/camera/attack_hit_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using Layout = STable30Layout;
using zuno::S_VECTOR4;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kUnitRadius = 40.0f;
constexpr float kUnitHeight = 170.0f;
// The grid the half is centred on spans 0 to 12,800 on both axes.
constexpr S_VECTOR4 kGridCentre = {6000.0f, 0.0f, 6000.0f, 1.0f};

// A sphere of radius 20 flying 300 units a nominal frame for ten seconds, striking all the while.
TestAttackRow SphereRow() {
    TestAttackRow row;
    row.F32(Layout::kSpeed, 300.0f).F32(Layout::kLifetime, 10.0f).F32(Layout::kRadius, 20.0f);
    row.F32(Layout::kHitWindowStart, 0.0f).F32(Layout::kHitWindowEnd, 10.0f);
    row.U16(Layout::kPatternCount, 1).U16(Layout::kFollowUpRow, Layout::kNoRow);
    return row;
}

// An upright cylinder of radius 500 and height 400 that stands where it is launched.
TestAttackRow CylinderRow() {
    TestAttackRow row = SphereRow();
    row.F32(Layout::kSpeed, 0.0f).F32(Layout::kRadius, 500.0f).F32(Layout::kHeight, 400.0f);
    row.U16(Layout::kShapeSelector, 1);
    return row;
}

class AttackHitSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quadtree.Init(&heap, 64), 1);
        half.SetAttackPass(kStep, kStep, 0);
    }
    void TearDown() override { quadtree.Release(); }

    // `count` units of the sample's size standing at `at`, side `side`, filed in the next pass.
    CUnit* Stand(std::int32_t count, const S_VECTOR4& at, std::uint8_t side = 2) {
        for (std::int32_t i = 0; i < count; ++i) {
            CUnit& unit = *standing.emplace_back(std::make_unique<CUnit>());
            unit.position = at;
            unit.identity.radius = kUnitRadius;
            unit.identity.height = kUnitHeight;
            unit.status.side = side;
        }
        return standing[standing.size() - static_cast<std::size_t>(count)].get();
    }

    // A fresh pass over every unit stood so far.
    void File() {
        ASSERT_EQ(half.CentreOn(kGridCentre), 1);
        for (const auto& unit : standing) half.AddUnit(0.0f, unit.get(), 0);
    }

    CAttackInstance& Launch(const TestAttackRow& row, const S_VECTOR4& at, std::uint8_t side = 1) {
        attack.Launch(at, {1.0f, 0.0f, 0.0f, 0.0f}, 0, row.bytes, nullptr, -1.0f);
        attack.flags |= CAttackInstance::kFlagLive;
        attack.side = side;
        return attack;
    }

    // One attack pass: the attack moves, then the search fills its hit list.
    void Pass() {
        attack.hitCount = 0;
        attack.Move(60.0f * kStep);
        UpdateAttackList(*half.passRecord, &attack);
    }

    std::set<const CUnit*> Hits() const {
        return {attack.hitUnits,
                attack.hitUnits + std::min<int>(attack.hitCount, CAttackInstance::kHitListSize)};
    }

    CFailingAllocator heap{4 << 20};
    CStageQuadtree quadtree;
    QuadtreeHalf& half = quadtree.halves[0];
    std::vector<std::unique_ptr<CUnit>> standing;
    CAttackInstance attack;
};

TEST_F(AttackHitSearchTest, ASweptSphereFindsAUnitItPassedBetweenTwoFramesAndNoneBesideItsPath) {
    CUnit* passed = Stand(1, {1150.0f, 0.0f, 1000.0f, 1.0f});
    CUnit* beside = Stand(1, {1150.0f, 0.0f, 1200.0f, 1.0f});
    File();
    const TestAttackRow row = SphereRow();
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});

    Pass();  // the launch frame does not move: the sphere at 1000 touches nothing
    EXPECT_EQ(attack.hitCount, 0);
    EXPECT_EQ(attack.hitRow, row.bytes);
    EXPECT_EQ(attack.shape.type, HitShapeSweptSphere);
    EXPECT_FLOAT_EQ(attack.shape.params[4], 20.0f);
    Pass();  // from 1000 to 1300, through the first unit
    EXPECT_EQ(Hits(), (std::set<const CUnit*>{passed}));
    EXPECT_EQ(Hits().count(beside), 0u);
    EXPECT_NEAR(attack.contactPoint.x, 1150.0f + kUnitRadius, 1e-3f) << "the side facing the attack";
    EXPECT_FLOAT_EQ(attack.elapsed, 2.0f * kStep);
}

TEST_F(AttackHitSearchTest, ItsOwnSidePassesUnlessTheRowStrikesItAndTheOwnerNeverIsStruck) {
    const struct {
        const char* name;
        std::uint8_t unitSide;
        std::uint32_t kind;
        bool struck;
    } cases[] = {
        {"another side", 2, 0, true},
        {"its own side", 1, 0, false},
        {"its own side, a row that strikes it", 1, 0x1000, true},
        {"its own side, a row that may end early", 1, 0x400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standing.clear();
        CUnit* unit = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f}, c.unitSide);
        CUnit* owner = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f}, 2);
        File();
        TestAttackRow row = CylinderRow();
        row.U32(Layout::kKindFlags, c.kind);
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        attack.owner = owner;
        Pass();
        EXPECT_EQ(Hits().count(unit), c.struck ? 1u : 0u);
        EXPECT_EQ(Hits().count(owner), 0u);
        attack.owner = nullptr;
    }
}

TEST_F(AttackHitSearchTest, TheThirtyThirdUnitIsNotRecordedAndAnAttackTrailTakesUpTo158) {
    Stand(40, {1000.0f, 0.0f, 1000.0f, 1.0f});
    File();
    const TestAttackRow row = CylinderRow();
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    Pass();
    EXPECT_EQ(attack.shape.type, HitShapeCylinder);
    EXPECT_EQ(attack.hitCount, CAttackInstance::kHitListSize);
    EXPECT_EQ(Hits().size(), 32u);

    SAttackTrail trail = {};
    attack.externalHits = &trail;
    Pass();
    EXPECT_EQ(trail.count, 40);
    EXPECT_EQ(attack.hitCount, 40);
    attack.externalHits = nullptr;
}

TEST_F(AttackHitSearchTest, AnAttackStrikesOnlyInsideItsWindowAndEndsWhenItsTimeRunsOut) {
    Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
    File();
    TestAttackRow row = CylinderRow();
    // Active from frame 3 (2.5 frames) to frame 5, gone after frame 6.
    row.F32(Layout::kHitWindowStart, 2.5f * kStep).F32(Layout::kHitWindowEnd, 5.0f * kStep);
    row.F32(Layout::kLifetime, 6.5f * kStep).F32(Layout::kRadiusGrowth, 10.0f);
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    const int expected[] = {0, 0, 1, 1, 0, 0};
    for (int frame = 0; frame < 6; ++frame) {
        Pass();
        EXPECT_EQ(attack.hitCount, expected[frame]) << "frame " << frame + 1;
    }
    EXPECT_FLOAT_EQ(attack.radius, 560.0f) << "grown ten units a nominal frame";
    EXPECT_FALSE(attack.IsEnding());
    Pass();
    EXPECT_TRUE(attack.IsEnding());
    EXPECT_EQ(attack.hitCount, 0);
}

TEST_F(AttackHitSearchTest, AShotTurnsAlongItsVelocityAsItsAccelerationsAct) {
    TestAttackRow row = SphereRow();
    // Pulled down two units a nominal frame: after one frame the shot flies (300, -2, 0).
    row.F32(Layout::kSpeed, 300.0f).F32(Layout::kAccelerations + 4, -2.0f);
    Launch(row, {1000.0f, 500.0f, 1000.0f, 1.0f});
    Pass();
    EXPECT_NEAR(attack.velocity.y, -2.0f, 1e-4f);
    Pass();
    const float length = std::sqrt(300.0f * 300.0f + 4.0f);
    EXPECT_NEAR(attack.direction.x, 300.0f / length, 1e-5f);
    EXPECT_NEAR(attack.direction.y, -2.0f / length, 1e-5f);
    EXPECT_NEAR(attack.FrameRow(2).y, -2.0f / length, 1e-5f) << "the forward axis follows";
    EXPECT_NEAR(attack.velocity.y, -4.0f, 1e-4f);
}

TEST(ApplyActionHitFlagsTest, EachActionFlagSetsOrClearsItsAttackFlag) {
    const struct {
        std::uint32_t action;
        std::uint32_t attack;
    } pairs[] = {{0x02, 0x40},    {0x400, 0x2000000}, {0x04, 0x8000},    {0x08, 0x10000},
                 {0x10, 0x20000}, {0x20, 0x4000000},  {0x800, 0x8000000}};
    for (const auto& pair : pairs) {
        CAttackInstance attack;
        attack.hitLevel = 0;
        ApplyActionHitFlags(attack, pair.action, nullptr, false);
        EXPECT_EQ(attack.flags, pair.attack) << std::hex << pair.action;
        EXPECT_EQ(attack.hitLevel, 2);
        attack.flags = 0xFFFFFFFFu;
        ApplyActionHitFlags(attack, ~pair.action, nullptr, false);
        EXPECT_EQ(attack.flags & pair.attack, 0u) << std::hex << pair.action;
        EXPECT_EQ(attack.flags & 0x1u, 0x1u) << "other flags stay";
    }
}

}  // namespace
