// The enemy brains in a battle played on the sample content: enemy units near player 0's unit take it as
// their target until its attacker list is full at the sample AI block's count, the others turn to the other
// player, and all of them let player 0 go once it leaves their sight. A lone enemy runs in on the player
// and strikes with the sample attack table's attack; one ordered across the closed gate gives its walk up,
// and takes a route where the walled cell blocks its straight path. The squad the sample mission sends to the
// west area walks its route cell by cell and waits at the closed gate's link until the gate opens.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/data/game_database.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/squad.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_object.h"
#include "tools/content/ai_reaction_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/sample_stage.h"
#include "game/roster/unit_driver.h"

namespace {

using S = CStateBattle;
using zuno::S_VECTOR4;

constexpr int kEnemies = 6;
// Where the runs put the players' leaders: player 0 east of the columns' boundary, player 1 1,000 south of it.
constexpr float kPlayer0[2] = {3000.0f, 3000.0f};
constexpr float kPlayer1[2] = {3000.0f, 2000.0f};
constexpr int kPlayFrames = 90;

class BattleAiRunTest : public CBattlePlayFixture {
protected:
    // An officer of team 1 leading a squad whose members are the units, bound to their controllers (and they
    // to them) as the spawn binds the bodies it makes.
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
            EXPECT_EQ(BindSampleUnit(controller, squad, slot, units[slot]), 1);
            units[slot]->status.controller = controller;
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

    // What the roster's preload would load for the sample's row 0: its reaction lists and the attack table.
    static void LoadSampleReactions() {
        CAiReactionTables* tables = CAiReactionTables::Get();
        ASSERT_NE(tables, nullptr);
        ASSERT_EQ(tables->LoadAttackTable(tables->allocator), 1);
        ASSERT_EQ(tables->LoadListA(0, tables->allocator), 1);
        ASSERT_EQ(tables->LoadListB(0, tables->allocator), 1);
    }

    // The battle entered with the enemies placed: both players' leaders, which its start put where the
    // set-up spawns them, moved to the run's places and driven by their pads, their brains chosen again for
    // that. The test's enemies are placed around the run's places, not around the set-up's spawn points.
    static void StartWithPlayersInPlace(const std::vector<CUnitController*>& enemies) {
        EnterBattleState();
        if (HasFatalFailure()) return;
        const float* places[2] = {kPlayer0, kPlayer1};
        for (std::uint32_t p = 0; p < 2; ++p) {
            CUnitController* controller = GetBattleRoster()->GetPlayer(p)->controller;
            CUnit* unit = controller->unit;
            ASSERT_NE(unit, nullptr) << p;
            for (const CUnitController* enemy : enemies) ASSERT_NE(enemy->unit, unit) << "player " << p;
            MovePlayerUnit(p, places[p][0], places[p][1]);
            if (HasFatalFailure()) return;
            controller->state |= CUnitController::kStateHumanControlled;
            controller->SelectBrain(controller->unitClass);
            controller->driver->Attach(controller);
        }
    }

    // The set-up's own enemy units in play within the sample row's engage range of either player: their
    // squads would fill the players' attacker lists beside the test's enemies.
    static int SetUpEnemiesInReach(const std::vector<CUnitController*>& enemies) {
        CBattleRoster* roster = GetBattleRoster();
        const CUnitController* players[2] = {roster->GetPlayer(0)->controller,
                                             roster->GetPlayer(1)->controller};
        const float reach = content::SSampleAi::kRows[0].engageRange;
        int count = 0;
        for (std::int32_t i = 0; i < roster->activeControllers.count; ++i) {
            const auto* other = static_cast<const CUnitController*>(roster->activeControllers.items[i]);
            if (other->unit == nullptr || other->officer == nullptr ||
                other->officer->team == players[0]->officer->team ||
                std::find(enemies.begin(), enemies.end(), other) != enemies.end())
                continue;
            for (const CUnitController* player : players)
                if (GroundDistance(*other->unit, *player->unit) <= reach) {
                    ++count;
                    break;
                }
        }
        return count;
    }

