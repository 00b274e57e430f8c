/*
 * Turns emission rates, bursts and placement commands into particle spawns, working on raw
 * controller and instance blocks through field offsets. A tick lets the modules change the
 * controller's values, converts the rate to an amount and carries the fraction left over to the
 * next tick. For each whole unit a point is sampled from the controller's shape and handed to its
 * instances, which work out orientation and inherited velocity, evaluate their count program and
 * emit through the type table. While an instance spawns, its source pointer names the block its
 * programs read parameters from, and it is cleared afterwards. A controller's Reset restores the
 * live values from the initial ones and binds shape and modules, so it belongs before the first
 * tick.
 */
#include "engine/effect/particles/emission_controller.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/effect/effect.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/programs/effect_program.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"

namespace zuno {

namespace {

using effect_math::Cross;
using effect_math::Dot3;
using effect_math::Identity;
using effect_math::Row;
using effect_math::SetRow;

namespace inst = effect_format::instance;
namespace ctl = effect_format::controller;
namespace place = effect_format::placement;
using particle_data::Follow;
using particle_data::Load;
using particle_data::Store;

// Squared lengths and steps at or below this count as zero.
constexpr float kSmall = 0.000011920929f;
// A rate above this is emitting: per second, and in the other modes.
constexpr float kEmittingPerSecond = 0.0011920929f;
// Beyond this |cos| the placement's up row is too close to the radial direction to build a frame on.
constexpr float kNearlyParallel = 0.9988079f;

// The parameter ids of the twelve current parameters, in stored order.
constexpr std::uint32_t kParamIds[ctl::kParamCount] = {5, 4, 6, 3, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr std::uint32_t kInitialOffset = 19;

// Stands in for a controller where an instance has none. It uses the controller's field offsets,
// so programs can read parameters from either kind of block.
alignas(16) std::uint8_t gDefaultSource[inst::kSourceSize];

// SpawnAtPoint's temporary point shape: the instance it stands in for, on the thread that spawns.
thread_local const std::uint8_t* tPointShapeOwner = nullptr;
// Points at a local of the running SpawnAtPoint call, so it must not be kept beyond that call.
thread_local const S_EMITTER_SHAPE* tPointShape = nullptr;

// A zero vector comes back unchanged instead of being divided by zero, and w is left alone in both
// cases.
S_VECTOR4 Normalized(S_VECTOR4 v) {
    const float length = std::sqrt(Dot3(v, v));
    if (length > 0.0f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return v;
}
// p times m: all four components of p.
S_VECTOR4 Transform4(const S_VECTOR4& p, const S_MATRIX44& m) {
    S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    return out;
}
// x, y, z of p times the 3 x 3 part of m; w kept.
S_VECTOR4 Rotate3(const S_VECTOR4& p, const S_MATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2], p.w};
}
// Vectors are rows here, so a applies first and then b. The result is built in a local, which lets
// either operand be overwritten by the caller's assignment.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r) SetRow(out, r, Transform4(Row(a, r), b));
    return out;
}
// The velocity of a point moving with a block of velocity matrix w: p x W (x, y, z), w 0.
S_VECTOR4 PointVelocity(const S_VECTOR4& p, const S_MATRIX44& w) {
    // With p.w at 1, row 3 of w adds the linear part of the motion to the part that depends on the
    // point. Clearing w makes the result a direction, so adding it to a position leaves that
    // position's w alone.
    S_VECTOR4 v = Transform4(p, w);
    v.w = 0.0f;
    return v;
}

float FloatAt(const std::uint8_t* at) {
    return Load<float>(at);
}
std::uint32_t Flags(const std::uint8_t* controller) {
    return Load<std::uint32_t>(controller + ctl::kFlags);
}

S_EMITTER_SHAPE* ShapeOf(std::uint8_t* controller) {
    return reinterpret_cast<S_EMITTER_SHAPE*>(Follow(controller + ctl::kShape));
}
// Without a shape the origin is (0, 0, 0, 1), so emission still works and happens at the block's
// own origin.
S_VECTOR4 ShapeOrigin(std::uint8_t* controller) {
    const S_EMITTER_SHAPE* shape = ShapeOf(controller);
    return shape != nullptr ? Row(shape->placement, 3) : S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
}
S_VECTOR4 SamplePoint(std::uint8_t* controller) {
    S_VECTOR4 p = ShapeOrigin(controller);
    if (const S_EMITTER_SHAPE* shape = ShapeOf(controller)) shape->Sample(&p);
    return p;
}

// The list is an array of 32-bit offsets, each relative to its own entry: an entry at byte 100
// holding 60 leads to byte 160. There is no bounds check, so i must stay below the matching count.
std::uint8_t* ListItem(std::uint8_t* owner, std::uint32_t listField, std::uint32_t i) {
    std::uint8_t* entry = Follow(owner + listField) + 4 * i;
    return entry + Load<std::int32_t>(entry);
}
std::uint32_t InstanceCount(const std::uint8_t* controller) {
    return Load<std::uint32_t>(controller + ctl::kInstanceCount);
}
std::uint32_t ModuleCount(const std::uint8_t* controller) {
    return Load<std::uint32_t>(controller + ctl::kModuleCount);
}
S_PARTICLE_MODULE* ModuleOf(std::uint8_t* controller, std::uint32_t i) {
    return reinterpret_cast<S_PARTICLE_MODULE*>(ListItem(controller, ctl::kModuleList, i));
}

std::uint8_t* RecordOf(std::uint8_t* instance) {
    return Follow(instance + inst::kRecord);
}
// A record whose particles keep their sampled point and inherit nothing (a missing record counts so too).
bool RecordUnmoved(std::uint8_t* instance) {
    const std::uint8_t* record = RecordOf(instance);
    return record == nullptr ||
           (particle_data::EmitterFlags(record) & effect_format::emitter::kFlagUnmoved) != 0;
}

// Placement Q: the shape matrix's rows normalised with flag bit 7, else the identity; the origin translates.
S_MATRIX44 PlacementOf(std::uint8_t* controller) {
    S_MATRIX44 q = Identity();
    const S_EMITTER_SHAPE* shape = ShapeOf(controller);
    if (shape != nullptr && (Flags(controller) & ctl::kFlagOrientByShape) != 0) {
        for (int r = 0; r < 3; ++r) {
            // Normalising strips the shape's scale, so that only its orientation reaches the
            // spawned particles: a row of (0, 3, 0) becomes (0, 1, 0).
            S_VECTOR4 row = Normalized(Row(shape->placement, r));
            row.w = shape->placement.m[r][3];
            SetRow(q, r, row);
        }
    }
    SetRow(q, 3, ShapeOrigin(controller));
    return q;
}

// Takes two points on purpose: orientation and inherited velocity come from the sampled point,
// while the particle starts at the placed one. They differ when EmitAmount spreads spawns over a
// step and moves the start back along the block's path.
void SpawnToInstance(std::uint8_t* instance, std::uint8_t* controller, const S_MATRIX44& q,
                     const S_VECTOR4& sampled, const S_VECTOR4& placed, float timeOffset) {
    const std::uint32_t mode = Load<std::uint32_t>(instance + inst::kFlags) & inst::kOrientMask;
    const S_MATRIX44 m = EmitterInstance::Orient(mode, q, sampled, ShapeOrigin(controller));
    S_EFFECT_TRANSFORM* transform = EmissionController::Transform(controller);
    const S_VECTOR4 v = EmitterInstance::InheritedVelocity(instance, sampled, transform->velocity);
    // Must be stored before Spawn, which puts the scale back to 1.0 when it finishes. Index 5 is
    // the current parameter with id 7.
    Store(instance + inst::kVelocityScale, FloatAt(controller + ctl::kParams + 4 * 5));
    EmitterInstance::Spawn(instance, m, placed, v, controller, transform, timeOffset);
}

// The placement record of emit commands: count, flags, then two addresses.
struct Placement {
    std::uint32_t count;
    std::uint32_t flags;
    const void* first;
    const void* second;
};
// The block is 24 bytes long: two 32-bit words at 0 and 4, then two 64-bit addresses at 8 and 16.
Placement ReadPlacement(const void* in) {
    const auto* at = static_cast<const std::uint8_t*>(in);
    Placement r;
    r.count = Load<std::uint32_t>(at);
    r.flags = Load<std::uint32_t>(at + 4);
    r.first = Load<const void*>(at + 8);
    r.second = Load<const void*>(at + 16);
    return r;
}
S_VECTOR4 VectorAt(const void* at) {
    return Load<S_VECTOR4>(static_cast<const std::uint8_t*>(at));
}
S_MATRIX44 MatrixAt(const void* at) {
    return Load<S_MATRIX44>(static_cast<const std::uint8_t*>(at));
}

void PlacedEmission(std::uint8_t* controller, const Placement& r) {
    constexpr std::uint32_t kAny = place::kPosition | place::kMatrix | place::kPoint | place::kPointMatrix;
    if ((r.flags & kAny) == 0) {
        // A command that names no place is an ordinary emission of count units. A step of 0 rules
        // out spreading, and the fraction already accumulated survives: count 3 on top of 0.4
        // spawns 3 and leaves 0.4.
        EmissionController::EmitAmount(controller, static_cast<float>(r.count), 0.0f);
        return;
    }
    S_EFFECT_TRANSFORM* transform = EmissionController::Transform(controller);
    S_MATRIX44 d = Identity();
    // The matrix wins when both flags are set. Either operand is multiplied by the transform's
    // inverse, which expresses it relative to the controller's block; with a null address d stays
    // the identity.
    if ((r.flags & place::kMatrix) != 0 && r.first != nullptr) {
        d = Multiply(MatrixAt(r.first), transform->inverse);
    } else if ((r.flags & place::kPosition) != 0 && r.first != nullptr) {
        S_VECTOR4 p = VectorAt(r.first);
        // The translation sits in row 3 and is weighted by w, so w has to be 1 for the inverse to
        // move the point as well as turn it.
        p.w = 1.0f;
        SetRow(d, 3, Transform4(p, transform->inverse));
    }
    const std::uint32_t instances = InstanceCount(controller);
    const S_VECTOR4 at = Row(d, 3);
    if ((r.flags & (place::kPoint | place::kPointMatrix)) != 0 && r.second != nullptr) {
        S_MATRIX44 dInverse;
        InvertAffineMatrix(&dInverse, &d);
        S_VECTOR4 point;
        if ((r.flags & place::kPoint) != 0) {
            point = Rotate3(VectorAt(r.second), dInverse);
        } else {
            const S_MATRIX44 m = Multiply(MatrixAt(r.second), dInverse);
            point = Row(m, 3);
        }
        // Count is the number of rounds, not of particles: each instance is served once per round
        // and its own count program decides how many particles that yields.
        for (std::uint32_t n = 0; n < r.count; ++n) {
            for (std::uint32_t i = 0; i < instances; ++i)
                EmitterInstance::SpawnAtPoint(ListItem(controller, ctl::kInstanceList, i), d, point,
                                              controller);
        }
        return;
    }
    for (std::uint32_t n = 0; n < r.count; ++n) {
        for (std::uint32_t i = 0; i < instances; ++i) {
            std::uint8_t* instance = ListItem(controller, ctl::kInstanceList, i);
            // A full matrix already fixes the orientation, so it goes to Spawn as it is. A bare
            // position goes through SpawnToInstance, where the instance's orientation mode and the
            // controller's velocity scale apply.
            if ((r.flags & place::kMatrix) != 0) {
                const S_VECTOR4 v = EmitterInstance::InheritedVelocity(instance, at, transform->velocity);
                EmitterInstance::Spawn(instance, d, at, v, controller, transform, 0.0f);
            } else {
                SpawnToInstance(instance, controller, d, at, at, 0.0f);
            }
        }
    }
}

void SetControllerParameter(std::uint8_t* controller, S_EFFECT_PARAMETER* parameter,
                            IModelAttachment* const* slots, std::uint32_t slotCount) {
    const std::uint32_t id = parameter->id;
    S_EMITTER_SHAPE* shape = ShapeOf(controller);
    if (id == ctl::kIdOrigin) {
        if (shape == nullptr) return;
        S_VECTOR4 v;
        parameter->GetVector(&v);
        SetRow(shape->placement, 3, v);
    } else if (id == ctl::kIdMatrix) {
        if (shape != nullptr) parameter->GetMatrix(&shape->placement);
    } else if (id == ctl::kIdRate) {
        Store(controller + ctl::kRate, parameter->GetFloat());
    } else if (id == ctl::kIdInitialRate) {
        Store(controller + ctl::kInitialRate, parameter->GetFloat());
    } else if (id >= ctl::kIdSlotA && id <= ctl::kIdPointB) {
        S_EFFECT_TRANSFORM* transform = EmissionController::Transform(controller);
        // The order of these addresses must match the order of the ids from kIdSlotA to kIdPointB,
        // since the id picks the entry. The binding is checked right after, so a changed slot or
        // point takes effect at once.
        std::int32_t* fields[4] = {&transform->slotA, &transform->pointA, &transform->slotB,
                                   &transform->pointB};
        *fields[id - ctl::kIdSlotA] = parameter->GetInt();
        EmissionController::CheckBinding(controller, slots, slotCount);
    } else if (id <= ctl::kIdLast) {
        // An initial id of 26 gives 26 - 19 = 7, which is entry 4 of kParamIds, so the value lands
        // 16 bytes into the initial parameters. It reaches the current ones at the next Reset. Ids
        // not in the table change nothing.
        const bool initial = id >= ctl::kIdInitialRate;
        const std::uint32_t current = initial ? id - kInitialOffset : id;
        for (std::uint32_t k = 0; k < ctl::kParamCount; ++k) {
            if (kParamIds[k] != current) continue;
            Store(controller + (initial ? ctl::kInitialParams : ctl::kParams) + 4 * k, parameter->GetFloat());
        }
    }
}

// Each texture-sampling shape (the live one and its pristine copy) drops the references it holds and takes
// counted ones to the new textures; a reset then copies the pristine's over the live shape's.
void BindShapeTextures(std::uint8_t* controller, const S_SHAPE_TEXTURE_BINDING& binding) {
    S_EMITTER_SHAPE* shape = ShapeOf(controller);
    auto* pristine = reinterpret_cast<S_EMITTER_SHAPE*>(Follow(controller + ctl::kPristineShape));
    // When live and pristine are the same block it is visited once, so that its references are not
    // dropped and taken twice.
    for (S_EMITTER_SHAPE* s : {shape, pristine != shape ? pristine : nullptr}) {
        if (s == nullptr || s->kind != static_cast<std::uint32_t>(EEmitterShapeKind::kTexturePoint)) continue;
        // The old references have to go before SetTextureRef overwrites them, and the new ones can
        // be counted only after. A shape whose row does not match its kind is not yet bound and
        // has nothing to release.
        if (s->row == s->kind) s->ReleaseRefs();
        s->Bind();
        for (int i = 0; i < 2; ++i) s->SetTextureRef(i, binding.textures[i]);
        s->AcquireRefs();
    }
}

// The loop below fills both parameter arrays in one run of 24 floats, so it relies on the initial
// ones lying directly after the current ones.
void FillDefaultSource() {
    std::uint8_t* s = gDefaultSource;
    std::memset(s, 0, sizeof(gDefaultSource));
    Store<std::uint32_t>(s, inst::kSourceSize);
    Store<std::uint32_t>(s + ctl::kFlags, ctl::kModePerSecond | ctl::kFlagResetDone | ctl::kFlagEnabled);
    // Every parameter 1.0, current and initial (the initial ones the source leaves unset too).
    for (std::uint32_t k = 0; k < 2 * ctl::kParamCount; ++k) Store(s + ctl::kParams + 4 * k, 1.0f);
    reinterpret_cast<S_EFFECT_TRANSFORM*>(s + ctl::kTransform)->Init();
}

std::int32_t Word(const std::uint8_t* at) {
    return Load<std::int32_t>(at);
}

// Angles at or below this count as no spin.
constexpr float kSmallAngle = 0.000011920929f;

}  // namespace

