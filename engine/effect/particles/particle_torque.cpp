/*
 * Adds one record's torque on a particle into a running sum that the rigid-rotation step then
 * integrates. The kind decides where the raw vector comes from (a constant, the angular velocity,
 * a field sample, a program, or nested forces and torques) and whether it must be turned from
 * particle axes into world axes, since the sum is kept in world axes. Apply leaves the particle
 * and the record unchanged and never clears the sum. Bind prepares the nested data beforehand by
 * the same byte offsets.
 */
#include "engine/effect/particles/particle_torque.h"

#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/particle_force.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_program.h"

namespace zuno {

namespace {

using effect_math::Cross;

namespace slot = effect_format::slot;
using particle_data::Load;
using particle_data::SlotOffset;

// Byte offsets from the start of the record. Sampling kinds keep a 16-byte vector at byte 16 and
// the sampler after it at 32; kind 9 keeps its lever arm at 16, the force count at 32 and the list
// from 36.
constexpr std::uint32_t kBody = 16;
constexpr std::uint32_t kSampler = 32;
constexpr std::uint32_t kProgramRoot = 28;
constexpr std::uint32_t kForceCount = 32;
constexpr std::uint32_t kForceList = 36;
constexpr std::uint32_t kScaledTorque = 32;
// A kind-9 force's turbulence body: octave count, frequency, amplitude.
constexpr std::uint32_t kTurbulenceForce = 9;
constexpr std::uint32_t kTurbulenceBody = 12;

const std::uint8_t* Bytes(const S_PARTICLE_TORQUE* t) {
    return reinterpret_cast<const std::uint8_t*>(t);
}
S_VECTOR4 Vector(const S_PARTICLE_TORQUE* t, std::uint32_t at) {
    return Load<S_VECTOR4>(Bytes(t) + at);
}
S_VECTOR4 Sample(const S_PARTICLE_TORQUE* t, const std::uint8_t* record, const std::uint8_t* particle) {
    return reinterpret_cast<const S_FIELD_SAMPLER*>(Bytes(t) + kSampler)->Sample(record, particle);
}
const S_PARTICLE_FORCE* ForceAt(const S_PARTICLE_TORQUE* t, std::uint32_t i) {
    // The entry stores the distance from itself to its force. Entry 1 sits at byte 40, so a value
    // of 24 there leads to byte 64.
    const std::uint8_t* entry = Bytes(t) + kForceList + 4 * i;
    return reinterpret_cast<const S_PARTICLE_FORCE*>(entry + Load<std::int32_t>(entry));
}

S_MATRIX44 SlotMatrix(const std::uint8_t* record, const std::uint8_t* particle, int s) {
    const std::int32_t at = SlotOffset(record, s);
    if (at >= 0) return Load<S_MATRIX44>(particle + at);
    // Without an orientation attribute, particle axes and world axes coincide.
    S_MATRIX44 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    return identity;
}
S_VECTOR4 SlotVector(const std::uint8_t* record, const std::uint8_t* particle, int s) {
    const std::int32_t at = SlotOffset(record, s);
    return at >= 0 ? Load<S_VECTOR4>(particle + at) : S_VECTOR4{};
}

// x, y, z as a row vector times the matrix's 3 x 3; w 0.
S_VECTOR4 Turn(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}
// Leaves w alone, for contributions whose w has no meaning (a cross product) or is added
// separately by the caller.
void Add3(S_VECTOR4* tau, const S_VECTOR4& v) {
    tau->x += v.x;
    tau->y += v.y;
    tau->z += v.z;
}
void Add4(S_VECTOR4* tau, const S_VECTOR4& v, float s = 1.0f) {
    tau->x += v.x * s;
    tau->y += v.y * s;
    tau->z += v.z * s;
    tau->w += v.w * s;
}

// The particle-axes components of d scaled by the coefficients at byte 16, turned back into world axes.
S_VECTOR4 PerAxis(const S_PARTICLE_TORQUE* t, const S_VECTOR4& d, const std::uint8_t* record,
                  const std::uint8_t* particle) {
    // With coefficients (1, 0, 0) only the part of d along the particle's own x axis survives. The
    // way in and the way back use two separate attributes, so the result holds only while those
    // two are inverses of each other.
    const S_VECTOR4 c = Vector(t, kBody);
    S_VECTOR4 local = Turn(d, SlotMatrix(record, particle, slot::kOrientationInverse));
    local = {local.x * c.x, local.y * c.y, local.z * c.z, 0.0f};
    return Turn(local, SlotMatrix(record, particle, slot::kOrientation));
}

// The lever arm at byte 16 in particle axes, turned into world axes.
S_VECTOR4 WorldArm(const S_PARTICLE_TORQUE* t, const std::uint8_t* record, const std::uint8_t* particle) {
    return Turn(Vector(t, kBody), SlotMatrix(record, particle, slot::kOrientation));
}

// Turbulence is a kind-9 force's: run that force over a copy of this record's body.
struct TurbulenceForce {
    // Zero-filled, aligned room for a force header and its 12-byte body. The object must outlive
    // the call made through Force(), which a temporary does up to the end of its full expression.
    alignas(S_PARTICLE_FORCE) std::uint8_t bytes[kBody + kTurbulenceBody] = {};

