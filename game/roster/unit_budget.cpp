/*
 * Shares a limited number of unit controllers among the squads that want units. A pass first
 * collects requests: squads ask for a spawn or a refill, and units in play ask to keep their
 * place. Each stored request lands in one of two queues, team 0's or the other teams', with a
 * priority based on the distance to the nearest player. SettleUnitBudget then sorts both queues,
 * spawns what fits, moves the share between the sides and withdraws units from the least urgent
 * end. Collecting has to come first, since settling empties the queues, the records and the count
 * of team-0 units.
 */
#include "game/roster/unit_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "game/battle/battle_manager.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_request_queue.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

constexpr std::int32_t kTeam0QueueLimit = 200;
constexpr std::int32_t kOtherTeamsQueueLimit = 600;
// Beyond this distance from every player a squad asks for no units and its units may go.
constexpr float kRequestRange = 8000.0f;
// The distance is stored in 16 bits, so it is capped before the conversion. The cap lies above
// kRequestRange, so a capped distance still counts as out of range.
constexpr float kControllerDistanceCap = 10000.0f;
constexpr std::int32_t kMinTeam0Share = 32;
constexpr std::int32_t kMaxTeam0Share = 398;
// Teams 1 and 2 share this many controllers with the players' own units.
constexpr std::int32_t kOtherTeamsShare = 368;
constexpr float kQuarterTurn = 1.5707964f;
// The first extended word's bit that puts an officer's units out of the players' reach, and the second
// word's bit that lets them always go.
constexpr std::uint32_t kExtAlwaysFar = 0x4;
constexpr std::uint32_t kExtHighWithdrawable = 0x40;
// A unit whose revival was granted keeps its place.
constexpr std::uint32_t kUnitStatusRevivalGranted = 0x10000000;

// A scale of exactly 1, of 0 or below 0 is open; 0.5 or 1.5 is not. While the scale is closed, the
// squad's requests spawn nothing and its units in play hold priority 0.
bool IsBudgetScaleOpen(const CSquad& squad) {
    return squad.speedScale == 1.0f || squad.speedScale <= 0.0f;
}

bool HasWithdrawableBit(const COfficer* officer) {
    return officer != nullptr && officer->HasAnyExtFlag(0, kExtHighWithdrawable) != 0;
}

// A squad's request: a commander's own squad is the most urgent.
float SquadPriority(const CSquad& squad) {
    // All three conditions are needed: a squad flagged as officer-led but without a leader pointer
    // is rated by its kind alone.
    const bool commander =
        (squad.flags & CSquad::kOfficerLed) != 0 && squad.leader != nullptr && squad.leader->IsLeader() != 0;
    return RequestPriority(squad.playerDistance, commander, squad.kind, squad.team);
}

// Only the count is reset; the old entries stay in memory and are overwritten by the next pass.
void EmptyQueue(UnitRequestQueue* queue) {
    if (queue != nullptr) queue->count = 0;
}

// A squad too far away for units, off the field: it gives up a march back and a gate it was bound for.
void SendFarSquadBack(CSquad& squad, const CBattleRoster& roster) {
    const COfficer* officer = squad.leader;
    if (officer != nullptr && officer->HasState(COfficer::kStateAreaLinked) != 0) {
        if (squad.kind <= 1) {
            // The position is copied out because lastPosition is zeroed a few lines further down.
            const float back[2] = {squad.lastPosition[0], squad.lastPosition[1]};
            squad.SetDestination(back, false, true, false);
            squad.flags &= ~CSquad::kGateOrderPending;
        }
        squad.flags &= ~CSquad::kReplanned;
        squad.lastPosition[0] = squad.lastPosition[1] = 0.0f;
    }
    // The index is checked as a signed number first; a negative one would turn into a huge index
    // in the cast below.
    if (officer != nullptr && officer->HasState(COfficer::kStateGateBound) != 0 && squad.gateIndex >= 0 &&
        squad.gateIndex < roster.gateTable.count) {
        if (const CAreaGate* gate = roster.GetGate(static_cast<std::uint32_t>(squad.gateIndex))) {
            zuno::S_VECTOR4 spot = {};
            std::int32_t chosen = 0;
            if (PickGateSpot(*gate, &spot, &chosen) != 0) {
                squad.PlaceAt(spot.x, spot.z);
                // The gate's direction counts quarter turns, so direction 2 gives about 3.14
                // radians.
                squad.facing = static_cast<float>(gate->direction) * kQuarterTurn;
            }
        }
        // The order is dropped even when the gate was not found or offered no spot.
        squad.flags &= ~CSquad::kGateOrderPending;
    }
    squad.flags &= ~(CSquad::kReturnFlag | CSquad::kReplanRequested);
}

}  // namespace

