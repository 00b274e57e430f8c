// The placement queries over a 2 x 2 navigation fixture: the standing tests, the edge probes, the free-cell
// search around a gate link and a blocked edge, the gate spot and the reachable-area cache.
#include "game/roster/placement_queries.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/ptr_array.h"
#include "game/battle/battle_mission.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

constexpr std::int32_t kSubCells = 10;  // 500-unit cells per side of the 2 x 2 navigation cells
// An open gate link carries both values, 3 | 4 = 7, while a closed one carries 4 alone, so the
// gate mark stays on the link in either state.
constexpr std::uint8_t kOpen = 3;
constexpr std::uint8_t kGate = 4;
// Steps by direction number: 1 is +x, 3 is -z, 5 is -x and 7 is +z, with the diagonals between
// them. Entry 0 is no step, so loops run from 1 to 8.
constexpr std::int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int8_t kDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};

// Navigation cells (0, 0) (1, 0) (0, 1) (1, 1), every direction open, except that (1, 0) is entered and
// left only through a gate link with (0, 0): closed when `gateOpen` is false.
content::SStageNavigationGrid GateFixtureGrid(bool gateOpen) {
    content::SStageNavigationGrid grid;
    grid.width = grid.height = 2;
    grid.cells.resize(4);
    for (std::int8_t i = 0; i < 4; ++i) {
        content::SNavCellData& cell = grid.cells[static_cast<std::size_t>(i)];
        const std::int8_t x = cell.x = static_cast<std::int8_t>(i % 2);
        const std::int8_t z = cell.z = static_cast<std::int8_t>(i / 2);
        // Each navigation cell spans 25 steps here, so its single sub node sits on the middle one:
        // 12 for index 0 and 37 for index 1.
        cell.subNodes = {
            {static_cast<std::int16_t>(x * 25 + 12), static_cast<std::int16_t>(z * 25 + 12), {}}};
        for (std::int8_t d = 1; d <= 8; ++d) {
            const std::int32_t nx = x + kDx[d];
            const std::int32_t nz = z + kDz[d];
            if (nx < 0 || nz < 0 || nx >= 2 || nz >= 2) continue;
            // The gate link has to be recognised from both ends: direction 1 out of (0, 0) and
            // direction 5 out of (1, 0).
            const bool gateLink = (x == 0 && z == 0 && d == 1) || (x == 1 && z == 0 && d == 5);
            const bool touchesGated = (x == 1 && z == 0) || (nx == 1 && nz == 0);
            // Drops (1, 0)'s link with (1, 1) and its diagonal with (0, 1). The diagonal between
            // (0, 0) and (1, 1) stays, which matters to the tests that expect it not to be used.
            if (!gateLink && touchesGated) continue;
            // Directions start at 1 and the flag array at 0, hence d - 1.
            cell.linkFlags[d - 1] =
                gateLink ? static_cast<std::uint8_t>(gateOpen ? kOpen | kGate : kGate) : kOpen;
            // The closed gate link is listed too; open and closed grids differ only in the link
            // flags.
            cell.subNodes[0].links.push_back({d, 0});
        }
    }
    return grid;
}

// Centre(1, 1) is (750, 0, 750), which lies in navigation cell (0, 0), because a navigation cell
// is five of these cells, or 2500 units, wide.
zuno::S_VECTOR4 Centre(std::int32_t cx, std::int32_t cz) {
    return {cx * 500.0f + 250.0f, 0.0f, cz * 500.0f + 250.0f, 1.0f};
}

// The 500-unit cell of a centre that the queries give.
std::pair<std::int32_t, std::int32_t> CellOf(const zuno::S_VECTOR4& centre) {
    // The cast truncates toward zero, which gives the right cell for the non-negative coordinates
    // used here: 3750 / 500 = 7.5 becomes 7.
    return {static_cast<std::int32_t>(centre.x / 500.0f), static_cast<std::int32_t>(centre.z / 500.0f)};
}

