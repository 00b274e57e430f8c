// The navigation grid over sub-files written by the content writer: loading and its refusals, the link
// setters, the route tables against a brute-force oracle, the sliced rebuild, the saved link state, route
// planning and the link table's route slots.
#include "game/stage/navigation_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid_format.h"
#include "game/stage/route_planner.h"
#include "game/stage/stage_link_table.h"
#include "platform/win32/win32_time.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// Index 0 stays in place and 1 to 8 go round in eighth turns, so odd directions are straight and
// even ones diagonal. A cell's linkFlags are indexed by direction - 1. The opposite of 1 is 5,
// which is why linkFlags[0] of one cell pairs with linkFlags[4] of its +x neighbour. Side s of the
// link setters is direction 2s + 1: side 0 is +x, side 3 is +z.
constexpr std::int8_t kDirectionDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int8_t kDirectionDz[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
// Bits 0 and 1 together. Bit 0 lets a walker leave the cell in that direction; bit 1 is the mark
// on the side where only the neighbour may cross.
constexpr std::uint8_t kOpen = 3;
// Marks a gate link. With bit 0 clear it is a closed gate, which the route tables still cross, at
// 4096 extra.
constexpr std::uint8_t kGate = 4;

// A w x h grid with every cell present: two sub-nodes per cell joined both ways, sub-node 0 linked to
// sub-node 0 of every neighbour, every direction open.
content::SStageNavigationGrid OpenGrid(std::uint8_t w, std::uint8_t h) {
    content::SStageNavigationGrid grid;
    grid.width = w;
    grid.height = h;
    for (std::int32_t z = 0; z < h; ++z) {
        for (std::int32_t x = 0; x < w; ++x) {
            content::SNavCellData cell;
            cell.x = static_cast<std::int8_t>(x);
            cell.z = static_cast<std::int8_t>(z);
            // Positions are in hundredths of world units: x * 25 + 8 in column 0 is 800. A link is
            // a direction and a target sub-node, so {0, 1} stays in the cell and leads to sub-node
            // 1.
            cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 8), static_cast<std::int16_t>(z * 25 + 12), {{0, 1}}},
                             {static_cast<std::int16_t>(x * 25 + 17), static_cast<std::int16_t>(z * 25 + 12), {{0, 0}}}};
            for (std::int8_t d = 1; d <= 8; ++d) {
                const std::int32_t nx = x + kDirectionDx[d];
                const std::int32_t nz = z + kDirectionDz[d];
                if (nx < 0 || nz < 0 || nx >= w || nz >= h) continue;
                cell.linkFlags[d - 1] = kOpen;
                // Neighbours off the grid are skipped, so a link's index is not its direction.
                // Cell (0, 0) of a 3 x 3 grid has links 0 to 3 for directions 0, 1, 7 and 8.
                cell.subNodes[0].links.push_back({d, 0});
            }
            grid.cells.push_back(cell);
        }
    }
    return grid;
}

// Holds only while every cell is present in row order; a grid with dropped cells can't be indexed
// this way.
content::SNavCellData& CellOf(content::SStageNavigationGrid& grid, std::int32_t x, std::int32_t z) {
    return grid.cells[static_cast<std::size_t>(z * grid.width + x)];
}

// The 3 x 3 fixture: the link between (1, 1) and (2, 1) is a gate link, open.
content::SStageNavigationGrid GateGrid() {
    content::SStageNavigationGrid grid = OpenGrid(3, 3);
    // Both ends carry the gate bit: direction 1 of (1, 1) and direction 5 of (2, 1) are the same
    // link.
    CellOf(grid, 1, 1).linkFlags[0] |= kGate;
    CellOf(grid, 2, 1).linkFlags[4] |= kGate;
    return grid;
}

// A cell is 2,500 units wide, so CellCentre(2, 2) lies at (6250, 6250). Each cell spans 5 x 5
// sub-cells of 500 units.
zuno::S_VECTOR4 CellCentre(std::int32_t x, std::int32_t z) {
    return {x * 2500.0f + 1250.0f, 0.0f, z * 2500.0f + 1250.0f, 1.0f};
}

// Base for all tests that need a grid: a counting heap, a stopped clock, the stage's field grid
// and the storage that loaded grids point into. Tests leave the destruction of grids to TearDown.
class NavigationGridTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        win32::InstallFakeClock(1000);
        // A 15 x 15 field grid under the 3 x 3 cells, every sub-cell usable for placement.
        field.assign(16 * 15 * FieldGrid::kCellBytes, 0);
        // Rows are 16 cells apart although only 15 are used, so a cell sits at row * 16 + column.
        // Byte 1 of a cell holds its flags.
        for (std::size_t i = 0; i < field.size(); i += FieldGrid::kCellBytes) field[i + 1] = FieldGrid::kPlacementFlag;
        FieldGrid* grid = GetFieldGrid();
        grid->cells = field.data();
        grid->width = 15;
        grid->height = 15;
        grid->size = static_cast<std::uint32_t>(field.size());
    }
    void TearDown() override {
        // Has to come before the heap check below, which proves both that destroyed grids return
        // all their blocks and that refused loads left none behind.
        for (CNavigationGrid* grid : made) grid->Destroy();
        *GetFieldGrid() = FieldGrid{};
        win32::RemoveFakeClock();
        EXPECT_EQ(heap.BytesInUse(), 0);
        CEngineFixture::TearDown();
    }

    // Answers null for a refused sub-file and records only grids that were really made, so
    // TearDown has no null entries to meet.
    CNavigationGrid* Load(const std::vector<std::uint8_t>& bytes) {
        CNavigationGrid* grid =
            CNavigationGrid::Create(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, &heap);
        if (grid != nullptr) made.push_back(grid);
        return grid;
    }
    // The grid's cells point at their records: the sub-file lives as long as the test.
    CNavigationGrid* Load(const content::SStageNavigationGrid& grid) {
        // Later loads may grow the outer vector, but that only moves the inner vectors; their byte
        // buffers stay where the cells point.
        images.push_back(content::WriteStageNavigationGrid(grid));
        return Load(images.back());
    }

    // The null cell pointers make the lookup go by coordinates. The entry is returned by value, so
    // it keeps its numbers when the tables are rebuilt afterwards.
    static RouteEntry Entry(const CNavigationGrid& grid, std::int32_t layer, NavCellCoord from, NavCellCoord to) {
        return *grid.GetRouteEntry({static_cast<std::int8_t>(layer), static_cast<std::int8_t>(from.x),
                                    static_cast<std::int8_t>(from.z), static_cast<std::int8_t>(to.x),
                                    static_cast<std::int8_t>(to.z), nullptr, nullptr});
    }

    CFailingAllocator heap{8 << 20};
    std::vector<std::uint8_t> field;
    std::vector<CNavigationGrid*> made;
    std::vector<std::vector<std::uint8_t>> images;
};

