/*
 * Growth, insertion and release for the pointer array, with GrowFor as the one place that enlarges
 * the storage.
 */
#include "app/ptr_array.h"

#include <cstring>
#include <limits>

#include "app/memory_pools.h"

bool CPtrArray::GrowFor(std::int32_t more) {
    // Widened to 64 bits so that a large count plus more cannot overflow.
    const std::int64_t shortfall = std::int64_t{count} + more - capacity;
    if (shortfall <= 0) return true;
    // Rounds the shortfall up to whole steps: count 64, capacity 64 and more 136 give a shortfall
    // of 136, three steps, and a new capacity of 256.
    const std::int64_t grown = capacity + (shortfall + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    const std::int64_t bytes = grown * static_cast<std::int64_t>(sizeof(void*));
    if (bytes > std::numeric_limits<std::int32_t>::max()) return false;
    zuno::IMemoryAllocator* allocator = GetPool(kStoragePool);
    if (allocator == nullptr) return false;
    void* storage = allocator->Reallocate(items, static_cast<std::int32_t>(bytes), &kGameAllocInfo);
    if (storage == nullptr) return false;
    items = static_cast<void**>(storage);
    capacity = static_cast<std::int32_t>(grown);
    return true;
}

bool CPtrArray::InsertAt(std::uint32_t index, void* p) {
    if (index > static_cast<std::uint32_t>(count) || !GrowFor(1)) return false;
    // Reads items after GrowFor, which may have moved the storage. An index equal to count moves
    // nothing and appends.
    std::memmove(items + index + 1, items + index, (static_cast<std::size_t>(count) - index) * sizeof(void*));
    items[index] = p;
    ++count;
    return true;
}

void ReleaseArrayStorage(CPtrArray* array) {
    if (array->items != nullptr) {
        if (zuno::IMemoryAllocator* allocator = GetPool(CPtrArray::kStoragePool)) allocator->Free(array->items);
    }
    array->items = nullptr;
    array->count = 0;
    array->capacity = 0;
}
