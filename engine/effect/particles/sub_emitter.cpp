/*
 * Runs emitters whose particles are themselves parents: each one moves, ages and emits further
 * particles into child emitters. Update steps the group's particles, purges the children of those
 * that died, ticks the children and only then emits, while Born does the same step and emission
 * for a single new particle. Parent and child are tied by the transform block inside the parent
 * particle, which holds the owner state and the motion a child can inherit. A death is announced
 * by writing that state, and Purge carries it down level by level. Most other calls act on the
 * group and then repeat on its children.
 */
#include "engine/effect/particles/sub_emitter.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/effect/particles/collision_volume.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/force_field.h"
#include "engine/effect/particles/frame_animator.h"
#include "engine/effect/particles/particle_modifier.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_region.h"
#include "engine/effect/particles/particle_spawn_program.h"

namespace zuno {

namespace {

namespace em = effect_format::emitter;
namespace grp = effect_format::group;
namespace sub = effect_format::group::sub;
using effect_math::Dot3;
using effect_math::Identity;
using effect_math::Row;
using effect_math::SetRow;
using particle_data::Follow;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// A particle dies once its age reaches its life by this margin.
constexpr float kLifeMargin = 1.0000119f;
// Rates at or below this emit nothing; a fade factor below it keeps no particle of the group alive.
constexpr float kNoRate = 0.0011920929f;
// Faintness is tested on a float for type 3 and on a byte for type 8. The two limits agree: 1/255
// is about 0.0039 and lies below 1/128, while 2/255 is about 0.00784 and lies just above it, so
// bytes 0 and 1 are faint.
constexpr float kFaintAlpha = 0.0078125f;
constexpr std::uint8_t kFaintAlphaByte = 2;
// A particle without this bit is held still and does not emit. That differs from losing the alive
// bit, for which Update kills it.
constexpr std::uint16_t kStateActive = 1u << 0;
constexpr std::uint16_t kStateAlive = 1u << 2;
constexpr std::uint16_t kStateNoModifier = 1u << 4;

std::uint32_t Type(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::table::kRecordTypeWord);
}
bool IsType8(const std::uint8_t* record) {
    return Type(record) == 8;
}
// A result of 0 means there is no template. Code that touches template bytes tests for that first.
std::uint32_t Stride(const std::uint8_t* record) {
    return Load<std::int32_t>(record + em::kTemplate) == 0 ? 0 : particle_data::ParticleSize(record);
}
std::uint16_t State(const std::uint8_t* particle) {
    return Load<std::uint16_t>(particle + em::kParticleState);
}
std::uint32_t Flags2(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + grp::kFlags2);
}

std::uint32_t CountAt(const std::uint8_t* record, std::uint32_t field) {
    return Load<std::uint32_t>(record + field);
}
// A list is an array of 32-bit offsets, each counted from its own entry and not from the start of
// the list. If entry 2, at list + 8, holds 100, the item is at list + 108. The index is not
// checked here, so callers must keep it below the count.
std::uint8_t* ListItem(std::uint8_t* owner, std::uint32_t listField, std::uint32_t i) {
    std::uint8_t* entry = Follow(owner + listField) + 4 * i;
    return entry + Load<std::int32_t>(entry);
}
template <class Visit>
void EachItem(std::uint8_t* record, std::uint32_t countField, std::uint32_t listField, Visit&& visit) {
    // The count is read once before the loop, so a visitor that changed it would not alter the
    // number of visits.
    const std::uint32_t n = CountAt(record, countField);
    for (std::uint32_t i = 0; i < n; ++i) visit(ListItem(record, listField, i));
}
template <class Visit>
void EachChild(std::uint8_t* record, Visit&& visit) {
    EachItem(record, grp::kChildCount, grp::kChildList, visit);
}
template <class Visit>
void EachController(std::uint8_t* record, Visit&& visit) {
    EachItem(record, grp::kControllerCount, grp::kControllerList, visit);
}
template <class Visit>
void EachField(std::uint8_t* record, Visit&& visit) {
    EachItem(record, grp::kFieldCount, grp::kFieldList, visit);
}
S_PARTICLE_MODULE* ModuleAt(std::uint8_t* record, std::uint32_t i) {
    return reinterpret_cast<S_PARTICLE_MODULE*>(ListItem(record, grp::kModuleList, i));
}
S_PARTICLE_MODIFIER* ModifierOf(std::uint8_t* record) {
    return reinterpret_cast<S_PARTICLE_MODIFIER*>(Follow(record + grp::kModifier));
}

