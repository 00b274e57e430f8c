// The officer AI's behaviour steps on a small roster: two areas and two officers per side, without a stage
// (every officer is reachable, no area is near another by route).
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer_ai.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "tests/game/roster/officer_life_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Drives COfficerAi::Update and Timers on hand-placed officers and checks the fields they leave
// behind: leader, behaviour, moveTarget, eventOrder, targetArea and state bits. SetUp builds the
// roster through the base fixture, then enters two areas and places two officers per side; each
// test sets a behaviour number and the fields it depends on, runs one or more steps and reads the
// officer back. The derived stage fixture adds a navigation grid and a third area, so that a
// patrol has real choices. Steps within a test build on each other, so their order matters.
class OfficerAiTest : public COfficerLifeFixture {
protected:
    void SetUp() override {
        COfficerLifeFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure must
        // be tested here before roster is used.
        if (HasFatalFailure()) return;
        // Team 0's area holds navigation cell (0, 0), team 1's cell (2, 0).
        for (std::int8_t i = 0; i < 2; ++i) {
            CBattleArea& area = areas[i];
            area.Init(static_cast<std::uint32_t>(i));
            area.owner = i;
            area.cellCount = 1;
            area.cells[0][0] = static_cast<std::int8_t>(2 * i);
            area.cells[0][1] = 0;
            // The anchor counts in 500-unit field cells, five to a navigation cell: area 1 lies in
            // navigation cell 2, field cells 10 to 14, and its anchor 10 * 1 + 2 = 12 is the
            // middle one.
            area.anchor[0] = static_cast<std::uint16_t>(10 * i + 2);
            area.anchor[1] = 2;
            ASSERT_TRUE(roster->areaTable.PushBack(&area));
        }
        // With 2500-unit navigation cells, x 1000, 1500 and 2000 all fall in cell 0, while 6000
        // falls in cell 2.
        ours[0] = &Place(AddOfficer(0), 1000.0f);
        ours[1] = &Place(AddOfficer(0), 1500.0f);
        theirs[0] = &Place(AddOfficer(1, 5), 2000.0f);
        theirs[1] = &Place(AddOfficer(1, 1), 6000.0f);
    }
    void TearDown() override {
        // The table holds pointers to areas that are members of the fixture, so it is emptied
        // before the base class takes the roster down. The null check covers a SetUp that stopped
        // early.
        if (roster != nullptr) roster->areaTable.count = 0;
        COfficerLifeFixture::TearDown();
    }

    COfficer& Place(COfficer& officer, float x) {
        AddSquad(officer);
        officer.ownSquad = officer.GetSquad(0);
        officer.SetPosition(x, 1000.0f);
        // The squad starts in its officer's navigation cell. This copy comes after SetPosition so
        // that it takes the cell of the new position; moving an officer later does not repeat it.
        officer.ownSquad->routeCell[0] = officer.routeCell[0];
        officer.ownSquad->routeCell[1] = officer.routeCell[1];
        // Officers start without a home or target area; tests about guards and patrols set these
        // themselves.
        officer.homeArea = CBattleRoster::kNoArea;
        officer.targetArea = -1;
        return officer;
    }

    CBattleArea areas[2];
    COfficer* ours[2] = {};
    COfficer* theirs[2] = {};
};

TEST_F(OfficerAiTest, AFreeOfficerPrefersNamedEnemiesAndTakesAnyOnlyWhenNoneIsLeft) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    // The nearer enemy is of kind 5; the named one of kind 1 farther away wins.
    ai.Update();
    EXPECT_EQ(officer.leader, theirs[1]->ownIndex);
    EXPECT_EQ(officer.eventOrder, 0);
    // The officer still has this enemy as its leader, so the next Update has to replace it and
    // fall back to the enemy of kind 5.
    theirs[1]->state |= COfficer::kStateWithdrawn;
    ai.Update();
    EXPECT_EQ(officer.leader, theirs[0]->ownIndex);
    theirs[0]->state |= COfficer::kStateRetreating;
    // Dropping the old target by hand makes the check below show that Update picked nobody new.
    officer.LeaveLeader();
    ai.Update();
    EXPECT_EQ(officer.leader, COfficer::kNone16) << "nobody left to go after";
}

TEST_F(OfficerAiTest, AMarchingOfficerBecomesFreeWhenItsMarchIsOver) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    officer.behaviour = 4;
    // x 3000 lies in navigation cell 1, while the marching officer's squad stays in cell 0.
    ours[1]->SetPosition(3000.0f, 1000.0f);
    officer.SetLeader(ours[1], true);
    // Its squad is still a navigation cell away from the leader: the march goes on.
    ai.Update();
    EXPECT_EQ(officer.behaviour, 4);
    EXPECT_FLOAT_EQ(officer.moveTarget[0], ours[1]->pos[0]);
    // Without a leader and a target it is over.
    officer.ClearLeader();
    ai.Update();
    EXPECT_EQ(officer.behaviour, 0);
}

