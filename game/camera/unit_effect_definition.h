// Unit effect definitions: which effect a unit carries on which bone under which condition. A common set
// for all units and one set per unit type, read from definition files (game/camera/
// unit_effect_definition_format.h) into the table the effect manager holds; the package effect sets hold
// the sets that characters' content packages bring.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class IMemoryAllocator;
}

// The run-time row of one definition.
struct UnitEffectDefinition {
    static constexpr std::uint16_t kNone = 0xFFFF;

    // Behaviour flags.
    static constexpr std::uint32_t kFlagPlayer0 = 0x1;
    static constexpr std::uint32_t kFlagNotPlayerControlled = 0x2;
    static constexpr std::uint32_t kFlagLowRank = 0x4;
    static constexpr std::uint32_t kFlagHighRank = 0x8;
    static constexpr std::uint32_t kFlagNoReaction = 0x10;
    static constexpr std::uint32_t kFlagHideModel = 0x40;
    static constexpr std::uint32_t kFlagWholePartGroup = 0x80;
    static constexpr std::uint32_t kFlagScaleBySize = 0x100;
    static constexpr std::uint32_t kFlagAlternateColumn = 0x200;
    static constexpr std::uint32_t kFlagStopOnReevaluate = 0x400;
    static constexpr std::uint32_t kFlagShowWhenModelHidden = 0x800;
    static constexpr std::uint32_t kFlagNoHideBit = 0x1000;
    static constexpr std::uint32_t kFlagEndTakesBone = 0x2000;
    static constexpr std::uint32_t kFlagPlayer1 = 0x4000;
    static constexpr std::uint32_t kFlagAlignToGround = 0x8000;
    static constexpr std::uint32_t kFlagFadeAndHold = 0x10000;
    static constexpr std::uint32_t kFlagGrowWhileFading = 0x20000;
    static constexpr std::uint32_t kFlagRaiseByModelHeight = 0x40000;
    static constexpr std::uint32_t kFlagsMissionSide = 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x800000 | 0x10000000;
    static constexpr std::uint32_t kFlagDisplayOnly = 0x2000000;
    static constexpr std::uint32_t kFlagNoEffect = 0x4000000;

    // The row of a 96-byte file entry: the offset matrix built from scale, rotations (Y, then Z, then X,
    // in degrees) and translation.
    static UnitEffectDefinition FromFileEntry(const std::uint8_t* entry);
    // Whether a file entry makes a row: an effect, an end effect or a display value, or the hide flag.
    static bool IsEntryUsed(const std::uint8_t* entry);

    std::uint32_t conditionMask = 0;
    std::uint32_t flags = 0;
    std::uint32_t actionMask = 0;
    std::uint8_t meterTest = 0;
    std::uint8_t sideMask = 0;
    std::uint16_t motionMask = kNone;
    std::uint16_t minGaugeA = kNone;
    std::uint16_t effectRow = kNone;
    std::uint16_t endEffectRow = kNone;
    std::int16_t bone = -1;
    float chainFollow = 0.0f;
    float fadeFrames = 0.0f;
    zuno::S_MATRIX44 offset{};
    std::int16_t attachMode = -1;
    std::uint8_t officerType = 0xFF;
    std::uint8_t partValue1 = 0xFF;
    std::int16_t partValueC = -1;
    std::uint16_t partGroup = 0;
    std::int16_t partValueB = -1;
    std::int16_t partValue2 = -1;
    std::int16_t characterId = -1;
    std::int16_t partValueA = -1;
};

// One set of rows: none and count -1 while empty.
struct SUnitEffectDefinitionSet {
    UnitEffectDefinition* rows = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t count = -1;

    bool IsEmpty() const { return count < 0; }
    // The rows freed through their allocator; empty.
    void Release();
};

// Builds the set from a definition file image: its used entries in file order, in rows from the allocator.
// 0, the set untouched, for no image, a count past the image's entries or a failed allocation.
int BuildUnitEffectDefinitions(SUnitEffectDefinitionSet* set, const void* image, std::uint32_t size,
                               zuno::IMemoryAllocator* allocator);

// Entry 0 is the common set, entry t + 1 the set of unit type t (0..211).
class CUnitEffectDefinitionTable {
public:
    static constexpr std::int32_t kEntries = 213;

    // 213 empty entries from the allocator; 0 when it gives none.
    int Init(zuno::IMemoryAllocator* allocator);
    // Every set's rows freed, the entries freed; count -1.
    void Release();

    std::int32_t GetCount() const { return count; }
    // Null outside the table.
    SUnitEffectDefinitionSet* GetEntry(std::int32_t index) const {
        return index >= 0 && index < count ? &entries[index] : nullptr;
    }
    zuno::IMemoryAllocator* GetAllocator() const { return allocator; }

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    SUnitEffectDefinitionSet* entries = nullptr;
    std::int32_t count = -1;
};

// Entry type + 1 of the table built, when empty, from its definition file (5217 + type for types 0..211,
// the common file 5216 for any other type) read from the file pool; 1 when the entry exists (a type of 212
// or more has none), whether or not the file could be read.
int LoadUnitEffectDefinitions(CUnitEffectDefinitionTable* table, std::int32_t type);
// Entry type + 1, when it exists, emptied.
void ReleaseUnitEffectDefinitions(CUnitEffectDefinitionTable* table, std::int32_t type);
