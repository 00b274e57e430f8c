// The ring map and the free-cell search over hand-made grids: navigation cells with their link bytes, the
// area grid's two area bytes and the field grid's open-ground flag, with the generator at fixed seeds.
#include "game/battle/spawn_cell_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "tests/support/roster_fixture.h"

namespace {

constexpr std::int32_t kBlock = 5;
// The game pool the battle allocates from.
constexpr int kBattlePool = 5;
constexpr std::uint8_t kOpen = 0x1;
constexpr std::uint8_t kGate = 0x4;
// Link slots towards x + 1, z - 1, x - 1, z + 1.
constexpr std::int32_t kSlotEast = 0;
constexpr std::int32_t kSlotNorth = 2;
constexpr std::int32_t kSlotWest = 4;
constexpr std::int32_t kSlotSouth = 6;

using Cell = std::pair<std::int32_t, std::int32_t>;

std::uint32_t StepLcg(std::uint32_t state, std::int32_t steps) {
    for (std::int32_t i = 0; i < steps; ++i) state = state * 1103515245u + 12345u;
    return state;
}

// The 500-unit cell whose centre the search wrote.
Cell FieldCellOf(const zuno::S_VECTOR4& out) {
    return {static_cast<std::int32_t>(out.x / 500.0f), static_cast<std::int32_t>(out.z / 500.0f)};
}

// The ring-map cell that holds a 500-unit cell.
Cell BlockOf(Cell fieldCell) {
    return {fieldCell.first / kBlock, fieldCell.second / kBlock};
}

class SpawnCellSearchTest : public CRosterPoolsFixture {
public:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        savedRandom = RandomState.load();
    }
    void TearDown() override {
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
        RandomState = savedRandom;
        CRosterPoolsFixture::TearDown();
    }

    // A stage of w x h navigation cells, every axis link open both ways, over field and area grids of 5 x 5
    // cells per navigation cell, all of it open ground of area 0.
    void MakeStage(std::int32_t w, std::int32_t h) {
        navWidth = w;
        navHeight = h;
        navCells.assign(static_cast<std::size_t>(w * h), NavCell{});
        navEntries.assign(static_cast<std::size_t>(32 * h), nullptr);
        for (std::int32_t z = 0; z < h; ++z) {
            for (std::int32_t x = 0; x < w; ++x) {
                NavCell& cell = Nav(x, z);
                cell.x = static_cast<std::uint8_t>(x);
                cell.z = static_cast<std::uint8_t>(z);
                for (std::int32_t slot : {kSlotEast, kSlotNorth, kSlotWest, kSlotSouth})
                    cell.linkFlags[slot] = kOpen;
                navEntries[static_cast<std::size_t>(x + 32 * z)] = &cell;
            }
        }
        nav = CNavigationGrid{};
        nav.width = static_cast<std::uint8_t>(w);
        nav.height = static_cast<std::uint8_t>(h);
        nav.rowShift = 5;
        nav.cells = navCells.data();
        nav.cellCount = static_cast<std::uint32_t>(navCells.size());
        nav.cellGrid = navEntries.data();
        stage.navigationGrid = &nav;
        SetStageManager(&stage);

        fieldWidth = w * kBlock;
        fieldHeight = h * kBlock;
        field.assign(static_cast<std::size_t>((fieldWidth + 1) * fieldHeight) * FieldGrid::kCellBytes, 0);
        for (std::int32_t z = 0; z < fieldHeight; ++z)
            for (std::int32_t x = 0; x < fieldWidth; ++x) SetOpen(x, z, true);
        FieldGrid* grid = GetFieldGrid();
        grid->cells = field.data();
        grid->width = static_cast<std::uint8_t>(fieldWidth);
        grid->height = static_cast<std::uint8_t>(fieldHeight);
        grid->size = static_cast<std::uint32_t>(field.size());

        areaBytes.assign(static_cast<std::size_t>(fieldWidth * fieldHeight) * CAreaGrid::kCellBytes, 0);
        areas.width = static_cast<std::uint16_t>(fieldWidth);
        areas.height = static_cast<std::uint16_t>(fieldHeight);
        areas.cells = areaBytes.data();
        SetStageAreaGrid(&areas);
        BuildRingTemplate();
    }