TEST_F(NavigationGridTest, LoadsCellsAndAnswersLookupsInsideTheGridOnly) {
    content::SStageNavigationGrid source = GateGrid();
    // One mask per grid position in row order: cell (2, 1) is 1 * 3 + 2 = 5.
    source.areaMasks.assign(9, 0);
    source.areaMasks[5] = 0x40;  // cell (2, 1)
    CNavigationGrid* grid = Load(source);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->cellCount, 9u);
    // Rows and tables are rounded up to powers of two: width 3 needs rows of 4, a shift of 2, and
    // 9 cells need table rows of 16, a shift of 4.
    EXPECT_EQ(grid->rowShift, 2);
    EXPECT_EQ(grid->tableShift, 4);
    EXPECT_TRUE(grid->AreTablesCurrent());
    EXPECT_EQ(grid->GetAreaMask(2, 1), 0x40);
    const NavCell* centre = grid->GetCellAt(1, 1);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->subNodeCount, 2);
    EXPECT_EQ(centre->linkFlags[0], kOpen | kGate);
    // A cell key holds x in its low byte and z in the next one.
    EXPECT_EQ(grid->GetCell(1 | (1 << 8)), centre);
    EXPECT_EQ(grid->GetCellAt(3, 0), nullptr);
    // This is -1 as an unsigned number; a coordinate left of the grid arrives as a huge one and
    // fails the same upper bound.
    EXPECT_EQ(grid->GetCellAt(0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(grid->GetNeighbourCell(centre, 0), centre);
    EXPECT_EQ(grid->GetNeighbourCell(centre, 2), grid->GetCellAt(2, 0));
    EXPECT_EQ(grid->GetNeighbourCell(centre, 9), nullptr);
    EXPECT_EQ(grid->GetNeighbourCell(grid->GetCellAt(0, 0), 5), nullptr);

    // A one-cell-wide grid and a one-cell grid need no shifts.
    CNavigationGrid* single = Load(OpenGrid(1, 1));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->rowShift, 0);
    EXPECT_EQ(single->tableShift, 0);
    // Bit 0 of the mask is direction 0, staying in place, the answer for a cell to itself.
    EXPECT_EQ(Entry(*single, 0, {0, 0}, {0, 0}).firstStepMask, 1);
}

TEST_F(NavigationGridTest, DamagedSubFilesLoadNoGridAndLeaveNothingAllocated) {
    using Record = SNavCellRecordLayout;
    struct SCase {
        const char* what;
        void (*damage)(content::SStageNavigationGrid&);
    };
    // Each entry breaks one rule of an otherwise valid 3 x 3 grid. Sub-nodes are 0 and 1, so
    // target 2 is one too many; direction 5 from (0, 0) leads to x = -1; and area masks, when
    // given at all, must cover all 9 positions.
    const SCase cases[] = {
        {"record outside", [](content::SStageNavigationGrid& g) { g.cells[0].x = 3; }},
        {"negative record", [](content::SStageNavigationGrid& g) { g.cells[0].z = -1; }},
        {"duplicated record", [](content::SStageNavigationGrid& g) { g.cells[1].x = 0; }},
        {"link target past the cell's sub-nodes", [](content::SStageNavigationGrid& g) { g.cells[0].subNodes[0].links[0].target = 2; }},
        {"link to an absent cell", [](content::SStageNavigationGrid& g) { g.cells[0].subNodes[0].links.push_back({5, 0}); }},
        {"direction 11", [](content::SStageNavigationGrid& g) { g.cells[0].subNodes[0].links.push_back({11, 0}); }},
        {"area masks short", [](content::SStageNavigationGrid& g) { g.areaMasks.assign(8, 0); }},
    };
    for (const SCase& c : cases) {
        content::SStageNavigationGrid grid = OpenGrid(3, 3);
        c.damage(grid);
        EXPECT_EQ(Load(grid), nullptr) << c.what;
    }
    // Reserved directions 9 and 10 are skipped, not refused.
    content::SStageNavigationGrid reserved = OpenGrid(3, 3);
    // Target 7 doesn't exist either, so the load succeeds only if the direction is skipped before
    // its target is checked.
    reserved.cells[0].subNodes[0].links.push_back({9, 7});
    EXPECT_NE(Load(reserved), nullptr);

    const std::vector<std::uint8_t> good = content::WriteStageNavigationGrid(OpenGrid(3, 3));
    // Starts from the valid image each time, so every refusal below comes from a single changed
    // byte.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // The image starts with little-endian section offsets. Only as many bytes are read here as
    // these small offsets need.
    const std::uint32_t header = good[4];
    const std::uint32_t records = good[8] | (good[9] << 8);
    const std::uint32_t nodes = good[12] | (good[13] << 8);
    EXPECT_EQ(Load(patched(header + SStageNavigationHeaderLayout::kX1Byte, 0)), nullptr) << "x1 < x0";
    EXPECT_EQ(Load(patched(header + SStageNavigationHeaderLayout::kZ1Byte, 0)), nullptr) << "z1 < z0";
    EXPECT_EQ(Load(patched(header + 0, 10)), nullptr) << "cell count past section 1";
    // Sets the third byte of the count, turning 9 into 9 + 65536 = 65545.
    EXPECT_EQ(Load(patched(header + 2, 1)), nullptr) << "cell count above 0xFFFE";
    EXPECT_EQ(Load(patched(records + Record::kFirstSubNodeOffset, 200)), nullptr) << "sub-nodes past section 2";
    EXPECT_EQ(Load(patched(nodes + SNavSubNodeLayout::kFirstLinkOffset, 250)), nullptr) << "links past section 3";
    EXPECT_EQ(Load(patched(8, 0xF0)), nullptr) << "section offset past the sub-file";
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 20);
    EXPECT_EQ(Load(cut), nullptr) << "cut short";

    // 4,000 cells need 4096-wide rows: 2 x 4000 x 4096 x 4 bytes is past the 32 MiB cap.
    content::SStageNavigationGrid wide;
    wide.width = 200;
    wide.height = 20;
    wide.cells.resize(4000);
    for (std::size_t i = 0; i < wide.cells.size(); ++i) {
        wide.cells[i].x = static_cast<std::int8_t>(i % 100);
        wide.cells[i].z = static_cast<std::int8_t>(i / 100);
    }
    EXPECT_EQ(Load(wide), nullptr) << "route tables past the cap";

    // Running out of memory at any block fails cleanly.
    const std::vector<std::uint8_t> bytes = content::WriteStageNavigationGrid(GateGrid());
    for (std::int32_t k = 1; k < 12; ++k) {
        // Read again in every round: once k is past the number of requests a load makes, the load
        // succeeds and its grid keeps its memory until TearDown.
        const std::int32_t before = heap.BytesInUse();
        heap.FailRequest(k);
        if (Load(bytes) == nullptr) {
            EXPECT_EQ(heap.BytesInUse(), before) << k;
        }
    }
    // Clears a failure still pending from a k that the load never reached.
    heap.FailRequest(0);
}