// Where the particle keeps its matrix, transform block and age by type.
std::uint32_t MatrixAt(const std::uint8_t* record) {
    return IsType8(record) ? grp::kMatrix8 : grp::kMatrix;
}
std::uint32_t TransformAt(const std::uint8_t* record) {
    return IsType8(record) ? grp::kTransform8 : grp::kTransform;
}
std::uint32_t AgeAt(const std::uint8_t* record) {
    // For type 8, life and age are words 2 and 3 of the frame state, so the age that GroupStep
    // stores is also the clock its animator works from.
    return IsType8(record) ? grp::kFrameState8 + 12 : grp::kAge;
}
std::uint32_t LifeAt(const std::uint8_t* record) {
    return IsType8(record) ? grp::kFrameState8 + 8 : grp::kLife;
}
S_EFFECT_TRANSFORM* TransformOf(const std::uint8_t* record, std::uint8_t* particle) {
    return reinterpret_cast<S_EFFECT_TRANSFORM*>(particle + TransformAt(record));
}
// This half word is what Purge reads through a child particle's owner reference; writing it is how
// a parent tells its children that it is dying or live.
void SetOwnerState(const std::uint8_t* record, std::uint8_t* particle, std::int16_t state) {
    Store(particle + TransformAt(record) + 4, state);
}

// The emission states of a type-3 particle: the template's count, which modules cannot change (the image
// validator keeps every pointer the particle holds clear of them), at most what the stride holds.
std::uint32_t StatesInside(const std::uint8_t* record, const std::uint8_t*) {
    const std::uint32_t stride = Stride(record);
    if (stride < grp::kStates) return 0;
    const std::uint32_t stated = Load<std::uint32_t>(particle_data::TemplateAt(record, grp::kStateCount));
    const std::uint32_t room = (stride - grp::kStates) / grp::kStateSize;
    // If the template states 5 but the stride has room for 3, the answer is 3, so no state index
    // can reach past the particle.
    return stated < room ? stated : room;
}

// A kill by the group: the particle's children learn it through its owner state.
void KillGroupParticle(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
    // The owner state is written after the kill, into the slot the particle occupied. The slot
    // must therefore not be reused until PurgeChildren has run.
    EmitterTypeTable::KillParticle(record, particle, block);
    SetOwnerState(record, particle, grp::kOwnerDying);
}

void PurgeChildren(std::uint8_t* record) {
    EachChild(record, [](std::uint8_t* child) { EmitterTypeTable::RowOf(child).purge(child); });
}

// The group step (also Born's, with the time offset); answers whether the particle still lives.
bool GroupStep(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt) {
    // The order matters: the end-of-life test, then modules, modifier, transform, region and
    // finally the age, so that all of them work with the age from before this step. A false answer
    // means the particle is gone and must not be touched or emitted from.
    const std::uint32_t flags2 = Flags2(record);
    const bool type8 = IsType8(record);
    if ((State(particle) & kStateActive) != 0) {
        // The test looks at the age this step would reach, before any module runs. With life 2,
        // age 1.9 and dt 0.1, the margin makes the sum about 2.00002, so the particle dies now
        // even if rounding left the plain sum just short of 2.
        if ((flags2 & grp::kFlag2KillAtEnd) != 0 &&
            Load<float>(particle + LifeAt(record)) <=
                (Load<float>(particle + AgeAt(record)) + dt) * kLifeMargin) {
            KillGroupParticle(record, particle, block);
            return false;
        }
        const std::uint32_t modules = CountAt(record, grp::kModuleCount);
        if (modules != 0) {
            // Modules read and write the same particle, so a later module sees what an earlier one
            // wrote. The order of the list is part of the effect.
            for (std::uint32_t i = 0; i < modules; ++i) ModuleAt(record, i)->Apply(particle, particle, dt);
            if ((flags2 & grp::kFlag2KillFaint) != 0) {
                bool faint = false;
                if (type8) {
                    // The fourth colour byte is alpha. A type-3 particle has an alpha attribute
                    // only if its slot is present; without one it is never faint.
                    faint = particle[grp::kColour8 + 3] < kFaintAlphaByte;
                } else if (const std::int32_t alpha = SlotOffset(record, grp::kAlphaSlot); alpha >= 0) {
                    faint = Load<float>(particle + alpha) < kFaintAlpha;
                }
                if (faint) {
                    KillGroupParticle(record, particle, block);
                    return false;
                }
            }
        }
    } else {
        // An inactive particle holds still: it neither ages nor moves.
        dt = 0.0f;
    }
    if (S_PARTICLE_MODIFIER* modifier = ModifierOf(record)) {
        // The state bit skips the modifier alone. The body is still moved, since modules may have
        // changed the particle's position.
        if ((State(particle) & kStateNoModifier) == 0) modifier->Apply(record, particle, dt);
        EmitterTypeTable::MoveParticleBody(record, particle);
    }
    // The block follows the particle's matrix; its velocity matrix is the motion the children inherit.
    TransformOf(record, particle)
        ->SetMatrix(reinterpret_cast<const S_MATRIX44*>(particle + MatrixAt(record)), dt);
    if (type8) {
        if (const auto* animator = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + grp::kAnimator)))
            animator->AdvanceFrame(reinterpret_cast<S_FRAME_STATE*>(particle + grp::kFrameState8));
    }
    // The region is applied after the transform has taken the new matrix. When it answers false,
    // KillParticle is not called here; just the owner state is written, so that the coming purge
    // finds the children.
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(SubEmitter::RegionOf(record))) {
        if (!ApplyParticleRegion(region, record, particle, block)) {
            SetOwnerState(record, particle, grp::kOwnerDying);
            return false;
        }
    }
    Store(particle + AgeAt(record), Load<float>(particle + AgeAt(record)) + dt);
    return true;
}

