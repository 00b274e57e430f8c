// The device half of a spine frame: BeginFrame with a full clear, EndFrame and Present through the
// engine's graphics device, against the bare stand-in frame (BeginScene, Clear, EndScene, Present) on
// the same 1280 x 720 windowed set-up with three back buffers and a D24S8 depth surface.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"

namespace {

win32::HWND BenchWindow() {
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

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
    constexpr std::int64_t kArena = 31457280;
    const std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
    const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
    zuno::S_DX9_GD_CREATE_PARAM param{};
    param.focusWindow = BenchWindow();
    param.deviceType = 1;
    param.behaviorFlags = 0x44;
    param.refreshRate = 60;
    param.deviceWindow = BenchWindow();
    param.windowed = 1;
    param.swapEffect = 1;
    param.quadCapacity = 256;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = {1280, 720, 3, 1, 5, 1, 9, 0, 1280, 720, 0, 1};
    if (device == nullptr || !device->ResetDevice(&display, true)) {
        state.SkipWithError("no device");
    } else {
        device->ResetRenderStates();
        for (auto _ : state) {
            device->BeginFrame(zuno::kClearAll, 0xFF000000u, 1.0f);
            device->EndFrame();
            device->Present();
        }
    }
    if (device != nullptr) device->Release();
    system->Release();
}
BENCHMARK(BM_GraphicsDeviceFrame);

}  // namespace

BENCHMARK_MAIN();
