// The stage materials' DrawRange of 1,000 render items (runs of 25 items over ten light-map kinds, one
// sample mesh each) on the headless device, against the same draws issued directly: each run's shader begun,
// each pass over the run's items with their world rows, material block, commit and draw calls.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shaders.h"
#include "tools/content/archive_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

// The rig fills a material queue by hand with items that share one mesh and differ in material
// kind and position, then draws them either through CStageMaterialSet::DrawRange or through its
// own loop over shaders, passes and items. Shader archives come from an in-memory file source that
// Start installs globally and Stop removes. Start also opens the frame in which both ways draw,
// and the timing loop renews that frame at intervals with the clock paused. main starts the rig,
// publishes it in g_rig, prints the ratio of the two and stops the rig.
constexpr std::int32_t kItems = 1000;
// Must divide kItems, because Direct steps by whole runs and would otherwise read past the last
// item. Here 1,000 / 25 gives 40 runs, so each of the ten kinds comes up four times.
constexpr std::int32_t kRun = 25;
// Each kind listed needs a technique in the material set, since Direct uses the result of
// GetTechnique without a null check.
constexpr std::uint8_t kKinds[] = {'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'o'};
// The frame is restarted outside the timing every so many passes, so that its draw records stay small.
constexpr std::int64_t kPassesPerFrame = 8;

// The sample's shader archives as the stage reads them.
class CArchiveSource final : public IStageFileSource {
public:
    // The bytes are copied into the member map because the archive content is local and ends with
    // the constructor.
    CArchiveSource() {
        content::ArchiveContent archives;
        content::AddSampleShaders(archives);
        for (auto& [id, entry] : archives) files[id] = entry.bytes;
    }
    // An unknown id gives size 0, the same answer as for an empty file.
    std::uint32_t GetFileSize(std::uint32_t fileId) override {
        const auto found = files.find(fileId);
        return found == files.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
    }
    // Partial reads always fail here; files can only be taken whole, through LoadFile.
    bool ReadFile(std::uint32_t, void*, std::uint32_t, std::uint32_t) override { return false; }
    // The caller gets its own copy, taken from the allocator it passed in. A missing file, an
    // empty one or a failed allocation returns null and leaves sizeOut unwritten.
    void* LoadFile(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut) override {
        const auto found = files.find(fileId);
        if (found == files.end() || found->second.empty()) return nullptr;
        static constexpr zuno::S_ALLOCATION_INFO kInfo = {43, 0};
        void* buffer = allocator->Allocate(static_cast<std::int32_t>(found->second.size()), &kInfo);
        if (buffer == nullptr) return nullptr;
        std::copy(found->second.begin(), found->second.end(), static_cast<std::uint8_t*>(buffer));
        *sizeOut = static_cast<std::uint32_t>(found->second.size());
        return buffer;
    }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> files;
};

// Start must succeed before the draw methods are used, because they follow its pointers unchecked.
// Stop copes with the null pointers left by an early return.
class CMaterialRig {
public:
    bool Start() {
        device = engine.Device();
        if (device == nullptr) return false;
        heap.Setup(buffer.get(), kHeap, 16);
        // Installed before the shader manager, scene and material set are created, so that the
        // archives can be found from then on.
        SetStageFileSource(&source);
        RegisterStageAccessoryCreators();
        zuno::CreateDefaultLightMapParameter();
        settings = CreateSceneRenderSettings(&heap, 400, &heap);
        manager = zuno::CShaderStateManager::CreateInstance(device, &heap);
        scene = zuno::CScene::Create(device, &heap);
        if (settings == nullptr || manager == nullptr || scene == nullptr) return false;
        settings->scene = scene;
        set = CStageMaterialSet::Create({0, settings, nullptr}, &heap);
        // The sample model is written to its file form in memory and loaded back through a stream,
        // so the rig needs no model file on disk.
        const std::vector<std::uint8_t> bytes =
            content::WriteModel(content::ModelFileOf(content::SampleModelContent()));
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        model = zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr);
        queue = CStageMaterialQueue::Create(1, kItems, kItems, &heap);
        if (set == nullptr || model == nullptr || queue == nullptr) return false;

        // All items point to this one key, which names the model's first submesh, so they differ
        // only in kind, draw record and the last value.
        subMesh = {0, 255, 255, 0, (*model->submeshes)[0], model};
        auto* records = static_cast<StageDrawRecord*>(queue->drawRecords.entries);
        StageRenderItem* items = queue->RenderItems();
        for (std::int32_t i = 0; i < kItems; ++i) {
            records[i] = {};
            // The diagonal of ones means no rotation or scaling, and the fourth column holds the
            // translation: item 7 is moved by 7 along x.
            for (int r = 0; r < 3; ++r) records[i].rows[r][r] = 1.0f;
            records[i].rows[0][3] = static_cast<float>(i);
            // Integer division keeps the kind constant within a run: items 0 to 24 get 'e', 25 to
            // 49 get 'f', and item 250 starts again at 'e' because 250 / 25 = 10 and 10 % 10 = 0.
            const std::uint8_t kind = kKinds[(i / kRun) % std::size(kKinds)];
            items[i] = {&records[i], &subMesh, kind, 255, 255, 0, static_cast<float>(i)};
        }
        // The items were written straight into the array, so the count has to be set by hand.
        queue->renderItems.count = kItems;
        // Layer 0 starts at 0 and each later layer at 1,000, so layer 0 holds all the items and
        // the others are empty.
        queue->layerBoundaries[0] = 0;
        for (std::int32_t layer = 1; layer < CStageMaterialQueue::kLayerCount; ++layer)
            queue->layerBoundaries[layer] = kItems;
        context.materialQueue = queue;
        context.viewParams = &params;
        return device->BeginFrame(0, 0, 1.0f);
    }

    void Stop() {
        // Start can return before it begins the frame, so the frame is ended only if one is open.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        // The set was created with the settings pointer, so it is released before the settings
        // are.
        if (set != nullptr) set->Release();
        if (queue != nullptr) queue->Release();
        if (model != nullptr) model->Release();
        if (scene != nullptr) {
            scene->EndCurrentShader();
            settings->scene = nullptr;
            scene->Release();
        }
        ReleaseSceneRenderSettings();
        zuno::ReleaseLightMapParameters();
        if (manager != nullptr) manager->Release();
        ReleaseStageAccessoryCreators();
        // The source is a member of the rig, so the global pointer must be cleared before the rig
        // goes away.
        SetStageFileSource(nullptr);
    }

    void RestartFrame() {
        device->EndFrame();
        device->BeginFrame(0, 0, 1.0f);
    }

    // Layer 0 is enough to draw everything, given the boundaries set in Start.
    void DrawRange() { set->DrawRange(&context, 0); }

    // The same shaders, passes, constants and draws, issued straight.
    void Direct() {
        const StageRenderItem* items = queue->RenderItems();
        for (std::int32_t i = 0; i < kItems; i += kRun) {
            // Looked up once per run, from its first item, which is valid because all 25 items of
            // a run have the same kind.
            zuno::CShader* shader = set->GetTechnique(items[i].materialKind)->shader;
            if (!shader->Begin()) continue;
            const std::int32_t passes = shader->GetPassCount();
            for (std::int32_t pass = 0; pass < passes; ++pass) {
                // A pass that does not begin ends the pass loop only; EndPasses and End still
                // follow, to balance the successful Begin.
                if (!shader->BeginPass(pass)) break;
                // Items are the inner loop, so a pass is begun once for 25 draws. A shader with
                // two passes would draw the run's items twice, 50 draws in all.
                for (std::int32_t k = i; k < i + kRun; ++k) DrawItem(items[k], shader);
                shader->EndPass();
            }
            shader->EndPasses();
            shader->End();
        }
    }

private:
    void DrawItem(const StageRenderItem& item, zuno::CShader* shader) {
        // The record's rows are transposed into the matrix, so the translation x in rows[0][3]
        // lands in m[3][0]. The record has no fourth row; zero initialisation and the 1 in m[3][3]
        // supply it.
        zuno::S_MATRIX44 world{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) world.m[c][r] = item.drawRecord->rows[r][c];
        world.m[3][3] = 1.0f;
        manager->SetShaderMatrix3x4(0, &world);
        // Marks the three world rows as changed after the new matrix is set, so that the commit
        // below takes them up for this item.
        zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 0, 3);
        const auto* submesh = static_cast<const zuno::S_SUBMESH*>(item.subMesh->mesh);
        shader->SetMaterialBlock(
            &(*model->materials)[submesh->materialIndex], nullptr,
            0);
        // Has to come after the world rows and the material block are set and before the draw, or
        // the draw would not use this item's values.
        shader->CommitChanges();
        zuno::S_MESH_SET meshes;
        meshes.model = model;
        draws.DrawSubmeshPrimitives(submesh, device, &meshes);
    }

    static constexpr std::int64_t kHeap = 1 << 23;
    CEngineRig engine{1280, 720, 1};
    // Must outlive the heap that works in it, which the declaration order ensures, as members are
    // destroyed in reverse.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CArchiveSource source;
    zuno::CDX9GraphicsDevice* device = nullptr;
    CSceneRenderSettings* settings = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CScene* scene = nullptr;
    CStageMaterialSet* set = nullptr;
    zuno::CModelData* model = nullptr;
    CStageMaterialQueue* queue = nullptr;
    RenderKey subMesh{};
    StageViewParams params;
    StageRenderContext context;
    zuno::CMeshDrawContext draws;
};

