/*
 * Runs particle emitters through a table of function rows picked by the type word of a raw emitter
 * record, and manages the slots their particles live in. A record owns a list of blocks, and a
 * block threads its slots onto a free chain and a live list. Emission takes a slot, copies the
 * template, runs the spawn program and calls the row's born; ageing applies modules, modifier and
 * region, and a kill returns the slot to its chain. ResetEmitter calls the row's start and then
 * sets the started flag. Commands edit render settings in the template and parameters in live
 * particles, for some ids in the template too.
 */
#include "engine/effect/particles/emitter_type_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/chain_emitter.h"
#include "engine/effect/particles/collision_volume.h"
#include "engine/effect/particles/mesh_emitter.h"
#include "engine/effect/particles/particle_modifier.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_region.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/sprite_emitter.h"
#include "engine/effect/particles/sub_emitter.h"
#include "engine/effect/particles/trail_emitter.h"
#include "engine/effect/programs/effect_noise.h"

namespace zuno {

// Alpha bytes for levels 0.0 to 2.0 in steps of 0.1, so level 1.0 is entry 10, byte 128.
// ReadRenderSettings finds the level again by an exact byte match, so the entries must stay
// distinct.
const std::uint8_t AlphaLevels[21] = {0,   12,  25,  38,  51,  64,  76,  89,  102, 115, 128,
                                      140, 153, 166, 179, 192, 204, 217, 230, 243, 255};

namespace {

namespace em = effect_format::emitter;
using particle_data::Follow;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// The first slot starts right behind the block header, which lets offset 0 in a chain field mean
// an empty chain.
constexpr std::uint32_t kHeader = EffectBuddyPool::kHeaderSize;
// A particle dies once its age reaches its life by this margin.
constexpr float kLifeMargin = 1.0000119f;
// Alpha 0 and 1 both count as transparent; 2 is the lowest alpha that survives the kill test.
constexpr std::uint8_t kTransparentAlpha = 2;
// A particle with this state bit skips the modifier step in AgeParticleBeforeRegion, but its age
// and modules still run.
constexpr std::uint16_t kStateNoModifier = 1u << 4;

std::uint32_t Type(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::table::kRecordTypeWord);
}
std::uint32_t Flags(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + em::kFlags);
}
void SetFlags(std::uint8_t* record, std::uint32_t flags) {
    Store(record + em::kFlags, flags);
}
template <class T>
T* PointerAt(const std::uint8_t* at) {
    return Load<T*>(at);
}
void SetBlockField(std::uint8_t* record, std::uint32_t field, S_PARTICLE_BLOCK* block) {
    Store(record + field, block);
}
// Widened to 64 bits before multiplying, so two large counts cannot wrap to a small product ahead
// of the range tests in FromPool.
std::uint64_t CountProduct(const std::uint8_t* record) {
    return std::uint64_t{Load<std::uint32_t>(record + em::kCountA)} *
           Load<std::uint32_t>(record + em::kCountB);
}
// The stride of every slot: the template's size word; 0 for a record without particles.
std::uint32_t Stride(const std::uint8_t* record) {
    // A zero template word means there is no template to take a size from. Callers use the
    // resulting 0 as their test for a record without particles, and must make it before dividing
    // by the stride.
    return Load<std::int32_t>(record + em::kTemplate) == 0 ? 0 : particle_data::ParticleSize(record);
}
bool IsParticleType(std::uint32_t type) {
    return type != 10 && type != 11;
}

// Where the frame state (start frame, frame value, life, age) lies by type; 0 for types without one.
std::uint32_t FrameStateAt(std::uint32_t type) {
    // Life lies 8 bytes and age 12 bytes past the returned offset, so type 0 keeps them at 104 and
    // 108. Types that return 0 are not aged by AgeParticleBeforeRegion. An offset changed here
    // also moves the minimum size in MinParticleSize.
    switch (type) {
        case 0:
        case 1:
        case 4:
        case 5:
            return 96;
        case 2:
            return 144;
        case 6:
        case 7:
            return 160;
        case 9:
            return 208;  // no frame: life and age at 216
        default:
            return 0;
    }
}
// Offset of the four colour bytes in a particle and in its template. The ColourOf offsets in the
// rows must agree with it, and 0 stands for a type without colour.
std::uint32_t ColourAt(std::uint32_t type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 7:
        case 8:
            return 48;
        case 9:
            return 64;
        case 4:
        case 5:
            return 84;
        case 6:
            return 132;
        default:
            return 0;
    }
}

// Block headers hold chains as byte offsets while slots hold plain pointers; Slot and OffsetIn
// convert between the two and map offset 0 to null and back.
std::uint8_t* Slot(S_PARTICLE_BLOCK* block, std::uint32_t offset) {
    return offset == 0 ? nullptr : block->Bytes() + offset;
}
std::uint32_t OffsetIn(S_PARTICLE_BLOCK* block, const std::uint8_t* particle) {
    return particle == nullptr ? 0 : static_cast<std::uint32_t>(particle - block->Bytes());
}
std::uint8_t* Previous(const std::uint8_t* particle) {
    return PointerAt<std::uint8_t>(particle + em::kParticlePrevious);
}
void SetPrevious(std::uint8_t* particle, std::uint8_t* previous) {
    Store(particle + em::kParticlePrevious, previous);
}
void SetNext(std::uint8_t* particle, std::uint8_t* next) {
    Store(particle + em::kParticleNext, next);
}
// Replaces the whole state word, so a caller that wants to add one bit has to load the old state
// first, as CommonSetInside does.
void SetState(std::uint8_t* particle, std::uint16_t state) {
    Store(particle + em::kParticleState, state);
}

// A new particle is the whole template past its head; the template drops the gap above its limit.
void CopyTemplate(const std::uint8_t* record, std::uint8_t* particle) {
    const std::int64_t stride = Stride(record);
    const std::int64_t limit = Load<std::int32_t>(record + em::kTemplateLimit);
    // First byte taken from above the gap. With limit 63, stride 112 and a head of 64 bytes or
    // less, the bytes through 63 come from the base and the 48 from 64 on come through TemplateAt.
    // A limit at or past the end clamps to the stride, which skips the second copy. The stride
    // must not be below the head size, or the clamp bounds would be reversed.
    const std::int64_t low = std::clamp<std::int64_t>(limit + 1, em::kParticleHeadSize, stride);
    const std::uint8_t* base = particle_data::TemplateAt(record, 0);
    // The head is left out because the slot is already in the live list: TakeFrom has written its
    // links and state, and the template's head would overwrite them.
    std::memcpy(particle + em::kParticleHeadSize, base + em::kParticleHeadSize,
                static_cast<std::size_t>(low - em::kParticleHeadSize));
    if (low < stride) {
        std::memcpy(particle + low, particle_data::TemplateAt(record, static_cast<std::int32_t>(low)),
                    static_cast<std::size_t>(stride - low));
    }
}

