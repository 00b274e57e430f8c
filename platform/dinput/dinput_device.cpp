/*
 * Runs one virtual keyboard or pad: its setup, its acquired or lost status, and the reading of its
 * state and buffered keys. Public methods other than the reference counting and Unacquire go
 * through CDeviceCall, which locks the shared input state, plays due script events and picks up a
 * planned failure before the method's own checks. A caller sets the data format, and for a
 * foreground device the cooperative level, before Acquire; only then do GetDeviceState,
 * GetDeviceData and Poll get past StateError. Pad positions are read live from the shared state
 * and scaled at that moment, while key events wait in the device's own buffer.
 */
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dinput/dinput_local.h"
#include "platform/win32/win32_window.h"

namespace dinput {

const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE2)};
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};

namespace local {

namespace {

// Indexed by axis number, which is also the bit in axisMask and the instance number in an object
// id, so the order must match the axes table in FillPadState.
constexpr const char* kAxisNames[kVirtualAxisCount] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                       "Y Rotation", "Z Rotation", "Slider", "Slider"};

// A physical position (-32768 .. 32767) onto the range, to the nearest step.
LONG MapAxis(LONG physical, SAxisRange range) {
    const std::int64_t span = std::int64_t{range.max} - range.min;
    const std::int64_t offset = std::int64_t{physical} + 32768;
    return static_cast<LONG>(range.min + (offset * span * 2 + 65535) / (2 * 65535));
}

// Lock order: the input state's lock is held, the window module takes its own.
bool WindowInFront(win32::HWND window) {
    return window != nullptr && win32::GetForegroundWindow() == window;
}

void CopyName(char (&out)[kMaxPathChars], const std::string& name) {
    const std::size_t length = std::min(name.size(), kMaxPathChars - 1);
    std::memcpy(out, name.data(), length);
    out[length] = '\0';
}

}  // namespace

// Takes its own copy of the pad's description and ids, so the object list stays fixed for the
// device's life; attachment and positions are still looked up through Pad(). The new device adds
// itself to state.devices, so the caller must hold the state's lock, as CreateDevice does.
CInputDevice::CInputDevice(SInputState& owner, EDeviceKind deviceKind, int devicePort)
    : state(owner), kind(deviceKind), port(devicePort) {
    if (SPadHardware* pad = Pad()) {
        desc = pad->desc;
        instance = pad->instance;
        product = pad->product;
    } else {
        desc.name = "Keyboard";
        desc.axisMask = 0;
        desc.buttonCount = 0;
        desc.povCount = 0;
        instance = GUID_SysKeyboard;
        product = KeyboardProductGuid();
    }
    state.devices.push_back(this);
}

// Changes the shared device list, so it must run under the state's lock; Release takes it for
// this.
CInputDevice::~CInputDevice() {
    std::erase(state.devices, this);
}

// Null for the keyboard or a port outside state.pads, so callers test the result before reading
// hardware.
SPadHardware* CInputDevice::Pad() {
    const bool known =
        kind == EDeviceKind::Pad && port >= 0 && static_cast<std::size_t>(port) < state.pads.size();
    return known ? &state.pads[static_cast<std::size_t>(port)] : nullptr;
}

// Records an involuntary loss, which StateError reports differently from a plain Unacquire. A
// device that was not acquired is left alone, so it goes on answering DIERR_NOTACQUIRED rather
// than DIERR_INPUTLOST.
void CInputDevice::LoseInput() {
    if (!acquired) return;
    acquired = false;
    lost = true;
}

// Compares with the front window at the time of the call, so methods that depend on being acquired
// run this first. Background devices keep their input wherever the focus is.
void CInputDevice::CheckFocus() {
    if (acquired && (cooperativeFlags & DISCL_FOREGROUND) != 0 && !WindowInFront(window)) LoseInput();
}

