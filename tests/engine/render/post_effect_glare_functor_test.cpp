// The glare pyramid and the lens flare drawn on the headless device from a loaded post effect: the
// pyramid's levels and their textures, its down-sampling, blur and composite passes, how it stops when a
// level cannot be made, and the lens flare's ghosts.
#include "engine/render/post_effect_glare_functor.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/post_effect_texture_list.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9Texture;
using zuno::CPostEffectFunctorMGF;

// The pyramid's pass 0 reads the scene and writes texture 1 (width x height); its blur passes 1 to 3
// read textures 1 to 3 and write textures 2 to 4, texture 4 being the composite output.
content::SPostEffectFile PyramidEffect(std::uint32_t width, std::uint32_t height) {
    // The fixture's file already holds one pass and the scene's sampler. The lines below widen it
    // to four passes, and the tables have to grow together: one sampler, one pass and one
    // description for each of the blurs.
    content::SPostEffectFile f = FunctorEffect("PostEffectFunctorMGF", {0.0f, 0.0f, 0.0f, 0.0f});
    // Target description 0 serves texture 1 and also the added sGlare, so the width and height
    // given here set the size of level 0's steps and of the composite output alike.
    f.targetDescs[0].width = width;
    f.targetDescs[0].height = height;
    f.textures.push_back({"sGlare", "", 3, 0});
    // Sampler t reads texture t. With the fixture's sampler in front, sampler index and pass index
    // agree, which the masks below rely on.
    for (std::uint32_t t = 1; t < 4; ++t) f.samplers.push_back({"sSource", {t, 1, 1, 1, 1}});
    // One mask for each sampler, with bit p standing for pass p. Sampler 2 has 0x4, so pass 2
    // alone binds it and reads texture 2. The parameter masks are 0xF because all four passes use
    // each of the three parameters.
    f.samplerMasks = {{0x1, 0, 0}, {0x2, 0, 0}, {0x4, 0, 0}, {0x8, 0, 0}};
    f.paramMasks = {{0xF, 0, 0}, {0xF, 0, 0}, {0xF, 0, 0}};
    f.techniques[0].passCount = 4;
    f.passes = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    for (std::uint8_t k = 1; k < 4; ++k) {
        // Pass 0's description lists passes 1 to 3 as its sub-passes, so the functor made for pass
        // 0 takes the blurs over. Their own descriptions carry an empty functor name and only say
        // where each one writes: pass k into texture k + 1.
        f.passDescs[0].desc.subPasses[k] = k;
        f.passDescs.push_back({"", PostEffectPassDesc(static_cast<std::uint16_t>(k + 1), 0xFFFF)});
    }
    return f;
}

// Hands the textures of a creator on, refusing the refuse-th request.
class CRefusingCreator : public zuno::IPostEffectTextureCreator {
public:
    // The refused request is counted from 1, and exactly one is refused: those after it reach the
    // inner creator again. A builder that carried on after the null would therefore get textures,
    // and the tests would see them. The inner creator is borrowed, not owned.
    CRefusingCreator(zuno::IPostEffectTextureCreator* inner, int refuse) : inner(inner), refuse(refuse) {}
    void ResetUsage() override { inner->ResetUsage(); }
    CDX9Texture* CreateTexture(std::int32_t width, std::int32_t height, std::uint32_t format, std::uint8_t flag,
                               std::uint8_t targetByte, std::uint8_t usageByte, std::uint32_t kind) override {
        if (++requests == refuse) return nullptr;
        return inner->CreateTexture(width, height, format, flag, targetByte, usageByte, kind);
    }
    CDX9Texture* FindTexture(std::int32_t width, std::int32_t height, std::uint32_t format,
                             std::uint8_t flag) override {
        // Looking up an existing texture does not count as a request, so the number given as
        // refuse refers to creations only.
        return inner->FindTexture(width, height, format, flag);
    }

private:
    zuno::IPostEffectTextureCreator* inner;
    int refuse;
    int requests = 0;
};

