/*
 * Runs spawn programs, the command lists carried by an emitter record, on a single particle in a
 * ParticleRig and checks the bytes they leave. A typical test lays out a template or instance
 * values, calls Build, then Spawn for the forward pass and often Reverse for the restoring pass,
 * and reads the result by slot number or raw byte offset. Slots and raw offsets are patched after
 * Build, since both passes work on what Build sets up. AttributePartnerTable links slots, and the
 * copy and inverse commands use the linked slot as their other operand. Two parameterised suites
 * hold the scaling cases and the byte-exact round trips.
 */
#include "engine/effect/particles/particle_spawn_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/effect/particles/particle_rig.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::EmitterInstanceWriter;
using content::SpawnProgramWriter;
namespace inst = effect_format::instance;

// The uneven fill (i * 7, cut to a byte) makes a stray write or a shifted copy visible, which an
// all-zero template would hide. The reference bytes are taken after Build and before Spawn, so
// both passes are measured against the untouched particle.
TEST(ParticleSpawnProgramTest, AnEmptyProgramLeavesTheTemplate) {
    Bytes tpl(kStride, 0);
    for (std::size_t i = 32; i < tpl.size(); ++i) tpl[i] = static_cast<std::uint8_t>(i * 7);
    PutAt(tpl, 760, std::uint64_t{0});  // the owner slot stays empty in a template
    ParticleRig rig;
    rig.Build(RigRecord(tpl).Spawn(SpawnProgramWriter()));
    const Bytes before = rig.particle;
    rig.Spawn();
    EXPECT_EQ(rig.particle, before);
    rig.Reverse();
    EXPECT_EQ(rig.particle, before);
}

// A partner of -1 means the slot has none. The link need not be mutual: 7 and 19 name each other,
// but 8 names 7 while 7 names 19, so code must look up the slot a command targets and not assume
// the way back.
TEST(ParticleSpawnProgramTest, PartnerTableFollowsTheSlotPairs) {
    const std::pair<int, int> pairs[] = {{0, -1},  {7, 19},  {8, 7},   {9, 20},  {13, 12}, {12, -1},
                                         {17, 26}, {19, 7},  {26, 17}, {28, 43}, {41, 56}, {42, -1},
                                         {43, 28}, {56, 41}, {61, 48}, {62, 49}, {63, 68}, {67, 72},
                                         {68, 63}, {72, 67}, {75, -1}};
    for (const auto& [slot, partner] : pairs) EXPECT_EQ(AttributePartnerTable[slot], partner) << slot;
}

// Kind 5: each pair's program into its slot; pair 5 is the constant 1.
TEST(ParticleSpawnProgramTest, ScalarParametersComeFromTheInstancePrograms) {
    // A 0 marks the pair that has no instance program. The slots in the next array are not in
    // rising order: pair 4 goes to slot 40, pair 5 to 41 and pair 6 back to 31.
    const std::uint32_t programs[8] = {inst::kParam4,  inst::kParam28,   inst::kParam29,
                                       inst::kParam30, inst::kSpinAngle, 0,
                                       inst::kParam31, inst::kParam32};
    const int slots[8] = {4, 28, 29, 30, 40, 41, 31, 32};
    EmitterInstanceWriter instance;
    SpawnProgramWriter program;
    for (int pair = 0; pair < 8; ++pair) {
        // Each pair gets its own value, so a swapped slot shows up: pair 3 stores 13 and must be
        // found in slot 30. Pair 5 gets no instance value but still gets its command.
        if (programs[pair] != 0) instance.Constant(programs[pair], 10.0f + static_cast<float>(pair));
        program.ScalarParameter(pair);
    }
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(program), instance);
    rig.Spawn();
    for (int pair = 0; pair < 8; ++pair) {
        EXPECT_EQ(rig.Slot<float>(slots[pair]), pair == 5 ? 1.0f : 10.0f + static_cast<float>(pair)) << pair;
    }
}