// Every slot gets the template's head; the free chain runs in address order, nothing lives.
void LayOut(std::uint8_t* record, S_PARTICLE_BLOCK* block, std::uint32_t capacity) {
    // Rewrites only the chains and the slot heads; slot bodies keep their old bytes until
    // CopyTemplate fills them. The head copy must come before the links are set, since the links
    // lie within the copied bytes.
    const std::uint32_t stride = Stride(record);
    const std::uint8_t* tpl = particle_data::TemplateAt(record, 0);
    block->slotCapacity = static_cast<std::uint16_t>(capacity);
    block->liveSlots = 0;
    block->liveSlotChain = 0;
    block->freeSlotChain = capacity != 0 ? kHeader : 0;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        std::uint8_t* slot = block->Bytes() + kHeader + i * stride;
        std::memcpy(slot, tpl, em::kParticleHeadSize);
        SetPrevious(slot, nullptr);
        // The last slot ends the chain with null, which OffsetIn turns into offset 0 when that
        // slot is taken.
        SetNext(slot, i + 1 < capacity ? slot + stride : nullptr);
    }
}

bool IsStandaloneBlock(const S_PARTICLE_BLOCK* block) {
    return (block->flags & kParticleBlockStandalone) != 0;
}

// A block's slots: its usable bytes by the stride (at most 65,535), or the stated count.
std::uint32_t CapacityOf(std::uint8_t* record, S_PARTICLE_BLOCK* block, bool grows) {
    const std::uint32_t stride = Stride(record);
    // An emitter that may not grow gets exactly its stated count, even if the block has room for
    // more slots.
    if (!grows) return static_cast<std::uint32_t>(CountProduct(record));
    // A pool block owns only its own segment; its buddies may be handed out.
    const std::uint32_t bytes = IsStandaloneBlock(block) ? block->size : 1u << (block->order - block->depth);
    // The division rounds down, so a tail shorter than one stride stays unused. An order of 16
    // with a depth of 4 gives a segment of 4096 bytes, less the header.
    const std::uint32_t slots = (bytes - kHeader) / stride;
    // The block stores its capacity in 16 bits, and a larger count would be cut when LayOut stores
    // it.
    return slots > 0xFFFF ? 0xFFFF : slots;
}

S_PARTICLE_BLOCK* FromPool(std::uint8_t* record) {
    auto* pool = PointerAt<S_PARTICLE_BLOCK>(record + em::kPool);
    if (pool == nullptr) return nullptr;
    const std::uint64_t bytes = CountProduct(record) * Stride(record);
    // An empty request or one above 1 GiB is refused. The upper bound also keeps the cast to 32
    // bits below from losing anything.
    if (bytes == 0 || bytes > 0x40000000) return nullptr;
    return EffectBuddyPool::Allocate(pool, static_cast<std::uint32_t>(bytes));
}

// Takes the head of the block's free chain onto the head of its live list.
std::uint8_t* TakeFrom(std::uint8_t* record, S_PARTICLE_BLOCK* block) {
    std::uint8_t* slot = Slot(block, block->freeSlotChain);
    if (slot == nullptr) return nullptr;
    // The slot's next pointer is still its free chain link here; it must be read before SetNext
    // reuses the same field for the live list.
    block->freeSlotChain = OffsetIn(block, PointerAt<std::uint8_t>(slot + em::kParticleNext));
    std::uint8_t* head = Slot(block, block->liveSlotChain);
    SetPrevious(slot, nullptr);
    SetNext(slot, head);
    // The old head needs its back link, because KillParticle treats a particle without a previous
    // one as the head of the list.
    if (head != nullptr) SetPrevious(head, slot);
    block->liveSlotChain = OffsetIn(block, slot);
    SetState(slot, em::kStateTaken);
    ++block->liveSlots;
    // CommonBorn finds a new particle's block through this field, so it has to name the block the
    // slot came from before born runs.
    SetBlockField(record, em::kCurrentBlock, block);
    return slot;
}

// Frees a block whatever it holds; live particles in it are not killed one by one. The record's
// pointers are moved on first, because Next needs the block still linked.
void ReleaseBlock(std::uint8_t* record, S_PARTICLE_BLOCK* block) {
    if (EmitterTypeTable::FirstBlock(record) == block)
        SetBlockField(record, em::kFirstBlock, ParticleBlockList::Next(block));
    // The first-block field is already corrected at this point, so the fallback cannot name the
    // block about to be freed; it is null if that was the only one.
    if (PointerAt<S_PARTICLE_BLOCK>(record + em::kCurrentBlock) == block)
        SetBlockField(record, em::kCurrentBlock, EmitterTypeTable::FirstBlock(record));
    ParticleBlockList::Unlink(block);
    EffectBuddyPool::Free(block);
}

// Same flag test as IsStandaloneBlock; a change to one has to be made in the other.
bool IsStandalone(const S_PARTICLE_BLOCK* block) {
    return (block->flags & kParticleBlockStandalone) != 0;
}

