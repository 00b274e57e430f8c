// Parameter table files, little-endian: each file's tables follow one another without counts (files
// 12906 to 12911 after a 16-byte header of a word not read and 12 bytes). A field starts at a multiple of its
// width from the file start and every record ends on a multiple of 4. A table's fields are given as one
// letter per field in file order, 'b' byte, 'h' 16-bit, 'w' 32-bit, each optionally followed by a repeat
// count ("b3h9" is three bytes then nine 16-bit values).
#pragma once

#include <cstdint>
#include <iterator>

inline constexpr std::uint32_t kParamHeaderBytes = 16;
inline constexpr std::uint32_t kParamRecordAlignment = 4;

struct SParamTableLayout {
    std::uint32_t rows;
    const char* fields;
};

struct SParamFileLayout {
    std::uint32_t fileId;
    bool hasHeader;
    const SParamTableLayout* tables;
    std::uint32_t tableCount;
};

inline constexpr SParamTableLayout kParamTables12849[] = {{22, "b3bhhbhhh"},   {100, "wwwb"}, {16, "w"},
                                                          {100, "wwhhb3b3w3"}, {64, "b6"},    {22, "h18"},
                                                          {3, "h16"},          {33, "w"}};
// The item effect table (12849/1): one row per item kind 0..21, two effects each of a type byte, a byte not
// read, a 16-bit value and a 16-bit extra.
struct SItemEffectRowLayout {
    static constexpr std::uint32_t kTable = 1;
    static constexpr std::uint32_t kEntries[2] = {2, 8};
    static constexpr std::uint32_t kType = 0;
    static constexpr std::uint32_t kValue = 2;
    static constexpr std::uint32_t kExtra = 4;
};
// The same rows as prop types: the model index and glow index bytes before the first effect, and the glow
// height (signed) in the row's last 16-bit value.
struct SPropTypeRowLayout {
    static constexpr std::uint32_t kTable = 1;
    static constexpr std::uint32_t kModelIndex = 0;
    static constexpr std::uint32_t kGlowIndex = 1;
    static constexpr std::uint32_t kGlowHeight = 14;
};
// The general drop table (12849/6): 18 weights per item kind, held as two groups of nine, each as three
// columns of three (the file keeps each group as three triples). Weight `column` of the held row lies at
// this offset of the file record.
inline constexpr std::uint32_t kDropWeightTable = 6;
inline constexpr std::uint32_t kDropWeightColumns = 18;
constexpr std::uint32_t DropWeightFileOffset(std::uint32_t column) {
    return column / 9 * 18 + column % 3 * 6 + column % 9 / 3 * 2;
}
// The status drop table (12849/7): one 32-byte row of 16-bit weights per status item kind 10..12.
inline constexpr std::uint32_t kStatusDropTable = 7;
inline constexpr std::uint32_t kStatusDropRowBytes = 32;
inline constexpr SParamTableLayout kParamTables12852[] = {
    {206, "h7bh16hb17"}, {47, "bhhbhhbhbhhbh4bbhb"}, {74, "h"}, {47, "hhbbhh"}, {301, "hhhbbh"}};
inline constexpr SParamTableLayout kParamTables12853[] = {{67, "b14"}, {206, "b10"}, {37, "b8"},
                                                          {80, "b8"},  {32, "b6"},   {16, "b"},
                                                          {128, "b2"}, {30, "b88"},  {64, "b"}};
