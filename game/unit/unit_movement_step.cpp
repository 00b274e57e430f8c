/*
 * Moves a unit by its move type and prepares its turn. MovementStep adds knock-back, runs the
 * handler of the type, and then, if the handler allows, turns the unit automatically and levels
 * its tilt. Displacements go straight into basePosition, while turns and facing-bound steps are
 * left in turnSine, turnCosine and stepDistance for the motion pass to apply. The entry functions
 * set the speeds for later frames: OnMoveTypeEntry raises events, ApplyMoveTypeEntryEffects
 * handles changes between types, and SetupEntryVelocity uses up the events. Most speeds are per
 * 1/60 s and are multiplied by f, which is 60 times the step.
 */
#include "game/unit/unit_movement_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "game/data/character_action_format.h"
#include "game/sound/unit_voice.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"

namespace {

using Action = SActionRecordLayout;
using Vec = zuno::S_VECTOR4;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEpsilon = 1.1920929e-05f;
constexpr float kWindowEpsilon = 0.0011920929f;
constexpr float kDegrees = 57.29578f;
constexpr float kMaxFall = -50.0f;
constexpr float kGravityScale = 0.98f;
// Keeps the cosine of an about-turn off -1, where the sine would be 0 and ApplyTurnAndMove would
// see no turn at all. At this limit the sine is still about 0.049.
constexpr float kMinTurnCosine = -0.9988079f;
constexpr float kAimDone = 0.9999881f;
constexpr float kAimTurnRate = 9.424778f;  // 3 pi per second
// The cosine of 45 degrees.
constexpr float kTargetCone = 0.70710677f;
constexpr float kFarTarget = 3000.0f;
constexpr float kLevelFactor = 0.9f;
constexpr float kLevelSnap = 0.009f;
constexpr float kBankDecay = 0.8f;
constexpr float kMaxLaunchAngle = 85.0f;
constexpr float kApproachSnap = 550.0f;
constexpr float kApproachStep = 450.0f;
constexpr float kApproachMaxStep = 900.0f;
constexpr float kCarryNear = 150.0f;
// The cosine of 3 degrees: closer than that, Follow takes over the reference instead of blending
// toward it.
constexpr float kFollowAlign = 0.9986295f;
// Compared with the y of a unit vector, this means a slope of 60 degrees.
constexpr float kFollowSteep = 0.8660254f;

// Control flags (the unit's kind flags): not moved at all, no turn window, no entry effects.
constexpr std::uint32_t kControlSummoned = 0x4;
constexpr std::uint32_t kControlStill = 0x800;
constexpr std::uint32_t kControlNoTurnWindow = 0x4000;
constexpr std::uint32_t kControlNoEntryEffects = 0x100000;
// State flags (word 1): no turning toward a target.
constexpr std::uint32_t kState1NoTargetTurn = 0x800000;
// Low state flags (word 0): entered this frame, knocked along a wall.
constexpr std::uint32_t kStateEntered = 0x8;
constexpr std::uint32_t kStateWallKnock = 0x400;
// Entry flags of the low event word.
constexpr std::uint32_t kEntryJump = 0x2;
constexpr std::uint32_t kEntryHighJump = 0x4;
constexpr std::uint32_t kEntryLanding = 0x8;
constexpr std::uint32_t kEntryApproach = 0x100;
constexpr std::uint32_t kEntryDive = 0x200;
// High event flag of an approach entry.
constexpr std::uint32_t kEvent1Approach = 0x10;
// Air flags: hovering, no knock-back.
constexpr std::uint32_t kAirHovering = 0x2;
constexpr std::uint32_t kAirNoKnockback = 0x10;
// Approach flags.
constexpr std::uint32_t kApproachXBelow = 0x1;
constexpr std::uint32_t kApproachZBelow = 0x2;
constexpr std::uint32_t kApproachFalling = 0x4;
constexpr std::uint32_t kApproachDive = 0x20;
// End flags: left a wall knock-back.
constexpr std::uint32_t kEndWallKnock = 0x20000;
// Paired flag of a carry that reached its point; the move word's turn toward the owner point.
constexpr std::uint32_t kPairCarryReached = 0x1;
constexpr std::uint32_t kMoveTowardOwner = 0x10;
// Attribute A: airborne, turns at pi for a computer unit; attribute A of a knock-back that stops.
constexpr std::uint32_t kAttrAirborne = Action::kAttrAirborne;
constexpr std::uint32_t kAttrStops = 0x100;
constexpr std::uint32_t kAttrFastTurn = 0x8000000;
// Attribute B: aim assist.
constexpr std::uint32_t kAttrBAimAssist = 0x2;

float Dot3(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float DotXZ(const Vec& a, const Vec& b) {
    return a.x * b.x + a.z * b.z;
}
float LengthXZ(const Vec& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}
// Many vectors here use zero x and z to mean unset, so a real point this close to the origin's
// vertical axis reads as unset too.
bool IsZeroXZ(const Vec& v) {
    return std::fabs(v.x) < kEpsilon && std::fabs(v.z) < kEpsilon;
}
// (x, 0, z) of unit length; false (and `out` untouched) for a degenerate vector.
bool FlatDirection(const Vec& v, Vec* out) {
    // The negated test also rejects a NaN length. v and out may be the same vector, as in
    // LevelFacing, because the length is taken before out is written.
    const float length = LengthXZ(v);
    if (!(length >= kEpsilon)) return false;
    *out = {v.x / length, 0.0f, v.z / length, 0.0f};
    return true;
}
Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
void AddScaled(Vec& to, const Vec& v, float s) {
    to.x += v.x * s;
    to.y += v.y * s;
    to.z += v.z * s;
}
void AddScaledXZ(Vec& to, const Vec& v, float s) {
    to.x += v.x * s;
    to.z += v.z * s;
}

const std::uint8_t* Current(const UnitActionContext& ctx) {
    return ctx.currentAction;
}
std::uint32_t AttributesA(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kAttributeWords) : 0;
}
std::uint32_t AttributesB(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kAttributeWords + 4) : 0;
}
float ActionF32(const std::uint8_t* action, std::uint32_t at) {
    // A null action reads as 0, so without an action there is no gravity and no turn rate.
    return action != nullptr ? zuno::LoadF32(action + at) : 0.0f;
}
std::uint32_t LockFlags(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kLockFlags) : 0;
}
bool IsAirborne(const std::uint8_t* action) {
    return (AttributesA(action) & kAttrAirborne) != 0;
}
// -0.98 x the action's gravity, per 1/60 s.
float Gravity(const std::uint8_t* action) {
    return -kGravityScale * ActionF32(action, Action::kGravity);
}
float TurnRate(const std::uint8_t* action) {
    return ActionF32(action, Action::kAngleRate);
}
bool HasStick(const CUnit& unit) {
    return unit.input.moveActive != 0;
}
// Walk speed per second: move speed x speed scale x speed multiplier x 60.
float WalkSpeed(const CUnit& unit) {
    return unit.moveSpeed * unit.identity.speedScale * unit.speedMultiplier * 60.0f;
}