S_EFFECT_TRANSFORM* EmissionController::Transform(std::uint8_t* controller) {
    return reinterpret_cast<S_EFFECT_TRANSFORM*>(controller + ctl::kTransform);
}

const std::uint8_t* EmissionController::DefaultSource() {
    // A function-local static is initialised exactly once, even when several threads arrive
    // together, so the buffer is complete before a caller gets its address.
    static const bool filled = (FillDefaultSource(), true);
    (void)filled;
    return gDefaultSource;
}

void EmissionController::Reset(std::uint8_t* controller, IModelAttachment* const* slots,
                               std::uint32_t slotCount) {
    S_EFFECT_TRANSFORM* transform = Transform(controller);
    // The attachments are dropped here and looked up again by CheckBinding at the end, so a reset
    // does not carry on with the old ones.
    transform->distance = 0.0f;
    transform->referenceWord = 1;
    transform->attachmentA = nullptr;
    transform->attachmentB = nullptr;
    Store(controller + ctl::kFlags, Flags(controller) | ctl::kFlagResetDone);

    S_EMITTER_SHAPE* shape = ShapeOf(controller);
    auto* pristine = reinterpret_cast<S_EMITTER_SHAPE*>(Follow(controller + ctl::kPristineShape));
    if (shape != nullptr && pristine != nullptr && shape != pristine) {
        // The copy overwrites the live shape's references, so they are released first. Afterwards
        // the live shape holds the pristine's pointers without having counted them, which is why
        // it acquires its own; otherwise two shapes would share one count.
        if (shape->row == shape->kind) shape->ReleaseRefs();
        std::memmove(shape, pristine, Load<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(pristine)));
        shape->Bind();
        shape->AcquireRefs();
        pristine->Bind();
    }
    if (shape != nullptr) shape->Bind();

    for (std::uint32_t i = 0; i < ModuleCount(controller); ++i) {
        S_PARTICLE_MODULE* module = ModuleOf(controller, i);
        // The bound word makes this happen once per module: later resets skip it.
        if (module->bound == 0) {
            module->bound = 1;
            module->Bind();
        }
    }
    // Both arrays use the same order, so the twelve floats copy straight across. This undoes what
    // modules and parameter commands did to the current values.
    std::memmove(controller + ctl::kParams, controller + ctl::kInitialParams, 4 * ctl::kParamCount);
    Store(controller + ctl::kRate, FloatAt(controller + ctl::kInitialRate));
    Store(controller + ctl::kElapsed, 0.0f);
    Store(controller + ctl::kAccumulator, 0.0f);
    CheckBinding(controller, slots, slotCount);
}

