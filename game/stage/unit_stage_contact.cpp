/*
 * Tests units, unit-model shapes and attacks against the stage and records what they touch. For a
 * unit, the job clears the contact record, pushes the unit out of an overlap, sweeps from its
 * previous place to its current one, sweeps again along a wall that blocks it, and then tries the
 * downhill slide. A shape or an attack becomes at most one sweep, whose result goes into its own
 * flags, point and normal. The sweeps and point queries go through GetStageContactQueries, so one
 * replaced object serves all three paths.
 */
#include "game/stage/unit_stage_contact.h"

#include <algorithm>
#include <cmath>

#include "spine/game_system_manager.h"
#include "game/camera/unit_collision_shape.h"
#include "game/stage/stage_contact_queries.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/hit_shape.h"
#include "game/unit/unit.h"

namespace {

// The sweeps run 50 above the unit's feet, with at most this radius.
constexpr float kSweepLift = 50.0f;
constexpr float kRadiusMargin = 50.0f;
constexpr float kMaxSweepRadius = 200.0f;
// A blocked move is put this share of its depth out of the wall's plane.
constexpr float kWallClearance = 1.05f;
// Action attribute B: the unit takes no stage sweeps.
constexpr std::uint32_t kAttrBNoSweeps = 0x4;
// Sweep results the contact record takes (0x20000 but not 0x100, or 0x4).
constexpr std::uint32_t kContactInstance = SweepQuery::kFlaggedInstance;
constexpr std::uint32_t kContactBreakable = SweepQuery::kBreakableContact;
constexpr std::uint32_t kContactCellWall = SweepQuery::kFlaggedCellWall;
constexpr std::uint32_t kHitIds = 0x10100;
constexpr std::uint32_t kPushedOut = 0x80000;

// The slope slide: states it runs in, how far off the ground it stops, its probes and its longest step.
constexpr std::uint32_t kState1Down = 0x40000;
constexpr std::uint32_t kStateSlides = 0x40000000 | 0x20000000;
constexpr std::int8_t kFirstSlidingClass = 2;
constexpr float kGroundedLimit = 10.0f;
constexpr float kProbe = 250.0f;
constexpr float kMaxSlide = 10.0f;

constexpr float kTinyRadius = 1.1920929e-5f;
constexpr float kMaxShapeRadius = 1200.0f;
constexpr float kGroundContactLimit = 5.0f;

IStageContactQueries* g_queries = nullptr;

// Each thread's visited-object bits for the sweeps it runs: worker channels never share the table's.
std::uint8_t* ThreadVisitedBits() {
    // The overlap test and both sweeps of a step use this one buffer in turn, so the pointer must
    // stay on the thread that asked for it.
    thread_local std::uint8_t bits[kSweepVisitedBytes];
    return bits;
}

float Dot3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void MoveBy(zuno::S_VECTOR4& v, float dx, float dy, float dz) {
    v.x += dx;
    v.y += dy;
    v.z += dz;
}

bool IsFinite(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool TakesContact(std::uint32_t result) {
    return ((result & kContactInstance) != 0 && (result & kContactBreakable) == 0) ||
           (result & kContactCellWall) != 0;
}

void TakeContact(CUnit& unit, const SweepQuery& sweep) {
    CUnit::SStageContact& contact = unit.stageContact;
    contact.data[0] = sweep.responseNormal.x;
    contact.data[1] = sweep.responseNormal.y;
    contact.data[2] = sweep.responseNormal.z;
    contact.data[3] = sweep.responseNormal.w;
    contact.value = sweep.fraction;
    contact.previousKind = contact.kind;
    contact.kind = CUnit::SStageContact::kContactStage;
}

// A floor met by the sweep lifts both working heights by the same change.
void TakeFloor(const SweepQuery& sweep, float& yP, float& yN) {
    // ceilingY lies at the level of the raised sweep, so the lift is taken off again. With yP 10,
    // yN 12 and ceilingY 70 the floor is 20 and the heights become 18 and 20. yP is worked out
    // first because it needs the old yN.
    if ((sweep.result & SweepQuery::kCeiling) == 0) return;
    const float floor = sweep.ceilingY - kSweepLift;
    yP = yP - yN + floor;
    yN = floor;
}

// The position goes to `to` (x, y, z), the next position by the same amount; then both take their heights.
void PlaceUnit(CUnit& unit, const zuno::S_VECTOR4& to, float yP, float yN) {
    // The next position must move before position changes, since the distance is measured from the
    // old position. The y it gets here is replaced by yN below.
    MoveBy(unit.basePosition, to.x - unit.position.x, to.y - unit.position.y, to.z - unit.position.z);
    unit.position.x = to.x;
    unit.position.z = to.z;
    unit.position.y = yP;
    unit.basePosition.y = yN;
}

void SweepUnit(SweepQuery& sweep, float radius, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to,
               CUnit& unit, std::uint8_t mode) {
    sweep.InitUnit(radius, &from, &to, unit.identity.height, &unit, mode);
    sweep.visitedBits = ThreadVisitedBits();
    GetStageContactQueries().SweepUnit(sweep);
}

float DefaultHeight() {
    const CStageManager* stage = GetStagePointQueryContext().stage;
    return stage != nullptr ? stage->defaultHeight : 0.0f;
}

void ResolveStageStep(CUnit& unit, const SUnitFrameValues& values) {
    const std::uint8_t mode = !unit.IsPlayerControlled() && unit.collisionMode != 0 ? 1 : 0;
    const float r = std::min(kMaxSweepRadius, unit.identity.radius + kRadiusMargin);
    float yP = unit.position.y;
    float yN = unit.basePosition.y;
    // Both ends start at the next position's height, so without a push the sweep runs level even
    // when the unit rises or falls.
    zuno::S_VECTOR4 p = {unit.position.x, yN + kSweepLift, unit.position.z, 1.0f};
    const zuno::S_VECTOR4 b = {unit.prevPosition.x, yN + kSweepLift, unit.prevPosition.z, 1.0f};

    {
        const float dx = p.x - b.x;
        const float dz = p.z - b.z;
        SweepQuery overlap;
        // The start point is tested in place, from b to b, with a radius at least as long as the
        // horizontal move. With r 130 and a move of 300 the test uses 300, so the cap of 200 does
        // not hold here.
        overlap.InitUnit(std::max(r, std::sqrt(dx * dx + dz * dz)), &b, &b, unit.identity.height, &unit, mode);
        overlap.visitedBits = ThreadVisitedBits();
        zuno::S_VECTOR4 push = {};
        if (GetStageContactQueries().FindOverlap(overlap, &push) != 0) {
            // The push shifts the sweep's goal and both unit positions alike, but not the start b.
            // yP and yN keep the heights read before it, and the paths after the sweep write those
            // or a floor's.
            MoveBy(p, push.x, push.y, push.z);
            MoveBy(unit.position, push.x, push.y, push.z);
            MoveBy(unit.basePosition, push.x, push.y, push.z);
        }
    }
    // Units that leave here have still been pushed out of an overlap, and their blockedTime stays
    // as it was.
    if (unit.actionAttributes.HasAny(0, kAttrBNoSweeps) || unit.IsExcludedFromCollision()) return;

    SweepQuery first;
    SweepUnit(first, r, b, p, unit, mode);
    const std::uint32_t f = first.result;
    TakeFloor(first, yP, yN);
    if ((f & SweepQuery::kBlocking) != 0) {
        unit.blockedTime += unit.IsCollisionPriority() ? values.playerStep : values.unitStep;
    } else {
        unit.blockedTime = 0.0f;
    }
    if ((f & SweepQuery::kUnresolved) != 0) {
        // The unit goes back to its previous x and z but keeps a floor height found by the sweep.
        // No wall vector or contact is recorded.
        PlaceUnit(unit, unit.prevPosition, yP, yN);
        return;
    }
    if ((f & SweepQuery::kBlocking) == 0) {
        unit.position.y = yP;
        unit.basePosition.y = yN;
        return;
    }

    // Blocked: out of the wall's plane, then along it as far as a second sweep lets the unit go.
    const zuno::S_VECTOR4& n = first.responseNormal;
    const float n2 = Dot3(n, n);
    // The signed distance from p to the plane through the sweep's response, along n and stretched
    // by 5 percent. With n (1, 0, 0), the response at x 100 and p at x 80, t is 1.05 * 20 = 21 and
    // the target lands at x 101. The part of the move along the wall stays, which gives the slide.
    // A zero normal leaves the target at p.
    const float t = n2 > 0.0f ? kWallClearance * (Dot3(n, first.response) - Dot3(n, p)) / n2 : 0.0f;
    const zuno::S_VECTOR4 target = {p.x + t * n.x, p.y + t * n.y, p.z + t * n.z, p.w};
    unit.wallVector = n;
    SweepQuery second;
    // Starts again from the previous place and not from the wall, so the corrected move is tested
    // over its whole length.
    SweepUnit(second, r, b, target, unit, mode);
    const std::uint32_t g = second.result;
    TakeFloor(second, yP, yN);
    bool atSecondPoint = false;
    zuno::S_VECTOR4 final = target;
    if ((g & SweepQuery::kUnresolved) != 0) {
        final = b;
    } else if ((g & SweepQuery::kBlocking) != 0) {
        final = second.response;
        atSecondPoint = true;
        unit.stageStopFlags |= CUnit::kStageStopSlideBlocked;
    }
    // final.y still has the sweep lift in it; PlaceUnit overwrites both heights, so the lift does
    // not reach the unit.
    PlaceUnit(unit, final, yP, yN);
    // The second sweep's contact counts only when the unit ends at its point. Otherwise, or when
    // its result is not a recorded kind, the first sweep's is used if it qualifies.
    if (atSecondPoint && TakesContact(g)) {
        TakeContact(unit, second);
    } else if (TakesContact(f)) {
        TakeContact(unit, first);
    }
}

// The walkable heights around a point: how far the ground drops from g0 at (dx, dz) off it.
float DropAt(const zuno::S_VECTOR4& at, float g0, float dx, float dz) {
    float h = 0.0f;
    QueryStageHeightAt({at.x + dx, at.y, at.z + dz, at.w}, &h);
    // Higher ground counts as no drop: with g0 100, a height of 60 gives 40 and one of 130 gives
    // 0.
    return std::max(0.0f, g0 - h);
}

}  // namespace

void SetStageContactQueries(IStageContactQueries* queries) {
    g_queries = queries;
}

IStageContactQueries& GetStageContactQueries() {
    return g_queries != nullptr ? *g_queries : GetStageCollisionQueries();
}

void QueryStageHeightAt(const zuno::S_VECTOR4& point, float* height) {
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) {
        *height = DefaultHeight();
        return;
    }
    CStagePointQuery query;
    query.position = &point.x;
    GetStageContactQueries().QueryPoint(query, nullptr);
    *height = query.height;
}

