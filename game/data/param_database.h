// The read-only parameter database: the game's tuning and content tables, loaded once at start-up from 22
// table files (game/data/param_file_format.h) in five blocks and read through one process-wide pointer. Every
// table has a fixed row count; rows keep their file fields with the same widths and signedness, byte tables
// are kept as raw records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "game/data/param_file_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CProgressRecord;

// A table the game reads as opaque records: Bytes per row, without the file's padding.
template <std::size_t Rows, std::size_t Bytes>
using ParamByteTable = std::array<std::array<std::uint8_t, Bytes>, Rows>;
// The byte table of a file's table (1-based).
template <std::uint32_t FileId, std::uint32_t Table>
using ParamFileByteTable = ParamByteTable<ParamRows(FileId, Table), ParamRecordSize(FileId, Table).dataBytes>;

// 12849/1.
struct SFile12849Row1 {
    std::uint8_t bytes0[3];
    std::uint8_t byte3;
    std::uint16_t value4;
    std::uint16_t value6;
    std::uint8_t byte8;
    std::uint16_t value10;
    std::uint16_t value12;
    std::uint16_t value14;
};

// 12849/2: one row per character level 0 to 99.
struct SLevelRow {
    std::uint32_t experience;
    std::uint32_t prices[2];
    std::uint8_t skillBit;  // below 64, or 255 for none
};

// 12849/4.
struct CollectionRow {
    std::uint32_t characterMask[2];  // low word first
    std::uint16_t sortKey;
    std::uint16_t id;  // 0xFFFF: row not defined
    std::uint8_t bytes12[3];
    std::uint8_t bytes15[3];
    std::uint32_t values20[3];
};

// 12849/6: the file's x y z triples, held as columns.
struct SCoordinateGroup {
    std::uint16_t x[3];
    std::uint16_t y[3];
    std::uint16_t z[3];
};
struct SCoordinateRow {
    SCoordinateGroup groups[2];
};

// 12852/1.
struct EntryRow {
    static constexpr std::uint16_t kMaxVariants = 16;

    std::uint16_t key;
    std::uint16_t character;  // 47 or more: none
    std::uint16_t value4;
    std::uint16_t nameTextId;
    std::uint16_t secondNameTextId;
    std::uint16_t value10;
    std::uint16_t value12;
    std::uint8_t byte14;
    std::uint16_t variantIds[kMaxVariants];  // 0xFFFF: empty
    std::uint16_t variantCount;              // at most 16
    std::uint8_t bytes50[17];
};

// The five values of a character at level 0, and at level 49, where they are ceilings.
struct SCharacterLevelValues {
    std::uint16_t baseValue0;    // max 6000
    std::uint8_t derivedStartA;  // max 4
    std::uint16_t baseValue1;    // max 600
    std::uint16_t baseValue2;    // max 600
    std::uint8_t derivedStartB;  // max 128
};

// 12852/2.
struct CharacterRow {
    std::uint8_t baseCharacter;  // max 47
    std::uint16_t entryRow;      // max 206
    SCharacterLevelValues levels[2];
    std::uint16_t value24;
    std::uint16_t value26;
    std::uint16_t value28;
    std::uint16_t value30;  // max 74
    std::uint8_t initiallyAvailable;
    std::uint8_t initiallyShown;
    std::uint16_t openingStageRow;  // 0xFFFF: none
    std::uint8_t storyBit;          // 255: none
};

// 12852/4: name text ids by form.
struct CharacterTextRow {
    std::uint16_t nameForm0;
    std::uint16_t nameForm1;
    std::uint8_t key1;
    std::uint8_t key2;
    std::uint16_t nameForm3;  // also the alternative of form 1
    std::uint16_t nameForm4;
};

// 12852/5.
struct VariantRow {
    std::uint16_t value0;  // 0xFFFF: none
    std::uint16_t value2;
    std::uint16_t value4;
    std::uint8_t byte6;
    std::uint8_t byte7;  // 0xFF: none
    std::uint16_t value8;
};

