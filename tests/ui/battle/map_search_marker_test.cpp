/*
 * Checks the search marker, the portrait marker and the wall marker of the battle map against a
 * stage that each test marks by hand. The search marker needs no Update here, as collecting its
 * icons both draws and advances it, while the other two decide in Update whether they are
 * finished. The expected values are in pixels of a window that shows 100 world units to the pixel,
 * so a coarse cell is 25 pixels wide.
 */
#include "ui/battle/map_search_marker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/application.h"
#include "tests/ui/battle/map_stage_fixture.h"

namespace {

using Cells = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Creates the mission up front, because the search marker draws nothing without one.
class MapSearchMarkerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        search.Init();
        Mission();
    }
    // The coarse cells of the icons, from their centres.
    static Cells CellsOf(const std::vector<MapIconCommand>& icons) {
        Cells out;
        for (const MapIconCommand& c : icons) {
            const float x = c.destination[0] + c.destination[2] / 2.0f;
            const float z = c.destination[1] + c.destination[3] / 2.0f;
            out.push_back({static_cast<std::int32_t>(x / 25.0f), static_cast<std::int32_t>(z / 25.0f)});
        }
        return out;
    }

    CMapSearchMarker search;
};

TEST_F(MapSearchMarkerTest, TheNineCellPatternFollowsItsSeed) {
    Cells cells;
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t j = 0; j < 3; ++j) {
            std::int32_t cx = 0;
            std::int32_t cz = 0;
            CMapSearchMarker::PatternCell(0, i, j, &cx, &cz);
            cells.push_back({cx, cz});
        }
    }
    EXPECT_EQ(cells, (Cells{{4, 4}, {4, 11}, {4, 19}, {11, 4}, {11, 11}, {11, 19}, {19, 4}, {19, 11}, {19, 19}}));
    std::int32_t cx = 0;
    std::int32_t cz = 0;
    CMapSearchMarker::PatternCell(254, 2, 1, &cx, &cz);
    // 762 is three times the seed. 762 % 9 = 6 and (2 + 6) % 6 = 2 give x 19; 254 % 9 = 2 and (1 +
    // 2) % 7 = 3 give z 13.
    EXPECT_EQ(cx, 17 + (2 + 762 % 9) % 6);
    EXPECT_EQ(cz, 10 + (1 + 254 % 9) % 7);

    // Negative coordinates select the nine-cell pattern instead of a single cell; seed 0 gives the
    // nine cells listed above.
    search.cellX = search.cellZ = -1;
    search.seed = 0;
    // The area grid keeps cells whose middle sub-cell is ground in either layer.
    SetAreaByte(5 * 4 + 2, 5 * 4 + 2, 0, 6);
    SetAreaByte(5 * 11 + 2, 5 * 11 + 2, 1, 6);
    SetAreaByte(5 * 19 + 2, 5 * 19 + 2, 0, 6);
    GetApplication().stepSeconds = 0.25f;
    std::vector<MapIconCommand> icons = Icons(search, window[0]);
    EXPECT_EQ(CellsOf(icons), (Cells{{4, 4}, {11, 11}, {19, 19}}));
    EXPECT_EQ(icons[0].kind, 31);
    EXPECT_EQ(icons[0].layer, 11);
    // The swell is still 0 for this draw: 0.1 x 255 = 25.5, cut to 25. The quarter-second step is
    // added afterwards, as the next check shows.
    EXPECT_EQ(icons[0].color, 25u << 24 | 0xE0C060u) << "10 % before the swell";
    EXPECT_FLOAT_EQ(search.fade, 0.25f);
    // In split-screen play player 1's window draws the swell player 0's advanced.
    GetProgressRecord()->battle.progressFlags = kProgressFlagSecondPlayer;
    icons = Icons(search, window[1]);
    // At 0.25 the swell is the sine of an eighth of a turn, 0.7071, which gives an alpha of 187.
    // Window 1 leaves fade alone, so two windows in one frame do not advance it twice.
    EXPECT_EQ(icons[0].color >> 24, static_cast<std::uint32_t>((0.7071068f * 0.9f + 0.1f) * 255.0f));
    EXPECT_FLOAT_EQ(search.fade, 0.25f);
    // The first unrevealed cell ends the pass, and the swell holds.
    window[0].regionsLoaded = 1;
    // Reveals x up to 15,000 only. Cell 4 ends at 12,500 and is inside; cell 11 starts at 27,500
    // and is not.
    window[0].region[0] = {0.0f, 0.0f, 15000.0f, 62500.0f};
    EXPECT_EQ(CellsOf(Icons(search, window[0])), (Cells{{4, 4}}));
    EXPECT_FLOAT_EQ(search.fade, 0.25f);
    // The application object outlives the test, so the step is put back.
    GetApplication().stepSeconds = 0.0f;
}

