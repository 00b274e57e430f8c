#include "engine/render/post_effect_functor_creator.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/render/post_effect_param_hash.h"

namespace {

using zuno::FindPostEffectFunctorCreator;
using zuno::HashPostEffectParamName;
using zuno::kPostEffectFunctorCreatorCount;

class PostEffectFunctorCreatorTest : public testing::Test {
protected:
    void TearDown() override {
        for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) zuno::DestroyPostEffectFunctorCreator(i);
    }
};

TEST_F(PostEffectFunctorCreatorTest, EachBuiltCreatorIsFoundByTheHashOfItsName) {
    const char* const names[kPostEffectFunctorCreatorCount] = {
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
    for (int i = 0; i < kPostEffectFunctorCreatorCount; ++i) zuno::ConstructPostEffectFunctorCreator(i);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const zuno::IPostEffectFunctorCreator* creator =
            FindPostEffectFunctorCreator(HashPostEffectParamName(name));
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(std::string(creator->name), name);
        EXPECT_EQ(creator->nameHash, HashPostEffectParamName(name));
        EXPECT_EQ(creator->next, nullptr);
    }
    // The data spells it with a b; the usual spelling names no creator.
    EXPECT_EQ(FindPostEffectFunctorCreator(HashPostEffectParamName("ImageBasedColorCorrect")), nullptr);
    EXPECT_EQ(FindPostEffectFunctorCreator(0), nullptr);
}

TEST_F(PostEffectFunctorCreatorTest, OnlyBuiltCreatorsAreFound) {
    const std::uint32_t first = HashPostEffectParamName("PostEffectFunctorDefault");
    const std::uint32_t second = HashPostEffectParamName("PostEffectFunctorDOFMerge");
    EXPECT_EQ(FindPostEffectFunctorCreator(first), nullptr);
    zuno::ConstructPostEffectFunctorCreator(1);
    zuno::ConstructPostEffectFunctorCreator(kPostEffectFunctorCreatorCount);
    zuno::ConstructPostEffectFunctorCreator(-1);
    EXPECT_EQ(FindPostEffectFunctorCreator(first), nullptr);
    zuno::IPostEffectFunctorCreator* built = FindPostEffectFunctorCreator(second);
    ASSERT_NE(built, nullptr);
    // Building it again keeps the object and its link.
    zuno::IPostEffectFunctorCreator other("other");
    built->next = &other;
    zuno::ConstructPostEffectFunctorCreator(1);
    EXPECT_EQ(FindPostEffectFunctorCreator(second)->next, &other);
    zuno::DestroyPostEffectFunctorCreator(1);
    zuno::DestroyPostEffectFunctorCreator(1);
    EXPECT_EQ(FindPostEffectFunctorCreator(second), nullptr);
}

}  // namespace
