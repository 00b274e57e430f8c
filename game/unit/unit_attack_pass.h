// The small arithmetic of the unit's attack pass, shared with the code that reads its results.
#pragma once

#include <cstdint>

#include "math/math_types.h"

// The horizontal angle of (v.x, v.z) from +z: acos(z / |(x, z)|) for x > 0 (the quotient clamped to
// [-1, 1]), its negative for x < 0; for x = 0, 0 when z >= 0, else pi.
float YawOfVector(const zuno::S_VECTOR4& v);

// value := clamp(value + delta, -30,000, 30,000).
void AddClamped16(std::int16_t& value, std::int32_t delta);
