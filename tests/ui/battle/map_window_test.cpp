/*
 * Checks the map window's region data from file bytes to screen. ReadGroups and ReadRegions parse
 * built files, RevealAt uses the group under the player to set the visible and explored flags, and
 * ClipVisibleRegion turns visible regions into world and picture rectangles. The shared fixture
 * loads three groups over four adjoining regions with nothing revealed, while the other tests
 * build their own windows. Further tests cover the point transforms and the inclusive map edges.
 */
#include "ui/battle/map_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/map_region_writer.h"
#include "ui/battle/map_region_format.h"

namespace {

using content::SMapRegionCells;
using content::SMapRegionGroup;

constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kVisible = CMapWindow::kRegionVisible;
constexpr std::uint8_t kExplored = CMapWindow::kRegionExplored;
constexpr std::uint8_t kBoth = kVisible | kExplored;

// Four bands of 10 cells (5,000 units) from x = 0, 5,000 deep: groups {0, 1} and {2} are normal, {3}
// exclusive.
class MapWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Setup gets no file data here, so the fixture reads both tables itself and sets
        // regionsLoaded by hand; FindRegionGroup returns null while that flag is 0.
        window.Setup(nullptr, {9500.0f, 9500.0f, 60500.0f, 60500.0f}, 0, 0);
        // A group is written as its exclusive flag followed by its region indices, so {1, {3}} is
        // the exclusive group of region 3.
        const std::vector<std::uint8_t> groups =
            content::BuildMapRegionGroupFile({{0, {0, 1}}, {0, {2}}, {1, {3}}});
        ASSERT_EQ(window.ReadGroups(groups.data(), static_cast<std::uint32_t>(groups.size())), 3);
        // Cells are inclusive and 500 units wide, so cells 10..19 become 10 * 500 = 5000 up to (19
        // + 1) * 500 = 10000. Neighbouring regions therefore share an edge.
        const std::vector<std::uint8_t> regions =
            content::BuildMapRegionFile({{0, 0, 9, 9}, {10, 0, 19, 9}, {20, 0, 29, 9}, {30, 0, 39, 9}});
        ASSERT_EQ(window.ReadRegions(regions.data(), static_cast<std::uint32_t>(regions.size())), 1);
        window.regionsLoaded = 1;
        // Setup marks the default region 0 as visible. Clearing it lets the reveal tests start
        // with no flags set.
        window.regionFlags[0] = 0;
    }

    // Copies the flags of the four regions the fixture loaded, so a whole step can be compared at
    // once.
    std::vector<std::uint8_t> Flags() const { return {window.regionFlags, window.regionFlags + 4}; }

    CMapWindow window;
};

TEST(MapWindowSetupTest, WithoutGroupsTheDefaultRegionIsVisibleAndNothingIsRevealed) {
    CMapWindow window;
    ASSERT_EQ(window.Setup(nullptr, {0.0f, 0.0f, 128000.0f, 128000.0f}, 32, 1), 1);
    EXPECT_EQ(window.groupCount, 0);
    EXPECT_EQ(window.regionsLoaded, 0);
    EXPECT_EQ(window.regionCount, 1u);
    EXPECT_EQ(window.regionFlags[0], kVisible);
    EXPECT_EQ(window.pictureWidth, 512);
    // The default region holds whatever the stage's bounds, edges included.
    EXPECT_TRUE(IsInRevealedRegion(window, 9500.0f, 60500.0f));
    EXPECT_FALSE(IsInRevealedRegion(window, 9499.0f, 30000.0f));
    EXPECT_FALSE(IsInRevealedRegion(window, 60501.0f, 30000.0f));
    // With no groups there is nothing to reveal: the default region stays visible and does not
    // gain the explored bit.
    window.RevealAt(30000.0f, 30000.0f);
    EXPECT_EQ(window.regionFlags[0], kVisible);
}

