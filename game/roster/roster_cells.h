// The battlefield's cell grids over world x and z: the 2,500-unit navigation cells, the fine cells and the
// 500-unit area cells that officers, squads and the roster's area lookups share.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline constexpr float kRouteCellFactor = 0.0004f;
inline constexpr float kFineCellFactor = 0.0019999999f;
inline constexpr float kAreaCellFactor = 0.002f;
// The side of an area cell in world units.
inline constexpr float kAreaCellSize = 500.0f;

// trunc(coordinate x factor). A coordinate that a record or a caller gives may be anything, so a product
// outside the 32-bit range gives the nearest end, and one that is not a number gives 0, rather than an
// undefined conversion.
inline std::int32_t WorldToCell(float coordinate, float factor) {
    const float value = coordinate * factor;
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// cell := the 2,500-unit navigation cell of a position (x, z).
inline void StoreCoarseCell(const float (&position)[2], std::int32_t (&cell)[2]) {
    cell[0] = WorldToCell(position[0], kRouteCellFactor);
    cell[1] = WorldToCell(position[1], kRouteCellFactor);
}
