/*
 * Draws the ground, alerts, objective frames and rings of the battle areas on the map. Update
 * turns each visible area's ground cells into a short list of merged rectangles, once, and keeps
 * it in shapes under the area's id. CollectIcons reads those rectangles for the territory fill,
 * but works out the area's bounding box afresh from its revealed cells for the rest. Owner, flags
 * and mission state are read at collect time, so they show at once, while the cached ground
 * changes only after Init or Release empties it.
 */
#include "ui/battle/map_area_layer.h"

#include <algorithm>
#include <cmath>

#include "game/battle/battle_mission.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/stage/area_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "math/trigonometry.h"
#include "ui/battle/map_view_layers.h"
#include "ui/ui_system.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCoarseCell = 2500.0f;
constexpr float kCell = 500.0f;
// A coarse cell of 2500 units holds 5 by 5 fine cells of 500, so coarse cell 4 covers fine cells
// 20 to 24.
constexpr std::int32_t kSubCells = 5;
// Area-grid bytes of the ground an area covers.
constexpr std::int8_t kGroundBytes[] = {6, 2};
constexpr std::uint32_t kHiddenFlags2 = CBattleArea::kNoMapAlert2;
constexpr std::uint32_t kHiddenFlags = CBattleArea::kReleased;
constexpr std::uint32_t kAlertFlags2 = 0x100;
constexpr std::uint32_t kAlertFlags = 0xC00;
constexpr std::uint32_t kNoOwnerFill = 0xFFFFFFFFu;
constexpr std::uint32_t kLowHealthAlert = MapArgb(0xFF2020FFu);
constexpr float kAlertReach = 3750.0f;
constexpr std::int32_t kAlertAlpha = 160;
constexpr std::int32_t kTerritoryLayer = 2;
constexpr std::int32_t kFrameLayer = 12;
constexpr std::uint32_t kOtherFrameColour = 0xC8C8C8C8u;
constexpr float kFrameMargin = 8.0f;
constexpr float kFrameBreath = 4.0f;
constexpr float kFramePeriod = 1.5f;
// An objective record that is being played.
constexpr std::uint8_t kActiveObjective = 1;

// The id test also guards the shapes array, which Update and CollectIcons index by id without a
// further check.
bool IsShown(const CBattleArea& area) {
    return (area.flags2 & kHiddenFlags2) == 0 && (area.flags & kHiddenFlags) == 0 &&
           area.id < CMapAreaLayer::kAreas;
}

std::int32_t CellCount(const CBattleArea& area) {
    // Keeps the loops over cells inside the array whatever count the record holds.
    return std::clamp<std::int32_t>(area.cellCount, 0, static_cast<std::int32_t>(CBattleArea::kMaxCells));
}

bool IsGround(const CAreaGrid* grid, std::int32_t u, std::int32_t m) {
    if (grid == nullptr) return false;
    // One layer with a ground byte is enough; the other may hold anything.
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        const std::int8_t b = grid->GetCellByte(u, m, layer);
        if (b == kGroundBytes[0] || b == kGroundBytes[1]) return true;
    }
    return false;
}

const CNavigationGrid* Navigation() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->navigationGrid : nullptr;
}

bool HasNavCell(const CNavigationGrid* nav, std::int32_t cx, std::int32_t cz) {
    return nav != nullptr && nav->GetCellAt(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz)) != nullptr;
}

// The area's index in any active objective's area list: whether one lists it, and whether one of those is
// the window's objective.
void FindTargetLists(std::uint8_t area, std::int32_t objectiveValue, bool* listed, bool* own) {
    *listed = false;
    *own = false;
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || mission->eventGroups == nullptr) return;
    for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
        const CMissionEventGroup* group = mission->eventGroups[g];
        // The null test sits in the loop condition, so an empty group simply runs no rounds.
        for (std::uint32_t i = 0; group != nullptr && i < CMissionEventGroup::kObjectives; ++i) {
            const CMissionObjective* o = group->GetObjective(i);
            if (o == nullptr || o->state != kActiveObjective) continue;
            // The stored count is capped at the array size before it is used as the end of the
            // search.
            const std::uint32_t count = std::min<std::uint32_t>(o->areaCount, SMissionObjectiveImage::kAreas);
            const bool lists = std::any_of(o->areas, o->areas + count,
                                           [area](const SRecordArea& entry) { return entry.area == area; });
            if (!lists) continue;
            *listed = true;
            // Once set, own stays set: an area listed by two active objectives counts as the
            // window's own if either one matches.
            if (o->panelEntry == objectiveValue) *own = true;
        }
    }
}

}  // namespace