TEST_F(NavigationGridTest, LinkSettersCountChangesAndRoutesWaitForTheRebuild) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    struct SStep {
        const char* what;
        // A pointer to member lets one table of steps drive both setters, which share a signature.
        std::int32_t (CNavigationGrid::*setter)(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t);
        std::uint32_t x, z, side;
        std::int32_t open;
        std::int32_t result;
        std::uint32_t dirty;
        std::uint16_t costAfter;  // (1, 1) -> (2, 1), layer 0
    };
    // The steps build on each other, each starting from the link state the last one left. A setter
    // answers 1 only when it changed something, and SetGateLinkOpen leaves links without the gate
    // bit alone. "Reopen from the other side" names the same link as side 2 of (2, 1), so both
    // ends must change together.
    const SStep steps[] = {
        {"open an open gate", &CNavigationGrid::SetGateLinkOpen, 1, 1, 0, 1, 0, 0, 2},
        {"close the gate", &CNavigationGrid::SetGateLinkOpen, 1, 1, 0, 0, 1, 1, 4},
        {"close it again", &CNavigationGrid::SetGateLinkOpen, 1, 1, 0, 0, 0, 0, 4},
        {"a gate change on a plain link", &CNavigationGrid::SetGateLinkOpen, 0, 0, 0, 0, 0, 0, 4},
        {"reopen from the other side", &CNavigationGrid::SetGateLinkOpen, 2, 1, 2, 1, 1, 1, 2},
        {"close a plain link", &CNavigationGrid::SetLinkOpen, 1, 1, 0, 0, 1, 1, 4},
        {"open it", &CNavigationGrid::SetLinkOpen, 1, 1, 0, 1, 1, 1, 2},
        {"a side past 3", &CNavigationGrid::SetLinkOpen, 1, 1, 4, 0, 0, 0, 2},
        {"off the grid", &CNavigationGrid::SetLinkOpen, 2, 1, 0, 0, 0, 0, 2},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ((grid->*step.setter)(step.x, step.z, step.side, step.open), step.result);
        EXPECT_EQ(grid->dirtyCount, step.dirty);
        // From the first change until the rebuild finishes, lookups answer no cost and no next
        // cell, not routes from the old link state.
        if (step.dirty != 0) {
            EXPECT_EQ(Entry(*grid, 0, {1, 1}, {2, 1}).cost, RouteEntry::kNoCost);
            NavCellCoord next = {};
            EXPECT_EQ(grid->GetNextCell(&next, {0, 1}, {2, 1}, 0), 0);
        }
        grid->UpdateRebuild();
        EXPECT_TRUE(grid->AreTablesCurrent());
        // A closed gate leaves a blocked route with a first step; the direct step costs 2 when open.
        const RouteEntry entry = Entry(*grid, 0, {1, 1}, {2, 1});
        // In costAfter, 4 only marks the closed state; the cost then is 5. The detour takes a
        // diagonal for 3, such as (1, 1) to (2, 0), and a straight step for 2, which beats 2 +
        // 4096 through the closed gate.
        EXPECT_EQ(entry.cost, step.costAfter == 4 ? 3 + 2 : 2);
    }

    // A block count shuts a link even with bit 0; bit 3 keeps it open for layer 1.
    NavCell* centre = grid->GetCellAt(1, 1);
    // Written directly, not through a setter, so it changes passability at once without marking
    // the tables stale.
    centre->blockCounts[0] = 0x01;
    EXPECT_FALSE(grid->IsLinkPassable(centre, 1, 0));
    EXPECT_FALSE(grid->IsLinkPassable(centre, 1, 1));
    centre->blockCounts[0] = 0x10;  // only the low nibble counts
    EXPECT_TRUE(grid->IsLinkPassable(centre, 1, 0));
    centre->blockCounts[0] = 0x01;
    EXPECT_EQ(grid->SetLayer1Passage(1, 1, 0, 1), 1);
    EXPECT_FALSE(grid->IsLinkPassable(centre, 1, 0));
    EXPECT_TRUE(grid->IsLinkPassable(centre, 1, 1));
    EXPECT_EQ(grid->GetCellAt(2, 1)->linkFlags[4] & 8, 8);
    // The answer here is the new state, not whether anything changed: setting gave 1 and clearing
    // gives 0, yet both calls count, which makes dirtyCount 2.
    EXPECT_EQ(grid->SetLayer1Passage(1, 1, 0, 0), 0);
    EXPECT_EQ(grid->dirtyCount, 2u);
}

TEST_F(NavigationGridTest, OneWayLinksSetTheFlagsAndTheEdgeWallsInsideTheFieldGrid) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    // Reads byte 4 of a field cell, where the edge walls are kept, with the fixture's row length
    // of 16.
    auto wall = [&](std::int32_t column, std::int32_t row) { return field[(row * 16 + column) * FieldGrid::kCellBytes + 4]; };
    NavCell* cell = grid->GetCellAt(1, 1);
    NavCell* neighbour = grid->GetCellAt(1, 2);
    // Both ends start from 0, so the flags checked below come from SetOneWayLink alone.
    cell->linkFlags[6] = 0;
    neighbour->linkFlags[2] = 0;
    EXPECT_EQ(grid->SetOneWayLink(1, 1, 3, 0), 1);  // side 3 (+z): row 9, columns 5..9
    EXPECT_EQ(grid->dirtyCount, 1u);
    // A last argument of 0 puts up the wall along the cell's five sub-cells; a 1 takes it down
    // again.
    for (std::int32_t c = 5; c < 10; ++c) EXPECT_EQ(wall(c, 9), 0x40) << c;
    EXPECT_EQ(wall(4, 9), 0);
    EXPECT_EQ(grid->SetOneWayLink(1, 1, 3, 1), 1);
    // After opening, the cell has only bit 1 and its neighbour only bit 0: one may walk from (1,
    // 2) into (1, 1) but not back.
    EXPECT_EQ(cell->linkFlags[6], 2);
    EXPECT_EQ(neighbour->linkFlags[2], 1);
    for (std::int32_t c = 5; c < 10; ++c) EXPECT_EQ(wall(c, 9), 0) << c;
    EXPECT_EQ(grid->dirtyCount, 2u);

    // On a field grid smaller than the cells, walls past its edge are dropped, not written over cell 0.
    GetFieldGrid()->width = 7;
    GetFieldGrid()->height = 7;
    // The edge of (1, 1) towards +x is column 5 + 4 = 9, outside a width of 7. The call still
    // answers 1, as the link itself was changed.
    EXPECT_EQ(grid->SetOneWayLink(1, 1, 0, 0), 1);  // column 9, past the edge
    EXPECT_EQ(wall(0, 0), 0);
    EXPECT_EQ(grid->SetOneWayLink(2, 2, 0, 1), 0);  // no neighbour
}

