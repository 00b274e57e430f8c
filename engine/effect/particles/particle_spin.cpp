/*
 * Advances one particle's rotation state by dt in the way the record's kind selects. Apply copies
 * attributes out of the particle, works on them with row vectors (the left factor acts first) and
 * writes the results back, so an attribute the emitter record lacks falls back to a default and
 * its write is dropped. Kinds that wrap a second record run it before they build the world matrix
 * from the orientation it leaves. Bind walks the same packed data to prepare nested torques,
 * samplers and records. What follows the 16-byte header is reached by byte offset, so the offsets
 * here and the fixed sizes have to agree.
 */
#include "engine/effect/particles/particle_spin.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/particle_torque.h"
#include "engine/effect/programs/effect_program.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

using effect_math::Cross;
using effect_math::Dot3;
using effect_math::Identity;
using effect_math::Product;
using effect_math::Row;

namespace slot = effect_format::slot;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// Compared with squared lengths in the two align functions but with single components in
// VelocityFrame, so the cut falls at a length of about 0.0035 in the first case and at 0.000012 in
// the second.
constexpr float kSmall = 0.000011920929f;
constexpr float kNearlyAligned = 0.0011920929f;
// One minus kNearlyAligned, for tests on a squared cosine: it is passed within about 2 degrees of
// parallel or of opposite.
constexpr float kAlignedSquared = 0.9988079f;
// Byte offsets from the start of the record. What lies at byte 16 depends on the kind: a torque
// count, a local axis, a particle offset, three row bytes or an embedded record.
constexpr std::uint32_t kBody = 16;
constexpr std::uint32_t kTorqueList = 20;
constexpr std::uint32_t kSampler = 32;
constexpr std::uint32_t kProgramRoot = 28;

// 3 x 3 matrices and row vectors; only x, y, z take part.
struct M3 {
    float m[3][3];
};

std::uint8_t* Bytes(S_PARTICLE_SPIN* s) {
    return reinterpret_cast<std::uint8_t*>(s);
}
S_PARTICLE_SPIN* Embedded(S_PARTICLE_SPIN* s) {
    return reinterpret_cast<S_PARTICLE_SPIN*>(Bytes(s) + kBody);
}
// Each list entry holds a signed distance from its own address, not from the record's start. Entry
// 2 sits at byte 28, so a value of 40 there puts the torque at byte 68. Moving an entry without
// its torque breaks the link.
S_PARTICLE_TORQUE* TorqueAt(S_PARTICLE_SPIN* s, std::uint32_t i) {
    std::uint8_t* entry = Bytes(s) + kTorqueList + 4 * i;
    return reinterpret_cast<S_PARTICLE_TORQUE*>(entry + Load<std::int32_t>(entry));
}
S_FIELD_SAMPLER* SamplerOf(S_PARTICLE_SPIN* s) {
    return reinterpret_cast<S_FIELD_SAMPLER*>(Bytes(s) + kSampler);
}

// A particle's attribute by slot: absent ones read as the fallback and are not written.
struct Particle {
    const std::uint8_t* record;
    std::uint8_t* bytes;

    template <class T>
    T Get(int s, const T& fallback) const {
        const std::int32_t at = SlotOffset(record, s);
        return at >= 0 ? Load<T>(bytes + at) : fallback;
    }
    template <class T>
    void Set(int s, const T& v) const {
        const std::int32_t at = SlotOffset(record, s);
        if (at >= 0) Store(bytes + at, v);
    }
    bool Has(int s) const { return SlotOffset(record, s) >= 0; }
    // An absent matrix reads as the identity, so a product with it changes nothing.
    S_MATRIX44 Matrix(int s) const { return Get(s, Identity()); }
};

