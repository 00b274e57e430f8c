/*
 * Checks the bytes that the content writers produce for four kinds of system table. Each test
 * writes a small table in memory, checks its size and reads values back at offsets worked out by
 * hand. The tables share one shape: a 16-byte head, then records of a fixed size.
 */
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/stage_table_format.h"
#include "tools/content/battle_param_table_writer.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/motion_mask_writer.h"
#include "tools/content/stage_table_writer.h"

namespace {

// Copies the bytes because the offset need not be aligned for the type. There is no bounds check,
// so tests assert the image size first.
std::uint32_t U32At(const std::vector<std::uint8_t>& image, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, image.data() + at, sizeof(value));
    return value;
}

std::uint16_t U16At(const std::vector<std::uint8_t>& image, std::size_t at) {
    std::uint16_t value;
    std::memcpy(&value, image.data() + at, sizeof(value));
    return value;
}

// A motion's record is 88 masks of two bytes, 176 in all, so motion 2, set 5 lies at 16 + 352 + 10
// = 378. The size check also shows that the ignored motion 3 added no record.
TEST(SystemTableWritersTest, MotionMaskLiesAtItsMotionAndSet) {
    content::CMotionMaskWriter masks(3);
    masks.SetMask(2, 5, 0xBEEF);
    masks.SetMask(0, 87, 0x1234);
    // A set past the record and a motion past the table are ignored.
    masks.SetMask(1, 88, 0xFFFF);
    masks.SetMask(3, 0, 0xFFFF);
    const std::vector<std::uint8_t>& image = masks.Image();
    ASSERT_EQ(image.size(), 16u + 3 * 176);
    EXPECT_EQ(U32At(image, 0), 3u);
    EXPECT_EQ(U16At(image, 16 + 176 * 2 + 2 * 5), 0xBEEF);
    EXPECT_EQ(U16At(image, 16 + 2 * 87), 0x1234);
    EXPECT_EQ(U16At(image, 16 + 176 * 2 - 2), 0);
}

// The first byte of each record tells them apart: it starts at the given 7 and is 8 in the second
// record.
TEST(SystemTableWritersTest, StageTablesHoldTheirCountAndDistinctRecords) {
    const std::vector<std::uint8_t> table = content::WriteStageTable(2, 7);
    ASSERT_EQ(table.size(), 16u + 2 * 944);
    EXPECT_EQ(U32At(table, 0), 2u);
    EXPECT_EQ(table[16], 7);
    EXPECT_EQ(table[16 + 944], 8);
    const std::vector<std::uint8_t> cameras = content::WriteStageCameraTable(1);
    EXPECT_EQ(cameras.size(), 16u + kStageCameraRecordBytes);
    EXPECT_EQ(U32At(cameras, 0), 1u);
}

// Entries take 16 bytes, so the second starts at 32 and its second word, the first -1, lies at 36.
TEST(SystemTableWritersTest, ContentIndexEntriesFollowTheHead) {
    const std::vector<std::uint8_t> index = content::WriteContentIndex({{628, 4, 2}, {5, -1, -1}});
    ASSERT_EQ(index.size(), 16u + 2 * 16);
    EXPECT_EQ(U32At(index, 0), 2u);
    EXPECT_EQ(U32At(index, 16), 628u);
    EXPECT_EQ(U32At(index, 20), 4u);
    EXPECT_EQ(U32At(index, 24), 2u);
    EXPECT_EQ(static_cast<std::int32_t>(U32At(index, 36)), -1);
    EXPECT_EQ(content::WriteContentIndex({}).size(), 16u);
}

// The highest index sets the length: index 5 makes six floats, and the indices not given read as
// 0.
TEST(SystemTableWritersTest, BattleParamTableHoldsEachValueAtItsIndexBehindAZeroHeader) {
    const std::vector<std::uint8_t> image = content::WriteBattleParamTable({{2, 1.5f}, {5, -4.0f}});
    ASSERT_EQ(image.size(), 16u + 4u * 6u);
    for (std::size_t at = 0; at < 16; ++at) EXPECT_EQ(image[at], 0) << at;
    const float expected[6] = {0.0f, 0.0f, 1.5f, 0.0f, 0.0f, -4.0f};
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(std::bit_cast<float>(U32At(image, 16 + 4 * i)), expected[i]) << i;
    EXPECT_EQ(content::WriteBattleParamTable({}).size(), 16u);
}

}  // namespace
