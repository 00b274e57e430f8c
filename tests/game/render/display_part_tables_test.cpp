/*
 * Checks the display part tables by writing images in memory, parsing them and asking for records
 * by model id. Record works its values out from one seed, so an answer shows which record and
 * which word it came from. Parse has to come before Find, and a failed Parse leaves nothing to
 * find.
 */
#include "game/render/display_part_tables.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tools/content/display_part_table_writer.h"

namespace {

using Layout = SDisplayPartTableLayout;

content::SDisplayPartTableRecord Record(std::uint16_t id, std::uint32_t seed) {
    content::SDisplayPartTableRecord record;
    record.modelId = id;
    record.hidden1 = seed;
    record.hidden2 = seed + 1;
    for (std::uint32_t i = 0; i < Layout::kColumnWords; ++i) {
        // The factors 100, 1000 and 10000 keep the three columns apart: word 15 of seed 1 is 115,
        // 1015 and 10015, so a swapped column or a shifted word shows.
        record.variants[i] = seed * 100 + i;
        record.add[i] = seed * 1000 + i;
        record.remove[i] = seed * 10000 + i;
    }
    return record;
}

TEST(DisplayPartTablesTest, RecordsAreFoundByModelIdAsWritten) {
    // The first record of an id counts; an id past the model limit is never found.
    const std::vector<std::uint8_t> image =
        content::WriteDisplayPartTables({Record(7, 1), Record(642, 2), Record(7, 3), Record(643, 4)});
    CDisplayPartTables tables;
    ASSERT_EQ(tables.Parse(image.data(), static_cast<std::uint32_t>(image.size())), 1);
    SDisplayPartTable table;
    ASSERT_TRUE(tables.Find(7, &table));
    EXPECT_EQ(table.hidden1, 1u);
    EXPECT_EQ(table.hidden2, 2u);
    EXPECT_EQ(table.variants[15], 115u);
    EXPECT_EQ(table.add[0], 1000u);
    EXPECT_EQ(table.remove[15], 10015u);
    ASSERT_TRUE(tables.Find(642, &table));
    EXPECT_EQ(table.hidden1, 2u);
    for (const std::int32_t id : {-1, 0, 8, 643}) EXPECT_FALSE(tables.Find(id, &table)) << id;
}

TEST(DisplayPartTablesTest, AFileThatEndsInsideARecordFindsNothing) {
    std::vector<std::uint8_t> image = content::WriteDisplayPartTables({Record(1, 1), Record(2, 2)});
    CDisplayPartTables tables;
    struct SCase {
        std::uint32_t size;
        std::uint32_t failure;
    } cases[] = {
        {static_cast<std::uint32_t>(image.size()) - 1, Layout::kHeaderBytes + Layout::kBytes + 2},
        {Layout::kHeaderBytes + 10, Layout::kHeaderBytes + 2},
        {8, 4},
        {0, 0},
    };
    // The offset reported lies two bytes into the record that is cut short, not at the end of the
    // data. In the first case record 1 is whole and only the last byte of record 2 is missing, yet
    // Find must not answer for record 1.
    for (const SCase& c : cases) {
        EXPECT_EQ(tables.Parse(image.data(), c.size), 0) << c.size;
        EXPECT_EQ(tables.GetFailureOffset(), c.failure) << c.size;
        SDisplayPartTable table;
        EXPECT_FALSE(tables.Find(1, &table)) << c.size;
    }
    // A count larger than the records that follow fails the same way.
    image[0] = 3;
    EXPECT_EQ(tables.Parse(image.data(), static_cast<std::uint32_t>(image.size())), 0);
}

}  // namespace
