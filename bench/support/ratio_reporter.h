// The console report of a benchmark program, keeping each run's real time so that the program can print
// its measurement against the baseline measured in the same run.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A run's real time in its unit; the fastest repetition ("_min") when repeated; 0 when it did not run.
    double TimeOf(const std::string& name) const {
        for (const std::string& key : {name + "_min", name}) {
            const auto found = times.find(key);
            if (found != times.end()) return found->second;
        }
        return 0.0;
    }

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

private:
    std::map<std::string, double> times;
};

// The main of a benchmark program whose runs share one rig, reached through `current` while they run:
// starts the rig, runs the benchmarks and prints "label: measured / baseline"; 1 when the rig does not
// start.
template <class TRig>
int RunWithRig(int argc, char** argv, TRig*& current, const char* startFailure, const char* label,
               const std::string& measured, const std::string& baseline) {
    benchmark::Initialize(&argc, argv);
    TRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "%s\n", startFailure);
        rig.Stop();
        return 1;
    }
    current = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio(label, measured, baseline);
    current = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