// Every sub-emission controller emits with the particle as parent; a type-8 group shows its children the
// particle meanwhile.
void EmitFrom(std::uint8_t* record, std::uint8_t* particle, float dt) {
    const bool type8 = IsType8(record);
    // All children get the particle before the first controller runs, and the pointer is cleared
    // after the last one, so it does not outlast the emission.
    if (type8) EachChild(record, [&](std::uint8_t* child) { Store(child + grp::kChildParticle, particle); });
    EachController(record,
                   [&](std::uint8_t* controller) { SubEmitter::SubEmit(record, controller, particle, dt); });
    if (type8) {
        EachChild(record,
                  [](std::uint8_t* child) { Store<std::uint8_t*>(child + grp::kChildParticle, nullptr); });
    }
}

// A group particle has finished when no child holds it, none of its states emits and no module animating
// its states is active.
bool Finished(std::uint8_t* record, std::uint8_t* particle) {
    // A reference word of 1 still counts as unheld; a larger one means child particles refer to
    // this block and would lose their parent.
    if (TransformOf(record, particle)->referenceWord > 1) return false;
    std::uint32_t first = grp::kState8;
    std::uint32_t count = 1;
    if (!IsType8(record)) {
        first = grp::kStates;
        const std::uint32_t inside = StatesInside(record, particle);
        count = CountAt(record, grp::kControllerCount);
        // States without a controller emit nothing, and controllers without a state are refused by
        // SubEmit, so the smaller count is enough for the rate test.
        if (count > inside) count = inside;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Load<float>(particle + first + i * grp::kStateSize + grp::kStateRate) > kNoRate) return false;
    }
    // The range is half open and covers all held states, including those without a controller. An
    // active module that writes into it could raise a rate again, so a rate of zero alone does not
    // finish the particle.
    const std::uint32_t end = IsType8(record)
                                  ? grp::kState8 + grp::kStateSize
                                  : grp::kStates + grp::kStateSize * StatesInside(record, particle);
    const std::uint32_t modules = CountAt(record, grp::kModuleCount);
    for (std::uint32_t i = 0; i < modules; ++i) {
        const S_PARTICLE_MODULE* module = ModuleAt(record, i);
        if (module->destination >= first && module->destination < end && module->IsActive(particle, particle))
            return false;
    }
    return true;
}

// No table means no fading, hence 1.
float FadeFactor(const std::uint8_t* owner) {
    const std::uint8_t* table = Follow(owner);
    return table != nullptr ? Load<float>(table + effect_format::table::kFadeFactor) : 1.0f;
}

