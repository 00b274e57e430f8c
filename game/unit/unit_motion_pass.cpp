/*
 * Steps one unit through a frame: overlay and hit cooldowns first, then gauges and timers, the
 * move, and last the entry of a new action or the continuation of the current one. The move leaves
 * a prepared turn and step distance on the unit, an entry may replace the facing, and
 * ApplyTurnAndMove then spends both on basePosition. Order matters on entry: the helpers of
 * EnterAction read unit.moveType as the previous action's type until MirrorActionAttributes
 * overwrites it, after which SetupEntryVelocity reads it as the new one. Effects tied to an
 * attribute compare the entered action with the current one.
 */
#include "game/unit/unit_motion_pass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"
#include "game/unit/unit_gauge_moves.h"
#include "game/unit/unit_movement_step.h"

namespace {

using Action = SActionRecordLayout;
using Vec = zuno::S_VECTOR4;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEpsilon = 1.1920929e-05f;
constexpr float kWindowEpsilon = 0.0011920929f;
constexpr float kDistanceScale = 500.0f;
constexpr float kMinDistanceFactor = 0.5f;
constexpr float kMaxDistanceFactor = 3.0f;
constexpr float kMaxEntryStep = 1.0f / 30.0f;

// Control flags (the unit's kind flags): root motion and stick facing off, root rotation ignored.
constexpr std::uint32_t kControlStill = 0x800;
constexpr std::uint32_t kControlNoRootRotation = 0x8000;
// Low event flags (request word 0): root motion kept, entered, the motion pass's own bits.
constexpr std::uint32_t kEventPassFlag1 = 0x1;
constexpr std::uint32_t kEventPassFlag400 = 0x400;
constexpr std::uint32_t kEventEntered = 0x800;
constexpr std::uint32_t kEventPassFlag1000 = 0x1000;
constexpr std::uint32_t kEventKeepsState8000 = 0x40;
constexpr std::uint32_t kEventAttrB200 = 0x1000000;
constexpr std::uint32_t kEventSpecialInMode = 0x80000000u;
// High event flags (request word 1).
constexpr std::uint32_t kEvent1FrameLock = 0x2;
constexpr std::uint32_t kEvent1Entered = 0x200;
constexpr std::uint32_t kEvent1PreviousAttrA10000 = 0x1000;
constexpr std::uint32_t kEvent1StageAdvance = 0x20000;
constexpr std::uint32_t kEvent1StageAdvanced = 0x40000;
constexpr std::uint32_t kEvent1NoRootMotion = 0x80000;
constexpr std::uint32_t kEvent1GainsB10000 = 0x2000000;
// Low state flags (state word 0).
constexpr std::uint32_t kStateSecondaryFrame = 0x1;
constexpr std::uint32_t kStateStand4 = 0x4;
constexpr std::uint32_t kStateEntered = 0x8;
constexpr std::uint32_t kStateAirEntry = 0x80;
constexpr std::uint32_t kStateRootRotationUp = 0x400000;
constexpr std::uint32_t kStateCarries = 0x2000;
constexpr std::uint32_t kStateKept8000 = 0x8000;
constexpr std::uint32_t kStateSpeedFixed = 0x40000;
constexpr std::uint32_t kStateSpecialLeft = 0x80000;
constexpr std::uint32_t kStateAttrB4000 = 0x800000;
constexpr std::uint32_t kStateSpecialTimer = 0x20000000;
constexpr std::uint32_t kStateEntry800 = 0x800;
// State flags (state word 1).
constexpr std::uint32_t kState1DownState = 0x40000;
constexpr std::uint32_t kState1Stand800 = 0x800;
constexpr std::uint32_t kState1Stand8000000 = 0x8000000;
constexpr std::uint32_t kState1RootRotationSide = 0x4000;
// Status bits (status word 0 and 1).
constexpr std::uint32_t kStatusFreeSpecials = 0x4;
constexpr std::uint32_t kStatusGuardBroken = 0x20;
constexpr std::uint32_t kStatusStunSpent = 0x80;
constexpr std::uint32_t kStatusDown = 0x20000000;
constexpr std::uint32_t kStatusRevives = 0x10000000;
constexpr std::uint32_t kStatusHalted = 0x40000000;
constexpr std::uint32_t kStatus1NoHealthStages = 0x8;
constexpr std::uint32_t kStatus1Gauge2Set = 0x100;
constexpr std::uint32_t kStatus1Gauge2Lowered = 0x200;
constexpr std::uint32_t kStatus1StageRose = 0x400;
constexpr std::uint32_t kStatus1Stand1000 = 0x1000;
constexpr std::uint32_t kStatus1ReviveStored = 0x40000;
constexpr std::uint32_t kStatus1Revived = 0x80000;
// Covers the stored-revival bit 0x40000, the stage-rose bit 0x400 and bit 0x800. kStatus1Revived
// (0x80000) lies outside the mask, so it outlasts the clearing at the end of Revive.
constexpr std::uint32_t kStatus1ReviveCleared = 0x40C00;
// Unit data flag: special mode makes actions free.
constexpr std::uint32_t kDataFreeInMode = 0x8;
// End flag of a stand after move type 50.
constexpr std::uint32_t kEndStandAfter50 = 0x40;
// Attribute A: airborne, action reacts to a hit (0x100), root rotation (0x800), stick facing (0x400),
// gauge-2 reduction (0x80000), health stage (0x200000), common motions (bit 31).
constexpr std::uint32_t kAttrAirborne = Action::kAttrAirborne;
constexpr std::uint32_t kAttrAirReaction = Action::kAttrAirReaction;
constexpr std::uint32_t kAttrReaction = 0x100;
constexpr std::uint32_t kAttrStickFacing = 0x400;
constexpr std::uint32_t kAttrRootRotation = 0x800;
constexpr std::uint32_t kAttrA10000 = 0x10000;
constexpr std::uint32_t kAttrGauge2Low = 0x80000;
constexpr std::uint32_t kAttrHealthStage = 0x200000;
constexpr std::uint32_t kAttrFirstRadius = 0x80000000u;
// Attribute B: special, carries, distance-scaled, attribute B 0x200, 0x4000, 0x10000, turn around,
// no root motion, reaction follow-up.
constexpr std::uint32_t kAttrBSpecial = Action::kAttrBSpecial;
constexpr std::uint32_t kAttrBCarries = 0x2;
constexpr std::uint32_t kAttrBDistanceScaled = 0x10;
constexpr std::uint32_t kAttrB200 = 0x200;
constexpr std::uint32_t kAttrB4000 = 0x4000;
constexpr std::uint32_t kAttrB10000 = 0x10000;
constexpr std::uint32_t kAttrBTurnAround = 0x200000;
constexpr std::uint32_t kAttrBNoRootMotion = 0x400000;
constexpr std::uint32_t kAttrBAfterReaction = 0x2000000;
// Motion control: no root motion.
constexpr std::uint8_t kMotionNoRootMotion = 0x2;

std::uint32_t AttributesA(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kAttributeWords) : 0;
}
std::uint32_t AttributesB(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kAttributeWords + 4) : 0;
}
std::uint16_t MoveType(const std::uint8_t* action) {
    return action != nullptr ? GetActionMoveType(action) : 0;
}
bool IsAlternateActive(const CUnit& unit) {
    return unit.stateFlags.HasAny(0, CUnit::kState1AlternateActions);
}

