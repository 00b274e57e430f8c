/*
 * Serves small requests from a fixed set of reserved blocks and passes the rest to the base
 * allocator. Reserve fills blocks, and the matching out flag says whether a block is handed out;
 * allocating and freeing a kept block only flips that flag. IndexOf decides for each pointer
 * coming back which side owns it. Nothing here locks, so calls must not overlap between threads.
 */
#include "game/battle/kept_block_allocator.h"

#include <algorithm>
#include <cstring>

#include "app/memory_pools.h"

// Rounds up to a multiple of 16 and at least one unit: 20 becomes 32, and 0 or less becomes 16.
CKeptBlockAllocator::CKeptBlockAllocator(zuno::IMemoryAllocator* base, std::int32_t blockBytes)
    : base(base), blockBytes((std::max(blockBytes, 1) + kAlignment - 1) / kAlignment * kAlignment) {}

CKeptBlockAllocator::~CKeptBlockAllocator() {
    for (std::int32_t i = 0; i < blockCount; ++i) {
        if (!out[i]) base->Free(blocks[i]);
    }
}

std::int32_t CKeptBlockAllocator::Reserve(std::int32_t count) {
    count = std::min(count, kMaxBlocks);
    // Counts blocks already kept, so Reserve(8) after Reserve(5) adds three, and a smaller count
    // changes nothing.
    while (blockCount < count) {
        void* block = base->AllocateAligned(blockBytes, kAlignment, &kGameAllocInfo);
        if (block == nullptr) break;
        blocks[blockCount] = block;
        out[blockCount] = false;
        ++blockCount;
    }
    return blockCount;
}

std::int32_t CKeptBlockAllocator::BlocksOut() const {
    return static_cast<std::int32_t>(std::count(out, out + blockCount, true));
}

std::int32_t CKeptBlockAllocator::IndexOf(const void* pointer) const {
    if (pointer == nullptr) return -1;
    for (std::int32_t i = 0; i < blockCount; ++i) {
        // Only a block's exact start matches; a pointer into its middle is taken for the base
        // allocator's.
        if (blocks[i] == pointer) return i;
    }
    return -1;
}

void* CKeptBlockAllocator::Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) {
    return AllocateAligned(size, kAlignment, info);
}

void* CKeptBlockAllocator::AllocateAligned(std::int32_t size, std::int32_t alignment,
                                           const zuno::S_ALLOCATION_INFO* info) {
    // The blocks are only 16-byte aligned, so a stricter alignment must go to the base. The info
    // argument is not recorded for a kept block.
    if (size >= 0 && size <= blockBytes && alignment <= kAlignment) {
        for (std::int32_t i = 0; i < blockCount; ++i) {
            if (out[i]) continue;
            out[i] = true;
            return blocks[i];
        }
    }
    return base->AllocateAligned(size, alignment, info);
}

void* CKeptBlockAllocator::Reallocate(void* pointer, std::int32_t size, const zuno::S_ALLOCATION_INFO* info) {
    return ReallocateAligned(pointer, size, kAlignment, info);
}

void* CKeptBlockAllocator::ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                                             const zuno::S_ALLOCATION_INFO* info) {
    const std::int32_t index = IndexOf(pointer);
    if (index < 0) return pointer == nullptr ? AllocateAligned(size, alignment, info)
                                             : base->ReallocateAligned(pointer, size, alignment, info);
    // The block already has room, so growing or shrinking within it keeps the address and
    // contents.
    if (size >= 0 && size <= blockBytes && alignment <= kAlignment) return pointer;
    void* moved = base->AllocateAligned(size, alignment, info);
    // On failure the old block stays out and intact, still the caller's to free.
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, pointer, static_cast<std::size_t>(blockBytes));
    out[index] = false;
    return moved;
}

void CKeptBlockAllocator::Free(void* pointer) {
    const std::int32_t index = IndexOf(pointer);
    if (index >= 0) {
        out[index] = false;
    } else if (pointer != nullptr) {
        base->Free(pointer);
    }
}

std::int32_t CKeptBlockAllocator::BlockSize(const void* pointer) {
    // A kept block reports its full rounded size, not the size that was asked for.
    return IndexOf(pointer) >= 0 ? blockBytes : base->BlockSize(pointer);
}

zuno::S_ALLOCATION_INFO* CKeptBlockAllocator::GetAllocationInfo(void* pointer) {
    return base->GetAllocationInfo(pointer);
}
