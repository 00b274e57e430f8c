#include "game/stage/area_grid.h"

#include <algorithm>
#include <cmath>

#include "game/seams/seam_log.h"

namespace {

struct SCell {
    bool inside;
    std::uint32_t index;
};

SCell CellOf(const CAreaGrid& grid, const zuno::S_VECTOR4& position) {
    const float column = std::floor(position.x * grid.scale);
    const float row = std::floor(position.z * grid.scale);
    // Written so that NaN lands outside too.
    if (!(column >= 0.0f && column < grid.width && row >= 0.0f && row < grid.height) || grid.cells == nullptr)
        return {false, 0};
    return {true, static_cast<std::uint32_t>(column) + static_cast<std::uint32_t>(row) * grid.width};
}

}  // namespace

bool CAreaGrid::Contains(const zuno::S_VECTOR4& position) const {
    return CellOf(*this, position).inside;
}

std::int8_t CAreaGrid::GetCellAt(const zuno::S_VECTOR4& position) const {
    const SCell cell = CellOf(*this, position);
    if (!cell.inside) return 0;
    return GetCellByte(static_cast<std::int32_t>(cell.index % width), static_cast<std::int32_t>(cell.index / width),
                       0);
}

std::int8_t CAreaGrid::GetCellByte(std::int32_t x, std::int32_t z, std::uint32_t layer) const {
    if (cells == nullptr || width == 0 || height == 0 || layer > 1) return 0;
    const std::int32_t column = std::clamp<std::int32_t>(x, 0, width - 1);
    const std::int32_t row = std::clamp<std::int32_t>(z, 0, height - 1);
    const std::uint64_t index = static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(column);
    return static_cast<std::int8_t>(cells[index * kCellBytes + kAreaByte + layer]);
}

namespace {

const CAreaGrid* g_stageAreaGrid = nullptr;

}  // namespace

const CAreaGrid* GetStageAreaGrid() {
    return g_stageAreaGrid;
}

void SetStageAreaGrid(const CAreaGrid* grid) {
    g_stageAreaGrid = grid;
}

bool CAreaGrid::IsBlocked(const zuno::S_VECTOR4& /*point*/, bool /*exact*/) const {
    RecordSeamCall("CAreaGrid::IsBlocked");
    return false;
}

std::int8_t CAreaGrid::GetCollisionKind(const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    if (!cell.inside) return 0;
    return GetCollisionKindAtCell(static_cast<std::int32_t>(cell.index % width),
                                  static_cast<std::int32_t>(cell.index / width));
}

std::int8_t CAreaGrid::GetCollisionKindAtCell(std::int32_t column, std::int32_t row) const {
    constexpr std::uint32_t kCollisionKindByte = 10;
    constexpr std::int8_t kBlocked = 1;
    if (cells == nullptr || column < 0 || row < 0 || column >= width || row >= height) return kBlocked;
    const std::uint64_t index = static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(column);
    return static_cast<std::int8_t>(cells[index * kCellBytes + kCollisionKindByte]);
}

bool CAreaGrid::IsInArea(std::int8_t id, const zuno::S_VECTOR4& point) const {
    const SCell cell = CellOf(*this, point);
    if (!cell.inside) return false;
    const std::uint8_t* bytes = cells + cell.index * kCellBytes + kAreaByte;
    return static_cast<std::int8_t>(bytes[0]) == id || static_cast<std::int8_t>(bytes[1]) == id;
}
