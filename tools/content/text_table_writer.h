// Text table files (game/data/text_table_format.h) and tag-name files (draw2d/text/tag_name_format.h); the
// words not read are written 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/text_table_format.h"
#include "draw2d/text/tag_name_format.h"

namespace content {

using TextSection = std::vector<std::string>;

std::vector<std::uint8_t> BuildTextTable(const std::vector<TextSection>& sections);
std::vector<std::uint8_t> BuildTagNameFile(const std::vector<std::string>& names);

}  // namespace content
