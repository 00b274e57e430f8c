// Least form: requests are not created from mission events nor processed: Process only records, the pool
// allocation is not made (the queue is a plain global), and no progress fields are written.
// The battle interruption request queue: up to three requests of mission events (an event scene, a progress
// value pair, a progress entry) that the battle states take in order, switching to the state that plays
// each. Main thread.
#pragma once

#include <cstdint>

class CBattleRequestQueue {
public:
    static constexpr std::int32_t kCapacity = 3;
    // Entry kinds.
    static constexpr std::int32_t kKindEventScene = 0;
    static constexpr std::int32_t kKindProgressValue = 1;
    static constexpr std::int32_t kKindProgressEntry = 2;
    static constexpr std::int32_t kKindConsumed = 3;

    struct SEntry {
        std::int32_t kind;
        std::int32_t value;
        std::int32_t extra;
    };

    // Every entry consumed, nothing pending.
    void Reset();
    // Copies the front entry to out (when given), consumes it and resets the queue once it is empty; 1, or 0
    // when nothing was pending.
    int Pop(SEntry* out);
    // Runs the pending requests from the front.
    void Process();
    bool IsPending() const { return index < count; }

    SEntry entries[kCapacity] = {};
    std::int32_t index = 0;
    std::int32_t count = 0;
};

CBattleRequestQueue& GetBattleRequestQueue();
