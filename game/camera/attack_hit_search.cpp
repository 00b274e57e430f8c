#include "game/camera/attack_hit_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/hit_volume_set.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/seams/seam_log.h"
#include "game/stage/unit_stage_contact.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"

namespace {

using Layout = STable30Layout;
using zuno::S_VECTOR4;

constexpr float kFramesPerSecond = 60.0f;
// Inside the hit window with this allowance on the attack's age.
constexpr float kWindowAllowance = 1.1920929e-5f;
// Closer to vertical than this the frame keeps its axes: world up would not cross the direction.
constexpr float kNearlyVertical = 0.9999881f;
constexpr std::uint32_t kFlagGrounded = 0x20;
// The ending phase and the wait that hit resolution takes off the attack's age with it.
constexpr std::uint32_t kFlagEndingPhase = 0x100000;
constexpr std::uint32_t kFlagsBeginEnding = kFlagEndingPhase | CAttackInstance::kFlagWaitBeforeHits;
// Kind flags: homes on its target; may end through an ending phase.
constexpr std::uint32_t kKindHoming = 0x8;
constexpr std::uint32_t kKindEndsSlowly = 0x400;
// Attack flag: hit volumes are tested nearest the owner first.
constexpr std::uint32_t kFlagNearestFirst = 0x10;
// Kind flags: the attack leaves out the unit recorded with it.
constexpr std::uint32_t kKindSkipsRecorded = 0x40000;
// Kind flags: the attack also strikes its own side.
constexpr std::uint32_t kKindOwnSide = 0x400 | 0x1000;

float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

S_VECTOR4 Row(const zuno::S_MATRIX44& m, int index) {
    return {m.m[index][0], m.m[index][1], m.m[index][2], m.m[index][3]};
}

// The frame's axes from the direction of travel at the current position; a direction too close to vertical
// keeps the axes it has (world up would not cross it).
void AlignFrame(CAttackInstance& attack) {
    if (std::fabs(attack.direction.y) >= kNearlyVertical) return;
    const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    const S_VECTOR4 position = attack.Position();
    MakeBasisFromDirection(&attack.shape.placement, &attack.direction, &up, &position);
}

// A homing shot turns towards its target by a limited angle per step (about 3 degrees a nominal frame) and
// speeds up with its age; a row that follows the ground homes on the level only. Without a target it flies
// on.
void SteerHomingShot(CAttackInstance& attack, const AttackRow& row, float a) {
    constexpr float kTurnPerSecond = 0.016643826f;
    S_VECTOR4 toward = attack.direction;
    if (attack.target != nullptr) {
        const S_VECTOR4 at = attack.Position();
        toward = {attack.target->position.x - at.x, attack.target->position.y - at.y,
                  attack.target->position.z - at.z, 0.0f};
        if (row.HasFlags(AttackRow::kKindFollowsGround, 0)) toward.y = 0.0f;
        if (Dot3(toward, toward) < kHitEpsilonSq) toward = attack.direction;
        NormalizeVector3(&toward);
    }
    RotateTowards(&attack.direction, &attack.direction, &toward, a > 0.0f ? kTurnPerSecond / a : 2.0f);
    const float speed = row.Float(Layout::kAccelerations) * attack.elapsed * kFramesPerSecond +
                        row.Float(Layout::kSpeed);
    attack.velocity = {attack.direction.x * speed, attack.direction.y * speed, attack.direction.z * speed, 0.0f};
    AlignFrame(attack);
}

// Turns the attack along its velocity, then lets the row's accelerations act on it for f nominal frames.
void SteerPlainShot(CAttackInstance& attack, const AttackRow& row, float f) {
    const S_VECTOR4& v = attack.velocity;
    const float speedSq = Dot3(v, v);
    if (speedSq > kHitEpsilonSq) {
        const float inverse = 1.0f / std::sqrt(speedSq);
        attack.direction = {v.x * inverse, v.y * inverse, v.z * inverse, 0.0f};
    }
    AlignFrame(attack);
    const S_VECTOR4 right = Row(attack.shape.placement, 0);
    const S_VECTOR4 forward = Row(attack.shape.placement, 2);
    const float side = row.Float(Layout::kAccelerations + 8) * f;
    const float ahead = row.Float(Layout::kAccelerations) * f;
    attack.velocity.x += right.x * side + forward.x * ahead;
    attack.velocity.y += right.y * side + forward.y * ahead + row.Float(Layout::kAccelerations + 4) * f;
    attack.velocity.z += right.z * side + forward.z * ahead;
}

// A row with a shape selector flies as an upright cylinder, any other as a sphere swept from where it stood
// at the start of the frame. The rectangle holds the whole sweep.
void ShapeRowAttack(CAttackInstance& attack, const AttackRow& row, SAttackRect& rect) {
    HitShape& shape = attack.shape;
    const S_VECTOR4 at = attack.Position();
    const float r = attack.radius;
    if (row.U16(Layout::kShapeSelector) != 0) {
        shape.type = HitShapeCylinder;
        shape.params[0] = attack.radius;
        shape.params[1] = attack.height;
        const std::int32_t axis = 1;
        std::memcpy(&shape.params[2], &axis, sizeof axis);
        rect = {at.x - r, at.z - r, at.x + r, at.z + r};
        return;
    }
    shape.type = HitShapeSweptSphere;
    shape.params[4] = r;
    const float fromX = shape.params[0];
    const float fromZ = shape.params[2];
    rect = {std::min(fromX, at.x) - r, std::min(fromZ, at.z) - r, std::max(fromX, at.x) + r,
            std::max(fromZ, at.z) + r};
}

// The search's own refusals, before any shape is tested: its own side (unless the row strikes it), its
// owner, a unit still within the re-hit interval of this attack, and the unit a row that asks for it leaves
// out.
bool PassesOver(const CAttackInstance& attack, const QuadtreeItem& entry) {
    if (entry.unit == nullptr || entry.unit == attack.owner) return true;
    // A unit this very attack struck while its re-hit interval still runs takes no part.
    if (entry.lastHitId == attack.attackId && entry.lastHitTime > 0.0f) return true;
    // A blow carried by a bone reads the row it strikes with.
    const std::uint8_t* current = attack.row != nullptr ? attack.row : attack.hitRow;
    if (current == nullptr) return true;
    const AttackRow row(current);
    if (row.HasFlags(kKindSkipsRecorded, 0) && entry.unit == attack.recordedUnit) return true;
    return entry.side == attack.side && !row.HasFlags(kKindOwnSide, 0);
}

// A unit without hit volumes is struck on its body capsule.
void TestAttackAgainstBody(CAttackInstance& attack, const QuadtreeItem& entry, SAttackTrail* buffer) {
    const CUnit& unit = *entry.unit;
    const float height = unit.identity.height;
    const S_VECTOR4 centre = {unit.position.x, unit.position.y + height * 0.5f, unit.position.z, 1.0f};
    if (!attack.shape.OverlapsCapsule(centre, entry.radius, height)) return;
    // The contact: the capsule's surface point nearest the attack, on its axis when the attack sits on it.
    const float reach = std::max(height * 0.5f - 0.8f * entry.radius, 0.0f);
    const S_VECTOR4 at = attack.Position();
    S_VECTOR4 axisPoint = centre;
    axisPoint.y = std::clamp(at.y, centre.y - reach, centre.y + reach);
    const S_VECTOR4 toward = {at.x - axisPoint.x, at.y - axisPoint.y, at.z - axisPoint.z, 0.0f};
    const float lengthSq = Dot3(toward, toward);
    const float push = lengthSq > kHitEpsilonSq ? std::min(entry.radius / std::sqrt(lengthSq), 1.0f) : 0.0f;
    attack.contactPoint = {axisPoint.x + toward.x * push, axisPoint.y + toward.y * push,
                           axisPoint.z + toward.z * push, 1.0f};
    attack.AddHit(entry.unit, 0, buffer);
}

S_VECTOR4 Sub(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

S_VECTOR4 AddScaled(const S_VECTOR4& a, const S_VECTOR4& d, float k) {
    return {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k, 1.0f};
}

// The attack as a segment with a radius, for the test against capsule volumes: a sphere from where it
// stood to where it is, longer by its radius at both ends; an upright cylinder along its height; a box
// along its length, as thick as the mean of its width and height.
void AttackSegment(const CAttackInstance& attack, S_VECTOR4& from, S_VECTOR4& to, float& radius) {
    const HitShape& shape = attack.shape;
    const S_VECTOR4 at = attack.Position();
    switch (shape.type) {
        case HitShapeSweptSphere: {
            radius = shape.params[4];
            const S_VECTOR4 previous = {shape.params[0], shape.params[1], shape.params[2], 1.0f};
            S_VECTOR4 along = Sub(at, previous);
            const float lengthSq = Dot3(along, along);
            const float k = lengthSq > kHitEpsilonSq ? radius / std::sqrt(lengthSq) : 0.0f;
            from = AddScaled(previous, along, -k);
            to = AddScaled(at, along, k);
            return;
        }
        case HitShapeCylinder: {
            radius = shape.params[0];
            const S_VECTOR4 up = {0.0f, shape.params[1] * 0.5f, 0.0f, 0.0f};
            from = AddScaled(at, up, -1.0f);
            to = AddScaled(at, up, 1.0f);
            return;
        }
        default: {
            // Box: P0 length, P1 width, P2 height; a swept box's current corner holds them from P20.
            const bool swept = shape.type == HitShapeSweptBox;
            const float length = swept ? shape.params[20] : shape.params[0];
            const float halfWidth = swept ? shape.params[21] : shape.params[1] * 0.5f;
            const float halfHeight = swept ? shape.params[22] : shape.params[2] * 0.5f;
            radius = (halfWidth + halfHeight) * 0.5f;
            const S_VECTOR4 axis = Row(shape.placement, 0);
            from = AddScaled(at, axis, radius * 0.5f);
            to = AddScaled(at, axis, length - radius * 0.5f);
            return;
        }
    }
}

// The point of a struck sphere volume nearest the attack: on its surface towards the attack's position.
S_VECTOR4 SphereContact(const S_VECTOR4& centre, float radius, const S_VECTOR4& at) {
    const S_VECTOR4 toward = Sub(at, centre);
    const float lengthSq = Dot3(toward, toward);
    if (lengthSq <= kHitEpsilonSq) return {centre.x, centre.y, centre.z, 1.0f};
    return AddScaled(centre, toward, radius / std::sqrt(lengthSq));
}

// Whether the attack strikes one hittable volume, and where.
bool StrikesVolume(const CAttackInstance& attack, const HitVolume& volume, S_VECTOR4& contact) {
    const S_VECTOR4 centre = Row(volume.matrix, 3);
    switch (volume.kind) {
        case HitVolume::kSphere:
            if (!attack.shape.OverlapsSphere(centre, volume.sphereRadius)) return false;
            contact = SphereContact(centre, volume.sphereRadius, attack.Position());
            return true;
        case HitVolume::kCapsule: {
            S_VECTOR4 from;
            S_VECTOR4 to;
            float radius;
            AttackSegment(attack, from, to, radius);
            const S_VECTOR4 axis = Row(volume.matrix, static_cast<int>(volume.capsuleAxis % 3));
            const float half = volume.capsuleLength * 0.5f;
            const S_VECTOR4 v0 = AddScaled(centre, axis, -half);
            const S_VECTOR4 v1 = AddScaled(centre, axis, half);
            S_VECTOR4 onAttack;
            S_VECTOR4 onVolume;
            ClosestPointsOfSegments(from, to, v0, v1, onAttack, onVolume);
            const S_VECTOR4 gap = Sub(onAttack, onVolume);
            const float distanceSq = Dot3(gap, gap);
            const float reach = volume.capsuleRadius + radius;
            if (distanceSq > reach * reach) return false;
            contact = distanceSq > kHitEpsilonSq
                          ? AddScaled(onVolume, gap, volume.capsuleRadius / std::sqrt(distanceSq))
                          : S_VECTOR4{onAttack.x, onAttack.y, onAttack.z, 1.0f};
            return true;
        }
        default:
            // Boxes are never placed by the volume update: nothing gives them a size, so nothing strikes one.
            return false;
    }
}

float S16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(zuno::LoadU16(at));
}

S_VECTOR4 TransformPoint(const S_VECTOR4& p, const zuno::S_MATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// Takes the owner's new action up: a fresh blow with the shape entry's kind, sizes and hit effect, the owner's
// action flags and a new launch number, so that the units the last action struck may be struck again.
void RestartBlow(CAttackInstance& attack, CUnit& owner, const std::uint8_t* action, const std::uint8_t* entry) {
    using Shape = SHitShapeLayout;
    attack.hitCount = 0;
    attack.flags = CAttackInstance::kFlagLive;
    attack.rehitTimerA = 0.0f;
    attack.rehitTimerB = 0.0f;
    attack.seenAction = action;
    attack.hitRow = owner.actionBlowRow;
    attack.lastStruck = nullptr;
    attack.TakeNewAttackId();
    attack.hitEffect = static_cast<std::int16_t>(zuno::LoadU16(entry + Shape::kValue));
    attack.hitSound = entry[Shape::kByte];
    ApplyActionHitFlags(attack, owner.attackContextFlags, nullptr, &owner, true);
    constexpr std::uint32_t kHitALargeVolume = 0xC00000;
    constexpr std::uint32_t kFlagLargeVolume = 0x800;
    if ((AttackRow(owner.actionBlowRow).HitFlagsA() & kHitALargeVolume) != 0) attack.flags |= kFlagLargeVolume;

    const float k = attack.unitScale > 0.0f ? attack.unitScale : 1.0f;
    const float second = attack.reachScale > 0.0f ? attack.reachScale : 1.0f;
    const bool scaled = (entry[Shape::kFlags] & 0x1) != 0;
    const float sizeFactor = scaled ? zuno::LoadF32(action + SActionRecordLayout::kBlowSizeFactor) : 1.0f;
    const float size = S16(entry + Shape::kSizes);
    const float s2 = S16(entry + Shape::kSizes + 2);
    const float s3 = S16(entry + Shape::kSizes + 4);
    HitShape& shape = attack.shape;
    switch (entry[Shape::kKind]) {
        case Shape::kKindSphere:
            shape.type = HitShapeSweptSphere;
            shape.params[4] = size * second * k * (scaled ? sizeFactor * 0.5f : 1.0f);
            break;
        case Shape::kKindCapsule: {
            shape.type = HitShapeCylinder;
            shape.params[0] = size * k * (scaled ? sizeFactor * 0.5f : 1.0f);
            shape.params[1] = s2;
            const std::int32_t axis = 1;
            std::memcpy(&shape.params[2], &axis, sizeof axis);
            break;
        }
        default: {
            // Kinds 0 and 3: a box swept from where it stood.
            shape.type = HitShapeSweptBox;
            const float halfWidth = s2 * 0.5f * k;
            const float halfHeight = s3 * 0.5f * k;
            const float corners[8] = {0.0f, -halfWidth, -halfHeight, 1.0f,
                                      std::fabs(size * second) * k * sizeFactor, halfWidth, halfHeight, 1.0f};
            std::copy(std::begin(corners), std::end(corners), shape.params + 16);
            break;
        }
    }
}

// The reach of the blow's shape around its point.
float BlowReach(const HitShape& shape) {
    switch (shape.type) {
        case HitShapeSweptSphere:
            return shape.params[4];
        case HitShapeCylinder:
            return shape.params[0];
        default:
            return shape.params[22] + shape.params[20];
    }
}

// Clears what links a body volume to its owner's action: it strikes nothing until a valid action restarts it.
bool DropBlow(CAttackInstance& attack) {
    attack.hitRow = nullptr;
    attack.seenAction = nullptr;
    return false;
}

// A body volume's frame: the blow its owner's action carries on a bone, shaped by the action's shape entry
// for this volume and placed at that entry's offset from the bone.
bool UpdateBoneBlow(CAttackInstance& attack, SAttackRect& rect) {
    using Action = SActionRecordLayout;
    using Shape = SHitShapeLayout;
    CUnit* owner = attack.owner;
    const CGameDatabase* database = GetGameDatabase();
    if (owner == nullptr || owner->actionHitEntry == nullptr || owner->actionBlowRow == nullptr ||
        owner->attackBoneMatrices == nullptr || database == nullptr || attack.slot >= Action::kBlowPairs)
        return DropBlow(attack);
    const std::uint8_t* action = owner->actionHitEntry;
    const std::uint8_t bone = action[Action::kBlowBones + attack.slot];
    if (bone >= owner->attackBoneCount) return DropBlow(attack);
    std::uint32_t entryIndex = zuno::LoadU16(action + Action::kBlowShapes + 2u * attack.slot);
    const std::uint32_t shapeCount = database->GetHitShapeCount();
    if (entryIndex >= shapeCount) return DropBlow(attack);
    const std::uint8_t* entry = database->GetHitShape(static_cast<std::int32_t>(entryIndex));
    // An entry may hand over to the next one while the action asks for its stronger form.
    constexpr std::uint8_t kEntryHasStrongForm = 0x2;
    constexpr std::uint32_t kContextStrongForm = 0xC;
    if ((entry[Shape::kFlags] & kEntryHasStrongForm) != 0 && (owner->attackContextFlags & kContextStrongForm) != 0) {
        if (++entryIndex >= shapeCount) return DropBlow(attack);
        entry = database->GetHitShape(static_cast<std::int32_t>(entryIndex));
    }
    if (entry == nullptr) return DropBlow(attack);

    HitShape& shape = attack.shape;
    const bool restart = attack.seenAction != action || (owner->attackContextFlags & 0x1) != 0;
    if (restart) {
        RestartBlow(attack, *owner, action, entry);
    } else if (shape.type == HitShapeSweptSphere) {
        const S_VECTOR4 was = attack.Position();
        std::copy(&was.x, &was.x + 4, shape.params);
    } else if (shape.type == HitShapeSweptBox) {
        std::copy(&shape.placement.m[0][0], &shape.placement.m[0][0] + 16, shape.params);
    }

    const zuno::S_MATRIX44& boneMatrix = owner->attackBoneMatrices[bone];
    const S_VECTOR4 offset = {S16(entry + Shape::kOffset), S16(entry + Shape::kOffset + 2),
                              S16(entry + Shape::kOffset + 4), 1.0f};
    const S_VECTOR4 point = TransformPoint(offset, boneMatrix);
    S_VECTOR4 toward = Sub(point, attack.Position());
    const float lengthSq = Dot3(toward, toward);
    attack.direction = lengthSq >= kHitEpsilonSq ? S_VECTOR4{toward.x, toward.y, toward.z, 0.0f}
                                                 : S_VECTOR4{0.0f, 0.0f, 1.0f, 0.0f};
    if (lengthSq >= kHitEpsilonSq) NormalizeVector3(&attack.direction);

    // The bone's axes without the unit's scale, turned by the entry's angles.
    const float inverseScale = attack.unitScale > 0.0f ? 1.0f / attack.unitScale : 1.0f;
    const S_VECTOR4 unscale = {inverseScale, inverseScale, inverseScale, 1.0f};
    zuno::S_MATRIX44 axes;
    ScaleMatrixColumns(&axes, &boneMatrix, &unscale);
    zuno::S_MATRIX44 turn;
    MatrixRotationY(&turn, zuno::LoadF32(entry + Shape::kAngleY));
    MatrixPostRotateZ(&turn, &turn, zuno::LoadF32(entry + Shape::kAngleZ));
    MatrixPostRotateX(&turn, &turn, zuno::LoadF32(entry + Shape::kAngleX));
    const float mirror = S16(entry + Shape::kSizes) < 0.0f ? -1.0f : 1.0f;
    for (int r = 0; r < 3; ++r) {
        const float sign = r < 2 ? mirror : 1.0f;
        for (int c = 0; c < 4; ++c)
            shape.placement.m[r][c] =
                sign * (turn.m[r][0] * axes.m[0][c] + turn.m[r][1] * axes.m[1][c] + turn.m[r][2] * axes.m[2][c]);
    }
    shape.placement.m[3][0] = point.x;
    shape.placement.m[3][1] = point.y;
    shape.placement.m[3][2] = point.z;
    shape.placement.m[3][3] = 1.0f;
    if (restart) {
        // The first frame of a blow sweeps from nowhere else.
        if (shape.type == HitShapeSweptSphere) std::copy(&point.x, &point.x + 4, shape.params);
        if (shape.type == HitShapeSweptBox)
            std::copy(&shape.placement.m[0][0], &shape.placement.m[0][0] + 16, shape.params);
    }

    float reach = BlowReach(shape);
    S_VECTOR4 centre = point;
    if (shape.type == HitShapeSweptSphere) {
        const S_VECTOR4 from = {shape.params[0], shape.params[1], shape.params[2], 1.0f};
        const S_VECTOR4 path = Sub(point, from);
        centre = AddScaled(from, path, 0.5f);
        reach += 0.5f * std::sqrt(Dot3(path, path));
    }
    rect = {centre.x - reach, centre.z - reach, centre.x + reach, centre.z + reach};
    const AttackRow row(owner->actionBlowRow);
    const float age = owner->attackActionTime + kWindowAllowance;
    return row.Float(Layout::kHitWindowStart) <= age && age < row.Float(Layout::kHitWindowEnd);
}

}  // namespace

void UpdateAttackList(const QuadtreePassRecord& pass, CAttackInstance* first) {
    RecordSeamCall("UpdateAttackList");
    for (CAttackInstance* attack = first; attack != nullptr; attack = attack->newerLink) {
        SAttackRect rect;
        // Active or not, an attack that is neither finished nor ending meets the stage.
        if (!UpdateAttack(*attack, pass.stepA, pass.stepB, rect) || pass.passGrid == nullptr) {
            ResolveAttackStageContact(*attack);
            continue;
        }
        const CQuadtreeGrid& grid = *pass.passGrid;
        const std::int32_t node = CStageQuadtree::FindNodeForRect(grid, rect.x0, rect.z0, rect.x1, rect.z1);
        SAttackTrail* buffer = attack->externalHits;
        CStageQuadtree::WalkEntries(grid, node, [&](const QuadtreeItem& entry) {
            if (PassesOver(*attack, entry)) return;
            const CHitVolumeSet* volumes = entry.unit->model.hitVolumes;
            if (volumes == nullptr || volumes->placed == 0) {
                TestAttackAgainstBody(*attack, entry, buffer);
            } else if ((attack->flags & CAttackInstance::kFlagHeld) == 0) {
                TestAttackAgainstVolumes(*attack, pass, entry, buffer);
            }
        });
        ResolveAttackStageContact(*attack);
    }
}

bool UpdateAttack(CAttackInstance& attack, float a, float dt, SAttackRect& rect) {
    if ((attack.flags & CAttackInstance::kFlagLive) == 0 || attack.IsEnding()) return false;
    attack.rehitTimerA -= dt;
    attack.rehitTimerB -= dt;
    attack.flags &= ~kFlagGrounded;
    if (attack.row == nullptr) return UpdateBoneBlow(attack, rect);
    const AttackRow row(attack.row);
    attack.hitRow = attack.row;
    const float step = row.HasFlags(0, AttackRow::kLaunchRealStep) ? a : dt;
    attack.elapsed += step;
    // An ending attack only plays its ending out; one whose time ran out ends, through an ending phase when
    // its row allows one.
    if ((attack.flags & kFlagEndingPhase) != 0) {
        if (attack.elapsed > attack.lifetime) attack.RequestEnd();
        return false;
    }
    if ((attack.flags & CAttackInstance::kFlagHeld) == 0 && attack.elapsed > attack.lifetime) {
        if (!BeginAttackEnding(attack)) attack.RequestEnd();
        return false;
    }
    const float f = step * kFramesPerSecond;
    attack.radius += row.Float(Layout::kRadiusGrowth) * f;
    attack.height += row.Float(Layout::kHeightGrowth) * f;
    const CUnit* owner = attack.owner;
    if (row.HasFlags(AttackRow::kKindStill, 0) && owner != nullptr && owner->boneMatrices != nullptr &&
        attack.attachIndex < owner->identity.boneCount) {
        const float* bone = owner->boneMatrices[attack.attachIndex].m[3];
        float* position = attack.shape.placement.m[3];
        position[0] = bone[0];
        position[1] = bone[1];
        position[2] = bone[2];
    } else if (row.HasFlags(kKindHoming, 0)) {
        SteerHomingShot(attack, row, step);
    } else {
        SteerPlainShot(attack, row, f);
    }
    attack.velocity.w = 0.0f;
    ShapeRowAttack(attack, row, rect);
    const float age = attack.elapsed + kWindowAllowance;
    return row.Float(Layout::kHitWindowStart) <= age && age < row.Float(Layout::kHitWindowEnd);
}

void TestAttackAgainstVolumes(CAttackInstance& attack, const QuadtreePassRecord&, const QuadtreeItem& entry,
                              SAttackTrail* buffer) {
    const CHitVolumeSet* set = entry.unit->model.hitVolumes;
    if (set == nullptr) return;
    const std::int32_t count = set->CountInUse();
    std::int32_t order[CHitVolumeSet::kVolumes];
    for (std::int32_t i = 0; i < count; ++i) order[i] = i;
    if ((attack.flags & kFlagNearestFirst) != 0) {
        // Nearest the owner first, so that a blow lands on the volume that faces its striker.
        const S_VECTOR4 from = attack.owner != nullptr ? attack.owner->position : attack.Position();
        float distances[CHitVolumeSet::kVolumes];
        for (std::int32_t i = 0; i < count; ++i) {
            const HitVolume& volume = set->volumes[i];
            S_VECTOR4 centre = Row(volume.matrix, 3);
            if (volume.kind == HitVolume::kBox)
                centre = AddScaled(centre, Row(volume.matrix, 0), volume.capsuleRadius * 0.5f);
            const S_VECTOR4 d = Sub(centre, from);
            distances[i] = Dot3(d, d);
        }
        for (std::int32_t i = 1; i < count; ++i) {
            const std::int32_t index = order[i];
            std::int32_t j = i;
            for (; j > 0 && distances[order[j - 1]] > distances[index]; --j) order[j] = order[j - 1];
            order[j] = index;
        }
    }
    bool struck = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t i = order[k];
        if (set->hittable[i] == 0) continue;
        S_VECTOR4 contact;
        if (!StrikesVolume(attack, set->volumes[i], contact)) continue;
        if (!struck) attack.contactPoint = contact;
        struck = true;
        attack.AddHit(entry.unit, static_cast<std::uint8_t>(i), buffer);
    }
}

