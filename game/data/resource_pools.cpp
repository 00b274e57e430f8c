/*
 * Turns requests for numbered resources into loaded slots and takes them apart again. A pool
 * collects slot numbers with flags, can sort them, and has its override or default loader fill a
 * temporary record for each slot not yet loaded, which enters the table once the load succeeds.
 * Apart from the character loader, which hands its work on, the loaders read a file into a
 * temporary image, check its offsets, build objects that outlive the image, and free it. The pool
 * remembers which loader filled each slot, because that loader's Unload has to free it.
 */
#include "game/data/resource_pools.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/content_package.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "spine/game_system_manager.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_data.h"
#include "engine/scene/motion_format.h"
#include "game/camera/effect_manager.h"
#include "game/data/character_action_loader.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/motion_mask_format.h"
#include "game/stage/scene_render_settings.h"

namespace {

constexpr int kPoolFileData = 6;
// A motion slot whose file id lies above this is refused before anything is read.
constexpr std::uint32_t kLastMotionFileNumber = 9999;

// A motion of a motion pack begins with its tag.
constexpr std::uint32_t kFirstMotionsOnly = 500;
constexpr std::uint32_t kLongMotionLimit = 8192;
// Adding 59 and clearing the low four bits equals adding 44 and rounding up to a multiple of 16:
// 100 becomes 144, 101 becomes 160.
constexpr std::uint32_t kMotionSizeRound = 59;
constexpr std::uint8_t kMotionKindA1 = 0;
constexpr std::uint8_t kMotionKindA2Short = 1;
constexpr std::uint8_t kMotionKindA2Long = 2;
// Request flags with this value select every part, just as 0 does, even in a file with more than
// sixteen parts.
constexpr std::uint32_t kFlagsAllParts = 0xFFFF;
// Parts from 32 on have no flag bit, and shifting a 32-bit value that far would be undefined.
constexpr int kFlagBits = 32;

// Rows a content package can replace carry effect packages up to this row.
constexpr std::int32_t kLastEffectPackageRow = 211;


zuno::IMemoryAllocator* FileData() {
    return GetPool(kPoolFileData);
}

void FreeFileData(void* image) {
    if (image != nullptr) FileData()->Free(image);
}

// Hands out a zeroed array, so entries a loader skips stay null and unloading can pass over them.
// Null means there was no allocator, the size was too large or the allocation failed.
template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint32_t count) {
    if (allocator == nullptr) return nullptr;
    // A count of 0 still gets one element: the non-null array is what marks a slot as loaded, and
    // motion unloading reads entry 0 whatever the count. The product is taken in 64 bits so a huge
    // count from a file cannot wrap to a small size.
    const std::uint64_t bytes = std::uint64_t{std::max(count, 1u)} * sizeof(T);
    // The allocator takes a signed 32-bit size, so anything larger would arrive negative.
    if (bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}

// Reads one word if all four bytes lie inside the image. A failure clears ok and a success leaves
// it alone, so callers set it to true once and test it after several reads.
std::uint32_t ReadWordAt(const std::uint8_t* image, std::uint32_t size, std::uint64_t at, bool* ok) {
    // The offset is 64 bits wide, so the sum cannot wrap for a 32-bit file offset. With size 16,
    // offset 12 passes and 13 fails.
    if (at + 4 > size) {
        *ok = false;
        return 0;
    }
    return zuno::LoadU32(image + at);
}

// The image of a resource row: the content package's entry when the content index names one for the row,
// else the archive file. Null when neither can be read.
std::uint8_t* LoadRowImage(std::int32_t row, std::uint32_t fileId, std::uint32_t* size, bool* fromPackage) {
    *fromPackage = false;
    const CGameSystemManager* manager = GetGameSystemManager();
    // Without a manager no package can be looked up, and the row falls through to the archive
    // file.
    const std::int32_t package = manager != nullptr ? manager->FindContentPackage(row) : -1;
    if (package >= 0) {
        *fromPackage = true;
        const std::int32_t entry = manager->FindContentEntry(row);
        CContentPackageFile file;
        // Once a package claims the row, a missing entry or a package that does not open fails the
        // load; the archive file is not tried instead.
        if (entry < 0 || file.Open(FileData(), package) == 0) return nullptr;
        return static_cast<std::uint8_t*>(
            file.ReadEntry(FileData(), static_cast<std::uint32_t>(entry), size));
    }
    if (fileId == kNoPoolFile) return nullptr;
    return static_cast<std::uint8_t*>(LoadFileById(fileId, FileData(), size));
}

// The motion mask of motion i for set s; false when the table does not hold it.
bool ReadMotionMask(std::uint32_t motion, std::int32_t set, std::uint16_t* mask) {
    const CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr || manager->motionMaskTable == nullptr) return false;
    // After the header the table holds one row per motion, and within a row one 16-bit mask per
    // set.
    const std::uint64_t at = SDatabaseHeaderLayout::kBytes +
                             std::uint64_t{SMotionMaskLayout::kBytes} * motion +
                             SMotionMaskLayout::kMaskBytes * static_cast<std::uint64_t>(set);
    // Both bytes of the mask must lie inside the table; the bytes are then joined low byte first,
    // so 0x34, 0x12 gives 0x1234.
    if (at + 2 > manager->motionMaskSize) return false;
    *mask =
        static_cast<std::uint16_t>(manager->motionMaskTable[at] | (manager->motionMaskTable[at + 1] << 8));
    return true;
}

