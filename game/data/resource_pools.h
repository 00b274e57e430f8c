// The five resource pools of a session: fixed tables of slots (models, textures, motion sets, model pairs,
// per-character action data) indexed by numbers the game data fixes. Users add requests (slot and 32-bit
// flags); the load phases sort each request list and load every requested slot that is not loaded yet
// through the pool's loader. Slots stay loaded until the session is released or a job releases them.
#pragma once

#include <cstdint>

#include "game/data/pool_file_format.h"

namespace zuno {
class CDX9TexContext;
class CModelData;
class CMotionResource;
class IMemoryAllocator;
}  // namespace zuno
class CActionEffectTable;
class CSceneRenderSettings;

// Shared by the default loaders of every pool.
struct SResourceLoaderContext {
    std::uint32_t word0;
    // The game database's character-kind table (file 0), refreshed when the pools are reset.
    const std::uint8_t* characterKindTable;
};

// Makes the objects of the default loaders: a model from one part of a model file and a texture from a
// texture file image whose third word is its size. Null on failure.
class IModelFactory {
public:
    virtual ~IModelFactory() = default;
    virtual zuno::CModelData* CreateModel(const void* bytes, std::uint32_t size) = 0;
    // option: how many mip levels to drop (the low byte of the request flags).
    virtual zuno::CDX9TexContext* CreateTexture(const void* image, std::uint32_t size,
                                                std::uint32_t option) = 0;
};

// The render settings as model factory: models on their engine allocator, textures on the graphics device.
class CSceneModelFactory : public IModelFactory {
public:
    explicit CSceneModelFactory(CSceneRenderSettings* renderSettings) : settings(renderSettings) {}
    zuno::CModelData* CreateModel(const void* bytes, std::uint32_t size) override;
    zuno::CDX9TexContext* CreateTexture(const void* image, std::uint32_t size, std::uint32_t option) override;

private:
    CSceneRenderSettings* settings;
};

// The texture of a texture file image through the device: size is what was loaded, the image's third word
// the size it claims (more than was loaded fails). Null without a device or for a bad image.
zuno::CDX9TexContext* CreateTextureFromImage(const void* image, std::uint32_t size, std::uint32_t option);

// The loader interface. The base itself loads nothing: a pool whose default loader was reset answers every
// load with 0.
class CResourceLoader {
public:
    CResourceLoader() = default;
    CResourceLoader(zuno::IMemoryAllocator* loaderAllocator, SResourceLoaderContext* loaderContext)
        : allocator(loaderAllocator), context(loaderContext) {}
    virtual ~CResourceLoader() = default;

    // Fills the slot record; non-zero on success.
    virtual int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags);
    // Frees what Load made.
    virtual void Unload(std::int32_t slot, void* record);

    zuno::IMemoryAllocator* allocator = nullptr;
    SResourceLoaderContext* context = nullptr;
};

// Every slot record ends with its loaded word (non-null = loaded) and its pinned word.
struct STextureSlot {
    std::int32_t textureCount;
    zuno::CDX9TexContext** textures;
    std::int32_t pinned;

    bool IsLoaded() const { return textures != nullptr; }
};

struct SModelSlot {
    static constexpr int kInfoWords = kModelInfoWords;
    std::int32_t modelCount;
    std::int32_t infoCount;
    std::uint32_t info[kInfoWords];
    // One per part of the model file, null for the parts not loaded.
    zuno::CModelData** models;
    std::int32_t pinned;

    bool IsLoaded() const { return models != nullptr; }
};

struct SMotionEntry {
    zuno::CMotionResource* motion;
    // The "_A1G" motion's header.
    const void* header;
    float time;
    std::uint16_t size;
    std::uint8_t kind;  // 0 "_A1G", 1 "_A2G" short, 2 "_A2G" long
    // 0: the entry array belongs to the loader's allocator, else to pool 6.
    std::uint8_t allocationFlag;
};

struct SMotionSlot {
    std::int32_t motionCount;
    SMotionEntry* entries;
    std::int32_t pinned;

    bool IsLoaded() const { return entries != nullptr; }
};

struct SModelPair {
    zuno::CModelData* model;
    zuno::CDX9TexContext* texture;
};

