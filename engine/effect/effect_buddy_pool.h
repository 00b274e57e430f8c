// The particle memory pool: a buddy allocator inside one allocation of a power-of-two size, from which
// particle emitters take whole particle blocks, and the standalone blocks that emitters without a pool take
// from an allocator. Every block starts with a 32-byte header; the particle slots follow it.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"

namespace zuno {

class IMemoryAllocator;

inline constexpr std::uint16_t kParticleBlockTop = 0x1;         // the pool header lies 32 bytes before
inline constexpr std::uint16_t kParticleBlockInUse = 0x2;       // the block's own segment is taken
inline constexpr std::uint16_t kParticleBlockStandalone = 0x4;  // allocated on its own from an allocator

// A block spans 2^order bytes; its own segment is its first 2^(order - depth) bytes, and for k = 1 .. depth a
// buddy block of order (order - k) starts at 2^(order - k). Links are 32-bit offsets counted from the field
// that holds them (0 = none), so the header keeps its 32 bytes on 64-bit hosts.
struct S_PARTICLE_BLOCK {
    std::uint8_t order;
    std::uint8_t depth;
    std::uint16_t flags;
    std::uint32_t freeBytes;  // free bytes in this block's subtree
    std::uint32_t size;       // 2^order, or the allocated size of a standalone block
    std::uint16_t slotCapacity;
    std::uint16_t liveSlots;
    std::int32_t previousLink;
    std::int32_t nextLink;
    std::uint32_t freeSlotChain;  // the emitter types' own words
    std::uint32_t liveSlotChain;

    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this); }
};
static_assert(sizeof(S_PARTICLE_BLOCK) == 32);

// The 32 bytes before a pool's top block (and before a standalone block, which has no lock).
struct S_PARTICLE_POOL_HEADER {
    win32::CRITICAL_SECTION section;
    std::uint32_t hasLock;
    IMemoryAllocator* allocator;
    std::uint8_t reserved[32 - sizeof(win32::CRITICAL_SECTION) - 4 - sizeof(IMemoryAllocator*)];
};
static_assert(sizeof(S_PARTICLE_POOL_HEADER) == 32);

// Lock order: a pool's lock is taken on its own, around one search or one free; it never nests with the
// effect lock or the engine's locks (the pool's own allocation and release happen outside it).
class EffectBuddyPool {
public:
    static constexpr int kMinOrder = 10;
    static constexpr std::uint32_t kHeaderSize = 32;

    // A pool of the smallest power of two of at least 1,024 that holds size bytes (tag 9): its top block, or
    // null when the allocation fails or the size is above 2^30.
    static S_PARTICLE_BLOCK* Create(IMemoryAllocator* allocator, std::uint32_t size);
    // A block with at least size bytes after its header, or null. Any thread.
    static S_PARTICLE_BLOCK* Allocate(S_PARTICLE_BLOCK* pool, std::uint32_t size);
    // Returns a block to its pool; a standalone block is destroyed. Any thread.
    static void Free(S_PARTICLE_BLOCK* block);
    // Deletes the pool's lock and frees its allocation.
    static void Destroy(S_PARTICLE_BLOCK* pool);
    static S_PARTICLE_POOL_HEADER* FindHeader(S_PARTICLE_BLOCK* block);
    // A block on its own for count slots of stride bytes (tag 9, zeroed), in use, with no free bytes: the
    // emitter types lay out its slots. Null without an allocator or when the allocation fails.
    static S_PARTICLE_BLOCK* CreateStandaloneBlock(IMemoryAllocator* allocator, std::uint32_t stride,
                                                   std::uint32_t count);
    // The smallest order of at least 10 whose block holds bytes.
    static int OrderFor(std::uint64_t bytes);
};

// An emitter's list of blocks; only the thread that updates the emitter touches it.
class ParticleBlockList {
public:
    static S_PARTICLE_BLOCK* Next(S_PARTICLE_BLOCK* block);
    static S_PARTICLE_BLOCK* Previous(S_PARTICLE_BLOCK* block);
    // Links block after the last block reachable from head and clears its next link.
    static void Append(S_PARTICLE_BLOCK* head, S_PARTICLE_BLOCK* block);
    // Joins the block's neighbours to each other and clears both of its links.
    static void Unlink(S_PARTICLE_BLOCK* block);
};

}  // namespace zuno
