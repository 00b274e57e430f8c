/*
 * Makes the interface object through DirectInput8Create, then lists devices and creates them by
 * instance GUID. The object holds nothing but its reference count: pads, planned failures and
 * script events live in the shared state from local::InputState(), reached under its lock.
 * EnumDevices hands its callback the instance GUIDs that CreateDevice later matches, either the
 * keyboard's fixed one or that of a pad, whose index in state.pads becomes the device's port.
 */
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dinput/dinput_local.h"

namespace dinput {

// These ids share every field but the third, which must stay distinct because IsEqualGUID is what
// tells interfaces and devices apart.
const GUID IID_IDirectInput8 = {0x5648494E, 0x0008, 0x0001, {'V', 'H', 'D', 'I', 'N', 'P', 'U', 'T'}};
const GUID IID_IDirectInputDevice8 = {0x5648494E, 0x0008, 0x0002, {'V', 'H', 'D', 'I', 'N', 'P', 'U', 'T'}};
const GUID GUID_SysKeyboard = {0x5648494E, 0x0008, 0x0003, {'V', 'H', 'D', 'I', 'N', 'P', 'U', 'T'}};

namespace local {

GUID KeyboardProductGuid() {
    return GUID{0x5648494E, 0x0008, 0x0004, {'V', 'H', 'D', 'I', 'N', 'P', 'U', 'T'}};
}

}  // namespace local

namespace {

class CDirectInput8 final : public IDirectInput8 {
public:
    std::atomic<win32::ULONG> refs{1};
};

// The cast holds because DirectInput8Create builds a CDirectInput8, and the interface's protected
// constructor keeps it from being created on its own.
CDirectInput8& Self(IDirectInput8* object) {
    return *static_cast<CDirectInput8*>(object);
}

struct SEnumeratedDevice {
    GUID instance;
    GUID product;
    DWORD type;
    std::string name;
};

}  // namespace

HRESULT IDirectInput8::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    if (!win32::IsEqualGUID(iid, IID_IDirectInput8)) {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    *object = this;
    return win32::S_OK;
}

win32::ULONG IDirectInput8::AddRef() {
    return ++Self(this).refs;
}

win32::ULONG IDirectInput8::Release() {
    // The atomic decrement yields the new count, so just one thread sees 0 and deletes; the count
    // is kept in a local because the object may be gone by the return.
    const win32::ULONG left = --Self(this).refs;
    if (left == 0) delete &Self(this);
    return left;
}

HRESULT IDirectInput8::CreateDevice(REFGUID instance, IDirectInputDevice8** device, win32::IUnknown* outer) {
    local::SInputState& state = local::InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    local::PlayDueScriptEvents(state);
    // A planned failure is taken before the arguments are checked, so *device keeps its old value
    // on this path.
    if (const std::optional<HRESULT> planned = local::TakePlannedFailure(state, EVirtualCall::CreateDevice)) {
        return *planned;
    }
    if (device == nullptr) return win32::E_POINTER;
    *device = nullptr;
    if (outer != nullptr) return DIERR_NOAGGREGATION;
    if (win32::IsEqualGUID(instance, GUID_SysKeyboard)) {
        *device = new local::CInputDevice(state, local::EDeviceKind::Keyboard, -1);
        return DI_OK;
    }
    // Attachment is not checked, so a device can be made for an unplugged pad; its Acquire answers
    // DIERR_UNPLUGGED until the pad is attached.
    for (std::size_t port = 0; port < state.pads.size(); ++port) {
        if (win32::IsEqualGUID(instance, state.pads[port].instance)) {
            *device = new local::CInputDevice(state, local::EDeviceKind::Pad, static_cast<int>(port));
            return DI_OK;
        }
    }
    return DIERR_DEVICENOTREG;
}

HRESULT IDirectInput8::EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* context,
                                   DWORD flags) {
    // The entries are copies, so the walk after the lock is released does not touch state.pads,
    // which may change meanwhile.
    std::vector<SEnumeratedDevice> found;
    {
        local::SInputState& state = local::InputState();
        std::lock_guard<std::mutex> guard(state.lock);
        local::PlayDueScriptEvents(state);
        if (const std::optional<HRESULT> planned =
                local::TakePlannedFailure(state, EVirtualCall::EnumDevices)) {
            return *planned;
        }
        // Classes 1 and 2 pass this check, match neither branch below and end in DI_OK without a
        // callback.
        if (callback == nullptr || devType > DI8DEVCLASS_GAMECTRL || (flags & ~DIEDFL_ATTACHEDONLY) != 0) {
            return DIERR_INVALIDPARAM;
        }
        if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_KEYBOARD) {
            found.push_back(
                {GUID_SysKeyboard, local::KeyboardProductGuid(), DI8DEVTYPE_KEYBOARD, "Keyboard"});
        }
        if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL) {
            for (const local::SPadHardware& pad : state.pads) {
                if (!pad.attached && (flags & DIEDFL_ATTACHEDONLY) != 0) continue;
                found.push_back({pad.instance, pad.product, DI8DEVTYPE_GAMEPAD, pad.desc.name});
            }
        }
    }
    // The callback creates devices, so the lock is not held while it runs.
    for (const SEnumeratedDevice& device : found) {
        DIDEVICEINSTANCE instance{};
        instance.dwSize = sizeof(instance);
        instance.guidInstance = device.instance;
        instance.guidProduct = device.product;
        instance.dwDevType = device.type;
        // Cuts the name to 259 characters; the zeroed instance supplies the terminator.
        const std::size_t length = std::min(device.name.size(), kMaxPathChars - 1);
        std::memcpy(instance.tszInstanceName, device.name.data(), length);
        std::memcpy(instance.tszProductName, device.name.data(), length);
        if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
}

HRESULT DirectInput8Create(win32::HINSTANCE /*instance*/, DWORD version, REFIID iid, void** out,
                           win32::IUnknown* outer) {
    if (out == nullptr) return win32::E_POINTER;
    *out = nullptr;
    {
        local::SInputState& state = local::InputState();
        std::lock_guard<std::mutex> guard(state.lock);
        // No script events are played here; a planned failure is taken after *out has been
        // cleared.
        if (const std::optional<HRESULT> planned = local::TakePlannedFailure(state, EVirtualCall::Create)) {
            return *planned;
        }
    }
    // Only 0x0800 passes: 0x0700 is answered as too old and 0x0801 as too new.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (outer != nullptr) return DIERR_NOAGGREGATION;
    if (!win32::IsEqualGUID(iid, IID_IDirectInput8)) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8*>(new CDirectInput8);
    return DI_OK;
}

}  // namespace dinput
