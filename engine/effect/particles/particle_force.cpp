/*
 * Adds the push of one force record on one particle to a running sum. Apply reads the particle's
 * attributes once and then branches on the kind: constant vectors, sampled fields, explicit and
 * implicit drags, a turning force, noise or a program. Bind must come first, as it prepares the
 * samplers and tables some kinds rely on. The bytes after the 16-byte head mean something
 * different for each kind, so ParticleForceSize, Bind and Apply have to agree on their layout.
 */
#include "engine/effect/particles/particle_force.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_lock.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_noise.h"
#include "engine/effect/programs/effect_program.h"

namespace zuno {

namespace {

using effect_math::Cross;
using effect_math::Dot3;

using particle_data::Load;
using particle_data::SlotOffset;

// Divisors and lengths no larger than this are treated as zero, and the term that needs them is
// dropped.
constexpr float kSmall = 0.000011920929f;
constexpr std::uint32_t kBody = 16;
// Kinds 13 and 16 keep float parameters at kBody and their sampler here.
constexpr std::uint32_t kSecondSampler = 32;
constexpr std::uint32_t kProgramRoot = 28;

// What a force reads of its particle; absent attributes read 0 (a mass of 0 adds no mass-scaled force).
struct Particle {
    // v is the velocity and m the mass. k scales the drags and the pull toward a sampled velocity,
    // q the sampled force of kind 5 and the turning of kinds 6 and 7.
    S_VECTOR4 v{};
    float m = 0.0f;
    float k = 0.0f;
    float q = 0.0f;
};

float SlotFloat(const std::uint8_t* record, const std::uint8_t* particle, int slot) {
    const std::int32_t at = SlotOffset(record, slot);
    return at >= 0 ? Load<float>(particle + at) : 0.0f;
}

Particle Read(const std::uint8_t* record, const std::uint8_t* particle) {
    Particle p;
    const std::int32_t v = SlotOffset(record, effect_format::slot::kVelocity);
    if (v >= 0) p.v = Load<S_VECTOR4>(particle + v);
    p.m = SlotFloat(record, particle, effect_format::slot::kMass);
    p.k = SlotFloat(record, particle, effect_format::slot::kParam29);
    p.q = SlotFloat(record, particle, effect_format::slot::kParam30);
    return p;
}

void AddScaled(S_VECTOR4* f, const S_VECTOR4& v, float s) {
    f->x += v.x * s;
    f->y += v.y * s;
    f->z += v.z * s;
    f->w += v.w * s;
}
S_VECTOR4 Minus(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
// Row vector times the matrix's upper 3 x 3; w 0.
S_VECTOR4 Rotate(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}
float Float(const S_PARTICLE_FORCE& force, std::uint32_t at) {
    return Load<float>(reinterpret_cast<const std::uint8_t*>(&force) + at);
}
S_VECTOR4 Vector(const S_PARTICLE_FORCE& force, std::uint32_t at) {
    return Load<S_VECTOR4>(reinterpret_cast<const std::uint8_t*>(&force) + at);
}
// Refers to the sampler in place inside the force record, so the reference lives no longer than
// the record.
const S_FIELD_SAMPLER& SamplerAt(const S_PARTICLE_FORCE& force, std::uint32_t at) {
    return *reinterpret_cast<const S_FIELD_SAMPLER*>(reinterpret_cast<const std::uint8_t*>(&force) + at);
}
S_VECTOR4 Sample(const S_PARTICLE_FORCE& force, std::uint32_t at, const std::uint8_t* record,
                 const std::uint8_t* particle) {
    return SamplerAt(force, at).Sample(record, particle);
}

// Implicit drag toward a velocity: the force that moves v in one step by what a drag at the step's end would.
void ImplicitDrag(S_VECTOR4* f, const S_VECTOR4& d, float c, float m, float denominator) {
    // For a velocity of 8 with c 3, mass 1 and step 1, d is -8 and the denominator 4, so the force
    // is -6 and the velocity becomes 2, which is 8 / (1 + 3). The negated test also drops a NaN
    // denominator.
    if (!(std::fabs(denominator) > kSmall)) return;
    AddScaled(f, d, c * m / denominator);
}

// Turns the part of the velocity across s while keeping its length, and adds the change. With
// mass, v (3, 0, 0), s (0, 0, 1) and q, m and dt all 1, the vector (3, -3, 0) is cut back to
// length 3, about (2.12, -2.12, 0), so the force is about (-0.88, -2.12, 0).
void Gyrate(S_VECTOR4* f, const Particle& p, const S_VECTOR4& s, float dt, bool withMass) {
    const float s2 = Dot3(s, s);
    if (s2 <= kSmall) return;
    // Removing the share along s leaves only what can turn about it. The test above keeps a zero s
    // out of the division.
    const float along = Dot3(p.v, s) / s2;
    S_VECTOR4 u = {p.v.x - s.x * along, p.v.y - s.y * along, p.v.z - s.z * along, p.v.w - s.w * along};
    if (!withMass) u = {u.x * dt, u.y * dt, u.z * dt, u.w * dt};
    const float r1 = std::sqrt(Dot3(u, u));
    if (r1 <= kSmall) return;
    if (withMass && !(std::fabs(p.m) > kSmall && dt > kSmall)) return;
    const float turn = withMass ? p.q * dt / p.m : p.q * dt;
    const S_VECTOR4 c = Cross(p.v, s);
    const S_VECTOR4 q = {u.x + c.x * turn, u.y + c.y * turn, u.z + c.z * turn, u.w};
    const float length = std::sqrt(Dot3(q, q));
    if (!(length > 0.0f)) return;
    // With mass, m / dt makes the velocity change the force that produces it in one step. Without
    // mass, u was already multiplied by dt and the change is added as it is.
    const float scale = withMass ? p.m / dt : 1.0f;
    f->x += (q.x * r1 / length - u.x) * scale;
    f->y += (q.y * r1 / length - u.y) * scale;
    f->z += (q.z * r1 / length - u.z) * scale;
    f->w += (u.w * r1 - u.w) * scale;
}

// An implicit drag with a separate coefficient for each of the particle's own axes, read from
// three floats at kBody. With m 2, k 4 and dt 0.5, l is 1; a coefficient of 3 takes 3/4 of the
// difference, so 8 along that axis becomes 6, and m / dt = 4 makes it a force of 24.
void PerAxisDrag(S_VECTOR4* f, const S_PARTICLE_FORCE& force, const std::uint8_t* record,
                 const std::uint8_t* particle, const Particle& p, const S_VECTOR4& d, float dt) {
    // Guards both later divisions, by k * dt and by dt.
    if (!(dt > kSmall) || !(std::fabs(p.k * dt) > kSmall)) return;
    const float l = p.m / (p.k * dt);
    const std::int32_t frame = SlotOffset(record, effect_format::slot::kOrientation);
    const std::int32_t inverse = SlotOffset(record, effect_format::slot::kOrientationInverse);
    S_MATRIX44 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // A particle without orientation attributes falls back to the identity, so its axes are the
    // world's.
    const S_MATRIX44 toWorld = frame >= 0 ? Load<S_MATRIX44>(particle + frame) : identity;
    const S_MATRIX44 toLocal = inverse >= 0 ? Load<S_MATRIX44>(particle + inverse) : identity;
    S_VECTOR4 local = Rotate(d, toLocal);
    float* axis = &local.x;
    for (int i = 0; i < 3; ++i) {
        const float c = Float(force, kBody + 4 * i);
        const float denominator = c + l;
        axis[i] = std::fabs(denominator) > kSmall ? axis[i] * c / denominator : 0.0f;
    }
    const S_VECTOR4 world = Rotate(local, toWorld);
    const float scale = p.m / dt;
    f->x += world.x * scale;
    f->y += world.y * scale;
    f->z += world.z * scale;
    // Rotate clears w, so w is taken from the unrotated difference.
    f->w += d.w * scale;
}

void Turbulence(S_VECTOR4* f, const S_PARTICLE_FORCE& force, const std::uint8_t* record,
                const std::uint8_t* particle) {
    const auto octaves = Load<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&force) + kBody);
    const float x = SlotFloat(record, particle, 3) * Float(force, kBody + 4);
    // The particle's index counted from the first block picks an entry of the permutation table,
    // so particles with equal x can still get different noise. At a stride of 192, a particle 576
    // bytes past the first has slot 3, and slot 259 shares its entry. A particle at an address
    // before the first block uses slot 0.
    std::uint64_t slot = 0;
    if (S_PARTICLE_BLOCK* first = EmitterTypeTable::FirstBlock(record)) {
        const std::uint32_t stride = particle_data::ParticleSize(record);
        const auto* firstParticle = reinterpret_cast<const std::uint8_t*>(first) + 32;
        if (particle >= firstParticle && stride != 0)
            slot = static_cast<std::uint64_t>(particle - firstParticle) / stride;
    }
    S_VECTOR4 v{};
    EffectVectorNoise1D(&v, octaves, x, EffectPermutationTable[slot % 256]);
    AddScaled(f, v, Float(force, kBody + 8));
}

}  // namespace

