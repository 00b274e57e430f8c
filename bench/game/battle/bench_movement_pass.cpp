// The battle frame's movement pass for 400 units whose jobs cost about 20 us each unit: posted unit n to
// channel n mod 3 of the three worker channels, flipped and waited for as the battle frame does, against
// the same jobs run inline on one thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application_channel.h"
#include "app/worker_channels.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"

namespace {

constexpr std::int32_t kUnits = 400;
// A unit's movement, action and model jobs, which together take about kUnitMicroseconds.
constexpr std::int32_t kJobsPerUnit = 10;
constexpr double kUnitMicroseconds = 20.0;

// What a job works on: its unit's own words, as a real job writes only its unit.
struct SUnitWork {
    alignas(64) std::uint64_t state = 0;
};

std::uint64_t g_stepsPerJob = 1;

// A chain of dependent multiply-adds, the same work wherever it runs.
void SyntheticJob(void*, std::uintptr_t unit, void*) {
    auto* work = reinterpret_cast<SUnitWork*>(unit);
    std::uint64_t x = work->state;
    for (std::uint64_t i = 0; i < g_stepsPerJob; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    work->state = x;
}

// Sets the steps of one job so that a unit's jobs take about kUnitMicroseconds on this machine.
void Calibrate() {
    SUnitWork work;
    g_stepsPerJob = 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    SyntheticJob(nullptr, reinterpret_cast<std::uintptr_t>(&work), nullptr);
    const double perStep = SecondsSince(start) / static_cast<double>(g_stepsPerJob);
    g_stepsPerJob = static_cast<std::uint64_t>(kUnitMicroseconds * 1e-6 / kJobsPerUnit / perStep);
    benchmark::DoNotOptimize(work.state);
}

class CChannelRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(description) || channels.CreateChannels() != 1) return false;
        Calibrate();
        return true;
    }
    void Stop() {
        channels.ReleaseChannels();
        pools.Stop();
    }

    CWorkerChannels channels;
    std::vector<std::uint8_t> frameBlock = std::vector<std::uint8_t>(CWorkerChannels::kFrameBlockSize);

private:
    CGamePools pools;
};

CChannelRig* g_rig = nullptr;
std::array<SUnitWork, kUnits> g_units;

void BM_MovementPassOnChannels(benchmark::State& state) {
    CWorkerChannels& channels = g_rig->channels;
    for (auto _ : state) {
        channels.CopyFrameToChannels(g_rig->frameBlock.data());
        for (std::int32_t n = 0; n < kUnits; ++n) {
            CApplicationChannel* jobList = channels.GetChannelForUnit(n);
            const auto unit = reinterpret_cast<std::uintptr_t>(&g_units[static_cast<std::size_t>(n)]);
            for (std::int32_t job = 0; job < kJobsPerUnit; ++job)
                jobList->AddCall(&SyntheticJob, unit, nullptr);
        }
        channels.FlipChannels();
        channels.WaitChannelsIdle();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_MovementPassOnChannels)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_MovementPassInline(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t n = 0; n < kUnits; ++n) {
            const auto unit = reinterpret_cast<std::uintptr_t>(&g_units[static_cast<std::size_t>(n)]);
            for (std::int32_t job = 0; job < kJobsPerUnit; ++job)
                SyntheticJob(g_rig->frameBlock.data(), unit, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_MovementPassInline)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CChannelRig>(
        argc, argv, "the worker channels could not be made",
        {{"Movement pass speed on three channels / inline (want >= 2.0)",
          "BM_MovementPassInline/repeats:5/real_time", "BM_MovementPassOnChannels/repeats:5/real_time"}},
        &g_rig);
}
