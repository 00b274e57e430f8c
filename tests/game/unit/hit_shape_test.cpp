/*
 * Checks the overlap tests of hit volumes against capsules, spheres and body boxes, the segment,
 * quad and circle helpers beside them, closest points on body shapes, and the stepping of the
 * special gauge. Small builders pack each volume's dimensions into one flat params array next to a
 * placement matrix, and that layout has to agree with what the overlap methods read. Most tests
 * walk a table of cases, often in pairs just inside and just outside a limit, and print the case's
 * name on failure. The general segment-to-segment test compares with a brute-force search instead.
 */
#include "game/unit/hit_shape.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "math/math_constants.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

S_VECTOR4 Point(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Laid out for row vectors: three rows of local axes, then the position. A positive yaw turns
// local x towards negative z, so at kMathHalfPi the local point (50, 0, 0) lands at (0, 0, -50),
// up to rounding.
S_MATRIX44 Placement(float x, float y, float z, float yaw = 0.0f) {
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    return {{{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f}, {x, y, z, 1.0f}}};
}

// The placement marks the middle of one end face, not the box's centre: length runs forward along
// local x, while width and height are full sizes split evenly either side.
HitShape Box(const S_MATRIX44& at, float length, float width, float height) {
    HitShape shape{};
    shape.placement = at;
    shape.type = HitShapeBox;
    shape.params[0] = length;
    shape.params[1] = width;
    shape.params[2] = height;
    shape.params[3] = 1.0f;
    return shape;
}

// The placement carries the end of the movement and params[0..3] its start, so equal points give a
// still sphere. The radius follows at params[4].
HitShape SweptSphere(const S_VECTOR4& previous, const S_VECTOR4& current, float radius) {
    HitShape shape{};
    shape.placement = Placement(current.x, current.y, current.z);
    shape.type = HitShapeSweptSphere;
    shape.params[0] = previous.x;
    shape.params[1] = previous.y;
    shape.params[2] = previous.z;
    shape.params[3] = 1.0f;
    shape.params[4] = radius;
    return shape;
}

HitShape Cylinder(const S_VECTOR4& centre, float radius, float height) {
    HitShape shape{};
    shape.placement = Placement(centre.x, centre.y, centre.z);
    shape.type = HitShapeCylinder;
    shape.params[0] = radius;
    shape.params[1] = height;
    // This parameter holds the integer 1. Copying the bytes keeps its bit pattern, whereas a plain
    // assignment into the float array would convert it to 1.0f.
    const std::uint32_t one = 1;
    std::memcpy(&shape.params[2], &one, sizeof one);
    return shape;
}

// A box of length 100, half width and half height 10, moved from `previous` to `current`.
HitShape SweptBox(const S_MATRIX44& previous, const S_MATRIX44& current) {
    HitShape shape{};
    shape.placement = current;
    shape.type = HitShapeSweptBox;
    // The previous matrix fills params[0..15], so the two opposite local corners, lowest first and
    // each with w 1, have to start at index 16.
    std::memcpy(shape.params, &previous, sizeof previous);
    const float corners[8] = {0.0f, -10.0f, -10.0f, 1.0f, 100.0f, 10.0f, 10.0f, 1.0f};
    std::memcpy(&shape.params[16], corners, sizeof corners);
    return shape;
}

struct CapsuleCase {
    const char* name;
    HitShape shape;
    S_VECTOR4 centre;
    float radius;
    float height;
    bool hits;
};

// Capsule radius 10 against the box side at z 10 reaches to z 20, so 19 hits and 20.5 misses. The
// cylinder's two limits differ: exactly at the radii sum, 10 + 6 = 16, there is no hit, but
// exactly at the sum of half heights, 50 + 30 = 80, there is.
TEST(HitShapeTest, OverlapsCapsuleByShapeType) {
    const S_MATRIX44 origin = Placement(0.0f, 0.0f, 0.0f);
    // For the pulled-in end the box bottoms lie at 96.5 and 95.5, either side of the capsule's
    // reach of 96. A sphere that starts at z 20, outside the joint reach of 15, and moves off does
    // not hit. The swept box also covers the space between its frames: at z 25 a capsule of radius
    // 1 touches neither the box ending at z 10 nor the one starting at z 40, yet it is hit.
    const CapsuleCase cases[] = {
        // Box spans x 0..100, y and z -10..10.
        {"box inside", Box(origin, 100, 20, 20), Point(50, 0, 0), 10, 100, true},
        {"box near side", Box(origin, 100, 20, 20), Point(50, 0, 19), 10, 100, true},
        {"box beyond side", Box(origin, 100, 20, 20), Point(50, 0, 20.5f), 10, 100, false},
        {"box behind its origin", Box(origin, 100, 20, 20), Point(-10.5f, 0, 0), 10, 100, false},
        // Axis ends pulled in by 0.8 r: a capsule of height 180, radius 30 reaches y 66 + 30 above its centre.
        {"box above pulled-in end", Box(Placement(0, 106.5f, 0), 100, 20, 20), Point(50, 0, 0), 30, 180, false},
        {"box at pulled-in end", Box(Placement(0, 105.5f, 0), 100, 20, 20), Point(50, 0, 0), 30, 180, true},
        {"still sphere already overlapping", SweptSphere(Point(0, 0, 0), Point(0, 0, 0), 5), Point(0, 0, 14.5f), 10,
         16, true},
        {"still sphere apart", SweptSphere(Point(0, 0, 0), Point(0, 0, 0), 5), Point(0, 0, 15.5f), 10, 16, false},
        {"sphere sweeping through", SweptSphere(Point(0, 0, -100), Point(0, 0, 100), 5), Point(0, 0, 0), 10, 16, true},
        {"sphere stopping short", SweptSphere(Point(0, 0, -100), Point(0, 0, -20), 5), Point(0, 0, 0), 10, 16, false},
        {"sphere moving away", SweptSphere(Point(0, 0, 20), Point(0, 0, 100), 5), Point(0, 0, 0), 10, 16, false},
        // Height 10 < 1.6 r: the upper axis point (y -3) lies below the lower (y 3), and the sweep of a still
        // sphere runs along D -> U; it just touches at parameter 1.
        {"crossed ends kept", SweptSphere(Point(0, -14, 0), Point(0, -14, 0), 1), Point(0, 0, 0), 10, 10, true},
        {"cylinder within radii", Cylinder(Point(0, 0, 0), 10, 100), Point(15, 0, 0), 6, 60, true},
        {"cylinder at radii sum", Cylinder(Point(0, 0, 0), 10, 100), Point(16, 0, 0), 6, 60, false},
        {"cylinder at height sum", Cylinder(Point(0, 0, 0), 10, 100), Point(0, 80, 0), 6, 60, true},
        {"cylinder above height sum", Cylinder(Point(0, 0, 0), 10, 100), Point(0, 80.5f, 0), 6, 60, false},
        {"swept box current box", SweptBox(origin, Placement(0, 0, 50)), Point(50, 0, 50), 1, 4, true},
        {"swept box between frames", SweptBox(origin, Placement(0, 0, 50)), Point(50, 0, 25), 1, 4, true},
        {"swept box beyond", SweptBox(origin, Placement(0, 0, 50)), Point(50, 0, 100), 1, 4, false},
        {"swept box beside", SweptBox(origin, Placement(0, 0, 50)), Point(150, 0, 25), 1, 4, false},
    };
    for (const CapsuleCase& c : cases)
        EXPECT_EQ(c.shape.OverlapsCapsule(c.centre, c.radius, c.height), c.hits) << c.name;
    // The capsule's centre is inside this box, so HitShapeBox would report a hit. An unknown type
    // value must answer false rather than fall back to some shape's test.
    HitShape unknown = Box(origin, 100, 20, 20);
    unknown.type = static_cast<HitShapeType>(7);
    EXPECT_FALSE(unknown.OverlapsCapsule(Point(50, 0, 0), 10, 100));
}

struct SphereCase {
    const char* name;
    HitShape shape;
    S_VECTOR4 centre;
    float radius;
    bool hits;
};

// Unlike the capsule test, this one takes a swept box at its current placement only: at z 50 it
// covers 40 to 60, so a sphere at 62 with radius 2.5 hits, while one at 25 does not. A swept
// sphere still covers its path.
TEST(HitShapeTest, OverlapsSphereByShapeType) {
    const S_MATRIX44 origin = Placement(0.0f, 0.0f, 0.0f);
    // The cylinder's axis top at y 42 is 18 below the sphere centre at y 60, so the joint reach 10
    // + 7.5 misses and 10 + 8.5 hits.
    const SphereCase cases[] = {
        // Local x runs from 0: a point at x = -0.1 lies 0.1 outside, and the comparison is strict.
        {"box just outside its origin", Box(origin, 100, 20, 20), Point(-0.1f, 0, 0), 0.09f, false},
        {"box reached past its origin", Box(origin, 100, 20, 20), Point(-0.1f, 0, 0), 0.11f, true},
        {"box past its length", Box(origin, 100, 20, 20), Point(103, 0, 0), 2.9f, false},
        {"box turned", Box(Placement(0, 0, 0, kMathHalfPi), 100, 20, 20), Point(0, 0, -50), 1, true},
        {"still sphere", SweptSphere(Point(0, 0, 0), Point(0, 0, 0), 5), Point(0, 0, 7), 2.5f, true},
        {"still sphere short", SweptSphere(Point(0, 0, 0), Point(0, 0, 0), 5), Point(0, 0, 7), 1.5f, false},
        {"sweep through", SweptSphere(Point(0, 0, 0), Point(0, 0, 100), 5), Point(0, 0, 50), 1, true},
        {"passed through and moving away", SweptSphere(Point(0, 0, 60), Point(0, 0, 100), 5), Point(0, 0, 50), 1,
         false},
        {"cylinder side", Cylinder(Point(0, 0, 0), 10, 100), Point(14, 0, 0), 4.5f, true},
        {"cylinder beside", Cylinder(Point(0, 0, 0), 10, 100), Point(15, 0, 0), 4.5f, false},
        // Axis top at 50 - 8 = 42: a sphere above it is measured from that point.
        {"cylinder above its top", Cylinder(Point(0, 0, 0), 10, 100), Point(0, 60, 0), 7.5f, false},
        {"cylinder near its top", Cylinder(Point(0, 0, 0), 10, 100), Point(0, 60, 0), 8.5f, true},
        {"swept box as current box", SweptBox(origin, Placement(0, 0, 50)), Point(50, 0, 62), 2.5f, true},
        {"swept box not between frames", SweptBox(origin, Placement(0, 0, 50)), Point(50, 0, 25), 2.5f, false},
    };
    for (const SphereCase& c : cases) EXPECT_EQ(c.shape.OverlapsSphere(c.centre, c.radius), c.hits) << c.name;
}

// Against a body box a swept shape counts only where it is now: the sphere that went from x -100
// to 100 crossed the body, but it ends 60 past the far face at x 40 and misses.
TEST(HitShapeTest, OverlapsBodyBoxByShapeType) {
    // The body also starts at its placement and runs 40 along local x. Turned by 45 degrees it
    // heads towards negative z, and its farthest corner lies (40 + 10) * 0.707 = 35.4 that way:
    // from z 20.5 it reaches -14.9, into the box, while from z 60 it stops at 24.6, clear of the
    // side at 10.
    const BodyShapeDims dims = {{40.0f, 20.0f, 20.0f}};
    struct Case {
        const char* name;
        HitShape shape;
        S_MATRIX44 body;
        bool hits;
    } const cases[] = {
        {"boxes overlapping", Box(Placement(0, 0, 0), 100, 20, 20), Placement(90, 0, 0), true},
        {"boxes end to end", Box(Placement(0, 0, 0), 100, 20, 20), Placement(100.5f, 0, 0), false},
        {"boxes side by side", Box(Placement(0, 0, 0), 100, 20, 20), Placement(30, 0, 20.5f), false},
        // Turned by 45 degrees the body's corner reaches 14.1 sideways from its axis.
        {"turned body near", Box(Placement(0, 0, 0), 100, 20, 20), Placement(30, 0, 20.5f, kMathPi / 4), true},
        {"turned body clear", Box(Placement(0, 0, 0), 100, 20, 20), Placement(30, 0, 60, kMathPi / 4), false},
        {"sphere current centre in", SweptSphere(Point(500, 0, 0), Point(20, 0, 14), 5), Placement(0, 0, 0), true},
        {"sphere sweep ignored", SweptSphere(Point(-100, 0, 0), Point(100, 0, 0), 5), Placement(0, 0, 0), false},
        {"cylinder through", Cylinder(Point(20, 0, 0), 10, 100), Placement(0, 0, 0), true},
        {"cylinder beside", Cylinder(Point(20, 0, 25), 10, 100), Placement(0, 0, 0), false},
        {"swept box on body", SweptBox(Placement(0, 0, -500), Placement(0, 0, 0)), Placement(50, 0, 0), true},
        {"swept box apart", SweptBox(Placement(0, 0, -500), Placement(0, 0, 0)), Placement(50, 0, 31), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shape.OverlapsBodyBox(c.body, dims), c.hits) << c.name;
}

// The three sizes are full extents, so 10 in z puts the faces at 5 either side. A segment whose
// near end is at z 7 is then 2 away, which radius 2.0 reaches and 1.99 does not.
TEST(HitShapeTest, SegmentOverlapsBoxIsStrict) {
    const S_MATRIX44 box = Placement(0.0f, 0.0f, 0.0f);
    // A diagonal segment that passes the box's corner: only the cross-product axes separate it.
    EXPECT_FALSE(SegmentOverlapsBox(Point(-20, 0, 45), Point(45, 0, -20), 1.0f, box, 10, 10, 10));
    EXPECT_TRUE(SegmentOverlapsBox(Point(-20, 0, 20), Point(20, 0, -20), 1.0f, box, 10, 10, 10));
    // Only a gap strictly wider than the radius separates: touching counts.
    EXPECT_FALSE(SegmentOverlapsBox(Point(5, 0, 7), Point(5, 0, 9), 1.99f, box, 10, 10, 10));
    EXPECT_TRUE(SegmentOverlapsBox(Point(5, 0, 7), Point(5, 0, 9), 2.0f, box, 10, 10, 10));
}

TEST(HitShapeTest, QuadOverlapsSphereGivesItsContact) {
    // Upright quad spanning x 0..10, y 0..10 at z 0.
    const S_VECTOR4 quad[4] = {Point(0, 0, 0), Point(10, 0, 0), Point(10, 10, 0), Point(0, 10, 0)};
    S_VECTOR4 contact{};
    // Flat seen from above: its (x, z) projection is a segment, reached only within the radius.
    EXPECT_TRUE(QuadOverlapsSphere(quad, Point(5, 5, 1), 1.5f, contact));
    // The contact's z equals that of the sphere's centre, not the quad's plane at 0.
    EXPECT_FLOAT_EQ(contact.z, 1.0f);
    EXPECT_FALSE(QuadOverlapsSphere(quad, Point(5, 5, 2), 1.5f, contact));
    EXPECT_FALSE(QuadOverlapsSphere(quad, Point(15, 5, 3), 2.0f, contact));
    // A ground quad with the centre inside it seen from above: the contact is its first corner.
    const S_VECTOR4 ground[4] = {Point(0, 0, 0), Point(10, 0, 0), Point(10, 0, 10), Point(0, 0, 10)};
    // Cleared so that the w of 1 checked below must come from this call and not from the hit
    // above.
    contact = {};
    EXPECT_TRUE(QuadOverlapsSphere(ground, Point(5, 0.5f, 5), 1.0f, contact));
    EXPECT_FLOAT_EQ(contact.x, 0.0f);
    EXPECT_FLOAT_EQ(contact.w, 1.0f);
}

// The dimensions are read by type: the box's 40, 20, 10 are full x, y and z sizes, giving world
// limits x 100 to 140, y -10 to 10 and z -5 to 5, while the capsule's 5 and 60 are radius and full
// height. The sphere has no dimensions and uses the radius in the shape itself.
TEST(HitShapeTest, BodyShapeClosestPoint) {
    const BodyShapeDims boxDims = {{40.0f, 20.0f, 10.0f}};
    const BodyShapeDims capsuleDims = {{5.0f, 60.0f, 0.0f}};
    BodyShape box{Placement(100, 0, 0), &boxDims, 0.0f, BodyShapeBox};
    BodyShape sphere{Placement(0, 50, 0), nullptr, 4.0f, BodyShapeSphere};
    BodyShape capsule{Placement(0, 0, 0), &capsuleDims, 0.0f, BodyShapeCapsule};
    // A point inside the sphere is pushed out to the surface, except at the exact centre, where no
    // direction exists and the centre itself comes back. The capsule answers like a flat-ended
    // cylinder: (20, 50, 0) gives x 5 and y 30. A point on its axis has no sideways direction
    // either, so it goes to the end on its own side: y -5 gives -30.
    struct Case {
        const char* name;
        const BodyShape* shape;
        S_VECTOR4 point;
        S_VECTOR4 expected;
    } const cases[] = {
        {"box clamped", &box, Point(200, 30, -20), Point(140, 10, -5)},
        {"box behind its origin", &box, Point(50, 3, 2), Point(100, 3, 2)},
        {"sphere outside", &sphere, Point(0, 50, 10), Point(0, 50, 4)},
        {"sphere from inside", &sphere, Point(1, 50, 0), Point(4, 50, 0)},
        {"sphere at its centre", &sphere, Point(0, 50, 0), Point(0, 50, 0)},
        {"capsule side", &capsule, Point(20, 50, 0), Point(5, 30, 0)},
        {"capsule on axis below", &capsule, Point(0, -5, 0), Point(0, -30, 0)},
        {"capsule on axis above", &capsule, Point(0, 5, 0), Point(0, 30, 0)},
    };
    for (const Case& c : cases) {
        S_VECTOR4 out{};
        c.shape->ClosestPoint(c.point, out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f) << c.name;
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f) << c.name;
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f) << c.name;
        EXPECT_NEAR(out.w, c.expected.w, 1e-4f) << c.name;
    }
    // This type has no surface, so the output keeps what the caller put there.
    const BodyShape end{Placement(0, 0, 0), nullptr, 0.0f, BodyShapeEnd};
    S_VECTOR4 untouched = Point(7, 7, 7);
    end.ClosestPoint(Point(0, 0, 0), untouched);
    EXPECT_FLOAT_EQ(untouched.x, 7.0f);
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

S_VECTOR4 Lerp(const S_VECTOR4& a, const S_VECTOR4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
}

// A grid of samples can only overestimate the smallest distance, so the result may be shorter than
// best but not longer beyond the tolerance. Points off their segments could fake a short distance,
// hence the two length checks.
TEST(HitShapeTest, ClosestPointsOfSegmentsMatchesBruteForce) {
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // Drops the low bits, which repeat with short periods in a generator modulo a power of
        // two. The remainder 0 to 2000 becomes -100 to 100 in steps of 0.1; 1500 gives 50.
        return static_cast<float>((state >> 16) % 2001) * 0.1f - 100.0f;
    };
    for (int round = 0; round < 200; ++round) {
        const S_VECTOR4 p0 = Point(next(), next(), next());
        const S_VECTOR4 p1 = Point(next(), next(), next());
        const S_VECTOR4 q0 = Point(next(), next(), next());
        const S_VECTOR4 q1 = Point(next(), next(), next());
        S_VECTOR4 c1;
        S_VECTOR4 c2;
        ClosestPointsOfSegments(p0, p1, q0, q1, c1, c2);
        float best = 1e30f;
        constexpr int kSteps = 200;
        for (int i = 0; i <= kSteps; ++i) {
            const S_VECTOR4 a = Lerp(p0, p1, static_cast<float>(i) / kSteps);
            for (int j = 0; j <= kSteps; ++j)
                best = std::fmin(best, Distance(a, Lerp(q0, q1, static_cast<float>(j) / kSteps)));
        }
        const float found = Distance(c1, c2);
        EXPECT_LE(found, best + 1e-3f) << "round " << round;
        // Both points lie on their segments.
        EXPECT_NEAR(Distance(p0, c1) + Distance(c1, p1), Distance(p0, p1), 1e-2f) << "round " << round;
        EXPECT_NEAR(Distance(q0, c2) + Distance(c2, q1), Distance(q0, q1), 1e-2f) << "round " << round;
    }
}

