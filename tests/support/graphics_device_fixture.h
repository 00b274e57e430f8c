// An engine system and a graphics device on the headless Direct3D device, made as the game makes them
// (hardware device, behaviour 0x44, discard, 256 quads). Tear-down releases the device and the system
// and checks that no Direct3D object is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"

namespace zuno_test {

inline win32::HWND TestWindow() {
    static int window;
    return reinterpret_cast<win32::HWND>(&window);
}

inline zuno::S_DX9_GD_CREATE_PARAM GameCreateParam() {
    zuno::S_DX9_GD_CREATE_PARAM param{};
    param.adapter = 0;
    param.focusWindow = TestWindow();
    param.deviceType = 1;
    param.behaviorFlags = 0x44;
    param.refreshRate = 60;
    param.deviceWindow = TestWindow();
    param.windowed = 1;
    param.swapEffect = 1;
    param.quadCapacity = 256;
    return param;
}

// 640 x 480, one back buffer, every vertical blank.
inline zuno::S_DX9_GD_DISPLAY_PARAM TestDisplay() {
    return {640, 480, 1, 1, 5, 1, 9, 0, 640, 480, 0, 1};
}

class GraphicsDeviceTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kArena = 1 << 22;
    static constexpr zuno::S_SYSTEM_DESC kNoFiles = {0, 5, 0, 1, 0, 0, nullptr};

    void SetUp() override {
        system = zuno::CDX9System::Create(arena.get(), &kNoFiles, kArena);
        ASSERT_NE(system, nullptr);
    }

    void TearDown() override {
        while (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->Release();
        while (zuno::CDX9System* left = zuno::CDX9System::GetSystem()) left->Release();
        for (const d3d9::SLiveObject& live : d3d9::GetLiveObjects()) {
            ADD_FAILURE() << "still alive: " << live.kind << " (" << live.references << ") "
                          << live.description;
        }
        d3d9::ResetAdapterForTest();
    }

    // A device reset once with the display record; null (with a failure) when that does not work.
    zuno::CDX9GraphicsDevice* MakeDevice(const zuno::S_DX9_GD_CREATE_PARAM& param = GameCreateParam()) {
        zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        if (device == nullptr) {
            ADD_FAILURE() << "no device";
            return nullptr;
        }
        const zuno::S_DX9_GD_DISPLAY_PARAM display = TestDisplay();
        if (!device->ResetDevice(&display, true)) {
            ADD_FAILURE() << "first reset failed";
            return nullptr;
        }
        return device;
    }

    static d3d9::DWORD RenderState(zuno::CDX9GraphicsDevice* device, d3d9::D3DRENDERSTATETYPE state) {
        d3d9::DWORD value = 0xDEADBEEF;
        device->GetD3DDevice()->GetRenderState(state, &value);
        return value;
    }

    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
    zuno::CDX9System* system = nullptr;
};

// Writes what the device tells it into a shared log.
class CRecordingResolver : public zuno::IDX9DeviceLostResolver {
public:
    CRecordingResolver(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}

    void OnDeviceLost(zuno::CDX9GraphicsDevice*) override { log->push_back(name + " lost"); }
    void OnDeviceReset(zuno::CDX9GraphicsDevice*) override { log->push_back(name + " reset"); }

private:
    std::vector<std::string>* log;
    std::string name;
};

}  // namespace zuno_test
