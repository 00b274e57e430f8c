#include "engine/effect/particles/force_field.h"

#include "engine/effect/effect_least_form_log.h"

namespace zuno {

void S_FORCE_FIELD::AdvanceTree(std::uint8_t*, float) {
    NoteEffectLeastFormCall("S_FORCE_FIELD::AdvanceTree");
}
void S_FORCE_FIELD::Start(std::uint8_t*) {
    NoteEffectLeastFormCall("S_FORCE_FIELD::Start");
}
void S_FORCE_FIELD::Command(std::uint8_t*, std::uint32_t, void*, void*) {
    NoteEffectLeastFormCall("S_FORCE_FIELD::Command");
}

}  // namespace zuno
