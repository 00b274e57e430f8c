/*
 * Checks the collection's tables of items, point keys, list entries and owned entries: how counts
 * are capped, when milestones and tiers are reached, and how the list is ordered, saved and
 * loaded. The fixture empties the parameter database, so the expectations rest on the rows a test
 * sets itself and on the id and sort key given to the collection rows. The area reads these rows
 * without being passed them, and changes that affect the display order must come before Construct
 * or SortList.
 */
#include "game/data/collection_area.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr std::uint16_t kUndefined = 0xFFFF;

// An emptied database, rows set by each test, and a collection area of the test's own.
class CollectionAreaTest : public CSampleDatabaseFixture {
protected:
    CollectionAreaTest() : CSampleDatabaseFixture("collect_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        db = database;
        // The memset wipes the allocator pointer as well, so it is saved first and put back
        // afterwards. Zeroed rows would all share id 0, and the loop gives them distinct ids in
        // index order.
        zuno::IMemoryAllocator* allocator = db->allocator;
        std::memset(static_cast<void*>(db), 0, sizeof(CParamDatabase));
        db->allocator = allocator;
        for (std::uint16_t row = 0; row < kCollectionRowCount; ++row) {
            db->collectionRows[row].id = row;
            db->collectionRows[row].sortKey = row;
        }
    }

    // Runs even when a test stops at a failed ASSERT, so a manager it created does not reach the
    // next test.
    void TearDown() override {
        ReleaseGameSystemManager();
        CSampleDatabaseFixture::TearDown();
    }

    CParamDatabase* db = nullptr;
    // Must stay declared before area, which is a reference into it and is initialised right after.
    // make_unique also zeroes the tables.
    std::unique_ptr<CCollectionArea> owner = std::make_unique<CCollectionArea>();
    CCollectionArea& area = *owner;
};

TEST_F(CollectionAreaTest, ItemCountsStopAt99AndRaiseTheMilestonesOnce) {
    CGameSystemManager* manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    area.items[7].obtained = 95;
    area.AddItemCount(7, 10);
    EXPECT_EQ(area.items[7].obtained, 99);
    EXPECT_EQ(manager->achievementFlags[25], 1);
    EXPECT_EQ(manager->achievementFlags[26], 0);

    // Item 7 is the first kind, so 49 more make 50, and the 50 items after them make 100. An
    // amount of 255 on an empty item still stops at 99.
    for (std::uint32_t item = 0; item < 49; ++item) area.AddItemCount(100 + item, 1);
    EXPECT_EQ(manager->achievementFlags[26], 1) << "50 kinds";
    EXPECT_EQ(manager->achievementFlags[27], 0);
    for (std::uint32_t item = 0; item < 50; ++item) area.AddItemCount(200 + item, 255);
    EXPECT_EQ(area.items[200].obtained, 99);
    EXPECT_EQ(manager->achievementFlags[27], 1) << "100 kinds";

    // Flags are only ever set, and an item outside the table changes nothing.
    manager->achievementFlags[25] = 0;
    std::memset(area.items, 0, sizeof(area.items));
    area.AddItemCount(301, 5);
    EXPECT_EQ(manager->achievementFlags[25], 0);
    EXPECT_EQ(manager->achievementFlags[27], 1);
}

TEST_F(CollectionAreaTest, PointsStopAt8000AndReportARisingTier) {
    struct SCase {
        std::uint32_t key;
        std::uint16_t before;
        std::uint32_t amount;
        std::uint16_t after;
        int rose;
    };
    // A rise is reported when the new total lies in a higher tier: 6990 + 20 passes 7000, while
    // 7990 + 50 stays in the top tier. In the last case the sum of 100100 exceeds 16 bits and has
    // to be capped before it is stored.
    const SCase cases[] = {{0, 6990, 20, 7010, 1},   {1, 7990, 50, 8000, 0}, {2, 0, 999, 999, 0},
                           {3, 999, 1, 1000, 1},     {4, 0, 7000, 7000, 1},  {63, 4999, 1, 5000, 1},
                           {5, 100, 100000, 8000, 1}};
    for (const SCase& c : cases) {
        area.keys[c.key].points = c.before;
        EXPECT_EQ(area.AddPoints(c.key, c.amount), c.rose) << c.before << " + " << c.amount;
        EXPECT_EQ(area.keys[c.key].points, c.after) << c.before << " + " << c.amount;
    }
    EXPECT_EQ(area.AddPoints(64, 10), 0);
}

TEST_F(CollectionAreaTest, TiersBeginAt1000_3000_5000And7000) {
    const std::uint32_t cases[][2] = {{0, 0},    {999, 0},  {1000, 1}, {2999, 1}, {3000, 2},
                                      {4999, 2}, {5000, 3}, {6999, 3}, {7000, 4}, {8000, 4}};
    for (const auto& c : cases) EXPECT_EQ(GetPointsTier(c[0]), c[1]) << c[0];
}

