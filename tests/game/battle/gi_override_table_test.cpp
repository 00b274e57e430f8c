/*
 * Follows GI tables from their bytes to the settings a battle is built with. The content writers
 * produce a table, Attach parses it, and ApplyGiOverrides resets two global records and fills
 * GiOverrideRecord from section 3 and GiOverrideLists from section 4. The first tests do this in
 * memory; the later ones write archives or a content package, load by stage number and check that
 * the memory is given back. Because both records are global and outlive the table that filled
 * them, many tests scribble over them or apply a second table to show that old values are gone.
 */
#include "game/battle/gi_override_table.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "app/memory_pools.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/battle_setup_override.h"
#include "game/seams/seam_log.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/gi_table_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/scenario_package_writer.h"

namespace {

using content::GiRecord;
using content::SGiRecord;
using content::SGiTable;

// What a 16-bit field holds after the reset when no record has set it. Zero could not serve, as 0
// is an accepted value for entries and characters.
constexpr std::uint16_t kUnset = 9999;

// The section decides what a record does: here the types set single values, while in section 4
// they fill lists and flags.
SGiTable Section3(std::vector<SGiRecord> records) {
    SGiTable table;
    table.sections[3] = std::move(records);
    return table;
}

SGiTable Section4(std::vector<SGiRecord> records) {
    SGiTable table;
    table.sections[4] = std::move(records);
    return table;
}

// Parses the table as a one-table resource and applies it; false when it does not parse.
bool Apply(const SGiTable& source) {
    // Attach is handed a bare pointer to these bytes, so the vector stays in scope until the table
    // has been applied.
    std::vector<std::uint8_t> resource = content::WriteGiTableResource(source);
    CGiOverrideTable table;
    // A table that fails to parse is never applied, so both global records keep what they held.
    if (table.Attach(resource.data(), static_cast<std::uint32_t>(resource.size())) == 0) return false;
    ApplyGiOverrides(table);
    return true;
}

// Scribbles over both records, as an earlier stage's tables would have left them.
void Scribble() {
    // Filled with 0x11 bytes, a 16-bit field reads 0x1111, which is neither 0 nor 9999. A field
    // that the reset misses therefore shows up in the checks.
    std::memset(&GiOverrideRecord, 0x11, sizeof(GiOverrideRecord));
    std::memset(&GiOverrideLists, 0x11, sizeof(GiOverrideLists));
}

TEST(GiReaderTest, ReadsTypesZeroOneAndThreeAndMovesEightBytesOnAFailedRead) {
    // Value types 0 to 4, each with the payload 0x12345678.
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t type = 0; type < 5; ++type) {
        // A value takes eight bytes: the type in the first, two filler bytes of 0xEE that must not
        // leak into the result, and the payload in the last four, lowest byte first.
        const std::uint8_t raw[8] = {type, 0, 0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12};
        bytes.insert(bytes.end(), raw, raw + 8);
    }
    CGiReader reader;
    reader.SetStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Types 0 and 3 give the full 32 bits and type 1 the low 16, 0x5678. Types 2 and 4 fail, yet
    // the value after type 2 is read correctly because the reader moved on. The sixth read finds
    // the 40 bytes used up and fails too.
    const struct {
        int result;
        std::uint32_t value;
    } expected[] = {{1, 0x12345678}, {1, 0x5678}, {0, 0xAAAA}, {1, 0x12345678}, {0, 0xAAAA}, {0, 0xAAAA}};
    std::uint8_t counter = 0;
    int index = 0;
    for (const auto& e : expected) {
        // Set anew for each read, so a failed read is seen to leave the caller's variable alone.
        std::uint32_t out = 0xAAAA;
        EXPECT_EQ(reader.ReadValue(&out, &counter), e.result) << "value " << index;
        EXPECT_EQ(out, e.value) << "value " << index;
        ++index;
    }
    EXPECT_EQ(counter, 3) << "only readable values count";
}

