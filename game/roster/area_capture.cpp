// Area hits, capture and ownership changes, the garrison's sorties and the area's effects.
#include "game/roster/battle_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/game_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/roster/battle_area_local.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer_local.h"
#include "game/roster/squad.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"

namespace {

using area_detail::Entry;
using officer_detail::IsOnlineBattleGuest;
using officer_detail::IsOnlineBattleHost;
using officer_detail::PostMessageValues;
using officer_detail::TuningValue;

constexpr float kAreaCellSize = 500.0f;
// Half a cell, added to reach its middle: anchor cell 10 gives 10 * 500 + 250 = 5250.
constexpr float kAreaCellCentre = 250.0f;
// Five area cells wide, which is why kFineCellsPerCell is 5.
constexpr float kNavigationCellSize = 2500.0f;
constexpr float kHalf = 0.5f;
constexpr float kSortieSeconds = 30.0f;
constexpr float kQuarterTurn = 0.7853982f;  // pi / 4, the unit of facing8
// 8000 squared, so that distances can be compared without a square root.
constexpr float kNearPlayerSquared = 64000000.0f;
constexpr float kDirectionEpsilon = 0.0011920929f;
constexpr float kDegrees = 0.017453292f;
constexpr float kCaptureEffectLift = 100.0f;
// First of a run of rows indexed by the new owner: team 1 uses row 27.
constexpr std::int32_t kCaptureEffectRow = 26;
constexpr std::int32_t kCaptureCameraEvent = 7;
// The capture's camera shake: bit 0 of the options block's first byte turns it on; the battle play state
// (11) keeps it off.
constexpr std::uint8_t kOptionCaptureShake = 0x1;
constexpr std::int32_t kBattlePlayState = 11;
constexpr float kCaptureShake = 1.0f;
// Battle map area events, icon and alert kinds.
constexpr std::int32_t kMapAreaCaptured = 9;
constexpr std::int32_t kMapAreaIcon = 15;
constexpr std::int32_t kMapAreaAlert = 11;
constexpr std::int32_t kMapAreaAlertPriority = 3;
constexpr std::int32_t kMapCaptainAlert = 8;
constexpr std::uint32_t kExtNoCaptainAlert = 9;
constexpr std::int32_t kFineCellsPerCell = 5;
// In the team byte of an icon or alert rule, switches that rule off.
constexpr std::uint8_t kRuleOff = 4;
// Stands for a missing officer in events and messages.
constexpr std::uint16_t kNoOfficer = 999;
// Battle parameters of a hit: an officer's defeat, a heavy and a light hit.
constexpr std::int32_t kHitOfficerKill = 98;
// These three are keys for ParameterValue, not amounts of damage.
constexpr std::int32_t kHitHeavy = 96;
constexpr std::int32_t kHitLight = 97;
constexpr std::uint32_t kUnitStatusHitBonus = 0x80;  // second status word
constexpr std::int32_t kHitBonusSkill = 39;
// Battle messages.
constexpr std::uint32_t kMessageCaptured = 3;
constexpr std::uint32_t kMessageCaptainReturns = 4;
constexpr std::uint32_t kMessageCaptainSorties = 15;
// Online area events.
constexpr std::int32_t kEventCaptured = 0;
constexpr std::int32_t kEventCaptainReturns = 1;
constexpr std::int32_t kEventCaptainDefeated = 2;
constexpr std::int32_t kEventCaptainSorties = 3;
constexpr std::int32_t kEventDefenderLinked = 4;
constexpr std::int32_t kEventDefenderLost = 5;
constexpr std::int32_t kEventDefenderReleased = 6;
// Officer state bits the areas set and read.
constexpr std::uint64_t kLinkedBits = 0x400000 | 0x800000;
constexpr std::uint64_t kLinkedBit = 0x400000;
constexpr std::uint64_t kStillLinkedBit = 0x800000;
constexpr std::uint64_t kGarrisonOfficerBit = 0x1000000;
constexpr std::uint64_t kPlayerEscortBit = 0x2000000;
constexpr std::uint64_t kOnFieldHoldBit = 0x8000000;
constexpr std::uint64_t kExcludedBit = 0x80000;
constexpr std::uint64_t kRestoreMarkBit = 0x80000000ull;
constexpr std::uint32_t kExtNoCaptainLink = 15;
constexpr std::uint32_t kExtNoDefenderLink = 32;
constexpr std::uint32_t kExtFixedArea = 33;
constexpr std::uint32_t kExtKeepsSquad = 52;
constexpr std::uint32_t kExtRestoreMark = 20;
// Owned gates: squads of an officer of team 0 beyond its own squad + 3 do not sortie.
constexpr std::int32_t kTeam0SortieSpan = 3;

bool IsOnline() {
    return IsOnlineBattleHost() || IsOnlineBattleGuest();
}

bool IsTwoPlayer() {
    // Reads the progress flag, not the player table, so callers also check the table's count
    // before they ask for player 1.
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

CBattleRoster* Roster() {
    return GetBattleRoster();
}

std::int32_t ParameterValue(std::int32_t k) {
    float value = 0.0f;
    // A value that cannot be looked up counts as 0, so such a hit takes no health; fractions are
    // cut off.
    return TuningValue(k, &value) ? static_cast<std::int32_t>(value) : 0;
}

std::uint32_t IndexOf(const COfficer* officer) {
    return officer != nullptr ? officer->ownIndex : kNoOfficer;
}

void ReportEvent(std::int32_t event, const CBattleArea& area, std::uint32_t officer, std::int32_t team,
                 std::uint32_t second = kNoOfficer) {
    SendAreaEvent(event, area.id, static_cast<std::int32_t>(officer), team, static_cast<std::int32_t>(second));
}

// Each squad of the officer's ring.
template <typename F>
void ForEachSquad(COfficer* officer, F&& f) {
    // A null officer is a plain no-op, so callers pass garrisonOfficer or captain without a test
    // of their own.
    if (officer == nullptr) return;
    for (std::uint32_t i = 0; i < officer->GetSquadCount(); ++i) {
        if (CSquad* squad = officer->GetSquad(i)) f(*squad);
    }
}

void RestoreRing(COfficer* officer) {
    ForEachSquad(officer, [](CSquad& squad) {
        squad.ResetStrength(false);
        squad.flags &= ~CSquad::kGateOrderPending;
    });
}

// The officer drops its link to the area: both link bits, its area unless it keeps one, its brains reset.
void UnlinkOfficer(COfficer& officer) {
    // Does not touch the area's linked array: the caller has to empty the slot itself, as Release
    // and CheckLinkedOfficers do.
    officer.state &= ~kLinkedBits;
    if (officer.HasExtFlagBit(kExtFixedArea) == 0) officer.SetArea(CBattleRoster::kNoArea);
    officer.ResetSquadBrains();
}

CEffectInstance* StartEffectAt(std::int32_t row, const zuno::S_MATRIX44& placement) {
    CEffectManager* effects = GetEffectManager();
    // A negative row, a missing manager or a failed spawn all give null, and the callers here
    // ignore the result.
    CEffectInstance* effect = effects != nullptr && row >= 0
                                  ? effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(row), 1, 0)
                                  : nullptr;
    if (effect == nullptr) return nullptr;
    effect->SetWorldMatrix(placement);
    return effect;
}

CStageAreaData* StageAreaEffects() {
    CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->areaData : nullptr;
}

float GroundHeight(float x, float z) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0.0f;
    const float point[3] = {x, 0.0f, z};
    float height = 0.0f;
    // A point with no ground under it gets height 0, as does a missing stage.
    return stage->QueryGround(point, &height, nullptr, nullptr) != 0 ? height : 0.0f;
}