bool EmissionController::CheckBinding(std::uint8_t* controller, IModelAttachment* const* slots,
                                      std::uint32_t slotCount) {
    return Transform(controller)->Rebind(slots, slotCount);
}

void EmissionController::UpdateTransform(std::uint8_t* controller, IModelAttachment* const* slots,
                                         std::uint32_t slotCount, float dt) {
    // The attachments are resolved before the transform is updated, so that the update works with
    // the slots passed in for this step.
    CheckBinding(controller, slots, slotCount);
    Transform(controller)->Update(dt);
}

void EmissionController::Tick(std::uint8_t* controller, float dt) {
    const std::uint32_t flags = Flags(controller);
    if ((flags & ctl::kFlagEnabled) == 0) return;
    // Modules run before the rate is read because the rate can itself be a module's destination.
    // The flags were read earlier, so a flag changed by a module counts from the next tick.
    for (std::uint32_t i = 0; i < ModuleCount(controller); ++i)
        ModuleOf(controller, i)->Apply(controller, controller, dt);
    const float rate = FloatAt(controller + ctl::kRate);
    // In the remaining modes the rate is the amount for each tick, whatever the step. Per second,
    // a rate of 30 and a step of 0.1 give 3; per measure, that is multiplied by the shape's
    // measure, and no shape gives 0.
    float amount = rate;
    if ((flags & ctl::kModeMask) == ctl::kModePerSecond) {
        amount = rate * dt;
    } else if ((flags & ctl::kModeMask) == ctl::kModePerMeasure) {
        const S_EMITTER_SHAPE* shape = ShapeOf(controller);
        amount = rate * dt * (shape != nullptr ? shape->GetMeasure() : 0.0f);
    }
    // Without a table the amount passes through unfaded.
    if ((flags & ctl::kFlagFaded) != 0) {
        const std::uint8_t* table = Follow(controller + ctl::kTable);
        if (table != nullptr) amount *= FloatAt(table + effect_format::table::kFadeFactor);
    }
    EmitAmount(controller, amount, dt);
    // Moves only while the controller is enabled, since a disabled one has returned above.
    // IsEmitting relies on this being 0 until the first step.
    Store(controller + ctl::kElapsed, FloatAt(controller + ctl::kElapsed) + dt);
}

