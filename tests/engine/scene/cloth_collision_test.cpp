// Cloth collision shapes: substep motion, per-point normals and the discrete and continuous passes.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_collision.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using zuno::S_CLOTH_COLLIDER;
using zuno::S_CLOTH_COLLISION_SHAPE;
using zuno::S_CLOTH_CONTACT;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

S_MATRIX44 Placement(float scale, float tx, float ty, float tz) {
    S_MATRIX44 m = {};
    m.m[0][0] = scale;
    m.m[1][1] = scale;
    m.m[2][2] = scale;
    // Vectors are rows here, so the translation sits in the fourth row. The scale sets the size of
    // the shape: a sphere placed with scale 2 has radius 2.
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    m.m[3][2] = tz;
    m.m[3][3] = 1.0f;
    return m;
}

S_MATRIX44 TurnZ(float angle, float tx) {
    S_MATRIX44 m;
    const d3d9::D3DXVECTOR3 axis(0, 0, 1);
    // The call fills the whole matrix, so m needs no initial value, but the translation has to be
    // written afterwards. The cast relies on both types being sixteen floats in the same order.
    d3d9::D3DXMatrixRotationAxis(reinterpret_cast<d3d9::D3DXMATRIX*>(&m), &axis, angle);
    m.m[3][0] = tx;
    return m;
}

// A shape that stays where it is for one substep.
S_CLOTH_COLLISION_SHAPE Still(std::uint32_t type, const S_MATRIX44& placement) {
    // The collider's stored placement equals the one passed as the target below, so start and end
    // pose agree and the shape has no motion of its own. The 1 marks it as enabled.
    S_CLOTH_COLLIDER collider = {nullptr, nullptr, 1, placement};
    const S_MATRIX44 identity = Placement(1, 0, 0, 0);
    S_CLOTH_COLLISION_SHAPE record;
    zuno::BuildCollisionShape(&collider, 1.0f, 1.0f, 1, &identity, &placement, &record, type);
    return record;
}

