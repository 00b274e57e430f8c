// The call logs tests turn on to see which calls a caller made: the lines and the constant calls, their
// order, taking and switching them on and off, one log per device.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/platform/d3d9/device_fixture.h"

namespace d3d9 {
namespace {

using Lines = std::vector<std::string>;

// The fixture makes one resource of each kind the logged calls take, all before a test turns a log
// on, so their creation leaves no lines. Tests then switch a log on, make calls on the device, and
// compare what a take returns with the exact lines or constant calls expected.
class CallLogTest : public DeviceTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the resources below are made on its device.
        DeviceTest::SetUp();
        texture = MakeTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        // Nine floats are 36 bytes, three positions of 12 bytes. Dynamic usage is what makes the
        // discard and no-overwrite lock flags used below valid, and it needs the default pool.
        buffer =
            MakeVertexBuffer(std::vector<float>(9), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
        indices = MakeIndexBuffer({0, 1, 2});
        declaration = MakePositionDeclaration();
    }

    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(CallLogTest, IsOffUntilTurnedOn) {
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(TakeCallLog(device), Lines{});
}

// Each watched call with its line; invalid calls are written too, since a test watches what was asked.
TEST_F(CallLogTest, WritesEveryWatchedCallInOrder) {
    // The call is held back in a function, so building the table makes no device calls. They run
    // in the loop, after the log is on.
    struct SCase {
        std::function<void()> call;
        std::string line;
    };
    // The line drops trailing zeros, so 0.25f and 1.0f come out as 0.25 and 1.
    const D3DVIEWPORT9 viewport = {8, 16, 320, 200, 0.25f, 1.0f};
    const win32::RECT scissor = {-1, 2, 300, 400};
    const float plane[4] = {0, 1, 0, 0};
    // All zeros is enough here, since the line for a transform holds only the state number, 2 for
    // D3DTS_VIEW.
    D3DMATRIX identity{};
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    Keep(backBuffer);
    void* data = nullptr;
    // Enum values are written as plain decimals, such as 27 for D3DRS_ALPHABLENDENABLE, while
    // colours, stream frequencies and lock flags are in hex. The Clear line leaves out the
    // rectangles and their count: its leading 1 is the D3DCLEAR_TARGET flag, not the count of 0
    // passed.
    const std::vector<SCase> cases = {
        {[&] { device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1); }, "SetRenderState(27, 1)"},
        {[&] { device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1000), 5); },
         "SetRenderState(1000, 5)"},
        {[&] { device->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); }, "SetSamplerState(3, 5, 2)"},
        {[&] { device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE); },
         "SetTextureStageState(1, 1, 4)"},
        {[&] { device->SetTexture(0, texture); }, "SetTexture(0, tex)"},
        {[&] { device->SetTexture(1, nullptr); }, "SetTexture(1, null)"},
        {[&] { device->SetRenderTarget(0, backBuffer); }, "SetRenderTarget(0, back)"},
        {[&] { device->SetRenderTarget(1, nullptr); }, "SetRenderTarget(1, null)"},
        {[&] { device->SetDepthStencilSurface(nullptr); }, "SetDepthStencilSurface(null)"},
        {[&] { device->SetViewport(&viewport); }, "SetViewport(8, 16, 320, 200, 0.25, 1)"},
        {[&] { device->SetViewport(nullptr); }, "SetViewport(null)"},
        {[&] { device->SetScissorRect(&scissor); }, "SetScissorRect(-1, 2, 300, 400)"},
        {[&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 0.5f, 3); },
         "Clear(1, 0xff00ff00, 0.5, 3)"},
        {[&] { device->SetTransform(D3DTS_VIEW, &identity); }, "SetTransform(2)"},
        {[&] { device->SetClipPlane(1, plane); }, "SetClipPlane(1)"},
        {[&] { device->SetVertexDeclaration(declaration); }, "SetVertexDeclaration(?)"},
        {[&] { device->SetStreamSource(0, buffer, 12, 12); }, "SetStreamSource(0, vb, 12, 12)"},
        {[&] { device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2); },
         "SetStreamSourceFreq(0, 0x40000002)"},
        {[&] { device->SetIndices(indices); }, "SetIndices(?)"},
        {[&] { device->SetVertexShader(nullptr); }, "SetVertexShader(null)"},
        {[&] { device->SetPixelShader(nullptr); }, "SetPixelShader(null)"},
        {[&] { device->SetSoftwareVertexProcessing(win32::TRUE); }, "SetSoftwareVertexProcessing(1)"},
        {[&] { device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); }, "DrawPrimitive(4, 0, 1)"},
        {[&] { device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, -2, 1, 3, 6, 1); },
         "DrawIndexedPrimitive(5, -2, 1, 3, 6, 1)"},
        {[&] {
             // One line stands for the pair, because Unlock writes none. D3DLOCK_DISCARD shows as
             // 0x2000.
             buffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
             buffer->Unlock();
         },
         "LockVertexBuffer(0, 0, 0x2000)"},
        {[&] {
             indices->Lock(2, 4, &data, 0);
             indices->Unlock();
         },
         "LockIndexBuffer(2, 4, 0x0)"},
    };
    // Naming follows switching on because a log that goes from off to on starts without names. The
    // declaration and the index buffer are given none, so their lines show a question mark, while
    // a null argument shows as null.
    EnableCallLog(device, true);
    NameForCallLog(device, texture, "tex");
    NameForCallLog(device, backBuffer, "back");
    NameForCallLog(device, buffer, "vb");
    Lines expected;
    // Results are not checked, as some calls, such as the null viewport, are meant to be refused.
    // Comparing the whole list at the end catches a missing, extra or misplaced line.
    for (const SCase& c : cases) {
        c.call();
        expected.push_back(c.line);
    }
    EXPECT_EQ(TakeCallLog(device), expected);
}

