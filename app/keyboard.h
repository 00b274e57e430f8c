// The keyboard through the input interface: this frame's buffered key events turned into per-key state,
// press, release and auto-repeat arrays.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

namespace zuno {
class IMemoryAllocator;
}

class CKeyboard {
public:
    static constexpr int kKeyCount = 256;
    static constexpr int kEventCapacity = 10;

    // Creates the keyboard device on the interface for the window (foreground, exclusive, a buffer of 10
    // events) and acquires it; false when any step fails.
    bool Create(dinput::IDirectInput8* directInput, win32::HWND window);
    // Releases the device.
    void Destroy();
    // Reads this frame's key events with the number of 60 Hz frames passed; a failed read re-acquires the
    // device and clears the key state.
    void Update(float step);
    // All key arrays and timers to 0.
    void Clear();

    zuno::IMemoryAllocator* owner = nullptr;
    dinput::IDirectInputDevice8* device = nullptr;
    dinput::DIDEVICEOBJECTDATA events[kEventCapacity] = {};
    // 1 after a successful read this frame.
    std::int32_t valid = 0;
    // Last data byte per scan code; bit 0x80 is down.
    std::uint8_t state[kKeyCount] = {};
    std::uint8_t pressed[kKeyCount] = {};
    std::uint8_t released[kKeyCount] = {};
    // 1 for keys that pulse this frame: the first press and auto-repeat.
    std::uint8_t repeat[kKeyCount] = {};
    std::uint8_t previous[kKeyCount] = {};
    // Frames held, for auto-repeat.
    double timer[kKeyCount] = {};

private:
    // Runs the auto-repeat timer of a key that is down.
    void StepRepeat(int key, double frames);
};

// The keyboard of the input configuration; null before it is made and after it is released.
CKeyboard* GetKeyboard();
// Makes the keyboard on the allocator on the main window's input interface once; null when the record or the
// device cannot be made.
CKeyboard* CreateKeyboard(zuno::IMemoryAllocator* allocator);
void ReleaseKeyboard();
