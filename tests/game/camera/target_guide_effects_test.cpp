/*
 * Checks the guide effect that points from the player's unit to an objective or a locked target.
 * The fixture builds the effect manager, the instance pool, spawn data and a battle with one
 * player; a test then places the units, calls Step to run one guide update, and reads the result
 * from the first guide slot through Guide.
 */
#include "game/camera/target_guide_effects.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/followed_unit_battle.h"

namespace {

using I = CEffectInstance;

class TargetGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreateEffectManager(&heap), nullptr);
        ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
        // The spawn fixture takes both manager and pool, so they are created first and released
        // after it in TearDown.
        ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &heap,
                                 std::vector<std::uint16_t>(32, 0), 1));
        battle = std::make_unique<CFollowedUnitBattle>(zuno::S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
        battle->battle.playerCount = 1;
        battle->battle.playerUnit[0] = &player();
        player().status.statusFlags.words[0] |= CUnitStatus::kActive;
        target = std::make_unique<CUnit>();
        target->status.statusFlags.words[0] |= CUnitStatus::kActive;
        target->status.side = 1;
        // A radius of 50 puts the distance at which a guide appears at 50 + 300 = 350.
        target->identity.radius = 50.0f;
    }
    void TearDown() override {
        // The guides go first, while the manager and the pool holding their instances still exist.
        ReleaseGuideEffects(GetEffectManager());
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }
    CUnit& player() { return battle->unit; }
    CEffectInstance* Guide() { return GetEffectManager()->guideEffects[0]; }
    void Step() { UpdateGuideEffects(GetEffectManager()); }

    CFailingAllocator heap{1 << 22};
    CEffectSpawnFixture spawns;
    std::unique_ptr<CFollowedUnitBattle> battle;
    std::unique_ptr<CUnit> target;
};

// The objective gets a guide only beyond its radius + 300, pointing from the player's unit at it.
TEST_F(TargetGuideTest, TheObjectivesGuideShowsOnlyBeyondItsRadiusAnd300) {
    battle->battle.objectiveUnit[0] = target.get();
    target->position = {350.0f, 0.0f, 0.0f, 1.0f};
    Step();
    EXPECT_EQ(Guide(), nullptr) << "exactly at radius + 300";

    target->position.x = 351.0f;
    Step();
    CEffectInstance* guide = Guide();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->userId, static_cast<std::int16_t>(kGuideRowObjective));
    EXPECT_NE(guide->flags & I::kFlagKeep, 0u);
    EXPECT_NE(guide->flags & I::kFlagOtherLayersOnly, 0u);
    // Comparing with the whole mask demands all three of its bits, not just one of them.
    EXPECT_EQ(guide->hideBits & 0x4A, 0x4A);
    // Its third row points along +x; without a character row the scale is 1 and it sits at the aim point.
    EXPECT_FLOAT_EQ(guide->placementMatrix.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(guide->placementMatrix.m[3][0], 0.0f);

    target->position.x = 300.0f;
    Step();
    EXPECT_EQ(Guide(), nullptr);
    // The slot is already empty, but the instance still lies in the pool, so its cleared keep flag
    // can be read through the old pointer.
    EXPECT_EQ(guide->flags & I::kFlagKeep, 0u);
}

// Locking on switches the guide to the locked target's row through a release and a new spawn.
TEST_F(TargetGuideTest, LockingOnSwitchesTheGuideRow) {
    battle->battle.objectiveUnit[0] = target.get();
    battle->battle.focusUnit[0] = target.get();
    target->position = {1000.0f, 0.0f, 0.0f, 1.0f};
    Step();
    CEffectInstance* objective = Guide();
    ASSERT_NE(objective, nullptr);

    // The focus unit was set before the first step. Between the two steps the priority of set 0 is
    // all that changes, so it is what switches the row.
    battle->director.sets[0].priority = 133;
    Step();
    // One step both stops the old guide and fills the slot with the new one.
    ASSERT_NE(Guide(), nullptr);
    EXPECT_EQ(Guide()->userId, static_cast<std::int16_t>(kGuideRowLockedTarget));
    EXPECT_NE(objective->flags & I::kFlagStopRequested, 0u);

    player().stateFlags.words[0] |= CUnit::kStateInvulnerable;
    Step();
    EXPECT_EQ(Guide(), nullptr) << "an invulnerable unit gets no guide";
}

}  // namespace
