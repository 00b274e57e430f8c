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
    const float column = point.x * kCellScale;
    const float row = point.z * kCellScale;
    // Written so that NaN lands outside too.
    if (!(std::fabs(column) < 65536.0f && std::fabs(row) < 65536.0f)) return false;
    // Truncated toward zero into 16-bit indices: a point less than one cell left of the grid lies in
    // column 0, one farther left wraps far outside.
    const auto x = static_cast<std::uint16_t>(static_cast<std::int32_t>(column));
    const auto z = static_cast<std::uint16_t>(static_cast<std::int32_t>(row));
    if (x >= g_fieldGrid.width || z >= g_fieldGrid.height) return false;
    const std::uint8_t* cell = g_fieldGrid.CellAt(x, z);
    return cell != nullptr && (cell[kFlagByte] & FieldGrid::kPlacementFlag) != 0;
}