void CInputDevice::BufferKey(BYTE scanCode, bool down, DWORD sequence) {
    // Checked before buffering so that a key pressed after the window left the front is not
    // stored.
    CheckFocus();
    if (!acquired || bufferSize == 0) return;
    // A full buffer keeps its oldest events and drops the new one. With a size of 2 and three key
    // events, the first two stay and the third only sets overflowed, which GetDeviceData reports.
    if (buffer.size() >= bufferSize) {
        overflowed = true;
        return;
    }
    buffer.push_back(DIDEVICEOBJECTDATA{scanCode, down ? 0x80u : 0x00u, sequence});
}

HRESULT CInputDevice::StateError() {
    CheckFocus();
    // Tested before acquired because LoseInput clears that flag too; the other order would hide
    // the loss behind DIERR_NOTACQUIRED.
    if (lost) return DIERR_INPUTLOST;
    if (!acquired) return DIERR_NOTACQUIRED;
    return DI_OK;
}

void CInputDevice::FillPadState(DIJOYSTATE2* out) {
    std::memset(out, 0, sizeof(*out));
    // Hats need their own fill because the 0 left by memset would mean pointing up, not centred.
    std::fill(std::begin(out->rgdwPOV), std::end(out->rgdwPOV), kPovCentred);
    const SPadHardware* pad = Pad();
    if (pad == nullptr) return;
    LONG* axes[kVirtualAxisCount] = {&out->lX,  &out->lY,  &out->lZ,           &out->lRx,
                                     &out->lRy, &out->lRz, &out->rglSlider[0], &out->rglSlider[1]};
    for (int axis = 0; axis < kVirtualAxisCount; ++axis) {
        // An axis the pad does not have stays 0, whatever its range.
        if ((desc.axisMask & (1u << axis)) == 0) continue;
        const auto index = static_cast<std::size_t>(axis);
        *axes[axis] = MapAxis(pad->axes[index], ranges[index]);
    }
    // The counts must fit the output arrays: at most 4 hats and 128 buttons.
    std::copy_n(pad->povs.begin(), desc.povCount, out->rgdwPOV);
    std::copy_n(pad->buttons.begin(), desc.buttonCount, out->rgbButtons);
}

}  // namespace local

namespace {

using local::CInputDevice;
using local::EDeviceKind;

CInputDevice& Self(IDirectInputDevice8* device) {
    return *static_cast<CInputDevice*>(device);
}

// Each call holds the lock for its whole work, plays the due script events first and then answers a
// planned failure when the tests asked for one.
class CDeviceCall {
public:
    // Member order matters: self is bound first because guard locks the mutex reached through it.
    // The lock lasts as long as this object, so a method that calls back to the user must end its
    // scope first.
    CDeviceCall(IDirectInputDevice8* device, EVirtualCall call) : self(Self(device)), guard(self.state.lock) {
        local::PlayDueScriptEvents(self.state);
        planned = local::TakePlannedFailure(self.state, call);
    }

    CInputDevice& self;
    std::unique_lock<std::mutex> guard;
    std::optional<HRESULT> planned;
};

struct SObject {
    DWORD type;
    std::string name;
};

}  // namespace

HRESULT IDirectInputDevice8::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IDirectInputDevice8)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    *object = this;
    return win32::S_OK;
}

win32::ULONG IDirectInputDevice8::AddRef() {
    return ++Self(this).refs;
}

win32::ULONG IDirectInputDevice8::Release() {
    CInputDevice& self = Self(this);
    // The count is atomic-style bookkeeping outside the lock; the lock is taken just for the
    // deletion, since the destructor edits state.devices. The mutex belongs to the shared state,
    // so the guard can still unlock it after the device is gone.
    const win32::ULONG left = --self.refs;
    if (left == 0) {
        std::lock_guard<std::mutex> guard(self.state.lock);
        delete &self;
    }
    return left;
}

