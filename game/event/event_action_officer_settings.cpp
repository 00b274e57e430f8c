/*
 * Each action here works in two steps: Init reads the event's parameters into members, and Execute
 * passes the stored officer index to a base-class helper that runs Apply on the officer found.
 * Apply does the change and returns without effect when it gets no officer. The three base classes
 * stack their parameters, so a derived Init calls its parent's first and then reads its own. Some
 * changes are written straight to the officer, while others also mark unit controllers, which take
 * the new value at their next refresh.
 */
#include "game/event/event_action_officer_settings.h"

#include <cstdint>

#include "game/battle/battle_mission.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"

namespace {

using event_action::BodyOf;

// The tuning values whose product is a promoted officer's strength: T(4) for team 0, T(3) for the others.
constexpr std::int32_t kTeam0StrengthValue = 4;
constexpr std::int32_t kOtherStrengthValue = 3;

// The shift is done in 64 bits because the extended flag set is used beyond bit 31: kFrozenBit is
// 40, and shifting a 32-bit one that far is undefined. n has to stay below 64.
std::uint64_t Bit(std::uint32_t n) {
    return std::uint64_t{1} << n;
}

template <class Visit>
void ForEachRingSquad(const COfficer& officer, Visit&& visit) {
    // Empty ring entries are skipped, so a visitor gets a reference and needs no null test. The
    // officer's ownSquad is not looked up here; SetOfficerGuard handles it separately.
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        if (CSquad* squad = officer.GetSquad(i)) visit(*squad);
    }
}

// Members 0 .. memberCount, within the squad's slots.
template <class Visit>
void ForEachMemberSlot(CSquad& squad, Visit&& visit) {
    // The upper bound is inclusive: a memberCount of 3 visits slots 0, 1, 2 and 3. The second test
    // keeps the walk inside the array when memberCount reaches kSlots.
    for (std::uint32_t slot = 0; slot <= squad.memberCount && slot < CSquad::kSlots; ++slot) {
        if (CUnitController* member = squad.members[slot]) visit(*member);
    }
}

// A standing member takes the officer's settings at its next refresh.
void RefreshStandingMembers(CSquad& squad) {
    ForEachMemberSlot(squad, [](CUnitController& member) {
        // Both the controller's state and the unit must say the member still stands. The refresh
        // is only requested here by setting a bit, so marking the same member twice changes
        // nothing more.
        if ((member.state & CUnitController::kStateDefeated) != 0) return;
        if (member.unit != nullptr && !member.unit->IsDefeated()) member.state |= CUnitController::kStateOfficerRefresh;
    });
}

}  // namespace

// The raw entry is not needed, since the parameters come through the GetParam helpers. Classes
// that override Init call this one to have officerIndex filled in.
int COfficerAction::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

// The mask handed in is ignored; FlagOfficerSquadLeaderB overrides this to pass it on.
int COfficerAction::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

int COfficerValueAction::Init(const std::uint8_t* entry) {
    COfficerAction::Init(entry);
    value = GetParam(2);
    return 1;
}

int COfficerTwoValuesAction::Init(const std::uint8_t* entry) {
    COfficerValueAction::Init(entry);
    second = GetParam(3);
    return 1;
}

void SetOfficerUnitByteA::Apply(COfficer* officer) {
    // The field is one byte, so only the low byte of P2 is kept: 300 is stored as 44.
    if (officer != nullptr) officer->unitByteA = static_cast<std::uint8_t>(value);
}

void SetOfficerExtFlag21::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    if (value == 1) {
        officer->extA |= Bit(kBit);
    } else {
        officer->extA &= ~Bit(kBit);
    }
}

void RaiseOfficerWeight::Apply(COfficer* officer) {
    // This is the same field SetOfficerLevel starts from in add mode. With 30 still in it, a later
    // raise by 1 computes 31 and is capped at 6.
    if (officer != nullptr) officer->strengthValue = kWeight;
}

void ClearOfficerEffects::Apply(COfficer* officer) {
    CBattleRoster* roster = GetBattleRoster();
    // The roster is given the ownIndex of the officer that was found, not the action's
    // officerIndex, which counts from the group's first officer.
    if (officer != nullptr && roster != nullptr) roster->RemoveOfficerEffects(officer->ownIndex);
}

