/*
 * Follows unit effect definitions from file bytes to their users. Images are made with the content
 * writers, turned into rows either directly or through archives and the definition table, and then
 * read by the load request, which marks the effect columns a battle needs, and by the package
 * sets, which keep definitions per character. Damaged images are made by raising the count in byte
 * 0 of a good one. Memory is watched throughout: the tests note the heap's use before loading and
 * expect the same figure after a release or a failure.
 */
#include "game/camera/unit_effect_definition.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/camera/effect_load_request.h"
#include "game/camera/effect_table.h"
#include "game/camera/package_effect_sets.h"
#include "game/camera/unit_effect_definition_format.h"
#include "game/data/character_action_loader.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/effect_table_writer.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

using content::UnitEffectDefinitionEntry;
using Bytes = std::vector<std::uint8_t>;

UnitEffectDefinitionEntry WithEffect(std::uint16_t row) {
    UnitEffectDefinitionEntry entry;
    entry.effectRow = row;
    return entry;
}

// Three used entries (an effect, a display value, the hide flag alone) around one that is not.
Bytes FourEntries() {
    UnitEffectDefinitionEntry display;
    // Low byte and whole value differ (0x23 against 0x0123), so the set test can see that a row
    // keeps one byte of it.
    display.partValue1 = 0x0123;
    UnitEffectDefinitionEntry hide;
    hide.flags = SUnitEffectDefinitionEntryLayout::kFlagHideModel;
    return content::WriteUnitEffectDefinitionFile({WithEffect(7), UnitEffectDefinitionEntry{}, display, hide});
}

TEST(UnitEffectDefinitionTest, FileEntryBecomesRowWithItsOffsetMatrix) {
    UnitEffectDefinitionEntry entry = WithEffect(3);
    entry.endEffectRow = 4;
    entry.bone = 12;
    entry.attachMode = 2;
    entry.scale[0] = entry.scale[1] = entry.scale[2] = 2.0f;
    entry.rotationDegrees[1] = 90.0f;
    entry.translation[0] = 5.0f;
    entry.translation[1] = 6.0f;
    entry.translation[2] = 7.0f;
    entry.characterId = 40;
    const Bytes file = content::WriteUnitEffectDefinitionFile({entry});
    // Entries begin right after the header. FromFileEntry gets a bare pointer and no size, so the
    // caller must know that a whole entry lies there.
    const UnitEffectDefinition row =
        UnitEffectDefinition::FromFileEntry(file.data() + SUnitEffectDefinitionFileLayout::kHeaderBytes);
    EXPECT_EQ(row.effectRow, 3);
    EXPECT_EQ(row.endEffectRow, 4);
    EXPECT_EQ(row.bone, 12);
    EXPECT_EQ(row.attachMode, 2);
    EXPECT_EQ(row.characterId, 40);
    // The entry's untouched 0xFFFF is cut to its low byte, 0xFF, which is the row's own mark for
    // none.
    EXPECT_EQ(row.partValue1, 0xFF) << "0xFFFF is none";
    // Scale 2 turned a quarter about y: x goes to -z.
    EXPECT_NEAR(row.offset.m[0][0], 0.0f, 1e-5f);
    // The absolute value is compared, so this pins the length of the turned axis and leaves the
    // sense of the turn open.
    EXPECT_NEAR(std::fabs(row.offset.m[0][2]), 2.0f, 1e-5f);
    EXPECT_NEAR(row.offset.m[1][1], 2.0f, 1e-5f);
    // The scale of 2 does not touch the translation: 5, 6 and 7 come through as written, not as
    // 10, 12 and 14.
    EXPECT_EQ(row.offset.m[3][0], 5.0f);
    EXPECT_EQ(row.offset.m[3][1], 6.0f);
    EXPECT_EQ(row.offset.m[3][2], 7.0f);
    EXPECT_EQ(row.offset.m[3][3], 1.0f);
}

