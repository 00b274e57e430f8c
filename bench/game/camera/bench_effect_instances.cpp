// A frame of 512 live pool-0 instances, each with its own copy of the sample fountain: the pool update
// followed by the layer step's advance of each instance (no display list open), against advancing the same
// 512 effect objects directly. Then, with every instance returned, the battle frame's effect work over 400
// idle units (their condition effects, the world, screen and view layers and the full-screen draw) with
// nothing spawned, which must allocate nothing, against the manager's layer work alone.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/engine_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/render/effect_display_list.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/unit_condition_effects.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"
#include "tools/content/sample_effects.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kInstances = 512;
constexpr std::uint32_t kUnits = 400;

struct SRig {
    SRig() : engine(640, 480, 1) {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
        system = zuno::CEffectSystem::Create(engine.Device(), &param, &heap);
        if (system == nullptr) return;
        const std::vector<std::uint8_t> fountain = content::BuildSampleEffects()[0].file;
        zuno::CByteArrayInputStream stream;
        stream.SetData(fountain.data(), static_cast<std::uint32_t>(fountain.size()));
        effect = system->CreateEffectObject(&stream, nullptr, &heap);
        info.flags = SEffectInfo::kFlagOwnCopy | SEffectInfo::kFlagEndless;
        slots[1].effectSystem = system;
        slots[1].effectCount = 1;
        slots[1].effects = &effect;
        slots[1].info = &info;
        pools = CreateEffectInstancePool(&heap);
        if (pools == nullptr || effect == nullptr) return;
        pools->resourceSlots = slots;
        for (std::uint32_t i = 0; i < kInstances; ++i) {
            CEffectInstance* instance = pools->Spawn(0, 1, 0);
            if (instance == nullptr) return;
            instances.push_back(instance);
        }
        // Past the start: the fountains emit and their particles live.
        for (int frame = 0; frame < 120; ++frame) Frame();
    }

    void Frame() {
        pools->UpdatePool(0, kStep);
        pools->currentPool = 0;
        pools->currentLayer = 0;
        for (CEffectInstance* instance : instances)
            instance->flags &= ~(CEffectInstance::kFlagStepped | CEffectInstance::kFlagAdded);
        pools->CollectLayer(kStep, system, 0);
        pools->currentPool = CEffectInstancePool::kNoPool;
        pools->currentLayer = CEffectInstancePool::kNoLayer;
    }

    bool Ready() const { return instances.size() == kInstances; }

    static constexpr std::int64_t kHeapBytes = 64 << 20;
    CEngineRig engine;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    zuno::CEffectSystem* system = nullptr;
    zuno::CEffectObject* effect = nullptr;
    SEffectInfo info;
    CEffectResourceSlot slots[CEffectInstancePool::kSlotCount];
    CEffectInstancePool* pools = nullptr;
    std::vector<CEffectInstance*> instances;
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_Frame_UpdatePoolAndCollect512(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.Ready()) {
        state.SkipWithError("the instances could not be spawned");
        return;
    }
    for (auto _ : state) rig.Frame();
}
BENCHMARK(BM_Frame_UpdatePoolAndCollect512)->Apply(FastestOfFive);

void BM_Frame_AdvanceObjects512(benchmark::State& state) {
    SRig& rig = Rig();
    if (!rig.Ready()) {
        state.SkipWithError("the instances could not be spawned");
        return;
    }
    for (auto _ : state) {
        for (CEffectInstance* instance : rig.instances) AdvanceEffectObject(instance->effect, kStep);
    }
}
BENCHMARK(BM_Frame_AdvanceObjects512)->Apply(FastestOfFive);

// The effect manager's battle-frame work over the rig's system and pools, not started: its display lists are
// made here; it has no shader, so only layers that stay empty may be drawn.
struct SIdleFrame {
    explicit SIdleFrame(SRig& rig) : rig(rig), units(new CUnit[kUnits]) {
        rig.pools->StopAll();
        manager.effectSystem = rig.system;
        manager.effectAllocator = &rig.heap;
        constexpr std::uint32_t kEntries = 128;
        for (zuno::CDX9EffectDisplayList*& list : manager.displayLists) {
            list = zuno::CDX9EffectDisplayList::Create(rig.engine.Device(), kEntries, 4 * kEntries, &rig.heap);
            if (list == nullptr) return;
        }
        SetupLookAtCamera(view.currentCamera, 16.0f / 9.0f, {0.0f, 500.0f, 1000.0f, 1.0f}, {});
        ready = true;
    }
    ~SIdleFrame() {
        for (zuno::CDX9EffectDisplayList*& list : manager.displayLists) {
            if (list != nullptr) list->Release();
            list = nullptr;
        }
        manager.effectSystem = nullptr;
        manager.effectAllocator = nullptr;
    }

    void Layers() {
        manager.UpdateViews(kStep, &view, nullptr, 0, false);
        manager.UpdateScreenLayers(kStep, 0);
        for (std::int32_t player = 0; player < 2; ++player)
            manager.UpdatePlayerViewLayer(kStep, player, &view.currentCamera);
        manager.DrawLayerList(nullptr, nullptr, 4);
    }
    void Frame() {
        for (std::uint32_t u = 0; u < kUnits; ++u) UpdateAttachedEffects(&units[u]);
        Layers();
    }

    SRig& rig;
    std::unique_ptr<CUnit[]> units;
    CEffectManager manager;
    CPlayerViewController view;
    bool ready = false;
};

// Whether the loop allocated, from the heap or the program's.
template <class TFrame>
void RunWithoutAllocating(benchmark::State& state, TFrame frame) {
    SRig& rig = Rig();
    if (rig.pools == nullptr || rig.system == nullptr) {
        state.SkipWithError("the rig did not start");
        return;
    }
    SIdleFrame idle(rig);
    if (!idle.ready) {
        state.SkipWithError("the display lists could not be made");
        return;
    }
    frame(idle);
    const std::uint64_t calls = CountNewCalls();
    const std::uint64_t requests = rig.heap.requests;
    for (auto _ : state) {
        frame(idle);
        benchmark::ClobberMemory();
    }
    if (CountNewCalls() != calls || rig.heap.requests != requests) state.SkipWithError("the idle frame allocated");
}

// Registered after the instance frames: the idle frames return the rig's instances first.
void BM_IdleFrame_EffectLayers(benchmark::State& state) {
    RunWithoutAllocating(state, [](SIdleFrame& idle) { idle.Layers(); });
}
BENCHMARK(BM_IdleFrame_EffectLayers)->Apply(FastestOfFive);

void BM_IdleFrame_400Units(benchmark::State& state) {
    RunWithoutAllocating(state, [](SIdleFrame& idle) { idle.Frame(); });
}
BENCHMARK(BM_IdleFrame_400Units)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"512 pool-0 instances updated and stepped / their effect objects advanced directly",
          "BM_Frame_UpdatePoolAndCollect512/repeats:5", "BM_Frame_AdvanceObjects512/repeats:5"},
         {"400 idle units' effect frame, no spawns, no allocation / the effect layers alone",
          "BM_IdleFrame_400Units/repeats:5", "BM_IdleFrame_EffectLayers/repeats:5"}});
}
