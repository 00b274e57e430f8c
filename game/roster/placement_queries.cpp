/*
 * Finds places to stand and areas to head for, working on a fine grid of area cells, five along
 * the side of a navigation cell. The standing test on a point underlies the cell searches: a
 * search gathers the free cells around a place, draws one at random and hands back its centre. The
 * gate search makes the same kind of draw with its own tests. Area choice takes two steps through
 * the roster's reachableAreas cache: CollectReachableAreas fills it in order of distance, then
 * PickReachableArea draws from its front, so the first must run before the second.
 */
#include "game/roster/placement_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"

namespace {

// Area cells along one side of a navigation cell: navigation cell 3 covers area cells 15 to 19.
constexpr std::int32_t kSubCells = 5;
constexpr std::int32_t kSides = 4;
// Side s of a navigation cell steps by (dx, dz).
constexpr std::int32_t kSideDx[kSides] = {1, 0, -1, 0};
// The order of sides is shared with the switch in IsCellEdgeBlocked, and the same index is passed
// to GetLinkGateState, so renumbering a side means changing them together.
constexpr std::int32_t kSideDz[kSides] = {0, -1, 0, 1};
// Own cell and four neighbours of 25 sub-cells each.
constexpr std::int32_t kMaxCandidates = kSubCells * kSubCells * (1 + kSides);
constexpr std::int32_t kMaxGateSpots = 10;
// Routes that cross a closed gate cost this much or more.
constexpr std::uint16_t kBlockedRouteCost = 0x1000;
// Areas are numbered in bytes; 255 is none.
constexpr std::uint32_t kAreaLimit = 255;
// A reachable area is picked among the nearest few.
constexpr std::uint32_t kPickedNearest = 3;

// Takes area cells, not navigation cells. The 250 moves from the cell's low corner to its middle;
// height is left at 0.
zuno::S_VECTOR4 CellCentre(std::int32_t cx, std::int32_t cz) {
    return {static_cast<float>(cx) * kAreaCellSize + 250.0f, 0.0f,
            static_cast<float>(cz) * kAreaCellSize + 250.0f, 1.0f};
}

bool IsCellCentreBlocked(const CAreaGrid& grid, std::int32_t cx, std::int32_t cz) {
    return grid.IsBlocked(CellCentre(cx, cz), true);
}

// Collects free area cells for one random draw. The array holds one navigation cell and its four
// neighbours, 125 entries, and the count check in the loop keeps a further call from writing past
// it.
struct CandidateCells {
    std::int16_t cells[kMaxCandidates][2];
    std::int32_t count = 0;

    // The 25 sub-cells of navigation cell (nx, nz), column outer, row inner, that pass the standing test.
    void AddFreeSubCells(std::int32_t nx, std::int32_t nz, bool exact) {
        for (std::int32_t i = 0; i < kSubCells; ++i) {
            for (std::int32_t j = 0; j < kSubCells; ++j) {
                const std::int32_t cx = nx * kSubCells + i;
                const std::int32_t cz = nz * kSubCells + j;
                // The field test is the opposite of exact: an exact search checks map objects, the
                // other one checks the field cell's flag.
                if (count >= kMaxCandidates || !IsStandingCellFree(cx, cz, exact, !exact)) continue;
                cells[count][0] = static_cast<std::int16_t>(cx);
                cells[count][1] = static_cast<std::int16_t>(cz);
                ++count;
            }
        }
    }
};

// Steps along x plus steps along z, with no diagonals: from (3, 4) to (7, 1) is 4 + 3 = 7. The sum
// has to stay within 255 to survive the byte.
std::uint8_t CellDistance(std::int32_t cx, std::int32_t cz, std::int32_t ax, std::int32_t az) {
    return static_cast<std::uint8_t>(std::abs(cx - ax) + std::abs(cz - az));
}

// The navigation cell of an area's anchor cell.
std::int32_t AnchorToNavigationCell(std::uint16_t anchor) {
    // The cast drops the fraction, so anchor 17 gives 3.4 and lands in navigation cell 3.
    return static_cast<std::int32_t>(static_cast<float>(anchor) / 5.0f);
}

// With no mission present the battle counts as not started.
bool HasBattleStarted() {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && mission->started != 0;
}

}  // namespace

