// A resource slot of the effect manager: what one effect list made. The effect objects (one reference
// each, none for an effect not loaded), the texture list and effect mesh container they share, and one
// 16-byte info record per effect telling the instance pools how to run it.
#pragma once

#include <cstdint>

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

class CEffectResourceSlot {
public:
    // The slot index that means none (tables, instances).
    static constexpr std::int32_t kNone = 7;

    virtual ~CEffectResourceSlot() = default;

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
};
