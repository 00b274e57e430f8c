// Puts the game's generator where a test wants its next draw.
#pragma once

#include <cstdint>

#include "app/application.h"

// Sets the game's generator so that its next draw below n is `value` (0 <= value < n).
inline void SeedNextDraw(std::int32_t n, std::int32_t value) {
    for (std::uint32_t seed = 0;; ++seed) {
        const std::uint32_t next = seed * 1103515245u + 12345u;
        if (static_cast<std::int32_t>((next >> 16) % static_cast<std::uint32_t>(n)) == value) {
            RandomState.store(seed);
            return;
        }
    }
}