TEST_F(CallLogTest, TakingEmptiesTheLogAndItGoesOn) {
    EnableCallLog(device, true);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // redundant calls are still calls
    // D3DRS_CULLMODE is 22 and D3DCULL_NONE is 1. The second take finds nothing because the first
    // one emptied the log.
    EXPECT_EQ(TakeCallLog(device), (Lines{"SetRenderState(22, 1)", "SetRenderState(22, 1)"}));
    EXPECT_EQ(TakeCallLog(device), Lines{});
    // Taking did not switch the log off, so this call is written. The texture was never named in
    // this test and shows as a question mark.
    device->SetTexture(2, texture);
    EXPECT_EQ(TakeCallLog(device), Lines{"SetTexture(2, ?)"});
}

TEST_F(CallLogTest, OffKeepsItsLinesAndOnStartsAfreshWithoutNames) {
    EnableCallLog(device, true);
    NameForCallLog(device, texture, "tex");
    device->SetTexture(0, texture);
    // Switching off stops new lines but keeps those already written, so the take below still
    // returns the call on stage 0 and not the one on stage 1. Switching off a second time changes
    // nothing.
    EnableCallLog(device, false);
    device->SetTexture(1, texture);
    EnableCallLog(device, false);
    EXPECT_EQ(TakeCallLog(device), Lines{"SetTexture(0, tex)"});

    // Made while the log is off, so it must not turn up after the log is switched on again.
    device->SetTexture(2, texture);
    EnableCallLog(device, false);
    EnableCallLog(device, true);
    EnableCallLog(device, true);  // already on: keeps what it has
    device->SetTexture(3, texture);
    // The question mark shows that the name given before the log went off did not survive the
    // restart.
    EXPECT_EQ(TakeCallLog(device), Lines{"SetTexture(3, ?)"});
}

