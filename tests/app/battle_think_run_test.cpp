// The think and switch passes of the sample battle's 400 units: every unit plays the sample character's own
// actions from its first frame, and none is ever left without an action.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/math/byte_reader.h"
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

TEST_F(BattleThinkRunTest, EveryUnitPlaysItsOwnActionsAndNoneIsLeftWithoutOne) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    SpawnUnits(1);
    if (HasFatalFailure()) return;
    PlacePlayerSquads();
    if (HasFatalFailure()) return;
    AssignSamplePlayerUnits();
    EnterBattleState();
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
}

}  // namespace
