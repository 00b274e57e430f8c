/*
 * Checks which items the material grid lists and what a created grid sets up and draws. The
 * fixture rewrites the item rows of the parameter table, so the expected lists depend on three
 * known rows and not on the sample data. One test asks bare grids for their items; the other takes
 * a grid through create, draw and destroy and reads the recorded quads. Both share the global
 * database and progress record, and teardown compares the use of pool 13 with the start.
 */
#include "ui/menu/screens/material_catalog_grid.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

// The sample tables with a progress record. Items 10 and 11 are plain materials, 12 has an effect; of them
// only 11 and 12 are listed, and only 10 was ever obtained. Every other row has type 2, in neither list.
class MaterialCatalogGridTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion in the base only returns from the base's function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        StartOverSampleTables();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        CParamDatabase* db = GetParamDatabase();
        ASSERT_NE(db, nullptr);
        for (auto& row : db->file12854Table1) {
            row[SItemRowLayout::kType] = 2;
            row[SItemRowLayout::kListed] = 0;
        }
        const auto set = [db](std::uint32_t item, std::uint8_t type, std::uint8_t listed) {
            db->file12854Table1[item][SItemRowLayout::kType] = type;
            db->file12854Table1[item][SItemRowLayout::kListed] = listed;
        };
        set(10, 0, 0);
        set(11, 0, 1);
        set(12, 1, 1);
        GetProgressRecord()->collections.items[10].obtained = 1;
        // Taken after the tables and record exist, so that only what a test itself leaves in pool
        // 13 makes a difference.
        poolAtStart = GetPool(13)->BytesInUse();
    }
    void TearDown() override {
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolAtStart);
        // The record can be null here when the setup stopped early.
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    std::int32_t poolAtStart = 0;
};

TEST_F(MaterialCatalogGridTest, TheFilterAndTheListedSwitchChooseTheItems) {
    struct SCase {
        std::int32_t filterKind;
        std::int32_t listedOnly;
        std::vector<std::int32_t> items;
    };
    // Kind 0 picks the type 0 rows 10 and 11, and the switch then drops 10, whose listed byte is
    // 0. Kind 1 picks row 12 alone, which is listed, so the switch changes nothing.
    const SCase cases[] = {
        {0, 0, {10, 11}},
        {0, 1, {11}},
        {1, 0, {12}},
        {1, 1, {12}},
    };
    for (const SCase& c : cases) {
        // Create is not called: the count and the lookup need only these two fields and the global
        // tables.
        CMaterialCatalogGrid grid;
        grid.filterKind = c.filterKind;
        grid.listedOnly = c.listedOnly;
        ASSERT_EQ(grid.GetItemCount(), static_cast<std::int32_t>(c.items.size()));
        for (std::size_t k = 0; k < c.items.size(); ++k)
            EXPECT_EQ(grid.GetItemAt(static_cast<std::int32_t>(k)), c.items[k]) << c.filterKind << c.listedOnly;
        // Past the items: 0.
        EXPECT_EQ(grid.GetItemAt(static_cast<std::int32_t>(c.items.size())), 0);
    }
}

TEST_F(MaterialCatalogGridTest, ACreatedGridHoldsItsArrowsAndDrawsItsItems) {
    UiClock = 0.0f;
    CMaterialCatalogGrid grid;
    grid.x = 100;
    grid.y = 200;
    ASSERT_EQ(grid.Create(), 1);
    // Of the four filter cases only kind 0 with the switch off gives two items, so this relies on
    // a new grid's defaults.
    EXPECT_EQ(grid.itemCount, 2);
    EXPECT_EQ(grid.columns, 5);
    EXPECT_EQ(grid.visibleRows, 3);
    EXPECT_EQ(grid.rowArrows.owner, &grid);
    EXPECT_EQ(grid.listArrows.owner, &grid);
    // Both positions follow the grid's origin: 200 - 32 = 168 down, and 100 + 26 = 126 across.
    EXPECT_EQ(grid.rowArrows.GetScreenY(), 168);
    EXPECT_EQ(grid.listArrows.GetScreenX(), 126);
    EXPECT_EQ(grid.listArrows.directionMask, 0xC00u);

    grid.Draw(5);
    const std::vector<SQuad> quads = Quads(Finish());
    // The cursor item 10 was obtained and glows in white; item 11 never was and is grey.
    std::vector<std::uint32_t> plateColours;
    const STextureSetEntry plate = GetUiAtlas().GetEntry(124);
    // A plate is known by the atlas texture and by its top left corner, scaled to texels of the
    // 512 wide atlas; rounding absorbs the float error.
    for (const SQuad& quad : quads) {
        const bool isPlate = quad.texture == D3DTextureOf(GetUiAtlas().texture) &&
                             std::lround(quad.corners[0].u * 512.0f) == plate.x &&
                             std::lround(quad.corners[0].v * 512.0f) == plate.y;
        if (isPlate) plateColours.push_back(quad.corners[0].color);
    }
    // Five columns by three rows give 15 cells, but only the two that hold items draw a plate.
    ASSERT_EQ(plateColours.size(), 2u);
    EXPECT_EQ(plateColours[0], 0xFFFFFFFFu);
    EXPECT_NE(plateColours[1], 0xFFFFFFFFu);
    // The top byte is alpha: the grey plate is darkened, not faded.
    EXPECT_EQ(plateColours[1] >> 24, 0xFFu);

    grid.Destroy();
    EXPECT_EQ(grid.rowArrows.owner, nullptr);
}

}  // namespace
