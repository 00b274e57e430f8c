/*
 * Puts the players, the latest target cell and the mission's target points on the battle map by
 * turning world positions into draw commands. Each collect method finds its world point or points,
 * maps them through the window's world and screen rectangles and appends centred frames to the
 * caller's list. Positions are read afresh from the battle manager, roster or mission, so the view
 * and objective layers keep no copy. The pulse layer instead draws at its own bounds with an alpha
 * that Update has advanced. A missing source yields no command.
 */
#include "ui/battle/map_view_layers.h"

#include <algorithm>

#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "math/matrix_math.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCell = 500.0f;
constexpr std::int32_t kConeKind = 0;
constexpr std::int32_t kConeOverlay = 0;
constexpr std::int32_t kPartnerKind = 1;
constexpr std::int32_t kPartnerLayer = 8;
constexpr std::int32_t kPulseKind = 13;
constexpr std::int32_t kPulseOverlay = 6;
constexpr std::int32_t kRingKind = 51;
constexpr std::int32_t kRingLayer = 13;
constexpr float kRingScale = 0.8f;
constexpr std::uint8_t kShownPoints = 1;

std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// Null without a battle manager or a unit. The index is not checked here, so callers must pass 0
// or 1.
CUnit* PlayerUnit(std::int32_t player) {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr ? manager->playerUnit[player] : nullptr;
}

COfficer* PlayerOfficer(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetPlayerOfficer(static_cast<std::uint32_t>(player)) : nullptr;
}

}  // namespace

float MapViewAngle(float facingX, float facingZ) {
    const zuno::S_VECTOR4 direction = {facingX, 0.0f, facingZ, 0.0f};
    const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    zuno::S_MATRIX44 rotation;
    MakeLookRotation(&rotation, &direction, &up);
    zuno::S_VECTOR4 angles;
    MatrixToEulerAngles(&angles, &rotation);
    // The matrix yaw is measured from +z while the map's heading starts at +x, hence the
    // subtraction: facing +z has yaw 0 and gives pi/2, facing +x has yaw pi/2 and gives 0.
    return kPi / 2.0f - angles.y;
}

void AddObjectiveRing(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, float x, float y,
                      std::int32_t id, std::uint32_t* ringColour) {
    // The ring's picture fills its cell: the whole 32-texel source whatever the shrink.
    const S2DBox source = {0, 0, 32, 32};
    S2DBox frame = {};
    std::int32_t width = 32;
    std::int32_t height = 32;
    GetMapIconFrame(kRingKind, &frame, &width, &height, window);
    const SMapFocusEmphasis e = GetMapFocusEmphasis(window, id, kRingScale);
    // Only the frame's size counts here, not its source box. Scaling happens about the centre: a
    // 32-wide frame at scale 0.8 is 25.6 wide and starts 12.8 left of x.
    const auto ring = [&](float scale, std::uint32_t colour) {
        const float w = static_cast<float>(width) * scale;
        const float h = static_cast<float>(height) * scale;
        AddMapIcon(list, count, window, kRingKind, source, colour, {x - w / 2.0f, y - h / 2.0f, w, h}, kRingLayer);
    };
    ring(e.scale, WithMapAlpha(MapPaletteColour(0), e.alpha));
    // The second ring goes in after the first. The caller's colour is written back with its new
    // alpha, so CMapObjectiveLayer's own colour member changes and is passed in again for the next
    // point.
    if (!e.ring) return;
    *ringColour = WithMapAlpha(*ringColour, e.ringAlpha);
    ring(e.ringScale, *ringColour);
}

int CMapViewLayer::Init() {
    kind = 3;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    return 1;
}

// Takes the position from the best source there is: the player's unit, else the roster officer,
// whose heading comes from the first squad member's unit or, without one, from the officer's own
// eight-way facing. With neither unit nor officer no cone is drawn.
int CMapViewLayer::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    // An owner other than 0 or 1 counts as player 0, which keeps the lookups below in range.
    const std::int32_t player = window.player >= 0 && window.player < 2 ? window.player : 0;
    float x = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
    const COfficer* officer = PlayerOfficer(player);
    const CUnit* member = nullptr;
    if (officer != nullptr && officer->ownSquad != nullptr && officer->ownSquad->members[0] != nullptr)
        member = officer->ownSquad->members[0]->unit;
    if (const CUnit* unit = PlayerUnit(player)) {
        x = unit->position.x;
        z = unit->position.z;
        angle = MapViewAngle(unit->facing.x, unit->facing.z);
    } else if (officer != nullptr && member != nullptr) {
        x = officer->pos[0];
        z = officer->pos[1];
        angle = MapViewAngle(member->facing.x, member->facing.z);
    } else if (officer != nullptr) {
        x = officer->pos[0];
        z = officer->pos[1];
        // The facing counts eighths of a turn down from +z, and the mask keeps it in 0..7: 0 gives
        // pi/2, 2 gives 0 (along +x) and 4 gives -pi/2.
        angle = kPi / 2.0f - static_cast<float>(officer->facing8 & 7) * kPi / 4.0f;
    } else {
        return 1;
    }
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kConeKind, &source, &w, &h, window);
    // Overlay boxes hold whole numbers, so the centred corner is truncated here, whereas the icons
    // below keep their fractions.
    const S2DBox box = {Trunc(MapToScreenX(window, x) - static_cast<float>(w) / 2.0f),
                        Trunc(MapToScreenY(window, z) - static_cast<float>(h) / 2.0f), w, h};
    AddMapOverlay(list, count, window, kConeOverlay, 0, source, colour, box, angle, nullptr);
    return 1;
}

