/*
 * Tests a buddy pool that splits a power-of-two block into halves, hands segments out and merges
 * them again when they are freed. A block's header sits at the start of its own segment and takes
 * 32 bytes, so user data begins there and sizes are rounded up with the header included. Pools are
 * created from an allocator, used, and destroyed after their blocks are freed, while a standalone
 * block returns its memory on its own free. A recursive check compares the stored free counts with
 * the tree, and the random and threaded tests rely on it.
 */
#include "engine/effect/effect_buddy_pool.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/failing_allocator.h"

namespace {

using zuno::EffectBuddyPool;
using zuno::S_PARTICLE_BLOCK;

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// The offset is in bytes from the block's own start, which is where a buddy's header is found.
S_PARTICLE_BLOCK* At(S_PARTICLE_BLOCK* block, std::uint32_t offset) {
    return reinterpret_cast<S_PARTICLE_BLOCK*>(block->Bytes() + offset);
}

// Walks a block's subtree and checks its free count against its own segment and its buddies; answers the
// subtree's free bytes and gathers the live segments (address, length).
std::uint32_t CheckSubtree(S_PARTICLE_BLOCK* block, std::map<std::uintptr_t, std::uint32_t>* live) {
    // Each split gives away the upper half. A block of order 13 and depth 2 keeps 2048 bytes, with
    // buddies at offsets 4096 and 2048 that cover the remaining 6144.
    const std::uint32_t own = 1u << (block->order - block->depth);
    std::uint32_t free = 0;
    if ((block->flags & zuno::kParticleBlockInUse) != 0) {
        (*live)[Address(block)] = own;
    } else {
        free += own;
    }
    for (int k = 1; k <= block->depth; ++k) free += CheckSubtree(At(block, 1u << (block->order - k)), live);
    // A non-fatal check, since ASSERT macros need a void function and this one returns the sum.
    EXPECT_EQ(block->freeBytes, free) << "block at order " << int(block->order);
    return free;
}

class EffectBuddyPoolTest : public ::testing::Test {
protected:
    // 8 MiB, enough for the largest pool used here, which has order 22 and takes 4 MiB plus its
    // header.
    CFailingAllocator heap{8 << 20};
};

TEST_F(EffectBuddyPoolTest, TheOrderIsTheSmallestPowerOfTwoOfAtLeast1024) {
    struct Case {
        std::uint32_t size;
        int order;
    };
    // Size 0 gets the minimum of 1024, an exact power such as 2097152 keeps its order 21, and one
    // byte more doubles the pool.
    for (const Case& c : {Case{0, 10}, Case{1500, 11}, Case{2097152, 21}, Case{2097153, 22}}) {
        S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, c.size);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->order, c.order) << c.size;
        EXPECT_EQ(pool->freeBytes, 1u << c.order);
        EXPECT_EQ(pool->flags, zuno::kParticleBlockTop);
        EXPECT_EQ(EffectBuddyPool::FindHeader(pool)->allocator, &heap);
        EffectBuddyPool::Destroy(pool);
    }
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(EffectBuddyPoolTest, RequestsTakeTheSmallestBlockThatHoldsTheirHeader) {
    S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 8192);
    // 992 + 32 is exactly 1024, order 10; one byte more makes 1025 and needs order 11.
    S_PARTICLE_BLOCK* small = EffectBuddyPool::Allocate(pool, 992);
    S_PARTICLE_BLOCK* larger = EffectBuddyPool::Allocate(pool, 993);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(small->order - small->depth, 10);
    EXPECT_EQ(larger->order - larger->depth, 11);
    EXPECT_EQ(pool->freeBytes, 8192u - 1024u - 2048u);
    // Both segments are filled to their last byte, 32 + 992 and 32 + 2016. A segment shorter than
    // its order claims would let this overwrite a neighbour's header and upset the merge below.
    std::memset(small->Bytes() + 32, 0xAB, 992);
    std::memset(larger->Bytes() + 32, 0xCD, 2016);
    EffectBuddyPool::Free(small);
    EffectBuddyPool::Free(larger);
    EXPECT_EQ(pool->depth, 0);
    EXPECT_EQ(pool->freeBytes, 8192u);
    EffectBuddyPool::Destroy(pool);
}

