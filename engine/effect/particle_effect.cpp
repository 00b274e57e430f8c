/*
 * Runs a particle effect held in one memory block: the object, then a table of controllers,
 * instances, records and modifiers found through relative offsets. Create reads and validates the
 * table, then resets it and acquires particle memory; Clone copies a live table and clears its
 * run-time state before acquiring its own. Step advances the fade first, then transforms, force
 * fields, emitters and controllers, while Command routes a packed code to the items of one group.
 * Item follows offsets without checking them, so a table must pass validation before anything
 * walks it. The acquired flag tells the destructor whether there is particle memory to return.
 */
#include "engine/effect/particle_effect.h"

#include <cstring>
#include <new>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/force_field.h"

namespace zuno {

namespace {

namespace table_fmt = effect_format::table;
constexpr S_ALLOCATION_INFO kEffectTag = {9, 0};
// The table follows the object on this boundary.
constexpr std::uint32_t kTableAlign = 16;
// Rounds up to a multiple of 16: a size of 100 would become (100 + 15) & ~15 = 112. The table then
// starts aligned whenever the block does.
constexpr std::uint32_t kObjectSize = (sizeof(CParticleEffect) + kTableAlign - 1) & ~(kTableAlign - 1);
// A fade factor below this with nothing alive ends the fade and the emitter.
constexpr float kFadeEnd = 0.000011920929f;
// Below this factor an effect without live particles counts as dead.
constexpr float kAliveFactor = 0.0011920929f;
// The largest table a file may state: the allocator sizes are signed 32-bit.
constexpr std::uint32_t kMaxTableSize = 0x7FFFFFFF - kObjectSize;

// The attachment slots the controllers' transforms bind to: the owning container's, none without one.
IModelAttachment* const* Slots(const CEffectContainer* container) {
    // Null here goes with a count of 0 from SlotCount, so slot lookups find nothing and the null
    // array is not read.
    return container != nullptr ? container->attachments : nullptr;
}
std::uint32_t SlotCount(const CEffectContainer* container) {
    return container != nullptr ? CEffectContainer::kAttachmentSlotCount : 0;
}

// Indexed by EGroup, as is kTableFields, so the order of both arrays must follow that enumeration.
constexpr std::uint32_t kCountFields[4] = {table_fmt::kControllerCount, table_fmt::kInstanceCount,
                                           table_fmt::kRecordCount, table_fmt::kModifierCount};
constexpr std::uint32_t kTableFields[4] = {table_fmt::kControllerTable, table_fmt::kInstanceTable,
                                           table_fmt::kRecordTable, table_fmt::kModifierTable};

template <class T>
T Load(const std::uint8_t* at) {
    // Copying the bytes lets a field be read at any offset, without alignment or aliasing demands
    // on the table.
    T v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}
template <class T>
void Store(std::uint8_t* at, T v) {
    std::memcpy(at, &v, sizeof(v));
}

}  // namespace

CParticleEffect* CParticleEffect::Allocate(IMemoryAllocator* from, std::uint32_t tableSize) {
    // The lower bound guarantees that the head fields exist; the upper one keeps kObjectSize +
    // tableSize within a positive signed 32-bit value.
    if (tableSize < table_fmt::kHeadSize || tableSize > kMaxTableSize) return nullptr;
    // The table is filled whole by its reader or its copy before anything reads it; only the object is
    // cleared.
    void* memory =
        from->AllocateAligned(static_cast<std::int32_t>(kObjectSize + tableSize), kTableAlign, &kEffectTag);
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, kObjectSize);
    auto* effect = new (memory) CParticleEffect();
    effect->allocator = from;
    effect->kind = kKindParticle;
    effect->table = static_cast<std::uint8_t*>(memory) + kObjectSize;
    return effect;
}

