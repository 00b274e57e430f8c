// All user-visible text: one text table file per kind and interface language, read at start-up into one
// string buffer and indexed by fixed-capacity lists; kind 2 lives in a buffer of its own only while a
// screen needs it (game/data/text_table_format.h). Every lookup answers a valid string, the empty string
// when the text is missing.
#pragma once

#include <cstdint>

#include "game/data/text_table_format.h"

inline constexpr std::uint32_t kMainTextBufferSize = 524288;
inline constexpr std::uint32_t kExtraTextBufferSize = 262144;
// The kind that only some screens load, into the extra buffer.
inline constexpr int kExtraTextKind = 2;
// A string after tag expansion, terminator included, is at most this long.
inline constexpr std::uint32_t kTextStringLimit = 1600;

// The number of sections of a kind and the capacity of each of its lists; 0 past the last section.
int GetTextSectionCount(int kind);
std::uint32_t GetTextSectionCapacity(int kind, int section);
// The file of the kind for the current interface language; 0 for a kind outside 0 to 5.
std::uint32_t GetTextFileId(int kind);

// Fills the kind's lists from a file image, appending its strings to buffer at used (in and out); 1 when
// used then stays below capacity. Offsets outside the image and strings without a terminator give empty
// entries; sections longer than their lists are cut; strings that would reach the buffer's capacity stay
// empty, so only a buffer that came in full fails.
int FillTextTable(const void* image, std::uint32_t size, char* buffer, std::uint32_t capacity,
                  std::uint32_t* used, int kind);
// With a buffer: loads the kind's file and fills it as above (0 when the file cannot be loaded). Without
// one: the kind's lists become null (read as empty) and the answer is 1.
int LoadTextTable(char* buffer, std::uint32_t capacity, std::uint32_t* used, int kind);
// The tag names, the main buffer and kinds 0, 1, 3, 4 and 5 (kind 2 cleared), stopping at the first
// failure; 1 at once when the main buffer exists.
int LoadAllTextTables();
// Frees both buffers and the tag names and clears every list; for shutdown.
void ReleaseAllTextTables();
int LoadExtraTextTable();
int FreeExtraTextTable();

// The entry of a kind's list; "" for any index outside it, an unloaded kind or an empty entry.
const char* GetTableText(int kind, int section, std::uint32_t index);
// Points an entry of a kind's list at a text that outlives the tables (a content package's); nothing for
// an index outside the list. Loading the kind again replaces it.
void LinkTableText(int kind, int section, std::uint32_t index, const char* text);

const char* GetNameText(std::uint32_t index);
const char* GetMessageText(std::uint32_t index);
const char* GetMessageTextFrom100(std::uint32_t index);
// The menus' message table (kind 0 section 1): help lines 639 to 783, screen titles and notices. The
// 300-entry list of GetMessageText cannot hold them.
const char* GetMessageTableText(std::uint32_t index);
const char* GetResultText(std::uint32_t index);
const char* GetMessageFormat(std::uint32_t index);
const char* GetKind2NameA(std::uint32_t index);
const char* GetKind2NameB(std::uint32_t index);
const char* GetKind2NameC(std::uint32_t index);
const char* GetEntryNameTextById(std::uint32_t index);
const char* GetNameListText(std::uint32_t index);
const char* GetKind3Text5(std::uint32_t index);
const char* GetSystemText(std::uint32_t index);
const char* GetDialogText(std::uint32_t index);
const char* GetVariantNameText(std::uint32_t index);
const char* GetMenuText(std::uint32_t index);
// The two party name lists of the message tags: the short one (64 entries) and the long one (256).
const char* GetShortPartyName(std::uint32_t index);
const char* GetPartyName(std::uint32_t index);
// Node name n of the hub board (kind 3 section 12, entries 0 to 220).
const char* GetNodeNameText(std::uint32_t index);
// The main menu guide's line for a list position: kind 4 section 12 at guide x 7 + the position's place
// (positions 0 to 6 in the order 0 1 2 5 4 3 6); "" past entry kGuideTextLast.
inline constexpr std::uint32_t kGuideTextLast = 83;
const char* GetGuideText(std::uint32_t guide, std::uint32_t position);
// Item caption n (kind 4 section 1) and the chapter names (kind 3 section 8).
const char* GetItemCaptionText(std::uint32_t index);
const char* GetChapterNameText(std::uint32_t index);

// Lookups through the parameter database; "" without a database or for a row outside its table.
// The kind 3 section 0 text named at +6 (respectively +8) of the entry row.
const char* GetEntryNameText(std::uint32_t entryRow);
const char* GetEntryNameText2(std::uint32_t entryRow);
// The name of the entry's character in form 0 to 4; for form 1 a variant equal to one of the row's key
// bytes takes the alternative name.
const char* GetCharacterNameText(std::uint32_t entryRow, std::uint32_t form, std::uint32_t variant);
// The part text that byte +5 + index of the 12853/1 row selects; rows 1 and 17 have fixed menu texts.
const char* GetPartText(std::uint32_t row, std::uint32_t index);
// The name of the entry row's variant slot: a content package's name when the content text registry has
// one, else the variant name of the slot's variant id.
const char* GetEntrySlotName(std::uint32_t entryRow, std::uint32_t slot);