// The vertical part of a fall: speed clamped, height moved, gravity added.
void FallVertical(CUnit& unit, float gravity, float f) {
    // The clamp comes before the move and gravity after it, so a step falls by at most 50 per 1/60
    // s. With f 1, speed -49.5 and gravity -0.98, the unit drops 49.5, the speed becomes -50.48,
    // and the next call cuts it to -50.
    unit.verticalSpeed = std::max(unit.verticalSpeed, kMaxFall);
    unit.basePosition.y += unit.verticalSpeed * f;
    unit.verticalSpeed += gravity * f;
}

void Fall(CUnit& unit, const UnitActionContext& ctx, float f) {
    // The velocity is added on all three axes, so a y in it comes on top of verticalSpeed.
    AddScaled(unit.basePosition, unit.velocity, f);
    FallVertical(unit, Gravity(Current(ctx)), f);
}

// The facing levelled at once: y 0, (0, 0, -1) when it points straight up or down.
void LevelFacing(CUnit& unit) {
    Vec& facing = unit.facing;
    facing.y = 0.0f;
    if (!FlatDirection(facing, &facing)) facing = {0.0f, 0.0f, -1.0f, 0.0f};
    facing.w = 0.0f;
}

// Turns the facing by `angle` radians (at most pi) through the turn the motion pass applies.
void TurnBy(CUnit& unit, float angle) {
    // Only the sine and cosine are stored; the facing itself turns in ApplyTurnAndMove. Automatic
    // turning later in the step may replace this turn.
    angle = std::min(angle, kPi);
    unit.turnSine = std::sin(angle);
    unit.turnCosine = std::cos(angle);
}

// Rotates v by the rotation that turns unit vector `from` onto unit vector `to`.
Vec RotateFromTo(const Vec& v, const Vec& from, const Vec& to) {
    zuno::S_VECTOR4 q;
    QuaternionFromTwoVectors(&q, &from, &to);
    zuno::S_MATRIX44 m;
    MatrixFromQuaternion(&m, &q);
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], v.w};
}

// The frame's displacement of the next position (from the current position) follows a change of facing.
void RotateDisplacement(CUnit& unit, const Vec& oldFacing, const Vec& newFacing) {
    // Takes the displacement relative to the current position, so only this frame's travel is
    // bent. Both facings must be unit vectors; the callers normalize them first.
    Vec d = Sub(unit.basePosition, unit.position);
    d = RotateFromTo(d, oldFacing, newFacing);
    unit.basePosition = {unit.position.x + d.x, unit.position.y + d.y, unit.position.z + d.z, unit.basePosition.w};
}

// Runs ahead of the type's handler, so a type that moves by itself adds its travel to the
// knock-back. The friction depends on two choices: airborne or not, and move type 8 or another.
void Knockback(CUnit& unit, const UnitActionContext& ctx, std::uint16_t type, float f) {
    const std::uint8_t* action = Current(ctx);
    if (type == 27 && (AttributesA(action) & kAttrStops) != 0) unit.knockbackSpeed = 0.0f;
    // A speed that is not finite is reset, as it would otherwise pass into basePosition.
    if (!std::isfinite(unit.knockbackSpeed)) unit.knockbackSpeed = 0.0f;
    if (!(unit.knockbackSpeed > 0.0f)) return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    AddScaled(unit.basePosition, unit.knockbackDirection, unit.knockbackSpeed * f);
    float friction = 0.0f;
    if (IsAirborne(action)) {
        friction = type == 8 ? tuning.knockbackFrictionAirType8 : tuning.knockbackFrictionAir;
    } else {
        friction = type == 8 ? tuning.knockbackFrictionGroundType8 : tuning.knockbackFrictionGround;
    }
    // Friction may take the speed slightly below 0. That is harmless to the position, because the
    // test above treats a speed of 0 or less as finished.
    unit.knockbackSpeed -= friction * f;
    // Stores the horizontal travel since prevPosition, scaled to 1/60 s. A step of 0 is skipped to
    // avoid dividing by it.
    if (f > 0.0f)
        unit.knockbackGroundDistance = LengthXZ(Sub(unit.basePosition, unit.prevPosition)) / f + kWindowEpsilon;
}

// Move types 7, 8, 27 and 28: the knock-back slides along a wall, the unit falls or hovers.
void Slide(CUnit& unit, const UnitActionContext& ctx, float step, float f) {
    // Knockback has already moved the unit in this step, so a speed changed here shows from the
    // next step on.
    if ((unit.airFlags & kAirNoKnockback) != 0) {
        unit.knockbackSpeed = 0.0f;
    } else {
        Vec wall;
        Vec direction;
        const float wallLength = std::sqrt(Dot3(unit.wallVector, unit.wallVector));
        const float directionLength = std::sqrt(Dot3(unit.knockbackDirection, unit.knockbackDirection));
        if (wallLength >= kEpsilon && directionLength >= kEpsilon) {
            NormalizeVector3To(&wall, &unit.wallVector);
            NormalizeVector3To(&direction, &unit.knockbackDirection);
            // The more directly the push points along the wall vector, the more speed is lost: a
            // dot of 1 stops it, 0.5 halves it and 0 leaves it whole. This repeats on each call
            // while the wall vector is set.
            unit.knockbackSpeed *= 1.0f - std::fabs(Dot3(wall, direction));
        }
    }
    const std::uint8_t* action = Current(ctx);
    float gravity = IsAirborne(action) ? Gravity(action) : 0.0f;
    // While the unit hovers, the timer runs down and gravity is off, so the vertical speed stays
    // at 0.
    if (unit.hoverTimer > 0.0f && (unit.airFlags & kAirHovering) != 0) {
        unit.hoverTimer -= step;
        gravity = 0.0f;
    }
    FallVertical(unit, gravity, f);
    // Hovering begins once the rise is over and hover time is left. The timer starts to count on
    // the next call. The flag stays set when the time runs out, so the unit then falls without a
    // second hover.
    if (unit.verticalSpeed <= 0.0f && unit.hoverTimer > 0.0f && (unit.airFlags & kAirHovering) == 0) {
        unit.verticalSpeed = 0.0f;
        unit.airFlags |= kAirHovering;
    }
}

