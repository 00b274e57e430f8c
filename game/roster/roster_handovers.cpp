// The roster's moves of whole officers: hand-overs to reserve officers near the players, the ally tags of a
// special state, and the standby groups sent to the areas that need them. An online guest decides none of
// them; it replays what the host sends.
#include "game/roster/battle_roster.h"

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/officer_local.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "online/battle_world_messages.h"

namespace {

using officer_detail::IsOnlineBattleGuest;
using officer_detail::IsOnlineBattleHost;

// Candidates nearer to a player than this many others are marked.
constexpr std::uint32_t kHandoverKeep = 6;
constexpr std::uint32_t kTeams = 3;
// With four areas reachable by the other teams, one of them stays unmarked for the group being
// dispatched.
constexpr std::uint32_t kThreatMarks = 3;
constexpr std::uint32_t kSecondsPerMinute = 60;
// No dispatch in the first seconds of each mission minute.
constexpr std::uint32_t kQuietSeconds = 10;
// Officers that stay where they are: 0x10, 0x2, 0x80000, 0x8000, 0x2000000, 0x1000000, 0x40000000, 0x400000
// of the first word; the three standby groups and the reserve of the second.
constexpr std::uint64_t kNoHandoverMask =
    COfficer::kStateDefeated | COfficer::kStatePlayerOfficer | COfficer::kStatePlayerSide |
    COfficer::kStateNoTargetGate | COfficer::kStatePlayerEscort | COfficer::kStateAreaBound |
    COfficer::kStateBehaviourBound | COfficer::kStateGarrison | COfficer::kStateStandby1 |
    COfficer::kStateStandby2 | COfficer::kStateStandby3 | COfficer::kStateReserve;
// Either bit is enough for an officer to count as off the field; SendOfficer undoes each of the
// two separately.
constexpr std::uint64_t kOffField = COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut;
// UpdateAreaThreats clears all three together before a new pass, so no mark outlives the pass that
// set it.
constexpr std::uint32_t kAreaMarks =
    CBattleArea::kThreatMark1 | CBattleArea::kRallyMark | CBattleArea::kThreatMark3;
// Per tagging team t the ally-tag bits of gaugeFlags sit 3 t above these.
constexpr std::uint32_t kTagWithdraw = COfficer::kGaugeAllyTagActive;
// Three bits per team keep the teams apart: team 0 uses these as they stand, team 1 shifts them by
// 3 and team 2 by 6. A fourth tag bit would need a wider step.
constexpr std::uint32_t kTagReturned = COfficer::kGaugeAllyTagInactive;
constexpr std::uint32_t kTagLifted = COfficer::kGaugeAllyTagLifted;

// The half cell moves the result from the cell's edge to its middle: cell 4 gives 4.5 cell sizes.
float CellCentre(std::uint32_t cell) {
    return static_cast<float>(cell) * kAreaCellSize + kAreaCellSize / 2.0f;
}

// Turns a failed search, reported as a negative number, into the byte that both the dispatch calls
// and the online message use for no area.
std::uint8_t AreaByte(std::int32_t area) {
    return area < 0 ? CBattleRoster::kNoArea : static_cast<std::uint8_t>(area);
}

// The squad test also protects MarkHandoverCandidates, which reads ownSquad of each listed officer
// without checking it again.
bool IsHandoverCandidate(const COfficer& officer) {
    return officer.ownSquad != nullptr && (officer.ownSquad->flags & CSquad::kSpawned) != 0 &&
           officer.kind <= 2 && officer.HasExtFlagBit(COfficer::kExtGateSeeking) == 0 &&
           officer.HasState(kNoHandoverMask) == 0;
}

// The two teams other than t.
void OtherTeams(std::uint32_t t, std::int32_t* e1, std::int32_t* e2) {
    *e1 = t == 0 ? 1 : 0;
    *e2 = t == 2 ? 1 : 2;
}

// What tells groups 1 and 3 apart.
struct ThreatGroup {
    std::uint64_t standbyBit;
    std::uint32_t mark;
    // A member pointer, so that DispatchThreatGroup can count defenders differently per group
    // without a branch of its own.
    std::uint32_t (CBattleArea::*countDefenders)() const;
    bool sendsToArea;  // DispatchOfficerToArea with a near target; else MoveOfficerToArea
    // Group 1 sends 0 and group 3 sends 2; the 1 between them is used by DispatchStandbyGroup2.
    std::int32_t messageType;
};

constexpr ThreatGroup kGroup1 = {COfficer::kStateStandby1, CBattleArea::kThreatMark1,
                                 &CBattleArea::CountDefenders, true, 0};
constexpr ThreatGroup kGroup3 = {COfficer::kStateStandby3, CBattleArea::kThreatMark3,
                                 &CBattleArea::CountDefendersWithBit5, false, 2};

}  // namespace

