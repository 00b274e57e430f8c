// Bits of the progress record's online flags word, which the online code keeps and the session and movie
// code read.
#pragma once

#include <cstdint>

struct SOnlineFlags {
    // No online messaging: the game plays on its own.
    static constexpr std::uint32_t kOffline = 0x2;
    // The second dialog argument of the screen manager's session requests (dialog kinds 4 and 5).
    static constexpr std::uint32_t kRequestOption = 0x4;
    // A session with a remote player is running.
    static constexpr std::uint32_t kPlaying = 0x10;
    // A movie skip was relayed to the other player; cleared when the movie stops.
    static constexpr std::uint32_t kSkipRelayed = 0x400;
};
