// Devices for the tests of this folder: a windowed 640 x 480 device with a D24S8 depth stencil, its
// object released at once (the device holds it).
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

// A window handle for presentation parameters; the headless device never looks behind it.
win32::HWND TestWindow();

D3DPRESENT_PARAMETERS TestPresentation();

// Null when creation fails. Behaviour flags default to hardware vertex processing.
IDirect3DDevice9* CreateTestDevice();
IDirect3DDevice9* CreateTestDeviceWith(DWORD behaviorFlags, D3DPRESENT_PARAMETERS presentation);

// A fresh device per test; tear-down checks that the test released everything and that the device goes
// with its last reference, then puts the adapter's answers back.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Objects the test owns; released in reverse order before the device.
    template <class T>
    T* Keep(T* object) {
        kept.push_back(object);
        return object;
    }

    IDirect3DTexture9* MakeTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool);
    IDirect3DVertexBuffer9* MakeVertexBuffer(const std::vector<float>& floats, DWORD usage, D3DPOOL pool);
    IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<WORD>& indices);
    // One FLOAT3 position in stream 0.
    IDirect3DVertexDeclaration9* MakePositionDeclaration();

    IDirect3DDevice9* device = nullptr;
    std::vector<win32::IUnknown*> kept;
};

}  // namespace d3d9
