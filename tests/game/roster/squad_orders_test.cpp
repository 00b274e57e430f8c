// A squad's orders and walk: goals from its officer's orders, routes one navigation cell at a time over a
// small navigation grid, the area-exit and crowd rules, re-plans through gates, following and the distance
// to the players.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/battle/battle_param_table.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_budget.h"
#include "game/roster/unit_controller.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/battle_param_table_writer.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Steps for the navigation directions: 0 stands still, 1 is +x, and the numbers go round by way of
// -z, so 3 is -z, 5 is -x and 7 is +z. The even ones are the diagonals. Both tables must keep the
// same order.
constexpr std::int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int8_t kDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
constexpr std::uint8_t kLinkOpen = 3;

// Adds a navigation grid and a field grid on request to a roster with squads, officers, areas and
// gates. A test that does not call InstallGrid runs without a stage, where a squad walks straight
// to its goal. The grids and the parameter table read bytes held in the fixture's vectors, so
// TearDown cuts those ties before the members are destroyed.
class SquadOrdersTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // Fatal failures in the base SetUp do not stop this function by themselves.
        if (HasFatalFailure()) return;
        allocator = GetPool(5);
        roster = CreateTestRoster(allocator);
        ASSERT_NE(roster, nullptr);
        // Gives each test the same sequence of draws, whatever ran before it.
        RandomState = kRandomStart;
    }
    void TearDown() override {
        // The global pointer goes first, so that nothing can reach the stage while its grid is
        // being destroyed.
        SetStageManager(nullptr);
        // Tests that never installed a grid leave this null.
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        *GetFieldGrid() = FieldGrid{};
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        for (CSquad* squad : squads) CSquad::Destroy(squad, allocator);
        // Squads, areas and gates are covered here. The officer and player tables are not, so a
        // test that fills one of them empties it itself at its end.
        roster->squadTable.count = 0;
        roster->areaTable.count = 0;
        roster->gateTable.count = 0;
        CRosterPoolsFixture::TearDown();
    }

    // A w x h navigation grid with every cell present and every link open, over a field grid whose 500-unit
    // cells all take placement.
    void InstallGrid(std::uint8_t w, std::uint8_t h) {
        content::SStageNavigationGrid grid;
        grid.width = w;
        grid.height = h;
        for (std::int32_t z = 0; z < h; ++z) {
            for (std::int32_t x = 0; x < w; ++x) {
                content::SNavCellData cell;
                cell.x = static_cast<std::int8_t>(x);
                cell.z = static_cast<std::int8_t>(z);
                // A navigation cell counts 25 steps a side and 12 is the middle one, so the single
                // sub-node sits at the centre of its cell: x = 2 gives 62.
                cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 12), static_cast<std::int16_t>(z * 25 + 12), {}}};
                for (std::int8_t d = 1; d <= 8; ++d) {
                    const std::int32_t nx = x + kDx[d];
                    const std::int32_t nz = z + kDz[d];
                    // No link leads off the grid. The corner cell (0, 0) keeps only directions 1,
                    // 7 and 8, since the other five need a negative x or z.
                    if (nx < 0 || nz < 0 || nx >= w || nz >= h) continue;
                    // Directions run from 1 to 8 and the flags from 0 to 7, hence the - 1.
                    cell.linkFlags[d - 1] = kLinkOpen;
                    cell.subNodes[0].links.push_back({d, 0});
                }
                grid.cells.push_back(cell);
            }
        }
        // The packed bytes stay in a member, so they outlive the grid created from them.
        image = content::WriteStageNavigationGrid(grid);
        stage.navigationGrid = CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage,
                                                       &gridHeap);
        ASSERT_NE(stage.navigationGrid, nullptr);
        // A navigation cell is 2500 units wide and a field cell 500, so there are 5 to a side.
        const std::uint32_t fw = w * 5u;
        const std::uint32_t fh = h * 5u;
        // Each row has room for one column more than the width: a 4 x 3 grid gives 20 x 15 field
        // cells and storage for 21 x 15 = 315.
        field.assign((fw + 1) * fh * FieldGrid::kCellBytes, 0);
        // The placement flag is in the second byte of a cell; the others stay 0.
        for (std::size_t i = 0; i < field.size(); i += FieldGrid::kCellBytes) field[i + 1] = FieldGrid::kPlacementFlag;
        FieldGrid* fieldGrid = GetFieldGrid();
        fieldGrid->cells = field.data();
        fieldGrid->width = fw;
        fieldGrid->height = fh;
        fieldGrid->size = static_cast<std::uint32_t>(field.size());
        // Made known only once both grids are complete. If the assertion above fails, the function
        // returns early and the test goes on without a stage.
        SetStageManager(&stage);
    }

    // Sets parameter 16, the follower cap, and no other. Only a test that depends on the cap needs
    // to call it, and it should do so once.
    void InstallParams(float followerCap) {
        paramImage = content::WriteBattleParamTable({{16, followerCap}});
        CBattleParamTable* table = CreateBattleParamTable(allocator, allocator);
        ASSERT_NE(table, nullptr);
        table->data = paramImage.data();
        table->size = static_cast<std::uint32_t>(paramImage.size());
        table->loaded = 1;
    }

    // Makes an officer with no orders that is not entered in the roster. A test that refers to an
    // officer by index has to put it into the officer table itself.
    COfficer* MakeOfficer(std::uint8_t team = 0) {
        officers.push_back(std::make_unique<COfficer>());
        COfficer* officer = officers.back().get();
        officer->team = team;
        // An ordinary behaviour. The tests switch to 0 for the tighter crowd limits and to 5 for
        // an escort.
        officer->behaviour = 1;
        officer->leader = COfficer::kNone16;
        officer->targetArea = -1;
        officer->homeArea = CBattleRoster::kNoArea;
        return officer;
    }

    // Makes an active squad without members or strength, which is enough for orders and walking.
    // It is not marked officer-led, so tests that want it to obey its officer add kOfficerLed.
    CSquad* MakeSquad(COfficer* officer, float x, float z) {
        CSquad* squad = CSquad::Create(allocator);
        squad->leader = officer;
        // Without an officer the squad belongs to team 0.
        squad->team = officer != nullptr ? officer->team : 0;
        squad->flags = CSquad::kActive;
        // Read before PushBack, so it names the slot the squad is about to take.
        squad->ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        squad->PlaceAt(x, z);
        void* entry = squad;
        roster->squadTable.PushBack(entry);
        squads.push_back(squad);
        return squad;
    }

    // Areas are numbered in the order they are made, and an officer's targetArea refers to that
    // number. The cells are navigation cells, given as x and z.
    CBattleArea* MakeArea(std::int32_t owner, std::vector<std::pair<std::int8_t, std::int8_t>> cells) {
        areas.push_back(std::make_unique<CBattleArea>());
        CBattleArea* area = areas.back().get();
        area->owner = owner;
        area->cellCount = static_cast<std::int8_t>(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            area->cells[i][0] = cells[i].first;
            area->cells[i][1] = cells[i].second;
        }
        void* entry = area;
        roster->areaTable.PushBack(entry);
        return area;
    }

    CAreaGate* MakeGate(std::uint32_t team, std::uint16_t cellX, std::uint16_t cellZ) {
        gates.push_back(std::make_unique<CAreaGate>());
        CAreaGate* gate = gates.back().get();
        // The gate's place in the roster's table. A squad's gateIndex holds this number and not
        // the slot the gate fills in its area.
        gate->index = static_cast<std::uint32_t>(roster->gateTable.count);
        gate->team = team;
        // Both ends of the gate are put in the same cell.
        gate->cellX[0] = gate->cellX[1] = cellX;
        gate->cellZ[0] = gate->cellZ[1] = cellZ;
        void* entry = gate;
        roster->gateTable.PushBack(entry);
        return gate;
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    CBattleRoster* roster = nullptr;
    // Carries only the navigation grid, and becomes the current stage when InstallGrid registers
    // it.
    CStageManager stage;
    CFailingAllocator gridHeap{4 << 20};
    std::vector<std::uint8_t> image;
    // The bytes behind the global field grid, which TearDown resets before this vector goes.
    std::vector<std::uint8_t> field;
    std::vector<std::uint8_t> paramImage;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CBattleArea>> areas;
    std::vector<std::unique_ptr<CAreaGate>> gates;
    std::vector<CSquad*> squads;
};

