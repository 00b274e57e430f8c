// The walk of 800 squads that are not on the field: each frame every squad's TryAdvance (the area-exit and
// crowd rules, then Step toward its waypoint with a frame's move credit) between two waypoints 1,000 units
// apart, on a roster with two areas and no stage. The baseline moves the positions of 800 squad records
// toward the same waypoints by the same amounts, turning them toward their targets as a step does, in a
// plain loop; the same loop without the turn is printed beside it. The ratio is the walk's time over the
// loop's; the program also counts the allocations the walk makes (want none).
#include <algorithm>
#include <cmath>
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

constexpr std::int32_t kSquads = 800;
constexpr float kFrame = 1.0f / 60.0f;
// A movement class 2 squad walks 600 units a second.
constexpr float kSpeed = 600.0f;
constexpr float kLegX = 800.0f;
constexpr float kLegZ = 600.0f;

// A squad's two ends: it walks from the first to the second and back.
struct SLeg {
    float ends[2][2];
    std::int32_t toward = 1;
};

class CWalkRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        // Two areas away from the squads, as the sample battle has.
        for (std::int8_t a = 0; a < 2; ++a) {
            CBattleArea& area = areas[a];
            area.owner = a;
            area.cellCount = 1;
            area.cells[0][0] = static_cast<std::int8_t>(25 + a);
            area.cells[0][1] = 25;
            if (!roster->areaTable.PushBack(&area)) return false;
        }
        officers = std::make_unique<COfficer[]>(kSquads);
        squads = std::make_unique<CSquad[]>(kSquads);
        plain = std::make_unique<CSquad[]>(kSquads);
        legs.resize(kSquads);
        for (std::int32_t i = 0; i < kSquads; ++i) {
            COfficer& officer = officers[i];
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.behaviour = 1;
            officer.moveClass = 2;
            CSquad& squad = squads[i];
            squad.leader = &officer;
            squad.team = officer.team;
            squad.flags = CSquad::kActive | CSquad::kOfficerLed;
            const float x = 500.0f + 2500.0f * static_cast<float>(i % 20);
            const float z = 500.0f + 1500.0f * static_cast<float>(i / 20);
            SLeg& leg = legs[i];
            leg.ends[0][0] = x;
            leg.ends[0][1] = z;
            leg.ends[1][0] = x + kLegX;
            leg.ends[1][1] = z + kLegZ;
            squad.PlaceAt(x, z);
            squad.waypoint[0] = leg.ends[1][0];
            squad.waypoint[1] = leg.ends[1][1];
            plain[i].PlaceAt(x, z);
        }
        plainLegs = legs;
        return true;
    }
    void Stop() {
        if (CBattleRoster* roster = GetBattleRoster()) roster->areaTable.count = 0;
        ReleaseBattleRoster();
        pools.Stop();
    }

    // One frame of the squads' walk.
    void WalkSquads() {
        for (std::int32_t i = 0; i < kSquads; ++i) {
            CSquad& squad = squads[i];
            squad.moveCredit += kFrame;
            if (squad.TryAdvance() == 0) continue;
            SLeg& leg = legs[i];
            leg.toward ^= 1;
            squad.waypoint[0] = leg.ends[leg.toward][0];
            squad.waypoint[1] = leg.ends[leg.toward][1];
        }
    }

    // One frame of the same moves on a second set of the same squad records: the same distance estimate
    // and step, and with `turn` the same turn toward the target (a squad faces where it walks), nothing else.
    void MovePlain(bool turn) {
        for (std::int32_t i = 0; i < kSquads; ++i) {
            SLeg& leg = plainLegs[i];
            float* point = plain[i].position;
            const float* target = leg.ends[leg.toward];
            const float dx = target[0] - point[0];
            const float dz = target[1] - point[1];
            const float remaining = std::max(std::fabs(dx), std::fabs(dz)) + 0.5f * std::min(std::fabs(dx), std::fabs(dz));
            const float length = kFrame * kSpeed;
            if (turn && dx * dx + dz * dz >= 10000.0f) plain[i].facing = std::atan2(dx, dz);
            if (length > remaining) {
                point[0] = target[0];
                point[1] = target[1];
                leg.toward ^= 1;
            } else {
                point[0] += dx * length / remaining;
                point[1] += dz * length / remaining;
            }
        }
    }

    std::unique_ptr<COfficer[]> officers;
    std::unique_ptr<CSquad[]> squads;
    std::vector<SLeg> legs;
    std::vector<SLeg> plainLegs;
    std::unique_ptr<CSquad[]> plain;

private:
    CGamePools pools{64 << 20};
    CBattleArea areas[2];
};

CWalkRig* g_rig = nullptr;

void BM_PlainMovesAndTurns(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->MovePlain(true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMovesAndTurns)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_PlainMoves(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->MovePlain(false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMoves)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SquadWalk(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->WalkSquads();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SquadWalk)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CWalkRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the roster around the squads could not be made\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // Ten frames of the walk, counted for allocations of either kind.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) rig.WalkSquads();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);

    RunAndPrintRatios({{"TryAdvance + Step over 800 squads / plain moves and turns (want <= 3)",
                        "BM_SquadWalk/repeats:5", "BM_PlainMovesAndTurns/repeats:5"},
                       {"TryAdvance + Step over 800 squads / plain moves without the turn", "BM_SquadWalk/repeats:5",
                        "BM_PlainMoves/repeats:5"}});
    std::printf("TryAdvance + Step: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