// The bytes lie in the order blue, green, red, alpha from offset 48, while slots 36 to 39 hold
// red, green, blue, alpha, so the first byte ends up in slot 38.
TEST(ParticleSpawnProgramTest, ColourBytesBecomeValuesAndBack) {
    Bytes tpl(kStride, 0);
    const std::uint8_t colour[4] = {255, 128, 0, 64};  // blue, green, red, alpha
    std::memcpy(tpl.data() + 48, colour, 4);
    ParticleRig rig;
    rig.Build(RigRecord(tpl).Spawn(
        SpawnProgramWriter().ColourToValue(0).ColourToValue(1).ColourToValue(2).ColourToValue(3)));
    rig.Spawn();
    EXPECT_EQ(rig.Slot<float>(36), 0.0f);
    // The comparison is exact on purpose of the conversion's own rounding: 128 gives 2057/4096 =
    // 0.502197..., slightly more than 128/255 = 0.50196. Replacing the conversion by a plain
    // division would fail here.
    EXPECT_EQ(rig.Slot<float>(37), 0.502197265625f);
    EXPECT_EQ(rig.Slot<float>(38), 1.0f);
    EXPECT_EQ(rig.Slot<float>(39), 0.251220703125f);

    // The way back limits the value to 0 to 1 before it becomes a byte: 1.5 gives 255 and -0.1
    // gives 0 instead of wrapping round. 0.998 x 255 = 254.49 comes back as 254.
    const std::pair<float, std::uint8_t> resets[] = {{1.0f, 255}, {0.998f, 254}, {1.5f, 255}, {-0.1f, 0}};
    for (const auto& [value, byte] : resets) {
        rig.SetSlot(38, value);  // blue
        rig.Reverse();
        EXPECT_EQ(rig.particle[48], byte) << value;
    }
}

TEST(ParticleSpawnProgramTest, ColourFactorsFillTheColourValues) {
    EmitterInstanceWriter instance;
    // The four factors differ and are exact in binary, so a swapped channel fails and EXPECT_EQ
    // needs no tolerance.
    instance.Constant(inst::kRedFactor, 0.25f)
        .Constant(inst::kGreenFactor, 0.5f)
        .Constant(inst::kBlueFactor, 0.75f)
        .Constant(inst::kAlphaFactor, 1.0f);
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(
                  SpawnProgramWriter().ColourFactor(0).ColourFactor(1).ColourFactor(2).ColourFactor(3)),
              instance);
    rig.Spawn();
    EXPECT_EQ(rig.Slot<float>(36), 0.25f);
    EXPECT_EQ(rig.Slot<float>(37), 0.5f);
    EXPECT_EQ(rig.Slot<float>(38), 0.75f);
    EXPECT_EQ(rig.Slot<float>(39), 1.0f);
}

// Kinds 6 to 9 with the spawn scale 2, sizes (1, 2, 3), vectors with w 4, the mass 3 and the world matrix at
// the identity, under the flag bits 17 and 18.
struct ScaledCase {
    const char* name;
    int kind;
    // Selects what the spawn scale multiplies: 0 nothing, 1 the first size, 2 the first two, 3 all
    // three, and 4 the vector in slot 14 instead of the sizes.
    int sub;
    std::uint32_t flags;
    float sizes[3];
    S_VECTOR4 scaled;
    S_VECTOR4 pivot;
    S_VECTOR4 inertia;
    // The expected fourth row of the world matrix. Only x and w are compared.
    S_VECTOR4 translation;
};

class ScaledTemplateTest : public ::testing::TestWithParam<ScaledCase> {};