// Move type 10: the unit follows its stick and lines its facing up with the carried target's reference
// direction (the target's facing).
void Follow(CUnit& unit, UnitActionContext& ctx, float step, bool windowOpen) {
    // This only prepares a turn, which the motion pass applies later. The tilt below changes the
    // facing at once.
    if (HasStick(unit) && windowOpen) TurnToward(unit, TurnRate(Current(ctx)) * step, ctx, unit.input.moveDirection);
    const CUnit* target = unit.carriedObject;
    if (target == nullptr) return;
    const Vec& reference = target->facing;
    Vec& facing = unit.facing;
    const float dot = Dot3(facing, reference);
    if (HasStick(unit)) {
        // With the stick held, a target facing the other way or sloping steeply down is ignored
        // for this step but kept; without the stick it is let go.
        if (!(dot > 0.0f) || reference.y < -kFollowSteep) return;
        const Vec old = facing;
        // With the stick held only the tilt follows the target, a tenth of the way per call: from
        // y 0 toward y 0.5 it first goes to 0.05. Heading stays with the stick.
        facing.y = dot < kFollowAlign ? 0.1f * reference.y + 0.9f * facing.y : reference.y;
        if (Dot3(facing, facing) < kEpsilon) return;
        NormalizeVector3(&facing);
        Vec oldUnit = old;
        NormalizeVector3(&oldUnit);
        // The travel already added this frame is bent along with the facing, so that it follows
        // the slope.
        RotateDisplacement(unit, oldUnit, facing);
        return;
    }
    if (!(dot > 0.0f) || std::fabs(reference.y) >= kFollowSteep) {
        unit.carriedObject = nullptr;
        return;
    }
    if (dot < kFollowAlign) {
        // Without the stick the whole facing is blended, heading included. The blend goes by
        // calls, not by elapsed time, and needs the normalizing below because a mix of two unit
        // vectors is shorter than 1.
        facing = {0.1f * reference.x + 0.9f * facing.x, 0.1f * reference.y + 0.9f * facing.y,
                  0.1f * reference.z + 0.9f * facing.z, 0.1f * reference.w + 0.9f * facing.w};
    } else {
        facing = reference;
    }
    if (Dot3(facing, facing) >= kEpsilon) NormalizeVector3(&facing);
}

// Move types 20, 22 and 36: onto the lock point, or toward it from afar.
void Approach(CUnit& unit, float f) {
    const Vec& lock = unit.lockPoint;
    // A lock point whose x or z is exactly 0 is treated as not set.
    if (lock.x == 0.0f || lock.z == 0.0f) return;
    const Vec d = Sub(lock, unit.basePosition);
    const float distance = LengthXZ(d);
    // Under 550 units the unit lands on the point at once; beyond that it moves 450 per 1/60 s, at
    // most 900 per call. With f 1 it moves 450, with f 3 the 1350 is cut to 900. The height is not
    // changed.
    if (distance < kApproachSnap) {
        unit.basePosition.x = lock.x;
        unit.basePosition.z = lock.z;
    } else {
        const float move = std::min(kApproachStep * f, kApproachMaxStep);
        unit.basePosition.x += d.x / distance * move;
        unit.basePosition.z += d.z / distance * move;
    }
    if (!IsZeroXZ(unit.lockFacing)) unit.facing = unit.lockFacing;
}

// Move type 21: the unit flies to its carry point in an arc, then falls with what it carries.
void Carry(CUnit& unit, UnitActionContext& ctx, float step, float f) {
    const std::uint8_t* previous = unit.previousActionRecord;
    // kStateEntered is still set from the pass that entered the action. An entry from another type
    // 21 action does not count, so a repeated carry keeps its timer and reached flag.
    const bool justEntered = unit.stateFlags.HasAny(kStateEntered, 0) &&
                             (previous == nullptr || GetActionMoveType(previous) != 21);
    if (justEntered) {
        unit.pairFlags &= ~kPairCarryReached;
        unit.carryTimer = 1.0f;
        return;
    }
    // With nothing carried and no action queued, the unit just falls and keeps its tilt; the other
    // paths level the facing at the end.
    if (ctx.queuedAction == nullptr && unit.carriedObject == nullptr) {
        Fall(unit, ctx, f);
        return;
    }
    if ((unit.pairFlags & kPairCarryReached) == 0 && unit.carriedObject != nullptr) {
        const Vec d = Sub(unit.carryPoint, unit.position);
        const float length = std::sqrt(Dot3(d, d));
        if (length >= kEpsilon && f > 0.0f) {
            const UnitActionTuning& tuning = ctx.GetTuning();
            const Vec direction = {d.x / length, d.y / length, d.z / length, 0.0f};
            // The distance is compared per 1/60 s, so the switch comes earlier on long frames: at
            // f 1 the limit is 150 units, at f 2 it is 300.
            if (length / f >= kCarryNear) {
                AddScaled(unit.basePosition, direction, tuning.approachSpeed * f);
                // Adds a rise to the straight flight. The tuning angle is in degrees, and its
                // tangent is the climb per unit of approach speed.
                unit.basePosition.y += std::tan(tuning.approachArcAngle / kDegrees) * tuning.approachSpeed * f;
                TurnToward(unit, kPi / 4.0f, ctx, direction);
                unit.carryTimer -= step;
                // The timer starts at 1, so a flight that has not arrived after about a second
                // gives up its object, and the next call takes the plain fall above.
                if (unit.carryTimer <= 0.0f) unit.carriedObject = nullptr;
            } else {
                const float speed = tuning.approachSpeed * 0.25f;
                // On arrival a quarter of the approach speed is kept as horizontal velocity for
                // the fall. The flag stops the flight part from running again until a new carry is
                // entered.
                unit.velocity = {direction.x * speed, 0.0f, direction.z * speed, 0.0f};
                unit.pairFlags |= kPairCarryReached;
            }
        }
    }
    // The fall also runs during the flight, so gravity and any velocity act on top of it.
    Fall(unit, ctx, f);
    LevelFacing(unit);
}

