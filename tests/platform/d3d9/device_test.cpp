// The object, device creation, reference counts, loss and reset, scenes, clears and present.
#include "platform/d3d9/d3d9.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace d3d9 {
namespace {

// Reads one texel of a 32-bit format; the caller keeps x and y in range. Rows are stepped by
// pitch, not by width: with a pitch of 2560 the texel (10, 20) starts at byte 20 * 2560 + 10 * 4 =
// 51240.
DWORD PixelAt(const SContentView& view, UINT x, UINT y) {
    DWORD value = 0;
    std::memcpy(&value, view.data + std::size_t{y} * view.rowPitch + std::size_t{x} * 4, sizeof(value));
    return value;
}

// Base for the tests that work on the Direct3D object itself and create their own devices. A test
// must give back each device and each extra reference it takes, since tear-down expects its own
// release to be the last one.
class Direct3DObject : public ::testing::Test {
protected:
    void SetUp() override {
        object = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // Release answers the count that is left, so a reference forgotten by the test shows here
        // as a number above zero.
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_TRUE(GetLiveObjects().empty());
        ResetAdapterForTest();
        win32::SetDesktopSizeForTest({0, 0});
    }

    IDirect3D9* object = nullptr;
};

TEST(Direct3DCreate, OnlySdkVersion32MakesAnObject) {
    // 0x80000020 is 32 with the top bit set, so the whole value has to match and not just its low
    // bits.
    for (const UINT version : {0u, 31u, 33u, 0x80000020u}) {
        EXPECT_EQ(Direct3DCreate9(version), nullptr) << version;
    }
}

TEST_F(Direct3DObject, AnswersTheExtendedQueryWithItselfAndNothingElse) {
    void* extended = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDirect3D9Ex, &extended), D3D_OK);
    EXPECT_EQ(extended, static_cast<void*>(object));
    // The query added a reference to the same object, taking it from 1 to 2; giving it back leaves
    // the one that tear-down releases.
    EXPECT_EQ(static_cast<IDirect3D9Ex*>(extended)->Release(), 1u);

    constexpr win32::GUID kOther = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Starts non-null, so that null afterwards proves the failed query cleared the output.
    void* other = object;
    EXPECT_EQ(object->QueryInterface(kOther, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->GetAdapterCount(), 1u);
}

