/*
 * Swaps a reserve officer in for one that leaves the field, and undoes the swap again. Begin
 * copies A's character and place onto B, links B to A and moves the squads; Refresh repeats the
 * upkeep while the active bit is set; End clears A's hand-over bits, redeploys B and cuts its
 * squads loose from their gates. Officers are held as table indices and looked up anew on each
 * call, and officerB has to be set before Begin, which never sets it. Begin and Refresh share
 * BringSquadsOver, which treats empty squads differently at the start and during the run.
 */
#include "game/roster/officer_handover.h"

#include "math/byte_reader.h"
#include "math/math_types.h"
#include "game/battle/spawn_cell_search.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

// Officer B's order byte (its behaviour) while it follows A.
constexpr std::uint8_t kFollowLeader = 5;
// The move-order group of the officer's first state word: bits 9, 10 and 11.
constexpr std::uint64_t kMoveOrderGroup =
    COfficer::kStateMoveOrder | COfficer::kStateMoveA | COfficer::kStateMoveB;
// Attribute bits of the first word of either extended set.
constexpr std::uint32_t kAttribute40 = 0x40;
constexpr std::uint32_t kAttribute80 = 0x80;
// Tries of the free-cell search per ring count when a squad is placed near A.
constexpr std::int32_t kPlaceTries = 4;

COfficer* OfficerOrNull(std::uint16_t index) {
    if (index == COfficerHandover::kNoOfficer) return nullptr;
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetOfficer(index) : nullptr;
}

// The gate A's own squad is grouped at, or null.
CAreaGate* GroupOf(const COfficer& a) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || a.ownSquad == nullptr || a.ownSquad->gateIndex < 0) return nullptr;
    return roster->GetGate(static_cast<std::uint32_t>(a.ownSquad->gateIndex));
}

bool LeaderIsOfTeam(const CSquad& squad, std::uint32_t team) {
    return squad.leader != nullptr && squad.leader->team == team;
}

// Stores the low byte first whatever the machine's byte order: 999 is 0x03E7 and becomes E7 03.
void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Leaves flags as they are, so a record that is still active stays active; End is what clears the
// bit.
void COfficerHandover::Release() {
    officerA = kNoOfficer;
    officerB = kNoOfficer;
    slot = 0;
    team = kNoTeam;
}

// The offsets mirror the order of the reads in Read; a change to one needs the same change to the
// other.
void COfficerHandover::Write(std::uint8_t* out) const {
    Put16(out, static_cast<std::uint16_t>(flags));
    Put16(out + 2, static_cast<std::uint16_t>(flags >> 16));
    out[4] = slot;
    out[5] = static_cast<std::uint8_t>(team);
    out[6] = reserved6[0];
    out[7] = reserved6[1];
    Put16(out + 8, officerA);
    Put16(out + 10, officerB);
    for (std::uint32_t i = 0; i < 4; ++i) out[12 + i] = reserved12[i];
}

bool COfficerHandover::Read(zuno::CByteReader& in) {
    if (in.GetRemaining() < kSize) {
        in.Skip(kSize);
        return false;
    }
    flags = in.ReadU32();
    slot = in.ReadU8();
    team = static_cast<std::int8_t>(in.ReadU8());
    in.ReadBytes(reserved6, sizeof(reserved6));
    officerA = in.ReadU16();
    officerB = in.ReadU16();
    in.ReadBytes(reserved12, sizeof(reserved12));
    return true;
}

COfficer* COfficerHandover::GetHandedOver() const {
    return OfficerOrNull(officerA);
}

COfficer* COfficerHandover::GetSuccessor() const {
    return OfficerOrNull(officerB);
}

int COfficerHandover::Begin(std::uint16_t index) {
    officerA = index;
    COfficer* handedOver = GetHandedOver();
    COfficer* successor = GetSuccessor();
    // officerA is already stored here but the active bit is not yet set, so a failed start leaves
    // IsActive as it was.
    if (handedOver == nullptr || successor == nullptr) return 0;
    COfficer& a = *handedOver;
    COfficer& b = *successor;
    a.state |= COfficer::kStateHandedOver;
    // B's base and current character both become A's current one.
    b.spawnCharacterId = a.characterId;
    b.characterId = a.characterId;
    b.characterWord = a.characterWord;
    b.SetPosition(a.pos[0], a.pos[1]);
    b.state &= ~COfficer::kStateWithdrawn;
    // A B that already follows A keeps its behaviour, area and squad brains; only a new link
    // resets them.
    if (b.leader != a.ownIndex) {
        b.behaviour = kFollowLeader;
        b.ClearLeader();
        b.state &= ~(COfficer::kStateHoldsArea | kMoveOrderGroup);
        b.ResetSquadBrains();
        // Passing false keeps B out of A's follower slots; the link exists only through B's leader
        // index.
        b.SetLeader(&a, false);
    }
    // Has to come after the block above, which clears the whole move-order group.
    b.state |= COfficer::kStateMoveOrder;
    b.RestoreSquads();
    BringSquadsOver(a, b, true);
    flags |= kActive;
    return 1;
}

