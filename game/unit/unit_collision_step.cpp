/*
 * Carries one unit through a frame's movement: root motion first, then the snap to an anchor, then
 * the push out of nearby quadtree entries and, on some frames, a new target. UnitCollisionStep
 * fixes that order, because each stage works on the position the one before it left, and the
 * collision centre is refreshed between the snap and the push. The quadtree walk hands entries to
 * the two callbacks one at a time. PushOutCallback moves the unit at once, so later entries meet
 * the moved unit, while TargetSearchCallback keeps the best alignment so far in the STargetSearch
 * it is given.
 */
#include "game/unit/unit_collision_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "spine/game_system_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/unit/hit_shape.h"
#include "game/unit/unit.h"

namespace {

// Serves as a length limit and, in SlideAlongShape, as a squared-length limit, where it stands for
// a movement of about 0.0035 units.
constexpr float kEpsilon = 1.1920929e-05f;
// Control flag: the model's root motion does not move the unit.
constexpr std::uint32_t kControlNoRootMotion = 0x800;
// Event flags: jitter the next root motion (word 1); take the anchor's own height (word 0).
constexpr std::uint32_t kEvent1JitterRoot = 0x4;
constexpr std::uint32_t kEventAnchorHeight = 0x40000;
// The random value modulo 60, less 30, gives whole offsets from -30 to 29.
constexpr std::int32_t kJitterRange = 60;
constexpr float kJitterHalf = 30.0f;
constexpr std::uint16_t kMoveTypeNoRoot = 24;
// Anchors: attached (state flags 0x2), attached and committed (0x4); the frames a freed unit settles.
constexpr std::uint32_t kState1Anchored = 0x2;
constexpr std::uint32_t kState1AnchorCommits = 0x4;
constexpr float kSettleFrames = 30.0f;
// Action attributes: A 0x1 airborne, A 0x800000 the long search reach, B 0x2 slides along solid shapes.
constexpr std::uint32_t kAttrAirborne = 0x1;
constexpr std::uint32_t kAttrLongReach = 0x800000;
constexpr std::uint32_t kAttrBSlides = 0x2;
constexpr float kReach = 1000.0f;
constexpr float kLongReach = 3000.0f;
// Status: no target search (word 0).
constexpr std::uint32_t kStatusNoSearch = 0x2000000;
constexpr std::uint32_t kSearchFrames = 7;
// Push-out: move types that are never pushed, the class rules, the soft push's depth and the weights.
constexpr std::uint16_t kMoveTypeUnpushedA = 11;
constexpr std::uint16_t kMoveTypeUnpushedB = 15;
constexpr std::uint8_t kLeaderClass = 1;
constexpr std::int8_t kFirstRankClass = 3;
constexpr std::uint8_t kPushingClass = 2;
constexpr float kOverlapDepth = 30.0f;
constexpr float kNearCentre = 0.5f;
constexpr float kOnCentre = 0.1f;
constexpr std::uint32_t kLightUnitWeight = 300000;
// The squared-distance margin past which an entry is surely outside a circle (the push's, the search's reach).
constexpr float kClearlyApart = 1.001f;
constexpr std::uint32_t kStateSlideContact = 0x80;
constexpr float kAirborneLift = 121.0f;
// Target search: entries hidden from the unit's player count only this near; a close, well-aligned entry
// takes a value no later one beats.
constexpr float kHiddenReach = 500.0f;
constexpr float kCloseReach = 200.0f;
constexpr float kCloseAlignment = 0.95f;
constexpr float kCloseBonus = 0.04f;
constexpr std::uint32_t kStateTargetPending = 0x40;

zuno::S_VECTOR4 Sub(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float Dot3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The test is written as !(length > kEpsilon) so that a NaN length also ends in the fallback. The
// fallback is returned unscaled, so the caller must pass one of the length it wants.
zuno::S_VECTOR4 Normalised(const zuno::S_VECTOR4& v, const zuno::S_VECTOR4& fallback) {
    const float length = std::sqrt(Dot3(v, v));
    if (!(length > kEpsilon)) return fallback;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// Shifts position and base position by the same amount, so the offset between them, which
// ApplyRootMotion and SnapToAnchor read, is the same after a push.
void MoveUnit(CUnit& unit, float dx, float dy, float dz) {
    unit.position.x += dx;
    unit.position.y += dy;
    unit.position.z += dz;
    unit.basePosition.x += dx;
    unit.basePosition.y += dy;
    unit.basePosition.z += dz;
}

// A missing frame counts as a step of 0, which UnitCollisionStep takes as a frame without snap,
// push or target search.
float FrameStep(const CUnit& unit, const SUnitFrameValues* frame) {
    if (frame == nullptr) return 0.0f;
    return unit.IsCollisionPriority() ? frame->playerStep : frame->unitStep;
}

// The horizontal unit vector of the unit's 16-bit random value taken as an angle.
zuno::S_VECTOR4 FallbackDirection(const CUnit& unit) {
    // The low 16 bits are taken as radians and wrapped to one turn: 10 becomes 3.717. Calls with
    // the same random value give the same direction, so repeated pushes within a step agree.
    const float theta =
        std::fmod(static_cast<float>(static_cast<std::uint32_t>(unit.randomA) & 0xFFFFu), 2.0f * std::numbers::pi_v<float>);
    return {std::sin(theta), 0.0f, std::cos(theta), 0.0f};
}

// The root motion of the frame, turned into the world by the unit's facing over its ground, onto the next
// position.
void ApplyRootMotion(CUnit& unit, const SUnitFrameValues* frame) {
    zuno::S_VECTOR4 delta = ScaleRootMotion(unit, frame, unit.model.rootDelta);
    // The jitter is added after ScaleRootMotion, so it moves the unit even where control flag
    // 0x800 has cleared the horizontal motion. Move type 24 drops it below, but the request is
    // used up all the same.
    if (unit.requestFlags.HasAny(0, kEvent1JitterRoot)) {
        delta.x += static_cast<float>(static_cast<std::uint32_t>(unit.randomA) % kJitterRange) - kJitterHalf;
        delta.z += static_cast<float>(static_cast<std::uint32_t>(unit.randomB) % kJitterRange) - kJitterHalf;
        unit.requestFlags.words[1] &= ~kEvent1JitterRoot;
    }
    if (unit.moveType == kMoveTypeNoRoot) delta = {};
    // A NaN or infinite delta is dropped whole, since once added to the base position it would
    // stay there in later frames.
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || !std::isfinite(delta.z)) return;
    if (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f) return;
    const zuno::S_VECTOR4 up = Normalised(unit.groundNormal, {0.0f, 1.0f, 0.0f, 0.0f});
    // Taking away the part of the facing along the ground normal leaves a forward axis in the
    // plane of the ground, so the motion follows a slope.
    const float along = Dot3(unit.facing, up);
    const zuno::S_VECTOR4 forward = Normalised(
        {unit.facing.x - along * up.x, unit.facing.y - along * up.y, unit.facing.z - along * up.z, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f});
    // Up cross forward: on flat ground with the unit facing +z this is (1, 0, 0), so a positive
    // delta.x moves it towards +x.
    const zuno::S_VECTOR4 right = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                                   up.x * forward.y - up.y * forward.x, 0.0f};
    const float scale = unit.identity.scale;
    // Read before the base moves, because FollowBasePosition needs the old offset to bring the
    // position along.
    const zuno::S_VECTOR4 offset = unit.PositionAboveBase();
    unit.basePosition.x += (delta.x * right.x + delta.y * up.x + delta.z * forward.x) * scale;
    unit.basePosition.y += (delta.x * right.y + delta.y * up.y + delta.z * forward.y) * scale * unit.rootScale;
    unit.basePosition.z += (delta.x * right.z + delta.y * up.z + delta.z * forward.z) * scale;
    unit.FollowBasePosition(offset);
}

// The unit and the entry lie on the same side and the class rules keep the entry from pushing the unit.
bool IsSparedByClass(const CUnit& unit, const QuadtreeItem& entry) {
    const bool sameSide = entry.side == unit.status.side;
    // Read as signed, so a stored class of 128 or more turns negative and counts as below 3.
    const auto unitClass = static_cast<std::int8_t>(unit.status.unitClass);
    // Entries of class 0 or 1 push units of class 3 and up on their own side, player units
    // included. After that, a second class value of 2 or less pushes whatever the side. Past both
    // tests a player unit is spared only by its own side, and a computer unit is spared when its
    // class is below 3.
    if (entry.classes[0] <= kLeaderClass && sameSide && unitClass >= kFirstRankClass) return false;
    if (entry.classes[1] <= kPushingClass) return false;
    if (unit.IsPlayerControlled()) return sameSide;
    return unitClass < kFirstRankClass;
}

// A player moving against a solid shape steps back along its own movement by the push's length; a step into
// the shape gives up the part that points into it (the closest points' separation, scaled to the push).
void SlideAlongShape(CUnit& unit, const zuno::S_VECTOR4& separation, float pushLength) {
    unit.stateFlags.words[0] &= ~kStateSlideContact;
    const bool airborne = unit.actionAttributes.HasAny(kAttrAirborne, 0);
    zuno::S_VECTOR4 moved = Sub(unit.position, unit.prevPosition);
    if (!airborne) moved.y = 0.0f;
    const zuno::S_VECTOR4 facing = Normalised({unit.facing.x, 0.0f, unit.facing.z, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    zuno::S_VECTOR4 direction = Normalised(moved, facing);
    // A unit that hardly moved, or moved against its facing, has no useful direction of travel, so
    // the facing stands in for it.
    if (Dot3(moved, moved) < kEpsilon || Dot3(moved, facing) < 0.0f) direction = facing;
    zuno::S_VECTOR4 step = {direction.x * pushLength, direction.y * pushLength, direction.z * pushLength, 0.0f};
    const zuno::S_VECTOR4 out = Normalised({separation.x, 0.0f, separation.z, 0.0f}, {});
    // With no horizontal separation, out is zero and this is skipped. Otherwise the unit ends up
    // moved by (out - direction) times the push: running straight into a shape with a push of 5
    // sets it back 10 units, while grazing along it sets it back 5 along its path.
    if (Dot3(step, out) < 0.0f) {
        step.x -= out.x * pushLength;
        step.z -= out.z * pushLength;
    }
    MoveUnit(unit, -step.x, -step.y, -step.z);
    if (airborne) {
        // Stepping back along a rising path lowers the unit, so an airborne one is held at least
        // 121 units, times its height ratio, above the ground.
        const float lowest = unit.groundHeight + kAirborneLift * unit.identity.heightRatio;
        if (unit.position.y < lowest) MoveUnit(unit, 0.0f, lowest - unit.position.y, 0.0f);
    }
}

// Treats the unit as an upright segment thickened by its contact radius and tests it against each
// shape's own segment and radius. The result is true once a shape overlaps, even if the push had
// no horizontal part.
bool PushOutOfShapes(CUnit& unit, const QuadtreeItem& entry) {
    const float halfHeight = unit.identity.height * 0.5f;
    const float centreY = unit.collisionCentre.y;
    const bool slides = unit.IsPlayerControlled() && unit.noPush == 0 && entry.solidForPlayers != 0 &&
                        unit.actionAttributes.HasAny(0, kAttrBSlides);
    bool moved = false;
    for (std::int32_t i = 0; i < entry.shapeCount && i < QuadtreeItem::kMaxShapes; ++i) {
        const QuadtreeShape& shape = entry.shapes[i];
        // A type past the last known one ends the whole list, whereas an empty or disabled shape
        // is only skipped.
        if (shape.type > QuadtreeShape::kLastType) break;
        if (shape.type == QuadtreeShape::kNone || shape.disabled != 0) continue;
        // Rebuilt for each shape, because the push out of the one before may have moved the unit.
        const zuno::S_VECTOR4 a0 = {unit.position.x, centreY - halfHeight, unit.position.z, 1.0f};
        const zuno::S_VECTOR4 a1 = {unit.position.x, centreY + halfHeight, unit.position.z, 1.0f};
        // For anything but a capsule both ends stay at the centre, so the shape is tested as a
        // sphere.
        zuno::S_VECTOR4 q0 = shape.centre;
        zuno::S_VECTOR4 q1 = shape.centre;
        if (shape.type == QuadtreeShape::kCapsule) {
            const float half = shape.length * 0.5f;
            q0 = {shape.centre.x - shape.axis.x * half, shape.centre.y - shape.axis.y * half,
                  shape.centre.z - shape.axis.z * half, 1.0f};
            q1 = {shape.centre.x + shape.axis.x * half, shape.centre.y + shape.axis.y * half,
                  shape.centre.z + shape.axis.z * half, 1.0f};
        }
        zuno::S_VECTOR4 onUnit;
        zuno::S_VECTOR4 onShape;
        ClosestPointsOfSegments(a0, a1, q0, q1, onUnit, onShape);
        const zuno::S_VECTOR4 separation = Sub(onUnit, onShape);
        const float d = std::sqrt(Dot3(separation, separation));
        const float sum = shape.radius + unit.contactRadius;
        if (!(d < sum)) continue;
        zuno::S_VECTOR4 push;
        if (d < kEpsilon) {
            // The two segments meet, so the separation gives no direction, and the random one is
            // used with the full depth.
            const zuno::S_VECTOR4 fallback = FallbackDirection(unit);
            push = {fallback.x * (sum - d), 0.0f, fallback.z * (sum - d), 0.0f};
        } else {
            // The vertical part of the push is dropped, so a slanted contact moves the unit less
            // than the depth: a separation of (3, 4, 0) with radii summing to 10 gives k = 1 and a
            // push of 3, not 5.
            const float k = (sum - d) / d;
            push = {separation.x * k, 0.0f, separation.z * k, 0.0f};
        }
        if (slides) {
            SlideAlongShape(unit, d < kEpsilon ? push : separation, sum - d);
        } else {
            MoveUnit(unit, push.x, 0.0f, push.z);
        }
        moved = true;
    }
    return moved;
}

// Places the unit on the circle of radius r around the entry, on the side of `side`; its next position follows.
void PlaceOnCircle(CUnit& unit, const QuadtreeItem& entry, const zuno::S_VECTOR4& side, float r) {
    zuno::S_VECTOR4 away = {side.x - entry.position.x, 0.0f, side.z - entry.position.z, 0.0f};
    // Within 0.1 of the entry's centre the side is too uncertain to use, and the random direction
    // takes its place.
    if (std::sqrt(Dot3(away, away)) < kOnCentre) away = FallbackDirection(unit);
    away = Normalised(away, FallbackDirection(unit));
    MoveUnit(unit, entry.position.x + away.x * r - unit.position.x, 0.0f,
             entry.position.z + away.z * r - unit.position.z);
}

bool PushOutOfCircle(CUnit& unit, const QuadtreeItem& entry, float overlap) {
    const float r = unit.contactRadius + entry.radius;
    // If the player's path this frame crossed the entry's own circle, the unit goes back to the
    // side it came from. A plain push would work from the end position and could send a fast unit
    // out at the far side.
    if (unit.IsPlayerControlled() && entry.solidForPlayers != 0 &&
        CircleTouchesSegmentXZ(entry.position, unit.prevPosition, unit.position, entry.radius)) {
        PlaceOnCircle(unit, entry, unit.prevPosition, r);
        return true;
    }
    const float dx = unit.position.x - entry.position.x;
    const float dz = unit.position.z - entry.position.z;
    const float d2 = dx * dx + dz * dz;
    // Such a unit is handled even beyond the circle. There r - d is negative and the push turns
    // into a pull: at distance 100 with r = 80 and full weight it moves 20 units inwards.
    const bool drawnIn = !unit.IsPlayerControlled() && unit.noPush != 0 && entry.shapeCount > 0 &&
                         unit.pushWeight < kLightUnitWeight;
    // Most entries a unit meets lie well apart from it: they are passed over without the square root (the
    // margin leaves the exact test below to the entries near the circle).
    if (!drawnIn && d2 > r * r * kClearlyApart) return false;
    const float d = std::sqrt(d2);
    if (d >= r && !drawnIn) return false;
    // The push grows with the vertical overlap: 15 units give half of it, 30 or more the whole, so
    // bodies that barely touch in height part gently.
    const float w = std::min(overlap / kOverlapDepth, 1.0f);
    float px;
    float pz;
    if (d2 < kNearCentre) {
        const zuno::S_VECTOR4 fallback = FallbackDirection(unit);
        px = fallback.x * (r - d2) * w;
        pz = fallback.z * (r - d2) * w;
    } else {
        // For dx = 30, dz = 40, r = 80 and w = 0.5 the distance is 50, the push 15 long, and the
        // unit moves by (9, 12).
        px = dx * (r - d) * w / d;
        pz = dz * (r - d) * w / d;
    }
    if (px == 0.0f && pz == 0.0f) return false;
    MoveUnit(unit, px, 0.0f, pz);
    return true;
}

}  // namespace

// Comes to the larger of the unit's height and the ground plus half its body, so there is no jump
// at the switch. With height 180 over ground 0, y = 100 gives 100 and y = 50 gives 90.
float UnitCollisionCentreHeight(const CUnit& unit) {
    const float half = unit.identity.height * 0.5f;
    return unit.groundHeight < unit.position.y - half ? unit.position.y : unit.groundHeight + half;
}

zuno::S_VECTOR4 ScaleRootMotion(const CUnit& unit, const SUnitFrameValues* frame, const zuno::S_VECTOR4& delta) {
    zuno::S_VECTOR4 scaled = delta;
    // The flag takes precedence over distance scaling, and the vertical part passes through
    // unchanged in both cases.
    if ((unit.kindFlags & kControlNoRootMotion) != 0) {
        scaled.x = 0.0f;
        scaled.z = 0.0f;
    } else if (frame != nullptr && frame->distanceScaling != 0) {
        scaled.z *= unit.motionSpeed;
    }
    return scaled;
}

void SnapToAnchor(CUnit& unit) {
    const std::uint32_t flags = unit.stateFlags.words[1] & (kState1Anchored | kState1AnchorCommits);
    if (flags == 0) return;
    CUnit::SAnchor& anchor = unit.anchor;
    // An anchor position of exactly zero means that only the facing is taken over.
    if (anchor.position.x != 0.0f || anchor.position.y != 0.0f || anchor.position.z != 0.0f) {
        const float dx = unit.basePosition.x - unit.position.x;
        const float dz = unit.basePosition.z - unit.position.z;
        // The base offset is turned by the change of facing, so the base keeps its place relative
        // to the unit. A base 10 ahead of a unit facing +z lies 10 towards +x after a snap to an
        // anchor facing +x.
        const float turn = std::atan2(anchor.facing.x, anchor.facing.z) - std::atan2(unit.facing.x, unit.facing.z);
        const float c = std::cos(turn);
        const float s = std::sin(turn);
        unit.basePosition.x = anchor.position.x + dx * c + dz * s;
        unit.basePosition.z = anchor.position.z - dx * s + dz * c;
        if ((unit.requestFlags.words[0] & kEventAnchorHeight) != 0) {
            unit.basePosition.y = anchor.position.y - anchor.heightOffset;
            unit.requestFlags.words[0] &= ~kEventAnchorHeight;
        } else if (!unit.actionAttributes.HasAny(kAttrAirborne, 0)) {
            // The anchor's own height is rewritten here, so this must come before the unit takes
            // over the anchor's position. An airborne unit without the event flag keeps its base
            // height.
            unit.basePosition.y = unit.groundHeight;
            anchor.position.y = unit.groundHeight + anchor.heightOffset;
        }
        unit.position = anchor.position;
        unit.facing = anchor.facing;
        if ((flags & kState1AnchorCommits) != 0) {
            // With the previous position moved too, the path test in PushOutOfCircle does not read
            // the snap as a run across the stage.
            unit.prevPosition = unit.position;
            unit.prevFacing = unit.facing;
        }
    } else {
        unit.facing = anchor.facing;
    }
    unit.stateFlags.words[1] &= ~(kState1Anchored | kState1AnchorCommits);
    unit.settleTimer = kSettleFrames;
}

bool PushOutCallback(CUnit& unit, const QuadtreeItem& entry) {
    const bool hasShapes = entry.shapes != nullptr && entry.shapeCount > 0;
    if (!hasShapes && unit.noPush != 0) return false;
    if (unit.IsPlayerControlled() && unit.IsRetreated()) return false;
    if (IsSparedByClass(unit, entry)) return false;
    // Neither the unit's own entry nor one with a serial below its pushSerial moves it.
    if (entry.serial < unit.pushSerial || entry.unit == &unit) return false;
    if (unit.moveType == kMoveTypeUnpushedA || unit.moveType == kMoveTypeUnpushedB) return false;
    // Half the summed heights less the distance between the centres: heights 180 and 100 with
    // centres 120 apart overlap by 20. PushOutOfCircle weights its push with this value.
    const float overlap =
        (entry.height + unit.identity.height) * 0.5f - std::fabs(unit.collisionCentre.y - entry.position.y);
    if (!(overlap > 0.0f)) return false;
    // A computer unit with noPush set goes to the circle even when the entry has shapes, which is
    // where it can be drawn in.
    if (hasShapes && !(unit.noPush != 0 && !unit.IsPlayerControlled())) return PushOutOfShapes(unit, entry);
    return PushOutOfCircle(unit, entry, overlap);
}

bool TargetSearchCallback(STargetSearch& search, const QuadtreeItem& entry) {
    CUnit& unit = *search.unit;
    if (entry.side == unit.status.side || entry.unit == &unit) return false;
    const zuno::S_VECTOR4& from = unit.collisionCentre;
    // Against entries with shapes, or for a unit with flatSearch, height is ignored in both
    // distance and angle.
    const bool flat = (entry.shapes != nullptr && entry.shapeCount > 0) || unit.flatSearch != 0;
    const zuno::S_VECTOR4 to = {entry.position.x - from.x, flat ? 0.0f : entry.position.y - from.y,
                                entry.position.z - from.z, 0.0f};
    const float distance2 = Dot3(to, to);
    // Entries count up to twice the search reach, so 1000 allows 2000 units.
    const float reach = 2.0f * search.reach;
    if (distance2 > reach * reach * kClearlyApart) return false;
    const float distance = std::sqrt(distance2);
    if (distance > reach || !(distance > kEpsilon)) return false;
    // The look direction has length 1, so this is the cosine of the angle to the entry; the
    // distance test above rules out a division by zero.
    const float d = Dot3(to, search.look) / distance;
    if (!(d > STargetSearch::kConeCosine) || !(d > search.best)) return false;
    const std::int32_t player = unit.GetPlayerIndex();
    // The first test also keeps the index within the table for a unit without a player.
    if (player < CUnitIdentity::kNoPlayer && entry.visibleToPlayer[player] == 0 && distance > kHiddenReach) {
        return false;
    }
    unit.targetLastPosition = entry.position;
    // An alignment of 0.955 becomes 1.0 and 0.97 becomes 1.01. As a cosine does not pass 1, the
    // strict comparison above then turns later entries away.
    search.best = d > kCloseAlignment && distance <= kCloseReach ? std::max(d + kCloseBonus, 1.0f) : d;
    unit.targetUnit = entry.unit;
    unit.stateFlags.words[0] &= ~kStateTargetPending;
    return true;
}

void UnitCollisionStep(void* frameBlock, std::uintptr_t word, void* arguments) {
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr) return;
    const auto* job = static_cast<const SCollisionJobArguments*>(arguments);
    const SUnitFrameValues* frame =
        frameBlock != nullptr ? &static_cast<const SSessionFrameBlock*>(frameBlock)->units : nullptr;
    // Root motion runs regardless of this. A snap that is skipped keeps its state flags and takes
    // place on a later step.
    const bool pushed = !unit->stateFlags.HasAny(0, CUnit::kState1Halted) && FrameStep(*unit, frame) != 0.0f &&
                        (job == nullptr || job->notPushed == 0);
    ApplyRootMotion(*unit, frame);
    if (pushed) SnapToAnchor(*unit);
    unit->collisionCentre = {unit->position.x, UnitCollisionCentreHeight(*unit), unit->position.z, 1.0f};
    const CQuadtreeGrid* grid = job != nullptr && job->half != nullptr ? job->half->grid : nullptr;
    if (!pushed || grid == nullptr) return;

    const float r = unit->contactRadius;
    const zuno::S_VECTOR4 at = unit->position;
    // The node is chosen once, for the square around the position before any push, and is not
    // looked up again as the unit moves.
    CStageQuadtree::WalkEntries(*grid, CStageQuadtree::FindNodeForRect(*grid, at.x - r, at.z - r, at.x + r, at.z + r),
                                [unit](const QuadtreeItem& entry) { PushOutCallback(*unit, entry); });

    if (unit->status.statusFlags.HasAny(kStatusNoSearch, 0)) return;
    const std::uint32_t counter = frame != nullptr ? frame->frameCounter : 0;
    // The player index shifts the turn: index 0 searches at counters 0, 7 and 14, index 1 at 6 and
    // 13.
    if ((static_cast<std::uint32_t>(unit->GetPlayerIndex()) + counter) % kSearchFrames != 0) return;
    // Cleared first, so a search that finds nothing leaves the unit without a target.
    unit->targetUnit = nullptr;
    STargetSearch search = {unit,
                            Normalised({unit->facing.x, 0.0f, unit->facing.z, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}),
                            unit->actionAttributes.HasAny(kAttrLongReach, 0) ? kLongReach : kReach,
                            STargetSearch::kConeCosine};
    // The square lies ahead of the unit. From the origin facing +z with reach 1000 it spans x from
    // -500 to 500 and z from 500 to 1500.
    const float cx = unit->position.x + search.look.x * search.reach;
    const float cz = unit->position.z + search.look.z * search.reach;
    const float half = search.reach * 0.5f;
    CStageQuadtree::WalkEntries(*grid, CStageQuadtree::FindNodeForRect(*grid, cx - half, cz - half, cx + half, cz + half),
                                [&search](const QuadtreeItem& entry) { TargetSearchCallback(search, entry); });
}