// Rebuilds the candidate marks from nothing on each call. Refreshing the records comes before the
// guest check, so a guest refreshes them too but leaves the marks alone.
void CBattleRoster::UpdateHandovers() {
    for (std::int32_t i = 0; i < handoverTable.count; ++i) At<COfficerHandover>(handoverTable, i)->Refresh();
    if (IsOnlineBattleGuest()) return;
    HandoverCandidates lists[kTeams] = {};
    for (std::uint32_t t = 0; t < kTeams; ++t) lists[t].team = t;
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        // Cleared before the filter, so an officer that no longer qualifies loses its mark;
        // ApplyHandover takes that loss as the signal to end a hand-over.
        officer->state &= ~COfficer::kStateHandoverCandidate;
        if (!IsHandoverCandidate(*officer) || officer->team >= kTeams) continue;
        HandoverCandidates& list = lists[officer->team];
        // Officers are listed in table order. Once a team's list is full, later ones are left out
        // and stay unmarked, however near they are to a player.
        if (list.count < kHandoverListCapacity) list.officers[list.count++] = officer;
    }
    for (const HandoverCandidates& list : lists) MarkHandoverCandidates(list);
}

// An officer's rank is the number of listed officers of its team strictly nearer to a player. Ties
// share a rank, so more than kHandoverKeep can be marked: with distances 10, 20, 30, 40, 50, 60,
// 60 and 70 the ranks are 0 to 4, then 5, 5 and 7, and seven officers get the mark.
void CBattleRoster::MarkHandoverCandidates(const HandoverCandidates& list) {
    // A full list ranks like a shorter one, so that a crowded team still hands over.
    const std::uint32_t count = list.count < kHandoverListCapacity ? list.count : kHandoverListCapacity;
    for (std::uint32_t i = 0; i < count; ++i) {
        COfficer* officer = list.officers[i];
        std::uint32_t rank = 0;
        // With six candidates or fewer nobody can reach rank 6, so the comparison is skipped and
        // all of them are marked.
        if (count > kHandoverKeep) {
            const float distance = officer->ownSquad->playerDistance;
            for (std::uint32_t j = 0; j < count; ++j) {
                if (j != i && list.officers[j]->ownSquad->playerDistance < distance) ++rank;
            }
        }
        if (rank < kHandoverKeep) officer->state |= COfficer::kStateHandoverCandidate;
    }
}

