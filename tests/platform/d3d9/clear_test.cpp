// Clears are kept until something needs their texels. Every way of reading them (a view, a lock, a draw
// that samples the target) sees what clears written at once leave, whatever shapes the clears took.
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace d3d9 {
namespace {

// Both formats used here, A8R8G8B8 and D24S8, take 4 bytes a texel, so the same helpers read
// colour and depth.
constexpr UINT kSize = 64;
constexpr UINT kRowBytes = kSize * 4;
// Clear calls of ClearInEveryShape.
constexpr std::size_t kShapeClears = 18;

// A 64 x 64 colour target (a lockable surface, or the level of a render-target texture that draws can
// sample) with a depth stencil of its size.
struct STargets {
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    // Stays null when the colour target is a plain lockable surface.
    IDirect3DTexture9* texture = nullptr;
};

// The texels of a 64 x 64 image of 4-byte texels at a pitch, row after row.
std::vector<BYTE> Rows(const BYTE* data, UINT pitch) {
    // The result has no padding between rows. Images whose surfaces have different pitches can
    // therefore be compared byte for byte.
    std::vector<BYTE> texels(kSize * kRowBytes);
    for (UINT y = 0; y < kSize; ++y) {
        std::memcpy(texels.data() + y * kRowBytes, data + std::size_t{y} * pitch, kRowBytes);
    }
    return texels;
}

// Viewing is itself a read, so clears still kept for the surface are written by this call. If the
// view gives no data the result is empty, which never equals a full image.
std::vector<BYTE> Texels(IDirect3DSurface9* surface) {
    SContentView view{};
    EXPECT_TRUE(ViewSurfaceContents(surface, &view));
    return view.data != nullptr ? Rows(view.data, view.rowPitch) : std::vector<BYTE>();
}

// The texel must lie inside the image, as nothing checks it. Texel (7, 5) starts at byte 5 * 256 +
// 7 * 4 = 1308.
DWORD TexelAt(const std::vector<BYTE>& texels, UINT x, UINT y) {
    DWORD value = 0;
    std::memcpy(&value, texels.data() + y * kRowBytes + x * 4, sizeof(value));
    return value;
}

// D24S8 as a DWORD has depth in the upper 24 bits and stencil in the low 8, which stay 0 here so a
// caller can OR the stencil in. For 0.5, 8388607.5 rounds to 0x800000 and the result is
// 0x80000000.
DWORD Depth(double z) {
    return static_cast<DWORD>(std::lround(z * 16777215.0)) << 8;
}

// Most checks here work on a pair of targets given the same clears. One is viewed after each
// clear, so nothing stays pending on it; the other is read only at the end. Equal bytes mean that
// keeping clears changes nothing a reader can see. Draws go through DrawSampling, and the frame
// log then shows which texels they sampled.
class ClearTest : public DeviceTest {
protected:
    STargets MakeTargets(bool texture) {
        STargets targets;
        if (texture) {
            targets.texture =
                MakeTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
            // GetSurfaceLevel adds a reference to the surface, which is why it is handed to Keep
            // below like a created one.
            EXPECT_EQ(targets.texture->GetSurfaceLevel(0, &targets.colour), D3D_OK);
        } else {
            // The TRUE argument asks for a lockable target, which the tests that call LockRect on
            // it depend on.
            EXPECT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                 win32::TRUE, &targets.colour, nullptr),
                      D3D_OK);
        }
        Keep(targets.colour);
        EXPECT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                    win32::FALSE, &targets.depth, nullptr),
                  D3D_OK);
        Keep(targets.depth);
        return targets;
    }

    // Binds the targets and clears them in every shape a frame clears in: whole, in rectangles, under a
    // scissor rectangle and a smaller viewport, one clear around another, depth or stencil alone, and more
    // clears than a resource keeps. `eager` views both targets after each clear, which writes it at once.
    void ClearInEveryShape(const STargets& targets, bool eager) {
        // Binding target 0 also resets the viewport to the whole target. Without that, a second
        // run would start with the corner viewport the first one left, and its opening clear would
        // miss most of the image.
        ASSERT_EQ(device->SetRenderTarget(0, targets.colour), D3D_OK);
        ASSERT_EQ(device->SetDepthStencilSurface(targets.depth), D3D_OK);
        const auto clear = [&](DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                               DWORD stencil) {
            ASSERT_EQ(device->Clear(count, rects, flags, colour, z, stencil), D3D_OK);
            // The view is thrown away; asking for it is what forces the kept clears to be written.
            SContentView view{};
            if (eager) {
                ASSERT_TRUE(ViewSurfaceContents(targets.colour, &view));
                ASSERT_TRUE(ViewSurfaceContents(targets.depth, &view));
            }
        };
        constexpr DWORD kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        // The base every later clear lands on: depth 1.0 and stencil 0 all over.
        clear(0, nullptr, kAll, 0xFF102030u, 1.0f, 0);
        const D3DRECT inner = {10, 10, 30, 20};
        // Rectangles leave out their right and bottom edges, so this covers x 10 to 29 and y 10 to
        // 19. Depth is not flagged, so the 0.0f has no effect.
        clear(1, &inner, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFFFF0000u, 0.0f, 3);
        const D3DRECT two[] = {{40, 0, 64, 8}, {0, 50, 8, 64}};
        clear(2, two, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 0.25f, 0);
        const D3DRECT around = {5, 5, 35, 25};
        // Encloses the inner rectangle and covers its colour and depth, but the stencil value 3
        // written there must survive. A clear may therefore replace an earlier one only for the
        // parts its flags name.
        clear(1, &around, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 0.5f, 0);
        const win32::RECT scissor = {20, 20, 50, 50};
        ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, win32::TRUE), D3D_OK);
        // With no rectangles given, the scissor rectangle alone limits this clear to x and y from
        // 20 to 49. Depth there stays as it was.
        clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0x80808080u, 0.0f, 7);
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, win32::FALSE), D3D_OK);
        const D3DVIEWPORT9 corner = {32, 32, 32, 32, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&corner), D3D_OK);
        // Only the lower right quarter, inside the viewport, gets depth 0.75; colour and stencil
        // keep what they had.
        clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
        // Twelve single texels down the diagonal from (32, 32) to (43, 43), all inside the
        // viewport. With the six clears above they make 18, the value of kShapeClears, which has
        // to change along with this method.
        for (LONG i = 0; i < 12; ++i) {
            const D3DRECT texel = {32 + i, 32 + i, 33 + i, 33 + i};
            clear(1, &texel, kAll, 0xFF000000u | static_cast<D3DCOLOR>(i), 0.125f, static_cast<DWORD>(i));
        }
    }

    // One triangle drawn into the back buffer sampling the texture on stage 0, in a scene left open.
    void DrawSampling(IDirect3DTexture9* texture) {
        // A null back buffer marks the first call, which also sets the declaration and opens the
        // scene. Later calls draw in that same scene, so the caller ends it once, after its last
        // draw.
        if (backBuffer == nullptr) {
            ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
            Keep(backBuffer);
            ASSERT_EQ(device->SetVertexDeclaration(MakePositionDeclaration()), D3D_OK);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
        }
        // Bound on every call because the clears before it left the sampled texture's own surface
        // as the render target.
        ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12), D3D_OK);
    }

    IDirect3DSurface9* backBuffer = nullptr;
};

