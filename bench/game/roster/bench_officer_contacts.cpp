// The player officers' contact scan run for each of 300 officers of three teams spread over a field, beside a
// plain loop over every pair of the same positions that counts the pairs within the same 1,500 units. The
// officers have met whom they can meet before the runs, as they have during a battle.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

constexpr std::int32_t kOfficers = 300;
constexpr float kField = 60000.0f;
constexpr float kRange = 1500.0f;

struct SOfficer {
    COfficer officer;
    CSquad squad;
};

// Owns the officers, their squads and a copy of the positions, while the roster's table holds raw
// pointers to the officers.
class COfficerRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        // A fixed scatter: a linear congruential walk over the field.
        std::uint32_t seed = 12345;
        // Bits 8 to 23 of the seed become a fraction from 0 up to but not including 1, so each
        // coordinate stays below kField.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            officers.push_back(std::make_unique<SOfficer>());
            COfficer& officer = officers.back()->officer;
            if (officer.Reset() == 0) return false;
            officer.ownIndex = static_cast<std::uint32_t>(i);
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.kind = 3;
            officer.state = COfficer::kStateExists;
            officer.SetPosition(next() * kField, next() * kField);
            officers.back()->squad.flags = CSquad::kActive;
            officer.AddSquad(&officers.back()->squad);
            if (!roster->officerTable.PushBack(&officer)) return false;
            // Copied from the officer after SetPosition, so that both baselines test the same
            // points.
            positions.push_back({officer.pos[0], officer.pos[1]});
        }
        // A separate pass, so that each officer scans with all 300 in the roster; inside the loop
        // above, the first would have found a table holding only itself. Doing it in Start also
        // keeps the first scan out of the timed runs.
        for (auto& entry : officers) {
            entry->officer.BuildReachMap();
            entry->officer.ScanForContacts();
        }
        return true;
    }
    void Stop() {
        // Emptied before the release, because the officers belong to the vector and not to the
        // roster.
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = 0;
        ReleaseBattleRoster();
        for (auto& entry : officers) ReleaseArrayStorage(&entry->officer.squads);
        officers.clear();
        pools.Stop();
    }

    std::vector<std::unique_ptr<SOfficer>> officers;
    // Two floats side by side: the 300 points fill 2,400 bytes without gaps, so the loop over them
    // follows no pointer per officer.
    struct SPoint {
        float x;
        float z;
    };
    std::vector<SPoint> positions;

private:
    CGamePools pools{8 << 20};
};

// Null except between a successful Start and Stop, while the benchmarks run.
COfficerRig* g_rig = nullptr;

void BM_ScanForContacts(benchmark::State& state) {
    for (auto _ : state) {
        for (auto& entry : g_rig->officers) entry->officer.ScanForContacts();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScanForContacts)->Apply(FastestOfFive);

// Tests 300 * 300 = 90,000 ordered pairs, so a near pair counts twice and each point counts once
// with itself: two points in range of each other and a third far away give 5.
void BM_AllPairsDistance(benchmark::State& state) {
    const auto& points = g_rig->positions;
    for (auto _ : state) {
        std::int32_t within = 0;
        for (const auto& a : points) {
            for (const auto& b : points) {
                const float dx = a.x - b.x;
                const float dz = a.z - b.z;
                // Squares are compared to avoid a square root, and the edge counts as inside: dx
                // 900 and dz 1200 give 2,250,000, which equals 1500 * 1500.
                within += dx * dx + dz * dz <= kRange * kRange ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(within);
    }
}
BENCHMARK(BM_AllPairsDistance)->Apply(FastestOfFive);

// The same pairs through the roster's officer table, reading each officer's own position.
void BM_AllPairsOfficerDistance(benchmark::State& state) {
    const CPtrArray& table = GetBattleRoster()->officerTable;
    for (auto _ : state) {
        std::int32_t within = 0;
        for (std::int32_t i = 0; i < table.count; ++i) {
            // The cast is not checked at run time; it holds because Start puts only COfficer
            // objects into this table.
            const auto* a = static_cast<const COfficer*>(table.items[i]);
            for (std::int32_t j = 0; j < table.count; ++j) {
                const auto* b = static_cast<const COfficer*>(table.items[j]);
                const float dx = a->pos[0] - b->pos[0];
                const float dz = a->pos[1] - b->pos[1];
                within += dx * dx + dz * dz <= kRange * kRange ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(within);
    }
}
BENCHMARK(BM_AllPairsOfficerDistance)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    COfficerRig rig;
    const bool started = rig.Start();
    if (started) {
        g_rig = &rig;
        // The scan is the numerator of both ratios, and only the first carries a target.
        RunAndPrintRatios(
            {{"ScanForContacts for 300 officers / all-pairs distance loop over the officers (want <= 2)",
              "BM_ScanForContacts/repeats:5", "BM_AllPairsOfficerDistance/repeats:5"},
             {"ScanForContacts for 300 officers / all-pairs distance loop over a position array",
              "BM_ScanForContacts/repeats:5", "BM_AllPairsDistance/repeats:5"}});
        g_rig = nullptr;
    } else {
        std::fprintf(stderr, "the officers and their roster could not be made\n");
    }
    // Runs on both paths, since a failed Start may leave pools and officers behind.
    rig.Stop();
    benchmark::Shutdown();
    return started ? 0 : 1;
}
