/*
 * Fills the row arrays of a single CParamDatabase from numbered binary files. CreateParamDatabase
 * builds the object and calls LoadParamDatabase, which goes block by block: each file is loaded,
 * parsed through a CFileParser and freed, and the text tables follow once every block is in. The
 * first failure ends the load, and parse and file failures leave their position in g_failure. The
 * Replace methods later overwrite single rows from images the caller supplies, and
 * CScenarioSectionTable keeps its own copies of keyed sections, freed with the database.
 */
#include "game/data/param_database.h"

#include <array>
#include <cstring>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/game_singleton.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/table_reader.h"
#include "game/data/text_tables.h"

namespace {

CParamDatabase* g_database = nullptr;
// Tables count from 1 and records from 0. Table 0 with record -1 marks a failure before any table:
// a file that did not load, a header cut short or an id with no parser.
SParamLoadFailure g_failure = {};

// The files of a block, in load order.
template <int Block>
constexpr auto BlockFileIds() {
    // A block's files start after those of all earlier blocks, so kParamFileLayouts must be sorted
    // by block. If the first two blocks held 3 and 4 files, BlockFileIds<2> would start at layout
    // 7.
    int first = 0;
    for (int block = 0; block < Block; ++block) first += kParamBlockFileCounts[block];
    std::array<std::uint32_t, kParamBlockFileCounts[Block]> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = kParamFileLayouts[first + static_cast<int>(i)].fileId;
    return ids;
}
// The names count from 1, the template argument from 0. These arrays have static storage, which
// kParamBlocks needs because it keeps pointers into them.
constexpr auto kBlock1Files = BlockFileIds<0>();
constexpr auto kBlock2Files = BlockFileIds<1>();
constexpr auto kBlock3Files = BlockFileIds<2>();
constexpr auto kBlock4Files = BlockFileIds<3>();
constexpr auto kBlock5Files = BlockFileIds<4>();

// The size of a battle row in the file, not of the struct in memory. ReplaceBattleRow steps by it,
// so it must agree with the number of bytes ReadBattleRow consumes.
constexpr std::uint32_t kBattleRowBytes = ParamRecordSize(12862, 1).fileBytes;

// Reads one file's tables in order, one record at a time, and remembers where a record ran off the end.
class CFileParser {
public:
    CFileParser(std::uint32_t fileId, const void* image, std::uint32_t size)
        : fileId(fileId), reader(image, size) {}

    // Skips the 16-byte header of the block-5 files: a word nobody uses, then 12 bytes.
    bool Header() {
        reader.ReadU32();
        reader.Skip(kParamHeaderBytes - 4);
        return Check(-1);
    }

    // The number of records comes from the destination array, not from the file, so resizing an
    // array in the database changes how much of the file is read. Rows filled before a failing
    // record keep their new contents.
    template <class Rows, class Parse>
    bool Table(Rows& rows, Parse parse) {
        // Raised before the first read, so a failure in the file's first table is reported as
        // table 1.
        ++table;
        std::int32_t record = 0;
        for (auto& row : rows) {
            parse(reader, row);
            reader.EndRecord();
            if (!Check(record)) return false;
            ++record;
        }
        return true;
    }

    // For tables of byte arrays: each row is taken raw, without any conversion. The row's size()
    // serves as its byte count, so the elements must be one byte wide.
    template <class Rows>
    bool Bytes(Rows& rows) {
        return Table(rows, [](CTableReader& in, auto& row) { in.ReadBytes(row.data(), row.size()); });
    }

private:
    // Passes on the reader's error state and, on an error, stores the place in g_failure. Header
    // passes -1 because it belongs to no record.
    bool Check(std::int32_t record) {
        if (!reader.HasError()) return true;
        g_failure = {fileId, table, record, reader.GetErrorOffset()};
        return false;
    }

