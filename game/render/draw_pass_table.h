// Least form: the table holds no draw passes; binding only flags its shader table block bound.
// The draw-pass table (BattleManagerTable slot 25): a shared one-slot base holding the shader table block
// of the draw passes.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CDrawPassTable {
public:
    static constexpr std::int32_t kBytes = 8940;

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* secondAllocator = nullptr;
    std::int32_t shaderTablesBound = 0;
};

// Creates the table in slot 25 once with its owner and second allocator; null on failure.
CDrawPassTable* CreateDrawPassTable(zuno::IMemoryAllocator* allocator,
                                    zuno::IMemoryAllocator* secondAllocator);
// Frees it and empties the slot; nothing when there is none.
void FreeDrawPassTable();
CDrawPassTable* GetDrawPassTable();
// Binds the table's shader table block.
void BindShaderTables(CDrawPassTable* table);
