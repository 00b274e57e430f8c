// Least form: the type operations do nothing and count nothing (no particles, no blocks, no collision); the
// particle effect's calls into them go to the observer below.
// The operations every emitter record reaches through the row of its type (0 to 11).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_EFFECT_TRANSFORM;

class CCamera;
class IEffectEngine;
class IMemoryAllocator;

// The engine lies beneath the seam log: its least forms tell an observer that tests install instead.
using EffectLeastFormObserver = void (*)(const char* name);
void SetEffectLeastFormObserver(EffectLeastFormObserver observer);
void NoteEffectLeastFormCall(const char* name);

class EmitterTypeTable {
public:
    static void Broadcast(std::uint8_t* record, std::uint32_t value);
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    static bool IsAlive(std::uint8_t* record);
    static bool AcquirePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void ReleasePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void ClearRuntime(std::uint8_t* record);
    static bool HasCollision(std::uint8_t* record);

    // Operations of the record with no row of their own.
    static void ResetEmitter(std::uint8_t* record);
    static void EmitterTick(std::uint8_t* record, float dt, std::uint32_t flags);
    static void ReleaseOneBlock(std::uint8_t* record);
    static void DropParticleBodies(std::uint8_t* record);
    static void CountCapacity(std::uint8_t* record, std::uint32_t* count, std::uint32_t* bytes);
    static std::uint32_t CountParticles(std::uint8_t* record);
    // One particle from the instance's emission, born time offset seconds ago; null when none is free.
    static std::uint8_t* EmitOne(std::uint8_t* record, std::uint8_t* instance, const S_MATRIX44& m,
                                 const S_VECTOR4& p, S_EFFECT_TRANSFORM* transform, float timeOffset);
    // Makes the particle's collision body from the emitter's collision volume (spawn kind 17).
    static void CreateParticleBody(std::uint8_t* record, std::uint8_t* particle);
};

}  // namespace zuno
