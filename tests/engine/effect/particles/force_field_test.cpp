/*
 * Evaluates force fields that a writer lays out as plain bytes and compares the vectors with
 * values worked out by hand. The tests of pure evaluation go through At, which uses the parameters
 * as written, without starting the field. The tests of state keep the buffer instead, call Start
 * on it, then advance it, send it commands or evaluate it, and look at the bytes that changed.
 * Composite fields hold their children in the same buffer, so one root pointer reaches the whole
 * tree.
 */
#include "engine/effect/particles/force_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/effect.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/programs/effect_noise.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

using content::ForceFieldWriter;
using Bytes = std::vector<std::uint8_t>;
namespace ff = effect_format::field;

// Lays out a new buffer on each call, so no state passes from one evaluation to the next and the
// same writer can be evaluated at many points.
S_VECTOR4 At(const ForceFieldWriter& writer, const S_VECTOR4& p) {
    const Bytes field = writer.Build().bytes;
    return S_FORCE_FIELD::Evaluate(field.data(), p);
}

// The tolerance is absolute, 1e-5 per component, and the name tells which row of a table failed.
void ExpectVector(const S_VECTOR4& v, float x, float y, float z, float w, const char* name) {
    EXPECT_NEAR(v.x, x, 1e-5f) << name;
    EXPECT_NEAR(v.y, y, 1e-5f) << name;
    EXPECT_NEAR(v.z, z, 1e-5f) << name;
    EXPECT_NEAR(v.w, w, 1e-5f) << name;
}

template <class T>
T Get(const Bytes& b, std::uint32_t at) {
    // Copied out rather than read through a cast pointer, which keeps the read valid whatever the
    // offset's alignment.
    T v;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

// Positions carry w = 1 as the centres do, so that d's w is 0.
TEST(ForceFieldTest, Kinds) {
    struct Case {
        const char* name;
        ForceFieldWriter field;
        S_VECTOR4 p;
        S_VECTOR4 expected;
    };
    // Needed for the inside dipole alone, whose expected z is 2 x 1.7320508 / 16, about 0.2165,
    // with the sign opposite to the outside case.
    const float s3 = std::sqrt(3.0f);
    // Outside its radius a point field gives k d / |d|^3: with k 8 at distance 2 that is 8 x 2 / 8
    // = 2. The line ignores the offset along its y axis, so heights 5 and -5 both give 1. The
    // vortex follows axis x d, which for y and x is -z, with strength k / |d| = 1; raising s to 4
    // caps it at 1 / 4. The cyclone adds to its swirl of 2 an outward 3 and a 4 along the axis.
    const Case cases[] = {
        {"uniform", ForceFieldWriter(1).Params({1, 2, 3, 4}), {7, 8, 9, 1}, {1, 2, 3, 4}},
        {"point at its radius",
         ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 1, 1}),
         {1, 0, 0, 1},
         {1, 0, 0, 0}},
        {"point inside: divided by r cubed",
         ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 1, 1}),
         {0.5f, 0, 0, 1},
         {0.5f, 0, 0, 0}},
        {"point outside",
         ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 1, 8}),
         {2, 0, 0, 1},
         {2, 0, 0, 0}},
        {"dipole outside",
         ForceFieldWriter(3).Params({0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}),
         {2, 0, 0, 1},
         {0, 0, -0.125f, 0}},
        {"dipole inside",
         ForceFieldWriter(3).Params({0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}),
         {1, 0, 0, 1},
         {0, 0, 2 * s3 / 16, 0}},
        {"line above",
         ForceFieldWriter(4).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1}),
         {1, 5, 0, 1},
         {1, 0, 0, 0}},
        {"line below",
         ForceFieldWriter(4).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1}),
         {1, -5, 0, 1},
         {1, 0, 0, 0}},
        {"line dipole",
         ForceFieldWriter(5).Params(
             {0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1}),
         {2, 0, 0, 1},
         {0.25f, 0, 0, 0}},
        {"vortex",
         ForceFieldWriter(6).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1}),
         {1, 0, 0, 1},
         {0, 0, -1, 0}},
        {"vortex capped at k / s",
         ForceFieldWriter(6).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1}),
         {1, 0, 0, 1},
         {0, 0, -0.25f, 0}},
        {"cyclone",
         ForceFieldWriter(9).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 2, 3, 4}),
         {1, 0, 0, 1},
         {3, 4, -2, 0}},
        {"noise without amplitude",
         ForceFieldWriter(7).Params({1, 1, 1, 1}).Word(104, 3).Word(108, 15),
         {0.3f, 0.2f, 0.1f, 1},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const S_VECTOR4 v = At(c.field, c.p);
        ExpectVector(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w, c.name);
    }
}