// The default covers the kinds with a sampler at kBody, but also any unknown number, so a nonzero
// size does not prove that a kind is valid. For kind 15 only the first four bytes of the program
// are counted.
std::uint32_t ParticleForceSize(std::uint32_t kind) {
    switch (kind) {
        case 0:
        case 1:
            return kBody + 16;
        case 2:
        case 10:
            return kBody;
        case 9:
        case 12:
        case 14:
            return kBody + 12;
        case 13:
        case 16:
            return kSecondSampler + sizeof(S_FIELD_SAMPLER);
        case 15:
            return kProgramRoot + 4;
        default:
            return kBody + sizeof(S_FIELD_SAMPLER);
    }
}

void S_PARTICLE_FORCE::Bind() {
    // The plain kind, without the + 1 used for influence fields: a row of 0 does not mean unbound
    // here.
    row = kind;
    auto* self = reinterpret_cast<std::uint8_t*>(this);
    if ((kind >= 3 && kind <= 8) || kind == 11) {
        reinterpret_cast<S_FIELD_SAMPLER*>(self + kBody)->Bind();
    } else if (kind == 13 || kind == 16) {
        reinterpret_cast<S_FIELD_SAMPLER*>(self + kSecondSampler)->Bind();
    } else if (kind == 9 && !EffectRandomVectorTable::IsBuilt()) {
        // Seeding and building happen under one hold of the lock, so no other holder can reseed or
        // draw in between.
        EffectLock::Acquire();
        EffectRandom::SetSeed(0);
        EffectRandomVectorTable::Build();
        EffectLock::Release();
    } else if (kind == 15) {
        EffectRandomTable::FillOnce();
    }
}