HRESULT IDirectInputDevice8::GetCapabilities(DIDEVCAPS* caps) {
    CDeviceCall call(this, EVirtualCall::GetCapabilities);
    if (call.planned) return *call.planned;
    if (caps == nullptr) return win32::E_POINTER;
    // The caller's dwSize is checked before the structure is cleared, so a wrong size leaves it
    // untouched.
    if (caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    CInputDevice& self = call.self;
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DIDEVCAPS);
    const local::SPadHardware* pad = self.Pad();
    const bool attached = self.kind == EDeviceKind::Keyboard || (pad != nullptr && pad->attached);
    caps->dwFlags = attached ? DIDC_ATTACHED : 0;
    caps->dwDevType = self.kind == EDeviceKind::Keyboard ? DI8DEVTYPE_KEYBOARD : DI8DEVTYPE_GAMEPAD;
    // One bit per axis: a mask of 0x27 has bits 0, 1, 2 and 5 set and gives 4 axes.
    caps->dwAxes = static_cast<DWORD>(std::popcount(self.desc.axisMask));
    caps->dwButtons = static_cast<DWORD>(self.desc.buttonCount);
    caps->dwPOVs = static_cast<DWORD>(self.desc.povCount);
    return DI_OK;
}

HRESULT IDirectInputDevice8::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) {
    std::vector<SObject> objects;
    {
        CDeviceCall call(this, EVirtualCall::EnumObjects);
        if (call.planned) return *call.planned;
        if (callback == nullptr || (flags & ~(DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV)) != 0)
            return DIERR_INVALIDPARAM;
        const SVirtualPadDesc& desc = call.self.desc;
        // DIDFT_ALL is 0, so a plain bit test would match nothing and it needs its own case.
        // Asking for DIDFT_RELAXIS alone lists no axes, since they are all tested as absolute.
        const auto wanted = [flags](DWORD kind) { return flags == DIDFT_ALL || (flags & kind) != 0; };
        if (wanted(DIDFT_ABSAXIS)) {
            for (int axis = 0; axis < kVirtualAxisCount; ++axis) {
                if ((desc.axisMask & (1u << axis)) == 0) continue;
                // The id joins kind and number: axis 5 becomes 0x2 | 0x500 = 0x502. SetProperty
                // rebuilds the same value to find an axis by id, so the two must agree.
                objects.push_back(
                    {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<DWORD>(axis)), local::kAxisNames[axis]});
            }
        }
        if (wanted(DIDFT_PSHBUTTON)) {
            for (int button = 0; button < desc.buttonCount; ++button) {
                objects.push_back({DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(static_cast<DWORD>(button)),
                                   "Button " + std::to_string(button)});
            }
        }
        if (wanted(DIDFT_POV)) {
            for (int pov = 0; pov < desc.povCount; ++pov) {
                objects.push_back(
                    {DIDFT_POV | DIDFT_MAKEINSTANCE(static_cast<DWORD>(pov)), "Hat " + std::to_string(pov)});
            }
        }
    }
    // The callback may call back into the device, so the lock is not held while it runs.
    for (const SObject& object : objects) {
        DIDEVICEOBJECTINSTANCE instance{};
        instance.dwSize = sizeof(instance);
        instance.dwType = object.type;
        local::CopyName(instance.tszName, object.name);
        if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
}

