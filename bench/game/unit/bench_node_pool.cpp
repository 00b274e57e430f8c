// Taking and returning 744-byte attack nodes from their pool, against glibc malloc and free of 744 bytes.
// Each iteration takes a burst of nodes and returns them in a shuffled order, as attacks end in any order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/unit/attack_instance.h"
#include "game/unit/node_pool.h"

namespace {

// Times two ways of getting and giving back a burst of 64 blocks, one through CNodePool over a
// private heap and one through malloc and free. ReleaseOrder gives both benchmarks the same
// shuffled positions, and both keep their pointers in a vector allocated before the timed loop.
// RunWithRatios in main then sets the two times against each other.
constexpr std::int32_t kBurst = 64;
constexpr std::size_t kNodeBytes = 744;

// Release positions within a burst, the same for both runs.
std::vector<std::int32_t> ReleaseOrder() {
    std::vector<std::int32_t> order(kBurst);
    for (std::int32_t i = 0; i < kBurst; ++i) order[static_cast<std::size_t>(i)] = i;
    // The fixed seed makes each call return the same permutation, so neither side gets an easier
    // release order.
    std::shuffle(order.begin(), order.end(), std::mt19937(744));
    return order;
}

void BM_NodePoolAcquireRelease(benchmark::State& state) {
    // 4 << 20 is 4,194,304 bytes, while 1534 nodes of 744 bytes take 1,141,296.
    constexpr std::int64_t kHeapBytes = 4 << 20;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHeapBytes]);
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.get(), kHeapBytes, 64);
    CNodePool<CAttackInstance> pool;
    if (pool.Init(1534, &heap) == 0) {
        state.SkipWithError("the pool could not be made");
        return;
    }
    const std::vector<std::int32_t> order = ReleaseOrder();
    std::vector<CAttackInstance*> taken(kBurst);
    for (auto _ : state) {
        for (CAttackInstance*& node : taken) node = pool.Acquire();
        // Lets the pointers escape, so the compiler must really store them before they are
        // released.
        benchmark::DoNotOptimize(taken.data());
        // The whole burst goes back before the next iteration, so the loop never holds more than
        // 64 of the 1534 nodes.
        for (std::int32_t i : order) pool.Release(taken[static_cast<std::size_t>(i)]);
        benchmark::ClobberMemory();
    }
    pool.ReleaseAll();
    // One item is an acquire with its release, 64 per iteration.
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_NodePoolAcquireRelease)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_MallocFree(benchmark::State& state) {
    const std::vector<std::int32_t> order = ReleaseOrder();
    std::vector<void*> taken(kBurst);
    for (auto _ : state) {
        for (void*& block : taken) block = std::malloc(kNodeBytes);
        benchmark::DoNotOptimize(taken.data());
        for (std::int32_t i : order) std::free(taken[static_cast<std::size_t>(i)]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_MallocFree)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"CNodePool Acquire + Release / malloc + free (want <= 0.25)",
          "BM_NodePoolAcquireRelease/repeats:5/real_time", "BM_MallocFree/repeats:5/real_time"}});
}