TEST(GiOverrideTableTest, SectionThreeRecordsSetTheSingleValues) {
    Scribble();
    // Forced entries take the next free slot in the order of the records. Other records between
    // them, such as the skip record, use up no slot, so 4, 5 and 6 land in slots 0, 1 and 2.
    ASSERT_TRUE(Apply(Section3(
        {GiRecord(kGiForcedEntry, {4}), GiRecord(kGiForcedEntry, {5}), GiRecord(kGiSkipRandomEntries, {}),
         GiRecord(kGiForcedEntry, {6}), GiRecord(kGiForcedScenario, {70}), GiRecord(kGiForcedVariant, {3}),
         GiRecord(kGiScenarioFilter, {8}), GiRecord(kGiSpareValue, {9}), GiRecord(99, {12})})));
    const SGiOverrideRecord& record = GiOverrideRecord;
    EXPECT_EQ(record.forcedEntries[0], 4);
    EXPECT_EQ(record.forcedEntries[1], 5);
    EXPECT_EQ(record.forcedEntries[2], 6) << "the type-60 record took no value";
    // The remaining slots must hold 9999 and not the scribbled 0x1111, which shows that applying a
    // table resets the record first.
    for (int i = 3; i < SGiOverrideRecord::kForcedEntryCount; ++i) EXPECT_EQ(record.forcedEntries[i], kUnset);
    // This record carries no value; its presence alone sets the flag to 1.
    EXPECT_EQ(record.skipRandomEntries, 1);
    EXPECT_EQ(record.forcedScenario, 70);
    EXPECT_EQ(record.forcedVariant, 3);
    EXPECT_EQ(record.scenarioFilter, 8);
    EXPECT_EQ(record.spareValue, 9);
    EXPECT_EQ(record.forcedField, 12) << "an unknown type acts as type 0";
}

TEST(GiOverrideTableTest, ValuesBeyondTheBuildersTablesStayUnset) {
    struct SCase {
        std::uint16_t type;
        std::uint32_t value;
        // A pointer to member lets one loop check a different field in each case.
        std::uint16_t SGiOverrideRecord::*field;
        std::uint16_t expected;
    };
    // The cases sit on both sides of each limit: 63 is the last field accepted and 498 the last
    // scenario. The range check comes after the cut to 16 bits, so 0x10005 passes as 5.
    const SCase cases[] = {
        {kGiForcedField, 63, &SGiOverrideRecord::forcedField, 63},
        {kGiForcedField, 64, &SGiOverrideRecord::forcedField, kUnset},
        {kGiForcedScenario, 498, &SGiOverrideRecord::forcedScenario, 498},
        {kGiForcedScenario, 499, &SGiOverrideRecord::forcedScenario, kUnset},
        // A 32-bit value counts by its low 16 bits.
        {kGiForcedField, 0x10005, &SGiOverrideRecord::forcedField, 5},
    };
    for (const SCase& c : cases) {
        // Each pass applies a new table and so starts from a reset record. That is why 64 reads as
        // unset even though the case before it stored 63.
        ASSERT_TRUE(Apply(Section3({GiRecord(c.type, {c.value})})));
        EXPECT_EQ(GiOverrideRecord.*c.field, c.expected) << c.type << " " << c.value;
    }
    // A refused entry must not leave a gap: 499 is dropped and the following 1 goes into slot 0.
    ASSERT_TRUE(Apply(Section3({GiRecord(kGiForcedEntry, {499}), GiRecord(kGiForcedEntry, {1})})));
    EXPECT_EQ(GiOverrideRecord.forcedEntries[0], 1) << "entry 499 takes no slot";
    // A forced character is a triple of character, side and leader, an excluded one a pair of
    // character and value. In both lists 206 is the first character refused, and it adds nothing
    // to the count.
    ASSERT_TRUE(
        Apply(Section4({GiRecord(kGiForcedCharacter, {206, 0, 1}), GiRecord(kGiForcedCharacter, {205, 1, 0}),
                        GiRecord(kGiExcludedCharacter, {206, 0}), GiRecord(kGiExcludedCharacter, {3, 2})})));
    EXPECT_EQ(GiOverrideLists.forcedCount, 1u);
    EXPECT_EQ(GiOverrideLists.forcedCharacters[0].character, 205);
    EXPECT_EQ(GiOverrideLists.forcedCharacters[1].character, kUnset);
    EXPECT_EQ(GiOverrideLists.excludedCount, 1u);
    EXPECT_EQ(GiOverrideLists.excludedCharacters[0].character, 3);
    EXPECT_EQ(GiOverrideLists.excludedCharacters[0].value, 2);
}

