// Least form: the window is never shown; it only tells whether the stored error means a lost connection.
// The platform error window of online play.
#pragma once

#include <cstdint>

class CSystemMessageWindow {
public:
    static bool IsConnectionLost();

    // Set by the online session when its connection drops.
    static inline std::int32_t connectionLost = 0;
};
