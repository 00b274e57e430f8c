/*
 * Runs a unit's gauge-driven moves: special attacks paid for with stocks, the special mode that
 * drains its own gauge, button charging with the model scaling it feeds, timed regeneration and
 * the action gauge's costs. The functions share state through CUnit, with status.gaugeFull as the
 * switch for the mode and bits in requestFlags and statusFlags as messages from one function to
 * another. A mode start takes two stages: a button press plays the start action, and a start
 * request then fills the gauge and turns the mode on. UpdateSpecialMode drains that gauge, and
 * each way out of the mode goes through EndSpecialMode. Steps are in seconds, while many data
 * values count frames of 1/60 second.
 */
#include "game/unit/unit_gauge_moves.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/data/gauges.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"

namespace {

// A mode gauge below this counts as empty, so rounding left over from the drain cannot keep it
// alive.
constexpr float kZero = 1.1920929e-05f;
// Added before a float is cut to an integer, so that a value such as 2.9999 still counts as 3.
constexpr float kFrameTolerance = 0.0011920929f;
// Cap in seconds for the hold and charge timers.
constexpr float kTimerLimit = 180.0f;
constexpr std::int32_t kStockPoints = 1000;

// Actions.
constexpr std::int32_t kActionSpecialStocks = 90;  // with two or more stocks
constexpr std::int32_t kActionSpecial = 92;
constexpr std::int32_t kActionPairedSpecial = 180;
constexpr std::int32_t kActionModeStart = 140;
constexpr std::int32_t kActionModeStartAlt = 141;
constexpr std::uint16_t kSubTypeCharge = 13;
constexpr std::uint16_t kMoveTypeLaunch = 7;
constexpr std::uint16_t kMoveTypeLaunchHigh = 8;
// Inclusive: grade 5 still takes the paired special.
constexpr std::uint8_t kLowGradeLimit = 5;

// Buttons of the trigger words.
constexpr std::uint32_t kButtonSpecial = 0x8;
constexpr std::uint32_t kButtonMode = 0x80;

// Action attributes: word A (the first), word B as attribute 32 + bit.
constexpr std::uint32_t kAttrASpecialAllowed = 0x200;
constexpr std::uint32_t kAttrAHoldStarts = 0x1000;
constexpr std::uint32_t kAttrACharges = 0x2000;
constexpr std::uint32_t kAttrBSpecial = 32;         // B 0x1
constexpr std::uint32_t kAttrBKeepCharge = 32 + 6;  // B 0x40
constexpr std::uint32_t kAttrBHoldStart = 32 + 8;   // B 0x100

// Control flags (kindFlags): player-side drain for these units.
constexpr std::uint32_t kKindPlayerSideDrain = 0x84000;
// stateFlags word 0 (the low state flags): the special-mode bonus.
constexpr std::uint32_t kStateBonus = 0x8000000;
// stateFlags word 1: parked (no cooldown), linked (no mode start), busy states, mode started.
constexpr std::uint32_t kState1Parked = 0x8;
constexpr std::uint32_t kState1Linked = 0x80;
constexpr std::uint32_t kState1Busy = 0x200040;
constexpr std::uint32_t kState1ModeStarted = 0x8000000;
// requestFlags word 0 (the low event flags).
constexpr std::uint32_t kEventModeStarting = 0x400000;
constexpr std::uint32_t kEventModeBreak = 0x40000000;
constexpr std::uint32_t kEventSpecialInMode = 0x80000000u;
// requestFlags word 1 (the high event flags).
constexpr std::uint32_t kEvent1Regenerated = 0x40;
constexpr std::uint32_t kEvent1BonusEnded = 0x80;
constexpr std::uint32_t kEvent1ModeChanged = 0x8000000;
// status word 0.
constexpr std::uint32_t kStatusModeFilled = CUnitStatus::kSpecialGaugeFilled;
constexpr std::uint32_t kStatusModeBroken = 0x400000;
constexpr std::uint32_t kStatusAltStart = 0x1000000;
// status word 1 (the high status flags).
constexpr std::uint32_t kStatus1NoModeStart = 0x1;
constexpr std::uint32_t kStatus1NoDrainA = 0x2;
constexpr std::uint32_t kStatus1StartRequest = 0x10;
constexpr std::uint32_t kStatus1EndRequest = 0x20;
constexpr std::uint32_t kStatus1ModeStartedA = 0x400;
constexpr std::uint32_t kStatus1ModeOn = 0x800;
constexpr std::uint32_t kStatus1NoDrainB = 0x1000;
constexpr std::uint32_t kStatus1ModeStartAllowed = 0x8000;
constexpr std::uint32_t kStatus1ModeEntered = 0x10000;
constexpr std::uint32_t kStatus1Paired = 0x20000;
// kStatus1Paired and kStatus1EndRequest together. Ending the mode drops both, so an end request
// already met cannot end the next mode as well.
constexpr std::uint32_t kStatus1ModeCleared = 0x20020;
constexpr std::uint32_t kStatus1ComputerTimer = 0x40000000;
// Special data flags (identity.typeFlags word 0).
constexpr std::uint32_t kDataFreeActions = 0x8;
constexpr std::uint32_t kDataBonus = 0x80;
constexpr std::uint32_t kDataCostDiscount = 0x800000;
constexpr std::uint32_t kDataBuffA = 0x2000000;
constexpr std::uint32_t kDataBuffB = 0x4000000;
constexpr std::uint32_t kDataGaugeDecay = 0x8000000;
// Slow words: ailmentFlags and oneShotFlags.
constexpr std::uint32_t kSlowBuffA = 0x100;
constexpr std::uint32_t kSlowBuffB = 0x200;
constexpr std::uint32_t kSlowBonus = 0x800;
constexpr std::uint32_t kSlow2BuffA = 0x40;
constexpr std::int16_t kBonusOn = 2;
// The unit's end flags.
constexpr std::uint32_t kEndModeBroken = 0x2;
// Items (skill ids) and the equipment's level pair that lowers the drain.
constexpr std::int32_t kItemRegenerationA = 16;
constexpr std::int32_t kItemRegenerationB = 17;
constexpr std::int32_t kItemDrainCut = 20;
constexpr std::int32_t kItemCountdown = 35;
constexpr std::int32_t kItemChargeBoost = 38;
constexpr std::int32_t kItemSlowDecay = 41;
constexpr std::int32_t kItemCostDiscount = 42;
constexpr std::uint8_t kLevelDrainCut = 0x4;
// Index into skills.levelPairs; the first number of the pair is the percentage taken off the
// drain.
constexpr int kLevelPairDrainCut = 2;
// Scale layers.
constexpr std::uint32_t kLayerCharged = 0x1;
constexpr std::uint32_t kLayerUnitReset = 0x2;
// One bit per axis, in the order of a layer's values array.
constexpr std::uint32_t kLayerAxes[3] = {0x4, 0x8, 0x10};

// The mode hangs on this switch and not on the gauge's value: it stays on while gaugeValue drains,
// even at zero, until EndSpecialMode clears it.
bool IsModeOn(const CUnit& unit) {
    return unit.status.gaugeFull != 0;
}

std::uint32_t Triggers(const CUnit& unit) {
    return unit.input.buttonsPressed | unit.input.buttonsPressedAlt;
}

std::uint32_t Holds(const CUnit& unit) {
    return unit.input.buttonsHeld | unit.input.buttonsHeldHard;
}

bool HasData(const CUnit& unit, std::uint32_t flag) {
    return unit.identity.typeFlags.HasAny(flag, 0);
}

// Takes a mask for word A, while HasAttr takes an attribute number in which 32 and up mean word B.
// The two kinds of constant must not be swapped. In both, a null action has no attributes.
bool HasAttrA(const std::uint8_t* action, std::uint32_t bits) {
    return action != nullptr && (zuno::LoadU32(action + SActionRecordLayout::kAttributeWords) & bits) != 0;
}

bool HasAttr(const std::uint8_t* action, std::uint32_t n) {
    return action != nullptr && HasActionAttribute(action, n);
}

// The unit's move type: that of the action it plays.
std::uint16_t CurrentMoveType(const CUnit& unit) {
    return unit.actionRecord != nullptr ? GetActionMoveType(unit.actionRecord) : 0;
}

// Percentage p of r taken from r.
float Reduce(float r, float percent) {
    return r - percent * r * 0.01f;
}

// Counts down by `by` while `timer` is positive (or, with `orZero`, not negative).
void CountDown(float& timer, float by, bool orZero) {
    // The timer may end a little below zero. With orZero a timer at exactly zero takes one more
    // step and turns negative, so zero still counts as running there.
    if (timer > 0.0f || (orZero && timer >= 0.0f)) timer -= by;
}

// A regeneration item: its timer grows by the step and pays out once per interval (1/60 s of its second
// value). True when it paid.
bool StepRegeneration(CUnit& unit, float& timer, std::int32_t item, float step) {
    timer += step;
    const float interval = static_cast<float>(unit.skills.GetValueB(item)) / 60.0f;
    if (timer < interval) return false;
    // The rest is carried over, which keeps the average rate right for uneven steps: with a second
    // value of 120 the interval is 2 s, and a timer at 2.01 pays and keeps 0.01. One call pays at
    // most once.
    timer -= interval;
    return true;
}

}  // namespace

