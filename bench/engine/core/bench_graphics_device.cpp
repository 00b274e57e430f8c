// The device half of a spine frame: BeginFrame with a full clear, EndFrame and Present through the
// engine's graphics device, against the bare stand-in frame (BeginScene, Clear, EndScene, Present) on
// the same 1280 x 720 windowed set-up with three back buffers and a D24S8 depth surface.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9.h"

namespace {

void BM_BareStandInFrame(benchmark::State& state) {
    d3d9::IDirect3D9* object = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS presentation{};
    presentation.BackBufferWidth = 1280;
    presentation.BackBufferHeight = 720;
    presentation.BackBufferFormat = d3d9::D3DFMT_A8R8G8B8;
    presentation.BackBufferCount = 3;
    presentation.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    presentation.hDeviceWindow = BenchWindow();
    presentation.Windowed = win32::TRUE;
    presentation.EnableAutoDepthStencil = win32::TRUE;
    presentation.AutoDepthStencilFormat = d3d9::D3DFMT_D24S8;
    presentation.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_ONE;
    d3d9::IDirect3DDevice9* device = nullptr;
    if (object->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, BenchWindow(), 0x44, &presentation, &device) !=
        d3d9::D3D_OK) {
        state.SkipWithError("no device");
        object->Release();
        return;
    }
    object->Release();
    constexpr d3d9::DWORD kAll = d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL;
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, kAll, 0xFF000000u, 1.0f, 0);
        device->EndScene();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    device->Release();
}
BENCHMARK(BM_BareStandInFrame);

void BM_GraphicsDeviceFrame(benchmark::State& state) {
    const CEngineRig rig(1280, 720, 3);
    zuno::CDX9GraphicsDevice* device = rig.Device();
    if (device == nullptr) {
        state.SkipWithError("no device");
    } else {
        device->ResetRenderStates();
        for (auto _ : state) {
            device->BeginFrame(zuno::kClearAll, 0xFF000000u, 1.0f);
            device->EndFrame();
            device->Present();
        }
    }
}
BENCHMARK(BM_GraphicsDeviceFrame);

}  // namespace

BENCHMARK_MAIN();
