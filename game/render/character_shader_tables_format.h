// The character shader tables: five archive files copied as they are into the tables the character
// shaders read. Row tables are 32 rows of four little-endian f32; row 0 is never used (0 means none).
#pragma once

#include <cstdint>

struct SCharacterShaderTablesLayout {
    static constexpr std::uint32_t kRowCount = 32;
    static constexpr std::uint32_t kRowBytes = 16;
    static constexpr std::uint32_t kRowTableBytes = kRowCount * kRowBytes;  // 512

    static constexpr std::uint32_t kParameterRowsFileId = 22;
    static constexpr std::uint32_t kRimColoursFileId = 23;
    static constexpr std::uint32_t kColourRowsFileId = 25;
    // Table D starts 16 bytes into its file.
    static constexpr std::uint32_t kTableDFileId = 24;
    static constexpr std::uint32_t kTableDOffset = 16;
    static constexpr std::uint32_t kTableDBytes = 7200;
    static constexpr std::uint32_t kTableEFileId = 21;
    static constexpr std::uint32_t kTableEBytes = 192;
};