TEST(GiOverrideTableTest, SectionFourRecordsFillTheListsAndFlags) {
    Scribble();
    ASSERT_TRUE(Apply(
        Section4({GiRecord(kGiExclusionRow, {5, 2}), GiRecord(kGiExclusionRow, {6, 3}),
                  GiRecord(kGiExclusionRow, {256, 1}), GiRecord(kGiSideFlag, {1}), GiRecord(kGiSideFlag, {3}),
                  GiRecord(kGiForcedCharacter, {10, 1, 1}), GiRecord(77, {11, 0, 0})})));
    const SGiOverrideLists& lists = GiOverrideLists;
    int rowsSet = 0;
    // Adding up the whole table catches a flag set in the wrong place as well as a scribbled value
    // that the reset left behind.
    for (const auto& row : lists.exclusionRows)
        for (std::uint16_t flag : row) rowsSet += flag;
    EXPECT_EQ(lists.exclusionRows[2][5], 1);
    EXPECT_EQ(rowsSet, 1) << "{6, 3} and {256, 1} are ignored";
    EXPECT_EQ(lists.sideFlags[0] + lists.sideFlags[1] + lists.sideFlags[2], 1);
    EXPECT_EQ(lists.sideFlags[1], 1);
    // The count is asserted before the entries are read, since entries past it hold no character.
    ASSERT_EQ(lists.forcedCount, 2u);
    EXPECT_EQ(lists.forcedCharacters[0].character, 10);
    EXPECT_EQ(lists.forcedCharacters[0].side, 1);
    EXPECT_EQ(lists.forcedCharacters[0].leader, 1);
    EXPECT_EQ(lists.forcedCharacters[1].character, 11) << "an unknown type acts as type 0";
    EXPECT_EQ(lists.excludedCount, 0u);
    EXPECT_EQ(lists.excludedCharacters[0].character, kUnset);
    EXPECT_EQ(GiOverrideRecord.forcedField, kUnset) << "the record is reset as well";
}

TEST(GiOverrideTableTest, FullListsDropFurtherEntries) {
    std::vector<SGiRecord> records;
    // One record more than the 256 slots. The characters wrap at 200 because numbers above 205
    // would be refused and the list would never fill; slot 255 thus holds 55.
    for (std::uint32_t i = 0; i < 257; ++i) records.push_back(GiRecord(kGiForcedCharacter, {i % 200, 0, 0}));
    // These follow the forced characters in the same section, so they are reached only if the
    // dropped 257th record does not end the section.
    for (std::uint32_t i = 0; i < 257; ++i) records.push_back(GiRecord(kGiExcludedCharacter, {i % 200, 0}));
    ASSERT_TRUE(Apply(Section4(records)));
    EXPECT_EQ(GiOverrideLists.forcedCount, 256u);
    EXPECT_EQ(GiOverrideLists.forcedCharacters[255].character, 255 % 200);
    EXPECT_EQ(GiOverrideLists.excludedCount, 256u) << "records after a full list still run";
    std::vector<SGiRecord> entries;
    // Fourteen entries, numbered 0 to 13, go in. Slot 12 must still hold 12, so an entry that
    // finds the list full does not overwrite the last one.
    for (std::uint32_t i = 0; i < 14; ++i) entries.push_back(GiRecord(kGiForcedEntry, {i}));
    ASSERT_TRUE(Apply(Section3(entries)));
    EXPECT_EQ(GiOverrideRecord.forcedEntries[12], 12);
}

