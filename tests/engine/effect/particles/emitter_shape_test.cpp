/*
 * Checks the shapes particles are born in: dimension and parameter counts, the measure of a placed
 * shape, random samples, the inside test, and the wrapping that folds an escaped point back.
 * MakeShape carries a shape from authored numbers through Bind and Prepare, so the tests see it
 * with its derived values filled in. Sampling tests rely on the shared random generator: they
 * reset it, record the draws and reset it again, so the expected point can be worked out from the
 * same numbers. Most groups are tables with one row or more for each kind.
 */
#include "engine/effect/particles/emitter_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effect/effect_random.h"

namespace zuno {
namespace {

constexpr float kPi = 3.1415927f;

S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Writes the authored numbers into the leading parameters and leaves the rest 0. Bind comes first,
// then Prepare, which works out the derived values stored after the authored ones. The list must
// not be longer than the parameter array.
S_EMITTER_SHAPE MakeShape(EEmitterShapeKind kind, std::vector<float> authored,
                          S_MATRIX44 placement = Identity()) {
    S_EMITTER_SHAPE shape{};
    shape.kind = static_cast<std::uint32_t>(kind);
    shape.placement = placement;
    for (std::size_t i = 0; i < authored.size(); ++i) shape.params[i] = authored[i];
    shape.Bind();
    shape.Prepare();
    return shape;
}

// Compares w as well, since the point kinds and Wrap hand on a w other than 1.
void ExpectVector(const S_VECTOR4& v, float x, float y, float z, float w) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_NEAR(v.w, w, 1e-5f);
}

// The dimension is 3 for solids, 2 for surfaces, 1 for lines and 0 for points. The parameter count
// includes the values Prepare derives: a sphere sector has 6 authored and 5 derived ones, 11 in
// all.
struct CountsCase {
    EEmitterShapeKind kind;
    int dimension;
    int params;
    int authored;
};

class EmitterShapeCountsTest : public ::testing::TestWithParam<CountsCase> {};

TEST_P(EmitterShapeCountsTest, DimensionAndParameterCountsFollowTheKind) {
    const CountsCase& c = GetParam();
    // No authored numbers are needed, because the counts depend on the kind alone.
    S_EMITTER_SHAPE shape = MakeShape(c.kind, {});
    EXPECT_EQ(shape.GetDimension(), c.dimension);
    EXPECT_EQ(shape.GetParamCount(), c.params);
    EXPECT_EQ(shape.GetAuthoredParamCount(), c.authored);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, EmitterShapeCountsTest,
                         ::testing::Values(CountsCase{EEmitterShapeKind::kSphereSector, 3, 11, 6},
                                           CountsCase{EEmitterShapeKind::kBox, 3, 3, 3},
                                           CountsCase{EEmitterShapeKind::kCylinderSector, 3, 8, 5},
                                           CountsCase{EEmitterShapeKind::kSpherePatch, 2, 7, 5},
                                           CountsCase{EEmitterShapeKind::kAnnulusSector, 2, 7, 4},
                                           CountsCase{EEmitterShapeKind::kRectangle, 2, 2, 2},
                                           CountsCase{EEmitterShapeKind::kCylinderSide, 2, 4, 4},
                                           CountsCase{EEmitterShapeKind::kConeSide, 2, 7, 5},
                                           CountsCase{EEmitterShapeKind::kArc, 1, 3, 3},
                                           CountsCase{EEmitterShapeKind::kSegment, 1, 1, 1},
                                           CountsCase{EEmitterShapeKind::kPoint, 0, 0, 0},
                                           CountsCase{EEmitterShapeKind::kTexturePoint, 0, 0, 0}));

// Placement scaled by 2 on every axis: D = 8, every row of length 2.
S_MATRIX44 Scaled2() {
    S_MATRIX44 m = Identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    // The translation is there to show that it does not change a measure.
    m.m[3][0] = 5.0f;
    return m;
}

struct MeasureCase {
    EEmitterShapeKind kind;
    std::vector<float> authored;
    float measure;
};

class EmitterShapeMeasureTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(EmitterShapeMeasureTest, MeasureOfThePlacedShape) {
    const MeasureCase& c = GetParam();
    EXPECT_NEAR(MakeShape(c.kind, c.authored, Scaled2()).GetMeasure(), c.measure, 1e-3f);
}

// Solids scale with the determinant: the 1 x 2 x 3 box gives 6 * 8 = 48. A flat shape scales with
// the two rows it lies in, so the 3 x 4 rectangle gives 12 * 4 = 48, and the segment with one, 4 *
// 2 = 8. The cylinder side, the cone side and the arc come out unscaled, like the sphere patch.
// The arc runs from 0 down to -pi and still has a positive length. The points count as 1, so a
// rate per unit of measure works for them too.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, EmitterShapeMeasureTest,
    ::testing::Values(
        // Full unit ball: 4/3 pi, times D = 8.
        MeasureCase{EEmitterShapeKind::kSphereSector, {0, 1, -kPi, kPi, 0, kPi}, 8.0f * 4.0f / 3.0f * kPi},
        MeasureCase{EEmitterShapeKind::kBox, {1, 2, 3}, 48.0f},
        MeasureCase{EEmitterShapeKind::kCylinderSector, {1, 2, 0, kPi, 2}, 8.0f * 3.0f * 2.0f * kPi / 2.0f},
        // The sphere patch ignores the placement.
        MeasureCase{EEmitterShapeKind::kSpherePatch, {2, 0, kPi, 0, kPi / 2}, kPi * 4.0f},
        MeasureCase{EEmitterShapeKind::kAnnulusSector, {1, 2, 0, kPi}, 4.0f * 3.0f * kPi / 2.0f},
        MeasureCase{EEmitterShapeKind::kRectangle, {3, 4}, 48.0f},
        MeasureCase{EEmitterShapeKind::kCylinderSide, {2, kPi, 0, 3}, 6.0f * kPi},
        MeasureCase{EEmitterShapeKind::kConeSide, {1, 3, 0, kPi, kPi / 6}, 0.5f * 8.0f * kPi / 2.0f},
        MeasureCase{EEmitterShapeKind::kArc, {3, 0, -kPi}, 3.0f * kPi},
        MeasureCase{EEmitterShapeKind::kSegment, {4}, 8.0f}, MeasureCase{EEmitterShapeKind::kPoint, {}, 1.0f},
        MeasureCase{EEmitterShapeKind::kTexturePoint, {}, 1.0f}));

