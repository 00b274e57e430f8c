// The mission-event actions that change one officer's settings or act around it.
#include "game/event/event_action.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/event/event_action_local.h"
#include "game/event/event_action_officer_move.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_effect.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

using event_action::BodyOf;
using event_action::Seconds;

// Radians in 45 degrees; SetOfficerFacing multiplies it by a whole direction number, so direction
// 2 is a quarter turn and direction 4 a half turn.
constexpr float kEighthTurn = 0.785398163f;

// Extended bits whose change the officer's body must take at once.
constexpr std::uint32_t kBitMembers = 1;
constexpr std::uint32_t kBitBodyMark = 13;
constexpr std::uint32_t kBitMarkA = 15;
constexpr std::uint32_t kBitMarkB = 23;
constexpr std::uint32_t kBitMarkC = 24;
constexpr std::uint32_t kBitTargetTag = 31;
constexpr std::uint32_t kBitAreaLink = 33;
constexpr std::uint32_t kBitName = 35;
constexpr std::uint32_t kBitCommander = 47;
constexpr std::uint32_t kBitSquadRelink = 52;
constexpr std::uint32_t kBitTrackedOnly = 54;
// What bits 15, 23 and 24 mirror in the first word of set A.
constexpr std::uint64_t kExtMarkMirror = 0x1000;
// The target tag a clear of bit 31 lifts from a follower.
constexpr std::uint32_t kGaugeTargetTag = COfficer::kGaugeTargetTag;
// Second-word bits 0 and 2: the body is out, and a pending defeat.
constexpr std::uint64_t kStateBodyOut = COfficer::kStateBodyOut;
// A clear of extended bit 23 swaps the body-out bit for this one, so the two are handled as a pair
// there.
constexpr std::uint64_t kStateDefeatPending = COfficer::kStateDefeatPending;
// Both move bits as one mask, so that ClearOfficerRouteMode drops them in a single step and leaves
// the rest of the state word as it was.
constexpr std::uint64_t kStateMoveBits = COfficer::kStateMoveA | COfficer::kStateMoveB;

// Behaviours that keep an officer from taking a leader, and the one that follows its own team only.
constexpr std::uint8_t kBehaviourHoldArea = 2;
constexpr std::uint8_t kBehaviourHalt = 3;
constexpr std::uint8_t kBehaviourAreaBound = 6;
constexpr std::uint8_t kBehaviourEscort = 5;

// Only these two operations are named; DeployOrWithdrawOfficer takes any other number as a plain
// withdrawal.
constexpr std::uint16_t kOperationDeploy = 0;
constexpr std::uint16_t kOperationRetreat = 2;

constexpr std::uint32_t kControllerRefresh = CUnitController::kStateOfficerRefresh;
constexpr std::uint32_t kControllerHealthChanged = CUnitController::kStateHealthChanged;

// Only raises a request bit in the controller's state. An officer without a body is passed over,
// so callers need not check first.
void FlagBodyForRefresh(const COfficer& officer) {
    if (CUnitController* body = BodyOf(officer)) body->state |= kControllerRefresh;
}

// A body the events may heal: not a player's character, with a unit still standing (a defeated unit can
// no longer be hurt or healed).
bool IsHealableBody(const CUnitController* member) {
    return member != nullptr && (member->state & CUnitController::kStatePlayerCharacter) == 0 &&
           member->unit != nullptr && !member->unit->IsDefeated();
}

// The member's health moves by percent of its maximum, within 1 and the maximum; the trail keeps the old
// value so that the health bar shows the change. Answers the new health.
std::int32_t ChangeMemberHealth(CUnitController& member, std::int32_t percent) {
    // The upper bound must not fall below the lower bound of 1, or std::clamp would have undefined
    // behaviour; a maximum of zero therefore gives the range 1 to 1.
    const std::int32_t top = std::max(member.maxHealth, 1);
    // The sum is done in 64 bits so that a large maximum times the percent cannot overflow. The
    // division drops the fraction toward zero: health 50, maximum 333 and percent -10 give 50 - 33
    // = 17.
    const std::int64_t raised = std::int64_t{member.health} + std::int64_t{percent} * member.maxHealth / 100;
    // The floor of 1 means that a negative percent can wear a member down but never defeat it
    // through this value.
    const std::int32_t now = static_cast<std::int32_t>(std::clamp<std::int64_t>(raised, 1, top));
    // This has to come before ApplyHealth, because it hands over the health from before the
    // change.
    member.SetPeakHealth(member.health);
    member.ApplyHealth(nullptr, now, 0);
    member.state |= kControllerHealthChanged;
    return now;
}

}  // namespace

