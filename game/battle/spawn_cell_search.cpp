/*
 * Finds an open field cell for a unit by flooding step distances over a coarse navigation map and
 * then looking inside the coarse cell chosen. BuildRingTemplate has to run first, because it sets
 * the bounds and the template that a search copies into the shared work map. PickRingCell then
 * draws a coarse cell at a wanted distance, and TrySpawnInBlock turns it into a world position.
 * One global map serves all searches, so starting another flood overwrites the distances of the
 * last.
 */
#include "game/battle/spawn_cell_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/application.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"

namespace {

constexpr std::int32_t kSide = SRingMap::kSide;
constexpr std::int32_t kLastBoundCell = 28;
// Field cells per ring-map cell on each axis.
constexpr std::int32_t kBlock = 5;
constexpr std::int32_t kCandidates = 16;
constexpr std::int32_t kPicksPerDistance = 10;
// The largest distance a work-map cell can hold.
constexpr std::int32_t kMaxDistance = 127;
constexpr float kNavCellScale = 0.0004f;
constexpr float kFieldCell = 500.0f;
constexpr std::uint32_t kFlagByte = 1;
// Link flag bits: open for everyone, open through a gate; the low nibble of a state byte blocks the link.
constexpr std::uint8_t kLinkOpen = 0x1;
constexpr std::uint8_t kLinkGate = 0x4;
constexpr std::uint8_t kLinkBlockMask = 0x0F;

SRingMap g_ringMap = {};

// Does no range check, so callers test InsideMap or clamp their loops first: x = -1 in row 1 would
// land on the last cell of row 0.
std::uint8_t& Work(std::int32_t x, std::int32_t z) {
    return g_ringMap.work[x + kSide * z];
}

bool InsideMap(std::int32_t x, std::int32_t z) {
    return x >= 0 && z >= 0 && x < kSide && z < kSide;
}

// The navigation cell under a ring-map cell; null outside the grid or where it has none.
const NavCell* NavCellAt(const CStageManager& stage, std::int32_t x, std::int32_t z) {
    const CNavigationGrid* grid = stage.navigationGrid;
    if (grid == nullptr) return nullptr;
    return grid->GetCellAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z));
}

// Lets the cell take the shortest step distance its four reached neighbours offer through passable links;
// true when the cell's value changed.
bool RelaxCell(std::int32_t cx, std::int32_t cz, std::int32_t gate) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return false;
    const NavCell* cell = NavCellAt(*stage, cx, cz);
    if (cell == nullptr) return false;
    struct SNeighbour {
        std::int32_t dx, dz, slot;
    };
    // The slots index the link arrays of the cell being relaxed, so a step is judged by the links
    // of the cell it enters, not by those of the neighbour it comes from.
    static constexpr SNeighbour kNeighbours[] = {{-1, 0, 4}, {1, 0, 0}, {0, -1, 2}, {0, 1, 6}};
    std::uint8_t& value = Work(cx, cz);
    const std::uint8_t before = value;
    for (const SNeighbour& n : kNeighbours) {
        const std::int32_t x = cx + n.dx;
        const std::int32_t z = cz + n.dz;
        if (!InsideMap(x, z)) continue;
        const std::uint8_t neighbour = Work(x, z);
        // Neither marker is a distance: adding one to kNoCell would wrap to 0 and make the cell
        // look like a seed.
        if (neighbour == SRingMap::kNoCell || neighbour == SRingMap::kUnreached) continue;
        const std::uint8_t flags = cell->linkFlags[n.slot];
        // With gate set, a gate link passes whatever its block count says; otherwise the link
        // needs the open bit and an empty low nibble. Flags 0x5 with a block count of 2 pass only
        // when gate is set.
        const bool passable = (gate != 0 && (flags & kLinkGate) != 0) ||
                              ((flags & kLinkOpen) != 0 && (cell->blockCounts[n.slot] & kLinkBlockMask) == 0);
        if (!passable) continue;
        // A neighbour at 127 offers 128, which is kUnreached itself, so the cell stays unreached
        // and no stored distance exceeds 127.
        const auto candidate = static_cast<std::uint8_t>(neighbour + 1);
        if (value == SRingMap::kUnreached || value > candidate) value = candidate;
    }
    return value != before;
}

