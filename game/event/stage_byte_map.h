// The stage's map of one byte per 500 x 500 cell: a 16-bit width and height, then width x height bytes,
// row by row with z major.
#pragma once

#include <cstdint>

class CStageByteMap {
public:
    static constexpr float kCellSize = 500.0f;

    // Reads over the bytes as they are held; they stay the caller's.
    CStageByteMap(const std::uint8_t* bytes, std::uint32_t size) : bytes(bytes), size(size) {}

    // The byte of the cell under the point (x at 0, z at 2), limited to the map's edges; 0 when the map is
    // absent, has no cells or holds fewer bytes than its size says.
    std::uint8_t ValueAt(const float* point) const;

    const std::uint8_t* bytes;
    std::uint32_t size;
};
