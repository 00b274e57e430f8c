// Blocks of one size kept and handed out again in front of another allocator: objects the battle makes
// and ends all the time (the mission's message generators) take their memory from blocks reserved at
// set-up, so that the battle's frames allocate nothing. A request larger than a block, or one made while
// every block is out, goes to the allocator behind, as does the freeing of what it served.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"

class CKeptBlockAllocator final : public zuno::IMemoryAllocator {
public:
    static constexpr std::int32_t kMaxBlocks = 32;

    // Blocks of blockBytes (16-byte aligned) from base; none reserved yet.
    CKeptBlockAllocator(zuno::IMemoryAllocator* base, std::int32_t blockBytes);
    // Gives every reserved block back; a block still out is given back when it is freed.
    ~CKeptBlockAllocator() override;
    CKeptBlockAllocator(const CKeptBlockAllocator&) = delete;
    CKeptBlockAllocator& operator=(const CKeptBlockAllocator&) = delete;

    // Reserves blocks until count (at most kMaxBlocks) are kept; the number kept, fewer when the
    // allocator behind runs out.
    std::int32_t Reserve(std::int32_t count);
    std::int32_t KeptBlocks() const { return blockCount; }
    std::int32_t BlocksOut() const;

    std::int32_t LargestFreeBlock() override { return base->LargestFreeBlock(); }
    std::int32_t BytesInUseByTag(std::uint32_t tag) override { return base->BytesInUseByTag(tag); }
    std::int32_t BytesInUse() override { return base->BytesInUse(); }
    std::int32_t TotalSize() override { return base->TotalSize(); }
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override;
    void* AllocateAligned(std::int32_t size, std::int32_t alignment, const zuno::S_ALLOCATION_INFO* info) override;
    void* Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override;
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const zuno::S_ALLOCATION_INFO* info) override;
    void Free(void* pointer) override;
    std::int32_t CountUsedBlocks() override { return base->CountUsedBlocks(); }
    std::int32_t PeakBytesInUse() override { return base->PeakBytesInUse(); }
    void ResetPeak() override { base->ResetPeak(); }
    std::int32_t BlockSize(const void* pointer) override;
    bool IsThreadSafe() override { return false; }
    zuno::S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override;
    zuno::IMemoryAllocator* GetBaseAllocator() override { return base->GetBaseAllocator(); }

private:
    static constexpr std::int32_t kAlignment = 16;

    // The index of a reserved block, or -1.
    std::int32_t IndexOf(const void* pointer) const;

    zuno::IMemoryAllocator* base;
    std::int32_t blockBytes;
    std::int32_t blockCount = 0;
    void* blocks[kMaxBlocks] = {};
    bool out[kMaxBlocks] = {};
};
