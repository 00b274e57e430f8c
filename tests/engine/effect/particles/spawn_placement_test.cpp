/*
 * Checks where a spawn program puts a new particle and how it sets the particle's orientation,
 * velocities and sizes, one numbered program variant at a time. Each case builds a rig of its own,
 * sets the inputs it needs (position, matrix, parent), calls Spawn and compares numbered particle
 * slots with values worked out by hand. Several cases then blank a slot and call Reverse, which
 * has to rebuild it from what the particle still holds. Matrices here act on row vectors, so row 3
 * carries the translation.
 */
#include "engine/effect/particles/spawn_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/effect/particles/emitter_shape.h"
#include "math/matrix_math.h"
#include "tests/engine/effect/particles/particle_rig.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::EmitterInstanceWriter;
using content::SpawnProgramWriter;
namespace inst = effect_format::instance;
namespace shape_fmt = effect_format::shape;

// The tolerance is absolute, which suits the small coordinates used here; w is compared too, since
// some variants carry a value in it.
void ExpectVector(const S_VECTOR4& v, float x, float y, float z, float w) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_NEAR(v.w, w, 1e-5f);
}
// A failure prints row and column, so a transposed or misplaced axis can be told from a wrong
// translation.
void ExpectMatrix(const S_MATRIX44& a, const S_MATRIX44& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
    }
}

// A quarter turn about y, then translated by (1, 2, 3).
S_MATRIX44 TurnedAndMoved() {
    // Row 0 is (0, 0, -1), so a vector along x comes out along -z, and row 2 turns z into x.
    S_MATRIX44 m = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}}};
    return m;
}

// A point shape at the origin, or a box of the given size.
Bytes PointShape(float x = 0, float y = 0, float z = 0) {
    // The placement is a 4 x 4 float matrix: a step of 20 bytes is one row plus one column, so the
    // loop fills the diagonal. Bytes 48, 52 and 56 are x, y and z of row 3, so the arguments move
    // the point and do not size it.
    Bytes out(shape_fmt::kRecordSize, 0);
    PutAt(out, shape_fmt::kKind, std::uint32_t{10});
    for (int i = 0; i < 4; ++i) PutAt(out, shape_fmt::kPlacement + 20 * i, 1.0f);
    PutAt(out, shape_fmt::kPlacement + 48, x);
    PutAt(out, shape_fmt::kPlacement + 52, y);
    PutAt(out, shape_fmt::kPlacement + 56, z);
    return out;
}

// The w of 0.5 shows that the whole vector is copied; a w forced to 1 would fail here.
TEST(SpawnPlacementTest, VariantZeroCopiesThePositionWithItsW) {
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().Placement(0)));
    rig.position = {1, 2, 3, 0.5f};
    rig.Spawn();
    ExpectVector(rig.Slot<S_VECTOR4>(6), 1, 2, 3, 0.5f);
}

// The frame in slot 12 is a pure translation to the spawn position, so the position relative to it
// in slot 9 is the origin with w 1.
TEST(SpawnPlacementTest, VariantTwoFollowsAFrameAtThePosition) {
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().Placement(2)));
    rig.position = {4, 5, 6, 1};
    rig.Spawn();
    S_MATRIX44 expected = Identity();
    expected.m[3][0] = 4;
    expected.m[3][1] = 5;
    expected.m[3][2] = 6;
    ExpectMatrix(rig.Slot<S_MATRIX44>(12), expected);
    ExpectVector(rig.Slot<S_VECTOR4>(9), 0, 0, 0, 1);
    // Blanking slot 6 makes sure the value read after Reverse was computed again and did not
    // merely survive.
    rig.SetSlot(6, S_VECTOR4{});
    rig.Reverse();
    ExpectVector(rig.Slot<S_VECTOR4>(6), 4, 5, 6, 1);
}

