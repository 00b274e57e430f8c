// States and bindings, validated draws and the per-frame log, and a multithreaded device.
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace d3d9 {
namespace {

// D3D9 passes float-valued render states through the same DWORD parameter as integers, so the bits
// are carried over unchanged instead of the number being converted. FloatBits(1.0f) is 0x3F800000,
// while a plain cast would give 1.
constexpr DWORD FloatBits(float value) {
    return std::bit_cast<DWORD>(value);
}

// Copies with memcpy because the log hands out raw bytes, which cannot be read through a float
// pointer without alignment and aliasing concerns. The span must hold at least count * 4 bytes; a
// caller that wants a later vertex cuts the span first, as in subspan(3 * 12).
std::vector<float> ReadFloats(std::span<const BYTE> bytes, std::size_t count) {
    std::vector<float> floats(count);
    std::memcpy(floats.data(), bytes.data(), count * sizeof(float));
    return floats;
}

using StateTest = DeviceTest;

TEST_F(StateTest, RenderStatesStartAtTheirDocumentedDefaults) {
    struct SCase {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Values are compared as the DWORD that GetRenderState returns, so enum values appear as
    // numbers and float states as their bits. The cases run on the fixture's device before
    // anything here sets a state, so what they read is the starting value.
    const SCase cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},  // the automatic depth stencil is on
        {D3DRS_FILLMODE, 3},
        {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_SRCBLEND, 2},
        {D3DRS_DESTBLEND, 1},
        {D3DRS_CULLMODE, 3},
        {D3DRS_ZFUNC, 4},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, 8},
        {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGEND, FloatBits(1.0f)},
        {D3DRS_FOGDENSITY, FloatBits(1.0f)},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_STENCILFAIL, 1},
        {D3DRS_STENCILFUNC, 8},
        {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
        {D3DRS_LIGHTING, 1},
        {D3DRS_VERTEXBLEND, 0},
        {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE, FloatBits(1.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, 1},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_BLENDOP, 1},
        {D3DRS_SCISSORTESTENABLE, 0},
        {D3DRS_SLOPESCALEDEPTHBIAS, 0},
        {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_SRGBWRITEENABLE, 0},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_WRAP15, 0},
        {D3DRS_SEPARATEALPHABLENDENABLE, 0},
        {D3DRS_SRCBLENDALPHA, 2},
        {D3DRS_DESTBLENDALPHA, 1},
        {D3DRS_BLENDOPALPHA, 1},
    };
    for (const SCase& c : cases) {
        // Seeded with a pattern that no case expects. Many defaults are 0, and a getter that
        // returned D3D_OK without writing its output would pass those cases if the variable
        // started at 0.
        DWORD value = 0xDEADBEEFu;
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK) << c.state;
        EXPECT_EQ(value, c.value) << c.state;
    }
    // Ids that name no render state: 0, 1 and 6 lie below D3DRS_ZENABLE (7), 10 sits between
    // D3DRS_SHADEMODE (9) and D3DRS_ZWRITEENABLE (14), 196 and 197 between D3DRS_DEPTHBIAS (195)
    // and D3DRS_WRAP8 (198), and 210 comes right after the last one, D3DRS_BLENDOPALPHA (209).
    // Setter and getter must both refuse them, so a gap cannot serve as hidden storage.
    for (const DWORD id : {0u, 1u, 6u, 10u, 196u, 197u, 210u, 0xFFFFu}) {
        const auto state = static_cast<D3DRENDERSTATETYPE>(id);
        DWORD value = 0;
        EXPECT_EQ(device->SetRenderState(state, 1), D3DERR_INVALIDCALL) << id;
        EXPECT_EQ(device->GetRenderState(state, &value), D3DERR_INVALIDCALL) << id;
    }
}

TEST_F(StateTest, SamplerStageAndTransformStatesKeepTheirRanges) {
    DWORD value = 0;
    // Works at the edges of the table: 15 is the highest sampler accepted and D3DSAMP_DMAPOFFSET
    // (13) the highest state. The refusals below step just outside, to sampler 16 and to states 0
    // and 14.
    ASSERT_EQ(device->GetSamplerState(15, D3DSAMP_ADDRESSU, &value), D3D_OK);
    EXPECT_EQ(value, D3DTADDRESS_WRAP);
    ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(device->SetSamplerState(15, D3DSAMP_DMAPOFFSET, 5), D3D_OK);
    ASSERT_EQ(device->GetSamplerState(15, D3DSAMP_DMAPOFFSET, &value), D3D_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_ADDRESSU, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(0), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1), D3DERR_INVALIDCALL);

    // The defaults depend on the stage. Stage 0 modulates, stage 1 is disabled, and
    // D3DTSS_TEXCOORDINDEX starts as the stage's own number, so stage 5 reads 5. A table filled
    // with one value for each stage would fail here.
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, D3DTOP_MODULATE);
    ASSERT_EQ(device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, D3DTOP_DISABLE);
    ASSERT_EQ(device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
    EXPECT_EQ(value, 5u);
    // Stages run from 0 to 7, so 8 is the first one refused. State 12 falls in the gap between
    // D3DTSS_TEXCOORDINDEX (11) and D3DTSS_BUMPENVLSCALE (22).
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 1),
              D3DERR_INVALIDCALL);

    D3DMATRIX matrix{};
    // The matrix is zeroed before the call, so reading 1 at m[3][3] shows that the getter wrote it
    // and that the default is not a zero matrix. The same matrix, with a translation put in
    // m[3][0], then goes through D3DTS_VIEW and back.
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD3, &matrix), D3D_OK);
    EXPECT_EQ(matrix.m[3][3], 1.0f);
    matrix.m[3][0] = 5.0f;
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &matrix), D3D_OK);
    D3DMATRIX read{};
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &read), D3D_OK);
    EXPECT_EQ(read.m[3][0], 5.0f);
    // Neighbours of the accepted ids: view and projection are 2 and 3, the texture matrices 16 to
    // 23, and the world matrices end at D3DTS_WORLD3 (259). That makes 260 the first world matrix
    // this device refuses.
    for (const DWORD id : {0u, 1u, 4u, 24u, 260u}) {
        EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(id), &matrix), D3DERR_INVALIDCALL)
            << id;
    }
    const float plane[4] = {0, 1, 0, -2};
    // Six planes exist, numbered 0 to 5. Plane 5 must keep its coefficients, checked through the
    // distance term of -2, and plane 6 must be refused.
    EXPECT_EQ(device->SetClipPlane(5, plane), D3D_OK);
    EXPECT_EQ(device->SetClipPlane(6, plane), D3DERR_INVALIDCALL);
    float readPlane[4] = {};
    ASSERT_EQ(device->GetClipPlane(5, readPlane), D3D_OK);
    EXPECT_EQ(readPlane[3], -2.0f);
}