void ResolveUnitStageMovement(void* frameBlock, std::uintptr_t word, void*) {
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr) return;
    // Cleared ahead of the early returns, so a contact from an earlier frame cannot survive a
    // frame without stage collision.
    unit->stageContact = {{}, CUnit::SStageContact::kContactNone, CUnit::SStageContact::kContactNone, 0.0f};
    if (frameBlock == nullptr) return;
    const SUnitFrameValues& values = static_cast<const SSessionFrameBlock*>(frameBlock)->units;
    if (values.stageCollision == 0) return;
    ResolveStageStep(*unit, values);
    SlideUnitDownSlope(*unit);
}

void SlideUnitDownSlope(CUnit& unit) {
    if (static_cast<std::int8_t>(unit.status.unitClass) < kFirstSlidingClass) return;
    if (!unit.stateFlags.HasAny(kStateSlides, kState1Down)) return;
    // Needed because a NaN height would get past the grounded test below: NaN > 10 is false.
    if (!IsFinite(unit.basePosition) || !IsFinite(unit.prevPosition)) return;
    const zuno::S_VECTOR4& at = unit.prevPosition;
    float g0 = 0.0f;
    QueryStageHeightAt(at, &g0);
    if (unit.basePosition.y - g0 > kGroundedLimit) return;
    const auto d = [&at, g0](float dx, float dz) { return DropAt(at, g0, dx, dz); };
    // The mean drop on the +x side less the mean drop on the -x side, so a positive gx points to
    // lower ground at +x. If the three +x probes lie 20 lower and the rest are level, gx is 60 / 3
    // = 20, and gz is 0 because its corner probes cancel. The cap below then shortens gx to 10.
    float gx = (d(kProbe, -kProbe) + d(kProbe, 0.0f) + d(kProbe, kProbe) - d(-kProbe, -kProbe) -
                d(-kProbe, 0.0f) - d(-kProbe, kProbe)) /
               3.0f;
    float gz = (d(-kProbe, kProbe) + d(0.0f, kProbe) + d(kProbe, kProbe) - d(-kProbe, -kProbe) -
                d(0.0f, -kProbe) - d(kProbe, -kProbe)) /
               3.0f;
    const float length = std::sqrt(gx * gx + gz * gz);
    if (length > kMaxSlide) {
        gx *= kMaxSlide / length;
        gz *= kMaxSlide / length;
    }
    float h1 = 0.0f;
    QueryStageHeightAt({unit.basePosition.x + gx, unit.basePosition.y, unit.basePosition.z + gz, 1.0f}, &h1);
    // The slide only goes down. The test is written as a negation so that a NaN height also ends
    // it.
    if (!(unit.basePosition.y > h1)) return;
    MoveBy(unit.position, gx, 0.0f, gz);
    MoveBy(unit.basePosition, gx, 0.0f, gz);
    // Only the next position drops to the new ground; position keeps its own y.
    unit.basePosition.y = h1;
}

