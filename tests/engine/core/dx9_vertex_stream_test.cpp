/*
 * Checks vertex and index streams from creation through binding and drawing to a device reset,
 * mostly by comparing the Direct3D calls a recorder collects with an exact list. Most tests open a
 * device inside a frame, and the drawing tests bind a shared triangle before they issue draws.
 * Bindings are cached and hold their own references, so the tests watch both the calls that are
 * left out and the reference counts. TearDown ends the scene and gives back the fixture's
 * references. The reset test makes and releases its own devices instead.
 */
#include "engine/core/dx9_vertex_stream.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;
using zuno::CDX9IndexStream;
using zuno::CDX9VertexDeclaration;
using zuno::CDX9VertexStream;
using zuno::S_DX9_GD_CREATE_PARAM;
using zuno::S_DX9_VERTEX_ELEMENT;

constexpr std::int8_t kFloat3 = 2;
constexpr std::int8_t kFloat4 = 3;
constexpr std::int8_t kPosition = 0;
constexpr std::int8_t kBlendIndices = 2;
constexpr std::int8_t kTexCoord = 5;
// Usage bits as the create calls take them. Bit 0 asks for a dynamic buffer, bits from 8 up carry
// the blend matrix count, and bits from 16 up carry the FVF.
constexpr std::uint32_t kDynamic = 1;
// Index format code 1 means 16-bit indices and 2 means 32-bit; other codes tested are refused.
constexpr std::uint32_t kIndex16 = 1;

// Four matrices give 0x400, for example.
std::uint32_t BlendUsage(std::uint32_t matrices) {
    return matrices << 8;
}

