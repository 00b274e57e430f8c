// The post-effect texture creator on the headless device: shared slots, the working-texture pool handed
// out once per load and its replacement when full, private textures, and release of everything.
#include "engine/render/post_effect_texture_creator.h"

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9Texture;
using zuno::CPostEffectTextureCreator;

constexpr std::uint32_t kFormat = 1;  // a format the headless adapter renders to

// Gives each test a device and a fresh creator with an empty pool. The creator is let go before
// the base tear-down runs, since its textures belong to the device.
class PostEffectTextureCreatorTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        creator = zuno::CreatePostEffectTextureCreator(nullptr, device);
        ASSERT_NE(creator, nullptr);
    }
    void TearDown() override {
        // Null when a test has released the creator itself or when SetUp stopped early.
        if (creator != nullptr) creator->Release();
        GraphicsDeviceTest::TearDown();
    }

    // The last argument picks where the texture comes from: 0 and 1 are used below for shared
    // slots, 3 for the pool and 4 for a private texture, while 5 is refused. The caller owns one
    // reference to the result.
    CDX9Texture* Pooled(std::int32_t width) { return creator->CreateTexture(width, 32, kFormat, 1, 1, 0, 3); }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CPostEffectTextureCreator* creator = nullptr;
};

TEST_F(PostEffectTextureCreatorTest, HandsPooledTexturesOutOncePerLoad) {
    CDX9Texture* first = Pooled(64);
    CDX9Texture* second = Pooled(64);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Both textures of this size are already handed out in this load, so there is none left to
    // find.
    EXPECT_EQ(creator->FindTexture(64, 32, kFormat, 1), nullptr);
    // Starts a new load: the textures stay in the pool and become available again, the earliest
    // entry first.
    creator->ResetUsage();
    EXPECT_EQ(creator->FindTexture(64, 32, kFormat, 1), first);
    CDX9Texture* again = Pooled(64);
    EXPECT_EQ(again, first);
    EXPECT_EQ(creator->FindTexture(64, 32, kFormat, 0), nullptr);  // the flag must match too
    // The second hand-out of the first texture carries its own reference, so that object is
    // released twice. Pointers from FindTexture are not released.
    for (CDX9Texture* t : {first, second, again}) t->Release();
}

TEST_F(PostEffectTextureCreatorTest, ASeventeenthPooledTextureReplacesTheFirstEntrys) {
    CDX9Texture* first = Pooled(16);
    ASSERT_NE(first, nullptr);
    first->Release();
    // Widths 20 to 76 fill the other fifteen entries. Releasing at once leaves the pool as the
    // holder of each texture.
    for (std::int32_t i = 1; i < 16; ++i) Pooled(16 + 4 * i)->Release();
    CDX9Texture* seventeenth = Pooled(200);
    ASSERT_NE(seventeenth, nullptr);
    creator->ResetUsage();
    EXPECT_EQ(creator->FindTexture(16, 32, kFormat, 1), nullptr);
    EXPECT_EQ(creator->FindTexture(200, 32, kFormat, 1), seventeenth);
    // Width 20 sits in the second entry, and finding it shows that only the first one gave way.
    EXPECT_NE(creator->FindTexture(20, 32, kFormat, 1), nullptr);
    seventeenth->Release();
}

TEST_F(PostEffectTextureCreatorTest, SharedSlotsPrivateTexturesAndOtherKinds) {
    EXPECT_EQ(creator->CreateTexture(64, 32, kFormat, 1, 1, 0, 1), nullptr);  // slot 1 empty
    CDX9Texture* scene = device->CreateRenderTarget(64, 32, 1, kFormat, 0, 1);
    ASSERT_NE(scene, nullptr);
    creator->SetSharedTexture(0, scene);
    // The size asked for plays no part with a shared slot: 8 by 8 is requested and the 64 by 32
    // scene comes back.
    CDX9Texture* shared = creator->CreateTexture(8, 8, kFormat, 1, 1, 0, 0);
    EXPECT_EQ(shared, scene);
    // One reference is the test's, one the slot's and one belongs to the caller of CreateTexture.
    EXPECT_EQ(scene->GetRefCount(), 3);
    shared->Release();

    CDX9Texture* privateTarget = creator->CreateTexture(64, 32, kFormat, 1, 1, 0, 4);
    ASSERT_NE(privateTarget, nullptr);
    EXPECT_EQ(creator->FindTexture(64, 32, kFormat, 1), nullptr);  // not kept by the pool
    EXPECT_EQ(privateTarget->GetRefCount(), 1);
    privateTarget->Release();
    EXPECT_EQ(creator->CreateTexture(64, 32, kFormat, 1, 1, 0, 5), nullptr);
    scene->Release();
}

TEST_F(PostEffectTextureCreatorTest, ReleaseFreesEveryTextureAndTheBlock) {
    // The fixture's creator goes first, so that the baseline is taken with no creator alive.
    creator->Release();
    const std::int32_t before = system->GetAllocator()->BytesInUse();
    creator = zuno::CreatePostEffectTextureCreator(nullptr, device);
    ASSERT_NE(creator, nullptr);
    Pooled(64)->Release();
    CDX9Texture* scene = device->CreateRenderTarget(64, 32, 1, kFormat, 0, 1);
    creator->SetSharedTexture(2, scene);
    // The test gives up its own reference here, which leaves the creator's slot to keep the
    // texture until the release below.
    scene->Release();
    creator->Release();
    // Cleared so that TearDown does not release it a second time.
    creator = nullptr;
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), before);
}

}  // namespace
}  // namespace zuno_test