// Whole stocks only, capped by the unit's own limit: a gauge of 2500 gives 2 stocks, or 1 if the
// limit is 1.
std::int32_t GetSpecialStocks(const CUnit& unit) {
    return std::min<std::int32_t>(unit.status.specialGauge / kStockPoints, unit.specialStockLimit);
}

bool CanStartSpecial(const CUnit& unit) {
    // A unit holding another (the attack hold) cannot start one.
    return unit.actionAttributes.HasAny(kAttrASpecialAllowed, 0) && unit.holding == nullptr &&
           !unit.stateFlags.HasAny(0, kState1Busy);
}

// Returns 1 only when it has switched the unit to a special action. Outside the mode a player pays
// with stocks; inside it the special is the mode's finishing move and needs no stock.
int TrySpecialAttack(CUnit& unit, float step, UnitActionContext& ctx) {
    const bool player = unit.IsPlayerControlled();
    if (player) {
        // A charging special counts its frames up to its last stock; time held past it is overflow.
        const std::uint8_t* base = ctx.currentAction;
        if (base != nullptr && GetActionSubType(base) == kSubTypeCharge) {
            unit.chargeFrames += 60.0f * step;
            // With 3 stocks the limit is 120 frames, since the first stock needs no charging. At
            // the limit the count is set back to just above it, so each further charging step
            // passes it again and goes to chargeOverflowTime.
            const float limit = static_cast<float>(GetSpecialStocks(unit) - 1) * 60.0f;
            if (unit.chargeFrames > limit) {
                unit.chargeFrames = limit + kFrameTolerance;
                unit.chargeOverflowTime += step;
            }
        } else {
            unit.chargeFrames = 0.0f;
            unit.chargeOverflowTime = 0.0f;
        }
    }
    const bool canStart = CanStartSpecial(unit);
    const bool pressed = (Triggers(unit) & kButtonSpecial) != 0;
    if (player && canStart && !IsModeOn(unit) && unit.status.specialGauge >= kStockPoints && pressed) {
        // This start comes before the break request is looked at, so a request raised in the same
        // step stays set for a later call.
        ChangeActionNow(unit, ctx, unit.model.motionState,
                        GetSpecialStocks(unit) >= 2 ? kActionSpecialStocks : kActionSpecial, step);
        unit.specialUsed = 1;
        return 1;
    }
    if (unit.requestFlags.HasAny(kEventModeBreak, 0)) {
        // The request is used up whether or not the mode is on. kStatusModeBroken is set in both
        // cases, but kEndModeBroken only if a running mode was really broken.
        unit.requestFlags.words[0] &= ~kEventModeBreak;
        if (IsModeOn(unit)) {
            EndSpecialMode(unit, kSpecialEndBreak);
            unit.endFlags |= kEndModeBroken;
        }
        unit.status.statusFlags.words[0] |= kStatusModeBroken;
        return 0;
    }
    if (!canStart || !IsModeOn(unit)) return 0;
    // A player chooses the moment with the button. Other units start the special once the gauge
    // has run out, which is why UpdateSpecialMode does not end their mode merely for being empty.
    if (!(player ? pressed : unit.status.gaugeValue < kZero)) return 0;
    if (unit.grade <= kLowGradeLimit) {
        // Set before the action change, together with the role. EndSpecialMode clears the bit
        // again through kStatus1ModeCleared.
        unit.status.statusFlags.words[1] |= kStatus1Paired;
        unit.pairedRole = 1;
        ChangeActionNow(unit, ctx, unit.model.motionState, kActionPairedSpecial, step);
    } else {
        ChangeActionNow(unit, ctx, unit.model.motionState, kActionSpecial, step);
    }
    unit.specialUsed = 1;
    unit.requestFlags.words[0] |= kEventSpecialInMode;
    return 1;
}

