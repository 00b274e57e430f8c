// Icon availability files (ui/resources/icon_availability_format.h): the byte count, 12 unused bytes, then
// seven flag bytes per image key.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// One mask per image key in key order; bit v of a mask writes flag byte v as 1.
std::vector<std::uint8_t> WriteIconAvailability(const std::vector<std::uint8_t>& variantMasks);

}  // namespace content
