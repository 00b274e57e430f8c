/*
 * Builds costume packages in memory, writes them as files and merges them into the loaded game
 * tables, then compares rows, names and the content index. ApplyContentPackage merges one package
 * from the numbers it is given, while LoadContentPackages starts from the registry's newest
 * costume package and goes on to the installed ones. Tables must be loaded first, and the registry
 * must know a package file, through Scan or AddPackage, before it is merged. Expected rows are
 * computed again from the seeds that filled the package, so the seeds in CostumePackage and in the
 * checks must change together.
 */
#include "app/content_package.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/dlc_registry.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "tests/support/content_fixture.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

// Bytes ahead of row 0 in a table, so row 2 of a table with 8-byte rows starts at 16 + 2 * 8 = 32.
constexpr std::uint32_t kHead = 16;
constexpr std::uint32_t kCharacterRow = 608;
constexpr std::uint32_t kSecondRow = 352;
// 432 bytes hold 216 two-byte columns, one for each key from 0 to 215, so keys from 216 up have no
// column.
constexpr std::uint32_t kColumnRow = 432;
// Package entries of the seven merged tables, in merge order.
constexpr std::uint32_t kVariantEntry = 6;
constexpr std::uint32_t kCharacterEntry = 7;
constexpr std::uint32_t kSecondEntry = 8;
constexpr std::uint32_t kColumnEntry = 10;
constexpr std::uint32_t kLaterCharacterEntry = 11;
constexpr std::uint32_t kLaterSecondEntry = 12;
constexpr std::uint32_t kNameEntry = 13;

// The package "COS_003_039_003_273.bin": id 3, character 39, variant slot 3, variant row 273.
constexpr std::int32_t kPackage = 3;
constexpr std::int32_t kCharacter = 39;
constexpr std::int32_t kSlot = 3;
constexpr std::int32_t kVariantRow = 273;
constexpr const char* kPackageName = "COS_003_039_003_273.bin";

// The package's keys: two below the later tables, three in them (216 and 611 past the column table, 611
// past every table).
constexpr std::uint32_t kKeys[] = {211, 212, 215, 216, 611};

// Makes bytes that can be recomputed from the seed: each step adds 7 and the sum is cut to 8 bits.
// Seed 40 gives 217, 224, 231 and so on. Seeds 256 apart would give the same bytes.
std::vector<std::uint8_t> Pattern(std::uint32_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    return bytes;
}

// Each row is seeded with the table's seed plus its key, so key 211 in the table of seed 1 is
// checked against Pattern with seed 212.
std::map<std::uint32_t, std::vector<std::uint8_t>> KeyedRows(std::uint32_t rowBytes, std::uint32_t seed) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> rows;
    for (std::uint32_t key : kKeys) rows[key] = Pattern(rowBytes, seed + key);
    return rows;
}

// Does no range check; the caller must keep the row inside the table.
const std::uint8_t* Row(const std::uint8_t* table, std::uint32_t rowBytes, std::uint32_t row) {
    return table + kHead + row * rowBytes;
}

class ContentPackageTest : public CContentFixture {
protected:
    ContentPackageTest() : CContentFixture("cpk_") {}

    // The two archive images are put in place here because each test calls Load itself, after
    // SetUp.
    void SetUp() override {
        CContentFixture::SetUp();
        if (HasFatalFailure()) return;
        // The column table (file 14) with three rows.
        content::CDatabaseFileWriter columns(3, kColumnRow);
        archives[14] = {columns.Image(), false};
        // The content character table (file 1) with room for four entries.
        archives[1] = {content::CDatabaseFileWriter(4, 8).Image(), false};
    }

