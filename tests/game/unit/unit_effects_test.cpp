/*
 * Checks the status effect that a unit shows on its model, here one with a single bone at height
 * 150. SetUp builds the pool, the manager and the spawn fixture on one heap and hangs the instance
 * on the unit; TearDown detaches it first and then releases them. The tests call SpawnStatusEffect
 * and read its answer, the live effects and the stored kind.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using I = CEffectInstance;

class UnitStatusEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        pools = CreateEffectInstancePool(&heap);
        ASSERT_NE(pools, nullptr);
        ASSERT_TRUE(spawns.SetUp(CreateEffectManager(&heap), pools, &heap, std::vector<std::uint16_t>(12, 0), 1));
        instance.ResetForUse();
        for (int i = 0; i < 4; ++i) bone.m[i][i] = 1.0f;
        bone.m[3][1] = 150.0f;
        instance.binding.current = &bone;
        instance.binding.boneCount = 1;
        unit->model.instance = &instance;
    }
    void TearDown() override {
        unit->model.instance = nullptr;
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }

    // Declared first, so it is destroyed last, after the members that may use its memory.
    CFailingAllocator heap{16 << 20};
    CEffectInstancePool* pools = nullptr;
    CEffectSpawnFixture spawns;
    CModelInstance instance;
    zuno::S_MATRIX44 bone = {};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

// Row 11 plays on the unit's bone 0, restarting; the kind is kept only when asked.
TEST_F(UnitStatusEffectTest, TheStatusEffectPlaysOnBoneZero) {
    EXPECT_EQ(unit->SpawnStatusEffect(2, 0), 1);
    // Fatal, because the next line takes element 0.
    ASSERT_EQ(spawns.LiveWorldEffects().size(), 1u);
    const I* effect = spawns.LiveWorldEffects()[0];
    EXPECT_EQ(effect->userId, 11);
    EXPECT_EQ(effect->boneIndex, 0);
    EXPECT_NE(effect->flags & I::kFlagFollowsBone, 0u);
    EXPECT_EQ(unit->lastStatusKind, 0) << "not stored";
    EXPECT_EQ(unit->SpawnStatusEffect(3, 1), 1);
    EXPECT_EQ(unit->lastStatusKind, 3);
}

// A defeated unit cannot be hurt and gets no status effect; a unit without bones shows none either.
TEST_F(UnitStatusEffectTest, InvulnerableOrBonelessUnitsShowNone) {
    unit->stateFlags.words[1] |= CUnit::kState1Defeated;
    EXPECT_EQ(unit->SpawnStatusEffect(2, 1), 0);
    EXPECT_TRUE(spawns.LiveWorldEffects().empty());
    EXPECT_EQ(unit->lastStatusKind, 0);

    unit->stateFlags.words[1] &= ~CUnit::kState1Defeated;
    // The call still answers 1, so the answer doesn't tell whether something shows: an effect that
    // does live must already be asked to stop.
    instance.binding.boneCount = 0;
    EXPECT_EQ(unit->SpawnStatusEffect(2, 1), 1);
    for (const I* effect : spawns.LiveWorldEffects()) EXPECT_NE(effect->flags & I::kFlagStopRequested, 0u);
}

}  // namespace
