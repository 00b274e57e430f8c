// The mission-event actions that point the players at cells, areas and officers: map blinks, message marks
// for the next battle-log or speech post, and the players' target lists.
#include "game/event/event_action_mark.h"

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_setup.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

// Message mark kinds: a cell, an area, an officer's cell, an alerted area.
constexpr std::uint8_t kMarkCell = 1;
constexpr std::uint8_t kMarkArea = 2;
// Used for officers, with their index as the id, and also for pinned cells, where the id is 0.
constexpr std::uint8_t kMarkOfficerCell = 3;
constexpr std::uint8_t kMarkAreaAlert = 4;
// Battle map blink kinds: a cell or officer, an area, a pinned cell.
constexpr std::int32_t kBlinkCell = 14;
// Blinks are taken off by kind together with an id or a position, so a removal must name the kind
// that the blink was added with.
constexpr std::int32_t kBlinkArea = 15;
constexpr std::int32_t kBlinkPinned = 38;
// The map's area event of an alert, and the side it is shown for.
constexpr std::int32_t kAreaEventAlert = 11;
constexpr std::int32_t kAreaEventSide = 3;
constexpr float kCellSize = 500.0f;
// The inverse of the cell size, 1 / 500, for turning a stage point into a cell by multiplying.
constexpr float kPointToCell = 0.002f;
// Officers out of action, withdrawn or defeated are left unmarked.
constexpr std::uint64_t kOutOfPlay = 0x08 | 0x20 | 0x10;
// An area's first flag word while it is watched; its second flag word's player target flags.
constexpr std::uint32_t kWatched = 0x100;
// Indexed by player number, so the number has to pass the check in PlayerRecord first. The table
// needs one entry for each player that the check lets through.
constexpr std::uint32_t kPlayerAreaFlag[2] = {0x400, 0x800};
constexpr std::uint32_t kTargetArea2 = 0x100;
// The plain target bit 0x100 plus 0x4, so a test for 0x100 finds both sorts of target.
constexpr std::uint32_t kTargetEnemyArea2 = 0x104;
// Indexed by the filter parameter, where only 1 and 2 are looked up and entry 0 is just padding.
// Filter 1 is the bit that AddPlayerTargetArea sets on its areas.
constexpr std::uint32_t kFilterFlag2[3] = {0, 0x100, 0x200};
// The watched team of an area that is watched whoever owns it.
constexpr std::uint8_t kAnyTeam = 4;
constexpr std::uint64_t kExtBit2 = 1ull << 2;
constexpr std::uint64_t kExtBit7 = 1ull << 7;

// The half cell moves the point from the corner to the middle: cell 3 gives 3.5 * 500 = 1750.
float CellCentre(std::int32_t cell) {
    return (static_cast<float>(cell) + 0.5f) * kCellSize;
}

// Only the low byte of each value reaches the mission, and with no mission the mark is dropped.
void PushMark(std::uint8_t kind, std::int32_t x, std::int32_t z, std::uint32_t id) {
    if (CBattleMission* mission = GetBattleMission())
        mission->PushMessageMark(kind, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z),
                                 static_cast<std::uint8_t>(id));
}

// The officer's cell is worked out now, so the mark keeps the place where the officer stood and
// does not follow later moves. The id is the officer's own index, cut to a byte by PushMark.
void PushOfficerMark(std::uint8_t kind, const COfficer& officer) {
    PushMark(kind, static_cast<std::int32_t>(officer.pos[0] / kCellSize),
             static_cast<std::int32_t>(officer.pos[1] / kCellSize), officer.ownIndex);
}

// Gives null both without a mission and for a player number out of range, so one null test covers
// the two cases for the callers.
CMissionPlayerRecord* PlayerRecord(std::uint16_t player) {
    CBattleMission* mission = GetBattleMission();
    return mission != nullptr && player < CBattleMission::kPlayers ? &mission->players[player] : nullptr;
}

