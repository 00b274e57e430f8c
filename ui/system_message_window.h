// The platform error window of online play. For now the least form: only whether the stored error means a
// lost connection.
#pragma once

#include <cstdint>

class CSystemMessageWindow {
public:
    static bool IsConnectionLost();

    // Set by the online session when its connection drops.
    static inline std::int32_t connectionLost = 0;
};
