// The unit's request step (CUnit::ProcessRequests) of 400 units with no request or one-shot bit set, against
// a loop that reads the same request words and takes the same two random draws per unit: what the step costs
// beyond the words it must look at and the draws it must take.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/unit/unit.h"

namespace {

constexpr int kUnits = 400;

// Computer units of a battle: a third in an action, every unit with a general-row grade, none with requests.
struct SUnits {
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);

    SUnits() {
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.status.statusFlags.words[0] |= CUnitStatus::kActive;
            u.identity.speedScale = 1.0f;
            u.status.unitClass = static_cast<std::uint8_t>(i % 6);
            if (i % 3 == 0) u.stateFlags.words[0] |= CUnit::kStateActionRunning;
        }
    }
};

SUnits& Units() {
    static SUnits units;
    return units;
}

void BM_ReadRequestWordsBaseline(benchmark::State& state) {
    SUnits& s = Units();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            u.randomA = static_cast<std::int32_t>((StepRandom() >> 16) % 65535);
            u.randomB = static_cast<std::int32_t>((StepRandom() >> 16) % 65535);
            sum += u.oneShotFlags ^ u.requestFlags.words[0] ^ u.requestFlags.words[1] ^ u.stateFlags.words[1];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadRequestWordsBaseline)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// Calls of operator new inside the step, over every run; -1 until it ran.
std::int64_t stepAllocations = -1;

void BM_ProcessRequests(benchmark::State& state) {
    SUnits& s = Units();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = CountNewCalls();
        for (int i = 0; i < kUnits; ++i) s.units[i].ProcessRequests();
        allocations += CountNewCalls() - before;
        benchmark::DoNotOptimize(s.units[kUnits - 1].randomB);
    }
    stepAllocations = std::max<std::int64_t>(stepAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_ProcessRequests)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"requests with no bits set / reading the request words (time, want <= 2)",
                        "BM_ProcessRequests/repeats:5", "BM_ReadRequestWordsBaseline/repeats:5"}});
    if (stepAllocations >= 0)
        std::printf("allocations of the request step over every run (want 0): %lld\n",
                    static_cast<long long>(stepAllocations));
    benchmark::Shutdown();
    return 0;
}
