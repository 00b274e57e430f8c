/*
 * Animates one event mark on the battle map and turns it into draw records. Update first has
 * Follow refresh the position and colour from the battle roster, then advances the clock
 * `elapsed`; the arrow and the link line run on fixed cycle lengths, the other types on
 * `duration`. CollectIcons and CollectOverlays read that state without changing it and split the
 * types between them. A mark that is over sets `finished`. The two setup functions turn an
 * existing icon into an arrow or a link line; they leave `elapsed` and `active` alone, so Init has
 * to come before them.
 */
#include "ui/battle/map_blink_icon.h"

#include <algorithm>
#include <cmath>

#include "draw2d/text/ui_color_table.h"
#include "flow/scene_state_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "math/trigonometry.h"
#include "ui/battle/map_officer_layer.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCell = 500.0f;
// Five 500-unit cells on a side; the cell lists of areas count in these.
constexpr float kCoarseCell = 2500.0f;
// Kinds that fade out in the second half of each cycle.
constexpr std::int32_t kFadingKinds[] = {14, 15, 37, 38};
constexpr std::int32_t kSmallKind = 38;
constexpr float kSmallScale = 0.6f;
constexpr std::int32_t kStandingKind = 40;
constexpr std::int32_t kArrowFrameKind = 56;
constexpr std::int32_t kArrowHeadKind = 57;
constexpr std::int32_t kLinkKind = 62;
// Palette entries.
constexpr std::int32_t kPlainPalette = 0;
constexpr std::int32_t kAltPalette = 5;
constexpr std::int32_t kTargetPalette = 137;
constexpr std::int32_t kOwnerPalettes[3] = {68, 69, 70};
constexpr std::uint32_t kSquadEventColour = 0xFF2020FFu;
constexpr std::uint32_t kLinkColours[3] = {0xFFD64900u, 0xFF4740FFu, 0xFF005969u};
constexpr std::uint32_t kRectFill = 0x40FFFFFFu;
constexpr std::uint32_t kWhite = 0x00FFFFFFu;
// Draw layers.
constexpr std::int32_t kBoxLayer = 12;
constexpr std::int32_t kIconLayer = 14;
// Overlay types of the arrow (looping, single) and the link line.
constexpr std::int32_t kLoopArrowOverlay = 16;
constexpr std::int32_t kArrowOverlay = 15;
constexpr std::int32_t kLinkOverlay = 21;
// Arrow timing in seconds and widths in world units.
constexpr float kArrowCycle = 1.5f;
constexpr float kArrowFadeStart = 1.2f;
// The fade ends with the cycle: 1.2 + 0.3 = 1.5 seconds.
constexpr float kArrowFade = 0.3f;
constexpr float kArrowReach = 0.15f;
constexpr float kArrowNarrowUntil = 0.385f;
// The widening of a single arrow ends at 0.385 + 0.115 = 0.5 seconds.
constexpr float kArrowWiden = 0.115f;
constexpr float kArrowNarrow = 625.0f;
constexpr float kArrowWide = 5000.0f;
constexpr float kLinkCycle = 0.8f;
// Pixels, unlike the arrow widths: the shortest length a link line is drawn with.
constexpr float kLinkFloor = 32.0f;
// Squads whose leader's player word has this bit are a player's targets.
constexpr std::uint32_t kPlayerTarget = 0x400;
// Squad flags a followed squad must not have (out of play, withdrawn) and the ones that make it inactive.
constexpr std::uint32_t kSquadActive = CSquad::kActive;
constexpr std::uint32_t kSquadGone = CSquad::kOutOfPlay | CSquad::kLeaderLost;
constexpr std::uint32_t kSquadInactive = CSquad::kInactiveMask;
constexpr float kStrongEnough = 0.4f;
constexpr std::int32_t kWholeMapMode = 1;
constexpr std::int32_t kLocalMode = 2;
constexpr std::int32_t kPreBattleMenuState = 36;

// Packs the entry's four bytes low to high, which leaves byte 3 as the alpha that WithAlpha
// replaces. The index is not checked, so it must name an existing entry.
std::uint32_t Palette(std::int32_t index) {
    const std::uint8_t* c = UiColorTable[index];
    return static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
           static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[3]) << 24;
}