void EmissionController::EmitAmount(std::uint8_t* controller, float amount, float dt) {
    const float acc = FloatAt(controller + ctl::kAccumulator) + amount;
    // NaN and huge amounts emit nothing rather than an unbounded loop.
    if (!(acc >= 1.0f) || acc > static_cast<float>(effect_format::kMaxCount)) {
        // Only a fraction from 0 up to 1 is carried on. A negative sum, NaN or a huge one restarts
        // the accumulator at 0, so one bad value cannot block later ticks.
        Store(controller + ctl::kAccumulator, acc >= 0.0f && acc < 1.0f ? acc : 0.0f);
        return;
    }
    const auto n = static_cast<std::uint32_t>(acc);
    // With 0.5 units per tick the sum reaches 1 on every second tick, which then spawns one unit
    // and leaves 0.
    const float left = acc - static_cast<float>(n);
    Store(controller + ctl::kAccumulator, left);

    const std::uint32_t flags = Flags(controller);
    const S_MATRIX44 q = PlacementOf(controller);
    // Added to the time offset of each spawn, so with this flag the particles start a whole step
    // further on.
    const float base = (flags & ctl::kFlagAdvanceWhole) != 0 ? dt : 0.0f;
    const std::uint32_t instances = InstanceCount(controller);
    // All units share one moment here. Commands pass a step of 0 and so take this path even when
    // the spread flag is set. One sampled point serves all the instances of a round.
    if ((flags & ctl::kFlagSpread) == 0 || !(dt > 0.0f)) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const S_VECTOR4 p = SamplePoint(controller);
            for (std::uint32_t i = 0; i < instances; ++i)
                SpawnToInstance(ListItem(controller, ctl::kInstanceList, i), controller, q, p, p, base);
        }
        return;
    }
    const S_MATRIX44& w = Transform(controller)->velocity;
    // Places each unit at the moment the running sum crossed a whole number, counted back from the
    // end of the step. With 0.5 carried in, amount 2 and a step of 0.1, the sum is 2.5, so left is
    // 0.5, d is 0.05 and h is 0.025: the units get t = 0.075 and 0.025, oldest first. The carried
    // fraction stays below 1, so reaching this line needs an amount above 0.
    const float d = dt / amount;
    const float h = d * left;
    for (std::uint32_t k = n; k-- > 0;) {
        const float t = static_cast<float>(k) * d + h;
        const S_VECTOR4 p = SamplePoint(controller);
        for (std::uint32_t i = 0; i < instances; ++i) {
            std::uint8_t* instance = ListItem(controller, ctl::kInstanceList, i);
            S_VECTOR4 moved = p;
            if (!RecordUnmoved(instance)) {
                // Puts the start where the moving block had the point t before the step's end, so
                // a fast emitter leaves an even trail instead of clumps. Unmoved records keep the
                // sampled point.
                const S_VECTOR4 v = Transform4(p, w);
                moved = {p.x - v.x * t, p.y - v.y * t, p.z - v.z * t, p.w - v.w * t};
            }
            SpawnToInstance(instance, controller, q, p, moved, t + base);
        }
    }
}