int CMapViewLayer::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (!IsMapSplitScreen()) return 1;
    // The other of the two players: 0 gives 1, 1 gives 0, and an owner out of range counts as 0
    // and so gives 1.
    const std::int32_t partner = ((window.player >= 0 && window.player < 2 ? window.player : 0) + 1) % 2;
    float x = 0.0f;
    float z = 0.0f;
    if (const CUnit* unit = PlayerUnit(partner)) {
        x = unit->position.x;
        z = unit->position.z;
    } else if (const COfficer* officer = PlayerOfficer(partner)) {
        x = officer->pos[0];
        z = officer->pos[1];
    } else {
        return 1;
    }
    // The partner can stand outside the local view, and then gets no icon.
    if (!IsOnMap(window, x, z)) return 1;
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kPartnerKind, &source, &w, &h, window);
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    AddMapIcon(list, count, window, kPartnerKind, source, colour,
               {MapToScreenX(window, x) - fw / 2.0f, MapToScreenY(window, z) - fh / 2.0f, fw, fh}, kPartnerLayer);
    return 1;
}

// Sets nothing, unlike the other two layers' Init, so bounds, active and alpha keep the values
// they already have.
int CMapPulseLayer::Init() {
    return 1;
}

// The finished flag picks the direction: alpha climbs by the elapsed time and holds at 0.8 until
// the flag is set, then falls at the same rate. A pulse finished early, at 0.3 say, therefore
// fades in 0.3 s.
void CMapPulseLayer::Update(float dt) {
    if (finished == 0) {
        alpha = std::min(alpha + dt, kMaxAlpha);
        return;
    }
    alpha -= dt;
    // Only a value below zero ends the pulse. Then the target position is cleared along with the
    // active flag, so a later pulse needs its bounds set again.
    if (alpha >= 0.0f) return;
    alpha = 0.0f;
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 0;
}

int CMapPulseLayer::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    const float x = bounds[0];
    const float z = bounds[1];
    // The whole map shows the pulse without a position test, the local view only when the target
    // lies inside it, and a hidden window not at all.
    if (window.mode != 1 && !(window.mode == 2 && IsOnMap(window, x, z))) return 1;
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kPulseKind, &source, &w, &h, window);
    const S2DBox box = {Trunc(MapToScreenX(window, x) - static_cast<float>(w) / 2.0f),
                        Trunc(MapToScreenY(window, z) - static_cast<float>(h) / 2.0f), w, h};
    // Scales 0..0.8 to 0..255, so the pulse's peak is fully opaque: an alpha of 0.4 gives 127.
    const std::int32_t a = Trunc(alpha / kMaxAlpha * 255.0f);
    AddMapOverlay(list, count, window, kPulseOverlay, 0, source, WithMapAlpha(MapPaletteColour(0), a), box, 0.0f,
                  nullptr);
    return 1;
}

int CMapObjectiveLayer::Init() {
    kind = kRingKind;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    return 1;
}

int CMapObjectiveLayer::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || mission->eventGroups == nullptr) return 1;
    for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
        const CMissionEventGroup* group = mission->eventGroups[g];
        for (std::uint32_t s = 0; group != nullptr && s < CMissionEventGroup::kSlots; ++s) {
            const CGroupSlot* slot = group->GetSlot(s);
            // A record shows when its state says so or when it has the window's focus, so a
            // focused target gets its rings even in another state.
            if (slot == nullptr || (slot->state != kShownPoints && slot->key != window.focusId)) continue;
            // The stored count is capped at the array's size, which keeps the loop inside cells.
            const std::uint32_t points = std::min<std::uint32_t>(slot->cellCount, CGroupSlot::kCells);
            for (std::uint32_t i = 0; i < points; ++i) {
                // The half moves the ring from the cell's corner to its centre: cell 3 gives 3.5 *
                // 500 = 1750.
                const float x = (static_cast<float>(slot->cells[i].x) + 0.5f) * kCell;
                const float z = (static_cast<float>(slot->cells[i].z) + 0.5f) * kCell;
                AddObjectiveRing(list, count, window, MapToScreenX(window, x), MapToScreenY(window, z), slot->key,
                                 &colour);
            }
        }
    }
    return 1;
}
