// Small routines the stage's records share: releasing a resource array, the bounds of a box through a
// matrix, and the bounds callback of the stage object lists' element descriptor.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"

// Drops the reference of every non-null entry, clears it, and frees the array.
template <class T>
void ReleaseResourceArray(T** array, std::uint32_t count, zuno::IMemoryAllocator* allocator) {
    if (array == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (array[i] == nullptr) continue;
        array[i]->Release();
        array[i] = nullptr;
    }
    allocator->Free(array);
}

// The axis-aligned bounds of a box (min and max of four components each) under a row-vector matrix: out is
// the bounds' min then max. The fourth component takes part in the centre, not in the reach.
void TransformBoxBounds(const float matrix[16], const float boxMin[4], const float boxMax[4], float out[8]);

// The first four floats of a 32-byte bounds record into low, the next four into high.
void SplitBounds(const void* record, float low[4], float high[4]);