// Three positions and ten 16-bit indices within them.
const float kTriangle[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const std::uint16_t kIndices[] = {0, 1, 2, 2, 1, 0, 0, 2, 1, 0};

class VertexStreamTest : public GraphicsDeviceTest {
protected:
    void Open(const S_DX9_GD_CREATE_PARAM& param = GameCreateParam()) {
        device = MakeDevice(param);
        // The frame is begun here because the tests draw inside a scene; TearDown ends it.
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    }

    // Stream 0 with the triangle and the index stream bound, and a position declaration.
    void BindTriangle() {
        const S_DX9_VERTEX_ELEMENT position[] = {{0, 0, kFloat3, 0, kPosition, 0}};
        declaration = device->CreateVertexDeclaration(position, 1);
        vertices = device->CreateVertexStream(kTriangle, sizeof(kTriangle), 0);
        // The final argument is the blend matrix count. Index streams take it separately, while
        // vertex streams have it packed into the usage.
        indices = device->CreateIndexStream(kIndices, sizeof(kIndices), kIndex16, 0, 0);
        ASSERT_TRUE(declaration != nullptr && vertices != nullptr && indices != nullptr);
        device->SetVertexDeclaration(declaration);
        // The stride of 12 bytes is three floats, matching the single position element.
        device->SetStreamSource(0, vertices, 12, 0);
        device->SetIndices(indices);
    }

    void TearDown() override {
        // The scene is closed before the fixture gives up its references and before the base
        // fixture cleans up. The null checks cover tests that never bind the triangle and the one
        // that releases its device itself.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        if (declaration != nullptr) declaration->Release();
        if (vertices != nullptr) vertices->Release();
        if (indices != nullptr) indices->Release();
        GraphicsDeviceTest::TearDown();
    }

    const d3d9::CFrameLog& FrameLog() const { return d3d9::GetCurrentFrameLog(device->GetD3DDevice()); }

    CDX9GraphicsDevice* device = nullptr;
    // Each of these three holds the reference from its creation, given back in TearDown. A binding
    // on the device counts separately, which is why a bound stream shows a count of 2.
    CDX9VertexDeclaration* declaration = nullptr;
    CDX9VertexStream* vertices = nullptr;
    CDX9IndexStream* indices = nullptr;
};

TEST_F(VertexStreamTest, BlendMatrixCountsOtherThan0To4Or1AreRefused) {
    Open();
    // Zero means no blending, and 2 to 4 are accepted as they stand. A count of 1 is refused
    // although it lies inside that range.
    for (const std::uint32_t matrices : {0u, 2u, 3u, 4u}) {
        CDX9VertexStream* stream = device->CreateVertexStream(nullptr, 64, BlendUsage(matrices));
        ASSERT_NE(stream, nullptr) << matrices;
        // The game's device does hardware vertex processing: four matrices, no software bit.
        EXPECT_EQ(stream->GetUsage(), BlendUsage(matrices));
        EXPECT_EQ(stream->GetRefCount(), 1);
        EXPECT_EQ(stream->GetFrequencyClass(), CDX9VertexStream::kPerVertex);
        stream->Release();
    }
    EXPECT_EQ(device->CreateVertexStream(nullptr, 64, BlendUsage(1)), nullptr);
    EXPECT_EQ(device->CreateVertexStream(nullptr, 64, BlendUsage(5)), nullptr);
    // The index stream applies the same upper limit to its separate count.
    EXPECT_EQ(device->CreateIndexStream(nullptr, 64, kIndex16, 0, 5), nullptr);
    for (const std::uint32_t format : {0u, 3u})
        EXPECT_EQ(device->CreateIndexStream(nullptr, 64, format, 0, 0), nullptr);
    // A size of zero is refused even with otherwise valid arguments.
    EXPECT_EQ(device->CreateVertexStream(nullptr, 0, 0), nullptr);
}

TEST_F(VertexStreamTest, InitialDataIsWrittenWithDiscardOnlyForDynamicStreams) {
    Open();
    for (const std::uint32_t kind : {0u, kDynamic}) {
        // A new recorder for each pass keeps the calls of the static streams out of the dynamic
        // pass.
        CD3D9CallRecorder recorder;
        CDX9VertexStream* stream = device->CreateVertexStream(kTriangle, sizeof(kTriangle), kind);
        CDX9IndexStream* index = device->CreateIndexStream(kIndices, sizeof(kIndices), kIndex16, kind, 0);
        ASSERT_TRUE(stream != nullptr && index != nullptr);
        // 0x2000 is D3DLOCK_DISCARD, which Direct3D permits only on dynamic buffers. Offset and
        // size 0 in the expected calls lock the whole buffer.
        const std::string flags = kind == kDynamic ? "0x2000" : "0x0";
        EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"),
                  std::vector<std::string>{"LockVertexBuffer(0, 0, " + flags + ")"});
        EXPECT_EQ(recorder.CallsOf("LockIndexBuffer"),
                  std::vector<std::string>{"LockIndexBuffer(0, 0, " + flags + ")"});
        d3d9::SContentView view{};
        ASSERT_TRUE(d3d9::ViewVertexBufferContents(stream->GetBuffer(), &view));
        EXPECT_EQ(std::memcmp(view.data, kTriangle, sizeof(kTriangle)), 0);
        ASSERT_TRUE(d3d9::ViewIndexBufferContents(index->GetBuffer(), &view));
        EXPECT_EQ(std::memcmp(view.data, kIndices, sizeof(kIndices)), 0);
        // 20 bytes of 16-bit indices make 10.
        EXPECT_EQ(index->GetIndexCount(), 10u);
        EXPECT_EQ(index->GetIndexSize(), 2);
        EXPECT_EQ(index->GetD3DFormat(), static_cast<std::uint32_t>(d3d9::D3DFMT_INDEX16));

        void* data = nullptr;
        // Drops the locks made during creation, so that the list below holds only the explicit
        // one.
        recorder.Clear();
        // Passing 1 gives lock flags of 0x0 for both kinds, so the discard seen at creation does
        // not carry over to this call, even on a dynamic stream.
        stream->Lock(&data, 1);
        EXPECT_NE(data, nullptr);
        // Unlocking goes straight to the Direct3D buffer that the stream wraps.
        stream->GetBuffer()->Unlock();
        index->Lock(&data, 0);
        EXPECT_NE(data, nullptr);
        index->GetBuffer()->Unlock();
        EXPECT_EQ(recorder.CallsOf("LockVertexBuffer"),
                  std::vector<std::string>{"LockVertexBuffer(0, 0, 0x0)"});
        stream->Release();
        index->Release();
    }
}

TEST_F(VertexStreamTest, StreamBindingsAreCachedAndRebindingKeepsTheStreamAlive) {
    Open();
    CDX9VertexStream* stream = device->CreateVertexStream(kTriangle, sizeof(kTriangle), 0);
    ASSERT_NE(stream, nullptr);
    CD3D9CallRecorder recorder;
    recorder.Name(stream->GetBuffer(), "vb");
    device->SetStreamSource(3, stream, 12, 0);
    device->SetStreamSource(3, stream, 12, 0);
    // One reference is the creator's and one the binding's; the repeated call adds none.
    EXPECT_EQ(stream->GetRefCount(), 2);
    // The binding holds the only reference while the stride changes.
    stream->Release();
    // Releasing the old binding before taking the new reference would bring the count to zero and
    // destroy the stream in the middle of this call.
    device->SetStreamSource(3, stream, 16, 4);
    EXPECT_EQ(stream->GetRefCount(), 1);
    EXPECT_EQ(stream->GetStride(), 16);
    // Slots run from 0 to 15. A call for slot 16 must neither take a reference nor reach Direct3D.
    device->SetStreamSource(16, stream, 12, 0);
    EXPECT_EQ(stream->GetRefCount(), 1);
    // This drops the last reference, so the stream pointer is not used afterwards.
    device->SetStreamSource(3, nullptr, 0, 0);
    // The engine takes stride before offset, while Direct3D takes offset before stride: (16, 4)
    // above is recorded as (4, 16). The repeated bind, slot 16 and the unbind leave no entry.
    EXPECT_EQ(recorder.CallsOf("SetStreamSource"),
              (std::vector<std::string>{"SetStreamSource(3, vb, 0, 12)", "SetStreamSource(3, vb, 4, 16)"}));
    EXPECT_EQ(device->GetStreamSource(3), nullptr);
}

