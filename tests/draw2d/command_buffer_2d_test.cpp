#include "draw2d/command_buffer_2d.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/sprite_drawing.h"

namespace {

using CommandBufferTest = CUiFixture;
using SQuad = CUiFixture::SQuad;
using SVertex = CUiFixture::SVertex;

// Direct3D values the device sends.
constexpr d3d9::DWORD kBlendOpReverseSubtract = 3;
constexpr d3d9::DWORD kCompareLess = 2;
constexpr d3d9::DWORD kCompareGreater = 5;
constexpr d3d9::DWORD kCompareGreaterEqual = 7;

// A filled rectangle at x = 10 i, as wide as its index, so that its place in the frame tells it apart.
void Fill(int index, std::int32_t layer, std::uint32_t color = 0xFFFFFFFFu) {
    const float x = static_cast<float>(10 * index);
    FillRect2D({x, 0.0f, x + static_cast<float>(index), 4.0f}, &color, k2DDefaultDepth, layer, 0);
}

int IndexOf(const CUiFixture::SQuad& quad) {
    return static_cast<int>((quad.corners[0].x + 0.5f) / 10.0f);
}

TEST_F(CommandBufferTest, CommandsDrawLayerByLayerInTheOrderTheyWereLinked) {
    EXPECT_EQ(Get2DFillLevel(), 220);
    // Layers 0 and 15 take arena space but are never drawn; every layer from 16 on shares one stretch after
    // layer 14.
    const std::pair<int, std::int32_t> fills[] = {{1, 14}, {2, 20}, {3, 1}, {4, 0},  {5, 15},
                                                  {6, 16}, {7, 3},  {8, 3}, {9, 14}, {10, -2}};
    for (const auto& [index, layer] : fills) Fill(index, layer);
    EXPECT_EQ(Get2DFillLevel(), 220 + 10 * C2DFillCommand::kArenaBytes);
    std::vector<int> order;
    for (const SQuad& quad : Quads(Finish())) order.push_back(IndexOf(quad));
    EXPECT_EQ(order, (std::vector<int>{3, 7, 8, 1, 9, 2, 6}));
    EXPECT_EQ(Get2DFillLevel(), 220);
}

TEST_F(CommandBufferTest, LayersGiveTheirDepthsClampedToTen) {
    const std::pair<std::int32_t, float> cases[] = {
        {-3, 0.0f}, {0, 0.0f}, {5, 5 * 0x1p-24f}, {10, 10 * 0x1p-24f}, {12, 10 * 0x1p-24f}};
    for (const auto& [layer, depth] : cases) EXPECT_EQ(LayerToDepth(layer), depth) << layer;
}

TEST_F(CommandBufferTest, AFullArenaFlushesOnceInTheMiddleOfTheFrameAndDrawingGoesOn) {
    const zuno::CDX9TexContext* texture = MakeTexture(6, 5);
    ASSERT_NE(texture, nullptr);
    // 2,726 sprites fit after the heads; the next one flushes them.
    constexpr int kFitting = (k2DArenaBytes - 220 - 1) / C2DSpriteCommand::kArenaBytes;
    static_assert(kFitting == 2726);
    const float whole[4] = {0, 0, 1, 1};
    const std::uint32_t drawsBefore =
        static_cast<std::uint32_t>(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size());
    for (int i = 0; i < 2800; ++i) {
        const float x = static_cast<float>(i % 100);
        DrawSpriteUV(texture, {x, 0.0f, x + 1.0f, 1.0f}, whole, nullptr, 5, 0, 0);
        if (i == kFitting - 1) {
            EXPECT_EQ(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(), drawsBefore);
        }
    }
    EXPECT_EQ(Get2DFillLevel(), 220 + (2800 - kFitting) * C2DSpriteCommand::kArenaBytes);
    EXPECT_EQ(Quads(Finish()).size(), 2800u);
}

TEST_F(CommandBufferTest, ColoursPassTheGammaTableAndAlphaStays) {
    struct SCase {
        std::uint8_t red;
        std::uint8_t alpha;
        std::uint32_t drawn;  // Direct3D ARGB
    };
    const SCase cases[] = {
        {128, 128, 0x80370000u}, {255, 255, 0xFFFF0000u}, {64, 0, 0x000C0000u}, {0, 7, 0x07000000u}};
    for (int i = 0; i < 4; ++i) Fill(i, 2, cases[i].red | static_cast<std::uint32_t>(cases[i].alpha) << 24);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        for (const SVertex& corner : quads[i].corners)
            EXPECT_EQ(corner.color, cases[i].drawn) << int{cases[i].red};
    }
}

// Texture binds counted in the device's call log.
int CountTextureBinds(const std::vector<std::string>& calls) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.rfind("SetTexture(0, ", 0) == 0 && line != "SetTexture(0, null)";
    }));
}

