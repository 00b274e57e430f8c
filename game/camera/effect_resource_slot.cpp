/*
 * Turns archive files into the contents of one resource slot: effect objects, the textures and
 * meshes they share, and an info record per effect. OpenList sizes the effect array, LoadEffects
 * fills the entries a mask selects, and the info step follows because it is checked against
 * effectCount. File images are held only within a call, while the effect array and info records
 * come from the slot's allocator and stay until released. The functions that take a file id record
 * in lastFailure where they stopped. Null entries and pointers mean not loaded, which lets loads
 * be repeated and releases run twice.
 */
#include "game/camera/effect_resource_slot.h"

#include <algorithm>
#include <cstring>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "game/camera/effect_info_format.h"
#include "game/camera/effect_list_file.h"
#include "game/camera/effect_set.h"
#include "game/camera/effect_texture_set.h"
#include "math/byte_reader.h"

namespace {

zuno::IMemoryAllocator* FilePool() {
    const CFileReadManager* files = GetFileReadManager();
    return files != nullptr ? files->GetDefaultAllocator() : nullptr;
}

// A whole archive entry from the allocator, freed when the holder goes.
class CLoadedFile {
public:
    CLoadedFile(std::int32_t fileId, zuno::IMemoryAllocator* from) : allocator(from) {
        // A negative id or a null allocator leaves image null, so callers have a single test for
        // every way the read can fail.
        if (fileId >= 0 && from != nullptr)
            image = static_cast<std::uint8_t*>(LoadFileById(static_cast<std::uint32_t>(fileId), from, &size));
    }
    ~CLoadedFile() {
        // A non-null image implies a non-null allocator, since the constructor reads nothing
        // without one.
        if (image != nullptr) allocator->Free(image);
    }
    CLoadedFile(const CLoadedFile&) = delete;
    CLoadedFile& operator=(const CLoadedFile&) = delete;

    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;

private:
    zuno::IMemoryAllocator* allocator;
};

// A template effect waits for its clones: placed at the origin, its emitters reset (a clone copies their
// state, so they keep their emission), playing, and drawn by no display list.
void PrepareTemplate(zuno::CEffectObject* effect) {
    effect->RewindComponents();
    for (std::uint32_t c = 0; c < effect->GetContainerCount(); ++c) {
        zuno::CEffectContainer* container = effect->GetContainer(c);
        // Zeroing and then setting the diagonal gives the identity: no offset, rotation or scale.
        std::memset(&container->localMatrix, 0, sizeof(container->localMatrix));
        for (int i = 0; i < 4; ++i) container->localMatrix.m[i][i] = 1.0f;
        container->playFlags |= zuno::CEffectContainer::kPlaying;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->SetEnabled(true);
        container->drawMask = 0;
    }
}

// Drops the slot's reference. The containers are detached first because the object lives on when
// someone else still holds it: a refCount of 2 becomes 1 and nothing is destroyed, but no link to
// the old parent remains.
void ReleaseEffectObject(zuno::CEffectObject* effect) {
    for (std::uint32_t c = 0; c < effect->GetContainerCount(); ++c) {
        zuno::CEffectContainer* container = effect->GetContainer(c);
        container->parent = nullptr;
        container->attachPointOffset = 0;
    }
    if (--effect->refCount <= 0) effect->Destroy();
}

}  // namespace

CEffectResourceSlot::~CEffectResourceSlot() {
    Release();
}

int CEffectResourceSlot::Fail(std::int32_t fileId, std::uint32_t offset) {
    // A later success does not clear this, so it is meaningful only right after a load returned 0.
    lastFailure = {fileId, offset};
    return 0;
}

int CEffectResourceSlot::OpenList(std::int32_t fileId) {
    const CLoadedFile file(fileId, FilePool());
    if (file.image == nullptr) return Fail(fileId, 0);
    CEffectListFile list;
    if (list.Open(file.image, file.size, FilePool()) == 0) return Fail(fileId, list.GetFailureOffset());
    // Only the count is needed here; LoadEffects reads the file again for the entries themselves.
    const std::uint32_t count = list.GetCount();
    list.Close();
    return AllocateEffects(count) != 0 ? 1 : Fail(fileId, 0);
}