// Brings the hand-over into line with the mark from MarkHandoverCandidates: marked but not handed
// over begins one, handed over but no longer marked ends it, and when both agree nothing happens.
void CBattleRoster::ApplyHandover(COfficer* officer) {
    if (officer == nullptr || IsOnlineBattleGuest()) return;
    const bool candidate = officer->HasState(COfficer::kStateHandoverCandidate) != 0;
    const bool handedOver = officer->HasState(COfficer::kStateHandedOver) != 0;
    const auto own = static_cast<std::uint16_t>(officer->ownIndex);
    if (candidate && !handedOver) {
        for (std::int32_t i = 0; i < handoverTable.count; ++i) {
            COfficerHandover* record = At<COfficerHandover>(handoverTable, i);
            // A record is free only if it belongs to the officer's team, names no officer and is
            // not active. If none is free the officer is left unchanged, so a later call can try
            // again.
            if (record->team != static_cast<std::int8_t>(officer->team) ||
                record->officerA != COfficerHandover::kNoOfficer || record->IsActive() != 0)
                continue;
            record->Begin(own);
            officer->handoverSlot = record->slot;
            // Squads that were following the reserve officer's squads are released as it takes
            // over.
            if (const COfficer* successor = record->GetSuccessor()) {
                for (std::uint32_t s = 0; s < successor->GetSquadCount(); ++s)
                    DetachFollowers(successor->GetSquad(s));
            }
            if (IsOnlineBattleHost()) SendHandoverMessage(record->slot, 0, own);
            return;
        }
        return;
    }
    // Only the case of a handed-over officer without the mark goes on from here.
    if (!handedOver || candidate) return;
    for (std::int32_t i = 0; i < handoverTable.count; ++i) {
        COfficerHandover* record = At<COfficerHandover>(handoverTable, i);
        if (record->officerA != own) continue;
        // The reserve officer ends the record only once its own squad is off the field.
        const COfficer* successor = record->GetSuccessor();
        if (successor == nullptr || successor->ownSquad == nullptr ||
            (successor->ownSquad->flags & CSquad::kSpawned) != 0)
            continue;
        // If the reserve squad was still spawned, the loop passed this record by and left it
        // untouched, so the ending waits for a later call.
        record->End();
        officer->handoverSlot = -1;
        if (IsOnlineBattleHost()) SendHandoverMessage(record->slot, 1, own);
        return;
    }
}

// Compares squad indices, not pointers, and looks only at the own squad of officers that came from
// the setup. A null squad is accepted, so callers can pass GetSquad results straight in.
void CBattleRoster::DetachFollowers(const CSquad* squad) {
    if (squad == nullptr) return;
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        const COfficer* officer = At<COfficer>(officerTable, i);
        if (officer->fromSetup == 0 || officer->ownSquad == nullptr) continue;
        if (officer->ownSquad->followedSquad == squad->ownIndex) officer->ownSquad->StopFollowing();
    }
}

// Each team's tag is a small state machine spread over several calls. While a tag stands and the
// team's special state is active, the officer is withdrawn and then brought back; once the tag is
// gone, the lifted bit drives the same two steps again after the special state ends.
void CBattleRoster::ApplyAllyTags(COfficer* officer) {
    if (officer == nullptr) return;
    const CBattleMission* mission = GetBattleMission();
    for (std::uint32_t t = 0; t < kTeams; ++t) {
        const std::uint32_t withdrawBit = kTagWithdraw << (3 * t);
        const std::uint32_t returnedBit = kTagReturned << (3 * t);
        const std::uint32_t liftedBit = kTagLifted << (3 * t);
        const bool specialActive = mission != nullptr && mission->specialActive[t] != 0;
        // An officer still on the field leaves first; once off, a later frame brings it back.
        if (officer->taggedBy[t] == kNoOfficer) {
            // The lifted bit stays set while the team's special state is active, so the change
            // back is only postponed.
            if ((officer->gaugeFlags & liftedBit) == 0 || specialActive) continue;
            if (officer->IsActiveWithSquad() != 0) {
                officer->Withdraw();
            } else {
                // The bit is cleared only in the step that brings the officer back. Clearing it at
                // the withdrawal would leave the officer off the field, because the next call
                // would skip this branch.
                officer->gaugeFlags &= ~liftedBit;
                officer->Appear(true);
            }
            continue;
        }
        const COfficer* tagger = GetOfficer(officer->taggedBy[t]);
        // A missing or defeated tagger stops the change but leaves the tag bits as they are.
        if (tagger == nullptr || tagger->HasState(COfficer::kStateDefeated) != 0) continue;
        if ((officer->gaugeFlags & withdrawBit) == 0 || !specialActive) continue;
        if (officer->IsActiveWithSquad() != 0) {
            officer->Withdraw();
        } else {
            // Swapping the bits records that the return is done; with the withdraw bit still set,
            // the officer would be withdrawn again on the next call.
            officer->gaugeFlags = (officer->gaugeFlags & ~withdrawBit) | returnedBit;
            officer->Appear(true);
        }
    }
}

