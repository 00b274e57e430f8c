// Particle modules: each animates one attribute of every live particle of an emitter, by a life curve (once
// or repeated with a period), an operator program that sets or integrates a scalar, vector or matrix, a table
// of timed events, or by wrapping a child module and post-processing what it wrote (a colour byte, an angle
// wrapped into [-pi, pi), a matrix moved along one of its rows, the child applied to another record). An
// emitter's modules run in list order on each particle update. The kind (0 to 28, held by the image
// validator, like every offset a module reads) selects the operations at every call.
#pragma once

#include <cstdint>

#include "engine/effect/programs/effect_program_format.h"

namespace zuno {

enum class EParticleModuleGroup : std::uint8_t { kCurve, kProgram, kEvents, kWrapper, kAlphaFade };

// What a kind reads: its fixed bytes, the particle bytes its destination A takes (0: not read), the module
// fields holding its time, life and base offsets (0: none) and its program's type.
struct S_PARTICLE_MODULE_LAYOUT {
    EParticleModuleGroup group;
    std::uint32_t fixedSize;
    std::uint32_t destinationWidth;
    std::uint32_t timeField;
    std::uint32_t lifeField;
    std::uint32_t baseField;
    effect_program::EValueType programType;
};
S_PARTICLE_MODULE_LAYOUT GetParticleModuleLayout(std::uint32_t kind);

struct S_PARTICLE_MODULE {
    // Sets or integrates the destination's attribute over the step h; the time comes from the source, life
    // and base from the destination (in use both are the same particle).
    void Apply(std::uint8_t* destination, const std::uint8_t* source, float h);
    bool IsActive(const std::uint8_t* destination, const std::uint8_t* source) const;
    void Bind();
    void Unbind();
    // Kind 27 keeps the emitter record whose alpha slot and fade factor it reads.
    void Tick(std::uint8_t* record);

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t destination;
    std::uint32_t bound;
};
static_assert(sizeof(S_PARTICLE_MODULE) == 16);

// An emitter record's module list.
namespace particle_modules {
std::uint32_t Count(const std::uint8_t* record);
S_PARTICLE_MODULE* At(std::uint8_t* record, std::uint32_t i);
// What the emitter's start does: binds every module not bound yet, then ticks them all.
void Start(std::uint8_t* record);
// Every module on one particle, in list order.
void ApplyAll(std::uint8_t* record, std::uint8_t* particle, float h);
}  // namespace particle_modules

}  // namespace zuno