M3 Upper(const S_MATRIX44& a) {
    M3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = a.m[r][c];
    return out;
}
void SetUpper(S_MATRIX44* a, const M3& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a->m[r][c] = b.m[r][c];
}
// With row vectors, x times Mul(a, b) is x taken through a and then through b. The result has its
// own storage, so a caller may assign it over an input.
M3 Mul(const M3& a, const M3& b) {
    M3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return out;
}
M3 Combine(const M3& a, float s, const M3& b) {
    M3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = a.m[r][c] + s * b.m[r][c];
    return out;
}
M3 Minus(const M3& a, const M3& b) {
    return Combine(a, -1.0f, b);
}
// K(u): x K(u) = u x x.
M3 CrossMatrix(const S_VECTOR4& u) {
    // For u = (0, 0, 1) the vector x = (1, 0, 0) picks out the first row, (0, 1, 0), which is u x
    // x. Having the cross product as a matrix lets it join the system that RigidRotation solves.
    return {{{0.0f, u.z, -u.y}, {-u.z, 0.0f, u.x}, {u.y, -u.x, 0.0f}}};
}
S_VECTOR4 Times(const S_VECTOR4& v, const M3& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}
void SetRow(S_MATRIX44* m, int r, const S_VECTOR4& v) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
    m->m[r][3] = v.w;
}
// Rows 0 to 2 of r (x, y, z) times the rotation's 3 x 3.
void TurnRows(S_MATRIX44* r, const S_MATRIX44& rotation) {
    SetUpper(r, Mul(Upper(*r), Upper(rotation)));
}

// Inverts in place when the determinant is not 0; a singular matrix is left as it is.
void InvertIfRegular(M3* a) {
    // m is a reference into *a, so the cofactors are collected in inv and copied at the end;
    // writing them straight back would spoil elements still to be read.
    const auto& m = a->m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Only an exact 0 stops here. Without an inertia attribute the moments are 0, the matrix stays
    // 0 and RigidRotation's step comes out as 0, so the angular velocity simply carries on.
    if (det == 0.0f) return;
    const float k = 1.0f / det;
    M3 inv;
    inv.m[0][0] = c00 * k;
    inv.m[1][0] = c01 * k;
    inv.m[2][0] = c02 * k;
    inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    *a = inv;
}

// The owner's transform block; a particle without an owner answers null.
const S_EFFECT_TRANSFORM* Owner(const Particle& p) {
    return p.Get<const S_EFFECT_TRANSFORM*>(slot::kOwner, nullptr);
}
// The owner's world matrix (or its inverse); the identity without an owner.
S_MATRIX44 OwnerMatrix(const Particle& p, bool inverse) {
    const S_EFFECT_TRANSFORM* owner = Owner(p);
    if (owner == nullptr) return Identity();
    const auto* block = reinterpret_cast<const std::uint8_t*>(owner);
    return Load<S_MATRIX44>(
        block + (inverse ? offsetof(S_EFFECT_TRANSFORM, inverse) : offsetof(S_EFFECT_TRANSFORM, current)));
}