int CMapAreaLayer::Init() {
    kind = 3;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    // A count of 0 is what tells Update that a shape still has to be built.
    for (SShape& shape : shapes) shape.count = 0;
    return 1;
}

int CMapAreaLayer::Release() {
    // Emptying the shapes drops the cached ground, so a later Update builds it again from the
    // grids of that time.
    for (SShape& shape : shapes) shape.count = 0;
    return 1;
}

// Grows a rectangle downwards when the new row lies right under it with the same left edge and
// width: {10, 5, 3, 1} followed by {10, 6, 3, 1} becomes {10, 5, 3, 2}. The depth grows by exactly
// 1, so the rows passed in must be one cell deep, as BuildShape makes them.
void CMapAreaLayer::AddAreaShapeRect(SShape* shape, const SRect& rect) {
    for (std::int32_t i = 0; i < shape->count; ++i) {
        SRect& r = shape->rects[i];
        if (r.x == rect.x && r.width == rect.width && r.z + r.depth == rect.z) {
            ++r.depth;
            return;
        }
    }
    // When the list is full, further rows are dropped and that ground gets no fill.
    if (shape->count < kMaxRects) shape->rects[shape->count++] = rect;
}

// Joins rectangles that share a whole edge, first top to bottom until no pair is left, then side
// by side. {0, 0, 2, 3} and {2, 0, 3, 3} become {0, 0, 5, 3}. The area covered stays the same;
// only the number of fill commands falls.
void CMapAreaLayer::MergeAreaShape(SShape* shape) {
    const auto mergeOnce = [shape](bool vertical) {
        for (std::int32_t i = 0; i < shape->count; ++i) {
            for (std::int32_t j = 0; j < shape->count; ++j) {
                if (i == j) continue;
                SRect& a = shape->rects[i];
                const SRect& b = shape->rects[j];
                const bool touches = vertical ? a.x == b.x && a.width == b.width && a.z + a.depth == b.z
                                              : a.z == b.z && a.depth == b.depth && a.x + a.width == b.x;
                if (!touches) continue;
                // The growth has to be stored before the copy below, which overwrites the slot b
                // refers to and may move a as well.
                if (vertical) {
                    a.depth += b.depth;
                } else {
                    a.width += b.width;
                }
                // Closes the gap left by the absorbed rectangle. The indices no longer fit after
                // this, so the function returns and the search starts over.
                std::copy(shape->rects + j + 1, shape->rects + shape->count, shape->rects + j);
                --shape->count;
                return true;
            }
        }
        return false;
    };
    // Each success removes one rectangle, so both loops come to an end.
    while (mergeOnce(true)) {
    }
    while (mergeOnce(false)) {
    }
}

void CMapAreaLayer::BuildShape(const CBattleArea& area, SShape* shape) const {
    const CStageManager* stage = GetStageManager();
    const CAreaGrid* grid = stage != nullptr ? stage->areaGrid : nullptr;
    const CNavigationGrid* nav = Navigation();
    for (std::int32_t c = 0; c < CellCount(area); ++c) {
        const std::int32_t cx = area.cells[c][0];
        const std::int32_t cz = area.cells[c][1];
        // Coarse cells without a navigation cell give no territory, and CollectIcons leaves them
        // out of the bounding box by the same test.
        if (!HasNavCell(nav, cx, cz)) continue;
        for (std::int32_t k = 0; k < kSubCells; ++k) {
            const std::int32_t m = kSubCells * cz + k;
            std::int32_t runStart = -1;
            // The extra round at t = 5 never counts as ground; it closes a run that reaches the
            // cell's edge. With cx = 4 and ground at t = 1 to 3, the run starts at 21 and closes
            // at 24, giving a width of 3.
            for (std::int32_t t = 0; t <= kSubCells; ++t) {
                const std::int32_t u = kSubCells * cx + t;
                const bool ground = t < kSubCells && IsGround(grid, u, m);
                if (ground && runStart < 0) runStart = u;
                if (!ground && runStart >= 0) {
                    AddAreaShapeRect(shape, {runStart, m, u - runStart, 1});
                    runStart = -1;
                }
            }
        }
    }
    // Runs stop at coarse cell borders, so this step is what joins ground across neighbouring
    // cells.
    MergeAreaShape(shape);
}

