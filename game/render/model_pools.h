// The fixed pools of the model draw manager: model instances, pooled engine model objects and bone palettes.
// Each hands out elements from a free list onto the tail of an active list and takes them back in constant
// time; the arrays are taken once from the allocator they are given. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CModelInstance;
class CPooledModelObject;

// A bone palette: two working blocks the unit model clears and fills, the pool it belongs to, and two
// matrix blocks of bones x 48 bytes (3 x 4 floats per bone, 16-byte aligned) that the manager gives it.
class CBonePalette {
public:
    std::uint8_t boneStates[384];  // cleared on every acquisition
    std::uint8_t boneTable[512];   // cleared on every acquisition
    std::uint32_t poolIndex = 0;   // 0, 1 or 2
    float* matrices[2] = {};
    CBonePalette* next = nullptr;
    CBonePalette* previous = nullptr;
};

// The shape every pool shares. An element's links are its `next` and `previous`.
template <class T>
class TModelPool {
public:
    // Takes the free head and appends it at the tail of the active list; *out is null when none is free.
    void Acquire(T** out);
    // Unlinks *ref from the active list and pushes it on the free list; *ref becomes the element's former
    // predecessor (null for the head), so that a walk of the active list can go on from there.
    void Release(T** ref);

    zuno::IMemoryAllocator* allocator = nullptr;
    T* elements = nullptr;
    T* activeHead = nullptr;
    T* activeTail = nullptr;
    T* freeHead = nullptr;
    std::uint32_t activeCount = 0;
    std::uint32_t capacity = 0;

protected:
    // Takes the array (aligned 16, tag 43) and constructs `count` elements; false without memory.
    bool TakeArray(std::uint32_t count, zuno::IMemoryAllocator* from);
    // Chains every element into the free list in array order and empties the active list.
    void ChainFreeList();
    // Destroys the elements and frees the array; the pool is empty afterwards.
    void FreeArray();
};

class CModelInstancePool : public TModelPool<CModelInstance> {
public:
    static constexpr std::uint32_t kCapacity = 620;

    ~CModelInstancePool() { Free(); }
    // Frees an earlier array, then takes 620 cleared instances; 0 without memory.
    int Init(zuno::IMemoryAllocator* from);
    void Free();
};

class CMotionObjectPool : public TModelPool<CPooledModelObject> {
public:
    static constexpr std::uint32_t kCapacity = 6000;

    ~CMotionObjectPool() { Free(); }
    // Frees an earlier array, then takes 6,000 model objects with their settings cleared; 0 without memory.
    int Init(zuno::IMemoryAllocator* from);
    // Every object back to the plain attachment state, the array freed, the pool cleared.
    void Free();
};

class CBonePalettePool : public TModelPool<CBonePalette> {
public:
    ~CBonePalettePool() { Free(); }
    // Frees an earlier array, then takes `count` palettes; 0 without memory.
    int Init(std::uint32_t count, zuno::IMemoryAllocator* from);
    // Frees both matrix blocks of every palette, then the array.
    void Free();
};

extern template class TModelPool<CModelInstance>;
extern template class TModelPool<CPooledModelObject>;
extern template class TModelPool<CBonePalette>;