TEST_F(OfficerAiTest, AnAreaGuardWithoutItsAreaNeitherHaltsNorMoves) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    officer.behaviour = 6;
    officer.state |= COfficer::kStateAreaBound;
    // These values match neither the officer's position (1000, 1000) nor an area's base cell, so
    // any write to the target would show. homeArea is still kNoArea from Place.
    officer.moveTarget[0] = 4321.0f;
    officer.moveTarget[1] = 1234.0f;
    officer.eventOrder = 1;
    ai.Update();
    EXPECT_FLOAT_EQ(officer.moveTarget[0], 4321.0f);
    EXPECT_EQ(officer.eventOrder, 1);

    // With its area it walks to the area's base cell, away from it it halts.
    officer.homeArea = 1;
    ai.Update();
    // Area 1's anchor (12, 2) gives the centre of that field cell: (6250, 1250).
    EXPECT_FLOAT_EQ(officer.moveTarget[0], 12 * 500.0f + 250.0f);
    EXPECT_FLOAT_EQ(officer.moveTarget[1], 2 * 500.0f + 250.0f);
    EXPECT_EQ(officer.eventOrder, 0);
    officer.state &= ~COfficer::kStateAreaBound;
    ai.Update();
    EXPECT_FLOAT_EQ(officer.moveTarget[0], officer.pos[0]);
}

TEST_F(OfficerAiTest, APatrolKeepsItsAreaWhenEveryPickNamesIt) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    officer.behaviour = 8;
    officer.homeArea = 0;
    officer.targetArea = 0;
    RandomState = kRandomStart;
    ai.Update();
    // Only its own area is open to it: one pick, its own, and it stays.
    EXPECT_EQ(officer.targetArea, 0);
    EXPECT_EQ(officer.behaviour, 8);
    // Outside both areas the patrol ends in behaviour 1.
    officer.SetPosition(20000.0f, 20000.0f);
    ai.Update();
    EXPECT_EQ(officer.behaviour, 1);
}

// Three areas of team 0 side by side on a stage whose navigation cells all link: a patrol in the first has
// three areas to pick from, itself among them.
class OfficerAiStageTest : public OfficerAiTest {
protected:
    static constexpr std::int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr std::int8_t kDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
    static constexpr std::uint8_t kOpen = 3;
    static constexpr std::int32_t kWidth = 3;

    void SetUp() override {
        OfficerAiTest::SetUp();
        if (HasFatalFailure()) return;
        content::SStageNavigationGrid nav;
        nav.width = kWidth;
        nav.height = 1;
        for (std::int8_t x = 0; x < kWidth; ++x) {
            content::SNavCellData cell;
            cell.x = x;
            cell.z = 0;
            cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 12), 12, {}}};
            for (std::int8_t d = 1; d <= 8; ++d) {
                // Direction 0 is no step, so the loop starts at 1. In a grid one cell high only
                // directions 1 (+x) and 5 (-x) remain: cell 0 gets the first, cell 2 the second
                // and cell 1 both.
                const std::int32_t nx = x + kDx[d];
                if (nx < 0 || nx >= kWidth || kDz[d] != 0) continue;
                // linkFlags counts directions from 0, while a link stores the direction itself,
                // counted from 1.
                cell.linkFlags[d - 1] = kOpen;
                cell.subNodes[0].links.push_back({d, 0});
            }
            nav.cells.push_back(cell);
        }
        image = content::WriteStageNavigationGrid(nav);
        stage.navigationGrid =
            CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage, &gridHeap);
        ASSERT_NE(stage.navigationGrid, nullptr);
        // Each navigation cell covers 5 x 5 field cells, so three of them need 75 zeroed entries
        // in a grid 15 wide and 5 high.
        cells.assign(kWidth * 5 * 5 * CAreaGrid::kCellBytes, 0);
        areaGrid.width = kWidth * 5;
        areaGrid.height = 5;
        areaGrid.cells = cells.data();
        SetStageAreaGrid(&areaGrid);
        SetStageManager(&stage);
        // The areas are navigation cells 0, 1 and 2, their anchors in the middle.
        areas[1].owner = 0;
        // Moves the base fixture's area 1 from navigation cell 2 to cell 1, which leaves cell 2 to
        // the third area; the anchor moves with it to 5 + 2 = 7.
        areas[1].cells[0][0] = 1;
        areas[1].anchor[0] = 7;
        third.Init(2);
        third.owner = 0;
        third.cellCount = 1;
        third.cells[0][0] = 2;
        third.anchor[0] = 12;
        third.anchor[1] = 2;
        // Pushed last, this area gets index 2, the number the patrol test expects as its target.
        ASSERT_TRUE(roster->areaTable.PushBack(&third));
    }
    void TearDown() override {
        // The global pointers are cleared before the grid and the fixture members behind them go
        // away. The base TearDown then empties the area table, which also points to the member
        // third.
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        OfficerAiTest::TearDown();
    }

    // A generator state whose next `count` draws below 3 are `first` and then zeros.
    static std::uint32_t SeedDrawing(std::int32_t first, std::int32_t count) {
        // Tries seeds from 1 upwards until the draws fit. first must be 0, 1 or 2: no draw modulo
        // 3 can give another value, and the search would not end.
        for (std::uint32_t seed = 1;; ++seed) {
            std::uint32_t x = seed;
            bool fits = true;
            for (std::int32_t i = 0; i < count && fits; ++i) {
                // Must be the same step as the game's generator behind RandomState, with the draw
                // taken from bit 16 upwards; otherwise the predicted picks do not come true.
                x = x * 1103515245u + 12345u;
                fits = static_cast<std::int32_t>((x >> 16) % 3u) == (i == 0 ? first : 0);
            }
            if (fits) return seed;
        }
    }
    // Gives the state after a number of draws. Comparing it with RandomState tells how many draws
    // Update made.
    static std::uint32_t Step(std::uint32_t x, std::int32_t times) {
        for (std::int32_t i = 0; i < times; ++i) x = x * 1103515245u + 12345u;
        return x;
    }

    CStageManager stage;
    CFailingAllocator gridHeap{4 << 20};
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> cells;
    CAreaGrid areaGrid;
    CBattleArea third;
};

