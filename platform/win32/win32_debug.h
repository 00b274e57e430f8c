// The debugger's output channel. Headless there is no debugger: each text goes to standard error on a
// line of its own, and tests read what was written.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// Thread-safe. A null text writes nothing.
void OutputDebugStringA(const char* text);

// Test hooks: the texts written so far, and a fresh start.
std::vector<std::string> GetDebugOutputForTest();
void ResetDebugOutputForTest();

}  // namespace win32
