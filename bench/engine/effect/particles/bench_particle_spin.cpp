// One rigid-rotation step (spin kind 13, with the gyroscopic term) of 100,000 particles driven by one
// angular-drag torque, through the spin record, against a hand-written step of the same rigid body over the
// same particle records.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/effect/effect_format.h"
#include "engine/effect/particles/particle_modifier.h"
#include "engine/effect/particles/particle_spin.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/particle_spin_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace slot = zuno::effect_format::slot;

// The offsets below fill the particle exactly: two 64-byte matrices at 32 and 96, then two
// four-float vectors at 160 and 176, ending at 192. Moving one means moving those after it.
constexpr std::uint32_t kStride = 192;
constexpr std::int32_t kOrientation = 32;
constexpr std::int32_t kInverse = 96;
constexpr std::int32_t kOmega = 160;
constexpr std::int32_t kMoments = 176;
constexpr int kParticles = 100000;
constexpr float kDt = 1.0f / 60.0f;
// The torque record and HandStep share this coefficient, as they share kDt, so both sides
// integrate the same motion.
constexpr float kDrag = 0.1f;

struct Rig {
    // Builds the image, finds the record and the spin inside it, binds the spin, then fills the
    // particles. `record` and `spin` point into `image`, so it must stay as built.
    Rig() {
        Bytes tpl(kStride, 0);
        std::memcpy(tpl.data(), &kStride, 4);
        const Bytes spin = content::ParticleSpinWriter::Rigid(
            13, {content::ParticleTorqueWriter::Vector(2, {kDrag, kDrag, kDrag, kDrag})});
        image = content::EffectImageBuilder()
                    .Record(0, content::EmitterRecordWriter()
                                   .Slot(slot::kOrientation, kOrientation)
                                   .Slot(slot::kOrientationInverse, kInverse)
                                   .Slot(slot::kAngularVelocity, kOmega)
                                   .Slot(slot::kInertia, kMoments)
                                   .Template(tpl)
                                   .Modifier(content::ParticleModifierWriter::Spinning(
                                       content::ParticleModifierWriter::Bare(3), spin))
                                   .Build())
                    .Build();
        std::int32_t offset;
        // Two self-relative offsets in a row: the table field leads to its first entry, and the
        // entry leads to the record.
        std::memcpy(&offset, image.data() + zuno::effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + zuno::effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        std::uint8_t* modifier =
            zuno::particle_data::Follow(record + zuno::effect_format::emitter::kModifier);
        // The local byte vector `spin` hides the member, hence `this->`. Bind runs once here,
        // ahead of every Apply.
        this->spin = reinterpret_cast<zuno::S_PARTICLE_SPIN*>(zuno::particle_data::Follow(modifier + 16));
        this->spin->Bind();
        particles.assign(std::size_t{kParticles} * kStride, 0);
        for (int i = 0; i < kParticles; ++i) {
            std::uint8_t* p = particles.data() + std::size_t(i) * kStride;
            float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            std::memcpy(p + kOrientation, identity, 64);
            std::memcpy(p + kInverse, identity, 64);
            // The two remainders give 21 different velocities, for instance (1, 2, 0) for particle
            // 0 and (1.006, 2, 1) for particle 20.
            const float omega[4] = {1.0f + 0.001f * (i % 7), 2.0f, 0.5f * (i % 3), 0.0f};
            std::memcpy(p + kOmega, omega, 16);
            // The moments differ so that the gyroscopic term does not vanish. For particle 0 the
            // angular momentum is (1, 4, 0), and its cross product with the velocity (1, 2, 0) has
            // length 2.
            const float moments[4] = {1.0f, 2.0f, 3.0f, 0.0f};
            std::memcpy(p + kMoments, moments, 16);
        }
    }
    Bytes image;
    std::uint8_t* record;
    zuno::S_PARTICLE_SPIN* spin;
    Bytes particles;
};

// Built on first use and shared. Both benchmarks advance the same particles in place, so each pass
// starts from the state the one before it left.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_Spin_Record13(benchmark::State& state) {
    Rig& rig = TheRig();
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i)
            rig.spin->Apply(rig.record, rig.particles.data() + std::size_t(i) * kStride, kDt);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spin_Record13)->Apply(FastestOfFive);