S_VECTOR4 Normalized(S_VECTOR4 v) {
    // A zero vector comes back unchanged rather than divided by zero. The fourth component is not
    // touched.
    const float length = std::sqrt(Dot3(v, v));
    if (length > 0.0f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return v;
}

void RouteCommand(std::uint8_t* record, const S_GROUP_COMMAND& command) {
    const std::uint32_t code = command.code;
    const std::uint32_t operation = effect_command::Operation(code);
    const std::uint32_t member = effect_command::Target(code);
    // A command names one member or all of them. One index at or beyond the count is ignored:
    // member 2 of a list of 2 does nothing.
    const bool every = member == effect_command::kEveryTarget;
    const auto each = [&](std::uint32_t countField, std::uint32_t listField, auto&& run) {
        const std::uint32_t n = CountAt(record, countField);
        if (every) {
            for (std::uint32_t i = 0; i < n; ++i) run(ListItem(record, listField, i));
        } else if (member < n) {
            run(ListItem(record, listField, member));
        }
    };
    switch (effect_command::Group(code)) {
        case effect_command::kGroupInstances:
            each(grp::kInstanceCount, grp::kInstanceList, [&](std::uint8_t* instance) {
                // A single instance takes whatever operation is given, but a broadcast carries out
                // just 1, 5 and 6 and drops the rest. Force fields below follow the same pattern
                // with 1 and 6.
                if (!every) {
                    EmitterInstance::Command(instance, operation, command.in, command.out);
                } else if (operation == 1) {
                    EmitterInstance::Reset(instance);
                } else if (operation == 5) {
                    EmitterInstance::Emit(instance, command.in);
                } else if (operation == 6) {
                    EmitterInstance::SetParameter(instance, command.in);
                }
            });
            break;
        case effect_command::kGroupRecords:
        case effect_command::kGroupRecordsAlt:
            each(grp::kChildCount, grp::kChildList, [&](std::uint8_t* child) {
                // Child emitters get the whole code and not just the operation, because a child
                // that is a group reads the group part of it again.
                EmitterTypeTable::Command(child, code, command.in, command.out);
            });
            break;
        case effect_command::kGroupFieldTrees:
            each(grp::kFieldCount, grp::kFieldList, [&](std::uint8_t* field) {
                if (!every || operation == 6) {
                    S_FORCE_FIELD::Command(field, operation, static_cast<S_EFFECT_PARAMETER*>(command.in));
                } else if (operation == 1) {
                    S_FORCE_FIELD::Start(field);
                }
            });
            break;
        default:
            break;
    }
}

// Operation 6 writes: the colour word into the float colour attributes, other ids into their attribute of
// every live particle.
void WriteParameter(std::uint8_t* record, S_EFFECT_PARAMETER* parameter) {
    if (parameter->id == 15) {
        std::uint32_t raw = parameter->word;
        // The provider is asked once, so all particles get the same colour. If its size or kind
        // does not match, the parameter's own word stands.
        if (parameter->provider != nullptr && parameter->size == 4 && parameter->kind == 2)
            parameter->provider(parameter, &raw);
        // Stored blue, green, red, alpha: red, green, blue, alpha lie at bytes 2, 1, 0, 3.
        constexpr int kByte[4] = {2, 1, 0, 3};
        for (int c = 0; c < 4; ++c) {
            const std::int32_t at = SlotOffset(record, effect_format::slot::kRed + c);
            if (at < 0) continue;
            // For the word 0xFF804020 this gives red 0x80, green 0x40, blue 0x20 and alpha 0xFF. A
            // channel the particles do not have is skipped, and the others are still written.
            const auto byte = static_cast<std::uint8_t>((raw >> (8 * kByte[c])) & 0xFF);
            const float value = EmitterTypeTable::ChannelFloat(byte);
            EmitterTypeTable::ForEachLive(
                record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) { Store(particle + at, value); });
        }
        return;
    }
    EmitterTypeTable::WriteParameterSlot(record, EmitterTypeTable::ParameterSlot(parameter->id), parameter);
}

}  // namespace

std::uint32_t SubEmitter::ChildCount(const std::uint8_t* record) {
    return CountAt(record, grp::kChildCount);
}

std::uint8_t* SubEmitter::Child(std::uint8_t* record, std::uint32_t i) {
    return ListItem(record, grp::kChildList, i);
}

void SubEmitter::Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset) {
    // At age zero the block takes the birth matrix with no time passed. GroupStep then sets the
    // matrix with the time offset, and the motion is measured from the birth placement and not
    // from what the template held.
    if (Load<float>(particle + AgeAt(record)) == 0.0f)
        TransformOf(record, particle)
            ->SetMatrix(reinterpret_cast<const S_MATRIX44*>(particle + MatrixAt(record)), 0.0f);
    auto* block = Load<S_PARTICLE_BLOCK*>(record + em::kCurrentBlock);
    if (!GroupStep(record, particle, block, timeOffset)) return;
    // The offset serves as dt here too, so a particle born partway through a frame emits just for
    // the part of the frame it has lived.
    if ((State(particle) & kStateActive) != 0) EmitFrom(record, particle, timeOffset);
}

void SubEmitter::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    const std::uint32_t operation = code & 0xFF;
    // Operations 6 and 7 end here and do not reach the common handler. Operation 6 is taken only
    // when the code names the alternate record group; otherwise it is dropped.
    if (operation == 6) {
        if (in != nullptr && effect_command::Group(code) == effect_command::kGroupRecordsAlt)
            WriteParameter(record, static_cast<S_EFFECT_PARAMETER*>(in));
        return;
    }
    if (operation == 7) {
        if (in != nullptr) RouteCommand(record, *static_cast<const S_GROUP_COMMAND*>(in));
        return;
    }
    EmitterTypeTable::EmitterCommand(record, code, in, out);
    // Type 8 also sets and reads its render colour and width: words 16 and 20 of the caller's record.
    if (!IsType8(record) || Stride(record) == 0) return;
    // These are template bytes, so a write reaches particles born later and this block leaves the
    // living ones as they are.
    auto* colour = const_cast<std::uint8_t*>(particle_data::TemplateAt(record, grp::kColour8));
    auto* width = const_cast<std::uint8_t*>(particle_data::TemplateAt(record, grp::kColour8 + 4));
    if (operation == 12 && in != nullptr) {
        std::memcpy(colour, static_cast<const std::uint8_t*>(in) + 16, 4);
        std::memcpy(width, static_cast<const std::uint8_t*>(in) + 20, 4);
    } else if (operation == 13 && out != nullptr) {
        std::memcpy(static_cast<std::uint8_t*>(out) + 16, colour, 4);
        std::memcpy(static_cast<std::uint8_t*>(out) + 20, width, 4);
    }
}

