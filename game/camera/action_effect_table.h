// A unit type's action effect table: its action effect list (game/data/character_action_format.h) packed so
// that each record keeps only the groups that differ from their defaults. Units read it every frame through
// their action effect slots (game/camera/unit_effect_slots.h).
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CEffectTable;
class CEffectLoadMask;  // game/camera/effect_set.h

class CActionEffectTable {
public:
    static constexpr std::uint32_t kGroupBytes = 16;
    static constexpr std::uint32_t kGroups = 7;
    // Presence flags of a packed record (its first 16-bit word): bit n for group n; group 0 is always there.
    static constexpr std::uint16_t kHeader = 0x01;
    static constexpr std::uint16_t kScaleAndMask = 0x02;
    static constexpr std::uint16_t kRotation = 0x04;
    static constexpr std::uint16_t kTranslation = 0x08;
    static constexpr std::uint16_t kParams8To11 = 0x10;
    static constexpr std::uint16_t kParams0To3 = 0x20;
    static constexpr std::uint16_t kParamsAndFade = 0x40;
    static constexpr std::int32_t kMaxRecords = 0x7FFF;

    CActionEffectTable() = default;
    CActionEffectTable(const CActionEffectTable&) = delete;
    CActionEffectTable& operator=(const CActionEffectTable&) = delete;
    ~CActionEffectTable() { Release(); }

    // Packs the list image (a u32 record count, 12 bytes, 112-byte records) into blocks of the allocator,
    // first flagging the effects of its records in `request` when given (RequestActionEffectResources). With
    // an index of positive length, index[id] becomes the first record whose action id is at least id (the
    // record count when none), so that an action's events are the records from index[id] to index[id + 1].
    // 0, with no records kept, when the records run past the image or a block cannot be had.
    int Build(const void* list, std::uint32_t size, const CEffectTable* effects, CEffectLoadMask* request,
              std::int16_t* index, std::int32_t indexLength, zuno::IMemoryAllocator* allocator);
    // Frees both blocks; no records.
    void Release();

    // The groups a source record keeps: group 0, and each other group with a value off its default.
    static std::uint16_t GetPresenceFlags(const std::uint8_t* record);
    static std::int32_t CountGroups(const std::uint8_t* record);
    // Copies group `group` of the source record to `out` (16 bytes); group 0 gets the presence flags in place
    // of the action id.
    static void PackGroup(const std::uint8_t* record, std::uint32_t group, std::uint16_t presence,
                          std::uint8_t* out);
    // A group of a packed record, null when the record left it out.
    static const std::uint8_t* FindGroup(const std::uint8_t* packed, std::uint32_t group);

    // The packed record, null past the records.
    const std::uint8_t* GetRecord(std::int32_t record) const;
    bool HasData() const { return data != nullptr && recordStart != nullptr; }

    // Per record, its first group in `data`; 32-bit here (the lists are small, but nothing has to wrap).
    std::int32_t* recordStart = nullptr;
    std::int32_t recordCount = 0;
    std::uint8_t* data = nullptr;
    std::int32_t groupCount = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
};

// Flags, in the load request, the main and alternate effects of each record's row of effect table 0; 0 when
// the records run past the image.
int RequestActionEffectResources(const void* list, std::uint32_t size, const CEffectTable* effects,
                                 CEffectLoadMask* request);
