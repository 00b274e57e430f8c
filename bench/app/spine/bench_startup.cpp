// A first start of the game, as a new user's: from process start (the spawn of a fresh process running the
// game's entry point, with the program-wide new and delete of the game) to its first presented frame and
// to the save check (state 5), on the sample content with an empty home each time. The two times are
// reported side by side; the goal is the save check within 100 ms on a quiet machine.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/spine/entry_point.h"
#include "game/flow/scene_state_manager.h"
#include "platform/win32/win32_headless.h"
#include "tools/content/sample_content.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--startup-child";
constexpr int kSaveCheckState = 5;

std::int64_t Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// In the spawned process: the game runs on the main thread while this watches for its first presented
// frame and its arrival at the save check, writes both moments to the pipe and ends the process.
int RunChild(int pipe) {
    std::thread watcher([pipe] {
        std::int64_t moments[2] = {0, 0};
        while (moments[1] == 0) {
            if (moments[0] == 0 && win32::GetPresentedFrameCount() > 0) moments[0] = Now();
            if (GetSceneStateManager().currentId == kSaveCheckState) moments[1] = Now();
            ::usleep(50);
        }
        if (::write(pipe, moments, sizeof(moments)) != static_cast<ssize_t>(sizeof(moments))) ::_exit(3);
        ::_exit(0);
    });
    watcher.detach();
    GameMain();
    // The run ended without reaching the save check.
    ::_exit(2);
}

std::string g_self;
std::filesystem::path g_folder;
std::vector<double> g_firstFrames;
std::vector<double> g_saveChecks;

void BM_FirstStartToSaveCheck(benchmark::State& state) {
    for (auto _ : state) {
        const std::filesystem::path home = g_folder / "home";
        std::filesystem::remove_all(home);
        ::setenv("VARNHOLT_HOME", home.c_str(), 1);
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const std::string pipeArgument = std::to_string(fds[1]);
        char* const argv[] = {g_self.data(), const_cast<char*>(kChildFlag),
                              const_cast<char*>(pipeArgument.c_str()), nullptr};
        const std::int64_t start = Now();
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, g_self.c_str(), nullptr, nullptr, argv, environ);
        ::close(fds[1]);
        std::int64_t moments[2] = {0, 0};
        const bool read = spawned == 0 && ::read(fds[0], moments, sizeof(moments)) == sizeof(moments);
        ::close(fds[0]);
        int status = 0;
        if (spawned == 0) ::waitpid(child, &status, 0);
        if (!read) {
            state.SkipWithError("the game did not reach the save check");
            return;
        }
        g_firstFrames.push_back(static_cast<double>(moments[0] - start) / 1e6);
        g_saveChecks.push_back(static_cast<double>(moments[1] - start) / 1e6);
        state.SetIterationTime(static_cast<double>(moments[1] - start) / 1e9);
    }
}
BENCHMARK(BM_FirstStartToSaveCheck)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(std::atoi(argv[2]));

    benchmark::Initialize(&argc, argv);
    namespace fs = std::filesystem;
    g_self = fs::canonical("/proc/self/exe").string();
    g_folder = fs::temp_directory_path() / "varnholt-bench-startup";
    fs::remove_all(g_folder);
    if (!content::WriteSampleContent(g_folder.string())) return 1;
    const fs::path previous = fs::current_path();
    fs::current_path(g_folder);
    ::unsetenv("VARNHOLT_FRAMES");
    ::unsetenv("VARNHOLT_INPUT");
    benchmark::RunSpecifiedBenchmarks();
    if (!g_saveChecks.empty()) {
        const auto fastest = [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
        };
        const auto median = [](std::vector<double> times) {
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        std::printf("first start, process start to first presented frame: fastest %.1f ms, median %.1f ms\n",
                    fastest(g_firstFrames), median(g_firstFrames));
        std::printf(
            "first start, process start to the save check (want < 100 ms): fastest %.1f ms, median %.1f ms\n",
            fastest(g_saveChecks), median(g_saveChecks));
    }
    fs::current_path(previous);
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
