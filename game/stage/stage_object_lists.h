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

// The stage object's spare record pool: 128 records on a free list, the first record at the head. Nothing in
// the map-object code takes records from it; the stage decides their meaning.
class CStagePool {
public:
    static constexpr std::uint32_t kCapacity = 128;
    struct Record {
        std::uint32_t words[3];
        Record* next;  // the free-list link, in the record's fourth word
        std::uint32_t more[4];
    };

    // A pool on the allocator (the engine's when null), tag 43; null, with nothing kept, on failure.
    static CStagePool* Create(zuno::IMemoryAllocator* allocator);
    void Release();
    // Zeroes every record, links them all in index order and clears the second head.
    void Reset();

    zuno::IMemoryAllocator* allocator = nullptr;
    Record* records = nullptr;
    std::uint32_t capacity = kCapacity;
    Record* head = nullptr;
    Record* secondHead = nullptr;
};
