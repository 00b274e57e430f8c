// Finding a window by its class, also among the windows of the user's other running processes of this
// program, so that a second start can bring the first one forward and end.
#pragma once

#include "platform/win32/win32_types.h"

namespace win32 {

// This process's own windows first; then the process that published the class under the platform
// home (a lock and a local socket per class). Another process's window comes back as a stand-in on
// which IsIconic, ShowWindow, SetForegroundWindow and GetLastActivePopup act in that process. Null when
// none is found.
HWND FindWindowA(const char* className, const char* windowName);

}  // namespace win32
