// The post-effect system on the headless device: one system per process, the functor-creator chain, loads
// of written files into post effects (techniques, functors, textures, shared vertex shaders) and a
// technique rendered over a scene texture.
#include "engine/render/post_effect_system.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_functor_creator.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/post_effect_texture_list.h"
#include "engine/render/post_effect_vertex_shader.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tests/support/failing_allocator.h"

namespace zuno_test {
namespace {

using zuno::CPostEffect;
using zuno::CPostEffectSystem;

// A game creator of a built-in name, registered after the twelve.
class CGameDefaultCreator : public zuno::CPostEffectFunctorCreator<zuno::CPostEffectFunctorOnce> {
public:
    // The base is given the same name a built-in creator answers to, but the type argument makes
    // this one build a CPostEffectFunctorOnce. That difference in type is what lets the test tell
    // which of the two creators was used.
    CGameDefaultCreator() : CPostEffectFunctorCreator("PostEffectFunctorDefault") {}
};

// The creators are counted by walking GetNext from the first one, so the test checks the links
// themselves and not a stored number.
TEST_F(PostEffectSystemTest, OneSystemAndOneChainWhereTheBuiltInsComeFirst) {
    // Asking for a system while one exists gives back the fixture's own pointer instead of
    // building a second one.
    EXPECT_EQ(zuno::CreatePostEffectSystem(&allocator, device), system);
    EXPECT_EQ(zuno::GetPostEffectSystem(), system);
    int count = 0;
    for (auto* c = system->GetFirstCreator(); c != nullptr; c = c->GetNext()) ++count;
    EXPECT_EQ(count, zuno::kPostEffectFunctorCreatorCount);
    CGameDefaultCreator game;
    system->RegisterFunctorCreator(&game);
    // The chain runs through the creators' own next pointers, so linking the same object again
    // would corrupt the walk. The repeated call must leave the chain one longer, not two.
    system->RegisterFunctorCreator(&game);
    count = 0;
    for (auto* c = system->GetFirstCreator(); c != nullptr; c = c->GetNext()) ++count;
    EXPECT_EQ(count, zuno::kPostEffectFunctorCreatorCount + 1) << "linked once";
    // The caller supplies the storage for the functor. It is on the stack here, so the functor is
    // ended with Destroy and not with delete.
    alignas(16) unsigned char place[256];
    std::uint32_t size = 0;
    zuno::CPostEffectFunctor* functor = system->CreateFunctor(place, "PostEffectFunctorDefault", &size);
    ASSERT_NE(functor, nullptr);
    // A null cast means the object is not of the game creator's type. The search goes from the
    // front of the chain, and a later registration of the same name is not reached.
    EXPECT_EQ(dynamic_cast<zuno::CPostEffectFunctorOnce*>(functor), nullptr) << "the built-in wins";
    EXPECT_EQ(functor->refCount, 1);
    functor->Destroy();
    // An unknown name answers null and also sets size to 0, although the variable was already used
    // by the successful call above.
    EXPECT_EQ(system->CreateFunctor(place, "NoSuchFunctor", &size), nullptr);
    EXPECT_EQ(size, 0u);
    // The game creator leaves the chain with the system's own.
    zuno::GetPostEffectFunctorCreator(zuno::kPostEffectFunctorCreatorCount - 1)->SetNext(nullptr);
}

TEST_F(PostEffectSystemTest, ALoadedEffectRendersItsTechniqueOverTheScene) {
    // Taken before the first load, so that it can be compared with what remains once the effect
    // has been released.
    const std::int32_t before = allocator.BytesInUse();
    CPostEffect* effect = Load(TwoPassEffect());
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetTechniqueCount(), 1u);
    const zuno::CPostEffectTechnique* technique = effect->GetTechnique(0);
    ASSERT_EQ(technique->GetSlotCount(), 2u);
    ASSERT_NE(technique->GetSlot(1), nullptr);
    EXPECT_EQ(technique->GetSlot(1)->passIndex, 1u);
    EXPECT_EQ(technique->GetSlot(1)->textureList, effect->GetTextureList());
    const zuno::CPostEffectTextureList* list = effect->GetTextureList();
    EXPECT_EQ(list->GetInputScene(), scene) << "shared slot 0";
    ASSERT_NE(list->FindById(1), nullptr) << "the pooled work texture";
    EXPECT_EQ(list->FindById(1)->GetRecord()->width, 64);
    // Two passes with the same sampling vertex program end up with one shader object between them,
    // which the pointer comparison below shows.
    const zuno::SPostEffectRunPass& pass = effect->GetShader()->GetRunPass(0);
    ASSERT_NE(pass.vertexShader, nullptr);
    EXPECT_EQ(pass.vertexShader, effect->GetShader()->GetRunPass(1).vertexShader);
    EXPECT_NE(pass.pixelShader, nullptr);

