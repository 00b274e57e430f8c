/*
 * Keeps cloth points outside, or for one type inside, moving unit shapes. BuildCollisionShape
 * turns a collider's old and new placements into a record of per-substep increments, and each pass
 * call advances every active record once before testing points in that shape's local space. The
 * discrete pass slides positions along their cloth normals. The continuous pass sweeps each point
 * from its previous to its current position, carries one contact per point from shape to shape,
 * and writes positions back at the end. AdvanceCollisionShape has to run before a push or sweep,
 * because it fills the current inverse and the normal matrix they read.
 */
#include "engine/scene/cloth_collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "math/trigonometry.h"
#include "engine/scene/cloth_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

// Mostly compared with squared lengths, where it stands for a length of 0.001.
constexpr float kSmall = 1e-6f;
// The plane push's 45-degree band and the squared sine that keeps its tilted direction at 45 degrees.
constexpr float kHalfRoot2 = std::bit_cast<float>(std::uint32_t{0x3F350481});  // 0.7071
constexpr float kTiltSquare = std::bit_cast<float>(std::uint32_t{0x3F0000A2});  // 0.50000966

S_MATRIX44 Identity() {
    S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

S_VECTOR4 AddScaled4(const S_VECTOR4& a, const S_VECTOR4& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
}

// x, y, z scaled to unit length; w kept. Zero stays zero.
S_VECTOR4 Normalized3(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f, v.w};
    return {v.x / length, v.y / length, v.z / length, v.w};
}

// The direction of a local point from the shape's centre; a point at the centre has none, and takes
// local +z so that the contact still lies on the surface.
S_VECTOR4 RadialDirection(const S_VECTOR4& p, float squaredLength) {
    // The result serves both as the contact point on the unit surface and as its normal; w is
    // carried over so that the point can still be transformed as a point.
    if (squaredLength < 1e-12f) return {0.0f, 0.0f, 1.0f, p.w};
    const float inverse = 1.0f / std::sqrt(squaredLength);
    return {p.x * inverse, p.y * inverse, p.z * inverse, p.w};
}

// After an advance this is the shape at the end of the substep, and the other slot is the shape at
// its start.
const S_CLOTH_SHAPE_POSE& CurrentPose(const S_CLOTH_COLLISION_SHAPE* shape) {
    return shape->poses[shape->current];
}

const S_CLOTH_SHAPE_POSE& PreviousPose(const S_CLOTH_COLLISION_SHAPE* shape) {
    return shape->poses[shape->current ^ 1];
}

// Writes a moved local point back into the base frame.
void StoreLocal(S_VECTOR4* position, const S_VECTOR4& local, const S_CLOTH_COLLISION_SHAPE* shape) {
    *position = TransformVector4(local, CurrentPose(shape).placement);
}

// p.xyz += s d, p.w += s N.w.
void MoveAlong(S_VECTOR4* p, const S_VECTOR4& d, float normalW, float s) {
    p->x += d.x * s;
    p->y += d.y * s;
    p->z += d.z * s;
    p->w += normalW * s;
}

// The exact comparison relies on ClothCollideContinuous clearing corrected to zero before the
// first shape is swept.
bool HasContact(const S_CLOTH_CONTACT* contact) {
    return contact->corrected.w != 0.0f;
}

// The earlier contact point in the shape's local space.
S_VECTOR4 EarlierLocal(const S_CLOTH_CONTACT* contact, const S_CLOTH_COLLISION_SHAPE* shape) {
    // w is forced to 1 so that the inverse's translation applies in full.
    const S_VECTOR4 c = {contact->corrected.x, contact->corrected.y, contact->corrected.z, 1.0f};
    return TransformVector4(c, CurrentPose(shape).inverse);
}