// ---- squad health scaling ----

namespace {

// The squad's strength moves by percent of its maximum, within 1 and the maximum; its reserve stays.
void AddPercentOfStrength(CSquad& squad, std::int32_t percent) {
    // The product and sum are 64-bit, and the percent is taken of the maximum, not of the current
    // strength: strength 80, maximum 200 and percent 25 give 130.
    const std::int64_t strength = std::int64_t{squad.leaderStrength} + std::int64_t{squad.leaderMax} * percent / 100;
    // This clamp only makes the narrowing to 32 bits well defined; it does not itself impose the
    // range from 1 to the maximum.
    squad.SetLeaderStrength(static_cast<std::int32_t>(std::clamp<std::int64_t>(strength, INT32_MIN, INT32_MAX)));
}

}  // namespace

// For squads that do not track members. Leader and pool each move by the percent of their own
// maximum: with maxima of 200 and 1000, a percent of -25 asks for -50 and -250.
void ScaleSquadStrength(CSquad& squad, std::int32_t percent) {
    AddPercentOfStrength(squad, percent);
    squad.AddPoolStrength(static_cast<std::int32_t>(std::int64_t{squad.poolMax} * percent / 100));
}

// For squads that track members. Each standing member is changed on its own, and the squad's
// totals are then corrected by what really happened to that member, so totals and bodies move
// together.
void ScaleTrackedMembersHealth(CSquad& squad, std::int32_t percent) {
    // Slot 0 comes on top of memberCount, hence the extra one; the cap keeps the loop inside the
    // members array even when the count is at its largest.
    const std::uint32_t slots = std::min<std::uint32_t>(squad.memberCount + 1u, CSquad::kSlots);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        CUnitController* member = squad.members[slot];
        // Defeat is tested on the controller here and on the unit in the next line; either one is
        // enough to leave the member and the squad's totals untouched.
        if (member == nullptr || (member->state & CUnitController::kStateDefeated) != 0) continue;
        if (member->unit == nullptr || member->unit->IsDefeated()) continue;
        // Read before the change, because the pool below needs the difference between old and new
        // health.
        const std::int32_t old = member->health;
        const std::int32_t now = ChangeMemberHealth(*member, percent);
        // The representative's health is mirrored in the leader strength, not in the pool. The old
        // strength is saved first, since the next assignment overwrites it.
        if ((member->state & CUnitController::kStateRepresentative) != 0) {
            squad.leaderPrevious = squad.leaderStrength;
            squad.leaderStrength = now;
        } else {
            // The pool takes the change after clamping, not the nominal percent: a member at 30 of
            // 100 hit by -50 percent ends at 1, so the pool loses 29, not 50.
            squad.poolStrength += now - old;
        }
    }
}

// ---- type 3 ----

int SetOfficerTeam::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    team = GetParam(2);
    return 1;
}

int SetOfficerTeam::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerTeam::Apply(COfficer* officer) {
    // Only the low eight bits of the parameter reach SetTeam, so 258 would act as team 2.
    if (officer != nullptr) officer->SetTeam(static_cast<std::uint8_t>(team));
}

// ---- type 4 ----

int SetOfficerExtFlag::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    bit = GetParam(2);
    set = GetParam(3);
    setSelector = GetParam(4);
    return 1;
}

