// Ground heights of a 256 x 256 height field at 1,000,000 random points, against a plain bilinear lookup
// of the same grid held as floats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/height_field.h"
#include "engine/scene/height_field_format.h"
#include "tools/content/height_field_writer.h"

namespace {

// Cells per side. Heights sit on the cell corners, so a side has 257 of them and the grid 66,049,
// and the field covers 256 * 250 = 64,000 units each way.
constexpr std::uint16_t kCells = 256;
constexpr float kCellSize = 250.0f;
constexpr std::size_t kPoints = 1000000;

const content::SHeightFieldImage& Grid() {
    static const content::SHeightFieldImage image = [] {
        content::SHeightFieldImage grid;
        grid.cellsX = kCells;
        grid.cellsZ = kCells;
        grid.cellSize = kCellSize;
        grid.minHeight = -200.0f;
        grid.maxHeight = 3000.0f;
        std::mt19937 random(7);
        for (int i = 0; i < (kCells + 1) * (kCells + 1); ++i) {
            // The mask keeps 24 bits, at most 16,777,215, which a float holds exactly, so the
            // conversion in BM_PlainBilinear loses nothing before scaling.
            grid.heights.push_back(random() & 0xFFFFFF);
            grid.flags.push_back(static_cast<std::uint8_t>(random() & 1));
        }
        return grid;
    }();
    return image;
}

// Coordinates lie interleaved as x, z, x, z, which is why both timed loops step by two. Both
// benchmarks read the same points in the same order.
const std::vector<float>& Points() {
    static const std::vector<float> points = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(0.0f, kCells * kCellSize);
        std::vector<float> xz(2 * kPoints);
        for (float& value : xz) value = place(random);
        return xz;
    }();
    return points;
}

void BM_PlainBilinear(benchmark::State& state) {
    const content::SHeightFieldImage& grid = Grid();
    // Turns the stored integers into world heights, as q * quantum + minHeight. This is done
    // before the timed loop, so the baseline pays only for the lookup.
    const float quantum = (grid.maxHeight - grid.minHeight) * zuno::kHeightFieldQuantumScale;
    std::vector<float> heights;
    for (const std::uint32_t q : grid.heights)
        heights.push_back(static_cast<float>(q) * quantum + grid.minHeight);
    const std::vector<float>& points = Points();
    const float inverse = 1.0f / kCellSize;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < points.size(); i += 2) {
            const float gx = points[i] * inverse;
            const float gz = points[i + 1] * inverse;
            // Truncation equals floor here because no coordinate is negative. The clamp covers the
            // far edge: x = 64000 gives gx = 256, so cx becomes 255 and u becomes 1, which lands
            // on the last corner without reading past the row.
            const int cx = std::min(static_cast<int>(gx), kCells - 1);
            const int cz = std::min(static_cast<int>(gz), kCells - 1);
            const float u = gx - static_cast<float>(cx);
            const float v = gz - static_cast<float>(cz);
            // Rows run along x with 257 corners each. Cell cx = 2, cz = 1 starts at index 259, and
            // the corner one step further in z is at 516.
            const float* row = heights.data() + static_cast<std::size_t>(cz) * (kCells + 1) + cx;
            const float* next = row + kCells + 1;
            const float near = row[0] + (row[1] - row[0]) * u;
            const float far = next[0] + (next[1] - next[0]) * u;
            // Blends along x on both rows, then along z. Corners 0 and 10 with 20 and 30 behind
            // them give 5 and 25 at u = 0.5, and 15 at v = 0.5.
            sum += near + (far - near) * v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_PlainBilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

void BM_GetHeight(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = content::WriteHeightField(Grid());
    constexpr std::int64_t kHeap = 1 << 20;
    // Declared before the allocator that works inside it, so it is destroyed after it. The field
    // is released at the end of the function, while both still exist.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHeap]);
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.get(), kHeap, 16);
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zuno::CHeightField* field = zuno::LoadHeightField(&stream, &heap);
    // Returning before the timed loop leaves nothing to release, since no field was made.
    if (field == nullptr) {
        state.SkipWithError("load failed");
        return;
    }
    const std::vector<float>& points = Points();
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < points.size(); i += 2) sum += field->GetHeight(points[i], points[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
    field->Release();
}
BENCHMARK(BM_GetHeight)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // At the wanted 0.25, GetHeight may take four times as long as the plain lookup, such as 40 ms
    // against 10 ms.
    return RunWithRatios(argc, argv,
                         {{"CHeightField::GetHeight speed / plain bilinear lookup (want >= 0.25)",
                           "BM_PlainBilinear/repeats:5/real_time", "BM_GetHeight/repeats:5/real_time"}});
}
