/*
 * Drives CDX9GraphicsDevice through its life on a headless Direct3D and checks both what it
 * answers and what it sends down to Direct3D. CreateGraphicsDevice only makes the engine object,
 * and the first ResetDevice makes a frame possible; then BeginFrame, drawing, EndFrame and Present
 * follow in that order. Present closes the recorded frame, so the tests read the last frame's log
 * after it, and it is also where a lost device is noticed and reset. Reference counts are checked
 * throughout, because the render target stack, the caller and the device each hold their own. The
 * device is one shared object, so a test that needs new creation values must first release it to
 * zero.
 */
#include "engine/core/dx9_graphics_device.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
using zuno::S_DX9_GD_CREATE_PARAM;
using zuno::S_DX9_GD_DISPLAY_PARAM;

// Direct3D takes float render states as the raw bits in a DWORD, so 1.0f must be compared as
// 0x3F800000 and not as the integer 1. Copying the bytes gives those bits without breaking the
// aliasing rules, as a pointer cast would.
d3d9::DWORD FloatBits(float value) {
    d3d9::DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Loses the Direct3D device and lets it be reset at once, as after a finished display change.
void LoseAndAllowReset(CDX9GraphicsDevice* device) {
    // A failed ASSERT here leaves only this helper, not the calling test. Callers therefore check
    // the device's state themselves after the next Present.
    ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
    d3d9::AllowDeviceReset(device->GetD3DDevice());
}

// Holds an unlinked default-pool surface; gives it back on the device-lost call only when asked to.
class CKeepingResolver : public zuno::IDX9DeviceLostResolver {
public:
    // Takes over the caller's reference to the kept surface without adding one. The destructor
    // gives it back unless the device-lost call has already done so.
    CKeepingResolver(std::vector<std::string>* log, CDX9Surface* kept) : log(log), kept(kept) {}
    ~CKeepingResolver() override {
        if (kept != nullptr) kept->Release();
    }

    void OnDeviceLost(CDX9GraphicsDevice*) override {
        log->push_back("keeper lost");
        // Clearing the pointer makes the release happen once, however often the device-lost call
        // comes, and keeps the destructor from releasing the surface again.
        if (releaseOnLoss && kept != nullptr) {
            kept->Release();
            kept = nullptr;
        }
    }
    void OnDeviceReset(CDX9GraphicsDevice*) override { log->push_back("keeper reset"); }

    // While this is false the surface outlives the device-lost call, which is what blocks the
    // Direct3D reset.
    bool releaseOnLoss = false;

private:
    std::vector<std::string>* log;
    CDX9Surface* kept;
};

// ---- creation --------------------------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, SecondCreateAnswersTheSameDeviceWithItsCountRaised) {
    const S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetRefCount(), 1);
    // The device holds the engine system alive.
    EXPECT_EQ(system->GetRefCount(), 2);
    // Creation alone makes no Direct3D device; that waits for ResetDevice, so code between the two
    // must expect null here.
    EXPECT_EQ(device->GetD3DDevice(), nullptr);

    // With a device in place the parameter is not needed, so even null is accepted. Each call adds
    // one reference: 1 becomes 2, then 3, and three releases are needed to get rid of the device.
    EXPECT_EQ(CDX9GraphicsDevice::CreateGraphicsDevice(&param), device);
    EXPECT_EQ(CDX9GraphicsDevice::CreateGraphicsDevice(nullptr), device);
    EXPECT_EQ(device->GetRefCount(), 3);
    EXPECT_EQ(device->Release(), 2);
    EXPECT_EQ(device->Release(), 1);
    EXPECT_EQ(CDX9GraphicsDevice::GetDevice(), device);
    EXPECT_EQ(device->Release(), 0);
    EXPECT_EQ(CDX9GraphicsDevice::GetDevice(), nullptr);
    // Back from 2 to 1: the last release of the device also gave up its reference to the engine
    // system.
    EXPECT_EQ(system->GetRefCount(), 1);
}

// Counts its destruction; lives on the test's stack.
class CCountedResource final : public zuno::CSafeResource {
public:
    // Starts with the test's own reference, so the count is 1 before the device sees the object
    // and each later count can be read as the test plus the device.
    explicit CCountedResource(int* destroyed) : destroyed(destroyed) { AddRef(); }
    // Replaces the destruction at count zero with a counter. The object is a local variable, so
    // nothing here may free its memory.
    void Destroy() override { ++*destroyed; }

private:
    int* destroyed;
};

// Follows the counts of two resources through the one slot the device has. The first goes 1, 2,
// back to 1 when it is replaced, then 0 when the test lets go, which is when it is destroyed.
TEST_F(GraphicsDeviceTest, AHeldSafeResourceLivesAsLongAsTheDevice) {
    const S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    int firstGone = 0;
    int secondGone = 0;
    CCountedResource first(&firstGone);
    CCountedResource second(&secondGone);
    device->SetHeldResource(&first);
    EXPECT_EQ(first.GetRefCount(), 2);
    // A replaced resource is let go at once.
    device->SetHeldResource(&second);
    EXPECT_EQ(first.Release(), 0);
    EXPECT_EQ(firstGone, 1);
    // The test drops its reference first, so the device holds the last one and the release of the
    // device must be what destroys the resource.
    EXPECT_EQ(second.Release(), 1);
    EXPECT_EQ(device->GetHeldResource(), &second);

    // This has to come before the end of the test body, because the device still points at a
    // resource on the stack.
    EXPECT_EQ(device->Release(), 0);
    EXPECT_EQ(secondGone, 1);
}

// Passing an existing device as the one to share returns that device with one more reference. The
// other values in the parameter are then ignored: the 7 asked for here does not replace the
// capacity of 256 from the first creation.
TEST_F(GraphicsDeviceTest, DeviceToShareIsAdoptedAndKeepsItsCreationRecord) {
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    CDX9GraphicsDevice* device = MakeDevice(param);
    ASSERT_NE(device, nullptr);
    param.shareDevice = device;
    param.quadCapacity = 7;
    EXPECT_EQ(CDX9GraphicsDevice::CreateGraphicsDevice(&param), device);
    EXPECT_EQ(device->GetRefCount(), 2);
    EXPECT_EQ(device->GetCreateParam().quadCapacity, 256u);
    EXPECT_EQ(device->GetCreateParam().behaviorFlags, 0x44u);
}

// CreateGraphicsDevice is called directly and ResetDevice is left out, so there is no Direct3D
// device yet. BeginFrame must say no, and EndFrame and Present must return without using the null
// pointer.
TEST_F(GraphicsDeviceTest, WithoutTheFirstResetNoFrameBegins) {
    const S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
    device->Present();
    EXPECT_FALSE(device->IsInScene());
}