zuno::S_MATRIX44 Translation(float x, float y, float z) {
    zuno::S_MATRIX44 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    // The offset sits in the fourth row because the matrices are used with row vectors.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

}  // namespace

// ---- the area step's parts -------------------------------------------------------------------------------

void CBattleArea::UpdatePresence() {
    // The presence bits are rebuilt from nothing on each call, so without a roster they all end up
    // clear. The dispatch methods below read them, which means they act on the state of the last
    // call.
    flags &= ~kPresenceMask;
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return;
    const COfficer* player1 = roster->playerTable.count > 0 ? roster->GetPlayerOfficer(0) : nullptr;
    const COfficer* player2 = roster->playerTable.count > 1 ? roster->GetPlayerOfficer(1) : nullptr;
    for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
        const CSquad* squad = Entry<CSquad>(roster->squadTable, i);
        if (squad->IsActive() == 0 || !ContainsPoint(squad->position[0], squad->position[1])) continue;
        const COfficer* leader = squad->leader;
        // Only a squad led by the officer in person counts as the player being here. The leader is
        // known not to be null at this point, so an absent player's null pointer cannot match it.
        if ((squad->flags & CSquad::kOfficerLed) != 0 && leader != nullptr) {
            if (leader == player1) flags |= kPlayer1Present;
            if (leader == player2) flags |= kPlayer2Present;
        }
        if (leader != nullptr && leader->HasState(kGarrisonOfficerBit) != 0) flags |= kGarrisonPresent;
        // Relies on the three team bits being adjacent, in team order: team 2 sets kTeam0Present
        // << 2.
        if (squad->team < 3) flags |= kTeam0Present << squad->team;
        // The two bits below describe the owner's squads only: one of them follows a squad of
        // another team, or one has order kind 2.
        if (squad->team != owner) continue;
        const CSquad* followed = squad->GetFollowedSquad();
        if (followed != nullptr && followed->team != squad->team) flags |= kOwnerFollowsEnemy;
        if (squad->orderKind == 2) flags |= kOwnerOrderKind2;
    }
}

void CBattleArea::HoldSquadsOfTeam(std::int32_t team) {
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
        CSquad* squad = Entry<CSquad>(roster->squadTable, i);
        // Goes by where a squad stands now, not by which area it belongs to.
        if (squad->IsActive() != 0 && squad->team == team && ContainsPoint(squad->position[0], squad->position[1]))
            squad->OnAreaLost();
    }
}

int CBattleArea::StepSortieTimer(float dt) {
    // The timer measures how long no garrison squad has been seen in the area. Firing does not
    // reset it here, so past 30 seconds each call returns 1 until kGarrisonPresent is set again.
    if ((flags & kGarrisonPresent) != 0) {
        sortieTimer = 0.0f;
    } else {
        sortieTimer += dt;
    }
    return sortieTimer > kSortieSeconds ? 1 : 0;
}

bool CBattleArea::IsGateKeeperDue() const {
    // One gate with a due keeper is enough to hold back both dispatch methods.
    return std::any_of(std::begin(gates), std::end(gates),
                       [](const CAreaGate* g) { return g != nullptr && (g->flags & CAreaGate::kKeeperDue) != 0; });
}

CAreaGate* CBattleArea::PickFirstGates() const {
    // The draw is below 0x20000, so bit 16 is an even choice between gates 0 and 1: 70000 >> 16 is
    // 1. The chosen slot can be empty even if the other is filled, so callers test the result.
    return gates[(RandomBelow(0x20000) >> 16) & 1];
}

void CBattleArea::SendOutSquad(CSquad& squad) {
    // The station timer comes last on purpose: it is stepped only for a squad that is not queued
    // or waiting for a gate order and has no live members left.
    if ((squad.flags & (CSquad::kInGateQueue | CSquad::kGateOrderPending)) != 0 || squad.CountLiveMembers() > 0 ||
        squad.StepStationTimer() != 0)
        return;
    if (CAreaGate* gate = PickFirstGates()) {
        // The peer is told only when the gate took the squad. If it did not, the squad keeps its
        // flags and is tried again on a later dispatch.
        if (gate->AddSquad(&squad) != 0 && IsOnline())
            SendGateMessage(static_cast<std::int32_t>(gate->index), static_cast<std::int32_t>(gate->team),
                            CAreaGate::kMessageFirstQueue);
        return;
    }
    // Without a gate the squad is sent straight to the middle of the anchor cell. Clearing kAtGate
    // makes the next SortieSquads reinforce it rather than send it out again.
    const float point[2] = {anchor[0] * kAreaCellSize + kAreaCellCentre, anchor[1] * kAreaCellSize + kAreaCellCentre};
    squad.SetDestination(point, true, false, false);
    squad.ResetStrength(false);
    squad.flags &= ~CSquad::kAtGate;
}

void CBattleArea::SortieSquads(COfficer* officer, bool team0Limit) {
    // A guest still reinforces squads in the field but leaves sending out new ones to the host.
    const bool mayDecide = !IsOnlineBattleGuest();
    const std::int32_t ownIndex = officer->ownSquad != nullptr ? static_cast<std::int32_t>(officer->ownSquad->ownIndex)
                                                               : static_cast<std::int32_t>(CSquad::kNone);
    ForEachSquad(officer, [&](CSquad& squad) {
        // With the officer's own squad at index 40, squads up to 43 take part and 44 is passed
        // over. Other teams, and calls without the limit, use the whole ring.
        if (team0Limit && officer->team == 0 && static_cast<std::int32_t>(squad.ownIndex) > ownIndex + kTeam0SortieSpan)
            return;
        if (squad.leader != nullptr) squad.leader->state &= ~COfficer::kStateWithdrawn;
        const bool outOfPlay = (squad.flags & CSquad::kOutOfPlay) != 0;
        // A squad already in the field is topped up in place; one at the gate or out of play has
        // to be sent out again.
        if (!outOfPlay && (squad.flags & CSquad::kAtGate) == 0) {
            squad.Reinforce();
        } else if (mayDecide) {
            SendOutSquad(squad);
        }
    });
}