int SetOfficerExtFlag::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// Works in two stages: the bit is first written to the extended sets, then the switch carries out
// whatever else depends on that bit. The cases rely on the sets being up to date already.
void SetOfficerExtFlag::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // A bit number at or beyond kBits yields an empty mask, so the writes below change neither set
    // and no oversized shift is made.
    const std::uint64_t mask = bit < kBits ? std::uint64_t{1} << bit : 0;
    // This is a reference, so later writes to it, including those in the switch, land in the
    // officer's own set. A nonzero selector means set A.
    std::uint64_t& chosen = setSelector != 0 ? officer->extA : officer->extB;
    const bool setting = set == 1;
    if (setting) {
        chosen |= mask;
    } else {
        // Setting and clearing are not symmetric: a set touches only the chosen set, while a clear
        // takes the bit from set B in every case and from set A as well when that is selected.
        officer->extB &= ~mask;
        if (setSelector != 0) officer->extA &= ~mask;
    }
    switch (bit) {
    case kBitMembers:
        officer->FlagUnitsForRefresh(setSelector != 0);
        break;
    case kBitBodyMark:
        // Setting it also shows the unit's marked parts now, and again at its next update.
        if (setting) {
            if (CUnit* unit = officer->GetUnit()) {
                unit->oneShotFlags |= CUnit::kOneShotShowA;
                unit->model.SetPartDisplayBit(CUnitModel::kPartBit2, true);
            }
        }
        FlagBodyForRefresh(*officer);
        break;
    case 11:
    case 12:
    case 16:
    case 17:
        FlagBodyForRefresh(*officer);
        break;
    case kBitMarkA:
    case kBitMarkB:
    case kBitMarkC:
        // The mirror lives in set A whichever set was chosen. Setting bit 15 with selector 0 puts
        // bit 15 in set B and 0x1000, which is bit 12, in set A.
        if (setting) {
            officer->extA |= kExtMarkMirror;
        } else {
            officer->extA &= ~kExtMarkMirror;
            // Bit 23 going also turns a body-out mark into a pending defeat.
            if (bit == kBitMarkB && officer->HasState(kStateBodyOut) != 0) {
                officer->state &= ~kStateBodyOut;
                officer->state |= kStateDefeatPending;
            }
        }
        FlagBodyForRefresh(*officer);
        break;
    case kBitTargetTag:
        if (!setting && officer->IsLeader() == 0) officer->gaugeFlags &= ~kGaugeTargetTag;
        break;
    case kBitAreaLink:
        // Only a clear has a side effect: the area link in the state word goes with the bit, while
        // a set leaves that word alone.
        if (!setting) officer->state &= ~COfficer::kStateAreaLinked;
        break;
    case kBitName:
        // Runs for a set and a clear alike, after the bit has changed.
        officer->ApplyNameToLeader();
        break;
    case kBitCommander:
        // Keeps the leader bit of the state word in step with this flag, whichever set the flag
        // was written to.
        if (setting) {
            officer->state |= COfficer::kStateLeader;
        } else {
            officer->state &= ~COfficer::kStateLeader;
        }
        break;
    case kBitSquadRelink:
        if (!setting) {
            // The mark to be lifted sits on the squads, not on the officer, so a clear has to
            // visit each squad and pass over empty entries.
            for (std::uint32_t i = 0; i < officer->GetSquadCount(); ++i) {
                if (CSquad* squad = officer->GetSquad(i)) squad->flags2 &= ~CSquad::kAreaChangedHands;
            }
        }
        break;
    case kBitTrackedOnly:
        if (setting) {
            // Only troops that stand as their own members take the flag.
            if (officer->ownSquad != nullptr && officer->ownSquad->TracksMembers() == 0) {
                // The bit was already written above, so refusing means taking it out again; the
                // mission counts the refusal. An officer with no squad of its own is not refused.
                chosen &= ~mask;
                if (CBattleMission* mission = GetBattleMission()) ++mission->refusedOfficerFlags;
            }
        } else if (IsOnlinePlay() && !event_action::OnlineHost()) {
            // The guest keeps the flag; the host decides when it goes.
            chosen |= mask;
        }
        break;
    default:
        break;
    }
}

// ---- type 5 ----

int ChangeOfficerHealth::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    mode = GetParam(3);
    selector = GetParam(4);
    // The low 16 bits are read as a signed number, so a parameter of 65486 becomes -50 before the
    // clamp limits it.
    percent = std::clamp<std::int32_t>(static_cast<std::int16_t>(GetParam(2)), kLowestPercent, kHighestPercent);
    return 1;
}

