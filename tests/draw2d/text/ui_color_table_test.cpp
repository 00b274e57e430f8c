/*
 * Checks how the bytes of a colour file become the global UiColorTable, from a whole file, a short
 * one, one that is too long and none. The table outlives a single load, so where zeros are
 * expected it is first filled with 0xAB; old contents then cannot pass for cleared ones.
 */
#include "draw2d/text/ui_color_table.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "tools/content/ui_color_table_writer.h"

namespace {

class UiColorTableTest : public CUiFixture {};

TEST_F(UiColorTableTest, TheSampleTableLoadsInFileOrder) {
    StartFiles();
    ASSERT_EQ(LoadUiColorTable(), 1);
    const std::vector<content::SUiColor> colours = content::SampleUiColors();
    for (int i = 0; i < kUiColorCount; ++i)
        EXPECT_EQ(std::memcmp(UiColorTable[i], colours[i].data(), 4), 0) << i;
}

// A short file fills what it holds, a broken record included no byte of it; a missing file leaves zeros.
TEST_F(UiColorTableTest, AShortOrMissingFileLeavesZeros) {
    std::vector<std::uint8_t> bytes = content::WriteUiColorTable({{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Two whole records take eight bytes; this ninth begins a third that never completes, so
    // record 2 must be zero like the ones after it.
    bytes.push_back(9);
    content::ArchiveContent entries;
    entries[kUiColorTableFileId] = {bytes};
    StartFiles(entries);
    std::memset(UiColorTable, 0xAB, sizeof(UiColorTable));
    ASSERT_EQ(LoadUiColorTable(), 1);
    EXPECT_EQ(UiColorTable[1][3], 8);
    for (int i = 2; i < kUiColorCount; ++i) EXPECT_EQ(UiColorTable[i][0], 0) << i;

    std::memset(UiColorTable, 0xAB, sizeof(UiColorTable));
    ReadUiColorTable(nullptr, 0);
    EXPECT_EQ(UiColorTable[0][0], 0);
    // A long file stops at 141 records.
    std::vector<std::uint8_t> longer(kUiColorTableBytes + 8, 0x11);
    ReadUiColorTable(longer.data(), static_cast<std::uint32_t>(longer.size()));
    EXPECT_EQ(UiColorTable[kUiColorCount - 1][3], 0x11);
}

TEST_F(UiColorTableTest, AMissingFileAnswersZero) {
    content::ArchiveContent entries;
    entries[kUiColorTableFileId] = {};
    StartFiles(entries);
    std::memset(UiColorTable, 0xAB, sizeof(UiColorTable));
    // The answer tells that nothing was read, yet the table is cleared all the same.
    EXPECT_EQ(LoadUiColorTable(), 0);
    EXPECT_EQ(UiColorTable[0][0], 0);
}

}  // namespace
