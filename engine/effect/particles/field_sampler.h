// Least form: a sampler gives the zero vector for every particle; its kinds are not built yet.
// Field samplers: inline records that give a vector for a particle (a constant, a field, a program), which
// forces and modifiers embed.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_FIELD_SAMPLER {
    void Bind();
    // The sampler's vector for the particle of the emitter record.
    S_VECTOR4 Sample(const std::uint8_t* record, const std::uint8_t* particle) const;

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

}  // namespace zuno
