// Waitable timer lateness and the uncontended critical section, each beside the host's own primitive in the
// same run: sleep_until for the timer, std::mutex for the critical section.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_timer.h"

namespace {

using namespace win32;

constexpr int kTimers = 300;
constexpr LONGLONG kUnitsPerMicrosecond = 10;

// Nearest-rank percentile of microsecond samples.
double Percentile(std::vector<double> samples, double percent) {
    std::sort(samples.begin(), samples.end());
    const std::size_t rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * samples.size()));
    return samples[std::max<std::size_t>(rank, 1) - 1];
}

void Report(benchmark::State& state, const char* prefix, const std::vector<double>& lateness) {
    const std::string name(prefix);
    state.counters[name + "_p50_us"] = Percentile(lateness, 50);
    state.counters[name + "_p99_us"] = Percentile(lateness, 99);
    state.counters[name + "_max_us"] = *std::max_element(lateness.begin(), lateness.end());
}

struct SLateness {
    std::vector<double> timer;
    std::vector<double> sleep;
};

// One-shot timers of 1 to 5 ms, armed and waited on one after another, against the host sleeping until the
// same due times. Lateness is measured from the counter read just before arming.
DWORD MeasureLateness(void* parameter) {
    SLateness& lateness = *static_cast<SLateness*>(parameter);
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, "USER_TIMER_00");
    for (int i = 0; i < kTimers; ++i) {
        const LONGLONG due = (1 + i % 5) * 1000 * kUnitsPerMicrosecond;
        LARGE_INTEGER start{}, end{}, relative{};
        relative.QuadPart = -due;
        QueryPerformanceCounter(&start);
        SetWaitableTimer(timer, &relative, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, INFINITE);
        QueryPerformanceCounter(&end);
        lateness.timer.push_back(static_cast<double>(end.QuadPart - start.QuadPart - due) /
                                 kUnitsPerMicrosecond);

        const auto target =
            std::chrono::steady_clock::now() + std::chrono::microseconds(due / kUnitsPerMicrosecond);
        std::this_thread::sleep_until(target);
        lateness.sleep.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - target).count());
    }
    CloseHandle(timer);
    return 0;
}

// Measured on a time-critical thread, as the game's frame pacing thread runs.
void BM_WaitableTimerLateness(benchmark::State& state) {
    SLateness lateness;
    for (auto _ : state) {
        HANDLE thread = CreateThread(nullptr, 0, MeasureLateness, &lateness, CREATE_SUSPENDED, nullptr);
        SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
        ResumeThread(thread);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    Report(state, "timer", lateness.timer);
    Report(state, "sleep", lateness.sleep);
    state.counters["p99_ratio"] =
        Percentile(lateness.timer, 99) / std::max(Percentile(lateness.sleep, 99), 1e-3);
}
BENCHMARK(BM_WaitableTimerLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        benchmark::ClobberMemory();
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

void BM_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

// Prints the console report and keeps each benchmark's time per iteration for the ratio.

}  // namespace

int main(int argc, char** argv) {
    // The C library drops the atomic instructions of its mutex while a process has only ever had one
    // thread; the game always has several, so the baseline is measured as it would run there.
    std::thread([] {}).join();
    return RunWithRatios(argc, argv,
                         {{"critical section enter+leave / std::mutex lock+unlock",
                           "BM_CriticalSectionEnterLeave", "BM_StdMutexLockUnlock"}});
}
