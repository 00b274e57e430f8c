// The battle message file of the interface language while a battle (or a collection screen) needs it: its
// sections, the character message blocks a battle asked for, and the lookups the message generators and
// windows read. Every lookup answers its default when the file, the section, the block, the row or the
// entry is missing. Main thread only.
#pragma once

#include <cstdint>

// The file of a start-up language code: 2 French, 3 Italian, 4 German, 5 Spanish, anything else English.
std::uint32_t GetBattleMessageFileId(std::int32_t languageCode);
// Loads the current language's file (with every block that some entry row names when withBlocks is set):
// 1, or 0 with nothing loaded when the file is missing, its section count is not 10 or its section table
// points outside it.
int LoadBattleMessageData(int withBlocks);
// The same from a file image the caller holds (it is copied).
int LoadBattleMessageImage(const std::uint8_t* image, std::uint32_t size, int withBlocks);
// Frees everything; nothing when nothing is loaded.
void FreeBattleMessageData();
int IsBattleMessageDataLoaded();

// The text of log text n (section 0) as written, marker and tags included; null when absent or unended.
const char* GetLogTextSource(std::uint32_t n);
std::uint32_t GetLogTextCount();
// Log text n expanded with the current BattleMessageArgs (the short party list) into a 260-byte buffer and
// its colour tags converted: null when section 0 has no such text. The text stays valid until the colour
// converter's ring of four buffers wraps.
const char* GetBattleLogText(std::uint32_t n);
// Log text n with its colour tags converted but its name tags as written; null as above.
const char* GetRawBattleLogText(std::uint32_t n);
// Display seconds of log text n; 2 when section 4 has no entry for it.
float GetLogDisplaySeconds(std::uint32_t n);
// Whether section 4 has an entry for n.
int HasLogDisplaySeconds(std::uint32_t n);

// Speech line `line` of message block `block`: null when the block is not loaded, the line is missing,
// unended or empty.
const char* GetBlockLineText(std::uint32_t block, std::uint32_t line);
int IsMessageBlockLoaded(std::uint32_t block);
std::uint16_t GetLineVoiceId(std::uint32_t block, std::uint32_t line);
std::uint8_t GetLineStyle(std::uint32_t block, std::uint32_t line);
// The line's partner list number (255: no partner condition); 0 when absent.
std::uint8_t GetLinePartnerList(std::uint32_t block, std::uint32_t line);
// Non-zero: the line is not spoken in game modes 0 and 1; 0 when absent.
std::uint8_t GetLineRestriction(std::uint32_t block, std::uint32_t line);
// Percent chance that the partner line is taken; 0 when absent.
std::uint8_t GetLineChance(std::uint32_t block, std::uint32_t line);
// The voice of a situation's line variant, as an unsigned 16-bit value; -1 for characters 50 and 59, a
// situation or variant out of range, an absent block or an empty line.
std::int32_t GetSituationLineVoice(std::uint32_t block, std::uint32_t situation, std::uint32_t variant,
                                   std::uint32_t character);
// The weight of generator kind k (0..127); 0 when section 8 has no entry for it.
std::int32_t GetGeneratorKindWeight(std::uint32_t kind);
// How the speaker of entry row a stands to entry row b; 0 without the matrix or for rows of 74 and above.
std::int32_t GetRelation(std::uint32_t speakerRow, std::uint32_t otherRow);
// The message block of an entry row; kNoMessageBlock past the rows or without a parameter database.
inline constexpr std::uint16_t kNoMessageBlock = 0xFFFF;
std::uint16_t GetEntryMessageBlock(std::uint32_t entryRow);
// The speaker rank of an entry row (below 3 may speak; 0 and 1 have special-state texts of their own) and
// its special-text number.
std::uint8_t GetEntrySpeakerRank(std::uint32_t entryRow);
std::uint8_t GetEntrySpecialText(std::uint32_t entryRow);