TEST(GiOverrideTableTest, AFailedValueEndsItsRecordAndLaterRecordsRun) {
    SGiRecord badType = GiRecord(kGiForcedScenario, {7});
    // The reader refuses type 2, so the 7 is never delivered and the scenario stays unset.
    badType.values[0].type = 2;
    SGiRecord noValues = GiRecord(kGiForcedVariant, {});
    SGiRecord shortTriple = GiRecord(kGiForcedCharacter, {4, 0});
    SGiRecord countZero = GiRecord(kGiForcedField, {});
    // The broken records come first, so the filter value 5 can arrive only if each failure ends
    // just its own record.
    ASSERT_TRUE(Apply(Section3({badType, noValues, countZero, GiRecord(kGiScenarioFilter, {5})})));
    EXPECT_EQ(GiOverrideRecord.forcedScenario, kUnset);
    EXPECT_EQ(GiOverrideRecord.forcedVariant, kUnset);
    EXPECT_EQ(GiOverrideRecord.forcedField, kUnset) << "a record with no values changes nothing";
    EXPECT_EQ(GiOverrideRecord.scenarioFilter, 5);
    // The triple breaks off after two of its three values. Nothing of it may be added, and the
    // side flag behind it must still be set.
    ASSERT_TRUE(Apply(Section4({shortTriple, GiRecord(kGiSideFlag, {2})})));
    EXPECT_EQ(GiOverrideLists.forcedCount, 0u) << "a triple needs three values";
    EXPECT_EQ(GiOverrideLists.sideFlags[2], 1);
}

TEST(GiOverrideTableTest, ATableThatDoesNotParseKeepsWhatTheLastOneSet) {
    SGiTable good = Section3({GiRecord(kGiForcedField, {1})});
    good.sections[4] = {GiRecord(kGiSideFlag, {0})};
    SGiTable wrongMagic = Section3({GiRecord(kGiForcedField, {2})});
    wrongMagic.magic = 0x4947;
    SGiTable wrongVersion = Section3({GiRecord(kGiForcedField, {3})});
    wrongVersion.version = 2;
    std::vector<std::uint8_t> first = content::WriteGiTableResource(good);
    CGiOverrideTable table;
    // The good table is attached first, and its bytes in first stay in scope until the final
    // apply. The two bad ones are then offered to the same object.
    ASSERT_EQ(table.Attach(first.data(), static_cast<std::uint32_t>(first.size())), 1);
    for (const SGiTable& bad : {wrongMagic, wrongVersion}) {
        std::vector<std::uint8_t> image = content::WriteGiTableResource(bad);
        EXPECT_EQ(table.Attach(image.data(), static_cast<std::uint32_t>(image.size())), 0);
        // The image is destroyed at the end of this pass, so the pointer is cleared before it
        // could be left pointing into freed bytes.
        table.parsing = nullptr;
    }
    ApplyGiOverrides(table);
    // The good table set 1 and the refused ones carried 2 and 3, so the value tells which table
    // was applied.
    EXPECT_EQ(GiOverrideRecord.forcedField, 1);
    EXPECT_EQ(GiOverrideLists.sideFlags[0], 1);
}