void ApplyActionHitFlags(CAttackInstance& attack, std::uint32_t actionFlags, const std::uint8_t*,
                         CUnit* owner, bool takeOwner) {
    RecordSeamCall("ApplyActionHitFlags");
    if (takeOwner) attack.recordedUnit = owner;
    static constexpr std::uint32_t kActionToAttack[][2] = {
        {0x02, 0x40},    {0x400, 0x2000000}, {0x04, 0x8000},     {0x08, 0x10000},
        {0x10, 0x20000}, {0x20, 0x4000000},  {0x800, 0x8000000},
    };
    for (const auto& pair : kActionToAttack) {
        if ((actionFlags & pair[0]) != 0) {
            attack.flags |= pair[1];
        } else {
            attack.flags &= ~pair[1];
        }
    }
    attack.hitLevel = 2;
}

S_VECTOR4* RotateTowards(S_VECTOR4* out, const S_VECTOR4* from, const S_VECTOR4* to, float cosLimit) {
    const S_VECTOR4 start = *from;
    const S_VECTOR4 goal = *to;
    if (cosLimit < Dot3(start, goal)) {
        *out = {goal.x, goal.y, goal.z, start.w};
        return out;
    }
    // A limit of a full turn or more (a step too small for the rate) turns nothing.
    if (cosLimit >= 1.0f) {
        *out = start;
        return out;
    }
    S_VECTOR4 axis;
    CrossVector3(&axis, &start, &goal);
    if (Dot3(axis, axis) < kHitEpsilonSq) {
        // Straight away from the goal: any axis across the direction turns towards it.
        const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        const S_VECTOR4 side = {1.0f, 0.0f, 0.0f, 0.0f};
        CrossVector3(&axis, &start, std::fabs(start.y) < kNearlyVertical ? &up : &side);
    }
    NormalizeVector3(&axis);
    RotateVectorAroundAxis(out, &start, &axis, std::acos(std::max(cosLimit, -1.0f)));
    out->w = start.w;
    return out;
}

bool BeginAttackEnding(CAttackInstance& attack) {
    if (attack.IsEnding() || attack.row == nullptr) return false;
    const AttackRow row(attack.row);
    if (!row.HasFlags(kKindEndsSlowly, 0)) return false;
    // A row with a follow-up ends at once, so that the follow-up starts now, unless it launches its follow-up
    // only after an early end.
    if (row.FollowUpRow() != Layout::kNoRow &&
        !(row.HasFlags(AttackRow::kKindFollowUpIfEarly, 0) && attack.lifetime <= attack.elapsed))
        return false;
    if ((attack.flags & kFlagEndingPhase) != 0) return false;
    attack.flags |= kFlagsBeginEnding;
    return true;
}

zuno::S_MATRIX44* ScaleMatrixColumns(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, const S_VECTOR4* scale) {
    const float s[3] = {scale->x, scale->y, scale->z};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) out->m[r][c] = m->m[r][c] * s[c];
        out->m[r][3] = m->m[r][3];
    }
    return out;
}
