/*
 * Builds battle message files, and a generated sample stored under five language ids. Small
 * helpers turn texts and number rows into byte blocks, which CountedTable joins behind a table of
 * offsets and sizes. WriteBattleMessageFile encodes the sections first and then lays them out in a
 * fixed order behind a similar table. The sample path fills the plain structure, encodes it once
 * and hands the bytes to the archive content.
 */
#include "tools/content/battle_message_writer.h"

#include <cstring>

#include "ui/battle/battle_message_format.h"

namespace content {

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes that must already exist, where PutU32 appends. It fills table slots
// reserved by an earlier resize.
void SetU32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A counted table of the entries, each placed after the table.
Bytes CountedTable(const std::vector<Bytes>& entries) {
    // Offsets count from this table's own first byte, so a table can be nested in another
    // unchanged. Entries of 3 and 5 bytes give a count of 2, a table ending at 20, offsets 20 and
    // 23, and 28 bytes in all. No padding is added between entries.
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(entries.size()));
    out.resize(4 + 8 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SetU32(out, 4 + 8 * i, static_cast<std::uint32_t>(out.size()));
        SetU32(out, 8 + 8 * i, static_cast<std::uint32_t>(entries[i].size()));
        out.insert(out.end(), entries[i].begin(), entries[i].end());
    }
    return out;
}

// The closing zero counts towards the entry's size, so an empty text takes one byte.
Bytes Text(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes TextTable(const std::vector<std::string>& texts) {
    std::vector<Bytes> entries;
    for (const std::string& text : texts) entries.push_back(Text(text));
    return CountedTable(entries);
}

// The count is in values, not bytes: one 16-bit 0x0102 gives 01 00 00 00 02 01.
template <class T>
Bytes Row(const std::vector<T>& values) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(values.size()));
    for (const T value : values) {
        for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

template <class T>
Bytes RowTable(const std::vector<std::vector<T>>& rows) {
    std::vector<Bytes> entries;
    for (const std::vector<T>& row : rows) entries.push_back(Row(row));
    return CountedTable(entries);
}

Bytes CountedBytes(const std::vector<std::uint8_t>& values) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(values.size()));
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// A log text with a marker of the kind character (index into the kind table) and the sub character.
std::string Marked(int kind, int sub, const std::string& text) {
    // Indexed without a check: kind must be 0 to 5 and sub 0 to 6.
    static const char* const kinds[] = {"\xE9\x80\x9A", "\xE5\x90\x89", "\xE8\xAD\xA6", "\xE5\x87\xB6",
                                        "\xE6\x8C\x87", "\xE5\x8B\x9D"};
    static const char* const subs[] = {"\xE5\xB8\xB8", "\xE5\x91\xB3", "\xE6\x95\xB5", "\xE4\xB8\x89",
                                       "\xE7\xA4\xBA", "\xE6\x95\x97", "\xE5\xA0\xB1"};
    return std::string("\xEF\xBC\x88") + kinds[kind] + subs[sub] + "\xEF\xBC\x89" + text;
}

}  // namespace

std::vector<std::uint8_t> WriteBattleMessageFile(const SBattleMessageFile& file) {
    std::vector<Bytes> blocks;
    for (const std::vector<std::string>& block : file.blocks) blocks.push_back(TextTable(block));
    Bytes relations;
    for (const std::int8_t value : file.relations) relations.push_back(static_cast<std::uint8_t>(value));
    // The position here is the section number, so the order is part of the format. The relations
    // go in without a count of their own; only the section's size tells how long they are.
    const Bytes sections[kMessageSections] = {
        TextTable(file.logTexts),       CountedTable(blocks),           RowTable(file.lineStyles),
        RowTable(file.lineVoices),      CountedBytes(file.logSeconds),  RowTable(file.linePartners),
        RowTable(file.lineRestricted),  RowTable(file.lineChances),     CountedBytes(file.kindWeights),
        relations,
    };
    Bytes out;
    // The number written comes from the caller, while the table and the loop below use
    // kMessageSections. Another sectionCount changes this word alone.
    PutU32(out, file.sectionCount);
    // Reserves the table first, so that out.size() below is already the offset of the next section
    // from the start of the file.
    out.resize(kMessageSectionTableBytes);
    for (std::uint32_t i = 0; i < kMessageSections; ++i) {
        SetU32(out, 4 + 8 * i, static_cast<std::uint32_t>(out.size()));
        SetU32(out, 8 + 8 * i, static_cast<std::uint32_t>(sections[i].size()));
        out.insert(out.end(), sections[i].begin(), sections[i].end());
    }
    return out;
}

SBattleMessageFile BuildSampleBattleMessages(std::uint32_t blockCount) {
    constexpr std::uint32_t kLogTexts = 213;
    // 6 and 7 share no factor, so texts 0 to 41 cover all 42 pairs of kind and sub; 42 to 48
    // repeat the first seven.
    constexpr std::uint32_t kMarkedTexts = 49;
    SBattleMessageFile file;
    for (std::uint32_t n = 0; n < kLogTexts; ++n) {
        std::string text = "Report " + std::to_string(n) + ": [CHARA_G] at [FLD]";
        // Replaced before the marker is added, so text 36 also gets one, with kind 0 and sub 1.
        if (n == 36) text = "[CHARA] relieves [CHARA]";
        if (n < kMarkedTexts) text = Marked(static_cast<int>(n % 6), static_cast<int>(n % 7), text);
        file.logTexts.push_back(text);
        // One entry per text at the same index, cycling through 2, 3 and 4 seconds.
        file.logSeconds.push_back(static_cast<std::uint8_t>(2 + n % 3));
    }
    for (std::uint8_t k = 1; k <= 18; ++k) file.kindWeights.push_back(k);
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        std::vector<std::string> lines;
        std::vector<std::uint16_t> voices;
        std::vector<std::uint8_t> styles;
        for (std::uint32_t line = 0; line < kMessageBlockLines; ++line) {
            lines.push_back("Line " + std::to_string(line) + " of " + std::to_string(b));
            voices.push_back(0);
            styles.push_back(static_cast<std::uint8_t>(line % 3));
        }
        // These six lists run in parallel: index b in each belongs to block b, with one item per
        // line inside. A new block must be added to all of them.
        file.blocks.push_back(lines);
        file.lineVoices.push_back(voices);
        file.lineStyles.push_back(styles);
        file.linePartners.push_back(std::vector<std::uint8_t>(kMessageBlockLines, 255));
        file.lineRestricted.push_back(std::vector<std::uint8_t>(kMessageBlockLines, 0));
        file.lineChances.push_back(std::vector<std::uint8_t>(kMessageBlockLines, 100));
    }
    file.relations.assign(kMessageRelationBytes, 0);
    return file;
}

void AddSampleBattleMessages(ArchiveContent& archives) {
    // Blocks for every entry row the sample roster uses (the start row is 37).
    constexpr std::uint32_t kSampleBlocks = 40;
    // Forty blocks cover rows 0 to 39, which includes row 37.
    const Bytes image = WriteBattleMessageFile(BuildSampleBattleMessages(kSampleBlocks));
    // The same image goes under each id, so the sample text does not differ by language. The true
    // flag leaves the packing to BuildArchiveImage.
    for (const std::uint32_t id : {kBattleMessageFileEnglish, kBattleMessageFileFrench, kBattleMessageFileItalian,
                                   kBattleMessageFileGerman, kBattleMessageFileSpanish})
        archives[id] = {image, true};
}

}  // namespace content
