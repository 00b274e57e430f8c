/*
 * Checks how parameter files become database rows: offsets and padding, clamped values, regrouped
 * columns, short files, replaced rows and the load from archives. In the parse tests a value is
 * given by table, row and offset; the content writer puts it into a file image, ParseFile moves it
 * into typed rows, and the test reads it back from there. The load tests go the longer way:
 * archives are written out, a file read manager is created, and CreateParamDatabase fills the one
 * shared database through it. Details of the latest failure are kept outside the database and read
 * with GetParamLoadFailure.
 */
#include "game/data/param_database.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "game/data/param_file_format.h"
#include "game/data/table_reader.h"
#include "game/data/text_tables.h"
#include "platform/win32/win32_file.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

using content::BuildParamFile;
using content::SParamValue;

std::unique_ptr<CParamDatabase> EmptyDatabase() {
    // Tests rely on a new database reading as zero, for example when item row 99 must still hold 0
    // after a refused replacement.
    return std::make_unique<CParamDatabase>();
}

// Parses a file built from chosen values into db; 1 on success.
int Parse(CParamDatabase& db, std::uint32_t fileId, const std::vector<SParamValue>& values) {
    const std::vector<std::uint8_t> image = BuildParamFile(fileId, values);
    // The writer returns an empty image for a value that matches no field, such as offset 1 in
    // table 2 of 12852. A mistyped case therefore shows up here and not as a puzzling mismatch
    // later.
    EXPECT_FALSE(image.empty()) << fileId;
    return db.ParseFile(fileId, image.data(), static_cast<std::uint32_t>(image.size()));
}

TEST(ParamFileLayoutTest, WriterLayoutsHaveTheGameFileSizesAndLoadOrder) {
    struct SCase {
        std::uint32_t fileId;
        std::uint32_t size;
    };
    const SCase cases[] = {{12849, 6748},  {12852, 20360}, {12853, 8208},  {12859, 28480},  {12858, 6136},
                           {12861, 2048},  {12864, 27648}, {12854, 34528}, {12850, 32016},  {12851, 8800},
                           {12848, 8000},  {12855, 2640},  {12862, 88644}, {12863, 132520}, {12856, 6124},
                           {12857, 56204}, {12906, 12976}, {12907, 2680},  {12908, 2896},   {12909, 3616},
                           {12910, 1600},  {12911, 1040}};
    // The blocks' file lists are joined into one sequence, because the cases above are listed in
    // load order and are compared position by position.
    std::vector<std::uint32_t> loadOrder;
    for (const SParamBlock& block : kParamBlocks)
        loadOrder.insert(loadOrder.end(), block.fileIds, block.fileIds + block.count);
    ASSERT_EQ(loadOrder.size(), std::size(cases));
    const auto& layouts = kParamFileLayouts;
    ASSERT_EQ(std::size(layouts), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(loadOrder[i], cases[i].fileId) << i;
        EXPECT_EQ(layouts[i].fileId, cases[i].fileId) << i;
        EXPECT_EQ(content::GetParamFileSize(cases[i].fileId), cases[i].size) << cases[i].fileId;
    }
    const int tablesPerBlock[] = {31, 7, 12, 10, 6};
    // Runs on from block to block without going back to 0, which works only because the layouts
    // stand in the same order as the files in the blocks.
    std::size_t file = 0;
    for (int block = 0; block < CParamDatabase::kBlockCount; ++block) {
        std::size_t tables = 0;
        for (int i = 0; i < kParamBlocks[block].count; ++i) tables += layouts[file++].tableCount;
        EXPECT_EQ(tables, static_cast<std::size_t>(tablesPerBlock[block])) << "block " << block + 1;
    }
}

