/*
 * Updates values in a particle with a list of module records that evaluate curves, run programs,
 * sum timed events or rework the result of an embedded child module. Start binds the list and
 * hands it the emitter record; ApplyAll then runs it in order over one particle. Apply takes time
 * and program input from a source pointer and writes through a destination pointer; both are the
 * same particle at the top level and part only where a wrapper redirects its child. The layout
 * table describes the fields of a kind and must agree with the switches in Apply and IsActive.
 */
#include "engine/effect/particles/particle_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/life_curve.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_program.h"

namespace zuno {

namespace {

using effect_math::Product;

namespace fmt = effect_format;
namespace mod = effect_format::module;
using namespace particle_data;
using effect_program::EValueType;

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// A zero life or base offset means the kind has no such field; Reach depends on this.
constexpr S_PARTICLE_MODULE_LAYOUT Curve(std::uint32_t life, std::uint32_t base) {
    return {EParticleModuleGroup::kCurve, mod::kCurve + fmt::curve::kSize, 4, mod::kTime, life, base,
            EValueType::kScalar};
}
constexpr S_PARTICLE_MODULE_LAYOUT Program(std::uint32_t width, EValueType type) {
    return {EParticleModuleGroup::kProgram, mod::kProgram + 4, width, 0, 0, 0, type};
}
constexpr S_PARTICLE_MODULE_LAYOUT Events(std::uint32_t base) {
    return {EParticleModuleGroup::kEvents, mod::kEvents, 4, mod::kTime, 0, base, EValueType::kScalar};
}
// The size covers only the child's head; the child's own body comes after it.
constexpr S_PARTICLE_MODULE_LAYOUT Wrapper(std::uint32_t width) {
    return {
        EParticleModuleGroup::kWrapper, mod::kChild + mod::kHeadSize, width, 0, 0, 0, EValueType::kScalar};
}

// Indexed by kind, so the row order is fixed. The width is what the module writes or reads at its
// own destination: one byte for kinds 7, 8 and 27, an offset word for 24 and 25, a pointer for 28.
// Kind 13 has width 0 because it works only on its child's destination. Kind 26 runs a matrix
// program but updates a 16-byte vector.
const S_PARTICLE_MODULE_LAYOUT kLayouts[mod::kKindCount] = {
    Curve(0, 0),                                                                                   // 0
    Curve(mod::kLife, 0),                                                                          // 1
    Curve(0, mod::kBase),                                                                          // 2
    Curve(mod::kLife, mod::kBase),                                                                 // 3
    Program(4, EValueType::kScalar),                                                               // 4
    Events(0),                                                                                     // 5
    Program(4, EValueType::kScalar),                                                               // 6
    Wrapper(1),                                                                                    // 7
    Wrapper(1),                                                                                    // 8
    Curve(0, 0),                                                                                   // 9
    Curve(mod::kLife, 0),                                                                          // 10
    Curve(0, mod::kBase),                                                                          // 11
    Curve(mod::kLife, mod::kBase),                                                                 // 12
    Wrapper(0),                                                                                    // 13
    Events(mod::kEventBase),                                                                       // 14
    Events(0),                                                                                     // 15
    Events(mod::kPeriodicBase),                                                                    // 16
    Program(16, EValueType::kVector),                                                              // 17
    Program(16, EValueType::kVector),                                                              // 18
    Program(64, EValueType::kMatrix),                                                              // 19
    Program(64, EValueType::kMatrix),                                                              // 20
    Wrapper(64),                                                                                   // 21
    Wrapper(64),                                                                                   // 22
    Wrapper(64),                                                                                   // 23
    Wrapper(4),                                                                                    // 24
    Wrapper(4),                                                                                    // 25
    Program(16, EValueType::kMatrix),                                                              // 26
    {EParticleModuleGroup::kAlphaFade, mod::kStoredEmitter + 8, 1, 0, 0, 0, EValueType::kScalar},  // 27
    Wrapper(8),                                                                                    // 28
};

const std::uint8_t* Bytes(const S_PARTICLE_MODULE* m) {
    return reinterpret_cast<const std::uint8_t*>(m);
}
std::uint8_t* Bytes(S_PARTICLE_MODULE* m) {
    return reinterpret_cast<std::uint8_t*>(m);
}
std::uint32_t Field(const S_PARTICLE_MODULE* m, std::uint32_t at) {
    return Load<std::uint32_t>(Bytes(m) + at);
}
float FloatAt(const std::uint8_t* particle, std::uint32_t offset) {
    return Load<float>(particle + offset);
}
const S_LIFE_CURVE& CurveOf(const S_PARTICLE_MODULE* m) {
    return *reinterpret_cast<const S_LIFE_CURVE*>(Bytes(m) + mod::kCurve);
}
S_PARTICLE_MODULE* ChildOf(S_PARTICLE_MODULE* m) {
    return reinterpret_cast<S_PARTICLE_MODULE*>(Bytes(m) + mod::kChild);
}
const S_PARTICLE_MODULE* ChildOf(const S_PARTICLE_MODULE* m) {
    return reinterpret_cast<const S_PARTICLE_MODULE*>(Bytes(m) + mod::kChild);
}

// x mod P = x - floor(x / P) P.
float Mod(float x, float period) {
    // The floor, unlike a truncation, keeps negative input in range: -0.5 with a period of 2 gives
    // 1.5.
    return x - std::floor(x / period) * period;
}

// The low 8 bits of the truncation toward zero; a value no 32-bit integer holds gives 0.
std::uint8_t LowByte(float v) {
    // The negated test also catches NaN. Casting such values to an integer would be undefined.
    if (!(std::fabs(v) < 2147483648.0f)) return 0;
    // Out-of-range values wrap and are not clamped: 300 gives 44 and -1 gives 255.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

// Events are 8-byte pairs of time and value, sorted by time, since the loop stops at the first one
// past the window. The window includes from and excludes to, so an event on the border of two
// adjoining steps counts once, in the later step.
float EventSum(const std::uint8_t* events, std::uint32_t count, float from, float to) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float time = Load<float>(events + 8 * i);
        if (time >= to) break;
        if (time >= from) sum += Load<float>(events + 8 * i + 4);
    }
    return sum;
}

float PeriodicEventSum(const std::uint8_t* events, std::uint32_t count, float t, float h, float period) {
    // The time is folded into one period, and a window running over the end continues from 0. With
    // t = 7.5, h = 1 and period 4, c is 3.5 and the windows are [3.5, 4.5) and [0, 0.5). One such
    // split suffices for any h up to the period.
    const float c = Mod(t, period);
    float sum = EventSum(events, count, c, c + h);
    if (c + h > period) sum += EventSum(events, count, 0.0f, c + h - period);
    return sum;
}

// The furthest destination byte a module touches (its own A, life, base and its child's), so that a child
// applied at a moved destination can be kept inside the particle.
std::uint32_t Reach(const S_PARTICLE_MODULE* m) {
    const S_PARTICLE_MODULE_LAYOUT& layout = kLayouts[m->kind];
    std::uint32_t reach = layout.destinationWidth == 0 ? 0 : m->destination + layout.destinationWidth;
    // Life and base are floats read relative to the destination, so they move with it and must fit
    // too. The time field is left out because it is read from the source. A 16-byte destination at
    // 32 with a life at 60 reaches 64.
    for (const std::uint32_t field : {layout.lifeField, layout.baseField}) {
        if (field != 0) reach = std::max(reach, Field(m, field) + 4);
    }
    if (layout.group == EParticleModuleGroup::kWrapper) reach = std::max(reach, Reach(ChildOf(m)));
    return reach;
}

}  // namespace