TEST_F(CollectionAreaTest, DisplayOrderIsStableAndPutsUndefinedRowsLast) {
    for (std::uint16_t row = 0; row < kCollectionRowCount; ++row)
        db->collectionRows[row].sortKey = 1000 + row;
    // Row 0 has the lowest key and would come first if undefined rows were not moved back. Rows 3,
    // 5 and 9 share key 10 and keep their index order, so row 1 with key 1001 follows at position
    // 3.
    db->collectionRows[0].id = kUndefined;
    db->collectionRows[0].sortKey = 0;
    db->collectionRows[5].sortKey = 10;
    db->collectionRows[3].sortKey = 10;
    db->collectionRows[9].sortKey = 10;
    db->collectionRows[50].id = kUndefined;
    db->collectionRows[50].sortKey = 1;
    area.list[120].flags = 3;
    area.Construct();

    EXPECT_EQ(area.list[3].position, 0);
    EXPECT_EQ(area.list[5].position, 1);
    EXPECT_EQ(area.list[9].position, 2);
    EXPECT_EQ(area.list[1].position, 3);
    EXPECT_EQ(area.list[0].position, 98) << "undefined rows keep their own order behind the defined ones";
    EXPECT_EQ(area.list[50].position, 99);
    EXPECT_EQ(area.list[120].position, 120) << "entries without a row keep their index";
    EXPECT_EQ(area.list[120].flags, 0);
}

TEST_F(CollectionAreaTest, ObtainStartsAnEntryThenCountsUpToItsRowLimit) {
    db->collectionRows[4].bytes12[0] = 2;
    db->collectionRows[6].id = kUndefined;
    area.Construct();

    // The first call marks the entry and leaves the count at 0, so a limit of 2 allows three
    // successful calls. Counting adds bit 0x20 to the flags.
    EXPECT_EQ(area.Obtain(4), 1);
    EXPECT_EQ(area.list[4].flags, 0x45);
    EXPECT_EQ(area.list[4].count, 0);
    EXPECT_EQ(area.Obtain(4), 1);
    EXPECT_EQ(area.Obtain(4), 1);
    EXPECT_EQ(area.list[4].count, 2);
    EXPECT_EQ(area.list[4].flags, 0x65);
    EXPECT_EQ(area.Obtain(4), 0) << "at its limit";
    EXPECT_EQ(area.list[4].count, 2);

    EXPECT_EQ(area.Obtain(6), 0) << "undefined row";
    EXPECT_EQ(area.Obtain(100), 0);
    EXPECT_EQ(area.list[100].flags, 0);
}

TEST_F(CollectionAreaTest, TakingAnEntryCountsTheOwnedOnesAndTheirMatchingAttributes) {
    // Attributes at +2, +3, +4 of each row of 12849/5.
    const std::uint8_t attributes[][3] = {{1, 2, 3}, {2, 2, 9}, {255, 1, 7}, {1, 255, 1}};
    for (std::uint32_t row = 0; row < 4; ++row) std::memcpy(&db->file12849Table5[row][2], attributes[row], 3);
    // Flags 1 and 2 both count as owned. Row 2 also contains a 1 but is not owned, so it adds
    // nothing to the match counts below.
    area.owned[0].flags = 1;
    area.owned[1].flags = 2;
    area.owned[3].flags = 8;

    area.TakeOwnedEntry(3);
    const SCollectionOwned& taken = area.owned[3];
    EXPECT_EQ(taken.flags, 0x05) << "bit 3 lost, bits 0 and 2 gained";
    EXPECT_EQ(taken.ownedWhenTaken, 2u);
    // Attribute 0 (1): row 0 has one 1; attribute 2 (1): the earlier 1 of its own row, and row 0's.
    EXPECT_EQ(taken.matchCounts[0], 1);
    EXPECT_EQ(taken.matchCounts[1], 0) << "255 is skipped";
    EXPECT_EQ(taken.matchCounts[2], 2);

    area.TakeOwnedEntry(3);
    EXPECT_EQ(area.owned[3].ownedWhenTaken, 2u) << "an owned entry is not taken again";
    area.TakeOwnedEntry(64);
}

TEST_F(CollectionAreaTest, ListedItemsCountOnlyWhileHeld) {
    // A list ends at -1; the zeros left by SetUp would otherwise name item 0.
    for (std::int16_t& value : db->file12854Table2[10]) value = -1;
    db->file12854Table2[10][0] = 300;
    db->file12854Table2[10][1] = 12;
    EXPECT_EQ(area.AnyListedItemObtained(10), 0);
    area.items[12].obtained = 5;
    EXPECT_EQ(area.AnyListedItemObtained(10), 0) << "obtained but spent";
    area.items[12].held = 1;
    EXPECT_EQ(area.AnyListedItemObtained(10), 1);
    EXPECT_EQ(area.AnyListedItemObtained(301), 0);
}

TEST_F(CollectionAreaTest, WriteAndReadKeepTheFourTablesInOrderAndResortTheList) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&area);
    for (std::uint32_t i = 0; i < sizeof(CCollectionArea); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    // Read sorts the list again, so the byte pattern needs proper positions before the final
    // comparison can match. The extra byte at the end of the image reveals a write that runs too
    // far.
    area.SortList();
    std::vector<std::uint8_t> image(sizeof(CCollectionArea) + 1, 0xEE);
    std::uint8_t* cursor = image.data();
    EXPECT_EQ(area.Write(&cursor), 1);
    EXPECT_EQ(cursor - image.data(), 25712);
    EXPECT_EQ(image[25712], 0xEE);
    EXPECT_EQ(std::memcmp(image.data(), &area, sizeof(area)), 0) << "the tables are saved as they lie";

    auto copy = std::make_unique<CCollectionArea>();
    image[offsetof(CCollectionArea, list) + 2] = 77;  // a saved display position is recomputed
    const std::uint8_t* in = image.data();
    EXPECT_EQ(copy->Read(&in), 1);
    EXPECT_EQ(in - image.data(), 25712);
    EXPECT_EQ(std::memcmp(copy.get(), &area, sizeof(area)), 0);
}

}  // namespace
