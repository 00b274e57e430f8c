// Particle forces: each adds one contribution to the force a kind-0 modifier integrates in a step: pushes
// (gravity), drags (plain, implicit, speed-dependent, per axis of the particle's frame), pulls toward a
// sampled velocity, gyration about a sampled direction, turbulence and an operator program. The kind (0 to
// 16) selects a row of (bind, apply).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_PARTICLE_FORCE {
    static constexpr std::uint32_t kKindCount = 17;

    void Bind();
    // Adds the force on the particle of the emitter record into f over the step dt.
    void Apply(const std::uint8_t* record, const std::uint8_t* particle, S_VECTOR4* f, float dt) const;

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// The record sizes each kind reads, for the validator.
std::uint32_t ParticleForceSize(std::uint32_t kind);

}  // namespace zuno
