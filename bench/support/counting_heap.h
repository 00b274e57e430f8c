// A heap over a buffer that counts its allocation requests, for benchmarks that check a loop allocates nothing.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"

class CCountingHeap final : public zuno::CMemoryAllocator {
public:
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        ++requests;
        return CMemoryAllocator::Allocate(size, info);
    }
    void* AllocateAligned(std::int32_t size, std::int32_t alignment, const zuno::S_ALLOCATION_INFO* info) override {
        ++requests;
        return CMemoryAllocator::AllocateAligned(size, alignment, info);
    }
    void* Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        ++requests;
        return CMemoryAllocator::Reallocate(pointer, size, info);
    }
    std::uint64_t requests = 0;
};
