/*
 * Adds search icons, officer portraits and wall strips to the battle map. A search marker's
 * CollectIcons either flashes one given cell by the map clock or shows a pattern of up to nine
 * cells, fixed by its seed and timed by fade. A portrait marker ends on its second Update. A wall
 * marker's Update checks the cell's navigation links and measures the strip once from the area
 * grid into bounds, which CollectOverlays scales to the window, so Update has to run before the
 * first draw.
 */
#include "ui/battle/map_search_marker.h"

#include <algorithm>
#include <utility>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "math/trigonometry.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfCoarseCell = 1250.0f;
constexpr float kCoarseCell = 2500.0f;
constexpr float kCell = 500.0f;
constexpr std::int32_t kSubCells = 5;
constexpr std::int32_t kSearchKind = 31;
constexpr std::int32_t kSearchLayer = 11;
constexpr std::uint32_t kSearchRgb = MapArgb(0x0060C0E0u);
// The pattern's three bands of coarse cells on each axis.
constexpr std::int32_t kBandWidth[3] = {6, 7, 6};
// Each band begins where the one before ends, 4 + 6 = 10 and 10 + 7 = 17, so the bands cover 4 to
// 22 without overlap and the nine pattern cells stay distinct.
constexpr std::int32_t kBandStart[3] = {4, 10, 17};
// The area byte of the ground a pattern cell must stand on.
constexpr std::int8_t kSearchGround = 6;
constexpr std::int32_t kWallKind = 55;
constexpr std::int32_t kWallOverlay = 14;
constexpr std::int8_t kWallByte = 13;
constexpr std::uint8_t kLinkPassable = 0x1;
constexpr std::uint8_t kLinkWall = 0x8;
constexpr std::uint8_t kValueMask = 0x0F;
constexpr float kUpright = 1.5707964f;

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

const CAreaGrid* StageAreaGrid() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->areaGrid : nullptr;
}

void AddSearchIcon(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t cx,
                   std::int32_t cz, std::int32_t alpha) {
    S2DBox source = {};
    std::int32_t size = 0;
    std::int32_t height = 0;
    GetMapIconFrame(kSearchKind, &source, &size, &height, window);
    const float half = static_cast<float>(size / 2);
    // The cell's centre: cx = 4 gives 9 x 1,250 = 11,250, which is 4 x 2,500 + 1,250.
    const float x = static_cast<float>(2 * cx + 1) * kHalfCoarseCell;
    const float z = static_cast<float>(2 * cz + 1) * kHalfCoarseCell;
    AddMapIcon(list, count, window, kSearchKind, source, WithMapAlpha(kSearchRgb, alpha),
               {MapToScreenX(window, x) - half, MapToScreenY(window, z) - half, static_cast<float>(size),
                static_cast<float>(size)},
               kSearchLayer);
}

}  // namespace

int CMapSearchMarker::Init() {
    kind = kSearchKind;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    searchKind = kNoKind;
    seed = static_cast<std::uint8_t>(RandomBelow(255));
    fade = 0.0f;
    return 1;
}

// i picks the column and j the row, both 0 to 2, and the modulo by the width keeps the cell inside
// its band. Seed 10 with i = 1 and j = 2 gives cx = 10 + (1 + 2) % 7 = 13 and cz = 17 + (2 + 6) %
// 6 = 19.
void CMapSearchMarker::PatternCell(std::uint8_t seed, std::int32_t i, std::int32_t j, std::int32_t* cx,
                                   std::int32_t* cz) {
    const std::int32_t s = seed;
    *cx = kBandStart[i] + (i + ((i + 1) * s) % 9) % kBandWidth[i];
    *cz = kBandStart[j] + (j + (((j + 1) * s) / 2) % 9) % kBandWidth[j];
}

