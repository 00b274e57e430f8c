// The particle pool against glibc malloc and free on the same churn of particle blocks (a free of a random
// live block and the allocation of its replacement, 64 to 16,000 bytes), in the game's 2 MB pool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"

#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_buddy_pool.h"

namespace {

// Compares the particle pool with malloc under a steady churn that replaces one of 96 live blocks
// at each step. Both sides follow the same seeded sequence of sizes and slots. The pool's run also
// counts the operator new calls made inside its loop and leaves the figure in a global, which main
// prints after the benchmarks have finished.
constexpr int kLive = 96;
constexpr int kSteps = 4096;
// 4 MiB, twice the pool's 2,097,152 bytes, because the pool is created from this heap.
constexpr std::int64_t kHeapBytes = 4 << 20;

struct SSequence {
    std::vector<std::uint32_t> sizes;
    std::vector<int> slots;
};

const SSequence& Sequence() {
    static const SSequence sequence = [] {
        SSequence s;
        std::mt19937 random(106);
        for (int i = 0; i < kSteps; ++i) {
            // The remainder is 0 to 15,936, so sizes run from 64 to 16,000 bytes.
            s.sizes.push_back(64 + random() % 15937);
            s.slots.push_back(static_cast<int>(random() % kLive));
        }
        return s;
    }();
    return sequence;
}

// Each run of the pool benchmark overwrites this, so main sees the count of the last one.
std::uint64_t g_poolNewCalls = 0;

void BM_Pool_Churn(benchmark::State& state) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHeapBytes]);
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.get(), kHeapBytes, 16);
    zuno::S_PARTICLE_BLOCK* pool = zuno::EffectBuddyPool::Create(&heap, 2097152);
    const SSequence& s = Sequence();
    std::vector<zuno::S_PARTICLE_BLOCK*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = zuno::EffectBuddyPool::Allocate(pool, s.sizes[i]);
    int at = 0;
    // Read after the buffer, the sequence and the vector are made, so their allocations are not
    // counted.
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        const int slot = s.slots[at];
        // Free takes just the block, while Allocate needs the pool as well.
        zuno::EffectBuddyPool::Free(live[slot]);
        live[slot] = zuno::EffectBuddyPool::Allocate(pool, s.sizes[at]);
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSteps;
    }
    g_poolNewCalls = CountNewCalls() - before;
    // The blocks go back before the pool is destroyed, and the heap and its buffer outlive both.
    for (zuno::S_PARTICLE_BLOCK* block : live) zuno::EffectBuddyPool::Free(block);
    zuno::EffectBuddyPool::Destroy(pool);
}
BENCHMARK(BM_Pool_Churn)->Repetitions(5)->MinTime(kRepetitionSeconds);

void BM_Malloc_Churn(benchmark::State& state) {
    const SSequence& s = Sequence();
    std::vector<void*> live(kLive);
    // Each request is 32 bytes larger than the pool's for the same step, here and in the loop.
    for (int i = 0; i < kLive; ++i) live[i] = std::malloc(s.sizes[i] + 32);
    int at = 0;
    for (auto _ : state) {
        const int slot = s.slots[at];
        std::free(live[slot]);
        live[slot] = std::malloc(s.sizes[at] + 32);
        benchmark::DoNotOptimize(live[slot]);
        at = (at + 1) % kSteps;
    }
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_Malloc_Churn)->Repetitions(5)->MinTime(kRepetitionSeconds);

}  // namespace

// The steps are written out here so that the count can be printed after the run has filled it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Throughput ratio of the medians: malloc's time over the pool's.
    RunAndPrintRatios({{"pool Free+Allocate churn throughput / free+malloc, medians (want >= 0.5)",
                        "BM_Malloc_Churn/repeats:5_median", "BM_Pool_Churn/repeats:5_median"}});
    std::printf("operator new calls in the pool's loop (want 0): %llu\n",
                static_cast<unsigned long long>(g_poolNewCalls));
    benchmark::Shutdown();
    return 0;
}