// An officer-led squad sent two cells east walks one navigation cell at a time, each waypoint inside the
// next cell, and stops on its goal in the target cell.
TEST_F(SquadOrdersTest, ASquadWalksItsRouteCellByCellAndStopsInTheTargetCell) {
    InstallGrid(4, 3);
    COfficer* officer = MakeOfficer();
    // The middle of cell (0, 1): a navigation cell is 2500 units wide. The target at 6250 is the
    // middle of cell (2, 1), as 6250 / 2500 is 2.5.
    CSquad* squad = MakeSquad(officer, 1250.0f, 3750.0f);
    squad->flags |= CSquad::kOfficerLed;
    officer->moveTarget[0] = 6250.0f;
    officer->moveTarget[1] = 3750.0f;

    std::vector<std::int32_t> cellsVisited = {squad->routeCell[0]};
    int arrived = 0;
    // The limit makes a squad that gets stuck fail the test and not hang it.
    for (int frame = 0; frame < 60 && arrived == 0; ++frame) {
        squad->ChooseGoal();
        // The way leads straight east, so the row must stay 1 although diagonal links are open as
        // well.
        ASSERT_EQ(squad->routeCell[1], 1) << "frame " << frame;
        // In the target cell the next cell is the squad's own, so the one-step checks only apply
        // before that.
        if (squad->nextCell[0] != squad->routeCell[0]) {
            EXPECT_EQ(squad->nextCell[0], squad->routeCell[0] + 1);
            EXPECT_EQ(WorldToCell(squad->waypoint[0], kRouteCellFactor), squad->nextCell[0]);
        }
        // Credit is handed out anew each frame, because this test does not run whatever normally
        // grants it.
        squad->moveCredit = 1.0f;
        // Counts as arrived only when TryAdvance reports it and the squad is in cell 2; a nonzero
        // result in an earlier cell does not end the walk.
        arrived = squad->TryAdvance() != 0 && squad->routeCell[0] == 2 ? 1 : 0;
        // Notes a cell only when it changes, so a skipped cell or a step back would show in the
        // list.
        if (squad->routeCell[0] != cellsVisited.back()) cellsVisited.push_back(squad->routeCell[0]);
    }
    EXPECT_EQ(arrived, 1);
    EXPECT_EQ(cellsVisited, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(squad->position[0], 6250.0f);
    EXPECT_FLOAT_EQ(squad->position[1], 3750.0f);
    // There it stays.
    squad->moveCredit = 1.0f;
    EXPECT_EQ(squad->ChooseGoal(), 0);
    // There is credit to spend, so it is the reached goal that keeps the squad in place.
    EXPECT_EQ(squad->TryAdvance(), 1);
    EXPECT_FLOAT_EQ(squad->position[0], 6250.0f);
}

TEST_F(SquadOrdersTest, UpdateRouteWithoutARouteZeroesTheStepAndWithoutAStageWalksStraight) {
    COfficer* officer = MakeOfficer();
    CSquad* squad = MakeSquad(officer, 1250.0f, 1250.0f);
    squad->flags |= CSquad::kOfficerLed;
    squad->goal[0] = 30000.0f;
    squad->goal[1] = 1250.0f;
    // Filled in by hand because ChooseGoal is not called here; 30000 / 2500 is 12.
    squad->goalCell[0] = 12;
    squad->goalCell[1] = 0;
    // No stage: the waypoint is the goal itself.
    EXPECT_EQ(squad->UpdateRoute(), 1);
    EXPECT_FLOAT_EQ(squad->waypoint[0], 30000.0f);

    // A goal cell the grid does not have: no route.
    InstallGrid(3, 1);
    // The 3 x 1 grid ends at cell 2, so cell 12 cannot be reached. The call has to wipe the
    // waypoint left by the first one, or the squad would keep walking to 30000.
    EXPECT_EQ(squad->UpdateRoute(), 0);
    EXPECT_EQ(squad->nextCell[0], 0);
    EXPECT_EQ(squad->nextCell[1], 0);
    EXPECT_FLOAT_EQ(squad->waypoint[0], 0.0f);
    EXPECT_FLOAT_EQ(squad->waypoint[1], 0.0f);
    // A waypoint on an axis is none: the squad does not move.
    squad->moveCredit = 1.0f;
    // It has credit, so only the missing waypoint can hold it back.
    EXPECT_EQ(squad->TryAdvance(), 0);
    EXPECT_FLOAT_EQ(squad->position[0], 1250.0f);
}

TEST_F(SquadOrdersTest, ChooseGoalTakesTheOrdersInTheirOrder) {
    // The first five cases set orders against each other: the officer itself beats a followed
    // squad, which beats the move target; the secondary point also beats the move target, unless
    // the squad is an escort. The later ones give a single order or none.
    struct Case {
        const char* name;
        bool followed, moveTarget, escort, secondary, targetArea, leaderOfficer, goalIsOfficer;
        float wantX;
        std::uint32_t wantFlag;
    };
    // Officer at 3000, followed squad at 4000, move target 5000, secondary point 6000, area anchor 7000,
    // leader officer at 8000; all on z = 1250.
    const Case cases[] = {
        {"the officer itself", true, true, false, false, false, false, true, 3000.0f, 0},
        {"a followed squad", true, true, false, false, false, false, false, 4000.0f, 0},
        {"the move target", false, true, false, false, false, false, false, 5000.0f, 0},
        {"the secondary point before the move target", false, true, false, true, false, false, false, 6000.0f,
         CSquad::kGoalIsSecondary},
        {"an escort takes the move target", false, true, true, true, false, false, false, 5000.0f, 0},
        {"the target area's anchor", false, false, false, false, true, false, false, 7000.0f, 0},
        {"the leader officer", false, false, false, false, false, true, false, 8000.0f,
         CSquad::kGoalIsLeaderOfficer},
        {"no order: where it stands", false, false, false, false, false, false, false, 1000.0f, 0},
    };
    CBattleArea* area = MakeArea(0, {{2, 0}});
    // The anchor counts in 500-unit cells, so 14 is x = 7000. That lies in navigation cell 2, the
    // one cell of the area.
    area->anchor[0] = 14;
    area->anchor[1] = 2;
    COfficer* chief = MakeOfficer();
    chief->pos[0] = 8000.0f;
    chief->pos[1] = 1250.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is rebuilt for each case so that the chief is officer 0, the index that
        // officer->leader refers to below.
        roster->officerTable.count = 0;
        roster->officerTable.PushBack(chief);
        COfficer* officer = MakeOfficer();
        officer->pos[0] = 3000.0f;
        officer->pos[1] = 1250.0f;
        // Belongs to the same officer and is followed only in the cases that ask for it.
        CSquad* other = MakeSquad(officer, 4000.0f, 1250.0f);
        CSquad* squad = MakeSquad(officer, 1000.0f, 1250.0f);
        squad->flags |= CSquad::kOfficerLed | (c.goalIsOfficer ? CSquad::kGoalIsOfficer : 0);
        if (c.followed) squad->followedSquad = static_cast<std::uint16_t>(other->ownIndex);
        if (c.moveTarget) {
            officer->moveTarget[0] = 5000.0f;
            officer->moveTarget[1] = 1250.0f;
        }
        if (c.escort) officer->behaviour = 5;
        if (c.secondary) {
            squad->secondaryPoint[0] = 6000.0f;
            squad->secondaryPoint[1] = 1250.0f;
        }
        if (c.targetArea) officer->targetArea = 0;
        if (c.leaderOfficer) officer->leader = 0;
        // Any value but 0 would do: choosing a goal has to set the timer back, even when the squad
        // stays where it is.
        squad->replanTimer = 5.0f;
        squad->ChooseGoal();
        EXPECT_FLOAT_EQ(squad->goal[0], c.wantX);
        EXPECT_EQ(squad->goalCell[0], WorldToCell(c.wantX, kRouteCellFactor));
        // Masked to the two goal flags, as the squad carries others from its setup.
        EXPECT_EQ(squad->flags & (CSquad::kGoalIsSecondary | CSquad::kGoalIsLeaderOfficer), c.wantFlag);
        EXPECT_FLOAT_EQ(squad->replanTimer, 0.0f);
    }
    // TearDown does not empty this table.
    roster->officerTable.count = 0;
}

