/*
 * Answers what lies under a world point or at a cell index of the stage: collision, area number,
 * zone and surface. Point queries go through CellOf, which turns x and z into a column, a row and
 * offsets inside the cell, and CellBytes then finds that cell's record in the row-major array.
 * Where there is no cell to read, the answer differs by query: collision says blocked, surface
 * says 15. The grid owns neither its cells nor its override records, and one file-wide pointer
 * publishes the current grid.
 */
#include "game/stage/area_grid.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using Layout = SStageCellLayout;

constexpr std::int8_t kBlocked = 1;
// Matches the offsets from CellOf only while scale is 0.002 (1 / 500); the diagonal tests rely on
// that.
constexpr float kCellUnits = 500.0f;

// The cell under a point with the point's offsets inside it (0..500).
struct SCell {
    bool inside;
    std::int32_t column;
    std::int32_t row;
    float fx;
    float fz;
};

// At scale 0.002, x = 1250 gives floor(2.5) = column 2 and fx = 1250 - 1000 = 250. Rounding down
// puts x = -1 in column -1, outside, where a plain cast would give column 0. The range test
// precedes the integer casts because casting a float that does not fit is undefined.
SCell CellOf(const CAreaGrid& grid, const zuno::S_VECTOR4& position) {
    const float column = std::floor(position.x * grid.scale);
    const float row = std::floor(position.z * grid.scale);
    // Written so that NaN lands outside too.
    if (!(column >= 0.0f && column < grid.width && row >= 0.0f && row < grid.height) || grid.cells == nullptr)
        return {false, 0, 0, 0.0f, 0.0f};
    return {true, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
            position.x - column / grid.scale, position.z - row / grid.scale};
}

// Does no range check, so callers test or clamp first. With width 10, column 2 of row 3 is record
// 32, which starts at byte 512.
const std::uint8_t* CellBytes(const CAreaGrid& grid, std::int32_t column, std::int32_t row) {
    const std::uint64_t index = static_cast<std::uint64_t>(row) * grid.width + static_cast<std::uint64_t>(column);
    return grid.cells + index * CAreaGrid::kCellBytes;
}

const std::uint8_t* CellBytes(const CAreaGrid& grid, const SCell& cell) {
    return CellBytes(grid, cell.column, cell.row);
}

const CAreaGrid* g_stageAreaGrid = nullptr;

}  // namespace

const CAreaGrid* GetStageAreaGrid() {
    return g_stageAreaGrid;
}

// Stores the pointer without taking ownership; the grid must stay alive until another one or null
// is set.
void SetStageAreaGrid(const CAreaGrid* grid) {
    g_stageAreaGrid = grid;
}

bool CAreaGrid::Contains(const zuno::S_VECTOR4& position) const {
    return CellOf(*this, position).inside;
}

std::int8_t CAreaGrid::GetCellAt(const zuno::S_VECTOR4& position) const {
    const SCell cell = CellOf(*this, position);
    if (!cell.inside) return 0;
    return GetCellByte(cell.column, cell.row, 0);
}

std::int8_t CAreaGrid::GetCellByte(std::int32_t x, std::int32_t z, std::uint32_t layer) const {
    // The zero-size test also protects the clamps below: with width 0 the upper bound would be -1,
    // under the lower bound.
    if (cells == nullptr || width == 0 || height == 0 || layer > 1) return 0;
    const std::int32_t column = std::clamp<std::int32_t>(x, 0, width - 1);
    const std::int32_t row = std::clamp<std::int32_t>(z, 0, height - 1);
    return static_cast<std::int8_t>(CellBytes(*this, column, row)[kAreaByte + layer]);
}

bool CAreaGrid::IsBlocked(const zuno::S_VECTOR4& point, bool exact) const {
    const std::int8_t kind = GetCollisionKind(point);
    if (kind == 0) return false;
    // Without exact, every kind other than 0 blocks, even one the switch does not know; with
    // exact, such a kind blocks nothing. Points off the grid return here too, as their kind is 1.
    if (kind == kBlocked || !exact) return true;
    const SCell cell = CellOf(*this, point);
    switch (kind) {
        case 2: return cell.fz >= cell.fx;
        case 3: return cell.fx >= cell.fz;
        // Kind 4 blocks where fx + fz <= 500: offsets (100, 300) are blocked, (400, 300) are free.
        // Kind 5 is the opposite half.
        case 4: return kCellUnits - cell.fx >= cell.fz;
        case 5: return cell.fz >= kCellUnits - cell.fx;
        default: return false;
    }
}

