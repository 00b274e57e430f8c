// The late step of 400 units (CUnit::LateUpdate) with a view's lights and no stage, against a loop that reads
// and writes the same unit fields: the draw distance, the pose commit, the ground, the three lights of the
// unit's scene context, the attach points and the root matrix.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/render/shader_view.h"
#include "engine/scene/scene_context.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

// Compares CUnit::LateUpdate with a hand-written loop over the same 400 units, which sets the cost
// of merely touching the fields. Both benchmarks share one SUnits, built on first use and never
// reset, so each run starts from the field values the previous one left. main runs them, prints
// the time ratio and then the count of operator new calls made inside the step.
constexpr int kUnits = 400;
constexpr int kBones = 32;

// Units spread over the field, each with its scene context, skeleton and attach points; one in four carries
// a local light. The view lights the stage with three lights.
struct SUnits {
    // Declared first and so destroyed last, after the units and the view that point at scene
    // contexts created from it.
    CFailingAllocator heap{1 << 22};
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);
    std::unique_ptr<zuno::S_MATRIX44[]> bones = std::make_unique<zuno::S_MATRIX44[]>(kUnits * kBones);
    CSceneEnvironmentController view;

    SUnits() {
        view.lightSets[0] = zuno::CSceneContext::CreateSceneContext(0x8003, &heap);
        // Each entry is a direction followed by a colour.
        const zuno::S_DIRECTIONAL_LIGHT stage[3] = {{{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
                                                    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.3f, 1.0f}},
                                                    {{0.0f, 0.0f, 1.0f, 0.0f}, {0.1f, 0.1f, 0.1f, 1.0f}}};
        view.lightSets[0]->SetLights(3, stage);
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.status.statusFlags.words[0] |= CUnitStatus::kActive;
            // Classes run from 0 to 5; the baseline gives a sort bias of 8000 to classes 0 to 2,
            // which is 201 of the 400 units.
            u.status.unitClass = static_cast<std::uint8_t>(i % 6);
            u.position = {static_cast<float>(i * 100), 0.0f, static_cast<float>(i % 13) * 500.0f, 1.0f};
            u.basePosition = u.position;
            u.sceneContext = zuno::CSceneContext::CreateSceneContext(0x8003, &heap);
            if (i % 4 == 0) u.localLightColour = {1.0f, 0.5f, 0.0f, 1.0f};
            u.identity.boneCount = kBones;
            // Each unit owns a run of 32 matrices in the shared array, so unit 2 starts at matrix
            // 64.
            u.boneMatrices = &bones[static_cast<std::size_t>(i) * kBones];
            u.boneRemap[0] = 0;
            // The baseline dereferences the bone matrix of every attach point, so these pointers
            // must be set before it runs.
            for (int p = 0; p < 10; ++p) u.attachPoints[p].boneMatrix = &u.boneMatrices[p];
            // The values cycle through 0, 0.5 and 1.0, and only 1.0 reaches the baseline's 0.766
            // threshold. Of the attach points on bones 0 to 9, those on bones 2, 5 and 8 get their
            // flag set.
            for (int b = 0; b < kBones; ++b)
                bones[static_cast<std::size_t>(i) * kBones + b].m[0][0] = static_cast<float>(b % 3) * 0.5f;
        }
    }
};

// Callers fetch the units before their timed loop, which keeps the construction out of the
// measurement.
SUnits& Units() {
    static SUnits units;
    return units;
}

void BM_ReadWriteFieldsBaseline(benchmark::State& state) {
    SUnits& s = Units();
    const auto* viewLights = static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(s.view.lightSets[0]->GetLights(0));
    for (auto _ : state) {
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            u.model.NextHalf().sortBias = u.status.unitClass <= 2 ? 8000.0f : 0.0f;
            // Has to come before prevPosition is overwritten, or the difference would always be 0.
            u.moveDistance = u.position.x - u.prevPosition.x;
            u.prevPosition = u.position;
            u.prevBasePosition = u.basePosition;
            u.prevFacing = u.facing;
            u.groundHeight = u.groundHeightCopy = 0.0f;
            u.groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            // GetLights returns a const pointer, so the cast is needed to write the unit's own
            // lights in place.
            auto* lights = static_cast<zuno::S_DIRECTIONAL_LIGHT*>(const_cast<void*>(u.sceneContext->GetLights(0)));
            u.sceneContext->state = s.view.lightSets[0]->state;
            lights[0] = viewLights[0];
            lights[1] = viewLights[1];
            // The third light comes from the unit itself, while the first two are copied from the
            // view.
            lights[2] = {u.localLightDirection, u.localLightColour};
            u.model.sceneContext = u.sceneContext;
            for (SUnitAttachPoint& p : u.attachPoints) p.flags = p.boneMatrix->m[0][0] >= 0.766f ? 1u : 0u;
            u.rootMatrix = u.boneMatrices[u.boneRemap[0]];
            u.frameTime = 0.0f;
        }
        benchmark::DoNotOptimize(s.units[kUnits - 1].rootMatrix);
    }
}
BENCHMARK(BM_ReadWriteFieldsBaseline)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// Calls of operator new inside the step, over every run; -1 until it ran.
std::int64_t stepAllocations = -1;

void BM_LateUpdate(benchmark::State& state) {
    SUnits& s = Units();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = CountNewCalls();
        for (int i = 0; i < kUnits; ++i) s.units[i].LateUpdate(1.0f / 60.0f, &s.view);
        // The counter is read on both sides of the unit loop alone, so allocations by the
        // benchmark library are left out.
        allocations += CountNewCalls() - before;
        benchmark::DoNotOptimize(s.units[kUnits - 1].rootMatrix);
    }
    // The max turns the initial -1 into 0 on the first run; later runs add to the total.
    stepAllocations = std::max<std::int64_t>(stepAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_LateUpdate)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"late step of 400 units / reading and writing the fields (time, want <= 3)",
                        "BM_LateUpdate/repeats:5", "BM_ReadWriteFieldsBaseline/repeats:5"}});
    // Stays -1 when a benchmark filter leaves BM_LateUpdate out, and then no count is printed.
    if (stepAllocations >= 0)
        std::printf("allocations of the late step over every run (want 0): %lld\n",
                    static_cast<long long>(stepAllocations));
    benchmark::Shutdown();
    return 0;
}