void CBattleArea::DispatchGarrison(float dt) {
    // These early returns also stop the sortie timer, so time spent released, unowned or waiting
    // for a gate keeper does not count towards the 30 seconds.
    if ((flags & kReleased) != 0 || owner == kNoTeam || (flags2 & kNoHits2) != 0 || IsGateKeeperDue()) return;
    if (StepSortieTimer(dt) != 0) {
        COfficer* officer = garrisonOfficer;
        if (officer == nullptr) return;
        officer->RestoreSquads();
        // Read after RestoreSquads and before Appear, so that the whole ring is judged by the same
        // officer state.
        const bool out = officer->HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) != 0;
        ForEachSquad(officer, [out](CSquad& squad) {
            squad.flags |= CSquad::kReplanRequested;
            // A spawned squad, or any squad of an officer who is out, is only marked for a later
            // replan; the rest replan at once.
            if ((squad.flags & CSquad::kSpawned) != 0 || out) {
                squad.flags |= CSquad::kReplanPending;
            } else {
                squad.Replan();
            }
        });
        officer->state &= ~kOnFieldHoldBit;
        officer->Appear(false);
        return;
    }
    if (garrisonOfficer == nullptr) return;
    const bool playerPresent = (flags & (kPlayer1Present | kPlayer2Present)) != 0;
    // While defenders decide a pending capture, the garrison of a team other than 0 holds back its
    // squads unless a player stands in the area.
    if (!playerPresent && (flags & kCapturePending) != 0 && owner != 0) return;
    SortieSquads(garrisonOfficer, true);
}

void CBattleArea::DispatchPlayerEscort() {
    // Escorts serve only areas owned by team 1 or 2, and only while a player is inside.
    if ((owner != 1 && owner != 2) || (flags2 & kNoHits2) != 0 || IsGateKeeperDue()) return;
    const std::uint32_t present = flags & (kPlayer1Present | kPlayer2Present);
    if (present == 0) return;
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return;
    COfficer* escorts[2] = {};
    std::uint32_t found = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count && found < 2; ++i) {
        COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        // The first two officers with the escort bit are taken in table order; the first goes with
        // player 1 and the second with player 2.
        if (officer->HasState(kPlayerEscortBit) != 0) escorts[found++] = officer;
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
        COfficer* officer = escorts[p];
        // Shifting kPlayer1Present by the index relies on kPlayer2Present being the next bit.
        if (officer == nullptr || (present & (kPlayer1Present << p)) == 0) continue;
        if (officer->HasExtFlagBit(kExtFixedArea) == 0) officer->SetArea(id);
        // The escort changes sides before its squads go out, so that they fight for the area's
        // owner.
        if (officer->team != owner) officer->ConvertToTeam(static_cast<std::uint8_t>(owner));
        SortieSquads(officer, false);
    }
}

// ---- hits and capture ------------------------------------------------------------------------------------

int CBattleArea::TakeHit(COfficer* attacker, CUnit* unit, std::int32_t team, COfficer* victim, bool officerKill,
                         bool heavy, bool fixed, std::int32_t amount, bool report) {
    // A hit passes three stages: the refusals, then the fall of a linked officer, which can
    // complete a capture, and last the loss of health by the owner's ordinary troops, which can
    // open one.
    if ((flags & kReleased) != 0 || victim == nullptr) return 0;
    if ((flags2 & kPlayersOnly2) != 0 && (attacker == nullptr || attacker->IsPlayerOfficer() == 0)) return 0;
    if ((flags2 & (kNoHitsB2 | kNoHits2)) != 0) return 0;
    const bool guest = IsOnlineBattleGuest();
    // After the captain has sortied, a hit on him ends that state. Hits on others are refused
    // while he has not left (state bit 5 clear) and no officer is linked.
    if ((flags & kCaptainSortied) != 0) {
        if (victim == captain) {
            flags &= ~kCaptainSortied;
        } else if (captain != nullptr && captain->HasStateBit5() == 0 && !HasLinkedOfficer()) {
            return 0;
        }
    }
    // Linked officers decide a pending capture. No health is taken off in this branch; what counts
    // is whether any of them is left.
    if (victim->HasState(kLinkedBit) != 0) {
        if (victim == captain) {
            flags |= kCaptainFell;
            // A guest only reports the defeat and leaves the decision to the host.
            if (guest) {
                ReportEvent(kEventCaptainDefeated, *this, IndexOf(attacker),
                            team == kNoTeam ? GetMajorityTeam(attacker) : team);
                return 0;
            }
            // Other defenders are still linked, so the capture has to wait for them.
            if (HasLinkedOfficer()) return 1;
        } else {
            const CSquad* own = victim->ownSquad;
            for (COfficer*& slot : linked) {
                // The slot is freed only once the victim's own squad has lost its leader, or when
                // the caller passes report; a lesser hit leaves the defender linked.
                if (slot != victim || own == nullptr || ((own->flags & CSquad::kLeaderLost) == 0 && !report)) continue;
                if (guest) {
                    ReportEvent(kEventDefenderLost, *this, IndexOf(victim), victim->team);
                    return 0;
                }
                // Clears the bits directly and not through UnlinkOfficer, so the fallen defender
                // keeps its area and its squad brains are not reset.
                victim->state &= ~kLinkedBits;
                slot = nullptr;
            }
            if (HasLinkedOfficer()) return 1;
            // The last defender is gone, but a captain who is still up, and not exempt from
            // linking, keeps the area from falling.
            if (captain != nullptr &&
                captain->HasState(COfficer::kStateDefeated | COfficer::kStateWithdrawn | COfficer::kStateRetreating) ==
                    0 &&
                captain->HasExtFlagBit(kExtNoCaptainLink) == 0)
                return 1;
        }
        Capture(attacker, team);
        return 1;
    }
    // With a capture pending, health no longer matters: only the linked officers handled above can
    // settle it.
    if ((flags & kCapturePending) != 0) return 0;
    if (victim->team != owner) return victim->team;
    std::int32_t loss = 0;
    if (officerKill) {
        loss = ParameterValue(kHitOfficerKill);
    } else if (fixed) {
        loss = amount;
    } else {
        // The bonus is a percentage, cut to a whole number: a base of 50 and a skill value of 25
        // give 50 + 12 = 62.
        loss = ParameterValue(heavy ? kHitHeavy : kHitLight);
        if (unit != nullptr && unit->status.statusFlags.HasAny(0, kUnitStatusHitBonus)) {
            const std::int32_t level = unit->skills.GetValueA(kHitBonusSkill);
            loss += static_cast<std::int32_t>(static_cast<float>(level * loss) * 0.01f);
        }
    }
    if (guest) {
        // The host takes the health off: the guest only adds the amount to its totals for the host.
        QueueAreaHitTotal(id, loss);
        return 1;
    }
    // A negative loss counts as 0 and health stops at 0: 30 minus 45 leaves 0. The sum is done in
    // 32 bits before it is narrowed.
    health = static_cast<std::int16_t>(std::max<std::int32_t>(health - std::max(loss, 0), 0));
    if (health > 0) return 1;
    // Has to be set before LinkDefenders, which returns false without it.
    flags |= kCapturePending;
    // The three results are stored first so that all three calls run; joined in one condition, a
    // returning captain would keep the defenders from being linked.
    const int respawned = RespawnCaptain();
    const bool linkedAny = LinkDefenders();
    const bool assigned = LinkAssignedOfficers();
    if (respawned != 0 || linkedAny || assigned) return 1;
    // Nobody is there to defend, so the area falls on this very hit.
    flags &= ~kCapturePending;
    Capture(attacker, team);
    return 1;
}