TEST_F(Direct3DObject, DisplayModeIsTheVirtualDesktop) {
    // The object already exists when the desktop changes, so the mode must come from the current
    // desktop and not from the one at creation.
    win32::SetDesktopSizeForTest({1280, 1024});
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 1024u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // There is a single adapter, so index 1 is already out of range.
    EXPECT_EQ(object->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
}

// The rows of the game's display-mode table (width, display height) are listed exactly when they fit.
TEST_F(Direct3DObject, ModeListHoldsTheTableRowsThatFitTheDesktop) {
    // One desktop size, one mode to look for in its list, and whether it should be there.
    struct SCase {
        win32::SDesktopSize desktop;
        UINT width;
        UINT height;
        bool listed;
    };
    // Both dimensions have to fit, and an equal size counts as fitting. 1600 x 900 fails on a 1280
    // x 1024 desktop by its width alone, 1920 x 1200 fails on 1920 x 1080 by its height alone. The
    // last row expects the desktop's own size in the list although it is an unusual one.
    const SCase cases[] = {
        {{1280, 1024}, 640, 480, true},    {{1280, 1024}, 800, 600, true},
        {{1280, 1024}, 1024, 768, true},   {{1280, 1024}, 1280, 720, true},
        {{1280, 1024}, 1280, 768, true},   {{1280, 1024}, 1280, 960, true},
        {{1280, 1024}, 1280, 1024, true},  {{1280, 1024}, 1600, 900, false},
        {{1280, 1024}, 1600, 1200, false}, {{1280, 1024}, 1920, 1080, false},
        {{1920, 1080}, 1600, 900, true},   {{1920, 1080}, 1920, 1080, true},
        {{1920, 1080}, 1920, 1200, false}, {{1600, 1200}, 1600, 1200, true},
        {{1000, 700}, 1000, 700, true},
    };
    for (const SCase& c : cases) {
        // The same object serves all cases, so its list has to follow each new desktop size.
        win32::SetDesktopSizeForTest(c.desktop);
        bool found = false;
        const UINT count = object->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode{};
            ASSERT_EQ(object->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
            // Checked for each mode in the list, not just the one searched for, so an oversized
            // extra entry fails too.
            EXPECT_LE(mode.Width, static_cast<UINT>(c.desktop.width));
            EXPECT_LE(mode.Height, static_cast<UINT>(c.desktop.height));
            // Keeps an earlier hit while the loop goes on to check the remaining modes.
            found = found || (mode.Width == c.width && mode.Height == c.height);
        }
        EXPECT_EQ(found, c.listed) << c.desktop.width << "x" << c.desktop.height << ": " << c.width << "x"
                                   << c.height;
    }
}

TEST_F(Direct3DObject, ConfiguredModesReplaceTheDefaultList) {
    const D3DDISPLAYMODE modes[] = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8}};
    SetDisplayModesForTest(modes, 2);
    ASSERT_EQ(object->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(object->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    // With two modes the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(object->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
    // A format without modes counts zero, and enumerating it answers "not available", a different
    // code from the bad index above.
    EXPECT_EQ(object->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(object->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5, 0, &mode), D3DERR_NOTAVAILABLE);
}

TEST_F(Direct3DObject, CapsHaveTheDocumentedDefaultsAndCanBeChanged) {
    D3DCAPS9 caps{};
    ASSERT_EQ(object->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The high word marks the shader kind and the low word holds major and minor version, so
    // 0x0300 reads as 3.0 for both.
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_EQ(caps.MaxAnisotropy, 16u);
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS, 0u);
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND, 0u);
    // This bit states a restriction, so zero means that texture sizes need not be powers of two.
    EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    EXPECT_EQ(caps.PS20Caps.NumInstructionSlots, 512);
    EXPECT_EQ(caps.VS20Caps.NumTemps, 32);

    // Starts from the caps just read, so the changed answer differs from the default in this one
    // bit.
    caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    SetCapsForTest(caps);
    D3DCAPS9 changed{};
    ASSERT_EQ(object->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &changed), D3D_OK);
    EXPECT_NE(changed.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    // An unsupported device type is "not available", not an invalid call.
    EXPECT_EQ(object->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &changed), D3DERR_NOTAVAILABLE);

    // A device keeps the caps it was created with.
    IDirect3DDevice9* device = CreateTestDevice();
    ASSERT_NE(device, nullptr);
    // With the defaults back, adapter and device should disagree: the bit is clear for the adapter
    // but must still be set for the device. A device that asked the adapter again would fail here.
    SetCapsForTest(GetDefaultCaps());
    D3DCAPS9 deviceCaps{};
    ASSERT_EQ(device->GetDeviceCaps(&deviceCaps), D3D_OK);
    EXPECT_NE(deviceCaps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(Direct3DObject, FormatChecksFollowWhatEachFormatCanBe) {
    // One question to CheckDeviceFormat and the answer it should get.
    struct SCase {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    // The rows pair uses that work with near misses. A render target may be a texture or a cube
    // but not a volume, and not a compressed format. A depth format needs the depth-stencil usage,
    // so D24S8 as a plain texture is refused, and so is a colour format with that usage. An
    // unknown format number is "not available" rather than an invalid call.
    const SCase cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_DXT5, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_CUBETEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_R32F,
         D3DERR_NOTAVAILABLE},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(12345), D3DERR_NOTAVAILABLE},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage,
                                            c.type, c.format),
                  c.expected)
            << "usage " << c.usage << " type " << c.type << " format " << c.format;
    }
    // The third argument is the display format. A8R8G8B8 works for textures but is not a display
    // mode format, so the check fails before the texture format matters.
    EXPECT_EQ(object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0,
                                        D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    // A bad adapter index is a caller error and has its own code.
    EXPECT_EQ(
        object->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
        D3DERR_INVALIDCALL);
}

TEST_F(Direct3DObject, MultiSampleChecksAnswerQualityLevels) {
    // One format and sample type, the expected result and the number of quality levels reported
    // with it.
    struct SCase {
        D3DFORMAT format;
        D3DMULTISAMPLE_TYPE type;
        HRESULT expected;
        DWORD levels;
    };
    // The levels are a count, so valid qualities run from 0 to levels - 1. Four samples with one
    // level allow quality 0 only, while the non-maskable type with two levels allows 0 and 1.
    const SCase cases[] = {
        {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, D3D_OK, 1},
        {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3D_OK, 1},
        {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, D3D_OK, 2},
        {D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES, D3D_OK, 1},
        {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_8_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {D3DFMT_R32F, D3DMULTISAMPLE_2_SAMPLES, D3DERR_NOTAVAILABLE, 0},
        {D3DFMT_A8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(17), D3DERR_INVALIDCALL, 0},
    };
    for (const SCase& c : cases) {
        // Starts at a value no case expects, so a call that leaves the output alone is noticed. A
        // refused combination must write 0.
        DWORD levels = 99;
        EXPECT_EQ(object->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, c.format,
                                                     win32::TRUE, c.type, &levels),
                  c.expected)
            << c.format << " " << c.type;
        // For an invalid call the output is left unchecked, so the 0 in that row carries no
        // expectation.
        if (c.expected != D3DERR_INVALIDCALL) {
            EXPECT_EQ(levels, c.levels) << c.format << " " << c.type;
        }
    }
    // This pair was accepted in the table above, so the refusal below can only come from the
    // override. The null pointer shows that the level count is optional.
    SetMultiSampleAnswerForTest(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(object->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8,
                                                 win32::TRUE, D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3DERR_NOTAVAILABLE);
}

TEST_F(Direct3DObject, FormatAnswerGovernsChecksAndCreation) {
    // Set before the device exists. CreateTestDevice makes an object of its own, so the answer has
    // to be shared by all objects and not stored in the fixture's one.
    SetFormatAnswerForTest(D3DFMT_A16B16G16R16F, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                        D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3DERR_NOTAVAILABLE);
    IDirect3DDevice9* device = CreateTestDevice();
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    // The same override gives a different code here: the check says "not available", creation says
    // "invalid call".
    EXPECT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->Release(), 0u);
}