// The draws a sample takes, replayed from the same seed.
std::vector<float> Draws(int n) {
    // The first reset fixes where the draws begin; the second rewinds, so the sample that follows
    // consumes the same numbers. Any further draw in between would shift them.
    EffectRandom::Reset();
    std::vector<float> u;
    for (int i = 0; i < n; ++i) u.push_back(EffectRandom::Unsigned());
    EffectRandom::Reset();
    return u;
}

TEST(EmitterShapeSampleTest, EachKindDrawsInItsOrderAndPlacesThePoint) {
    S_MATRIX44 placement = Identity();
    placement.m[3][0] = 10.0f;
    placement.m[3][1] = 20.0f;
    placement.m[3][2] = 30.0f;

    {
        const auto u = Draws(3);
        S_VECTOR4 out;
        MakeShape(EEmitterShapeKind::kBox, {2, 4, 6}, placement).Sample(&out);
        // Sizes are full edge lengths about the centre, so a draw of 0 gives -1 for the edge of 2
        // and a draw near 1 gives almost +1.
        ExpectVector(out, 10 + (u[0] - 0.5f) * 2, 20 + (u[1] - 0.5f) * 4, 30 + (u[2] - 0.5f) * 6, 1);
    }
    {
        const auto u = Draws(3);
        S_VECTOR4 out;
        MakeShape(EEmitterShapeKind::kSphereSector, {0.5f, 2, 0, kPi, 0, kPi}, placement).Sample(&out);
        // The azimuth starts at +z and turns towards +x, so x takes the sine and z the cosine.
        const float phi = u[0] * kPi;
        // The cosine of the polar angle is drawn evenly, here from -1 to 1, not the angle itself,
        // which would crowd points at the poles.
        const float c = -1.0f + u[1] * 2.0f;
        const float s = std::sqrt(1 - c * c);
        const float k = 0.015625f;  // (0.5 / 2)^3
        // The cube root spreads points evenly through the volume: a draw of 0 gives 2 * cbrt(1/64)
        // = 0.5, the inner radius, and a draw of 1 gives 2, the outer one.
        const float r = 2.0f * std::cbrt(k + u[2] * (1 - k));
        ExpectVector(out, 10 + r * s * std::sin(phi), 20 + r * c, 30 + r * s * std::cos(phi), 1);
    }
    {
        const auto u = Draws(3);
        S_VECTOR4 out;
        MakeShape(EEmitterShapeKind::kCylinderSector, {1, 2, 0, kPi, 4}, placement).Sample(&out);
        const float phi = u[0] * kPi;
        // The square root spreads points evenly over the area: the drawn square runs from 1 to 4,
        // the radius from 1 to 2. The height takes the second draw and the radius the third.
        const float rho = std::sqrt(u[2] * 3 + 1);
        ExpectVector(out, 10 + rho * std::sin(phi), 20 + (u[1] - 0.5f) * 4, 30 + rho * std::cos(phi), 1);
    }
    {
        const auto u = Draws(2);
        S_VECTOR4 out;
        MakeShape(EEmitterShapeKind::kConeSide, {1, 2, 0, kPi, kPi / 3}, placement).Sample(&out);
        const float phi = u[0] * kPi;
        // On a cone the radii are distances from the tip along the side, and the angle is measured
        // from +y: for pi/3 the cosine is 0.5 and the sine sqrt(0.75).
        const float rho = std::sqrt(u[1] * 3 + 1);
        const float c = 0.5f;
        const float s = std::sqrt(0.75f);
        ExpectVector(out, 10 + rho * s * std::sin(phi), 20 + rho * c, 30 + rho * s * std::cos(phi), 1);
    }
    {
        const auto u = Draws(1);
        S_VECTOR4 out;
        // A segment lies along y, centred on the origin, and takes a single draw.
        MakeShape(EEmitterShapeKind::kSegment, {4}).Sample(&out);
        ExpectVector(out, 0, (u[0] - 0.5f) * 4, 0, 1);
    }
}

