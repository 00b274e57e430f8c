/*
 * Carries out mission-event actions that choose a destination for one or more officers and hand it
 * to the officer's own order calls. Init copies the event's numbered parameters into fields;
 * Execute then acts at once or lets a delay run down, after which Tick leads to the order.
 * Destinations come from the parameters, the stage's point table, a roster lookup or a free-cell
 * search. The roster is fetched anew on each run, so a delayed action works from positions as they
 * stand when it fires. Actions on many officers or squads walk the roster inside Execute and have
 * no Apply.
 */
#include "game/event/event_action_officer_route.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "math/math_types.h"
#include "game/battle/battle_mission.h"
#include "game/battle/spawn_cell_search.h"
#include "game/battle/stage_setup.h"
#include "game/event/event_action_local.h"
#include "game/event/event_action_officer_move.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"

using namespace officer_move;

namespace {

using event_action::Seconds;

// Types 142 and 203 clear the old orders of an officer with this bit even when the event doesn't
// ask for it; type 120 passes such an officer over.
constexpr std::uint64_t kStateClearsOrders = COfficer::kStateDefeated;
constexpr std::uint64_t kStateOutOfPlay = COfficer::kStatePlayerSide;
constexpr std::uint64_t kStatusBodyOut = COfficer::kStateBodyOut;
// A squad that leads its own members' bodies is left where it is by type 111.
constexpr std::uint32_t kSquadSpawned = CSquad::kSpawned;
// Type 207's squad test: active, and none of these.
constexpr std::uint32_t kSquadExcluded = 0x20018;

// Both the main choice of type 120 and its fallback go through this test, so neither can yield a
// released area or one whose playerCanReach is zero.
bool IsChoosableArea(const CBattleArea& area) {
    return (area.flags & CBattleArea::kReleased) == 0 && area.playerCanReach != 0;
}

// The last choosable area of the team in roster order; null for none.
CBattleArea* LastChoosableOfTeam(const CBattleRoster& roster, std::int32_t team) {
    // The loop has no early exit: each later match replaces the earlier one, so matches at places
    // 2, 5 and 9 give the area at 9.
    CBattleArea* found = nullptr;
    for (std::int32_t i = 0; i < roster.areaTable.count; ++i) {
        CBattleArea* area = roster.GetArea(static_cast<std::uint32_t>(i));
        if (area != nullptr && IsChoosableArea(*area) && area->owner == team) found = area;
    }
    return found;
}

// Down: the placement waits with the heading code; otherwise ordered with (strict, replan, c, d). Orders are
// cleared first by state bit 0x10 or when asked; a withdrawn officer comes back.
void OrderToPoint(COfficer& officer, const float (&point)[2], bool clearOrders, bool c, bool d) {
    // Clearing comes first, because done later it would act on the order just given.
    if (officer.HasState(kStateClearsOrders) != 0 || clearOrders) officer.ClearOrders();
    // The last argument lets an out-of-play officer be ordered too, whereas type 142 withholds its
    // order from one.
    PlaceOrOrder(officer, point, true, true, c, d, true);
    RedeployWhenWithdrawn(officer);
}

}  // namespace

// ---- type 111 ----

int ReturnOfficerToSquad::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int ReturnOfficerToSquad::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void ReturnOfficerToSquad::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    CSquad* squad = officer->ownSquad;
    // With a first member present, only a bit is set on that member; the officer's orders and
    // position stay as they are. The relocation below is for a squad whose first slot is empty.
    if (squad != nullptr && squad->members[0] != nullptr) {
        squad->members[0]->state |= kControllerReturn;
        return;
    }
    // A null squad falls through the test above and is stopped here, before its position is read.
    if (squad == nullptr || (squad->flags & kSquadSpawned) != 0) return;
    officer->ClearOrders();
    officer->Relocate(kQuarterTurn, squad->position, false, true, false, false, 0);
    officer->state &= ~kStatusBodyOut;
}

// ---- type 120 ----

int SendTaggedOfficersToArea::Init(const std::uint8_t* /*entry*/) {
    tag = GetParam(1);
    teamFilter = GetParam(2);
    team = GetParam(3);
    nearest = GetParam(4);
    return 1;
}