    NavCell& Nav(std::int32_t x, std::int32_t z) {
        return navCells[static_cast<std::size_t>(x + navWidth * z)];
    }
    // Closes or opens the link between two axis neighbours, both ways, with the given flag byte.
    void SetLink(Cell a, Cell b, std::uint8_t flags) {
        const std::int32_t dx = b.first - a.first;
        const std::int32_t dz = b.second - a.second;
        const std::int32_t slot = dx == 1    ? kSlotEast
                                  : dx == -1 ? kSlotWest
                                  : dz == -1 ? kSlotNorth
                                             : kSlotSouth;
        Nav(a.first, a.second).linkFlags[slot] = flags;
        Nav(b.first, b.second).linkFlags[(slot + 4) % 8] = flags;
    }
    void SetOpen(std::int32_t x, std::int32_t z, bool open) {
        std::uint8_t& flags =
            field[static_cast<std::size_t>(z * (fieldWidth + 1) + x) * FieldGrid::kCellBytes + 1];
        flags = open ? FieldGrid::kPlacementFlag : 0;
    }
    void SetArea(std::int32_t x, std::int32_t z, std::uint32_t layer, std::uint8_t area) {
        areaBytes[static_cast<std::size_t>(z * fieldWidth + x) * CAreaGrid::kCellBytes +
                  SStageCellLayout::kAreaLayerByte + layer] = area;
    }
    // Takes the open-ground flag from every field cell of the ring-map cell's block.
    void CloseBlock(std::int32_t cx, std::int32_t cz) {
        for (std::int32_t j = 0; j < kBlock; ++j)
            for (std::int32_t i = 0; i < kBlock; ++i) SetOpen(kBlock * cx + i, kBlock * cz + j, false);
    }

    // The work map over the stage's cells: '#' no cell, '.' not reached, else the distance in base 36.
    std::vector<std::string> WorkRows() const {
        std::vector<std::string> rows;
        for (std::int32_t z = 0; z < navHeight; ++z) {
            std::string row;
            for (std::int32_t x = 0; x < navWidth; ++x) {
                const std::uint8_t v = GetRingMap()->work[x + SRingMap::kSide * z];
                row += v == SRingMap::kNoCell      ? '#'
                       : v == SRingMap::kUnreached ? '.'
                       : v < 10                    ? static_cast<char>('0' + v)
                                                   : static_cast<char>('a' + v - 10);
            }
            rows.push_back(row);
        }
        return rows;
    }

    CBattleRoster& MakeRoster() {
        CBattleRoster::Create(GetPool(kBattlePool));
        CBattleRoster* roster = GetBattleRoster();
        EXPECT_NE(roster, nullptr);
        return *roster;
    }
    static CBattleArea* AddArea(CBattleRoster& roster, std::vector<Cell> cells, Cell centre) {
        CBattleArea* area = NewGameObject<CBattleArea>(roster.allocator);
        EXPECT_TRUE(roster.areaTable.PushBack(area));
        for (const Cell& c : cells) {
            area->cells[area->cellCount][0] = static_cast<std::int8_t>(c.first);
            area->cells[area->cellCount][1] = static_cast<std::int8_t>(c.second);
            ++area->cellCount;
        }
        area->centreCell[0] = static_cast<std::int8_t>(centre.first);
        area->centreCell[1] = static_cast<std::int8_t>(centre.second);
        return area;
    }

    std::uint32_t savedRandom = 0;
    CStageManager stage;
    CNavigationGrid nav;
    std::vector<NavCell> navCells;
    std::vector<NavCell*> navEntries;
    std::int32_t navWidth = 0;
    std::int32_t navHeight = 0;
    std::vector<std::uint8_t> field;
    std::int32_t fieldWidth = 0;
    std::int32_t fieldHeight = 0;
    std::vector<std::uint8_t> areaBytes;
    CAreaGrid areas;
};