    std::uint32_t fileId;
    std::int32_t table = 0;
    CTableReader reader;
};

// The length comes from the array type, so changing a field's array size also changes how many
// bytes its record takes from the file.
template <class T, std::size_t N>
void ReadU16s(CTableReader& in, T (&values)[N]) {
    for (T& value : values) value = in.ReadU16();
}

template <std::size_t N>
void ReadS32s(CTableReader& in, std::int32_t (&values)[N]) {
    for (std::int32_t& value : values) value = in.ReadS32();
}

// Folds out-of-range values onto one marker at each end: anything from the ceiling up becomes the
// ceiling, and -7 or -300 becomes -1. Zero stays zero.
std::int16_t NormaliseBattleValue(std::int16_t value) {
    if (value > BattleRow::kValueCeiling - 1) return BattleRow::kValueCeiling;
    return value < 0 ? std::int16_t{-1} : value;
}

// Reads the fields in file order. The full load and ReplaceBattleRow both use it, so a replaced
// row gets the same normalised values as a loaded one.
void ReadBattleRow(CTableReader& in, BattleRow& row) {
    in.ReadBytes(row.bytes0, sizeof(row.bytes0));
    for (std::int16_t& value : row.values) value = NormaliseBattleValue(in.ReadS16());
    in.ReadBytes(row.bytes22, sizeof(row.bytes22));
    ReadU16s(in, row.baseExperience);
    ReadU16s(in, row.basePoints);
    ReadU16s(in, row.defeatValues);
    row.scoreGroup = in.ReadU8();
    // The file stores a kind byte and then one threshold per column for each group, while memory
    // puts the column first: the first threshold of group 2 lands in criterionThresholds[0][2].
    for (int group = 0; group < 3; ++group) {
        row.criterionKinds[group] = in.ReadU8();
        for (auto& column : row.criterionThresholds) column[group] = in.ReadU16();
    }
    in.ReadBytes(row.bytes88, sizeof(row.bytes88));
}

// Shared by the load of file 12906 and by ReplaceItemRow, so both must supply records of this same
// layout.
void ReadItemRow(CTableReader& in, ItemRow& row) {
    row.value0 = in.ReadS32();
    row.initialState = in.ReadS32();
    row.kind = in.ReadS32();
    row.value12 = in.ReadS32();
    ReadS32s(in, row.values16);
    row.link = in.ReadS32();
    row.value36 = in.ReadS32();
    row.value40 = in.ReadS32();
    row.itemTextId = in.ReadS32();
    row.battleLevel = in.ReadS32();
    row.battleId = in.ReadS32();
    row.value56 = in.ReadS32();
    // The file interleaves the four values of a group, while memory keeps four separate arrays:
    // the seventh value read here is c[1].
    for (int group = 0; group < 3; ++group) {
        row.a[group] = in.ReadS32();
        row.b[group] = in.ReadS32();
        row.c[group] = in.ReadS32();
        row.d[group] = in.ReadS32();
    }
}

// The tables are read in file order from one running position, so neither the order of the calls
// nor a record's field order may change. The && chain stops at the first table that fails, which
// keeps its number in g_failure.
bool ParseFile12849(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.file12849Table1,
                   [](CTableReader& in, SFile12849Row1& row) {
                       in.ReadBytes(row.bytes0, sizeof(row.bytes0));
                       row.byte3 = in.ReadU8();
                       row.value4 = in.ReadU16();
                       row.value6 = in.ReadU16();
                       row.byte8 = in.ReadU8();
                       row.value10 = in.ReadU16();
                       row.value12 = in.ReadU16();
                       row.value14 = in.ReadU16();
                   }) &&
           p.Table(db.levelRows,
                   [](CTableReader& in, SLevelRow& row) {
                       row.experience = in.ReadU32();
                       row.prices[0] = in.ReadU32();
                       row.prices[1] = in.ReadU32();
                       row.skillBit = in.ReadU8();
                   }) &&
           p.Table(db.file12849Table3,
                   [](CTableReader& in, std::uint32_t& value) { value = in.ReadU32(); }) &&
           p.Table(db.collectionRows,
                   [](CTableReader& in, CollectionRow& row) {
                       row.characterMask[0] = in.ReadU32();
                       row.characterMask[1] = in.ReadU32();
                       row.sortKey = in.ReadU16();
                       row.id = in.ReadU16();
                       in.ReadBytes(row.bytes12, sizeof(row.bytes12));
                       in.ReadBytes(row.bytes15, sizeof(row.bytes15));
                       for (std::uint32_t& value : row.values20) value = in.ReadU32();
                   }) &&
           p.Bytes(db.file12849Table5) &&
           p.Table(db.file12849Table6,
                   [](CTableReader& in, SCoordinateRow& row) {
                       // Coordinates come as x, y, z triples and are split into one array per
                       // axis: a group's second triple fills x[1], y[1] and z[1].
                       for (SCoordinateGroup& group : row.groups) {
                           for (int i = 0; i < 3; ++i) {
                               group.x[i] = in.ReadU16();
                               group.y[i] = in.ReadU16();
                               group.z[i] = in.ReadU16();
                           }
                       }
                   }) &&
           p.Table(db.file12849Table7,
                   [](CTableReader& in, std::uint16_t(&row)[16]) { ReadU16s(in, row); }) &&
           p.Table(db.file12849Table8, [](CTableReader& in, std::int32_t& value) { value = in.ReadS32(); });
}