TEST(ParamFileLayoutTest, CharacterTablesOf12852StartWhereTheGameReadsThem) {
    // Table 1 has 206 records of 68 bytes, and 206 * 68 = 14008 is where table 2 starts. In the
    // same way table 4 has 47 records of 12 bytes, so table 5 starts at 16184 + 564 = 16748.
    EXPECT_EQ(content::GetParamRowOffset(12852, 2, 0), 14008u);
    EXPECT_EQ(content::GetParamRowOffset(12852, 4, 0), 16184u);
    EXPECT_EQ(content::GetParamRowOffset(12852, 5, 0), 16748u);
    // From 16748 to the file's end at 20360 there is room for 301 records of 12 bytes, so 300 is
    // the last row. Table 5 is also the last table.
    EXPECT_FALSE(content::GetParamRowOffset(12852, 5, 301).has_value());
    EXPECT_FALSE(content::GetParamRowOffset(12852, 6, 0).has_value());
    EXPECT_TRUE(BuildParamFile(12852, {{2, 0, 1, 5}}).empty()) << "no field starts at +1";
}

TEST(TableReaderTest, AlignsFieldsAndRecordsAndStopsAtTheEnd) {
    // A 6-byte record followed by a table: the next table starts 8 bytes in.
    const std::uint8_t image[] = {1, 0xAA, 2, 0, 3, 0, 0xEE, 0xEE, 4, 0, 0, 0, 0x80};
    // The padding bytes are not zero, so a reader that failed to skip them would return wrong
    // numbers. The first ReadU16 passes over 0xAA to reach offset 2, and EndRecord moves from 6 to
    // 8, past both 0xEE bytes.
    CTableReader in(image, sizeof(image));
    EXPECT_EQ(in.ReadU8(), 1);
    EXPECT_EQ(in.ReadU16(), 2);
    EXPECT_EQ(in.ReadU16(), 3);
    in.EndRecord();
    EXPECT_EQ(in.GetOffset(), 8u);
    EXPECT_EQ(in.ReadS32(), 4);
    EXPECT_FALSE(in.HasError());
    EXPECT_EQ(in.ReadU16(), 0) << "one byte left";
    EXPECT_TRUE(in.HasError());
    // The error offset is where the field that did not fit would have started, not the end of the
    // 13-byte image.
    EXPECT_EQ(in.GetErrorOffset(), 12u);
}

// Clamped fields: each case writes one field of row 3 and reads back the stored value.
struct SClampCase {
    // Only labels the failure messages; several cases share one label.
    const char* field;
    std::uint32_t fileId;
    std::uint32_t table;
    // Counted from the start of the record, not of the table or the file.
    std::uint32_t offset;
    std::uint32_t fileValue;
    std::uint32_t stored;
    std::function<std::uint32_t(const CParamDatabase&)> read;
};