    // Every table of a costume package, each key of kKeys listed as coming from package 3.
    content::CContentPackageWriter CostumePackage() const {
        content::CContentPackageWriter writer;
        // The variant entry has no head, so row 273 starts at byte 273 * 12 = 3276. The rows
        // before it are filled with 0xEE, which makes a read from the wrong row visible.
        std::vector<std::uint8_t> variants((kVariantRow + 1) * 12, 0xEE);
        // Read as little-endian: the 16-bit values 1, 2 and 3, the single bytes 4 and 5, then the
        // 16-bit value 6. The two 0x77 bytes at the end are not checked.
        const std::uint8_t variant[12] = {1, 0, 2, 0, 3, 0, 4, 5, 6, 0, 0x77, 0x77};
        std::memcpy(variants.data() + kVariantRow * 12, variant, sizeof(variant));
        writer.SetEntry(kVariantEntry, variants);
        writer.SetEntry(kCharacterEntry,
                        content::BuildKeyedRowTable(kCharacterRow, KeyedRows(kCharacterRow, 1)));
        writer.SetEntry(kSecondEntry, content::BuildKeyedRowTable(kSecondRow, KeyedRows(kSecondRow, 2)));
        // Unlike its neighbours this entry is not keyed: it has the shape of the whole column
        // table, and even its head holds pattern bytes instead of a real row count.
        std::vector<std::uint8_t> columnImage = Pattern(kHead + 3 * kColumnRow, 3);
        writer.SetEntry(kColumnEntry, columnImage);
        writer.SetEntry(kLaterCharacterEntry,
                        content::BuildKeyedRowTable(kCharacterRow, KeyedRows(kCharacterRow, 4)));
        writer.SetEntry(kLaterSecondEntry, content::BuildKeyedRowTable(kSecondRow, KeyedRows(kSecondRow, 5)));
        // The order matters, because the interface language picks a string by its position.
        writer.SetEntry(kNameEntry,
                        content::BuildPackageNameText({"English", "French", "Italian", "German", "Spanish"}));
        return writer;
    }

    // The content index of the manager with kKeys in package 3 and key 5 in package 1.
    void IndexPackageKeys() {
        // Key 5 belongs to another package, and its row lies in the range the merge test expects
        // to stay unchanged.
        std::vector<SIndexEntry> entries = {{5, 1, 0}};
        for (std::uint32_t key : kKeys) entries.push_back({key, kPackage, 0});
        const std::vector<std::uint8_t> index = ContentIndex(entries);
        // The index is copied over a block that is already allocated, so it has to fit the size
        // the manager holds.
        ASSERT_LE(index.size(), manager->contentIndexSize);
        std::memcpy(manager->contentIndexTable, index.data(), index.size());
    }

    // Returns a copy, since the merge writes into the table in place and a kept pointer would show
    // the new bytes.
    std::vector<std::uint8_t> TableCopy(CGameDatabase::ETable table, std::uint32_t bytes) const {
        const std::uint8_t* image = GetGameDatabase()->GetTable(table);
        return std::vector<std::uint8_t>(image, image + bytes);
    }
};

TEST_F(ContentPackageTest, WithoutRegistryOrInstalledPackageNothingChanges) {
    Load();
    const std::vector<std::uint8_t> index(manager->contentIndexTable,
                                          manager->contentIndexTable + manager->contentIndexSize);
    const EntryRow entry = GetParamDatabase()->entryRows[kCharacter];
    WritePackage("SCENARIO_DLC_001.bin", CostumePackage().Image());
    ASSERT_EQ(registry->Scan(), 1);
    // The id matches the installed package, but that one is a scenario package, so no costume
    // package is found under it.
    registry->newestCostumePackage = 1;

    // The result is 1 when there is nothing to merge as well, so the comparisons of the index and
    // the entry row below are the real check.
    EXPECT_EQ(manager->LoadContentPackages(nullptr), 1) << "a scenario package installs no costume";
    ReleaseDlcRegistry();
    EXPECT_EQ(manager->LoadContentPackages(nullptr), 1) << "no registry";

    EXPECT_EQ(std::memcmp(manager->contentIndexTable, index.data(), index.size()), 0);
    EXPECT_EQ(std::memcmp(&GetParamDatabase()->entryRows[kCharacter], &entry, sizeof(entry)), 0);
    EXPECT_EQ(GetContentReader(), nullptr);
}

