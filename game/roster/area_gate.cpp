// The area gates: their set-up beside an owned base, their two queues, team changes and keepers.
#include "game/roster/battle_area.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area_local.h"
#include "game/roster/officer_local.h"
#include "game/roster/placement_queries.h"
#include "game/roster/squad.h"
#include "game/stage/map_object_table.h"
#include "game/stage/owned_base_map_object.h"
#include "game/stage/stage_manager.h"
#include "online/battle_world_messages.h"

namespace {

using area_detail::Entry;
using area_detail::FromIndex;
using area_detail::IndexIn;
using area_detail::OfficerIndex;
using area_detail::SBlockReader;
using area_detail::SBlockWriter;
using officer_detail::IsOnlineBattleGuest;
using officer_detail::IsOnlineBattleHost;

constexpr float kQuarterTurn = 1.5707964f;
constexpr float kAreaCellSize = 500.0f;
constexpr float kAreaCellCentre = 250.0f;
// Definition positions count in steps of 100 and a cell is 500 wide, so a stored 1234 becomes 1234
// * 100 / 500 = cell 246, rounded down.
constexpr std::uint32_t kDefinitionStep = 100;
// A forward axis component within this of zero lies on the other axis.
constexpr float kAxisEpsilon = 1.1920929e-05f;
constexpr float kReleaseSeconds = 1.0f;
constexpr float kPrioritySeconds = 5.0f;
constexpr std::uint32_t kPickGateOfficer = 2;
constexpr std::uint32_t kMissionNeutralFree = 0x100;
constexpr std::uint32_t kMissionNeutralHeld = 0x200;
constexpr std::uint32_t kExtReleasedFromGate = 20;
// The battle map's officer event of an officer whose squad a gate lets out again.
constexpr std::int32_t kMapOfficerRestored = 1;
// Indexed by direction: 0 is +x, 1 is -z, 2 is -x, 3 is +z. DirectionOfAxis returns the same
// numbering, and direction times kQuarterTurn gives a squad its facing, so all three must change
// together.
constexpr std::int8_t kDirectionDx[4] = {1, 0, -1, 0};
constexpr std::int8_t kDirectionDz[4] = {0, -1, 0, 1};

bool IsOnlineBattle() {
    return IsOnlineBattleHost() || IsOnlineBattleGuest();
}

// A released area counts as no area, even while the gate still points at it.
bool IsLiveArea(const CBattleArea* area) {
    return area != nullptr && (area->flags & CBattleArea::kReleased) == 0;
}

// One field list serves both writing and reading, so the two cannot drift apart. The order here is
// the layout of the block; moving a field changes the snapshot format.
template <typename Visit, typename Gate>
void VisitGateBlock(Gate& g, Visit& f) {
    f(g.index), f(g.cellX), f(g.cellZ), f(g.direction), f(g.team), f(g.pendingTeam), f(g.flags);
    f(g.releaseTimer), f(g.priorityTimer), f(g.queuedCount), f(g.priorityCount), f(g.exitCell), f(g.baseIndex);
}

// The direction of the base's forward axis (x, z) when it lies along one of the four; -1 otherwise.
std::int32_t DirectionOfAxis(float fx, float fz) {
    const bool xZero = std::fabs(fx) <= kAxisEpsilon;
    const bool zZero = std::fabs(fz) <= kAxisEpsilon;
    if (fx > kAxisEpsilon && zZero) return 0;
    if (xZero && fz < -kAxisEpsilon) return 1;
    if (fx < -kAxisEpsilon && zZero) return 2;
    if (xZero && fz > kAxisEpsilon) return 3;
    return -1;
}

}  // namespace

// Resets every member to its default, dropping base, area, keeper and queue pointers without
// telling the squads, so it suits a gate that holds none.
int CAreaGate::Init(std::uint32_t gateIndex) {
    *this = CAreaGate();
    index = gateIndex;
    return 1;
}