// Implicit step of the rigid rotation (gyroscopic: with the gyroscopic torque linearised about omega).
void RigidRotation(S_PARTICLE_SPIN* spin, const Particle& p, float dt, bool gyroscopic) {
    // Starts at zero because each torque adds its share. The sum is finished before any attribute
    // is written, so every torque sees the particle as it was at the start of the step.
    S_VECTOR4 tau{};
    const auto count = Load<std::uint32_t>(Bytes(spin) + kBody);
    for (std::uint32_t i = 0; i < count; ++i) TorqueAt(spin, i)->Apply(p.record, p.bytes, &tau, dt);
    S_MATRIX44 r = p.Matrix(slot::kOrientation);
    const S_VECTOR4 moments = p.Get(slot::kInertia, S_VECTOR4{});
    const M3 diagonal = {{{moments.x, 0.0f, 0.0f}, {0.0f, moments.y, 0.0f}, {0.0f, 0.0f, moments.z}}};
    // The moments lie along the particle's own axes. Read from the left, a world vector is taken
    // into those axes, scaled by the moments and taken back, which gives the tensor in world axes
    // for the orientation before this step.
    const M3 inertia = Mul(Mul(Upper(p.Matrix(slot::kOrientationInverse)), diagonal), Upper(r));
    S_VECTOR4 omega = p.Get(slot::kAngularVelocity, S_VECTOR4{});
    const M3 k = CrossMatrix(omega);
    M3 m;
    S_VECTOR4 b = tau;
    if (gyroscopic) {
        // The gyroscopic torque omega x l itself depends on omega. Its derivative, I K(omega) -
        // K(l), goes into the matrix times dt, while its value at the old omega is taken off the
        // applied torque in b.
        const S_VECTOR4 l = Times(omega, inertia);
        m = Combine(inertia, dt, Minus(Mul(inertia, k), CrossMatrix(l)));
        const S_VECTOR4 g = Cross(omega, l);
        b = {tau.x - g.x, tau.y - g.y, tau.z - g.z, 0.0f};
    } else {
        m = Combine(inertia, dt, Minus(Mul(k, inertia), Mul(inertia, k)));
    }
    InvertIfRegular(&m);
    // Solves step * M = b, where step is the angular acceleration; omega's w is left as it was.
    const S_VECTOR4 step = Times(b, m);
    omega.x += dt * step.x;
    omega.y += dt * step.y;
    omega.z += dt * step.z;
    p.Set(slot::kAngularVelocity, omega);
    // Uses the angular velocity just updated, so this step's torques already show in this step's
    // turn.
    RotateOrientation(&r, omega, dt);
    p.Set(slot::kOrientation, r);
    S_MATRIX44 inverse;
    // The next step's inertia and the per-axis torques read the inverse as an attribute of its
    // own, so it has to be renewed whenever the orientation is, or the two would no longer cancel.
    InvertRigidMatrix(&inverse, &r);
    p.Set(slot::kOrientationInverse, inverse);
}

// Turns the particle so that the axis w (kind 3: the fixed local axis, kind 15: that axis as R carries it)
// points along the sampled direction.
void AlignWithSample(S_PARTICLE_SPIN* spin, const Particle& p, bool carried) {
    const S_VECTOR4 s = SamplerOf(spin)->Sample(p.record, p.bytes);
    const float s2 = Dot3(s, s);
    // A sample this short has no dependable direction, and a zero one would divide by zero below.
    if (s2 <= kSmall) return;
    const float length = std::sqrt(s2);
    const S_VECTOR4 u = {s.x / length, s.y / length, s.z / length, 0.0f};
    S_MATRIX44 r = p.Matrix(slot::kOrientation);
    S_VECTOR4 w = Load<S_VECTOR4>(Bytes(spin) + kBody);
    w.w = 0.0f;
    if (carried) w = Times(w, Upper(r));
    // c is used as a cosine without dividing by the length of w, so the stored axis must have unit
    // length, and for kind 15 the orientation must preserve that length.
    const float c = Dot3(w, u);
    // Squaring drops the sign, so an axis pointing away from the sample is left alone just like
    // one already on it. The negated test also returns on a NaN, and passing it keeps 1 - c * c
    // positive: c = 0.6 gives a sine of 0.8.
    if (!(c * c < kAlignedSquared)) return;
    const S_VECTOR4 axis = Cross(w, u);
    // A zero axis to turn (a zero local axis, or a degenerate orientation) has no turn to align it.
    if (!(Dot3(axis, axis) > 0.0f)) return;
    S_MATRIX44 rotation;
    MakeAxisAngleMatrix(&rotation, &axis, std::sqrt(1.0f - c * c), c);
    // TurnRows confines the turn to the 3 x 3, whereas Product multiplies the full matrices and so
    // takes the fourth row along.
    if (carried) {
        TurnRows(&r, rotation);
    } else {
        r = Product(r, rotation);
    }
    p.Set(slot::kOrientation, r);
}

std::uint8_t RowNumber(S_PARTICLE_SPIN* spin, int which) {
    // The remainder keeps the index within the three axis rows whatever the byte holds: 4 selects
    // row 1.
    return static_cast<std::uint8_t>(Bytes(spin)[kBody + which] % 3);
}