    static float GroundDistance(const CUnit& a, const CUnit& b) {
        return std::hypot(a.position.x - b.position.x, a.position.z - b.position.z);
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
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    // A ring of enemies nearer player 0 than player 1, within the sample row's engage range of player 0.
    std::vector<CUnit*> units;
    for (int k = 0; k < kEnemies; ++k) {
        units.push_back(SpawnAt(kPlayer0[0] - 500.0f + 200.0f * static_cast<float>(k), kPlayer0[1] + 400.0f));
        ASSERT_NE(units.back(), nullptr) << k;
    }
    const std::vector<CUnitController*> enemies = PlaceEnemies(units);
    ASSERT_EQ(enemies.size(), static_cast<std::size_t>(kEnemies));
    StartWithPlayersInPlace(enemies);
    if (HasFatalFailure()) return;
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the battle AI run");

    CBattleRoster* roster = GetBattleRoster();
    CUnitController* player0 = roster->GetPlayer(0)->controller;
    CUnitController* player1 = roster->GetPlayer(1)->controller;
    Play(state, kPlayFrames);
    if (HasFatalFailure()) return;
    ASSERT_EQ(SetUpEnemiesInReach(enemies), 0) << "the run stands away from the set-up's enemy squads";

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

TEST_F(BattleAiRunTest, ALoneEnemyRunsInOnThePlayerAndStrikesWithTheSampleAttack) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    LoadSampleReactions();
    if (HasFatalFailure()) return;
    // North of player 0, on its navigation cell, well outside the strike's reach.
    CUnit* unit = SpawnAt(kPlayer0[0], kPlayer0[1] + 1200.0f);
    ASSERT_NE(unit, nullptr);
    const std::vector<CUnitController*> enemies = PlaceEnemies({unit});
    ASSERT_EQ(enemies.size(), 1u);
    CUnitController* enemy = enemies[0];
    StartWithPlayersInPlace(enemies);
    if (HasFatalFailure()) return;
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    Play(state, 1);
    if (HasFatalFailure()) return;
    CUnitController* player0 = GetBattleRoster()->GetPlayer(0)->controller;

    // It runs at the player: its unit's input walks straight at it.
    bool ranIn = false;
    float nearest = GroundDistance(*unit, *player0->unit);
    {
        CWatchdog watchdog("the lone enemy's run-in");
        for (int frame = 0; frame < 30 && enemy->actionCode != CAiBrain::kActionAttack; ++frame) {
            Play(state, 1);
            nearest = std::min(nearest, GroundDistance(*unit, *player0->unit));
            const CUnitInput& input = unit->input;
            const float towardX = player0->unit->position.x - unit->position.x;
            const float towardZ = player0->unit->position.z - unit->position.z;
            const float along = (input.moveDirection.x * towardX + input.moveDirection.z * towardZ) /
                                std::hypot(towardX, towardZ);
            if (input.moveActive != 0 && along > 0.9f) ranIn = true;
        }
    }
    ASSERT_EQ(SetUpEnemiesInReach(enemies), 0) << "the run stands away from the set-up's enemy squads";
    EXPECT_EQ(enemy->target, player0);
    EXPECT_TRUE(ranIn) << "the unit's input walks it at the player";
    // The distance falls once the unit model steps units by their input in ordinary play; until then the
    // enemy is put where its walk would bring it, within the strike's reach.
    if (nearest > content::SSampleAiReactions::kStrikeDistance) {
        unit->position.z = unit->basePosition.z = player0->unit->position.z + 200.0f;
        unit->facing = {0.0f, 0.0f, -1.0f, 0.0f};
    }

    // Within reach it strikes: action 4 with the attack table's buttons in its unit's input.
    const SAiAttackEntry* attack = CAiReactionTables::Get()->GetAttackEntry(0);
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(attack->buttons, 0u);
    bool struck = false;
    CWatchdog watchdog("the lone enemy's strike");
    for (int frame = 0; frame < 2 * 60 && !struck; ++frame) {
        Play(state, 1);
        struck = enemy->actionCode == CAiBrain::kActionAttack &&
                 (unit->input.buttonsPressed & attack->buttons) == attack->buttons;
    }
    EXPECT_TRUE(struck) << "the sample attack is pressed";
    EXPECT_EQ(enemy->brainState.attackButtons, attack->buttons);
}

TEST_F(BattleAiRunTest, AWalkAcrossTheClosedGateEndsWithNoRoute) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    LoadSampleReactions();
    if (HasFatalFailure()) return;
    // West of player 0 across the columns' boundary: the only layer-0 way round is the closed gate's link.
    CUnit* unit = SpawnAt(kPlayer0[0] - 1000.0f, kPlayer0[1]);
    ASSERT_NE(unit, nullptr);
    const std::vector<CUnitController*> enemies = PlaceEnemies({unit});
    ASSERT_EQ(enemies.size(), 1u);
    CUnitController* enemy = enemies[0];
    // A kind that walks on layer 0, where the columns meet only through the gate's link (layer 1 has its
    // own passage).
    for (std::uint8_t row = 0; row < 100 && enemy->HasKindFlag() != 0; ++row) enemy->officer->entryRow = row;
    ASSERT_EQ(enemy->HasKindFlag(), 0);
    StartWithPlayersInPlace(enemies);
    if (HasFatalFailure()) return;
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the closed gate run");
    Play(state, 1);
    if (HasFatalFailure()) return;
    CUnitController* player0 = GetBattleRoster()->GetPlayer(0)->controller;
    EXPECT_EQ(enemy->target, nullptr) << "no route reaches the player: it is never taken";