struct SModelPairSlot {
    std::int32_t pairCount;
    SModelPair* pairs;
    std::int32_t pinned;

    bool IsLoaded() const { return pairs != nullptr; }
};

// Two reference-counted objects that units attach later; made empty.
struct SCharacterExtraPair {
    zuno::CModelData* first;
    zuno::CModelData* second;
};

// The per-character action data of a character-kind row (game/data/character_action_loader.h).
struct SCharacterSlot {
    std::int32_t loadedFlag;
    // Each table keeps its 16-byte head; the head of the hit and timed tables holds the record count.
    std::uint8_t* actionTable;
    std::uint8_t* hitTable;
    std::uint8_t* timedTable;
    std::uint8_t* soundEventTable;
    SCharacterExtraPair* extraPair;
    CActionEffectTable* actionEffects;
    void* self;
    std::int32_t pinned;

    bool IsLoaded() const { return self != nullptr; }
};

// One pool of N slots with its default loader. Pools have no lock: they are used on the background read
// thread, or on the main thread while no background job runs.
template <class Derived, class Slot, class Loader, int N>
class TResourcePool {
public:
    static constexpr int kSlotCount = N;

    TResourcePool(zuno::IMemoryAllocator* loaderAllocator, SResourceLoaderContext* context, bool merge)
        : defaultLoader(loaderAllocator, context), mergeMode(merge ? 1 : 0) {}

    // The existing pool, or a new one on the allocator whose default loader takes loaderAllocator and the
    // context; null when it cannot be made.
    static Derived* Create(zuno::IMemoryAllocator* allocator, zuno::IMemoryAllocator* loaderAllocator,
                           SResourceLoaderContext* context);
    // Frees the pool on the allocator it was made on and clears the global; nothing when there is none.
    static void Destroy();
    static Derived* Get() { return global; }

    // Adds a request; a slot already requested ORs the flags in merge mode and keeps its flags otherwise.
    // A slot outside the pool and a request to a full list are dropped.
    void Request(std::int32_t slot, std::uint32_t flags);
    // Orders the requests by slot, stably; the flags move with their slots.
    void SortRequests();
    // Loads each requested slot that is not loaded, in list order, through the override loader when set,
    // else the default loader. 1 after the last request (the list emptied, the override removed); 0 at the
    // first failure, which leaves the list, the override and that slot as they were.
    int LoadRequested(IModelFactory* factory);
    // Unloads every loaded slot that is not pinned through the loader that loaded it.
    void ReleaseAll();
    // The same for one slot; nothing for a slot outside the pool.
    void ReleaseSlot(std::int32_t slot);
    // Empties the request list and removes the override loader.
    void ClearRequests();
    // The loader of the next load; other subsystems' scene objects bring their own.
    void SetOverrideLoader(CResourceLoader* loader) { overrideLoader = loader; }
    // Points the default loader at the context (the manager's, refreshed on every reset).
    void SetLoaderContext(SResourceLoaderContext* context) { defaultLoader.context = context; }
    // The default loader becomes the base loader again, with no allocator and no context.
    void ResetDefaultLoader();

    // Null for a slot outside the pool.
    const Slot* GetSlot(std::int32_t slot) const { return slot >= 0 && slot < N ? &slots[slot] : nullptr; }
    // 1 when the slot is inside the pool and loaded.
    int IsSlotLoaded(std::int32_t slot) const {
        return slot >= 0 && slot < N && slots[slot].IsLoaded() ? 1 : 0;
    }
    // For the loaders and the tests that stand in for them.
    Slot* GetSlotForLoad(std::int32_t slot) { return slot >= 0 && slot < N ? &slots[slot] : nullptr; }
    void SetSlotLoader(std::int32_t slot, CResourceLoader* loader) {
        if (slot >= 0 && slot < N) slotLoaders[slot] = loader;
    }
    CResourceLoader& GetDefaultLoader() { return defaultLoader; }
    bool IsMerging() const { return mergeMode != 0; }
    std::int32_t GetRequestCount() const { return requestCount; }
    // The i-th request's slot and flags; -1 and 0 past the count.
    std::int32_t GetRequestSlot(std::int32_t i) const {
        return i >= 0 && i < requestCount ? requestKeys[i] : -1;
    }
    std::uint32_t GetRequestFlags(std::int32_t i) const {
        return i >= 0 && i < requestCount ? requestFlags[i] : 0;
    }

private:
    static inline Derived* global = nullptr;