// The blink is found by its position, so the point has to be the cell's centre, as computed by
// CellCentre, and not its corner.
void RemoveCellBlinks(std::int32_t x, std::int32_t z) {
    if (IBattleHudService* hud = GetBattleHudService())
        hud->RemoveMapIconAt(kBlinkCell, CellCentre(x), CellCentre(z));
}

void BlinkCellEndlessAt(std::int32_t x, std::int32_t z) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkMapCell(x, z, 1);
}

}  // namespace

int MarkOfficerAction::Init(const std::uint8_t* /*entry*/) {
    // The index is worked out once here and kept. The officer actions that share this Init and
    // Execute differ only in their Apply.
    officerIndex = GetOfficerParam(1);
    value = GetParam(2);
    return 1;
}

int MarkOfficerAction::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void MarkOfficerCell::Apply(COfficer* officer) {
    // A value other than 0 forces the mark for an officer who is out of play.
    if (officer == nullptr || (value == 0 && officer->HasState(kOutOfPlay) != 0)) return;
    PushOfficerMark(kMarkOfficerCell, *officer);
}

void MarkOrUnblinkOfficer::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // Only 1 marks. Every other value takes the pinned icon off, which is looked up by squad
    // index, so an officer without a squad has nothing to remove.
    if (value == 1) {
        PushOfficerMark(kMarkOfficerCell, *officer);
        return;
    }
    IBattleHudService* hud = GetBattleHudService();
    if (hud != nullptr && officer->ownSquad != nullptr)
        hud->RemoveMapIcon(kBlinkPinned, static_cast<std::int32_t>(officer->ownSquadIndex));
}

int CellMarkAction::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    on = GetParam(3);
    return 1;
}

// Does not look at the on parameter, so this class pins and marks on every run. The class below
// adds the switch and calls this for its on case.
int BlinkCellWithMark::Execute(std::uint8_t /*mask*/) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->PinMapCell(cellX, cellZ);
    PushMark(kMarkOfficerCell, cellX, cellZ, 0);
    return 1;
}

int BlinkOrUnblinkCellWithMark::Execute(std::uint8_t mask) {
    if (on == 1) return BlinkCellWithMark::Execute(mask);
    // Only the blink goes. A mark that was already pushed to the mission is not taken back.
    RemoveCellBlinks(cellX, cellZ);
    return 1;
}

int BlinkCellEndless::Execute(std::uint8_t /*mask*/) {
    if (on == 1) {
        BlinkCellEndlessAt(cellX, cellZ);
    } else {
        RemoveCellBlinks(cellX, cellZ);
    }
    return 1;
}

int AlertAreaEvent::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    test = GetParam(2);
    team = GetParam(3);
    equal = GetParam(4);
    return 1;
}

int AlertAreaEvent::Execute(std::uint8_t /*mask*/) {
    const CBattleArea* area = ResolveActionArea(areaKey);
    // With a test value of 0 the owner does not matter. Otherwise the team and equal parameters
    // decide, and a failed test leaves neither mark nor alert.
    if (area == nullptr || (test != 0 && !event_action::OwnerPassesTeamTest(*area, team, equal))) return 1;
    PushMark(kMarkAreaAlert, 0, 0, area->id);
    if (IBattleHudService* hud = GetBattleHudService())
        hud->NotifyMapOfArea(area->id, kAreaEventAlert, kAreaEventSide);
    return 1;
}

int WatchAreaEvent::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    on = GetParam(2);
    test = GetParam(3);
    team = GetParam(4);
    equal = GetParam(5);
    return 1;
}

