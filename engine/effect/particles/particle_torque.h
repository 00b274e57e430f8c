// Particle torques: each adds one contribution to the torque a rigid-rotation spin record integrates in a
// step: constant torques in world or particle axes, angular drag per particle axis, a spin-up toward a
// sampled angular velocity, forces acting at a lever arm, turbulence, an operator program and a scaled copy
// of another torque. The kind (0 to 11) selects a row of (bind, apply).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_PARTICLE_TORQUE {
    static constexpr std::uint32_t kKindCount = 12;
    // Kind 10 wraps another torque; wrappers nest at most this deep.
    static constexpr std::uint32_t kMaxNesting = 8;

    void Bind();
    // Adds the torque on the particle of the emitter record into tau over the step dt.
    void Apply(const std::uint8_t* record, const std::uint8_t* particle, S_VECTOR4* tau, float dt) const;

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// The bytes of a kind's fixed body (a force list's entries and an embedded torque follow within it).
std::uint32_t ParticleTorqueFixedSize(std::uint32_t kind);

}  // namespace zuno
