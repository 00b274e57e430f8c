// The system message state (26) and the message it shows.
#pragma once

#include <atomic>

// The text the system message state is to show; null while none is pending. Whatever has a fatal condition
// to report sets it and pushes state 26, which clears it when its box closes; the start-up content loader
// stops before its next step while it is set.
inline std::atomic<const char*> PendingSystemMessage{nullptr};
