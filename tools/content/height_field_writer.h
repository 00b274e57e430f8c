// Height-field images "HVPN" as the engine's height field reads them (engine/scene/height_field_format.h).
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct SHeightFieldImage {
    std::uint16_t cellsX = 1;
    std::uint16_t cellsZ = 1;
    float cellSize = 100.0f;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    // (cellsX + 1) x (cellsZ + 1) quantised heights (24 bits), row by row along x.
    std::vector<std::uint32_t> heights;
    // Diagonal flag of the cell whose lowest corner each vertex is; empty means every flag 0.
    std::vector<std::uint8_t> flags;
};

// The image: header, then one word per vertex; a missing height is 0.
std::vector<std::uint8_t> WriteHeightField(const SHeightFieldImage& image);

// The quantised height that stands for `height` in an image whose range is minHeight to maxHeight, as near
// as 24 bits hold it.
std::uint32_t QuantiseHeight(float height, float minHeight, float maxHeight);

}  // namespace content