void EmissionController::Command(std::uint8_t* controller, std::uint32_t code, void* in, void*,
                                 IModelAttachment* const* slots, std::uint32_t slotCount) {
    // Only the low byte selects the command; the upper bits are ignored, and so are codes without
    // a case.
    switch (code & 0xFF) {
        case 0:
            // The argument is used as a yes or no and never read through: non-null enables, null
            // disables.
            Store(controller + ctl::kFlags, in != nullptr ? Flags(controller) | ctl::kFlagEnabled
                                                          : Flags(controller) & ~ctl::kFlagEnabled);
            break;
        case 1:
            Reset(controller, slots, slotCount);
            break;
        case 2:
            if (S_EMITTER_SHAPE* shape = ShapeOf(controller); shape != nullptr && in != nullptr)
                SetRow(shape->placement, 3, VectorAt(in));
            break;
        case 3:
            if (S_EMITTER_SHAPE* shape = ShapeOf(controller); shape != nullptr && in != nullptr)
                shape->placement = MatrixAt(in);
            break;
        case 4:
            // The amount goes through the accumulator, so fractions sent by several commands add
            // up until a whole unit is due.
            if (in != nullptr) EmitAmount(controller, *static_cast<const float*>(in), 0.0f);
            break;
        case 5:
            if (in != nullptr) PlacedEmission(controller, ReadPlacement(in));
            break;
        case 6:
            if (in != nullptr)
                SetControllerParameter(controller, static_cast<S_EFFECT_PARAMETER*>(in), slots, slotCount);
            break;
        case 11:
            if (in != nullptr)
                BindShapeTextures(controller, *static_cast<const S_SHAPE_TEXTURE_BINDING*>(in));
            break;
        default:
            break;
    }
}

void EmissionController::EmitBurst(std::uint8_t* controller, float amount) {
    if (!(amount > 0.0f) || amount > static_cast<float>(effect_format::kMaxCount)) return;
    // Drops the amount's own fraction but keeps the one already carried: 2.7 on top of 0.4 gives
    // 2.4, which spawns 2 units and leaves 0.4. An amount below 1 therefore spawns nothing.
    const float acc = std::trunc(amount) + FloatAt(controller + ctl::kAccumulator);
    const auto n = static_cast<std::uint32_t>(acc);
    Store(controller + ctl::kAccumulator, acc - static_cast<float>(n));
    const S_MATRIX44 q = PlacementOf(controller);
    const std::uint32_t instances = InstanceCount(controller);
    for (std::uint32_t k = 0; k < n; ++k) {
        const S_VECTOR4 p = SamplePoint(controller);
        for (std::uint32_t i = 0; i < instances; ++i)
            SpawnToInstance(ListItem(controller, ctl::kInstanceList, i), controller, q, p, p, 0.0f);
    }
}

bool EmissionController::IsEmitting(std::uint8_t* controller) {
    const float rate = FloatAt(controller + ctl::kRate);
    const bool perSecond = (Flags(controller) & ctl::kModeMask) == ctl::kModePerSecond;
    if (rate > (perSecond ? kEmittingPerSecond : kSmall)) return true;
    // Reset writes exactly 0, so this holds from a reset to the first enabled tick with a step
    // above 0. A controller that has not run yet is thus not taken for finished, even at rate 0.
    if (FloatAt(controller + ctl::kElapsed) == 0.0f) return true;
    for (std::uint32_t i = 0; i < ModuleCount(controller); ++i) {
        const S_PARTICLE_MODULE* module = ModuleOf(controller, i);
        // A rate of 0 is not final while an active module still writes to it.
        if (module->destination == ctl::kRate && module->IsActive(controller, controller)) return true;
    }
    return false;
}

