/*
 * Builds, drives and frees all the simulated parts of one model, and keeps the bump arena they
 * take scratch memory from. Create makes one block holding the set and its four pointer lists,
 * ties the set to the shared arena and then builds an object per record; a failed build leaves a
 * null entry that later loops skip. Each frame either Step or StepDeferred walks the lists and
 * leaves out the objects whose excludedBoneSets contain the current bone set. Reset and snap
 * requests only set flags on the objects, while ClearVelocities resets them at once. Release takes
 * the objects down before the arena reference and the block itself.
 */
#include "engine/scene/cloth_set.h"

#include <cstring>
#include <utility>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/verlet_cloth_object.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kArenaInfo = {S_CLOTH_ARENA::kAllocationTag, 0};
constexpr S_ALLOCATION_INFO kSetInfo = {S_CLOTH_SET::kAllocationTag, 0};

template <class T>
std::uint32_t CountOf(const TModelTable<T>* table) {
    return table != nullptr ? table->count : 0;
}

// Null when the record has no linked record, so callers can pass the result on without a check of
// their own.
CModelData* SecondModelData(const S_MODEL_OBJECT* record) {
    return record != nullptr && record->linked != nullptr ? record->linked->modelData : nullptr;
}

// The bit of a bone set in the excluded-bone-set masks; none for a set beyond the mask's 32.
std::uint32_t BoneSetBit(std::uint32_t boneSetIndex) {
    // Only the low 16 bits select the set: 0x10003 gives index 3 and mask 8. From index 32 on the
    // mask is 0, which matches no exclusion, so every object is stepped.
    const std::uint32_t index = boneSetIndex & 0xFFFF;
    return index < 32 ? 1u << index : 0u;
}

}  // namespace

// ---- arena ---------------------------------------------------------------------------------------------------

S_CLOTH_ARENA* S_CLOTH_ARENA::GetShared() {
    // Zero-initialised once and never destroyed by its users: the count goes from 0 to 1 for the
    // first set, and after the last Release the same record serves the next set again.
    static S_CLOTH_ARENA shared{};
    shared.AddRef();
    return &shared;
}

bool S_CLOTH_ARENA::Init(IMemoryAllocator* from, std::uint32_t bytes) {
    if (from == allocator && (bytes == 0 || bytes == size)) return true;
    // The old buffer goes back through the allocator that made it, so this must happen before the
    // allocator field is overwritten. Frames still pushed are lost.
    if (allocator != nullptr && buffer != nullptr) allocator->Free(buffer);
    if (bytes == 0) bytes = size;
    size = bytes;
    allocator = from;
    if (from != nullptr && bytes != 0) {
        buffer = static_cast<std::uint8_t*>(from->AllocateAligned(static_cast<std::int32_t>(bytes), 16, &kArenaInfo));
        cursor = buffer;
        return buffer != nullptr;
    }
    buffer = cursor = nullptr;
    size = 0;
    return false;
}

bool S_CLOTH_ARENA::Reserve(std::uint32_t wanted) {
    if (allocator == nullptr) return false;
    if (buffer == nullptr) {
        // The minimum applies to the first allocation only; growth takes the exact size. Asking
        // for 1000 bytes gives 65536, and asking for 70000 after that gives 70000.
        if (wanted < kMinimumSize) wanted = kMinimumSize;
    } else if (wanted <= size) {
        // The cursor is left alone here, so frames already pushed stay valid when the buffer is
        // large enough.
        return true;
    } else {
        // Nothing is copied to the new buffer, so growth may happen only while no frame is in use:
        // earlier frame pointers dangle and the cursor returns to the start.
        allocator->Free(buffer);
    }
    size = wanted;
    buffer = static_cast<std::uint8_t*>(allocator->AllocateAligned(static_cast<std::int32_t>(wanted), 16, &kArenaInfo));
    cursor = buffer;
    return buffer != nullptr;
}

std::uint64_t S_CLOTH_ARENA::Free() const {
    return buffer == nullptr ? 0 : size - static_cast<std::uint64_t>(cursor - buffer);
}

// Takes the frame at the cursor and stores the frame's own offset in the last 4 bytes before the
// new cursor. With an empty arena, 100 bytes take 112: the link 0 lies at offset 108. A following
// frame of 16 bytes takes 32: its link 112 lies at 140 and the cursor ends at 144. Sizes stay
// multiples of 16, so every block keeps the buffer's alignment. There is no test against size, so
// room must have been reserved beforehand.
void* S_CLOTH_ARENA::PushFrame(std::uint32_t bytes) {
    std::uint8_t* block = cursor;
    cursor += FrameBytes(bytes);
    const auto back = static_cast<std::uint32_t>(block - buffer);
    std::memcpy(cursor - 4, &back, 4);
    return block;
}

