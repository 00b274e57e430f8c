// The post effects' per-frame work: filling and pushing both views' parameters into the sample effect's
// container with the entries found once per loaded effect, against the same push looking every name up by
// its hash each frame (want <= 0.2); and ageing and weighing the 28 one-shot slots, which must take no
// memory.
#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_texture.h"
#include "engine/scene/scene.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/stage/scene_render_settings.h"
#include "tools/content/sample_shaders.h"

namespace {

// Times how a view's parameters get from a scene into an effect's container, and separately how a
// controller's slots age. The rig loads a sample effect archive, then makes a device, render
// settings, a parameter set and a scene, and gives the set that scene as its source. Both
// parameter loops refill the current view's record before pushing, so the difference between them
// lies in the push. The slot loop uses a controller of its own and needs nothing from the rig. The
// archive rig starts first and stops last, around everything else.
class CPostEffectRig {
public:
    // Gives up at the first failure and leaves the remaining pointers null for Stop to skip.
    bool Start() {
        content::ArchiveContent archives;
        archives[content::kSamplePostEffectId] = {content::WritePostEffectFile(content::SamplePostEffectFile())};
        if (!archiveRig.Start(archives)) return false;
        device = CreateBenchDevice(1280, 720, 1);
        // A null device also gives null settings, so the one test below covers both failures.
        settings = device != nullptr ? CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)) : nullptr;
        if (settings == nullptr) return false;
        // The loop variable is a reference, so each target is stored in the settings themselves,
        // where Stop finds it again.
        for (zuno::CDX9Texture*& surface : settings->sceneSurfaces) {
            surface = device->CreateRenderTarget(1280, 720, 1, 1, 0, 0);
            if (surface == nullptr) return false;
        }
        params = CPostEffectParamSet::Create(GetPool(1));
        scene = zuno::CScene::Create(device, GetPool(1));
        if (params == nullptr || scene == nullptr) return false;
        zuno::S_CAMERA& k = scene->camera;
        k.eye = {0.0f, 200.0f, -900.0f, 1.0f};
        k.fieldOfView = 0.8f;
        k.aspect = 16.0f / 9.0f;
        k.nearClip = 10.0f;
        k.farClip = 40000.0f;
        // Writes only the diagonals; the other elements keep what the scene was created with.
        for (int i = 0; i < 4; ++i) k.view.m[i][i] = k.viewProjection.m[i][i] = 1.0f;
        scene->postEffect.lightHasDirection = 1;
        scene->postEffect.lightDirection = {0.3f, -0.9f, 0.3f, 0.0f};
        scene->postEffect.firstFogOn = 1;
        scene->postEffect.firstFogRange[1] = 3000.0f;
        params->source = scene;
        return true;
    }

    // Tests each pointer because Start may have stopped at any step. The surfaces go before the
    // settings that hold them, and the device after the objects made with it.
    void Stop() {
        if (scene != nullptr) scene->Release();
        if (params != nullptr) params->Destroy();
        if (settings != nullptr) {
            for (zuno::CDX9Texture* surface : settings->sceneSurfaces) {
                if (surface != nullptr) surface->Release();
            }
            ReleaseSceneRenderSettings();
        }
        if (device != nullptr) device->Release();
        archiveRig.Stop();
    }

    CPostEffectParamSet* params = nullptr;

private:
    CArchiveRig archiveRig;
    zuno::CDX9GraphicsDevice* device = nullptr;
    CSceneRenderSettings* settings = nullptr;
    zuno::CScene* scene = nullptr;
};

CPostEffectRig* g_rig = nullptr;
// Negative until the slot benchmark has run, which tells main whether there is a count to print.
long long g_updateAllocations = -1;

void BM_FillAndPushFoundEntries(benchmark::State& state) {
    CPostEffectParamSet& params = *g_rig->params;
    for (auto _ : state) {
        for (std::int32_t view = 0; view < CPostEffectParamSet::kViewCount; ++view) {
            // Has to come first: neither the fill nor the push takes a view as an argument, so
            // both depend on this field.
            params.currentView = view;
            params.FillViewRecord(1.0f / 60.0f);
            params.PushParameters();
        }
    }
}
BENCHMARK(BM_FillAndPushFoundEntries)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline: every parameter of the file pushed by its name, hashed and looked up in the container each
// time, from the same record.
void BM_FillAndPushByName(benchmark::State& state) {
    CPostEffectParamSet& params = *g_rig->params;
    for (auto _ : state) {
        for (std::int32_t view = 0; view < CPostEffectParamSet::kViewCount; ++view) {
            params.currentView = view;
            params.FillViewRecord(1.0f / 60.0f);
            // Fetched again for each view, after currentView is set, because the current record
            // depends on it.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&params.GetCurrentRecord());
            std::uint32_t offset = 0;
            // Sent from the loop index instead of the record, so it does not move the offset.
            params.SetParameterBytes("SCENE_ID", &view, sizeof(view));
            for (const content::SSamplePostEffectParam& p : content::kSamplePostEffectParams) {
                const std::uint32_t size = p.floats * 4;
                // The record serves here just as a source of bytes, read one parameter after
                // another whatever its fields mean. A parameter that would run past the end starts
                // again at byte 0: in a record of 100 bytes, 16 bytes at offset 96 would reach
                // 112, so they are read from 0. This keeps reads inside the record as long as no
                // single parameter is larger than it.
                if (offset + size > sizeof(CPostEffectViewRecord)) offset = 0;
                params.SetParameterBytes(p.name, bytes + offset, size);
                offset += size;
            }
        }
    }
}
BENCHMARK(BM_FillAndPushByName)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Both views' slots, a few of them running at any time, aged and weighed without filling a record.
void BM_UpdateViewSlots(benchmark::State& state) {
    CPostEffectController controller;
    controller.SetAllEnabled(1);
    // Starts from no running slots, so the load comes from the presets started in the loop alone.
    controller.StopAll();
    std::uint32_t frame = 0;
    // Read after the controller is set up, so only the loop is counted, including the preset
    // starts in it.
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        // Every 30 frames, half a second at this step, one slot starts in each view, the first
        // pair at frame 0. View 1 runs 7 slots ahead and wraps round: at frame 30 view 0 starts
        // slot 1 and view 1 slot 8, if a view has that many.
        if (frame % 30 == 0) {
            const std::int32_t slot = static_cast<std::int32_t>(frame / 30 % CPostEffectController::kSlotsPerView);
            controller.StartPresetSlot(0, slot);
            controller.StartPresetSlot(1, (slot + 7) % CPostEffectController::kSlotsPerView);
        }
        controller.UpdateView(1.0f / 60.0f, 0, nullptr);
        controller.UpdateView(1.0f / 60.0f, 1, nullptr);
        benchmark::DoNotOptimize(controller.slots);
        ++frame;
    }
    // Covers all iterations of one run; a repeat replaces the value of the run before.
    g_updateAllocations = static_cast<long long>(CountNewCalls() - before);
}
BENCHMARK(BM_UpdateViewSlots)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // A renamed benchmark or another repeat count must be carried over into these strings, which
    // name the two results to divide.
    const int status = RunWithRig<CPostEffectRig>(
        argc, argv, "the post-effect rig did not start",
        {{"fill and push of both views, entries found once / names looked up each frame (want <= 0.2)",
          "BM_FillAndPushFoundEntries/repeats:5", "BM_FillAndPushByName/repeats:5"}},
        &g_rig);
    if (g_updateAllocations >= 0)
        std::printf("allocations while ageing 28 slots (want 0): %lld\n", g_updateAllocations);
    return status;
}
