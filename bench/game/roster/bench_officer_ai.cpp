// The officer AI's step for 300 officers of three teams in the ways a battle holds them (most on a march,
// some guarding or holding an area, some free and searching for an enemy, a few halting), beside a loop that
// steps the same officers' timers and looks their area up once each. The ratio is the step's time over the
// loop's; the program also counts the allocations the step makes (want none).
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
#include "game/roster/officer_ai.h"
#include "game/roster/squad.h"

namespace {

constexpr std::int32_t kOfficers = 300;
// Six areas over three teams give each team two: areas 1 and 4 go to team 1.
constexpr std::int32_t kAreas = 6;
constexpr float kField = 30000.0f;
constexpr float kFrame = 1.0f / 60.0f;

struct SOfficer {
    COfficer officer;
    CSquad squad;
};

// Owns the officers, their AIs and the areas, while the roster's tables hold raw pointers to them.
// Stop has to run after a failed Start as well.
class COfficerAiRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        for (std::int32_t a = 0; a < kAreas; ++a) {
            CBattleArea& area = areas[a];
            area.Init(static_cast<std::uint32_t>(a));
            // The anchor is the area's single cell times five plus two on both axes: area 3 has
            // cell (6, 2) and anchor (32, 12), and a % 3 gives it to team 0.
            area.owner = a % 3;
            area.cellCount = 1;
            area.cells[0][0] = static_cast<std::int8_t>(2 * a);
            area.cells[0][1] = 2;
            area.anchor[0] = static_cast<std::uint16_t>(10 * a + 2);
            area.anchor[1] = 12;
            if (!roster->areaTable.PushBack(&area)) return false;
        }
        std::uint32_t seed = 12345;
        // The fixed seed deals the same values in each run. Unsigned arithmetic wraps by
        // definition, and bits 8 to 23 over 65536 give a fraction from 0 up to but not including
        // 1.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            // Allocated one by one, so that growth of the vector moves only the unique_ptrs, and
            // the addresses given to the roster, the squads and the AIs stay valid.
            officers.push_back(std::make_unique<SOfficer>());
            COfficer& officer = officers.back()->officer;
            CSquad& squad = officers.back()->squad;
            if (officer.Reset() == 0) return false;
            officer.ownIndex = static_cast<std::uint32_t>(i);
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.kind = static_cast<std::uint8_t>(i % 6);
            officer.state = COfficer::kStateExists;
            officer.leader = COfficer::kNone16;
            officer.targetArea = -1;
            officer.SetPosition(next() * kField, next() * kField);
            squad.flags = CSquad::kActive | CSquad::kOfficerLed;
            squad.leader = &officer;
            squad.position[0] = officer.pos[0];
            squad.position[1] = officer.pos[1];
            officer.AddSquad(&squad);
            officer.ownSquad = &squad;
            // Ten in twelve march (an order under way), one guards its area, one is free and searches.
            const std::int32_t role = i % 12;
            // The 300 officers are 25 rounds of twelve roles. Marchers take behaviours 0 to 3 from
            // their role: officer 19 has role 7 and so behaviour 3.
            if (role < 10) {
                officer.behaviour = static_cast<std::uint8_t>(role % 4);
                officer.state |= COfficer::kStateMoveOrder;
                officer.moveTarget[0] = next() * kField;
                officer.moveTarget[1] = next() * kField;
            } else if (role == 10) {
                officer.behaviour = 6;
                officer.state |= COfficer::kStateAreaBound;
                // i % 12 is 10 here, so i % 6 is 4: the 25 guards all belong to team 1 and share
                // area 4, which team 1 owns.
                officer.homeArea = static_cast<std::uint16_t>(i % kAreas);
            } else {
                officer.behaviour = 0;
            }
            if (!roster->officerTable.PushBack(&officer)) return false;
            ais.push_back(std::make_unique<COfficerAi>(&officer, nullptr));
        }
        return true;
    }
    // Both tables are emptied before the roster is released, since their entries belong to this
    // rig. The AIs go before the officers they were given, the squad arrays are released while
    // their officers still exist, and the pools stop last.
    void Stop() {
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = roster->areaTable.count = 0;
        ReleaseBattleRoster();
        ais.clear();
        for (auto& entry : officers) ReleaseArrayStorage(&entry->officer.squads);
        officers.clear();
        pools.Stop();
    }

    std::vector<std::unique_ptr<SOfficer>> officers;
    std::vector<std::unique_ptr<COfficerAi>> ais;
    CBattleArea areas[kAreas];

private:
    CGamePools pools{8 << 20};
};

// Benchmark functions receive only their state, so they reach the rig through this pointer. It is
// set after a successful Start and cleared before Stop.
COfficerAiRig* g_rig = nullptr;

// Each officer's timers run before its own Update, so its decision comes after this frame's
// countdown. The timed run and the allocation count share this function and so measure the same
// work.
void StepAll() {
    for (auto& ai : g_rig->ais) {
        ai->Timers(kFrame);
        ai->Update();
    }
}

void BM_OfficerAiStep(benchmark::State& state) {
    for (auto _ : state) {
        StepAll();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OfficerAiStep)->Apply(FastestOfFive);

// The same officers' cooldown and march timers stepped and their area looked up once each.
void BM_TimersAndAreaLookup(benchmark::State& state) {
    const CBattleRoster* roster = GetBattleRoster();
    for (auto _ : state) {
        std::int32_t found = 0;
        for (auto& entry : g_rig->officers) {
            COfficer& officer = entry->officer;
            // Stops at zero instead of going negative: 0.01 left is less than a frame of about
            // 0.0167 and becomes 0.
            officer.warningCooldown = officer.warningCooldown > kFrame ? officer.warningCooldown - kFrame : 0.0f;
            officer.rallyCooldown = officer.rallyCooldown > kFrame ? officer.rallyCooldown - kFrame : 0.0f;
            // One pass steps just one of the two, so march time starts to run down in the frame
            // after the delay has reached zero.
            if (officer.marchDelay > 0.0f) {
                officer.marchDelay = officer.marchDelay > kFrame ? officer.marchDelay - kFrame : 0.0f;
            } else {
                officer.marchTime = officer.marchTime > kFrame ? officer.marchTime - kFrame : 0.0f;
            }
            found += roster->GetArea(officer.GetCurrentArea()) != nullptr ? 1 : 0;
        }
        // Using the count keeps the compiler from removing the area lookups.
        benchmark::DoNotOptimize(found);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TimersAndAreaLookup)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    COfficerAiRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the officers and their roster could not be made\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    RunAndPrintRatios({{"COfficerAi Timers and Update for 300 officers / timers and one area lookup (want <= 1.5)",
                        "BM_OfficerAiStep/repeats:5", "BM_TimersAndAreaLookup/repeats:5"}});
    // Both counters are running totals, so they are read before and after and subtracted: 3 more
    // engine allocations and 2 more new calls print 5.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) StepAll();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    std::printf("COfficerAi: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
