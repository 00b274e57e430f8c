// The per-frame step of 300 officers of teams 0..2 (COfficer::Update: position, retreat timer, gauge with its
// strength triggers, special state and timers, nothing to post), against a loop that steps the same timers
// and reads the same squad strengths and positions. The ratio is the update's time over the loop's; the
// program also counts the allocations the update makes (want none).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

constexpr int kOfficers = 300;
constexpr float kFrame = 1.0f / 60.0f;

struct SOfficer {
    COfficer officer;
    CSquad squad;
};

// The battle around the officers: progress record, mission, a tuning table with the gauge thresholds, and
// 300 officers each with a squad of its own at full strength.
struct SBattle {
    static constexpr std::int64_t kHeapBytes = 16 << 20;

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    std::vector<std::uint8_t> params = std::vector<std::uint8_t>(16 + 4 * 100, 0);
    std::vector<std::unique_ptr<SOfficer>> officers;
    bool ready = false;

    SBattle() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        if (CProgressRecord::Create(&heap) == 0) return;
        CBattleMission* mission = CreateBattleMission(&heap, &heap);
        CBattleParamTable* table = CreateBattleParamTable(&heap, &heap);
        if (mission == nullptr || table == nullptr) return;
        const std::pair<int, float> values[] = {{0, 0.5f}, {1, 1.0f}, {2, 2.0f},  {3, 3.0f},  {4, 4.0f},
                                                {5, 5.0f}, {12, 100.0f}, {64, 60.0f}, {93, 30.0f}};
        for (const auto& [i, value] : values)
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), 4, &params[16 + 4 * i]);
        table->data = params.data();
        table->size = static_cast<std::uint32_t>(params.size());
        table->loaded = 1;
        for (int i = 0; i < kOfficers; ++i) {
            officers.push_back(std::make_unique<SOfficer>());
            COfficer& officer = officers.back()->officer;
            CSquad& squad = officers.back()->squad;
            officer.ownIndex = static_cast<std::uint32_t>(i);
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.kind = static_cast<std::uint8_t>(i % 2);
            officer.state = COfficer::kStateExists | (i % 4 == 0 ? COfficer::kStateRallied : 0);
            officer.timedValue = 5;
            officer.timedValueTimer = 1.0e6f;
            officer.StartGauge();
            squad.flags = CSquad::kActive | CSquad::kOfficerLed;
            squad.leader = &officer;
            squad.leaderMax = squad.leaderStrength = 1000;
            squad.poolMax = squad.poolStrength = 700;
            squad.position[0] = static_cast<float>(100 * i);
            squad.position[1] = static_cast<float>(50 * i);
            officer.AddSquad(&squad);
        }
        ready = true;
    }
    ~SBattle() {
        for (auto& entry : officers) ReleaseArrayStorage(&entry->officer.squads);
        officers.clear();
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
};

SBattle& Battle() {
    static SBattle battle;
    return battle;
}

void BM_OfficerUpdate(benchmark::State& state) {
    SBattle& battle = Battle();
    for (auto _ : state) {
        for (auto& entry : battle.officers) entry->officer.Update(kFrame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OfficerUpdate)->Apply(FastestOfFive);

// The same timers stepped and the same strengths and positions read, without the officer's rules.
void BM_TimerAndStrengthLoop(benchmark::State& state) {
    SBattle& battle = Battle();
    for (auto _ : state) {
        std::int32_t fired = 0;
        for (auto& entry : battle.officers) {
            COfficer& officer = entry->officer;
            const CSquad& squad = entry->squad;
            officer.pos[0] = squad.position[0];
            officer.pos[1] = squad.position[1];
            const std::int64_t now = std::int64_t{squad.leaderStrength} + squad.poolStrength;
            const std::int64_t full = std::int64_t{squad.leaderMax} + squad.poolMax;
            fired += now <= full * 7 / 10 ? 1 : 0;
            fired += now <= full * 4 / 10 ? 1 : 0;
            if ((officer.state & COfficer::kStateRallied) != 0) officer.rallyTimer += kFrame;
            if (officer.timedValueTimer > 0.0f) officer.timedValueTimer -= kFrame;
            officer.specialTimer += (officer.gaugeFlags & COfficer::kGaugeEffectsOn) != 0 ? kFrame : 0.0f;
        }
        benchmark::DoNotOptimize(fired);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TimerAndStrengthLoop)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SBattle& battle = Battle();
    if (!battle.ready) {
        std::fprintf(stderr, "the officers and their battle could not be made\n");
        return 1;
    }
    RunAndPrintRatios({{"COfficer::Update for 300 officers / timer and strength loop (want <= 2)",
                        "BM_OfficerUpdate/repeats:5", "BM_TimerAndStrengthLoop/repeats:5"}});
    // Ten frames of the update, counted for allocations of either kind.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame)
        for (auto& entry : battle.officers) entry->officer.Update(kFrame);
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    std::printf("COfficer::Update: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