bool ParseFile12852(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.entryRows, [](CTableReader& in, EntryRow& row) {
        row.key = in.ReadU16();
        row.character = in.ReadU16();
        row.value4 = in.ReadU16();
        row.nameTextId = in.ReadU16();
        row.secondNameTextId = in.ReadU16();
        row.value10 = in.ReadU16();
        row.value12 = in.ReadU16();
        row.byte14 = in.ReadU8();
        ReadU16s(in, row.variantIds);
        row.variantCount = in.ReadU16Max(EntryRow::kMaxVariants);
        in.ReadBytes(row.bytes50, sizeof(row.bytes50));
    }) && p.Table(db.characterRows, [](CTableReader& in, CharacterRow& row) {
        row.baseCharacter = in.ReadU8Max(47);
        // The same limit of 206 is passed for battleEntryRows below and for entryRow in file
        // 12850, so a change here concerns those reads too.
        row.entryRow = in.ReadU16Max(206);
        for (SCharacterLevelValues& level : row.levels) {
            level.baseValue0 = in.ReadU16Max(6000);
            level.derivedStartA = in.ReadU8Max(4);
            level.baseValue1 = in.ReadU16Max(600);
            level.baseValue2 = in.ReadU16Max(600);
            level.derivedStartB = in.ReadU8Max(128);
        }
        row.value24 = in.ReadU16();
        row.value26 = in.ReadU16();
        row.value28 = in.ReadU16();
        row.value30 = in.ReadU16Max(74);
        row.initiallyAvailable = in.ReadU8();
        row.initiallyShown = in.ReadU8();
        row.openingStageRow = in.ReadU16();
        row.storyBit = in.ReadU8();
    }) && p.Table(db.battleEntryRows, [](CTableReader& in, std::uint16_t& value) {
        value = in.ReadU16Max(206);
    }) && p.Table(db.characterTextRows, [](CTableReader& in, CharacterTextRow& row) {
        row.nameForm0 = in.ReadU16();
        row.nameForm1 = in.ReadU16();
        row.key1 = in.ReadU8();
        row.key2 = in.ReadU8();
        row.nameForm3 = in.ReadU16();
        row.nameForm4 = in.ReadU16();
    }) && p.Table(db.variantRows, [](CTableReader& in, VariantRow& row) {
        row.value0 = in.ReadU16();
        row.value2 = in.ReadU16();
        row.value4 = in.ReadU16();
        row.byte6 = in.ReadU8();
        row.byte7 = in.ReadU8();
        row.value8 = in.ReadU16();
    });
}