void CBattleArea::Capture(COfficer* attacker, std::int32_t team) {
    flags &= ~(kCaptainSortied | kCapturePending);
    // Worked out before CaptureBy changes the owner, since the count leaves out the current
    // owner's squads.
    if (team == kNoTeam) team = GetMajorityTeam(attacker);
    if (IBattleHudService* hud = GetBattleHudService()) hud->NotifyMapOfArea(id, kMapAreaCaptured, team);
    if (IsOnlineBattleHost()) ReportEvent(kEventCaptured, *this, IndexOf(attacker), team);
    CaptureBy(attacker, team);
}

void CBattleArea::TakeHitFromPeer(std::int32_t amount) {
    if (IsOnlineBattleGuest()) return;
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return;
    // The officer credited is the second player where the table has one, otherwise the first.
    COfficer* remote = roster->playerTable.count > 1 ? roster->GetPlayerOfficer(1) : roster->GetPlayerOfficer(0);
    // The garrison's officer stands in as the victim, and the amount is taken as it is, with no
    // parameter or skill bonus. Without a garrison officer TakeHit returns at once.
    TakeHit(remote, nullptr, 0, garrisonOfficer, false, false, true, amount, false);
}

void CBattleArea::SetHealthFromPeer(std::int16_t value, std::int32_t team) {
    // A value sent for an earlier owner is dropped, so it cannot lower the health of the new one.
    if (team != owner) return;
    const std::int16_t before = health;
    health = std::clamp<std::int16_t>(value, 0, std::max<std::int16_t>(maxHealth, 0));
    // Only the step from above 0 down to 0 goes on, and only on the host; repeated zeros do not
    // trigger a second capture.
    if (health != 0 || before <= 0 || !IsOnlineBattleHost()) return;
    // A captain with a character for this owner comes back to defend, and the area does not change
    // hands. The owner test also keeps the index within captainIds.
    if (captain != nullptr && owner < kNoTeam && captainIds[owner] != kNoCharacter) {
        CaptainReturn();
        ReportEvent(kEventCaptainReturns, *this, IndexOf(captain), owner);
        return;
    }
    const std::int32_t taker = GetMajorityTeam(nullptr);
    ReportEvent(kEventCaptured, *this, kNoOfficer, taker);
    if (IBattleHudService* hud = GetBattleHudService()) hud->NotifyMapOfArea(id, kMapAreaCaptured, taker);
    CaptureBy(nullptr, taker);
}

std::int32_t CBattleArea::GetMajorityTeam(const COfficer* attacker) const {
    // A known attacker settles it; squads are counted only without one.
    if (attacker != nullptr) return attacker->team;
    std::int32_t counts[3] = {};
    const CBattleRoster* roster = Roster();
    for (std::int32_t i = 0; roster != nullptr && i < roster->squadTable.count; ++i) {
        const CSquad* squad = Entry<CSquad>(roster->squadTable, i);
        if (squad->IsActive() == 0 || squad->team == owner || squad->team >= 3) continue;
        if (!ContainsPoint(squad->position[0], squad->position[1])) continue;
        // A single player squad in the area decides for team 0, whatever the counts.
        if ((squad->flags & CSquad::kPlayerSquad) != 0) return 0;
        ++counts[squad->team];
    }
    // Ties go to team 1, then 2, then 0: counts of 2, 2, 2 give team 1, and 3, 1, 3 give team 2.
    // The owner's own count stays 0 because its squads were skipped.
    if (counts[1] > 0 && counts[1] >= counts[0] && counts[1] >= counts[2]) return 1;
    if (counts[2] > 0 && counts[2] >= counts[0] && counts[2] >= counts[1]) return 2;
    if (counts[0] > 0) return 0;
    // With no rival squad inside, the area goes to team 0, or to team 1 if team 0 already holds
    // it.
    return owner == 0 ? 1 : 0;
}

