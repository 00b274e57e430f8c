// The holder of the battle set-up override table (game/battle/override_table_format.h): at start-up it
// takes the image of archive file 5858 on its own allocator and flags it loaded. Reading the table's
// contents comes with the battle set-up code.
#pragma once

#include <cstdint>

#include "game/battle/override_table_format.h"

namespace zuno {
class IMemoryAllocator;
}

class COverrideTableHolder {
public:
    static constexpr std::int32_t kBytes = 20;

    // Loads the archive file into the holder through its allocator, replacing an earlier image; 0 when the
    // file cannot be read.
    int Load(std::uint32_t fileId);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    std::int32_t loaded = 0;
};

// Creates the holder once on the allocator (pool 5); null on failure.
COverrideTableHolder* CreateOverrideTableHolder(zuno::IMemoryAllocator* allocator);
// Frees the table and the holder; nothing when there is none.
void ReleaseOverrideTable();
COverrideTableHolder* GetOverrideTableHolder();
