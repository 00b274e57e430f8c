#include "game/data/resource_pools.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/content_package.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/game_system_manager.h"
#include "engine/core/byte_reader.h"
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
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_render_settings.h"

namespace {

constexpr int kPoolFileData = 6;
constexpr std::uint32_t kLastMotionFileNumber = 9999;

// A motion of a motion pack begins with its tag.
constexpr std::uint32_t kFirstMotionsOnly = 500;
constexpr std::uint32_t kLongMotionLimit = 8192;
constexpr std::uint32_t kMotionSizeRound = 59;
constexpr std::uint8_t kMotionKindA1 = 0;
constexpr std::uint8_t kMotionKindA2Short = 1;
constexpr std::uint8_t kMotionKindA2Long = 2;
constexpr std::uint32_t kFlagsAllParts = 0xFFFF;
constexpr int kFlagBits = 32;

// Rows a content package can replace carry effect packages up to this row.
constexpr std::int32_t kLastEffectPackageRow = 211;

// Of the shared rows, 635 is never requested and 641 only in the first stage of game modes 0 and 1.
constexpr std::int32_t kSkippedSharedRow = 635;
// Rows up to 610 have texture variants, at most six of them.
constexpr std::int32_t kLastVariantRow = 610;
constexpr std::int32_t kTextureVariants = 6;
constexpr std::uint16_t kNoLink = 0xFFFF;

zuno::IMemoryAllocator* FileData() {
    return GetPool(kPoolFileData);
}

void FreeFileData(void* image) {
    if (image != nullptr) FileData()->Free(image);
}

template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint32_t count) {
    if (allocator == nullptr) return nullptr;
    const std::uint64_t bytes = std::uint64_t{std::max(count, 1u)} * sizeof(T);
    if (bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}

std::uint32_t ReadWordAt(const std::uint8_t* image, std::uint32_t size, std::uint64_t at, bool* ok) {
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
    const std::int32_t package = manager != nullptr ? manager->FindContentPackage(row) : -1;
    if (package >= 0) {
        *fromPackage = true;
        const std::int32_t entry = manager->FindContentEntry(row);
        CContentPackageFile file;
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
    const std::uint64_t at = SDatabaseHeaderLayout::kBytes +
                             std::uint64_t{SMotionMaskLayout::kBytes} * motion +
                             SMotionMaskLayout::kMaskBytes * static_cast<std::uint64_t>(set);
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
        entry->time = static_cast<float>(motion->GetLength()) / motion->GetFrameRate();
        const std::uint32_t start = motion->GetChannelPosition();
        const std::uint32_t shortSize = (motion->GetKeyPosition() - start + kMotionSizeRound) & ~15u;
        if (shortSize <= kLongMotionLimit) {
            entry->size = static_cast<std::uint16_t>(shortSize);
            entry->kind = kMotionKindA2Short;
        } else {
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

template <class Pool>
void ClearPoolRequests(Pool* pool, SResourceLoaderContext* context) {
    if (pool == nullptr) return;
    pool->ClearRequests();
    pool->SetLoaderContext(context);
}

// The battle's stage id and game mode from the progress record's battle section; 0 without a record.
std::uint16_t BattleStageId() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.stageId : 0;
}

std::uint8_t BattleGameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

constexpr std::int32_t kCharacterKindRows = 117;

// The 144-byte row of a character kind in the database's table 0, or null.
const std::uint8_t* FindKindRow(std::int32_t kind) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* table = database != nullptr ? database->GetTable(CGameDatabase::kTable0) : nullptr;
    if (table == nullptr || kind < 0 || kind >= kCharacterKindRows) return nullptr;
    const std::int32_t bytes =
        database->tableAllocator != nullptr ? database->tableAllocator->BlockSize(table) : 0;
    const std::uint64_t end =
        SDatabaseHeaderLayout::kBytes + std::uint64_t{SKindRowLayout::kBytes} * (kind + 1);
    if (static_cast<std::uint32_t>(kind) >= zuno::LoadU32(table) ||
        end > static_cast<std::uint64_t>(std::max(bytes, 0))) {
        return nullptr;
    }
    return table + SDatabaseHeaderLayout::kBytes + SKindRowLayout::kBytes * kind;
}

// -1 for a kind without a row.
std::int32_t MotionSetOfKind(std::int32_t kind) {
    const std::uint8_t* row = FindKindRow(kind);
    return row != nullptr ? zuno::LoadU16(row + SKindRowLayout::kMotionSet) : -1;
}

// Entry rows, characters and stage variants of the parameter database.
constexpr std::uint8_t kOwnResourcesFlag = 0x08;
constexpr std::int32_t kStageVariantEntries = 74;
constexpr std::int32_t kStageVariantColumns = 23;
constexpr std::uint8_t kNoSelector = 255;
constexpr std::uint16_t kNoVariant = 0xFFFF;
constexpr std::int32_t kVariantRowCount = 301;

const SFile12850Row* FindCharacterRecord(const CParamDatabase* params, std::int32_t character) {
    if (params == nullptr || character < 0 ||
        character >= static_cast<std::int32_t>(std::size(params->file12850Table1))) {
        return nullptr;
    }
    return &params->file12850Table1[character];
}

const EntryRow* FindEntryRow(const CParamDatabase* params, std::uint32_t entry) {
    if (params == nullptr || entry >= std::size(params->entryRows)) return nullptr;
    return &params->entryRows[entry];
}

}  // namespace

// ---- factory ----------------------------------------------------------------------------------------------

zuno::CModelData* CSceneModelFactory::CreateModel(const void* bytes, std::uint32_t size) {
    return zuno::LoadModelDataFromMemory(bytes, size,
                                         settings != nullptr ? settings->engineAllocator : nullptr);
}

zuno::CDX9TexContext* CSceneModelFactory::CreateTexture(const void* image, std::uint32_t size,
                                                        std::uint32_t option) {
    return CreateTextureFromImage(image, size, option);
}

zuno::CDX9TexContext* CreateTextureFromImage(const void* image, std::uint32_t size, std::uint32_t option) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CByteReader reader(image, size);
    reader.Skip(8);
    const std::uint32_t claimed = reader.ReadU32();
    if (device == nullptr || reader.HasError() || claimed > size) return nullptr;
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, claimed);
    return device->CreateTextureFromStream(&stream, option, 0xFFFFFFFF);
}

