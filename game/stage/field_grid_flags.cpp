#include "game/stage/field_grid_flags.h"

#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/sweep_query.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint32_t kFlagsByte = 1;
constexpr std::uint32_t kExtraWallsByte = 2;
constexpr std::uint32_t kRestrictedByte = 3;
constexpr std::uint32_t kWallsByte = 4;
constexpr std::uint8_t kKind2Flag = 0x4;
constexpr std::uint8_t kKind10Flag = 0x8;
constexpr std::uint8_t kFreeGroundFlag = 0x10;
constexpr std::uint8_t kRestricted = 1;
constexpr float kCellScale = 0.002f;

// The field cell (x, z); coordinates outside the grid address its first cell.
std::uint8_t* FieldCell(std::int64_t x, std::int64_t z) {
    return GetFieldGrid()->CellAt(x, z);
}

// floor(v * 0.002) as a cell coordinate; -1 for what lies on no cell (NaN, far out).
std::int64_t FloorCell(float v) {
    const float cell = std::floor(v * kCellScale);
    if (!(cell >= -65536.0f && cell <= 65536.0f)) return -1;
    return static_cast<std::int64_t>(cell);
}

std::int32_t Kind(const CAreaGrid* area, std::int32_t x, std::int32_t z, std::uint32_t layer) {
    return area != nullptr ? area->GetCellByte(x, z, layer) : 0;
}

// The first pass: flags of byte 1 and the clearing of byte 3 from the area kinds and collision kind.
void ComputeCellFlags(const CAreaGrid& area) {
    for (std::int32_t x = 0; x < area.width; ++x) {
        for (std::int32_t z = 0; z < area.height; ++z) {
            std::uint8_t* cell = FieldCell(x, z);
            if (cell == nullptr) return;
            const std::int32_t k0 = area.GetCellByte(x, z, 0);
            const std::int32_t k1 = area.GetCellByte(x, z, 1);
            const std::int8_t collision = area.GetCollisionKindAtCell(x, z);
            const bool kind10 = k0 == 10 || k1 == 10;
            if (kind10 && cell[kRestrictedByte] != kRestricted) cell[kFlagsByte] |= kKind10Flag;
            if (k0 != 7 && collision == 0) cell[kFlagsByte] |= kFreeGroundFlag;
            if (k0 == 2 || k1 == 2) cell[kFlagsByte] |= kKind2Flag;
            if (cell[kRestrictedByte] == kRestricted && collision == 1 && k1 < 15 && k1 != k0 && kind10)
                cell[kRestrictedByte] = 0;
        }
    }
}

// The second pass: byte 2 takes the walls that face this cell from neighbours of the kinds that keep units
// in a special state out.
void ComputeExtraWalls(const CAreaGrid& area) {
    struct SNeighbour {
        std::int32_t dx, dz;
        std::uint8_t facingWall;  // the neighbour's wallsA bit that faces this cell
        std::uint8_t ownWall;     // this cell's wall toward the neighbour
    };
    static constexpr SNeighbour kNeighbours[] = {
        {-1, 0, 0x01, 0x10},  // west
        {1, 0, 0x10, 0x01},   // east
        {0, -1, 0x40, 0x04},  // north
        {0, 1, 0x04, 0x40},   // south
    };
    for (std::int32_t x = 0; x < area.width; ++x) {
        for (std::int32_t z = 0; z < area.height; ++z) {
            std::uint8_t* cell = FieldCell(x, z);
            if (cell == nullptr) return;
            cell[kExtraWallsByte] = 0;
            const std::int32_t d = area.GetCellByte(x, z, 0);
            for (const SNeighbour& n : kNeighbours) {
                const std::int32_t nx = x + n.dx;
                const std::int32_t nz = z + n.dz;
                if (nx < 0 || nz < 0 || nx >= area.width || nz >= area.height) continue;
                const std::int32_t g = area.GetCellByte(nx, nz, 0);
                if (!((g == 3 && (d == 4 || d == 14)) || (g == 14 && d == 4))) continue;
                const std::uint8_t* neighbour = FieldCell(nx, nz);
                if (neighbour != nullptr && (neighbour[kWallsByte] & n.facingWall) != 0)
                    cell[kExtraWallsByte] |= n.ownWall;
            }
        }
    }
}

// Part flags that make a static-grid object's part count for the point test (all but these two).
constexpr std::uint32_t kStaticPartFlags = ~0x480000u;
constexpr std::uint32_t kPassOverFlags = 0x60;
constexpr std::uint32_t kPerPartFlags = 0x800000;