void ResolveShapeStageContact(const ShapeContactContext& context, UnitCollisionShape& shape) {
    if (context.enabled == 0 || shape.enabled == 0) return;
    const float* row3 = shape.matrix.m[3];
    const zuno::S_VECTOR4 centre = {row3[0], row3[1], row3[2], row3[3]};
    zuno::S_VECTOR4 start = centre;
    zuno::S_VECTOR4 end = centre;
    float radius = 0.0f;
    float secondSize = 0.0f;
    if (shape.type == UnitCollisionShape::kBox || shape.type == UnitCollisionShape::kFlatBox) {
        const float e[3] = {shape.type == UnitCollisionShape::kBox ? shape.second.x : shape.sizes[0],
                            shape.type == UnitCollisionShape::kBox ? shape.second.y : 2.0f * shape.sizes[1],
                            shape.type == UnitCollisionShape::kBox ? shape.second.z : 2.0f * shape.sizes[2]};
        // The sweep runs from the centre along the longest axis, the lower index winning a tie.
        // Extents (30, 80, 50) pick axis 1: the end lies 80 along matrix row 1, the radius is 50
        // and the second size 30.
        const int axis = e[0] >= std::max(e[1], e[2]) ? 0 : (e[1] >= e[2] ? 1 : 2);
        const float* row = shape.matrix.m[axis];
        end = {centre.x + row[0] * e[axis], centre.y + row[1] * e[axis], centre.z + row[2] * e[axis], centre.w};
        const float a = e[(axis + 1) % 3];
        const float c = e[(axis + 2) % 3];
        radius = std::max(a, c);
        secondSize = std::min(a, c);
    } else if (shape.type == UnitCollisionShape::kSphere) {
        radius = std::min(shape.second.x, kMaxShapeRadius);
        secondSize = shape.second.y;
    } else {
        start = shape.second;
        radius = shape.radius;
        secondSize = shape.radius;
    }

    if (radius > kTinyRadius) {
        SweepQuery sweep;
        sweep.InitBasic(radius, &start, &end);
        sweep.height = secondSize;
        sweep.visitedBits = context.visitedBits;
        GetStageContactQueries().SweepShape(sweep, shape.groundTest);
        // Flags are only added in this function, so a shape without contact keeps the flags it
        // came with.
        if (!sweep.IsBlocked()) return;
        shape.flags |= UnitCollisionShape::kFlagContact;
        shape.contactPoint = sweep.response;
        shape.contactNormal = sweep.responseNormal;
        if ((sweep.result & kHitIds) != 0) {
            shape.hitObject = sweep.hitObject;
            shape.hitPart = sweep.hitPart;
        }
        if ((sweep.result & kPushedOut) != 0) shape.flags |= UnitCollisionShape::kFlagPushedOut;
        return;
    }
    if (shape.groundTest == 0) return;
    CStagePointQuery query;
    query.position = &end.x;
    GetStageContactQueries().QueryPoint(query, context.owner);
    if (query.attribute == CStagePointQuery::kNoAttribute) return;
    const float* n = query.normal;
    // The distance to the ground's plane along its normal. A gap of 6 over a slope whose normal
    // has y 0.8 gives 4.8 and touches, while over flat ground it stays 6 and does not. Below
    // ground with an upward normal the value is negative and also touches.
    const float l = (end.y - query.height) * n[1];
    if (!(l <= kGroundContactLimit)) return;
    shape.flags |= UnitCollisionShape::kFlagContact;
    shape.contactPoint = {end.x - l * n[0], end.y - l * n[1], end.z - l * n[2], end.w - l * n[3]};
    shape.contactNormal = {n[0], n[1], n[2], n[3]};
}

