// The field grid's derived flags (free ground, area kinds 2 and 10, restricted cells, extra walls) and the
// point tests that units, the roster and the sweeps make against it.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;

// Rewrites bytes 1 (bits 0x4, 0x8, 0x10), 2 and 3 of the field grid's cells from the stage's area grid. Run
// after the map objects are placed and at every battle start.
void ComputeFieldGridFlags();
// 1 when the point lies in the blocked part of a restricted cell.
std::int32_t IsPointBlockedInCell(const zuno::S_VECTOR4& point);
// 1 when the point's field cell carries the area-kind-2 flag.
std::int32_t IsPointInKind2Cell(const zuno::S_VECTOR4& point);
// 1 when the unit may pass the walls of a cell whose byte 3 is `restricted`.
std::int32_t CanUnitPassCellWalls(std::uint8_t restricted, const CUnit* unit);
// 1 when the point is on free ground that no map object covers; never outside the field grid.
std::int32_t IsPointClearOfMapObjects(const zuno::S_VECTOR4& point);