// The type check guards the downcast; with no base, or one of another type, nothing is shown.
void CAreaGate::ShowTeamOnBase(std::uint32_t shown, std::int32_t keepNeutral) {
    if (base != nullptr && base->type == kBaseType)
        static_cast<COwnedBaseMapObject*>(base)->SetOwner(static_cast<std::int32_t>(shown), keepNeutral);
}

// Binds the gate to the owned base nearest the defined position and takes cells and, if possible,
// direction from that base rather than from the definition. Returns 0 with the gate untouched when
// there is no object table or no suitable base.
int CAreaGate::SetupFromDefinition(const std::uint8_t* definition) {
    const CStageManager* stage = GetStageManager();
    const CMapObjectTable* table = stage != nullptr ? stage->mapObjects : nullptr;
    if (table == nullptr) return 0;
    const std::uint32_t x = zuno::LoadU16(definition + Definition::kX) * kDefinitionStep / 500;
    const std::uint32_t z = zuno::LoadU16(definition + Definition::kZ) * kDefinitionStep / 500;
    CMapObject* found = table->FindNearestOwnedBase(x, z);
    if (found == nullptr || found->type != kBaseType) return 0;
    base = found;
    baseIndex = static_cast<std::uint32_t>(found->index);
    const auto* owned = static_cast<const COwnedBaseMapObject*>(found);
    // ReleaseNext can use two cells. A base with one cell gives it for both, and a base with none
    // gives cell (0, 0).
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint32_t entry = owned->cellCount >= 2 ? k : 0;
        cellX[k] = owned->cellCount > 0 ? owned->cells[entry][0] : 0;
        cellZ[k] = owned->cellCount > 0 ? owned->cells[entry][1] : 0;
    }
    const float* world = found->instance != nullptr ? found->instance->worldMatrix : nullptr;
    const std::int32_t axis = world != nullptr ? DirectionOfAxis(world[8], world[10]) : -1;
    // A base turned off the four axes, or without an instance, falls back on the definition's
    // direction, masked to 0..3 because it indexes the step tables.
    direction = axis >= 0 ? static_cast<std::uint32_t>(axis) : definition[Definition::kDirection] & 3u;
    team = std::min<std::uint32_t>(definition[Definition::kTeam], kNoTeam);
    ShowTeamOnBase(team, 0);
    pendingTeam = kNoPendingTeam;
    releaseTimer = priorityTimer = 0.0f;
    queuedCount = priorityCount = 0;
    // The exit is one cell ahead of the first cell: from (12, 7) with direction 1 it is (12, 6).
    exitCell[0] = static_cast<std::uint16_t>(cellX[0] + kDirectionDx[direction]);
    exitCell[1] = static_cast<std::uint16_t>(cellZ[0] + kDirectionDz[direction]);
    // Merged, not assigned, so flags set before set-up survive.
    flags |= zuno::LoadU32(definition + Definition::kFlags);
    onlineTeam = team;
    return 1;
}

// A null or released area is stored, but neither the held flag nor the base's display changes.
void CAreaGate::SetArea(CBattleArea* owningArea) {
    area = owningArea;
    if (!IsLiveArea(area)) return;
    flags |= kHeldByArea;
    ShowTeamOnBase(team, 1);
}

