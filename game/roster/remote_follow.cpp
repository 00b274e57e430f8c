// The remote follow: in an online battle the other machine's player character is moved here by what its
// machine sends (move goal, facing, motion and action code), which the online layer writes into the
// controller; every frame the unit walks toward the received position with a simulated stick, replays the
// received motion once close enough, presses the buttons of the received action code, and is put in place
// when it falls too far behind.
#include "game/roster/unit_controller.h"

#include <algorithm>
#include <cmath>

#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "online/network_system.h"

namespace {

constexpr float kPi = 3.14159265f;
// An eighth of a full turn, 45 degrees: the widest gap between the way to the goal and the
// received facing at which SteerToMoveGoal still pushes the stick toward the goal.
constexpr float kEighthTurn = kPi / 4.0f;
// Farther than 2,000 units from the move goal a remote unit is put onto it at once.
constexpr float kSnapSquared = 4000000.0f;
// The most a unit is moved toward a point in one call.
constexpr float kMoveStep = 25.0f;
// The stick: pressed beyond 100 units, at full length beyond 200.
constexpr float kStickDistance = 100.0f;
constexpr float kFullStickDistance = 200.0f;
constexpr float kSlowStick = 0.2f;
// A position check puts a unit whose body stands near its ground (within 250) onto a goal past 500.
constexpr float kBodyNearSquared = 62500.0f;
constexpr float kCheckDistance = 500.0f;
// A motion received with a position plays once the unit is within 110 units; it is retried until 7.
constexpr float kMotionNearSquared = 12100.0f;
// The counter is raised before it is compared, so calls 1 to 6 wait for the unit to come near and
// the seventh plays the motion without the distance test.
constexpr std::uint16_t kMotionRetries = 7;
// Move orders are dropped until the process has dropped this many.
constexpr std::int32_t kDroppedMoveOrders = 30;
// Squared distances of the move order's codes.
constexpr float kNearSquared = 10000.0f;
// Squares of 250, 750 and 1,000 units; the near limit above is 100 units squared. They are
// compared with goalDistance, which takes no square root.
constexpr float kRunSquared = 62500.0f;
constexpr float kWalkLimitSquared = 562500.0f;
constexpr float kSpecialFarSquared = 1000000.0f;

// Remote codes (action codes of GetNetActionCode): idle 0, the special action 13, jumps 9, the guard and
// special codes above 131.
constexpr std::uint8_t kCodeIdle = 0;
constexpr std::uint8_t kCodeJump = 9;
constexpr std::uint8_t kCodeSpecial = 13;
constexpr std::uint8_t kCodeGuard = 132;
constexpr std::uint8_t kCodeSpecialAction = 133;
constexpr std::uint8_t kCodeStanceMotion = 134;
constexpr std::uint8_t kLastPlainCode = 131;

// Buttons of the simulated pad.
constexpr std::uint32_t kButtonA = 0x01;
constexpr std::uint32_t kButtonB = 0x02;
constexpr std::uint32_t kButtonRun = 0x04;
constexpr std::uint32_t kButton8 = 0x08;
constexpr std::uint32_t kButtonGuardA = 0x20;
constexpr std::uint32_t kButton80 = 0x80;

// The unit: its special action, the motion attributes of a guard, the stance of the stance motions.
constexpr std::uint16_t kUnitSpecialAction = 13;
// Either of the two bits is enough, since HasGuardMotion tests the mask against nonzero.
constexpr std::uint32_t kAttrGuardMotion = 0x1000 | 0x2000;
constexpr std::int16_t kStanceSpecial = 93;
constexpr std::int16_t kStanceMotions = 8;
constexpr std::uint16_t kActionIdle = 0;
constexpr std::uint16_t kActionGetUp = 180;
// Unit state word 0: the unit stands still (0x1) or turns by itself (0x100).
constexpr std::uint32_t kUnitStateStill = 0x1;
constexpr std::uint32_t kUnitStateTurning = 0x100;
// Unit status word 0: knocked down; word 1: a remote knock-down was received.
constexpr std::uint32_t kUnitStatusDown = 0x20000000;
constexpr std::uint32_t kUnitStatusHighKnockDown = 0x10;

// Both ends belong to the range.
bool InRange(std::uint32_t value, std::uint32_t first, std::uint32_t last) {
    return value >= first && value <= last;
}

// The plain moves: standing, walking, running and turning.
bool IsPlainMotion(std::uint32_t motion) {
    return InRange(motion, 0, 6) || InRange(motion, 10, 18) || InRange(motion, 35, 37);
}

bool IsDown(const CUnit& unit) {
    return (unit.status.statusFlags.words[0] & kUnitStatusDown) != 0;
}

bool HasGuardMotion(const CUnit& unit) {
    return (unit.actionAttributes.words[0] & kAttrGuardMotion) != 0;
}

// The button is added to all three pressed words and leaves the held words alone. Presses add up
// within a frame until ClearUnitInput wipes them.
void Press(CUnit& unit, std::uint32_t button) {
    unit.input.buttonsPressed |= button;
    unit.input.buttonsPressedAlt |= button;
    unit.input.buttonsPressedAny |= button;
}

void Hold(CUnit& unit, std::uint32_t button) {
    unit.input.buttonsHeld |= button;
    unit.input.buttonsHeldHard |= button;
    unit.input.buttonsHeldAny |= button;
}

// An angle wrapped into (-pi, pi].
float WrapAngle(float angle) {
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle <= -kPi) angle += 2.0f * kPi;
    return angle;
}

