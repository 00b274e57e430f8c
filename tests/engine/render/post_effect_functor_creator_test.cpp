/*
 * Checks the fixed set of post-effect functor creators, which are built and destroyed by index but
 * found by the hash of their name. A creator found this way reports the size its functor needs and
 * then builds that functor in memory the caller supplies, refusing hashes other than its own. The
 * built creators are global state that outlives a test, so the fixture destroys them after each
 * one. Tests therefore have to construct the creators they look up.
 */
#include "engine/render/post_effect_functor_creator.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_param_hash.h"

namespace {

using zuno::FindPostEffectFunctorCreator;
using zuno::HashPostEffectParamName;
using zuno::kPostEffectFunctorCreatorCount;

// CreatorsChainThroughNext pairs entries 0 and 3 with the creators of the same index, so the order
// matters. A list shorter than the count still compiles but leaves null pointers at its end.
const char* const kNames[kPostEffectFunctorCreatorCount] = {
    "PostEffectFunctorDefault",
    "PostEffectFunctorDOFMerge",
    "PostEffectFunctorMGF",
    "PostEffectFunctorOnce",
    "PostEffectFunctorSwitchTex",
    "PostEffectFunctorRenderStar",
    "BrightnessAndContrast",
    "ImabeBasedColorCorrect",
    "PostEffectFunctorMRT",
    "PostEffectFunctorRenderLensFlare",
    "PostEffectFunctorRenderAnamorphicStar",
    "PostEffectFunctorRenderHexDOF",
};

class PostEffectFunctorCreatorTest : public testing::Test {
protected:
    // Destroys the whole index range, including creators the test never built or has already
    // destroyed. Without this, the lookup that must fail at the start of OnlyBuiltCreatorsAreFound
    // would depend on test order.
    void TearDown() override {
        for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) zuno::DestroyPostEffectFunctorCreator(i);
    }
};

TEST_F(PostEffectFunctorCreatorTest, EachBuiltCreatorIsFoundByTheHashOfItsName) {
    for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const zuno::IPostEffectFunctorCreator* creator =
            FindPostEffectFunctorCreator(HashPostEffectParamName(name));
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(std::string(creator->name), name);
        EXPECT_EQ(creator->nameHash, HashPostEffectParamName(name));
        EXPECT_EQ(creator->GetNext(), nullptr);
    }
    // The data spells it with a b; the usual spelling names no creator.
    EXPECT_EQ(FindPostEffectFunctorCreator(HashPostEffectParamName("ImageBasedColorCorrect")), nullptr);
    EXPECT_EQ(FindPostEffectFunctorCreator(0), nullptr);
}

TEST_F(PostEffectFunctorCreatorTest, EachCreatorBuildsItsKindInPlaceOnlyForItsOwnHash) {
    for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
    // The hash of a name absent from kNames, so no creator may accept it.
    const std::uint32_t other = HashPostEffectParamName("PostEffectFunctorAppDefault");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::uint32_t hash = HashPostEffectParamName(name);
        const zuno::IPostEffectFunctorCreator* creator = FindPostEffectFunctorCreator(hash);
        ASSERT_NE(creator, nullptr);
        const std::uint32_t size = creator->GetSize(hash);
        EXPECT_GT(size, 0u);
        // A multiple of 16 lets functors be laid end to end without losing 16-byte alignment.
        EXPECT_EQ(size % 16, 0u);
        EXPECT_EQ(creator->GetSize(other), 0u);

        alignas(16) std::byte block[1024] = {};
        // Stops the test before Create could write past the end of the block.
        ASSERT_LE(size, sizeof(block));
        EXPECT_EQ(creator->Create(block, other), nullptr);
        EXPECT_EQ(creator->Create(nullptr, hash), nullptr);
        zuno::CPostEffectFunctor* functor = creator->Create(block, hash);
        // The functor must start exactly at the block's address, with no offset.
        ASSERT_EQ(static_cast<void*>(functor), static_cast<void*>(block));
        EXPECT_EQ(functor->techniqueIndex, zuno::kPostEffectIndexUnset);
        EXPECT_EQ(functor->passIndex, zuno::kPostEffectIndexUnset);
        for (std::uint8_t sub : functor->subPass) EXPECT_EQ(sub, 255);
        // The functor sits in a stack buffer, so it is ended through Destroy and not with delete.
        functor->Destroy();
    }
}

TEST_F(PostEffectFunctorCreatorTest, CreatorsChainThroughNext) {
    zuno::ConstructPostEffectFunctorCreator(0);
    zuno::ConstructPostEffectFunctorCreator(3);
    zuno::IPostEffectFunctorCreator* first = FindPostEffectFunctorCreator(HashPostEffectParamName(kNames[0]));
    zuno::IPostEffectFunctorCreator* second = FindPostEffectFunctorCreator(HashPostEffectParamName(kNames[3]));
    first->SetNext(second);
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(second->GetNext(), nullptr);
}

TEST_F(PostEffectFunctorCreatorTest, OnlyBuiltCreatorsAreFound) {
    const std::uint32_t first = HashPostEffectParamName("PostEffectFunctorDefault");
    const std::uint32_t second = HashPostEffectParamName("PostEffectFunctorDOFMerge");
    EXPECT_EQ(FindPostEffectFunctorCreator(first), nullptr);
    zuno::ConstructPostEffectFunctorCreator(1);
    // The count itself and -1 are both just outside the valid indices and must build nothing.
    zuno::ConstructPostEffectFunctorCreator(kPostEffectFunctorCreatorCount);
    zuno::ConstructPostEffectFunctorCreator(-1);
    EXPECT_EQ(FindPostEffectFunctorCreator(first), nullptr);
    zuno::IPostEffectFunctorCreator* built = FindPostEffectFunctorCreator(second);
    ASSERT_NE(built, nullptr);
    // Building it again keeps the object and its link.
    zuno::ConstructPostEffectFunctorCreator(0);
    zuno::IPostEffectFunctorCreator* other = FindPostEffectFunctorCreator(first);
    built->SetNext(other);
    zuno::ConstructPostEffectFunctorCreator(1);
    // A freshly built creator has a null link, so finding the old link shows the object was not
    // rebuilt.
    EXPECT_EQ(FindPostEffectFunctorCreator(second)->GetNext(), other);
    zuno::DestroyPostEffectFunctorCreator(1);
    // The second call finds nothing to destroy and must do no harm.
    zuno::DestroyPostEffectFunctorCreator(1);
    EXPECT_EQ(FindPostEffectFunctorCreator(second), nullptr);
}

}  // namespace