TEST(GiOverrideTableTest, SectionsAndCountsPastTheTableReadNothingBeyondIt) {
    // Section 3 claims four records but holds one; section 4's offset lies past the table.
    std::vector<std::uint8_t> table = content::WriteGiTable(Section3({GiRecord(kGiForcedField, {6})}));
    // The counts are raised in the finished bytes, so the table announces more records than were
    // written. The one real record must still be applied, and reading has to stop at the table's
    // end.
    table[SGiTableLayout::kSection3CountOffset] = 4;
    table[SGiTableLayout::kSection4CountOffset] = 2;
    // Two bytes of 0xFF make an offset of at least 65535, far beyond this small table, so section
    // 4 yields no records although its count says 2.
    table[SGiTableLayout::kSectionOffsets + 8] = 0xFF;
    table[SGiTableLayout::kSectionOffsets + 9] = 0xFF;
    std::vector<std::uint8_t> resource = content::WriteGiContainer({table});
    CGiOverrideTable parsed;
    ASSERT_EQ(parsed.Attach(resource.data(), static_cast<std::uint32_t>(resource.size())), 1);
    ApplyGiOverrides(parsed);
    EXPECT_EQ(GiOverrideRecord.forcedField, 6);
    EXPECT_EQ(GiOverrideLists.forcedCount, 0u);
    // A resource whose entry 0 is shorter than a table header is no table.
    std::vector<std::uint8_t> cut = content::WriteGiContainer({{table.begin(), table.begin() + 20}});
    // Forty extra bytes make the resource as a whole long enough for a header. The refusal must
    // then come from the 20 bytes given for entry 0 and not from the size of the resource.
    cut.resize(cut.size() + 40);
    EXPECT_EQ(parsed.Attach(cut.data(), static_cast<std::uint32_t>(cut.size())), 0);
}

constexpr std::int32_t kStage = 4;

// Loads tables through real archives in a temporary setting and watches pool 6, which must return
// to its starting level once the tables are released.
class GiTablesLoadTest : public CArchiveFixture {
protected:
    GiTablesLoadTest() : CArchiveFixture("gi_tables_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp ends only that call, so it is checked here before the
        // pool is used.
        if (HasFatalFailure()) return;
        workBytes = GetPool(6)->BytesInUse();
    }

