// The engine system and graphics device that every engine benchmark draws through: a windowed device on a
// stand-in window, with the display size and back-buffer count the benchmark asks for.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"

// The stand-in needs only a distinct window value.
inline win32::HWND BenchWindow() {
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

// A windowed device of the size and back-buffer count asked for, on the engine system already created; null
// when it does not come up or its first reset fails.
inline zuno::CDX9GraphicsDevice* CreateBenchDevice(std::int32_t width, std::int32_t height,
                                                   std::int32_t backBufferCount) {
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
    const zuno::S_DX9_GD_DISPLAY_PARAM display = {width, height, backBufferCount, 1,      5, 1,
                                                  9,     0,      width,           height, 0, 1};
    if (device != nullptr && !device->ResetDevice(&display, true)) {
        device->Release();
        device = nullptr;
    }
    return device;
}

class CEngineRig {
public:
    CEngineRig(std::int32_t width, std::int32_t height, std::int32_t backBufferCount) {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
        device = CreateBenchDevice(width, height, backBufferCount);
    }
    ~CEngineRig() {
        if (device != nullptr) device->Release();
        if (system != nullptr) system->Release();
    }
    CEngineRig(const CEngineRig&) = delete;
    CEngineRig& operator=(const CEngineRig&) = delete;

    // Null when the device did not come up or its reset failed.
    zuno::CDX9GraphicsDevice* Device() const { return device; }

private:
    static constexpr std::int64_t kArena = 31457280;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
    zuno::CDX9System* system = nullptr;
    zuno::CDX9GraphicsDevice* device = nullptr;
};