class PostEffectGlareTest : public PostEffectDrawTest {
protected:
    // Gives null when slot 0 holds a functor of another type, so the tests assert on the result
    // before they use it. The functor stays the effect's.
    template <class T>
    T* Functor() {
        return dynamic_cast<T*>(effect->GetTechnique(0)->GetSlot(0));
    }
    CDX9Texture* ListTexture(std::uint32_t id) const { return effect->GetTextureList()->FindById(id); }
    // The tests compare a written step by its surface and a read step by its base texture, as the
    // device log records them that way. The draw index is not checked here; callers assert the
    // number of draws first.
    d3d9::IDirect3DSurface9* Target(std::size_t draw) const {
        return Log().Bindings(Log().Draws()[draw]).renderTargets[0];
    }
    const d3d9::IDirect3DBaseTexture9* Sampled(std::size_t draw) const {
        return Log().Textures(Log().Draws()[draw]).textures[0];
    }
    static const d3d9::IDirect3DBaseTexture9* Read(const CDX9Texture* texture) { return texture->GetRecord()->texture; }
    // Takes the texture pointers in list order, so that two snapshots compare equal only if each
    // entry still holds the same texture.
    std::vector<CDX9Texture*> ListTextures() const {
        std::vector<CDX9Texture*> out;
        const zuno::CPostEffectTextureList* list = effect->GetTextureList();
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) out.push_back(list->GetEntry(i).texture);
        return out;
    }
    // Every draw of the pyramid's passes into the step's output from its input, level by level: the
    // down-sampling of the built levels, then their three blurs, then the composite of their last blurs.
    void ExpectPyramidDraws(const CPostEffectFunctorMGF& mgf, int builtLevels) {
        // One counter runs through all three phases, so the checks also fix their order: a blur
        // issued before the last down-sampling would be compared with the wrong step.
        std::size_t draw = 0;
        for (int l = 0; l < builtLevels; ++l, ++draw) {
            EXPECT_EQ(Target(draw), Surface(mgf.levels[l][0].output)) << "down-sampling level " << l;
            EXPECT_EQ(Sampled(draw), Read(mgf.levels[l][0].input)) << "down-sampling level " << l;
        }
        for (int l = 0; l < builtLevels; ++l) {
            for (int k = 1; k < 4; ++k, ++draw) {
                EXPECT_EQ(Target(draw), Surface(mgf.levels[l][k].output)) << "level " << l << " blur " << k;
                EXPECT_EQ(Sampled(draw), Read(mgf.levels[l][k].input)) << "level " << l << " blur " << k;
            }
        }
        // All draws left after the blurs must belong to the composite. Collecting what they sample
        // and comparing whole vectors checks the number of added levels and their order as well as
        // the textures.
        std::vector<const d3d9::IDirect3DBaseTexture9*> added;
        for (; draw < Log().Draws().size(); ++draw) {
            EXPECT_EQ(Target(draw), Surface(mgf.composite.output)) << draw;
            added.push_back(Sampled(draw));
        }
        std::vector<const d3d9::IDirect3DBaseTexture9*> expected;
        for (int l = 0; l < builtLevels; ++l) expected.push_back(Read(mgf.levels[l][3].output));
        EXPECT_EQ(added, expected) << "the composite adds every built level's last blur";
    }
};

