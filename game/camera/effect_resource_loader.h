// The loaders of the effect manager's resource slots. Each knows, through its virtual operations, which
// slot it fills and which files it reads (list, info, texture data, effect mesh extra), so that one load
// serves the common effects, the battle, the stage, event-scene characters and menus. A file id of -1 is
// none. Slot 0 is shared: a slot without its own texture set or mesh container uses slot 0's.
#pragma once

#include <cstdint>

class CEffectLoadMask;
class CEffectResourceSlot;

namespace zuno {
class IMemoryAllocator;
}

class CEffectResourceLoader {
public:
    static constexpr std::int32_t kNoFile = -1;
    static constexpr std::int32_t kSlotCount = 7;

    // `slots` is the manager's array of kSlotCount slots; it outlives the loader.
    explicit CEffectResourceLoader(CEffectResourceSlot* slots) : slots(slots) {}
    virtual ~CEffectResourceLoader() = default;
    CEffectResourceLoader(const CEffectResourceLoader&) = delete;
    CEffectResourceLoader& operator=(const CEffectResourceLoader&) = delete;

    // The whole slot: list, texture set, mesh container, every effect and its info; 1, or 0 with the slot
    // released.
    virtual int Load(std::int32_t parameter);
    // Releases the slot; not loaded.
    virtual void Unload();
    // Where the loader's files are read to: the file pool, by default.
    virtual zuno::IMemoryAllocator* GetAllocator() const;
    virtual std::uint32_t GetLoadFlags() const { return 0; }
    virtual std::int32_t GetSlotIndex() const = 0;
    virtual std::int32_t GetListFileId() const = 0;
    virtual std::int32_t GetInfoFileId() const = 0;
    virtual std::int32_t GetDataFileId() const = 0;
    virtual std::int32_t GetExtraFileId() const = 0;

    // Stores the parameter, sizes the slot to its list and makes the texture set (when asked for) and the
    // mesh container; 0 at the first step that fails.
    int OpenList(std::int32_t parameter, bool withTextures);
    // The texture set only; 1 without a data file.
    int LoadTextures();
    // The effects the mask selects, from the effect allocator (the slot's when null), then their info (the
    // info file, or the slot's default); 0 without a texture set or mesh container (the slot's or slot 0's)
    // or when a step fails (a failed info step releases the effects).
    int LoadEffects(const CEffectLoadMask& mask, zuno::IMemoryAllocator* effectAllocator);

    CEffectResourceSlot* GetSlot() const;
    bool IsLoaded() const { return loaded; }
    // Not loaded, the slot left as it is (its owner released what it had to).
    void ClearLoaded() { loaded = false; }
    std::int32_t GetParameter() const { return parameter; }
    std::int32_t GetLoadedParameter() const { return loadedParameter; }

protected:
    // The parameter Load and OpenList stored: a stage value, a character id or a file id, by loader.
    std::int32_t parameter = 0;

private:
    CEffectResourceSlot* slots;
    bool loaded = false;
    std::int32_t loadedParameter = 0;
};

// The files of a loader that reads the same files whatever its parameter.
struct SEffectLoaderFiles {
    std::int32_t slot;
    std::int32_t list;
    std::int32_t info;
    std::int32_t data;
    std::int32_t extra;
};

// Loaders 0 (the shared slot 0: texture data and mesh extra only, read into the resident pool), 4, 5 and 6.
class CFixedEffectLoader : public CEffectResourceLoader {
public:
    static constexpr SEffectLoaderFiles kShared = {0, kNoFile, kNoFile, 5207, 5211};
    static constexpr SEffectLoaderFiles kEventScene = {3, 5204, 5200, 5208, 5212};
    static constexpr SEffectLoaderFiles kSlot4 = {4, 5205, 5201, kNoFile, kNoFile};
    static constexpr SEffectLoaderFiles kCharacterSelect = {5, 5206, 5202, 5210, 5214};

    // A null resident allocator reads into the file pool.
    CFixedEffectLoader(CEffectResourceSlot* slots, const SEffectLoaderFiles& files,
                       zuno::IMemoryAllocator* residentAllocator = nullptr)
        : CEffectResourceLoader(slots), files(files), residentAllocator(residentAllocator) {}

    zuno::IMemoryAllocator* GetAllocator() const override;
    std::int32_t GetSlotIndex() const override { return files.slot; }
    std::int32_t GetListFileId() const override { return files.list; }
    std::int32_t GetInfoFileId() const override { return files.info; }
    std::int32_t GetDataFileId() const override { return files.data; }
    std::int32_t GetExtraFileId() const override { return files.extra; }

private:
    SEffectLoaderFiles files;
    zuno::IMemoryAllocator* residentAllocator;
};

// Loader 1: slot 1, the battle effects, list 5203 and info 5199. Its slot is listed at start-up and its
// effects loaded per battle through LoadEffects with the battle's mask: a full Load always fails.
class CBattleEffectLoader : public CEffectResourceLoader {
public:
    using CEffectResourceLoader::CEffectResourceLoader;

    int Load(std::int32_t parameter) override;
    std::int32_t GetSlotIndex() const override { return 1; }
    std::int32_t GetListFileId() const override { return 5203; }
    std::int32_t GetInfoFileId() const override { return 5199; }
    std::int32_t GetDataFileId() const override { return kNoFile; }
    std::int32_t GetExtraFileId() const override { return kNoFile; }
};

// Loader 2: slot 2, the stage's effects, list 5429 + the stage value. A value outside the 25 stage lists
// is refused (its file would be another kind of file).
class CStageEffectLoader : public CEffectResourceLoader {
public:
    static constexpr std::int32_t kFirstList = 5429;
    static constexpr std::int32_t kStageValues = 25;

    using CEffectResourceLoader::CEffectResourceLoader;

    int Load(std::int32_t parameter) override;
    std::int32_t GetSlotIndex() const override { return 2; }
    std::int32_t GetListFileId() const override;
    std::int32_t GetInfoFileId() const override { return kNoFile; }
    std::int32_t GetDataFileId() const override { return kNoFile; }
    std::int32_t GetExtraFileId() const override { return kNoFile; }
};

// Loader 3: slot 3, an event-scene character's effects: list 5696, data 5575 and extra 5454, each + the
// character id. An id outside the 121 characters with effect files is refused.
class CCharacterEffectLoader : public CEffectResourceLoader {
public:
    static constexpr std::int32_t kFirstList = 5696;
    static constexpr std::int32_t kFirstData = 5575;
    static constexpr std::int32_t kFirstExtra = 5454;
    static constexpr std::int32_t kCharacters = 121;

    using CEffectResourceLoader::CEffectResourceLoader;

    int Load(std::int32_t parameter) override;
    std::int32_t GetSlotIndex() const override { return 3; }
    std::int32_t GetListFileId() const override;
    std::int32_t GetInfoFileId() const override { return kNoFile; }
    std::int32_t GetDataFileId() const override;
    std::int32_t GetExtraFileId() const override;

private:
    bool HasCharacter() const { return parameter >= 0 && parameter < kCharacters; }
};

// Loader 7: slot 6, list, data and extra all the file named by the parameter, no info (slot 6 has no
// default, so a full load fails at the info step).
class CFileEffectLoader : public CEffectResourceLoader {
public:
    using CEffectResourceLoader::CEffectResourceLoader;

    std::int32_t GetSlotIndex() const override { return 6; }
    std::int32_t GetListFileId() const override { return parameter; }
    std::int32_t GetInfoFileId() const override { return kNoFile; }
    std::int32_t GetDataFileId() const override { return parameter; }
    std::int32_t GetExtraFileId() const override { return parameter; }
};