// Relaxes every cell of the diamond of radius i around (x0, z0) within the bounds; true when one changed.
bool RelaxRing(std::int32_t x0, std::int32_t z0, std::int32_t i, std::int32_t gate) {
    const std::int32_t* b = g_ringMap.bounds;
    bool changed = false;
    for (std::int32_t z = std::max(b[SRingMap::kLowZ], z0 - i); z <= std::min(b[SRingMap::kHighZ], z0 + i);
         ++z) {
        for (std::int32_t x = std::max(b[SRingMap::kLowX], x0 - i);
             x <= std::min(b[SRingMap::kHighX], x0 + i); ++x) {
            // Cells marked kNoCell must not reach RelaxCell, which would take 255 for a long
            // distance and replace it with a shorter one.
            if (!InsideMap(x, z) || Work(x, z) == SRingMap::kNoCell) continue;
            // Cuts the square down to a diamond: with i = 2, offsets (2, 0) and (1, 1) stay in and
            // (2, 1) is left out.
            if (std::abs(x - x0) + std::abs(z - z0) > i) continue;
            // RelaxCell stands first in the expression; the other way round, the first change
            // would short-circuit the call for the rest of the pass.
            changed = RelaxCell(x, z, gate) || changed;
        }
    }
    return changed;
}

// Rings 0..lastRing around (x0, z0). Once a diamond covers the whole bounded map, a pass that changes
// nothing means the distances have settled and every further pass would change nothing either.
void RelaxRings(std::int32_t x0, std::int32_t z0, std::int32_t lastRing, std::int32_t gate) {
    const std::int32_t* b = g_ringMap.bounds;
    // The step count to the farthest corner of the bounds: from (10, 4) within 0..28 it is 18 + 24
    // = 42.
    const std::int32_t reach =
        std::max(std::abs(x0 - b[SRingMap::kLowX]), std::abs(x0 - b[SRingMap::kHighX])) +
        std::max(std::abs(z0 - b[SRingMap::kLowZ]), std::abs(z0 - b[SRingMap::kHighZ]));
    for (std::int32_t i = 0; i <= lastRing; ++i) {
        // Below reach, an unchanged pass is no reason to stop, because the next larger diamond may
        // take in cells not yet tried.
        if (!RelaxRing(x0, z0, i, gate) && i >= reach) return;
    }
}

void CopyTemplate() {
    std::memcpy(g_ringMap.work, g_ringMap.cellTemplate, sizeof(g_ringMap.work));
}

// Whether the field cell takes a unit: inside the grid, open ground, and in none of the areas 2, 8 and 12.
bool IsFieldCellFree(std::int32_t x, std::int32_t z) {
    const FieldGrid* grid = GetFieldGrid();
    // Has to come before the flag test, which answers for the grid's first cell when the indices
    // lie outside.
    if (x < 0 || z < 0 || x >= grid->width || z >= grid->height) return false;
    if (FieldCellHasFlags(FieldGrid::kPlacementFlag, x, z) == 0) return false;
    const CAreaGrid* areas = GetStageAreaGrid();
    if (areas == nullptr) return true;
    // Either layer alone can rule the cell out, so both are read.
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        const std::int8_t area = areas->GetCellByte(x, z, layer);
        if (area == 2 || area == 12 || area == 8) return false;
    }
    return true;
}

// The area's cell count as far as its list goes.
std::int32_t AreaCellCount(const CBattleArea& area) {
    return std::min<std::int32_t>(area.cellCount, CBattleArea::kMaxCells);
}

}  // namespace

SRingMap* GetRingMap() {
    return &g_ringMap;
}

std::uint8_t* GetFieldCell(std::int32_t x, std::int32_t z) {
    return GetFieldGrid()->CellAt(x, z);
}

std::int32_t FieldCellHasFlags(std::uint8_t mask, std::int32_t x, std::int32_t z) {
    const std::uint8_t* cell = GetFieldCell(x, z);
    return cell != nullptr && (cell[kFlagByte] & mask) != 0 ? 1 : 0;
}

