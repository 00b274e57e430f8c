// The sky step and the stage's mesh-list loop: DrawStageSky of a one-mesh sky model followed by
// DrawMeshList of a 200-mesh run, against the same 200 draws issued directly with the same shader (one
// Begin and pass, each mesh's material block, commit and primitives) and the same view-matrix upload.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/stage/stage_mesh_coordinator.h"
#include "game/stage/stage_sky_view.h"
#include "tools/content/model_writer.h"

namespace {

// Every entry of the run draws one sub-mesh, so this is also the number of draws that each side
// makes for the run in an iteration.
constexpr std::uint32_t kMeshes = 200;

// A shader whose protocol costs nothing, so that both sides measure the loop and the device's draws.
class CPlainShader final : public zuno::CShader {
public:
    // The shader is a member of SRig and has no heap block of its own, so the count starts high
    // enough that matched reference and release calls cannot bring it to zero.
    CPlainShader() { refCount = 1000; }
    bool Begin() override { return true; }
    void End() override {}
    std::int32_t GetPassCount() override { return 1; }
    bool BeginPass(std::int32_t) override { return true; }
    void EndPass() override {}
    bool CommitChanges() override { return true; }
};

// The sample quad model with one group of `meshes` entries, each drawing sub-mesh 0 through shader slot 0.
std::vector<std::uint8_t> QuadModel(std::uint32_t meshes) {
    // Only the groups of the sample content are replaced. Its geometry, sub-meshes and materials
    // stay, so a run of 200 entries repeats the same quad and differs from the sky model only in
    // its entry count.
    content::SModelContent model = content::SampleModelContent();
    std::vector<content::SModelMeshEntry> entries(meshes, {"ObjectSTD", 0, 0, 0, 0, {0}});
    model.geometry.groups = {{0, 0, {}, entries, {}}};
    return content::WriteModel(content::ModelFileOf(model));
}

// Holds the device, heap, scene and models that both benchmarks share. Members are destroyed in
// reverse order after the destructor body has run, so the engine, buffer and heap are still alive
// while the raw pointers are released. A failed step returns early and leaves ready false, which
// the benchmarks check first.
struct SRig {
    SRig() {
        heap.Setup(buffer.get(), kHeap, 16);
        if (engine.Device() == nullptr) return;
        manager = zuno::CShaderStateManager::CreateInstance(engine.Device(), nullptr);
        scene = zuno::CScene::Create(engine.Device(), &heap);
        sky = CStageSkyView::Create(&heap);
        const std::vector<std::uint8_t> run = QuadModel(kMeshes);
        const std::vector<std::uint8_t> skyBytes = QuadModel(1);
        model = zuno::LoadModelDataFromMemory(run.data(), static_cast<std::uint32_t>(run.size()), &heap);
        skyModel = zuno::LoadModelDataFromMemory(skyBytes.data(), static_cast<std::uint32_t>(skyBytes.size()), &heap);
        if (manager == nullptr || scene == nullptr || sky == nullptr || model == nullptr || skyModel == nullptr) return;
        // Points every entry at slot 0, where the plain shader is installed below.
        for (std::uint32_t i = 0; i < kMeshes; ++i) Run()->Entries()[i]->shaderSlot = 0;
        sky->Setup(0, nullptr);
        camera.nearClip = 1.0f;
        camera.farClip = 50000.0f;
        view.camera = &camera;
        // The manager now points into this rig, so the destructor has to put its default view back
        // before releasing it.
        manager->viewBlock = &view;
        scene->stateManager = manager;
        scene->camera = camera;
        scene->pass = 1;
        scene->shaderSlots[0] = &shader;
        shader.device = engine.Device();
        // A frame is left open here. The benchmarks draw straight into it and NextFrame ends it
        // before beginning another.
        ready = engine.Device()->BeginFrame(0, 0, 1.0f);
    }
    ~SRig() {
        zuno::CDX9GraphicsDevice* device = engine.Device();
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        if (scene != nullptr) {
            // The scene only borrows the shader and the manager. Clearing the pointers first keeps
            // its release from reaching a member of this rig, or the manager that is released
            // separately below.
            scene->currentShader = nullptr;
            scene->shaderSlots[0] = nullptr;
            scene->stateManager = nullptr;
            scene->Release();
        }
        if (model != nullptr) model->Release();
        if (skyModel != nullptr) skyModel->Release();
        if (sky != nullptr) sky->Release();
        if (manager != nullptr) {
            manager->viewBlock = &manager->defaultView;
            manager->Release();
        }
    }
    // Valid only once the model has loaded; the constructor calls it after its null checks and the
    // benchmarks after testing ready.
    zuno::S_MESH_GROUP* Run() const { return model->meshGroups->Groups()[0]; }
    // A new frame now and then keeps the device's frame log short on both sides alike.
    void NextFrame(std::uint32_t& frames) {
        // The caller owns the counter and starts it at zero, so frames turn over on iterations 64,
        // 128 and so on, at the same points on both sides.
        if (++frames % 64 != 0) return;
        engine.Device()->EndFrame();
        engine.Device()->BeginFrame(0, 0, 1.0f);
    }

