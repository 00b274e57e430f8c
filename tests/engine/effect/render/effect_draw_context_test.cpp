#include "engine/effect/render/effect_draw_context.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/core/dx9_vertex_declaration.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

class EffectDrawContextTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        context.Init();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::S_EFFECT_DRAW_CONTEXT context;
};

TEST_F(EffectDrawContextTest, TheDeclarationsDescribeThe32ByteEffectVertex) {
    ASSERT_TRUE(context.CreateResources(device));
    zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
    ASSERT_EQ(context.fixedFunctionDeclaration->GetElements(elements), 5);
    // Position float3, blend weight float1 at 12, two colours, texture coordinate float2 at 24.
    EXPECT_EQ(elements[1].offset, 12);
    EXPECT_EQ(elements[1].usage, 1);
    EXPECT_EQ(elements[3].type, 14);
    EXPECT_EQ(elements[3].usageIndex, 1);
    ASSERT_EQ(context.shaderDeclaration->GetElements(elements), 4);
    // The programmable form carries the weight as the position's w.
    EXPECT_EQ(elements[0].type, 3);
    EXPECT_EQ(elements[3].offset, 24);
    context.ReleaseResources();
}

TEST_F(EffectDrawContextTest, ReleaseUnbindsTheCurrentDeclarationAndDropsEverything) {
    const std::int32_t deviceReferences = device->GetRefCount();
    ASSERT_TRUE(context.CreateResources(device));
    EXPECT_EQ(device->GetRefCount(), deviceReferences + 1);
    device->SetVertexDeclaration(context.shaderDeclaration);
    context.ReleaseResources();
    EXPECT_EQ(device->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(device->GetRefCount(), deviceReferences);
    EXPECT_EQ(context.whiteTexture, nullptr);
    EXPECT_EQ(context.fixedFunctionDeclaration, nullptr);
    // Released twice, as a failed creation's Destroy may: nothing more happens.
    context.ReleaseResources();
}

TEST_F(EffectDrawContextTest, AMissingTextureFailsAndThePartialContextStillReleases) {
    d3d9::SetFormatAnswerForTest(d3d9::D3DFMT_A8R8G8B8, d3d9::D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(context.CreateResources(device));
    EXPECT_EQ(context.whiteTexture, nullptr);
    context.ReleaseResources();
}

}  // namespace