// The shared end of every sweep: the contact point n (local), its time s and base-frame normal N become the
// corrected position and the new per-substep velocity.
bool WriteContact(S_CLOTH_CONTACT* contact, const S_VECTOR4& n, float s, const S_VECTOR4& normal,
                  const S_VECTOR4* previous, const S_VECTOR4* position, const S_CLOTH_COLLISION_SHAPE* shape,
                  float friction) {
    // The same surface point under both poses: g is how far the surface itself moved in the
    // substep, and r is the point's motion relative to that surface.
    const S_VECTOR4 a = TransformVector4(n, CurrentPose(shape).placement);
    const S_VECTOR4 b = TransformVector4(n, PreviousPose(shape).placement);
    const S_VECTOR4 g = Sub4(a, b);
    const S_VECTOR4 r = Sub4(Sub4(*position, *previous), g);
    const float dn = -Dot3(r, normal);
    float phi = friction;
    // phi is the share of sliding that survives: 1 keeps it, 0 makes the point follow the surface.
    // A steeper approach keeps less, since 1 - c * c is the squared sine of the angle to the
    // normal. With friction 0.5 and a 45-degree approach phi is 0.25; head-on it is 0. The
    // threshold also keeps r away from zero length before the division.
    if (dn > 0.001f) {
        const float c = dn / std::sqrt(Dot3(r, r));
        phi = friction * std::max(0.0f, 1.0f - c * c);
    }
    // Surface motion plus the scaled tangential part of r; adding normal * dn removes the
    // component along the normal, whichever way it points.
    const S_VECTOR4 v = {g.x + phi * (r.x + normal.x * dn), g.y + phi * (r.y + normal.y * dn),
                         g.z + phi * (r.z + normal.z * dn), g.w + phi * r.w};
    // The part of the substep left after the hit, during which the point moves on with v. A
    // contact at s = 0 gets all of v, one at s = 1 none.
    float rest = 1.0f - s;
    // The contact still holds the result of an earlier shape, so it must be read before being
    // overwritten below. e2 is the speed into that earlier surface and h2 the room left above it;
    // the remaining time is cut so the point stops there. With e2 = 0.2, rest = 0.5 and h2 = 0.04,
    // rest becomes 0.2. A negative h2 gives no further motion.
    if (HasContact(contact)) {
        const S_VECTOR4 earlier = {contact->normal[0], contact->normal[1], contact->normal[2], 0.0f};
        const float e2 = -Dot3(earlier, v);
        if (e2 > kSmall) {
            const float h2 = Dot3(Sub4(a, contact->corrected), earlier);
            if (e2 * rest > h2) rest = std::max(h2, 0.0f) / e2;
        }
    }
    contact->corrected = AddScaled4(a, v, rest);
    contact->normal[0] = normal.x;
    contact->normal[1] = normal.y;
    contact->normal[2] = normal.z;
    contact->time = s;
    contact->velocity = v;
    return true;
}

// The base-frame normal of a local direction.
S_VECTOR4 WorldNormal(const S_VECTOR4& local, const S_CLOTH_COLLISION_SHAPE* shape) {
    // The normal matrix is an inverse transpose and does not preserve length under scaling, so the
    // result is normalised again.
    S_VECTOR4 n = TransformDirection(local, shape->normal);
    n.w = 0.0f;
    return Normalized3(n);
}

// Squared distance measure for the capped cylinder: below 1 is inside, and a smaller value is
// deeper. The point (0.5, 0, 0.9) gives max(0.81, 0.25) = 0.81, so the curved side is its nearer
// face.
float CylinderDepth(const S_VECTOR4& p) {
    return std::max(p.y * p.y + p.z * p.z, p.x * p.x);
}

// The contact on the cylinder face nearer to y, and that face's local normal.
void NearerCylinderFace(const S_VECTOR4& y, S_VECTOR4* contact, S_VECTOR4* normal) {
    // Ties go to a flat end, which also settles a point at the exact centre on the +x end. Past
    // this branch radial exceeds x squared, so rho cannot be zero.
    const float radial = y.y * y.y + y.z * y.z;
    if (radial <= y.x * y.x) {
        const float side = y.x >= 0.0f ? 1.0f : -1.0f;
        *contact = {side, y.y, y.z, 1.0f};
        *normal = {side, 0.0f, 0.0f, 0.0f};
        return;
    }
    const float rho = std::sqrt(radial);
    *contact = {y.x, y.y / rho, y.z / rho, 1.0f};
    *normal = {0.0f, y.y / rho, y.z / rho, 0.0f};
}

// The shared start of every sweep: the current local point, or the earlier contact's when that one lies
// deeper by the shape's measure; t is the time limit an earlier, shallower contact sets.
template <class Deeper>
S_VECTOR4 SweepStart(const S_CLOTH_CONTACT* contact, const S_VECTOR4* position,
                     const S_CLOTH_COLLISION_SHAPE* shape, Deeper deeper, float* t) {
    // Both candidates for the path's end are measured under the current pose, so they can be
    // compared directly.
    S_VECTOR4 p = TransformVector4(*position, CurrentPose(shape).inverse);
    *t = 1.0f;
    // When an earlier shape moved the point deeper into this one, the sweep ends at that moved
    // point and t stays 1. Otherwise the original position is used and a hit computed later than
    // the earlier contact is rejected by the sweeps.
    if (HasContact(contact)) {
        const S_VECTOR4 c = EarlierLocal(contact, shape);
        if (deeper(c, p)) {
            p = c;
        } else {
            *t = contact->time;
        }
    }
    return p;
}

}  // namespace