// Owns the buffers that the global grids point into. The vectors must not be resized while a grid
// is published, and TearDown withdraws the globals before the members go away.
class PlacementQueriesTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure()) return;
        cells.assign(kSubCells * kSubCells * CAreaGrid::kCellBytes, 0);
        area.width = kSubCells;
        area.height = kSubCells;
        area.cells = cells.data();
        // Field cells with the placement flag everywhere but in navigation cell (0, 0).
        field.assign((kSubCells + 1) * kSubCells * FieldGrid::kCellBytes, 0);
        for (std::int32_t z = 0; z < kSubCells; ++z) {
            for (std::int32_t x = 0; x < kSubCells; ++x) {
                if (x >= 5 || z >= 5) SetPlacement(x, z, true);
            }
        }
        FieldGrid* grid = GetFieldGrid();
        grid->cells = field.data();
        grid->width = kSubCells;
        grid->height = kSubCells;
        grid->size = static_cast<std::uint32_t>(field.size());
        // The tests reseed this global generator; TearDown puts the saved value back so that later
        // tests are not affected.
        savedRandom = RandomState.load();
    }
    void TearDown() override {
        UnloadStage();
        *GetFieldGrid() = FieldGrid{};
        DestroyBattleMission();
        if (roster != nullptr) {
            // The table's storage is released while the roster still exists, and both go before
            // the base TearDown, since the roster was built on one of the fixture's pools.
            ReleaseArrayStorage(&roster->areaTable);
            roster.reset();
        }
        RandomState = savedRandom;
        CRosterPoolsFixture::TearDown();
    }

    // Publishes the area grid, the navigation grid and a link table with the gate object on (0, 0)'s +x link.
    void LoadStage(bool gateOpen) {
        // The ASSERT lines return from this helper only, so a test carries on after a failed load.
        // The stage manager is published last, once the grid, link table and gate are complete.
        SetStageAreaGrid(&area);
        image = content::WriteStageNavigationGrid(GateFixtureGrid(gateOpen));
        // The image is a member rather than a local, so its bytes stay alive for as long as the
        // navigation grid does.
        stage.navigationGrid =
            CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage, Heap());
        ASSERT_NE(stage.navigationGrid, nullptr);
        stage.linkTable = CStageLinkTable::Create(Heap(), stage.navigationGrid);
        ASSERT_NE(stage.linkTable, nullptr);
        GateLink& link = stage.linkTable->gates[0];
        link.gate = &gateObject;
        // The last index before the rectangle is 0 for the +x link, the same slot that direction 1
        // takes in linkFlags.
        ASSERT_EQ(GetLinkCellRect(0, 0, 0, link.rect), 1);
        stage.linkTable->gateCount = 1;
        SetGateOpen(gateOpen);
        SetStageManager(&stage);
    }
    // Withdraws both globals before releasing what they refer to, and releases the link table
    // before the grid it was created from. The null checks and resets let TearDown call this again
    // after a test has already unloaded, or when nothing was loaded.
    void UnloadStage() {
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (stage.linkTable != nullptr) stage.linkTable->Release();
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        stage.linkTable = nullptr;
        stage.navigationGrid = nullptr;
    }
    // The gate's state is kept twice: here on the map object and in the link flags of the image.
    // LoadStage sets both from the same argument.
    void SetGateOpen(bool open) { gateObject.instance->stateFlags = open ? CMapObject::kGatePassable : 0; }

    // Rows hold 10 cells here, against 11 in the field buffer, so (7, 6) is cell 67.
    std::uint8_t* AreaCell(std::int32_t x, std::int32_t z) {
        return cells.data() + (z * kSubCells + x) * CAreaGrid::kCellBytes;
    }
    // Marks stay until the next SetUp; UnloadStage does not clear them.
    void SetBlocked(std::int32_t x, std::int32_t z) {
        AreaCell(x, z)[SStageCellLayout::kCollisionKindByte] = 1;
    }
    void SetPlacement(std::int32_t x, std::int32_t z, bool on) {
        // A field row has one more cell than the grid's width, so (5, 6) is cell 6 * 11 + 5 = 71.
        // The flag is in the second byte of the cell.
        std::uint8_t& flags = field[((z * (kSubCells + 1)) + x) * FieldGrid::kCellBytes + 1];
        flags = on ? FieldGrid::kPlacementFlag : 0;
    }

    // The 500-unit cells FindStandingCell gives for the point over many draws of the generator.
    std::set<std::pair<std::int32_t, std::int32_t>> Draws(const CSquad* squad, const zuno::S_VECTOR4& point,
                                                          bool* found, bool noNeighbours = false) {
        // The fixed seeds make the set repeatable. The found result is overwritten on each draw,
        // so the caller sees that of the last one.
        std::set<std::pair<std::int32_t, std::int32_t>> seen;
        for (std::uint32_t seed = 1; seed <= 200; ++seed) {
            RandomState = seed * 7919u;
            zuno::S_VECTOR4 out = {};
            *found = FindStandingCell(noNeighbours, squad, point, &out, false);
            EXPECT_EQ(out.y, 0.0f);
            EXPECT_EQ(out.w, 1.0f);
            seen.insert(CellOf(out));
        }
        return seen;
    }

    // Built on first use, so TearDown has a roster to release only in tests that asked for one.
    CBattleRoster& Roster() {
        if (roster == nullptr) roster = std::make_unique<CBattleRoster>(GetPool(5));
        return *roster;
    }

    std::vector<std::uint8_t> cells;
    std::vector<std::uint8_t> field;
    std::vector<std::uint8_t> image;
    CAreaGrid area;
    CStageManager stage;
    CMapObject gateObject;
    CSquad squad;
    std::unique_ptr<CBattleRoster> roster;
    std::uint32_t savedRandom = 0;
};