TEST_F(GraphicsDeviceTest, GivenObjectAnsweringExMakesADeviceThatIsNeverLost) {
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    param.direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    ASSERT_NE(param.direct3D, nullptr);
    CDX9GraphicsDevice* device = MakeDevice(param);
    // The test gives up its reference as soon as the device has been made, and does so before the
    // null check so that a failed creation does not leak the object.
    param.direct3D->Release();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsEx());
    // An Ex device does not go into the lost state that plain Direct3D 9 has, so the headless call
    // to lose it reports failure.
    EXPECT_FALSE(d3d9::LoseDevice(device->GetD3DDevice()));
    // On an Ex device the shared quad index buffer lives in the default pool too.
    d3d9::D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(device->GetQuadIndexBuffer()->GetDesc(&desc), d3d9::D3D_OK);
    // Direct3D 9Ex has no managed pool, so the buffer cannot go where a plain device puts it.
    EXPECT_EQ(desc.Pool, d3d9::D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY);
}

// ---- reset -----------------------------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, ResetNormalisesTheDisplayRecord) {
    // A row gives four display values and the swap effect, then what must come out of them. The
    // wanted values are checked twice, in the record the device keeps and in the Direct3D surfaces
    // built from it.
    struct SCase {
        const char* name;
        std::uint32_t backBufferFormat;
        std::uint32_t depthFormat;
        std::int32_t backBufferCount;
        std::uint32_t swapEffect;
        std::int32_t renderWidth;
        std::uint32_t wantFormat;
        d3d9::D3DFORMAT wantD3DFormat;
        std::int32_t wantCount;
        std::int32_t wantRenderWidth;
    };
    // The render width is never kept below the display width, so 100 comes out as 640 while 800
    // stays. Swap effect 3 is Direct3D's copy mode, which allows a single back buffer, so a
    // request for 3 is cut to 1.
    const SCase cases[] = {
        {"format 0 becomes 1", 0, 5, 1, 1, 640, 1, d3d9::D3DFMT_A8R8G8B8, 1, 640},
        {"33 stays", 33, 5, 1, 1, 640, 33, d3d9::D3DFMT_X8R8G8B8, 1, 640},
        {"21 becomes 1, depth 20 becomes 5", 21, 20, 1, 1, 640, 1, d3d9::D3DFMT_A8R8G8B8, 1, 640},
        {"count 0 becomes 2", 1, 0, 0, 1, 640, 1, d3d9::D3DFMT_A8R8G8B8, 2, 640},
        {"copy forces one back buffer", 1, 5, 3, 3, 640, 1, d3d9::D3DFMT_A8R8G8B8, 1, 640},
        {"render width grows to the width", 1, 5, 1, 1, 100, 1, d3d9::D3DFMT_A8R8G8B8, 1, 640},
        {"a larger render width stays", 1, 5, 1, 1, 800, 1, d3d9::D3DFMT_A8R8G8B8, 1, 800},
    };
    // The swap effect belongs to creation and not to the display record. Each row therefore makes
    // its own device and releases it to zero at the end; otherwise the next creation would hand
    // back the old device with the old swap effect.
    for (const SCase& c : cases) {
        S_DX9_GD_CREATE_PARAM param = GameCreateParam();
        param.swapEffect = c.swapEffect;
        CDX9GraphicsDevice* device = CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr) << c.name;
        S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
        display.backBufferFormat = c.backBufferFormat;
        display.depthFormat = c.depthFormat;
        display.backBufferCount = c.backBufferCount;
        display.renderWidth = c.renderWidth;
        // Goes in as 4 and is found as 9 afterwards, in each row: the reset writes this field
        // itself and does not take the caller's value.
        display.reserved6 = 4;
        ASSERT_TRUE(device->ResetDevice(&display, true)) << c.name;

        const S_DX9_GD_DISPLAY_PARAM& kept = device->GetDisplayParam();
        EXPECT_EQ(kept.backBufferFormat, c.wantFormat) << c.name;
        // The inputs 5, 20 and 0 all end as 5, and the surface made from it is D24S8.
        EXPECT_EQ(kept.depthFormat, 5u) << c.name;
        EXPECT_EQ(kept.backBufferCount, c.wantCount) << c.name;
        EXPECT_EQ(kept.renderWidth, c.wantRenderWidth) << c.name;
        EXPECT_EQ(kept.reserved6, 9) << c.name;
        const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
        // The default set holds one colour surface per back buffer, so the row that asks for 0
        // buffers gets a set of 2.
        ASSERT_EQ(defaults->count, static_cast<std::uintptr_t>(c.wantCount)) << c.name;
        d3d9::D3DSURFACE_DESC desc{};
        ASSERT_EQ(defaults->GetColorSurface(0)->GetD3DSurface()->GetDesc(&desc), d3d9::D3D_OK) << c.name;
        EXPECT_EQ(desc.Format, c.wantD3DFormat) << c.name;
        ASSERT_EQ(defaults->GetDepthSurface()->GetD3DSurface()->GetDesc(&desc), d3d9::D3D_OK) << c.name;
        EXPECT_EQ(desc.Format, d3d9::D3DFMT_D24S8) << c.name;
        // The depth surface follows the render width rather than the display width: in the last
        // row it is 800 wide on a display of 640.
        EXPECT_EQ(desc.Width, static_cast<d3d9::UINT>(c.wantRenderWidth)) << c.name;
        EXPECT_EQ(defaults->GetColorSurface(0)->GetSrgb(), 1) << c.name;
        EXPECT_EQ(device->Release(), 0) << c.name;
    }
}

TEST_F(GraphicsDeviceTest, DisplayValuesOutsideTheirTablesAreRefusedBeforeAnythingIsReleased) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Borrowed without a reference and used only for comparing addresses. If a refused reset had
    // already torn down the targets, this surface would have been released.
    const CDX9Surface* backBuffer = device->GetDefaultTargetSet()->GetColorSurface(0);
    struct SCase {
        const char* name;
        std::int32_t multiSample;
        std::int32_t interval;
    };
    // The rows change one value each and leave the other valid, so a refusal can be put down to
    // that value alone.
    for (const SCase& c :
         {SCase{"multisample 3", 3, 1}, SCase{"interval 5", 0, 5}, SCase{"interval -1", 0, -1}}) {
        S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
        display.multiSample = c.multiSample;
        display.presentInterval = c.interval;
        EXPECT_FALSE(device->ResetDevice(&display, true)) << c.name;
        EXPECT_EQ(device->GetDefaultTargetSet()->GetColorSurface(0), backBuffer) << c.name;
        // A refused reset must leave a working device behind, so a whole frame is run after each
        // refusal.
        ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f)) << c.name;
        device->EndFrame();
    }
}