// --- creation ---------------------------------------------------------------------------------------------

TEST_F(Direct3DObject, CreationRefusesBadFlagsAndPresentations) {
    // A case takes valid settings and spoils them in one respect, so that the refusal can be
    // traced to it. The focus member decides whether a focus window is passed.
    struct SCase {
        const char* name;
        DWORD flags;
        bool focus;
        std::function<void(D3DPRESENT_PARAMETERS&)> change;
    };
    constexpr DWORD kHw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const auto none = [](D3DPRESENT_PARAMETERS&) {};
    // The first three rows spoil the flags: exactly one kind of vertex processing must be chosen,
    // and a pure device cannot go with software processing. The rest leave the flags alone and
    // spoil the presentation or the windows. A windowed device may not ask for a refresh rate or
    // for an interval of two, both of which full screen accepts in a later test.
    const SCase cases[] = {
        {"no vertex processing", 0, true, none},
        {"two kinds of processing", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         true, none},
        {"pure software device", D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, none},
        {"windowed refresh rate", kHw, true, [](auto& p) { p.FullScreen_RefreshRateInHz = 60; }},
        {"windowed interval two", kHw, true,
         [](auto& p) { p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; }},
        {"copy with two back buffers", kHw, true,
         [](auto& p) {
             // The copy swap effect works with a single back buffer, so it is the pair of values
             // that is refused.
             p.SwapEffect = D3DSWAPEFFECT_COPY;
             p.BackBufferCount = 2;
         }},
        {"four back buffers", kHw, true, [](auto& p) { p.BackBufferCount = 4; }},
        {"unknown swap effect", kHw, true, [](auto& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(7); }},
        {"zero width", kHw, true, [](auto& p) { p.BackBufferWidth = 0; }},
        {"depth format back buffer", kHw, true, [](auto& p) { p.BackBufferFormat = D3DFMT_D24S8; }},
        {"colour format depth stencil", kHw, true,
         [](auto& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }},
        {"full screen mode not listed", kHw, true,
         [](auto& p) {
             // Windowed devices may have any size, but full screen needs a listed mode, and 1000 x
             // 1000 is not one.
             p.Windowed = win32::FALSE;
             p.BackBufferWidth = 1000;
             p.BackBufferHeight = 1000;
         }},
        {"multisample with flip", kHw, true,
         [](auto& p) {
             // Multisampling goes with the discard swap effect only.
             p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
             p.SwapEffect = D3DSWAPEFFECT_FLIP;
         }},
        {"multisample quality out of range", kHw, true,
         [](auto& p) {
             // Four samples have one quality level, so 0 is the only valid quality and 1 is the
             // first value out of range.
             p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
             p.MultiSampleQuality = 1;
         }},
        {"lockable multisample back buffer", kHw, true,
         [](auto& p) {
             // A multisampled back buffer cannot be locked, so the flag contradicts the sample
             // type.
             p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
             p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
         }},
        {"no window at all", kHw, false, [](auto& p) { p.hDeviceWindow = nullptr; }},
    };
    for (const SCase& c : cases) {
        D3DPRESENT_PARAMETERS presentation = TestPresentation();
        c.change(presentation);
        // Any non-null value does, as it is never dereferenced; a refused creation must overwrite
        // it with null.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(this);
        EXPECT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, c.focus ? TestWindow() : nullptr,
                                       c.flags, &presentation, &device),
                  D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(device, nullptr) << c.name;
    }
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    IDirect3DDevice9* device = nullptr;
    // The settings are valid here, so the device type alone causes the refusal, with its own code.
    EXPECT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, TestWindow(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &device),
              D3DERR_NOTAVAILABLE);
}

