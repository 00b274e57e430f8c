/*
 * Tests a heap that carves blocks out of one buffer, with a 16-byte header before each payload and
 * free blocks linked into bins by size. The main tool is a walk over the raw headers that compares
 * the heap with a model map of live blocks, and a random run calls it after each step. Smaller
 * tests then fix single behaviours by exact sizes: splitting, merging, growing in place,
 * alignment, and an unset or exhausted heap. Freeing the last live block must always leave one
 * free block of the total size minus 16. A bump arena that hands out zeroed bytes is tested at the
 * end.
 */
#include "engine/core/memory_allocator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zuno::CMemoryAllocator;
using zuno::S_ALLOCATION_INFO;

// Marks both the missing previous block of the first header and the end of a bin's list.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Reads the heap's headers as the documented layout: {previous offset, size, two words}.
struct SRawBlock {
    std::uint32_t previous;
    // The sign holds the state: a negative size is a live block and its magnitude the payload,
    // while zero or more is a free one.
    std::int32_t size;
    // In a live block this is the tag; in a free one it is the offset of the block before it in
    // the bin, with word3 the one after.
    std::uint32_t word2;
    std::uint32_t word3;
};

class CHeapFixture {
public:
    // Rounding up to 16 moves the base by at most 15 bytes, so 16 extra bytes keep the whole range
    // inside the buffer.
    CHeapFixture(std::int32_t bytes, std::int32_t binCount)
        : storage(new std::uint8_t[static_cast<std::size_t>(bytes) + 16]) {
        // The bin table starts 16-aligned, as the arenas are.
        base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(storage.get()) + 15) & ~15ull);
        heap.Setup(base, bytes, binCount);
    }

    CMemoryAllocator heap;
    std::uint8_t* base;

    // Headers and bins are unaddressable to the program in the sanitizer build; the test reads them as
    // the heap does.
    __attribute__((no_sanitize_address)) SRawBlock At(std::uint32_t offset) const {
        const auto* block = reinterpret_cast<const SRawBlock*>(heap.GetHeapStart() + offset);
        return {block->previous, block->size, block->word2, block->word3};
    }
    // The table at base holds one offset per bin, counted from the heap start, which names the
    // first free block of that bin.
    __attribute__((no_sanitize_address)) std::uint32_t Bin(std::int32_t i) const {
        return reinterpret_cast<const std::uint32_t*>(base)[i];
    }

private:
    std::unique_ptr<std::uint8_t[]> storage;
};

// What the test knows of a live block. The size is the one asked for, so the real payload may be
// larger, and fill is the value written to those requested bytes.
struct SLive {
    std::int32_t requested;
    std::uint32_t tag;
    std::uint8_t fill;
};

