// UI colour table files (draw2d/text/ui_color_table_format.h): the colours' R, G, B, A bytes in order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

using SUiColor = std::array<std::uint8_t, 4>;

std::vector<std::uint8_t> WriteUiColorTable(const std::vector<SUiColor>& colours);
// The sample tree's 141 colours: white text with dark outlines, and every other entry a visible colour.
std::vector<SUiColor> SampleUiColors();

}  // namespace content