// Fills a motion entry from the motion at the bytes; an unknown tag or a failed creation leaves it with no
// motion, time 1.0 and size 0.
void CreateMotionEntry(const std::uint8_t* bytes, std::uint32_t size, zuno::IMemoryAllocator* allocator,
                       SMotionEntry* entry) {
    *entry = {};
    entry->time = 1.0f;
    zuno::CByteReader reader(bytes, size);
    const std::uint32_t tag = reader.ReadU32();
    if (tag == zuno::kMotionA2Magic) {
        zuno::CMotionData2* motion = zuno::LoadMotionData2FromMemory(bytes, size, allocator);
        if (motion == nullptr) return;
        entry->motion = motion;
        // Length over frame rate gives the playing time: a length of 90 at rate 30 becomes 3.0.
        // The other motion format below supplies its time directly.
        entry->time = static_cast<float>(motion->GetLength()) / motion->GetFrameRate();
        const std::uint32_t start = motion->GetChannelPosition();
        // The size is first measured from the channel data to the key data. A span of 8148 rounds
        // to 8192 and still counts as short; 8149 rounds to 8208 and takes the long branch.
        const std::uint32_t shortSize = (motion->GetKeyPosition() - start + kMotionSizeRound) & ~15u;
        if (shortSize <= kLongMotionLimit) {
            entry->size = static_cast<std::uint16_t>(shortSize);
            entry->kind = kMotionKindA2Short;
        } else {
            // A long motion is measured to the curve data instead, so the kind also tells which
            // span the size covers.
            entry->size =
                static_cast<std::uint16_t>((motion->GetCurvePosition() - start + kMotionSizeRound) & ~15u);
            entry->kind = kMotionKindA2Long;
        }
    } else if (tag == zuno::kMotionA1Magic) {
        zuno::CMotionData* motion = zuno::LoadMotionDataFromMemory(bytes, size, allocator);
        if (motion == nullptr) return;
        entry->motion = motion;
        entry->header = motion->GetHeader();
        entry->time = motion->GetLength();
        entry->size = motion->GetSizeValue();
        entry->kind = kMotionKindA1;
    }
}

// Drops one reference per non-null model; the array itself remains for the caller to free, which
// must come afterwards because the pointers are read from it.
void ReleaseModels(zuno::CModelData** models, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (models[i] != nullptr) models[i]->Release();
    }
}

zuno::CModelData* CreateMarkedModel(IModelFactory* factory, const std::uint8_t* bytes, std::uint32_t size) {
    zuno::CModelData* model = factory->CreateModel(bytes, size);
    // Pool models draw with their first material's first flag.
    if (model != nullptr) model->firstMaterialFlags |= 1;
    return model;
}
}  // namespace

