/*
 * Weighs a point in space by walking a tree of inline records. Combination kinds recurse into
 * their children; the others pass a distance, or a scalar's difference from its reference, through
 * the falloff embedded in the same record. Bind has to run first, as it writes the working centre,
 * origin, direction or weight that Evaluate reads. Update refreshes those values from the owner's
 * record, and Evaluate sees the owner only as of the last of these calls.
 */
#include "engine/effect/particles/influence_field.h"

#include <cmath>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_program.h"

namespace zuno {

namespace {

using effect_math::Dot3;
using effect_math::Times;

namespace fo = effect_format::falloff;
namespace inf = effect_format::influence;
using particle_data::Load;
using particle_data::Store;

const std::uint8_t* Bytes(const void* record) {
    return static_cast<const std::uint8_t*>(record);
}
std::uint8_t* Bytes(void* record) {
    return static_cast<std::uint8_t*>(record);
}

std::uint32_t ChildCount(const S_INFLUENCE_FIELD* f) {
    return Load<std::uint32_t>(Bytes(f) + inf::kChildCount);
}
// The stored offset counts from the entry itself, not from the record: entry 2 lies at kChildren +
// 8, and its value is added to that address. The const is cast away because Bind, Update and
// Unbind write through the result.
S_INFLUENCE_FIELD* Child(const S_INFLUENCE_FIELD* f, std::uint32_t i) {
    auto* entry = const_cast<std::uint8_t*>(Bytes(f)) + inf::kChildren + 4 * i;
    return reinterpret_cast<S_INFLUENCE_FIELD*>(entry + Load<std::int32_t>(entry));
}

// A kind that is neither point nor scalar lands on the line offset, even a combination, which
// embeds no falloff. Callers therefore rule out kinds below kPoint first.
std::uint32_t FalloffAt(std::uint32_t kind) {
    return kind == inf::kPoint    ? inf::kPointFalloff
           : kind == inf::kScalar ? inf::kScalarFalloff
                                  : inf::kLineFalloff;
}
S_FALLOFF* FalloffOf(S_INFLUENCE_FIELD* f) {
    return reinterpret_cast<S_FALLOFF*>(Bytes(f) + FalloffAt(f->kind));
}
const S_FALLOFF* FalloffOf(const S_INFLUENCE_FIELD* f) {
    return reinterpret_cast<const S_FALLOFF*>(Bytes(f) + FalloffAt(f->kind));
}

S_VECTOR4 Vector(const void* record, std::uint32_t at) {
    return Load<S_VECTOR4>(Bytes(record) + at);
}

// Point, axis and plane follow the owner's vectors where their offsets are above 0; `fromBase` resets the
// others from their bases (at bind). Without an owner every value is reset from its base (at unbind).
void Follow(S_INFLUENCE_FIELD* f, const std::uint8_t* owner, bool fromBase) {
    std::uint8_t* self = Bytes(f);
    if (f->kind == inf::kPoint) {
        const auto at = owner != nullptr ? Load<std::int32_t>(self + inf::kCentreOffset) : 0;
        if (at > 0) {
            const S_VECTOR4 v = Vector(owner, static_cast<std::uint32_t>(at));
            const S_VECTOR4 base = Vector(self, inf::kBaseCentre);
            Store(self + inf::kCentre, S_VECTOR4{v.x + base.x, v.y + base.y, v.z + base.z, v.w + base.w});
        } else if (fromBase) {
            Store(self + inf::kCentre, Vector(self, inf::kBaseCentre));
        }
        return;
    }
    // The frame serves twice: it transforms the linked vectors, and its row 3 is the base origin
    // and its row 1 the base direction.
    const auto frame = Load<S_MATRIX44>(self + inf::kFrame);
    const auto origin = owner != nullptr ? Load<std::int32_t>(self + inf::kOriginOffset) : 0;
    if (origin > 0) {
        Store(self + inf::kOrigin, Times(Vector(owner, static_cast<std::uint32_t>(origin)), frame));
    } else if (fromBase) {
        Store(self + inf::kOrigin, Vector(&frame.m[3][0], 0));
    }
    const auto direction = owner != nullptr ? Load<std::int32_t>(self + inf::kDirectionOffset) : 0;
    if (direction > 0) {
        const S_VECTOR4 v = Vector(owner, static_cast<std::uint32_t>(direction));
        S_VECTOR4 turned = Times({v.x, v.y, v.z, 0.0f}, frame);
        turned.w = v.w;
        Store(self + inf::kDirection, turned);
    } else if (fromBase) {
        Store(self + inf::kDirection, Vector(&frame.m[1][0], 0));
    }
}

// Stores the weight so that Evaluate need not see the owner. A value of 3 against a reference of 5
// is a distance of 2; with radius 1, width 4 and falloff kind 1 that gives 1 - 1/4 = 0.75. The
// owner must not be null here, unlike in Follow.
void ScalarUpdate(S_INFLUENCE_FIELD* f, const std::uint8_t* owner) {
    const float value = Load<float>(owner + 16) - Load<float>(Bytes(f) + inf::kReference);
    Store(Bytes(f) + inf::kWeight, FalloffOf(f)->Evaluate(std::fabs(value)));
}

void BindFalloff(S_INFLUENCE_FIELD* f) {
    S_FALLOFF* falloff = FalloffOf(f);
    // A nonzero row marks a bound falloff, hence kind + 1 below: kind 0 would otherwise look
    // unbound.
    if (falloff->row != 0) return;
    falloff->Bind();
    falloff->row = falloff->kind + 1;
}

}  // namespace

float S_FALLOFF::Evaluate(float x) const {
    // A program gets x as it is, without the radius test. For the other kinds x equal to the
    // radius already counts as outside, so kind 0 gives 0 there.
    if (kind != fo::kProgramKind && x < radius) return 1.0f;
    const float beyond = x - radius;
    switch (kind) {
        case 0:
            return 0.0f;
        case 1:
            return beyond < width ? 1.0f - beyond / width : 0.0f;
        case 2:
            return std::exp(-beyond / width);
        case 3: {
            // Negated so that a NaN distance gives 0 as well. With beyond 1 and width 4, s is 0.75
            // and the weight 0.5625 * 1.5 = 0.84375.
            if (!(beyond < width)) return 0.0f;
            const float s = 1.0f - beyond / width;
            return s * s * (3.0f - 2.0f * s);
        }
        case 4:
            return width / (beyond + width);
        case fo::kProgramKind: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + fo::kProgram);
            return EvalEffectScalar(cursor, reinterpret_cast<const std::uint8_t*>(&x));
        }
        default:
            return 0.0f;
    }
}

