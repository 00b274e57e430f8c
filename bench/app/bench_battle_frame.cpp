// A whole battle frame: the application's Render, Update and Present in the battle state, playing on the
// sample stage as the battle tests set it up, once with two views and the units their limit lets live (250)
// and once with one view and 400 units. The battle runs on the fake clock, one nominal frame per frame, with
// pacing off; the main thread's time of each frame is measured over the 600 frames (ten seconds) after the
// card, the play of the sample mission until its victory. For each it prints the median and the p99 of those
// times as ratios of the main thread's 2-ms budget, and the allocations each frame makes (the engine's heaps
// and the global new, on every thread).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "app/thread.h"
#include "bench/support/application_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "flow/state_battle.h"
#include "platform/win32/win32_time.h"
#include "tests/support/sample_battle.h"

namespace {

constexpr std::int64_t kFrames = 600;
// One frame at 60 a second in the fake clock's 100-ns units.
constexpr win32::LONGLONG kFrameUnits = 166667;
constexpr double kBudgetMicros = 2000.0;
// The opening and the title card take about two seconds; the battle is given five to reach its play.
constexpr int kLongestOpening = 300;

struct SMeasure {
    std::vector<double> frameMicros;
    std::uint64_t allocations = 0;
};

// One frame of the run loop: a nominal frame passes, then render, update and present; its main-thread time
// in microseconds.
double Frame(CApplication& application) {
    win32::AdvanceFakeClock(kFrameUnits);
    const auto start = std::chrono::steady_clock::now();
    application.Render(nullptr, true);
    application.Update();
    application.Present();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

CStateBattle* BattleState() {
    CSceneState* state = GetSceneStateManager().GetVisibleState();
    return state != nullptr && state->GetId() == CStateBattle::kId ? static_cast<CStateBattle*>(state)
                                                                   : nullptr;
}

// The battle set up and played through its opening and title card, which the player confirms as soon as
// it asks; false (with a line on standard error) when it did not reach its play.
bool StartBattle(CApplication& application, int views) {
    if (application.InitializeGame() != 1) {
        std::fprintf(stderr, "the game did not start\n");
        return false;
    }
    win32::InstallFakeClock(0);
    application.lastTime = zuno::CDX9System::GetSystem()->ReadTimer();
    if (application.pacer != nullptr) {
        application.pacer->Stop();
        application.pacer = nullptr;
    }
    application.pollPads = 0;
    const char* failure = LoadSampleBattle(views);
    if (failure == nullptr) failure = ExpectSamplePlayerSquads();
    if (failure == nullptr) {
        // The battle state's first frame starts the roster, which puts the players' leaders on the field; the
        // field is then filled up to the unit limit.
        EnterSampleBattleState();
        Frame(application);
        failure = ExpectSamplePlayerUnits();
    }
    if (failure == nullptr) {
        const std::int32_t live = GetBattleManager()->unitManager->pool.activeCount;
        failure = SpawnSampleUnits(UnitsOfViews(views) - live);
    }
    if (failure != nullptr) {
        std::fprintf(stderr, "the battle could not be set up: %s\n", failure);
        return false;
    }
    for (int frame = 0; frame < kLongestOpening; ++frame) {
        CStateBattle* state = BattleState();
        if (state == nullptr) break;
        if (state->phase == CStateBattle::kPhasePlay &&
            GetBattleMission()->state >= CBattleMission::kStateRunning)
            return true;
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame(application);
        GetPadState(0).pressed = 0;
    }
    std::fprintf(stderr, "the battle did not reach its play\n");
    return false;
}

void BM_BattleFrame(benchmark::State& state, SMeasure* measure) {
    CApplication& application = GetApplication();
    measure->frameMicros.reserve(static_cast<std::size_t>(kFrames));
    for (auto _ : state) {
        const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t newBefore = CountNewCalls();
        const double micros = Frame(application);
        measure->allocations +=
            zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + CountNewCalls() - newBefore;
        measure->frameMicros.push_back(micros);
        state.SetIterationTime(micros / 1e6);
        if (BattleState() == nullptr) {
            state.SkipWithError("the battle state ended");
            return;
        }
    }
}

// Plays the battle with `views` views in an application of its own and prints its ratios; false when it
// could not be measured.
bool MeasureBattle(int views) {
    char label[64];
    std::snprintf(label, sizeof label, "battle frame, %d units, %s", static_cast<int>(UnitsOfViews(views)),
                  views == 2 ? "two views" : "one view");
    SMeasure measure;
    bool measured = false;
    const int status = RunWithStartedApplication(
        "varnholt-bench-battle",
        [&](CApplication& application) {
            if (!StartBattle(application, views)) return;
            benchmark::RegisterBenchmark(label, BM_BattleFrame, &measure)
                ->Iterations(kFrames)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::ClearRegisteredBenchmarks();
            measured = measure.frameMicros.size() == static_cast<std::size_t>(kFrames);
        },
        false);
    win32::RemoveFakeClock();
    if (status != 0 || !measured) return false;
    std::printf("%s: median main-thread time / 2 ms (want <= 1.0): %.2f\n", label,
                Percentile(measure.frameMicros, 50) / kBudgetMicros);
    std::printf("%s: p99 main-thread time / 2 ms (want <= 1.5): %.2f\n", label,
                Percentile(measure.frameMicros, 99) / kBudgetMicros);
    std::printf("%s: allocations per frame (want 0): %.2f\n", label,
                static_cast<double>(measure.allocations) / static_cast<double>(kFrames));
    return true;
}

// Runs `MeasureBattle(views)` in a child process, so that each battle has a fresh game, as a player's run
// does; false when it could not be measured.
bool MeasureBattleInChild(int views) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool measured = MeasureBattle(views);
        std::fflush(nullptr);
        ::_exit(measured ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Two local players lower the live-unit limit to 250, so the 400 units play in one view.
    const bool twoViews = MeasureBattleInChild(2);
    const bool oneView = MeasureBattleInChild(1);
    benchmark::Shutdown();
    return twoViews && oneView ? 0 : 1;
}
