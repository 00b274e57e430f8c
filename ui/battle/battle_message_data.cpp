/*
 * Turns one message file image into separate section copies in a single store, and answers small
 * lookups from them by number. Loading empties the store, checks the section count and the range
 * of each section, and only then copies, so a rejected image leaves the store empty. Most lookups
 * go through a few helpers that check counts and ranges on every call, because loading does not
 * look inside the tables. Text lookups return pointers into the store or into the colour
 * converter's output, so text taken from the store must not be used after a free or reload.
 */
#include "ui/battle/battle_message_data.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "draw2d/text/text_tags.h"
#include "game/data/param_message_fields.h"
#include "game/event/message_markup.h"
#include "engine/core/memory_allocator.h"
#include "math/byte_reader.h"
#include "ui/battle/battle_message_data_local.h"
#include "ui/battle/character_message_blocks.h"

namespace {

constexpr float kDefaultLogSeconds = 2.0f;
constexpr std::size_t kLogTextBytes = 260;
// The short party list leaves the side arguments unused.
constexpr int kUnusedPartySide = 4;
constexpr std::int32_t kDefaultColour = 255;
constexpr std::uint32_t kNoVoiceCharacterA = 50;
constexpr std::uint32_t kNoVoiceCharacterB = 59;

// The section array has a fixed size, so a lookup before any load finds an empty vector and falls
// back to its default without testing the loaded flag.
SBattleMessageStore store;

// The number is not checked, so callers pass one of the section constants below kMessageSections.
const std::vector<std::uint8_t>& Section(std::uint32_t section) {
    return store.sections[section];
}

// A zero-ended text of a counted table, or null.
const char* CountedText(const std::uint8_t* data, std::uint64_t size, std::uint32_t index) {
    // The entry offset counts from the start of the table, not from the end of its offset list.
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (FindCountedEntry(data, size, index, &offset, &length) == 0 || length == 0) return nullptr;
    const auto* text = reinterpret_cast<const char*>(data + offset);
    // The search stops at the entry's length, so a text without its zero is refused instead of
    // running on into the next entry.
    return std::memchr(text, 0, length) != nullptr ? text : nullptr;
}

// Value `line` of the row of `block` in a counted table of rows of `width`-byte values; fallback when any of
// them is missing.
std::uint32_t RowValue(std::uint32_t section, std::uint32_t block, std::uint32_t line, std::uint32_t width,
                       std::uint32_t fallback) {
    const std::vector<std::uint8_t>& data = Section(section);
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (FindCountedEntry(data.data(), data.size(), block, &offset, &length) == 0) return fallback;
    zuno::CByteReader row(data.data() + offset, length);
    const std::uint32_t count = row.ReadU32();
    // The count test comes first: once line is below count, line + 1 cannot wrap. The size test
    // then covers a row whose count promises more values than its bytes hold, and it also keeps
    // line * width within the row for the skip below.
    if (row.HasError() || line >= count || std::uint64_t{line + 1} * width > row.GetRemaining()) return fallback;
    row.Skip(line * width);
    return width == 2 ? row.ReadU16() : row.ReadU8();
}

// Byte n of a counted-bytes section; -1 when missing.
std::int32_t CountedByte(std::uint32_t section, std::uint32_t n) {
    const std::vector<std::uint8_t>& data = Section(section);
    zuno::CByteReader in(data.data(), static_cast<std::uint32_t>(data.size()));
    const std::uint32_t count = in.ReadU32();
    // After the count is read, the remaining size is the number of value bytes, so both tests
    // together keep 4 + n inside the section. The result -1 lies outside 0..255, which lets
    // callers tell a missing entry from a stored zero.
    if (in.HasError() || n >= count || n >= in.GetRemaining()) return -1;
    return data[4 + n];
}

}  // namespace

SBattleMessageStore& GetBattleMessageStore() {
    return store;
}