// Calls CreateDevice directly, because CreateTestDeviceWith works on a copy and would hide the
// values written back.
TEST_F(Direct3DObject, CreationFillsTheDefaultsItChoseIntoThePresentation) {
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    // Zero back buffers are taken as one, and an unknown format in windowed mode becomes the
    // display format.
    presentation.BackBufferCount = 0;
    presentation.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &device),
              D3D_OK);
    EXPECT_EQ(presentation.BackBufferCount, 1u);
    EXPECT_EQ(presentation.BackBufferFormat, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    // One back buffer means index 0 only. The failed call also sets the pointer to null while the
    // reference from the first call is still held.
    EXPECT_EQ(device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3DERR_INVALIDCALL);
    EXPECT_EQ(backBuffer, nullptr);
    // Fetches the same surface again to get at that reference. Two successful calls make a count
    // of 2, so the releases answer 1 and then 0. The count covers callers only: it reaches zero
    // while the swap chain still has the surface.
    IDirect3DSurface9* first = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &first), D3D_OK);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(Direct3DObject, FullScreenNeedsAListedModeAndTheFocusWindow) {
    // The device window stays set throughout, so the first refusal shows that it cannot stand in
    // for the focus window in full screen.
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    presentation.Windowed = win32::FALSE;
    presentation.BackBufferWidth = 1280;
    presentation.BackBufferHeight = 720;
    // A refresh rate and an interval of two are valid in full screen, though both are refused for
    // a windowed device.
    presentation.FullScreen_RefreshRateInHz = 60;
    presentation.PresentationInterval = D3DPRESENT_INTERVAL_TWO;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &device),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &device),
              D3D_OK);
    EXPECT_EQ(device->Release(), 0u);
}

// The adapter probe falls back to software processing when hardware transform is missing.
TEST_F(Direct3DObject, HardwareProcessingNeedsTheTransformCapability) {
    // Takes the default caps and clears one bit, so nothing else can be the reason for the
    // refusals.
    D3DCAPS9 caps = GetDefaultCaps();
    caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    SetCapsForTest(caps);
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    IDirect3DDevice9* device = nullptr;
    // Mixed processing includes the hardware path, so it needs the capability as well.
    for (const DWORD flags : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING}) {
        EXPECT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(), flags, &presentation,
                                       &device),
                  D3DERR_INVALIDCALL);
    }
    ASSERT_EQ(object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentation, &device),
              D3D_OK);
    // Nobody switched the mode; a device created for software processing reports it from the
    // start.
    EXPECT_EQ(device->GetSoftwareVertexProcessing(), win32::TRUE);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(Direct3DObject, ExtendedDeviceKeepsDefaultResourcesAcrossResetAndIsNeverLost) {
    void* queried = nullptr;
    // The extended interface is the same object with one more reference, which the last line of
    // the test gives back.
    ASSERT_EQ(object->QueryInterface(IID_IDirect3D9Ex, &queried), D3D_OK);
    auto* extended = static_cast<IDirect3D9Ex*>(queried);
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    D3DDISPLAYMODEEX mode = {sizeof(D3DDISPLAYMODEEX),       640, 480, 60, D3DFMT_X8R8G8B8,
                             D3DSCANLINEORDERING_PROGRESSIVE};
    IDirect3DDevice9Ex* device = nullptr;
    // A full-screen mode together with a windowed presentation is a contradiction. The next call
    // differs only in passing null for the mode, and succeeds.
    EXPECT_EQ(extended->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, &mode, &device),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(extended->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &presentation, nullptr, &device),
              D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    // Extended devices have no managed pool, so the test goes on with a dynamic texture in the
    // default pool.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    // The default-pool texture is still held here. An ordinary device would refuse the reset; the
    // extended one accepts it and keeps the texture.
    EXPECT_EQ(device->ResetEx(&presentation, nullptr), D3D_OK);
    // False means that the device could not be put into the lost state.
    EXPECT_FALSE(LoseDevice(device));
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    D3DPRESENT_PARAMETERS fullScreen = presentation;
    fullScreen.Windowed = win32::FALSE;
    // The reverse contradiction: full screen without a mode.
    EXPECT_EQ(device->ResetEx(&fullScreen, nullptr), D3DERR_INVALIDCALL);
    // Unlike on an ordinary device, a refused reset leaves this one usable and not waiting for
    // another reset.
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(extended->Release(), 1u);
}

// The four calls go through each pair of old and new state. The answers are hidden, shown, shown,
// hidden, so each one tells the state before its call and not the one it sets.
TEST_F(DeviceTest, TheDeviceCursorStartsHiddenAndEachCallAnswersTheStateBefore) {
    EXPECT_EQ(device->ShowCursor(win32::TRUE), win32::FALSE);
    EXPECT_EQ(device->ShowCursor(win32::TRUE), win32::TRUE);
    EXPECT_EQ(device->ShowCursor(win32::FALSE), win32::TRUE);
    EXPECT_EQ(device->ShowCursor(win32::FALSE), win32::FALSE);
}

