// What the character loaders need of the battle effects: the effect table (game/camera/effect_table.h) and
// the resource flag set that marks which effect resources a session needs. A character kind's action effect
// table is game/camera/action_effect_table.h.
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