// Players without a controller are skipped and the rest are packed, so an index into the points is
// not a player index. Without a roster the result is empty, which Nearest answers with the largest
// float.
PlayerPoints PlayerPoints::Gather() {
    PlayerPoints points;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return points;
    const bool online = IsOnlinePlay();
    const CProgressRecord* record = GetProgressRecord();
    const std::int32_t local = record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer)) : 0;
    for (std::int32_t i = 0; i < roster->playerTable.count && points.count < kCapacity; ++i) {
        if (online && i != local) continue;
        const auto* player = static_cast<const CBattlePlayer*>(roster->playerTable.items[i]);
        if (player == nullptr || player->controller == nullptr) continue;
        zuno::S_VECTOR4 at = {};
        player->controller->GetWorldPosition(&at);
        points.x[points.count] = at.x;
        points.z[points.count] = at.z;
        ++points.count;
    }
    return points;
}

float PlayerPoints::Nearest(const zuno::S_VECTOR4& point) const {
    // Without a player's unit nothing counts as near.
    if (count == 0) return std::numeric_limits<float>::max();
    // Squares are compared and the root is taken once at the end: offsets of 300 and 400 give
    // 250000 and then 500.
    float nearest = std::numeric_limits<float>::max();
    for (std::uint32_t i = 0; i < count; ++i) {
        const float dx = x[i] - point.x;
        const float dz = z[i] - point.z;
        nearest = std::min(nearest, dx * dx + dz * dz);
    }
    return std::sqrt(nearest);
}

// This gathers the players anew on each call; a loop over many points should hold one PlayerPoints
// instead, as the two collectors do.
float NearestPlayerDistance(const zuno::S_VECTOR4& point) {
    return PlayerPoints::Gather().Nearest(point);
}

// The leader test comes first, so a leader gets 6000 whatever its kind. At distance 5000 a leader
// has priority 0, a team-0 request of kind 1 has 500, one of kind 2 has 1500, and one of kind 3
// keeps 5000.
float RequestPriority(float distance, bool leader, std::uint32_t kind, std::uint32_t team) {
    float bonus = 0.0f;
    if (leader) {
        bonus = 6000.0f;
    } else if (kind <= 1) {
        bonus = team == 0 ? 4500.0f : 5000.0f;
    } else if (kind == 2) {
        bonus = team == 0 ? 3500.0f : 4000.0f;
    } else {
        return distance;
    }
    return std::max(distance - bonus, 0.0f);
}

// The cost of each request adds to the running total, even if the request then spawns nothing.
// With start 0, limit 10 and costs 4, 5 and 3 the total goes 4, 9, 12, so the third request stops
// the walk and kept is 1.
UnitDemand SumQueueDemand(const UnitRequestQueue& queue, std::int32_t start, std::int32_t limit) {
    std::int32_t running = start;
    std::int32_t missing = 0;
    for (std::uint32_t i = 0; i < queue.count; ++i) {
        const UnitRequestRecord& request = *queue.entries[i].record;
        running += static_cast<std::int32_t>(request.cost);
        // The test stands before the spawning, so the request that crosses the limit gets no
        // units, and neither it nor those behind it add to missing.
        if (limit < running) return {missing, static_cast<std::int32_t>(i) - 1};
        // A keep request only takes up its place. Its subject is a controller, so it must be
        // passed over before the cast to a squad.
        if (request.kind == UnitRequestRecord::kKeepUnit) continue;
        CSquad& squad = *static_cast<CSquad*>(request.subject);
        const COfficer* officer = squad.leader;
        const bool led = (squad.flags & CSquad::kOfficerLed) != 0;
        const bool bit39 = officer != nullptr && officer->HasExtFlagBit39() != 0;
        if (!IsBudgetScaleOpen(squad) || HasWithdrawableBit(officer) || (!led && bit39)) continue;
        // Both calls give the number of units that came; a request for 6 that got 4 leaves 2
        // missing.
        const std::int32_t spawned =
            request.kind == UnitRequestRecord::kSpawnSquad ? squad.SpawnMembers(false) : squad.RefillMembers();
        if (led && bit39) {
            // Such a squad only says that something is missing; the share moves by one then.
            missing = 1;
        } else if (static_cast<std::int32_t>(request.cost) > spawned) {
            missing += static_cast<std::int32_t>(request.cost) - spawned;
        }
    }
    return {missing, static_cast<std::int32_t>(queue.count)};
}