// --- reference counts -------------------------------------------------------------------------------------

TEST_F(DeviceTest, ChildrenHoldTheirDeviceAndLevelSurfacesShareTheTextureCount) {
    // AddRef followed by Release reads the count without changing it: 2 and then 1 mean that the
    // test holds the only reference.
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // Zero levels ask for the full chain: 16, 8, 4, 2 and 1 make five.
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    // The same probe now answers one more, which is the reference the texture holds on its device.
    EXPECT_EQ(device->AddRef(), 3u);
    EXPECT_EQ(device->Release(), 2u);

    IDirect3DSurface9* level = nullptr;
    // Level 2 of a 16-texel texture is 16 >> 2 = 4 texels wide.
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(texture->Release(), 1u);  // the level surface still holds the texture
    EXPECT_EQ(level->Release(), 0u);
    // Back to the first probe's numbers: the texture gave up its device reference only when the
    // last holder, the level surface, went.
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);
}

TEST_F(DeviceTest, LiveObjectReportListsWhatCallersStillHold) {
    // Keeps only vertex buffers and textures, so that the device and other live objects do not
    // disturb the counts. Calling rfind with position 0 tests whether the kind starts with the
    // name.
    const auto children = [] {
        std::vector<SLiveObject> found;
        for (const SLiveObject& live : GetLiveObjects()) {
            if (live.kind.rfind("IDirect3DVertexBuffer9", 0) == 0 ||
                live.kind.rfind("IDirect3DTexture9", 0) == 0) {
                found.push_back(live);
            }
        }
        return found;
    };
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // A second reference must raise the number in the entry, not add an entry.
    buffer->AddRef();
    std::vector<SLiveObject> live = children();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].kind, "IDirect3DVertexBuffer9");
    EXPECT_EQ(live[0].references, 2u);
    buffer->Release();
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_TRUE(children().empty());

    // A texture the caller released while bound lives on inside the device but is no longer reported.
    IDirect3DTexture9* texture = MakeTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // MakeTexture has put the texture on the kept list. The test releases it itself, so without
    // this line tear-down would release it a second time.
    kept.clear();
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The binding is not part of the caller's count, so the answer is zero although the device
    // still uses the texture.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_TRUE(children().empty());
    // Using the pointer after a release to zero works only because the texture is still bound.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    // Ends the device's hold on the texture; the pointer must not be used after this.
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
}

// --- loss and reset ---------------------------------------------------------------------------------------

TEST_F(DeviceTest, LostDeviceAnswersAsTheRuntimeDoesUntilResetSucceeds) {
    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    ASSERT_TRUE(LoseDevice(device));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Reset cannot succeed until the device is allowed to come back, and it says so with the
    // "lost" code and not with "invalid call".
    EXPECT_EQ(device->Reset(&presentation), D3DERR_DEVICELOST);
    // Rendering on a lost device succeeds without doing anything.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    // The clear reported success, so the empty log is the proof that it was skipped.
    EXPECT_TRUE(GetCurrentFrameLog(device).Clears().empty());

    // Moves the device from lost to ready for reset; the Reset itself is still up to the caller.
    AllowDeviceReset(device);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(device->Reset(&presentation), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Every default-pool object and every extra reference to the swap chain blocks a reset until released.
TEST_F(DeviceTest, ResetIsRefusedWhileDefaultPoolObjectsAreHeld) {
    // The object is returned as IUnknown so that one loop can hold and release textures, surfaces
    // and buffers alike.
    struct SCase {
        const char* name;
        std::function<win32::IUnknown*(IDirect3DDevice9*)> make;
    };
    // The first four cases create a default-pool object. The last two only take a reference to a
    // surface the device made for itself, which is enough to block the reset.
    const SCase cases[] = {
        {"default texture",
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             d->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
             return static_cast<win32::IUnknown*>(t);
         }},
        {"render target",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             d->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, win32::FALSE, &s,
                                   nullptr);
             return static_cast<win32::IUnknown*>(s);
         }},
        {"depth stencil",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             d->CreateDepthStencilSurface(32, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, win32::FALSE, &s,
                                          nullptr);
             return static_cast<win32::IUnknown*>(s);
         }},
        {"default vertex buffer",
         [](IDirect3DDevice9* d) {
             IDirect3DVertexBuffer9* b = nullptr;
             d->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b,
                                   nullptr);
             return static_cast<win32::IUnknown*>(b);
         }},
        {"back buffer reference",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
             return static_cast<win32::IUnknown*>(s);
         }},
        {"depth stencil reference",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* s = nullptr;
             d->GetDepthStencilSurface(&s);
             return static_cast<win32::IUnknown*>(s);
         }},
    };
    for (const SCase& c : cases) {
        // A failed creation leaves the pointer null, which the next line catches before the reset
        // is judged.
        win32::IUnknown* held = c.make(device);
        ASSERT_NE(held, nullptr) << c.name;
        D3DPRESENT_PARAMETERS presentation = TestPresentation();
        EXPECT_EQ(device->Reset(&presentation), D3DERR_INVALIDCALL) << c.name;
        // A refused reset is not harmless: the device worked before, and now it waits for a reset
        // and cannot present. The successful one below brings it back, which the next case relies
        // on.
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << c.name;
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST) << c.name;
        // Zero is expected for the back buffer and depth stencil as well, as the count leaves out
        // what the device itself holds.
        EXPECT_EQ(held->Release(), 0u) << c.name;
        EXPECT_EQ(device->Reset(&presentation), D3D_OK) << c.name;
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK) << c.name;
    }
}

