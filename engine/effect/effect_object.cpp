/*
 * Builds, copies, drives and destroys an effect whose header and containers share one allocation.
 * Load and Clone both start from Allocate, fill the containers one by one and, on a failure, pass
 * the half-filled object to Destroy, which does not look at the reference count. Normal
 * destruction runs from Release through Destroy and the destructor into TearDown. Most other
 * methods loop over the containers or their emitters to pass on a setting or a command, so they do
 * nothing on an object without containers.
 */
#include "engine/effect/effect_object.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particle_effect.h"

namespace zuno {

namespace {

namespace fmt = effect_format;
constexpr S_ALLOCATION_INFO kEffectTag = {9, 0};
constexpr std::size_t kContainerAlign = alignof(CEffectContainer);
// Rounds the header up to a multiple of the container's alignment, so that the first container
// behind it is aligned. With an alignment of 16, a header of 100 bytes would give (100 + 15) & ~15
// = 112.
constexpr std::size_t kHeaderSize = (sizeof(CEffectObject) + kContainerAlign - 1) & ~(kContainerAlign - 1);

IMemoryAllocator* OrDefault(IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    CDX9System* engine = CDX9System::GetSystem();
    return engine != nullptr ? engine->GetAllocator() : nullptr;
}

std::uint32_t Word(const std::uint8_t* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof(w));
    return w;
}

}  // namespace

// The index is not checked, so it must be below the allocated count. Allocate calls this to
// construct the containers before containerCount is set.
CEffectContainer* CEffectObject::GetContainer(std::uint32_t i) const {
    auto* base = reinterpret_cast<std::uint8_t*>(const_cast<CEffectObject*>(this)) + kHeaderSize;
    return reinterpret_cast<CEffectContainer*>(base) + i;
}

// The object comes back with its containers constructed but not filled and its reference count
// still 0; Load and Clone set the count to 1 once they succeed. From here on Destroy can run at
// any point, because the allocator, the container count and the containers are in place.
CEffectObject* CEffectObject::Allocate(IMemoryAllocator* from, std::uint32_t count) {
    if (from == nullptr || count > fmt::kMaxCount) return nullptr;
    const std::size_t bytes = kHeaderSize + std::size_t{count} * sizeof(CEffectContainer);
    void* memory = from->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), 16, &kEffectTag);
    if (memory == nullptr) return nullptr;
    auto* object = new (memory) CEffectObject();
    object->allocator = from;
    for (std::uint32_t i = 0; i < count; ++i) new (object->GetContainer(i)) CEffectContainer();
    object->containerCount = count;
    return object;
}

CEffectObject* CEffectObject::Load(IInputStream* stream, IMemoryAllocator* from, S_PARTICLE_BLOCK* pool) {
    std::uint8_t head[fmt::kHeadEntryOffset];
    if (stream->Read(head, 0, sizeof(head)) != sizeof(head)) return nullptr;
    if (Word(head + fmt::kHeadMagic) != fmt::kMagic || Word(head + fmt::kHeadVersion) != fmt::kVersion)
        return nullptr;
    const std::uint32_t count = Word(head + fmt::kHeadContainerCount);
    // A stream that knows its length refuses more containers than it can hold before anything is allocated.
    const std::uint64_t remaining = stream->GetRemaining();
    // The product is formed in 64 bits, so a huge count from the file cannot wrap to a small one
    // and pass. A stream of unknown length is bounded only by the limit in Allocate.
    if (remaining != IInputStream::kUnknownRemaining &&
        std::uint64_t{count} * fmt::kContainerFixedSize > remaining) {
        return nullptr;
    }
    CEffectObject* object = Allocate(OrDefault(from), count);
    if (object == nullptr) return nullptr;

    std::uint32_t entry = 0;
    // An entry below kHeadSize is refused, since the subtraction in the next step would wrap. An
    // entry of kHeadSize + 8 skips 8 bytes, and exactly kHeadSize skips none.
    bool ok = stream->Read(&entry, 0, sizeof(entry)) == sizeof(entry) && entry >= fmt::kHeadSize;
    if (ok && entry > fmt::kHeadSize) ok = stream->Skip(entry - fmt::kHeadSize) == entry - fmt::kHeadSize;
    for (std::uint32_t i = 0; ok && i < object->containerCount; ++i) {
        ok = object->GetContainer(i)->Read(stream, object->allocator, pool);
    }
    if (!ok) {
        object->Destroy();
        return nullptr;
    }
    object->refCount = 1;
    object->flags &= ~kFlag10;
    object->flags |= (Word(head + fmt::kHeadFlags) >> fmt::kHeadFlagShift) & fmt::kHeadFlagMask;
    object->RefreshCollisionFlag();
    object->flags &= ~kFlag40;
    return object;
}

// Flags are copied whole, so the collision bit is carried over, not recomputed. The list links are
// not copied: the clone is on no list until its owner links it.
CEffectObject* CEffectObject::Clone(IMemoryAllocator* from, S_PARTICLE_BLOCK* pool) {
    CEffectObject* copy = Allocate(OrDefault(from), containerCount);
    if (copy == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        if (!copy->GetContainer(i)->CopyFrom(*GetContainer(i), copy->allocator, pool)) {
            copy->Destroy();
            return nullptr;
        }
    }
    copy->flags = flags;
    copy->refCount = 1;
    copy->SetTextureList(textureList);
    return copy;
}

