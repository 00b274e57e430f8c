#include "ui/battle/map_markers.h"

#include <cstring>

#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"
#include "ui/battle/battle_map.h"

namespace {

constexpr float kCellSize = 500.0f;
constexpr float kNavigationCellSize = 2500.0f;
// The map's area blink.
constexpr std::int32_t kAreaBlinkKind = 15;

float CellCentre(std::int32_t cell) {
    return (static_cast<float>(cell) + 0.5f) * kCellSize;
}

void PutWord(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

void CBattleMap::BlinkCellBriefly(std::int32_t cellX, std::int32_t cellZ) {
    RecordSeamCall("CBattleMap::BlinkCellBriefly");
    AlertAt(CellCentre(cellX), CellCentre(cellZ));
}

void CBattleMap::BlinkCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t /*endless*/) {
    RecordSeamCall("CBattleMap::BlinkCell");
    AlertAt(CellCentre(cellX), CellCentre(cellZ));
}

void CBattleMap::BlinkOfficer(const COfficer* officer, std::int32_t /*endless*/) {
    RecordSeamCall("CBattleMap::BlinkOfficer");
    if (officer == nullptr) return;
    AlertAt(CellCentre(static_cast<std::int32_t>(officer->pos[0] / kCellSize)),
            CellCentre(static_cast<std::int32_t>(officer->pos[1] / kCellSize)));
}

void CBattleMap::OnOfficerEvent(COfficer* officer, std::int32_t kind) {
    RecordSeamCall("CBattleMap::OnOfficerEvent");
    if (officer == nullptr) return;
    if (layers.AddAlertMarker(kind, static_cast<std::int32_t>(officer->ownIndex), officer->team) == 0) return;
    AlertAt(officer->pos[0], officer->pos[1]);
}

void CBattleMap::OnAreaEvent(std::int32_t area, std::int32_t kind, std::int32_t side) {
    RecordSeamCall("CBattleMap::OnAreaEvent");
    // Without the roster's area lookup there is no position to alert at; no marker is added either.
    layers.AddAlertMarker(kind, area, side);
}

void CBattleMap::AddAreaBlink(std::int32_t area, std::int32_t /*endless*/) {
    RecordSeamCall("CBattleMap::AddAreaBlink");
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* found =
        roster != nullptr && area >= 0 ? roster->GetArea(static_cast<std::uint32_t>(area)) : nullptr;
    if (found != nullptr && found->cellCount > 0) {
        AlertAt((static_cast<float>(found->cells[0][0]) + 0.5f) * kNavigationCellSize,
                (static_cast<float>(found->cells[0][1]) + 0.5f) * kNavigationCellSize);
    }
    OnAreaEvent(area, kAreaBlinkKind, 0);
}

void CBattleMap::AddOfficerRoute(COfficer* officer, float /*x*/, float /*z*/) {
    RecordSeamCall("CBattleMap::AddOfficerRoute");
    if (officer == nullptr) return;
    AlertAt(officer->pos[0], officer->pos[1]);
}

std::uint8_t* CBattleMap::SaveMarkers(std::uint8_t* out) {
    RecordSeamCall("CBattleMap::SaveMarkers");
    using L = SMapSaveBlockLayout;
    // No pinned cell and no route: every entry is an unused one.
    std::memset(saveArea, 0, sizeof saveArea);
    for (std::uint32_t i = 0; i < L::kRouteCount; ++i) {
        std::uint8_t* route = saveArea + L::kRoutes + i * L::kRouteBytes;
        PutWord(route + L::kRouteOfficer, 0xFFFFFFFFu);
        PutWord(route + L::kRouteOtherOfficer, 0xFFFFFFFFu);
    }
    if (out == nullptr) return nullptr;
    std::memcpy(out, saveArea, L::kBytes);
    return out + L::kBytes;
}

const std::uint8_t* CBattleMap::RestoreMarkers(const std::uint8_t* in) {
    RecordSeamCall("CBattleMap::RestoreMarkers");
    if (in == nullptr) return nullptr;
    // Pinned cells and routes have no list to go back into yet.
    return in + SMapSaveBlockLayout::kBytes;
}