int CMapSearchMarker::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (GetBattleMission() == nullptr) return 1;
    const std::int64_t ms = MapClockMs();
    // One coordinate of 0 or more selects the single cell; the pattern needs both below 0.
    if (cellX >= 0 || cellZ >= 0) {
        // Neighbouring cells flash in turn, half a second each in every two.
        const std::int32_t phase = static_cast<std::int32_t>(2 * (ms % 2000) / 1000);
        const bool oddX = (cellX & 1) != 0;
        const bool oddZ = (cellZ & 1) != 0;
        // Gives the four cells of a 2 x 2 block four different turns. At 1,300 ms the phase is
        // 2,600 / 1,000 = 2, the turn of cells with even x and even z.
        const std::int32_t own = oddX ? (oddZ ? 3 : 0) : (oddZ ? 1 : 2);
        if (phase != own) return 1;
        const float x = static_cast<float>(2 * cellX + 1) * kHalfCoarseCell;
        const float z = static_cast<float>(2 * cellZ + 1) * kHalfCoarseCell;
        if (window.regionsLoaded != 0 && !IsInRevealedRegion(window, x, z)) return 1;
        // Half a sine wave per turn: 0.1 at its start, about 1.0 after 250 ms and near 0.1 again
        // at its end, so an icon appears and leaves at its faintest.
        const float rise = FastSin(2.0f * kPi * static_cast<float>(ms % 500) / 1000.0f) * 0.9f + 0.1f;
        AddSearchIcon(list, count, window, cellX, cellZ, Trunc(rise * window.alpha * 255.0f));
        return 1;
    }
    const CAreaGrid* grid = StageAreaGrid();
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t j = 0; j < 3; ++j) {
            std::int32_t cx = 0;
            std::int32_t cz = 0;
            PatternCell(seed, i, j, &cx, &cz);
            // The middle sub-cell decides for the whole coarse cell, number 67 for cx = 13, and
            // either of its two bytes may match. Without a grid the ground is not tested.
            if (grid != nullptr && grid->cells != nullptr) {
                const std::int32_t u = kSubCells * cx + 2;
                const std::int32_t m = kSubCells * cz + 2;
                if (grid->GetCellByte(u, m, 0) != kSearchGround && grid->GetCellByte(u, m, 1) != kSearchGround)
                    continue;
            }
            const float x = static_cast<float>(2 * cx + 1) * kHalfCoarseCell;
            const float z = static_cast<float>(2 * cz + 1) * kHalfCoarseCell;
            // The first unrevealed cell ends the pass, the swell too.
            if (window.regionsLoaded != 0 && !IsInRevealedRegion(window, x, z)) return 1;
            // As fade runs from 0 to 1 the icons rise from 0.1 to full at 0.5 and sink back. Fade
            // then stays at 1, which leaves them at about 0.1 of the window's alpha.
            const float swell = FastSin(fade * kPi) * 0.9f + 0.1f;
            AddSearchIcon(list, count, window, cx, cz, Trunc(swell * window.alpha * 255.0f));
        }
    }
    // In split-screen play player 0's window advances the swell for both.
    if (!(IsMapSplitScreen() && window.player == 1)) fade = std::min(fade + GetApplication().stepSeconds, 1.0f);
    return 1;
}

int CMapPortraitMarker::Init() {
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    officerIndex = 0;
    stepped = 0;
    return 1;
}

void CMapPortraitMarker::Update(float /*dt*/) {
    if (stepped == 0) {
        stepped = 1;
    } else {
        finished = 1;
    }
}

int CMapPortraitMarker::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = roster != nullptr ? roster->GetOfficer(static_cast<std::uint32_t>(officerIndex)) : nullptr;
    // Position, portrait and team are read while drawing, so the marker needs no Update to follow
    // its officer; an index that yields no officer draws nothing.
    if (officer == nullptr || window.mode == 2) return 1;
    AddPortraitMarker(list, count, officer->pos[0], officer->pos[1], officer->portrait, officer->team, window, 0.5f,
                      0);
    return 1;
}

int CMapWallMarker::Init() {
    kind = kWallKind;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    vertical = 0;
    first = 5;
    count = 0;
    measured = 0;
    return 1;
}

void CMapWallMarker::Update(float /*dt*/) {
    const CStageManager* stage = GetStageManager();
    const CNavigationGrid* nav = stage != nullptr ? stage->navigationGrid : nullptr;
    const NavCell* cell =
        nav != nullptr ? nav->GetCellAt(static_cast<std::uint32_t>(cellX), static_cast<std::uint32_t>(cellZ)) : nullptr;
    if (cell == nullptr) {
        finished = 1;
        return;
    }
    bool qualifies = false;
    // Stops at the first wall link that is closed, so vertical belongs to that link. A passable
    // wall link writes vertical too, but then a later wall link overwrites it or the marker
    // finishes.
    for (std::int32_t k = 0; k < 8 && !qualifies; ++k) {
        const std::uint8_t link = cell->linkFlags[k];
        if ((link & kLinkWall) == 0) continue;
        vertical = k == 2 || k == 6 ? 1 : 0;
        qualifies = (link & kLinkPassable) == 0 || (cell->blockCounts[k] & kValueMask) != 0;
    }
    if (!qualifies) {
        finished = 1;
        return;
    }
    finished = 0;
    // The strip keeps its first measurement for as long as measured stays set; Init clears it.
    if (measured == 0) Measure();
}