TEST_F(PlacementQueriesTest, WithoutAStageEveryStandingTestPassesAndTheSearchKeepsThePointsOwnCell) {
    // Cell (1, 1) has no placement flag, so this passes only because no stage grid is published
    // yet.
    EXPECT_TRUE(IsStandingPointFree(Centre(1, 1), true, true));
    EXPECT_TRUE(IsStandingCellFree(1, 1, false, false));
    const std::int32_t cell[2] = {0, 0};
    EXPECT_FALSE(IsCellEdgeBlocked(cell, 2));
    bool found = false;
    // A point in navigation cell (1, 1): all of its 25 cells are candidates, nothing beyond.
    const auto seen = Draws(&squad, {3000.0f, 0.0f, 4000.0f, 1.0f}, &found);
    EXPECT_TRUE(found);
    // With 25 candidates and 200 draws, more than 10 distinct cells shows that the choice is
    // spread and not fixed.
    EXPECT_GT(seen.size(), 10u);
    for (const auto& [x, z] : seen) {
        EXPECT_TRUE(x >= 5 && x < 10 && z >= 5 && z < 10) << x << "," << z;
    }
}

TEST_F(PlacementQueriesTest, StandingTestsReadTheAreaGridThenTheFieldOrTheMapObjects) {
    LoadStage(true);
    // Both cells marked here have the placement flag from SetUp, so it is the area grid alone that
    // rejects them.
    SetBlocked(6, 6);
    AreaCell(7, 6)[CAreaGrid::kAreaByte + 1] = CAreaGrid::kBlockedArea;
    struct {
        std::int32_t x, z;
        bool fieldTest;
        bool free;
    } cases[] = {
        {5, 6, true, true},    // placement flag
        {6, 6, true, false},   // blocked
        {7, 6, true, false},   // area 2 on layer 1
        {1, 1, true, false},   // no placement flag
        {5, 6, false, true},   // free ground, no map object
        {1, 1, false, false},  // no free-ground flag either
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStandingCellFree(c.x, c.z, true, c.fieldTest), c.free)
            << c.x << "," << c.z << " " << c.fieldTest;
    }
}

TEST_F(PlacementQueriesTest, AnEdgeIsBlockedOnlyWhenEveryProbeMeetsABlockedCell) {
    LoadStage(true);
    // Edges are numbered apart from the link directions: 1 is the -z side, 2 is -x, 3 is +z and 4
    // is +x.
    const std::int32_t origin[2] = {0, 0};
    EXPECT_FALSE(IsCellEdgeBlocked(origin, 3));
    EXPECT_FALSE(IsCellEdgeBlocked(origin, 0));
    // Off the grid every cell is blocked.
    EXPECT_TRUE(IsCellEdgeBlocked(origin, 1));
    EXPECT_TRUE(IsCellEdgeBlocked(origin, 2));
    EXPECT_FALSE(IsCellEdgeBlocked(origin, 4));
    // Four of the five probes blocked on either side: still open; the fifth closes it.
    for (std::int32_t k = 0; k < 4; ++k) SetBlocked(k, k % 2 == 0 ? 4 : 5);
    // Blocked so far are (0, 4), (1, 5), (2, 4) and (3, 5). One blocked cell on either side is
    // enough to stop a probe, which leaves only the probe at x = 4 open.
    EXPECT_FALSE(IsCellEdgeBlocked(origin, 3));
    SetBlocked(4, 5);
    EXPECT_TRUE(IsCellEdgeBlocked(origin, 3));
    // The same edge seen from the other side: the -z edge of (0, 1) is the +z edge of (0, 0), so
    // the same blocked cells must close it.
    const std::int32_t above[2] = {0, 1};
    EXPECT_TRUE(IsCellEdgeBlocked(above, 1));
}

