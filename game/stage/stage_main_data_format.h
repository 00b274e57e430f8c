// What the stage's main data sections hold (the container is game/stage/stage_format.h), little-endian.
#pragma once

#include <cstdint>

// Section 0, the navigation grid, is described in game/stage/navigation_grid_format.h.

// Section 1, the map cell grid (the stage's area grid): one 16-byte record per 500-unit cell, row by row (z),
// width cells a row.
struct SStageCellLayout {
    static constexpr std::uint32_t kZoneByte = 2;
    // High nibble: an override record (0..7) naming the area number; else the low nibble is the number.
    static constexpr std::uint32_t kAreaCodeByte = 4;
    // u16: four surface nibbles, west, north (-z), east (+x), south (+z) from bit 0 up.
    static constexpr std::uint32_t kSurfaceOffset = 6;
    // The area kinds of layers 0 and 1.
    static constexpr std::uint32_t kAreaLayerByte = 8;
    // Signed: 0 free, 1 blocked, 2..5 half blocked along a diagonal.
    static constexpr std::uint32_t kCollisionKindByte = 10;
    // The two halves of a diagonally split cell, and how it is split (0 whole, 1..4 by diagonal).
    static constexpr std::uint32_t kSplitAreaByte = 13;
    static constexpr std::uint32_t kSplitKindByte = 15;
    static constexpr std::uint32_t kBytes = 16;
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