TEST_F(DeviceTest, ManagedContentsSurviveResetAndDefaultOnesAreMadeAfresh) {
    IDirect3DTexture9* managed = MakeTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer({1.0f, 2.0f, 3.0f}, 0, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int row = 0; row < 4; ++row) {
        // Four texels of four bytes make 16 bytes a row. Rows get 0x40 to 0x43, so a row that is
        // lost or swapped shows up. The step is the pitch, which may be wider than the 16 bytes.
        std::memset(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch, 0x40 + row, 16);
    }
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);

    // Not passed to Keep, because the test has to release it between the two resets.
    IDirect3DTexture9* dynamic = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
        D3D_OK);
    ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // Fills the first row only, which is enough for the texel at (0, 0) that is read at the end.
    std::memset(locked.pBits, 0x7F, 16);
    ASSERT_EQ(dynamic->UnlockRect(0), D3D_OK);

    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    // Refused because of the dynamic texture. The managed contents therefore have to survive a
    // failed reset as well as a successful one.
    ASSERT_EQ(device->Reset(&presentation), D3DERR_INVALIDCALL);
    EXPECT_EQ(dynamic->Release(), 0u);
    ASSERT_EQ(device->Reset(&presentation), D3D_OK);

    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int row = 0; row < 4; ++row) {
        const BYTE* bytes = static_cast<const BYTE*>(locked.pBits) + row * locked.Pitch;
        EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 16), std::vector<BYTE>(16, BYTE(0x40 + row))) << row;
    }
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    // The third float is the last of the buffer, so the contents must be intact up to the end.
    EXPECT_EQ(static_cast<const float*>(data)[2], 3.0f);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    // Same size, format and usage as the released texture, so old contents coming back would read
    // 0x7F7F7F7F instead of zero.
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
        D3D_OK);
    SContentView view{};
    ASSERT_TRUE(ViewTextureContents(dynamic, 0, 0, &view));
    EXPECT_EQ(PixelAt(view, 0, 0), 0u);
    EXPECT_EQ(dynamic->Release(), 0u);
}

TEST_F(DeviceTest, ResetPutsEveryStateAndBindingBackToItsDefault) {
    // A render target is a default-pool object, yet it does not block the reset below: the
    // caller's count is zero by then, and only the binding to slot 1 keeps it alive.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, win32::FALSE,
                                         &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(1, target), D3D_OK);
    EXPECT_EQ(target->Release(), 0u);  // bound: lives on inside the device only
    // Each value set here differs from its default, or the checks after the reset would prove
    // nothing.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 8), D3D_OK);
    const float value[4] = {1, 2, 3, 4};
    ASSERT_EQ(device->SetVertexShaderConstantF(7, value, 1), D3D_OK);

    D3DPRESENT_PARAMETERS presentation = TestPresentation();
    // A new size shows whether the viewport follows the new back buffer or keeps the old 640 x
    // 480.
    presentation.BackBufferWidth = 800;
    presentation.BackBufferHeight = 600;
    ASSERT_EQ(device->Reset(&presentation), D3D_OK);

    DWORD state = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &state), D3D_OK);
    EXPECT_EQ(state, D3DCULL_CCW);
    ASSERT_EQ(device->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &state), D3D_OK);
    EXPECT_EQ(state, 1u);
    // Starts at 9, so a zero can only have been written by the call.
    float read[4] = {9, 9, 9, 9};
    ASSERT_EQ(device->GetVertexShaderConstantF(7, read, 1), D3D_OK);
    EXPECT_EQ(read[0], 0.0f);
    IDirect3DSurface9* bound = nullptr;
    // An empty slot answers "not found", which also shows that the reset dropped the old target.
    EXPECT_EQ(device->GetRenderTarget(1, &bound), D3DERR_NOTFOUND);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 800u);
    EXPECT_EQ(viewport.Height, 600u);
}