TEST_F(CallLogTest, EachDeviceKeepsItsOwnLog) {
    // This device belongs to the test alone, which releases it at the end.
    IDirect3DDevice9* other = CreateTestDevice();
    ASSERT_NE(other, nullptr);
    IDirect3DVertexBuffer9* otherBuffer = nullptr;
    ASSERT_EQ(other->CreateVertexBuffer(36, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                        &otherBuffer, nullptr),
              D3D_OK);
    // Only the fixture's device gets a log. If logs were shared, the render state and the lock
    // made on the other device would show up in it.
    EnableCallLog(device, true);
    other->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    void* data = nullptr;
    ASSERT_EQ(otherBuffer->Lock(0, 0, &data, 0), D3D_OK);
    ASSERT_EQ(otherBuffer->Unlock(), D3D_OK);
    // The lock is made on the buffer, not the device, yet its line must reach the log of the
    // device that created the buffer. D3DLOCK_NOOVERWRITE shows as 0x1000.
    ASSERT_EQ(buffer->Lock(0, 12, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(TakeCallLog(device), Lines{"LockVertexBuffer(0, 12, 0x1000)"});
    EXPECT_EQ(TakeCallLog(other), Lines{});
    // Release returns the count that is left, so 0 shows that logging holds no extra reference.
    // The buffer goes before its device so that it cannot keep the device alive.
    EXPECT_EQ(otherBuffer->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

// Each of the six setters with the values it passed, whatever it changed; a refused call keeps none.
TEST_F(CallLogTest, ConstantCallLogKeepsEachConstantCallWithItsValues) {
    // Float and integer registers hold four values each, so these eight floats fill two registers
    // and the four ints fill one. A bool register holds a single value.
    const float floats[8] = {1, 2, 3, 4, 0.5f, -6, 7, 8};
    const int ints[4] = {1, -2, 3, 4};
    const BOOL bools[2] = {win32::TRUE, win32::FALSE};
    // Copies the raw bits, so that floats, ints and bools compare exactly as one type. For
    // example, 1.0f becomes 0x3F800000 and -2 becomes 0xFFFFFFFE. The count is in 4-byte values,
    // not registers.
    const auto words = [](const void* values, std::size_t count) {
        std::vector<DWORD> out(count);
        std::memcpy(out.data(), values, count * sizeof(DWORD));
        return out;
    };
    EnableConstantCallLog(device, true);
    EXPECT_EQ(device->SetVertexShaderConstantF(3, floats, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(3, floats, 2), D3D_OK);  // changes nothing
    EXPECT_EQ(device->SetVertexShaderConstantI(1, ints, 1), D3D_OK);
    // Registers 14 and 15 are the last two of the 16 bool registers, so this range just fits.
    EXPECT_EQ(device->SetVertexShaderConstantB(14, bools, 2), D3D_OK);
    // Registers 222 and 223 end exactly at the limit of 224 pixel float registers. The same count
    // from 223 would need register 224, so the later call is refused.
    EXPECT_EQ(device->SetPixelShaderConstantF(222, floats, 2), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantI(15, ints, 1), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantB(0, bools + 1, 1), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShaderConstantB(0, nullptr, 1), D3DERR_INVALIDCALL);
    // Each entry is the bank, first register, register count and values. Refused calls still keep
    // the first three, so a test can see what was asked, but their values are empty.
    const std::vector<SConstantCall> expected = {
        {EConstantBank::VertexFloat, 3, 2, words(floats, 8)},
        {EConstantBank::VertexFloat, 3, 2, words(floats, 8)},
        {EConstantBank::VertexInt, 1, 1, words(ints, 4)},
        {EConstantBank::VertexBool, 14, 2, words(bools, 2)},
        {EConstantBank::PixelFloat, 222, 2, words(floats, 8)},
        {EConstantBank::PixelInt, 15, 1, words(ints, 4)},
        {EConstantBank::PixelBool, 0, 1, words(bools + 1, 1)},
        {EConstantBank::PixelFloat, 223, 2, {}},
        {EConstantBank::VertexBool, 0, 1, {}},
    };
    EXPECT_EQ(TakeConstantCallLog(device), expected);
    EXPECT_EQ(TakeConstantCallLog(device), std::vector<SConstantCall>{});
}

TEST_F(CallLogTest, ConstantCallLogIsSwitchedOnItsOwn) {
    const float values[4] = {1, 2, 3, 4};
    // Takes the constant log, which empties it, and returns the first register of each call. Every
    // call in this test uses a different register, so that number tells which calls were logged.
    const auto starts = [&] {
        std::vector<UINT> found;
        for (const SConstantCall& call : TakeConstantCallLog(device)) found.push_back(call.start);
        return found;
    };
    EnableCallLog(device, true);
    // With only the call log on, a constant call appears in neither log.
    device->SetVertexShaderConstantF(0, values, 1);
    EXPECT_EQ(starts(), std::vector<UINT>{});
    EXPECT_EQ(TakeCallLog(device), Lines{});

    EnableConstantCallLog(device, true);
    device->SetVertexShaderConstantF(1, values, 1);
    EnableConstantCallLog(device, false);
    device->SetVertexShaderConstantF(2, values, 1);
    // Registers 0 and 2 were set while the constant log was off. Register 1 was set while it was
    // on and survives the switch off.
    EXPECT_EQ(starts(), std::vector<UINT>{1});

    EnableConstantCallLog(device, true);
    device->SetVertexShaderConstantF(3, values, 1);
    EnableConstantCallLog(device, false);
    // This drops the entry for register 3, which switching off had kept and nobody had taken. Only
    // register 4 is left to find.
    EnableConstantCallLog(device, true);  // starts afresh
    EnableConstantCallLog(device, true);  // already on: keeps what it has
    device->SetVertexShaderConstantF(4, values, 1);
    EXPECT_EQ(starts(), std::vector<UINT>{4});
}

// With no device there is nowhere to keep a log: switching and naming do nothing, and taking
// returns an empty list.
TEST_F(CallLogTest, NullDeviceIsIgnored) {
    EnableCallLog(nullptr, true);
    NameForCallLog(nullptr, texture, "tex");
    EXPECT_EQ(TakeCallLog(nullptr), Lines{});
    EnableConstantCallLog(nullptr, true);
    EXPECT_EQ(TakeConstantCallLog(nullptr), std::vector<SConstantCall>{});
}

}  // namespace
}  // namespace d3d9