// Checks every invariant of the heap against the model of live blocks.
void CheckHeap(const CHeapFixture& f, const std::map<std::uint8_t*, SLive>& live, bool checkPayloads = true) {
    const CMemoryAllocator& heap = f.heap;
    const std::uint8_t* start = heap.GetHeapStart();
    const std::uint8_t* end = heap.GetHeapEnd();
    std::set<std::uint32_t> freeBlocks;
    std::map<std::uint32_t, std::int32_t> bytesByTag;
    std::int32_t inUse = 0;
    std::int32_t largestFree = 0;
    std::size_t liveSeen = 0;
    std::uint32_t previous = kNone;
    bool previousFree = false;
    std::uint32_t offset = 0;
    while (start + offset < end) {
        const SRawBlock header = f.At(offset);
        const SRawBlock* block = &header;
        ASSERT_EQ(block->previous, previous) << "header chain broken at " << offset;
        const bool isFree = block->size >= 0;
        const std::int32_t payload = isFree ? block->size : -block->size;
        ASSERT_EQ(payload % 16, 0);
        if (isFree) {
            // Freeing has to merge at once: two adjacent free blocks would hide room that a larger
            // request could use.
            ASSERT_FALSE(previousFree) << "two free neighbours at " << offset;
            freeBlocks.insert(offset);
            largestFree = std::max(largestFree, payload);
        } else {
            std::uint8_t* data = const_cast<std::uint8_t*>(start) + offset + 16;
            auto it = live.find(data);
            ASSERT_NE(it, live.end()) << "live block not in the model at " << offset;
            ASSERT_GE(payload, it->second.requested);
            ASSERT_EQ(block->word2, it->second.tag);
            for (std::int32_t i = 0; checkPayloads && i < it->second.requested; ++i) {
                ASSERT_EQ(data[i], it->second.fill) << "payload overwritten at " << offset;
            }
            inUse += payload;
            // Totals count the rounded payload, so a request of 40 bytes adds 48.
            bytesByTag[block->word2] += payload;
            ++liveSeen;
        }
        previous = offset;
        previousFree = isFree;
        offset += 16 + static_cast<std::uint32_t>(payload);
    }
    ASSERT_EQ(start + offset, end) << "blocks do not end at the heap end";
    // Each live block was found in the model at its own address, so equal counts mean that no
    // model entry is missing from the heap.
    ASSERT_EQ(liveSeen, live.size());

    // Every free block is in exactly the bin of its size, and no bin above the top bin is used.
    std::set<std::uint32_t> binned;
    for (std::int32_t bin = 0; bin < heap.GetBinCount(); ++bin) {
        std::uint32_t before = kNone;
        for (std::uint32_t at = f.Bin(bin); at != kNone; at = f.At(at).word3) {
            ASSERT_LE(bin, const_cast<CMemoryAllocator&>(heap).GetTopBin());
            ASSERT_TRUE(freeBlocks.count(at)) << "bin " << bin << " holds a block that is not free";
            ASSERT_EQ(f.At(at).word2, before);
            ASSERT_EQ(heap.BinOf(f.At(at).size), bin);
            // A block met twice fails here, which also ends the walk if a list loops back on
            // itself.
            ASSERT_TRUE(binned.insert(at).second);
            before = at;
        }
    }
    // The bins were shown to hold only free blocks; equality adds that no free block is missing
    // from them.
    ASSERT_EQ(binned, freeBlocks);

    auto& mutableHeap = const_cast<CMemoryAllocator&>(heap);
    ASSERT_EQ(mutableHeap.BytesInUse(), inUse);
    ASSERT_EQ(mutableHeap.CountUsedBlocks(), static_cast<std::int32_t>(live.size()));
    for (const auto& [tag, bytes] : bytesByTag) ASSERT_EQ(mutableHeap.BytesInUseByTag(tag), bytes);
    ASSERT_EQ(mutableHeap.LargestFreeBlock(), largestFree);
}

class RandomHeapTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(RandomHeapTest, EveryStepKeepsTheHeapConsistentWithTheModel) {
    const std::int32_t binCount = GetParam();
    CHeapFixture f(64 * 1024, binCount);
    std::map<std::uint8_t*, SLive> live;
    // The seed depends only on the bin count, so a failing step can be reached again by running
    // the same parameter.
    std::mt19937 random(binCount * 7919);
    std::uint8_t nextFill = 1;

    auto remember = [&](void* pointer, std::int32_t size, std::uint32_t tag) {
        auto* data = static_cast<std::uint8_t*>(pointer);
        const std::uint8_t fill = nextFill++;
        std::memset(data, fill, static_cast<std::size_t>(size));
        live[data] = {size, tag, fill};
    };

    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 10);
        // About one size in four is drawn from 0 to 1999 and the others from 0 to 199, which mixes
        // large holes with small ones. Size 0 is a valid request.
        const std::int32_t size = static_cast<std::int32_t>(random() % (random() % 4 == 0 ? 2000 : 200));
        const S_ALLOCATION_INFO info = {static_cast<std::uint32_t>(random() % 4 + 1), 0};
        // Of ten operations four allocate, two allocate aligned, one reallocates and three free.
        // With nothing live only allocation is possible. A null answer is accepted, as the 64 KiB
        // can fill up, but the check after the step still requires an intact heap.
        if (op < 4 || live.empty()) {
            if (void* p = f.heap.Allocate(size, &info)) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
                remember(p, size, info.tag);
            }
        } else if (op < 6) {
            // Gives 32, 64, 128 or 256, all above the 16 bytes that a plain allocation already
            // guarantees.
            const std::int32_t alignment = 32 << (random() % 4);
            if (void* p = f.heap.AllocateAligned(size, alignment, &info)) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % static_cast<std::uintptr_t>(alignment), 0u);
                remember(p, size, info.tag);
            }
        } else if (op < 7) {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            const SLive old = it->second;
            void* p = f.heap.Reallocate(it->first, size, &info);
            // On failure the old block stays in the model, so the next check demands that it is
            // still live with its old tag.
            if (p != nullptr) {
                auto* data = static_cast<std::uint8_t*>(p);
                for (std::int32_t i = 0; i < std::min(old.requested, size); ++i) ASSERT_EQ(data[i], old.fill);
                // Erase before remembering: if the block stayed in place, both use the same key,
                // and the reverse order would drop the new entry.
                live.erase(it);
                remember(p, size, info.tag);
            }
        } else {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            f.heap.Free(it->first);
            live.erase(it);
        }
        // Headers and bins are checked after each step, but the payload bytes only on every 64th
        // to keep the run short.
        CheckHeap(f, live, step % 64 == 0);
        if (HasFatalFailure()) FAIL() << "at step " << step;
    }
    while (!live.empty()) {
        f.heap.Free(live.begin()->first);
        live.erase(live.begin());
    }
    CheckHeap(f, live);
    EXPECT_EQ(f.heap.LargestFreeBlock(), f.heap.TotalSize() - 16);
}

