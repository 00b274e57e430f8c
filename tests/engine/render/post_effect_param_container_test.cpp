// Parameter containers made for post effects loaded from written files: the type codes, the nodes and
// their defaults, what a value or a texture may be set to, the node area's limit, and the private
// textures a container makes, hands to its effect's texture list and swaps for SwitchTex.
#include "engine/render/post_effect_param_container.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_list.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tools/content/post_effect_writer.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zuno::CPostEffectParamContainer;
using zuno::EPostEffectValueKind;

// A type code stands for rows, columns and a kind, and a value takes rows times columns times 4
// bytes for each element, also for Bool. Code 25 is 1 x 4, so two elements take 32 bytes. Codes 84
// and 85 have no shape and size 0.
TEST(PostEffectTypeCodes, GiveTheirRowsColumnsAndKinds) {
    struct SCase {
        std::uint32_t type;
        std::uint32_t rows;
        std::uint32_t columns;
        EPostEffectValueKind kind;
        std::uint32_t sizeOfTwo;  // value size with an element count of 2
    };
    const SCase cases[] = {
        {0, 1, 1, EPostEffectValueKind::Float, 8},    {21, 1, 1, EPostEffectValueKind::Float, 8},
        {25, 1, 4, EPostEffectValueKind::Float, 32},  {26, 1, 1, EPostEffectValueKind::Float, 8},
        {29, 1, 4, EPostEffectValueKind::Float, 32},  {30, 2, 1, EPostEffectValueKind::Float, 16},
        {41, 4, 4, EPostEffectValueKind::Float, 128}, {42, 1, 1, EPostEffectValueKind::Int, 8},
        {45, 1, 3, EPostEffectValueKind::Int, 24},    {63, 1, 1, EPostEffectValueKind::Bool, 8},
        {83, 4, 4, EPostEffectValueKind::Bool, 128},  {84, 0, 0, EPostEffectValueKind::None, 0},
        {85, 0, 0, EPostEffectValueKind::None, 0},
    };
    for (const SCase& c : cases) {
        const zuno::SPostEffectTypeShape shape = zuno::GetPostEffectTypeShape(c.type);
        EXPECT_EQ(shape.rows, c.rows) << c.type;
        EXPECT_EQ(shape.columns, c.columns) << c.type;
        EXPECT_EQ(shape.kind, c.kind) << c.type;
        EXPECT_EQ(zuno::GetPostEffectValueSize(c.type, 2), c.sizeOfTwo) << c.type;
        // An element count of 0 is treated as 1, so the size is half of that for two elements.
        EXPECT_EQ(zuno::GetPostEffectValueSize(c.type, 0), c.sizeOfTwo / 2) << c.type;
    }
}

// An exposed float4 with a semantic, a hidden float, an exposed integer, the scene texture and an
// external texture bound by name.
content::SPostEffectFile Effect() {
    content::SPostEffectFile f;
    f.params.push_back({"g_vBrightness", "BRIGHTNESS", 25, 1, true, 0, Floats({0.5f, 0.0f, 0.5f, 1.0f})});
    // The hidden parameter gets no node but keeps its place in the file, so g_iCount behind it
    // still has index 2.
    f.params.push_back({"g_fHidden", "", 21, 1, false, 0xFFFF, Floats({3.0f})});
    f.params.push_back({"g_iCount", "", 42, 1, true, 0xFFFF, Bytes{7, 0, 0, 0}});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0});
    // Kind 5 is the external texture that a caller binds, and it gets a node. The scene above has
    // kind 0 and gets none.
    f.textures.push_back({"sNoise", "NOISE", 5, 0xFFFF});
    f.targetDescs.push_back({1, 0, 0, 1, 1, 1, 0, 0, 0});
    return f;
}

class PostEffectParamContainerTest : public PostEffectSystemTest {
protected:
    void TearDown() override {
        // The effect is released before the base class tears down what it was loaded with. Tests
        // that give up the effect themselves set the pointer to null first.
        if (effect != nullptr) effect->Release();
        PostEffectSystemTest::TearDown();
    }

    // Loads the file as the effect under test; the container is left to the test.
    void LoadEffect(const content::SPostEffectFile& file) {
        // A second load in the same test first gives back the reference to the effect before it,
        // as the fixture holds one reference at a time.
        if (effect != nullptr) effect->Release();
        effect = Load(file);
        // A fatal check in a helper leaves only the helper. The test goes on with a null effect,
        // and the failure is reported from here.
        ASSERT_NE(effect, nullptr);
    }

    zuno::CPostEffect* effect = nullptr;
};