// Replaces the alpha instead of scaling it. The clamp keeps a value outside 0 to 255 from wrapping
// into another brightness.
std::uint32_t WithAlpha(std::uint32_t colour, std::int32_t alpha) {
    return (colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

bool Fades(std::int32_t kind) {
    return std::find(std::begin(kFadingKinds), std::end(kFadingKinds), kind) != std::end(kFadingKinds);
}

bool IsSquadType(std::int32_t type) {
    return type == CMapBlinkIcon::kSquad || type == CMapBlinkIcon::kSquadEvent ||
           type == CMapBlinkIcon::kMenuSquad || type == CMapBlinkIcon::kSquadTarget;
}

bool IsAreaType(std::int32_t type) {
    return type == CMapBlinkIcon::kArea || type == CMapBlinkIcon::kAreaTarget || type == CMapBlinkIcon::kMenuArea;
}

// A released area, or one whose owner is not 0, 1 or 2, gets the plain colour. The range test also
// keeps the owner from indexing past the three palettes.
std::uint32_t OwnerColour(const CBattleArea& area) {
    if ((area.flags & CBattleArea::kReleased) != 0 || area.owner < 0 || area.owner > 2) return Palette(kPlainPalette);
    return Palette(kOwnerPalettes[area.owner]);
}

// The size is cut from the exact difference, not taken between cut corners: 10.6 to 20.4 gives x
// 10 and width 9.
S2DBox ToBox(float x0, float y0, float x1, float y1) {
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

// True for a second player without the network flag, outside the pre-battle menu state and outside
// windows in local mode. Without a progress record the answer is false.
bool SharesTheScreen(const CMapWindow& window) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->battle.progressFlags;
    if ((flags & kProgressFlagSecondPlayer) == 0 || (flags & kProgressFlagNetwork) != 0) return false;
    return GetSceneStateManager().currentId != kPreBattleMenuState && window.mode != kLocalMode;
}

}  // namespace

// Sets an endless plain icon that names no target. With duration 0 an icon is drawn at full size
// instead of growing. The alternative colour, the portrait's corner and scale, the end point and
// `loop` keep the values they had.
int CMapBlinkIcon::Init() {
    kind = 3;
    colour = Palette(kPlainPalette);
    for (float& b : bounds) b = 0.0f;
    active = 1;
    finished = 0;
    type = 0;
    elapsed = 0.0f;
    duration = 0.0f;
    repeats = -1;
    target = -1;
    keep = 0;
    return 1;
}

// Works on the roster without testing it, so Update checks that there is one before calling. The
// colour is rewritten here for the fading kinds, which gives the fade a fresh colour to work on
// each time.
bool CMapBlinkIcon::Follow() {
    const CBattleRoster* roster = GetBattleRoster();
    if (IsSquadType(type)) {
        const CSquad* squad = roster->squadTable.count > 0
                                  ? EntryOrFirst<CSquad>(roster->squadTable, static_cast<std::uint32_t>(target))
                                  : nullptr;
        // An empty squad table ends the icon.
        if (squad == nullptr) return false;
        float x = 0.0f;
        float z = 0.0f;
        GetSquadMapPosition(squad, &x, &z);
        bounds[0] = x;
        bounds[1] = z;
        // `keep` spares a squad blink from this test, but a squad target ends with its squad
        // whatever `keep` says.
        if (keep == 0 || type == kSquadTarget) {
            const bool inactive = (squad->flags & kSquadActive) == 0 || (squad->flags & kSquadInactive) != 0;
            if ((squad->flags & kSquadGone) != 0 || inactive) return false;
        }
        switch (type) {
            case kSquadEvent:
                colour = kSquadEventColour;
                // The event lasts while the leader is at 40 % or less: with a maximum of 1000, a
                // strength of 400 keeps it and 401 ends it.
                if (static_cast<float>(squad->leaderStrength) > kStrongEnough * static_cast<float>(squad->leaderMax))
                    return false;
                break;
            case kSquadTarget:
                colour = Palette(kTargetPalette);
                // A target mark ends as soon as the squad has no leader or the leader loses the
                // player-target bit.
                if (squad->leader == nullptr || (squad->leader->gaugeFlags & kPlayerTarget) == 0) return false;
                break;
            default:
                colour = Palette(altColour != 0 ? kAltPalette : kPlainPalette);
                break;
        }
        return true;
    }
    if (IsAreaType(type)) {
        // A missing area does not end the icon: the bounds stay where they were and the colour
        // falls back to a palette entry that needs no owner.
        const CBattleArea* area =
            target >= 0 ? roster->GetArea(static_cast<std::uint32_t>(target)) : nullptr;
        if (area != nullptr && area->cellCount > 0) {
            // The count is capped at the array's size before the loop reads the cells.
            const std::int32_t n = std::min<std::int32_t>(area->cellCount, CBattleArea::kMaxCells);
            // Finds the box around the area's cells, so an L-shaped area is framed with its empty
            // corner included.
            std::int32_t x0 = area->cells[0][0], z0 = area->cells[0][1], x1 = x0, z1 = z0;
            for (std::int32_t i = 1; i < n; ++i) {
                x0 = std::min<std::int32_t>(x0, area->cells[i][0]);
                z0 = std::min<std::int32_t>(z0, area->cells[i][1]);
                x1 = std::max<std::int32_t>(x1, area->cells[i][0]);
                z1 = std::max<std::int32_t>(z1, area->cells[i][1]);
            }
            bounds[0] = static_cast<float>(x0) * kCoarseCell;
            bounds[1] = static_cast<float>(z0) * kCoarseCell;
            // The far edge lies one cell past the last index: columns 2 to 4 give 5000 to 12500.
            bounds[2] = static_cast<float>(x1 + 1) * kCoarseCell;
            bounds[3] = static_cast<float>(z1 + 1) * kCoarseCell;
        }
        if (type == kAreaTarget) {
            colour = Palette(kTargetPalette);
        } else if (type == kMenuArea && kind == 37) {
            colour = Palette(kAltPalette);
            // Ends a menu mark of this kind once its area is released; menu marks of other kinds
            // take the owner's colour below and go on.
            if (area != nullptr && (area->flags & CBattleArea::kReleased) != 0) return false;
        } else {
            colour = area != nullptr ? OwnerColour(*area) : Palette(kPlainPalette);
        }
        return true;
    }
    // Points and other types; portraits, boxes, arrows and lines keep the colour they were given.
    if (type != kPortrait && type != kRect && type != kArrow && type != kLinkLine)
        colour = Palette(kind == kSmallKind ? kAltPalette : kPlainPalette);
    return true;
}

// Tests the count before lowering it, so `repeats` 3 plays four cycles in all. A negative count is
// never lowered and therefore runs without end.
void CMapBlinkIcon::EndCycle() {
    if (repeats == 0) {
        active = 0;
        finished = 1;
        return;
    }
    elapsed = 0.0f;
    if (repeats > 0) --repeats;
}

void CMapBlinkIcon::Update(float dt) {
    if (GetBattleRoster() == nullptr) return;
    // The clock stands still from here on. `active` is not cleared, unlike when the cycles run
    // out.
    if (!Follow()) {
        finished = 1;
        return;
    }
    if (type == kArrow) {
        // The arrow ignores `duration` and `repeats`; `loop` alone decides whether it starts again
        // after 1.5 seconds.
        if (elapsed < kArrowCycle) {
            elapsed += dt;
        } else if (loop != 0) {
            elapsed = 0.0f;
        } else {
            finished = 1;
            active = 0;
        }
        return;
    }
    if (type == kLinkLine) {
        // Growth is timed by the constant, not by `duration`, while `repeats` still counts the
        // cycles.
        if (elapsed < kLinkCycle) {
            elapsed += dt;
        } else {
            EndCycle();
        }
        return;
    }
    if (Fades(kind)) {
        const float half = 0.5f * duration;
        const float t = duration > 0.0f ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
        // Opaque for the first half, then falling to 0 at the end: at three quarters of the cycle
        // t is 0.75 and the alpha 510 * 0.25, cut to 127. It must follow Follow, which would
        // overwrite the alpha.
        colour = WithAlpha(colour, elapsed < half ? 255 : static_cast<std::int32_t>(2.0f * 255.0f * (1.0f - t)));
    }
    elapsed += dt;
    // Ending the cycle here restarts or deactivates the icon before it is drawn, so the growth
    // below does not pass its full size.
    if (elapsed > duration) EndCycle();
}

int CMapBlinkIcon::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (active == 0 || !IsOnMap(window, bounds[0], bounds[1])) return 1;
    if (type == kPortrait || type == kArrow || type == kLinkLine) return 1;
    const float progress = duration > 0.0f ? elapsed / duration : 1.0f;
    if (IsAreaType(type)) {
        S2DBox source{};
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (GetMapIconFrame(kind, &source, &w, &h, window) == 0) return 1;
        // Each side moves out by up to three quarters of the area's size: a width of 5000 gains
        // 3750 left and right and ends the cycle at 12500.
        const float growX = 0.75f * progress * (bounds[2] - bounds[0]);
        const float growZ = 0.75f * progress * (bounds[3] - bounds[1]);
        const float x0 = MapToScreenX(window, bounds[0] - growX);
        const float y0 = MapToScreenY(window, bounds[1] - growZ);
        const float x1 = MapToScreenX(window, bounds[2] + growX);
        const float y1 = MapToScreenY(window, bounds[3] + growZ);
        AddMapIcon(list, count, window, kind, source, colour, {x0, y0, x1 - x0, y1 - y0}, kBoxLayer);
        return 1;
    }
    if (type == kRect) {
        const float x0 = MapToScreenX(window, bounds[0]);
        const float y0 = MapToScreenY(window, bounds[1]);
        const SMapRect box = {x0, y0, MapToScreenX(window, bounds[2]) - x0, MapToScreenY(window, bounds[3]) - y0};
        constexpr S2DBox kNone = {0, 0, 0, 0};
        // Two white fills lie on top of each other: a steady one of alpha 64 and one that pulses.
        AddMapIcon(list, count, window, kMapIconFill, kNone, kRectFill, box, kIconLayer);
        const float phase = GetUiClockPhase(1.0f, 0.0f);
        // Driven by the UI clock instead of `elapsed`. At phase 0 the alpha is 0, at 0.5 it
        // reaches its peak of 64.
        const std::int32_t alpha = std::min(static_cast<std::int32_t>(64.0f * FastSin(kPi * phase)), 64);
        AddMapIcon(list, count, window, kMapIconFill, kNone, WithAlpha(kWhite, alpha), box, kIconLayer);
        return 1;
    }
    S2DBox source{};
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (GetMapIconFrame(kind, &source, &w, &h, window) == 0) return 1;
    // The frame's width serves both directions, so the icon is drawn square. It grows from nothing
    // to that width over the cycle.
    float side = duration > 0.0f ? static_cast<float>(w) * progress : static_cast<float>(w);
    if (kind == kSmallKind) side *= kSmallScale;
    const float px = MapToScreenX(window, bounds[0]);
    float py = MapToScreenY(window, bounds[1]);
    // Lifts the icon so that its bottom edge, not its centre, rests on the point: with side 32 and
    // the point at y 200 it covers 168 to 200.
    if (kind == kStandingKind) py -= 0.5f * side;
    AddMapIcon(list, count, window, kind, source, colour, {px - 0.5f * side, py - 0.5f * side, side, side}, kIconLayer);
    return 1;
}