TEST(ParamDatabaseParseTest, ClampsEachClampedFieldToItsMaximum) {
    // Turns a member pointer into a function that reads that member from row 3. Widening the
    // result to 32 bits lets fields of different sizes share the one function type in SClampCase.
    const auto character = [](auto member) {
        return [member](const CParamDatabase& db) -> std::uint32_t { return db.characterRows[3].*member; };
    };
    // Index 0 holds the level 0 values and index 1 those of level 49. In the file the second set
    // lies 10 bytes after the first, so value 0 is at +4 and at +14.
    const auto level = [](int index, auto member) {
        return [index, member](const CParamDatabase& db) -> std::uint32_t {
            return db.characterRows[3].levels[index].*member;
        };
    };
    const auto variantCount = [](const CParamDatabase& db) -> std::uint32_t {
        return db.entryRows[3].variantCount;
    };
    const auto battleEntry = [](const CParamDatabase& db) -> std::uint32_t { return db.battleEntryRows[3]; };
    const auto stageEntry = [](const CParamDatabase& db) -> std::uint32_t {
        return db.file12850Table1[3].entryRow;
    };
    const auto stageValue4 = [](const CParamDatabase& db) -> std::uint32_t {
        return db.file12850Table1[3].value4;
    };
    // Most limits are tried from above and some also at or just below the maximum, to show that a
    // legal value passes unchanged. An entry row is clamped to 206 although table 1 of 12852 ends
    // at row 205, so code that uses it as an index must expect a number one past the last row.
    const SClampCase cases[] = {
        {"base character", 12852, 2, 0, 200, 47, character(&CharacterRow::baseCharacter)},
        {"base character", 12852, 2, 0, 46, 46, character(&CharacterRow::baseCharacter)},
        {"entry row", 12852, 2, 2, 0xFFFF, 206, character(&CharacterRow::entryRow)},
        {"entry row", 12852, 2, 2, 205, 205, character(&CharacterRow::entryRow)},
        {"level 0 value 0", 12852, 2, 4, 6001, 6000, level(0, &SCharacterLevelValues::baseValue0)},
        {"level 0 start A", 12852, 2, 6, 5, 4, level(0, &SCharacterLevelValues::derivedStartA)},
        {"level 0 value 1", 12852, 2, 8, 601, 600, level(0, &SCharacterLevelValues::baseValue1)},
        {"level 0 value 2", 12852, 2, 10, 0xFFFF, 600, level(0, &SCharacterLevelValues::baseValue2)},
        {"level 0 start B", 12852, 2, 12, 200, 128, level(0, &SCharacterLevelValues::derivedStartB)},
        {"level 0 start B", 12852, 2, 12, 127, 127, level(0, &SCharacterLevelValues::derivedStartB)},
        {"level 49 value 0", 12852, 2, 14, 9000, 6000, level(1, &SCharacterLevelValues::baseValue0)},
        {"level 49 start A", 12852, 2, 16, 255, 4, level(1, &SCharacterLevelValues::derivedStartA)},
        {"level 49 value 1", 12852, 2, 18, 700, 600, level(1, &SCharacterLevelValues::baseValue1)},
        {"level 49 value 2", 12852, 2, 20, 599, 599, level(1, &SCharacterLevelValues::baseValue2)},
        {"level 49 start B", 12852, 2, 22, 129, 128, level(1, &SCharacterLevelValues::derivedStartB)},
        {"value 30", 12852, 2, 30, 80, 74, character(&CharacterRow::value30)},
        {"value 30", 12852, 2, 30, 73, 73, character(&CharacterRow::value30)},
        {"variant count", 12852, 1, 48, 20, 16, variantCount},
        {"variant count", 12852, 1, 48, 16, 16, variantCount},
        {"battle entry row", 12852, 3, 0, 300, 206, battleEntry},
        {"stage entry row", 12850, 1, 0, 0xFFFF, 206, stageEntry},
        {"stage value 4", 12850, 1, 4, 99, 98, stageValue4},
        {"stage value 4", 12850, 1, 4, 98, 98, stageValue4},
    };
    for (const SClampCase& c : cases) {
        // A new database for each case, since many of them write the same row and an earlier value
        // could hide a failure.
        auto db = EmptyDatabase();
        ASSERT_EQ(Parse(*db, c.fileId, {{c.table, 3, c.offset, c.fileValue}}), 1) << c.field;
        EXPECT_EQ(c.read(*db), c.stored) << c.field << " holding " << c.fileValue;
    }
}

TEST(ParamDatabaseParseTest, BattleRowValuesAreNormalised) {
    struct SCase {
        std::int16_t fileValue;
        std::int16_t stored;
    };
    // Values above 2000 become 2000 and negative ones become -1, whatever their size. Zero is
    // kept, so it stays distinct from -1.
    const SCase cases[] = {{2000, 2000}, {2001, 2000}, {32767, 2000}, {1999, 1999},
                           {0, 0},       {-1, -1},     {-5, -1},      {-32768, -1}};
    for (const SCase& c : cases) {
        auto db = EmptyDatabase();
        // Going through 16 bits keeps the sign from spreading into the upper half: -5 is passed as
        // 0xFFFB and not as 0xFFFFFFFB.
        const std::uint32_t bits = static_cast<std::uint16_t>(c.fileValue);
        // The values start at +4 and take two bytes each, so index 8 is at +20.
        ASSERT_EQ(Parse(*db, 12862, {{1, 7, 4 + 2 * 8, bits}}), 1);
        EXPECT_EQ(db->battleRows[7].values[8], c.stored) << c.fileValue;
    }
}

