// Least form: controllers and instances do nothing but answer that a controller is still emitting, so that an
// effect is not cut off before its emission is built; their calls go to the least-form observer
// (emitter_type_table.h).
// Emission controllers (which decide when and where particles are born) and emitter instances (which give
// them their start values), items of a particle manager table.
#pragma once

#include <cstdint>

namespace zuno {

class IModelAttachment;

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
};

}  // namespace zuno