// The new list gains its reference before the old one loses its own, so binding the list that is
// already bound cannot drop it to zero in between. Null unbinds.
void CEffectObject::SetTextureList(CCountedResource* list) {
    if (list != nullptr) list->AddRef();
    CCountedResource* previousList = textureList;
    textureList = list;
    if (previousList != nullptr) previousList->Release();
}

// The order matters: the broadcast needs live emitters, and ReleaseEmitters needs containers that
// are not yet destructed. Unlinking repairs the neighbours only, so an owner whose head pointer is
// this object must move it itself.
void CEffectObject::TearDown() {
    if (tornDown) return;
    tornDown = true;
    Broadcast(0);
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
    next = previous = nullptr;
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        CEffectContainer* container = GetContainer(i);
        container->ClearCollisionClients();
        container->ReleaseEmitters();
    }
    SetTextureList(nullptr);
    // The containers were made with placement new inside the object's own block, so their
    // destructors are called by hand and their memory goes with the header's.
    for (std::uint32_t i = 0; i < containerCount; ++i) GetContainer(i)->~CEffectContainer();
}

CEffectObject::~CEffectObject() {
    TearDown();
}

void CEffectObject::Destroy() {
    IMemoryAllocator* from = allocator;
    this->~CEffectObject();
    from->Free(this);
}

void CEffectObject::Broadcast(std::uintptr_t value) {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        const CEffectContainer* container = GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->Broadcast(value);
    }
}

std::uint32_t CEffectObject::CountParticles() const {
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        const CEffectContainer* container = GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) {
            if (container->emitters[e]->kind == CEffect::kKindParticle) {
                total += static_cast<const CParticleEffect*>(container->emitters[e])->CountParticles();
            }
        }
    }
    return total;
}

std::uint8_t* CEffectObject::GetFirstParentEmitter() const {
    if (containerCount == 0 || GetContainer(0)->emitterCount == 0) return nullptr;
    CEffect* first = GetContainer(0)->emitters[0];
    if (first->kind != CEffect::kKindParticle) return nullptr;
    auto* particles = static_cast<CParticleEffect*>(first);
    if (particles->Count(CParticleEffect::kRecords) == 0) return nullptr;
    std::uint8_t* record = particles->Item(CParticleEffect::kRecords, 0);
    const std::uint32_t type = Word(record + fmt::table::kRecordTypeWord);
    return type == 3 || type == 8 ? record : nullptr;
}

void CEffectObject::RefreshCollisionFlag() {
    bool any = false;
    for (std::uint32_t i = 0; i < containerCount && !any; ++i) any = GetContainer(i)->HasCollisionClient();
    // Changes this one bit and leaves the rest: 0x43 becomes 0x63 with a client, and 0x63 becomes
    // 0x43 without.
    flags = any ? flags | kHasCollisionClient : flags & ~kHasCollisionClient;
}

// Returns a local copy of the count, since the object is gone after Destroy; a caller that gets 0
// or less must not use the pointer again.
std::int32_t CEffectObject::Release() {
    const std::int32_t left = --refCount;
    if (left <= 0) Destroy();
    return left;
}

void CEffectObject::StopEmitters() {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        const CEffectContainer* container = GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->StartFade();
    }
}

void CEffectObject::SetComponentMatrices(const S_MATRIX44& matrix) {
    for (std::uint32_t i = 0; i < containerCount; ++i) GetContainer(i)->localMatrix = matrix;
}

void CEffectObject::SetParentAttachment(IModelAttachment* parent, std::int32_t index) {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        GetContainer(i)->parent = parent;
        GetContainer(i)->attachPointOffset = index;
    }
}

void CEffectObject::SetSecondAttachment(IModelAttachment* attachment) {
    for (std::uint32_t i = 0; i < containerCount; ++i) GetContainer(i)->attachments[2] = attachment;
}

void CEffectObject::SetEmission(std::uint32_t mask) {
    for (std::uint32_t i = 0; i < containerCount; ++i) GetContainer(i)->drawMask = mask;
}

// Clears the started bit but not the playing bit. RewindComponents, by contrast, only sends the
// emitters a command and does not itself touch the containers' time or play flags.
void CEffectObject::Rewind() {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        CEffectContainer* container = GetContainer(i);
        container->playFlags &= ~CEffectContainer::kStarted;
        container->time = 0.0f;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->Reset();
    }
}

void CEffectObject::StartComponents() {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        CEffectContainer* container = GetContainer(i);
        container->playFlags |= CEffectContainer::kPlaying;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->SetEnabled(true);
    }
}

void CEffectObject::RewindComponents() {
    const std::uint32_t reset =
        effect_command::Make(effect_command::kEveryTarget, effect_command::kGroupEmitter, 1);
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        const CEffectContainer* container = GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->Command(reset, nullptr, nullptr);
    }
}

// One unfinished container is enough; an object with no containers counts as not playing.
bool CEffectObject::IsPlaying() const {
    for (std::uint32_t i = 0; i < containerCount; ++i) {
        if (!GetContainer(i)->IsFinished()) return true;
    }
    return false;
}

}  // namespace zuno