int CMapBlinkIcon::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (type == kPortrait) {
        const CBattleRoster* roster = GetBattleRoster();
        const COfficer* officer =
            roster != nullptr ? roster->GetOfficer(static_cast<std::uint32_t>(target)) : nullptr;
        // An officer without a squad of his own has no place on the map and gets no marker.
        if (officer == nullptr || officer->ownSquad == nullptr) return 1;
        float x = 0.0f;
        float z = 0.0f;
        if (!GetSquadMapPosition(officer->ownSquad, &x, &z)) return 1;
        AddPortraitMarker(list, count, x, z, officer->portrait, officer->team, window, portraitScale, corner);
        return 1;
    }
    if (type != kArrow && type != kLinkLine) return 1;
    if (active == 0) return 1;
    const float dx = static_cast<float>(endX) - bounds[0];
    const float dz = static_cast<float>(endZ) - bounds[1];
    // The box is built pointing up from the start point, hence the added quarter turn: a direction
    // towards negative z gives -pi/2 + pi/2 = 0, no rotation.
    const float angle = std::atan2(dz, dx) + 0.5f * kPi;
    const float sx = window.screenRect.width / window.worldRect.width;
    const float sy = window.screenRect.height / window.worldRect.height;
    // In world units. Lengths below are scaled with sy and widths with sx, before the rotation is
    // applied.
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float px = MapToScreenX(window, bounds[0]);
    const float py = MapToScreenY(window, bounds[1]);
    S2DBox source{};
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (type == kArrow) {
        GetMapIconFrame(kArrowFrameKind, &source, &w, &h, window);
        float width = 0.0f;
        float length = 0.0f;
        std::int32_t overlayType = kArrowOverlay;
        std::int32_t argument = kArrowHeadKind;
        if (loop != 0) {
            overlayType = kLoopArrowOverlay;
            argument = 0;
            width = kArrowWide * sx;
            // A looping arrow is at full length after half a second and keeps its full width
            // throughout.
            length = std::clamp(2.0f * elapsed, 0.0f, 1.0f) * distance * sy;
        } else {
            length = std::clamp(elapsed / kArrowReach, 0.0f, 1.0f) * distance * sy;
            // Narrow until 0.385 seconds, then the width starts again from 0 and opens to 5000
            // units: at 0.4425 seconds it is 2500.
            width = elapsed < kArrowNarrowUntil
                        ? kArrowNarrow * sx
                        : kArrowWide * std::clamp((elapsed - kArrowNarrowUntil) / kArrowWiden, 0.0f, 1.0f) * sx;
        }
        // Until the fade starts the colour keeps its own alpha; from then on the fade sets it, 127
        // at 1.35 seconds.
        std::uint32_t c = colour;
        if (elapsed >= kArrowFadeStart)
            c = WithAlpha(c, static_cast<std::int32_t>(
                                 255.0f * std::clamp(1.0f - (elapsed - kArrowFadeStart) / kArrowFade, 0.0f, 1.0f)));
        // Anchored at the start point, extending up.
        const S2DBox box = ToBox(px - 0.5f * width, py - length, px + 0.5f * width, py);
        AddMapOverlay(list, count, window, overlayType, argument, source, c, box, angle, nullptr);
        return 1;
    }
    // Link lines appear in whole-map windows and nowhere else.
    if (window.mode != kWholeMapMode) return 1;
    GetMapIconFrame(kLinkKind, &source, &w, &h, window);
    float width = static_cast<float>(source.width);
    if (SharesTheScreen(window)) width *= 0.5f;
    // Grows from 32 pixels to the full distance: for 232 pixels, half the cycle gives 32 + 100 =
    // 132. The max keeps a shorter distance at 32 instead of shrinking it.
    const float length =
        kLinkFloor + std::clamp(elapsed / kLinkCycle, 0.0f, 1.0f) * std::max(distance * sy - kLinkFloor, 0.0f);
    const S2DBox box = ToBox(px - 0.5f * width, py - length, px + 0.5f * width, py);
    AddMapOverlay(list, count, window, kLinkOverlay, kLinkKind, source, colour, box, angle, nullptr);
    return 1;
}