CMaterialRig* g_rig = nullptr;

// The draw method is a template argument, so both benchmarks share one loop and the same frame
// restarts, and the target of the call is known at compile time.
template <void (CMaterialRig::*Draw)()>
void RunPasses(benchmark::State& state) {
    std::int64_t passes = 0;
    for (auto _ : state) {
        (g_rig->*Draw)();
        // True after passes 8, 16, 24 and so on. The clock is stopped around the restart, so
        // ending and beginning a frame is left out of both results.
        if (++passes % kPassesPerFrame == 0) {
            state.PauseTiming();
            g_rig->RestartFrame();
            state.ResumeTiming();
        }
    }
}

void BM_DrawRange(benchmark::State& state) { RunPasses<&CMaterialRig::DrawRange>(state); }
BENCHMARK(BM_DrawRange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_DrawsDirectly(benchmark::State& state) { RunPasses<&CMaterialRig::Direct>(state); }
BENCHMARK(BM_DrawsDirectly)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CMaterialRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the material rig did not start\n");
        // Needed after a failed Start too, since some objects and the global registrations may
        // already exist.
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    RunAndPrintRatios({{"DrawRange of 1,000 render items / the same draws directly (want <= 2)",
                        "BM_DrawRange/repeats:5/real_time", "BM_DrawsDirectly/repeats:5/real_time"}});
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
