// Records the engine's calls into the Direct3D stand-in, one line per call, while a recorder exists. The
// test executable is linked with --wrap for each recorded method (see CMakeLists.txt), so that calls from
// the engine's library reach the wrappers in d3d9_call_recorder.cpp before the stand-in; calls the
// stand-in makes to itself are not seen. One recorder at a time, on the test's thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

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
    const std::vector<std::string>& Calls() const { return calls; }
    // The lines of one method, in order.
    std::vector<std::string> CallsOf(std::string_view method) const;
    void Clear() { calls.clear(); }

    // Used by the wrappers.
    static CD3D9CallRecorder* Active();
    std::string NameOf(const void* object) const;
    void Record(std::string line) { calls.push_back(std::move(line)); }

private:
    std::vector<std::string> calls;
    std::map<const void*, std::string> names;
};

}  // namespace zuno_test
