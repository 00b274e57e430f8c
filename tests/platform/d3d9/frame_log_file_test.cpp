// The frame-log file VARNHOLT_FRAME_LOG names: one line per sprite of the 2D batches, one per other draw.
#include <bit>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace d3d9 {
namespace {

// x, y, z, 1, colour, u, v: the stream the 2D batches draw from.
void AddVertex(std::vector<float>* floats, float x, float y, float z, DWORD color, float u, float v) {
    // The bit_cast stores the colour's 32 bits unchanged in a float slot. A numeric conversion
    // would put other bytes at offset 16, where the declaration reads a D3DCOLOR.
    floats->insert(floats->end(), {x, y, z, 1.0f, std::bit_cast<float>(color), u, v});
}

// Seven floats of 4 bytes each. It has to match both what AddVertex appends and the declaration,
// whose last element starts at byte 20 and takes 8.
constexpr UINT kStride = 28;

// The lines of the file, with the resource numbers (which count every resource the device made) replaced by
// letters in the order they first appear, so that a line says which draws share a texture or a target.
std::vector<std::string> ReadLines(const std::string& path) {
    // If the file cannot be opened, the loop below never runs and the result is empty, so a
    // comparison with expected lines fails rather than crashes.
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::map<std::string, std::string> letters;
    // Group 1 keeps the key, including the stage number in "samplers=2:", and group 2 is the
    // number to replace. "tex=none" and "target=bb" have no digits after the key, and "textures=3"
    // does not contain "tex=", so they stay as written.
    const std::regex number("(tex=|target=|zbuf=|samplers=[0-9]+:)([0-9]+)");
    for (std::string line; std::getline(file, line);) {
        std::string named;
        auto at = line.cbegin();
        for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it) {
            const std::string serial = (*it)[2];
            // One map serves all keys and lines, so a resource has the same letter as a texture,
            // target or sampler. The right side of the assignment is evaluated before the entry is
            // inserted, so size() is still 0 for the first number and it becomes A.
            if (!letters.contains(serial))
                letters[serial] = std::string(1, static_cast<char>('A' + letters.size()));
            named.append(at, (*it)[2].first);
            named += letters[serial];
            at = (*it)[2].second;
        }
        // Copies what follows the last match, or the whole line when nothing matched.
        named.append(at, line.cend());
        lines.push_back(named);
    }
    return lines;
}

class FrameLogFileTest : public DeviceTest {
protected:
    void SetUp() override {
        // VARNHOLT_HOME must be set by now, because a std::string cannot be built from a null
        // pointer. The log variable is set before the base SetUp so that it is in place when the
        // device is set up.
        path = std::string(std::getenv("VARNHOLT_HOME")) + "/frames.txt";
        ::setenv("VARNHOLT_FRAME_LOG", path.c_str(), 1);
        DeviceTest::SetUp();
    }
    void TearDown() override {
        // The variable is removed afterwards so that later tests in the same process do not
        // inherit it.
        DeviceTest::TearDown();
        ::unsetenv("VARNHOLT_FRAME_LOG");
    }

    IDirect3DVertexDeclaration9* MakeSpriteDeclaration() {
        // POSITIONT marks positions as already transformed, so x and y are pixels and can be
        // compared directly with rect and pos in the log.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END,
        };
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // Returns null on failure, which the caller's ASSERT_TRUE turns into a stop before any
        // draw.
        return declaration != nullptr ? Keep(declaration) : nullptr;
    }

    std::string path;
};

