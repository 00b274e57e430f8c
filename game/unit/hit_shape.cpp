/*
 * Geometric overlap tests between attack shapes and the capsules, spheres and boxes that stand for
 * targets, plus closest-point queries on bodies and segments. The HitShape methods switch on the
 * shape type, unpack params by that type's own layout, and hand the work to shared tests: a
 * swept-sphere quadratic, squared distance to a box, separating axes, and a swept quad. A
 * placement is used as three axis rows followed by an origin row, and a box runs from its origin
 * along its first axis but is centred on the other two. Projections onto those rows are compared
 * directly with sizes, so the rows must be unit length and perpendicular. Results depend on the
 * arguments and the shape's own fields alone; nothing is kept between calls.
 */
#include "game/unit/hit_shape.h"

#include <cmath>
#include <cstdint>

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

S_VECTOR4 Sub(const S_VECTOR4& a, const S_VECTOR4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
S_VECTOR4 Add(const S_VECTOR4& a, const S_VECTOR4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
S_VECTOR4 Scale(const S_VECTOR4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
// Both dot products leave w out, so a point and a direction can be passed alike, whereas Sub, Add
// and Scale carry w through.
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Dot3Row(const S_VECTOR4& a, const float* row) { return a.x * row[0] + a.y * row[1] + a.z * row[2]; }
S_VECTOR4 Row(const S_MATRIX44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]}; }
float Clamp01(float x) { return x >= 1.0f ? 1.0f : (x <= 0.0f ? 0.0f : x); }

// A row vector times a placement.
S_VECTOR4 Transform(const S_VECTOR4& v, const S_MATRIX44& m) {
    S_VECTOR4 out;
    // Writing through o[c] relies on x, y, z and w being consecutive floats in that order.
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
    return out;
}

// The ends of a target capsule's axis: the ends pulled in by 0.8 of the radius.
void CapsuleAxis(const S_VECTOR4& centre, float radius, float height, S_VECTOR4& upper, S_VECTOR4& lower) {
    // With height 2 and radius 0.5 the ends lie 0.6 from the centre, so a ball of that radius at
    // an end reaches 1.1, slightly past half the height. A height below 1.6 times the radius puts
    // upper beneath lower.
    upper = {centre.x, centre.y + height * 0.5f - 0.8f * radius, centre.z, 1.0f};
    lower = {centre.x, centre.y - height * 0.5f + 0.8f * radius, centre.z, 1.0f};
}

// The sphere of radius R sweeping from `start` by `motion` (relative to the target) against a point at
// `start - offset`: hit when it already overlaps, or when it moves towards the point and reaches it within
// the step.
bool SweptSphereHits(const S_VECTOR4& offset, const S_VECTOR4& motion, float sweptRadius) {
    // The separation at time t is offset - t * motion, so motion must be the start minus the end
    // of the movement. Setting its length to sweptRadius gives a*t*t - 2*b*t + q = 0. With offset
    // (5,0,0), motion (4,0,0) and radius 2: q = 21, a = 16, b = 20, disc = 64, and the first
    // contact is at (20 - 8) / 16 = 0.75, a hit.
    const float q = Dot3(offset, offset) - sweptRadius * sweptRadius;
    if (q < 0.0f) return true;
    const float a = Dot3(motion, motion);
    // Without relative movement the overlap test above has already settled the answer, and a must
    // not reach the division below.
    if (a < kHitEpsilonSq) return false;
    const float b = Dot3(motion, offset);
    // b is positive only while the gap is closing, so a sphere moving away or sideways from
    // outside cannot hit.
    if (b <= 0.0f) return false;
    const float disc = b * b - a * q;
    if (disc < 0.0f) return false;
    // The smaller root is the moment of entry. It cannot be negative here, because q >= 0 and b >
    // 0, so only the upper limit needs a check.
    return (b - std::sqrt(disc)) / a <= 1.0f;
}

// Squared distance from a point to a box (local x from 0 to L).
float SquaredDistanceToBox(const S_VECTOR4& point, const S_MATRIX44& box, float length, float halfWidth,
                           float halfHeight) {
    // The point is brought into the box's frame, and each axis adds the square of how far it lies
    // outside that side; an inside point gives 0. For length 4 and half sizes 1, local (6, -3, 0)
    // gives 2*2 + 2*2 = 8.
    const S_VECTOR4 rel = Sub(point, Row(box, 3));
    const float x = Dot3Row(rel, box.m[0]);
    const float y = Dot3Row(rel, box.m[1]);
    const float z = Dot3Row(rel, box.m[2]);
    float dist = 0.0f;
    if (x < 0.0f)
        dist += x * x;
    else if (x > length)
        dist += (x - length) * (x - length);
    if (y < -halfWidth)
        dist += (y + halfWidth) * (y + halfWidth);
    else if (y > halfWidth)
        dist += (y - halfWidth) * (y - halfWidth);
    if (z < -halfHeight)
        dist += (z + halfHeight) * (z + halfHeight);
    else if (z > halfHeight)
        dist += (z - halfHeight) * (z - halfHeight);
    return dist;
}

// The axis of a cylinder hit shape: its ends pulled in by 0.8 of its radius.
void CylinderAxis(const HitShape& shape, S_VECTOR4& top, S_VECTOR4& bottom) {
    const float radius = shape.params[0];
    const float height = shape.params[1];
    const float* origin = shape.placement.m[3];
    // Built along world y from the origin row alone, so any rotation in the placement is ignored.
    // The w of 1 is needed by SegmentOverlapsBox, which multiplies the box origin by it.
    top = {origin[0], origin[1] + height * 0.5f - 0.8f * radius, origin[2], 1.0f};
    bottom = {origin[0], origin[1] - height * 0.5f + 0.8f * radius, origin[2], 1.0f};
}

// The separating-axis test of two oriented boxes, the attack box given in the body box's frame: `axes`
// holds the attack's axes (rows) and `centre` its centre relative to the body box's centre.
bool OrientedBoxesOverlap(const float (&bodyHalf)[3], const float (&attackHalf)[3], const float (&axes)[3][3],
                          const float (&centre)[3]) {
    // r[i][j]: body axis i against attack axis j.
    float r[3][3];
    // The absolute values project a box's half sizes onto an axis: the sum of half size times
    // |cosine| is the box's reach along it.
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = axes[j][i];
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    const float* t = centre;
    const float* ea = bodyHalf;
    const float* eb = attackHalf;
    // Body axes first: the boxes are apart if the centre distance along one exceeds the two
    // reaches together. The comparison is strict, so boxes that just touch count as overlapping.
    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb) return false;
    }
    // The same test along the attack box's axes, with the centre offset projected onto each of
    // them.
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + eb[j]) return false;
    }
    // The nine cross products of a body axis with an attack axis catch boxes that are separated
    // only edge to edge. For exactly parallel axes the cross product is zero and both sides
    // compare as 0 > 0, so that pair cannot report a false gap.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

