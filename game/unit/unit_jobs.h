// Least form: each movement job records its call and changes nothing on the unit.
// The per-unit jobs of the battle's movement pass, run on a worker channel (or at once on the main
// thread): the frame block copy of their channel, the unit as the data word, the job's argument block.
#pragma once

#include <cstdint>

// Job 1: the unit's movement step.
void UnitThinkPass(void* frameBlock, std::uintptr_t unit, void* arguments);
// Job 2: the motion choice.
void UnitMotionPass(void* frameBlock, std::uintptr_t unit, void* arguments);
// Job 4: stage contact against the current quadtree half.
void UnitCollisionStep(void* frameBlock, std::uintptr_t unit, void* arguments);
// Job 6: map-object collision.
void ResolveUnitStageMovement(void* frameBlock, std::uintptr_t unit, void* arguments);