// Move type 131: the unit circles its orbit centre at the knock-back speed.
void Orbit(CUnit& unit, const UnitActionContext& ctx, float f) {
    // While held, the unit keeps rising by at least 1 per 1/60 s under half gravity, and its speed
    // does not decay. Otherwise the orbit speed loses 1 per 1/60 s down to a floor of 1.
    const bool holding = unit.orbitHold != 0;
    float gravity = Gravity(Current(ctx));
    if (holding) gravity *= 0.5f;
    unit.verticalSpeed = std::max(unit.verticalSpeed, holding ? 1.0f : kMaxFall);
    unit.basePosition.y += unit.verticalSpeed * f;
    unit.verticalSpeed += gravity * f;
    if (!holding) unit.knockbackSpeed = std::max(unit.knockbackSpeed - f, 1.0f);
    if (unit.orbitRadius == 0.0f) return;
    Vec d = {unit.position.x - unit.orbitCentre.x, 0.0f, unit.position.z - unit.orbitCentre.z, 0.0f};
    const float distance = LengthXZ(d);
    if (!FlatDirection(d, &d)) return;
    // The sign of orbitRadius holds state: positive while the unit still moves out to the radius,
    // negative once it has reached it. A radius of 0 means no circling.
    float r = unit.orbitRadius;
    float angle = 0.0f;
    if (r > 0.0f) {
        // Angles are measured from the outward direction. At pi/4 the unit spirals outward, at
        // pi/2 it moves along the tangent, and above that it drifts inward.
        if (r > distance) {
            angle = kPi / 4.0f;
        } else {
            angle = kPi / 2.0f;
            unit.orbitRadius = -r;
            r = -r;
        }
    } else if (distance > -r) {
        angle = kPi / 2.0f;
    } else if (holding) {
        // This is 100 degrees, which gives a slight inward drift. The value 2.3561945 used for
        // small radii is 135 degrees, a much stronger one.
        angle = 1.7453293f;
    } else if (r > -100.0f) {
        angle = 2.3561945f;
    } else {
        angle = 1.7453293f;
    }
    Vec turned;
    RotateVectorY(&turned, &d, angle);
    AddScaledXZ(unit.basePosition, turned, unit.knockbackSpeed * f);
    // Only the direction is stored, at unit length; the speed stays in knockbackSpeed.
    unit.velocity = turned;
}

// The turn window of the current action: open while its turn end lies ahead of the motion and turning is
// not locked by the control flags.
bool IsTurnWindowOpen(const CUnit& unit, const UnitActionContext& ctx) {
    // The epsilon keeps the window open on the end frame itself despite rounding. With no action
    // the end is 0, so the window is open only at the very start of the motion.
    return ActionF32(Current(ctx), Action::kTurnEndFrame) >= unit.model.motionState.frame - kWindowEpsilon &&
           (unit.kindFlags & kControlNoTurnWindow) == 0;
}

// The charge scale of charge timer 0: 1 + timer / short threshold, at most 2.
float ChargeScale(const CUnit& unit) {
    const float threshold = unit.chargeShortThresholds[0];
    // A threshold of 0 would divide by zero, so it gives the plain scale of 1. With a threshold of
    // 2, a timer of 1 gives 1.5 and a timer of 5 is cut to 2.
    if (threshold == 0.0f) return 1.0f;
    const float ratio = unit.chargeTimers[0] / threshold;
    return ratio < 0.0f ? 1.0f : std::min(1.0f + ratio, 2.0f);
}

// The unit the target turning turns to, null for none.
const CUnit* TurnTarget(const CUnit& unit, const std::uint8_t* action) {
    // The first three candidates are taken in this order at whatever distance. Only the unit's
    // general target needs a lock flag on the action and must lie within reach.
    if (HasAimPoint(unit) && unit.aimTarget != nullptr) return unit.aimTarget;
    if (unit.carriedObject != nullptr) return unit.carriedObject;
    if (unit.secondaryTarget != nullptr) return unit.secondaryTarget;
    const CUnit* target = unit.targetUnit;
    if (target == nullptr) return nullptr;
    const std::uint32_t lock = LockFlags(action);
    float reach = 0.0f;
    if ((lock & Action::kLockFar) != 0) {
        reach = kFarTarget;
    } else if ((lock & Action::kLockChargeReach) != 0) {
        // The reach runs from 400 units without charge to 600 at full charge; a scale of 1.5 gives
        // 500. The far flag takes precedence over this one.
        reach = 200.0f + 200.0f * ChargeScale(unit);
    } else {
        return nullptr;
    }
    const Vec d = Sub(target->position, unit.position);
    // Compares squared lengths to save a square root. Height counts toward the distance.
    return Dot3(d, d) <= reach * reach ? target : nullptr;
}

void TurnToTarget(CUnit& unit, UnitActionContext& ctx, float step) {
    const std::uint8_t* action = Current(ctx);
    const CUnit* target = TurnTarget(unit, action);
    if (target == nullptr) return;
    Vec direction;
    if (!FlatDirection(Sub(target->position, unit.position), &direction)) return;
    Vec facing;
    if (!FlatDirection(unit.facing, &facing)) return;
    // Only a target within 45 degrees of the facing is followed. Outside that cone the secondary
    // target is dropped, whichever candidate was picked, so TurnTarget passes it over next time.
    if (DotXZ(facing, direction) >= kTargetCone) {
        TurnToward(unit, TurnRate(action) * step, ctx, direction);
    } else {
        unit.secondaryTarget = nullptr;
    }
}

// Move type 23 leans into the turn; answers whether the bank was set.
bool Bank(CUnit& unit, const UnitActionContext& ctx, float step) {
    const UnitActionTuning& tuning = ctx.GetTuning();
    // Recovers the angle of the turn prepared by TurnToward and scales it by 60, so Bank must run
    // after that call. A turn of 0.05 radians gives a lean of about 3. A cosine near 0 gives no
    // lean instead of a division by it.
    const float lean =
        std::fabs(unit.turnCosine) < kEpsilon ? 0.0f : std::atan(unit.turnSine / unit.turnCosine) * 60.0f;
    const float change = step * 60.0f * tuning.bankRate;
    if (lean < -tuning.bankThreshold) {
        // The bank moves against the sign of the turn and stops at the tuned maximum. Between the
        // two thresholds it holds its angle, since the result true also keeps DecayBank from
        // reducing it.
        unit.bankAngle = std::min(unit.bankAngle + change, tuning.maxBank);
    } else if (lean > tuning.bankThreshold) {
        unit.bankAngle = std::max(unit.bankAngle - change, -tuning.maxBank);
    }
    return true;
}