void CBattleArea::CaptureBy(COfficer* attacker, std::int32_t team) {
    CBattleRoster* roster = Roster();
    if (attacker != nullptr) {
        const bool two = IsTwoPlayer();
        std::int32_t player = -1;
        if (roster != nullptr && attacker == roster->GetPlayerOfficer(0)) player = 0;
        if (roster != nullptr && two && roster->playerTable.count > 1 && attacker == roster->GetPlayerOfficer(1))
            player = 1;
        // In a one-player battle an officer with the excluded bit also counts as player 0, which
        // gives its capture the camera event.
        if (player < 0 && !two && attacker->HasState(kExcludedBit) != 0) player = 0;
        const CBattleManager* battle = GetBattleManager();
        if (player >= 0 && battle != nullptr && battle->cameraDirector != nullptr) {
            if (CGameCamera* camera = battle->cameraDirector->GetActiveCamera(player)) {
                camera->PostEvent(kCaptureCameraEvent);
                const CProgressRecord* progress = GetProgressRecord();
                if (progress != nullptr && (progress->options[0] & kOptionCaptureShake) != 0 &&
                    GetSceneStateManager().currentId != kBattlePlayState)
                    camera->shortShake = kCaptureShake;
            }
        }
        if (roster != nullptr && attacker->IsPlayerOfficer() != 0) {
            // Both counters stop at 255 instead of wrapping. With two players a capture by either
            // one raises both.
            roster->captureCounts[0] = static_cast<std::uint8_t>(std::min(roster->captureCounts[0] + 1, 255));
            if (two)
                roster->captureCounts[1] = static_cast<std::uint8_t>(std::min(roster->captureCounts[1] + 1, 255));
        }
        lastAttackerTeam = attacker->team;
        lastAttackerOfficer = static_cast<std::int16_t>(attacker->ownIndex);
    } else {
        // 255 and -1 mark a capture without a known attacker.
        lastAttackerTeam = 255;
        lastAttackerOfficer = -1;
    }
    if (team == 0) flags |= kTakenByTeam0;
    // An area with this flag adapts to who took it: held by a team other than 0 it can be hit by
    // player officers only, and team 0 taking it lifts that limit.
    if ((flags2 & kFollowsCapturer2) != 0) flags2 = team != 0 ? flags2 | kPlayersOnly2 : flags2 & ~kPlayersOnly2;
    const std::int32_t oldOwner = owner;
    // A captain's post is not handed over: it is released, and its gates are no longer held by it.
    // ChangeOwner is skipped for it at the end.
    const bool released = (flags & kCaptainPost) != 0;
    if (released) {
        Release(true);
        for (CAreaGate* gate : gates)
            if (gate != nullptr) gate->flags &= ~CAreaGate::kHeldByArea;
    }
    PostMessageValues(kMessageCaptured, {id, static_cast<std::uint32_t>(oldOwner), IndexOf(attacker),
                                         static_cast<std::uint32_t>(attacker != nullptr ? attacker->team : team),
                                         released ? 1u : 0u});
    if (!released) ChangeOwner(team);
}

void CBattleArea::ChangeOwner(std::int32_t team) {
    previousOwner = owner;
    // The gates change team before the old owner's squads are dealt with and before the retreat
    // starts.
    for (CAreaGate* gate : gates) {
        if (gate == nullptr) continue;
        gate->flags |= CAreaGate::kHeldByArea;
        gate->SetTeam(static_cast<std::uint32_t>(team));
    }
    // Runs over the old owner's squads standing here; OnAreaLost decides for each whether it is
    // marked or deactivated.
    HoldSquadsOfTeam(previousOwner);
    owner = team;
    // The garrison only starts to leave here. It joins the new team in FinishOwnerChange, once it
    // is out.
    if (garrisonOfficer != nullptr) garrisonOfficer->BeginRetreat(false, false);
    if (captain != nullptr) {
        captain->BeginRetreat(false, false);
        ForEachSquad(garrisonOfficer, [](CSquad& squad) { squad.flags &= ~CSquad::kGateOrderPending; });
    }
    // Comes after the owner has changed, so linked officers of the old team fail the team test and
    // are released.
    if (HasLinkedOfficer()) CheckLinkedOfficers();
    flags &= ~kCapturePending;
    // The new owner starts at half health, rounded down: 1001 gives 500. An area that had no owner
    // keeps the health it has.
    if (previousOwner != kNoTeam) health = static_cast<std::int16_t>(maxHealth * kHalf);
    if (CStageAreaData* effects = StageAreaEffects()) effects->FadeAreaEffects(id);
    if (cellCount > 0 && team >= 0 && team < kNoTeam) {
        // Uses the first navigation cell: index 3 gives (3 + 1) * 2500 = 10000. The effect starts
        // 100 above the ground there.
        const float x = (cells[0][0] + 1) * kNavigationCellSize;
        const float z = (cells[0][1] + 1) * kNavigationCellSize;
        StartEffectAt(kCaptureEffectRow + team, Translation(x, GroundHeight(x, z) + kCaptureEffectLift, z));
    }
    // A rule is a team and a mode: mode 1 holds while that team owns the area, mode 0 while it
    // does not. Team 1 with mode 0 is met by owner 0 or 2. Any other mode is never met.
    const auto met = [this](std::uint8_t t, std::uint8_t mode) {
        return (mode == 1 && owner == t) || (mode == 0 && owner != t);
    };
    IBattleHudService* hud = GetBattleHudService();
    // Bytes 0 and 1 of iconRules are the icon's rule, bytes 2 and 3 the alert's. Both are judged
    // against the new owner, so this has to follow the assignment of owner.
    if ((flags & kIconRuleOn) != 0 && iconRules[0] != kRuleOff) {
        if (met(iconRules[0], iconRules[1])) {
            flags2 |= kIconShown2;
            if (hud != nullptr) hud->BlinkAreaOnMap(id, 1);
        } else {
            if (hud != nullptr) hud->RemoveMapIcon(kMapAreaIcon, id);
            flags2 &= ~kIconShown2;
        }
    }
    if ((flags & kAlertRuleOn) != 0 && iconRules[2] != kRuleOff && hud != nullptr) {
        if (!met(iconRules[2], iconRules[3])) {
            hud->RemoveMapIcon(kMapAreaIcon, id);
        } else if ((flags2 & kNoMapAlert2) == 0 && cellCount > 0 &&
                   hud->AlertAreaOnMap(kMapAreaAlert, id, kMapAreaAlertPriority)) {
            // Converts to fine map cells and takes the middle one: cell 4 covers 20 to 24, so 4 *
            // 5 + 2 = 22.
            hud->BlinkMapCell(cells[0][0] * kFineCellsPerCell + kFineCellsPerCell / 2,
                              cells[0][1] * kFineCellsPerCell + kFineCellsPerCell / 2, 0);
        }
    }
    // Leaves the second half of the change to FinishOwnerChange, which clears the bit when it is
    // done.
    flags |= kChanging;
}

void CBattleArea::FinishOwnerChange() {
    const auto out = [](const COfficer* o) { return o == nullptr || o->HasStateBit5() != 0; };
    // Does nothing until both garrison officer and captain are gone or absent, so it can be called
    // repeatedly while they retreat. A captain's post does not wait.
    if ((flags & kCaptainPost) == 0 && !(out(garrisonOfficer) && out(captain))) return;
    if (CBattleRoster* roster = Roster()) roster->areaChangeFlag = 0;
    if (owner == kNoTeam) {
        noOwnerWord = 0;
        flags &= ~kChanging;
        return;
    }
    // Conversion comes first, so the squads queued below already belong to the new owner.
    if (garrisonOfficer != nullptr) garrisonOfficer->ConvertToTeam(static_cast<std::uint8_t>(owner));
    if (captain != nullptr && captainIds[owner] != kNoCharacter) ApplyCaptainIdentity(captain, owner);
    ForEachSquad(garrisonOfficer, [this](CSquad& squad) {
        squad.ResetStrength(false);
        // The old gate flags go before AddSquad, so none of them carries over from the previous
        // owner. Each squad draws its own gate and may land at either.
        squad.flags &= ~(CSquad::kAtGate | CSquad::kGateOrderPending);
        if (CAreaGate* gate = PickFirstGates()) gate->AddSquad(&squad);
    });
    RestoreRing(captain);
    flags &= ~kChanging;
    if (IsOnlineBattleGuest()) ReportEvent(kEventCaptured, *this, kNoOfficer, owner);
}