// The common row operations.
void NoBorn(std::uint8_t*, std::uint8_t*, float) {}
// Ages the newborn by the time offset, so a particle emitted partway through a frame starts at its
// true age. This can already kill it, for instance when the offset is longer than its life.
void CommonBorn(std::uint8_t* record, std::uint8_t* particle, float timeOffset) {
    EmitterTypeTable::AgeParticle(record, particle, PointerAt<S_PARTICLE_BLOCK>(record + em::kCurrentBlock),
                                  timeOffset);
}
S_PARTICLE_MODIFIER* ModifierOf(std::uint8_t* record) {
    return reinterpret_cast<S_PARTICLE_MODIFIER*>(Follow(record + em::kModifier));
}
// Tests the first pointer-sized bytes of the callback entry for being nonzero. Command 8 fills
// them with handle-table indexes, so the value serves as a presence test and must not be called or
// dereferenced.
bool CallbackSet(const std::uint8_t* record) {
    return Load<void*>(record + em::kCallbackA) != nullptr;
}
// Does nothing until ResetEmitter has set the started flag. A callback set earlier is not lost,
// since CommonStart selects the row from the same field.
void CommonSelect(std::uint8_t* record) {
    S_PARTICLE_MODIFIER* modifier = ModifierOf(record);
    if ((Flags(record) & em::kFlagStarted) != 0 && modifier != nullptr)
        modifier->SelectRow(CallbackSet(record));
}
std::uint8_t* RegionAt(std::uint8_t* record);
std::uint8_t* CollisionVolumeAt(std::uint8_t* record);
// The modifier is bound before a row is selected, and the region gets the container's slots, or
// null and 0 when the effect has no container. Modifier, region and volume are each optional.
void CommonStart(std::uint8_t* record) {
    if (S_PARTICLE_MODIFIER* modifier = ModifierOf(record)) {
        modifier->Bind();
        modifier->SelectRow(CallbackSet(record));
    }
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RegionAt(record))) {
        IModelAttachment* const* slots = nullptr;
        std::uint32_t slotCount = 0;
        EmitterTypeTable::ContainerSlots(record, &slots, &slotCount);
        region->Start(slots, slotCount);
    }
    if (auto* volume = reinterpret_cast<S_COLLISION_VOLUME*>(CollisionVolumeAt(record))) volume->Bind();
    // Skipped only for a record with neither particles nor modules; having either one is enough to
    // start them.
    if (Stride(record) != 0 || particle_modules::Count(record) != 0) particle_modules::Start(record);
}
void NoUpdate(std::uint8_t*, float, std::uint32_t) {}
void NoRegister(std::uint8_t*, IEffectEngine*, CCamera*) {}
// Kills the particles whose owner reference has a state above 1; a null reference counts as state
// 0 and its particle stays. KillParticle relinks the particle it is given, so ForEachLive has to
// fetch the next one before it calls back.
void CommonPurge(std::uint8_t* record) {
    const std::int32_t owner = SlotOffset(record, effect_format::slot::kOwner);
    if (owner < 0) return;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        const std::uint8_t* reference = PointerAt<std::uint8_t>(particle + owner);
        const std::uint16_t state = reference != nullptr ? Load<std::uint16_t>(reference + 4) : 0;
        if (state > 1) EmitterTypeTable::KillParticle(record, particle, block);
    });
}
void NoPurge(std::uint8_t*) {}
void NoSelect(std::uint8_t*) {}
// Runs the spawn program in reverse on a particle that already exists; a record without a program
// leaves the particle as it is.
void CommonRestart(std::uint8_t* record, std::uint8_t* particle) {
    if (const std::uint8_t* program = FindSpawnProgram(record))
        RunSpawnProgramReverse(program, record, particle);
}
// Sets bit 0 and keeps the other state bits, among them the one that turns the modifier off.
void CommonSetInside(std::uint8_t*, std::uint8_t* particle) {
    SetState(particle, static_cast<std::uint16_t>(Load<std::uint16_t>(particle + em::kParticleState) | 1));
}
// Life is judged by used slots, not by blocks: an emitter that still holds an empty spare block is
// not alive.
bool CommonIsAlive(std::uint8_t* record) {
    for (S_PARTICLE_BLOCK* b = EmitterTypeTable::FirstBlock(record); b != nullptr;
         b = EmitterTypeTable::NextBlock(b)) {
        if (b->liveSlots != 0) return true;
    }
    return false;
}
bool NotAlive(std::uint8_t*) {
    return false;
}
std::uint8_t* NoAddress(std::uint8_t*) {
    return nullptr;
}
std::uint8_t* RegionAt(std::uint8_t* record) {
    return Follow(record + em::kRegion);
}
std::uint8_t* CollisionVolumeAt(std::uint8_t* record) {
    return Follow(record + em::kCollisionVolume);
}
// The kind is the word 4 bytes into the volume, and -1 means the record has no volume.
std::int32_t CollisionKind(std::uint8_t* record) {
    const std::uint8_t* volume = CollisionVolumeAt(record);
    return volume != nullptr ? Load<std::int32_t>(volume + 4) : -1;
}
std::int32_t NoKind(std::uint8_t*) {
    return -1;
}
// Success means there is nothing left to do, so a record that already has a block, has a zero
// count, has no particles or opts out of a first block also returns true. False is kept for a
// failed allocation, and the record's fields are then unchanged.
bool CommonAcquirePool(std::uint8_t* record, IMemoryAllocator* allocator) {
    if (EmitterTypeTable::FirstBlock(record) != nullptr || CountProduct(record) == 0 ||
        (Flags(record) & em::kFlagNoFirstBlock) != 0 || Stride(record) == 0) {
        return true;
    }
    const auto count = static_cast<std::uint32_t>(CountProduct(record));
    S_PARTICLE_BLOCK* block = EffectBuddyPool::CreateStandaloneBlock(allocator, Stride(record), count);
    if (block == nullptr) return false;
    LayOut(record, block, count);
    SetBlockField(record, em::kFirstBlock, block);
    SetBlockField(record, em::kCurrentBlock, block);
    return true;
}
bool AcquireNothing(std::uint8_t*, IMemoryAllocator*) {
    return true;
}
// ReleaseBlock moves the first-block field on with each pass, which is what ends the loop.
// Particles still alive go with their blocks.
void CommonReleasePool(std::uint8_t* record, IMemoryAllocator*) {
    while (S_PARTICLE_BLOCK* block = EmitterTypeTable::FirstBlock(record)) ReleaseBlock(record, block);
    SetBlockField(record, em::kFirstBlock, nullptr);
    SetBlockField(record, em::kCurrentBlock, nullptr);
}
void NoStamp(std::uint8_t*, S_PARTICLE_BLOCK*) {}
void NoRegionUpdate(std::uint8_t*, IModelAttachment* const*, std::uint32_t, float) {}
void CommonRegionUpdate(std::uint8_t* record, IModelAttachment* const* slots, std::uint32_t slotCount,
                        float dt) {
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RegionAt(record)))
        region->Update(slots, slotCount, dt);
}
void NoBroadcast(std::uint8_t*, std::uintptr_t) {}
// Forgets the block pointers without freeing anything. A record that owns its blocks must release
// them first; for a copied record the pointers still belong to the original.
void CommonClearRuntime(std::uint8_t* record) {
    for (const std::uint32_t at : {em::kPool, em::kFirstBlock, em::kCurrentBlock})
        Store<void*>(record + at, nullptr);
    Store<std::uint32_t>(record + em::kRuntimeWord, 0);
    for (const std::uint32_t at : {440u, 448u, 456u}) Store<std::uint64_t>(record + at, 0);
    std::memset(record + 480, 0, 16);
}
// Nothing installs the collision service or registry: the collision operations do nothing.
void NoClient(std::uint8_t*, void*) {}
bool NoCollision(std::uint8_t*) {
    return false;
}
void SetParamA(std::uint8_t* record, std::uint32_t value) {
    Store(record + em::kCollisionParamA, value);
}
void SetParamB(std::uint8_t* record, std::uint32_t value) {
    Store(record + em::kCollisionParamB, value);
}
// The trail types have their own budget function in their row, so the default here serves the
// groups and the settings types.
std::uint32_t Budget(const std::uint8_t* record) {
    switch (Type(record)) {
        case 0:
        case 1:
        case 2:
            return 4;
        case 7:
        case 9:
            return 2;
        default:
            return 0;
    }
}
std::uint8_t* ColourOfTypeless(std::uint8_t*) {
    return nullptr;
}
// The offset is fixed at compile time so that each instance fits the row's plain function pointer;
// it must equal what ColourAt returns for the type.
template <std::uint32_t kAt>
std::uint8_t* ColourOf(std::uint8_t* particle) {
    return particle + kAt;
}

// The rows: particle types share the common columns; the family columns go to their family.
constexpr S_EMITTER_TYPE_ROW ParticleRow(void (*update)(std::uint8_t*, float, std::uint32_t),
                                         void (*draw)(std::uint8_t*, IEffectEngine*, CCamera*),
                                         std::uint8_t* (*colour)(std::uint8_t*)) {
    // The initialisers are matched to the row's fields by position alone. Neighbours with the same
    // signature, such as RegionAt and CollisionVolumeAt or the two parameter setters, could be
    // swapped and still compile.
    return {CommonBorn,
            EmitterTypeTable::EmitterCommand,
            CommonStart,
            update,
            draw,
            CommonPurge,
            CommonSelect,
            CommonRestart,
            CommonSetInside,
            CommonIsAlive,
            Budget,
            colour,
            RegionAt,
            CollisionVolumeAt,
            CollisionKind,
            CommonAcquirePool,
            CommonReleasePool,
            NoStamp,
            CommonRegionUpdate,
            NoBroadcast,
            CommonClearRuntime,
            NoClient,
            NoCollision,
            SetParamA,
            SetParamB};
}
// For types that hold no particles: acquiring a pool succeeds without taking memory, so it is not
// mistaken for a failed allocation, and the emitter is never reported alive.
constexpr S_EMITTER_TYPE_ROW SettingsRow() {
    return {NoBorn,
            SettingsEmitter::Command,
            SettingsEmitter::Start,
            NoUpdate,
            NoRegister,
            NoPurge,
            NoSelect,
            CommonRestart,
            CommonSetInside,
            NotAlive,
            Budget,
            ColourOfTypeless,
            NoAddress,
            NoAddress,
            NoKind,
            AcquireNothing,
            CommonReleasePool,
            NoStamp,
            NoRegionUpdate,
            NoBroadcast,
            CommonClearRuntime,
            NoClient,
            NoCollision,
            SetParamA,
            SetParamB};
}

