/*
 * Checks how a scene context lays out its light storage from a packed key, and what it hands back
 * from it. The key gives room for directional, point, spot and hemisphere lights in that order,
 * counted from bits 0, 4, 8 and 12, while bit 15 adds one ambient vector at the end. The block
 * sits directly in front of the object, so the tests measure offsets from lightBlock. The setters
 * fill that room; GetLightBlock and GetPackedKeyEntry read it back.
 */
#include "engine/scene/scene_context.h"

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/render/shader_view.h"
#include "tests/engine/scene/loader_heap_fixture.h"

namespace {

using zuno::CSceneContext;

class SceneContextTest : public CLoaderHeapFixture {};

// Subtracting typed pointers counts whole 16-byte vectors, so the result is an index into
// lightBlock. The pointer must lie in the same context's block.
std::uint32_t VectorsBefore(const CSceneContext& context, const void* at) {
    return static_cast<std::uint32_t>(static_cast<const zuno::S_VECTOR4*>(at) - context.lightBlock);
}

TEST_F(SceneContextTest, TheConfigurationSizesTheLightBlock) {
    // Three directional lights and an ambient: seven vectors, the object right after them.
    CSceneContext* context = CSceneContext::CreateSceneContext(0x8003, &heap);
    ASSERT_NE(context, nullptr);
    // Three lights of two vectors plus the ambient make 7, and the byte distance shows that no
    // padding lies between block and object.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(context) -
                  reinterpret_cast<const std::uint8_t*>(context->lightBlock),
              7 * 16);
    EXPECT_EQ(context->GetRefCount(), 1);
    EXPECT_EQ(context->Release(), 0);

    // One light of each kind (two, four, six and three vectors each), then the ambient.
    context = CSceneContext::CreateSceneContext(0x9111, &heap);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(VectorsBefore(*context, context->GetLights(zuno::kLightPoint)), 2u);
    EXPECT_EQ(VectorsBefore(*context, context->GetLights(zuno::kLightSpot)), 6u);
    EXPECT_EQ(VectorsBefore(*context, context->GetLights(zuno::kLightHemisphere)), 12u);
    const zuno::S_VECTOR4 ambient = {1, 2, 3, 4};
    context->SetAmbient(&ambient);
    // 2 + 4 + 6 + 3 = 15 light vectors come first, which puts the ambient at index 15.
    EXPECT_EQ(context->lightBlock[15].z, 3.0f);
    context->Release();
}

TEST_F(SceneContextTest, SetLightsCopiesAtMostTheCapacity) {
    CSceneContext* context = CSceneContext::CreateSceneContext(0x8003, &heap);
    ASSERT_NE(context, nullptr);
    const zuno::S_VECTOR4 ambient = {0.5f, 0.5f, 0.5f, 1};
    context->SetAmbient(&ambient);
    zuno::S_DIRECTIONAL_LIGHT lights[5] = {};
    for (int i = 0; i < 5; ++i) lights[i].color.x = static_cast<float>(i + 1);
    context->SetLights(5, lights);
    EXPECT_EQ(context->GetCount(zuno::kLightDirectional), 3u);
    // Light 2 takes vectors 4 and 5, with its colour in the second. A fourth light would start at
    // vector 6 and overwrite the ambient.
    EXPECT_EQ(context->lightBlock[5].x, 3.0f);
    EXPECT_EQ(context->lightBlock[6].x, 0.5f) << "the ambient after the three lights is kept";

    zuno::S_SHADER_VIEW view{};
    context->GetLightBlock(&view);
    EXPECT_EQ(view.lightCounts[zuno::kLightDirectional], 3u);
    EXPECT_EQ(view.directionalLights[2].color.x, 3.0f);
    EXPECT_EQ(view.ambient.x, 0.5f);
    context->Release();

    // Without the ambient bit the colour is not taken.
    context = CSceneContext::CreateSceneContext(0x0001, &heap);
    ASSERT_NE(context, nullptr);
    context->SetAmbient(&ambient);
    EXPECT_FALSE(context->HasAmbient());
    // The view still holds 0.5 from the first context, so the zero below shows that a missing
    // ambient is written as zero rather than skipped.
    context->GetLightBlock(&view);
    EXPECT_EQ(view.ambient.x, 0.0f);
    EXPECT_EQ(zuno::GetPackedKeyEntry(context), nullptr);
    context->Release();
}

TEST_F(SceneContextTest, ThePackedKeyEntryIsTheAmbientAfterEveryConfiguredArray) {
    // One directional (2 vectors), two point (8) and one spot light (6) room: the ambient is vector 16.
    CSceneContext* context = CSceneContext::CreateSceneContext(0x8000 | 0x0100 | 0x0020 | 0x0001, &heap);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(zuno::GetPackedKeyEntry(context), nullptr) << "configured, but not set";
    const zuno::S_VECTOR4 ambient = {0.25f, 0.5f, 0.75f, 1.0f};
    context->SetAmbient(&ambient);
    // The entry points into the context's own block, not at a copy, so it must not be used after
    // the context is released.
    EXPECT_EQ(zuno::GetPackedKeyEntry(context), context->lightBlock + 16);
    EXPECT_EQ(zuno::GetPackedKeyEntry(context)->z, 0.75f);
    EXPECT_EQ(zuno::GetPackedKeyEntry(nullptr), nullptr);
    context->Release();
}

TEST_F(SceneContextTest, ThePackedKeyPlacesItsEntryBySixteenByteVectorsPerLight) {
    const zuno::S_VECTOR4 ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    struct {
        std::uint32_t key;
        std::ptrdiff_t bytes;
    } const cases[] = {{0x8000, 0}, {0x8001, 32}, {0x8010, 64}, {0x8100, 96}, {0x9000, 48}};
    // For 0x8100 the one spot light takes 6 vectors, 6 * 16 = 96 bytes; 0x8000 has no lights, so
    // its entry is the start of the block.
    for (const auto& c : cases) {
        CSceneContext* context = CSceneContext::CreateSceneContext(c.key, &heap);
        ASSERT_NE(context, nullptr);
        context->SetAmbient(&ambient);
        const auto* entry = reinterpret_cast<const std::uint8_t*>(zuno::GetPackedKeyEntry(context));
        EXPECT_EQ(entry - reinterpret_cast<const std::uint8_t*>(context->lightBlock), c.bytes) << c.key;
        context->Release();
    }
    // Without bit 15 the key has no entry.
    CSceneContext* context = CSceneContext::CreateSceneContext(0x1001, &heap);
    ASSERT_NE(context, nullptr);
    context->SetAmbient(&ambient);
    EXPECT_EQ(zuno::GetPackedKeyEntry(context), nullptr);
    context->Release();
}

}  // namespace
