// A battle frame's task queue with 32 live message generators waiting while a message window is busy,
// against walking the same 32 queued tasks idle (reading each one's flags): the waiting frame should cost at
// most twice the walk. The program also counts the allocations the waiting frames make (want none).
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "tests/support/quiet_battle_hud.h"

namespace {

// Keeps a fixed set of generators queued in a mission and times running that queue against merely
// reading it. SLiveGenerators builds the heap, progress record, mission and HUD stub once, and
// Live shares that one instance between both benchmarks and main. Because the stub reports its
// windows busy on every call, RunTaskQueue is expected to leave the tasks queued, so each timed
// frame meets the same load.
constexpr std::uint32_t kGenerators = 32;
// The opening, which needs no subject to stay queued.
constexpr std::uint32_t kKind = 10;

// A message window that never frees.
class CBusyHud final : public CQuietBattleHud {
public:
    // The answer must never change: a free window would let generators go ahead, and the queue
    // would shrink during the timing.
    int AreMessageWindowsBusy() const override { return 1; }
};

struct SLiveGenerators {
    static constexpr std::int64_t kHeapBytes = 16 << 20;

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    CBusyHud hud;
    CBattleMission* mission = nullptr;
    bool ready = false;

    SLiveGenerators() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        // An early return leaves ready false, which BM_WaitingFrame and main's counting loop check
        // before they touch the mission.
        if (CProgressRecord::Create(&heap) == 0) return;
        GetProgressRecord()->battle.setup.gameMode = 2;
        mission = CreateBattleMission(&heap, &heap);
        if (mission == nullptr) return;
        mission->state = CBattleMission::kStateRunning;
        // Installed before the requests are posted, so no generator ever meets another HUD.
        SetBattleHudService(&hud);
        for (std::uint32_t i = 0; i < kGenerators; ++i) {
            BattleMessageRequest request = {};
            request.Init();
            mission->PostMessageGenerator(kKind, request, 1);
        }
        // Both counts are checked, so a request that was dropped or never queued shows up here and
        // not as a faster frame.
        ready = mission->generatorCount == kGenerators && mission->taskCount == kGenerators;
    }
    // Takes things down in reverse order while the heap they came from still exists, since members
    // are destroyed only after this body has run.
    ~SLiveGenerators() {
        SetBattleHudService(nullptr);
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
};

SLiveGenerators& Live() {
    static SLiveGenerators live;
    return live;
}

void BM_WaitingFrame(benchmark::State& state) {
    SLiveGenerators& live = Live();
    if (!live.ready) {
        state.SkipWithError("the generators could not be made");
        return;
    }
    for (auto _ : state) {
        live.mission->RunTaskQueue();
        benchmark::ClobberMemory();
    }
    // A shorter queue means some frames did less work, so the result is reported as an error
    // instead of a time.
    if (live.mission->taskCount != kGenerators) state.SkipWithError("a generator ran past the busy window");
}
BENCHMARK(BM_WaitingFrame)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_WalkTasksIdle(benchmark::State& state) {
    SLiveGenerators& live = Live();
    for (auto _ : state) {
        std::uint32_t flags = 0;
        // Combining the flags gives every read a use, so the walk cannot be optimised away.
        for (std::uint32_t i = 0; i < live.mission->taskCount; ++i) flags |= live.mission->taskQueue[i]->taskFlags;
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_WalkTasksIdle)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Built before the counters are read, so that setting up is not counted as part of the waiting
    // frames.
    SLiveGenerators& live = Live();
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 100 && live.ready; ++frame) live.mission->RunTaskQueue();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    RunAndPrintRatios({{"A frame with 32 generators waiting on a busy window / walking the 32 tasks (want <= 2)",
                        "BM_WaitingFrame/repeats:5", "BM_WalkTasksIdle/repeats:5"}});
    std::printf("Message generators: allocations over 100 waiting frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
