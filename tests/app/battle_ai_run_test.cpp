// The enemy brains in a battle played on the sample content: enemy units near player 0's unit take it as
// their target until its attacker list is full at the sample AI block's count, the others turn to the other
// player, and all of them let player 0 go once it leaves their sight.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/data/game_database.h"
#include "game/roster/squad.h"
#include "game/roster/unit_driver.h"

namespace {

using S = CStateBattle;
using zuno::S_VECTOR4;

constexpr int kEnemies = 6;
constexpr float kPlayer0[2] = {3000.0f, 3000.0f};
constexpr float kPlayer1[2] = {3000.0f, 2000.0f};
constexpr int kPlayFrames = 90;

class BattleAiRunTest : public CBattlePlayFixture {
protected:
    // An officer of team 1 leading a squad whose members are the units, bound to their controllers as the
    // spawn will bind them once it makes unit bodies.
    static std::vector<CUnitController*> PlaceEnemies(const std::vector<CUnit*>& units) {
        std::vector<CUnitController*> enemies;
        CBattleRoster* roster = GetBattleRoster();
        COfficer* officer = COfficer::Create(roster->allocator);
        EXPECT_NE(officer, nullptr);
        if (officer == nullptr) return enemies;
        officer->ownIndex = static_cast<std::uint16_t>(roster->officerTable.count);
        officer->state |= COfficer::kStateExists;
        officer->team = 1;
        officer->ownSquadIndex = static_cast<std::uint16_t>(roster->squadTable.count);
        EXPECT_TRUE(roster->officerTable.PushBack(officer));
        CSquad* squad = CSquad::Create(roster->allocator);
        EXPECT_NE(squad, nullptr);
        if (squad == nullptr || !roster->squadTable.PushBack(squad)) return enemies;
        squad->SetUp(officer->ownSquadIndex, officer, 0);
        officer->AddSquad(squad);
        for (std::uint32_t slot = 0; slot < units.size(); ++slot) {
            CUnitController* controller = roster->TakeFreeController();
            EXPECT_NE(controller, nullptr);
            if (controller == nullptr) return enemies;
            EXPECT_EQ(controller->Spawn(squad, slot), 1);
            controller->unit = units[slot];
            enemies.push_back(controller);
        }
        return enemies;
    }

    // Frames of play, the card confirmed as soon as it asks.
    static void Play(S* state, int frames) {
        for (int frame = 0; frame < frames || state->phase != S::kPhasePlay; ++frame) {
            if (frame > 10 * kFrames) break;
            if ((state->flags & S::kFlagCardShown) != 0)
                GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
            Frame();
            GetPadState(0).pressed = 0;
        }
        EXPECT_EQ(state->phase, S::kPhasePlay);
    }

    static int CountTargeting(const std::vector<CUnitController*>& enemies, const CUnitController* target) {
        int count = 0;
        for (const CUnitController* enemy : enemies) count += enemy->target == target ? 1 : 0;
        return count;
    }
};

TEST_F(BattleAiRunTest, EnemiesFillThePlayersAttackerListToItsCountAndLetThePlayerGoOutOfSight) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ASSERT_NE(SpawnAt(kPlayer0[0], kPlayer0[1]), nullptr);
    ASSERT_NE(SpawnAt(kPlayer1[0], kPlayer1[1]), nullptr);
    PlacePlayerSquads();
    if (HasFatalFailure()) return;
    AssignSamplePlayerUnits();
    // The players' controllers are driven by their pads, as the fresh set-up's squad flag makes them, and their
    // brains are chosen again for that.
    for (std::uint32_t p = 0; p < 2; ++p) {
        CUnitController* controller = GetBattleRoster()->GetPlayer(p)->controller;
        controller->state |= CUnitController::kStateHumanControlled;
        controller->SelectBrain(controller->unitClass);
        controller->driver->Attach(controller);
    }
    // A ring of enemies nearer player 0 than player 1, within the sample row's engage range of player 0.
    std::vector<CUnit*> units;
    for (int k = 0; k < kEnemies; ++k) {
        units.push_back(SpawnAt(kPlayer0[0] - 500.0f + 200.0f * static_cast<float>(k), kPlayer0[1] + 400.0f));
        ASSERT_NE(units.back(), nullptr) << k;
    }
    const std::vector<CUnitController*> enemies = PlaceEnemies(units);
    ASSERT_EQ(enemies.size(), static_cast<std::size_t>(kEnemies));
    EnterBattleState();
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the battle AI run");

    CBattleRoster* roster = GetBattleRoster();
    CUnitController* player0 = roster->GetPlayer(0)->controller;
    CUnitController* player1 = roster->GetPlayer(1)->controller;
    Play(state, kPlayFrames);
    if (HasFatalFailure()) return;

    // Small units take list C; player 0's holds the sample block's small count for a player and no more.
    const auto smallCount = static_cast<std::int32_t>(content::SSampleAi::kPlayerCapacities[0]);
    ASSERT_LT(smallCount, kEnemies);
    EXPECT_EQ(player0->driver->limitC, smallCount);
    EXPECT_EQ(player0->driver->listC.count, smallCount);
    EXPECT_EQ(CountTargeting(enemies, player0), smallCount);
    EXPECT_EQ(CountTargeting(enemies, player1), kEnemies - smallCount) << "the rest turn to the other player";
    EXPECT_EQ(player1->driver->listC.count, kEnemies - smallCount);
    for (const CUnitController* enemy : enemies)
        EXPECT_EQ(enemy->brainState.attackRole, AiBrainState::kRoleListC) << enemy->index;

    // Player 0 leaves their sight: every attacker lets it go and its list empties.
    const float away = content::SSampleAi::kRows[0].sightRange + 1500.0f;
    player0->unit->position.z += away;
    Play(state, 30);
    EXPECT_EQ(CountTargeting(enemies, player0), 0);
    EXPECT_EQ(player0->driver->listC.count, 0);
    EXPECT_LE(player1->driver->listC.count, smallCount);
}

}  // namespace
