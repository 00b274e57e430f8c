// Least form: the field grid is its cell pointer, size and dimensions; the battle set-up does not create it.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct FieldGrid {
    // Writable: the navigation grid's one-way links set and clear the cells' edge walls.
    std::uint8_t* cells = nullptr;
    std::uint8_t width = 0;
    std::uint8_t height = 0;

    // ---- the squads' position commit ----
    static constexpr std::uint32_t kCellBytes = 8;
    // Cell flag byte 1: the sub-cell may be used for placement.
    static constexpr std::uint8_t kPlacementFlag = 0x10;
    // Bytes from cells to the end of the loaded section: what a cell read may reach.
    std::uint32_t size = 0;

    // The cell (x, z) in rows of width + 1 cells; coordinates outside the grid address its first cell.
    // Null while there are no cells, or when the cell lies past the loaded data.
    std::uint8_t* CellAt(std::int64_t x, std::int64_t z) const {
        if (cells == nullptr) return nullptr;
        std::uint64_t index = 0;
        if (x >= 0 && z >= 0 && x < width && z < height)
            index = static_cast<std::uint64_t>(z) * (width + 1u) + static_cast<std::uint64_t>(x);
        if ((index + 1) * kCellBytes > size) return nullptr;
        return cells + index * kCellBytes;
    }
};

// The stage's field grid record.
FieldGrid* GetFieldGrid();
// Clears the record; the cells belong to the stage's main data.
void FreeFieldGrid();

// Whether the 500-unit field cell under the point has the placement flag (16); the cell indices are the
// point's coordinates x 0.002 truncated toward zero. False outside the grid, and for a cell that lies past
// the loaded data.
bool FieldCellHasFlag16(const zuno::S_VECTOR4& point);