// ---- factory ----------------------------------------------------------------------------------------------

zuno::CModelData* CSceneModelFactory::CreateModel(const void* bytes, std::uint32_t size) {
    // A factory without render settings passes a null allocator on to the model loader.
    return ::LoadModelDataFromMemory(bytes, size, settings != nullptr ? settings->engineAllocator : nullptr);
}

zuno::CDX9TexContext* CSceneModelFactory::CreateTexture(const void* image, std::uint32_t size,
                                                        std::uint32_t option) {
    return CreateTextureFromImage(image, size, option);
}

zuno::CDX9TexContext* CreateTextureFromImage(const void* image, std::uint32_t size, std::uint32_t option) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CByteReader reader(image, size);
    // The claimed size is the third word, so the first two are skipped.
    reader.Skip(8);
    const std::uint32_t claimed = reader.ReadU32();
    if (device == nullptr || reader.HasError() || claimed > size) return nullptr;
    zuno::CByteArrayInputStream stream;
    // The stream ends at the claimed size, not the loaded one: of 1000 loaded bytes claiming 900,
    // the device can read 900, while a claim of 1001 has already been refused.
    stream.SetData(image, claimed);
    return device->CreateTextureFromStream(&stream, option, 0xFFFFFFFF);
}

// ---- loaders ----------------------------------------------------------------------------------------------

int CResourceLoader::Load(std::int32_t /*slot*/, void* /*record*/, IModelFactory* /*factory*/,
                          std::uint32_t /*flags*/) {
    return 0;
}

void CResourceLoader::Unload(std::int32_t /*slot*/, void* /*record*/) {}

// Builds a one-element texture array. The record's pointer is stored last, so every earlier exit
// leaves the slot unloaded and has to free what it made itself, as the pool does not call Unload
// after a failed Load.
int CTextureLoader::Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) {
    auto* texture = static_cast<STextureSlot*>(record);
    if (allocator == nullptr || factory == nullptr) return 0;
    texture->textureCount = 1;
    zuno::CDX9TexContext** array = AllocateArray<zuno::CDX9TexContext*>(allocator, 1);
    if (array == nullptr) return 0;
    std::uint32_t size = 0;
    bool fromPackage = false;
    // The row comes from the flags while the archive file comes from the slot. Flags 0x00D30002
    // mean row 211 and two mip levels to drop.
    std::uint8_t* image =
        LoadRowImage(static_cast<std::int32_t>(flags >> 16), GetTextureSlotFileId(slot), &size, &fromPackage);
    if (image == nullptr) {
        allocator->Free(array);
        return 0;
    }
    array[0] = factory->CreateTexture(image, size, flags & 0xFF);
    // The image goes away as soon as the factory returns, whether or not a texture was made, so a
    // factory must not keep pointers into it.
    FreeFileData(image);
    if (array[0] == nullptr) {
        allocator->Free(array);
        return 0;
    }
    texture->textures = array;
    return 1;
}

void CTextureLoader::Unload(std::int32_t /*slot*/, void* record) {
    auto* texture = static_cast<STextureSlot*>(record);
    if (texture->textures != nullptr) {
        for (std::int32_t i = 0; i < texture->textureCount; ++i) {
            if (texture->textures[i] != nullptr) texture->textures[i]->Release();
        }
        allocator->Free(texture->textures);
    }
    texture->textures = nullptr;
    texture->textureCount = 0;
}

