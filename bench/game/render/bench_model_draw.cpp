// The model draw manager's per-frame work: ending a pass of 6,000 queued items against one of 600 (the cost
// per item should stay flat, so at most 1.2 x 10), building and ending a view of 620 instances of 8 parts
// (which must take no memory), and ordering 620 instances whose keys barely moved against the same keys
// shuffled; and drawing both views' passes on the headless device, whose render-state calls must equal the
// changes of state a reference walk over the same calls counts (no call sets a value already set).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/render/draw_sorting.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/model_writer.h"

namespace {

constexpr std::uint32_t kInstances = 620;
constexpr std::uint32_t kPartsPerInstance = 8;

// A shader of one pass that begins and draws with whatever states the pass set.
class CPlainShader final : public zuno::CShader {
public:
    CPlainShader() { refCount = 1 << 20; }
    bool Begin() override { return true; }
    void End() override {}
    std::int32_t GetPassCount() override { return 1; }
    bool BeginPass(std::int32_t) override { return true; }
    void EndPass() override {}
};

// The device, a heap, the sample model and a set-up manager holding 620 instances of 8 parts each.
class CModelDrawRig {
public:
    bool Start() {
        if (engine.Device() == nullptr) return false;
        heap.Setup(buffer.get(), kHeap, 16);
        const std::vector<std::uint8_t> bytes = content::WriteSampleModel();
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        model = zuno::CModelData::CreateModelData(&stream, engine.Device(), &heap, nullptr, nullptr);
        if (model == nullptr || manager->Setup(&heap) == 0) return false;
        scene = zuno::CScene::Create(engine.Device(), &heap);
        if (scene == nullptr) return false;
        scene->pass = 1;
        for (std::int32_t slot = 0; slot < zuno::CScene::kShaderSlots; ++slot)
            scene->shaderSlots[slot] = &shader;
        // As a scene that holds the model's shader in slot 0 binds it.
        const zuno::S_MESH_GROUP_TABLE& table = *model->meshGroups;
        for (std::uint32_t list = 0; list < 2; ++list) {
            for (std::uint32_t g = 0; g < table.listCounts[list]; ++g) {
                const zuno::S_MESH_GROUP& group = *table.lists[list][g];
                for (std::uint32_t e = 0; e < group.EntryCount(); ++e) group.Entries()[e]->shaderSlot = 0;
            }
        }
        for (std::uint32_t i = 0; i < kInstances; ++i) {
            CModelInstance* instance = nullptr;
            manager->instancePool.Acquire(&instance);
            if (instance == nullptr) return false;
            instance->ResetForUse();
            for (std::uint32_t p = 0; p < kPartsPerInstance; ++p) {
                CPooledModelObject* part = nullptr;
                manager->motionObjectPool.Acquire(&part);
                if (part == nullptr) return false;
                part->SetModel(model, nullptr);
                instance->parts[p] = part;
            }
            instance->partCount = kPartsPerInstance;
            for (SModelFrameHalf& half : instance->halves) {
                half.visibleParts = 0xFE;
                half.viewDistance[0] = 10.0f * static_cast<float>(i);
                half.viewDistance[1] = 10.0f * static_cast<float>(kInstances - i);
            }
        }
        // Two frames give every instance a drawn block.
        manager->UpdateModelMotions(1.0f / 60.0f, 1.0f / 60.0f);
        manager->UpdateModelMotions(1.0f / 60.0f, 1.0f / 60.0f);
        return true;
    }

    void Stop() {
        if (manager->allocator != nullptr) {
            for (std::uint32_t i = 0; i < manager->motionObjectPool.capacity; ++i)
                manager->motionObjectPool.elements[i].ReleaseModel();
        }
        if (scene != nullptr) {
            for (zuno::CShader*& slot : scene->shaderSlots) slot = nullptr;
            scene->currentShader = nullptr;
            scene->Release();
            scene = nullptr;
        }
        manager->Shutdown();
        if (model != nullptr) model->Release();
        model = nullptr;
    }