// The walk relies on the ascending order: withdrawable units stand at the end and go regardless of
// excess, though they still count against it. With five ordinary keep requests, kept 1 and excess
// 2, entries 4 and 3 go and the walk ends at entry 2.
void ReleaseQueueTail(const UnitRequestQueue& queue, std::int32_t excess, std::int32_t kept) {
    for (std::int32_t i = static_cast<std::int32_t>(queue.count) - 1; i >= 0; --i) {
        const UnitRequestQueue::Entry& entry = queue.entries[i];
        if (entry.priority < kWithdrawablePriority && (i <= kept || excess <= 0)) return;
        const UnitRequestRecord& request = *entry.record;
        // Spawn and refill requests hold no unit to withdraw, so they are passed over without
        // lowering the excess.
        if (request.kind != UnitRequestRecord::kKeepUnit) continue;
        --excess;
        const auto* controller = static_cast<const CUnitController*>(request.subject);
        if (controller->squad != nullptr) controller->squad->ReleaseMember(controller->slot);
    }
}

// ---- the roster's side ----------------------------------------------------------------------------------

void CBattleRoster::QueueUnitRequest(std::uint32_t team, const UnitRequestRecord& record) {
    UnitRequestQueue* queue = team == 0 ? team0Queue : otherTeamsQueue;
    std::uint32_t& queued = team == 0 ? team0QueueCount : otherTeamsQueueCount;
    const std::uint32_t limit = team == 0 ? kTeam0QueueLimit : kOtherTeamsQueueLimit;
    if (queued >= limit) return;
    // The two limits add up to the record table, so a stored request always finds its record.
    if (queue != nullptr && queue->count < queue->capacity &&
        requestRecordCount < static_cast<std::int32_t>(std::size(requestRecords))) {
        // The record is copied into the roster's own table because callers pass temporaries. The
        // queue entry points at that copy, which stays valid until SettleUnitBudget resets the
        // record count.
        UnitRequestRecord* stored = &requestRecords[requestRecordCount++];
        *stored = record;
        queue->entries[queue->count++] = {record.priority, queued, stored};
    }
    ++queued;
}

// Handles the squads from first up to but not including end, with both bounds cut to the table. A
// squad with units asks for the missing ones, a squad without units asks for its whole membership.
void CBattleRoster::CollectSquadRequests(std::int32_t first, std::int32_t end) {
    constexpr std::uint32_t kSkipped =
        CSquad::kWithdrawRequested | CSquad::kPlayerSquad | CSquad::kDestinationPending | CSquad::kPadControlled;
    end = std::min(end, squadTable.count);
    const PlayerPoints players = PlayerPoints::Gather();
    for (std::int32_t i = std::max(first, 0); i < end; ++i) {
        CSquad& squad = *static_cast<CSquad*>(squadTable.items[i]);
        if (squad.IsActive() == 0 || (squad.flags & kSkipped) != 0) continue;
        // A squad with no strength left or no members is taken out of play here instead of asking
        // for units.
        if (squad.leaderStrength + squad.poolStrength == 0 || squad.CountMembers() == 0) {
            squad.Deactivate();
            continue;
        }
        // The distance has to be renewed before the range test and before SquadPriority, which
        // both read it.
        squad.UpdatePlayerDistance(players);
        const bool inRange = squad.playerDistance <= kRequestRange;
        UnitRequestRecord request = {};
        request.subject = &squad;
        if ((squad.flags & CSquad::kSpawned) != 0) {
            const std::int32_t missing = squad.CountMissingBodies();
            if (missing == 0) continue;
            // A member that strayed from its formation is brought back before the squad is filled up.
            const CUnitController* live = squad.FindFirstLiveMember();
            if (live != nullptr && squad.handle != nullptr && squad.handle->IsOutOfFormation(live) != 0) continue;
            // A spawned squad out of range just goes without a refill; only squads without units
            // on the field are sent back below.
            if (!inRange) continue;
            request.priority = SquadPriority(squad);
            request.kind = UnitRequestRecord::kRefillSquad;
            request.cost = static_cast<std::uint32_t>(missing);
            QueueUnitRequest(squad.team, request);
        } else if (inRange) {
            request.priority = SquadPriority(squad);
            request.kind = UnitRequestRecord::kSpawnSquad;
            request.cost = static_cast<std::uint32_t>(squad.CountMembers());
            QueueUnitRequest(squad.team, request);
        } else {
            SendFarSquadBack(squad, *this);
        }
    }
}