TEST_F(PostEffectParamContainerTest, BuildsANodePerExposedParameterAndExternalTexture) {
    LoadEffect(Effect());
    // Measured after the load, so that the difference at the end is the container's own memory and
    // not the effect's.
    const std::int32_t before = allocator.BytesInUse();
    CPostEffectParamContainer* c = MakeContainer(effect);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPostEffect(), effect);
    // Two exposed parameters and the external texture. The hidden float and the scene have no
    // node.
    EXPECT_EQ(c->GetNodeCount(), 3u);
    EXPECT_EQ(c->GetPrivateTextureCount(), 0u);
    std::uint32_t size = 0, type = 0, count = 0;
    const std::uint8_t* value = c->GetValueByName("g_vBrightness", &size, &type, &count);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(type, 25u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Bytes(value, value + 16), Floats({0.5f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(c->FindBySemantic("BRIGHTNESS"), c->GetFirstNode());
    EXPECT_EQ(c->FindBySemantic("NOISE")->type, zuno::kPostEffectTypeTexture);
    EXPECT_EQ(c->FindByName("g_iCount")->index, 2u);
    // Nodes start out dirty, so a default that was never set by a caller still counts as a value
    // to be applied.
    EXPECT_TRUE(c->FindByName("g_iCount")->dirty);

    // A failed lookup also resets the three outputs, so the values of the successful lookup above
    // do not survive in them.
    EXPECT_EQ(c->GetValueByName("g_fHidden", &size, &type, &count), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, zuno::kPostEffectTypeNone);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(allocator.BytesInUse(), before);
}

TEST_F(PostEffectParamContainerTest, RefusesValuesOfTheWrongSizeAndTexturesOnOtherNodes) {
    LoadEffect(Effect());
    CPostEffectParamContainer* c = MakeContainer(effect);
    ASSERT_NE(c, nullptr);
    zuno::SPostEffectParamNode* node = c->FindByName("g_vBrightness");
    // Cleared by hand, because the node is dirty from the start and the checks below could not
    // tell whether SetValue marked it.
    node->dirty = 0;
    const float one = 1.0f;
    // The size has to match the whole value, 16 bytes for one float4. A refused value leaves both
    // the old bytes and the flag as they were.
    EXPECT_FALSE(c->SetValue(node, &one, 4));
    EXPECT_FALSE(node->dirty);
    EXPECT_EQ(Bytes(node->GetValue(), node->GetValue() + 16), Floats({0.5f, 0.0f, 0.5f, 1.0f}));
    const Bytes four = Floats({2.0f, -0.5f, 0.0f, 0.0f});
    EXPECT_TRUE(c->SetValue(node, four.data(), 16));
    EXPECT_TRUE(node->dirty);

    // A texture can be set on a texture node only; this node exists but holds a float4.
    EXPECT_FALSE(c->SetTextureByName("g_vBrightness", nullptr));
    EXPECT_FALSE(c->SetTextureByName("sScene", nullptr));  // kind 0: no node
    zuno::SPostEffectParamNode* noise = c->FindByName("sNoise");
    noise->dirty = 0;
    EXPECT_TRUE(c->SetTextureByName("sNoise", scene));
    EXPECT_TRUE(noise->dirty);
    EXPECT_EQ(noise->GetTextureRecord(), scene->GetRecord());
    c->Release();
}

TEST_F(PostEffectParamContainerTest, ANodeAreaTooSmallOrAFailedBlockFailsTheBuild) {
    LoadEffect(Effect());
    const std::int32_t before = allocator.BytesInUse();
    const std::uint32_t size = CPostEffectParamContainer::GetContainerSize(effect);
    // One byte less than the nodes need is already refused, so callers have to pass the size that
    // GetContainerSize reports.
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, effect, size - 1), nullptr);
    // Lets the next request of the allocator fail, so that here the container's own memory is what
    // is missing and not the size given.
    allocator.FailRequest(1);
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, effect, size), nullptr);
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, nullptr, size), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), before);
    // AddRef returns the new count: the fixture's reference and this one make 2. A failed build
    // that kept its reference would give more. The Release below takes the extra one back.
    EXPECT_EQ(effect->AddRef(), 2) << "no reference left behind";
    effect->Release();
}

