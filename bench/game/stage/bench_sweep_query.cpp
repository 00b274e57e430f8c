// Swept collision: 400 unit sweeps of a frame's step over 3 x 3 cells walled on their four sides against a
// plain loop that meets the same segments with the same walls (each face a plane widened by the radius, the
// earliest crossing kept), and a path of 2,500 units through SweepPath against its three segments run by
// hand. The program also counts the allocations that 400 unit sweeps make.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/unit_sweep_steps.h"
#include "game/stage/field_grid.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint32_t kUnits = 400;
constexpr float kCell = 500.0f;
constexpr float kRadius = 30.0f;
constexpr std::uint8_t kFourFaces = 0x55;

// A field grid of width x height cells in rows of width + 1, every cell's walls set to `walls`.
struct SField {
    SField(std::uint8_t width, std::uint8_t height, std::uint8_t walls)
        : bytes(std::size_t{width + 1u} * height * FieldGrid::kCellBytes, 0), w(width), h(height) {
        for (std::uint32_t z = 0; z < height; ++z)
            for (std::uint32_t x = 0; x < width; ++x) bytes[(z * (width + 1u) + x) * FieldGrid::kCellBytes + 4] = walls;
    }
    void Install() {
        FieldGrid* grid = GetFieldGrid();
        grid->cells = bytes.data();
        grid->width = w;
        grid->height = h;
        grid->size = static_cast<std::uint32_t>(bytes.size());
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t w;
    std::uint8_t h;
};

SField& WalledCells() {
    static SField field(3, 3, kFourFaces);
    return field;
}

const SUnitSweepSteps& Steps() {
    static SUnitSweepSteps steps(89);
    return steps;
}

void BM_UnitSweeps(benchmark::State& state) {
    WalledCells().Install();
    const SUnitSweepSteps& steps = Steps();
    for (auto _ : state) benchmark::DoNotOptimize(steps.Sweep());
}
BENCHMARK(BM_UnitSweeps)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// Each step against the four faces of all nine cells: the face planes widened by the radius, a crossing
// counted where the segment meets the plane within the face's span, the earliest one kept.
void BM_PlainSegmentAgainstWalls(benchmark::State& state) {
    const SUnitSweepSteps& steps = Steps();
    const std::vector<std::uint8_t>& bytes = WalledCells().bytes;
    for (auto _ : state) {
        std::uint32_t blocked = 0;
        for (std::uint32_t i = 0; i < kUnits; ++i) {
            const float sx = steps.from[i].x;
            const float sz = steps.from[i].z;
            const float dx = steps.to[i].x - sx;
            const float dz = steps.to[i].z - sz;
            float best = 1.0f;
            for (std::uint32_t z = 0; z < 3; ++z) {
                for (std::uint32_t x = 0; x < 3; ++x) {
                    const std::uint8_t walls = bytes[(z * 4 + x) * FieldGrid::kCellBytes + 4];
                    const float minX = x * kCell - kRadius;
                    const float maxX = (x + 1) * kCell + kRadius;
                    const float minZ = z * kCell - kRadius;
                    const float maxZ = (z + 1) * kCell + kRadius;
                    const float planes[4] = {maxX, minZ, minX, maxZ};
                    for (std::uint32_t k = 0; k < 4; ++k) {
                        if ((walls & (1u << (2 * k))) == 0) continue;
                        const bool alongX = (k & 1) == 0;
                        const float d = alongX ? dx : dz;
                        if (d == 0.0f) continue;
                        const float t = ((alongX ? planes[k] - sx : planes[k] - sz)) / d;
                        if (t < 0.0f || t > best) continue;
                        const float across = alongX ? sz + dz * t : sx + dx * t;
                        const float low = alongX ? minZ : minX;
                        const float high = alongX ? maxZ : maxX;
                        if (across >= low && across <= high) best = t;
                    }
                }
            }
            blocked += best < 1.0f ? 1 : 0;
        }
        benchmark::DoNotOptimize(blocked);
    }
}
BENCHMARK(BM_PlainSegmentAgainstWalls)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// A 10 x 10 grid whose cells carry walls only on their +x faces, which a path going +x never meets: every
// segment collects its cells and tests them, and the path stays clear to its end.
SField& OneWayCells() {
    static SField field(10, 10, 0x01);
    return field;
}

constexpr zuno::S_VECTOR4 kPathFrom = {300.0f, 0.0f, 2250.0f, 1.0f};
constexpr zuno::S_VECTOR4 kPathTo = {2800.0f, 0.0f, 2250.0f, 1.0f};

void BM_SweepPath(benchmark::State& state) {
    OneWayCells().Install();
    for (auto _ : state) benchmark::DoNotOptimize(SweepPath(kPathFrom, kPathTo, kRadius, 20.0f));
}
BENCHMARK(BM_SweepPath)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ThreeSegmentRuns(benchmark::State& state) {
    OneWayCells().Install();
    zuno::S_VECTOR4 points[4];
    for (int k = 0; k < 4; ++k) {
        const float t = static_cast<float>(k) / 3.0f;
        points[k] = {kPathFrom.x + (kPathTo.x - kPathFrom.x) * t, 20.0f, kPathFrom.z, 1.0f};
    }
    for (auto _ : state) {
        std::uint32_t blocked = 0;
        for (int k = 0; k < 3; ++k) {
            SweepQuery query;
            query.InitBasic(kRadius, &points[k], &points[k + 1]);
            query.Run();
            blocked += query.IsBlocked() ? 1 : 0;
        }
        benchmark::DoNotOptimize(blocked);
    }
}
BENCHMARK(BM_ThreeSegmentRuns)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void CountAllocations() {
    WalledCells().Install();
    const std::uint64_t news = CountNewCalls();
    const std::uint32_t blocked = Steps().Sweep();
    std::printf("allocations over 400 unit sweeps (want 0): %llu; %u of them blocked\n",
                static_cast<unsigned long long>(CountNewCalls() - news), blocked);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"400 unit sweeps over 3 x 3 walled cells / a plain segment-against-walls loop (want <= 3)",
                        "BM_UnitSweeps/repeats:5/real_time", "BM_PlainSegmentAgainstWalls/repeats:5/real_time"},
                       {"SweepPath over 2,500 units / its three segments run by hand (want <= 3)",
                        "BM_SweepPath/repeats:5/real_time", "BM_ThreeSegmentRuns/repeats:5/real_time"}});
    CountAllocations();
    *GetFieldGrid() = FieldGrid{};
    benchmark::Shutdown();
    return 0;
}
