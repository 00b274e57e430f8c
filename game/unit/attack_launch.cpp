/*
 * Turns a row of the attack table into live attack instances taken from the battle's pool. A
 * launch starts either at a unit's attach frame or where an earlier attack ended; both routes
 * build a frame (right, up, forward, position), turn it by the row's angles and hand it to
 * LaunchAttackPattern. That function checks the row's conditions against the unit, then spreads
 * the instances by pattern, launching them one at a time. Angles are in radians throughout. The
 * random patterns step the game's generator, so the number and order of draws affect later draws.
 */
#include "game/unit/attack_launch.h"

#include <cmath>

#include "app/application.h"
#include "math/math_constants.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database.h"
#include "game/roster/unit_controller.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;
using Layout = STable30Layout;

// Below this length a direction counts as none.
constexpr float kShortDirection = 0.0000119f;
// The most a launch turns towards its target: 15 degrees.
constexpr float kTurnCos = 0.9659258f;
// Cosine, sine and one minus cosine describe the same angle and must change together, as Rotate
// takes them on trust. A limit of 30 degrees would need 0.8660254, 0.5 and 0.1339746.
constexpr float kTurnSin = 0.25881904f;  // sqrt(0.0669873)
constexpr float kTurnOneMinusCos = 0.034074187f;
// Launch flags: hittable in either trigger mode.
constexpr std::uint32_t kLaunchHittable = AttackRow::kLaunchHittableMode0 | AttackRow::kLaunchHittableMode1;
constexpr std::uint32_t kKindNeedsHolding = 0x2000000;
constexpr std::uint32_t kLaunchNeedsFullGauge = 0x4000;
constexpr std::uint32_t kKindTurnsToTarget = 0x20004;
constexpr std::uint32_t kKindTurnsByAngles = 0x20000;
constexpr std::uint32_t kKindKeepsTilt = 0x10;
// The remainder runs from 0 to 65534, so the largest fraction is 65534 / 65536, about 0.99997, and
// 1 is not reached.
constexpr std::uint32_t kRandomSpan = 65535;
constexpr float kRandomScale = 1.0f / 65536.0f;