// The kind is not checked here and must be below the kind count.
S_PARTICLE_MODULE_LAYOUT GetParticleModuleLayout(std::uint32_t kind) {
    return kLayouts[kind];
}

// Here d is the block written to, which also supplies life and base, s supplies time and program
// input, and h is the step.
void S_PARTICLE_MODULE::Apply(std::uint8_t* d, const std::uint8_t* s, float h) {
    std::uint8_t* a = d + destination;
    auto curveValue = [&](float current, float t, float step) {
        return CurveOf(this).Evaluate(current, t, step);
    };
    // Only the kinds with a time field read it.
    const float t = kLayouts[kind].timeField != 0 ? FloatAt(s, Field(this, mod::kTime)) : 0.0f;
    switch (kind) {
        case 0:
            Store(a, curveValue(Load<float>(a), t, h));
            break;
        case 1: {
            // Time and step become fractions of the particle's life: with t = 1, life 4 and h =
            // 0.1 the curve is read at 0.25 over a step of 0.025. Both must be scaled, or the step
            // would not match the curve's axis.
            const float n = 1.0f / FloatAt(d, Field(this, mod::kLife));
            Store(a, curveValue(Load<float>(a), t * n, h * n));
            break;
        }
        case 2:
            // The base comes from the particle, so one curve can serve particles of different
            // magnitude.
            Store(a, CurveOf(this).EvaluateScaled(Load<float>(a), t, FloatAt(d, Field(this, mod::kBase)), h));
            break;
        case 3: {
            const float n = 1.0f / FloatAt(d, Field(this, mod::kLife));
            Store(a, CurveOf(this).EvaluateScaled(Load<float>(a), t * n, FloatAt(d, Field(this, mod::kBase)),
                                                  h * n));
            break;
        }
        case 4:
        case 6: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            const float value = EvalEffectScalar(cursor, s);
            // Kind 4 replaces the value with the program's result; kind 6 treats the result as a
            // rate and integrates it.
            Store(a, kind == 4 ? value : Load<float>(a) + value * h);
            break;
        }
        case 5:
        case 14: {
            // The sum replaces the old value and does not add to it, so a step without events
            // writes 0.
            const float sum = EventSum(Bytes(this) + mod::kEvents, Field(this, mod::kEventCount), t, t + h);
            Store(a, kind == 5 ? sum : FloatAt(d, Field(this, mod::kEventBase)) * sum);
            break;
        }
        case 15:
        case 16: {
            const float period = Load<float>(Bytes(this) + mod::kPeriodicPeriod);
            const float sum =
                PeriodicEventSum(Bytes(this) + mod::kEvents, Field(this, mod::kEventCount), t, h, period);
            // As with kinds 5 and 14, the result covers this step alone; kind 16 scales it by the
            // particle's base.
            Store(a, kind == 15 ? sum : FloatAt(d, Field(this, mod::kPeriodicBase)) * sum);
            break;
        }
        case 7:
        case 8: {
            S_PARTICLE_MODULE* child = ChildOf(this);
            // The child must run first, because the byte is made from the float it leaves at its
            // own destination. A value of 0.5 gives 127.5 and is stored as 127; values above 1
            // wrap.
            child->Apply(d, s, h);
            *a = LowByte(FloatAt(d, child->destination) * 255.0f);
            break;
        }
        case 9:
            // Only the time is folded into the period; the step is passed whole.
            Store(a, curveValue(Load<float>(a), Mod(t, Load<float>(Bytes(this) + mod::kPeriod)), h));
            break;
        case 10: {
            const float n = 1.0f / FloatAt(d, Field(this, mod::kLife));
            // The fold comes after scaling by life, so the period is measured in fractions of a
            // life. A period of 0.25 repeats four times over the life.
            Store(a, curveValue(Load<float>(a), Mod(t * n, Load<float>(Bytes(this) + mod::kPeriod)), h * n));
            break;
        }
        case 11: {
            const float b = FloatAt(d, Field(this, mod::kBase));
            // The stored value includes the base, so it is divided out before the curve sees it
            // and multiplied back afterwards. The base must not be zero.
            Store(a, curveValue(Load<float>(a) / b, Mod(t, Load<float>(Bytes(this) + mod::kPeriod)), h) * b);
            break;
        }
        case 12: {
            const float n = 1.0f / FloatAt(d, Field(this, mod::kLife));
            const float b = FloatAt(d, Field(this, mod::kBase));
            Store(a,
                  curveValue(Load<float>(a) / b, Mod(t * n, Load<float>(Bytes(this) + mod::kPeriod)), h * n) *
                      b);
            break;
        }
        case 13: {
            S_PARTICLE_MODULE* child = ChildOf(this);
            child->Apply(d, s, h);
            std::uint8_t* value = d + child->destination;
            // Wraps the child's angle into the range from -pi up to pi, in place. An angle of
            // 3pi/2 gives u = 1.25, whose fraction 0.25 maps to pi/2 - pi = -pi/2, the same
            // direction.
            const float u = Load<float>(value) / kTwoPi + 0.5f;
            Store(value, (u - std::floor(u)) * kTwoPi - kPi);
            break;
        }
        case 17: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            // The buffer starts as the stored vector, so that is kept if the evaluator does not
            // write to it.
            S_VECTOR4 buffer = Load<S_VECTOR4>(a);
            EvalEffectVector(cursor, s, &buffer);
            Store(a, buffer);
            break;
        }
        case 18: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            S_VECTOR4 buffer;
            // The result is read through the returned pointer and used as a rate per component.
            const S_VECTOR4 v = *EvalEffectVector(cursor, s, &buffer);
            auto current = Load<S_VECTOR4>(a);
            current.x += v.x * h;
            current.y += v.y * h;
            current.z += v.z * h;
            current.w += v.w * h;
            Store(a, current);
            break;
        }
        case 19: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            // Seeded with the stored matrix for the same reason as the vector in kind 17.
            S_MATRIX44 buffer = Load<S_MATRIX44>(a);
            EvalEffectMatrix(cursor, s, &buffer);
            Store(a, buffer);
            break;
        }
        case 20: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            S_MATRIX44 buffer;
            S_MATRIX44 step = *EvalEffectMatrix(cursor, s, &buffer);
            for (int r = 0; r < 4; ++r) {
                // Builds identity + h * rate, a first-order step. With h = 0.1 a rate of 2 gives
                // 1.2 on the diagonal and 0.2 elsewhere.
                for (int c = 0; c < 4; ++c) step.m[r][c] = (r == c ? 1.0f : 0.0f) + h * step.m[r][c];
            }
            // Cancels any rate in the corner element, so the step does not scale the homogeneous
            // coordinate.
            step.m[3][3] = 1.0f;
            Store(a, Product(Load<S_MATRIX44>(a), step));
            break;
        }
        case 21:
        case 22:
        case 23: {
            S_PARTICLE_MODULE* child = ChildOf(this);
            // The child's value before the step is needed because only its change moves the
            // matrix; using the full value would add the whole distance again in each step.
            const float before = FloatAt(d, child->destination);
            child->Apply(d, s, h);
            const float change = FloatAt(d, child->destination) - before;
            auto m = Load<S_MATRIX44>(a);
            // Kinds 21, 22 and 23 move the translation in row 3 along matrix rows 0, 1 and 2, so
            // the motion follows the matrix's own axes and scale. If the child goes from 2 to 2.5
            // under kind 22, half of row 1 is added.
            const int row = static_cast<int>(kind - 21);
            for (int c = 0; c < 4; ++c) m.m[3][c] += change * m.m[row][c];
            Store(a, m);
            break;
        }
        case 24:
        case 25: {
            // The record lies inside this particle, at A plus the word stored there; one that would reach
            // past the particle is left alone.
            const std::int64_t at = std::int64_t{destination} + Load<std::int32_t>(a);
            // The first word of the particle is its size in bytes. With destination 64 and a
            // stored word of 32 the record starts at 96, and a child reaching 16 bytes needs a
            // stride of at least 112. The 64-bit offset keeps a negative sum from wrapping to a
            // large positive one.
            const std::uint32_t stride = Load<std::uint32_t>(d);
            S_PARTICLE_MODULE* child = ChildOf(this);
            if (at < 0 || at + Reach(child) > stride) break;
            child->Apply(d + at, s, h);
            // The object is bound only after the child has changed it, so binding works from the
            // new values.
            if (kind == 25) BindEffectObject(d + at);
            break;
        }
        case 26: {
            EffectCursor cursor = reinterpret_cast<EffectCursor>(Bytes(this) + mod::kProgram);
            S_MATRIX44 buffer;
            S_MATRIX44 e = *EvalEffectMatrix(cursor, s, &buffer);
            // With a zero corner rate, w does not feed its own growth. This matches kind 20, where
            // the corner of the step is held at 1.
            e.m[3][3] = 0.0f;
            auto v = Load<S_VECTOR4>(a);
            const float in[4] = {v.x, v.y, v.z, v.w};
            float out[4];
            for (int c = 0; c < 4; ++c) {
                // The vector is a row multiplied from the left, and the products are collected in
                // out so that no component sees another's update.
                out[c] = in[0] * e.m[0][c] + in[1] * e.m[1][c] + in[2] * e.m[2][c] + in[3] * e.m[3][c];
            }
            v = {v.x + out[0] * h, v.y + out[1] * h, v.z + out[2] * h, v.w + out[3] * h};
            Store(a, v);
            break;
        }
        case 27: {
            // The emitter record arrives through Tick; until then the pointer may be null and the
            // byte stays as it is.
            const auto* record = Load<const std::uint8_t*>(Bytes(this) + mod::kStoredEmitter);
            if (record == nullptr) break;
            const std::int32_t alpha = SlotOffset(record, fmt::slot::kAlpha);
            if (alpha < 0) break;
            const std::uint8_t* owner = Follow(record + fmt::emitter::kOwnerTable);
            // Without an owner table the fade is 1 and alpha passes through. Alpha 0.5 with fade
            // 0.5 gives 63.75, stored as 63.
            const float fade = owner != nullptr ? Load<float>(owner + fmt::table::kFadeFactor) : 1.0f;
            *a = LowByte(FloatAt(d, static_cast<std::uint32_t>(alpha)) * fade * 255.0f);
            break;
        }
        case 28: {
            // The destination holds a pointer to another block, and the child's offsets apply to
            // that block. Time and program input still come from this particle.
            auto* target = Load<std::uint8_t*>(a);
            if (target != nullptr) ChildOf(this)->Apply(target, s, h);
            break;
        }
        default:
            break;
    }
}

