// An effect table: gameplay names rows, a row names an effect of one resource slot with a local transform,
// three emitter parameters and an alternate effect. Spawning a row is the common way to start a battle
// effect.
#pragma once

#include <cstdint>

#include "game/camera/effect_table_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CEffectInstance;
struct CEffectLoadMask;

class CEffectTable {
public:
    static constexpr std::uint16_t kNone = SEffectTableLayout::kNoColumn;
    static constexpr std::int32_t kNoSlot = 7;
    // Below this many bytes in the effect allocator's largest free block only the spared rows spawn.
    static constexpr std::int32_t kLowMemoryBytes = 131072;
    static constexpr std::uint32_t kFirstSparedRow = 155;
    static constexpr std::uint32_t kLastSparedRow = 158;
    // Kinds below this place a screen-space effect at the screen origin.
    static constexpr std::int32_t kFirstUnplacedKind = 10;

    // Frees the previous data and reads the file into the allocator; 1 when loaded, 0 otherwise (the
    // failure's file id and offset are kept).
    int Load(std::uint32_t fileId);
    // Converts the rows of the data in place (rotations to radians, load flags); 0 when the data is shorter
    // than its rows.
    int PrepareRows();
    // Frees the data; the slot goes back to none.
    void Release();

    std::uint32_t GetCount() const;
    // The row, or null past the count or without data.
    const SEffectTableRow* GetRow(std::uint32_t row) const;
    // An instance of the row's effect (its alternate with `primary` 0 and the row's alternate flag) in the
    // pool the kind gives; null when refused or when no instance can be had.
    CEffectInstance* SpawnEffect(std::uint32_t row, std::int32_t primary, std::int32_t kind) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    // The table file; rows converted in place.
    std::uint8_t* data = nullptr;
    std::uint32_t dataSize = 0;
    // The resource slot its effects come from.
    std::int32_t slot = kNoSlot;
    // Where the last load failed.
    std::uint32_t failedFileId = 0;
    std::uint32_t failedOffset = 0;
};

// Marks, in the mask, the effects (column and alternate column) of at most the first 200 rows of a table.
void SelectTableEffects(const CEffectTable* table, CEffectLoadMask* mask);
// Marks the effects of one row.
void SelectRowEffects(const SEffectTableRow* row, CEffectLoadMask* mask);