TEST_F(ContentPackageTest, KeysReachTheTablesOfTheirRange) {
    Load();
    // Assigns the keys to package 3 before the merge. The tests that look only at names and
    // variant numbers do without this step.
    IndexPackageKeys();
    WritePackage(kPackageName, CostumePackage().Image());
    ASSERT_EQ(registry->Scan(), 1);
    // Covers the head and rows 0 to 211 of the first table, taken before the merge changes it.
    const std::vector<std::uint8_t> firstBefore =
        TableCopy(CGameDatabase::kTableA1, kHead + 212 * kCharacterRow);
    const std::vector<std::uint8_t> laterBefore =
        TableCopy(CGameDatabase::kTableA2, kHead + 4 * kCharacterRow);

    ASSERT_EQ(manager->ApplyContentPackage(kPackage, kCharacter, kSlot, kVariantRow, GetPool(6)), 1);

    const CParamDatabase* parameters = GetParamDatabase();
    // The package's variant row number is entered in the character's slot, and the row itself is
    // copied to the same number in the variant table.
    EXPECT_EQ(parameters->entryRows[kCharacter].variantIds[kSlot], kVariantRow);
    const VariantRow& variant = parameters->variantRows[kVariantRow];
    EXPECT_EQ(variant.value0, 1);
    EXPECT_EQ(variant.value2, 2);
    EXPECT_EQ(variant.value4, 3);
    EXPECT_EQ(variant.byte6, 4);
    EXPECT_EQ(variant.byte7, 5);
    EXPECT_EQ(variant.value8, 6);

    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* first = database->GetTable(CGameDatabase::kTableA1);
    const std::uint8_t* later = database->GetTable(CGameDatabase::kTableA2);
    const std::uint8_t* second = database->GetTable(CGameDatabase::kTableB1);
    const std::uint8_t* laterSecond = database->GetTable(CGameDatabase::kTableB2);
    // Key 211 reaches the first tables; 212 and 215 only the later ones (216 and 611 lie past them).
    EXPECT_EQ(
        std::memcmp(Row(first, kCharacterRow, 211), Pattern(kCharacterRow, 1 + 211).data(), kCharacterRow),
        0);
    EXPECT_EQ(std::memcmp(first, firstBefore.data(), kHead + 211 * kCharacterRow), 0) << "rows 0 to 210 stay";
    EXPECT_EQ(std::memcmp(Row(second, kSecondRow, 211), Pattern(kSecondRow, 2 + 211).data(), kSecondRow), 0);
    // Row 0 of the later tables stands for key 212, so key 215 is found in row 3.
    for (std::uint32_t key : {212u, 215u}) {
        EXPECT_EQ(std::memcmp(Row(later, kCharacterRow, key - 212), Pattern(kCharacterRow, 4 + key).data(),
                              kCharacterRow),
                  0)
            << key;
        EXPECT_EQ(std::memcmp(Row(laterSecond, kSecondRow, key - 212), Pattern(kSecondRow, 5 + key).data(),
                              kSecondRow),
                  0)
            << key;
    }
    for (std::uint32_t row : {1u, 2u}) {
        EXPECT_EQ(std::memcmp(Row(later, kCharacterRow, row), Row(laterBefore.data(), kCharacterRow, row),
                              kCharacterRow),
                  0)
            << "keys 213 and 214 are not the package's";
    }

    // The column table takes the columns of the keys below 216 in every row it counts.
    const std::uint8_t* columns = database->GetTable(CGameDatabase::kTable14);
    const std::vector<std::uint8_t> source = Pattern(kHead + 3 * kColumnRow, 3);
    // Columns are compared byte by byte. Key 211 in row 1 lies at 16 + 432 + 422 = 870, and the
    // source is read at the same offset as the table.
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 216; ++column) {
            const std::uint32_t at = kHead + row * kColumnRow + 2 * column;
            // Of the five keys only these three lie below 216.
            const bool merged = column == 211 || column == 212 || column == 215;
            EXPECT_EQ(columns[at], merged ? source[at] : 0) << row << "/" << column;
            EXPECT_EQ(columns[at + 1], merged ? source[at + 1] : 0) << row << "/" << column;
        }
    }

    const CContentTextRegistry* texts = GetContentTextRegistry();
    EXPECT_EQ(texts->slotNameCount, 1);
    EXPECT_STREQ(texts->FindSlotName(kCharacter, kSlot), "English");
}