TEST_F(PlacementQueriesTest, ACellReachedOnlyThroughAGateLinkIsNeverSearchedFromItsNeighbour) {
    const zuno::S_VECTOR4 point = {1200.0f, 0.0f, 1300.0f, 1.0f};  // navigation cell (0, 0), no free cell
    squad.home[0] = 111.0f;
    squad.home[1] = 222.0f;
    // The cells of (1, 0) do have the placement flag, so their absence from the draws comes from
    // the gate link and not from the standing test. The gate mark excludes them even when the gate
    // is open.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "gate open" : "gate closed");
        LoadStage(open);
        bool found = false;
        auto seen = Draws(&squad, point, &found);
        EXPECT_TRUE(found);
        // Only (0, 1): its 25 cells; (1, 0) lies behind the gate.
        for (const auto& [x, z] : seen) EXPECT_TRUE(x < 5 && z >= 5) << x << "," << z;
        EXPECT_GT(seen.size(), 10u);

        // Without neighbours: the squad's home.
        seen = Draws(&squad, point, &found, true);
        EXPECT_FALSE(found);
        // Draws reduces the home point to cell (0, 0), so one more call is needed to check its
        // exact coordinates.
        zuno::S_VECTOR4 out = {};
        EXPECT_FALSE(FindStandingCell(true, &squad, point, &out, false));
        EXPECT_EQ(out.x, 111.0f);
        EXPECT_EQ(out.z, 222.0f);
        // LoadStage overwrites the stage's pointers, so each pass has to release its own grid and
        // table before the next one loads.
        UnloadStage();
    }
}

TEST_F(PlacementQueriesTest, ABlockedEdgeLeavesTheHomePointUntilTheBattleHasStarted) {
    LoadStage(false);
    for (std::int32_t k = 0; k < 5; ++k) SetBlocked(k, 5);
    squad.home[0] = 111.0f;
    squad.home[1] = 222.0f;
    const zuno::S_VECTOR4 point = {1200.0f, 0.0f, 1300.0f, 1.0f};
    zuno::S_VECTOR4 out = {};
    // Both ways out of (0, 0) are shut: the blocked row z = 5 closes the whole edge toward (0, 1),
    // and (1, 0) is behind the gate.
    EXPECT_FALSE(FindStandingCell(false, &squad, point, &out, false));
    EXPECT_EQ(out.x, 111.0f);

    // Started: all four neighbours, whatever their links and edges.
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    ASSERT_NE(mission, nullptr);
    mission->started = 1;
    bool found = false;
    const auto seen = Draws(&squad, point, &found);
    EXPECT_TRUE(found);
    // The range check in the loop would also hold if every draw fell in (0, 1), so this records
    // that (1, 0) was really used.
    bool behindGate = false;
    for (const auto& [x, z] : seen) {
        // Row 5 of (0, 1) is still blocked, hence z >= 6. Cells of (1, 1) are not accepted,
        // because only side neighbours are searched, not diagonal ones.
        EXPECT_TRUE((x >= 5 && z < 5) || (x < 5 && z >= 6)) << x << "," << z;
        behindGate = behindGate || x >= 5;
    }
    EXPECT_TRUE(behindGate);
}

TEST_F(PlacementQueriesTest, AnOfficerLedSquadStandsInThePointsOwnCellWhenItIsFree) {
    LoadStage(true);
    squad.flags = CSquad::kOfficerLed;
    zuno::S_VECTOR4 out = {};
    EXPECT_TRUE(FindStandingCell(false, &squad, {3720.0f, 5.0f, 4480.0f, 1.0f}, &out, false));
    // The point falls in cell (7, 8), as 3720 / 500 = 7.44 and 4480 / 500 = 8.96, and the result
    // is that cell's centre.
    EXPECT_EQ(out.x, 3750.0f);
    EXPECT_EQ(out.z, 4250.0f);
    // Snapping keeps a point bound for a gate as it is.
    squad.flags = CSquad::kGateOrderPending;
    const zuno::S_VECTOR4 point = {3720.0f, 5.0f, 4480.0f, 1.0f};
    EXPECT_TRUE(SnapToStandingCell(&squad, point, &out));
    EXPECT_EQ(out.y, 5.0f);
    EXPECT_EQ(out.x, 3720.0f);
}