// A quad has 4 vertices. With 16384 quads the highest index is 16384 * 4 - 1 = 65535, the largest
// 16-bit value; one quad more would need 65539. A capacity of 0 is allowed and simply leaves the
// device without the buffer.
TEST_F(GraphicsDeviceTest, QuadCapacityMustKeepItsIndicesInSixteenBits) {
    struct SCase {
        std::uint32_t capacity;
        bool reset;
        bool buffer;
    };
    for (const SCase& c : {SCase{16385, false, false}, SCase{16384, true, true}, SCase{0, true, false}}) {
        S_DX9_GD_CREATE_PARAM param = GameCreateParam();
        param.quadCapacity = c.capacity;
        CDX9GraphicsDevice* device = CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
        EXPECT_EQ(device->ResetDevice(&display, true), c.reset) << c.capacity;
        EXPECT_EQ(device->GetQuadIndexBuffer() != nullptr, c.buffer) << c.capacity;
        // Must reach zero even after a refused reset, or the next row would get this device back
        // with its old capacity.
        EXPECT_EQ(device->Release(), 0);
    }
}

TEST_F(GraphicsDeviceTest, FullResetRebuildsTheDefaultTargetsAtTheNewSize) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
    display.width = 800;
    display.height = 600;
    ASSERT_TRUE(device->ResetDevice(&display, true));
    // The surfaces are asked for again after the reset, because the earlier ones were released and
    // rebuilt at 800 by 600.
    EXPECT_EQ(device->GetDefaultTargetSet()->GetColorSurface(0)->GetWidth(), 800);
    EXPECT_EQ(device->GetDefaultTargetSet()->GetDepthSurface()->GetHeight(), 600);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
    device->Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Clears().size(), 1u);
    // The viewport has to follow the new size as well; one left at the old size would limit the
    // clear to part of the new target.
    EXPECT_EQ(frame.Bindings(frame.Clears()[0]).viewport.Width, 800u);
}

// ---- the frame -------------------------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, BeginFramePushesTheDefaultTargetsAndClearsAsTheEngineFlagsAsk) {
    struct SCase {
        std::uint32_t engineFlags;
        d3d9::DWORD d3dFlags;  // 0: no clear
    };
    // The engine's clear flags are their own set of bits and must be translated. The value 0x07
    // shows it: in Direct3D it would mean target, depth and stencil together, but as an engine
    // flag it asks for no clear at all.
    const SCase cases[] = {
        {zuno::kClearAll, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL},
        {zuno::kClearColor, d3d9::D3DCLEAR_TARGET},
        {0x07, 0},
        {zuno::kClearDepth | zuno::kClearStencil, d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL},
        {0, 0},
    };
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
    CDX9Surface* backBuffer = defaults->GetColorSurface(0);
    CDX9Surface* depth = defaults->GetDepthSurface();
    for (const SCase& c : cases) {
        ASSERT_TRUE(device->BeginFrame(c.engineFlags, 0xFF204060u, 0.25f)) << c.engineFlags;
        const zuno::S_RENDER_TARGET_SET* current = device->GetCurrentTargetSet();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->count, 1u);
        EXPECT_EQ(current->hasDepth, 1u);
        EXPECT_EQ(current->GetColorSurface(0), backBuffer);
        EXPECT_EQ(current->GetDepthSurface(), depth);
        EXPECT_EQ(device->GetMainSurface(), backBuffer);
        // One reference is the default set's and one belongs to the copy on the target stack.
        // EndFrame pops that copy, which brings the count back to 1.
        EXPECT_EQ(backBuffer->GetRefCount(), 2);
        device->EndFrame();
        EXPECT_EQ(device->GetCurrentTargetSet(), nullptr);
        EXPECT_EQ(backBuffer->GetRefCount(), 1);
        // The log of the last frame is only complete once the frame has been presented, so the
        // checks on the clear come after this.
        device->Present();

        const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
        if (c.d3dFlags == 0) {
            EXPECT_TRUE(frame.Clears().empty()) << c.engineFlags;
            continue;
        }
        ASSERT_EQ(frame.Clears().size(), 1u) << c.engineFlags;
        const d3d9::SClearRecord& clear = frame.Clears()[0];
        EXPECT_EQ(clear.flags, c.d3dFlags) << c.engineFlags;
        EXPECT_EQ(clear.color, 0xFF204060u);
        EXPECT_EQ(clear.z, 0.25f);
        // These are the bindings at the moment of the clear, so this also proves the order:
        // targets and viewport are set first, then cleared. The other way round would clear
        // whatever was bound before.
        const d3d9::SBindingBlock& bound = frame.Bindings(clear);
        EXPECT_EQ(bound.renderTargets[0], backBuffer->GetD3DSurface());
        EXPECT_EQ(bound.depthStencil, depth->GetD3DSurface());
        EXPECT_EQ(bound.viewport.Width, 640u);
        EXPECT_EQ(bound.viewport.Height, 480u);
    }
}

TEST_F(GraphicsDeviceTest, BeginFrameInsideAFrameIsRefusedAndChangesNothing) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // An empty stack has its top at 1, and a set with one colour target takes five slots, so the
    // frame's own set moves it to 6.
    EXPECT_EQ(device->GetTargetStackTop(), 1);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    EXPECT_EQ(device->GetTargetStackTop(), 6);
    EXPECT_FALSE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    EXPECT_EQ(device->GetTargetStackTop(), 6);
    // Still 2: the refused call took no reference to the back buffer. Had it pushed a second set,
    // the single EndFrame below would leave that one on the stack.
    EXPECT_EQ(device->GetDefaultTargetSet()->GetColorSurface(0)->GetRefCount(), 2);
    EXPECT_TRUE(device->IsInScene());
    device->EndFrame();
    EXPECT_EQ(device->GetTargetStackTop(), 1);
    EXPECT_FALSE(device->IsInScene());
}

struct SCallbackSeen {
    int calls = 0;
    bool inScene = false;
};
// The callback receives nothing but the device, so what it sees has to go through a global. A test
// that uses it must reset it first, since the value outlives the test.
SCallbackSeen g_callbackSeen;

void RecordEndOfFrame(CDX9GraphicsDevice* device) {
    ++g_callbackSeen.calls;
    g_callbackSeen.inScene = device->IsInScene();
}

TEST_F(GraphicsDeviceTest, EndOfFrameCallbackRunsInsideTheSceneOnlyWhenEnabled) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    g_callbackSeen = {};
    // The function is set but the second argument of 0 keeps it from being called; the same
    // function with 1 runs.
    device->SetEndFrameCallback(RecordEndOfFrame, 0);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    device->EndFrame();
    EXPECT_EQ(g_callbackSeen.calls, 0);
    device->SetEndFrameCallback(RecordEndOfFrame, 1);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    device->EndFrame();
    EXPECT_EQ(g_callbackSeen.calls, 1);
    // In scene during the call means the callback runs before the scene is closed, so it can still
    // draw.
    EXPECT_TRUE(g_callbackSeen.inScene);
    // No frame is open here, so this EndFrame has nothing to end and must not run the callback a
    // second time.
    device->EndFrame();
    EXPECT_EQ(g_callbackSeen.calls, 1);
}