void BuildRingTemplate() {
    g_ringMap.bounds[SRingMap::kLowX] = 0;
    g_ringMap.bounds[SRingMap::kHighX] = kLastBoundCell;
    g_ringMap.bounds[SRingMap::kLowZ] = 0;
    g_ringMap.bounds[SRingMap::kHighZ] = kLastBoundCell;
    const CStageManager* stage = GetStageManager();
    for (std::int32_t z = 0; z < kSide; ++z) {
        for (std::int32_t x = 0; x < kSide; ++x) {
            // Columns and rows 29 to 31 get kNoCell, which keeps the flood inside the bounds.
            // Without a stage manager, all cells within the bounds are marked reachable.
            const bool reachable = x <= kLastBoundCell && z <= kLastBoundCell &&
                                   (stage == nullptr || NavCellAt(*stage, x, z) != nullptr);
            g_ringMap.cellTemplate[x + kSide * z] = reachable ? SRingMap::kUnreached : SRingMap::kNoCell;
        }
    }
}

void BuildRingMapFromCell(std::int32_t cx, std::int32_t cz, std::int32_t maxRing, std::int32_t gate) {
    CopyTemplate();
    // A rejected seed leaves the bare template in the work map, where no cell holds a distance, so
    // later picks find nothing.
    if (!InsideMap(cx, cz) || Work(cx, cz) != SRingMap::kUnreached) return;
    Work(cx, cz) = 0;
    RelaxRings(cx, cz, maxRing, gate);
}

void BuildRingMapFromArea(const CBattleArea& area, std::int32_t n, std::int32_t gate) {
    CopyTemplate();
    for (std::int32_t i = 0; i < AreaCellCount(area); ++i) {
        const std::int32_t x = area.cells[i][0];
        const std::int32_t z = area.cells[i][1];
        // Cells off the map or without navigation are passed over, and a cell listed twice is
        // simply found at 0 the second time.
        if (InsideMap(x, z) && Work(x, z) == SRingMap::kUnreached) Work(x, z) = 0;
    }
    // Rings are counted from the centre cell but distances from the nearest seed, so the radius is
    // four larger than n. With n = 3, a seed four steps off the centre can still spread three
    // steps outwards.
    RelaxRings(area.centreCell[0], area.centreCell[1], n + 4, gate);
}

std::int32_t PickRingCell(std::int32_t d, std::int32_t* cx, std::int32_t* cz) {
    // Larger values would match the kUnreached and kNoCell markers instead of distances.
    if (d < 0 || d > kMaxDistance) return 0;
    std::int32_t candidates[kCandidates][2];
    std::int32_t count = 0;
    const std::int32_t* b = g_ringMap.bounds;
    for (std::int32_t z = std::max(b[SRingMap::kLowZ], 0); z <= std::min(b[SRingMap::kHighZ], kSide - 1);
         ++z) {
        for (std::int32_t x = std::max(b[SRingMap::kLowX], 0); x <= std::min(b[SRingMap::kHighX], kSide - 1);
             ++x) {
            if (Work(x, z) != d) continue;
            // Past the first 16 matches, each further one takes a random place in the list.
            const std::int32_t slot = count < kCandidates ? count++ : RandomBelow(kCandidates);
            candidates[slot][0] = x;
            candidates[slot][1] = z;
        }
    }
    if (count == 0) return 0;
    // A single candidate is taken without a draw; adding one would shift the random sequence that
    // later choices depend on.
    const std::int32_t pick = count == 1 ? 0 : RandomBelow(count);
    *cx = candidates[pick][0];
    *cz = candidates[pick][1];
    return 1;
}

