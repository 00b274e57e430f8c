/*
 * Runs one officer's behaviour as a state machine. Update switches on the officer's behaviour
 * number, and a step mostly either keeps the present march going through MarchStep, picks a new
 * leader or area, or ends the task through Halt or FallBack. The results live in the officer
 * itself (state bits, leader, moveTarget, targetArea, homeArea) and in its squads' secondary
 * points, so the record holds no progress of its own. Timers shares those fields: it clears the
 * movement bits on arrival, and MarchStep reads them in a later step. "Leader" here is whichever
 * officer this one goes after, enemy or friend.
 */
#include "game/roster/officer_ai.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/application.h"
#include "app/game_object.h"
#include "math/math_types.h"
#include "game/battle/battle_param_table.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"

namespace {

// Cleared together when an order ends; leaving one set would keep the officer out of Search or
// make MarchStep report a march.
constexpr std::uint64_t kMoveBits = COfficer::kStateMoveOrder | COfficer::kStateMoveA | COfficer::kStateMoveB;
// With either bit set, MarchStep no longer walks to moveTarget and looks only at the leader.
constexpr std::uint64_t kAreaLinkBits = COfficer::kStateAreaLinked | COfficer::kStateHoldsArea;
// What keeps an officer from choosing an enemy: extA bit 5, or its movement bits 10 and 11.
constexpr std::uint64_t kExtNoSearch = std::uint64_t{1} << 5;
// Tested on both sides: an officer with either bit neither searches nor gets picked by another's
// search.
constexpr std::uint64_t kMoveAB = COfficer::kStateMoveA | COfficer::kStateMoveB;
// extA bits that keep an officer from being gone after: 6, 12 and 15.
constexpr std::uint64_t kExtNotTargeted = (std::uint64_t{1} << 6) | (std::uint64_t{1} << 12) | (std::uint64_t{1} << 15);
constexpr std::uint32_t kExtKeepsHomeArea = COfficer::kExtFixedArea;
constexpr std::uint8_t kNoTeam = COfficer::kNoTeam;
constexpr std::uint16_t kNoArea = CBattleRoster::kNoArea;
// An area whose owner's troops stand in it under a hold order stays held.
constexpr std::uint32_t kAreaHeld = CBattleArea::kOwnerOrderKind2;
// The roster holds at most this many areas.
constexpr std::int32_t kMaxAreas = 25;

// Only x is tested, so a target whose x lies within the epsilon of zero reads as no target,
// whatever its z.
bool HasTarget(const COfficer& officer) {
    return std::fabs(officer.moveTarget[0]) >= COfficer::kNoTargetEpsilon;
}

bool HasLeader(const COfficer& officer) {
    return officer.leader != COfficer::kNone16;
}

// Leaders are kept as indices and looked up on each use, so callers must be ready for null.
COfficer* OfficerAt(std::uint32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetOfficer(index) : nullptr;
}

// kNoArea is caught here, before it could be used as a table index.
CBattleArea* AreaAt(std::uint32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && index != kNoArea ? roster->GetArea(index) : nullptr;
}

// The count is capped at the slot count so that the loop stays inside waypointReached.
bool HasWaypointsLeft(const COfficer& officer) {
    const std::uint32_t count = std::min(officer.waypointCount, COfficer::kWaypointSlots);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (officer.waypointReached[i] == 0) return true;
    }
    return false;
}

// Open (not released), owned by a side, and of that side.
bool IsOpenAreaOf(const CBattleArea* area, std::int32_t team) {
    return area != nullptr && (area->flags & CBattleArea::kReleased) == 0 && area->owner != kNoTeam &&
           area->owner == team;
}

// An area without an owner is neither open for a team nor an open enemy area, so it cannot be
// attacked or patrolled to.
bool IsOpenEnemyArea(const CBattleArea* area, std::int32_t team) {
    return area != nullptr && (area->flags & CBattleArea::kReleased) == 0 && area->owner != kNoTeam &&
           area->owner != team;
}

