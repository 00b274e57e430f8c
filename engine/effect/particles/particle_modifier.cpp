/*
 * Moves one particle through one step by the rule its modifier record's kind selects, and readies
 * such records through Bind. A record is a flat byte block: a 16-byte head, then a body read at
 * fixed offsets as a force list, a sampler, a program or an embedded modifier. Particle values are
 * reached through slots looked up in the emitter record, and an absent slot makes its read or
 * write do nothing. Wrapping kinds run the embedded modifier first and work from what it left in
 * the particle, so the slots carry the data between levels.
 */
#include "engine/effect/particles/particle_modifier.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/particle_force.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/particle_spin.h"
#include "engine/effect/programs/effect_program.h"
#include "math/matrix_math.h"
#include "math/math_types.h"

namespace zuno {

namespace {

using effect_math::Identity;
using effect_math::Product;
using effect_math::Times;

namespace em = effect_format::emitter;
namespace slot = effect_format::slot;
using particle_data::Follow;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// At or below this a time step or a mass counts as zero, which keeps the divisions by them
// bounded.
constexpr float kSmall = 0.000011920929f;
// Byte offsets from the start of the record. What lies at 16 depends on the kind: a force count, a
// sampler, an embedded modifier or, for kind 9, the offset of the spin record, which is why that
// kind embeds its modifier at 32 instead.
constexpr std::uint32_t kBody = 16;
constexpr std::uint32_t kForceList = 20;
constexpr std::uint32_t kProgramRoot = 28;
constexpr std::uint32_t kSpinEmbedded = 32;
constexpr std::uint32_t kStateNoModifier = 1u << 4;
constexpr std::uint32_t kFlagSizesFromMatrix = 1u << 16;

std::uint8_t* Bytes(S_PARTICLE_MODIFIER* m) {
    return reinterpret_cast<std::uint8_t*>(m);
}
S_PARTICLE_MODIFIER* Embedded(S_PARTICLE_MODIFIER* m, std::uint32_t at) {
    return reinterpret_cast<S_PARTICLE_MODIFIER*>(Bytes(m) + at);
}
// List entries are self-relative: the signed word is added to the entry's own address, not to the
// record's. Entry 2 sits at byte 28, so a stored 100 puts its force at byte 128.
S_PARTICLE_FORCE* ForceAt(S_PARTICLE_MODIFIER* m, std::uint32_t i) {
    std::uint8_t* entry = Bytes(m) + kForceList + 4 * i;
    return reinterpret_cast<S_PARTICLE_FORCE*>(entry + Load<std::int32_t>(entry));
}
// May yield null, so callers test the result before using the spin.
S_PARTICLE_SPIN* SpinOf(S_PARTICLE_MODIFIER* m) {
    return reinterpret_cast<S_PARTICLE_SPIN*>(Follow(Bytes(m) + kBody));
}

// A negative offset means the particle has no such slot. The output is then left untouched, and
// callers rely on this by setting their default before the call.
template <class T>
bool LoadSlot(const std::uint8_t* record, const std::uint8_t* particle, int s, T* out) {
    const std::int32_t at = SlotOffset(record, s);
    if (at < 0) return false;
    *out = Load<T>(particle + at);
    return true;
}
template <class T>
void StoreSlot(const std::uint8_t* record, std::uint8_t* particle, int s, const T& v) {
    const std::int32_t at = SlotOffset(record, s);
    if (at >= 0) Store(particle + at, v);
}

// The owner's world matrix: the current matrix of the transform block slot 27 names. A particle without an
// owner is carried by the identity rather than through a null block.
S_MATRIX44 OwnerMatrix(const std::uint8_t* record, const std::uint8_t* particle) {
    const S_EFFECT_TRANSFORM* owner = nullptr;
    if (!LoadSlot(record, particle, slot::kOwner, &owner) || owner == nullptr) return Identity();
    return Load<S_MATRIX44>(reinterpret_cast<const std::uint8_t*>(owner) +
                            offsetof(S_EFFECT_TRANSFORM, current));
}

// Scales the base sizes by the lengths of matrix rows 0 and 1. The result is built from the base
// and not from the previous size, so repeated steps do not compound the scale. A row of (0, 3, 4)
// has length 5 and turns a base of 2 into 10.
void Sizes(const std::uint8_t* record, std::uint8_t* particle, const S_MATRIX44& m) {
    if ((particle_data::EmitterFlags(record) & kFlagSizesFromMatrix) == 0) return;
    const int targets[2] = {slot::kSize0, slot::kSize1};
    const int bases[2] = {slot::kBaseSize0, slot::kBaseSize1};
    for (int r = 0; r < 2; ++r) {
        float base = 0.0f;
        if (!LoadSlot(record, particle, bases[r], &base) || SlotOffset(record, targets[r]) < 0) continue;
        const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        StoreSlot(record, particle, targets[r], length * base);
    }
}

bool Skipped(const std::uint8_t* particle) {
    return (Load<std::uint16_t>(particle + em::kParticleState) & kStateNoModifier) != 0;
}

// The state bit holds back only the embedded modifier; the wrapping kind still does its own part
// with the values already in the particle.
void Nested(S_PARTICLE_MODIFIER* m, std::uint32_t at, std::uint8_t* record, std::uint8_t* particle,
            float dt) {
    if (!Skipped(particle)) Embedded(m, at)->Apply(record, particle, dt);
}

void ApplyKind(S_PARTICLE_MODIFIER* m, std::uint8_t* record, std::uint8_t* particle, float dt) {
    S_VECTOR4 position{};
    const bool hasPosition = LoadSlot(record, particle, slot::kSimulatedPosition, &position);
    switch (m->kind) {
        case 0: {
            // Written as a negated comparison so that a NaN step is refused too. Velocity and
            // position both stay as they were.
            if (!(dt > kSmall)) return;
            S_VECTOR4 f{};
            const auto count = Load<std::uint32_t>(Bytes(m) + kBody);
            // The forces accumulate into f before anything is stored, so they all see the particle
            // as it was at the start of the step.
            for (std::uint32_t i = 0; i < count; ++i) ForceAt(m, i)->Apply(record, particle, &f, dt);
            S_VECTOR4 v{};
            LoadSlot(record, particle, slot::kVelocity, &v);
            float mass = 0.0f;
            LoadSlot(record, particle, slot::kMass, &mass);
            // A particle with no mass slot, or a negligible mass, ignores the forces but still
            // coasts on its velocity.
            if (std::fabs(mass) > kSmall) {
                const float s = dt / mass;
                v = {v.x + f.x * s, v.y + f.y * s, v.z + f.z * s, v.w + f.w * s};
            }
            StoreSlot(record, particle, slot::kVelocity, v);
            // Position advances with the velocity just updated, not the old one. From rest, with
            // f.x = 10, mass 2 and dt 0.5, v.x becomes 2.5 and x moves by 1.25.
            if (hasPosition) {
                position = {position.x + v.x * dt, position.y + v.y * dt, position.z + v.z * dt,
                            position.w + v.w * dt};
                StoreSlot(record, particle, slot::kSimulatedPosition, position);
            }
            break;
        }
        case 1: {
            // The sample acts as a velocity: it moves the position directly and is not written to
            // the velocity slot.
            const S_VECTOR4 s =
                reinterpret_cast<S_FIELD_SAMPLER*>(Bytes(m) + kBody)->Sample(record, particle);
            StoreSlot(record, particle, slot::kSimulatedPosition,
                      S_VECTOR4{position.x + s.x * dt, position.y + s.y * dt, position.z + s.z * dt,
                                position.w + s.w * dt});
            break;
        }
        case 2: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(m) + kProgramRoot);
            // The program gives a position, not a rate. The buffer starts as the current position,
            // so that is what goes back if the evaluator does not write to it.
            S_VECTOR4 buffer = position;
            EvalEffectVector(cursor, particle, &buffer);
            StoreSlot(record, particle, slot::kSimulatedPosition, buffer);
            break;
        }
        case 4: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(m) + kProgramRoot);
            S_VECTOR4 buffer{};
            // Here the program's result is a rate, scaled by dt and added to the position.
            const S_VECTOR4 v = *EvalEffectVector(cursor, particle, &buffer);
            StoreSlot(record, particle, slot::kSimulatedPosition,
                      S_VECTOR4{position.x + v.x * dt, position.y + v.y * dt, position.z + v.z * dt,
                                position.w + v.w * dt});
            break;
        }
        case 5:
        case 6:
        case 7: {
            Nested(m, kBody, record, particle, dt);
            // The embedded modifier wrote to the particle, not to the local copy taken on entry.
            // Without this second load the world position would lag one step behind.
            LoadSlot(record, particle, slot::kSimulatedPosition, &position);
            S_MATRIX44 frame = Identity();
            if (m->kind != 6) LoadSlot(record, particle, slot::kFrameMatrix, &frame);
            // Kind 5 uses the particle's frame, kind 6 the owner's matrix and kind 7 the frame
            // followed by the owner. A missing frame slot leaves the identity, so kind 7 then acts
            // like kind 6.
            const S_MATRIX44 matrix = m->kind == 5   ? frame
                                      : m->kind == 6 ? OwnerMatrix(record, particle)
                                                     : Product(frame, OwnerMatrix(record, particle));
            StoreSlot(record, particle, slot::kWorldPosition, Times(position, matrix));
            Sizes(record, particle, matrix);
            break;
        }
        case 8: {
            Nested(m, kBody, record, particle, dt);
            // The position held from entry is the one before the embedded step, so it must not be
            // reloaded before the subtraction. Moving x from 1 to 1.5 in a dt of 0.25 gives a
            // velocity of 2.
            if (!(dt > kSmall) || !hasPosition) break;
            S_VECTOR4 now{};
            LoadSlot(record, particle, slot::kSimulatedPosition, &now);
            StoreSlot(record, particle, slot::kVelocity,
                      S_VECTOR4{(now.x - position.x) / dt, (now.y - position.y) / dt,
                                (now.z - position.z) / dt, (now.w - position.w) / dt});
            break;
        }
        case 9:
            // The spin runs after the embedded modifier and so works on the particle already
            // moved.
            Nested(m, kSpinEmbedded, record, particle, dt);
            if (S_PARTICLE_SPIN* spin = SpinOf(m)) spin->Apply(record, particle, dt);
            break;
        case 10: {
            Nested(m, kBody, record, particle, dt);
            S_MATRIX44 orientation;
            if (!LoadSlot(record, particle, slot::kOrientation, &orientation)) break;
            S_MATRIX44 inverse;
            // The rigid inverse holds only for a rotation with translation, so the orientation
            // must carry no scale.
            InvertRigidMatrix(&inverse, &orientation);
            StoreSlot(record, particle, slot::kOrientationInverse, inverse);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Counts the head as well. Kind 0 stops before its force offsets, and wrapping kinds include only
// the 16-byte head of the embedded modifier, not that modifier's own body.
std::uint32_t ParticleModifierFixedSize(std::uint32_t kind) {
    switch (kind) {
        case 0:
            return kForceList;
        case 1:
            return kBody + sizeof(S_FIELD_SAMPLER);
        case 2:
        case 4:
            return kProgramRoot + 4;
        case 9:
            return kSpinEmbedded + sizeof(S_PARTICLE_MODIFIER);
        case 3:
            return kBody;
        default:
            return kBody + sizeof(S_PARTICLE_MODIFIER);
    }
}

// Follows the same structure as the step: forces, sampler, spin and embedded modifiers are bound
// recursively, while program kinds only need the shared random table filled.
void S_PARTICLE_MODIFIER::Bind() {
    switch (kind) {
        case 0: {
            const auto count = Load<std::uint32_t>(Bytes(this) + kBody);
            for (std::uint32_t i = 0; i < count; ++i) ForceAt(this, i)->Bind();
            break;
        }
        case 1:
            reinterpret_cast<S_FIELD_SAMPLER*>(Bytes(this) + kBody)->Bind();
            break;
        case 2:
        case 4:
            EffectRandomTable::FillOnce();
            break;
        case 9:
            Embedded(this, kSpinEmbedded)->Bind();
            if (S_PARTICLE_SPIN* spin = SpinOf(this)) spin->Bind();
            break;
        case 3:
            break;
        default:
            Embedded(this, kBody)->Bind();
            break;
    }
}

void S_PARTICLE_MODIFIER::Apply(std::uint8_t* record, std::uint8_t* particle, float dt) {
    // The step is chosen by kind and not by row, so selecting the callback row does not change the
    // motion. An early return inside the step still reaches the callback, which sees the particle
    // after the step.
    ApplyKind(this, record, particle, dt);
    if (row != kCallbackRow) return;
    const auto callback = Load<ParticleStepCallback>(record + em::kCallbackA);
    if (callback != nullptr) callback(record, particle, dt);
}

}  // namespace zuno