// ---- loaders ----------------------------------------------------------------------------------------------

int CResourceLoader::Load(std::int32_t /*slot*/, void* /*record*/, IModelFactory* /*factory*/,
                          std::uint32_t /*flags*/) {
    return 0;
}

void CResourceLoader::Unload(std::int32_t /*slot*/, void* /*record*/) {}

int CTextureLoader::Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) {
    auto* texture = static_cast<STextureSlot*>(record);
    if (allocator == nullptr || factory == nullptr) return 0;
    texture->textureCount = 1;
    zuno::CDX9TexContext** array = AllocateArray<zuno::CDX9TexContext*>(allocator, 1);
    if (array == nullptr) return 0;
    std::uint32_t size = 0;
    bool fromPackage = false;
    std::uint8_t* image =
        LoadRowImage(static_cast<std::int32_t>(flags >> 16), GetTextureSlotFileId(slot), &size, &fromPackage);
    if (image == nullptr) {
        allocator->Free(array);
        return 0;
    }
    array[0] = factory->CreateTexture(image, size, flags & 0xFF);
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

int CModelLoader::Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) {
    auto* model = static_cast<SModelSlot*>(record);
    if (allocator == nullptr || factory == nullptr) return 0;
    std::uint32_t size = 0;
    bool fromPackage = false;
    std::uint8_t* image = LoadRowImage(slot, GetModelSlotFileId(slot), &size, &fromPackage);
    if (image == nullptr) return 0;

    bool ok = true;
    const std::uint32_t stored = ReadWordAt(image, size, SPoolFileLayout::kCount, &ok);
    const std::uint32_t infoAt = ReadWordAt(image, size, SPoolFileLayout::kLeadingOffset, &ok);
    const std::uint32_t parts = stored != 0 ? stored - 1 : 0;
    if (!ok || stored == 0 || SPoolFileLayout::kOffsets + std::uint64_t{parts} * 4 > size) {
        FreeFileData(image);
        return 0;
    }
    const std::uint32_t infoCount = ReadWordAt(image, size, infoAt, &ok);
    if (!ok || infoCount > SModelSlot::kInfoWords || infoAt + 4 + std::uint64_t{infoCount} * 4 > size) {
        FreeFileData(image);
        return 0;
    }
    for (std::uint32_t j = 0; j < parts; ++j) {
        if (ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok) >= size) ok = false;
    }
    zuno::CModelData** models = ok ? AllocateArray<zuno::CModelData*>(allocator, parts) : nullptr;
    if (models == nullptr) {
        FreeFileData(image);
        return 0;
    }
    model->infoCount = static_cast<std::int32_t>(infoCount);
    std::memcpy(model->info, image + infoAt + 4, std::size_t{infoCount} * 4);

    const bool everyPart = flags == 0 || flags == kFlagsAllParts;
    bool failed = false;
    for (std::uint32_t j = 0; j < parts && !failed; ++j) {
        const std::uint32_t at = ReadWordAt(image, size, SPoolFileLayout::kOffsets + 4 * j, &ok);
        const bool wanted = everyPart || (j < kFlagBits && (flags >> j & 1u) != 0);
        if (at == 0 || !wanted) continue;
        models[j] = CreateMarkedModel(factory, image + at, size - at);
        failed = models[j] == nullptr;
    }
    FreeFileData(image);
    if (failed) {
        // The slot stays unloaded without failing the phase.
        ReleaseModels(models, static_cast<std::int32_t>(parts));
        allocator->Free(models);
        model->modelCount = 0;
        return 1;
    }
    if (slot <= kLastEffectPackageRow && !fromPackage) {
        if (CEffectManager* effects = GetEffectManager()) effects->LoadRowPackage(slot);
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

int CMotionLoader::Load(std::int32_t slot, void* record, IModelFactory* /*factory*/, std::uint32_t flags) {
    auto* motion = static_cast<SMotionSlot*>(record);
    const std::uint32_t fileId = GetMotionSlotFileId(slot);
    if (allocator == nullptr || fileId > kLastMotionFileNumber) return 0;
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, FileData(), &size));
    if (image == nullptr) return 0;
    bool ok = true;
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
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        const std::uint32_t at =
            ReadWordAt(image, size, SMotionPackLayout::kOffsets + 4 * std::uint64_t{i}, &ok);
        if (at >= size) ok = false;
        bool wanted = ok && at != 0 && !(firstOnly && i >= kFirstMotionsOnly);
        if (wanted && mask != 0) {
            std::uint16_t motionMask = 0;
            ok = ReadMotionMask(i, slot, &motionMask);
            wanted = (motionMask & mask) != 0;
        }
        if (wanted) {
            CreateMotionEntry(image + at, size - at, allocator, &entries[i]);
        } else if (i != 0 && entries[0].motion != nullptr) {
            entries[i] = entries[0];
            entries[0].motion->AddRef();
        }
    }
    FreeFileData(image);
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
        zuno::IMemoryAllocator* owner = motion->entries[0].allocationFlag != 0 ? FileData() : allocator;
        owner->Free(motion->entries);
    }
    motion->entries = nullptr;
    motion->motionCount = 0;
}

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
    RecordSeamCall(Derived::kCreateCall);
    if (global != nullptr) return global;
    Derived* pool = NewGameObject<Derived>(allocator, loaderAllocator, context, Derived::kMerging);
    if (pool == nullptr) return nullptr;
    pool->owner = allocator;
    global = pool;
    return pool;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::Destroy() {
    if (global == nullptr) return;
    RecordSeamCall(Derived::kDestroyCall);
    Derived* pool = global;
    global = nullptr;
    DeleteGameObject(pool, pool->owner);
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::Request(std::int32_t slot, std::uint32_t flags) {
    if (slot < 0 || slot >= N) return;
    for (std::int32_t i = 0; i < requestCount; ++i) {
        if (requestKeys[i] != slot) continue;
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
        if (slots[slot].IsLoaded()) continue;
        CResourceLoader* loader = overrideLoader != nullptr ? overrideLoader : &defaultLoader;
        Slot loaded = {};
        if (loader->Load(slot, &loaded, factory, requestFlags[i]) == 0) {
            slots[slot] = {};
            return 0;
        }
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
    if (slotLoaders[slot] != nullptr) slotLoaders[slot]->Unload(slot, &record);
    record = {};
    slotLoaders[slot] = nullptr;
}

template <class Derived, class Slot, class Loader, int N>
void TResourcePool<Derived, Slot, Loader, N>::ReleaseAll() {
    RecordSeamCall(Derived::kReleaseAllCall);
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
    defaultLoader.allocator = nullptr;
    defaultLoader.context = nullptr;
}

template class TResourcePool<CTextureResourcePool, STextureSlot, CTextureLoader, 714>;
template class TResourcePool<CModelResourcePool, SModelSlot, CModelLoader, 643>;
template class TResourcePool<CMotionResourcePool, SMotionSlot, CMotionLoader, 89>;
template class TResourcePool<CCharacterResourcePool, SCharacterSlot, CCharacterLoader, 117>;
template class TResourcePool<CModelPairPool, SModelPairSlot, CModelPairLoader, 2>;

// ---- file ids ---------------------------------------------------------------------------------------------

std::uint32_t GetCharacterImageFileId(std::int32_t index) {
    // The language is taken on the first call and kept, as the table was filled once.
    constexpr const std::uint32_t* kFiles = kCharacterImageFiles;
    static const std::uint32_t base =
        SelectByLanguage<std::uint32_t>(kFiles[0], kFiles[1], kFiles[2], kFiles[3], kFiles[4]);
    return index >= 0 && index < kCharacterImageCount ? base + static_cast<std::uint32_t>(index)
                                                      : kNoCharacterImage;
}

// ---- manager methods --------------------------------------------------------------------------------------

void CGameSystemManager::ResetResourcePools() {
    ClearPoolRequests(motionPool, &loaderContext);
    ClearPoolRequests(modelPairPool, &loaderContext);
    ClearPoolRequests(modelPool, &loaderContext);
    ClearPoolRequests(texturePool, &loaderContext);
    ClearPoolRequests(characterPool, &loaderContext);
    loaderContext.word0 = 0;
    loaderContext.characterKindTable =
        database != nullptr ? database->GetTable(CGameDatabase::kTable0) : nullptr;
}

std::int32_t CGameSystemManager::ResolveTextureSlot(std::int32_t row, std::int32_t variant) const {
    if (row >= kFirstSharedRow && row <= kLastSharedRow) return row + kSharedRowTextureOffset;
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return -1;
    const auto base = static_cast<std::int32_t>(zuno::LoadU32(data + SCharacterRowLayout::kTextureBase));
    const std::uint16_t variants = zuno::LoadU16(data + SCharacterRowLayout::kVariantCount);
    if (row <= kLastVariantRow && variant >= 0 && variants > variant) return base + variant;
    return base;
}

std::int32_t CGameSystemManager::GetBaseResourceRow(std::int32_t character) const {
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, character);
    if (record == nullptr) return character;
    if ((record->flags & kOwnResourcesFlag) != 0) return character;
    const EntryRow* entry = FindEntryRow(params, record->entryRow);
    switch (entry != nullptr ? entry->byte14 : 0) {
        case 0:
            return 5;
        case 1:
            return 315;
        case 2:
            return 530;
        default:
            return 810;
    }
}

const VariantRow* CGameSystemManager::GetVariantRow(std::int32_t character, std::int32_t selector) const {
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, character);
    if (record == nullptr) return nullptr;
    const EntryRow* entry = FindEntryRow(params, record->entryRow);
    if (entry == nullptr) return nullptr;
    std::uint32_t variant = kNoVariant;
    if (record->byte2 == kNoSelector && record->entryRow < kStageVariantEntries) {
        const std::int32_t column = std::clamp(selector, 0, kStageVariantColumns - 1);
        variant = params->stageVariantRows[record->entryRow].columns[column] & 0xFFFF;
    } else {
        const std::uint8_t slot = record->byte2 == kNoSelector ? 0 : record->byte2;
        variant = slot < EntryRow::kMaxVariants ? entry->variantIds[slot] : kNoVariant;
    }
    if (variant >= static_cast<std::uint32_t>(kVariantRowCount)) return nullptr;
    return &params->variantRows[variant];
}