TEST(ParamDatabaseParseTest, TypedRecordsRoundTripThroughTheWriter) {
    auto db = EmptyDatabase();
    ASSERT_EQ(Parse(*db, 12849,
                    {{1, 21, 3, 9},
                     {1, 21, 14, 0xBEEF},
                     {2, 99, 0, 123456},
                     {2, 99, 8, 77},
                     {2, 99, 12, 63},
                     {4, 5, 4, 0x80000000u},
                     {4, 5, 10, 0xFFFF},
                     {4, 5, 17, 6},
                     {4, 5, 28, 42},
                     {6, 2, 2, 11},
                     {6, 2, 34, 12},
                     {7, 2, 30, 13},
                     {8, 32, 0, 0xFFFFFFFFu}}),
              1);
    // A number at the end of a field name is its offset in the file's record. For example,
    // bytes15[2] is at 15 + 2 = 17 and values20[2], with four-byte elements, at 20 + 8 = 28.
    EXPECT_EQ(db->file12849Table1[21].byte3, 9);
    EXPECT_EQ(db->file12849Table1[21].value14, 0xBEEF);
    EXPECT_EQ(db->levelRows[99].experience, 123456u);
    EXPECT_EQ(db->levelRows[99].prices[1], 77u);
    EXPECT_EQ(db->levelRows[99].skillBit, 63);
    EXPECT_EQ(db->collectionRows[5].characterMask[1], 0x80000000u);
    EXPECT_EQ(db->collectionRows[5].id, 0xFFFF);
    EXPECT_EQ(db->collectionRows[5].bytes15[2], 6);
    EXPECT_EQ(db->collectionRows[5].values20[2], 42u);
    // The file's x y z triples become columns.
    EXPECT_EQ(db->file12849Table6[2].groups[0].y[0], 11);
    // A group is three triples of 16-bit numbers, 18 bytes in all. Group 1 starts at 18, its third
    // triple at 30, and the z of that triple at 34.
    EXPECT_EQ(db->file12849Table6[2].groups[1].z[2], 12);
    EXPECT_EQ(db->file12849Table7[2][15], 13);
    EXPECT_EQ(db->file12849Table8[32], -1);

    ASSERT_EQ(Parse(*db, 12852,
                    {{1, 205, 0, 700},
                     {1, 205, 14, 3},
                     {1, 205, 46, 0xFFFF},
                     {1, 205, 66, 5},
                     {2, 46, 34, 0xFFFF},
                     {2, 46, 36, 255},
                     {4, 46, 5, 8},
                     {4, 46, 8, 900},
                     {5, 300, 7, 0xFF},
                     {5, 300, 8, 1234}}),
              1);
    EXPECT_EQ(db->entryRows[205].key, 700);
    EXPECT_EQ(db->entryRows[205].byte14, 3);
    // The ids start at +16 with two bytes each, so the last of the sixteen is at 16 + 30 = 46.
    EXPECT_EQ(db->entryRows[205].variantIds[15], 0xFFFF);
    EXPECT_EQ(db->entryRows[205].bytes50[16], 5);
    EXPECT_EQ(db->characterRows[46].openingStageRow, 0xFFFF);
    EXPECT_EQ(db->characterRows[46].storyBit, 255);
    EXPECT_EQ(db->characterTextRows[46].key2, 8);
    EXPECT_EQ(db->characterTextRows[46].nameForm4, 900);
    EXPECT_EQ(db->variantRows[300].byte7, 0xFF);
    EXPECT_EQ(db->variantRows[300].value8, 1234);

    // Battle levels: each difficulty's ten values a..k at +2 + 20g.
    std::vector<SParamValue> levels = {{1, 99, 0, 500}, {1, 99, 82, 7, 1}, {1, 99, 86, 8}};
    // Fills only difficulty 1, whose values start at +22, with the numbers 10 to 19. Each number
    // gives away its position in the file, so a value stored in the wrong column can be
    // recognised.
    for (std::uint32_t i = 0; i < 10; ++i) levels.push_back({1, 99, 2 + 20 + 2 * i, 10 + i});
    ASSERT_EQ(Parse(*db, 12851, levels), 1);
    const BattleLevelRow& levelRow = db->battleLevelRows[99];
    EXPECT_EQ(levelRow.baseValue, 500);
    EXPECT_EQ(levelRow.a[1], 10);
    EXPECT_EQ(levelRow.f[1], 15);
    // The first and the last value of each run of four are stored twice, which makes six entries.
    // Positions 1 to 4 of the file hold 11 to 14 and come out as 11, 11, 12, 13, 14, 14; positions
    // 6 to 9 do the same with 16 to 19.
    const std::uint16_t bcde[6] = {11, 11, 12, 13, 14, 14};
    const std::uint16_t ghik[6] = {16, 16, 17, 18, 19, 19};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(levelRow.bcde[1][i], bcde[i]) << i;
        EXPECT_EQ(levelRow.ghik[1][i], ghik[i]) << i;
        // Difficulty 0 was not written, so any value here would have come from the wrong
        // difficulty.
        EXPECT_EQ(levelRow.bcde[0][i], 0) << i;
    }
    EXPECT_EQ(levelRow.bytes82[0], 7);
    EXPECT_EQ(levelRow.value86, 8);

    // Battle rows: criterion kinds together, thresholds as four columns of three.
    ASSERT_EQ(Parse(*db, 12862,
                    {{1, 498, 28, 1, 1},
                     {1, 498, 30, 100},
                     {1, 498, 56, 66},
                     {1, 498, 58, 255},
                     {1, 498, 59, 1},
                     {1, 498, 60, 601},
                     {1, 498, 68, 2},
                     {1, 498, 70, 701},
                     {1, 498, 78, 3},
                     {1, 498, 86, 804},
                     {1, 498, 94, 9, 1},
                     {4, 73, 88, 0x12345678}}),
              1);
    // Row 498 and, for table 4, row 73 lie far from the start, so a wrong record size in the
    // parser would move these values out of place.
    const BattleRow& battle = db->battleRows[498];
    EXPECT_EQ(battle.bytes22[6], 1);
    EXPECT_EQ(battle.baseExperience[0], 100);
    EXPECT_EQ(battle.defeatValues[5], 66);
    EXPECT_EQ(battle.scoreGroup, 255);
    EXPECT_EQ(battle.criterionKinds[0], 1);
    EXPECT_EQ(battle.criterionKinds[1], 2);
    EXPECT_EQ(battle.criterionKinds[2], 3);
    // The first index is the threshold and the second the criterion. In the file a criterion is
    // one kind byte followed by four aligned 16-bit thresholds: kinds are at 59, 68 and 78,
    // thresholds start at 60, 70 and 80. The fourth threshold of the third criterion is therefore
    // at 80 + 6 = 86 and lands in [3][2].
    EXPECT_EQ(battle.criterionThresholds[0][0], 601);
    EXPECT_EQ(battle.criterionThresholds[0][1], 701);
    EXPECT_EQ(battle.criterionThresholds[3][2], 804);
    EXPECT_EQ(battle.bytes88[6], 9);
    EXPECT_EQ(db->stageVariantRows[73].columns[22], 0x12345678u);

    // Items, after the 16-byte header: the three groups become columns a, b, c, d.
    ASSERT_EQ(Parse(*db, 12906,
                    {{1, 119, 0, 5},
                     {1, 119, 32, 0xFFFFFFFFu},
                     {1, 119, 60, 21},
                     {1, 119, 76, 22},
                     {1, 119, 84, 31},
                     {1, 119, 100, 43},
                     {1, 119, 104, 44}}),
              1);
    const ItemRow& item = db->itemRows[119];
    EXPECT_EQ(item.value0, 5);
    EXPECT_EQ(item.link, -1);
    // The groups start at +60, +76 and +92, with four 32-bit values each. The group number becomes
    // the index within a column, so the third value of group 1, at 76 + 8 = 84, is c[1].
    EXPECT_EQ(item.a[0], 21);
    EXPECT_EQ(item.a[1], 22);
    EXPECT_EQ(item.c[1], 31);
    EXPECT_EQ(item.c[2], 43);
    EXPECT_EQ(item.d[2], 44);
}

