// The single-instance rendezvous between processes of the same user: what the window module calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win32_types.h"

namespace win32 {

// Where a window of another process is reached: its process's socket for the class under the
// platform home, the process id and the window's serial number there.
struct SRemoteWindow {
    std::string home;
    std::string socketName;
    std::int64_t processId;
    std::uint64_t serial;
};

// Makes this process the one that answers for the class, unless a live process already does.
// Idempotent; failures leave the class unpublished.
void PublishWindowClass(const std::string& className);
// Stops answering for the class and releases its lock, when this process answers for it.
void WithdrawWindowClass(const std::string& className);

// Asks the live process that answers for the class (a stale lock of a dead one does not count).
bool FindRemoteWindow(const char* className, const char* windowName, SRemoteWindow& found);

enum class ERemoteCall { Foreground, Show, Iconic };
// Runs the call on the window in its own process; false when the process cannot be reached or no
// longer has the window.
bool CallRemoteWindow(const SRemoteWindow& window, ERemoteCall call, INT argument, INT& answer);

}  // namespace win32
