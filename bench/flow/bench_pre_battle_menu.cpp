// Main-thread frames of the pre-battle menu (state 36) over the whole started game with pacing off: while the
// battle's load-step lists 1 and 2 run on the background reader, against its frames once they have finished,
// in which nothing loads. Whole frames (Render, Update, Present) count; the 99th percentile of each is
// compared. The archives are read cold by the first entry only: later entries find the lists done by their
// first frame, so the loading frames come from the first round. The main thread's own CPU time per frame is
// kept beside the wall time: a wall-time gap with equal CPU time is waiting, not work of the menu.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "spine/load_progress.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "bench/support/ratio_reporter.h"
#include "flow/scene_state_manager.h"
#include "flow/state_pre_battle_menu.h"

namespace {

// Frames in which the lists may finish; a load that takes longer fails the run.
constexpr int kRoundFrameLimit = 100000;
// Frames of the menu measured once nothing loads.
constexpr int kIdleFrames = 240;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct SFrames {
    std::vector<double> wall;
    std::vector<double> cpu;
};

bool IsLoading() {
    return (GetLoadProgress().flags.load() & CLoadProgress::kFlagAllDone) == 0;
}

// One entry into 36 (its previous one, if any, leaves and releases its session): each frame of the menu goes
// to `loading` while the lists run and to `idle` afterwards.
bool RunRound(CApplication& application, SFrames* loading, SFrames* idle) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(CStatePreBattleMenu::kId);
    manager.CommitTransition(0, 0, 0, 0);
    bool entered = false;
    int idleFrames = 0;
    for (int frame = 0; frame < kRoundFrameLimit && idleFrames < kIdleFrames; ++frame) {
        CSceneState* visible = manager.GetVisibleState();
        const bool inMenu = entered && visible != nullptr && visible->GetId() == CStatePreBattleMenu::kId &&
                            manager.IsTransitionPending() == 0;
        const bool wasLoading = IsLoading();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        application.Render(nullptr, true);
        application.Update();
        application.Present();
        const double seconds = SecondsSince(start);
        const double cpu = ThreadCpuSeconds() - cpuStart;
        entered = true;
        if (!inMenu) continue;
        SFrames* frames = wasLoading ? loading : idle;
        frames->wall.push_back(seconds);
        frames->cpu.push_back(cpu);
        if (!wasLoading) ++idleFrames;
    }
    return idleFrames == kIdleFrames;
}

double Percentile99(std::vector<double> frames) {
    if (frames.empty()) return 0.0;
    std::sort(frames.begin(), frames.end());
    return frames[(frames.size() * 99) / 100];
}

double g_loadingP99 = 0.0;
double g_idleP99 = 0.0;
double g_loadingCpuP99 = 0.0;
double g_idleCpuP99 = 0.0;

// Real time per round; the counters carry the two frame percentiles in microseconds.
void BM_PreBattleMenuRound(benchmark::State& state) {
    CApplication& application = GetApplication();
    SFrames loading;
    SFrames idle;
    for (auto _ : state) {
        if (!RunRound(application, &loading, &idle)) {
            state.SkipWithError("the battle's lists did not finish in the pre-battle menu");
            return;
        }
    }
    if (loading.wall.empty() || idle.wall.empty()) {
        state.SkipWithError("no frame of the menu fell in the load or after it");
        return;
    }
    g_loadingP99 = Percentile99(loading.wall);
    g_idleP99 = Percentile99(idle.wall);
    g_loadingCpuP99 = Percentile99(loading.cpu);
    g_idleCpuP99 = Percentile99(idle.cpu);
    state.counters["loading_frames"] = static_cast<double>(loading.wall.size());
    state.counters["loading_p99_us"] = g_loadingP99 * 1e6;
    state.counters["loading_cpu_p99_us"] = g_loadingCpuP99 * 1e6;
    state.counters["idle_frames"] = static_cast<double>(idle.wall.size());
    state.counters["idle_p99_us"] = g_idleP99 * 1e6;
    state.counters["idle_cpu_p99_us"] = g_idleCpuP99 * 1e6;
}
BENCHMARK(BM_PreBattleMenuRound)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = RunWithStartedApplication("varnholt-bench-pre-battle-menu", [](CApplication& application) {
        if (application.pacer != nullptr) {
            application.pacer->Stop();
            application.pacer = nullptr;
        }
        // No warm-up: with warm archives the lists finish inside the threaded entry, so only the first entry
        // has menu frames that load.
        CRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (g_loadingP99 > 0 && g_idleP99 > 0)
            std::printf("pre-battle menu frame p99 while lists 1-2 load / p99 with nothing loading (want <= 1.5): "
                        "%.2f\n",
                        g_loadingP99 / g_idleP99);
        if (g_loadingCpuP99 > 0 && g_idleCpuP99 > 0)
            std::printf("main-thread CPU time per frame, p99 while loading / p99 idle: %.2f\n",
                        g_loadingCpuP99 / g_idleCpuP99);
    });
    benchmark::Shutdown();
    return status;
}