TEST(ForceFieldTest, MaskedKindsScaleByTheInfluenceAndSkipTheFieldAtZero) {
    const float origin[4] = {0, 0, 0, 1};
    // Linear falloff R 1, W 2: 0.5 at distance 2 from the origin, 0 from 3 on.
    const Bytes influence = content::InfluencePoint(origin, 0, content::Falloff(1, 1.0f, 2.0f));
    const ForceFieldWriter uniform = ForceFieldWriter(11).Params({2, 4, 6, 0}).Influence(influence);
    ExpectVector(At(uniform, {2, 0, 0, 1}), 1, 2, 3, 0, "half");
    // A point field of radius 0 at its own centre is 0 / 0: at weight 0 it is never evaluated.
    const float far[4] = {50, 0, 0, 1};
    // The influence is centred 50 away and ends at distance 1, so its weight at the origin is
    // exactly 0.
    const ForceFieldWriter point =
        ForceFieldWriter(12)
            .Params({0, 0, 0, 1, 0, 0, 0, 0, 0, 1})
            .Influence(content::InfluencePoint(far, 0, content::Falloff(0, 1.0f, 0.0f)));
    ExpectVector(At(point, {0, 0, 0, 1}), 0, 0, 0, 0, "zero");
    // The control for the check above: the same field without a mask does give NaN. Since 0 x NaN
    // is still NaN, the masked result of 0 can only come from skipping the field, not from
    // multiplying by the weight.
    EXPECT_TRUE(std::isnan(At(ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 0, 1}), {0, 0, 0, 1}).x));
    // A masked composite takes the weight in its frame's space.
    const ForceFieldWriter composite = ForceFieldWriter(10).FrameAt(10, 0, 0).Influence(influence).Child(
        ForceFieldWriter(1).Params({2, 0, 0, 0}));
    // In the frame at x = 10 the point 12 lies at distance 2, weight 0.5, so 2 becomes 1, while
    // the point 2 lies at distance 8, weight 0. Measuring the weight outside the frame would swap
    // the two results.
    ExpectVector(At(composite, {12, 0, 0, 1}), 1, 0, 0, 0, "framed");
    ExpectVector(At(composite, {2, 0, 0, 1}), 0, 0, 0, 0, "framed far");
}

// The framed point field sees 11 - 10 = 1, its own radius, and so gives 1. Children add up, hence
// 2 for the same child twice, and a composite without children gives the zero vector.
TEST(ForceFieldTest, AFramedCompositeEvaluatesItsChildrenInItsFrame) {
    const ForceFieldWriter point = ForceFieldWriter(2).Params({0, 0, 0, 1, 0, 0, 0, 0, 1, 1});
    ExpectVector(At(ForceFieldWriter(0).FrameAt(10, 0, 0).Child(point), {11, 0, 0, 1}), 1, 0, 0, 0, "framed");
    ExpectVector(At(ForceFieldWriter(0).Child(point).Child(point), {1, 0, 0, 1}), 2, 0, 0, 0, "sum");
    ExpectVector(At(ForceFieldWriter(0), {1, 0, 0, 1}), 0, 0, 0, 0, "empty");
}