// ---- present and device loss -----------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, LostDeviceStaysLostThenResetsTellingBothResolversFirstResolverFirst) {
    // Both resolvers write to the same log, which is what makes the order between them visible.
    std::vector<std::string> log;
    CRecordingResolver first(&log, "first");
    CRecordingResolver second(&log, "second");
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    param.deviceLostResolver = &first;
    CDX9GraphicsDevice* device = MakeDevice(param);
    ASSERT_NE(device, nullptr);
    device->SetSecondDeviceLostResolver(&second);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
    device->Present();
    EXPECT_FALSE(device->IsDeviceLost());

    ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
    // The device is lost but may not be reset yet. Present can be called again and again in this
    // state: it keeps reporting the loss, and the resolvers hear nothing until a reset can really
    // be tried.
    for (int present = 0; present < 2; ++present) {
        device->Present();
        EXPECT_TRUE(device->IsDeviceLost()) << present;
        EXPECT_FALSE(device->BeginFrame(zuno::kClearAll, 0, 1.0f)) << present;
        EXPECT_FALSE(device->IsInScene());
        EXPECT_TRUE(log.empty());
    }

    d3d9::AllowDeviceReset(device->GetD3DDevice());
    // One Present does the whole recovery once a reset is allowed. Both resolvers hear of the loss
    // before either hears of the reset, because Direct3D refuses to reset while default-pool
    // resources are still alive.
    device->Present();
    EXPECT_EQ(log, (std::vector<std::string>{"first lost", "second lost", "first reset", "second reset"}));
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(device->GetD3DDevice()->TestCooperativeLevel(), d3d9::D3D_OK);

    // A new clear colour shows that this frame was recorded after the reset, and the depth surface
    // bound for it must be the rebuilt one.
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0xFF00FF00u, 1.0f));
    device->EndFrame();
    device->Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Clears().size(), 1u);
    EXPECT_EQ(frame.Clears()[0].color, 0xFF00FF00u);
    EXPECT_EQ(frame.Bindings(frame.Clears()[0]).depthStencil,
              device->GetDefaultTargetSet()->GetDepthSurface()->GetD3DSurface());
}

// Neither resolver is set, so the reset must skip the calls and still bring the device back.
TEST_F(GraphicsDeviceTest, LostDeviceWithoutResolversIsResetWithoutCallbacks) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    LoseAndAllowReset(device);
    device->Present();
    EXPECT_FALSE(device->IsDeviceLost());
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
}

TEST_F(GraphicsDeviceTest, ResolverKeepingADefaultPoolTargetMakesTheResetFailUntilItLetsGo) {
    std::vector<std::string> log;
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    CDX9GraphicsDevice* device = MakeDevice(param);
    ASSERT_NE(device, nullptr);
    // The last argument leaves the surface out of the device's list. The device therefore cannot
    // release it for a reset, and whoever holds it has to.
    CDX9Surface* kept = device->CreateDepthStencilSurface(64, 64, 5, 0, 0, false);
    ASSERT_NE(kept, nullptr);
    CKeepingResolver keeper(&log, kept);
    param.deviceLostResolver = &keeper;
    // The resolver needs a surface made by the device, so it can only be handed over after
    // creation, through the presentation settings.
    device->SetPresentationSettings(param);

    LoseAndAllowReset(device);
    device->Present();
    EXPECT_EQ(log, (std::vector<std::string>{"keeper lost"}));
    EXPECT_TRUE(device->IsDeviceLost());
    // Direct3D still says that it is waiting for a reset, so the failure is not final and the next
    // Present tries again.
    EXPECT_EQ(device->GetD3DDevice()->TestCooperativeLevel(), d3d9::D3DERR_DEVICENOTRESET);
    EXPECT_FALSE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));

    keeper.releaseOnLoss = true;
    device->Present();
    // Each attempt begins by telling the resolver of the loss, so OnDeviceLost can come several
    // times before one OnDeviceReset. A resolver must cope with that.
    EXPECT_EQ(log, (std::vector<std::string>{"keeper lost", "keeper lost", "keeper reset"}));
    EXPECT_FALSE(device->IsDeviceLost());
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
}

TEST_F(GraphicsDeviceTest, LinkedSurfacesGetNewDirect3DSurfacesAtTheReset) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // The last argument links the surface into the device's list. At a reset the engine object
    // stays and only the Direct3D surface behind it is replaced, so pointers to the engine object
    // remain good.
    CDX9Surface* depth = device->CreateDepthStencilSurface(128, 64, 5, 0, 0, true);
    // The format decides what is made: 1 gives a colour surface and 5 a depth surface, both
    // through the same call. The list must rebuild each with its own format and size.
    CDX9Surface* color = device->CreateDepthStencilSurface(32, 16, 1, 0, 0, true);
    CDX9Surface* gone = device->CreateDepthStencilSurface(8, 8, 5, 0, 0, true);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(depth->IsInList());
    // The list keeps the newest first; a destroyed surface leaves it.
    EXPECT_EQ(gone->GetNext(), color);
    // Destroyed before the reset, so the walk through the list has to find the two others and must
    // not touch this one.
    EXPECT_EQ(gone->Release(), 0);

    LoseAndAllowReset(device);
    device->Present();
    ASSERT_FALSE(device->IsDeviceLost());
    struct SWant {
        CDX9Surface* surface;
        d3d9::D3DFORMAT format;
        d3d9::UINT width;
        d3d9::UINT height;
    };
    for (const SWant& want :
         {SWant{depth, d3d9::D3DFMT_D24S8, 128, 64}, SWant{color, d3d9::D3DFMT_A8R8G8B8, 32, 16}}) {
        ASSERT_NE(want.surface->GetD3DSurface(), nullptr);
        d3d9::D3DSURFACE_DESC desc{};
        ASSERT_EQ(want.surface->GetD3DSurface()->GetDesc(&desc), d3d9::D3D_OK);
        EXPECT_EQ(desc.Format, want.format);
        EXPECT_EQ(desc.Width, want.width);
        EXPECT_EQ(desc.Height, want.height);
        EXPECT_EQ(desc.Pool, d3d9::D3DPOOL_DEFAULT);
    }
    EXPECT_EQ(depth->Release(), 0);
    EXPECT_EQ(color->Release(), 0);
}