    // Ordered to walk to the player: the route request answers no route and the walk ends.
    CAiBrain* brain = enemy->activeBrain;
    ASSERT_NE(brain, nullptr);
    brain->MoveTo(player0->position, nullptr, nullptr, 60.0f);
    brain->PlanRoute(false);
    bool ended = false;
    for (int frame = 0; frame < 60 && !ended; ++frame) {
        Play(state, 1);
        ended = enemy->actionCode == CAiBrain::kActionIdle;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(enemy->brainState.routeStatus, CStageLinkTable::kNoRoute);
    Play(state, 1);
    EXPECT_EQ(unit->input.moveActive, 0) << "it does not push at the gate";

    // A straight path across the walled cell is blocked: the unit follows a route from the next check on, and
    // steers straight again once a later check (not before a second) finds its path clear.
    using Sample = content::SSampleStage;
    const S_VECTOR4 beyondWall = {static_cast<float>(Sample::kWalledCell[0]) * 500.0f + 750.0f, 0.0f,
                                  static_cast<float>(Sample::kWalledCell[1]) * 500.0f + 250.0f, 1.0f};
    const S_VECTOR4 open = {enemy->position.x, 0.0f, enemy->position.z + 1000.0f, 1.0f};
    AiBrainState& brainState = enemy->brainState;
    brainState.stuckTimer = 1.0f;
    brain->CheckDirectPath(beyondWall);
    EXPECT_NE(enemy->state & CUnitController::kStateFollowRoute, 0u);
    brainState.stuckTimer = 0.5f;
    brain->CheckDirectPath(open);
    EXPECT_NE(enemy->state & CUnitController::kStateFollowRoute, 0u) << "checked at most once a second";
    brainState.stuckTimer = 1.0f;
    brain->CheckDirectPath(open);
    EXPECT_EQ(enemy->state & CUnitController::kStateFollowRoute, 0u);

    // Walking a route leg east along the wall's face, 50 off the leg's line, slot 0's three tries (a quarter
    // turn toward its lane, straight on, a quarter turn away) all run into the walled cell: the route is
    // planned anew with force, avoid is set, the leg's point is kept and the tries start again.
    const float wallWest = static_cast<float>(Sample::kWalledCell[0]) * 500.0f;
    const float wallMiddle = static_cast<float>(Sample::kWalledCell[1]) * 500.0f + 250.0f;
    enemy->slot = 0;
    enemy->position = {wallWest - 50.0f, enemy->position.y, wallMiddle, 1.0f};
    enemy->SetMoveGoal({wallWest + 750.0f, 0.0f, wallMiddle - 50.0f, 1.0f});
    ASSERT_EQ(brain->PlanRoute(false), 1);
    enemy->previousRoutePoint[0] = wallWest - 500.0f;
    enemy->previousRoutePoint[1] = wallMiddle - 50.0f;
    enemy->routePoint[0] = wallWest + 750.0f;
    enemy->routePoint[1] = wallMiddle - 50.0f;
    enemy->SetFaceGoal(enemy->routePoint[0], enemy->routePoint[1]);
    brainState.sideTry = 1;
    brainState.command.Clear();
    EXPECT_EQ(brain->FollowRouteAvoiding(), 1);
    EXPECT_NE(enemy->state & CUnitController::kStateAvoid, 0u);
    EXPECT_EQ(brainState.sideTry, 0);
    EXPECT_EQ(brainState.stuckMeasure, -1.0f);
    EXPECT_EQ(enemy->routePoint[0], wallWest + 750.0f) << "the leg's point is kept";
    EXPECT_EQ(brainState.command.move, 0) << "no steering while the route is planned anew";
}

TEST_F(BattleAiRunTest, TheMissionsSquadWalksItsRouteToTheWestAreaAndWaitsAtTheClosedGate) {
    // The computer's squads stay off the field: a squad whose members are units takes no route decisions of
    // its own (its units walk), and this run follows the squad's own walk. With their strength the squads
    // seek fights: the mission's other squads are out of play, and the walking officer (extended bit 5) seeks
    // none, so that nothing holds the walk.
    constexpr std::uint32_t kExtSeeksNobody = 5;
    LoadBattle(1);
    if (HasFatalFailure()) return;
    COfficer* walking = GetBattleRoster()->GetOfficer(content::kSampleWalkingOfficer);
    ASSERT_NE(walking, nullptr);
    const char* failure = TakeOtherComputerSquadsOutOfPlay(walking);
    ASSERT_EQ(failure, nullptr) << failure;
    walking->extA |= std::uint64_t{1} << kExtSeeksNobody;
    S* state = PlayWithPlayerSquads();
    ASSERT_NE(state, nullptr);
    CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = roster->GetOfficer(content::kSampleWalkingOfficer);
    ASSERT_NE(officer, nullptr);
    ASSERT_GT(officer->GetSquadCount(), 0u);
    CSquad* squad = officer->GetSquad(0);
    ASSERT_NE(squad, nullptr);
    const CNavigationGrid* grid = GetStageNavigationGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->width, 8);
    ASSERT_GE(grid->height, 8);
    const CBattleArea* west = roster->GetArea(content::kSampleWestAreaKey);
    ASSERT_NE(west, nullptr);
    CMapObjectTable* objects = GetStageManager()->stageObject->context.mapObjectTable;
    ASSERT_NE(objects, nullptr);
    const NavCellCoord start = {2, 0};
    const NavCellCoord gateSide = {1, 0};
    const NavCellCoord anchorCell = {0, 0};
    constexpr std::int32_t kEast = 0;
    constexpr std::int32_t kOpening = 0;
    constexpr std::int32_t kClosing = 1;
    // While the gate is closed (as the battle starts) the layer-0 way into the west column reads as blocked
    // from every cell: the run opens it for the walk and closes it as the squad reaches the gate's cell.
    NavCellCoord next = {};
    EXPECT_EQ(grid->GetNextCell(&next, start, anchorCell, 0), 0);
    objects->SetGateState(anchorCell.x, anchorCell.z, kEast, kOpening, nullptr);