// Every template value is written before Build, and each expected field is compared even when the
// variant should leave it alone, so a command that touches too much fails as well as one that does
// too little.
TEST_P(ScaledTemplateTest, WritesTheScaledTemplates) {
    const ScaledCase& c = GetParam();
    Bytes tpl(kStride, 0);
    const float sizes[3] = {1, 2, 3};
    std::memcpy(tpl.data() + OffsetOf(33), sizes, 12);
    PutAt(tpl, OffsetOf(14), S_VECTOR4{1, 2, 3, 4});
    PutAt(tpl, OffsetOf(15), S_VECTOR4{1, 1, 1, 4});
    PutAt(tpl, OffsetOf(16), S_VECTOR4{1, 2, 3, 4});
    PutAt(tpl, OffsetOf(28), 3.0f);
    PutAt(tpl, OffsetOf(5), Identity());
    ParticleRig rig;
    rig.Build(RigRecord(tpl).Flags(c.flags).Spawn(SpawnProgramWriter().Command(c.kind, c.sub)),
              EmitterInstanceWriter().Constant(inst::kSpawnScale, 2.0f));
    rig.Spawn();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.Slot<float>(33 + i), c.sizes[i]) << i;
    auto expect = [&](int slot, const S_VECTOR4& v) {
        const auto got = rig.Slot<S_VECTOR4>(slot);
        EXPECT_EQ(got.x, v.x) << slot;
        EXPECT_EQ(got.y, v.y) << slot;
        EXPECT_EQ(got.z, v.z) << slot;
        EXPECT_EQ(got.w, v.w) << slot;
    };
    expect(14, c.scaled);
    expect(15, c.pivot);
    expect(16, c.inertia);
    // Reading slot 5 as a vector covers only the matrix's first row, which must stay that of the
    // identity. The fourth row is read separately below.
    expect(5, {1, 0, 0, 0});
    const auto world = rig.Slot<S_MATRIX44>(5);
    EXPECT_EQ(world.m[3][0], c.translation.x);
    EXPECT_EQ(world.m[3][3], c.translation.w);
}

// In the cases below bit 17 takes the scale out of the sizes and the inertia. The pivot keeps its
// scale under bit 17 alone, giving (2, 2, 2, 4), and loses it only when bit 18 is set too, giving
// (1, 1, 1, 4).
constexpr std::uint32_t kBit17 = 1u << 17;
constexpr std::uint32_t kBit18 = 1u << 18;
// What the template holds, where a variant writes nothing.
const S_VECTOR4 kScaled = {1, 2, 3, 4};
const S_VECTOR4 kPivot = {1, 1, 1, 4};
const S_VECTOR4 kInertia = {1, 2, 3, 4};
const S_VECTOR4 kOrigin = {0, 0, 0, 1};
// The pivot variants also add the resulting pivot to the fourth row of the world matrix, w
// included: (0, 0, 0, 1) + (2, 2, 2, 4) = (2, 2, 2, 5). Scaling itself leaves w at 4. The case
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScaledTemplateTest,
    ::testing::Values(
        ScaledCase{"Sizes0", 6, 0, 0, {1, 2, 3}, kScaled, kPivot, kInertia, kOrigin},
        ScaledCase{"Sizes1", 6, 1, 0, {2, 2, 3}, kScaled, kPivot, kInertia, kOrigin},
        ScaledCase{"Sizes3", 6, 3, 0, {2, 4, 6}, kScaled, kPivot, kInertia, kOrigin},
        ScaledCase{"Vector", 6, 4, 0, {1, 2, 3}, {2, 4, 6, 4}, kPivot, kInertia, kOrigin},
        ScaledCase{"Unscaled", 6, 3, kBit17, {1, 2, 3}, kScaled, kPivot, kInertia, kOrigin},
        ScaledCase{"Pivot", 7, 2, 0, {2, 4, 3}, kScaled, {2, 2, 2, 4}, kInertia, {2, 2, 2, 5}},
        ScaledCase{
            "PivotStillScaled", 7, 2, kBit17, {1, 2, 3}, kScaled, {2, 2, 2, 4}, kInertia, {2, 2, 2, 5}},
        ScaledCase{
            "PivotUnscaled", 7, 2, kBit17 | kBit18, {1, 2, 3}, kScaled, {1, 1, 1, 4}, kInertia, {1, 1, 1, 5}},
        // The mass 3 times x squared 4.
        ScaledCase{"Inertia", 8, 1, 0, {2, 2, 3}, kScaled, kPivot, {12, 24, 36, 4}, kOrigin},
        ScaledCase{"InertiaUnscaled", 8, 1, kBit17, {1, 2, 3}, kScaled, kPivot, {3, 6, 9, 4}, kOrigin},
        ScaledCase{"PivotAndInertia",
                   9,
                   4,
                   0,
                   {1, 2, 3},
                   {2, 4, 6, 4},
                   {2, 2, 2, 4},
                   {12, 24, 36, 4},
                   {2, 2, 2, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is read after Init and compared after two spawns. Only the second has a parent, so the
// difference must be exactly 1.
TEST(ParticleSpawnProgramTest, ParentReferenceCountsTheParticle) {
    S_EFFECT_TRANSFORM parent{};
    parent.Init();
    const std::uint32_t before = parent.referenceWord;
    ParticleRig rig;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().ParentReference()));
    rig.Spawn();  // without a parent: nothing is stored
    EXPECT_EQ(rig.Slot<S_EFFECT_TRANSFORM*>(27), nullptr);
    rig.parent = &parent;
    rig.Spawn();
    EXPECT_EQ(rig.Slot<S_EFFECT_TRANSFORM*>(27), &parent);
    EXPECT_EQ(parent.referenceWord, before + 1);
}

// Slot 8's partner is slot 7, so the command reads the matrix there. With t = (1, 2, 3) and this
// quarter turn, t R^T is (2, -1, 3), and its negative is the translation expected below.
TEST(ParticleSpawnProgramTest, RigidInverseOfThePartner) {
    Bytes tpl(kStride, 0);
    S_MATRIX44 m = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    PutAt(tpl, OffsetOf(7), m);
    ParticleRig rig;
    rig.Build(RigRecord(tpl).Spawn(SpawnProgramWriter().RigidInverse(8)));
    rig.Spawn();
    const auto inverse = rig.Slot<S_MATRIX44>(8);
    // The rotation transposed, the translation -t R^T.
    EXPECT_EQ(inverse.m[0][1], -1.0f);
    EXPECT_EQ(inverse.m[1][0], 1.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][0], -2.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][2], -3.0f);
}

