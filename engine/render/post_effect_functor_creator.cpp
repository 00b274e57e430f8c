#include "engine/render/post_effect_functor_creator.h"

#include <cstddef>
#include <new>

#include "engine/render/post_effect_param_hash.h"

namespace zuno {
namespace {

// As the post-effect files spell them: "ImabeBasedColorCorrect" is matched as written.
constexpr const char* kCreatorNames[kPostEffectFunctorCreatorCount] = {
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

// Static storage, so that building the creators allocates nothing.
alignas(IPostEffectFunctorCreator)
    std::byte g_storage[kPostEffectFunctorCreatorCount][sizeof(IPostEffectFunctorCreator)];
IPostEffectFunctorCreator* g_creators[kPostEffectFunctorCreatorCount] = {};

bool IsCreatorIndex(int index) {
    return index >= 0 && index < kPostEffectFunctorCreatorCount;
}

}  // namespace

IPostEffectFunctorCreator::IPostEffectFunctorCreator(const char* name)
    : name(name), nameHash(HashPostEffectParamName(name)) {}

void ConstructPostEffectFunctorCreator(int index) {
    if (!IsCreatorIndex(index) || g_creators[index] != nullptr) return;
    g_creators[index] = new (g_storage[index]) IPostEffectFunctorCreator(kCreatorNames[index]);
}

void DestroyPostEffectFunctorCreator(int index) {
    if (!IsCreatorIndex(index) || g_creators[index] == nullptr) return;
    g_creators[index]->~IPostEffectFunctorCreator();
    g_creators[index] = nullptr;
}

IPostEffectFunctorCreator* FindPostEffectFunctorCreator(std::uint32_t hash) {
    for (IPostEffectFunctorCreator* creator : g_creators) {
        if (creator != nullptr && creator->nameHash == hash) return creator;
    }
    return nullptr;
}

}  // namespace zuno