// --- scenes, clears, present ------------------------------------------------------------------------------

TEST_F(DeviceTest, SceneCallsMustBalance) {
    // No scene is open yet, so there is nothing to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    // Presenting inside a scene is refused and leaves the scene open, so the EndScene below still
    // succeeds.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, PresentCountsTheFrameAndClosesItsLog) {
    // The counter is kept outside the device, so frames of earlier tests would otherwise be
    // counted too.
    win32::ResetPresentedFramesForTest();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // Until the first present there is no finished frame; the clear sits in the current log.
    EXPECT_EQ(GetLastFrameLog(device).Clears().size(), 0u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(win32::GetPresentedFrameCount(), 1u);
    // Frames count from 0. Present turns frame 0 into the last log and opens frame 1 with an empty
    // one.
    EXPECT_EQ(GetLastFrameLog(device).FrameIndex(), 0u);
    EXPECT_EQ(GetLastFrameLog(device).Clears().size(), 1u);
    EXPECT_EQ(GetCurrentFrameLog(device).FrameIndex(), 1u);
    EXPECT_TRUE(GetCurrentFrameLog(device).Clears().empty());

    // A source rectangle needs the copy swap effect, and this device was made with discard.
    const win32::RECT source = {0, 0, 320, 240};
    EXPECT_EQ(device->Present(&source, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // A refused present must not count as a frame.
    EXPECT_EQ(win32::GetPresentedFrameCount(), 1u);
}

TEST_F(DeviceTest, ClearWritesTargetDepthAndStencilInsideTheViewport) {
    // Starts at (10, 20) and is 30 x 40, so it covers x 10 to 39 and y 20 to 59.
    const D3DVIEWPORT9 viewport = {10, 20, 30, 40, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    // Without rectangles a clear covers the viewport, not the whole surface.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030u,
                            0.5f, 7),
              D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    SContentView colour{};
    SContentView depthView{};
    ASSERT_TRUE(ViewSurfaceContents(backBuffer, &colour));
    ASSERT_TRUE(ViewSurfaceContents(depth, &depthView));
    EXPECT_EQ(PixelAt(colour, 10, 20), 0xFF102030u);
    // The last pixel inside; the next two checks look one pixel past the right edge and one above
    // the top.
    EXPECT_EQ(PixelAt(colour, 39, 59), 0xFF102030u);
    EXPECT_EQ(PixelAt(colour, 40, 20), 0u);
    EXPECT_EQ(PixelAt(colour, 10, 19), 0u);
    // Depth fills the upper 24 bits and stencil the low 8. 0.5 * 16777215 is 8388607.5, which
    // rounds to 0x800000; shifted and joined with stencil 7 it gives 0x80000007.
    const DWORD expectedDepth = (static_cast<DWORD>(std::lround(0.5 * 16777215.0)) << 8) | 7u;
    EXPECT_EQ(PixelAt(depthView, 15, 25), expectedDepth);
    EXPECT_EQ(PixelAt(depthView, 5, 5), 0u);

    // Stencil alone keeps the depth bits.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x1FF), D3D_OK);
    ASSERT_TRUE(ViewSurfaceContents(depth, &depthView));
    EXPECT_EQ(PixelAt(depthView, 15, 25), (expectedDepth & ~0xFFu) | 0xFFu);
    EXPECT_EQ(backBuffer->Release(), 0u);
    EXPECT_EQ(depth->Release(), 0u);
}

TEST_F(DeviceTest, ClearingDepthOrStencilAloneKeepsTheOtherPartOfEveryTexel) {
    // Far edges are exclusive: the first rectangle covers texels 0 to 3, the second 100 to 103.
    const D3DRECT left = {0, 0, 4, 4};
    const D3DRECT right = {100, 100, 104, 104};
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    // Puts a depth into the upper 24 bits with stencil zero: 0.5 gives 0x80000000 and 0.25 gives
    // 0x40000000.
    const auto depthOf = [](double z) { return static_cast<DWORD>(std::lround(z * 16777215.0)) << 8; };
    SContentView view{};

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    // Makes the stencil uneven: 5 in the corner, 0 elsewhere. The depth clear that follows covers
    // the whole surface, so it cannot write one value everywhere but has to keep each texel's
    // stencil.
    ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_STENCIL, 0, 0.0f, 5), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    ASSERT_TRUE(ViewSurfaceContents(depth, &view));
    // The corner should read 0x80000005 and the rest 0x80000000.
    EXPECT_EQ(PixelAt(view, 0, 0), depthOf(0.5) | 5u);
    EXPECT_EQ(PixelAt(view, 50, 50), depthOf(0.5));

    // The same check the other way round: depth is now uneven, and a stencil clear over everything
    // has to keep it.
    ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 9), D3D_OK);
    ASSERT_TRUE(ViewSurfaceContents(depth, &view));
    EXPECT_EQ(PixelAt(view, 0, 0), depthOf(0.5) | 9u);
    // The last texel of the second rectangle, expected as 0x40000009.
    EXPECT_EQ(PixelAt(view, 103, 103), depthOf(0.25) | 9u);
    EXPECT_EQ(depth->Release(), 0u);
}