void CMapAreaLayer::Update(float /*dt*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(roster->areaTable, i);
        // A finished shape is left alone. An area that gave no rectangles stays at 0 and is tried
        // again on the next update, so it fills in once the grids have its ground.
        if (area == nullptr || !IsShown(*area) || shapes[area->id].count != 0) continue;
        BuildShape(*area, &shapes[area->id]);
    }
}

std::uint32_t CMapAreaLayer::AlertColour(const CBattleArea& area) {
    // Side 0 alone has the low health warning, and it starts at 40 percent: with a maximum of
    // 1000, a health of 400 already takes this colour.
    if (area.owner == 0 && 0.4f * static_cast<float>(area.maxHealth) >= static_cast<float>(area.health))
        return kLowHealthAlert;
    if (area.owner >= 0 && area.owner <= 2) return MapPaletteColour(kAlertPalette[area.owner]);
    // No palette entry stands for another owner: the neutral fill's white.
    return kNoOwnerFill;
}

int CMapAreaLayer::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    const CNavigationGrid* nav = Navigation();
    // Screen units per world unit, used for sizes; positions go through MapToScreenX and
    // MapToScreenY. The world rectangle must not have a zero side.
    const float scaleX = window.screenRect.width / window.worldRect.width;
    const float scaleY = window.screenRect.height / window.worldRect.height;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(roster->areaTable, i);
        if (area == nullptr || !IsShown(*area)) continue;
        // 1. The union of the screen rectangles of its revealed cells.
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        bool any = false;
        for (std::int32_t c = 0; c < CellCount(*area); ++c) {
            const float cx = static_cast<float>(area->cells[c][0]);
            const float cz = static_cast<float>(area->cells[c][1]);
            // A cell is judged by its centre: cell 3 is tested at 8750. While no regions are
            // loaded, all cells count as revealed.
            if (window.regionsLoaded != 0 &&
                !IsInRevealedRegion(window, kCoarseCell * cx + kCoarseCell / 2, kCoarseCell * cz + kCoarseCell / 2))
                continue;
            if (!HasNavCell(nav, area->cells[c][0], area->cells[c][1])) continue;
            const float l = MapToScreenX(window, kCoarseCell * cx);
            const float t = MapToScreenY(window, kCoarseCell * cz);
            const float r = MapToScreenX(window, kCoarseCell * (cx + 1.0f));
            const float b = MapToScreenY(window, kCoarseCell * (cz + 1.0f));
            // The first cell sets the box outright; otherwise the starting zeros would stretch it
            // to the screen's corner.
            x0 = any ? std::min(x0, l) : l;
            y0 = any ? std::min(y0, t) : t;
            x1 = any ? std::max(x1, r) : r;
            y1 = any ? std::max(y1, b) : b;
            any = true;
        }
        // An area with no usable cell, or with an empty box, draws nothing at all, its frame and
        // rings included.
        if (!any || !(x1 > x0 && y1 > y0)) continue;
        const S2DBox none = {};
        // 2. Territory.
        const std::uint32_t fill =
            area->owner >= 0 && area->owner <= 2 ? MapPaletteColour(kFillPalette[area->owner]) : kNoOwnerFill;
        // Only the territory fill follows the window's alpha here: an opaque fill at 0.5 becomes
        // 127.
        const auto fillAlpha = static_cast<std::int32_t>(static_cast<float>(fill >> 24) * window.alpha);
        const SShape& shape = shapes[area->id];
        for (std::int32_t r = 0; r < shape.count; ++r) {
            const SRect& rect = shape.rects[r];
            const float wx = kCell * static_cast<float>(rect.x);
            const float wz = kCell * static_cast<float>(rect.z);
            const float ww = kCell * static_cast<float>(rect.width);
            const float wd = kCell * static_cast<float>(rect.depth);
            if (!IsOnMap(window, wx, wz) && !IsOnMap(window, wx + ww, wz) && !IsOnMap(window, wx, wz + wd) &&
                !IsOnMap(window, wx + ww, wz + wd))
                continue;
            AddMapIcon(list, count, window, kMapIconFill, none, WithMapAlpha(fill, fillAlpha),
                       {MapToScreenX(window, wx), MapToScreenY(window, wz), ww * scaleX, wd * scaleY},
                       kTerritoryLayer);
        }
        // 3. The outline of an area under attack swells and fades once a second.
        if ((area->flags2 & kAlertFlags2) != 0 || (area->flags & kAlertFlags) != 0) {
            // c climbs from 0 to 1 during each second, then starts over. At c = 0.5 the box has
            // grown by 937.5 world units on each side and its alpha has fallen from 160 to 80.
            const float c = FastSin(kPi / 2.0f * GetUiClockPhase(1.0f, 0.0f));
            const float gx = kAlertReach / 2.0f * c * scaleX;
            const float gy = kAlertReach / 2.0f * c * scaleY;
            // The min keeps the alpha from going below 0 should the sine come out slightly above
            // 1.
            const std::int32_t alpha = kAlertAlpha - std::min(static_cast<std::int32_t>(160.0f * c), kAlertAlpha);
            AddMapIcon(list, count, window, kMapIconFill, none, WithMapAlpha(AlertColour(*area), alpha),
                       {x0 - gx, y0 - gy, x1 - x0 + 2.0f * gx, y1 - y0 + 2.0f * gy}, kTerritoryLayer);
        }
        // 4. A frame while a mission target list names it; the window's own objective breathes.
        bool listed = false;
        bool own = false;
        FindTargetLists(area->id, window.objectiveValue, &listed, &own);
        if (listed) {
            S2DBox source = {};
            std::int32_t w = 0;
            std::int32_t h = 0;
            GetMapIconFrame(kMapIconCornerFrame, &source, &w, &h, window);
            float g = kFrameMargin;
            std::uint32_t frameColour = kOtherFrameColour;
            // The margin moves between 8 and 12 in whole steps, as the added part is truncated: 12
            // at the start of the period, 8 in its middle. Other listed areas keep a steady 8.
            if (own) {
                g += static_cast<float>(static_cast<std::int32_t>(
                    kFrameBreath *
                    std::fabs(FastCos(kPi * GetUiClockPhase(kFramePeriod, 0.0f) / kFramePeriod))));
                frameColour = MapPaletteColour(0);
            }
            AddMapIcon(list, count, window, kMapIconCornerFrame, source, frameColour,
                       {x0 - g, y0 - g, x1 - x0 + 2.0f * g, y1 - y0 + 2.0f * g}, kFrameLayer);
        }
        // 5. A ring at its centre for each shown objective of the area.
        const CBattleMission* mission = GetBattleMission();
        // Rings are the last step for an area, so without mission groups the loop can go straight
        // to the next one.
        if (mission == nullptr || mission->eventGroups == nullptr) continue;
        // The centre is that of the revealed part, so the rings can shift as more cells come into
        // view.
        const float centreX = (x0 + x1) / 2.0f;
        const float centreY = (y0 + y1) / 2.0f;
        const std::uint32_t objectives = area->CountObjectives();
        for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
            const CMissionEventGroup* group = mission->eventGroups[g];
            for (std::uint32_t n = 0; group != nullptr && n < objectives; ++n) {
                const std::int32_t id = area->GetObjectiveId(n);
                for (std::uint32_t s = 0; s < CMissionEventGroup::kSlots; ++s) {
                    const CGroupSlot* slot = group->GetSlot(s);
                    if (slot == nullptr) continue;
                    // A slot passes when it is active and holds this objective's id, or when its
                    // key is the window's focusId, whatever its state.
                    if (!(slot->key == id && slot->state == kActiveObjective) && slot->key != window.focusId)
                        continue;
                    AddObjectiveRing(list, count, window, centreX, centreY, slot->key, &colour);
                    // The first slot that passes ends the search, so a group adds at most one ring
                    // for each objective of the area.
                    break;
                }
            }
        }
    }
    return 1;
}
