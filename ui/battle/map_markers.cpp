/*
 * Turns battle events, orders and menu selections into markers on the battle map. The battle-side
 * entry points mostly resolve a cell, area, squad or officer to a world point, give that point to
 * AlertAt and then add an icon, alert or route to the shared layers lists; the menu-side ones add
 * their icons without an alert. Pinned cells and officer routes also pass through SaveMarkers and
 * RestoreMarkers, which must agree on one byte layout. The focus calls only set state on the map
 * windows, which FocusPull later reads to move and fade a screen point.
 */
#include "ui/battle/map_markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"

namespace {

constexpr float kCellSize = 500.0f;
// Five 500-unit cells a side, which is why FlagPageEvent divides cell numbers by 5 to reach an
// area.
constexpr float kCoarseCellSize = 2500.0f;
// Blink kinds: squads and cells, pinned cells and alternative squads, areas, flags.
constexpr std::int32_t kCellKind = 14;
// Besides pinned cells this is the kind FlagPageEvent uses for page event 3. SaveMarkers picks its
// points by this kind, so changing what uses it changes what is saved.
constexpr std::int32_t kPinKind = 38;
constexpr std::int32_t kFlagKind = 40;
constexpr std::int32_t kPortraitKind = 3;
constexpr std::int32_t kFewRepeats = 4;
constexpr std::int32_t kMoreRepeats = 6;
constexpr std::int32_t kEndless = -1;
constexpr float kBlinkSeconds = 1.0f;
constexpr float kPortraitSeconds = 3.0f;
// No area.
constexpr std::int32_t kNoArea = 255;
// An officer flag for a longer, kept blink; a squad flag for the same.
constexpr std::uint32_t kLongBlinkOfficer = 0x10;
constexpr std::uint32_t kLongBlinkSquad = 0x20;
// Officer events that end the squad's blinks and that start one.
constexpr std::int32_t kOfficerDefeatedEvent = 3;
constexpr std::int32_t kOfficerCalledEvent = 5;
constexpr std::int32_t kLastSearchCell = 27;
constexpr std::int32_t kFocusWindow = 0;
constexpr float kFocusSeconds = 0.5f;
constexpr float kHeldFocusSeconds = 1.5f;
// At or above this value of the focus timer the point is not pulled at all. HoldFocus starts at
// 1.5, which is 0.4 above it, while SetFocus starts at 0.5.
constexpr float kPullSeconds = 1.1f;
// Officer indices from this on are none.
constexpr std::int32_t kNoOfficer = 999;

// Cells are numbered from 0 at the origin, so cell 3 spans 1500 to 2000 and gives 1750.
float CellCentre(std::int32_t cell) {
    return (static_cast<float>(cell) + 0.5f) * kCellSize;
}

// Both ends are included: last is the highest valid value, not a count.
bool InRange(std::int32_t value, std::int32_t last) {
    return value >= 0 && value <= last;
}

// Writes the low byte first, one byte at a time, so the saved form does not depend on the
// machine's byte order and the target needs no alignment. GetWord must mirror it.
void PutWord(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t GetWord(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Copies the bit pattern rather than converting the number, so GetFloat returns exactly the value
// that was saved, fractions included.
void PutFloat(std::uint8_t* at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutWord(at, bits);
}

float GetFloat(const std::uint8_t* at) {
    const std::uint32_t bits = GetWord(at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A saved point worth restoring: finite and inside the stage's positive quarter.
bool IsUsablePoint(float x, float z) {
    // Zero is refused on purpose: SaveMarkers clears its block first, so an unused point record
    // reads back as (0, 0) and is skipped here. A real cell centre is at least 250 on both axes.
    return std::isfinite(x) && std::isfinite(z) && x > 0.0f && z > 0.0f;
}

const CBattleArea* AreaAt(std::int32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    // 255 means no area and is refused even if the table were long enough to hold that index. The
    // bounds are checked before the cast to unsigned, so a negative index cannot turn into a huge
    // one.
    if (roster == nullptr || index < 0 || index == kNoArea || index >= roster->areaTable.count) return nullptr;
    return roster->GetArea(static_cast<std::uint32_t>(index));
}

// An area's place on the map: the far corner of its coarse cell.
void AreaPosition(const CBattleArea& area, float* x, float* z) {
    *x = static_cast<float>(area.centreCell[0] + 1) * kCoarseCellSize;
    *z = static_cast<float>(area.centreCell[1] + 1) * kCoarseCellSize;
}

// The officer's cell centre, written back to the officer's map point through the roster's own entry.
void OfficerCellCentre(const COfficer& officer, float* x, float* z) {
    // The caller holds a const officer, but UpdateCellCentre writes to it, so the writable object
    // is fetched from the roster by the officer's own index. The address comparison makes sure
    // that it is the same officer and not another one under that index.
    const CBattleRoster* roster = GetBattleRoster();
    COfficer* entry = roster != nullptr ? roster->GetOfficer(officer.ownIndex) : nullptr;
    if (entry == &officer) {
        const float* point = entry->UpdateCellCentre();
        *x = point[0];
        *z = point[1];
        // Otherwise the point is worked out from the officer's cell bytes without writing anything
        // back: byte 4 gives 4 * 500 + 250 = 2250.
        return;
    }
    *x = static_cast<float>(officer.areaCellByte[0]) * kCellSize + 0.5f * kCellSize;
    *z = static_cast<float>(officer.areaCellByte[1]) * kCellSize + 0.5f * kCellSize;
}

std::int32_t OwnSquadIndex(const COfficer& officer) {
    return static_cast<std::int32_t>(officer.ownSquadIndex);
}

// Shared by cell blinks, pins, page cells and restored pins. Point icons carry their place in the
// first two bounds and use target 0, since they belong to no squad or area. Null means that
// nothing was added, which RestoreMarkers uses to stop early.
CMapBlinkIcon* AddPointBlink(CMapIconLayers& layers, std::int32_t kind, std::int32_t type, float x, float z,
                             std::int32_t repeats) {
    CMapBlinkIcon* blink = layers.NewBlinkIcon(kind, type, 0);
    if (blink == nullptr) return nullptr;
    blink->bounds[0] = x;
    blink->bounds[1] = z;
    blink->duration = kBlinkSeconds;
    blink->repeats = repeats;
    blink->altColour = 0;
    return blink;
}

}  // namespace

void CBattleMap::BlinkCellBriefly(std::int32_t cellX, std::int32_t cellZ) {
    BlinkCell(cellX, cellZ, 0);
}

void CBattleMap::BlinkCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) {
    const float x = CellCentre(cellX);
    const float z = CellCentre(cellZ);
    AlertAt(x, z);
    // An endless cell blink keeps kind 14, so unlike a pin it is not written by SaveMarkers.
    AddPointBlink(layers, kCellKind, CMapBlinkIcon::kPoint, x, z, endless != 0 ? kEndless : kFewRepeats);
}

void CBattleMap::PinCell(std::int32_t cellX, std::int32_t cellZ) {
    const float x = CellCentre(cellX);
    const float z = CellCentre(cellZ);
    AlertAt(x, z);
    // Kind 38 with the point type is the exact pair SaveMarkers looks for; both must stay as they
    // are for pins to survive a save.
    AddPointBlink(layers, kPinKind, CMapBlinkIcon::kPoint, x, z, kEndless);
}

void CBattleMap::SetTargetCell(std::int32_t cellX, std::int32_t cellZ) {
    const float x = CellCentre(cellX);
    const float z = CellCentre(cellZ);
    AlertAt(x, z);
    AddPointBlink(layers, kCellKind, CMapBlinkIcon::kPoint, x, z, kFewRepeats);
    // There is a single pulse layer, so a new target moves the pulse instead of adding a second
    // one. Clearing finished together with setting active starts it again even if the previous
    // pulse had ended.
    layers.pulseLayer.bounds[0] = x;
    layers.pulseLayer.bounds[1] = z;
    layers.pulseLayer.active = 1;
    layers.pulseLayer.finished = 0;
}

void CBattleMap::AddAreaBlink(std::int32_t area, std::int32_t endless) {
    if (const CBattleArea* found = AreaAt(area)) {
        float x = 0.0f;
        float z = 0.0f;
        AreaPosition(*found, &x, &z);
        AlertAt(x, z);
    }
    // Family 0 and type flag 0 select kind 15 and type 3, the battle form; the menu calls further
    // down pass type flag 1 for type 10.
    layers.AddAreaBlinkOfType(area, 0, endless != 0 ? kEndless : kFewRepeats, 0);
}

void CBattleMap::BlinkOfficer(const COfficer* officer, std::int32_t endless) {
    if (officer == nullptr) return;
    float x = 0.0f;
    float z = 0.0f;
    OfficerCellCentre(*officer, &x, &z);
    AlertAt(x, z);
    // The endless form ignores the officer's long-blink flag: it has no repeat count to lengthen
    // and passes keep as 0.
    if (endless != 0) {
        layers.SetOfficerBlink(OwnSquadIndex(*officer), 0, kEndless, 0, 0);
        return;
    }
    // The flag decides two things at once: 6 repeats instead of 4, and the keep argument.
    const std::int32_t keep = officer->HasAnyExtFlag(kLongBlinkOfficer, 0);
    layers.SetOfficerBlink(OwnSquadIndex(*officer), 0, keep != 0 ? kMoreRepeats : kFewRepeats, 0, keep);
}

void CBattleMap::UnblinkOfficer(std::int32_t officer) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* found = roster != nullptr && officer >= 0 ? roster->GetOfficer(static_cast<std::uint32_t>(officer))
                                                              : nullptr;
    if (found == nullptr) return;
    float x = 0.0f;
    float z = 0.0f;
    OfficerCellCentre(*found, &x, &z);
    // Removal goes by place, not by squad. The tolerance of 25 / 2^21 is about 0.000012, finer
    // than float steps at 250 and above, so in effect the points must be equal. A kind 14 blink
    // that BlinkCell put on the same cell goes too, while a kind 38 pin there stays.
    layers.RemoveBlinkIconsAt(x, z, kCellKind);
}

void CBattleMap::BlinkSquad(const CSquad* squad) {
    if (squad == nullptr) return;
    AlertAt(squad->position[0], squad->position[1]);
    const std::int32_t keep = (squad->flags & kLongBlinkSquad) != 0 ? 1 : 0;
    // The second argument picks the alternative look, kind 38, where BlinkOfficer uses kind 14 for
    // the same squad index.
    layers.SetOfficerBlink(static_cast<std::int32_t>(squad->ownIndex), 1, keep != 0 ? kMoreRepeats : kFewRepeats, 0,
                           keep);
}

void CBattleMap::FlagSquad(std::int32_t squad) {
    const CBattleRoster* roster = GetBattleRoster();
    const CSquad* found = roster != nullptr && squad >= 0
                              ? EntryOrFirst<CSquad>(roster->squadTable, static_cast<std::uint32_t>(squad))
                              : nullptr;
    if (found != nullptr) AlertAt(found->position[0], found->position[1]);
    layers.AddSquadFlagBlink(squad);
}

void CBattleMap::OnOfficerEvent(COfficer* officer, std::int32_t kind) {
    if (officer == nullptr || officer->HasExtFlagBit9() != 0) return;
    // The alert marker acts as the gate: when one of this kind already exists for the officer, or
    // 16 markers are present, the result is 0 and neither the alert nor the blink changes below
    // take place.
    if (layers.AddAlertMarker(kind, static_cast<std::int32_t>(officer->ownIndex), officer->team) == 0) return;
    AlertAt(officer->pos[0], officer->pos[1]);
    // Asking for kind 14 also takes kind 38, so both the normal and the alternative blinks of the
    // squad end here.
    if (kind == kOfficerDefeatedEvent) layers.RemoveBlinkIcons(kCellKind, OwnSquadIndex(*officer));
    if (kind == kOfficerCalledEvent) layers.AddSquadBlink(OwnSquadIndex(*officer));
}

void CBattleMap::OnAreaEvent(std::int32_t area, std::int32_t kind, std::int32_t side) {
    const CBattleArea* found = AreaAt(area);
    // The area's flag is tested before the marker is added, so a silenced area does not use up one
    // of the 16 alert places.
    if (found == nullptr || (found->flags2 & CBattleArea::kNoMapAlert2) != 0) return;
    if (layers.AddAlertMarker(kind, area, side) == 0) return;
    float x = 0.0f;
    float z = 0.0f;
    AreaPosition(*found, &x, &z);
    AlertAt(x, z);
}

void CBattleMap::AddOfficerRoute(const COfficer* officer, float x, float z) {
    if (officer == nullptr) return;
    const auto index = static_cast<std::int32_t>(officer->ownIndex);
    // Old routes go first, so an officer has at most one route through these entry points and a
    // new order replaces the last. The -1 passed below marks a route to a fixed point rather than
    // to another officer.
    layers.RemoveRoutes(index);
    AlertAt(officer->pos[0], officer->pos[1]);
    layers.AddRoute(officer->pos[0], officer->pos[1], x, z, index, -1);
}

void CBattleMap::AddOfficerLink(const COfficer* officer, const COfficer* other) {
    if (officer == nullptr || other == nullptr) return;
    const auto index = static_cast<std::int32_t>(officer->ownIndex);
    layers.RemoveRoutes(index);
    AlertAt(officer->pos[0], officer->pos[1]);
    // The other officer's index is stored with the route, and SaveMarkers writes it out. That
    // index is what lets RestoreMarkers rebuild the link from both officers instead of from a
    // saved point.
    layers.AddRoute(officer->pos[0], officer->pos[1], other->pos[0], other->pos[1], index,
                    static_cast<std::int32_t>(other->ownIndex));
}

void CBattleMap::AddLoopingCellArrow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    SetupCellArrow(layers.NewBlinkIcon(0, CMapBlinkIcon::kArrow, 0), 1, a, b, c, d);
}

void CBattleMap::AddLinkLine(std::int32_t i, std::int32_t a, std::int32_t b, std::int32_t j, std::int32_t c,
                             std::int32_t d, std::int32_t linkType) {
    SetupLinkLine(layers.NewBlinkIcon(0, CMapBlinkIcon::kLinkLine, 0), i, a, b, j, c, d, linkType);
}

void CBattleMap::AddSearchMarker(std::int32_t kind, std::int32_t cellX, std::int32_t cellZ) {
    // Both cells must lie in 0 to 27, or both must be -1, which is passed on as a marker without a
    // cell. A mixed pair such as (-1, 5) adds nothing.
    if (InRange(cellX, kLastSearchCell) && InRange(cellZ, kLastSearchCell)) {
        layers.AddSearchMarker(kind, cellX, cellZ);
    } else if (cellX == -1 && cellZ == -1) {
        layers.AddSearchMarker(kind, -1, -1);
    }
}

void CBattleMap::ShowOfficerPortrait(const COfficer* officer) {
    if (officer == nullptr || layers.portraits.count >= CMapIconLayers::kMaxPortraits) return;
    CMapPortraitMarker* marker = CreateMapIconLayer<CMapPortraitMarker>();
    if (marker == nullptr) return;
    // The list takes the marker only if the push succeeds; on failure it must be destroyed here,
    // as nothing else would hold it.
    if (!layers.portraits.PushBack(marker)) {
        DestroyMapIconLayer(marker);
        return;
    }
    marker->officerIndex = static_cast<std::int32_t>(officer->ownIndex);
}

void CBattleMap::SetFocus(std::int32_t id) {
    for (CMapWindow& w : window) {
        w.focusId = id;
        w.focusTimer = kFocusSeconds;
        // A flag of 1 makes FocusPull report done at once, so this form moves no screen point.
        // HoldFocus clears the flag to enable the pull.
        w.focusFlag = 1;
    }
}

void CBattleMap::HoldFocus(std::int32_t id) {
    for (CMapWindow& w : window) {
        w.focusId = id;
        w.focusTimer = kHeldFocusSeconds;
        w.focusFlag = 0;
    }
}

void CBattleMap::FocusPull(std::int32_t* screenX, std::int32_t* screenY, std::uint8_t* alpha,
                           std::int32_t* done) const {
    const CMapWindow& w = window[kFocusWindow];
    // Without a pull the point and alpha are left as the caller set them; only done is written.
    if (w.focusFlag != 0) {
        *done = 1;
        return;
    }
    // The share of the pull still to go: 1 at a timer of 1.1 or more, 0 when it has run out. At
    // 0.55 it is 0.5, so the point moves half of its remaining way to the window's centre and
    // alpha becomes 127.
    const float e = std::clamp(w.focusTimer / kPullSeconds, 0.0f, 1.0f);
    // The screen point is both input and output, and the step is measured from the value passed
    // in. The caller should therefore pass the unpulled point each time; feeding back the last
    // result would add the steps up.
    const float cx = w.screenRect.x + 0.5f * w.screenRect.width;
    const float cy = w.screenRect.y + 0.5f * w.screenRect.height;
    *screenX += static_cast<std::int32_t>(std::lround((1.0f - e) * (cx - static_cast<float>(*screenX))));
    *screenY += static_cast<std::int32_t>(std::lround((1.0f - e) * (cy - static_cast<float>(*screenY))));
    *alpha = static_cast<std::uint8_t>(e * 255.0f);
    *done = 0;
}

void CBattleMap::FlagOfficerInMenu(const COfficer* officer, std::int32_t alternative) {
    if (officer == nullptr || officer->ownSquad == nullptr) return;
    // Type flag 1 gives type 9, one of the types RemoveMenuBlinks clears, so this endless icon can
    // be dropped without touching the battle's own blinks.
    layers.SetOfficerBlink(OwnSquadIndex(*officer), alternative, kEndless, 1, 0);
}

void CBattleMap::FlagAreaInMenu(std::int32_t area) {
    layers.AddAreaBlinkOfType(area, 1, kEndless, 1);
}

void CBattleMap::FlagAreaOnPage(std::int32_t area, std::int32_t alternative) {
    // The choice here is between kinds 15 and 37; FlagAreaInMenu always takes 37.
    layers.AddAreaBlinkOfType(area, alternative != 0 ? 1 : 0, kEndless, 1);
}

void CBattleMap::FlagTargetInMenu(const COfficer* officer, std::int32_t corner, float portraitScale) {
    if (officer == nullptr) return;
    CMapBlinkIcon* blink =
        layers.NewBlinkIcon(kPortraitKind, CMapBlinkIcon::kPortrait, static_cast<std::int32_t>(officer->ownIndex));
    if (blink == nullptr) return;
    blink->duration = kPortraitSeconds;
    blink->corner = corner;
    blink->portraitScale = portraitScale;
}

void CBattleMap::FlagPageEvent(std::int32_t kind, std::int32_t cellX, std::int32_t cellZ) {
    // Indexed by the event kind. The zeros at 0, 2 and 4 are fillers that the test below never
    // lets through.
    static constexpr std::int32_t kCellKinds[6] = {0, kCellKind, 0, kPinKind, 0, kFlagKind};
    if (kind == 1 || kind == 3 || kind == 5) {
        AddPointBlink(layers, kCellKinds[kind], CMapBlinkIcon::kPageCell, CellCentre(cellX), CellCentre(cellZ),
                      kEndless);
        return;
    }
    if (kind != 2 && kind != 4) return;
    const CBattleRoster* roster = GetBattleRoster();
    // Negative cells must be refused before the division, which rounds towards zero: -1 / 5 is 0
    // and would select the first coarse cell.
    if (roster == nullptr || cellX < 0 || cellZ < 0) return;
    // Cell (12, 7) falls in coarse cell (2, 1).
    const CBattleArea* area = roster->FindAreaByCell(cellX / 5, cellZ / 5);
    // The lookup returns a pointer but the blink needs a table index, so the table is searched for
    // the same address. A null area skips the loop and adds nothing.
    for (std::int32_t i = 0; area != nullptr && i < roster->areaTable.count; ++i) {
        if (At<CBattleArea>(roster->areaTable, i) != area) continue;
        layers.AddAreaBlinkOfType(i, kind == 4 ? 1 : 0, kEndless, 1);
        return;
    }
}

std::uint8_t* CBattleMap::SaveMarkers(std::uint8_t* out) {
    using L = SMapSaveBlockLayout;
    // Clearing first matters: point records beyond the last pin stay (0, 0), which the restore
    // reads as unused.
    std::memset(saveArea, 0, sizeof saveArea);
    std::uint32_t points = 0;
    for (std::int32_t i = 0; i < layers.blinkIcons.count && points < L::kPointCount; ++i) {
        const auto* blink = At<CMapBlinkIcon>(layers.blinkIcons, i);
        if (blink->type != CMapBlinkIcon::kPoint || blink->kind != kPinKind) continue;
        // The counter moves only for pins, so the records are packed from the start whatever other
        // icons lie between them. Once the records are full, later pins are left out.
        std::uint8_t* at = saveArea + L::kPoints + points++ * L::kPointBytes;
        PutFloat(at, blink->bounds[0]);
        PutFloat(at + 4, blink->bounds[1]);
    }
    // Every route record is written, used or not. One without a route gets officer -1, because a
    // zero would name the officer with index 0.
    for (std::uint32_t r = 0; r < L::kRouteCount; ++r) {
        std::uint8_t* at = saveArea + L::kRoutes + r * L::kRouteBytes;
        const auto* route =
            static_cast<std::int32_t>(r) < layers.routes.count ? At<CMapRouteLine>(layers.routes, static_cast<std::int32_t>(r)) : nullptr;
        PutFloat(at + L::kRouteTargetX, route != nullptr ? route->bounds[2] : 0.0f);
        PutFloat(at + L::kRouteTargetZ, route != nullptr ? route->bounds[3] : 0.0f);
        PutWord(at + L::kRouteOfficer, static_cast<std::uint32_t>(route != nullptr ? route->officer : -1));
        PutWord(at + L::kRouteOtherOfficer, static_cast<std::uint32_t>(route != nullptr ? route->other : -1));
        PutWord(at + L::kRouteReserved, 0);
    }
    // A null buffer still refreshes saveArea; only the copy is skipped.
    if (out == nullptr) return nullptr;
    std::memcpy(out, saveArea, L::kBytes);
    return out + L::kBytes;
}

const std::uint8_t* CBattleMap::RestoreMarkers(const std::uint8_t* in) {
    using L = SMapSaveBlockLayout;
    if (in == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < L::kPointCount; ++i) {
        const std::uint8_t* at = in + L::kPoints + i * L::kPointBytes;
        const float x = GetFloat(at);
        const float z = GetFloat(at + 4);
        if (!IsUsablePoint(x, z)) continue;
        // Null means a full list or no memory, so the remaining points would fare no better. The
        // routes below use another list and are still restored.
        if (AddPointBlink(layers, kPinKind, CMapBlinkIcon::kPoint, x, z, kEndless) == nullptr) break;
    }
    CBattleRoster* roster = GetBattleRoster();
    for (std::uint32_t r = 0; r < L::kRouteCount && roster != nullptr; ++r) {
        const std::uint8_t* at = in + L::kRoutes + r * L::kRouteBytes;
        const auto index = static_cast<std::int32_t>(GetWord(at + L::kRouteOfficer));
        const auto otherIndex = static_cast<std::int32_t>(GetWord(at + L::kRouteOtherOfficer));
        // Negative: an unused record; 999 and beyond name no officer in any battle.
        if (index < 0 || index >= kNoOfficer || otherIndex >= kNoOfficer) continue;
        COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(index));
        if (officer == nullptr) continue;
        if (otherIndex >= 0) {
            // The line is drawn again between where the two officers stand now, and the saved
            // target is ignored. If the other officer no longer resolves, AddOfficerLink does
            // nothing.
            AddOfficerLink(officer, roster->GetOfficer(static_cast<std::uint32_t>(otherIndex)));
            continue;
        }
        const float x = GetFloat(at + L::kRouteTargetX);
        const float z = GetFloat(at + L::kRouteTargetZ);
        // This check is looser than the one for pins: a target at 0 is accepted, since the officer
        // index already tells used records from unused ones.
        if (!std::isfinite(x) || !std::isfinite(z)) continue;
        layers.RemoveRoutes(index);
        AlertAt(officer->pos[0], officer->pos[1]);
        // The route's start was not saved, so it begins at the officer's present position.
        layers.AddRoute(officer->pos[0], officer->pos[1], x, z, index, -1);
    }
    // The position moves on by the whole block even when records were skipped, so whatever the
    // caller reads next stays aligned.
    return in + L::kBytes;
}