// Sprites step their texture frame from birth on, and their render settings carry their size and colour.
constexpr S_EMITTER_TYPE_ROW SpriteRow() {
    S_EMITTER_TYPE_ROW row = ParticleRow(SpriteEmitter::Update, SpriteEmitter::Register, ColourOf<48>);
    row.born = SpriteEmitter::Born;
    row.command = SpriteEmitter::Command;
    return row;
}

// The chain's start stamps its band's draw into the template once the common start has run.
void ChainStart(std::uint8_t* record) {
    CommonStart(record);
    ChainEmitter::StampTemplate(record);
}
constexpr S_EMITTER_TYPE_ROW ChainRow() {
    S_EMITTER_TYPE_ROW row = ParticleRow(ChainEmitter::Update, ChainEmitter::Register, ColourOf<64>);
    row.born = ChainEmitter::Born;
    row.command = ChainEmitter::Command;
    row.start = ChainStart;
    row.stampDrawCallback = ChainEmitter::StampDrawCallback;
    return row;
}

// Trails step their samples from birth on, draw through the callback their start stamps, and carry their
// colour and width (type 6: segment length and head cap width) in their render settings.
void TrailStart(std::uint8_t* record) {
    CommonStart(record);
    TrailEmitter::StampTemplate(record);
}
// The colour accessor is passed in because the offset differs within the family: 84 for types 4
// and 5, 132 for type 6.
constexpr S_EMITTER_TYPE_ROW TrailRow(std::uint8_t* (*colour)(std::uint8_t*)) {
    S_EMITTER_TYPE_ROW row = ParticleRow(TrailEmitter::Update, TrailEmitter::Register, colour);
    row.born = TrailEmitter::Born;
    row.command = TrailEmitter::Command;
    row.start = TrailStart;
    row.vertexBudget = TrailEmitter::VertexBudget;
    row.stampDrawCallback = TrailEmitter::StampDrawCallback;
    return row;
}

// Meshes step and take their render settings as oriented sprites do; they hold the broadcast mesh container,
// and a copied record holds it once more.
void MeshClearRuntime(std::uint8_t* record) {
    CommonClearRuntime(record);
    MeshEmitter::HoldCopiedContainer(record);
}
constexpr S_EMITTER_TYPE_ROW MeshRow() {
    // Update, born and command come from the sprites, so a change to those functions also reaches
    // type 7; drawing alone goes to the mesh code.
    S_EMITTER_TYPE_ROW row = ParticleRow(SpriteEmitter::Update, MeshEmitter::Register, ColourOf<48>);
    row.born = SpriteEmitter::Born;
    row.command = SpriteEmitter::Command;
    row.broadcast = MeshEmitter::Broadcast;
    row.clearRuntime = MeshClearRuntime;
    return row;
}

// Groups answer for their children in most columns; type 8 alone has a colour.
constexpr S_EMITTER_TYPE_ROW SubEmitterRow(std::uint8_t* (*colour)(std::uint8_t*)) {
    return {SubEmitter::Born,
            SubEmitter::Command,
            SubEmitter::Start,
            SubEmitter::Update,
            SubEmitter::Register,
            SubEmitter::Purge,
            SubEmitter::SelectModifier,
            SubEmitter::RestartParticle,
            SubEmitter::SetInside,
            SubEmitter::IsAlive,
            Budget,
            colour,
            SubEmitter::RegionOf,
            SubEmitter::CollisionVolumeOf,
            SubEmitter::CollisionVolumeKind,
            SubEmitter::AcquirePool,
            SubEmitter::ReleasePool,
            NoStamp,
            SubEmitter::UpdateRegion,
            SubEmitter::Broadcast,
            SubEmitter::ClearRuntime,
            SubEmitter::SetCollisionClient,
            SubEmitter::HasCollision,
            SubEmitter::SetCollisionParamA,
            SubEmitter::SetCollisionParamB};
}

constexpr S_EMITTER_TYPE_ROW kCommonRow = ParticleRow(NoUpdate, NoRegister, ColourOfTypeless);

// The index is the type word itself, so the order is fixed: 0 to 2 sprites, 3 a group, 4 to 6
// trails, 7 meshes, 8 a group, 9 chains, 10 and 11 settings. The type switches in FrameStateAt,
// ColourAt and Budget rely on the same numbering.
const S_EMITTER_TYPE_ROW kRows[EmitterTypeTable::kTypeCount] = {
    SpriteRow(),
    SpriteRow(),
    SpriteRow(),
    SubEmitterRow(ColourOfTypeless),
    TrailRow(ColourOf<84>),
    TrailRow(ColourOf<84>),
    TrailRow(ColourOf<132>),
    MeshRow(),
    SubEmitterRow(ColourOf<48>),
    ChainRow(),
    SettingsRow(),
    SettingsRow(),
};

// Parameter id to attribute index, -1 for none.
constexpr std::int8_t kParameterSlots[34] = {9,  7,  -1, -1, 4,  28, 29, 30, 10, 31, 32, 36,
                                             37, 38, 39, -1, -1, -1, -1, -1, -1, -1, -1, 4,
                                             43, 44, 45, 21, 46, 47, 51, 52, 53, 54};
// Last valid index of kParameterSlots. It is the only bounds check on that table, so the two must
// grow together.
constexpr std::uint32_t kLastParameter = 33;
// This is byte 12 of the draw command that starts at template byte 32, so parameter 16 and the
// render settings' word12 change the same two bytes.
constexpr std::uint32_t kTemplateWord = 44;

// Colour bytes are stored blue, green, red, alpha: channel c (red, green, blue, alpha) sits at 2, 1, 0, 3.
std::uint32_t ChannelByte(int c) {
    return c == 3 ? 3u : static_cast<std::uint32_t>(2 - c);
}


