// Least form: the object lists are a table of keys with their group (no box tables, meshes or reader); the
// fading list fades nothing; the record free list holds plain records.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct StageObjectListEntry {
    std::uint32_t key = 0;
    std::uint16_t group = 0;
};

class CStageObjectLists {
public:
    static constexpr std::uint32_t kRoom = 64;

    // The entry of a key, null when absent.
    const StageObjectListEntry* FindByKey(std::uint32_t key) const;
    // Adds a key with its group; false when full.
    bool Add(std::uint32_t key, std::uint16_t group);

    StageObjectListEntry entries[kRoom] = {};
    std::uint32_t count = 0;
};

// The stage object's fading-object list: objects fading out after their group was hidden.
class CStageFadingList {
public:
    static CStageFadingList* Create(zuno::IMemoryAllocator* allocator);
    void Release();
    // Fades the listed objects out and drops the finished ones.
    void Update(float dt);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint32_t count = 0;
};

// The stage object's records handed out from a free list, entry 0 first.
class CStageRecordFreeList {
public:
    static constexpr std::uint32_t kEntryCount = 64;
    struct Entry {
        Entry* next = nullptr;
        std::uint32_t words[7] = {};
    };

    static CStageRecordFreeList* Create(zuno::IMemoryAllocator* allocator);
    void Release();
    // Zeroes every entry, links them in index order and clears both counters.
    void Rebuild();

    zuno::IMemoryAllocator* allocator = nullptr;
    Entry entries[kEntryCount];
    Entry* head = nullptr;
    std::uint32_t counters[2] = {};
};
