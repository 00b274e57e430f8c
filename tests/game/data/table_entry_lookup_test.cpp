#include "game/data/table_entry_lookup.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A keyed table with the given count word and one entry per key; each entry's last byte marks its place.
std::vector<std::uint8_t> Table(std::uint32_t count, const std::vector<std::uint16_t>& keys) {
    std::vector<std::uint8_t> table(kKeyedTableHeadSize + keys.size() * kKeyedTableEntrySize, 0xEE);
    for (int i = 0; i < 4; ++i) table[i] = static_cast<std::uint8_t>(count >> (8 * i));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::uint8_t* entry = table.data() + kKeyedTableHeadSize + i * kKeyedTableEntrySize;
        entry[0] = static_cast<std::uint8_t>(keys[i]);
        entry[1] = static_cast<std::uint8_t>(keys[i] >> 8);
        entry[kKeyedTableEntrySize - 1] = static_cast<std::uint8_t>(i);
    }
    return table;
}

TEST(TableEntryLookupTest, AnswersTheFirstEntryWithTheKeyOrNullAndTheEntriesSearched) {
    const struct {
        const char* name;
        std::uint32_t count;
        std::vector<std::uint16_t> keys;
        std::uint16_t key;
        bool found;
        std::uint32_t index;
    } cases[] = {
        {"in the middle", 4, {7, 0x1234, 0xBEEF, 9}, 0xBEEF, true, 2},
        {"the first of two", 4, {7, 0xBEEF, 0xBEEF, 9}, 0xBEEF, true, 1},
        {"absent", 4, {7, 8, 9, 10}, 0xBEEF, false, 4},
        {"count 0", 0, {0xBEEF}, 0xBEEF, false, 0},
        // Entries past the count are not the table's.
        {"past the count", 2, {7, 8, 0xBEEF}, 0xBEEF, false, 2},
        // A count larger than the data: only the entries inside it are read.
        {"count past the data, found", 1000, {7, 0xBEEF}, 0xBEEF, true, 1},
        {"count past the data, absent", 1000, {7, 8}, 0xBEEF, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> table = Table(c.count, c.keys);
        const STableEntryHit hit =
            FindTableEntryByKey(table.data(), static_cast<std::uint32_t>(table.size()), c.key);
        EXPECT_EQ(hit.index, c.index);
        if (!c.found) {
            EXPECT_EQ(hit.entry, nullptr);
            continue;
        }
        ASSERT_EQ(hit.entry, table.data() + kKeyedTableHeadSize + c.index * kKeyedTableEntrySize);
        EXPECT_EQ(hit.entry[kKeyedTableEntrySize - 1], c.index);
    }
}

TEST(TableEntryLookupTest, ReadsNothingBeyondTheTablesSize) {
    std::vector<std::uint8_t> table = Table(3, {7, 8, 0xBEEF});
    // The last entry cut short: its key lies inside the data, the rest of it does not.
    const auto cut = static_cast<std::uint32_t>(table.size() - 1);
    EXPECT_EQ(FindTableEntryByKey(table.data(), cut, 0xBEEF).entry, nullptr);
    EXPECT_EQ(FindTableEntryByKey(table.data(), cut, 0xBEEF).index, 2u);
    // Shorter than its head, or absent: no entries.
    for (const std::uint32_t size : {0u, 4u, kKeyedTableHeadSize - 1}) {
        const STableEntryHit hit = FindTableEntryByKey(table.data(), size, 7);
        EXPECT_EQ(hit.entry, nullptr) << size;
        EXPECT_EQ(hit.index, 0u) << size;
    }
    EXPECT_EQ(FindTableEntryByKey(nullptr, 100, 7).entry, nullptr);
    // Exactly its head: a count with no entries behind it.
    EXPECT_EQ(FindTableEntryByKey(table.data(), kKeyedTableHeadSize, 7).entry, nullptr);
}

}  // namespace
