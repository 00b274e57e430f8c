// The battle parameter table (game/battle/battle_param_table_format.h): a plain table of floats that battle
// code reads by index. The game-system manager makes it at start-up and loads archive file 5858 whole into
// it.
#pragma once

#include <cstdint>

#include "game/battle/battle_param_table_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CBattleParamTable {
public:
    // Loads the archive file whole through the data pool, replacing an earlier image; 0 when the file cannot
    // be read or is shorter than its header, as if it were missing.
    int Load(std::uint32_t fileId);
    // The address of parameter i; null while no data is loaded and for an index outside the data.
    const float* GetFloat(std::int32_t i) const;
    // Frees the data and the table; nothing when there is none.
    static void Destroy();

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* dataPool = nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::int32_t loaded = 0;
};

// The table made once on the owner pool, its data to come from the data pool; the existing one when there is
// one; null on failure.
CBattleParamTable* CreateBattleParamTable(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* dataPool);
CBattleParamTable* GetBattleParamTable();