// Without an area grid any point counts as free. Otherwise the grid can refuse the point first,
// and only then does fieldTest choose which one of the two remaining tests decides.
bool IsStandingPointFree(const zuno::S_VECTOR4& point, bool exact, bool fieldTest) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return true;
    if (grid->IsBlocked(point, exact) || grid->IsInArea(CAreaGrid::kBlockedArea, point)) return false;
    return fieldTest ? FieldCellHasFlag16(point) : IsPointClearOfMapObjects(point) != 0;
}

bool IsStandingCellFree(std::int32_t cx, std::int32_t cz, bool exact, bool fieldTest) {
    return IsStandingPointFree(CellCentre(cx, cz), exact, fieldTest);
}

// Walks the five pairs of area cells that face each other across the edge. For cell (2, 3) and
// side 0 these are x 14 inside and x 15 outside, with z from 15 to 19. A missing grid or a side
// outside 0 to 3 reads as not blocked.
bool IsCellEdgeBlocked(const std::int32_t cell[2], std::int32_t side) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr || side < 0 || side >= kSides) return false;
    const std::int32_t x = cell[0] * kSubCells;
    const std::int32_t z = cell[1] * kSubCells;
    for (std::int32_t k = 0; k < kSubCells; ++k) {
        // The neighbour's sub-cell touching the edge, and this cell's one beside it.
        std::int32_t outside[2] = {};
        std::int32_t inside[2] = {};
        switch (side) {
            case 0:
                outside[0] = x + kSubCells, inside[0] = x + kSubCells - 1;
                outside[1] = inside[1] = z + k;
                break;
            case 1:
                outside[1] = z - 1, inside[1] = z;
                outside[0] = inside[0] = x + k;
                break;
            case 2:
                outside[0] = x - 1, inside[0] = x;
                outside[1] = inside[1] = z + k;
                break;
            default:
                outside[1] = z + kSubCells, inside[1] = z + kSubCells - 1;
                outside[0] = inside[0] = x + k;
                break;
        }
        // One pair with both halves open is enough to pass through; a half-open pair does not
        // count.
        if (!IsCellCentreBlocked(*grid, outside[0], outside[1]) &&
            !IsCellCentreBlocked(*grid, inside[0], inside[1])) {
            return false;
        }
    }
    return true;
}

// Tries the point's own navigation cell first and turns to neighbours only if nothing there is
// free. Returns false when the search finds nothing, yet still writes out: the squad's home, or
// the point itself without a squad.
bool FindStandingCell(bool noNeighbours, const CSquad* squad, const zuno::S_VECTOR4& point,
                      zuno::S_VECTOR4* out, bool exactFirst) {
    const std::int32_t cell[2] = {WorldToCell(point.x, kRouteCellFactor),
                                  WorldToCell(point.z, kRouteCellFactor)};
    // Stays false for the four sides when there is no area grid. The own cell then supplies its 25
    // candidates anyway, since the standing test passes everything without a grid.
    bool usable[kSides] = {};
    if (GetStageAreaGrid() != nullptr) {
        const CStageManager* stage = GetStageManager();
        const CStageLinkTable* links = stage != nullptr ? stage->linkTable : nullptr;
        for (std::int32_t side = 0; side < kSides; ++side) {
            // A link with a gate is never crossed, whatever the gate's state.
            if (links != nullptr &&
                links->GetLinkGateState(cell[0], cell[1], side) != CStageLinkTable::kNoGate) {
                continue;
            }
            usable[side] = !noNeighbours && !IsCellEdgeBlocked(cell, side);
        }
    }
    // An officer-led squad on a free point gets the centre of that very cell, with no random draw
    // to move it elsewhere in the navigation cell.
    if (squad != nullptr && (squad->flags & CSquad::kOfficerLed) != 0 &&
        IsStandingPointFree(point, exactFirst, !exactFirst)) {
        *out = CellCentre(WorldToCell(point.x, kAreaCellFactor), WorldToCell(point.z, kAreaCellFactor));
        return true;
    }
    CandidateCells candidates;
    candidates.AddFreeSubCells(cell[0], cell[1], exactFirst);
    if (candidates.count == 0) {
        // Once the battle has started the four neighbours are searched regardless of usable, so
        // noNeighbours, gates and blocked edges only hold the search back before that.
        const bool everyNeighbour = HasBattleStarted();
        for (std::int32_t side = 0; side < kSides; ++side) {
            if (everyNeighbour || usable[side]) {
                candidates.AddFreeSubCells(cell[0] + kSideDx[side], cell[1] + kSideDz[side], exactFirst);
            }
        }
    }
    if (candidates.count == 0) {
        *out = squad != nullptr ? zuno::S_VECTOR4{squad->home[0], 0.0f, squad->home[1], 1.0f} : point;
        return false;
    }
    const std::int32_t pick = RandomBelow(candidates.count);
    *out = CellCentre(candidates.cells[pick][0], candidates.cells[pick][1]);
    return true;
}

