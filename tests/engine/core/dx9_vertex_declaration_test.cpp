/*
 * Checks how the device creates, shares, translates, binds and frees vertex declarations. Equal
 * element lists yield one reference-counted object, so much of the checking is of counts: each
 * create adds one, a binding holds one, and the object leaves the device's list at zero. Element
 * lists go through the device into a Direct3D declaration and are read back both from Direct3D and
 * from the engine object. Lists that cannot be translated must give null. The last test runs
 * creates and releases from several threads against one held declaration.
 */
#include "engine/core/dx9_vertex_declaration.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;
using zuno::CDX9VertexDeclaration;
using zuno::S_DX9_GD_DISPLAY_PARAM;
using zuno::S_DX9_VERTEX_ELEMENT;

// These are engine codes, not Direct3D values. The two numberings agree for some types, such as 2
// for three floats, but not for others: engine code 14 is D3DCOLOR, which Direct3D numbers 4.
constexpr std::int8_t kFloat3 = 2;
constexpr std::int8_t kPosition = 0;
constexpr std::int8_t kTexCoord = 5;

class VertexDeclarationTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        // The base fixture is set up before MakeDevice is called. A fatal failure in SetUp makes
        // gtest skip the test body, so the tests use the device without checking it.
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    CDX9GraphicsDevice* device = nullptr;
};

TEST_F(VertexDeclarationTest, EqualElementListsShareOneDeclarationByHash) {
    // The initializer order is stream, offset, type, a field left at 0 throughout, usage and usage
    // index.
    const S_DX9_VERTEX_ELEMENT position[] = {{0, 0, kFloat3, 0, kPosition, 0}};
    CDX9VertexDeclaration* first = device->CreateVertexDeclaration(position, 1);
    ASSERT_NE(first, nullptr);
    // Pins the hash of this exact list, so a change in how it is computed shows up even when
    // sharing still works.
    EXPECT_EQ(first->GetHash(), 57258302u);
    EXPECT_EQ(first->GetRefCount(), 1);
    for (std::int32_t count = 2; count <= 4; ++count) {
        EXPECT_EQ(device->CreateVertexDeclaration(position, 1), first);
        EXPECT_EQ(first->GetRefCount(), count);
    }
    // Release returns the count that is left, here 3, 2, 1 and 0. After the 0 the pointer must not
    // be used.
    for (std::int32_t count = 3; count >= 0; --count) EXPECT_EQ(first->Release(), count);
    // Gone from the list: the next one is new.
    CDX9VertexDeclaration* again = device->CreateVertexDeclaration(position, 1);
    // The address is not compared with the old one, since an allocator may hand out the same
    // memory again. The count of 1 is what shows a fresh object.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRefCount(), 1);
    again->Release();
}

TEST_F(VertexDeclarationTest, ElementsTranslateBothWays) {
    struct SCase {
        std::int8_t code;
        d3d9::BYTE type;
    };
    const SCase cases[] = {
        {0, d3d9::D3DDECLTYPE_FLOAT1},   {1, d3d9::D3DDECLTYPE_FLOAT2},     {2, d3d9::D3DDECLTYPE_FLOAT3},
        {3, d3d9::D3DDECLTYPE_FLOAT4},   {5, d3d9::D3DDECLTYPE_UBYTE4},     {6, d3d9::D3DDECLTYPE_SHORT2},
        {7, d3d9::D3DDECLTYPE_SHORT4},   {10, d3d9::D3DDECLTYPE_FLOAT16_2}, {11, d3d9::D3DDECLTYPE_FLOAT16_4},
        {13, d3d9::D3DDECLTYPE_UBYTE4N}, {14, d3d9::D3DDECLTYPE_D3DCOLOR}};
    for (const SCase& c : cases) {
        // The cast makes the trace print a number; an int8_t would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(c.code));
        // Stream 1, offset 8 and usage index 2 differ from each other and from zero, so a swapped
        // or dropped field is noticed.
        const S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, kFloat3, 0, kPosition, 0},
                                                 {1, 8, c.code, 0, kTexCoord, 2}};
        CDX9VertexDeclaration* declaration = device->CreateVertexDeclaration(elements, 2);
        ASSERT_NE(declaration, nullptr);
        // One entry more than the longest declaration, for the end marker.
        d3d9::D3DVERTEXELEMENT9 d3dElements[d3d9::MAXD3DDECLLENGTH + 1];
        d3d9::UINT count = 0;
        ASSERT_EQ(declaration->GetD3DDeclaration()->GetDeclaration(d3dElements, &count), d3d9::D3D_OK);
        // Two elements plus the end marker, whose stream is 0xFF.
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(d3dElements[1].Stream, 1);
        EXPECT_EQ(d3dElements[1].Offset, 8);
        EXPECT_EQ(d3dElements[1].Type, c.type);
        EXPECT_EQ(d3dElements[1].Method, d3d9::D3DDECLMETHOD_DEFAULT);
        EXPECT_EQ(d3dElements[1].Usage, d3d9::D3DDECLUSAGE_TEXCOORD);
        EXPECT_EQ(d3dElements[1].UsageIndex, 2);
        EXPECT_EQ(d3dElements[2].Stream, 0xFF);

        S_DX9_VERTEX_ELEMENT back[CDX9VertexDeclaration::kMaxElements];
        // The engine's own count leaves the end marker out, hence 2 here against 3 above.
        ASSERT_EQ(declaration->GetElements(back), 2);
        EXPECT_EQ(back[1].stream, 1);
        EXPECT_EQ(back[1].offset, 8);
        EXPECT_EQ(back[1].type, c.code);
        EXPECT_EQ(back[1].usage, kTexCoord);
        EXPECT_EQ(back[1].usageIndex, 2);
        // The streams the elements use, closed by 0xFF.
        const std::uint8_t streams[] = {0, 1, 0xFF};
        EXPECT_EQ(std::memcmp(declaration->GetStreams(), streams, sizeof(streams)), 0);
        declaration->Release();
    }
}