// Where many pairs are equally near, one fixed answer is expected: the first two segments are 1
// apart at each x from 0 to 10, and the pair at x 10 is wanted. Zero-length segments have a
// squared length of 0, so a result here also shows that nothing was divided by it.
TEST(HitShapeTest, ClosestPointsOfSegmentsEdgeCases) {
    struct Case {
        const char* name;
        S_VECTOR4 p0, p1, q0, q1, c1, c2;
    } const cases[] = {
        {"parallel: far end of the first", Point(0, 0, 0), Point(10, 0, 0), Point(0, 1, 0), Point(10, 1, 0),
         Point(10, 0, 0), Point(10, 1, 0)},
        {"parallel, clamps move it back", Point(0, 0, 0), Point(10, 0, 0), Point(-20, 1, 0), Point(-10, 1, 0),
         Point(0, 0, 0), Point(-10, 1, 0)},
        {"first is a point", Point(5, 5, 0), Point(5, 5, 0), Point(0, 0, 0), Point(10, 0, 0), Point(5, 5, 0),
         Point(5, 0, 0)},
        {"second is a point", Point(0, 0, 0), Point(10, 0, 0), Point(20, 3, 0), Point(20, 3, 0), Point(10, 0, 0),
         Point(20, 3, 0)},
        {"both points", Point(1, 1, 1), Point(1, 1, 1), Point(2, 2, 2), Point(2, 2, 2), Point(1, 1, 1),
         Point(2, 2, 2)},
    };
    for (const Case& c : cases) {
        S_VECTOR4 c1;
        S_VECTOR4 c2;
        ClosestPointsOfSegments(c.p0, c.p1, c.q0, c.q1, c1, c2);
        EXPECT_LT(Distance(c1, c.c1), 1e-4f) << c.name;
        EXPECT_LT(Distance(c2, c.c2), 1e-4f) << c.name;
    }
}

