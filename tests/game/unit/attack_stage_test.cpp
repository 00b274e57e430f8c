// Attacks on the sample stage with the sample's attack rows: what a special attack arms on the stage while it
// lasts, and the follow-up an ending attack hands on.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/sample_stage_fixture.h"
#include "tools/content/game_database_writer.h"

namespace {

using Layout = STable30Layout;

class AttackStageTest : public CSampleStageFixture {
protected:
    AttackStageTest() : CSampleStageFixture("attack_stage_") {}

    void SetUp() override {
        CSampleStageFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CStageManager::Create(GetPool(8), GetPool(6), GetPool(7), 0, 0, 0), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], GetPool(1), 4),
                  nullptr);
        unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit.identity.scale = 1.0f;
    }
    void TearDown() override {
        ReleaseAttackList(unit.attackListFirst);
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
        ReleaseGameDatabase();
        CSampleStageFixture::TearDown();
    }
    void AddContent(content::ArchiveContent& files) override { content::AddSampleGameDatabase(files); }

    // A row flying `speed` units a frame for a second that bursts into the sample's follow-up row.
    static TestAttackRow FollowedRow(float speed) {
        TestAttackRow row;
        row.F32(Layout::kSpeed, speed).F32(Layout::kLifetime, 1.0f).F32(Layout::kRadius, 40.0f);
        row.U16(Layout::kPatternCount, 1).U16(Layout::kVoiceGroup, 0xFFFF);
        row.U16(Layout::kEffectIds, 0xFFFF).U16(Layout::kEffectIds + 2, 0xFFFF);
        row.U16(Layout::kFollowUpRow, content::SSampleAttacks::kFollowUpSecond);
        return row;
    }
    CAttackInstance* Launch(const TestAttackRow& row, const zuno::S_VECTOR4& at) {
        const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}};
        return LaunchAttackPattern(&unit, row.bytes, at, {1, 0, 0, 0}, frame, 0, -1.0f);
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

// An attack that flies off the stage's area grid ends in that frame's move, where it left, and its follow-up
// starts there.
TEST_F(AttackStageTest, AnAttackLeavingTheStageGridEndsThereAndItsFollowUpStartsWhereItLeft) {
    const CAreaGrid* grid = GetStageManager()->areaGrid;
    ASSERT_NE(grid, nullptr);
    const float edge = static_cast<float>(grid->width) * 500.0f;
    const TestAttackRow row = FollowedRow(50.0f);
    CAttackInstance* attack = Launch(row, {edge - 60.0f, 40.0f, 900.0f, 1.0f});
    ASSERT_NE(attack, nullptr);
    // The launch frame's move is skipped.
    attack->Move(1.0f);
    attack->Move(1.0f);
    EXPECT_FALSE(attack->IsEnding()) << "still over the grid";
    attack->Move(1.0f);
    ASSERT_TRUE(attack->IsEnding()) << "off the grid";
    EXPECT_FLOAT_EQ(attack->endPosition.x, edge + 40.0f);

    unit.ResolveAttackHits(1.0f / 60.0f);
    CAttackInstance* followUp = unit.attackListFirst;
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->newerLink, nullptr) << "the ended attack left the list";
    EXPECT_EQ(followUp->row, GetGameDatabase()->GetAttackRow(content::SSampleAttacks::kFollowUpSecond));
    EXPECT_FLOAT_EQ(followUp->Position().x, edge + 40.0f);
    EXPECT_FLOAT_EQ(followUp->Position().z, 900.0f);
}

// A row of kind 0x100 hands on its follow-up only when it ends before its time; the follow-up takes over the
// ending attack's effects only for a row of kind 0x200000, else they fade.
TEST_F(AttackStageTest, TheFollowUpComesByTheEndingRowsKinds) {
    const struct {
        const char* name;
        std::uint32_t kinds;
        bool early;
        bool followUp;
        bool handsOver;
    } cases[] = {
        {"at its time", 0, false, true, false},
        {"early", 0, true, true, false},
        {"only if early, at its time", 0x100, false, false, false},
        {"only if early, early", 0x100, true, true, false},
        {"handing over the effects", 0x200000, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAttackRow row = FollowedRow(0.0f);
        row.U32(Layout::kKindFlags, c.kinds);
        CAttackInstance* attack = Launch(row, {1200.0f, 40.0f, 900.0f, 1.0f});
        ASSERT_NE(attack, nullptr);
        CEffectInstance effect;
        effect.flags = CEffectInstance::kFlagLive;
        attack->frontEffect = &effect;
        if (!c.early) attack->elapsed = attack->lifetime;
        attack->RequestEnd();
        unit.ResolveAttackHits(1.0f / 60.0f);
        CAttackInstance* followUp = unit.attackListFirst;
        EXPECT_EQ(followUp != nullptr, c.followUp);
        EXPECT_EQ((effect.flags & CEffectInstance::kFlagStopRequested) == 0, c.handsOver)
            << "a kept effect goes on, the others are asked to stop";
        if (followUp != nullptr) {
            EXPECT_EQ(followUp->frontEffect, c.handsOver ? &effect : nullptr);
        }
        ReleaseAttackList(unit.attackListFirst);
        unit.attackListFirst = unit.attackListLast = nullptr;
    }
}

}  // namespace