// The music table (12853/4): one 8-byte row per music track; bytes 3 and 7 are not read.
struct SMusicRowLayout {
    static constexpr std::uint32_t kTable = 4;
    static constexpr std::uint32_t kSectionCount = 0;
    static constexpr std::uint32_t kLevelPercent = 1;
    // Non-zero: a second set of sections starts at section 5.
    static constexpr std::uint32_t kAlternate = 2;
    // 16 bits, bit n: the track belongs to category n.
    static constexpr std::uint32_t kCategories = 4;
    // Bit 0: the track is in the random pool.
    static constexpr std::uint32_t kPoolFlags = 6;
};
inline constexpr SParamTableLayout kParamTables12859[] = {{47, "b2"}, {2350, "b10"}, {23, "b"}};
inline constexpr SParamTableLayout kParamTables12858[] = {{210, "b28"}, {20, "b6"}, {12, "b6"}};
inline constexpr SParamTableLayout kParamTables12861[] = {{64, "b30"}};
// The field table (12861/1): one row per field.
struct SFieldRowLayout {
    // Both non-zero: the field can be drawn.
    static constexpr std::uint32_t kEnabled = 0;
    static constexpr std::uint32_t kEnabledToo = 1;
    // Eight u16 variant options; 0xFFFF: none.
    static constexpr std::uint32_t kVariants = 4;
    static constexpr std::uint32_t kVariantCount = 8;
};
inline constexpr SParamTableLayout kParamTables12864[] = {{256, "b32"}, {256, "b75"}};
// The item table (12854/1): one 24-byte row per item, growth materials and growth slots alike.
struct SItemRowLayout {
    // 0: a growth material, used up by growth; else a special item that is not.
    static constexpr std::uint32_t kType = 2;
    // Non-zero: the item has a number in the material catalogue.
    static constexpr std::uint32_t kCatalogueFlag = 12;
    // Non-zero: the catalogue lists the item when it lists listed rows only.
    static constexpr std::uint32_t kListed = 20;
};
inline constexpr SParamTableLayout kParamTables12854[] = {
    {301, "b24"}, {301, "h24"}, {37, "h138"}, {37, "b52"}, {21, "b6"}, {64, "b8"}, {5, "b6"}};
inline constexpr SParamTableLayout kParamTables12850[] = {{2001, "hbh5bb"}};
inline constexpr SParamTableLayout kParamTables12851[] = {{100, "h41b4h"}};
inline constexpr SParamTableLayout kParamTables12848[] = {{200, "h19"}};
inline constexpr SParamTableLayout kParamTables12855[] = {{330, "b4w"}};
// The battle table (12862/1): one row per battle entry.
struct SBattleRowLayout {
    // The stage's chapter (0xFF: none), and a byte that keeps the stage out of every list when set.
    static constexpr std::uint32_t kChapter = 0;
    static constexpr std::uint32_t kHidden = 1;
    // The battle's music: its track, and the section it starts at.
    static constexpr std::uint32_t kMusicTrack = 22;
    static constexpr std::uint32_t kMusicSection = 23;
    // The battle's time limit in minutes.
    static constexpr std::uint32_t kTimeLimitMinutes = 2;
    // 1 when a victory shows the players' banners and waits for the result flow.
    static constexpr std::uint32_t kResultBanner = 25;
    // The pre-battle menu's music: how the battle track starts (0: the second track plays instead), and the
    // second track, which a resumed battle plays at once (the same byte as the banner switch).
    static constexpr std::uint32_t kMusicKind = 24;
    static constexpr std::uint32_t kSecondTrack = 25;
    // The four difficulties' base experience (u16 each, times 10 at the result).
    static constexpr std::uint32_t kBaseExperience = 30;
};
inline constexpr SParamTableLayout kParamTables12862[] = {
    {499, "b3h9b7h14bbh4bh4bh4b8"}, {499, "b50"}, {499, "b16"}, {74, "w23"}};
inline constexpr SParamTableLayout kParamTables12863[] = {
    {499, "b88"}, {499, "b140"}, {199, "b24"}, {499, "b28"}};