// The rotation of the unit's committed orientation at the unit's scale.
zuno::S_MATRIX44 CommittedRotation(const CUnit& unit) {
    const Vec up = {0.0f, 1.0f, 0.0f, 0.0f};
    // Only x and z are tested, because a forward without a horizontal part would be parallel to
    // the up vector and give no look rotation. The order is prevFacing, then facing, then +z.
    Vec forward = unit.prevFacing;
    const auto usable = [&](const Vec& v) {
        return std::fabs(v.x) >= kEpsilon || std::fabs(v.z) >= kEpsilon;
    };
    if (!usable(forward)) forward = unit.facing;
    if (!usable(forward)) forward = {0.0f, 0.0f, 1.0f, 0.0f};
    zuno::S_MATRIX44 m;
    MakeLookRotation(&m, &forward, &up);
    // A scale of 0 counts as 1; otherwise the matrix would collapse to zero and wipe out the root
    // motion turned by it.
    const float scale = unit.identity.scale != 0.0f ? unit.identity.scale : 1.0f;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) m.m[row][column] *= scale;
    }
    return m;
}

// v (x, y, z) as a row vector times the matrix's rotation.
Vec TimesRotation(const Vec& v, const zuno::S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// The root motion of the previous motion step moves the next position.
void ApplyRootMotion(CUnit& unit, const std::uint8_t* entered, CUnitModel& slot, const zuno::S_MATRIX44& m) {
    Vec& delta = slot.rootDelta;
    const bool ignored = (unit.kindFlags & kControlStill) != 0 || MoveType(entered) == 24 ||
                         (unit.motionControl & kMotionNoRootMotion) != 0 ||
                         unit.requestFlags.HasAny(0, kEvent1NoRootMotion) ||
                         (AttributesB(entered) & kAttrBNoRootMotion) != 0;
    // A delta with an infinite or NaN component is dropped whole, since adding it would spoil
    // basePosition for later frames too.
    if (!ignored && std::isfinite(delta.x) && std::isfinite(delta.y) && std::isfinite(delta.z)) {
        const Vec moved = TimesRotation(delta, m);
        Vec& next = unit.basePosition;
        // With a level facing only x and z move. With a tilted one all three axes do, but the
        // share that delta.y adds through matrix row 1 is taken out again: a delta of (0, 2, 3)
        // moves the unit by 3 times row 2 only.
        if (unit.facing.y == 0.0f) {
            next.x += moved.x;
            next.z += moved.z;
        } else {
            next.x += moved.x - delta.y * m.m[1][0];
            next.y += moved.y - delta.y * m.m[1][1];
            next.z += moved.z - delta.y * m.m[1][2];
        }
    }
    // The request to skip root motion holds for one entry. The horizontal delta is cleared even
    // when it was ignored, so that it cannot be applied by a later entry; delta.y stays as it is.
    unit.requestFlags.words[1] &= ~kEvent1NoRootMotion;
    delta.x = 0.0f;
    delta.z = 0.0f;
}

// v turned by the unit quaternion q.
Vec Rotate(const Vec& q, const Vec& v) {
    zuno::S_MATRIX44 m;
    MatrixFromQuaternion(&m, &q);
    return TimesRotation(v, m);
}

// Rotates the facing about the vertical axis and leaves y alone. A positive angle turns +z toward
// +x: (0, 0, 1) turned by pi/4 gives about (0.707, 0, 0.707). The old x is saved because the z
// line still needs it after f.x is overwritten.
void TurnFacing(CUnit& unit, float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    Vec& f = unit.facing;
    const float x = f.x;
    f.x = x * c + f.z * s;
    f.z = f.z * c - x * s;
}

}  // namespace

