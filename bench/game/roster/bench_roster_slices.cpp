// The roster's sliced squad pass over 800 squads on its real pacing timer, beside the bare platform waitable
// timer armed alike (333 microseconds, relative, polled with zero waits). Each sample is the wall time until
// the slice ends: the pass itself, the pacing timer's expiry as the passes see it (the longest a slice can
// run), and the bare timer's. Printed as p99 against the 333-microsecond budget and against the bare timer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/thread.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/roster/battle_roster.h"
#include "game/roster/squad.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_timer.h"

namespace {

// Each of the three benchmarks gathers 2000 wall times, and Report publishes their percentiles as
// counters and leaves the p99 in a file-level double for main. main starts the rig, publishes it
// through g_rig for the run, then stops it and prints the ratios from the saved values. The first
// two benchmarks share the rig's roster and its one pacing timer; the bare one makes its own timer
// and needs no rig.
constexpr std::int32_t kSquads = 800;
constexpr std::int32_t kSamples = 2000;
constexpr std::int32_t kBudgetMicroseconds = 333;

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

class CRosterRig {
public:
    // A false return can leave the rig half built, so the caller runs Stop after a failure as
    // well; Stop copes with a null roster or timer.
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        roster = std::make_unique<CBattleRoster>(GetPool(5));
        roster->pacingTimer = CThread::Create(GetPool(5));
        if (roster->pacingTimer == nullptr) return false;
        // The vector gets its full size before any address is taken, because the roster's table
        // holds pointers into it and a later growth would move the squads.
        squads.resize(kSquads);
        for (CSquad& squad : squads) {
            squad.flags = CSquad::kActive;
            if (!roster->squadTable.PushBack(&squad)) return false;
        }
        return true;
    }
    // Teardown runs against the build order: the timer, the table's storage and the roster go
    // before the pools they were made from. The squads belong to the vector, so only the table of
    // pointers is released here.
    void Stop() {
        if (roster != nullptr) {
            if (roster->pacingTimer != nullptr) roster->pacingTimer->Stop();
            ReleaseArrayStorage(&roster->squadTable);
            roster.reset();
        }
        pools.Stop();
    }

    std::unique_ptr<CBattleRoster> roster;
    std::vector<CSquad> squads;

private:
    CGamePools pools{8 << 20};
};

CRosterRig* g_rig = nullptr;
// Zero means the benchmark did not run, for example because a command-line filter left it out;
// main then skips its ratio.
double g_passP99 = 0.0;
double g_pacingP99 = 0.0;
double g_bareP99 = 0.0;

void Report(benchmark::State& state, const std::vector<double>& samples, double* p99) {
    *p99 = Percentile(samples, 99);
    state.counters["p50_us"] = Percentile(samples, 50);
    state.counters["p99_us"] = *p99;
    // Dereferencing max_element needs at least one sample; every caller passes kSamples of them.
    state.counters["max_us"] = *std::max_element(samples.begin(), samples.end());
}

void BM_SquadSliceOnPacingTimer(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(g_rig->roster->UpdateSquadsSliced());
            samples.push_back(MicrosecondsSince(start));
        }
    }
    Report(state, samples, &g_passP99);
}
// One fixed iteration keeps the set at exactly 2000 samples, and the time the library reports is
// for all 2000 together.
BENCHMARK(BM_SquadSliceOnPacingTimer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PacingTimerExpiry(benchmark::State& state) {
    std::vector<double> samples;
    CBattleRoster& roster = *g_rig->roster;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // Arming falls inside the timed span, so its cost counts toward the sample, as it does
            // for the bare timer.
            roster.ArmPacingTimer(kBudgetMicroseconds);
            while (!roster.IsPacingTimerExpired()) {
            }
            samples.push_back(MicrosecondsSince(start));
        }
    }
    Report(state, samples, &g_pacingP99);
}
BENCHMARK(BM_PacingTimerExpiry)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareWaitableTimer(benchmark::State& state) {
    std::vector<double> samples;
    // The first FALSE asks for an auto-reset timer: the wait that sees the expiry also clears it.
    win32::HANDLE timer = win32::CreateWaitableTimerA(nullptr, win32::FALSE, nullptr);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kSamples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            win32::LARGE_INTEGER due{};
            // A negative due time is relative and counts 100-nanosecond units, so 333 microseconds
            // becomes -3330.
            due.QuadPart = -std::int64_t{kBudgetMicroseconds} * 10;
            // A period of 0 makes the timer fire once per arming, so each sample must set it
            // again.
            win32::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, win32::FALSE);
            while (win32::WaitForSingleObject(timer, 0) != win32::WAIT_OBJECT_0) {
            }
            samples.push_back(MicrosecondsSince(start));
        }
    }
    win32::CloseHandle(timer);
    Report(state, samples, &g_bareP99);
}
BENCHMARK(BM_BareWaitableTimer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRosterRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the roster and its pacing timer could not be made\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_rig = nullptr;
    rig.Stop();
    if (g_passP99 > 0.0)
        std::printf("Sliced pass over 800 squads p99 / 333 us (want <= 1.5): %.2f\n",
                    g_passP99 / kBudgetMicroseconds);
    if (g_pacingP99 > 0.0)
        std::printf("Pacing timer expiry p99 / 333 us (want <= 1.5): %.2f\n",
                    g_pacingP99 / kBudgetMicroseconds);
    // Both values must be present, which also keeps the division away from zero.
    if (g_pacingP99 > 0.0 && g_bareP99 > 0.0)
        std::printf("Pacing timer expiry p99 / bare waitable timer p99: %.2f\n", g_pacingP99 / g_bareP99);
    benchmark::Shutdown();
    return 0;
}