// Reads the link just below the cursor, so it always drops the most recent frame and needs one to
// be pushed. The frame's bytes are not cleared.
void S_CLOTH_ARENA::PopFrame() {
    std::uint32_t back;
    std::memcpy(&back, cursor - 4, 4);
    cursor = buffer + back;
}

void S_CLOTH_ARENA::AddRef() {
    refCount.fetch_add(1);
}

void S_CLOTH_ARENA::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (refCount.fetch_sub(1) != 1) return;
    if (buffer != nullptr && allocator != nullptr) allocator->Free(buffer);
    buffer = cursor = nullptr;
    // With no allocator the arena is open for SetAllocator to adopt it again. The size is kept, so
    // that next adoption allocates a buffer of the same size at once.
    allocator = nullptr;
}

// ---- set -----------------------------------------------------------------------------------------------------

S_CLOTH_SET* S_CLOTH_SET::Create(S_MODEL_OBJECT* modelObjectRecord, IModelAttachment* owner,
                                 IMemoryAllocator* from) {
    if (from == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        from = system->GetAllocator();
    }
    CModelData* modelData = modelObjectRecord != nullptr ? modelObjectRecord->modelData : nullptr;
    if (modelData == nullptr) return nullptr;
    const std::uint32_t clothRecords = CountOf(modelData->clothObjects);
    const std::uint32_t ponytailRecords = CountOf(modelData->ponytails);
    const std::uint32_t verletRecords = CountOf(modelData->verletCloths);
    const std::uint32_t skinnedRecords = CountOf(modelData->skinnedCloths);
    // Summed in 64 bits so that four large 32-bit counts cannot wrap to a small block size.
    const std::uint64_t entries =
        std::uint64_t{clothRecords} + ponytailRecords + verletRecords + skinnedRecords;
    if (entries == 0) return nullptr;
    const std::uint64_t bytes = sizeof(S_CLOTH_SET) + entries * sizeof(void*);
    // The allocator takes a signed 32-bit size, so anything above its maximum is refused before
    // the cast.
    if (bytes > 0x7FFFFFFF) return nullptr;
    // No constructor runs on the set; the zeroed memory is what starts the counts at 0 and the
    // list entries at null.
    auto* set = static_cast<S_CLOTH_SET*>(from->AllocateZeroed(static_cast<std::int32_t>(bytes), &kSetInfo));
    if (set == nullptr) return nullptr;
    // The arena has to be in place before SetAllocator, which also hands the allocator to an arena
    // without one.
    set->arena = S_CLOTH_ARENA::GetShared();
    set->SetAllocator(from);

    // One pointer array behind the set is split in the order cloth, Verlet, ponytail, skinned.
    // With 2 cloths, 1 Verlet cloth and 3 ponytails, the lists start at slots 0, 2, 3 and 6. The
    // offsets here must agree with the entry total used for the block size.
    auto** slots = reinterpret_cast<void**>(set + 1);
    set->cloths = reinterpret_cast<CClothObject**>(slots);
    set->verlets = reinterpret_cast<CVerletClothObject**>(slots + clothRecords);
    set->ponytails = reinterpret_cast<CPonytailObject**>(slots + clothRecords + verletRecords);
    set->skinned = reinterpret_cast<CSkinnedClothObject**>(slots + clothRecords + verletRecords + ponytailRecords);
    set->modelObject = modelObjectRecord;

    CModelData* second = SecondModelData(modelObjectRecord);
    for (std::uint32_t i = 0; i < clothRecords; ++i) {
        CClothObject* object = CClothObject::Create(set, &(*modelData->clothObjects)[i], modelData, owner, second);
        // A null result is stored too, so that a list index stays equal to its record index.
        set->cloths[set->clothCount++] = object;
        if (object != nullptr) ExcludeByMeshUse(modelData, i, object, 0);
    }
    for (std::uint32_t i = 0; i < verletRecords; ++i) {
        CVerletClothObject* object =
            CVerletClothObject::Create(set, &(*modelData->verletCloths)[i], modelData, owner, second);
        set->verlets[set->verletCount++] = object;
        if (object != nullptr) ExcludeByMeshUse(modelData, i, object, kVerletMeshIdOffset);
    }
    for (std::uint32_t i = 0; i < ponytailRecords; ++i) {
        set->ponytails[set->ponytailCount++] =
            CPonytailObject::Create(set, &(*modelData->ponytails)[i], modelData, owner, second);
    }
    for (std::uint32_t i = 0; i < skinnedRecords; ++i) {
        set->skinned[set->skinnedCount++] =
            CSkinnedClothObject::Create(set, &(*modelData->skinnedCloths)[i], modelData, owner, second);
    }
    return set;
}