// The position differs from the frame's own origin (1, 2, 3) and the frame is turned, so a round
// trip that skips either the rotation or the translation lands elsewhere.
TEST(SpawnPlacementTest, FrameVariantsRoundTripThroughTheFrame) {
    for (const int variant : {3, 4, 6, 7}) {
        ParticleRig rig;
        rig.Build(RigRecord().Spawn(SpawnProgramWriter().Placement(variant)));
        rig.matrix = TurnedAndMoved();
        rig.position = {7, -2, 5, 1};
        rig.Spawn();
        ExpectVector(rig.Slot<S_VECTOR4>(6), 7, -2, 5, 1);
        rig.SetSlot(6, S_VECTOR4{});
        rig.Reverse();
        ExpectVector(rig.Slot<S_VECTOR4>(6), 7, -2, 5, 1);
    }
}

// Slot 6 is the world position, 10 + 1 = 11, while slot 9 keeps the position relative to the
// parent, still 1. After the parent moves to 20 the reset gives 20 + 1 = 21.
TEST(SpawnPlacementTest, AParentPlacesAndItsReferenceIsFollowedOnReset) {
    S_EFFECT_TRANSFORM parent{};
    parent.Init();
    parent.current.m[3][0] = 10;
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().ParentReference().Placement(1)));
    rig.parent = &parent;
    rig.position = {1, 0, 0, 1};
    rig.Spawn();
    ExpectVector(rig.Slot<S_VECTOR4>(6), 11, 0, 0, 1);
    ExpectVector(rig.Slot<S_VECTOR4>(9), 1, 0, 0, 1);
    // The parent moves; the reset carries the particle with it.
    parent.current.m[3][0] = 20;
    rig.Reverse();
    ExpectVector(rig.Slot<S_VECTOR4>(6), 21, 0, 0, 1);
}

// Slots 5 and 7 both receive the spawn matrix, since no parent is set to separate the two.
TEST(SpawnPlacementTest, VariantNineWithoutAParentLeavesWorldAsOrientation) {
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().Placement(9)));
    rig.matrix = TurnedAndMoved();
    rig.position = {1, 2, 3, 1};
    rig.Spawn();
    const auto s = rig.Slot<S_MATRIX44>(7);
    ExpectMatrix(rig.Slot<S_MATRIX44>(5), s);
    ExpectMatrix(s, TurnedAndMoved());
    // The whole particle is compared byte for byte, so Reverse may not touch any slot in this
    // variant.
    const Bytes spawned = rig.particle;
    rig.Reverse();
    EXPECT_EQ(rig.particle, spawned);
}

// Slot 7 stays the identity although the spawn matrix is turned, which keeps the spin apart from
// the frame in slot 12. World in slot 5 is spin times frame, here just the frame, and Reverse must
// rebuild it after it is blanked.
TEST(SpawnPlacementTest, SpinVariantsKeepTheBareSpinAndWorldFromFrame) {
    // No spin program: the spin is the identity.
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().Placement(11)));
    rig.matrix = TurnedAndMoved();
    rig.position = {1, 2, 3, 1};
    rig.Spawn();
    ExpectMatrix(rig.Slot<S_MATRIX44>(7), Identity());
    ExpectMatrix(rig.Slot<S_MATRIX44>(5), TurnedAndMoved());
    ExpectMatrix(rig.Slot<S_MATRIX44>(12), TurnedAndMoved());
    rig.SetSlot(5, S_MATRIX44{});
    rig.Reverse();
    ExpectMatrix(rig.Slot<S_MATRIX44>(5), TurnedAndMoved());
}

// The offset lies on the y axis, about which the matrix turns, so both matrices give the same
// answer. With w 0 the translation (1, 2, 3) must not leak into the velocity.
TEST(SpawnPlacementTest, VelocityFromAPointShapeIsTheOffset) {
    for (const S_MATRIX44& m : {Identity(), TurnedAndMoved()}) {
        ParticleRig rig;
        rig.Build(RigRecord().Spawn(SpawnProgramWriter().Velocity(1)),
                  EmitterInstanceWriter().Shape(inst::kShape, PointShape()));
        const S_VECTOR4 offset = {0, 1, 0, 0};
        std::memcpy(rig.instance + inst::kVelocityOffset, &offset, sizeof(offset));
        rig.matrix = m;
        rig.Spawn();
        ExpectVector(rig.Slot<S_VECTOR4>(10), 0, 1, 0, 0);
    }
}