// A squad with a replan or a gate order pending keeps the exact point, neither tested nor centred.
// Others go through FindStandingCell with neighbours allowed and the field test in use.
bool SnapToStandingCell(const CSquad* squad, const zuno::S_VECTOR4& point, zuno::S_VECTOR4* out) {
    if (squad != nullptr && (squad->flags & (CSquad::kReplanRequested | CSquad::kGateOrderPending)) != 0) {
        *out = point;
        return true;
    }
    return FindStandingCell(false, squad, point, out, false);
}

// Looks at the 3 by 3 block around both of the gate's cells, up to 18 cells, and keeps the first
// 10 that pass. Where the blocks overlap a cell can be listed twice, which doubles its chance in
// the draw. Returns 0 with out untouched when none passes; chosen is then 0 as well, so the return
// value must be checked.
std::int32_t PickGateSpot(const CAreaGate& gate, zuno::S_VECTOR4* out, std::int32_t* chosen) {
    *chosen = 0;
    const CAreaGrid* grid = GetStageAreaGrid();
    const CBattleArea* area = gate.area;
    // A gate with no area, or with an area that has no cells, puts no limit on the spots; testing
    // against an empty area would reject them all.
    const bool inAreaOnly = area != nullptr && area->cellCount > 0;
    std::int32_t spots[kMaxGateSpots][2] = {};
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < 2; ++k) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                // Leaves only the innermost loop; the outer loops run on, but their passes stop
                // here at once.
                if (count >= kMaxGateSpots) break;
                const std::int32_t cx = gate.cellX[k] + dx;
                const std::int32_t cz = gate.cellZ[k] + dz;
                // ContainsCell is asked in navigation cells, so area cells are scaled by a fifth:
                // 17 becomes 3.
                if (inAreaOnly &&
                    area->ContainsCell(static_cast<std::int32_t>(static_cast<float>(cx) * 0.2f),
                                       static_cast<std::int32_t>(static_cast<float>(cz) * 0.2f)) == 0) {
                    continue;
                }
                const zuno::S_VECTOR4 centre = CellCentre(cx, cz);
                if (grid != nullptr && (grid->IsBlocked(centre, true) ||
                                        grid->GetCellByte(cx, cz, 0) == CAreaGrid::kBlockedArea ||
                                        grid->GetCellByte(cx, cz, 1) == CAreaGrid::kBlockedArea)) {
                    continue;
                }
                if (IsPointClearOfMapObjects(centre) == 0) continue;
                spots[count][0] = cx;
                spots[count][1] = cz;
                ++count;
            }
        }
    }
    if (count == 0) return 0;
    *chosen = RandomBelow(count);
    *out = CellCentre(spots[*chosen][0], spots[*chosen][1]);
    return 1;
}

// Compares directions on the ground, ignoring height, with angle in radians. A fully zero vector
// passes whatever the angle. Directions along x and along z are about 1.571 apart, so 1.6 accepts
// them and 1.5 does not; an angle of 0 rejects even parallel ones.
bool IsSpotAngleWithin(float angle, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    if ((a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) || (b.x == 0.0f && b.y == 0.0f && b.z == 0.0f))
        return true;
    const float lengthA = std::sqrt(a.x * a.x + a.z * a.z);
    const float lengthB = std::sqrt(b.x * b.x + b.z * b.z);
    // A straight up or down direction has no ground direction to compare.
    if (lengthA == 0.0f || lengthB == 0.0f) return false;
    // Two parallel directions may normalise to a cosine just past 1.
    const float cosine = std::clamp((a.x * b.x + a.z * b.z) / (lengthA * lengthB), -1.0f, 1.0f);
    return std::acos(cosine) < angle;
}

