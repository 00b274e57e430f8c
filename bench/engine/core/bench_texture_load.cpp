// A 2048 x 2048 DXT5 texture with its 12 levels read from a "GT1G" file in memory through
// CreateTextureFromStream (texture creation, the level copies and the release) against memcpy of the same
// level bytes. The stand-in's pitches match the file's packed rows, so each large level is one stream read.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "bench/support/engine_rig.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "tools/content/texture_writer.h"

namespace {

constexpr std::uint32_t kDxt5 = 8;

content::STextureImage BenchImage() {
    content::STextureImage image;
    image.format = kDxt5;
    image.log2Width = 11;
    image.log2Height = 11;
    image.levels = 12;
    image.mipFilter = 2;
    image.levelData.resize(content::TextureLevelDataSize(image));
    for (std::size_t i = 0; i < image.levelData.size(); ++i)
        image.levelData[i] = static_cast<std::uint8_t>(i * 13);
    return image;
}

const content::STextureImage& Image() {
    static const content::STextureImage image = BenchImage();
    return image;
}

void BM_MemcpyLevels(benchmark::State& state) {
    const std::vector<std::uint8_t>& source = Image().levelData;
    std::vector<std::uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpyLevels)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CRatioReporter::Fastest);

void BM_CreateTextureFromStream(benchmark::State& state) {
    const std::vector<std::uint8_t> file = content::WriteTextureFile("1600", {Image()});
    const CEngineRig rig(640, 480, 1);
    zuno::CDX9GraphicsDevice* device = rig.Device();
    if (device == nullptr) {
        state.SkipWithError("no device");
    } else {
        for (auto _ : state) {
            zuno::CByteArrayInputStream stream;
            stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
            zuno::CDX9TexContext* context = device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFF);
            if (context == nullptr) {
                state.SkipWithError("load failed");
                break;
            }
            context->Release();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().levelData.size()));
}
BENCHMARK(BM_CreateTextureFromStream)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CRatioReporter::Fastest);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: memcpy's time over the load's (at least 0.5 is the goal).
    return RunWithRatios(argc, argv,
                         {{"CreateTextureFromStream speed / memcpy", "BM_MemcpyLevels/real_time",
                           "BM_CreateTextureFromStream/real_time"}});
}
