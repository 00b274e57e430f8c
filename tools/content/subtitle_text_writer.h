// Subtitle text files (app/spine/subtitle_text_format.h); the words not read are written 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/spine/subtitle_text_format.h"

namespace content {

std::vector<std::uint8_t> BuildSubtitleTextFile(const std::vector<std::string>& texts);

}  // namespace content