void CGameSystemManager::RequestResourceRow(std::int32_t row, std::uint32_t linkMotionFlags, int noLinks,
                                            std::uint32_t modelFlags, int textureBit0, std::int32_t variant,
                                            int textureBit8) {
    if (modelPool != nullptr) modelPool->Request(row, modelFlags);
    const std::int32_t textureVariant = variant >= 0 && variant < kTextureVariants ? variant : 0;
    const std::uint32_t textureFlags = (static_cast<std::uint32_t>(row) << 16) |
                                       (textureBit8 != 0 ? 0x100u : 0u) | (textureBit0 != 0 ? 1u : 0u);
    if (texturePool != nullptr) texturePool->Request(ResolveTextureSlot(row, textureVariant), textureFlags);
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (noLinks != 0 || data == nullptr) return;
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint8_t* pair = data + SCharacterRowLayout::kLinkPairs + 4 * i;
        const std::uint16_t linked = zuno::LoadU16(pair);
        const std::uint16_t kind = zuno::LoadU16(pair + 2);
        if (linked == kNoLink && kind == kNoLink) return;
        if (linked != kNoLink) {
            const std::uint8_t* linkedRow = database->GetCharacterRow(linked);
            const std::uint32_t linkedFlags =
                linkedRow != nullptr ? zuno::LoadU32(linkedRow + SCharacterRowLayout::kFlags) : 0;
            const bool takesVariant = (linkedFlags & (SCharacterRowLayout::kFlagLinkedVariant |
                                                      SCharacterRowLayout::kFlagShared)) != 0;
            RequestResourceRow(linked, 0, 1, 0xFFFFFFFF, textureBit0, takesVariant ? variant : 0,
                               textureBit8);
        }
        if (kind != kNoLink) {
            RequestMotionSet(kind, linkMotionFlags);
            if (characterPool != nullptr) characterPool->Request(kind, 0);
        }
    }
}

