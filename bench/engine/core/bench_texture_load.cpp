// A 2048 x 2048 DXT5 texture with its 12 levels read from a "GT1G" file in memory through
// CreateTextureFromStream (texture creation, the level copies and the release) against memcpy of the same
// level bytes. The stand-in's pitches match the file's packed rows, so each large level is one stream read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "tools/content/texture_writer.h"

namespace {

constexpr std::uint32_t kDxt5 = 8;

win32::HWND BenchWindow() {
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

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

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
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
BENCHMARK(BM_MemcpyLevels)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);

void BM_CreateTextureFromStream(benchmark::State& state) {
    const std::vector<std::uint8_t> file = content::WriteTextureFile("1600", {Image()});
    constexpr std::int64_t kArena = 31457280;
    const std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
    const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
    zuno::S_DX9_GD_CREATE_PARAM param{};
    param.focusWindow = BenchWindow();
    param.deviceType = 1;
    param.behaviorFlags = 0x44;
    param.refreshRate = 60;
    param.deviceWindow = BenchWindow();
    param.windowed = 1;
    param.swapEffect = 1;
    param.quadCapacity = 256;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = {640, 480, 1, 1, 5, 1, 9, 0, 640, 480, 0, 1};
    if (device == nullptr || !device->ResetDevice(&display, true)) {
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
    if (device != nullptr) device->Release();
    system->Release();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Image().levelData.size()));
}
BENCHMARK(BM_CreateTextureFromStream)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Speed ratio: memcpy's time over the load's (at least 0.5 is the goal).
    reporter.PrintRatio("CreateTextureFromStream speed / memcpy", "BM_MemcpyLevels/real_time",
                        "BM_CreateTextureFromStream/real_time");
    benchmark::Shutdown();
    return 0;
}
