/*
 * Checks the weights that influence fields give to a point, from single falloff curves up to
 * combinations of several fields. Writers produce the records as bytes, which the tests view as
 * engine structs and evaluate in place; a field turns the point into a distance and its falloff
 * turns that into a weight. Fields tied to an owner take their position, direction or time from
 * the owner's bytes at Bind, so those tests edit the owner and the record directly. Evaluation can
 * also advance the shared effect random generator, which one test uses to see whether a child was
 * evaluated, so it resets the seed around its checks.
 */
#include "engine/effect/particles/influence_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/programs/effect_program_format.h"
#include "tools/content/effect_program_writer.h"
#include "tools/content/force_field_writer.h"

namespace zuno {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace inf = effect_format::influence;
namespace sc = effect_program::scalar;

// A falloff whose scalar program runs on x: `program` follows the record's head.
Bytes ProgramFalloff(const content::EffectProgramWriter& program) {
    Bytes out = content::Falloff(effect_format::falloff::kProgramKind, 0.0f, 0.0f);
    // Cuts or zero-fills the record to exactly where the program starts, so that the words
    // appended next land at the offset the falloff reads them from.
    out.resize(effect_format::falloff::kProgram);
    const Bytes words = program.Bytes();
    out.insert(out.end(), words.begin(), words.end());
    return out;
}

// A falloff that draws from the effect random generator: the draw shows that it was evaluated.
Bytes DrawingFalloff() {
    return ProgramFalloff(content::EffectProgramWriter().Scalar(sc::kRandom).Float(1.0f).Float(1.0f));
}

// The record is viewed in place, not copied. Passing a temporary is fine because it lives until
// the full expression containing the call ends.
float Weight(const Bytes& record, const S_VECTOR4& p) {
    return reinterpret_cast<const S_INFLUENCE_FIELD*>(record.data())->Evaluate(p);
}

TEST(FalloffTest, Profiles) {
    struct Case {
        std::uint32_t kind;
        float radius, width, x, weight;
    };
    // Kind 0 is 1 inside the radius and already 0 on it. Kind 1 falls from 1 to 0 across the width
    // beyond the radius: at x = 2, 1 - (2 - 1) / 2 = 0.5, and from 3 on it stays 0. Kind 4 follows
    // 1 / (1 + x) at width 1, so x = 3 gives 0.25.
    const Case cases[] = {
        {0, 1, 0, 0.5f, 1},
        {0, 1, 0, 1, 0},
        {1, 1, 2, 0.5f, 1},
        {1, 1, 2, 2, 0.5f},
        {1, 1, 2, 3, 0},
        {1, 1, 2, 7, 0},
        {2, 0, 1, 1, std::exp(-1.0f)},
        {3, 0, 1, 0.5f, 0.5f},
        {3, 0, 1, 1, 0},
        {4, 0, 1, 0, 1},
        {4, 0, 1, 1, 0.5f},
        {4, 0, 1, 3, 0.25f},
    };
    for (const Case& c : cases) {
        const Bytes f = content::Falloff(c.kind, c.radius, c.width);
        EXPECT_FLOAT_EQ(reinterpret_cast<const S_FALLOFF*>(f.data())->Evaluate(c.x), c.weight)
            << c.kind << " at " << c.x;
    }
    // The program sees x at context offset 0, inside the radius as outside.
    const Bytes tripled = ProgramFalloff(
        content::EffectProgramWriter().Scalar(sc::kMultiplyConstant).Scalar(sc::kField).Field(0).Float(3.0f));
    // 0.5 x 3 = 1.5: the result of a program is not limited to 1.
    EXPECT_FLOAT_EQ(reinterpret_cast<const S_FALLOFF*>(tripled.data())->Evaluate(0.5f), 1.5f);
}

TEST(InfluenceFieldTest, Kinds) {
    const float origin[4] = {0, 0, 0, 1};
    const float up[4] = {0, 1, 0, 0};
    const float forward[4] = {0, 0, 1, 0};
    // With radius 1 and width 2, a point at distance 2 weighs 0.5. The product case squares that
    // to 0.25.
    const Bytes linear = content::Falloff(1, 1.0f, 2.0f);
    // A negative radius has meaning only for a signed distance. In the average case the plain
    // distance 2 lies outside it and weighs 0, so the mean is (0.5 + 0) / 2 = 0.25.
    const Bytes step = content::Falloff(0, -1.5f, 0.0f);
    struct Case {
        const char* name;
        Bytes record;
        S_VECTOR4 p;
        float weight;
    };
    // The axis case has distance 5 from (3, 4), so its weight is 1 - (5 - 4) / 2 = 0.5. An empty
    // product gives 0 and not the mathematical 1, so a combination without children has no
    // influence.
    const Case cases[] = {
        {"point", content::InfluencePoint(origin, 0, linear), {0, 2, 0, 1}, 0.5f},
        // The distance from the axis: (3, 4) across, whatever the height.
        {"axis",
         content::InfluenceLine(inf::kAxis, origin, up, content::Falloff(1, 4.0f, 2.0f)),
         {3, 10, 4, 1},
         0.5f},
        // 2 behind the plane: a signed distance of -2, inside a step of radius -1.5.
        {"plane behind", content::InfluenceLine(inf::kPlane, origin, forward, step), {5, 5, -2, 1}, 1.0f},
        {"plane in front", content::InfluenceLine(inf::kPlane, origin, forward, step), {0, 0, -1, 1}, 0.0f},
        {"scalar", content::InfluenceScalar(0.0f, linear), {}, 0.0f},  // unbound: the weight the file holds
        {"product",
         content::InfluenceCombination(
             0, {content::InfluencePoint(origin, 0, linear), content::InfluencePoint(origin, 0, linear)}),
         {0, 2, 0, 1},
         0.25f},
        {"average",
         content::InfluenceCombination(
             3, {content::InfluencePoint(origin, 0, linear), content::InfluencePoint(origin, 0, step)}),
         {0, 2, 0, 1},
         0.25f},
        {"empty product", content::InfluenceCombination(0, {}), {}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Weight(c.record, c.p), c.weight) << c.name;
}

TEST(InfluenceFieldTest, LargestAndSmallestByMagnitude) {
    // Program falloffs give the constants 0.5 and -0.7.
    const auto constant = [](float v) {
        // The program computes x * 0 + v. Operators come before their operands, so the outer
        // addition is written first and its constant v last.
        const float origin[4] = {};
        return content::InfluencePoint(origin, 0,
                                       ProgramFalloff(content::EffectProgramWriter()
                                                          .Scalar(sc::kAddConstant)
                                                          .Scalar(sc::kMultiplyConstant)
                                                          .Scalar(sc::kField)
                                                          .Field(0)
                                                          .Float(0.0f)
                                                          .Float(v)));
    };
    // Sizes are compared without the sign, but the chosen weight keeps it: |-0.7| beats 0.5, and
    // the result is -0.7.
    EXPECT_FLOAT_EQ(Weight(content::InfluenceCombination(1, {constant(0.5f), constant(-0.7f)}), {}), -0.7f);
    EXPECT_FLOAT_EQ(Weight(content::InfluenceCombination(2, {constant(0.5f), constant(-0.7f)}), {}), 0.5f);
}

TEST(InfluenceFieldTest, AZeroEndsTheProductAndTheSmallest) {
    const float far[4] = {100, 0, 0, 1};
    const float origin[4] = {0, 0, 0, 1};
    // The point lies 100 away from a step of radius 1, so this child weighs 0; the next one sits
    // at distance 0 and weighs 1.
    const Bytes zero = content::InfluencePoint(far, 0, content::Falloff(0, 1.0f, 0.0f));
    const Bytes one = content::InfluencePoint(origin, 0, content::Falloff(0, 1.0f, 0.0f));
    const Bytes drawing = content::InfluencePoint(origin, 0, DrawingFalloff());
    for (const std::uint32_t kind : {0u, 2u}) {
        // The second half of the previous round moved the seed, so each kind needs a fresh start.
        EffectRandom::Reset();
        EXPECT_EQ(Weight(content::InfluenceCombination(kind, {zero, drawing}), {}), 0.0f);
        // An untouched seed proves that the drawing child was skipped once the zero had settled
        // the result.
        EXPECT_EQ(EffectRandom::Seed(), EffectRandom::kStartSeed) << kind;
        // The weight is ignored here; what counts is that a first child of 1 does not stop the
        // evaluation, so the draw happens and the seed moves.
        Weight(content::InfluenceCombination(kind, {one, drawing}), {});
        EXPECT_NE(EffectRandom::Seed(), EffectRandom::kStartSeed) << kind;
    }
    // The generator is shared state, so it is put back to its start for whatever runs next.
    EffectRandom::Reset();
}

TEST(InfluenceFieldTest, BindUpdateAndUnbindFollowTheOwner) {
    // An owner record with a vector at 32 and its time at 16.
    Bytes owner(64, 0);
    const S_VECTOR4 moved = {1, 2, 3, 0};
    std::memcpy(owner.data() + 32, &moved, 16);
    const float base[4] = {10, 0, 0, 1};
    Bytes point = content::InfluencePoint(base, 32, content::Falloff(1, 1.0f, 1.0f));
    // Points into `point`, which must not be resized while the field is in use.
    auto* field = reinterpret_cast<S_INFLUENCE_FIELD*>(point.data());
    const auto centre = [&] {
        S_VECTOR4 c;
        std::memcpy(&c, point.data() + inf::kCentre, 16);
        return c;
    };
    field->Bind(owner.data());
    // The centre is the base plus the owner's vector: 10 + 1 = 11. The vector's w of 0 leaves the
    // centre's w at 1.
    EXPECT_EQ(centre().x, 11.0f);
    EXPECT_EQ(centre().w, 1.0f);
    // A bound falloff has a nonzero row; Unbind has to bring it back to 0.
    EXPECT_NE(reinterpret_cast<const S_FALLOFF*>(point.data() + inf::kPointFalloff)->row, 0u);
    const S_VECTOR4 later = {0, 5, 0, 0};
    std::memcpy(owner.data() + 32, &later, 16);
    field->Update(owner.data());
    // Update starts again from the base, not from the last centre: y is 0 + 5, where adding up
    // would give 2 + 5 = 7.
    EXPECT_EQ(centre().y, 5.0f);
    field->Unbind();
    EXPECT_EQ(centre().x, 10.0f);
    EXPECT_EQ(reinterpret_cast<const S_FALLOFF*>(point.data() + inf::kPointFalloff)->row, 0u);

    // Axis: origin and direction turned by the frame (row 3 the base origin, row 1 the base direction).
    const float origin[4] = {0, 0, 0, 1};
    const float up[4] = {0, 1, 0, 0};
    Bytes axis = content::InfluenceLine(inf::kAxis, origin, up, content::Falloff(1, 1.0f, 1.0f));
    const std::int32_t at = 32;
    // Makes the direction follow the owner's vector at offset 32. It has to be written before
    // Bind, which reads the offset.
    std::memcpy(axis.data() + inf::kDirectionOffset, &at, 4);
    const S_VECTOR4 x = {1, 0, 0, 0};
    std::memcpy(owner.data() + 32, &x, 16);
    reinterpret_cast<S_INFLUENCE_FIELD*>(axis.data())->Bind(owner.data());
    S_VECTOR4 direction;
    std::memcpy(&direction, axis.data() + inf::kDirection, 16);
    // The record held the direction (0, 1, 0); the owner's vector (1, 0, 0) has taken its place.
    EXPECT_EQ(direction.x, 1.0f);
    EXPECT_EQ(direction.y, 0.0f);

    // Scalar: the falloff of |time - reference|.
    Bytes scalar = content::InfluenceScalar(1.0f, content::Falloff(1, 0.0f, 2.0f));
    const float time = 2.0f;
    std::memcpy(owner.data() + 16, &time, 4);
    auto* weight = reinterpret_cast<S_INFLUENCE_FIELD*>(scalar.data());
    weight->Bind(owner.data());
    // The time 2 is 1 away from the reference 1, and a fall to 0 over a width of 2 leaves 1 - 1 /
    // 2 = 0.5. The weight comes from the owner's time, so the point passed in does not matter.
    EXPECT_FLOAT_EQ(weight->Evaluate({}), 0.5f);
}

TEST(InfluenceFieldTest, SizesFollowTheKindAndTheFalloff) {
    const float origin[4] = {};
    EXPECT_EQ(InfluenceFieldSize(content::InfluencePoint(origin, 0, content::Falloff(1, 0, 0)).data()), 88u);
    // Both children are empty byte strings and add no bytes of their own to the record.
    EXPECT_EQ(InfluenceFieldSize(content::InfluenceCombination(3, {{}, {}}).data()), 28u);
    Bytes bad = content::InfluenceCombination(3, {});
    bad[inf::kKind] = 8;
    // An unknown kind has no size, and 0 reports that; code that steps through records by size
    // must check for it or it would stay in place.
    EXPECT_EQ(InfluenceFieldSize(bad.data()), 0u);
}

}  // namespace
}  // namespace zuno
