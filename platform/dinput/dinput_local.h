// Internals shared by the interface object, the devices, the virtual hardware and the script player.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"

namespace dinput::local {

inline constexpr int kScriptPads = 16;

struct SPadHardware {
    SVirtualPadDesc desc;
    GUID instance;
    GUID product;
    bool attached = true;
    // Physical positions, -32768 .. 32767; each device maps them into its own ranges.
    std::array<LONG, kVirtualAxisCount> axes{};
    std::array<DWORD, kVirtualMaxPovs> povs{kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    std::array<BYTE, kVirtualMaxButtons> buttons{};
};

// WaitForState holds the script until the game enters scene state `control`, WaitForPage until a screen
// shows its page `control`; the frames of the events after it count from the frame in which that happened.
enum class EScriptAction { Connect, Disconnect, Axis, Pov, Button, Key, WaitForState, WaitForPage };

struct SScriptEvent {
    std::uint64_t frame = 0;  // counted from the last met wait, or from the start
    EScriptAction action = EScriptAction::Key;
    int pad = 0;      // the script's pad number
    int control = 0;  // axis, hat, button, scan code or scene state
    float position = 0.0f;
    DWORD pov = kPovCentred;
    bool down = false;
    WORD vendorId = 0;
    WORD productId = 0;
};

struct SSceneStateEntry {
    bool page = false;  // a screen's page shown, else a scene state entered
    std::int32_t state = 0;
    std::uint64_t frame = 0;  // frames presented when the game entered it
};

struct SScriptPlayer {
    std::vector<SScriptEvent> events;
    std::size_t next = 0;
    // The frame the current events count from: where the last wait was met, or where the script got to
    // when the state had been entered before.
    std::uint64_t base = 0;
    // The frame of the last event played, so that a wait met by an earlier entry never plays back in time.
    std::uint64_t played = 0;
    // The states the game entered that no wait has looked at yet, oldest first; kept only while a wait
    // is still to come.
    std::vector<SSceneStateEntry> entered;
    std::size_t waitsLeft = 0;
    // The port each script pad was given when first plugged in, or -1.
    std::array<int, kScriptPads> ports = [] {
        std::array<int, kScriptPads> unassigned{};
        unassigned.fill(-1);
        return unassigned;
    }();
};

class CInputDevice;

struct SInputState {
    // Taken before the window module's lock (the focus check asks for the foreground window).
    std::mutex lock;
    std::vector<SPadHardware> pads;  // by port
    std::array<BYTE, 256> keys{};
    std::vector<CInputDevice*> devices;  // every live device
    DWORD sequence = 0;
    std::array<int, static_cast<int>(EVirtualCall::Count)> failureCounts{};
    std::array<HRESULT, static_cast<int>(EVirtualCall::Count)> failureResults{};
    SScriptPlayer script;
};

SInputState& InputState();

// Everything below needs the state's lock held.

// The planned failure of that call kind, consumed, or none.
std::optional<HRESULT> TakePlannedFailure(SInputState& state, EVirtualCall call);

// Applies the script's events whose frame has been presented.
void PlayDueScriptEvents(SInputState& state);

int AttachPad(SInputState& state, const SVirtualPadDesc& desc);
bool SetPadAttached(SInputState& state, int port, bool attached);
bool SetPadAxis(SInputState& state, int port, EVirtualAxis axis, float value);
bool SetPadPov(SInputState& state, int port, int pov, DWORD value);
bool SetPadButton(SInputState& state, int port, int button, bool down);
void SetKey(SInputState& state, BYTE scanCode, bool down);

enum class EDeviceKind { Keyboard, Pad };

struct SAxisRange {
    LONG min = 0;
    LONG max = 65535;
};

// A device object; its fields are guarded by the state's lock.
class CInputDevice final : public IDirectInputDevice8 {
public:
    // Registers the device in the state.
    CInputDevice(SInputState& state, EDeviceKind kind, int port);
    ~CInputDevice() override;

    // The device stops being acquired, and its calls answer DIERR_INPUTLOST until it is acquired again.
    void LoseInput();
    // Buffers a key event when acquired and in focus; past the buffer size it is dropped and noted.
    void BufferKey(BYTE scanCode, bool down, DWORD sequence);
    // A foreground device whose window is no longer in front loses its input.
    void CheckFocus();

    // The controller this device reads, or null for the keyboard and for a vanished controller.
    SPadHardware* Pad();
    HRESULT StateError();
    void FillPadState(DIJOYSTATE2* out);

    SInputState& state;
    std::atomic<win32::ULONG> refs{1};
    const EDeviceKind kind;
    int port;  // -1 once the controller is gone
    SVirtualPadDesc desc;
    GUID instance{};
    GUID product{};
    const DIDATAFORMAT* format = nullptr;
    DWORD cooperativeFlags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    win32::HWND window = nullptr;
    bool acquired = false;
    bool lost = false;
    std::array<SAxisRange, kVirtualAxisCount> ranges{};
    DWORD bufferSize = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer;
    bool overflowed = false;
};

// The description and identifiers of the system keyboard.
GUID KeyboardProductGuid();

}  // namespace dinput::local
