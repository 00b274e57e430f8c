// Particle spin records: turn a particle each step. They integrate torques into an angular velocity with a
// full inertia tensor, spin at a sampled or programmed rate, set the orientation from a matrix program, align
// an axis with the velocity or a sampled direction, and compose the world matrix from the orientation, the
// emitter frame, the owner and a pivot. Records that compose the world matrix wrap another spin record, so
// one record describes a chain. The kind (0 to 18) selects a row of (bind, apply).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_PARTICLE_SPIN {
    static constexpr std::uint32_t kKindCount = 19;
    // Wrapping kinds nest at most this deep.
    static constexpr std::uint32_t kMaxNesting = 8;

    void Bind();
    void Apply(std::uint8_t* record, std::uint8_t* particle, float dt);

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// Turns the rows 0 to 2 of r (x, y, z only) by phi = v * scale: about phi's direction by arctangent |phi|, so
// that a small phi turns by about |phi| radians and a large one never passes a quarter turn.
void RotateOrientation(S_MATRIX44* r, const S_VECTOR4& v, float scale);

// The bytes of a kind's fixed body (a torque list's entries and an embedded record follow within it).
std::uint32_t ParticleSpinFixedSize(std::uint32_t kind);
// Whether the kind wraps another spin record at byte 16.
bool ParticleSpinWraps(std::uint32_t kind);

}  // namespace zuno