CParticleEffect* CParticleEffect::Create(IInputStream* stream, IMemoryAllocator* from,
                                         CEffectContainer* container, S_PARTICLE_BLOCK* pool) {
    // The table size needed for the allocation comes after the header in the stream, so the header
    // is read into a temporary and its fields are copied over later.
    CParticleEffect header;
    if (!header.Read(stream, from)) return nullptr;
    std::uint32_t size = 0;
    if (stream->Read(&size, 0, sizeof(size)) != sizeof(size)) return nullptr;
    // A stream that knows its length refuses a stated size it cannot deliver before anything is allocated.
    const std::uint64_t remaining = stream->GetRemaining();
    // The stated size includes its own 4 bytes, which are already read: a size of 1000 needs 996
    // more. The size >= 4 test keeps the subtraction from wrapping.
    if (remaining != IInputStream::kUnknownRemaining && size >= 4 && size - 4 > remaining) return nullptr;
    CParticleEffect* effect = Allocate(from, size);
    if (effect == nullptr) return nullptr;
    // The container has to be set before ResetTable, which binds the controllers to its attachment
    // slots.
    effect->owner = effect->container = container;
    effect->localMatrix = header.localMatrix;
    effect->time = header.time;
    effect->startTime = header.startTime;
    effect->endTime = header.endTime;
    effect->flags = header.flags;
    const std::uint32_t rest = size - 4;
    S_EFFECT_IMAGE_CHECK check;
    // The size word has already left the stream, so it is written back at the front and the rest
    // is read in behind it.
    Store(effect->table, size);
    if (stream->Read(effect->table, 4, rest) != rest ||
        !ValidateEffectTableImage(effect->table, size, &check)) {
        // Nothing has been acquired yet, so the destructor leaves the rejected table alone and
        // does not follow its offsets.
        effect->Destroy();
        return nullptr;
    }
    effect->OwnTable();
    effect->ResetTable();
    if (!effect->Acquire(from, pool)) {
        effect->Destroy();
        return nullptr;
    }
    return effect;
}

CParticleEffect* CParticleEffect::FromTable(std::uint8_t* table) {
    // Works only for the start of a table that Allocate placed directly behind its object.
    return reinterpret_cast<CParticleEffect*>(table - kObjectSize);
}

const CParticleEffect* CParticleEffect::OwnerOfTable(const std::uint8_t* table) {
    // The offset counts from the owner field itself, and 0 means no owner. With the field at
    // address 1300 and the object at 1000 it is -300.
    const auto offset = Load<std::int32_t>(table + table_fmt::kOwner);
    if (offset == 0) return nullptr;
    return reinterpret_cast<const CParticleEffect*>(table + table_fmt::kOwner + offset);
}

void CParticleEffect::OwnTable() {
    Store(table + table_fmt::kOwner,
          static_cast<std::int32_t>(reinterpret_cast<std::uint8_t*>(this) - (table + table_fmt::kOwner)));
}

CParticleEffect::~CParticleEffect() {
    ReleaseTable();
}

void CParticleEffect::Destroy() {
    // The allocator is read out first because the object may not be used after its destructor.
    // Freeing the object frees the table too, as they are one block; an effect that did not come
    // from Allocate must not be destroyed this way.
    IMemoryAllocator* from = allocator;
    this->~CParticleEffect();
    from->Free(this);
}

std::uint32_t CParticleEffect::GetTableSize() const {
    return Load<std::uint32_t>(table + table_fmt::kSize);
}

std::uint32_t CParticleEffect::Count(EGroup group) const {
    return Load<std::uint32_t>(table + kCountFields[group]);
}

std::uint8_t* CParticleEffect::Item(EGroup group, std::uint32_t i) const {
    // Two relative offsets are followed, each counted from where it is stored. If the group's
    // field at 100 holds 60, the list starts at 160; entry 2 is at 168, and a 40 there puts the
    // item at 208. The caller must keep i below Count(group).
    std::uint8_t* list = table + kTableFields[group] + Load<std::int32_t>(table + kTableFields[group]);
    std::uint8_t* entry = list + 4 * i;
    return entry + Load<std::int32_t>(entry);
}

float CParticleEffect::GetFadeFactor() const {
    return Load<float>(table + table_fmt::kFadeFactor);
}

bool CParticleEffect::IsFading() const {
    return Load<std::uint16_t>(table + table_fmt::kFading) != 0;
}

void CParticleEffect::ResetTable() {
    if (Load<std::uint32_t>(table + table_fmt::kResetWord) == 0)
        Store<std::uint32_t>(table + table_fmt::kResetWord, 1);
    for (std::uint32_t i = 0; i < Count(kControllers); ++i)
        EmissionController::Reset(Item(kControllers, i), Slots(container), SlotCount(container));
    for (std::uint32_t i = 0; i < Count(kInstances); ++i) EmitterInstance::Reset(Item(kInstances, i));
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) EmitterTypeTable::ResetEmitter(Item(kRecords, i));
    for (std::uint32_t i = 0; i < Count(kModifiers); ++i) S_FORCE_FIELD::Start(Item(kModifiers, i));
    // A reset also cancels a running fade and restores full strength.
    Store<std::uint16_t>(table + table_fmt::kFading, 0);
    Store(table + table_fmt::kFadeElapsed, 0.0f);
    Store(table + table_fmt::kFadeFactor, 1.0f);
}