// Rescales channel c of every live particle from the old template byte to the new one.
void RescaleChannel(std::uint8_t* record, int c, std::uint8_t oldByte, std::uint8_t newByte) {
    // The type must have a colour; SetEmitterParameter returns before calling this when ColourAt
    // gives 0.
    const std::uint32_t colour = ColourAt(Type(record));
    const std::int32_t f = SlotOffset(record, effect_format::slot::kRed + c);
    // The second float copy of the channel, attributes 51 to 54, is the one that parameter ids 30
    // to 33 write directly. It is only looked up when the first copy exists.
    const std::int32_t g = f >= 0 ? SlotOffset(record, 51 + c) : -1;
    // The 0 is a placeholder that keeps the division defined; with an old byte of 0 the loop below
    // does not use the ratio.
    const float ratio = oldByte != 0 ? static_cast<float>(newByte) / static_cast<float>(oldByte) : 0.0f;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
        std::uint8_t& byte = particle[colour + ChannelByte(c)];
        if (oldByte != 0) {
            // Keeps a particle's own fade in proportion to the template and rounds down: with the
            // template going from 255 to 128, a particle at 100 becomes 12800 / 255 = 50.
            byte = static_cast<std::uint8_t>(byte * newByte / oldByte);
        } else {
            // There is no ratio from an old value of 0, so all live particles take the new byte as
            // it is and their float copies take its ChannelFloat.
            byte = newByte;
        }
        for (const std::int32_t at : {f, g}) {
            if (at < 0) continue;
            const float v =
                oldByte != 0 ? Load<float>(particle + at) * ratio : EmitterTypeTable::ChannelFloat(newByte);
            Store(particle + at, v);
        }
    });
}

// Decides whether byte 14 of the draw command holds an alpha level or a plain offset level. Modes
// 23 to 25 must match the whole word, while 146 to 149 match on the low byte alone: 0x0192
// qualifies and 0x0117 does not. The write and the read must use this same test.
bool IsLevelMode(std::uint16_t mode) {
    const std::uint8_t low = mode & 0xFF;
    return mode == 23 || mode == 24 || mode == 25 || (low >= 146 && low <= 149);
}

// Render settings: level (int, float), then 16-bit values for draw command words 8 and 12.
struct RenderSettings {
    // Counts only outside the level modes. Values from -16 to 239 survive the trip through the
    // stored byte, which holds the level plus 16.
    std::int32_t level;
    // Counts only in the level modes, where 0.0 to 2.0 spans the AlphaLevels table.
    float levelFloat;
    std::uint16_t word8;
    // The struct passes through EmitterCommand as an untyped pointer, so its 16-byte layout is a
    // contract with the caller and the padding must stay.
    std::uint16_t pad0;
    std::uint16_t word12;
    std::uint16_t pad1;
};

void WriteRenderSettings(std::uint8_t* record, const RenderSettings& in) {
    // Only the template changes, so new settings show on particles emitted afterwards; live ones
    // keep the command they were born with.
    std::uint8_t* command = const_cast<std::uint8_t*>(particle_data::TemplateAt(record, 32));
    const std::uint16_t mode = Load<std::uint16_t>(command + 10);
    if (IsLevelMode(mode)) {
        const float scaled = in.levelFloat * 10.0f;
        // Truncates to a whole step: 1.25 gives 12 and alpha 153. Zero, negative values and NaN
        // all fail the comparison and become level 0.
        int i = scaled > 0.0f ? static_cast<int>(scaled) : 0;
        // The bound must be tested before the lookup, since the table ends at index 20.
        command[14] = i >= 20 ? 255 : AlphaLevels[i];
    } else {
        command[14] = static_cast<std::uint8_t>(in.level + 16);
    }
    Store(command + 8, in.word8);
    Store(command + 12, in.word12);
}

void ReadRenderSettings(std::uint8_t* record, RenderSettings* out) {
    const std::uint8_t* command = particle_data::TemplateAt(record, 32);
    const std::uint16_t mode = Load<std::uint16_t>(command + 10);
    if (IsLevelMode(mode)) {
        // The field that does not apply gets a marker, 0x7FFFFFFF here and -1.0 in the other
        // branch, so the caller can tell which one to use.
        out->level = 0x7FFFFFFF;
        out->levelFloat = 0.0f;
        for (int i = 0; i < 21; ++i) {
            // A byte that matches no entry leaves the level at 0.0. A level that was truncated on
            // writing comes back as its step, so 1.25 reads as 1.2.
            if (AlphaLevels[i] == command[14]) {
                out->levelFloat = static_cast<float>(i) / 10.0f;
                break;
            }
        }
    } else {
        out->levelFloat = -1.0f;
        out->level = command[14] - 16;
    }
    out->word8 = Load<std::uint16_t>(command + 8);
    out->word12 = Load<std::uint16_t>(command + 12);
}

}  // namespace

// Smallest stride that covers the offsets this code touches for a type. For type 0 the candidates
// are 48, 96 + 16 = 112 and 48 + 4 = 52, so 112 wins; for type 9 it is 208 + 16 = 224. A smaller
// stride would let ageing or colour writes reach into the next slot.
std::uint32_t EmitterTypeTable::MinParticleSize(std::uint32_t type) {
    // The draw command's words up to byte 48 are what the render settings address.
    constexpr std::uint32_t kDrawCommandEnd = 48;
    // Group particles hold their transform block and emission states.
    if (type == 3) return effect_format::group::kMinParticle3;
    if (type == 8) return effect_format::group::kMinParticle8;
    std::uint32_t size = IsParticleType(type) ? kDrawCommandEnd : em::kParticleHeadSize;
    if (FrameStateAt(type) != 0) size = std::max(size, FrameStateAt(type) + 16);
    if (ColourAt(type) != 0) size = std::max(size, ColourAt(type) + 4);
    return size;
}

std::uint32_t EmitterTypeTable::ColourOffset(std::uint32_t type) {
    return ColourAt(type);
}

const S_EMITTER_TYPE_ROW& EmitterTypeTable::CommonRow() {
    return kCommonRow;
}

// Gives the plain table entry, even for ids that SetEmitterParameter handles itself: id 11 returns
// 36 here. Ids above 33 return -1, like the unmapped ones.
std::int32_t EmitterTypeTable::ParameterSlot(std::uint32_t id) {
    return id <= kLastParameter ? kParameterSlots[id] : -1;
}

// An out-of-range type falls back to row 0, the sprites, so the lookup stays inside the table
// whatever the record holds.
const S_EMITTER_TYPE_ROW& EmitterTypeTable::Row(std::uint32_t type) {
    return kRows[type < kTypeCount ? type : 0];
}
const S_EMITTER_TYPE_ROW& EmitterTypeTable::RowOf(const std::uint8_t* record) {
    return Row(Type(record));
}

S_PARTICLE_BLOCK* EmitterTypeTable::FirstBlock(const std::uint8_t* record) {
    return PointerAt<S_PARTICLE_BLOCK>(record + em::kFirstBlock);
}
S_PARTICLE_BLOCK* EmitterTypeTable::NextBlock(S_PARTICLE_BLOCK* block) {
    return ParticleBlockList::Next(block);
}
// Null when nothing in the block lives, since the live chain offset is then 0.
std::uint8_t* EmitterTypeTable::FirstLive(S_PARTICLE_BLOCK* block) {
    return Slot(block, block->liveSlotChain);
}
std::uint8_t* EmitterTypeTable::NextParticle(const std::uint8_t* particle) {
    return PointerAt<std::uint8_t>(particle + em::kParticleNext);
}