// The area's alert rule (its second team and mode pair) keeps watching it as its owner changes.
int WatchAreaEvent::Execute(std::uint8_t /*mask*/) {
    CBattleArea* area = ResolveActionArea(areaKey);
    if (area == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    // Switching off removes the icon and the watched flag but leaves the stored team and mode as
    // they are; switching on with a test writes both again.
    if (on != 1) {
        if (hud != nullptr) hud->RemoveMapIcon(kBlinkArea, area->id);
        area->flags &= ~kWatched;
        return 1;
    }
    if (test != 0) {
        // Places 2 and 3 hold this rule, while WatchAndBlinkArea keeps its own pair in places 0
        // and 1. The two can therefore watch one area with different teams.
        area->iconRules[2] = static_cast<std::uint8_t>(team);
        area->iconRules[3] = equal == 1 ? 1 : 0;
        // The area counts as watched even though its present owner fails the test; only the mark
        // and the alert are held back.
        if (!event_action::OwnerPassesTeamTest(*area, team, equal)) {
            area->flags |= kWatched;
            return 1;
        }
    } else {
        // 4 lies outside the owner numbers 0 to 3, so it cannot be mistaken for a team. The mode
        // in place 3 is not touched.
        area->iconRules[2] = kAnyTeam;
    }
    PushMark(kMarkAreaAlert, 0, 0, area->id);
    if (hud != nullptr) hud->NotifyMapOfArea(area->id, kAreaEventAlert, kAreaEventSide);
    area->flags |= kWatched;
    return 1;
}

int AddPlayerTargetOfficer::Init(const std::uint8_t* /*entry*/) {
    player = GetParam(1);
    officerIndex = GetOfficerParam(2);
    return 1;
}

int AddPlayerTargetOfficer::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void AddPlayerTargetOfficer::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    CMissionPlayerRecord* record = PlayerRecord(player);
    // A full list or a bad player number only skips the entry, and the target bit below is set
    // either way. Nothing looks for duplicates, so naming the same officer twice uses up two
    // places.
    if (record != nullptr && record->officerCount < CMissionPlayerRecord::kListSize)
        record->officers[record->officerCount++] = static_cast<std::uint16_t>(officer->ownIndex);
    officer->extA |= std::uint64_t{1} << kTargetBit;
}

int AddPlayerTargetArea::Init(const std::uint8_t* /*entry*/) {
    player = GetParam(1);
    areaKey = GetParam(2);
    return 1;
}

int AddPlayerTargetArea::Execute(std::uint8_t /*mask*/) {
    CBattleArea* area = ResolveActionArea(areaKey);
    CMissionPlayerRecord* record = PlayerRecord(player);
    // Unlike the officer version, a bad player number ends the action before any flag is set. This
    // must stay ahead of the flag table, which is indexed by that number.
    if (area == nullptr || record == nullptr) return 1;
    // When the list is full the area is not entered, yet it still receives both sets of target
    // flags.
    if (record->areaCount < CMissionPlayerRecord::kListSize) record->areas[record->areaCount++] = area->id;
    area->flags |= kPlayerAreaFlag[player];
    // Owner 0 gives 0x100 and every other owner, none included, gives 0x104. The bits are chosen
    // by the owner at this moment and are only added, so a second run after an owner change can
    // leave 0x4 standing.
    area->flags2 |= area->owner != 0 ? kTargetEnemyArea2 : kTargetArea2;
    return 1;
}

int AddPlayerTargetCell::Init(const std::uint8_t* /*entry*/) {
    player = GetParam(1);
    cellX = GetParam(2);
    cellZ = GetParam(3);
    return 1;
}

int AddPlayerTargetCell::Execute(std::uint8_t /*mask*/) {
    CMissionPlayerRecord* record = PlayerRecord(player);
    // Cells have no flags of their own, so with a full list there is nothing left to do.
    if (record == nullptr || record->cellCount >= CMissionPlayerRecord::kListSize) return 1;
    // The two arrays run in parallel under one count, which goes up only after both are written.
    // Coordinates are stored as bytes, so 300 would become 44.
    record->cellX[record->cellCount] = static_cast<std::uint8_t>(cellX);
    record->cellZ[record->cellCount] = static_cast<std::uint8_t>(cellZ);
    ++record->cellCount;
    return 1;
}

int BlinkOrUnblinkOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    on = GetParam(2);
    allowPlaceholder = GetParam(3);
    return 1;
}

int BlinkOrUnblinkOfficer::Execute(std::uint8_t /*mask*/) {
    // The index one base plus count along is the placeholder and is skipped unless the third
    // parameter is 1. This applies to switching off as well as on.
    if (officerIndex == std::uint32_t{officerBase} + officerCount && allowPlaceholder != 1) return 1;
    return ExecuteOnOfficer(officerIndex);
}