// Without a navigation grid each position passes, so searches still work on stages that have none.
bool OnNavigationGrid(const COfficer& officer) {
    return GetStageNavigationGrid() == nullptr || IsNavCellOpen(officer.pos);
}

// The centre of a 500-unit cell.
float CellCentre(std::int32_t cell) {
    // Cell 3 gives 3 * 500 + 250 = 1750.
    return static_cast<float>(cell) * kAreaCellSize + kAreaCellSize * 0.5f;
}

// All home area changes in these steps go through here, so an officer with the fixed-area flag
// keeps the one it has.
void SetHomeArea(COfficer& officer, std::uint16_t area) {
    if (officer.HasExtFlagBit(kExtKeepsHomeArea) == 0) officer.homeArea = area;
}

}  // namespace

COfficerAi* COfficerAi::Take(COfficer* officer) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    // The allocator is passed twice: once to allocate from, once for the record to keep, which is
    // the copy Give uses.
    return NewGameObject<COfficerAi>(roster->allocator, officer, roster->allocator);
}

void COfficerAi::Give(COfficerAi* ai) {
    // The allocator is read from the record as an argument, before the call destroys the record.
    if (ai != nullptr) DeleteGameObject(ai, ai->allocator);
}

// ---- timers ----

void COfficerAi::Timers(float dt) {
    if (officer == nullptr) return;
    COfficer& o = *officer;
    o.warningCooldown = std::max(0.0f, o.warningCooldown - dt);
    o.rallyCooldown = std::max(0.0f, o.rallyCooldown - dt);
    // The march time starts only in the call after the delay has run out, and the rest of that dt
    // is dropped. With a delay of 0.5 and dt 0.3 the delay goes 0.2, then 0, and the third call is
    // the first to lower marchTime.
    if (o.marchDelay > 0.0f) {
        o.marchDelay = std::max(0.0f, o.marchDelay - dt);
    } else {
        o.marchTime = std::max(0.0f, o.marchTime - dt);
    }
    if (o.HasStateBit9() == 0) return;
    // Read before the leader checks below, which may drop the leader; waypoints left keep the
    // order alive even then.
    const bool waypointsLeft = HasWaypointsLeft(o);
    bool arrived = HasTarget(o) && o.ownSquad != nullptr && o.ownSquad->IsPointInReach(o.moveTarget) != 0 &&
                   !waypointsLeft;
    if (HasLeader(o)) {
        const COfficer* leader = OfficerAt(o.leader);
        if (leader != nullptr && leader->HasStateBit0() != 0 && leader->HasActiveSquad() != 0 &&
            leader->IsRetreating() == 0) {
            // Compared squared, so no root is needed: the limit of 90000 is 300 units.
            const float dx = leader->pos[0] - o.pos[0];
            const float dz = leader->pos[1] - o.pos[1];
            if (dx * dx + dz * dz < kLeaderReachSquared) arrived = true;
        } else {
            // A leader that is gone, has no active squad or retreats ends the chase. Behaviour 5
            // depends on its leader, so it drops to 0 here as well.
            o.LeaveLeader();
            if (o.behaviour == 5) FallBack(0);
            arrived = true;
        }
    }
    // The order goes on while a target or leader is still to be reached, or a waypoint is open.
    // With no target, leader or waypoint there is nothing to wait for, and the bits go too.
    if (((HasTarget(o) || HasLeader(o)) && !arrived) || waypointsLeft) return;
    o.state &= ~kMoveBits;
}

// ---- march and area hold ----

