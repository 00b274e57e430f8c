/*
 * Empties a buffer pair part by part, clearing each pointer so that a second call finds nothing
 * left to free.
 */
#include "engine/core/buffer_pair.h"

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"

void ReleaseBufferPair(S_BUFFER_PAIR* pair) {
    if (pair->primaryBlock != nullptr) {
        // The free goes through the stored allocator, so that pointer is cleared only afterwards.
        pair->primaryAllocator->Free(pair->primaryBlock);
        pair->primaryAllocator = nullptr;
        pair->primaryBlock = nullptr;
        for (std::uint32_t& word : pair->primaryWords) word = 0;
    }
    if (pair->resource != nullptr) {
        pair->resource->Release();
        pair->resource = nullptr;
    }
    if (pair->secondaryBlock != nullptr) {
        pair->secondaryAllocator->Free(pair->secondaryBlock);
        pair->secondaryBlock = nullptr;
    }
}