void BlinkOrUnblinkOfficer::Apply(COfficer* officer) {
    IBattleHudService* hud = GetBattleHudService();
    if (officer == nullptr || hud == nullptr) return;
    if (on == 1) {
        hud->BlinkOfficerOnMap(officer, 1);
        return;
    }
    // The position is refreshed first because the blink is removed by place, at the centre of the
    // officer's cell.
    const float* centre = officer->UpdateCellCentre();
    hud->RemoveMapIconAt(kBlinkCell, centre[0], centre[1]);
}

int StagePointAction::Init(const std::uint8_t* /*entry*/) {
    // The point is looked up once, here, and the later steps use only the cell. If the stage setup
    // is not loaded or lacks the point, the cell keeps the value it had before. A point at x =
    // 1250 gives 1250 * 0.002 = 2.5, so cell 2.
    const CStageSetup* setup = IsStageSetupLoaded() != 0 ? StageSetup() : nullptr;
    float x = 0.0f;
    float z = 0.0f;
    if (setup != nullptr && setup->GetPoint(GetParam(1), &x, &z)) {
        cellX = static_cast<std::int32_t>(x * kPointToCell);
        cellZ = static_cast<std::int32_t>(z * kPointToCell);
    }
    on = GetParam(2);
    return 1;
}

int BlinkStagePoint::Execute(std::uint8_t /*mask*/) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkMapCell(cellX, cellZ, 0);
    PushMark(kMarkCell, cellX, cellZ, 0);
    return 1;
}

int BlinkStagePointEndless::Execute(std::uint8_t /*mask*/) {
    // The endless form pushes no message mark, unlike the brief one above.
    if (on == 1) {
        BlinkCellEndlessAt(cellX, cellZ);
    } else {
        RemoveCellBlinks(cellX, cellZ);
    }
    return 1;
}

int BlinkAreasOfTeam::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    filter = GetParam(2);
    withNeutral = GetParam(3);
    return 1;
}

int BlinkAreasOfTeam::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    // A missing HUD does not end the loop, as the marks for the log are still wanted.
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        const CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        if (area == nullptr || area->owner != team) continue;
        // Filter values other than 1 and 2 mean no filter. The range test also keeps the table
        // from being read past its end.
        if ((filter == 1 || filter == 2) && (area->flags2 & kFilterFlag2[filter]) == 0) continue;
        // Going by the test, the third parameter decides on released areas: 0 leaves them out,
        // anything else lets them in.
        if (withNeutral == 0 && event_action::IsAreaReleased(*area)) continue;
        if (hud != nullptr) hud->BlinkAreaOnMap(area->id, 0);
        PushMark(kMarkArea, 0, 0, area->id);
    }
    return 1;
}

int BlinkOfficersOfTeam::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    highestClass = GetParam(2);
    filter = GetParam(3);
    force = GetParam(4);
    return 1;
}

int BlinkOfficersOfTeam::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(i));
        // The class limit is inclusive: a limit of 2 lets kind 2 through and stops kind 3.
        if (officer == nullptr || officer->team != team || officer->kind > highestClass) continue;
        if (filter == 1 && (officer->extA & kExtBit2) == 0) continue;
        // Filter 2 wants bit 7 in both words, so an officer with it in only one of them is passed
        // over.
        if (filter == 2 && ((officer->extA & kExtBit7) == 0 || (officer->extB & kExtBit7) == 0)) continue;
        if (force == 0 && officer->HasState(kOutOfPlay) != 0) continue;
        if (hud != nullptr) hud->BlinkOfficerOnMap(officer, 0);
        // A plain cell mark, but with the officer's index in the id, where BlinkStagePoint sends
        // 0.
        PushOfficerMark(kMarkCell, *officer);
    }
    return 1;
}