int ChangeOfficerHealth::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// Mode 1 touches only the leading part of the officer's own squad; any other mode goes through all
// the officer's squads. Selector 1 leaves out squads that track members, in both modes.
void ChangeOfficerHealth::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    if (mode == 1) {
        CSquad* squad = officer->ownSquad;
        if (squad == nullptr) return;
        // Without tracked members there is no body to change, so the leader strength moves
        // directly and the pool stays as it is.
        if (squad->TracksMembers() == 0) {
            AddPercentOfStrength(*squad, percent);
            return;
        }
        if (selector == 1) return;
        CUnitController* body = squad->members[0];
        if (!IsHealableBody(body)) return;
        const std::int32_t now = ChangeMemberHealth(*body, percent);
        // The leader strength is a copy of the representative's health, so it must follow the
        // body; a body without that mark leaves the squad's numbers alone.
        if ((body->state & CUnitController::kStateRepresentative) != 0) {
            squad->leaderPrevious = squad->leaderStrength;
            squad->leaderStrength = now;
        }
        return;
    }
    for (std::uint32_t i = 0; i < officer->GetSquadCount(); ++i) {
        CSquad* squad = officer->GetSquad(i);
        if (squad == nullptr) continue;
        if (squad->TracksMembers() == 0) {
            ScaleSquadStrength(*squad, percent);
        } else if (selector != 1) {
            ScaleTrackedMembersHealth(*squad, percent);
        }
    }
}

// ---- type 6 ----

int SetOfficerBehaviour::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = GetParam(2);
    return 1;
}

int SetOfficerBehaviour::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerBehaviour::Apply(COfficer* officer) {
    // The value goes to moodClass. The behaviour field, which SetOfficerLeader tests, is not
    // written here; SetOfficerRole is the action that calls SetBehaviour.
    if (officer != nullptr) officer->moodClass = static_cast<std::uint8_t>(value);
}

// ---- type 7 ----

int SetOfficerSquadRate::Init(const std::uint8_t* /*entry*/) {
    // The parameter order differs from most actions here: the selector comes first and the officer
    // second.
    officerIndex = GetOfficerParam(2);
    selector = GetParam(1);
    percent = std::min(GetParam(3), kMaxPercent);
    return 1;
}

int SetOfficerSquadRate::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerSquadRate::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The percent becomes a plain factor, so 100 is 1.0, 50 is 0.5 and 0 gives a factor of zero.
    // It replaces the squad's old factor and does not multiply it.
    const float rate = static_cast<float>(percent) / 100.0f;
    for (std::uint32_t i = 0; i < officer->GetSquadCount(); ++i) {
        CSquad* squad = officer->GetSquad(i);
        if (squad == nullptr) continue;
        if (selector != 0) {
            squad->damageTakenScale = rate;
        } else {
            squad->damageDealtScale = rate;
        }
    }
}

// ---- type 9 ----

int SetOfficerRole::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    role = GetParam(2);
    return 1;
}

int SetOfficerRole::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerRole::Apply(COfficer* officer) {
    if (officer != nullptr) officer->SetBehaviour(static_cast<std::uint8_t>(role));
}

// ---- types 10 and 38 ----

int SetOfficerLeader::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    leaderIndex = GetOfficerParam(2);
    return 1;
}

int SetOfficerLeader::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// Looks the index up straight in the roster, without ResolveActionOfficer, and serves only the
// team test. Null means that there is no roster or no such officer.
COfficer* SetOfficerLeader::NamedLeader() const {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetOfficer(leaderIndex) : nullptr;
}

// All refusals are decided before ClearLeader, so an officer that is refused keeps the leader it
// has.
void SetOfficerLeader::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    const std::uint8_t behaviour = officer->behaviour;
    if (behaviour == kBehaviourHoldArea || behaviour == kBehaviourHalt || behaviour == kBehaviourAreaBound) return;
    if (behaviour == kBehaviourEscort) {
        // An escort accepts only a leader of its own team, and an index that names nobody counts
        // as a refusal.
        const COfficer* named = NamedLeader();
        if (named == nullptr || named->team != officer->team) return;
    }
    // The old leader goes before the new one is resolved. If that lookup then finds nobody, the
    // officer is left without a leader and gets no move order.
    officer->ClearLeader();
    // The placeholder names the first player's officer whoever runs the event.
    COfficer* leader = ResolveActionOfficer(leaderIndex, 1);
    if (leader == nullptr) return;
    officer->SetLeader(leader, true);
    // The order is marked only once the leader is in place; both the order number and the state
    // bit are written together.
    officer->eventOrder = 1;
    officer->state |= COfficer::kStateMoveOrder;
}

int SetOfficerLeaderWithMode::Init(const std::uint8_t* entry) {
    SetOfficerLeader::Init(entry);
    mode = GetParam(3);
    return 1;
}