// The scenario table (12863/1): one row per scenario.
struct SScenarioRowLayout {
    // +4 and +6 non-zero: a candidate; +6 also lets the previous scenario be taken again, +5 makes the row a
    // last resort.
    static constexpr std::uint32_t kEnabled = 4;
    static constexpr std::uint32_t kLastResort = 5;
    static constexpr std::uint32_t kRepeatable = 6;
    static constexpr std::uint32_t kMinEntries = 7;
    static constexpr std::uint32_t kMaxEntries = 8;
    static constexpr std::uint32_t kFilters = 12;  // four u32
    static constexpr std::uint32_t kFilterCount = 4;
    static constexpr std::uint32_t kKinds = 28;  // four u32
    static constexpr std::uint32_t kKindCount = 4;
    // Eight u32 character words; the first five are the scenario's own characters.
    static constexpr std::uint32_t kCharacters = 52;
    static constexpr std::uint32_t kCharacterCount = 8;
    static constexpr std::uint32_t kOwnCharacterCount = 5;
    static constexpr std::uint32_t kSideCapacities = 84;  // one byte per side
    static constexpr std::uint32_t kWeight = 87;
};
// The additional-entry table (12863/2): one row per entry.
struct SEntryTableRowLayout {
    static constexpr std::uint32_t kId = 0;  // u32: the entry's mission data number
    static constexpr std::uint32_t kEnabled = 4;
    // 1 together with kEnabled 1: a stand-in entry, never drawn.
    static constexpr std::uint32_t kStandIn = 5;
    static constexpr std::uint32_t kDrawable = 6;
    static constexpr std::uint32_t kRequiredField = 8;  // u16; 0xFFFF: any field
    static constexpr std::uint32_t kKinds = 12;        // eight u32
    static constexpr std::uint32_t kKindCount = 8;
    static constexpr std::uint32_t kSideCounts = 44;  // one byte per side
    static constexpr std::uint32_t kRequiredCharacters = 48;  // two u32
    static constexpr std::uint32_t kSlots = 56;  // fifteen u32 character slots, five per side
    static constexpr std::uint32_t kSlotsPerSide = 5;
    static constexpr std::uint32_t kExclusionRows = 116;  // one u32 per side; above 255: none
    static constexpr std::uint32_t kUnlockBytes = 128;   // three
    static constexpr std::uint32_t kCharacter = 132;     // u32
    static constexpr std::uint32_t kWeight = 136;
};
// The character exclusion table (12864/2): an active byte, then one byte per character 0 to 73.
struct SExclusionRowLayout {
    static constexpr std::uint32_t kActive = 0;
    static constexpr std::uint32_t kColumns = 1;
    static constexpr std::uint32_t kColumnCount = 74;
};
inline constexpr SParamTableLayout kParamTables12856[] = {{75, "b8"},  {81, "b6"},  {237, "b8"}, {80, "b5"},
                                                          {64, "b10"}, {149, "b3"}, {94, "b"},   {150, "b"}};
inline constexpr SParamTableLayout kParamTables12857[] = {{65, "b2"}, {74 * 63, "b12"}};
inline constexpr SParamTableLayout kParamTables12906[] = {{120, "w27"}};
inline constexpr SParamTableLayout kParamTables12907[] = {{74, "b36"}};
inline constexpr SParamTableLayout kParamTables12908[] = {{120, "b24"}};
inline constexpr SParamTableLayout kParamTables12909[] = {{100, "b36"}};
inline constexpr SParamTableLayout kParamTables12910[] = {{33, "b48"}};
inline constexpr SParamTableLayout kParamTables12911[] = {{256, "b4"}};

