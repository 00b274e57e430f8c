#include "engine/effect/particles/field_sampler.h"

#include "engine/effect/effect_least_form_log.h"

namespace zuno {

void S_FIELD_SAMPLER::Bind() {
    NoteEffectLeastFormCall("S_FIELD_SAMPLER::Bind");
}

S_VECTOR4 S_FIELD_SAMPLER::Sample(const std::uint8_t*, const std::uint8_t*) const {
    NoteEffectLeastFormCall("S_FIELD_SAMPLER::Sample");
    return {};
}

}  // namespace zuno