TEST_F(PostEffectGlareTest, PyramidLevelsHalveAndTheCompositeAddsEveryLevel) {
    ASSERT_NE(Load(PyramidEffect(320, 180)), nullptr);
    CPostEffectFunctorMGF* mgf = Functor<CPostEffectFunctorMGF>();
    ASSERT_NE(mgf, nullptr);
    // Level 0 draws with the list's textures and one new last blur target of the second blur's size.
    EXPECT_EQ(mgf->levels[0][0].input, scene);
    // The chain inside a level: the output of step k is the input of step k + 1. For level 0 these
    // links are the list's textures 1 to 3.
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(mgf->levels[0][k].output, ListTexture(k + 1)) << k;
        EXPECT_EQ(mgf->levels[0][k + 1].input, ListTexture(k + 1)) << k;
    }
    // The last blur cannot write into texture 4 as its pass says, because the composite gathers
    // the levels there. So it gets a target of its own.
    ASSERT_NE(mgf->levels[0][3].output, nullptr);
    EXPECT_NE(mgf->levels[0][3].output, ListTexture(4));
    EXPECT_EQ(mgf->levels[0][3].output->GetRecord()->width, 320);
    EXPECT_EQ(mgf->composite.output, ListTexture(4));
    EXPECT_EQ(mgf->levels[3][2].outputId, 3u) << "every level keeps the passes' ids";

    // Each row is width and height of a level's first steps, then of its last blur. The numbers
    // follow from the level before: half of it, rounded down, plus 1, and the last blur 2 less.
    // From 320 x 180 this gives 161 x 91 and 159 x 89; from 161 x 91 it gives 81 x 46 and 79 x 44.
    const std::uint16_t sizes[4][4] = {{161, 91, 159, 89}, {81, 46, 79, 44}, {41, 24, 39, 22}, {21, 13, 19, 11}};
    for (int l = 1; l < 5; ++l) {
        const zuno::SGlareStep* level = mgf->levels[l];
        // A level starts from the previous level's down-sampled picture, not from its blurred one.
        // That is why all down-samplings can be drawn before the first blur.
        EXPECT_EQ(level[0].input, mgf->levels[l - 1][0].output) << l;
        EXPECT_EQ(level[0].output->GetRecord()->width, sizes[l - 1][0]) << l;
        EXPECT_EQ(level[0].output->GetRecord()->height, sizes[l - 1][1]) << l;
        EXPECT_EQ(level[1].output->GetRecord()->width, sizes[l - 1][0]) << l;
        EXPECT_NE(level[2].output, level[0].output) << l;
        EXPECT_EQ(level[2].output->GetRecord()->height, sizes[l - 1][1]) << l;
        EXPECT_EQ(level[3].output->GetRecord()->width, sizes[l - 1][2]) << l;
        EXPECT_EQ(level[3].output->GetRecord()->height, sizes[l - 1][3]) << l;
    }

    // Taken before the render because the deeper levels draw with textures that the list does not
    // hold. A level's texture left behind in the list would make the comparison at the end fail.
    const std::vector<CDX9Texture*> before = ListTextures();
    LogCalls({{ListTexture(4), "glare"}});
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    EXPECT_EQ(TakeClears()["glare 0x0"], 1) << "the composite starts from black";
    ASSERT_EQ(Log().Draws().size(), 25u) << "5 down-samplings, 15 blurs, 5 added levels";
    ExpectPyramidDraws(*mgf, 5);
    // The last draw is a composite draw. With ONE for source and destination the levels sum up; a
    // replacing blend would leave only the smallest level visible.
    const d3d9::SRenderStateBlock& states = Log().RenderStates(Log().Draws().back());
    EXPECT_EQ(states.values[d3d9::D3DRS_SRCBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_ONE));
    EXPECT_EQ(states.values[d3d9::D3DRS_DESTBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_ONE));
    EXPECT_EQ(ListTextures(), before) << "the list holds what it held";
}

TEST_F(PostEffectGlareTest, ASmallInputBuildsFewerLevelsAndOnlyThoseDraw) {
    ASSERT_NE(Load(PyramidEffect(20, 8)), nullptr);
    CPostEffectFunctorMGF* mgf = Functor<CPostEffectFunctorMGF>();
    ASSERT_NE(mgf, nullptr);
    // From 20 x 8, level 1 is 11 x 5 with a last blur of 9 x 3, and level 2 is 6 x 3 with a last
    // blur of 4 x 1. Level 3 would be 4 x 2, which leaves a last blur of height 0, so the pyramid
    // ends at level 2.
    EXPECT_TRUE(mgf->IsLevelBuilt(2));
    EXPECT_EQ(mgf->levels[2][3].output->GetRecord()->width, 4);
    EXPECT_EQ(mgf->levels[2][3].output->GetRecord()->height, 1);
    EXPECT_FALSE(mgf->IsLevelBuilt(3));
    EXPECT_EQ(mgf->levels[3][0].output, nullptr);
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    ASSERT_EQ(Log().Draws().size(), 15u) << "3 levels: 3 down-samplings, 9 blurs, 3 added";
    ExpectPyramidDraws(*mgf, 3);
}