// The header is the start of a larger structure, so each case checks dwSize before casting to the
// full type and reading past the header.
HRESULT IDirectInputDevice8::SetProperty(DIPROPERTY property, const DIPROPHEADER* header) {
    CDeviceCall call(this, EVirtualCall::SetProperty);
    if (call.planned) return *call.planned;
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    CInputDevice& self = call.self;
    const bool wholeDevice = header->dwHow == DIPH_DEVICE && header->dwObj == 0;
    switch (property) {
        case DIPROP_BUFFERSIZE: {
            if (header->dwSize != sizeof(DIPROPDWORD) || !wholeDevice) return DIERR_INVALIDPARAM;
            if (self.kind != EDeviceKind::Keyboard) return DIERR_UNSUPPORTED;
            if (self.acquired) return DIERR_ACQUIRED;
            // A new size also throws away events already held and the overflow mark. Size 0 turns
            // buffering off, and GetDeviceData then answers DIERR_NOTBUFFERED.
            self.bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            self.buffer.clear();
            self.overflowed = false;
            return DI_OK;
        }
        case DIPROP_AXISMODE: {
            if (header->dwSize != sizeof(DIPROPDWORD) || !wholeDevice) return DIERR_INVALIDPARAM;
            if (self.kind != EDeviceKind::Pad) return DIERR_UNSUPPORTED;
            if (self.acquired) return DIERR_ACQUIRED;
            // Nothing is stored: absolute is accepted as the mode already in use, and relative is
            // refused as unsupported.
            const DWORD mode = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (mode == DIPROPAXISMODE_REL) return DIERR_UNSUPPORTED;
            return mode == DIPROPAXISMODE_ABS ? DI_OK : DIERR_INVALIDPARAM;
        }
        case DIPROP_RANGE: {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused, which keeps the span in MapAxis positive.
            // Unlike the other two properties, a range may change while acquired, and the next
            // GetDeviceState uses it.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            const local::SAxisRange wanted{range->lMin, range->lMax};
            if (wholeDevice) {
                if (self.desc.axisMask == 0) return DIERR_UNSUPPORTED;
                // Fills the entries of missing axes too, which has no effect because FillPadState
                // skips them.
                self.ranges.fill(wanted);
                return DI_OK;
            }
            if (header->dwHow != DIPH_BYID) return DIERR_INVALIDPARAM;
            for (int axis = 0; axis < kVirtualAxisCount; ++axis) {
                if ((self.desc.axisMask & (1u << axis)) != 0 &&
                    header->dwObj == (DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<DWORD>(axis)))) {
                    self.ranges[static_cast<std::size_t>(axis)] = wanted;
                    return DI_OK;
                }
            }
            return DIERR_OBJECTNOTFOUND;
        }
    }
    return DIERR_UNSUPPORTED;
}

HRESULT IDirectInputDevice8::Acquire() {
    CDeviceCall call(this, EVirtualCall::Acquire);
    if (call.planned) return *call.planned;
    CInputDevice& self = call.self;
    // GetDeviceState reads the format without a null test, so no device may become acquired
    // without one.
    if (self.format == nullptr) return DIERR_INVALIDPARAM;
    if (self.kind == EDeviceKind::Pad) {
        const local::SPadHardware* pad = self.Pad();
        if (pad == nullptr || !pad->attached) return DIERR_UNPLUGGED;
    }
    // Must come before the acquired test. Otherwise a foreground device whose window has gone
    // behind would answer DI_NOEFFECT; this way it is marked lost and refused below until the
    // window is in front again.
    self.CheckFocus();
    if (self.acquired) return DI_NOEFFECT;
    if ((self.cooperativeFlags & DISCL_FOREGROUND) != 0 && !local::WindowInFront(self.window)) {
        return DIERR_OTHERAPPHASPRIO;
    }
    self.acquired = true;
    self.lost = false;
    // Events left from an earlier acquisition are dropped, so the reader starts with fresh input.
    self.buffer.clear();
    self.overflowed = false;
    return DI_OK;
}

// Takes the lock directly, so it neither plays script events nor consumes a planned failure.
// Clearing lost makes later reads answer DIERR_NOTACQUIRED, and a device that had already lost its
// input gets DI_NOEFFECT.
HRESULT IDirectInputDevice8::Unacquire() {
    std::lock_guard<std::mutex> guard(Self(this).state.lock);
    CInputDevice& self = Self(this);
    const bool wasAcquired = self.acquired;
    self.acquired = false;
    self.lost = false;
    return wasAcquired ? DI_OK : DI_NOEFFECT;
}

HRESULT IDirectInputDevice8::GetDeviceState(DWORD cbData, void* data) {
    CDeviceCall call(this, EVirtualCall::GetDeviceState);
    if (call.planned) return *call.planned;
    if (data == nullptr) return win32::E_POINTER;
    CInputDevice& self = call.self;
    if (const HRESULT error = self.StateError(); error != DI_OK) return error;
    // Checked after the state error, so a wrong size on a device that is not acquired reports the
    // acquisition problem. The match is what guarantees room for the copy below.
    if (cbData != self.format->dwDataSize) return DIERR_INVALIDPARAM;
    if (self.kind == EDeviceKind::Keyboard) {
        std::memcpy(data, self.state.keys.data(), self.state.keys.size());
    } else {
        self.FillPadState(static_cast<DIJOYSTATE2*>(data));
    }
    return DI_OK;
}