TEST_F(SpawnCellSearchTest, TemplateMarksTheStageCellsInsideTheBounds) {
    // Without a stage every cell of 0..28 counts as reachable.
    BuildRingTemplate();
    const SRingMap& map = *GetRingMap();
    EXPECT_EQ(map.bounds[SRingMap::kLowX], 0);
    EXPECT_EQ(map.bounds[SRingMap::kHighX], 28);
    EXPECT_EQ(map.bounds[SRingMap::kLowZ], 0);
    EXPECT_EQ(map.bounds[SRingMap::kHighZ], 28);
    std::int32_t reachable = 0;
    for (std::uint8_t v : map.cellTemplate) reachable += v == SRingMap::kUnreached ? 1 : 0;
    EXPECT_EQ(reachable, 29 * 29);
    EXPECT_EQ(map.cellTemplate[28 + 32 * 28], SRingMap::kUnreached);
    EXPECT_EQ(map.cellTemplate[29], SRingMap::kNoCell);
    EXPECT_EQ(map.cellTemplate[32 * 29], SRingMap::kNoCell);

    // With one: only the navigation grid's cells, and not past cell 28 even where the grid goes on.
    MakeStage(31, 3);
    navEntries[2 + 32 * 1] = nullptr;
    BuildRingTemplate();
    EXPECT_EQ(map.cellTemplate[0], SRingMap::kUnreached);
    EXPECT_EQ(map.cellTemplate[2 + 32 * 1], SRingMap::kNoCell);
    EXPECT_EQ(map.cellTemplate[28], SRingMap::kUnreached);
    EXPECT_EQ(map.cellTemplate[29], SRingMap::kNoCell);
    EXPECT_EQ(map.cellTemplate[32 * 3], SRingMap::kNoCell);
}