bool CParticleEffect::Acquire(IMemoryAllocator* from, S_PARTICLE_BLOCK* pool) {
    // A record that fails leaves the blocks of the records before it, and of a group's own particles before
    // a child failed: the release that follows the failure returns them all.
    acquired = true;
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) {
        std::uint8_t* record = Item(kRecords, i);
        // AcquirePool is passed just the record and the allocator, so the pool has to be in the
        // record beforehand.
        Store(record + table_fmt::kRecordPoolField, pool);
        if (!EmitterTypeTable::AcquirePool(record, from)) return false;
    }
    return true;
}

void CParticleEffect::ReleaseTable() {
    // Covers effects destroyed before Acquire ran, and makes a second call do nothing.
    if (!acquired) return;
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) {
        std::uint8_t* record = Item(kRecords, i);
        // Bodies are dropped while the record still has its particles; the pool field is cleared
        // only after ReleasePool is done with the record.
        EmitterTypeTable::DropParticleBodies(record);
        EmitterTypeTable::ReleasePool(record, allocator);
        Store<S_PARTICLE_BLOCK*>(record + table_fmt::kRecordPoolField, nullptr);
    }
    acquired = false;
}

void CParticleEffect::Reset() {
    CEffect::Reset();
    ResetTable();
}

void CParticleEffect::Step(float dt) {
    if (IsFading()) {
        const float duration = Load<float>(table + table_fmt::kFadeDuration);
        const float elapsed = Load<float>(table + table_fmt::kFadeElapsed) + dt;
        Store(table + table_fmt::kFadeElapsed, elapsed);
        float factor = GetFadeFactor();
        // The linear fade follows elapsed time: 0.5 s into a fade of 2 s the factor is 0.75. The
        // elapsed < duration test also keeps a zero duration out of the division.
        if (Load<std::uint16_t>(table + table_fmt::kFadeMode) == table_fmt::kFadeLinear) {
            factor = elapsed < duration ? (duration - elapsed) / duration : 0.0f;
        } else {
            // Each step removes a share of what is left: with duration 2 and dt 0.1, a factor of 1
            // drops to 0.85. In small steps about 5 percent remains after one duration, and
            // kFadeEnd is reached after roughly 3.8.
            factor -= factor * 3.0f * dt / duration;
        }
        Store(table + table_fmt::kFadeFactor, factor);
        // At this factor IsAlive looks only at the records, since kFadeEnd lies below
        // kAliveFactor. Controllers that still emit therefore cannot hold up the end, but live
        // particles can.
        if (factor < kFadeEnd && !IsAlive()) {
            for (std::uint32_t i = 0; i < Count(kRecords); ++i)
                EmitterTypeTable::ReleaseOneBlock(Item(kRecords, i));
            SetEnabled(false);
            // The fade is over, so later steps skip this branch; the remainder of this step still
            // runs.
            Store<std::uint16_t>(table + table_fmt::kFading, 0);
        }
    }
    // Transforms and force fields are brought to this step's state before the emitters tick, and
    // the controllers tick last. Passing dt lets the transforms record a velocity.
    for (std::uint32_t i = 0; i < Count(kControllers); ++i) {
        EmissionController::UpdateTransform(Item(kControllers, i), Slots(container), SlotCount(container),
                                            dt);
    }
    for (std::uint32_t i = 0; i < Count(kModifiers); ++i) S_FORCE_FIELD::AdvanceTree(Item(kModifiers, i), dt);
    for (std::uint32_t i = 0; i < Count(kRecords); ++i)
        EmitterTypeTable::EmitterTick(Item(kRecords, i), dt, flags);
    for (std::uint32_t i = 0; i < Count(kControllers); ++i)
        EmissionController::Tick(Item(kControllers, i), dt);
}

void CParticleEffect::Update(float dt) {
    Step(dt);
}