// Runs one dispatch pass, then holds itself back through areaThreatLatch until that is zero again.
// The marks are cleared even in the quiet seconds, when nothing is sent.
void CBattleRoster::UpdateAreaThreats() {
    if (IsOnlineBattleGuest() || areaThreatLatch != 0) return;
    for (std::int32_t i = 0; i < areaTable.count; ++i) At<CBattleArea>(areaTable, i)->flags &= ~kAreaMarks;
    const CBattleMission* mission = GetBattleMission();
    const float clock = mission != nullptr ? mission->missionTimer : 0.0f;
    // Converting a negative float to an unsigned integer is undefined, hence the test. Without a
    // mission the clock is 0, which falls in the quiet seconds.
    const std::uint32_t seconds = clock > 0.0f ? static_cast<std::uint32_t>(clock) : 0;
    // The bound is inclusive: at 130.5 seconds the remainder is 10 and nothing is sent, at 131 it
    // is 11 and the pass runs. Returning here leaves the latch open, so a later call tries again.
    if (seconds % kSecondsPerMinute <= kQuietSeconds) return;
    for (std::uint32_t t = 0; t < kTeams; ++t) {
        DispatchStandbyGroup1(t);
        DispatchStandbyGroup3(t);
        DispatchStandbyGroup2(t);
    }
    areaThreatLatch = 1;
}

namespace {

// Marks the (at most) three highest-numbered areas of the team that the two other teams can reach.
void MarkThreatenedAreas(const CBattleRoster& roster, std::uint32_t team, std::uint32_t mark) {
    std::int32_t e1 = 0;
    std::int32_t e2 = 0;
    OtherTeams(team, &e1, &e2);
    std::uint32_t threat[CBattleRoster::kAreaCount] = {};
    for (std::int32_t i = 0; i < roster.areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(roster.areaTable, i);
        // Released areas and those with a capture pending get no threat count, so they cannot be
        // marked.
        if ((area->flags & (CBattleArea::kReleased | CBattleArea::kCapturePending)) != 0) continue;
        if (area->owner != static_cast<std::int32_t>(team) || area->id >= CBattleRoster::kAreaCount) continue;
        threat[area->id] += area->CountNearAreas(e1) + area->CountNearAreas(e2);
    }
    for (std::uint32_t n = 0; n < kThreatMarks; ++n) {
        // The search goes by area number, not by the size of the threat. If areas 4, 9, 12 and 20
        // count 5, 1, 1 and 2, then 20, 12 and 9 are marked and 4 is not. The index is signed so
        // that it can run down to -1 when nothing is left.
        std::int32_t id = CBattleRoster::kAreaCount - 1;
        while (id >= 0 && threat[id] == 0) --id;
        if (id < 0) return;
        // Zeroed so that the next round finds the next lower area instead of this one.
        threat[id] = 0;
        if (CBattleArea* area = roster.GetArea(static_cast<std::uint32_t>(id))) area->flags |= mark;
    }
}

// The off-field test keeps officers already in play from being moved to another area.
bool IsStandbyOfArea(const COfficer& officer, std::uint64_t standbyBit, const CBattleArea& area) {
    return officer.HasState(standbyBit) != 0 && static_cast<std::int32_t>(officer.team) == area.owner &&
           officer.HasState(kOffField) != 0;
}

void DetachRing(CBattleRoster& roster, const COfficer& officer) {
    for (std::uint32_t s = 0; s < officer.GetSquadCount(); ++s) roster.DetachFollowers(officer.GetSquad(s));
}

// Marks the team's threatened areas, then fills each marked area up to its limit with off-field
// standby officers in table order. Areas are found by mark and officers by the area's owner, so
// `team` matters only for the marking.
void DispatchThreatGroup(CBattleRoster& roster, std::uint32_t team, const ThreatGroup& group) {
    MarkThreatenedAreas(roster, team, group.mark);
    for (std::int32_t a = 0; a < roster.areaTable.count; ++a) {
        const CBattleArea* area = At<CBattleArea>(roster.areaTable, a);
        // Checked after the marking, so an area closed to standby dispatch still uses up one of
        // the three marks.
        if ((area->flags & group.mark) == 0 || (area->flags2 & CBattleArea::kNoStandbyDispatch2) != 0)
            continue;
        // An area of team 0 that already has one defender gets at most one officer more; for
        // another owner the same count leaves room for two.
        const std::uint32_t limit = area->owner == 0 ? 2 : 3;
        std::uint32_t defenders = (area->*group.countDefenders)();
        const auto ax = static_cast<std::uint8_t>(area->anchor[0]);
        const auto az = static_cast<std::uint8_t>(area->anchor[1]);
        for (std::int32_t i = 0; i < roster.officerTable.count && defenders < limit; ++i) {
            const COfficer* officer = At<COfficer>(roster.officerTable, i);
            if (!IsStandbyOfArea(*officer, group.standbyBit, *area)) continue;
            const auto own = static_cast<std::uint16_t>(officer->ownIndex);
            std::uint8_t target = CBattleRoster::kNoArea;
            // Group 1 aims at the first near area of a single opposing team: team 1 for an area of
            // team 0, otherwise team 0. Group 3 keeps kNoArea, which also goes into its message.
            if (group.sendsToArea) target = AreaByte(area->FindNearArea(area->owner == 0 ? 1 : 0, 0));
            DetachRing(roster, *officer);
            if (group.sendsToArea) {
                roster.DispatchOfficerToArea(own, area->id, target, ax, az);
            } else {
                roster.MoveOfficerToArea(own, area->id, ax, az);
            }
            if (IsOnlineBattleHost())
                SendAreaDispatchMessage(own, group.messageType, area->id, target, ax, az);
            // Each officer sent counts toward the limit, so that one pass does not empty the standby group.
            ++defenders;
        }
    }
}

}  // namespace

