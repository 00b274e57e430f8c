// Main-thread frames of the menu loader (state 29) on its way to the title, over the whole started game with
// pacing off: while its worker loads all five group resource sets from warm archives, against its frames
// once the load has finished, in which it only passes frames through with the loading screen. Whole frames
// (Render, Update, Present) count; the 99th percentile of each is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/event_holder.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "bench/support/ratio_reporter.h"
#include "flow/scene_state_manager.h"
#include "flow/state_menu_load.h"
#include "flow/state_title.h"
#include "ui/resources/ui_resource_set.h"

namespace {

// Frames in which a round may reach the title; a load that takes longer fails the run.
constexpr int kRoundFrameLimit = 100000;

// The loader's worker has not finished loading.
bool IsLoading(const CStateMenuLoad& loader) {
    const bool done = loader.mainThreadLoad == 2 || (loader.doneEvent != nullptr && loader.doneEvent->IsSet());
    return loader.ready == 0 && loader.workerResult.load() == 0 && !done;
}

// One passage through 29 towards the title with no set resident. Each frame after the one that enters 29,
// while 29 is committed, goes to `loading` while the worker loads and to `passing` once it has finished (the
// rest of the fade-in and the fade-out, in which 29 only draws the loading screen).
bool RunRound(CApplication& application, std::vector<double>* loading, std::vector<double>* passing) {
    ReleaseUiResourceSets(kAllUiResourceSets);
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(CStateMenuLoad::kId);
    manager.CommitTransition(CStateTitle::kId, 0, 0, 0);
    bool entered = false;
    for (int frame = 0; frame < kRoundFrameLimit; ++frame) {
        CSceneState* visible = manager.GetVisibleState();
        const auto* loader =
            entered && visible != nullptr && visible->GetId() == CStateMenuLoad::kId
                ? static_cast<const CStateMenuLoad*>(visible)
                : nullptr;
        const bool wasLoading = loader != nullptr && IsLoading(*loader);
        const auto start = std::chrono::steady_clock::now();
        application.Render(nullptr, true);
        application.Update();
        application.Present();
        const double seconds = SecondsSince(start);
        if (loader != nullptr) (wasLoading ? loading : passing)->push_back(seconds);
        entered = true;
        // The frame that enters the title is the title's, not the loader's.
        if (manager.currentId != CStateMenuLoad::kId) {
            application.Render(nullptr, true);
            application.Update();
            application.Present();
            return AreUiResourceSetsLoaded(UiResourceGroupMasks[CStateTitle::kId]) != 0;
        }
    }
    return false;
}

double Percentile99(std::vector<double> frames) {
    if (frames.empty()) return 0.0;
    std::sort(frames.begin(), frames.end());
    return frames[(frames.size() * 99) / 100];
}

double g_loadingP99 = 0.0;
double g_passingP99 = 0.0;

// Real time per round; the counters carry the two frame percentiles in microseconds.
void BM_MenuLoadRound(benchmark::State& state) {
    CApplication& application = GetApplication();
    std::vector<double> loading;
    std::vector<double> passing;
    for (auto _ : state) {
        if (!RunRound(application, &loading, &passing)) {
            state.SkipWithError("the loader did not reach the title with every set resident");
            return;
        }
    }
    if (loading.empty() || passing.empty()) {
        state.SkipWithError("no frame fell in the load or after it");
        return;
    }
    g_loadingP99 = Percentile99(loading);
    g_passingP99 = Percentile99(passing);
    state.counters["loading_frames"] = static_cast<double>(loading.size());
    state.counters["loading_p99_us"] = g_loadingP99 * 1e6;
    state.counters["passing_frames"] = static_cast<double>(passing.size());
    state.counters["passing_p99_us"] = g_passingP99 * 1e6;
}
// A round lasts about 1.5 seconds of fades.
BENCHMARK(BM_MenuLoadRound)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = RunWithStartedApplication("varnholt-bench-menu-load", [](CApplication& application) {
        if (application.pacer != nullptr) {
            application.pacer->Stop();
            application.pacer = nullptr;
        }
        // Warm the archives once, untimed.
        std::vector<double> untimed;
        if (!RunRound(application, &untimed, &untimed)) {
            std::fprintf(stderr, "the menu loader did not reach the title\n");
            return;
        }
        CRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (g_loadingP99 > 0 && g_passingP99 > 0)
            std::printf("menu-load frame p99 while loading / p99 of its frames passing through (want <= 1.5): %.2f\n",
                        g_loadingP99 / g_passingP99);
    });
    benchmark::Shutdown();
    return status;
}
