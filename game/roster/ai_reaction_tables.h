// Least form: no list is loaded and the container holds no set; every load succeeds without data.
// The AI's reaction lists, one battle-wide container: per AI parameter row a state-update list (list A) and
// a state-execution list (list B), and the surround patterns.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CAiReactionTables {
public:
    // Clears every set and the pattern list.
    void Init();
    // Frees every loaded block.
    void ReleaseAll();
    // Loads the row's list, or succeeds at once when it is loaded; 1, or 0 on failure.
    int LoadListA(std::uint32_t row, zuno::IMemoryAllocator* allocator);
    int LoadListB(std::uint32_t row, zuno::IMemoryAllocator* allocator);
    int LoadSurroundPatterns(zuno::IMemoryAllocator* allocator);

    zuno::IMemoryAllocator* allocator = nullptr;
};