void SetupCellArrow(CMapBlinkIcon* icon, std::int32_t loop, std::int32_t a, std::int32_t b, std::int32_t c,
                    std::int32_t d) {
    if (icon == nullptr) return;
    icon->type = CMapBlinkIcon::kArrow;
    // The half puts the point at the cell's centre: cell 3 becomes 1750. The colour is left to the
    // caller, since Follow does not set it for arrows.
    icon->bounds[0] = (static_cast<float>(a) + 0.5f) * kCell;
    icon->bounds[1] = (static_cast<float>(b) + 0.5f) * kCell;
    icon->bounds[2] = icon->bounds[0] + kCoarseCell;
    icon->bounds[3] = icon->bounds[1] + kCoarseCell;
    icon->endX = static_cast<std::int32_t>((static_cast<float>(c) + 0.5f) * kCell);
    icon->endZ = static_cast<std::int32_t>((static_cast<float>(d) + 0.5f) * kCell);
    icon->target = 0;
    icon->portraitScale = 0.0f;
    icon->loop = loop;
}

void SetupLinkLine(CMapBlinkIcon* icon, std::int32_t i, std::int32_t a, std::int32_t b, std::int32_t j,
                   std::int32_t c, std::int32_t d, std::int32_t linkType) {
    if (icon == nullptr) return;
    icon->type = CMapBlinkIcon::kLinkLine;
    // Three further cycles after the first, so the line grows four times.
    icon->repeats = 3;
    icon->duration = kLinkCycle;
    icon->kind = kLinkKind;
    const CBattleRoster* roster = GetBattleRoster();
    // Takes the officer's cell centre when the index lies in the table, else the centre of the
    // given cell; -1 thus selects the cell. Both ends are worked out once, so the line does not
    // follow officers who move later.
    const auto centre = [roster](std::int32_t officer, std::int32_t cx, std::int32_t cz, float* x, float* z) {
        COfficer* o = roster != nullptr && officer >= 0 && officer < roster->officerTable.count
                          ? At<COfficer>(roster->officerTable, officer)
                          : nullptr;
        if (o != nullptr) {
            const float* p = o->UpdateCellCentre();
            *x = p[0];
            *z = p[1];
        } else {
            *x = (static_cast<float>(cx) + 0.5f) * kCell;
            *z = (static_cast<float>(cz) + 0.5f) * kCell;
        }
    };
    float ex = 0.0f;
    float ez = 0.0f;
    centre(i, a, b, &icon->bounds[0], &icon->bounds[1]);
    centre(j, c, d, &ex, &ez);
    icon->endX = static_cast<std::int32_t>(ex);
    icon->endZ = static_cast<std::int32_t>(ez);
    // A link type outside 0 to 2 gets the plain colour instead of reading past the table.
    icon->colour = linkType >= 0 && linkType <= 2 ? kLinkColours[linkType] : Palette(kPlainPalette);
}