void CParticleEffect::Prewarm() {
    // Runs the table's fixed number of steps at once: 30 steps of 0.1 simulate 3 seconds. A count
    // of 0 does nothing, and the effect's time field is not changed here.
    const std::uint32_t steps = Load<std::uint32_t>(table + table_fmt::kFixedStepCount);
    const float length = Load<float>(table + table_fmt::kFixedStepLength);
    for (std::uint32_t i = 0; i < steps; ++i) Step(length);
}

void CParticleEffect::Broadcast(std::uintptr_t value) {
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) EmitterTypeTable::Broadcast(Item(kRecords, i), value);
}

void CParticleEffect::Draw(IEffectEngine* engine, CCamera* camera) {
    for (std::uint32_t i = 0; i < Count(kRecords); ++i)
        EmitterTypeTable::Register(Item(kRecords, i), engine, camera);
}

void CParticleEffect::GetStats(std::uint32_t* count, std::uint32_t* bytes) {
    for (std::uint32_t i = 0; i < Count(kRecords); ++i)
        EmitterTypeTable::CountCapacity(Item(kRecords, i), count, bytes);
}

// Splits the code into group, target and operation. Controllers and records receive the whole
// code, instances and force fields just the operation.
void CParticleEffect::Command(std::uint32_t code, void* in, void* out) {
    const std::uint32_t group = effect_command::Group(code);
    const std::uint32_t target = effect_command::Target(code);
    const std::uint32_t operation = effect_command::Operation(code);
    const bool every = target == effect_command::kEveryTarget;
    // The items a command reaches: all of the group, or the one the target names when it exists.
    const auto each = [&](EGroup g, auto&& run) {
        const std::uint32_t count = Count(g);
        if (every) {
            // An empty group runs nothing, and a target past the end of the group is ignored
            // without any report to the caller.
            for (std::uint32_t i = 0; i < count; ++i) run(Item(g, i));
        } else if (target < count) {
            run(Item(g, target));
        }
    };
    switch (group) {
        case effect_command::kGroupEmitter:
            // Commands for the effect itself go to the base class, whatever their target.
            CEffect::Command(code, in, out);
            break;
        case effect_command::kGroupControllers:
            each(kControllers, [&](std::uint8_t* item) {
                EmissionController::Command(item, code, in, out, Slots(container), SlotCount(container));
            });
            break;
        case effect_command::kGroupInstances:
            each(kInstances, [&](std::uint8_t* item) {
                // A single instance accepts whatever operation the code holds. A command to all
                // instances is limited to reset (1), emit (5) and set parameter (6); other
                // operations are dropped.
                if (!every) {
                    EmitterInstance::Command(item, operation, in, out);
                } else if (operation == 1) {
                    EmitterInstance::Reset(item);
                } else if (operation == 5) {
                    EmitterInstance::Emit(item, in);
                } else if (operation == 6) {
                    EmitterInstance::SetParameter(item, in);
                }
            });
            break;
        case effect_command::kGroupRecords:
        case effect_command::kGroupRecordsAlt:
            each(kRecords, [&](std::uint8_t* item) { EmitterTypeTable::Command(item, code, in, out); });
            break;
        case effect_command::kGroupFieldTrees:
            each(kModifiers, [&](std::uint8_t* item) {
                // Sent to all trees, only operations 6 and 1 have an effect, and 1 restarts the
                // tree directly instead of going through its Command.
                if (!every || operation == 6) {
                    S_FORCE_FIELD::Command(item, operation, static_cast<S_EFFECT_PARAMETER*>(in));
                } else if (operation == 1) {
                    S_FORCE_FIELD::Start(item);
                }
            });
            break;
        default:
            break;
    }
}

void CParticleEffect::EmitBurst(float amount) {
    for (std::uint32_t i = 0; i < Count(kControllers); ++i)
        EmissionController::EmitBurst(Item(kControllers, i), amount);
}

void CParticleEffect::EmitAt(const void* record) {
    for (std::uint32_t i = 0; i < Count(kInstances); ++i) EmitterInstance::Emit(Item(kInstances, i), record);
}

