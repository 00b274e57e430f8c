// Records the calls the engine's graphics device makes on its Direct3D device while a recorder exists,
// one line per call, through the headless device's call log (platform/d3d9/d3d9_headless.h lists the
// calls and the form of the lines). The engine's device must exist when the recorder is made. One
// recorder at a time, on the test's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace d3d9 {
class IDirect3DDevice9;
}

namespace zuno_test {

class CD3D9CallRecorder {
public:
    CD3D9CallRecorder();
    ~CD3D9CallRecorder();
    CD3D9CallRecorder(const CD3D9CallRecorder&) = delete;
    CD3D9CallRecorder& operator=(const CD3D9CallRecorder&) = delete;

    // Objects are written by these names; null is "null", an unnamed object "?".
    void Name(const void* object, std::string name);
    // Lines such as "SetRenderState(208, 6)", "SetRenderTarget(1, null)", "LockVertexBuffer(0, 0, 0x2000)".
    const std::vector<std::string>& Calls() const;
    // The lines of one method, in order.
    std::vector<std::string> CallsOf(std::string_view method) const;
    void Clear();

private:
    // Moves what the device logged since the last look into `calls`.
    void Collect() const;

    d3d9::IDirect3DDevice9* device;
    mutable std::vector<std::string> calls;
};

}  // namespace zuno_test
