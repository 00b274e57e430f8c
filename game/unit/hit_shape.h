// The hit volume of an attack, the hurt volumes of a unit model, and the overlap, distance and
// closest-point tests between them and the battle's simple targets. All tests are pure and allocate nothing.
#pragma once

#include <cstdint>

#include "math/math_types.h"

// Conventions: points carry w = 1 and y is up. A placement is row-vector form (rows 0 to 2 the local axes,
// row 3 the origin) with orthonormal axes. A box of length L, width W and height H spans local x from 0 to
// L, local y from -W/2 to W/2 and local z from -H/2 to H/2.

// Below this squared length a 3D vector counts as zero.
inline constexpr float kHitEpsilonSq = 1.1920929e-5f;
// Below this squared length a 2D edge counts as a point.
inline constexpr float kHitEpsilon2D = 1.1920929e-3f;

enum HitShapeType : std::int32_t {
    HitShapeBox = 0,
    HitShapeSweptSphere = 1,
    HitShapeCylinder = 2,
    HitShapeSweptBox = 3,
};

enum BodyShapeType : std::int32_t {
    BodyShapeBox = 0,
    BodyShapeSphere = 1,
    BodyShapeCapsule = 2,
    // A type of this value or more ends a model's shape list.
    BodyShapeEnd = 4,
};

// The three dimensions of a body shape: a box's length, width and height; a capsule's radius, length and,
// in the third word, the index of the placement row it lies along (an integer).
struct BodyShapeDims {
    float values[3];
};

// The hit volume of an attack. The parameters by type:
//  box:          P0..P2 length, width, height; P3 1.0
//  swept sphere: P0..P3 the centre of the frame before; P4 the radius
//  cylinder:     P0 radius, P1 height, P2 the integer 1
//  swept box:    P0..P15 the placement of the frame before; P16..P19 corner (0, -W/2, -H/2, 1);
//                P20..P23 corner (L, W/2, H/2, 1)
struct HitShape {
    zuno::S_MATRIX44 placement;
    float params[24];
    HitShapeType type;

    // Against the upright capsule of a hit record: centre, radius r and height h, its axis running between
    // the ends pulled in by 0.8 r (not by r).
    bool OverlapsCapsule(const zuno::S_VECTOR4& centre, float radius, float height) const;
    bool OverlapsSphere(const zuno::S_VECTOR4& centre, float radius) const;
    // Against a body box. A swept box is tested as its current box.
    bool OverlapsBodyBox(const zuno::S_MATRIX44& body, const BodyShapeDims& dims) const;
};
static_assert(sizeof(HitShape) == 164);

// One hurt volume of a unit model.
struct BodyShape {
    zuno::S_MATRIX44 placement;
    const BodyShapeDims* dims;
    float radius;  // the sphere's
    BodyShapeType type;

    // The point of the shape closest to `point` (a sphere's and a capsule's on their surface); other types
    // leave `out` untouched.
    void ClosestPoint(const zuno::S_VECTOR4& point, zuno::S_VECTOR4& out) const;
};

// Whether the segment S1 S2 inflated by r meets the box (placement, length, width, height). Strict
// comparisons, no tolerance.
bool SegmentOverlapsBox(const zuno::S_VECTOR4& s1, const zuno::S_VECTOR4& s2, float radius,
                        const zuno::S_MATRIX44& box, float length, float width, float height);
// Whether the quad Q0..Q3 meets the sphere, by its projections on (x, y) or (z, y), then on (x, z). The
// contact is Q0 when the centre lies inside the quad seen from above, else the centre.
bool QuadOverlapsSphere(const zuno::S_VECTOR4 (&quad)[4], const zuno::S_VECTOR4& centre, float radius,
                        zuno::S_VECTOR4& contact);
// The closest points c1 on P0 P1 and c2 on Q0 Q1; parallel segments answer the far end of the first.
void ClosestPointsOfSegments(const zuno::S_VECTOR4& p0, const zuno::S_VECTOR4& p1, const zuno::S_VECTOR4& q0,
                             const zuno::S_VECTOR4& q1, zuno::S_VECTOR4& c1, zuno::S_VECTOR4& c2);
// On the ground plane: x and z of each point are read.
bool CircleTouchesSegmentXZ(const zuno::S_VECTOR4& centre, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b,
                            float radius);
// A zero-length segment answers the distance to its first end.
float DistancePointToSegment(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b, const zuno::S_VECTOR4& point);