bool BoxOverlapsBodyBox(const S_MATRIX44& attack, float length, float width, float height, const S_MATRIX44& body,
                        const BodyShapeDims& dims) {
    // All sizes arrive as full lengths and are halved here, so callers that store half sizes must
    // double them first.
    const float bodyHalf[3] = {dims.values[0] * 0.5f, dims.values[1] * 0.5f, dims.values[2] * 0.5f};
    const float attackHalf[3] = {length * 0.5f, width * 0.5f, height * 0.5f};
    // Both centres sit half a length along their x axis from their origin.
    S_VECTOR4 attackCentre = Add(Row(attack, 3), Scale(Row(attack, 0), attackHalf[0]));
    const S_VECTOR4 bodyCentre = Add(Row(body, 3), Scale(Row(body, 0), bodyHalf[0]));
    attackCentre = Sub(attackCentre, bodyCentre);
    float axes[3][3];
    float centre[3];
    for (int k = 0; k < 3; ++k) {
        // Projecting onto the body's rows expresses the centre offset and the attack axes in the
        // body's frame, where the body box is axis-aligned.
        centre[k] = Dot3Row(attackCentre, body.m[k]);
        for (int i = 0; i < 3; ++i) axes[i][k] = Dot3Row(Row(attack, i), body.m[k]);
    }
    return OrientedBoxesOverlap(bodyHalf, attackHalf, axes, centre);
}