// Only leaves a request; the next TryStartSpecialMode that finds the mode off carries it out, for
// units that are not linked.
void RequestSpecialModeStart(CUnit& unit) {
    unit.status.statusFlags.words[1] |= kStatus1StartRequest;
}

// Returns 1 only when the start action was begun. Giving the mode up, or carrying out a start
// request, returns 0.
int TryStartSpecialMode(CUnit& unit, float step, UnitActionContext& ctx) {
    if ((unit.kindFlags & CUnit::kKindLinked) != 0) return 0;
    const bool player = unit.IsPlayerControlled();
    const bool canStart = CanStartSpecial(unit);
    const bool pressed = (Triggers(unit) & kButtonMode) != 0;
    const bool linked = unit.stateFlags.HasAny(0, kState1Linked);
    CUnitStatus& status = unit.status;
    if (IsModeOn(unit)) {
        // A player may give the mode up once a fifth of its gauge is spent.
        if (player && canStart && !linked && pressed) {
            // Both sides are cut to whole points before they are compared. With a maximum of 1000
            // the limit is 800, so a value of 800.5 may be given up and 801 may not.
            const auto limit = static_cast<std::int16_t>(static_cast<std::int32_t>(0.8f * status.gaugeMax));
            const auto value = static_cast<std::int16_t>(static_cast<std::int32_t>(status.gaugeValue + kFrameTolerance));
            if (limit >= value) EndSpecialMode(unit, kSpecialEndCancelled);
        }
        return 0;
    }
    int handled = 0;
    const std::uint16_t moveType = CurrentMoveType(unit);
    const bool allowed = player ? status.statusFlags.HasAny(0, kStatus1ModeStartAllowed)
                                : moveType != kMoveTypeLaunch && moveType != kMoveTypeLaunchHigh;
    if (allowed && canStart && !status.statusFlags.HasAny(0, kStatus1NoModeStart) && !linked && pressed) {
        // This only plays the start action and marks the unit. The gauge and the mode switch are
        // left to the start request below, so the mode is not yet on when the action begins.
        ChangeActionNow(
            unit, ctx, unit.model.motionState,
            status.statusFlags.HasAny(kStatusAltStart, 0) ? kActionModeStartAlt : kActionModeStart, step);
        unit.requestFlags.words[0] |= kEventModeStarting;
        unit.stateFlags.words[1] |= kState1ModeStarted;
        status.statusFlags.words[1] = (status.statusFlags.words[1] & ~kStatus1ModeStartedA) | kStatus1ModeEntered;
        // Stops at 255 instead of wrapping to zero.
        if (unit.specialStartCount < 255) ++unit.specialStartCount;
        handled = 1;
    }
    // Needs neither the button nor canStart, so a request takes effect even when the unit could
    // not begin the start action itself.
    if (status.statusFlags.HasAny(0, kStatus1StartRequest)) {
        status.gaugeValue = static_cast<float>(status.gaugeMax);
        if (!IsModeOn(unit)) status.statusFlags.words[0] |= kStatusModeFilled;
        status.gaugeFull = 1;
        unit.requestFlags.words[1] |= kEvent1ModeChanged;
        // Takes the request away so that it runs once. It also sets kStatus1NoDrainB, which holds
        // off both the drain and the regeneration items for as long as it stays set.
        status.statusFlags.words[1] =
            (status.statusFlags.words[1] & ~kStatus1StartRequest) | kStatus1ModeOn | kStatus1NoDrainB;
        FillGauge(status.gauge2);
        // A timer still running in this slot blocks both buffs, so a buff already in place is not
        // applied again. Buff A wins if the data has both flags.
        if (unit.ailmentTimers[2] <= 0.0f) {
            if (HasData(unit, kDataBuffA)) {
                ApplySpecialModeBuffA(unit);
            } else if (HasData(unit, kDataBuffB)) {
                ApplySpecialModeBuffB(unit);
            }
        }
        if (HasData(unit, kDataBonus)) StartSpecialModeBonus(unit);
        // Goes with ApplyActionGaugeCost, which charges these units nothing while the mode is on.
        if (HasData(unit, kDataFreeActions)) FillGauge(status.gauge3);
    }
    return handled;
}

