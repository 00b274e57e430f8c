// Ailments a hit inflicts, their reactions, timers and ends; the per-player hit counters of the combo bonus;
// the fade-out of a defeated body; the special-move phase.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "math/byte_reader.h"
#include "game/data/game_database_format.h"
#include "game/data/gauges.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_gauge_moves.h"

namespace {

using A = CUnit;

// The holding ailments that timer 2 runs, in the order a hit starts them, with their start and end notices.
struct SHoldAilment {
    std::uint32_t bit;
    std::uint32_t startNotice;
    // With 0 here, EndHoldNotices leaves the start notice standing; for 0x4000 it is
    // GetAilmentReaction that takes the notice down.
    std::uint32_t endNotice;
};
// The row order sets the priority when one hit carries several of these bits, and the row index
// also picks the length from tuning.holdAilmentTime, so moving a row changes both.
constexpr SHoldAilment kHoldAilments[UnitActionTuning::kHoldAilments] = {
    {A::kAilmentHold2, 0x1, 0x2},    {A::kAilmentHold4, 0x4, 0x8},           {A::kAilmentHold8, 0x10, 0x20},
    {A::kAilmentHold4000, 0x400, 0}, {A::kAilmentHold20000, 0x1000, 0x2000},
};
constexpr std::uint32_t kTimer3Ailments[UnitActionTuning::kTimer3Ailments] = {0x10, 0x20, 0x40};

// The bits each timer ends.
constexpr std::uint32_t kTimerBits[CUnit::kAilmentTimers] = {
    0x80001, 0x80, 0x2430E, 0x70, 0x1000, 0x8000, 0x400, 0x40000, 0x100000, 0x2000, 0x10000};

// The struggle and the timer-2 group.
constexpr std::uint32_t kStruggleAilments = 0x12400E;
// The struggle set without 0x100000, which runs on timer 8 and is ended separately.
constexpr std::uint32_t kHoldGroup = 0x2400E;
// The hold group without 0x4000, which asks for its own end actions in EndAilment.
constexpr std::uint32_t kRecoveryGroup = 0x2000E;
constexpr std::int16_t kStruggleStart = 20;
constexpr std::uint32_t kStruggleButtons = 0xFFF;
constexpr std::uint16_t kRecoveryAction = 1000;
constexpr std::uint16_t kHold4000EndActions[2] = {125, 126};

// typeFlags.
constexpr std::uint32_t kTypeNoAilment1 = 0x4000;
constexpr std::uint32_t kTypeNoHold2 = 0x40000;
constexpr std::uint32_t kType1NoHold4 = 0x1;
constexpr std::uint32_t kTypeBindVariant = 0x100;
constexpr std::uint32_t kTypeAfterimages = 0x80;
constexpr std::uint32_t kTypeComboTarget = 0x400000;
constexpr std::uint32_t kTypePhase100 = 0x2000000;
constexpr std::uint32_t kTypePhase200 = 0x4000000;
// Hit event flags.
constexpr std::uint32_t kEventTagged = 0x800000;
constexpr std::uint32_t kHitBlast = 0x4000000;
// Attributes and actions read here.
constexpr std::uint32_t kAttrAirborne = 0x1;
// This one and the next two are attribute numbers, shifted into a mask or handed to
// HasActionAttribute; kAttrAirborne above is already a mask.
constexpr std::uint32_t kAttrComboHold = 4;
constexpr std::uint32_t kAttrDown = 8;
constexpr std::uint32_t kAttrSpecial = 32;
constexpr std::uint16_t kDoubleTimeActions[2] = {27, 28};
constexpr std::uint16_t kSpecialPhaseKind = 13;
// stateFlags word 0: the body has faded out; word 1: the player's combo counter stops.
constexpr std::uint32_t kStateGone = 0x40000000;
constexpr std::uint32_t kState1ComboStop = 0x8;
// The fade: 0.625 s for a computer unit's body, the fade request when 0.125 s remain, at speed 8; lingering
// bodies count up and are marked after 3 s.
constexpr float kFadeTime = 0.625f;
constexpr float kFadeRequestTime = 0.125f;
constexpr float kFadeSpeed = 8.0f;
constexpr float kLingerTime = 3.0f;
constexpr std::uint32_t kDropFadeRequested = 0x2;
constexpr std::uint32_t kRequestFade = 0x8000000;
constexpr std::uint32_t kEventBodyFade = 0x20;
constexpr std::uint32_t kRequestRecovery = 0x10;
constexpr std::uint32_t kRequest1StruggleFeedback = 0x4;

// Ends a notice pair: the start notice goes and the end notice is raised.
void RaiseEndNotice(CUnit& unit, std::uint32_t start, std::uint32_t end) {
    unit.oneShotFlags = (unit.oneShotFlags & ~start) | end;
}

// The end notices of the running holding ailments among `bits`.
void EndHoldNotices(CUnit& unit, std::uint32_t bits) {
    // Tests the unit's live flags as well as the given bits, so callers must run this before they
    // clear ailmentFlags, or no end notice is raised.
    for (const SHoldAilment& ailment : kHoldAilments)
        if ((bits & ailment.bit) != 0 && (unit.ailmentFlags & ailment.bit) != 0 && ailment.endNotice != 0)
            RaiseEndNotice(unit, ailment.startNotice, ailment.endNotice);
}

void RequestRecovery(CUnit& unit, std::uint16_t id) {
    unit.requestedAction = id;
    unit.requestFlags.words[0] |= kRequestRecovery;
}

}  // namespace

