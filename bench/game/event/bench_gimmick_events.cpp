// The gimmick manager's frame with 384 controllers of 8 units whose first conditions fail (an attack bit
// never struck), against one virtual call per unit over an array; and the gimmick state block's save and
// restore of that manager, against copying the same bytes out and back. The program also counts the
// allocations a frame makes (want none).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/gimmick_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"

namespace {

// A single rig lives in main and is lent to the benchmarks through g_rig, so it has to be started
// before they run and stopped after them. The frame benchmark steps the manager while no unit's
// condition is met, and its baseline makes one virtual call for each of the 3,072 units. The save
// benchmark writes and reads back the manager's state block, and its baseline copies as many bytes
// as the first save produced. Allocations are counted ahead of the timed runs, over frames that
// follow a warming-up frame.
constexpr std::uint32_t kControllers = 384;
constexpr std::uint32_t kUnits = 8;

// Fills params from the front and leaves the rest as GimmickEntry initialises them: {5, 1} sets
// params[0] to 5 and params[1] to 1. The list must not be longer than params, since the index is
// not checked.
content::GimmickEntry Entry(std::uint16_t type, std::initializer_list<std::uint16_t> params) {
    content::GimmickEntry entry;
    entry.type = type;
    std::size_t i = 0;
    for (const std::uint16_t p : params) entry.params[i++] = p;
    return entry;
}

// Eight units each: attack bit 5 struck, then set gimmick variable 0.
std::vector<content::GimmickKindBlock> Kinds() {
    content::GimmickKindBlock kind;
    for (std::uint32_t u = 0; u < kUnits; ++u) {
        content::GimmickUnitRecord unit;
        unit.conditions = {Entry(12, {5, 1})};
        unit.actions = {Entry(14, {0, 1})};
        kind.units.push_back(unit);
    }
    return {kind};
}

struct SRig {
    CGimmickRig gimmicks;
    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> copy;
    std::uint32_t stateBytes = 0;

    bool Start() {
        // One zero for each controller, so all 384 use kind 0, the only kind that Kinds() returns.
        if (!gimmicks.Start(Kinds(), std::vector<std::uint8_t>(kControllers, 0))) return false;
        // The bound gives room for the save before its real size is known. The true length comes
        // from the end pointer that SaveState returns, and a null there counts as a failed start.
        state.resize(gimmicks.manager->SaveStateBound());
        copy.resize(state.size());
        const std::uint8_t* end = gimmicks.manager->SaveState(state.data());
        if (end == nullptr) return false;
        stateBytes = static_cast<std::uint32_t>(end - state.data());
        return true;
    }
    void Stop() { gimmicks.Stop(); }
};

// Benchmark functions receive only their State, so the rig reaches them through this pointer. It
// does not own the rig, and it is valid only between main's successful Start and its Stop.
SRig* g_rig = nullptr;

void BM_ManagerFrame(benchmark::State& state) {
    CGimmickEventManager* manager = g_rig->gimmicks.manager;
    for (auto _ : state) {
        manager->StepFrame(1.0f, false);
        benchmark::ClobberMemory();
    }
    // Counts 384 x 8 = 3,072 units for each frame, the same number as the baseline, so the item
    // rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * kControllers * kUnits);
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline: one virtual call per unit over an array.
class CUnitTest {
public:
    virtual ~CUnitTest() = default;
    virtual bool Holds() const { return bit; }
    bool bit = false;
};

void BM_VirtualCallPerUnit(benchmark::State& state) {
    std::vector<std::unique_ptr<CUnitTest>> units;
    std::vector<CUnitTest*> array;
    for (std::uint32_t i = 0; i < kControllers * kUnits; ++i) {
        units.push_back(std::make_unique<CUnitTest>());
        array.push_back(units.back().get());
    }
    for (auto _ : state) {
        std::uint32_t met = 0;
        for (CUnitTest* unit : array) {
            // Hides where the pointer came from, so the compiler cannot work out the object's type
            // and replace the virtual call with a constant false.
            benchmark::DoNotOptimize(unit);
            met += unit->Holds() ? 1 : 0;
        }
        benchmark::DoNotOptimize(met);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kControllers * kUnits);
}
BENCHMARK(BM_VirtualCallPerUnit)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SaveAndRestore(benchmark::State& state) {
    CGimmickEventManager* manager = g_rig->gimmicks.manager;
    std::uint8_t* buffer = g_rig->state.data();
    // Marks the end of the whole buffer, which may lie beyond the last byte saved, so RestoreState
    // gets the limit of readable memory and not the exact length.
    const std::uint8_t* end = buffer + g_rig->state.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->SaveState(buffer));
        // Reads back the block saved just before, with no frame stepped in between.
        benchmark::DoNotOptimize(manager->RestoreState(buffer, end));
        benchmark::ClobberMemory();
    }
    // Counts the block once for each round trip although it moves out and back. The copying
    // baseline counts the same way, so the two rates stay comparable.
    state.SetBytesProcessed(state.iterations() * g_rig->stateBytes);
}
BENCHMARK(BM_SaveAndRestore)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline: the same bytes copied out and back in.
void BM_CopyOutAndBack(benchmark::State& state) {
    std::uint8_t* buffer = g_rig->state.data();
    std::uint8_t* copy = g_rig->copy.data();
    const std::uint32_t bytes = g_rig->stateBytes;
    for (auto _ : state) {
        std::memcpy(copy, buffer, bytes);
        // Without this barrier the compiler could see that the second copy writes back what buffer
        // already holds, and remove it.
        benchmark::ClobberMemory();
        std::memcpy(buffer, copy, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CopyOutAndBack)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the gimmick rig did not start\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    CGimmickEventManager* manager = rig.gimmicks.manager;
    // Runs one frame ahead of the counter readings, so that allocations made only in the first
    // frame are left out.
    manager->StepFrame(1.0f, false);
    const std::uint64_t heapBefore = rig.gimmicks.heap.requests;
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int i = 0; i < 60; ++i) manager->StepFrame(1.0f, false);
    // Sums the growth of three counters: requests to the rig's own heap, engine allocations and
    // calls of operator new.
    const std::uint64_t allocations = rig.gimmicks.heap.requests - heapBefore +
                                      (zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore) +
                                      (CountNewCalls() - newBefore);
    RunAndPrintRatios(
        {{"Gimmick frame, 384 controllers of 8 units failing their first condition / one virtual call per unit "
          "(want <= 3)",
          "BM_ManagerFrame/repeats:5", "BM_VirtualCallPerUnit/repeats:5"},
         {"Gimmick state save + restore / copying the same bytes out and back (want <= 3)",
          "BM_SaveAndRestore/repeats:5", "BM_CopyOutAndBack/repeats:5"}});
    std::printf("Gimmick frame: allocations in 60 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    std::printf("Gimmick state block: %u bytes\n", rig.stateBytes);
    // Cleared before the rig stops, so the pointer does not outlast a usable manager.
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
