// The stage's water region and water colour files (game/stage/water_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/stage/water_format.h"

namespace content {

// r, g, b, a.
using SWaterColour = std::array<float, 4>;

// The count word is the number of entries unless one is given.
std::vector<std::uint8_t> WriteWaterRegionFile(const std::vector<S_WATER_REGION>& entries);
std::vector<std::uint8_t> WriteWaterRegionFile(const std::vector<S_WATER_REGION>& entries,
                                               std::int32_t count);
// Colour A and colour B in a record after the two header words.
std::vector<std::uint8_t> WriteWaterColourFile(const SWaterColour& colourA, const SWaterColour& colourB);

}  // namespace content