// Turns tuning frames at 60 per second into seconds and lengthens them by the event's ability 62
// as a fraction: 90 frames with an ability of 0.2 give 1.5 * 1.2 = 1.8 s.
float GetAilmentTime(const HitEvent& event, float frames) {
    return frames / 60.0f * (1.0f + event.skills.GetAbility(62));
}

// Translates the flag words of the attack's row into the unit's ailment bits. The held row is read
// when the attack is flagged as held and has one, otherwise the hit row; without a row there are
// no ailments.
std::uint32_t GetAttackAilments(const CAttackInstance& attack) {
    constexpr std::uint32_t kFlagHeld = 0x100;
    const std::uint8_t* bytes =
        (attack.flags & kFlagHeld) != 0 && attack.heldRow != nullptr ? attack.heldRow : attack.hitRow;
    if (bytes == nullptr) return 0;
    const AttackRow row(bytes);
    const std::uint32_t a = row.HitFlagsA();
    const std::uint32_t b = row.HitFlagsB();
    // Each ailment bit is one row flag moved into place (the hit resolution asks for every hit): word B's
    // 0x1-0x8 are 0x10-0x80, 0x80 is 0x1000, 0x800 and 0x1000 are 0x4000 and 0x8000, 0x80000 is 0x1; word
    // A's 0x80000000 is 0x2, 0x40000000 0x4, 0x2000000 0x8, 0x8000000 0x20000 and 0x10000000 0x100000.
    std::uint32_t ailments = ((b & 0xF) << 4) | ((b & 0x80) << 5) | ((b & 0x1800) << 3) | ((b >> 19) & 0x1);
    ailments |= ((a >> 30) & 0x2) | ((a >> 28) & 0x4) | ((a >> 22) & 0x8) | ((a >> 10) & 0x20000) |
                ((a >> 8) & 0x100000);
    // The combo ailment only comes from units of the combo type (a tracked unit's attacks count as the
    // tracker's).
    const CUnit* source = attack.parameterUnit;
    // Follows one redirect and no further, and does so before the type test below, so the
    // tracker's type decides whether the combo ailment is granted.
    if (source != nullptr && source->redirectUnit != nullptr &&
        (source->ailmentFlags & A::kAilmentTracking) != 0)
        source = source->redirectUnit;
    if ((b & 0x400) != 0 && source != nullptr && source->identity.typeFlags.HasAny(kTypeComboTarget, 0))
        ailments |= A::kAilmentCombo;
    return ailments;
}