TEST(MapWindowGroupsTest, OnlyAWholeValidSetGivesGroups) {
    struct SCase {
        std::string what;
        std::vector<SMapRegionGroup> groups;
        std::int32_t expected;
    };
    std::vector<SMapRegionGroup> full(32);
    // One region for each of the 32 groups fills the table, leaving no room for an end record; the
    // reader must stop at the table's size.
    for (std::uint8_t g = 0; g < 32; ++g) full[g] = {0, {g}};
    // One bad entry voids the whole set, even when an earlier group is valid: a repeated region or
    // an index above 63 gives 0 groups, while index 63 is still accepted.
    const SCase cases[] = {
        {"sample", content::SampleMapRegionGroups(), 2},
        {"no terminator: 32 groups", full, 32},
        {"first record ends the table", {}, 0},
        {"a region in two groups", {{0, {0, 1}}, {1, {1}}}, 0},
        {"region index 64", {{0, {0, 64}}}, 0},
        {"region index 200", {{0, {200}}}, 0},
        {"region index 63", {{0, {63}}}, 1},
    };
    for (const SCase& c : cases) {
        CMapWindow window;
        const std::vector<std::uint8_t> file = content::BuildMapRegionGroupFile(c.groups);
        EXPECT_EQ(window.ReadGroups(file.data(), static_cast<std::uint32_t>(file.size())), c.expected)
            << c.what;
        EXPECT_EQ(window.groupCount, c.expected) << c.what;
    }
    std::vector<std::uint8_t> file = content::BuildMapRegionGroupFile(content::SampleMapRegionGroups());
    CMapWindow window;
    // A count other than 32, and a table cut short before its end.
    file[0] = 31;
    EXPECT_EQ(window.ReadGroups(file.data(), static_cast<std::uint32_t>(file.size())), 0);
    file[0] = 32;
    EXPECT_EQ(window.ReadGroups(file.data(), SMapRegionGroupFileLayout::kFirstRecord + 40), 0);
    EXPECT_EQ(window.ReadGroups(nullptr, 0), 0);
    // After the refused reads the region list still begins with its end mark, so code walking it
    // finds no region.
    EXPECT_EQ(window.regionGroup[0], SMapRegionGroupFileLayout::kEndOfList);
}

TEST(MapWindowRegionsTest, CountsReadOnlyTheWholeRecordsPresent) {
    struct SCase {
        std::int32_t count;
        std::uint32_t recordsPresent;
        std::uint32_t expected;
    };
    // The result is the stored count limited by the records present: 1000 with 3 records gives 3,
    // and 5 with 70 gives 5. A count of -1 also takes what is there, here 2.
    const SCase cases[] = {{3, 3, 3},    {2, 3, 2},  {-1, 2, 2}, {65, 1, 1},
                           {1000, 3, 3}, {64, 0, 0}, {5, 70, 5}};
    for (const SCase& c : cases) {
        std::vector<SMapRegionCells> regions(c.recordsPresent, SMapRegionCells{1, 2, 3, 4});
        std::vector<std::uint8_t> file = content::BuildMapRegionFile(regions);
        // Overwrites the builder's count in little-endian order. The cast to unsigned makes -1
        // four 0xFF bytes.
        for (int i = 0; i < 4; ++i)
            file[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.count) >> (8 * i));
        // Half a record more.
        file.resize(file.size() + 8, 0);
        CMapWindow window;
        ASSERT_EQ(window.ReadRegions(file.data(), static_cast<std::uint32_t>(file.size())), 1) << c.count;
        EXPECT_EQ(window.regionCount, c.expected) << c.count << " with " << c.recordsPresent;
    }
    CMapWindow window;
    const std::vector<std::uint8_t> file = content::BuildMapRegionFile({{1, 2, 3, 4}});
    ASSERT_EQ(window.ReadRegions(file.data(), static_cast<std::uint32_t>(file.size())), 1);
    // Inclusive cells: the rectangle ends at the far edge of the last cell.
    EXPECT_EQ(window.region[0].x0, 500.0f);
    EXPECT_EQ(window.region[0].z0, 1000.0f);
    EXPECT_EQ(window.region[0].x1, 2000.0f);
    EXPECT_EQ(window.region[0].z1, 2500.0f);
    // Three bytes cannot hold the four-byte count, so the read is refused.
    EXPECT_EQ(window.ReadRegions(file.data(), 3), 0);
}

TEST_F(MapWindowTest, RegionsAreRevealedAsThePlayerMoves) {
    struct SStep {
        std::string what;
        float x;
        std::vector<std::uint8_t> flags;
    };
    // The steps share one window, so a row depends on those before it. Region 3 becomes visible
    // without being explored, which is why it vanishes once the player leaves the exclusive group
    // at x = 17500.
    const SStep steps[] = {
        {"a normal group explores and shows its regions", 2500.0f, {kBoth, kBoth, kNone, kNone}},
        {"outside every region nothing changes", 25000.0f, {kBoth, kBoth, kNone, kNone}},
        {"the same group again changes nothing", 7500.0f, {kBoth, kBoth, kNone, kNone}},
        {"a second normal group adds to the first", 12500.0f, {kBoth, kBoth, kBoth, kNone}},
        {"an exclusive group shows only itself", 17500.0f, {kExplored, kExplored, kExplored, kVisible}},
        {"leaving it shows the explored ones again", 5000.0f, {kBoth, kBoth, kBoth, kNone}},
    };
    for (const SStep& s : steps) {
        window.RevealAt(s.x, 2500.0f);
        EXPECT_EQ(Flags(), s.flags) << s.what;
    }
}

