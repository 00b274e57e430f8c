/*
 * Hands out particle memory by splitting one power-of-two allocation into halves, and joins the
 * halves again when they come back. Allocate takes the pool's lock and lets Search descend from
 * the given block; Free climbs from the returned block to the top, merging where it can. Both keep
 * freeBytes in step with the free bytes of a block's subtree, which lets Search drop a full branch
 * without entering it. A standalone block shares the header layout but has no lock, and freeing it
 * releases its whole allocation.
 */
#include "engine/effect/effect_buddy_pool.h"

#include <cstddef>
#include <cstring>

#include <sanitizer/asan_interface.h>

#include "engine/core/memory_allocator.h"

// In the sanitizer build the free space of a pool is unaddressable: only block headers and the segments
// handed out can be touched, so a particle written past its block is reported.

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kEffectAllocInfo = {9, 0};
// At order 30 the byte count given to the allocator, 2^30 + 32, still fits its signed 32-bit
// parameter.
constexpr int kMaxOrder = 30;

S_PARTICLE_BLOCK* BlockAt(S_PARTICLE_BLOCK* block, std::ptrdiff_t offset) {
    return reinterpret_cast<S_PARTICLE_BLOCK*>(block->Bytes() + offset);
}

// A block of order 12 at depth 2 keeps 2^10 = 1024 bytes for itself; its buddies lie at offsets
// 2048 and 1024.
std::uint32_t OwnSegment(const S_PARTICLE_BLOCK* block) {
    return 1u << (block->order - block->depth);
}

// The buddy split off last starts where the own segment ends and has the same size, so it is the
// one to absorb first.
S_PARTICLE_BLOCK* SmallestBuddy(S_PARTICLE_BLOCK* block) {
    return BlockAt(block, OwnSegment(block));
}

// Both tests are needed: a block handed out unsplit also has depth 0, and a free own segment may
// still have buddies in use.
bool IsWholeAndFree(const S_PARTICLE_BLOCK* block) {
    return block->depth == 0 && (block->flags & kParticleBlockInUse) == 0;
}

// The own segment's bytes after the header become unaddressable again (free space).
void PoisonOwnSegment(S_PARTICLE_BLOCK* block) {
    ASAN_POISON_MEMORY_REGION(block->Bytes() + EffectBuddyPool::kHeaderSize,
                              OwnSegment(block) - EffectBuddyPool::kHeaderSize);
}

class CPoolLock {
public:
    explicit CPoolLock(S_PARTICLE_POOL_HEADER* header)
        : section(header->hasLock != 0 ? &header->section : nullptr) {
        if (section != nullptr) win32::EnterCriticalSection(section);
    }
    ~CPoolLock() { Unlock(); }
    // Clearing section keeps the destructor from leaving the lock a second time after an explicit
    // call.
    void Unlock() {
        if (section != nullptr) win32::LeaveCriticalSection(section);
        section = nullptr;
    }

private:
    win32::CRITICAL_SECTION* section;
};

// Finds a block whose own segment is exactly 2^order bytes. An order above the block's own fails
// the first test, because freeBytes cannot exceed the block's span, so i below is not negative.
S_PARTICLE_BLOCK* Search(S_PARTICLE_BLOCK* block, int order) {
    const std::uint32_t wanted = 1u << order;
    if (block->freeBytes < wanted) return nullptr;
    const int n = block->order;
    const int d = block->depth;
    int i = n - order;
    const bool ownInUse = (block->flags & kParticleBlockInUse) != 0;
    if (d == i && !ownInUse) {
        block->flags |= kParticleBlockInUse;
        block->freeBytes -= wanted;
        ASAN_UNPOISON_MEMORY_REGION(block->Bytes() + EffectBuddyPool::kHeaderSize,
                                    wanted - EffectBuddyPool::kHeaderSize);
        return block;
    }
    // A taken own segment cannot be split, so only existing buddies remain. Order 12 at depth 1,
    // in use, asked for order 10: i drops from 2 to 1 and only the buddy at 2048 is searched.
    if (d < i && ownInUse) i = d;
    if (d < i) {
        // Splits the free own segment down to the wanted size. Order 12 at depth 0 asked for order
        // 10 gains buddies at 2048 and 1024, keeps its first 1024 bytes and is left with 3072
        // free.
        for (int depth = d + 1; depth <= i; ++depth) {
            S_PARTICLE_BLOCK* buddy = BlockAt(block, std::ptrdiff_t{1} << (n - depth));
            // The new header lies in poisoned free space, so it must be opened before the write;
            // the buddy's other bytes stay poisoned.
            ASAN_UNPOISON_MEMORY_REGION(buddy, sizeof(S_PARTICLE_BLOCK));
            *buddy = S_PARTICLE_BLOCK{};
            buddy->order = static_cast<std::uint8_t>(n - depth);
            buddy->freeBytes = 1u << (n - depth);
            buddy->size = 1u << (n - depth);
        }
        block->depth = static_cast<std::uint8_t>(i);
        block->flags |= kParticleBlockInUse;
        block->freeBytes -= wanted;
        ASAN_UNPOISON_MEMORY_REGION(block->Bytes() + EffectBuddyPool::kHeaderSize,
                                    wanted - EffectBuddyPool::kHeaderSize);
        return block;
    }
    // The smallest buddy that can hold the request first, so that large buddies stay whole.
    for (int j = i; j >= 1; --j) {
        if (j > d) continue;
        if (S_PARTICLE_BLOCK* found = Search(BlockAt(block, std::ptrdiff_t{1} << (n - j)), order)) {
            // Each level subtracts the amount as the recursion returns, and only on success, so a
            // failed search changes no count.
            block->freeBytes -= wanted;
            return found;
        }
    }
    return nullptr;
}

