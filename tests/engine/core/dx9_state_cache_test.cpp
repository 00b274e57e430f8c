/*
 * Checks which Direct3D 9 calls the graphics device makes when its state setters run, and which it
 * holds back because the cached value is unchanged or render targets are still pending. Tests
 * first bring a device to a known state, then create a CD3D9CallRecorder, so set-up calls stay out
 * of the recording, and compare the recorded calls as text. The numbers in those strings are raw
 * D3DRS and D3DSAMP values followed by the value sent. Order matters: cases sharing a device build
 * on earlier ones, and pending target sets reach Direct3D through ApplyRenderTargets.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;
using zuno::CDX9Surface;
using zuno::S_TEXTURE_RECORD;
using Lines = std::vector<std::string>;

// Direct3D 9 takes float states as the DWORD holding the same bits, so the expected text is that
// integer: 1.0f becomes 1065353216 and -0.5f becomes 3204448256. Copying the bits with memcpy
// avoids an aliasing violation and also gives NaN a text that can be compared.
std::string FloatBitsText(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return std::to_string(bits);
}

// A device whose adapter lacks the given primitive-misc capabilities.
class StateCacheTest : public GraphicsDeviceTest {
protected:
    // Starts from the default caps each time, so a bit cleared for one case does not carry over to
    // the next. The caps must be set before MakeDevice for the new device to be created against
    // them. Passing 0 clears nothing and gives a device with the default caps.
    CDX9GraphicsDevice* MakeDeviceWithout(d3d9::DWORD missingCaps) {
        d3d9::D3DCAPS9 caps = d3d9::GetDefaultCaps();
        caps.PrimitiveMiscCaps &= ~missingCaps;
        d3d9::SetCapsForTest(caps);
        return MakeDevice();
    }

    // A 2D texture record of the given kind, filtered linearly with clamped addressing.
    S_TEXTURE_RECORD MakeRecord(CDX9GraphicsDevice* device, std::uint32_t kind = zuno::kTextureKind2D) {
        // The managed pool matters to the reset test: managed resources survive a Direct3D 9
        // device reset, so the same texture pointer can be bound again afterwards.
        d3d9::IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->GetD3DDevice()->CreateTexture(8, 8, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                        d3d9::D3DPOOL_MANAGED, &texture, nullptr),
                  d3d9::D3D_OK);
        // The vector owns the reference returned by CreateTexture; the record carries a plain copy
        // of the pointer. A record must therefore not be used after the vector's textures have
        // been released.
        textures.push_back(texture);
        S_TEXTURE_RECORD record{};
        record.texture = texture;
        // Each hex digit is one table index, lowest digit first: U then V for addresses,
        // magnification then minification for filters. Index 1 comes out as D3DTADDRESS_CLAMP (3)
        // and D3DTEXF_LINEAR (2), as the reset test shows for sampler 1. The third digit, for W
        // and for the mip filter, is 0 here.
        record.sampler.addressWord = 0x11;
        record.sampler.filterWord = 0x11;
        record.width = 8;
        record.height = 8;
        record.depth = 1;
        // The kind goes into the format word whatever the real texture is, so a record marked as a
        // volume still points at a 2D texture. That is enough to test which sampler states are
        // sent.
        record.formatWord = S_TEXTURE_RECORD::MakeFormatWord(1, kind, 1);
        return record;
    }

    // Releases the textures before the base fixture's own clean-up. A test that releases them
    // itself must also empty the vector, or they would be released twice here.
    void TearDown() override {
        for (d3d9::IDirect3DTexture9* texture : textures) texture->Release();
        GraphicsDeviceTest::TearDown();
    }

    std::vector<d3d9::IDirect3DTexture9*> textures;
};

// ---- unchanged values ------------------------------------------------------------------------------------

TEST_F(StateCacheTest, SettersGivenTheCachedValueMakeNoCall) {
    // Also the pattern for the later tables: the lambdas capture the device, plane and record by
    // reference, so these locals must outlive the loop that calls them.
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    const float kPlane[4] = {0.0f, 0.0f, -1.0f, 0.5f};
    S_TEXTURE_RECORD record = MakeRecord(device);
    struct SCase {
        const char* name;
        std::function<void()> set;
    };
    const SCase cases[] = {
        {"blend word", [&] { device->SetBlendState(0x123456); }},
        {"alpha blend", [&] { device->SetAlphaBlendEnable(0, 1); }},
        {"depth test", [&] { device->SetDepthTestEnable(1); }},
        {"depth write", [&] { device->SetDepthWriteEnable(0); }},
        {"depth function", [&] { device->SetDepthFunc(2); }},
        {"alpha test", [&] { device->SetAlphaTest(4, 100); }},
        {"alpha test enable", [&] { device->SetAlphaTestEnable(1); }},
        {"colour writes", [&] { device->SetColorWriteEnable(0, 1, 0); }},
        {"stencil operations", [&] { device->SetStencilOps(1, 2, 3); }},
        {"stencil function", [&] { device->SetStencilFunc(3, 5, 0xFF); }},
        {"depth bias", [&] { device->SetDepthBiasEnable(1); }},
        {"clip planes", [&] { device->SetClipPlaneEnable(2); }},
        {"clip plane", [&] { device->SetClipPlane(0, kPlane); }},
        {"stream frequency",
         [&] { device->SetStreamSourceFrequency(1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u); }},
        {"scissor rectangle", [&] { device->SetScissorRect(8, 16, 32, 64); }},
        {"texture", [&] { device->SetTexture(3, &record); }},
        {"no texture", [&] { device->SetTexture(4, nullptr); }},
        {"2D shading mode", [&] { device->Set2DShadingMode(3); }},
        {"stencil enable", [&] { device->SetStencilEnable(1); }},
        {"fill mode", [&] { device->SetFillMode(2); }},
        {"shade mode", [&] { device->SetShadeMode(1); }},
        {"scissor test", [&] { device->SetScissorTestEnable(1); }},
    };
    // Running inside a frame gives the depth and colour setters a current target set to consult,
    // as in normal drawing.
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    for (const SCase& c : cases) {
        // The first call puts the value in the cache and may or may not reach Direct3D. The
        // recorder is created after it, so what is recorded comes from the repeated call alone.
        c.set();
        CD3D9CallRecorder recorder;
        c.set();
        EXPECT_EQ(recorder.Calls(), Lines{}) << c.name;
    }
    device->EndFrame();
}

// Reads the values back from the device instead of recording calls, which shows that these four
// setters pass their argument through untranslated. Scissor test is also switched off again, since
// a setter that ignored a return to 0 would pass the first half.
TEST_F(StateCacheTest, FillShadeScissorAndStencilSwitchesReachDirect3D) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    device->SetFillMode(2);
    device->SetShadeMode(1);
    device->SetScissorTestEnable(1);
    device->SetStencilEnable(1);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_FILLMODE), 2u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_SHADEMODE), 1u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_SCISSORTESTENABLE), 1u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_STENCILENABLE), 1u);
    device->SetScissorTestEnable(0);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_SCISSORTESTENABLE), 0u);
}

// ---- blend word ------------------------------------------------------------------------------------------

TEST_F(StateCacheTest, BlendWordWritesOnlyTheFieldsThatChanged) {
    struct SCase {
        const char* name;
        bool separateAlpha;
        std::uint32_t word;
        Lines calls;
    };
    // The word has one hex digit per field, from the lowest: colour op, alpha op, colour source,
    // alpha source, colour destination, alpha destination. The calls are differences from a new
    // device's state, which matches 0x554400. In 0x554110, digit 1 in the alpha op gives
    // D3DBLENDOP_SUBTRACT (2) and digit 1 in the colour source gives D3DBLEND_ONE (2). Without
    // separate alpha, 0x113304 changes alpha digits too, yet just states 171, 19 and 20 are
    // written.
    const SCase cases[] = {
        {"alpha destination to destination colour", true, 0x654400, {"SetRenderState(208, 9)"}},
        {"alpha destination without separate alpha", false, 0x654400, {}},
        {"colour source to one, alpha op to subtract",
         true,
         0x554110,
         {"SetRenderState(19, 2)", "SetRenderState(209, 2)"}},
        {"colour fields without separate alpha",
         false,
         0x113304,
         {"SetRenderState(171, 5)", "SetRenderState(19, 4)", "SetRenderState(20, 2)"}},
    };
    for (const SCase& c : cases) {
        // Every case needs a new device, because its expected calls are measured from the initial
        // blend state and not from the previous case's word.
        CDX9GraphicsDevice* device =
            MakeDeviceWithout(c.separateAlpha ? 0 : d3d9::D3DPMISCCAPS_SEPARATEALPHABLEND);
        ASSERT_NE(device, nullptr) << c.name;
        {
            CD3D9CallRecorder recorder;
            device->SetBlendState(c.word);
            EXPECT_EQ(recorder.Calls(), c.calls) << c.name;
        }
        EXPECT_EQ(device->Release(), 0);
    }
}

// ---- two-level states ------------------------------------------------------------------------------------

TEST_F(StateCacheTest, DepthTestWithoutADepthSurfaceWaitsForASetWithDepth) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    CDX9Surface* backBuffer = device->GetDefaultTargetSet()->GetColorSurface(0);
    CDX9Surface* depth = device->GetDefaultTargetSet()->GetDepthSurface();
    // A set with the back buffer and no depth surface. It has to be applied before recording
    // starts, or its own calls would appear in the first check.
    ASSERT_TRUE(device->PushRenderTargets(&backBuffer, 1, false));
    device->ApplyRenderTargets();

    CD3D9CallRecorder recorder;
    device->SetDepthTestEnable(1);
    // The request is remembered but not sent: the effective ZENABLE stays 0 while the applied set
    // has no depth surface.
    EXPECT_EQ(recorder.Calls(), Lines{});
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZENABLE), 0u);

    // Pushing a set changes nothing in Direct3D by itself; the remembered requests are combined
    // with the new set's depth surface when it is applied. Depth write (14) also goes to 1 though
    // this test never sets it, because its request is on from the start.
    ASSERT_TRUE(device->PushRenderTargetsWithDepth(nullptr, depth, 0, false));
    EXPECT_EQ(recorder.Calls(), Lines{});
    device->ApplyRenderTargets();
    EXPECT_EQ(recorder.CallsOf("SetRenderState"), (Lines{"SetRenderState(7, 1)", "SetRenderState(14, 1)"}));

    // Back on the set without depth, both go off again while the requests stay.
    recorder.Clear();
    device->PopRenderTargets();
    device->ApplyRenderTargets();
    EXPECT_EQ(recorder.CallsOf("SetRenderState"), (Lines{"SetRenderState(7, 0)", "SetRenderState(14, 0)"}));
    device->PopRenderTargets();
    device->EndFrame();
}

TEST_F(StateCacheTest, WithoutACurrentSetDepthStatesGoStraightToDirect3D) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Removes the set that BeginFrame made current, leaving none. With no set to test for a depth
    // surface, the setters cannot hold a request back, and the two calls come out in the order the
    // setters ran.
    device->PopRenderTargets();
    ASSERT_EQ(device->GetCurrentTargetSet(), nullptr);
    CD3D9CallRecorder recorder;
    device->SetDepthWriteEnable(0);
    device->SetDepthTestEnable(1);
    EXPECT_EQ(recorder.Calls(), (Lines{"SetRenderState(14, 0)", "SetRenderState(7, 1)"}));
    device->EndFrame();
}

TEST_F(StateCacheTest, ColourWriteMaskGoesToTheTargetsStateOrToTheFirstWithoutIndependentMasks) {
    struct SCase {
        bool independent;
        Lines calls;
    };
    // Target index 1 has its own state, D3DRS_COLORWRITEENABLE1 (190), when the adapter supports
    // independent masks; otherwise its mask goes to state 168. The value 7 is red, green and blue
    // (1 + 2 + 4) with alpha (8) left out, from the arguments 1 and 0.
    for (const SCase& c :
         {SCase{false, {"SetRenderState(168, 7)"}}, SCase{true, {"SetRenderState(190, 7)"}}}) {
        CDX9GraphicsDevice* device =
            MakeDeviceWithout(c.independent ? 0 : d3d9::D3DPMISCCAPS_INDEPENDENTWRITEMASKS);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        {
            CD3D9CallRecorder recorder;
            device->SetColorWriteEnable(1, 1, 0);
            EXPECT_EQ(recorder.Calls(), c.calls) << c.independent;
        }
        device->EndFrame();
        EXPECT_EQ(device->Release(), 0);
    }
}

TEST_F(StateCacheTest, ColourWritesWaitForASetWithAColourTarget) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    // A null target gives a set without a colour surface. Applying it forces the effective mask to
    // 0, whatever mask has been requested.
    ASSERT_TRUE(device->PushRenderTarget(nullptr, false));
    device->ApplyRenderTargets();
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_COLORWRITEENABLE), 0u);

    CD3D9CallRecorder recorder;
    // Kept as a request while no colour target is bound. Once the frame's own set is back and
    // applied, the mask 7 is sent, not the mask that was in force before the null set.
    device->SetColorWriteEnable(0, 1, 0);
    EXPECT_EQ(recorder.Calls(), Lines{});
    device->PopRenderTargets();
    device->ApplyRenderTargets();
    EXPECT_EQ(recorder.CallsOf("SetRenderState"), Lines{"SetRenderState(168, 7)"});
    device->EndFrame();
}

// ---- small setters ---------------------------------------------------------------------------------------

TEST_F(StateCacheTest, StencilClipPlaneAndDepthBiasSettersSendWhatChanged) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    struct SCase {
        const char* name;
        std::function<void()> set;
        Lines calls;
    };
    // The cases share one device and run in order, so each row lists what differs from the rows
    // above it; moving a row changes the expected calls. Stencil operations and functions are sent
    // as index plus one, so (5, 1, 3) gives 6, 2 and 4. Setting the mask to 0xFFFFFFFF sends
    // nothing as it already has that value. The depth bias switch sends both bias states whenever
    // it changes, with zeros in either position.
    const SCase cases[] = {
        {"stencil ops, depth-fail only", [&] { device->SetStencilOps(0, 2, 0); }, {"SetRenderState(54, 3)"}},
        {"stencil ops, all three",
         [&] { device->SetStencilOps(5, 1, 3); },
         {"SetRenderState(53, 6)", "SetRenderState(54, 2)", "SetRenderState(55, 4)"}},
        {"stencil function and reference",
         [&] { device->SetStencilFunc(2, 7, 0xFFFFFFFF); },
         {"SetRenderState(56, 3)", "SetRenderState(57, 7)"}},
        {"stencil mask", [&] { device->SetStencilFunc(2, 7, 0xF0); }, {"SetRenderState(58, 240)"}},
        {"clip word 2 enables plane 0", [&] { device->SetClipPlaneEnable(2); }, {"SetRenderState(152, 1)"}},
        {"group 2 enables plane 1", [&] { device->SetClipPlaneEnable(0x100); }, {"SetRenderState(152, 2)"}},
        {"no planes", [&] { device->SetClipPlaneEnable(0); }, {"SetRenderState(152, 0)"}},
        {"depth bias on",
         [&] { device->SetDepthBiasEnable(1); },
         {"SetRenderState(175, 0)", "SetRenderState(195, 0)"}},
        {"depth bias off",
         [&] { device->SetDepthBiasEnable(0); },
         {"SetRenderState(175, 0)", "SetRenderState(195, 0)"}},
    };
    for (const SCase& c : cases) {
        CD3D9CallRecorder recorder;
        c.set();
        EXPECT_EQ(recorder.Calls(), c.calls) << c.name;
    }
}

TEST_F(StateCacheTest, ClearViewSendsTheEngineFlagsShiftedByThree) {
    struct SCase {
        std::uint32_t flags;
        Lines calls;
    };
    // The shifted value is the D3DCLEAR mask of target (1), depth (2) and stencil (4). So 0x38
    // becomes 7 and 0x30 becomes 6, depth and stencil without colour. The flags 0x07 shift down to
    // 0, and then no Clear call is made at all.
    const SCase cases[] = {
        {0x38, {"Clear(7, 0xff102030, 0.5, 0)"}},
        {0x08, {"Clear(1, 0xff102030, 0.5, 0)"}},
        {0x07, {}},
        {0x30, {"Clear(6, 0xff102030, 0.5, 0)"}},
    };
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Applies the frame's targets first, so the calls that bind them do not mix with the recorded
    // Clear.
    device->ApplyRenderTargets();
    for (const SCase& c : cases) {
        CD3D9CallRecorder recorder;
        device->ClearView(c.flags, 0xFF102030u, 0.5f);
        EXPECT_EQ(recorder.Calls(), c.calls) << c.flags;
    }
    device->EndFrame();
}

// ---- viewport and scissor rectangle ----------------------------------------------------------------------

TEST_F(StateCacheTest, ViewportGoesOutAtOnceUnlessTargetsArePending) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    device->ApplyRenderTargets();
    {
        CD3D9CallRecorder recorder;
        // The arguments are width, height, x, y, while Direct3D gets x and y first. The scissor
        // rectangle follows the viewport and is sent as edges: right is 100 + 320 = 420 and bottom
        // is 50 + 200 = 250.
        device->SetViewport(320, 200, 100, 50, 0.25f, 0.75f);
        EXPECT_EQ(recorder.Calls(),
                  (Lines{"SetViewport(100, 50, 320, 200, 0.25, 0.75)", "SetScissorRect(100, 50, 420, 250)"}));
    }
    const CDX9Surface* backBuffer = device->GetMainSurface();
    // The surface keeps both rectangles as x, y, width, height, so one array matches both, even
    // though the scissor call itself carried right and bottom edges.
    const std::int32_t wanted[4] = {100, 50, 320, 200};
    EXPECT_EQ(std::memcmp(backBuffer->GetViewport(), wanted, sizeof(wanted)), 0);
    EXPECT_EQ(std::memcmp(backBuffer->GetScissorRect(), wanted, sizeof(wanted)), 0);
    const zuno::S_VIEWPORT viewport = device->GetViewport();
    EXPECT_EQ((std::vector<float>{float(viewport.x), float(viewport.y), float(viewport.width),
                                  float(viewport.height), viewport.minDepth, viewport.maxDepth}),
              (std::vector<float>{100, 50, 320, 200, 0.25f, 0.75f}));

    // Pending targets take the viewport with them.
    ASSERT_TRUE(device->PushRenderTargetsWithDepth(nullptr, nullptr, 0, false));
    CD3D9CallRecorder recorder;
    device->SetViewport(64, 32, 0, 0, 0.0f, 1.0f);
    EXPECT_EQ(recorder.Calls(), Lines{});
    device->ApplyRenderTargets();
    EXPECT_EQ(recorder.Calls(), (Lines{"SetViewport(0, 0, 64, 32, 0, 1)", "SetScissorRect(0, 0, 64, 32)"}));
    EXPECT_EQ(device->GetViewport().width, 64) << "the current set's viewport";
    device->PopRenderTargets();
    device->EndFrame();
}

TEST_F(StateCacheTest, ScissorRectangleWaitsForAPendingViewport) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    {
        // BeginFrame's set has not been applied: its viewport is still to be sent.
        CD3D9CallRecorder recorder;
        // Given as x, y, width, height and sent as edges, so (10, 20, 30, 40) becomes (10, 20, 40,
        // 60). Applying the targets sends this rectangle once, and the pending viewport does not
        // replace it with its own area.
        device->SetScissorRect(10, 20, 30, 40);
        EXPECT_EQ(recorder.Calls(), Lines{});
        device->ApplyRenderTargets();
        EXPECT_EQ(recorder.CallsOf("SetScissorRect"), Lines{"SetScissorRect(10, 20, 40, 60)"});
    }
    CD3D9CallRecorder recorder;
    device->SetScissorRect(1, 2, 3, 4);
    EXPECT_EQ(recorder.Calls(), Lines{"SetScissorRect(1, 2, 4, 6)"});
    device->EndFrame();
}

// ---- textures --------------------------------------------------------------------------------------------

TEST_F(StateCacheTest, TextureRecordsSendTheTextureAndTheSamplerStatesThatDiffer) {
    struct SCase {
        const char* name;
        std::uint32_t kind;
        std::function<void(S_TEXTURE_RECORD&)> change;
        Lines samplerCalls;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each change starts from the record built by MakeRecord, and the texture stays the same.
    // Address word 0x223 reads U = 3, sent as border (4), then V = 2 and W = 2, sent as mirror
    // (2); W is sent just for the volume kind. Filter word 0x102 gives anisotropic magnification
    // (3), point minification (1) and a point mip filter (1), whose digit is not shifted by one.
    // An anisotropy of 7 is sent as 16.
    const SCase cases[] = {
        {"LOD bias only",
         zuno::kTextureKind2D,
         [](S_TEXTURE_RECORD& r) { r.sampler.mipLodBias = -0.5f; },
         {"SetSamplerState(0, 8, " + FloatBitsText(-0.5f) + ")"}},
        {"address word of a 2D texture",
         zuno::kTextureKind2D,
         [](S_TEXTURE_RECORD& r) { r.sampler.addressWord = 0x223; },
         {"SetSamplerState(0, 1, 4)", "SetSamplerState(0, 2, 2)"}},
        {"address word of a volume texture",
         zuno::kTextureKindVolume,
         [](S_TEXTURE_RECORD& r) { r.sampler.addressWord = 0x223; },
         {"SetSamplerState(0, 1, 4)", "SetSamplerState(0, 2, 2)", "SetSamplerState(0, 3, 2)"}},
        {"filter word",
         zuno::kTextureKind2D,
         [](S_TEXTURE_RECORD& r) { r.sampler.filterWord = 0x102; },
         {"SetSamplerState(0, 5, 3)", "SetSamplerState(0, 6, 1)", "SetSamplerState(0, 7, 1)"}},
        {"maximum mip level and anisotropy",
         zuno::kTextureKind2D,
         [](S_TEXTURE_RECORD& r) {
             r.sampler.maxMipLevel = 2;
             r.sampler.maxAnisotropy = 7;
         },
         {"SetSamplerState(0, 9, 2)", "SetSamplerState(0, 10, 16)"}},
        {"sRGB read",
         zuno::kTextureKind2D,
         [](S_TEXTURE_RECORD& r) { r.sampler.srgbRead = 1; },
         {"SetSamplerState(0, 11, 1)"}},
        {"loader byte only", zuno::kTextureKind2D, [](S_TEXTURE_RECORD& r) { r.sampler.loaderByte = 1; }, {}},
        {"NaN bias",
         zuno::kTextureKind2D,
         [nan](S_TEXTURE_RECORD& r) { r.sampler.mipLodBias = nan; },
         {"SetSamplerState(0, 8, " + FloatBitsText(nan) + ")"}},
    };
    for (const SCase& c : cases) {
        CDX9GraphicsDevice* device = MakeDevice();
        ASSERT_NE(device, nullptr) << c.name;
        S_TEXTURE_RECORD first = MakeRecord(device, c.kind);
        device->SetTexture(0, &first);
        // A changed copy at another address. Any difference in the record, even the loader byte
        // that maps to no sampler state, makes the device send SetTexture again; the sampler
        // states are then compared one by one.
        S_TEXTURE_RECORD second = first;
        c.change(second);
        {
            CD3D9CallRecorder recorder;
            recorder.Name(first.texture, "T");
            device->SetTexture(0, &second);
            Lines wanted = {"SetTexture(0, T)"};
            wanted.insert(wanted.end(), c.samplerCalls.begin(), c.samplerCalls.end());
            EXPECT_EQ(recorder.Calls(), wanted) << c.name;
        }
        // Released here and not in TearDown, since this device goes away within the loop. Clearing
        // the vector keeps TearDown from releasing the same textures again, and the slot is
        // unbound before the device's count is checked.
        for (d3d9::IDirect3DTexture9* texture : textures) texture->Release();
        textures.clear();
        device->SetTexture(0, nullptr);
        EXPECT_EQ(device->Release(), 0) << c.name;
    }
}

TEST_F(StateCacheTest, NaNBiasIsSentAgainEveryTimeTheRecordChanges) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    S_TEXTURE_RECORD record = MakeRecord(device);
    record.sampler.mipLodBias = std::numeric_limits<float>::quiet_NaN();
    device->SetTexture(0, &record);
    // The same record object is modified and passed again, so the cache has to compare contents
    // and not the address.
    record.sampler.maxMipLevel = 1;
    CD3D9CallRecorder recorder;
    device->SetTexture(0, &record);
    // One call is for the maximum mip level, the other for the bias. NaN does not compare equal to
    // itself, so an unchanged NaN bias still counts as different.
    EXPECT_EQ(recorder.CallsOf("SetSamplerState").size(), 2u);
    device->SetTexture(0, nullptr);
}

TEST_F(StateCacheTest, EndFrameUnbindsEverySamplerThatHasATexture) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    S_TEXTURE_RECORD record = MakeRecord(device);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Two samplers with a gap between them show that EndFrame unbinds in sampler order and makes
    // no call for the empty slots.
    device->SetTexture(2, &record);
    device->SetTexture(9, &record);
    CD3D9CallRecorder recorder;
    device->EndFrame();
    EXPECT_EQ(recorder.CallsOf("SetTexture"), (Lines{"SetTexture(2, null)", "SetTexture(9, null)"}));
    // The cache forgot them: binding again is a call again.
    recorder.Clear();
    device->SetTexture(2, &record);
    EXPECT_EQ(recorder.CallsOf("SetTexture").size(), 1u);
    device->SetTexture(2, nullptr);
}

// ---- restore after a reset -------------------------------------------------------------------------------

TEST_F(StateCacheTest, ResetRestoresTheCacheInItsOrder) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Puts the cache in a known starting state, so the values that are not set below can be listed
    // in the expected calls. Each value set afterwards must turn up in the restored list.
    device->ResetRenderStates();
    device->SetStencilFunc(3, 5, 0xFF);
    device->SetStencilOps(1, 2, 3);
    device->SetClipPlaneEnable(2);
    device->SetDepthBiasEnable(1);
    device->SetColorWriteEnable(2, 1, 1);
    S_TEXTURE_RECORD record = MakeRecord(device);
    record.sampler.mipLodBias = 1.0f;
    device->SetTexture(1, &record);

    // The device must be lost and then allowed to reset before Present, which does the recovery:
    // it resets the device and sends the cached states again.
    ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
    d3d9::AllowDeviceReset(device->GetD3DDevice());
    CD3D9CallRecorder recorder;
    recorder.Name(record.texture, "T");
    device->Present();
    ASSERT_FALSE(device->IsDeviceLost());

    // Samplers never bound hold a zeroed record: addresses and filters translate from index 0.
    Lines restored;
    bool started = false;
    for (const std::string& line : recorder.Calls()) {
        // Present makes other calls before the restore. Recording is kept from the first restored
        // state, D3DRS_MULTISAMPLEANTIALIAS (161), onwards, so the comparison covers the restore
        // sequence and whatever follows it.
        if (line == "SetRenderState(161, 1)") started = true;
        if (started) restored.push_back(line);
    }
    ASSERT_FALSE(restored.empty());

    Lines expected = {"SetRenderState(161, 1)", "SetRenderState(194, 0)"};
    // Unlike a normal SetTexture, the restore sends the states of all 16 samplers, W addressing
    // included, without comparing them first. SetTexture appears just for sampler 1, the one
    // bound. Its address word 0x11 gives clamp (3) for U and V, while W, from digit 0, gives wrap
    // (1). The LOD bias (8) comes after anisotropy (10), so the list does not follow the state
    // numbers.
    for (int sampler = 0; sampler < 16; ++sampler) {
        const bool bound = sampler == 1;
        const std::string s = "SetSamplerState(" + std::to_string(sampler) + ", ";
        if (bound) expected.push_back("SetTexture(1, T)");
        expected.push_back(s + "1, " + (bound ? "3" : "1") + ")");
        expected.push_back(s + "2, " + (bound ? "3" : "1") + ")");
        expected.push_back(s + "3, 1)");
        expected.push_back(s + "5, " + (bound ? "2" : "1") + ")");
        expected.push_back(s + "6, " + (bound ? "2" : "1") + ")");
        expected.push_back(s + "7, 0)");
        expected.push_back(s + "9, 0)");
        expected.push_back(s + "10, 1)");
        expected.push_back(s + "8, " + (bound ? FloatBitsText(1.0f) : "0") + ")");
        expected.push_back(s + "11, 0)");
        expected.push_back(s + "4, 0)");
    }
    // The set-up values appear here translated: stencil function 3 as 4, operations 1, 2, 3 as 2,
    // 3, 4, and clip word 2 as plane mask 1. State 191 is 15 from SetColorWriteEnable(2, 1, 1),
    // while 190 and 192 stay 0. The six clip planes are sent although one is enabled. The value
    // 1065353216 for D3DRS_POINTSIZE (154) is 1.0f as bits.
    const Lines tail = {
        "SetVertexShader(null)",
        "SetPixelShader(null)",
        "SetRenderState(22, 1)",
        "SetRenderState(8, 3)",
        "SetRenderState(9, 2)",
        "SetRenderState(174, 0)",
        "SetRenderState(56, 4)",
        "SetRenderState(57, 5)",
        "SetRenderState(58, 255)",
        "SetRenderState(53, 2)",
        "SetRenderState(54, 3)",
        "SetRenderState(55, 4)",
        "SetRenderState(59, 4294967295)",
        "SetRenderState(52, 0)",
        "SetRenderState(25, 5)",
        "SetRenderState(24, 100)",
        "SetRenderState(15, 0)",
        "SetRenderState(23, 4)",
        "SetRenderState(7, 1)",
        "SetRenderState(27, 1)",
        "SetRenderState(171, 1)",
        "SetRenderState(19, 5)",
        "SetRenderState(20, 6)",
        "SetRenderState(209, 1)",
        "SetRenderState(207, 5)",
        "SetRenderState(208, 6)",
        "SetRenderState(14, 1)",
        "SetRenderState(168, 15)",
        "SetRenderState(190, 0)",
        "SetRenderState(191, 15)",
        "SetRenderState(192, 0)",
        "SetRenderState(175, 0)",
        "SetRenderState(195, 0)",
        "SetRenderState(152, 1)",
        "SetClipPlane(0)",
        "SetClipPlane(1)",
        "SetClipPlane(2)",
        "SetClipPlane(3)",
        "SetClipPlane(4)",
        "SetClipPlane(5)",
        "SetRenderState(154, 1065353216)",
        "SetRenderState(156, 0)",
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(restored, expected);
    device->SetTexture(1, nullptr);
}

}  // namespace
}  // namespace zuno_test
