/*
 * Keeps a fixed table of creators, one per functor kind, each built in place in static storage and
 * found by the hash of its name. An index selects the builder, the storage slot and the pointer
 * together, so the three arrays must stay in the same order. A creator can be found only between
 * its construct and destroy calls, and a null pointer marks a slot with no live object.
 */
#include "engine/render/post_effect_functor_creator.h"

#include <cstddef>

#include "engine/render/post_effect_dof_functor.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_glare_functor.h"
#include "engine/render/post_effect_star_functor.h"

namespace zuno {
namespace {

using BuildCreator = IPostEffectFunctorCreator* (*)(void* place);

// Every slot is sized for the default functor's creator, so the assertion stops the build if
// another kind's creator differs in size and might not fit.
template <class TFunctor>
IPostEffectFunctorCreator* Build(void* place, const char* name) {
    static_assert(sizeof(CPostEffectFunctorCreator<TFunctor>) == sizeof(CPostEffectFunctorCreator<CPostEffectFunctorDefault>));
    return new (place) CPostEffectFunctorCreator<TFunctor>(name);
}

// As the post-effect files spell them: "ImabeBasedColorCorrect" is matched as written.
constexpr BuildCreator kBuilders[kPostEffectFunctorCreatorCount] = {
    [](void* p) { return Build<CPostEffectFunctorDefault>(p, "PostEffectFunctorDefault"); },
    [](void* p) { return Build<CPostEffectFunctorDOFMerge>(p, "PostEffectFunctorDOFMerge"); },
    [](void* p) { return Build<CPostEffectFunctorMGF>(p, "PostEffectFunctorMGF"); },
    [](void* p) { return Build<CPostEffectFunctorOnce>(p, "PostEffectFunctorOnce"); },
    [](void* p) { return Build<CPostEffectFunctorSwitchTex>(p, "PostEffectFunctorSwitchTex"); },
    [](void* p) { return Build<CPostEffectFunctorRenderStarBase>(p, "PostEffectFunctorRenderStar"); },
    [](void* p) { return Build<CBrightnessAndContrastFunctor>(p, "BrightnessAndContrast"); },
    [](void* p) { return Build<CImageBasedColorCorrectFunctor>(p, "ImabeBasedColorCorrect"); },
    [](void* p) { return Build<CPostEffectFunctorMRT>(p, "PostEffectFunctorMRT"); },
    [](void* p) { return Build<CPostEffectFunctorRenderLensFlare>(p, "PostEffectFunctorRenderLensFlare"); },
    [](void* p) {
        return Build<CPostEffectFunctorRenderAnamorphicStarBase>(p, "PostEffectFunctorRenderAnamorphicStar");
    },
    [](void* p) { return Build<CPostEffectFunctorRenderHexDOFBase>(p, "PostEffectFunctorRenderHexDOF"); },
};

// Static storage, so that building the creators allocates nothing.
using CreatorStorage = CPostEffectFunctorCreator<CPostEffectFunctorDefault>;
// Raw bytes, aligned for a creator; no constructor runs until a slot is asked for.
alignas(CreatorStorage) std::byte g_storage[kPostEffectFunctorCreatorCount][sizeof(CreatorStorage)];
IPostEffectFunctorCreator* g_creators[kPostEffectFunctorCreatorCount] = {};

// The index is signed, so negative values need their own test.
bool IsCreatorIndex(int index) {
    return index >= 0 && index < kPostEffectFunctorCreatorCount;
}

}  // namespace

// Constructing a live slot again does nothing, which keeps a second object from being built over
// the first.
void ConstructPostEffectFunctorCreator(int index) {
    if (!IsCreatorIndex(index) || g_creators[index] != nullptr) return;
    g_creators[index] = kBuilders[index](g_storage[index]);
}

void DestroyPostEffectFunctorCreator(int index) {
    if (!IsCreatorIndex(index) || g_creators[index] == nullptr) return;
    // The destructor is called directly because the object came from placement new in static
    // storage; delete would try to free that memory.
    g_creators[index]->~IPostEffectFunctorCreator();
    // Clearing the pointer hides the creator from lookups and lets the slot be constructed again.
    g_creators[index] = nullptr;
}

IPostEffectFunctorCreator* GetPostEffectFunctorCreator(int index) {
    return IsCreatorIndex(index) ? g_creators[index] : nullptr;
}

// A linear scan in index order that skips empty slots. If two names shared a hash, the lower index
// would win; null means that no live creator matches.
IPostEffectFunctorCreator* FindPostEffectFunctorCreator(std::uint32_t hash) {
    for (IPostEffectFunctorCreator* creator : g_creators) {
        if (creator != nullptr && creator->nameHash == hash) return creator;
    }
    return nullptr;
}

}  // namespace zuno
