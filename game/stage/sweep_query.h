// Least form: the camera and path sweeps find no wall or map object: every sweep is clear.
// Swept collision: a shape moved from a start to an end point against the stage's walls and map objects.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

// Sweeps a sphere of the radius from `from` to `to` as the camera does. Returns the blocking bits, 0 when
// the way is clear; when blocked, `out` takes the contact point and a given `scale` may grow.
std::uint32_t SweepCamera(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                          zuno::S_VECTOR4* out, float* scale);

// Sweeps a sphere of the radius along the straight path from start to end, both raised by lift: 1 when
// the way is clear, 0 when blocked.
std::int32_t SweepPath(const zuno::S_VECTOR4& start, const zuno::S_VECTOR4& end, float radius, float lift);

struct StageShape;
// 1 when the point's x and z lie within the box's X and Z extents widened by 0.1.
std::int32_t PointInShapeXZ(const StageShape& box, const float* point);