bool ParseFile12853(CParamDatabase& db, CFileParser& p) {
    return p.Bytes(db.file12853Table1) && p.Bytes(db.file12853Table2) && p.Bytes(db.growthKeyRows) &&
           p.Bytes(db.musicTable) && p.Bytes(db.file12853Table5) && p.Bytes(db.file12853Table6) &&
           p.Bytes(db.file12853Table7) && p.Bytes(db.conditionGroups) && p.Bytes(db.file12853Table9);
}

bool ParseFile12854(CParamDatabase& db, CFileParser& p) {
    return p.Bytes(db.file12854Table1) &&
           p.Table(db.file12854Table2,
                   [](CTableReader& in, std::int16_t(&row)[24]) {
                       for (std::int16_t& value : row) value = in.ReadS16();
                   }) &&
           p.Table(db.growthRows,
                   [](CTableReader& in, GrowthRow& row) {
                       // The file lists tier by tier; track 4 has only tiers 0 to 2.
                       SGrowthPair* tracks[] = {row.track1, row.track2, row.track3, row.track4, row.track5};
                       // Turns the file's tier-first order into one array per track. The first
                       // pair of tier 2 in track 1 goes to track1[2 * kPairsPerUnit].
                       for (int tier = 0; tier < 5; ++tier) {
                           for (int track = 0; track < 5; ++track) {
                               // Index 3 is track 4. Nothing is read for the tiers it lacks, so a
                               // row holds 25 - 2 = 23 units; reading them would shift every later
                               // value and write past track4.
                               if (track == 3 && tier >= 3) continue;
                               for (int pair = 0; pair < GrowthRow::kPairsPerUnit; ++pair) {
                                   SGrowthPair& out = tracks[track][tier * GrowthRow::kPairsPerUnit + pair];
                                   out.value = in.ReadU16();
                                   out.cap = in.ReadU16();
                               }
                           }
                       }
                   }) &&
           p.Bytes(db.growthLimitRows) && p.Bytes(db.file12854Table5) && p.Bytes(db.file12854Table6) &&
           p.Bytes(db.file12854Table7);
}

bool ParseFile12850(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.file12850Table1, [](CTableReader& in, SFile12850Row& row) {
        row.entryRow = in.ReadU16Max(206);
        row.byte2 = in.ReadU8();
        row.value4 = in.ReadU16Max(98);
        row.value6 = in.ReadU16();
        row.value8 = in.ReadU16();
        row.value10 = in.ReadU16();
        row.value12 = in.ReadU16();
        row.byte14 = in.ReadU8();
        row.flags = in.ReadU8();
    });
}

bool ParseFile12851(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.battleLevelRows, [](CTableReader& in, BattleLevelRow& row) {
        row.baseValue = in.ReadU16();
        for (int group = 0; group < 4; ++group) {
            // Ten file words per group become fourteen in memory, because the first and last of
            // each run of four are stored twice. If v held 0 to 9, bcde would get 1 1 2 3 4 4 and
            // ghik 6 6 7 8 9 9.
            std::uint16_t v[10];
            ReadU16s(in, v);
            row.a[group] = v[0];
            row.f[group] = v[5];
            const std::uint16_t bcde[6] = {v[1], v[1], v[2], v[3], v[4], v[4]};
            const std::uint16_t ghik[6] = {v[6], v[6], v[7], v[8], v[9], v[9]};
            // Copies 12 bytes, so each group's row in bcde and ghik must hold six 16-bit values.
            std::memcpy(row.bcde[group], bcde, sizeof(bcde));
            std::memcpy(row.ghik[group], ghik, sizeof(ghik));
        }
        in.ReadBytes(row.bytes82, sizeof(row.bytes82));
        row.value86 = in.ReadU16();
    });
}

bool ParseFile12848(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.file12848Table1, [](CTableReader& in, std::uint16_t(&row)[19]) { ReadU16s(in, row); });
}

bool ParseFile12855(CParamDatabase& db, CFileParser& p) {
    return p.Table(db.file12855Table1, [](CTableReader& in, SFile12855Row& row) {
        in.ReadBytes(row.bytes0, sizeof(row.bytes0));
        row.value4 = in.ReadU32();
    });
}