// Starts the ailments of one hit by setting their flags and timers; TickAilments later counts the
// timers down and EndAilment takes the flags off. A unit with skill level bit 0x10, skill 50 or
// part ratios takes none.
void CUnit::ApplyAilments(const UnitActionContext& ctx, const HitEvent& event) {
    if ((skills.skillLevel & 0x10) != 0 || skills.Holds(50) || model.partRatios != nullptr) return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    const std::uint32_t hit = event.hitAilments;
    // A running ailment 1 is not restarted, so its timer, source and tag stay those of the hit
    // that began it. Ailment 0x80 below restarts its timer on each hit that carries it.
    if ((hit & kAilment1) != 0 && (ailmentFlags & kAilment1) == 0 &&
        !identity.typeFlags.HasAny(kTypeNoAilment1, 0)) {
        ailmentTimers[0] = GetAilmentTime(event, tuning.ailment1Time);
        ailmentFlags |= kAilment1;
        ailmentSource = event.attacker;
        ailmentTimes[0] = 0.0f;
        ailmentTag = (event.eventFlags & kEventTagged) != 0 ? 1 : 0;
    }
    if ((hit & kAilment80) != 0) {
        ailmentTimers[1] = GetAilmentTime(event, tuning.ailment80Time);
        ailmentFlags |= kAilment80;
    }
    // The holding ailments share timer 2, so a new one starts only once that timer has run out; a
    // hit during a hold neither extends nor replaces it.
    if (ailmentTimers[2] <= 0.0f) {
        // While gaugeFull is set, only a strong attack without the blast flag gets past. The
        // return leaves the whole method, so the later ailments of this hit are dropped too, while
        // ailment 1 and 0x80 have already been applied.
        if (status.gaugeFull != 0 && !(event.strongAttack != 0 && !event.HasHitFlag(kHitBlast))) return;
        for (int i = 0; i < UnitActionTuning::kHoldAilments; ++i) {
            const SHoldAilment& ailment = kHoldAilments[i];
            if ((hit & ailment.bit) == 0) continue;
            // A bit the unit's type refuses falls through to the next row: a hit with 0x2 and 0x4
            // on a type that refuses 0x2 starts 0x4.
            if (ailment.bit == kAilmentHold2 && identity.typeFlags.HasAny(kTypeNoHold2, 0)) continue;
            if (ailment.bit == kAilmentHold4 && identity.typeFlags.HasAny(0, kType1NoHold4)) continue;
            ailmentTimers[2] = GetAilmentTime(event, tuning.holdAilmentTime[i]);
            struggleCount = kStruggleStart;
            ailmentFlags |= ailment.bit;
            // Dropping the old end notice keeps a hold that starts right after another from
            // showing both. GetAilmentReaction picks the reaction from the start notice set here.
            oneShotFlags = (oneShotFlags & ~ailment.endNotice) | ailment.startNotice;
            trackedUnit = ailment.bit == kAilmentHold4 ? event.attacker : nullptr;
            if (ailment.bit == kAilmentHold20000) {
                ailmentSource = event.attacker;
                ailmentAttacker = event.attacker;
                ailmentTimes[1] = 0.0f;
            }
            if (!status.statusFlags.HasAny(0, kStatus1Quiet)) requestFlags.words[0] |= kRequestReaction;
            break;
        }
    }
    // These three share timer 3 and the first match wins. An earlier one's flag stays set beside
    // the new one, and both go when the timer ends. Their length is not scaled by ability 62.
    for (int i = 0; i < UnitActionTuning::kTimer3Ailments; ++i) {
        if ((hit & kTimer3Ailments[i]) == 0) continue;
        ailmentTimers[3] = tuning.timer3AilmentTime[i] / 60.0f;
        ailmentFlags |= kTimer3Ailments[i];
        break;
    }
    // Has to come after the holds, which reset trackedUnit to null for all but 0x4; a hit with
    // both a hold and tracking must still end up with the attacker here.
    if ((hit & kAilmentTracking) != 0) {
        ailmentTimers[4] = tuning.trackAilmentTime / 60.0f;
        ailmentFlags |= kAilmentTracking;
        trackedUnit = event.attacker;
    }
    // Gets no timer value: TickComboCounters ends it through slot 9 when a player's hit counter is
    // reset.
    if ((hit & kAilmentCombo) != 0) ailmentFlags |= kAilmentCombo;
    if ((hit & kAilmentHoldHaste) != 0) {
        ailmentTimers[5] = tuning.ailment8000Time / 60.0f;
        ailmentFlags |= kAilmentHoldHaste;
    }
    // Shares struggleCount with the holds, so starting it puts the presses of a running hold back
    // to 20 as well. The started mark tells TickAilmentTimes to judge this first frame
    // differently.
    if ((hit & kAilmentStruggle) != 0 && (ailmentFlags & kAilmentStruggle) == 0) {
        ailmentFlags |= kAilmentStruggle;
        ailmentTimers[8] = tuning.ailment100000Time / 60.0f;
        struggleCount = kStruggleStart;
        ailmentStartedThisFrame = 1;
    }
}