TEST_F(SpawnCellSearchTest, RingMapDistancesFollowThePassableLinks) {
    struct SCase {
        const char* what;
        std::function<void(SpawnCellSearchTest&)> arrange;
        Cell seed;
        std::int32_t maxRing;
        std::int32_t gate;
        std::vector<std::string> rows;
    };
    const auto none = [](SpawnCellSearchTest&) {};
    // A wall between columns 2 and 3 with one opening in row 3, given the flag byte `opening`.
    static constexpr auto wall = [](std::uint8_t opening) {
        return [opening](SpawnCellSearchTest& t) {
            for (std::int32_t z = 0; z < 4; ++z) t.SetLink({2, z}, {3, z}, z == 3 ? opening : 0);
        };
    };
    const SCase cases[] = {
        {"open ground", none, {1, 1}, 10, 0, {"212345", "101234", "212345", "323456"}},
        {"rings settle over the passes",
         wall(kOpen),
         {0, 0},
         20,
         0,
         {"0129ab", "12389a", "234789", "345678"}},
        {"rings not yet spread", none, {1, 1}, 2, 0, {"212...", "1012..", "212...", ".2...."}},
        {"a gate link without the gate flag",
         wall(kGate),
         {0, 0},
         20,
         0,
         {"012...", "123...", "234...", "345..."}},
        {"a gate link with the gate flag",
         wall(kGate),
         {0, 0},
         20,
         1,
         {"0129ab", "12389a", "234789", "345678"}},
        {"an open link blocked by its state byte",
         [](SpawnCellSearchTest& t) {
             wall(kOpen)(t);
             t.Nav(2, 3).blockCounts[kSlotEast] = 0x21;
             t.Nav(3, 3).blockCounts[kSlotWest] = 0x01;
         },
         {0, 0},
         20,
         1,
         {"012...", "123...", "234...", "345..."}},
        {"only the low nibble of the state byte blocks",
         [](SpawnCellSearchTest& t) {
             wall(kOpen)(t);
             t.Nav(3, 3).blockCounts[kSlotWest] = 0x10;
         },
         {0, 0},
         20,
         0,
         {"0129ab", "12389a", "234789", "345678"}},
        {"a cell the grid lacks",
         [](SpawnCellSearchTest& t) {
             t.navEntries[1 + 32 * 0] = nullptr;
             t.navEntries[1 + 32 * 1] = nullptr;
         },
         {0, 0},
         20,
         0,
         {"0#6789", "1#5678", "234567", "345678"}},
        {"a seed the grid lacks keeps no distances",
         [](SpawnCellSearchTest& t) { t.navEntries[0] = nullptr; },
         {0, 0},
         20,
         0,
         {"#.....", "......", "......", "......"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStage(6, 4);
        c.arrange(*this);
        BuildRingTemplate();
        BuildRingMapFromCell(c.seed.first, c.seed.second, c.maxRing, c.gate);
        EXPECT_EQ(WorkRows(), c.rows);
    }
}

TEST_F(SpawnCellSearchTest, AreaRingMapsStartFromEveryCellOfTheArea) {
    MakeStage(6, 4);
    CBattleArea area;
    area.cellCount = 2;
    area.cells[0][0] = 0;
    area.cells[0][1] = 0;
    area.cells[1][0] = 5;
    area.cells[1][1] = 3;
    area.centreCell[0] = 2;
    area.centreCell[1] = 2;
    BuildRingMapFromArea(area, 2, 0);
    EXPECT_EQ(WorkRows(), (std::vector<std::string>{"012343", "123432", "234321", "343210"}));

    // Cells outside the map and a count past the list are bad data: they change nothing and read nothing.
    area.cellCount = 100;
    for (auto& cell : area.cells) {
        cell[0] = -5;
        cell[1] = -5;
    }
    area.cells[0][0] = -1;
    area.cells[0][1] = 40;
    area.cells[1][0] = 31;
    area.cells[1][1] = 31;
    area.centreCell[0] = -128;
    area.centreCell[1] = 127;
    BuildRingMapFromArea(area, std::numeric_limits<std::int16_t>::max(), 0);
    EXPECT_EQ(WorkRows(), (std::vector<std::string>{"......", "......", "......", "......"}));
    EXPECT_EQ(GetRingMap()->work[31 + 32 * 31], SRingMap::kNoCell);
}

TEST_F(SpawnCellSearchTest, PickKeepsSixteenCandidatesAndDrawsOncePerFurtherMatch) {
    BuildRingTemplate();
    std::copy(std::begin(GetRingMap()->cellTemplate), std::end(GetRingMap()->cellTemplate),
              std::begin(GetRingMap()->work));
    struct SCase {
        std::int32_t matches;
        std::int32_t draws;
    };
    for (const SCase c : {SCase{0, 0}, SCase{1, 0}, SCase{2, 1}, SCase{16, 1}, SCase{17, 2}, SCase{20, 5}}) {
        SCOPED_TRACE(c.matches);
        std::set<Cell> placed;
        for (std::int32_t i = 0; i < c.matches; ++i) {
            GetRingMap()->work[(i % 29) + 32 * (i / 29 + 3)] = 7;
            placed.insert({i % 29, i / 29 + 3});
        }
        for (std::uint32_t seed : {1u, 99u, 123456u}) {
            RandomState = seed;
            Cell got = {-1, -1};
            EXPECT_EQ(PickRingCell(7, &got.first, &got.second), c.matches > 0 ? 1 : 0);
            EXPECT_EQ(RandomState.load(), StepLcg(seed, c.draws));
            if (c.matches > 0) {
                EXPECT_TRUE(placed.count(got)) << got.first << "," << got.second;
            }
        }
        std::copy(std::begin(GetRingMap()->cellTemplate), std::end(GetRingMap()->cellTemplate),
                  std::begin(GetRingMap()->work));
    }
    // Seventeen matches: over many draws the first of them can still be dropped for the last.
    for (std::int32_t i = 0; i < 17; ++i) GetRingMap()->work[i + 32 * 5] = 3;
    std::set<Cell> seen;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        RandomState = seed * 7919u;
        Cell got;
        ASSERT_EQ(PickRingCell(3, &got.first, &got.second), 1);
        seen.insert(got);
    }
    EXPECT_TRUE(seen.count({16, 5}));
    EXPECT_TRUE(seen.count({0, 5}));
    // Distances a work map cannot hold find nothing.
    Cell got;
    EXPECT_EQ(PickRingCell(-1, &got.first, &got.second), 0);
    EXPECT_EQ(PickRingCell(128, &got.first, &got.second), 0);
}

TEST_F(SpawnCellSearchTest, BlocksWithoutAFreeFieldCellAreNeverChosen) {
    struct SCase {
        const char* what;
        std::function<void(SpawnCellSearchTest&, std::int32_t x, std::int32_t z)> shut;
    };
    const SCase cases[] = {
        {"no open ground",
         [](SpawnCellSearchTest& t, std::int32_t x, std::int32_t z) { t.SetOpen(x, z, false); }},
        {"area 2 in layer 0",
         [](SpawnCellSearchTest& t, std::int32_t x, std::int32_t z) { t.SetArea(x, z, 0, 2); }},
        {"area 8 in layer 1",
         [](SpawnCellSearchTest& t, std::int32_t x, std::int32_t z) { t.SetArea(x, z, 1, 8); }},
        {"area 12 in layer 0",
         [](SpawnCellSearchTest& t, std::int32_t x, std::int32_t z) { t.SetArea(x, z, 0, 12); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStage(3, 3);
        // Block (1, 1) keeps one free field cell, (7, 8); block (2, 2) none.
        for (std::int32_t j = 0; j < kBlock; ++j) {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                if (!(i == 2 && j == 3)) c.shut(*this, 5 + i, 5 + j);
                c.shut(*this, 10 + i, 10 + j);
            }
        }
        for (std::uint32_t seed = 1; seed <= 50; ++seed) {
            RandomState = seed * 31u;
            zuno::S_VECTOR4 out = {1.0f, 2.0f, 3.0f, 4.0f};
            ASSERT_EQ(TrySpawnInBlock(1, 1, &out), 1);
            EXPECT_EQ(FieldCellOf(out), (Cell{7, 8}));
            EXPECT_EQ(out.x, 7 * 500.0f + 250.0f);
            EXPECT_EQ(out.y, 0.0f);
            EXPECT_EQ(out.z, 8 * 500.0f + 250.0f);
            EXPECT_EQ(out.w, 1.0f);
            EXPECT_EQ(TrySpawnInBlock(2, 2, &out), 0);
        }
    }
    // Other area numbers, and field cells past the grid's edge, are left to their flags.
    MakeStage(3, 3);
    SetArea(0, 0, 0, 7);
    SetArea(0, 0, 1, 3);
    zuno::S_VECTOR4 out = {};
    CloseBlock(0, 0);
    SetOpen(0, 0, true);
    ASSERT_EQ(TrySpawnInBlock(0, 0, &out), 1);
    EXPECT_EQ(FieldCellOf(out), (Cell{0, 0}));
    EXPECT_EQ(TrySpawnInBlock(-1, 0, &out), 0);
    EXPECT_EQ(TrySpawnInBlock(3, 0, &out), 0);

    // Without a stage the block counts as found and nothing is written.
    SetStageManager(nullptr);
    const std::uint32_t before = RandomState.load();
    out = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(TrySpawnInBlock(9, 9, &out), 1);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.w, 4.0f);
    EXPECT_EQ(RandomState.load(), before);
}

TEST_F(SpawnCellSearchTest, PointSearchTakesTheFarthestRingWithAFreeBlock) {
    MakeStage(6, 4);
    for (std::int32_t z = 0; z < 4; ++z)
        for (std::int32_t x = 0; x < 6; ++x) CloseBlock(x, z);
    // From (1, 1) with n = 2; one open field cell in a block opens it.
    const zuno::S_VECTOR4 point = {1.5f * 2500.0f, 0.0f, 1.5f * 2500.0f, 1.0f};
    const std::set<Cell> ring2 = {{0, 0}, {2, 0}, {3, 1}, {0, 2}, {2, 2}, {1, 3}};
    const std::set<Cell> ring1 = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    const auto open = [&](const std::set<Cell>& blocks, bool on) {
        for (const Cell& b : blocks) SetOpen(kBlock * b.first + 1, kBlock * b.second + 1, on);
    };
    open(ring2, true);
    open(ring1, true);
    std::set<Cell> blocks;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        RandomState = seed * 7919u;
        zuno::S_VECTOR4 out = {};
        ASSERT_EQ(FindFreeSpawnCellNearPoint(point, 2, &out, 0), 1);
        blocks.insert(BlockOf(FieldCellOf(out)));
    }
    EXPECT_EQ(blocks, ring2);

    // The same seed gives the same cell.
    zuno::S_VECTOR4 first = {};
    zuno::S_VECTOR4 second = {};
    RandomState = 4242;
    ASSERT_EQ(FindFreeSpawnCellNearPoint(point, 2, &first, 0), 1);
    RandomState = 4242;
    ASSERT_EQ(FindFreeSpawnCellNearPoint(point, 2, &second, 0), 1);
    EXPECT_EQ(FieldCellOf(first), FieldCellOf(second));

    // With every ring-2 block shut the search moves on to ring 1, then to the point's own cell.
    open(ring2, false);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        RandomState = seed * 131u;
        zuno::S_VECTOR4 out = {};
        ASSERT_EQ(FindFreeSpawnCellNearPoint(point, 2, &out, 0), 1);
        EXPECT_TRUE(ring1.count(BlockOf(FieldCellOf(out))));
    }
    open(ring1, false);
    open({{1, 1}}, true);
    zuno::S_VECTOR4 out = {};
    ASSERT_EQ(FindFreeSpawnCellNearPoint(point, 2, &out, 0), 1);
    EXPECT_EQ(BlockOf(FieldCellOf(out)), (Cell{1, 1}));
    open({{1, 1}}, false);
    EXPECT_EQ(FindFreeSpawnCellNearPoint(point, 2, &out, 0), 0);
}