bool COfficerAi::MarchStep() {
    COfficer& o = *officer;
    if (o.HasStateBit9() != 0 && !HasWaypointsLeft(o)) return true;
    // Behaviours above 4, and officers tied to an area, do not walk waypoints here; for them only
    // a valid leader counts as a task.
    if (!HasTarget(o) || o.HasState(kAreaLinkBits) != 0 || o.behaviour > 4) {
        if (!HasLeader(o) || o.IsFreeRoaming() == 0) return false;
        const COfficer* leader = OfficerAt(o.leader);
        // Stricter than the test in Timers: the leader must also be of the officer's own team and
        // have its high state bit 0 clear, otherwise it is dropped.
        if (leader != nullptr && leader->HasStateBit0() != 0 && leader->HasActiveSquad() != 0 &&
            leader->IsRetreating() == 0 && leader->HasStateHighBit0() == 0 && leader->team == o.team)
            return true;
        o.LeaveLeader();
        return false;
    }
    // Arrival means that the squad's route cell equals the target's route cell; until then, or
    // without a squad, the march goes on.
    const CSquad* squad = o.ownSquad;
    if (squad == nullptr || squad->routeCell[0] != WorldToCell(o.moveTarget[0], kRouteCellFactor) ||
        squad->routeCell[1] != WorldToCell(o.moveTarget[1], kRouteCellFactor))
        return true;
    const std::uint32_t count = std::min(o.waypointCount, COfficer::kWaypointSlots);
    if (count > 0) {
        // Reaching the target ticks off the first open waypoint, then the next open one becomes
        // the target. With three waypoints and reached flags 1, 0, 0 the flags become 1, 1, 0 and
        // the officer heads for waypoints[2].
        for (std::uint32_t i = 0; i < count; ++i) {
            if (o.waypointReached[i] != 0) continue;
            o.waypointReached[i] = 1;
            break;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (o.waypointReached[i] != 0) continue;
            o.SetMoveTarget(o.waypoints[i]);
            return true;
        }
        // The route is done: flags and count are reset together, so that the next route does not
        // start with old ticks.
        std::fill(std::begin(o.waypointReached), std::end(o.waypointReached), 0u);
        o.waypointCount = 0;
    }
    if (o.HasState(kAreaLinkBits) == 0 && (o.behaviour <= 4 || o.behaviour == 10)) {
        o.state &= ~kMoveBits;
        return true;
    }
    return false;
}

CBattleArea* COfficerAi::CurrentArea() const {
    return AreaAt(officer->GetCurrentArea());
}

// Two directions in one call: without the hold bit it looks for a reason to take hold, with it for
// a reason to let go. Callers return at once on true, so the rest of their step waits for the next
// update.
bool COfficerAi::AreaCheck() {
    COfficer& o = *officer;
    CBattleArea* area = CurrentArea();
    if (o.HasStateBit42() == 0) {
        // The hold needs the area to be the team's own, kept by a hold order, and the place the
        // officer is heading for.
        if (area != nullptr && area->owner == o.team && (area->flags & kAreaHeld) != 0 &&
            area->ContainsPoint(o.moveTarget[0], o.moveTarget[1])) {
            o.state |= COfficer::kStateHoldsArea;
            o.ResetSquadBrains();
            return true;
        }
        return false;
    }
    if (area == nullptr) return false;
    // The presence bits of the two teams that do not own the area. For owner 1 these are teams 0
    // and 2; for an area without an owner the mask stays 0, so it never counts as contested.
    std::uint32_t contested = 0;
    if (area->owner == 0) contested = CBattleArea::kTeam1Present | CBattleArea::kTeam2Present;
    if (area->owner == 1) contested = CBattleArea::kTeam0Present | CBattleArea::kTeam2Present;
    if (area->owner == 2) contested = CBattleArea::kTeam0Present | CBattleArea::kTeam1Present;
    // Nobody disputes the area: the hold lasts as long as the area itself stays held, and ends
    // once that flag is gone.
    if ((area->flags & contested) == 0) {
        if ((area->flags & kAreaHeld) != 0) return false;
        o.state &= ~COfficer::kStateHoldsArea;
        o.ResetSquadBrains();
        return true;
    }
    // Rivals stand in the area: its owner's officers keep their hold, those of another team lose
    // it.
    if (area->owner == o.team) return false;
    o.state &= ~COfficer::kStateHoldsArea;
    return true;
}

