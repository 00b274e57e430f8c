/*
 * Checks how the map's area layer turns battle areas into icon records. Tests add ground cells and
 * areas, call Update so that the shapes get built, then set the clock, the window or an objective
 * and collect the records for that window; AddAreaShapeRect is also called directly on a bare
 * shape. With one area on the map, record 0 is its territory fill, so outlines, frames and rings
 * are looked for from record 1 on. A coarse cell is 25 pixels wide and has five sub-cells a side.
 */
#include "ui/battle/map_area_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw2d/text/ui_color_table.h"
#include "tests/ui/battle/map_stage_fixture.h"

namespace {

class MapAreaLayerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so without this check the layer
        // would be initialised on a half-built stage.
        if (HasFatalFailure()) return;
        // Distinct palette entries, so that each colour names its entry.
        for (std::int32_t i = 0; i < kUiColorCount; ++i) {
            // Byte 0 is the low byte of the packed colour, so entry 68 reads back as 0x201044.
            UiColorTable[i][0] = static_cast<std::uint8_t>(i);
            UiColorTable[i][1] = 0x10;
            UiColorTable[i][2] = 0x20;
            UiColorTable[i][3] = 0xFF;
        }
        layer.Init();
    }
    void TearDown() override {
        layer.Release();
        // The table is global, so it is zeroed again for the tests that follow.
        for (auto& entry : UiColorTable) entry[0] = entry[1] = entry[2] = entry[3] = 0;
        CMapStageFixture::TearDown();
    }
    // Every sub-cell of the coarse cell on the area's ground.
    void Ground(std::int32_t cx, std::int32_t cz, std::uint8_t byte = 6) {
        Cell(cx, cz);
        // Coarse cell 6 covers sub-cells 30 to 34 on each axis.
        for (std::int32_t u = 0; u < 5; ++u)
            for (std::int32_t m = 0; m < 5; ++m) SetAreaByte(5 * cx + u, 5 * cz + m, 0, byte);
    }
    // Copies the kept rectangles as {x, z, width, depth} in sub-cells. It stops at count, so
    // unused slots of the shape are not compared.
    std::vector<std::vector<std::int32_t>> Shape(std::int32_t area) const {
        std::vector<std::vector<std::int32_t>> out;
        const CMapAreaLayer::SShape& s = layer.shapes[area];
        for (std::int32_t i = 0; i < s.count; ++i)
            out.push_back({s.rects[i].x, s.rects[i].z, s.rects[i].width, s.rects[i].depth});
        return out;
    }

    CMapAreaLayer layer;
};

using Rects = std::vector<std::vector<std::int32_t>>;

TEST_F(MapAreaLayerTest, ShapesAreTheMergedRunsOfTheAreasGround) {
    Ground(6, 6);
    // Area 1: a coarse cell with a hole in its middle row, the cell beside it in layer 1's byte 2.
    Ground(8, 6);
    SetAreaByte(5 * 8 + 2, 5 * 6 + 2, 0, 0);
    Cell(9, 6);
    for (std::int32_t m = 0; m < 5; ++m)
        for (std::int32_t u = 0; u < 5; ++u) SetAreaByte(45 + u, 30 + m, 1, 2);
    // Area 2 covers no cell of the navigation grid.
    Ground(12, 12);
    // With the navigation cell and its grid entry both cleared, the area bytes that Ground() wrote
    // yield no rectangle.
    navCells[12 + kCoarse * 12] = NavCell{};
    grid[12 + 32 * 12] = nullptr;
    AddArea(0, {{6, 6}});
    AddArea(1, {{8, 6}, {9, 6}});
    AddArea(2, {{12, 12}});
    layer.Update(0.0f);
    EXPECT_EQ(Shape(0), (Rects{{30, 30, 5, 5}}));
    // Cell 8 gives rows 30 and 31 as one rectangle, row 32 in two parts around the hole at x 42,
    // and rows 33 and 34 as another. Cell 9 stays a rectangle of its own although it touches cell
    // 8.
    EXPECT_EQ(Shape(1), (Rects{{40, 30, 5, 2}, {40, 32, 2, 1}, {43, 32, 2, 1}, {40, 33, 5, 2}, {45, 30, 5, 5}}));
    EXPECT_EQ(Shape(2), Rects{});
    // Built once: later grid changes are not followed, an empty shape is tried again.
    SetAreaByte(30, 30, 0, 0);
    // Cell() puts the cell back, so the second Update can fill the shape that was still empty.
    Cell(12, 12);
    layer.Update(0.0f);
    EXPECT_EQ(Shape(0), (Rects{{30, 30, 5, 5}}));
    EXPECT_EQ(Shape(2), (Rects{{60, 60, 5, 5}}));
}

