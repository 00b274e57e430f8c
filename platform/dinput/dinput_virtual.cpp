/*
 * Keeps one process-wide state of simulated controllers and a keyboard. The public functions at
 * the end take the state's mutex before they touch it; the helpers in the local namespace take no
 * lock and need it held by their caller. A pad's port is its index in the state's list, and
 * unplugging clears a flag instead of removing the entry, so ports hold until a reset empties the
 * list. Key changes and lost input are also passed on to the devices.
 */
#include "platform/dinput/dinput_virtual.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/dinput/dinput_local.h"

namespace dinput {

namespace local {

namespace {

// The first field is port + 1, so port 0 gives 1 and no two ports share an id; after a reset the
// same ports give the same ids again.
GUID PadInstanceGuid(int port) {
    return GUID{static_cast<DWORD>(port) + 1u, 0x5648, 0x0001, {'V', 'P', 'A', 'D', 0, 0, 0, 0}};
}

// Depends on the model only, so two pads of one model share it: vendor 0x1234 with product 0x5678
// gives 0x56781234 in the first field.
GUID PadProductGuid(WORD vendorId, WORD productId) {
    return GUID{static_cast<DWORD>(vendorId) | (static_cast<DWORD>(productId) << 16),
                0,
                0,
                {0, 0, 'V', 'H', 'P', 'R', 'O', 'D'}};
}

SPadHardware* FindPad(SInputState& state, int port) {
    if (port < 0 || static_cast<std::size_t>(port) >= state.pads.size()) return nullptr;
    return &state.pads[static_cast<std::size_t>(port)];
}

// Keyboard devices match whatever the port, so callers pass -1 for them. The action must not
// change the device list, which the loop is walking.
template <typename TAction>
void ForEachDeviceOf(SInputState& state, EDeviceKind kind, int port, TAction action) {
    for (CInputDevice* device : state.devices) {
        if (device->kind == kind && (kind == EDeviceKind::Keyboard || device->port == port)) action(*device);
    }
}

}  // namespace

SInputState& InputState() {
    static SInputState state;
    return state;
}

// Uses up one planned failure per call: with a count of 2 the first two calls get the stored
// result and the third an empty optional, the sign to carry on.
std::optional<HRESULT> TakePlannedFailure(SInputState& state, EVirtualCall call) {
    const auto index = static_cast<std::size_t>(call);
    if (state.failureCounts[index] <= 0) return std::nullopt;
    --state.failureCounts[index];
    return state.failureResults[index];
}

int AttachPad(SInputState& state, const SVirtualPadDesc& desc) {
    if (desc.buttonCount < 0 || desc.buttonCount > kVirtualMaxButtons || desc.povCount < 0 ||
        desc.povCount > kVirtualMaxPovs) {
        return -1;
    }
    const int port = static_cast<int>(state.pads.size());
    SPadHardware pad;
    pad.desc = desc;
    // Eight axes give the mask 0xFF, which drops bits that name no axis.
    pad.desc.axisMask &= (1u << kVirtualAxisCount) - 1u;
    pad.instance = PadInstanceGuid(port);
    pad.product = PadProductGuid(desc.vendorId, desc.productId);
    state.pads.push_back(std::move(pad));
    return port;
}

// Plugging back in only sets the flag: axes, hats and buttons keep their last values, and no
// device is given its input back here.
bool SetPadAttached(SInputState& state, int port, bool attached) {
    SPadHardware* pad = FindPad(state, port);
    if (pad == nullptr) return false;
    pad->attached = attached;
    if (!attached)
        ForEachDeviceOf(state, EDeviceKind::Pad, port, [](CInputDevice& device) { device.LoseInput(); });
    return true;
}

bool SetPadAxis(SInputState& state, int port, EVirtualAxis axis, float value) {
    SPadHardware* pad = FindPad(state, port);
    const auto index = static_cast<int>(axis);
    if (pad == nullptr || index < 0 || index >= kVirtualAxisCount) return false;
    // NaN must go first: std::clamp would let it through, and std::lround has no defined result
    // for it.
    if (std::isnan(value)) value = 0.0f;
    // -1.0 becomes -32768, 1.0 becomes 32767, and 0.5 becomes 16384, since 16383.5 rounds away
    // from zero.
    value = std::clamp(value, -1.0f, 1.0f);
    // Full deflection either way reaches the end of the physical range exactly.
    pad->axes[static_cast<std::size_t>(index)] =
        static_cast<LONG>(std::lround(value < 0.0f ? value * 32768.0f : value * 32767.0f));
    return true;
}

bool SetPadPov(SInputState& state, int port, int pov, DWORD value) {
    SPadHardware* pad = FindPad(state, port);
    if (pad == nullptr || pov < 0 || pov >= kVirtualMaxPovs) return false;
    pad->povs[static_cast<std::size_t>(pov)] = value;
    return true;
}

bool SetPadButton(SInputState& state, int port, int button, bool down) {
    SPadHardware* pad = FindPad(state, port);
    if (pad == nullptr || button < 0 || button >= kVirtualMaxButtons) return false;
    pad->buttons[static_cast<std::size_t>(button)] = down ? 0x80 : 0x00;
    return true;
}

void SetKey(SInputState& state, BYTE scanCode, bool down) {
    state.keys[scanCode] = down ? 0x80 : 0x00;
    const DWORD sequence = ++state.sequence;
    ForEachDeviceOf(state, EDeviceKind::Keyboard, -1,
                    [&](CInputDevice& device) { device.BufferKey(scanCode, down, sequence); });
}

}  // namespace local

using local::InputState;
using local::SInputState;

int AttachVirtualPad(const SVirtualPadDesc& desc) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::AttachPad(state, desc);
}

