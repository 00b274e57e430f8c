// Parameter containers built over a written post-effect file: the type codes, the nodes and their
// defaults, what a value or a texture may be set to, and the node area's limit.
#include "engine/render/post_effect_param_container.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/render/post_effect_pack.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/post_effect_writer.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zuno::CPostEffectParamContainer;
using zuno::EPostEffectValueKind;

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
        EXPECT_EQ(zuno::GetPostEffectValueSize(c.type, 0), c.sizeOfTwo / 2) << c.type;
    }
}

// An exposed float4 with a semantic, a hidden float, an exposed integer, the scene texture and an
// external texture bound by name.
content::SPostEffectFile Effect() {
    content::SPostEffectFile f;
    f.params.push_back({"g_vBrightness", "BRIGHTNESS", 25, 1, true, 0, Floats({0.5f, 0.0f, 0.5f, 1.0f})});
    f.params.push_back({"g_fHidden", "", 21, 1, false, 0xFFFF, Floats({3.0f})});
    f.params.push_back({"g_iCount", "", 42, 1, true, 0xFFFF, Bytes{7, 0, 0, 0}});
    f.textures.push_back({"sScene", "INPUT_SCENE", 0, 0xFFFF});
    f.textures.push_back({"sNoise", "NOISE", 5, 0xFFFF});
    return f;
}

class PostEffectParamContainerTest : public ::testing::Test {
protected:
    void SetUp() override { Load(Effect()); }

    void Load(const content::SPostEffectFile& file) {
        image = content::WritePostEffectFile(file);
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        pack = zuno::CPostEffectPack();
        ASSERT_TRUE(pack.Read(stream)) << pack.GetError().what;
    }

    CFailingAllocator allocator{1 << 16};
    Bytes image;
    zuno::CByteArrayInputStream stream;
    zuno::CPostEffectPack pack;
};

TEST_F(PostEffectParamContainerTest, BuildsANodePerExposedParameterAndExternalTexture) {
    const std::int32_t before = allocator.BytesInUse();
    CPostEffectParamContainer* c = CPostEffectParamContainer::CreateParamContainer(
        &allocator, &pack, CPostEffectParamContainer::GetContainerSize(pack));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNodeCount(), 3u);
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
    EXPECT_TRUE(c->FindByName("g_iCount")->dirty);

    EXPECT_EQ(c->GetValueByName("g_fHidden", &size, &type, &count), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, zuno::kPostEffectTypeNone);
    EXPECT_EQ(count, 0u);
    c->Destroy();
    EXPECT_EQ(allocator.BytesInUse(), before);
}

TEST_F(PostEffectParamContainerTest, RefusesValuesOfTheWrongSizeAndTexturesOnOtherNodes) {
    CPostEffectParamContainer* c = CPostEffectParamContainer::CreateParamContainer(
        &allocator, &pack, CPostEffectParamContainer::GetContainerSize(pack));
    ASSERT_NE(c, nullptr);
    zuno::SPostEffectParamNode* node = c->FindByName("g_vBrightness");
    node->dirty = 0;
    const float one = 1.0f;
    EXPECT_FALSE(c->SetValue(node, &one, 4));
    EXPECT_FALSE(node->dirty);
    EXPECT_EQ(Bytes(node->GetValue(), node->GetValue() + 16), Floats({0.5f, 0.0f, 0.5f, 1.0f}));
    const Bytes four = Floats({2.0f, -0.5f, 0.0f, 0.0f});
    EXPECT_TRUE(c->SetValue(node, four.data(), 16));
    EXPECT_TRUE(node->dirty);

    EXPECT_FALSE(c->SetTextureByName("g_vBrightness", nullptr));
    EXPECT_FALSE(c->SetTextureByName("sScene", nullptr));  // kind 0: no node
    zuno::SPostEffectParamNode* noise = c->FindByName("sNoise");
    noise->dirty = 0;
    EXPECT_TRUE(c->SetTextureByName("sNoise", nullptr));
    EXPECT_TRUE(noise->dirty);
    c->Destroy();
}

TEST_F(PostEffectParamContainerTest, ANodeAreaTooSmallOrAFailedBlockFailsTheBuild) {
    const std::int32_t before = allocator.BytesInUse();
    const std::uint32_t size = CPostEffectParamContainer::GetContainerSize(pack);
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, &pack, size - 1), nullptr);
    allocator.FailRequest(1);
    EXPECT_EQ(CPostEffectParamContainer::CreateParamContainer(&allocator, &pack, size), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), before);
}

TEST_F(PostEffectParamContainerTest, AnEffectWithNothingExposedHasAnEmptyContainer) {
    content::SPostEffectFile f = Effect();
    for (auto& p : f.params) p.exposed = false;
    f.textures.pop_back();
    Load(f);
    EXPECT_EQ(CPostEffectParamContainer::GetContainerSize(pack), 0u);
    CPostEffectParamContainer* c = CPostEffectParamContainer::CreateParamContainer(&allocator, &pack, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFirstNode(), nullptr);
    EXPECT_EQ(c->FindByName("g_vBrightness"), nullptr);
    c->Destroy();
}

}  // namespace
}  // namespace zuno_test