// Picks the reaction action from the start notices, tested in a fixed order, or returns -1 when
// none is up. The gauges are refilled for the first four kinds, but not for 0x400.
std::int32_t CUnit::GetAilmentReaction(bool air) {
    // Entries 0-3 are the airborne variants and 4-7 the grounded ones: randomA 6 gives 2 in the
    // air, so stagger 1142, and 6 on the ground, so 1164.
    const std::uint32_t i = (static_cast<std::uint32_t>(randomA) & 3) + (air ? 0 : 4);
    static constexpr std::int32_t kStagger[8] = {1140, 1141, 1142, 1143, 1162, 1163, 1164, 1165};
    static constexpr std::int32_t kWrap[8] = {1144, 1144, 1145, 1145, 1166, 1166, 1167, 1167};
    std::int32_t id = -1;
    if ((oneShotFlags & 0x1) != 0) {
        id = kStagger[i];
    } else if ((oneShotFlags & 0x4) != 0) {
        id = air ? 1146 : 1168;
    } else if ((oneShotFlags & 0x10) != 0) {
        id = air ? 1147 : 1169;
    } else if ((oneShotFlags & 0x1000) != 0) {
        id = kWrap[i];
    } else if ((oneShotFlags & 0x400) != 0) {
        // The notice is consumed here because its table row has no end notice that would clear it
        // later.
        oneShotFlags &= ~0x400u;
        return (air ? 1150 : 1132) + (identity.typeFlags.HasAny(kTypeBindVariant, 0) ? 1 : 0);
    } else {
        return -1;
    }
    FillGauge(status.gauge1);
    FillGauge(status.gauge2);
    return id;
}

// Ends whatever runs on one timer slot, clearing all the flags kTimerBits lists for it. An index
// out of range is ignored. Slot 2 also asks for a recovery action and raises the end notices, both
// of which read ailmentFlags and so must precede the clearing.
void CUnit::EndAilment(std::int32_t index) {
    if (index < 0 || index >= kAilmentTimers) return;
    if (index == 2) {
        if ((ailmentFlags & kRecoveryGroup) != 0)
            RequestRecovery(*this,
                          static_cast<std::uint16_t>(kRecoveryAction + ((kindFlags & 0x1000) != 0 ? 1 : 0)));
        if ((ailmentFlags & kAilmentHold4000) != 0) {
            RequestRecovery(*this, kHold4000EndActions[0]);
            EndAilment(5);
            RequestRecovery(*this, kHold4000EndActions[1]);
        }
        EndHoldNotices(*this, kAilmentHold2 | kAilmentHold4 | kAilmentHold8 | kAilmentHold20000);
    }
    ailmentTimers[index] = 0.0f;
    ailmentFlags &= ~kTimerBits[index];
}

// Drops the ailments at once without asking for recovery actions, unlike EndAilment. A defeat
// spares timers 4 and 10 and the flags in kAilmentsKeptByDefeat; otherwise only the afterimage
// flag survives.
void CUnit::ClearAilments(bool defeated) {
    const bool quietBody =
        defeated && !IsPlayerControlled() && !stateFlags.HasAny(kStateFlagged, 0) && !IsRetreated();
    // A computer unit's body raises just the end notice of 0x8, since OnDefeatedHit may put one of
    // the other three holds back on it.
    EndHoldNotices(
        *this, quietBody ? kAilmentHold8 : kAilmentHold2 | kAilmentHold4 | kAilmentHold8 | kAilmentHold20000);
    for (int i = 0; i < kAilmentTimers; ++i)
        if (!defeated || (i != 4 && i != 10)) ailmentTimers[i] = 0.0f;
    ailmentFlags &= defeated ? kAilmentsKeptByDefeat : kAilmentAfterimages;
    if (defeated && identity.typeFlags.HasAny(kTypeAfterimages, 0)) EndSpecialModeBonus(*this);
}

