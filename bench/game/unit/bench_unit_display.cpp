// The display step of 400 units (CUnit::UpdateDisplay), against a loop that reads and writes the same fields
// of the same units: the part display arrays, the aura and fade values, the model's part looks and its
// instance's fades.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/camera/unit_model.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"

namespace {

constexpr int kUnits = 400;
constexpr int kParts = 16;
constexpr int kColourEntries = 4;

// A battle's mix: every unit has a model with sixteen parts and a colour table; one in four has a state
// pattern (a summoned unit, a held one, the rest none), one in eight an event pattern on a part, one in
// three a requested pattern that comes and goes, one in five colour requests, one in ten its aura on.
struct SUnits {
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);
    std::unique_ptr<CModelInstance[]> instances = std::make_unique<CModelInstance[]>(kUnits);
    std::uint8_t colourEntries[kColourEntries * SColourEffectEntryLayout::kBytes] = {};
    std::uint8_t auraEntry[SColourEffectEntryLayout::kBytes] = {};

    SUnits() {
        colourEntries[SColourEffectEntryLayout::kFadeWord] = 1;
        auraEntry[SColourEffectEntryLayout::kFlags] = SColourEffectEntryLayout::kFlagAuraRises;
        for (int b = 0; b < 4; ++b) auraEntry[SColourEffectEntryLayout::kPartMask + b] = 0xFF;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.status.statusFlags.words[0] |= CUnitStatus::kActive;
            u.identity.partCount = kParts;
            u.ResetPartDisplay();
            instances[i].ResetForUse();
            u.model.instance = &instances[i];
            u.model.colourTable = 0;
            u.model.colourEntries = colourEntries;
            u.model.colourEntryCount = kColourEntries;
            u.model.auraEntry = auraEntry;
            u.model.auraMask = 0xF;
            if (i % 4 == 1) u.stateFlags.words[0] |= CUnit::kStateSpecialSummon;
            if (i % 4 == 2) u.ailmentFlags |= CUnit::kAilmentHold2;
            if (i % 8 == 3) u.partEventPattern[i % kParts] = 10;
            if (i % 5 == 0)
                for (int p = 0; p < kParts; p += 3) u.colourRequest[p] = static_cast<std::uint8_t>(p % kColourEntries);
            if (i % 10 == 0) {
                u.auraFlags = CUnit::kAuraRequested;
                u.auraTimer = 0.75f;
            }
            u.highlightPattern = static_cast<std::uint8_t>(i % 2 == 0 ? CUnit::kNoPartPattern : 5);
        }
    }
};

SUnits& Units() {
    static SUnits units;
    return units;
}

// Flips the requested patterns of one unit in three, so that patterns start and reset every frame.
void ToggleRequests(SUnits& s, std::int64_t frame) {
    for (int i = 0; i < kUnits; i += 3) {
        CUnit& u = s.units[i];
        u.patternRequest[frame % kParts] = (frame & 1) != 0 ? 7 : CUnit::kNoPartPattern;
    }
}

void BM_ReadWriteFieldsBaseline(benchmark::State& state) {
    SUnits& s = Units();
    std::int64_t frame = 0;
    for (auto _ : state) {
        ToggleRequests(s, frame++);
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            CModelInstance& instance = *static_cast<CModelInstance*>(u.model.instance);
            for (SModelViewFade& fade : instance.fades) fade.visibility = std::min(fade.visibility + 0.01f, 1.0f);
            for (int p = 0; p < kParts; ++p) {
                SUnitModelPartLook& look = u.model.partLooks[p];
                const std::uint8_t state = u.partEventPattern[p] < 32 ? u.partEventPattern[p] : u.statePattern[p];
                look.statePattern = state;
                u.statePattern[p] = state;
                look.requestPattern = u.patternRequest[p];
                u.patternCurrent[p] = u.patternRequest[p];
                u.colourCurrent[p] = u.colourRequest[p];
                look.auraWeights[0] = std::min(look.auraWeights[0] + u.auraTimer, 1.0f);
            }
            u.model.basePattern = u.highlightPattern;
            u.displayMode = u.pendingDisplayMode;
            u.auraTimer = std::max(u.auraTimer - 0.0001f, 0.0f) + static_cast<float>(u.auraFlags & 1);
        }
        benchmark::DoNotOptimize(s.units[kUnits - 1].auraTimer);
    }
}
BENCHMARK(BM_ReadWriteFieldsBaseline)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// Calls of operator new inside the step, over every run; -1 until it ran.
std::int64_t stepAllocations = -1;

void BM_UpdateDisplay(benchmark::State& state) {
    SUnits& s = Units();
    std::uint64_t allocations = 0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        ToggleRequests(s, frame++);
        const std::uint64_t before = CountNewCalls();
        for (int i = 0; i < kUnits; ++i) s.units[i].UpdateDisplay(1.0f / 60.0f, false);
        allocations += CountNewCalls() - before;
        benchmark::DoNotOptimize(s.units[kUnits - 1].auraTimer);
    }
    stepAllocations = std::max<std::int64_t>(stepAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_UpdateDisplay)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"display step / reading and writing the fields (time, want <= 3)",
                        "BM_UpdateDisplay/repeats:5", "BM_ReadWriteFieldsBaseline/repeats:5"}});
    if (stepAllocations >= 0)
        std::printf("allocations of the display step over every run (want 0): %lld\n",
                    static_cast<long long>(stepAllocations));
    benchmark::Shutdown();
    return 0;
}
