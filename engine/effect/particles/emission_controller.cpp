#include "engine/effect/particles/emission_controller.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/programs/effect_program.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"

namespace zuno {

namespace {

namespace inst = effect_format::instance;

// A spawn without a source (a test, or a command that names none) reads a block of zeros.
alignas(16) const std::uint8_t kNoSource[inst::kSourceSize] = {};

// Angles at or below this count as no spin.
constexpr float kSmallAngle = 0.000011920929f;

std::int32_t Word(const std::uint8_t* at) {
    std::int32_t w;
    std::memcpy(&w, at, sizeof(w));
    return w;
}

}  // namespace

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

float EmitterInstance::EvalParam(const std::uint8_t* instance, std::uint32_t blockOffset) {
    const std::int32_t offset = Word(instance + blockOffset);
    if (offset == 0) return 0.0f;
    const std::uint8_t* source = GetSource(instance);
    EffectCursor cursor = reinterpret_cast<EffectCursor>(instance + blockOffset + offset + inst::kHolderRoot);
    return EvalEffectScalar(cursor, source != nullptr ? source : kNoSource);
}

S_MATRIX44* EmitterInstance::MakeSpinMatrix(const std::uint8_t* instance, S_MATRIX44* out) {
    const float angle = EvalParam(instance, inst::kSpinAngle);
    const std::int32_t axisOffset = Word(instance + inst::kSpinAxis);
    if (std::fabs(angle) > kSmallAngle && axisOffset != 0) {
        float sine = 0.0f;
        float cosine = 1.0f;
        SinCos(angle, &sine, &cosine);
        S_VECTOR4 axis;
        WriteEffectObjectVector(instance + inst::kSpinAxis + axisOffset, &axis);
        return MakeAxisAngleMatrix(out, &axis, sine, cosine);
    }
    *out = {};
    for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    return out;
}

std::uint32_t EmitterInstance::PickFirstFrame(const std::uint8_t* instance) {
    // The texture record's binding to a texture list is made outside the effect data; until a list is
    // bound the base frame is 0.
    constexpr std::uint32_t kBaseFrame = 0;
    std::uint32_t frame = kBaseFrame + static_cast<std::uint32_t>(Word(instance + inst::kIntParameter));
    const auto range = static_cast<std::uint32_t>(Word(instance + inst::kFrameRange));
    if (range != 0) frame += EffectRandom::Below(range);
    return frame;
}

std::uint32_t EmitterInstance::PickStartValue(const std::uint8_t* instance) {
    auto value = static_cast<std::uint32_t>(Word(instance + inst::kStartValue));
    const auto range = static_cast<std::uint32_t>(Word(instance + inst::kStartRange));
    if (range != 0) value += EffectRandom::Below(range);
    return value;
}

const S_EMITTER_SHAPE* EmitterInstance::GetShape(const std::uint8_t* instance, std::uint32_t blockOffset) {
    const std::int32_t offset = Word(instance + blockOffset);
    return offset == 0 ? nullptr : reinterpret_cast<const S_EMITTER_SHAPE*>(instance + blockOffset + offset);
}

const std::uint8_t* EmitterInstance::GetSource(const std::uint8_t* instance) {
    const std::uint8_t* source;
    std::memcpy(&source, instance + inst::kSource, sizeof(source));
    return source;
}

void EmitterInstance::SetSource(std::uint8_t* instance, const std::uint8_t* source) {
    std::memcpy(instance + inst::kSource, &source, sizeof(source));
}

}  // namespace zuno