TEST_F(SpawnCellSearchTest, PointSearchRefusesPointsOutsideTheBounds) {
    MakeStage(6, 4);
    struct SCase {
        const char* what;
        zuno::S_VECTOR4 point;
        std::int16_t n;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"beyond cell 28 in x", {29.0f * 2500.0f, 0.0f, 100.0f, 1.0f}, 2},
        {"beyond cell 28 in z", {100.0f, 0.0f, 29.0f * 2500.0f + 1.0f, 1.0f}, 2},
        {"far out", {1e30f, 0.0f, 100.0f, 1.0f}, 2},
        {"not a number", {nan, 0.0f, 100.0f, 1.0f}, 2},
        // Inside the bounds but with no navigation cell: the seed keeps no distances.
        {"a cell the stage lacks", {10.0f * 2500.0f, 0.0f, 100.0f, 1.0f}, 2},
        {"a negative ring count", {100.0f, 0.0f, 100.0f, 1.0f}, -3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        RandomState = 77;
        zuno::S_VECTOR4 out = {1.0f, 2.0f, 3.0f, 4.0f};
        EXPECT_EQ(FindFreeSpawnCellNearPoint(c.point, c.n, &out, 0), 0);
        EXPECT_EQ(out.x, 1.0f);
        EXPECT_EQ(RandomState.load(), 77u);
    }
    // A point between -2,500 and 0 truncates into cell 0; the largest ring count still ends.
    zuno::S_VECTOR4 out = {};
    EXPECT_EQ(FindFreeSpawnCellNearPoint({-100.0f, 0.0f, 100.0f, 1.0f}, 32767, &out, 1), 1);
}