int FindMessageSection(const std::uint8_t* image, std::uint32_t size, std::uint32_t section,
                       std::uint32_t* offset, std::uint32_t* length) {
    zuno::CByteReader in(image, size);
    // The table starts after the 4-byte section count and has 8 bytes per section, an offset and a
    // length; section 3 has its pair at byte 4 + 24 = 28.
    if (!in.Skip(4 + 8 * section)) return 0;
    const std::uint32_t start = in.ReadU32();
    const std::uint32_t bytes = in.ReadU32();
    // The sum is taken in 64 bits because in 32 bits a start of 0xFFFFFFF0 with 0x20 bytes would
    // wrap to 0x10 and pass. The outputs are written only on success.
    if (in.HasError() || std::uint64_t{start} + bytes > size) return 0;
    *offset = start;
    *length = bytes;
    return 1;
}

int FindCountedEntry(const std::uint8_t* data, std::uint64_t size, std::uint32_t index, std::uint32_t* offset,
                     std::uint32_t* length) {
    // An empty vector may give a null pointer, and the reader takes a 32-bit size, so both cases
    // are refused before it is built.
    if (data == nullptr || size > UINT32_MAX) return 0;
    zuno::CByteReader in(data, static_cast<std::uint32_t>(size));
    const std::uint32_t count = in.ReadU32();
    if (in.HasError() || index >= count || !in.Skip(8 * index)) return 0;
    const std::uint32_t start = in.ReadU32();
    const std::uint32_t bytes = in.ReadU32();
    if (in.HasError() || std::uint64_t{start} + bytes > size) return 0;
    *offset = start;
    *length = bytes;
    return 1;
}

std::vector<std::uint8_t> LoadBattleMessageFile() {
    std::vector<std::uint8_t> bytes;
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* allocator = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    if (allocator == nullptr) return bytes;
    std::uint32_t size = 0;
    const std::int32_t index = GetLanguageIndex();
    // Language index 0 gives code 1, which falls to the English default; index 1 gives 2 for
    // French, and index 4 gives 5 for Spanish.
    void* image = LoadFileById(GetBattleMessageFileId(index == 0 ? 1 : index + 1), allocator, &size);
    if (image == nullptr) return bytes;
    const auto* first = static_cast<const std::uint8_t*>(image);
    // The bytes are copied so that the image can go back to the allocator that supplied it, and
    // the caller has nothing to free.
    bytes.assign(first, first + size);
    allocator->Free(image);
    return bytes;
}

std::uint32_t GetBattleMessageFileId(std::int32_t languageCode) {
    switch (languageCode) {
        case 2:
            return kBattleMessageFileFrench;
        case 3:
            return kBattleMessageFileItalian;
        case 4:
            return kBattleMessageFileGerman;
        case 5:
            return kBattleMessageFileSpanish;
        default:
            return kBattleMessageFileEnglish;
    }
}

int LoadBattleMessageData(int withBlocks) {
    // The old data goes before the file is read, so a failed reload leaves nothing loaded rather
    // than the previous language.
    if (store.loaded) FreeBattleMessageData();
    const std::vector<std::uint8_t> image = LoadBattleMessageFile();
    if (image.empty()) return 0;
    return LoadBattleMessageImage(image.data(), static_cast<std::uint32_t>(image.size()), withBlocks);
}