bool ParseFile12862(CParamDatabase& db, CFileParser& p) {
    // Battle rows are normalised on the way in, whereas the stage entry rows and the third table
    // are kept as raw bytes.
    return p.Table(db.battleRows, ReadBattleRow) && p.Bytes(db.stageEntryRows) &&
           p.Bytes(db.file12862Table3) &&
           p.Table(db.stageVariantRows, [](CTableReader& in, StageVariantRow& row) {
               for (std::uint32_t& column : row.columns) column = in.ReadU32();
           });
}

bool ParseFile12863(CParamDatabase& db, CFileParser& p) {
    return p.Bytes(db.file12863Table1) && p.Bytes(db.file12863Table2) && p.Bytes(db.file12863Table3) &&
           p.Bytes(db.file12863Table4);
}

bool ParseFile12856(CParamDatabase& db, CFileParser& p) {
    return p.Bytes(db.file12856Table1) && p.Bytes(db.file12856Table2) && p.Bytes(db.galleryRows) &&
           p.Bytes(db.file12856Table4) && p.Bytes(db.keyRewardRows) && p.Bytes(db.file12856Table6) &&
           p.Bytes(db.file12856Table7) && p.Bytes(db.file12856Table8);
}

// Picks the table sequence for a file id. The order of the cases has no effect on loading, which
// follows kParamBlocks, but an id listed there without a case here makes the whole load fail.
bool ParseFileBody(CParamDatabase& db, std::uint32_t fileId, CFileParser& p) {
    switch (fileId) {
        case 12849:
            return ParseFile12849(db, p);
        case 12852:
            return ParseFile12852(db, p);
        case 12853:
            return ParseFile12853(db, p);
        case 12859:
            return p.Bytes(db.file12859Table1) && p.Bytes(db.file12859Table2) && p.Bytes(db.file12859Table3);
        case 12858:
            return p.Bytes(db.unlockRows) && p.Bytes(db.directRewards) && p.Bytes(db.shopRewards);
        case 12861:
            return p.Bytes(db.file12861Table1);
        case 12864:
            return p.Bytes(db.file12864Table1) && p.Bytes(db.file12864Table2);
        case 12854:
            return ParseFile12854(db, p);
        case 12850:
            return ParseFile12850(db, p);
        case 12851:
            return ParseFile12851(db, p);
        case 12848:
            return ParseFile12848(db, p);
        case 12855:
            return ParseFile12855(db, p);
        case 12862:
            return ParseFile12862(db, p);
        case 12863:
            return ParseFile12863(db, p);
        case 12856:
            return ParseFile12856(db, p);
        case 12857:
            return p.Bytes(db.file12857Table1) && p.Bytes(db.file12857Table2);
        case 12906:
            return p.Table(db.itemRows, ReadItemRow);
        case 12907:
            return p.Bytes(db.file12907Table1);
        case 12908:
            return p.Bytes(db.file12908Table1);
        case 12909:
            return p.Bytes(db.file12909Table1);
        case 12910:
            return p.Bytes(db.file12910Table1);
        case 12911:
            return p.Bytes(db.file12911Table1);
        default:
            // No table was started, so only the file id in this record carries information.
            g_failure = {fileId, 0, -1, 0};
            return false;
    }
}

// One file image at a time: each is freed before the next is asked for.
int LoadParamBlock(CParamDatabase& db, const SParamBlock& block) {
    CFileReadManager* manager = GetFileReadManager();
    // This failure does not touch g_failure, which LoadParamDatabase has just cleared, so the
    // record then names no file.
    if (manager == nullptr) return 0;
    zuno::IMemoryAllocator* files = manager->GetDefaultAllocator();
    for (int i = 0; i < block.count; ++i) {
        const std::uint32_t fileId = block.fileIds[i];
        std::uint32_t size = 0;
        void* image = LoadFileById(fileId, files, &size);
        if (image == nullptr) {
            g_failure = {fileId, 0, -1, 0};
            return 0;
        }
        const int parsed = db.ParseFile(fileId, image, size);
        // Freed before the result is looked at, so a failed parse does not leak the image. The
        // rows hold copies and do not need it any more.
        files->Free(image);
        if (parsed == 0) return 0;
    }
    return 1;
}

}  // namespace