TEST_F(MapAreaLayerTest, RunsContinueTheRectangleAboveAndStopAtTwenty) {
    CMapAreaLayer::SShape shape = {};
    // These two runs share x and width and lie on neighbouring rows, so they merge. The third is
    // only 2 wide and opens a new rectangle.
    CMapAreaLayer::AddAreaShapeRect(&shape, {0, 0, 3, 1});
    CMapAreaLayer::AddAreaShapeRect(&shape, {0, 1, 3, 1});
    CMapAreaLayer::AddAreaShapeRect(&shape, {0, 2, 2, 1});
    ASSERT_EQ(shape.count, 2);
    EXPECT_EQ(shape.rects[0].depth, 2);
    // Two rectangles are already kept, so 18 of these 30 runs fit and 12 are dropped. Their
    // differing x values keep them from joining each other.
    for (std::int32_t i = 0; i < 30; ++i) CMapAreaLayer::AddAreaShapeRect(&shape, {10 + 2 * i, 0, 1, 1});
    EXPECT_EQ(shape.count, 20);
    // A run that continues a kept rectangle still joins it.
    CMapAreaLayer::AddAreaShapeRect(&shape, {0, 3, 2, 1});
    EXPECT_EQ(shape.count, 20);
    EXPECT_EQ(shape.rects[1].depth, 2);
}

TEST_F(MapAreaLayerTest, TerritoryTakesItsOwnersColour) {
    struct SCase {
        std::int32_t owner;
        std::uint32_t fill;
    };
    // Owners 0 to 2 take palette entries 68 to 70. Owner 3 comes out white, and its fill of 0 is
    // not read.
    const SCase cases[] = {{0, 68}, {1, 69}, {2, 70}, {3, 0}};
    for (std::int32_t i = 0; i < 4; ++i) {
        Ground(4 + 2 * i, 10);
        // The cast is needed because braces reject a narrowing conversion of a value that is not
        // constant.
        AddArea(cases[i].owner, {{static_cast<std::int8_t>(4 + 2 * i), 10}});
    }
    layer.Update(0.0f);
    window[0].alpha = 0.5f;
    const std::vector<MapIconCommand> icons = Icons(layer, window[0]);
    ASSERT_EQ(icons.size(), 4u);
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].owner);
        const MapIconCommand& c = icons[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.kind, kMapIconFill);
        EXPECT_EQ(c.layer, 2);
        const std::uint32_t rgb = cases[i].owner <= 2 ? 0x201000u | cases[i].fill : 0xFFFFFFu;
        // Half of 255 is 127.5, cut to 0x7F. The shift binds tighter than the or.
        EXPECT_EQ(c.color, rgb | 0x7Fu << 24);
        EXPECT_FLOAT_EQ(c.destination[0], (4 + 2 * i) * 25.0f);
        EXPECT_FLOAT_EQ(c.destination[1], 250.0f);
        EXPECT_FLOAT_EQ(c.destination[2], 25.0f);
    }
    // Nothing of an area whose cells all lie in unrevealed regions.
    window[0].regionsLoaded = 1;
    window[0].region[0] = {0.0f, 0.0f, 100.0f, 100.0f};
    EXPECT_TRUE(Icons(layer, window[0]).empty());
}