void BuildCollisionShape(S_CLOTH_COLLIDER* collider, float inverseCount, float activity, std::uint32_t count,
                         const S_MATRIX44* inverseBase, const S_MATRIX44* world, S_CLOTH_COLLISION_SHAPE* record,
                         std::uint32_t type) {
    // The old placement goes into slot 0, so the first advance writes slot 1 and leaves slot 0 as
    // the previous pose.
    record->remaining = count;
    record->current = 0;
    record->type = type;
    S_MATRIX44 m;
    // Vectors are rows here, so the world matrix is applied first and the inverse base second,
    // which gives the shape's placement in the base frame.
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&m),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(world),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(inverseBase));
    // A plane is rebuilt from its row 2, the side points are pushed towards, and its row 1,
    // instead of using the product matrix as it stands.
    if (type == kClothShapePlane) {
        const S_VECTOR4 direction = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
        const S_VECTOR4 up = {m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
        const S_VECTOR4 translation = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
        MakeBasisFromDirection(&m, &direction, &up, &translation);
    }
    // A disabled collider leaves the poses and steps of the record unwritten; the negative
    // activity is what keeps both passes from reading them.
    if (collider->enabled == 0) {
        record->activity = -1.0f;
    } else {
        record->activity = activity;
        const S_MATRIX44& p = collider->placement;
        record->poses[0].placement = p;
        record->poses[0].inverse = Identity();
        InvertAffineMatrix(&record->poses[0].inverse, &p);
        record->end = m;
        S_MATRIX44 relative;
        // New placement times inverse old, so that multiplying the step onto the old rotation
        // leads to the new one. AdvanceCollisionShape multiplies in the same order.
        MatrixMultiplyRotation(&relative, &m, &record->poses[0].inverse);
        const S_VECTOR4 t = {m.m[3][0] - p.m[3][0], m.m[3][1] - p.m[3][1], m.m[3][2] - p.m[3][2],
                             m.m[3][3] - p.m[3][3]};
        // With fewer than two substeps the whole change is one step. Otherwise each advance gets
        // an equal share: a translation of 8 over 4 substeps, with inverseCount 0.25, becomes 2
        // per advance.
        if (count < 2) {
            record->rotationStep = relative;
            record->translationStep = t;
        } else {
            SubstepRotation(&record->rotationStep, &relative, count);
            record->translationStep = {t.x * inverseCount, t.y * inverseCount, t.z * inverseCount,
                                       t.w * inverseCount};
        }
    }
    // Must stay last, since p above refers to this same matrix as the old placement. Updating
    // disabled colliders too means that one enabled later starts from its latest place and does
    // not sweep in from an old one.
    collider->placement = m;
}

void SubstepRotation(S_MATRIX44* out, const S_MATRIX44* r, std::uint32_t count) {
    const S_VECTOR4 direction = {r->m[2][0], r->m[2][1], r->m[2][2], 0.0f};
    const S_VECTOR4 up = {r->m[1][0], r->m[1][1], r->m[1][2], 0.0f};
    S_MATRIX44 orthonormal;
    // The quaternion conversion needs a pure rotation, while the relative matrix may carry a
    // change of scale.
    MakeLookRotation(&orthonormal, &direction, &up);
    S_VECTOR4 q;
    d3d9::D3DXQuaternionRotationMatrix(reinterpret_cast<d3d9::D3DXQUATERNION*>(&q),
                                       reinterpret_cast<const d3d9::D3DXMATRIX*>(&orthonormal));
    // The shortest arc: w >= 0 (negating all four components keeps the rotation).
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    // The squared sine of half the angle. Turns below about 0.002 radians become the identity, and
    // otherwise w is rebuilt from the vector part so that the quaternion has unit length; a sum of
    // 1 or more is treated as a half turn with w = 0.
    const float c = q.x * q.x + q.y * q.y + q.z * q.z;
    if (c <= kSmall) {
        q = {0.0f, 0.0f, 0.0f, 1.0f};
    } else if (c >= 1.0f) {
        const float inverse = 1.0f / std::sqrt(c);
        q = {q.x * inverse, q.y * inverse, q.z * inverse, 0.0f};
    } else {
        q.w = std::sqrt(1.0f - c);
    }
    // Two substeps use the half-angle formulas in place of trigonometric calls. A 90-degree turn
    // has w = 0.7071, so f = 0.9239 and s = 0.5412; the vector part shrinks from 0.7071 to 0.3827,
    // which is a 45-degree turn.
    if (count == 2) {
        const float f = std::sqrt((q.w + 1.0f) * 0.5f);
        if (f <= kSmall) {
            constexpr float kHalf = 0.70710677f;
            q = {q.x * kHalf, q.y * kHalf, q.z * kHalf, kHalf};
        } else {
            const float s = 0.5f / f;
            q = {q.x * s, q.y * s, q.z * s, f};
        }
    } else if (count > 2) {
        QuaternionPower(&q, &q, 1.0f / static_cast<float>(count));
    }
    MatrixFromQuaternion(out, &q);
}

