/*
 * Checks the lookup of a point in a stage's byte map, where x and z each pick a cell 500 units
 * wide. The helper builds the raw bytes: width and height as 16-bit values, low byte first, then
 * the cells row by row. Points outside the map take the nearest edge cell, and a map without
 * enough bytes answers 0.
 */
#include "game/event/stage_byte_map.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A map of width x height cells whose cell (x, z) holds 10 z + x, followed by extra bytes.
std::vector<std::uint8_t> Map(std::uint16_t width, std::uint16_t height, std::uint32_t cells) {
    std::vector<std::uint8_t> bytes = {
        static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
        static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
    for (std::uint32_t i = 0; i < cells; ++i)
        bytes.push_back(static_cast<std::uint8_t>(width != 0 ? 10 * (i / width) + i % width : 0xEE));
    return bytes;
}

TEST(StageByteMapTest, ThePointsCellLimitedToTheMap) {
    const std::vector<std::uint8_t> bytes = Map(3, 2, 6);
    const CStageByteMap map(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    struct SCase {
        float x;
        float z;
        std::uint8_t value;
    };
    // (1250, 600) is column 2, row 1, hence 12. 2400 would be column 4 and is held at 2, and a NAN
    // x counts as column 0.
    const SCase cases[] = {
        {0, 0, 0},          {499, 0, 0},   {500, 0, 1},    {1250, 0, 2},  {1250, 600, 12},
        {99999, 99999, 12}, {-800, -1, 0}, {NAN, 700, 10}, {2400, -5, 2},
    };
    for (const SCase& c : cases) {
        const float point[3] = {c.x, 0, c.z};
        EXPECT_EQ(map.ValueAt(point), c.value) << c.x << ", " << c.z;
    }
}

TEST(StageByteMapTest, AMapWithoutCellsOrShortOfThemAnswers0) {
    const float point[3] = {600, 0, 0};
    // The point is in column 1, whose byte is present and holds 1 in the map one cell short, so
    // the 0 comes from rejecting the whole map.
    const std::vector<std::uint8_t> maps[] = {Map(0, 4, 8), Map(4, 0, 8), Map(3, 2, 5), Map(3, 2, 0), {1, 0}};
    for (const std::vector<std::uint8_t>& bytes : maps) {
        const CStageByteMap map(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(map.ValueAt(point), 0) << bytes.size();
    }
    EXPECT_EQ(CStageByteMap(nullptr, 100).ValueAt(point), 0);
}

}  // namespace