    explicit TurbulenceForce(const S_PARTICLE_TORQUE* t) {
        // Both the kind and the row are preset, so each fresh copy selects the right force without
        // a Bind of its own.
        std::memcpy(bytes + 4, &kTurbulenceForce, 4);
        std::memcpy(bytes + 8, &kTurbulenceForce, 4);
        std::memcpy(bytes + kBody, Bytes(t) + kBody, kTurbulenceBody);
    }
    S_PARTICLE_FORCE* Force() { return reinterpret_cast<S_PARTICLE_FORCE*>(bytes); }
};

}  // namespace

std::uint32_t ParticleTorqueFixedSize(std::uint32_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
            return kBody + 16;
        case 7:
            return kBody + kTurbulenceBody;
        case 8:
            return kProgramRoot + 4;
        case 9:
            return kForceList;
        case 10:
            // Counts the inner torque's header but not its body, which depends on the inner kind.
            return kScaledTorque + sizeof(S_PARTICLE_TORQUE);
        default:
            // Reached by the sampling kinds 3, 4, 5, 6 and 11, and by numbers outside the known
            // range.
            return kSampler + sizeof(S_FIELD_SAMPLER);
    }
}

void S_PARTICLE_TORQUE::Bind() {
    row = kind;
    auto* self = reinterpret_cast<std::uint8_t*>(this);
    switch (kind) {
        case 3:
        case 4:
        case 5:
        case 6:
        case 11:
            reinterpret_cast<S_FIELD_SAMPLER*>(self + kSampler)->Bind();
            break;
        case 7:
            // Whatever Bind writes into the record copy is lost with the temporary.
            TurbulenceForce(this).Force()->Bind();
            break;
        case 8:
            EffectRandomTable::FillOnce();
            break;
        case 9: {
            const auto count = Load<std::uint32_t>(self + kForceCount);
            for (std::uint32_t i = 0; i < count; ++i) const_cast<S_PARTICLE_FORCE*>(ForceAt(this, i))->Bind();
            break;
        }
        case 10:
            // Recurses, so a chain of scaled torques is bound down to its innermost one.
            reinterpret_cast<S_PARTICLE_TORQUE*>(self + kScaledTorque)->Bind();
            break;
        default:
            break;
    }
}

void S_PARTICLE_TORQUE::Apply(const std::uint8_t* record, const std::uint8_t* particle, S_VECTOR4* tau,
                              float dt) const {
    switch (kind) {
        case 0:
            Add4(tau, Vector(this, kBody));
            break;
        case 1: {
            // The constant is fixed to the particle and turns with it, unlike kind 0, whose vector
            // stays fixed in the world. The fourth component is not a direction, so it is added
            // without being turned.
            const S_VECTOR4 k = Vector(this, kBody);
            Add3(tau, Turn(k, SlotMatrix(record, particle, slot::kOrientation)));
            tau->w += k.w;
            break;
        }
        case 2: {
            // Subtracted, so positive coefficients oppose the spin separately along each particle
            // axis.
            const S_VECTOR4 omega = SlotVector(record, particle, slot::kAngularVelocity);
            const S_VECTOR4 drag = PerAxis(this, omega, record, particle);
            tau->x -= drag.x;
            tau->y -= drag.y;
            tau->z -= drag.z;
            tau->w -= Vector(this, kBody).w * omega.w;
            break;
        }
        case 3:
            Add4(tau, Sample(this, record, particle));
            break;
        case 4: {
            const S_VECTOR4 s = Sample(this, record, particle);
            const S_VECTOR4 omega = SlotVector(record, particle, slot::kAngularVelocity);
            // Driven by the difference, so the torque fades as the spin nears the sampled value:
            // coefficient 2, sample 5 and spin 3 give 4, and at spin 5 it is 0.
            const S_VECTOR4 d = {s.x - omega.x, s.y - omega.y, s.z - omega.z, s.w - omega.w};
            Add3(tau, PerAxis(this, d, record, particle));
            tau->w += Vector(this, kBody).w * d.w;
            break;
        }
        case 5:
            // The lever arm is used as stored, in world axes; kind 11 does the same with an arm
            // that turns with the particle.
            Add3(tau, Cross(Vector(this, kBody), Sample(this, record, particle)));
            break;
        case 6: {
            const S_VECTOR4 s = Sample(this, record, particle);
            Add3(tau, Turn(s, SlotMatrix(record, particle, slot::kOrientation)));
            tau->w += s.w;
            break;
        }
        case 7:
            TurbulenceForce(this).Force()->Apply(record, particle, tau, dt);
            break;
        case 8: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + kProgramRoot);
            S_VECTOR4 buffer{};
            Add4(tau, *EvalEffectVector(cursor, particle, &buffer));
            break;
        }
        case 9: {
            // The forces gather in a vector of their own because they share one arm: a single
            // cross product of the sum equals the sum of the separate ones. Arm (1, 0, 0) and
            // force (0, 2, 0) give the torque (0, 0, 2).
            S_VECTOR4 f{};
            const auto count = Load<std::uint32_t>(Bytes(this) + kForceCount);
            for (std::uint32_t i = 0; i < count; ++i) ForceAt(this, i)->Apply(record, particle, &f, dt);
            Add3(tau, Cross(WorldArm(this, record, particle), f));
            break;
        }
        case 10: {
            // The inner torque gets an empty sum so that the scale touches its share alone and not
            // what earlier torques have put into tau.
            S_VECTOR4 t{};
            reinterpret_cast<const S_PARTICLE_TORQUE*>(Bytes(this) + kScaledTorque)
                ->Apply(record, particle, &t, dt);
            // Byte 16 holds an offset into the particle that is used without a check for absence,
            // so it must point at a float there.
            Add4(tau, t, Load<float>(particle + Load<std::int32_t>(Bytes(this) + kBody)));
            break;
        }
        case 11:
            Add3(tau, Cross(WorldArm(this, record, particle), Sample(this, record, particle)));
            break;
        default:
            break;
    }
}

}  // namespace zuno
