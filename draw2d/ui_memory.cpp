/*
 * Routes UI allocations and frees to one game memory pool, answering null when that pool does not
 * exist.
 */
#include "draw2d/ui_memory.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

void* AllocUiMemory(std::int32_t bytes) {
    zuno::IMemoryAllocator* pool = GetPool(kUiPool);
    return pool != nullptr ? pool->Allocate(bytes, &kGameAllocInfo) : nullptr;
}

void FreeUiMemory(void* block) {
    if (block != nullptr) GetPool(kUiPool)->Free(block);
}
