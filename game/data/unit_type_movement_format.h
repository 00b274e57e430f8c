// The movement block of a unit type row (tables B1 and B2, SUnitTypeRowLayout in game_database_format.h):
// how the type walks, runs, jumps, leaps and dives, the two contact radii it pushes others with and the items
// it may drop.
#pragma once

#include <cstdint>

#include "game/data/game_database_format.h"

struct SUnitTypeMovementLayout {
    // Speeds (f32, per 1/60 s, before the unit's scale): the walk, the run factor on it, the vertical speeds
    // of the two jumps, the leap and the dive.
    static constexpr std::uint32_t kMoveSpeed = 68;
    static constexpr std::uint32_t kRunSpeed = 72;
    static constexpr std::uint32_t kJumpSpeeds = 76;
    static constexpr int kJumpSpeedCount = 2;
    static constexpr std::uint32_t kLeapSpeed = 84;
    static constexpr std::uint32_t kDiveSpeed = 88;
    // The two contact radii (f32, before the unit's scale): the first for actions that ask for it, the second
    // otherwise.
    static constexpr std::uint32_t kContactRadii = 92;
    static constexpr int kContactRadiusCount = 2;
    // The items a unit of the type may drop when struck or defeated (u32, bit i: item i).
    static constexpr std::uint32_t kDropItemMask = 100;
};
static_assert(SUnitTypeMovementLayout::kMoveSpeed >= SUnitTypeRowLayout::kSupportLevel + 2);
static_assert(SUnitTypeMovementLayout::kDropItemMask + 4 <= SUnitTypeRowLayout::kBytes);
