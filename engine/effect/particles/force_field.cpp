/*
 * Evaluates force fields at a point and steps them through time, working directly on their bytes
 * in the effect data. Evaluation runs through Accumulate, which applies the influence weight of
 * masked kinds and then either adds one leaf's vector or lets Composite sum its children in the
 * frame's space, recursing for nested composites. Start must come before stepping, since it binds
 * modules and influence and restores the current values; each step then runs modules, influence,
 * frame and children before moving the field's clock. Evaluation leaves the field unchanged, so
 * the noise kinds take their time from the last step.
 */
#include "engine/effect/particles/force_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_lock.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/influence_field.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_noise.h"

namespace zuno {

namespace {

using effect_math::Scaled;
using effect_math::Sum;
using effect_math::Times;
using effect_math::Turned;

namespace ff = effect_format::field;
using particle_data::Follow;
using particle_data::Load;
using particle_data::Store;

using ff::kLayouts;

std::uint32_t Kind(const std::uint8_t* field) {
    return Load<std::uint32_t>(field + ff::kKind);
}
float FloatAt(const std::uint8_t* field, std::uint32_t at) {
    return Load<float>(field + at);
}
S_VECTOR4 VectorAt(const std::uint8_t* field, std::uint32_t at) {
    return Load<S_VECTOR4>(field + at);
}

S_EFFECT_TRANSFORM* FrameOf(std::uint8_t* field) {
    return reinterpret_cast<S_EFFECT_TRANSFORM*>(Follow(field + ff::kFrame));
}
const S_EFFECT_TRANSFORM* FrameOf(const std::uint8_t* field) {
    return reinterpret_cast<const S_EFFECT_TRANSFORM*>(Follow(field + ff::kFrame));
}
S_INFLUENCE_FIELD* InfluenceOf(std::uint8_t* field) {
    return reinterpret_cast<S_INFLUENCE_FIELD*>(Follow(field + ff::kInfluence));
}
const S_INFLUENCE_FIELD* InfluenceOf(const std::uint8_t* field) {
    return reinterpret_cast<const S_INFLUENCE_FIELD*>(Follow(field + ff::kInfluence));
}
std::uint32_t ChildCount(const std::uint8_t* field) {
    return Load<std::uint32_t>(field + ff::kChildCount);
}
// Entries are self-relative: the signed value is added to the entry's own address, so the list
// stays valid when the whole image moves. The const is cast away because starting and stepping
// write to children.
std::uint8_t* Child(const std::uint8_t* field, std::uint32_t i) {
    auto* entry = const_cast<std::uint8_t*>(field) + ff::kChildren + 4 * i;
    return entry + Load<std::int32_t>(entry);
}
std::uint32_t ModuleCount(const std::uint8_t* field) {
    return Load<std::uint32_t>(field + ff::kModuleCount);
}
// The module list lies behind a reference, unlike the children, whose entries sit in the field
// itself. The index must be below ModuleCount.
S_PARTICLE_MODULE* Module(std::uint8_t* field, std::uint32_t i) {
    std::uint8_t* entry = Follow(field + ff::kModuleList) + 4 * i;
    return reinterpret_cast<S_PARTICLE_MODULE*>(entry + Load<std::int32_t>(entry));
}

// The attachment slots of the container that owns the field's table; none without a table.
void Rebind(std::uint8_t* field, S_EFFECT_TRANSFORM* frame, bool* changed) {
    // Null and zero are still handed to the frame when there is no table or no container, so that
    // it is told that no slots exist.
    IModelAttachment* const* slots = nullptr;
    std::uint32_t count = 0;
    if (std::uint8_t* table = Follow(field + ff::kTable)) {
        const CParticleEffect* effect = CParticleEffect::FromTable(table);
        if (effect->container != nullptr) {
            slots = effect->container->attachments;
            count = CEffectContainer::kAttachmentSlotCount;
        }
    }
    *changed = frame->Rebind(slots, count);
}

// Noise is sampled at the offset and scaled position, with the field's clock as fourth input. The
// gradient form takes all four inputs; the other takes just those its flag bits select.
S_VECTOR4 Noise(const std::uint8_t* field, const S_VECTOR4& p, bool gradient) {
    const S_VECTOR4 g = VectorAt(field, 32);
    const S_VECTOR4 o = VectorAt(field, 48);
    float amplitude = FloatAt(field, 96);
    const float inputs[4] = {(p.x - o.x) * g.x, (p.y - o.y) * g.y, (p.z - o.z) * g.z,
                             (FloatAt(field, ff::kTime) - o.w) * FloatAt(field, 100)};
    const auto octaves = Load<std::uint32_t>(field + 104);
    S_VECTOR4 out{};
    if (gradient) {
        const S_VECTOR4 all = {inputs[0], inputs[1], inputs[2], inputs[3]};
        EffectNoiseGradientFractal(&out, &all, amplitude, octaves);
        return out;
    }
    const auto flags = Load<std::uint32_t>(field + 108);
    // Selected inputs are packed to the front and d counts them. Flags 10 (bits 1 and 3) give the
    // y input and the time input as a two-dimensional point; the remaining components stay zero.
    float chosen[4] = {};
    int d = 0;
    for (int i = 0; i < 4; ++i) {
        if ((flags & (1u << i)) != 0) chosen[d++] = inputs[i];
    }
    S_VECTOR4 point = {chosen[0], chosen[1], chosen[2], chosen[3]};
    // The first octave runs even when the count is 0. Each further one doubles the point and
    // halves the amplitude, so three octaves weigh A, A/2 and A/4.
    for (std::uint32_t octave = 0; octave == 0 || octave < octaves; ++octave) {
        if (octave > 0) {
            point = Scaled(point, 2.0f);
            amplitude *= 0.5f;
        }
        S_VECTOR4 term{};
        EffectVectorNoise(&term, &point, d);
        out = Sum(out, Scaled(term, amplitude));
    }
    return out;
}

// A float that may alias the effect data's bytes.
using AliasedFloat = float __attribute__((may_alias));

// Evaluation adds the field's vector times a weight into a running sum, so that a composite's children add
// straight into it: the hot path of every sampled particle.
void Accumulate(const std::uint8_t* field, std::uint32_t kind, const S_VECTOR4& p,
                const S_EFFECT_TRANSFORM* frame, float weight, S_VECTOR4& sum);

void Add(S_VECTOR4& sum, float weight, float x, float y, float z, float w) {
    sum.x += weight * x;
    sum.y += weight * y;
    sum.z += weight * z;
    sum.w += weight * w;
}

// A field without an influence has full weight everywhere.
float InfluenceAt(const std::uint8_t* field, const S_VECTOR4& p) {
    const S_INFLUENCE_FIELD* influence = InfluenceOf(field);
    return influence != nullptr ? influence->Evaluate(p) : 1.0f;
}

// Kinds 1 to 9, inlined into the composite's loop so that its sum stays in registers.
[[gnu::always_inline]] inline void Leaf(const std::uint8_t* field, std::uint32_t kind, const S_VECTOR4& p,
                                        float weight, S_VECTOR4& sum) {
    // The parameters as the floats they are (the data stays bytes to everyone else): f[i] is the float at
    // byte 4 i, so Q is f[8], the axis or moment at 48 f[12], the minimum or radius at 96 f[24].
    const auto* f = reinterpret_cast<const AliasedFloat*>(field);
    // d = p - Q over four components.
    const float dx = p.x - f[8];
    const float dy = p.y - f[9];
    const float dz = p.z - f[10];
    const float dw = p.w - f[11];
    switch (kind) {
        case 1:
            return Add(sum, weight, f[8], f[9], f[10], f[11]);
        case 2: {
            // Pull or push along d that falls with the square of the distance outside radius r and
            // grows linearly inside it, meeting at r. With r = 2 and strength 8, the length is 1
            // at distance 1, 2 at distance 2 and 0.5 at distance 4. The w component is scaled too
            // but takes no part in the distance.
            const float r = f[16];
            const float d2 = dx * dx + dy * dy + dz * dz;
            const float q = d2 > r * r ? d2 * std::sqrt(d2) : r * r * r;
            const float k = f[17] / q;
            return Add(sum, weight, dx * k, dy * k, dz * k, dw * k);
        }
        case 3: {
            const float mx = f[12], my = f[13], mz = f[14], mw = f[15];
            const float r = f[24];
            const float k = f[25];
            // Dipole with moment m: outside the radius it follows 3(m·d)d/d^5 - m/d^3, inside it
            // points along m. For a unit moment with r = 1 and k = 1, both branches give length 2
            // at the edge on the moment's axis.
            const float d2 = dx * dx + dy * dy + dz * dz;
            const float md = mx * dx + my * dy + mz * dz;
            if (d2 > r * r) {
                const float h = k / (d2 * std::sqrt(d2));
                const float g = 3.0f * h * md / d2;
                return Add(sum, weight, g * dx - h * mx, g * dy - h * my, g * dz - h * mz, g * dw - h * mw);
            }
            // This branch has d2 at most r * r, so the value under the root cannot be negative.
            const float c = 2.0f * k * std::sqrt(md * md + r * r - d2) / (r * r * r * r);
            return Add(sum, weight, mx * c, my * c, mz * c, mw * c);
        }
        case 4:
        case 5:
        case 9: {
            // d across the unit axis A.
            const float ax = f[12], ay = f[13], az = f[14], aw = f[15];
            // Length of d along the axis. Removing it leaves c, the offset from the axis, and v is
            // the squared distance from it; this holds only while A has unit length.
            const float along = ax * dx + ay * dy + az * dz;
            const float cx = dx - ax * along, cy = dy - ay * along, cz = dz - az * along;
            const float v = cx * cx + cy * cy + cz * cz;
            if (kind == 4) {
                // Falls with one over the distance from the axis. The minimum f[24] is compared
                // with v, so it is a squared distance: with strength 6, minimum 1 and distance 3,
                // k is 6/9 and the length 2.
                const float k = f[25] / std::max(v, f[24]);
                return Add(sum, weight, cx * k, cy * k, cz * k, dw * k);
            }
            if (kind == 9) {
                // Three parts: a swirl around the axis, a push away from it and a flow along it.
                // The first two carry the distance in their vectors; the axis is a unit vector, so
                // its part is multiplied by sqrt(v) to get the same falloff.
                const float b = 1.0f / std::max(v, f[24]);
                const float kv = f[25] * b, kr = f[26] * b, ka = f[27] * b * std::sqrt(v);
                return Add(sum, weight, (ay * dz - az * dy) * kv + cx * kr + ax * ka,
                           (az * dx - ax * dz) * kv + cy * kr + ay * ka,
                           (ax * dy - ay * dx) * kv + cz * kr + az * ka, dw * kr + aw * ka);
            }
            const float mx = f[16], my = f[17], mz = f[18], mw = f[19];
            const float s = f[32];
            const float k = f[33];
            const float m = mx * cx + my * cy + mz * cz;
            // The two-dimensional counterpart of kind 3, across the axis. s is compared with v
            // directly, so it holds a squared radius, and v at most s keeps the root below real.
            if (v > s) {
                const float h = k / v;
                const float g = 2.0f * h * m / v;
                return Add(sum, weight, g * cx - h * mx, g * cy - h * my, g * cz - h * mz, g * dw - h * mw);
            }
            const float c = 2.0f * k * std::sqrt((m * m - v) / s + 1.0f) / s;
            return Add(sum, weight, mx * c, my * c, mz * c, mw * c);
        }
        case 6: {
            // The cross product of axis and d circles the axis, and its length is the distance
            // from it when the axis is a unit vector. The squared length has the floor f[24], so
            // the swirl stays bounded near the axis.
            const float ax = f[12], ay = f[13], az = f[14];
            const float tx = ay * dz - az * dy, ty = az * dx - ax * dz, tz = ax * dy - ay * dx;
            const float k = f[25] / std::max(tx * tx + ty * ty + tz * tz, f[24]);
            return Add(sum, weight, tx * k, ty * k, tz * k, 0.0f);
        }
        case 7:
        case 8: {
            const S_VECTOR4 v = Noise(field, p, kind == 8);
            return Add(sum, weight, v.x, v.y, v.z, v.w);
        }
        default:
            return;
    }
}

void Composite(const std::uint8_t* field, const S_VECTOR4& point, const S_EFFECT_TRANSFORM* frame,
               bool masked, float weight, S_VECTOR4& sum) {
    // The point goes into the frame's space once, and both the influence and the children are
    // evaluated there.
    const S_VECTOR4 p = frame != nullptr ? Times(point, frame->inverse) : point;
    if (masked) {
        weight *= InfluenceAt(field, p);
        if (weight == 0.0f) return;
    }
    // Children sum in the frame's space; the sum is turned back by its world matrix.
    S_VECTOR4 local{};
    const std::uint32_t children = ChildCount(field);
    for (std::uint32_t i = 0; i < children; ++i) {
        const std::uint8_t* child = Child(field, i);
        const std::uint32_t kind = Kind(child);
        // Plain leaves skip the call to Accumulate. Composites and masked kinds need it, for their
        // own frame or influence.
        if (kind != 0 && kind < ff::kMasked) {
            Leaf(child, kind, p, 1.0f, local);
        } else {
            // Children get weight 1 because the composite's own weight is applied once, to the
            // finished sum.
            Accumulate(child, kind, p, S_FORCE_FIELD::IsComposite(kind) ? FrameOf(child) : nullptr, 1.0f,
                       local);
        }
    }
    if (frame != nullptr) local = Turned(local, frame->current);
    Add(sum, weight, local.x, local.y, local.z, local.w);
}

void Accumulate(const std::uint8_t* field, std::uint32_t kind, const S_VECTOR4& p,
                const S_EFFECT_TRANSFORM* frame, float weight, S_VECTOR4& sum) {
    if (kind >= ff::kMasked) {
        // Caught before the influence below, because a masked composite measures its influence in
        // its frame's space, not at the incoming point.
        if (kind == 10) return Composite(field, p, frame, true, weight, sum);
        weight *= InfluenceAt(field, p);
        // Outside the influence the field's own evaluation is skipped altogether.
        if (weight == 0.0f) return;
        // A masked kind is its plain kind plus kMasked, so 12 continues as 2.
        kind -= ff::kMasked;
    }
    if (kind == 0) return Composite(field, p, frame, false, weight, sum);
    Leaf(field, kind, p, weight, sum);
}

void Reset(std::uint8_t* field) {
    // The remainder treats masked and plain kinds alike, as both share one layout.
    const std::uint32_t kind = Kind(field) % ff::kMasked;
    if (kind != 0) {
        for (const effect_format::field::S_FIELD_COPY& c : kLayouts[kind].copies) {
            // Modules may have changed the current values, so a restart copies the initial ones
            // back over them. Entries of zero bytes are skipped.
            if (c.bytes != 0) std::memmove(field + c.current, field + c.initial, c.bytes);
        }
        if ((kind == 7 || kind == 8) && !EffectRandomVectorTable::IsBuilt()) {
            EffectLock::Acquire();
            // Tested again under the lock, since another thread may have built the table while
            // this one waited. The seed is set before building, within the same lock.
            if (!EffectRandomVectorTable::IsBuilt()) {
                EffectRandom::SetSeed(0);
                EffectRandomVectorTable::Build();
            }
            EffectLock::Release();
        }
        return;
    }
    S_EFFECT_TRANSFORM* frame = FrameOf(field);
    // Old attachments are dropped before the rebinding below, so a restarted frame does not keep
    // those of its previous run.
    if (frame != nullptr) {
        frame->attachmentA = nullptr;
        frame->attachmentB = nullptr;
        frame->referenceWord = 1;
        frame->distance = 0.0f;
    }
    // Starting the children resets the whole tree below this composite.
    for (std::uint32_t i = 0; i < ChildCount(field); ++i) S_FORCE_FIELD::Start(Child(field, i));
    if (frame != nullptr && Follow(field + ff::kTable) != nullptr) {
        bool changed = false;
        Rebind(field, frame, &changed);
    }
}

// The step shared by Advance and AdvanceTree.
void Step(std::uint8_t* field, float dt) {
    // Modules run first, so the influence, frame and children are handled after the modules'
    // changes for this step.
    for (std::uint32_t i = 0; i < ModuleCount(field); ++i) Module(field, i)->Apply(field, field, dt);
    if (S_INFLUENCE_FIELD* influence = InfluenceOf(field)) influence->Update(field);
    if (S_FORCE_FIELD::IsComposite(Kind(field))) {
        if (S_EFFECT_TRANSFORM* frame = FrameOf(field)) {
            bool changed = false;
            Rebind(field, frame, &changed);
            // In a step where the binding changed, the frame's ordinary update is left out.
            if (!changed) frame->Update(dt);
        }
        for (std::uint32_t i = 0; i < ChildCount(field); ++i) S_FORCE_FIELD::Advance(Child(field, i), dt);
    }
    // The clock moves last, so this field's modules still find the time at which the step began.
    Store(field + ff::kTime, FloatAt(field, ff::kTime) + dt);
}

}  // namespace

std::uint32_t S_FORCE_FIELD::FixedSize(std::uint32_t kind) {
    // Masked kinds have the size of their plain kind: 12 gives the size of 2. An unknown kind
    // gives 0.
    return kind < ff::kKindCount ? kLayouts[kind % ff::kMasked].size : 0;
}

S_VECTOR4 S_FORCE_FIELD::Evaluate(const std::uint8_t* field, const S_VECTOR4& point) {
    const std::uint32_t kind = Kind(field);
    S_VECTOR4 sum{};
    Accumulate(field, kind, point, IsComposite(kind) ? FrameOf(field) : nullptr, 1.0f, sum);
    return sum;
}

// Only the outermost composite takes the given frame; nested composites keep their own, and a leaf
// ignores it. A null frame means the point is used as it is.
S_VECTOR4 S_FORCE_FIELD::EvaluateInFrame(const std::uint8_t* field, const S_VECTOR4& point,
                                         const S_EFFECT_TRANSFORM* frame) {
    const std::uint32_t kind = Kind(field);
    S_VECTOR4 sum{};
    Accumulate(field, kind, point, IsComposite(kind) ? frame : nullptr, 1.0f, sum);
    return sum;
}

void S_FORCE_FIELD::Start(std::uint8_t* field) {
    for (std::uint32_t i = 0; i < ModuleCount(field); ++i) {
        S_PARTICLE_MODULE* module = Module(field, i);
        // The flag outlives a restart, so each module is bound just once however often the field
        // starts.
        if (module->bound != 0) continue;
        module->bound = 1;
        module->Bind();
    }
    if (S_INFLUENCE_FIELD* influence = InfluenceOf(field)) {
        // Unlike the modules, the influence is bound again at every start.
        influence->Bind(field);
        influence->row = influence->kind + 1;
    }
    Reset(field);
    Store(field + ff::kTime, 0.0f);
    Store<std::uint32_t>(field + ff::kStarted, 1);
}

void S_FORCE_FIELD::Advance(std::uint8_t* field, float dt) {
    Step(field, dt);
}

void S_FORCE_FIELD::AdvanceTree(std::uint8_t* field, float dt) {
    // A root steps as any field does: its frame follows the attachment slots, then its children step.
    Step(field, dt);
}

void S_FORCE_FIELD::SetAttachPoint(std::uint8_t* field, S_EFFECT_PARAMETER* parameter) {
    // The parameter must not be null here; Command checks that before calling.
    const std::uint32_t id = parameter->id;
    S_EFFECT_TRANSFORM* frame = IsComposite(Kind(field)) ? FrameOf(field) : nullptr;
    if (id < effect_format::controller::kIdSlotA || id > effect_format::controller::kIdPointB ||
        frame == nullptr)
        return;
    // The order must match the ids, which index it: the first id plus 2 writes slotB.
    std::int32_t* targets[4] = {&frame->slotA, &frame->pointA, &frame->slotB, &frame->pointB};
    *targets[id - effect_format::controller::kIdSlotA] = parameter->GetInt();
    // With a table the frame follows the new slot or point at once instead of at the next step.
    if (Follow(field + ff::kTable) != nullptr) {
        bool changed = false;
        Rebind(field, frame, &changed);
    }
}

void S_FORCE_FIELD::Command(std::uint8_t* field, std::uint32_t code, S_EFFECT_PARAMETER* parameter) {
    // Code 1 needs no parameter. Code 6 applies only to a composite with a frame whose attach lock
    // is zero; other codes are ignored.
    if (code == 1) {
        Start(field);
    } else if (code == 6 && parameter != nullptr && IsComposite(Kind(field)) && FrameOf(field) != nullptr &&
               Load<std::uint32_t>(field + ff::kAttachLock) == 0) {
        SetAttachPoint(field, parameter);
    }
}

}  // namespace zuno