CBattleArea* SendTaggedOfficersToArea::ChooseArea() const {
    const CBattleRoster* roster = GetBattleRoster();
    // A selector other than 0 or 1 gives no area, which sends Execute on to its fallback teams.
    if (roster == nullptr || teamFilter > 1 || nearest > 1) return nullptr;
    // The owner counts only with teamFilter 1; with 0 an area of any owner is a candidate.
    const auto candidate = [this](const CBattleArea* area) {
        return area != nullptr && IsChoosableArea(*area) && (teamFilter == 0 || area->owner == team);
    };
    if (nearest == 1) {
        CBattleArea* best = nullptr;
        for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
            CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
            // The comparison is strict, so a tie keeps the earlier area: distances 40, 25, 25 give
            // the second one.
            if (candidate(area) && (best == nullptr || area->playerDistance < best->playerDistance)) best = area;
        }
        return best;
    }
    // The first 25 candidates in roster order; the rest are not drawn from.
    std::uint8_t places[kAreaPlaces];
    // Slots without a candidate keep the marker, which is how the draw tells them from real places
    // once the shuffle has mixed them.
    std::fill(std::begin(places), std::end(places), kNoPlace);
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < roster->areaTable.count && count < kAreaPlaces; ++i) {
        if (candidate(roster->GetArea(static_cast<std::uint32_t>(i)))) places[count++] = static_cast<std::uint8_t>(i);
    }
    // The whole array is shuffled, empty slots included, so the generator is drawn from equally
    // often whatever the count. Skipping the call for few candidates would shift later random
    // results.
    ShufflePlaces(places);
    // The first slot holding a place wins: after a shuffle to 255, 255, 7, 4 the area at place 7
    // is returned. With no candidates every slot is 255 and the result is null.
    for (const std::uint8_t place : places) {
        if (CBattleArea* area = place != kNoPlace ? roster->GetArea(place) : nullptr) return area;
    }
    return nullptr;
}

int SendTaggedOfficersToArea::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    const CBattleArea* area = ChooseArea();
    // Teams are tried in the order 1, 2, 0, and the null test ends the search at the first one
    // with a choosable area. The event's own team filter no longer applies here.
    for (const std::int32_t fallback : {1, 2, 0}) {
        if (area == nullptr) area = LastChoosableOfTeam(*roster, fallback);
    }
    if (area == nullptr) return 1;
    float target[2];
    CellCentre(area->anchor[0], area->anchor[1], target);
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (officer == nullptr || officer->eventGroupA != tag || officer->HasState(kStateClearsOrders) != 0) continue;
        if (officer->IsPlayerOfficer() != 0) {
            // The 1 is a heading code, one quarter turn, so a player officer faces the same way as
            // the others do through kQuarterTurn.
            officer->PlacePlayerOfficer(target, 1, false, false);
        } else {
            officer->Relocate(kQuarterTurn, target, true, true, true, false, 0);
        }
        officer->Appear(false);
    }
    return 1;
}

// ---- type 142 ----

int MoveOfficerToPoint::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    x = GetParam(2);
    z = GetParam(3);
    heading = GetParam(4);
    delay = Seconds(GetParam(5));
    flagC = GetParam(6);
    // Slots 7 to 9 are not read, and flagD comes from slot 11, after clearOrders in slot 10; the
    // slot numbers don't follow the field order.
    flagD = GetParam(11);
    clearOrders = GetParam(10);
    return 1;
}

int MoveOfficerToPoint::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int MoveOfficerToPoint::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void MoveOfficerToPoint::Apply(COfficer* officer) {
    if (officer == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    // The parameters are world units already and aren't scaled by cell size: 1200 stays 1200.0.
    const float point[2] = {static_cast<float>(x), static_cast<float>(z)};
    if (officer->HasState(kStateClearsOrders) != 0 || clearOrders == 1) officer->ClearOrders();
    if (officer->IsPlayerOfficer() != 0) {
        // Code 4 turns a full circle here, not none.
        officer->PlacePlayerOfficer(point, heading, false, false);
    } else if (officer->HasState(kStateOutOfPlay) == 0) {
        // Heading code 3 gives about 4.71 radians, code 4 gives 0. An officer with the out-of-play
        // bit gets no movement order at all.
        officer->Relocate(OrderHeading(heading), point, false, true, flagC == 1, flagD == 1, 1);
    }
    // Runs whichever branch was taken, so a withdrawn officer comes back even if its order was
    // withheld.
    RedeployWhenWithdrawn(*officer);
}

// ---- types 159 and 160 ----

int SetOfficerRoute::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    // Parameters 2 to 6 fill points[0] to points[4], which is why type 160 finds its mode in slot
    // 7.
    for (std::uint32_t i = 0; i < kPoints; ++i) points[i] = GetParam(2 + i);
    return 1;
}