TEST_F(NavigationGridTest, PickFreeSubCellSkipsMaskedAndUnusableSubCells) {
    content::SStageNavigationGrid source = GateGrid();
    // One mask byte per row of sub-cells, one bit per column: 0x1F shuts all five columns, and
    // 0x04 in row 3 shuts column 2.
    std::fill(std::begin(CellOf(source, 1, 1).blockedMasks), std::end(CellOf(source, 1, 1).blockedMasks), 0x1F);
    CellOf(source, 2, 2).blockedMasks[3] = 0x04;  // sub-cell (2, 3) of cell (2, 2)
    CNavigationGrid* grid = Load(source);
    ASSERT_NE(grid, nullptr);
    std::int32_t column = -1;
    std::int32_t row = -1;
    // Even on failure the outputs are written, with the cell's first sub-cell: 1 * 5 on both axes.
    EXPECT_EQ(grid->PickFreeSubCell(1, 1, &column, &row), 0);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(row, 5);
    // Only (2, 3) of cell (0, 0) is usable for placement; flag 4 refuses (0, 0) of it.
    for (std::size_t i = 0; i < field.size(); i += FieldGrid::kCellBytes) field[i + 1] = 0;
    field[(3 * 16 + 2) * FieldGrid::kCellBytes + 1] = FieldGrid::kPlacementFlag;
    EXPECT_EQ(grid->PickFreeSubCell(0, 0, &column, &row), 1);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 3);
    // The masked sub-cell is never picked, however the draw falls.
    for (std::size_t i = 0; i < field.size(); i += FieldGrid::kCellBytes) field[i + 1] = FieldGrid::kPlacementFlag;
    // The pick is random, so one draw proves little. Cell (2, 2) covers sub-cells 10 to 14, which
    // puts the masked one at (12, 13).
    for (int draw = 0; draw < 50; ++draw) {
        ASSERT_EQ(grid->PickFreeSubCell(2, 2, &column, &row), 1);
        EXPECT_FALSE(column == 12 && row == 13);
    }
    EXPECT_EQ(grid->PickFreeSubCell(3, 0, &column, &row), 0);
}

// The cost and first steps of every pair by brute force: Bellman-Ford over the same edges.
void CheckAgainstOracle(const CNavigationGrid& grid, std::int32_t layer) {
    const std::uint32_t n = grid.cellCount;
    // Gives the cost of leaving u in direction d, or 0 for no link, which is free as a marker
    // because real steps cost 2 or 3. An open, unblocked link or a layer 1 passage costs just the
    // step; otherwise a gate link adds 4096 and other links are shut.
    auto edge = [&](std::uint32_t u, std::int32_t d) -> std::uint32_t {
        const NavCell& cell = grid.cells[u];
        if (grid.GetNeighbourCell(&cell, d) == nullptr) return 0;
        const std::uint32_t cost = (d & 1) != 0 ? 2 : 3;
        const std::uint8_t flags = cell.linkFlags[d - 1];
        const bool leave = (flags & 1) != 0 && (cell.blockCounts[d - 1] & 0xF) == 0;
        if (leave || ((flags & 8) != 0 && layer == 1)) return cost;
        return (flags & 4) != 0 ? cost + 4096 : 0;
    };
    for (std::uint32_t t = 0; t < n; ++t) {
        std::vector<std::uint32_t> dist(n, UINT32_MAX);
        dist[t] = 0;
        for (std::uint32_t round = 0; round < n; ++round) {
            for (std::uint32_t u = 0; u < n; ++u) {
                for (std::int32_t d = 1; d <= 8; ++d) {
                    const std::uint32_t e = edge(u, d);
                    if (e == 0) continue;
                    const std::uint32_t v = grid.GetCellIndex(grid.GetNeighbourCell(&grid.cells[u], d));
                    if (dist[v] != UINT32_MAX) dist[u] = std::min(dist[u], dist[v] + e);
                }
            }
        }
        for (std::uint32_t s = 0; s < n; ++s) {
            // Passes the cells themselves, so the zero coordinates are not used.
            const RouteEntry entry = *grid.GetRouteEntry({static_cast<std::int8_t>(layer), 0, 0, 0, 0, &grid.cells[s], &grid.cells[t]});
            if (s == t) {
                EXPECT_EQ(entry.firstStepMask, 1);
                EXPECT_EQ(entry.cost, 0);
                continue;
            }
            std::uint16_t mask = 0;
            // When the target can't be reached, the loop ends at once and the mask stays 0, to go
            // with a cost of 0xFFFF.
            for (std::int32_t d = 1; d <= 8 && dist[s] != UINT32_MAX; ++d) {
                const std::uint32_t e = edge(s, d);
                if (e == 0) continue;
                const std::uint32_t v = grid.GetCellIndex(grid.GetNeighbourCell(&grid.cells[s], d));
                if (dist[v] != UINT32_MAX && dist[v] + e == dist[s]) mask |= static_cast<std::uint16_t>(1u << d);
            }
            EXPECT_EQ(entry.cost, dist[s] == UINT32_MAX ? 0xFFFF : dist[s]) << s << " -> " << t;
            EXPECT_EQ(entry.firstStepMask, mask) << s << " -> " << t;
        }
    }
}

