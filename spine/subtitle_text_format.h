// Subtitle text files, one per interface language from archive file 14418 on: English (and any other),
// French, Italian, German, Spanish. Little-endian: u32 count, then count entries {u32 offset of the
// zero-terminated text from the file start, u32 not read}, then the texts.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSubtitleTextFileBase = 14418;
inline constexpr int kSubtitleLanguageCount = 5;

// The count, then the entries.
struct SSubtitleTextLayout {
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntryOffset = 0;
};
