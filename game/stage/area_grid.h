// Least form: no point counts as blocked yet; the blocked-cell and diagonal tests are not built.
// The stage's area grid: 500-unit cells, row-major, 16 bytes each, with a collision kind, area numbers
// and surface attributes per cell. The stage hands the grid its cells; it reads them only.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CAreaGrid {
public:
    static constexpr std::uint32_t kCellBytes = 16;
    // The area numbers of layers 0 and 1.
    static constexpr std::uint32_t kAreaByte = 8;
    // An area number that no unit may stand on.
    static constexpr std::int8_t kBlockedArea = 2;

    // Whether the position lies on the grid: its column and row (x and z times scale, rounded down) are
    // within the width and height.
    bool Contains(const zuno::S_VECTOR4& position) const;
    // The layer-0 area byte of the cell under the position; 0 off the grid, where there is no cell to read.
    std::int8_t GetCellAt(const zuno::S_VECTOR4& position) const;
    // The area byte of layer 0 or 1 (cell byte 8 + layer) of the cell (x, z), the coordinates clamped into the
    // grid; 0 while the grid has no cells.
    std::int8_t GetCellByte(std::int32_t x, std::int32_t z, std::uint32_t layer) const;
    // Whether the point lies in a blocked cell (half cells by their diagonal when exact).
    bool IsBlocked(const zuno::S_VECTOR4& point, bool exact) const;

    float scale = 0.002f;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    const std::uint8_t* cells = nullptr;

    // ---- the squads' position commit ----
    // The signed collision kind (cell byte 10) under the point; 0 off the grid.
    std::int8_t GetCollisionKind(const zuno::S_VECTOR4& point) const;
    // The collision kind of the cell at (column, row); 1 (blocked) for a cell off the grid.
    std::int8_t GetCollisionKindAtCell(std::int32_t column, std::int32_t row) const;
    // Whether either area byte (layers 0 and 1) of the cell under the point is the id; false off the grid.
    bool IsInArea(std::int8_t id, const zuno::S_VECTOR4& point) const;
};

// The loaded stage's area grid, null while none is loaded.
const CAreaGrid* GetStageAreaGrid();
void SetStageAreaGrid(const CAreaGrid* grid);
