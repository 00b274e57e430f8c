// Attacks on the sample stage: what a special attack arms on the stage while it lasts.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database_format.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/sample_stage_fixture.h"

namespace {

using Layout = STable30Layout;

class AttackStageTest : public CSampleStageFixture {
protected:
    AttackStageTest() : CSampleStageFixture("attack_stage_") {}

    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 0), nullptr);
        ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], GetPool(1), 4),
                  nullptr);
        unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit.identity.scale = 1.0f;
    }
    void TearDown() override {
        ReleaseAttackList(unit.attackListFirst);
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
        CSampleStageFixture::TearDown();
    }

    CUnit unit;
};

// Special kind 16 arms the stage's point-effect slot 5000 units under the attack with the row's radius; the
// attack's end disarms it.
TEST_F(AttackStageTest, APointEffectAttackArmsTheStageSlotUntilItEnds) {
    CStageManager* stage = GetStageManager();
    TestAttackRow row;
    row.F32(Layout::kLifetime, 1.0f).F32(Layout::kRadius, 350.0f).U16(Layout::kPatternCount, 1);
    row.U16(Layout::kFollowUpRow, Layout::kNoRow).U16(Layout::kVoiceGroup, 0xFFFF);
    row.U16(Layout::kEffectIds, 0xFFFF).U16(Layout::kEffectIds + 2, 0xFFFF);
    row.U32(Layout::kKindFlags, Layout::kKindSpecial).U16(Layout::kSpecialKind, 16);
    const zuno::S_VECTOR4 at = {1200.0f, 40.0f, 900.0f, 1.0f};
    const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}};
    CAttackInstance* attack = LaunchAttackPattern(&unit, row.bytes, at, {0, 0, 1, 0}, frame, 0, -1.0f);
    ASSERT_NE(attack, nullptr);
    const CStageManager::SPointEffectSlot& slot = stage->pointEffect;
    EXPECT_EQ(slot.flags[0], 1u);
    EXPECT_EQ(slot.flags[1], 1u);
    EXPECT_EQ(slot.flags[2], 0u);
    EXPECT_FLOAT_EQ(slot.radius, 350.0f);
    EXPECT_FLOAT_EQ(slot.point[0], 1200.0f);
    EXPECT_FLOAT_EQ(slot.point[1], 40.0f - 5000.0f);
    EXPECT_FLOAT_EQ(slot.point[2], 900.0f);

    attack->RequestEnd();
    unit.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(slot.flags[0], 0u);
    EXPECT_EQ(slot.flags[1], 1u);
    EXPECT_FLOAT_EQ(slot.radius, 1.0f);
    EXPECT_FLOAT_EQ(slot.point[1], -5000.0f);
}

}  // namespace