// 12854/3: five tracks of (value, cap) pairs, each contiguous here though the file interleaves them by tier.
struct SGrowthPair {
    std::uint16_t value;
    std::uint16_t cap;
};
struct GrowthRow {
    static constexpr int kPairsPerUnit = 3;

    SGrowthPair track1[15];
    SGrowthPair track2[15];
    SGrowthPair track3[15];
    SGrowthPair track4[9];
    SGrowthPair track5[15];
};

// 12850/1.
struct SFile12850Row {
    std::uint16_t entryRow;  // max 206
    std::uint8_t byte2;
    std::uint16_t value4;  // max 98
    std::uint16_t value6;
    std::uint16_t value8;
    std::uint16_t value10;
    std::uint16_t value12;
    std::uint8_t byte14;
    std::uint8_t flags;
};

// 12851/1: one row per battle level 1 to 100. Each block of six repeats its first and last file value.
struct BattleLevelRow {
    std::uint16_t baseValue;
    std::uint16_t a[4];
    std::uint16_t f[4];
    std::uint16_t bcde[4][6];  // b, b, c, d, e, e per difficulty
    std::uint16_t ghik[4][6];  // g', g', h, i, k, k per difficulty
    std::uint8_t bytes82[4];
    std::uint16_t value86;
};

// 12855/1.
struct SFile12855Row {
    std::uint8_t bytes0[4];
    std::uint32_t value4;
};

// 12862/1: one row per stage.
struct BattleRow {
    static constexpr std::int16_t kValueCeiling = 2000;

    std::int32_t MusicTrack() const { return bytes22[SBattleRowLayout::kMusicTrack - 22]; }
    std::int32_t MusicSection() const { return bytes22[SBattleRowLayout::kMusicSection - 22]; }
    std::uint32_t TimeLimitMinutes() const { return bytes0[SBattleRowLayout::kTimeLimitMinutes]; }
    std::uint32_t ResultBanner() const { return bytes22[SBattleRowLayout::kResultBanner - 22]; }
    std::int32_t MusicKind() const { return bytes22[SBattleRowLayout::kMusicKind - 22]; }
    std::int32_t SecondTrack() const { return bytes22[SBattleRowLayout::kSecondTrack - 22]; }

    std::uint8_t bytes0[3];
    std::int16_t values[9];  // at most 2000; negative values read -1
    std::uint8_t bytes22[7];
    std::uint16_t baseExperience[4];
    std::uint16_t basePoints[4];
    std::uint16_t defeatValues[6];
    std::uint8_t scoreGroup;  // 255: none
    std::uint8_t criterionKinds[3];
    std::uint16_t criterionThresholds[4][3];  // [threshold][criterion group]
    std::uint8_t bytes88[8];
};

// 12862/4: one row per entry row 0 to 73; column s for stage s below 22, column 22 for the later ones.
struct StageVariantRow {
    std::uint32_t columns[23];
};

// 12906: rows 0 to 99 are the base items, 100 to 119 belong to content packages.
struct ItemRow {
    std::int32_t value0;
    std::int32_t initialState;
    std::int32_t kind;
    std::int32_t value12;
    std::int32_t values16[4];
    std::int32_t link;  // -1: none
    std::int32_t value36;
    std::int32_t value40;
    std::int32_t itemTextId;
    std::int32_t battleLevel;
    std::int32_t battleId;  // -1: none
    std::int32_t value56;
    std::int32_t a[3];
    std::int32_t b[3];
    std::int32_t c[3];
    std::int32_t d[3];
};

// One effect of an item kind's row (12849/1): the row holds two, the first at +2 and the second at +8, each a
// type byte, a byte not read, a 16-bit value and a 16-bit extra.
struct SItemEffect {
    static constexpr std::uint8_t kNone = 255;
    std::uint8_t type;
    std::uint16_t value;
    std::uint16_t extra;
};