void CParticleEffect::StartFade() {
    const std::uint16_t mode = Load<std::uint16_t>(table + table_fmt::kFadeMode);
    // A second call during a fade must not restart it, as that would rewrite the elapsed time.
    if (mode == table_fmt::kFadeNone || IsFading()) return;
    Store<std::uint16_t>(table + table_fmt::kFading, 1);
    const float duration = Load<float>(table + table_fmt::kFadeDuration);
    // A linear fade starts at the point that matches the current factor, so the strength does not
    // jump: duration 4 and factor 0.25 give elapsed 3, and (4 - 3) / 4 is 0.25 again. The other
    // mode works from the factor itself and starts at 0.
    const float elapsed = mode == table_fmt::kFadeLinear ? duration - duration * GetFadeFactor() : 0.0f;
    Store(table + table_fmt::kFadeElapsed, elapsed);
}

void CParticleEffect::SetFadeFactor(float factor) {
    Store(table + table_fmt::kFadeFactor, factor);
    // In a linear fade Step computes the factor from the elapsed time and would overwrite the new
    // value. Elapsed is moved to match: duration 2 and factor 0.5 give 1.
    if (IsFading() && Load<std::uint16_t>(table + table_fmt::kFadeMode) == table_fmt::kFadeLinear) {
        const float duration = Load<float>(table + table_fmt::kFadeDuration);
        Store(table + table_fmt::kFadeElapsed, duration - duration * factor);
    }
}

bool CParticleEffect::IsAlive() {
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) {
        if (EmitterTypeTable::IsAlive(Item(kRecords, i))) return true;
    }
    // Live particles have already counted as alive by now, whatever the factor. Below the limit, a
    // controller that still emits no longer keeps the effect alive.
    if (GetFadeFactor() < kAliveFactor) return false;
    for (std::uint32_t i = 0; i < Count(kControllers); ++i) {
        if (EmissionController::IsEmitting(Item(kControllers, i))) return true;
    }
    return false;
}

std::uint32_t CParticleEffect::CountParticles() const {
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < Count(kRecords); ++i)
        total += EmitterTypeTable::CountParticles(Item(kRecords, i));
    return total;
}

bool CParticleEffect::HasCollisionClient() const {
    for (std::uint32_t i = 0; i < Count(kRecords); ++i) {
        if (EmitterTypeTable::HasCollision(Item(kRecords, i))) return true;
    }
    return false;
}

CEffect* CParticleEffect::Clone(CEffectContainer* into, IMemoryAllocator* from, S_PARTICLE_BLOCK* pool) {
    const std::uint32_t size = GetTableSize();
    // The copy starts with acquired false, so destroying it before Acquire releases nothing.
    CParticleEffect* copy = Allocate(from, size);
    if (copy == nullptr) return nullptr;
    copy->owner = copy->container = into;
    copy->localMatrix = localMatrix;
    copy->time = time;
    copy->startTime = startTime;
    copy->endTime = endTime;
    copy->flags = flags;
    // This copies the source's live state along with its data, which is why the run-time parts are
    // reset or cleared below.
    std::memcpy(copy->table, table, size);
    Store<std::uint32_t>(copy->table + table_fmt::kCopyWord, 0);
    copy->OwnTable();
    for (std::uint32_t i = 0; i < copy->Count(kControllers); ++i)
        EmissionController::Reset(copy->Item(kControllers, i), Slots(into), SlotCount(into));
    for (std::uint32_t i = 0; i < copy->Count(kInstances); ++i)
        EmitterInstance::Reset(copy->Item(kInstances, i));
    for (std::uint32_t i = 0; i < copy->Count(kRecords); ++i) {
        // Has to come before ResetEmitter and Acquire: the copied records still carry the source's
        // run-time state, which the copy must not treat as its own.
        EmitterTypeTable::ClearRuntime(copy->Item(kRecords, i));
        EmitterTypeTable::ResetEmitter(copy->Item(kRecords, i));
    }
    for (std::uint32_t i = 0; i < copy->Count(kModifiers); ++i)
        S_FORCE_FIELD::Start(copy->Item(kModifiers, i));
    // The clone begins at full strength even when the source is in the middle of a fade, although
    // it keeps the source's time.
    Store<std::uint16_t>(copy->table + table_fmt::kFading, 0);
    Store(copy->table + table_fmt::kFadeElapsed, 0.0f);
    Store(copy->table + table_fmt::kFadeFactor, 1.0f);
    if (!copy->Acquire(from, pool)) {
        // The copy's mesh emitters hold their container once more since ClearRuntime.
        copy->Broadcast(0);
        copy->Destroy();
        return nullptr;
    }
    return copy;
}

}  // namespace zuno
