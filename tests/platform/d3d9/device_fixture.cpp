/*
 * Sets up and tears down the device that each device test runs on. SetUp takes a new device from
 * CreateTestDevice, the Make helpers create resources on it and hand them to Keep, and TearDown
 * releases the kept objects before the device. The helpers report a failed creation through EXPECT
 * and return null, so a test goes on running afterwards. Adapter answers and the desktop size live
 * outside the device and are put back at the end of each test.
 */
#include "tests/platform/d3d9/device_fixture.h"

#include <cstring>

#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_desktop.h"

namespace d3d9 {

win32::HWND TestWindow() {
    // The address of a static is non-null and the same on every call. It names no real window, so
    // it must not reach a real window function.
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

D3DPRESENT_PARAMETERS TestPresentation() {
    D3DPRESENT_PARAMETERS presentation{};
    presentation.BackBufferWidth = 640;
    presentation.BackBufferHeight = 480;
    presentation.BackBufferFormat = D3DFMT_A8R8G8B8;
    presentation.BackBufferCount = 1;
    presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = TestWindow();
    presentation.Windowed = win32::TRUE;
    presentation.EnableAutoDepthStencil = win32::TRUE;
    presentation.AutoDepthStencilFormat = D3DFMT_D24S8;
    presentation.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return presentation;
}

// The presentation comes by value, so defaults that CreateDevice writes into it do not reach the
// caller. A failed creation drops its error code and shows only as a null device.
IDirect3DDevice9* CreateTestDeviceWith(DWORD behaviorFlags, D3DPRESENT_PARAMETERS presentation) {
    IDirect3D9* object = Direct3DCreate9(D3D_SDK_VERSION);
    if (object == nullptr) {
        return nullptr;
    }
    IDirect3DDevice9* device = nullptr;
    object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, TestWindow(), behaviorFlags, &presentation,
                         &device);
    object->Release();
    return device;
}

IDirect3DDevice9* CreateTestDevice() {
    return CreateTestDeviceWith(D3DCREATE_HARDWARE_VERTEXPROCESSING, TestPresentation());
}

void DeviceTest::SetUp() {
    device = CreateTestDevice();
    ASSERT_NE(device, nullptr);
}

void DeviceTest::TearDown() {
    // Children hold a reference on the device, so they go first; otherwise the count below could
    // not reach zero.
    for (auto object = kept.rbegin(); object != kept.rend(); ++object) {
        (*object)->Release();
    }
    kept.clear();
    // The device is null when SetUp failed, because googletest runs TearDown even then.
    if (device != nullptr) {
        EXPECT_EQ(device->Release(), 0u);
    }
    for (const SLiveObject& live : GetLiveObjects()) {
        ADD_FAILURE() << "still alive: " << live.kind << " (" << live.references << ") " << live.description;
    }
    ResetAdapterForTest();
    win32::SetDesktopSizeForTest({0, 0});
}

IDirect3DTexture9* DeviceTest::MakeTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr), D3D_OK);
    return texture != nullptr ? Keep(texture) : nullptr;
}

IDirect3DVertexBuffer9* DeviceTest::MakeVertexBuffer(const std::vector<float>& floats, DWORD usage,
                                                     D3DPOOL pool) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    const UINT size = static_cast<UINT>(floats.size() * sizeof(float));
    EXPECT_EQ(device->CreateVertexBuffer(size, usage, 0, pool, &buffer, nullptr), D3D_OK);
    if (buffer == nullptr) {
        return nullptr;
    }
    void* data = nullptr;
    // Offset and size zero lock the whole buffer. Discard is meant for dynamic buffers only, so
    // others lock with no flags.
    EXPECT_EQ(buffer->Lock(0, 0, &data, (usage & D3DUSAGE_DYNAMIC) != 0 ? D3DLOCK_DISCARD : 0), D3D_OK);
    std::memcpy(data, floats.data(), size);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return Keep(buffer);
}

IDirect3DIndexBuffer9* DeviceTest::MakeIndexBuffer(const std::vector<WORD>& indices) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    const UINT size = static_cast<UINT>(indices.size() * sizeof(WORD));
    EXPECT_EQ(device->CreateIndexBuffer(size, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    if (buffer == nullptr) {
        return nullptr;
    }
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices.data(), size);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return Keep(buffer);
}

IDirect3DVertexDeclaration9* DeviceTest::MakePositionDeclaration() {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // The call takes no element count; the end marker closes the list.
    EXPECT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    return declaration != nullptr ? Keep(declaration) : nullptr;
}

}  // namespace d3d9
