// 400 unit calls of about 20 us of work each: run inline on the main thread (the baseline) against one
// frame through the three worker channels (copy the frame block, queue the calls, flip, wait for them).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application_channel.h"
#include "app/worker_channels.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"

namespace {

constexpr int kUnitCount = 400;
// About 20 us on a current desktop core in an optimised build.
constexpr std::uint32_t kWorkSteps = 16000;

std::uint64_t g_results[kUnitCount];

// Stands for a unit's movement update: reads its frame block and writes its own result.
void UnitWork(void* frameBlock, std::uintptr_t unit, void* /*arguments*/) {
    std::uint64_t value = *static_cast<const std::uint32_t*>(frameBlock) + unit;
    for (std::uint32_t i = 0; i < kWorkSteps; ++i)
        value = value * 6364136223846793005u + 1442695040888963407u;
    g_results[unit] = value;
}

struct SGame {
    CGamePools pools{8 << 20};
    CWorkerChannels channels;

    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        return pools.Start(noFiles) && channels.CreateChannels() == 1;
    }
    void Stop() {
        channels.ReleaseChannels();
        pools.Stop();
    }
};

SGame* g_game = nullptr;

std::vector<std::uint8_t> g_frameBlock(CWorkerChannels::kFrameBlockSize, 1);

void BM_InlineUnitCalls(benchmark::State& state) {
    const std::int32_t arguments[4] = {0, 0, 0, 7};
    for (auto _ : state) {
        for (int unit = 0; unit < kUnitCount; ++unit) {
            UnitWork(g_frameBlock.data(), static_cast<std::uintptr_t>(unit),
                     const_cast<std::int32_t*>(arguments));
        }
        benchmark::DoNotOptimize(g_results);
    }
}
BENCHMARK(BM_InlineUnitCalls)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ChannelUnitCalls(benchmark::State& state) {
    CWorkerChannels& channels = g_game->channels;
    const std::int32_t arguments[4] = {0, 0, 0, 7};
    for (auto _ : state) {
        channels.CopyFrameToChannels(g_frameBlock.data());
        for (int unit = 0; unit < kUnitCount; ++unit) {
            channels.GetChannelForUnit(unit)->AddCall(&UnitWork, static_cast<std::uintptr_t>(unit),
                                                      arguments);
        }
        channels.FlipChannels();
        channels.WaitChannelsIdle();
        benchmark::DoNotOptimize(g_results);
    }
}
BENCHMARK(BM_ChannelUnitCalls)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SGame>(
        argc, argv, "the channels could not start",
        {{"inline / channels (speed-up, want >= 1.5)", "BM_InlineUnitCalls/repeats:5/real_time",
          "BM_ChannelUnitCalls/repeats:5/real_time"}},
        &g_game);
}