// A viewport's origin is signed: it may start before the target's left and top edges and then reach past
// the right and bottom edges by as much; any other viewport must lie inside render target 0, and a refused
// one keeps the one before.
TEST_F(StateTest, AViewportLiesInsideTheTargetOrAsFarOutsideAsItsOriginLiesBefore) {
    struct SCase {
        D3DVIEWPORT9 viewport;
        HRESULT expected;
    };
    // D3DVIEWPORT9 stores X and Y as DWORD, so a negative origin travels as its two's complement:
    // minus(4) is 0xFFFFFFFC, and casting it back to int gives -4.
    const auto minus = [](int value) { return static_cast<DWORD>(-value); };
    // The right edge may pass 640 by as much as X lies before 0. With X = -8 a width of 656 ends
    // at 648 and is accepted, while 657 ends at 649 and is refused. Each axis is judged alone: X =
    // -4 gives no extra height, so 481 rows from Y = 0 fail. In the last case -16 + 0xFFFFFFFF
    // would wrap to -17 in 32 bits and seem to end left of the target, so the sum has to be made
    // without wrapping.
    const SCase cases[] = {
        {{0, 0, 640, 480, 0.0f, 1.0f}, D3D_OK},
        {{100, 50, 540, 430, 0.2f, 0.8f}, D3D_OK},
        {{1, 0, 640, 480, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {{0, 0, 640, 481, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {{minus(4), minus(4), 648, 488, 0.0f, 1.0f}, D3D_OK},  // a margin of 4 all round
        {{minus(8), 0, 656, 480, 0.0f, 1.0f}, D3D_OK},
        {{minus(8), minus(8), 16, 16, 0.0f, 1.0f}, D3D_OK},
        {{minus(8), 0, 657, 480, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {{minus(4), 0, 640, 481, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {{minus(16), 0, 0xFFFFFFFFu, 480, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
    };
    // Tracks the viewport the device should hold. It starts as the full 640 by 480 target and
    // moves only on cases expected to succeed, so after a refusal the comparison still asks for
    // the earlier viewport.
    D3DVIEWPORT9 last = {0, 0, 640, 480, 0.0f, 1.0f};
    for (const SCase& c : cases) {
        const int x = static_cast<int>(c.viewport.X);
        EXPECT_EQ(device->SetViewport(&c.viewport), c.expected) << x << "," << static_cast<int>(c.viewport.Y);
        if (win32::SUCCEEDED(c.expected)) {
            last = c.viewport;
        }
        D3DVIEWPORT9 read{};
        ASSERT_EQ(device->GetViewport(&read), D3D_OK);
        // Comparing bytes is exact here because the struct is six 4-byte fields without padding.
        // It also checks that the unsigned form of a negative origin comes back bit for bit.
        EXPECT_EQ(std::memcmp(&read, &last, sizeof(read)), 0) << x;
    }
}

TEST_F(StateTest, RenderTargetsKeepToTheirSlotsAndUsages) {
    IDirect3DTexture9* target =
        MakeTexture(256, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DTexture9* plain = MakeTexture(256, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DSurface9* targetLevel = nullptr;
    IDirect3DSurface9* plainLevel = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);

    // The refusals, each with its own cause: slot 0 may not be emptied, slot 4 is past the last of
    // the four targets, the managed texture lacks the render target usage, a depth surface is no
    // colour target, and a colour target is no depth surface. An empty slot answers
    // D3DERR_NOTFOUND, which differs from an invalid call.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(4, targetLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, plainLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, depth), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(targetLevel), D3DERR_INVALIDCALL);
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(device->GetRenderTarget(2, &none), D3DERR_NOTFOUND);

    // Sets a small viewport first so that the next checks mean something: binding a new target 0
    // must replace both viewport and scissor with the target's full 256 by 128 area. Code that
    // changes target 0 therefore has to set its own viewport afterwards.
    const D3DVIEWPORT9 small = {10, 10, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, targetLevel), D3D_OK);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 256u);
    EXPECT_EQ(viewport.Height, 128u);
    win32::RECT scissor{};
    ASSERT_EQ(device->GetScissorRect(&scissor), D3D_OK);
    EXPECT_EQ(scissor.right, 256);
    EXPECT_EQ(scissor.bottom, 128);
    IDirect3DSurface9* bound = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bound), D3D_OK);
    EXPECT_EQ(bound, targetLevel);
    // GetRenderTarget hands out a reference of its own, even though the pointer equals
    // targetLevel, so it is given back here as well as below.
    bound->Release();

    // Binds the back buffer again before the level is released, so the device no longer draws to
    // the texture made for this test.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    backBuffer->Release();
    targetLevel->Release();
    plainLevel->Release();
    depth->Release();
}

// Runs the same range checks over the six constant files, vertex and pixel by float, int and bool.
// Each case wraps its setter and getter as functions of first register and count, so one loop can
// probe the end of each file.
TEST_F(StateTest, ShaderConstantsKeepToTheirRegisterCounts) {
    struct SCase {
        const char* name;
        UINT registers;
        std::function<HRESULT(UINT, UINT)> set;
        std::function<HRESULT(UINT, UINT)> get;
    };
    // One scratch array serves as source and destination for the six files. It is sized from the
    // vertex float file at four DWORDs a register, with 8 DWORDs to spare, so a file that needed
    // more than this would read or write past it. The lambdas hold it by reference and run before
    // the test returns.
    std::vector<DWORD> scratch(kVertexShaderFloatRegisters * 4 + 8, 0x3F800000u);
    const auto data = [&scratch] { return scratch.data(); };
    const std::vector<SCase> cases = {
        {"vertex float", kVertexShaderFloatRegisters,
         [&](UINT s, UINT n) {
             return device->SetVertexShaderConstantF(s, reinterpret_cast<float*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetVertexShaderConstantF(s, reinterpret_cast<float*>(data()), n);
         }},
        {"pixel float", kPixelShaderFloatRegisters,
         [&](UINT s, UINT n) {
             return device->SetPixelShaderConstantF(s, reinterpret_cast<float*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetPixelShaderConstantF(s, reinterpret_cast<float*>(data()), n);
         }},
        {"vertex int", kShaderIntRegisters,
         [&](UINT s, UINT n) {
             return device->SetVertexShaderConstantI(s, reinterpret_cast<int*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetVertexShaderConstantI(s, reinterpret_cast<int*>(data()), n);
         }},
        {"pixel int", kShaderIntRegisters,
         [&](UINT s, UINT n) {
             return device->SetPixelShaderConstantI(s, reinterpret_cast<int*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetPixelShaderConstantI(s, reinterpret_cast<int*>(data()), n);
         }},
        {"vertex bool", kShaderBoolRegisters,
         [&](UINT s, UINT n) {
             return device->SetVertexShaderConstantB(s, reinterpret_cast<BOOL*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetVertexShaderConstantB(s, reinterpret_cast<BOOL*>(data()), n);
         }},
        {"pixel bool", kShaderBoolRegisters,
         [&](UINT s, UINT n) {
             return device->SetPixelShaderConstantB(s, reinterpret_cast<BOOL*>(data()), n);
         },
         [&](UINT s, UINT n) {
             return device->GetPixelShaderConstantB(s, reinterpret_cast<BOOL*>(data()), n);
         }},
    };
    // Probes the end of each file: the whole file, the last register alone, one register past the
    // end, and a range that starts inside but ends outside. With 16 registers, for example, start
    // 15 with count 1 fits and start 15 with count 2 does not. The check therefore has to cover
    // start plus count, not the start alone.
    for (const SCase& c : cases) {
        EXPECT_EQ(c.set(0, c.registers), D3D_OK) << c.name;
        EXPECT_EQ(c.set(c.registers - 1, 1), D3D_OK) << c.name;
        EXPECT_EQ(c.set(c.registers, 1), D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(c.set(c.registers - 1, 2), D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(c.get(c.registers - 2, 2), D3D_OK) << c.name;
        EXPECT_EQ(c.get(c.registers, 1), D3DERR_INVALIDCALL) << c.name;
    }
    EXPECT_EQ(device->SetVertexShaderConstantF(0, nullptr, 1), D3DERR_INVALIDCALL);
    const float written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats each, 100 and 101, with different values in each component, so
    // a wrong offset or a swapped register shows up in the comparison.
    ASSERT_EQ(device->SetPixelShaderConstantF(100, written, 2), D3D_OK);
    float read[8] = {};
    ASSERT_EQ(device->GetPixelShaderConstantF(100, read, 2), D3D_OK);
    EXPECT_EQ(std::memcmp(read, written, sizeof(read)), 0);
}

TEST_F(StateTest, StreamFrequenciesFollowTheInstancingRules) {
    struct SCase {
        UINT stream;
        UINT setting;
        HRESULT expected;
    };
    // The setting holds flags in its high bits and a count or divider in the low ones. Stream 0
    // may carry the indexed-data flag but not the instance-data flag, the two flags exclude each
    // other, and a count of zero is refused with or without a flag. Stream 16 is past the last
    // stream, 15.
    const SCase cases[] = {
        {0, 1, D3D_OK},
        {0, D3DSTREAMSOURCE_INDEXEDDATA | 40, D3D_OK},
        {1, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3D_OK},
        {0, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3DERR_INVALIDCALL},
        {1, D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA | 1, D3DERR_INVALIDCALL},
        {1, D3DSTREAMSOURCE_INDEXEDDATA, D3DERR_INVALIDCALL},
        {2, 0, D3DERR_INVALIDCALL},
        {16, 1, D3DERR_INVALIDCALL},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(device->SetStreamSourceFreq(c.stream, c.setting), c.expected)
            << c.stream << " " << c.setting;
    }
}

TEST_F(StateTest, SoftwareProcessingSwitchesOnlyOnMixedDevices) {
    // Asking for the mode that a device already has fixed is accepted and asking for the other one
    // is refused. The fixture's device takes FALSE but not TRUE, and the software device below
    // refuses FALSE. The mixed device starts in hardware mode and can be switched.
    EXPECT_EQ(device->SetSoftwareVertexProcessing(win32::TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSoftwareVertexProcessing(win32::FALSE), D3D_OK);
    IDirect3DDevice9* software =
        CreateTestDeviceWith(D3DCREATE_SOFTWARE_VERTEXPROCESSING, TestPresentation());
    IDirect3DDevice9* mixed = CreateTestDeviceWith(D3DCREATE_MIXED_VERTEXPROCESSING, TestPresentation());
    ASSERT_NE(software, nullptr);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(software->SetSoftwareVertexProcessing(win32::FALSE), D3DERR_INVALIDCALL);
    EXPECT_EQ(software->GetSoftwareVertexProcessing(), win32::TRUE);
    EXPECT_EQ(mixed->GetSoftwareVertexProcessing(), win32::FALSE);
    EXPECT_EQ(mixed->SetSoftwareVertexProcessing(win32::TRUE), D3D_OK);
    EXPECT_EQ(mixed->GetSoftwareVertexProcessing(), win32::TRUE);
    // Release returns the references left, so 0 shows that neither the mode calls nor the device's
    // own setup kept an extra one.
    EXPECT_EQ(software->Release(), 0u);
    EXPECT_EQ(mixed->Release(), 0u);
}

TEST_F(StateTest, ObjectsOfAnotherDeviceCannotBeBound) {
    IDirect3DDevice9* other = CreateTestDevice();
    ASSERT_NE(other, nullptr);
    IDirect3DTexture9* foreign = nullptr;
    ASSERT_EQ(other->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign, nullptr), D3D_OK);
    // Made by the right device but in system memory, a pool that cannot be bound as a texture.
    // This separates the pool check from the check on the owning device made with the foreign
    // texture.
    IDirect3DTexture9* system = MakeTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device->SetTexture(0, foreign), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(0, system), D3DERR_INVALIDCALL);
    // The sampler index is checked even when the texture is null, so unbinding an index outside
    // the range fails too.
    EXPECT_EQ(device->SetTexture(16, nullptr), D3DERR_INVALIDCALL);
    // The refused SetTexture must not have taken a reference, or this count would stay above 0.
    // The texture goes before the device that made it.
    EXPECT_EQ(foreign->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

// --- draws ------------------------------------------------------------------------------------------------

// Four positions (48 bytes) in stream 0, indices 0 1 2 in a buffer of three, inside a scene.
class DrawTest : public DeviceTest {
protected:
    // The base class goes first because the helpers and binding calls below need the device. The
    // stride of 12 is one three-float position, which makes the 48-byte buffer exactly four
    // vertices; the limits in the tests below follow from that number.
    void SetUp() override {
        DeviceTest::SetUp();
        buffer = MakeVertexBuffer({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 0, D3DPOOL_MANAGED);
        indices = MakeIndexBuffer({0, 1, 2});
        declaration = MakePositionDeclaration();
        ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 12), D3D_OK);
        ASSERT_EQ(device->SetIndices(indices), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }

    // Gives the log of the frame in progress. After Present those draws are read through
    // GetLastFrameLog instead, so a test that spans frames calls Log() again rather than keeping
    // the reference.
    const CFrameLog& Log() { return GetCurrentFrameLog(device); }

    // Kept as members so that a test can unbind these objects and bind them again, and can compare
    // the pointers with those the log recorded.
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(DrawTest, DrawsAreCheckedAgainstWhatIsBound) {
    // A case first changes the bindings in setup and then issues one draw. The two steps are
    // separate so that the loop can count the logged draws between them.
    struct SCase {
        const char* name;
        std::function<void()> setup;
        std::function<HRESULT(IDirect3DDevice9*)> draw;
        HRESULT expected;
    };
    const auto nothing = [] {};
    const auto triangleAt = [](UINT start) {
        return [start](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, start, 1); };
    };
    // The limits follow from four vertices and three indices. A list triangle from vertex 1 reads
    // 1 to 3 and fits, while a strip of three reads five vertices. A stream offset of 12 leaves
    // three vertices, so a start at 1 no longer fits. For indexed draws the base vertex is added
    // to the range: base 2 with vertices 0 to 2 means 2 to 4, and base -1 reaches before the
    // buffer. Starting at index 1, a triangle needs indices 1 to 3, one more than there are.
    const std::vector<SCase> cases = {
        {"last three vertices", nothing, triangleAt(1), D3D_OK},
        {"start vertex past the buffer", nothing, triangleAt(2), D3DERR_INVALIDCALL},
        {"strip reads one vertex too many", nothing,
         [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 3); }, D3DERR_INVALIDCALL},
        {"stream offset pushes past the end", [this] { device->SetStreamSource(0, buffer, 12, 12); },
         triangleAt(1), D3DERR_INVALIDCALL},
        {"stride smaller than the vertex", [this] { device->SetStreamSource(0, buffer, 0, 8); },
         triangleAt(0), D3DERR_INVALIDCALL},
        {"indexed range inside", nothing,
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 3, 0, 1); },
         D3D_OK},
        {"indexed range past the buffer", nothing,
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 2, 3, 0, 1); },
         D3DERR_INVALIDCALL},
        {"base vertex moves the range past the buffer", nothing,
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 0, 1); },
         D3DERR_INVALIDCALL},
        {"negative first vertex", nothing,
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 3, 0, 1); },
         D3DERR_INVALIDCALL},
        {"indices past the index buffer", nothing,
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1); },
         D3DERR_INVALIDCALL},
        {"no index buffer", [this] { device->SetIndices(nullptr); },
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1); },
         D3DERR_INVALIDCALL},
        {"no declaration", [this] { device->SetVertexDeclaration(nullptr); }, triangleAt(0),
         D3DERR_INVALIDCALL},
        {"unbound stream", [this] { device->SetStreamSource(0, nullptr, 0, 0); }, triangleAt(0),
         D3DERR_INVALIDCALL},
        {"locked stream",
         [this] {
             void* data = nullptr;
             buffer->Lock(0, 0, &data, D3DLOCK_READONLY);
         },
         triangleAt(0), D3DERR_INVALIDCALL},
        {"primitive type 7", nothing,
         [](IDirect3DDevice9* d) { return d->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), 0, 1); },
         D3DERR_INVALIDCALL},
        {"no primitives", nothing,
         [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0); }, D3DERR_INVALIDCALL},
        {"outside a scene", [this] { device->EndScene(); }, triangleAt(0), D3DERR_INVALIDCALL},
    };
    for (const SCase& c : cases) {
        c.setup();
        // The log grows over the cases, so the count is taken just before each draw. An accepted
        // draw must add one record and a refused draw none.
        const std::size_t before = Log().Draws().size();
        EXPECT_EQ(c.draw(device), c.expected) << c.name;
        EXPECT_EQ(Log().Draws().size(), before + (win32::SUCCEEDED(c.expected) ? 1 : 0)) << c.name;
        // Put the fixture's bindings back for the next case.
        buffer->Unlock();
        // Results are ignored because these calls undo whatever a case may have done. For most
        // cases nothing was locked and the scene is still open, so Unlock and BeginScene have
        // nothing to restore.
        device->BeginScene();
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, buffer, 0, 12);
        device->SetIndices(indices);
    }
}