    // The running mission's first pass sends the officer to the west area, whose anchor lies in cell (0, 0),
    // and its squad takes the anchor's cell as its goal.
    ASSERT_EQ(squad->routeCell[0], start.x);
    ASSERT_EQ(squad->routeCell[1], start.z);
    CWatchdog watchdog("the ordered squad's walk");
    const auto onGoal = [&]() {
        return squad->goalCell[0] == anchorCell.x && squad->goalCell[1] == anchorCell.z;
    };
    for (int frame = 0; frame < 2 * 60 && !(onGoal() && grid->AreTablesCurrent()); ++frame) Play(state, 1);
    EXPECT_EQ(officer->targetArea, static_cast<std::int8_t>(west->id)) << "the immediate event sent it";
    ASSERT_TRUE(onGoal());
    ASSERT_TRUE(grid->AreTablesCurrent());
    // Its layer-0 route runs west along the bottom row, through the gate's link.
    ASSERT_EQ(grid->GetNextCell(&next, start, anchorCell, 0), 1);
    EXPECT_TRUE(CellEquals(next, gateSide));
    ASSERT_EQ(grid->GetNextCell(&next, gateSide, anchorCell, 0), 1);
    EXPECT_TRUE(CellEquals(next, anchorCell));

    // The squad walks the route's first step, cell by cell.
    std::vector<NavCellCoord> visited = {start};
    const auto track = [&]() {
        const NavCellCoord now = {squad->routeCell[0], squad->routeCell[1]};
        if (!CellEquals(now, visited.back())) visited.push_back(now);
    };
    const float startX = squad->position[0];
    for (int frame = 0; frame < 8 * 60 && !CellEquals(visited.back(), gateSide); ++frame) {
        Play(state, 1);
        track();
    }
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_TRUE(CellEquals(visited[1], gateSide));
    EXPECT_LT(squad->position[0], startX);

    // The gate closes as it enters the gate's cell: the squad stops short of the closed link.
    objects->SetGateState(anchorCell.x, anchorCell.z, kEast, kClosing, nullptr);
    for (int frame = 0; frame < 60; ++frame) {
        Play(state, 1);
        track();
    }
    EXPECT_EQ(grid->GetNextCell(&next, gateSide, anchorCell, 0), 0);
    EXPECT_EQ(visited.size(), 2u) << "it waits at the closed link";
    EXPECT_GE(squad->position[0], 2500.0f) << "it stays east of the gate";

    // The gate opens, and with it its link: the squad walks through into the anchor's cell.
    objects->SetGateState(anchorCell.x, anchorCell.z, kEast, kOpening, nullptr);
    for (int frame = 0; frame < 6 * 60 && visited.size() < 3; ++frame) {
        Play(state, 1);
        track();
    }
    ASSERT_EQ(visited.size(), 3u);
    EXPECT_TRUE(CellEquals(visited[2], anchorCell));
}

}  // namespace
