// One step of a 64 x 64 water tile on one worker (spectrum kept, phases, five fields through the row and
// column transforms, the vertex grid), timed from BeginStep until its vertices are ready, against a plain
// radix-2 complex FFT of one 64 x 64 field run as a row pass and a column pass.
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"
#include "engine/scene/choppy_water_tile.h"

namespace {

constexpr std::uint32_t kSize = 64;

// In place, e^(+2 pi i qm / n), bit reversal then log2(n) butterfly stages; `stride` apart.
void PlainFft(std::complex<float>* data, std::uint32_t n, std::uint32_t stride,
              const std::vector<std::complex<float>>& twiddles) {
    for (std::uint32_t i = 1, j = 0; i < n; ++i) {
        std::uint32_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i * stride], data[j * stride]);
    }
    for (std::uint32_t half = 1; half < n; half <<= 1) {
        const std::uint32_t step = n / (half * 2);
        for (std::uint32_t group = 0; group < n; group += half * 2) {
            for (std::uint32_t m = 0; m < half; ++m) {
                std::complex<float>& top = data[(group + m) * stride];
                std::complex<float>& bottom = data[(group + m + half) * stride];
                // Written out: the library's complex product also handles infinities, which an FFT never
                // meets.
                const std::complex<float> w = twiddles[m * step];
                const std::complex<float> t(w.real() * bottom.real() - w.imag() * bottom.imag(),
                                            w.real() * bottom.imag() + w.imag() * bottom.real());
                bottom = top - t;
                top += t;
            }
        }
    }
}

void BM_PlainFft(benchmark::State& state) {
    std::vector<std::complex<float>> twiddles(kSize / 2);
    for (std::uint32_t m = 0; m < kSize / 2; ++m) twiddles[m] = std::polar(1.0f, 6.2831855f * m / kSize);
    std::mt19937 random(64);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::complex<float>> field(kSize * kSize);
    for (auto& element : field) element = {value(random), value(random)};
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kSize; ++row) PlainFft(&field[row * kSize], kSize, 1, twiddles);
        for (std::uint32_t column = 0; column < kSize; ++column)
            PlainFft(&field[column], kSize, kSize, twiddles);
        benchmark::DoNotOptimize(field.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFft)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_WaterTileStep(benchmark::State& state) {
    constexpr std::int64_t kArena = 32 << 20;
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
    const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
    zuno::S_CHOPPY_WATER_TILE_DESC desc = {};
    desc.columns = kSize;
    desc.rows = kSize;
    desc.sizeX = 10000.0f;
    desc.sizeZ = 10000.0f;
    desc.repeatPeriod = 100.0f;
    desc.lodCount = 1;
    desc.maxLodDifference = 1;
    desc.totalIndexCount = zuno::CChoppyWaterTileCommon::CountIndices(kSize, kSize, 1, 1);
    desc.priorityLevel = 3;
    desc.workerCount = 1;
    std::vector<std::uint16_t> indices(desc.totalIndexCount);
    zuno::CDX9ChoppyWaterTile* tile =
        system != nullptr ? zuno::CDX9ChoppyWaterTile::Create(nullptr, indices.data(), desc) : nullptr;
    if (tile == nullptr) {
        state.SkipWithError("the tile was not made");
        if (system != nullptr) system->Release();
        return;
    }
    // Wave values as a stage sets them at load: wind of speed 600, P = 2000, lambda 1.
    tile->WaitForVertices();
    tile->wind = {600.0f, 0.0f, 600.0f, 0.0f};
    const float h = 10000.0f;
    tile->amplitude = (2000.0f / (h * h)) * (2000.0f / (h * h));
    tile->choppiness = 1.0f;
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        tile->BeginStep(t);
        benchmark::DoNotOptimize(tile->WaitForVertices());
    }
    tile->Release();
    system->Release();
}
BENCHMARK(BM_WaterTileStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"water tile step speed / plain 64 x 64 FFT (want >= 0.5)",
                           "BM_PlainFft/repeats:5/real_time", "BM_WaterTileStep/repeats:5/real_time"}});
}