TEST(EmitterShapeSampleTest, SampleManyDrawsAsRepeatedSamples) {
    S_EMITTER_SHAPE shape = MakeShape(EEmitterShapeKind::kAnnulusSector, {1, 2, 0, kPi});
    EffectRandom::Reset();
    S_VECTOR4 one[3];
    for (S_VECTOR4& v : one) shape.Sample(&v);
    // Rewinding before the second run means both see the same draws, so a different order inside
    // SampleMany would show.
    EffectRandom::Reset();
    S_VECTOR4 many[3];
    shape.SampleMany(3, many);
    for (int i = 0; i < 3; ++i) ExpectVector(many[i], one[i].x, one[i].y, one[i].z, one[i].w);
}

TEST(EmitterShapeSampleTest, SphereSectorWithEqualRadiiSamplesTheSphere) {
    // With equal radii the ratio of their cubes is 1 and the radial draw drops out, so each sample
    // must lie at 1.5.
    S_EMITTER_SHAPE shape = MakeShape(EEmitterShapeKind::kSphereSector, {1.5f, 1.5f, -kPi, kPi, 0, kPi});
    EffectRandom::Reset();
    for (int i = 0; i < 50; ++i) {
        S_VECTOR4 v;
        shape.Sample(&v);
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.5f, 1e-4f);
    }
}

