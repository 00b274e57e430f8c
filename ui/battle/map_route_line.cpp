/*
 * Draws two things on the battle map: dotted route lines and bars across shut passages. A route's
 * Update copies the officers' positions into bounds, and CollectOverlays spaces the dots from
 * bounds, reading the start officer again just for the colour. A gate marker needs its cell and
 * edge set after Init, then a FindEdge call that succeeds, since the two point getters build the
 * bar from the offsets stored there. Its Update reads the navigation grid and sets shut, which
 * decides whether CollectIcons adds anything.
 */
#include "ui/battle/map_route_line.h"

#include <algorithm>
#include <cmath>

#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCell = 500.0f;
constexpr std::int32_t kSubCells = 5;
// The lasting flag of an officer's extended flag sets, and the states that end its route.
constexpr std::uint64_t kLastingRoute = 0x400000;
constexpr std::uint64_t kEndingStates = 0x10 | 0x20;
// Routes no longer than this (squared world units) are not drawn.
constexpr float kShortestSquared = 5000.0f;
constexpr std::int32_t kDotKind = 36;
constexpr std::int32_t kHeadKind = 29;
constexpr std::int32_t kDotOverlay = 1;
constexpr float kDotSpacing = 10.0f;
// Route colours (0xRRGGBB) by the start officer's side; others.
constexpr std::uint32_t kSideRgb[4] = {0xF6C46Cu, 0xAFBCFFu, 0x80FFFCu, 0xFAFAFAu};
constexpr float kBright = 1.2f;
constexpr float kBrighterRed = 1.6f;
// Gate bars.
constexpr std::uint32_t kSealedColour = MapArgb(0xFF101010u);
constexpr std::uint32_t kOutlineColour = MapArgb(0xFF000000u);
constexpr std::uint32_t kBarColour = MapArgb(0xFF007AF2u);
constexpr std::int32_t kSealedLayer = 2;
constexpr std::int32_t kBarLayer = 5;
constexpr float kBarThickness = 3.0f;
constexpr float kOutline = 1.5f;
constexpr float kFarSide = 2000.0f;
constexpr std::uint8_t kLinkPassable = 0x1;
constexpr std::uint8_t kLinkStateMask = 0x0F;
// Sub-cells that close a passage: the area byte of a blocked cell and of a wall.
constexpr std::int8_t kClosedByte = 7;
constexpr std::int8_t kWallByte = 13;

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// The clamp comes before the narrowing to a byte: 246 x 1.2 gives 295 and stays at 255, where a
// plain cast would wrap to 39.
std::uint8_t ScaleChannel(std::uint32_t value, float factor) {
    return static_cast<std::uint8_t>(std::min(static_cast<std::int32_t>(static_cast<float>(value) * factor), 255));
}

const CAreaGrid* StageAreaGrid() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->areaGrid : nullptr;
}

}  // namespace

int CMapRouteLine::Init() {
    kind = kDotKind;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    elapsed = 0.0f;
    return 1;
}

void CMapRouteLine::Update(float dt) {
    const CBattleRoster* roster = GetBattleRoster();
    // Returns before elapsed grows, so the lifetime stands still while there is no roster.
    if (roster == nullptr) return;
    if (officer >= 0) {
        if (const COfficer* from = roster->GetOfficer(static_cast<std::uint32_t>(officer))) {
            const bool lasting = ((from->extA | from->extB) & kLastingRoute) != 0;
            if ((!lasting && elapsed > kLifetime) || (from->state & kEndingStates) != 0) finished = 1;
            bounds[0] = from->pos[0];
            bounds[1] = from->pos[1];
        }
    }
    // Without an end officer bounds[2] and bounds[3] keep the point that was put there, so it has
    // to be set after Init, which zeroes them.
    if (other >= 0) {
        if (const COfficer* to = roster->GetOfficer(static_cast<std::uint32_t>(other))) {
            bounds[2] = to->pos[0];
            bounds[3] = to->pos[1];
        }
    }
    elapsed += dt;
}