int CEffectResourceSlot::AllocateEffects(std::uint32_t count) {
    // Keeps the byte size within the signed 32-bit argument. With 4-byte pointers the limit is
    // 536870911 entries, or 2147483644 bytes. A count refused here leaves the old effects in
    // place.
    if (allocator == nullptr || count > 0x7FFFFFFF / sizeof(zuno::CEffectObject*)) return 0;
    // The effects are released before the array, because FreeEffectArray zeroes the count that
    // ReleaseEffects loops over. Both happen before the allocation, so running out of memory
    // leaves the slot empty.
    ReleaseEffects();
    FreeEffectArray();
    // At least one entry is allocated, so an empty list still gives a non-null array, which
    // LoadEffects tests for. The zeroed block marks every effect as not loaded.
    const auto bytes = static_cast<std::int32_t>(std::max<std::uint32_t>(count, 1) * sizeof(zuno::CEffectObject*));
    void* block = allocator->AllocateZeroed(bytes, &kGameAllocInfo);
    if (block == nullptr) return 0;
    effects = static_cast<zuno::CEffectObject**>(block);
    effectCount = count;
    return 1;
}

int CEffectResourceSlot::LoadTextures(std::int32_t fileId, zuno::IMemoryAllocator* fileAllocator,
                                      std::uint32_t flags) {
    // The old set goes before the file is read, so a failed load leaves the slot with none rather
    // than with the previous one.
    if (textureSet != nullptr) {
        textureSet->Release();
        textureSet = nullptr;
    }
    zuno::CDX9TexContext* textures = nullptr;
    {
        // The inner scope frees the file image as soon as the texture context has been made from
        // it.
        const CLoadedFile file(fileId, fileAllocator);
        if (file.image == nullptr) return Fail(fileId, 0);
        textures = CreateTextureFromFileImage(file.image, file.size, flags);
    }
    textureSet = CEffectTextureSet::Create(textures, allocator);
    return textureSet != nullptr ? 1 : Fail(fileId, 0);
}

int CEffectResourceSlot::LoadExtra(std::int32_t fileId, zuno::IMemoryAllocator* fileAllocator) {
    // A container left from an earlier load would otherwise keep its reference for ever.
    if (meshContainer != nullptr) {
        meshContainer->Release();
        meshContainer = nullptr;
    }
    // Declared before the stream, so the image is freed only after the stream is gone.
    const CLoadedFile file(fileId, fileAllocator);
    if (file.image == nullptr) return Fail(fileId, 0);
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.image, file.size);
    meshContainer = zuno::CEffectMeshContainer::CreateEffectMeshContainer(zuno::CDX9GraphicsDevice::GetDevice(),
                                                                          &stream, allocator);
    return meshContainer != nullptr ? 1 : Fail(fileId, 0);
}

int CEffectResourceSlot::LoadEffects(std::int32_t fileId, const CEffectLoadMask& mask,
                                     zuno::CCountedResource* textures, zuno::CEffectMeshContainer* meshes,
                                     zuno::IMemoryAllocator* fileAllocator,
                                     zuno::IMemoryAllocator* effectAllocator) {
    if (fileAllocator == nullptr) fileAllocator = FilePool();
    const CLoadedFile file(fileId, fileAllocator);
    if (file.image == nullptr) return Fail(fileId, 0);
    CEffectListFile list;
    if (list.Open(file.image, file.size, fileAllocator) == 0) return Fail(fileId, list.GetFailureOffset());
    // When the count matches, the effects and info already there are kept, so successive masks can
    // add to a slot. With another count the old columns no longer fit, and everything is rebuilt
    // empty.
    if (list.GetCount() != effectCount || effects == nullptr) {
        ReleaseEffects();
        FreeEffectArray();
        if (AllocateEffects(list.GetCount()) == 0) return Fail(fileId, 0);
    }
    if (effectAllocator == nullptr) effectAllocator = allocator;
    for (std::uint32_t i = 0; i < effectCount; ++i) {
        // Unselected effects are left as they are: not created, but not released either.
        if (!mask.Selects(i)) continue;
        // An effect already present is not created again, yet it is still readied and given the
        // meshes below, which may have changed since. The effect system is therefore needed only
        // when something is missing.
        if (effects[i] == nullptr) {
            if (effectSystem == nullptr) return Fail(fileId, list.GetEntryOffset(i));
            zuno::CByteArrayInputStream stream;
            stream.SetData(list.GetEntry(i), list.GetEntrySize(i));
            effects[i] = effectSystem->CreateEffectObject(&stream, textures, effectAllocator);
            if (effects[i] == nullptr) return Fail(fileId, list.GetEntryOffset(i));
        }
        PrepareTemplate(effects[i]);
        // The mesh emitters draw the slot's meshes (each holds its own reference).
        effects[i]->Broadcast(reinterpret_cast<std::uintptr_t>(meshes));
    }
    return 1;
}

int CEffectResourceSlot::LoadEffectInfo(std::int32_t fileId) {
    if (allocator == nullptr) return Fail(fileId, 0);
    const CLoadedFile file(fileId, FilePool());
    if (file.image == nullptr) return Fail(fileId, 0);
    std::uint32_t failedAt = 0;
    return ReadEffectInfo(file.image, file.size, &failedAt) != 0 ? 1 : Fail(fileId, failedAt);
}

