// The process-wide table that maps shader-name hashes back to names. It exists only after the game creates
// it; model reading appends each new name while there is room, and the game's shader resolver looks names
// up. Changed and searched under the engine's global lock, since models load on loading threads.
#pragma once

#include <cstdint>

namespace zuno {

class IMemoryAllocator;

struct S_SHADER_NAME_ENTRY {
    std::uint32_t hash;
    char name[32];
};

struct S_SHADER_NAME_REGISTRY {
    static constexpr std::uint32_t kAllocationTag = 7;

    // Creates the registry with room for capacity names (allocator null: the default allocator); an
    // existing registry is kept as it is. Null when the allocation fails.
    static S_SHADER_NAME_REGISTRY* Create(std::uint32_t capacity, IMemoryAllocator* allocator);
    // Frees the registry; nothing when there is none.
    static void Release();

    S_SHADER_NAME_ENTRY* Entries() { return reinterpret_cast<S_SHADER_NAME_ENTRY*>(this + 1); }

    IMemoryAllocator* allocator;
    std::uint32_t capacity;
    std::uint32_t count;
};

// Appends {hash, name} when the registry exists, has room and lacks the hash; the name is read up to its
// NUL or nameBytes bytes and kept to 31 characters. Any thread.
void RegisterShaderName(std::uint32_t hash, const char* name, std::uint32_t nameBytes);
// The name of the first entry with the hash, or null (also without a registry). The name stays valid
// until the registry is released. Any thread.
const char* FindShaderName(std::uint32_t key);

}  // namespace zuno
