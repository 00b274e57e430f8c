// The pointer array against std::vector<void*> in the same run: appending 1M pointers (storage from the
// battle allocator, grown 64 slots at a time) should be at least 0.8 times as fast as push_back, and
// taking a pointer out of 512 (then appending it again, as both baselines do) at most 1.2 times the cost of
// std::find and erase.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "app/ptr_array.h"

namespace {

// The baseline's storage from the C run time: the game's global new goes through its master heap, which
// would slow the vector down by more than the array is measured against.
template <class T>
struct SMallocAllocator {
    using value_type = T;
    SMallocAllocator() = default;
    template <class U>
    explicit SMallocAllocator(const SMallocAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* block = std::malloc(n * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    bool operator==(const SMallocAllocator&) const = default;
};
using PointerVector = std::vector<void*, SMallocAllocator<void*>>;

constexpr int kPushCount = 1 << 20;
constexpr int kRemoveEntries = 512;

void* PointerOf(std::uintptr_t n) {
    return reinterpret_cast<void*>((n + 1) * 16);
}

struct SGame {
    CGamePools pools{8 << 20};

    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        return pools.Start(noFiles);
    }
    void Stop() { pools.Stop(); }
};

void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        PointerVector items;
        for (int i = 0; i < kPushCount; ++i) items.push_back(PointerOf(static_cast<std::uintptr_t>(i)));
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

void BM_PtrArrayPushBack(benchmark::State& state) {
    for (auto _ : state) {
        CPtrArray items;
        for (int i = 0; i < kPushCount; ++i) {
            if (!items.PushBack(PointerOf(static_cast<std::uintptr_t>(i)))) {
                state.SkipWithError("the battle allocator refused");
                break;
            }
        }
        benchmark::DoNotOptimize(items.items);
        ReleaseArrayStorage(&items);
    }
}
BENCHMARK(BM_PtrArrayPushBack)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

// The pointer taken out walks the array in a scattered order.
std::uintptr_t NextVictim(std::uintptr_t victim) {
    return (victim + 197) % kRemoveEntries;
}

void BM_VectorFindErase(benchmark::State& state) {
    PointerVector items;
    for (int i = 0; i < kRemoveEntries; ++i) items.push_back(PointerOf(static_cast<std::uintptr_t>(i)));
    std::uintptr_t victim = 0;
    for (auto _ : state) {
        void* p = PointerOf(victim);
        items.erase(std::find(items.begin(), items.end(), p));
        items.push_back(p);
        victim = NextVictim(victim);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VectorFindErase)->Apply(FastestOfFive);

void BM_PtrArrayRemove(benchmark::State& state) {
    CPtrArray items;
    for (int i = 0; i < kRemoveEntries; ++i) items.PushBack(PointerOf(static_cast<std::uintptr_t>(i)));
    std::uintptr_t victim = 0;
    for (auto _ : state) {
        void* p = PointerOf(victim);
        benchmark::DoNotOptimize(items.Remove(p));
        items.PushBack(p);
        victim = NextVictim(victim);
        benchmark::ClobberMemory();
    }
    ReleaseArrayStorage(&items);
}
BENCHMARK(BM_PtrArrayRemove)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SGame>(
        argc, argv, "the game pools could not start",
        {{"CPtrArray PushBack speed / std::vector push_back (want >= 0.8)", "BM_VectorPushBack/repeats:5",
          "BM_PtrArrayPushBack/repeats:5"},
         {"CPtrArray Remove / std::find + erase (want <= 1.2)", "BM_PtrArrayRemove/repeats:5",
          "BM_VectorFindErase/repeats:5"}});
}