std::int8_t CAreaGrid::GetCollisionKind(const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    if (!cell.inside) return kBlocked;
    return static_cast<std::int8_t>(CellBytes(*this, cell)[Layout::kCollisionKindByte]);
}

std::int8_t CAreaGrid::GetCollisionKindAtCell(std::int32_t column, std::int32_t row) const {
    if (cells == nullptr || column < 0 || row < 0 || column >= width || row >= height) return kBlocked;
    return static_cast<std::int8_t>(CellBytes(*this, column, row)[Layout::kCollisionKindByte]);
}

std::uint8_t CAreaGrid::GetSplitAreaByte(const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    if (!cell.inside) return 0;
    const std::uint8_t* bytes = CellBytes(*this, cell);
    const float fx = cell.fx;
    const float fz = cell.fz;
    bool first = true;
    // Split kinds 1 to 4 choose a side of a diagonal; other values leave the first byte chosen.
    // Under kind 3, offsets (100, 300) take the first byte since 300 <= 400, and (400, 300) take
    // the second.
    switch (bytes[Layout::kSplitKindByte]) {
        case 1: first = fx <= fz; break;
        case 2: first = fx >= fz; break;
        case 3: first = fz <= kCellUnits - fx; break;
        case 4: first = fz >= kCellUnits - fx; break;
        default: break;
    }
    return bytes[Layout::kSplitAreaByte + (first ? 0 : 1)];
}

std::uint8_t CAreaGrid::GetSurfaceNibble(std::int32_t column, std::int32_t row, float fx, float fz) const {
    if (cells == nullptr || column < 0 || row < 0 || column >= width || row >= height) return kNoSurface;
    const std::uint8_t* bytes = CellBytes(*this, column, row);
    // Four nibbles, lowest first: the -x, -z, +x and +z quadrants. For fx = 0.9, fz = 0.4 the
    // distances from the centre are 0.4 and -0.1, so x wins and shift 8 reads the +x nibble.
    const std::uint32_t nibbles = bytes[Layout::kSurfaceOffset] | (bytes[Layout::kSurfaceOffset + 1] << 8);
    const float a = fx - 0.5f;
    const float b = fz - 0.5f;
    std::uint32_t shift = 0;
    if (std::fabs(a) > std::fabs(b))
        shift = a > 0.0f ? 8 : 0;
    else
        shift = b > 0.0f ? 12 : 4;
    return static_cast<std::uint8_t>((nibbles >> shift) & 0xF);
}

// Code 0x35 names record 3: with that record set, its byte 1 is the answer, otherwise the low
// nibble, 5. Codes 0x00 to 0x0F name record 0, so they can be overridden as well.
std::int32_t CAreaGrid::GetAreaNumber(std::int32_t column, std::int32_t row) const {
    if (cells == nullptr || column < 0 || row < 0 || column >= width || row >= height) return 0;
    const std::uint8_t code = CellBytes(*this, column, row)[Layout::kAreaCodeByte];
    // The high nibble of the signed byte: 8..15 read as negative and never name a record.
    const std::int32_t record = static_cast<std::int8_t>(code) >> 4;
    if (record >= 0 && record < static_cast<std::int32_t>(kOverrideCount) && overrides[record] != nullptr)
        return static_cast<std::int8_t>(overrides[record][1]);
    return code & 0xF;
}

std::int32_t CAreaGrid::GetAreaNumberAt(const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    // Differs from GetAreaNumber, which answers 0 for a cell off the grid.
    if (!cell.inside) return -1;
    return GetAreaNumber(cell.column, cell.row);
}

std::uint8_t CAreaGrid::GetZone(const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    return cell.inside ? CellBytes(*this, cell)[Layout::kZoneByte] : 0;
}

bool CAreaGrid::IsInArea(std::int8_t id, const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    if (!cell.inside) return false;
    const std::uint8_t* bytes = CellBytes(*this, cell) + kAreaByte;
    return static_cast<std::int8_t>(bytes[0]) == id || static_cast<std::int8_t>(bytes[1]) == id;
}

void CAreaGrid::ResetOverrides() {
    std::fill(std::begin(overrides), std::end(overrides), nullptr);
}
