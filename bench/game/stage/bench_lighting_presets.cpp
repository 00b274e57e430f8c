// The per-frame preset and zone work of the two player views: the preset blend of both views (a fade in
// progress, so every field is blended) against a plain lerp of the same 236 floats per view, and the
// highlighting of 16 nearby map objects per player against a plain loop writing the same glow fields. The
// program also counts the allocations of 600 frames of both.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/map_object.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_camera_zones.h"
#include "tools/content/lighting_preset_writer.h"

namespace {

// One mebibyte for each of the rig's two heap buffers, so the rig holds two in all.
constexpr std::int64_t kHeap = 1 << 20;
// A preset body counted in four-byte floats. The labels printed by main spell the resulting 236
// out as text, so a change of the preset's size has to be carried over there by hand.
constexpr std::uint32_t kWords = kLightingPresetBytes / 4;
constexpr std::uint32_t kPartsPerObject = 4;

// State shared by both preset benchmarks and the allocation count. Members are destroyed in
// reverse order, so the two buffers, declared first, outlive the allocators set up on them.
struct SPresetRig {
    SPresetRig() {
        // Both allocators need their memory before CreateSceneRenderSettings is handed them.
        heap.Setup(heapBuffer.get(), kHeap, 16);
        lightHeap.Setup(lightBuffer.get(), kHeap, 16);
        CreateSceneRenderSettings(&heap, 400, &lightHeap);
        presets = content::WriteLightingPresets({content::MakeLightingPreset(1.0f), content::MakeLightingPreset(2.0f)});
        for (std::int32_t v = 0; v < 2; ++v) {
            views[v].Setup(0);
            // The views point into the storage of the presets vector, so that vector must not be
            // resized or assigned again while the views are in use. The table and its size are set
            // before Update so that they are in place for that call.
            views[v].presetTable = presets.data();
            views[v].presetTableSize = static_cast<std::uint32_t>(presets.size());
            views[v].Update(v, 0.0f, 0);
        }
        // The plain lerp reads its target before it writes it, so the floats need a defined start.
        for (auto& row : lerpCurrent)
            for (float& word : row) word = 0.5f;
    }
    void Blend() {
        for (CSceneEnvironmentController& view : views) {
            // Half way through a fade: every blended field moves.
            view.weight = 0.5f;
            // The weight is written again before each call, so every timed blend starts from the
            // same half way point whatever the previous call left behind.
            view.BlendPreset(-1, 0.0f);
        }
    }

