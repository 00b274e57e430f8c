// The lobby object of the network system: its first word is the lobby state, which the lobby's own steps
// move and the system message window reads.
#pragma once

#include <cstdint>

class COnlineLobby {
public:
    static constexpr std::int32_t kStateDone = 2;
    static constexpr std::int32_t kStateSearching = 3;
    static constexpr std::int32_t kStateJoining = 4;

    // 2 done; 3 and 4 in progress; any other value failed.
    std::int32_t state = 0;
};
