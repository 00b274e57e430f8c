// The team officer count condition over a roster of 300 officers of three teams, beside a plain loop over
// the same officer table that counts the same officers (team 0, not withdrawn).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/event/event_condition.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

// Compares evaluating an event condition with a hand-written count over the same table. The rig
// owns the officers, the roster's table holds plain pointers to them, and the condition and the
// roster are made with pool 5. Start must succeed before the benchmarks run, since they reach the
// rig through a global pointer that main sets only then.
constexpr std::int32_t kOfficers = 300;

class CCountRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            officers.push_back(std::make_unique<COfficer>());
            COfficer& officer = *officers.back();
            officer.ownIndex = static_cast<std::uint32_t>(i);
            // Team 0 gets every third officer, 100 in all. Those whose index is also a multiple of
            // 7 are withdrawn, which is 15 of them (0, 21, up to 294), so the plain loop counts
            // 85.
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.kind = static_cast<std::uint8_t>(i % 6);
            officer.state = COfficer::kStateExists | (i % 7 == 0 ? COfficer::kStateWithdrawn : 0);
            if (!roster->officerTable.PushBack(&officer)) return false;
        }
        // Team 0, status kind 0 (withdrawn) equal to 0, any kind, compared with 100 by >=.
        std::uint8_t entry[CEventCondition::kEntryBytes] = {68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 3, 0};
        condition = CreateEventCondition(GetPool(5), entry, 0, 0, 8);
        return condition != nullptr;
    }
    // Also undoes a Start that failed partway, hence the null checks. The pools stop last because
    // the condition and the roster were made with one of them.
    void Stop() {
        if (condition != nullptr) DestroyEventCondition(GetPool(5), condition);
        // Empties the table before the roster is released, as the officers in it belong to the rig
        // and are freed just after.
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = 0;
        ReleaseBattleRoster();
        officers.clear();
        pools.Stop();
    }

    std::vector<std::unique_ptr<COfficer>> officers;
    CEventCondition* condition = nullptr;

private:
    CGamePools pools{8 << 20};
};

// Benchmark functions receive only their state, so the rig reaches them through this pointer. It
// is null except while main runs them.
CCountRig* g_rig = nullptr;

void BM_TeamOfficerCount(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->condition->Evaluate();
        // Evaluate leaves its answer in the condition, so the field is read here to keep the work
        // from being optimized away.
        benchmark::DoNotOptimize(g_rig->condition->result);
    }
}
BENCHMARK(BM_TeamOfficerCount)->Apply(FastestOfFive);

void BM_PlainTeamLoop(benchmark::State& state) {
    const CPtrArray& table = GetBattleRoster()->officerTable;
    for (auto _ : state) {
        std::uint32_t n = 0;
        for (std::int32_t i = 0; i < table.count && i < kOfficers; ++i) {
            const auto* officer = static_cast<const COfficer*>(table.items[i]);
            if (officer == nullptr || officer->team != 0) continue;
            n += (officer->state & COfficer::kStateWithdrawn) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainTeamLoop)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CCountRig rig;
    const bool started = rig.Start();
    if (started) {
        g_rig = &rig;
        RunAndPrintRatios({{"TeamOfficerCount over 300 officers / a plain loop over the officer table (want <= 2)",
                            "BM_TeamOfficerCount/repeats:5", "BM_PlainTeamLoop/repeats:5"}});
        g_rig = nullptr;
    } else {
        std::fprintf(stderr, "the officers and their roster could not be made\n");
    }
    // Runs after a failed start too, while the exit code still reports the failure.
    rig.Stop();
    benchmark::Shutdown();
    return started ? 0 : 1;
}