void EmitterInstance::Reset(std::uint8_t* instance) {
    const std::uint32_t flags = Load<std::uint32_t>(instance + inst::kFlags);
    // The source pointer and velocity offset are cleared on the first reset only; the flag written
    // last marks that as done. The shapes below are bound on each reset.
    if ((flags & inst::kFlagFirstReset) == 0) {
        SetSource(instance, nullptr);
        Store(instance + inst::kVelocityOffset, S_VECTOR4{});
        Store(instance + inst::kFlags, flags | inst::kFlagFirstReset);
    }
    for (const std::uint32_t field : {inst::kShape, inst::kSecondShape}) {
        if (auto* shape = reinterpret_cast<S_EMITTER_SHAPE*>(Follow(instance + field))) shape->Bind();
    }
    // The spin axis object binds itself when it is evaluated.
    EffectRandomTable::FillOnce();
    // The resting value outside a spawn. SpawnToInstance replaces it for one spawn and Spawn
    // restores it.
    Store(instance + inst::kVelocityScale, 1.0f);
}

// Unlike the controller's Command, this compares the whole operation word. Only reset, emit and
// set parameter act; other operations are ignored.
void EmitterInstance::Command(std::uint8_t* instance, std::uint32_t operation, void* in, void*) {
    if (operation == 1) {
        Reset(instance);
    } else if (operation == 5) {
        Emit(instance, in);
    } else if (operation == 6) {
        SetParameter(instance, in);
    }
}

void EmitterInstance::SetParameter(std::uint8_t* instance, void* parameter) {
    auto* p = static_cast<S_EFFECT_PARAMETER*>(parameter);
    // Id 16 is the single parameter an instance takes itself. PickFirstFrame adds it to the frame,
    // so it affects particles spawned from then on.
    if (p == nullptr || p->id != 16) return;
    Store(instance + inst::kIntParameter, p->GetInt());
    Store<std::uint32_t>(instance + inst::kIntParameter + 4, 0);
}

// Spawns without a controller: the placement is used as given, not brought into a block's space,
// and programs read the default source. A command with neither position nor matrix, or with a null
// first address, does nothing.
void EmitterInstance::Emit(std::uint8_t* instance, const void* placement) {
    if (placement == nullptr) return;
    const Placement r = ReadPlacement(placement);
    if ((r.flags & (place::kPosition | place::kMatrix)) == 0 || r.first == nullptr) return;
    S_MATRIX44 d = Identity();
    if ((r.flags & place::kMatrix) != 0) {
        d = MatrixAt(r.first);
    } else {
        S_VECTOR4 p = VectorAt(r.first);
        p.w = 1.0f;
        SetRow(d, 3, p);
    }
    const std::uint8_t* source = EmissionController::DefaultSource();
    const bool atPoint = (r.flags & (place::kPoint | place::kPointMatrix)) != 0 && r.second != nullptr;
    // When both point flags are set the plain point wins; otherwise the point is the translation
    // row of the matrix.
    const S_VECTOR4 point = !atPoint                         ? S_VECTOR4{}
                            : (r.flags & place::kPoint) != 0 ? VectorAt(r.second)
                                                             : Row(MatrixAt(r.second), 3);
    for (std::uint32_t n = 0; n < r.count; ++n) {
        if (atPoint) {
            SpawnAtPoint(instance, d, point, source);
        } else {
            Spawn(instance, d, Row(d, 3), S_VECTOR4{}, source, nullptr, 0.0f);
        }
    }
}

// Builds the spawn matrix from placement q and the direction from the shape's origin to p. Mode 0
// keeps q, mode 1 turns row 2 to the full direction, and other modes keep q's up row and turn only
// around it. The translation row stays q's throughout.
S_MATRIX44 EmitterInstance::Orient(std::uint32_t mode, const S_MATRIX44& q, const S_VECTOR4& p,
                                   const S_VECTOR4& origin) {
    S_VECTOR4 d = {p.x - origin.x, p.y - origin.y, p.z - origin.z, p.w - origin.w};
    // A point at the origin gives no direction to face, so q is returned for it in all modes.
    if (mode == 0 || Dot3(d, d) <= kSmall) return q;
    S_MATRIX44 m = q;
    const S_VECTOR4 up = Row(q, 1);
    if (mode == 1) {
        d = Normalized(d);
        S_VECTOR4 r0;
        S_VECTOR4 r1;
        // Within about 2.8 degrees of the up row the cross product with it is too short to
        // normalise reliably, so row 0 of q takes its place. With q the identity and d = (0, 1,
        // 0), r1 is (0, 0, -1) and r0 is (1, 0, 0).
        if (std::fabs(Dot3(up, d)) > kNearlyParallel) {
            r1 = Dot3(d, Row(q, 2)) >= 0.0f ? Normalized(Cross(d, Row(q, 0)))
                                            : Normalized(Cross(Row(q, 0), d));
            r0 = Cross(r1, d);
        } else {
            // With q the identity and d = (1, 0, 0), r0 is (0, 0, -1) and r1 is (0, 1, 0). The
            // order of the operands keeps the frame right-handed.
            r0 = Normalized(Cross(up, d));
            r1 = Cross(d, r0);
        }
        r0.w = 0.0f;
        r1.w = 0.0f;
        SetRow(m, 0, r0);
        SetRow(m, 1, r1);
        SetRow(m, 2, d);
        return m;
    }
    // Removes the part of the direction that runs along the up row. With up (0, 1, 0) and d = (3,
    // 4, 0), along is 4 and flat is (3, 0, 0), so row 2 becomes (1, 0, 0) and row 0 becomes (0, 0,
    // -1).
    const float along = Dot3(d, up);
    S_VECTOR4 flat = {d.x - up.x * along, d.y - up.y * along, d.z - up.z * along, 0.0f};
    // A point straight above or below the origin leaves nothing after flattening, so q's own row 2
    // is kept.
    S_VECTOR4 r2 = Dot3(flat, flat) < kSmall ? Row(q, 2) : Normalized(flat);
    S_VECTOR4 r0 = Cross(up, r2);
    SetRow(m, 0, r0);
    SetRow(m, 2, r2);
    return m;
}