// From here to UpdateRegion the calls only forward to the row. The type word is read again on
// every call, so a record must not change type while it holds blocks laid out for the old one.
void EmitterTypeTable::Broadcast(std::uint8_t* record, std::uintptr_t value) {
    RowOf(record).broadcast(record, value);
}
void EmitterTypeTable::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    RowOf(record).registerDraws(record, engine, camera);
}
void EmitterTypeTable::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    RowOf(record).command(record, code, in, out);
}
bool EmitterTypeTable::IsAlive(std::uint8_t* record) {
    return RowOf(record).isAlive(record);
}
bool EmitterTypeTable::AcquirePool(std::uint8_t* record, IMemoryAllocator* allocator) {
    return RowOf(record).acquirePool(record, allocator);
}
void EmitterTypeTable::ReleasePool(std::uint8_t* record, IMemoryAllocator* allocator) {
    RowOf(record).releasePool(record, allocator);
}
void EmitterTypeTable::ClearRuntime(std::uint8_t* record) {
    RowOf(record).clearRuntime(record);
}
bool EmitterTypeTable::HasCollision(std::uint8_t* record) {
    return RowOf(record).hasCollision(record);
}
void EmitterTypeTable::UpdateRegion(std::uint8_t* record, IModelAttachment* const* slots,
                                    std::uint32_t slotCount, float dt) {
    RowOf(record).updateRegion(record, slots, slotCount, dt);
}

// Standalone blocks are kept and laid out afresh at their own capacity; pool blocks go back and
// TakeSlot fetches new ones when needed. All particles are gone before the row's start runs.
void EmitterTypeTable::ResetEmitter(std::uint8_t* record) {
    DropParticleBodies(record);
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr;) {
        // Read before the release, which unlinks and frees the block.
        S_PARTICLE_BLOCK* next = NextBlock(block);
        if (IsStandalone(block)) {
            LayOut(record, block, block->slotCapacity);
        } else {
            ReleaseBlock(record, block);
        }
        block = next;
    }
    Store<std::uint32_t>(record + em::kRuntimeWord, 0);
    RowOf(record).start(record);
    // Set last, so a modifier selection during start goes through CommonStart alone. The flags are
    // loaded again here so that changes made by start are kept.
    SetFlags(record, Flags(record) | em::kFlagStarted);
}

// Goes from the record's owning table to its effect and on to the container. Both outputs are
// written first, so a record without an effect or container yields null and 0.
void EmitterTypeTable::ContainerSlots(const std::uint8_t* record, IModelAttachment* const** slots,
                                      std::uint32_t* slotCount) {
    *slots = nullptr;
    *slotCount = 0;
    // The validator holds every record's owning table to the image itself.
    const std::uint8_t* table = Follow(record + em::kOwnerTable);
    const CParticleEffect* effect = table != nullptr ? CParticleEffect::OwnerOfTable(table) : nullptr;
    if (effect == nullptr || effect->container == nullptr) return;
    *slots = effect->container->attachments;
    *slotCount = CEffectContainer::kAttachmentSlotCount;
}

void EmitterTypeTable::EmitterTick(std::uint8_t* record, float dt, std::uint32_t flags) {
    // A stopped emitter skips region and update but still reaches the block check below, so it can
    // give back storage it no longer uses.
    if ((Flags(record) & em::kFlagRunning) != 0) {
        // With the flag a region follows the container first; groups move theirs in their own update.
        if (flags != 0 && !SubEmitter::IsGroup(Type(record))) {
            IModelAttachment* const* slots = nullptr;
            std::uint32_t slotCount = 0;
            ContainerSlots(record, &slots, &slotCount);
            RowOf(record).updateRegion(record, slots, slotCount, dt);
        }
        RowOf(record).update(record, dt, flags);
    }
    // Counted after the update, because particles killed there are what leaves a block empty.
    std::uint32_t freeSlots = 0;
    S_PARTICLE_BLOCK* empty = nullptr;
    std::uint32_t blocks = 0;
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr; block = NextBlock(block)) {
        ++blocks;
        freeSlots += block->slotCapacity - block->liveSlots;
        // The last empty pool block in the list becomes the candidate, so one tick releases at
        // most one block. Standalone blocks are never candidates.
        if (block->liveSlots == 0 && !IsStandalone(block)) empty = block;
    }
    if (empty == nullptr) return;
    // Half a block of hysteresis: a steady emitter keeps its spare block.
    const std::uint32_t othersFree = freeSlots - empty->slotCapacity;
    // With a capacity of 64, the empty block stays while the others have 32 free slots and goes
    // once they have 33. A sole empty block goes at once, and TakeSlot draws a new one from the
    // pool at the next emission.
    if (blocks == 1 || empty->slotCapacity < 2 * othersFree) ReleaseBlock(record, empty);
}

// Passes over the standalone blocks at the front of the list, then releases everything from the
// first pool block on, live particles included. Groups repeat this for their children.
void EmitterTypeTable::ReleaseOneBlock(std::uint8_t* record) {
    S_PARTICLE_BLOCK* block = FirstBlock(record);
    while (block != nullptr && IsStandalone(block)) block = NextBlock(block);
    while (block != nullptr) {
        S_PARTICLE_BLOCK* next = NextBlock(block);
        ReleaseBlock(record, block);
        block = next;
    }
    if (SubEmitter::IsGroup(Type(record))) {
        for (std::uint32_t i = 0; i < SubEmitter::ChildCount(record); ++i)
            ReleaseOneBlock(SubEmitter::Child(record, i));
    }
}

void EmitterTypeTable::DropParticleBodies(std::uint8_t*) {
    // Bodies exist only with a collision service, which nothing installs.
}

// Adds to the caller's totals without clearing them, which lets the recursion into children share
// them; the caller must zero both first. The count is of live particles, the bytes are those of
// whole blocks.
void EmitterTypeTable::CountCapacity(std::uint8_t* record, std::uint32_t* count, std::uint32_t* bytes) {
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr; block = NextBlock(block)) {
        *count += block->liveSlots;
        *bytes += block->size;
    }
    if (SubEmitter::IsGroup(Type(record))) {
        for (std::uint32_t i = 0; i < SubEmitter::ChildCount(record); ++i)
            CountCapacity(SubEmitter::Child(record, i), count, bytes);
    }
}

// For a group the sum takes in its own particles and those of its children at every depth.
std::uint32_t EmitterTypeTable::CountParticles(std::uint8_t* record) {
    std::uint32_t live = 0;
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr; block = NextBlock(block))
        live += block->liveSlots;
    if (SubEmitter::IsGroup(Type(record))) {
        for (std::uint32_t i = 0; i < SubEmitter::ChildCount(record); ++i)
            live += CountParticles(SubEmitter::Child(record, i));
    }
    return live;
}