// ---- searches ----

bool COfficerAi::IsEligible(const COfficer& other) const {
    const COfficer& o = *officer;
    // The flag tests first: the squad ring is walked only for officers they let through.
    if (other.team == o.team || other.HasStateBit0() == 0 || other.HasStateBit3() != 0 || other.HasStateBit5() != 0)
        return false;
    if (other.HasState(kMoveAB | COfficer::kStateDefeated | COfficer::kStateRetreating) != 0) return false;
    if ((other.extA & kExtNotTargeted) != 0) return false;
    if (other.HasState(COfficer::kStateBodyOut | COfficer::kStateReserve) != 0) return false;
    // A searcher with state bit 4 set passes over officers that are on a movement order.
    if (o.HasStateBit4() != 0 && other.HasStateBit9() != 0) return false;
    if (other.HasActiveSquad() == 0) return false;
    // A commander can be chased by a limited number of officers. With a cap of 3 one that has 2
    // followers is accepted and one that has 3 is refused; without a table or value there is no
    // cap.
    if (other.IsLeader() != 0) {
        const CBattleParamTable* table = GetBattleParamTable();
        const float* cap = table != nullptr ? table->GetFloat(other.team == 0 ? kTeam0FollowerCap : kFollowerCap)
                                            : nullptr;
        if (cap != nullptr && !(static_cast<float>(other.followerCount) < *cap)) return false;
    }
    return OnNavigationGrid(other);
}

// Costly next to the flag tests, as it plans a whole route, so Search calls it last and only for
// officers that could still win.
bool COfficerAi::CanReach(const COfficer& other) const {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->linkTable == nullptr) return true;
    std::int32_t handle = CStageLinkTable::kNoSlot;
    const std::int32_t result = stage->linkTable->AcquireRouteOnGround(
        &handle, officer->pos[0], officer->pos[1], other.pos[0], other.pos[1], OfficerRouteLayer(officer), -1.0f);
    // Only the answer is wanted: the slot goes back at once.
    stage->linkTable->ReleaseSlot(handle);
    return result == CStageLinkTable::kPlanned;
}

// One pass over the officer table that keeps the nearest officer passing all tests. Index order
// matters only for ties.
COfficer* COfficerAi::Search(std::uint8_t kindLimit, bool commanders) const {
    const COfficer& o = *officer;
    // The searcher's own state can rule out a search before the table is walked.
    if ((o.extA & kExtNoSearch) != 0 || o.HasState(kMoveAB) != 0 || !OnNavigationGrid(o)) return nullptr;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    COfficer* best = nullptr;
    float bestDistance = 0.0f;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* other = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (other == nullptr || other == officer) continue;
        // A commander search ignores kindLimit. Otherwise a limit of 3 lets kinds 0 to 2 through.
        if (commanders ? other->IsLeader() == 0 : (kindLimit != kAnyKind && other->kind >= kindLimit)) continue;
        // Farther than the best so far never wins: its tests are not needed.
        const float distance = std::fabs(other->pos[0] - o.pos[0]) + std::fabs(other->pos[1] - o.pos[1]);
        // Equal distances go on to the tests, so of two valid officers at 900 units the later one
        // in the table is returned. The bar is set only by officers that passed, so a near but
        // unreachable one hides nobody.
        if (best != nullptr && distance > bestDistance) continue;
        if (!IsEligible(*other) || !CanReach(*other)) continue;
        best = other;
        bestDistance = distance;
    }
    return best;
}

COfficer* COfficerAi::FindEnemyOfficer(std::uint8_t kindLimit) const {
    return officer != nullptr ? Search(kindLimit, false) : nullptr;
}

