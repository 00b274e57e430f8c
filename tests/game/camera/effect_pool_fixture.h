// The effect instance pools over resource slot 1 filled by hand with the sample effects (0 fountain,
// 1 burst and trail, 2 empty, 3 smoke), made by the engine's effect system on the headless device.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_resource_slot.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_effects.h"

namespace effect_test {

inline constexpr std::uint16_t kSlot = 1;
inline constexpr std::int32_t kFountain = 0;
inline constexpr std::int32_t kBurst = 1;
inline constexpr std::int32_t kEmpty = 2;

// A counted resource that owns nothing: the fixture holds the list as a plain member, so Destroy
// must leave its storage alone.
class TextureList : public zuno::CCountedResource {
public:
    void Destroy() override {}
};

class EffectPoolTest : public zuno_test::GraphicsDeviceTest {
protected:
    // A failed ASSERT leaves SetUp at that line and TearDown still runs, so the pointers start as
    // null and TearDown has to cope with a half-built fixture.
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
        system = zuno::CEffectSystem::Create(device, &param, &heap);
        ASSERT_NE(system, nullptr);
        for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
            zuno::CByteArrayInputStream stream;
            stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
            zuno::CEffectObject* effect = system->CreateEffectObject(&stream, &textures, &heap);
            ASSERT_NE(effect, nullptr) << sample.name;
            effects.push_back(effect);
        }
        // Sized after the last effect has been pushed, since the slot takes raw pointers into both
        // vectors. Growing either one later could move its storage and leave the slot pointing at
        // freed memory.
        info.resize(effects.size());
        CEffectResourceSlot& slot = slots[kSlot];
        slot.allocator = &heap;
        slot.effectSystem = system;
        slot.effectCount = static_cast<std::uint32_t>(effects.size());
        slot.effects = effects.data();
        slot.info = info.data();
        pools = CreateEffectInstancePool(&heap);
        ASSERT_NE(pools, nullptr);
        pools->resourceSlots = slots;
    }

    void TearDown() override {
        // The instances go first, while the effects they were spawned from still exist. The
        // effects follow, then the system that created them, and last the device.
        ReleaseEffectInstancePool();
        // The slot record is only borrowed here: it hands nothing back itself.
        slots[kSlot].effects = nullptr;
        slots[kSlot].info = nullptr;
        slots[kSlot].effectCount = 0;
        for (zuno::CEffectObject* effect : effects) effect->Release();
        if (system != nullptr) system->Release();
        GraphicsDeviceTest::TearDown();
    }

    // The column is the index of an effect in the slot, such as kBurst; the slot is fixed to
    // kSlot, the one SetUp fills.
    CEffectInstance* Spawn(std::int32_t column, std::uint32_t pool = 0) {
        return pools->Spawn(column, kSlot, pool);
    }

    // Declared before the slots and vectors, so it is destroyed after them.
    CFailingAllocator heap{16 << 20};
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CEffectSystem* system = nullptr;
    TextureList textures;
    std::vector<zuno::CEffectObject*> effects;
    std::vector<SEffectInfo> info;
    CEffectResourceSlot slots[CEffectInstancePool::kSlotCount];
    CEffectInstancePool* pools = nullptr;
};

}  // namespace effect_test
