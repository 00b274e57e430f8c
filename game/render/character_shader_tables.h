// The character shader tables (BattleManagerTable slot 25): the parameter rows, rim colours and colour rows
// the character shaders and the unit code read, and two tables only their readers interpret, loaded once at
// start-up from their archive files.
#pragma once

#include <cstdint>

#include "game/render/character_shader_tables_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CCharacterShaderTables {
public:
    using Layout = SCharacterShaderTablesLayout;
    static constexpr std::int32_t kBytes = 8940;

    struct SRow {
        float x, y, z, w;
    };

    // Reads files 22, 23, 25, 24 (from its 17th byte) and 21, in that order, into their tables, freeing each
    // file image; 0 at the first file that is missing or shorter than its table, which failedFileId and
    // failedOffset (the byte where the file ran short; 0 for a missing file) then name. The tables loaded
    // before it stay loaded.
    int Load(zuno::IMemoryAllocator* allocator);
    // Copies one of the five files' images into its table; 0, changing nothing, for a null or short image or
    // another file id.
    int ReadTable(std::uint32_t fileId, const void* image, std::uint32_t size);

    // Row n of a row table; null for n outside 0..31.
    const SRow* GetParameterRow(std::int32_t n) const;
    const SRow* GetRimColour(std::int32_t n) const;
    const SRow* GetColourRow(std::int32_t n) const;

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* loadingAllocator = nullptr;
    SRow parameterRows[Layout::kRowCount] = {};
    SRow rimColours[Layout::kRowCount] = {};
    SRow colourRows[Layout::kRowCount] = {};
    std::uint8_t tableD[Layout::kTableDBytes] = {};
    std::uint8_t tableE[Layout::kTableEBytes] = {};
    std::uint32_t failedFileId = 0;
    std::uint32_t failedOffset = 0;
};

// Creates the tables in slot 25 once with their owner and loading allocator; null on failure.
CCharacterShaderTables* CreateCharacterShaderTables(zuno::IMemoryAllocator* allocator,
                                                    zuno::IMemoryAllocator* loadingAllocator);
// Frees them and empties the slot; nothing when there are none.
void FreeCharacterShaderTables();
CCharacterShaderTables* GetCharacterShaderTables();