COfficer* COfficerAi::FindEnemyCommander() const {
    return officer != nullptr ? Search(kAnyKind, true) : nullptr;
}

// ---- orders ----

void COfficerAi::Halt(std::int32_t mode) {
    COfficer& o = *officer;
    const zuno::S_VECTOR4 here = {o.pos[0], 0.0f, o.pos[1], 1.0f};
    // On a blocked cell nothing is changed: the old target stays, and the callers still clear
    // eventOrder.
    if (const CAreaGrid* grid = GetStageAreaGrid(); grid != nullptr && grid->IsBlocked(here, false)) return;
    o.moveTarget[0] = o.pos[0];
    o.moveTarget[1] = o.pos[1];
    for (std::uint32_t i = 0; i < o.GetSquadCount(); ++i) {
        CSquad* squad = o.GetSquad(i);
        if (squad == nullptr) continue;
        zuno::S_VECTOR4 cell = {};
        FindStandingCell(mode != 0, squad, here, &cell, false);
        squad->secondaryPoint[0] = cell.x;
        squad->secondaryPoint[1] = cell.z;
    }
}

void COfficerAi::FallBack(std::uint8_t v) {
    COfficer& o = *officer;
    // Behaviours 7 to 9 work on areas and give up the home area when they end. The test reads the
    // old behaviour, so it has to stand before SetBehaviour.
    if (o.behaviour >= 7 && o.behaviour <= 9) SetHomeArea(o, kNoArea);
    o.SetBehaviour(v);
    o.ClearLeader();
}

// ---- behaviour steps ----

void COfficerAi::Update() {
    if (officer == nullptr) return;
    StepBehaviour();
    officer->ChooseTargetGate();
    officer->PruneFollowers();
    officer->ApplyRally();
}

void COfficerAi::StepBehaviour() {
    COfficer& o = *officer;
    switch (o.behaviour) {
    case 0: {
        if (MarchStep()) return;
        // Low kinds are preferred; the wide search runs only when there is none. Finding the
        // present leader again counts as no find, so the order is not issued a second time and
        // eventOrder stays as it is.
        COfficer* target = FindEnemyOfficer(kNamedKinds);
        if (target == nullptr || (HasLeader(o) && target->ownIndex == o.leader)) {
            target = FindEnemyOfficer(kAnyKind);
            if (target == nullptr || (HasLeader(o) && target->ownIndex == o.leader)) return;
        }
        o.SetLeader(target, true);
        o.eventOrder = 0;
        return;
    }
    case 1:
        if (!MarchStep()) {
            Halt(0);
            o.eventOrder = 0;
        } else if (HasLeader(o)) {
            if (const COfficer* leader = OfficerAt(o.leader)) {
                // MoveA and MoveB are put back after SetMoveTarget, so following a moving leader
                // changes the target without touching these two bits.
                const std::uint64_t kept = o.state & kMoveAB;
                o.SetMoveTarget(leader->pos);
                o.state = (o.state & ~kMoveAB) | kept;
            }
        }
        return;
    case 2:
        StepHoldArea();
        return;
    // Same as behaviour 1's halt, but with mode 1, which keeps each squad's search to its own
    // cell.
    case 3:
        if (!MarchStep()) {
            Halt(1);
            o.eventOrder = 0;
        }
        return;
    case 4:
        // The target is renewed before MarchStep, so that arrival is judged against where the
        // leader stands now.
        if (HasLeader(o)) {
            if (const COfficer* leader = OfficerAt(o.leader)) o.SetMoveTarget(leader->pos);
        }
        if (!MarchStep()) FallBack(0);
        return;
    case 5: {
        if (!MarchStep()) {
            // An officer in reserve keeps behaviour 5 and waits; others go back to 0.
            if (o.HasState(COfficer::kStateReserve) == 0) FallBack(0);
            return;
        }
        // Without a leader the officer stands in for it, so the checks below run on itself and the
        // target becomes its own squad's position.
        COfficer* leader = HasLeader(o) ? OfficerAt(o.leader) : &o;
        if (leader == nullptr || leader->HasStateBit0() == 0 || leader->HasStateBit3() != 0 ||
            leader->HasStateBit5() != 0 || leader->HasActiveSquad() == 0 || leader->team != o.team) {
            FallBack(0);
            return;
        }
        const CSquad* squad = leader->ownSquad;
        if (squad != nullptr && squad->IsActive() != 0 && squad->HasStateBit4() == 0) {
            o.SetMoveTarget(squad->position);
        } else {
            o.SetBehaviour(0);
            o.ClearLeader();
        }
        return;
    }
    case 6:
        StepGuardArea();
        return;
    case 7:
        StepAttackArea();
        return;
    case 8:
        StepPatrolAreas();
        return;
    // Stays put as long as its area is open and the team's own; losing the area ends the
    // behaviour.
    case 9:
        if (AreaCheck()) return;
        if (!IsOpenAreaOf(CurrentArea(), o.team)) FallBack(0);
        return;
    case 10:
        if (MarchStep()) return;
        // With no commander to be found the officer still halts and keeps the leader it had.
        if (COfficer* commander = FindEnemyCommander()) o.SetLeader(commander, true);
        Halt(0);
        o.eventOrder = 0;
        return;
    case 11:
        if (!HasLeader(o)) {
            o.SetLeader(OfficerAt(o.linkedOfficer), false);
        } else if (const COfficer* leader = OfficerAt(o.leader); leader != nullptr && leader->ownSquad != nullptr) {
            o.SetMoveTarget(leader->ownSquad->position);
        }
        return;
    default:
        return;
    }
}