// The fractional amount gathers in `smoothed`, and the whole-number `value` is derived from it, so
// small changes per frame are not lost to rounding. From smoothed 10, a change of -0.4 gives
// smoothed 9.6 and value 9.
void CUnit::ChangeGauge2(float amount) {
    SUnitGauge& gauge = status.gauge2;
    const std::int16_t before = gauge.value;
    gauge.smoothed += amount;
    // The small epsilon keeps rounding errors from costing a point: a smoothed 9.9999 still counts
    // as 10. At the maximum, smoothed is pulled back to it so that no surplus builds up beyond the
    // top.
    const float value = std::clamp(std::floor(gauge.smoothed + kWindowEpsilon), 0.0f, static_cast<float>(gauge.maximum));
    gauge.value = static_cast<std::int16_t>(value);
    if (gauge.value >= gauge.maximum) {
        gauge.smoothed = static_cast<float>(gauge.maximum);
    } else if (gauge.value == 0 && before > 0) {
        // A gauge that was above 0 shows 1 until its smoothed amount is really used up. With value
        // 1 and smoothed 1.0, a change of -0.5 floors to 0 but is shown as 1; a further -0.5
        // brings both to 0.
        if (gauge.smoothed > 0.0f) {
            gauge.value = 1;
        } else {
            gauge.smoothed = 0.0f;
        }
    }
}

// One matching bit in either mask is enough. With no entered action nothing is gained; with no
// current action its attributes count as 0, so a matching bit of the entered one is a gain.
// Entering the same record again gains nothing, which keeps one-time effects from repeating on a
// motion wrap.
bool ActionGains(const UnitActionContext& ctx, std::uint32_t maskA, std::uint32_t maskB) {
    const std::uint8_t* entered = ctx.enteredAction;
    if (entered == nullptr) return false;
    const bool has = (AttributesA(entered) & maskA) != 0 || (AttributesB(entered) & maskB) != 0;
    const bool had = (AttributesA(ctx.currentAction) & maskA) != 0 || (AttributesB(ctx.currentAction) & maskB) != 0;
    return has && !had;
}

// A null entered action has no attributes, so here it counts as losing whatever the current action
// had. This differs from ActionGains, which answers false for it.
bool ActionLoses(const UnitActionContext& ctx, std::uint32_t maskA, std::uint32_t maskB) {
    const bool had = (AttributesA(ctx.currentAction) & maskA) != 0 || (AttributesB(ctx.currentAction) & maskB) != 0;
    const bool has = (AttributesA(ctx.enteredAction) & maskA) != 0 || (AttributesB(ctx.enteredAction) & maskB) != 0;
    return had && !has;
}

// Must run after EnterAction, whose helpers still need unit.moveType to hold the previous action's
// type, and before SetupEntryVelocity, which needs the new one. A null action leaves the mirrored
// values untouched.
void MirrorActionAttributes(CUnit& unit, const std::uint8_t* action) {
    if (action == nullptr) return;
    unit.actionAttributes.words[0] = AttributesA(action);
    unit.actionAttributes.words[1] = AttributesB(action);
    unit.actionWords[0] = zuno::LoadU32(action + Action::kHeaderWords);
    unit.actionWords[1] = zuno::LoadU32(action + Action::kHeaderWords + 4);
    unit.currentAction = GetActionId(action);
    unit.moveType = GetActionMoveType(action);
    unit.subType = GetActionSubType(action);
    unit.actionExtraValue = static_cast<std::int16_t>(zuno::LoadU16(action + Action::kExtraValues));
    unit.pairedStep = zuno::LoadU16(action + Action::kExtraValues + 2);
}

