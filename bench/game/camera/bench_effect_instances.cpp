// A frame of 512 live pool-0 instances, each with its own copy of the sample fountain: the pool update
// followed by the layer step's advance of each instance (no display list open), against advancing the same
// 512 effect objects directly.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/effect_resource_slot.h"
#include "tools/content/sample_effects.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kInstances = 512;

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
    zuno::CMemoryAllocator heap;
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

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"512 pool-0 instances updated and stepped / their effect objects advanced directly",
          "BM_Frame_UpdatePoolAndCollect512/repeats:5", "BM_Frame_AdvanceObjects512/repeats:5"}});
}
