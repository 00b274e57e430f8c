#include "game/stage/field_grid.h"

#include <cmath>

#include "game/seams/seam_log.h"

namespace {

FieldGrid g_fieldGrid;

}  // namespace

FieldGrid* GetFieldGrid() {
    return &g_fieldGrid;
}

void FreeFieldGrid() {
    RecordSeamCall("FreeFieldGrid");
    g_fieldGrid = FieldGrid{};
}

bool FieldCellHasFlag16(const zuno::S_VECTOR4& point) {
    constexpr float kCellScale = 0.002f;
    constexpr std::uint32_t kFlagByte = 1;
    const float column = std::floor(point.x * kCellScale);
    const float row = std::floor(point.z * kCellScale);
    // Written so that NaN lands outside too.
    if (g_fieldGrid.cells == nullptr ||
        !(column >= 0.0f && column < g_fieldGrid.width && row >= 0.0f && row < g_fieldGrid.height)) {
        return false;
    }
    // Rows hold width + 1 cells.
    const std::uint64_t cell =
        static_cast<std::uint64_t>(row) * (g_fieldGrid.width + 1u) + static_cast<std::uint64_t>(column);
    const std::uint64_t at = cell * FieldGrid::kCellBytes + kFlagByte;
    if (at >= g_fieldGrid.size) return false;
    return (g_fieldGrid.cells[at] & FieldGrid::kPlacementFlag) != 0;
}