void PrepareMotionStep(CUnit& unit, UnitActionContext& ctx, const std::uint8_t* enteredAction) {
    // These bits describe a single pass. EnterAction sets kEventAttrB200 again later in the pass
    // if the entered action has the attribute.
    unit.requestFlags.words[0] &= ~(kEventAttrB200 | kEventPassFlag1);
    unit.requestFlags.words[1] &= ~kEvent1FrameLock;
    unit.approachWord &= ~0x80000000u;
    unit.hitPartIndex = -1;
    const SUnitMotionState& state = unit.model.motionState;
    // RunMotionPass ends an expired overlay before calling this, so the secondary-frame bit drops
    // in the same pass and the phase frame comes from the main motion again.
    if (state.overlayFlags[0] == 0 && state.overlayFlags[1] == 0) unit.stateFlags.words[0] &= ~kStateSecondaryFrame;
    const bool carries = (AttributesB(enteredAction) & kAttrBCarries) != 0;
    if (carries) {
        unit.stateFlags.words[0] |= kStateCarries;
    } else {
        unit.stateFlags.words[0] &= ~kStateCarries;
        // The carried object survives only while the action has the carry attribute or is of move
        // type 21. A null action counts as neither, so it lets the object go.
        if (MoveType(enteredAction) != 21) unit.carriedObject = nullptr;
    }
    // This tests the current action, not the entered one: the lock vector is kept only while move
    // type 20, 22 or 36 is being played, and those types drop the approach data instead.
    const std::uint16_t base = MoveType(ctx.currentAction);
    if (base == 20 || base == 22 || base == 36) {
        unit.approachPoint = {};
        unit.approachWord = 0;
    } else {
        unit.lockVector = {};
    }
}

// Spends the turn and step distance left by MovementStep. The turn comes first, so the step goes
// along the new facing. A turnSine of 0 means that no turn was prepared, whatever turnCosine still
// holds.
void ApplyTurnAndMove(CUnit& unit, UnitActionContext& ctx) {
    Vec& facing = unit.facing;
    Vec& next = unit.basePosition;
    if (unit.turnSine != 0.0f) {
        // When the turn reaches its target, a level facing takes the target exactly, which avoids
        // rounding drift. A tilted facing is rotated instead, because the flat target would wipe
        // out its y.
        if (ctx.flags[UnitActionContext::kFlagTurnReached] != 0 && facing.y == 0.0f) {
            facing = ctx.turnTarget;
        } else {
            const float s = unit.turnSine;
            const float c = unit.turnCosine;
            const float x = facing.x;
            facing.x = x * c + facing.z * s;
            facing.z = facing.z * c - x * s;
            // The displacement gathered so far turns with the facing about the current position.
            // With sine 1 and cosine 0, a facing of (0, 0, 1) becomes (1, 0, 0) and a displacement
            // of (0, 0, 5) becomes (5, 0, 0).
            const float dx = next.x - unit.position.x;
            const float dz = next.z - unit.position.z;
            next.x = unit.position.x + dx * c + dz * s;
            next.z = unit.position.z + dz * c - dx * s;
        }
    }
    next.x += facing.x * unit.stepDistance;
    next.y += facing.y * unit.stepDistance;
    next.z += facing.z * unit.stepDistance;
    // Distance and turn are used once; left standing, they would be applied again on the next pass
    // even without input.
    unit.stepDistance = 0.0f;
    unit.turnSine = 0.0f;
    // Positions carry w = 1 and directions w = 0.
    next.w = 1.0f;
    facing.w = 0.0f;
}

// Rescales gauge 2 in up to three steps: restore the base maximum, set a maximum from the action's
// factor, or lower it for a computer unit. The restore comes first because it clears the two
// marker bits that block the other steps. New maxima are worked out from gauge2BaseMax, so
// repeated factors do not multiply up.
void UpdateGauge2OnEntry(CUnit& unit, UnitActionContext& ctx) {
    const std::uint8_t* entered = ctx.enteredAction;
    if (entered == nullptr) return;
    SUnitGauge& gauge = unit.status.gauge2;
    std::uint32_t& high = unit.status.statusFlags.words[1];
    const std::int16_t base = unit.gauge2BaseMax;
    const float factor = zuno::LoadF32(entered + Action::kGauge2Factor);
    // A factor of exactly -1 ends a maximum set by a factor, while losing the low-gauge attribute
    // ends a lowered one. Other negative factors change nothing.
    if ((factor == -1.0f && (high & kStatus1Gauge2Set) != 0) ||
        (ActionLoses(ctx, kAttrGauge2Low, 0) && (high & kStatus1Gauge2Lowered) != 0)) {
        gauge.maximum = base;
        gauge.value = std::min(gauge.value, gauge.maximum);
        if ((high & kStatus1Gauge2Lowered) != 0) {
            // This undoes the cut to 0.4 made below, since 1 + 1.5 = 2.5 = 1 / 0.4. A value of 40
            // under a base of 100 becomes 40 + 60 = 100; the result is capped at the maximum.
            const std::int32_t raised = gauge.value + static_cast<std::int32_t>(1.5f * gauge.value);
            gauge.value = static_cast<std::int16_t>(std::min<std::int32_t>(gauge.maximum, raised));
        }
        high &= ~(kStatus1Gauge2Set | kStatus1Gauge2Lowered);
    }
    // The gauge starts full at its new maximum: a base of 200 with factor 0.5 gives 100 of 100.
    // This also ends a guard break. A gauge still lowered is left alone.
    if (factor >= 0.0f && (high & kStatus1Gauge2Lowered) == 0) {
        gauge.maximum = static_cast<std::int16_t>(static_cast<float>(base) * factor);
        gauge.value = std::max<std::int16_t>(gauge.maximum, 0);
        unit.status.statusFlags.words[0] &= ~kStatusGuardBroken;
        high |= kStatus1Gauge2Set;
    }
    // Takes 60% of the value and leaves 40% of the base maximum, so a full 100 of 100 becomes 40
    // of 40. A maximum set by a factor, even one set just above, takes precedence.
    if (!unit.IsPlayerControlled() && ActionGains(ctx, kAttrGauge2Low, 0) && (high & kStatus1Gauge2Set) == 0) {
        unit.ChangeGauge2(-0.6f * gauge.value);
        gauge.maximum = static_cast<std::int16_t>(static_cast<float>(base) * 0.4f);
        high |= kStatus1Gauge2Lowered;
    }
}