// The 22 files in the order the game loads them, block by block.
inline constexpr SParamFileLayout kParamFileLayouts[] = {
    {12849, false, kParamTables12849, static_cast<std::uint32_t>(std::size(kParamTables12849))},
    {12852, false, kParamTables12852, static_cast<std::uint32_t>(std::size(kParamTables12852))},
    {12853, false, kParamTables12853, static_cast<std::uint32_t>(std::size(kParamTables12853))},
    {12859, false, kParamTables12859, static_cast<std::uint32_t>(std::size(kParamTables12859))},
    {12858, false, kParamTables12858, static_cast<std::uint32_t>(std::size(kParamTables12858))},
    {12861, false, kParamTables12861, static_cast<std::uint32_t>(std::size(kParamTables12861))},
    {12864, false, kParamTables12864, static_cast<std::uint32_t>(std::size(kParamTables12864))},
    {12854, false, kParamTables12854, static_cast<std::uint32_t>(std::size(kParamTables12854))},
    {12850, false, kParamTables12850, static_cast<std::uint32_t>(std::size(kParamTables12850))},
    {12851, false, kParamTables12851, static_cast<std::uint32_t>(std::size(kParamTables12851))},
    {12848, false, kParamTables12848, static_cast<std::uint32_t>(std::size(kParamTables12848))},
    {12855, false, kParamTables12855, static_cast<std::uint32_t>(std::size(kParamTables12855))},
    {12862, false, kParamTables12862, static_cast<std::uint32_t>(std::size(kParamTables12862))},
    {12863, false, kParamTables12863, static_cast<std::uint32_t>(std::size(kParamTables12863))},
    {12856, false, kParamTables12856, static_cast<std::uint32_t>(std::size(kParamTables12856))},
    {12857, false, kParamTables12857, static_cast<std::uint32_t>(std::size(kParamTables12857))},
    {12906, true, kParamTables12906, static_cast<std::uint32_t>(std::size(kParamTables12906))},
    {12907, true, kParamTables12907, static_cast<std::uint32_t>(std::size(kParamTables12907))},
    {12908, true, kParamTables12908, static_cast<std::uint32_t>(std::size(kParamTables12908))},
    {12909, true, kParamTables12909, static_cast<std::uint32_t>(std::size(kParamTables12909))},
    {12910, true, kParamTables12910, static_cast<std::uint32_t>(std::size(kParamTables12910))},
    {12911, true, kParamTables12911, static_cast<std::uint32_t>(std::size(kParamTables12911))},
};
inline constexpr int kParamBlockCount = 5;
inline constexpr int kParamBlockFileCounts[kParamBlockCount] = {7, 1, 6, 2, 6};

// Where a table's records lie: the fields' offsets from the record start, the bytes up to the end of the
// last field and the bytes a record takes in the file.
struct SParamRecordSize {
    std::uint32_t dataBytes;
    std::uint32_t fileBytes;
};

constexpr std::uint32_t ParamFieldWidth(char letter) {
    return letter == 'w' ? 4 : letter == 'h' ? 2 : 1;
}

// Calls visit(offset, width) for every field of the record, in file order.
template <class Visit>
constexpr SParamRecordSize ForEachParamField(const char* fields, Visit visit) {
    std::uint32_t offset = 0;
    for (const char* at = fields; *at != '\0';) {
        const std::uint32_t width = ParamFieldWidth(*at++);
        std::uint32_t count = 0;
        for (; *at >= '0' && *at <= '9'; ++at) count = count * 10 + static_cast<std::uint32_t>(*at - '0');
        if (count == 0) count = 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            offset = (offset + width - 1) / width * width;
            visit(offset, width);
            offset += width;
        }
    }
    return {offset, (offset + kParamRecordAlignment - 1) / kParamRecordAlignment * kParamRecordAlignment};
}

constexpr SParamRecordSize ParamRecordSize(const char* fields) {
    return ForEachParamField(fields, [](std::uint32_t, std::uint32_t) {});
}

// Null for an id that is not a parameter file.
constexpr const SParamFileLayout* FindParamFileLayout(std::uint32_t fileId) {
    for (const SParamFileLayout& file : kParamFileLayouts) {
        if (file.fileId == fileId) return &file;
    }
    return nullptr;
}

// Table (1-based, as in "file/number") of a file; both must exist.
constexpr const SParamTableLayout& GetParamTable(std::uint32_t fileId, std::uint32_t table) {
    return FindParamFileLayout(fileId)->tables[table - 1];
}
constexpr std::uint32_t ParamRows(std::uint32_t fileId, std::uint32_t table) {
    return GetParamTable(fileId, table).rows;
}
constexpr SParamRecordSize ParamRecordSize(std::uint32_t fileId, std::uint32_t table) {
    return ParamRecordSize(GetParamTable(fileId, table).fields);
}
