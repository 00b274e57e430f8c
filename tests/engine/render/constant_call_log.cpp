/*
 * Turns the headless device's log of shader-constant writes into records with float or
 * signed-integer values that a test can compare. The constructor switches logging on. A look
 * through Calls moves what the device has logged into the object's own list, so results accumulate
 * until Clear empties both. The destructor switches logging off and throws away the rest, provided
 * the engine still has the same device.
 */
#include "tests/engine/render/constant_call_log.h"

#include <bit>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_headless.h"

namespace zuno_test {
namespace {

d3d9::IDirect3DDevice9* EngineDevice() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

SConstantCall FromDevice(const d3d9::SConstantCall& logged) {
    using Bank = d3d9::EConstantBank;
    const Bank bank = logged.bank;
    const bool vertex = bank == Bank::VertexFloat || bank == Bank::VertexInt || bank == Bank::VertexBool;
    SConstantCall call{vertex, EConstantBank::Bool, logged.start, logged.count, {}, {}};
    if (bank == Bank::VertexFloat || bank == Bank::PixelFloat) {
        call.bank = EConstantBank::Float;
        // The log holds raw 32-bit words, so the bit pattern is reinterpreted: 0x3F800000 becomes
        // 1.0f, where a numeric conversion would give 1065353216.0f.
        for (const d3d9::DWORD word : logged.values) call.floats.push_back(std::bit_cast<float>(word));
        return call;
    }
    if (bank == Bank::VertexInt || bank == Bank::PixelInt) call.bank = EConstantBank::Int;
    for (const d3d9::DWORD word : logged.values) call.words.push_back(std::bit_cast<std::int32_t>(word));
    return call;
}

}  // namespace

CConstantCallLog::CConstantCallLog() : device(EngineDevice()) {
    d3d9::EnableConstantCallLog(device, true);
}

CConstantCallLog::~CConstantCallLog() {
    // A test may have released the engine's device first; then there is nothing left to turn off.
    if (device != nullptr && EngineDevice() == device) {
        d3d9::EnableConstantCallLog(device, false);
        d3d9::TakeConstantCallLog(device);
    }
}

const std::vector<SConstantCall>& CConstantCallLog::Calls() const {
    Collect();
    return calls;
}

void CConstantCallLog::Clear() {
    // Taking the log and dropping the result keeps writes made since the last Calls out of the
    // next one.
    d3d9::TakeConstantCallLog(device);
    calls.clear();
}

void CConstantCallLog::Collect() const {
    for (const d3d9::SConstantCall& logged : d3d9::TakeConstantCallLog(device)) {
        calls.push_back(FromDevice(logged));
    }
}

}  // namespace zuno_test