// With 16 bins the sizes are spread over lists; with 1 all free blocks share a single list, so the
// search and unlinking inside a list get the load.
INSTANTIATE_TEST_SUITE_P(Bins, RandomHeapTest, ::testing::Values(16, 1));

const S_ALLOCATION_INFO kTag7 = {7, 0};
const S_ALLOCATION_INFO kTag9 = {9, 0};

TEST(MemoryAllocator, ZeroByteRequestTakesOneGranule) {
    CHeapFixture f(4096, 16);
    void* p = f.heap.Allocate(0, &kTag7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(f.heap.BlockSize(p), 16);
    EXPECT_EQ(f.heap.BytesInUse(), 16);
}

TEST(MemoryAllocator, RequestLeavingNoRoomForRemainderTakesWholeBlock) {
    CHeapFixture f(4096, 16);
    const std::int32_t whole = f.heap.LargestFreeBlock();
    // The split would leave 16 bytes, enough for a header but with no payload behind it, so the
    // request gets the whole block instead.
    void* p = f.heap.Allocate(whole - 16, &kTag7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(f.heap.BlockSize(p), whole);
    EXPECT_EQ(f.heap.BytesInUse(), whole);
    EXPECT_EQ(f.heap.LargestFreeBlock(), 0);
    // Even a request of 0 bytes needs one granule of 16, so it fails on a full heap.
    EXPECT_EQ(f.heap.Allocate(0, &kTag7), nullptr);
}

TEST(MemoryAllocator, ResetLeavesOneBlockOfHeapSizeMinusHeader) {
    CHeapFixture f(8192, 16);
    f.heap.Allocate(100, &kTag7);
    f.heap.Allocate(300, &kTag9);
    f.heap.Reset();
    EXPECT_EQ(f.heap.LargestFreeBlock(), f.heap.TotalSize() - 16);
    EXPECT_EQ(f.heap.CountUsedBlocks(), 0);
    EXPECT_EQ(f.heap.PeakBytesInUse(), 0);
}

TEST(MemoryAllocator, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        CHeapFixture f(8192, 16);
        // The two kept blocks fence in the run, so the three freed blocks can merge with each
        // other but not with the rest of the heap.
        void* keepBefore = f.heap.Allocate(32, &kTag7);
        void* blocks[3] = {f.heap.Allocate(48, &kTag7), f.heap.Allocate(64, &kTag7), f.heap.Allocate(96, &kTag7)};
        void* keepAfter = f.heap.Allocate(32, &kTag7);
        ASSERT_TRUE(keepBefore && blocks[0] && blocks[1] && blocks[2] && keepAfter);
        for (int i : order) f.heap.Free(blocks[i]);
        // The freed run re-allocates as one block of exactly the sum plus the two absorbed headers.
        void* merged = f.heap.Allocate(48 + 64 + 96 + 32, &kTag7);
        // The larger free space behind keepAfter would also fit, so this address shows that the
        // exact fit was taken.
        EXPECT_EQ(merged, blocks[0]);
        EXPECT_EQ(f.heap.BlockSize(merged), 48 + 64 + 96 + 32);
    }
}

TEST(MemoryAllocator, ReallocateSmallerKeepsPointerAndTakesNewTag) {
    CHeapFixture f(4096, 16);
    void* p = f.heap.Allocate(200, &kTag7);
    EXPECT_EQ(f.heap.Reallocate(p, 40, &kTag9), p);
    EXPECT_EQ(f.heap.GetAllocationInfo(p)->tag, 9u);
    EXPECT_EQ(f.heap.BytesInUseByTag(7), 0);
    // The block keeps its 208 bytes, 200 rounded up to 16, since shrinking to 40 gives nothing
    // back. The added 0x10000 does not disturb the match, so bits of the queried tag above the low
    // 16 are ignored.
    EXPECT_EQ(f.heap.BytesInUseByTag(9 + 0x10000), 208);
}

// Growing stays in place when the block after is free and large enough, else the contents move.
TEST(MemoryAllocator, ReallocateLargerGrowsInPlaceIntoAFreeNeighbour) {
    struct SCase {
        const char* name;
        bool neighbourFree;
        std::int32_t grownSize;
        bool inPlace;
    };
    // The block of 64 and the free neighbour of 96 join to 64 + 16 + 96 = 176 bytes. Growing to
    // 128 leaves 48, a header and 32 bytes, so it splits; 176 uses all of it; 192 no longer fits
    // and has to move.
    const SCase cases[] = {
        {"into the free neighbour, splitting it", true, 128, true},
        {"taking the free neighbour whole", true, 64 + 16 + 96, true},
        {"past the free neighbour", true, 64 + 16 + 96 + 16, false},
        {"a live neighbour", false, 80, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHeapFixture f(4096, 16);
        auto* p = static_cast<std::uint8_t*>(f.heap.Allocate(64, &kTag7));
        void* neighbour = f.heap.Allocate(96, &kTag7);
        // Without this live block the freed neighbour would merge with the free space behind it,
        // and the case meant to move would grow in place.
        void* fence = f.heap.Allocate(32, &kTag7);
        ASSERT_TRUE(p && neighbour && fence);
        if (c.neighbourFree) f.heap.Free(neighbour);
        for (int i = 0; i < 64; ++i) p[i] = static_cast<std::uint8_t>(i);
        // Taken after the neighbour is freed. Growing must not change the count, which after a
        // move proves that the old block was released.
        const std::int32_t liveBefore = f.heap.CountUsedBlocks();

        auto* grown = static_cast<std::uint8_t*>(f.heap.Reallocate(p, c.grownSize, &kTag9));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown == p, c.inPlace);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], i);
        EXPECT_GE(f.heap.BlockSize(grown), c.grownSize);
        EXPECT_EQ(f.heap.GetAllocationInfo(grown)->tag, 9u);
        EXPECT_EQ(f.heap.CountUsedBlocks(), liveBefore);
        const std::int32_t others = c.neighbourFree ? 32 : 96 + 32;
        EXPECT_EQ(f.heap.BytesInUse(), f.heap.BlockSize(grown) + others);
        f.heap.Free(grown);
        f.heap.Free(fence);
        if (!c.neighbourFree) f.heap.Free(neighbour);
        EXPECT_EQ(f.heap.LargestFreeBlock(), f.heap.TotalSize() - 16);
    }
}

