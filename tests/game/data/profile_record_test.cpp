/*
 * Checks the profile record, which holds two profiles and a shared item table, as part of a whole
 * progress record. The fixture loads the sample database, blanks its item rows and only then runs
 * Init, because Init copies starting states out of those rows. Tests change rows, profile fields
 * or character records directly, call one operation and look at the fields it leaves behind. Most
 * operations work on the block that Current() returns. The last tests follow a profile into a save
 * block and into the battle section, where results are read by byte offset.
 */
#include "game/data/profile_record.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/support/sample_database_fixture.h"

namespace {

void Put32(std::uint8_t* at, std::int32_t value) {
    // Shifting is done on the unsigned bits, so -1 becomes four 0xFF bytes whatever the sign.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// A progress record of our own (the profile reaches its characters and battle section through it) over
// the sample database, with item rows that have no link and no kind.
class ProfileRecordTest : public CSampleDatabaseFixture {
protected:
    ProfileRecordTest() : CSampleDatabaseFixture("prf_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // code below would go on to use a database that may not be there.
        if (HasFatalFailure()) return;
        for (ItemRow& row : database->itemRows) {
            row = {};
            // Zero would be a valid number for a link or a battle, so clearing the row is not
            // enough; -1 stands for none.
            row.link = -1;
            row.battleId = -1;
        }
        for (auto& row : database->file12908Table1) {
            // With -1 in both values no item counts towards completion until a test fills them in.
            Put32(&row[0], -1);
            Put32(&row[4], -1);
        }
        record = std::make_unique<CProgressRecord>();
        // Has to follow the clearing of the rows, since Init takes the items' starting states from
        // them.
        profile().Init();
    }

    CProfileRecord& profile() { return record->profile; }
    SProfileBlock& block() { return record->profile.Current(); }

    // Entry row e names character c.
    void SetEntryCharacter(std::uint32_t entry, std::uint16_t character) {
        database->entryRows[entry].character = character;
    }

    std::unique_ptr<CProgressRecord> record;
};

TEST_F(ProfileRecordTest, InitStartsBothProfiles) {
    // Only the low byte of the initial state is used, so 0x103 gives state 3 in both profiles.
    database->itemRows[4].initialState = 0x103;
    // SetUp already ran Init, but before this row was changed, so it has to run again to pick up
    // the new state.
    profile().Init();
    EXPECT_EQ(profile().byte10, 8);
    const SProfileItemEntry& item = profile().items[4];
    EXPECT_EQ(item.states[0], 3);
    EXPECT_EQ(item.states[1], 3);
    EXPECT_EQ(item.secondStates[1], 3);
    EXPECT_EQ(item.bytes6[0], 4);
    EXPECT_EQ(item.bestGrade, 4);
    for (const SProfileBlock& b : profile().blocks) {
        // These are the empty values that other code tests for: 999 for no entry row, -1 and 255
        // for an unused keyed slot, and 210 for a level slot without a row.
        EXPECT_EQ(b.members[7].entryRow, 999);
        EXPECT_EQ(b.members[7].value4, 100);
        EXPECT_EQ(b.supports[3].entryRow, 999);
        EXPECT_EQ(b.keyed[15].value, -1);
        EXPECT_EQ(b.keyed[15].key, 255);
        EXPECT_EQ(b.levels[7].key, 210);
        EXPECT_EQ(b.value898, 100);
        EXPECT_EQ(b.entryRow, 999);
        EXPECT_EQ(b.byte904, 5);
        EXPECT_EQ(b.memberCount, 0);
    }
    EXPECT_EQ(profile().blocks[0].entryFlags[0], 1);
    EXPECT_EQ(profile().blocks[0].entryFlags[36], 1);
}

TEST_F(ProfileRecordTest, ResetProfileOpensLinkedBaseItems) {
    struct SCase {
        std::uint32_t item;
        std::int32_t initial;
        std::int32_t link;
        std::int32_t value12;
        std::uint8_t state;
    };
    // An item that starts at 0 is opened to state 2 if it has a link and value12 is 0. A starting
    // state of its own is kept, as for item 4. Item 105 has the same link as item 2 but stays at
    // 0.
    const SCase cases[] = {
        {1, 0, -1, 0, 0}, {2, 0, 5, 0, 2},   {3, 0, 5, 1, 0},
        {4, 3, 5, 0, 3},  {105, 0, 5, 0, 0}, {106, 0x203, -1, 0, 3},
    };
    for (const SCase& c : cases) {
        database->itemRows[c.item].initialState = c.initial;
        database->itemRows[c.item].link = c.link;
        database->itemRows[c.item].value12 = c.value12;
    }
    block().value902 = 7;
    profile().items[2].secondStates[1] = 9;
    profile().ResetProfile(1);
    for (const SCase& c : cases) {
        EXPECT_EQ(profile().items[c.item].states[1], c.state) << c.item;
        EXPECT_EQ(profile().items[c.item].states[0], 0) << c.item;
    }
    // ResetProfile sets only the first states anew; the second state of the same profile survives.
    EXPECT_EQ(profile().items[2].secondStates[1], 9);
    EXPECT_EQ(profile().blocks[0].value902, 7) << "profile 0 untouched";
}

TEST_F(ProfileRecordTest, AddMemberOnAFullPartyChangesNothing) {
    for (std::uint32_t i = 0; i < 8; ++i) profile().AddMember(50 + i, i);
    EXPECT_EQ(block().memberCount, 8);
    EXPECT_EQ(block().members[7].entryRow, 57);
    EXPECT_EQ(block().members[7].value, 7);
    // GetMemberValue does not return the 7 given to AddMember but the 100 that Init put into the
    // member.
    EXPECT_EQ(profile().GetMemberValue(7), 100u);
    const SProfileBlock before = block();
    profile().AddMember(60, 1);
    // The whole block is compared, so a ninth member that spilled into a neighbouring field would
    // show up too.
    EXPECT_EQ(std::memcmp(&before, &block(), sizeof(before)), 0);

    // A saved count above 8 reads as a full party.
    block().memberCount = 200;
    profile().AddMember(60, 1);
    EXPECT_EQ(block().memberCount, 200);
    // 999 is the answer for a position past the eight members or the four supports, even while the
    // stored count claims 200.
    EXPECT_EQ(profile().GetMemberValue(8), 999u);
    EXPECT_EQ(profile().GetSupportSlot(4), 999u);
}

TEST_F(ProfileRecordTest, EntryRowsMapToTheirFlags) {
    struct SCase {
        std::uint32_t entryRow;
        int flag;  // -1: none
    };
    // Several rows share the flag of another one: 37, 40 and 45 land 37 lower, on 0, 3 and 8, and
    // 46 lands on 16. Rows 20 and 73 have their own flag, and from 74 on there is none.
    const SCase cases[] = {{40, 3}, {46, 16}, {20, 20}, {37, 0}, {45, 8}, {73, 73}, {80, -1}, {74, -1}};
    for (const SCase& c : cases) {
        // Clears what the case before set. Flag 0 is on after this, so the case of row 37 shows
        // only that no other flag changes.
        profile().RebuildEntryFlags(0);
        const std::vector<std::uint8_t> before(block().entryFlags, block().entryFlags + 74);
        profile().FlagEntry(c.entryRow);
        for (int flag = 0; flag < 74; ++flag) {
            const std::uint8_t expected = flag == c.flag ? 1 : before[static_cast<std::size_t>(flag)];
            EXPECT_EQ(block().entryFlags[flag], expected) << c.entryRow << " flag " << flag;
        }
    }
}

TEST_F(ProfileRecordTest, RebuildEntryFlagsKeepsFlags0And36AndMarksMembersAndKeyedEntries) {
    profile().RebuildEntryFlags(0);
    for (int flag = 0; flag < 74; ++flag)
        EXPECT_EQ(block().entryFlags[flag], flag == 0 || flag == 36 ? 1 : 0) << flag;

    // Row 40 sets flag 3 and the keyed value 20 sets flag 20. The value 90 has no flag and is
    // passed over. Flag 50 has nothing behind it, so the rebuild has to drop it.
    profile().AddMember(40, 0);
    block().keyed[9].value = 20;
    block().keyed[10].value = 90;
    block().entryFlags[50] = 1;
    profile().RebuildEntryFlags(0);
    EXPECT_EQ(block().entryFlags[3], 1);
    EXPECT_EQ(block().entryFlags[20], 1);
    EXPECT_EQ(block().entryFlags[50], 0);
    EXPECT_EQ(profile().AllUpperFlagsSet(), 0);
    // The upper flags are 47 to 73. AllFlagsSet also asks for 0 to 36 but not for 37 to 46, which
    // are still clear when it answers 1.
    for (int flag = 47; flag < 74; ++flag) block().entryFlags[flag] = 1;
    EXPECT_EQ(profile().AllUpperFlagsSet(), 1);
    EXPECT_EQ(profile().AllFlagsSet(), 0);
    for (int flag = 0; flag <= 36; ++flag) block().entryFlags[flag] = 1;
    EXPECT_EQ(profile().AllFlagsSet(), 1);
}

TEST_F(ProfileRecordTest, PackageItemStatesDependOnTheirRow) {
    struct SCase {
        std::int32_t initial;
        std::uint8_t stored;
        std::uint32_t state;
    };
    // A row with initial state 0 shuts the item whatever the profile has stored. Otherwise a
    // stored 0 is raised to 2, and a stored 3 is returned as it is.
    const SCase cases[] = {{0, 0, 0}, {0, 3, 0}, {0x105, 0, 2}, {5, 3, 3}};
    for (const SCase& c : cases) {
        database->itemRows[105].initialState = c.initial;
        profile().items[105].states[0] = c.stored;
        EXPECT_EQ(profile().GetItemState(105), c.state) << c.initial << "/" << int{c.stored};
    }
    profile().SetItemState(30, 3);
    profile().SetItemSecondState(30, 6);
    EXPECT_EQ(profile().GetItemState(30), 3u);
    EXPECT_EQ(profile().items[30].secondStates[0], 6);
    // The table ends at item 119. Reading past it gives 0, and writing there, as the last call
    // does, is expected to be ignored.
    EXPECT_EQ(profile().GetItemState(120), 0u);
    profile().SetItemState(200, 3);
}

TEST_F(ProfileRecordTest, BattleLevelFollowsTheStrongestMember) {
    SetEntryCharacter(10, 1);
    SetEntryCharacter(11, 2);
    record->characters[1].level = 30;
    record->characters[2].level = 95;
    profile().AddMember(10, 0);
    profile().AddMember(11, 0);
    // The level is that of the strongest member plus 6, at most 100: 95 gives 101 and is cut to
    // 100, 50 gives 56, and 93 gives 99. The weaker member at level 30 has no influence.
    EXPECT_EQ(profile().GetBattleLevel(1), 100u);
    record->characters[2].level = 50;
    EXPECT_EQ(profile().GetBattleLevel(1), 56u);
    record->characters[2].level = 93;
    EXPECT_EQ(profile().GetBattleLevel(1), 99u);

    database->itemRows[12].battleLevel = 33;
    block().selectedItem = 12;
    // With argument 0 the members are left out and the level comes from the row of the selected
    // item.
    EXPECT_EQ(profile().GetBattleLevel(0), 33u);
    // Profile 1 has no members, and the answer is then 100 rather than a level built on 0.
    profile().currentProfile = 1;
    EXPECT_EQ(profile().GetBattleLevel(1), 100u);
}

TEST_F(ProfileRecordTest, CharacterRecordsOfEntries) {
    SetEntryCharacter(10, 1);
    SetEntryCharacter(11, 47);
    EXPECT_EQ(record->GetCharacterRecordOfEntry(10), &record->characters[1]);
    EXPECT_EQ(record->GetCharacterRecordOfEntry(11), nullptr) << "an entry without a character";
    EXPECT_EQ(record->GetCharacterRecordOfEntry(206), nullptr) << "past the entry table";
}

// The selected item keeps whether a battle for it was won and the best grade of its battles.
TEST_F(ProfileRecordTest, ItemResultsKeepTheWinAndTheBestGrade) {
    // Stage 0's three criteria count defeats: 100, 80, 60 and 40 reach levels 0 to 3, fewer level 4.
    BattleRow& stage = database->battleRows[0];
    stage.scoreGroup = 255;
    stage.criterionKinds[0] = stage.criterionKinds[1] = stage.criterionKinds[2] = 0;
    for (std::uint32_t level = 0; level < 4; ++level) {
        for (auto& threshold : stage.criterionThresholds[level]) {
            // Gives 100, 80, 60 and 40 for levels 0 to 3. A lower level is the better grade, and 4
            // is what remains when no threshold is reached.
            threshold = static_cast<std::uint16_t>(100 - 20 * level);
        }
    }
    CBattleProgress& battle = record->battle;
    battle.difficulty = 1;
    block().selectedItem = 12;
    // A reference, so the checks in the loop see the entry as each call leaves it.
    const SProfileItemEntry& item = profile().items[12];
    ASSERT_EQ(item.bestGrade, 4);
    struct SCase {
        std::int32_t outcome;
        std::uint32_t defeats;
        std::uint8_t cleared;
        std::uint8_t bestGrade;
    };
    // The cases build on each other. A lost battle still improves the grade from 4 to 2 but clears
    // nothing; a win with the worse grade 3 clears the item and keeps the 2; leaving with grade 0
    // improves the grade and does not take the win back.
    const SCase cases[] = {
        {CBattleProgress::kLost, 60, 0, 2},
        {CBattleProgress::kWon, 40, 1, 2},
        {CBattleProgress::kLeft, 100, 1, 0},
    };
    for (const SCase& c : cases) {
        battle.outcome = c.outcome;
        // All criteria get the same count, so they reach the same level and the overall grade is
        // that level.
        for (std::uint32_t& value : battle.players[0].criterionValues) value = c.defeats;
        profile().RecordItemResult();
        EXPECT_EQ(item.cleared, c.cleared) << c.outcome << " " << c.defeats;
        EXPECT_EQ(item.bestGrade, c.bestGrade) << c.outcome << " " << c.defeats;
    }
    // An item past the table is ignored: its entry would lie past the record.
    block().selectedItem = 200;
    profile().RecordItemResult();
}

TEST_F(ProfileRecordTest, CompletionCountsItemsWithBothValues) {
    std::uint32_t remainder = 99;
    // With nothing to count the percentage is 0 instead of a division by zero, while the
    // best-grade check holds because no item speaks against it.
    EXPECT_EQ(profile().ComputeItemCompletionPercent(&remainder), 0u);
    EXPECT_EQ(remainder, 0u);
    EXPECT_EQ(profile().AllCountedItemsBestGrade(), 1);
    for (std::uint32_t item = 10; item < 17; ++item) {
        Put32(&database->file12908Table1[item][0], 1);
        Put32(&database->file12908Table1[item][4], 2);
    }
    Put32(&database->file12908Table1[20][0], 1);  // +4 still -1: not counted
    for (const std::uint32_t item : {10u, 12u, 16u, 20u}) profile().items[item].cleared = 1;
    // Seven items count and three of them are cleared: 300 / 7 is 42, remainder 6. Item 20 is
    // cleared too but lacks the second value, so it changes neither number.
    EXPECT_EQ(profile().ComputeItemCompletionPercent(&remainder), 42u);
    EXPECT_EQ(remainder, 6u);
    EXPECT_EQ(profile().AllCountedItemsBestGrade(), 0);
    for (std::uint32_t item = 10; item < 17; ++item) profile().items[item].bestGrade = 0;
    EXPECT_EQ(profile().AllCountedItemsBestGrade(), 1);

    EXPECT_EQ(profile().AllLinkedItemsCleared(), 1);
    // The check passed before only because no item had a link. Neither item 30 nor item 2 is
    // cleared, so this one link makes it fail.
    database->itemRows[30].link = 2;
    EXPECT_EQ(profile().AllLinkedItemsCleared(), 0);
    EXPECT_EQ(profile().AnyFirstKindItemCleared(), 0);
    database->itemRows[12].kind = 1;
    EXPECT_EQ(profile().AnyFirstKindItemCleared(), 1);
}

TEST_F(ProfileRecordTest, KeyedAndLevelEntriesAreFoundByKey) {
    // Keyed slots are written value first, then key, while level slots start with the key. Two
    // slots share key 7 here, and the first one's 42 is returned.
    block().keyed[3] = {42, 7, {}};
    block().keyed[5] = {43, 7, {}};
    block().levels[6] = {130, 4, {}};
    EXPECT_EQ(profile().FindSlotValue(7), 42);
    EXPECT_EQ(profile().FindSlotValue(8), -1);
    EXPECT_EQ(profile().FindKeyValue(130), 4u);
    // A missing level reads as 0, but a missing keyed value as -1.
    EXPECT_EQ(profile().FindKeyValue(131), 0u);
    profile().ClearKeyedEntries();
    EXPECT_EQ(profile().FindSlotValue(7), -1);
}

TEST_F(ProfileRecordTest, EntriesTakenByKeyedOrSupportSlotsAreNotFree) {
    // Gives each row a key of its own, so that only the three rows changed next share a key with
    // another row.
    for (std::uint32_t entry = 0; entry < 206; ++entry)
        database->entryRows[entry].key = static_cast<std::uint16_t>(entry);
    database->entryRows[60].key = 5;
    database->entryRows[61].key = 6;
    database->entryRows[62].key = 9;
    block().keyed[0] = {5, 40, {}};
    // The second member is an item number. It matters below: a slot no longer holds its entry once
    // item 41 is in state 3, and does so again in state 2.
    block().keyed[1] = {9, 41, {}};
    block().keyedCount = 1;
    block().supports[2].entryRow = 6;
    profile().items[41].states[0] = 3;
    EXPECT_EQ(profile().IsEntryFree(60), 0);
    EXPECT_EQ(profile().IsEntryFree(61), 0);
    EXPECT_EQ(profile().IsEntryFree(62), 1) << "beyond the count";
    block().keyedCount = 200;  // read as 16
    EXPECT_EQ(profile().IsEntryFree(62), 1) << "its item is selectable";
    profile().items[41].states[0] = 2;
    EXPECT_EQ(profile().IsEntryFree(62), 0);

    // Starts at -1 to show that out is written even when the entry is refused.
    std::int32_t out = -1;
    EXPECT_EQ(profile().CanSelectEntry(70, &out), 0);
    EXPECT_EQ(out, 0);
    // Entry 60 can be selected although it is taken, and out tells the caller so. Entry 70 is free
    // and is refused until it is the block's own entry row, in which case out stays 0.
    EXPECT_EQ(profile().CanSelectEntry(60, &out), 1);
    EXPECT_EQ(out, 1);
    block().entryRow = 70;
    block().value902 = 1;
    EXPECT_EQ(profile().CanSelectEntry(70, &out), 1);
    EXPECT_EQ(out, 0);
}

TEST_F(ProfileRecordTest, SelectedItemCharacterAndMemberValidation) {
    block().selectedItem = 9;
    // The slot is found by its key, the selected item 9, and its value 4 is the answer. 255 means
    // none: either modeFlags[2] of that character is set, or the value is 47, which is no
    // character.
    block().keyed[0] = {4, 9, {}};
    EXPECT_EQ(profile().GetSelectedItemCharacter(), 4u);
    record->characters[4].modeFlags[2] = 1;
    EXPECT_EQ(profile().GetSelectedItemCharacter(), 255u);
    block().keyed[0].value = 47;
    EXPECT_EQ(profile().GetSelectedItemCharacter(), 255u);

    SetEntryCharacter(10, 1);
    SetEntryCharacter(11, 2);
    SetEntryCharacter(12, 3);
    record->characters[1].modeFlags[2] = 2;
    record->characters[1].costumeFlags[1] = 1;
    record->characters[2].modeFlags[2] = 1;
    profile().AddMember(10, 1);
    profile().AddMember(11, 1);
    profile().AddMember(12, 0);
    // 40 is no valid costume index, so it must be rejected before costumeFlags is read with it.
    profile().AddMember(10, 40);
    EXPECT_EQ(profile().ValidateMembers(0), 1);
    // The first member has its costume flag and stays. The second keeps its entry but loses
    // costume 1, which is not flagged for character 2. Character 3 has modeFlags[2] at 0, so its
    // member becomes entry 0. The last goes back to costume 0.
    const std::uint16_t expected[4][2] = {{10, 1}, {11, 0}, {0, 0}, {10, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block().members[i].entryRow, expected[i][0]) << i;
        EXPECT_EQ(block().members[i].value, expected[i][1]) << i;
    }
}

TEST_F(ProfileRecordTest, SaveBlockRoundTrip) {
    profile().AddMember(12, 3);
    profile().valueA = -5;
    profile().items[119].cleared = 1;
    std::vector<std::uint8_t> image(16 + CProfileRecord::kSize + 8, 0xEE);
    std::uint8_t* out = image.data();
    EXPECT_EQ(profile().WriteSaveBlock(&out), 1);
    // Both save calls move the caller's pointer past the 16 header bytes and the record, so that
    // the next block can follow directly.
    EXPECT_EQ(out, image.data() + 16 + CProfileRecord::kSize);
    const std::uint32_t header[4] = {zuno::LoadU32(&image[0]), zuno::LoadU32(&image[4]),
                                     zuno::LoadU32(&image[8]), zuno::LoadU32(&image[12])};
    EXPECT_EQ(header[0], 0u);
    EXPECT_EQ(header[1], 0u);
    EXPECT_EQ(header[2], 5744u);
    EXPECT_EQ(header[3], 0u);

    auto other = std::make_unique<CProgressRecord>();
    const std::uint8_t* in = image.data();
    EXPECT_EQ(other->profile.ReadSaveBlock(&in), 1);
    EXPECT_EQ(in, image.data() + 16 + CProfileRecord::kSize);
    EXPECT_EQ(std::memcmp(&other->profile, &profile(), CProfileRecord::kSize), 0);

    // The fourth header word has to be 0. With 1 there the read is refused, and it must be refused
    // before anything is copied: the new record still holds only zeros afterwards.
    image[12] = 1;
    auto untouched = std::make_unique<CProgressRecord>();
    in = image.data();
    EXPECT_EQ(untouched->profile.ReadSaveBlock(&in), 0);
    const std::vector<std::uint8_t> zero(CProfileRecord::kSize, 0);
    EXPECT_EQ(std::memcmp(&untouched->profile, zero.data(), CProfileRecord::kSize), 0);
}

TEST_F(ProfileRecordTest, SelectedItemMessageNeedsASelectableItemOfThePlayKindsKind) {
    struct SCase {
        std::uint8_t state;
        std::uint8_t playKind;
        std::int32_t kind;
        int written;
        const char* text;
    };
    // Both strings have to outlive the cases, which keep a pointer into the second one.
    const std::string withEntry = GetDialogText(172);
    const std::string withoutEntry = GetDialogText(173);
    // Nothing is written unless the item is in state 3 and its kind fits the play kind: play kind
    // 2 goes with kind 1, and play kind 1, tried after the loop, with kind 0.
    const SCase cases[] = {
        {2, 0, 0, 0, ""},
        {3, 0, 1, 0, ""},
        {3, 2, 0, 0, ""},
        {3, 2, 1, 1, withoutEntry.c_str()},
    };
    block().selectedItem = 9;
    for (const SCase& c : cases) {
        profile().items[9].states[0] = c.state;
        profile().playKind = c.playKind;
        database->itemRows[9].kind = c.kind;
        char out[256] = "";
        EXPECT_EQ(profile().FormatSelectedItemMessage(out, sizeof(out)), c.written) << int{c.state};
        EXPECT_STREQ(out, c.text);
    }
    profile().playKind = 1;
    database->itemRows[9].kind = 0;
    char out[256] = "";
    EXPECT_EQ(profile().FormatSelectedItemMessage(out, sizeof(out)), 1);
    // The text has a placeholder that is filled in, so only the part before the first percent sign
    // can be compared.
    EXPECT_NE(std::string(out).find(withEntry.substr(0, withEntry.find('%'))), std::string::npos);
}

TEST_F(ProfileRecordTest, SetUpBattleFromAnItemsStage) {
    ItemRow& row = database->itemRows[8];
    row.battleId = 7;
    // The battle keeps only the low part of the text id: 0x10022 arrives as 0x22.
    row.itemTextId = 0x10022;
    row.battleLevel = 41;
    block().selectedItem = 8;
    profile().valueA = 11;
    profile().valueB = 12;
    profile().AddMember(15, 0);
    profile().AddMember(16, 0);
    EXPECT_EQ(profile().SetUpBattle(8, 0, -1, 0), 1);
    // The section is read as bytes because the checks name fields by their offset from its start.
    const auto* battle = reinterpret_cast<const std::uint8_t*>(&record->battle);
    EXPECT_EQ(record->setup.stageEntry, 7);
    EXPECT_EQ(record->battle.arenaSelector, 7u);
    EXPECT_EQ(record->battle.arenaVariant, 32u);
    EXPECT_EQ(zuno::LoadU32(battle + 7104), 256u);
    EXPECT_EQ(zuno::LoadU16(battle + 7118), 255);
    EXPECT_EQ(zuno::LoadU16(battle + 7124), 32);
    EXPECT_EQ(zuno::LoadU16(battle + 7116), 0x22);
    // This is the arena level byte that the current-level lookup reads in play mode 2; here it
    // comes from the item row.
    EXPECT_EQ(battle[7131], 41);
    EXPECT_EQ(record->battle.difficulty, 1);
    // The two values change places: valueA goes to the higher offset, 7092, and valueB to 7088.
    EXPECT_EQ(zuno::LoadU32(battle + 7092), 11u);
    EXPECT_EQ(zuno::LoadU32(battle + 7088), 12u);
    EXPECT_EQ(battle[7130], 2);
    // Members are copied in party order, 32 bytes apart.
    EXPECT_EQ(zuno::LoadU16(battle + 6832), 15);
    EXPECT_EQ(zuno::LoadU16(battle + 6864), 16);
    EXPECT_EQ(zuno::LoadU16(battle + 7128), 301);
    EXPECT_EQ(battle[7134], 255);
    EXPECT_EQ(battle[7135], 255);
}

TEST_F(ProfileRecordTest, SetUpBattleInTheArena) {
    ItemRow& row = database->itemRows[8];
    // The four columns fill three places in order. The -1 is skipped, so 3 moves up to the first
    // place; -2 becomes 256 in the second, and 300 is kept as it is in the third.
    row.a[1] = -1;
    row.b[1] = 3;
    row.c[1] = -2;
    row.d[1] = 300;
    // Row 3 belongs to the value 3 above and is read low byte first, giving 0x1234 at 7118. The
    // other two places get 255.
    database->file12911Table1[3][0] = 0x34;
    database->file12911Table1[3][1] = 0x12;
    profile().currentProfile = 1;
    EXPECT_EQ(profile().SetUpBattle(8, 1, -1, 0), 1);
    const auto* battle = reinterpret_cast<const std::uint8_t*>(&record->battle);
    EXPECT_EQ(record->setup.stageEntry, 60);
    EXPECT_EQ(record->battle.arenaSelector, 60u);
    EXPECT_EQ(record->battle.arenaVariant, 32u);
    EXPECT_EQ(zuno::LoadU32(battle + 7104), 3u);
    EXPECT_EQ(zuno::LoadU32(battle + 7108), 256u);
    EXPECT_EQ(zuno::LoadU32(battle + 7112), 300u);
    EXPECT_EQ(zuno::LoadU16(battle + 7118), 0x1234);
    EXPECT_EQ(zuno::LoadU16(battle + 7120), 255);
    EXPECT_EQ(zuno::LoadU16(battle + 7122), 255);
    EXPECT_EQ(battle[7131], 100);
    EXPECT_EQ(record->battle.difficulty, 3);
}

TEST_F(ProfileRecordTest, SetUpBattleForAPackageCharacter) {
    SetEntryCharacter(15, 1);
    record->characters[1].level = 20;
    profile().AddMember(15, 0);
    // The third argument is the package character. It ends up in byte 7135, which holds 255 when
    // the argument is -1.
    EXPECT_EQ(profile().SetUpBattle(8, 0, 5, 1), 1);
    const auto* battle = reinterpret_cast<const std::uint8_t*>(&record->battle);
    EXPECT_EQ(record->setup.stageEntry, 115);
    EXPECT_EQ(battle[7134], 255);
    EXPECT_EQ(battle[7135], 5);
    EXPECT_EQ(zuno::LoadU16(battle + 7116), 220);
    // Item 8 has battle level 0 here, so the 26 can only come from the member: level 20 plus 6.
    EXPECT_EQ(battle[7131], 26) << "the members' level";
}

}  // namespace