// 1 when one of the enabled object's parts covers the point with one of its model-space boxes: the point is
// taken into the object's space, and an object whose matrix has no inverse covers nothing. A part counts when
// its flags (the union's, or its own for per-part objects) have a bit of `wanted` and neither pass-over bit.
bool CoversPoint(const CMapObjectTable& table, std::uint32_t index, const zuno::S_VECTOR4& point,
                 std::uint32_t wanted) {
    if (index >= table.objectCount || table.instances == nullptr) return false;
    const MapObjectInstance& instance = table.instances[index];
    if ((instance.stateFlags & CMapObject::kEnabled) == 0) return false;
    zuno::S_MATRIX44 world;
    std::memcpy(&world, instance.worldMatrix, sizeof(world));
    const auto& a = world.m;
    const float determinant = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                              a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-12f) return false;
    zuno::S_MATRIX44 inverse;
    InvertAffineMatrix(&inverse, &world);
    const float u = point.x * inverse.m[0][0] + point.y * inverse.m[1][0] + point.z * inverse.m[2][0] + inverse.m[3][0];
    const float w = point.x * inverse.m[0][2] + point.y * inverse.m[1][2] + point.z * inverse.m[2][2] + inverse.m[3][2];
    const float local[3] = {u, 0.0f, w};
    const CMapObject* object = table.objectsByIndex != nullptr ? table.objectsByIndex[index] : nullptr;
    if (object == nullptr || table.parts == nullptr) return false;
    for (std::uint32_t p = 0; p < instance.partCount; ++p) {
        const std::uint64_t at = std::uint64_t{instance.firstPart} + p;
        if (at >= table.partCount) break;
        const MapObjectPart& part = table.parts[at];
        const std::uint32_t flags =
            (instance.partFlagsUnion & kPerPartFlags) != 0 ? part.flags : instance.partFlagsUnion;
        if ((flags & wanted) == 0 || (flags & kPassOverFlags) != 0) continue;
        const StageShapeList* list = object->FindShapeList(part.partState, part.shapeId);
        if (list == nullptr || list->shapes == nullptr) continue;
        for (std::uint32_t s = 0; s < list->header[0]; ++s)
            if (PointInShapeXZ(list->shapes[s], local) != 0) return true;
    }
    return false;
}

}  // namespace

void ComputeFieldGridFlags() {
    const CAreaGrid* area = GetStageAreaGrid();
    if (area == nullptr || GetFieldGrid()->cells == nullptr) return;
    ComputeCellFlags(*area);
    ComputeExtraWalls(*area);
}

std::int32_t IsPointBlockedInCell(const zuno::S_VECTOR4& point) {
    const std::uint8_t* cell = FieldCell(FloorCell(point.x), FloorCell(point.z));
    if (cell == nullptr || cell[kRestrictedByte] != kRestricted) return 0;
    // Where the point lies within its cell, 0..1 on each axis.
    const float u = point.x / 500.0f - std::floor(point.x * kCellScale);
    const float v = point.z / 500.0f - std::floor(point.z * kCellScale);
    switch (cell[kWallsByte] & 0xAA) {
        case 0x02:
            return u <= v ? 1 : 0;
        case 0x08:
            return u + v >= 1.0f ? 1 : 0;
        case 0x20:
            return v <= u ? 1 : 0;
        case 0x80:
            return u + v <= 1.0f ? 1 : 0;
        default:
            // No diagonal: the whole cell; several: too, rather than guess which half.
            return 1;
    }
}

std::int32_t IsPointInKind2Cell(const zuno::S_VECTOR4& point) {
    const std::uint8_t* cell = FieldCell(FloorCell(point.x), FloorCell(point.z));
    return cell != nullptr && (cell[kFlagsByte] & kKind2Flag) != 0 ? 1 : 0;
}

std::int32_t CanUnitPassCellWalls(std::uint8_t restricted, const CUnit* unit) {
    constexpr std::uint32_t kStatusHeld = 0x2;
    constexpr std::uint32_t kStatusLevelled = 0x200;
    if (unit == nullptr || restricted != kRestricted || unit->IsPlayerControlled()) return 0;
    if (unit->status.statusFlags.HasAny(kStatusHeld, 0) || unit->IsPlayerOrFlagged() ||
        !unit->IsInPassAction())
        return 0;
    if (unit->status.statusFlags.HasAny(kStatusLevelled, 0) && unit->statusLevel >= 2) return 0;
    // The defeat flag doubles as the unit's cannot-be-hurt state.
    const bool invulnerable = unit->IsDefeated();
    return unit->cellPassLevel >= 4 || (unit->cellPassLevel >= 2 && invulnerable) ? 1 : 0;
}

std::int32_t IsPointClearOfMapObjects(const zuno::S_VECTOR4& point) {
    // Truncated toward zero and kept as 16-bit values: a point just left of the grid still lies in column 0.
    const float fx = point.x * kCellScale;
    const float fz = point.z * kCellScale;
    if (!(std::fabs(fx) < 65536.0f && std::fabs(fz) < 65536.0f)) return 0;
    const auto cx = static_cast<std::uint16_t>(static_cast<std::int32_t>(fx));
    const auto cz = static_cast<std::uint16_t>(static_cast<std::int32_t>(fz));
    const FieldGrid* grid = GetFieldGrid();
    if (cx >= grid->width || cz >= grid->height) return 0;
    const std::uint8_t* cell = FieldCell(cx, cz);
    if (cell == nullptr || (cell[kFlagsByte] & kFreeGroundFlag) == 0) return 0;
    const CAreaGrid* area = GetStageAreaGrid();
    if (Kind(area, cx, cz, 0) == 7) return 0;
    if (area != nullptr && area->GetCollisionKind(point) != 0) return 0;

    const CMapObjectTable* table = GetCollisionTable();
    if (table == nullptr) return 1;
    const CMapObjectTable::SCellObjects placed = table->GetCellObjects(cx, cz);
    for (const std::uint16_t* at = placed.first; at != placed.end; ++at)
        if (CoversPoint(*table, *at, point, kStaticPartFlags)) return 0;
    const std::uint64_t slot = cx + (std::uint64_t{cz} << table->fineShift);
    if (table->fineDynamicHeads != nullptr && slot < table->fineCellCount) {
        for (const MapObjectDynamicNode* node = table->fineDynamicHeads[slot]; node != nullptr; node = node->next)
            if (CoversPoint(*table, node->objectIndex, point, ~0u)) return 0;
    }
    return 1;
}
