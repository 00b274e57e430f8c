/*
 * Yields one vector per particle from force fields, from a small table of outside vectors, or from
 * both. Sample first gathers the particle's positions, emitter inverse and owner, then SampleKind
 * picks by kind where the fields are evaluated and into which frames the result is turned. Fields
 * sampled at the simulated position are returned unturned, while those sampled at the world
 * position go through the owner's inverse, the emitter's inverse or both. The external table is
 * global state shared by all samplers and read without a lock.
 */
#include "engine/effect/particles/field_sampler.h"

#include <cstddef>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/force_field.h"
#include "engine/effect/particles/particle_spawn_program.h"

namespace zuno {

namespace {

using effect_math::Sum;
using effect_math::Times;
using effect_math::Turned;

namespace fs = effect_format::sampler;
namespace slot = effect_format::slot;
using particle_data::Load;
using particle_data::SlotOffset;

// Ignores the position, so the result is constant. The user pointer must lead to a whole S_VECTOR4
// that lives as long as the table entry, because it is read again at each call.
void CopyVector(S_VECTOR4* out, const S_VECTOR4*, const void* user) {
    std::memcpy(out, user, sizeof(*out));
}

// Storage behind the constant entries, one element each. The table points into this array, so an
// entry never depends on the lifetime of a caller's value.
S_VECTOR4 gExternalValues[kEffectExternalVectorCount] = {};

const std::uint8_t* Bytes(const S_FIELD_SAMPLER* s) {
    return reinterpret_cast<const std::uint8_t*>(s);
}
std::uint32_t Word(const S_FIELD_SAMPLER* s, std::uint32_t at) {
    return Load<std::uint32_t>(Bytes(s) + at);
}
const std::uint8_t* FieldRef(const std::uint8_t* at) {
    return particle_data::Follow(at);
}

// What a sampler reads of its particle; absent attributes read as zero, the identity or no owner.
struct Particle {
    S_VECTOR4 world{};
    S_VECTOR4 simulated{};
    S_MATRIX44 emitterInverse{};
    const S_EFFECT_TRANSFORM* owner = nullptr;
};

Particle Read(const std::uint8_t* record, const std::uint8_t* particle) {
    Particle p;
    // The matrix starts as all zeros, so setting the diagonal makes it the identity, which leaves
    // vectors unturned when the record places no frame inverse.
    for (int i = 0; i < 4; ++i) p.emitterInverse.m[i][i] = 1.0f;
    // A negative offset means the record does not place the attribute, and the default stays.
    std::int32_t at = SlotOffset(record, slot::kWorldPosition);
    if (at >= 0) p.world = Load<S_VECTOR4>(particle + at);
    at = SlotOffset(record, slot::kSimulatedPosition);
    if (at >= 0) p.simulated = Load<S_VECTOR4>(particle + at);
    at = SlotOffset(record, slot::kFrameInverse);
    if (at >= 0) p.emitterInverse = Load<S_MATRIX44>(particle + at);
    at = SlotOffset(record, slot::kOwner);
    if (at >= 0) p.owner = Load<const S_EFFECT_TRANSFORM*>(particle + at);
    return p;
}

// Into owner space: the owner's inverse world matrix; a particle without an owner keeps its vector.
S_VECTOR4 IntoOwner(const S_VECTOR4& v, const Particle& p) {
    return p.owner != nullptr ? Turned(v, p.owner->inverse) : v;
}
S_VECTOR4 IntoEmitter(const S_VECTOR4& v, const Particle& p) {
    return Turned(v, p.emitterInverse);
}

const std::uint8_t* ListField(const S_FIELD_SAMPLER* s, std::uint32_t i) {
    return FieldRef(Bytes(s) + fs::kFields + 4 * i);
}
S_VECTOR4 Field(const std::uint8_t* field, const S_VECTOR4& at) {
    return field != nullptr ? S_FORCE_FIELD::Evaluate(field, at) : S_VECTOR4{};
}
// The owner stands in for a composite's own frame during this evaluation. Without an owner the
// frame is null, and the composite is evaluated straight at the given point rather than in its own
// frame.
S_VECTOR4 BoundField(const std::uint8_t* field, const S_VECTOR4& at, const Particle& p) {
    return field != nullptr ? S_FORCE_FIELD::EvaluateInFrame(field, at, p.owner) : S_VECTOR4{};
}
S_VECTOR4 SumAt(const S_FIELD_SAMPLER* s, std::uint32_t from, std::uint32_t to, const S_VECTOR4& at) {
    S_VECTOR4 sum{};
    for (std::uint32_t i = from; i < to; ++i) sum = Sum(sum, Field(ListField(s, i), at));
    return sum;
}
S_VECTOR4 BoundSumAt(const S_FIELD_SAMPLER* s, std::uint32_t from, std::uint32_t to, const S_VECTOR4& at,
                     const Particle& p) {
    S_VECTOR4 sum{};
    for (std::uint32_t i = from; i < to; ++i) sum = Sum(sum, BoundField(ListField(s, i), at, p));
    return sum;
}

S_VECTOR4 External(const S_FIELD_SAMPLER* s, const Particle& p) {
    // The validator holds the index inside the table.
    const S_EFFECT_EXTERNAL_VECTOR& entry = EffectExternalVectors[Word(s, fs::kExternal)];
    // Zeroed first, so a function that writes nothing yields the zero vector.
    S_VECTOR4 out{};
    entry.function(&out, &p.world, entry.user);
    return out;
}

S_VECTOR4 SampleKind(const S_FIELD_SAMPLER* s, std::uint32_t kind, const std::uint8_t* record,
                     const std::uint8_t* particle, const Particle& p) {
    // Used by kinds 0 to 3 and 7 to 9 alone; the list kinds fetch their entries through ListField.
    const std::uint8_t* field = FieldRef(Bytes(s) + fs::kField);
    switch (kind) {
        case 0:
            return Field(field, p.simulated);
        case 1:
            return IntoOwner(Field(field, p.world), p);
        case 2:
            return IntoEmitter(Field(field, p.world), p);
        case 3:
            return IntoEmitter(IntoOwner(Field(field, p.world), p), p);
        case 4:
        case 5:
        case 6: {
            // The list is split at j. With j = 2 and n = 5, fields 0 and 1 are summed at the
            // simulated position, fields 2 to 4 at the world position. Kind 4 turns the second sum
            // into owner space, kind 5 into emitter space, kind 6 through both, owner first.
            const std::uint32_t j = Word(s, fs::kFirstCount);
            const std::uint32_t n = Word(s, fs::kFieldCount);
            const S_VECTOR4 first = SumAt(s, 0, j, p.simulated);
            if (n <= j) return first;
            S_VECTOR4 second = SumAt(s, j, n, p.world);
            if (kind != 5) second = IntoOwner(second, p);
            if (kind != 4) second = IntoEmitter(second, p);
            return Sum(first, second);
        }
        case 7:
            return BoundField(field, p.simulated, p);
        case 8:
            return IntoEmitter(BoundField(field, p.world, p), p);
        case 9: {
            // The position itself moves into owner space before sampling, so only the emitter turn
            // remains for the result.
            const S_VECTOR4 at = p.owner != nullptr ? Times(p.world, p.owner->inverse) : p.world;
            return IntoEmitter(Field(field, at), p);
        }
        case 10: {
            const std::uint32_t j = Word(s, fs::kFirstCount);
            // An end index, not a length: with j = 1 and m = 3, fields 1 and 2 take the owner as
            // their frame.
            const std::uint32_t m = Word(s, fs::kBoundCount);
            return Sum(SumAt(s, 0, j, p.simulated), BoundSumAt(s, j, m, p.simulated, p));
        }
        case 11:
        case 12: {
            const std::uint32_t j = Word(s, fs::kFirstCount);
            const std::uint32_t m = Word(s, fs::kBoundCount);
            const std::uint32_t n = Word(s, fs::kFieldCount);
            // Fields j to m use the owner as frame and m to n their own; both ranges are sampled
            // at the world position, so they can be summed before the shared turns.
            S_VECTOR4 second = Sum(BoundSumAt(s, j, m, p.world, p), SumAt(s, m, n, p.world));
            if (kind == 12) second = IntoOwner(second, p);
            return Sum(SumAt(s, 0, j, p.simulated), IntoEmitter(second, p));
        }
        case 13:
            return External(s, p);
        case 14:
            return IntoOwner(External(s, p), p);
        case 15:
            return IntoEmitter(External(s, p), p);
        case 16:
            return IntoEmitter(IntoOwner(External(s, p), p), p);
        case 17:
        case 18:
        case 19:
        case 20: {
            const auto* embedded = reinterpret_cast<const S_FIELD_SAMPLER*>(Bytes(s) + fs::kEmbedded);
            // The embedded sampler's vector is added to that of an external kind four lower: kind
            // 18 adds kind 14, an external vector turned into owner space.
            return Sum(embedded->Sample(record, particle), SampleKind(s, kind - 4, record, particle, p));
        }
        default:
            return {};
    }
}

}  // namespace

S_EFFECT_EXTERNAL_VECTOR EffectExternalVectors[kEffectExternalVectorCount] = {
    {CopyVector, &gExternalValues[0]},
    {CopyVector, &gExternalValues[1]},
    {CopyVector, &gExternalValues[2]},
    {CopyVector, &gExternalValues[3]},
};

// The user pointer is stored as given, so its data must outlive its use by the entry.
bool SetEffectExternalVector(std::uint32_t index, EffectExternalVectorFunction function, const void* user) {
    if (index >= kEffectExternalVectorCount || function == nullptr) return false;
    EffectExternalVectors[index] = {function, user};
    return true;
}

// Replaces any function installed at the index, which is how the reset also removes such
// functions.
bool SetEffectExternalVectorValue(std::uint32_t index, const S_VECTOR4& value) {
    if (index >= kEffectExternalVectorCount) return false;
    gExternalValues[index] = value;
    EffectExternalVectors[index] = {CopyVector, &gExternalValues[index]};
    return true;
}

void ResetEffectExternalVectors() {
    for (std::uint32_t i = 0; i < kEffectExternalVectorCount; ++i) SetEffectExternalVectorValue(i, {});
}

std::uint32_t FieldSamplerFixedSize(std::uint32_t kind) {
    if (kind >= fs::kKindCount) return 0;
    if (kind >= 17) return fs::kEmbedded + 16;
    if ((kind >= 4 && kind <= 6) || (kind >= 10 && kind <= 12)) return fs::kFields;
    return fs::kField + 4;
}

void S_FIELD_SAMPLER::Bind() {
    // Set for every kind. An embedded sampler of kind 17 to 20 binds its own embedded one in turn.
    row = kind;
    if (kind >= 17 && kind < fs::kKindCount)
        reinterpret_cast<S_FIELD_SAMPLER*>(reinterpret_cast<std::uint8_t*>(this) + fs::kEmbedded)->Bind();
}

S_VECTOR4 S_FIELD_SAMPLER::Sample(const std::uint8_t* record, const std::uint8_t* particle) const {
    return SampleKind(this, kind, record, particle, Read(record, particle));
}

}  // namespace zuno
