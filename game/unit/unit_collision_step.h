// Job 4 of the battle's movement pass, the unit's collision step: the model's root motion, the snap to an
// anchor, the push out of the units and map objects filed in the stage quadtree around the unit, and on one
// frame in seven the search of the cone ahead for the unit's next target. It runs on the unit's worker
// channel with other units' steps at once: it reads other units only through the quadtree entries the battle
// frame filed before the pass, and writes only its own unit.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;
struct QuadtreeHalf;
struct QuadtreeItem;
struct SUnitFrameValues;

// What job 4 is posted with: the quadtree half it tests against, and 1 when the unit is not pushed (it is
// hidden from the views).
struct SCollisionJobArguments {
    QuadtreeHalf* half;
    std::uint8_t notPushed;
};

void UnitCollisionStep(void* frameBlock, std::uintptr_t unit, void* arguments);

// The height of the centre of the unit's collision cylinder: its own height while the ground lies more than
// half its height below it, else half its height above the ground.
float UnitCollisionCentreHeight(const CUnit& unit);

// The root motion's delta in the unit's own frame: nothing with control flag 0x800; with the frame's distance
// scaling its forward part is scaled by the unit's motion speed.
zuno::S_VECTOR4 ScaleRootMotion(const CUnit& unit, const SUnitFrameValues* frame, const zuno::S_VECTOR4& delta);
// A unit attached to an anchor (state flags 0x2 or 0x4) is put down at it; both flags clear and the unit
// settles for 30 frames.
void SnapToAnchor(CUnit& unit);

// Pushes the unit out of one quadtree entry: a circle, or the entry's shapes; 1 when it moved the unit.
bool PushOutCallback(CUnit& unit, const QuadtreeItem& entry);

// The cone search of one collision step: the look direction, the reach, and the best alignment so far.
struct STargetSearch {
    static constexpr float kConeCosine = 0.70710677f;
    CUnit* unit;
    zuno::S_VECTOR4 look;
    float reach;
    float best;
};
// Makes the entry the unit's target when it lies in the cone, better aligned than the best so far; 1 then.
bool TargetSearchCallback(STargetSearch& search, const QuadtreeItem& entry);