    // The effect has one technique, so index 1 is just past the end. The refusal comes before
    // BeginFrame, so it does not depend on a frame being open.
    EXPECT_FALSE(effect->Render(nullptr, 1, nullptr)) << "no technique 1";
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // The counter is read inside the frame and used as a base, so that the check below counts the
    // draws of this Render call alone.
    const std::uint32_t draws = device->GetFrameStats().drawCalls;
    // Set to a known value first, so that finding 1 again after Render shows the caller's state
    // was restored.
    device->SetDepthWriteEnable(1);
    ASSERT_TRUE(effect->Render(scene, 0, nullptr));
    EXPECT_EQ(device->GetFrameStats().drawCalls, draws + 2) << "one quad per pass";
    EXPECT_EQ(device->GetDepthWriteEnable(), 1) << "given back";
    EXPECT_EQ(effect->GetCurrentTechnique(), 0u);
    // A null scene keeps the input scene set by the previous Render, so this call depends on the
    // one above having succeeded.
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr)) << "the last scene again";
    device->EndFrame();
    // Release returns the references left. Zero means the effect is gone here, and the bytes
    // measured next no longer include it.
    EXPECT_EQ(effect->Release(), 0);
    // What stays is the system's cached sampling shader, which the next load takes again.
    const std::int32_t cached = allocator.BytesInUse();
    EXPECT_GT(cached, before);
    // A second load and release must come back to the same byte count. If each load left something
    // of its own behind, the total would grow here.
    effect = Load(TwoPassEffect());
    ASSERT_NE(effect, nullptr);
    effect->Release();
    EXPECT_EQ(allocator.BytesInUse(), cached);
}

TEST_F(PostEffectSystemTest, EffectsShareSamplingVertexShadersButNeverUserOnes) {
    CPostEffect* first = Load(TwoPassEffect());
    CPostEffect* second = Load(TwoPassEffect());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetShader()->GetRunPass(0).vertexShader, second->GetShader()->GetRunPass(0).vertexShader);
    content::SPostEffectFile user = TwoPassEffect();
    // Record 0 is switched to the user class and the rest of the file stays the same, so the
    // differing pointers below come from the class alone.
    user.vertexRecords[0].classIndex = zuno::CPostEffectVertexShader::kUserClass;
    CPostEffect* third = Load(user);
    CPostEffect* fourth = Load(user);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(third->GetShader()->GetRunPass(0).vertexShader, fourth->GetShader()->GetRunPass(0).vertexShader);
    for (CPostEffect* effect : {first, second, third, fourth}) effect->Release();
}

TEST_F(PostEffectSystemTest, ABadFileLeavesNothingBehind) {
    struct SCase {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a single field of an otherwise good file.
        void (*change)(content::SPostEffectFile&);
    };
    const SCase cases[] = {
        {"an unknown functor name", [](content::SPostEffectFile& f) { f.passDescs[1].functor = "NoSuchFunctor"; }},
        {"vertex program kind 5", [](content::SPostEffectFile& f) { f.vertexRecords[0].kind = 5; }},
        {"vertex class 9", [](content::SPostEffectFile& f) { f.vertexRecords[0].classIndex = 9; }},
        {"pixel program code", [](content::SPostEffectFile& f) { f.pixelPrograms[1] = {1, 2, 3, 4}; }},
        {"a texture without a target description", [](content::SPostEffectFile& f) { f.textures[1].targetDesc = 0xFFFF; }},
    };
    // One baseline serves every case, so a failed load must give back whatever it built before it
    // reached the bad field. That includes a cached sampling shader, which a successful load would
    // leave in place.
    const std::int32_t before = allocator.BytesInUse();
    for (const SCase& c : cases) {
        // A new file is made for each case, so that the changes do not add up and each refusal has
        // a single cause.
        content::SPostEffectFile file = TwoPassEffect();
        c.change(file);
        EXPECT_EQ(Load(file), nullptr) << c.what;
        EXPECT_EQ(allocator.BytesInUse(), before) << c.what;
    }
    content::SPostEffectFile noFunctor = TwoPassEffect();
    noFunctor.passDescs[1].functor.clear();
    CPostEffect* effect = Load(noFunctor);
    ASSERT_NE(effect, nullptr) << "an empty functor name gives a pass without a functor";
    // The pass is still part of the technique but its slot is null, so code that walks the slots
    // has to expect null entries.
    EXPECT_EQ(effect->GetTechnique(0)->GetSlot(1), nullptr);
    effect->Release();
}

}  // namespace
}  // namespace zuno_test
