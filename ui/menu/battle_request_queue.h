// Least form: requests are not processed: Push and Process only record beside their queue work, the pool
// allocation is not made (the queue is a plain global), and no progress fields are written.
// The battle interruption request queue: up to three requests of mission events (an event scene, a progress
// value pair, a progress entry) that the battle states take in order, switching to the state that plays
// each. Main thread.
#pragma once

#include <cstdint>

#include "game/battle/battle_request_service.h"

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
    // Appends {kind, value, extra} unless kCapacity entries wait or a kind 2 would follow others; 1 when
    // appended.
    int Push(std::int32_t kind, std::int32_t value, std::int32_t extra);
    // Runs the pending requests from the front.
    void Process();
    bool IsPending() const { return index < count; }

    SEntry entries[kCapacity] = {};
    std::int32_t index = 0;
    std::int32_t count = 0;
};

CBattleRequestQueue& GetBattleRequestQueue();

// The mission events' entry to the queue.
class CBattleRequestService final : public IBattleRequestService {
public:
    int QueueBattleRequest(std::int32_t kind, std::int32_t value, std::int32_t extra, int workOff) override;
};