void SubEmitter::Start(std::uint8_t* record) {
    // The block is initialised in the template so that new particles start with a ready one. The
    // order below matters as well: everything is bound before it is used, and children are reset
    // after the group's own parts are set up.
    if (Stride(record) != 0) {
        auto* tpl = const_cast<std::uint8_t*>(
            particle_data::TemplateAt(record, static_cast<std::int32_t>(TransformAt(record))));
        reinterpret_cast<S_EFFECT_TRANSFORM*>(tpl)->Init();
    }
    if (S_PARTICLE_MODIFIER* modifier = ModifierOf(record)) {
        modifier->Bind();
        // The row depends on whether callback A is set. SelectModifier repeats the choice when
        // that changes after the start.
        modifier->SelectRow(Load<void*>(record + em::kCallbackA) != nullptr);
    }
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RegionOf(record))) {
        IModelAttachment* const* slots = nullptr;
        std::uint32_t slotCount = 0;
        EmitterTypeTable::ContainerSlots(record, &slots, &slotCount);
        region->Start(slots, slotCount);
    }
    if (auto* volume = reinterpret_cast<S_COLLISION_VOLUME*>(CollisionVolumeOf(record))) volume->Bind();
    const std::uint32_t modules = CountAt(record, grp::kModuleCount);
    for (std::uint32_t i = 0; i < modules; ++i) {
        S_PARTICLE_MODULE* module = ModuleAt(record, i);
        // The mark keeps a second Start from binding a module twice. Ticks wait for a loop of
        // their own, so that no module is ticked while a later one is still unbound.
        if (module->bound == 0) {
            module->bound = 1;
            module->Bind();
        }
    }
    for (std::uint32_t i = 0; i < modules; ++i) ModuleAt(record, i)->Tick(record);
    EachController(record, [](std::uint8_t* controller) {
        Store(controller + sub::kFlags, Load<std::uint32_t>(controller + sub::kFlags) | sub::kFlagStarted);
        if (auto* shape = reinterpret_cast<S_EMITTER_SHAPE*>(Follow(controller + sub::kShape))) shape->Bind();
    });
    EachItem(record, grp::kInstanceCount, grp::kInstanceList,
             [](std::uint8_t* instance) { EmitterInstance::Reset(instance); });
    const bool type8 = IsType8(record);
    EachChild(record, [&](std::uint8_t* child) {
        // The parent link goes in before the child is reset, so the reset can already rely on it.
        if (type8) Store(child + grp::kChildParentEmitter, record);
        EmitterTypeTable::ResetEmitter(child);
    });
    EachField(record, [](std::uint8_t* field) { S_FORCE_FIELD::Start(field); });
}

void SubEmitter::Update(std::uint8_t* record, float dt, std::uint32_t flags) {
    bool died = false;
    // This runs before the steps, so a particle whose last child or emission ended in the previous
    // update goes now, without another step.
    if ((Flags2(record) & grp::kFlag2KillFinished) != 0) {
        EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
            if (!Finished(record, particle)) return;
            KillGroupParticle(record, particle, block);
            died = true;
        });
    }
    // UpdateRegion advances the same region and force fields. Calling it in a frame where flags is
    // not zero would step them twice.
    if (flags != 0) {
        if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RegionOf(record))) {
            IModelAttachment* const* slots = nullptr;
            std::uint32_t slotCount = 0;
            EmitterTypeTable::ContainerSlots(record, &slots, &slotCount);
            region->Update(slots, slotCount, dt);
        }
    }
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        if ((State(particle) & kStateAlive) != 0) {
            if (!GroupStep(record, particle, block, dt)) died = true;
        } else {
            KillGroupParticle(record, particle, block);
            died = true;
        }
    });
    // Every kill of this update reaches the children before any slot can be taken again.
    if (died) PurgeChildren(record);
    if (flags != 0) EachField(record, [&](std::uint8_t* field) { S_FORCE_FIELD::AdvanceTree(field, dt); });
    // Children are ticked after their parents have moved, so those that follow a parent use its
    // new placement.
    EachChild(record, [&](std::uint8_t* child) { EmitterTypeTable::EmitterTick(child, dt, flags); });
    // Emission comes last. Particles spawned here had no part in the child tick above, so their
    // first step is the one they get at birth and this update does not step them again.
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
        if ((State(particle) & kStateActive) != 0) EmitFrom(record, particle, dt);
    });
}