// A prop type's row (12849/1, the item kinds' rows): the model index and glow index in the two bytes before
// the item effects, the glow height in the last 16-bit value.
struct SPropType {
    std::uint8_t modelIndex;
    std::uint8_t glowIndex;
    std::int16_t glowHeight;
};

// Where the last load failed, for tests and the debugger: the file, the table (1-based, 0 for the file as
// a whole), the record (-1 when the file itself could not be had) and the file offset of the bad read.
struct SParamLoadFailure {
    std::uint32_t fileId;
    std::int32_t table;
    std::int32_t record;
    std::uint32_t offset;
};

// Sections that scenario packages bring, each copied under a key (its package number plus a base). A key
// registered again takes the new copy.
class CScenarioSectionTable {
public:
    static constexpr int kCapacity = 100;

    // Copies size bytes under the key onto the allocator; 0 (the key keeps what it held) when the copy
    // cannot be made or every entry is in use.
    int Register(zuno::IMemoryAllocator* allocator, std::uint32_t key, const void* section, std::uint32_t size);
    // The copy under the key, its size into sizeOut (may be null); null when none.
    const std::uint8_t* Find(std::uint32_t key, std::uint32_t* sizeOut) const;
    // Frees every copy; the table is empty afterwards.
    void Release(zuno::IMemoryAllocator* allocator);
    int GetCount() const { return count; }

private:
    struct SEntry {
        std::uint32_t key;
        std::uint32_t size;
        std::uint8_t* data;
    };
    SEntry entries[kCapacity] = {};
    int count = 0;
};

// Its part files:
//   game/data/param_database.cpp  loading the tables
//   game/data/param_lookups.cpp   the read-only lookups
class CParamDatabase {
public:
    static constexpr int kBlockCount = kParamBlockCount;
    static constexpr std::uint32_t kFirstPackageItemRow = 100;
    static constexpr std::uint32_t kItemRowCount = ParamRows(12906, 1);
    static constexpr std::uint32_t kBattleRowCount = ParamRows(12862, 1);
    static constexpr std::uint32_t kBattleExtraRowBytes = ParamRecordSize(12863, 1).fileBytes;

    // Parses one of the 22 files into its tables; 0 for another id or an image shorter than its layout,
    // with the place recorded for GetParamLoadFailure.
    int ParseFile(std::uint32_t fileId, const void* image, std::uint32_t size);

    // Content-package row replacement; records are laid out as in their table file and size bounds them.
    // Nothing changes when the row is out of range or the records end too early.
    void ReplaceBattleRow(std::uint32_t row, const void* records, std::uint32_t size);
    void ReplaceBattleExtraRow(std::uint32_t row, const void* records, std::uint32_t size);
    // Only rows 100 to 119; image is laid out as file 12906 with one record.
    void ReplaceItemRow(std::uint32_t row, const void* image, std::uint32_t size);

    // Lookups. None fails: an argument outside its table answers the lookup's miss (0, null, or the value
    // documented beside it).

    // 1 when a is the character or that character's base character.
    int IsCharacterOrBase(std::uint32_t a, std::uint32_t character) const;
    // 1 when the entries are the same, or both have a character and share it or A's is B's base.
    int ShareCharacter(std::uint32_t entryA, std::uint32_t entryB) const;
    // The rows of the entry's character; null when the entry has none.
    const CharacterRow* GetCharacterRow(std::uint32_t entry) const;
    const CharacterTextRow* GetCharacterTextRow(std::uint32_t entry) const;
    // 1 when the slot names a variant that exists and is not switched off.
    int IsEntrySlotUsable(std::uint32_t entry, std::uint32_t slot) const;
    // The variant's +4 value.
    std::uint16_t GetEntrySlotValue(std::uint32_t entry, std::uint32_t slot) const;
    // Finds the variant a stage column gives the entry row among its own variants, else among those of its
    // character's base character's entry; 1 with (entry, list index) written, 0 with the outputs untouched.
    int FindEntryForStageSlot(std::uint32_t entryRow, std::uint32_t column, std::uint32_t* entryOut,
                              std::uint32_t* indexOut) const;