float S_INFLUENCE_FIELD::Evaluate(const S_VECTOR4& p) const {
    switch (kind) {
        case 0: {
            const std::uint32_t n = ChildCount(this);
            float w = n > 0 ? Child(this, 0)->Evaluate(p) : 0.0f;
            for (std::uint32_t i = 1; i < n && w != 0.0f; ++i) w *= Child(this, i)->Evaluate(p);
            return w;
        }
        case 1:
        case 2: {
            const std::uint32_t n = ChildCount(this);
            if (n == 0) return 0.0f;
            float w = Child(this, 0)->Evaluate(p);
            for (std::uint32_t i = 1; i < n; ++i) {
                if (kind == 2 && w == 0.0f) break;
                const float c = Child(this, i)->Evaluate(p);
                // Largest and smallest go by magnitude but keep the sign: 0.5 and -0.8 give -0.8
                // for kind 1 and 0.5 for kind 2. On a tie the earlier child stays.
                if (kind == 1 ? std::fabs(c) > std::fabs(w) : std::fabs(c) < std::fabs(w)) w = c;
            }
            return w;
        }
        case 3: {
            const std::uint32_t n = ChildCount(this);
            float sum = 0.0f;
            for (std::uint32_t i = 0; i < n; ++i) sum += Child(this, i)->Evaluate(p);
            return n > 0 ? sum / static_cast<float>(n) : 0.0f;
        }
        case inf::kPoint: {
            const S_VECTOR4 c = Vector(this, inf::kCentre);
            const S_VECTOR4 d = {p.x - c.x, p.y - c.y, p.z - c.z, 0.0f};
            return FalloffOf(this)->Evaluate(std::sqrt(Dot3(d, d)));
        }
        case inf::kAxis:
        case inf::kPlane: {
            const S_VECTOR4 o = Vector(this, inf::kOrigin);
            const S_VECTOR4 a = Vector(this, inf::kDirection);
            const S_VECTOR4 d = {p.x - o.x, p.y - o.y, p.z - o.z, 0.0f};
            // Nothing here normalises the direction, so u is a true distance only for a unit
            // vector. With d (3, 4, 0) and a (1, 0, 0) the plane uses u = 3, while the axis uses
            // the remainder (0, 4, 0), at distance 4. For a plane u is signed and negative behind
            // it.
            const float u = Dot3(d, a);
            if (kind == inf::kPlane) return FalloffOf(this)->Evaluate(u);
            const S_VECTOR4 off = {d.x - u * a.x, d.y - u * a.y, d.z - u * a.z, 0.0f};
            return FalloffOf(this)->Evaluate(std::sqrt(Dot3(off, off)));
        }
        case inf::kScalar:
            return Load<float>(Bytes(this) + inf::kWeight);
        default:
            return 0.0f;
    }
}