// Only the change into a special costs gauge, so going from one special to another is neither
// charged nor marked as left. The kStateSpecialLeft bit is cleared first and so lasts until the
// next entry.
void UpdateSpecialGaugeOnEntry(CUnit& unit, UnitActionContext& ctx) {
    unit.stateFlags.words[0] &= ~kStateSpecialLeft;
    if (ActionGains(ctx, 0, kAttrBSpecial)) {
        std::uint32_t& events = unit.requestFlags.words[0];
        // An entry announced by this event is free and uses the event up, so the next special is
        // charged again.
        if ((events & kEventSpecialInMode) != 0) {
            events &= ~kEventSpecialInMode;
        } else if (!unit.status.statusFlags.HasAny(kStatusFreeSpecials, 0)) {
            // The cost is 1000 plus 1000 for each full second of charge. With 150 charge frames,
            // 2.5 is cut to 2 and the cost is 3000; a gauge of 2500 then ends at 0, not below.
            const std::int32_t seconds = static_cast<std::int32_t>(unit.chargeFrames / 60.0f);
            const std::int32_t left = unit.status.specialGauge - (1 + seconds) * 1000;
            unit.status.specialGauge = static_cast<std::int16_t>(std::max(left, 0));
        }
    }
    if (ActionLoses(ctx, 0, kAttrBSpecial)) unit.stateFlags.words[0] |= kStateSpecialLeft;
}

// Units with a stage count advance one stage at a time on request; others of class 2 or below
// derive the stage from their health. Neither way lowers a stage; Revive puts it back to 0.
void UpdateHealthStages(CUnit& unit, UnitActionContext& ctx) {
    std::uint32_t& high = unit.status.statusFlags.words[1];
    const std::uint8_t before = unit.healthStage;
    if (unit.healthStageCount > 0) {
        bool advance = ActionGains(ctx, kAttrHealthStage, 0);
        std::uint32_t& events = unit.requestFlags.words[1];
        // The request is swapped for its acknowledgement even when the last stage has been
        // reached. If the attribute is gained on the same entry, the stage still rises by one
        // only.
        if ((events & kEvent1StageAdvance) != 0) {
            events = (events & ~kEvent1StageAdvance) | kEvent1StageAdvanced;
            advance = true;
        }
        if (advance && unit.healthStage < unit.healthStageCount) ++unit.healthStage;
    } else if (unit.status.unitClass <= 2 && (high & kStatus1NoHealthStages) == 0 && unit.status.maxHealth > 0) {
        const float percent = 100.0f * static_cast<float>(unit.status.health) / static_cast<float>(unit.status.maxHealth);
        std::uint8_t stage = 0;
        // Class 2 has one threshold at 50%; classes below it have two, at 70% and 30%. With 600 of
        // 1000 health, a class 2 unit is at stage 0 and a class 1 unit at stage 1.
        if (unit.status.unitClass == 2) {
            stage = percent <= 50.0f ? 1 : 0;
        } else {
            stage = percent <= 30.0f ? 2 : percent <= 70.0f ? 1 : 0;
        }
        // Taking the larger stage means that healing does not bring back an earlier one: a unit
        // that reached stage 1 at 60% keeps it at 90%.
        unit.healthStage = std::max(unit.healthStage, stage);
    }
    if (unit.healthStage > before) high |= kStatus1StageRose;
}

// EnterAction calls this after UpdateHealthStages, so the reset to stage 0 also overrides a stage
// gained on the same entry, and the final mask removes its stage-rose bit.
void Revive(CUnit& unit) {
    CUnitStatus& status = unit.status;
    unit.specialModeTimer = 0.0f;
    unit.stateFlags.words[0] &= ~kStateSpecialTimer;
    for (std::uint32_t& word : unit.recoveryBlock) word = 0;
    unit.recoveryBlock[0] = 1;
    status.gauge3.value = status.gauge3.maximum;
    status.gauge3.smoothed = static_cast<float>(status.gauge3.maximum);
    unit.healthStage = 0;
    std::uint32_t& high = status.statusFlags.words[1];
    // The stored-revival bit must be read before kStatus1ReviveCleared removes it below, as it
    // decides between the stored health and full health.
    if ((high & kStatus1ReviveStored) != 0) {
        status.SetHealth(status.revivalHealth);
        high |= kStatus1Revived;
    } else {
        status.SetHealth(status.maxHealth);
    }
    status.statusFlags.words[0] &= ~(kStatusRevives | kStatusDown);
    high &= ~kStatus1ReviveCleared;
}