TEST(ParamDatabaseParseTest, ByteTablesAreCopiedWithoutTheirPadding) {
    auto db = EmptyDatabase();
    // 12856/4 keeps 5 of its 8 bytes; the next table starts right after its 80 padded records.
    ASSERT_EQ(Parse(*db, 12856, {{4, 79, 4, 0xAB, 1}, {5, 0, 0, 0x1234, 2}, {8, 149, 0, 1}}), 1);
    EXPECT_EQ(db->file12856Table4[79][4], 0xAB);
    // The fifth number of a value gives its width in bytes, so 0x1234 is written as 0x34, 0x12. If
    // the three padding bytes of table 4 were not skipped, the reader would arrive here 240 bytes
    // too early.
    EXPECT_EQ(db->keyRewardRows[0][0], 0x34);
    EXPECT_EQ(db->keyRewardRows[0][1], 0x12);
    EXPECT_EQ(db->file12856Table8[149][0], 1);
    ASSERT_EQ(Parse(*db, 12911, {{1, 255, 0, 0xCAFEu, 2}}), 1);
    EXPECT_EQ(db->file12911Table1[255][0], 0xFE);
    EXPECT_EQ(db->file12911Table1[255][1], 0xCA);
}

TEST(ParamDatabaseParseTest, GrowthTracksAreDeinterleaved) {
    // Every pair of the file holds its own number; the file goes tier by tier over tracks 1 to 5, and
    // track 4 stops after tier 2.
    std::vector<SParamValue> values;
    // Four tracks of 15 pairs and one of 9 make 69. A pair is two 16-bit numbers, a value and a
    // cap; adding 1000 to the cap shows whether the two were swapped.
    for (std::uint32_t pair = 0; pair < 69; ++pair) {
        values.push_back({3, 36, pair * 4, pair});
        values.push_back({3, 36, pair * 4 + 2, 1000 + pair});
    }
    auto db = EmptyDatabase();
    ASSERT_EQ(Parse(*db, 12854, values), 1);
    const GrowthRow& row = db->growthRows[36];
    struct SCase {
        const SGrowthPair* track;
        int index;
        std::uint16_t filePair;
    };
    // A tier holds three pairs of every track present. Tiers 0 to 2 take 15 pairs each; without
    // track 4 the last two take 12. Track 4 at index 3 opens its part of tier 1, after tracks 1 to
    // 3: 15 + 9 = 24. Track 5 at index 9 is in tier 3, again after three tracks: 45 + 9 = 54.
    const SCase cases[] = {
        {row.track1, 0, 0},  {row.track2, 0, 3},   {row.track5, 2, 14},  {row.track1, 3, 15},
        {row.track4, 3, 24}, {row.track4, 8, 41},  {row.track5, 8, 44},  {row.track1, 9, 45},
        {row.track5, 9, 54}, {row.track3, 14, 65}, {row.track5, 14, 68},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.track[c.index].value, c.filePair) << "file pair " << c.filePair;
        EXPECT_EQ(c.track[c.index].cap, 1000 + c.filePair) << "file pair " << c.filePair;
    }
}