TEST_F(GraphicsDeviceTest, ZeroWidthSourceRectangleOnlyTestsTheCooperativeLevel) {
    std::vector<std::string> log;
    CRecordingResolver first(&log, "first");
    // Left and right are both 7, so the width is zero although the height is 10.
    const win32::RECT source = {7, 0, 7, 10};
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    param.presentSourceRect = &source;
    param.deviceLostResolver = &first;
    CDX9GraphicsDevice* device = MakeDevice(param);
    ASSERT_NE(device, nullptr);
    d3d9::IDirect3DDevice9* d3dDevice = device->GetD3DDevice();
    // The index moves on only when a frame is really presented. It stays the same after Present
    // here, and the clear is still found in the current log, so nothing was sent to the screen.
    const std::uint64_t frame = d3d9::GetCurrentFrameLog(d3dDevice).FrameIndex();
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
    device->Present();
    EXPECT_EQ(d3d9::GetCurrentFrameLog(d3dDevice).FrameIndex(), frame);
    EXPECT_EQ(d3d9::GetCurrentFrameLog(d3dDevice).Clears().size(), 1u);

    // Merely lost is not found lost this way; resettable is, and the reset runs.
    ASSERT_TRUE(d3d9::LoseDevice(d3dDevice));
    device->Present();
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_TRUE(log.empty());
    d3d9::AllowDeviceReset(d3dDevice);
    device->Present();
    EXPECT_EQ(log, (std::vector<std::string>{"first lost", "first reset"}));
    // The reset ran although no picture was shown, so a device set up this way can still recover
    // from a loss.
    EXPECT_EQ(d3dDevice->TestCooperativeLevel(), d3d9::D3D_OK);
}

// ---- render states ---------------------------------------------------------------------------------------

struct SStateWant {
    d3d9::D3DRENDERSTATETYPE state;
    d3d9::DWORD value;
};

TEST_F(GraphicsDeviceTest, CreationWritesTheCacheDefaults) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Several of these differ from what Direct3D starts with, for example culling off instead of
    // counter-clockwise and source alpha blending instead of one and zero. Finding them shows that
    // the device wrote its own values and did not just assume them.
    const SStateWant wants[] = {
        {d3d9::D3DRS_CULLMODE, 1},
        {d3d9::D3DRS_FILLMODE, 3},
        {d3d9::D3DRS_SHADEMODE, 2},
        {d3d9::D3DRS_ZFUNC, 8},
        {d3d9::D3DRS_ZENABLE, 0},
        {d3d9::D3DRS_ZWRITEENABLE, 1},
        {d3d9::D3DRS_ALPHAFUNC, 8},
        {d3d9::D3DRS_ALPHABLENDENABLE, 0},
        {d3d9::D3DRS_STENCILFUNC, 8},
        {d3d9::D3DRS_STENCILMASK, ~0u},
        {d3d9::D3DRS_STENCILPASS, 1},
        {d3d9::D3DRS_BLENDOP, 1},
        {d3d9::D3DRS_SRCBLEND, 5},
        {d3d9::D3DRS_DESTBLEND, 6},
        {d3d9::D3DRS_SRCBLENDALPHA, 5},
        {d3d9::D3DRS_DESTBLENDALPHA, 6},
        {d3d9::D3DRS_COLORWRITEENABLE, 15},
        {d3d9::D3DRS_CLIPPLANEENABLE, 0},
        {d3d9::D3DRS_MULTISAMPLEANTIALIAS, 1},
        {d3d9::D3DRS_SEPARATEALPHABLENDENABLE, 1},
        {d3d9::D3DRS_POINTSIZE, FloatBits(1.0f)},
    };
    for (const SStateWant& want : wants) EXPECT_EQ(RenderState(device, want.state), want.value) << want.state;
}

TEST_F(GraphicsDeviceTest, GameDefaultsSurviveALostDeviceReset) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Sets the game's values over those from creation, such as depth testing on and alpha blending
    // on. A Direct3D reset puts the render states back to Direct3D's defaults, so the device must
    // write its own again afterwards.
    device->ResetRenderStates();
    const SStateWant wants[] = {
        {d3d9::D3DRS_ALPHABLENDENABLE, 1},  {d3d9::D3DRS_ALPHATESTENABLE, 0},
        {d3d9::D3DRS_ALPHAFUNC, 5},         {d3d9::D3DRS_ALPHAREF, 100},
        {d3d9::D3DRS_ZENABLE, 1},           {d3d9::D3DRS_ZFUNC, 4},
        {d3d9::D3DRS_STENCILENABLE, 0},     {d3d9::D3DRS_CULLMODE, 1},
        {d3d9::D3DRS_COLORWRITEENABLE, 15}, {d3d9::D3DRS_ZWRITEENABLE, 1},
        {d3d9::D3DRS_SRCBLEND, 5},          {d3d9::D3DRS_DESTBLENDALPHA, 6},
    };
    for (const SStateWant& want : wants) EXPECT_EQ(RenderState(device, want.state), want.value) << want.state;
    LoseAndAllowReset(device);
    device->Present();
    ASSERT_FALSE(device->IsDeviceLost());
    for (const SStateWant& want : wants) EXPECT_EQ(RenderState(device, want.state), want.value) << want.state;
}

// ---- render targets --------------------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, PushAndClearChoosesBetweenColourDepthAndBoth) {
    // A part passed as null is taken from the current set, and only what the new set contains is
    // cleared. Every row asks for a full clear and passes no depth surface: over the default set
    // that gives colour and depth, over a colour-only set just colour, and with no colours over a
    // depth-only set just depth and stencil.
    struct SCase {
        const char* name;
        bool colorsGiven;
        bool startColorOnly;  // else start depth only
        bool startWithDefault;
        d3d9::DWORD wantFlags;
        bool wantDepth;
        std::uintptr_t wantCount;
    };
    const SCase cases[] = {
        {"both over the default set", true, false, true, 7, true, 1},
        {"colour over a colour-only set", true, true, false, d3d9::D3DCLEAR_TARGET, false, 1},
        {"depth over a depth-only set", false, false, false, d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL,
         true, 0},
    };
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CDX9Surface* color = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
    CDX9Surface* depth = device->CreateDepthStencilSurface(64, 64, 5, 0, 0, false);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    for (const SCase& c : cases) {
        // Begins without a clear, so the one clear in the log must come from the push under test.
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f)) << c.name;
        // Counts the sets on the stack, including the frame's own. The loop further down pops all
        // but that one, which is left for EndFrame: with a start set the count is 3 and two are
        // popped.
        int pushed = 1;
        if (!c.startWithDefault) {
            ASSERT_TRUE(c.startColorOnly ? device->PushRenderTargets(&color, 1, true)
                                         : device->PushRenderTarget(depth, true))
                << c.name;
            ++pushed;
        }
        CDX9Surface* const* colors = c.colorsGiven ? &color : nullptr;
        ASSERT_TRUE(
            device->PushRenderTargetsAndClear(colors, nullptr, 1, true, zuno::kClearAll, 0xFF112233u, 0.5f))
            << c.name;
        ++pushed;
        const zuno::S_RENDER_TARGET_SET* current = device->GetCurrentTargetSet();
        EXPECT_EQ(current->count, c.wantCount) << c.name;
        EXPECT_EQ(current->hasDepth != 0, c.wantDepth) << c.name;
        while (pushed-- > 1) device->PopRenderTargets();
        device->EndFrame();
        device->Present();
        const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
        ASSERT_EQ(frame.Clears().size(), 1u) << c.name;
        EXPECT_EQ(frame.Clears()[0].flags, c.wantFlags) << c.name;
        // A clear without a colour target goes out with colour 0, whatever colour the caller gave.
        EXPECT_EQ(frame.Clears()[0].color, c.wantDepth && c.wantCount == 0 ? 0u : 0xFF112233u) << c.name;
    }
    // Reaching zero shows that every push of this surface was matched by a pop.
    EXPECT_EQ(color->Release(), 0);
    EXPECT_EQ(depth->Release(), 0);
}