TEST_F(DrawTest, LogHoldsEachDrawWithTheStatesThatApplied) {
    // Issues three draws with state changes in between and checks the log afterwards. Reading only
    // at the end matters: by then the device holds the latest states, so a log that looked them up
    // late would give the first draw the blending and the filter set after it.
    IDirect3DTexture9* texture = MakeTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, win32::TRUE), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, win32::TRUE), D3D_OK);  // redundant
    ASSERT_EQ(device->SetTexture(3, nullptr), D3D_OK);
    // A point list starting at vertex 3 reads just the last of the four vertices, which is (1, 1,
    // 0).
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 3, 1), D3D_OK);

    const CFrameLog& log = Log();
    ASSERT_EQ(log.Draws().size(), 3u);
    const SDrawRecord& first = log.Draws()[0];
    const SDrawRecord& second = log.Draws()[1];
    const SDrawRecord& third = log.Draws()[2];
    EXPECT_EQ(log.RenderState(first, D3DRS_CULLMODE), D3DCULL_NONE);
    // Blending was still off at the first draw and was turned on before the second, so the two
    // records must answer differently for the same state.
    EXPECT_EQ(log.RenderState(first, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(log.RenderState(second, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(second.renderStates, third.renderStates);  // nothing changed: the block is shared
    EXPECT_EQ(log.StageStates(first).sampler[3][D3DSAMP_MAGFILTER], D3DTEXF_POINT);
    EXPECT_EQ(log.StageStates(second).sampler[3][D3DSAMP_MAGFILTER], D3DTEXF_LINEAR);
    EXPECT_EQ(log.Textures(first).textures[3], texture);
    EXPECT_EQ(log.Textures(third).textures[3], nullptr);
    EXPECT_EQ(log.Bindings(first).declaration, declaration);
    EXPECT_EQ(log.Bindings(first).streams[0].buffer, buffer);

    EXPECT_EQ(first.kind, EDrawKind::Primitive);
    EXPECT_EQ(first.vertexCount, 3u);
    EXPECT_EQ(second.kind, EDrawKind::IndexedPrimitive);
    EXPECT_EQ(second.indexCount, 3u);
    EXPECT_EQ(third.firstVertex, 3u);
    // StreamBytes covers the stream from its start rather than from the draw's first vertex, so
    // three vertices of 12 bytes are skipped to reach the one that was drawn.
    EXPECT_EQ(ReadFloats(log.StreamBytes(third, 0).subspan(3 * 12), 3), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(log.StreamStride(third, 0), 12u);
    const std::span<const BYTE> indexBytes = log.IndexBytes(second);
    ASSERT_EQ(indexBytes.size(), 6u);
    // The three 16-bit indices take 6 bytes, and byte 4 is the low byte of the third index in
    // little-endian order, so it holds 2.
    EXPECT_EQ(indexBytes[4], 2);
    EXPECT_EQ(log.IndexFormat(second), D3DFMT_INDEX16);
}

// A draw writes no further than render target 0, its viewport and, while the scissor test is on, the
// scissor rectangle; the log keeps that area with the draw.
TEST_F(DrawTest, EachDrawKeepsTheAreaItMayWrite) {
    IDirect3DTexture9* texture = MakeTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    Keep(level);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    // Lies 4 pixels outside the 64 by 32 target on each side: from -4 to 68 across and from -4 to
    // 36 down. The areas expected below have to be cut back to the target.
    const D3DVIEWPORT9 margin = {static_cast<DWORD>(-4), static_cast<DWORD>(-4), 72, 40, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&margin), D3D_OK);
    struct SCase {
        const char* name;
        DWORD scissorTest;
        win32::RECT scissor;
        win32::RECT area;
    };
    // The area is the overlap of target, viewport and, with the test on, scissor. In the third
    // case the right edge of 100 is cut to 64 while the other three edges stay. In the last one
    // the scissor starts at 70, past the target, and the empty overlap is recorded as four zeros;
    // the draw itself still succeeds and is logged. The first case sets a small scissor too, which
    // must be ignored while the test is off.
    const SCase cases[] = {
        {"scissor off: the viewport within the target", 0, {10, 5, 20, 8}, {0, 0, 64, 32}},
        {"the margin's own scissor", 1, {-4, -4, 68, 36}, {0, 0, 64, 32}},
        {"a smaller scissor", 1, {10, 5, 100, 20}, {10, 5, 64, 20}},
        {"a scissor outside the target", 1, {70, 0, 90, 10}, {0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, c.scissorTest), D3D_OK);
        ASSERT_EQ(device->SetScissorRect(&c.scissor), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK) << c.name;
        // Refers into the record just added and is used only within this pass, before the next
        // draw extends the log.
        const win32::RECT& area = Log().Draws().back().area;
        EXPECT_EQ(area.left, c.area.left) << c.name;
        EXPECT_EQ(area.top, c.area.top) << c.name;
        EXPECT_EQ(area.right, c.area.right) << c.name;
        EXPECT_EQ(area.bottom, c.area.bottom) << c.name;
    }
    // The recorded area is clipped, but the viewport in the bindings is not: origin and size stay
    // as set, since the mapping of vertices to pixels depends on them.
    const D3DVIEWPORT9 kept = Log().Bindings(Log().Draws().back()).viewport;
    EXPECT_EQ(static_cast<int>(kept.X), -4) << "the log keeps the signed origin";
    EXPECT_EQ(kept.Width, 72u);
}

// Each target is drawn with its own colour-write mask (states 168, 190 to 192) where the device has
// independent masks, and with state 168's everywhere else.
TEST_F(DrawTest, EachTargetKeepsItsColourWriteMask) {
    IDirect3DSurface9* levels[2] = {};
    for (IDirect3DSurface9*& level : levels) {
        IDirect3DTexture9* texture =
            MakeTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        Keep(level);
    }
    ASSERT_EQ(device->SetRenderTarget(0, levels[0]), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(1, levels[1]), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, 8), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE1, 7), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE3, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const SDrawRecord& draw = Log().Draws().back();
    // Target 2 was never given a mask and keeps the default 0xF, and target 3 has its mask of 0
    // although no surface is bound there. The record thus carries the state of each slot, bound or
    // not.
    const DWORD expected[kMaxRenderTargets] = {8, 7, 0xF, 0};
    for (UINT t = 0; t < kMaxRenderTargets; ++t) EXPECT_EQ(draw.colorWriteMasks[t], expected[t]) << t;
    ASSERT_EQ(device->SetRenderTarget(1, nullptr), D3D_OK);
}

// The same draws on a device whose capabilities lack independent write masks.
class SharedMaskDrawTest : public DrawTest {
protected:
    void SetUp() override {
        // The reduced capabilities are put in place before the base SetUp runs, so the fixture
        // works with them from the start. Only the one bit is cleared; the rest stay at their
        // defaults, so a different outcome comes from that bit.
        D3DCAPS9 caps = GetDefaultCaps();
        caps.PrimitiveMiscCaps &= ~D3DPMISCCAPS_INDEPENDENTWRITEMASKS;
        SetCapsForTest(caps);
        DrawTest::SetUp();
    }
};

TEST_F(SharedMaskDrawTest, EveryTargetIsDrawnWithTheFirstMask) {
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE, 8), D3D_OK);
    // Still accepted and stored as a state, but it must not reach the draw: target 1 is recorded
    // with 8 from the first mask, not 7, and targets 2 and 3 with 8 instead of their default 0xF.
    ASSERT_EQ(device->SetRenderState(D3DRS_COLORWRITEENABLE1, 7), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const SDrawRecord& draw = Log().Draws().back();
    for (UINT t = 0; t < kMaxRenderTargets; ++t) EXPECT_EQ(draw.colorWriteMasks[t], 8u) << t;
}

// Each logged draw keeps the vertices it read, whatever the buffer holds later.
TEST_F(DrawTest, LoggedDrawsKeepTheVerticesTheyRead) {
    IDirect3DVertexBuffer9* dynamic = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(36, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                         &dynamic, nullptr),
              D3D_OK);
    Keep(dynamic);
    // Fills nine floats, which is three vertices or 36 bytes, with one value, so each version of a
    // buffer can be told apart by a single number. A Lock size of 0 means the whole buffer; in the
    // fixture's 48-byte buffer the fourth vertex stays as it was.
    const auto write = [](IDirect3DVertexBuffer9* target, DWORD flags, float value) {
        void* data = nullptr;
        ASSERT_EQ(target->Lock(0, 0, &data, flags), D3D_OK);
        const std::vector<float> floats(9, value);
        std::memcpy(data, floats.data(), 36);
        ASSERT_EQ(target->Unlock(), D3D_OK);
    };
    ASSERT_EQ(device->SetStreamSource(0, dynamic, 0, 12), D3D_OK);
    write(dynamic, D3DLOCK_DISCARD, 1.0f);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    write(dynamic, D3DLOCK_DISCARD, 2.0f);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);

    // The second half repeats the check for a static buffer, where no DISCARD flag announces that
    // the old contents may be dropped. The third draw must still show the original positions after
    // the lock that follows it.
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 12), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    write(buffer, 0, 3.0f);  // a plain lock of a static buffer the log still holds
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);

    const CFrameLog& log = Log();
    ASSERT_EQ(log.Draws().size(), 4u);
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[0], 0), 9), std::vector<float>(9, 1.0f));
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[1], 0), 9), std::vector<float>(9, 2.0f));
    // Four floats are enough to recognise the fixture's vertices: (0, 0, 0) followed by the x of 1
    // of the second one. Had the later write reached this draw, they would read 3.
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[2], 0), 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[3], 0), 9), std::vector<float>(9, 3.0f));
}