    // The first growth key row holding the character at +5 (which 0) or +6 (which 1); 1 when found.
    int FindGrowthRow(std::uint32_t character, std::uint32_t* rowOut, std::uint32_t* whichOut) const;
    // The growth rows of the character's key row; row 0 when none holds it.
    const GrowthRow* GetGrowthRow(std::uint32_t character) const;
    const std::uint8_t* GetGrowthLimitRow(std::uint32_t character) const;

    static constexpr std::uint32_t kNoRow = 301;
    // The first 12854/1 row keyed by the entry's key; kNoRow when none.
    std::uint32_t FindRowOfEntry(std::uint32_t entry) const;
    // The length of a 12854/2 list, at most 24.
    std::uint32_t CountListEntries(std::uint32_t row) const;
    int HasCharacterBit(std::uint32_t row, std::uint32_t character) const;
    // 1 when characters 0 to 46 are all in the row's mask.
    int HasAllCharacterBits(std::uint32_t row) const;
    // The lowest character 0 to 46 in the collection row's mask; 47 when none.
    std::uint32_t FirstCharacterOfCollectionRow(std::uint32_t row) const;
    // Bit v for every skill bit v named by levels 0 to lastLevel.
    std::uint64_t CollectRowMask(std::uint32_t lastLevel) const;
    // The first condition group whose stage is key; 0 when none.
    std::uint32_t FindListIndex(std::uint32_t key) const;
    // For a 12854/1 row of reward kind 34: the first condition group slot naming it, directly or through
    // its 12854/2 list, written as (slot, group); the outputs stay untouched otherwise.
    void FindKeySlot(std::uint32_t key, std::uint32_t* slotOut, std::uint32_t* groupOut) const;
    // 1 when flag bits 1, 2, 4 and 8 of the 12850/1 row are all set.
    int HasAllFourFlags(std::uint32_t row) const;

    // The stage column of the entry row's stage variants; stages above 22 share column 22. Null for an
    // entry row outside 0 to 73.
    const std::uint32_t* GetStageValue(std::uint32_t entryRow, std::uint32_t column) const;
    static constexpr std::int32_t kNoSubModeValue = -1;
    // The 16-bit value of the sub-mode value table (12859/3) that starts at byte subMode: the table's bytes
    // are read in pairs from any byte, as mission rules do. kNoSubModeValue when the pair reaches past it.
    std::int32_t GetSubModeValue(std::uint32_t subMode) const;
    // 1 when key is one of the five keys of the group (3: of any group) of the battle's 12863/2 row.
    int BattleExtraHasKey(std::uint32_t battleRow, std::int32_t key, std::uint32_t group) const;
    // 1 when the 12864/2 row that the battle's group names is enabled and allows the entry.
    int BattleExtraAllows(std::uint32_t battleRow, std::uint32_t entry, std::uint32_t group) const;
    // The battle's music category: the first word of its 12863/1 row; -1 (none) for a row outside the table.
    std::int32_t GetBattleMusicCategory(std::uint32_t battleRow) const;
    // Kinds 0, 1 and 3: a column of a 12910/1 row group; kind 2: a column of the 12909/1 row index.
    std::int32_t GetRewardValue(std::uint32_t kind, std::uint32_t row, std::uint32_t index,
                                std::uint32_t column) const;
    // The value scaled by the bonus percentage of its reward kind, truncated.
    std::uint32_t ApplyBonusPercent(std::uint32_t kind, std::uint32_t value) const;
    // The battle level row of GetCurrentLevelIndex.
    const BattleLevelRow* GetCurrentLevelRow() const;
    // Effect entry 0 or 1 of an item kind 0..21; type kNone for a kind or entry outside the table.
    SItemEffect GetItemEffect(std::uint32_t kind, std::uint32_t entry) const;
    // The prop type row of a kind 0..21; false for a kind outside the table.
    bool GetPropType(std::uint32_t kind, SPropType* out) const;
    // Weight `column` (0..17, in the order the row is held) of an item kind's row of the general drop table
    // (12849/6); 0 for a kind or column outside it. Inline: a defeat walks a column down all 22 rows.
    std::uint16_t GetDropWeight(std::uint32_t kind, std::uint32_t column) const {
        if (kind >= std::size(file12849Table6) || column >= kDropWeightColumns) return 0;
        // Each group of nine is held as three columns of three.
        const SCoordinateGroup& group = file12849Table6[kind].groups[column / 9];
        const std::uint32_t within = column % 9;
        return within < 3 ? group.x[within] : within < 6 ? group.y[within - 3] : group.z[within - 6];
    }
    // The 16-bit weight at byte `offset` of a status drop row (12849/7, 32 bytes); 0 for a row outside the
    // table or a weight that would reach past its row.
    std::uint16_t GetStatusDropWeight(std::uint32_t row, std::uint32_t offset) const;
    // An unlock row's (12858/1) value; 0 when its shop reward has kind 1; for shop rewards of kinds 6 to 9
    // the value grows by 1.2 per level the current profile holds for the row, in steps of 1,000 and at
    // most 999,999,999. 0 for a row outside the table.
    std::int32_t GetScaledValue(std::uint32_t row) const;
    // The same against a given record (the shop asks for a record that need not be the live one).
    std::int32_t GetScaledValue(std::uint32_t row, const CProgressRecord* record) const;