// Height is ignored: the circle at y 99 touches a segment at y 0. In the short cases each end is
// sqrt(0.015^2 + 0.5^2) = 0.50022 away, so radius 0.5001 misses and 0.5003 touches.
TEST(HitShapeTest, CircleTouchesSegmentXZ) {
    struct Case {
        const char* name;
        S_VECTOR4 centre, a, b;
        float radius;
        bool touches;
    } const cases[] = {
        {"near the middle", Point(0.5f, 99, 0.5f), Point(0, 0, 0), Point(1, 0, 0), 0.5001f, true},
        {"beside the middle", Point(0.5f, 0, 0.6f), Point(0, 0, 0), Point(1, 0, 0), 0.5f, false},
        {"at an end", Point(1.2f, 0, 0), Point(0, 0, 0), Point(1, 0, 0), 0.21f, true},
        {"past an end", Point(1.5f, 0, 0.1f), Point(0, 0, 0), Point(1, 0, 0), 0.2f, false},
        // Shorter than sqrt(1.1920929e-3): only its ends count, though the middle is within reach.
        {"short segment's middle", Point(0.015f, 0, 0.5f), Point(0, 0, 0), Point(0.03f, 0, 0), 0.5001f, false},
        {"short segment's end", Point(0.015f, 0, 0.5f), Point(0, 0, 0), Point(0.03f, 0, 0), 0.5003f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(CircleTouchesSegmentXZ(c.centre, c.a, c.b, c.radius), c.touches) << c.name;
}

// The offsets from the nearest point are 3 and 4, giving 5 each time. Points beyond an end are
// measured from that end: (13, 0, 4) from (10, 0, 0). With zero length the shared end point is
// used.
TEST(HitShapeTest, DistancePointToSegment) {
    struct Case {
        const char* name;
        S_VECTOR4 a, b, point;
        float distance;
    } const cases[] = {
        {"beside", Point(0, 0, 0), Point(10, 0, 0), Point(5, 3, 4), 5.0f},
        {"before the start", Point(0, 0, 0), Point(10, 0, 0), Point(-3, 4, 0), 5.0f},
        {"past the end", Point(0, 0, 0), Point(10, 0, 0), Point(13, 0, 4), 5.0f},
        {"zero length", Point(1, 1, 1), Point(1, 1, 1), Point(1, 4, 5), 5.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(DistancePointToSegment(c.a, c.b, c.point), c.distance) << c.name;
}

TEST(AdvanceGaugeTest, StepsTheSpecialGauge) {
    // The gauge is the accumulator cut to a whole number, with a small allowance that lets 0.9999
    // count as 1. A falling gauge stays at 1 while something is left: 1.5 - 1 = 0.5 still gives 1.
    // Dropping below zero from 1 resets the accumulator to 0, but a gauge already at 0 lets it go
    // to -4. With a maximum of 0 the step is not added at all.
    struct Case {
        const char* name;
        std::int16_t maximum;
        std::int16_t value;
        float accumulator;
        float step;
        std::int16_t valueAfter;
        float accumulatorAfter;
        bool reachedFlag;
    } const cases[] = {
        {"maximum 0", 0, 0, 0.0f, 5.0f, 0, 0.0f, false},
        {"rounding allowance", 10, 0, 0.9998f, 0.0001f, 1, 0.9999f, false},
        {"negative step keeps 1", 10, 2, 1.5f, -1.0f, 1, 0.5f, false},
        {"negative step empties", 10, 1, 0.5f, -1.0f, 0, 0.0f, false},
        {"reaches the maximum", 10, 9, 9.5f, 1.0f, 10, 10.0f, true},
        {"stays at the maximum", 10, 10, 10.0f, 3.0f, 10, 10.0f, false},
        {"clamped below", 10, 0, 0.0f, -4.0f, 0, -4.0f, false},
    };
    for (const Case& c : cases) {
        CUnitStatus status{};
        status.specialGaugeMax = c.maximum;
        status.specialGauge = c.value;
        status.specialGaugeAccumulator = c.accumulator;
        EXPECT_EQ(AdvanceGauge(status, c.step), c.valueAfter) << c.name;
        EXPECT_EQ(status.specialGauge, c.valueAfter) << c.name;
        EXPECT_NEAR(status.specialGaugeAccumulator, c.accumulatorAfter, 1e-6f) << c.name;
        // The bit marks the step that arrives at the maximum; a gauge that was already full does
        // not raise it again.
        EXPECT_EQ((status.statusFlags.words[0] & 0x10) != 0, c.reachedFlag) << c.name;
    }
}

}  // namespace
