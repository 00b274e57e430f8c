// The battle set-up overrides: a record of single values and a table of per-entry values that a battle
// set-up may carry in place of what the stage and roster tables say. 9999 in a value means "unset".
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kOverrideUnset = 9999;

struct SBattleSetupOverrideRecord {
    static constexpr int kFieldCount = 15;

    std::uint16_t fields[kFieldCount];
    std::uint32_t value;
};

struct SBattleSetupOverrideTable {
    static constexpr int kEntryCount = 256;
    static constexpr int kBlockCount = 3;
    static constexpr int kBlockBytes = 512;

    std::uint32_t leadWord;
    std::uint16_t entries[kEntryCount][3];
    std::uint32_t pairWord;
    // Each word holds two 16-bit values, the first in the low half.
    std::uint32_t pairs[kEntryCount];
    std::uint8_t blocks[kBlockCount][kBlockBytes];
    std::uint16_t blockCounts[kBlockCount];
};

inline SBattleSetupOverrideRecord BattleSetupOverrideRecord = {};
inline SBattleSetupOverrideTable BattleSetupOverrideTable = {};

// Every field of the record unset.
void ResetBattleSetupOverrideRecord();
// Every 16-bit value of the table unset; the blocks, their counts and the two words 0.
void ResetBattleSetupOverrideTable();
