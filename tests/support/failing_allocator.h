// A heap over its own buffer that can refuse one allocation: the k-th request from when it was armed
// (counting every Allocate* and Reallocate* call) answers null, the ones before and after are served.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/memory_allocator.h"

// Puts a refusal check in front of a real heap. The six allocating calls pass through Refused
// first, and a refused one never reaches the heap, so its blocks and statistics stay as they were.
// Free and the queries go straight through and do not count as requests.
class CFailingAllocator final : public zuno::IMemoryAllocator {
public:
    explicit CFailingAllocator(std::int64_t bytes) : buffer(new std::uint8_t[bytes]) {
        heap.Setup(buffer.get(), bytes, 64);
    }

    // The `k`-th request from now (1 is the next) fails; 0 fails none.
    void FailRequest(std::int32_t k) {
        // Restarting the count makes k relative to this call. After FailRequest(2) the next
        // request raises the count to 1 and is served, the second raises it to 2 and gets null,
        // and the third is served again.
        requests = 0;
        failAt = k;
    }
    // Requests since the last FailRequest, or since construction, with the refused one included.
    std::int32_t Requests() const { return requests; }

    std::int32_t LargestFreeBlock() override { return heap.LargestFreeBlock(); }
    std::int32_t BytesInUseByTag(std::uint32_t tag) override { return heap.BytesInUseByTag(tag); }
    std::int32_t BytesInUse() override { return heap.BytesInUse(); }
    std::int32_t TotalSize() override { return heap.TotalSize(); }
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        return Refused() ? nullptr : heap.Allocate(size, info);
    }
    void* AllocateZeroed(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        return Refused() ? nullptr : heap.AllocateZeroed(size, info);
    }
    void* AllocateAligned(std::int32_t size, std::int32_t alignment,
                          const zuno::S_ALLOCATION_INFO* info) override {
        return Refused() ? nullptr : heap.AllocateAligned(size, alignment, info);
    }
    void* AllocateAlignedZeroed(std::int32_t size, std::int32_t alignment,
                                const zuno::S_ALLOCATION_INFO* info) override {
        return Refused() ? nullptr : heap.AllocateAlignedZeroed(size, alignment, info);
    }
    void* Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        // On a refusal the old block is untouched and still belongs to the caller, who must free
        // it.
        return Refused() ? nullptr : heap.Reallocate(pointer, size, info);
    }
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const zuno::S_ALLOCATION_INFO* info) override {
        return Refused() ? nullptr : heap.ReallocateAligned(pointer, size, alignment, info);
    }
    void Free(void* pointer) override { heap.Free(pointer); }
    std::int32_t CountUsedBlocks() override { return heap.CountUsedBlocks(); }
    std::int32_t PeakBytesInUse() override { return heap.PeakBytesInUse(); }
    void ResetPeak() override { heap.ResetPeak(); }
    std::int32_t BlockSize(const void* pointer) override { return heap.BlockSize(pointer); }
    // The request count is a plain integer changed without a lock, so use from several threads at
    // once is ruled out.
    bool IsThreadSafe() override { return false; }
    zuno::S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override {
        return heap.GetAllocationInfo(pointer);
    }

private:
    // The count is raised before the comparison, so it is at least 1 here and a failAt of 0 does
    // not match.
    bool Refused() { return ++requests == failAt; }

    // Declared before the heap, so it is destroyed after it and the heap's memory outlives the
    // heap object.
    std::unique_ptr<std::uint8_t[]> buffer;
    zuno::CMemoryAllocator heap;
    std::int32_t requests = 0;
    std::int32_t failAt = 0;
};
