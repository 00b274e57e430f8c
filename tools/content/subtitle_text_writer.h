// Subtitle text files (spine/subtitle_text_format.h); the words not read are written 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spine/subtitle_text_format.h"

namespace content {

std::vector<std::uint8_t> BuildSubtitleTextFile(const std::vector<std::string>& texts);

}  // namespace content
