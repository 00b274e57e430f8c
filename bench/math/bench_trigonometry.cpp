// SinCos against the C run time's sinf and cosf on the same million angles in [-4 pi, 4 pi]: one call per
// angle, and the whole array through SinCosArray.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "math/math_constants.h"
#include "math/trigonometry.h"

namespace {

// Times four loops over one shared array of random angles: two add up sine and cosine angle by
// angle, two write them into separate output arrays. In each pair one loop calls the C library and
// the other SinCos or SinCosArray, and main divides the library's time by the other, so a ratio
// above 1 means the project's routine is faster. The angles are built on first use, before a timed
// loop starts, and are only read afterwards.
constexpr int kAngles = 1000000;

// The fixed seed makes every run time the same inputs. The range covers two full turns either side
// of zero, so the cost of bringing an angle back into one turn is part of what is timed.
const std::vector<float>& Angles() {
    static const std::vector<float> angles = [] {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> angle(-2.0f * kMathTwoPi, 2.0f * kMathTwoPi);
        std::vector<float> values(kAngles);
        for (float& value : values) value = angle(random);
        return values;
    }();
    return angles;
}

void BM_SinCos(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float angle : angles) {
            float sine;
            float cosine;
            SinCos(angle, &sine, &cosine);
            // Both results enter the sum, so neither half of the call can be dropped as unused.
            sum += sine + cosine;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_SinCos)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

void BM_LibmSinfCosf(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float angle : angles) {
            // Kept apart: the compiler would otherwise merge the pair into one sincosf call.
            const float sine = std::sin(angle);
            benchmark::DoNotOptimize(angle);
            sum += sine + std::cos(angle);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_LibmSinfCosf)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

void BM_SinCosArray(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    // Allocated and zero-filled before the loop, so the timing holds the computation and its
    // stores, not the allocation.
    std::vector<float> sines(kAngles);
    std::vector<float> cosines(kAngles);
    for (auto _ : state) {
        SinCosArray(angles.data(), sines.data(), cosines.data(), kAngles);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_SinCosArray)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

void BM_LibmSinfCosfArray(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    std::vector<float> sines(kAngles);
    std::vector<float> cosines(kAngles);
    for (auto _ : state) {
        for (int i = 0; i < kAngles; ++i) {
            // A copy that may be written: DoNotOptimize then makes the compiler assume the value
            // changed between the two calls. Through the const array element it could still see
            // one angle and merge them.
            float angle = angles[i];
            sines[i] = std::sin(angle);
            benchmark::DoNotOptimize(angle);
            cosines[i] = std::cos(angle);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_LibmSinfCosfArray)->Unit(benchmark::kMillisecond)->Apply(FastestOfFive);

}  // namespace

// The name strings must equal the registered benchmark names plus the suffix for five repetitions,
// so renaming a benchmark means changing its string here too.
int main(int argc, char** argv) {
    // Speed ratios: the baseline's time over ours, fastest repetitions.
    return RunWithRatios(
        argc, argv,
        {{"SinCos per angle, speed / sinf + cosf", "BM_LibmSinfCosf/repeats:5", "BM_SinCos/repeats:5"},
         {"SinCosArray, speed / sinf + cosf into arrays (want >= 2)", "BM_LibmSinfCosfArray/repeats:5",
          "BM_SinCosArray/repeats:5"}});
}