void ExpectPoint(const S_VECTOR4& p, float x, float y, float z, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

TEST(ClothCollisionTest, MovingShapeReachesItsEndPoseOnTheLastSubstepAndHoldsIt) {
    const S_MATRIX44 start = Placement(1, 0, 0, 0);
    const S_MATRIX44 end = TurnZ(1.5f, 3.0f);
    const S_MATRIX44 identity = Placement(1, 0, 0, 0);
    for (const std::uint32_t n : {1u, 3u}) {
        // Building overwrites the stored placement, so each substep count needs a new collider
        // that begins at the start pose.
        S_CLOTH_COLLIDER collider = {nullptr, nullptr, 1, start};
        S_CLOTH_COLLISION_SHAPE record;
        zuno::BuildCollisionShape(&collider, 1.0f / n, 1.0f, n, &identity, &end, &record, zuno::kClothShapeSphere);
        EXPECT_EQ(std::memcmp(&collider.placement, &end, sizeof end), 0) << "the collider keeps the new placement";
        for (std::uint32_t k = 1; k <= n; ++k) {
            // Advancing comes before reading: after the k-th call the current pose is the one for
            // the end of substep k.
            zuno::AdvanceCollisionShape(&record);
            const S_MATRIX44& m = record.poses[record.current].placement;
            if (k == n) {
                // Compared bit for bit, so the last substep has to yield the given end placement
                // itself and not a sum of rounded increments.
                EXPECT_EQ(std::memcmp(&m, &end, sizeof end), 0) << n;
            } else {
                // Angle and translation both advance in equal parts: for n = 3 and k = 1 the angle
                // is 0.5 and x is 1.
                const float angle = 1.5f * k / n;
                EXPECT_NEAR(m.m[3][0], 3.0f * k / n, 1e-5f) << n << " " << k;
                EXPECT_NEAR(m.m[0][0], std::cos(angle), 1e-5f) << n << " " << k;
                EXPECT_NEAR(m.m[0][1], std::sin(angle), 1e-5f) << n << " " << k;
            }
        }
        // A pass more than the substeps keeps the shape at its end pose.
        zuno::AdvanceCollisionShape(&record);
        EXPECT_EQ(std::memcmp(&record.poses[record.current].placement, &end, sizeof end), 0) << n;
        EXPECT_EQ(record.remaining, 0u);
    }
}

TEST(ClothCollisionTest, DisabledColliderIsSkippedButStillMoves) {
    const S_MATRIX44 identity = Placement(1, 0, 0, 0);
    const S_MATRIX44 moved = Placement(1, 5, 0, 0);
    S_CLOTH_COLLIDER collider = {nullptr, nullptr, 0, identity};
    S_CLOTH_COLLISION_SHAPE record;
    zuno::BuildCollisionShape(&collider, 1.0f, 1.0f, 1, &identity, &moved, &record, zuno::kClothShapeSphere);
    EXPECT_LT(record.activity, 0.0f);
    // The stored placement follows even while disabled, so a collider that is enabled later does
    // not sweep in from an old position.
    EXPECT_EQ(collider.placement.m[3][0], 5.0f);
    // The point lies at the centre of the moved unit sphere. An enabled shape would push it along
    // its normal to x = 6.
    S_VECTOR4 p = {5, 0, 0, 1};
    const S_VECTOR4 n = {1, 0, 0, 0};
    zuno::ClothCollideDiscrete(0, 1, &p, &n, 1, &record);
    EXPECT_EQ(p.x, 5.0f);
}

TEST(ClothCollisionTest, NormalsComeFromTheFourNeighbours) {
    // Node 0 with row neighbours 1 (prev) and 2 (next) along x and column neighbours 3 (prev), 4 (next)
    // along -y: the normal is (down) x (along x) = +z.
    struct Record {
        std::int32_t k[4];
        float rest[2];
    };
    // The second record has no neighbours at all, the case in which there is nothing to take a
    // cross product of.
    const std::vector<Record> records = {{{1, 2, 3, 4}, {}}, {{-1, -1, -1, -1}, {}}};
    const std::vector<S_VECTOR4> p = {{0, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
    // Filled with 9 so that an entry the function failed to write would not pass for a zero
    // normal.
    std::vector<S_VECTOR4> normals(2, S_VECTOR4{9, 9, 9, 9});
    // The stride lets the function step through records of this size. For node 0, (0, -2, 0) x (2,
    // 0, 0) = (0, 0, 4), which normalizes to +z.
    zuno::ComputeClothNormals(0, 2, normals.data(), p.data(), records.data(), sizeof(Record));
    ExpectPoint(normals[0], 0, 0, 1, "grid normal");
    EXPECT_EQ(normals[0].w, 0.0f);
    ExpectPoint(normals[1], 0, 0, 0, "a point without neighbours has no normal");
}

struct DiscreteCase {
    const char* what;
    S_VECTOR4 point;
    S_VECTOR4 normal;
    S_VECTOR4 expected;
};

void RunDiscrete(std::uint32_t type, const S_MATRIX44& placement, const std::vector<DiscreteCase>& cases) {
    for (const DiscreteCase& c : cases) {
        // Each case gets a newly built shape and a copy of the point, so no case sees what an
        // earlier one changed.
        S_CLOTH_COLLISION_SHAPE record = Still(type, placement);
        S_VECTOR4 p = c.point;
        zuno::ClothCollideDiscrete(0, 1, &p, &c.normal, 1, &record);
        ExpectPoint(p, c.expected.x, c.expected.y, c.expected.z, c.what);
    }
}

TEST(ClothCollisionTest, DiscretePushesBySphereKind) {
    // The push follows the point's own normal and not the shortest way out. In the third case the
    // normal aims at the sphere, yet the point stays because it is already outside; in the fourth
    // a zero normal gives no direction to push in.
    RunDiscrete(zuno::kClothShapeSphere, Placement(2, 0, 0, 0),
                {{"inside: out along the normal", {1, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 1}},
                 {"on the surface: stays", {2, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 1}},
                 {"outside: stays", {3, 0, 0, 1}, {-1, 0, 0, 0}, {3, 0, 0, 1}},
                 {"no normal: stays", {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}}});
    // The inner sphere keeps points in, so the test for which side needs a push is reversed: x = 2
    // comes back along -x to 1.
    RunDiscrete(zuno::kClothShapeInnerSphere, Placement(1, 0, 0, 0),
                {{"outside: back onto the surface", {2, 0, 0, 1}, {-1, 0, 0, 0}, {1, 0, 0, 1}},
                 {"on the surface: stays", {1, 0, 0, 1}, {-1, 0, 0, 0}, {1, 0, 0, 1}},
                 {"inside: stays", {0.5f, 0, 0, 1}, {1, 0, 0, 0}, {0.5f, 0, 0, 1}}});
}

TEST(ClothCollisionTest, DiscretePushesByCylinderAndPlane) {
    // The cylinder's axis runs along x from -1 to 1 with radius 1. In the second case the side
    // would be reached only at x = 1.275, past the end, so the push stops at x = 1 after 0.1 / 0.6
    // = 1/6 of the normal, which adds 0.8 / 6 to y.
    RunDiscrete(zuno::kClothShapeCylinder, Placement(1, 0, 0, 0),
                {{"inside: out to the side", {0.5f, 0.5f, 0, 1}, {0, 1, 0, 0}, {0.5f, 1, 0, 1}},
                 {"a push past the end stops on the end plane", {0.9f, 0.5f, 0, 1}, {0.6f, 0.8f, 0, 0},
                  {1, 0.5f + 0.8f / 6.0f, 0, 1}},
                 {"beyond the ends: stays", {1.5f, 0, 0, 1}, {0, 1, 0, 0}, {1.5f, 0, 0, 1}}});
    // The plane faces +z. A normal lying in the plane would never lead out of it, so it is tilted
    // to equal parts of x and z: rising by 1 from z = -1 also shifts x by 1.
    RunDiscrete(zuno::kClothShapePlane, Placement(1, 0, 0, 0),
                {{"normal along the plane normal", {0, 0, -1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                 {"normal into the plane: reversed", {0, 0, -1, 1}, {0, 0, -1, 0}, {0, 0, 0, 1}},
                 {"normal in the plane: tilted to 45 degrees", {0, 0, -1, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}},
                 {"above: stays", {0, 0, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 1}}});
}

struct SweepCase {
    const char* what;
    std::uint32_t type;
    S_VECTOR4 previous;
    S_VECTOR4 position;
    S_VECTOR4 expected;  // position after the pass (previous equal to it: no friction, a still shape)
};

TEST(ClothCollisionTest, ContinuousSweepsPlacePointsOnTheSurface) {
    const S_MATRIX44 identity = Placement(1, 0, 0, 0);
    // In the end entry the path meets the side's radius at half time, but at x = 1.5, still beyond
    // the end. It enters at x = 1 after 2/3 of the way, where y = 1.5 - 2/3. The last case starts
    // with w = 0.5 so that a point without contact can be seen to keep its w.
    const SweepCase cases[] = {
        {"sphere entry", zuno::kClothShapeSphere, {0, 2, 0, 1}, {0, 0.5f, 0, 1}, {0, 1, 0, 1}},
        {"holding sphere exit", zuno::kClothShapeInnerSphere, {0, 0.5f, 0, 1}, {0, 1.5f, 0, 1}, {0, 1, 0, 1}},
        {"cylinder side entry", zuno::kClothShapeCylinder, {0, 2, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}},
        {"cylinder end entry", zuno::kClothShapeCylinder, {3, 1.5f, 0, 1}, {0, 0.5f, 0, 1}, {1, 1.5f - 2.0f / 3.0f, 0, 1}},
        {"plane entry", zuno::kClothShapePlane, {0.5f, 0, 1, 1}, {0.5f, 0, -1, 1}, {0.5f, 0, 0, 1}},
        {"no contact", zuno::kClothShapeSphere, {0, 3, 0, 1}, {0, 2, 0, 0.5f}, {0, 2, 0, 0.5f}},
    };
    for (const SweepCase& c : cases) {
        S_CLOTH_COLLISION_SHAPE record = Still(c.type, identity);
        S_VECTOR4 previous = c.previous;
        S_VECTOR4 position = c.position;
        S_CLOTH_CONTACT contact;
        zuno::ClothCollideContinuous(0, 1, &previous, &position, 1, &record, 0.0f, &contact);
        ExpectPoint(position, c.expected.x, c.expected.y, c.expected.z, c.what);
        EXPECT_EQ(position.w, c.expected.w) << c.what << ": contacted points get w = 1";
        // Without friction on a still shape no motion is kept, so previous moves onto the contact
        // point too. A point without contact keeps its previous position.
        const S_VECTOR4 expectedPrevious = c.expected.w == 1.0f ? c.expected : c.previous;
        ExpectPoint(previous, expectedPrevious.x, expectedPrevious.y, expectedPrevious.z, c.what);
    }
}

TEST(ClothCollisionTest, ContinuousKeepsTheDeeperOfTwoContacts) {
    // Two floors, at z = 0 and z = 0.5; the point falls from z = 1 to z = -1 through both.
    S_CLOTH_COLLISION_SHAPE records[2] = {Still(zuno::kClothShapePlane, Placement(1, 0, 0, 0)),
                                          Still(zuno::kClothShapePlane, Placement(1, 0, 0, 0.5f))};
    S_VECTOR4 previous = {0, 0, 1, 1};
    S_VECTOR4 position = {0, 0, -1, 1};
    S_CLOTH_CONTACT contact;
    // The path covers 2 units: it crosses z = 0.5 at time 0.25 and z = 0 at 0.5. The higher floor
    // is second in the list, so its contact has to replace the one already found.
    zuno::ClothCollideContinuous(0, 1, &previous, &position, 2, records, 0.0f, &contact);
    ExpectPoint(position, 0, 0, 0.5f, "on the higher floor");
    EXPECT_FLOAT_EQ(contact.time, 0.25f);
}

TEST(ClothCollisionTest, FrictionKeepsPartOfTheTangentialMotion) {
    S_CLOTH_COLLISION_SHAPE record = Still(zuno::kClothShapePlane, Placement(1, 0, 0, 0));
    // A larger value keeps more of the sliding here: 0 stops the point where it lands, while 1
    // keeps 0.8 of the 2 units along x, which is 1.6.
    const struct {
        float friction;
        float along;  // x displacement per substep kept
    } cases[] = {{0.0f, 0.0f}, {1.0f, 2.0f * 0.8f}};
    for (const auto& c : cases) {
        // Moves (2, 0, -1) in the substep, entering at half time: dn = 1, c = 1 / sqrt(5), phi = f (1 - 1/5).
        S_CLOTH_COLLISION_SHAPE shape = record;
        S_VECTOR4 previous = {0, 0, 0.5f, 1};
        S_VECTOR4 position = {2, 0, -0.5f, 1};
        S_CLOTH_CONTACT contact;
        zuno::ClothCollideContinuous(0, 1, &previous, &position, 1, &shape, c.friction, &contact);
        EXPECT_NEAR(contact.velocity.x, c.along, 1e-5f) << c.friction;
        EXPECT_NEAR(contact.velocity.z, 0.0f, 1e-5f) << c.friction;
        // Contact is at x = 1, and the remaining half of the substep is travelled at the kept
        // rate: 1 + 0.5 * 1.6 = 1.8.
        EXPECT_NEAR(position.x, 1.0f + 0.5f * c.along, 1e-5f) << c.friction;
        // Previous is set back by the kept displacement, to 1.8 - 1.6 = 0.2, so the difference of
        // the two positions agrees with the contact's velocity.
        EXPECT_NEAR(position.x - previous.x, c.along, 1e-5f) << c.friction;
    }
}

}  // namespace
