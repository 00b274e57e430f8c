/*
 * Builds small spin and torque records, steps them on one particle and compares the resulting
 * matrices and vectors with values worked out by hand. ParticleSpinTest wraps a spin record in a
 * modifier, binds it and runs it on the rig's particle, whose slots hold orientation, angular
 * velocity, pivot and world matrix. Inputs other than the defaults go in after Build, which resets
 * four matrix slots to the identity. ParticleTorqueTest reuses that fixture but calls one torque
 * directly, without the spin's integration. The last test runs no particle: it checks which
 * records the image validator accepts.
 */
#include "engine/effect/particles/particle_spin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/particle_modifier.h"
#include "engine/effect/particles/particle_torque.h"
#include "math/matrix_math.h"
#include "tests/engine/effect/particles/particle_rig.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_spin_writer.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::ParticleModifierWriter;
using content::ParticleSpinWriter;
using content::ParticleTorqueWriter;
namespace em = effect_format::emitter;
namespace slot = effect_format::slot;
namespace ep = effect_program;

// The sine and cosine of 45 degrees, the turn many tests produce with |phi| = 1.
constexpr float kRoot2 = 0.70710678f;

// The program holds an offset to its data instead of the data itself: OffsetTo("v") is resolved by
// the label placed right behind it, where the four floats start. The fourth is 0.
content::EffectProgramWriter ConstantVector(float x, float y, float z) {
    content::EffectProgramWriter w;
    return w.Vector(ep::vector::kConstant).OffsetTo("v").Label("v").Floats({x, y, z, 0.0f});
}

// Rows are the turned axes, for vectors multiplied from the left: a positive angle takes x towards
// y, so TurnZ of 90 degrees has (0, 1, 0, 0) as its first row.
S_MATRIX44 TurnZ(float angle) {
    S_MATRIX44 m = Identity();
    m.m[0][0] = std::cos(angle);
    m.m[0][1] = std::sin(angle);
    m.m[1][0] = -std::sin(angle);
    m.m[1][1] = std::cos(angle);
    return m;
}

void ExpectMatrix(const S_MATRIX44& got, const S_MATRIX44& want, const char* name) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << name << " [" << r << "][" << c << "]";
}
void ExpectVector(const S_VECTOR4& got, const S_VECTOR4& want, const char* name) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << name;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << name;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << name;
    EXPECT_NEAR(got.w, want.w, 1e-5f) << name;
}

