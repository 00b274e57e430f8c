// The units' think pass, with the action switching it runs, for 400 units a frame: posted unit n to channel
// n mod 3 of the three worker channels as the battle frame posts it, against the same passes all posted to
// one channel. Every unit plays a small action table (idle, walk on the stick, an attack on its button, back
// to idle) under a stick and buttons that change from frame to frame. The calls of operator new after the
// first frame are counted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application_channel.h"
#include "app/memory_pools.h"
#include "app/spine/game_system_manager.h"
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
constexpr float kFrame = 1.0f / 60.0f;
constexpr std::uint32_t kAhead = 0x100;
constexpr std::uint32_t kAttackButton = 0x1;
// The transitions' input words: trigger A, hold A, not held in A.
constexpr std::uint16_t kWordTriggerA = 6;
constexpr std::uint16_t kWordHoldA = 7;
constexpr std::uint16_t kWordNotHeldA = 8;

// Idle 0 (to the attack on its button, to walk while the stick is held ahead), walk 1 (back to idle once
// the stick lets go), the attack 2 (40 frames, idle after it), over motions 0 to 2.
ActionTableBuilder BuildTable() {
    ActionTableBuilder table(0, {30 * kFrame, 20 * kFrame, 40 * kFrame});
    content::STransitionSpec walk;
    walk.target = 1;
    walk.inputWord = kWordHoldA;
    walk.inputBits = kAhead;
    walk.blendTime = 0.1f;
    content::STransitionSpec attack;
    attack.target = 2;
    attack.inputWord = kWordTriggerA;
    attack.inputBits = kAttackButton;
    table.Action(0).links.transitions = {attack, walk};
    table.Action(0).blendTime = 0.1f;
    content::STransitionSpec stop;
    stop.target = 0;
    stop.inputWord = kWordNotHeldA;
    stop.inputBits = kAhead;
    stop.blendTime = 0.1f;
    table.Action(1).motion = 1;
    table.Action(1).followUp = 1;
    table.Action(1).links.transitions = {stop};
    table.Action(2).motion = 2;
    table.Action(2).blendInTime = 5 * kFrame;
    table.Build();
    return table;
}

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
            table.InstallOwn(*unit);
            unit->ActiveSlot().currentRow = table.Record(0);
            unit->kindFlags = i % 2 == 0 ? CUnit::kKindPlayer : 0;
            unit->facing = {i % 3 == 0 ? 1.0f : 0.0f, 0.0f, i % 3 == 0 ? 0.0f : 1.0f, 0.0f};
            unit->randomA = i * 7919;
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
            const std::uint32_t mix = static_cast<std::uint32_t>(i * 31 + frame * 17);
            unit.input.moveActive = mix % 3 != 0 ? 1 : 0;
            unit.input.moveMagnitude = mix % 4 == 0 ? 0.9f : 0.5f;
            unit.input.moveDirection = {0.0f, 0.0f, mix % 5 == 0 ? -1.0f : 1.0f, 0.0f};
            unit.input.buttonsPressed = mix % 11 == 0 ? kAttackButton : 0;
            unit.frameTime = 0.0f;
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
    ActionTableBuilder table = BuildTable();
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