// Forward then reverse: each reversible kind's reset puts back what it claims to restore.
struct RoundTripCase {
    const char* name;
    SpawnProgramWriter program;
    int restoredSlot;  // written by the forward run, spoiled, then rebuilt by the reverse run
    // How many bytes of the slot are spoiled and compared: 1 for a single colour byte, 64 for a
    // matrix.
    std::uint32_t bytes;
};

class SpawnRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SpawnRoundTripTest, ReverseRestoresWhatForwardWrote) {
    const RoundTripCase& c = GetParam();
    Bytes tpl(kStride, 0);
    // The fill stops before the owner slot at 760. Bytes below 64 also keep floats read from it
    // finite, since the top byte never reaches the exponents of infinity or NaN.
    for (std::size_t i = 112; i < 760; ++i) tpl[i] = static_cast<std::uint8_t>(i % 64);
    // Slot 7 is the source for the rigid inverse in slot 8, so it needs a real rotation and
    // translation in place of the byte pattern.
    PutAt(tpl, OffsetOf(7), S_MATRIX44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}});
    tpl[48] = 17;
    ParticleRig rig;
    rig.Build(RigRecord(tpl).Spawn(c.program));
    rig.Spawn();
    const Bytes spawned = rig.particle;
    const std::int32_t at = OffsetOf(c.restoredSlot);
    // Without spoiling the bytes first, a reset that did nothing would pass. 0xEE cannot occur in
    // the fill, whose bytes stay below 64.
    std::memset(rig.particle.data() + at, 0xEE, c.bytes);
    rig.Reverse();
    EXPECT_EQ(0, std::memcmp(rig.particle.data() + at, spawned.data() + at, c.bytes));
}