// f is added to and never cleared, so several forces can be summed into it; the caller sets its
// starting value.
void S_PARTICLE_FORCE::Apply(const std::uint8_t* record, const std::uint8_t* particle, S_VECTOR4* f,
                             float dt) const {
    const Particle p = Read(record, particle);
    switch (kind) {
        case 0:
            AddScaled(f, Vector(*this, kBody), p.m);
            break;
        case 1:
            AddScaled(f, Vector(*this, kBody), 1.0f);
            break;
        case 2:
            // Explicit drag, taken at the current velocity. With k 3, mass 1 and step 1 a velocity
            // of 8 gets a force of -24 and would swing to -16, where kind 10 brings it to 2.
            AddScaled(f, p.v, -p.k);
            break;
        case 3:
            AddScaled(f, Minus(Sample(*this, kBody, record, particle), p.v), p.k);
            break;
        case 4:
            AddScaled(f, Sample(*this, kBody, record, particle), p.m);
            break;
        case 5:
            AddScaled(f, Sample(*this, kBody, record, particle), p.q);
            break;
        case 6:
            Gyrate(f, p, Sample(*this, kBody, record, particle), dt, false);
            break;
        case 7:
            Gyrate(f, p, Sample(*this, kBody, record, particle), dt, true);
            break;
        case 8:
            AddScaled(f, Sample(*this, kBody, record, particle), 1.0f);
            break;
        case 9:
            Turbulence(f, *this, record, particle);
            break;
        case 10:
            ImplicitDrag(f, {-p.v.x, -p.v.y, -p.v.z, -p.v.w}, p.k, p.m, p.k * dt + p.m);
            break;
        case 11:
            ImplicitDrag(f, Minus(Sample(*this, kBody, record, particle), p.v), p.k, p.m, p.k * dt + p.m);
            break;
        case 12: {
            const float r = Float(*this, kBody);
            // Drag that grows with speed: dividing c and the denominator by r gives a coefficient
            // of k * (1 + speed / r). Keeping r multiplied in avoids that division, so r may be 0.
            // Speed 3, k 2 and r 1 give c = 8; with mass 1 and dt 0.5 the denominator is 5 and the
            // velocity is scaled by -1.6.
            const float c = p.k * (std::sqrt(Dot3(p.v, p.v)) + r);
            ImplicitDrag(f, {-p.v.x, -p.v.y, -p.v.z, -p.v.w}, c, p.m, r * p.m + c * dt);
            break;
        }
        case 13: {
            const float r = Float(*this, kBody);
            // The speed that counts is relative to the sampled velocity, so a particle moving
            // along with the field feels no drag.
            const S_VECTOR4 d = Minus(Sample(*this, kSecondSampler, record, particle), p.v);
            const float c = p.k * (std::sqrt(Dot3(d, d)) + r);
            ImplicitDrag(f, d, c, p.m, r * p.m + c * dt);
            break;
        }
        case 14:
            PerAxisDrag(f, *this, record, particle, p, {-p.v.x, -p.v.y, -p.v.z, -p.v.w}, dt);
            break;
        case 15: {
            EffectCursor cursor =
                reinterpret_cast<EffectCursor>(reinterpret_cast<const std::uint8_t*>(this) + kProgramRoot);
            // The result is read through the returned pointer, which may point into this buffer,
            // so the buffer has to live until the sum is done.
            S_VECTOR4 buffer;
            AddScaled(f, *EvalEffectVector(cursor, particle, &buffer), 1.0f);
            break;
        }
        case 16:
            PerAxisDrag(f, *this, record, particle, p,
                        Minus(Sample(*this, kSecondSampler, record, particle), p.v), dt);
            break;
        default:
            break;
    }
}

}  // namespace zuno