TEST_F(GraphicsDeviceTest, PushAndClearIsRefusedOutsideAFrameAndIn2DMode) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CDX9Surface* backBuffer = device->GetDefaultTargetSet()->GetColorSurface(0);
    EXPECT_FALSE(device->PushRenderTargetsAndClear(&backBuffer, nullptr, 1, true, zuno::kClearAll, 0, 1.0f));
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // 2D mode depends on the current target set, so the calls that would change it are refused
    // until the mode ends.
    ASSERT_TRUE(device->Begin2D());
    EXPECT_FALSE(device->PushRenderTargetsAndClear(&backBuffer, nullptr, 1, true, zuno::kClearAll, 0, 1.0f));
    EXPECT_FALSE(device->PushColorTargetsAndClear(&backBuffer, 1, true, zuno::kClearAll, 0));
    EXPECT_FALSE(device->PushDepthTargetAndClear(nullptr, true, zuno::kClearAll, 1.0f));
    // Still 6, the frame's own set alone: none of the three refused calls left anything on the
    // stack.
    EXPECT_EQ(device->GetTargetStackTop(), 6);
    // End2D was not called. EndFrame closes 2D mode itself, and the count of 1 below shows the
    // frame's set was popped as well.
    device->EndFrame();
    EXPECT_EQ(backBuffer->GetRefCount(), 1);
}

TEST_F(GraphicsDeviceTest, FiftySingleTargetSetsFitAndThe51stChangesNothing) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CDX9Surface* color = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
    ASSERT_NE(color, nullptr);
    // Sets can be pushed outside a frame too. Each takes five slots, so fifty move the top from 1
    // to 1 + 50 * 5 = 251.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(device->PushRenderTargets(&color, 1, false)) << i;
    EXPECT_EQ(device->GetTargetStackTop(), 251);
    const zuno::S_RENDER_TARGET_SET* top = device->GetCurrentTargetSet();
    EXPECT_FALSE(device->PushRenderTargets(&color, 1, false));
    EXPECT_EQ(device->GetTargetStackTop(), 251);
    EXPECT_EQ(device->GetCurrentTargetSet(), top);
    // One reference from creation and one for each of the fifty sets; the refused push added none.
    EXPECT_EQ(color->GetRefCount(), 51);
    // A pop returns the colour surface of the set that becomes current, not of the one removed.
    // The fiftieth pop leaves no set, so it returns null.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(device->PopRenderTargets(), color) << i;
    EXPECT_EQ(device->PopRenderTargets(), nullptr);
    EXPECT_EQ(device->GetTargetStackTop(), 1);
    EXPECT_EQ(device->GetCurrentTargetSet(), nullptr);
    EXPECT_EQ(color->Release(), 0);
}

TEST_F(GraphicsDeviceTest, ColourSetsAreRefusedBeyondTheTargetsTheDeviceBinds) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CDX9Surface* color = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
    CDX9Surface* colors[5] = {color, color, color, color, color};
    // The first entry is valid and the second is null. The whole array must be checked before any
    // reference is taken, or the first surface would keep an extra one.
    CDX9Surface* withNull[2] = {color, nullptr};
    EXPECT_FALSE(device->PushRenderTargets(colors, 0, false));
    EXPECT_FALSE(device->PushRenderTargets(colors, 5, false));
    EXPECT_FALSE(device->PushRenderTargets(withNull, 2, false));
    EXPECT_FALSE(device->PushRenderTargets(nullptr, 1, false));  // no current set to copy
    EXPECT_EQ(device->GetTargetStackTop(), 1);
    // Zero at once: none of the refused calls held on to the surface.
    EXPECT_EQ(color->Release(), 0);
}

// The device skips binding a target that is already bound. If it went by the address of the
// surface alone, a new surface at the old address would look bound already, and the second clear
// would go to the wrong target.
TEST_F(GraphicsDeviceTest, ASurfaceMadeWhereADestroyedOneWasIsBoundAfresh) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    CDX9Surface* first = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
    ASSERT_TRUE(device->PushColorTargetsAndClear(&first, 1, true, zuno::kClearColor, 0));
    device->PopRenderTargets();
    EXPECT_EQ(first->Release(), 0);
    // The heap hands the same block out again, so the new surface usually has the old one's address.
    CDX9Surface* second = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
    ASSERT_TRUE(device->PushColorTargetsAndClear(&second, 1, true, zuno::kClearColor, 0xFF0000FFu));
    device->PopRenderTargets();
    device->EndFrame();
    device->Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    // BeginFrame was told to clear nothing, so entry 0 is the first surface's clear and entry 1
    // the second's.
    ASSERT_EQ(frame.Clears().size(), 2u);
    EXPECT_EQ(frame.Bindings(frame.Clears()[1]).renderTargets[0], second->GetD3DSurface());
    EXPECT_EQ(second->Release(), 0);
}

