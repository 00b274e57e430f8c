// The units' think pass, with the action switching it runs, for 400 units a frame: posted unit n to channel
// n mod 3 of the three worker channels as the battle frame posts it, against the same passes all posted to
// one channel. Every unit plays the think-pass tests' table (idle, walk on the stick, an attack on its
// button, back to idle) under a stick and buttons that change from frame to frame. The calls of operator new
// after the first frame are counted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application_channel.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "app/worker_channels.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_tuning.h"
#include "game/unit/unit_jobs.h"
#include "tests/game/unit/action_table_fixture.h"

namespace {

constexpr int kUnits = 400;
constexpr float kFrame = SThinkTable::kFrame;

class CThinkRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(description) || channels.CreateChannels() != 1) return false;
        block = ::new (static_cast<void*>(blockBytes)) SSessionFrameBlock{};
        block->units.unitStep = kFrame;
        block->units.playerStep = kFrame;
        block->units.tuning = DefaultUnitActionTuning();
        for (int i = 0; i < kUnits; ++i) {
            auto unit = std::make_unique<CUnit>();
            SThinkTable::PlaceUnit(*unit, table, i);
            units.push_back(std::move(unit));
        }
        return true;
    }
    void Stop() {
        channels.ReleaseChannels();
        pools.Stop();
    }

    // One frame: the frame block to the channels, each unit's input for this frame and its think pass
    // posted, the channels flipped and waited for.
    void Frame(bool threeChannels) {
        channels.CopyFrameToChannels(block);
        for (int i = 0; i < kUnits; ++i) {
            CUnit& unit = *units[static_cast<std::size_t>(i)];
            SThinkTable::MixInput(unit, i, static_cast<int>(frame % 1000000));
            CApplicationChannel* channel = threeChannels ? channels.GetChannelForUnit(i) : channels.GetChannel(0);
            channel->AddCall(&UnitThinkPass, reinterpret_cast<std::uintptr_t>(&unit), nullptr);
        }
        channels.FlipChannels();
        channels.WaitChannelsIdle();
        ++frame;
    }

    CWorkerChannels channels;
    std::vector<std::unique_ptr<CUnit>> units;

private:
    CGamePools pools;
    ActionTableBuilder table = SThinkTable::Build();
    alignas(64) std::uint8_t blockBytes[sizeof(SSessionFrameBlock)] = {};
    SSessionFrameBlock* block = nullptr;
    std::int64_t frame = 0;
};

CThinkRig* g_rig = nullptr;
// Calls of operator new in the frames after each run's first, over every run; -1 until one ran.
std::int64_t g_allocations = -1;
// Bytes pool 8, which holds the channels' call lists, grew by over the same frames.
std::int64_t g_poolGrowth = 0;

void RunFrames(benchmark::State& state, bool threeChannels) {
    g_rig->Frame(threeChannels);
    const std::uint64_t before = CountNewCalls();
    const std::int32_t poolBefore = GetPool(8)->BytesInUse();
    for (auto _ : state) g_rig->Frame(threeChannels);
    g_allocations = std::max<std::int64_t>(g_allocations, 0) + static_cast<std::int64_t>(CountNewCalls() - before);
    g_poolGrowth = std::max<std::int64_t>(g_poolGrowth, GetPool(8)->BytesInUse() - poolBefore);
    state.SetItemsProcessed(state.iterations() * kUnits);
}

void BM_ThinkPassOnThreeChannels(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_ThinkPassOnThreeChannels)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ThinkPassOnOneChannel(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_ThinkPassOnOneChannel)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    const int result = RunWithRig<CThinkRig>(
        argc, argv, "the worker channels could not be made",
        {{"Think pass of 400 units, speed on three channels / one channel (want >= 2.2)",
          "BM_ThinkPassOnOneChannel/repeats:5/real_time", "BM_ThinkPassOnThreeChannels/repeats:5/real_time"}},
        &g_rig);
    if (g_allocations >= 0) {
        std::printf("operator new calls after the first frame, over every run (want 0): %lld\n",
                    static_cast<long long>(g_allocations));
        std::printf("pool 8 growth after the first frame, bytes (want 0): %lld\n",
                    static_cast<long long>(g_poolGrowth));
    }
    return result;
}
