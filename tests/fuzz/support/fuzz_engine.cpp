/*
 * Creates an engine system on a 32 MiB arena and then a Direct3D 9 graphics device on top of it.
 * Both are made inside the initializer of a function-local static, so later calls just return the
 * stored pointer. A failure at either step aborts the process, so callers never receive null.
 */
#include "tests/fuzz/support/fuzz_engine.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"

namespace fuzz {

zuno::CDX9GraphicsDevice* EngineDevice() {
    static zuno::CDX9GraphicsDevice* device = [] {
        constexpr std::int64_t kArena = 32 << 20;
        static std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
        // Only the address matters: it gives the device a non-null window handle without a real
        // window.
        static int window;
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (zuno::CDX9System::Create(arena.get(), &noFiles, kArena) == nullptr) std::abort();
        zuno::S_DX9_GD_CREATE_PARAM param{};
        param.focusWindow = reinterpret_cast<win32::HWND>(&window);
        param.deviceType = 1;
        param.behaviorFlags = 0x44;
        param.refreshRate = 60;
        param.deviceWindow = param.focusWindow;
        param.windowed = 1;
        param.swapEffect = 1;
        param.quadCapacity = 16;
        zuno::CDX9GraphicsDevice* made = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = {64, 64, 1, 1, 5, 1, 9, 0, 64, 64, 0, 1};
        if (made == nullptr || !made->ResetDevice(&display, true)) std::abort();
        return made;
    }();
    return device;
}

}  // namespace fuzz