    void TearDown() override {
        // The tables go first, so that the pool can be compared with its starting level. The
        // registry and the file manager follow, and the base fixture, whose SetUp ran first, is
        // torn down last.
        ReleaseGiTables();
        EXPECT_EQ(GetPool(6)->BytesInUse(), workBytes) << "the file and the set are given back";
        ReleaseDlcRegistry();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    void WriteFile(std::vector<std::uint8_t> file) {
        // The file manager is released before the archives are rewritten and created again
        // afterwards, so a test can call this repeatedly and each load sees the new file.
        ReleaseFileReadManager();
        content::ArchiveContent files;
        // A stage's tables are found by number: the file sits at the archive base plus the stage.
        files[kGiArchiveBase + kStage] = {std::move(file)};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    std::int32_t workBytes = 0;
};

TEST_F(GiTablesLoadTest, AContainerOfTwoTablesAppliesTheSecond) {
    SGiTable first = Section3({GiRecord(kGiForcedField, {1}), GiRecord(kGiForcedEntry, {2})});
    first.sections[4] = {GiRecord(kGiSideFlag, {0})};
    SGiTable second = Section3({GiRecord(kGiForcedScenario, {9})});
    second.sections[4] = {GiRecord(kGiSideFlag, {2})};
    WriteFile(content::WriteGiTableFile({first, second}));
    // Both tables parse and count, but each one applied starts with a reset. What the first set,
    // field 1, entry 2 and side flag 0, is gone, and only the second's values remain.
    CGiOverrideTable* set = LoadGiTables(kStage);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetGiTables(), set);
    EXPECT_EQ(GetLoadedGiTableCount(), 2);
    EXPECT_EQ(GiOverrideRecord.forcedField, kUnset);
    EXPECT_EQ(GiOverrideRecord.forcedEntries[0], kUnset);
    EXPECT_EQ(GiOverrideRecord.forcedScenario, 9);
    EXPECT_EQ(GiOverrideLists.sideFlags[0], 0);
    EXPECT_EQ(GiOverrideLists.sideFlags[2], 1);
    // Neither call may replace a set that is still held; the caller has to release it first, as
    // the last check shows.
    EXPECT_EQ(LoadGiTables(kStage), nullptr) << "a loaded set refuses another";
    EXPECT_EQ(ReadGiTables(kStage), 0);
    ReleaseGiTables();
    EXPECT_EQ(GetGiTables(), nullptr);
    EXPECT_EQ(GetLoadedGiTableCount(), 0);
    EXPECT_NE(LoadGiTables(kStage), nullptr) << "loads again once released";
}

TEST_F(GiTablesLoadTest, BadContainersSkipWhatRunsPastTheFile) {
    const SGiTable forcing = Section3({GiRecord(kGiForcedField, {5})});
    SGiTable wrongMagic = Section3({GiRecord(kGiForcedField, {6})});
    wrongMagic.magic = 0x4947;
    const std::vector<std::uint8_t> good = content::WriteGiTableFile({forcing});
    std::vector<std::uint8_t> countPastFile = good;
    // With its low two bytes at 0xFF, the count asks for at least 65535 entries, more than this
    // file can hold. The load is refused outright, not cut short.
    countPastFile[0] = 0xFF;
    countPastFile[1] = 0xFF;
    std::vector<std::uint8_t> secondPastFile = content::WriteGiTableFile({forcing, forcing});
    // The sum skips the count and the first entry, so the changed byte belongs to the second
    // entry. Its resource then runs past the file and is skipped, while the first table still
    // applies.
    secondPastFile[SGiContainerLayout::kCountBytes + SGiContainerLayout::kEntryBytes + 4] = 0xF0;
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> file;
        bool loads;
        std::int32_t tables;
        std::uint16_t field;
    };
    // There are three outcomes: a set with its good tables, a set with no table at all, and no
    // set. A broken entry costs just that table, while a file whose entry list cannot be read is
    // refused.
    const SCase cases[] = {
        {"one table", good, true, 1, 5},
        {"a wrong magic after a good table", content::WriteGiTableFile({forcing, wrongMagic}), true, 1, 5},
        {"no table parses", content::WriteGiTableFile({wrongMagic}), true, 0, kUnset},
        {"a second resource past the file", secondPastFile, true, 1, 5},
        {"an entry count past the file", countPastFile, false, 0, kUnset},
        {"a file shorter than its count", {1, 0}, false, 0, kUnset},
    };
    for (const SCase& c : cases) {
        WriteFile(c.file);
        // Scribbled anew for each case, so a refused file also has to reset the records; otherwise
        // forcedField would read 0x1111.
        Scribble();
        CGiOverrideTable* set = LoadGiTables(kStage);
        EXPECT_EQ(set != nullptr, c.loads) << c.name;
        EXPECT_EQ(GetLoadedGiTableCount(), c.tables) << c.name;
        EXPECT_EQ(GiOverrideRecord.forcedField, c.field) << c.name;
        EXPECT_EQ(GiOverrideLists.forcedCount, 0u) << c.name << ": the lists are reset whatever the file";
        ReleaseGiTables();
        // Checked after each case, so memory kept by a refused load is noticed at the case that
        // caused it.
        EXPECT_EQ(GetPool(6)->BytesInUse(), workBytes) << c.name;
    }
}

TEST_F(GiTablesLoadTest, AStageWithoutTablesBuildsWithoutAnEarlierStagesOverrides) {
    WriteFile(content::WriteGiTableFile({Section3({GiRecord(kGiForcedField, {5})})}));
    ASSERT_NE(LoadGiTables(kStage), nullptr);
    ReleaseGiTables();
    // The load fails, but it must reset the records first. Releasing a set does not do so, and the
    // 5 from stage 4 would otherwise go into the next battle.
    EXPECT_EQ(LoadGiTables(kStage + 1), nullptr) << "no file for the stage";
    EXPECT_EQ(GiOverrideRecord.forcedField, kUnset);
    EXPECT_EQ(GetGiTables(), nullptr);
}