    static constexpr std::int64_t kHeap = 96 << 20;
    CEngineRig engine{1280, 720, 1};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CModelData* model = nullptr;
    CPlainShader shader;
    zuno::CScene* scene = nullptr;
    std::unique_ptr<CModelDrawManager> manager = std::make_unique<CModelDrawManager>();
};

CModelDrawRig* g_rig = nullptr;
// The most heap blocks a view build and end took.
std::int32_t g_blocksTaken = 0;

// End of a main-sized pass holding `items` parts with random keys.
void BM_EndPass(benchmark::State& state) {
    const auto items = static_cast<std::uint32_t>(state.range(0));
    CModelDrawManager& manager = *g_rig->manager;
    CPooledModelObject* part = manager.instancePool.activeHead->parts[1];
    CModelStatePass pass;
    if (!pass.Init(&g_rig->heap, 1024, 6000 * 4, 6000)) {
        state.SkipWithError("no pass buffer");
        return;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> keys(0.0f, 5000.0f);
    for (auto _ : state) {
        std::uint32_t* checkpoint = manager.frameArena.PushSavePoint();
        pass.Begin(&manager.frameArena);
        for (std::uint32_t i = 0; i < items; ++i) pass.QueueMesh(keys(random), part, 0, 0, nullptr);
        const auto start = std::chrono::steady_clock::now();
        pass.End();
        state.SetIterationTime(SecondsSince(start));
        manager.frameArena.PopSavePoint(checkpoint);
    }
    if (pass.refusedMeshes != 0) state.SkipWithError("meshes were refused");
    pass.ReleaseBuffer();
}
BENCHMARK(BM_EndPass)
    ->Arg(600)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Apply(FastestOfFive);

// One view's build and end over 620 instances of 8 parts; counts the heap blocks taken while it runs.
void BM_BuildAndEndView(benchmark::State& state) {
    CModelDrawManager& manager = *g_rig->manager;
    const std::int32_t blocks = g_rig->heap.CountUsedBlocks();
    for (auto _ : state) {
        manager.BuildViewDrawPasses(0, nullptr, 0);
        manager.EndViewDrawPasses(1);
    }
    const std::int32_t taken = g_rig->heap.CountUsedBlocks() - blocks;
    g_blocksTaken = std::max(g_blocksTaken, taken);
    const CModelDrawPass& main = manager.mainPasses[0];
    state.counters["sub_draws"] = main.firstTotal + main.secondTotal;
    if (main.refusedMeshes != 0 || main.firstTotal + main.secondTotal == 0)
        state.SkipWithError("nothing was queued");
}
BENCHMARK(BM_BuildAndEndView)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Sets view 0's keys of the active instances in list order.
void SetKeys(CModelDrawManager& manager, const std::vector<float>& keys) {
    std::size_t i = 0;
    for (CModelInstance* instance = manager.instancePool.activeHead; instance != nullptr;
         instance = instance->next)
        instance->CurrentHalf().viewDistance[0] = keys[i++];
}

// Ordering after 5% of the keys moved: the frame-to-frame case the insertion sort is chosen for.
void BM_SortFewMoved(benchmark::State& state) {
    CModelDrawManager& manager = *g_rig->manager;
    std::mt19937 random(11);
    std::vector<float> keys(kInstances);
    for (std::uint32_t i = 0; i < kInstances; ++i) keys[i] = 10.0f * static_cast<float>(i);
    SetKeys(manager, keys);
    SortInstancesByDistance(&manager.instancePool, 0);
    std::uniform_int_distribution<std::uint32_t> pick(0, kInstances - 1);
    std::uniform_real_distribution<float> nudge(-30.0f, 30.0f);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t moved = 0; moved < kInstances / 20; ++moved) {
            CModelInstance* instance = manager.instancePool.activeHead;
            for (std::uint32_t step = pick(random); step > 0 && instance->next != nullptr; --step)
                instance = instance->next;
            instance->CurrentHalf().viewDistance[0] += nudge(random);
        }
        state.ResumeTiming();
        SortInstancesByDistance(&manager.instancePool, 0);
    }
}
BENCHMARK(BM_SortFewMoved)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The same keys shuffled every time.
void BM_SortShuffled(benchmark::State& state) {
    CModelDrawManager& manager = *g_rig->manager;
    std::mt19937 random(13);
    std::vector<float> keys(kInstances);
    for (std::uint32_t i = 0; i < kInstances; ++i) keys[i] = 10.0f * static_cast<float>(i);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(keys.begin(), keys.end(), random);
        SetKeys(manager, keys);
        state.ResumeTiming();
        SortInstancesByDistance(&manager.instancePool, 0);
    }
}
BENCHMARK(BM_SortShuffled)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The render-state calls that reached the device while both views' passes drew, and the changes of state
// among them: the walk starts from the device's states before the draw and counts a call only when it
// sets another value than the state holds.
struct SStateCallCount {
    std::int64_t calls = 0;
    std::int64_t changes = 0;
};
SStateCallCount g_stateCalls;