void COfficerAi::StepHoldArea() {
    COfficer& o = *officer;
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* found = nullptr;
    // The loop runs to the end, so where areas overlap the last one in the table that contains the
    // target is used.
    for (std::int32_t i = 0; roster != nullptr && i < roster->areaTable.count; ++i) {
        const auto* area = static_cast<const CBattleArea*>(roster->areaTable.items[i]);
        if (area != nullptr && area->owner == o.team && area->ContainsPoint(o.moveTarget[0], o.moveTarget[1]))
            found = area;
    }
    if (found != nullptr && o.HasStateBit42() == 0) {
        o.state |= COfficer::kStateHoldsArea;
        SetHomeArea(o, found->id);
        o.ResetSquadBrains();
    }
    // Also runs right after the hold was taken above. The hold was judged by the target and this
    // by the officer's current area, so a hold taken from inside a foreign area is given up in the
    // same call.
    if (o.HasStateBit42() != 0) {
        const CBattleArea* current = CurrentArea();
        if (current != nullptr && current->owner != o.team) {
            o.state &= ~COfficer::kStateHoldsArea;
            SetHomeArea(o, kNoArea);
            o.ResetSquadBrains();
        }
    }
    if (!MarchStep()) {
        Halt(0);
        o.eventOrder = 0;
    }
}

void COfficerAi::StepGuardArea() {
    COfficer& o = *officer;
    CBattleArea* area = CurrentArea();
    if (area == nullptr) return;
    // Guarding lasts only while one of these ties exists; an officer without them, or retreating,
    // stops where it stands.
    const bool bound = o.HasState(COfficer::kStateAreaBound | COfficer::kStateGarrison |
                                  COfficer::kStateBehaviourBound) != 0;
    if (!bound || o.IsRetreating() != 0) {
        Halt(0);
        o.eventOrder = 0;
        return;
    }
    // Inside the area with a target set nothing is reissued, so the squads keep their places.
    if (area->ContainsPoint(o.pos[0], o.pos[1]) && HasTarget(o)) return;
    o.moveTarget[0] = CellCentre(area->anchor[0]);
    o.moveTarget[1] = CellCentre(area->anchor[1]);
    o.eventOrder = 0;
    for (std::uint32_t i = 0; i < o.GetSquadCount(); ++i) {
        CSquad* squad = o.GetSquad(i);
        if (squad == nullptr) continue;
        // The search starts from the anchor; if it leaves the cell as it is, the squad gets the
        // anchor itself.
        std::uint16_t cell[2] = {area->anchor[0], area->anchor[1]};
        area->FindSpawnCell(cell);
        squad->secondaryPoint[0] = CellCentre(cell[0]);
        squad->secondaryPoint[1] = CellCentre(cell[1]);
    }
}

