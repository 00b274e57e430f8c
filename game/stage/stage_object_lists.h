// Least form: the object lists are a table of keys with their group; no box tables, meshes or reader.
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
