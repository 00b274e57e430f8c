// The depth-of-field functors drawn on the headless device from a loaded post effect: the merge's lookup
// textures, filled from the camera values and drawn into the scene's alpha, and the hexagonal blur's six
// passes into its two outputs.
#include "engine/render/post_effect_dof_functor.h"

#include <array>
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_list.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9Texture;

// Pi over 180, which turns 120 degrees into about 2.0944 radians.
constexpr float kDegToRad = 0.017453292f;

// The merge over the camera values (focus 10, field of view 1, aperture 0.5, clip planes 1 and 100),
// with a "texWeight" lookup of 111 x 1 (format 24) read by the pass's second sampler unless told not to.
content::SPostEffectFile MergeEffect(bool withWeight) {
    content::SPostEffectFile f = FunctorEffect("PostEffectFunctorDOFMerge", {0.0f, 0.0f, 0.0f, 0.0f});
    const std::pair<const char*, float> camera[] = {{"CAMERA_PARAM_EYE_TO_AT_LENGTH", 10.0f},
                                                     {"CAMERA_PARAM_FOV", 1.0f},
                                                     {"CAMERA_PARAM_APERTURE", 0.5f},
                                                     {"CAMERA_PARAM_NEAR", 1.0f},
                                                     {"CAMERA_PARAM_FAR", 100.0f}};
    for (const auto& [semantic, value] : camera) {
        // Type code 21 goes with a single float here. Each parameter needs a mask row at the same
        // index, so the two lists grow together; the zero masks assign these values to no pass, as
        // the functor reads them from the container itself.
        f.params.push_back({std::string("g_") + semantic, semantic, 21, 1, true, 0xFFFF, Floats({value})});
        f.paramMasks.push_back({0, 0, 0});
    }
    if (withWeight) {
        // FunctorEffect already lists textures 0 to 3 and target descriptions 0 and 1, so this
        // texture becomes number 4 and its description number 2. The sampler's leading 4 points
        // back at the texture, so adding entries to FunctorEffect means changing these numbers
        // too.
        f.textures.push_back({"texWeight", "", 5, 2});
        f.targetDescs.push_back({24, 111, 1, 0, 0, 0, 0, 0, 0});
        f.samplers.push_back({"sSecond", {4, 0, 0, 1, 1}});
        f.samplerMasks.push_back({0x1, 0, 0});
    }
    return f;
}