void COfficerAi::StepAttackArea() {
    COfficer& o = *officer;
    if (AreaCheck()) return;
    // A negative targetArea means none, so it must be caught before the cast to unsigned.
    const CBattleArea* target = o.targetArea >= 0 ? AreaAt(static_cast<std::uint32_t>(o.targetArea)) : nullptr;
    // Success ends here too: once the area belongs to the team, or is released, it is no longer an
    // open enemy area.
    if (!IsOpenEnemyArea(target, o.team)) {
        FallBack(0);
        return;
    }
    if (target->ContainsCell(o.routeCell[0], o.routeCell[1]) != 0) o.state &= ~COfficer::kStateHeadingForArea;
}

// A round trip between the team's areas. The heading bit tells the two halves apart: set, the
// officer travels to targetArea; clear, it has arrived and the next area is picked. Any case not
// covered ends in behaviour 1.
void COfficerAi::StepPatrolAreas() {
    COfficer& o = *officer;
    if (AreaCheck()) return;
    const CBattleArea* target = o.targetArea >= 0 ? AreaAt(static_cast<std::uint32_t>(o.targetArea)) : nullptr;
    const bool heading = o.HasState(COfficer::kStateHeadingForArea) != 0;
    // If the target is lost to another side on the way, this fails, and with the heading bit still
    // set the call runs down to the fall back.
    if (target != nullptr && heading && IsOpenAreaOf(target, o.team)) {
        if (target->ContainsCell(o.routeCell[0], o.routeCell[1]) != 0) o.state &= ~COfficer::kStateHeadingForArea;
        return;
    }
    const CBattleArea* current = CurrentArea();
    if (target != nullptr && !heading && current != nullptr) {
        const bool inTarget = target->ContainsCell(o.routeCell[0], o.routeCell[1]) != 0;
        if (target == current && inTarget) {
            // The open areas of the team a route reaches from here, this one among them.
            std::uint8_t picks[kMaxAreas];
            std::int32_t n = 0;
            picks[n++] = current->id;
            // At most 24 neighbours plus the current area, which fills the 25 picks exactly.
            for (std::int32_t k = 0; k < kMaxAreas - 1; ++k) {
                const std::int32_t near = current->FindNearArea(o.team, static_cast<std::uint32_t>(k));
                if (near < 0) break;
                picks[n++] = static_cast<std::uint8_t>(near);
            }
            // Draws may repeat and may hit the current area, which is skipped, so a round can end
            // without a choice. The officer then stays and tries again in the next update.
            for (std::int32_t tries = 0; tries < n; ++tries) {
                const std::uint8_t pick = picks[RandomBelow(n)];
                if (pick == current->id) continue;
                // targetArea is signed and its negative values mean none, so area ids must stay
                // below 128.
                o.targetArea = static_cast<std::int8_t>(pick);
                o.state |= COfficer::kStateHeadingForArea;
                return;
            }
            return;
        }
        // The route cell lies in the target, but the officer's current area is another one: the
        // patrol takes up that area instead.
        if (target != current && inTarget) {
            o.targetArea = static_cast<std::int8_t>(current->id);
            o.state |= COfficer::kStateHeadingForArea;
            return;
        }
    }
    FallBack(1);
}