TEST_F(ContentPackageTest, TheInterfaceLanguageChoosesTheName) {
    Load();
    WritePackage(kPackageName, CostumePackage().Image());
    ASSERT_EQ(registry->Scan(), 1);
    struct SCase {
        std::uint8_t language;
        const char* name;
    };
    // Languages 2 to 5 take the string at position language minus 1, so 5 gives the fifth,
    // "Spanish". The values 0, 1 and 7 all give the first.
    const SCase cases[] = {{0, "English"}, {1, "English"}, {2, "French"}, {3, "Italian"},
                           {4, "German"},  {5, "Spanish"}, {7, "English"}};
    for (const SCase& c : cases) {
        // Emptied in each pass, or the lookup could find the name added by the pass before.
        GetContentTextRegistry()->slotNameCount = 0;
        GetApplication().language = c.language;
        ASSERT_EQ(manager->ApplyContentPackage(kPackage, kCharacter, kSlot, kVariantRow, GetPool(6)), 1);
        EXPECT_STREQ(GetContentTextRegistry()->FindSlotName(kCharacter, kSlot), c.name) << int{c.language};
    }
}

TEST_F(ContentPackageTest, NamesAreCutTo63CharactersAndThe51stIsIgnored) {
    Load();
    content::CContentPackageWriter writer = CostumePackage();
    const std::string longName(100, 'n');
    writer.SetEntry(kNameEntry, content::BuildPackageNameText({longName, "f", "i", "g", "s"}));
    WritePackage(kPackageName, writer.Image());
    ASSERT_EQ(registry->Scan(), 1);
    CContentTextRegistry* texts = GetContentTextRegistry();
    // Fills 49 entries under characters 100 to 148, none of them the package's character, which
    // leaves room for exactly one more name.
    for (int i = 0; i < 49; ++i) ASSERT_EQ(texts->AddSlotName("other", 100 + i, 0), 1);

    ASSERT_EQ(manager->ApplyContentPackage(kPackage, kCharacter, kSlot, kVariantRow, GetPool(6)), 1);
    EXPECT_EQ(texts->slotNameCount, 50);
    // The 100-character name comes back as its first 63 characters.
    EXPECT_EQ(std::string(texts->FindSlotName(kCharacter, kSlot)), longName.substr(0, 63));

    // Another slot needs a new entry, and the list is full. The merge still returns 1, so a name
    // that finds no room does not fail the package.
    ASSERT_EQ(manager->ApplyContentPackage(kPackage, kCharacter, kSlot + 1, kVariantRow, GetPool(6)), 1);
    EXPECT_EQ(texts->slotNameCount, 50);
    EXPECT_EQ(texts->HasSlotName(kCharacter, kSlot + 1), 0);
}