// Turns row f by the shortest arc onto the velocity and carries the other two rows with it, so the
// roll about that row is kept as far as the arc allows.
void AlignWithVelocity(S_PARTICLE_SPIN* spin, const Particle& p) {
    const S_VECTOR4 v = p.Get(slot::kVelocity, S_VECTOR4{});
    const float v2 = Dot3(v, v);
    if (v2 < kSmall) return;
    const int f = RowNumber(spin, 0);
    const int s = RowNumber(spin, 2);
    S_MATRIX44 r = p.Matrix(slot::kOrientation);
    const S_VECTOR4 row = Row(r, f);
    const float r2 = Dot3(row, row);
    // A zero row has no direction to turn.
    if (!(r2 > 0.0f)) return;
    // Dividing by both lengths makes c a true cosine for rows of other than unit length. Row (2,
    // 0, 0) with velocity (3, 4, 0) gives 6 / 10 = 0.6, and the cross product's length gives the
    // sine, 8 / 10 = 0.8.
    const float c = Dot3(row, v) / std::sqrt(r2 * v2);
    if (1.0f - c < kNearlyAligned) return;
    // Nearly opposite vectors have a cross product close to zero and so no usable axis. Negating
    // rows f and s is a half turn about the remaining row and keeps the handedness. The two
    // numbers must differ, since one row negated twice would end where it began.
    if (c + 1.0f < kNearlyAligned) {
        for (const int n : {f, s}) {
            for (int i = 0; i < 4; ++i) r.m[n][i] = -r.m[n][i];
        }
    } else {
        const S_VECTOR4 axis = Cross(row, v);
        S_MATRIX44 rotation;
        MakeAxisAngleMatrix(&rotation, &axis, std::sqrt(Dot3(axis, axis)) / std::sqrt(r2 * v2), c);
        TurnRows(&r, rotation);
    }
    p.Set(slot::kOrientation, r);
}

// Builds the three rows afresh from the velocity and the world y axis instead of turning the old
// ones, so an earlier roll is not kept.
void VelocityFrame(S_PARTICLE_SPIN* spin, const Particle& p) {
    const S_VECTOR4 v = p.Get(slot::kVelocity, S_VECTOR4{});
    const float* c = &v.x;
    const int f = RowNumber(spin, 0);
    const int t = RowNumber(spin, 1);
    const int s = RowNumber(spin, 2);
    // The row numbers also serve as component numbers here. With f, t and s equal to 2, 1 and 0
    // this catches motion straight along y, where the cross product with y vanishes, and hands it
    // to the shortest-arc turn. If all three components are tiny the orientation stays.
    if (std::fabs(c[s]) < kSmall && std::fabs(c[f]) < kSmall) {
        if (!(std::fabs(c[t]) < kSmall)) AlignWithVelocity(spin, p);
        return;
    }
    const float length = std::sqrt(Dot3(v, v));
    const S_VECTOR4 forward = {v.x / length, v.y / length, v.z / length, v.w};
    S_VECTOR4 side = Cross({0.0f, 1.0f, 0.0f, 0.0f}, forward);
    const float sideLength = std::sqrt(Dot3(side, side));
    // With other row numbers a velocity along y can get past the test above, and a side of zero
    // length cannot be normalised.
    if (!(sideLength > 0.0f)) return;
    side = {side.x / sideLength, side.y / sideLength, side.z / sideLength, 0.0f};
    S_MATRIX44 r = p.Matrix(slot::kOrientation);
    SetRow(&r, f, forward);
    SetRow(&r, s, side);
    // The cross product of two perpendicular unit vectors needs no normalising. Velocity (0, 0, 2)
    // gives forward (0, 0, 1), side (1, 0, 0) and (0, 1, 0) for this row.
    SetRow(&r, t, Cross(forward, side));
    p.Set(slot::kOrientation, r);
}

