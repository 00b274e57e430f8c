// The star and anamorphic star drawn on the headless device from a loaded post effect: their working
// textures, the three passes of every streak with their targets, sources, taps, weights and blending, and
// what they refuse.
#include "engine/render/post_effect_star_functor.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_list.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"

namespace zuno_test {
namespace {

// Loads effects that hold a single streak functor, renders them on the headless device and checks
// each recorded draw. A streak takes three passes that hand the image on, from the scene through
// two working textures into the output, where the streaks add up. The star has as many streaks as
// its first argument says, the anamorphic star two opposite ones. Draws are recorded in order, so
// a draw's index gives both its streak and its pass. The remaining tests cover settings, constants
// and source ids that are refused.
constexpr float kDegToRad = 0.017453292f;

class PostEffectStreakTest : public PostEffectDrawTest {
protected:
    template <class T>
    T* Functor() {
        // The cast yields null when the functor made from the effect's name is of another type.
        return dynamic_cast<T*>(effect->GetTechnique(0)->GetSlot(0));
    }
    zuno::CDX9Texture* Output() const { return effect->GetTextureList()->FindById(1); }
    // Reads the registers as they stood at that draw, not as they are now. The index is not
    // checked, so tests assert the number of draws first.
    d3d9::SShaderConstants Constants(std::size_t draw) const {
        d3d9::SShaderConstants c{};
        Log().GetConstants(Log().Draws()[draw], &c);
        return c;
    }
    d3d9::IDirect3DSurface9* Target(std::size_t draw) const {
        return Log().Bindings(Log().Draws()[draw]).renderTargets[0];
    }
    d3d9::IDirect3DBaseTexture9* Sampled(std::size_t draw) const {
        return Log().Textures(Log().Draws()[draw]).textures[0];
    }
};

TEST_F(PostEffectStreakTest, TheStarDrawsEachLineInThreePassesAddedIntoTheOutput) {
    ASSERT_NE(Load(FunctorEffect("PostEffectFunctorRenderStar", {4.0f, 0.0f, 0.0f, 0.0f})), nullptr);
    auto* star = Functor<zuno::CPostEffectFunctorRenderStarBase>();
    ASSERT_NE(star, nullptr);
    zuno::CDX9Texture* work[2] = {star->textures[0], star->textures[1]};
    ASSERT_NE(work[0], nullptr);
    ASSERT_NE(work[1], nullptr);
    // They have to be two separate textures, because the second pass reads the first while it
    // writes the second.
    EXPECT_NE(work[0], work[1]);
    EXPECT_EQ(work[0]->GetRecord()->width, 640) << "working textures of the source's size";
    EXPECT_EQ(work[1]->GetRecord()->height, 480);
    ASSERT_NE(Output(), nullptr);

    LogCalls({{work[0], "work0"}, {work[1], "work1"}, {Output(), "out"}});
    const std::uint32_t blend = device->GetBlendState();
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    const std::map<std::string, int> clears = TakeClears();
    ASSERT_EQ(Log().Draws().size(), 12u) << "4 lines of 3 passes";
    // Both arrays are indexed by pass: scene to work 0, work 0 to work 1, work 1 to the output.
    const d3d9::IDirect3DBaseTexture9* reads[3] = {scene->GetRecord()->texture, work[0]->GetRecord()->texture,
                                                   work[1]->GetRecord()->texture};
    const d3d9::IDirect3DSurface9* writes[3] = {Surface(work[0]), Surface(work[1]), Surface(Output())};
    // Four lines lie 360 / 4 = 90 degrees apart, starting at 25.
    const float lineDegrees[4] = {25.0f, 115.0f, 205.0f, 295.0f};
    for (std::size_t draw = 0; draw < 12; ++draw) {
        const std::size_t line = draw / 3;
        const std::size_t pass = draw % 3;
        EXPECT_EQ(Sampled(draw), reads[pass]) << draw;
        EXPECT_EQ(Target(draw), writes[pass]) << draw;
        const d3d9::SRenderStateBlock& states = Log().RenderStates(Log().Draws()[draw]);
        EXPECT_EQ(states.values[d3d9::D3DRS_ALPHABLENDENABLE], 1u) << "additive";
        EXPECT_EQ(states.values[d3d9::D3DRS_SRCBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_ONE));
        EXPECT_EQ(states.values[d3d9::D3DRS_DESTBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_ONE));
        const d3d9::SShaderConstants c = Constants(draw);
        EXPECT_FLOAT_EQ(c.pixelFloat[8][0], pass == 2 ? 0.25f : 1.0f) << "merge weight 1 / lines in the last pass";
        // Tap 1 (the second half of the first offset vector) steps along the line, 8 times further a pass.
        const float angle = lineDegrees[line] * kDegToRad;
        // The reach is 0.3, 2.4 and 19.2 pixels in passes 0, 1 and 2; dividing by 640 and 480
        // below turns it into texture coordinates.
        const float reach = 0.3f * std::pow(8.0f, static_cast<float>(pass));
        EXPECT_NEAR(c.vertexFloat[2][0], 0.0f, 1e-7f);
        EXPECT_NEAR(c.vertexFloat[2][2], std::sin(angle) * reach / 640.0f, 1e-6f) << draw;
        EXPECT_NEAR(c.vertexFloat[2][3], std::cos(angle) * reach / 480.0f, 1e-6f) << draw;
        // The expected weights are computed from the functor's own settings, so this checks that
        // they reach pixel registers 0 to 7, not the formula itself.
        zuno::SStarSamples samples;
        zuno::ComputeStarSamples(star->settings, static_cast<std::int32_t>(line), static_cast<std::int32_t>(pass),
                                 640.0f, 480.0f, &samples);
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(c.pixelFloat[k][1], samples.weights[k][1]) << draw;
        EXPECT_EQ(c.pixelFloat[0][3], 0.0f);
    }
    // The output is cleared once for all four lines, since another clear would wipe the lines
    // already added.
    const std::map<std::string, int> expected = {
        {"work0 0xff204060", 4}, {"work1 0xff204060", 4}, {"out 0xff204060", 1}};
    EXPECT_EQ(clears, expected) << "each line clears its working textures; the lines add up in the output";
    EXPECT_EQ(device->GetBlendState(), blend) << "the technique gives back the blending it found";
}

TEST_F(PostEffectStreakTest, TheAnamorphicStarDrawsTwoStreaksAlongU) {
    ASSERT_NE(Load(FunctorEffect("PostEffectFunctorRenderAnamorphicStar", {0.0f, 0.0f, 0.0f, 0.0f})), nullptr);
    auto* anamorphic = Functor<zuno::CPostEffectFunctorRenderAnamorphicStarBase>();
    ASSERT_NE(anamorphic, nullptr);
    LogCalls({{Output(), "out"}});
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    // On a map, [] gives 0 for a key that is absent, so a missing clear fails the comparison.
    EXPECT_EQ(TakeClears()["out 0xff204060"], 1);
    ASSERT_EQ(Log().Draws().size(), 6u);
    for (std::size_t draw = 0; draw < 6; ++draw) {
        // Draws 0 to 2 make the streak towards +U, draws 3 to 5 the one towards -U.
        const float side = draw < 3 ? 1.0f : -1.0f;
        const float reach = 0.3f * std::pow(8.0f, static_cast<float>(draw % 3));
        const d3d9::SShaderConstants c = Constants(draw);
        EXPECT_NEAR(c.vertexFloat[2][2], side * reach / 640.0f, 1e-6f) << draw;
        EXPECT_EQ(c.vertexFloat[2][3], 0.0f);
        EXPECT_FLOAT_EQ(c.pixelFloat[8][0], draw % 3 == 2 ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(c.pixelFloat[0][0], 0.63f);
    }
    EXPECT_EQ(Target(2), Surface(Output()));
    EXPECT_EQ(Target(5), Surface(Output()));
    EXPECT_EQ(Sampled(4), anamorphic->textures[0]->GetRecord()->texture);
}

TEST_F(PostEffectStreakTest, SettingsOutOfRangeOrAMissingConstantDrawNothingMore) {
    // The length is checked before anything is drawn.
    content::SPostEffectFile file = FunctorEffect("PostEffectFunctorRenderStar", {4.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(Load(file), nullptr);
    // Changed after the load, so it is Execute that has to catch it; the slot is called directly
    // to see its own result.
    Functor<zuno::CPostEffectFunctorRenderStarBase>()->settings.length = -1.0f;
    EXPECT_FALSE(effect->GetTechnique(0)->GetSlot(0)->Execute(nullptr, device, effect->GetShader()));
    EXPECT_TRUE(Log().Draws().empty());

    // Without "g_fStarMergeWeight" the first pass ends before its quad.
    file.params.erase(file.params.begin() + 1);
    // The masks run parallel to the parameters, so entry 1 has to go from both.
    file.paramMasks.erase(file.paramMasks.begin() + 1);
    ASSERT_NE(Load(file), nullptr);
    EXPECT_FALSE(effect->GetTechnique(0)->GetSlot(0)->Execute(nullptr, device, effect->GetShader()));
    EXPECT_TRUE(Log().Draws().empty());
    EXPECT_EQ(effect->GetShader()->GetCurrentPass(), -1) << "the pass it began is ended";
}

TEST_F(PostEffectStreakTest, ASourceOutsideTheTextureListRefusesTheLoad) {
    struct SCase {
        const char* functor;
        std::array<float, 4> args;  // the source id is 7
    };
    // The id is the star's second argument, after its line count, but the anamorphic star's first.
    const SCase cases[] = {{"PostEffectFunctorRenderStar", {4.0f, 7.0f, 0.0f, 0.0f}},
                           {"PostEffectFunctorRenderAnamorphicStar", {7.0f, 0.0f, 0.0f, 0.0f}}};
    const std::int32_t before = allocator.BytesInUse();
    for (const SCase& c : cases) {
        // Both failed loads are measured against the same starting count, so a leak in the first
        // would show in the second too.
        EXPECT_EQ(Load(FunctorEffect(c.functor, c.args)), nullptr) << c.functor;
        EXPECT_EQ(allocator.BytesInUse(), before) << c.functor;
    }
}

}  // namespace
}  // namespace zuno_test