void CBattleArea::ApplyCaptainIdentity(COfficer* who, std::int32_t team) {
    // A team without a character of its own leaves the captain as he was.
    if (who == nullptr || team < 0 || team >= kNoTeam || captainIds[team] == kNoCharacter) return;
    const CProgressRecord* record = GetProgressRecord();
    who->characterId = captainIds[team];
    who->characterWord = officer_detail::CharacterWordOf(who->characterId);
    who->trooperId = record != nullptr ? record->battle.setup.sideRows[1][team] : kNoCharacter;
    who->trooperWord = officer_detail::CharacterWordOf(who->trooperId);
    who->SetTeam(static_cast<std::uint8_t>(team));
    // If either lookup fails, the old kind remains. The kind matters later: CheckLinkedOfficers
    // releases linked officers of kind 2 and above.
    if (const SFile12850Row* row = officer_detail::CharacterRowAt(who->characterId)) {
        if (const EntryRow* entry = officer_detail::EntryRowAt(row->entryRow)) who->kind = entry->byte14;
    }
    who->ClearLeader();
}

void CBattleArea::Release(bool retreat) {
    for (COfficer* officer : {garrisonOfficer, captain}) {
        if (officer == nullptr) continue;
        if (retreat) {
            officer->BeginRetreat(false, false);
        } else {
            officer->Withdraw();
        }
    }
    if (HasLinkedOfficer()) {
        for (COfficer*& slot : linked) {
            // UnlinkOfficer does not empty the slot, so it is set to null here; a pointer left
            // behind would still count as a defender.
            if (slot != nullptr) UnlinkOfficer(*slot);
            slot = nullptr;
        }
    }
    flags &= ~kCapturePending;
    // From here on TakeHit, DispatchGarrison and SpawnAreaEffects return at once until Restore
    // clears the bit. The owner is kept, and Restore gives the gates back to it.
    flags |= kReleased;
    if (CStageAreaData* effects = StageAreaEffects()) effects->ReleaseAreaEffects(id);
    for (CAreaGate* gate : gates)
        if (gate != nullptr) gate->SetTeam(CAreaGate::kNoTeam);
}

void CBattleArea::Restore() {
    if ((flags & kReleased) == 0) return;
    flags &= ~kReleased;
    // Full health, unlike the half that follows a capture.
    health = maxHealth;
    if (owner >= 0 && owner < kNoTeam) {
        for (CAreaGate* gate : gates) {
            if (gate == nullptr) continue;
            gate->SetTeam(static_cast<std::uint32_t>(owner));
            gate->flags |= CAreaGate::kHeldByArea;
        }
    }
    if (garrisonOfficer != nullptr) {
        garrisonOfficer->state &= ~(COfficer::kStateRetreating | kOnFieldHoldBit);
        ForEachSquad(garrisonOfficer, [this](CSquad& squad) {
            squad.ResetStrength(false);
            // The withdrawal flags must go as well, or the squads would still count as leaving
            // when they are put back at a gate.
            squad.flags &= ~(CSquad::kAtGate | CSquad::kGateOrderPending | CSquad::kWithdrawRequested |
                             CSquad::kWithdrawn);
            CAreaGate* gate = PickFirstGates();
            const bool front = squad.leader != nullptr && squad.leader->HasState(kLinkedBit) != 0;
            // Squads of a linked leader ask for the front place. The gate's queuedCount is raised
            // here by hand, and only when the squad was taken.
            if (gate != nullptr && gate->InsertSquad(&squad, 0, front) != 0) ++gate->queuedCount;
        });
    }
    RestoreRing(captain);
    if (CStageAreaData* effects = StageAreaEffects()) effects->FadeAreaEffects(id);
    // With no owner to restore, officers carrying the mark who are withdrawn or have all squads
    // out are flagged instead, wherever they are.
    if (owner == kNoTeam) {
        CBattleRoster* roster = Roster();
        for (std::int32_t i = 0; roster != nullptr && i < roster->officerTable.count; ++i) {
            COfficer* officer = Entry<COfficer>(roster->officerTable, i);
            if (officer->HasState(kRestoreMarkBit) != 0 &&
                officer->HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) != 0)
                officer->extA |= std::uint64_t{1} << kExtRestoreMark;
        }
    }
    // Lets FinishOwnerChange complete the restored area in the same way as a captured one.
    flags |= kChanging;
}

// ---- defenders and the captain ---------------------------------------------------------------------------

bool CBattleArea::TakeLinkSlot(COfficer& officer, bool setArea) {
    // A full array gives false before anything is sent or changed, and both callers then stop
    // looking for more officers.
    COfficer** slot = std::find(std::begin(linked), std::end(linked), nullptr);
    if (slot == std::end(linked)) return false;
    if (IsOnlineBattleHost()) ReportEvent(kEventDefenderLinked, *this, officer.ownIndex, officer.team);
    officer.state |= kLinkedBits;
    if (setArea && officer.HasExtFlagBit(kExtFixedArea) == 0) officer.SetArea(id);
    AddLinkedOfficer(&officer, static_cast<std::uint32_t>(slot - std::begin(linked)));
    officer.ResetSquadBrains();
    return true;
}

bool CBattleArea::LinkDefenders() {
    // Ordinary defenders link only while a capture is pending, which is why TakeHit sets that bit
    // first.
    if ((flags & kCapturePending) == 0 || (flags2 & kNoDefenders2) != 0) return false;
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return false;
    bool any = false;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        const CSquad* own = officer->ownSquad;
        // Leaves out players, officers already linked, those bound to a fixed area, kinds from 2
        // up and other teams. Fixed-area officers are left to LinkAssignedOfficers, so the two
        // searches do not compete for one officer.
        if (officer->IsPlayerOfficer() != 0 || officer->HasState(kExcludedBit | kLinkedBit) != 0 ||
            officer->HasExtFlagBit(kExtNoDefenderLink) != 0 || officer->HasExtFlagBit(kExtFixedArea) != 0 ||
            officer->kind >= 2 || officer->team != owner || own == nullptr)
            continue;
        // The officer's own squad must be in the field with its leader, and its route cell must
        // lie in this area.
        if ((own->flags & (CSquad::kAtGate | CSquad::kLeaderLost | CSquad::kWithdrawRequested | CSquad::kWithdrawn)) !=
                0 ||
            ContainsCell(own->routeCell[0], own->routeCell[1]) == 0)
            continue;
        if (!TakeLinkSlot(*officer, true)) break;
        any = true;
    }
    return any;
}