int CMapRouteLine::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    const float sx = bounds[0];
    const float sz = bounds[1];
    const float ex = bounds[2];
    const float ez = bounds[3];
    const float dx = ex - sx;
    const float dz = ez - sz;
    if ((!IsOnMap(window, sx, sz) && !IsOnMap(window, ex, ez)) || window.mode == 2 ||
        dx * dx + dz * dz <= kShortestSquared)
        return 1;
    const float angle = std::atan2(dz, dx) + kPi / 2.0f;
    // An index out of the list, -1 too, reads the first officer.
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* from = roster != nullptr ? roster->GetOfficer(static_cast<std::uint32_t>(officer)) : nullptr;
    const std::int32_t side = from != nullptr ? from->team : 0;
    const std::uint32_t rgb = kSideRgb[side >= 0 && side <= 2 ? side : 3];
    const std::uint32_t alpha = static_cast<std::uint32_t>(Trunc(window.alpha * 255.0f)) & 0xFFu;
    const float ax = MapToScreenX(window, sx);
    const float ay = MapToScreenY(window, sz);
    // Measured on the screen, so the number of dots follows the zoom: a length of 95 gives 1 + 9 =
    // 10 dots, and below 10 nothing is drawn.
    const float length = std::hypot(MapToScreenX(window, ex) - ax, MapToScreenY(window, ez) - ay);
    const std::int32_t n = 1 + Trunc(length / kDotSpacing);
    if (n <= 1) return 1;
    // A tenth of a second per dot: 10 dots give a period of 1,000 ms, and 730 ms into it dot 7 is
    // the bright one.
    const std::int64_t period = Trunc(static_cast<float>(n) / 10.0f * 1000.0f);
    const std::int32_t bright = period > 0 ? static_cast<std::int32_t>(MapClockMs() % period / 100) : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Dots sit in the middle of n equal parts, at 0.05, 0.15 and so on up to 0.95 for n = 10,
        // so none lies exactly on an end point.
        const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const std::int32_t dotKind = i == n - 1 ? kHeadKind : kDotKind;
        S2DBox source = {};
        std::int32_t w = 0;
        std::int32_t h = 0;
        GetMapIconFrame(dotKind, &source, &w, &h, window);
        w -= 4;
        h -= 4;
        std::uint32_t r = rgb >> 16 & 0xFFu;
        std::uint32_t g = rgb >> 8 & 0xFFu;
        std::uint32_t b = rgb & 0xFFu;
        std::uint32_t a = alpha;
        // The gain in opacity shows where the window's alpha is below 1. On side 2 green and blue
        // already reach the 255 limit, so red is raised a second time: 128 becomes 153, then 244.
        if (i == bright) {
            r = ScaleChannel(r, kBright);
            g = ScaleChannel(g, kBright);
            b = ScaleChannel(b, kBright);
            a = ScaleChannel(a, kBright);
            if (side == 2) r = ScaleChannel(r, kBrighterRed);
        }
        const S2DBox box = {Trunc(MapToScreenX(window, sx + f * dx) - static_cast<float>(w) / 2.0f),
                            Trunc(MapToScreenY(window, sz + f * dz) - static_cast<float>(h) / 2.0f), w, h};
        AddMapOverlay(list, count, window, kDotOverlay, dotKind, source, MapArgb(a << 24 | r << 16 | g << 8 | b),
                      box, angle, nullptr);
    }
    return 1;
}

int CMapGateMarker::Init() {
    kind = 3;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    gateId = -1;
    cellX = cellZ = edge = 0;
    sealed = 0;
    return 1;
}

// Walks the five sub-cells along the edge and stores the first open run; a second run on the same
// edge is ignored. With sub-cells 1, 2 and 4 open the offsets become 1 and 3.
int CMapGateMarker::FindEdge(std::int32_t variant) {
    const CAreaGrid* grid = StageAreaGrid();
    if (grid == nullptr || edge < 0 || edge > 3 || variant < 0 || variant >= kEdgeVariants) return 0;
    const bool alongZ = edge == 0 || edge == 2;
    // The sub-column (edges 0, 2) or sub-row (1, 3) of the edge, and the step to the neighbour across it.
    const std::int32_t line = edge == 0 || edge == 3 ? kSubCells - 1 : 0;
    // For edge 0 of cell 3 the line is x = 5 x 3 + 4 = 19, and the step leads to x = 20, the first
    // sub-column of the next cell.
    const std::int32_t acrossX = edge == 0 ? 1 : edge == 2 ? -1 : 0;
    const std::int32_t acrossZ = alongZ ? 0 : -1;
    const auto clear = [grid](std::int32_t x, std::int32_t z, bool noWall) {
        // Blocked ground fails whatever the variant, while wall ground is ruled out for variant 0
        // alone; the other two accept it.
        if (grid->GetCollisionKindAtCell(x, z) != 0 || grid->GetCellByte(x, z, 0) == kClosedByte) return false;
        return !noWall || (grid->GetCellByte(x, z, 0) != kWallByte && grid->GetCellByte(x, z, 1) != kWallByte);
    };
    const auto open = [&](std::int32_t i) {
        const std::int32_t x = kSubCells * cellX + (alongZ ? line : i);
        const std::int32_t z = kSubCells * cellZ + (alongZ ? i : line);
        switch (variant) {
            case 0: return clear(x, z, true) && clear(x + acrossX, z + acrossZ, true);
            case 1: return clear(x, z, false);
            default: return clear(x + acrossX, z + acrossZ, false);
        }
    };
    std::int32_t first = 0;
    while (first < kSubCells && !open(first)) ++first;
    if (first == kSubCells) return 0;
    std::int32_t last = first + 1;
    while (last < kSubCells && open(last)) ++last;
    // The axis across the edge gets two equal offsets, and CollectIcons relies on that to tell
    // which way the bar runs. Along the edge last is at least first + 1, so those offsets differ.
    const std::int32_t axis = alongZ ? 1 : 0;
    startOffset[axis] = static_cast<std::int8_t>(first);
    endOffset[axis] = static_cast<std::int8_t>(last);
    startOffset[1 - axis] = endOffset[1 - axis] = 0;
    return 1;
}

