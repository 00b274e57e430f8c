// Field samplers: turn force fields and externally supplied vectors into one vector for one particle (the
// target velocity of a drag, a push, a direction, an angular velocity, a torque). The kind chooses where the
// fields are sampled (the particle's simulated or world position, or its position in its owner's space),
// which composite fields take the particle's owner as their frame while sampled, and into which frame the
// result is turned. Modifiers, forces, spin records and torques embed them; the image validator holds their
// kinds, field lists and external indices.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_FIELD_SAMPLER {
    // Kinds 17 to 20 bind their embedded sampler; the others have nothing to bind.
    void Bind();
    // The sampler's vector for the particle of the emitter record.
    S_VECTOR4 Sample(const std::uint8_t* record, const std::uint8_t* particle) const;

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

// The bytes of a kind's fixed body (an embedded sampler counted by its head; field lists follow), or 0 for a
// kind out of range.
std::uint32_t FieldSamplerFixedSize(std::uint32_t kind);

// Externally supplied vectors (the game's gravity is entry 0): each entry's function writes the vector at a
// world position from its user data. Every entry starts as a copy of a zero vector of its own.
using EffectExternalVectorFunction = void (*)(S_VECTOR4* out, const S_VECTOR4* position, const void* user);
struct S_EFFECT_EXTERNAL_VECTOR {
    EffectExternalVectorFunction function;
    const void* user;
};
inline constexpr std::uint32_t kEffectExternalVectorCount = 4;
extern S_EFFECT_EXTERNAL_VECTOR EffectExternalVectors[kEffectExternalVectorCount];

// Installs a function and its user data at an entry; false for an index outside 0 to 3. Written during
// set-up: samplers read the table without a lock.
bool SetEffectExternalVector(std::uint32_t index, EffectExternalVectorFunction function, const void* user);
// The entry copies this constant vector (kept in the entry's own storage) from now on.
bool SetEffectExternalVectorValue(std::uint32_t index, const S_VECTOR4& value);
// Every entry back to its zero vector, for tests.
void ResetEffectExternalVectors();

}  // namespace zuno