// Aim assist: the stick points within the assist angle of both the aim point and the facing.
bool AimAssists(const CUnit& unit, const UnitActionContext& ctx, std::uint16_t type) {
    const std::uint8_t* action = Current(ctx);
    // The aim assist bit is the same bit of attribute word B that PrepareMotionStep tests as the
    // carry attribute, so an action with it gets both behaviours.
    if (type == 13 || (LockFlags(action) & Action::kLockNoTurn) != 0 ||
        unit.stateFlags.HasAny(0, kState1NoTargetTurn) || !HasAimPoint(unit) || unit.targetUnit == nullptr ||
        (AttributesB(action) & kAttrBAimAssist) == 0) {
        return false;
    }
    Vec stick;
    Vec toAim;
    Vec facing;
    if (!FlatDirection(unit.input.moveDirection, &stick) || !FlatDirection(Sub(unit.aimPoint, unit.position), &toAim) ||
        !FlatDirection(unit.facing, &facing)) {
        return false;
    }
    const float cone = std::cos(ctx.GetTuning().aimAssistAngle / kDegrees);
    // Both angles must fit: a stick pushed toward the aim point but away from the facing still
    // steers freely.
    return DotXZ(stick, toAim) >= cone && DotXZ(stick, facing) >= cone;
}

// The turning after the handler; answers whether the bank was set this frame.
bool AutoTurn(CUnit& unit, UnitActionContext& ctx, std::uint16_t type, float step) {
    const std::uint8_t* action = Current(ctx);
    bool banked = false;
    if (Dot3(unit.aimDirection, unit.aimDirection) >= kEpsilon) {
        // At 1/60 s this allows pi/20, or 9 degrees, per step.
        TurnToward(unit, kAimTurnRate * step, ctx, unit.aimDirection);
        Vec aim;
        Vec facing;
        // The facing tested here has not had this step's turn yet, so the aim direction is cleared
        // on a later call, once the facing has arrived to within about 0.3 degrees.
        if (FlatDirection(unit.aimDirection, &aim) && FlatDirection(unit.facing, &facing) &&
            DotXZ(facing, aim) >= kAimDone) {
            unit.aimDirection = {};
        }
    } else {
        const bool window = IsTurnWindowOpen(unit, ctx);
        // The lock and state flags stop only the turning toward a target without stick input;
        // steering with the stick needs no more than the open window.
        const bool targetTurns = window && (LockFlags(action) & Action::kLockNoTurn) == 0 &&
                                 !unit.stateFlags.HasAny(0, kState1NoTargetTurn);
        if (HasStick(unit)) {
            if (window && AimAssists(unit, ctx, type)) {
                TurnToTarget(unit, ctx, step);
            } else if (window) {
                // A computer unit with the fast-turn attribute turns at pi per second in place of
                // the action's own rate.
                const float rate =
                    !unit.IsPlayerControlled() && (AttributesA(action) & kAttrFastTurn) != 0 ? kPi : TurnRate(action);
                TurnToward(unit, rate * step, ctx, unit.input.moveDirection);
                if (type == 23) banked = Bank(unit, ctx, step);
            }
        } else if (targetTurns) {
            TurnToTarget(unit, ctx, step);
        }
    }
    const std::uint16_t sub = unit.subType;
    if ((sub == 1 || sub == 2 || sub == 4 || sub == 18) && !unit.IsPlayerControlled() &&
        Dot3(unit.pushVector, unit.pushVector) >= kEpsilon) {
        TurnToward(unit, kPi * step, ctx, unit.pushVector);
    }
    return banked;
}