TEST_F(CommandBufferTest, ATextureIsBoundOnlyWhenItChanges) {
    const zuno::CDX9TexContext* first = MakeTexture(6, 5);
    const zuno::CDX9TexContext* second = MakeTexture(5, 5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct SCase {
        std::vector<const zuno::CDX9TexContext*> sprites;
        int binds;
    };
    const SCase cases[] = {{{first, first}, 1}, {{first, second, first}, 3}, {{second, second, second}, 1}};
    const float whole[4] = {0, 0, 1, 1};
    for (const SCase& c : cases) {
        device->SetTexture(0, nullptr);
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        for (const zuno::CDX9TexContext* texture : c.sprites)
            DrawSpriteUV(texture, {0, 0, 8, 8}, whole, nullptr, 4, 0, 0);
        Flush2DCommands(device);
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        EXPECT_EQ(CountTextureBinds(d3d9::TakeCallLog(device->GetD3DDevice())), c.binds) << c.sprites.size();
    }
    // After an invalidation the next command binds again, though the device already has the texture.
    DrawSpriteUV(first, {0, 0, 8, 8}, whole, nullptr, 4, 0, 0);
    Flush2DCommands(device);
    device->SetTexture(0, nullptr);
    Invalidate2DStateCache();
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    DrawSpriteUV(first, {0, 0, 8, 8}, whole, nullptr, 4, 0, 0);
    Flush2DCommands(device);
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    EXPECT_EQ(CountTextureBinds(d3d9::TakeCallLog(device->GetD3DDevice())), 1);
}

TEST_F(CommandBufferTest, StateCommandsSendTheirBlendWordsAndDepthCompares) {
    struct SCase {
        std::uint8_t blend;
        std::uint8_t depth;
        d3d9::DWORD blendOp;
        d3d9::DWORD source;
        d3d9::DWORD destination;
        d3d9::DWORD zFunc;
    };
    // 0x554400, 0x114400, 0x114422 and 0x110000; depth index 0 is always, 3 less-equal.
    const SCase cases[] = {
        {1, 0, d3d9::D3DBLENDOP_ADD, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_ONE, d3d9::D3DCMP_ALWAYS},
        {2, 1, kBlendOpReverseSubtract, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_ONE, kCompareLess},
        {3, 6, d3d9::D3DBLENDOP_ADD, d3d9::D3DBLEND_ZERO, d3d9::D3DBLEND_ONE, kCompareGreaterEqual},
        {0, 3, d3d9::D3DBLENDOP_ADD, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_INVSRCALPHA,
         d3d9::D3DCMP_LESSEQUAL},
        // Indices past the tables change nothing.
        {4, 7, d3d9::D3DBLENDOP_ADD, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_INVSRCALPHA,
         d3d9::D3DCMP_LESSEQUAL},
    };
    for (int i = 0; i < 5; ++i) {
        auto* state = Reserve2DCommand<C2DStateCommand>();
        state->blendMode = cases[i].blend;
        state->depthCompare = cases[i].depth;
        LinkToUiDrawLayer(state, 6);
        Fill(i, 6);
    }
    const d3d9::CFrameLog& frame = Finish();
    const std::vector<SQuad> quads = Quads(frame);
    ASSERT_EQ(quads.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const d3d9::SDrawRecord& draw = frame.Draws()[quads[i].draw];
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_BLENDOP), cases[i].blendOp) << i;
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_SRCBLEND), cases[i].source) << i;
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_DESTBLEND), cases[i].destination) << i;
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ZFUNC), cases[i].zFunc) << i;
    }
}

TEST_F(CommandBufferTest, DirectDrawingStartsWithDepthCompareAlways) {
    Begin2DRendering();
    d3d9::DWORD value = 0;
    device->GetD3DDevice()->GetRenderState(d3d9::D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, static_cast<d3d9::DWORD>(d3d9::D3DCMP_ALWAYS));
    device->GetD3DDevice()->GetRenderState(d3d9::D3DRS_ALPHAFUNC, &value);
    EXPECT_EQ(value, kCompareGreater);
    Flush2DCommands(device);
    device->GetD3DDevice()->GetRenderState(d3d9::D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, static_cast<d3d9::DWORD>(d3d9::D3DCMP_LESSEQUAL));
}