std::int32_t TrySpawnInBlock(std::int32_t cx, std::int32_t cz, zuno::S_VECTOR4* out) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 1;
    if (NavCellAt(*stage, cx, cz) == nullptr) return 0;
    // Both starts are drawn before the scan, so a block with a navigation cell costs two draws
    // however many field cells are tested.
    const std::int32_t rowStart = RandomBelow(kBlock);
    const std::int32_t columnStart = RandomBelow(kBlock);
    for (std::int32_t r = 1; r <= kBlock; ++r) {
        // The scan begins after the drawn row and wraps, visiting each row once: cz = 3 with
        // rowStart = 4 tries rows 15, 16, 17, 18 and 19.
        const std::int32_t z = kBlock * cz + (rowStart + r) % kBlock;
        for (std::int32_t c = 1; c <= kBlock; ++c) {
            const std::int32_t x = kBlock * cx + (columnStart + c) % kBlock;
            // The result is the middle of the first free cell, so x = 7 gives 7 * 500 + 250 =
            // 3750. Until one is found, out stays untouched.
            if (!IsFieldCellFree(x, z)) continue;
            *out = {kFieldCell * static_cast<float>(x) + 250.0f, 0.0f,
                    kFieldCell * static_cast<float>(z) + 250.0f, 1.0f};
            return 1;
        }
    }
    return 0;
}

std::int32_t TryAreaBlocks(const CBattleArea& area, zuno::S_VECTOR4* out) {
    const std::int32_t count = AreaCellCount(area);
    if (count <= 0) return 0;
    std::int32_t start = count > 1 ? RandomBelow(count) : 0;
    // The first block tried is the one after the drawn cell.
    for (std::int32_t i = 0; i < count; ++i) {
        // With four cells and a draw of 3 the order is 0, 1, 2, 3, so the drawn cell itself comes
        // last.
        start = start + 1 == count ? 0 : start + 1;
        if (TrySpawnInBlock(area.cells[start][0], area.cells[start][1], out) != 0) return 1;
    }
    return 0;
}

std::int32_t FindFreeSpawnCell(const CBattleArea* area, std::int16_t n, zuno::S_VECTOR4* out,
                               std::int32_t gate) {
    if (area != nullptr && n > 0) {
        BuildRingMapFromArea(*area, n, gate);
        // Each distance gets a single pick; when its block is full the search moves one ring
        // inwards instead of drawing again.
        for (std::int32_t d = n; d >= 0; --d) {
            std::int32_t cx = 0;
            std::int32_t cz = 0;
            if (PickRingCell(d, &cx, &cz) != 0 && TrySpawnInBlock(cx, cz, out) != 0) return 1;
        }
    }
    // This fallback ignores the flood's distances and links and also serves callers that pass n =
    // 0.
    if (area != nullptr && TryAreaBlocks(*area, out) != 0) return 1;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        if (i == CBattleRoster::kNoArea) continue;
        const CBattleArea* other = roster->GetArea(static_cast<std::uint32_t>(i));
        if (other != nullptr && TryAreaBlocks(*other, out) != 0) return 1;
    }
    return 0;
}

std::int32_t FindFreeSpawnCellNearPoint(const zuno::S_VECTOR4& position, std::int16_t n, zuno::S_VECTOR4* out,
                                        std::int32_t gate) {
    const float fx = position.x * kNavCellScale;
    const float fz = position.z * kNavCellScale;
    // Written so that NaN fails too.
    if (!(std::fabs(fx) < 65536.0f && std::fabs(fz) < 65536.0f)) return 0;
    // The range check above keeps these casts defined. They drop the fraction, so x = 6200 gives
    // 2.48 and then cell 2.
    const auto cx = static_cast<std::int32_t>(fx);
    const auto cz = static_cast<std::int32_t>(fz);
    const std::int32_t* b = g_ringMap.bounds;
    if (cx < b[SRingMap::kLowX] || cx > b[SRingMap::kHighX] || cz < b[SRingMap::kLowZ] ||
        cz > b[SRingMap::kHighZ])
        return 0;
    BuildRingMapFromCell(cx, cz, n, gate);
    // No cell ever lies farther than kMaxDistance, and a pick that finds nothing draws nothing.
    for (std::int32_t d = std::min<std::int32_t>(n, kMaxDistance); d >= 0; --d) {
        // Picks are random and may repeat a full block, so ten tries do not prove that a distance
        // has no room.
        for (std::int32_t pick = 0; pick < kPicksPerDistance; ++pick) {
            std::int32_t x = 0;
            std::int32_t z = 0;
            if (PickRingCell(d, &x, &z) == 0) break;
            if (TrySpawnInBlock(x, z, out) != 0) return 1;
        }
    }
    return 0;
}
