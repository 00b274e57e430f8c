// The battle message file, one per interface language, shared by its reader (ui/battle/battle_message_data.cpp)
// and its writer (tools/content/battle_message_writer.cpp).
//
// Little-endian. u32 section count (10), then per section i a u32 offset from the start of the file and a u32
// size. Every section but the last begins with a u32 count N:
//   counted table: N pairs (u32 offset from the start of the section, u32 size) naming a text (zero-ended)
//                  or a row; a row is itself u32 count M, then M values (u16 in section 3, else bytes);
//   counted bytes: N bytes.
// A character message block (entry k of the directory) is a counted table of texts whose offsets count from
// the start of the block: entry L is the character's speech line L.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kBattleMessageFileEnglish = 12873;
inline constexpr std::uint32_t kBattleMessageFileFrench = 12881;
inline constexpr std::uint32_t kBattleMessageFileItalian = 12889;
inline constexpr std::uint32_t kBattleMessageFileGerman = 12897;
inline constexpr std::uint32_t kBattleMessageFileSpanish = 12905;

inline constexpr std::uint32_t kMessageSections = 10;
inline constexpr std::uint32_t kMessageSectionTableBytes = 4 + 8 * kMessageSections;

enum EMessageSection : std::uint32_t {
    kMessageLogTexts = 0,      // counted table of texts, by log text number
    kMessageDirectory = 1,     // counted table of character message blocks, by block number
    kMessageLineStyles = 2,    // counted table of byte rows, by block, then line
    kMessageLineVoices = 3,    // counted table of u16 rows (0 = no voice)
    kMessageLogSeconds = 4,    // counted bytes: display seconds of each log text
    kMessageLinePartners = 5,  // counted table of byte rows: partner list number, 255 none
    kMessageLineRestricted = 6,  // counted table of byte rows: non-zero, not spoken in game modes 0 and 1
    kMessageLineChances = 7,   // counted table of byte rows: percent chance of a partner line
    kMessageKindWeights = 8,   // counted bytes: the weight of each generator kind
    kMessageRelations = 9,     // kMessageRelationRows x kMessageRelationRows signed bytes, no count
};

inline constexpr std::uint32_t kMessageRelationRows = 74;
inline constexpr std::uint32_t kMessageRelationBytes = kMessageRelationRows * kMessageRelationRows;
// The weight a generator kind may carry: a larger byte is taken as this.
inline constexpr std::uint8_t kMessageMaxWeight = 127;

// The situations of a character's speech lines: each a run of consecutive lines of the block.
inline constexpr std::uint32_t kMessageSituations = 39;
struct SSituationLines {
    std::uint8_t first;
    std::uint8_t count;
};
inline constexpr SSituationLines kSituationLineTable[kMessageSituations] = {
    {0, 5},    {5, 3},    {8, 10},   {18, 5},   {23, 3},  {26, 3},  {29, 1},  {30, 1},  {31, 3},  {34, 3},
    {37, 10},  {47, 2},   {49, 6},   {55, 3},   {58, 3},  {61, 1},  {62, 2},  {64, 4},  {68, 4},  {72, 4},
    {76, 4},   {80, 3},   {83, 8},   {91, 4},   {95, 4},  {99, 4},  {103, 2}, {105, 2}, {107, 3}, {110, 7},
    {117, 5},  {122, 1},  {123, 2},  {125, 2},  {127, 2}, {129, 2}, {131, 3}, {134, 3}, {137, 18},
};
// Lines of a character message block: the last situation's run ends here.
inline constexpr std::uint32_t kMessageBlockLines = 155;
