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
    if (!(column >= 0.0f && column < g_fieldGrid.width && row >= 0.0f && row < g_fieldGrid.height)) return false;
    const std::uint8_t* cell =
        g_fieldGrid.CellAt(static_cast<std::int64_t>(column), static_cast<std::int64_t>(row));
    return cell != nullptr && (cell[kFlagByte] & FieldGrid::kPlacementFlag) != 0;
}
