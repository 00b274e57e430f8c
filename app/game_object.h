// Process-wide and session objects live in the game pools: allocated with the game's tag on the pool
// their creator names, constructed in place, and destroyed and freed back to that pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

// A new T in zeroed memory of the allocator; null when there is no allocator or no memory.
template <class T, class... Args>
T* NewGameObject(zuno::IMemoryAllocator* allocator, Args&&... args) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(T)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    return ::new (memory) T(std::forward<Args>(args)...);
}

// The same in a block of at least `bytes`: the size the game gives the object, which its later fields fill.
template <class T, class... Args>
T* NewGameObjectOfSize(zuno::IMemoryAllocator* allocator, std::int32_t bytes, Args&&... args) {
    if (allocator == nullptr) return nullptr;
    const std::int32_t size = std::max(bytes, static_cast<std::int32_t>(sizeof(T)));
    void* memory = allocator->AllocateZeroed(size, &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    return ::new (memory) T(std::forward<Args>(args)...);
}

// Destroys the object and gives its memory back to the allocator it came from; nothing for null.
template <class T>
void DeleteGameObject(T* object, zuno::IMemoryAllocator* allocator) {
    if (object == nullptr) return;
    std::destroy_at(object);
    allocator->Free(object);
}