void S_CLOTH_SET::SetAllocator(IMemoryAllocator* from) {
    // The first set to arrive decides the shared arena's allocator; later sets only store their
    // own, which may differ from the arena's.
    if (arena != nullptr && arena->allocator == nullptr) {
        arena->allocator = from;
        if (from != nullptr && arena->size != 0) {
            arena->buffer = static_cast<std::uint8_t*>(
                from->AllocateAligned(static_cast<std::int32_t>(arena->size), 16, &kArenaInfo));
            arena->cursor = arena->buffer;
        } else {
            arena->buffer = arena->cursor = nullptr;
            arena->size = 0;
        }
    }
    allocator = from;
}

void S_CLOTH_SET::ExcludeByMeshUse(const CModelData* modelData, std::uint32_t index, CClothBaseObject* object,
                                   std::uint32_t idOffset) {
    const S_MESH_GROUP_TABLE* groups = modelData != nullptr ? modelData->meshGroups : nullptr;
    // Without a mesh group table nothing is excluded, and the object is stepped for every bone
    // set.
    if (groups == nullptr) return;
    const std::uint32_t id = index + idOffset;
    // The exclusion mask has 32 bits, so lists from index 32 on are not looked at. BoneSetBit
    // gives 0 for them, which keeps the object stepped there.
    for (std::uint32_t b = 0; b < groups->listCounts[0] && b < 32; ++b) {
        const S_MESH_GROUP* group = groups->ListGroup(0, b);
        bool drawn = false;
        for (std::uint32_t e = 0; group != nullptr && e < group->EntryCount() && !drawn; ++e) {
            const S_MESH_ENTRY* entry = group->Entries()[e];
            // For the Verlet cloth at index 2 the id is 10002. If only list 1 of three has a kind
            // 1 entry with that id, bits 0 and 2 are set and the mask gains 5. A null group counts
            // as not drawing.
            drawn = entry != nullptr && entry->kind == 1 && entry->c == id;
        }
        if (!drawn) object->excludedBoneSets |= 1u << b;
    }
}

template <class TObject>
static void ReleaseList(TObject** list, std::uint32_t* count) {
    while (*count > 0) {
        // Walks from the last entry to the first and lowers the count before the release, so the
        // count never covers an entry that is already gone.
        TObject*& entry = list[--*count];
        if (entry != nullptr) entry->Release();
        entry = nullptr;
    }
}

void S_CLOTH_SET::Release() {
    ReleaseList(cloths, &clothCount);
    ReleaseList(ponytails, &ponytailCount);
    ReleaseList(verlets, &verletCount);
    ReleaseList(skinned, &skinnedCount);
    // Comes after the objects, which were created with this set and its arena, and before the
    // block that holds the arena pointer is freed.
    if (arena != nullptr) arena->Release();
    arena = nullptr;
    allocator->Free(this);
}

template <class Each>
void S_CLOTH_SET::ForEachObject(Each each) {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        if (cloths[i] != nullptr) each(static_cast<CClothBaseObject*>(cloths[i]));
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        if (ponytails[i] != nullptr) each(static_cast<CClothBaseObject*>(ponytails[i]));
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (verlets[i] != nullptr) each(static_cast<CClothBaseObject*>(verlets[i]));
    }
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (skinned[i] != nullptr) each(static_cast<CClothBaseObject*>(skinned[i]));
    }
}

void S_CLOTH_SET::AttachSecondBoneSet() {
    CModelData* second = SecondModelData(modelObject);
    ForEachObject([second](CClothBaseObject* object) {
        // An unchanged second model, null included, leaves the object without a reset, so repeated
        // calls do not disturb the simulation.
        if (object->secondModelData == second) return;
        // Each object holds a reference of its own, so the new model gains one per object that
        // changes.
        if (second != nullptr) second->AddRef();
        if (object->secondModelData != nullptr) object->secondModelData->Release();
        object->secondModelData = second;
        // The reset is only requested here; the exclusion mask is brought up to date at once
        // because the next step tests it before the object is entered.
        object->flags |= CClothBaseObject::kResetRequested;
        object->UpdateBoneSetMask();
    });
}

