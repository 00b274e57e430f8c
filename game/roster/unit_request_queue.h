// A queue of unit requests of the roster's budget cycle: one for team 0 (200 entries), one for the other
// teams (600). Header and entries come from the roster's allocator with the game's tag.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

struct UnitRequestRecord;

struct UnitRequestQueue {
    struct Entry {
        float priority;
        // The queue's count when the entry was queued.
        std::uint32_t sequence;
        UnitRequestRecord* record;
    };

    // Null when the header or the entries cannot be allocated (nothing is kept then).
    static UnitRequestQueue* Create(zuno::IMemoryAllocator* allocator, std::uint32_t capacity);
    // Returns the entries and the header; nothing for null.
    static void Destroy(UnitRequestQueue* queue);
    // Ascending by priority; equal priorities keep no defined order.
    void Sort();

    zuno::IMemoryAllocator* owner = nullptr;
    Entry* entries = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};