void CBattleRoster::DispatchStandbyGroup1(std::uint32_t team) {
    DispatchThreatGroup(*this, team, kGroup1);
}

void CBattleRoster::DispatchStandbyGroup3(std::uint32_t team) {
    DispatchThreatGroup(*this, team, kGroup3);
}

// Rallies the second standby group at the team's area with the most near areas of the same team.
// Unlike the threat groups it has no defender limit, so each matching officer is sent.
void CBattleRoster::DispatchStandbyGroup2(std::uint32_t team) {
    CBattleArea* best = nullptr;
    std::uint32_t bestCount = 0;
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        if ((area->flags & (CBattleArea::kReleased | CBattleArea::kCapturePending)) != 0) continue;
        if (area->owner != static_cast<std::int32_t>(team)) continue;
        const std::uint32_t count = area->CountNearAreas(static_cast<std::int32_t>(team));
        // The strict comparison keeps the first area in table order on a tie, and an area with no
        // near area of its own team is not chosen.
        if (count > bestCount) {
            best = area;
            bestCount = count;
        }
    }
    // Chosen before kNoStandbyDispatch2 is looked at: if the best area is closed to dispatch, no
    // second best takes its place.
    if (best != nullptr) best->flags |= CBattleArea::kRallyMark;
    for (std::int32_t a = 0; a < areaTable.count; ++a) {
        const CBattleArea* area = At<CBattleArea>(areaTable, a);
        if ((area->flags & CBattleArea::kRallyMark) == 0 ||
            (area->flags2 & CBattleArea::kNoStandbyDispatch2) != 0)
            continue;
        const auto ax = static_cast<std::uint8_t>(area->anchor[0]);
        const auto az = static_cast<std::uint8_t>(area->anchor[1]);
        for (std::int32_t i = 0; i < officerTable.count; ++i) {
            const COfficer* officer = At<COfficer>(officerTable, i);
            if (!IsStandbyOfArea(*officer, COfficer::kStateStandby2, *area)) continue;
            // Spreads the officers over the near areas: with three of them the pick is 0, 1 or 2,
            // drawn anew for each officer. With fewer than two there is nothing to draw.
            const std::uint32_t near = area->CountNearAreas(area->owner);
            const std::uint32_t pick =
                near >= 2 ? static_cast<std::uint32_t>(RandomBelow(static_cast<std::int32_t>(near))) : 0;
            const std::uint8_t target = AreaByte(area->FindNearArea(area->owner, pick));
            const auto own = static_cast<std::uint16_t>(officer->ownIndex);
            DetachRing(*this, *officer);
            DispatchOfficerToArea(own, area->id, target, ax, az);
            // The message carries the area already drawn, so a guest needs no random number of its
            // own to match the host.
            if (IsOnlineBattleHost()) SendAreaDispatchMessage(own, 1, area->id, target, ax, az);
        }
    }
}