// Adds a parameter container and short accessors to the drawing fixture. The accessors look up
// what was bound at a given draw in the frame log, not what the device has bound now.
class PostEffectDofTest : public PostEffectDrawTest {
protected:
    void TearDown() override {
        // The container was built from the loaded effect, so it goes before the base teardown
        // releases that effect.
        if (container != nullptr) container->Release();
        PostEffectDrawTest::TearDown();
    }
    template <class T>
    T* Functor() {
        // Gives null when the first slot of technique 0 holds another functor type, so a test can
        // assert on the type as well. Load must have succeeded before.
        return dynamic_cast<T*>(effect->GetTechnique(0)->GetSlot(0));
    }
    // Needs a loaded effect, because both the size and the contents depend on it. Call it once per
    // test: the member keeps one container, and TearDown releases that one.
    zuno::CPostEffectParamContainer* MakeContainer() {
        container = zuno::CPostEffectParamContainer::CreateParamContainer(
            &containerAllocator, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
        return container;
    }
    CDX9Texture* ListTexture(std::uint32_t id) const { return effect->GetTextureList()->FindById(id); }
    const d3d9::SDrawRecord& Draw(std::size_t i) const { return Log().Draws()[i]; }
    d3d9::IDirect3DSurface9* Target(std::size_t draw, int t) const {
        return Log().Bindings(Draw(draw)).renderTargets[t];
    }
    const d3d9::IDirect3DBaseTexture9* Sampled(std::size_t draw, int sampler) const {
        return Log().Textures(Draw(draw)).textures[sampler];
    }
    // The frame log records raw D3D textures, so engine textures are compared through their
    // record.
    static const d3d9::IDirect3DBaseTexture9* Read(const CDX9Texture* texture) { return texture->GetRecord()->texture; }

    // Keeps container memory apart from the base fixture's allocator, which must report zero bytes
    // in use at teardown.
    CFailingAllocator containerAllocator{1 << 16};
    zuno::CPostEffectParamContainer* container = nullptr;
};

TEST_F(PostEffectDofTest, TheMergeFillsItsLookupAndDrawsIntoTheScenesAlpha) {
    ASSERT_NE(Load(MergeEffect(true)), nullptr);
    auto* merge = Functor<zuno::CPostEffectFunctorDOFMerge>();
    ASSERT_NE(merge, nullptr);
    for (CDX9Texture* lookup : merge->lookups) {
        ASSERT_NE(lookup, nullptr);
        EXPECT_EQ(lookup->GetRecord()->width, 111);
        EXPECT_EQ(lookup->GetRecord()->GetFormat(), 15u) << "format 24 is made as 15";
    }
    ASSERT_NE(MakeContainer(), nullptr);
    // Turns colour and alpha writes on first, so that the alpha-only mask during the draw and the
    // restored value afterwards both differ visibly from doing nothing.
    device->SetColorWriteEnable(0, 1, 1);

    // Logging begins after loading, so only calls made by the render are counted.
    LogCalls({{scene, "scene"}});
    ASSERT_TRUE(effect->Render(nullptr, 0, container));
    // The pass description from FunctorEffect asks for a clear, so an empty result shows that the
    // functor left it out.
    EXPECT_TRUE(TakeClears().empty()) << "the scene keeps its colours";
    ASSERT_EQ(Log().Draws().size(), 1u);
    EXPECT_EQ(Target(0, 0), Surface(scene));
    EXPECT_EQ(Log().RenderStates(Draw(0)).values[d3d9::D3DRS_COLORWRITEENABLE], 8u) << "alpha only";
    EXPECT_EQ(Sampled(0, 1), Read(merge->lookups[0])) << "bound as texWeight";
    EXPECT_EQ(device->GetColorWriteRgb(0), 1) << "restored";
    // The index already names the lookup for the next frame: 0 was drawn, so it is now 1.
    EXPECT_EQ(merge->currentLookup, 1);

    // Texel t stands for depth t / 110: texel 0 is the far plane, texel 10 the focus, the last the near.
    d3d9::SContentView view{};
    ASSERT_TRUE(d3d9::ViewTextureContents(merge->lookups[0]->GetRecord()->texture, 0, 0, &view));
    EXPECT_GT(view.data[0], 127) << "blurred behind the focus";
    // With near 1 and far 100, distance 10 has a reversed depth of 1 * (100 - 10) / (10 * (100 -
    // 1)) = 1/11. That equals 10/110, so the focus falls exactly on texel 10.
    EXPECT_EQ(view.data[10], 127) << "sharp at the focus";
    EXPECT_LT(view.data[110], 127) << "blurred in front of it";

    ASSERT_TRUE(effect->Render(nullptr, 0, container));
    EXPECT_EQ(Sampled(1, 1), Read(merge->lookups[1])) << "the lookups alternate between frames";
    EXPECT_EQ(merge->currentLookup, 0);
}

TEST_F(PostEffectDofTest, TheMergeWithoutACameraValueDrawsNothing) {
    content::SPostEffectFile file = MergeEffect(true);
    // This relies on MergeEffect adding the far plane last, which makes it the back of the list.
    file.params.back().typeCode = 42;  // the far plane as an integer
    ASSERT_NE(Load(file), nullptr);
    ASSERT_NE(MakeContainer(), nullptr);
    device->SetColorWriteEnable(0, 1, 1);
    auto* merge = Functor<zuno::CPostEffectFunctorDOFMerge>();
    // Execute is called directly so that its own result can be checked.
    EXPECT_FALSE(merge->Execute(container, device, effect->GetShader()));
    EXPECT_FALSE(merge->Execute(nullptr, device, effect->GetShader())) << "no container, no camera";
    EXPECT_TRUE(Log().Draws().empty());
    EXPECT_EQ(device->GetColorWriteRgb(0), 1) << "left as it was";
    // A failed call does not advance the index, so the alternation stays in step with the frames
    // drawn.
    EXPECT_EQ(merge->currentLookup, 0);
}

TEST_F(PostEffectDofTest, AnEffectWithoutALookupOnlyDrawsTheMergePass) {
    ASSERT_NE(Load(MergeEffect(false)), nullptr);
    auto* merge = Functor<zuno::CPostEffectFunctorDOFMerge>();
    EXPECT_EQ(merge->lookups[0], nullptr);
    // No container is passed either: the camera values matter only when there is a lookup to fill.
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    ASSERT_EQ(Log().Draws().size(), 1u);
    EXPECT_EQ(Target(0, 0), Surface(scene));
}

TEST_F(PostEffectDofTest, TheHexagonalBlurTurnsByThirdsIntoTwoOutputs) {
    // The arguments 2 and 3 are the list ids of the second output and of source B, both fetched
    // below. The first output is the pass's own output target, id 1.
    content::SPostEffectFile file = FunctorEffect("PostEffectFunctorRenderHexDOF", {2.0f, 0.0f, 3.0f, 0.0f});
    file.samplers.push_back({"sSecond", {3, 0, 0, 1, 1}});
    file.samplerMasks.push_back({0x1, 0, 0});
    ASSERT_NE(Load(file), nullptr);
    auto* hex = Functor<zuno::CPostEffectFunctorRenderHexDOFBase>();
    ASSERT_NE(hex, nullptr);
    CDX9Texture* work[2] = {hex->textures[0], hex->textures[1]};
    ASSERT_NE(work[0], nullptr);
    EXPECT_EQ(work[1]->GetRecord()->width, 640) << "working textures like source A";
    CDX9Texture* sourceB = ListTexture(3);
    CDX9Texture* outputs[2] = {ListTexture(1), ListTexture(2)};

    LogCalls({{work[0], "work0"}, {outputs[0], "out"}});
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    // The working texture is cleared for each of the three directions, but the output only once,
    // before the first. A clear per direction would wipe the sums built up so far.
    const std::map<std::string, int> clears = {{"work0 0xff204060", 3}, {"out 0xff204060", 1}};
    EXPECT_EQ(TakeClears(), clears) << "the directions add up in the outputs";
    ASSERT_EQ(Log().Draws().size(), 6u);
    // Rows are steps and columns are directions. The second step of a direction always runs 120
    // degrees ahead of its first.
    const float degrees[2][3] = {{0.0f, 120.0f, 240.0f}, {120.0f, 240.0f, 360.0f}};
    for (std::size_t draw = 0; draw < 6; ++draw) {
        // Draws come in pairs: 0 and 1 belong to direction 0, 2 and 3 to direction 1, 4 and 5 to
        // direction 2.
        const int direction = static_cast<int>(draw / 2);
        const int step = static_cast<int>(draw % 2);
        // The first step goes from the scene and source B into the working textures, the second
        // from those into the outputs.
        EXPECT_EQ(Target(draw, 0), Surface(step == 0 ? work[0] : outputs[0])) << draw;
        EXPECT_EQ(Target(draw, 1), Surface(step == 0 ? work[1] : outputs[1])) << draw;
        EXPECT_EQ(Sampled(draw, 0), Read(step == 0 ? scene : work[0])) << draw;
        EXPECT_EQ(Sampled(draw, 1), Read(step == 0 ? sourceB : work[1])) << draw;
        d3d9::SShaderConstants c{};
        Log().GetConstants(Draw(draw), &c);
        const float angle = degrees[step][direction] * kDegToRad;
        // Offsets are in texture units, with the first sample half a texel and the second one and
        // a half texels along the direction. For draw 2 the angle is 120 degrees, so x is 0.5 *
        // 0.866 / 640, about 0.00068.
        EXPECT_NEAR(c.vertexFloat[2][0], 0.5f * std::sin(angle) / 640.0f, 1e-6f) << draw;
        EXPECT_NEAR(c.vertexFloat[2][1], 0.5f * std::cos(angle) / 480.0f, 1e-6f) << draw;
        EXPECT_NEAR(c.vertexFloat[2][3], 1.5f * std::cos(angle) / 480.0f, 1e-6f) << draw;
        // Register 9 is g_fWeight in FunctorEffect's pixel program. Each direction adds a third to
        // the output, so the three together keep a total weight of one.
        EXPECT_FLOAT_EQ(c.pixelFloat[9][0], step == 1 ? 1.0f / 3.0f : 1.0f) << draw;
    }
}

TEST_F(PostEffectDofTest, TheHexagonalBlurGivesTheSecondTargetTheFirstsWritesWhileItDraws) {
    ASSERT_NE(Load(FunctorEffect("PostEffectFunctorRenderHexDOF", {2.0f, 0.0f, 3.0f, 0.0f})), nullptr);
    auto* hex = Functor<zuno::CPostEffectFunctorRenderHexDOFBase>();
    CDX9Texture* targets[2] = {ListTexture(1), ListTexture(2)};
    zuno::CDX9Surface* surfaces[2] = {targets[0]->GetSurfaces(), targets[1]->GetSurfaces()};
    ASSERT_TRUE(device->PushRenderTargets(surfaces, 2, true));
    // The two targets get different colour masks, since with equal ones the copy to target 1 could
    // not be seen.
    device->SetColorWriteEnable(0, 0, 1);
    device->SetColorWriteEnable(1, 1, 1);
    // PreRender and PostRender are called without a draw between them, to look at the state that a
    // draw would see.
    ASSERT_TRUE(hex->PreRender(nullptr, device, effect->GetShader()));
    EXPECT_EQ(device->GetColorWriteRgb(1), 0);
    EXPECT_EQ(device->GetColorWriteAlpha(1), 1);
    ASSERT_TRUE(hex->PostRender(nullptr, device, effect->GetShader()));
    EXPECT_EQ(device->GetColorWriteRgb(1), 1) << "restored";
    device->PopRenderTargets();

    // Source B outside the list: nothing is drawn.
    hex->sourceIdB = 9;
    // The effect lists only ids 0 to 3, so id 9 finds no texture and Execute fails before drawing.
    EXPECT_FALSE(hex->Execute(nullptr, device, effect->GetShader()));
    EXPECT_TRUE(Log().Draws().empty());
}

}  // namespace
}  // namespace zuno_test
