// The condition-effect pass of 400 shown units, each of whose unit types has eight definitions, against a
// loop recomputing only their condition words: first with nothing changing (no definition is evaluated),
// then with every unit's gauge flipping each frame (every definition evaluated, none spawning: the rig
// has no effect table).
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "game/camera/effect_manager.h"
#include "game/camera/unit_effect_definition.h"
#include "game/camera/unit_effect_state.h"
#include "game/data/character_action_format.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

// Compares the cost of a unit's effect update with that of working out its condition word alone.
// The benchmarks share one rig, built on first use, so the gauges and condition words one run
// leaves behind are what the next starts from. The rig's constructor hangs a model and a common
// action record on each unit, loads the definitions through the effect manager, runs one update so
// that later ones have a previous state to compare with, and sets ready last. Both update
// benchmarks skip with an error unless ready is set.
constexpr std::uint32_t kUnits = 400;
constexpr std::int32_t kDefinitions = 8;
constexpr std::int16_t kModel = 3;

struct SRig {
    SRig() : units(new CUnit[kUnits]), models(new CModelInstance[kUnits]) {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        manager = CreateEffectManager(&heap);
        // An early return here or further down leaves ready false. The unit and model arrays
        // already exist by then, made in the initialiser list, so the destructor can still walk
        // them.
        if (manager == nullptr || table.Init(&heap) == 0) return;
        manager->definitions = &table;
        std::vector<content::UnitEffectDefinitionEntry> entries(kDefinitions);
        for (std::int32_t i = 0; i < kDefinitions; ++i) {
            // Even rows test the gauge-full bit and odd rows the bit above it, four rows of each.
            entries[i].conditionMask = CUnitEffectState::kConditionGaugeFull << (i % 2);
            entries[i].actionMask = 0xFFFFFFFF;
            entries[i].effectRow = static_cast<std::uint16_t>(129 + i);
            entries[i].bone = 0;
            entries[i].partValueA = static_cast<std::int16_t>(i);
        }
        const std::vector<std::uint8_t> image = content::WriteUnitEffectDefinitionFile(entries);
        // The definitions go into entry 4 while the units carry model id 3: the table index is the
        // model id plus one.
        if (BuildUnitEffectDefinitions(table.GetEntry(kModel + 1), image.data(),
                                       static_cast<std::uint32_t>(image.size()), &heap) != 1)
            return;
        for (std::uint32_t u = 0; u < kUnits; ++u) {
            CModelInstance& model = models[u];
            model.drawFlags |= CModelInstance::kDrawDrawable;
            // Both frame halves get the same flags and alpha, so the result does not depend on
            // which half is read.
            for (SModelFrameHalf& half : model.halves) {
                half.flags = CModelInstance::kFrameHidden[1];
                half.viewColours[0].w = 1.0f;
            }
            CUnit& unit = units[u];
            unit.model.instance = &model;
            unit.model.modelId = kModel;
            unit.actionRecord = actionRecord;
            unit.status.specialGaugeMax = 100;
            unit.effectState.Init();
        }
        // Past the first evaluation.
        Update();
        ready = true;
    }
    // The models array is declared after units and so is destroyed first; clearing the instance
    // pointers keeps units from pointing at dead models. The manager only borrows the table, and
    // it is released here while the heap it was created on still exists.
    ~SRig() {
        for (std::uint32_t u = 0; u < kUnits; ++u) units[u].model.instance = nullptr;
        if (manager != nullptr) manager->definitions = nullptr;
        ReleaseEffectManager();
    }

    void Update() {
        for (std::uint32_t u = 0; u < kUnits; ++u) units[u].effectState.Update(&units[u], &units[u].displayRequests);
    }
    // Mirrors each gauge within its maximum of 100: 0 becomes 100, and the next call brings it
    // back to 0, so each frame crosses the full mark.
    void FlipGauges() {
        for (std::uint32_t u = 0; u < kUnits; ++u)
            units[u].status.specialGauge = static_cast<std::int16_t>(100 - units[u].status.specialGauge);
    }

    static constexpr std::int64_t kHeapBytes = 8 << 20;
    // Declared before the heap, so the memory outlives the allocator that hands it out.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    CEffectManager* manager = nullptr;
    CUnitEffectDefinitionTable table;
    std::unique_ptr<CUnit[]> units;
    std::unique_ptr<CModelInstance[]> models;
    std::uint8_t actionRecord[SActionRecordLayout::kBytes] = {};
    bool ready = false;
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_ConditionWords400(benchmark::State& state) {
    SRig& rig = Rig();
    for (auto _ : state) {
        for (std::uint32_t u = 0; u < kUnits; ++u)
            rig.units[u].effectState.conditions = CUnitEffectState::ConditionWord(rig.units[u]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConditionWords400)->Apply(FastestOfFive);

void BM_Update400_NoChange(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("the rig did not start");
        return;
    }
    // Global new calls and requests to the rig's own heap are counted separately; growth in either
    // one fails the run.
    const std::uint64_t calls = CountNewCalls();
    const std::uint64_t requests = rig.heap.requests;
    for (auto _ : state) {
        rig.Update();
        benchmark::ClobberMemory();
    }
    if (CountNewCalls() != calls || rig.heap.requests != requests) state.SkipWithError("the pass allocated");
}
BENCHMARK(BM_Update400_NoChange)->Apply(FastestOfFive);

void BM_Update400_EveryUnitChanging(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("the rig did not start");
        return;
    }
    for (auto _ : state) {
        // The flip is inside the timed loop, so its 400 gauge writes count towards the result.
        rig.FlipGauges();
        rig.Update();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Update400_EveryUnitChanging)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"400 units' condition-effect pass, nothing changing / their condition words alone",
                           "BM_Update400_NoChange/repeats:5", "BM_ConditionWords400/repeats:5"},
                          {"400 units' condition-effect pass, every unit changing / their condition words alone",
                           "BM_Update400_EveryUnitChanging/repeats:5", "BM_ConditionWords400/repeats:5"}});
}
