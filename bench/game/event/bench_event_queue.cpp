// The mission's task queue drained of 64 queued events of four instant actions each (group counter
// additions), against the same 256 actions' Execute called directly. Each round queues the events again as
// the group pass would (reset, players, push). The program also counts the allocations the rounds make
// (want none).
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/event/mission_evaluation.h"
#include "game/event/mission_event_group.h"

namespace {

// A small mission is set up on a private heap with one active group, whose counters are the
// targets of the actions. Each round resets the events, pushes them as tasks and lets RunTaskQueue
// carry out their actions, while the baseline calls Execute on the same action objects through one
// flat array. The difference is therefore the cost of resetting, queueing and dispatching. One
// static SQueue serves main's allocation count and then both benchmarks, so the counters keep the
// values left by earlier rounds.
constexpr std::uint32_t kEvents = 64;
constexpr std::uint32_t kActionsPerEvent = 4;
constexpr std::uint32_t kActions = kEvents * kActionsPerEvent;

struct SQueue {
    static constexpr std::int64_t kHeapBytes = 16 << 20;

    // Declared before heap, so it is destroyed after it: the heap works inside this memory and
    // must not outlive it.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    CBattleMission* mission = nullptr;
    CMissionEventGroup group;
    CMissionEventGroup* groupSlots[1] = {&group};
    CGroupCounter counters[CMissionEventGroup::kCounters];
    SetGroupCounter actions[kActions];
    CEventAction* actionSlots[kActions] = {};
    CMissionEvent events[kEvents];
    // Set only at the end of the constructor, so false means that a step failed and mission may be
    // null.
    bool ready = false;

    SQueue() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        // The progress record is made before the mission and destroyed after it; a failure of
        // either leaves ready false.
        if (CProgressRecord::Create(&heap) == 0) return;
        mission = CreateBattleMission(&heap, &heap);
        if (mission == nullptr) return;
        mission->state = CBattleMission::kStateRunning;
        for (std::uint32_t i = 0; i < CMissionEventGroup::kCounters; ++i) group.counters[i] = &counters[i];
        group.counterCount = CMissionEventGroup::kCounters;
        group.groupFlags = CMissionEventGroup::kFlagActive;
        mission->eventGroups = groupSlots;
        mission->eventGroupCount = 1;
        for (std::uint32_t i = 0; i < kActions; ++i) {
            SetGroupCounter& action = actions[i];
            action.type = 1;
            action.groupIndex = 0;
            // Spreads the additions evenly over the group's counters by wrapping the action
            // number, so the index stays below kCounters.
            action.counterIndex = static_cast<std::uint16_t>(i % CMissionEventGroup::kCounters);
            action.operation = 1;
            action.amount = 1;
            actionSlots[i] = &action;
        }
        for (std::uint32_t e = 0; e < kEvents; ++e) {
            // Each event takes four neighbouring slots: event 3 runs actions 12 to 15.
            events[e].actions = &actionSlots[e * kActionsPerEvent];
            events[e].actionCount = kActionsPerEvent;
            events[e].eventIndex = e;
        }
        ready = true;
    }
    // Also runs after a constructor that returned early, hence the null checks. The events, group
    // and mission first let go of the arrays that belong to this struct, and only then are the
    // mission and the progress record destroyed, in the reverse order of their making.
    ~SQueue() {
        for (CMissionEvent& event : events) {
            event.actions = nullptr;
            event.actionCount = 0;
        }
        for (CGroupCounter*& counter : group.counters) counter = nullptr;
        group.counterCount = 0;
        if (mission != nullptr) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
            mission->taskCount = 0;
        }
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }

    // Queues every event as the group pass does for one whose condition held for both players.
    void QueueAll() {
        for (CMissionEvent& event : events) {
            ResetMissionEvent(event);
            // Set after the reset so that the reset cannot overwrite it; 3 has bits 0 and 1 set,
            // one for each player.
            event.playerMask = 3;
            mission->PushEventTask(&event);
        }
    }
};

SQueue& Queue() {
    static SQueue queue;
    return queue;
}

void BM_DrainEventQueue(benchmark::State& state) {
    SQueue& queue = Queue();
    // Without a mission QueueAll would go through a null pointer, so a failed setup is reported as
    // an error instead of a time.
    if (!queue.ready) {
        state.SkipWithError("the mission could not be made");
        return;
    }
    for (auto _ : state) {
        queue.QueueAll();
        queue.mission->RunTaskQueue();
        // Tasks left over would mean that fewer actions ran than the item count claims, so the
        // result is marked as an error.
        if (queue.mission->taskCount != 0) state.SkipWithError("the queue did not drain");
    }
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_DrainEventQueue)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ExecuteActionsDirectly(benchmark::State& state) {
    SQueue& queue = Queue();
    for (auto _ : state) {
        // Passes the same player mask, 3, that QueueAll gives the events, so both sides ask the
        // actions for the same work.
        for (CEventAction* action : queue.actionSlots) action->Execute(3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_ExecuteActionsDirectly)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SQueue& queue = Queue();
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    // Queue() has already built everything above, so only the rounds fall between the counter
    // readings. The test of ready keeps a failed setup from using a null mission.
    for (int round = 0; round < 10 && queue.ready; ++round) {
        queue.QueueAll();
        queue.mission->RunTaskQueue();
    }
    // Adds the growth of two separate counters, the engine allocator's and that of operator new,
    // so an allocation by either route shows up.
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    RunAndPrintRatios(
        {{"Draining 64 queued events of 4 instant actions / the 256 Executes directly (want <= 3)",
          "BM_DrainEventQueue/repeats:5", "BM_ExecuteActionsDirectly/repeats:5"}});
    std::printf("Event queue: allocations over 10 drains (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