// Steps the mode timer first, then drains the gauge, then decides whether the mode ends. The end
// tests therefore see the value after this step's drain.
void UpdateSpecialMode(CUnit& unit, float step, const UnitActionContext& ctx) {
    if ((unit.kindFlags & CUnit::kKindLinked) != 0) return;
    const bool player = unit.IsPlayerControlled();
    const SUnitFrameValues* frame = ctx.frame;
    CUnitStatus& status = unit.status;
    if (!player || status.statusFlags.HasAny(0, kStatus1ComputerTimer)) {
        if (!IsModeOn(unit)) {
            // Measures the time since the mode was off, counting on below zero. It is reloaded in
            // the step where the mode-changed event is seen with the mode on: a frame value of 600
            // becomes 10 s.
            unit.specialModeTimer -= step;
        } else if (unit.requestFlags.HasAny(0, kEvent1ModeChanged)) {
            unit.specialModeTimer = frame != nullptr ? frame->specialModeTimer / 60.0f : 0.0f;
        }
    }
    if (!IsModeOn(unit)) return;
    const std::uint8_t* action = ctx.GetActionRecord();
    const bool paused = !player && frame != nullptr && frame->pauseDrain != 0;
    if (!status.statusFlags.HasAny(0, kStatus1NoDrainA | kStatus1NoDrainB) && !paused) {
        if (unit.specialGraceTimer > 0.0f) {
            // The grace time delays the drain and is clamped to one second, so a longer one is cut
            // to 1 s on its first step here.
            unit.specialGraceTimer = std::clamp(unit.specialGraceTimer - step, 0.0f, 1.0f);
        } else if (CurrentMoveType(unit) != kMoveTypeLaunch &&
                   (action == nullptr || GetActionMoveType(action) != kMoveTypeLaunchHigh)) {
            const bool playerSide = (unit.kindFlags & kKindPlayerSideDrain) != 0 || status.side == 0;
            float rate = frame != nullptr ? frame->specialDrainRates[playerSide ? 0 : 1] : 0.0f;
            // The two reductions compound: a rate of 100 with cuts of 10 and 20 percent becomes 90
            // and then 72, not 70.
            if (unit.skills.Holds(kItemDrainCut)) rate = Reduce(rate, unit.skills.GetValueA(kItemDrainCut));
            if ((unit.skills.skillLevel & kLevelDrainCut) != 0)
                rate = Reduce(rate, unit.skills.levelPairs[kLevelPairDrainCut][0]);
            // The rate is in tenths of a point per frame: a rate of 5 with a step of 1/60 s takes
            // 0.5 points.
            status.gaugeValue = std::max(status.gaugeValue - rate * step * 60.0f * 0.1f, 0.0f);
        }
    }
    // The mode ends when its gauge is out outside a special attack, when the special attack that used it is
    // over, and on request.
    const bool empty = status.gaugeValue < kZero;
    const bool inSpecial = unit.actionAttributes.HasAny(0, 0x1);
    // During a special attack an empty gauge does not end the mode, because that attack still
    // belongs to it; the next branch ends it when a queued action without the special attribute
    // follows.
    if (player && empty && !inSpecial && !HasAttr(action, kAttrBSpecial)) {
        EndSpecialMode(unit, kSpecialEndEmpty);
        // EndSpecialMode takes a fifth of the maximum and may leave a rest, so the gauge is
        // emptied after the call and not before.
        status.gaugeValue = 0.0f;
    } else if (inSpecial && ctx.queuedAction != nullptr && !HasAttr(ctx.queuedAction, kAttrBSpecial) &&
               (player || empty)) {
        EndSpecialMode(unit, kSpecialEndAttackOver);
        status.statusFlags.words[1] &= ~kStatus1Paired;
        status.gaugeValue = 0.0f;
    }
    // Asked again because either branch above may just have ended the mode, and a second
    // EndSpecialMode would overwrite the reason.
    if (IsModeOn(unit) && status.statusFlags.HasAny(0, kStatus1EndRequest)) {
        EndSpecialMode(unit, kSpecialEndRequested);
        status.gaugeValue = 0.0f;
    }
}

