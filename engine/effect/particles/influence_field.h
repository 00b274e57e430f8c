// Influence fields: the weight of a point in space, by the falloff of its distance from a centre, an axis or
// a plane, by the falloff of a scalar against a reference, or a product, largest, smallest or average of
// other fields. Force fields scale their push by it. A falloff turns a distance into a weight: 1 inside its
// radius, then falling over its width. Both are inline records of the effect data; the image validator holds
// their kinds, children and offsets before anything binds them.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_FALLOFF {
    float Evaluate(float x) const;
    void Bind() {}
    void Unbind() {}

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
    float radius;
    float width;
};

struct S_INFLUENCE_FIELD {
    float Evaluate(const S_VECTOR4& point) const;
    // Moves the centre, origin or direction after the values of the owner's record (a force field).
    void Update(const std::uint8_t* owner);
    void Bind(const std::uint8_t* owner);
    void Unbind();

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// The bytes a kind's record takes with its embedded falloff (combinations: with their child list), or 0 for
// a kind out of range; `record` must hold at least 20 bytes.
std::uint32_t InfluenceFieldSize(const std::uint8_t* record);

}  // namespace zuno