TEST(EmitterShapeSampleTest, PointKindsReturnTheFourthRowWithItsW) {
    S_MATRIX44 placement = Identity();
    placement.m[3][0] = 1;
    placement.m[3][1] = 2;
    placement.m[3][2] = 3;
    // A w of 0.5 shows that the row is copied as it is and not completed with a 1.
    placement.m[3][3] = 0.5f;
    const std::uint32_t seed = EffectRandom::Seed();
    for (EEmitterShapeKind kind : {EEmitterShapeKind::kPoint, EEmitterShapeKind::kTexturePoint}) {
        S_VECTOR4 out;
        MakeShape(kind, {}, placement).Sample(&out);
        ExpectVector(out, 1, 2, 3, 0.5f);
    }
    // The unchanged seed proves that a point takes no draws, so adding one does not shift the
    // numbers other emitters get.
    EXPECT_EQ(EffectRandom::Seed(), seed);
}

struct ContainsCase {
    EEmitterShapeKind kind;
    std::vector<float> authored;
    S_VECTOR4 point;
    bool inside;
};

class EmitterShapeContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(EmitterShapeContainsTest, StrictBoundsAndSectors) {
    const ContainsCase& c = GetParam();
    // The placement is the identity here, so the points are given in the shape's own space.
    EXPECT_EQ(MakeShape(c.kind, c.authored).Contains(c.point), c.inside);
}

const std::vector<float> kHalfBall = {0.5f, 2, -kPi / 2, kPi / 2, 0, kPi};  // the +z half

// Bounds are strict: an edge of 2 reaches to 1, and a point at exactly 1 is outside. Flat and line
// shapes ignore the axes they have no extent in, so the annulus accepts y = 100 and the segment x
// = 9. Curved surfaces, the arc and the points have no inside, and even a point lying on them
// gives false.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmitterShapeContainsTest,
    ::testing::Values(
        ContainsCase{EEmitterShapeKind::kBox, {2, 2, 2}, {1, 0, 0, 1}, false},
        ContainsCase{EEmitterShapeKind::kBox, {2, 2, 2}, {0.99f, -0.99f, 0.5f, 1}, true},
        ContainsCase{EEmitterShapeKind::kSphereSector, kHalfBall, {0, 0, 1, 1}, true},
        ContainsCase{EEmitterShapeKind::kSphereSector, kHalfBall, {0, 0, -1, 1}, false},
        ContainsCase{EEmitterShapeKind::kSphereSector, kHalfBall, {0, 0, 0.25f, 1}, false},
        ContainsCase{EEmitterShapeKind::kSphereSector, kHalfBall, {0, 0, 2.5f, 1}, false},
        // Upper cap only: polar 0 to pi/4.
        ContainsCase{EEmitterShapeKind::kSphereSector, {0, 2, -kPi, kPi, 0, kPi / 4}, {0, 1, 0.2f, 1}, true},
        ContainsCase{EEmitterShapeKind::kSphereSector, {0, 2, -kPi, kPi, 0, kPi / 4}, {0, 0.2f, 1, 1}, false},
        ContainsCase{EEmitterShapeKind::kCylinderSector, {0.5f, 2, -kPi, kPi, 2}, {1, 0.9f, 0, 1}, true},
        ContainsCase{EEmitterShapeKind::kCylinderSector, {0.5f, 2, -kPi, kPi, 2}, {1, 1.1f, 0, 1}, false},
        ContainsCase{EEmitterShapeKind::kCylinderSector, {0.5f, 2, -kPi, kPi, 2}, {0.2f, 0, 0, 1}, false},
        // Quarter annulus between +z and +x.
        ContainsCase{EEmitterShapeKind::kAnnulusSector, {1, 2, 0, kPi / 2}, {1, 100, 1, 1}, true},
        ContainsCase{EEmitterShapeKind::kAnnulusSector, {1, 2, 0, kPi / 2}, {-1, 0, 1, 1}, false},
        // Three quarters: everything but the -x, -z quarter.
        ContainsCase{EEmitterShapeKind::kAnnulusSector, {1, 2, -kPi / 2, kPi}, {-1, 0, 1, 1}, true},
        ContainsCase{EEmitterShapeKind::kAnnulusSector, {1, 2, -kPi / 2, kPi}, {1, 0, -1, 1}, true},
        ContainsCase{EEmitterShapeKind::kRectangle, {2, 2}, {0.5f, 50, -0.5f, 1}, true},
        ContainsCase{EEmitterShapeKind::kRectangle, {2, 2}, {0.5f, 0, -1, 1}, false},
        ContainsCase{EEmitterShapeKind::kSegment, {2}, {9, 0.9f, 9, 1}, true},
        ContainsCase{EEmitterShapeKind::kSegment, {2}, {0, 1, 0, 1}, false},
        ContainsCase{EEmitterShapeKind::kSpherePatch, {1, -kPi, kPi, 0, kPi}, {0, 0, 1, 1}, false},
        ContainsCase{EEmitterShapeKind::kCylinderSide, {1, -kPi, kPi, 2}, {0, 0, 1, 1}, false},
        ContainsCase{EEmitterShapeKind::kConeSide, {0, 2, -kPi, kPi, 1}, {0, 0.5f, 0, 1}, false},
        ContainsCase{EEmitterShapeKind::kArc, {1, -kPi, kPi}, {0, 0, 1, 1}, false},
        ContainsCase{EEmitterShapeKind::kPoint, {}, {0, 0, 0, 1}, false},
        ContainsCase{EEmitterShapeKind::kTexturePoint, {}, {0, 0, 0, 1}, false}));