S_VECTOR4 EmitterInstance::InheritedVelocity(const std::uint8_t* instance, const S_VECTOR4& p,
                                             const S_MATRIX44& w) {
    // The cast only satisfies helpers that take a mutable pointer; nothing is written through it
    // here.
    auto* self = const_cast<std::uint8_t*>(instance);
    if (RecordUnmoved(self) || (Load<std::uint32_t>(instance + inst::kFlags) & inst::kFlagInherit) == 0)
        return {};
    S_VECTOR4 v = PointVelocity(p, w);
    const float factor = FloatAt(instance + inst::kInheritance);
    v.x *= factor;
    v.y *= factor;
    v.z *= factor;
    return v;
}

void EmitterInstance::Spawn(std::uint8_t* instance, const S_MATRIX44& m, const S_VECTOR4& p,
                            const S_VECTOR4& v, const std::uint8_t* source, S_EFFECT_TRANSFORM* transform,
                            float timeOffset) {
    // Must come before the first EvalParam, because the count program reads its parameters through
    // this pointer.
    SetSource(instance, source);
    Store(instance + inst::kVelocityOffset, v);
    const float c = EvalParam(instance, inst::kCountProgram);
    // Drawn even when the count turns out whole or out of range, so a spawn uses up the same
    // number of draws here whatever the count.
    const float r = EffectRandom::Unsigned();
    std::uint32_t n = 0;
    // NaN and counts beyond any block emit nothing.
    if (c >= 1.0f && c <= static_cast<float>(effect_format::kMaxCount)) n = static_cast<std::uint32_t>(c);
    // Turns the fraction into a chance: 2.25 gives 2 particles, and a third when the draw is below
    // 0.25. An instance without a count program evaluates to 0 and emits nothing.
    if (c >= 0.0f && c <= static_cast<float>(effect_format::kMaxCount) && c - static_cast<float>(n) > r) ++n;
    std::uint8_t* record = RecordOf(instance);
    const std::int32_t placementHolder = Load<std::int32_t>(instance + inst::kPlacementProgram);
    for (std::uint32_t k = 0; record != nullptr && k < n; ++k) {
        if (placementHolder == 0) {
            EmitterTypeTable::EmitOne(record, instance, m, p, transform, timeOffset);
            continue;
        }
        // Both are written before the placement program is evaluated: the total, and an index
        // running from 0 to n - 1, as floats.
        Store(instance + inst::kSpawnCount, static_cast<float>(n));
        Store(instance + inst::kSpawnIndex, static_cast<float>(k));
        EffectCursor cursor = reinterpret_cast<EffectCursor>(instance + inst::kPlacementProgram +
                                                             placementHolder + inst::kHolderRoot);
        S_MATRIX44 buffer;
        // Copied at once, since the returned pointer may lead into buffer, which is reused in the
        // next round.
        const S_MATRIX44 l = *EvalEffectMatrix(cursor, source, &buffer);
        const S_VECTOR4 lt = Row(l, 3);
        // The program's translation is turned by m and added to p. The translation of m is left
        // out on purpose, because p is the actual start and may differ from it.
        const S_VECTOR4 offset = Rotate3(lt, m);
        const S_VECTOR4 at = {p.x + offset.x, p.y + offset.y, p.z + offset.z, p.w};
        const S_MATRIX44 spawnMatrix = Multiply(l, m);
        EmitterTypeTable::EmitOne(record, instance, spawnMatrix, at, transform, timeOffset);
    }
    // The source belongs to the caller, so the pointer is not kept after the spawn. Until the next
    // one EvalParam falls back to the default source.
    SetSource(instance, nullptr);
    Store(instance + inst::kVelocityScale, 1.0f);
}

void EmitterInstance::SpawnAtPoint(std::uint8_t* instance, const S_MATRIX44& m, const S_VECTOR4& point,
                                   const std::uint8_t* source) {
    // A point shape built on the stack takes the place of the instance's own shape for this one
    // spawn; GetShape returns it while the thread-local pair is set.
    S_EMITTER_SHAPE shape{};
    shape.kind = static_cast<std::uint32_t>(EEmitterShapeKind::kPoint);
    shape.Bind();
    shape.placement = Identity();
    SetRow(shape.placement, 3, point);
    // Transform blocks sit at the same place in a controller and in the default source.
    auto* transform =
        reinterpret_cast<S_EFFECT_TRANSFORM*>(const_cast<std::uint8_t*>(source) + ctl::kTransform);
    const S_VECTOR4 at = Row(m, 3);
    const S_VECTOR4 v = InheritedVelocity(instance, at, transform->velocity);
    // Saved and put back, not just cleared, so that a call nested inside another on the same
    // thread leaves the outer shape in force.
    const std::uint8_t* previousOwner = tPointShapeOwner;
    const S_EMITTER_SHAPE* previousShape = tPointShape;
    tPointShapeOwner = instance;
    tPointShape = &shape;
    Spawn(instance, m, at, v, source, transform, 0.0f);
    tPointShapeOwner = previousOwner;
    tPointShape = previousShape;
}