TEST_F(PlacementQueriesTest, AGateSpotLiesAroundTheGateCellsInsideTheGatesArea) {
    LoadStage(true);
    CBattleArea gateArea;
    // The area is navigation cell (1, 0), which is columns 5 to 9 and rows 0 to 4. The gate
    // straddles its border, with one cell at column 4 and one at column 5.
    gateArea.cellCount = 1;
    gateArea.cells[0][0] = 1;
    gateArea.cells[0][1] = 0;
    CAreaGate gate;
    gate.area = &gateArea;
    gate.cellX[0] = 4;
    gate.cellZ[0] = 2;
    gate.cellX[1] = 5;
    gate.cellZ[1] = 2;
    SetBlocked(5, 1);
    AreaCell(6, 3)[CAreaGrid::kAreaByte] = CAreaGrid::kBlockedArea;
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        RandomState = seed * 7919u;
        zuno::S_VECTOR4 out = {};
        std::int32_t chosen = -1;
        ASSERT_EQ(PickGateSpot(gate, &out, &chosen), 1);
        EXPECT_GE(chosen, 0);
        seen.insert(CellOf(out));
    }
    // Columns 5 and 6 only (inside the area), not the blocked (5, 1) nor the area-2 (6, 3).
    const std::set<std::pair<std::int32_t, std::int32_t>> expected = {{5, 2}, {5, 3}, {6, 1}, {6, 2}};
    EXPECT_EQ(seen, expected);

    // An area of another cell: nothing around the gate lies in it.
    gateArea.cells[0][1] = 1;
    zuno::S_VECTOR4 out = {};
    std::int32_t chosen = -1;
    // Navigation cell (1, 1) starts at row 5, while the cells around the gate are in rows 1 to 3.
    // The chosen index is written even on failure: it goes from -1 to 0.
    EXPECT_EQ(PickGateSpot(gate, &out, &chosen), 0);
    EXPECT_EQ(chosen, 0);
}

TEST_F(PlacementQueriesTest, ReachableAreasAreNearestFirstAndSkipTheAskingCellsAreaAndClosedGates) {
    LoadStage(false);
    // Anchors (500-unit cells) and cells: 0 holds the asked cell; 3 lies behind the closed gate.
    struct {
        std::uint16_t anchor[2];
        std::int8_t cell[2];
    } layout[] = {{{2, 2}, {0, 0}}, {{7, 7}, {1, 1}}, {{2, 7}, {0, 1}},
                  {{7, 2}, {1, 0}}, {{8, 8}, {1, 1}}, {{3, 8}, {0, 1}}};
    CBattleArea areas[6];
    CBattleRoster& r = Roster();
    for (std::size_t i = 0; i < 6; ++i) {
        areas[i].anchor[0] = layout[i].anchor[0];
        areas[i].anchor[1] = layout[i].anchor[1];
        areas[i].cellCount = 1;
        areas[i].cells[0][0] = layout[i].cell[0];
        areas[i].cells[0][1] = layout[i].cell[1];
        // The table holds pointers to these local areas, so a later change to an anchor is seen by
        // the next collection.
        ASSERT_TRUE(r.areaTable.PushBack(&areas[i]));
    }
    r.CollectReachableAreas(0, 0, Centre(1, 1), 0);
    ASSERT_EQ(r.reachableAreas.valid, 1);
    // Six areas less area 0, which shares the asking cell, and area 3 behind the gate.
    ASSERT_EQ(r.reachableAreas.count, 4);
    // Distance 1: areas 2 and 5 in area order; distance 2: 1 and 4.
    const std::uint32_t order[] = {2, 5, 1, 4};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.reachableAreas.entries[i].areaIndex, order[i]);
    EXPECT_EQ(r.reachableAreas.entries[0].x, 2);
    EXPECT_EQ(r.reachableAreas.entries[0].z, 7);

    std::set<std::uint32_t> picked;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        RandomState = seed * 7919u;
        zuno::S_VECTOR4 point = {};
        // 99 is no area's index, so a pick that left it unwritten would show. The ASSERT on the
        // result comes before the index is used on the array.
        std::uint32_t index = 99;
        ASSERT_EQ(r.PickReachableArea(&point, &index), 1);
        picked.insert(index);
        EXPECT_EQ(point.x, areas[index].anchor[0] * 500.0f + 250.0f);
        EXPECT_EQ(point.z, areas[index].anchor[1] * 500.0f + 250.0f);
    }
    // Area 4 is in the list but is not picked under any of the 100 seeds: the draw covers only the
    // three nearest entries.
    EXPECT_EQ(picked, (std::set<std::uint32_t>{2, 5, 1}));

    // Same cell, same frame, another point: the cached list stands.
    areas[4].anchor[0] = 2;
    r.CollectReachableAreas(0, 0, {99999.0f, 0.0f, 99999.0f, 1.0f}, 0);
    EXPECT_EQ(r.reachableAreas.count, 4);
    EXPECT_EQ(r.reachableAreas.entries[3].areaIndex, 4u);
    // A new frame: area 4 now lies at distance 1, after the other two.
    r.reachableAreas.valid = 0;
    r.CollectReachableAreas(0, 0, Centre(1, 1), 0);
    // Area 4's anchor is now (2, 8), in navigation cell (0, 1), while its listed cell is still (1,
    // 1), so the distance follows the anchor. Equal distances keep area order, which puts 4
    // between 2 and 5.
    const std::uint32_t reordered[] = {2, 4, 5, 1};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.reachableAreas.entries[i].areaIndex, reordered[i]);
}