// Changes the owner, sends the old keeper into retreat, empties both queues and marks a new keeper
// as due, which AssignKeeper settles later. kNoTeam is the highest value accepted and means
// neutral.
void CAreaGate::SetTeam(std::uint32_t newTeam) {
    if (newTeam > kNoTeam) return;
    // Offline, a change that arrives before the last one has its keeper is parked for
    // FollowOfficerTeam. The first parked team wins and later ones are dropped. Online battles
    // apply every change at once.
    if ((flags & kKeeperDue) != 0 && !IsOnlineBattle()) {
        if (pendingTeam == kNoPendingTeam) pendingTeam = newTeam;
        return;
    }
    pendingTeam = kNoPendingTeam;
    team = newTeam;
    ShowTeamOnBase(newTeam, IsLiveArea(area) && newTeam != kNoTeam ? 1 : 0);
    if (keeper != nullptr && keeper->HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) == 0)
        keeper->BeginRetreat(false, false);
    // This must follow the assignment to team, since ReleaseSquad compares each squad with the new
    // owner. ReleaseSquad leaves the slots alone, so they are cleared here.
    for (std::uint32_t i = 0; i < kQueueSlots; ++i) {
        for (CSquad** slot : {&queue[i], &priorityQueue[i]}) {
            if (*slot == nullptr) continue;
            ReleaseSquad(*slot);
            *slot = nullptr;
        }
    }
    flags |= kKeeperDue;
    if (IsOnlineBattle())
        SendGateMessage(static_cast<std::int32_t>(index), static_cast<std::int32_t>(team), kMessageTeam);
}

// Takes a squad out of the gate's care during a team change, unlike ReleaseNext, which sends it
// out in its turn.
void CAreaGate::ReleaseSquad(CSquad* squad) {
    squad->flags &= ~CSquad::kInGateQueue;
    squad->gateIndex = CSquad::kNoGate;
    // A squad of another team that was not entering merely loses its queue membership. One that
    // was entering, or that belongs to the new owner, is also placed on the map below.
    if ((squad->flags & CSquad::kEnteringGate) == 0 && squad->team != team) return;
    squad->flags &= ~CSquad::kEnteringGate;
    zuno::S_VECTOR4 spot = {};
    std::int32_t chosen = 0;
    if (PickGateSpot(*this, &spot, &chosen) == 0) return;
    squad->PlaceAt(spot.x, spot.z);
    squad->facing = static_cast<float>(direction) * kQuarterTurn;
    // A squad that came in through the gate keeps its strength as it is; others have it reset.
    if ((squad->flags & CSquad::kGateEntered) != 0) {
        squad->flags &= ~CSquad::kGateEntered;
    } else {
        squad->ResetStrength(false);
    }
    squad->flags &= ~CSquad::kAtGate;
}

// Both queues stay packed from slot 0, with nulls only at the tail. kInGateQueue bars a squad from
// being queued twice, at this gate or another. Returns 0 and changes nothing on a null squad, a
// bad queue index or a full queue.
int CAreaGate::InsertSquad(CSquad* squad, std::uint32_t queueIndex, bool front) {
    if (squad == nullptr || queueIndex > 1 || (squad->flags & CSquad::kInGateQueue) != 0) return 0;
    CSquad** slots = queueIndex == 0 ? queue : priorityQueue;
    if (front) {
        // With packed slots a filled last slot means the queue is full, and shifting would push
        // that squad out.
        if (slots[kQueueSlots - 1] != nullptr) return 0;
        std::move_backward(slots, slots + kQueueSlots - 1, slots + kQueueSlots);
        slots[0] = squad;
    } else {
        CSquad** free = std::find(slots, slots + kQueueSlots, nullptr);
        if (free == slots + kQueueSlots) return 0;
        *free = squad;
    }
    squad->flags |= CSquad::kInGateQueue;
    squad->gateIndex = static_cast<std::int8_t>(index);
    return 1;
}

// A squad whose leader is in the garrison state goes to the head of the first queue, ahead of
// those already waiting.
int CAreaGate::AddSquad(CSquad* squad) {
    const bool front = squad != nullptr && squad->leader != nullptr &&
                       squad->leader->HasState(COfficer::kStateGarrison) != 0;
    if (InsertSquad(squad, 0, front) == 0) return 0;
    ++queuedCount;
    return 1;
}

int CAreaGate::AddSquadPriority(CSquad* squad) {
    if (InsertSquad(squad, 1, false) == 0) return 0;
    ++priorityCount;
    return 1;
}

