// The movie renderer's frame conversion: a 1280 x 720 RGB24 picture into A8R8G8B8 texels, against copying
// the 3,686,400 bytes of the result.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/movie_renderer.h"
#include "bench/support/ratio_reporter.h"

namespace {

constexpr std::int64_t kWidth = 1280;
constexpr std::int64_t kHeight = 720;
// Rows are padded up to a multiple of four bytes. At this width 1280 * 3 = 3840 already divides by
// four, so nothing is added; a width of 1278 would give 3834, rounded up to 3836.
constexpr std::int64_t kStride = (kWidth * 3 + 3) & ~3;
constexpr std::int64_t kPitch = kWidth * 4;

std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> bytes(kStride * kHeight);
    // The low byte of i * 7 repeats every 256 bytes; the i / 4096 term shifts the pattern by one
    // every 4096 bytes, so blocks further on differ from earlier ones.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
}

void BM_CopyTexels(benchmark::State& state) {
    const std::vector<std::uint8_t> texels(kPitch * kHeight, 0x5A);
    std::vector<std::uint8_t> target(texels.size());
    for (auto _ : state) {
        std::memcpy(target.data(), texels.data(), texels.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyTexels)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ConvertFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> picture = Picture();
    // Allocated and zero-filled before the loop, so neither the allocation nor the first touch of
    // its pages is timed.
    std::vector<std::uint8_t> target(kPitch * kHeight);
    for (auto _ : state) {
        ConvertRgb24Rows(picture.data(), kStride, target.data(), kPitch, kWidth, kHeight);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the written texels as observed, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"convert / copy (want <= 2)", "BM_ConvertFrame/repeats:5/real_time",
                           "BM_CopyTexels/repeats:5/real_time"}});
}