// The previous action decides how the facing changes. With its root rotation attribute, the facing
// is read from the model's root; otherwise it changes only by the fixed turns. A null previous
// action has no attributes and takes the second way.
void ApplyEntryFacing(CUnit& unit, UnitActionContext& ctx) {
    const std::uint8_t* entered = ctx.enteredAction;
    const std::uint8_t* previous = ctx.currentAction;
    if ((AttributesA(previous) & kAttrRootRotation) == 0 || (unit.kindFlags & kControlNoRootRotation) != 0) {
        if ((AttributesB(previous) & kAttrBTurnAround) != 0) {
            unit.facing.x = -unit.facing.x;
            unit.facing.z = -unit.facing.z;
        }
        // The eighth turns of move types 30 and 29 apply only when the record really changes; a
        // motion that wraps into the same record would otherwise turn again on each loop.
        if (entered != previous) {
            if (MoveType(entered) == 30) TurnFacing(unit, kPi / 4.0f);
            if (MoveType(entered) == 29) TurnFacing(unit, -kPi / 4.0f);
        }
        return;
    }
    SUnitMotionState& state = unit.model.motionState;
    // The incoming motion takes over at once, leaving no incoming one beside it.
    if (state.incoming != nullptr) {
        state.current = state.incoming;
        state.incoming = nullptr;
    }
    Vec axis = {0.0f, 1.0f, 0.0f, 0.0f};
    if ((AttributesA(entered) & kAttrReaction) != 0) {
        axis = {1.0f, 0.0f, 0.0f, 0.0f};
        unit.stateFlags.words[1] |= kState1RootRotationSide;
    } else {
        unit.stateFlags.words[0] |= kStateRootRotationUp;
    }
    // The root's axis is turned first by the root rotation, then by the unit's committed
    // orientation, and is flattened afterwards. Normalizing also removes the unit scale that
    // CommittedRotation puts into the matrix.
    Vec facing = TimesRotation(Rotate(unit.model.rootRotation, axis), CommittedRotation(unit));
    facing.y = 0.0f;
    if (std::fabs(facing.x) < kEpsilon && std::fabs(facing.z) < kEpsilon) {
        // An axis that ends up vertical has no heading, so a fixed -z stands in rather than a
        // division by a length near 0.
        facing = {0.0f, 0.0f, -1.0f, 0.0f};
    } else {
        NormalizeVector3(&facing);
    }
    unit.facing = facing;
}

void ApplyStickFacingOnEntry(CUnit& unit, UnitActionContext& ctx) {
    // Still the type of the action being left, because MirrorActionAttributes runs later in the
    // pass.
    const std::uint16_t previous = unit.moveType;
    const Vec& stick = unit.input.moveDirection;
    const float length = std::sqrt(stick.x * stick.x + stick.z * stick.z);
    // The negated comparison also turns away a NaN length. Coming from move type 3 or 18, the
    // facing is kept even with the stick held.
    if ((AttributesA(ctx.enteredAction) & kAttrStickFacing) == 0 || unit.input.moveActive == 0 ||
        (unit.kindFlags & kControlStill) != 0 || previous == 3 || previous == 18 || !(length >= kEpsilon)) {
        return;
    }
    unit.facing = {stick.x / length, 0.0f, stick.z / length, 0.0f};
}