TEST_F(NavigationGridTest, RouteRowsMatchABruteForceShortestPathOnRandomGrids) {
    // The fixed seed gives the same twelve grids in every run, so a failing trial number can be
    // repeated. Sizes run from 2 x 2 to 6 x 5 before cells are dropped.
    std::mt19937 random(73);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const auto w = static_cast<std::uint8_t>(2 + random() % 5);
        const auto h = static_cast<std::uint8_t>(2 + random() % 4);
        content::SStageNavigationGrid source = OpenGrid(w, h);
        // Drop some cells (with the links into them) and shuffle every direction's flags.
        std::vector<bool> present(source.cells.size());
        for (std::size_t i = 0; i < present.size(); ++i) present[i] = random() % 5 != 0;
        content::SStageNavigationGrid kept = source;
        kept.cells.clear();
        for (std::size_t i = 0; i < source.cells.size(); ++i) {
            if (!present[i]) continue;
            content::SNavCellData cell = source.cells[i];
            // Keeps only the link inside the cell. The others might lead to a dropped cell, and a
            // link to an absent cell makes the loader refuse the whole grid.
            cell.subNodes[0].links.resize(1);
            // Covers every mix of the four flag bits, and the two ends of a link are drawn
            // separately, so many links work in one direction only.
            for (std::int8_t d = 1; d <= 8; ++d) cell.linkFlags[d - 1] = static_cast<std::uint8_t>(random() % 16);
            kept.cells.push_back(cell);
        }
        CNavigationGrid* grid = Load(kept);
        ASSERT_NE(grid, nullptr);
        CheckAgainstOracle(*grid, 0);
        CheckAgainstOracle(*grid, 1);
    }
}

TEST_F(NavigationGridTest, RouteCostsSaturateSoThatManyClosedGatesStayBlocked) {
    // 20 cells in a row, every link a closed gate: 19 x 4098 wraps a 16-bit cost.
    content::SStageNavigationGrid source = OpenGrid(20, 1);
    for (content::SNavCellData& cell : source.cells)
        for (std::uint8_t& flags : cell.linkFlags) flags = flags != 0 ? kGate : 0;
    CNavigationGrid* grid = Load(source);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Entry(*grid, 0, {0, 0}, {1, 0}).cost, 4098);
    // Sixteen closed gates would already sum to 65568, which wraps to 32 in 16 bits and would look
    // like a short open route. Saturation keeps such a cost above the range of open ones.
    const RouteEntry far = Entry(*grid, 0, {0, 0}, {19, 0});
    EXPECT_EQ(far.cost, RouteEntry::kMaxCost);
    EXPECT_EQ(far.firstStepMask, 1 << 1);
    NavCellCoord next = {};
    // The table still names direction 1 as the first step, but a closed gate is not passable, so
    // there is no next cell.
    EXPECT_EQ(grid->GetNextCell(&next, {0, 0}, {19, 0}, 0), 0);
}

TEST_F(NavigationGridTest, GetNextCellTakesTheLowestPassableOfEquallyCheapSteps) {
    CNavigationGrid* grid = Load(OpenGrid(3, 3));
    ASSERT_NE(grid, nullptr);
    // (0, 0) -> (2, 1): (+1, 0) then (+1, +1), or (+1, +1) then (+1, 0); both cost 5.
    const RouteEntry entry = Entry(*grid, 0, {0, 0}, {2, 1});
    EXPECT_EQ(entry.cost, 5);
    EXPECT_EQ(entry.firstStepMask, (1 << 1) | (1 << 8));
    NavCellCoord next = {};
    EXPECT_EQ(grid->GetNextCell(&next, {0, 0}, {2, 1}, 0), 1);
    EXPECT_TRUE(CellEquals(next, {1, 0}));
    // With direction 1 blocked (the tables not rebuilt, so the mask stays) the cursor moves on to 8.
    grid->GetCellAt(0, 0)->blockCounts[0] = 1;
    EXPECT_EQ(grid->GetNextCell(&next, {0, 0}, {2, 1}, 0), 1);
    EXPECT_TRUE(CellEquals(next, {1, 1}));
    // Already at the target: the answer is 0, yet the output still receives the current cell.
    EXPECT_EQ(grid->GetNextCell(&next, {1, 1}, {1, 1}, 0), 0);
    EXPECT_TRUE(CellEquals(next, {1, 1}));
    // Layers are 0 and 1; a lookup for layer 2 gets an entry without a cost.
    EXPECT_EQ(Entry(*grid, 2, {0, 0}, {2, 1}).cost, RouteEntry::kNoCost);
}

TEST_F(NavigationGridTest, TheRebuildRunsInSlicesWithinTheTickBudget) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->SetGateLinkOpen(1, 1, 0, 0), 1);
    // With a budget of 0 each call still does one row before it looks at the clock, so the rebuild
    // always moves forward and can be watched row by row.
    grid->rebuildTickBudget = 0;
    grid->UpdateRebuild();
    EXPECT_EQ(grid->rebuildRow, 1);
    grid->UpdateRebuild();
    EXPECT_EQ(grid->rebuildRow, 2);
    // A change during the rebuild starts it over.
    EXPECT_EQ(grid->SetGateLinkOpen(1, 1, 0, 1), 1);
    // The restart goes back to row 0 and this call completes it, so the counter reads 1 and not 3.
    grid->UpdateRebuild();
    EXPECT_EQ(grid->rebuildRow, 1);
    EXPECT_EQ(Entry(*grid, 0, {1, 1}, {2, 1}).cost, RouteEntry::kNoCost);
    // While the clock stands still the whole rest fits in one call.
    grid->rebuildTickBudget = CNavigationGrid::kRebuildTickBudget;
    grid->UpdateRebuild();
    EXPECT_TRUE(grid->AreTablesCurrent());
    EXPECT_EQ(Entry(*grid, 0, {1, 1}, {2, 1}).cost, 2);
    grid->UpdateRebuild();
    EXPECT_TRUE(grid->AreTablesCurrent());
}

TEST_F(NavigationGridTest, SavedLinkStateComesBackWithCurrentTables) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->SetGateLinkOpen(1, 1, 0, 0), 1);
    // Direction 4 from (0, 2) leads off the grid, so this count travels with the saved state
    // without altering any route.
    grid->GetCellAt(0, 2)->blockCounts[3] = 5;
    grid->GetCellAt(0, 2)->stateBytes[1] = 9;
    // Four extra bytes follow the state, which is 20 bytes for each of the 9 cells, 180 in all.
    // Saving answers the position just after them.
    std::vector<std::uint8_t> saved(grid->GetCellStateBytes() + 4, 0xEE);
    EXPECT_EQ(grid->SaveCellState(saved.data()), saved.data() + 9 * 20);

    CNavigationGrid* other = Load(GateGrid());
    ASSERT_NE(other, nullptr);
    // Too short: nothing changes.
    EXPECT_EQ(other->LoadCellState(saved.data(), saved.data() + 9 * 20 - 1), nullptr);
    EXPECT_EQ(other->GetCellAt(1, 1)->linkFlags[0], kOpen | kGate);
    EXPECT_EQ(other->SetLinkOpen(0, 0, 0, 0), 1);  // a change pending before the restore
    EXPECT_EQ(other->LoadCellState(saved.data(), saved.data() + saved.size()), saved.data() + 9 * 20);
    // Loading brings the tables up to date itself, with no call to UpdateRebuild, and the pending
    // change is overwritten along with its count.
    EXPECT_TRUE(other->AreTablesCurrent());
    // The cost of 5 is the detour round the closed gate, so the restored flags have reached the
    // route tables.
    EXPECT_EQ(Entry(*other, 0, {1, 1}, {2, 1}).cost, 5);
    std::vector<std::uint8_t> again(saved.size(), 0xEE);
    other->SaveCellState(again.data());
    EXPECT_EQ(again, saved);
}

