// The mission's battle log and event state. 255 battle-log posts, each with three pending marks, against
// copying 255 entries of 332 bytes; and a save and load of the event state of 14 groups of 300 events
// against copying the same bytes. The program also counts the allocations the posts make (want none).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"

namespace {

constexpr std::uint32_t kPosts = 255;
constexpr std::uint32_t kGroups = 14;
constexpr std::uint32_t kEventsPerGroup = 300;

// Builds a mission on a private heap and owns everything the mission points to. Members are
// destroyed in reverse order after the destructor's body, so the buffer and the heap, declared
// first, outlast the groups and events. The constructor can stop early; ready is set only at its
// end, and the benchmarks that use the mission check it before they run.
struct SMission {
    static constexpr std::int64_t kHeapBytes = 16 << 20;

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    CBattleMission* mission = nullptr;
    std::vector<std::unique_ptr<CMissionEventGroup>> groups;
    std::vector<std::unique_ptr<CMissionEvent>> events;
    std::vector<CMissionEvent*> eventSlots;
    std::vector<CMissionEventGroup*> groupSlots;
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(4 << 20);
    std::size_t imageBytes = 0;
    bool ready = false;

    SMission() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        // The longest text has 41 characters, 38 of wording and three digits, so with its
        // terminator it fits the 64 bytes.
        for (std::uint32_t i = 0; i < kPosts; ++i)
            std::snprintf(texts[i], sizeof(texts[i]), "Enemy reinforcements at the east gate %u", i);
        if (CProgressRecord::Create(&heap) == 0) return;
        mission = CreateBattleMission(&heap, &heap);
        if (mission == nullptr) return;
        // Sized in full, 14 * 300 = 4200 slots, before any address is taken. Each group keeps a
        // pointer into this vector, and growing it later would leave those pointers dangling.
        eventSlots.resize(kGroups * kEventsPerGroup);
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            auto group = std::make_unique<CMissionEventGroup>();
            group->groupIndex = static_cast<std::uint8_t>(g);
            for (std::uint32_t e = 0; e < kEventsPerGroup; ++e) {
                auto event = std::make_unique<CMissionEvent>();
                event->groupIndex = static_cast<std::uint8_t>(g);
                event->eventIndex = e;
                // Groups lie one after another: event 5 of group 2 takes slot 2 * 300 + 5 = 605.
                // The raw pointer stays good after the move below, since moving a unique_ptr does
                // not move the event.
                eventSlots[g * kEventsPerGroup + e] = event.get();
                events.push_back(std::move(event));
            }
            group->events = &eventSlots[g * kEventsPerGroup];
            group->eventCount = kEventsPerGroup;
            groupSlots.push_back(group.get());
            groups.push_back(std::move(group));
        }
        // Taken after the loop, because each push_back could have moved the vector's storage. The
        // mission borrows this array; the vector still owns it.
        mission->eventGroups = groupSlots.data();
        mission->eventGroupCount = kGroups;
        // A first save finds out how many bytes the state takes. It also fills the image that
        // BM_CopyEventStateBytes copies from. A null end means that the save failed, and ready
        // stays false.
        const std::uint8_t* end = mission->SaveEventState(image.data(), image.data() + image.size());
        if (end == nullptr) return;
        imageBytes = static_cast<std::size_t>(end - image.data());
        ready = true;
    }
    ~SMission() {
        // The event and group arrays belong to the vectors here. Detaching them first keeps the
        // teardown of the mission and of the groups from reaching into borrowed storage.
        for (auto& group : groups) {
            group->events = nullptr;
            group->eventCount = 0;
        }
        if (mission != nullptr) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        // The mission goes before the record, the reverse of their creation, and both go while the
        // heap they were made on still exists.
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }

    // The texts are made once: the posts, not the printing, are measured. They carry no kind prefix, which a
    // post would take off in place.
    char texts[kPosts][64] = {};

    // Pushes three marks ahead of every post, so each post has the same number pending. It does
    // not reset the log: callers set battleLogCount to 0 first, so that every pass starts from an
    // empty log.
    void PostAll() {
        for (std::uint32_t i = 0; i < kPosts; ++i) {
            char* text = texts[i];
            mission->PushMessageMark(1, 3, 4, 0);
            mission->PushMessageMark(2, 0, 0, 7);
            mission->PushMessageMark(3, 5, 6, 0);
            mission->PostBattleLog(text, 2.0f, 0, 1, 0);
        }
    }
};