TEST_F(DeviceTest, ClearKeepsToItsRectanglesAndTheScissorRectangle) {
    // The second rectangle runs past the 640 x 480 target, so it also has to be clipped.
    const D3DRECT rects[] = {{0, 0, 4, 4}, {600, 400, 700, 500}};
    const win32::RECT scissor = {2, 2, 620, 420};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    // The scissor rectangle has no effect until this state is on.
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, win32::TRUE), D3D_OK);
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    SContentView view{};
    ASSERT_TRUE(ViewSurfaceContents(backBuffer, &view));
    struct SPixel {
        UINT x;
        UINT y;
        DWORD expected;
    };
    // What remains is the overlap of rectangles and scissor: 2 to 3 in both directions, and x 600
    // to 619 with y 400 to 419. (1, 1) lies in a rectangle but outside the scissor, (4, 3) inside
    // the scissor but in no rectangle, and (620, 419) is one past the scissor's right edge.
    for (const SPixel& p : {SPixel{3, 3, 0xFFFFFFFFu}, SPixel{1, 1, 0u}, SPixel{4, 3, 0u},
                            SPixel{619, 419, 0xFFFFFFFFu}, SPixel{620, 419, 0u}, SPixel{639, 479, 0u}}) {
        EXPECT_EQ(PixelAt(view, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
    const CFrameLog& log = GetCurrentFrameLog(device);
    // One call makes one record with both rectangles in it, not one record for each.
    ASSERT_EQ(log.Clears().size(), 1u);
    EXPECT_EQ(log.Clears()[0].rects.size(), 2u);
    EXPECT_EQ(log.Clears()[0].scissorTest, win32::TRUE);
    // The log gives the bindings that belong to a record, so the target is compared with the back
    // buffer while the test still holds it.
    EXPECT_EQ(log.Bindings(log.Clears()[0]).renderTargets[0], backBuffer);
    EXPECT_EQ(backBuffer->Release(), 0u);
}

TEST_F(DeviceTest, ClearRefusesWhatTheBoundTargetsCannotTake) {
    // Fixes colour, depth and stencil values, so that count, rectangles and flags are all that
    // varies.
    const auto clearWith = [this](DWORD count, const D3DRECT* rects, DWORD flags) {
        return device->Clear(count, rects, flags, 0, 1.0f, 0);
    };
    // A count without rectangles is refused; a count of zero with null is the normal full clear.
    EXPECT_EQ(clearWith(1, nullptr, D3DCLEAR_TARGET), D3DERR_INVALIDCALL);
    // Target, depth and stencil are the bits 1, 2 and 4, so 8 belongs to none of them.
    EXPECT_EQ(clearWith(0, nullptr, 0x8), D3DERR_INVALIDCALL);
    EXPECT_EQ(clearWith(0, nullptr, 0), D3D_OK);
    EXPECT_TRUE(GetCurrentFrameLog(device).Clears().empty());  // nothing to clear, nothing recorded
    IDirect3DSurface9* depth16 = nullptr;
    // D16 has depth but no stencil. It replaces the D24S8 surface, so the depth clear works while
    // the stencil clear has nothing to write to.
    ASSERT_EQ(device->CreateDepthStencilSurface(640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, win32::FALSE,
                                                &depth16, nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth16), D3D_OK);
    EXPECT_EQ(clearWith(0, nullptr, D3DCLEAR_ZBUFFER), D3D_OK);
    EXPECT_EQ(clearWith(0, nullptr, D3DCLEAR_STENCIL), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    // With no depth surface bound a depth clear is an error, not a silent success; colour is not
    // affected.
    EXPECT_EQ(clearWith(0, nullptr, D3DCLEAR_ZBUFFER), D3DERR_INVALIDCALL);
    EXPECT_EQ(clearWith(0, nullptr, D3DCLEAR_TARGET), D3D_OK);
    // The surface is unbound by now, so this release lets go of the last hold on it.
    EXPECT_EQ(depth16->Release(), 0u);
}

}  // namespace
}  // namespace d3d9