// Returns a slot linked into a live list but with old bytes in its body, so the caller must copy
// the template next. Null means the type has no particles or there is no room and no way to grow.
std::uint8_t* EmitterTypeTable::TakeSlot(std::uint8_t* record) {
    const std::uint32_t stride = Stride(record);
    if (stride == 0 || !IsParticleType(Type(record))) return nullptr;
    const std::uint32_t flags = Flags(record);
    const bool growPool = (flags & em::kFlagGrowPool) != 0;
    // Growing from the pool wins when both flags are set.
    const bool growStandalone = !growPool && (flags & em::kFlagGrowStandalone) != 0;
    // The first block is drawn on demand, here from the pool even if later growth is standalone.
    // Without a pool the emission fails and the record stays unchanged.
    if (FirstBlock(record) == nullptr) {
        S_PARTICLE_BLOCK* block = FromPool(record);
        if (block == nullptr) return nullptr;
        LayOut(record, block, CapacityOf(record, block, growPool || growStandalone));
        SetBlockField(record, em::kFirstBlock, block);
    }
    S_PARTICLE_BLOCK* last = nullptr;
    for (S_PARTICLE_BLOCK* block = FirstBlock(record); block != nullptr; block = NextBlock(block)) {
        // Earlier blocks are refilled first, so blocks further back can drain and be released by
        // EmitterTick.
        if (block->freeSlotChain != 0) return TakeFrom(record, block);
        last = block;
    }
    S_PARTICLE_BLOCK* grown = nullptr;
    if (growPool) {
        grown = FromPool(record);
        if (grown != nullptr) LayOut(record, grown, CapacityOf(record, grown, true));
    } else if (growStandalone) {
        // The record keeps no allocator, so the one behind the first block is used for the new
        // block too.
        const S_PARTICLE_POOL_HEADER* header = EffectBuddyPool::FindHeader(FirstBlock(record));
        const auto count = static_cast<std::uint32_t>(CountProduct(record));
        grown = header != nullptr ? EffectBuddyPool::CreateStandaloneBlock(header->allocator, stride, count)
                                  : nullptr;
        if (grown != nullptr) LayOut(record, grown, count);
    }
    // Reached with null when no growth flag is set or when the allocation failed; the existing
    // blocks are untouched either way.
    if (grown == nullptr) return nullptr;
    // Appended at the end, so the first-block field stays valid and the new block is found last by
    // later searches.
    ParticleBlockList::Append(last, grown);
    return TakeFrom(record, grown);
}

// Order matters: the template gives the defaults, the spawn program overwrites some of them, and
// born then ages the finished particle. Null means no slot could be had.
std::uint8_t* EmitterTypeTable::EmitOne(std::uint8_t* record, std::uint8_t* instance, const S_MATRIX44& m,
                                        const S_VECTOR4& p, S_EFFECT_TRANSFORM* transform, float timeOffset) {
    std::uint8_t* particle = TakeSlot(record);
    if (particle == nullptr) return nullptr;
    CopyTemplate(record, particle);
    if (const std::uint8_t* program = FindSpawnProgram(record))
        RunSpawnProgram(program, record, particle, {instance, &m, &p, transform});
    const std::int32_t counter = SlotOffset(record, 57);
    if (counter >= 0) Store<std::uint32_t>(particle + counter, 0);
    // Born may already kill the particle and put its slot back on the free chain; the counter
    // write below then touches only the slot's body, not its links.
    RowOf(record).born(record, particle, timeOffset);
    if (counter >= 0) {
        S_PARTICLE_BLOCK* first = FirstBlock(record);
        // Within the first block this grows by one from slot to slot, so neighbours read
        // successive table entries and the pattern repeats after 256 slots.
        const auto index = static_cast<std::uint64_t>(particle - first->Bytes()) / Stride(record);
        Store<std::uint32_t>(particle + counter, EffectPermutationTable[index % 256]);
    }
    return particle;
}

// The particle must be live in the given block. Passing another block, or killing a particle
// twice, would corrupt both chains and the live count.
std::uint32_t EmitterTypeTable::KillParticle(std::uint8_t* record, std::uint8_t* particle,
                                             S_PARTICLE_BLOCK* block) {
    const std::int32_t owner = SlotOffset(record, effect_format::slot::kOwner);
    if (owner >= 0) {
        if (std::uint8_t* reference = PointerAt<std::uint8_t>(particle + owner)) {
            // Gives back this particle's share in its owner's count. The pointer is cleared right
            // after, so the same share cannot be given back twice.
            Store(reference + 8, Load<std::uint32_t>(reference + 8) - 1);
            Store<std::uint8_t*>(particle + owner, nullptr);
        }
    }
    std::uint8_t* previous = Previous(particle);
    std::uint8_t* next = NextParticle(particle);
    if (previous != nullptr) {
        SetNext(previous, next);
    } else {
        // Without a previous particle this one was the head, so the block's chain must move on to
        // the next, or to 0 if it was the last.
        block->liveSlotChain = OffsetIn(block, next);
    }
    if (next != nullptr) SetPrevious(next, previous);
    SetPrevious(particle, nullptr);
    // Pushed onto the front, so the slot freed last is reused first. The old next pointer was
    // saved above, because this overwrites it.
    SetNext(particle, Slot(block, block->freeSlotChain));
    block->freeSlotChain = OffsetIn(block, particle);
    SetState(particle, 0);
    --block->liveSlots;
    return 0xFFFF;
}

// False from the first step means the particle is dead and its slot is free again, so neither the
// region nor the caller may touch it. The region runs last and therefore sees the position the
// modifier left.
bool EmitterTypeTable::AgeParticle(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block,
                                   float dt) {
    if (!AgeParticleBeforeRegion(record, particle, block, dt)) return false;
    if (auto* region = reinterpret_cast<S_PARTICLE_REGION*>(RowOf(record).regionOf(record)))
        return ApplyParticleRegion(region, record, particle, block);
    return true;
}

bool EmitterTypeTable::AgeParticleBeforeRegion(std::uint8_t* record, std::uint8_t* particle,
                                               S_PARTICLE_BLOCK* block, float dt) {
    const std::uint32_t type = Type(record);
    const std::uint32_t frame = FrameStateAt(type);
    const std::uint32_t flags2 = Load<std::uint32_t>(record + em::kFlags2);
    if (frame != 0) {
        const float age = Load<float>(particle + frame + 12) + dt;
        Store(particle + frame + 12, age);
        // With a life of 1.0 the particle dies from an age of about 0.999988, so rounding in the
        // summed time steps does not keep it for one more frame. Without the flag the age just
        // runs on.
        if ((flags2 & em::kFlag2KillAtEnd) != 0 && Load<float>(particle + frame + 8) <= age * kLifeMargin) {
            KillParticle(record, particle, block);
            return false;
        }
    }
    if (particle_modules::Count(record) != 0) {
        particle_modules::ApplyAll(record, particle, dt);
        const std::uint32_t colour = ColourAt(type);
        // Tested right after the modules have run, so a record without modules does not lose
        // particles to low alpha.
        if ((flags2 & em::kFlag2KillTransparent) != 0 && colour != 0 &&
            particle[colour + 3] < kTransparentAlpha) {
            KillParticle(record, particle, block);
            return false;
        }
    }
    S_PARTICLE_MODIFIER* modifier = ModifierOf(record);
    // Particles killed above never get here, so the modifier does not run on a slot that is back
    // on the free chain.
    if (modifier != nullptr && (Load<std::uint16_t>(particle + em::kParticleState) & kStateNoModifier) == 0) {
        modifier->Apply(record, particle, dt);
        MoveParticleBody(record, particle);
    }
    return true;
}

