// Launching rows of the attack table: placing and shaping the attack into its spread pattern, one pooled
// instance per projectile.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CAttackInstance;
class CUnit;

// Launches `row` from `unit` at an attach frame of its model (rows: right, up, forward, position): the
// row's offset and angles place it, and a row that asks for it turns towards the unit's target by at most
// 15 degrees. Answers the last instance launched; null for no frame or when nothing launched.
CAttackInstance* LaunchAttackRow(CUnit* unit, const std::uint8_t* row, const zuno::S_MATRIX44* attachFrame,
                                 std::int32_t attachIndex);
// Launches the row's spread pattern from `position` along `direction` in `frame`; a negative lifetime takes
// the row's. Patterns: 0 a line across the direction, 1 a fan, 2 a ring, 3 a random cone, 4 a random disc
// (two draws of the game's generator per instance). An empty pool skips an instance; the pattern goes on.
CAttackInstance* LaunchAttackPattern(CUnit* unit, const std::uint8_t* row, const zuno::S_VECTOR4& position,
                                     const zuno::S_VECTOR4& direction, const zuno::S_MATRIX44& frame,
                                     std::int32_t attachIndex, float lifetime);
// The unit a launch turns towards: the unit of its controller's current target, else its lock target.
CUnit* GetLaunchTarget(const CUnit& unit);
// The ground height under `point` for an attack; 0 without a stage.
float GroundHeightFor(const CUnit* unit, const zuno::S_VECTOR4& point, const CAttackInstance* attack);
// Launches the follow-up row of an ended attack from where it ended: the frame is the ended attack's own
// (row asks to keep the tilt) or an upright one along its horizontal travel, turned by the row's angles.
CAttackInstance* LaunchFollowUp(const CAttackInstance& ended, CUnit* launcher, const std::uint8_t* followRow);
