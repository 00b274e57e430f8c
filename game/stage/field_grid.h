// Least form: the field grid is its cell pointer and size with two link tables; no reader fills them.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct FieldGridLinkTable {
    const std::uint8_t* records = nullptr;
    std::uint16_t count = 0;
};

struct FieldGrid {
    static constexpr std::uint32_t kLinkRecordBytes = 8;

    // Writable: the navigation grid's one-way links set and clear the cells' edge walls.
    std::uint8_t* cells = nullptr;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    FieldGridLinkTable links[2];
    // Arrays the link reader allocates.
    void* arrays = nullptr;

    // ---- the squads' position commit ----
    static constexpr std::uint32_t kCellBytes = 8;
    // Cell flag byte 1: the sub-cell may be used for placement.
    static constexpr std::uint8_t kPlacementFlag = 0x10;
    // Bytes from cells to the end of the loaded section: what a cell read may reach.
    std::uint32_t size = 0;
};

// The stage's field grid record.
FieldGrid* GetFieldGrid();
// Frees the arrays and clears the record.
void FreeFieldGrid(zuno::IMemoryAllocator* allocator);
// A record of table 0 or 1; the table's first when the index is not below its count; null for 65535 or a
// table above 1.
const std::uint8_t* GetFieldGridLinkRecord(std::uint32_t index, std::uint32_t table);

// Whether the 500-unit field cell under the point has the placement flag (16); false outside the
// grid, and for a cell that lies past the loaded data.
bool FieldCellHasFlag16(const zuno::S_VECTOR4& point);
