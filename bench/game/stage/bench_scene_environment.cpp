// The per-frame work of the stage's views and area data: Update of the two player views (no preset table)
// against copying the same view fields, and the area data's five per-frame steps over 32 used slots and 25
// gimmick records against reading the same records. The program also counts the allocations of 600 frames.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_area_data.h"

namespace {

// Two function-local statics, Views() and Area(), supply the controllers and the area data to the
// timed loops and to the allocation count, so state carries over from one benchmark to the next.
// Each benchmark that does the real work is paired with a baseline that only copies or reads the
// same data. main runs the pairs by name, prints their ratios, and then plays 600 more frames
// outside the timing to count operator new calls.
constexpr float kStep = 1.0f / 60.0f;

CPlayerViewController* Views() {
    static CPlayerViewController views[2];
    return views;
}

// What one view's frame writes, copied field by field from a source view.
void CopyViewFields(CSceneEnvironmentController& to, const CSceneEnvironmentController& from) {
    // The source is not advanced, so each iteration writes the same value, one step past the
    // source's time, and not a growing one.
    to.runningTime = from.runningTime + kStep;
    to.secondWeight = from.secondWeight;
    to.perFrameFlag = from.perFrameFlag;
    to.countdown = from.countdown;
    to.intensity = from.intensity;
    to.smoothed = from.smoothedTarget;
    to.countdownActive = from.countdownActive;
    to.fog = from.fog;
    to.fade = from.fade;
    to.transition = from.transition;
    to.viewport = from.viewport;
    to.aspect = from.aspect;
}

void BM_UpdateTwoViews(benchmark::State& state) {
    CPlayerViewController* views = Views();
    for (auto _ : state) {
        for (std::int32_t v = 0; v < 2; ++v) {
            views[v].viewIndex = v;
            views[v].Update(v, kStep, 0);
        }
        benchmark::DoNotOptimize(views[0].countA);
    }
}
BENCHMARK(BM_UpdateTwoViews)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_CopyViewFields(benchmark::State& state) {
    // Nothing here writes to the sources after construction, so the copy has the same input in
    // each iteration.
    static CSceneEnvironmentController sources[2];
    CPlayerViewController* views = Views();
    for (auto _ : state) {
        for (std::int32_t v = 0; v < 2; ++v) CopyViewFields(views[v], sources[v]);
        benchmark::DoNotOptimize(views[0].runningTime);
        // Makes the compiler treat the copied fields as observed. Without it, stores that the next
        // iteration overwrites could be dropped, and the baseline would look faster than a real
        // copy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyViewFields)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// An area data whose 32 slots are all used and whose 25 gimmick records are active, with no player near.
CStageAreaData& Area() {
    static CStageAreaData area(nullptr);
    static bool filled = false;
    // The guard makes the fill happen once. The object is shared by three callers, and a second
    // fill would try to add another 32 effects.
    if (!filled) {
        // Effects are spaced 300 apart along x: i = 0 is placed at x = 20000 and i = 31 at 29300,
        // with 15 as its first argument and 7 as its last.
        for (std::uint32_t i = 0; i < CStageAreaData::kSlotCount; ++i)
            area.AddPositionedEffect(static_cast<std::int32_t>(i % 16), 20000.0f + 300.0f * static_cast<float>(i), 0.0f,
                                     20000.0f, static_cast<std::int32_t>(i % 8));
        for (CStageAreaData::SGimmickRecord& record : area.gimmicks) record.active = 1;
        area.windChanged = 0;
        filled = true;
    }
    return area;
}

void BM_AreaDataSteps(benchmark::State& state) {
    CStageAreaData& area = Area();
    for (auto _ : state) {
        area.UpdatePlayerAreaEffects();
        area.UpdateGimmickEffects();
        area.UpdatePositionedEffects();
        area.UpdateWaterLevel(kStep);
        area.ApplyWind();
        benchmark::DoNotOptimize(area.slots[0].effect);
    }
}
BENCHMARK(BM_AreaDataSteps)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ReadAreaRecords(benchmark::State& state) {
    CStageAreaData& area = Area();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const CStageAreaData::SPositionedSlot& slot : area.slots) {
            // A negative key marks a slot that is left out of the sum.
            if (slot.key < 0) continue;
            // The effect pointer is only compared with null, never followed, so the baseline stays
            // within the slot records.
            sum += slot.position[0] + slot.position[1] + slot.position[2] + (slot.effect != nullptr ? 1.0f : 0.0f);
        }
        for (const CStageAreaData::SGimmickRecord& record : area.gimmicks) {
            for (const CStageAreaData::SGimmickSubSlot& sub : record.subSlots)
                sum += (sub.mapObject != nullptr ? 1.0f : 0.0f) + (sub.effect != nullptr ? 1.0f : 0.0f);
            sum += static_cast<float>(record.active);
        }
        benchmark::DoNotOptimize(sum);
        // Tells the compiler that memory may have changed, so the records are read again in each
        // iteration and the sum is not computed once and reused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadAreaRecords)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// 600 frames of both: operator new calls (the steps take no allocator).
void CountAllocationsPerFrame() {
    CPlayerViewController* views = Views();
    CStageAreaData& area = Area();
    // The snapshot comes after Views() and Area(), so allocations made while they are first built
    // and filled are not counted.
    const std::uint64_t news = CountNewCalls();
    for (int frame = 0; frame < 600; ++frame) {
        for (std::int32_t v = 0; v < 2; ++v) views[v].Update(v, kStep, 0);
        area.UpdatePlayerAreaEffects();
        area.UpdateGimmickEffects();
        area.UpdatePositionedEffects();
        area.UpdateWaterLevel(kStep);
        area.ApplyWind();
    }
    std::printf("allocations over 600 frames of two view updates and the area data's steps (want 0): %llu\n",
                static_cast<unsigned long long>(CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each entry gives a label, the measured benchmark and its baseline. The names must match the
    // registered ones including their suffixes; real_time, for example, comes from UseRealTime, so
    // changing a registration means changing the string here.
    RunAndPrintRatios({{"Update of two player views / copying the same view fields (want <= 2)",
                        "BM_UpdateTwoViews/repeats:5/real_time", "BM_CopyViewFields/repeats:5/real_time"},
                       {"area data per-frame steps, 32 slots and 25 gimmick records / reading them (want <= 2)",
                        "BM_AreaDataSteps/repeats:5/real_time", "BM_ReadAreaRecords/repeats:5/real_time"}});
    CountAllocationsPerFrame();
    benchmark::Shutdown();
    return 0;
}