// The sampled rate vector, times the particle's scalar when the record names one.
S_VECTOR4 SampledRate(S_PARTICLE_SPIN* spin, const Particle& p) {
    S_VECTOR4 s = SamplerOf(spin)->Sample(p.record, p.bytes);
    // A byte offset straight into the particle, not a slot number; a negative one means the rate
    // is used unscaled.
    const auto at = Load<std::int32_t>(Bytes(spin) + kBody);
    if (at >= 0) {
        const float k = Load<float>(p.bytes + at);
        s = {s.x * k, s.y * k, s.z * k, s.w * k};
    }
    return s;
}

// Slot 5's fourth row gains (sign 1) or loses (sign -1) the pivot turned by slot 5's 3 x 3.
void ShiftByPivot(const Particle& p, float sign) {
    if (!p.Has(slot::kWorldMatrix)) return;
    S_MATRIX44 world = p.Matrix(slot::kWorldMatrix);
    const S_VECTOR4 pivot = p.Get(slot::kPivot, S_VECTOR4{});
    const S_VECTOR4 turned = Times(pivot, Upper(world));
    world.m[3][0] += sign * turned.x;
    world.m[3][1] += sign * turned.y;
    world.m[3][2] += sign * turned.z;
    world.m[3][3] += sign * pivot.w;
    p.Set(slot::kWorldMatrix, world);
}

void Compose(S_PARTICLE_SPIN* spin, const Particle& p, float dt) {
    S_PARTICLE_SPIN* inner = Embedded(spin);
    // Taking the pivot off under the old rotation and adding it back under the new one holds the
    // pivot point still while the inner record turns the matrix. For pivot (1, 0, 0), a turn from
    // the identity that sends x to y moves row 3 by (-1, 1, 0). Kind 12 does the adding alone.
    if (spin->kind == 11) ShiftByPivot(p, -1.0f);
    inner->Apply(const_cast<std::uint8_t*>(p.record), p.bytes, dt);
    // Both matrices are read after the inner record has run, because it may have rewritten them.
    const S_MATRIX44 r = p.Matrix(slot::kOrientation);
    S_MATRIX44 world = p.Matrix(slot::kWorldMatrix);
    switch (spin->kind) {
        case 8:
            world = Product(r, p.Matrix(slot::kFrameMatrix));
            break;
        case 9:
            world = Product(r, OwnerMatrix(p, false));
            break;
        case 10:
            // The order matters: orientation first, then the emitter frame, then the owner.
            world = Product(Product(r, p.Matrix(slot::kFrameMatrix)), OwnerMatrix(p, false));
            break;
        case 11:
        case 12:
            ShiftByPivot(p, 1.0f);
            // ShiftByPivot has stored the matrix already; going on to the write below would put
            // back the copy read before the shift.
            return;
        case 16:
            world = r;
            break;
        case 17:
            // Only the 3 x 3 is replaced, so the particle keeps its position.
            SetUpper(&world, Mul(Upper(world), Upper(p.Matrix(slot::kStartRotationInverse))));
            break;
        case 18: {
            // The owner's inverse without its scale: each row at unit length.
            M3 n = Upper(OwnerMatrix(p, true));
            for (auto& row : n.m) {
                const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
                if (length > 0.0f)
                    for (float& e : row) e /= length;
            }
            SetUpper(&world, Mul(Mul(Upper(world), n), Upper(p.Matrix(slot::kStartRotationInverse))));
            break;
        }
        default:
            return;
    }
    p.Set(slot::kWorldMatrix, world);
}

}  // namespace

// The sine and cosine come from a right triangle with legs 1 and |phi|, without trigonometric
// calls. For |phi| = 0.75 the hypotenuse is 1.25, the sine 0.6 and the cosine 0.8, a turn of about
// 36.9 degrees. A zero phi has no axis and returns early.
void RotateOrientation(S_MATRIX44* r, const S_VECTOR4& v, float scale) {
    const S_VECTOR4 phi = {v.x * scale, v.y * scale, v.z * scale, 0.0f};
    const float phi2 = Dot3(phi, phi);
    if (!(phi2 > 0.0f)) return;
    const float length = std::sqrt(phi2);
    const float hypotenuse = std::sqrt(1.0f + phi2);
    const S_VECTOR4 axis = {phi.x / length, phi.y / length, phi.z / length, 0.0f};
    S_MATRIX44 rotation;
    MakeAxisAngleMatrix(&rotation, &axis, length / hypotenuse, 1.0f / hypotenuse);
    TurnRows(r, rotation);
}

