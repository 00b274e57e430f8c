/*
 * Simulates a rope of points hung from one bone and writes it back as bone matrices.
 * UpdateSwingChain drives the rest: without swinging the points copy the bones, and with it
 * Simulate moves them and WriteBoneFrames rebuilds the matrices. No velocity is stored; it is the
 * difference between a point's position and its previous position, so each method that moves
 * points also decides the motion of the next step. Attach has to run before the first update, as
 * it fills in the settings and marks the chain unplaced.
 */
#include "game/camera/swing_chain.h"

#include <algorithm>
#include <cmath>

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

namespace {

constexpr float kShortest = 1.1920929e-05f;
constexpr std::int32_t kIterations = 32;
constexpr float kSegmentLength = 6.0f;
constexpr float kGravity = 1200.0f;
constexpr float kDamping = 0.3f;
// Past this |z| the chain's axis is too near the world's z axis to build the frame from it.
constexpr float kNearZAxis = 0.9999881f;

S_VECTOR4 BoneTranslation(const S_MATRIX44& bone) {
    return {bone.m[3][0], bone.m[3][1], bone.m[3][2], bone.m[3][3]};
}

S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

S_VECTOR4 Normalised(const S_VECTOR4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to have a direction comes back as it is, not at unit length.
    if (length < kShortest) return v;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// Pushes the point out of the capsule horizontally, keeping its height.
void PushOutOfBody(S_VECTOR4* point, const SSwingBodyCapsule& body) {
    const float dx = point->x - body.centre.x;
    const float dz = point->z - body.centre.z;
    const float acrossSquared = dx * dx + dz * dz;
    // Most points lie outside the body's radius whatever their height.
    if (acrossSquared >= body.radius * body.radius) return;
    const float half = body.height * 0.5f;
    const float bottom = body.centre.y - half;
    const float top = body.centre.y + half;
    // Stays 0 beside the body and is the overshoot beyond the nearer end otherwise, which gives
    // the body rounded ends.
    float dy = 0.0f;
    if (point->y < bottom)
        dy = point->y - bottom;
    else if (point->y > top)
        dy = point->y - top;
    const float distanceSquared = acrossSquared + dy * dy;
    if (distanceSquared >= body.radius * body.radius) return;
    const float across = std::sqrt(acrossSquared);
    // With radius 10, a point 3 across beside the body is pushed by 7 onto the surface. One that
    // is also 4 above the top is at distance 5 and moves by 5 to 8 across, still inside, and the
    // next pass pushes it on.
    const float push = body.radius - std::sqrt(distanceSquared);
    // A point on the axis has no direction to leave by, and a tiny push only adds noise.
    if (across < kShortest || push < kShortest) return;
    point->x += dx / across * push;
    point->z += dz / across * push;
}

}  // namespace

void CSwingChain::Attach() {
    iterationCount = kIterations;
    pointCount = kPointCount;
    segmentLength = kSegmentLength;
    gravity = kGravity;
    damping = kDamping;
    // The points are not reset here; clearing this makes the next update place them on the bones
    // before anything is simulated.
    initialised = 0;
}

void CSwingChain::PlaceOnBones(const S_MATRIX44* bones) {
    for (std::int32_t i = 0; i < kPointCount; ++i) {
        points[i].position = BoneTranslation(bones[kFirstBone + i]);
        // Equal positions mean no velocity, so the rope starts at rest.
        points[i].previousPosition = points[i].position;
    }
    initialised = 1;
}

void CSwingChain::FollowBones(const S_MATRIX44* bones) {
    for (std::int32_t i = 0; i < kPointCount; ++i) {
        // Saving the old position first keeps the bones' last movement as velocity, and a rope let
        // loose carries on with it.
        points[i].previousPosition = points[i].position;
        points[i].position = BoneTranslation(bones[kFirstBone + i]);
    }
}

void CSwingChain::Simulate(float floor, float dt, const S_VECTOR4& anchor, const SSwingBodyCapsule* capsule) {
    // The velocity is a displacement per step and is not scaled by dt, so without this return a
    // paused frame would still move the points.
    if (std::fabs(dt) < kShortest) return;
    const float keep = 1.0f - damping;
    // A displacement for this step: gravity 1200 and a dt of 1/60 give 20 units, of which damping
    // 0.3 leaves 14.
    const float fall = dt * gravity;
    for (SwingPoint& point : points) {
        S_VECTOR4& p = point.position;
        const S_VECTOR4 v = {p.x - point.previousPosition.x, p.y - point.previousPosition.y,
                             p.z - point.previousPosition.z, p.w - point.previousPosition.w};
        // Stored after v is taken and before the point moves; in another order the velocity would
        // be lost.
        point.previousPosition = p;
        p.x += v.x * keep;
        p.y += (v.y - fall) * keep;
        p.z += v.z * keep;
        p.w += v.w * keep;
    }
    // Correcting one segment disturbs its neighbours, so the passes repeat. They leave
    // previousPosition alone, and so their corrections enter the next step's velocity.
    for (std::int32_t pass = 0; pass < iterationCount; ++pass) {
        // The segment loop below also moves point 0, so each pass puts it back on the anchor
        // first.
        points[0].position = anchor;
        if (capsule != nullptr) {
            for (std::int32_t i = 1; i < kPointCount; ++i) PushOutOfBody(&points[i].position, *capsule);
        }
        for (std::int32_t k = 0; k + 1 < kPointCount; ++k) {
            S_VECTOR4& a = points[k].position;
            S_VECTOR4& b = points[k + 1].position;
            const float dx = b.x - a.x;
            const float dy = b.y - a.y;
            const float dz = b.z - a.z;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Each end takes half the error: at length 10 with segments of 6 both move 2 units
            // towards each other. A negative value pushes them apart.
            const float correction = (length - segmentLength) * 0.5f;
            // Coincident points have no direction to move along; a tiny correction only adds noise.
            if (length >= kShortest && std::fabs(correction) >= kShortest) {
                const float k0 = correction / length;
                a.x += dx * k0;
                a.y += dy * k0;
                a.z += dz * k0;
                b.x -= dx * k0;
                b.y -= dy * k0;
                b.z -= dz * k0;
            }
            // Clamped after the length correction, so the floor wins over the segment length and
            // no point ends a pass below it.
            a.y = std::max(a.y, floor);
            b.y = std::max(b.y, floor);
            // The integration above changes w too, and w goes into the bone's translation row, so
            // it is set back to 1.
            a.w = 1.0f;
            b.w = 1.0f;
        }
    }
}

void CSwingChain::WriteBoneFrames(S_MATRIX44* bones) const {
    for (std::int32_t i = 0; i < kPointCount; ++i) {
        const S_VECTOR4& here = points[i].position;
        // The last point has no successor and reuses the segment before it, so the last two bones
        // share one direction.
        const S_VECTOR4& from = i + 1 < kPointCount ? here : points[i - 1].position;
        const S_VECTOR4& to = i + 1 < kPointCount ? points[i + 1].position : here;
        const S_VECTOR4 d = {to.x - from.x, to.y - from.y, to.z - from.z, to.w - from.w};
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        S_VECTOR4 along = {1.0f, 0.0f, 0.0f, 0.0f};
        if (squared >= kShortest) {
            const float inverse = 1.0f / std::sqrt(squared);
            along = {d.x * inverse, d.y * inverse, d.z * inverse, d.w * inverse};
        }
        S_VECTOR4 second;
        S_VECTOR4 third;
        // Both branches keep third equal to along x second, so the frame does not flip its
        // handedness at the limit. A chain along +x gets second +y and third +z.
        if (std::fabs(along.z) >= kNearZAxis) {
            third = Normalised(Cross(along, {0.0f, 1.0f, 0.0f, 0.0f}));
            second = Cross(third, along);
        } else {
            second = Normalised(Cross({0.0f, 0.0f, 1.0f, 0.0f}, along));
            third = Cross(along, second);
        }
        S_MATRIX44& bone = bones[kFirstBone + i];
        bone.m[0][0] = along.x;
        bone.m[0][1] = along.y;
        bone.m[0][2] = along.z;
        bone.m[0][3] = along.w;
        bone.m[1][0] = second.x;
        bone.m[1][1] = second.y;
        bone.m[1][2] = second.z;
        bone.m[1][3] = 0.0f;
        bone.m[2][0] = third.x;
        bone.m[2][1] = third.y;
        bone.m[2][2] = third.z;
        bone.m[2][3] = 0.0f;
        bone.m[3][0] = here.x;
        bone.m[3][1] = here.y;
        bone.m[3][2] = here.z;
        bone.m[3][3] = here.w;
    }
}

void UpdateSwingChain(const SSwingChainStep& step, CSwingChain* chain, S_MATRIX44* bones,
                      std::int32_t boneCount) {
    if (chain == nullptr || bones == nullptr || boneCount < CSwingChain::kBonesNeeded) return;
    if (!step.swinging) {
        if (chain->initialised != 0)
            chain->FollowBones(bones);
        else
            chain->PlaceOnBones(bones);
        return;
    }
    if (chain->initialised == 0) {
        // An unplaced chain has no usable previous positions, so this frame only places it and
        // leaves the bones as they came.
        chain->PlaceOnBones(bones);
        return;
    }
    // The anchor must be read before WriteBoneFrames overwrites that bone's matrix.
    chain->Simulate(step.floorHeight, step.dt, BoneTranslation(bones[CSwingChain::kFirstBone]), &step.body);
    chain->WriteBoneFrames(bones);
}