TEST_F(VertexStreamTest, IndexBindingIsCached) {
    Open();
    BindTriangle();
    // Started after the first bind, so a redundant SetIndices would be the only such call it could
    // see.
    CD3D9CallRecorder recorder;
    device->SetIndices(indices);
    EXPECT_TRUE(recorder.CallsOf("SetIndices").empty());
    EXPECT_EQ(indices->GetRefCount(), 2);
    // Clearing the binding returns its reference without a Direct3D call.
    device->SetIndices(nullptr);
    EXPECT_TRUE(recorder.CallsOf("SetIndices").empty());
    EXPECT_EQ(indices->GetRefCount(), 1);
    EXPECT_EQ(device->GetIndices(), nullptr);
}

TEST_F(VertexStreamTest, PrimitiveCountsFollowThePrimitiveType) {
    Open();
    BindTriangle();
    struct SCase {
        std::uint32_t type;
        std::uint32_t count;
        d3d9::D3DPRIMITIVETYPE d3dType;
        std::uint32_t primitives;
    };
    // Ten indices tell the formulas apart: points 10, line list 10 / 2 = 5, line strip 10 - 1 = 9,
    // triangle list 10 / 3 = 3 with one index left over, strip and fan 10 - 2 = 8.
    const SCase cases[] = {
        {0, 10, d3d9::D3DPT_POINTLIST, 10},    {1, 10, d3d9::D3DPT_LINELIST, 5},
        {2, 10, d3d9::D3DPT_LINESTRIP, 9},     {3, 10, d3d9::D3DPT_TRIANGLELIST, 3},
        {4, 10, d3d9::D3DPT_TRIANGLESTRIP, 8}, {5, 10, d3d9::D3DPT_TRIANGLEFAN, 8},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        // The log and the counter keep growing over the loop, so each case is measured against its
        // own starting values.
        const std::size_t before = FrameLog().Draws().size();
        const std::int32_t drawsBefore = device->GetFrameStats().drawCalls;
        device->DrawIndexed(c.type, 0, 3, 0, c.count);
        ASSERT_EQ(FrameLog().Draws().size(), before + 1);
        const d3d9::SDrawRecord& draw = FrameLog().Draws().back();
        EXPECT_EQ(draw.kind, d3d9::EDrawKind::IndexedPrimitive);
        EXPECT_EQ(draw.type, c.d3dType);
        EXPECT_EQ(draw.primitiveCount, c.primitives);
        EXPECT_EQ(device->GetFrameStats().drawCalls, drawsBefore + 1);
    }
    CD3D9CallRecorder recorder;
    device->DrawPrimitives(3, 0, 3);
    device->DrawIndexed(6, 0, 3, 0, 10);
    device->DrawPrimitives(6, 0, 3);
    // Only the first of the three calls gets through: type 3 is Direct3D's triangle list, 4, and
    // three vertices make one triangle. Type 6 lies past the end of the table and is dropped by
    // both draw methods.
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"DrawPrimitive(4, 0, 1)"});
}

TEST_F(VertexStreamTest, DrawsWithoutADeclarationAreIgnored) {
    Open();
    BindTriangle();
    // Stream 0 and the indices stay bound, so the missing declaration is the only reason for the
    // draws to be dropped.
    device->SetVertexDeclaration(nullptr);
    CD3D9CallRecorder recorder;
    device->DrawIndexed(3, 0, 3, 0, 9);
    device->DrawPrimitives(3, 0, 3);
    device->DrawIndexedInstanced(3, 2);
    EXPECT_TRUE(recorder.Calls().empty());
    // Ignored draws must not be counted in the frame statistics either.
    EXPECT_EQ(device->GetFrameStats().drawCalls, 0);
}