// A buffer made on a released one's storage and never written draws zeros.
TEST_F(DrawTest, AReusedBufferDrawsZerosUntilWritten) {
    IDirect3DVertexBuffer9* old = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &old, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(old->Lock(0, 0, &data, 0), D3D_OK);
    // Leaves a pattern that is not zero in the first buffer, so stale contents in the second one
    // would be visible in the logged vertices.
    std::memset(data, 0xAB, 36);
    ASSERT_EQ(old->Unlock(), D3D_OK);
    EXPECT_EQ(old->Release(), 0u);

    IDirect3DVertexBuffer9* reused = nullptr;
    // Same size, usage and pool as the released buffer, which makes it a candidate for the same
    // storage. It is deliberately not locked before the draw, as a write would hide what the
    // storage held.
    ASSERT_EQ(device->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &reused, nullptr), D3D_OK);
    Keep(reused);
    ASSERT_EQ(device->SetStreamSource(0, reused, 0, 12), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const CFrameLog& log = Log();
    ASSERT_EQ(log.Draws().size(), 1u);
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[0], 0), 9), std::vector<float>(9, 0.0f));
}

// DISCARD reuses the storage of earlier versions once no log holds them: over several frames every log
// keeps what its draws read while later frames discard again and again.
TEST_F(DrawTest, DiscardsAcrossFramesNeverTouchWhatALogStillHolds) {
    IDirect3DVertexBuffer9* dynamic = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(36, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                         &dynamic, nullptr),
              D3D_OK);
    Keep(dynamic);
    ASSERT_EQ(device->SetStreamSource(0, dynamic, 0, 12), D3D_OK);
    // Locks with DISCARD, writes one value to all three vertices and draws, so each call leaves
    // one version of the buffer and one logged draw that reads it.
    const auto drawWith = [&](float value) {
        void* data = nullptr;
        ASSERT_EQ(dynamic->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        const std::vector<float> floats(9, value);
        std::memcpy(data, floats.data(), 36);
        ASSERT_EQ(dynamic->Unlock(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    };
    // The vertices each draw of a log read.
    const auto logged = [](const CFrameLog& log) {
        std::vector<std::vector<float>> vertices;
        for (const SDrawRecord& draw : log.Draws()) {
            vertices.push_back(ReadFloats(log.StreamBytes(draw, 0), 9));
        }
        return vertices;
    };
    // A frame draws once more with what the frame before left, then discards three times.
    const auto filled = [](int frame) {
        std::vector<std::vector<float>> vertices;
        if (frame > 0) {
            vertices.emplace_back(9, 10.0f * static_cast<float>(frame - 1) + 2);
        }
        for (int draw = 0; draw < 3; ++draw) {
            vertices.emplace_back(9, 10.0f * static_cast<float>(frame) + static_cast<float>(draw));
        }
        return vertices;
    };
    for (int frame = 0; frame < 5; ++frame) {
        if (frame > 0) {
            // Draws without a lock first, so the new frame's log refers to a version written in
            // the frame before. That version is then held by two logs, and the discards that
            // follow must leave it alone.
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        }
        for (int draw = 0; draw < 3; ++draw) {
            drawWith(10.0f * static_cast<float>(frame) + static_cast<float>(draw));
        }
        EXPECT_EQ(logged(Log()), filled(frame)) << frame;
        // Checked after this frame's three discards, when storage taken back too early would
        // already have been overwritten and the earlier frame's log would show the new values.
        if (frame > 0) {
            EXPECT_EQ(logged(GetLastFrameLog(device)), filled(frame - 1)) << frame;
        }
        // The scene closes before Present and a new one opens after it, because draws are accepted
        // only inside a scene. Present is also the point where the current log becomes the last
        // one.
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }
}

TEST_F(DrawTest, LogKeepsTheShaderConstantsOfEachDraw) {
    const float one[4] = {1, 1, 1, 1};
    const float two[4] = {2, 2, 2, 2};
    const BOOL on = win32::TRUE;
    ASSERT_EQ(device->SetVertexShaderConstantF(5, one, 1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(device->SetVertexShaderConstantF(5, two, 1), D3D_OK);
    ASSERT_EQ(device->SetPixelShaderConstantB(3, &on, 1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const CFrameLog& log = Log();
    // One block is filled twice, first for draw 0 and then for draw 1, so the checks on the first
    // draw have to come before the second GetConstants call overwrites it.
    auto constants = std::make_unique<SShaderConstants>();
    log.GetConstants(log.Draws()[0], constants.get());
    EXPECT_EQ(constants->vertexFloat[5][2], 1.0f);
    // The bool was set only after the first draw, so that draw must report the untouched value
    // even though the device now holds TRUE.
    EXPECT_EQ(constants->pixelBool[3], win32::FALSE);
    log.GetConstants(log.Draws()[1], constants.get());
    EXPECT_EQ(constants->vertexFloat[5][2], 2.0f);
    EXPECT_EQ(constants->pixelBool[3], win32::TRUE);
}

TEST_F(DrawTest, InstancedDrawsNeedEnoughInstanceData) {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* instanced = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &instanced), D3D_OK);
    Keep(instanced);
    // Twelve floats are 48 bytes, and at the stride of 16 set below that is data for three
    // instances.
    IDirect3DVertexBuffer9* perInstance =
        MakeVertexBuffer(std::vector<float>(12), 0, D3DPOOL_MANAGED);  // three
    ASSERT_EQ(device->SetVertexDeclaration(instanced), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, perInstance, 0, 16), D3D_OK);
    ASSERT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);

    // The count on stream 0 is the number of instances, and the divider on stream 1 says how many
    // instances share one row. Three instances at divider 1 use the three rows there are, and four
    // would need a fourth and are refused. At divider 2 the same four instances need only two
    // rows, so the draw is accepted.
    ASSERT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    ASSERT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 4), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 2), D3D_OK);  // two per row
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);

    const CFrameLog& log = Log();
    // The refused draw in the middle leaves no record, so the draw with four instances is the
    // second entry.
    ASSERT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(log.Draws()[0].instanceCount, 3u);
    EXPECT_EQ(log.Draws()[1].instanceCount, 4u);
    EXPECT_EQ(log.Bindings(log.Draws()[1]).streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 2);
}