// Edges 1 and 2 lie on the cell's low border, since the offset across the edge is 0. Cell (2, 1)
// with edge 0 and start offsets (0, 1) gives x = 10 x 500 + 2,000 = 7,000 and z = 6 x 500 = 3,000.
void CMapGateMarker::GetStartPoint(float out[4]) const {
    out[0] = static_cast<float>(kSubCells * cellX + startOffset[0]) * kCell + (edge == 0 ? kFarSide : 0.0f);
    out[1] = 0.0f;
    out[2] = static_cast<float>(kSubCells * cellZ + startOffset[1]) * kCell + (edge == 3 ? kFarSide : 0.0f);
    out[3] = 1.0f;
}

// The end offset is one past the last open sub-cell, so this is that sub-cell's far border:
// offsets 1 and 3 make a bar of 1,000 units.
void CMapGateMarker::GetEndPoint(float out[4]) const {
    out[0] = static_cast<float>(kSubCells * cellX + endOffset[0]) * kCell + (edge == 0 ? kFarSide : 0.0f);
    out[1] = 0.0f;
    out[2] = static_cast<float>(kSubCells * cellZ + endOffset[1]) * kCell + (edge == 3 ? kFarSide : 0.0f);
    out[3] = 1.0f;
}

void CMapGateMarker::Update(float /*dt*/) {
    const CStageManager* stage = GetStageManager();
    const CNavigationGrid* nav = stage != nullptr ? stage->navigationGrid : nullptr;
    // Both early returns keep the last value of shut, so a cell that cannot be read neither opens
    // nor closes the bar.
    if (nav == nullptr || edge < 0 || edge > 3) return;
    const NavCell* cell = nav->GetCellAt(static_cast<std::uint32_t>(cellX), static_cast<std::uint32_t>(cellZ));
    if (cell == nullptr) return;
    // Edges 0 to 3 use link slots 0, 2, 4 and 6. The low four bits of the block count must be 0 as
    // well: flag 0x1 with a count of 0x10 is passable, with 0x01 it is not.
    const std::int32_t slot = 2 * edge;
    const bool passable =
        (cell->linkFlags[slot] & kLinkPassable) != 0 && (cell->blockCounts[slot] & kLinkStateMask) == 0;
    shut = passable ? 0 : 1;
}

int CMapGateMarker::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (shut != 1) return 1;
    float a[4];
    float b[4];
    GetStartPoint(a);
    GetEndPoint(b);
    if (!IsOnMap(window, a[0], a[2]) && !IsOnMap(window, b[0], b[2])) return 1;
    const float ax = MapToScreenX(window, a[0]);
    const float ay = MapToScreenY(window, a[2]);
    float bx = MapToScreenX(window, b[0]);
    float by = MapToScreenY(window, b[2]);
    // Along the axis with equal offsets the bar has no extent of its own; the fixed screen
    // thickness keeps it visible whatever the zoom.
    if (startOffset[1] == endOffset[1]) by += kBarThickness;
    if (startOffset[0] == endOffset[0]) bx += kBarThickness;
    const S2DBox none = {};
    if (sealed != 0) {
        AddMapIcon(list, count, window, kMapIconFill, none, kSealedColour, {ax, ay, bx - ax, by - ay}, kSealedLayer);
        return 1;
    }
    AddMapIcon(list, count, window, kMapIconFill, none, kOutlineColour,
               {ax - kOutline, ay - kOutline, bx - ax + 2.0f * kOutline, by - ay + 2.0f * kOutline}, kBarLayer);
    AddMapIcon(list, count, window, kMapIconFill, none, kBarColour, {ax, ay, bx - ax, by - ay}, kBarLayer);
    return 1;
}
