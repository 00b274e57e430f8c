// What the character loaders need of the battle effects: the effect table (game/camera/effect_table.h), the
// resource flag set that marks which effect resources a session needs, and a character kind's effect set
// built from its effect file.
#pragma once

#include <cstdint>

#include "game/camera/effect_table.h"

namespace zuno {
class IMemoryAllocator;
}

// Which effects of a resource slot a load creates: one byte per effect (non-zero = selected) and a
// load-everything flag that selects every effect, whatever the buffer's size.
class CEffectLoadMask {
public:
    // Effect i is selected when the flag is set, or when i is below the size and byte i is non-zero.
    bool Selects(std::uint32_t index) const {
        return loadEverything != 0 || (buffer != nullptr && index < size && buffer[index] != 0);
    }
    // Selects an effect: its byte, or the flag when that is already set or the index is not below the size.
    void Set(std::uint32_t index);
    // ORs another mask's bytes into this one's; a mask with load-everything contributes its flag.
    void Merge(const CEffectLoadMask& other);
    // Every byte and the flag 0.
    void Clear();

    std::uint8_t* buffer = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;  // owns the buffer when set
    std::uint32_t size = 0;                       // bytes
    std::uint8_t loadEverything = 0;
};

// The effect set of a character kind: the effect ids its effect file (game/data/character_action_format.h)
// lists and their file records.
class CEffectSet {
public:
    // Copies the file's records and ids into two blocks of the allocator and flags the two resources of
    // each listed effect that the table holds; 0 (nothing kept, nothing flagged) when the records run past
    // the file or a block cannot be had.
    int Build(const void* image, std::uint32_t size, const CEffectTable* table, CEffectLoadMask* set,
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
                            CEffectLoadMask* set);