// Before a new mode's first picture the device lets go of what Direct3D still holds: the bound textures,
// the colour targets past the first and the depth surface; the next frame binds its targets afresh.
TEST_F(GraphicsDeviceTest, ReleasingBoundTexturesAndTargetsLeavesDirect3DHoldingNone) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    device->EndFrame();
    zuno::CDX9Texture* texture = device->CreateTexture(8, 8, 0, 1, 0);
    ASSERT_NE(texture, nullptr);
    // Only stage 3 gets a texture, so the release should send a single null for that stage and
    // leave the empty ones alone.
    device->SetTexture(3, texture->GetRecord());

    // Made after the setup, so it records only what follows. The names turn the surface pointers
    // into readable text in the recorded calls.
    CD3D9CallRecorder recorder;
    const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
    recorder.Name(defaults->GetColorSurface(0)->GetD3DSurface(), "back");
    recorder.Name(defaults->GetDepthSurface()->GetD3DSurface(), "depth");
    device->ReleaseBoundTexturesAndTargets();
    EXPECT_EQ(recorder.CallsOf("SetTexture"), std::vector<std::string>{"SetTexture(3, null)"});
    // Target 0 is left out because Direct3D 9 does not accept null there; only the others can be
    // emptied.
    EXPECT_EQ(recorder.CallsOf("SetRenderTarget"),
              (std::vector<std::string>{"SetRenderTarget(1, null)", "SetRenderTarget(2, null)",
                                        "SetRenderTarget(3, null)"}));
    EXPECT_EQ(recorder.CallsOf("SetDepthStencilSurface"),
              std::vector<std::string>{"SetDepthStencilSurface(null)"});

    recorder.Clear();
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    // The back buffer was never unbound, yet it is bound again: the release also makes the device
    // forget what it believes is bound. Without that, the next frame would skip the depth surface
    // and draw without one.
    EXPECT_EQ(recorder.CallsOf("SetRenderTarget"), std::vector<std::string>{"SetRenderTarget(0, back)"});
    EXPECT_EQ(recorder.CallsOf("SetDepthStencilSurface"),
              std::vector<std::string>{"SetDepthStencilSurface(depth)"});
    // Inside a frame nothing is let go.
    recorder.Clear();
    device->ReleaseBoundTexturesAndTargets();
    EXPECT_TRUE(recorder.Calls().empty());
    device->EndFrame();
    EXPECT_EQ(texture->Release(), 0);
}

// ---- surfaces --------------------------------------------------------------------------------------------

TEST_F(GraphicsDeviceTest, SurfaceObjectsWrapWhatTheAdapterCanWriteAndReleaseTheRest) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // The count of live Direct3D objects before any row. Each row must come back to it, which
    // catches a surface leaked on either path.
    const std::size_t before = d3d9::GetLiveObjects().size();
    struct SCase {
        const char* name;
        std::uint32_t format;
        d3d9::D3DFORMAT d3dFormat;
        std::uint8_t srgb;
        bool wrapped;
    };
    const SCase cases[] = {
        {"A8R8G8B8 with sRGB writes", 1, d3d9::D3DFMT_A8R8G8B8, 1, true},
        {"R32F without sRGB", 2, d3d9::D3DFMT_R32F, 0, true},
        {"R32F cannot write sRGB", 2, d3d9::D3DFMT_R32F, 1, false},
        {"code without a Direct3D format", 9, d3d9::D3DFMT_A8R8G8B8, 0, false},
    };
    for (const SCase& c : cases) {
        d3d9::IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->GetD3DDevice()->CreateRenderTarget(48, 24, c.d3dFormat, d3d9::D3DMULTISAMPLE_NONE,
                                                             0, win32::FALSE, &surface, nullptr),
                  d3d9::D3D_OK)
            << c.name;
        // Takes over the caller's reference whether it succeeds or not: on refusal it releases the
        // surface itself. The test therefore never releases the raw surface, and doing so would be
        // one release too many.
        CDX9Surface* wrapped = device->CreateSurfaceObject(c.format, 0, c.srgb, surface, nullptr, false);
        EXPECT_EQ(wrapped != nullptr, c.wrapped) << c.name;
        if (wrapped != nullptr) {
            EXPECT_EQ(wrapped->GetWidth(), 48);
            EXPECT_EQ(wrapped->GetHeight(), 24);
            // The call is given no size, so 48 by 24 is read from the Direct3D surface. The
            // viewport and the scissor rectangle both start out covering all of it.
            const std::int32_t whole[4] = {0, 0, 48, 24};
            EXPECT_EQ(std::memcmp(wrapped->GetViewport(), whole, sizeof(whole)), 0);
            EXPECT_EQ(std::memcmp(wrapped->GetScissorRect(), whole, sizeof(whole)), 0);
            EXPECT_EQ(wrapped->GetRefCount(), 1);
            EXPECT_FALSE(wrapped->IsInList());
            EXPECT_EQ(wrapped->Release(), 0);
        }
        EXPECT_EQ(d3d9::GetLiveObjects().size(), before) << c.name;
    }
}

TEST_F(GraphicsDeviceTest, DepthStencilSurfaceIsNullWhenTheHookFails) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Three ways to fail, one value each: a format code with no Direct3D format, a multisample
    // value outside the table and a width of zero. Each gives null rather than a half-made object.
    EXPECT_EQ(device->CreateDepthStencilSurface(64, 64, 9, 0, 0, true), nullptr);
    EXPECT_EQ(device->CreateDepthStencilSurface(64, 64, 5, 3, 0, true), nullptr);
    EXPECT_EQ(device->CreateDepthStencilSurface(0, 64, 5, 0, 0, true), nullptr);
    CDX9Surface* surface = device->CreateDepthStencilSurface(64, 64, 20, 1, 0, true);
    ASSERT_NE(surface, nullptr);
    // The surface keeps the code 20 it was asked for, unlike the display record, where a reset
    // turns 20 into 5.
    EXPECT_EQ(surface->GetFormat(), 20u);
    EXPECT_EQ(surface->GetMultiSample(), 1u);
    EXPECT_EQ(surface->GetSrgb(), 0);
    EXPECT_EQ(surface->Release(), 0);
}

// ---- 2D mode and the immediate batch ---------------------------------------------------------------------

constexpr float kCorners[8] = {10, 20, 50, 20, 10, 60, 50, 60};
// Pairs run in the order of the corners above: top left, top right, bottom left, bottom right.
constexpr float kTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
// Four different colours, so a vertex read back from the buffer shows which corner it came from.
constexpr std::uint32_t kColors[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};

TEST_F(GraphicsDeviceTest, Begin2DNeedsATargetSetAndComesOnce) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // No frame is open and nothing has been pushed, so there is no target to draw on and the mode
    // is refused.
    EXPECT_FALSE(device->Begin2D());
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    EXPECT_TRUE(device->Begin2D());
    EXPECT_FALSE(device->Begin2D());
    device->End2D();
    EXPECT_FALSE(device->IsIn2DMode());
    // Ending the mode a second time does nothing, so callers need not check first.
    device->End2D();
    EXPECT_FALSE(device->IsIn2DMode());
    device->EndFrame();
}

TEST_F(GraphicsDeviceTest, TwoDModeSwitchesDepthOffAndEnd2DRestoresIt) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Needed because creation leaves the depth test off; without this the change made by Begin2D
    // could not be seen.
    device->ResetRenderStates();
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZENABLE), 1u);
    ASSERT_TRUE(device->Begin2D());
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZENABLE), 0u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZWRITEENABLE), 0u);
    d3d9::DWORD arg = 0;
    device->GetD3DDevice()->GetTextureStageState(0, d3d9::D3DTSS_COLORARG1, &arg);
    EXPECT_EQ(arg, d3d9::D3DTA_TEXTURE);
    device->End2D();
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZENABLE), 1u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZWRITEENABLE), 1u);
    device->EndFrame();
}

