// The profile section of the progress record: two profiles, each with a party of up to eight members,
// support slots, keyed entries, level entries and the flags of the entries used, and one state entry per
// item row. Saved byte for byte, so the layout below is part of the save format (little-endian).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr std::uint16_t kProfileNoEntry = 999;

struct SProfileMember {
    std::uint16_t entryRow;  // 999 = empty
    std::uint16_t value;
    std::uint16_t value4;  // 100 when set
    std::uint8_t unused6[26];
};

struct SProfileSupport {
    std::uint16_t entryRow;      // 999 = empty
    std::uint8_t valueBytes[4];  // s32 at an odd place; these operations only clear it
    std::uint8_t unused6[26];
};

struct SProfileKeyedEntry {
    std::int32_t value;  // -1 = none
    std::uint8_t key;    // 255 = none
    std::uint8_t unused5[11];
};

struct SProfileLevelEntry {
    std::uint16_t key;  // 210 = none
    std::uint8_t level;
    std::uint8_t unused3[13];
};

struct SProfileBlock {
    static constexpr std::uint32_t kMemberCount = 8;
    static constexpr std::uint32_t kSupportCount = 4;
    static constexpr std::uint32_t kKeyedCount = 16;
    static constexpr std::uint32_t kLevelCount = 8;
    static constexpr std::uint32_t kFlagCount = 74;

    SProfileMember members[kMemberCount];
    SProfileSupport supports[kSupportCount];
    SProfileKeyedEntry keyed[kKeyedCount];
    SProfileLevelEntry levels[kLevelCount];
    std::uint8_t entryFlags[kFlagCount];  // one per flag index, see CProfileRecord::FlagEntry
    std::uint8_t unused842[54];
    std::uint16_t value896;     // 0 after reset
    std::uint16_t value898;     // 100 after reset
    std::uint16_t entryRow;     // 999 after reset
    std::uint16_t value902;     // 0 after initialisation, kept by a reset
    std::uint8_t byte904;       // 5 after reset
    std::uint8_t selectedItem;  // an ItemRow
    std::uint8_t memberCount;   // 0..8; an image may say more, read as 8
    std::uint8_t byte907;       // cleared with the keyed entries
    std::uint8_t byte908;
    std::uint8_t keyedCount;  // read as at most 16
    std::uint8_t byte910;
    std::uint8_t unused911[17];
};

struct SProfileItemEntry {
    std::uint8_t states[2];        // by profile: 0 not available, 2 available, 3 selectable
    std::uint8_t secondStates[2];  // by profile
    std::uint8_t cleared;          // 0 or 1
    std::uint8_t unused5;
    std::uint8_t bytes6[2];  // 4 after initialisation
    std::uint8_t bestGrade;  // 0 best .. 4
    std::uint8_t unused9[23];
};

class CProfileRecord {
public:
    static constexpr std::uint32_t kSize = 5728;
    static constexpr std::uint32_t kItemCount = 120;
    static constexpr std::uint32_t kSaveBlockLength = 5744;
    static constexpr std::uint32_t kSaveHeaderSize = 16;
    static constexpr std::uint32_t kFlagLimit = 74;
    static constexpr std::uint16_t kNoLevelKey = 210;
    // Items below this are the base items; those up to kItemCount come with content packages.
    static constexpr std::uint32_t kBaseItemCount = 100;

    // Clears the record and starts both profiles: item states from the item rows, both blocks reset.
    int Init();
    // Block p back to its start values and profile p's item states from the item rows.
    void ResetProfile(std::uint32_t profile);
    // The 16-byte header {0, 0, 5744, 0} and the 5,728 bytes; the cursor moves past them.
    int WriteSaveBlock(std::uint8_t** cursor) const;
    // 0 without copying when the header's fourth word is not 0; the cursor moves past what was read.
    int ReadSaveBlock(const std::uint8_t** cursor);

