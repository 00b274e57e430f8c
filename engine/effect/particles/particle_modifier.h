// Particle modifiers: the one record per particle emitter that moves its particles each step: integrates
// forces, follows a sampled field or an operator program, carries local positions into world space through
// the emitter frame or the owner, derives a velocity from the motion, keeps the inverse orientation and
// chains the spin record. A modifier may wrap another, embedded in its body. Row 11 is the callback row: the
// kind's own step, then the emitter's callback A.
#pragma once

#include <cstdint>

namespace zuno {

// The emitter's callback A: called after each particle's step while it is set.
using ParticleStepCallback = void (*)(std::uint8_t* record, std::uint8_t* particle, float dt);

struct S_PARTICLE_MODIFIER {
    static constexpr std::uint32_t kKindCount = 11;
    static constexpr std::uint32_t kCallbackRow = 11;
    // Embedded modifiers nest at most this deep.
    static constexpr std::uint32_t kMaxNesting = 8;

    void Bind();
    // Points the record at the callback row or back at its kind's row.
    void SelectRow(bool callbackSet) { row = callbackSet ? kCallbackRow : kind; }
    void Apply(std::uint8_t* record, std::uint8_t* particle, float dt);

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// The bytes of a kind's fixed body (the embedded record, list or program follows within it).
std::uint32_t ParticleModifierFixedSize(std::uint32_t kind);

}  // namespace zuno