// The builder loads the request stage's tables and builds with them; its release releases them.
TEST_F(GiTablesLoadTest, TheSetUpBuilderHoldsItsStagesTablesUntilItsRelease) {
    WriteFile(content::WriteGiTableFile({Section3({GiRecord(kGiForcedField, {5})})}));
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] = kStage;
    const CBattleSetupBuilder* builder = CreateBattleSetupBuilder(param);
    ASSERT_NE(builder, nullptr);
    // The forced field 5 from the stage's table has reached the builder, so the tables were loaded
    // before the field was chosen.
    EXPECT_EQ(builder->field, 5u);
    EXPECT_NE(GetGiTables(), nullptr);
    ReleaseBattleSetupBuilder();
    EXPECT_EQ(GetGiTables(), nullptr);
    EXPECT_EQ(GiOverrideRecord.forcedField, 5) << "the records keep their values";

    param.words[CGameSessionParam::kRequestStage] = kStage + 1;
    // The failed creation must not leave a table set behind, because a held set would make the
    // next load fail.
    EXPECT_EQ(CreateBattleSetupBuilder(param), nullptr) << "a stage without its GI file gets no builder";
    EXPECT_EQ(GetGiTables(), nullptr);
    param.words[CGameSessionParam::kRequestStage] = 499;
    EXPECT_EQ(CreateBattleSetupBuilder(param), nullptr) << "499 is no stage";
    TakeSeamCalls();
}

TEST_F(GiTablesLoadTest, TheSampleStageForcesItsField) {
    // The sample mission writes its own archives, so the manager made by the base setup is
    // released first and a new one is created over the new files.
    ReleaseFileReadManager();
    content::ArchiveContent files;
    content::AddSampleMission(files);
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    ASSERT_NE(LoadGiTables(content::kSampleGiStage), nullptr);
    EXPECT_EQ(GiOverrideRecord.forcedField, content::kSampleForcedField);
}

// Stage 260 + n reads its one table resource from installed scenario package n, at package words 6 and 38.
TEST_F(GiTablesLoadTest, APackageStageReadsItsTablesFromTheInstalledScenarioPackage) {
    constexpr std::int32_t kPackageStage = kGiFirstPackageStage;
    const std::string path = std::string(kContentPackageFolder) + "SCENARIO_DLC_000.bin";
    content::SScenarioPackage source;
    source.giTables = content::WriteGiTableResource(Section3({GiRecord(kGiForcedField, {7})}));
    const std::vector<std::uint8_t> package = content::BuildScenarioPackage(source);
    std::vector<std::uint8_t> pastEnd = package;
    // Only eight bytes lie between this offset and the end of the package, too few for the tables,
    // so the resource runs past the end.
    const auto offset = static_cast<std::uint32_t>(package.size() - 8);
    std::memcpy(pastEnd.data() + kGiPackageOffsetWord * 4, &offset, sizeof(offset));
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> package;  // installed when not empty
        std::uint16_t field;
    };
    // The archive always offers field 3 for this stage, so the result names the source. 7 comes
    // from the package, 3 from the archive, and unset shows that an installed package with bad
    // tables does not fall back to the archive.
    const SCase cases[] = {
        {"the package's tables", package, 7},
        {"tables past the package", pastEnd, kUnset},
        {"no package installed: the archive's", {}, 3},
    };
    for (const SCase& c : cases) {
        // The registry is made anew for each case, so a package added for one case is not still
        // registered in the next.
        ReleaseDlcRegistry();
        content::ArchiveContent files;
        files[kGiArchiveBase + kPackageStage] = {
            content::WriteGiTableFile({Section3({GiRecord(kGiForcedField, {3})})})};
        ReleaseFileReadManager();
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        if (!c.package.empty()) {
            ASSERT_TRUE(
                content::WriteContentPackage(kContentPackageFolder, "SCENARIO_DLC_000.bin", c.package));
            ASSERT_EQ(GetDlcRegistry()->AddPackage(path.c_str()), 1);
        }
        // The return value is not checked, as the cases differ in whether tables are found; the
        // record tells what was applied.
        LoadGiTables(kPackageStage);
        EXPECT_EQ(GiOverrideRecord.forcedField, c.field) << c.name;
        ReleaseGiTables();
    }
}

}  // namespace