int SetOfficerRoute::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerRoute::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    officer->ClearLeader();
    officer->waypointCount = 0;
    // The slot is selected before the loaded check and the fetch, since neither of them takes a
    // slot number.
    SelectStageSetupSlot(0);
    if (const CStageSetup* setup = IsStageSetupLoaded() != 0 ? StageSetup() : nullptr) {
        for (const std::uint16_t index : points) {
            // The point is written into the next free waypoint, and the count moves on only on
            // success, so gaps close up: 3, 255, 8, 255, 255 with both points found gives two
            // waypoints in a row.
            float* waypoint = officer->waypoints[officer->waypointCount];
            // An index past the stage's point table names no point.
            if (index != kNoPoint && setup->GetPoint(index, &waypoint[0], &waypoint[1])) ++officer->waypointCount;
        }
    }
    officer->state |= COfficer::kStateMoveOrder;
    officer->RefreshSquads();
    if (officer->waypointCount != 0) {
        officer->SetMoveTarget(officer->waypoints[0]);
    } else {
        // Without a waypoint, or without a loaded setup, both move bits are dropped, while the
        // move-order bit set above stays.
        officer->state &= ~(COfficer::kStateMoveA | COfficer::kStateMoveB);
    }
    officer->eventOrder = 1;
}

int SetOfficerRouteWithMode::Init(const std::uint8_t* entry) {
    SetOfficerRoute::Init(entry);
    mode = GetParam(7);
    return 1;
}

void SetOfficerRouteWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    SetOfficerRoute::Apply(officer);
    // Has to follow the base Apply: an empty route clears both move bits there, and the mode then
    // picks one again.
    ApplyRouteMode(*officer, mode);
}

// ---- types 167 to 169 ----

int CMoveOfficerNearAction::Execute(std::uint8_t mask) {
    playerMask = mask;
    // The countdown runs on a copy, so the configured delay stays intact.
    delayLeft = delay;
    // Without its delay the search runs at once; one that must wait for its area still joins the list.
    if (delayLeft >= -kDelayEpsilon && delayLeft <= kDelayEpsilon && Tick(0.0f) != 0) return 1;
    // Without a mission nothing is queued, yet the call still returns 1.
    if (CBattleMission* mission = GetBattleMission()) mission->AddRunningAction(this);
    return 1;
}

COfficer* CMoveOfficerNearAction::TableOfficer(std::uint32_t index) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    // The roster answers its first entry for an index past the table; the placeholder names it too.
    return roster->GetOfficer(index == std::uint32_t{officerBase} + officerCount ? 0 : index);
}

// Returning 0 keeps the action running and 1 ends it. While FindStart asks to wait, delayLeft just
// sinks further below zero, so the order goes out on the first tick that has a start.
int CMoveOfficerNearAction::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    float start[2] = {0.0f, 0.0f};
    if (!FindStart(start)) return 0;
    // The start itself is the fallback destination, used when no search succeeds or when rings is
    // 0.
    float destination[2] = {start[0], start[1]};
    bool found = false;
    // Goes from the outermost ring inwards and stops at the first hit. With rings 3 that is up to
    // four tries each at 3, 2 and 1, twelve at most.
    for (std::int32_t d = rings; d >= 1 && !found; --d) {
        for (std::uint32_t attempt = 0; attempt < kAttemptsPerRing && !found; ++attempt)
            found = Search(start, static_cast<std::int16_t>(d), destination) != 0;
    }
    COfficer* officer = TableOfficer(officerIndex);
    if (officer == nullptr) return 1;
    officer->Relocate(OrderHeading(heading), destination, false, true, flagC == 1, flagD == 1, 0);
    RedeployWhenWithdrawn(*officer);
    return 1;
}

int MoveOfficerNearOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    targetIndex = GetOfficerParam(2);
    rings = GetParam(3);
    heading = GetParam(4);
    delay = Seconds(GetParam(5));
    flagC = GetParam(6);
    strict = GetParam(7);
    flagD = GetParam(8);
    return 1;
}

