/*
 * Runs each sample effect through its whole life in one effect system: load from bytes, clone a
 * hundred times, destroy the clones, then destroy the loaded effect. Two balances are read around
 * each sample. One is the reference count of a shared texture list, the other the bytes the heap
 * holds under tag 9. Both must return to their starting values before the next sample begins.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_effects.h"

namespace {

// Records the call instead of freeing anything, because the test keeps this list on the stack.
class CountedList : public zuno::CCountedResource {
public:
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

class SampleEffectFilesTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{8 << 20};
};

TEST_F(SampleEffectFilesTest, EverySampleLoadsClonesAndReleasesToWhereItBegan) {
    const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
    zuno::CEffectSystem* effects = zuno::CEffectSystem::Create(device, &param, &heap);
    ASSERT_NE(effects, nullptr);
    // Read after the system exists, so the system's own tag 9 memory is part of the baseline and
    // not counted as a leak.
    const std::int32_t before = heap.BytesInUseByTag(9);
    CountedList textures;
    for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
        zuno::CEffectObject* effect = effects->CreateEffectObject(&stream, &textures, &heap);
        ASSERT_NE(effect, nullptr) << sample.name;
        EXPECT_EQ(effect->textureList, &textures) << sample.name;
        for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) {
            EXPECT_EQ(effect->GetContainer(i)->attachments[zuno::CEffectContainer::kCameraSlot],
                      effects->GetCamera())
                << sample.name;
        }
        std::vector<zuno::CEffectObject*> clones;
        for (int i = 0; i < 100; ++i) {
            zuno::CEffectObject* clone = effects->CloneEffectObject(effect, &heap);
            ASSERT_NE(clone, nullptr) << sample.name;
            EXPECT_EQ(clone->GetContainerCount(), effect->GetContainerCount()) << sample.name;
            clones.push_back(clone);
        }
        // One reference is the test's own, one the loaded effect's and one each clone's: 1 + 1 +
        // 100 = 102.
        EXPECT_EQ(textures.GetRefCount(), 102) << sample.name;
        for (zuno::CEffectObject* clone : clones) clone->Destroy();
        effect->Destroy();
        EXPECT_EQ(textures.GetRefCount(), 1) << sample.name;
        EXPECT_EQ(heap.BytesInUseByTag(9), before) << sample.name;
    }
    // The list must outlive every sample, as the test still holds its own reference.
    EXPECT_FALSE(textures.destroyed);
    effects->Release();
}

}  // namespace
