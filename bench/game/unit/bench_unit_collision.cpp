// The movement jobs of 400 units a frame: the motion pass, the collision step against the stage quadtree and
// the stage contact, posted unit n to channel n mod 3 as the battle frame posts them, against the same jobs all
// posted to one channel. Then the push-out alone: each unit pushed by the entries of the quadtree node around
// it, against each unit tested against every other unit. The units stand in 40 squads of 10 spread over the
// quadtree's square around the player, the members of a squad close enough to overlap; every frame puts them
// back where they started, so that each frame does the same work. The calls of operator new
// after the first frame are counted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application_channel.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "app/worker_channels.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/stage_quadtree.h"
#include "game/stage/unit_stage_contact.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_tuning.h"
#include "game/unit/unit_collision_step.h"
#include "game/unit/unit_jobs.h"
#include "tests/support/failing_allocator.h"

namespace {

constexpr int kUnits = 400;
constexpr float kFrame = 1.0f / 60.0f;
// Squads of 10 within 150 of their centre, the centres anywhere in the quadtree's 12,800 by 12,800 square.
constexpr int kSquad = 10;
constexpr float kSquadSpread = 150.0f;
constexpr float kField = 6000.0f;

class CCollisionRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(description) || channels.CreateChannels() != 1) return false;
        if (quadtree.Init(&heap, kUnits + 78) != 1) return false;
        block = ::new (static_cast<void*>(blockBytes)) SSessionFrameBlock{};
        block->units.unitStep = kFrame;
        block->units.playerStep = kFrame;
        block->units.tuning = DefaultUnitActionTuning();
        block->units.stageCollision = 1;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> field(-kField, kField);
        std::uniform_real_distribution<float> squad(-kSquadSpread, kSquadSpread);
        zuno::S_VECTOR4 centre = {};
        for (int i = 0; i < kUnits; ++i) {
            auto unit = std::make_unique<CUnit>();
            unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit->status.unitClass = 3;
            unit->status.side = static_cast<std::uint8_t>(1 + i % 2);
            unit->identity.radius = 40.0f;
            unit->contactRadius = 40.0f;
            unit->identity.height = 120.0f;
            unit->identity.scale = 1.0f;
            unit->identity.key = i + 1;
            unit->identity.playerIndex = CUnitIdentity::kNoPlayer;
            unit->facing = {0.0f, 0.0f, 1.0f, 0.0f};
            unit->groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            if (i % kSquad == 0) centre = {field(random), 0.0f, field(random), 1.0f};
            unit->position = {centre.x + squad(random), 0.0f, centre.z + squad(random), 1.0f};
            starts.push_back(unit->position);
            units.push_back(std::move(unit));
        }
        half = &quadtree.halves[0];
        half->CentreOn({0.0f, 0.0f, 0.0f, 1.0f});
        for (auto& unit : units) half->AddUnit(0.0f, unit.get(), 0);
        items.clear();
        for (const QuadtreeItem* item = half->items.usedFirst; item != nullptr; item = item->poolNext)
            items.push_back(item);
        return true;
    }
    void Stop() {
        channels.ReleaseChannels();
        quadtree.Release();
        pools.Stop();
    }

    // Every unit back where it started, its frame's move ahead of it.
    void Reset() {
        for (int i = 0; i < kUnits; ++i) {
            CUnit& unit = *units[static_cast<std::size_t>(i)];
            unit.position = starts[static_cast<std::size_t>(i)];
            unit.prevPosition = unit.position;
            unit.basePosition = unit.position;
            unit.basePosition.z += 2.0f;
        }
    }

    // One frame of the movement jobs.
    void Frame(bool threeChannels) {
        Reset();
        block->units.frameCounter = frame++;
        channels.CopyFrameToChannels(block);
        for (int i = 0; i < kUnits; ++i) {
            CUnit& unit = *units[static_cast<std::size_t>(i)];
            CApplicationChannel* channel = threeChannels ? channels.GetChannelForUnit(i) : channels.GetChannel(0);
            const auto word = reinterpret_cast<std::uintptr_t>(&unit);
            SCollisionJobArguments contact = {half, 0};
            channel->AddCall(&UnitMotionPass, word, nullptr);
            channel->AddCall(&UnitCollisionStep, word, &contact);
            channel->AddCall(&ResolveUnitStageMovement, word, nullptr);
        }
        channels.FlipChannels();
        channels.WaitChannelsIdle();
    }

    // The push-out of every unit, through the quadtree or against every entry.
    void PushOut(bool throughQuadtree) {
        Reset();
        for (auto& owned : units) {
            CUnit& unit = *owned;
            unit.collisionCentre = {unit.position.x, UnitCollisionCentreHeight(unit), unit.position.z, 1.0f};
            if (throughQuadtree) {
                const float r = unit.contactRadius;
                const zuno::S_VECTOR4 at = unit.position;
                CStageQuadtree::WalkEntries(
                    *half->grid,
                    CStageQuadtree::FindNodeForRect(*half->grid, at.x - r, at.z - r, at.x + r, at.z + r),
                    [&unit](const QuadtreeItem& entry) { PushOutCallback(unit, entry); });
            } else {
                for (const QuadtreeItem* entry : items) PushOutCallback(unit, *entry);
            }
        }
    }

    CWorkerChannels channels;
    std::vector<std::unique_ptr<CUnit>> units;