bool MoveOfficerNearOfficer::FindStart(float (&start)[2]) {
    const COfficer* target = TableOfficer(targetIndex);
    if (target != nullptr && target->ownSquad != nullptr) {
        start[0] = target->ownSquad->position[0];
        // The third coordinate is position[1]: squad positions hold x and z, with no height.
        start[1] = target->ownSquad->position[1];
    }
    return true;
}

std::int32_t MoveOfficerNearOfficer::Search(const float (&start)[2], std::int16_t d, float (&out)[2]) {
    zuno::S_VECTOR4 cell = {};
    // The z value goes into the third component, with height 0. The output is written only after a
    // hit, so a failed search leaves the caller's fallback destination alone.
    if (FindFreeSpawnCellNearPoint({start[0], 0.0f, start[1], 1.0f}, d, &cell, strict == 1 ? 1 : 0) == 0) return 0;
    out[0] = cell.x;
    out[1] = cell.z;
    return 1;
}

int MoveOfficerNearArea::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    areaKey = GetParam(2);
    rings = GetParam(3);
    heading = GetParam(4);
    delay = Seconds(GetParam(5));
    flagC = GetParam(6);
    strict = GetParam(7);
    flagD = GetParam(8);
    return 1;
}

bool MoveOfficerNearArea::FindStart(float (&start)[2]) {
    // The area is kept in the member because Search reads it; FindStart must therefore run first,
    // as Tick arranges.
    area = ResolveActionArea(areaKey);
    if (area != nullptr) {
        // Turns block indices into world units: block 3 becomes 7500.
        start[0] = static_cast<float>(area->centreCell[0]) * kBlockSize;
        start[1] = static_cast<float>(area->centreCell[1]) * kBlockSize;
    }
    return true;
}

std::int32_t MoveOfficerNearArea::Search(const float (&/*start*/)[2], std::int16_t d, float (&out)[2]) {
    zuno::S_VECTOR4 cell = {};
    // The search works from the area itself; the start point serves this type only as Tick's
    // fallback destination.
    if (FindFreeSpawnCell(area, d, &cell, strict == 1 ? 1 : 0) == 0) return 0;
    out[0] = cell.x;
    out[1] = cell.z;
    return 1;
}

int MoveOfficerToAreaOfClass::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    areaClass = GetParam(2);
    areaNumber = GetParam(3);
    rings = GetParam(4);
    heading = GetParam(5);
    delay = Seconds(GetParam(6));
    flagC = GetParam(7);
    flagD = GetParam(8);
    // This type has no strict parameter, but the inherited Search reads the field, so it is set to
    // 0 here.
    strict = 0;
    return 1;
}

bool MoveOfficerToAreaOfClass::FindStart(float (&start)[2]) {
    const CBattleRoster* roster = GetBattleRoster();
    // Reset on each attempt, since the draw below runs only while area is null.
    area = nullptr;
    if (roster == nullptr) return true;
    if (areaNumber == kAnyNumber) {
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
            const CBattleArea* a = roster->GetArea(static_cast<std::uint32_t>(i));
            if (a != nullptr && a->group == areaClass) ++count;
        }
        // None yet: the action waits in the delayed list for one.
        if (count == 0) return false;
        // The pick counts matching areas, not roster places. With matches at places 4, 6 and 11
        // and a pick of 1, place 4 lowers it to 0 and place 6 is taken; places that don't match
        // leave it unchanged.
        std::int32_t pick = RandomBelow(count);
        for (std::int32_t i = 0; i < roster->areaTable.count && area == nullptr; ++i) {
            CBattleArea* a = roster->GetArea(static_cast<std::uint32_t>(i));
            if (a != nullptr && a->group == areaClass && pick-- == 0) area = a;
        }
    } else if (areaClass <= 0xFF && areaNumber <= 0xFF) {
        // The range test comes before the narrowing, or a class of 260 would turn into 4 and match
        // another area. A pair that isn't found does not make the action wait, unlike kAnyNumber.
        area = roster->FindAreaByIds(static_cast<std::uint8_t>(areaClass), static_cast<std::uint8_t>(areaNumber));
    }
    if (area != nullptr) {
        start[0] = static_cast<float>(area->centreCell[0]) * kBlockSize;
        start[1] = static_cast<float>(area->centreCell[1]) * kBlockSize;
    }
    return true;
}

