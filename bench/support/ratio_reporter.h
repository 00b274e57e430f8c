// The console report of a benchmark program, keeping each run's real time so that the program can print
// its measurement against the baseline measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Nearest-rank percentile (0 < percent <= 100) of samples; 0 without samples.
inline double Percentile(std::vector<double> samples, double percent) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(samples.size())));
    return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// Seconds from start to now, for benchmarks that time their iterations by hand.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            times[Key(run.benchmark_name())] = run.GetAdjustedRealTime();
            cpuTimes[Key(run.benchmark_name())] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A run's real time in its unit; the fastest repetition ("_min") when repeated; 0 when it did not run.
    double TimeOf(const std::string& name) const { return Lookup(times, name); }
    // The same for CPU time: the process's, for a run that measures it.
    double CpuTimeOf(const std::string& name) const { return Lookup(cpuTimes, name); }

    // The statistic that repeated runs report as "_min": a busy machine only ever slows a run down.
    static double Fastest(const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    }

    // Prints "label: measured / baseline" when both ran.
    void PrintRatio(const char* label, const std::string& measured, const std::string& baseline) const {
        const double top = TimeOf(measured);
        const double bottom = TimeOf(baseline);
        if (top > 0 && bottom > 0) std::printf("%s: %.2f\n", label, top / bottom);
    }

    // Prints "label: measured / baseline" of the CPU times when both ran.
    void PrintCpuRatio(const char* label, const std::string& measured, const std::string& baseline) const {
        const double top = CpuTimeOf(measured);
        const double bottom = CpuTimeOf(baseline);
        if (top > 0 && bottom > 0) std::printf("%s: %.2f\n", label, top / bottom);
    }

private:
    // A run's name without the minimum time and the iteration count that FastestOfFive and
    // FastestOfFiveFrames give it, so that a program names its runs alike whichever it applies.
    static std::string Key(std::string name) {
        for (const char* setting : {"/min_time:", "/iterations:"}) {
            const std::size_t at = name.find(setting);
            if (at == std::string::npos) continue;
            const std::size_t end = name.find('/', at + 1);
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return name;
    }

    static double Lookup(const std::map<std::string, double>& table, const std::string& name) {
        for (const std::string& key : {Key(name) + "_min", Key(name)}) {
            const auto found = table.find(key);
            if (found != table.end()) return found->second;
        }
        return 0.0;
    }

    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

// How long each repetition runs at least, in the time the run measures: a tenth of a second holds thousands
// of the cheap iterations and keeps a whole pass of the programs short.
inline constexpr double kRepetitionSeconds = 0.1;

// Five repetitions of a run, reported by the fastest: its name gains "/repeats:5" and its time is TimeOf's.
inline void FastestOfFive(benchmark::internal::Benchmark* run) {
    run->Repetitions(5)->MinTime(kRepetitionSeconds)->ComputeStatistics("min", CRatioReporter::Fastest);
}

// The same for a run that times a part of each frame it draws and presents: a fixed count of frames, since
// the untimed rest of each frame takes several times the timed part.
inline constexpr benchmark::IterationCount kTimedFrames = 1000;
inline void FastestOfFiveFrames(benchmark::internal::Benchmark* run) {
    run->Repetitions(5)->Iterations(kTimedFrames)->ComputeStatistics("min", CRatioReporter::Fastest);
}

// One line of a program's report: "label: measured / baseline", the two runs named in full.
struct SRatio {
    const char* label;
    std::string measured;
    std::string baseline;
};

// Runs the benchmarks that the command line selects and prints each ratio.
inline void RunAndPrintRatios(const std::vector<SRatio>& ratios) {
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const SRatio& ratio : ratios) reporter.PrintRatio(ratio.label, ratio.measured, ratio.baseline);
}

// The main of a benchmark program whose runs need nothing set up beforehand.
inline int RunWithRatios(int argc, char** argv, const std::vector<SRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}

// The main of a benchmark program whose runs share one rig, reached through `*current` (when given) while
// they run: starts the rig, runs the benchmarks and prints each ratio; 1 when the rig does not start.
template <class TRig>
int RunWithRig(int argc, char** argv, const char* startFailure, const std::vector<SRatio>& ratios,
               TRig** current = nullptr) {
    benchmark::Initialize(&argc, argv);
    TRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "%s\n", startFailure);
        rig.Stop();
        return 1;
    }
    if (current != nullptr) *current = &rig;
    RunAndPrintRatios(ratios);
    if (current != nullptr) *current = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