TEST_F(ClearTest, AViewShowsWhatClearsWrittenAtOnceLeave) {
    const STargets eager = MakeTargets(false);
    const STargets kept = MakeTargets(false);
    // Both runs use the same device one after the other, so each relies on the bindings made at
    // the start of ClearInEveryShape.
    ClearInEveryShape(eager, true);
    ClearInEveryShape(kept, false);
    const std::vector<BYTE> colour = Texels(kept.colour);
    const std::vector<BYTE> depth = Texels(kept.depth);
    EXPECT_EQ(colour, Texels(eager.colour));
    EXPECT_EQ(depth, Texels(eager.depth));

    struct STexel {
        UINT x;
        UINT y;
        DWORD colour;
        DWORD depth;
    };
    // Fixed values catch a mistake that both targets would share. At (25, 22), for example, the
    // scissored clear gives the colour and stencil 7, while depth 0.5 remains from the rectangle
    // before it. At (35, 35) the fourth diagonal clear, with i = 3, sets all three.
    for (const STexel& t :
         {STexel{15, 15, 0xFF0000FFu, Depth(0.5) | 3u}, STexel{25, 22, 0x80808080u, Depth(0.5) | 7u},
          STexel{40, 33, 0x80808080u, Depth(0.75) | 7u}, STexel{35, 35, 0xFF000003u, Depth(0.125) | 3u},
          STexel{60, 60, 0xFF102030u, Depth(0.75)}, STexel{45, 5, 0xFF00FF00u, Depth(0.25)}}) {
        EXPECT_EQ(TexelAt(colour, t.x, t.y), t.colour) << t.x << "," << t.y;
        EXPECT_EQ(TexelAt(depth, t.x, t.y), t.depth) << t.x << "," << t.y;
    }
}