    std::unique_ptr<std::uint8_t[]> heapBuffer{new std::uint8_t[kHeap]};
    std::unique_ptr<std::uint8_t[]> lightBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CMemoryAllocator lightHeap;
    std::vector<std::uint8_t> presets;
    CSceneEnvironmentController views[2];
    float lerpCurrent[2][kWords];
};

// Built on first use and once only. The benchmark library may enter a benchmark function several
// times while it looks for an iteration count, and none of those entries repeats the setup.
SPresetRig& Presets() {
    static SPresetRig rig;
    return rig;
}

void BM_BlendPresetTwoViews(benchmark::State& state) {
    SPresetRig& rig = Presets();
    for (auto _ : state) {
        rig.Blend();
        benchmark::DoNotOptimize(rig.views[0].environment.k4[2]);
        benchmark::ClobberMemory();
    }
}
// main finds this result by its full name, the function's name followed by the repeats and
// real_time suffixes. Renaming the function or changing this chain means changing the string there
// too.
BENCHMARK(BM_BlendPresetTwoViews)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_LerpPresetFloats(benchmark::State& state) {
    SPresetRig& rig = Presets();
    // Steps over the table's header and one whole preset body, so the loop blends towards the
    // second preset, the one made with 2.0.
    const auto* preset =
        reinterpret_cast<const float*>(rig.presets.data() + kLightingPresetHeaderBytes + kLightingPresetBytes);
    for (auto _ : state) {
        // Each pass halves the distance to the preset: a float at 0.5 with a preset value of 2
        // goes to 1.25, then to 1.625. The arithmetic per pass stays the same however close the
        // values get.
        for (float(&current)[kWords] : rig.lerpCurrent)
            for (std::uint32_t i = 0; i < kWords; ++i) current[i] = 0.5f * current[i] + 0.5f * preset[i];
        benchmark::DoNotOptimize(rig.lerpCurrent[0][kWords - 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LerpPresetFloats)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

// Two players with 16 nearby objects of four parts each.
struct SHighlightRig {
    SHighlightRig() {
        for (std::uint32_t i = 0; i < 2 * StageCameraZonePlayer::kMaxNearby; ++i) {
            auto object = std::make_unique<CMapObject>();
            // The parts belong to the rig's own array; the object only borrows them.
            object->parts = parts[i];
            object->instance->partCount = kPartsPerObject;
            StageCameraZonePlayer& zone = zones.players[i / StageCameraZonePlayer::kMaxNearby];
            // The zone keeps a raw pointer while the vector below takes ownership. Moving the
            // unique_ptr, or growing the vector, does not move the object itself, so the pointer
            // stays valid. The division above fills the first player's slots and then the
            // second's: with 16 per player, object 17 becomes the second entry of player 1.
            zone.nearby[zone.nearbyCount++] = object.get();
            objects.push_back(std::move(object));
        }
    }
    ~SHighlightRig() {
        // Takes the borrowed pointers back before the objects are destroyed, so that no destructor
        // meets a pointer to memory its object does not own.
        for (auto& object : objects) object->parts = nullptr;
    }

    MapObjectPart parts[2 * StageCameraZonePlayer::kMaxNearby][kPartsPerObject];
    std::vector<std::unique_ptr<CMapObject>> objects;
    CStageCameraZones zones;
};

SHighlightRig& Highlights() {
    static SHighlightRig rig;
    return rig;
}

void BM_HighlightNearbyObjects(benchmark::State& state) {
    SHighlightRig& rig = Highlights();
    float clock = 0.0f;
    for (auto _ : state) {
        // The clock moves by one frame per iteration, so the level is worked out anew each time,
        // here and in the plain loop alike.
        clock += 1.0f / 60.0f;
        const std::uint8_t level = GetHighlightGlowLevel(clock);
        for (const StageCameraZonePlayer& zone : rig.zones.players) {
            // The first call passes 0 and 0, the second 1 and the level: the same pairs that the
            // two passes of BM_WriteGlowFields store.
            HighlightNearbyObjects(zone, 0, 0);
            HighlightNearbyObjects(zone, 1, level);
        }
        benchmark::DoNotOptimize(rig.parts[0][0].glowLevel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HighlightNearbyObjects)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_WriteGlowFields(benchmark::State& state) {
    SHighlightRig& rig = Highlights();
    float clock = 0.0f;
    for (auto _ : state) {
        clock += 1.0f / 60.0f;
        const std::uint8_t level = GetHighlightGlowLevel(clock);
        // Clearing and setting are two full passes over the 32 objects of four parts, so 128 parts
        // are visited twice per iteration.
        for (auto& object : rig.parts) {
            for (MapObjectPart& part : object) {
                part.glowFlag = 0;
                part.glowLevel = 0;
            }
        }
        for (auto& object : rig.parts) {
            for (MapObjectPart& part : object) {
                part.glowFlag = 1;
                part.glowLevel = level;
            }
        }
        benchmark::DoNotOptimize(rig.parts[0][0].glowLevel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteGlowFields)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void CountAllocationsPerFrame() {
    SPresetRig& presets = Presets();
    SHighlightRig& highlights = Highlights();
    // Read after both rigs have been fetched, since a first fetch would build them and their
    // allocations would be counted.
    const std::uint64_t news = CountNewCalls();
    for (int frame = 0; frame < 600; ++frame) {
        presets.Blend();
        for (const StageCameraZonePlayer& zone : highlights.zones.players) {
            HighlightNearbyObjects(zone, 0, 0);
            HighlightNearbyObjects(zone, 1, GetHighlightGlowLevel(static_cast<float>(frame) / 60.0f));
        }
    }
    // The difference is taken while the arguments are evaluated, before printf runs, so nothing
    // printf allocates can enter it.
    std::printf("allocations over 600 frames of two preset blends and the highlights (want 0): %llu\n",
                static_cast<unsigned long long>(CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each entry is a label, the measured benchmark and the baseline it is divided by.
    RunAndPrintRatios({{"preset blend of two views / a plain lerp of their 236 floats (want <= 2)",
                        "BM_BlendPresetTwoViews/repeats:5/real_time", "BM_LerpPresetFloats/repeats:5/real_time"},
                       {"highlighting 16 nearby objects per player / a plain loop writing the glow fields (want <= 2)",
                        "BM_HighlightNearbyObjects/repeats:5/real_time", "BM_WriteGlowFields/repeats:5/real_time"}});
    CountAllocationsPerFrame();
    benchmark::Shutdown();
    return 0;
}
