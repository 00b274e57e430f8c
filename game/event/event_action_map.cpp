// The mission-event actions on areas, commanders and the battle map's marks.
#include "game/event/event_action_map.h"

#include <cstdint>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_local.h"
#include "game/event/event_action_officer_move.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/commander.h"
#include "game/roster/officer.h"

namespace {

// Message marks: a 500-unit cell, an area id.
constexpr std::uint8_t kCellMark = 1;
// An area mark carries its area's id and zeros for the cell, while a cell mark carries the cell
// and an id of 0.
constexpr std::uint8_t kAreaMark = 2;
// World units along one side of a map cell: a position of 1250 divides to 2.5, and the cast to an
// integer then gives cell 2.
constexpr float kCellSize = 500.0f;
// Officers out of the fight are not marked unless forced: all squads out, defeated or withdrawn.
constexpr std::uint64_t kUnmarkedStates =
    COfficer::kStateAllSquadsOut | COfficer::kStateDefeated | COfficer::kStateWithdrawn;

// The area flag that makes an area a target of the officers' area effects.
constexpr std::uint32_t kTargetFlag = CBattleArea::kEffectTarget;

// Cell and id are cut to one byte each, so a value of 256 would arrive as 0. With no mission
// running the mark is dropped, and callers need not check for one.
void PushMark(std::uint8_t kind, std::int32_t x, std::int32_t z, std::int32_t id) {
    if (CBattleMission* mission = GetBattleMission())
        mission->PushMessageMark(kind, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z),
                                 static_cast<std::uint8_t>(id));
}

bool InFight(const CBattleArea& area) {
    return !event_action::IsAreaReleased(area);
}

// The team test of types 68 and 87: the area is in the fight and its owner is the team (mode 1) or is not.
bool PassesTeamTest(const CBattleArea& area, std::uint16_t team, std::uint16_t mode) {
    // The fight test comes first and counts for both modes, so a released area fails even when the
    // question is whether its owner is not the team.
    return InFight(area) && event_action::OwnerPassesTeamTest(area, team, mode);
}

// Visits the areas in roster index order and skips empty slots; without a roster nothing is
// visited. A return inside the visitor ends only that area's turn, so a visitor that has enough
// must ignore the rest itself.
template <typename Visit>
void ForEachArea(Visit&& visit) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        if (CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i))) visit(*area);
    }
}

}  // namespace

// ---- officers and cells ----

int MarkOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetParam(1);
    force = GetParam(2);
    value3 = GetParam(3);
    allowPlaceholder = GetParam(3);
    return 1;
}

int MarkOfficer::Execute(std::uint8_t mask) {
    // The placeholder's index is the officer base plus the officer count: with a base of 10 and a
    // count of 30 it is 40. It is turned away here, before it is resolved, unless the entry allows
    // it.
    const std::uint32_t index = GetOfficerParam(1);
    if (index == std::uint32_t{officerBase} + officerCount && allowPlaceholder != 1) return 1;
    Apply(ResolveActionOfficer(index, mask));
    return 1;
}

void MarkOfficer::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // A force value other than 0 skips the state test altogether, so a defeated or withdrawn
    // officer can then be marked too.
    if (force == 0 && officer->HasState(kUnmarkedStates) != 0) return;
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkOfficerOnMap(officer, 0);
    // The second position component serves as the map's z. A position of (1250, 3400) gives cell
    // (2, 6), since the cast drops the fraction. The mark does not depend on the HUD, so it is
    // pushed even when the blink above had none.
    PushMark(kCellMark, static_cast<std::int32_t>(officer->pos[0] / kCellSize),
             static_cast<std::int32_t>(officer->pos[1] / kCellSize), 0);
}

int AlertCell::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    return 1;
}

int AlertCell::Execute(std::uint8_t /*mask*/) {
    // The map's brief blink alerts at the cell centre and adds its icon while the icon list has room.
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkMapCell(cellX, cellZ, 0);
    PushMark(kCellMark, cellX, cellZ, 0);
    return 1;
}

int SetMapPoint::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    on = GetParam(3);
    return 1;
}