private:
    CGamePools pools;
    CFailingAllocator heap{8 << 20};
    CStageQuadtree quadtree;
    QuadtreeHalf* half = nullptr;
    std::vector<const QuadtreeItem*> items;
    std::vector<zuno::S_VECTOR4> starts;
    alignas(64) std::uint8_t blockBytes[sizeof(SSessionFrameBlock)] = {};
    SSessionFrameBlock* block = nullptr;
    std::uint32_t frame = 1;
};

CCollisionRig* g_rig = nullptr;
// Calls of operator new in the frames after each run's first, over every run; -1 until one ran.
std::int64_t g_jobAllocations = -1;
std::int64_t g_pushAllocations = -1;

template <class TFrame>
void RunFrames(benchmark::State& state, std::int64_t& allocations, TFrame frame) {
    frame();
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) frame();
    allocations = std::max<std::int64_t>(allocations, 0) + static_cast<std::int64_t>(CountNewCalls() - before);
    state.SetItemsProcessed(state.iterations() * kUnits);
}

void BM_MovementJobsOnThreeChannels(benchmark::State& state) {
    RunFrames(state, g_jobAllocations, [] { g_rig->Frame(true); });
}
BENCHMARK(BM_MovementJobsOnThreeChannels)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_MovementJobsOnOneChannel(benchmark::State& state) {
    RunFrames(state, g_jobAllocations, [] { g_rig->Frame(false); });
}
BENCHMARK(BM_MovementJobsOnOneChannel)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PushOutThroughQuadtree(benchmark::State& state) {
    RunFrames(state, g_pushAllocations, [] { g_rig->PushOut(true); });
}
BENCHMARK(BM_PushOutThroughQuadtree)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PushOutEveryPair(benchmark::State& state) {
    RunFrames(state, g_pushAllocations, [] { g_rig->PushOut(false); });
}
BENCHMARK(BM_PushOutEveryPair)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    const int result = RunWithRig<CCollisionRig>(
        argc, argv, "the worker channels could not be made",
        {{"Movement jobs of 400 units, speed on three channels / one channel (want >= 2.2)",
          "BM_MovementJobsOnOneChannel/repeats:5/real_time", "BM_MovementJobsOnThreeChannels/repeats:5/real_time"},
         {"Push-out of 400 units, speed through the quadtree / every pair (want >= 10)",
          "BM_PushOutEveryPair/repeats:5/real_time", "BM_PushOutThroughQuadtree/repeats:5/real_time"}},
        &g_rig);
    if (g_jobAllocations >= 0) {
        std::printf("operator new calls of the movement jobs after the first frame, over every run (want 0): %lld\n",
                    static_cast<long long>(g_jobAllocations));
    }
    if (g_pushAllocations >= 0) {
        std::printf("operator new calls of the push-out after the first frame, over every run (want 0): %lld\n",
                    static_cast<long long>(g_pushAllocations));
    }
    return result;
}