void S_INFLUENCE_FIELD::Update(const std::uint8_t* owner) {
    if (kind < inf::kPoint) {
        for (std::uint32_t i = 0; i < ChildCount(this); ++i) Child(this, i)->Update(owner);
    } else if (kind == inf::kScalar) {
        ScalarUpdate(this, owner);
    } else {
        Follow(this, owner, false);
    }
}

void S_INFLUENCE_FIELD::Bind(const std::uint8_t* owner) {
    if (kind < inf::kPoint) {
        for (std::uint32_t i = 0; i < ChildCount(this); ++i) {
            S_INFLUENCE_FIELD* child = Child(this, i);
            child->Bind(owner);
            // The parent marks each child after binding it; a field's own row is left to whoever
            // binds that field.
            child->row = child->kind + 1;
        }
    } else if (kind == inf::kScalar) {
        BindFalloff(this);
        ScalarUpdate(this, owner);
    } else {
        Follow(this, owner, true);
        BindFalloff(this);
    }
}

void S_INFLUENCE_FIELD::Unbind() {
    if (kind < inf::kPoint) {
        for (std::uint32_t i = 0; i < ChildCount(this); ++i) {
            S_INFLUENCE_FIELD* child = Child(this, i);
            // Row 0 means not bound or already undone, so a child listed twice is unbound once.
            if (child->row == 0) continue;
            child->Unbind();
            child->row = 0;
        }
        return;
    }
    // Without an owner each position returns to its base; a scalar has no position and keeps its
    // last weight.
    if (kind != inf::kScalar) Follow(this, nullptr, true);
    S_FALLOFF* falloff = FalloffOf(this);
    falloff->Unbind();
    falloff->row = 0;
    falloff->unused1 = 0;
}

std::uint32_t InfluenceFieldSize(const std::uint8_t* record) {
    const auto kind = Load<std::uint32_t>(record + inf::kKind);
    if (kind >= inf::kKindCount) return 0;
    // Only the offset list is counted, not the children's own records: three children add 12
    // bytes.
    if (kind < inf::kPoint) return inf::kChildren + 4 * Load<std::uint32_t>(record + inf::kChildCount);
    const std::uint32_t at = FalloffAt(kind);
    return at +
           (Load<std::uint32_t>(record + at + fo::kKind) == fo::kProgramKind ? fo::kProgram + 4 : fo::kSize);
}

}  // namespace zuno