// The stage's ground height at the point: the stage's default height for a point that is not finite, 0
// without a stage.
float StageGroundHeight(float x, float z, float fallback) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return fallback;
    if (!std::isfinite(x) || !std::isfinite(z)) return stage->defaultHeight;
    const float point[4] = {x, 0.0f, z, 1.0f};
    // Set before the query so that the result is defined even if the query leaves it untouched.
    float height = stage->defaultHeight;
    stage->QueryHeight(point, &height);
    return height;
}

}  // namespace

// Resets the whole input, so anything pressed or held earlier in the frame is lost. Buttons must
// therefore be pressed after this call or after SteerToMoveGoal, which starts with it.
void CUnitController::ClearUnitInput() {
    if (unit == nullptr) return;
    CUnitInput& in = unit->input;
    in = CUnitInput{};
    in.focusIndices[0] = in.focusIndices[1] = -1;
}

void CUnitController::PressGuardButtons() {
    if (unit == nullptr) return;
    Press(*unit, kButtonA | kButtonB | kButtonGuardA | kButton80);
}

void CUnitController::PressButton8() {
    if (unit == nullptr) return;
    Press(*unit, kButton8);
    // Caps the blend at 1 but keeps a smaller value that is already set.
    unit->blendValue = std::min(unit->blendValue, 1.0f);
}

// Puts the unit's base on the move goal at ground height; without a stage the goal's own height is
// kept. The moveGoal member itself is not changed, only the local copy.
void CUnitController::SnapToMoveGoal() {
    if (unit == nullptr) return;
    zuno::S_VECTOR4 goal = moveGoal;
    goal.y = StageGroundHeight(goal.x, goal.z, goal.y);
    CUnit& u = *unit;
    // The body keeps its offset from the base: with the body at x 120, the base at 100 and the
    // goal at 500, the body lands at 520. This must run before basePosition is overwritten,
    // because the offset is read from the old base.
    u.position = {u.position.x - u.basePosition.x + goal.x, u.position.y - u.basePosition.y + goal.y,
                  u.position.z - u.basePosition.z + goal.z, u.position.w - u.basePosition.w + goal.w};
    u.basePosition = goal;
    u.CommitPosition();
}

