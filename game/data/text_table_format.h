// Text table files, one per text kind and interface language, little-endian: a word not read, then at
// +4 + 4s the offset of section s from the file start. A section is a u32 count n, n entries {u32 offset of
// the string from the section start, u32 not read}, then the zero-terminated UTF-8 strings.
#pragma once

#include <cstdint>

inline constexpr int kTextKindCount = 6;
// English (and any other), French, Italian, German, Spanish: the files of a language column follow the
// English ones at 8 ids per column.
inline constexpr int kTextLanguageCount = 5;
inline constexpr std::uint32_t kTextLanguageFileStep = 8;
inline constexpr std::uint32_t kEnglishTextFileIds[kTextKindCount] = {12866, 12867, 12868,
                                                                      12870, 12871, 12869};
inline constexpr int kTextSectionCounts[kTextKindCount] = {6, 11, 12, 15, 13, 1};

struct STextTableLayout {
    static constexpr std::uint32_t kSectionOffsets = 4;
};

// The count, then the entries, each beginning with its string offset.
struct STextSectionLayout {
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
};