void FlagOfficerSquadLeader::Apply(COfficer* officer) {
    CUnitController* body = officer != nullptr ? BodyOf(*officer) : nullptr;
    if (body == nullptr) return;
    // The chosen bit is only added. Running the action once with 1 and once with another value
    // leaves both bits set, as neither branch clears the other's.
    body->state |= value == 1 ? CUnitController::kStateMirror2000A : CUnitController::kStateMirror2000B;
}

void SetOfficerSquadPace::Apply(COfficer* officer) {
    if (officer != nullptr) officer->moveClass = static_cast<std::uint8_t>(value);
}

void SetOfficerLinkByte::Apply(COfficer* officer) {
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr || officer->HasExtFlagBit(kBit) == 0) return;
    // P2 values below the commander count leave the officer unchanged. With 8 commanders, 7 is
    // ignored and 8 is stored.
    if (value < static_cast<std::uint32_t>(roster->commanders.count)) return;
    officer->targetGate = static_cast<std::uint8_t>(value);
    // The gate number and the bound flag are written together, after all tests have passed, so a
    // refused value disturbs neither an earlier gate nor its flag.
    officer->state |= COfficer::kStateGateBound;
}

void SetOfficerSpeechByte::Apply(COfficer* officer) {
    if (officer != nullptr) officer->speechByte = static_cast<std::uint8_t>(value);
}

void SetOfficerTagA::Apply(COfficer* officer) {
    if (officer != nullptr) officer->eventGroupA = static_cast<std::uint8_t>(value);
}

void SetOfficerTagB::Apply(COfficer* officer) {
    if (officer != nullptr) officer->eventGroupB = static_cast<std::uint8_t>(value);
}

void SetOfficerStageByte::Apply(COfficer* officer) {
    if (officer != nullptr) officer->stageByte = static_cast<std::uint8_t>(value);
}

void SetOfficerExtFlag29::Apply(COfficer* officer) {
    if (officer != nullptr) officer->extA |= Bit(kBit);
}

void SetOfficerScriptFlag::Apply(COfficer* officer) {
    // The range test must come before the shift, because shifting a 32-bit value by 32 or more is
    // undefined. A P2 of 5 gives the mask 0x20.
    if (officer == nullptr || value >= kBits) return;
    const std::uint32_t mask = std::uint32_t{1} << value;
    if (second == 1) {
        officer->scriptFlags |= mask;
    } else {
        officer->scriptFlags &= ~mask;
    }
}

void SetOfficerGuard::Apply(COfficer* officer) {
    // Officers for which IsPlayerOfficer is nonzero keep their guard byte, and none of their
    // squads is marked for a refresh.
    if (officer == nullptr || officer->IsPlayerOfficer() != 0) return;
    // With P3 other than 1 the byte becomes 0 whatever P2 holds. It is written before the members
    // are marked, so a refresh that follows finds the new value.
    officer->guardByte = second == 1 ? static_cast<std::uint8_t>(value) : 0;
    if (officer->ownSquad != nullptr) RefreshStandingMembers(*officer->ownSquad);
    ForEachRingSquad(*officer, RefreshStandingMembers);
}

int SetOfficerLevel::Init(const std::uint8_t* entry) {
    COfficerAction::Init(entry);
    value = GetParam(2);
    addMode = GetParam(3);
    freeze = GetParam(4);
    return 1;
}

void SetOfficerLevel::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    if (addMode == 0) {
        officer->gaugeLevel = static_cast<std::uint8_t>(value);
    } else {
        // P2 is reinterpreted as signed so that an event can lower the level: 0xFFFF counts as -1.
        // From a strength of 3, a P2 of 5 gives 8 and is capped to 6, while 0xFFFF gives 2.
        const std::int32_t delta = static_cast<std::int16_t>(value);
        std::int32_t level = std::int32_t{officer->strengthValue} + delta;
        // Only a raise is capped; a lowering has no floor.
        if (delta > 0 && level > kTopLevel) level = kTopLevel;
        officer->gaugeLevel = static_cast<std::uint8_t>(level);
    }
    // This has to follow the write to gaugeLevel, since the strength is derived from the level.
    // Both the absolute and the relative branch rely on this one call.
    officer->SetLevelPoints();
    if (freeze == 1) {
        officer->extA |= Bit(kFrozenBit);
    } else {
        officer->extA &= ~Bit(kFrozenBit);
    }
}