// Moves the base at most 25 units across the ground toward the point, or the whole way when
// noLimit is nonzero or the point is within that step. It carries the body offset along and takes
// over the received facing, which also settles a waiting facing order.
void CUnitController::MoveUnitToward(const zuno::S_VECTOR4& point, std::int32_t noLimit) {
    if (unit != nullptr) {
        CUnit& u = *unit;
        const float offsetX = u.position.x - u.basePosition.x;
        const float offsetZ = u.position.z - u.basePosition.z;
        const float dx = point.x - u.basePosition.x;
        const float dz = point.z - u.basePosition.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        float groundX = point.x;
        float groundZ = point.z;
        // Written as a negation so that a length that is not a number also counts as a snap. A
        // zero length does too, which keeps the division below from dividing by zero.
        const bool snap = !(length > kMoveStep && noLimit == 0);
        if (!snap) {
            // With the goal 100 units away along x, dx * 25 / 100 gives a step of 25 and z stays
            // as it is.
            groundX = u.basePosition.x + dx * kMoveStep / length;
            groundZ = u.basePosition.z + dz * kMoveStep / length;
        }
        // Current and previous base are set together, so the correction leaves no difference in x
        // or z between them.
        u.basePosition.x = u.prevBasePosition.x = groundX;
        u.basePosition.z = u.prevBasePosition.z = groundZ;
        u.position.x = groundX + offsetX;
        u.position.z = groundZ + offsetZ;
        u.groundHeight = std::isfinite(groundX) && std::isfinite(groundZ) ? StageGroundHeight(groundX, groundZ, 0.0f)
                                                                           : 0.0f;
        NormalizeFacing();
        u.facing.x = remoteFacingX;
        u.facing.z = remoteFacingZ;
        state &= ~kStateFacingOrder;
        if (snap) SnapToMoveGoal();
    }
    // Cleared even when the controller has no unit.
    targetIndex = kNoIndex;
}

// Only starts the motion; whether it counts as playing is recorded by playReceived in
// FollowRemote.
void CUnitController::ApplyRemoteMotion() {
    if (unit == nullptr) return;
    const zuno::S_VECTOR4 direction = {remoteDirection[0], 0.0f, remoteDirection[1], 0.0f};
    unit->PlayRemoteMotion(remoteValues, direction, remoteMotion, remoteFacingX, remoteFacingZ);
}