// ---- types 201 and 202 ----

int SendOfficerToAreaByPair::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    // The signed type turns 65535 into -1, which the range test in Apply rejects.
    areaClass = static_cast<std::int16_t>(GetParam(2));
    areaNumber = static_cast<std::int16_t>(GetParam(3));
    return 1;
}

int SendOfficerToAreaByPair::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SendOfficerToAreaByPair::Apply(COfficer* officer) {
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr) return;
    // Keys outside a byte match no area.
    if (areaClass < 0 || areaClass > 0xFF || areaNumber < 0 || areaNumber > 0xFF) return;
    const CBattleArea* area =
        roster->FindAreaByIds(static_cast<std::uint8_t>(areaClass), static_cast<std::uint8_t>(areaNumber));
    // The qualified name is needed: a global class is also called SendOfficerToArea, and with the
    // using directive the bare name would be ambiguous.
    if (area != nullptr) officer_move::SendOfficerToArea(*officer, *area);
}

int SendOfficerToAreaByPairWithMode::Init(const std::uint8_t* entry) {
    SendOfficerToAreaByPair::Init(entry);
    // Replaces the value the base Init stored, keeping the low byte: 261 becomes 5 and can match
    // an area, where type 201 would reject it.
    areaNumber = static_cast<std::uint8_t>(GetParam(3));
    mode = GetParam(4);
    return 1;
}

void SendOfficerToAreaByPairWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    SendOfficerToAreaByPair::Apply(officer);
    // The mode is applied even when the base found no area and gave no order.
    ApplyRouteMode(*officer, mode);
}

// ---- type 203 ----

int MoveOfficerToOfficerCell::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    key1 = static_cast<std::int16_t>(GetParam(2));
    key2 = static_cast<std::int16_t>(GetParam(3));
    delay = Seconds(GetParam(4));
    // Slot 5 is not read; the flags follow in slots 6 to 8.
    clearOrders = GetParam(6);
    flagC = GetParam(7);
    flagD = GetParam(8);
    return 1;
}

int MoveOfficerToOfficerCell::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int MoveOfficerToOfficerCell::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void MoveOfficerToOfficerCell::Apply(COfficer* officer) {
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr || IsHeldAtSecondPlayerEntry(officerIndex, *officer)) return;
    // The casts undo the signed storage, so a key of 65535 held as -1 is looked up as 65535 again.
    const COfficer* target =
        roster->FindOfficerByIds(static_cast<std::uint16_t>(key1), static_cast<std::uint16_t>(key2));
    if (target == nullptr) return;
    float point[2];
    // The target's cell is read now, after the delay, so the officer heads for where the target is
    // at this moment and doesn't follow it afterwards.
    CellCentre(target->areaCell[0], target->areaCell[1], point);
    OrderToPoint(*officer, point, clearOrders == 1, flagC == 1, flagD == 1);
}

// ---- type 207 ----

int OrderSquadsInRect::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    x0 = GetParam(2);
    z0 = GetParam(3);
    x1 = GetParam(4);
    z1 = GetParam(5);
    return 1;
}

int OrderSquadsInRect::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const COfficer* officer = static_cast<const COfficer*>(roster->officerTable.items[i]);
        // Officers who are withdrawn, have all squads out or have no active squad are dropped
        // before their squads are looked at.
        if (officer == nullptr || officer->HasState(COfficer::kStateAllSquadsOut | COfficer::kStateWithdrawn) != 0 ||
            officer->HasActiveSquad() == 0)
            continue;
        for (std::uint32_t s = 0; s < officer->GetSquadCount(); ++s) {
            CSquad* squad = officer->GetSquad(s);
            // Both ends of each range count: x0 = 2 and x1 = 4 accept 2, 3 and 4. Corners given in
            // reverse order match nothing.
            if (squad == nullptr || squad->routeCell[0] < x0 || squad->routeCell[0] > x1 || squad->routeCell[1] < z0 ||
                squad->routeCell[1] > z1)
                continue;
            if ((squad->flags & CSquad::kActive) == 0 || (squad->flags & kSquadExcluded) != 0) continue;
            // The team is taken from the squad's own leader, not from the officer being walked,
            // and a squad without a leader is passed over.
            if (squad->leader != nullptr && squad->leader->team == team) squad->Regroup();
        }
    }
    return 1;
}