    zuno::IMemoryAllocator* allocator = nullptr;

    // Block 1.
    SFile12849Row1 file12849Table1[ParamRows(12849, 1)];
    SLevelRow levelRows[ParamRows(12849, 2)];
    std::uint32_t file12849Table3[ParamRows(12849, 3)];
    CollectionRow collectionRows[ParamRows(12849, 4)];
    ParamFileByteTable<12849, 5> file12849Table5;
    SCoordinateRow file12849Table6[ParamRows(12849, 6)];
    std::uint16_t file12849Table7[ParamRows(12849, 7)][16];
    std::int32_t file12849Table8[ParamRows(12849, 8)];

    EntryRow entryRows[ParamRows(12852, 1)];
    CharacterRow characterRows[ParamRows(12852, 2)];
    std::uint16_t battleEntryRows[ParamRows(12852, 3)];  // max 206
    CharacterTextRow characterTextRows[ParamRows(12852, 4)];
    VariantRow variantRows[ParamRows(12852, 5)];

    ParamFileByteTable<12853, 1> file12853Table1;
    ParamFileByteTable<12853, 2> file12853Table2;
    ParamFileByteTable<12853, 3> growthKeyRows;
    // The music tracks, laid out as SMusicRowLayout says.
    ParamFileByteTable<12853, 4> musicTable;
    ParamFileByteTable<12853, 5> file12853Table5;
    ParamFileByteTable<12853, 6> file12853Table6;
    ParamFileByteTable<12853, 7> file12853Table7;
    ParamFileByteTable<12853, 8> conditionGroups;
    ParamFileByteTable<12853, 9> file12853Table9;

    ParamFileByteTable<12859, 1> file12859Table1;
    ParamFileByteTable<12859, 2> file12859Table2;
    ParamFileByteTable<12859, 3> file12859Table3;

    ParamFileByteTable<12858, 1> unlockRows;
    ParamFileByteTable<12858, 2> directRewards;
    ParamFileByteTable<12858, 3> shopRewards;

    ParamFileByteTable<12861, 1> file12861Table1;

    ParamFileByteTable<12864, 1> file12864Table1;
    ParamFileByteTable<12864, 2> file12864Table2;

