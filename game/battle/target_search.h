// The lock-on's search for the nearest units: the nine best distances found so far and their counters.
#pragma once

#include <cstdint>

class CTargetSearch {
public:
    static constexpr int kBest = 9;
    static constexpr float kNoDistance = 100000.0f;
    static constexpr std::int32_t kDefaultLimit = 128;

    // Ready for a new search: no distance found, no best entry, the default limit and counters at 0.
    void Reset();

    std::uint8_t head[16] = {};
    float bestDistances[kBest] = {};
    std::int32_t bestIndex = -1;
    // How many units the search may look at.
    std::int32_t limit = kDefaultLimit;
    // Units looked at and units kept.
    std::int32_t examined = 0;
    std::int32_t found = 0;
};
