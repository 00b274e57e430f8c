/*
 * Exercises the stage object table on small hand-built tables: the lookup of a grid cell's
 * objects, the search by id, the two passes that hide and show objects, and the rectangle of a
 * link between cells. The first test fills the table's fields directly, while the next two go
 * through CreateTestMapObjectTable and must hand the table back with ReleaseTestMapObjectTable.
 * Run-time placements occupy the first reservedRuntimeCount entries, a rule that both the id
 * searches and the hide passes depend on. The rectangle test needs no table, only the area grid
 * set through SetStageAreaGrid, which it clears again at the end.
 */
#include "game/stage/map_object_table.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"

namespace {

TEST(MapObjectTableTest, ACellsObjectsLieFromItsStartToTheNextCellsStart) {
    // Six cells in rows of four: ids 7 and 8 in cell 0, none in cells 1, 3 and 4, 9 in cell 2, 3 in cell 5.
    std::uint16_t ids[] = {7, 8, 9, 3};
    // Six cells need seven starts: cell i runs from starts[i] to starts[i + 1], so cell 5 takes
    // its end from the extra last entry. An empty cell repeats the next cell's start.
    std::uint16_t* starts[] = {ids, ids + 2, ids + 2, ids + 3, ids + 3, ids + 3, ids + 4};
    CMapObjectTable table;
    table.fineCellCount = 6;
    table.fineCellStart = starts;
    const struct {
        const char* what;
        std::uint8_t shift;
        std::uint16_t a;
        std::uint16_t b;
        bool inGrid;
        std::vector<std::uint16_t> objects;
    } cases[] = {
        {"cell 0", 2, 0, 0, true, {7, 8}},
        {"an empty cell", 2, 1, 0, true, {}},
        {"cell 2", 2, 2, 0, true, {9}},
        {"the second row", 2, 1, 1, true, {3}},
        {"past the last cell", 2, 2, 1, false, {}},
        {"a column past the row", 2, 0xFFFF, 0, false, {}},
        {"a shift past the width of a cell number", 40, 0, 1, false, {}},
        {"the first row under any shift", 40, 2, 0, true, {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table.fineShift = c.shift;
        // With shift 2, (1, 1) becomes 1 + (1 << 2) = 5, the last cell, while (2, 1) becomes 6,
        // equals the cell count and is refused.
        const CMapObjectTable::SCellObjects range = table.GetCellObjects(c.a, c.b);
        EXPECT_EQ(range.table, &table);
        EXPECT_EQ(range.first != nullptr, c.inGrid);
        EXPECT_EQ(std::vector<std::uint16_t>(range.first, range.end), c.objects);
    }
    table.fineCellStart = nullptr;
    EXPECT_EQ(table.GetCellObjects(0, 0).first, nullptr) << "a table without its grid";
}

}  // namespace

TEST(MapObjectTableTest, IdSearchesSkipRunTimePlacementsAndStopAt386) {
    CFailingAllocator heap{1 << 20};
    // Entries 0 and 1 are reserved below, which leaves 387 objects of id 5 at 2 to 388: one more
    // than the search may collect.
    std::vector<CMapObject> placed(390);
    std::vector<CMapObject*> pointers;
    for (CMapObject& object : placed) {
        object.groupIndex = 5;
        pointers.push_back(&object);
    }
    placed[389].groupIndex = 6;
    CMapObjectTable* table = CreateTestMapObjectTable(&heap, pointers);
    ASSERT_NE(table, nullptr);
    table->reservedRuntimeCount = 2;
    // The spare entries past the limit start as null, so a search that wrote one result too many
    // would show at out[386].
    std::vector<CMapObject*> out(CMapObjectTable::kMaxGroupObjects + 4, nullptr);
    EXPECT_EQ(table->CollectById(5, out.data()), 386u);
    EXPECT_EQ(out[0], &placed[2]) << "run-time placements are never found by id";
    EXPECT_EQ(out[386], nullptr);
    EXPECT_EQ(table->FindById(5), &placed[2]);
    EXPECT_EQ(table->FindById(6), &placed[389]);
    EXPECT_EQ(table->FindById(0xFFFF), nullptr);
    EXPECT_EQ(table->CollectById(7, out.data()), 0u);
    ReleaseTestMapObjectTable(table);
}

TEST(MapObjectTableTest, ShowingBringsBackOnlyWhatTheFlaggedAndRunTimePassesHid) {
    CFailingAllocator heap{1 << 20};
    std::uint8_t flaggedNode[SStageNodeLayout::kBytes] = {};
    flaggedNode[SStageNodeLayout::kFlags] = CMapObjectTable::kFlaggedNodeFlag;
    // 0, 1: run-time placements of type 5, 1 with a broken part; 2: flagged; 3: flagged, already out of view.
    CMapObject objects[4];
    MapObjectPart broken;
    broken.partState = 1;
    objects[0].type = objects[1].type = CMapObjectTable::kHiddenType;
    objects[1].parts = &broken;
    objects[1].instance->partCount = 1;
    objects[2].node = objects[3].node = flaggedNode;
    // Stops before object 3, whose flags stay 0, so the hide pass finds no view bits to take from
    // it.
    for (std::uint32_t i = 0; i < 3; ++i) objects[i].StateFlags() = CMapObject::kViewBits;
    CMapObjectTable* table =
        CreateTestMapObjectTable(&heap, {&objects[0], &objects[1], &objects[2], &objects[3]});
    ASSERT_NE(table, nullptr);
    table->reservedRuntimeCount = 2;
    const auto flags = [&](std::uint32_t i) { return objects[i].StateFlags(); };
    table->SetFlaggedObjectsShown(0);
    table->SetRuntimeObjectsShown(0);
    EXPECT_EQ(flags(0), CMapObject::kHiddenBit);
    EXPECT_EQ(flags(1), CMapObject::kViewBits) << "a run-time object with a broken part stays";
    EXPECT_EQ(flags(2), CMapObject::kHiddenBit);
    EXPECT_EQ(flags(3), 0u) << "nothing to hide";
    // Showing goes by the hidden bit that the hide pass set. Object 3 never received it and
    // therefore keeps 0.
    table->SetFlaggedObjectsShown(1);
    EXPECT_EQ(flags(0), CMapObject::kHiddenBit) << "run-time objects are not flagged ones";
    EXPECT_EQ(flags(2), CMapObject::kViewBits);
    EXPECT_EQ(flags(3), 0u) << "hidden by something else: stays hidden";
    table->SetRuntimeObjectsShown(1);
    EXPECT_EQ(flags(0), CMapObject::kViewBits);
    ReleaseTestMapObjectTable(table);
}

TEST(MapObjectTableTest, ALinkRectangleClampsAtTheGridEdgesAndMayHaveNoWidth) {
    CAreaGrid grid;
    grid.width = grid.height = 4;
    SetStageAreaGrid(&grid);
    const struct {
        std::int32_t cx, cz, side, valid;
        std::int32_t rect[4];
    } cases[] = {
        {0, 0, 2, 1, {0, 1, 1, 4}},  // west edge
        {0, 0, 1, 1, {1, 0, 4, 1}},  // north edge
        {0, 0, 0, 1, {4, 1, 4, 4}},  // east border on the grid's edge: no width, still valid
        {1, 0, 0, 0, {9, 1, 4, 4}},  // past the east edge
    };
    // The start is clamped only at 0 and the end only at the grid's size. East of cell 1 the start
    // stays 9 while the end is cut to 4, so the rectangle is invalid; 4 to 4 is empty but still
    // valid.
    for (const auto& c : cases) {
        std::int32_t rect[4] = {};
        EXPECT_EQ(GetLinkCellRect(c.cx, c.cz, c.side, rect), c.valid) << c.cx << " " << c.side;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << c.cx << " " << c.side << " " << k;
    }
    std::int32_t rect[4] = {};
    EXPECT_EQ(GetLinkCellRect(1, 1, 4, rect), 0);
    // The stage would otherwise keep a pointer to the local grid after the test returns.
    SetStageAreaGrid(nullptr);
}
