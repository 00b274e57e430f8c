// Least form: spin records do nothing yet; binding and applying are only noted.
// Particle spin modifiers: turn a particle's orientation by its angular velocity each step.
#pragma once

#include <cstdint>

namespace zuno {

struct S_PARTICLE_SPIN {
    void Bind();
    void Apply(std::uint8_t* record, std::uint8_t* particle, float dt);

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
};

}  // namespace zuno