// Bind, Apply and the fixed size all rely on this test, so a new wrapping kind belongs both here
// and in Compose's switch.
bool ParticleSpinWraps(std::uint32_t kind) {
    return (kind >= 8 && kind <= 12) || (kind >= 16 && kind <= 18);
}

std::uint32_t ParticleSpinFixedSize(std::uint32_t kind) {
    switch (kind) {
        case 1:
        case 13:
            return kTorqueList;
        case 2:
        case 3:
        case 14:
        case 15:
            return kSampler + sizeof(S_FIELD_SAMPLER);
        case 4:
        case 5:
            return kProgramRoot + 4;
        case 6:
        case 7:
            return kBody + 4;
        default:
            // For a wrapping kind this covers the inner record's header but not its body: 16 + 16
            // = 32 bytes. A caller has to add what the inner kind needs.
            return ParticleSpinWraps(kind) ? kBody + sizeof(S_PARTICLE_SPIN) : kBody;
    }
}

// Its cases mirror those of Apply: a kind that gains nested data there needs a case here as well.
// Wrapped records are bound recursively.
void S_PARTICLE_SPIN::Bind() {
    row = kind;
    switch (kind) {
        case 1:
        case 13: {
            const auto count = Load<std::uint32_t>(Bytes(this) + kBody);
            for (std::uint32_t i = 0; i < count; ++i) TorqueAt(this, i)->Bind();
            break;
        }
        case 2:
        case 3:
        case 14:
        case 15:
            SamplerOf(this)->Bind();
            break;
        case 4:
        case 5:
            EffectRandomTable::FillOnce();
            break;
        default:
            if (ParticleSpinWraps(kind)) Embedded(this)->Bind();
            break;
    }
}

void S_PARTICLE_SPIN::Apply(std::uint8_t* record, std::uint8_t* particle, float dt) {
    const Particle p{record, particle};
    switch (kind) {
        case 1:
        case 13:
            RigidRotation(this, p, dt, kind == 13);
            break;
        case 2:
        case 14: {
            const S_VECTOR4 s = SampledRate(this, p);
            S_MATRIX44 r = p.Matrix(slot::kOrientation);
            // Kind 2 takes the rate as an acceleration-like term: phi = S dt squared.
            RotateOrientation(&r, kind == 2 ? S_VECTOR4{s.x * dt, s.y * dt, s.z * dt, s.w * dt} : s, dt);
            p.Set(slot::kOrientation, r);
            break;
        }
        case 3:
        case 15:
            AlignWithSample(this, p, kind == 15);
            break;
        case 4: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + kProgramRoot);
            S_VECTOR4 buffer{};
            const S_VECTOR4 v = *EvalEffectVector(cursor, particle, &buffer);
            S_MATRIX44 r = p.Matrix(slot::kOrientation);
            RotateOrientation(&r, v, dt);
            p.Set(slot::kOrientation, r);
            break;
        }
        case 5: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + kProgramRoot);
            S_MATRIX44 buffer = Identity();
            const S_MATRIX44 m = *EvalEffectMatrix(cursor, particle, &buffer);
            S_MATRIX44 r = p.Matrix(slot::kOrientation);
            // The program's rows replace the old ones outright, so dt plays no part; row 3 of the
            // orientation stays.
            for (int i = 0; i < 3; ++i) SetRow(&r, i, Row(m, i));
            p.Set(slot::kOrientation, r);
            break;
        }
        case 6:
            AlignWithVelocity(this, p);
            break;
        case 7:
            VelocityFrame(this, p);
            break;
        default:
            if (ParticleSpinWraps(kind)) Compose(this, p, dt);
            break;
    }
}

}  // namespace zuno