// A viewport reaching outside the target clears the part of it that lies inside.
TEST_F(ClearTest, AViewportPastTheEdgesClearsTheTargetWithinThem) {
    const STargets targets = MakeTargets(true);
    ASSERT_EQ(device->SetRenderTarget(0, targets.colour), D3D_OK);
    // Viewport positions are unsigned, so -4 is stored wrapped around. Read as signed, the
    // viewport runs from -4 to 68 and covers the whole target.
    const D3DVIEWPORT9 margin = {static_cast<DWORD>(-4), static_cast<DWORD>(-4), kSize + 8, kSize + 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&margin), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233u, 0.0f, 0), D3D_OK);
    // From -8 and 40 wide, it ends at x = 32. Columns 0 to 31 take the new colour and the rest
    // keep the first, which the checks on both sides of that edge confirm.
    const D3DVIEWPORT9 left = {static_cast<DWORD>(-8), 0, 40, kSize, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&left), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566u, 0.0f, 0), D3D_OK);
    const std::vector<BYTE> colour = Texels(targets.colour);
    EXPECT_EQ(TexelAt(colour, 0, 0), 0xFF445566u);
    EXPECT_EQ(TexelAt(colour, 31, 63), 0xFF445566u);
    EXPECT_EQ(TexelAt(colour, 32, 0), 0xFF112233u);
    EXPECT_EQ(TexelAt(colour, 63, 63), 0xFF112233u);
}

