// A resource slot of the effect manager: what one effect list made. The effect objects (one reference
// each, none for an effect not loaded), the texture list and effect mesh container they share, and one
// 16-byte info record per effect telling the instance pools how to run it.
#pragma once

#include <cstdint>

class CEffectLoadMask;

namespace zuno {
class CCountedResource;
class CEffectMeshContainer;
class CEffectObject;
class CEffectSystem;
class IMemoryAllocator;
}  // namespace zuno

// The info record of one effect, in memory and in the info file.
struct SEffectInfo {
    static constexpr std::uint32_t kFlagEndless = 0x1;        // never ends by itself
    static constexpr std::uint32_t kFlagOwnCopy = 0x4;        // every instance gets its own copy
    static constexpr std::uint32_t kFlagScreen = 0x8;         // screen-space effect
    static constexpr std::uint32_t kFlagAlignToGround = 0x10;  // a followed spawn leans with the ground
    static constexpr std::uint32_t kFlagPositionOnly = 0x80;  // follows position, not rotation
    static constexpr std::uint32_t kFlagWorldHidden = 0x400;  // hidden from world views and layers 2, 3
    static constexpr std::uint8_t kNoBehaviour = 255;

    std::uint32_t flags = 0;
    std::uint8_t reserved4 = 255;
    std::uint8_t reserved5 = 255;
    std::uint8_t behaviour = kNoBehaviour;  // 0..4 given to spawned instances
    std::uint8_t reserved7 = 0;
    std::uint8_t reserved8[8] = {};
};
static_assert(sizeof(SEffectInfo) == 16, "the info record is 16 bytes");

// Where the last failed load of a slot stopped, for the tests and the debugger: the file and the offset in
// it (the offset of the bad field or record, 0 when the file itself is missing or a creation failed).
struct SEffectLoadFailure {
    std::int32_t fileId = -1;
    std::uint32_t offset = 0;
};

class CEffectResourceSlot {
public:
    // The slot index that means none (tables, instances).
    static constexpr std::int32_t kNone = 7;
    // The slots that have a default info record for lists without an info file.
    static constexpr std::int32_t kStageSlot = 2;
    static constexpr std::int32_t kCharacterSlot = 3;

    // A slot is released by its owner before it goes; the destructor releases what is left.
    virtual ~CEffectResourceSlot();

    // Loads the list file from the file pool and sizes the effect array to its entry count; 0 for a
    // missing or bad list, or without allocator or memory.
    int OpenList(std::int32_t fileId);
    // An array of count empty references from the slot's allocator, in place of the effects and the array
    // there were; 0 without allocator or memory. A count of 0 gives an empty array.
    int AllocateEffects(std::uint32_t count);
    // Drops the previous texture set and makes one from the texture file, loaded with the allocator; 1 when
    // made.
    int LoadTextures(std::int32_t fileId, zuno::IMemoryAllocator* fileAllocator, std::uint32_t flags);
    // Drops the previous mesh container and makes one from the effect mesh file, loaded with the allocator;
    // 1 when made.
    int LoadExtra(std::int32_t fileId, zuno::IMemoryAllocator* fileAllocator);
    // Creates, from the list file, the effects the mask selects that are not there yet, with the texture set
    // and mesh container, from the effect allocator (the slot's when null), and readies every one of them
    // for cloning. The list is read with the file allocator (the file pool when null). 0 for a bad list or
    // a failed creation; the effects made stay until ReleaseEffects.
    int LoadEffects(std::int32_t fileId, const CEffectLoadMask& mask, zuno::CCountedResource* textures,
                    zuno::CEffectMeshContainer* meshes, zuno::IMemoryAllocator* fileAllocator,
                    zuno::IMemoryAllocator* effectAllocator);
    // Replaces the info records with the info file's; 0 for a missing file, one holding fewer records than
    // the slot has effects, or without allocator or memory (the previous records then stay).
    int LoadEffectInfo(std::int32_t fileId);
    // The same from an info file image in memory; failedAt receives the offset of the field that failed (0
    // when memory did).
    int ReadEffectInfo(const void* image, std::uint32_t size, std::uint32_t* failedAt);
    // The default info of slots 2 and 3 for every effect; 0 for any other slot.
    int MakeDefaultEffectInfo(std::int32_t slotIndex);
    // Every effect object released (detached first), the info freed.
    void ReleaseEffects();
    // ReleaseEffects, then the texture set, the mesh container and the effect array; count 0.
    void Release();

    // The effect object at a column: null when the column is out of range or the effect is not loaded.
    zuno::CEffectObject* GetEffect(std::uint32_t column) const {
        return (effects != nullptr && column < effectCount) ? effects[column] : nullptr;
    }
    // The info record of a column: null when out of range or no info is loaded.
    const SEffectInfo* GetInfo(std::uint32_t column) const {
        return (info != nullptr && column < effectCount) ? &info[column] : nullptr;
    }
    // Info flag 8 (screen-space effect) of a column; 0 out of range.
    std::uint32_t TestEntryFlag8(std::uint32_t column) const {
        const SEffectInfo* record = GetInfo(column);
        return record != nullptr ? (record->flags & SEffectInfo::kFlagScreen) : 0u;
    }

    zuno::IMemoryAllocator* allocator = nullptr;  // the manager's effect allocator
    zuno::CEffectSystem* effectSystem = nullptr;
    std::uint32_t effectCount = 0;
    zuno::CEffectObject** effects = nullptr;       // effectCount references
    zuno::CCountedResource* textureSet = nullptr;  // made from the slot's data file
    zuno::CEffectMeshContainer* meshContainer = nullptr;
    SEffectInfo* info = nullptr;  // effectCount records
    SEffectLoadFailure lastFailure;

private:
    void FreeInfo();
    void FreeEffectArray();
    int Fail(std::int32_t fileId, std::uint32_t offset);
};