// Draws each view's passes in the order their priorities give them in the view's pass list.
void DrawBothViews(CModelDrawManager& manager, zuno::CScene* scene) {
    for (std::int32_t view = 0; view < CModelDrawManager::kViewCount; ++view) {
        manager.mainPasses[view].Execute(scene);
        manager.translucentPasses[view].Execute(scene);
        manager.twoPassPasses[view].Execute(scene);
        manager.secondaryPasses[view].Execute(scene);
    }
}

SStateCallCount CountStateCalls(CModelDrawManager& manager, zuno::CScene* scene) {
    d3d9::IDirect3DDevice9* device = scene->device->GetD3DDevice();
    std::vector<d3d9::DWORD> held(d3d9::kRenderStateLimit);
    for (d3d9::UINT state = 0; state < d3d9::kRenderStateLimit; ++state)
        device->GetRenderState(static_cast<d3d9::D3DRENDERSTATETYPE>(state), &held[state]);
    d3d9::EnableCallLog(device, true);
    DrawBothViews(manager, scene);
    d3d9::EnableCallLog(device, false);
    SStateCallCount count;
    for (const std::string& line : d3d9::TakeCallLog(device)) {
        unsigned state = 0;
        unsigned long value = 0;
        if (std::sscanf(line.c_str(), "SetRenderState(%u, %lu)", &state, &value) != 2) continue;
        ++count.calls;
        if (state >= held.size() || held[state] == value) continue;
        held[state] = static_cast<d3d9::DWORD>(value);
        ++count.changes;
    }
    return count;
}

// Gives the model's sub-draw tables a mix of kinds and cull modes, or takes them back: the last sub-draw of
// each table becomes of the second kind and the first draws without culling (what it had is kept in
// `cullModes`).
void MixSubDraws(const zuno::CModelData& model, bool mixed, std::vector<std::uint8_t>* cullModes) {
    constexpr std::uint8_t kCullNone = 1;
    // A table without a sub-draw of the first kind is left as it is.
    constexpr std::uint8_t kUnmixed = 0xFF;
    const zuno::S_MESH_GROUP_TABLE& table = *model.meshGroups;
    std::size_t t = 0;
    for (std::uint32_t list = 0; list < 2; ++list) {
        for (std::uint32_t g = 0; g < table.listCounts[list]; ++g, ++t) {
            zuno::S_MESH_GROUP& group = *table.lists[list][g];
            if (mixed) {
                cullModes->push_back(group.firstKindCount != 0 ? group.Entries()[0]->a : kUnmixed);
                if (group.firstKindCount == 0) continue;
                group.Entries()[0]->a = kCullNone;
                --group.firstKindCount;
                ++group.secondKindCount;
            } else if ((*cullModes)[t] != kUnmixed) {
                group.Entries()[0]->a = (*cullModes)[t];
                ++group.firstKindCount;
                --group.secondKindCount;
            }
        }
    }
}