S_VECTOR4 Row(const S_MATRIX44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]}; }
void SetRow(S_MATRIX44& m, int i, const S_VECTOR4& v) {
    m.m[i][0] = v.x;
    m.m[i][1] = v.y;
    m.m[i][2] = v.z;
    m.m[i][3] = v.w;
}
S_VECTOR4 Add(const S_VECTOR4& a, const S_VECTOR4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
S_VECTOR4 Scale(const S_VECTOR4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// A zero vector comes back unchanged instead of dividing by zero, so the result is not guaranteed
// to have unit length.
S_VECTOR4 Normalized(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    return length > 0.0f ? S_VECTOR4{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

// v turned about a unit axis by the angle of cosine c and sine s.
S_VECTOR4 Rotate(const S_VECTOR4& v, const S_VECTOR4& axis, float c, float s, float oneMinusC) {
    // Rodrigues' rotation: v * c + (axis x v) * s + axis * (axis . v) * (1 - c). The sense is
    // right-handed: +z turned a quarter turn about +y gives +x.
    const S_VECTOR4 cross = Cross(axis, v);
    const float along = Dot3(axis, v) * oneMinusC;
    return {v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
            v.z * c + cross.z * s + axis.z * along, v.w};
}
S_VECTOR4 RotateBy(const S_VECTOR4& v, const S_VECTOR4& axis, float angle) {
    const float c = std::cos(angle);
    return Rotate(v, axis, c, std::sin(angle), 1.0f - c);
}

// An upright frame whose forward axis is `forward` (unit length, horizontal), at `position`.
S_MATRIX44 UprightFrame(const S_VECTOR4& forward, const S_VECTOR4& position) {
    const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    S_MATRIX44 frame;
    // Up x forward gives right: a forward of (0, 0, 1) yields (1, 0, 0). Right has unit length
    // only because forward is horizontal and already normalized.
    SetRow(frame, 0, Cross(up, forward));
    SetRow(frame, 1, up);
    SetRow(frame, 2, forward);
    SetRow(frame, 3, position);
    return frame;
}

// The row's yaw about the vertical, then its pitch and roll (when not zero), applied to the frame's axes.
S_MATRIX44 RotateByRowAngles(const S_MATRIX44& frame, const AttackRow& row) {
    S_VECTOR4 right = Row(frame, 0);
    S_VECTOR4 up = Row(frame, 1);
    S_VECTOR4 forward = Row(frame, 2);
    const float yaw = row.Float(Layout::kYaw);
    const float pitch = row.Float(Layout::kPitch);
    const float roll = row.Float(Layout::kRoll);
    // Yaw turns forward towards right (angles run from +z towards +x).
    const S_VECTOR4 yawedForward = Add(Scale(forward, std::cos(yaw)), Scale(right, std::sin(yaw)));
    // Both yawed axes are computed from the old pair before either is replaced. At a yaw of 90
    // degrees forward becomes the old right, and right becomes the old forward reversed.
    const S_VECTOR4 yawedRight = Add(Scale(right, std::cos(yaw)), Scale(forward, -std::sin(yaw)));
    forward = yawedForward;
    right = yawedRight;
    if (pitch != 0.0f) {
        // A positive pitch raises forward towards up. The new forward waits in its own variable
        // because the next line still needs the old one.
        const S_VECTOR4 pitchedForward = Add(Scale(forward, std::cos(pitch)), Scale(up, std::sin(pitch)));
        up = Add(Scale(up, std::cos(pitch)), Scale(forward, -std::sin(pitch)));
        forward = pitchedForward;
    }
    if (roll != 0.0f) {
        // A positive roll lifts right towards up and leaves forward, and so the launch direction,
        // untouched.
        const S_VECTOR4 rolledRight = Add(Scale(right, std::cos(roll)), Scale(up, std::sin(roll)));
        up = Add(Scale(up, std::cos(roll)), Scale(right, -std::sin(roll)));
        right = rolledRight;
    }
    // Starting from a copy keeps the frame's position row; only the three axes are replaced.
    S_MATRIX44 out = frame;
    SetRow(out, 0, right);
    SetRow(out, 1, up);
    SetRow(out, 2, forward);
    return out;
}

// The unit whose player index judges a hittable row.
const CUnit* PlayerJudge(CUnit* unit) {
    CUnit* judge = unit->GetLinkOwner();
    if (judge->stateFlags.HasAny(0, CUnit::kState1Linked) && judge->linkedUnit != nullptr) judge = judge->linkedUnit;
    return judge;
}

// One draw of the game's generator as a fraction in [0, 1).
float DrawFraction() { return static_cast<float>((StepRandom() >> 16) % kRandomSpan) * kRandomScale; }

CAttackInstance* LaunchOne(CUnit* unit, const AttackRow& row, const S_VECTOR4& position, const S_VECTOR4& direction,
                           std::int32_t attachIndex, float lifetime) {
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    CAttackInstance* attack = AcquireAttackInstance(pool);
    if (attack == nullptr) return nullptr;
    // Attaching comes before launching because the launch reads attack->owner afterwards; in the
    // other order it would get the field as the pool handed it out.
    unit->AttachAttack(attack);
    attack->Launch(position, direction, attachIndex, row.Bytes(), attack->owner, lifetime);
    return attack;
}

}  // namespace

float GroundHeightFor(const CUnit*, const S_VECTOR4& point, const CAttackInstance*) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0.0f;
    // A NaN or infinite x or z is kept away from the height query and gets the stage's default
    // height.
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) return stage->defaultHeight;
    const float at[4] = {point.x, point.y, point.z, 1.0f};
    // Preset so that a query which writes no height still leaves the default to return.
    float height = stage->defaultHeight;
    stage->QueryHeight(at, &height);
    return height;
}

CAttackInstance* LaunchAttackRow(CUnit* unit, const std::uint8_t* rowBytes, const S_MATRIX44* attachFrame,
                                 std::int32_t attachIndex) {
    if (unit == nullptr || rowBytes == nullptr || attachFrame == nullptr) return nullptr;
    const AttackRow row(rowBytes);
    const S_VECTOR4 origin = Row(*attachFrame, 3);
    const S_VECTOR4 offset = {row.Float(Layout::kOffset), row.Float(Layout::kOffset + 4),
                              row.Float(Layout::kOffset + 8), 0.0f};
    // The offset runs along the attach frame's own axes, before levelling and row angles, so a
    // tilted attach frame moves the launch point even for a row that launches upright.
    const S_VECTOR4 launchPoint = Add(Add(Add(origin, Scale(Row(*attachFrame, 0), offset.x)),
                                          Scale(Row(*attachFrame, 1), offset.y)),
                                      Scale(Row(*attachFrame, 2), offset.z));
    S_MATRIX44 frame = *attachFrame;
    if (!row.HasFlags(kKindKeepsTilt, 0)) {
        const S_VECTOR4 first = Row(*attachFrame, 0);
        S_VECTOR4 level = {first.x, 0.0f, first.z, 0.0f};
        // Row 0, flattened to the ground plane, supplies the heading. If it is almost vertical
        // nothing usable remains, so the unit's facing takes over, then +z, and Normalized always
        // gets a usable length.
        if (std::sqrt(Dot3(level, level)) < kShortDirection) level = {unit->facing.x, 0.0f, unit->facing.z, 0.0f};
        if (std::sqrt(Dot3(level, level)) < kShortDirection) level = {0.0f, 0.0f, 1.0f, 0.0f};
        frame = UprightFrame(Normalized(level), origin);
    }
    frame = RotateByRowAngles(frame, row);
    const CUnit* target = GetLaunchTarget(*unit);
    if (target != nullptr && row.HasFlags(kKindTurnsToTarget, 0)) {
        S_VECTOR4 wanted = {target->position.x - launchPoint.x, target->position.y - launchPoint.y,
                            target->position.z - launchPoint.z, 0.0f};
        wanted = Normalized(wanted);
        // Going through yaw and pitch rebuilds the same unit vector, apart from rounding. It
        // differs when the target stands exactly on the launch point: both angles are then 0 and
        // the direction becomes +z.
        if (row.HasFlags(kKindTurnsByAngles, 0)) {
            const float horizontal = std::sqrt(wanted.x * wanted.x + wanted.z * wanted.z);
            const float yaw = std::atan2(wanted.x, wanted.z);
            const float pitch = std::atan2(wanted.y, horizontal);
            wanted = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f};
        }
        S_VECTOR4 forward = Row(frame, 2);
        // With unit vectors the dot product is the cosine of the angle between them. A target 10
        // degrees off (0.985) is taken exactly; one 40 degrees off gets a 15 degree turn and stays
        // 25 degrees away.
        if (Dot3(forward, wanted) >= kTurnCos) {
            forward = wanted;
        } else {
            const S_VECTOR4 axis = Normalized(Cross(forward, wanted));
            forward = Rotate(forward, axis, kTurnCos, kTurnSin, kTurnOneMinusCos);
        }
        // Turning forward alone would leave the axes skewed, so right and then up are rebuilt
        // around it. The fan, ring, cone and disc patterns rotate about or build on these axes.
        const S_VECTOR4 right = Normalized(Cross(Row(frame, 1), forward));
        SetRow(frame, 0, right);
        SetRow(frame, 1, Cross(forward, right));
        SetRow(frame, 2, forward);
    }
    return LaunchAttackPattern(unit, rowBytes, launchPoint, Row(frame, 2), frame, attachIndex, -1.0f);
}