TEST_F(PostEffectParamContainerTest, AnEffectWithNothingExposedHasAnEmptyContainerThatRenders) {
    content::SPostEffectFile f = TwoPassEffect();
    for (auto& p : f.params) p.exposed = false;
    LoadEffect(f);
    // A needed size of 0 is not an error: a container without nodes is still made, and lookups in
    // it return null.
    EXPECT_EQ(CPostEffectParamContainer::GetContainerSize(effect), 0u);
    CPostEffectParamContainer* c = MakeContainer(effect);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFirstNode(), nullptr);
    EXPECT_EQ(c->FindByName("g_vColor"), nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::uint32_t draws = device->GetFrameStats().drawCalls;
    EXPECT_TRUE(effect->Render(scene, 0, c));
    // One draw for each of the two passes, so rendering does not depend on the container having a
    // node.
    EXPECT_EQ(device->GetFrameStats().drawCalls, draws + 2);
    device->EndFrame();
    c->Release();
}

// Texture 3 (a 16 x 16 render target) and texture 5 (another) are private, texture 4 a plain private
// texture; one SwitchTex pass swapping 3 and 5 draws into texture 3 while sampling texture 5.
content::SPostEffectFile PingPongEffect() {
    content::SPostEffectFile f;
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0});
    f.textures.push_back({"sWork", "", 3, 1});
    f.textures.push_back({"sNoise", "", 5, 0xFFFF});
    // The private textures are the entries of kind 4, at indexes 3, 4 and 5. Index 3 and 5 share a
    // description so that either can take the other's place; index 4 lies between them and must
    // stay out of the swap.
    f.textures.push_back({"sLumLast", "", 4, 1});
    f.textures.push_back({"sLumPlain", "", 4, 2});
    f.textures.push_back({"sLumCurrent", "", 4, 1});
    f.targetDescs.push_back({1, 0, 0, 1, 1, 1, 0, 0, 0});
    f.targetDescs.push_back({1, 16, 16, 0, 0, 1, 0, 0, 0});
    // Besides the size, this description differs from the one above in its sixth field, 0 in place
    // of 1. That makes a plain texture and not a render target.
    f.targetDescs.push_back({1, 8, 4, 0, 0, 0, 0, 0, 0});
    f.samplers.push_back({"sLum", {5, 0, 0, 1, 1}});
    f.techniques.push_back({{}, 0, 1});
    f.samplerMasks = {{0x1, 0, 0}};
    f.passes = {{0, 0, 0}};
    f.passDescs.push_back({"PostEffectFunctorSwitchTex", PostEffectPassDesc(3, 0xFFFF)});
    // The arguments name the two texture indexes to swap and are floats. 5.9 must give 5, so the
    // fraction is cut off; rounding would ask for texture 6, which does not exist.
    f.passDescs[0].desc.arguments[0] = 3.0f;
    f.passDescs[0].desc.arguments[1] = 5.9f;
    f.blends = {{0, 0, 0, 0, 0, 7}};
    f.pixelPrograms = {zuno_test::Bytes(ProgramCode(content::EShaderStage::Pixel, {SamplerConstant("sLum", 0)}))};
    f.vertexRecords = {{4, 1, zuno_test::Bytes(VertexCode())}};
    return f;
}

d3d9::IDirect3DSurface9* LevelZero(const zuno::CDX9Texture* texture) {
    return texture->GetSurfaces()[0].GetD3DSurface();
}

TEST_F(PostEffectParamContainerTest, PrivateTexturesAreMadePerContainerAndReleasedWithIt) {
    LoadEffect(PingPongEffect());
    EXPECT_EQ(effect->GetTextureList()->FindById(3), nullptr) << "not made with the effect";
    const std::int32_t before = allocator.BytesInUse();
    // This effect needs room for its private texture records in addition to its node, so the size
    // limit is tested again here with one byte less.
    const std::uint32_t size = CPostEffectParamContainer::GetContainerSize(effect);
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, effect, size - 1), nullptr);
    CPostEffectParamContainer* c = CPostEffectParamContainer::CreateParamContainer(&allocator, effect, size);
    ASSERT_NE(c, nullptr);
    CPostEffectParamContainer* other = MakeContainer(effect);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(c->GetPrivateTextureCount(), 3u);
    const std::uint32_t indexes[3] = {3, 4, 5};
    // The records come in index order. Each texture has a count of 1, so the container alone holds
    // it, and the empty semantic of the file is given back as null.
    for (std::uint32_t i = 0; i < 3; ++i) {
        const zuno::SPostEffectPrivateTexture& record = c->GetPrivateTexture(i);
        EXPECT_EQ(record.index, indexes[i]);
        EXPECT_NE(record.texture, other->GetPrivateTexture(i).texture) << "one set per container";
        EXPECT_EQ(record.texture->GetRefCount(), 1);
        EXPECT_EQ(record.semantic, nullptr);
    }
    EXPECT_STREQ(c->GetPrivateTexture(0).name, "sLumLast");
    EXPECT_EQ(c->GetPrivateTexture(0).texture->GetRecord()->width, 16);
    EXPECT_TRUE(c->GetPrivateTexture(0).texture->IsInList()) << "a render target";
    EXPECT_EQ(c->GetPrivateTexture(1).texture->GetRecord()->width, 8);
    EXPECT_FALSE(c->GetPrivateTexture(1).texture->IsInList()) << "a plain texture";
    EXPECT_EQ(c->FindByName("sNoise")->index, 2u) << "the external texture still has its node";

    // The containers keep the effect: released first, it lives on until they go.
    EXPECT_EQ(effect->Release(), 2);
    // The test's reference is gone, and without this TearDown would release the effect a second
    // time.
    effect = nullptr;
    EXPECT_EQ(other->Release(), 0);
    EXPECT_EQ(c->Release(), 0);
    EXPECT_LT(allocator.BytesInUse(), before) << "the effect went with its last container";
}