// Checks the whole file layout before creating any model, so a malformed file needs nothing but
// its image freed. Parts that are not wanted keep a null entry, which preserves the part numbers
// as array indices.
int CModelLoader::Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) {
    auto* model = static_cast<SModelSlot*>(record);
    if (allocator == nullptr || factory == nullptr) return 0;
    std::uint32_t size = 0;
    bool fromPackage = false;
    // Here the slot number itself serves as the resource row, unlike for textures.
    std::uint8_t* image = LoadRowImage(slot, GetModelSlotFileId(slot), &size, &fromPackage);
    if (image == nullptr) return 0;

    bool ok = true;
    const std::uint32_t stored = ReadWordAt(image, size, SPoolFileLayout::kCount, &ok);
    const std::uint32_t infoAt = ReadWordAt(image, size, SPoolFileLayout::kLeadingOffset, &ok);
    // The stored count includes the leading info offset, so 5 stands for the info block and four
    // parts.
    const std::uint32_t parts = stored != 0 ? stored - 1 : 0;
    if (!ok || stored == 0 || SPoolFileLayout::kOffsets + std::uint64_t{parts} * 4 > size) {
        FreeFileData(image);
        return 0;
    }
    const std::uint32_t infoCount = ReadWordAt(image, size, infoAt, &ok);
    // The read just before proved that infoAt + 4 is within the file, so that 32-bit sum cannot
    // wrap here. The count is also held to the record's fixed array, which the copy below would
    // otherwise overrun.
    if (!ok || infoCount > SModelSlot::kInfoWords || infoAt + 4 + std::uint64_t{infoCount} * 4 > size) {
        FreeFileData(image);
        return 0;
    }
    // An offset of 0 passes this check and marks an absent part.
    for (std::uint32_t j = 0; j < parts; ++j) {
        if (ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok) >= size) ok = false;
    }
    zuno::CModelData** models = ok ? AllocateArray<zuno::CModelData*>(allocator, parts) : nullptr;
    if (models == nullptr) {
        FreeFileData(image);
        return 0;
    }
    model->infoCount = static_cast<std::int32_t>(infoCount);
    // The info words are copied because the image they come from is freed before the slot is used.
    std::memcpy(model->info, image + infoAt + 4, std::size_t{infoCount} * 4);

    const bool everyPart = flags == 0 || flags == kFlagsAllParts;
    bool failed = false;
    for (std::uint32_t j = 0; j < parts && !failed; ++j) {
        const std::uint32_t at = ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok);
        // Flags 0x5 pick parts 0 and 2.
        const bool wanted = everyPart || (j < kFlagBits && (flags >> j & 1u) != 0);
        if (at == 0 || !wanted) continue;
        // The length passed is everything up to the end of the file, not the part's own length,
        // since the file gives just the start offsets.
        models[j] = CreateMarkedModel(factory, image + at, size - at);
        failed = models[j] == nullptr;
    }
    FreeFileData(image);
    if (failed) {
        // The slot stays unloaded without failing the phase.
        ReleaseModels(models, static_cast<std::int32_t>(parts));
        // The record's model pointer was not set yet, so the slot reads as not loaded although the
        // answer is 1 and the pool moves on to its next request.
        allocator->Free(models);
        model->modelCount = 0;
        return 1;
    }
    // Effect definitions are loaded along with the models for rows up to 211, but not when the
    // model image came from a content package.
    if (slot <= kLastEffectPackageRow && !fromPackage) {
        if (CEffectManager* effects = GetEffectManager())
            LoadUnitEffectDefinitions(effects->definitions, slot);
    }
    model->modelCount = static_cast<std::int32_t>(parts);
    model->models = models;
    return 1;
}

void CModelLoader::Unload(std::int32_t /*slot*/, void* record) {
    auto* model = static_cast<SModelSlot*>(record);
    if (model->models != nullptr) {
        ReleaseModels(model->models, model->modelCount);
        allocator->Free(model->models);
    }
    model->models = nullptr;
    model->modelCount = 0;
}

