// The per-frame colour, blink and material-fade updates of 400 idle unit models (instances of 8 parts, no
// effect running), against reading the same models' three effect masks: an idle model should cost little
// more than finding that nothing runs, and allocate nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/camera/unit_model.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"

namespace {

constexpr int kUnits = 400;
constexpr int kParts = 8;
constexpr float kStep = 1.0f / 60.0f;

struct SIdleUnits {
    std::vector<CUnitModel> models = std::vector<CUnitModel>(kUnits);
    std::unique_ptr<CModelInstance[]> instances = std::make_unique<CModelInstance[]>(kUnits);
    std::unique_ptr<CPooledModelObject[]> parts = std::make_unique<CPooledModelObject[]>(kUnits * kParts);

    SIdleUnits() {
        for (int u = 0; u < kUnits; ++u) {
            CModelInstance& instance = instances[u];
            instance.partCount = kParts;
            for (int p = 0; p < kParts; ++p) instance.parts[p] = &parts[u * kParts + p];
            models[u].instance = &instance;
            // The first frame writes every part's blink alpha once; from then on nothing changes.
            models[u].UpdateBlinkAlpha(kStep);
        }
    }
};

void BM_IdleColourAndFadeUpdates(benchmark::State& state) {
    SIdleUnits units;
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        for (CUnitModel& model : units.models) {
            model.UpdateBlinkAlpha(kStep);
            benchmark::DoNotOptimize(model.UpdateMaterialFades(kStep));
            model.UpdateColorEffects(kStep);
        }
        benchmark::ClobberMemory();
    }
    if (CountNewCalls() != before) state.SkipWithError("the idle updates allocated");
}
BENCHMARK(BM_IdleColourAndFadeUpdates)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_ReadThreeMasks(benchmark::State& state) {
    SIdleUnits units;
    for (auto _ : state) {
        std::uint32_t any = 0;
        for (const CUnitModel& model : units.models) {
            benchmark::DoNotOptimize(model.blinkEnabledMask);
            benchmark::DoNotOptimize(model.materialEnabledMask);
            benchmark::DoNotOptimize(model.colorSlotActiveMask);
            any |= model.blinkEnabledMask | model.materialEnabledMask | model.colorSlotActiveMask;
        }
        benchmark::DoNotOptimize(any);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadThreeMasks)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"idle colour, blink and fade updates / reading the three masks, 400 units (want <= 2)",
                           "BM_IdleColourAndFadeUpdates/repeats:5", "BM_ReadThreeMasks/repeats:5"}});
}
