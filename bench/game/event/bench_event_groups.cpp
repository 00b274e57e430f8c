// The mission's per-frame group pass over 14 groups of 300 armed events whose first condition does not
// hold, against the same 4,200 conditions evaluated through one virtual call each over an array. The
// program also counts the allocations the pass makes (want none).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"

namespace {

// One shared world, built on the first call of Groups(), holds a running mission, its groups,
// their events and the unmet conditions. UpdateEventGroups reaches a condition by way of mission,
// group, event and slot, while the baseline walks the same condition slots as one flat array, so
// the ratio shows the cost of the way there. Evaluating writes the same result each time, so
// passes repeat without a reset. The allocation count in main is taken before the timed runs, so
// nothing they allocate enters it.
constexpr std::uint32_t kGroups = 14;
constexpr std::uint32_t kEventsPerGroup = 300;

// A condition that never holds.
class CUnmetCondition final : public CEventCondition {
public:
    CUnmetCondition() { type = 5; }
    int Init(const std::uint8_t* /*entry*/) override { return 1; }
    // The outcome travels in result; the return value of 1 does not mean that the condition held.
    int Evaluate() override {
        result = kNotMet;
        return 1;
    }
};

// The unique_ptr members own the objects, and the slot arrays hold raw pointers to them in the
// pointer-to-pointer form that the mission, groups and events take.
struct SGroups {
    std::unique_ptr<CBattleMission> mission = std::make_unique<CBattleMission>(nullptr, nullptr);
    std::vector<std::unique_ptr<CUnmetCondition>> conditions;
    std::vector<CEventCondition*> conditionSlots;
    std::vector<std::unique_ptr<CMissionEvent>> events;
    std::vector<CMissionEvent*> eventSlots;
    std::unique_ptr<CMissionEventGroup[]> groups = std::make_unique<CMissionEventGroup[]>(kGroups);
    CMissionEventGroup* groupSlots[kGroups] = {};

    SGroups() {
        const std::uint32_t total = kGroups * kEventsPerGroup;
        // Events keep the address of their element in conditionSlots while the vector is still
        // growing, so a reallocation would leave earlier events pointing at freed storage.
        conditionSlots.reserve(total);
        eventSlots.reserve(total);
        for (std::uint32_t i = 0; i < total; ++i) {
            conditions.push_back(std::make_unique<CUnmetCondition>());
            conditionSlots.push_back(conditions.back().get());
            events.push_back(std::make_unique<CMissionEvent>());
            CMissionEvent& event = *events.back();
            event.conditions = &conditionSlots[i];
            event.conditionCount = 1;
            eventSlots.push_back(&event);
        }
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            groups[g].groupFlags = CMissionEventGroup::kFlagActive;
            // Each group sees a window of 300 slots in the shared array: group 2 starts at slot
            // 600 and ends at slot 899.
            groups[g].events = &eventSlots[g * kEventsPerGroup];
            groups[g].eventCount = kEventsPerGroup;
            groupSlots[g] = &groups[g];
        }
        mission->eventGroups = groupSlots;
        mission->eventGroupCount = kGroups;
        mission->state = CBattleMission::kStateRunning;
    }
    // Takes back the arrays lent to the mission, groups and events before the members are
    // destroyed, so their destructors do not see pointers into storage they do not own.
    ~SGroups() {
        mission->eventGroups = nullptr;
        mission->eventGroupCount = 0;
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            groups[g].events = nullptr;
            groups[g].eventCount = 0;
        }
        for (auto& event : events) {
            event->conditions = nullptr;
            event->conditionCount = 0;
        }
    }
};

// The static is built on the first call, which main makes before it reads the allocation counters,
// so the setup is not counted.
SGroups& Groups() {
    static SGroups groups;
    return groups;
}

void BM_UpdateEventGroups(benchmark::State& state) {
    CBattleMission& mission = *Groups().mission;
    for (auto _ : state) mission.UpdateEventGroups();
    state.SetItemsProcessed(state.iterations() * kGroups * kEventsPerGroup);
}
BENCHMARK(BM_UpdateEventGroups)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_EvaluateConditionArray(benchmark::State& state) {
    std::vector<CEventCondition*>& conditions = Groups().conditionSlots;
    for (auto _ : state) {
        for (CEventCondition* condition : conditions) condition->Evaluate();
        // Makes the compiler treat the stored results as observed, so the writes cannot be dropped
        // between iterations.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kEventsPerGroup);
}
BENCHMARK(BM_EvaluateConditionArray)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBattleMission& mission = *Groups().mission;
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) mission.UpdateEventGroups();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    // The names must match the registered ones, including the suffix that Google Benchmark adds
    // for five repetitions.
    RunAndPrintRatios({{"UpdateEventGroups over 14 x 300 unmet events / one virtual call each (want <= 3)",
                        "BM_UpdateEventGroups/repeats:5", "BM_EvaluateConditionArray/repeats:5"}});
    std::printf("UpdateEventGroups: allocations over 10 passes (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