TEST_F(PostEffectParamContainerTest, APrivateTextureThatCannotBeMadeFailsTheBuild) {
    content::SPostEffectFile f = PingPongEffect();
    // Texture 5 loses its target description, so it has no size to be made with. As the last of
    // the three it fails when textures 3 and 4 already exist.
    f.textures[5].targetDesc = 0xFFFF;
    LoadEffect(f);
    const std::int32_t before = allocator.BytesInUse();
    // The textures take their memory from the engine's allocator and not from the one passed for
    // the container, so both are compared to find anything left over.
    const std::int32_t engineBefore = zuno::CDX9System::GetSystem()->GetAllocator()->BytesInUse();
    EXPECT_EQ(MakeContainer(effect), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), before);
    EXPECT_EQ(zuno::CDX9System::GetSystem()->GetAllocator()->BytesInUse(), engineBefore)
        << "the textures made before are gone";
    EXPECT_EQ(effect->AddRef(), 2);
    effect->Release();
}

TEST_F(PostEffectParamContainerTest, SwitchTexSwapsThePrivateTexturesEveryFrame) {
    LoadEffect(PingPongEffect());
    CPostEffectParamContainer* c = MakeContainer(effect);
    ASSERT_NE(c, nullptr);
    // At the start record 0 has index 3 and record 2 has index 5. The pointers are kept because
    // the swap will make the indexes point the other way.
    zuno::CDX9Texture* last = c->GetPrivateTexture(0).texture;
    zuno::CDX9Texture* current = c->GetPrivateTexture(2).texture;
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Frame by frame: the texture drawn into as texture 3 and the one sampled as texture 5.
    const zuno::CDX9Texture* expected[3][2] = {{last, current}, {current, last}, {last, current}};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        // Only the first frame passes a scene; the later ones pass null and must still render.
        ASSERT_TRUE(effect->Render(frame == 0 ? scene : nullptr, 0, c));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
        ASSERT_FALSE(log.Draws().empty());
        const d3d9::SDrawRecord& draw = log.Draws().back();
        EXPECT_EQ(log.Bindings(draw).renderTargets[0], LevelZero(expected[frame][0]));
        EXPECT_EQ(log.Textures(draw).textures[0], expected[frame][1]->GetRecord()->texture);
        // The list still shows the textures this frame was drawn with. The indexes have been
        // swapped by then, but they reach the list with the next render.
        EXPECT_EQ(effect->GetTextureList()->FindById(3), expected[frame][0]);
        device->EndFrame();
    }
    // The swap exchanges indexes only: each record keeps its texture and its name.
    EXPECT_EQ(c->GetPrivateTexture(0).index, 5u);
    EXPECT_EQ(c->GetPrivateTexture(0).texture, last);
    EXPECT_EQ(c->GetPrivateTexture(2).index, 3u);
    // No record has index 6. The refused swap must not have moved index 3 either, so both are
    // looked up before one is changed.
    EXPECT_FALSE(c->SwapPrivateTextureIndexes(3, 6)) << "both must exist";
    EXPECT_EQ(c->GetPrivateTexture(2).index, 3u);
    // The cast is not checked; it holds because the effect's only pass names this functor. Three
    // frames leave the toggle at 1, and Reset puts it back to 0.
    auto* switchTex = static_cast<zuno::CPostEffectFunctorSwitchTex*>(effect->GetTechnique(0)->GetSlot(0));
    EXPECT_EQ(switchTex->toggle, 1);
    switchTex->Reset();
    EXPECT_EQ(switchTex->toggle, 0);
    c->Release();
}

}  // namespace
}  // namespace zuno_test