S_PARTICLE_BLOCK* TopOf(S_PARTICLE_BLOCK* block) {
    // A buddy of order k starts 2^k bytes after its parent, so stepping back by its own span
    // reaches that parent.
    while ((block->flags & kParticleBlockTop) == 0)
        block = BlockAt(block, -(std::ptrdiff_t{1} << block->order));
    return block;
}

S_PARTICLE_POOL_HEADER* HeaderOfTop(S_PARTICLE_BLOCK* top) {
    return reinterpret_cast<S_PARTICLE_POOL_HEADER*>(top->Bytes() - EffectBuddyPool::kHeaderSize);
}

void DestroyTop(S_PARTICLE_BLOCK* top) {
    S_PARTICLE_POOL_HEADER* header = HeaderOfTop(top);
    if (header->hasLock != 0) win32::DeleteCriticalSection(&header->section);
    // A standalone block's order is rounded up but its allocation is not, so 1 << order could
    // reach past the end; size is its real span.
    const std::uint32_t span = (top->flags & kParticleBlockStandalone) != 0 ? top->size : 1u << top->order;
    ASAN_UNPOISON_MEMORY_REGION(top, span);
    header->allocator->Free(header);
}

}  // namespace

int EffectBuddyPool::OrderFor(std::uint64_t bytes) {
    int order = kMinOrder;
    while ((std::uint64_t{1} << order) < bytes) ++order;
    return order;
}

S_PARTICLE_BLOCK* EffectBuddyPool::Create(IMemoryAllocator* allocator, std::uint32_t size) {
    if (allocator == nullptr) return nullptr;
    const int order = OrderFor(size);
    if (order > kMaxOrder) return nullptr;
    void* memory = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(kHeaderSize + (1u << order)),
                                                    16, &kEffectAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<S_PARTICLE_POOL_HEADER*>(memory);
    header->allocator = allocator;
    win32::InitializeCriticalSection(&header->section);
    header->hasLock = 1;
    auto* top = reinterpret_cast<S_PARTICLE_BLOCK*>(header + 1);
    // Depth, slot counts and links are already 0 from the zeroed allocation.
    top->order = static_cast<std::uint8_t>(order);
    top->flags = kParticleBlockTop;
    top->freeBytes = 1u << order;
    top->size = 1u << order;
    PoisonOwnSegment(top);
    return top;
}

S_PARTICLE_BLOCK* EffectBuddyPool::Allocate(S_PARTICLE_BLOCK* pool, std::uint32_t size) {
    if (pool == nullptr) return nullptr;
    // The header counts towards the order: 1000 bytes become 1032 and take order 11, a 2048-byte
    // segment. The 64-bit sum keeps a size near 2^32 from wrapping to a small request.
    const int order = OrderFor(std::uint64_t{size} + kHeaderSize);
    // Larger than any pool: fails without a search.
    if (order > kMaxOrder) return nullptr;
    // A standalone block has freeBytes 0, so this search returns null at its first test.
    if ((pool->flags & kParticleBlockStandalone) != 0) return Search(pool, order);
    CPoolLock lock(FindHeader(pool));
    return Search(pool, order);
}