void CGameSystemManager::RequestSharedRows() {
    const std::uint8_t mode = BattleGameMode();
    const bool lastRow = (mode == 0 || mode == 1) && BattleStageId() == 0;
    for (std::int32_t row = kFirstSharedRow; row <= kLastSharedRow; ++row) {
        if (row == kSkippedSharedRow || (row == kLastSharedRow && !lastRow)) continue;
        if (modelPool != nullptr) modelPool->Request(row, 0);
        if (texturePool != nullptr)
            texturePool->Request(ResolveTextureSlot(row, 0), static_cast<std::uint32_t>(row) << 16);
    }
}

void CGameSystemManager::RequestMotionSet(std::int32_t kindRow, std::uint32_t flags) {
    const std::int32_t set = MotionSetOfKind(kindRow);
    if (set >= 0 && motionPool != nullptr) motionPool->Request(set, flags);
}

int CGameSystemManager::IsCharacterResident(std::int32_t character, std::int32_t variant) const {
    const std::int32_t base = GetBaseResourceRow(character);
    const VariantRow* variantRow = GetVariantRow(base, BattleStageId());
    if (variantRow == nullptr || modelPool == nullptr || texturePool == nullptr || motionPool == nullptr ||
        characterPool == nullptr) {
        return 0;
    }
    const auto isKindResident = [&](std::int32_t kind) {
        return characterPool->IsSlotLoaded(kind) != 0 && motionPool->IsSlotLoaded(MotionSetOfKind(kind)) != 0;
    };
    const auto isRowResident = [&](std::int32_t row) {
        return modelPool->IsSlotLoaded(row) != 0 &&
               texturePool->IsSlotLoaded(ResolveTextureSlot(row, variant)) != 0;
    };
    const std::int32_t row = variantRow->value0;
    if (!isRowResident(row)) return 0;
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, base);
    const EntryRow* entry = record != nullptr ? FindEntryRow(params, record->entryRow) : nullptr;
    if (entry == nullptr || !isKindResident(entry->value12)) return 0;
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return 1;
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint8_t* pair = data + SCharacterRowLayout::kLinkPairs + 4 * i;
        const std::uint16_t linked = zuno::LoadU16(pair);
        const std::uint16_t kind = zuno::LoadU16(pair + 2);
        if (linked == kNoLink && kind == kNoLink) break;
        if (linked != kNoLink && !isRowResident(linked)) return 0;
        if (kind != kNoLink && !isKindResident(kind)) return 0;
    }
    return 1;
}

int CGameSystemManager::IsRowUnshared(std::int32_t row) const {
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return 0;
    return (zuno::LoadU32(data + SCharacterRowLayout::kFlags) & SCharacterRowLayout::kFlagShared) == 0 ? 1
                                                                                                       : 0;
}