// The fourth component goes in with an odd value in some rows, 7 or 2, to show that it is passed
// through.
struct WrapCase {
    EEmitterShapeKind kind;
    std::vector<float> authored;
    S_VECTOR4 point;
    S_VECTOR4 wrapped;
};

class EmitterShapeWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(EmitterShapeWrapTest, FoldsTheEscapedPointBackAndKeepsW) {
    const WrapCase& c = GetParam();
    S_VECTOR4 out;
    // Wrap also returns the pointer it was given, so a call can be used inside an expression.
    EXPECT_EQ(MakeShape(c.kind, c.authored).Wrap(&out, c.point), &out);
    ExpectVector(out, c.wrapped.x, c.wrapped.y, c.wrapped.z, c.wrapped.w);
}

// Straight edges wrap by one full length: x = 1.25 in the box of edge 2 becomes -0.75. Round
// shapes wrap along the radius by twice the radius that was crossed: 3 beyond the outer radius 2
// becomes 3 - 4 = -1, and 0.5 within the inner radius 1 becomes 0.5 - 2 = -1.5, both on the
// opposite side. The annulus and the segment leave their free axes alone, and the arc and the
// point return the input unchanged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmitterShapeWrapTest,
    ::testing::Values(
        WrapCase{EEmitterShapeKind::kBox, {2, 2, 2}, {1.25f, 0.5f, -1.5f, 7}, {-0.75f, 0.5f, 0.5f, 7}},
        WrapCase{EEmitterShapeKind::kSphereSector, {1, 2, -kPi, kPi, 0, kPi}, {0, 0, 3, 1}, {0, 0, -1, 1}},
        WrapCase{
            EEmitterShapeKind::kSphereSector, {1, 2, -kPi, kPi, 0, kPi}, {0, 0.5f, 0, 1}, {0, -1.5f, 0, 1}},
        // Between the radii: mirrored through the centre.
        WrapCase{
            EEmitterShapeKind::kSphereSector, {1, 2, -kPi, kPi, 0, kPi}, {0, 1.5f, 0, 1}, {0, -1.5f, 0, 1}},
        // The centre itself stays (a zero distance counts as inside).
        WrapCase{EEmitterShapeKind::kSphereSector, {0, 2, -kPi, kPi, 0, kPi}, {0, 0, 0, 1}, {0, 0, 0, 1}},
        WrapCase{
            EEmitterShapeKind::kCylinderSector, {1, 2, -kPi, kPi, 2}, {3, 1.5f, 0, 1}, {-1, -0.5f, 0, 1}},
        WrapCase{EEmitterShapeKind::kAnnulusSector, {1, 2, -kPi, kPi}, {0, 9, 3, 1}, {0, 9, -1, 1}},
        WrapCase{EEmitterShapeKind::kRectangle, {2, 4}, {-1.5f, 9, 2.5f, 1}, {0.5f, 9, -1.5f, 1}},
        WrapCase{EEmitterShapeKind::kSegment, {2}, {5, -1.25f, 6, 1}, {5, 0.75f, 6, 1}},
        WrapCase{EEmitterShapeKind::kArc, {1, -kPi, kPi}, {5, 6, 7, 2}, {5, 6, 7, 2}},
        WrapCase{EEmitterShapeKind::kPoint, {}, {5, 6, 7, 2}, {5, 6, 7, 2}}));