// The runtime refuses to lock a render target; a test may, to give it texels a draw then samples.
TEST_F(ClearTest, ATestLocksARenderTargetToGiveItTexels) {
    const STargets targets = MakeTargets(true);
    ASSERT_EQ(device->SetRenderTarget(0, targets.colour), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 0.0f, 0), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(targets.texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DTexture9* plain = MakeTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    EXPECT_FALSE(LockRenderTargetForTest(plain, &locked)) << "not a render target";
    ASSERT_TRUE(LockRenderTargetForTest(targets.texture, &locked));
    EXPECT_FALSE(LockRenderTargetForTest(targets.texture, &locked)) << "locked already";
    // The pitch counts bytes, so the step to row 5 is made on a byte pointer before the cast.
    // Entry 7 of that row is texel (7, 5).
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + 5 * locked.Pitch);
    EXPECT_EQ(row[7], 0xFF102030u) << "the clear is there to read";
    row[7] = 0xFFABCDEFu;
    D3DLOCKED_RECT again{};
    EXPECT_EQ(targets.texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
    // The ordinary unlock ends the test's lock, though the ordinary LockRect is refused for this
    // texture.
    ASSERT_EQ(targets.texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(TexelAt(Texels(targets.colour), 7, 5), 0xFFABCDEFu);

    DrawSampling(targets.texture);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const CFrameLog& log = GetCurrentFrameLog(device);
    const std::span<const BYTE> sampled = log.TextureBytes(log.Draws().back(), 0);
    // Rows reads 64 rows without checking the size, so the logged bytes are measured first.
    ASSERT_GE(sampled.size(), std::size_t{kRowBytes} * kSize);
    EXPECT_EQ(TexelAt(Rows(sampled.data(), static_cast<UINT>(locked.Pitch)), 7, 5), 0xFFABCDEFu);
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
}

TEST_F(ClearTest, ALockReadsKeptClearsAndAPartialWriteKeepsThemAround) {
    const STargets eager = MakeTargets(false);
    const STargets kept = MakeTargets(false);
    ClearInEveryShape(eager, true);
    ClearInEveryShape(kept, false);
    D3DLOCKED_RECT locked{};
    // A read-only lock must also see the kept clears, not just a view.
    ASSERT_EQ(kept.colour->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(Rows(static_cast<const BYTE*>(locked.pBits), static_cast<UINT>(locked.Pitch)),
              Texels(eager.colour));
    ASSERT_EQ(kept.colour->UnlockRect(), D3D_OK);

    // A write to part of the target, then a clear over part of that, on both.
    const win32::RECT part = {60, 60, 62, 62};
    const D3DRECT corner = {61, 0, 64, 61};
    for (const STargets* targets : {&eager, &kept}) {
        ASSERT_EQ(targets->colour->LockRect(&locked, &part, 0), D3D_OK);
        const DWORD written = 0xDEADBEEFu;
        // The locked pointer starts at the part's own corner (60, 60), so one pitch further is
        // texel (60, 61). The clear stops at y = 60 and leaves that texel alone.
        std::memcpy(static_cast<BYTE*>(locked.pBits) + locked.Pitch, &written, sizeof(written));
        ASSERT_EQ(targets->colour->UnlockRect(), D3D_OK);
        // Rebinding brings back the full viewport; under the corner viewport left by the shapes,
        // most of this rectangle would be cut off.
        ASSERT_EQ(device->SetRenderTarget(0, targets->colour), D3D_OK);
        ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF445566u, 0.0f, 0), D3D_OK);
    }
    const std::vector<BYTE> colour = Texels(kept.colour);
    EXPECT_EQ(colour, Texels(eager.colour));
    EXPECT_EQ(TexelAt(colour, 60, 61), 0xDEADBEEFu);
    EXPECT_EQ(TexelAt(colour, 61, 60), 0xFF445566u);
}

TEST_F(ClearTest, ADrawThatSamplesATargetLogsItsTexelsAsClearedThen) {
    const STargets eager = MakeTargets(true);
    const STargets kept = MakeTargets(true);
    ClearInEveryShape(eager, true);
    ClearInEveryShape(kept, false);
    DrawSampling(kept.texture);
    // The sampled target cleared again, then drawn from again.
    ASSERT_EQ(device->SetRenderTarget(0, kept.colour), D3D_OK);
    // Comes after the first draw, whose logged texels must stay those of the earlier clears. White
    // makes every byte 0xFF, which is easy to compare.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 0.0f, 0), D3D_OK);
    DrawSampling(kept.texture);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const CFrameLog& log = GetCurrentFrameLog(device);
    ASSERT_EQ(log.Draws().size(), 2u);
    SContentView view{};
    // Viewed for its row pitch, which is needed to step through the logged texture bytes.
    ASSERT_TRUE(ViewSurfaceContents(kept.colour, &view));
    const std::span<const BYTE> first = log.TextureBytes(log.Draws()[0], 0);
    const std::span<const BYTE> second = log.TextureBytes(log.Draws()[1], 0);
    ASSERT_GE(first.size(), std::size_t{view.rowPitch} * kSize);
    ASSERT_GE(second.size(), std::size_t{view.rowPitch} * kSize);
    EXPECT_EQ(Rows(first.data(), view.rowPitch), Texels(eager.colour));
    EXPECT_EQ(Rows(second.data(), view.rowPitch), std::vector<BYTE>(kSize * kRowBytes, 0xFF));
    // Two runs of 18 and the white clear make 37. Clears that were later covered, or written early
    // by a view, count as well.
    EXPECT_EQ(log.Clears().size(), 2 * kShapeClears + 1);  // the log lists every clear
}

}  // namespace
}  // namespace d3d9
