/*
 * Copies a movement block into one row of a unit type table, column by column, and supplies the
 * sample unit's values for such a block. Rows only fills a struct; nothing reaches a table until
 * PutUnitTypeMovement is called with it.
 */
#include "tools/content/unit_type_movement_writer.h"

namespace content {

void PutUnitTypeMovement(CDatabaseFileWriter& types, std::uint32_t row, const SUnitTypeMovement& movement) {
    using L = SUnitTypeMovementLayout;
    types.SetF32(row, L::kMoveSpeed, movement.moveSpeed);
    types.SetF32(row, L::kRunSpeed, movement.runSpeed);
    // The jump speeds lie side by side as 4-byte floats, so the second is at kJumpSpeeds + 4.
    for (int i = 0; i < L::kJumpSpeedCount; ++i) types.SetF32(row, L::kJumpSpeeds + 4 * i, movement.jumpSpeeds[i]);
    types.SetF32(row, L::kLeapSpeed, movement.leapSpeed);
    types.SetF32(row, L::kDiveSpeed, movement.diveSpeed);
    for (int i = 0; i < L::kContactRadiusCount; ++i)
        types.SetF32(row, L::kContactRadii + 4 * i, movement.contactRadii[i]);
    types.SetU32(row, L::kDropItemMask, movement.dropItemMask);
}

SUnitTypeMovement SSampleUnitMovement::Rows() {
    SUnitTypeMovement movement;
    movement.moveSpeed = kMoveSpeed;
    movement.runSpeed = kRunSpeed;
    for (int i = 0; i < SUnitTypeMovementLayout::kJumpSpeedCount; ++i) movement.jumpSpeeds[i] = kJumpSpeeds[i];
    movement.leapSpeed = kLeapSpeed;
    movement.diveSpeed = kDiveSpeed;
    // Every contact radius gets the sample unit's one body radius.
    for (float& radius : movement.contactRadii) radius = SSampleUnit::kRadius;
    movement.dropItemMask = kDropItemMask;
    return movement;
}

}  // namespace content