// One 2D pass of the quad test on the coordinates (s, t) of each point; `inside` tells whether the
// centre lay inside all four edges.
bool QuadProjectionPasses(const S_VECTOR4 (&quad)[4], const S_VECTOR4& centre, float radius, int s, int t,
                          bool& inside) {
    auto at = [](const S_VECTOR4& v, int i) { return (&v.x)[i]; };
    // Twice the signed area of the first three corners, which gives the winding. The edge value e
    // below has the opposite sign for an inside point: the square (0,0), (1,0), (1,1), (0,1) gives
    // o = -1, and its middle gives e = 0.5 on the first edge. Agreement on all four edges means
    // inside only for a convex quad.
    const float o = (at(quad[1], t) - at(quad[0], t)) * (at(quad[2], s) - at(quad[0], s)) -
                    (at(quad[2], t) - at(quad[0], t)) * (at(quad[1], s) - at(quad[0], s));
    inside = true;
    // The loop ends at the first edge with the centre on its outer side; a centre exactly on an
    // edge line passes for that edge.
    for (int i = 0; i < 4 && inside; ++i) {
        const S_VECTOR4& a = quad[i];
        const S_VECTOR4& b = quad[(i + 1) % 4];
        const float e = (at(centre, t) - at(a, t)) * (at(b, s) - at(a, s)) - (at(b, t) - at(a, t)) * (at(centre, s) - at(a, s));
        inside = e == 0.0f || (e < 0.0f && o >= 0.0f) || (e > 0.0f && o < 0.0f);
    }
    if (inside) return true;
    const float r2 = radius * radius;
    for (int i = 0; i < 4; ++i) {
        const S_VECTOR4& a = quad[i];
        const S_VECTOR4& b = quad[(i + 1) % 4];
        const float ax = at(a, s) - at(centre, s);
        const float at2 = at(a, t) - at(centre, t);
        const float bx = at(b, s) - at(centre, s);
        const float bt = at(b, t) - at(centre, t);
        // Corners are tested before the edge projection, so the two skips below lose nothing: a
        // very short edge, or a centre whose projection falls past an end, has its nearest point
        // at a corner.
        if (r2 >= ax * ax + at2 * at2 || r2 >= bx * bx + bt * bt) return true;
        const float es = at(b, s) - at(a, s);
        const float et = at(b, t) - at(a, t);
        const float len = es * es + et * et;
        if (len < kHitEpsilon2D) continue;
        const float u = ((at(centre, s) - at(a, s)) * es + (at(centre, t) - at(a, t)) * et) / len;
        if (u < 0.0f || u > 1.0f) continue;
        const float ds = at(a, s) + u * es - at(centre, s);
        const float dt = at(a, t) + u * et - at(centre, t);
        if (r2 >= ds * ds + dt * dt) return true;
    }
    return false;
}

}  // namespace