TEST_F(MapWindowTest, TheFirstRegionOnAnEdgeDecidesTheGroup) {
    // x = 5000 is the edge of regions 0 and 1 (group 0), x = 10000 of regions 1 and 2 (groups 0 and 1),
    // x = 15000 of regions 2 and 3 (groups 1 and 2).
    EXPECT_EQ(window.FindRegionGroup(5000.0f, 5000.0f), window.group[0]);
    EXPECT_EQ(window.FindRegionGroup(10000.0f, 5000.0f), window.group[0]);
    // Edges are inclusive and the lowest region index wins, so group 1 begins just past 10000.
    EXPECT_EQ(window.FindRegionGroup(10000.1f, 5000.0f), window.group[1]);
    EXPECT_EQ(window.FindRegionGroup(15000.0f, 0.0f), window.group[1]);
    EXPECT_EQ(window.FindRegionGroup(15000.1f, 0.0f), window.group[2]);
    EXPECT_EQ(window.FindRegionGroup(10000.0f, 5000.1f), nullptr);
    window.regionsLoaded = 0;
    EXPECT_EQ(window.FindRegionGroup(2500.0f, 2500.0f), nullptr);
}

TEST_F(MapWindowTest, TheClipTakesTheLastVisibleRegionOverTheWindow) {
    window.pictureWidth = 512;
    window.pictureHeight = 256;
    window.stageBounds = {0.0f, 0.0f, 40000.0f, 40000.0f};
    window.worldRect = {2000.0f, 1000.0f, 10000.0f, 10000.0f};
    window.RevealAt(2500.0f, 2500.0f);
    // The -1 values mark both outputs as unwritten, so a call that leaves one alone can be told
    // from one that writes zeros.
    SMapRect world = {-1.0f, -1.0f, -1.0f, -1.0f};
    SMapPictureRect picture = {-1, -1, -1, -1};
    window.ClipVisibleRegion(&world, &picture);
    // Region 1 (5,000..10,000 x 0..5,000) over the window (2,000..12,000 x 1,000..11,000) writes over
    // region 0's part.
    EXPECT_EQ(world.x, 5000.0f);
    EXPECT_EQ(world.y, 1000.0f);
    EXPECT_EQ(world.width, 5000.0f);
    EXPECT_EQ(world.height, 4000.0f);
    // Picture pixels are world units scaled by picture size over stage size and cut to whole
    // numbers: 5000 * 512 / 40000 = 64, 1000 * 256 / 40000 = 6.4 gives 6, and 4000 * 256 / 40000 =
    // 25.6 gives 25.
    EXPECT_EQ(picture.x, 64);
    EXPECT_EQ(picture.y, 6);
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 25);

    // Stage bounds too narrow leave the picture as it was; a window off every region leaves both.
    window.stageBounds = {0.0f, 0.0f, 0.0f, 40000.0f};
    picture = {-1, -1, -1, -1};
    window.ClipVisibleRegion(&world, &picture);
    EXPECT_EQ(picture.x, -1);
    window.worldRect = {50000.0f, 50000.0f, 100.0f, 100.0f};
    world = {-1.0f, -1.0f, -1.0f, -1.0f};
    window.ClipVisibleRegion(&world, &picture);
    EXPECT_EQ(world.x, -1.0f);
}

TEST(MapWindowTransformTest, WorldPointsMapOntoTheScreenRectangle) {
    CMapWindow window;
    window.worldRect = {1000.0f, 2000.0f, 4000.0f, 8000.0f};
    window.screenRect = {100.0f, 50.0f, 200.0f, 400.0f};
    // The offset into the world rectangle is scaled to the screen: (3000 - 1000) / 4000 * 200 +
    // 100 = 200, and for y, (10000 - 2000) / 8000 * 400 + 50 = 450.
    EXPECT_FLOAT_EQ(MapToScreenX(window, 3000.0f), 200.0f);
    EXPECT_FLOAT_EQ(MapToScreenY(window, 10000.0f), 450.0f);
    EXPECT_TRUE(IsOnMap(window, 5000.0f, 10000.0f));
    EXPECT_TRUE(IsOnMap(window, 1000.0f, 2000.0f));
    EXPECT_FALSE(IsOnMap(window, 5001.0f, 10000.0f));
    EXPECT_FALSE(IsOnMap(window, 3000.0f, 1999.0f));
}

}  // namespace
