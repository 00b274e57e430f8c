// Least form: controllers and instances do not step, reset, command or emit yet; a controller answers that it
// is still emitting, so that an effect is not cut off before its emission is built; those calls go to the
// least-form observer (emitter_type_table.h). The instance's spawn operations are complete.
// Emission controllers (which decide when and where particles are born) and emitter instances (which give
// them their start values), items of a particle manager table.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class IModelAttachment;
struct S_EMITTER_SHAPE;

class EmissionController {
public:
    static void Reset(std::uint8_t* controller);
    // Updates the transform block, rebinding it to the container's attachment slots first; a changed binding
    // updates with step 0.
    static void UpdateTransform(std::uint8_t* controller, IModelAttachment* const* slots,
                                std::uint32_t slotCount, float dt);
    static void Tick(std::uint8_t* controller, float dt);
    static void Command(std::uint8_t* controller, std::uint32_t code, void* in, void* out);
    static void EmitBurst(std::uint8_t* controller, float amount);
    static bool IsEmitting(std::uint8_t* controller);
};

class EmitterInstance {
public:
    static void Reset(std::uint8_t* instance);
    static void Command(std::uint8_t* instance, std::uint32_t operation, void* in, void* out);
    static void Emit(std::uint8_t* instance, const void* placement);
    static void SetParameter(std::uint8_t* instance, void* parameter);

    // What the spawn commands ask of the instance during one spawn; the programs read the spawn's source
    // (the controller, or the default source), which the instance holds only while it spawns.
    // The scalar program whose holder the word at blockOffset names; 0 when the instance has none.
    static float EvalParam(const std::uint8_t* instance, std::uint32_t blockOffset);
    // A rotation by the spin angle about the spin axis object's vector; identity for a near-zero angle.
    static S_MATRIX44* MakeSpinMatrix(const std::uint8_t* instance, S_MATRIX44* out);
    // The texture list's base frame plus the integer parameter, plus a random step below the frame range.
    static std::uint32_t PickFirstFrame(const std::uint8_t* instance);
    // The start value plus a random step below its range.
    static std::uint32_t PickStartValue(const std::uint8_t* instance);
    // The shape the word at blockOffset names (the emission shape or the second shape), or null.
    static const S_EMITTER_SHAPE* GetShape(const std::uint8_t* instance, std::uint32_t blockOffset);
    // The source the programs read; null between spawns.
    static const std::uint8_t* GetSource(const std::uint8_t* instance);
    static void SetSource(std::uint8_t* instance, const std::uint8_t* source);
};

}  // namespace zuno