TEST_F(MapSearchMarkerTest, ASingleCellFlashesInThePhaseOfItsParity) {
    struct SCase {
        std::int32_t cx;
        std::int32_t cz;
        float from;
    };
    // The parities of x and z pick one of four half-second slots in a two-second cycle: odd and
    // even first, then even and odd, both even, both odd.
    for (const SCase& c : {SCase{3, 4, 0.0f}, SCase{4, 3, 0.5f}, SCase{4, 4, 1.0f}, SCase{3, 3, 1.5f}}) {
        search.cellX = c.cx;
        search.cellZ = c.cz;
        for (const float t : {0.25f, 0.75f, 1.25f, 1.75f, 2.25f}) {
            UiClock = t;
            const bool own = t - c.from > 0.0f && t - c.from < 0.5f;
            // The same slot one cycle later. Among these times only 2.25 reaches it, and only for
            // the slot that starts at 0.
            const bool again = t - 2.0f - c.from > 0.0f && t - 2.0f - c.from < 0.5f;
            EXPECT_EQ(Icons(search, window[0]).size(), own || again ? 1u : 0u) << c.cx << "," << c.cz << " at " << t;
        }
    }
    // A quarter of the way into its half second it is at full strength.
    search.cellX = 3;
    search.cellZ = 4;
    UiClock = 0.25f;
    EXPECT_EQ(Icons(search, window[0])[0].color >> 24, 255u);
    // Nothing outside the revealed regions, and nothing without a battle mission.
    window[0].regionsLoaded = 1;
    window[0].region[0] = {0.0f, 0.0f, 5000.0f, 5000.0f};
    EXPECT_TRUE(Icons(search, window[0]).empty());
    // Everything is revealed again, so the last empty list is due to the missing mission alone.
    window[0].region[0] = {0.0f, 0.0f, 62500.0f, 62500.0f};
    CBattleMission& mission = Mission();
    // The event group belongs to the fixture, so it is detached before the mission is destroyed.
    // TearDown then finds no mission and skips its own detaching.
    mission.eventGroups = nullptr;
    mission.eventGroupCount = 0;
    DestroyBattleMission();
    EXPECT_TRUE(Icons(search, window[0]).empty());
}

TEST_F(MapSearchMarkerTest, PortraitsShowForOnePass) {
    COfficer& officer = AddOfficer(1, 20000.0f, 30000.0f);
    officer.portrait = 9;
    CMapPortraitMarker portrait;
    portrait.Init();
    // An Update before the marker has been drawn does not finish it; the one at the end, after it
    // was collected, does.
    portrait.Update(0.0f);
    EXPECT_EQ(portrait.finished, 0);
    const std::vector<MapOverlayCommand> records = Overlays(portrait, window[0]);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].argument, 9);
    // 32 units, its bottom-right corner on the officer.
    EXPECT_EQ(records[0].destination[0], 200 - 32);
    EXPECT_EQ(records[0].destination[1], 300 - 32);
    EXPECT_EQ(records[1].type, 4);
    window[0].mode = 2;
    EXPECT_TRUE(Overlays(portrait, window[0]).empty());
    portrait.Update(0.0f);
    EXPECT_EQ(portrait.finished, 1);
}

