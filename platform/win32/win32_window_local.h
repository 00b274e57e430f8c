// What the message box and single-instance modules need of the window module.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

namespace win32 {

struct SRemoteWindow;

// The first live window of this process (creation order) of that class (case-insensitive, or an atom)
// and, when a name is given, of exactly that title; null matches anything. Thread-safe.
HWND FindLocalWindow(const char* className, const char* windowName);

// Every window of this process has a serial number, never reused; 0 for none.
std::uint64_t GetWindowSerial(HWND window);
HWND GetWindowBySerial(std::uint64_t serial);

// The stand-in for a window of another process: one per remote window, kept for the life of the
// process. The calls that make sense remotely (IsIconic, ShowWindow, SetForegroundWindow,
// GetLastActivePopup, IsWindow) go to its process; the others fail with ERROR_ACCESS_DENIED.
HWND GetRemoteWindowProxy(const SRemoteWindow& address);

// True on the calling thread while it dispatches the WM_CLOSE the platform posted itself (the frame
// limit of a headless run): the quit question is then answered Yes.
bool IsPlatformClosingWindow();

}  // namespace win32