TEST_F(NavigationGridTest, SubNodeTablesStepTowardsLinksOneCellAway) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    const NavCell* centre = grid->GetCellAt(1, 1);
    // From sub-node 1 of (1, 1) to the link of sub-node 0 of (2, 1): first through its own link 0.
    const NavLinkKey target = 2 | (1 << 8);
    NavLinkKey out = 0;
    // Sub-node 1 has a single link, back to sub-node 0, so any way out of the cell starts with it:
    // sub-node 1 gives 1 << 16, link 0 adds nothing.
    EXPECT_EQ(grid->NextLinkTowards(&out, 0, centre, 1, target), 1);
    EXPECT_EQ(out, (1u | (1u << 8) | (1u << 16)));
    // From sub-node 0 the first link is the one into (2, 1).
    EXPECT_EQ(grid->NextLinkTowards(&out, 0, centre, 0, target), 1);
    EXPECT_EQ(out, 1u | (1u << 8) | (1u << 24));
    // The target's own sub-node answers the target.
    EXPECT_EQ(grid->NextLinkTowards(&out, 1, grid->GetCellAt(2, 1), 0, target), 1);
    EXPECT_EQ(out, target);
    // Two cells away is out of reach.
    EXPECT_EQ(grid->NextLinkTowards(&out, 0, grid->GetCellAt(0, 1), 0, target), 0);
}

TEST_F(NavigationGridTest, LinkGeometryAndCandidates) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    // Link 0 of sub-node 0 of (0, 0): (800, 1200) -> (1700, 1200).
    const NavLinkKey inside = 0;
    EXPECT_FLOAT_EQ(grid->DistanceToLink(inside, 1000.0f, 1500.0f), 300.0f);
    // Beyond an end of the segment the distance is to that end: (500, 1600) is 300 and 400 away
    // from (800, 1200), which makes 500.
    EXPECT_FLOAT_EQ(grid->DistanceToLink(inside, 500.0f, 1600.0f), 500.0f);
    EXPECT_FLOAT_EQ(grid->DistanceToLink(inside, 2000.0f, 800.0f), 500.0f);
    // A missing link answers 2^32, larger than any distance on the stage, so it loses every
    // comparison for the nearest.
    EXPECT_EQ(grid->DistanceToLink(0x05000000u, 0.0f, 0.0f), 4294967296.0f);  // no link 5
    float point[2];
    grid->ClosestPointOnLink(inside, 1000.0f, 1500.0f, point);
    EXPECT_FLOAT_EQ(point[0], 1000.0f);
    EXPECT_FLOAT_EQ(point[1], 1200.0f);
    grid->ClosestPointOnLink(inside, 0.0f, 0.0f, point);
    EXPECT_FLOAT_EQ(point[0], 800.0f);
    // For a missing link the result is the origin, not the point passed in.
    grid->ClosestPointOnLink(0x05000000u, 9.0f, 9.0f, point);
    EXPECT_EQ(point[0], 0.0f);

    // Sub-nodes 0 -> 1 and 1 -> 0 of a cell lie on one segment: equally near, both kept at capacity 2.
    LinkCandidates two(2);
    grid->CollectNearestLinks(&two, 0, 1, 1250.0f, 1500.0f);
    ASSERT_EQ(two.count, 2u);
    EXPECT_EQ(two.keys[0], 0u);
    EXPECT_EQ(two.keys[1], 1u << 16);
    LinkCandidates one(1);
    grid->CollectNearestLinks(&one, 0, 1, 1250.0f, 1500.0f);
    EXPECT_EQ(one.count, 1u);
    // A third link on the same segment is dropped at capacity 2.
    content::SStageNavigationGrid tripled = GateGrid();
    CellOf(tripled, 0, 0).subNodes[1].links.push_back({0, 0});
    CNavigationGrid* three = Load(tripled);
    ASSERT_NE(three, nullptr);
    LinkCandidates kept(2);
    // A tie does not push out an earlier link: the new one, link 1 of sub-node 1, is equally near
    // but finds both places taken.
    three->CollectNearestLinks(&kept, 0, 1, 1250.0f, 1500.0f);
    EXPECT_EQ(kept.count, 2u);
    EXPECT_EQ(kept.keys[1], 1u << 16);
    LinkCandidates all(8);
    three->CollectNearestLinks(&all, 0, 1, 1250.0f, 1500.0f);
    EXPECT_EQ(all.count, 3u);
    LinkCandidates byDirection(8);
    // The mask has one bit per direction. Bits 1 and 5 select the links from (1, 1) to (2, 1) and
    // to (0, 1).
    grid->CollectLinksByDirection(&byDirection, 1 | (1 << 8), (1u << 1) | (1u << 5));
    EXPECT_EQ(byDirection.count, 2u);
    NavLinkKey pair[2] = {};
    EXPECT_EQ(grid->MatchLinks(pair, 0, two, one), 1);
    EXPECT_EQ(pair[0], one.keys[0]);
}