// Puts the wall at coarse cell (10, 12), which starts at x 25,000 and z 30,000 and covers
// sub-cells 50 to 54 by 60 to 64. The cell itself stays absent until a test calls Cell.
class MapWallMarkerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        wall.Init();
        wall.cellX = 10;
        wall.cellZ = 12;
    }

    CMapWallMarker wall;
};

TEST_F(MapWallMarkerTest, AVerticalSectionIsMeasuredAlongItsMiddleColumn) {
    NavCell& cell = Cell(10, 12);
    cell.linkFlags[6] = 0x8;
    // Column 5 x 10 + 4, rows from three above to one below the middle row (62).
    for (std::int32_t z = 59; z <= 63; ++z) SetAreaByte(54, z, z == 60 ? 1 : 0, 13);
    wall.Update(0.0f);
    EXPECT_EQ(wall.finished, 0);
    EXPECT_EQ(wall.vertical, 1);
    EXPECT_EQ(wall.first, 4);
    EXPECT_EQ(wall.count, 6);
    // The bounds are x, z, length and width: column 54 x 500 = 27,000, row 59 x 500 = 29,500, and
    // five rows of 500 make 2,500.
    EXPECT_EQ(std::vector<float>(wall.bounds, wall.bounds + 4),
              (std::vector<float>{27000.0f, 12 * 2500.0f - 500.0f, 2500.0f, 500.0f}));
    const std::vector<MapOverlayCommand> strip = Overlays(wall, window[0]);
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0].type, 14);
    // The rectangle keeps its length in the third value even for a vertical section; the quarter
    // turn sets it upright.
    EXPECT_FLOAT_EQ(strip[0].angle, 1.5707964f);
    EXPECT_EQ(strip[0].destination[0], 270);
    EXPECT_EQ(strip[0].destination[1], 295);
    EXPECT_EQ(strip[0].destination[2], 25);
    EXPECT_EQ(strip[0].destination[3], 5);
    // Measured once: later changes of the grid are not followed.
    SetAreaByte(54, 59, 0, 0);
    wall.Update(0.0f);
    EXPECT_EQ(wall.bounds[2], 2500.0f);
    // Off the window nothing is drawn.
    window[0].worldRect = {30000.0f, 0.0f, 10000.0f, 10000.0f};
    EXPECT_TRUE(Overlays(wall, window[0]).empty());
}

TEST_F(MapWallMarkerTest, AHorizontalSectionRunsAlongX) {
    Cell(10, 12).linkFlags[0] = 0x8 | 0x1;
    // Link 0 is flagged passable, but a low nibble of 3 keeps it closed, so the wall is still
    // measured: seven sub-cells from x 50 make 3,500 units.
    Cell(10, 12).blockCounts[0] = 0x3;
    for (std::int32_t x = 50; x <= 56; ++x) SetAreaByte(x, 61, 0, 13);
    wall.Update(0.0f);
    EXPECT_EQ(wall.vertical, 0);
    EXPECT_EQ(std::vector<float>(wall.bounds, wall.bounds + 4),
              (std::vector<float>{25000.0f, 30500.0f, 3500.0f, 500.0f}));
}

TEST_F(MapWallMarkerTest, AnOpenLinkOrAMissingCellEndsTheMarker) {
    wall.Update(0.0f);
    EXPECT_EQ(wall.finished, 1) << "no cell";
    NavCell& cell = Cell(10, 12);
    cell.linkFlags[2] = 0x8 | 0x1;
    wall.Update(0.0f);
    EXPECT_EQ(wall.finished, 1) << "passable with a zero value nibble";
    // Only the high nibble is set, so the link still counts as open; 0x21 below closes it through
    // the low one.
    cell.blockCounts[2] = 0x20;
    wall.Update(0.0f);
    EXPECT_EQ(wall.finished, 1);
    cell.blockCounts[2] = 0x21;
    wall.Update(0.0f);
    // Update decides anew each time and can clear finished again, so the earlier results do not
    // stick.
    EXPECT_EQ(wall.finished, 0);
    wall.cellX = 40;
    wall.Update(0.0f);
    EXPECT_EQ(wall.finished, 1) << "outside the grid";
}

}  // namespace
