// The stage's area grid: 500-unit cells over section 1 of the stage's main data, row-major, 16 bytes each
// (the layout is SStageCellLayout), with a collision kind, area numbers and surface attributes per cell, and
// 8 area override records. The stage hands the grid its cells; it reads them only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/stage/stage_main_data_format.h"

class CAreaGrid {
public:
    static constexpr float kCellScale = 0.002f;
    static constexpr std::uint32_t kCellBytes = SStageCellLayout::kBytes;
    // The area kinds of layers 0 and 1.
    static constexpr std::uint32_t kAreaByte = SStageCellLayout::kAreaLayerByte;
    // An area number that no unit may stand on.
    static constexpr std::int8_t kBlockedArea = 2;
    static constexpr std::uint32_t kOverrideCount = 8;
    // What the surface query answers where there is no cell.
    static constexpr std::uint8_t kNoSurface = 15;

    // Whether the position lies on the grid: its column and row (x and z times scale, rounded down) are
    // within the width and height.
    bool Contains(const zuno::S_VECTOR4& position) const;
    // The layer-0 area byte of the cell under the position; 0 off the grid, where there is no cell to read.
    std::int8_t GetCellAt(const zuno::S_VECTOR4& position) const;
    // The area byte of layer 0 or 1 (cell byte 8 + layer) of the cell (x, z), the coordinates clamped into the
    // grid; 0 while the grid has no cells.
    std::int8_t GetCellByte(std::int32_t x, std::int32_t z, std::uint32_t layer) const;
    // Whether the point lies in a blocked cell; half-blocked cells by their diagonal when exact (a point on
    // the diagonal is blocked), wholly otherwise.
    bool IsBlocked(const zuno::S_VECTOR4& point, bool exact) const;
    // The signed collision kind under the point; 1 (blocked) off the grid.
    std::int8_t GetCollisionKind(const zuno::S_VECTOR4& point) const;
    // The collision kind of the cell at (column, row); 1 (blocked) for a cell off the grid.
    std::int8_t GetCollisionKindAtCell(std::int32_t column, std::int32_t row) const;
    // The area byte of the half of a diagonally split cell that holds the point; 0 off the grid.
    std::uint8_t GetSplitAreaByte(const zuno::S_VECTOR4& point) const;
    // The surface nibble of the cell's quadrant that holds (fx, fz), fractions 0..1 inside the cell; on a
    // diagonal the north or south one. 15 off the grid.
    std::uint8_t GetSurfaceNibble(std::int32_t column, std::int32_t row, float fx, float fz) const;
    // The cell's area number, through an override record when its area code names one.
    std::int32_t GetAreaNumber(std::int32_t column, std::int32_t row) const;
    // The area number of the cell under the point; -1 off the grid.
    std::int32_t GetAreaNumberAt(const zuno::S_VECTOR4& point) const;
    // The camera zone byte of the cell under the point; 0 off the grid.
    std::uint8_t GetZone(const zuno::S_VECTOR4& point) const;
    // Whether either area byte (layers 0 and 1) of the cell under the point is the id; false off the grid.
    bool IsInArea(std::int8_t id, const zuno::S_VECTOR4& point) const;
    // Forgets the override records (the stage's reset).
    void ResetOverrides();

    float scale = kCellScale;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    const std::uint8_t* cells = nullptr;
    // Byte 1 of a record is its area number.
    const std::uint8_t* overrides[kOverrideCount] = {};
};

// The loaded stage's area grid, null while none is loaded.
const CAreaGrid* GetStageAreaGrid();
void SetStageAreaGrid(const CAreaGrid* grid);