TEST_F(SpawnCellSearchTest, AreaSearchFallsBackToItsBlocksThenToEveryArea) {
    MakeStage(6, 4);
    CBattleRoster& roster = MakeRoster();
    const auto closeAll = [&] {
        for (std::int32_t z = 0; z < 4; ++z)
            for (std::int32_t x = 0; x < 6; ++x) CloseBlock(x, z);
    };
    closeAll();
    CBattleArea* home = AddArea(roster, {{0, 0}, {1, 0}}, {0, 0});
    CBattleArea* far = AddArea(roster, {{5, 3}}, {5, 3});
    SetOpen(5 * kBlock + 4, 3 * kBlock + 4, true);

    // n = 0 builds no ring map: the home area's blocks are tried, then every area of the roster.
    std::fill(std::begin(GetRingMap()->work), std::end(GetRingMap()->work), std::uint8_t{42});
    zuno::S_VECTOR4 out = {};
    ASSERT_EQ(FindFreeSpawnCell(home, 0, &out, 0), 1);
    EXPECT_EQ(FieldCellOf(out), (Cell{29, 19}));
    EXPECT_EQ(GetRingMap()->work[0], 42);

    // A free cell in one of the home area's own blocks wins over the other areas.
    SetOpen(kBlock + 2, 2, true);
    ASSERT_EQ(FindFreeSpawnCell(home, 0, &out, 0), 1);
    EXPECT_EQ(FieldCellOf(out), (Cell{7, 2}));
    // Without an area only the roster's areas are tried, in order.
    ASSERT_EQ(FindFreeSpawnCell(nullptr, 3, &out, 0), 1);
    EXPECT_EQ(FieldCellOf(out), (Cell{7, 2}));

    // With n > 0 and every block open, the cell lies n steps from the nearest cell of the area; past the
    // farthest cell of the map, at that farthest cell.
    for (std::int32_t z = 0; z < 4 * kBlock; ++z)
        for (std::int32_t x = 0; x < 6 * kBlock; ++x) SetOpen(x, z, true);
    const auto steps = [](Cell b) { return std::min(b.first, std::abs(b.first - 1)) + b.second; };
    for (std::int16_t n : {1, 2, 3, 7, 20}) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            RandomState = seed * 977u;
            ASSERT_EQ(FindFreeSpawnCell(home, n, &out, 0), 1);
            EXPECT_EQ(steps(BlockOf(FieldCellOf(out))), std::min<std::int32_t>(n, 7)) << n;
        }
    }

    // Nothing free: 0, and the output keeps what it held.
    closeAll();
    out = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(FindFreeSpawnCell(far, 2, &out, 0), 0);
    EXPECT_EQ(out.x, 1.0f);
}

