/*
 * Checks a ranking that keeps officers sorted by entryClass, then entryRow, then ownIndex, and
 * writes each officer's place in the order back into the officer. The list object works directly
 * on a pointer array owned by the fixture, so the tests build the order through the list and read
 * it from the array. The array holds plain pointers into the fixture's officer vector; that vector
 * has to be filled before the first insert and left alone afterwards.
 */
#include "game/roster/officer_rank_list.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/roster/officer.h"
#include "tests/support/roster_fixture.h"
#include "app/ptr_array.h"

namespace {

struct Key {
    std::uint8_t entryClass;
    std::uint8_t entryRow;
    std::uint32_t ownIndex;
};

// The list's storage lives in the battle pool.
class OfficerRankListTest : public CRosterPoolsFixture {
protected:
    void TearDown() override {
        // The entries are given back before the base TearDown, because their storage comes from a
        // pool that the base fixture manages.
        ReleaseArrayStorage(&entries);
        CRosterPoolsFixture::TearDown();
    }

    // One officer per key, in the given order.
    void MakeOfficers(const std::vector<Key>& keys) {
        // Replacing the vector destroys the officers of an earlier call, so a second call after an
        // Insert would leave dangling pointers in entries.
        officers = std::vector<COfficer>(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            officers[i].entryClass = keys[i].entryClass;
            officers[i].entryRow = keys[i].entryRow;
            officers[i].ownIndex = keys[i].ownIndex;
            // No list here grows to 255 entries, so a position that Insert failed to write stands
            // out.
            officers[i].rankPosition = 255;
        }
    }

    std::vector<std::uint32_t> ListedIndices() const {
        std::vector<std::uint32_t> listed;
        for (std::int32_t i = 0; i < entries.count; ++i)
            listed.push_back(static_cast<const COfficer*>(entries.items[i])->ownIndex);
        return listed;
    }

    CPtrArray entries;
    std::vector<COfficer> officers;
};

TEST_F(OfficerRankListTest, InsertKeepsClassThenRowThenIndexOrderAndWritesEveryPosition) {
    // Class 0 comes first in spite of its row 50. Class 1 follows with rows 3, 3 and 9, where the
    // tie is settled by index 4 before 7, and class 2 ends with indices 0 and 1.
    MakeOfficers({{2, 0, 1}, {1, 9, 2}, {1, 3, 7}, {1, 3, 4}, {0, 50, 9}, {2, 0, 0}});
    OfficerRankList list(entries);
    for (std::size_t i = 0; i < officers.size(); ++i)
        EXPECT_EQ(list.Insert(&officers[i]), static_cast<std::int32_t>(i + 1));

    EXPECT_EQ(ListedIndices(), (std::vector<std::uint32_t>{9, 4, 7, 2, 0, 1}));
    for (std::int32_t i = 0; i < entries.count; ++i)
        EXPECT_EQ(static_cast<const COfficer*>(entries.items[i])->rankPosition, i);
}

TEST_F(OfficerRankListTest, AnEqualKeyGoesAfterTheEntriesItEquals) {
    // The same officer twice: the second copy goes after the first, the positions end at the later one.
    MakeOfficers({{1, 1, 3}, {1, 1, 5}});
    OfficerRankList list(entries);
    list.Insert(&officers[0]);
    list.Insert(&officers[1]);
    EXPECT_EQ(list.Insert(&officers[0]), 3);
    EXPECT_EQ(entries.items[0], &officers[0]);
    EXPECT_EQ(entries.items[1], &officers[0]);
    EXPECT_EQ(entries.items[2], &officers[1]);
    EXPECT_EQ(officers[0].rankPosition, 1);
}

TEST_F(OfficerRankListTest, FindAnswersTheEntryToInsertBefore) {
    MakeOfficers({{1, 2, 0}, {1, 5, 1}, {3, 0, 2}, {1, 4, 3}, {0, 0, 4}, {9, 9, 5}});
    OfficerRankList list(entries);
    EXPECT_EQ(list.Find(&officers[3]), nullptr) << "an empty list";
    for (int i = 0; i < 3; ++i) list.Insert(&officers[i]);

    EXPECT_EQ(list.Find(&officers[3]), &officers[1]) << "between two entries";
    EXPECT_EQ(list.Find(&officers[4]), &officers[0]) << "before every entry";
    // The first entry is also the answer for a key that sorts before the whole list, so the
    // returned pointer alone does not tell the two cases apart.
    EXPECT_EQ(list.Find(&officers[5]), &officers[0]) << "after the last entry: the first";
    EXPECT_EQ(list.Find(&officers[0]), &officers[1]) << "a listed officer: the entry after it";
    EXPECT_EQ(entries.count, 3) << "Find changes nothing";
}

}  // namespace
