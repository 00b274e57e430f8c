// The sub-emitter family, rows 3 and 8 of the emitter type table: particles that are not drawn but emit.
// Each group particle is a moving emission point with its own matrix and motion (a transform block); while
// it is active it feeds child emitters through the group's sub-emission controllers. The group owns its
// emitter instances, force fields and child emitter records and answers for them in every operation of the
// row. A child particle holds a reference on the group particle that spawned it (its owner slot points at
// the group particle's transform block); when a group particle dies its owner state goes to dying and the
// children's purge removes every particle it owned. Type 8 keeps one emission state, a colour and a frame
// animator, and hands its children the group record and the particle being processed (two run-time words of
// their common part, whatever their type).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CCamera;
class IEffectEngine;
class IMemoryAllocator;
class IModelAttachment;

// The argument of group command 7: a command for the group's members and its own argument words.
struct S_GROUP_COMMAND {
    std::uint32_t code;
    std::uint32_t unused;
    void* in;
    void* out;
};

class SubEmitter {
public:
    // The row's columns.
    static void Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset);
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    static void Start(std::uint8_t* record);
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    static void Purge(std::uint8_t* record);
    static void SelectModifier(std::uint8_t* record);
    static void RestartParticle(std::uint8_t* record, std::uint8_t* particle);
    static void SetInside(std::uint8_t* record, std::uint8_t* particle);
    static bool IsAlive(std::uint8_t* record);
    static std::uint8_t* RegionOf(std::uint8_t* record);
    static std::uint8_t* CollisionVolumeOf(std::uint8_t* record);
    static std::int32_t CollisionVolumeKind(std::uint8_t* record);
    static bool AcquirePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void ReleasePool(std::uint8_t* record, IMemoryAllocator* allocator);
    static void UpdateRegion(std::uint8_t* record, IModelAttachment* const* slots, std::uint32_t slotCount,
                             float dt);
    static void Broadcast(std::uint8_t* record, std::uintptr_t value);
    static void ClearRuntime(std::uint8_t* record);
    static void SetCollisionClient(std::uint8_t* record, void* client);
    static bool HasCollision(std::uint8_t* record);
    static void SetCollisionParamA(std::uint8_t* record, std::uint32_t value);
    static void SetCollisionParamB(std::uint8_t* record, std::uint32_t value);

    static bool IsGroup(std::uint32_t type) { return type == 3 || type == 8; }
    static std::uint32_t ChildCount(const std::uint8_t* record);
    static std::uint8_t* Child(std::uint8_t* record, std::uint32_t i);
    // One step's emission of a sub-emission controller of the group record, with the group particle as
    // parent.
    static void SubEmit(std::uint8_t* record, std::uint8_t* controller, std::uint8_t* particle, float dt);
};

}  // namespace zuno
