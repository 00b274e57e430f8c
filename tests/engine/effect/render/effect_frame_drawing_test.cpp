/*
 * Checks how a display frame of effect primitives turns into Direct3D 9 calls, and that the
 * device's own states survive it. Each test packs primitives by hand into the fixture's frame, and
 * most pass it to DrawFrame through Draw, which returns the logged calls as text. Two stencil
 * tests call DrawPrimitiveWithStencil directly. Results are read from the call log, from the
 * device's getters after the frame, and from the begin and end calls noted by a recording shader.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/render/effect_draw_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using zuno::S_EFFECT_PRIMITIVE;
using Lines = std::vector<std::string>;

// Records the kinds it is told about and draws through the plain procedure.
class CRecordingShader : public zuno::IEffectShader {
public:
    bool BeginDraw(zuno::S_EFFECT_DRAW_CONTEXT*, const zuno::S_CAMERA*, const zuno::S_FOG*,
                   zuno::CSceneContext*, std::uint32_t, std::uint32_t mask) override {
        stencilMask = mask;
        // Keeps the lowest bit of a contiguous mask as the first reference: 0xF8 & ~0x1F0 is 0x08.
        stencilReference = mask & ~(mask << 1);
        return true;
    }
    void EndDraw(zuno::S_EFFECT_DRAW_CONTEXT*) override {}
    bool BeginPrimitive(zuno::S_EFFECT_DRAW_CONTEXT*, std::uint32_t kind) override {
        calls.push_back("begin " + std::to_string(kind));
        // 48 is tested first because it would also pass kind >= 44. Below 44 the choice rests on
        // the mask stored by BeginDraw, so BeginDraw has to come first.
        drawProcedure = kind == 48   ? nullptr
                        : kind >= 44     ? &zuno::DrawEffectMesh
                        : stencilMask != 0 ? &zuno::DrawEffectPrimitiveStencil
                                           : &zuno::DrawEffectPrimitive;
        return kind != 48;
    }
    void EndPrimitive(zuno::S_EFFECT_DRAW_CONTEXT*) override {
        calls.push_back("end");
        lastMeshGeometry = nullptr;
    }
    std::int32_t AddRef() override { return 0; }
    std::int32_t Release() override { return 0; }

    Lines calls;
};

class EffectFrameDrawingTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
        frame = {};
        frame.vertices = vertices;
        frame.primitives = primitives;
        frame.primitiveCapacity = 8;
        frame.stream = device->CreateVertexStream(vertices, sizeof(vertices), 0);
        ASSERT_NE(frame.stream, nullptr);
    }
    // Both streams are unbound before the frame's stream is released. frame.stream is used without
    // a null check, so a test that clears it has to put it back.
    void TearDown() override {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        frame.stream->Release();
        context.ReleaseResources();
        GraphicsDeviceTest::TearDown();
    }

    // A quad primitive: triangle strip of four vertices from first.
    void AddQuad(std::uint16_t kind, std::uint32_t first, std::uint32_t blend = 0,
                 std::uint8_t alphaReference = 0, std::uint32_t stencil = 0) {
        S_EFFECT_PRIMITIVE& p = primitives[frame.primitiveCount++];
        p = {};
        // Packs 4 in the low bits, the blend mode from bit 3, the stencil mode from bit 6 and the
        // vertex count from bit 20. Blend 5 without stencil gives 4 + 0x28 + 0x400000 = 0x40002C;
        // a blend above 7 would run into the stencil bits.
        p.word0 = 4u | (blend << 3) | (stencil << 6) | (4u << 20);
        p.word1 = first;
        p.kind = kind;
        p.alphaReference = alphaReference;
    }

    // Logging is on only around DrawFrame, so states set up by a test stay out of the result.
    // Objects are named so that lines can be compared whatever their addresses.
    Lines Draw(zuno::IEffectShader* shader) {
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        d3d9::NameForCallLog(device->GetD3DDevice(), context.whiteTexture->GetD3DTexture(), "white");
        if (frame.stream != nullptr)
            d3d9::NameForCallLog(device->GetD3DDevice(), frame.stream->GetBuffer(), "frame");
        drew = context.DrawFrame(&frame, shader, nullptr, &zuno::kEffectBlendTables);
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        return d3d9::TakeCallLog(device->GetD3DDevice());
    }

    // Keeps the lines that start with prefix, in call order. The prefix should end in a bracket or
    // comma: "DrawPrimitive(" leaves out DrawPrimitiveUP, and "SetRenderState(24," cannot match a
    // longer number.
    static Lines Matching(const Lines& lines, const std::string& prefix) {
        Lines out;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::S_EFFECT_DRAW_CONTEXT context;
    zuno::S_EFFECT_DISPLAY_FRAME frame;
    zuno::S_EFFECT_VERTEX vertices[16] = {};
    S_EFFECT_PRIMITIVE primitives[8];
    bool drew = false;
};

// Three blend modes and an alpha reference force state changes inside the frame, yet the getters
// must show the values set here. Four vertices make a strip of two triangles, hence the 2 in each
// draw.
TEST_F(EffectFrameDrawingTest, TheFrameIsDrawnBetweenSavedAndRestoredStates) {
    device->SetAlphaTest(4, 100);
    device->SetAlphaTestEnable(1);
    device->SetAlphaBlendEnable(0, 0);
    device->SetBlendState(0x1100);
    device->SetCullMode(d3d9::D3DCULL_CW);
    device->SetDepthWriteEnable(1);
    device->SetVertexDeclaration(context.shaderDeclaration);
    AddQuad(0, 0);
    AddQuad(0, 4, 1, 0x40);
    AddQuad(7, 8, 2);
    const Lines calls = Draw(nullptr);
    EXPECT_TRUE(drew);
    EXPECT_EQ(Matching(calls, "DrawPrimitive("),
              (Lines{"DrawPrimitive(5, 0, 2)", "DrawPrimitive(5, 4, 2)", "DrawPrimitive(5, 8, 2)"}));
    // Every quad takes the white texture: the primitives have no texture list.
    EXPECT_EQ(Matching(calls, "SetTexture(0, white)").size(), 1u);
    EXPECT_EQ(device->GetAlphaFunc(), 4u);
    EXPECT_EQ(device->GetAlphaReference(), 100u);
    EXPECT_EQ(device->GetAlphaTestEnable(), 1);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0);
    EXPECT_EQ(device->GetBlendState(), 0x1100u);
    EXPECT_EQ(device->GetCullMode(), d3d9::D3DCULL_CW);
    EXPECT_EQ(device->GetDepthWriteEnable(), 1);
    EXPECT_EQ(device->GetVertexDeclaration(), context.shaderDeclaration);
    EXPECT_EQ(context.colourBlendTable, nullptr);
}

TEST_F(EffectFrameDrawingTest, StreamsStencilAndDepthFunctionComeBackAfterAStencilledMeshFrame) {
    zuno::CDX9VertexStream* other = device->CreateVertexStream(vertices, sizeof(vertices), 0);
    ASSERT_NE(other, nullptr);
    // The wrapper takes the stride before the offset, here 16 and 32. The call log prints
    // Direct3D's own order, offset first.
    device->SetStreamSource(0, other, 16, 32);
    device->SetStreamSource(1, other, 64, 128);
    device->SetStencilEnable(0);
    device->SetStencilFunc(7, 3, 0xFF);
    device->SetStencilOps(0, 0, 0);
    device->SetDepthFunc(3);
    frame.stencilSwitch = 1;
    frame.stencilMask = 0xF8;
    CRecordingShader shader;
    AddQuad(0, 0, 0, 0, 1);
    AddQuad(0, 4, 0, 0, 2);
    AddQuad(44, 8);
    const Lines calls = Draw(&shader);
    // Mode 1 draws its quad once and mode 2 draws its single segment twice, which makes three; the
    // mesh primitive has no mesh part and adds none.
    EXPECT_EQ(Matching(calls, "DrawPrimitive(").size(), 3u);
    EXPECT_EQ(device->GetStreamSource(0), other);
    EXPECT_EQ(device->GetStreamStride(0), 16u);
    EXPECT_EQ(device->GetStreamOffset(0), 32u);
    EXPECT_EQ(device->GetStreamSource(1), other);
    EXPECT_EQ(device->GetStreamStride(1), 64u);
    EXPECT_EQ(device->GetStreamOffset(1), 128u);
    EXPECT_EQ(device->GetStreamSourceFrequency(0), 1u);
    EXPECT_EQ(device->GetStreamSourceFrequency(1), 1u);
    EXPECT_EQ(device->GetStencilEnable(), 0);
    EXPECT_EQ(device->GetStencilFunc(), 7u);
    EXPECT_EQ(device->GetStencilReference(), 3u);
    EXPECT_EQ(device->GetStencilMask(), 0xFFu);
    EXPECT_EQ(device->GetStencilFail(), 0u);
    EXPECT_EQ(device->GetStencilDepthFail(), 0u);
    EXPECT_EQ(device->GetStencilPass(), 0u);
    EXPECT_EQ(device->GetDepthFunc(), 3u);
    other->Release();
}

// State 15 is D3DRS_ALPHATESTENABLE and state 24 is D3DRS_ALPHAREF. The log prints values in
// decimal, so reference 0x40 appears as 64.
TEST_F(EffectFrameDrawingTest, AlphaReferenceZeroTurnsTheAlphaTestOffAndBlendWordsFollowTheMode) {
    CRecordingShader shader;
    AddQuad(0, 0, 1, 0x40);
    AddQuad(0, 4, 5, 0);
    const Lines calls = Draw(&shader);
    // Alpha test on with reference 0x40 for the first, off for the second.
    EXPECT_EQ(Matching(calls, "SetRenderState(15,"),
              (Lines{"SetRenderState(15, 1)", "SetRenderState(15, 0)"}));
    EXPECT_EQ(Matching(calls, "SetRenderState(24,"),
              (Lines{"SetRenderState(24, 64)", "SetRenderState(24, 0)"}));
}

// Neighbours of the same kind share one begin and end. Primitives keep their order, so kind 0
// begins again when it returns, and the last kind is ended too.
TEST_F(EffectFrameDrawingTest, EveryChangeOfKindEndsTheOldAndBeginsTheNew) {
    CRecordingShader shader;
    AddQuad(0, 0);
    AddQuad(2, 4);
    AddQuad(2, 8);
    AddQuad(0, 12);
    Draw(&shader);
    EXPECT_EQ(shader.calls, (Lines{"begin 0", "end", "begin 2", "end", "begin 0", "end"}));
}

// The shader refuses kind 48 and leaves drawProcedure null, so it must not be called; the next
// kind still begins and draws.
TEST_F(EffectFrameDrawingTest, AKindThatCannotBeginIsSkipped) {
    CRecordingShader shader;
    AddQuad(48, 0);
    AddQuad(0, 4);
    const Lines calls = Draw(&shader);
    EXPECT_EQ(Matching(calls, "DrawPrimitive("), (Lines{"DrawPrimitive(5, 4, 2)"}));
}

TEST_F(EffectFrameDrawingTest, StencilModeOneStepsTheReferenceThroughTheMask) {
    frame.stencilSwitch = 1;
    frame.stencilMask = 0xF8;
    CRecordingShader shader;
    // Called by hand, because no frame is drawn here, to derive the first reference of 8 from the
    // mask.
    shader.BeginDraw(nullptr, nullptr, nullptr, nullptr, 0, 0xF8);
    AddQuad(0, 0, 0, 0, 1);
    std::vector<std::uint32_t> references;
    std::uint32_t reference = shader.stencilReference;
    for (int i = 0; i < 32; ++i) {
        references.push_back(reference);
        reference = zuno::DrawPrimitiveWithStencil(primitives[0], &context, reference, 0xF8);
    }
    // The mask spans five bits, which gives 31 non-zero references: 8, 16 and so on to 248. The
    // sequence then restarts at 8 without using 0, so the 32nd reference is 8 and the one after it
    // 16.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(references[i], 8u * (i + 1)) << i;
    EXPECT_EQ(references[31], 8u);
    EXPECT_EQ(reference, 16u);
}

TEST_F(EffectFrameDrawingTest, EvenOddStencilDrawsEachSegmentTwice) {
    AddQuad(0, 0, 0, 0, 2);
    primitives[0].word0 = 4u | (2u << 6) | (6u << 20);  // a strip of six vertices: two segments
    device->SetVertexDeclaration(context.fixedFunctionDeclaration);
    device->SetStreamSource(0, frame.stream, 32, 0);
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    EXPECT_EQ(zuno::DrawPrimitiveWithStencil(primitives[0], &context, 8, 0xF8), 8u);
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    // Each segment is a four-vertex strip sharing an edge with the one before, so six vertices
    // give starts 0 and 2. Both draws of a segment come before the next segment.
    EXPECT_EQ(Matching(d3d9::TakeCallLog(device->GetD3DDevice()), "DrawPrimitive("),
              (Lines{"DrawPrimitive(5, 0, 2)", "DrawPrimitive(5, 0, 2)", "DrawPrimitive(5, 2, 2)",
                     "DrawPrimitive(5, 2, 2)"}));
}

// The high bits are Direct3D's instancing flags: 0x80000001 marks stream 1 as per-instance data,
// and 0x40000001 has stream 0 supply indexed data for one instance. Both must return to 1 before
// the quad, or it would be drawn with instancing still on.
TEST_F(EffectFrameDrawingTest, MeshKindsDrawInstancedAndAQuadAfterThemGetsItsStatesBack) {
    CRecordingShader shader;
    AddQuad(44, 0);
    AddQuad(0, 4);
    const Lines calls = Draw(&shader);
    EXPECT_EQ(Matching(calls, "SetStreamSourceFreq("),
              (Lines{"SetStreamSourceFreq(1, 0x80000001)", "SetStreamSourceFreq(0, 0x40000001)",
                     "SetStreamSourceFreq(0, 0x1)", "SetStreamSourceFreq(1, 0x1)"}));
    EXPECT_EQ(device->GetStreamSourceFrequency(0), 1u);
    // The quad is drawn from the frame's stream.
    const auto quad = std::find(calls.begin(), calls.end(), "DrawPrimitive(5, 4, 2)");
    std::string stream0;
    for (auto line = calls.begin(); line != quad; ++line)
        if (line->rfind("SetStreamSource(0,", 0) == 0) stream0 = *line;
    EXPECT_EQ(stream0, "SetStreamSource(0, frame, 0, 32)");
    EXPECT_EQ(shader.calls, (Lines{"begin 44", "end", "begin 0", "end"}));
}

TEST_F(EffectFrameDrawingTest, AMeshCulledBothWaysDrawsItsPartTwiceFromItsInstanceRecord) {
    const zuno::S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, 2, 0, 0, 0}};
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const float positions[12] = {};
    zuno::S_EFFECT_MESH_GEOMETRY geometry{};
    geometry.declaration = device->CreateVertexDeclaration(elements, 1);
    geometry.vertexStream = device->CreateVertexStream(positions, sizeof(positions), 0);
    geometry.indexStream = device->CreateIndexStream(indices, sizeof(indices), 1, 0, 0);
    geometry.stride = 12;
    geometry.indexBase = 1;
    const zuno::S_EFFECT_MESH_PART part = {&geometry, 3, 0, 4, 2, 3};
    S_EFFECT_PRIMITIVE& mesh = primitives[frame.primitiveCount++];
    mesh = {};
    mesh.word0 = 0x80000000u;     // depth write
    mesh.word1 = 2u | (9u << 2);  // cull both ways, texture 9 of no list: white
    mesh.word2 = 6;               // instance record at vertex 6
    mesh.kind = 44;
    mesh.meshPart = &part;
    CRecordingShader shader;
    const Lines calls = Draw(&shader);
    // The arguments are triangle list, base vertex, lowest index, vertex count, start index and
    // triangle count: one triangle from index 3, drawn once for each cull mode.
    EXPECT_EQ(Matching(calls, "DrawIndexedPrimitive("),
              (Lines{"DrawIndexedPrimitive(4, 0, 0, 4, 3, 1)", "DrawIndexedPrimitive(4, 0, 0, 4, 3, 1)"}));
    // State 22 is D3DRS_CULLMODE: 3 culls counter-clockwise faces and 2 clockwise ones, so the two
    // passes together show both sides; 1 turns culling off again.
    EXPECT_EQ(Matching(calls, "SetRenderState(22,"),
              (Lines{"SetRenderState(22, 3)", "SetRenderState(22, 2)", "SetRenderState(22, 1)"}));
    EXPECT_EQ(Matching(calls, "SetTexture(0, white)").size(), 1u);
    bool instanceStream = false;
    // Vertex 6 at 32 bytes each is offset 192. The stride of 64 makes an instance record two
    // vertices long.
    for (const std::string& line : calls)
        if (line.rfind("SetStreamSource(1,", 0) == 0 && line.find(", 192, 64)") != std::string::npos)
            instanceStream = true;
    EXPECT_TRUE(instanceStream);
    // TearDown unbinds the two vertex streams but not the indices, so the index stream is unbound
    // before its release.
    device->SetIndices(nullptr);
    geometry.declaration->Release();
    geometry.vertexStream->Release();
    geometry.indexStream->Release();
}

// A true result means that the frame was processed, not that anything was drawn; states are
// restored even when every primitive is skipped.
TEST_F(EffectFrameDrawingTest, TheFixedFunctionShaderDrawsNothingOfKind2AndStillRestores) {
    device->SetBlendState(0x1100);
    device->SetCullMode(d3d9::D3DCULL_CCW);
    AddQuad(2, 0);
    AddQuad(2, 4);
    const Lines calls = Draw(nullptr);
    EXPECT_TRUE(drew);
    EXPECT_TRUE(Matching(calls, "DrawPrimitive(").empty());
    EXPECT_EQ(device->GetBlendState(), 0x1100u);
    EXPECT_EQ(device->GetCullMode(), d3d9::D3DCULL_CCW);
}

TEST_F(EffectFrameDrawingTest, FixedFunctionFogDensityAndColourByKind) {
    // Equal start and end would divide by zero, so the largest float is expected there. From 10 to
    // 20 the density is 2.9957323 / 10, about 0.3.
    const struct {
        float start, end;
        float density;
    } cases[] = {{10.0f, 10.0f, std::numeric_limits<float>::max()}, {10.0f, 20.0f, 2.9957323f / 10.0f}};
    for (const auto& c : cases) {
        frame.fog = {};
        frame.fog.color = {1.0f, 0.5f, 0.0f, 1.0f};
        frame.fog.type = 2;
        frame.fog.start = c.start;
        frame.fog.end = c.end;
        frame.primitiveCount = 0;
        AddQuad(0, 0);
        AddQuad(7, 4);
        const Lines calls = Draw(nullptr);
        // Render states are 32-bit integers, so state 38, D3DRS_FOGDENSITY, carries the bits of
        // the float and not its rounded value.
        const std::string density =
            "SetRenderState(38, " + std::to_string(std::bit_cast<std::uint32_t>(c.density)) + ")";
        EXPECT_EQ(Matching(calls, "SetRenderState(38,"), (Lines{density})) << c.start << " " << c.end;
        // Fog enabled with the exponential table; kind 0 the fog colour, kind 7 black.
        EXPECT_EQ(Matching(calls, "SetRenderState(35,"),
                  (Lines{"SetRenderState(35, 1)", "SetRenderState(35, 0)"}));
        const Lines colours = Matching(calls, "SetRenderState(34,");
        ASSERT_EQ(colours.size(), 3u);
        // Green is 0.5 * 255 = 127.5, cut to 127 or 0x7F; red and alpha become 0xFF.
        EXPECT_EQ(colours[0], "SetRenderState(34, " + std::to_string(0xFFFF7F00u) + ")");
        EXPECT_EQ(colours[1], colours[0]);
        EXPECT_EQ(colours[2], "SetRenderState(34, 0)");
    }
}

// Without a stream DrawFrame makes no device call at all, although a primitive is waiting. The
// stream is put back because TearDown releases it through the frame.
TEST_F(EffectFrameDrawingTest, NothingIsDrawnWithoutAStream) {
    zuno::CDX9VertexStream* stream = frame.stream;
    frame.stream = nullptr;
    AddQuad(0, 0);
    EXPECT_TRUE(Draw(nullptr).empty());
    EXPECT_FALSE(drew);
    frame.stream = stream;
}

}  // namespace