// The order of the entries is the load order, and LoadParamDatabase goes through all of them.
const SParamBlock kParamBlocks[CParamDatabase::kBlockCount] = {
    {kBlock1Files.data(), static_cast<int>(kBlock1Files.size())},
    {kBlock2Files.data(), static_cast<int>(kBlock2Files.size())},
    {kBlock3Files.data(), static_cast<int>(kBlock3Files.size())},
    {kBlock4Files.data(), static_cast<int>(kBlock4Files.size())},
    {kBlock5Files.data(), static_cast<int>(kBlock5Files.size())},
};

// Can also be called for a single file. Rows are written straight into the database, so when this
// returns 0 the tables read before the failure are already overwritten.
int CParamDatabase::ParseFile(std::uint32_t fileId, const void* image, std::uint32_t size) {
    CFileParser parser(fileId, image, size);
    const SParamFileLayout* layout = FindParamFileLayout(fileId);
    // The header must be consumed first, or every table after it would be read 16 bytes early. An
    // id without a layout skips this step and is settled by ParseFileBody.
    if (layout != nullptr && layout->hasHeader && !parser.Header()) return 0;
    return ParseFileBody(*this, fileId, parser) ? 1 : 0;
}

// Expects records to start at row 0 with no header in front: row 3 is read at 3 * kBattleRowBytes.
// A row out of range is ignored without any report.
void CParamDatabase::ReplaceBattleRow(std::uint32_t row, const void* records, std::uint32_t size) {
    if (row >= kBattleRowCount) return;
    CTableReader in(records, size);
    in.Skip(row * kBattleRowBytes);
    // Parsed into a temporary first, so an image that ends too early leaves the current row
    // untouched.
    BattleRow parsed = {};
    ReadBattleRow(in, parsed);
    if (!in.HasError()) battleRows[row] = parsed;
}

// Works like ReplaceBattleRow, but on the first table of file 12863, which is indexed by the same
// row numbers. These rows are raw bytes, so the size in the file and in memory is the same.
void CParamDatabase::ReplaceBattleExtraRow(std::uint32_t row, const void* records, std::uint32_t size) {
    if (row >= kBattleRowCount) return;
    CTableReader in(records, size);
    in.Skip(row * kBattleExtraRowBytes);
    std::array<std::uint8_t, kBattleExtraRowBytes> parsed = {};
    in.ReadBytes(parsed.data(), kBattleExtraRowBytes);
    if (!in.HasError()) file12863Table1[row] = parsed;
}

void CParamDatabase::ReplaceItemRow(std::uint32_t row, const void* image, std::uint32_t size) {
    // Only rows from kFirstPackageItemRow up can be replaced; lower ones keep what the load gave
    // them.
    if (row < kFirstPackageItemRow || row >= kItemRowCount) return;
    CTableReader in(image, size);
    // Steps over the header to the first record, which is the one used whatever row is: here row
    // only chooses the destination, unlike in the battle replacements.
    in.ReadU32();
    in.Skip(kParamHeaderBytes - 4);
    ItemRow parsed = {};
    ReadItemRow(in, parsed);
    if (!in.HasError()) itemRows[row] = parsed;
}

int CreateParamDatabase(zuno::IMemoryAllocator* allocator) {
    // A second call succeeds without loading again, and its allocator is ignored.
    if (g_database != nullptr) return 1;
    // Zeroed memory also clears the twelve tables of block 3 before anything loads.
    g_database = NewGameObject<CParamDatabase>(allocator);
    if (g_database == nullptr) return 0;
    // Must be set before the load, because the release after a failed load frees through this
    // pointer.
    g_database->allocator = allocator;
    if (LoadParamDatabase() != 0) return 1;
    // The release does not clear g_failure, so the caller can still ask for the reason after this
    // returns 0.
    ReleaseParamDatabase();
    return 0;
}