TEST_F(GraphicsDeviceTest, QueuedQuadsDrawInOneFlushWithTheShadingMode) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    device->ResetRenderStates();  // 2D shading mode 4
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
    // The quads are only queued here. End2D sends them as one draw of 3 * 4 = 12 vertices and 3 *
    // 2 = 6 triangles.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kColors, 0.5f));
    EXPECT_TRUE(device->IsImmediatePending());
    device->End2D();
    EXPECT_FALSE(device->IsImmediatePending());
    device->EndFrame();
    // Read after EndFrame, which moves the finished frame's count into the previous one.
    EXPECT_EQ(device->GetFrameStats().previousFlushes, 1);
    device->Present();

    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Draws().size(), 1u);
    const d3d9::SDrawRecord& draw = frame.Draws()[0];
    EXPECT_EQ(draw.kind, d3d9::EDrawKind::IndexedPrimitive);
    EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw.primitiveCount, 6u);
    EXPECT_EQ(draw.firstVertex, 0u);
    EXPECT_EQ(draw.vertexCount, 12u);
    EXPECT_EQ(draw.startIndex, 0u);
    EXPECT_EQ(frame.StageStates(draw).stage[0][d3d9::D3DTSS_COLOROP], d3d9::D3DTOP_MODULATE2X);
    EXPECT_EQ(frame.StageStates(draw).stage[0][d3d9::D3DTSS_ALPHAOP], d3d9::D3DTOP_MODULATE2X);
    // Four position floats take 16 bytes, the colour 4 and the two texture coordinates 8, which
    // makes 28.
    EXPECT_EQ(frame.StreamStride(draw, 0), 28u);

    // Vertices x, y, z, 1, colour, u, v; two triangles (0, 2, 3) and (0, 3, 1) per quad.
    const auto vertices = frame.StreamBytes(draw, 0);
    ASSERT_GE(vertices.size(), 12u * 28u);
    float first[4];
    // Skips one vertex of 28 bytes, so this is the second corner, at 50, 20, with the depth of 0.5
    // given to the call.
    std::memcpy(first, vertices.data() + 28, sizeof(first));
    EXPECT_EQ(first[0], 50.0f);
    EXPECT_EQ(first[1], 20.0f);
    EXPECT_EQ(first[2], 0.5f);
    EXPECT_EQ(first[3], 1.0f);
    std::uint32_t color = 0;
    // The fourth vertex starts at 3 * 28 = 84 and its colour lies 16 bytes in, behind the
    // position.
    std::memcpy(&color, vertices.data() + 3 * 28 + 16, 4);
    EXPECT_EQ(color, 0x80FFFFFFu);
    const auto indexBytes = frame.IndexBytes(draw);
    ASSERT_GE(indexBytes.size(), 18u * 2u);
    std::uint16_t indices[12];
    std::memcpy(indices, indexBytes.data(), sizeof(indices));
    // The corners come row by row, so the triangles are top left, bottom left, bottom right and
    // top left, bottom right, top right. Each further quad adds 4 to the same pattern.
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 12),
              (std::vector<std::uint16_t>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5}));
    d3d9::D3DVERTEXELEMENT9 elements[8];
    d3d9::UINT count = 8;
    ASSERT_EQ(frame.Bindings(draw).declaration->GetDeclaration(elements, &count), d3d9::D3D_OK);
    // Positions are already in screen space, so Direct3D does not transform them; that is why each
    // vertex carries a fourth value of 1.
    EXPECT_EQ(elements[0].Usage, d3d9::D3DDECLUSAGE_POSITIONT);
}

TEST_F(GraphicsDeviceTest, The256thQuadFlushesAndRestartsTheBufferWithDiscard) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
    // The 256th quad finds the batch full, so the 255 before it are drawn first: 510 triangles and
    // 1020 vertices. It then goes in at the start of the buffer and is drawn alone.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(device->AddImmediateQuad(kCorners, kTexCoords, kColors, 0.0f)) << i;
    device->EndFrame();  // ends 2D mode, which draws the last quad
    EXPECT_FALSE(device->IsIn2DMode());
    EXPECT_EQ(device->GetFrameStats().previousFlushes, 2);
    device->Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Draws().size(), 2u);
    EXPECT_EQ(frame.Draws()[0].primitiveCount, 510u);
    EXPECT_EQ(frame.Draws()[0].vertexCount, 1020u);
    EXPECT_EQ(frame.Draws()[1].primitiveCount, 2u);
    // Both start at 0 again, so the second draw reuses the buffer from the beginning rather than
    // going on behind the first.
    EXPECT_EQ(frame.Draws()[1].firstVertex, 0u);
    EXPECT_EQ(frame.Draws()[1].startIndex, 0u);
    // Shading mode 0 after creation: texture stage 0 off.
    EXPECT_EQ(frame.StageStates(frame.Draws()[1]).stage[0][d3d9::D3DTSS_COLOROP], d3d9::D3DTOP_DISABLE);
}

TEST_F(GraphicsDeviceTest, QuadIndexBufferHoldsTwoTrianglesPerQuadInTheManagedPool) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    d3d9::IDirect3DIndexBuffer9* quads = device->GetQuadIndexBuffer();
    ASSERT_NE(quads, nullptr);
    d3d9::D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(quads->GetDesc(&desc), d3d9::D3D_OK);
    EXPECT_EQ(desc.Pool, d3d9::D3DPOOL_MANAGED);
    // Six indices of 2 bytes make 12 bytes per quad, 3072 in all for the capacity of 256.
    EXPECT_EQ(desc.Size, 256u * 12u);
    d3d9::SContentView view{};
    ASSERT_TRUE(d3d9::ViewIndexBufferContents(quads, &view));
    std::vector<std::uint16_t> indices(256 * 6);
    std::memcpy(indices.data(), view.data, indices.size() * 2);
    // These quads expect their corners in order around the edge, unlike the immediate batch with
    // its row by row order. Vertices laid out for one must not be drawn with the indices of the
    // other.
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // The last quad is number 255, so its first vertex is 255 * 4 = 1020 and its last 1023.
    EXPECT_EQ(std::vector<std::uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<std::uint16_t>{1020, 1021, 1022, 1020, 1022, 1023}));
    // A lost-device reset keeps it.
    LoseAndAllowReset(device);
    device->Present();
    // Direct3D restores managed resources after a reset by itself, so the device has no need to
    // release and rebuild this one and the pointer stays the same.
    EXPECT_EQ(device->GetQuadIndexBuffer(), quads);
}

}  // namespace
}  // namespace zuno_test