int SetMapPoint::Execute(std::uint8_t /*mask*/) {
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return 1;
    // Any value other than 1 lets the point go, and the cell parameters then play no part.
    if (on == 1) {
        hud->SetMapPointMarker(cellX, cellZ);
    } else {
        hud->ReleaseMapPoint();
    }
    return 1;
}

int SetMapLayer::Init(const std::uint8_t* /*entry*/) {
    layer = static_cast<std::uint8_t>(GetParam(1));
    return 1;
}

int SetMapLayer::Execute(std::uint8_t /*mask*/) {
    if (CBattleMission* mission = GetBattleMission()) mission->mapLayer = layer;
    return 1;
}

// ---- areas ----

int ChangeAreaOwner::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    team = GetParam(2);
    return 1;
}

int ChangeAreaOwner::Execute(std::uint8_t /*mask*/) {
    // Owners are teams 0 to 2 or none (3); anything past them would index the teams' tables.
    if (team > CBattleArea::kNoTeam) return 1;
    if (CBattleArea* area = ResolveActionArea(areaKey)) area->ChangeOwner(team);
    return 1;
}

int RestoreArea::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    return 1;
}

int RestoreArea::Execute(std::uint8_t /*mask*/) {
    if (CBattleArea* area = ResolveActionArea(areaKey)) area->Restore();
    return 1;
}

int ReleaseArea::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    withdraw = GetParam(2);
    return 1;
}

int ReleaseArea::Execute(std::uint8_t /*mask*/) {
    // The parameter is turned round on the way: 0 passes true for a retreat, anything else passes
    // false.
    if (CBattleArea* area = ResolveActionArea(areaKey)) area->Release(withdraw == 0);
    return 1;
}

int SetAreaFlag::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    bit = GetParam(2);
    set = GetParam(3);
    return 1;
}

int SetAreaFlag::Execute(std::uint8_t /*mask*/) {
    CBattleArea* area = ResolveActionArea(areaKey);
    if (area == nullptr) return 1;
    // The modulo keeps the shift below the word's 32 bits, as a longer shift is undefined in C++.
    // Bit 36, for instance, lands on bit 4.
    const std::uint32_t word = 1u << (bit % 32);
    if (set != 1) {
        area->flags2 &= ~word;
        return 1;
    }
    area->flags2 |= word;
    // The comparison uses the parameter before the modulo, so 36 sets the same flag as 4 but
    // starts no blink.
    if (bit == kBlinkingBit) {
        if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkAreaOnMap(area->id, 0);
    }
    return 1;
}

int BlinkArea::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    test = GetParam(2);
    team = GetParam(3);
    mode = GetParam(4);
    return 1;
}

int BlinkArea::Execute(std::uint8_t /*mask*/) {
    const CBattleArea* area = ResolveActionArea(areaKey);
    // With a test value of 0 the area blinks whatever its owner and even when it is released,
    // because the fight test is part of the team test.
    if (area == nullptr || (test != 0 && !PassesTeamTest(*area, team, mode))) return 1;
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkAreaOnMap(area->id, 0);
    PushMark(kAreaMark, 0, 0, area->id);
    return 1;
}

int FlagArea8::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    return 1;
}

int FlagArea8::Execute(std::uint8_t /*mask*/) {
    if (CBattleArea* area = ResolveActionArea(areaKey)) area->flags |= kTargetFlag;
    return 1;
}

int FlagRandomArea8::Init(const std::uint8_t* /*entry*/) {
    team0 = GetParam(1);
    team1 = GetParam(2);
    unused = GetParam(3);
    return 1;
}