int CEffectResourceSlot::ReadEffectInfo(const void* image, std::uint32_t size, std::uint32_t* failedAt) {
    zuno::CByteReader reader(image, size);
    const std::uint32_t count = reader.ReadU32();
    reader.Skip(SEffectInfoFileLayout::kHeaderBytes - 4);
    // Extra records are accepted: 12 records for 10 effects load, 8 do not. GetInfo checks a
    // column against effectCount alone, so fewer records would let it read past the block.
    if (reader.HasError() || count < effectCount) {
        *failedAt = SEffectInfoFileLayout::kCount;
        return 0;
    }
    // The product is taken in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32 bits
    // and pass.
    if (std::uint64_t{count} * SEffectInfoFileLayout::kRecordBytes > reader.GetRemaining()) {
        *failedAt = SEffectInfoFileLayout::kHeaderBytes;
        return 0;
    }
    *failedAt = 0;
    if (allocator == nullptr) return 0;
    const auto bytes = static_cast<std::int32_t>(std::max<std::uint32_t>(count, 1) * sizeof(SEffectInfo));
    auto* records = static_cast<SEffectInfo*>(allocator->Allocate(bytes, &kGameAllocInfo));
    if (records == nullptr) return 0;
    // Fields are read one by one in file order: 4 bytes of flags, four single bytes, then 8
    // reserved, 16 in all.
    for (std::uint32_t i = 0; i < count; ++i) {
        SEffectInfo& record = records[i];
        record.flags = reader.ReadU32();
        record.reserved4 = reader.ReadU8();
        record.reserved5 = reader.ReadU8();
        record.behaviour = reader.ReadU8();
        record.reserved7 = reader.ReadU8();
        reader.ReadBytes(record.reserved8, sizeof(record.reserved8));
        // An unknown behaviour is turned into none instead of failing the whole file.
        if (record.behaviour > SEffectInfoRecordLayout::kLastBehaviour) record.behaviour = SEffectInfo::kNoBehaviour;
    }
    // The old records go only once the new ones are complete, so each failure above leaves them in
    // use.
    FreeInfo();
    info = records;
    return 1;
}

int CEffectResourceSlot::MakeDefaultEffectInfo(std::int32_t slotIndex) {
    std::uint32_t flags = 0;
    if (slotIndex == kStageSlot) {
        // The stage default comes to 0x6, the character default to 0x4.
        flags = SEffectInfo::kFlagOwnCopy | 0x2;
    } else if (slotIndex == kCharacterSlot) {
        flags = SEffectInfo::kFlagOwnCopy;
    } else {
        return 0;
    }
    if (allocator == nullptr) return 0;
    const auto bytes = static_cast<std::int32_t>(std::max<std::uint32_t>(effectCount, 1) * sizeof(SEffectInfo));
    auto* records = static_cast<SEffectInfo*>(allocator->Allocate(bytes, &kGameAllocInfo));
    if (records == nullptr) return 0;
    for (std::uint32_t i = 0; i < effectCount; ++i) {
        // The block is not zeroed by the allocation, so the whole record is assigned first; only
        // the flags differ from the struct's defaults.
        records[i] = SEffectInfo{};
        records[i].flags = flags;
    }
    FreeInfo();
    info = records;
    return 1;
}

// The array and its count stay, with null entries, so LoadEffects can fill the same slot again
// without another OpenList.
void CEffectResourceSlot::ReleaseEffects() {
    if (effects != nullptr) {
        for (std::uint32_t i = 0; i < effectCount; ++i) {
            if (effects[i] == nullptr) continue;
            ReleaseEffectObject(effects[i]);
            effects[i] = nullptr;
        }
    }
    FreeInfo();
}

void CEffectResourceSlot::Release() {
    // Effects go first, while the textures and meshes they were given are still held by the slot.
    // The array goes last, since its count is needed to walk them.
    ReleaseEffects();
    if (textureSet != nullptr) {
        textureSet->Release();
        textureSet = nullptr;
    }
    if (meshContainer != nullptr) {
        meshContainer->Release();
        meshContainer = nullptr;
    }
    FreeEffectArray();
}

void CEffectResourceSlot::FreeInfo() {
    // The allocator must remain the one the block came from for as long as the slot holds it; the
    // same goes for the effect array.
    if (info != nullptr && allocator != nullptr) allocator->Free(info);
    info = nullptr;
}

void CEffectResourceSlot::FreeEffectArray() {
    if (effects != nullptr && allocator != nullptr) allocator->Free(effects);
    effects = nullptr;
    effectCount = 0;
}