SMission& Mission() {
    // Built on the first call, which main makes before it counts allocations or runs a benchmark.
    // The setup therefore enters neither the count nor the timings.
    static SMission mission;
    return mission;
}

void BM_PostBattleLog(benchmark::State& state) {
    SMission& m = Mission();
    if (!m.ready) {
        state.SkipWithError("the mission could not be made");
        return;
    }
    for (auto _ : state) {
        // Without the reset the log would carry over the 255 posts of the pass before, and later
        // iterations would measure a different case.
        m.mission->battleLogCount = 0;
        m.PostAll();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(BM_PostBattleLog)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_CopyLogEntries(benchmark::State& state) {
    // Each array takes 255 * 332 = 84660 bytes; static storage keeps them off the stack and their
    // zeroing out of the timed loop.
    static BattleLogEntry source[kPosts];
    static BattleLogEntry destination[kPosts];
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kPosts; ++i) std::memcpy(&destination[i], &source[i], sizeof(BattleLogEntry));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(BM_CopyLogEntries)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SaveAndLoadEventState(benchmark::State& state) {
    SMission& m = Mission();
    if (!m.ready) {
        state.SkipWithError("the mission could not be made");
        return;
    }
    for (auto _ : state) {
        const std::uint8_t* end = m.mission->SaveEventState(m.image.data(), m.image.data() + m.image.size());
        // The end of the save bounds the load, so exactly the bytes just written are read back.
        // The null test comes first, so a failed save never reaches the load.
        if (end == nullptr || m.mission->LoadEventState(m.image.data(), end) == nullptr)
            state.SkipWithError("the state did not round-trip");
        benchmark::ClobberMemory();
    }
    // A round trip moves the bytes twice but counts them once. The copy benchmark counts the same
    // way, so the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.imageBytes));
}
BENCHMARK(BM_SaveAndLoadEventState)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_CopyEventStateBytes(benchmark::State& state) {
    SMission& m = Mission();
    std::vector<std::uint8_t> copy(m.imageBytes);
    std::vector<std::uint8_t> back(m.imageBytes);
    for (auto _ : state) {
        // A save and a load each move the bytes once.
        std::memcpy(copy.data(), m.image.data(), m.imageBytes);
        std::memcpy(back.data(), copy.data(), m.imageBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.imageBytes));
}
BENCHMARK(BM_CopyEventStateBytes)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SMission& m = Mission();
    std::uint64_t allocations = 0;
    if (m.ready) {
        m.mission->battleLogCount = 0;
        // The engine's allocator and operator new keep separate counts, so both are read before
        // and after and the two differences are added. The pass runs outside the benchmark
        // library, whose own allocations would otherwise be counted.
        const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t newBefore = CountNewCalls();
        // This is the first time the mission takes any posts, so allocations made only on first
        // use show up in the count as well.
        m.PostAll();
        allocations = zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    }
    RunAndPrintRatios({{"255 battle-log posts with marks / copying 255 entries of 332 bytes (want <= 2)",
                        "BM_PostBattleLog/repeats:5", "BM_CopyLogEntries/repeats:5"},
                       {"Saving and loading 14 groups x 300 events / copying the same bytes (want <= 3)",
                        "BM_SaveAndLoadEventState/repeats:5", "BM_CopyEventStateBytes/repeats:5"}});
    std::printf("Battle log: allocations over 255 posts (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