// Covers draws that take vertices and indices straight from the caller's memory. Two things must
// hold: the log owns a copy, and the bindings used by ordinary draws are gone afterwards, so a
// caller has to bind its streams again before the next one.
TEST_F(DrawTest, UserPointerDrawsCopyTheirDataAndUnbindStreamZero) {
    std::vector<float> vertices = {5, 0, 0, 6, 0, 0, 7, 0, 0, 8, 0, 0};
    const WORD userIndices[] = {1, 2, 3};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), 12), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // stream 0 is gone
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 1, userIndices, D3DFMT_INDEX16,
                                             vertices.data(), 12),
              D3D_OK);
    // The fixture's stream 0 and index buffer were bound at the start, but the user pointer draws
    // have cleared them, so an ordinary indexed draw finds nothing to read.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // Overwrites the caller's array in place before the log is read. If the log had kept the
    // pointer, the first draw would now show -1 instead of 5, 6 and 7.
    vertices.assign(vertices.size(), -1.0f);

    const CFrameLog& log = Log();
    ASSERT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(ReadFloats(log.StreamBytes(log.Draws()[0], 0), 9),
              (std::vector<float>{5, 0, 0, 6, 0, 0, 7, 0, 0}));
    // The lowest vertex used is 1 and three are used, yet the copy starts at the pointer itself:
    // (1 + 3) * 12 = 48 bytes. That way the indices 1, 2 and 3 work without being shifted. The
    // record's vertexCount still says 3.
    EXPECT_EQ(log.StreamBytes(log.Draws()[1], 0).size(), 48u);
    EXPECT_EQ(log.IndexBytes(log.Draws()[1]).size(), 6u);
    EXPECT_EQ(log.IndexBytes(log.Draws()[1])[4], 3);
    EXPECT_EQ(log.Draws()[1].vertexCount, 3u);

    // The refusals: a stride of 8 is shorter than the 12-byte position, the vertex pointer is
    // null, and D3DFMT_D16 is a depth format rather than an index format.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), 8), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, userIndices, D3DFMT_D16,
                                             vertices.data(), 12),
              D3DERR_INVALIDCALL);
}

