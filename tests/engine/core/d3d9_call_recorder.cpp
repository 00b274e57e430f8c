/*
 * Collects the Direct3D calls of the engine's device by emptying the headless device's log into a
 * list of its own. The constructor turns the log on, each query first appends what was logged
 * since the last one, and Clear drops both the pending lines and the list.
 */
#include "tests/engine/core/d3d9_call_recorder.h"

#include <utility>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_headless.h"

namespace zuno_test {

namespace {

d3d9::IDirect3DDevice9* EngineDevice() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

}  // namespace

CD3D9CallRecorder::CD3D9CallRecorder() : device(EngineDevice()) {
    d3d9::EnableCallLog(device, true);
}

CD3D9CallRecorder::~CD3D9CallRecorder() {
    // A test may have released the engine's device first; then there is nothing left to turn off.
    if (device != nullptr && EngineDevice() == device) {
        d3d9::EnableCallLog(device, false);
        // Throws away the remaining lines, so that a later recorder does not start with them.
        d3d9::TakeCallLog(device);
    }
}

void CD3D9CallRecorder::Name(const void* object, std::string name) {
    d3d9::NameForCallLog(device, object, std::move(name));
}

// The reference is to the recorder's own list, which later queries extend and Clear empties.
const std::vector<std::string>& CD3D9CallRecorder::Calls() const {
    Collect();
    return calls;
}

std::vector<std::string> CD3D9CallRecorder::CallsOf(std::string_view method) const {
    Collect();
    std::vector<std::string> lines;
    for (const std::string& line : calls) {
        // The bracket must follow the name at once, so "SetTexture" does not match
        // "SetTextureStageState("; the size test keeps that index within the line.
        if (line.size() > method.size() && line.compare(0, method.size(), method) == 0 &&
            line[method.size()] == '(') {
            lines.push_back(line);
        }
    }
    return lines;
}

void CD3D9CallRecorder::Clear() {
    d3d9::TakeCallLog(device);
    calls.clear();
}

void CD3D9CallRecorder::Collect() const {
    for (std::string& line : d3d9::TakeCallLog(device)) {
        calls.push_back(std::move(line));
    }
}

}  // namespace zuno_test
