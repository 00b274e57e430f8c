// The think and switch passes of the sample battle's 400 units: every unit plays the sample character's own
// actions from its first frame, player 0's pad stick walks its unit and letting go stops it, an attack press
// on the pad starts the attack, and no unit is ever left without an action.
#include <cstdint>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "battle_play_fixture.h"
#include "game/data/character_action_format.h"
#include "tools/content/character_action_writer.h"

namespace {

using Sample = content::SSampleActions;

class BattleThinkRunTest : public CBattlePlayFixture {
protected:
    // The action the unit's active slot plays; -1 for an empty slot.
    static std::int32_t Playing(const CUnit& unit) {
        const std::uint8_t* row = unit.actionSlots[unit.actionSlot].currentRow;
        return row != nullptr ? zuno::LoadU16(row + SActionRecordLayout::kId) : -1;
    }

    // One frame of play, counting the units left without an action after it.
    void CountEmptySlots() {
        Frame();
        for (const CUnit* unit = GetBattleManager()->unitManager->pool.activeHead; unit != nullptr;
             unit = unit->poolNext) {
            if (Playing(*unit) < 0) ++emptySlots;
        }
    }

    int emptySlots = 0;
};

TEST_F(BattleThinkRunTest, EveryUnitPlaysItsOwnActionsAndPlayer0sStickWalksItsUnit) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    SpawnUnits(1);
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;

    // Every unit took the sample character's own table at its spawn and stands idle in it.
    const CGameSystemManager* manager = GetGameSystemManager();
    ASSERT_NE(manager->characterPool->IsSlotLoaded(Sample::kKind), 0);
    for (const CUnit* unit = GetBattleManager()->unitManager->pool.activeHead; unit != nullptr;
         unit = unit->poolNext) {
        ASSERT_NE(unit->actionTable, nullptr);
        ASSERT_EQ(unit->actionTableCount, static_cast<std::int32_t>(Sample::kCount));
    }
    // Two seconds of play: the think and switch passes of every unit leave each one with an action.
    for (int frame = 0; frame < 120; ++frame) CountEmptySlots();
    EXPECT_EQ(emptySlots, 0);
    CUnit* player = GetBattleRoster()->GetPlayer(0)->controller->unit;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Playing(*player), Sample::kIdle);

    // Player 0's stick held half-way up for 60 frames: the battle reads the pad at the end of each frame, and
    // the unit, turned to where the stick points, walks from the next frame to the last.
    CPadState& pad = GetPadState(0);
    pad.leftY = -0.5f;
    CountEmptySlots();
    ASSERT_EQ(player->input.moveActive, 1);
    EXPECT_FLOAT_EQ(player->input.moveMagnitude, 0.5f);
    player->facing = player->input.moveDirection;
    int walking = 0;
    int firstWalk = -1;
    for (int frame = 0; frame < 60; ++frame) {
        CountEmptySlots();
        const bool walks = Playing(*player) == Sample::kWalk;
        if (walks && firstWalk < 0) firstWalk = frame;
        walking += walks ? 1 : 0;
    }
    ASSERT_GE(firstWalk, 0);
    EXPECT_LE(firstWalk, 1);
    EXPECT_EQ(walking, 60 - firstWalk);
    // Let go: idle again within a sixth of a second.
    pad.leftY = 0.0f;
    int idleAfter = 0;
    while (idleAfter < 10 && Playing(*player) != Sample::kIdle) {
        CountEmptySlots();
        ++idleAfter;
    }
    EXPECT_EQ(Playing(*player), Sample::kIdle);
    // The attack button pressed for one frame: the sample attack plays once the pad has been read. (Its
    // motion's end returns it to idle once the motion pass plays the motions.)
    pad.pressed = GetBattleManager()->buttonMaps[0][0];
    ASSERT_EQ(Sample::kAttackButton, 1u) << "the attack is logical button 0";
    CountEmptySlots();
    pad.pressed = 0;
    CountEmptySlots();
    EXPECT_EQ(Playing(*player), Sample::kAttack);
    for (int frame = 0; frame < 30; ++frame) CountEmptySlots();
    EXPECT_EQ(emptySlots, 0);
}

}  // namespace