// The low byte of the code is the operation and the next byte tells writing from reading: 0x9506
// sets a parameter, while 0x0006 reads it into the same structure. Unknown operations are ignored.
void EmitterTypeTable::EmitterCommand(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    const std::uint32_t operation = code & 0xFF;
    const bool writes = ((code >> 8) & 0xFF) == 0x95;
    switch (operation) {
        case 0:
            // A null input counts as zero and stops the emitter.
            SetFlags(record, in != nullptr && Load<std::uint32_t>(static_cast<const std::uint8_t*>(in)) != 0
                                 ? Flags(record) | em::kFlagRunning
                                 : Flags(record) & ~em::kFlagRunning);
            break;
        case 1:
            ResetEmitter(record);
            break;
        case 6:
            if (in == nullptr) break;
            if (writes) {
                SetEmitterParameter(record, static_cast<S_EFFECT_PARAMETER*>(in));
            } else {
                GetEmitterParameter(record, static_cast<S_EFFECT_PARAMETER*>(in));
            }
            break;
        case 8:
        case 9:
            if (in != nullptr) {
                // Function and object are handle-table indexes; value follows.
                std::memcpy(record + (operation == 8 ? em::kCallbackA : em::kCallbackB), in, 16);
                // Only the first callback takes part in choosing the modifier row, so a change to
                // the second needs no new selection.
                if (operation == 8) RowOf(record).selectModifier(record);
            }
            break;
        case 10:
            if (in != nullptr) {
                const auto* words = static_cast<const std::uint32_t*>(in);
                if (words[0] == 1) RowOf(record).setCollisionParamA(record, words[1]);
                if (words[0] == 2) RowOf(record).setCollisionParamB(record, words[1]);
            }
            break;
        case 12:
            // Without particles there is no template whose draw command could be written.
            if (in != nullptr && Stride(record) != 0)
                WriteRenderSettings(record, *static_cast<const RenderSettings*>(in));
            break;
        case 13:
            if (out != nullptr && Stride(record) != 0)
                ReadRenderSettings(record, static_cast<RenderSettings*>(out));
            break;
        default:
            break;
    }
}

// Answers ids 11 to 16 from the template; for others the parameter's word is left as it came. The
// colour test covers id 16 too, although that id reads the word at 44.
void EmitterTypeTable::GetEmitterParameter(std::uint8_t* record, S_EFFECT_PARAMETER* parameter) {
    const std::uint32_t colour = ColourAt(Type(record));
    if (colour == 0 || Stride(record) == 0) return;
    const std::uint8_t* tpl = particle_data::TemplateAt(record, static_cast<std::int32_t>(colour));
    const std::uint32_t id = parameter->id;
    if (id >= 11 && id <= 14) {
        // Ids 11 to 14 are red, green, blue and alpha, so id 11 reads byte 2 of the stored colour
        // and id 14 reads byte 3.
        parameter->word = tpl[ChannelByte(static_cast<int>(id - 11))];
    } else if (id == 15) {
        parameter->word = Load<std::uint32_t>(tpl);
    } else if (id == 16) {
        parameter->word = Load<std::uint16_t>(particle_data::TemplateAt(record, kTemplateWord));
    }
}

// Turns a byte into a multiple of 1/4096, rounded up: 0 gives 0, 255 gives exactly 1.0 and 128
// gives 2057 / 4096, about 0.5022.
float EmitterTypeTable::ChannelFloat(std::uint8_t value) {
    return std::floor((value * 4096.0f + 254.0f) / 255.0f) / 4096.0f;
}

// Writes one 32-bit value into an attribute of the live particles and leaves the template alone,
// so later particles start from their own values. Nothing happens if the id has no slot or the
// record lacks the attribute.
void EmitterTypeTable::WriteParameterSlot(std::uint8_t* record, std::int32_t slot,
                                          S_EFFECT_PARAMETER* parameter) {
    const std::int32_t at = slot >= 0 ? SlotOffset(record, slot) : -1;
    if (at < 0) return;
    std::uint32_t raw;
    if (parameter->provider != nullptr && parameter->size == 4 && parameter->kind == 1) {
        parameter->provider(parameter, &raw);
    } else if (parameter->kind != 0) {
        raw = parameter->word;
    } else {
        // Kind 0 carries a signed integer for a float attribute: word 3 is stored as 3.0 and
        // 0xFFFFFFFF as -1.0. The other kinds store their bits unchanged.
        const auto f = static_cast<float>(static_cast<std::int32_t>(parameter->word));
        std::memcpy(&raw, &f, 4);
    }
    ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) { Store(particle + at, raw); });
}

void EmitterTypeTable::SetEmitterParameter(std::uint8_t* record, S_EFFECT_PARAMETER* parameter) {
    const std::uint32_t id = parameter->id;
    // The id test also guards the kParameterSlots lookup at the end, which has no check of its
    // own.
    if (id > kLastParameter || Stride(record) == 0) return;
    const std::uint32_t colour = ColourAt(Type(record));
    // For a type without colour this points at the template's head, so the branches that write
    // through it must test the colour offset first.
    auto* tpl =
        const_cast<std::uint8_t*>(particle_data::TemplateAt(record, static_cast<std::int32_t>(colour)));
    if (id >= 11 && id <= 14) {
        if (colour == 0) return;
        const int c = static_cast<int>(id - 11);
        const std::uint8_t old = tpl[ChannelByte(c)];
        const std::uint8_t value = parameter->GetColorByte();
        tpl[ChannelByte(c)] = value;
        // The old byte has to be saved before the template is overwritten, because live particles
        // are scaled by the ratio of the two.
        RescaleChannel(record, c, old, value);
    } else if (id == 15) {
        if (colour == 0) return;
        std::uint8_t old[4];
        // All four old bytes are copied out first; the store replaces them at once, and each
        // channel then needs its own old and new value.
        std::memcpy(old, tpl, 4);
        Store(tpl, parameter->GetRaw());
        for (int c = 0; c < 4; ++c) RescaleChannel(record, c, old[ChannelByte(c)], tpl[ChannelByte(c)]);
    } else if (id == 16) {
        auto* word = const_cast<std::uint8_t*>(particle_data::TemplateAt(record, kTemplateWord));
        const std::uint16_t old = Load<std::uint16_t>(word);
        const std::uint16_t value = parameter->GetShort();
        Store(word, value);
        // Wraps modulo 65,536, so lowering works as well: from 10 to 7 the delta is 65,533, and a
        // particle at 12 becomes 9. Each particle thus keeps its distance from the template.
        const auto delta = static_cast<std::uint16_t>(value - old);
        ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
            Store(particle + kTemplateWord,
                  static_cast<std::uint16_t>(Load<std::uint16_t>(particle + kTemplateWord) + delta));
        });
    } else {
        // The remaining ids have no template byte of their own here; unmapped ones carry -1, which
        // WriteParameterSlot ignores.
        WriteParameterSlot(record, kParameterSlots[id], parameter);
    }
}

void EmitterTypeTable::CreateParticleBody(std::uint8_t*, std::uint8_t*) {
    // Nothing installs the collision service and registry; without both there are no bodies.
}

// Called after the modifier because that step may have moved the particle; with no bodies there is
// nothing to carry along.
void EmitterTypeTable::MoveParticleBody(std::uint8_t*, std::uint8_t*) {}

}  // namespace zuno
