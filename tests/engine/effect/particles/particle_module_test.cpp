/*
 * Checks the modules that write particle attributes from curves, programs, timed events and child
 * modules. The table-driven suite puts one module in a record, starts it, fills the attributes it
 * reads, applies it for one step and lets the case's own check read the result. The separate tests
 * cover redirected records, the alpha fade, activity, and binding with the random table. That
 * table is shared by the whole process, so the test that depends on it resets it before and after.
 */
#include "engine/effect/particles/particle_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/effect/effect_random.h"
#include "tests/engine/effect/particles/particle_rig.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::LifeCurve;
using Module = content::ParticleModuleWriter;
using W = content::EffectProgramWriter;
namespace ep = effect_program;

// Particle offsets the modules here use.
constexpr std::uint32_t kA = 688;
// These are byte offsets into the rig's particle, not slot numbers. The four floats from kA to kB
// lie next to each other, so a write that is too wide or misplaced would spoil a neighbour.
constexpr std::uint32_t kT = 692;
// Over-life modules divide the time by this life first: at time 1 of life 2 the fade is read at
// 0.5 and gives 0.75, not 0.5.
constexpr std::uint32_t kL = 696;
// Based and scaled modules multiply their result by the value here. With base 2 the fade's 0.5 at
// time 1 becomes 1.
constexpr std::uint32_t kB = 700;
constexpr std::uint32_t kVector = 560;
constexpr std::uint32_t kMatrix = 112;
constexpr std::uint32_t kByte = 52;
constexpr float kTwoPi = 6.2831855f;

// At time t the value is 1 - 0.5 t, so 0.5 at time 1. The other curve in the suite, (0, 1, 0, 1),
// simply returns its time.
const Bytes kFade = LifeCurve(0, {0, 0.5f, 1, -1});  // 1 to 0 over 2 s

W Constant(float c) {
    return W().Scalar(ep::scalar::kConstant).Float(c);
}
// The compose code is followed by three nested scalar programs for x, y and z, while w is a plain
// float at the end. Writing w as a program too would shift whatever is read after it.
W VectorOf(float x, float y, float z, float w) {
    W program;
    program.Vector(ep::vector::kCompose);
    for (float c : {x, y, z}) program.Scalar(ep::scalar::kConstant).Float(c);
    return program.Float(w);
}

// One module on a particle with time t, life 2, base 2, A 1, the vector (1, 2, 3, 4) and the matrix rows
// (1, 2, 3, 4), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1).
struct ModuleCase {
    // Also used as the test's name in the suite, so it must be unique and hold letters, digits or
    // underscores.
    const char* name;
    Bytes module;
    float t;
    // The step length. Integrating modules scale by it: a constant 2 over 0.5 s takes A from 1 to
    // 1 + 2 x 0.5 = 2. Event modules use it as the width of their time window.
    float h;
    std::function<void(const ParticleRig&)> check;
};

class ParticleModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ParticleModuleTest, AppliesItsKind) {
    const ModuleCase& c = GetParam();
    ParticleRig rig;
    rig.Build(RigRecord().Module(c.module));
    // Started before the step because programs need the random table, which Start fills.
    particle_modules::Start(rig.record);
    rig.SetAt(kT, c.t);
    rig.SetAt(kL, 2.0f);
    rig.SetAt(kB, 2.0f);
    // A starts at 1 and not 0, so replacing the value, adding to it and clearing it give different
    // results.
    rig.SetAt(kA, 1.0f);
    rig.SetAt(kVector, S_VECTOR4{1, 2, 3, 4});
    rig.SetAt(kMatrix, S_MATRIX44{{{1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    particle_modules::ApplyAll(rig.record, rig.particle.data(), c.h);
    c.check(rig);
}

// Captures by value: the returned check is stored in the suite's parameters and runs long after
// this call has ended.
std::function<void(const ParticleRig&)> FloatIs(std::uint32_t at, float value) {
    return [at, value](const ParticleRig& rig) {
        EXPECT_FLOAT_EQ(rig.At<float>(static_cast<std::int32_t>(at)), value);
    };
}
// Both byte wrappers scale the child's value by 255 and drop the fraction. 0.999 gives 254.7 and
// so 254. Kind 8 keeps the low eight bits of a value that is too large: 1.5 gives 382, and 382 -
// 256 = 126.
std::function<void(const ParticleRig&)> ByteIs(std::uint8_t value) {
    return [value](const ParticleRig& rig) { EXPECT_EQ(rig.particle[kByte], value); };
}
// Also reads one matrix row: kMatrix is the first, and 48 bytes further on is the translation.
// Integrating a constant 2 over 0.5 s adds 1 to each component of (1, 2, 3, 4), w included.
std::function<void(const ParticleRig&)> VectorIs(std::uint32_t at, S_VECTOR4 v) {
    return [at, v](const ParticleRig& rig) {
        const auto got = rig.At<S_VECTOR4>(static_cast<std::int32_t>(at));
        EXPECT_FLOAT_EQ(got.x, v.x);
        EXPECT_FLOAT_EQ(got.y, v.y);
        EXPECT_FLOAT_EQ(got.z, v.z);
        EXPECT_FLOAT_EQ(got.w, v.w);
    };
}

// Pairs of time and value. An event counts when its time lies in the window from t up to but not
// including t + h. From 0.5 to 1.0 that takes the 3 but not the 2; from 0.6 to 1.0 it takes
// neither, and A is set to 0 instead of keeping its 1.
const std::vector<Module::Event> kEvents = {{0.5f, 3}, {1.0f, 2}};
// With period 1, a step of 0.3 from 2.85 covers phases 0.85 to 1.15. It meets 0.9 in this period
// and 0.1 in the next, so the values add up to 4 + 1 = 5, or 10 with base 2.
const std::vector<Module::Event> kPeriodic = {{0.1f, 1}, {0.9f, 4}};

INSTANTIATE_TEST_SUITE_P(
    Kinds, ParticleModuleTest,
    ::testing::Values(
        ModuleCase{"Curve", Module::Curve(0, kA, kT, 0, 0, kFade), 1, 0.1f, FloatIs(kA, 0.5f)},
        ModuleCase{"CurveOverLife", Module::Curve(1, kA, kT, kL, 0, kFade), 1, 0.1f, FloatIs(kA, 0.75f)},
        ModuleCase{"ScaledCurve", Module::Curve(2, kA, kT, 0, kB, kFade), 1, 0.1f, FloatIs(kA, 1.0f)},
        ModuleCase{"ScaledCurveOverLife", Module::Curve(3, kA, kT, kL, kB, kFade), 2, 0.1f,
                   FloatIs(kA, 1.0f)},
        ModuleCase{"Program", Module::Program(4, kA, Constant(3)), 0, 0.1f, FloatIs(kA, 3.0f)},
        ModuleCase{"EventsFirst", Module::Events(5, kA, kT, 0, kEvents), 0.4f, 0.2f, FloatIs(kA, 3.0f)},
        ModuleCase{"EventsAtStart", Module::Events(5, kA, kT, 0, kEvents), 0.5f, 0.5f, FloatIs(kA, 3.0f)},
        ModuleCase{"EventsNone", Module::Events(5, kA, kT, 0, kEvents), 0.6f, 0.4f, FloatIs(kA, 0.0f)},
        ModuleCase{"EventsLast", Module::Events(5, kA, kT, 0, kEvents), 0.9f, 0.2f, FloatIs(kA, 2.0f)},
        ModuleCase{"Integrated", Module::Program(6, kA, Constant(2)), 0, 0.5f, FloatIs(kA, 2.0f)},
        ModuleCase{"ByteTruncated", Module::Wrapper(7, kByte, Module::Program(4, kA, Constant(0.999f))), 0,
                   0.1f, ByteIs(254)},
        ModuleCase{"ByteLowBits", Module::Wrapper(8, kByte, Module::Program(4, kA, Constant(1.5f))), 0, 0.1f,
                   ByteIs(126)},
        ModuleCase{"PeriodicCurve", Module::PeriodicCurve(9, kA, kT, 0, 0, 1.0f, LifeCurve(0, {0, 1, 0, 1})),
                   2.25f, 0.1f, FloatIs(kA, 0.25f)},
        ModuleCase{"PeriodicOverLife",
                   Module::PeriodicCurve(10, kA, kT, kL, 0, 1.0f, LifeCurve(0, {0, 1, 0, 1})), 4.5f, 0.1f,
                   FloatIs(kA, 0.25f)},
        ModuleCase{"PeriodicBased",
                   Module::PeriodicCurve(11, kA, kT, 0, kB, 1.0f, LifeCurve(0, {0, 1, 0, 1})), 2.25f, 0.1f,
                   FloatIs(kA, 0.5f)},
        ModuleCase{"PeriodicBasedOverLife",
                   Module::PeriodicCurve(12, kA, kT, kL, kB, 1.0f, LifeCurve(0, {0, 1, 0, 1})), 4.5f, 0.1f,
                   FloatIs(kA, 0.5f)},
        ModuleCase{"WrapAbove", Module::Wrapper(13, 0, Module::Program(4, kA, Constant(3.5f))), 0, 0.1f,
                   FloatIs(kA, 3.5f - kTwoPi)},
        ModuleCase{"WrapBelow", Module::Wrapper(13, 0, Module::Program(4, kA, Constant(-3.2f))), 0, 0.1f,
                   FloatIs(kA, -3.2f + kTwoPi)},
        ModuleCase{"WrapPi", Module::Wrapper(13, 0, Module::Program(4, kA, Constant(3.1415927f))), 0, 0.1f,
                   FloatIs(kA, -3.1415927f)},
        ModuleCase{"BasedEvents", Module::Events(14, kA, kT, kB, kEvents), 0.4f, 0.2f, FloatIs(kA, 6.0f)},
        ModuleCase{"PeriodicEvents", Module::PeriodicEvents(15, kA, kT, 0, 1.0f, kPeriodic), 2.85f, 0.3f,
                   FloatIs(kA, 5.0f)},
        ModuleCase{"BasedPeriodicEvents", Module::PeriodicEvents(16, kA, kT, kB, 1.0f, kPeriodic), 2.85f,
                   0.3f, FloatIs(kA, 10.0f)},
        ModuleCase{"Vector", Module::Program(17, kVector, VectorOf(5, 6, 7, 8)), 0, 0.5f,
                   VectorIs(kVector, {5, 6, 7, 8})},
        ModuleCase{"VectorIntegrated", Module::Program(18, kVector, VectorOf(2, 2, 2, 2)), 0, 0.5f,
                   VectorIs(kVector, {2, 3, 4, 5})},
        ModuleCase{"Matrix", Module::Program(19, kMatrix, W().Matrix(ep::matrix::kIdentity)), 0, 0.5f,
                   VectorIs(kMatrix, {1, 0, 0, 0})},
        // A x (I + h I) with element (3, 3) 1: rows 0 to 2 doubled but for their w.
        ModuleCase{"MatrixIntegrated", Module::Program(20, kMatrix, W().Matrix(ep::matrix::kIdentity)), 0,
                   1.0f, VectorIs(kMatrix, {2, 4, 6, 4})},
        // The child's value goes from 1 to 3: the translation gains 2 x row 0, w included.
        ModuleCase{"MoveAlongRow", Module::Wrapper(21, kMatrix, Module::Program(4, kA, Constant(3))), 0, 0.1f,
                   VectorIs(kMatrix + 48, {2, 4, 6, 9})},
        ModuleCase{"MoveAlongColumn1", Module::Wrapper(22, kMatrix, Module::Program(4, kA, Constant(3))), 0,
                   0.1f, VectorIs(kMatrix + 48, {0, 2, 0, 1})},
        // A vector plus (v x E) h with E = I but element (3, 3) 0.
        ModuleCase{"VectorByMatrix", Module::Program(26, kVector, W().Matrix(ep::matrix::kIdentity)), 0, 0.5f,
                   VectorIs(kVector, {1.5f, 3, 4.5f, 4})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParticleModuleRecordTest, RelativeAndPointedRecordsTakeTheChild) {
    // Kind 24: the word at 740 says the record lies 8 bytes on; its child writes at the record's 688.
    ParticleRig rig;
    // Particles that hold pointers may not have records moved by their own words: no owner slot here.
    rig.Build(RigRecord().Slot(27, -1).Module(Module::Wrapper(24, 740, Module::Program(4, 40, Constant(9)))));
    // The offset counts from the word itself: 740 - 700 = 40 is where the record begins. The
    // child's offset 40 counts from there, so the 9 lands at byte 80.
    rig.SetAt<std::int32_t>(740, -700);
    particle_modules::ApplyAll(rig.record, rig.particle.data(), 0.1f);
    EXPECT_EQ(rig.At<float>(80), 9.0f);
    // A word that would put the record past the particle leaves it alone.
    rig.SetAt<std::int32_t>(740, 100);
    const Bytes before = rig.particle;
    particle_modules::ApplyAll(rig.record, rig.particle.data(), 0.1f);
    EXPECT_EQ(rig.particle, before);

    // Kind 28: the record whose address the attribute holds, nothing while it holds none.
    ParticleRig pointed;
    pointed.Build(RigRecord().Module(Module::Wrapper(28, 96, Module::Program(4, 40, Constant(5)))));
    // The template leaves the pointer at 96 null, so this call has to return without writing.
    particle_modules::ApplyAll(pointed.record, pointed.particle.data(), 0.1f);
    Bytes other(64, 0);
    // The particle now holds the buffer's raw address. The buffer must stay alive and keep its
    // size during the next call, which writes four bytes at 40 of its 64.
    pointed.SetAt(96, other.data());
    particle_modules::ApplyAll(pointed.record, pointed.particle.data(), 0.1f);
    float value;
    std::memcpy(&value, other.data() + 40, 4);
    EXPECT_EQ(value, 5.0f);
}

TEST(ParticleModuleRecordTest, AlphaFadeReadsTheStoredEmittersAlphaAndFade) {
    ParticleRig rig;
    rig.Build(RigRecord().Module(Module::AlphaFade(kByte)));
    rig.SetSlot(39, 0.5f);
    particle_modules::ApplyAll(rig.record, rig.particle.data(), 0.1f);
    EXPECT_EQ(rig.particle[kByte], 0) << "before the emitter ticks it nothing is stored";
    particle_modules::Start(rig.record);
    particle_modules::ApplyAll(rig.record, rig.particle.data(), 0.1f);
    // 0.5 x 255 = 127.5, cut to 127. With the fade of 0.5 set below it is 0.25 x 255 = 63.75, cut
    // to 63.
    EXPECT_EQ(rig.particle[kByte], 127);
    const float fade = 0.5f;
    // The factor belongs to the table image, not to the record, and it takes effect without
    // another Start.
    std::memcpy(rig.image.data() + effect_format::table::kFadeFactor, &fade, 4);
    particle_modules::ApplyAll(rig.record, rig.particle.data(), 0.1f);
    EXPECT_EQ(rig.particle[kByte], 63);
    EXPECT_FALSE(particle_modules::At(rig.record, 0)->IsActive(rig.particle.data(), rig.particle.data()));
}

TEST(ParticleModuleRecordTest, ActivityFollowsCurvesEventsAndChildren) {
    ParticleRig rig;
    rig.Build(RigRecord()
                  .Module(Module::Curve(0, kA, kT, 0, 0, kFade))
                  .Module(Module::Events(5, kA, kT, 0, kEvents))
                  .Module(Module::Wrapper(13, 0, Module::Curve(0, kA, kT, 0, 0, kFade)))
                  .Module(Module::Program(4, kA, Constant(1))));
    // The columns follow the order in which the modules were added. The fade ends at 2 and is no
    // longer active at exactly that time, while the last event, at 1.0, still counts at 1.0. The
    // wrapper answers as its child does, and the constant program stays active throughout.
    const std::pair<float, std::array<bool, 4>> cases[] = {{0.5f, {true, true, true, true}},
                                                           {1.0f, {true, true, true, true}},
                                                           {2.0f, {false, false, false, true}}};
    for (const auto& [t, active] : cases) {
        rig.SetAt(kT, t);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(particle_modules::At(rig.record, i)->IsActive(rig.particle.data(), rig.particle.data()),
                      active[i])
                << t << " module " << i;
        }
    }
}

TEST(ParticleModuleRecordTest, StartBindsOnceAndFillsTheRandomTableForPrograms) {
    // An earlier test may have filled the table, which would make the check after Start fail.
    EffectRandomTable::Reset();
    ParticleRig rig;
    rig.Build(RigRecord()
                  .Module(Module::Curve(0, kA, kT, 0, 0, kFade))
                  .Module(Module::Wrapper(7, kByte, Module::Curve(0, kA, kT, 0, 0, kFade))));
    particle_modules::Start(rig.record);
    EXPECT_FALSE(EffectRandomTable::IsFilled()) << "curves and wrappers need no table";
    const S_PARTICLE_MODULE* curve = particle_modules::At(rig.record, 0);
    EXPECT_EQ(curve->bound, 1u);
    std::uint32_t curveBound;
    // Reads the bound word of the curve nested in the module: the curve begins 32 bytes in and the
    // word lies 12 bytes into it. The wrapper's child begins at 16 instead, with its word also at
    // 12.
    std::memcpy(&curveBound, reinterpret_cast<const std::uint8_t*>(curve) + 32 + 12, 4);
    EXPECT_EQ(curveBound, 1u);
    const std::uint8_t* wrapper = reinterpret_cast<const std::uint8_t*>(particle_modules::At(rig.record, 1));
    std::uint32_t childBound;
    std::memcpy(&childBound, wrapper + 16 + 12, 4);
    EXPECT_EQ(childBound, 1u);
    // Unbinding has to reach the nested curve too, not just the module around it.
    particle_modules::At(rig.record, 0)->Unbind();
    std::memcpy(&curveBound, reinterpret_cast<const std::uint8_t*>(curve) + 32 + 12, 4);
    EXPECT_EQ(curveBound, 0u);

    ParticleRig programs;
    // A program may draw random numbers, so its Start fills the table even though this one is a
    // mere constant.
    programs.Build(RigRecord().Module(Module::Program(4, kA, Constant(1))));
    particle_modules::Start(programs.record);
    EXPECT_TRUE(EffectRandomTable::IsFilled());
    EffectRandomTable::Reset();
    EffectRandom::Reset();
}

}  // namespace
}  // namespace zuno