TEST_F(VertexStreamTest, InstancedDrawsSetStreamFrequenciesAroundTheDraw) {
    Open();
    BindTriangle();
    // Instance data sits in stream 2, leaving stream 1 unused, so the draw has to touch only the
    // streams the declaration names.
    const S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, kFloat3, 0, kPosition, 0},
                                             {2, 0, kFloat4, 0, kTexCoord, 1}};
    CDX9VertexDeclaration* instanced = device->CreateVertexDeclaration(elements, 2);
    // 64 bytes at a stride of 16 hold data for exactly the four instances drawn below.
    const float perInstance[16] = {};
    CDX9VertexStream* instances = device->CreateVertexStream(perInstance, sizeof(perInstance), 0);
    ASSERT_TRUE(instanced != nullptr && instances != nullptr);
    // The class belongs to the stream, not to the binding, and starts out as per vertex.
    instances->SetFrequencyClass(CDX9VertexStream::kPerInstance);
    device->SetVertexDeclaration(instanced);
    device->SetStreamSource(2, instances, 16, 0);
    // DrawIndexedInstanced takes no vertex range. The range set here supplies the 0 and 3 that
    // appear as lowest index and vertex count in the recorded draw.
    indices->SetVertexRange(0, 3);
    // Done before the recorder starts, so that its Direct3D calls, if it makes them, stay out of
    // the exact list below.
    device->ApplyRenderTargets();

    CD3D9CallRecorder recorder;
    device->DrawIndexedInstanced(3, 4);
    // 0x40000004 marks stream 0 as indexed data repeated four times, and 0x80000001 makes stream 2
    // advance once per instance. Ten indices give three triangles. Both frequencies go back to 1
    // after the draw, because Direct3D keeps them and later ordinary draws would inherit them.
    EXPECT_EQ(
        recorder.Calls(),
        (std::vector<std::string>{"SetStreamSourceFreq(0, 0x40000004)", "SetStreamSourceFreq(2, 0x80000001)",
                                  "DrawIndexedPrimitive(4, 0, 0, 3, 0, 3)", "SetStreamSourceFreq(0, 0x1)",
                                  "SetStreamSourceFreq(2, 0x1)"}));
    ASSERT_FALSE(FrameLog().Draws().empty());
    EXPECT_EQ(FrameLog().Draws().back().instanceCount, 4u);
    // Unbinding returns the device's references, so the two releases below are the last ones.
    device->SetStreamSource(2, nullptr, 0, 0);
    device->SetVertexDeclaration(nullptr);
    instances->Release();
    instanced->Release();
}

TEST_F(VertexStreamTest, BlendIndicesBeyondTheDeviceSwitchSoftwareProcessingPerDraw) {
    d3d9::D3DCAPS9 caps = d3d9::GetDefaultCaps();
    // The caps are replaced before Open, since the blend limit is checked on the device that Open
    // creates.
    caps.MaxVertexBlendMatrices = 2;
    d3d9::SetCapsForTest(caps);
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    // Direct3D lets a device switch between hardware and software vertex processing at run time
    // only if it was created with mixed processing.
    param.behaviorFlags = d3d9::D3DCREATE_MIXED_VERTEXPROCESSING | d3d9::D3DCREATE_MULTITHREADED;
    Open(param);
    ASSERT_EQ(device->GetMaxBlendMatrices(), 2);
    BindTriangle();

    // Both elements read the same three floats; the test depends on the blend index usage in the
    // declaration, not on the vertex data.
    const S_DX9_VERTEX_ELEMENT skinned[] = {{0, 0, kFloat3, 0, kPosition, 0},
                                            {0, 0, kFloat3, 0, kBlendIndices, 0}};
    CDX9VertexDeclaration* skinnedDeclaration = device->CreateVertexDeclaration(skinned, 2);
    CDX9VertexStream* skinnedStream = device->CreateVertexStream(kTriangle, sizeof(kTriangle), BlendUsage(4));
    ASSERT_TRUE(skinnedDeclaration != nullptr && skinnedStream != nullptr);
    // The mask has one bit per stream. Blend indices in stream 0 set bit 0, giving 1, while the
    // plain position declaration gives 0.
    EXPECT_EQ(skinnedDeclaration->GetSoftwareMask(), 1u);
    EXPECT_EQ(declaration->GetSoftwareMask(), 0u);
    // Four matrices exceed the device's two, so creation adds the software bit to the requested
    // usage.
    EXPECT_EQ(skinnedStream->GetUsage(), BlendUsage(4) | zuno::kStreamSoftwareProcessing);

    CD3D9CallRecorder recorder;
    device->SetVertexDeclaration(skinnedDeclaration);
    device->SetStreamSource(0, skinnedStream, 12, 0);
    device->DrawIndexed(3, 0, 3, 0, 9);
    EXPECT_TRUE(device->IsSoftwareVertexProcessing());
    EXPECT_EQ(device->GetD3DDevice()->GetSoftwareVertexProcessing(), win32::TRUE);
    // A second draw in the same state must not send the switch again.
    device->DrawIndexed(3, 0, 3, 0, 9);
    // The software stream stays bound in slot 0. Changing only the declaration is enough for the
    // next draw to go back to hardware.
    device->SetVertexDeclaration(declaration);
    device->DrawIndexed(3, 0, 3, 0, 9);
    EXPECT_FALSE(device->IsSoftwareVertexProcessing());
    EXPECT_EQ(device->GetD3DDevice()->GetSoftwareVertexProcessing(), win32::FALSE);
    // Three draws, but only two changes of state.
    EXPECT_EQ(recorder.CallsOf("SetSoftwareVertexProcessing"),
              (std::vector<std::string>{"SetSoftwareVertexProcessing(1)", "SetSoftwareVertexProcessing(0)"}));

    device->SetStreamSource(0, nullptr, 0, 0);
    skinnedStream->Release();
    skinnedDeclaration->Release();
}