// Closes the gap so the queue stays packed. If the squad is in neither queue, as when another gate
// holds it, its flag and gate index are left alone.
void CAreaGate::RemoveSquad(CSquad* squad) {
    if (squad == nullptr || (squad->flags & CSquad::kInGateQueue) == 0) return;
    for (CSquad** slots : {queue, priorityQueue}) {
        CSquad** at = std::find(slots, slots + kQueueSlots, squad);
        if (at == slots + kQueueSlots) continue;
        std::move(at + 1, slots + kQueueSlots, at);
        slots[kQueueSlots - 1] = nullptr;
        squad->flags &= ~CSquad::kInGateQueue;
        squad->gateIndex = CSquad::kNoGate;
        return;
    }
}

// Sends out the head of one queue toward cell k and moves the rest up. Returns 1 only if a squad
// left.
int CAreaGate::ReleaseNext(std::uint32_t queueIndex, std::uint32_t k) {
    if (queueIndex > 1 || k > 1) return 0;
    CSquad** slots = queueIndex == 0 ? queue : priorityQueue;
    CSquad* squad = slots[0];
    // While its online timer still runs, the head squad holds back everyone behind it.
    if (squad == nullptr || squad->StepOnlineTimer() != 0) return 0;
    squad->flags &= ~(CSquad::kInGateQueue | CSquad::kAtGate | CSquad::kEnteringGate);
    // The destination is the middle of the cell: cell 12 gives 12 * 500 + 250 = 6250.
    const float point[2] = {cellX[k] * kAreaCellSize + kAreaCellCentre, cellZ[k] * kAreaCellSize + kAreaCellCentre};
    squad->SetDestination(point, false, false, true);
    squad->facing = static_cast<float>(direction) * kQuarterTurn;
    if ((squad->flags & CSquad::kGateEntered) != 0) {
        squad->flags &= ~CSquad::kGateEntered;
    } else {
        squad->ResetStrength(false);
    }
    squad->flags |= CSquad::kGateOrderPending;
    COfficer* leader = squad->leader;
    // Once the keeper's own squad is out, this flag no longer stops FollowOfficerTeam from
    // changing the gate's team.
    if (leader != nullptr && leader == keeper) flags &= ~kKeeperQueued;
    if (leader != nullptr && leader->HasStateBit31() != 0) {
        if ((squad->flags & CSquad::kOfficerLed) != 0) {
            leader->extA &= ~(std::uint64_t{1} << kExtReleasedFromGate);
            if (IBattleHudService* hud = GetBattleHudService())
                hud->AlertOfficerOnMap(kMapOfficerRestored, leader);
        }
        leader->state &= ~COfficer::kStateWithdrawn;
    }
    std::move(slots + 1, slots + kQueueSlots, slots);
    slots[kQueueSlots - 1] = nullptr;
    return 1;
}

// Each pass lets out up to two squads of the first queue, one per cell. The priority queue gets a
// turn only when that let out none and its own timer has run down.
void CAreaGate::Update(float dt) {
    // Both timers run down only here, so the tick that makes a pass takes nothing off. With dt
    // 0.25, four ticks count down one second and the fifth makes the pass; a priority wait of 5
    // seconds thus spans 25 ticks, or 6.25 seconds.
    if (releaseTimer > 0.0f) {
        releaseTimer = std::max(releaseTimer - dt, 0.0f);
        priorityTimer = std::max(priorityTimer - dt, 0.0f);
        return;
    }
    const bool host = IsOnlineBattleHost();
    bool letOut = false;
    for (std::uint32_t k = 0; k < 2; ++k) {
        if (ReleaseNext(0, k) == 0) continue;
        letOut = true;
        if (queuedCount > 0) --queuedCount;
        if (host) SendGateMessage(static_cast<std::int32_t>(index), static_cast<std::int32_t>(team), kMessageFirstQueue);
    }
    // Restarted even when nobody left, so an empty gate also checks once per interval.
    releaseTimer = kReleaseSeconds;
    if (letOut || priorityTimer > 0.0f) return;
    for (std::uint32_t k = 0; k < 2; ++k) {
        if (ReleaseNext(1, k) == 0) continue;
        if (priorityCount > 0) --priorityCount;
        if (host)
            SendGateMessage(static_cast<std::int32_t>(index), static_cast<std::int32_t>(team), kMessageSecondQueue);
    }
    priorityTimer = kPrioritySeconds;
}