// The base Apply returns nothing, so this method cannot learn that an escort was refused. The team
// test is repeated here to keep the route mode from changing in that case.
void SetOfficerLeaderWithMode::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    if (officer->behaviour == kBehaviourEscort) {
        const COfficer* named = NamedLeader();
        if (named == nullptr || named->team != officer->team) return;
    }
    SetOfficerLeader::Apply(officer);
    officer_move::ApplyRouteMode(*officer, mode);
}

// ---- type 20 ----

int DeployOrWithdrawOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    operation = GetParam(2);
    delay = Seconds(GetParam(3));
    return 1;
}

int DeployOrWithdrawOfficer::Execute(std::uint8_t mask) {
    // The delay is handed to the shared delayed path, and Tick passes each step on to
    // TickThenApply with the officer's index.
    return DelayedExecute(mask, delay);
}

int DeployOrWithdrawOfficer::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

// Operation 0 brings the officer in, 2 starts a retreat, and every other number, 1 or 3 for
// example, withdraws it.
void DeployOrWithdrawOfficer::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    if (operation == kOperationDeploy) {
        officer->Appear(false);
    } else if (operation == kOperationRetreat) {
        officer->BeginRetreat(false, false);
    } else {
        officer->Withdraw();
    }
}

// ---- type 41 ----

int ClearOfficerRouteMode::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int ClearOfficerRouteMode::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void ClearOfficerRouteMode::Apply(COfficer* officer) {
    // Clears both move bits whichever of them is set, so repeating the action does no harm.
    if (officer != nullptr) officer->state &= ~kStateMoveBits;
}

// ---- type 54 ----

int WithdrawOfficerOnline::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    withdrawMode = GetParam(2);
    unused = GetParam(3);
    // Fixed when the action is read in: offline play gets zero, which makes Execute finish the
    // action at once without queueing it.
    delay = IsOnlinePlay() ? kOnlineDelay : 0.0f;
    return 1;
}

// In online play the battle is marked as ended and any withdrawal is made right here; the delay
// only decides how long the action then stays alive. Execute answers 1 whether it finished or was
// queued.
int WithdrawOfficerOnline::Execute(std::uint8_t mask) {
    playerMask = mask;
    // Reloaded from the stored delay each time, because Tick counts this copy down.
    delayLeft = delay;
    CBattleMission* mission = GetBattleMission();
    // The pause doubles as a latch: once handlersPaused is set, a further run neither writes the
    // ended flag nor withdraws the officer again.
    if (IsOnlinePlay() && mission != nullptr && mission->handlersPaused == 0) {
        mission->handlersPaused = 1;
        if (CProgressRecord* record = GetProgressRecord())
            record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() | SOnlineFlags::kBattleEnded);
        if (withdrawMode == 1) {
            if (COfficer* officer = ResolveActionOfficer(officerIndex, playerMask)) officer->Withdraw();
        }
    }
    // A comparison with a small tolerance stands in for a test against exactly zero. Tick's answer
    // is not needed here, since the action was never added to the mission.
    if (delayLeft >= -kDelayEpsilon && delayLeft <= kDelayEpsilon) {
        Tick(0.0f);
        return 1;
    }
    if (mission != nullptr) mission->AddRunningAction(this);
    return 1;
}

// Answers 0 while the action should go on and 1 when it is done. Once the time is up, modes 0 and
// 1 finish, and so does any mode whose officer can no longer be resolved.
int WithdrawOfficerOnline::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    // Any other mode waits for the battle's end to take the action away.
    if (ResolveActionOfficer(officerIndex, playerMask) == nullptr || withdrawMode <= 1) return 1;
    return 0;
}

// ---- type 64 ----

int GrantOfficerEffect::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    kind = GetParam(2);
    targetX = GetParam(3);
    targetZ = GetParam(4);
    secondOfficer = GetOfficerParam(5);
    sizeClass = GetParam(6);
    row = GetParam(7);
    // This value and the two volley times are given in tenths, so a parameter of 25 becomes 2.5.
    endValue = static_cast<float>(GetParam(10)) / 10.0f;
    spread = GetParam(11);
    volleyInterval = static_cast<float>(GetParam(8)) / 10.0f;
    volleyJitter = static_cast<float>(GetParam(9)) / 10.0f;
    volleySize = static_cast<std::uint8_t>(GetParam(12));
    fourVolleys = GetParam(13);
    return 1;
}