TEST_F(NavigationGridTest, PlansAndAdvancesRoutes) {
    CNavigationGrid* grid = Load(GateGrid());
    ASSERT_NE(grid, nullptr);
    RouteState route = {};
    // One cell, clear sweep: the direct route.
    EXPECT_EQ(grid->PlanRoute(&route, {CellCentre(0, 0), {2000.0f, 0.0f, 2000.0f, 1.0f}, 0}), 1);
    EXPECT_EQ(route.state, RouteState::kNone);
    EXPECT_EQ(route.nextX, 2000.0f);
    // The last field is the layer, and no tables exist for layer 2, so the plan fails even between
    // neighbouring open cells.
    EXPECT_EQ(grid->PlanRoute(&route, {CellCentre(0, 0), CellCentre(1, 0), 2}), 0);
    // Across cells: crossing, then advancing link by link to the final leg.
    ASSERT_EQ(grid->PlanRoute(&route, {CellCentre(0, 0), CellCentre(2, 2), 0}), 1);
    EXPECT_EQ(route.state, RouteState::kCrossingCells);
    EXPECT_EQ(route.targetCell, 2 | (2 << 8));
    int advances = 0;
    // The bound of 20 turns a route that never ends into a failed check, not a hang.
    while (route.state != RouteState::kNone && advances < 20) {
        ASSERT_EQ(grid->AdvanceRoute(&route), 1) << advances;
        ++advances;
    }
    EXPECT_EQ(route.nextX, CellCentre(2, 2).x);
    EXPECT_EQ(route.nextZ, CellCentre(2, 2).z);
    EXPECT_EQ(grid->AdvanceRoute(&route), 0);

    // Stale tables fail the advance and keep the state.
    ASSERT_EQ(grid->PlanRoute(&route, {CellCentre(0, 0), CellCentre(2, 2), 0}), 1);
    const RouteState before = route;
    // Closing any link makes all tables stale, even if the planned route doesn't use it. Both
    // advancing and planning then fail until a rebuild.
    EXPECT_EQ(grid->SetLinkOpen(0, 0, 0, 0), 1);
    EXPECT_EQ(grid->AdvanceRoute(&route), 0);
    EXPECT_EQ(route.state, before.state);
    EXPECT_EQ(grid->PlanRoute(&route, {CellCentre(0, 0), CellCentre(2, 2), 0}), 0);

    // The final leg twice: the second answers 0.
    route.state = RouteState::kFinalLeg;
    route.targetX = 1.0f;
    EXPECT_EQ(grid->AdvanceRoute(&route), 1);
    EXPECT_EQ(route.nextX, 1.0f);
    EXPECT_EQ(grid->AdvanceRoute(&route), 0);

    // A target behind the closed gate in the adjacent cell has no route.
    grid->UpdateRebuild();
    content::SStageNavigationGrid walled = GateGrid();
    // Column 2 is reached only through the gate: nothing leaves column 1 eastwards, nothing leaves column 2.
    for (content::SNavCellData& cell : walled.cells) {
        if (cell.x == 2) std::fill(std::begin(cell.linkFlags), std::end(cell.linkFlags), 0);
        // Directions 1, 2 and 8 are the three that go to +x, at indices 0, 1 and 7. The gate is
        // put back afterwards, as this loop clears its flags too.
        if (cell.x == 1) cell.linkFlags[0] = cell.linkFlags[1] = cell.linkFlags[7] = 0;
    }
    CellOf(walled, 1, 1).linkFlags[0] = kGate;
    CellOf(walled, 2, 1).linkFlags[4] = kGate;
    CNavigationGrid* closed = Load(walled);
    ASSERT_NE(closed, nullptr);
    // The step through the gate is the only way in and costs 2 + 4096 = 4098. The table has an
    // entry for it, but the planner treats a cost in this range as no route.
    EXPECT_GE(Entry(*closed, 0, {1, 1}, {2, 1}).cost, 4096);
    EXPECT_EQ(closed->PlanRoute(&route, {CellCentre(1, 1), CellCentre(2, 1), 0}), 0);
    EXPECT_EQ(route.state, RouteState::kNone);
}

// Adds a link table over the gate grid. The table has to be released before the base TearDown,
// which destroys the grid and then expects the heap to be empty.
class StageLinkTableTest : public NavigationGridTest {
protected:
    void SetUp() override {
        NavigationGridTest::SetUp();
        grid = Load(GateGrid());
        ASSERT_NE(grid, nullptr);
        table = CStageLinkTable::Create(&heap, grid);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        table->Release();
        NavigationGridTest::TearDown();
    }

    CNavigationGrid* grid = nullptr;
    CStageLinkTable* table = nullptr;
};

TEST_F(StageLinkTableTest, SlotsHoldRoutesUntilTheyEnd) {
    std::int32_t handle = 7;
    // Under 100 units: at the target, no slot.
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), {1300.0f, 0.0f, 1300.0f, 1.0f}, 0, -1.0f),
              CStageLinkTable::kAtTarget);
    EXPECT_EQ(handle, CStageLinkTable::kNoSlot);
    EXPECT_EQ(table->slotHighWater, 0);
    // Too far for the distance limit: (0, 0) -> (2, 2) costs 6, 3 x 2,500 units.
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, 7000.0f), CStageLinkTable::kNoRoute);
    // A limit equal to the route's length, 7,500, is still accepted. A limit of -1, used elsewhere
    // in these tests, means none.
    ASSERT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, 7500.0f), CStageLinkTable::kPlanned);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(table->IsSlotInUse(0), 1);
    // The far target was clamped to a sub-node of the first-step cell (1, 1); the slot keeps the request.
    EXPECT_EQ(table->slots[0].targetX, CellCentre(2, 2).x);
    const float clampedX = table->slots[0].route.targetX;
    // The two sub-nodes of cell (1, 1) have x = 25 + 8 = 33 and 25 + 17 = 42, in hundredths.
    EXPECT_TRUE(clampedX == 3300.0f || clampedX == 4200.0f) << clampedX;

    // 400 units from the stored target keeps the route; 600 plans again in the same slot.
    EXPECT_EQ(table->UpdateRouteTarget(&handle, 1250.0f, 1250.0f, 6650.0f, 6250.0f, 0, -1.0f), CStageLinkTable::kPlanned);
    // The slot keeps 6250 and not 6650, so small moves are measured from the target last planned
    // for and can't add up unnoticed.
    EXPECT_EQ(table->slots[0].targetX, CellCentre(2, 2).x);
    EXPECT_EQ(table->UpdateRouteTarget(&handle, 1250.0f, 1250.0f, 6850.0f, 6250.0f, 0, -1.0f), CStageLinkTable::kPlanned);
    EXPECT_EQ(table->slots[0].targetX, 6850.0f);
    EXPECT_EQ(handle, 0);
    const float clamped[2] = {table->slots[0].route.targetX, table->slots[0].route.targetZ};

    // Walking the route: moving until the clamped point ends the slot outside the target's cell.
    float position[2] = {1250.0f, 1250.0f};
    std::int32_t result = CStageLinkTable::kMoving;
    int steps = 0;
    while (result == CStageLinkTable::kMoving && steps < 200) {
        result = table->StepAlongRoute(400.0f, &handle, position);
        ++steps;
    }
    // The walk ends in (1, 1) while the requested target is in (2, 2). The slot is given up and
    // the caller has to ask for a new route from there.
    EXPECT_EQ(result, CStageLinkTable::kNoRoute);
    EXPECT_EQ(handle, CStageLinkTable::kNoSlot);
    EXPECT_LT(std::hypot(position[0] - clamped[0], position[1] - clamped[1]), 100.0f);
    EXPECT_EQ(table->StepAlongRoute(400.0f, &handle, position), CStageLinkTable::kNoRoute);
}