void SubEmitter::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    // The group draws nothing of its own; what is seen of it comes from its children.
    EachChild(record, [&](std::uint8_t* child) { EmitterTypeTable::Register(child, engine, camera); });
}

void SubEmitter::Purge(std::uint8_t* record) {
    // This is the receiving end of a parent's death. Emitters whose particles carry no owner
    // attribute have nothing to purge.
    const std::int32_t owner = SlotOffset(record, effect_format::slot::kOwner);
    if (owner < 0) return;
    bool any = false;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        const auto* reference = Load<const std::uint8_t*>(particle + owner);
        // A particle without an owner counts as state 0 and stays. States 0 and 1 keep it;
        // anything else kills it, and its own children follow through the purge below.
        const std::int16_t state = reference != nullptr ? Load<std::int16_t>(reference + 4) : 0;
        if (state == 0 || state == 1) return;
        KillGroupParticle(record, particle, block);
        any = true;
    });
    if (any) PurgeChildren(record);
}

void SubEmitter::SelectModifier(std::uint8_t* record) {
    S_PARTICLE_MODIFIER* modifier = ModifierOf(record);
    // Start binds the modifier before selecting a row, so before the start there is nothing to do
    // here: Start will make the choice itself.
    if ((particle_data::EmitterFlags(record) & em::kFlagStarted) != 0 && modifier != nullptr)
        modifier->SelectRow(Load<void*>(record + em::kCallbackA) != nullptr);
}

void SubEmitter::RestartParticle(std::uint8_t* record, std::uint8_t* particle) {
    // The dying state is held just long enough for the purge to remove the old children. It must
    // be live again before the particle emits, or the next purge would take the new children too.
    SetOwnerState(record, particle, grp::kOwnerDying);
    PurgeChildren(record);
    SetOwnerState(record, particle, grp::kOwnerLive);
    EmitterTypeTable::CommonRow().restartParticle(record, particle);
}

void SubEmitter::SetInside(std::uint8_t* record, std::uint8_t* particle) {
    // The other state bits are kept. From here on GroupStep ages and moves the particle again and
    // Update lets it emit.
    Store(particle + em::kParticleState, static_cast<std::uint16_t>(State(particle) | kStateActive));
    SetOwnerState(record, particle, grp::kOwnerLive);
}

bool SubEmitter::IsAlive(std::uint8_t* record) {
    // A group faded out entirely no longer counts its own particles, but it still lives as long as
    // a child does. Checking the children last spares the walk in the common case.
    if (FadeFactor(record + em::kOwnerTable) >= kNoRate && EmitterTypeTable::CommonRow().isAlive(record))
        return true;
    bool alive = false;
    EachChild(record, [&](std::uint8_t* child) { alive = alive || EmitterTypeTable::IsAlive(child); });
    return alive;
}

std::uint8_t* SubEmitter::RegionOf(std::uint8_t* record) {
    return Follow(record + grp::kRegion);
}

std::uint8_t* SubEmitter::CollisionVolumeOf(std::uint8_t* record) {
    return Follow(record + grp::kCollisionVolume);
}

std::int32_t SubEmitter::CollisionVolumeKind(std::uint8_t* record) {
    const std::uint8_t* volume = CollisionVolumeOf(record);
    // The answer -1 stands for having no collision volume.
    return volume != nullptr ? Load<std::int32_t>(volume + 4) : -1;
}

bool SubEmitter::AcquirePool(std::uint8_t* record, IMemoryAllocator* allocator) {
    if (!EmitterTypeTable::CommonRow().acquirePool(record, allocator)) return false;
    auto* pool = Load<S_PARTICLE_BLOCK*>(record + em::kPool);
    bool acquired = true;
    EachChild(record, [&](std::uint8_t* child) {
        // Children draw on the group's pool, so the pointer is set before the child acquires
        // anything. After a failure the remaining children still get the pointer but acquire
        // nothing, and the whole call answers false.
        Store(child + em::kPool, pool);
        if (acquired) acquired = EmitterTypeTable::AcquirePool(child, allocator);
    });
    return acquired;
}