int LoadBattleMessageImage(const std::uint8_t* image, std::uint32_t size, int withBlocks) {
    // The image must not point into the store's own sections, since they are released here before
    // it is read.
    FreeBattleMessageData();
    zuno::CByteReader in(image, size);
    if (in.ReadU32() != kMessageSections || in.HasError()) return 0;
    std::uint32_t offsets[kMessageSections] = {};
    std::uint32_t lengths[kMessageSections] = {};
    // All ranges are checked before the first copy, so a bad last section cannot leave earlier
    // ones filled.
    for (std::uint32_t i = 0; i < kMessageSections; ++i) {
        if (FindMessageSection(image, size, i, &offsets[i], &lengths[i]) == 0) return 0;
    }
    for (std::uint32_t i = 0; i < kMessageSections; ++i) {
        // The directory is not kept in the store; the block loader below gets the whole image
        // instead.
        if (i == kMessageDirectory) continue;
        // A matrix too short to hold every pair is no matrix.
        if (i == kMessageRelations && lengths[i] < kMessageRelationBytes) continue;
        store.sections[i].assign(image + offsets[i], image + offsets[i] + lengths[i]);
    }
    // Weights above the largest a generator can spend would hold the budget up for the rest of the battle.
    std::vector<std::uint8_t>& weights = store.sections[kMessageKindWeights];
    // The first 4 bytes are the entry count and must stay as they are, so the clamp starts at the
    // first weight. An absent section skips the loop.
    for (std::size_t k = 4; k < weights.size(); ++k) weights[k] = std::min(weights[k], kMessageMaxWeight);
    store.loaded = true;
    if (withBlocks != 0) {
        LoadCharacterMessageBlocks(image, size, 1);
    } else {
        std::fill(std::begin(CharacterMessageBlockTable), std::end(CharacterMessageBlockTable), 0);
    }
    return 1;
}

// Clearing alone would keep the vectors' capacity, so each is also asked to shrink. Text pointers
// handed out earlier from sections or blocks dangle after this.
void FreeBattleMessageData() {
    store.blocks.clear();
    store.blocks.shrink_to_fit();
    std::fill(std::begin(CharacterMessageBlockTable), std::end(CharacterMessageBlockTable), 0);
    for (std::vector<std::uint8_t>& section : store.sections) {
        section.clear();
        section.shrink_to_fit();
    }
    store.loaded = false;
}

int IsBattleMessageDataLoaded() {
    return store.loaded ? 1 : 0;
}

const char* GetLogTextSource(std::uint32_t n) {
    const std::vector<std::uint8_t>& data = Section(kMessageLogTexts);
    return CountedText(data.data(), data.size(), n);
}

std::uint32_t GetLogTextCount() {
    const std::vector<std::uint8_t>& data = Section(kMessageLogTexts);
    // This is the count the table states; a number below it can still give a null text when its
    // entry is empty, unended or out of range.
    return data.size() >= 4 ? zuno::LoadU32(data.data()) : 0;
}

const char* GetBattleLogText(std::uint32_t n) {
    const char* source = GetLogTextSource(n);
    if (source == nullptr) return nullptr;
    // One buffer serves all calls and each call overwrites it, so it is only the step between
    // expanding the name tags and converting the colours.
    static char expanded[kLogTextBytes];
    const BattleMessageArgs& args = GetBattleMessageArgs();
    FormatMessageTags(expanded, sizeof(expanded), source, args.officers, args.parties, args.areas, 0,
                      kUnusedPartySide, kUnusedPartySide);
    return ConvertColorTags(expanded, kDefaultColour, kDefaultColour, kDefaultColour, kDefaultColour);
}

const char* GetRawBattleLogText(std::uint32_t n) {
    const char* source = GetLogTextSource(n);
    if (source == nullptr) return nullptr;
    return ConvertColorTags(source, kDefaultColour, kDefaultColour, kDefaultColour, kDefaultColour);
}

float GetLogDisplaySeconds(std::uint32_t n) {
    const std::int32_t seconds = CountedByte(kMessageLogSeconds, n);
    // Only a missing entry takes the default; a stored 0 gives 0 seconds.
    return seconds < 0 ? kDefaultLogSeconds : static_cast<float>(seconds);
}

int HasLogDisplaySeconds(std::uint32_t n) {
    return CountedByte(kMessageLogSeconds, n) >= 0 ? 1 : 0;
}