TEST_F(FrameLogFileTest, WritesEachSpriteOfEachPresentedFrame) {
    IDirect3DTexture9* wide = MakeTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9* square = MakeTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9* target =
        MakeTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DVertexDeclaration9* sprites = MakeSpriteDeclaration();
    IDirect3DVertexDeclaration9* positions = MakePositionDeclaration();
    ASSERT_TRUE(wide && square && target && sprites && positions);

    // A rectangle, a quad turned by 45 degrees with a colour per corner, and a lone triangle.
    std::vector<float> floats;
    // With the 64x32 texture, u from 0.25 to 0.75 gives x 16 and width 32, and v from 0.5 to 1
    // gives y 16 and height 16, hence src=16,16,32,16.
    AddVertex(&floats, 10, 20, 0.5f, 0x80FF0000, 0.25f, 0.5f);
    AddVertex(&floats, 42, 20, 0.5f, 0x80FF0000, 0.75f, 0.5f);
    AddVertex(&floats, 10, 36, 0.5f, 0x80FF0000, 0.25f, 1.0f);
    AddVertex(&floats, 42, 36, 0.5f, 0x80FF0000, 0.75f, 1.0f);
    AddVertex(&floats, 100, 50, 0.25f, 0xFF000001, 0, 0);
    AddVertex(&floats, 120, 70, 0.25f, 0xFF000002, 1, 0);
    AddVertex(&floats, 80, 70, 0.25f, 0xFF000003, 0, 1);
    AddVertex(&floats, 100, 90, 0.25f, 0xFF000004, 1, 1);
    AddVertex(&floats, 0, 0, 0, 0xFFFFFFFF, 0, 0);
    AddVertex(&floats, 8, 0, 0, 0xFFFFFFFF, 0.5f, 0);
    AddVertex(&floats, 0, 8, 0, 0xFFFFFFFF, 0, 0.5f);
    IDirect3DVertexBuffer9* vertices = MakeVertexBuffer(floats, 0, D3DPOOL_MANAGED);
    // The first two triangles share the edge 0-3 and the next two share 4-7, so each pair is
    // logged as a quad. The triangle 8, 9, 10 shares no corner with the others and is logged as
    // tri=2.
    IDirect3DIndexBuffer9* indices = MakeIndexBuffer({0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5, 8, 9, 10});
    IDirect3DVertexBuffer9* triangle = MakeVertexBuffer({0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, D3DPOOL_MANAGED);
    ASSERT_TRUE(vertices && indices && triangle);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetVertexDeclaration(sprites);
    device->SetStreamSource(0, vertices, 0, kStride);
    device->SetIndices(indices);
    device->SetTexture(0, wide);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 11, 0, 5), D3D_OK);
    // Two triangles that share no corner stay two.
    std::vector<float> user;
    AddVertex(&user, 0, 0, 0, 0xFF0000FF, 0, 0);
    AddVertex(&user, 16, 0, 0, 0xFF0000FF, 1, 0);
    AddVertex(&user, 0, 16, 0, 0xFF0000FF, 0, 1);
    AddVertex(&user, 20, 0, 0, 0xFF0000FF, 0, 0);
    AddVertex(&user, 36, 0, 0, 0xFF0000FF, 1, 0);
    AddVertex(&user, 20, 16, 0, 0xFF0000FF, 0, 1);
    device->SetTexture(0, square);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, 5);
    device->SetRenderState(D3DRS_DESTBLEND, 6);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, user.data(), kStride), D3D_OK);
    // This declaration has positions only, so the draw is expected as a single kind=plain line
    // instead of sprite lines.
    device->SetVertexDeclaration(positions);
    device->SetStreamSource(0, triangle, 0, 12);
    device->SetTexture(0, nullptr);
    // Depth testing and the blend states are not set back after this draw, so ztest=off also shows
    // in the next frame.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The second frame draws the rectangle into a texture, the same texture as before, clipped, over a depth
    // texture, and samples the first texture at stage 2 too.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    Keep(level);
    IDirect3DTexture9* depthTexture = nullptr;
    // The depth buffer is made as a texture, so it raises the logged count from 3 to 4 and appears
    // as zbuf=D.
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depthTexture,
                                    nullptr),
              D3D_OK);
    Keep(depthTexture);
    IDirect3DSurface9* depthLevel = nullptr;
    ASSERT_EQ(depthTexture->GetSurfaceLevel(0, &depthLevel), D3D_OK);
    Keep(depthLevel);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetRenderTarget(0, level);
    device->SetDepthStencilSurface(depthLevel);
    device->SetTexture(2, wide);
    device->SetVertexDeclaration(sprites);
    device->SetStreamSource(0, vertices, 0, kStride);
    device->SetTexture(0, wide);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAREF, 8);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    const win32::RECT scissor = {1, 2, 30, 31};
    // This comes after SetRenderTarget because Direct3D 9 resets the scissor rectangle to the full
    // target when target 0 changes.
    device->SetScissorRect(&scissor);
    device->SetTextureStageState(0, D3DTSS_COLOROP, 1);
    // Two primitives take only the first six indices, which form the rectangle. The index buffer
    // is still bound from the first frame.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    device->SetTexture(2, nullptr);
    device->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Frames without draws still say how many textures the program holds: one more, then back.
    IDirect3DTexture9* extra = nullptr;
    // This texture is not handed to Keep, since the test releases it itself to see the count go
    // from 5 back to 4.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &extra, nullptr), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    extra->Release();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const std::string states =
        " target=bb blend=off ztest=4 zwrite=1 atest=off scissor=off stage0=4,2 vs=0 ps=0";
    const std::string blended =
        " target=bb blend=5,6,1 ztest=4 zwrite=1 atest=off scissor=off stage0=4,2 vs=0 ps=0";
    // Comparing the whole list also checks the order and that no extra lines appear. A quad whose
    // corners agree shows one colour, the turned one shows four, and pos follows vertex order, not
    // index order.
    const std::vector<std::string> expected = {
        "frame=0 draw=0 quad=0 rect=10,20,42,36 pos=10,20,42,20,10,36,42,36 src=16,16,32,16 depth=0.5 "
        "color=80ff0000 tex=A size=64x32" +
            states,
        "frame=0 draw=0 quad=1 rect=80,50,120,90 pos=100,50,120,70,80,70,100,90 src=0,0,64,32 depth=0.25 "
        "color=ff000001,ff000002,ff000003,ff000004 tex=A size=64x32" +
            states,
        "frame=0 draw=0 tri=2 rect=0,0,8,8 pos=0,0,8,0,0,8 src=0,0,32,16 depth=0 color=ffffffff tex=A "
        "size=64x32" +
            states,
        "frame=0 draw=1 tri=0 rect=0,0,16,16 pos=0,0,16,0,0,16 src=0,0,16,16 depth=0 color=ff0000ff tex=B "
        "size=16x16" +
            blended,
        "frame=0 draw=1 tri=1 rect=20,0,36,16 pos=20,0,36,0,20,16 src=0,0,16,16 depth=0 color=ff0000ff tex=B "
        "size=16x16" +
            blended,
        "frame=0 draw=2 kind=plain type=4 prims=1 verts=3 tex=none target=bb blend=5,6,1 ztest=off zwrite=1 "
        "atest=off scissor=off stage0=4,2 vs=0 ps=0",
        "frame=0 textures=3 bb=640x480",
        "frame=1 draw=0 quad=0 rect=10,20,42,36 pos=10,20,42,20,10,36,42,36 src=16,16,32,16 depth=0.5 "
        "color=80ff0000 tex=A size=64x32 target=C blend=off ztest=off zwrite=1 atest=8,8 scissor=1,2,30,31 "
        "stage0=1,2 vs=0 ps=0 zbuf=D samplers=2:A",
        "frame=1 textures=4 bb=640x480",
        "frame=2 textures=5 bb=640x480",
        "frame=3 textures=4 bb=640x480",
    };
    // The device still exists here, so the lines must have reached the file without waiting for
    // its teardown.
    EXPECT_EQ(ReadLines(path), expected);
}

TEST_F(FrameLogFileTest, AFileThatCannotBeWrittenIsReportedOnceAndTheFramesGoOn) {
    // The fixture has already set up a device with the usable path, so it is torn down and set up
    // again under the new one. The base SetUp is called directly because the derived one would
    // overwrite the variable.
    DeviceTest::TearDown();
    ::setenv("VARNHOLT_FRAME_LOG", (path + "/missing/frames.txt").c_str(), 1);
    DeviceTest::SetUp();
    ::testing::internal::CaptureStderr();
    // Capturing starts after SetUp, so the message has to come from one of these Present calls,
    // and both must still succeed.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("VARNHOLT_FRAME_LOG: cannot write '" + path + "/missing/frames.txt'"), 0u) << said;
    // The first newline being the last character means exactly one line was written for two
    // frames. Empty output would pass this check alone, as both sides would equal npos, but the
    // check above rejects it.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

}  // namespace
}  // namespace d3d9