// Collects the ids of the matching areas, shuffles the list and flags the first id left in it. If
// neither team is asked for or no area matches, the list stays empty and nothing changes.
int FlagRandomArea8::Execute(std::uint8_t /*mask*/) {
    using officer_move::kAreaPlaces;
    using officer_move::kNoPlace;
    const bool first = team0 == 1;
    const bool second = team1 == 1;
    std::uint8_t places[kAreaPlaces];
    // Every place starts out empty because the shuffle gets the whole array, not just the filled
    // part, and the draw must be able to tell the two apart.
    for (std::uint8_t& place : places) place = kNoPlace;
    std::uint32_t filled = 0;
    // Past the 25th candidate the list is full: the first 25 in roster order are kept.
    ForEachArea([&](const CBattleArea& area) {
        // The count test also keeps the write below inside the array, as the walk itself cannot be
        // stopped early. Areas that are already targets are left out, so repeated draws pick new
        // ones.
        if (filled >= kAreaPlaces || (area.flags & (CBattleArea::kReleased | kTargetFlag)) != 0) return;
        const bool wanted = (first && area.owner == 0) || (second && area.owner == 1);
        if (wanted) places[filled++] = area.id;
    });
    officer_move::ShufflePlaces(places);
    // With 3 candidates the other 22 places are empty and may come first after the shuffle, so the
    // loop passes over them. The break after the first area found keeps it to one target for each
    // run.
    for (const std::uint8_t id : places) {
        if (id == kNoPlace) continue;
        if (CBattleArea* area = ResolveActionArea(id)) {
            area->flags |= kTargetFlag;
            break;
        }
    }
    return 1;
}

int ClearAllAreaFlag8::Execute(std::uint8_t /*mask*/) {
    ForEachArea([](CBattleArea& area) { area.flags &= ~kTargetFlag; });
    return 1;
}

int ClearTeamAreasFlag8::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    outOfFightToo = GetParam(2);
    return 1;
}

int ClearTeamAreasFlag8::Execute(std::uint8_t /*mask*/) {
    ForEachArea([this](CBattleArea& area) {
        // The owner counts only for areas in the fight. With team 1 and the second parameter at 1,
        // team 1's fighting areas are cleared along with the released areas of every owner.
        if ((InFight(area) && area.owner == team) || (outOfFightToo == 1 && !InFight(area)))
            area.flags &= ~kTargetFlag;
    });
    return 1;
}

int WatchAndBlinkArea::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    on = GetParam(2);
    test = GetParam(3);
    team = GetParam(4);
    mode = GetParam(5);
    return 1;
}

// The watch team and mode are the area's map icon rule, which an owner change checks again.
int WatchAndBlinkArea::Execute(std::uint8_t /*mask*/) {
    CBattleArea* area = ResolveActionArea(areaKey);
    if (area == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    // Unwatching takes down the icon and both flags, then stores a team number past the valid
    // owners 0 to 3, so the rule no longer names a real one.
    if (on != 1) {
        if (hud != nullptr) hud->RemoveMapIcon(kAreaBlinkKind, area->id);
        area->flags2 &= ~CBattleArea::kIconShown2;
        area->flags &= ~CBattleArea::kIconRuleOn;
        area->iconRules[0] = kNoWatchTeam;
        return 1;
    }
    if (test != 0) {
        // The mode is reduced to 0 or 1 before use, so the test now and the stored rule agree. A
        // plain cast to a byte would turn 257 into 1.
        const bool passed = PassesTeamTest(*area, team, mode == 1 ? 1 : 0);
        area->iconRules[1] = mode == 1 ? 1 : 0;
        // The rule is stored before the result is looked at: after a failed test the area still
        // gets its rule flag, without icon or mark, and a later owner change has a team to compare
        // with.
        area->iconRules[0] = static_cast<std::uint8_t>(team);
        if (!passed) {
            area->flags |= CBattleArea::kIconRuleOn;
            return 1;
        }
    } else {
        area->iconRules[0] = kNoWatchTeam;
    }
    area->flags2 |= CBattleArea::kIconShown2;
    if (hud != nullptr) hud->BlinkAreaOnMap(area->id, 1);
    PushMark(kAreaMark, 0, 0, area->id);
    area->flags |= CBattleArea::kIconRuleOn;
    return 1;
}

// ---- commanders ----

int SetCommanderStateByIndex::Init(const std::uint8_t* /*entry*/) {
    commander = GetParam(1);
    state = GetParam(2);
    return 1;
}

int SetCommanderStateByIndex::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    // An index for which the roster has no commander changes nothing.
    if (CCommander* found = roster->GetCommander(commander)) found->SetState(state);
    return 1;
}
