// The engine heap against the C run time on the same sequences, with 10,000 live blocks of 16 to 256 bytes:
// pairs that allocate a block and free it again among them, churn that frees a random live block and
// allocates its replacement, and aligned churn at 64 bytes.
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/memory_allocator.h"

namespace {

// Compares the engine heap with malloc and aligned_alloc by running the same fixed sequence of
// sizes and slots through both. Each engine benchmark sets up its own heap over a private buffer,
// while the baselines use the process heap. The live blocks are built before the timed loop, which
// then steps through the sequence and wraps round at its end. Main pairs the benchmarks by name
// and prints each baseline's time over the engine's, so a figure above 1 means that the engine is
// faster.
constexpr int kLive = 10000;
constexpr int kSlots = 4096;
constexpr std::int64_t kPoolBytes = 11571200;  // the size of pool 1
const zuno::S_ALLOCATION_INFO kInfo = {43, 0};

struct SSequence {
    std::vector<std::int32_t> sizes;
    std::vector<int> slots;
};

// Built once and shared by the benchmarks. The generator has a fixed seed and its output is set by
// the C++ standard, so the same steps come up in each run.
const SSequence& Sequence() {
    static const SSequence sequence = [] {
        SSequence s;
        std::mt19937 random(7);
        for (int i = 0; i < kSlots; ++i) {
            // The remainder is 0 to 240, which gives sizes from 16 to 256 bytes.
            s.sizes.push_back(static_cast<std::int32_t>(16 + random() % 241));
            s.slots.push_back(static_cast<int>(random() % kLive));
        }
        return s;
    }();
    return sequence;
}

struct SPool {
    // Declared before the heap so that it exists when Setup runs and is freed after the heap is
    // destroyed. The engine benchmarks leave their live blocks allocated and let the whole buffer
    // go at once.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kPoolBytes]};
    zuno::CMemoryAllocator heap;
    SPool() { heap.Setup(buffer.get(), kPoolBytes, 16); }
};

// 10,000 live blocks left with holes between them: every other one of 20,000 is freed again.
template <class TAllocate, class TFree>
std::vector<void*> FragmentedLiveSet(TAllocate allocate, TFree release) {
    const SSequence& s = Sequence();
    std::vector<void*> all(2 * kLive);
    // All 20,000 blocks are allocated before the first is freed; freeing along the way would let
    // later allocations fill the holes. The sizes repeat after 4,096 blocks.
    for (int i = 0; i < 2 * kLive; ++i) all[i] = allocate(s.sizes[i % kSlots]);
    std::vector<void*> live;
    for (int i = 0; i < 2 * kLive; ++i) {
        // Even indexes are freed and odd ones kept, so the 10,000 survivors were each allocated
        // between two blocks that are now gone.
        if (i % 2 == 0) {
            release(all[i]);
        } else {
            live.push_back(all[i]);
        }
    }
    return live;
}

void BM_Heap_AllocateFreePair(benchmark::State& state) {
    SPool pool;
    const SSequence& s = Sequence();
    // The live set is not touched in the loop; it is there so that the heap has holes and many
    // blocks to deal with while the pair is timed.
    const std::vector<void*> live =
        FragmentedLiveSet([&](std::int32_t size) { return pool.heap.Allocate(size, &kInfo); },
                          [&](void* p) { pool.heap.Free(p); });
    int at = 0;
    for (auto _ : state) {
        void* block = pool.heap.Allocate(s.sizes[at], &kInfo);
        benchmark::DoNotOptimize(block);
        // The block is freed at once, so the heap is back to the same 10,000 live blocks before
        // the next step.
        pool.heap.Free(block);
        at = (at + 1) % kSlots;
    }
}
BENCHMARK(BM_Heap_AllocateFreePair)->Apply(FastestOfFive);

void BM_Malloc_AllocateFreePair(benchmark::State& state) {
    const SSequence& s = Sequence();
    const std::vector<void*> live =
        FragmentedLiveSet([](std::int32_t size) { return std::malloc(static_cast<std::size_t>(size)); },
                          [](void* p) { std::free(p); });
    int at = 0;
    for (auto _ : state) {
        void* block = std::malloc(static_cast<std::size_t>(s.sizes[at]));
        benchmark::DoNotOptimize(block);
        std::free(block);
        at = (at + 1) % kSlots;
    }
    // The process heap is shared with the benchmarks that run later, so these blocks are given
    // back one by one.
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_Malloc_AllocateFreePair)->Apply(FastestOfFive);

void BM_Heap_AllocateFree(benchmark::State& state) {
    SPool pool;
    const SSequence& s = Sequence();
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = pool.heap.Allocate(s.sizes[i % kSlots], &kInfo);
    int at = 0;
    for (auto _ : state) {
        const int slot = s.slots[at];
        // The old block is freed before its replacement is allocated, so its space can be reused
        // and the live count never goes above 10,000. The new size comes from the current step,
        // not from the slot, so a slot's size changes over time.
        pool.heap.Free(live[slot]);
        live[slot] = pool.heap.Allocate(s.sizes[at], &kInfo);
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSlots;
    }
}
BENCHMARK(BM_Heap_AllocateFree)->Apply(FastestOfFive);

void BM_Malloc_AllocateFree(benchmark::State& state) {
    const SSequence& s = Sequence();
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = std::malloc(static_cast<std::size_t>(s.sizes[i % kSlots]));
    int at = 0;
    for (auto _ : state) {
        const int slot = s.slots[at];
        std::free(live[slot]);
        live[slot] = std::malloc(static_cast<std::size_t>(s.sizes[at]));
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSlots;
    }
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_Malloc_AllocateFree)->Apply(FastestOfFive);

void BM_Heap_Aligned64(benchmark::State& state) {
    SPool pool;
    const SSequence& s = Sequence();
    std::vector<void*> live(kLive);
    // The same churn as above, but each block must start on a 64-byte boundary, both here and in
    // the loop.
    for (int i = 0; i < kLive; ++i) live[i] = pool.heap.AllocateAligned(s.sizes[i % kSlots], 64, &kInfo);
    int at = 0;
    for (auto _ : state) {
        const int slot = s.slots[at];
        pool.heap.Free(live[slot]);
        live[slot] = pool.heap.AllocateAligned(s.sizes[at], 64, &kInfo);
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSlots;
    }
}
BENCHMARK(BM_Heap_Aligned64)->Apply(FastestOfFive);

void BM_AlignedAlloc_Aligned64(benchmark::State& state) {
    const SSequence& s = Sequence();
    // C11 asks for a size that is a multiple of the alignment, so sizes are rounded up to the next
    // 64: 16 becomes 64, 64 stays 64 and 65 becomes 128. The engine's calls pass the size
    // unrounded.
    auto rounded = [](std::int32_t size) { return (static_cast<std::size_t>(size) + 63) & ~std::size_t{63}; };
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = std::aligned_alloc(64, rounded(s.sizes[i % kSlots]));
    int at = 0;
    for (auto _ : state) {
        const int slot = s.slots[at];
        std::free(live[slot]);
        live[slot] = std::aligned_alloc(64, rounded(s.sizes[at]));
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSlots;
    }
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_AlignedAlloc_Aligned64)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Throughput ratios: the baseline's time over ours, fastest repetitions.
    return RunWithRatios(argc, argv,
                         {{"Allocate+Free pair throughput / malloc+free (want >= 0.5)",
                           "BM_Malloc_AllocateFreePair/repeats:5", "BM_Heap_AllocateFreePair/repeats:5"},
                          {"Free+Allocate churn throughput / free+malloc", "BM_Malloc_AllocateFree/repeats:5",
                           "BM_Heap_AllocateFree/repeats:5"},
                          {"AllocateAligned(64)+Free throughput / aligned_alloc+free (want >= 0.33)",
                           "BM_AlignedAlloc_Aligned64/repeats:5", "BM_Heap_Aligned64/repeats:5"}});
}