// Applies a parked team change first; otherwise hands the gate to whoever beat its keeper, once
// state bit 4 is set on that officer. Nothing happens while a keeper is due or queued, or the gate
// is held by an area.
void CAreaGate::FollowOfficerTeam() {
    if ((flags & (kKeeperStaysOut | kKeeperDue | kKeeperQueued | kHeldByArea)) != 0) return;
    if (pendingTeam != kNoPendingTeam) {
        SetTeam(pendingTeam);
        return;
    }
    if (keeper == nullptr || keeper->HasStateBit4() == 0) return;
    std::uint32_t winner = keeper->defeaterTeam;
    bool fromByte = true;
    if (keeper->defeater != COfficer::kNone16) {
        const COfficer* defeater = officer_detail::OfficerAt(keeper->defeater);
        if (defeater != nullptr) {
            winner = defeater->team;
            fromByte = false;
        }
    }
    // A neutral or out-of-range winner, or a 0 from the keeper's team byte, is replaced by a side
    // other than the gate's: a gate of team 0 goes to 1, any other to 0. A 0 read from the
    // defeating officer itself is taken as it stands.
    if (winner >= kNoTeam || (fromByte && winner == 0)) winner = team == 0 ? 1 : 0;
    // The gate may turn neutral here, yet the map is still told the real winner.
    SetTeam((flags & kNeutralOnDefeat) != 0 ? kNoTeam : winner);
    if (IBattleHudService* hud = GetBattleHudService())
        hud->NotifyMapOfGate(this, static_cast<std::int32_t>(winner));
}

// Settles the keeper that SetTeam left due. A neutral gate only has the due flag cleared.
void CAreaGate::AssignKeeper() {
    if (keeper == nullptr) return;
    // Wait until none of the keeper's old squads is on the field. Returning early leaves
    // kKeeperDue set, so offline team changes stay parked meanwhile.
    for (std::uint32_t i = 0; i < keeper->GetSquadCount(); ++i) {
        const CSquad* squad = keeper->GetSquad(i);
        if (squad != nullptr && (squad->flags & CSquad::kSpawned) != 0) return;
    }
    if (team < kNoTeam) {
        const CProgressRecord* record = GetProgressRecord();
        const std::uint16_t character =
            record != nullptr ? record->battle.setup.sideRows[kPickGateOfficer][team] : COfficer::kNoCharacter;
        keeper->characterId = keeper->trooperId = character;
        keeper->characterWord = keeper->trooperWord = officer_detail::CharacterWordOf(character);
        keeper->SetTeam(static_cast<std::uint8_t>(team));
        keeper->ClearLeader();
        // A keeper who stays out, or whose gate an area holds, is withdrawn and unqueued;
        // otherwise his squad joins the queue and Update lets it out.
        if ((flags & (kKeeperStaysOut | kHeldByArea)) != 0) {
            keeper->state |= COfficer::kStateWithdrawn;
            RemoveSquad(keeper->ownSquad);
            flags &= ~kKeeperQueued;
        } else {
            keeper->state &= ~COfficer::kStateWithdrawn;
            AddSquad(keeper->ownSquad);
            flags |= kKeeperQueued;
        }
    }
    flags &= ~kKeeperDue;
}