TEST_F(PostEffectGlareTest, ATextureThatCannotBeMadeStopsThePyramidThere) {
    ASSERT_NE(Load(PyramidEffect(320, 180)), nullptr);
    CPostEffectFunctorMGF* mgf = Functor<CPostEffectFunctorMGF>();
    ASSERT_NE(mgf, nullptr);
    // Requests: level 0's last blur target, then four a level; the seventh is level 2's second.
    CRefusingCreator refusing(creator, 7);
    // Preparing again replaces the levels built at load. Request 1 serves level 0, 2 to 5 serve
    // level 1, and 6 succeeds for level 2 before 7 is refused, so the texture from request 6 must
    // be dropped again.
    ASSERT_TRUE(mgf->PrepareResources(effect, effect->GetShader(), &refusing, device));
    EXPECT_TRUE(mgf->IsLevelBuilt(1));
    EXPECT_FALSE(mgf->IsLevelBuilt(2));
    EXPECT_EQ(mgf->levels[2][0].output, nullptr) << "nothing of the level is kept";
    // The creator would serve requests after the seventh, so an empty level 3 shows that building
    // ended there and was not resumed.
    EXPECT_EQ(mgf->levels[3][0].input, nullptr);
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    // Two levels give 2 down-samplings, 6 blurs and 2 added levels.
    ASSERT_EQ(Log().Draws().size(), 10u);
    ExpectPyramidDraws(*mgf, 2);

    // Without level 0's own target nothing but the composite's clear is drawn.
    CRefusingCreator refusingFirst(creator, 1);
    ASSERT_TRUE(mgf->PrepareResources(effect, effect->GetShader(), &refusingFirst, device));
    EXPECT_FALSE(mgf->IsLevelBuilt(0));
    EXPECT_EQ(mgf->levels[1][0].output, nullptr);
    // The log still holds the draws of the render above, so the check compares against this count
    // and not against zero. The functor is executed directly, and it reports success although it
    // draws nothing.
    const std::size_t drawn = Log().Draws().size();
    EXPECT_TRUE(effect->GetTechnique(0)->GetSlot(0)->Execute(nullptr, device, effect->GetShader()));
    EXPECT_EQ(Log().Draws().size(), drawn);
}