TEST(MemoryAllocator, AlignedRequestAtGranuleOrBelowBehavesAsAllocate) {
    CHeapFixture a(4096, 16);
    CHeapFixture b(4096, 16);
    for (std::int32_t alignment : {0, 1, 8, 16}) {
        void* p = a.heap.AllocateAligned(40, alignment, &kTag7);
        void* q = b.heap.Allocate(40, &kTag7);
        // Offsets are compared because the two heaps lie at different addresses.
        EXPECT_EQ(static_cast<std::uint8_t*>(p) - a.heap.GetHeapStart(),
                  static_cast<std::uint8_t*>(q) - b.heap.GetHeapStart());
    }
}

TEST(MemoryAllocator, AlignedGapIsZeroOrAFreeBlockOfAtLeastSixteen) {
    // The leads shift the free space in steps of 16, so the aligned address falls at different
    // distances. Lead 0 is skipped, since even an empty request would take a granule.
    for (std::int32_t lead : {0, 16, 32, 48, 64, 80, 96, 112}) {
        CHeapFixture f(16384, 16);
        if (lead > 0) f.heap.Allocate(lead, &kTag7);
        void* p = f.heap.AllocateAligned(64, 256, &kTag9);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u);
        const std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - f.heap.GetHeapStart()) - 16;
        const std::uint32_t before = f.At(offset).previous;
        // If the block before is live or there is none, the gap was zero and nothing needs
        // checking.
        if (before != kNone && f.At(before).size >= 0) {
            // The gap became a free block right before the carved one.
            EXPECT_EQ(before + 16 + static_cast<std::uint32_t>(f.At(before).size), offset);
        }
    }
}