const char* GetBlockLineText(std::uint32_t block, std::uint32_t line) {
    // The block list is empty until blocks are loaded, so this test also covers a file loaded
    // without them.
    if (block >= store.blocks.size()) return nullptr;
    const std::vector<std::uint8_t>& data = store.blocks[block];
    const char* text = CountedText(data.data(), data.size(), line);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

int IsMessageBlockLoaded(std::uint32_t block) {
    return block < store.blocks.size() && !store.blocks[block].empty() ? 1 : 0;
}

std::uint16_t GetLineVoiceId(std::uint32_t block, std::uint32_t line) {
    // The voice and the other line values come from sections, not from the block's text, so they
    // can answer for a block that is not loaded. A stored 0 and a missing value look the same.
    return static_cast<std::uint16_t>(RowValue(kMessageLineVoices, block, line, 2, 0));
}

std::uint8_t GetLineStyle(std::uint32_t block, std::uint32_t line) {
    return static_cast<std::uint8_t>(RowValue(kMessageLineStyles, block, line, 1, 0));
}

std::uint8_t GetLinePartnerList(std::uint32_t block, std::uint32_t line) {
    return static_cast<std::uint8_t>(RowValue(kMessageLinePartners, block, line, 1, 0));
}

std::uint8_t GetLineRestriction(std::uint32_t block, std::uint32_t line) {
    return static_cast<std::uint8_t>(RowValue(kMessageLineRestricted, block, line, 1, 0));
}

std::uint8_t GetLineChance(std::uint32_t block, std::uint32_t line) {
    return static_cast<std::uint8_t>(RowValue(kMessageLineChances, block, line, 1, 0));
}

std::int32_t GetSituationLineVoice(std::uint32_t block, std::uint32_t situation, std::uint32_t variant,
                                   std::uint32_t character) {
    if (character == kNoVoiceCharacterA || character == kNoVoiceCharacterB) return -1;
    if (situation >= kMessageSituations || variant >= kSituationLineTable[situation].count) return -1;
    const std::uint32_t line = kSituationLineTable[situation].first + variant;
    // The text is tested first because the voice lookup does not depend on it. A line with text
    // but no voice entry returns 0, not -1.
    if (GetBlockLineText(block, line) == nullptr) return -1;
    return GetLineVoiceId(block, line);
}

std::int32_t GetGeneratorKindWeight(std::uint32_t kind) {
    // The -1 of a missing entry becomes 0, so callers never get a negative weight.
    return std::max(CountedByte(kMessageKindWeights, kind), 0);
}

std::int32_t GetRelation(std::uint32_t speakerRow, std::uint32_t otherRow) {
    const std::vector<std::uint8_t>& matrix = Section(kMessageRelations);
    // The matrix covers the first 74 entry rows only.
    if (matrix.empty() || speakerRow >= kMessageRelationRows || otherRow >= kMessageRelationRows) return 0;
    // Rows belong to the speaker: speaker 2 towards 5 reads byte 2 * 74 + 5 = 153, while 5 towards
    // 2 reads byte 372, so the two directions can differ. Bytes are signed, so 0xFF reads as -1.
    // No size test is needed here because loading drops a matrix that is too short.
    return static_cast<std::int8_t>(matrix[speakerRow * kMessageRelationRows + otherRow]);
}

namespace {

// The pointer leads into the parameter database, so the callers below read their field at once and
// do not keep it.
const EntryRow* EntryAt(std::uint32_t entryRow) {
    const CParamDatabase* db = GetParamDatabase();
    return db != nullptr && entryRow < std::size(db->entryRows) ? &db->entryRows[entryRow] : nullptr;
}

}  // namespace

std::uint16_t GetEntryMessageBlock(std::uint32_t entryRow) {
    const EntryRow* row = EntryAt(entryRow);
    // The default is not 0 because 0 is a usable index into the block list.
    return row != nullptr ? EntryMessageBlock(*row) : kNoMessageBlock;
}

std::uint8_t GetEntrySpeakerRank(std::uint32_t entryRow) {
    const EntryRow* row = EntryAt(entryRow);
    // A missing row reads as rank 0, which a caller cannot tell from a stored 0.
    return row != nullptr ? EntrySpeakerRank(*row) : 0;
}

std::uint8_t GetEntrySpecialText(std::uint32_t entryRow) {
    const EntryRow* row = EntryAt(entryRow);
    return row != nullptr ? EntrySpecialText(*row) : 0;
}