// Rebuilds the unit's input for this frame as a stick pointing at the move goal, then adjusts it
// for the received action code. With checkTurn, and no move order waiting, the received facing may
// replace the direction and a pending position check is carried out.
void CUnitController::SteerToMoveGoal(bool checkTurn) {
    if (unit == nullptr) return;
    ClearUnitInput();
    CUnit& u = *unit;
    CUnitInput& in = u.input;
    zuno::S_VECTOR4 world = {};
    GetWorldPosition(&world);
    const float bodyX = u.position.x - u.basePosition.x;
    const float bodyZ = u.position.z - u.basePosition.z;
    // Squared ground distance between the body and its base, compared with 250 units squared
    // below.
    const float body = bodyX * bodyX + bodyZ * bodyZ;
    const float dx = moveGoal.x - world.x;
    const float dz = moveGoal.z - world.z;
    const float h = std::sqrt(dx * dx + dz * dz);
    // At 300 units the stick is at full length, at 150 it is at 0.2, and at 100 or less it stays
    // inactive and only carries the received facing. The limit also keeps h well above zero for
    // the division.
    if (h > kStickDistance) {
        in.moveDirection = {dx / h, 0.0f, dz / h, 0.0f};
        in.moveActive = 1;
        in.moveMagnitude = h > kFullStickDistance ? 1.0f : kSlowStick;
        if (checkTurn && (state & kStateMoveOrder) == 0) {
            NormalizeFacing();
            const float stick = WrapAngle(std::atan2(in.moveDirection.x, in.moveDirection.z));
            const float remote = WrapAngle(std::atan2(remoteFacingX, remoteFacingZ));
            // The difference has to be wrapped again: angles of 3.0 and -3.0 differ by 6.0, which
            // wraps to about -0.28, well inside the limit of 0.785.
            if (std::fabs(WrapAngle(stick - remote)) > kEighthTurn)
                in.moveDirection = {remoteFacingX, 0.0f, remoteFacingZ, 0.0f};
            // The check is used up once the body is near its base, whether or not the goal was far
            // enough for a snap; until then it stays pending for a later frame.
            if (body < kBodyNearSquared && (state & kStateRemoteCheck) != 0) {
                if (h > kCheckDistance) SnapToMoveGoal();
                state &= ~kStateRemoteCheck;
            }
        }
    } else {
        NormalizeFacing();
        in.moveDirection = {remoteFacingX, 0.0f, remoteFacingZ, 0.0f};
    }
    switch (remoteCode) {
        case kCodeIdle:
        case 4:
        case 19:
        case kCodeGuard:
        case kCodeSpecialAction:
            // The stick is inactive here only because the goal is within 100 units, so the unit
            // has arrived: the move order ends and the received facing is taken over.
            if (in.moveActive == 0) {
                state &= ~kStateMoveOrder;
                NormalizeFacing();
                u.facing.x = remoteFacingX;
                u.facing.z = remoteFacingZ;
            } else if (u.actionCategory == kUnitSpecialAction) {
                in.moveMagnitude = kSlowStick;
            }
            break;
        case kCodeSpecial:
            Press(u, kButtonRun);
            // The button is held only until the unit has entered the special action; after that it
            // is just pressed.
            if (u.actionCategory != kUnitSpecialAction) Hold(u, kButtonRun);
            break;
        default:
            break;
    }
    // Comes after the switch, so that arrival there is judged by distance alone and not by the
    // unit standing still.
    if ((u.stateFlags.words[0] & kUnitStateStill) != 0) in.moveActive = 0;
    // The facing order waits until the unit stands still or turns by itself, and with an active
    // stick it is applied only for code 13. It is cleared once applied.
    if ((state & kStateFacingOrder) != 0 && (u.stateFlags.words[0] & (kUnitStateStill | kUnitStateTurning)) != 0 &&
        (in.moveActive == 0 || remoteCode == kCodeSpecial)) {
        NormalizeFacing();
        u.facing.x = remoteFacingX;
        u.facing.z = remoteFacingZ;
        state &= ~kStateFacingOrder;
    }
}

// Code 132 alone is not enough: with a plain motion such as 5 the answer is 0, with motion 20 it
// is 1.
int CUnitController::IsSpecialRemoteMotion() const {
    return remoteCode == kCodeGuard && !IsPlainMotion(remoteMotion) ? 1 : 0;
}

// The plain moves are ruled out first, so a unit that stands, walks, runs or turns gives 0 even if
// its attributes or action category would match a later test.
int CUnitController::IsSpecialMotion() const {
    if (unit == nullptr) return 0;
    const CUnit& u = *unit;
    const std::uint32_t m = u.currentAction;
    if (IsPlainMotion(m)) return 0;
    if (InRange(m, 160, 164)) return 1;
    if (u.stanceValue == kStanceSpecial && InRange(m, 287, 301)) return 1;
    if (u.actionCategory == kUnitSpecialAction && remoteCode != kCodeSpecialAction) return 1;
    if (HasGuardMotion(u)) return 1;
    return u.stanceValue == kStanceMotions && (InRange(m, 246, 249) || InRange(m, 252, 260)) ? 1 : 0;
}