    void SetMember(std::uint32_t slot, std::uint32_t entryRow, std::uint32_t value);
    // Nothing when the party is full.
    void AddMember(std::uint32_t entryRow, std::uint32_t value);
    void ClearMembers();
    void ClearSupportSlots(std::uint32_t profile);
    void ClearKeyedEntries();
    // Block p's flags from the current profile's members and keyed entries, with flags 0 and 36 set.
    void RebuildEntryFlags(std::uint32_t profile);
    void FlagEntry(std::uint32_t entryRow);
    int AllUpperFlagsSet() const;
    int AllFlagsSet() const;
    // The value of the first keyed entry with the key; -1 when none.
    std::int32_t FindSlotValue(std::uint32_t key) const;
    // The level of the first level entry with the key; 0 when none.
    std::uint32_t FindKeyValue(std::uint32_t key) const;
    // The character of the selected item's keyed entry; 255 when there is none, or when that character's
    // play-mode 2 flag is available.
    std::uint32_t GetSelectedItemCharacter() const;
    std::uint32_t GetMemberValue(std::uint32_t slot) const;
    void ResetMemberValue(std::uint32_t slot);
    std::uint32_t GetSupportSlot(std::uint32_t slot) const;
    // Profile 2 and above: the current one.
    int HasSelection(std::uint32_t profile) const;
    int IsEntryFree(std::uint32_t entryRow) const;
    // 1 with *out telling whether the entry may be chosen; 0 with *out 0 when the entry is free.
    int CanSelectEntry(std::uint32_t entryRow, std::int32_t* out) const;
    std::uint32_t GetItemState(std::uint32_t item) const;
    void SetItemState(std::uint32_t item, std::uint32_t value);
    void SetItemSecondState(std::uint32_t item, std::uint32_t value);
    // The battle that just ended, for the selected item: a won battle clears it, and its grade (both
    // players') becomes the item's best grade when lower.
    void RecordItemResult();
    int AllLinkedItemsCleared() const;
    int AnyFirstKindItemCleared() const;
    int AllCountedItemsBestGrade() const;
    // Cleared share of the counted items in percent; the division's remainder goes to remainder.
    std::uint32_t ComputeItemCompletionPercent(std::uint32_t* remainder) const;
    // Members whose character is not available in play mode 2 are cleared, those whose costume is not
    // available take costume 0; returns 1.
    int ValidateMembers(std::uint32_t profile);
    // 100 in profile 1; else the selected item's level, or with members the strongest one's level + 6
    // (100 from level 94).
    std::uint32_t GetBattleLevel(int useMembers) const;
    // The selected item's line (profile text 172 with its entry's name, or 173) into out; 1 when written.
    int FormatSelectedItemMessage(char* out, std::uint32_t capacity) const;
    // The next battle of an item (its arena columns at variant 0..2) or, unless character is -1, of a
    // character: the stage, the arena fields, the level and the party go to the battle section. 1.
    int SetUpBattle(std::uint32_t item, std::uint32_t variant, std::int32_t character, int flag);

    SProfileBlock& Current() { return blocks[currentProfile & 1]; }
    const SProfileBlock& Current() const { return blocks[currentProfile & 1]; }

    std::int32_t valueA;  // copied into the battle set-up
    std::int32_t valueB;
    std::uint8_t playKind;           // 0, 1, or 2 and above
    std::uint8_t currentProfile;     // 0 or 1
    std::uint8_t byte10;             // 8 after initialisation
    std::uint8_t scenarioFlags[20];  // content flag bytes of scenario packages 0..19
    std::uint8_t unused31;
    SProfileBlock blocks[2];
    SProfileItemEntry items[kItemCount];  // one per ItemRow
};

static_assert(std::endian::native == std::endian::little, "records are saved as they lie in memory");
static_assert(sizeof(SProfileMember) == 32 && sizeof(SProfileSupport) == 32);
static_assert(sizeof(SProfileKeyedEntry) == 16 && sizeof(SProfileLevelEntry) == 16);
static_assert(sizeof(SProfileItemEntry) == 32);
static_assert(sizeof(SProfileBlock) == 928);
static_assert(offsetof(SProfileBlock, supports) == 256);
static_assert(offsetof(SProfileBlock, keyed) == 384);
static_assert(offsetof(SProfileBlock, levels) == 640);
static_assert(offsetof(SProfileBlock, entryFlags) == 768);
static_assert(offsetof(SProfileBlock, value896) == 896);
static_assert(offsetof(SProfileBlock, entryRow) == 900);
static_assert(offsetof(SProfileBlock, value902) == 902);
static_assert(offsetof(SProfileBlock, byte904) == 904);
static_assert(offsetof(SProfileBlock, selectedItem) == 905);
static_assert(offsetof(SProfileBlock, memberCount) == 906);
static_assert(offsetof(SProfileBlock, keyedCount) == 909);
static_assert(offsetof(SProfileBlock, byte910) == 910);
static_assert(std::is_trivially_copyable_v<CProfileRecord> && std::is_standard_layout_v<CProfileRecord>);
static_assert(sizeof(CProfileRecord) == CProfileRecord::kSize);
static_assert(offsetof(CProfileRecord, playKind) == 8);
static_assert(offsetof(CProfileRecord, currentProfile) == 9);
static_assert(offsetof(CProfileRecord, scenarioFlags) == 11);
static_assert(offsetof(CProfileRecord, blocks) == 32);
static_assert(offsetof(CProfileRecord, items) == 1888);
