// A loaded effect: one allocation holding the object header and its containers in place, the emitters
// allocated separately. The game loads one per effect file as a template and clones it for every playing
// instance; the owner keeps objects on an intrusive list and destroys one when its count reaches 0.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "math/math_types.h"

namespace zuno {

class CEffectContainer;
class IModelAttachment;
class IInputStream;
class IMemoryAllocator;
struct S_PARTICLE_BLOCK;

class CEffectObject : public CResource {
public:
    static constexpr std::uint32_t kHeaderFlagMask = 0xF;
    static constexpr std::uint32_t kFlag10 = 0x10;
    static constexpr std::uint32_t kHasCollisionClient = 0x20;
    static constexpr std::uint32_t kFlag40 = 0x40;

    // Reads an effect file; a new object with count 1, or null with nothing left allocated. A null allocator
    // means the engine system's.
    static CEffectObject* Load(IInputStream* stream, IMemoryAllocator* allocator, S_PARTICLE_BLOCK* pool);

    // The same containers and emitters, flags and texture list (one more reference); count 1; or null.
    CEffectObject* Clone(IMemoryAllocator* allocator, S_PARTICLE_BLOCK* pool);
    // Tears the object down (broadcast 0, unlink, clear collision clients and destroy the emitters, release
    // the texture list, run the containers' destructors) and frees it.
    void Destroy() override;

    void Broadcast(std::uintptr_t value);
    std::uint32_t CountParticles() const;
    // The first emitter record of the first emitter of the first container when it is a sub-emitter
    // (type 3 or 8), else null.
    std::uint8_t* GetFirstParentEmitter() const;
    void RefreshCollisionFlag();
    // Binds a texture list: the previous one loses a reference, the new one gains one.
    void SetTextureList(CCountedResource* list);

    std::uint32_t GetContainerCount() const { return containerCount; }
    CEffectContainer* GetContainer(std::uint32_t i) const;

    // Drops one reference; the release that reaches 0 destroys the object.
    std::int32_t Release();

    // What a running game effect asks of its object, container by container:
    // the stop-and-fade operation of every emitter;
    void StopEmitters();
    // the matrix as every container's local matrix;
    void SetComponentMatrices(const S_MATRIX44& matrix);
    // the parent attachment and attach index of every container;
    void SetParentAttachment(IModelAttachment* parent, std::int32_t index);
    // the second attachment (attachment slot 2) of every container;
    void SetSecondAttachment(IModelAttachment* attachment);
    // the draw mask of every container (3 emitting, 0 off);
    void SetEmission(std::uint32_t mask);
    // started bit and time cleared, every emitter reset;
    void Rewind();
    // playing bit on every container and every emitter;
    void StartComponents();
    // the reset command to every emitter;
    void RewindComponents();
    // some container has not finished.
    bool IsPlaying() const;

    std::int32_t refCount = 0;
    CEffectObject* next = nullptr;
    CEffectObject* previous = nullptr;
    IMemoryAllocator* allocator = nullptr;
    CCountedResource* textureList = nullptr;
    std::uint32_t containerCount = 0;
    std::uint32_t flags = 0;

private:
    static CEffectObject* Allocate(IMemoryAllocator* allocator, std::uint32_t count);
    CEffectObject() = default;
    ~CEffectObject() override;
    void TearDown();
    bool tornDown = false;
};

}  // namespace zuno
