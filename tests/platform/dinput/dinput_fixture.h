// Shared set-up of the input tests: the interface and a window in front over clean virtual hardware and
// frame count, and devices set up the way the game sets up its pads and its keyboard.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"
#include "tests/support/window_input_fixture.h"

namespace dinput_test {

using namespace dinput;

struct SDeviceRelease {
    void operator()(IDirectInputDevice8* device) const { device->Release(); }
};
using DevicePtr = std::unique_ptr<IDirectInputDevice8, SDeviceRelease>;

class InputTest : public CWindowInputFixture {
protected:
    // The attached game controllers, in enumeration order.
    std::vector<DIDEVICEINSTANCE> AttachedPads() {
        std::vector<DIDEVICEINSTANCE> found;
        EXPECT_EQ(input->EnumDevices(
                      DI8DEVCLASS_GAMECTRL,
                      [](const DIDEVICEINSTANCE* instance, void* context) -> BOOL {
                          static_cast<std::vector<DIDEVICEINSTANCE>*>(context)->push_back(*instance);
                          return DIENUM_CONTINUE;
                      },
                      &found, DIEDFL_ATTACHEDONLY),
                  DI_OK);
        return found;
    }

    DevicePtr CreateDevice(const GUID& instance) {
        IDirectInputDevice8* device = nullptr;
        EXPECT_EQ(input->CreateDevice(instance, &device, nullptr), DI_OK);
        return DevicePtr(device);
    }

    // As the game's pad code does: the extended state, every axis -128..127, absolute, acquired.
    // Background access, so that no window is needed.
    DevicePtr OpenPad(const GUID& instance) {
        DevicePtr pad = CreateDevice(instance);
        if (!pad) return pad;
        EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
        EXPECT_EQ(pad->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        EXPECT_EQ(pad->EnumObjects(
                      [](const DIDEVICEOBJECTINSTANCE* object, void* context) -> BOOL {
                          DIPROPRANGE range{};
                          range.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID};
                          range.lMin = -128;
                          range.lMax = 127;
                          const HRESULT result = static_cast<IDirectInputDevice8*>(context)->SetProperty(
                              DIPROP_RANGE, &range.diph);
                          return result == DI_OK ? DIENUM_CONTINUE : DIENUM_STOP;
                      },
                      pad.get(), DIDFT_AXIS),
                  DI_OK);
        DIPROPDWORD mode{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAXISMODE_ABS};
        EXPECT_EQ(pad->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
        EXPECT_EQ(pad->Acquire(), DI_OK);
        return pad;
    }

    // As the game's keyboard does, with the given buffer size, in the background.
    DevicePtr OpenKeyboard(DWORD bufferSize) {
        DevicePtr keyboard = CreateDevice(GUID_SysKeyboard);
        if (!keyboard) return keyboard;
        EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
        EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        EXPECT_EQ(keyboard->Acquire(), DI_OK);
        return keyboard;
    }

    DevicePtr AttachAndOpenPad(const SVirtualPadDesc& desc = {}) {
        const int port = AttachVirtualPad(desc);
        EXPECT_GE(port, 0);
        const std::vector<DIDEVICEINSTANCE> pads = AttachedPads();
        EXPECT_FALSE(pads.empty());
        return pads.empty() ? DevicePtr() : OpenPad(pads.back().guidInstance);
    }
};

}  // namespace dinput_test