bool CBattleArea::LinkAssignedOfficers() {
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return false;
    bool any = false;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = Entry<COfficer>(roster->officerTable, i);
        // Assigned officers link wherever they stand: their area decides, not their position. It
        // is already this one, so TakeLinkSlot is told not to set it.
        if (officer->HasExtFlagBit(kExtFixedArea) == 0 || officer->GetCurrentArea() != id ||
            officer->team != owner || officer->HasState(kLinkedBit) != 0)
            continue;
        if (officer->ownSquad != nullptr && (officer->ownSquad->flags & CSquad::kLeaderLost) != 0) continue;
        if (!TakeLinkSlot(*officer, false)) break;
        any = true;
    }
    return any;
}

std::uint32_t CBattleArea::CheckLinkedOfficers() {
    std::uint32_t still = 0;
    // Once health is back to half, all defenders are released: with a maximum of 1000 that is from
    // 500 up.
    const bool recovered = health >= maxHealth * kHalf;
    for (COfficer*& slot : linked) {
        if (slot == nullptr) continue;
        COfficer& officer = *slot;
        // Repeats much of the test made when linking, because team, kind and flags can change
        // meanwhile. The still-linked bit is waived for officers with a fixed area.
        const bool drop = recovered || officer.IsPlayerOfficer() != 0 || officer.HasState(kExcludedBit) != 0 ||
                          officer.HasExtFlagBit(kExtNoDefenderLink) != 0 ||
                          (officer.HasState(kStillLinkedBit) == 0 && officer.HasExtFlagBit(kExtFixedArea) == 0) ||
                          officer.kind >= 2 || officer.team != owner || officer.HasStateBit5() != 0;
        if (!drop) {
            ++still;
            continue;
        }
        if (IsOnlineBattleHost()) ReportEvent(kEventDefenderReleased, *this, officer.ownIndex, officer.team);
        UnlinkOfficer(officer);
        slot = nullptr;
    }
    return still;
}

std::int32_t CBattleArea::CheckCaptain() {
    if (captain == nullptr) return 0;
    const bool down = captain->HasState(COfficer::kStateDefeated | COfficer::kStateAllSquadsOut) != 0;
    // The area has recovered with the captain still up, so he is sent off and the sortie is
    // announced.
    if (health >= maxHealth * kHalf && !down) {
        captain->BeginRetreatAfterDefeat();
        flags |= kCaptainSortied;
        AnnounceCaptainSortie();
        return 0;
    }
    // 1 means the captain is still holding the area, which keeps the pending capture open.
    return down ? 0 : 1;
}

void CBattleArea::AnnounceCaptainSortie() {
    // 1 when the captain is of kind 0 or 1, or when linked officers fight beside him.
    const std::uint32_t strong = captain != nullptr && (captain->kind < 2 || HasLinkedOfficer()) ? 1 : 0;
    PostMessageValues(kMessageCaptainSorties, {id, static_cast<std::uint32_t>(owner), strong});
    if (IsOnlineBattleHost()) ReportEvent(kEventCaptainSorties, *this, IndexOf(captain), owner);
}

void CBattleArea::ResolvePendingCapture() {
    // While the captain holds out, CheckLinkedOfficers is not run at all, so no defender is
    // released in that step.
    if (CheckCaptain() != 0 || CheckLinkedOfficers() != 0) return;
    flags &= ~kCapturePending;
    // Reached once neither captain nor defenders hold the capture open: the owner stays the same
    // and the area continues at half health.
    health = static_cast<std::int16_t>(maxHealth * kHalf);
    if (captain == nullptr) return;
    flags &= ~(kCaptainFell | kCapturePending);
    RestoreRing(captain);
    captain->Withdraw();
}

int CBattleArea::RespawnCaptain() {
    // Makes sure of a captain and a valid owner before CaptainReturn, which uses the captain
    // unchecked.
    if (captain == nullptr || owner < 0 || owner >= kNoTeam || captainIds[owner] == kNoCharacter) return 0;
    if (IsOnlineBattleHost()) ReportEvent(kEventCaptainReturns, *this, IndexOf(captain), owner);
    CaptainReturn();
    if (IBattleHudService* hud = GetBattleHudService();
        hud != nullptr && captain->HasExtFlagBit(kExtNoCaptainAlert) == 0)
        hud->AlertOfficerOnMap(kMapCaptainAlert, captain);
    return 1;
}

void CBattleArea::CaptainReturn() {
    flags &= ~kCaptainFell;
    captain->state &= ~COfficer::kStateWithdrawn;
    // Without gate 0 the captain is placed in the middle of the anchor cell. Facing counts in
    // eighths of a turn: 10 % 8 = 2 gives a quarter turn.
    if (gates[0] == nullptr) {
        const float point[2] = {anchor[0] * kAreaCellSize + kAreaCellCentre,
                                anchor[1] * kAreaCellSize + kAreaCellCentre};
        const float facing = static_cast<float>(captain->facing8 % 8) * kQuarterTurn;
        captain->Relocate(facing, point, true, false, false, false, 0);
        captain->Appear(false);
        flags &= ~kCaptainSortied;
    } else if (captain->ownSquad != nullptr && gates[0]->AddSquad(captain->ownSquad) != 0) {
        flags &= ~kCaptainSortied;
    }
    PostMessageValues(kMessageCaptainReturns, {id, static_cast<std::uint32_t>(owner), captain->ownIndex});
}

// ---- effects ---------------------------------------------------------------------------------------------

bool CBattleArea::IsNearPlayer(const float* point) const {
    const CBattleRoster* roster = Roster();
    if (roster == nullptr) return false;
    const std::uint32_t players = IsTwoPlayer() ? 2 : 1;
    for (std::uint32_t p = 0; p < players && p < static_cast<std::uint32_t>(roster->playerTable.count); ++p) {
        const COfficer* officer = roster->GetPlayerOfficer(p);
        const CUnit* unit = officer != nullptr ? officer->GetUnit() : nullptr;
        if (unit == nullptr) continue;
        // Measured on the ground plane; a difference in height is ignored.
        const float dx = unit->position.x - point[0];
        const float dz = unit->position.z - point[2];
        if (dx * dx + dz * dz < kNearPlayerSquared) return true;
    }
    return false;
}