void CUnit::OnDefeatedHit() {
    // Copied first because ClearAilments wipes the holding flags that the loop below looks for.
    const std::uint32_t running = ailmentFlags;
    ClearAilments(true);
    // A computer unit's body keeps one holding ailment in sight while it falls.
    if (!IsPlayerControlled() && !stateFlags.HasAny(kStateFlagged, 0) && !IsRetreated()) {
        for (const std::uint32_t bit : {kAilmentHold4, kAilmentHold2, kAilmentHold20000}) {
            if ((running & bit) == 0) continue;
            ailmentFlags |= bit;
            // Long enough to outlast the fall and the fade, so the hold does not end and ask for a
            // recovery action on a body.
            ailmentTimers[2] = 999.0f;
            break;
        }
    }
    status.statusFlags.words[0] &= ~kStatusStunned;
    status.statusFlags.words[1] &= ~kStatus1Held;
    if (status.gaugeFull != 0) EndSpecialMode(*this, kSpecialEndBreak);
    // Officers and rank and file without a player, and a defeat already handled, raise no defeat event.
    const bool quiet =
        stateFlags.HasAny(kStateDefeatHandled, 0) || (status.unitClass > 1 && !IsPlayerControlled());
    if (!quiet) requestFlags.words[1] |= kRequest1DefeatEvent;
}

// Takes a player's button presses off the struggle count, then counts timers 0 to 8 down and ends
// those that run out. Slots 9 and 10 are not timed here.
void CUnit::TickAilments(float dt) {
    // Cleared before new hits are applied, so TickAilmentTimes reads 1 only if ApplyAilments
    // started the struggle ailment since this tick.
    ailmentStartedThisFrame = 0;
    const bool struggles = (ailmentFlags & kStruggleAilments) != 0 ||
                           status.statusFlags.HasAny(0, kStatus1Held) ||
                           status.statusFlags.HasAny(kStatusStunned, 0);
    if (IsPlayerControlled() && noStruggle == 0 && struggles) {
        // Counts newly pressed buttons in both input words, not held ones. Three in one and one in
        // the other take 20 to 16, so five such frames break free.
        const std::int32_t presses = std::popcount(input.buttonsPressed & kStruggleButtons) +
                                     std::popcount(input.buttonsPressedAlt & kStruggleButtons);
        const std::int16_t before = struggleCount;
        struggleCount = static_cast<std::int16_t>(std::max<std::int32_t>(struggleCount - presses, 0));
        const bool changed = struggleCount != before;
        if ((ailmentFlags & kHoldGroup) != 0) {
            // When a hold and the struggle ailment run together, the shared count reaching 0 ends
            // both in the same frame.
            if (struggleCount <= 0) EndAilment(2);
            if (changed) requestFlags.words[1] |= kRequest1StruggleFeedback;
        }
        if ((ailmentFlags & kAilmentStruggle) != 0) {
            if (struggleCount <= 0) EndAilment(8);
            if (changed) requestFlags.words[1] |= kRequest1StruggleFeedback;
        }
    }
    for (int i = 0; i <= 8; ++i) {
        float& timer = ailmentTimers[i];
        if (timer <= 0.0f) continue;
        // With noStruggle set, a hold neither yields to presses nor runs out by time.
        if (i == 2 && noStruggle != 0) continue;
        if (i == 0 && (ailmentFlags & 0x80000) != 0) continue;
        // Haste halves what is left of a hold: 1 s at 60 frames per second is gone in 30 frames
        // instead of 60.
        timer -= i == 2 && (ailmentFlags & kAilmentHoldHaste) != 0 ? 2.0f * dt : dt;
        // A timer that lands on 0 ends too: it would never be counted again.
        if (timer <= 0.0f) EndAilment(i);
    }
}

// Ends the struggle ailment by the body's posture and advances the running times of others. It
// relies on the started mark that TickAilments clears and ApplyAilments sets.
void CUnit::TickAilmentTimes(float dt) {
    if ((ailmentFlags & kAilmentStruggle) != 0) {
        const bool down = actionAttributes.HasAny(1u << kAttrDown, 0);
        const bool airborne = actionAttributes.HasAny(kAttrAirborne, 0);
        // In its starting frame the ailment is dropped unless the unit is airborne; after that it
        // lasts until an action with the down attribute begins, or until its timer or the presses
        // end it.
        if ((ailmentStartedThisFrame == 0 && down) || (ailmentStartedThisFrame == 1 && !airborne))
            EndAilment(8);
    }
    if ((ailmentFlags & (kAilment1 | kAilmentPhase200)) != 0) ailmentTimes[0] += dt;
    if ((ailmentFlags & kAilmentHold20000) != 0) ailmentTimes[1] += dt;
    if ((ailmentFlags & 0x400) != 0) ailment400Countdown -= dt;
}

