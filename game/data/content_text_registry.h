// The texts that installed content packages add to the game's text tables. For now a stand-in that
// records its calls and holds no entries.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CContentTextRegistry {
public:
    zuno::IMemoryAllocator* owner = nullptr;
    std::int32_t entryCount = 0;
};

// Creates the registry empty on the allocator once; null when it cannot be made.
CContentTextRegistry* CreateContentTextRegistry(zuno::IMemoryAllocator* allocator);
void ReleaseContentTextRegistry();
