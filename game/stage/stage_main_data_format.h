// What the stage's main data sections hold (the container is game/stage/stage_format.h), little-endian.
#pragma once

#include <cstdint>

// Section 0, the navigation grid: a section table whose section 0 is the header {u32 cell count, u8 x0, z0,
// x1, z1, u32 unused}; the grid is x1 - x0 cells wide and z1 - z0 high, in 2,500-unit cells.
struct SStageNavigationHeaderLayout {
    static constexpr std::uint32_t kCellCountOffset = 0;
    static constexpr std::uint32_t kX0Byte = 4;
    static constexpr std::uint32_t kZ0Byte = 5;
    static constexpr std::uint32_t kX1Byte = 6;
    static constexpr std::uint32_t kZ1Byte = 7;
    static constexpr std::uint32_t kBytes = 12;
};

// Section 1, the map cell grid: one record per 500-unit cell, row by row (z), width cells a row.
struct SStageCellLayout {
    static constexpr std::uint32_t kAttributeByte = 0;  // low nibble
    static constexpr std::uint32_t kRegionByte = 1;     // 0..7
    static constexpr std::uint32_t kZoneByte = 2;
    static constexpr std::uint32_t kFlagsByte = 3;
    static constexpr std::uint32_t kBytes = 4;
};
inline constexpr float kStageCellUnits = 500.0f;

// Section 6, the stage height grid: a table of one section that is a table of three: the header {u16 w,
// u16 h, u16 unused, u8 flags (bit 0: no attribute override)}, (w + 1) x (h + 1) s16 heights row by row,
// and a further block kept as it stands.
struct SStageHeightGridLayout {
    static constexpr std::uint32_t kOuterCount = 1;
    static constexpr std::uint32_t kInnerCount = 3;
    static constexpr std::uint32_t kHeaderSection = 0;
    static constexpr std::uint32_t kHeightsSection = 1;
    static constexpr std::uint32_t kBlockSection = 2;
    static constexpr std::uint32_t kWidthOffset = 0;
    static constexpr std::uint32_t kHeightOffset = 2;
    static constexpr std::uint32_t kFlagsByte = 6;
    static constexpr std::uint32_t kHeaderBytes = 8;
};