int AlertAreaByPair::Init(const std::uint8_t* /*entry*/) {
    areaClass = GetParam(1);
    // Read as signed, so 0xFFFF becomes -1 and is refused in Execute.
    areaNumber = static_cast<std::int16_t>(GetParam(2));
    test = GetParam(3);
    team = GetParam(4);
    equal = GetParam(5);
    return 1;
}

int AlertAreaByPair::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    // The range is checked before the casts to a byte below, which would otherwise turn a number
    // such as 0x101 into 1 and find another area.
    if (roster == nullptr || areaClass > 0xFF || areaNumber < 0 || areaNumber > 0xFF) return 1;
    const CBattleArea* area =
        roster->FindAreaByIds(static_cast<std::uint8_t>(areaClass), static_cast<std::uint8_t>(areaNumber));
    // A released area is refused only when the test is on. With a test value of 0 it is alerted
    // like any other.
    if (area == nullptr || (test != 0 && (event_action::IsAreaReleased(*area) ||
                                          !event_action::OwnerPassesTeamTest(*area, team, equal))))
        return 1;
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkAreaOnMap(area->id, 0);
    PushMark(kMarkArea, 0, 0, area->id);
    return 1;
}

namespace {

// One map block is five cells of 500 units along each side.
constexpr float kBlockSize = 2500.0f;
// An officer a pointer may start from or follow: in action with a squad, neither defeated nor withdrawn.
constexpr std::uint64_t kNotPointable = 0x10 | 0x20;

// The null test has to stay first, since the two others call into the officer.
bool IsPointable(const COfficer* officer) {
    return officer != nullptr && officer->IsActiveWithSquad() != 0 && officer->HasState(kNotPointable) == 0;
}

}  // namespace

int GuideOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    mode = GetParam(2);
    targetIndex = GetOfficerParam(3);
    areaKey = GetParam(4);
    cellX = GetParam(5);
    cellZ = GetParam(6);
    on = GetParam(7);
    return 1;
}

int GuideOfficer::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    // Without a roster the officer is null too and the action ends at the next test, so mode 0 can
    // use the roster below without checking it again.
    COfficer* officer = roster != nullptr ? roster->GetOfficer(officerIndex) : nullptr;
    if (officer == nullptr) return 1;
    constexpr std::uint64_t kGuided = std::uint64_t{1} << kGuidedBit;
    // Switching off clears only the guided bit. The mode and the target parameters are not looked
    // at, and no call to the HUD is made.
    if (on != 1) {
        officer->extA &= ~kGuided;
        return 1;
    }
    IBattleHudService* hud = GetBattleHudService();
    switch (mode) {
        case 0: {
            // A missing target leaves before the guided bit is set, and a missing area in mode 1
            // does the same.
            const COfficer* target = roster->GetOfficer(targetIndex);
            if (target == nullptr) return 1;
            if (hud != nullptr) hud->LinkOfficersOnMap(officer, target);
            break;
        }
        case 1: {
            // The far corner of the area's middle block, where the map shows the area.
            const CBattleArea* area = ResolveActionArea(areaKey);
            if (area == nullptr) return 1;
            if (hud != nullptr)
                hud->ShowOfficerRouteOnMap(officer, static_cast<float>(area->centreCell[0] + 1) * kBlockSize,
                                           static_cast<float>(area->centreCell[1] + 1) * kBlockSize);
            break;
        }
        case 2:
            // The route goes to the cell's corner, not its centre: cell 4 gives 2000, where
            // CellCentre would give 2250.
            if (hud != nullptr)
                hud->ShowOfficerRouteOnMap(officer, static_cast<float>(cellX) * kCellSize,
                                           static_cast<float>(cellZ) * kCellSize);
            break;
        default:
            return 1;
    }
    // Reached in all three modes even without a HUD, so the officer's state does not depend on
    // whether anything was drawn.
    officer->extA |= kGuided;
    return 1;
}

int MapRectIconAction::Init(const std::uint8_t* /*entry*/) {
    x0 = GetParam(1);
    z0 = GetParam(2);
    x1 = GetParam(3);
    z1 = GetParam(4);
    on = GetParam(5);
    return 1;
}