// Creates the wanted motions and lets the other entries share motion 0, so an index into the set
// finds a motion even where its own was left out, provided motion 0 was made.
int CMotionLoader::Load(std::int32_t slot, void* record, IModelFactory* /*factory*/, std::uint32_t flags) {
    auto* motion = static_cast<SMotionSlot*>(record);
    const std::uint32_t fileId = GetMotionSlotFileId(slot);
    if (allocator == nullptr || fileId > kLastMotionFileNumber) return 0;
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, FileData(), &size));
    if (image == nullptr) return 0;
    bool ok = true;
    // Unlike in the model files, this count is the number of motions itself, with no leading
    // offset to subtract.
    const std::uint32_t count = ReadWordAt(image, size, SMotionPackLayout::kCount, &ok);
    if (!ok || SMotionPackLayout::kOffsets + std::uint64_t{count} * 4 > size) {
        FreeFileData(image);
        return 0;
    }
    SMotionEntry* entries = AllocateArray<SMotionEntry>(allocator, count);
    if (entries == nullptr) {
        FreeFileData(image);
        return 0;
    }
    const std::uint32_t mask = flags & 0xFFFF;
    const bool firstOnly = (flags >> 16) != 0;
    // The first bad offset or mask lookup ends the loop; the entries not reached stay zeroed,
    // which lets Unload walk the full count.
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        const std::uint32_t at =
            ReadWordAt(image, size, SMotionPackLayout::kOffsets + 4 * std::uint64_t{i}, &ok);
        if (at >= size) ok = false;
        bool wanted = ok && at != 0 && !(firstOnly && i >= kFirstMotionsOnly);
        // With no mask bits requested the table is not consulted and every present motion
        // qualifies.
        if (wanted && mask != 0) {
            std::uint16_t motionMask = 0;
            ok = ReadMotionMask(i, slot, &motionMask);
            // One common bit is enough: a request of 0x0006 takes a motion whose mask is 0x0004.
            wanted = (motionMask & mask) != 0;
        }
        if (wanted) {
            CreateMotionEntry(image + at, size - at, allocator, &entries[i]);
        } else if (i != 0 && entries[0].motion != nullptr) {
            // The copy duplicates the pointer, so it needs its own reference; Unload releases once
            // per entry. With three motions of which 0 and 2 are wanted, entry 1 repeats entry 0
            // and motion 0 gains one reference.
            entries[i] = entries[0];
            entries[0].motion->AddRef();
        }
    }
    FreeFileData(image);
    // Count and entries go into the record before the result is tested, because Unload finds what
    // to release through them.
    motion->motionCount = static_cast<std::int32_t>(count);
    motion->entries = entries;
    if (!ok) {
        // A mask outside the table fails the slot after what was made is freed.
        Unload(slot, motion);
        return 0;
    }
    return 1;
}

void CMotionLoader::Unload(std::int32_t /*slot*/, void* record) {
    auto* motion = static_cast<SMotionSlot*>(record);
    if (motion->entries != nullptr) {
        for (std::int32_t i = 0; i < motion->motionCount; ++i) {
            if (motion->entries[i].motion != nullptr) motion->entries[i].motion->Release();
        }
        // Entry 0 decides which allocator gets the array back, so it is read before the array is
        // freed. Load leaves the flag at 0, meaning the loader's own allocator.
        zuno::IMemoryAllocator* owner = motion->entries[0].allocationFlag != 0 ? FileData() : allocator;
        owner->Free(motion->entries);
    }
    motion->entries = nullptr;
    motion->motionCount = 0;
}

// Reads the same layout as a model file, but the leading offset points at a texture instead of an
// info block. A model or texture that cannot be made just stays null and the slot still loads.
int CModelPairLoader::Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) {
    auto* pair = static_cast<SModelPairSlot*>(record);
    const std::uint32_t fileId = GetModelPairSlotFileId(slot);
    if (allocator == nullptr || factory == nullptr || fileId == kNoPoolFile) return 0;
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, FileData(), &size));
    if (image == nullptr) return 0;
    bool ok = true;
    const std::uint32_t stored = ReadWordAt(image, size, SPoolFileLayout::kCount, &ok);
    const std::uint32_t textureAt = ReadWordAt(image, size, SPoolFileLayout::kLeadingOffset, &ok);
    const std::uint32_t count = stored != 0 ? stored - 1 : 0;
    // All offsets are checked before the array is allocated, so the creation loop can use them
    // directly.
    ok =
        ok && stored != 0 && SPoolFileLayout::kOffsets + std::uint64_t{count} * 4 <= size && textureAt < size;
    for (std::uint32_t j = 0; ok && j < count; ++j) {
        if (ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok) >= size) ok = false;
    }
    SModelPair* pairs = ok ? AllocateArray<SModelPair>(allocator, count) : nullptr;
    if (pairs == nullptr) {
        FreeFileData(image);
        return 0;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t at = ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok);
        if (at != 0) pairs[j].model = CreateMarkedModel(factory, image + at, size - at);
    }
    // The file's one texture goes to the first pair. Offset 0 means there is none, and with no
    // pairs there is nowhere to keep it.
    if (textureAt != 0 && count != 0)
        pairs[0].texture = factory->CreateTexture(image + textureAt, size - textureAt, flags & 0xFF);
    FreeFileData(image);
    pair->pairCount = static_cast<std::int32_t>(count);
    pair->pairs = pairs;
    return 1;
}