// With row vectors the left factor acts first, so Product(spun, frame) spins and then applies the
// frame. The result must start at zero because the loop adds into it.
S_MATRIX44 Product(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// A particle of the rig whose modifier carries the spin record under test.
class ParticleSpinTest : public ::testing::Test {
protected:
    // Bind has to come after the record is built and before the first Apply. The four matrices
    // become the identity on every call, so a test that needs another value must set it after
    // Build, and a loop that calls Build per case starts each one from the same orientation.
    void Build(const Bytes& spin) {
        rig.Build(
            RigRecord().Modifier(ParticleModifierWriter::Spinning(ParticleModifierWriter::Bare(3), spin)));
        Spin()->Bind();
        rig.SetSlot(slot::kOrientation, Identity());
        rig.SetSlot(slot::kOrientationInverse, Identity());
        rig.SetSlot(slot::kFrameMatrix, Identity());
        rig.SetSlot(slot::kStartRotationInverse, Identity());
    }
    S_PARTICLE_MODIFIER* Modifier() {
        return reinterpret_cast<S_PARTICLE_MODIFIER*>(particle_data::Follow(rig.record + em::kModifier));
    }
    S_PARTICLE_SPIN* Spin() {
        // The modifier keeps its link to the spin record at byte 16. The link is followed anew on
        // each call, so no pointer into an earlier record is kept across a Build.
        return reinterpret_cast<S_PARTICLE_SPIN*>(
            particle_data::Follow(reinterpret_cast<std::uint8_t*>(Modifier()) + 16));
    }
    void Apply(float dt) { Spin()->Apply(rig.record, rig.particle.data(), dt); }
    // Returns a copy. Changing the particle takes SetSlot.
    S_MATRIX44 R() const { return rig.Slot<S_MATRIX44>(slot::kOrientation); }
    S_VECTOR4 Omega() const { return rig.Slot<S_VECTOR4>(slot::kAngularVelocity); }

    ParticleRig rig;
};

// The turn is the arctangent of |phi|, not |phi| itself: phi = (0, 0, 2) x 0.5 has length 1 and
// gives atan(1) = 0.785 rad, where a plain angle would give 1 rad. The 9 in w must not count
// towards the length.
TEST(RotateOrientationTest, TurnsByTheArctangentAndKeepsTheFourthRowAndColumn) {
    S_MATRIX44 r = Identity();
    r.m[3][0] = 5.0f;
    r.m[0][3] = 0.5f;
    RotateOrientation(&r, {0.0f, 0.0f, 2.0f, 9.0f}, 0.5f);
    S_MATRIX44 want = TurnZ(0.78539816f);
    want.m[3][0] = 5.0f;
    want.m[0][3] = 0.5f;
    ExpectMatrix(r, want, "|phi| 1 turns 45 degrees");

    // A zero phi has no axis to normalise. The 1 in w shows that only x, y and z decide whether
    // there is a turn.
    S_MATRIX44 still = TurnZ(0.3f);
    RotateOrientation(&still, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    ExpectMatrix(still, TurnZ(0.3f), "phi 0 changes nothing");
}

TEST_F(ParticleSpinTest, RigidRotationKeepsOrChangesOmegaByItsGyroscopicTerm) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        S_VECTOR4 moments;
        bool changes;
    };
    const Case cases[] = {
        {"kind 1, unequal moments, no torque", 1, {1, 2, 3, 0}, false},
        {"kind 13, unequal moments", 13, {1, 2, 3, 0}, true},
        {"kind 13, equal moments", 13, {2, 2, 2, 0}, false},
        {"kind 1, moments 0 (singular)", 1, {0, 0, 0, 0}, false},
        {"kind 13, moments 0 (singular)", 13, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Build(ParticleSpinWriter::Rigid(c.kind, {}));
        rig.SetSlot(slot::kInertia, c.moments);
        const S_VECTOR4 omega = {1.0f, 2.0f, 3.0f, 7.0f};
        rig.SetSlot(slot::kAngularVelocity, omega);
        Apply(0.1f);
        const S_VECTOR4 now = Omega();
        // Sums the changes in x, y and z only; w is checked on its own because it must pass
        // through unchanged. The expected step for the unequal moments is close to 1, far above
        // the threshold of 0.001.
        const float moved =
            std::fabs(now.x - omega.x) + std::fabs(now.y - omega.y) + std::fabs(now.z - omega.z);
        EXPECT_EQ(moved > 1e-3f, c.changes) << c.name << " moved " << moved;
        EXPECT_EQ(now.w, 7.0f) << c.name;
        // The orientation turned by omega dt, and slot 8 follows it.
        S_MATRIX44 want = Identity();
        // The expected orientation uses the omega read after the step, which fixes the order:
        // angular velocity is updated first, then the orientation turns by the new value. Swapping
        // the two would fail the case in which omega changes.
        RotateOrientation(&want, now, 0.1f);
        ExpectMatrix(R(), want, c.name);
        ExpectMatrix(Product(R(), rig.Slot<S_MATRIX44>(slot::kOrientationInverse)), Identity(), c.name);
    }
}

TEST_F(ParticleSpinTest, RigidRotationIntegratesItsTorques) {
    Build(ParticleSpinWriter::Rigid(
        13, {ParticleTorqueWriter::Vector(0, {0, 0, 2, 0}), ParticleTorqueWriter::Vector(0, {0, 0, 2, 0})}));
    // Equal moments and a start at rest keep the gyroscopic term at zero, so the change comes from
    // the torques alone. Two records of 2 must add up to 4; if one replaced the other, omega would
    // end at 0.5.
    rig.SetSlot(slot::kInertia, S_VECTOR4{2, 2, 2, 0});
    rig.SetSlot(slot::kAngularVelocity, S_VECTOR4{});
    Apply(0.5f);
    // omega += dt tau / I = 0.5 x 4 / 2.
    ExpectVector(Omega(), {0, 0, 1, 0}, "torque about z");
}

TEST_F(ParticleSpinTest, VelocityAlignmentTurnsNegatesOrFallsBack) {
    struct Case {
        const char* name;
        Bytes spin;
        S_VECTOR4 v;
        S_MATRIX44 want;
    };
    // The row arguments (0, 1, 2) make row 0 f and row 2 s, with row 1 left over, as the kind 7
    // frame below also shows. Negating two rows is a half turn about the third, so the matrix
    // stays a rotation.
    S_MATRIX44 negated = Identity();
    for (const int r : {0, 2})
        for (int c = 0; c < 4; ++c) negated.m[r][c] = -negated.m[r][c];
    S_MATRIX44 xToY = TurnZ(1.5707963f);
    // For the velocity (0, 3, 0) with row 2 as f: up x f is zero, so kind 7 cannot build its side
    // axis and uses the turn of kind 6. Row 2 goes from z to y, which carries row 1 from y to -z
    // and leaves row 0 alone.
    S_MATRIX44 zUp = Identity();
    zUp.m[1][1] = 0.0f;
    zUp.m[1][2] = -1.0f;
    zUp.m[2][1] = 1.0f;
    zUp.m[2][2] = 0.0f;
    S_MATRIX44 frame = Identity();
    frame.m[2][2] = -1.0f;
    const Case cases[] = {
        {"kind 6 along row f", ParticleSpinWriter::VelocityRows(6, 0, 1, 2), {3, 0, 0, 0}, Identity()},
        {"kind 6 turns row f onto v", ParticleSpinWriter::VelocityRows(6, 0, 1, 2), {0, 2, 0, 0}, xToY},
        {"kind 6 opposite negates f and s",
         ParticleSpinWriter::VelocityRows(6, 0, 1, 2),
         {-1, 0, 0, 0},
         negated},
        {"kind 6 at rest", ParticleSpinWriter::VelocityRows(6, 0, 1, 2), {0, 0, 0, 0}, Identity()},
        {"kind 7 straight up falls back to kind 6",
         ParticleSpinWriter::VelocityRows(7, 2, 1, 0),
         {0, 3, 0, 0},
         zUp},
        // Row f = v / |v|, row s = up x f = (0, 0, -1), row t = f x s = (0, 1, 0).
        {"kind 7 frame", ParticleSpinWriter::VelocityRows(7, 0, 1, 2), {2, 0, 0, 0}, frame},
        // Row f along the world up leaves no side axis: nothing turns rather than dividing by 0.
        {"kind 7 with row f straight up", ParticleSpinWriter::VelocityRows(7, 1, 0, 2), {0, 3, 0, 0}, Identity()},
    };
    for (const Case& c : cases) {
        Build(c.spin);
        rig.SetSlot(slot::kVelocity, c.v);
        Apply(0.1f);
        ExpectMatrix(R(), c.want, c.name);
    }

    // A zero row f has no direction: the orientation stays as it is rather than turning by NaN.
    Build(ParticleSpinWriter::VelocityRows(6, 0, 1, 2));
    S_MATRIX44 flat = Identity();
    // Goes in after Build, which would put the identity back. The velocity is not zero, so this
    // case does not pass merely by being at rest.
    flat.m[0][0] = 0.0f;
    rig.SetSlot(slot::kOrientation, flat);
    rig.SetSlot(slot::kVelocity, S_VECTOR4{0, 2, 0, 0});
    Apply(0.1f);
    ExpectMatrix(R(), flat, "kind 6 with a zero row f");
}

// Kind 4 treats the program's vector as a rate, so (0, 0, 2) over 0.5 gives |phi| = 1 and a 45
// degree turn. Kind 5 takes a whole matrix and does not depend on the step.
TEST_F(ParticleSpinTest, ProgrammedRatesAndMatrices) {
    Build(ParticleSpinWriter::Program(4, ConstantVector(0, 0, 2)));
    Apply(0.5f);
    ExpectMatrix(R(), TurnZ(0.78539816f), "kind 4: phi = v dt");

    content::EffectProgramWriter matrix;
    const S_MATRIX44 turn = TurnZ(0.25f);
    matrix.Matrix(ep::matrix::kConstant).OffsetTo("m").Label("m");
    for (const auto& row : turn.m) matrix.Floats({row[0], row[1], row[2], row[3]});
    Build(ParticleSpinWriter::Program(5, matrix));
    S_MATRIX44 r = Identity();
    // The program's own fourth row has 0 here, so finding 4 afterwards proves that the row came
    // from the particle.
    r.m[3][1] = 4.0f;
    rig.SetSlot(slot::kOrientation, r);
    Apply(0.1f);
    S_MATRIX44 want = turn;
    want.m[3][1] = 4.0f;
    ExpectMatrix(R(), want, "kind 5 takes rows 0 to 2");
}

// The translations are chosen to tell the stages apart: the particle sits at (1, 2, 3), the frame
// adds 10 to x and the owner takes 4 from y. Kind 10 must therefore end at (11, -2, 3), and an
// omitted factor shows in one coordinate.
TEST_F(ParticleSpinTest, ComposedWorldMatrices) {
    S_MATRIX44 frame = Identity();
    frame.m[3][0] = 10.0f;
    S_MATRIX44 start = TurnZ(0.5f);
    S_MATRIX44 spun = TurnZ(0.78539816f);
    spun.m[3][0] = 1.0f;
    spun.m[3][1] = 2.0f;
    spun.m[3][2] = 3.0f;
    S_MATRIX44 owner = Identity();
    owner.m[3][1] = -4.0f;
    S_MATRIX44 turnOnly = Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turnOnly.m[r][c] = spun.m[r][c];
    // Kind 18 multiplies only the 3 x 3 part by the start matrix. The position is put back
    // afterwards because it must not be turned with it: (1, 2, 3) stays (1, 2, 3).
    S_MATRIX44 startTurned = Product(turnOnly, start);
    startTurned.m[3][0] = 1.0f;
    startTurned.m[3][1] = 2.0f;
    startTurned.m[3][2] = 3.0f;
    S_MATRIX44 pivoted = spun;
    // The pivot (1, 0, 0, 0) turned by 45 degrees about z.
    pivoted.m[3][0] += kRoot2;
    pivoted.m[3][1] += kRoot2;
    struct Case {
        const char* name;
        std::uint32_t kind;
        bool withOwner;
        S_MATRIX44 want;
    };
    const Case cases[] = {
        {"kind 16 after kind 4: the spun orientation", 16, false, spun},
        {"kind 8: times the frame", 8, false, Product(spun, frame)},
        {"kind 9: times the owner", 9, true, Product(spun, owner)},
        {"kind 9 without an owner: the identity", 9, false, spun},
        {"kind 10: frame, then owner", 10, true, Product(Product(spun, frame), owner)},
        {"kind 10 without an owner", 10, false, Product(spun, frame)},
        {"kind 18 without an owner", 18, false, startTurned},
    };
    S_EFFECT_TRANSFORM transform{};
    transform.Init();
    // Set after Init, so that Init cannot overwrite it.
    transform.current = owner;
    for (const Case& c : cases) {
        // Kind 4 turns R by 45 degrees; kind 16 writes it to slot 5, and the outer kind composes from there.
        const Bytes inner =
            ParticleSpinWriter::Wrapper(16, ParticleSpinWriter::Program(4, ConstantVector(0, 0, 2)));
        // Kind 16 is the inner record already, so wrapping it again would test two nested copies.
        Build(c.kind == 16 ? inner : ParticleSpinWriter::Wrapper(c.kind, inner));
        S_MATRIX44 r = Identity();
        r.m[3][0] = 1.0f;
        r.m[3][1] = 2.0f;
        r.m[3][2] = 3.0f;
        rig.SetSlot(slot::kOrientation, r);
        rig.SetSlot(slot::kFrameMatrix, frame);
        rig.SetSlot(slot::kStartRotationInverse, start);
        rig.SetSlot(slot::kOwner, c.withOwner ? &transform : nullptr);
        // The step of 0.5 is what makes the rate of 2 a 45 degree turn; the expected matrices hold
        // only for this value.
        Apply(0.5f);
        ExpectMatrix(rig.Slot<S_MATRIX44>(slot::kWorldMatrix), c.want, c.name);
    }

    // Kind 12 adds the pivot turned by the new world matrix; kind 11 turns about the pivot.
    Build(ParticleSpinWriter::Wrapper(
        12, ParticleSpinWriter::Wrapper(16, ParticleSpinWriter::Program(4, ConstantVector(0, 0, 2)))));
    rig.SetSlot(slot::kOrientation, spun);
    rig.SetSlot(slot::kPivot, S_VECTOR4{1, 0, 0, 0});
    // A zero step gives phi = 0, so kind 4 leaves the orientation at the matrix set above and only
    // the pivot shift is tested.
    Apply(0.0f);
    ExpectMatrix(rig.Slot<S_MATRIX44>(slot::kWorldMatrix), pivoted, "kind 12");
}

// Kind 17 composes on the world matrix already in slot 5, so the test sets that slot directly and
// leaves the orientation alone.
TEST_F(ParticleSpinTest, PivotKindTurnsAboutThePivot) {
    // Kind 11 around kind 17 (slot 5's 3 x 3 times slot 18's): the translation loses the pivot as the old
    // matrix turns it and gains it as the new one does.
    Build(ParticleSpinWriter::Wrapper(11, ParticleSpinWriter::Wrapper(17, ParticleSpinWriter::Bare(0))));
    S_MATRIX44 world = Identity();
    world.m[3][0] = 5.0f;
    rig.SetSlot(slot::kWorldMatrix, world);
    rig.SetSlot(slot::kStartRotationInverse, TurnZ(1.5707963f));
    rig.SetSlot(slot::kPivot, S_VECTOR4{1, 0, 0, 0});
    Apply(0.1f);
    S_MATRIX44 want = TurnZ(1.5707963f);
    // What stays fixed is the translation minus the turned pivot: (5, 0, 0) - (1, 0, 0) = (4, 0,
    // 0) before, and (4, 1, 0) - (0, 1, 0) = (4, 0, 0) after the quarter turn.
    want.m[3][0] = 5.0f - 1.0f;
    want.m[3][1] = 1.0f;
    ExpectMatrix(rig.Slot<S_MATRIX44>(slot::kWorldMatrix), want, "kind 11");
}

class ParticleTorqueTest : public ParticleSpinTest {
protected:
    // Covers torques that work with the default slots. A test that needs its own orientation or
    // velocity calls Build, sets the slots and then TorqueOf, because calling this again would
    // reset the orientation.
    S_VECTOR4 Torque(const Bytes& torque) {
        Build(ParticleSpinWriter::Rigid(1, {torque}));
        return TorqueOf();
    }
    S_VECTOR4 TorqueOf() {
        auto* spin = reinterpret_cast<std::uint8_t*>(Spin());
        std::int32_t offset;
        std::memcpy(&offset, spin + 20, 4);
        // The offset stored at byte 20 counts from its own position, hence the second + 20. Only
        // the first torque of the record is reached this way.
        const auto* t = reinterpret_cast<const S_PARTICLE_TORQUE*>(spin + 20 + offset);
        // Starts at zero, so the result is this torque's contribution alone.
        S_VECTOR4 tau{};
        t->Apply(rig.record, rig.particle.data(), &tau, 0.1f);
        return tau;
    }
};

TEST_F(ParticleTorqueTest, Contributions) {
    Build(ParticleSpinWriter::Rigid(1, {}));
    const S_VECTOR4 k = {1, 2, 3, 4};
    ExpectVector(Torque(ParticleTorqueWriter::Vector(0, {1, 2, 3, 4})), k, "kind 0");
    ExpectVector(Torque(ParticleTorqueWriter::Vector(1, {1, 2, 3, 4})), k, "kind 1 with R the identity");

    Build(ParticleSpinWriter::Rigid(1, {ParticleTorqueWriter::Vector(1, {1, 0, 0, 0})}));
    // The constant is given in particle axes: (1, 0, 0) times the quarter turn is (0, 1, 0).
    rig.SetSlot(slot::kOrientation, TurnZ(1.5707963f));
    ExpectVector(TorqueOf(), {0, 1, 0, 0}, "kind 1 in particle axes");

    // Kind 2 opposes omega. Equal coefficients make the result independent of the orientation,
    // since a turn into particle axes and back cancels out. That needs the inverse slot to match
    // the orientation, so both are set.
    Build(ParticleSpinWriter::Rigid(1, {ParticleTorqueWriter::Vector(2, {1, 1, 1, 1})}));
    const S_MATRIX44 turn = TurnZ(0.5f);
    S_MATRIX44 inverse;
    InvertRigidMatrix(&inverse, &turn);
    rig.SetSlot(slot::kOrientation, turn);
    rig.SetSlot(slot::kOrientationInverse, inverse);
    rig.SetSlot(slot::kAngularVelocity, S_VECTOR4{1, 2, 3, 4});
    ExpectVector(TorqueOf(), {-1, -2, -3, -4}, "kind 2 with equal coefficients");

    // The torque is arm x force: (1, 0, 0) x (0, -10, 0) = (0, 0, -10).
    ExpectVector(
        Torque(ParticleTorqueWriter::Forces(1, 0, 0, {ParticleModifierWriter::Force(1, {0, -10, 0, 0})})),
        {0, 0, -10, 0}, "kind 9: force at a lever arm");
    ExpectVector(Torque(ParticleTorqueWriter::Program(ConstantVector(5, 6, 7))), {5, 6, 7, 0}, "kind 8");

    Build(ParticleSpinWriter::Rigid(
        1, {ParticleTorqueWriter::Scaled(OffsetOf(slot::kMass),
                                         ParticleTorqueWriter::Vector(0, {1, 2, 3, 4}))}));
    // Kind 10 reads its factor from the particle at the given byte offset on every call, so
    // changing the slot is enough and the record is not rebuilt between the two checks.
    rig.SetSlot(slot::kMass, 0.0f);
    ExpectVector(TorqueOf(), {0, 0, 0, 0}, "kind 10 with scalar 0");
    rig.SetSlot(slot::kMass, 2.0f);
    ExpectVector(TorqueOf(), {2, 4, 6, 8}, "kind 10 with scalar 2");
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

// The unnamed namespace reopened here is the same one as above within this source file, so its
// using declarations still apply.
TEST(ParticleSpinImageTest, ValidatorRefusesBadKindsAndOffsets) {
    using particle_test::kStride;
    using particle_test::RigRecord;
    struct Case {
        const char* name;
        particle_test::Bytes spin;
        bool accepted;
    };
    // The offset names a 4-byte scalar inside the particle. kStride - 4 is the last place where it
    // fits, and kStride - 3 would run one byte past the end. Here -1 means no scalar and is
    // accepted.
    const auto rate = [](std::int32_t at) {
        return ParticleSpinWriter::SampledRate(2, at, content::ExternalSampler(13, 0));
    };
    // A scaled torque cannot do without its scalar, so -1 is refused here, unlike in the sampled
    // rate.
    const auto scaled = [](std::int32_t at) {
        return ParticleSpinWriter::Rigid(
            1, {ParticleTorqueWriter::Scaled(at, ParticleTorqueWriter::Vector(0, {}))});
    };
    // Kinds are tested on both sides of their limits: spin 18 passes and 19 fails, torque 11
    // passes and 12 fails. The wrapped kind 19 checks that the validator also descends into the
    // inner record. Row numbers index the three axes, so 3 is out of range.
    const Case cases[] = {
        {"spin kind 18", ParticleSpinWriter::Wrapper(18, ParticleSpinWriter::Bare(0)), true},
        {"spin kind 19", ParticleSpinWriter::Bare(19), false},
        {"wrapped spin kind 19", ParticleSpinWriter::Wrapper(8, ParticleSpinWriter::Bare(19)), false},
        {"torque kind 11",
         ParticleSpinWriter::Rigid(13,
                                   {ParticleTorqueWriter::Sampled(11, {}, content::ExternalSampler(13, 0))}),
         true},
        {"torque kind 12", ParticleSpinWriter::Rigid(13, {ParticleTorqueWriter::Vector(12, {})}), false},
        {"scalar none", rate(-1), true},
        {"scalar at the stride's end", rate(static_cast<std::int32_t>(kStride) - 4), true},
        {"scalar past the stride", rate(static_cast<std::int32_t>(kStride) - 3), false},
        {"torque scalar inside", scaled(16), true},
        {"torque scalar negative", scaled(-1), false},
        {"torque scalar past the stride", scaled(static_cast<std::int32_t>(kStride)), false},
        {"row number 3", ParticleSpinWriter::VelocityRows(7, 0, 3, 1), false},
        {"torque force kind 17",
         ParticleSpinWriter::Rigid(
             1, {ParticleTorqueWriter::Forces(1, 0, 0, {ParticleModifierWriter::Force(17)})}),
         false},
    };
    for (const Case& c : cases) {
        // Each case goes through the full chain of image, record, modifier and spin. Only the spin
        // differs between cases, and the accepted ones show that the surrounding parts are valid,
        // so a refusal comes from the spin.
        const particle_test::Bytes image = content::EffectImageBuilder()
                                               .Record(0, RigRecord()
                                                              .Modifier(ParticleModifierWriter::Spinning(
                                                                  ParticleModifierWriter::Bare(3), c.spin))
                                                              .Build())
                                               .Build();
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_EQ(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check),
                  c.accepted)
            << c.name;
    }
}

}  // namespace
}  // namespace zuno
