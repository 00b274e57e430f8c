// The stage's objects whose health the area gauge shows while a player stands near one: per object its index
// among the stage's map objects, a near flag per player entry, its health and its maximum health. The stage
// code that owns the objects keeps the entries current; the HUD only reads them. Main thread only.
#pragma once

#include <cstdint>

class CStageGaugeObjects {
public:
    static constexpr std::int32_t kMaxObjects = 8;
    // Player entries 0 and 1, and the network peer's entry 2.
    static constexpr std::int32_t kPlayerEntries = 3;
    struct SEntry {
        std::int32_t objectIndex;
        std::uint8_t nearPlayer[kPlayerEntries];
        std::int32_t health;
        std::int32_t maxHealth;
    };

    // Lists an object, no player near; null when the list is full.
    SEntry* Add(std::int32_t objectIndex, std::int32_t health, std::int32_t maxHealth);
    void Clear() { count = 0; }
    // The first listed object the player entry stands near; null when none (or for an entry past the table).
    const SEntry* FindNear(std::uint32_t playerEntry) const;

    std::int32_t count = 0;
    SEntry entries[kMaxObjects] = {};
};