TEST_F(SpawnCellSearchTest, TryAreaBlocksStartsAfterTheDrawnCell) {
    MakeStage(6, 4);
    CBattleArea area;
    area.cellCount = 3;
    const std::int8_t cells[3][2] = {{0, 0}, {2, 0}, {4, 0}};
    for (std::int32_t i = 0; i < 3; ++i) {
        area.cells[i][0] = cells[i][0];
        area.cells[i][1] = cells[i][1];
    }
    // Every block is free: the block tried first is the one after the drawn cell.
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        RandomState = seed;
        const std::int32_t drawn = static_cast<std::int32_t>((StepLcg(seed, 1) >> 16) % 3u);
        zuno::S_VECTOR4 out = {};
        ASSERT_EQ(TryAreaBlocks(area, &out), 1);
        EXPECT_EQ(BlockOf(FieldCellOf(out)).first, cells[(drawn + 1) % 3][0]);
    }
    area.cellCount = 0;
    zuno::S_VECTOR4 out = {};
    EXPECT_EQ(TryAreaBlocks(area, &out), 0);
    area.cellCount = -4;
    EXPECT_EQ(TryAreaBlocks(area, &out), 0);
}

TEST_F(SpawnCellSearchTest, FieldCellAccessors) {
    MakeStage(2, 2);
    SetOpen(0, 0, false);
    SetOpen(3, 4, true);
    SetOpen(9, 0, false);
    EXPECT_EQ(GetFieldCell(3, 4), &field[(4 * 11 + 3) * FieldGrid::kCellBytes]);
    EXPECT_EQ(GetFieldCell(-1, 4), field.data());
    EXPECT_EQ(GetFieldCell(10, 0), field.data());
    EXPECT_EQ(FieldCellHasFlags(FieldGrid::kPlacementFlag, 3, 4), 1);
    EXPECT_EQ(FieldCellHasFlags(0x04, 3, 4), 0);
    EXPECT_EQ(FieldCellHasFlags(FieldGrid::kPlacementFlag, 9, 0), 0);
    // Outside the grid the first cell's flags answer.
    EXPECT_EQ(FieldCellHasFlags(FieldGrid::kPlacementFlag, 3, 10), 0);
    SetOpen(0, 0, true);
    EXPECT_EQ(FieldCellHasFlags(FieldGrid::kPlacementFlag, 3, 10), 1);

    const struct {
        float x, z;
        bool expected;
    } cases[] = {
        {250.0f, 250.0f, true},    // cell 0
        {-250.0f, 250.0f, true},   // truncates to cell 0
        {-499.0f, -499.0f, true},  // still cell 0 on both axes
        {-600.0f, 250.0f, false},  // cell -1 wraps far outside
        {4750.0f, 250.0f, false},  // cell 9 has no open ground
        {5000.0f, 250.0f, false},  // past the width
        {250.0f, 1e30f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FieldCellHasFlag16({c.x, 0.0f, c.z, 1.0f}), c.expected) << c.x << "," << c.z;
    }
}

// The world accessors the search is built on, at the edges the callers rely on.
TEST_F(SpawnCellSearchTest, WorldAccessorsAtTheirEdges) {
    MakeStage(3, 2);
    EXPECT_EQ(nav.GetCellAt(static_cast<std::uint32_t>(-1), 0), nullptr);
    EXPECT_EQ(nav.GetCellAt(3, 0), nullptr);
    EXPECT_EQ(nav.GetCellAt(2, 1), &Nav(2, 1));
    EXPECT_FALSE(nav.IsLinkPassable(&Nav(0, 0), 9, 1));
    EXPECT_TRUE(nav.IsLinkPassable(&Nav(0, 0), 0, 0));
    Nav(0, 0).linkFlags[3] = 0x8;
    EXPECT_FALSE(nav.IsLinkPassable(&Nav(0, 0), 4, 0));
    EXPECT_TRUE(nav.IsLinkPassable(&Nav(0, 0), 4, 1));
    SetArea(0, fieldHeight - 1, 1, 9);
    EXPECT_EQ(areas.GetCellByte(-3, fieldHeight + 7, 1), 9);
}

}  // namespace
