/*
 * Tests the 2D batch of a Direct3D 9 graphics device: rectangles, quads and triangles are queued
 * as vertices and indices and drawn together on a flush. Tests start inside a frame in 2D mode and
 * check results two ways: a call recorder shows which Direct3D calls were made while it was live,
 * and the frame log read after the present shows what each draw saw. Ending the frame also draws
 * what is still queued, so a test may finish without flushing. The later tests add shaders made
 * from a one-instruction body and check reference counts, the bindings restored on leaving 2D
 * mode, and depth state.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;
using zuno::CDX9Surface;
using Lines = std::vector<std::string>;

// Mirrors the layout of one queued vertex so that raw stream bytes can be copied straight into it:
// 16 bytes of position, 4 of colour and 8 of texture coordinates, 28 in all.
struct SVertex {
    float x, y, z, w;
    std::uint32_t color;
    float u, v;

    // Compares floats exactly. That works because the expected positions and texture coordinates
    // are binary fractions such as 9.75 or 0.125, with no rounding.
    bool operator==(const SVertex&) const = default;
};
static_assert(sizeof(SVertex) == CDX9GraphicsDevice::kImmediateVertexSize);

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The colour
// is printed in hex, so its channels can be read off byte by byte.
void PrintTo(const SVertex& v, std::ostream* out) {
    *out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ", 0x" << std::hex << v.color
         << std::dec << ", " << v.u << ", " << v.v << ")";
}

// Compiled code of one move, with an empty constant table.
std::vector<std::uint32_t> ShaderCode(content::EShaderStage stage) {
    content::CShaderCodeWriter writer(stage, 3, 0);
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    return writer.Write();
}

// Corners run top left, top right, bottom left, bottom right, as x, y pairs. A triangle takes only
// the first three pairs.
constexpr float kCorners[8] = {10, 20, 50, 20, 10, 60, 50, 60};
constexpr float kTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
constexpr std::uint32_t kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// A device inside a frame in 2D mode; Finish ends the frame and hands back its log.
class ImmediateTest : public GraphicsDeviceTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests can use the device
    // without checking it again.
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
        ASSERT_TRUE(device->Begin2D());
    }

    // Ends the frame, presents it and returns its log. Anything still queued is drawn on the way,
    // so it shows up as one more draw.
    const d3d9::CFrameLog& Finish() {
        device->EndFrame();
        device->Present();
        return d3d9::GetLastFrameLog(device->GetD3DDevice());
    }

    // Copies out only the vertices of one draw. Batches can share a buffer, so the copy starts at
    // the draw's first vertex and not at byte 0.
    static std::vector<SVertex> Vertices(const d3d9::CFrameLog& frame, const d3d9::SDrawRecord& draw) {
        const auto bytes = frame.StreamBytes(draw, 0);
        std::vector<SVertex> vertices(draw.vertexCount);
        // EXPECT is used because ASSERT cannot return from a function with a result. The test is
        // repeated below so that a short stream gives zeroed vertices instead of a read past its
        // end.
        EXPECT_GE(bytes.size(), (draw.firstVertex + draw.vertexCount) * sizeof(SVertex));
        if (bytes.size() >= (draw.firstVertex + draw.vertexCount) * sizeof(SVertex)) {
            std::memcpy(vertices.data(), bytes.data() + draw.firstVertex * sizeof(SVertex),
                        vertices.size() * sizeof(SVertex));
        }
        return vertices;
    }

    CDX9GraphicsDevice* device = nullptr;
};

TEST_F(ImmediateTest, QuadOperationsWriteHalfPixelOffsetCornersWithDirect3DColours) {
    struct SCase {
        const char* name;
        std::function<bool(CDX9GraphicsDevice*)> draw;
        std::vector<SVertex> vertices;
    };
    const std::int32_t screen[4] = {0, 0, 640, 480};
    // Rectangles are left, top, right, bottom, not width and height: the right edge 30 becomes
    // 29.5 after the half-pixel shift, and the bottom 40.5 becomes 40.
    const float rect[4] = {10.25f, 20.0f, 30.0f, 40.5f};
    const float uv[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    const float whole[4] = {0, 0, 1, 1};
    // Engine colours are R, G, B, A bytes: 0x80302010 is red 0x10, green 0x20, blue 0x30, alpha 0x80.
    const std::uint8_t cornerColors[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Direct3D wants colours as 0xAARRGGBB, so red and blue trade places: 0x80302010 becomes
    // 0x80102030. With colours per corner, the bytes 1, 2, 3, 4 become 0x04010203.
    const SCase cases[] = {
        {"DrawRect over the screen",
         [&](CDX9GraphicsDevice* d) { return d->DrawRect(screen, whole, 0xFFFFFFFFu, 0.0f); },
         {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
          {639.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
          {-0.5f, 479.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
          {639.5f, 479.5f, 0, 1, 0xFFFFFFFFu, 1, 1}}},
        {"DrawRectF",
         [&](CDX9GraphicsDevice* d) { return d->DrawRectF(rect, uv, 0x80302010u, 0.5f); },
         {{9.75f, 19.5f, 0.5f, 1, 0x80102030u, 0.125f, 0.25f},
          {29.5f, 19.5f, 0.5f, 1, 0x80102030u, 0.5f, 0.25f},
          {9.75f, 40.0f, 0.5f, 1, 0x80102030u, 0.125f, 0.75f},
          {29.5f, 40.0f, 0.5f, 1, 0x80102030u, 0.5f, 0.75f}}},
        {"DrawQuad",
         [&](CDX9GraphicsDevice* d) { return d->DrawQuad(kCorners, kTexCoords, 0xFF0000FFu, 1.0f); },
         {{9.5f, 19.5f, 1, 1, 0xFFFF0000u, 0, 0},
          {49.5f, 19.5f, 1, 1, 0xFFFF0000u, 1, 0},
          {9.5f, 59.5f, 1, 1, 0xFFFF0000u, 0, 1},
          {49.5f, 59.5f, 1, 1, 0xFFFF0000u, 1, 1}}},
        {"DrawQuadColors",
         [&](CDX9GraphicsDevice* d) { return d->DrawQuadColors(kCorners, kTexCoords, cornerColors, 0.0f); },
         {{9.5f, 19.5f, 0, 1, 0x04010203u, 0, 0},
          {49.5f, 19.5f, 0, 1, 0x08050607u, 1, 0},
          {9.5f, 59.5f, 0, 1, 0x0C090A0Bu, 0, 1},
          {49.5f, 59.5f, 0, 1, 0x100D0E0Fu, 1, 1}}},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(c.draw(device)) << c.name;
        // Flushing after each case gives it a draw of its own, so draw i in the log belongs to
        // case i.
        device->FlushImmediate();
    }
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Vertices(frame, frame.Draws()[i]), cases[i].vertices) << cases[i].name;
    }
}

// Rectangles after the first go straight into the locked batch: each one's four vertices and six indices
// follow the last, and none overwrites its neighbours.
TEST_F(ImmediateTest, RectanglesQueuedInOneBatchFollowEachOther) {
    const std::int32_t first[4] = {1, 2, 3, 4};
    const float second[4] = {5.5f, 6.0f, 7.0f, 8.25f};
    // Negative and off-screen edges must pass through unclipped: -16 becomes -16.5 and 2048
    // becomes 2047.5.
    const std::int32_t third[4] = {-16, -8, 2048, 1024};
    const float uv[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    ASSERT_TRUE(device->DrawRect(first, uv, 0x04030201u, 0.25f));
    ASSERT_TRUE(device->DrawRectF(second, uv, 0xFFFFFFFFu, 0.5f));
    ASSERT_TRUE(device->DrawRect(third, uv, 0x80302010u, 1.0f));
    const d3d9::CFrameLog& frame = Finish();
    // A single draw shows that mixing DrawRect and DrawRectF does not split the batch. Three
    // rectangles of two triangles each give the 6 primitives.
    ASSERT_EQ(frame.Draws().size(), 1u);
    const d3d9::SDrawRecord& draw = frame.Draws()[0];
    EXPECT_EQ(draw.primitiveCount, 6u);
    EXPECT_EQ(Vertices(frame, draw), (std::vector<SVertex>{
                                         {0.5f, 1.5f, 0.25f, 1, 0x04010203u, 0.125f, 0.25f},
                                         {2.5f, 1.5f, 0.25f, 1, 0x04010203u, 0.5f, 0.25f},
                                         {0.5f, 3.5f, 0.25f, 1, 0x04010203u, 0.125f, 0.75f},
                                         {2.5f, 3.5f, 0.25f, 1, 0x04010203u, 0.5f, 0.75f},
                                         {5.0f, 5.5f, 0.5f, 1, 0xFFFFFFFFu, 0.125f, 0.25f},
                                         {6.5f, 5.5f, 0.5f, 1, 0xFFFFFFFFu, 0.5f, 0.25f},
                                         {5.0f, 7.75f, 0.5f, 1, 0xFFFFFFFFu, 0.125f, 0.75f},
                                         {6.5f, 7.75f, 0.5f, 1, 0xFFFFFFFFu, 0.5f, 0.75f},
                                         {-16.5f, -8.5f, 1.0f, 1, 0x80102030u, 0.125f, 0.25f},
                                         {2047.5f, -8.5f, 1.0f, 1, 0x80102030u, 0.5f, 0.25f},
                                         {-16.5f, 1023.5f, 1.0f, 1, 0x80102030u, 0.125f, 0.75f},
                                         {2047.5f, 1023.5f, 1.0f, 1, 0x80102030u, 0.5f, 0.75f},
                                     }));
    // Each rectangle repeats the pattern 0, 2, 3, 0, 3, 1 with 4 times its number added, so the
    // third starts at 8. Three rectangles of 6 indices fill the 18 entries.
    std::uint16_t indices[18];
    const auto indexBytes = frame.IndexBytes(draw);
    ASSERT_GE(indexBytes.size(), sizeof(indices));
    std::memcpy(indices, indexBytes.data(), sizeof(indices));
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 18),
              (std::vector<std::uint16_t>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5, 8, 10, 11, 8, 11, 9}));
}

TEST_F(ImmediateTest, The256thRectangleFlushesAndRestartsWithDiscard) {
    const std::int32_t rect[4] = {0, 0, 16, 16};
    const float uv[4] = {0, 0, 1, 1};
    // 255 rectangles leave 1020 vertices queued and nothing drawn yet.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(device->DrawRect(rect, uv, 0xFFFFFFFFu, 0.0f)) << i;
    // The recorder starts only now, so it sees just what the 256th rectangle causes.
    CD3D9CallRecorder recorder;
    ASSERT_TRUE(device->DrawRect(rect, uv, 0xFFFFFFFFu, 0.0f));
    // Arguments are triangle list, base vertex, lowest vertex, vertex count, first index and
    // triangle count: 255 rectangles give 255 * 4 = 1020 vertices and 255 * 2 = 510 triangles.
    EXPECT_EQ(recorder.CallsOf("DrawIndexedPrimitive"), Lines{"DrawIndexedPrimitive(4, 0, 0, 1020, 0, 510)"});
    // 0x2000 is the discard flag: the driver may hand out fresh memory, so writing from offset 0
    // again does not disturb the draw just issued.
    EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"), Lines{"LockVertexBuffer(0, 0, 0x2000)"});
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 2u);
    // The rectangle that forced the flush must not be lost: it opens the second batch, and its
    // last corner is 16 - 0.5 = 15.5 both ways.
    EXPECT_EQ(Vertices(frame, frame.Draws()[1])[3], (SVertex{15.5f, 15.5f, 0, 1, 0xFFFFFFFFu, 1, 1}));
}

TEST_F(ImmediateTest, The256thQuadFlushesAndRestartsWithDiscard) {
    // Recording starts before the first quad here, so the opening lock is listed as well as the
    // one after the full batch. Both discard and start at offset 0.
    CD3D9CallRecorder recorder;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f)) << i;
    // The full batch drew itself when the 256th quad arrived. This flush draws that last quad
    // alone, which is the second line with 4 vertices and 2 triangles.
    device->FlushImmediate();
    EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"),
              (Lines{"LockVertexBuffer(0, 0, 0x2000)", "LockVertexBuffer(0, 0, 0x2000)"}));
    EXPECT_EQ(recorder.CallsOf("LockIndexBuffer"),
              (Lines{"LockIndexBuffer(0, 0, 0x2000)", "LockIndexBuffer(0, 0, 0x2000)"}));
    EXPECT_EQ(recorder.CallsOf("DrawIndexedPrimitive"), (Lines{"DrawIndexedPrimitive(4, 0, 0, 1020, 0, 510)",
                                                               "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"}));
}

TEST_F(ImmediateTest, ABatchAfterAFlushContinuesTheBufferWithoutOverwriting) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    // A state change draws what was queued.
    device->SetBlendState(0x115500);
    CD3D9CallRecorder recorder;
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    device->FlushImmediate();
    // Ten quads took 40 vertices of 28 bytes, so the next batch starts at byte 1120 and locks the
    // rest of the buffer: 1120 + 27552 = 28672, room for 1024 vertices. 0x1000 is the no-overwrite
    // flag, a promise to leave alone the bytes the earlier draw may still be reading.
    EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"), Lines{"LockVertexBuffer(1120, 27552, 0x1000)"});
    // Indices are 16 bits wide: 10 quads * 6 indices * 2 bytes = 120. With the 2952 bytes left,
    // the buffer holds 3072 bytes, or 1536 indices.
    EXPECT_EQ(recorder.CallsOf("LockIndexBuffer"), Lines{"LockIndexBuffer(120, 2952, 0x1000)"});
    // The base vertex stays 0 and the indices count from the start of the buffer: the new quad
    // uses vertices 40 to 43 and begins at index 60.
    EXPECT_EQ(recorder.CallsOf("DrawIndexedPrimitive"), Lines{"DrawIndexedPrimitive(4, 0, 40, 4, 60, 2)"});
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 2u);
    // Each batch drew with the blend that was current when it was queued.
    EXPECT_EQ(frame.RenderState(frame.Draws()[0], d3d9::D3DRS_SRCBLEND), 5u);
    // The first batch keeps 5 although the blend changed before the frame ended, because the
    // setter drew it before changing the state.
    EXPECT_EQ(frame.RenderState(frame.Draws()[1], d3d9::D3DRS_SRCBLEND), 6u);
}

TEST_F(ImmediateTest, ATriangleSharesTheQuadsBatch) {
    const std::uint32_t colors[3] = {1, 2, 3};
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    ASSERT_TRUE(device->AddImmediateTriangle(kCorners, kTexCoords, colors, 0.25f));
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 1u);
    const d3d9::SDrawRecord& shared = frame.Draws()[0];
    // Two triangles from the quad and one from the triangle, with 4 + 3 vertices. The triangle's
    // indices carry on at 4.
    EXPECT_EQ(shared.primitiveCount, 3u);
    EXPECT_EQ(shared.vertexCount, 7u);
    std::uint16_t indices[9];
    const auto indexBytes = frame.IndexBytes(shared);
    ASSERT_GE(indexBytes.size(), sizeof(indices));
    std::memcpy(indices, indexBytes.data(), sizeof(indices));
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 9),
              (std::vector<std::uint16_t>{0, 2, 3, 0, 3, 1, 4, 5, 6}));
    // Queued triangles go in as given: the corner 10, 60 is not shifted by half a pixel, and
    // colour 3 keeps its byte order, unlike the Draw calls with rectangles and quads.
    EXPECT_EQ(Vertices(frame, shared)[6], (SVertex{10, 60, 0.25f, 1, 3, 0, 1}));
}

TEST_F(ImmediateTest, TrianglesFillTheBufferTo1023VerticesBeforeFlushing) {
    const std::uint32_t colors[3] = {1, 2, 3};
    // 341 triangles use 1023 vertices. One more would need 1026, beyond the buffer's 1024, so the
    // 342nd must flush first.
    for (int i = 0; i < 341; ++i)
        ASSERT_TRUE(device->AddImmediateTriangle(kCorners, kTexCoords, colors, 0.0f));
    CD3D9CallRecorder recorder;
    ASSERT_TRUE(device->AddImmediateTriangle(kCorners, kTexCoords, colors, 0.0f));
    EXPECT_EQ(recorder.CallsOf("DrawIndexedPrimitive"), Lines{"DrawIndexedPrimitive(4, 0, 0, 1023, 0, 341)"});
    EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"), Lines{"LockVertexBuffer(0, 0, 0x2000)"});
}

TEST_F(ImmediateTest, ViewportAwayFromTheCornerDrawsThroughThePixelToClipTransform) {
    // At the corner, vertices can be sent as finished screen positions (POSITIONT), which skip
    // vertex processing. With the viewport moved they become plain positions that a transform maps
    // into it.
    struct SCase {
        std::int32_t x, y;
        d3d9::BYTE usage;
    };
    for (const SCase& c :
         {SCase{0, 0, d3d9::D3DDECLUSAGE_POSITIONT}, SCase{100, 50, d3d9::D3DDECLUSAGE_POSITION}}) {
        device->SetViewport(400, 200, c.x, c.y, 0.0f, 1.0f);
        ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
        device->FlushImmediate();
    }
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 2u);
    // Maps viewport pixels to clip space: x 0 to 400 becomes -1 to 1, and y 0 to 200 becomes 1 to
    // -1, since pixel rows run downwards. The viewport's own offset of 100, 50 does not appear in
    // it.
    const d3d9::D3DMATRIX pixelToClip = {
        {{2.0f / 400, 0, 0, 0}, {0, -2.0f / 200, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
    for (int i = 0; i < 2; ++i) {
        const d3d9::SDrawRecord& draw = frame.Draws()[static_cast<std::size_t>(i)];
        // 65 entries hold the longest declaration Direct3D 9 allows, 64 elements plus the end
        // marker.
        d3d9::D3DVERTEXELEMENT9 elements[65];
        d3d9::UINT count = 65;
        ASSERT_EQ(frame.Bindings(draw).declaration->GetDeclaration(elements, &count), d3d9::D3D_OK);
        EXPECT_EQ(elements[0].Usage, i == 0 ? d3d9::D3DDECLUSAGE_POSITIONT : d3d9::D3DDECLUSAGE_POSITION);
        const d3d9::SBindingBlock& bound = frame.Bindings(draw);
        EXPECT_EQ(bound.viewport.X, i == 0 ? 0u : 100u);
    }
    const d3d9::SDrawRecord& moved = frame.Draws()[1];
    // This compares bits, not values, so even a -0.0 in place of 0.0 would fail.
    EXPECT_EQ(std::memcmp(&frame.Transforms(moved).world[0], &pixelToClip, sizeof(pixelToClip)), 0);
    // Plain positions pass through the fixed vertex pipeline, so lighting and vertex blending must
    // be off and vertex colours on for the queued colours to come through unchanged.
    EXPECT_EQ(frame.RenderState(moved, d3d9::D3DRS_VERTEXBLEND), 0u);
    EXPECT_EQ(frame.RenderState(moved, d3d9::D3DRS_LIGHTING), 0u);
    EXPECT_EQ(frame.RenderState(moved, d3d9::D3DRS_COLORVERTEX), 1u);
}

// Queued quads must be drawn with the state they were queued under, so each setter has to flush
// before it changes anything. The cases run in turn on one device, and their changes pile up.
TEST_F(ImmediateTest, QuadsAreDrawnBeforeAnySetterChangesTheirLook) {
    const float kPlane[4] = {0.0f, 0.0f, -1.0f, 0.5f};
    struct SCase {
        const char* name;
        std::function<void()> change;
        // Matched as a prefix, so the numbers are Direct3D render state indices and the value that
        // follows is left open. Null means that only the draw is checked.
        const char* changeCall;  // the setter's own call, which must come after the draw
    };
    const SCase cases[] = {
        {"blend", [&] { device->SetBlendState(0x115500); }, "SetRenderState(19"},
        {"depth function", [&] { device->SetDepthFunc(1); }, "SetRenderState(23"},
        {"stencil", [&] { device->SetStencilFunc(2, 1, 1); }, "SetRenderState(56"},
        {"clip planes", [&] { device->SetClipPlaneEnable(2); }, "SetRenderState(152"},
        {"clip plane", [&] { device->SetClipPlane(0, kPlane); }, "SetClipPlane("},
        {"viewport", [&] { device->SetViewport(10, 10, 0, 0, 0.0f, 1.0f); }, "SetViewport("},
        {"clear", [&] { device->ClearView(zuno::kClearColor, 0, 1.0f); }, "Clear("},
        {"shading mode", [&] { device->Set2DShadingMode(1); }, nullptr},
        // Last: the quads of the cases before it are drawn without instancing.
        {"stream frequency",
         [&] { device->SetStreamSourceFrequency(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u); },
         "SetStreamSourceFreq("},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
        // Created after the quad is queued, so the one draw it records can only come from the
        // setter.
        CD3D9CallRecorder recorder;
        c.change();
        EXPECT_FALSE(device->IsImmediatePending()) << c.name;
        const Lines& calls = recorder.Calls();
        const auto draw = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
            return line.starts_with("DrawIndexedPrimitive(");
        });
        ASSERT_NE(draw, calls.end()) << c.name;
        EXPECT_EQ(recorder.CallsOf("DrawIndexedPrimitive").size(), 1u) << c.name;
        if (c.changeCall != nullptr) {
            const auto change = std::find_if(calls.begin(), calls.end(), [&](const std::string& line) {
                return line.starts_with(c.changeCall);
            });
            ASSERT_NE(change, calls.end()) << c.name;
            // Position in the call list stands for time: the draw must come earlier than the
            // setter's own call.
            EXPECT_LT(draw - calls.begin(), change - calls.begin()) << c.name;
        }
    }
}

// ---- 2D shaders ------------------------------------------------------------------------------------------

// ImmediateTest with a vertex and a pixel shader for 2D mode and a pixel shader for 3D drawing, each
// held by the test once.
class TwoDShaderTest : public ImmediateTest {
protected:
    void SetUp() override {
        ImmediateTest::SetUp();
        // Both stages share the same one-instruction body. Sizes are passed in bytes, hence the
        // factor of 4 for each 32-bit word.
        const std::vector<std::uint32_t> vertexCode = ShaderCode(content::EShaderStage::Vertex);
        const std::vector<std::uint32_t> pixelCode = ShaderCode(content::EShaderStage::Pixel);
        const auto vertexSize = static_cast<std::uint32_t>(vertexCode.size() * 4);
        const auto pixelSize = static_cast<std::uint32_t>(pixelCode.size() * 4);
        vertexShader2D = device->CreateVertexShader(vertexCode.data(), vertexSize);
        pixelShader2D = device->CreatePixelShader(pixelCode.data(), pixelSize);
        pixelShader3D = device->CreatePixelShader(pixelCode.data(), pixelSize);
        ASSERT_NE(vertexShader2D, nullptr);
        ASSERT_NE(pixelShader2D, nullptr);
        ASSERT_NE(pixelShader3D, nullptr);
    }

    void TearDown() override {
        // The shaders have two different types, so the list type is spelled out to bring them to
        // their common base.
        for (zuno::CDX9ShaderConstTable* shader : std::initializer_list<zuno::CDX9ShaderConstTable*>{
                 vertexShader2D, pixelShader2D, pixelShader3D}) {
            // TearDown also runs after a failed SetUp, when some of these may still be null.
            if (shader != nullptr) shader->Release();
        }
        ImmediateTest::TearDown();
    }

    // Makes the recorder print a fixed name for each shader pointer, so expected lines can be
    // written as text.
    void NameShaders(CD3D9CallRecorder& recorder) const {
        recorder.Name(vertexShader2D->GetD3DShader(), "VS2D");
        recorder.Name(pixelShader2D->GetD3DShader(), "PS2D");
        recorder.Name(pixelShader3D->GetD3DShader(), "PS3D");
    }

    zuno::CDX9HLVertexShader* vertexShader2D = nullptr;
    zuno::CDX9HLPixelShader* pixelShader2D = nullptr;
    zuno::CDX9HLPixelShader* pixelShader3D = nullptr;
};

TEST_F(TwoDShaderTest, ShadingMode5SetsThe2DPixelShaderOnceAndOtherModesTakeItOff) {
    device->Set2DPixelShader(pixelShader2D);
    device->Set2DPixelShader(pixelShader2D);
    // One reference belongs to the test and one to the device. Setting the same shader twice must
    // not add a third.
    EXPECT_EQ(pixelShader2D->GetRefCount(), 2);
    device->Set2DShadingMode(5);
    CD3D9CallRecorder recorder;
    NameShaders(recorder);
    for (int flush = 0; flush < 2; ++flush) {
        ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
        device->FlushImmediate();
    }
    // The second flush finds the shader already bound and does not send it again.
    EXPECT_EQ(recorder.CallsOf("SetPixelShader"), Lines{"SetPixelShader(PS2D)"});
    EXPECT_EQ(recorder.CallsOf("SetTextureStageState"), Lines{});

    recorder.Clear();
    device->Set2DShadingMode(1);
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    device->FlushImmediate();
    // Another mode goes back to fixed-function stages: the pixel shader is taken off, and stage 0
    // gets its colour operation (1) and alpha operation (4).
    EXPECT_EQ(recorder.CallsOf("SetPixelShader"), Lines{"SetPixelShader(null)"});
    EXPECT_EQ(recorder.CallsOf("SetTextureStageState"),
              (Lines{"SetTextureStageState(0, 1, 4)", "SetTextureStageState(0, 4, 1)"}));

    // Leaving 2D mode takes the batch's own shader off as well.
    device->Set2DShadingMode(5);
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    recorder.Clear();
    device->End2D();
    // The shader is bound when the batch is drawn, not when the quad is queued, so PS2D shows up
    // here even though the recorder was cleared after queuing. End2D draws first and only then
    // unbinds.
    EXPECT_EQ(recorder.CallsOf("SetPixelShader"), (Lines{"SetPixelShader(PS2D)", "SetPixelShader(null)"}));

    const d3d9::CFrameLog& frame = Finish();
    // Two flushes in mode 5, one in mode 1 and the one inside End2D.
    ASSERT_EQ(frame.Draws().size(), 4u);
    EXPECT_EQ(frame.Bindings(frame.Draws()[1]).pixelShader, pixelShader2D->GetD3DShader());
    EXPECT_EQ(frame.Bindings(frame.Draws()[2]).pixelShader, nullptr);
    device->Set2DPixelShader(nullptr);
    EXPECT_EQ(pixelShader2D->GetRefCount(), 1);
}

TEST_F(TwoDShaderTest, Begin2DBindsThe2DVertexShaderWithTheUntransformedDeclarationAndEnd2DDropsIt) {
    // SetUp has already entered 2D mode. It is left first so that the next Begin2D is the one that
    // picks up the new vertex shader.
    device->End2D();
    device->SetPixelShader(pixelShader3D);
    device->Set2DVertexShader(vertexShader2D);
    CD3D9CallRecorder recorder;
    NameShaders(recorder);
    ASSERT_TRUE(device->Begin2D());
    EXPECT_EQ(recorder.CallsOf("SetPixelShader"), Lines{"SetPixelShader(null)"});
    EXPECT_EQ(recorder.CallsOf("SetVertexShader"), Lines{"SetVertexShader(VS2D)"});
    EXPECT_EQ(recorder.CallsOf("SetVertexDeclaration").size(), 1u);
    EXPECT_EQ(device->GetVertexShader(), vertexShader2D);
    EXPECT_EQ(device->GetPixelShader(), nullptr);

    // The shader maps pixels itself: a viewport away from the corner changes no declaration.
    device->SetViewport(100, 100, 10, 10, 0.0f, 1.0f);
    // Cleared after the viewport call, so only what the quad and its flush cause is checked.
    // Without a vertex shader this same move would switch the declaration and set a transform.
    recorder.Clear();
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    device->FlushImmediate();
    EXPECT_EQ(recorder.CallsOf("SetVertexDeclaration"), Lines{});
    EXPECT_EQ(recorder.CallsOf("SetTransform"), Lines{});

    recorder.Clear();
    device->End2D();
    EXPECT_EQ(recorder.CallsOf("SetVertexShader"), Lines{"SetVertexShader(null)"});
    EXPECT_EQ(device->GetVertexShader(), nullptr);
    // The bound reference is gone, but the device still keeps the shader for the next Begin2D: one
    // reference for the test and one for that setting.
    EXPECT_EQ(vertexShader2D->GetRefCount(), 2);

    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 1u);
    const d3d9::SBindingBlock& bound = frame.Bindings(frame.Draws()[0]);
    EXPECT_EQ(bound.vertexShader, vertexShader2D->GetD3DShader());
    d3d9::D3DVERTEXELEMENT9 elements[65];
    d3d9::UINT count = 65;
    ASSERT_EQ(bound.declaration->GetDeclaration(elements, &count), d3d9::D3D_OK);
    EXPECT_EQ(elements[0].Usage, d3d9::D3DDECLUSAGE_POSITION);
    EXPECT_EQ(elements[1].Usage, d3d9::D3DDECLUSAGE_BLENDWEIGHT);
}

TEST_F(TwoDShaderTest, End2DSendsTheCachedGeometryBindingsAgain) {
    device->End2D();
    const zuno::S_DX9_VERTEX_ELEMENT position = {0, 0, 2, 0, 0, 0};
    zuno::CDX9VertexDeclaration* declaration = device->CreateVertexDeclaration(&position, 1);
    zuno::CDX9VertexStream* stream = device->CreateVertexStream(nullptr, 1200, 0);
    zuno::CDX9IndexStream* indices = device->CreateIndexStream(nullptr, 60, 1, 0, 0);
    ASSERT_NE(declaration, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(indices, nullptr);
    device->SetVertexDeclaration(declaration);
    // The engine takes stride before offset and Direct3D takes offset before stride, so this call
    // is recorded as SetStreamSource(0, V, 24, 12).
    device->SetStreamSource(0, stream, 12, 24);  // stride 12, offset 24
    device->SetIndices(indices);

    CD3D9CallRecorder recorder;
    recorder.Name(declaration->GetD3DDeclaration(), "D");
    recorder.Name(stream->GetBuffer(), "V");
    recorder.Name(indices->GetBuffer(), "I");
    ASSERT_TRUE(device->Begin2D());
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    device->End2D();
    const Lines& calls = recorder.Calls();
    const auto draw = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.starts_with("DrawIndexedPrimitive(");
    });
    ASSERT_NE(draw, calls.end());
    // Depth writes come back first, then the bindings the batch replaced.
    EXPECT_EQ(Lines(draw + 1, calls.end()), (Lines{"SetRenderState(14, 1)", "SetVertexDeclaration(D)",
                                                   "SetStreamSource(0, V, 24, 12)", "SetIndices(I)"}));

    // The device must let go of its references first; only then does each Release return 0 and
    // show that nothing else holds the object.
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    EXPECT_EQ(declaration->Release(), 0);
    EXPECT_EQ(stream->Release(), 0);
    EXPECT_EQ(indices->Release(), 0);
}

TEST_F(TwoDShaderTest, UnbindShaderStateIsRefusedInAFrameAndDropsEveryBindingOutsideOne) {
    const zuno::S_DX9_VERTEX_ELEMENT position = {0, 0, 2, 0, 0, 0};
    zuno::CDX9VertexDeclaration* declaration = device->CreateVertexDeclaration(&position, 1);
    zuno::CDX9VertexStream* stream = device->CreateVertexStream(nullptr, 1200, 0);
    zuno::CDX9IndexStream* indices = device->CreateIndexStream(nullptr, 60, 1, 0, 0);
    ASSERT_NE(declaration, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(indices, nullptr);
    device->SetVertexDeclaration(declaration);
    // Stream 3 is used so that the unbind is checked on a slot other than the first.
    device->SetStreamSource(3, stream, 0, 12);
    device->SetIndices(indices);
    device->SetPixelShader(pixelShader3D);
    device->Set2DVertexShader(vertexShader2D);
    device->Set2DPixelShader(pixelShader2D);
    device->Set2DShadingMode(5);
    // A refusal must change nothing, so the index stream is still bound afterwards.
    EXPECT_FALSE(device->UnbindShaderState());
    EXPECT_EQ(device->GetIndices(), indices);
    device->EndFrame();

    EXPECT_TRUE(device->UnbindShaderState());
    EXPECT_EQ(device->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(device->GetStreamSource(3), nullptr);
    EXPECT_EQ(device->GetIndices(), nullptr);
    EXPECT_EQ(device->GetPixelShader(), nullptr);
    EXPECT_EQ(device->GetVertexShader(), nullptr);
    for (zuno::CDX9ShaderConstTable* shader :
         std::initializer_list<zuno::CDX9ShaderConstTable*>{vertexShader2D, pixelShader2D, pixelShader3D}) {
        // A count of 1 is the test's own reference, so both the bound shaders and those kept for
        // 2D mode were released.
        EXPECT_EQ(shader->GetRefCount(), 1);
    }
    EXPECT_EQ(declaration->Release(), 0);
    EXPECT_EQ(stream->Release(), 0);
    EXPECT_EQ(indices->Release(), 0);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
}

TEST_F(TwoDShaderTest, GameDefaultsDropThe2DPixelShaderAndTheBoundOne) {
    device->EndFrame();
    device->Set2DPixelShader(pixelShader2D);
    device->SetPixelShader(pixelShader3D);
    // Both the shader kept for 2D mode and the one bound for 3D drawing must go, which leaves each
    // with the test's single reference.
    device->ResetRenderStates();
    EXPECT_EQ(device->GetPixelShader(), nullptr);
    EXPECT_EQ(pixelShader2D->GetRefCount(), 1);
    EXPECT_EQ(pixelShader3D->GetRefCount(), 1);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
}

// ---- depth in 2D mode ------------------------------------------------------------------------------------

TEST_F(ImmediateTest, DepthStaysOffIn2DModeWhenTargetsAreAppliedAfterBegin2D) {
    device->End2D();
    device->ResetRenderStates();
    // The last set applied had no depth surface; the frame's own set comes back pending.
    CDX9Surface* backBuffer = device->GetDefaultTargetSet()->GetColorSurface(0);
    // Applies a set with colour only and pops it unused by any draw. The frame's set, which has a
    // depth surface, is then still waiting to be applied when Begin2D turns depth off.
    ASSERT_TRUE(device->PushRenderTargets(&backBuffer, 1, false));
    device->ApplyRenderTargets();
    device->PopRenderTargets();
    ASSERT_TRUE(device->Begin2D());
    ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kWhite, 0.0f));
    device->End2D();
    // Read from the device after End2D: depth test and depth writes are on again. The checks on
    // the log below give the same states as they were when the quad was drawn.
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZENABLE), 1u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZWRITEENABLE), 1u);
    const d3d9::CFrameLog& frame = Finish();
    ASSERT_EQ(frame.Draws().size(), 1u);
    EXPECT_EQ(frame.RenderState(frame.Draws()[0], d3d9::D3DRS_ZENABLE), 0u);
    EXPECT_EQ(frame.RenderState(frame.Draws()[0], d3d9::D3DRS_ZWRITEENABLE), 0u);
    // Shows that the frame's depth surface really was bound at the draw, so depth was off because
    // of 2D mode and not for want of a surface.
    EXPECT_NE(frame.Bindings(frame.Draws()[0]).depthStencil, nullptr);
}

}  // namespace
}  // namespace zuno_test