TEST_F(VertexDeclarationTest, TypeCodesWithoutADirect3DTypeGiveNull) {
    // The first element is valid each time, so the null can only come from the code under test in
    // the second.
    for (const std::int8_t code : {4, 8, 9, 12, 15, 19, 20, -1}) {
        SCOPED_TRACE(static_cast<int>(code));
        const S_DX9_VERTEX_ELEMENT elements[] = {{0, 0, kFloat3, 0, kPosition, 0},
                                                 {0, 12, code, 0, kTexCoord, 0}};
        EXPECT_EQ(device->CreateVertexDeclaration(elements, 2), nullptr);
    }
    // Streams run from 0 to 15, so 16 is the first one refused.
    const S_DX9_VERTEX_ELEMENT pastTheStreams[] = {{16, 0, kFloat3, 0, kPosition, 0}};
    EXPECT_EQ(device->CreateVertexDeclaration(pastTheStreams, 1), nullptr);
    const S_DX9_VERTEX_ELEMENT one[] = {{0, 0, kFloat3, 0, kPosition, 0}};
    EXPECT_EQ(device->CreateVertexDeclaration(one, -1), nullptr);
    // The array holds a single element, so the count has to be refused before the list is read.
    EXPECT_EQ(device->CreateVertexDeclaration(one, CDX9VertexDeclaration::kMaxElements + 1), nullptr);
}

TEST_F(VertexDeclarationTest, BindingIsCachedAndHoldsOneReference) {
    const S_DX9_VERTEX_ELEMENT position[] = {{0, 0, kFloat3, 0, kPosition, 0}};
    CDX9VertexDeclaration* declaration = device->CreateVertexDeclaration(position, 1);
    ASSERT_NE(declaration, nullptr);
    CD3D9CallRecorder recorder;
    recorder.Name(declaration->GetD3DDeclaration(), "decl");
    device->SetVertexDeclaration(declaration);
    device->SetVertexDeclaration(declaration);
    // The second bind of the same declaration must not reach Direct3D.
    EXPECT_EQ(recorder.CallsOf("SetVertexDeclaration"),
              std::vector<std::string>{"SetVertexDeclaration(decl)"});
    EXPECT_EQ(device->GetVertexDeclaration(), declaration);
    // One reference from the creation and one from the binding; binding twice does not add a
    // third.
    EXPECT_EQ(declaration->GetRefCount(), 2);
    device->SetVertexDeclaration(nullptr);
    // Unbinding sends nothing to Direct3D and only gives the binding's reference back.
    EXPECT_EQ(recorder.CallsOf("SetVertexDeclaration").size(), 1u);
    EXPECT_EQ(declaration->GetRefCount(), 1);
    device->SetVertexDeclaration(declaration);
    // The last reference may be the binding's; a full reset drops it.
    EXPECT_EQ(declaration->Release(), 1);
    const S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    EXPECT_EQ(device->GetVertexDeclaration(), nullptr);
}

// Loader threads create and release the declaration the render thread holds; the count changes under the
// device lock.
TEST_F(VertexDeclarationTest, CountsStayExactWhenThreadsShareADeclaration) {
    const S_DX9_VERTEX_ELEMENT position[] = {{0, 0, kFloat3, 0, kPosition, 0}};
    // This reference keeps the count above zero throughout, so each create in the threads must
    // find this same object.
    CDX9VertexDeclaration* held = device->CreateVertexDeclaration(position, 1);
    ASSERT_NE(held, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &position, held] {
            for (int i = 0; i < 500; ++i) {
                CDX9VertexDeclaration* shared = device->CreateVertexDeclaration(position, 1);
                // ADD_FAILURE does not leave the lambda, so the release below still runs and the
                // counts stay balanced.
                if (shared != held) ADD_FAILURE() << "not shared";
                if (shared != nullptr) shared->Release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After 4 × 500 pairs of create and release only the held reference may remain; a lost update
    // would leave another number.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->Release(), 0);
}

}  // namespace
}  // namespace zuno_test