    void Unload(std::int32_t slot);

    zuno::IMemoryAllocator* owner = nullptr;
    Slot slots[N] = {};
    CResourceLoader* slotLoaders[N] = {};
    Loader defaultLoader;
    std::int32_t requestCount = 0;
    std::int32_t requestKeys[N] = {};
    std::uint32_t requestFlags[N] = {};
    CResourceLoader* overrideLoader = nullptr;
    std::int32_t mergeMode = 0;
};

// Default loaders. Images are loaded on pool 6 and freed after use; what a slot keeps comes from the
// loader's allocator (tag 43).
class CTextureLoader : public CResourceLoader {
public:
    using CResourceLoader::CResourceLoader;
    // The resource row is flags >> 16: a row that a content package installs loads the package's entry.
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;
    void Unload(std::int32_t slot, void* record) override;
};

class CModelLoader : public CResourceLoader {
public:
    using CResourceLoader::CResourceLoader;
    // Parts by flag bit (all of them for 0 and 0xFFFF). A part that cannot be made leaves the slot
    // unloaded and still answers 1; a file whose offsets or info block lie outside it answers 0.
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;
    void Unload(std::int32_t slot, void* record) override;
};

class CMotionLoader : public CResourceLoader {
public:
    using CResourceLoader::CResourceLoader;
    // Motions by the motion mask table (low 16 flag bits) and, with high flag bits, only the first 500.
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;
    void Unload(std::int32_t slot, void* record) override;
};

class CModelPairLoader : public CResourceLoader {
public:
    using CResourceLoader::CResourceLoader;
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;
    void Unload(std::int32_t slot, void* record) override;
};

class CCharacterLoader : public CResourceLoader {
public:
    using CResourceLoader::CResourceLoader;
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;
    void Unload(std::int32_t slot, void* record) override;
};

class CTextureResourcePool : public TResourcePool<CTextureResourcePool, STextureSlot, CTextureLoader, 714> {
public:
    static constexpr bool kMerging = false;
    using TResourcePool::TResourcePool;
};

class CModelResourcePool : public TResourcePool<CModelResourcePool, SModelSlot, CModelLoader, 643> {
public:
    static constexpr bool kMerging = true;
    using TResourcePool::TResourcePool;
};

class CMotionResourcePool : public TResourcePool<CMotionResourcePool, SMotionSlot, CMotionLoader, 89> {
public:
    static constexpr bool kMerging = true;
    // The two motion sets every unit shares.
    static constexpr std::int32_t kSharedSlots[2] = {87, 88};
    using TResourcePool::TResourcePool;
};

class CCharacterResourcePool
    : public TResourcePool<CCharacterResourcePool, SCharacterSlot, CCharacterLoader, 117> {
public:
    static constexpr bool kMerging = true;
    // The shared row loaded for every battle.
    static constexpr std::int32_t kSharedSlot = 116;
    using TResourcePool::TResourcePool;
};

class CModelPairPool : public TResourcePool<CModelPairPool, SModelPairSlot, CModelPairLoader, 2> {
public:
    static constexpr bool kMerging = false;
    using TResourcePool::TResourcePool;
};

extern template class TResourcePool<CTextureResourcePool, STextureSlot, CTextureLoader, 714>;
extern template class TResourcePool<CModelResourcePool, SModelSlot, CModelLoader, 643>;
extern template class TResourcePool<CMotionResourcePool, SMotionSlot, CMotionLoader, 89>;
extern template class TResourcePool<CCharacterResourcePool, SCharacterSlot, CCharacterLoader, 117>;
extern template class TResourcePool<CModelPairPool, SModelPairSlot, CModelPairLoader, 2>;

// The archive files of the pools' slots: game/data/pool_file_format.h.

// Character images: index 0 to 75 in the interface language of the first call (the table is filled once);
// kNoCharacterImage, which loads nothing, for any other index.
inline constexpr std::uint32_t kNoCharacterImage = 0xFFFFFFFF;
std::uint32_t GetCharacterImageFileId(std::int32_t index);