// The effect kind decides how the target is described; an unknown kind, a missing roster or a
// missing owner adds nothing and still answers 1.
int GrantOfficerEffect::Execute(std::uint8_t /*mask*/) {
    CBattleRoster* roster = GetBattleRoster();
    const COfficer* owner = ResolveActionOfficer(officerIndex, playerMask);
    if (roster == nullptr || owner == nullptr) return 1;
    // Holds the settings common to three of the kinds, leaving only target kind and size to the
    // caller. It may answer null, so the result is tested before a target is written to it.
    const auto add = [&](std::int32_t targetKind, std::int32_t size) {
        return roster->AddOfficerEffect(1, owner->ownIndex, targetKind, size, row, endValue, spread, volleyInterval,
                                        volleyJitter, volleySize, static_cast<std::uint8_t>(fourVolleys));
    };
    switch (kind) {
    case COfficerEffect::kTargetCell:
        if (COfficerEffect* effect = add(COfficerEffect::kTargetCell, sizeClass)) {
            effect->targetX = targetX;
            effect->targetZ = targetZ;
        }
        break;
    case COfficerEffect::kTargetOfficer: {
        const COfficer* target = ResolveActionOfficer(secondOfficer, playerMask);
        // The target is checked before the effect is added, so a missing officer or one with
        // either state bit leaves no half-filled effect behind.
        if (target == nullptr || target->HasStateBit5() != 0 || target->HasStateBit4() != 0) break;
        if (COfficerEffect* effect = add(COfficerEffect::kTargetOfficer, sizeClass))
            effect->targetX = static_cast<std::int32_t>(target->ownIndex);
        break;
    }
    case COfficerEffect::kTargetAreas:
        // The size parameter is ignored for this kind: kSizeClasses is passed in its place, and no
        // target fields are filled in.
        add(COfficerEffect::kTargetAreas, COfficerEffect::kSizeClasses);
        break;
    case COfficerEffect::kTargetField:
        // The field-wide kind has its own roster call, which takes neither a size nor a target.
        roster->AddFieldWideOfficerEffect(1, owner->ownIndex, row, endValue, spread, volleyInterval, volleyJitter,
                                          volleySize, static_cast<std::uint8_t>(fourVolleys));
        break;
    default:
        break;
    }
    return 1;
}

// ---- type 79 ----

int SetOfficerFacing::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = GetParam(2);
    slot = GetParam(3);
    direction = GetParam(4);
    anchorX = GetParam(5);
    unused = GetParam(6);
    anchorZ = GetParam(7);
    return 1;
}

int SetOfficerFacing::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// Writes the direction twice, once as the officer's general stance and once for the chosen slot,
// then stores the anchor and raises the order bit after all the values are in place.
void SetOfficerFacing::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    float dir[2] = {0.0f, 0.0f};
    // Without a direction the vector stays (0, 0), and that zero vector is still stored below,
    // replacing any earlier facing.
    if (direction != kNoDirection) {
        // (1, 0, 0) turned about the vertical axis: x = cos, z = -sin.
        const float angle = static_cast<float>(direction) * kEighthTurn;
        // Direction 2 gives an angle of about 1.571, so x is about 0 and z is -1; direction 4
        // gives x = -1 and z about 0.
        dir[0] = std::cos(angle);
        dir[1] = -std::sin(angle);
    }
    officer->stanceDir[0] = dir[0];
    officer->stanceDir[1] = dir[1];
    // Slot 1 addresses the unit; any other number addresses the members, and the side not chosen
    // keeps its earlier stance.
    if (slot == 1) {
        officer->unitStance = value;
        officer->unitStanceDir[0] = dir[0];
        officer->unitStanceDir[1] = dir[1];
    } else {
        officer->memberStance = value;
        officer->memberStanceDir[0] = dir[0];
        officer->memberStanceDir[1] = dir[1];
    }
    officer->stanceAnchor[0] = static_cast<float>(anchorX);
    officer->stanceAnchor[1] = static_cast<float>(anchorZ);
    officer->state |= COfficer::kStateStanceOrder;
}

// ---- type 80 ----

int CueOfficerUnit::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int CueOfficerUnit::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void CueOfficerUnit::Apply(COfficer* officer) {
    CStageFrameDriver* driver = GetStageFrameDriver();
    CUnit* unit = officer != nullptr ? officer->GetUnit() : nullptr;
    // The fade needs both the driver and a unit on the field; if either is missing the cue is
    // dropped and not kept for later.
    if (driver != nullptr && unit != nullptr) driver->StartWhiteFade(unit);
}