TEST_F(OfficerAiStageTest, APatrolMakesAtMostThreePicksAndTakesTheFirstOtherArea) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    // The centre of field cell (2, 2), inside the first area's navigation cell.
    officer.SetPosition(1250.0f, 1250.0f);
    struct {
        const char* what;
        std::int32_t first;
        // The expected number of draws: three when each pick is area 0 itself, but one when the
        // first pick is already area 2.
        std::int32_t draws;
        std::int8_t target;
        bool heading;
    } cases[] = {
        {"every pick names its own area", 0, 3, 0, false},
        {"the first pick names the third area", 2, 1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        officer.behaviour = 8;
        officer.homeArea = 0;
        officer.targetArea = 0;
        officer.state &= ~COfficer::kStateHeadingForArea;
        // Both cases fix three draws. In the second they are 2, 0, 0, so a patrol that went on
        // drawing would end in a different generator state.
        const std::uint32_t seed = SeedDrawing(c.first, 3);
        RandomState = seed;
        ai.Update();
        EXPECT_EQ(RandomState.load(), Step(seed, c.draws));
        EXPECT_EQ(officer.targetArea, c.target);
        EXPECT_EQ(officer.HasState(COfficer::kStateHeadingForArea), c.heading ? 1 : 0);
        EXPECT_EQ(officer.behaviour, 8);
    }
}

TEST_F(OfficerAiTest, TimersCountDownAndAnArrivedOrderEnds) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    officer.warningCooldown = 1.0f;
    officer.rallyCooldown = 0.1f;
    // The 0.5 s step uses up this 0.25 s delay, and the 0.25 s left over is not taken from
    // marchTime. Only the second step lowers it, from 2.0 to 1.5.
    officer.marchDelay = 0.25f;
    officer.marchTime = 2.0f;
    ai.Timers(0.5f);
    EXPECT_FLOAT_EQ(officer.warningCooldown, 0.5f);
    EXPECT_FLOAT_EQ(officer.rallyCooldown, 0.0f);
    EXPECT_FLOAT_EQ(officer.marchDelay, 0.0f);
    EXPECT_FLOAT_EQ(officer.marchTime, 2.0f) << "the march time waits for the delay";
    ai.Timers(0.5f);
    EXPECT_FLOAT_EQ(officer.marchTime, 1.5f);

    // A leader that went into retreat is left; a follower of behaviour 5 becomes free.
    officer.behaviour = 5;
    officer.SetLeader(ours[1], true);
    // Sets both move bits so that their clearing can be seen once the leader is dropped.
    officer.state |= COfficer::kStateMoveOrder | COfficer::kStateMoveA;
    ours[1]->state |= COfficer::kStateRetreating;
    ai.Timers(0.1f);
    EXPECT_EQ(officer.leader, COfficer::kNone16);
    EXPECT_EQ(officer.behaviour, 0);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder | COfficer::kStateMoveA), 0);
}

TEST_F(OfficerAiTest, AHaltingOfficerStopsWhereItStands) {
    COfficer& officer = *ours[0];
    COfficerAi ai(&officer, nullptr);
    officer.behaviour = 3;
    // Starts at 1 because the halt is expected to reset it to 0; from 0 the check would prove
    // nothing.
    officer.eventOrder = 1;
    ai.Update();
    EXPECT_FLOAT_EQ(officer.moveTarget[0], officer.pos[0]);
    EXPECT_FLOAT_EQ(officer.moveTarget[1], officer.pos[1]);
    EXPECT_EQ(officer.eventOrder, 0);
}

}  // namespace