TEST(ParamDatabaseParseTest, AFileShorterThanItsLayoutFailsWhereItEnds) {
    for (const SParamFileLayout& layout : kParamFileLayouts) {
        const std::vector<std::uint8_t> full = BuildParamFile(layout.fileId, {});
        auto db = EmptyDatabase();
        // The full file has to parse first, otherwise the failures below would not prove that the
        // missing bytes caused them.
        ASSERT_EQ(db->ParseFile(layout.fileId, full.data(), static_cast<std::uint32_t>(full.size())), 1)
            << layout.fileId;
        // Exactly sized copies, so that the sanitizer sees any read past the end.
        for (const std::uint32_t size :
             {std::uint32_t{0}, std::uint32_t{15}, static_cast<std::uint32_t>(full.size() - 1)}) {
            const std::vector<std::uint8_t> cut(full.begin(), full.begin() + size);
            EXPECT_EQ(db->ParseFile(layout.fileId, cut.data(), size), 0)
                << layout.fileId << " cut to " << size;
            const SParamLoadFailure& failure = GetParamLoadFailure();
            EXPECT_EQ(failure.fileId, layout.fileId);
            EXPECT_LE(failure.offset, size);
        }
        // The last cut took off a single byte, so the failure must be in the last record of the
        // last table. Tables are counted from 1 and records from 0, hence the - 1 for the record
        // alone.
        const SParamLoadFailure& failure = GetParamLoadFailure();
        EXPECT_EQ(failure.table, static_cast<std::int32_t>(layout.tableCount)) << layout.fileId;
        EXPECT_EQ(failure.record, static_cast<std::int32_t>(layout.tables[layout.tableCount - 1].rows) - 1)
            << layout.fileId;
    }
    auto db = EmptyDatabase();
    const std::uint8_t image[16] = {};
    EXPECT_EQ(db->ParseFile(12860, image, sizeof(image)), 0) << "not a parameter file";
}