// Drawing that changed the device's states directly hands it back in direct drawing's state, and the next
// queued command applies its own states again.
TEST_F(CommandBufferTest, DefaultsResetPutsTheDeviceBackAndForgetsTheCaches) {
    constexpr std::uint32_t kAdditive = 0x114400;
    constexpr std::uint32_t kDeviceNotEqual = 5;
    Begin2DRendering();
    device->SetBlendState(kAdditive);
    device->SetDepthFunc(kDeviceNotEqual);
    device->SetColorWriteEnable(0, 0, 0);
    Get2DStateCache().blendMode = 1;

    Reset2DDrawDefaults();
    const auto state = [&](d3d9::D3DRENDERSTATETYPE which) {
        d3d9::DWORD value = 0;
        device->GetD3DDevice()->GetRenderState(which, &value);
        return value;
    };
    EXPECT_EQ(state(d3d9::D3DRS_ZFUNC), static_cast<d3d9::DWORD>(d3d9::D3DCMP_ALWAYS));
    EXPECT_EQ(state(d3d9::D3DRS_SRCBLEND), static_cast<d3d9::DWORD>(d3d9::D3DBLEND_SRCALPHA));
    EXPECT_EQ(state(d3d9::D3DRS_DESTBLEND), static_cast<d3d9::DWORD>(d3d9::D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(state(d3d9::D3DRS_COLORWRITEENABLE), 0xFu);
    EXPECT_EQ(Get2DStateCache().blendMode, S2DStateCache::kUnsetBlendMode);
    EXPECT_EQ(Get2DStateCache().depthCompare, S2DStateCache::kUnsetDepthCompare);
}

// One flush of three layers as the device sees it: the flush state, then a sprite (layer 2), two fills
// (layer 3, the second after a blend change) and a glyph (layer 18). Each batch is drawn when a state changes
// under it.
TEST_F(CommandBufferTest, ThreeLayerFlushGivesTheGoldenCallLog) {
    const zuno::CDX9TexContext* texture = MakeTexture(6, 5);
    ASSERT_NE(texture, nullptr);
    const float whole[4] = {0, 0, 1, 1};
    auto* glyph = Reserve2DCommand<C2DGlyphCommand>();
    const float rect[4] = {40, 40, 50, 60};
    std::copy(rect, rect + 4, glyph->rect);
    glyph->texture = texture;
    LinkToUiDrawLayer(glyph, 18);
    Fill(1, 3);
    auto* state = Reserve2DCommand<C2DStateCommand>();
    state->blendMode = 1;
    LinkToUiDrawLayer(state, 3);
    Fill(2, 3);
    DrawSpriteUV(texture, {0, 0, 64, 32}, whole, nullptr, 2, 0, 0);
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    d3d9::NameForCallLog(device->GetD3DDevice(), D3DTextureOf(texture), "texture");
    Flush2DCommands(device);
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    const std::vector<std::string> golden = {
        // The flush state: blending, alpha test (greater than 0), depth writes and test, less-equal.
        "SetRenderState(27, 1)",
        "SetRenderState(15, 1)",
        "SetRenderState(25, 5)",
        "SetRenderState(14, 1)",
        "SetRenderState(7, 1)",
        "SetRenderState(23, 4)",
        // The sprite binds its texture with its sampler states.
        "SetTexture(0, texture)",
        "SetSamplerState(0, 5, 2)",
        "SetSamplerState(0, 6, 2)",
        "SetSamplerState(0, 7, 2)",
        // The first fill's texture mode 3 draws the sprite (texture times vertex colour), then unbinds.
        "LockVertexBuffer(0, 0, 0x2000)",
        "LockIndexBuffer(0, 0, 0x2000)",
        "SetTextureStageState(0, 1, 4)",
        "SetTextureStageState(0, 4, 4)",
        "SetVertexDeclaration(?)",
        "SetIndices(?)",
        "SetStreamSource(0, ?, 0, 28)",
        "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
        "SetTexture(0, null)",
        // The blend change draws the first fill (vertex colour only), then adds to the destination.
        "LockVertexBuffer(112, 28560, 0x1000)",
        "LockIndexBuffer(12, 3060, 0x1000)",
        "SetTextureStageState(0, 1, 1)",
        "SetTextureStageState(0, 4, 1)",
        "DrawIndexedPrimitive(4, 0, 4, 4, 6, 2)",
        "SetRenderState(20, 2)",
        "SetRenderState(208, 2)",
        // The glyph's texture mode 0 draws the second fill, then binds the texture again.
        "LockVertexBuffer(224, 28448, 0x1000)",
        "LockIndexBuffer(24, 3048, 0x1000)",
        "SetTextureStageState(0, 1, 1)",
        "SetTextureStageState(0, 4, 1)",
        "DrawIndexedPrimitive(4, 0, 8, 4, 12, 2)",
        "SetTexture(0, texture)",
        // The flush state again: the normal blend draws the glyph.
        "LockVertexBuffer(336, 28336, 0x1000)",
        "LockIndexBuffer(36, 3036, 0x1000)",
        "SetTextureStageState(0, 1, 4)",
        "SetTextureStageState(0, 4, 4)",
        "DrawIndexedPrimitive(4, 0, 12, 4, 18, 2)",
        "SetRenderState(20, 6)",
        "SetRenderState(208, 6)",
    };
    EXPECT_EQ(d3d9::TakeCallLog(device->GetD3DDevice()), golden);
}

}  // namespace
