/*
 * Fills rows of a parameter database by hand and checks what its lookups return, above all at the
 * edges: indices past a table, marker values such as 0xFFFF, and keys that occur twice. The first
 * fixture holds nothing but a database, so a test writes the rows it needs and then calls the
 * lookup. The second adds a progress record, because its lookups mix the rows with flags, the
 * current battle and the profile. Tables kept as raw bytes are written low byte first at fixed
 * offsets.
 */
#include "game/data/param_database.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "tests/game/data/evaluation_fixture.h"

namespace {

// The casts keep only the low 16 bits and drop the rest, which Put32 relies on when it passes its
// whole value for the lower half.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// A database filled in memory; each test sets the rows it reads.
class ParamLookupsTest : public ::testing::Test {
protected:
    // Must stay declared before db: members are initialised in declaration order, and db binds to
    // the object that owner holds.
    std::unique_ptr<CParamDatabase> owner = std::make_unique<CParamDatabase>();
    CParamDatabase& db = *owner;
};

// Sharing is one-sided: the character of the first entry has to be the second entry's character or
// that one's base. Entry 1 has character 1 with base 0, so (0, 1) holds while (1, 0) does not.
TEST_F(ParamLookupsTest, CharactersAreSharedThroughTheBaseCharacter) {
    db.entryRows[0].character = 0;
    db.entryRows[1].character = 1;
    db.entryRows[2].character = 47;
    db.entryRows[3].character = 0;
    db.entryRows[5].character = 200;
    db.characterRows[1].baseCharacter = 0;
    db.characterRows[2].baseCharacter = 47;
    struct SCase {
        std::uint32_t a;
        std::uint32_t b;
        int shared;
    };
    // Equal indices share even when both are past the table, as 300 and 300 do, so the equality
    // test has to come before the range check. With only one index out of range the answer is 0.
    const SCase cases[] = {{5, 5, 1}, {0, 3, 1}, {0, 1, 1},     {1, 0, 0},
                           {0, 2, 0}, {2, 0, 0}, {300, 300, 1}, {0, 300, 0}};
    for (const SCase& c : cases) EXPECT_EQ(db.ShareCharacter(c.a, c.b), c.shared) << c.a << ", " << c.b;

    EXPECT_EQ(db.IsCharacterOrBase(0, 1), 1);
    EXPECT_EQ(db.IsCharacterOrBase(1, 1), 1);
    EXPECT_EQ(db.IsCharacterOrBase(3, 1), 0);
    EXPECT_EQ(db.IsCharacterOrBase(47, 2), 1) << "a base of 47 is none, and equal";
    EXPECT_EQ(db.IsCharacterOrBase(0, 60), 0);

    // The argument is an entry, not a character. Entry 2 has character 47, which means no
    // character, so the result is null although characterRows[2] exists.
    EXPECT_EQ(db.GetCharacterRow(1), &db.characterRows[1]);
    EXPECT_EQ(db.GetCharacterTextRow(1), &db.characterTextRows[1]);
    EXPECT_EQ(db.GetCharacterRow(2), nullptr);
    EXPECT_EQ(db.GetCharacterTextRow(206), nullptr);
}

TEST_F(ParamLookupsTest, EntrySlotsNeedAVariantThatIsSwitchedOn) {
    EntryRow& entry = db.entryRows[4];
    // Slot 0 leads to a good variant and the next four each fail for one reason: no id, value0 of
    // 0xFFFF in variant 8, byte7 of 0xFF in variant 9, and id 400, which has no variant row. An
    // unusable slot reads as value 0.
    const std::uint16_t ids[] = {7, 0xFFFF, 8, 9, 400};
    for (std::uint16_t slot = 0; slot < 16; ++slot) entry.variantIds[slot] = slot < 5 ? ids[slot] : 0xFFFF;
    db.variantRows[7].value4 = 55;
    db.variantRows[8].value0 = 0xFFFF;
    db.variantRows[9].byte7 = 0xFF;
    struct SCase {
        std::uint32_t entry;
        std::uint32_t slot;
        int usable;
        std::uint16_t value;
    };
    const SCase cases[] = {{4, 0, 1, 55}, {4, 1, 0, 0},  {4, 2, 0, 0},  {4, 3, 0, 0},
                           {4, 4, 0, 0},  {4, 16, 0, 0}, {206, 0, 0, 0}};
    for (const SCase& c : cases) {
        EXPECT_EQ(db.IsEntrySlotUsable(c.entry, c.slot), c.usable) << c.entry << "/" << c.slot;
        EXPECT_EQ(db.GetEntrySlotValue(c.entry, c.slot), c.value) << c.entry << "/" << c.slot;
    }
}

TEST_F(ParamLookupsTest, StageSlotsFallBackToTheBaseCharactersEntry) {
    for (EntryRow& entry : db.entryRows) {
        for (std::uint16_t& id : entry.variantIds) id = 0xFFFF;
    }
    // Slot 40 is stored in column 22, while slot 21 uses column 21. The variant id is the low half
    // of the column, so 0x00010005 looks for variant 5 and finds it at index 2 of entry 3.
    db.stageVariantRows[3].columns[22] = 0x00010005;
    db.entryRows[3].variantIds[2] = 5;
    db.stageVariantRows[4].columns[0] = 6;
    // Entry 4 lacks variant 6, so the search goes on through its character 2, that character's
    // base 1, and the entry row 10 named by character 1. There variant 6 sits at index 6.
    db.entryRows[4].character = 2;
    db.characterRows[2].baseCharacter = 1;
    db.characterRows[1].entryRow = 10;
    db.entryRows[10].variantIds[6] = 6;
    db.stageVariantRows[5].columns[1] = 6;
    // Character 47 ends the fallback: there is no base character to go to, so the search for
    // variant 6 fails.
    db.entryRows[5].character = 47;

    std::uint32_t entry = 99;
    std::uint32_t index = 99;
    EXPECT_EQ(db.FindEntryForStageSlot(3, 40, &entry, &index), 1);
    EXPECT_EQ(entry, 3u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(db.FindEntryForStageSlot(4, 0, &entry, &index), 1);
    EXPECT_EQ(entry, 10u);
    EXPECT_EQ(index, 6u);
    // Both outputs are reset so that the two failing calls can be seen to leave them alone; a
    // caller has to look at the return value first.
    entry = index = 99;
    EXPECT_EQ(db.FindEntryForStageSlot(5, 1, &entry, &index), 0);
    EXPECT_EQ(db.FindEntryForStageSlot(74, 0, &entry, &index), 0);
    EXPECT_EQ(entry, 99u);
    EXPECT_EQ(index, 99u);

    EXPECT_EQ(db.GetStageValue(3, 40), &db.stageVariantRows[3].columns[22]);
    EXPECT_EQ(db.GetStageValue(3, 21), &db.stageVariantRows[3].columns[21]);
    EXPECT_EQ(db.GetStageValue(74, 0), nullptr);
}

TEST_F(ParamLookupsTest, GrowthRowsAreFoundByEitherCharacterOfTheirKey) {
    // 0xFF marks an empty key byte. Without this fill, rows the test does not use could match a
    // character.
    for (auto& key : db.growthKeyRows) key[5] = key[6] = 0xFF;
    db.growthKeyRows[0][5] = 9;
    db.growthKeyRows[2][6] = 4;
    db.growthKeyRows[3][5] = 4;
    std::uint32_t row = 99;
    std::uint32_t which = 99;
    // Character 4 stands in byte 6 of row 2 and in byte 5 of row 3. Rows are searched in order, so
    // row 2 wins, and which is 1 for the second of the two key bytes.
    EXPECT_EQ(db.FindGrowthRow(4, &row, &which), 1);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(which, 1u);
    row = which = 99;
    // 255 equals the empty marker in nearly all rows, so it has to be refused rather than matched.
    EXPECT_EQ(db.FindGrowthRow(255, &row, &which), 0);
    EXPECT_EQ(row, 99u);
    EXPECT_EQ(db.GetGrowthRow(4), &db.growthRows[2]);
    // Unlike FindGrowthRow, this lookup does not report a miss: an unknown character gets row 0.
    EXPECT_EQ(db.GetGrowthRow(30), &db.growthRows[0]);
    EXPECT_EQ(db.GetGrowthLimitRow(9), db.growthLimitRows[0].data());
}

TEST_F(ParamLookupsTest, ListsAndCharacterMasks) {
    for (auto& row : db.file12854Table1) Put16(row.data(), 0xFFFF);
    db.entryRows[5].key = 0x1234;
    db.entryRows[6].key = 0xFFFF;
    // Two rows carry the key of entry 5, and the lower one, 7, is returned.
    Put16(db.file12854Table1[7].data(), 0x1234);
    Put16(db.file12854Table1[8].data(), 0x1234);
    EXPECT_EQ(db.FindRowOfEntry(5), 7u);
    EXPECT_EQ(db.FindRowOfEntry(6), CParamDatabase::kNoRow) << "0xFFFF marks rows without a key";
    EXPECT_EQ(db.FindRowOfEntry(206), CParamDatabase::kNoRow);

    // The count stops at the first -1, here after columns 0 to 4. A list without a -1 counts its
    // full 24 columns.
    db.file12854Table2[1][5] = -1;
    EXPECT_EQ(db.CountListEntries(1), 5u);
    EXPECT_EQ(db.CountListEntries(2), 24u);
    EXPECT_EQ(db.CountListEntries(301), 0u);

    // The mask is two 32-bit words at bytes 4 and 8. All 32 low bits plus the 15 bits of 0x7FFF
    // make the 47 characters 0 to 46. With 0x3FFF bit 46 is gone, so the full check fails while
    // bit 33 still reads as set.
    Put32(&db.file12854Table1[3][4], 0xFFFFFFFF);
    Put32(&db.file12854Table1[3][8], 0x7FFF);
    EXPECT_EQ(db.HasAllCharacterBits(3), 1);
    EXPECT_EQ(db.HasCharacterBit(3, 46), 1);
    EXPECT_EQ(db.HasCharacterBit(3, 47), 0);
    Put32(&db.file12854Table1[3][8], 0x3FFF);
    EXPECT_EQ(db.HasAllCharacterBits(3), 0);
    EXPECT_EQ(db.HasCharacterBit(3, 33), 1);
    EXPECT_EQ(db.HasCharacterBit(3, 64), 0);
    EXPECT_EQ(db.HasAllCharacterBits(301), 0);

    EXPECT_EQ(db.FirstCharacterOfCollectionRow(0), 47u);
    // Bits 3 and 4 of the second word are characters 35 and 36, and the lowest one is returned. 47
    // is the answer when no character is found.
    db.collectionRows[1].characterMask[1] = 0x8 | 0x10;
    EXPECT_EQ(db.FirstCharacterOfCollectionRow(1), 35u);
    db.collectionRows[2].characterMask[1] = 0x8000;
    EXPECT_EQ(db.FirstCharacterOfCollectionRow(2), 47u) << "bit 47 is no character";
    EXPECT_EQ(db.FirstCharacterOfCollectionRow(100), 47u);

    for (SLevelRow& level : db.levelRows) level.skillBit = 0xFF;
    db.levelRows[0].skillBit = 3;
    // The mask gathers the bits of rows 0 up to and including the given one. Bit 64 does not fit
    // into 64 bits and has to be left out, while 63 is the highest that counts. A row number past
    // the table gives the mask of the whole table.
    db.levelRows[2].skillBit = 64;
    db.levelRows[3].skillBit = 63;
    EXPECT_EQ(db.CollectRowMask(2), std::uint64_t{1} << 3);
    EXPECT_EQ(db.CollectRowMask(3), (std::uint64_t{1} << 3) | (std::uint64_t{1} << 63));
    EXPECT_EQ(db.CollectRowMask(1000), db.CollectRowMask(3));

    db.file12850Table1[4].flags = 0x0F;
    db.file12850Table1[5].flags = 0x0E;
    // Only the low four bits matter, so further set bits do not spoil the result.
    db.file12850Table1[6].flags = 0xFF;
    EXPECT_EQ(db.HasAllFourFlags(4), 1);
    EXPECT_EQ(db.HasAllFourFlags(5), 0);
    EXPECT_EQ(db.HasAllFourFlags(6), 1);
    EXPECT_EQ(db.HasAllFourFlags(2001), 0);
}

TEST_F(ParamLookupsTest, ConditionGroupsAreSearchedByStageAndByKeySlot) {
    for (auto& group : db.conditionGroups) {
        // Each group has five slots of 6 bytes from byte 58: first a row of 12854/1, then a row of
        // 12854/2. Both are set to 0xFFFF, since a zero would name row 0.
        for (int slot = 0; slot < 5; ++slot) {
            Put16(&group[58 + 6 * slot], 0xFFFF);
            Put16(&group[60 + 6 * slot], 0xFFFF);
        }
    }
    Put16(&db.conditionGroups[0][0], 0xFFFF);
    Put16(&db.conditionGroups[4][0], 77);
    EXPECT_EQ(db.FindListIndex(77), 4u);
    // 0 is also the answer for a miss, so it cannot be told from a hit in group 0. Group 0 holds
    // 0xFFFF here, and 78 is in no group.
    EXPECT_EQ(db.FindListIndex(0xFFFF), 0u);
    EXPECT_EQ(db.FindListIndex(78), 0u);

    db.file12854Table1[10][13] = 34;
    Put16(&db.conditionGroups[6][58 + 6 * 3], 10);
    std::uint32_t slot = 99;
    std::uint32_t group = 99;
    db.FindKeySlot(10, &slot, &group);
    EXPECT_EQ(slot, 3u);
    EXPECT_EQ(group, 6u);
    // An earlier group that lists the key through 12854/2 wins.
    Put16(&db.conditionGroups[2][60 + 6 * 1], 20);
    // Column 23 is the last of the list, so the search has to cover the full width.
    db.file12854Table2[20][23] = 10;
    db.FindKeySlot(10, &slot, &group);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(group, 2u);
    // Only reward kind 34 is looked for, and a list row out of the table is skipped.
    slot = group = 99;
    db.file12854Table1[11][13] = 33;
    Put16(&db.conditionGroups[7][58], 11);
    db.FindKeySlot(11, &slot, &group);
    db.FindKeySlot(301, &slot, &group);
    db.file12854Table1[12][13] = 34;
    Put16(&db.conditionGroups[8][60], 900);
    db.FindKeySlot(12, &slot, &group);
    // FindKeySlot returns nothing; outputs that keep their old values are the only sign that no
    // slot was found.
    EXPECT_EQ(slot, 99u);
    EXPECT_EQ(group, 99u);
}

TEST_F(ParamLookupsTest, BattleExtrasAndRewards) {
    std::uint8_t* extra = db.file12863Table2[9].data();
    // An extra row holds three blocks of five 32-bit keys from byte 56. This is the fifth key of
    // block 1, at byte 92. Selectors 0 to 2 look in one block, 3 is not tied to one, and 4 finds
    // nothing.
    Put32(extra + 56 + 20 * 1 + 4 * 4, static_cast<std::uint32_t>(-7));
    Put32(extra + 56 + 20 * 2, 12);
    EXPECT_EQ(db.BattleExtraHasKey(9, -7, 1), 1);
    EXPECT_EQ(db.BattleExtraHasKey(9, -7, 0), 0);
    EXPECT_EQ(db.BattleExtraHasKey(9, 12, 3), 1);
    EXPECT_EQ(db.BattleExtraHasKey(9, 12, 4), 0);
    EXPECT_EQ(db.BattleExtraHasKey(499, 0, 3), 0);

    // Three row numbers follow the key blocks, picked by the last argument. The row's byte 0
    // switches it on, and byte 1 + n must be exactly 1 to allow n, so the 2 stored for 72 refuses
    // it.
    Put32(extra + 116, 255);
    Put32(extra + 120, 256);
    Put32(extra + 124, static_cast<std::uint32_t>(-1));
    db.file12864Table2[255][0] = 1;
    db.file12864Table2[255][1 + 73] = 1;
    db.file12864Table2[255][1 + 72] = 2;
    EXPECT_EQ(db.BattleExtraAllows(9, 73, 0), 1);
    EXPECT_EQ(db.BattleExtraAllows(9, 72, 0), 0);
    EXPECT_EQ(db.BattleExtraAllows(9, 73, 1), 0) << "row 256 is past the table";
    EXPECT_EQ(db.BattleExtraAllows(9, 73, 2), 0);
    EXPECT_EQ(db.BattleExtraAllows(9, 74, 0), 0);
    db.file12864Table2[255][0] = 0;
    EXPECT_EQ(db.BattleExtraAllows(9, 73, 0), 0);

    // Kinds 0, 1 and 3 read four values each at bytes 0, 16 and 32 of the row. Kind 2 reads
    // another table by index instead, from byte 20. Column 4 of kind 0 would run into the values
    // of kind 1, so it gives 0.
    Put32(&db.file12910Table1[32][4 * 3], 100);
    Put32(&db.file12910Table1[32][16 + 4 * 3], 101);
    Put32(&db.file12910Table1[32][32 + 4 * 3], 103);
    Put32(&db.file12909Table1[99][20 + 4 * 3], 102);
    struct SCase {
        std::uint32_t kind;
        std::uint32_t row;
        std::uint32_t index;
        std::uint32_t column;
        std::int32_t value;
    };
    const SCase cases[] = {{0, 32, 0, 3, 100}, {1, 32, 0, 3, 101}, {2, 0, 99, 3, 102}, {3, 32, 0, 3, 103},
                           {4, 32, 0, 3, 0},   {0, 33, 0, 3, 0},   {2, 0, 100, 3, 0},  {0, 32, 0, 4, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(db.GetRewardValue(c.kind, c.row, c.index, c.column), c.value) << c.kind;

    // Byte 4 is the percentage for the first list of kinds and byte 1 for the second; kind 5 has
    // none and passes the amount through. The division drops the fraction: 1001 * 50 / 100 gives
    // 500.
    db.file12849Table8[4] = 150;
    db.file12849Table8[1] = 50;
    EXPECT_EQ(db.ApplyBonusPercent(5, 1000), 1000u);
    for (std::uint32_t kind : {0u, 3u, 17u, 20u, 36u})
        EXPECT_EQ(db.ApplyBonusPercent(kind, 1000), 1500u) << kind;
    for (std::uint32_t kind : {6u, 22u, 37u}) EXPECT_EQ(db.ApplyBonusPercent(kind, 1001), 500u) << kind;
}

// Lookups that read the progress record as well as the database.
class RecordLookupsTest : public CEvaluationFixture {
protected:
    RecordLookupsTest() : CEvaluationFixture("record_lookups_") {}
};

TEST_F(RecordLookupsTest, KeysPickTheFirstOrLastEntryRowAndVariant) {
    CParamDatabase& db = *database;
    for (EntryRow& row : db.entryRows) row.key = 0xFFFF;
    db.entryRows[3].key = 500;
    db.entryRows[3].variantCount = 2;
    db.entryRows[3].variantIds[0] = 10;
    db.entryRows[3].variantIds[1] = 11;
    db.entryRows[60].key = 500;
    db.entryRows[60].variantCount = 3;
    db.entryRows[60].variantIds[0] = 20;
    db.entryRows[60].variantIds[2] = 22;
    db.entryRows[80].key = 600;  // beyond the 74 rows searched
    db.entryRows[80].variantIds[0] = 20;
    for (std::uint16_t id : {10, 11, 20, 22}) {
        db.variantRows[id].value2 = static_cast<std::uint16_t>(1000 + id);
        db.variantRows[id].value4 = static_cast<std::uint16_t>(2000 + id);
    }
    struct SCase {
        std::uint32_t flagWord;
        std::uint32_t key;
        std::uint32_t value;
        std::uint32_t displayId;
    };
    // Flag 0x200 switches from the first matching row and its first variant to the last matching
    // row and its last variant: row 60, index variantCount - 1 = 2, id 22. Flag 0x100 changes
    // nothing. A key that is not found comes back unchanged.
    const SCase cases[] = {{0, 500, 1010, 2010}, {0x200, 500, 1022, 2022}, {0, 77, 77, 77},
                           {0x200, 77, 77, 77},  {0, 600, 600, 600},       {0x100, 500, 1010, 2010}};
    for (const SCase& c : cases) {
        record->FlagWord() = c.flagWord;
        EXPECT_EQ(GetCharacterVariantValue(c.key), c.value) << c.key << " flags " << c.flagWord;
        EXPECT_EQ(GetCharacterDisplayId(c.key), c.displayId) << c.key << " flags " << c.flagWord;
    }
}

TEST_F(RecordLookupsTest, CurrentLevelComesFromTheArenaOrTheStage) {
    CBattleProgress& battle = record->battle;
    battle.setup.stageEntry = 7;
    database->battleRows[7].bytes88[6] = 30;
    struct SCase {
        std::uint8_t playMode;
        std::uint8_t arenaLevel;
        std::uint32_t index;
    };
    // Modes 0 and 1 take the stage's level 30 and mode 2 the arena level, each less one; mode 3
    // gives 0. An arena level of 0 stays at 0 instead of wrapping round.
    const SCase cases[] = {{0, 5, 29}, {1, 0, 29}, {2, 5, 4}, {2, 0, 0}, {2, 1, 0}, {2, 200, 199}, {3, 5, 0}};
    for (const SCase& c : cases) {
        battle.setup.playMode = c.playMode;
        battle.bytes7104[7131 - 7104] = c.arenaLevel;
        EXPECT_EQ(GetCurrentLevelIndex(), c.index) << int{c.playMode} << " " << int{c.arenaLevel};
        // The index itself is not limited, as 199 shows, but the row lookup stops at the last of
        // the 100 level rows.
        const std::size_t row = std::min<std::size_t>(c.index, 99);
        EXPECT_EQ(database->GetCurrentLevelRow(), &database->battleLevelRows[row]);
    }
    battle.setup.stageEntry = 600;
    battle.setup.playMode = 0;
    EXPECT_EQ(GetCurrentLevelIndex(), 0u) << "a stage outside the table";
}

TEST_F(RecordLookupsTest, ScaledValuesGrowWithTheProfilesLevelOfTheRow) {
    CParamDatabase& db = *database;
    SProfileBlock& profile = record->profile.Current();
    auto setRow = [&](std::uint32_t row, std::int32_t value, std::uint8_t shopRow) {
        PutS32(&db.unlockRows[row][0], value);
        db.unlockRows[row][6] = shopRow;
    };
    db.shopRewards[0][0] = 7;
    db.shopRewards[1][0] = 1;
    db.shopRewards[2][0] = 5;
    struct SCase {
        std::int32_t value;
        std::uint8_t shopRow;
        std::uint8_t level;
        std::int32_t scaled;
    };
    // Each level multiplies by 1.2, and the result is then cut to whole thousands: 10000 becomes
    // 12000, then 14400, shown as 14000. Cutting comes last: 832999999 grows to 999599998 and
    // gives 999599000. Results stop at 999999999. Growth needs a shop row whose first byte is 7; a
    // first byte of 1 makes the value 0.
    const SCase cases[] = {{10000, 0, 0, 10000},      {10000, 0, 2, 14000},   {10000, 0, 1, 12000},
                           {1234, 0, 0, 1000},        {10000, 255, 2, 10000}, {10000, 1, 2, 0},
                           {10000, 2, 2, 10000},      {10000, 12, 2, 10000},  {900000000, 0, 2, 999999999},
                           {832999999, 0, 1, 999599000}, {10000, 0, 200, 999999999}};
    for (const SCase& c : cases) {
        setRow(4, c.value, c.shopRow);
        profile.levels[0].key = 4;
        profile.levels[0].level = c.level;
        EXPECT_EQ(db.GetScaledValue(4), c.scaled)
            << c.value << " shop row " << int{c.shopRow} << " level " << int{c.level};
    }
    profile.levels[0].key = 5;
    EXPECT_EQ(db.GetScaledValue(4), 10000) << "the level belongs to the row";
    EXPECT_EQ(db.GetScaledValue(210), 0);
}

}  // namespace