TEST(ParamDatabaseReplaceTest, ItemRowsAreReplacedOnlyForContentPackages) {
    // The values are put into record 0, and that record is used whichever row is to be replaced.
    const std::vector<std::uint8_t> image = BuildParamFile(12906, {{1, 0, 0, 77}, {1, 0, 92, 88}});
    struct SCase {
        std::uint32_t row;
        bool replaced;
    };
    // Rows 100 to 119 may be replaced. The cases stand on both sides of each end, and 120 is
    // already outside the array, which is why the checks below are skipped for it.
    for (const SCase c : {SCase{99, false}, SCase{100, true}, SCase{119, true}, SCase{120, false}}) {
        auto db = EmptyDatabase();
        db->ReplaceItemRow(c.row, image.data(), static_cast<std::uint32_t>(image.size()));
        if (c.row < CParamDatabase::kItemRowCount) {
            EXPECT_EQ(db->itemRows[c.row].value0, c.replaced ? 77 : 0) << c.row;
            EXPECT_EQ(db->itemRows[c.row].a[2], c.replaced ? 88 : 0) << c.row;
        }
    }
    auto db = EmptyDatabase();
    // An item record has 108 bytes, so this size is one byte short after the header. Even value0,
    // whose bytes are all there, must not be stored.
    db->ReplaceItemRow(100, image.data(), kParamHeaderBytes + 107);
    EXPECT_EQ(db->itemRows[100].value0, 0) << "a record cut short changes nothing";
}

TEST(ParamDatabaseReplaceTest, BattleRowsAreParsedWithTheirTableRules) {
    // Three records laid out as in file 12862; the third replaces row 2.
    const std::vector<std::uint8_t> file =
        BuildParamFile(12862, {{1, 2, 4, 2500}, {1, 2, 59, 4}, {1, 1, 4, 9}});
    // Unlike the item image, these records start at byte 0 without a header. The row number also
    // picks the record, so row 2 is read from byte 192.
    const std::uint32_t threeRecords = 3 * 96;
    auto db = EmptyDatabase();
    db->ReplaceBattleRow(2, file.data(), threeRecords);
    // 2500 is cut to 2000, so a replaced row follows the same limits as one parsed from the whole
    // file.
    EXPECT_EQ(db->battleRows[2].values[0], 2000);
    EXPECT_EQ(db->battleRows[2].criterionKinds[0], 4);
    // The image holds 9 for row 1, but only the row asked for may change.
    EXPECT_EQ(db->battleRows[1].values[0], 0);
    db->ReplaceBattleRow(3, file.data(), threeRecords);
    EXPECT_EQ(db->battleRows[3].criterionKinds[0], 0) << "past the records given";
    // This row number is one past the end of the array. Nothing is compared afterwards; the call
    // only has to return without writing there.
    db->ReplaceBattleRow(CParamDatabase::kBattleRowCount, file.data(),
                         static_cast<std::uint32_t>(file.size()));

    // Three records of 88 bytes. Marking the first and the last byte of the third shows that the
    // row is copied in full from byte 176.
    std::vector<std::uint8_t> extra(3 * 88);
    extra[2 * 88] = 5;
    extra[2 * 88 + 87] = 6;
    db->ReplaceBattleExtraRow(2, extra.data(), static_cast<std::uint32_t>(extra.size()));
    EXPECT_EQ(db->file12863Table1[2][0], 5);
    EXPECT_EQ(db->file12863Table1[2][87], 6);
    // Row 3 would start at byte 264, exactly where the data ends, so it is left unchanged.
    db->ReplaceBattleExtraRow(3, extra.data(), static_cast<std::uint32_t>(extra.size()));
    EXPECT_EQ(db->file12863Table1[3][0], 0);
}

// The database loaded through the file read manager from archives in a working folder of its own, with
// the game's pools.
class ParamDatabaseLoadTest : public CArchiveFixture {
protected:
    ParamDatabaseLoadTest() : CArchiveFixture("param_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so its failure has to be
        // checked for here. The sample content is only gathered in memory; Create writes it out,
        // which lets a test remove or shorten files first.
        if (HasFatalFailure()) return;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
    }