bool SegmentOverlapsBox(const S_VECTOR4& s1, const S_VECTOR4& s2, float radius, const S_MATRIX44& box, float length,
                        float width, float height) {
    const S_VECTOR4 origin = Row(box, 3);
    float m[3];
    float d[3];
    for (int k = 0; k < 3; ++k) {
        const float originTerm = Dot3Row(origin, box.m[k]);
        // Subtracting the projected origin times w turns the end into box coordinates, which is
        // right only for ends whose w is 1, as both axis helpers supply.
        const float u1 = Dot3Row(s1, box.m[k]) - originTerm * s1.w;
        const float u2 = Dot3Row(s2, box.m[k]) - originTerm * s2.w;
        m[k] = (u1 + u2) * 0.5f;
        // d is half the segment, taken from the same unshifted m as u1. The recentring of m[0]
        // must stay after this loop, or d[0] would be off by half the length.
        d[k] = m[k] - u1;
    }
    // The radius is added to each half size instead of rounding the corners, so near a box corner
    // the test accepts slightly more than a true capsule would. Length 4 with radius 0.5 gives a
    // half size of 2.5.
    const float e[3] = {length * 0.5f + radius, width * 0.5f + radius, height * 0.5f + radius};
    m[0] -= length * 0.5f;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(m[k]) > std::fabs(d[k]) + e[k]) return false;
    }
    const float ad[3] = {std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])};
    // The three remaining axes are the segment's direction crossed with each box axis. For a
    // zero-length segment they compare 0 > 0 and the test reduces to a point in the enlarged box.
    if (std::fabs(d[2] * m[1] - d[1] * m[2]) > e[1] * ad[2] + e[2] * ad[1]) return false;
    if (std::fabs(d[0] * m[2] - d[2] * m[0]) > e[2] * ad[0] + e[0] * ad[2]) return false;
    if (std::fabs(d[1] * m[0] - d[0] * m[1]) > e[1] * ad[0] + e[0] * ad[1]) return false;
    return true;
}

bool HitShape::OverlapsCapsule(const S_VECTOR4& centre, float radius, float height) const {
    S_VECTOR4 upper;
    S_VECTOR4 lower;
    CapsuleAxis(centre, radius, height, upper, lower);
    const S_VECTOR4 origin = Row(placement, 3);
    // The meaning of params depends on the type: full length, width and height for a box; previous
    // centre in 0 to 3 and radius in 4 for a swept sphere; radius and height for a cylinder;
    // previous placement in 0 to 15, then two local corners, for a swept box.
    switch (type) {
        case HitShapeBox:
            return SegmentOverlapsBox(upper, lower, radius, placement, params[0], params[1], params[2]);
        case HitShapeSweptSphere: {
            // From the centre of the frame before against the lower axis point to the current centre
            // against the upper one.
            const S_VECTOR4 previous = {params[0], params[1], params[2], params[3]};
            // Besides the sphere's own movement, motion includes the axis from lower to upper, so
            // the separation ends at origin - upper when t reaches 1. One quadratic thus covers a
            // target point that slides up the axis during the step.
            const S_VECTOR4 motion = Add(Sub(previous, origin), Sub(upper, lower));
            return SweptSphereHits(Sub(previous, lower), motion, params[4] + radius);
        }
        case HitShapeCylinder: {
            // The capsule is treated as an upright cylinder of its full height. Heights 2 and 1.8
            // allow a vertical offset of up to 1.9, with touching accepted, while the horizontal
            // test below rejects exact touching.
            if (std::fabs(centre.y - origin.y) > (params[1] + height) * 0.5f) return false;
            const float dx = centre.x - origin.x;
            const float dz = centre.z - origin.z;
            const float reach = params[0] + radius;
            return reach * reach > dx * dx + dz * dz;
        }
        case HitShapeSweptBox: {
            // The second corner doubles as the box size: its x is the length, its y and z the half
            // width and half height. The halves are doubled because SegmentOverlapsBox takes full
            // sizes.
            if (SegmentOverlapsBox(upper, lower, radius, placement, params[20], 2.0f * params[21], 2.0f * params[22]))
                return true;
            S_MATRIX44 previous;
            for (int i = 0; i < 16; ++i) previous.m[i / 4][i % 4] = params[i];
            const S_VECTOR4 cornerA = {params[16], params[17], params[18], params[19]};
            const S_VECTOR4 cornerB = {params[20], params[21], params[22], params[23]};
            // The corners go round the outline: first and second corner in the previous placement,
            // then second and first in the current one. Any crossed order would break the inside
            // test, which needs a convex outline.
            const S_VECTOR4 quad[4] = {Transform(cornerA, previous), Transform(cornerB, previous),
                                       Transform(cornerB, placement), Transform(cornerA, placement)};
            S_VECTOR4 contact;
            // The area swept between the two placements is tested against a sphere at the
            // capsule's centre, so the height plays no part here, and the contact point is
            // discarded.
            return QuadOverlapsSphere(quad, centre, radius, contact);
        }
    }
    return false;
}

