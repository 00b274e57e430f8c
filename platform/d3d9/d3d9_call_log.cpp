// The call logs tests turn on: one line per watched call, such as "SetRenderTarget(1, null)", and each
// shader-constant call with its values.
#include "platform/d3d9/d3d9_device_local.h"

#include <cstdio>
#include <sstream>

namespace d3d9 {

// Builds the whole line under the guard and appends it in one step, so that lines from several
// callers do not mix. A clear of the target alone to opaque black reads "Clear(1, 0xff000000, 1,
// 0)".
void CDevice::LogCall(const char* method, std::initializer_list<SCallArg> args) {
    auto guard = Guard();
    // Clear tests the switch before it builds its arguments; it is tested again here, as the log
    // may have been turned off in between.
    if (!CallLogOn()) {
        return;
    }
    std::ostringstream line;
    line << method << '(';
    const char* separator = "";
    for (const SCallArg& arg : args) {
        line << separator;
        separator = ", ";
        switch (arg.kind) {
            case SCallArg::EKind::Number:
                line << arg.number;
                break;
            case SCallArg::EKind::Hex: {
                // "0x", at most eight digits and the terminator need 11 bytes.
                char text[16];
                std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(arg.number));
                line << text;
                break;
            }
            case SCallArg::EKind::Float:
                line << arg.real;
                break;
            case SCallArg::EKind::Object: {
                const auto name = callLogNames.find(arg.object);
                line << (arg.object == nullptr        ? "null"
                         : name != callLogNames.end() ? name->second.c_str()
                                                      : "?");
                break;
            }
        }
    }
    line << ')';
    callLogLines.push_back(line.str());
}

void CDevice::LogConstantCall(EConstantBank bank, UINT start, UINT count, const void* values,
                              UINT wordsPerRegister) {
    auto guard = Guard();
    if (!ConstantCallLogOn()) {
        return;
    }
    // Recorded even when the values are null: such a call stays in the log with an empty list.
    SConstantCall& call = constantCalls.emplace_back(SConstantCall{bank, start, count, {}});
    if (values != nullptr) {
        const auto* words = static_cast<const DWORD*>(values);
        // The count is widened before the product so that it cannot wrap in 32 bits where size_t
        // is wider. Two registers of four words copy eight DWORDs.
        call.values.assign(words, words + std::size_t{count} * wordsPerRegister);
    }
}

void EnableCallLog(IDirect3DDevice9* device, bool enable) {
    if (device == nullptr) {
        return;
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    // Only the step from off to on clears. Enabling a running log keeps its lines, and disabling
    // leaves them for TakeCallLog.
    if (enable && !impl.CallLogOn()) {
        impl.callLogLines.clear();
        impl.callLogNames.clear();
    }
    impl.callLogOn.store(enable, std::memory_order_relaxed);
}

void NameForCallLog(IDirect3DDevice9* device, const void* object, std::string name) {
    if (device == nullptr || object == nullptr) {
        return;
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    // Names go by address, and a second name for an address replaces the first. They must be given
    // after EnableCallLog, which drops the earlier ones when it turns the log on.
    impl.callLogNames[object] = std::move(name);
}

std::vector<std::string> TakeCallLog(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return {};
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    std::vector<std::string> lines;
    // The swap empties the log without copying it; the names and the switch stay as they are.
    lines.swap(impl.callLogLines);
    return lines;
}

void EnableConstantCallLog(IDirect3DDevice9* device, bool enable) {
    if (device == nullptr) {
        return;
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    // As in EnableCallLog, turning on a log that already runs loses nothing.
    if (enable && !impl.ConstantCallLogOn()) {
        impl.constantCalls.clear();
    }
    impl.constantCallLogOn.store(enable, std::memory_order_relaxed);
}

std::vector<SConstantCall> TakeConstantCallLog(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return {};
    }
    CDevice& impl = DeviceOf(*device);
    auto guard = impl.Guard();
    std::vector<SConstantCall> calls;
    calls.swap(impl.constantCalls);
    return calls;
}

}  // namespace d3d9
