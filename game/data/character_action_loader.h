// The action data of a character kind, as the character pool keeps it: the kind's action records, the hit
// records merged from its own hit file and those of its linked kinds, the timed records likewise, the
// sound events of every action and the kind's action effect table. Frame counts become seconds and every record is
// numbered and linked on load (game/data/character_action_format.h).
#pragma once

#include <cstdint>

#include "game/camera/action_effect_table.h"
#include "game/camera/effect_set.h"
#include "game/data/character_action_format.h"

namespace zuno {
class IMemoryAllocator;
}
struct SCharacterSlot;

// Sound-event table: 1,024 entries of 8 bytes {u16 value a, u16 cue, f32 start in seconds}; an entry whose
// value a is complemented is followed by one holding only its duration (f32).
struct SSoundEventLayout {
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntries = 1024;
};

// What the loader reads besides the kind's files: images of the game database's tables (sizes are the
// bytes that may be read) and the effect manager's effect table and resource flag set.
struct SCharacterActionSources {
    const std::uint8_t* kindTable = nullptr;  // table 0: 144-byte character-kind rows
    std::uint32_t kindTableSize = 0;
    const std::uint8_t* remapTable = nullptr;  // table 32: 256-byte rows of up to 62 {from, to} pairs
    std::uint32_t remapTableSize = 0;
    const std::uint8_t* effectGroupTable =
        nullptr;  // table 31: 16 entries of 16 bytes, the effect row at +14
    std::uint32_t effectGroupTableSize = 0;
    const std::uint8_t* effectRowTable = nullptr;  // table 30: 208-byte effect rows
    std::uint32_t effectRowTableSize = 0;
    const CEffectTable* effects = nullptr;
    CEffectLoadMask* resourceFlags = nullptr;
};

// The sources of the running game: the game database and the effect manager (absent ones stay empty).
SCharacterActionSources GatherCharacterActionSources();

// Loads kind's action data into the slot record; 1 on success. 0 for a missing or malformed file, an index
// outside its table or a failed allocation, with every loaded file and block freed and the record cleared.
// Request flags 1 or 4 add the extra pair.
int LoadCharacterActionData(std::int32_t kind, SCharacterSlot* slot, std::uint32_t flags,
                            zuno::IMemoryAllocator* allocator, const SCharacterActionSources& sources);
// Frees what LoadCharacterActionData made and clears the loaded flag.
void UnloadCharacterActionData(SCharacterSlot* slot, zuno::IMemoryAllocator* allocator);

// Flags, in the set, the resources of the effects that kind's effect file lists and of every action's
// effect group; 0 when a file is missing or malformed.
int LoadCharacterEffects(std::int32_t kind, CEffectLoadMask* set,
                         const SCharacterActionSources& sources);