TEST_F(DrawTest, SoftwareModeOfAMixedDeviceNeedsSoftwareBuffers) {
    IDirect3DDevice9* mixed = CreateTestDeviceWith(D3DCREATE_MIXED_VERTEXPROCESSING, TestPresentation());
    ASSERT_NE(mixed, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* positions = nullptr;
    IDirect3DVertexBuffer9* hardware = nullptr;
    IDirect3DVertexBuffer9* software = nullptr;
    ASSERT_EQ(mixed->CreateVertexDeclaration(elements, &positions), D3D_OK);
    // Two buffers that differ only in D3DUSAGE_SOFTWAREPROCESSING. The same draw is then tried
    // with each, so the outcome depends on this usage and the device's current mode.
    ASSERT_EQ(mixed->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &hardware, nullptr), D3D_OK);
    ASSERT_EQ(
        mixed->CreateVertexBuffer(36, D3DUSAGE_SOFTWAREPROCESSING, 0, D3DPOOL_MANAGED, &software, nullptr),
        D3D_OK);
    ASSERT_EQ(mixed->SetVertexDeclaration(positions), D3D_OK);
    ASSERT_EQ(mixed->BeginScene(), D3D_OK);
    ASSERT_EQ(mixed->SetStreamSource(0, hardware, 0, 12), D3D_OK);
    EXPECT_EQ(mixed->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // The buffer bound in hardware mode stays bound through the switch, so it is the next draw
    // that is refused, not the mode change. Binding the software buffer makes the same draw valid
    // again.
    ASSERT_EQ(mixed->SetSoftwareVertexProcessing(win32::TRUE), D3D_OK);
    EXPECT_EQ(mixed->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(mixed->SetStreamSource(0, software, 0, 12), D3D_OK);
    EXPECT_EQ(mixed->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const CFrameLog& log = GetCurrentFrameLog(mixed);
    ASSERT_EQ(log.Draws().size(), 2u);
    EXPECT_EQ(log.Bindings(log.Draws()[1]).softwareVertexProcessing, win32::TRUE);
    // The scene is ended and the objects released before the device, whose count must then reach 0
    // although its last bindings were never cleared by hand.
    ASSERT_EQ(mixed->EndScene(), D3D_OK);
    positions->Release();
    hardware->Release();
    software->Release();
    EXPECT_EQ(mixed->Release(), 0u);
}

// --- a multithreaded device -------------------------------------------------------------------------------

TEST(MultithreadedDevice, TwoLoadersCreateAndLockTexturesWhileAThirdThreadDraws) {
    // D3DCREATE_MULTITHREADED asks for a device that may be called from several threads at once.
    // Without it D3D9 leaves the locking to the application, and the three threads below take no
    // lock of their own.
    IDirect3DDevice9* device = CreateTestDeviceWith(
        D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, TestPresentation());
    ASSERT_NE(device, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* positions = nullptr;
    IDirect3DVertexBuffer9* triangle = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &positions), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &triangle, nullptr), D3D_OK);

    constexpr int kTexturesPerLoader = 40;
    constexpr int kDraws = 2000;
    // Counts the two loaders and the drawer. Each arrives once and waits for the others, so their
    // work overlaps; the number must match the threads started, or they would wait for ever.
    std::latch start(3);
    // The threads count failures instead of asserting. The total is checked on the main thread
    // after the joins, and it is atomic because all three may add to it together.
    std::atomic<int> failures{0};
    // The tag sets the fill values: texture i is filled with tag + i. The loaders use 0x10 to 0x37
    // and 0x80 to 0xA7, which neither overlap nor overflow a byte, so contents that strayed from
    // one texture to another can be recognised.
    const auto loader = [&](BYTE tag) {
        std::vector<IDirect3DTexture9*> textures;
        start.arrive_and_wait();
        for (int i = 0; i < kTexturesPerLoader; ++i) {
            IDirect3DTexture9* texture = nullptr;
            D3DLOCKED_RECT locked{};
            if (device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) !=
                    D3D_OK ||
                texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
                ++failures;
                continue;
            }
            // Rows are Pitch bytes apart, which may be more than the 64 bytes (16 texels of 4)
            // that belong to the texture, so each row is filled separately.
            for (int row = 0; row < 16; ++row) {
                std::memset(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch, tag + i, 64);
            }
            if (texture->UnlockRect(0) != D3D_OK) {
                ++failures;
            }
            textures.push_back(texture);
        }
        // Reads back only after the loader's whole set has been written, so later textures had the
        // chance to damage earlier ones. The byte checked is the last of the last row, where a
        // wrong pitch or size would show first.
        for (std::size_t i = 0; i < textures.size(); ++i) {
            D3DLOCKED_RECT locked{};
            if (textures[i]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK ||
                static_cast<const BYTE*>(locked.pBits)[15 * locked.Pitch + 63] != BYTE(tag + i) ||
                textures[i]->UnlockRect(0) != D3D_OK) {
                ++failures;
            }
            textures[i]->Release();
        }
    };
    std::thread first(loader, BYTE(0x10));
    std::thread second(loader, BYTE(0x80));
    std::thread drawer([&] {
        start.arrive_and_wait();
        // Stops early if the setup fails, since each draw would then fail as well and bury the
        // cause under 2000 further failures.
        if (device->SetVertexDeclaration(positions) != D3D_OK ||
            device->SetStreamSource(0, triangle, 0, 12) != D3D_OK || device->BeginScene() != D3D_OK) {
            ++failures;
            return;
        }
        for (int i = 0; i < kDraws; ++i) {
            // Switches the cull mode on each pass, so consecutive draws cannot share one state
            // block and the log has to take in new states while the loaders run.
            if (device->SetRenderState(D3DRS_CULLMODE, i % 2 == 0 ? D3DCULL_NONE : D3DCULL_CW) != D3D_OK ||
                device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1) != D3D_OK) {
                ++failures;
            }
        }
        if (device->EndScene() != D3D_OK || device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) {
            ++failures;
        }
    });
    // The threads hold references to locals of this test, so they have to end before the log is
    // read and the device released.
    first.join();
    second.join();
    drawer.join();

    EXPECT_EQ(failures.load(), 0);
    const CFrameLog& log = GetLastFrameLog(device);
    ASSERT_EQ(log.Draws().size(), static_cast<std::size_t>(kDraws));
    // The last pass has i = 1999, which is odd, so its draw must carry D3DCULL_CW. Together with
    // the count of 2000, this shows that no draw was lost while the loaders ran.
    EXPECT_EQ(log.RenderState(log.Draws()[kDraws - 1], D3DRS_CULLMODE), D3DCULL_CW);
    positions->Release();
    triangle->Release();
    EXPECT_EQ(device->Release(), 0u);
    // Checks for leaks after the device is gone: the 80 textures of the loaders, the declaration
    // and the buffer must have ended too.
    EXPECT_TRUE(GetLiveObjects().empty());
}

}  // namespace
}  // namespace d3d9