void SubEmitter::ReleasePool(std::uint8_t* record, IMemoryAllocator* allocator) {
    EmitterTypeTable::CommonRow().releasePool(record, allocator);
    EachChild(record, [&](std::uint8_t* child) {
        // Bodies are dropped while the child still has its particles. The pool pointer is cleared
        // last, since it names the group's pool and not one the child owns.
        EmitterTypeTable::DropParticleBodies(child);
        EmitterTypeTable::ReleasePool(child, allocator);
        Store<S_PARTICLE_BLOCK*>(child + em::kPool, nullptr);
    });
}

void SubEmitter::UpdateRegion(std::uint8_t* record, IModelAttachment* const* slots, std::uint32_t slotCount,
                              float dt) {
    // Region and fields move before the children are visited, and the same slots are handed down,
    // so nested groups update against one set of attachments.
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RegionOf(record)))
        region->Update(slots, slotCount, dt);
    EachField(record, [&](std::uint8_t* field) { S_FORCE_FIELD::AdvanceTree(field, dt); });
    EachChild(record,
              [&](std::uint8_t* child) { EmitterTypeTable::UpdateRegion(child, slots, slotCount, dt); });
}

// Both group types pass the value on: a type-8 group's mesh children would otherwise never have a container
// to draw from.
void SubEmitter::Broadcast(std::uint8_t* record, std::uintptr_t value) {
    EachChild(record, [&](std::uint8_t* child) { EmitterTypeTable::Broadcast(child, value); });
}

void SubEmitter::ClearRuntime(std::uint8_t* record) {
    EmitterTypeTable::CommonRow().clearRuntime(record);
    const bool type8 = IsType8(record);
    EachChild(record, [&](std::uint8_t* child) {
        EmitterTypeTable::ClearRuntime(child);
        // A copied table's children would still name the group they were copied from.
        if (type8)
            std::memset(child + grp::kChildParentEmitter, 0, grp::kChildWordsEnd - grp::kChildParentEmitter);
    });
}

void SubEmitter::SetCollisionClient(std::uint8_t* record, void* client) {
    // Nothing installs the collision service: the group itself keeps no client.
    EachChild(record,
              [&](std::uint8_t* child) { EmitterTypeTable::RowOf(child).setCollisionClient(child, client); });
}

bool SubEmitter::HasCollision(std::uint8_t* record) {
    bool any = false;
    // The group answers for its children alone; once one says yes, the others are not asked.
    EachChild(record, [&](std::uint8_t* child) { any = any || EmitterTypeTable::HasCollision(child); });
    return any;
}

void SubEmitter::SetCollisionParamA(std::uint8_t* record, std::uint32_t value) {
    // Unlike the collision client, the value also goes to the common row for the group itself
    // before it is passed down. Parameter B works the same way.
    EmitterTypeTable::CommonRow().setCollisionParamA(record, value);
    EachChild(record,
              [&](std::uint8_t* child) { EmitterTypeTable::RowOf(child).setCollisionParamA(child, value); });
}

void SubEmitter::SetCollisionParamB(std::uint8_t* record, std::uint32_t value) {
    EmitterTypeTable::CommonRow().setCollisionParamB(record, value);
    EachChild(record,
              [&](std::uint8_t* child) { EmitterTypeTable::RowOf(child).setCollisionParamB(child, value); });
}