TEST(ForceFieldTest, ATreeThreeDeepEqualsItsFieldsComposedByHand) {
    const ForceFieldWriter uniform = ForceFieldWriter(1).Params({0.5f, 0, 0, 0});
    const ForceFieldWriter point = ForceFieldWriter(2).Params({1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 2});
    const ForceFieldWriter vortex =
        ForceFieldWriter(6).Params({0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 3});
    const ForceFieldWriter line =
        ForceFieldWriter(4).Params({0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 1});
    // The frames nest: the second composite lies at (0, 5, 0) within the first at (10, 0, 0). The
    // innermost has no frame, so its vortex and line are evaluated in the same space as the point
    // field beside it.
    const ForceFieldWriter tree = ForceFieldWriter(0).FrameAt(10, 0, 0).Child(uniform).Child(
        ForceFieldWriter(0).FrameAt(0, 5, 0).Child(point).Child(
            ForceFieldWriter(0).Child(vortex).Child(line)));
    for (const S_VECTOR4 p :
         {S_VECTOR4{12, 6, 3, 1}, S_VECTOR4{9, 5.5f, -2, 1}, S_VECTOR4{10.3f, 4, 0.5f, 1}}) {
        // For the point (12, 6, 3) outer is (2, 6, 3) and inner is (2, 1, 3). Keeping w at 1 makes
        // these true positions, as the frames would produce.
        const S_VECTOR4 outer = {p.x - 10, p.y, p.z, 1};
        const S_VECTOR4 inner = {outer.x, outer.y - 5, outer.z, 1};
        const S_VECTOR4 parts[4] = {At(uniform, outer), At(point, inner), At(vortex, inner), At(line, inner)};
        S_VECTOR4 hand{};
        for (const S_VECTOR4& v : parts) hand = {hand.x + v.x, hand.y + v.y, hand.z + v.z, hand.w + v.w};
        ExpectVector(At(tree, p), hand.x, hand.y, hand.z, hand.w, "tree");
    }
}

TEST(ForceFieldTest, StartRestoresTheInitialValuesAndAdvanceRunsModulesAndChildren) {
    // A ramp module writes the uniform field's x from its time.
    Bytes field =
        ForceFieldWriter(0)
            .FrameAt(10, 0, 0)
            .Child(ForceFieldWriter(1)
                       .Params({1, 0, 0, 0})
                       .Module(content::ParticleModuleWriter::Curve(
                           0, 32, ff::kTime, 0, 0, content::LifeCurve(0, {0.0f, 1.0f, 5.0f, 10.0f}))))
            .Build()
            .bytes;
    std::uint8_t* root = field.data();
    std::int32_t offset;
    std::memcpy(&offset, root + ff::kChildren, 4);
    // The child offset counts from the place where it is stored. The pointer leads into the
    // field's buffer, so it holds only as long as the vector is not resized.
    std::uint8_t* child = root + ff::kChildren + offset;
    S_FORCE_FIELD::Start(root);
    EXPECT_EQ(Get<std::uint32_t>(field, ff::kStarted), 1u);
    float x;
    std::memcpy(&x, child + 32, 4);
    EXPECT_EQ(x, 1.0f);
    // Two steps of 0.5 add up to exactly 1.0 in binary floating point, so the times can be
    // compared for equality. The child's time moves although only the root is advanced.
    S_FORCE_FIELD::AdvanceTree(root, 0.5f);
    S_FORCE_FIELD::AdvanceTree(root, 0.5f);
    EXPECT_EQ(Get<float>(field, ff::kTime), 1.0f);
    float childTime;
    std::memcpy(&childTime, child + ff::kTime, 4);
    EXPECT_EQ(childTime, 1.0f);
    std::memcpy(&x, child + 32, 4);
    // Asks only that the module changed x, not for a particular value of the curve. The value read
    // here then serves as the expected result of evaluating the root.
    EXPECT_NE(x, 1.0f);
    // The frame keeps its matrix: the children are still evaluated at point - (10, 0, 0).
    EXPECT_FLOAT_EQ(S_FORCE_FIELD::Evaluate(root, {0, 0, 0, 1}).x, x);
    // By now the module has overwritten x in the buffer, so Start can bring back the 1 only from a
    // separate initial copy. It also has to reach the child, whose time returns to 0 along with
    // the root's.
    S_FORCE_FIELD::Start(root);
    EXPECT_EQ(Get<float>(field, ff::kTime), 0.0f);
    std::memcpy(&x, child + 32, 4);
    EXPECT_EQ(x, 1.0f);
    std::memcpy(&childTime, child + ff::kTime, 4);
    EXPECT_EQ(childTime, 0.0f);
}