// Tells whether the module still has work at the source's current time. Simple wrappers answer for
// their child, while programs and repeating kinds have no end and stay active.
bool S_PARTICLE_MODULE::IsActive(const std::uint8_t* d, const std::uint8_t* s) const {
    const float t = kLayouts[kind].timeField != 0 ? FloatAt(s, Field(this, mod::kTime)) : 0.0f;
    switch (kind) {
        case 0:
        case 2:
            return CurveOf(this).IsActive(t);
        case 1:
        case 3:
            // Life scaling must match Apply, so that the curve is asked about the same position it
            // is evaluated at.
            return CurveOf(this).IsActive(t * (1.0f / FloatAt(d, Field(this, mod::kLife))));
        case 5:
        case 14: {
            const std::uint32_t count = Field(this, mod::kEventCount);
            // Sorting makes the last event decide. The comparison includes equality because the
            // window in EventSum includes its start, and the count test comes first so that an
            // empty list does not index before its beginning.
            return count != 0 && Load<float>(Bytes(this) + mod::kEvents + 8 * (count - 1)) >= t;
        }
        case 7:
        case 8:
        case 13:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 28:
            return ChildOf(this)->IsActive(d, s);
        case 27:
            return false;
        default:
            return true;
    }
}

// Guards the curve or child with its own bound flag; this module's flag is left to the caller, as
// Start does. Event and alpha-fade kinds have nothing to bind.
void S_PARTICLE_MODULE::Bind() {
    const S_PARTICLE_MODULE_LAYOUT& layout = kLayouts[kind];
    if (layout.group == EParticleModuleGroup::kCurve) {
        auto& curve = *reinterpret_cast<S_LIFE_CURVE*>(Bytes(this) + mod::kCurve);
        if (curve.bound == 0) {
            curve.bound = 1;
            curve.Bind();
        }
    } else if (layout.group == EParticleModuleGroup::kProgram) {
        EffectRandomTable::FillOnce();
    } else if (layout.group == EParticleModuleGroup::kWrapper) {
        S_PARTICLE_MODULE* child = ChildOf(this);
        if (child->bound == 0) {
            child->bound = 1;
            child->Bind();
        }
    }
}