// ---- type 84 ----

int SetPlayerOfficersExtFlag46::Init(const std::uint8_t* /*entry*/) {
    operation = GetParam(1);
    return 1;
}

// Operation 1 sets the flag, 2 clears it and 0 evens up the special gauge. It acts on the players'
// own officers, so no officer index is read.
int SetPlayerOfficersExtFlag46::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    const std::uint32_t players = event_action::TwoPlayerGame() ? 2 : 1;
    for (std::uint32_t p = 0; p < players; ++p) {
        const CBattlePlayer* player = roster->GetPlayer(p);
        COfficer* officer = player != nullptr ? player->officer : nullptr;
        // A player who fails any of these checks is skipped alone; the loop still goes on to the
        // second player.
        if (officer == nullptr || officer->ownSquad == nullptr || officer->ownSquad->TracksMembers() == 0) continue;
        CUnitController* body = officer->ownSquad->members[0];
        // Slot 0 must be an undefeated representative, otherwise neither the flag nor the gauge is
        // touched.
        if (body == nullptr || (body->state & CUnitController::kStateDefeated) != 0 ||
            (body->state & CUnitController::kStateRepresentative) == 0)
            continue;
        if (body->unit == nullptr || body->unit->IsDefeated()) continue;
        constexpr std::uint64_t kMask = std::uint64_t{1} << kBit;
        if (operation == 1) officer->extA |= kMask;
        if (operation == 2) officer->extA &= ~kMask;
        // The accumulator is set to the gauge's present value, so after this the two are equal.
        if (operation == 0) body->unit->status.specialGaugeAccumulator = body->unit->status.specialGauge;
        body->state |= kControllerRefresh;
    }
    return 1;
}

// ---- type 90 ----

int SetOfficerUnitValue::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = static_cast<std::uint8_t>(GetParam(2));
    return 1;
}

int SetOfficerUnitValue::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerUnitValue::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // Stored on the officer first, so the value is kept even when there is no body to take it.
    officer->unitTag = value;
    // The body of its own squad's leading member takes the same setting.
    const CSquad* squad = officer->ownSquad;
    if (squad == nullptr || squad->TracksMembers() == 0) return;
    const CUnitController* leader = squad->members[0];
    if (leader != nullptr && leader->unit != nullptr) leader->unit->unitSetting = value;
}

// ---- type 93 ----

int QueuePlayerRequest::Init(const std::uint8_t* /*entry*/) {
    request = GetParam(1);
    first = GetParam(2);
    second = GetParam(3);
    value = GetParam(4);
    return 1;
}

int QueuePlayerRequest::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    const std::uint32_t players = event_action::TwoPlayerGame() ? 2 : 1;
    for (std::uint32_t p = 0; p < players; ++p) {
        // Both switches count as on only when the parameter is exactly 1; a 2 is passed on as 0.
        if (CBattlePlayer* player = roster->GetPlayer(p))
            player->QueueAreaEffect(request, first == 1 ? 1 : 0, second == 1 ? 1 : 0, value);
    }
    return 1;
}

// ---- type 100 ----

int SetOfficerTuningBytes::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    // Parameters 2 to 5 fill bytes 0 to 3, each cut to its low eight bits.
    for (std::uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(GetParam(2 + i));
    return 1;
}

int SetOfficerTuningBytes::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SetOfficerTuningBytes::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The four bytes are split in pairs: parameters 2 and 3 go to group A, 4 and 5 to group B.
    officer->eventBytesA[0] = bytes[0];
    officer->eventBytesA[1] = bytes[1];
    officer->eventBytesB[0] = bytes[2];
    officer->eventBytesB[1] = bytes[3];
}

// ---- type 206 ----

int SpawnPropsAtOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    propType = GetParam(2);
    count = GetParam(3);
    return 1;
}

int SpawnPropsAtOfficer::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SpawnPropsAtOfficer::Apply(COfficer* officer) {
    CBattleManager* battle = GetBattleManager();
    if (officer == nullptr || battle == nullptr) return;
    // Both numbers are narrowed to signed 16 bits on the way, so a prop type of 65535 would arrive
    // as -1.
    battle->SpawnPropsAround(officer, static_cast<std::int16_t>(propType), static_cast<std::int16_t>(count));
}
