#include "engine/effect/particles/particle_spin.h"

#include "engine/effect/effect_least_form_log.h"

namespace zuno {

void S_PARTICLE_SPIN::Bind() {
    NoteEffectLeastFormCall("S_PARTICLE_SPIN::Bind");
}

void S_PARTICLE_SPIN::Apply(std::uint8_t*, std::uint8_t*, float) {
    NoteEffectLeastFormCall("S_PARTICLE_SPIN::Apply");
}

}  // namespace zuno