// Returns 0 on the first block that fails and leaves the rows of earlier blocks in place; taking
// the database down is up to the caller, as CreateParamDatabase does.
int LoadParamDatabase() {
    if (g_database == nullptr) return 0;
    g_failure = {};
    for (const SParamBlock& block : kParamBlocks) {
        if (LoadParamBlock(*g_database, block) == 0) return 0;
    }
    // Reached only when every block has loaded, and its result becomes the result of the whole
    // load. By then g_failure is still clear as far as the parameter files go.
    return LoadAllTextTables();
}

void ReleaseParamDatabase() {
    // The texts were loaded with the database; left behind they would point into pools freed at shutdown.
    ReleaseGameSingleton<CParamDatabase, &CParamDatabase::allocator>(g_database, [](CParamDatabase* database) {
        // The section copies are allocated separately from the database object, so they have to be
        // freed here, while its allocator pointer can still be read.
        database->scenarioTable.Release(database->allocator);
        database->scenarioRowTable.Release(database->allocator);
        ReleaseAllTextTables();
    });
}

// Stores a copy of the section, so the caller may free its own afterwards. A key that is already
// present has its data replaced, which keeps keys unique. Returns 0, with the table unchanged,
// when there is no room, no allocator or no memory.
int CScenarioSectionTable::Register(zuno::IMemoryAllocator* allocator, std::uint32_t key, const void* section,
                                    std::uint32_t size) {
    SEntry* entry = nullptr;
    for (int i = 0; i < count && entry == nullptr; ++i) {
        if (entries[i].key == key) entry = &entries[i];
    }
    // Tested after the search, so a full table still accepts new data for a key it already holds.
    if (entry == nullptr && count == kCapacity) return 0;
    // The allocator takes a signed 32-bit size, so a larger section would turn negative in the
    // cast below.
    if (allocator == nullptr || size > static_cast<std::uint32_t>(INT32_MAX)) return 0;
    // An empty section still gets an entry of its own.
    const auto bytes = static_cast<std::int32_t>(size != 0 ? size : 1);
    auto* copy = static_cast<std::uint8_t*>(allocator->Allocate(bytes, &kGameAllocInfo));
    if (copy == nullptr) return 0;
    if (size != 0) std::memcpy(copy, section, size);
    if (entry == nullptr) {
        entry = &entries[count++];
    } else {
        // The old data goes only after the new copy is complete, so a failed allocation keeps the
        // old section, and section may even point into it.
        allocator->Free(entry->data);
    }
    *entry = {key, size, copy};
    return 1;
}

// An empty section gives a non-null pointer with size 0, while an unknown key gives null and
// leaves sizeOut unwritten. The pointer belongs to the table and ends with the next Register of
// that key or with Release.
const std::uint8_t* CScenarioSectionTable::Find(std::uint32_t key, std::uint32_t* sizeOut) const {
    for (int i = 0; i < count; ++i) {
        if (entries[i].key != key) continue;
        if (sizeOut != nullptr) *sizeOut = entries[i].size;
        return entries[i].data;
    }
    return nullptr;
}

// Needs the allocator that Register was given. Setting count to 0 is enough to empty the table,
// since entries at or past count are not read.
void CScenarioSectionTable::Release(zuno::IMemoryAllocator* allocator) {
    for (int i = 0; i < count; ++i) allocator->Free(entries[i].data);
    count = 0;
}

// Null until CreateParamDatabase has built the object, so callers must check it.
CParamDatabase* GetParamDatabase() {
    return g_database;
}

// Refers to the live record, not a snapshot: the next LoadParamDatabase on an existing database
// clears it.
const SParamLoadFailure& GetParamLoadFailure() {
    return g_failure;
}
