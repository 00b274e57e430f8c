// The battle voice-line files, all little-endian and read in place: the line table (file 4), the pair
// tables (5), the reaction table (6) and the cue groups (7); files 9 and 10 are kept with them unread.
#pragma once

#include <cstdint>

struct SVoiceLineFiles {
    static constexpr std::uint32_t kLineTable = 4;
    static constexpr std::uint32_t kPairTables = 5;
    static constexpr std::uint32_t kReactionTable = 6;
    static constexpr std::uint32_t kCueGroups = 7;
    static constexpr std::uint32_t kExtraA = 9;
    static constexpr std::uint32_t kExtraB = 10;
    static constexpr std::uint32_t kCharacters = 91;
};

// File 4: a u32 entry count, then from byte 16 one entry per (character, situation), index character x 115 +
// situation: four choices of {weight for player units, weight for other units, cue (255 ends the list)},
// then a fallback cue and three bytes not read.
struct SLineTableLayout {
    static constexpr std::uint32_t kEntryCount = 0;
    static constexpr std::uint32_t kEntries = 16;
    static constexpr std::uint32_t kEntryBytes = 16;
    static constexpr std::uint32_t kSituations = 115;
    static constexpr std::uint32_t kChoices = 4;
    static constexpr std::uint32_t kChoiceBytes = 3;
    static constexpr std::uint32_t kPlayerWeight = 0;
    static constexpr std::uint32_t kOtherWeight = 1;
    static constexpr std::uint32_t kCue = 2;
    static constexpr std::uint32_t kFallback = 12;
    static constexpr std::uint8_t kEndCue = 255;
};

// File 5: a 16-byte head, then one block per character: table 1 and table 2, each 75 entries of two choices
// {weight, cue}.
struct SPairTableLayout {
    static constexpr std::uint32_t kBlocks = 16;
    static constexpr std::uint32_t kBlockBytes = 600;
    static constexpr std::uint32_t kTable2 = 300;
    static constexpr std::uint32_t kEntriesPerTable = 75;
    static constexpr std::uint32_t kEntryBytes = 4;
    static constexpr std::uint32_t kChoices = 2;
    static constexpr std::uint32_t kChoiceBytes = 2;
};

// File 6: a 16-byte head, then 47 rows of 16 entries of two choices {chance, line (255 = none)}.
struct SReactionTableLayout {
    static constexpr std::uint32_t kRows = 16;
    static constexpr std::uint32_t kRowCount = 47;
    static constexpr std::uint32_t kColumns = 16;
    static constexpr std::uint32_t kEntryBytes = 4;
    static constexpr std::uint32_t kChoices = 2;
    static constexpr std::uint32_t kChoiceBytes = 2;
    static constexpr std::uint8_t kNoLine = 255;
};

// File 7: a 16-byte head, then 128 bytes per character, one per cue: the groups that need the cue.
struct SCueGroupLayout {
    static constexpr std::uint32_t kCharacters = 16;
    static constexpr std::uint32_t kCharacterBytes = 128;
};
