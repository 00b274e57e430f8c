/*
 * Reads buffered DirectInput events once per frame and turns them into per-key tables: down state,
 * press and release marks, and auto-repeat pulses. Update applies the events first and then lets
 * StepRepeat advance the timer of each key that is down. State lasts from frame to frame and
 * changes only through events or a clearing, so a failed read empties it and tries to acquire the
 * device again.
 */
#include "app/keyboard.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/app_window.h"
#include "app/game_singleton.h"

namespace {

CKeyboard* g_keyboard = nullptr;

constexpr std::uint8_t kKeyDown = 0x80;
// The kKeyDown bit of eight neighbouring keys, for testing them in one step.
constexpr std::uint64_t kDownBits = 0x8080808080808080ull;
// Lock keys, system keys and the rest of the table that the game never reads.
constexpr std::uint8_t kIgnoredKeys[] = {0x3A, 0x45, 0x46, 0x70, 0x73, 0x79, 0x7B, 0x94, 0xB7, 0xC5};
constexpr std::uint32_t kFirstIgnoredRange = 0xDB;

// Auto-repeat: the first pulse when the timer passes 16 frames, then one every 4.
constexpr double kRepeatFirst = 16.0;
// On the same timer, which returns to 16 after each later pulse.
constexpr double kRepeatNext = 20.0;

bool IsIgnored(std::uint32_t code) {
    return code >= kFirstIgnoredRange ||
           std::find(std::begin(kIgnoredKeys), std::end(kIgnoredKeys), code) != std::end(kIgnoredKeys);
}

}  // namespace

bool CKeyboard::Create(dinput::IDirectInput8* directInput, win32::HWND window) {
    valid = 0;
    if (directInput == nullptr) return false;
    if (directInput->CreateDevice(dinput::GUID_SysKeyboard, &device, nullptr) != dinput::DI_OK) {
        device = nullptr;
        return false;
    }
    dinput::DIPROPDWORD bufferSize = {
        {sizeof(dinput::DIPROPDWORD), sizeof(dinput::DIPROPHEADER), 0, dinput::DIPH_DEVICE}, kEventCapacity};
    // Format, access level and buffer size are set before Acquire, because DirectInput refuses to
    // change them on an acquired device. GetDeviceData needs the buffer to deliver events. The
    // chain stops at the first failure, and Destroy then releases the device.
    const bool ready = device->SetDataFormat(&dinput::c_dfDIKeyboard) == dinput::DI_OK &&
                       device->SetCooperativeLevel(
                           window, dinput::DISCL_FOREGROUND | dinput::DISCL_EXCLUSIVE) == dinput::DI_OK &&
                       device->SetProperty(dinput::DIPROP_BUFFERSIZE, &bufferSize.diph) == dinput::DI_OK &&
                       win32::SUCCEEDED(device->Acquire());
    if (!ready) Destroy();
    return ready;
}

void CKeyboard::Destroy() {
    if (device == nullptr) return;
    device->Unacquire();
    device->Release();
    device = nullptr;
}

void CKeyboard::Update(float step) {
    std::memset(events, 0, sizeof(events));
    valid = 0;
    // Goes in as the room in the buffer and comes back as the number of events read.
    dinput::DWORD count = kEventCapacity;
    const win32::HRESULT read =
        device != nullptr ? device->GetDeviceData(sizeof(dinput::DIDEVICEOBJECTDATA), events, &count, 0)
                          : dinput::DIERR_NOTACQUIRED;
    // A key let go while the device was lost may never send its up event and would stay down, so
    // this frame reports no keys at all.
    if (win32::FAILED(read)) {
        if (device != nullptr) device->Acquire();
        std::memcpy(previous, state, sizeof(state));
        std::memset(state, 0, sizeof(state));
        std::memset(pressed, 0, sizeof(pressed));
        std::memset(released, 0, sizeof(released));
        std::memset(repeat, 0, sizeof(repeat));
        std::fill(std::begin(timer), std::end(timer), 0.0);
        return;
    }
    std::memcpy(previous, state, sizeof(state));
    std::memset(pressed, 0, sizeof(pressed));
    std::memset(released, 0, sizeof(released));
    const dinput::DWORD received = std::min<dinput::DWORD>(count, kEventCapacity);
    // Events apply in order: the last one decides the state, while a key tapped within one frame
    // ends up both pressed and released.
    for (dinput::DWORD i = 0; i < received; ++i) {
        const std::uint32_t code = events[i].dwOfs;
        if (IsIgnored(code)) continue;
        const std::uint8_t data = static_cast<std::uint8_t>(events[i].dwData);
        state[code] = data;
        if ((data & kKeyDown) != 0) {
            pressed[code] = 1;
        } else {
            released[code] = 1;
            // Keys change only through events (or a clear): an up key without one already has no pulse
            // and no timer, so only these need resetting.
            repeat[code] = 0;
            timer[code] = 0.0;
        }
    }
    valid = 1;
    const double frames = static_cast<double>(step);
    // Eight keys per word; only the down ones have timers to run.
    static_assert(std::endian::native == std::endian::little);
    for (int base = 0; base < kKeyCount; base += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, state + base, sizeof(word));
        word &= kDownBits;
        while (word != 0) {
            // Each remaining bit is the top bit of its byte, so dividing its index by 8 gives the
            // key: bit 23 means base + 2. The next line clears that bit.
            const int key = base + std::countr_zero(word) / 8;
            word &= word - 1;
            StepRepeat(key, frames);
        }
    }
}

// A timer of 0 marks a new press, which pulses at once. With a step of 1, further pulses come on
// call 16, when the timer reaches 16, and on call 20, where it drops back to 16, then on call 24.
void CKeyboard::StepRepeat(int key, double frames) {
    const double held = timer[key];
    if (held == 0.0) {
        repeat[key] = 1;
        timer[key] = frames;
        return;
    }
    const double next = held + frames;
    timer[key] = next;
    repeat[key] = 0;
    if (held < kRepeatFirst && next >= kRepeatFirst) {
        repeat[key] = 1;
    } else if (held >= kRepeatFirst && next >= kRepeatNext) {
        repeat[key] = 1;
        timer[key] = kRepeatFirst;
    }
}

// A key still held afterwards reads as up until its next event arrives.
void CKeyboard::Clear() {
    std::memset(state, 0, sizeof(state));
    std::memset(pressed, 0, sizeof(pressed));
    std::memset(released, 0, sizeof(released));
    std::memset(repeat, 0, sizeof(repeat));
    std::memset(previous, 0, sizeof(previous));
    std::fill(std::begin(timer), std::end(timer), 0.0);
}

CKeyboard* GetKeyboard() {
    return g_keyboard;
}

// The set-up answers a bool here, so when the device cannot be made ready the object is freed
// again and the result is null. The application window must already hold its DirectInput object.
CKeyboard* CreateKeyboard(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CKeyboard>(g_keyboard, allocator, [](CKeyboard* keyboard) {
        const CAppWindow& appWindow = GetAppWindow();
        return keyboard->Create(appWindow.directInput, appWindow.window);
    });
}

void ReleaseKeyboard() {
    ReleaseGameSingleton<CKeyboard>(g_keyboard, [](CKeyboard* keyboard) { keyboard->Destroy(); });
}
