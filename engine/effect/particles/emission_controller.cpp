#include "engine/effect/particles/emission_controller.h"

#include "engine/effect/particles/emitter_type_table.h"

namespace zuno {

void EmissionController::Reset(std::uint8_t*) {
    NoteEffectLeastFormCall("EmissionController::Reset");
}
void EmissionController::UpdateTransform(std::uint8_t*, IModelAttachment* const*, std::uint32_t, float) {
    NoteEffectLeastFormCall("EmissionController::UpdateTransform");
}
void EmissionController::Tick(std::uint8_t*, float) {
    NoteEffectLeastFormCall("EmissionController::Tick");
}
void EmissionController::Command(std::uint8_t*, std::uint32_t, void*, void*) {
    NoteEffectLeastFormCall("EmissionController::Command");
}
void EmissionController::EmitBurst(std::uint8_t*, float) {
    NoteEffectLeastFormCall("EmissionController::EmitBurst");
}
bool EmissionController::IsEmitting(std::uint8_t*) {
    NoteEffectLeastFormCall("EmissionController::IsEmitting");
    return true;
}

void EmitterInstance::Reset(std::uint8_t*) {
    NoteEffectLeastFormCall("EmitterInstance::Reset");
}
void EmitterInstance::Command(std::uint8_t*, std::uint32_t, void*, void*) {
    NoteEffectLeastFormCall("EmitterInstance::Command");
}
void EmitterInstance::Emit(std::uint8_t*, const void*) {
    NoteEffectLeastFormCall("EmitterInstance::Emit");
}
void EmitterInstance::SetParameter(std::uint8_t*, void*) {
    NoteEffectLeastFormCall("EmitterInstance::SetParameter");
}

}  // namespace zuno