// Ending costs a fifth of the full gauge: with a maximum of 1000, a value of 700 becomes 500 and
// one of 150 becomes 0. After a cancel or a break the unit keeps the rest, while UpdateSpecialMode
// sets it to zero after its own calls.
void EndSpecialMode(CUnit& unit, std::int32_t reason) {
    CUnitStatus& status = unit.status;
    const float maximum = static_cast<float>(status.gaugeMax);
    status.gaugeValue = std::min(maximum, std::max(status.gaugeValue - 0.2f * maximum, 0.0f));
    status.gaugeFull = 0;
    status.spare1 = 0;
    status.statusFlags.words[1] &= ~kStatus1ModeCleared;
    // The same event marks both start and end; readers tell them apart by gaugeFull.
    unit.requestFlags.words[1] |= kEvent1ModeChanged;
    unit.fullGaugeEndReason = reason;
    if (HasData(unit, kDataBonus)) EndSpecialModeBonus(unit);
}

void ApplySpecialModeBuffA(CUnit& unit) {
    // Stands for no time limit: taking a frame's step from FLT_MAX rounds back to FLT_MAX, so
    // counting down would never finish it.
    unit.ailmentTimers[2] = FLT_MAX;
    unit.ailmentFlags |= kSlowBuffA;
    FillGauge(unit.status.gauge1);
    unit.oneShotFlags |= kSlow2BuffA;
}

