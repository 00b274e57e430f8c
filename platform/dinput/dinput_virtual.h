// The virtual hardware behind the input devices: game controllers that tests (and the input script)
// attach, detach and move, the one keyboard they type on, and calls they make fail. Thread-safe.
#pragma once

#include <string>

#include "platform/dinput/dinput.h"

namespace dinput {

enum class EVirtualAxis { X, Y, Z, Rx, Ry, Rz, Slider0, Slider1, Count };

inline constexpr int kVirtualAxisCount = static_cast<int>(EVirtualAxis::Count);
inline constexpr int kVirtualMaxButtons = 128;
inline constexpr int kVirtualMaxPovs = 4;

struct SVirtualPadDesc {
    WORD vendorId = 0;
    WORD productId = 0;
    std::string name = "Virtual pad";
    // Bit n set: the pad has axis n of EVirtualAxis.
    unsigned axisMask = 0x3Fu;
    int buttonCount = 12;
    int povCount = 1;
};

// Plugs in a new controller; answers its port (0, 1, ... in attach order), or -1 for a description
// with more buttons or hats than a state holds.
int AttachVirtualPad(const SVirtualPadDesc& desc);

// Unplugging makes its acquired devices lose their input; they cannot be acquired again until the
// same controller is plugged back in. False for an unknown port.
bool DetachVirtualPad(int port);
bool ReattachVirtualPad(int port);

// -1.0 (left, up) .. 1.0 (right, down), clamped; 0 is the centre of any range.
bool SetVirtualPadAxis(int port, EVirtualAxis axis, float value);
// Hundredths of a degree clockwise from up, or kPovCentred.
bool SetVirtualPadPov(int port, int pov, DWORD value);
bool SetVirtualPadButton(int port, int button, bool down);

// A key goes down or up: the keyboard state changes and every acquired keyboard device buffers it.
void PushVirtualKey(BYTE scanCode, bool down);

// Every acquired device of the controller or the keyboard loses its input: its calls answer
// DIERR_INPUTLOST until it is acquired again.
bool LoseVirtualPad(int port);
void LoseVirtualKeyboard();

enum class EVirtualCall {
    Create,
    EnumDevices,
    CreateDevice,
    GetCapabilities,
    EnumObjects,
    SetProperty,
    SetDataFormat,
    SetCooperativeLevel,
    Acquire,
    Poll,
    GetDeviceState,
    GetDeviceData,
    Count
};

// The next `count` calls of that kind, on any device, answer `result` and do nothing else.
void FailVirtualCalls(EVirtualCall call, HRESULT result, int count = 1);

// No controllers, every key up, no planned failures and no input script. Devices that still exist
// keep working on the keyboard and fail on their vanished controllers as unplugged ones do.
void ResetVirtualInput();

}  // namespace dinput
