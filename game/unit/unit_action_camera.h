// A unit's special cameras: the close-up slot an attack's camera entry opens on it, the battle camera motion
// the attack pass starts on it, and the zoom on the player views while it speaks (their CUnit members are
// declared in game/unit/unit.h).
#pragma once

#include <cstdint>

class CUnit;

// The slot (close-up view) of the unit's special camera: 1 for a unit of a non-zero side, else 0.
std::int32_t GetSpecialCameraSlot(const CUnit& unit);