// The hand-written step: the same drag torque, world inertia, implicit gyroscopic step, turn and inverse.
struct M3 {
    // Indexed row first. Vectors are rows multiplied from the left, so in a product the left
    // matrix acts first.
    float m[3][3];
};
// The result is built in its own matrix, so a caller may assign it back to an operand, as HandStep
// does with r.
M3 Mul(const M3& a, const M3& b) {
    M3 o;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return o;
}
// `out` must not be the same array as `v`: the first component is written before the others have
// read v[0].
void Times(const float v[3], const M3& m, float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c];
}

// Works on local copies and writes the orientation, its inverse and the velocity back at the end;
// the moments are only read. The 4x4 matrices are row-major with the translation in elements 12 to
// 14.
void HandStep(std::uint8_t* p) {
    float rm[16];
    float im[16];
    float omega[4];
    float moments[4];
    std::memcpy(rm, p + kOrientation, 64);
    std::memcpy(im, p + kInverse, 64);
    std::memcpy(omega, p + kOmega, 16);
    std::memcpy(moments, p + kMoments, 16);
    M3 r;
    M3 ri;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            r.m[a][b] = rm[4 * a + b];
            ri.m[a][b] = im[4 * a + b];
        }
    // Drag: -((omega R^-1) c) R.
    float local[3];
    // The drag is applied in the body's frame, so the velocity goes through the inverse rotation,
    // is scaled, and comes back through r. For particle 0's starting state the torque is (-0.1,
    // -0.2, 0).
    Times(omega, ri, local);
    for (float& e : local) e *= kDrag;
    float tau[3];
    Times(local, r, tau);
    for (float& e : tau) e = -e;
    M3 d = {{{moments[0], 0, 0}, {0, moments[1], 0}, {0, 0, moments[2]}}};
    // The moments are diagonal only in the body's frame; this product expresses the inertia in
    // world axes for the current orientation.
    const M3 iw = Mul(Mul(ri, d), r);
    float l[3];
    Times(omega, iw, l);
    // Cross products as matrices for row vectors: v times k equals omega x v, and v times kl
    // equals l x v.
    const M3 k = {{{0, omega[2], -omega[1]}, {-omega[2], 0, omega[0]}, {omega[1], -omega[0], 0}}};
    const M3 kl = {{{0, l[2], -l[1]}, {-l[2], 0, l[0]}, {l[1], -l[0], 0}}};
    const M3 ik = Mul(iw, k);
    M3 m;
    // The derivative of inertia * omega + dt * (omega x l) with respect to omega. Solving against
    // it makes the gyroscopic term implicit, which damps the energy an explicit step would add.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m.m[a][b] = iw.m[a][b] + kDt * (ik.m[a][b] - kl.m[a][b]);
    const float g[3] = {omega[1] * l[2] - omega[2] * l[1], omega[2] * l[0] - omega[0] * l[2],
                        omega[0] * l[1] - omega[1] * l[0]};
    const float rhs[3] = {tau[0] - g[0], tau[1] - g[1], tau[2] - g[2]};
    // The inverse comes from cofactors: c00, c01 and c02 belong to the first row and land in the
    // first column of v, since the adjugate is transposed. The determinant test keeps a singular
    // matrix from causing a division by zero.
    const float c00 = m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1];
    const float c01 = m.m[1][2] * m.m[2][0] - m.m[1][0] * m.m[2][2];
    const float c02 = m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0];
    const float det = m.m[0][0] * c00 + m.m[0][1] * c01 + m.m[0][2] * c02;
    if (det != 0.0f) {
        const float s = 1.0f / det;
        M3 v;
        v.m[0][0] = c00 * s;
        v.m[1][0] = c01 * s;
        v.m[2][0] = c02 * s;
        v.m[0][1] = (m.m[0][2] * m.m[2][1] - m.m[0][1] * m.m[2][2]) * s;
        v.m[1][1] = (m.m[0][0] * m.m[2][2] - m.m[0][2] * m.m[2][0]) * s;
        v.m[2][1] = (m.m[0][1] * m.m[2][0] - m.m[0][0] * m.m[2][1]) * s;
        v.m[0][2] = (m.m[0][1] * m.m[1][2] - m.m[0][2] * m.m[1][1]) * s;
        v.m[1][2] = (m.m[0][2] * m.m[1][0] - m.m[0][0] * m.m[1][2]) * s;
        v.m[2][2] = (m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0]) * s;
        m = v;
    }
    // One linear solve gives the angular acceleration. Particle 0 starts with a right-hand side of
    // (-0.1, -0.2, -2), so with a moment of 3 its z component is about -0.67, a change of about
    // -0.011 in velocity.
    float step[3];
    Times(rhs, m, step);
    for (int a = 0; a < 3; ++a) omega[a] += kDt * step[a];
    // Turn R by phi = omega dt about phi's direction by arctangent |phi|.
    const float phi[3] = {omega[0] * kDt, omega[1] * kDt, omega[2] * kDt};
    // With no rotation there is no axis to normalise, so the turn is skipped and r stays as it
    // was.
    const float phi2 = phi[0] * phi[0] + phi[1] * phi[1] + phi[2] * phi[2];
    if (phi2 > 0.0f) {
        const float len = std::sqrt(phi2);
        // The cosine and sine of the arctangent come from a square root without trigonometric
        // calls: cos = 1 / h and sin = len / h. A length of 1 gives 45 degrees, and no length
        // reaches 90.
        const float h = std::sqrt(1.0f + phi2);
        const float x = phi[0] / len;
        const float y = phi[1] / len;
        const float z = phi[2] / len;
        const float c = 1.0f / h;
        const float sn = len / h;
        const float t = 1.0f - c;
        const M3 turn = {{{x * x * t + c, x * y * t + z * sn, x * z * t - y * sn},
                          {x * y * t - z * sn, y * y * t + c, y * z * t + x * sn},
                          {x * z * t + y * sn, y * z * t - x * sn, z * z * t + c}}};
        // The turn is on the right, so it acts after r, about an axis given in world space.
        r = Mul(r, turn);
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            rm[4 * a + b] = r.m[a][b];
            // A rotation's inverse is its transpose, so the indices are swapped instead of
            // inverting the matrix again.
            im[4 * b + a] = r.m[a][b];
        }
    // The inverse's translation is the negated translation carried through the transposed
    // rotation. It must follow the loop above, since it uses the turned r. With no rotation, (1,
    // 2, 3) gives (-1, -2, -3).
    for (int b = 0; b < 3; ++b) im[12 + b] = -(rm[12] * r.m[b][0] + rm[13] * r.m[b][1] + rm[14] * r.m[b][2]);
    std::memcpy(p + kOrientation, rm, 64);
    std::memcpy(p + kInverse, im, 64);
    std::memcpy(p + kOmega, omega, 16);
}

void BM_Spin_Cpp13(benchmark::State& state) {
    Rig& rig = TheRig();
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i) HandStep(rig.particles.data() + std::size_t(i) * kStride);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spin_Cpp13)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The baseline is named first. A limit of 0.33 lets the spin record take about three times as
    // long as HandStep over the same particles.
    return RunWithRatios(
        argc, argv,
        {{"spin kind 13 with one torque over 100,000 particles throughput / the same rigid-body "
          "step by hand (want >= 0.33)",
          "BM_Spin_Cpp13/repeats:5", "BM_Spin_Record13/repeats:5"}});
}