namespace {

// The common steps of both moves: the officer at the area's anchor, its squads sent into the area, and the
// officer back on the field with its squads whole.
void SendOfficer(COfficer& officer, std::uint16_t areaIndex, std::uint8_t ax, std::uint8_t az,
                 const CBattleArea* area) {
    const float p[2] = {CellCentre(ax), CellCentre(az)};
    officer.SetPosition(p[0], p[1]);
    officer.SetArea(areaIndex);
    officer.standbyTimer = 0.0f;
    for (std::uint32_t s = 0; s < officer.GetSquadCount(); ++s) {
        CSquad* squad = officer.GetSquad(s);
        if (squad == nullptr) continue;
        // The squads go to the area's anchor cell; the anchor bytes passed in serve only when the
        // area is not found.
        float point[2] = {p[0], p[1]};
        if (area != nullptr) {
            std::uint16_t cell[2] = {};
            area->GetAnchorCell(cell);
            point[0] = CellCentre(cell[0]);
            point[1] = CellCentre(cell[1]);
        }
        squad->SetDestination(point, true, false, false);
    }
    // Position and destinations are set before the officer returns. The two tests are independent,
    // since an officer can be withdrawn and have lost all its squads.
    if (officer.HasState(COfficer::kStateWithdrawn) != 0) officer.Appear(true);
    if (officer.HasState(COfficer::kStateAllSquadsOut) != 0) officer.RestoreSquads();
}

}  // namespace

void CBattleRoster::DispatchOfficerToArea(std::uint16_t officerIndex, std::uint16_t areaIndex,
                                          std::uint8_t target, std::uint8_t ax, std::uint8_t az) {
    COfficer* officer = GetOfficer(officerIndex);
    if (officer == nullptr) return;
    // targetArea is a signed byte, so it is compared as unsigned: area 200 is stored as -56 and
    // would otherwise look like a change each time. The heading bit is set only when the target
    // really differs.
    if (static_cast<std::uint8_t>(officer->targetArea) != target) {
        officer->targetArea = static_cast<std::int8_t>(target);
        officer->state |= COfficer::kStateHeadingForArea;
    }
    SendOfficer(*officer, areaIndex, ax, az, GetArea(areaIndex));
}

// Leaves targetArea alone and gives the officer a point to walk to instead, the spawn cell of the
// area.
void CBattleRoster::MoveOfficerToArea(std::uint16_t officerIndex, std::uint16_t areaIndex, std::uint8_t ax,
                                      std::uint8_t az) {
    COfficer* officer = GetOfficer(officerIndex);
    if (officer == nullptr) return;
    const CBattleArea* area = GetArea(areaIndex);
    SendOfficer(*officer, areaIndex, ax, az, area);
    // With an unknown area the officer is still placed and returned to the field, but gets no move
    // target.
    if (area == nullptr) return;
    std::uint16_t cell[2] = {};
    area->FindSpawnCell(cell);
    const float target[2] = {CellCentre(cell[0]), CellCentre(cell[1])};
    officer->SetMoveTarget(target);
}