CUnit* GetLaunchTarget(const CUnit& unit) {
    const CUnitController* controller = unit.status.controller;
    // A controller target without a unit also falls through to the lock target, which may be null,
    // so callers must check the result.
    if (controller != nullptr && controller->target != nullptr && controller->target->unit != nullptr)
        return controller->target->unit;
    return unit.lockTarget;
}

CAttackInstance* LaunchAttackPattern(CUnit* unit, const std::uint8_t* rowBytes, const S_VECTOR4& position,
                                     const S_VECTOR4& direction, const S_MATRIX44& frame, std::int32_t attachIndex,
                                     float lifetime) {
    if (unit == nullptr || rowBytes == nullptr) return nullptr;
    // Skill 46 turns row 35 into row 36.
    constexpr std::uint8_t kSkillStrongerRow = 46;
    constexpr std::uint16_t kPlainRow = 35;
    constexpr std::uint16_t kStrongerRow = 36;
    // The swap comes before the row is read below, so conditions, pattern and spread all come from
    // row 36. The position and frame passed in were already worked out by the caller from the row
    // it held.
    if (AttackRow(rowBytes).U16(Layout::kIndex) == kPlainRow && unit->skills.Holds(kSkillStrongerRow)) {
        const CGameDatabase* database = GetGameDatabase();
        rowBytes = database != nullptr ? database->GetAttackRow(kStrongerRow) : nullptr;
        if (rowBytes == nullptr) return nullptr;
    }
    const AttackRow row(rowBytes);
    if (row.HasFlags(0, kLaunchHittable)) {
        // A row that can be hit launches only when the judging unit belongs to player 0 or 1.
        const std::int16_t player = PlayerJudge(unit)->identity.ownerPlayer;
        if (player != 0 && player != 1) return nullptr;
    }
    if (row.HasFlags(kKindNeedsHolding, 0) && unit->holding == nullptr) return nullptr;
    if (row.HasFlags(0, kLaunchNeedsFullGauge) && unit->status.gaugeFull == 0) return nullptr;
    S_VECTOR4 from = position;
    // Only the height of the starting point changes, and just once: the instances are spread from
    // this point without a ground query of their own.
    if (row.HasFlags(AttackRow::kKindFollowsGround, 0)) from.y = GroundHeightFor(unit, from, nullptr);

    const std::uint16_t pattern = row.U16(Layout::kPattern);
    const std::int32_t count = row.PatternCount();
    const float spread = row.Float(Layout::kSpread);
    const S_VECTOR4 up = Row(frame, 1);
    const S_VECTOR4 right = Row(frame, 0);
    CAttackInstance* last = nullptr;
    auto launch = [&](const S_VECTOR4& at, const S_VECTOR4& along) {
        // A failed launch leaves the previous instance in place, so the result is null only if
        // none of them launched.
        if (CAttackInstance* attack = LaunchOne(unit, row, at, along, attachIndex, lifetime)) last = attack;
    };
    switch (pattern) {
        case 0:
        case 1:
            // A count of 0 or 1 still launches one instance straight ahead, and the early exit
            // keeps count - 1 from being zero in the division below.
            if (count < 2) {
                launch(from, direction);
                break;
            }
            for (std::int32_t i = 0; i < count; ++i) {
                // Runs evenly from +spread / 2 to -spread / 2, both ends included: a spread of 4
                // with 3 instances gives 2, 0 and -2. It is a distance for pattern 0 and an angle
                // for pattern 1.
                const float offset = spread * 0.5f - spread * static_cast<float>(i) / static_cast<float>(count - 1);
                if (pattern == 0) {
                    // Across the direction, along its horizontal perpendicular as it is.
                    const S_VECTOR4 across = {-direction.z, 0.0f, direction.x, 0.0f};
                    // The perpendicular is as long as the direction's horizontal part, so a steep
                    // direction narrows the line: pitched 60 degrees, a spread of 4 covers only 2.
                    launch(Add(from, Scale(across, offset)), direction);
                } else {
                    launch(from, RotateBy(direction, up, offset));
                }
            }
            break;
        case 2:
            for (std::int32_t i = 0; i < count; ++i) {
                // Divides by count, not count - 1, because a full circle would otherwise put the
                // last instance on the first. Here spread only shifts the starting angle: with 4
                // instances and a spread of 0 the angles are 0, 90, 180 and 270 degrees.
                const float angle = spread * 0.5f + kMathTwoPi * static_cast<float>(i) / static_cast<float>(count);
                launch(from, RotateBy(direction, up, angle));
            }
            break;
        case 3:
            for (std::int32_t i = 0; i < count; ++i) {
                // Both draws happen before the launch is tried, so an empty pool still uses them
                // up. Each angle lies from -spread / 2 up to, but not including, +spread / 2.
                const float aroundUp = DrawFraction() * spread - spread * 0.5f;
                const float aroundRight = DrawFraction() * spread - spread * 0.5f;
                launch(from, RotateBy(RotateBy(direction, up, aroundUp), right, aroundRight));
            }
            break;
        case 4: {
            // A disc perpendicular to the direction.
            S_VECTOR4 axisA = Cross(direction, up);
            // The squared length is tested, so with unit vectors the switch to right happens when
            // the direction is within about 0.2 degrees of the up axis, where the cross product
            // nearly vanishes.
            if (Dot3(axisA, axisA) < kShortDirection) axisA = Cross(direction, right);
            axisA = Normalized(axisA);
            const S_VECTOR4 axisB = Normalized(Cross(direction, axisA));
            for (std::int32_t i = 0; i < count; ++i) {
                const float angle = DrawFraction() * kMathTwoPi;
                // The radius itself is drawn evenly, so instances gather towards the centre: about
                // half land within half the radius, which is a quarter of the area.
                const float distance = DrawFraction() * spread * 0.5f;
                const S_VECTOR4 at = Add(from, Add(Scale(axisA, std::cos(angle) * distance),
                                                   Scale(axisB, std::sin(angle) * distance)));
                launch(at, direction);
            }
            break;
        }
        // An unknown pattern launches nothing, and the function answers null.
        default:
            break;
    }
    return last;
}

