// The movement block of unit type rows (game/data/unit_type_movement_format.h).
#pragma once

#include <cstdint>

#include "game/data/unit_type_movement_format.h"
#include "tools/content/game_database_writer.h"

namespace content {

struct SUnitTypeMovement {
    float moveSpeed = 0.0f;
    float runSpeed = 0.0f;
    float jumpSpeeds[SUnitTypeMovementLayout::kJumpSpeedCount] = {};
    float leapSpeed = 0.0f;
    float diveSpeed = 0.0f;
    float contactRadii[SUnitTypeMovementLayout::kContactRadiusCount] = {};
    std::uint32_t dropItemMask = 0;
};
// Writes the block into the type row `row` of a table from UnitTypeTableWriter.
void PutUnitTypeMovement(CDatabaseFileWriter& types, std::uint32_t row, const SUnitTypeMovement& movement);

// The sample unit's movement (both of its forms): a walk of 4 a frame (240 a second), a run twice as fast,
// two jumps, a leap and a dive; it pushes others with its radius and may drop its first item.
struct SSampleUnitMovement {
    static constexpr float kMoveSpeed = 4.0f;
    static constexpr float kRunSpeed = 2.0f;
    static constexpr float kJumpSpeeds[SUnitTypeMovementLayout::kJumpSpeedCount] = {18.0f, 24.0f};
    static constexpr float kLeapSpeed = 6.0f;
    static constexpr float kDiveSpeed = -20.0f;
    static constexpr std::uint32_t kDropItemMask = 0x1;
    static SUnitTypeMovement Rows();
};

}  // namespace content
