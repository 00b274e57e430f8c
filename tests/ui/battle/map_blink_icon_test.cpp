/*
 * Steps a blink marker through time and checks the icon and overlay records it gives. Tests fill
 * in the blink's fields directly or through SetupLinkLine, then call Update to move its time,
 * position and colour on, and collect records to see what the window would get at that moment.
 * World positions run at 100 units to the pixel of the records.
 */
#include "ui/battle/map_blink_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/battle/map_roster_fixture.h"
#include "ui/battle/map_draw_list.h"

namespace {

class MapBlinkIconTest : public CMapRosterFixture {
protected:
    void SetUp() override {
        CMapRosterFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(blink.Init(), 1);
        // Palette entry 5, the alternative colour.
        UiColorTable[5][0] = 1;
        UiColorTable[5][1] = 2;
        UiColorTable[5][2] = 3;
        UiColorTable[5][3] = 0xFF;
    }
    void TearDown() override {
        // The palette is global, so entry 5 is zeroed again for later tests.
        for (std::uint8_t& byte : UiColorTable[5]) byte = 0;
        CMapRosterFixture::TearDown();
    }

    std::vector<MapIconCommand> Icons() {
        // CollectIcons is not told a capacity, so the list is a whole slot long before the call
        // and is cut to the count after it.
        std::vector<MapIconCommand> list(kMapIconsPerSlot);
        std::int32_t count = 0;
        blink.CollectIcons(list.data(), &count, window);
        list.resize(static_cast<std::size_t>(count));
        return list;
    }
    std::vector<MapOverlayCommand> Overlays() {
        // A full overlay slot, for the same reason as in Icons().
        std::vector<MapOverlayCommand> list(kMapOverlaysPerSlot);
        std::int32_t count = 0;
        blink.CollectOverlays(list.data(), &count, window);
        list.resize(static_cast<std::size_t>(count));
        return list;
    }