// The crowd rule against hand-made density cells: group 1 (ordinary squads) is full above 4 of the squad's
// team or 9 in all, group 2 (tight-limit squads) above 1 or 3; cells past the 28 x 28 grid are never full.
TEST_F(SquadOrdersTest, ACrowdedNextCellBlocksTheSquad) {
    // The counts are for teams 0, 1 and 2, and the squad is of team 0. Behaviour 0 makes it a
    // tight squad. With {1, 4, 4} the own team has 1 and the sum is 9, so it passes; {2, 4, 4} has
    // a sum of 10 and blocks though its own team is under the limit.
    struct Case {
        const char* name;
        std::uint8_t behaviour;
        std::int32_t nextX;
        std::uint8_t counts[3];
        std::uint32_t group;
        bool blocked;
    };
    const Case cases[] = {
        {"four of its own team pass", 1, 1, {4, 3, 2}, 1, false},
        {"five of its own team block", 1, 1, {5, 0, 0}, 1, true},
        {"ten over the three teams block", 1, 1, {2, 4, 4}, 1, true},
        {"nine over the three teams pass", 1, 1, {1, 4, 4}, 1, false},
        {"a tight squad: two of its team block", 0, 1, {2, 0, 0}, 2, true},
        {"a tight squad: four in all block", 0, 1, {1, 2, 1}, 2, true},
        {"a tight squad: group 1 does not count", 0, 1, {9, 9, 9}, 1, false},
        {"a cell past the grid is never full", 1, 28, {9, 9, 9}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, since the counts of the previous case may sit in the same cell.
        for (DensityCell& cell : roster->densityGrid) cell = DensityCell{};
        // Column 28 does not exist, so its counts go into column 27, the last. A lookup that fell
        // back to the edge would find that cell full and block.
        const std::int32_t cellX = std::min<std::int32_t>(c.nextX, CBattleRoster::kGridSize - 1);
        // The grid is stored by x first, then z; the row here is 0.
        DensityCell& cell = roster->densityGrid[cellX * CBattleRoster::kGridSize + 0];
        for (int team = 0; team < 3; ++team) cell.groups[c.group][team] = c.counts[team];
        COfficer* officer = MakeOfficer();
        officer->behaviour = c.behaviour;
        CSquad* squad = MakeSquad(officer, 2000.0f, 1250.0f);
        squad->flags |= CSquad::kOfficerLed;
        squad->nextCell[0] = c.nextX;
        // 100 units into the next cell: 2600 for cell 1. The squad at 2000 still stands in cell 0,
        // so it would have to cross.
        squad->waypoint[0] = static_cast<float>(c.nextX) * 2500.0f + 100.0f;
        squad->waypoint[1] = 1250.0f;
        squad->moveCredit = 0.1f;
        squad->TryAdvance();
        EXPECT_EQ((squad->flags & CSquad::kBlocked) != 0, c.blocked);
        // A blocked squad does not move at all, not even up to the edge of its cell.
        EXPECT_EQ(squad->position[0] != 2000.0f, !c.blocked);
        // An officer under a move order ignores the crowd.
        officer->state |= 0x200;
        // The second try must also take down the flag that the first one may have raised.
        squad->moveCredit = 0.1f;
        squad->TryAdvance();
        EXPECT_EQ(squad->flags & CSquad::kBlocked, 0u);
    }
}

TEST_F(SquadOrdersTest, ASquadInAnEnemyAreaDoesNotLeaveIt) {
    // The officer and its squad are of team 0, so owner 1 makes the area an enemy's. All three
    // have to hold for the squad to stay: the owner is another team, the area is not released, and
    // the next cell is outside.
    struct Case {
        const char* name;
        std::int32_t owner;
        std::uint32_t areaFlags;
        std::int32_t nextX;
        std::uint64_t officerState;
        bool moves;
    };
    const Case cases[] = {
        {"an enemy area, next cell outside", 1, 0, 1, 0, false},
        {"an enemy area, next cell inside", 1, 0, 0, 0, true},
        {"its own team's area", 0, 0, 1, 0, true},
        {"a released area", 1, CBattleArea::kReleased, 1, 0, true},
        {"an officer under state bit 0x400", 1, 0, 1, 0x400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the areas of earlier cases would still cover cell (0, 0) with their own owners
        // and flags.
        roster->areaTable.count = 0;
        CBattleArea* area = MakeArea(c.owner, {{0, 0}});
        area->flags = c.areaFlags;
        COfficer* officer = MakeOfficer(0);
        officer->state = c.officerState;
        CSquad* squad = MakeSquad(officer, 1000.0f, 1250.0f);
        squad->flags |= CSquad::kOfficerLed;
        squad->nextCell[0] = c.nextX;
        // 2400 is still inside cell 0, which ends at 2500. Whether the squad would leave is
        // therefore told by nextCell alone.
        squad->waypoint[0] = 2400.0f;
        squad->waypoint[1] = 1250.0f;
        squad->moveCredit = 1.0f;
        squad->TryAdvance();
        EXPECT_EQ(squad->position[0] != 1000.0f, c.moves);
    }
}

// A re-plan in an area picks one of its nine gate slots by RandomBelow(9), an empty slot falling back to the
// first; a gate-seeking squad of the gate's team is queued there, any other stands beside it.
TEST_F(SquadOrdersTest, ReplanGoesThroughTheAreasGates) {
    CBattleArea* area = MakeArea(0, {{0, 0}});
    // The order of creation fixes the table indices: 0 for this gate, 1 for the next. Their slots
    // in the area are 0 and 4, so the two numberings can be told apart.
    CAreaGate* first = MakeGate(0, 2, 2);
    CAreaGate* fourth = MakeGate(1, 3, 3);
    area->gates[0] = first;
    area->gates[4] = fourth;
    // A generator state whose next draw below 9 is the slot.
    const auto seedFor = [](std::int32_t slot) {
        // Tries seeds until one fits. RandomBelow(9) gives 0 to 8, so asking for any other slot
        // would never end.
        for (std::uint32_t seed = 1;; ++seed) {
            RandomState = seed;
            // The trial draw has already moved the generator on, so the caller must put the
            // returned seed back before Replan draws.
            if (RandomBelow(9) == slot) return seed;
        }
    };
    // A squad is queued only if it is seeking a gate and the gate drawn is its own team's.
    // wantGate is the gate's table index: slot 4 holds gate 1.
    struct Case {
        const char* name;
        std::uint32_t seed;
        std::uint8_t team;
        bool seeking;
        std::int8_t wantGate;
        bool queued;
    };
    const Case cases[] = {
        {"slot 0, own team, seeking: queued", seedFor(0), 0, true, 0, true},
        {"slot 4, other team: beside it", seedFor(4), 0, true, CSquad::kNoGate, false},
        {"slot 4, own team, seeking: queued at the gate of slot 4", seedFor(4), 1, true, 1, true},
        {"an empty slot falls back to the first", seedFor(7), 0, true, 0, true},
        {"slot 0, own team, not seeking: beside it", seedFor(0), 0, false, CSquad::kNoGate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the cases left the generator in some later state, so the seed is set again
        // here.
        RandomState = c.seed;
        COfficer* officer = MakeOfficer(c.team);
        CSquad* squad = MakeSquad(officer, 1250.0f, 1250.0f);
        squad->team = c.team;
        if (c.seeking) squad->flags |= CSquad::kGateSeeking;
        squad->flags |= CSquad::kReplanPending;
        squad->Replan();
        EXPECT_EQ(squad->gateIndex, c.wantGate);
        EXPECT_EQ((squad->flags & CSquad::kAtGate) != 0, c.queued);
        EXPECT_EQ((squad->flags & CSquad::kGateEntered) != 0, c.queued);
        // Marks a squad that looked for a gate and was not queued; one that was not seeking does
        // not get it.
        EXPECT_EQ((squad->flags & CSquad::kReplanned) != 0, c.seeking && !c.queued);
        // Both requests are used up by the re-plan, whatever came of it.
        EXPECT_EQ(squad->flags & (CSquad::kReplanPending | CSquad::kGateSeeking), 0u);
        EXPECT_FLOAT_EQ(squad->lastPosition[0], 1250.0f);
        // Any new destination takes it out of the queue again.
        squad->SetDestination(nullptr, false, false, true);
        EXPECT_EQ(squad->flags & CSquad::kInGateQueue, 0u);
        EXPECT_EQ(squad->gateIndex, CSquad::kNoGate);
    }
}

TEST_F(SquadOrdersTest, FollowingKeepsToTheCapAndAMissingSquadIsNone) {
    // A cap of 2 against three squads that want to follow.
    InstallParams(2.0f);
    COfficer* officer = MakeOfficer();
    CSquad* head = MakeSquad(officer, 0.0f, 0.0f);
    std::vector<CSquad*> tail;
    for (int i = 0; i < 3; ++i) tail.push_back(MakeSquad(officer, 100.0f, 0.0f));
    for (CSquad* squad : tail) head->AddFollower(squad);
    // A repeat of the first follower must not add an entry either, so the count stays 2.
    head->AddFollower(tail[0]);
    ASSERT_EQ(head->followers.count, 2);

    // The squad is already among the followers; Follow sets its own side of the link and marks the
    // change.
    EXPECT_EQ(tail[0]->Follow(head->ownIndex), 0);
    EXPECT_EQ(tail[0]->followedSquad, head->ownIndex);
    EXPECT_NE(tail[0]->flags & CSquad::kFollowChanged, 0u);
    // Set so that the 0 checked below can only come from StopFollowing.
    tail[0]->orderKind = 2;
    tail[0]->StopFollowing();
    EXPECT_EQ(tail[0]->followedSquad, CSquad::kNone);
    EXPECT_EQ(tail[0]->orderKind, 0);
    // Leaving takes the squad off the head's list as well, and the second follower remains.
    EXPECT_EQ(head->followers.count, 1);

    // 0 is the index of the head, so the squad really follows something before it is told to
    // follow none.
    tail[1]->followedSquad = 0;
    tail[1]->Follow(CSquad::kNone);
    EXPECT_EQ(tail[1]->followedSquad, CSquad::kNone);
    // An index equal to the count is one past the last squad. It is taken as no squad and nothing
    // is looked up.
    tail[1]->Follow(static_cast<std::uint32_t>(roster->squadTable.count));
    EXPECT_EQ(tail[1]->followedSquad, CSquad::kNone);
}

TEST_F(SquadOrdersTest, PlayerDistanceIsSixteenThousandWhileAPlayerIsAttached) {
    CUnitController controller(0);
    // 4000 along x and 3000 along z from the squad at the origin make a distance of 5000.
    controller.position = {4000.0f, 0.0f, 3000.0f, 1.0f};
    CBattlePlayer player;
    player.Init();
    player.controller = &controller;
    roster->playerTable.PushBack(&player);
    COfficer* officer = MakeOfficer();
    CSquad* squad = MakeSquad(officer, 0.0f, 0.0f);
    // Collects the players' points once, so it has to come after the player is in the table.
    const PlayerPoints players = PlayerPoints::Gather();

    EXPECT_EQ(squad->UpdatePlayerDistance(players), 2);
    EXPECT_FLOAT_EQ(squad->playerDistance, 5000.0f);
    officer->extA = 0x4;
    EXPECT_EQ(squad->UpdatePlayerDistance(players), 2);
    EXPECT_FLOAT_EQ(squad->playerDistance, 9000.0f);
    officer->extA = 0x8;
    EXPECT_EQ(squad->IsExemptFromDistance(), 1);
    EXPECT_EQ(squad->UpdatePlayerDistance(players), 2);
    EXPECT_FLOAT_EQ(squad->playerDistance, 0.0f);
    // Bit 0x8 is still set from the step above, so this also shows that an attached player
    // outweighs the exemption: 16000 and not 0, with a result of 1 in place of 2.
    squad->playerNear[1] = 1;
    EXPECT_EQ(squad->UpdatePlayerDistance(players), 1);
    EXPECT_FLOAT_EQ(squad->playerDistance, 16000.0f);
    // The player is a local and TearDown leaves this table alone.
    roster->playerTable.count = 0;
}

TEST_F(SquadOrdersTest, APointIsInReachWithinFiveHundredAndInsideTheTargetArea) {
    // Becomes area 0 of the roster, covering x and z up to 2500. It has no effect until the
    // officer's targetArea names it.
    CBattleArea* area = MakeArea(0, {{0, 0}});
    (void)area;
    COfficer* officer = MakeOfficer();
    CSquad* squad = MakeSquad(officer, 2000.0f, 1000.0f);
    // 400 and 300 away, which is exactly 500 and still in reach; the next point is 600 away.
    const float near[2] = {2400.0f, 1300.0f};
    const float far[2] = {2600.0f, 1000.0f};
    const float nextCell[2] = {2600.0f, 1000.0f};
    EXPECT_EQ(squad->IsPointInReach(near), 1);
    EXPECT_EQ(squad->IsPointInReach(far), 0);
    // From here the point at 2600 is only 200 away, though it lies in navigation cell 1.
    squad->PlaceAt(2400.0f, 1000.0f);
    EXPECT_EQ(squad->IsPointInReach(nextCell), 1);
    officer->targetArea = 0;
    // The distance has not changed. The point is refused because cell 1 is not part of the target
    // area, while the near point in cell 0 still passes.
    EXPECT_EQ(squad->IsPointInReach(nextCell), 0);
    EXPECT_EQ(squad->IsPointInReach(near), 1);
}

// A spawned squad sent to a point: near it, it stops; far away (or without a live member) its units are
// moved toward the point; otherwise it walks there along a route with its members' targets let go.
TEST_F(SquadOrdersTest, MoveToPointStopsMovesTheUnitsOrTakesARoute) {
    struct Case {
        const char* name;
        float pointX;
        bool directMove;
        float wantUnitX;
        std::uint8_t wantOrder;
    };
    const Case cases[] = {
        {"within 250: stops", 200.0f, false, 0.0f, 0},
        {"past 3,000: the units are moved", 4000.0f, false, 25.0f, 0},
        {"in between: a route", 1000.0f, true, 0.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit unit;
        CUnitController controller(0);
        controller.unit = &unit;
        controller.state = CUnitController::kStateInPlay;
        controller.targetIndex = 4;
        COfficer* officer = MakeOfficer();
        CSquad* squad = MakeSquad(officer, 0.0f, 0.0f);
        // kDirectMove is set from the start, so stopping and moving the units both show by its
        // being cleared, and only the route keeps it.
        squad->flags |= CSquad::kOfficerLed | CSquad::kSpawned | CSquad::kDirectMove;
        // The member in play is what lets the middle case take a route; without a live one the
        // units would be moved instead.
        squad->members[0] = &controller;
        const float point[2] = {c.pointX, 0.0f};
        squad->MoveToPoint(point);
        EXPECT_EQ((squad->flags & CSquad::kDirectMove) != 0, c.directMove);
        // One call shifts the unit by 25 toward a point 4000 away, so this is a step and not a
        // jump.
        EXPECT_FLOAT_EQ(unit.basePosition.x, c.wantUnitX);
        EXPECT_EQ(squad->orderKind, c.wantOrder);
        // Only stopping leaves the member's target alone; moving the units lets it go just as the
        // route does.
        EXPECT_EQ(controller.targetIndex, c.pointX > 250.0f ? CUnitController::kNoIndex : 4);
        if (c.directMove) {
            EXPECT_FLOAT_EQ(squad->goal[0], c.pointX);
            // No stage is installed, so the waypoint is the goal itself.
            EXPECT_FLOAT_EQ(squad->waypoint[0], c.pointX);
        }
        // The unit and the controller end with this round while the squad lasts until TearDown, so
        // the links between them are cut here.
        squad->members[0] = nullptr;
        controller.unit = nullptr;
    }
}

TEST_F(SquadOrdersTest, NavigationCellsAreOpenOnlyWhereTheGridHasThem) {
    const float inside[2] = {3000.0f, 100.0f};
    // Without a stage there is no grid to ask, and the same point that is open further down counts
    // as closed.
    EXPECT_FALSE(IsNavCellOpen(inside));
    // Two cells side by side, covering x from 0 to 5000. 3000 is in cell 1, while 5100 would be in
    // cell 2, which does not exist.
    InstallGrid(2, 1);
    const float outside[2] = {5100.0f, 100.0f};
    // Must come out as a negative cell and be refused, not be folded back into the grid.
    const float negative[2] = {-3000.0f, 100.0f};
    EXPECT_TRUE(IsNavCellOpen(inside));
    EXPECT_FALSE(IsNavCellOpen(outside));
    EXPECT_FALSE(IsNavCellOpen(negative));
}

}  // namespace