void SubEmitter::SubEmit(std::uint8_t* record, std::uint8_t* controller, std::uint8_t* particle, float dt) {
    // Turns a rate held in the parent particle into a whole number of spawns, carrying the
    // fraction to the next call. Each spawn goes to all of the controller's targets.
    const std::uint32_t flags = Load<std::uint32_t>(controller + sub::kFlags);
    // The parent's emission state: type 8's one, or type 3's by index; a state the particle does not hold
    // (its count word is particle data that modules may write) emits nothing.
    std::uint8_t* state = nullptr;
    if ((flags & sub::kFlagParentType8) != 0) {
        // The layout is chosen by the controller's flag and not by the record's type, so the
        // stride is checked before the state is touched.
        if (Stride(record) < grp::kMinParticle8) return;
        state = particle + grp::kState8;
    } else {
        const std::uint32_t index = Load<std::uint32_t>(controller + sub::kStateIndex);
        if (Stride(record) < grp::kMinParticle3 || index >= StatesInside(record, particle)) return;
        state = particle + grp::kStates + index * grp::kStateSize;
    }
    const float rate = Load<float>(state + grp::kStateRate);
    const auto* shape = reinterpret_cast<const S_EMITTER_SHAPE*>(Follow(controller + sub::kShape));
    // Without a mode the rate is a plain count for each call. Per second, a rate of 30 with dt
    // 0.05 gives 1.5. Per measure multiplies that by the size the shape reports, which makes it 0
    // when there is no shape.
    float amount = rate;
    if ((flags & sub::kModeMask) == sub::kModePerSecond) {
        amount = rate * dt;
    } else if ((flags & sub::kModeMask) == sub::kModePerMeasure) {
        amount = rate * dt * (shape != nullptr ? shape->GetMeasure() : 0.0f);
    }
    if ((flags & sub::kFlagFaded) != 0) {
        // This offset counts from the controller's start, not from its own word.
        if (const auto holder = Load<std::int32_t>(controller + sub::kTableRecord); holder != 0)
            amount *= FadeFactor(controller + holder + sub::kTableRecordWord);
    }
    // With 0.75 carried over and an amount of 1.5 the sum is 2.25: two particles are spawned and
    // 0.25 waits for the next call.
    const float acc = Load<float>(state + grp::kStateAccumulator) + amount;
    // NaN and huge amounts emit nothing rather than an unbounded loop.
    if (!(acc >= 1.0f) || acc > static_cast<float>(effect_format::kMaxCount)) {
        // A sum between -1 and 1 is kept, so slow rates add up over several calls. Anything else
        // that lands here, NaN included, resets the accumulator so that it cannot block later
        // emission.
        Store(state + grp::kStateAccumulator, acc > -1.0f && acc < 1.0f ? acc : 0.0f);
        return;
    }
    const auto n = static_cast<std::uint32_t>(acc);
    const float left = acc - static_cast<float>(n);
    Store(state + grp::kStateAccumulator, left);

    const S_VECTOR4 origin = shape != nullptr ? Row(shape->placement, 3) : S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    S_MATRIX44 q = Identity();
    // Normalizing the rows removes the shape's scale, so spawned particles take its orientation
    // but not its size. Without the flag they get an identity orientation at the shape's origin.
    if (shape != nullptr && (flags & sub::kFlagOrientByShape) != 0) {
        for (int r = 0; r < 3; ++r) {
            S_VECTOR4 row = Normalized(Row(shape->placement, r));
            row.w = shape->placement.m[r][3];
            SetRow(q, r, row);
        }
    }
    SetRow(q, 3, origin);
    // Called once for each spawn and not for each target, so all targets of one spawn start from
    // the same point.
    const auto sample = [&] {
        S_VECTOR4 p = origin;
        if (shape != nullptr) shape->Sample(&p);
        return p;
    };
    // The spawn calls receive the controller and not the particle, so the parent must be in place
    // there before the first of them.
    Store(controller + sub::kParent, particle);
    const std::uint32_t targets = Load<std::uint32_t>(controller + sub::kTargetCount);
    const float extra = (flags & sub::kFlagAdvanceWhole) != 0 ? dt : 0.0f;
    // Without spreading, or with no time to spread over, all spawns happen at the end of the step
    // and share one time offset, either 0 or the whole dt.
    if ((flags & sub::kFlagSpread) == 0 || !(dt > 0.0f)) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const S_VECTOR4 p = sample();
            for (std::uint32_t i = 0; i < targets; ++i)
                EmitterInstance::SpawnFromParticle(ListItem(controller, sub::kTargetList, i), p, p,
                                                   controller, q, extra);
        }
        return;
    }
    // Spawns are placed at the moments the accumulator passed a whole number. With dt 0.1, an
    // amount of 2.5 and nothing carried over, n is 2 and left is 0.5; spacing is 0.04 and base
    // 0.02, so the two are 0.06 and 0.02 before the end of the step.
    const float spacing = dt / amount;
    const float base = spacing * left;
    // This block already holds the current step's motion, because GroupStep sets it before
    // EmitFrom is called.
    const S_EFFECT_TRANSFORM* motion = reinterpret_cast<const S_EFFECT_TRANSFORM*>(
        particle + ((flags & sub::kFlagParentType8) != 0 ? grp::kTransform8 : grp::kTransform));
    // Counting down handles the oldest spawn first, the one with the largest t.
    for (std::uint32_t j = n; j-- > 0;) {
        const float t = static_cast<float>(j) * spacing + base;
        const S_VECTOR4 p = sample();
        for (std::uint32_t i = 0; i < targets; ++i) {
            std::uint8_t* instance = ListItem(controller, sub::kTargetList, i);
            S_VECTOR4 moved = p;
            // The point is moved back along the parent's motion to where it was t earlier, so a
            // fast parent leaves an even trail and not a clump. At a speed of 10 and t 0.06 that
            // is 0.6. Targets fed unmoved get the sampled point itself.
            if (!EmitterInstance::FeedsUnmoved(instance)) {
                const S_VECTOR4 v = motion->PointVelocity(p);
                moved = {p.x - v.x * t, p.y - v.y * t, p.z - v.z * t, p.w - v.w * t};
            }
            EmitterInstance::SpawnFromParticle(instance, moved, p, controller, q, t + extra);
        }
    }
}

}  // namespace zuno