TEST(UnitEffectDefinitionTest, SetKeepsTheUsedEntriesInFileOrder) {
    CFailingAllocator heap{1 << 20};
    const Bytes file = FourEntries();
    SUnitEffectDefinitionSet set;
    ASSERT_EQ(BuildUnitEffectDefinitions(&set, file.data(), static_cast<std::uint32_t>(file.size()), &heap), 1);
    // Four entries go in and three rows come out. The unused second entry leaves no gap, so a
    // row's index is not its entry's index in the file.
    ASSERT_EQ(set.count, 3);
    EXPECT_EQ(set.rows[0].effectRow, 7);
    EXPECT_EQ(set.rows[1].partValue1, 0x23) << "the low byte of a display value";
    EXPECT_EQ(set.rows[2].flags, SUnitEffectDefinitionEntryLayout::kFlagHideModel);
    set.Release();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(UnitEffectDefinitionTest, CountPastTheDataBuildsNothing) {
    CFailingAllocator heap{1 << 20};
    Bytes file = FourEntries();
    // Byte 0 is the low byte of the entry count. Saying 5 over four entries makes the last one run
    // past the data, and the whole file is refused, not just that entry.
    file[0] = 5;
    SUnitEffectDefinitionSet set;
    EXPECT_EQ(BuildUnitEffectDefinitions(&set, file.data(), static_cast<std::uint32_t>(file.size()), &heap), 0);
    // The buffer is still whole and the size argument alone shrinks, so the builder has to go by
    // the size it is told.
    EXPECT_EQ(BuildUnitEffectDefinitions(&set, file.data(), 15, &heap), 0);
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// Gives the table tests archives on disk and a file read manager. The table allocates from its own
// heap, so BytesInUse is not mixed with what the manager takes from the pools.
class UnitEffectDefinitionTableTest : public CArchiveFixture {
protected:
    UnitEffectDefinitionTableTest() : CArchiveFixture("ued_") {}

    void TearDown() override {
        table.Release();
        CArchiveFixture::TearDown();
    }

    void StartReading(const content::ArchiveContent& archives) {
        // The archives are written before the read manager is created, so that they exist by the
        // time it looks for them.
        ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(table.Init(&heap), 1);
    }

    CFailingAllocator heap{1 << 20};
    CUnitEffectDefinitionTable table;
};

TEST_F(UnitEffectDefinitionTableTest, TypesReadTheirFilesAndOthersTheCommonOne) {
    content::ArchiveContent archives;
    archives[SUnitEffectDefinitionFileLayout::kCommonFileId] = {content::WriteUnitEffectDefinitionFile({WithEffect(1)})};
    archives[5428] = {content::WriteUnitEffectDefinitionFile({WithEffect(2), WithEffect(3)})};
    StartReading(archives);
    // Taken after Init, so the table's own storage is part of the baseline and the last check of
    // this test measures the loaded rows alone.
    const std::int32_t empty = heap.BytesInUse();

    // Type -1 stands for the common set in entry 0, and type n uses entry n + 1, so type 211 lands
    // in entry 212.
    EXPECT_EQ(LoadUnitEffectDefinitions(&table, -1), 1);
    ASSERT_EQ(table.GetEntry(0)->count, 1);
    EXPECT_EQ(table.GetEntry(0)->rows[0].effectRow, 1);
    EXPECT_EQ(LoadUnitEffectDefinitions(&table, 211), 1);
    ASSERT_EQ(table.GetEntry(212)->count, 2) << "type 211 reads file 5428";
    EXPECT_EQ(LoadUnitEffectDefinitions(&table, 212), 0) << "no entry past the last type";
    EXPECT_EQ(LoadUnitEffectDefinitions(&table, 5), 1) << "a missing file leaves the entry empty";
    EXPECT_TRUE(table.GetEntry(6)->IsEmpty());

    ReleaseUnitEffectDefinitions(&table, 211);
    EXPECT_TRUE(table.GetEntry(212)->IsEmpty());
    ReleaseUnitEffectDefinitions(&table, -1);
    EXPECT_EQ(heap.BytesInUse(), empty);
}

TEST_F(UnitEffectDefinitionTableTest, BadDefinitionFileLeavesTheEntryEmpty) {
    Bytes file = FourEntries();
    file[0] = 200;
    content::ArchiveContent archives;
    archives[SUnitEffectDefinitionFileLayout::kFirstTypeFileId + 9] = {file};
    StartReading(archives);
    // The result is 1 although the count of 200 does not fit the data, just as for a missing file.
    // It says that the type has an entry, not that rows arrived; a caller has to ask IsEmpty for
    // that.
    EXPECT_EQ(LoadUnitEffectDefinitions(&table, 9), 1);
    EXPECT_TRUE(table.GetEntry(10)->IsEmpty());
}

// An effect table over bytes the test keeps: rows 0 to 199 without effects (what the whole-table selection
// reads), then rows 200 + r whose columns are (10 + r, 20 + r).
struct TestEffectTable {
    explicit TestEffectTable(std::vector<content::EffectTableRow> rows) : bytes(content::WriteEffectTable(rows)) {
        // The table points into the bytes kept beside it. Data and size have to be set before
        // PrepareRows, which works from them.
        table.data = bytes.data();
        table.dataSize = static_cast<std::uint32_t>(bytes.size());
        table.PrepareRows();
    }
    // The vector owns the memory, so the pointer is cleared before the table's own destructor can
    // see it.
    ~TestEffectTable() { table.data = nullptr; }
    Bytes bytes;
    CEffectTable table;
};

std::vector<content::EffectTableRow> EffectRows(std::uint16_t used) {
    std::vector<content::EffectTableRow> rows(200);
    for (std::uint16_t r = 0; r < used; ++r) {
        content::EffectTableRow row;
        row.column = static_cast<std::uint16_t>(10 + r);
        row.alternateColumn = static_cast<std::uint16_t>(20 + r);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(UnitEffectDefinitionTableTest, LoadRequestSelectsTheEffectsOfItsSources) {
    UnitEffectDefinitionEntry ends = WithEffect(201);
    // The end effect is needed as much as the first one, so row 203 has to be selected although no
    // entry names it as its effectRow.
    ends.endEffectRow = 203;
    content::ArchiveContent archives;
    archives[SUnitEffectDefinitionFileLayout::kCommonFileId] = {
        content::WriteUnitEffectDefinitionFile({WithEffect(200)})};
    archives[SUnitEffectDefinitionFileLayout::kFirstTypeFileId + 5] = {content::WriteUnitEffectDefinitionFile({ends})};
    // Model part 8's effect file lists table row 202; it has no actions.
    content::SCharacterActionContent part(0, 0, 0, 0, 1);
    part.effects.SetU16(0, SEffectRecordLayout::kEffectId, 202);
    content::AddCharacterActionFiles(archives, 8, part);
    StartReading(archives);
    ASSERT_EQ(LoadUnitEffectDefinitions(&table, -1), 1);
    const TestEffectTable effectTable(EffectRows(4));
    content::EffectTableRow screen;
    screen.column = 30;
    const TestEffectTable secondTable({screen});
    // Only the common set is loaded at this point. Character 5's file is left unread on purpose,
    // so that BuildEffectMask has to fetch it and give the memory back.
    const std::int32_t loaded = heap.BytesInUse();

    std::uint8_t asked[32] = {};
    asked[2] = 1;
    CEffectLoadRequest request;
    request.requested = {asked, nullptr, sizeof(asked), 0};
    request.characterFlags[5] = 1;
    request.modelPartFlags[8] = 1;
    SCharacterActionSources characterActions;
    characterActions.effects = &effectTable.table;
    std::uint8_t bytes[32] = {};
    CEffectLoadMask mask{bytes, nullptr, sizeof(bytes), 0};
    request.BuildEffectMask(&mask, {&table, nullptr, &effectTable.table, &secondTable.table, &characterActions});
    std::vector<int> selected;
    // Indexes are collected in rising order, so the expected list is sorted and not grouped by
    // source.
    for (int i = 0; i < 32; ++i) {
        if (bytes[i] != 0) selected.push_back(i);
    }
    // Asked 2; common row 200: 10 and 20; character 5's rows 201 and 203: 11, 21, 13, 23; part 8's row 202:
    // 12, 22; table 2's only row: 30.
    EXPECT_EQ(selected, (std::vector<int>{2, 10, 11, 12, 13, 20, 21, 22, 23, 30}));
    EXPECT_EQ(mask.loadEverything, 0);
    EXPECT_TRUE(table.GetEntry(6)->IsEmpty()) << "read for the purpose and let go";
    EXPECT_EQ(heap.BytesInUse(), loaded);

    request.Clear();
    EXPECT_EQ(request.characterFlags[5], 0u);
    // Clear also wipes the request's byte array in place, and that array belongs to the caller.
    EXPECT_EQ(asked[2], 0);
}

TEST(PackageEffectSetsTest, FirstPackageOfACharacterStaysAndSlotsRunOut) {
    CFailingAllocator heap{1 << 20};
    CPackageEffectSets sets;
    ASSERT_EQ(sets.Init(&heap), 1);
    const std::int32_t empty = heap.BytesInUse();
    const Bytes first = FourEntries();
    const Bytes second = content::WriteUnitEffectDefinitionFile({WithEffect(9)});
    ASSERT_EQ(sets.AddPackage(30, first.data(), static_cast<std::uint32_t>(first.size())), 1);
    // A second package for the same character reports success but is ignored, so 1 does not mean
    // that these rows are in use.
    ASSERT_EQ(sets.AddPackage(30, second.data(), static_cast<std::uint32_t>(second.size())), 1);
    ASSERT_NE(sets.Find(30), nullptr);
    EXPECT_EQ(sets.Find(30)->count, 3) << "the first package's rows";
    EXPECT_EQ(sets.Find(31), nullptr);

    Bytes bad = second;
    bad[0] = 2;
    EXPECT_EQ(sets.AddPackage(31, bad.data(), static_cast<std::uint32_t>(bad.size())), 0);
    EXPECT_EQ(sets.Find(31), nullptr) << "a package whose count runs past its data takes no slot";

    // Character 30 holds one slot and the fifteen ids 100 to 114 take the rest, 16 in all, so the
    // next new id is refused. A package without data succeeds and uses up a slot like any other.
    for (std::int32_t id = 100; id < 115; ++id) EXPECT_EQ(sets.AddPackage(id, nullptr, 0), 1) << id;
    EXPECT_EQ(sets.AddPackage(200, second.data(), static_cast<std::uint32_t>(second.size())), 0);

    // Frees the rows but not the slot, so the set stays findable and empty, and a new character
    // still finds no room until ReleaseEffectHandleSlots drops the keys.
    sets.ReleaseByKey(30);
    ASSERT_NE(sets.Find(30), nullptr) << "the key stays";
    EXPECT_TRUE(sets.Find(30)->IsEmpty());
    ASSERT_EQ(sets.AddPackage(40, nullptr, 0), 0) << "still full";
    ReleaseEffectHandleSlots(&sets);
    EXPECT_EQ(sets.Find(30), nullptr);
    // Back to the figure taken after Init: the slots' own storage remains until Release.
    EXPECT_EQ(heap.BytesInUse(), empty);
    sets.Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

}  // namespace