void CModelPairLoader::Unload(std::int32_t /*slot*/, void* record) {
    auto* pair = static_cast<SModelPairSlot*>(record);
    if (pair->pairs != nullptr) {
        for (std::int32_t i = 0; i < pair->pairCount; ++i) {
            if (pair->pairs[i].model != nullptr) pair->pairs[i].model->Release();
            if (pair->pairs[i].texture != nullptr) pair->pairs[i].texture->Release();
        }
        allocator->Free(pair->pairs);
    }
    pair->pairs = nullptr;
    pair->pairCount = 0;
}

// Gathers its source tables anew for each load and leaves the filling of the record to the
// character action functions; Unload must run with the same allocator still set.
int CCharacterLoader::Load(std::int32_t slot, void* record, IModelFactory* /*factory*/, std::uint32_t flags) {
    if (allocator == nullptr) return 0;
    return LoadCharacterActionData(slot, static_cast<SCharacterSlot*>(record), flags, allocator,
                                   GatherCharacterActionSources());
}

void CCharacterLoader::Unload(std::int32_t /*slot*/, void* record) {
    UnloadCharacterActionData(static_cast<SCharacterSlot*>(record), allocator);
}

// ---- pools ------------------------------------------------------------------------------------------------

template <class Derived, class Slot, class Loader, int N>
Derived* TResourcePool<Derived, Slot, Loader, N>::Create(zuno::IMemoryAllocator* allocator,
                                                         zuno::IMemoryAllocator* loaderAllocator,
                                                         SResourceLoaderContext* context) {
    // A pool that already exists is returned as it is, and the arguments of the later call are
    // ignored.
    if (global != nullptr) return global;
    Derived* pool = NewGameObject<Derived>(allocator, loaderAllocator, context, Derived::kMerging);
    if (pool == nullptr) return nullptr;
    pool->owner = allocator;
    global = pool;
    return pool;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::Destroy() {
    // Does not unload any slot: ReleaseAll has to come first or the loaded objects lose their last
    // owner.
    if (global == nullptr) return;
    Derived* pool = global;
    // The global is cleared before the deletion, so Get does not hand out a pool that is being
    // destroyed.
    global = nullptr;
    DeleteGameObject(pool, pool->owner);
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::Request(std::int32_t slot, std::uint32_t flags) {
    if (slot < 0 || slot >= N) return;
    for (std::int32_t i = 0; i < requestCount; ++i) {
        if (requestKeys[i] != slot) continue;
        // Merging joins the needs of several users: slot 3 asked for with 0x1 and then 0x4 loads
        // with 0x5. Without merging it keeps 0x1.
        if (mergeMode != 0) requestFlags[i] |= flags;
        return;
    }
    if (requestCount >= N) return;
    requestKeys[requestCount] = slot;
    requestFlags[requestCount] = flags;
    ++requestCount;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::SortRequests() {
    // Insertion sort on the two parallel arrays. The strict comparison leaves equal keys in place,
    // and keys 5, 2, 9 end as 2, 5, 9 with their flags beside them.
    for (std::int32_t i = 1; i < requestCount; ++i) {
        const std::int32_t key = requestKeys[i];
        const std::uint32_t flags = requestFlags[i];
        std::int32_t j = i;
        for (; j > 0 && requestKeys[j - 1] > key; --j) {
            requestKeys[j] = requestKeys[j - 1];
            requestFlags[j] = requestFlags[j - 1];
        }
        requestKeys[j] = key;
        requestFlags[j] = flags;
    }
}

template <class Derived, class Slot, class Loader, int N>
int TResourcePool<Derived, Slot, Loader, N>::LoadRequested(IModelFactory* factory) {
    for (std::int32_t i = 0; i < requestCount; ++i) {
        const std::int32_t slot = requestKeys[i];
        // A loaded slot is skipped whatever its new flags ask for, so getting other parts takes a
        // release first. After a failure this also lets a second call run through the kept list
        // and resume at the slot that failed.
        if (slots[slot].IsLoaded()) continue;
        CResourceLoader* loader = overrideLoader != nullptr ? overrideLoader : &defaultLoader;
        // The loader works on a local record, so a load that fails halfway leaves nothing partial
        // in the table.
        Slot loaded = {};
        if (loader->Load(slot, &loaded, factory, requestFlags[i]) == 0) {
            slots[slot] = {};
            return 0;
        }
        // Remembered per slot because the override is dropped at the end of the pass, while
        // unloading still needs the loader that made the data. An override loader must therefore
        // outlive the slots it filled.
        slotLoaders[slot] = loader;
        loaded.pinned = 0;
        slots[slot] = loaded;
        // A character slot's loaded word points at the slot itself.
        if constexpr (requires(Slot & s) { s.self; }) slots[slot].self = &slots[slot];
    }
    requestCount = 0;
    overrideLoader = nullptr;
    return 1;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::Unload(std::int32_t slot) {
    Slot& record = slots[slot];
    if (!record.IsLoaded() || record.pinned != 0) return;
    // With no loader recorded, the record is wiped without freeing what it points to; whoever
    // fills a slot by hand should set its loader as well.
    if (slotLoaders[slot] != nullptr) slotLoaders[slot]->Unload(slot, &record);
    record = {};
    slotLoaders[slot] = nullptr;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::ReleaseAll() {
    // Pinned slots survive this, as Unload passes over them.
    for (std::int32_t s = 0; s < N; ++s) Unload(s);
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::ReleaseSlot(std::int32_t slot) {
    if (slot >= 0 && slot < N) Unload(slot);
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::ClearRequests() {
    requestCount = 0;
    overrideLoader = nullptr;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::ResetDefaultLoader() {
    // Slots the default loader filled must be released before this, since its Unload frees through
    // the allocator cleared here. Afterwards its Load answers 0 at the first check.
    defaultLoader.allocator = nullptr;
    defaultLoader.context = nullptr;
}

// The template bodies live in this source file, so each pool type needs its instantiation here to
// link, with the same slot count as its class and its extern declaration in the header.
template class TResourcePool<CTextureResourcePool, STextureSlot, CTextureLoader, 714>;
template class TResourcePool<CModelResourcePool, SModelSlot, CModelLoader, 643>;
template class TResourcePool<CMotionResourcePool, SMotionSlot, CMotionLoader, 89>;
template class TResourcePool<CCharacterResourcePool, SCharacterSlot, CCharacterLoader, 117>;
template class TResourcePool<CModelPairPool, SModelPairSlot, CModelPairLoader, 2>;

// ---- file ids ---------------------------------------------------------------------------------------------

std::uint32_t GetCharacterImageFileId(std::int32_t index) {
    // The language is taken on the first call and kept, as the table was filled once.
    constexpr const std::uint32_t* kFiles = kCharacterImageFiles;
    // Each language has one base id and its images follow consecutively.
    static const std::uint32_t base =
        SelectByLanguage<std::uint32_t>(kFiles[0], kFiles[1], kFiles[2], kFiles[3], kFiles[4]);
    // With a base of 1000, index 75 would give 1075, while -1 and 76 give the id that loads
    // nothing.
    return index >= 0 && index < kCharacterImageCount ? base + static_cast<std::uint32_t>(index)
                                                      : kNoCharacterImage;
}
