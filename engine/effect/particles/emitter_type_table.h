// The operations every emitter record reaches through the row of its type (0 to 11): twelve rows of 29
// operations, with the common part of the record that they share. Particles live in fixed-stride slots of
// blocks taken whole from the particle pool (or made standalone from an allocator); birth and death move a
// slot between its block's free chain and live list, so no particle is allocated on its own.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CCamera;
class IEffectEngine;
class IModelAttachment;
class IMemoryAllocator;
struct S_EFFECT_PARAMETER;
struct S_EFFECT_TRANSFORM;
struct S_PARTICLE_BLOCK;

// One type's operations in column order; reserved columns 25 to 28 do nothing in every row.
struct S_EMITTER_TYPE_ROW {
    void (*born)(std::uint8_t* record, std::uint8_t* particle, float timeOffset);
    void (*command)(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    void (*start)(std::uint8_t* record);
    void (*update)(std::uint8_t* record, float dt, std::uint32_t flags);
    void (*registerDraws)(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    void (*purge)(std::uint8_t* record);
    void (*selectModifier)(std::uint8_t* record);
    void (*restartParticle)(std::uint8_t* record, std::uint8_t* particle);
    void (*setInside)(std::uint8_t* record, std::uint8_t* particle);
    bool (*isAlive)(std::uint8_t* record);
    std::uint32_t (*vertexBudget)(const std::uint8_t* record);
    std::uint8_t* (*colourOf)(std::uint8_t* particleOrTemplate);
    std::uint8_t* (*regionOf)(std::uint8_t* record);
    std::uint8_t* (*collisionVolumeOf)(std::uint8_t* record);
    std::int32_t (*collisionVolumeKind)(std::uint8_t* record);
    bool (*acquirePool)(std::uint8_t* record, IMemoryAllocator* allocator);
    void (*releasePool)(std::uint8_t* record, IMemoryAllocator* allocator);
    void (*stampDrawCallback)(std::uint8_t* record, S_PARTICLE_BLOCK* block);
    void (*updateRegion)(std::uint8_t* record, IModelAttachment* const* slots, std::uint32_t slotCount,
                         float dt);
    void (*broadcast)(std::uint8_t* record, std::uintptr_t value);
    void (*clearRuntime)(std::uint8_t* record);
    void (*setCollisionClient)(std::uint8_t* record, void* client);
    bool (*hasCollision)(std::uint8_t* record);
    void (*setCollisionParamA)(std::uint8_t* record, std::uint32_t value);
    void (*setCollisionParamB)(std::uint8_t* record, std::uint32_t value);
};

class EmitterTypeTable {
public:
    static constexpr std::uint32_t kTypeCount = 12;
    static const S_EMITTER_TYPE_ROW& Row(std::uint32_t type);
    static const S_EMITTER_TYPE_ROW& RowOf(const std::uint8_t* record);
    // The particle bytes the common operations of a type touch (draw command, colour, frame state), and
    // where its colour lies (0: none).
    static std::uint32_t MinParticleSize(std::uint32_t type);
    static std::uint32_t ColourOffset(std::uint32_t type);
    // The common columns of the particle rows, which the family rows build on.
    static const S_EMITTER_TYPE_ROW& CommonRow();
    // The attribute slot a parameter id writes (the set-parameter command), or -1.
    static std::int32_t ParameterSlot(std::uint32_t id);
    // The set-parameter command's word (from its provider, as given, or an integer made a float) written
    // into a slot of every live particle; nothing for a slot the record does not place.
    static void WriteParameterSlot(std::uint8_t* record, std::int32_t slot, S_EFFECT_PARAMETER* parameter);
    // A colour byte as the float colour attributes hold it.
    static float ChannelFloat(std::uint8_t value);

    // What the particle effect calls, each through the record's row.
    static void Broadcast(std::uint8_t* record, std::uintptr_t value);
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    static bool IsAlive(std::uint8_t* record);
    static bool AcquirePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void ReleasePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void ClearRuntime(std::uint8_t* record);
    static bool HasCollision(std::uint8_t* record);
    // Moves the region with the owning container's attachment slots over the step.
    static void UpdateRegion(std::uint8_t* record, IModelAttachment* const* slots, std::uint32_t slotCount,
                             float dt);

    // The attachment slots of the container whose particle effect owns the record's table; none (null, 0)
    // for an image no effect owns.
    static void ContainerSlots(const std::uint8_t* record, IModelAttachment* const** slots,
                               std::uint32_t* slotCount);
    // Operations of the record with no row of their own.
    static void ResetEmitter(std::uint8_t* record);
    // The per-frame entry: the row's update while running, then at most one empty block goes back.
    static void EmitterTick(std::uint8_t* record, float dt, std::uint32_t flags);
    static void ReleaseOneBlock(std::uint8_t* record);
    static void DropParticleBodies(std::uint8_t* record);
    static void CountCapacity(std::uint8_t* record, std::uint32_t* count, std::uint32_t* bytes);
    static std::uint32_t CountParticles(std::uint8_t* record);
    // A free slot laid out from the template, linked live with state 7; null when none can be had.
    static std::uint8_t* TakeSlot(std::uint8_t* record);
    // One particle from the instance's emission, born time offset seconds ago; null when none is free.
    static std::uint8_t* EmitOne(std::uint8_t* record, std::uint8_t* instance, const S_MATRIX44& m,
                                 const S_VECTOR4& p, S_EFFECT_TRANSFORM* transform, float timeOffset);
    // Moves the particle back to its block's free chain; answers 0xFFFF.
    static std::uint32_t KillParticle(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block);
    // The common ageing of every particle family's step, the region's action last; answers whether the
    // particle still lives.
    static bool AgeParticle(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt);
    // The same without the region's action, for families whose own work comes between the two.
    static bool AgeParticleBeforeRegion(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block,
                                        float dt);
    // Commands 0 to 13 common to the particle rows.
    static void EmitterCommand(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    static void GetEmitterParameter(std::uint8_t* record, S_EFFECT_PARAMETER* parameter);
    static void SetEmitterParameter(std::uint8_t* record, S_EFFECT_PARAMETER* parameter);
    // Makes the particle's collision body from the emitter's collision volume (spawn kind 17); nothing while
    // no collision service is installed.
    static void CreateParticleBody(std::uint8_t* record, std::uint8_t* particle);
    static void MoveParticleBody(std::uint8_t* record, std::uint8_t* particle);

    // Walks every live particle of every block; the visitor answers false when it killed the particle.
    template <class Visit>
    static void ForEachLive(std::uint8_t* record, Visit&& visit);
    static S_PARTICLE_BLOCK* FirstBlock(const std::uint8_t* record);
    static S_PARTICLE_BLOCK* NextBlock(S_PARTICLE_BLOCK* block);
    static std::uint8_t* FirstLive(S_PARTICLE_BLOCK* block);
    static std::uint8_t* NextParticle(const std::uint8_t* particle);
};

// Render-settings alpha levels by tenths (commands 12 and 13).
extern const std::uint8_t AlphaLevels[21];

template <class Visit>
void EmitterTypeTable::ForEachLive(std::uint8_t* record, Visit&& visit) {
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr; block = NextBlock(block)) {
        for (std::uint8_t* particle = FirstLive(block); particle != nullptr;) {
            std::uint8_t* next = NextParticle(particle);
            visit(particle, block);
            particle = next;
        }
    }
}

}  // namespace zuno
