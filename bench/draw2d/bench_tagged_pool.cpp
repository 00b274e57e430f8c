// Borrowing and returning the tag-3 target of the first pool (the last node of its free list), against a
// plain free-list pop and push of the same nodes. The pool should cost at most four times the free list.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "draw2d/tagged_pool.h"

namespace {

void BM_FreeListPopPush(benchmark::State& state) {
    STaggedNode nodes[CTaggedPool::kCapacity] = {};
    for (int i = 0; i + 1 < CTaggedPool::kCapacity; ++i) nodes[i].next = &nodes[i + 1];
    STaggedNode* head = &nodes[0];
    // The list lives in memory as the pool's does, so the pop and push are not folded away.
    benchmark::DoNotOptimize(&head);
    for (auto _ : state) {
        STaggedNode* taken = head;
        head = taken->next;
        benchmark::DoNotOptimize(taken);
        taken->next = head;
        head = taken;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FreeListPopPush)->Apply(FastestOfFive);

void BM_AcquireReleaseTag3(benchmark::State& state) {
    const CEngineRig rig(1280, 720, 1);
    CTaggedPool pool(kTagTargetFill);
    if (rig.Device() == nullptr || !pool.Create(zuno::CDX9System::GetSystem()->GetAllocator())) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        STaggedNode* node = pool.Acquire(3);
        benchmark::DoNotOptimize(node);
        benchmark::DoNotOptimize(pool.Release(node->payload));
        benchmark::ClobberMemory();
    }
    pool.ReleaseAll();
}
BENCHMARK(BM_AcquireReleaseTag3)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"CTaggedPool Acquire+Release of tag 3 / free-list pop+push (want <= 4)",
                           "BM_AcquireReleaseTag3/repeats:5", "BM_FreeListPopPush/repeats:5"}});
}