// Online, a guest never acts here, and the host does so only while its recorded online team
// matches the gate's team. One mission bit turns free gates neutral, the other those held by a
// live area.
void CAreaGate::OnMissionFlagsChanged() {
    if (IsOnlineBattle() && (!IsOnlineBattleHost() || onlineTeam != team)) return;
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    if ((mission->switchBits & kMissionNeutralFree) != 0 && !IsLiveArea(area)) SetTeam(kNoTeam);
    if ((mission->switchBits & kMissionNeutralHeld) != 0 && IsLiveArea(area)) SetTeam(kNoTeam);
}

// The host only records the team, for the comparison in OnMissionFlagsChanged; a guest applies it.
// Offline it does nothing.
void CAreaGate::SetOnlineTeam(std::uint32_t newTeam) {
    if (IsOnlineBattleHost()) {
        onlineTeam = newTeam;
    } else if (IsOnlineBattleGuest()) {
        SetTeam(newTeam);
    }
}

// ---- snapshot --------------------------------------------------------------------------------------------

void CAreaGate::WriteBlock(std::uint8_t* out) const {
    SBlockWriter writer{out};
    VisitGateBlock(*this, writer);
}

// Pointers are written as table indices, after the plain block and in the order ReadSnapshot takes
// them. The caller supplies enough room and gets back the end of what was written.
std::uint8_t* CAreaGate::WriteSnapshot(std::uint8_t* out) const {
    WriteBlock(out);
    SBlockWriter w{out + kBlockSize};
    const CBattleRoster* roster = GetBattleRoster();
    const CPtrArray empty;
    const CPtrArray& squads = roster != nullptr ? roster->squadTable : empty;
    w(static_cast<std::uint16_t>(OfficerIndex(keeper)));
    w(static_cast<std::int16_t>(area != nullptr ? area->id : -1));
    for (const CSquad* squad : queue) w(static_cast<std::int16_t>(IndexIn(squads, squad)));
    for (const CSquad* squad : priorityQueue) w(static_cast<std::int16_t>(IndexIn(squads, squad)));
    return w.at;
}

int CAreaGate::ReadSnapshot(zuno::CByteReader& in) {
    // Reading fills a copy, so a failed read leaves the gate as it was, and members outside the
    // snapshot, such as base and onlineTeam, keep their values.
    CAreaGate read = *this;
    SBlockReader reader{in};
    VisitGateBlock(read, reader);
    std::uint16_t keeperIndex = 0;
    std::int16_t areaId = 0;
    std::int16_t queues[2][kQueueSlots] = {};
    reader(keeperIndex);
    reader(areaId);
    reader(queues);
    if (in.HasError()) return 0;
    if (read.team > kNoTeam || read.pendingTeam > kNoPendingTeam) return 0;
    // Direction indexes four-entry tables, so it is masked rather than rejected.
    read.direction &= 3u;
    read.keeper = FromIndex<COfficer>(&CBattleRoster::officerTable, keeperIndex);
    const CBattleRoster* roster = GetBattleRoster();
    // A negative id clears the area. An id of 255, or one beyond the table, keeps the area the
    // gate already has.
    if (areaId < 0) {
        read.area = nullptr;
    } else if (areaId != 255 && roster != nullptr && areaId < roster->areaTable.count) {
        read.area = Entry<CBattleArea>(roster->areaTable, areaId);
    }
    // Slots that name no squad close up, keeping the queues packed toward their heads.
    CSquad** targets[2] = {read.queue, read.priorityQueue};
    for (std::uint32_t q = 0; q < 2; ++q) {
        std::uint32_t at = 0;
        // The copy still holds the live queues' pointers, which must go before the packed entries
        // are written.
        std::fill(targets[q], targets[q] + kQueueSlots, nullptr);
        for (std::int16_t i : queues[q]) {
            if (CSquad* squad = FromIndex<CSquad>(&CBattleRoster::squadTable, i)) targets[q][at++] = squad;
        }
    }
    *this = read;
    return 1;
}
