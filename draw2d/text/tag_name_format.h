// Tag-name files, one per interface language, little-endian: u32 version, u32 offset T of the name table;
// at T a section as text tables have them (game/data/text_table_format.h) whose string offsets count from
// T. Name i stands for the icon glyph U+E000 + i.
#pragma once

#include <cstdint>

#include "game/data/text_table_format.h"

// English (and any other language), French, Italian, German and Spanish.
inline constexpr std::uint32_t kTagNameFileIds[kTextLanguageCount] = {12872, 12880, 12888, 12896, 12904};
inline constexpr std::uint32_t kTagNameFileVersion = 1;
inline constexpr std::uint32_t kTagGlyphBase = 0xE000;

struct STagNameFileLayout {
    static constexpr std::uint32_t kVersion = 0;
    static constexpr std::uint32_t kTable = 4;
    static constexpr std::uint32_t kBytes = 8;
};
