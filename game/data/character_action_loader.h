// The action data of a character kind, as the character pool keeps it: the kind's action records, the hit
// records merged from its own hit file and those of its linked kinds, the timed records likewise, the
// sound events of every action and the kind's effect set. Frame counts become seconds and every record is
// numbered and linked on load.
//
// Records keep their 32-bit file layout. Where a record refers to another, it holds the byte offset of that
// record from the start of its table (0 = none). Fields the loader adds to an action record: +228 the byte
// offset of its first sound event in the sound-event table, +232 its number of sound-event entries, +234
// the link file's value, +236 the number of hits of its group, +240 the last hit of its group and +244
// that hit's timed record.
#pragma once

#include <cstdint>

#include "game/camera/effect_set.h"

namespace zuno {
class IMemoryAllocator;
}
struct SCharacterSlot;

struct SActionRecordLayout {
    static constexpr std::uint32_t kBytes = 272;
    static constexpr std::uint32_t kEffectGroup = 84;
    static constexpr std::uint32_t kAttachGroup1000 = 214;
    static constexpr std::uint32_t kAttachGroup4000 = 216;
    static constexpr std::uint32_t kId = 224;
    static constexpr std::uint32_t kFirstEvent = 228;
    static constexpr std::uint32_t kEventCount = 232;
    static constexpr std::uint32_t kLinkValue = 234;
    static constexpr std::uint32_t kGroupHitCount = 236;
    static constexpr std::uint32_t kGroupHit = 240;
    static constexpr std::uint32_t kGroupTimed = 244;
};

struct SHitRecordLayout {
    static constexpr std::uint32_t kBytes = 80;
    static constexpr std::uint32_t kId = 0;
    static constexpr std::uint32_t kGroup = 2;
    static constexpr std::uint32_t kSelector = 14;
    static constexpr std::uint32_t kPair = 16;
    static constexpr std::uint32_t kTime = 24;
    static constexpr std::uint32_t kFlags = 28;
    static constexpr std::uint32_t kSequence = 58;
    static constexpr std::uint32_t kLinked = 60;
    static constexpr std::uint32_t kPreviousIndex = 62;
    static constexpr std::uint32_t kPrevious = 64;
    static constexpr std::uint32_t kTimed = 68;
    static constexpr std::uint32_t kFlagAttach1000 = 0x1000;
    static constexpr std::uint32_t kFlagAttach4000 = 0x4000;
};

struct STimedRecordLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kId = 2;
    static constexpr std::uint32_t kSequence = 26;
    static constexpr std::uint32_t kPreviousIndex = 30;
    static constexpr std::uint32_t kPrevious = 32;
};

// Sound-event table: 1,024 entries of 8 bytes {u16 value a, u16 cue, f32 start in seconds}; an entry whose
// value a is complemented is followed by one holding only its duration (f32).
struct SSoundEventLayout {
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntries = 1024;
    static constexpr std::uint32_t kFileEntryBytes = 16;
};

// Archive files of character kind k's action data.
struct SCharacterActionFiles {
    std::uint32_t action;
    std::uint32_t hit;
    std::uint32_t timed;
    std::uint32_t sound;
    std::uint32_t link;
    std::uint32_t effect;
};
SCharacterActionFiles GetCharacterActionFiles(std::int32_t kind);
// The hit file of linked hit kind a and the timed file of linked timed kind b.
std::uint32_t GetLinkedHitFileId(std::uint32_t kind);
std::uint32_t GetLinkedTimedFileId(std::uint32_t kind);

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
    SEffectTable effects;
    SEffectResourceFlags* resourceFlags = nullptr;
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
int LoadCharacterEffects(std::int32_t kind, SEffectResourceFlags* set,
                         const SCharacterActionSources& sources);
