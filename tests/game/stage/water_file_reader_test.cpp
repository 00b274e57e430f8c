/*
 * Builds water region and water colour files in memory with the content writer, then checks what
 * the readers make of them. Many of the images are damaged on purpose, in their count, record
 * offset or length, to pin down what happens when a file's header disagrees with its bytes.
 * Regions are read in two calls, first the count and then that many entries into a buffer of the
 * caller's. Colours are read in one call that either succeeds or refuses the file.
 */
#include "game/stage/water_file_reader.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/content/water_file_writer.h"

namespace {

std::vector<std::uint8_t> RegionFile(const S_WATER_REGION& first) {
    return content::WriteWaterRegionFile({first});
}

// The smaller of the header's count and the number of whole entries wins, and a negative count
// becomes 0: a count of 1000 over two entries gives 2, a count of 1 gives 1.
TEST(WaterRegionFileTest, TheCountIsClippedToTheEntriesTheFileHolds) {
    const S_WATER_REGION a = {0, 0, 100, 100, S_WATER_REGION::kAdd, 1, 2, 3};
    const S_WATER_REGION b = {-5, -6, 7, 8, S_WATER_REGION::kRemove, 0, 0, 0};
    struct SCase {
        const char* what;
        std::vector<std::uint8_t> file;
        std::int32_t count;
    };
    std::vector<std::uint8_t> cut = content::WriteWaterRegionFile({a, b});
    // Losing one byte leaves the second entry incomplete, and a partial entry is not counted.
    cut.resize(cut.size() - 1);
    const SCase cases[] = {
        {"as written", content::WriteWaterRegionFile({a, b}), 2},
        {"count beyond the file", content::WriteWaterRegionFile({a, b}, 1000), 2},
        {"count below the entries", content::WriteWaterRegionFile({a, b}, 1), 1},
        {"negative count", content::WriteWaterRegionFile({a, b}, -3), 0},
        {"a cut last entry", cut, 1},
        {"header only", content::WriteWaterRegionFile({}, 5), 0},
        {"shorter than its header", std::vector<std::uint8_t>(10, 0xFF), 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = static_cast<std::uint32_t>(c.file.size());
        // Fatal on purpose: the buffer below is sized from the expected count, so entries are read
        // only once the reader agrees with it.
        ASSERT_EQ(CountWaterRegions(c.file.data(), size), c.count);
        std::vector<S_WATER_REGION> read(static_cast<std::size_t>(c.count));
        ReadWaterRegions(c.file.data(), size, read.data(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(read[0].maxX, 100);
            EXPECT_EQ(read[0].offsetZ, 3);
        }
        if (c.count > 1) {
            EXPECT_EQ(read[1].minZ, -6);
            EXPECT_EQ(read[1].mode, S_WATER_REGION::kRemove);
        }
    }
}

TEST(WaterRegionFileTest, TheFirstEntryShapesTheSeaAndABadOneLeavesTheDefaults) {
    struct SCase {
        const char* what;
        S_WATER_REGION first;
        float tileX;
        float tileZ;
        float offsetX;
        float offsetZ;
        std::int32_t defaultWater;
        bool fromRecord;
    };
    // The tile is the entry's width and depth, and the offset is the corner's distance from the
    // nearest multiple of it: 13000 over 10000 leaves 3000, but 17000 is past the half and gives
    // 17000 - 20000 = -3000. Mode 1 sets the default water to 0. Empty or reversed rectangles are
    // ignored, and so is a width of 4294967295, which no signed 32-bit value can hold.
    const SCase cases[] = {
        {"within half a tile", {13000, 0, 23000, 8000, 1, 0, 0, 0}, 10000, 8000, 3000, 0, 0, true},
        {"beyond half a tile",
         {17000, -13000, 27000, -3000, 1, 0, 0, 0},
         10000,
         10000,
         -3000,
         -3000,
         0,
         true},
        {"mode 2 keeps water elsewhere", {0, 0, 12000, 12000, 2, 0, 0, 0}, 12000, 12000, 0, 0, 1, true},
        {"mode 0 keeps water elsewhere", {0, 0, 12000, 12000, 0, 0, 0, 0}, 12000, 12000, 0, 0, 1, true},
        {"x1 = x0", {500, 0, 500, 10000, 1, 0, 0, 0}, 10000, 10000, 0, 0, 1, false},
        {"x1 < x0", {500, 0, 400, 10000, 1, 0, 0, 0}, 10000, 10000, 0, 0, 1, false},
        {"z1 <= z0", {0, 500, 10000, 500, 1, 0, 0, 0}, 10000, 10000, 0, 0, 1, false},
        {"a width past 32 bits", {INT32_MIN, 0, INT32_MAX, 10000, 1, 0, 0, 0}, 10000, 10000, 0, 0, 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> file = RegionFile(c.first);
        const SStageSeaShape shape = ReadStageSeaShape(file.data(), static_cast<std::uint32_t>(file.size()));
        EXPECT_EQ(shape.tileX, c.tileX);
        EXPECT_EQ(shape.tileZ, c.tileZ);
        EXPECT_EQ(shape.offsetX, c.offsetX);
        EXPECT_EQ(shape.offsetZ, c.offsetZ);
        EXPECT_EQ(shape.defaultWater, c.defaultWater);
        EXPECT_EQ(shape.fromRecord, c.fromRecord);
    }
    // A null image of size 0 is accepted and yields the defaults.
    const SStageSeaShape none = ReadStageSeaShape(nullptr, 0);
    EXPECT_EQ(none.tileX, 10000.0f);
    EXPECT_EQ(none.defaultWater, 1);
    EXPECT_FALSE(none.fromRecord);
    const std::vector<std::uint8_t> empty = content::WriteWaterRegionFile({});
    EXPECT_FALSE(ReadStageSeaShape(empty.data(), static_cast<std::uint32_t>(empty.size())).fromRecord);
}

TEST(WaterColourFileTest, ARecordPastTheEndIsRefusedWithNothingRead) {
    const content::SWaterColour a = {0.25f, 0.5f, 0.75f, 1.0f};
    const content::SWaterColour b = {0.125f, 0.0f, 1.0f, 0.5f};
    const std::vector<std::uint8_t> good = content::WriteWaterColourFile(a, b);
    zuno::S_VECTOR4 readA = {};
    zuno::S_VECTOR4 readB = {};
    ASSERT_TRUE(ReadWaterColours(good.data(), static_cast<std::uint32_t>(good.size()), &readA, &readB));
    EXPECT_EQ(readA.x, a[0]);
    EXPECT_EQ(readA.w, a[3]);
    EXPECT_EQ(readB.x, b[0]);
    EXPECT_EQ(readB.z, b[2]);

    // Patches the record offset in a copy of the good file, lowest byte first.
    const auto withOffset = [&](std::uint32_t offset) {
        std::vector<std::uint8_t> file = good;
        for (std::uint32_t i = 0; i < 4; ++i)
            file[SWaterColourFileLayout::kRecordOffset + i] = (offset >> (8 * i)) & 0xFF;
        return file;
    };
    std::vector<std::uint8_t> cut = good;
    cut.pop_back();
    // The record takes 48 bytes, so an offset of size - 47 ends at size + 1. In 32 bits 0xFFFFFFF0
    // + 48 wraps to 32, which would pass a check on the plain sum.
    const std::pair<const char*, std::vector<std::uint8_t>> bad[] = {
        {"record offset + 48 one past the end", withOffset(static_cast<std::uint32_t>(good.size()) - 47)},
        {"offset past the end", withOffset(0x7FFFFFFF)},
        {"offset that wraps", withOffset(0xFFFFFFF0)},
        {"record cut short", cut},
        {"no header", std::vector<std::uint8_t>(6, 0)},
    };
    for (const auto& [what, file] : bad) {
        SCOPED_TRACE(what);
        // Values no file here holds, so a write before the refusal would show.
        zuno::S_VECTOR4 untouchedA = {9, 9, 9, 9};
        zuno::S_VECTOR4 untouchedB = {8, 8, 8, 8};
        EXPECT_FALSE(
            ReadWaterColours(file.data(), static_cast<std::uint32_t>(file.size()), &untouchedA, &untouchedB));
        EXPECT_EQ(untouchedA.x, 9.0f);
        EXPECT_EQ(untouchedB.w, 8.0f);
    }
}

}  // namespace