// Applies an entry in a fixed order. The records and ids come first because OnMoveTypeEntry reads
// previousActionRecord. Root motion is applied before the facing changes, since it belongs to the
// orientation the unit had. The move type helpers come last, so their facing overrides the earlier
// ones. ctx.currentAction and unit.moveType must still describe the previous action throughout. A
// null entered action changes nothing.
void EnterAction(CUnit& unit, UnitActionContext& ctx, CUnitModel& rootSlot) {
    const std::uint8_t* entered = ctx.enteredAction;
    if (entered == nullptr) return;
    const std::uint8_t* previous = ctx.currentAction;
    // 1. The ids, the display values and the slot.
    unit.previousActionId = unit.enteredActionId;
    unit.enteredActionId = GetActionId(entered);
    unit.actionDisplayValues[0] = zuno::LoadU16(entered + Action::kDisplayValues);
    unit.actionDisplayValues[1] = zuno::LoadU16(entered + Action::kDisplayValues + 2);
    unit.previousActionRecord = previous;
    unit.actionRecord = entered;
    SUnitActionSlot& slot = unit.ActiveSlot();
    slot.pendingTransition = nullptr;
    slot.currentRow = entered;
    unit.requestFlags.words[0] &= ~kEventPassFlag400;
    // 2, 3. Costs and gauges.
    if (!((unit.dataFlags & kDataFreeInMode) != 0 && unit.status.gaugeFull != 0)) ApplyActionGaugeCost(unit, entered);
    unit.speedUpTimer = 0.0f;
    // Gauge 2, like the health stage, compares the entered action with ctx.currentAction, so it
    // does not depend on the ids updated above.
    UpdateGauge2OnEntry(unit, ctx);
    UpdateHealthStages(unit, ctx);
    // 4. The contact radius.
    unit.contactRadius = (AttributesA(entered) & kAttrFirstRadius) != 0 || IsAlternateActive(unit)
                             ? unit.contactRadii[0]
                             : unit.contactRadii[1];
    // 5. Root motion.
    ApplyRootMotion(unit, entered, rootSlot, CommittedRotation(unit));
    // 6. Entered in the air.
    const bool airEntry = ((AttributesA(entered) & kAttrAirborne) != 0 && (AttributesB(entered) & kAttrBNoRootMotion) == 0) ||
                          ((AttributesA(entered) & kAttrReaction) != 0 && (AttributesB(previous) & kAttrBAfterReaction) != 0);
    // Two cases count: an airborne action that allows root motion, or a reaction following an
    // action with kAttrBAfterReaction. The bit is rewritten on each entry, so it does not linger
    // from an earlier one.
    if (airEntry) {
        unit.stateFlags.words[0] |= kStateAirEntry;
    } else {
        unit.stateFlags.words[0] &= ~kStateAirEntry;
    }
    // 7. Facing and playback speed.
    rootSlot.rootHeight = unit.rootHeight;
    // Stick facing comes after entry facing and wins when both apply.
    ApplyEntryFacing(unit, ctx);
    ApplyStickFacingOnEntry(unit, ctx);
    UpdatePlaybackSpeed(unit, ctx);
    // 8. A motion that ended moves on by this frame's step.
    if (unit.requestFlags.HasAny(0, CUnit::kEvent1MotionEnded)) {
        // Uses the playback speed updated just above. The step is capped at 1/30 s: a frame of
        // 1/60 s at speed 3 would give 0.05 and is cut to about 0.033.
        unit.model.motionState.elapsed += std::min(unit.frameTime * unit.playbackSpeed, kMaxEntryStep);
        unit.requestFlags.words[1] &= ~CUnit::kEvent1MotionEnded;
    }
    // 9. The flags of the entry.
    unit.stateFlags.words[0] &= ~(kStateSpeedFixed | kStateEntry800);
    if ((AttributesB(entered) & kAttrB200) != 0) unit.requestFlags.words[0] |= kEventAttrB200;
    // This looks at the action being left, unlike the line before it, which looks at the entered
    // one.
    if ((AttributesA(previous) & kAttrA10000) != 0) unit.requestFlags.words[1] |= kEvent1PreviousAttrA10000;
    // 10. A stand.
    if (GetActionSubType(entered) == 1) {
        unit.stateFlags.words[1] &= ~(kState1Stand800 | kState1Stand8000000);
        unit.status.statusFlags.words[1] &= ~kStatus1Stand1000;
        // unit.moveType is still the previous type here, so this catches a stand entered directly
        // from move type 50.
        if (unit.moveType == 50) unit.endFlags |= kEndStandAfter50;
        unit.stateFlags.words[0] &= ~kStateStand4;
    }
    // 11, 12. Revival and the attribute flags.
    if ((AttributesA(entered) & kAttrReaction) == 0 &&
        unit.status.statusFlags.HasAny(kStatusRevives, kStatus1ReviveStored)) {
        // Reached when either the revive bit or the stored-revival bit is set, but held back while
        // the entered action is a reaction.
        Revive(unit);
    }
    if ((AttributesA(entered) & (kAttrAirborne | kAttrAirReaction)) == 0)
        unit.status.statusFlags.words[0] &= ~kStatusStunSpent;
    if ((unit.requestFlags.words[0] & kEventKeepsState8000) == 0) unit.stateFlags.words[0] &= ~kStateKept8000;
    if ((AttributesB(entered) & kAttrB4000) != 0) {
        unit.stateFlags.words[0] |= kStateAttrB4000;
    } else {
        unit.stateFlags.words[0] &= ~kStateAttrB4000;
    }
    if (ActionGains(ctx, 0, kAttrB10000)) unit.requestFlags.words[1] |= kEvent1GainsB10000;
    // 13. The special gauge and the move type's entry.
    UpdateSpecialGaugeOnEntry(unit, ctx);
    // Sets the jump, landing and dive events that SetupEntryVelocity uses up once the pass has
    // mirrored the new action.
    OnMoveTypeEntry(unit, ctx);
    ApplyMoveTypeEntryEffects(unit, ctx);
}

