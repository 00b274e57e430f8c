/*
 * Tests a particle's world position against a shape that moves with a transform block, and acts on
 * the answer. Start and Update work on an aligned copy of the block, write it back and derive the
 * region matrix from it. ApplyParticleRegion reads that stored matrix for each particle, so one of
 * the two must have run before it. The state word in the particle carries the inside flags from
 * one update to the next.
 */
#include "engine/effect/particles/particle_region.h"

#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

using effect_math::Times;

namespace em = effect_format::emitter;
namespace slot = effect_format::slot;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// Bits of the particle's state word. Action 1 writes the first, and action 3 reads it to notice
// that a particle has left; action 2 writes the second.
constexpr std::uint16_t kInside = 1u << 0;
constexpr std::uint16_t kInsideSecond = 1u << 1;
constexpr std::uint32_t kCounterSlot = 57;

// The struct names just the first 16 bytes of the record; the transform block, matrices and shape
// behind them are reached by byte offset.
std::uint8_t* Bytes(S_PARTICLE_REGION* r) {
    return reinterpret_cast<std::uint8_t*>(r);
}
const std::uint8_t* Bytes(const S_PARTICLE_REGION* r) {
    return reinterpret_cast<const std::uint8_t*>(r);
}

// The transform block lies in effect data on a 4-byte boundary: it is worked on in an aligned copy.
S_EFFECT_TRANSFORM LoadTransform(const S_PARTICLE_REGION* r) {
    S_EFFECT_TRANSFORM t;
    // Copies 256 - 16 = 240 bytes, so S_EFFECT_TRANSFORM must be at least that large.
    std::memcpy(static_cast<void*>(&t), Bytes(r) + S_PARTICLE_REGION::kTransform,
                S_PARTICLE_REGION::kTransformEnd - S_PARTICLE_REGION::kTransform);
    return t;
}
void StoreTransform(S_PARTICLE_REGION* r, const S_EFFECT_TRANSFORM& t) {
    std::memcpy(Bytes(r) + S_PARTICLE_REGION::kTransform, static_cast<const void*>(&t),
                S_PARTICLE_REGION::kTransformEnd - S_PARTICLE_REGION::kTransform);
}

// Region matrix = the block's inverse times the region's own matrix.
void FormMatrix(S_PARTICLE_REGION* r, const S_EFFECT_TRANSFORM& t) {
    const auto local = Load<S_MATRIX44>(Bytes(r) + S_PARTICLE_REGION::kLocalMatrix);
    // Must start at zero, because the loops below add into it.
    S_MATRIX44 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out.m[i][j] += t.inverse.m[i][k] * local.m[k][j];
    Store(Bytes(r) + S_PARTICLE_REGION::kRegionMatrix, out);
}

std::uint16_t State(const std::uint8_t* particle) {
    return Load<std::uint16_t>(particle + em::kParticleState);
}
// Changes one flag and keeps the others: clearing bit 2 in state 3 leaves 1.
void SetStateBit(std::uint8_t* particle, std::uint16_t bit, bool on) {
    const std::uint16_t state = State(particle);
    Store(particle + em::kParticleState, static_cast<std::uint16_t>(on ? state | bit : state & ~bit));
}

}  // namespace

void S_PARTICLE_REGION::Start(IModelAttachment* const* slots, std::uint32_t slotCount) {
    reinterpret_cast<S_EMITTER_SHAPE*>(Bytes(this) + kShape)->Bind();
    S_EFFECT_TRANSFORM t = LoadTransform(this);
    t.distance = 0.0f;
    t.referenceWord = 1;
    t.Rebind(slots, slotCount);
    StoreTransform(this, t);
    FormMatrix(this, t);
}

// The matrix is formed last because it uses the block's inverse as it stands after the slots and
// dt have been applied.
void S_PARTICLE_REGION::Update(IModelAttachment* const* slots, std::uint32_t slotCount, float dt) {
    S_EFFECT_TRANSFORM t = LoadTransform(this);
    t.Rebind(slots, slotCount);
    t.Update(dt);
    StoreTransform(this, t);
    FormMatrix(this, t);
}

const S_EMITTER_SHAPE& S_PARTICLE_REGION::Shape() const {
    return *reinterpret_cast<const S_EMITTER_SHAPE*>(Bytes(this) + kShape);
}

S_MATRIX44 S_PARTICLE_REGION::RegionMatrix() const {
    return Load<S_MATRIX44>(Bytes(this) + kRegionMatrix);
}

bool ApplyParticleRegion(S_PARTICLE_REGION* region, std::uint8_t* record, std::uint8_t* particle,
                         S_PARTICLE_BLOCK* block) {
    // The action runs when counter and mask share no bit: with mask 3 it runs at counter 0, 4, 8
    // and is skipped between. The counter also advances on skipped updates, or it would never
    // leave them. Particles without the slot count as 0 and are acted on each time.
    if (region->skipMask != 0) {
        const std::int32_t at = SlotOffset(record, kCounterSlot);
        const std::uint32_t counter = at >= 0 ? Load<std::uint32_t>(particle + at) : 0;
        if (at >= 0) Store(particle + at, counter + 1);
        if ((counter & region->skipMask) != 0) return true;
    }
    const std::int32_t positionAt = SlotOffset(record, slot::kWorldPosition);
    if (positionAt < 0) return true;
    const auto position = Load<S_VECTOR4>(particle + positionAt);
    const S_MATRIX44 matrix = region->RegionMatrix();
    const S_VECTOR4 q = Times(position, matrix);
    const S_EMITTER_SHAPE& shape = region->Shape();
    const bool inside = shape.Contains(q);
    switch (region->action) {
        case 0:
            // The particle's own block: the emitter's current block need not hold it.
            if (!inside) {
                // The caller must not touch the particle after the false answer, since its record
                // is already on the free chain.
                EmitterTypeTable::KillParticle(record, particle, block);
                return false;
            }
            break;
        case 1:
            SetStateBit(particle, kInside, inside);
            break;
        case 2:
            SetStateBit(particle, kInsideSecond, inside);
            break;
        case 3:
            // setInside is called on each tested update spent inside, not just on entry.
            if (inside) {
                EmitterTypeTable::RowOf(record).setInside(record, particle);
            } else if ((State(particle) & kInside) != 0) {
                EmitterTypeTable::RowOf(record).restartParticle(record, particle);
                // Cleared after the restart, so the restart runs once per exit whatever it leaves
                // in the state word.
                SetStateBit(particle, kInside, false);
            }
            break;
        case 4:
            if (!inside) {
                // The fold happens in shape space, so the result goes back through the inverse
                // matrix before it is stored as a world position. Particles still inside keep
                // their exact stored position, free of rounding from the round trip.
                S_VECTOR4 wrapped;
                shape.Wrap(&wrapped, q);
                S_MATRIX44 back;
                InvertScaledRotationMatrix(&back, &matrix);
                Store(particle + positionAt, Times(wrapped, back));
            }
            break;
        default:
            break;
    }
    return true;
}

}  // namespace zuno
