// Records every shader-constant write that reaches the Direct3D stand-in while a log exists, whether the
// engine makes it or a constant table does on the engine's behalf. The test executable is linked with
// --wrap for the six constant setters (see CMakeLists.txt). One log at a time, on the test's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace zuno_test {

enum class EConstantBank { Float, Int, Bool };

struct SConstantCall {
    bool vertex;
    EConstantBank bank;
    std::uint32_t start;
    std::uint32_t count;              // registers
    std::vector<float> floats;        // Float: four per register
    std::vector<std::int32_t> words;  // Int: four per register; Bool: one
};

class CConstantCallLog {
public:
    CConstantCallLog();
    ~CConstantCallLog();
    CConstantCallLog(const CConstantCallLog&) = delete;
    CConstantCallLog& operator=(const CConstantCallLog&) = delete;

    const std::vector<SConstantCall>& Calls() const { return calls; }
    void Clear() { calls.clear(); }

    // Used by the wrappers.
    static void Record(SConstantCall call);

private:
    std::vector<SConstantCall> calls;
};

}  // namespace zuno_test