TEST_F(EffectBuddyPoolTest, FreeingBothHalvesInEitherOrderMergesTheParent) {
    for (bool firstHalfFirst : {true, false}) {
        S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 2048);
        // 500 + 32 needs the minimum segment of 1024, so two requests fill the 2048-byte pool.
        S_PARTICLE_BLOCK* a = EffectBuddyPool::Allocate(pool, 500);
        S_PARTICLE_BLOCK* b = EffectBuddyPool::Allocate(pool, 500);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(pool->freeBytes, 0u);
        EXPECT_EQ(EffectBuddyPool::Allocate(pool, 1), nullptr);
        EffectBuddyPool::Free(firstHalfFirst ? a : b);
        EffectBuddyPool::Free(firstHalfFirst ? b : a);
        EXPECT_EQ(pool->depth, 0) << firstHalfFirst;
        EXPECT_EQ(pool->freeBytes, 2048u);
        // The lower half shares its header with the pool itself, so the in-use flag must be gone
        // from the top block too.
        EXPECT_EQ(pool->flags, zuno::kParticleBlockTop);
        EffectBuddyPool::Destroy(pool);
    }
}

TEST_F(EffectBuddyPoolTest, AnOversizedRequestFailsAndLeavesThePoolAsItWas) {
    S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 4096);
    // The size equals the pool, but with the 32-byte header it no longer fits.
    EXPECT_EQ(EffectBuddyPool::Allocate(pool, 4096), nullptr);
    // Adding 32 to this size wraps to 31 in 32 bits, which would look like a tiny request if the
    // sum were not guarded.
    EXPECT_EQ(EffectBuddyPool::Allocate(pool, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(pool->depth, 0);
    EXPECT_EQ(pool->freeBytes, 4096u);
    EffectBuddyPool::Destroy(pool);
}

TEST_F(EffectBuddyPoolTest, AFailedAllocationGivesNoPool) {
    // Covers both ways to have no memory: an allocator whose request fails, and no allocator at
    // all.
    heap.FailRequest(1);
    EXPECT_EQ(EffectBuddyPool::Create(&heap, 4096), nullptr);
    EXPECT_EQ(EffectBuddyPool::Create(nullptr, 4096), nullptr);
}

TEST_F(EffectBuddyPoolTest, AStandaloneBlockDiesOnItsFree) {
    EXPECT_EQ(EffectBuddyPool::CreateStandaloneBlock(nullptr, 64, 10), nullptr);
    S_PARTICLE_BLOCK* block = EffectBuddyPool::CreateStandaloneBlock(&heap, 100, 30);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->order, 12);
    // 100 times 30 plus the 32-byte header gives 3032. The order of 12 is the next power of two,
    // 4096, but the size keeps the exact sum.
    EXPECT_EQ(block->size, 3032u);
    EXPECT_EQ(block->freeBytes, 0u);
    EXPECT_EQ(block->flags,
              zuno::kParticleBlockTop | zuno::kParticleBlockInUse | zuno::kParticleBlockStandalone);
    EXPECT_EQ(EffectBuddyPool::FindHeader(block)->hasLock, 0u);
    // The block counts as fully used, with no free bytes, so nothing can be carved from it.
    EXPECT_EQ(EffectBuddyPool::Allocate(block, 10), nullptr);
    EXPECT_GT(heap.BytesInUseByTag(9), 3000);
    EffectBuddyPool::Free(block);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(EffectBuddyPoolTest, BlockListsAppendAndUnlink) {
    S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 8192);
    S_PARTICLE_BLOCK* a = EffectBuddyPool::Allocate(pool, 100);
    S_PARTICLE_BLOCK* b = EffectBuddyPool::Allocate(pool, 100);
    S_PARTICLE_BLOCK* c = EffectBuddyPool::CreateStandaloneBlock(&heap, 16, 4);
    zuno::ParticleBlockList::Append(a, b);
    // Appending through the head goes to the tail, so c follows b rather than a. The list may also
    // mix pool blocks with a standalone one.
    zuno::ParticleBlockList::Append(a, c);
    EXPECT_EQ(zuno::ParticleBlockList::Next(a), b);
    EXPECT_EQ(zuno::ParticleBlockList::Next(b), c);
    EXPECT_EQ(zuno::ParticleBlockList::Previous(c), b);
    zuno::ParticleBlockList::Unlink(b);
    EXPECT_EQ(zuno::ParticleBlockList::Next(a), c);
    EXPECT_EQ(zuno::ParticleBlockList::Previous(c), a);
    // Unlinking clears the removed block's own links as well, so it no longer points into the
    // list.
    EXPECT_EQ(zuno::ParticleBlockList::Next(b), nullptr);
    EXPECT_EQ(zuno::ParticleBlockList::Previous(b), nullptr);
    // This returns c's memory to the heap directly, while b and a only go back to the pool, whose
    // memory is released by Destroy.
    EffectBuddyPool::Free(c);
    EffectBuddyPool::Free(b);
    EffectBuddyPool::Free(a);
    EffectBuddyPool::Destroy(pool);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// Random requests and frees against the tree's own invariants: every free count matches its subtree, live
// segments never overlap and hold what was written into them, and everything merges back at the end.
TEST_F(EffectBuddyPoolTest, RandomTrafficKeepsFreeCountsAndNeverOverlaps) {
    S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 1 << 16);
    std::mt19937 random(125);
    std::vector<std::pair<S_PARTICLE_BLOCK*, std::uint8_t>> live;
    for (int step = 0; step < 3000; ++step) {
        // Two of three steps allocate, so the pool fills up and refusals really occur.
        if (live.empty() || random() % 3 != 0) {
            const std::uint32_t size = random() % 9000;
            if (S_PARTICLE_BLOCK* block = EffectBuddyPool::Allocate(pool, size)) {
                const auto mark = static_cast<std::uint8_t>(step);
                std::memset(block->Bytes() + 32, mark, size);
                live.emplace_back(block, mark);
            } else {
                // Refused only when no free run of that order is left.
                EXPECT_LT(pool->freeBytes, 1u << 16);
            }
        } else {
            const std::size_t index = random() % live.size();
            S_PARTICLE_BLOCK* block = live[index].first;
            EXPECT_EQ(block->Bytes()[32], live[index].second);
            EffectBuddyPool::Free(block);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
        std::map<std::uintptr_t, std::uint32_t> segments;
        CheckSubtree(pool, &segments);
        ASSERT_EQ(segments.size(), live.size());
        // The map is ordered by address, so comparing each start with the previous end is enough
        // to find an overlap between any two segments.
        std::uintptr_t end = 0;
        for (const auto& [address, length] : segments) {
            ASSERT_GE(address, end) << "overlap at step " << step;
            end = address + length;
        }
    }
    for (const auto& [block, mark] : live) EffectBuddyPool::Free(block);
    EXPECT_EQ(pool->depth, 0);
    EXPECT_EQ(pool->freeBytes, 1u << 16);
    EffectBuddyPool::Destroy(pool);
}

TEST_F(EffectBuddyPoolTest, TwoThreadsShareThePoolUnderItsLock) {
    S_PARTICLE_BLOCK* pool = EffectBuddyPool::Create(&heap, 1 << 18);
    // Each thread fills its blocks with its own seed, 1 or 2, and compares all the bytes before
    // freeing. A segment given to both threads would show the other value. Refused requests are
    // simply passed over.
    auto traffic = [pool](std::uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::pair<S_PARTICLE_BLOCK*, std::uint32_t>> live;
        for (int step = 0; step < 4000; ++step) {
            if (live.empty() || random() % 2 == 0) {
                const std::uint32_t size = 4 + random() % 5000;
                if (S_PARTICLE_BLOCK* block = EffectBuddyPool::Allocate(pool, size)) {
                    std::memset(block->Bytes() + 32, static_cast<int>(seed), size);
                    live.emplace_back(block, size);
                }
            } else {
                const std::size_t index = random() % live.size();
                auto [block, size] = live[index];
                for (std::uint32_t i = 0; i < size; ++i) {
                    if (block->Bytes()[32 + i] != static_cast<std::uint8_t>(seed)) {
                        ADD_FAILURE() << "a block was written by the other thread";
                        break;
                    }
                }
                EffectBuddyPool::Free(block);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
        // Each thread frees what it still holds, so that the pool can be whole again after the
        // joins.
        for (const auto& entry : live) EffectBuddyPool::Free(entry.first);
    };
    std::thread first(traffic, 1u);
    std::thread second(traffic, 2u);
    // Both joins must come before the tree check, which walks the blocks without taking the lock.
    first.join();
    second.join();
    std::map<std::uintptr_t, std::uint32_t> segments;
    CheckSubtree(pool, &segments);
    EXPECT_TRUE(segments.empty());
    EXPECT_EQ(pool->depth, 0);
    EXPECT_EQ(pool->freeBytes, 1u << 18);
    EffectBuddyPool::Destroy(pool);
}

}  // namespace