TEST(MemoryAllocator, UnsetHeapAnswersNullAndIgnoresFree) {
    CMemoryAllocator heap;
    const S_ALLOCATION_INFO info = {1, 0};
    // -1 tells a heap that was never set up from an empty one, which answers 0.
    EXPECT_EQ(heap.CountUsedBlocks(), -1);
    EXPECT_EQ(heap.Allocate(16, &info), nullptr);
    EXPECT_EQ(heap.AllocateAligned(16, 64, &info), nullptr);
    EXPECT_EQ(heap.LargestFreeBlock(), 0);
    // The address is arbitrary, so Free must return before it reads a header there.
    heap.Free(reinterpret_cast<void*>(0x1000));

    CHeapFixture f(4096, 16);
    void* p = f.heap.Allocate(16, &info);
    f.heap.Unset();
    EXPECT_EQ(f.heap.Allocate(16, &info), nullptr);
    f.heap.Free(p);
    EXPECT_EQ(f.heap.CountUsedBlocks(), -1);
}

TEST(MemoryAllocator, ExhaustedRequestChangesNothingButTheTopBin) {
    CHeapFixture f(2048, 16);
    void* p = f.heap.Allocate(1000, &kTag7);
    ASSERT_NE(p, nullptr);
    const std::int32_t inUse = f.heap.BytesInUse();
    // 4000 bytes exceed the whole 2048-byte heap, so no bin can serve the request.
    EXPECT_EQ(f.heap.Allocate(4000, &kTag7), nullptr);
    EXPECT_EQ(f.heap.BytesInUse(), inUse);
    EXPECT_EQ(f.heap.CountUsedBlocks(), 1);
}

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build only the bytes asked for are addressable: a write one past them, into the
// padding, the next header or a freed block, is reported.
TEST(MemoryAllocatorDeathTest, WritesOutsideTheBytesHandedOutAreReported) {
    struct SCase {
        const char* name;
        std::int32_t size;  // of the block written to
        std::int32_t at;    // byte written, from the block's start
        bool freed;         // the block is freed first
    };
    const SCase cases[] = {
        {"padding past an odd size", 10, 10, false},
        {"next header past a whole granule", 32, 32, false},
        {"inside a freed block", 64, 0, true},
    };
    for (const SCase& c : cases) {
        CHeapFixture f(4096, 16);
        // Volatile keeps the compiler from dropping stores whose values are never read.
        auto* block = static_cast<volatile std::uint8_t*>(f.heap.Allocate(c.size, &kTag7));
        ASSERT_NE(f.heap.Allocate(16, &kTag7), nullptr);
        // The last requested byte must still be writable, for example index 9 of 10; a limit set
        // too low would stop the test here.
        block[c.size - 1] = 1;
        if (c.freed) f.heap.Free(const_cast<std::uint8_t*>(block));
        // The write runs in a child process, so the sanitizer's abort does not end the test
        // itself.
        EXPECT_DEATH(block[c.at] = 1, "use-after-poison") << c.name;
    }
}
#endif

TEST(InflateArena, HandsOutZeroedBytesUntilFullThenNullUnchanged) {
    std::vector<std::uint8_t> bytes(64, 0xAB);
    zuno::S_INFLATE_ARENA arena = {bytes.data(), 0, 64};
    auto* first = static_cast<std::uint8_t*>(zuno::InflateArenaAlloc(&arena, 4, 10));
    ASSERT_EQ(first, bytes.data());
    EXPECT_TRUE(std::all_of(first, first + 40, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes[40], 0xAB);
    // 40 of 64 bytes are used, so 25 is one more than the 24 left. The later request of 3 times 8
    // fits exactly.
    EXPECT_EQ(zuno::InflateArenaAlloc(&arena, 1, 25), nullptr);
    EXPECT_EQ(arena.used, 40u);
    // The product is 2 to the 32nd, which becomes 0 in 32 bits; it must be refused rather than
    // treated as an empty request.
    EXPECT_EQ(zuno::InflateArenaAlloc(&arena, 0x10000, 0x10000), nullptr);
    EXPECT_EQ(zuno::InflateArenaAlloc(&arena, 3, 8), bytes.data() + 40);
    EXPECT_EQ(arena.used, 64u);
}

}  // namespace