TEST_F(ContentPackageTest, ABrokenNameTextAddsNoName) {
    Load();
    std::vector<std::uint8_t> good = content::BuildPackageNameText({"e", "f", "i", "g", "s"});
    // Each broken text starts from the good one and has a single defect, so each check of the text
    // is reached on its own.
    std::vector<std::uint8_t> countFour = good;
    countFour[0] = 4;
    std::vector<std::uint8_t> outside = good;
    outside[4 + 8 * 4] = 0xF0;  // the Spanish string's offset
    std::vector<std::uint8_t> unterminated = good;
    unterminated.pop_back();  // the last string loses its zero
    // The table is a 4-byte count and five 8-byte records, 44 bytes in all. Twenty bytes hold the
    // count and two records, so the fifth string's record is cut off.
    std::vector<std::uint8_t> shortTable(good.begin(), good.begin() + 20);
    for (const std::vector<std::uint8_t>& name : {countFour, outside, unterminated, shortTable}) {
        content::CContentPackageWriter writer = CostumePackage();
        writer.SetEntry(kNameEntry, name);
        // Language 5 selects the last string, the one whose offset or ending zero is damaged
        // above.
        GetApplication().language = 5;
        WritePackage(kPackageName, writer.Image());
        // The file is rewritten under the same name, and a new registry makes Scan start from
        // nothing and count one package again.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        ASSERT_EQ(GetDlcRegistry()->Scan(), 1);
        // The package still applies with a broken name text; only the name is left out.
        ASSERT_EQ(manager->ApplyContentPackage(kPackage, kCharacter, kSlot, kVariantRow, GetPool(6)), 1);
        EXPECT_EQ(GetContentTextRegistry()->slotNameCount, 0) << name.size();
    }
}

TEST_F(ContentPackageTest, NumbersOutsideTheTablesSkipThePackage) {
    Load();
    struct SCase {
        const char* name;
        int applied;
    };
    // The last case holds the highest numbers accepted: character 205, slot 15 and variant row
    // 300. Each of the others goes one past a single limit, with 206, 16 or 301.
    const SCase cases[] = {
        {"COS_004_206_001_001.bin", 0},
        {"COS_004_005_016_001.bin", 0},
        {"COS_004_005_001_301.bin", 0},
        {"COS_004_205_015_300.bin", 1},
    };
    for (const SCase& c : cases) {
        WritePackage(c.name, CostumePackage().Image(), "FILE_DX9/OTHER");
        // All the cases share id 4, so the registry is made anew to keep FindCostumePackage from
        // returning the package of an earlier case.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        ASSERT_EQ(GetDlcRegistry()->AddPackage((std::string("FILE_DX9/OTHER/") + c.name).c_str()), 1);
        const CDlcPackage* package = GetDlcRegistry()->FindCostumePackage(4);
        GetContentTextRegistry()->slotNameCount = 0;
        EXPECT_EQ(manager->ApplyContentPackage(4, package->numbers[1], package->numbers[2],
                                               package->numbers[3], GetPool(6)),
                  c.applied)
            << c.name;
        // The applied value also serves as the expected name count: a skipped package adds no
        // name, an applied one adds one.
        EXPECT_EQ(GetContentTextRegistry()->slotNameCount, c.applied) << c.name;
    }
    EXPECT_EQ(GetParamDatabase()->entryRows[205].variantIds[15], 300);
}