// Both views built from 620 instances of 8 parts (every fourth translucent, every fifth with two parts in the
// two-pass pass, every seventh with a player part in the secondary pass; the model's sub-draws mixed), their
// passes drawn; counts the state calls once.
void BM_DrawBothViews(benchmark::State& state) {
    CModelDrawManager& manager = *g_rig->manager;
    std::vector<std::uint8_t> cullModes;
    MixSubDraws(*g_rig->model, true, &cullModes);
    std::uint32_t n = 0;
    for (CModelInstance* instance = manager.instancePool.activeHead; instance != nullptr;
         instance = instance->next, ++n) {
        if (n % 4 == 0) instance->requestedDrawWords[0] |= CModelInstance::kDrawWordTranslucent;
        if (n % 5 == 0) {
            instance->stateFlags |= CModelInstance::kStateTwoPass;
            instance->twoPassParts = 0x0C;
        }
        if (n % 7 == 0) instance->parts[2]->settings.partFlags |= CPooledModelObject::kPartPlayer;
    }
    std::uint32_t* checkpoint = nullptr;
    const auto build = [&manager, &checkpoint] {
        checkpoint = manager.frameArena.PushSavePoint();
        manager.BuildViewDrawPasses(0, nullptr, 0);
        manager.EndViewDrawPasses(0);
        manager.BuildViewDrawPasses(1, nullptr, 0);
        manager.EndViewDrawPasses(0);
    };
    build();
    g_stateCalls = CountStateCalls(manager, g_rig->scene);
    manager.frameArena.PopSavePoint(checkpoint);
    for (auto _ : state) {
        state.PauseTiming();
        build();
        state.ResumeTiming();
        DrawBothViews(manager, g_rig->scene);
        state.PauseTiming();
        manager.frameArena.PopSavePoint(checkpoint);
        state.ResumeTiming();
    }
    std::int64_t subDraws = 0;
    for (std::int32_t view = 0; view < CModelDrawManager::kViewCount; ++view) {
        for (const CModelDrawPass* pass :
             {static_cast<const CModelDrawPass*>(&manager.mainPasses[view]),
              static_cast<const CModelDrawPass*>(&manager.translucentPasses[view]),
              static_cast<const CModelDrawPass*>(&manager.twoPassPasses[view]),
              static_cast<const CModelDrawPass*>(&manager.secondaryPasses[view])}) {
            if (pass->firstTotal + pass->secondTotal == 0) state.SkipWithError("a pass drew nothing");
            subDraws += pass->firstTotal + pass->secondTotal;
        }
    }
    state.counters["sub_draws"] = static_cast<double>(subDraws);
    state.counters["state_calls"] = static_cast<double>(g_stateCalls.calls);
    state.counters["state_changes"] = static_cast<double>(g_stateCalls.changes);
    for (CModelInstance* instance = manager.instancePool.activeHead; instance != nullptr;
         instance = instance->next) {
        instance->requestedDrawWords[0] &= ~CModelInstance::kDrawWordTranslucent;
        instance->stateFlags &= ~CModelInstance::kStateTwoPass;
        instance->twoPassParts = 0;
        instance->parts[2]->settings.partFlags &= ~CPooledModelObject::kPartPlayer;
    }
    MixSubDraws(*g_rig->model, false, &cullModes);
}
BENCHMARK(BM_DrawBothViews)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    const int status = RunWithRig<CModelDrawRig>(
        argc, argv, "the model draw rig did not start",
        {{"end of 6000 items / end of 600 items (linear is 10; want <= 12)",
          "BM_EndPass/6000/repeats:5/manual_time", "BM_EndPass/600/repeats:5/manual_time"},
         {"ordering with 5% of keys moved / shuffled keys (want <= 0.2)", "BM_SortFewMoved/repeats:5",
          "BM_SortShuffled/repeats:5"}},
        &g_rig);
    std::printf("heap blocks taken by building and ending 620 instances of 8 parts (want <= 0): %d\n",
                g_blocksTaken);
    if (g_stateCalls.calls > 0) {
        std::printf(
            "render-state calls per state change of the reference walk, both views drawn (%lld calls, %lld "
            "changes; want <= 1): %.2f\n",
            static_cast<long long>(g_stateCalls.calls), static_cast<long long>(g_stateCalls.changes),
            static_cast<double>(g_stateCalls.calls) /
                static_cast<double>(std::max<std::int64_t>(g_stateCalls.changes, 1)));
    }
    return status;
}