// Spawns for an instance fed by a parent particle, with the link giving the shape, parent and
// flags that a controller would otherwise supply. Orientation and inherited velocity use point;
// the new particles start at spawnPosition.
void EmitterInstance::SpawnFromParticle(std::uint8_t* instance, const S_VECTOR4& spawnPosition,
                                        const S_VECTOR4& point, const std::uint8_t* link, const S_MATRIX44& q,
                                        float timeOffset) {
    namespace sub = effect_format::group::sub;
    namespace grp = effect_format::group;
    const auto* shape = reinterpret_cast<const S_EMITTER_SHAPE*>(Follow(link + sub::kShape));
    const S_VECTOR4 origin = shape != nullptr ? Row(shape->placement, 3) : S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    auto* particle = Load<std::uint8_t*>(link + sub::kParent);
    const bool type8 = (Load<std::uint32_t>(link + sub::kFlags) & sub::kFlagParentType8) != 0;
    // The parent keeps its transform at a different offset when the link's flag is set, so the
    // flag must match the parent's layout or the velocity is read from the wrong bytes.
    auto* transform =
        reinterpret_cast<S_EFFECT_TRANSFORM*>(particle + (type8 ? grp::kTransform8 : grp::kTransform));
    const std::uint32_t mode = Load<std::uint32_t>(instance + inst::kFlags) & inst::kOrientMask;
    const S_MATRIX44 m = Orient(mode, q, point, origin);
    const S_VECTOR4 v = InheritedVelocity(instance, point, transform->velocity);
    Store(instance + inst::kVelocityScale, 1.0f);
    // The instance's programs read the default source: the link is smaller than a controller.
    Spawn(instance, m, spawnPosition, v, EmissionController::DefaultSource(), transform, timeOffset);
}

bool EmitterInstance::FeedsUnmoved(std::uint8_t* instance) {
    // Also true when the instance has no record.
    return RecordUnmoved(instance);
}

// The word at blockOffset is an offset from its own position to the program's holder. An offset of
// 0 means there is no program and yields 0.0, so a missing program acts like a constant 0.
float EmitterInstance::EvalParam(const std::uint8_t* instance, std::uint32_t blockOffset) {
    const std::int32_t offset = Word(instance + blockOffset);
    if (offset == 0) return 0.0f;
    const std::uint8_t* source = GetSource(instance);
    EffectCursor cursor = reinterpret_cast<EffectCursor>(instance + blockOffset + offset + inst::kHolderRoot);
    return EvalEffectScalar(cursor, source != nullptr ? source : EmissionController::DefaultSource());
}

S_MATRIX44* EmitterInstance::MakeSpinMatrix(const std::uint8_t* instance, S_MATRIX44* out) {
    const float angle = EvalParam(instance, inst::kSpinAngle);
    const std::int32_t axisOffset = Word(instance + inst::kSpinAxis);
    // A missing axis, a tiny angle or NaN fails this test and gives the identity, so callers can
    // multiply by the result without checking.
    if (std::fabs(angle) > kSmallAngle && axisOffset != 0) {
        float sine = 0.0f;
        float cosine = 1.0f;
        SinCos(angle, &sine, &cosine);
        S_VECTOR4 axis;
        WriteEffectObjectVector(instance + inst::kSpinAxis + axisOffset, &axis);
        return MakeAxisAngleMatrix(out, &axis, sine, cosine);
    }
    *out = {};
    for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    return out;
}

std::uint32_t EmitterInstance::PickFirstFrame(const std::uint8_t* instance) {
    // The texture record's binding to a texture list is made outside the effect data; until a list is
    // bound the base frame is 0.
    constexpr std::uint32_t kBaseFrame = 0;
    std::uint32_t frame = kBaseFrame + static_cast<std::uint32_t>(Word(instance + inst::kIntParameter));
    // A range of 0 skips the draw, leaving the frame fixed. With parameter 10 and range 4, the
    // frame is 10 plus a draw below 4.
    const auto range = static_cast<std::uint32_t>(Word(instance + inst::kFrameRange));
    if (range != 0) frame += EffectRandom::Below(range);
    return frame;
}

// Works like PickFirstFrame, but starts from the value stored in the instance, so parameter 16 has
// no effect on it.
std::uint32_t EmitterInstance::PickStartValue(const std::uint8_t* instance) {
    auto value = static_cast<std::uint32_t>(Word(instance + inst::kStartValue));
    const auto range = static_cast<std::uint32_t>(Word(instance + inst::kStartRange));
    if (range != 0) value += EffectRandom::Below(range);
    return value;
}

const S_EMITTER_SHAPE* EmitterInstance::GetShape(const std::uint8_t* instance, std::uint32_t blockOffset) {
    // Only the first shape can be replaced, and only for the instance being spawned; the second
    // shape, and other instances on this thread, still use their own data.
    if (blockOffset == inst::kShape && tPointShapeOwner == instance) return tPointShape;
    const std::int32_t offset = Word(instance + blockOffset);
    return offset == 0 ? nullptr : reinterpret_cast<const S_EMITTER_SHAPE*>(instance + blockOffset + offset);
}

const std::uint8_t* EmitterInstance::GetSource(const std::uint8_t* instance) {
    const std::uint8_t* source;
    // Copied as bytes because the pointer sits inside a raw block; this asks nothing of its
    // alignment and breaks no aliasing rule.
    std::memcpy(&source, instance + inst::kSource, sizeof(source));
    return source;
}

// Stores the address only: the instance neither owns nor copies the source, which has to stay
// alive until the pointer is cleared.
void EmitterInstance::SetSource(std::uint8_t* instance, const std::uint8_t* source) {
    std::memcpy(instance + inst::kSource, &source, sizeof(source));
}

}  // namespace zuno