void EffectBuddyPool::Free(S_PARTICLE_BLOCK* block) {
    if (block == nullptr) return;
    CPoolLock lock(FindHeader(block));
    // size keeps the full span through splits, so order 12 at depth 2 gives 4096 >> 2 = 1024. This
    // must be read before the merge below lowers depth.
    const std::uint32_t freed = block->size >> block->depth;
    block->flags &= static_cast<std::uint16_t>(~kParticleBlockInUse);
    block->freeBytes += freed;
    while (block->depth > 0 && IsWholeAndFree(SmallestBuddy(block))) --block->depth;

    if ((block->flags & kParticleBlockTop) != 0) {
        if ((block->flags & kParticleBlockStandalone) != 0) {
            lock.Unlock();
            DestroyTop(block);
            return;
        }
        PoisonOwnSegment(block);
        return;
    }
    PoisonOwnSegment(block);

    // Offer the merge upwards while each child became whole and is its parent's smallest buddy; every
    // ancestor gains the freed bytes.
    bool merging = block->depth == 0;
    S_PARTICLE_BLOCK* child = block;
    for (;;) {
        S_PARTICLE_BLOCK* parent = BlockAt(child, -(std::ptrdiff_t{1} << child->order));
        // The orders differ by exactly the parent's depth only for its smallest buddy. A parent of
        // order 12 at depth 2 can absorb a child of order 10 now, but one of order 11 must wait
        // for that merge.
        if (merging && parent->order == child->order + parent->depth &&
            (parent->flags & kParticleBlockInUse) == 0) {
            while (parent->depth > 0 && IsWholeAndFree(SmallestBuddy(parent))) --parent->depth;
            PoisonOwnSegment(parent);
        }
        // Once a parent stays split or in use, nothing above it can merge, but the climb goes on
        // for the counts: a missed one would make Search reject a branch that has room.
        merging = merging && parent->depth == 0;
        parent->freeBytes = parent->depth == 0 && (parent->flags & kParticleBlockInUse) == 0
                                ? 1u << parent->order
                                : parent->freeBytes + freed;
        if ((parent->flags & kParticleBlockTop) != 0) break;
        child = parent;
    }
}

void EffectBuddyPool::Destroy(S_PARTICLE_BLOCK* pool) {
    if (pool != nullptr) DestroyTop(pool);
}

S_PARTICLE_POOL_HEADER* EffectBuddyPool::FindHeader(S_PARTICLE_BLOCK* block) {
    return HeaderOfTop(TopOf(block));
}

S_PARTICLE_BLOCK* EffectBuddyPool::CreateStandaloneBlock(IMemoryAllocator* allocator, std::uint32_t stride,
                                                         std::uint32_t count) {
    if (allocator == nullptr) return nullptr;
    const std::uint64_t slots = std::uint64_t{stride} * count;
    const int order = OrderFor(slots);
    if (order > kMaxOrder) return nullptr;
    // Room for the pool header, the block header and the slots: 100 slots of 48 bytes take 4800 +
    // 64 = 4864 bytes, while size below leaves out the pool header and becomes 4832.
    void* memory = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(slots + 2 * kHeaderSize), 16,
                                                    &kEffectAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<S_PARTICLE_POOL_HEADER*>(memory);
    header->allocator = allocator;
    auto* block = reinterpret_cast<S_PARTICLE_BLOCK*>(header + 1);
    block->order = static_cast<std::uint8_t>(order);
    block->flags = kParticleBlockTop | kParticleBlockInUse | kParticleBlockStandalone;
    block->size = static_cast<std::uint32_t>(slots + kHeaderSize);
    return block;
}

namespace {

// The offset counts from the link field, not from the block: a block at 0x1000 has nextLink at
// 0x1014, so a next block at 0x1400 is stored as 0x3EC.
S_PARTICLE_BLOCK* FollowLink(std::int32_t* link) {
    if (*link == 0) return nullptr;
    return reinterpret_cast<S_PARTICLE_BLOCK*>(reinterpret_cast<std::uint8_t*>(link) + *link);
}

// Every block of one list lies in the engine's heaps, well inside 2 GiB of one another.
void SetLink(std::int32_t* link, S_PARTICLE_BLOCK* target) {
    *link = target == nullptr ? 0
                              : static_cast<std::int32_t>(reinterpret_cast<std::uint8_t*>(target) -
                                                          reinterpret_cast<std::uint8_t*>(link));
}

}  // namespace

S_PARTICLE_BLOCK* ParticleBlockList::Next(S_PARTICLE_BLOCK* block) {
    return FollowLink(&block->nextLink);
}

S_PARTICLE_BLOCK* ParticleBlockList::Previous(S_PARTICLE_BLOCK* block) {
    return FollowLink(&block->previousLink);
}

// head must not be null, and the walk covers the whole list. Blocks that followed the appended
// block before are cut off from it.
void ParticleBlockList::Append(S_PARTICLE_BLOCK* head, S_PARTICLE_BLOCK* block) {
    S_PARTICLE_BLOCK* last = head;
    while (S_PARTICLE_BLOCK* next = Next(last)) last = next;
    SetLink(&last->nextLink, block);
    SetLink(&block->previousLink, last);
    block->nextLink = 0;
}

// Both neighbours are read before a link changes. When the first block is unlinked, the caller
// must keep its successor as the new head. EffectBuddyPool::Free leaves these links alone, so a
// listed block has to be unlinked before it is freed.
void ParticleBlockList::Unlink(S_PARTICLE_BLOCK* block) {
    S_PARTICLE_BLOCK* previous = Previous(block);
    S_PARTICLE_BLOCK* next = Next(block);
    if (previous != nullptr) SetLink(&previous->nextLink, next);
    if (next != nullptr) SetLink(&next->previousLink, previous);
    block->previousLink = 0;
    block->nextLink = 0;
}

}  // namespace zuno
