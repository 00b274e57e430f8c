// A first start of the game, as a new user's: from the spawn of a fresh process running the game, linked
// and started as the varnholt program is (startup_probe), to its main(), its first presented frame and
// its arrival at the save check (state 5), on the sample content with an empty home each time. Against it
// in the same run, a program that does nothing, linked against the C library alone (startup_baseline),
// from its spawn to its main(): the libraries loaded and the static objects built before main() are the
// difference. The goal for the save check is 100 ms on a quiet machine.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/monotonic_clock.h"
#include "bench/support/ratio_reporter.h"
#include "tools/content/sample_content.h"

extern char** environ;

namespace {

// Spawns the program with the write end of a pipe as its one argument and reads `count` moments from it:
// the nanoseconds from the spawn to each moment. False when the program did not write them all.
bool SpawnAndTime(const char* program, int count, std::vector<double>* elapsed) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string pipeArgument = std::to_string(fds[1]);
    std::string path = program;
    char* const argv[] = {path.data(), const_cast<char*>(pipeArgument.c_str()), nullptr};
    const std::int64_t start = MonotonicNanoseconds();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ);
    ::close(fds[1]);
    std::int64_t moments[3] = {};
    const auto bytes = static_cast<ssize_t>(sizeof(std::int64_t) * count);
    const bool read = spawned == 0 && ::read(fds[0], moments, bytes) == bytes;
    ::close(fds[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(child, &status, 0);
    if (!read) return false;
    elapsed->clear();
    for (int i = 0; i < count; ++i) elapsed->push_back(static_cast<double>(moments[i] - start));
    return true;
}

std::filesystem::path g_folder;
std::vector<double> g_baselineMains;
std::vector<double> g_gameMains;
std::vector<double> g_firstFrames;
std::vector<double> g_saveChecks;

// One spawn per iteration, timed by hand.
void OneSpawnEach(benchmark::internal::Benchmark* run) {
    run->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_DoNothingProgramToMain(benchmark::State& state) {
    std::vector<double> elapsed;
    for (auto _ : state) {
        if (!SpawnAndTime(VARNHOLT_STARTUP_BASELINE, 1, &elapsed)) {
            state.SkipWithError("the do-nothing program did not report");
            return;
        }
        g_baselineMains.push_back(elapsed[0] / 1e6);
        state.SetIterationTime(elapsed[0] / 1e9);
    }
}
BENCHMARK(BM_DoNothingProgramToMain)->Apply(OneSpawnEach)->Repetitions(20);

void BM_FirstStartToSaveCheck(benchmark::State& state) {
    std::vector<double> elapsed;
    for (auto _ : state) {
        const std::filesystem::path home = g_folder / "home";
        std::filesystem::remove_all(home);
        ::setenv("VARNHOLT_HOME", home.c_str(), 1);
        if (!SpawnAndTime(VARNHOLT_STARTUP_PROBE, 3, &elapsed)) {
            state.SkipWithError("the game did not reach the save check");
            return;
        }
        g_gameMains.push_back(elapsed[0] / 1e6);
        g_firstFrames.push_back(elapsed[1] / 1e6);
        g_saveChecks.push_back(elapsed[2] / 1e6);
        state.SetIterationTime(elapsed[2] / 1e9);
    }
}
BENCHMARK(BM_FirstStartToSaveCheck)->Apply(OneSpawnEach)->Repetitions(10);

void PrintTimes(const char* label, const std::vector<double>& times) {
    std::printf("%s: fastest %.2f ms, median %.2f ms\n", label, CRatioReporter::Fastest(times),
                Percentile(times, 50));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    namespace fs = std::filesystem;
    g_folder = fs::temp_directory_path() / "varnholt-bench-startup";
    fs::remove_all(g_folder);
    if (!content::WriteSampleContent(g_folder.string())) return 1;
    const fs::path previous = fs::current_path();
    fs::current_path(g_folder);
    ::unsetenv("VARNHOLT_FRAMES");
    ::unsetenv("VARNHOLT_INPUT");
    benchmark::RunSpecifiedBenchmarks();
    if (!g_baselineMains.empty() && !g_saveChecks.empty()) {
        PrintTimes("do-nothing program, process start to main()", g_baselineMains);
        PrintTimes("first start, process start to main()", g_gameMains);
        PrintTimes("first start, process start to first presented frame", g_firstFrames);
        PrintTimes("first start, process start to the save check (want < 100 ms)", g_saveChecks);
        std::printf("process start to main(), the game / the do-nothing program (want <= 5): %.2f\n",
                    CRatioReporter::Fastest(g_gameMains) / CRatioReporter::Fastest(g_baselineMains));
    }
    fs::current_path(previous);
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