// Runs down the per-player hit timers and resets the counters behind them. A negative timer means
// idle, and each test comes before its countdown, so a counter is cleared in the tick after its
// timer passes below 0.
void CUnit::TickComboCounters(float dt, const UnitActionContext& ctx) {
    const std::uint8_t* action = ctx.GetActionRecord();
    if (action == nullptr) return;
    if (IsPlayerControlled()) {
        // Player indices above 1 fall back to slot 0, since there are just two hit slots.
        const std::int32_t own = GetPlayerIndex() > 1 ? 0 : GetPlayerIndex();
        if (playerHitTimers[own] < 0.0f || stateFlags.HasAny(0, kState1ComboStop)) ownHitCounter = 0;
        if (playerHitTimers[own] >= 0.0f) playerHitTimers[own] -= dt;
        if (!HasActionAttribute(action, kAttrSpecial)) {
            status.specialKillValue = 0.0f;
            status.statusFlags.words[1] &= ~kStatus1SpecialKill;
        }
    }
    for (int p = 0; p < 2; ++p) {
        // An airborne or defeated unit, as attribute 0 and IsDefeated tell, keeps its counters
        // even after the timer has run out; an action with attribute 4 clears them without waiting
        // for it.
        if (!IsDefeated() && !HasActionAttribute(action, 0) &&
            (playerHitTimers[p] < 0.0f || HasActionAttribute(action, kAttrComboHold))) {
            playerHitCounters[p] = 0;
            if ((ailmentFlags & kAilmentCombo) != 0) EndAilment(9);
        }
        if (playerHitTimers[p] >= 0.0f) playerHitTimers[p] -= dt;
    }
}

// Moves a defeated body from falling to fading to gone. The fade starts with the first action that
// has the down attribute; a computer unit's body then counts down, while a lingering one counts up
// and is not marked gone here.
void CUnit::TickDefeatFade(float dt) {
    if (stateFlags.HasAny(kStateGone, 0)) return;
    const bool doubleTime = currentAction == kDoubleTimeActions[0] || currentAction == kDoubleTimeActions[1];
    aliveTime += doubleTime ? 2.0f * dt : dt;
    const bool lingers = IsPlayerControlled() || stateFlags.HasAny(kStateFlagged, 0) || IsRetreated();
    if (stateFlags.HasAny(kStateFading, 0)) {
        if (lingers) {
            // The same field runs the other way for lingering bodies: up from 0, where the others
            // go down from 0.625.
            fadeCountdown += dt;
            if (fadeCountdown > kLingerTime && status.statusFlags.HasAny(kStatusFadeLingers, 0))
                status.statusFlags.words[0] |= kStatusFadeLong;
            return;
        }
        fadeCountdown = std::max(fadeCountdown - dt, 0.0f);
        // The drop flag makes the request go out once, about 0.5 s into the fade, although this
        // test holds for several more ticks.
        if (fadeCountdown <= kFadeRequestTime && (dropFlags & kDropFadeRequested) == 0) {
            fadeSpeed = kFadeSpeed;
            dropFlags |= kDropFadeRequested;
            requestFlags.words[0] |= kRequestFade;
        }
        if (fadeCountdown <= 0.0f) stateFlags.words[0] |= kStateGone;
        return;
    }
    if (!actionAttributes.HasAny(1u << kAttrDown, 0)) return;
    fadeCountdown = lingers ? 0.0f : kFadeTime;
    stateFlags.words[0] |= kStateFading;
    if (identity.typeKind == 3) attackEvents |= kEventBodyFade;
}

void CUnit::OnSpecialAttackLaunch(const std::uint8_t* row) {
    // A unit caught in a hold gets no buff from its launch, nor does a row of another special
    // kind.
    if (row == nullptr || !AttackRow(row).IsSpecialKind(kSpecialPhaseKind) || ailmentTimers[2] > 0.0f) return;
    // A type with both flags gets buff A alone.
    if (identity.typeFlags.HasAny(kTypePhase100, 0)) {
        ApplySpecialModeBuffA(*this);
    } else if (identity.typeFlags.HasAny(kTypePhase200, 0)) {
        ApplySpecialModeBuffB(*this);
    }
}