void ApplySpecialModeBuffB(CUnit& unit) {
    unit.ailmentTimers[2] = FLT_MAX;
    unit.ailmentFlags |= kSlowBuffB;
    FillGauge(unit.status.gauge1);
    unit.ailmentTimes[0] = 0.0f;
}

void StartSpecialModeBonus(CUnit& unit) {
    unit.pendingPowerLevel = kBonusOn;
    unit.stateFlags.words[0] |= kStateBonus;
    unit.ailmentFlags |= kSlowBonus;
}

// Undoes the three changes of StartSpecialModeBonus and raises an event so that the end can be
// noticed.
void EndSpecialModeBonus(CUnit& unit) {
    unit.pendingPowerLevel = 0;
    unit.ailmentFlags &= ~kSlowBonus;
    unit.stateFlags.words[0] &= ~kStateBonus;
    unit.requestFlags.words[1] |= kEvent1BonusEnded;
}

// Works out which action governs charging, then either pins, advances or clears both timers. An
// action with kAttrBKeepCharge that does not advance them leaves them as they are.
void UpdateChargeTimers(CUnit& unit, float step, const UnitActionContext& ctx) {
    if (!unit.IsPlayerControlled()) return;
    if (ctx.frame != nullptr && (ctx.frame->flags & SUnitFrameValues::kFlagNoCharging) != 0) return;
    float boosted = step;
    if (unit.skills.Holds(kItemChargeBoost))
        boosted = step * (1.0f + static_cast<float>(unit.skills.GetValueA(kItemChargeBoost)) * 0.01f);
    // A queued action already counts as the current one, and only then is there a transition whose
    // input can start a hold.
    const bool fetched = ctx.queuedAction != nullptr;
    const std::uint8_t* action = fetched ? ctx.queuedAction : ctx.currentAction;
    const std::uint8_t* transition = fetched ? ctx.queuedTransition : nullptr;
    if (action == nullptr) return;
    if (HasAttr(action, kAttrBHoldStart) || IsModeOn(unit)) {
        // The charge is pinned to the unit's start values, so in the mode no holding is needed.
        // The button hold timers are left alone.
        unit.chargeTimers[0] = unit.holdStartValues[0];
        unit.chargeTimers[1] = unit.holdStartValues[1];
        return;
    }
    if (HasAttrA(action, kAttrACharges) && Holds(unit) != 0) {
        UpdateChargeTimer(unit, ctx, 0, action, transition, step, boosted);
        UpdateChargeTimer(unit, ctx, 1, action, transition, step, boosted);
    } else if (!HasAttr(action, kAttrBKeepCharge)) {
        for (int i = 0; i < 2; ++i) unit.chargeTimers[i] = unit.buttonHoldTimers[i] = 0.0f;
    }
}