int SetOfficerBehaviourBytes::Init(const std::uint8_t* entry) {
    COfficerAction::Init(entry);
    // Parameters 2 to 5 fill bytes 0 to 3. The cut to the low byte happens before the comparison
    // with kKeep, so 0x1FF also counts as 255 and keeps the old byte.
    for (std::uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(GetParam(2 + i));
    return 1;
}

void SetOfficerBehaviourBytes::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (bytes[i] != kKeep) officer->behaviourBytes[i] = bytes[i];
    }
}

void SetOfficerUnitByteB::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The officer's copy is stored even when it has no body or the body has no unit. The value is
    // signed, so 0xFFFF becomes -1 in both places.
    officer->stanceValue = static_cast<std::int16_t>(value);
    const CUnitController* body = BodyOf(*officer);
    if (body != nullptr && body->unit != nullptr) body->unit->stanceValue = static_cast<std::int16_t>(value);
}

void PromoteOfficer::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    const CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    // The team is checked against kTeams before it indexes specialActive. For a team without an
    // active special state this whole block is skipped, PromotionCheck included.
    if (mission != nullptr && officer->team < CBattleMission::kTeams && mission->specialActive[officer->team] != 0) {
        // A P2 of 0 lets a ready leader block the promotion. The scan goes through the whole
        // officer table, and the return inside it leaves the officer's level and points untouched.
        // Any other P2 skips the scan.
        if (value == 0 && roster != nullptr) {
            for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
                const auto* other = static_cast<const COfficer*>(roster->officerTable.items[i]);
                if (other != nullptr && other->IsLeader() != 0 && (other->gaugeFlags & kReadyFlag) != 0) return;
            }
        }
        officer->PromotionCheck(true);
    }
    if (officer->team == 0) {
        officer->gaugeFlags |= kTeam0Flags;
        officer->gaugeLevel = kTeam0Level;
        officer->gaugePoints = COfficer::GetGaugeThreshold(kTeam0StrengthValue);
    } else {
        officer->gaugeLevel = kOtherLevel;
        officer->gaugePoints = COfficer::GetGaugeThreshold(kOtherStrengthValue);
    }
    // Both calls come after the level and points are set, so they work on the promoted values for
    // either kind of team.
    officer->PromotionSync();
    officer->PromotionFinish();
}

void SetOfficerSquadValues::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    const auto attack = static_cast<std::int16_t>(value);
    const auto defence = static_cast<std::int16_t>(second);
    // Both percentages are converted once and captured by value, so all squads of the ring receive
    // the same pair.
    ForEachRingSquad(*officer, [attack, defence](CSquad& squad) {
        squad.attackPercent = attack;
        squad.defencePercent = defence;
    });
    // The comparison is strict on both sides: 120 and 110 mark the officer as strong, while 120
    // and 100 remove the mark. This is decided from the parameters alone, even for an officer
    // without squads.
    if (attack > kBase && defence > kBase) {
        officer->state |= COfficer::kStateStrongSquads;
    } else {
        officer->state &= ~COfficer::kStateStrongSquads;
    }
}

// Unlike the base version, this hands the event's mask on together with the officer index.
int FlagOfficerSquadLeaderB::Execute(std::uint8_t mask) {
    return ExecuteOnOfficerKeepMask(mask, officerIndex);
}

void FlagOfficerSquadLeaderB::Apply(COfficer* officer) {
    if (officer == nullptr || officer->HasExtFlagBit(kBit) == 0) return;
    if (CUnitController* body = BodyOf(*officer)) body->state2 |= CUnitController::kState2ActionMirror;
}

void ClearOfficerExtraByte::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // The byte is cleared before the tests below, so it is 0 even when the body gets no refresh
    // request.
    officer->levelByte = 0;
    CSquad* squad = officer->ownSquad;
    CUnitController* body = BodyOf(*officer);
    if (squad == nullptr || squad->TracksMembers() == 0 || body == nullptr) return;
    // A defeated body is not asked to refresh. The request is a state bit, so the body's
    // controller picks up the cleared byte later rather than during this call.
    if ((body->state & CUnitController::kStateDefeated) == 0) body->state |= CUnitController::kStateOfficerRefresh;
}

void SetOfficerEventWord::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    // All three fields are replaced together, so nothing of an earlier event word stays behind in
    // eventWordNext or eventByte.
    officer->eventWord = value;
    officer->eventWordNext = 0;
    officer->eventByte = static_cast<std::uint8_t>(second);
}

void ClearOfficerHold::Apply(COfficer* officer) {
    if (officer != nullptr) officer->moveFlag = 0;
}
