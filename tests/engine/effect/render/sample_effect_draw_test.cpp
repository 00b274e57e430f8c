// The sample fountain's sprites drawn the way the game draws effects without a shader of its own: three
// billboards registered at points of the fountain's emission box, built into a frame through the draw
// context and drawn by the fixed-function effect shader on the headless device.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/render/effect_draw_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_effects.h"

namespace {

using Lines = std::vector<std::string>;

constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Destroy does nothing because the list is a member of the fixture and must not be deleted through
// its count.
class CTextureList : public zuno::CCountedResource {
public:
    void Destroy() override {}
};

class SampleEffectDrawTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
        effects = zuno::CEffectSystem::Create(device, &param, &heap);
        ASSERT_NE(effects, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
    }
    // Undoes SetUp in reverse and copes with a test that stopped early: stream is still null if no
    // vertex stream was made. The stream is unbound before its release, and the effects go before
    // the heap they were created with.
    void TearDown() override {
        if (stream != nullptr) {
            device->SetStreamSource(0, nullptr, 0, 0);
            stream->Release();
        }
        context.ReleaseResources();
        if (effects != nullptr) effects->Release();
        GraphicsDeviceTest::TearDown();
    }

    // The fountain's container placement, read from the sample file as the game loads it.
    zuno::S_VECTOR4 FountainPosition() {
        for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
            if (sample.name != "fountain") continue;
            // This local hides the fixture's vertex stream of the same name.
            zuno::CByteArrayInputStream stream;
            stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
            zuno::CEffectObject* effect = effects->CreateEffectObject(&stream, &textures, &heap);
            if (effect == nullptr || effect->GetContainerCount() != 1) {
                // Not fatal, since a gtest ASSERT cannot be used in a function that returns a
                // value; the test runs on with a zero position.
                ADD_FAILURE() << "the fountain does not load";
                return {};
            }
            // m refers into the effect, so the position is copied out before Destroy. Row 3 of the
            // matrix holds the translation.
            const zuno::S_MATRIX44& m = effect->GetContainer(0)->localMatrix;
            const zuno::S_VECTOR4 position{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
            effect->Destroy();
            return position;
        }
        ADD_FAILURE() << "no fountain among the sample effects";
        return {};
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CEffectSystem* effects = nullptr;
    CFailingAllocator heap{8 << 20};
    CTextureList textures;
    zuno::S_EFFECT_DRAW_CONTEXT context;
    zuno::CDX9VertexStream* stream = nullptr;
};

// Follows three quads all the way: BuildCommand turns commands into vertices and primitives, the
// vertices go into a stream, DrawFrame draws them, and the device's log shows what each draw used.
TEST_F(SampleEffectDrawTest, ThreeFountainSpritesAreThreeStripsBetweenSavedAndRestoredStates) {
    const zuno::S_VECTOR4 origin = FountainPosition();
    // Inside the fountain's box (0.5 x 0.1 x 0.5 about its container), as its sprites are emitted.
    const float offsets[3][3] = {{-0.25f, 0.0f, 0.0f}, {0.0f, 0.05f, 0.0f}, {0.25f, -0.05f, 0.25f}};
    const std::uint32_t colours[3] = {0xFF4080C0u, 0x80FFFFFFu, 0x20102030u};

    zuno::S_EFFECT_VERTEX vertices[16] = {};
    zuno::S_EFFECT_PRIMITIVE primitives[4] = {};
    zuno::S_EFFECT_DISPLAY_FRAME frame{};
    frame.vertices = vertices;
    frame.primitives = primitives;
    frame.primitiveCapacity = 4;
    // An identity view lines the camera's axes up with the world's, so the golden corners are just
    // the centre plus or minus half the width and height.
    frame.camera.view = kIdentity;
    frame.camera.projection = kIdentity;
    zuno::ComputeEffectViewBasis(&frame.basis, kIdentity);
    // Binding comes before BuildCommand, which writes into this frame. Three sprites of four
    // vertices use 12 of the 16 offered.
    context.BindFrame(&frame, 16);
    for (int i = 0; i < 3; ++i) {
        zuno::S_EFFECT_QUAD_COMMAND sprite{};
        sprite.head.opcode = 0;
        sprite.head.blendMode = 1;
        sprite.head.colour = colours[i];
        sprite.head.width = 0.5f;
        sprite.head.height = 0.25f;
        sprite.head.ub = 1.0f;
        sprite.head.vb = 1.0f;
        sprite.position = {origin.x + offsets[i][0], origin.y + offsets[i][1], origin.z + offsets[i][2],
                           1.0f};
        // Only the head is passed, yet the corners depend on the position stored outside it, so
        // the head must sit inside its whole quad command; a copy of the head alone would not do.
        ASSERT_TRUE(context.BuildCommand(sprite.head, nullptr)) << i;
    }
    ASSERT_EQ(frame.primitiveCount, 3u);
    // Created after the commands are built, so the stream starts out with the finished vertices.
    stream = device->CreateVertexStream(vertices, sizeof(vertices), 0);
    ASSERT_NE(stream, nullptr);
    frame.stream = stream;

    // The states the game had before the effects: each comes back once the frame is drawn.
    device->SetBlendState(0x1100);
    device->SetAlphaBlendEnable(0, 0);
    device->SetAlphaTest(4, 100);
    device->SetAlphaTestEnable(1);
    device->SetCullMode(d3d9::D3DCULL_CW);
    device->SetDepthWriteEnable(1);
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Draws made by BeginFrame itself would be in the same log, so the sprites are counted from
    // here.
    const std::size_t drawsBefore = d3d9::GetCurrentFrameLog(d3d).Draws().size();
    const bool drew = context.DrawFrame(&frame, nullptr, nullptr, &zuno::kEffectBlendTables);
    // The frame is closed before the result is asserted, so a failure does not leave it open.
    device->EndFrame();
    ASSERT_TRUE(drew);

    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
    ASSERT_EQ(log.Draws().size(), drawsBefore + 3);
    for (std::uint32_t q = 0; q < 3; ++q) {
        const d3d9::SDrawRecord& draw = log.Draws()[drawsBefore + q];
        EXPECT_EQ(draw.kind, d3d9::EDrawKind::Primitive);
        EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
        // Each sprite is its own draw, with strips starting at vertices 0, 4 and 8.
        EXPECT_EQ(draw.firstVertex, 4 * q);
        EXPECT_EQ(draw.primitiveCount, 2u);
        // Drawn blended, without depth writes or culling, with the straight blend of mode 1.
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_CULLMODE), d3d9::D3DCULL_NONE);
        // The game had the alpha test on; the sprites set no alpha reference, and a reference of 0
        // switches the test off while they are drawn.
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(log.StreamStride(draw, 0), 32u);
    }

    // Golden corners: left-top, left-bottom, right-top, right-bottom of each sprite, facing the camera,
    // with its colour and the whole texture.
    std::vector<zuno::S_EFFECT_VERTEX> golden;
    for (int i = 0; i < 3; ++i) {
        const float x = origin.x + offsets[i][0];
        const float y = origin.y + offsets[i][1];
        const float z = origin.z + offsets[i][2];
        const float corners[4][4] = {{x - 0.25f, y + 0.125f, 0, 0},
                                     {x - 0.25f, y - 0.125f, 0, 1},
                                     {x + 0.25f, y + 0.125f, 1, 0},
                                     {x + 0.25f, y - 0.125f, 1, 1}};
        // Position, weight 1, colour, a second colour of 0 and the texture coordinates: eight
        // 4-byte fields, 32 bytes.
        for (const auto& c : corners) golden.push_back({c[0], c[1], z, 1.0f, colours[i], 0u, c[2], c[3]});
    }
    const std::span<const std::uint8_t> bytes = log.StreamBytes(log.Draws()[drawsBefore], 0);
    ASSERT_GE(bytes.size(), golden.size() * sizeof(zuno::S_EFFECT_VERTEX));
    for (std::size_t k = 0; k < golden.size(); ++k) {
        // Compares raw bytes, so floats must match to the last bit; the corners above are
        // therefore worked out in float from the same origin and offsets.
        EXPECT_EQ(std::memcmp(bytes.data() + 32 * k, &golden[k], 32), 0) << "vertex " << k;
    }

    EXPECT_EQ(device->GetBlendState(), 0x1100u);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0);
    EXPECT_EQ(device->GetAlphaFunc(), 4u);
    EXPECT_EQ(device->GetAlphaReference(), 100u);
    EXPECT_EQ(device->GetAlphaTestEnable(), 1);
    EXPECT_EQ(device->GetCullMode(), d3d9::D3DCULL_CW);
    EXPECT_EQ(device->GetDepthWriteEnable(), 1);
    // Stream 0 was empty before the frame, so null is the restored value.
    EXPECT_EQ(device->GetStreamSource(0), nullptr);
}

}  // namespace