bool HitShape::OverlapsSphere(const S_VECTOR4& centre, float radius) const {
    const S_VECTOR4 origin = Row(placement, 3);
    switch (type) {
        case HitShapeBox:
            // Width and height are halved here, unlike in the swept box case below, whose params
            // already hold halves. Exact touching does not count in either.
            return radius * radius > SquaredDistanceToBox(centre, placement, params[0], params[1] * 0.5f,
                                                          params[2] * 0.5f);
        case HitShapeSweptSphere: {
            const S_VECTOR4 previous = {params[0], params[1], params[2], params[3]};
            // Previous minus current centre is the sign SweptSphereHits expects, since it
            // subtracts motion from the offset.
            return SweptSphereHits(Sub(previous, centre), Sub(previous, origin), params[4] + radius);
        }
        case HitShapeCylinder: {
            S_VECTOR4 top;
            S_VECTOR4 bottom;
            CylinderAxis(*this, top, bottom);
            const S_VECTOR4 axis = Sub(bottom, top);
            const S_VECTOR4 fromTop = Sub(centre, top);
            const float v = Dot3(fromTop, axis);
            const float axisSq = Dot3(axis, axis);
            float distSq;
            // v places the centre along the axis, scaled by the squared axis length, so 0 is the
            // top and axisSq the bottom. A zero-length axis gives v = 0 and is caught here, before
            // the division.
            if (v <= 0.0f) {
                distSq = Dot3(fromTop, fromTop);
            } else if (v >= axisSq) {
                const S_VECTOR4 fromBottom = Sub(centre, bottom);
                distSq = Dot3(fromBottom, fromBottom);
            } else {
                // Pythagoras: the squared distance to the top less the squared part along the
                // axis. For axis (0,-2,0) and fromTop (1,-1,0), v = 2 and axisSq = 4, leaving 2 -
                // 1 = 1.
                distSq = Dot3(fromTop, fromTop) - v * v / axisSq;
            }
            const float reach = params[0] + radius;
            return distSq < reach * reach;
        }
        case HitShapeSweptBox:
            return radius * radius > SquaredDistanceToBox(centre, placement, params[20], params[21], params[22]);
    }
    return false;
}

bool HitShape::OverlapsBodyBox(const S_MATRIX44& body, const BodyShapeDims& dims) const {
    switch (type) {
        case HitShapeBox:
            return BoxOverlapsBodyBox(placement, params[0], params[1], params[2], body, dims);
        case HitShapeSweptSphere: {
            // The current centre only, not the sweep.
            const float distSq = SquaredDistanceToBox(Row(placement, 3), body, dims.values[0], dims.values[1] * 0.5f,
                                                      dims.values[2] * 0.5f);
            return params[4] * params[4] > distSq;
        }
        case HitShapeCylinder: {
            S_VECTOR4 top;
            S_VECTOR4 bottom;
            CylinderAxis(*this, top, bottom);
            // The roles are swapped: the attack's axis becomes the segment and the target's box is
            // the one enlarged by the attack's radius.
            return SegmentOverlapsBox(top, bottom, params[0], body, dims.values[0], dims.values[1], dims.values[2]);
        }
        case HitShapeSweptBox:
            // As its current box, like every other test of a swept box; otherwise no box row could ever
            // strike a box body.
            return BoxOverlapsBodyBox(placement, params[20], 2.0f * params[21], 2.0f * params[22], body, dims);
    }
    return false;
}