// Taken off, the zone's looping arrows go and one arrow plays out in their place.
int SetMapZoneIcon::Execute(std::uint8_t /*mask*/) {
    constexpr std::int32_t kArrowType = 14;
    IBattleHudService* hud = GetBattleHudService();
    // Returns 0 here, where the mark and blink actions return 1 without a HUD; otherwise the
    // result is the one that the HUD call gives back.
    if (hud == nullptr) return 0;
    if (on == 1) return hud->AddMapZoneIcon(x0, z0, x1, z1);
    // Removal goes by type and not by place, so it does not single out this rectangle. If no icon
    // was removed, the closing arrow is left out as well.
    if (hud->RemoveMapIconsOfType(kArrowType) == 0) return 0;
    return hud->AddMapCellArrow(x0, z0, x1, z1);
}

int SetMapBlockRectIcon::Execute(std::uint8_t /*mask*/) {
    constexpr std::int32_t kRectType = 13;
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return 0;
    // Only adding uses the corners. Removal takes icons by type, whatever rectangle the entry
    // names.
    return on == 1 ? hud->AddMapRectIcon(x0, z0, x1, z1) : hud->RemoveMapIconsOfType(kRectType);
}

int SetMapPairIcon::Init(const std::uint8_t* /*entry*/) {
    a = GetParam(1);
    b = GetParam(2);
    on = GetParam(3);
    return 1;
}

int SetMapPairIcon::Execute(std::uint8_t /*mask*/) {
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return 0;
    // Removal names the same pair as adding, so an entry that switches a marker off must repeat
    // the values it was set with.
    return on == 1 ? hud->AddMapCellMarker(a, b) : hud->RemoveMapCellMarker(a, b);
}

int SetMapPointerIcon::Init(const std::uint8_t* /*entry*/) {
    byOfficer = GetParam(1);
    // Parameters 2 and 6 name officers and go through GetOfficerParam, while the rest are plain
    // numbers.
    officerIndex = GetOfficerParam(2);
    cellX = GetParam(3);
    cellZ = GetParam(4);
    follow = GetParam(5);
    followIndex = GetOfficerParam(6);
    toX = GetParam(7);
    toZ = GetParam(8);
    on = GetParam(9);
    team = GetParam(10);
    return 1;
}

int SetMapPointerIcon::Execute(std::uint8_t /*mask*/) {
    IBattleHudService* hud = GetBattleHudService();
    if (hud == nullptr) return 1;
    if (on != 1) {
        // The pointer is found by the centre of its start cell alone, so an entry that switches it
        // off must repeat that cell. The officer parameters are not read in this case.
        hud->RemoveMapIconAt(kPointerKind, CellCentre(cellX), CellCentre(cellZ));
        return 1;
    }
    const CBattleRoster* roster = GetBattleRoster();
    std::int32_t pointerTeam = team;
    // -1 stands for no officer, both here and for the follow target below, and the cells are
    // passed along in either case.
    std::int32_t from = -1;
    bool show = true;
    if (byOfficer == 1) {
        from = static_cast<std::int32_t>(officerIndex);
        const COfficer* officer = roster != nullptr ? roster->GetOfficer(officerIndex) : nullptr;
        if (IsPointable(officer)) {
            // The officer's own team replaces the one from the entry, which counts only when the
            // pointer starts from a cell.
            pointerTeam = officer->team;
        } else {
            show = false;
        }
    }
    // The check below is on the starting officer, not the followed one, and it applies even if the
    // pointer starts from a cell. The followed officer's index goes to the HUD untested.
    std::int32_t to = -1;
    if (follow == 1) {
        // The pointer follows only while the officer it starts from is in action.
        if (!IsPointable(roster != nullptr ? roster->GetOfficer(officerIndex) : nullptr)) return 1;
        to = static_cast<std::int32_t>(followIndex);
    }
    if (show) hud->AddMapPointerIcon(pointerTeam, from, cellX, cellZ, to, toX, toZ);
    return 1;
}