bool DetachVirtualPad(int port) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::SetPadAttached(state, port, false);
}

bool ReattachVirtualPad(int port) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::SetPadAttached(state, port, true);
}

bool SetVirtualPadAxis(int port, EVirtualAxis axis, float value) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::SetPadAxis(state, port, axis, value);
}

bool SetVirtualPadPov(int port, int pov, DWORD value) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::SetPadPov(state, port, pov, value);
}

bool SetVirtualPadButton(int port, int button, bool down) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    return local::SetPadButton(state, port, button, down);
}

void PushVirtualKey(BYTE scanCode, bool down) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    local::SetKey(state, scanCode, down);
}

bool LoseVirtualPad(int port) {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Checked here because the loop cannot report an unknown port, and -1 would match the pad
    // devices a reset has cut off.
    if (port < 0 || static_cast<std::size_t>(port) >= state.pads.size()) return false;
    local::ForEachDeviceOf(state, local::EDeviceKind::Pad, port,
                           [](local::CInputDevice& device) { device.LoseInput(); });
    return true;
}

void LoseVirtualKeyboard() {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    local::ForEachDeviceOf(state, local::EDeviceKind::Keyboard, -1,
                           [](local::CInputDevice& device) { device.LoseInput(); });
}

void FailVirtualCalls(EVirtualCall call, HRESULT result, int count) {
    const auto index = static_cast<std::size_t>(call);
    if (index >= static_cast<std::size_t>(EVirtualCall::Count)) return;
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A new plan replaces what is left of the old one, and a count of 0 or less cancels it.
    state.failureCounts[index] = std::max(count, 0);
    state.failureResults[index] = result;
}

void ResetVirtualInput() {
    SInputState& state = InputState();
    std::lock_guard<std::mutex> guard(state.lock);
    for (local::CInputDevice* device : state.devices) {
        if (device->kind != local::EDeviceKind::Pad) continue;
        device->LoseInput();
        // Attaching starts again at port 0 after a reset, so a device that kept its old port would
        // follow a new, unrelated pad.
        device->port = -1;
    }
    state.pads.clear();
    // No key-up events are buffered for the keys cleared here, and the sequence number runs on.
    state.keys.fill(0);
    state.failureCounts.fill(0);
    state.script = local::SScriptPlayer{};
}

}  // namespace dinput
