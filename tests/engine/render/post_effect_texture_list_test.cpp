// A post effect's texture list: entries by texture index, each holding its texture, and the scene input.
#include "engine/render/post_effect_texture_list.h"

#include <new>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_hash.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

// Holds three textures against a list of two entries, so that a test can fill the list and still
// have a texture to be refused or swapped in. Each texture starts with the fixture's single
// reference, and the counts in the tests build on that.
class PostEffectTextureListTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        for (zuno::CDX9Texture*& t : textures) {
            t = device->CreateRenderTarget(16, 16, 1, 1, 0, 0);
            ASSERT_NE(t, nullptr);
        }
        // The list is constructed in the fixture's own storage and works on the entry array passed
        // in, so its capacity is that array's length of 2.
        list = ::new (block) zuno::CPostEffectTextureList(entries, 2);
    }
    void TearDown() override {
        // The list goes before the textures because it holds references to them.
        if (list != nullptr) list->Release();
        for (zuno::CDX9Texture* t : textures) {
            if (t != nullptr) t->Release();
        }
        GraphicsDeviceTest::TearDown();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    // Null from the start, so that TearDown can skip those a failed SetUp never created.
    zuno::CDX9Texture* textures[3] = {};
    alignas(zuno::CPostEffectTextureList) unsigned char block[sizeof(zuno::CPostEffectTextureList)];
    zuno::SPostEffectTextureEntry entries[2];
    zuno::CPostEffectTextureList* list = nullptr;
};

TEST_F(PostEffectTextureListTest, EntriesAreReplacedByIdAndHoldTheirTextures) {
    EXPECT_EQ(list->GetInputScene(), nullptr);
    EXPECT_FALSE(list->SetInputScene(textures[0])) << "no scene entry yet";
    // The ids 3 and 5 are not positions: they land in entries 0 and 1. The semantic name is what
    // marks this entry as the scene input.
    ASSERT_TRUE(list->SetEntry(3, textures[0], "sScene", "INPUT_SCENE"));
    ASSERT_TRUE(list->SetEntry(5, textures[1], "sWork", nullptr));
    EXPECT_EQ(textures[0]->GetRefCount(), 2);
    EXPECT_EQ(list->GetEntry(0).semanticHash, zuno::HashPostEffectParamName("INPUT_SCENE"));
    // An entry given no semantic name stores hash 0.
    EXPECT_EQ(list->GetEntry(1).semanticHash, 0u);
    EXPECT_FALSE(list->SetEntry(6, textures[2], "sFull", nullptr)) << "full";
    // The list is full, yet this succeeds because id 5 is already present and no new entry is
    // needed. Id 6 above had no entry to reuse.
    ASSERT_TRUE(list->SetEntry(5, textures[2], "sWork2", nullptr)) << "the same id replaces";
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->FindById(5), textures[2]);
    EXPECT_EQ(textures[1]->GetRefCount(), 1) << "the replaced texture is let go";
    EXPECT_EQ(list->FindById(4), nullptr);

    EXPECT_EQ(list->GetInputScene(), textures[0]);
    // This swaps the texture inside the entry with id 3, so a lookup by id sees the new scene too.
    // The list's reference to the old scene is dropped.
    ASSERT_TRUE(list->SetInputScene(textures[1]));
    EXPECT_EQ(list->GetInputScene(), textures[1]);
    EXPECT_EQ(list->FindById(3), textures[1]);
    EXPECT_EQ(textures[0]->GetRefCount(), 1);
    list->Release();
    list = nullptr;
    EXPECT_EQ(textures[1]->GetRefCount(), 1) << "the list's references go with it";
    EXPECT_EQ(textures[2]->GetRefCount(), 1);
}

TEST_F(PostEffectTextureListTest, ReplacingATextureHandsTheOldOneToTheCaller) {
    ASSERT_TRUE(list->SetEntry(5, textures[0], "sWork", nullptr));
    // Unlike SetEntry, this does not release the texture it displaces. The caller takes over that
    // reference and has to release it.
    zuno::CDX9Texture* old = list->ReplaceTexture(5, textures[1]);
    EXPECT_EQ(old, textures[0]);
    EXPECT_EQ(textures[0]->GetRefCount(), 2) << "the list's reference is the caller's now";
    EXPECT_EQ(textures[1]->GetRefCount(), 2);
    EXPECT_EQ(list->FindById(5), textures[1]);
    EXPECT_EQ(list->ReplaceTexture(4, textures[2]), nullptr) << "no entry of that id: nothing changes";
    EXPECT_EQ(textures[2]->GetRefCount(), 1);
    // The list takes a new reference to the returning texture, so textures[0] stands at 3 until
    // old is released below: the fixture's, the caller's and the list's.
    zuno::CDX9Texture* back = list->ReplaceTexture(5, old);
    EXPECT_EQ(back, textures[1]);
    back->Release();
    old->Release();
    EXPECT_EQ(textures[0]->GetRefCount(), 2);
    EXPECT_EQ(textures[1]->GetRefCount(), 1);
}

}  // namespace
}  // namespace zuno_test