// Runs the move type's handler; answers whether automatic turning stays on.
bool RunHandler(CUnit& unit, UnitActionContext& ctx, std::uint16_t type, float step, float f) {
    const std::uint8_t* action = Current(ctx);
    const UnitActionTuning& tuning = ctx.GetTuning();
    const Vec& stick = unit.input.moveDirection;
    const bool newAction = ctx.queuedAction != nullptr;
    const bool wrapped = unit.model.motionState.loopCount != unit.seenLoopCount;
    switch (type) {
        case 0:
            unit.horizontalSpeed = 0.0f;
            unit.verticalSpeed = 0.0f;
            return true;
        case 1:
        case 2:
            if (HasStick(unit)) {
                // horizontalSpeed is kept per 1/60 s, while stepDistance covers the whole step and
                // is spent by ApplyTurnAndMove along the facing after its turn.
                unit.horizontalSpeed = WalkSpeed(unit) / 60.0f;
                unit.stepDistance = WalkSpeed(unit) * step;
            }
            return true;
        case 3:
        case 18:
            if (HasStick(unit)) {
                const float speed = type == 3 ? unit.runSpeed * unit.moveSpeed * unit.speedMultiplier * 60.0f
                                              : 0.7f * WalkSpeed(unit);
                // These types move along the stick and not along the facing, so a player unit can
                // face its aim point while moving another way.
                AddScaledXZ(unit.basePosition, stick, speed * step);
                Vec toAim;
                if (unit.IsPlayerControlled() && HasAimPoint(unit) &&
                    FlatDirection(Sub(unit.aimPoint, unit.position), &toAim)) {
                    TurnToward(unit, kPi / 4.0f, ctx, toAim);
                }
            }
            return true;
        case 4:
        case 19:
        case 23:
        case 24:
        case 50:
            return true;
        case 5:
        case 16:
        case 43:
        case 91:
        case 92:
            Fall(unit, ctx, f);
            return true;
        case 6:
            Fall(unit, ctx, f);
            LevelFacing(unit);
            return true;
        case 7:
        case 8:
        case 27:
        case 28:
            Slide(unit, ctx, step, f);
            return true;
        case 9: {
            Vec direction;
            // velocity gives only the heading here; the pace is horizontalSpeed, which the brake
            // lowers until it is 0 or less. Coming from a knock-back, ApplyMoveTypeEntryEffects
            // fills in both.
            if (unit.horizontalSpeed > 0.0f && FlatDirection(unit.velocity, &direction)) {
                AddScaledXZ(unit.basePosition, direction, unit.horizontalSpeed * f);
                unit.horizontalSpeed -= tuning.brakeDeceleration * f;
            }
            return true;
        }
        case 10:
            Follow(unit, ctx, step, IsTurnWindowOpen(unit, ctx));
            return false;
        case 11:
        case 93:
            AddScaled(unit.basePosition, unit.velocity, f);
            // The unit's own ballistic acceleration replaces the action's gravity, and the fall
            // speed is not clamped here.
            unit.basePosition.y += unit.verticalSpeed * f;
            unit.verticalSpeed += unit.ballisticAcceleration * f;
            return false;
        case 13:
        case 25: {
            const float speed =
                tuning.dashSpeedFactor * unit.identity.speedScale * unit.moveSpeed * unit.speedMultiplier * 60.0f;
            unit.horizontalSpeed = speed / 60.0f;
            unit.stepDistance = speed * step;
            if (!unit.IsPlayerControlled() && HasStick(unit)) {
                // Computer units steer a dash at three times the action's turn rate. The result
                // false keeps AutoTurn from replacing this turn with a slower one.
                TurnToward(unit, 3.0f * TurnRate(action) * step, ctx, stick);
                return false;
            }
            return true;
        }
        case 14:
            if (HasStick(unit)) AddScaledXZ(unit.basePosition, stick, 0.25f * WalkSpeed(unit) * step);
            return true;
        case 17: {
            Vec toAim;
            if (unit.IsPlayerControlled() && HasAimPoint(unit) &&
                FlatDirection(Sub(unit.aimPoint, unit.position), &toAim)) {
                TurnToward(unit, kPi / 4.0f, ctx, toAim);
            }
            return false;
        }
        case 20:
        case 22:
        case 36:
            Approach(unit, f);
            return true;
        case 21:
            Carry(unit, ctx, step, f);
            return true;
        case 31:
            // The turn comes only when an action or a transition is queued, that is, as the unit
            // leaves this move type.
            if (newAction || ctx.queuedTransition != nullptr) TurnBy(unit, TurnRate(action) * step);
            return true;
        case 32: {
            Vec face;
            // Holds the unit on its face direction during the first run of the motion and once
            // more when a new action is queued.
            if ((newAction || !wrapped) && FlatDirection(unit.faceDirection, &face)) unit.facing = face;
            return true;
        }
        case 35:
            // Turns by 1/60 s worth of the rate whatever the step is, when the motion wraps or a
            // new action is queued.
            if (newAction || wrapped) TurnBy(unit, TurnRate(action) / 60.0f);
            return true;
        case 76: {
            Vec toOwner;
            if ((((unit.kindFlags & kControlSummoned) != 0 && unit.summoner != nullptr) ||
                 (unit.moveWord & kMoveTowardOwner) != 0) &&
                FlatDirection(Sub(unit.ownerPoint, unit.position), &toOwner)) {
                TurnToward(unit, kPi / 4.0f, ctx, toOwner);
            }
            return false;
        }
        case 116:
        case 117:
            if (HasStick(unit)) {
                // Steers in the air at twice the leap speed, independent of how far the stick is
                // pushed because its direction is normalized. Without the stick only the vertical
                // fall goes on.
                unit.horizontalSpeed = 2.0f * unit.leapSpeed;
                Vec direction;
                if (FlatDirection(stick, &direction))
                    AddScaledXZ(unit.basePosition, direction, unit.horizontalSpeed * f);
            }
            FallVertical(unit, Gravity(action), f);
            return true;
        case 127:
            FallVertical(unit, Gravity(action), f);
            return false;
        case 131:
            Orbit(unit, ctx, f);
            return true;
        default:
            return false;
    }
}

// A tilted facing levels out by a tenth per frame, carrying the frame's displacement with it.
void LevelTilt(CUnit& unit) {
    Vec& facing = unit.facing;
    if (facing.y == 0.0f) return;
    const Vec old = facing;
    // Reduces y by a tenth per call and then normalizes. From (0, 0.5, 0.866), y goes to 0.45 and,
    // after normalizing, to about 0.46. Below 0.009 the rest is dropped at once, without turning
    // the displacement.
    facing.y *= kLevelFactor;
    if (std::fabs(facing.y) < kLevelSnap) {
        LevelFacing(unit);
        return;
    }
    if (Dot3(facing, facing) < kEpsilon) return;
    NormalizeVector3(&facing);
    Vec oldUnit = old;
    if (Dot3(oldUnit, oldUnit) < kEpsilon) return;
    NormalizeVector3(&oldUnit);
    RotateDisplacement(unit, oldUnit, facing);
}

void DecayBank(CUnit& unit, bool banked) {
    // Outside a banked turn the angle shrinks to 80% per call and snaps to 0 once it is under
    // 0.009, since the factor alone would never reach it.
    if (!banked && std::fabs(unit.bankAngle) >= kEpsilon) {
        if (std::fabs(unit.bankAngle) < kLevelSnap) {
            unit.bankAngle = 0.0f;
        } else {
            unit.bankAngle = std::clamp(unit.bankAngle * kBankDecay, -kPi / 4.0f, kPi / 4.0f);
        }
    }
    // The model gets the angle on each step, banked or not, and the flag follows it, so the two
    // stay in agreement.
    unit.model.bankAngle = unit.bankAngle;
    unit.model.bankFlag = unit.bankAngle != 0.0f ? 1 : 0;
}

// Launches along the facing with a jump entry of the tuning.
void JumpLaunch(CUnit& unit, const SUnitLaunchTuning& jump) {
    Launch(unit, jump.speed, 0.0f, unit.facing, jump.angle);
    // Launch sets only the two speeds, so the heading has to be added here from the facing.
    unit.velocity = {unit.facing.x * unit.horizontalSpeed, unit.facing.y * unit.horizontalSpeed,
                     unit.facing.z * unit.horizontalSpeed, 0.0f};
}

std::uint16_t PreviousMoveType(const CUnit& unit) {
    return unit.previousActionRecord != nullptr ? GetActionMoveType(unit.previousActionRecord) : 0;
}

}  // namespace

void MovementStep(CUnit& unit, float step, UnitActionContext& ctx) {
    if ((unit.kindFlags & kControlStill) != 0) return;
    // On a step that leaves the old action, the wall vector is cleared before the handlers run, so
    // Slide no longer brakes, and knock-back is allowed again.
    if (ctx.queuedAction != nullptr) {
        unit.wallVector = {};
        unit.airFlags &= ~kAirNoKnockback;
    }
    const float f = 60.0f * step;
    const std::uint16_t type = unit.moveType;
    // Kept for the stop timer: the horizontal result of knock-back, handler and levelling is
    // undone at the end, while the height stays, so a stopped unit still rises or falls. Speeds
    // and timers run on as usual.
    const Vec before = unit.basePosition;
    // Move type 131 uses knockbackSpeed as its orbit speed, so the straight push must not move the
    // unit as well.
    if (type != 131) Knockback(unit, ctx, type, f);
    const bool turning = RunHandler(unit, ctx, type, step, f);
    bool banked = false;
    if (turning) {
        banked = AutoTurn(unit, ctx, type, step);
        LevelTilt(unit);
    }
    DecayBank(unit, banked);
    if (unit.stopTimer > kWindowEpsilon) {
        unit.basePosition.x = before.x;
        unit.basePosition.z = before.z;
    }
}

