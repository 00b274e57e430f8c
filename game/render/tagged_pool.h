// The two tagged node pools of game rendering, whose nodes carry screen-sized render data: released
// before every device reset and rebuilt after it. For now a stand-in that records its calls; a node is a
// tag word.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CTaggedPool {
public:
    static constexpr int kNodeCount = 4;
    static constexpr int kPoolCount = 2;

    // A free node given the tag; null when every node is taken.
    void* Acquire(std::uint32_t tag);
    // Returns the node holding that payload to the free list.
    void Release(void* payload);
    // Before a device reset.
    void ReleaseAll();
    // After a successful reset; 0 when the nodes cannot be rebuilt.
    int Rebuild();

    zuno::IMemoryAllocator* owner = nullptr;
    std::uint32_t nodes[kNodeCount] = {};
    bool taken[kNodeCount] = {};
};

// Creates the first and then the second pool on the allocator; 0 when the first already exists or either
// cannot be made.
int CreateTaggedPools(zuno::IMemoryAllocator* allocator);
void ReleaseTaggedPools();
// Pool 0 (the first) or 1; null when it does not exist.
CTaggedPool* GetTaggedPool(int index);
