// The roster's area and gate passes. Areas: 25 areas of four cells each run their frame step (presence,
// sortie timer, health and reachability without a stage) over 800 active squads spread over the field; the
// baseline is one pass over the squads that tests each squad's navigation cell against every area's cells.
// Gates: 64 gates with both queues full run their update once a second's frames; the baseline is a bare loop
// that moves the same queue heads. The program also counts the allocations of ten frames of the area
// pass (want none).
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

// One CAreaRig owns the areas, squads and gates, and Start enters pointers to them in the global
// roster's tables. The area step goes through the roster, while the gates are updated directly;
// each has a plain counterpart in the rig that works on the same squads. The benchmark functions
// reach the rig through g_rig, so main sets it after Start and clears it before Stop.
constexpr std::int32_t kSquads = 800;
constexpr std::int32_t kAreas = 25;
constexpr std::int32_t kGates = 64;
constexpr float kFrame = 1.0f / 60.0f;

class CAreaRig {
public:
    // Gives up at the first step that fails and may leave the tables partly filled; main then
    // calls Stop to clear up.
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        for (std::int32_t a = 0; a < kAreas; ++a) {
            CBattleArea& area = areas[a];
            area.Init(static_cast<std::uint32_t>(a));
            area.owner = a % 3;
            area.maxHealth = area.health = 1000;
            area.cellCount = 4;
            for (std::int32_t c = 0; c < 4; ++c) {
                // Each area is a block of two by two cells, with two free cells between
                // neighbours. Area 7 has column 2 and row 1, so its cells are x 8 and 9, z 4 and
                // 5.
                area.cells[c][0] = static_cast<std::int8_t>((a % 5) * 4 + c % 2);
                area.cells[c][1] = static_cast<std::int8_t>((a / 5) * 4 + c / 2);
            }
            if (!roster->areaTable.PushBack(&area)) return false;
        }
        squads = std::make_unique<CSquad[]>(kSquads);
        for (std::int32_t i = 0; i < kSquads; ++i) {
            CSquad& squad = squads[i];
            squad.team = static_cast<std::uint8_t>(i % 3);
            squad.flags = CSquad::kActive;
            // The two coordinates wrap at different counts, 500 and 390, so no two of the 800
            // squads share a place. Squad 30 stands at 3160, 4180.
            squad.PlaceAt(250.0f + 97.0f * static_cast<float>(i % 500), 250.0f + 131.0f * static_cast<float>(i % 390));
            if (!roster->squadTable.PushBack(&squads[i])) return false;
        }
        // Two queues' worth of squads for each gate, kept out of the roster's squad table so that
        // the area pass does not run over them.
        gateSquads = std::make_unique<CSquad[]>(kGates * 2 * CAreaGate::kQueueSlots);
        plainQueues.resize(kGates * 2 * CAreaGate::kQueueSlots);
        for (std::int32_t g = 0; g < kGates; ++g) {
            gates[g].Init(static_cast<std::uint32_t>(g));
            gates[g].team = 1;
            if (!roster->gateTable.PushBack(&gates[g])) return false;
        }
        return true;
    }
    void Stop() {
        if (CBattleRoster* roster = GetBattleRoster()) {
            // The tables point at objects the rig owns, so they are emptied before the roster is
            // released. After a failed start there may be no roster, hence the test.
            roster->areaTable.count = 0;
            roster->squadTable.count = 0;
            roster->gateTable.count = 0;
        }
        ReleaseBattleRoster();
        pools.Stop();
    }

    void StepAreas() { GetBattleRoster()->UpdateAreas(kFrame); }

    // The squads tested against every area's cells, once each.
    std::int32_t TestSquadsAgainstAreas() const {
        std::int32_t inside = 0;
        for (std::int32_t i = 0; i < kSquads; ++i) {
            const CSquad& squad = squads[i];
            // A cell is 2500 wide and 0.0004 is its inverse. Squad 30 at 3160, 4180 gives 1.26 and
            // 1.67, cut to cell 1, 1, which belongs to area 0.
            const auto cx = static_cast<std::int32_t>(squad.position[0] * 0.0004f);
            const auto cz = static_cast<std::int32_t>(squad.position[1] * 0.0004f);
            for (const CBattleArea& area : areas) {
                // Teams 0, 1 and 2 add 1, 256 and 65536, so each is counted in its own eight bits.
                // A count above 255 would carry into the next team's, which does no harm here: the
                // sum is used only to keep the loop from being optimised away.
                for (std::int32_t c = 0; c < area.cellCount; ++c)
                    if (area.cells[c][0] == cx && area.cells[c][1] == cz) inside += 1 << (squad.team * 8);
            }
        }
        return inside;
    }

    // Both queues of every gate filled again, the timers at 0.
    void FillGates() {
        for (std::int32_t g = 0; g < kGates; ++g) {
            CAreaGate& gate = gates[g];
            gate.releaseTimer = gate.priorityTimer = 0.0f;
            for (std::uint32_t s = 0; s < CAreaGate::kQueueSlots; ++s) {
                // Gate g takes blocks g * 2 and g * 2 + 1 of the squad array, so gate 3 has blocks
                // 6 and 7 and no squad stands in two queues.
                CSquad& first = gateSquads[(g * 2) * CAreaGate::kQueueSlots + s];
                CSquad& second = gateSquads[(g * 2 + 1) * CAreaGate::kQueueSlots + s];
                // Clears whatever the last run left, such as the pending order set by
                // MovePlainHeads, before the queue flag is set again below.
                first.flags = second.flags = 0;
                gate.queue[s] = &first;
                gate.priorityQueue[s] = &second;
                first.flags = second.flags = CSquad::kInGateQueue;
            }
        }
        // The plain queues use the same block layout, so their slots name the same squads as the
        // gates' queues.
        for (std::size_t i = 0; i < plainQueues.size(); ++i) plainQueues[i] = &gateSquads[i];
    }

    void UpdateGates() {
        for (CAreaGate& gate : gates) gate.Update(kFrame);
    }

    // The same heads moved in a bare loop: two out of each first queue, the queue closing up.
    void MovePlainHeads() {
        // Only the even blocks, the first queues, are touched. Each head gets its flags changed
        // and is placed at x 1000 or 1500 before the rest shift down one slot; the last slot
        // becomes null, so an empty queue is simply skipped.
        for (std::int32_t g = 0; g < kGates; ++g) {
            CSquad** slots = &plainQueues[(g * 2) * CAreaGate::kQueueSlots];
            for (int k = 0; k < 2; ++k) {
                CSquad* head = slots[0];
                if (head == nullptr) continue;
                head->flags = (head->flags & ~CSquad::kInGateQueue) | CSquad::kGateOrderPending;
                head->PlaceAt(1000.0f + 500.0f * k, 1000.0f);
                for (std::uint32_t s = 0; s + 1 < CAreaGate::kQueueSlots; ++s) slots[s] = slots[s + 1];
                slots[CAreaGate::kQueueSlots - 1] = nullptr;
            }
        }
    }

    std::unique_ptr<CSquad[]> squads;
    std::unique_ptr<CSquad[]> gateSquads;
    std::vector<CSquad*> plainQueues;
    std::array<CBattleArea, kAreas> areas;
    std::array<CAreaGate, kGates> gates;