S_VECTOR4* QuaternionPower(S_VECTOR4* out, const S_VECTOR4* q, float k) {
    const float d = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    // Nearly no rotation: the axis cannot be recovered by dividing by d, so q is returned
    // unchanged.
    if (d < 1.1920929e-05f) {
        *out = *q;
        return out;
    }
    // theta is half the rotation angle. The vector part is rescaled from sin(theta) to sin(k *
    // theta), which keeps the axis: 90 degrees with k = 1/3 has theta = 45, becomes 15, and yields
    // a 30-degree turn. The result is built before it is stored, so out may be the same object as
    // q.
    const float theta = std::atan2(d, q->w);
    float s;
    float c;
    SinCos(theta * k, &s, &c);
    const float scale = s / d;
    *out = {q->x * scale, q->y * scale, q->z * scale, c};
    return out;
}

void AdvanceCollisionShape(S_CLOTH_COLLISION_SHAPE* record) {
    // The slots swap roles: the pose that was current becomes the previous one, and the other slot
    // is overwritten.
    const std::uint32_t old = record->current;
    const std::uint32_t now = old ^ 1;
    record->current = now;
    S_MATRIX44& placement = record->poses[now].placement;
    if (record->remaining == 0) {
        // Passes that outnumber the substeps leave the shape at its end pose.
        placement = record->end;
    } else {
        const S_MATRIX44& from = record->poses[old].placement;
        S_MATRIX44 turned;
        // Translation is added separately from the rotation, so the shape turns about its own
        // origin and not about the origin of the base frame.
        MatrixMultiplyRotation(&turned, &record->rotationStep, &from);
        for (int c = 0; c < 4; ++c) turned.m[3][c] = from.m[3][c] + (&record->translationStep.x)[c];
        placement = turned;
        // The last advance takes the exact end placement, which removes accumulated rounding and
        // any scale change the rotation step left out. With 3 substeps there are two increments
        // and then this assignment.
        if (--record->remaining == 0) placement = record->end;
    }
    S_MATRIX44& inverse = record->poses[now].inverse;
    inverse = Identity();
    InvertAffineMatrix(&inverse, &placement);
    // The upper 3x3 is the transposed inverse, which keeps normals perpendicular under uneven
    // scaling: with x stretched by 2, the local direction (1, 1, 0) maps to (0.5, 1, 0) before
    // normalising. Translation is cleared because directions must not be moved.
    S_MATRIX44& n = record->normal;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) n.m[r][c] = inverse.m[c < 3 ? c : r][c < 3 ? r : c];
    n.m[3][0] = 0.0f;
    n.m[3][1] = 0.0f;
    n.m[3][2] = 0.0f;
    n.m[3][3] = 1.0f;
}

