// Least form: nodes carry no render data (a node is one word, its payload, which holds the node's tag), and
// releasing and rebuilding the pools around a device reset does nothing.
// The two tagged node pools of game rendering, whose nodes carry screen-sized render data: released
// before every device reset and rebuilt after it.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CTaggedPool {
public:
    static constexpr std::int32_t kBytes = 44;
    static constexpr int kNodeCount = 4;
    static constexpr int kPoolCount = 2;

    // A free node given the tag; null when every node is taken.
    void* Acquire(std::uint32_t tag);
    // Null while the pool is held; otherwise the payload of the node that Acquire gives for the tag, or null.
    void* AcquirePayload(std::uint32_t tag);
    // Returns the node holding that payload to the free list; nothing while the pool is held.
    void Release(void* payload);
    // Before a device reset.
    void ReleaseAll();
    // After a successful reset; 0 when the nodes cannot be rebuilt.
    int Rebuild();

    zuno::IMemoryAllocator* owner = nullptr;
    std::uint32_t nodes[kNodeCount] = {};
    bool taken[kNodeCount] = {};
    // While set, the nodes stay where they are: no payload is handed out and none comes back.
    bool held = false;
};

// Creates the first and then the second pool on the allocator; 0 when the first already exists or either
// cannot be made.
int CreateTaggedPools(zuno::IMemoryAllocator* allocator);
void ReleaseTaggedPools();
// Pool 0 (the first) or 1; null when it does not exist.
CTaggedPool* GetTaggedPool(int index);