    static constexpr std::int64_t kHeap = 16 << 20;
    CEngineRig engine{1280, 720, 1};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CScene* scene = nullptr;
    CStageSkyView* sky = nullptr;
    zuno::CModelData* model = nullptr;
    zuno::CModelData* skyModel = nullptr;
    CPlainShader shader;
    zuno::S_CAMERA camera{};
    zuno::S_SHADER_VIEW view{};
    bool ready = false;
};

SRig& Rig() {
    // Built on the first call and kept until exit, so both benchmarks draw the same model on the
    // same device and set-up stays outside the timed loops.
    static SRig rig;
    return rig;
}

void BM_SkyAndMeshList(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("no device");
        return;
    }
    const SStageMeshDrawParams params;
    std::uint32_t frames = 0;
    for (auto _ : state) {
        DrawStageSky(rig.sky, nullptr, rig.scene, rig.skyModel, 0);
        DrawMeshList(rig.scene, rig.Run(), params, rig.model);
        // Closes the scene's current shader inside the timed loop, as EndPass and End do in
        // BM_DirectDraws.
        rig.scene->EndCurrentShader();
        rig.NextFrame(frames);
    }
}
BENCHMARK(BM_SkyAndMeshList)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_DirectDraws(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.ready) {
        state.SkipWithError("no device");
        return;
    }
    const zuno::CModelData& model = *rig.model;
    const zuno::S_MESH_GROUP* run = rig.Run();
    zuno::S_MESH_SET set;
    set.model = &model;
    std::uint32_t frames = 0;
    for (auto _ : state) {
        // A new draw context for each iteration, so nothing it remembers from the previous pass
        // can save work in this one.
        zuno::CMeshDrawContext draws;
        UploadViewMatrix(rig.manager, rig.camera.view);
        rig.shader.Begin();
        rig.shader.BeginPass(0);
        for (std::uint32_t i = 0; i < run->EntryCount(); ++i) {
            const zuno::S_MESH_ENTRY& mesh = *run->Entries()[i];
            // Each entry was built with the single sub-mesh 0, so reading the first index is
            // enough and no inner loop is needed.
            const zuno::S_SUBMESH* submesh = (*model.submeshes)[mesh.Submeshes()[0]];
            rig.shader.SetMaterialBlock(
                &(*model.materials)[submesh->materialIndex],
                nullptr, 0);
            rig.shader.CommitChanges();
            draws.DrawSubmeshPrimitives(submesh, rig.engine.Device(), &set);
        }
        rig.shader.EndPass();
        rig.shader.End();
        rig.NextFrame(frames);
    }
}
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered ones in full, with the repeat count and the real-time
    // suffix, for the two results to be paired.
    return RunWithRatios(argc, argv,
                         {{"DrawStageSky + DrawMeshList of 200 meshes / the same draws issued directly (want <= 1.5)",
                           "BM_SkyAndMeshList/repeats:5/real_time", "BM_DirectDraws/repeats:5/real_time"}});
}