// Prepares a flat turn of at most maxAngle toward the direction, replacing one prepared earlier.
// maxAngle should lie between 0 and pi, because beyond pi the cosine rises again and the limit
// would tighten. If the facing or the direction has no horizontal part, the turn already prepared
// stays.
void TurnToward(CUnit& unit, float maxAngle, UnitActionContext& ctx, const zuno::S_VECTOR4& direction) {
    Vec facing;
    Vec d;
    if (!FlatDirection(unit.facing, &facing) || !FlatDirection(direction, &d)) return;
    const float c = std::clamp(DotXZ(facing, d), kMinTurnCosine, 1.0f);
    unit.turnCosine = c;
    const float limit = std::max(std::cos(maxAngle), -1.0f);
    // Larger cosines mean smaller angles, so this is the case where the target is within reach.
    // The target is stored so that ApplyTurnAndMove can take it exactly; otherwise the turn is cut
    // to the limit.
    if (c >= limit) {
        ctx.flags[UnitActionContext::kFlagTurnReached] = 1;
        ctx.turnTarget = d;
    } else {
        unit.turnCosine = limit;
        ctx.flags[UnitActionContext::kFlagTurnReached] = 0;
    }
    const float sine = std::sqrt(std::max(0.0f, 1.0f - unit.turnCosine * unit.turnCosine));
    // The sign follows the rotation in ApplyTurnAndMove, where a positive sine turns +z toward +x.
    // Facing (0, 0, 1) with direction (1, 0, 0) compares 0 > 1, which is false, so the sine stays
    // positive.
    unit.turnSine = d.z * facing.x > facing.z * d.x ? -sine : sine;
}

// Splits a speed into a vertical and a horizontal part by an elevation angle. The horizontal
// heading is not stored, so callers set velocity themselves. A direction near zero counts as
// level.
void Launch(CUnit& unit, float speed, float gravity, const zuno::S_VECTOR4& direction, float extraAngle) {
    Vec d = direction;
    if (Dot3(d, d) < kEpsilon) {
        d = {0.0f, 0.0f, 1.0f, 0.0f};
    } else {
        NormalizeVector3(&d);
    }
    // The direction's vertical part counts as an angle in radians.
    float angle = std::remainder(d.y, 2.0f * kPi);
    if (angle <= -kPi) angle += 2.0f * kPi;
    // The sum is made in degrees, capped at 85 and turned back into radians. A level direction
    // with an extra angle of 30 and speed 20 gives a vertical speed of 10 and a horizontal one of
    // about 17.3.
    const float elevation = std::min(angle * kDegrees + extraAngle, kMaxLaunchAngle) / kDegrees;
    unit.verticalSpeed = speed * std::sin(elevation);
    if (std::fabs(unit.verticalSpeed) < kWindowEpsilon) unit.verticalSpeed = 0.0f;
    unit.horizontalSpeed = speed * std::cos(elevation);
    unit.launchGravity = gravity;
    unit.launchValue = 0.0f;
}

void OnMoveTypeEntry(CUnit& unit, UnitActionContext& ctx) {
    const std::uint8_t* entered = ctx.enteredAction;
    if (entered == nullptr) return;
    // EnterAction calls this before the new action is mirrored, so unit.moveType is the type being
    // left.
    const std::uint16_t previous = unit.moveType;
    const std::uint16_t type = GetActionMoveType(entered);
    const UnitActionTuning& tuning = ctx.GetTuning();
    std::uint32_t& events = unit.requestFlags.words[0];
    // Clears leftovers of an earlier entry so that only this entry's events reach
    // SetupEntryVelocity. The dive event is not in this mask; SetupEntryVelocity clears it when
    // using it.
    events &= ~(kEntryJump | kEntryHighJump | kEntryLanding | kEntryApproach);
    if (type == 5 || type == 116) {
        events |= kEntryJump;
    } else if (type == 16) {
        events |= kEntryHighJump;
    } else if (type == 43) {
        events |= kEntryDive;
    } else if (type == 21) {
        unit.carriedObject = unit.carryCandidate;
        // Without a candidate to carry, the move becomes a jump with the same launch entry as move
        // type 92.
        if (unit.carriedObject == nullptr) JumpLaunch(unit, tuning.jumpLaunches[1]);
    } else if (type == 91 || type == 92) {
        JumpLaunch(unit, tuning.jumpLaunches[type == 91 ? 0 : 1]);
    } else if (IsAirborne(unit.previousActionRecord) && !IsAirborne(entered)) {
        // A landing is reported only for types not handled by the branches above, when an airborne
        // action is followed by one that is not.
        events |= kEntryLanding;
    }
    if (previous == 21 && type != 21) unit.carriedObject = nullptr;
    if (type == 0 || type == 4) {
        unit.horizontalSpeed = 0.0f;
        unit.verticalSpeed = 0.0f;
        unit.velocity = {};
    }
}

