// The unit passes' predicates (targetable, hidden from view, excluded from collision) over a full battle's
// 478 units, against a loop that reads one flag word of each unit. The ratios are the flag-word loop's time
// over each predicate loop's time: a predicate's speed relative to the plainest read of the same records.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game/unit/unit.h"

namespace {

constexpr int kUnits = 478;

// Units with a spread of the flags the predicates read, the same every run, in one block as the unit
// manager's pool keeps them, listed as the battle manager's unit list holds them.
struct SUnits {
    std::unique_ptr<CUnit[]> records = std::make_unique<CUnit[]>(kUnits);
    std::vector<const CUnit*> list;

    SUnits() {
        std::uint32_t state = 12345;
        const auto draw = [&state] {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7FFFu;
        };
        for (int i = 0; i < kUnits; ++i) {
            CUnit* unit = &records[i];
            unit->status.side = static_cast<std::uint8_t>(draw() % 3);
            unit->status.unitClass = static_cast<std::uint8_t>(draw() % 5);
            if (draw() % 8 == 0) unit->stateFlags.words[1] |= CUnit::kState1Defeated;
            if (draw() % 16 == 0) unit->status.statusFlags.words[0] |= CUnitStatus::kRetreated;
            if (draw() % 8 == 0) unit->kindFlags |= CUnit::kKindLinked;
            if (draw() % 16 == 0) unit->stateFlags.words[0] |= CUnit::kStateCrowd;
            if (draw() % 32 == 0) unit->pairFlags |= CUnit::kPairHidden;
            if (draw() % 32 == 0) unit->actionAttributes.words[1] |= CUnit::kAttr34Word1;
            list.push_back(unit);
        }
    }
};

const SUnits& Units() {
    static const SUnits units;
    return units;
}

template <class TTest>
void CountWhere(benchmark::State& state, TTest test) {
    const std::vector<const CUnit*>& list = Units().list;
    for (auto _ : state) {
        int count = 0;
        for (const CUnit* unit : list) count += test(*unit) ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
}

void BM_OneFlagWord(benchmark::State& state) {
    CountWhere(state, [](const CUnit& unit) { return (unit.kindFlags & CUnit::kKindLinked) != 0; });
}
BENCHMARK(BM_OneFlagWord)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_IsTargetable(benchmark::State& state) {
    CountWhere(state, [](const CUnit& unit) { return unit.IsTargetable(); });
}
BENCHMARK(BM_IsTargetable)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_IsHiddenFromView(benchmark::State& state) {
    CountWhere(state, [](const CUnit& unit) { return unit.IsHiddenFromView(); });
}
BENCHMARK(BM_IsHiddenFromView)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_IsExcludedFromCollision(benchmark::State& state) {
    CountWhere(state, [](const CUnit& unit) { return unit.IsExcludedFromCollision(); });
}
BENCHMARK(BM_IsExcludedFromCollision)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"one flag word / IsTargetable (speed, want >= 0.5)", "BM_OneFlagWord/repeats:5", "BM_IsTargetable/repeats:5"},
         {"one flag word / IsHiddenFromView (speed, want >= 0.5)", "BM_OneFlagWord/repeats:5",
          "BM_IsHiddenFromView/repeats:5"},
         {"one flag word / IsExcludedFromCollision (speed, want >= 0.5)", "BM_OneFlagWord/repeats:5",
          "BM_IsExcludedFromCollision/repeats:5"}});
}
