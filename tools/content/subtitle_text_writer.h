// Subtitle text files, one per interface language: archive files 14418 (English) to 14422 (Spanish).
// Little-endian: u32 count, count entries of {u32 offset of the text from the file start, u32 written 0},
// then the texts, each ended by a zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

// English, French, Italian, German, Spanish.
inline constexpr int kSubtitleLanguageCount = 5;
inline constexpr std::uint32_t kSubtitleTextFileIds[kSubtitleLanguageCount] = {14418, 14419, 14420, 14421,
                                                                               14422};

std::vector<std::uint8_t> BuildSubtitleTextFile(const std::vector<std::string>& texts);

}  // namespace content