    void TearDown() override {
        // The database uses pool 1 as its allocator, so it is released before the base fixture is
        // taken down. This also runs after tests that ended without a database.
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CArchiveFixture::TearDown();
    }

    // The order matters: the archives must be written and the manager created before the database
    // loads through it. The checks are EXPECT because a fatal ASSERT cannot be used in a function
    // that returns a value.
    int Create() {
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        return CreateParamDatabase(GetPool(1));
    }

    content::ArchiveContent archives;
};

TEST_F(ParamDatabaseLoadTest, SampleContentLoadsAndASecondCreateLoadsNothing) {
    ASSERT_EQ(Create(), 1);
    CParamDatabase* db = GetParamDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->allocator, GetPool(1));
    EXPECT_EQ(db->characterRows[2].entryRow, 2);
    EXPECT_EQ(db->entryRows[2].variantCount, 1);
    EXPECT_EQ(db->itemRows[0].link, -1);
    EXPECT_EQ(db->file12849Table8[4], 100);

    // Changes a loaded row by hand; loading the files again would overwrite the 777.
    db->entryRows[0].key = 777;
    EXPECT_EQ(CreateParamDatabase(GetPool(1)), 1);
    EXPECT_EQ(GetParamDatabase(), db);
    EXPECT_EQ(db->entryRows[0].key, 777) << "nothing was loaded again";

    ASSERT_STRNE(GetTableText(0, 0, 0), "");
    ReleaseParamDatabase();
    EXPECT_EQ(GetParamDatabase(), nullptr);
    EXPECT_STREQ(GetTableText(0, 0, 0), "") << "the texts went with the database";
    // A second release with no database left must do no harm, as TearDown makes the same call
    // again.
    ReleaseParamDatabase();
}

TEST_F(ParamDatabaseLoadTest, AMissingFourthFileStopsTheLoadAndLeavesNoDatabase) {
    // 12859 is fourth in the load order and 12906 comes much later. With both gone, the reported
    // id shows whether loading stopped at the first or ran on.
    archives.erase(12859);
    archives.erase(12906);
    EXPECT_EQ(Create(), 0);
    EXPECT_EQ(GetParamDatabase(), nullptr);
    const SParamLoadFailure& failure = GetParamLoadFailure();
    EXPECT_EQ(failure.fileId, 12859u) << "loading stopped at the first missing file";
    // No record was reached, which -1 tells apart from a failure in record 0.
    EXPECT_EQ(failure.record, -1);
}

TEST_F(ParamDatabaseLoadTest, AShortFileFailsTheLoadCleanly) {
    std::vector<std::uint8_t>& battles = archives[12862].bytes;
    // Removes exactly the last 32-bit column of the last record. Record 73 of table 4 starts at
    // 88552 and its column 22 is 88 bytes further on, at 88640, where the shortened file ends.
    battles.resize(battles.size() - 4);
    EXPECT_EQ(Create(), 0);
    EXPECT_EQ(GetParamDatabase(), nullptr);
    const SParamLoadFailure& failure = GetParamLoadFailure();
    EXPECT_EQ(failure.fileId, 12862u);
    EXPECT_EQ(failure.table, 4);
    EXPECT_EQ(failure.record, 73);
    EXPECT_EQ(failure.offset, 88640u);
}

TEST_F(ParamDatabaseLoadTest, MissingTextsFailTheLoadAfterTheTables) {
    for (std::uint32_t id = 0; id <= kLastArchiveFileId; ++id) {
        // A size of 0 marks an id that is not a parameter file, so only the table files stay in
        // the archives.
        if (content::GetParamFileSize(id) == 0) archives.erase(id);
    }
    EXPECT_EQ(Create(), 0);
    EXPECT_EQ(GetParamDatabase(), nullptr);
    // The failure record outlives the database, so a failure left by an earlier test must have
    // been cleared by this load for the id to be 0.
    EXPECT_EQ(GetParamLoadFailure().fileId, 0u) << "every table file loaded";
}

}  // namespace
