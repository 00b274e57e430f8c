// The paced frame loop of the headless game on the sample content: 600 frames at 60 a second, their mean
// period against the nominal 16,666 microseconds (want within 0.2%). Each repetition reports its mean.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app_window.h"
#include "app/application.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "tools/content/sample_content.h"

namespace {

constexpr int kFrames = 600;

std::vector<double> g_meanPeriods;

void RunFrame(CApplication& application) {
    application.Render(nullptr, true);
    application.Update();
    application.Present();
}

void BM_PacedFrames(benchmark::State& state) {
    CApplication& application = GetApplication();
    for (auto _ : state) {
        // The timer last fired during the start-up: the first frames find it expired and start a new
        // grid, on which the third one ends.
        for (int frame = 0; frame < 3; ++frame) RunFrame(application);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) RunFrame(application);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        g_meanPeriods.push_back(elapsed.count() * 1e6 / kFrames);
    }
}
BENCHMARK(BM_PacedFrames)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = RunWithStartedApplication("varnholt-bench-pacing", [](CApplication&) {
        benchmark::RunSpecifiedBenchmarks();
        for (const double mean : g_meanPeriods) {
            std::printf("mean paced frame period %.1f us / %d us (want 0.998 to 1.002): %.4f\n", mean,
                        CThread::kPeriod60, mean / CThread::kPeriod60);
        }
    });
    benchmark::Shutdown();
    return status;
}