int COfficerHandover::End() {
    if (COfficer* a = GetHandedOver())
        a->state &= ~(COfficer::kStateHandedOver | COfficer::kStateHandoverCandidate);
    // Only A is dropped. officerB stays, so the lookup below still works and a later Begin can use
    // the same reserve officer.
    officerA = kNoOfficer;
    if (COfficer* b = GetSuccessor()) {
        b->Deploy(0, 0);
        for (std::uint32_t i = 0; i < b->GetSquadCount(); ++i) {
            CSquad* squad = b->GetSquad(i);
            if (squad == nullptr) continue;
            squad->flags &= ~(CSquad::kGateOrderPending | CSquad::kFollowChanged);
            squad->flags2 &= ~CSquad::kAreaChangedHands;
            squad->gateIndex = CSquad::kNoGate;
        }
    }
    flags &= ~kActive;
    return 1;
}

void COfficerHandover::Refresh() {
    if (IsActive() == 0) return;
    COfficer* a = GetHandedOver();
    COfficer* b = GetSuccessor();
    if (a == nullptr || b == nullptr) return;
    if (a->HasAnyExtFlag(kAttribute40, 0) != 0 && b->HasAnyExtFlag(kAttribute40, 0) == 0)
        b->extA |= kAttribute40;
    if (a->HasAnyExtFlag(kAttribute80, 0) != 0 && b->HasAnyExtFlag(kAttribute40, 0) == 0)
        b->extA |= kAttribute40;
    BringSquadsOver(*a, *b, false);
    if (b->team != a->team) b->SetTeam(a->team);
}

// Sorts each of B's squads by its state: those neither out of play nor at a gate go to the
// roster's idle handling, queued or ordered ones and those with live members are left alone, and
// just the empty rest is restored or placed anew.
void COfficerHandover::BringSquadsOver(COfficer& a, COfficer& b, bool restore) {
    // Without an own squad A has no place to bring them to.
    if (a.ownSquad == nullptr || (a.ownSquad->flags & CSquad::kLeaderLost) != 0) return;
    CBattleRoster* roster = GetBattleRoster();
    CAreaGate* group = GroupOf(a);
    for (std::uint32_t i = 0; i < b.GetSquadCount(); ++i) {
        CSquad* squad = b.GetSquad(i);
        if (squad == nullptr) continue;
        // When A has no gate the squads keep whatever gate they had; otherwise a squad gets A's
        // gate only if its leader is of the gate's team.
        if (group != nullptr) {
            squad->gateIndex = LeaderIsOfTeam(*squad, group->team) ? static_cast<std::int8_t>(group->index)
                                                                   : CSquad::kNoGate;
        }
        if ((squad->flags & (CSquad::kOutOfPlay | CSquad::kAtGate)) == 0) {
            if (roster != nullptr) roster->HandleIdleSquad(squad);
            continue;
        }
        if ((squad->flags & (CSquad::kInGateQueue | CSquad::kGateOrderPending)) != 0) continue;
        if (squad->CountLiveMembers() > 0) continue;
        if (restore) {
            squad->SetDestination(a.ownSquad->position, true, false, false);
            squad->ResetStrength(false);
            squad->flags &= ~(CSquad::kAtGate | CSquad::kLeaderLost);
            continue;
        }
        if (roster != nullptr && roster->CheckSquad(squad) != 0) continue;
        if (group != nullptr && LeaderIsOfTeam(*squad, group->team)) {
            group->AddSquadPriority(squad);
        } else {
            PlaceSquadNear(a, *squad);
        }
    }
}

// Needs a.ownSquad, which BringSquadsOver has checked. Up to eight searches are made, four with
// two rings and then four with one, ending at the first hit.
void COfficerHandover::PlaceSquadNear(const COfficer& a, CSquad& squad) {
    const zuno::S_VECTOR4 start = {a.ownSquad->position[0], 0.0f, a.ownSquad->position[1], 1.0f};
    zuno::S_VECTOR4 point = start;
    bool found = false;
    for (std::int16_t rings = 2; rings >= 1 && !found; --rings) {
        for (std::int32_t t = 0; t < kPlaceTries && !found; ++t)
            found = FindFreeSpawnCellNearPoint(start, rings, &point, 0) != 0;
    }
    // The search gets point by address, so it is reset here to make the fallback exactly the place
    // of A's own squad.
    if (!found) point = start;
    CBattleRoster* roster = GetBattleRoster();
    if ((squad.flags & CSquad::kInGateQueue) != 0 && squad.gateIndex >= 0 && roster != nullptr) {
        if (CAreaGate* gate = roster->GetGate(static_cast<std::uint32_t>(squad.gateIndex)))
            gate->RemoveSquad(&squad);
    }
    squad.destination[0] = point.x;
    squad.destination[1] = point.z;
    if (roster != nullptr) roster->PlaceSquadMembers(&squad, point);
    squad.PlaceAt(point.x, point.z);
    squad.flags &= ~(CSquad::kDestinationPending | CSquad::kDestinationStrict);
    squad.ResetStrength(false);
    squad.flags &= ~(CSquad::kAtGate | CSquad::kLeaderLost);
}