// Runs the same commands with the lock off and on. Id 17 sets slotA and id 20 sets pointB, both
// from the parameter's word. When locked, the frame keeps the -1 and 0 it had before the commands.
TEST(ForceFieldTest, CommandSixSetsAttachPointsUnlessLocked) {
    for (const std::uint32_t lock : {0u, 1u}) {
        Bytes field = ForceFieldWriter(0).FrameAt(0, 0, 0).AttachLock(lock).Build().bytes;
        S_FORCE_FIELD::Start(field.data());
        std::int32_t frameAt;
        std::memcpy(&frameAt, field.data() + ff::kFrame, 4);
        const auto* frame = reinterpret_cast<const S_EFFECT_TRANSFORM*>(field.data() + ff::kFrame + frameAt);
        S_EFFECT_PARAMETER parameter{};
        parameter.id = 17;
        parameter.word = 3;
        S_FORCE_FIELD::Command(field.data(), 6, &parameter);
        EXPECT_EQ(frame->slotA, lock == 0 ? 3 : -1) << lock;
        parameter.id = 20;
        S_FORCE_FIELD::Command(field.data(), 6, &parameter);
        EXPECT_EQ(frame->pointB, lock == 0 ? 3 : 0) << lock;
        // Other ids, and other codes, change nothing.
        parameter.id = 21;
        // The word differs from the 3 sent before, so a stray write by id 21 would show up in
        // slotA.
        parameter.word = 9;
        S_FORCE_FIELD::Command(field.data(), 6, &parameter);
        S_FORCE_FIELD::Command(field.data(), 5, &parameter);
        EXPECT_EQ(frame->slotA, lock == 0 ? 3 : -1) << lock;
    }
}

TEST(ForceFieldTest, NoiseFieldsBuildTheirTableAtStartAndVaryInSpace) {
    // Scale 1, offset 0, amplitude 1, time scale 0 (their initial copies follow).
    const std::vector<float> kNoise = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    // The random vector table is shared state. Clearing it first makes the IsBuilt check below
    // prove that Start built it, rather than a test that ran earlier.
    EffectRandomVectorTable::Reset();
    Bytes noise = ForceFieldWriter(7).Params(kNoise).Word(104, 2).Word(108, 7).Build().bytes;
    S_FORCE_FIELD::Start(noise.data());
    EXPECT_TRUE(EffectRandomVectorTable::IsBuilt());
    const S_VECTOR4 a = S_FORCE_FIELD::Evaluate(noise.data(), {0.01f, 0.02f, 0.03f, 1});
    const S_VECTOR4 b = S_FORCE_FIELD::Evaluate(noise.data(), {0.31f, 0.52f, 0.13f, 1});
    EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(b.y));
    // The noise values are not pinned down; it is enough that they are finite and that two
    // separate points give different x components.
    EXPECT_NE(a.x, b.x);
    Bytes gradient = ForceFieldWriter(8).Params(kNoise).Word(104, 2).Build().bytes;
    S_FORCE_FIELD::Start(gradient.data());
    EXPECT_TRUE(std::isfinite(S_FORCE_FIELD::Evaluate(gradient.data(), {0.2f, 0.4f, 0.1f, 1}).x));
    // Leaves the shared table unbuilt again, so that later tests in the same process do not depend
    // on this one having run.
    EffectRandomVectorTable::Reset();
}

}  // namespace
}  // namespace zuno
