// The focus search over a battle of 400 units, every frame for each player, against a baseline walk of the
// same unit list that computes the same horizontal squared distances and keeps the least (want <= 3).
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"

namespace {

// Fills a unit pool on a private heap, hooks its manager to a battle manager, and times the battle
// manager's search against a plain walk of the pool's active list. Both benchmarks reach the same
// units through g_rig, whose address main hands to RunWithRig together with the two benchmark
// names to compare. Start builds the heap, the pool, the units and the battle manager in that
// order, because the later ones take pointers to the earlier.
constexpr std::int32_t kUnits = 400;
constexpr std::int64_t kHeapBytes = 8 << 20;

// 400 units on a 20 x 20 grid 150 apart around the player's unit, every other one an enemy in reach.
struct SFocusRig {
    bool Start() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        if (units.pool.Init(kUnits, &heap) != 1) return false;
        for (std::int32_t i = 0; i < kUnits; ++i) {
            CUnit& unit = *units.TakeUnit();
            unit.identity.key = i;
            unit.status.side = static_cast<std::uint8_t>(i % 2);
            unit.status.unitClass = 2;
            // Column i % 20 and row i / 20 both give coordinates from -1500 to 1350: unit 210 is
            // column 10, row 10, and lands on the origin.
            unit.position = {static_cast<float>(i % 20) * 150.0f - 1500.0f, 0.0f,
                             static_cast<float>(i / 20) * 150.0f - 1500.0f, 1.0f};
        }
        player = units.pool.block;
        battle = std::make_unique<CBattleManager>();
        battle->unitManager = &units;
        return true;
    }
    void Stop() {
        // The battle manager borrows the unit manager, which the rig holds by value, so the
        // pointer is cleared before the battle manager is destroyed. The null check covers a Start
        // that failed at the pool.
        if (battle != nullptr) battle->unitManager = nullptr;
        battle.reset();
        units.pool.ReleaseAll();
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    CUnitManager units;
    std::unique_ptr<CBattleManager> battle;
    CUnit* player = nullptr;
};

SFocusRig* g_rig = nullptr;

void BM_FindNearestFocusCandidate(benchmark::State& state) {
    for (auto _ : state) {
        CUnit* found = g_rig->battle->FindNearestFocusCandidate(g_rig->player, 0);
        if (found == nullptr) {
            // SkipWithError does not leave a range-for benchmark loop by itself, so the return is
            // needed.
            state.SkipWithError("no candidate was found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindNearestFocusCandidate)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_NearestSquaredDistance(benchmark::State& state) {
    const CUnit& from = *g_rig->player;
    for (auto _ : state) {
        // This is 2000 squared. With the strict test below, a unit 2000 or more away is not taken,
        // and nearest stays null if none is closer.
        float best = 4000000.0f;
        const CUnit* nearest = nullptr;
        for (const CUnit* unit = g_rig->units.pool.activeHead; unit != nullptr; unit = unit->poolNext) {
            const float dx = unit->position.x - from.position.x;
            const float dz = unit->position.z - from.position.z;
            const float d = dx * dx + dz * dz;
            if (d < best) {
                best = d;
                nearest = unit;
            }
        }
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_NearestSquaredDistance)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SFocusRig>(argc, argv, "the units could not be made",
                                 {{"The focus search over 400 units / the same squared distances (want <= 3)",
                                   "BM_FindNearestFocusCandidate/repeats:5", "BM_NearestSquaredDistance/repeats:5"}},
                                 &g_rig);
}
