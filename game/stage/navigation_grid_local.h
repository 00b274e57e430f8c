// What the navigation grid's files share: direction offsets, sides and key packing.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/stage/navigation_grid.h"

class CStageManager;

namespace navigation {

inline constexpr std::int32_t kDirections = 8;
inline constexpr float kCellScale = 0.0004f;
inline constexpr float kSubCellScale = 0.002f;
inline constexpr float kSubCellUnits = 500.0f;
inline constexpr std::int32_t kSubCellsPerCell = 5;

// The direction index (direction - 1) of a cell side 0..3.
inline std::uint32_t SideIndex(std::uint32_t side) {
    return side * 2;
}
inline std::uint32_t OppositeIndex(std::uint32_t index) {
    return (index + 4) % 8;
}
inline std::uint32_t CellKey(const NavCell& cell) {
    return cell.x | (std::uint32_t{cell.z} << 8);
}
inline std::uint32_t CellKeyOf(NavLinkKey key) {
    return key & 0xFFFF;
}
inline std::uint32_t SubNodeOf(NavLinkKey key) {
    return (key >> 16) & 0xFF;
}
inline std::uint32_t LinkOrdinalOf(NavLinkKey key) {
    return key >> 24;
}
inline NavLinkKey MakeLinkKey(const NavCell& cell, std::uint32_t subNode, std::uint32_t ordinal) {
    return CellKey(cell) | (subNode << 16) | (ordinal << 24);
}
inline float Length(float x, float z) {
    return std::sqrt(x * x + z * z);
}
// The navigation cell of a world coordinate, truncated towards zero.
inline std::int32_t CellCoordinate(float v) {
    const float cell = v * kCellScale;
    // Non-finite and far values land outside every grid.
    if (!(cell > -1.0e6f && cell < 1.0e6f)) return -1;
    return static_cast<std::int32_t>(cell);
}
inline std::int32_t SubCellCoordinate(float v) {
    const float cell = v * kSubCellScale;
    if (!(cell > -1.0e7f && cell < 1.0e7f)) return -1;
    return static_cast<std::int32_t>(cell);
}

// The ground under (x, z) from the stage's point query, or the stage's default height where the point is not
// finite (0 without a stage).
float GroundHeightAt(const CStageManager* stage, float x, float z);

}  // namespace navigation
