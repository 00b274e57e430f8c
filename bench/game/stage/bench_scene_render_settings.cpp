// One view's CRenderPass::Execute on the headless device: 18 list-A entries and 16 shadow casters with the
// shadow pass on, against the same coordinators called directly between the scene's own view and shadow
// brackets. The program also counts the allocations of 600 such passes.
#include <cstdint>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/stage/scene_render_settings.h"

namespace {

// A rig builds the device objects, scene, settings and shadow mapper once, then runs the same
// counting coordinators in two ways: through CRenderPass::Execute, and by hand between the scene's
// begin and end calls. Start leaves a frame open that all runs share, and Stop closes it and
// releases everything, also after a Start that failed halfway. main counts allocations for both
// ways first and then times them, reaching the rig from the benchmarks through g_rig.
constexpr std::int32_t kEntries = 18;
// Must not exceed kEntries, because the casters reuse the first coordinators of an array that has
// kEntries elements.
constexpr std::int32_t kCasters = 16;

// Execute only raises a counter, so nearly all the measured time belongs to the code around the
// coordinators.
class CCountingCoordinator final : public zuno::ISceneCoordinator {
public:
    void Execute(zuno::CScene* /*scene*/) override { ++runs; }
    std::int64_t runs = 0;
};

class CRenderPassRig {
public:
    bool Start() {
        if (engine.Device() == nullptr) return false;
        device = engine.Device();
        // The heap hands out memory from the rig's own 4 MB buffer, and the objects created with
        // it below live there.
        heap.Setup(buffer.get(), kHeap, 16);
        settings = CreateSceneRenderSettings(&heap, 400, &heap);
        manager = zuno::CShaderStateManager::CreateInstance(device, &heap);
        scene = zuno::CScene::Create(device, &heap);
        lights = zuno::CSceneContext::CreateSceneContext(0x1, &heap);
        map = device->CreateRenderTarget(1024, 1024, 1, 5, 0, 0);
        // The results are checked together, after all creations. On failure the pointers keep what
        // was made, and Stop releases those that are not null.
        if (settings == nullptr || manager == nullptr || scene == nullptr || lights == nullptr ||
            map == nullptr)
            return false;
        mapper.SetRenderTargets(map, nullptr);
        mapper.drawnMask = 1;
        settings->scene = scene;
        settings->shadowPass = 1;
        settings->GetViewRecord(0)->lightSet = lights;
        camera = manager->defaultCamera;
        // The second argument cycles through 0 to 4, so with 18 entries the values 0, 1 and 2
        // occur four times and 3 and 4 three times.
        for (std::int32_t i = 0; i < kEntries; ++i)
            settings->AddPassEntry(&coordinators[i], i % 5, 0, 0, 0, 0);
        // These are the same objects as the entries, so one Direct run with both brackets open
        // executes coordinators 0 to 15 twice and 16 and 17 once.
        for (std::int32_t i = 0; i < kCasters; ++i) settings->AddShadowCaster(&coordinators[i], i, 0);
        return device->BeginFrame(0, 0, 1.0f);
    }

    void Stop() {
        if (device != nullptr) device->EndFrame();
        if (scene != nullptr) {
            // The mapper is a member of the rig, so the scene lets go of it before the scene
            // itself is released.
            scene->receiverMapper = nullptr;
            scene->Release();
        }
        // The scene has been released by now, so the settings must not still point to it when they
        // are torn down.
        if (settings != nullptr) settings->scene = nullptr;
        ReleaseSceneRenderSettings();
        // The mapper drops its render target before the rig gives up its own hold on the map.
        mapper.SetRenderTargets(nullptr, nullptr);
        if (map != nullptr) map->Release();
        if (lights != nullptr) lights->Release();
        if (manager != nullptr) manager->Release();
    }

    void Execute() { CRenderPass::Execute(&camera, settings->GetViewRecord(0), &mapper, nullptr); }

    // The shadow bracket comes before the view bracket. If a begin call returns false, its
    // coordinators and its matching end call are both skipped.
    void Direct() {
        if (scene->BeginShadowPass(&mapper, nullptr)) {
            for (std::int32_t i = 0; i < kCasters; ++i) coordinators[i].Execute(scene);
            scene->EndShadowPass();
        }
        if (scene->BeginView(&camera, nullptr, lights)) {
            for (std::int32_t i = 0; i < kEntries; ++i) coordinators[i].Execute(scene);
            scene->EndView();
        }
    }

    std::int64_t Runs() const { return coordinators[0].runs; }

private:
    static constexpr std::int64_t kHeap = 1 << 22;
    CEngineRig engine{1280, 720, 1};
    // Declared before the heap, so it is destroyed after it: members go in reverse order, and the
    // heap works inside this memory.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    CSceneRenderSettings* settings = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CScene* scene = nullptr;
    zuno::CSceneContext* lights = nullptr;
    zuno::CDX9Texture* map = nullptr;
    zuno::CLSPShadowMapper mapper;
    zuno::S_CAMERA camera{};
    CCountingCoordinator coordinators[kEntries];
};

// Benchmark functions receive only their State, so the rig reaches them through this pointer. main
// sets it before any benchmark runs.
CRenderPassRig* g_rig = nullptr;

void BM_ExecuteView(benchmark::State& state) {
    for (auto _ : state) g_rig->Execute();
    benchmark::DoNotOptimize(g_rig->Runs());
}
BENCHMARK(BM_ExecuteView)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_CoordinatorsDirectly(benchmark::State& state) {
    for (auto _ : state) g_rig->Direct();
    benchmark::DoNotOptimize(g_rig->Runs());
}
BENCHMARK(BM_CoordinatorsDirectly)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRenderPassRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the render pass rig did not start\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // The headless device's own records allocate in both; the difference is the pass's.
    std::uint64_t news = CountNewCalls();
    for (int frame = 0; frame < 600; ++frame) rig.Direct();
    const std::uint64_t direct = CountNewCalls() - news;
    // A new snapshot is needed because the direct runs have already raised the counter.
    news = CountNewCalls();
    for (int frame = 0; frame < 600; ++frame) rig.Execute();
    std::printf("allocations over 600 view passes: %llu, over 600 direct runs: %llu (want no more)\n",
                static_cast<unsigned long long>(CountNewCalls() - news),
                static_cast<unsigned long long>(direct));
    RunAndPrintRatios(
        {{"Execute of a view, 18 entries and 16 casters / the coordinators directly (want <= 1.5)",
          "BM_ExecuteView/repeats:5/real_time", "BM_CoordinatorsDirectly/repeats:5/real_time"}});
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
