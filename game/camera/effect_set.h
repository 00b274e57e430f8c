// What the character loaders need of the battle effects: the effect table (game/camera/effect_table.h), the
// resource flag set that marks which effect resources a session needs, and a character kind's effect set
// built from its effect file.
#pragma once

#include <cstdint>

#include "game/camera/effect_table.h"

namespace zuno {
class IMemoryAllocator;
}

// One byte per resource (1 = needed) and an overflow byte that takes every index past the array.
struct SEffectResourceFlags {
    std::uint8_t* flags = nullptr;
    std::uint32_t length = 0;
    std::uint8_t overflow = 0;

    // Sets the index's byte, or the overflow byte when that is already set or the index is not below the
    // length.
    void Set(std::uint32_t index);
};

// The effect set of a character kind: the effect ids its effect file (game/data/character_action_format.h)
// lists and their file records.
class CEffectSet {
public:
    // Copies the file's records and ids into two blocks of the allocator and flags the two resources of
    // each listed effect that the table holds; 0 (nothing kept, nothing flagged) when the records run past
    // the file or a block cannot be had.
    int Build(const void* image, std::uint32_t size, const CEffectTable* table, SEffectResourceFlags* set,
              zuno::IMemoryAllocator* blockAllocator);
    // Frees both blocks through their allocator.
    void Release();

    std::uint32_t GetCount() const { return count; }

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* records = nullptr;
    std::uint16_t* effectIds = nullptr;
    std::uint32_t count = 0;
};

// Flags, in the set, the two resources of each effect that an effect file image lists; 0 when its
// records run past the image.
int FlagEffectFileResources(const void* image, std::uint32_t size, const CEffectTable* table,
                            SEffectResourceFlags* set);