// Rebuilds the list of areas that can be reached from navigation cell (cx, cz), nearest first. A
// valid list for the same cell is kept, so clearing valid is what forces a new scan.
void CBattleRoster::CollectReachableAreas(std::int32_t cx, std::int32_t cz, const zuno::S_VECTOR4& point,
                                          std::int32_t layer) {
    ReachableAreaCache& cache = reachableAreas;
    if (cache.valid != 0 && cache.keyCell[0] == static_cast<std::int8_t>(cx) &&
        cache.keyCell[1] == static_cast<std::int8_t>(cz)) {
        return;
    }
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return;
    // Emptied before the next check, so a point off the navigation grid leaves an empty, invalid
    // list: PickReachableArea then returns 0 and the next call scans again.
    cache.count = 0;
    cache.valid = 0;
    const std::int32_t px = WorldToCell(point.x, kRouteCellFactor);
    const std::int32_t pz = WorldToCell(point.z, kRouteCellFactor);
    if (grid->GetCellAt(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(pz)) == nullptr) return;
    for (std::uint32_t i = 0; i < kAreaLimit && i < static_cast<std::uint32_t>(areaTable.count); ++i) {
        const CBattleArea* area = GetArea(i);
        // Stopping at a full list keeps the shift below inside the array. Areas enter in index
        // order; distance only decides their place in the list.
        if (area == nullptr || cache.count >= kAreaCount) break;
        const std::int32_t ax = AnchorToNavigationCell(area->anchor[0]);
        const std::int32_t az = AnchorToNavigationCell(area->anchor[1]);
        // The area the cell lies in is where one already is.
        if (area->ContainsCell(cx, cz) != 0) continue;
        const RouteEntry* route = grid->GetRouteEntry(
            {static_cast<std::int8_t>(layer), static_cast<std::int8_t>(cx), static_cast<std::int8_t>(cz),
             static_cast<std::int8_t>(ax), static_cast<std::int8_t>(az), nullptr, nullptr});
        // An area is left out if it has no route, no first step, outdated route tables, or a cost
        // that means a closed gate on the way.
        if (route == nullptr || route->firstStepMask == 0 || !grid->AreTablesCurrent() ||
            route->cost >= kBlockedRouteCost) {
            continue;
        }
        const std::uint8_t distance = CellDistance(cx, cz, ax, az);
        std::uint32_t at = cache.count;
        // Walks back from the end to the insertion place. With distances 2, 4, 4 in the list, a
        // new 3 goes to index 1, while a new 4 goes last, so ties keep index order.
        while (at > 0) {
            const ReachableArea& before = cache.entries[at - 1];
            if (CellDistance(cx, cz, AnchorToNavigationCell(before.x), AnchorToNavigationCell(before.z)) <=
                distance) {
                break;
            }
            --at;
        }
        std::copy_backward(cache.entries + at, cache.entries + cache.count, cache.entries + cache.count + 1);
        cache.entries[at] = {area->anchor[0], area->anchor[1], i};
        ++cache.count;
    }
    // The key is stored only after a finished scan. An empty result is valid too, which spares a
    // cell with nothing in reach from being scanned again.
    cache.keyCell[0] = static_cast<std::int8_t>(cx);
    cache.keyCell[1] = static_cast<std::int8_t>(cz);
    cache.valid = 1;
}

// Draws among the first three entries, or fewer if the list is shorter: 5 entries give index 0 to
// 2, 2 entries give 0 or 1. With an empty list it returns 0 and leaves both outputs alone.
int CBattleRoster::PickReachableArea(zuno::S_VECTOR4* point, std::uint32_t* areaIndex) const {
    const ReachableAreaCache& cache = reachableAreas;
    if (cache.count == 0) return 0;
    const std::uint32_t pick = static_cast<std::uint32_t>(
        RandomBelow(static_cast<std::int32_t>(std::min<std::uint32_t>(cache.count, kPickedNearest))));
    // Entries hold anchors in area cells, so they go to CellCentre without conversion.
    const ReachableArea& entry = cache.entries[pick];
    *point = CellCentre(entry.x, entry.z);
    *areaIndex = entry.areaIndex;
    return 1;
}
