// Least form: the camera sweep finds no wall or map object: every sweep is clear.
// Swept collision: a shape moved from a start to an end point against the stage's walls and map objects.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

// Sweeps a sphere of the radius from `from` to `to` as the camera does. Returns the blocking bits, 0 when
// the way is clear; when blocked, `out` takes the contact point and a given `scale` may grow.
std::uint32_t SweepCamera(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                          zuno::S_VECTOR4* out, float* scale);