TEST_F(PlacementQueriesTest, AReachableAreaCacheStaysEmptyOffTheGridOrWithoutAStage) {
    CBattleRoster& r = Roster();
    CBattleArea far;
    far.anchor[0] = far.anchor[1] = 7;
    ASSERT_TRUE(r.areaTable.PushBack(&far));
    zuno::S_VECTOR4 point = {};
    std::uint32_t index = 0;
    r.CollectReachableAreas(0, 0, Centre(1, 1), 0);
    EXPECT_EQ(r.reachableAreas.valid, 0);
    EXPECT_EQ(r.PickReachableArea(&point, &index), 0);
    LoadStage(true);
    // The fixture covers 5000 units a side, so this point is outside it on both axes.
    r.CollectReachableAreas(0, 0, {-100.0f, 0.0f, 20000.0f, 1.0f}, 0);
    EXPECT_EQ(r.reachableAreas.valid, 0);
    EXPECT_EQ(r.reachableAreas.count, 0);
    // A layer above 1 has no routes: valid, and empty.
    r.CollectReachableAreas(0, 0, Centre(1, 1), 2);
    EXPECT_EQ(r.reachableAreas.valid, 1);
    EXPECT_EQ(r.PickReachableArea(&point, &index), 0);
    // The empty list counts as a valid cache, so it has to be cleared by hand or the next call
    // would keep it.
    r.reachableAreas.valid = 0;
    r.CollectReachableAreas(0, 0, Centre(1, 1), 0);
    ASSERT_EQ(r.reachableAreas.count, 1);
    EXPECT_EQ(r.PickReachableArea(&point, &index), 1);
    EXPECT_EQ(index, 0u);
}

TEST_F(PlacementQueriesTest, SpotAnglesCompareGroundDirections) {
    // A right angle in radians, so half of it is 45 degrees. The 3.2 limit in the cases is just
    // above a half turn and admits every real angle, so the straight-up case must fail for lack of
    // a direction and not for its angle.
    const float quarter = 1.5707964f;
    struct {
        zuno::S_VECTOR4 a, b;
        float angle;
        bool within;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 0, 0, 0}, 0.0f, true},                 // a zero direction passes
        {{1, 5, 0, 0}, {2, -3, 0, 0}, 0.01f, true},               // height is ignored
        {{1, 0, 1, 0}, {0, 0, 1, 0}, quarter / 2 + 0.01f, true},  // 45 degrees apart
        {{1, 0, 1, 0}, {0, 0, 1, 0}, quarter / 2 - 0.01f, false},
        {{-1, 0, 0, 0}, {1, 0, 0, 0}, 3.2f, true},  // opposite
        {{0, 1, 0, 0}, {1, 0, 0, 0}, 3.2f, false},  // straight up: no ground direction
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSpotAngleWithin(c.angle, c.a, c.b), c.within) << c.a.x << "," << c.a.z << " " << c.angle;
    }
    // Parallel directions whose normalised product rounds past 1: the cosine is clamped, the angle 0.
    const zuno::S_VECTOR4 skew = {0.1f, 0.0f, 0.4f, 0.0f};
    const zuno::S_VECTOR4 scaled = {0.2f, 0.0f, 0.8f, 0.0f};
    // Without the clamp, acos of a value above 1 is not a number, and comparing that with the
    // limit would give false.
    EXPECT_TRUE(IsSpotAngleWithin(1e-6f, skew, scaled));
}

}  // namespace