TEST(EmitterShapePrepareTest, DerivesTheStoredValuesFromTheAuthoredOnes) {
    S_EMITTER_SHAPE sphere = MakeShape(EEmitterShapeKind::kSphereSector, {1, 2, 0.25f, 0.5f, 0.1f, 0.2f});
    // The difference of the cubed radii, 8 - 1 = 7.
    EXPECT_FLOAT_EQ(sphere.params[6], 7.0f);
    // The cosine falls as the angle grows, so the larger polar angle gives the lower bound and is
    // stored first. The tangents of the azimuth limits are likewise stored with the end before the
    // start.
    EXPECT_FLOAT_EQ(sphere.params[7], std::cos(0.2f));
    EXPECT_FLOAT_EQ(sphere.params[8], std::cos(0.1f));
    EXPECT_FLOAT_EQ(sphere.params[9], std::tan(0.5f));
    EXPECT_FLOAT_EQ(sphere.params[10], std::tan(0.25f));
    S_EMITTER_SHAPE cone = MakeShape(EEmitterShapeKind::kConeSide, {1, 3, 0, 1, 0.3f});
    // A cone side needs the difference of the squared radii, 9 - 1 = 8, as its samples spread over
    // an area.
    EXPECT_FLOAT_EQ(cone.params[5], 8.0f);
    EXPECT_FLOAT_EQ(cone.params[6], std::cos(0.3f));
    // A box has nothing derived: the slot after its sizes stays as written.
    S_EMITTER_SHAPE box = MakeShape(EEmitterShapeKind::kBox, {1, 2, 3, 42});
    EXPECT_FLOAT_EQ(box.params[3], 42.0f);
}

// Destroy just sets a flag, so the texture can live on the stack.
class CountedTexture : public CCountedResource {
public:
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

TEST(EmitterShapeRefsTest, OnlyTheTexturePointCountsItsReferences) {
    CountedTexture a;
    S_EMITTER_SHAPE shape = MakeShape(EEmitterShapeKind::kTexturePoint, {});
    shape.SetTextureRef(0, &a);
    shape.AcquireRefs();
    // One reference is the test's own and one belongs to the shape. The second slot is empty, and
    // acquiring passes over it.
    EXPECT_EQ(a.GetRefCount(), 2);
    shape.ReleaseRefs();
    EXPECT_EQ(a.GetRefCount(), 1);
    // Releasing also clears the slot, so a second release could not drop the same reference twice.
    EXPECT_EQ(shape.GetTextureRef(0), nullptr);
    EXPECT_EQ(shape.GetTextureRef(1), nullptr);

    // A box's parameters are never read as references.
    S_EMITTER_SHAPE box = MakeShape(EEmitterShapeKind::kBox, {1, 1, 1});
    box.AcquireRefs();
    box.ReleaseRefs();
    EXPECT_FLOAT_EQ(box.params[0], 1.0f);
    EXPECT_FALSE(a.destroyed);
}

}  // namespace
}  // namespace zuno