HRESULT IDirectInputDevice8::GetDeviceData(DWORD cbObjectData, DIDEVICEOBJECTDATA* data, DWORD* count,
                                           DWORD flags) {
    CDeviceCall call(this, EVirtualCall::GetDeviceData);
    if (call.planned) return *call.planned;
    if (count == nullptr) return win32::E_POINTER;
    if (cbObjectData != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK) != 0) return DIERR_INVALIDPARAM;
    CInputDevice& self = call.self;
    if (const HRESULT error = self.StateError(); error != DI_OK) {
        *count = 0;
        return error;
    }
    if (self.bufferSize == 0) {
        *count = 0;
        return DIERR_NOTBUFFERED;
    }
    // On entry *count is the most the caller will take, even when data is null and events are only
    // discarded. With 10 events held and *count 4, the oldest 4 are taken and 6 remain.
    const std::size_t taken = std::min<std::size_t>(*count, self.buffer.size());
    if (data != nullptr) std::copy_n(self.buffer.begin(), taken, data);
    *count = static_cast<DWORD>(taken);
    const HRESULT result = self.overflowed ? DI_BUFFEROVERFLOW : DI_OK;
    // Peeking leaves both the events and the overflow mark, so the next real read sees them again;
    // a read without the flag clears the mark even if events remain.
    if ((flags & DIGDD_PEEK) == 0) {
        self.buffer.erase(self.buffer.begin(), self.buffer.begin() + static_cast<std::ptrdiff_t>(taken));
        self.overflowed = false;
    }
    return result;
}

HRESULT IDirectInputDevice8::SetDataFormat(const DIDATAFORMAT* format) {
    CDeviceCall call(this, EVirtualCall::SetDataFormat);
    if (call.planned) return *call.planned;
    CInputDevice& self = call.self;
    if (self.acquired) return DIERR_ACQUIRED;
    const DIDATAFORMAT* own = self.kind == EDeviceKind::Keyboard ? &c_dfDIKeyboard : &c_dfDIJoystick2;
    // Compares addresses, not contents: the caller must pass the global format object itself, and
    // a copy with equal fields is refused.
    if (format != own) return DIERR_INVALIDPARAM;
    self.format = format;
    return DI_OK;
}

HRESULT IDirectInputDevice8::SetCooperativeLevel(win32::HWND window, DWORD flags) {
    CDeviceCall call(this, EVirtualCall::SetCooperativeLevel);
    if (call.planned) return *call.planned;
    const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Each pair must have exactly one bit set. 0x6 (non-exclusive, foreground) passes, while 0x3
    // fails because both access bits are set and no focus bit is.
    if ((flags & ~(access | focus)) != 0 || std::popcount(access) != 1 || std::popcount(focus) != 1) {
        return DIERR_INVALIDPARAM;
    }
    const bool needsWindow = (flags & (DISCL_EXCLUSIVE | DISCL_FOREGROUND)) != 0;
    // A null window is accepted only for non-exclusive background access; a window that is given
    // must be live in every mode.
    if ((needsWindow || window != nullptr) && !win32::IsWindow(window)) return E_HANDLE;
    CInputDevice& self = call.self;
    if (self.acquired) return DIERR_ACQUIRED;
    self.cooperativeFlags = flags;
    self.window = window;
    return DI_OK;
}

HRESULT IDirectInputDevice8::Poll() {
    CDeviceCall call(this, EVirtualCall::Poll);
    if (call.planned) return *call.planned;
    CInputDevice& self = call.self;
    // The state check comes first, so the keyboard also learns of lost input here although polling
    // does nothing else for it.
    if (const HRESULT error = self.StateError(); error != DI_OK) return error;
    return self.kind == EDeviceKind::Pad ? DI_OK : DI_NOEFFECT;
}

}  // namespace dinput
