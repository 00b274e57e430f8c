/*
 * Keeps elements in fixed arrays and moves them between two lists instead of allocating each one.
 * An element is either free or active, and both lists run through its own `next` and `previous`,
 * so it can't be in two pools at once. Init frees any earlier array, then TakeArray constructs the
 * elements and chains them as free. Acquire and Release relink them until FreeArray destroys the
 * whole array, elements still active included.
 */
#include "game/render/model_pools.h"

#include <cstring>
#include <new>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"

template <class T>
void TModelPool<T>::Acquire(T** out) {
    T* element = freeHead;
    *out = element;
    if (element == nullptr) return;
    freeHead = element->next;
    element->next = nullptr;
    element->previous = activeTail;
    // With nothing active the tail is null, and the element becomes both head and tail.
    if (activeTail != nullptr)
        activeTail->next = element;
    else
        activeHead = element;
    activeTail = element;
    ++activeCount;
}

template <class T>
void TModelPool<T>::Release(T** ref) {
    T* element = *ref;
    if (element == nullptr) return;
    // The element must be active in this pool: its links are trusted to find its neighbours and
    // the count drops without a test.
    T* before = element->previous;
    if (before != nullptr)
        before->next = element->next;
    else
        activeHead = element->next;
    if (element->next != nullptr)
        element->next->previous = before;
    else
        activeTail = before;
    element->previous = nullptr;
    // The last element released is the next handed out. Only its links change; constructors run in
    // TakeArray alone, so its other members keep their old values.
    element->next = freeHead;
    freeHead = element;
    --activeCount;
    *ref = before;
}

template <class T>
bool TModelPool<T>::TakeArray(std::uint32_t count, zuno::IMemoryAllocator* from) {
    allocator = from;
    const std::size_t bytes = std::size_t{count} * sizeof(T);
    // The allocator takes a signed 32-bit size, so a larger total is refused before the cast could
    // make it negative.
    void* block = from != nullptr && bytes <= 0x7FFFFFFF
                      ? from->AllocateAligned(static_cast<std::int32_t>(bytes), 16, &kGameAllocInfo)
                      : nullptr;
    if (block == nullptr) return false;
    elements = static_cast<T*>(block);
    for (std::uint32_t i = 0; i < count; ++i) new (&elements[i]) T();
    capacity = count;
    ChainFreeList();
    return true;
}

template <class T>
void TModelPool<T>::ChainFreeList() {
    for (std::uint32_t i = 0; i < capacity; ++i) {
        elements[i].previous = nullptr;
        elements[i].next = i + 1 < capacity ? &elements[i + 1] : nullptr;
    }
    freeHead = capacity > 0 ? elements : nullptr;
    activeHead = nullptr;
    activeTail = nullptr;
    activeCount = 0;
}

template <class T>
void TModelPool<T>::FreeArray() {
    if (elements != nullptr) {
        for (std::uint32_t i = 0; i < capacity; ++i) elements[i].~T();
        allocator->Free(elements);
    }
    elements = nullptr;
    activeHead = nullptr;
    activeTail = nullptr;
    freeHead = nullptr;
    activeCount = 0;
    capacity = 0;
}

// The template bodies live in this file, so a pool of another element type needs its own line here
// to link.
template class TModelPool<CModelInstance>;
template class TModelPool<CPooledModelObject>;
template class TModelPool<CBonePalette>;

int CModelInstancePool::Init(zuno::IMemoryAllocator* from) {
    // TakeArray overwrites `elements` and `allocator`, so the old array must go back to its own
    // allocator first.
    Free();
    return TakeArray(kCapacity, from) ? 1 : 0;
}

void CModelInstancePool::Free() {
    FreeArray();
}

int CMotionObjectPool::Init(zuno::IMemoryAllocator* from) {
    Free();
    return TakeArray(kCapacity, from) ? 1 : 0;
}

void CMotionObjectPool::Free() {
    // The destructors take each object back to the plain attachment; what a user left bound stays its
    // user's to release.
    FreeArray();
}

int CBonePalettePool::Init(std::uint32_t count, zuno::IMemoryAllocator* from) {
    Free();
    return TakeArray(count, from) ? 1 : 0;
}

void CBonePalettePool::Free() {
    // Palettes hold their matrix blocks as bare pointers that no destructor frees, so the blocks
    // go before the array that names them. They must come from the pool's own allocator.
    for (std::uint32_t i = 0; elements != nullptr && i < capacity; ++i) {
        for (float*& block : elements[i].matrices) {
            if (block != nullptr) allocator->Free(block);
            block = nullptr;
        }
    }
    FreeArray();
}