TEST_F(PostEffectGlareTest, TheLensFlareDrawsThirteenGhostsAroundTheCentre) {
    ASSERT_NE(Load(FunctorEffect("PostEffectFunctorRenderLensFlare", {0.0f, 0.0f, 0.0f, 0.0f})), nullptr);
    CDX9Texture* out = ListTexture(1);
    LogCalls({{out, "out"}});
    ASSERT_TRUE(effect->Render(nullptr, 0, nullptr));
    EXPECT_EQ(TakeClears()["out 0x0"], 1);
    ASSERT_EQ(Log().Draws().size(), 1u) << "one batch of quads";
    const d3d9::SDrawRecord& draw = Log().Draws()[0];
    EXPECT_EQ(Target(0), Surface(out));
    EXPECT_EQ(Sampled(0), Read(scene));
    constexpr d3d9::DWORD kBorder = 4;  // Direct3D's border addressing
    EXPECT_EQ(Log().StageStates(draw).sampler[0][d3d9::D3DSAMP_ADDRESSU], kBorder);
    EXPECT_EQ(Log().StageStates(draw).sampler[0][d3d9::D3DSAMP_ADDRESSV], kBorder);
    const d3d9::SRenderStateBlock& states = Log().RenderStates(draw);
    // Each ghost is weighted by its alpha and added to what is there, so overlapping ghosts
    // brighten each other. The alpha test has to be off, or faint parts could be cut away.
    EXPECT_EQ(states.values[d3d9::D3DRS_SRCBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_SRCALPHA));
    EXPECT_EQ(states.values[d3d9::D3DRS_DESTBLEND], static_cast<d3d9::DWORD>(d3d9::D3DBLEND_ONE));
    EXPECT_EQ(states.values[d3d9::D3DRS_ALPHATESTENABLE], 0u);

    ASSERT_EQ(draw.vertexCount, 52u) << "13 quads";
    const std::span<const std::uint8_t> bytes = Log().StreamBytes(draw, 0);
    // Reads one float of a corner. A vertex is 28 bytes, seven fields of 4: fields 0 and 1 are the
    // position, 4 the colour and 5 the horizontal texture coordinate. A read past the stream gives
    // 0 instead of touching memory outside it.
    const auto vertex = [&](int quad, int corner, int field) {
        float value = 0.0f;
        const std::size_t at = (draw.baseVertexIndex + draw.firstVertex + quad * 4 + corner) * 28 + field * 4;
        if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    // The colour is field 4, at byte 16, and is taken from the quad's first corner as a whole
    // word, since reading it as a float would lose its meaning.
    const auto colour = [&](int quad) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + (draw.baseVertexIndex + draw.firstVertex + quad * 4) * 28 + 16, 4);
        return value;
    };
    // Over 64 x 32 the centre is (32, 16); corners sit half a pixel up and left.
    EXPECT_FLOAT_EQ(vertex(0, 0, 0), 32.0f - 0.7f * 32.0f - 0.5f) << "70 % of the target, centred";
    // Corner 3 lies opposite corner 0. Here that is 32 + 22.4 - 0.5 = 53.9 across and 16 + 11.2 -
    // 0.5 = 26.7 down.
    EXPECT_FLOAT_EQ(vertex(0, 3, 0), 32.0f + 0.7f * 32.0f - 0.5f);
    EXPECT_FLOAT_EQ(vertex(0, 3, 1), 16.0f + 0.7f * 16.0f - 0.5f);
    EXPECT_FLOAT_EQ(vertex(12, 0, 0), 32.0f + 6.0f * 32.0f - 0.5f) << "mirrored, six times the target";
    EXPECT_FLOAT_EQ(vertex(12, 0, 1), 16.0f + 6.0f * 16.0f - 0.5f);
    // A mirrored ghost has its first corner on the far side: corner 0 is at 223.5 and corner 3 at
    // -160.5, so the picture is turned around without changing the texture coordinates.
    EXPECT_FLOAT_EQ(vertex(12, 3, 0), 32.0f - 6.0f * 32.0f - 0.5f);
    EXPECT_FLOAT_EQ(vertex(12, 0, 5), 0.0f) << "the texture's left edge on the ghost's first corner";
    // The table's words go to the device as engine colours (red in the lowest byte).
    EXPECT_EQ(colour(12), 0x60A4A4FFu);
    // Read from the lowest byte up, the first ghost has red 0xFF, green and blue 0x60, and alpha
    // 0xFF.
    EXPECT_EQ(colour(0), 0xFF6060FFu);
}

TEST_F(PostEffectGlareTest, TheLensFlareWithoutItsTextureDrawsNothing) {
    // The first argument picks the texture to sample: 0 gave the scene in the test above, and 9 is
    // in no list entry. Execute is called directly so that the functor's own refusal is seen.
    ASSERT_NE(Load(FunctorEffect("PostEffectFunctorRenderLensFlare", {9.0f, 0.0f, 0.0f, 0.0f})), nullptr);
    EXPECT_FALSE(effect->GetTechnique(0)->GetSlot(0)->Execute(nullptr, device, effect->GetShader()));
    EXPECT_TRUE(Log().Draws().empty());
}

}  // namespace
}  // namespace zuno_test