// Clears the flag of the curve or child so that a later Bind works again. This module's own flag
// is not touched, and Start skips a module whose flag is still set.
void S_PARTICLE_MODULE::Unbind() {
    const S_PARTICLE_MODULE_LAYOUT& layout = kLayouts[kind];
    if (layout.group == EParticleModuleGroup::kCurve) {
        auto& curve = *reinterpret_cast<S_LIFE_CURVE*>(Bytes(this) + mod::kCurve);
        curve.Unbind();
        curve.bound = 0;
    } else if (layout.group == EParticleModuleGroup::kWrapper) {
        S_PARTICLE_MODULE* child = ChildOf(this);
        child->Unbind();
        child->bound = 0;
    }
}

void S_PARTICLE_MODULE::Tick(std::uint8_t* record) {
    // Keeps a raw pointer inside the module, so the record must stay at this address or Tick must
    // run again.
    if (kind == 27) Store(Bytes(this) + mod::kStoredEmitter, record);
}

namespace particle_modules {

std::uint32_t Count(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + fmt::emitter::kModuleCount);
}

// Two offsets are followed, one to the list and one from the entry to the module. The index must
// be below Count.
S_PARTICLE_MODULE* At(std::uint8_t* record, std::uint32_t i) {
    std::uint8_t* list = Follow(record + fmt::emitter::kModuleList);
    return reinterpret_cast<S_PARTICLE_MODULE*>(Follow(list + 4 * i));
}

void Start(std::uint8_t* record) {
    const std::uint32_t n = Count(record);
    for (std::uint32_t i = 0; i < n; ++i) {
        S_PARTICLE_MODULE* m = At(record, i);
        // A repeated Start does not bind twice, since the flag persists in the module.
        if (m->bound == 0) {
            m->bound = 1;
            m->Bind();
        }
    }
    // A separate pass, run on every Start even for bound modules, so the stored emitter pointer is
    // refreshed after all binding is done.
    for (std::uint32_t i = 0; i < n; ++i) At(record, i)->Tick(record);
}

void ApplyAll(std::uint8_t* record, std::uint8_t* particle, float h) {
    const std::uint32_t n = Count(record);
    // Leaves before the list offset is followed, so an emitter without modules needs no list.
    if (n == 0) return;
    std::uint8_t* list = Follow(record + fmt::emitter::kModuleList);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The particle is both destination and source, so a module sees what earlier ones in the
        // list wrote, and reordering the list can change the result.
        reinterpret_cast<S_PARTICLE_MODULE*>(Follow(list + 4 * i))->Apply(particle, particle, h);
    }
}

}  // namespace particle_modules

}  // namespace zuno