    // Block 2.
    ParamFileByteTable<12854, 1> file12854Table1;
    std::int16_t file12854Table2[ParamRows(12854, 2)][24];  // each ended by the first -1
    GrowthRow growthRows[ParamRows(12854, 3)];
    ParamFileByteTable<12854, 4> growthLimitRows;
    ParamFileByteTable<12854, 5> file12854Table5;
    ParamFileByteTable<12854, 6> file12854Table6;
    ParamFileByteTable<12854, 7> file12854Table7;

    // Block 3: cleared before loading.
    SFile12850Row file12850Table1[ParamRows(12850, 1)];
    BattleLevelRow battleLevelRows[ParamRows(12851, 1)];
    std::uint16_t file12848Table1[ParamRows(12848, 1)][19];
    SFile12855Row file12855Table1[ParamRows(12855, 1)];
    BattleRow battleRows[ParamRows(12862, 1)];
    ParamFileByteTable<12862, 2> stageEntryRows;
    ParamFileByteTable<12862, 3> file12862Table3;
    StageVariantRow stageVariantRows[ParamRows(12862, 4)];
    ParamFileByteTable<12863, 1> file12863Table1;
    ParamFileByteTable<12863, 2> file12863Table2;
    ParamFileByteTable<12863, 3> file12863Table3;
    ParamFileByteTable<12863, 4> file12863Table4;

    // Block 4.
    ParamFileByteTable<12856, 1> file12856Table1;
    ParamFileByteTable<12856, 2> file12856Table2;
    ParamFileByteTable<12856, 3> galleryRows;
    ParamFileByteTable<12856, 4> file12856Table4;
    ParamFileByteTable<12856, 5> keyRewardRows;
    ParamFileByteTable<12856, 6> file12856Table6;
    ParamFileByteTable<12856, 7> file12856Table7;
    ParamFileByteTable<12856, 8> file12856Table8;
    ParamFileByteTable<12857, 1> file12857Table1;
    ParamFileByteTable<12857, 2> file12857Table2;

    // Block 5.
    ItemRow itemRows[kItemRowCount];
    ParamFileByteTable<12907, 1> file12907Table1;
    ParamFileByteTable<12908, 1> file12908Table1;
    ParamFileByteTable<12909, 1> file12909Table1;
    ParamFileByteTable<12910, 1> file12910Table1;
    ParamFileByteTable<12911, 1> file12911Table1;

    // Filled by the start-up content loader: the first two sections of scenario package n under keys n + 260
    // and n + 60, the third under n + 100 in the row table. Copies on the database's allocator.
    CScenarioSectionTable scenarioTable;
    CScenarioSectionTable scenarioRowTable;
};

// The +2 value of the variant that the first entry row 0..73 keyed by key names with its first variant; with
// bit 0x200 of the progress record's flag word, the last such row and its last variant. The key itself when
// no entry row holds it.
std::uint32_t GetCharacterVariantValue(std::uint32_t key);
// The same choice, answering the variant's +4 value.
std::uint32_t GetCharacterDisplayId(std::uint32_t key);
// The battle level of the battle section, less one and not below 0: the arena level in play mode 2, the
// stage's recommended level in play modes 0 and 1; 0 in other modes.
std::uint32_t GetCurrentLevelIndex();

// The files of each block in load order.
struct SParamBlock {
    const std::uint32_t* fileIds;
    int count;
};
extern const SParamBlock kParamBlocks[CParamDatabase::kBlockCount];

// Allocates the database on the allocator (tag 43) and loads it. 1 on success, and at once when it
// already exists; 0 with the pointer null when the memory or any file is missing or short.
int CreateParamDatabase(zuno::IMemoryAllocator* allocator);
// Loads blocks 1 to 5 in order through the file read manager, then the text tables, stopping at the first
// step that fails; 1 when all six succeeded.
int LoadParamDatabase();
// Frees the database through its allocator, and the text tables loaded with it; nothing when there is none.
void ReleaseParamDatabase();
// The database, or null.
CParamDatabase* GetParamDatabase();
const SParamLoadFailure& GetParamLoadFailure();