private:
    CGamePools pools{64 << 20};
};

CAreaRig* g_rig = nullptr;

void BM_AreaSteps(benchmark::State& state) {
    // The areas are not reset between iterations: each step goes on from the state the one before
    // it left.
    for (auto _ : state) {
        g_rig->StepAreas();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AreaSteps)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SquadsAgainstAreaCells(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_rig->TestSquadsAgainstAreas());
}
BENCHMARK(BM_SquadsAgainstAreaCells)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_GateUpdates(benchmark::State& state) {
    for (auto _ : state) {
        // An update uses up the queues, so they are refilled before each one, with the clock
        // stopped to keep the filling out of the measured time.
        state.PauseTiming();
        g_rig->FillGates();
        state.ResumeTiming();
        g_rig->UpdateGates();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GateUpdates)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_PlainQueueHeads(benchmark::State& state) {
    for (auto _ : state) {
        // The same refill with the clock stopped as in BM_GateUpdates, so the cost of pausing
        // weighs on both sides alike.
        state.PauseTiming();
        g_rig->FillGates();
        state.ResumeTiming();
        g_rig->MovePlainHeads();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainQueueHeads)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CAreaRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the roster around the areas could not be made\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // Counted before the benchmarks run, so that the library's own allocations stay out of the
    // figure. Engine allocations and calls of new are counted apart and their increases added.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) rig.StepAreas();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);

    RunAndPrintRatios({{"25 areas' steps over 800 squads / one pass of the squads over the areas' cells (want <= 3)",
                        "BM_AreaSteps/repeats:5", "BM_SquadsAgainstAreaCells/repeats:5"},
                       {"64 gates' updates with full queues / bare loop moving the same heads (want <= 2)",
                        "BM_GateUpdates/repeats:5", "BM_PlainQueueHeads/repeats:5"}});
    std::printf("area steps: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    // Must come while the rig is alive, since the roster is global and its tables still point into
    // the rig.
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