// Runs one frame of following, in order: far snap, actions that must not be disturbed, knock-down
// and get-up, a motion already playing, a newly received motion, then the move order. An early
// return leaves the later orders in state, to be handled in a following frame. Every path returns
// 1.
std::int32_t CUnitController::FollowRemote() {
    zuno::S_VECTOR4 world = {};
    const auto goalDistance = [&]() {
        // The position is read anew at each call, because the unit may have been moved since the
        // last one.
        GetWorldPosition(&world);
        const float dx = moveGoal.x - world.x;
        const float dz = moveGoal.z - world.z;
        return dx * dx + dz * dz;
    };
    // The plays of a received motion: the code's buttons once it plays.
    const auto pressForCode = [&](bool guardAboveCodes) {
        if (remoteCode == kCodeSpecialAction) {
            PressButton8();
        } else if (remoteCode == kCodeStanceMotion) {
            Press(*unit, kButton80);
        } else if (guardAboveCodes ? remoteCode > kLastPlainCode : IsSpecialRemoteMotion() != 0) {
            // The flag widens the test: with code 132 and a plain motion, true presses the guard
            // buttons and false does not.
            PressGuardButtons();
        }
    };
    const auto playReceived = [&]() {
        ApplyRemoteMotion();
        // Motion 0 is never marked as playing; it clears the mark instead.
        state = remoteMotion != 0 ? state | kStateRemoteMotionPlaying : state & ~kStateRemoteMotionPlaying;
    };

    std::uint32_t motion = 0;
    if (unit != nullptr) {
        CUnit& u = *unit;
        u.blendValue = 1.0f;
        if (goalDistance() > kSnapSquared) {
            SnapToMoveGoal();
            u.PostAction(kActionIdle);
            return 1;
        }
        motion = u.currentAction;
        if (u.actionCategory == kUnitSpecialAction && remoteCode == kCodeSpecialAction) {
            PressButton8();
            return 1;
        }
        if (InRange(motion, 252, 260) && remoteCode == kCodeStanceMotion) {
            Press(u, kButton80);
            return 1;
        }
        // Ends the frame before the knock-down and get-up orders are looked at, so they stay
        // pending.
        if (u.stanceValue == kStanceSpecial && remoteMotion >= 288 && motion <= 305) return 1;
        // While the unit is down the smoothed gauge jumps straight to the real value.
        if (IsDown(u)) u.status.gauge3.smoothed = static_cast<float>(u.status.gauge3.value);
        if ((state & kStateRemoteKnockDown) != 0) {
            if (!IsDown(u)) {
                Hold(u, kButton80);
                u.status.statusFlags.words[1] |= kUnitStatusHighKnockDown;
            }
            // The order is used up even if the unit was already down, so it cannot knock the unit
            // down again later.
            state &= ~kStateRemoteKnockDown;
        }
        if ((state & kStateRemoteGetUp) != 0) {
            // A unit that is not down, or has a partner unit, ignores the order, which is cleared
            // all the same.
            if (IsDown(u) && u.partnerUnit == nullptr) u.PostAction(kActionGetUp);
            state &= ~kStateRemoteGetUp;
        }
        if ((state & kStateRemoteMotionPlaying) != 0) {
            if (motion == remoteMotion) {
                // Steering wipes the input, so the buttons of the code are pressed after it.
                SteerToMoveGoal(true);
                if (remoteCode == kCodeSpecial) {
                    PressButton8();
                } else if (HasGuardMotion(u) && remoteCode > kLastPlainCode) {
                    PressGuardButtons();
                }
                return 1;
            }
            // The unit has left the received motion: the mark goes and the retry count starts
            // afresh for the next one.
            state &= ~kStateRemoteMotionPlaying;
            remoteRetries = 0;
        }
    }

    if ((state & (kStateRemoteMotionAt | kStateRemoteMotion)) != 0) {
        if (unit == nullptr) {
            state &= ~(kStateRemoteMotionAt | kStateRemoteMotion);
            MoveUnitToward(moveGoal, 0);
            return 1;
        }
        // This motion plays at once, without testing distance or stance. If a motion tied to a
        // position is waiting too, its flag survives for a later frame.
        if ((state & kStateRemoteMotion) != 0) {
            state &= ~(kStateRemoteMotion | kStateMoveOrder);
            ClearUnitInput();
            MoveUnitToward(moveGoal, 0);
            playReceived();
            return 1;
        }
        ++remoteRetries;
        if (remoteRetries < kMotionRetries) {
            if (goalDistance() < kMotionNearSquared) {
                state &= ~(kStateRemoteMotionAt | kStateMoveOrder);
                // The flag is already cleared, so a motion whose stance does not match the unit's
                // is dropped rather than retried.
                if (unit->stanceValue != remoteAction) return 1;
                MoveUnitToward(moveGoal, 0);
                playReceived();
                SteerToMoveGoal(false);
                pressForCode(false);
                return 1;
            }
            // Makes the move order section below bring the unit closer during this same call.
            state |= kStateMoveOrder;
        } else {
            remoteRetries = 0;
            state &= ~(kStateRemoteMotionAt | kStateMoveOrder);
            MoveUnitToward(moveGoal, 0);
            if (unit->stanceValue == remoteAction) {
                playReceived();
                pressForCode(true);
            } else {
                state &= ~kStateRemoteMotionPlaying;
            }
            // The call above covers at most 25 units unless the goal was nearer, so a move order
            // is set for the rest.
            state |= kStateMoveOrder;
        }
    }

    if ((state & kStateMoveOrder) != 0) {
        // The count is kept in the network system and not in this controller, and it is never
        // reset here.
        std::int32_t& dropped = GetNetworkSystem().droppedMoveOrders;
        if (dropped < kDroppedMoveOrders) {
            ++dropped;
            state &= ~kStateMoveOrder;
        } else if (unit == nullptr) {
            SnapToMoveGoal();
            state &= ~kStateMoveOrder;
        } else {
            const float s = goalDistance();
            std::uint8_t code = remoteCode;
            if (code == kCodeIdle && remotePreviousCode == kCodeSpecial) {
                // Cleared so that this branch, for a unit whose special action has just ended, is
                // taken once and later frames treat idle as code 1.
                remotePreviousCode = 0;
                if (s < kNearSquared) {
                    MoveUnitToward(moveGoal, 0);
                    return 1;
                }
                SteerToMoveGoal(false);
                if (s > kRunSquared) Press(*unit, kButtonRun);
            } else {
                // Changes only the local copy; the received code stays 0 for the tests that
                // follow.
                if (code == kCodeIdle) code = 1;
                switch (code) {
                    case 1:
                    case 2:
                    case 3:
                    case 4:
                    case 14:
                    case 18:
                    case 19:
                    case kCodeGuard:
                    case kCodeSpecialAction:
                    case kCodeStanceMotion:
                        // Beyond 750 units the unit is shifted in steps of 25 instead of being
                        // steered.
                        if (s > kWalkLimitSquared) {
                            MoveUnitToward(moveGoal, 0);
                            return 1;
                        }
                        SteerToMoveGoal(false);
                        break;
                    case kCodeJump:
                        // Beyond 250 units a jump gets a single step, and the order ends either
                        // way.
                        if (s > kRunSquared) MoveUnitToward(moveGoal, 0);
                        state &= ~kStateMoveOrder;
                        return 1;
                    case kCodeSpecial:
                        if (s < kNearSquared) {
                            ClearUnitInput();
                            Press(*unit, kButtonRun);
                            // The blend falls with the remaining distance: at 50 units s is 2,500,
                            // its root over 100 gives 0.5.
                            unit->blendValue = std::min(std::sqrt(s) / kStickDistance, 1.0f);
                            return 1;
                        }
                        if (s > kSpecialFarSquared) {
                            MoveUnitToward(moveGoal, 0);
                            Press(*unit, kButtonRun);
                            return 1;
                        }
                        SteerToMoveGoal(false);
                        break;
                    default:
                        SteerToMoveGoal(false);
                        break;
                }
            }
        }
    }

    // Runs after the steering above, which would otherwise wipe these presses.
    if (unit != nullptr) {
        if (remoteCode == kCodeSpecialAction) {
            PressButton8();
        } else if (remoteCode == kCodeStanceMotion) {
            Press(*unit, kButton80);
        } else if (HasGuardMotion(*unit) && IsSpecialRemoteMotion() != 0) {
            PressGuardButtons();
        }
    }
    // The received motion number is kept while it plays or waits, because later frames compare the
    // unit's action with it.
    if ((state & (kStateRemoteMotionPlaying | kStateRemoteMotionAt | kStateRemoteMotion)) == 0) remoteMotion = 0;
    return 1;
}