TEST_F(StageLinkTableTest, AFullTableABusyGridAndARouteIntoTheNextCell) {
    std::int32_t handle = CStageLinkTable::kNoSlot;
    // Into the adjacent cell: the walk ends at the target (2).
    ASSERT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(1, 0), 0, -1.0f), CStageLinkTable::kPlanned);
    float position[2] = {1250.0f, 1250.0f};
    std::int32_t result = CStageLinkTable::kMoving;
    for (int steps = 0; result == CStageLinkTable::kMoving && steps < 200; ++steps)
        result = table->StepAlongRoute(300.0f, &handle, position);
    EXPECT_EQ(result, CStageLinkTable::kAtTarget);
    // Reaching the target leaves the slot with its holder, unlike a walk that ends short of it.
    EXPECT_EQ(handle, 0);

    // A link change drops a held slot on its next waypoint and makes new routes wait.
    EXPECT_EQ(grid->SetLinkOpen(0, 0, 0, 0), 1);
    // The held route was planned on tables that are now stale, so it is dropped, not followed.
    EXPECT_EQ(table->GetNextWaypoint(&handle, position), CStageLinkTable::kSlotDropped);
    EXPECT_EQ(handle, CStageLinkTable::kNoSlot);
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, -1.0f), CStageLinkTable::kGridBusy);
    grid->UpdateRebuild();

    // Fills the table by hand. The high-water mark is raised with it, so that no unused slot is
    // left above the mark.
    for (std::int32_t i = 0; i < CStageLinkTable::kSlotCount; ++i) table->slots[i].inUse = 1;
    table->slotHighWater = CStageLinkTable::kSlotCount;
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, -1.0f), CStageLinkTable::kNoFreeSlot);
    table->ReleaseSlot(700);
    // Releasing 700 leaves a single gap, and the search has to find it below the high-water mark.
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, -1.0f), CStageLinkTable::kPlanned);
    EXPECT_EQ(handle, 700);
    table->Reset();
    EXPECT_EQ(table->IsSlotInUse(700), 0);
    // Without a grid there is no route, now or later; and no stage means CanReach finds none either.
    CStageLinkTable* gridless = CStageLinkTable::Create(&heap, nullptr);
    ASSERT_NE(gridless, nullptr);
    EXPECT_EQ(gridless->AcquireRoute(&handle, CellCentre(0, 0), CellCentre(2, 2), 0, -1.0f), CStageLinkTable::kNoRoute);
    gridless->Release();
    EXPECT_EQ(CanReachOnGround(1250.0f, 1250.0f, 6250.0f, 6250.0f, -1.0f), CStageLinkTable::kNoRoute);
    EXPECT_EQ(table->IsSlotInUse(-1), 0);
    EXPECT_EQ(table->GetLinkGateState(1, 1, 0), CStageLinkTable::kNoGate);
}

TEST_F(StageLinkTableTest, GateStatesAndTargetCellsFollowTheAreaGrid) {
    // A 15 x 15 area grid; sub-cell (3, 4) is blocked (collision kind 1).
    std::vector<std::uint8_t> cells(15 * 15 * CAreaGrid::kCellBytes, 0);
    // Rows of the area grid are exactly 15 cells apart, unlike the field grid's 16. Byte 10 of a
    // cell holds its collision kind.
    cells[(4 * 15 + 3) * CAreaGrid::kCellBytes + 10] = 1;
    CAreaGrid area;
    area.width = 15;
    area.height = 15;
    area.cells = cells.data();
    SetStageAreaGrid(&area);
    struct SCase {
        float x, z;
        bool free;
    };
    // Dividing by 500 gives the sub-cell: (1750, 2250) is (3, 4), the blocked one, and (1250,
    // 2250) is (2, 4). Columns 15 and 16 must fail on the column itself, because with rows of 15
    // they would index into the next row.
    const SCase targets[] = {{1750.0f, 2250.0f, false}, {1250.0f, 2250.0f, true}, {-600.0f, 100.0f, false},
                             {7600.0f, 100.0f, false}, {8000.0f, 100.0f, false}};
    for (const SCase& c : targets) EXPECT_EQ(IsTargetCellFree(c.x, c.z), c.free) << c.x << ", " << c.z;
    std::int32_t handle = CStageLinkTable::kNoSlot;
    EXPECT_EQ(table->AcquireRoute(&handle, CellCentre(2, 2), {1750.0f, 0.0f, 2250.0f, 1.0f}, 0, -1.0f),
              CStageLinkTable::kNoRoute);

    // A gate listed on the link between (1, 1) and (2, 1) answers for it from either side's rectangle.
    // A gate kind that reports whatever state it is given, past 3 too.
    class CStateGate final : public CMapObject {
    public:
        std::int32_t GetGateState() const override { return value; }
        std::int32_t value = 0;
    } gate;
    std::int32_t rect[4] = {};
    // Side 0 starts at 5 * 1 + 4 = 9. The gate below is listed with exactly this rectangle, which
    // is how the lookup connects it to the link.
    ASSERT_EQ(GetLinkCellRect(1, 1, 0, rect), 1);
    EXPECT_EQ(rect[0], 9);
    EXPECT_EQ(rect[3], 9);
    table->gates[0] = {&gate, {rect[0], rect[1], rect[2], rect[3]}};
    table->gateCount = 1;
    // States 0 and 2 both answer 2, 1 and 3 both answer 3, and a state past 3 answers 4.
    const std::int32_t states[][2] = {{0, 2}, {1, 3}, {2, 2}, {3, 3}, {7, 4}};
    for (const auto& state : states) {
        gate.value = state[0];
        EXPECT_EQ(table->GetLinkGateState(1, 1, 0), state[1]) << state[0];
    }
    // Side 3 has another rectangle with no gate listed on it, and side 4 doesn't exist; both give
    // the same answer.
    EXPECT_EQ(table->GetLinkGateState(1, 1, 3), CStageLinkTable::kNoGate);
    EXPECT_EQ(table->GetLinkGateState(1, 1, 4), CStageLinkTable::kNoGate);
    SetStageAreaGrid(nullptr);
}

}  // namespace