TEST(SpawnPlacementTest, VelocityVariantsRotateByMatrixAndParent) {
    S_EFFECT_TRANSFORM parent{};
    parent.Init();
    parent.current.m[2][2] = 2;  // a parent scaled 2 along z: its scale is kept
    // Variant 0 turns by the matrix and then applies the parent, doubling z to -2; variant 1 turns
    // by the matrix alone; variant 2 turns by it twice.
    const std::pair<int, S_VECTOR4> cases[] = {{0, {0, 0, -2, 0}}, {1, {0, 0, -1, 0}}, {2, {-1, 0, 0, 0}}};
    for (const auto& [variant, expected] : cases) {
        ParticleRig rig;
        rig.Build(RigRecord().Spawn(SpawnProgramWriter().Velocity(variant)),
                  EmitterInstanceWriter().Shape(inst::kShape, PointShape(1, 0, 0)));
        rig.matrix = TurnedAndMoved();
        rig.parent = &parent;
        rig.Spawn();
        // (1, 0, 0) turned a quarter about y is (0, 0, -1); turned twice, (-1, 0, 0).
        ExpectVector(rig.Slot<S_VECTOR4>(10), expected.x, expected.y, expected.z, expected.w);
    }
}

TEST(SpawnPlacementTest, AngularVelocityScaledAndRotated) {
    // The constant 3 scales the direction (1, 0, 0) and also ends up in w. Variant 1 turns the
    // result to (0, 0, -3); variant 2 leaves it along x.
    const std::pair<int, S_VECTOR4> cases[] = {{1, {0, 0, -3, 3}}, {2, {3, 0, 0, 3}}};
    for (const auto& [variant, expected] : cases) {
        ParticleRig rig;
        rig.Build(RigRecord().Spawn(SpawnProgramWriter().AngularVelocity(variant)),
                  EmitterInstanceWriter()
                      .Shape(inst::kSecondShape, PointShape(1, 0, 0))
                      .Constant(inst::kAngularScale, 3));
        rig.matrix = TurnedAndMoved();
        rig.Spawn();
        ExpectVector(rig.Slot<S_VECTOR4>(11), expected.x, expected.y, expected.z, expected.w);
    }
}

TEST(SpawnPlacementTest, BaseSizesFromParentAxesOrSizes) {
    S_EFFECT_TRANSFORM parent{};
    parent.Init();
    parent.current.m[0][0] = 3;
    parent.current.m[1][1] = 4;
    Bytes tpl(kStride, 0);
    PutAt(tpl, OffsetOf(61), 2.0f);
    PutAt(tpl, OffsetOf(62), 5.0f);
    PutAt(tpl, OffsetOf(33), 7.0f);
    PutAt(tpl, OffsetOf(34), 8.0f);
    // Variant 0 scales only the width, 2 x 3 = 6; variant 1 also scales the height, 5 x 4 = 20.
    // Variant 2 takes the width 7 from slot 33, and variant 3 takes the height 8 from slot 34 as
    // well.
    const float expected[4][2] = {{6, 5}, {6, 20}, {7, 5}, {7, 8}};
    for (int variant = 0; variant < 4; ++variant) {
        ParticleRig rig;
        rig.Build(RigRecord(tpl).Spawn(SpawnProgramWriter().ParentScaledSizes(variant)));
        rig.parent = &parent;
        rig.Spawn();
        EXPECT_EQ(rig.Slot<float>(61), expected[variant][0]) << variant;
        EXPECT_EQ(rig.Slot<float>(62), expected[variant][1]) << variant;
    }
}

// Row 0 is (0, 0, -2). Normalised and transposed it becomes column 0, so row 2 starts with -1,
// where a plain transpose would leave -2. The translation is dropped: row 3 is (0, 0, 0, 1).
TEST(SpawnPlacementTest, StartRotationInverseIsTheNormalisedTranspose) {
    S_MATRIX44 m = TurnedAndMoved();
    m.m[0][2] = -2;  // row 0 of length 2
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().StartRotationInverse(1)));
    rig.matrix = m;
    rig.Spawn();
    const S_MATRIX44 expected = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
    ExpectMatrix(rig.Slot<S_MATRIX44>(18), expected);
}

}  // namespace
}  // namespace zuno