void ComputeClothNormals(std::uint32_t first, std::uint32_t end, S_VECTOR4* normals, const S_VECTOR4* positions,
                         const void* neighbours, std::uint32_t stride) {
    const auto* bytes = static_cast<const std::uint8_t*>(neighbours);
    for (std::uint32_t i = first; i < end; ++i) {
        std::int32_t k[4];
        // The records are raw bytes with a caller-chosen stride of at least 16, so the indices are
        // copied out and no alignment is assumed.
        std::memcpy(k, bytes + std::size_t{i} * stride, sizeof(k));
        // A missing neighbour is replaced by the point itself, so a border point uses a one-sided
        // difference in that direction.
        const auto at = [&](std::int32_t j) -> const S_VECTOR4& { return positions[j < 0 ? i : static_cast<std::uint32_t>(j)]; };
        const S_VECTOR4 a = Sub4(at(k[1]), at(k[0]));
        const S_VECTOR4 b = Sub4(at(k[3]), at(k[2]));
        const S_VECTOR4 c = Cross3(b, a);
        const float squared = Dot3(c, c);
        // A degenerate point gets a zero normal, which the push functions then reject by their
        // length tests, leaving the point where it is.
        if (squared > kSmall) {
            const float inverse = 1.0f / std::sqrt(squared);
            normals[i] = {c.x * inverse, c.y * inverse, c.z * inverse, 0.0f};
        } else {
            normals[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
}

// Solves |p + s d| = 1 in local space for the root ahead of the point. From p = (0, 0, 0.5) with d
// = (0, 0, 1), v is 0.25, E is 0.5 and s is 0.5, ending at z = 1. A normal pointing the other way
// takes the point out through the far side.
void PushOutOfSphere(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape) {
    const S_CLOTH_SHAPE_POSE& pose = CurrentPose(shape);
    S_VECTOR4 p = TransformVector4(*position, pose.inverse);
    const S_VECTOR4 d = TransformDirection(*normal, pose.inverse);
    const float v = Dot3(p, p);
    const float D = Dot3(d, d);
    // The negated comparisons also turn away NaN. D is needed because the inverse placement may
    // change the length of the normal.
    if (!(v < 1.0f) || !(D > kSmall)) return;
    const float E = Dot3(d, p);
    const float s = (std::sqrt((1.0f - v) * D + E * E) - E) / D;
    if (!(s > 0.0f)) return;
    MoveAlong(&p, d, normal->w, s);
    StoreLocal(position, p, shape);
}

void PushIntoSphere(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape) {
    const S_CLOTH_SHAPE_POSE& pose = CurrentPose(shape);
    S_VECTOR4 p = TransformVector4(*position, pose.inverse);
    const S_VECTOR4 d = TransformDirection(*normal, pose.inverse);
    const float v = Dot3(p, p);
    const float D = Dot3(d, d);
    if (!(v > 1.0f) || !(D > kSmall)) return;
    // The nearer crossing of the unit sphere along the normal: D s^2 + 2 E s + (v - 1) = 0.
    const float E = Dot3(d, p);
    // Negative when the line along the normal misses the sphere; the point then stays outside.
    // From (0, 0, 1.5) with d = (0, 0, -1) it is 1 and s is 0.5, which lands on z = 1. A normal
    // facing away gives a negative s and no push.
    const float discriminant = E * E - D * (v - 1.0f);
    if (discriminant < 0.0f) return;
    const float s = (-E - std::sqrt(discriminant)) / D;
    if (!(s > 0.0f)) return;
    MoveAlong(&p, d, normal->w, s);
    StoreLocal(position, p, shape);
}

void PushOutOfCylinder(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape) {
    const S_CLOTH_SHAPE_POSE& pose = CurrentPose(shape);
    S_VECTOR4 p = TransformVector4(*position, pose.inverse);
    if (!(p.x > -1.0f && p.x < 1.0f)) return;
    const S_VECTOR4 d = TransformDirection(*normal, pose.inverse);
    // Only y and z count for the curved side, since the axis is local x.
    const float r2 = p.y * p.y + p.z * p.z;
    const float B = d.y * d.y + d.z * d.z;
    const float F = d.y * p.y + d.z * p.z;
    // G equals B * (1 - h * h), where h is the distance from the axis to the normal line seen
    // along x. The test G > 0.25 * B therefore admits lines with h below about 0.866.
    const float G = (1.0f - r2) * B + F * F;
    if (!(B > kSmall)) return;
    // A point outside the radius is still pushed when its normal line passes near the axis: it went through.
    if (!(G > 0.25f * B || r2 < 1.0f)) return;
    float s = (std::sqrt(std::max(G, 0.0f)) - F) / B;
    if (!(s > 0.0f)) return;
    float x = p.x + s * d.x;
    // The point would pass a flat end before reaching the curved side, so s is shortened to stop
    // it there. With p.x = 0.5, d.x = 1 and s = 1, x would be 1.5, so s becomes 0.5. The point
    // started between the ends, so d.x is not zero here.
    if (x < -1.0f) {
        s = (-1.0f - p.x) / d.x;
        x = -1.0f;
    } else if (x > 1.0f) {
        s = (1.0f - p.x) / d.x;
        x = 1.0f;
    }
    p.y += s * d.y;
    p.z += s * d.z;
    p.w += s * normal->w;
    p.x = x;
    StoreLocal(position, p, shape);
}

void PushAbovePlane(S_VECTOR4* position, const S_VECTOR4* normal, const S_CLOTH_COLLISION_SHAPE* shape) {
    const S_CLOTH_SHAPE_POSE& pose = CurrentPose(shape);
    S_VECTOR4 p = TransformVector4(*position, pose.inverse);
    // Only points below the surface, at negative local z, are moved.
    if (!(p.z < 0.0f)) return;
    S_VECTOR4 d = TransformDirection(*normal, pose.inverse);
    if (!(Dot3(d, d) > kSmall)) return;
    // A normal pointing steeply into the solid is reversed, so the push still leads upwards.
    if (d.z < -kHalfRoot2) {
        NegateXYZ(&d);
    } else if (d.z < kHalfRoot2) {
        // Near-horizontal normals would need a very long slide to reach the surface, so in this
        // band the direction is tilted to 45 degrees upwards.
        const float across = d.x * d.x + d.y * d.y;
        if (!(across > 0.0f)) return;
        const float k = 1.0f / across;
        if (d.z < 0.0f) {
            const float t = d.z * k * p.z;
            MoveAlong(&p, d, normal->w, t);
        }
        // Scales the horizontal part to length 0.7071 whatever it was, matching the new d.z. A
        // point 0.1 deep then moves 0.1 up and 0.1 sideways.
        const float tilt = std::sqrt(kTiltSquare * k);
        d.x *= tilt;
        d.y *= tilt;
        d.z = kHalfRoot2;
    }
    // p.z is negative and d.z is at least 0.7071 by now, so the move goes forward by at most about
    // 1.414 times the depth and ends at z = 0.
    const float v = p.z / d.z;
    MoveAlong(&p, d, normal->w, -v);
    StoreLocal(position, p, shape);
}

ClothPushFunction ClothPushOf(std::uint32_t type) {
    switch (type) {
    case kClothShapeSphere: return PushOutOfSphere;
    case kClothShapeCylinder: return PushOutOfCylinder;
    case kClothShapePlane: return PushAbovePlane;
    case kClothShapeInnerSphere: return PushIntoSphere;
    default: return nullptr;
    }
}

ClothSweepFunction ClothSweepOf(std::uint32_t type) {
    switch (type) {
    case kClothShapeSphere: return SweepSphere;
    case kClothShapeCylinder: return SweepCylinder;
    case kClothShapePlane: return SweepPlane;
    case kClothShapeInnerSphere: return SweepInnerSphere;
    default: return nullptr;
    }
}

void ClothCollideDiscrete(std::uint32_t first, std::uint32_t end, S_VECTOR4* positions, const S_VECTOR4* normals,
                          std::uint32_t recordCount, S_CLOTH_COLLISION_SHAPE* records) {
    for (std::uint32_t r = 0; r < recordCount; ++r) {
        S_CLOTH_COLLISION_SHAPE* shape = &records[r];
        // Written as a negated comparison so that a NaN activity is skipped as well.
        if (!(shape->activity >= 0.0f)) continue;
        AdvanceCollisionShape(shape);
        const ClothPushFunction push = ClothPushOf(shape->type);
        if (push == nullptr) continue;
        // Every point is finished against one shape before the next is tried, so later records act
        // on positions that earlier ones already changed.
        for (std::uint32_t i = first; i < end; ++i) push(&positions[i], &normals[i], shape);
    }
}

void ClothCollideContinuous(std::uint32_t first, std::uint32_t end, S_VECTOR4* previous, S_VECTOR4* positions,
                            std::uint32_t recordCount, S_CLOTH_COLLISION_SHAPE* records, float friction,
                            S_CLOTH_CONTACT* contacts) {
    // The contacts are indexed like the points, so the array must reach up to end. Clearing them
    // drops what the last pass left behind.
    for (std::uint32_t i = first; i < end; ++i) contacts[i].corrected = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t r = 0; r < recordCount; ++r) {
        S_CLOTH_COLLISION_SHAPE* shape = &records[r];
        if (!(shape->activity >= 0.0f)) continue;
        AdvanceCollisionShape(shape);
        const ClothSweepFunction sweep = ClothSweepOf(shape->type);
        if (sweep == nullptr) continue;
        for (std::uint32_t i = first; i < end; ++i) sweep(&contacts[i], &previous[i], &positions[i], shape, friction);
    }
    // Written back only after all shapes, because the sweeps read the original previous and
    // current positions. Setting previous to corrected minus velocity makes the difference between
    // the two equal the displacement after friction.
    for (std::uint32_t i = first; i < end; ++i) {
        const S_CLOTH_CONTACT& k = contacts[i];
        if (!HasContact(&k)) continue;
        previous[i] = Sub4(k.corrected, k.velocity);
        positions[i] = {k.corrected.x, k.corrected.y, k.corrected.z, 1.0f};
    }
}

bool SweepSphere(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                 const S_CLOTH_COLLISION_SHAPE* shape, float friction) {
    float t;
    const S_VECTOR4 p = SweepStart(contact, position, shape,
                                   [](const S_VECTOR4& c, const S_VECTOR4& q) { return Dot3(q, q) > Dot3(c, c); }, &t);
    const float v = Dot3(p, p);
    // The end of the path decides: the entry point is looked for only when the end lies inside or
    // on the sphere.
    if (v > 1.0f) return false;
    // The start is taken through the previous pose and the end through the current one, so the
    // shape's own motion is folded into the local path from q to p.
    const S_VECTOR4 q = TransformVector4(*previous, PreviousPose(shape).inverse);
    const float u = Dot3(q, q);
    S_VECTOR4 n;
    float s;
    // An earlier contact exists and the point is already on its way out, so it is placed on the
    // surface nearest to its end, with no time left to move on.
    if (v > u && t < 1.0f) {
        n = RadialDirection(p, v);
        s = 1.0f;
    } else {
        const S_VECTOR4 e = Sub4(p, q);
        const float D = Dot3(e, e);
        const float E = Dot3(e, q);
        const float G = (1.0f - u) * D + E * E;
        // Without a usable entry, because the start is inside, the path is too short or its line
        // misses, the start itself is projected onto the surface at time 0.
        if (u <= 1.0f || D < kSmall || G < 0.0f) {
            n = RadialDirection(q, u);
            s = 0.0f;
        } else {
            // The smaller root is the entry. From z = 2 to z = 0.5, D = 2.25, E = -3 and G = 2.25
            // give s = 0.667, which is z = 1. An entry later than t leaves the earlier contact in
            // place.
            s = (-E - std::sqrt(G)) / D;
            if (s > t) return false;
            const S_VECTOR4 h = AddScaled4(q, e, s);
            n = RadialDirection(h, Dot3(h, h));
        }
    }
    return WriteContact(contact, n, s, WorldNormal(n, shape), previous, position, shape, friction);
}

bool SweepInnerSphere(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                      const S_CLOTH_COLLISION_SHAPE* shape, float friction) {
    float t;
    const S_VECTOR4 p = SweepStart(contact, position, shape,
                                   [](const S_VECTOR4& c, const S_VECTOR4& q) { return Dot3(q, q) < Dot3(c, c); }, &t);
    const float v = Dot3(p, p);
    // Mirror of SweepSphere: an end strictly inside needs no contact, and the comparisons between
    // start and end are reversed.
    if (v < 1.0f) return false;
    const S_VECTOR4 q = TransformVector4(*previous, PreviousPose(shape).inverse);
    const float u = Dot3(q, q);
    S_VECTOR4 n;
    float s;
    if (v < u && t < 1.0f) {
        n = RadialDirection(p, v);
        s = 1.0f;
    } else {
        const S_VECTOR4 e = Sub4(p, q);
        const float D = Dot3(e, e);
        const float E = Dot3(e, q);
        // The exit time: D s^2 + 2 E s + (u - 1) = 0, the root after the start.
        const float discriminant = E * E + D * (1.0f - u);
        if (u >= 1.0f || D < kSmall || discriminant < 0.0f) {
            n = RadialDirection(q, u);
            s = 0.0f;
        } else {
            // The larger root, where the path leaves the sphere. From the centre to z = 2, D = 4
            // and the discriminant is 4, so s = 0.5 and the contact is at z = 1.
            s = (-E + std::sqrt(discriminant)) / D;
            if (s > t) return false;
            const S_VECTOR4 h = AddScaled4(q, e, s);
            n = RadialDirection(h, Dot3(h, h));
        }
    }
    return WriteContact(contact, n, s, WorldNormal(n, shape), previous, position, shape, friction);
}

bool SweepPlane(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                const S_CLOTH_COLLISION_SHAPE* shape, float friction) {
    float t;
    const S_VECTOR4 p =
        SweepStart(contact, position, shape, [](const S_VECTOR4& c, const S_VECTOR4& q) { return q.z > c.z; }, &t);
    if (p.z >= 0.0f) return false;
    const S_VECTOR4 q = TransformVector4(*previous, PreviousPose(shape).inverse);
    S_VECTOR4 n;
    float s;
    // Same three cases as for the sphere, with local z as the measure: rising after an earlier
    // contact, no usable crossing, and a true crossing of z = 0.
    if (p.z > q.z && t < 1.0f) {
        n = {p.x, p.y, 0.0f, p.w};
        s = 1.0f;
    } else if (q.z <= 0.0f || p.z - q.z > -kSmall) {
        n = {q.x, q.y, 0.0f, q.w};
        s = 0.0f;
    } else {
        // The start is above and the end below, so the divisor is negative and s lies between 0
        // and 1: from z = 1 to z = -3 it is 0.25. z is then set to zero to remove rounding.
        s = -q.z / (p.z - q.z);
        if (s > t) return false;
        n = AddScaled4(q, Sub4(p, q), s);
        n.z = 0.0f;
    }
    // The plane has the same normal everywhere, local +z, so it is read straight from row 2 of the
    // placement.
    const S_MATRIX44& placement = CurrentPose(shape).placement;
    const S_VECTOR4 normal = Normalized3({placement.m[2][0], placement.m[2][1], placement.m[2][2], placement.m[2][3]});
    return WriteContact(contact, n, s, normal, previous, position, shape, friction);
}

bool SweepCylinder(S_CLOTH_CONTACT* contact, const S_VECTOR4* previous, const S_VECTOR4* position,
                   const S_CLOTH_COLLISION_SHAPE* shape, float friction) {
    float t;
    const S_VECTOR4 p = SweepStart(
        contact, position, shape,
        [](const S_VECTOR4& c, const S_VECTOR4& q) { return CylinderDepth(q) > CylinderDepth(c); }, &t);
    if (CylinderDepth(p) >= 1.0f) return false;
    const S_VECTOR4 q = TransformVector4(*previous, PreviousPose(shape).inverse);
    S_VECTOR4 n;
    S_VECTOR4 local;
    float s;
    const S_VECTOR4 e = Sub4(p, q);
    // Quadratic for the curved side in y and z, the same form as in PushOutOfCylinder but along
    // the path e.
    const float r2 = q.y * q.y + q.z * q.z;
    const float B = e.y * e.y + e.z * e.z;
    const float F = e.y * q.y + e.z * q.z;
    const float G = (1.0f - r2) * B + F * F;
    if (CylinderDepth(p) > CylinderDepth(q) && t < 1.0f) {
        NearerCylinderFace(p, &n, &local);
        s = 1.0f;
    } else if (CylinderDepth(q) <= 1.0f || B < kSmall || G < 0.0f) {
        NearerCylinderFace(q, &n, &local);
        s = 0.0f;
    } else {
        // First assumes entry through the curved side, where y and z have unit length and can
        // serve as the normal unchanged.
        s = (-F - std::sqrt(G)) / B;
        n = AddScaled4(q, e, s);
        local = {0.0f, n.y, n.z, 0.0f};
        // That entry lies beyond a flat end, so the path really comes in through the end. From (3,
        // 2, 0) to the centre the side gives s = 0.5 at x = 1.5; the end at x = 1 gives s = 0.667
        // and the contact (1, 0.667, 0).
        if (std::fabs(e.x) > kSmall && std::fabs(n.x) > 1.0f) {
            const float side = n.x > 0.0f ? 1.0f : -1.0f;
            s = (side - q.x) / e.x;
            n = AddScaled4(q, e, s);
            local = {side, 0.0f, 0.0f, 0.0f};
        }
        // Tested after the flat-end correction, since that changes s.
        if (s > t) return false;
    }
    return WriteContact(contact, n, s, WorldNormal(local, shape), previous, position, shape, friction);
}

}  // namespace zuno