CAttackInstance* LaunchFollowUp(const CAttackInstance& ended, CUnit* launcher, const std::uint8_t* followRow) {
    if (launcher == nullptr || followRow == nullptr) return nullptr;
    const AttackRow row(followRow);
    const S_VECTOR4 at = ended.endPosition;
    S_MATRIX44 frame;
    if (row.HasFlags(kKindKeepsTilt, 0)) {
        // The ended attack's axes are copied, but its position row is replaced by the point where
        // it ended.
        frame = ended.shape.placement;
        SetRow(frame, 3, at);
    } else {
        S_VECTOR4 level = {ended.velocity.x, 0.0f, ended.velocity.z, 0.0f};
        // An attack that ended with no horizontal speed falls back to its direction, and one
        // pointing straight up or down to +z.
        if (std::sqrt(Dot3(level, level)) < kShortDirection) level = {ended.direction.x, 0.0f, ended.direction.z, 0.0f};
        if (std::sqrt(Dot3(level, level)) < kShortDirection) level = {0.0f, 0.0f, 1.0f, 0.0f};
        frame = UprightFrame(Normalized(level), at);
    }
    frame = RotateByRowAngles(frame, row);
    // The follow-up row's offset is not applied and there is no turn towards a target. The
    // launcher still has to meet the row's conditions, and the attach index carries over from the
    // ended attack.
    return LaunchAttackPattern(launcher, followRow, at, Row(frame, 2), frame, ended.attachIndex, -1.0f);
}
