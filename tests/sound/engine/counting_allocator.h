// An engine allocator that passes every call to a thread-safe heap and keeps each live block's tag and
// alignment, so a test sees what a creator asked for and that its Destroy gave every block back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/core/memory_allocator.h"

namespace zuno_test {

// The heap lives in the allocator's own buffer and does the real work; the mutex here guards only
// the block map and the foreign-free count. Keep records new blocks, Move re-records reallocated
// ones and Free drops them.
class CCountingAllocator final : public zuno::IMemoryAllocator {
public:
    struct SBlock {
        std::uint32_t tag;
        std::int32_t alignment;  // 0 for an unaligned allocation
    };

    // The heap is set up over the buffer, so the buffer must never be resized afterwards.
    CCountingAllocator() : buffer(kHeapBytes) { heap.Inner().Setup(buffer.data(), kHeapBytes, 32); }

    // Live blocks by address.
    std::map<const void*, SBlock> Live() {
        // The map is returned as a copy, so a test can walk it without holding the lock.
        std::lock_guard<std::mutex> guard(mutex);
        return live;
    }
    std::size_t LiveCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return live.size();
    }
    // Frees of a pointer this allocator did not hand out.
    int ForeignFrees() {
        std::lock_guard<std::mutex> guard(mutex);
        return foreignFrees;
    }

    std::int32_t LargestFreeBlock() override { return heap.LargestFreeBlock(); }
    std::int32_t BytesInUseByTag(std::uint32_t tag) override { return heap.BytesInUseByTag(tag); }
    std::int32_t BytesInUse() override { return heap.BytesInUse(); }
    std::int32_t TotalSize() override { return heap.TotalSize(); }
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        return Keep(heap.Allocate(size, info), info, 0);
    }
    void* AllocateAligned(std::int32_t size, std::int32_t alignment,
                          const zuno::S_ALLOCATION_INFO* info) override {
        return Keep(heap.AllocateAligned(size, alignment, info), info, alignment);
    }
    void* Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        // The heap call is evaluated before Move takes the mutex, so the lock is not held during
        // the reallocation.
        return Move(pointer, heap.Reallocate(pointer, size, info), info, 0);
    }
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const zuno::S_ALLOCATION_INFO* info) override {
        return Move(pointer, heap.ReallocateAligned(pointer, size, alignment, info), info, alignment);
    }
    void Free(void* pointer) override {
        // Freeing null is allowed and is not counted as a foreign free.
        if (pointer == nullptr) return;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // The record goes before the block does: once the heap has the block back, another
            // thread may be given the same address, and a late erase would remove that thread's
            // record. A foreign pointer is counted and never reaches the heap.
            if (live.erase(pointer) == 0) {
                ++foreignFrees;
                return;
            }
        }
        heap.Free(pointer);
    }
    std::int32_t CountUsedBlocks() override { return heap.CountUsedBlocks(); }
    std::int32_t PeakBytesInUse() override { return heap.PeakBytesInUse(); }
    void ResetPeak() override { heap.ResetPeak(); }
    std::int32_t BlockSize(const void* pointer) override { return heap.BlockSize(pointer); }
    bool IsThreadSafe() override { return true; }
    zuno::S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override {
        return heap.GetAllocationInfo(pointer);
    }

private:
    // 4 MiB, or 4194304 bytes, for everything a test allocates through this object.
    static constexpr std::int64_t kHeapBytes = 4 << 20;

    void* Keep(void* pointer, const zuno::S_ALLOCATION_INFO* info, std::int32_t alignment) {
        if (pointer != nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            // A block allocated without info is listed under the tag 0xFFFFFFFF.
            live[pointer] = {info != nullptr ? info->tag : 0xFFFFFFFFu, alignment};
        }
        return pointer;
    }

    void* Move(void* from, void* to, const zuno::S_ALLOCATION_INFO* info, std::int32_t alignment) {
        // A null result leaves the old block's record alone, and Keep then adds nothing. When the
        // block stays at its address, the record is erased and written again with the new tag and
        // alignment.
        if (to != nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            live.erase(from);
        }
        return Keep(to, info, alignment);
    }

    // Members are destroyed in reverse order, so the buffer has to stay declared before the heap
    // that lies in it.
    std::vector<std::uint8_t> buffer;
    zuno::CSafeMemoryAllocator heap;
    std::mutex mutex;
    std::map<const void*, SBlock> live;
    int foreignFrees = 0;
};

}  // namespace zuno_test