// The restored slot is not always the one named in the command. The copy kinds rebuild the partner
// from the saved copy, for example slot 7 from slot 19, while the rigid inverse rebuilds slot 8
// itself from slot 7.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpawnRoundTripTest,
    ::testing::Values(RoundTripCase{"ColourValue", SpawnProgramWriter().ColourToValue(2), 1, 1},
                      RoundTripCase{"RigidInverse", SpawnProgramWriter().RigidInverse(8), 8, 64},
                      RoundTripCase{"Matrix", SpawnProgramWriter().CopyMatrix(19), 7, 64},
                      RoundTripCase{"Vector", SpawnProgramWriter().CopyVector(20), 9, 16},
                      RoundTripCase{"Word", SpawnProgramWriter().CopyWord(43), 28, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Pair 1 draws a random value into slot 28, and CopyWord(43) saves it in slot 43, so the copy has
// to follow the draw. The reverse pass brings slot 28 back from slot 43. The seed is taken after
// Spawn, because a second draw would move it.
TEST(ParticleSpawnProgramTest, ReverseRestoresFromThePartnerWithoutRerunningPrograms) {
    ParticleRig rig;
    rig.Build(
        RigRecord().Spawn(SpawnProgramWriter().ScalarParameter(1).CopyWord(43)),
        EmitterInstanceWriter().Program(
            inst::kParam28,
            content::EffectProgramWriter().Scalar(effect_program::scalar::kRandom).Floats({2.0f, 3.0f})));
    rig.Spawn();
    const float mass = rig.Slot<float>(28);
    EXPECT_EQ(rig.Slot<float>(43), mass);
    const std::uint32_t seed = EffectRandom::Seed();
    rig.SetSlot(28, 99.0f);
    rig.Reverse();
    EXPECT_EQ(rig.Slot<float>(28), mass);
    EXPECT_EQ(EffectRandom::Seed(), seed) << "the kind 5 program is not evaluated again";
}

TEST(ParticleSpawnProgramTest, KindsWithoutResetArePassedOverBackwards) {
    ParticleRig rig;
    rig.parent = nullptr;
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().ParentScaledSizes(3).StartRotationInverse(1)));
    rig.Spawn();
    // The reference is taken after Spawn, not before, since the forward pass may write. Only the
    // reverse pass has to leave the bytes alone.
    const Bytes spawned = rig.particle;
    rig.Reverse();
    EXPECT_EQ(rig.particle, spawned);
}

TEST(ParticleSpawnProgramTest, DrawStateDefaults) {
    ParticleRig rig;
    rig.Build(
        RigRecord()
            .Word(effect_format::emitter::kDrawStateWord, 0xABCD1234u)
            .Spawn(SpawnProgramWriter().DrawStateDefaults(0).DrawStateDefaults(1).DrawStateDefaults(2)));
    // The 7 in both words makes the zeros checked below prove a write, not just an untouched
    // particle.
    rig.SetAt<std::uint16_t>(80, 7);
    rig.SetAt<std::uint16_t>(128, 7);
    rig.Spawn();
    EXPECT_EQ(rig.At<std::uint16_t>(80), 0);
    EXPECT_EQ(rig.At<float>(160), -1.0f);
    EXPECT_EQ(rig.At<std::uint16_t>(128), 0);
    EXPECT_EQ(rig.At<float>(272), -1.0f);
    EXPECT_EQ(rig.At<std::uint32_t>(200), 0xABCD1234u);
}

// Nothing installs a collision service: the body handle is cleared and no body is made.
TEST(ParticleSpawnProgramTest, CollisionBodyOnlyWithACollisionWorld) {
    ParticleRig rig;
    // Places slot 58 at byte 600, so the handle can be set and read by raw offset.
    rig.Build(RigRecord().Slot(58, 600).Spawn(SpawnProgramWriter().CollisionBody()));
    rig.SetAt<std::uint64_t>(600, ~std::uint64_t{0});
    rig.Spawn();
    // With no collision world in the record the command does not even clear the handle, so the
    // all-ones pattern survives.
    EXPECT_EQ(rig.At<std::uint64_t>(600), ~std::uint64_t{0});
    int world = 0;
    void* pointer = &world;
    // The pointer goes straight into the built record, so the second Spawn sees a world without a
    // rebuild. Any address that is not null will do here, and the later check on the integer shows
    // that nothing wrote through it.
    std::memcpy(rig.record + effect_format::emitter::kCollisionWorld, &pointer, sizeof(pointer));
    rig.Spawn();
    EXPECT_EQ(rig.At<std::uint64_t>(600), 0u);
    EXPECT_EQ(world, 0);
}

TEST(ParticleSpawnProgramTest, CommandsOnAbsentSlotsAreSkipped) {
    // Slot 30's partner 45 is absent, and slot 2 is absent: both commands do nothing.
    ParticleRig rig;
    // An offset of -1 marks slot 36 as absent from this record's layout.
    rig.Build(RigRecord().Spawn(SpawnProgramWriter().CopyWord(30).ColourFactor(0)).Slot(36, -1));
    const Bytes before = rig.particle;
    rig.Spawn();
    rig.Reverse();
    EXPECT_EQ(rig.particle, before);
}

}  // namespace
}  // namespace zuno