TEST_F(MapAreaLayerTest, AnAttackedAreaSwellsInBlueOnceItsHealthIsLow) {
    Ground(10, 10);
    CBattleArea& area = AddArea(0, {{10, 10}});
    area.flags2 = 0x100;
    area.maxHealth = 100;
    layer.Update(0.0f);
    struct SCase {
        std::int16_t health;
        std::uint32_t rgb;
    };
    // The limit lies between 40 and 41 of 100: at 40 the outline is blue, at 41 it takes palette
    // entry 131. The mask drops the alpha of MapArgb, because the outline brings its own alpha of
    // 160.
    for (const SCase& c : {SCase{40, MapArgb(0x2020FFu) & 0xFFFFFFu}, SCase{41, 0x201000u | 131u}}) {
        SCOPED_TRACE(c.health);
        area.health = c.health;
        UiClock = 0.0f;
        std::vector<MapIconCommand> icons = Icons(layer, window[0]);
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[1].color, c.rgb | 160u << 24);
        EXPECT_FLOAT_EQ(icons[1].destination[0], 250.0f);
        // A second later the outline has swollen by half of 3,750 units on each side and faded.
        UiClock = 0.999f;
        icons = Icons(layer, window[0]);
        // At 100 units to the pixel, 3,750 units are 37.5 pixels: half of that moves the left edge
        // out, and all of it is added to the width.
        EXPECT_NEAR(icons[1].destination[0], 250.0f - 18.75f, 0.01f);
        EXPECT_NEAR(icons[1].destination[2], 25.0f + 37.5f, 0.02f);
        EXPECT_LE(icons[1].color >> 24, 1u);
    }
    EXPECT_EQ(CMapAreaLayer::AlertColour(AddArea(3, {})), 0xFFFFFFFFu);
}

TEST_F(MapAreaLayerTest, TargetListsFrameTheArea) {
    Ground(10, 10);
    AddArea(1, {{10, 10}});
    layer.Update(0.0f);
    // The objective added next does not count as the window's own until its panelEntry is set to
    // this same 2. Before that its frame is grey and 8 pixels out.
    window[0].objectiveValue = 2;
    CMissionObjective& other = AddObjective(1, 5);
    other.areas[0] = {0, 0, 0};
    other.areaCount = 1;
    std::vector<MapIconCommand> icons = Icons(layer, window[0]);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[1].kind, kMapIconCornerFrame);
    EXPECT_EQ(icons[1].layer, 12);
    EXPECT_EQ(icons[1].color, 0xC8C8C8C8u);
    EXPECT_FLOAT_EQ(icons[1].destination[0], 250.0f - 8.0f);
    EXPECT_FLOAT_EQ(icons[1].destination[2], 25.0f + 16.0f);
    // The window's own objective breathes between 12 and 8 pixels over 1.5 s.
    other.panelEntry = 2;
    struct SCase {
        float clock;
        float margin;
    };
    // The margin is widest at both ends of the period and narrowest halfway, so the left edge goes
    // from 238 to 242 and back to 238.
    for (const SCase& c : {SCase{0.0f, 12.0f}, SCase{0.75f, 8.0f}, SCase{1.5f, 12.0f}}) {
        UiClock = c.clock;
        icons = Icons(layer, window[0]);
        EXPECT_EQ(icons[1].color, 0xFF201000u) << c.clock;
        EXPECT_FLOAT_EQ(icons[1].destination[0], 250.0f - c.margin) << c.clock;
    }
    // An objective that is not being played frames nothing.
    other.state = 2;
    EXPECT_EQ(Icons(layer, window[0]).size(), 1u);
}

TEST_F(MapAreaLayerTest, ShownObjectivesRingTheAreasCentre) {
    Ground(10, 10);
    AddArea(1, {{10, 10}});
    layer.Update(0.0f);
    CGroupSlot& shown = AddTargetPoints(7, 1);
    shown.areas[0] = {0, 0, 0};
    shown.areaCount = 1;
    std::vector<MapIconCommand> icons = Icons(layer, window[0]);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[1].kind, 51);
    EXPECT_EQ(icons[1].layer, 13);
    // 32 pixels at scale 0.8 around the centre (262.5, 262.5).
    EXPECT_FLOAT_EQ(icons[1].destination[2], 25.6f);
    EXPECT_FLOAT_EQ(icons[1].destination[0], 262.5f - 12.8f);
    // State 2 takes the ring away and leaves the fill.
    shown.state = 2;
    EXPECT_EQ(Icons(layer, window[0]).size(), 1u);
    // The focused objective rings whatever its state; its timer run down, a second ring follows it.
    window[0].focusId = 7;
    icons = Icons(layer, window[0]);
    // The fill, the ring and a second ring twice as wide, 2 x 25.6 = 51.2 pixels. The slot is
    // still in state 2 here, so the focus alone brings the rings back.
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[2].kind, 51);
    EXPECT_FLOAT_EQ(icons[2].destination[2], 51.2f);
}

}  // namespace