TEST_F(VertexStreamTest, ResetsRecreateTheBuffersOfDynamicStreamsOnly) {
    // The outcome has to be the same for both option values.
    for (const std::uint32_t options : {0u, 1u}) {
        SCOPED_TRACE(options);
        S_DX9_GD_CREATE_PARAM param = GameCreateParam();
        param.optionFlags = options;
        device = MakeDevice(param);
        ASSERT_NE(device, nullptr);
        // The upper 16 bits carry the FVF, 0x12 here, which is read back from the recreated buffer
        // below.
        CDX9VertexStream* dynamicVertices = device->CreateVertexStream(nullptr, 96, kDynamic | (0x12u << 16));
        CDX9IndexStream* dynamicIndices = device->CreateIndexStream(nullptr, 40, 2, kDynamic, 0);
        CDX9VertexStream* gone = device->CreateVertexStream(nullptr, 32, kDynamic);
        CDX9VertexStream* managed = device->CreateVertexStream(kTriangle, sizeof(kTriangle), 0);
        ASSERT_TRUE(dynamicVertices && dynamicIndices && gone && managed);
        // Released before the device is lost, so the reset must get by without this dynamic
        // stream.
        gone->Release();
        // Kept to prove that the managed stream holds the very same buffer after the reset.
        d3d9::IDirect3DVertexBuffer9* managedBuffer = managed->GetBuffer();

        ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
        d3d9::AllowDeviceReset(device->GetD3DDevice());
        // Present is the call that notices the lost device and resets it once that is allowed.
        device->Present();
        ASSERT_FALSE(device->IsDeviceLost());

        EXPECT_EQ(managed->GetBuffer(), managedBuffer);
        ASSERT_NE(dynamicVertices->GetBuffer(), nullptr);
        ASSERT_NE(dynamicIndices->GetBuffer(), nullptr);
        d3d9::D3DVERTEXBUFFER_DESC vertexDesc{};
        ASSERT_EQ(dynamicVertices->GetBuffer()->GetDesc(&vertexDesc), d3d9::D3D_OK);
        EXPECT_EQ(vertexDesc.Size, 96u);
        EXPECT_EQ(vertexDesc.FVF, 0x12u);
        // Direct3D 9 refuses a reset while default pool resources exist, so dynamic buffers have
        // to be freed before it and built again afterwards with the same size, format and usage.
        // Managed buffers survive it.
        EXPECT_EQ(vertexDesc.Pool, d3d9::D3DPOOL_DEFAULT);
        EXPECT_EQ(vertexDesc.Usage, d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY);
        d3d9::D3DINDEXBUFFER_DESC indexDesc{};
        ASSERT_EQ(dynamicIndices->GetBuffer()->GetDesc(&indexDesc), d3d9::D3D_OK);
        EXPECT_EQ(indexDesc.Size, 40u);
        EXPECT_EQ(indexDesc.Format, d3d9::D3DFMT_INDEX32);
        EXPECT_EQ(indexDesc.Pool, d3d9::D3DPOOL_DEFAULT);

        dynamicVertices->Release();
        dynamicIndices->Release();
        managed->Release();
        device->Release();
        // Cleared because this test has already released the device; TearDown would otherwise call
        // into it.
        device = nullptr;
    }
}

}  // namespace
}  // namespace zuno_test