bool QuadOverlapsSphere(const S_VECTOR4 (&quad)[4], const S_VECTOR4& centre, float radius, S_VECTOR4& contact) {
    constexpr int kX = 0;
    constexpr int kY = 1;
    constexpr int kZ = 2;
    bool inside = false;
    // The volume test is replaced by flat views: the sphere must pass in XY or ZY, and also in XZ.
    // On failure contact is left unwritten.
    if (!QuadProjectionPasses(quad, centre, radius, kX, kY, inside) &&
        !QuadProjectionPasses(quad, centre, radius, kZ, kY, inside))
        return false;
    if (!QuadProjectionPasses(quad, centre, radius, kX, kZ, inside)) return false;
    // The XZ pass ran last and overwrote inside, so the choice rests on the top view alone: the
    // quad's first corner if the centre lies within that outline, otherwise the sphere's centre.
    contact = inside ? quad[0] : centre;
    return true;
}

void BodyShape::ClosestPoint(const S_VECTOR4& point, S_VECTOR4& out) const {
    const S_VECTOR4 origin = Row(placement, 3);
    // dims is dereferenced for a box or capsule and must be valid for them; a sphere uses the
    // radius field instead. For BodyShapeEnd, out stays unchanged.
    switch (type) {
        case BodyShapeBox: {
            const S_VECTOR4 rel = Sub(point, origin);
            const float x = Dot3Row(rel, placement.m[0]);
            // Local coordinates are clamped to the box, so with length 4 an x of 6 becomes 4 and a
            // negative x becomes 0. A point already inside comes back as itself, not moved to the
            // surface.
            const float along = x > 0.0f ? std::fmin(x, dims->values[0]) : 0.0f;
            const float halfWidth = dims->values[1] * 0.5f;
            const float halfHeight = dims->values[2] * 0.5f;
            const float y = std::fmax(-halfWidth, std::fmin(Dot3Row(rel, placement.m[1]), halfWidth));
            const float z = std::fmax(-halfHeight, std::fmin(Dot3Row(rel, placement.m[2]), halfHeight));
            out = Add(Add(Add(origin, Scale(Row(placement, 0), along)), Scale(Row(placement, 1), y)),
                      Scale(Row(placement, 2), z));
            return;
        }
        case BodyShapeSphere: {
            const S_VECTOR4 d = Sub(point, origin);
            const float lengthSq = Dot3(d, d);
            // The result lies on the surface even for a point inside the sphere. Almost at the
            // centre there is no usable direction to scale, so the origin is returned.
            out = lengthSq > kHitEpsilonSq ? Add(origin, Scale(d, radius / std::sqrt(lengthSq))) : origin;
            return;
        }
        case BodyShapeCapsule: {
            // Taken as an upright cylinder at the origin.
            const float capsuleRadius = dims->values[0];
            const float half = dims->values[1] * 0.5f;
            const float dy = std::fmax(-half, std::fmin(point.y - origin.y, half));
            // The zero y keeps the scaling horizontal; the clamped height is added afterwards.
            // With radius 0.5, height 2 and origin 0, the point (3,5,0) gives (0.5,1,0).
            const S_VECTOR4 d = {point.x - origin.x, 0.0f, point.z - origin.z, point.w - origin.w};
            const float lengthSq = d.x * d.x + d.z * d.z;
            if (lengthSq > kHitEpsilonSq) {
                out = Add(origin, Scale(d, capsuleRadius / std::sqrt(lengthSq)));
                out.y += dy;
            } else {
                out = origin;
                // On the axis no side direction exists, so the centre of the bottom or top face is
                // returned, the top when the heights are equal.
                out.y = point.y < origin.y ? origin.y - half : origin.y + half;
            }
            return;
        }
        case BodyShapeEnd:
            break;
    }
}