// Works in two steps: across the wall inside the cell for the thickness, then along the wall from
// the cell's middle in both directions, past the cell's borders, for the length. first and count
// serve both steps, so acrossStart, thickness and g must be taken from them before the reset.
void CMapWallMarker::Measure() {
    const CAreaGrid* grid = StageAreaGrid();
    // A wall sub-cell; the scans stop at the grid's edge.
    const auto wall = [grid](std::int32_t x, std::int32_t z) {
        if (grid == nullptr || grid->cells == nullptr || x < 0 || z < 0 || x >= grid->width || z >= grid->height)
            return false;
        return grid->GetCellByte(x, z, 0) == kWallByte || grid->GetCellByte(x, z, 1) == kWallByte;
    };
    // (along, across) to grid (x, z).
    const auto at = [this](std::int32_t along, std::int32_t across) {
        return vertical != 0 ? std::pair{across, along} : std::pair{along, across};
    };
    const std::int32_t a = kSubCells * (vertical != 0 ? cellX : cellZ);
    const std::int32_t r = kSubCells * (vertical != 0 ? cellZ : cellX) + 2;
    first = 5;
    count = 0;
    // Wall at sub-cells 1 and 2 gives first = 1 and count = 2: a strip that starts 500 units into
    // the cell and is 1,000 thick.
    for (std::int32_t j = 0; j < kSubCells; ++j) {
        const auto [x, z] = at(r, a + j);
        if (!wall(x, z)) continue;
        first = static_cast<std::uint8_t>(std::min<std::int32_t>(first, j));
        ++count;
    }
    const float acrossStart = static_cast<float>(a / kSubCells) * kCoarseCell + static_cast<float>(first) * kCell;
    const float thickness = static_cast<float>(count) * kCell;
    const std::int32_t g = a + first;
    first = 0;
    count = 0;
    for (std::int32_t s = r;; --s) {
        const auto [x, z] = at(s, g);
        if (!wall(x, z)) break;
        ++first;
        ++count;
    }
    for (std::int32_t s = r;; ++s) {
        const auto [x, z] = at(s, g);
        if (!wall(x, z)) break;
        ++count;
    }
    // first now counts sub-cells from r downward, r included, so the wall begins at r + 1 - first.
    // With r = 32 and wall from 29 to 36, first is 4 and the start is 15,000 - 500 = 14,500.
    const float alongStart =
        static_cast<float>((r - 2) / kSubCells) * kCoarseCell + static_cast<float>(3 - first) * kCell;
    // Both scans count r, so one is taken off: 4 + 5 - 1 = 8 sub-cells, 4,000 units.
    const float length = static_cast<float>(count - 1) * kCell;
    if (vertical != 0) {
        bounds[0] = acrossStart;
        bounds[1] = alongStart;
    } else {
        bounds[0] = alongStart;
        bounds[1] = acrossStart;
    }
    bounds[2] = length;
    bounds[3] = thickness;
    measured = 1;
}

int CMapWallMarker::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (!IsOnMap(window, static_cast<float>(cellX) * kCoarseCell, static_cast<float>(cellZ) * kCoarseCell)) return 1;
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kind, &source, &w, &h, window);
    // The frame's own size is not used. Length and thickness are scaled by the window: 4,000 units
    // in a world 50,000 wide on a screen 500 wide make 40.
    const S2DBox box = {Trunc(MapToScreenX(window, bounds[0])), Trunc(MapToScreenY(window, bounds[1])),
                        Trunc(bounds[2] * window.screenRect.width / window.worldRect.width),
                        Trunc(bounds[3] * window.screenRect.height / window.worldRect.height)};
    // The length stays on the box's width for both directions; the quarter turn is what stands a
    // vertical wall upright.
    AddMapOverlay(list, count, window, kWallOverlay, 0, source, colour, box, vertical != 0 ? kUpright : 0.0f, nullptr);
    return 1;
}
