// Emission controllers (which decide when and where particles are born) and emitter instances (which decide
// how many one emission yields, how they are oriented and what velocity they inherit, and hand each to the
// emitter record they feed), items of a particle manager table. The records live in the table image; the
// image validator holds every offset and count they carry.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CCountedResource;
class IModelAttachment;
struct S_EFFECT_TRANSFORM;
struct S_EMITTER_SHAPE;

// The argument of controller command 11: the source textures of a texture-sampling emission shape (kind 11)
// and what their sampling reads. The shape record has room for the two references only, and keeps a counted
// one to each texture; nothing samples the rest yet.
struct S_SHAPE_TEXTURE_BINDING {
    CCountedResource* textures[2];
    std::uint32_t value;
    const void* address;
    const void* sourceRect;
    // 24 bytes.
    const void* record;
    std::uint8_t flags[2];
};

class EmissionController {
public:
    // Slots are the owning container's attachment slots (null when it has none), which the binding check
    // reads.
    static void Reset(std::uint8_t* controller, IModelAttachment* const* slots, std::uint32_t slotCount);
    // Updates the transform block, rebinding it to the container's attachment slots first; a changed binding
    // updates with step 0.
    static void UpdateTransform(std::uint8_t* controller, IModelAttachment* const* slots,
                                std::uint32_t slotCount, float dt);
    // Reads the attachments the block's slot indices select; when they changed, stores them and updates the
    // block with step 0. Answers whether they changed.
    static bool CheckBinding(std::uint8_t* controller, IModelAttachment* const* slots,
                             std::uint32_t slotCount);
    static void Tick(std::uint8_t* controller, float dt);
    // Emits the whole part of the accumulator plus amount; dt spreads the emissions over the step.
    static void EmitAmount(std::uint8_t* controller, float amount, float dt);
    static void Command(std::uint8_t* controller, std::uint32_t code, void* in, void* out,
                        IModelAttachment* const* slots, std::uint32_t slotCount);
    static void EmitBurst(std::uint8_t* controller, float amount);
    static bool IsEmitting(std::uint8_t* controller);

    static S_EFFECT_TRANSFORM* Transform(std::uint8_t* controller);
    // The controller-shaped block a spawn without a controller reads: per second, enabled, parameters 1.
    static const std::uint8_t* DefaultSource();
};

class EmitterInstance {
public:
    static void Reset(std::uint8_t* instance);
    static void Command(std::uint8_t* instance, std::uint32_t operation, void* in, void* out);
    // Emission with a placement record, without a controller (the default source).
    static void Emit(std::uint8_t* instance, const void* placement);
    static void SetParameter(std::uint8_t* instance, void* parameter);

    // One emission: the count program's number of particles, each handed to the fed record.
    static void Spawn(std::uint8_t* instance, const S_MATRIX44& m, const S_VECTOR4& p, const S_VECTOR4& v,
                      const std::uint8_t* source, S_EFFECT_TRANSFORM* transform, float timeOffset);
    // One emission whose emission shape is, for its duration, the single point.
    static void SpawnAtPoint(std::uint8_t* instance, const S_MATRIX44& m, const S_VECTOR4& point,
                             const std::uint8_t* source);
    // Emission by a sub-emitter's group particle through the sub-emission controller `link` (its word 32 is
    // the particle): orientation about the link's shape origin, velocity inherited from the particle's
    // transform block, which the new particles refer to as their owner.
    static void SpawnFromParticle(std::uint8_t* instance, const S_VECTOR4& spawnPosition,
                                  const S_VECTOR4& point, const std::uint8_t* link, const S_MATRIX44& q,
                                  float timeOffset);
    // Whether the record the instance feeds keeps its particles where sampled (or there is none).
    static bool FeedsUnmoved(std::uint8_t* instance);
    // The emission matrix for a point p under placement q by the instance's orientation mode.
    static S_MATRIX44 Orient(std::uint32_t mode, const S_MATRIX44& q, const S_VECTOR4& p,
                             const S_VECTOR4& origin);
    // The velocity a particle born at p inherits from a source moving with velocity matrix w.
    static S_VECTOR4 InheritedVelocity(const std::uint8_t* instance, const S_VECTOR4& p, const S_MATRIX44& w);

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