void ClosestPointsOfSegments(const S_VECTOR4& p0, const S_VECTOR4& p1, const S_VECTOR4& q0, const S_VECTOR4& q1,
                             S_VECTOR4& c1, S_VECTOR4& c2) {
    const S_VECTOR4 d1 = Sub(p1, p0);
    const S_VECTOR4 d2 = Sub(q1, q0);
    const S_VECTOR4 w = Sub(p0, q0);
    const float a = Dot3(d1, d1);
    const float e = Dot3(d2, d2);
    const float f = Dot3(d2, w);
    // A segment shortened to a point is handled first, because a and e are divisors further down.
    // The other segment then only needs the clamped projection of that point.
    if (a < kHitEpsilonSq) {
        c1 = p0;
        c2 = e < kHitEpsilonSq ? q0 : Add(q0, Scale(d2, Clamp01(f / e)));
        return;
    }
    const float c = Dot3(d1, w);
    if (e < kHitEpsilonSq) {
        c1 = Add(p0, Scale(d1, Clamp01(-c / a)));
        c2 = q0;
        return;
    }
    const float b = Dot3(d1, d2);
    const float denom = a * e - b * b;
    // The best s on the two infinite lines, clamped to the first segment. For nearly parallel
    // lines the denominator vanishes and the end p1 is taken as the starting choice.
    float s = denom > kHitEpsilonSq ? Clamp01((b * f - c * e) / denom) : 1.0f;
    // tn is t times e, so its range can be checked before dividing. If t must be clamped to an end
    // of the second segment, s is solved again for that fixed end. For p from (0,0,0) to (4,0,0)
    // and q from (1,1,0) to (1,3,0), tn = -2, so t = 0 and s = 4/16 = 0.25.
    const float tn = b * s + f;
    float t;
    if (tn < 0.0f) {
        t = 0.0f;
        s = Clamp01(-c / a);
    } else if (tn > e) {
        t = 1.0f;
        s = Clamp01((b - c) / a);
    } else {
        t = tn / e;
    }
    c1 = Add(p0, Scale(d1, s));
    c2 = Add(q0, Scale(d2, t));
}

// Heights are ignored and exact touching counts. The ends are tested first, so a very short
// segment or a projection outside 0 to 1 can return false at once. For a segment from (0,0) to
// (4,0) in x and z, centre (1,2) and radius 2, t = 0.25 and 4 >= 4 is a hit.
bool CircleTouchesSegmentXZ(const S_VECTOR4& centre, const S_VECTOR4& a, const S_VECTOR4& b, float radius) {
    const float r2 = radius * radius;
    const float ax = a.x - centre.x;
    const float az = a.z - centre.z;
    if (r2 >= ax * ax + az * az) return true;
    const float bx = b.x - centre.x;
    const float bz = b.z - centre.z;
    if (r2 >= bx * bx + bz * bz) return true;
    const float ex = b.x - a.x;
    const float ez = b.z - a.z;
    const float len = ex * ex + ez * ez;
    if (len < kHitEpsilon2D) return false;
    const float t = ((centre.x - a.x) * ex + (centre.z - a.z) * ez) / len;
    if (t < 0.0f || t > 1.0f) return false;
    const float dx = a.x + t * ex - centre.x;
    const float dz = a.z + t * ez - centre.z;
    return r2 >= dx * dx + dz * dz;
}

float DistancePointToSegment(const S_VECTOR4& a, const S_VECTOR4& b, const S_VECTOR4& point) {
    const S_VECTOR4 edge = Sub(b, a);
    const S_VECTOR4 rel = Sub(point, a);
    const float lengthSq = Dot3(edge, edge);
    if (lengthSq < kHitEpsilonSq) return std::sqrt(Dot3(rel, rel));
    // t is the projection as a fraction of the segment, and outside 0 to 1 the distance is taken
    // to the nearer end. From (0,0,0) to (4,0,0), the point (7,4,0) gives t = 1.75, so the result
    // is its distance to b, 5.
    const float t = Dot3(rel, edge) / lengthSq;
    if (t < 0.0f) return std::sqrt(Dot3(rel, rel));
    if (t >= 1.0f) {
        const S_VECTOR4 fromB = Sub(point, b);
        return std::sqrt(Dot3(fromB, fromB));
    }
    const S_VECTOR4 off = Sub(rel, Scale(edge, t));
    return std::sqrt(Dot3(off, off));
}