void CBattleArea::SpawnAreaEffects(std::uint16_t row, bool anchorOnly, bool aimAtPlayer) {
    if ((flags & kReleased) != 0) return;
    const CParamDatabase* database = GetParamDatabase();
    const CBattleRoster* roster = Roster();
    if (database == nullptr || roster == nullptr || row >= std::size(database->file12848Table1)) return;
    const std::uint16_t* words = database->file12848Table1[row];
    const std::int32_t effect = words[2];
    // Words 4, 5 and 7 to 9 are read as signed, so 65526 means -10. The angles are in degrees and
    // become radians here.
    const float offset[3] = {static_cast<float>(static_cast<std::int16_t>(words[4])),
                             static_cast<float>(static_cast<std::int16_t>(words[5])), static_cast<float>(words[6])};
    const float angles[3] = {static_cast<std::int16_t>(words[7]) * kDegrees,
                             static_cast<std::int16_t>(words[8]) * kDegrees,
                             static_cast<std::int16_t>(words[9]) * kDegrees};
    // Stays empty unless aiming is asked for, and that sends every effect down the fixed-angle
    // path below.
    const CUnit* inside[2] = {};
    const std::uint32_t players = IsTwoPlayer() ? 2 : 1;
    for (std::uint32_t p = 0; aimAtPlayer && p < players && p < static_cast<std::uint32_t>(roster->playerTable.count);
         ++p) {
        const COfficer* officer = roster->GetPlayerOfficer(p);
        const CUnit* unit = officer != nullptr ? officer->GetUnit() : nullptr;
        if (unit != nullptr && ContainsPoint(unit->position.x, unit->position.z)) inside[p] = unit;
    }
    const auto start = [&](float x, float z) {
        const float point[3] = {x, GroundHeight(x, z) + offset[1], z};
        bool aimed = false;
        // One effect is started per player unit inside the area, so two players can give two at
        // the same point.
        for (const CUnit* unit : inside) {
            if (unit == nullptr) continue;
            // Set before the length test: a unit exactly on the point gets no aimed effect, and
            // the fixed-angle one is left out too.
            aimed = true;
            float d[3] = {unit->position.x - point[0], unit->position.y - point[1], unit->position.z - point[2]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (length <= 0.0f) continue;
            for (float& c : d) c /= length;
            if (std::fabs(d[0]) <= kDirectionEpsilon && std::fabs(d[1]) <= kDirectionEpsilon &&
                std::fabs(d[2]) <= kDirectionEpsilon)
                continue;
            // The effect faces the unit: its z axis along the direction, its y axis as upright as it can be.
            zuno::S_MATRIX44 m = Translation(point[0], point[1], point[2]);
            const float up[3] = {0.0f, 1.0f, 0.0f};
            // Up crossed with the direction: a direction of (0, 0, 1) gives side (1, 0, 0), and
            // top then comes out as (0, 1, 0).
            float side[3] = {up[1] * d[2] - up[2] * d[1], up[2] * d[0] - up[0] * d[2], up[0] * d[1] - up[1] * d[0]};
            const float sideLength = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
            if (sideLength > 0.0f) {
                for (float& c : side) c /= sideLength;
            } else {
                // Straight up or down the cross product is zero and cannot be normalised, so the x
                // axis serves as the side.
                side[0] = 1.0f;
            }
            const float top[3] = {d[1] * side[2] - d[2] * side[1], d[2] * side[0] - d[0] * side[2],
                                  d[0] * side[1] - d[1] * side[0]};
            for (int k = 0; k < 3; ++k) {
                m.m[0][k] = side[k];
                m.m[1][k] = top[k];
                m.m[2][k] = d[k];
            }
            StartEffectAt(effect, m);
        }
        // The fixed-angle effect is started only within 8000 of a player; aimed ones skip that
        // test.
        if (aimed || !IsNearPlayer(point)) return;
        // RotY(angle 2) x RotZ(angle 3) x RotX(angle 1), then the translation (row vectors).
        const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
        const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
        const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
        const float ry[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
        const float rz[9] = {cz, sz, 0, -sz, cz, 0, 0, 0, 1};
        const float rx[9] = {1, 0, 0, 0, cx, sx, 0, -sx, cx};
        float yz[9] = {};
        float r[9] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) yz[3 * i + j] += ry[3 * i + k] * rz[3 * k + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[3 * i + j] += yz[3 * i + k] * rx[3 * k + j];
        zuno::S_MATRIX44 m = Translation(point[0], point[1], point[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = r[3 * i + j];
        StartEffectAt(effect, m);
    };
    if (anchorOnly) {
        // The anchor variant uses only the height of the offset, which start adds; the x and z
        // parts apply to cells alone.
        start((anchor[0] + 1) * kAreaCellSize, (anchor[1] + 1) * kAreaCellSize);
        return;
    }
    // Keeps the loop within the cells array whatever cellCount holds.
    const std::int32_t count = std::clamp<std::int32_t>(cellCount, 0, kMaxCells);
    for (std::int32_t i = 0; i < count; ++i) {
        // A cell with a zero in either coordinate is passed over.
        if (cells[i][0] == 0 || cells[i][1] == 0) continue;
        start(cells[i][0] * kNavigationCellSize + offset[0], cells[i][1] * kNavigationCellSize + offset[2]);
    }
}

// ---- the squad's side ------------------------------------------------------------------------------------

void CSquad::OnAreaLost() {
    const COfficer* officer = leader;
    // This flag lets a squad be marked without being deactivated.
    const bool keeps = officer != nullptr && officer->HasExtFlagBit(kExtKeepsSquad) != 0;
    const auto hold = [this] {
        orderClock = 0.0f;
        flags2 |= kAreaChangedHands;
    };
    if ((flags & kSpawned) != 0) {
        // A spawned squad led in person by an officer of a kind other than 4 carries on untouched.
        // Other spawned squads are marked but stay active.
        if ((flags & kOfficerLed) != 0 && officer != nullptr && officer->kind != 4) return;
        hold();
        return;
    }
    if ((flags & kOfficerLed) != 0) {
        if (officer != nullptr && officer->kind == 4) hold();
        // The mark may also come from an earlier loss, so an officer's squad of another kind can
        // be deactivated here as well.
        if ((flags2 & kAreaChangedHands) != 0 && !keeps) Deactivate();
        return;
    }
    hold();
    // An unspawned squad without an officer in person is marked and taken out of play at once,
    // unless its leader keeps it.
    if (!keeps) Deactivate();
}
