// Records every shader-constant write that reaches the Direct3D stand-in while a log exists, whether the
// engine makes it or a constant table does on the engine's behalf, through the headless device's
// constant-call log (platform/d3d9/d3d9_headless.h). The engine's device must exist when the log is made.
// One log at a time, on the test's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace d3d9 {
class IDirect3DDevice9;
}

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

    const std::vector<SConstantCall>& Calls() const;
    void Clear();

private:
    // Moves what the device kept since the last look into `calls`.
    void Collect() const;

    d3d9::IDirect3DDevice9* device;
    mutable std::vector<SConstantCall> calls;
};

}  // namespace zuno_test