void ResolveAttackStageContact(CAttackInstance& attack) {
    // Also the ending phase: an attack in it plays its ending out where it is.
    constexpr std::uint32_t kFlagNeverTouches = 0x100000;
    constexpr std::uint32_t kFlagTouched = 0x20;
    if ((attack.flags & CAttackInstance::kFlagLive) == 0 || attack.IsEnding() ||
        (attack.flags & kFlagNeverTouches) != 0)
        return;
    // A body volume whose owner's action carries no blow has nothing to meet the stage with (most units'
    // volumes, most frames).
    if (attack.row == nullptr && attack.hitRow == nullptr) return;
    // The sweep's shape: the attack's reach across, from the bottom of its volume up to its top.
    const HitShape& shape = attack.shape;
    float radius = 0.0f;
    float halfHeight = 0.0f;
    switch (shape.type) {
        case HitShapeSweptSphere:
            radius = shape.params[4];
            halfHeight = radius;
            break;
        case HitShapeCylinder:
            radius = shape.params[0];
            halfHeight = shape.params[1] * 0.5f;
            break;
        default: {
            // Boxes: P1 width and P2 height, a swept box's current corner holds their halves from P21.
            const bool swept = shape.type == HitShapeSweptBox;
            const float halfWidth = swept ? shape.params[21] : shape.params[1] * 0.5f;
            halfHeight = swept ? shape.params[22] : shape.params[2] * 0.5f;
            radius = (halfWidth + halfHeight) * 0.5f;
            break;
        }
    }
    // fmax returns the other argument for NaN, so negative and NaN sizes both become 0.
    radius = std::fmax(radius, 0.0f);
    halfHeight = std::fmax(halfHeight, 0.0f);
    const zuno::S_VECTOR4 at = attack.Position();
    // A launched attack sweeps this frame's flight; a blow carried by a bone is tested where it is.
    const zuno::S_VECTOR4 was = attack.row != nullptr ? attack.previousPosition : at;
    // The sweep runs at the bottom of the volume, so half the height comes off here and is added
    // back to the contact point. A centre at 100 with half height 30 sweeps at 70.
    const zuno::S_VECTOR4 from = {was.x, was.y - halfHeight, was.z, 1.0f};
    const zuno::S_VECTOR4 to = {at.x, at.y - halfHeight, at.z, 1.0f};
    SweepQuery sweep;
    sweep.InitMover(radius, &from, &to, 2.0f * halfHeight, &attack);
    GetStageContactQueries().SweepMover(sweep, 1);
    if (!sweep.IsBlocked()) return;
    // Comes before the row check so that a blow without a row can still strike map objects; its
    // flags and contact stay unset.
    if (sweep.hitObject != nullptr && attack.CanHitMapObjects()) attack.AddMapHit(sweep.hitObject);
    if (attack.row == nullptr) return;
    const zuno::S_VECTOR4 contact = {sweep.response.x, sweep.response.y + halfHeight, sweep.response.z, 1.0f};
    attack.flags |= kFlagTouched;
    attack.contactPoint = contact;
    attack.contactNormal = sweep.responseNormal;
    if (AttackRow(attack.row).HasFlags(AttackRow::kKindOutlivesGround, 0)) return;
    // It stops where it met the stage: its ending, and a follow-up, start there and not inside the wall.
    float* position = attack.shape.placement.m[3];
    position[0] = contact.x;
    position[1] = contact.y;
    position[2] = contact.z;
}