void S_CLOTH_SET::ResetAll() {
    ForEachObject([](CClothBaseObject* object) { object->flags |= CClothBaseObject::kResetRequested; });
}

void S_CLOTH_SET::SetTimeScale(float value) {
    ForEachObject([value](CClothBaseObject* object) {
        object->flags |= CClothBaseObject::kSnapRequested;
        object->settleTimeScale = value;
    });
}

void S_CLOTH_SET::SetExternalForce(const S_VECTOR4* force) {
    // Copied to a local first, so every object gets the same value with w at 0 whatever the
    // caller's w holds. The pointer must not be null.
    const S_VECTOR4 stored = {force->x, force->y, force->z, 0.0f};
    ForEachObject([&stored](CClothBaseObject* object) { object->externalForce = stored; });
}

// Acts immediately, unlike ResetAll, and also on objects excluded from the current bone set. The
// lists are walked separately because Reset has no common signature: the ponytails' takes no pose.
void S_CLOTH_SET::ClearVelocities() {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        if (cloths[i] != nullptr) cloths[i]->Reset(nullptr);
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        if (ponytails[i] != nullptr) ponytails[i]->Reset();
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (verlets[i] != nullptr) verlets[i]->Reset(nullptr);
    }
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (skinned[i] != nullptr) skinned[i]->Reset(nullptr);
    }
}

void S_CLOTH_SET::SwapOutputBuffers() {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        CClothObject* cloth = cloths[i];
        if (cloth == nullptr) continue;
        std::swap(cloth->outputs[0], cloth->outputs[1]);
        // Set rather than toggled: after two swaps the buffers are back in their first order but
        // the mark is still 1.
        cloth->outputSwapped = 1;
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        CVerletClothObject* cloth = verlets[i];
        if (cloth == nullptr) continue;
        std::swap(cloth->outputs[0], cloth->outputs[1]);
        cloth->outputSwapped = 1;
    }
}

void S_CLOTH_SET::Step(float dt) {
    // A set without a record is stepped as bone set 0, which gives mask 1.
    const std::uint32_t mask = BoneSetBit(modelObject != nullptr ? modelObject->boneSetIndex : 0);
    const auto stepped = [mask](const CClothBaseObject* object) {
        return object != nullptr && (object->excludedBoneSets & mask) == 0;
    };
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        if (stepped(cloths[i])) cloths[i]->Step(dt, nullptr);
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        if (!stepped(ponytails[i])) continue;
        ponytails[i]->Step(dt, nullptr);
        // Each ponytail writes its bones right after its own step, before the next one is stepped.
        ponytails[i]->WriteBones(modelObject);
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (stepped(verlets[i])) verlets[i]->Step(dt, nullptr);
    }
    // Filled once, after the ponytails have written their bones, and then shared by all the
    // skinned cloths.
    S_CLOTH_POSE bones = {};
    bones.TakeBoneSets(modelObject);
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (!stepped(skinned[i])) continue;
        skinned[i]->Step(dt, nullptr);
        skinned[i]->WriteBones(bones);
    }
}

void S_CLOTH_SET::StepDeferred(float dt, std::uint32_t boneSetIndex) {
    // The index comes from the caller, so the mask does not depend on what the model record holds
    // while a worker runs.
    const std::uint32_t mask = BoneSetBit(boneSetIndex);
    const auto stepped = [mask](const CClothBaseObject* object) {
        return object != nullptr && (object->excludedBoneSets & mask) == 0;
    };
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        // TakePose is called only for objects that are stepped; excluded ones keep theirs
        // untouched.
        if (stepped(cloths[i])) cloths[i]->Step(dt, cloths[i]->TakePose());
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        // No WriteBones follows here, in contrast to Step; the ponytail gets only the time step.
        if (stepped(ponytails[i])) ponytails[i]->StepDeferred(dt);
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (stepped(verlets[i])) verlets[i]->Step(dt, verlets[i]->TakePose());
    }
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (!stepped(skinned[i])) continue;
        // Taken once and kept, so that the step and the bone output work from the same pose. It is
        // dereferenced below and must not be null.
        const S_CLOTH_POSE* pose = skinned[i]->TakePose();
        skinned[i]->Step(dt, pose);
        skinned[i]->WriteBones(*pose);
    }
}

}  // namespace zuno