// A hold must first be opened by a transition that uses the button, on an action with
// kAttrAHoldStarts; after that it grows while the button stays down. Merely keeping a button
// pressed from an earlier action starts nothing.
void UpdateChargeTimer(CUnit& unit, const UnitActionContext& ctx, std::int32_t index, const std::uint8_t* action,
                       const std::uint8_t* transition, float step, float boostedStep) {
    if (index < 0 || index > 1) return;
    const std::uint16_t buttons = unit.chargeButtons[index];
    const bool held = (Holds(unit) & buttons) != 0;
    float& hold = unit.buttonHoldTimers[index];
    float& charge = unit.chargeTimers[index];
    if (held && hold > 0.0f) {
        hold = std::min(hold + step, kTimerLimit);
        const float delay = ctx.frame != nullptr ? ctx.frame->chargeDelay / 60.0f : 0.0f;
        // The delay is measured with the plain step and only the charge grows by the boosted one,
        // so the boost item speeds up charging without shortening the delay. A chargeDelay of 12
        // frames lets the charge grow once the hold reaches 0.2 s.
        if (hold >= delay) charge = std::min(charge + boostedStep, kTimerLimit);
    } else if (held && transition != nullptr &&
               (zuno::LoadU16(transition + STransitionLayout::kInputBits) & buttons) != 0 &&
               HasAttrA(action, kAttrAHoldStarts)) {
        hold += step;
    } else {
        hold = 0.0f;
        // Letting go closes the hold, but an action with kAttrBKeepCharge keeps the charge, which
        // ApplyChargeScale still reads.
        if (!HasAttr(action, kAttrBKeepCharge)) charge = 0.0f;
    }
}

void ClearChargeTimers(CUnit& unit) {
    std::fill(std::begin(unit.chargeTimers), std::end(unit.chargeTimers), 0.0f);
    std::fill(std::begin(unit.buttonHoldTimers), std::end(unit.buttonHoldTimers), 0.0f);
}

void UpdateUnitTimers(CUnit& unit, float step, const UnitActionContext&) {
    // Cleared first, so the event stands only after a step in which the health item paid.
    unit.requestFlags.words[1] &= ~kEvent1Regenerated;
    if (unit.alternateActionCooldown >= 0.0f && !unit.stateFlags.HasAny(0, kState1Parked))
        unit.alternateActionCooldown -= step;
    // While excluded, the regeneration timers stand still and keep their progress, because
    // StepRegeneration is not reached.
    const bool excluded =
        unit.noRegeneration != 0 || unit.status.statusFlags.HasAny(0, kStatus1NoDrainB) || IsModeOn(unit);
    if (!excluded && unit.skills.Holds(kItemRegenerationA) &&
        StepRegeneration(unit, unit.regenerationTimers[0], kItemRegenerationA, step))
        AdvanceGauge(unit.status, static_cast<float>(unit.skills.GetValueA(kItemRegenerationA)));
    if (!excluded && unit.skills.Holds(kItemRegenerationB) &&
        StepRegeneration(unit, unit.regenerationTimers[1], kItemRegenerationB, step)) {
        unit.AddHealth(unit.skills.GetValueA(kItemRegenerationB));
        unit.requestFlags.words[1] |= kEvent1Regenerated;
    }
    CountDown(unit.playerTimeTimer, step, false);
    CountDown(unit.slowTimer, step, false);
    CountDown(unit.speedUpTimer, step + kZero, false);
    if (unit.skills.Holds(kItemCountdown)) CountDown(unit.itemCountdowns[0], step, true);
    if (unit.IsPlayerControlled()) CountDown(unit.itemCountdowns[1], step, true);
    if (HasData(unit, kDataGaugeDecay)) {
        unit.actionGaugeDecay += unit.skills.Holds(kItemSlowDecay) ? step * 0.5f : step;
        // Only whole frames are taken from gauge3, one point each, and the fraction waits. At 1/60
        // s per step that is a point every step, or every second step with the slow-decay item.
        const auto frames = static_cast<std::int32_t>(unit.actionGaugeDecay * 60.0f + kFrameTolerance);
        if (frames > 0) {
            AddToGauge(unit.status.gauge3, -frames);
            // The tolerance can round a frame up slightly early, which would leave a tiny negative
            // rest; the floor at zero removes it.
            unit.actionGaugeDecay = std::max(unit.actionGaugeDecay - static_cast<float>(frames) / 60.0f, 0.0f);
        }
    }
}