    CMapBlinkIcon blink;
};

TEST_F(MapBlinkIconTest, APointBlinkGrowsOncePerCycleForItsRepeatsAndEnds) {
    blink.kind = 14;
    blink.type = CMapBlinkIcon::kPoint;
    blink.bounds[0] = blink.bounds[1] = 35000.0f;
    blink.duration = 1.0f;
    blink.repeats = 4;
    std::vector<float> sides;
    // The step limit keeps a blink that does not end from hanging the test; 25 of the 40 steps are
    // needed. Records are taken before Update, so the first sample is side 0 at time 0.
    for (int step = 0; step < 40 && blink.finished == 0; ++step) {
        const std::vector<MapIconCommand> icons = Icons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_FLOAT_EQ(icons[0].destination[0] + 0.5f * icons[0].destination[2], 350.0f) << "centred";
        EXPECT_EQ(icons[0].layer, 14);
        sides.push_back(icons[0].destination[2]);
        blink.Update(0.25f);
    }
    // Five cycles of a 44-pixel frame, one second each.
    const std::vector<float> cycle = {0.0f, 11.0f, 22.0f, 33.0f, 44.0f};
    std::vector<float> expected;
    // The first run is not counted as a repeat, so 4 repeats make 5 cycles. Time reaches the full
    // second before it starts over, which gives five samples a cycle at steps of 0.25.
    for (int c = 0; c < 5; ++c) expected.insert(expected.end(), cycle.begin(), cycle.end());
    // Quarter steps are exact in binary floating point, so the sides can be compared for equality.
    EXPECT_EQ(sides, expected);
    EXPECT_EQ(blink.active, 0);
    EXPECT_TRUE(Icons().empty());
}

TEST_F(MapBlinkIconTest, APinnedCellIsOpaqueForHalfACycleThenFades) {
    blink.kind = 38;
    blink.type = CMapBlinkIcon::kPoint;
    blink.duration = 1.0f;
    // The values fit times 0, 0.25, 0.5, 0.75, 1 and then 0 again: Update picks the colour before
    // it adds its step. At 0.75 half of the fade is over, and 127.5 is cut to 127.
    const std::int32_t alphas[] = {255, 255, 255, 127, 0, 255};
    for (std::int32_t expected : alphas) {
        blink.Update(0.25f);
        EXPECT_EQ(blink.colour, static_cast<std::uint32_t>(expected) << 24 | 0x030201u) << "palette 5";
    }
    EXPECT_EQ(blink.finished, 0) << "endless";
}

TEST_F(MapBlinkIconTest, ASquadBlinkFollowsItsSquadAndEndsWhenItWithdrawsUnlessKept) {
    for (std::int32_t keep = 0; keep < 2; ++keep) {
        SCOPED_TRACE(keep);
        // Emptying the table gives the new squad index 0 again, the index that target holds.
        roster->squadTable.count = 0;
        CSquad& squad = AddSquad(1, 20000.0f, 30000.0f);
        CMapBlinkIcon b;
        b.Init();
        b.kind = 14;
        b.type = CMapBlinkIcon::kSquad;
        b.target = 0;
        b.duration = 1.0f;
        b.keep = keep;
        b.Update(0.1f);
        EXPECT_FLOAT_EQ(b.bounds[0], 20000.0f);
        squad.position[0] = 21000.0f;
        // Position and flag both change before one Update, which has to copy the new position and,
        // with keep at 0, finish as well.
        squad.flags |= CSquad::kLeaderLost;
        b.Update(0.1f);
        EXPECT_EQ(b.finished, keep == 0 ? 1 : 0);
        EXPECT_FLOAT_EQ(b.bounds[0], 21000.0f) << "it still followed this frame";
    }
}

TEST_F(MapBlinkIconTest, ALinkLineDrawsOnlyOnTheWholeMap) {
    SetupLinkLine(&blink, -1, 10, 10, -1, 10, 30, 1);
    EXPECT_EQ(blink.type, CMapBlinkIcon::kLinkLine);
    EXPECT_EQ(blink.repeats, 3);
    EXPECT_EQ(blink.colour, 0xFF4740FFu);
    // Sub-cells are 500 units wide and the line ends in the middle of one: 30 x 500 + 250 = 15250.
    EXPECT_EQ(blink.endZ, 15250);
    blink.Update(0.4f);
    std::vector<MapOverlayCommand> overlays = Overlays();
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].type, 21);
    EXPECT_EQ(overlays[0].argument, 62);
    // 32 pixels and half of the remaining 100 - 32.
    EXPECT_EQ(overlays[0].destination[3], 66);
    EXPECT_TRUE(Icons().empty());
    window.mode = 2;
    EXPECT_TRUE(Overlays().empty());
    // Four cycles of 0.8 s, then it ends.
    for (int step = 0; step < 20 && blink.finished == 0; ++step) blink.Update(0.4f);
    EXPECT_EQ(blink.finished, 1);
}

TEST_F(MapBlinkIconTest, AnAreaBlinkBoxesTheAreasCellsInItsOwnersColour) {
    CBattleArea& area = AddArea(0, 10, 12);
    // A second cell beside (10, 12) makes the box two cells wide and one deep.
    area.cellCount = 2;
    area.cells[1][0] = 11;
    area.cells[1][1] = 12;
    // SetUp fills entry 5 only, so the alpha that the last check reads is set here.
    UiColorTable[68][3] = 0xFF;
    blink.kind = 15;
    blink.type = CMapBlinkIcon::kArea;
    blink.target = 0;
    blink.duration = 1.0f;
    blink.Update(0.5f);
    // Cells are 2,500 units wide. The left edge is 10 x 2500, the right edge is the far side of
    // cell 11, 12 x 2500 = 30000, and the bottom is 13 x 2500 = 32500.
    EXPECT_FLOAT_EQ(blink.bounds[0], 25000.0f);
    EXPECT_FLOAT_EQ(blink.bounds[2], 30000.0f);
    EXPECT_FLOAT_EQ(blink.bounds[3], 32500.0f);
    const std::vector<MapIconCommand> icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    // Grown by 1.5 x 0.5 of its 50-pixel width, half on each side.
    EXPECT_FLOAT_EQ(icons[0].destination[2], 50.0f + 37.5f);
    EXPECT_EQ(icons[0].layer, 12);
    EXPECT_EQ(icons[0].color >> 24, 0xFFu) << "palette 68";
    UiColorTable[68][3] = 0;
}

}  // namespace