void RunMotionPass(CUnit& unit, UnitActionContext& ctx, const SUnitFrameValues*) {
    // 1. A unit frozen for this frame only uses the freeze up; a halted one does nothing.
    if (unit.requestFlags.HasAny(CUnit::kRequestSkipMovement, 0)) {
        // The freeze request is used up here and the pass stops, so other events stay pending for
        // the next pass. A halt is only read, and holds the unit for as long as its bit is set.
        unit.requestFlags.words[0] &= ~CUnit::kRequestSkipMovement;
        return;
    }
    if (unit.stateFlags.HasAny(0, CUnit::kState1Halted) || unit.status.statusFlags.HasAny(kStatusHalted, 0)) return;
    const float step = unit.frameTime;
    SUnitMotionState& state = unit.model.motionState;
    // 2. The timed overlay.
    if (state.overlayIndex != SUnitMotionState::kNoOverlay) {
        // The elapsed time is held at the duration, so the end test below is met exactly once
        // before the index is reset. All overlay fields but the duration return to their idle
        // values.
        state.overlayElapsed = std::min(state.overlayElapsed + step, state.overlayDuration);
        if (state.overlayElapsed >= state.overlayDuration) {
            const float duration = state.overlayDuration;
            state.overlayActive = 0;
            state.overlayElapsed = 0.0f;
            state.overlayFlags[0] = state.overlayFlags[1] = 0;
            state.overlayDuration = duration;
            state.overlayIndex = SUnitMotionState::kNoOverlay;
        }
    }
    // 3, 4. The resets and the hit cooldowns.
    if (ctx.queuedAction != nullptr) ctx.enteredAction = ctx.queuedAction;
    // Runs before the recovery steps and the move, so they already see the cleared event bits and
    // the carried object's new state.
    PrepareMotionStep(unit, ctx, ctx.enteredAction);
    for (CUnit::SHitMemory& memory : unit.hitMemory) {
        // The extra epsilon lets an interval as long as the step reach 0 despite rounding, instead
        // of leaving a sliver for another frame.
        if (memory.interval > 0.0f) memory.interval = std::max(memory.interval - (step + kEpsilon), 0.0f);
    }
    // 5. Gauges and timers.
    unit.RecoverGuard(ctx);
    unit.RecoverStun(ctx);
    unit.RecoverHold(ctx);
    UpdateUnitTimers(unit, step, ctx);
    // 6. The phase frame.
    unit.phaseFrame = unit.stateFlags.HasAny(kStateSecondaryFrame, 0) ? unit.model.secondMotionTime : state.frame;
    // 8. The special mode, the charges and the move.
    UpdateSpecialMode(unit, step, ctx);
    UpdateChargeTimers(unit, step, ctx);
    // The move still follows the old action's type, even when a new action is queued. The
    // velocities that an entry sets therefore take effect from the next pass on.
    MovementStep(unit, step, ctx);
    // 9. A new action (or the current one again after its motion wrapped) is entered.
    const std::uint8_t* entered = ctx.queuedAction;
    // With nothing queued, a loop count above the one already seen means that the motion wrapped,
    // and the current action is looked up by id and entered anew. It then runs through all of
    // EnterAction, ApplyActionGaugeCost included, while attribute gains and losses stay quiet if
    // the record is the same.
    if (entered == nullptr && ctx.currentAction != nullptr && state.loopCount > unit.seenLoopCount) {
        entered = LookupAction(unit, ctx, GetActionId(ctx.currentAction));
        ctx.enteredAction = entered;
    }
    if (entered != nullptr) {
        unit.requestFlags.words[0] |= kEventEntered;
        unit.requestFlags.words[1] |= kEvent1Entered;
        SUnitActionSlot& slot = unit.ActiveSlot();
        if (slot.queuedState != SUnitActionSlot::kQueueNone) slot.queuedRow = entered;
        // A starting value only: the checks after the mirroring may replace it with 0 or with a
        // speed scaled by distance.
        unit.motionSpeed = zuno::LoadF32(entered + Action::kMotionSpeed);
        UpdateActionPhase(unit, entered);
        EnterAction(unit, ctx, unit.model);
        // Follows EnterAction so that the prepared turn acts on the entry's facing and also
        // carries along the root motion just added.
        ApplyTurnAndMove(unit, ctx);
        unit.stateFlags.words[0] |= kStateEntered;
        unit.requestFlags.words[0] &= ~kEventPassFlag1000;
        // From here on unit.moveType and unit.subType describe the new action, which the checks
        // below and SetupEntryVelocity rely on.
        MirrorActionAttributes(unit, entered);
        if ((unit.kindFlags & kControlStill) != 0 || unit.moveType == 24) {
            unit.motionSpeed = 0.0f;
        } else if ((AttributesB(entered) & kAttrBDistanceScaled) != 0 && unit.targetUnit != nullptr) {
            const Vec& to = unit.targetUnit->position;
            const float dx = to.x - unit.position.x, dy = to.y - unit.position.y, dz = to.z - unit.position.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The speed grows with the distance in all three axes: 1000 units give 2.0, 100 units
            // give 0.2 raised to 0.5, and 2000 units give 4.0 cut to 3.0.
            unit.motionSpeed = std::clamp(distance / kDistanceScale, kMinDistanceFactor, kMaxDistanceFactor);
        }
        // Only sub types 5 to 7 keep the approach data. It must be dropped before
        // SetupEntryVelocity, which takes a zero approach point to mean that there is none.
        if (unit.subType < 5 || unit.subType > 7) {
            unit.approachWord = 0;
            unit.approachPoint = {};
        }
        SetupEntryVelocity(unit, ctx);
    } else {
        unit.requestFlags.words[0] &= ~kEventEntered;
        UpdateActionPhase(unit, ctx.currentAction);
        ApplyTurnAndMove(unit, ctx);
        // The entered bit stays set through the move of the pass after an entry, because it is
        // cleared only here, after MovementStep. Carry depends on that to notice its first frame.
        unit.stateFlags.words[0] &= ~kStateEntered;
        unit.model.rootHeight = unit.rootHeight;
    }
    // 10. The motion's end is taken.
    unit.requestFlags.words[1] &= ~CUnit::kEvent1MotionEnded;
}