// Each active controller except the player characters asks to keep its place at a cost of 1. On
// the way its distance to the nearest player is renewed and team 0's units are counted for
// SettleUnitBudget.
void CBattleRoster::CollectActiveSquadRequests() {
    const PlayerPoints players = PlayerPoints::Gather();
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        auto* controller = static_cast<CUnitController*>(activeControllers.items[i]);
        if ((controller->state & CUnitController::kStatePlayerCharacter) != 0) continue;
        COfficer* officer = controller->officer;
        CSquad* squad = controller->squad;
        const std::uint32_t team = officer != nullptr ? officer->team : 0;
        if (officer != nullptr && team == 0) ++team0UnitsInPlay;

        zuno::S_VECTOR4 at = {};
        controller->GetWorldPosition(&at);
        // Without a player's unit the nearest distance is the largest float, which would not fit
        // the 16-bit field; the cap turns it into 10000.
        controller->playerDistance =
            static_cast<std::uint16_t>(std::min(players.Nearest(at), kControllerDistanceCap));

        // A unit on its way back to life keeps its place.
        float priority = 0.0f;
        const bool reviving = (controller->state & CUnitController::kStateRetreatMirror) != 0 ||
                              (controller->unit != nullptr &&
                               (controller->unit->status.statusFlags.words[0] & kUnitStatusRevivalGranted) != 0);
        if ((squad == nullptr || IsBudgetScaleOpen(*squad)) && !reviving) {
            float distance = controller->playerDistance;
            // An exempt squad counts as standing beside a player. This test comes first, so it
            // wins over the officer's always-far bit.
            if (squad != nullptr && squad->IsExemptFromDistance() != 0) {
                distance = 0.0f;
            } else if (officer != nullptr && (officer->extA & kExtAlwaysFar) != 0) {
                distance = kWithdrawablePriority;
            }
            if ((squad != nullptr && squad->IsPlayerNear() != 0) || distance > kRequestRange) {
                priority = kWithdrawablePriority;
                if (squad != nullptr) squad->speedScale = 1.0f;
            } else {
                const bool leader = (controller->state & CUnitController::kStateNamedOfficer) != 0 &&
                                    officer != nullptr && officer->IsLeader() != 0;
                priority = RequestPriority(distance, leader, controller->unitClass, team);
            }
        }
        // This comes last so that it also overrides the priority 0 of a reviving unit or a closed
        // squad. Setting the scale to 1 opens the squad for the rest of the pass.
        if (HasWithdrawableBit(officer)) {
            priority = kWithdrawablePriority;
            if (squad != nullptr) squad->speedScale = 1.0f;
        }
        QueueUnitRequest(team, {UnitRequestRecord::kKeepUnit, priority, controller, 1});
    }
}

// The share is carried over from pass to pass, while the queues and counters start anew. Without
// both queues nothing is settled.
void CBattleRoster::SettleUnitBudget() {
    if (team0Queue == nullptr || otherTeamsQueue == nullptr) return;
    team0Queue->Sort();
    otherTeamsQueue->Sort();

    // The team-0 spawns are held to its share, the other teams' are not.
    controllersTaken = team0UnitsInPlay;
    const UnitDemand team0 = SumQueueDemand(*team0Queue, 0, team0UnitShare);
    // The spawning happens inside SumQueueDemand, so this value has to change between the two
    // walks.
    controllersTaken = -1;
    // The players' own units are counted in first: with two players 366 places remain for the
    // requests.
    const UnitDemand others = SumQueueDemand(*otherTeamsQueue, playerTable.count, kOtherTeamsShare);

    // The other teams' need goes first. With a share of 100 and 5 missing there, it falls to 95;
    // only when they lack nothing can team 0 gain, and only while the pool still has controllers.
    if (others.missing > 0) {
        team0UnitShare = std::max(team0UnitShare - others.missing, kMinTeam0Share);
    } else if (team0.missing > 0 && controllerPool.count > 0) {
        team0UnitShare = std::min(team0UnitShare + team0.missing, kMaxTeam0Share);
    }
    // Both calls use the share as just changed. With 100 team-0 units in play, a share of 95 and
    // nothing missing for team 0, 5 of its units are in excess.
    ReleaseQueueTail(*team0Queue, team0UnitsInPlay - team0UnitShare + team0.missing, team0.kept);
    ReleaseQueueTail(*otherTeamsQueue, others.missing + team0UnitShare - team0UnitsInPlay, others.kept);

    // The entries point into the record table, so queues and record count are reset together.
    EmptyQueue(team0Queue);
    EmptyQueue(otherTeamsQueue);
    team0QueueCount = 0;
    otherTeamsQueueCount = 0;
    requestRecordCount = 0;
    team0UnitsInPlay = 0;
}
