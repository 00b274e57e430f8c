// Asks a stage quadtree half what the battle's queries would: the units found by a walk from the node of
// a rectangle.
#pragma once

#include "game/battle/stage_quadtree.h"

// Whether the walk from the node of the point where the unit stands meets the unit.
inline bool IsFoundFromItsCell(const QuadtreeHalf& half, const CUnit& unit) {
    bool found = false;
    const float x = unit.position.x;
    const float z = unit.position.z;
    CStageQuadtree::WalkEntries(*half.grid, CStageQuadtree::FindNodeForRect(*half.grid, x, z, x, z),
                                [&](const QuadtreeItem& item) { found = found || item.unit == &unit; });
    return found;
}