void ApplyMoveTypeEntryEffects(CUnit& unit, UnitActionContext& ctx) {
    const std::uint8_t* entered = ctx.enteredAction;
    if (entered == nullptr || (unit.kindFlags & kControlNoEntryEffects) != 0) return;
    const std::uint16_t previous = unit.moveType;
    const std::uint16_t type = GetActionMoveType(entered);
    const bool fromKnockback = previous == 7 || previous == 8 || previous == 131;
    // The brake continues the knock-back: its speed and heading go into the fields that the move
    // type 9 handler reads.
    if (fromKnockback && type == 9) {
        unit.horizontalSpeed = unit.knockbackSpeed;
        unit.velocity = unit.knockbackDirection;
    }
    if (type == 114) {
        unit.horizontalSpeed = 0.0f;
        unit.verticalSpeed = 0.0f;
        unit.knockbackSpeed = 0.0f;
    }
    if (previous == 27 && type != 27 && unit.stateFlags.HasAny(kStateWallKnock, 0)) {
        unit.endFlags |= kEndWallKnock;
        unit.stateFlags.words[0] &= ~kStateWallKnock;
    }
    if (type == 20 || type == 22 || type == 36) unit.requestFlags.words[1] |= kEvent1Approach;
    if (previous == 25 && type != 25) unit.groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    // Changing between types 7, 8 and 131 counts as a new knock-back, while entering the same type
    // again does not lower the counter a second time.
    const bool intoKnockback = (type == 7 || type == 8 || type == 131) && type != previous;
    if (intoKnockback && unit.IsPlayerControlled() && unit.status.gaugeFull == 0 && unit.knockDownByte != 0) {
        const float lowered = static_cast<float>(unit.knockDownCounter) - ctx.GetTuning().knockDownGaugeCost;
        // The clamp keeps the result within what a 16-bit integer can hold before the cast.
        unit.knockDownCounter = static_cast<std::int16_t>(std::clamp(lowered, -30000.0f, 30000.0f));
    }
    if (type == 56) {
        if (!IsZeroXZ(unit.warpPosition)) {
            // Both positions are set, so the jump does not look like travel of this frame, which
            // ApplyTurnAndMove would turn with the facing. The height comes from the next
            // position.
            unit.basePosition.x = unit.position.x = unit.warpPosition.x;
            unit.basePosition.z = unit.position.z = unit.warpPosition.z;
            unit.position.y = unit.basePosition.y;
        }
        if (!IsZeroXZ(unit.warpFacing)) unit.facing = unit.warpFacing;
        unit.velocity = {};
        unit.knockbackSpeed = 0.0f;
        unit.knockbackDirection = {};
    }
    if (previous == 93 && type != 93) {
        // The stored facing is used once and then cleared.
        unit.facing = unit.storedFacing;
        unit.storedFacing = {};
    }
    Vec toFace;
    // Comes last, so a face point overrides the facings set above. It is measured from
    // unit.position, which a warp may just have moved.
    if (!IsZeroXZ(unit.facePoint) && FlatDirection(Sub(unit.facePoint, unit.position), &toFace)) unit.facing = toFace;
}

// Runs after MirrorActionAttributes, so unit.moveType is the entered type here. The speeds set are
// per 1/60 s and first move the unit in the next pass.
void SetupEntryVelocity(CUnit& unit, UnitActionContext& ctx) {
    std::uint32_t& events = unit.requestFlags.words[0];
    const UnitActionTuning& tuning = ctx.GetTuning();
    const std::uint16_t type = unit.moveType;
    if ((events & (kEntryJump | kEntryHighJump)) != 0) {
        // Entry 0 is for the jump and entry 1 for the high jump. The stick adds half the leap
        // speed in its direction; without it the unit goes straight up.
        unit.verticalSpeed = unit.jumpSpeeds[(events & kEntryJump) != 0 ? 0 : 1];
        Vec stick;
        if (HasStick(unit) && FlatDirection(unit.input.moveDirection, &stick)) {
            const float speed = 0.5f * unit.leapSpeed;
            unit.velocity = {stick.x * speed, 0.0f, stick.z * speed, 0.0f};
        } else {
            unit.velocity = {};
        }
        events &= ~(kEntryJump | kEntryHighJump);
    }
    if ((events & kEntryApproach) != 0) {
        // Without an approach point the unit starts slowly, at speed 1, along the stick, else
        // along its facing, else along -z. FlatDirection leaves its output alone when it fails, so
        // the later choices start clean.
        if (unit.approachPoint.x == 0.0f && unit.approachPoint.z == 0.0f) {
            unit.horizontalSpeed = 1.0f;
            unit.verticalSpeed = 1.0f;
            Vec direction;
            if (!(HasStick(unit) && FlatDirection(unit.input.moveDirection, &direction)) &&
                !FlatDirection(unit.facing, &direction)) {
                direction = {0.0f, 0.0f, -1.0f, 0.0f};
            }
            unit.velocity = direction;
        } else {
            const Vec a = Sub(unit.approachPoint, unit.basePosition);
            if (type == 11 || type == 15)
                Launch(unit, tuning.approachLaunch.speed, tuning.approachLaunch.gravity, a, tuning.approachLaunch.angle);
            unit.approachVector = a;
            if (a.x < 0.0f) unit.approachWord |= kApproachXBelow;
            if (a.z < 0.0f) unit.approachWord |= kApproachZBelow;
            // Tested before the dive below changes verticalSpeed, so the bit reflects the launch
            // and not the dive.
            if (unit.verticalSpeed <= 0.0f) unit.approachWord |= kApproachFalling;
            Vec direction = {};
            FlatDirection(a, &direction);
            unit.velocity = direction;
            // Move type 11 drops straight down at the fall limit, replacing the launch just
            // computed, unless it follows move type 15, which keeps the launched path.
            if (type == 11 && PreviousMoveType(unit) != 15) {
                unit.approachWord |= kApproachDive;
                unit.verticalSpeed = kMaxFall;
                unit.horizontalSpeed = 0.0f;
                unit.velocity = {};
            }
        }
    }
    if ((events & kEntryDive) != 0) {
        const float speed = 1.5f * unit.identity.speedScale * unit.moveSpeed * unit.speedMultiplier;
        // There is no factor of 60 here, unlike in WalkSpeed, because Fall multiplies the velocity
        // by f.
        unit.velocity = {unit.facing.x * speed, unit.facing.y * speed, unit.facing.z * speed, 0.0f};
        unit.verticalSpeed = unit.diveSpeed;
        unit.horizontalSpeed = 0.0f;
        events &= ~kEntryDive;
    }
}

// An aim point at the origin means none, so a single component away from 0 is enough to set one.
bool HasAimPoint(const CUnit& unit) {
    return std::fabs(unit.aimPoint.x) >= kEpsilon || std::fabs(unit.aimPoint.y) >= kEpsilon ||
           std::fabs(unit.aimPoint.z) >= kEpsilon;
}

bool IsHeavyHit(float damage, const zuno::S_VECTOR4& push) {
    const float length = std::sqrt(Dot3(push, push));
    // A hit without push needs 40 damage. With a push, 30 damage or a push of length 16 is enough:
    // 35 damage is light without a push and heavy with one.
    if (length < kEpsilon) return damage >= 40.0f;
    return damage >= 30.0f || length >= 16.0f;
}

SPendingCue* AddReactionEvent(CUnitVoice& voice, const CUnit* source, std::int16_t valueA, std::int16_t valueB) {
    // Without a source the cue is queued with a null position. Otherwise the address of the
    // source's own position is handed over.
    return voice.QueueCue(source != nullptr ? &source->position : nullptr, valueA, valueB);
}
