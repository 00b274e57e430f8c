// The game's frame (Update, Render, Present, pacing off) once the headless game on the sample content has
// reached the save check and settled, against the same frame without its clear. The clear's own cost is
// measured on the same device in the same run, as a bare frame (BeginScene, Clear of the back buffer,
// depth and stencil as the game clears them, EndScene, Present) against that frame without the Clear;
// the menu frame without its clear is the menu frame less that difference. Times are the main thread's
// CPU time. The main thread's CPU per menu frame is also given as a share of the 60 Hz frame period.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "bench/support/ratio_reporter.h"
#include "flow/scene_state_manager.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr std::int32_t kSaveCheckState = 5;
// Frames the start-up may take to reach the save check, and frames after it before timing starts.
constexpr int kStartFrameLimit = 600;
constexpr int kSettleFrames = 60;

void RunFrame(CApplication& application) {
    application.Render(nullptr, true);
    application.Update();
    application.Present();
}

void BM_MenuFrame(benchmark::State& state) {
    CApplication& application = GetApplication();
    for (auto _ : state) RunFrame(application);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BareFrame(benchmark::State& state, bool clear) {
    d3d9::IDirect3DDevice9* device = StandInDevice();
    if (device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) RunBareFrame(device, clear);
}

void BM_BareFrameWithClear(benchmark::State& state) {
    BareFrame(state, true);
}
BENCHMARK(BM_BareFrameWithClear)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_BareFrame(benchmark::State& state) {
    BareFrame(state, false);
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Brings the game to the save check, lets it settle, then runs the benchmarks and prints the figures;
// false when the start-up does not reach the save check.
bool MeasureAtTheSaveCheck(CApplication& application) {
    // Pacing off: frames follow each other as fast as they are made.
    if (application.pacer != nullptr) {
        application.pacer->Stop();
        application.pacer = nullptr;
    }
    for (int frame = 0; frame < kStartFrameLimit && GetSceneStateManager().currentId != kSaveCheckState;
         ++frame) {
        RunFrame(application);
    }
    if (GetSceneStateManager().currentId != kSaveCheckState) return false;
    for (int frame = 0; frame < kSettleFrames; ++frame) RunFrame(application);

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double menu = reporter.CpuTimeOf("BM_MenuFrame/repeats:5");
    const double clear =
        reporter.CpuTimeOf("BM_BareFrameWithClear/repeats:5") - reporter.CpuTimeOf("BM_BareFrame/repeats:5");
    if (menu > 0 && menu > clear) {
        std::printf("menu frame / the same frame without its clear, CPU time (want <= 1.2): %.2f\n",
                    menu / (menu - clear));
        std::printf("main thread's CPU per menu frame, share of the frame period (want <= 0.03): %.4f\n",
                    menu / CThread::kPeriod60);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool reached = false;
    const int status = RunWithStartedApplication(
        "varnholt-bench-menu",
        [&reached](CApplication& application) { reached = MeasureAtTheSaveCheck(application); });
    benchmark::Shutdown();
    if (status == 0 && !reached) {
        std::fprintf(stderr, "the start-up did not reach the save check\n");
        return 1;
    }
    return status;
}