TEST_F(ContentPackageTest, LoadingMergesTheMainIndexThenEveryInstalledPackage) {
    Load();
    // Measured after Load, so the comparison at the end covers only what loading the packages
    // takes and gives back.
    const std::int32_t pool6Before = GetPool(6)->BytesInUse();
    content::CContentPackageWriter main = CostumePackage();
    std::vector<SIndexEntry> index;
    // Key 5 is left out on purpose: it can no longer be found once this index has replaced the
    // archive's.
    for (std::uint32_t key : kKeys) index.push_back({key, kPackage, 0});
    main.SetEntry(0, ContentIndex(index));
    std::vector<std::vector<std::uint8_t>> characters;
    for (std::uint32_t i = 0; i < 3; ++i) characters.push_back(Pattern(8, 40 + i));
    // Entry 9 carries the content character table. Three rows fit the four the archive has room
    // for, so the count becomes 3.
    main.SetEntry(9, content::BuildCountedTable(8, characters));
    WritePackage(kPackageName, main.Image());
    // Package 9 does not open: shorter than its entry table. It is skipped.
    WritePackage("COS_009_036_001_281.bin", std::vector<std::uint8_t>(100, 0));
    ASSERT_EQ(registry->Scan(), 1);
    registry->newestCostumePackage = kPackage;
    // The name of package 9 would put 281 in this slot, so an unchanged value shows that the
    // package was skipped.
    const std::uint16_t skippedBefore = GetParamDatabase()->entryRows[36].variantIds[1];

    ASSERT_EQ(manager->LoadContentPackages(GetPool(6)), 1);

    EXPECT_EQ(manager->FindContentPackage(212), kPackage);
    EXPECT_EQ(manager->FindContentPackage(5), -1) << "the package's index replaced the archive's";
    const std::uint8_t* table1 = GetGameDatabase()->GetTable(CGameDatabase::kTable1);
    EXPECT_EQ(table1[0], 3);
    EXPECT_EQ(std::memcmp(table1 + kHead + 16, characters[2].data(), 8), 0);
    EXPECT_EQ(GetParamDatabase()->entryRows[kCharacter].variantIds[kSlot], kVariantRow);
    EXPECT_EQ(GetParamDatabase()->entryRows[36].variantIds[1], skippedBefore);
    EXPECT_STREQ(GetContentTextRegistry()->FindSlotName(kCharacter, kSlot), "English");
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), pool6Before) << "every image goes back";
}

TEST_F(ContentPackageTest, CopiesStopAtTheCapacityOfTheirTables) {
    Load();
    // Only entries 0 and 9 are set, and the load is still expected to succeed without the other
    // tables.
    content::CContentPackageWriter main;
    std::vector<SIndexEntry> index;
    // Ten keys more than the index holds, numbered from 0, so the last key kept is the capacity
    // minus 1.
    for (std::uint32_t key = 0; key < kIndexCapacity + 10; ++key) index.push_back({key, kPackage, 0});
    main.SetEntry(0, ContentIndex(index));
    // 5000 rows of 8 bytes and the head need 40016 bytes, more than the table's block is expected
    // to hold.
    std::vector<std::vector<std::uint8_t>> characters(5000, Pattern(8, 1));
    main.SetEntry(9, content::BuildCountedTable(8, characters));
    WritePackage(kPackageName, main.Image());
    ASSERT_EQ(registry->Scan(), 1);
    registry->newestCostumePackage = kPackage;

    ASSERT_EQ(manager->LoadContentPackages(GetPool(6)), 1);

    EXPECT_EQ(manager->contentIndexTable[0], kIndexCapacity) << "cut to the archive image's entries";
    EXPECT_EQ(manager->FindContentPackage(kIndexCapacity - 1), kPackage);
    EXPECT_EQ(manager->FindContentPackage(kIndexCapacity), -1);
    const std::uint8_t* table1 = GetGameDatabase()->GetTable(CGameDatabase::kTable1);
    std::uint32_t count = 0;
    std::memcpy(&count, table1, 4);
    // The limit follows from the size of the pool block, so the test brackets it: more rows than
    // the archive's four, fewer than the package's 5000, and all of them within the block.
    EXPECT_GT(count, 4u);
    EXPECT_LT(count, 5000u);
    EXPECT_LE(kHead + count * 8, static_cast<std::uint32_t>(GetPool(8)->BlockSize(table1)));
}

TEST_F(ContentPackageTest, AMainPackageThatDoesNotOpenFailsAndKeepsTheReader) {
    Load();
    WritePackage(kPackageName, CostumePackage().Image());
    ASSERT_EQ(registry->Scan(), 1);
    // Only package 3 was written, so the main package with id 4 cannot be opened.
    registry->newestCostumePackage = 4;
    EXPECT_EQ(manager->LoadContentPackages(GetPool(6)), 0);
    // After a successful load the reader is gone; after this failure it is still there.
    EXPECT_NE(GetContentReader(), nullptr);
}

}  // namespace