// The cost is signed and handed to AddToGauge negated: a positive cost lowers gauge3 and a
// negative one raises it.
void ApplyActionGaugeCost(CUnit& unit, const std::uint8_t* action) {
    if (action == nullptr || (HasData(unit, kDataFreeActions) && IsModeOn(unit))) return;
    std::int32_t cost = static_cast<std::int16_t>(zuno::LoadU16(action + SActionRecordLayout::kActionGaugeCost));
    if (cost < 0 && unit.skills.Holds(kItemCostDiscount) && HasData(unit, kDataCostDiscount)) {
        const float percent = static_cast<float>(unit.skills.GetValueA(kItemCostDiscount));
        const float c = static_cast<float>(cost);
        // The item enlarges a gain: a cost of -100 with 20 percent gives -120.1, cut to -120. The
        // extra 0.1 keeps a result such as -119.9999 from being cut to -119.
        cost = static_cast<std::int32_t>(c * 0.01f * percent - 0.1f + c);
    }
    // Holds the value before this change. An action that returns early above leaves the older
    // value in place.
    unit.previousActionGauge = unit.status.gauge3.value;
    AddToGauge(unit.status.gauge3, -cost);
}

// Applies the charge only during an action that keeps it; any other action puts all layers back to
// rest, so the scaling cannot outlast the move.
void UpdateChargeScaling(CUnit& unit) {
    if (!unit.IsActive()) return;
    const std::uint8_t* action = unit.actionSlots[unit.actionSlot & 1].currentRow;
    if (HasAttr(action, kAttrBKeepCharge)) {
        ApplyChargeScale(unit);
        return;
    }
    for (CUnit::SScaleLayer& layer : unit.scaleLayers) {
        layer.flags &= ~kLayerCharged;
        // Layers with kLayerUnitReset rest at 1 and the others at 0.
        const float rest = (layer.flags & kLayerUnitReset) != 0 ? 1.0f : 0.0f;
        std::fill(std::begin(layer.values), std::end(layer.values), rest);
    }
    unit.scaleLayerMask = 0;
}

// Scale grows from 1 to 2 with the first charge timer: a threshold of 2 s and a charge of 1 s give
// 1.5, and 2 s or more give 2. Without a positive threshold or any charge, the layers and the mask
// stay untouched.
void ApplyChargeScale(CUnit& unit) {
    const float threshold = unit.chargeShortThresholds[0];
    if (threshold <= 0.0f) return;
    const float scale = 1.0f + unit.chargeTimers[0] / threshold;
    if (scale <= 1.0f) return;
    const float s = std::min(scale, 2.0f);
    for (std::uint32_t i = 0; i < 4; ++i) {
        CUnit::SScaleLayer& layer = unit.scaleLayers[i];
        if (layer.enabled == 0 || (layer.flags & kLayerCharged) == 0) {
            // The mask names the layers scaled here, bit i for layer i, so a layer that no longer
            // qualifies must lose its bit.
            unit.scaleLayerMask &= ~(1u << i);
            continue;
        }
        for (int axis = 0; axis < 3; ++axis)
            if ((layer.flags & kLayerAxes[axis]) != 0) layer.values[axis] = s;
        unit.scaleLayerMask |= 1u << i;
    }
}
