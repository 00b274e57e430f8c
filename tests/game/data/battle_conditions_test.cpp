/*
 * Exercises the checks that turn a finished battle into rewards: single conditions, the
 * nine-condition groups of a stage, the reward steps of owned collection entries, item awards,
 * entry bonuses and the folding of battle entries into key counters. The fixture prepares one won
 * battle and keeps raw byte copies of the record and the parameter database, so the table-driven
 * tests can return to the same state before every row. Tests write parameter rows by byte offset
 * or through the Set helpers, run one pass over the record, and read flags and counters back from
 * it. Several passes are run more than once, because what a pass leaves in the record decides what
 * the next call does.
 */
#include "game/data/battle_conditions.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_evaluation.h"
#include "tests/game/data/evaluation_fixture.h"

namespace {

constexpr std::uint16_t kStage = 12;
constexpr std::uint8_t kPlayerCharacter = 5;

// Player 0 alone plays character 5 on stage 12; the record and database are restored between table rows.
class BattleConditionsTest : public CEvaluationFixture {
protected:
    BattleConditionsTest() : CEvaluationFixture("conditions_") {}

    // The copies are taken last, so Restore brings back the prepared battle and not the bare state
    // of the base fixture. A fatal failure in the base SetUp ends just that function, hence the
    // check before record and database are touched.
    void SetUp() override {
        CEvaluationFixture::SetUp();
        if (HasFatalFailure()) return;
        CBattleProgress& battle = record->battle;
        battle.setup.stageEntry = kStage;
        battle.setup.gameMode = 0;
        battle.setup.entryRows[0] = kPlayerCharacter;
        battle.players[0].character.entryRow = kPlayerCharacter;
        battle.progressFlags = 0;
        battle.outcome = 1;
        battle.difficulty = 1;
        std::memcpy(savedRecord.get(), record, sizeof(CProgressRecord));
        std::memcpy(savedDatabase.get(), database, sizeof(CParamDatabase));
    }

    // Has to run before a row's own changes, since it overwrites the whole record and the whole
    // database.
    void Restore() {
        std::memcpy(record, savedRecord.get(), sizeof(CProgressRecord));
        std::memcpy(database, savedDatabase.get(), sizeof(CParamDatabase));
    }

    // Owned entry index with its three reward rows (255: none).
    void SetOwned(std::uint32_t index, std::uint8_t row0, std::uint8_t row1, std::uint8_t row2) {
        auto& table = database->file12849Table5[index];
        PutU16(&table[0], static_cast<std::uint16_t>(index));
        table[2] = row0;
        table[3] = row1;
        table[4] = row2;
        record->collections.owned[index].flags = kContentObtained;
    }

    // Collection row whose first step has the condition (type, count).
    void SetCollectionRow(std::uint32_t row, std::uint8_t type, std::uint32_t count) {
        CollectionRow& collection = database->collectionRows[row];
        collection.id = static_cast<std::uint16_t>(row);
        collection.bytes12[0] = 9;
        collection.bytes15[0] = type;
        collection.values20[0] = count;
    }

    // A condition takes 6 bytes after the group's 4-byte head: character at +0, type at +1, 16-bit
    // count at +2. Position 3 starts at 4 + 6 * 3 = 22, and the ninth position ends at byte 58,
    // where the reward slots begin.
    void SetCondition(std::uint32_t group, std::uint32_t position, std::uint8_t character, std::uint8_t type,
                      std::uint16_t count) {
        std::uint8_t* condition = &database->conditionGroups[group][4 + 6 * position];
        condition[0] = character;
        condition[1] = type;
        PutU16(&condition[2], count);
    }

    std::unique_ptr<std::uint8_t[]> savedRecord = std::make_unique<std::uint8_t[]>(sizeof(CProgressRecord));
    std::unique_ptr<std::uint8_t[]> savedDatabase = std::make_unique<std::uint8_t[]>(sizeof(CParamDatabase));
};

using FSetUp = std::function<void(CProgressRecord&, CParamDatabase&)>;

// One call of CheckCondition: type, count and entry are its arguments, setUp changes the restored
// state first, and holds is the expected result, 1 or 0.
struct SConditionCase {
    const char* name;
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t entry;
    FSetUp setUp;
    int holds;
};

// For rows that test the prepared battle as it is. The loop calls setUp without a check, and an
// empty std::function would throw.
void Nothing(CProgressRecord&, CParamDatabase&) {}

TEST_F(BattleConditionsTest, EachConditionTypeHoldsOnlyOnItsOwnCounters) {
    // The count is captured by value because the returned lambda runs later, in the loop, when
    // this call has long ended.
    const auto enemies = [](std::uint32_t n) {
        return [n](CProgressRecord& r, CParamDatabase&) { r.battle.players[0].enemiesDefeated = n; };
    };
    // Gallery row 10 names the stage at +6, and the 3 at +4 ties it to entry 3 of both the enable
    // table and the record's flags. Type 9 fails while an enabled row of the stage is merely
    // obtained; it holds with flag 0x20, with the row disabled, or with no row for the stage.
    const auto galleryRow = [](std::uint8_t enabled, std::uint8_t flag) {
        return [enabled, flag](CProgressRecord& r, CParamDatabase& db) {
            PutU16(&db.galleryRows[10][6], kStage);
            db.galleryRows[10][4] = 3;
            db.file12856Table8[3][0] = enabled;
            r.contentFlags.galleryColumn3[3] = flag;
        };
    };
    const SConditionCase cases[] = {
        {"25 always", 25, 0, kAnyEntry, Nothing, 1},
        {"26 always", 26, 100000, 3, Nothing, 1},
        {"34 never", 34, 0, kAnyEntry, Nothing, 0},
        {"38 never", 38, 0, kAnyEntry, Nothing, 0},
        {"200 never", 200, 0, kAnyEntry, Nothing, 0},
        {"5 never for any entry", 5, 0, kAnyEntry, Nothing, 0},
        {"21 never for any entry", 21, 0, kAnyEntry, Nothing, 0},
        {"5 tier 0 reaches 1", 5, 1, 7, Nothing, 1},
        {"5 tier 0 misses 2", 5, 2, 7, Nothing, 0},
        {"5 tier 1 reaches 2", 5, 2, 7,
         [](CProgressRecord& r, CParamDatabase&) { r.collections.keys[7].points = 1000; }, 1},
        {"9 no gallery row of the stage", 9, 0, kAnyEntry, Nothing, 1},
        {"9 row not cleared", 9, 0, kAnyEntry, galleryRow(1, kContentObtained), 0},
        {"9 row cleared", 9, 0, kAnyEntry, galleryRow(1, 0x20), 1},
        {"9 row not enabled", 9, 0, kAnyEntry, galleryRow(0, 0), 1},
        {"4 group 30", 4, 30, kAnyEntry, Nothing, 0},
        {"4 group complete", 4, 2, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { std::memset(r.contentFlags.conditionGroups[2], 1, 9); },
         1},
        {"12 index 1152", 12, 1152, kAnyEntry, Nothing, 0},
        {"12 flag available", 12, 20, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.contentFlags.conditionGroups[2][2] = kContentProvided; },
         1},
        {"31 entry 74", 31, 74, kAnyEntry, Nothing, 0},
        {"31 row 181 is battle entry 21", 31, 181, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.entries[21].counts16[0] = 1; }, 1},
        {"31 only an inactive player's byte", 31, 10, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.entries[10].counts16[1] = 1; }, 0},
        {"0 enough defeats", 0, 5, kAnyEntry, enemies(5), 1},
        {"0 one short", 0, 6, kAnyEntry, enemies(5), 0},
        {"0 another character's entry", 0, 5, 6, enemies(5), 0},
        {"0 the entry's linked character", 0, 5, 6,
         [](CProgressRecord& r, CParamDatabase& db) {
             r.battle.players[0].enemiesDefeated = 5;
             // Entry 6 is not the player's, but its character now has character 5 as its base, so
             // the player's five defeats count for it.
             db.characterRows[6].baseCharacter = kPlayerCharacter;
         },
         1},
        {"3 lifetime plus battle", 3, 10, kPlayerCharacter,
         [](CProgressRecord& r, CParamDatabase&) {
             r.characters[kPlayerCharacter].enemiesDefeated = 7;
             r.battle.players[0].enemiesDefeated = 3;
         },
         1},
        {"1 lifetime counter plus block value", 1, 10, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             // Character 40 is not the one being played; with any entry allowed its lifetime
             // counter still adds, 9 + 1 = 10.
             r.characters[40].battleCounter58 = 9;
             r.battle.players[0].lifetimeCount = 1;
         },
         1},
        {"17 as 0", 17, 5, kAnyEntry, enemies(5), 1},
        {"2 experience gained", 2, 40, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.players[0].experienceGained = 40; }, 1},
        {"19 as 2", 19, 41, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.players[0].experienceGained = 40; }, 0},
        {"18 as 1", 18, 1, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.players[0].lifetimeCount = 1; }, 1},
        {"20 as 3", 20, 1, kAnyEntry, Nothing, 0},
        {"6 entry counts", 6, 4, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.entries[3].values18[0] = 4; }, 1},
        {"22 only the other player's counts", 22, 1, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.entries[3].values18[1] = 4; }, 0},
        {"10 grade 0", 10, 0, kAnyEntry, Nothing, 1},
        {"23 the floor holds the grade at 1", 23, 0, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.difficulty = 0; }, 0},
        {"24 another character's entry", 24, 0, 6, Nothing, 0},
        {"13 item completion above 100", 13, 101, kAnyEntry, Nothing, 0},
        {"15 no item cleared", 15, 0, kAnyEntry, Nothing, 0},
        {"27 kind 0 at level 0", 27, 0, kAnyEntry, Nothing, 1},
        {"28 no position of kind 3", 28, 4, kAnyEntry, Nothing, 0},
        {"29 no position of kind 1", 29, 5, kAnyEntry, Nothing, 1},
        {"32 key counters plus pairs", 32, 3, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             // The key's counter and the active player's column are added: 2 + 1 = 3 meets the
             // count exactly.
             r.collections.keys[9].counters[5] = 2;
             r.battle.entries[0].counts10[0] = 1;
         },
         1},
        {"37 type 6 in the arena", 37, 4, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             r.battle.entries[3].values18[0] = 4;
             r.battle.setup.gameMode = 2;
         },
         1},
        {"11 won", 11, 0, kAnyEntry, Nothing, 1},
        {"11 lost", 11, 0, kAnyEntry, [](CProgressRecord& r, CParamDatabase&) { r.battle.outcome = 2; }, 0},
        {"30 won on difficulty 2", 30, 0, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.battle.difficulty = 2; }, 1},
        {"30 won on difficulty 1", 30, 0, kAnyEntry, Nothing, 0},
        {"36 outside the arena", 36, 5, kAnyEntry, enemies(5), 0},
        {"36 in the arena", 36, 5, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             r.battle.players[0].enemiesDefeated = 5;
             // Game mode 2 is the arena. The row before this one has the same five defeats in mode
             // 0 and fails.
             r.battle.setup.gameMode = 2;
         },
         1},
        {"8 one item obtained", 8, 0, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) { r.collections.items[4].obtained = 1; }, 1},
        {"8 none obtained", 8, 0, kAnyEntry, Nothing, 0},
        {"35 no item row names a profile item", 35, 4, kAnyEntry, Nothing, 0},
        {"33 byte pairs of the active player", 33, 3, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             r.battle.entries[0].counts6[0] = 2;
             r.battle.entries[9].counts6[0] = 1;
             r.battle.entries[9].counts6[1] = 50;
         },
         1},
        {"7 balance plus battle points", 7, 499, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             // The sum 400 + 100 = 500 must lie above the count, not merely reach it, so 499 holds
             // and 500 in the next row does not.
             r.counters.points = 400;
             r.battle.extraPoints = 100;
         },
         1},
        {"7 count not below them", 7, 500, kAnyEntry,
         [](CProgressRecord& r, CParamDatabase&) {
             r.counters.points = 400;
             r.battle.extraPoints = 100;
         },
         0},
    };
    for (const SConditionCase& c : cases) {
        Restore();
        c.setUp(*record, *database);
        EXPECT_EQ(CheckCondition(*record, c.type, c.count, c.entry, nullptr), c.holds) << c.name;
    }
}

// With an accumulator the battle's own value is added to the caller's total and the sum is
// compared: 10 + 5 = 15 misses 16, then 15 + 5 = 20 reaches it. The total is written back even
// when the condition fails, so checking the same battle twice counts it twice.
TEST_F(BattleConditionsTest, AnAccumulatorCarriesTheRunningTotal) {
    record->battle.players[0].enemiesDefeated = 5;
    std::uint32_t total = 10;
    EXPECT_EQ(CheckCondition(*record, 0, 16, kAnyEntry, &total), 0);
    EXPECT_EQ(total, 15u);
    EXPECT_EQ(CheckCondition(*record, 0, 16, kAnyEntry, &total), 1);
    EXPECT_EQ(total, 20u);

    // Type 32 takes the accumulator instead of the key entries' counters.
    record->collections.keys[kPlayerCharacter].counters[5] = 1000;
    record->battle.entries[2].counts10[0] = 4;
    total = 1;
    // 1 + 4 = 5 misses 6; the 1000 in the key counter stays out while an accumulator is given.
    EXPECT_EQ(CheckCondition(*record, 32, 6, kAnyEntry, &total), 0);
    EXPECT_EQ(total, 5u);
    // Without an accumulator the key counter comes in: 1000 + 4 = 1004 holds exactly.
    EXPECT_EQ(CheckCondition(*record, 32, 1004, kAnyEntry, nullptr), 1);
}

// Reward flags build up with the number of positions that hold: 3 of 9 obtain the first, 5 two, 7
// three, 8 four and all 9 five, while 2 obtain none. Type 25 fills the positions that should hold
// and type 34 the rest.
TEST_F(BattleConditionsTest, GroupsObtainFlagsAndRewardFlagsByTheirShare) {
    struct SCase {
        std::uint32_t holding;
        std::uint8_t rewards;  // bit k: reward flag k
    };
    const SCase cases[] = {{3, 0x01}, {5, 0x03}, {7, 0x07}, {8, 0x0F}, {9, 0x1F}, {2, 0x00}};
    for (const SCase& c : cases) {
        Restore();
        PutU16(&database->conditionGroups[4][0], kStage);
        // All nine conditions of group 5 would hold, but it names another stage. Were it
        // evaluated, CountGroupFlags would come out nine too high.
        PutU16(&database->conditionGroups[5][0], kStage + 1);
        for (std::uint32_t position = 0; position < 9; ++position) {
            SetCondition(4, position, kNone, position < c.holding ? 25 : 34, 0);
            SetCondition(5, position, kNone, 25, 0);
        }
        EvaluateConditionGroups(*record);
        std::uint8_t rewards = 0;
        for (std::uint32_t k = 0; k < 5; ++k) {
            const std::uint8_t flag = record->contentFlags.conditionRewards[4][k];
            if (IsContentAvailable(flag)) {
                rewards |= 1u << k;
                EXPECT_NE(flag & kContentNew, 0) << "obtained rewards are new";
            }
        }
        EXPECT_EQ(rewards, c.rewards) << c.holding << " of 9";
        EXPECT_EQ(CountGroupFlags(*record), c.holding) << "another stage's group stays untouched";
    }
}

// A type byte of kNone leaves the decision to the switch at the same position in the battle
// section: position 4 has its switch set and is obtained, position 3 has not and stays 0.
TEST_F(BattleConditionsTest, AConditionWithoutTypeFollowsItsBattleSwitch) {
    PutU16(&database->conditionGroups[0][0], kStage);
    SetCondition(0, 3, kNone, kNone, 0);
    SetCondition(0, 4, kNone, kNone, 0);
    record->battle.conditionSwitches[4] = 1;
    EvaluateConditionGroups(*record);
    EXPECT_EQ(record->contentFlags.conditionGroups[0][3], 0);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.conditionGroups[0][4]));
}

// Both reward rows hold from the start, yet one call obtains one reward, so slot 1 needs a second
// call. The kNone in slot 2 ends the list there.
TEST_F(BattleConditionsTest, OwnedEntriesAdvanceOneRewardPerCall) {
    SetCollectionRow(1, 25, 0);
    SetCollectionRow(2, 25, 0);
    SetOwned(0, 1, 2, kNone);
    SCollectionOwned& owned = record->collections.owned[0];

    ApplyEntryResults(*record);
    EXPECT_TRUE(IsContentAvailable(owned.rewardFlags[0]));
    EXPECT_FALSE(IsContentAvailable(owned.rewardFlags[1])) << "only the first unobtained reward per call";
    EXPECT_EQ(record->collections.list[1].flags & 0x60, 0) << "raised bits are cleared at the end";
    EXPECT_TRUE(IsContentAvailable(record->collections.list[1].flags));

    ApplyEntryResults(*record);
    EXPECT_TRUE(IsContentAvailable(owned.rewardFlags[1]));
    EXPECT_FALSE(IsContentAvailable(owned.rewardFlags[2])) << "no third row";
}

// Reward slots are worked in order. Slot 0 has type 34, which never holds, so slot 1 is not
// reached although its type 25 always would; the second call shows that repetition does not step
// over the failing slot.
TEST_F(BattleConditionsTest, AFailingRewardHoldsBackTheLaterOnes) {
    SetCollectionRow(1, 34, 0);
    SetCollectionRow(2, 25, 0);
    SetOwned(0, 1, 2, kNone);
    ApplyEntryResults(*record);
    ApplyEntryResults(*record);
    EXPECT_EQ(record->collections.owned[0].rewardFlags[0], 0);
    EXPECT_EQ(record->collections.owned[0].rewardFlags[1], 0);
    EXPECT_EQ(record->collections.list[2].flags, 0);
}

// Owned entries 0 and 1 share collection row 1. Entry 0 comes first and raises the row, so entry 1
// gets nothing until the next call, when the raised mark is gone.
TEST_F(BattleConditionsTest, ARewardRaisedEarlierInTheSameCallWaits) {
    SetCollectionRow(1, 25, 0);
    SetOwned(0, 1, kNone, kNone);
    SetOwned(1, 1, kNone, kNone);
    ApplyEntryResults(*record);
    EXPECT_TRUE(IsContentAvailable(record->collections.owned[0].rewardFlags[0]));
    EXPECT_EQ(record->collections.owned[1].rewardFlags[0], 0) << "row 1 was raised by owned entry 0";
    ApplyEntryResults(*record);
    EXPECT_TRUE(IsContentAvailable(record->collections.owned[1].rewardFlags[0]));
}

// The same battle is applied three times, each time adding its 20 to the stored progress: 20, 40,
// then 60, which passes the count of 50. Once the condition holds, the count itself is stored
// instead of the sum.
TEST_F(BattleConditionsTest, ACumulativeRewardKeepsItsRunningTotal) {
    SetCollectionRow(1, 1, 50);
    SetOwned(0, 1, kNone, kNone);
    record->battle.players[0].lifetimeCount = 20;
    ApplyEntryResults(*record);
    EXPECT_EQ(record->collections.owned[0].progress[0], 20u);
    ApplyEntryResults(*record);
    EXPECT_EQ(record->collections.owned[0].progress[0], 40u);
    ApplyEntryResults(*record);
    EXPECT_EQ(record->collections.owned[0].progress[0], 50u) << "the count once it holds";
    EXPECT_TRUE(IsContentAvailable(record->collections.owned[0].rewardFlags[0]));
}

// Entry 3 sums both players' columns, 200 + 100 = 300, and 50 percent of that is 150. Entry 4
// names the player's own entry row, so it takes the best sum of the list instead: entry 8's 18,000
// is held at 9,999, and integer division leaves 4,999.
TEST_F(BattleConditionsTest, EntryBonusScalesTheBestSumForThePlayersEntry) {
    database->file12849Table8[7] = 50;
    database->battleEntryRows[3] = 60;
    database->battleEntryRows[4] = kPlayerCharacter;
    record->battle.entries[3].values18[0] = 200;
    record->battle.entries[3].values18[1] = 100;
    record->battle.entries[8].values18[0] = 9000;
    record->battle.entries[8].values18[1] = 9000;
    EXPECT_EQ(ComputeEntryBonus(*record, 3), 150u);
    EXPECT_EQ(ComputeEntryBonus(*record, 4), 9999u * 50 / 100) << "the player's entry takes the best sum";
    record->battle.outcome = 2;
    EXPECT_EQ(ComputeEntryBonus(*record, 3), 0u) << "only a won battle";
    EXPECT_EQ(ComputeEntryBonus(*record, 74), 0u);
}

// Reward slots start at byte 58 and take 6 bytes each: item, item group and amount, with 0xFFFF
// for no reference. Slot 0 adds 3 of item 40, and slot 1 adds 98 of both items in group 2. Item 40
// would reach 3 + 98 = 101 and is held at 99, item 41 gets 98.
TEST_F(BattleConditionsTest, GroupRewardsMarkedNewAddTheirItemsOnce) {
    auto& group = database->conditionGroups[6];
    PutU16(&group[58], 40);  // reward slot 0: item 40, no item group, 3 units
    PutU16(&group[60], 0xFFFF);
    PutU16(&group[62], 3);
    PutU16(&group[58 + 6], 0xFFFF);  // reward slot 1: item group 2, 98 units
    PutU16(&group[60 + 6], 2);
    PutU16(&group[62 + 6], 98);
    database->file12854Table2[2][0] = 41;
    database->file12854Table2[2][1] = 40;
    // Stands in for EvaluateConditionGroups, which leaves obtained rewards marked as new.
    // AwardBattleItems acts on that mark and clears it, which is what keeps a second call from
    // paying again.
    ObtainContent(record->contentFlags.conditionRewards[6][0]);
    ObtainContent(record->contentFlags.conditionRewards[6][1]);

    AwardBattleItems(*record);
    EXPECT_EQ(record->battle.itemsObtained[40], 99) << "at most 99";
    EXPECT_EQ(record->battle.itemsObtained[41], 98);
    EXPECT_EQ(record->contentFlags.conditionRewards[6][0] & kContentNew, 0);

    // Cleared so that the zero below proves nothing was added; a count already held at 99 could
    // not show it.
    std::memset(record->battle.itemsObtained, 0, sizeof(record->battle.itemsObtained));
    AwardBattleItems(*record);
    EXPECT_EQ(record->battle.itemsObtained[40], 0) << "a reward adds its items once";
}

// Three rows that differ in one point each: item 30 qualifies and gains one, item 31 names another
// stage, item 32 has been obtained before.
TEST_F(BattleConditionsTest, ItemRowsCountTheirConditionOnTheirStage) {
    auto& row = database->file12854Table1[30];
    row[2] = 1;    // not a growth material
    row[13] = 25;  // condition that always holds
    PutU16(&row[14], kStage);
    // Assigning the row copies its bytes, so the other stage written into row 31 next leaves row
    // 30 as it is.
    database->file12854Table1[31] = row;
    PutU16(&database->file12854Table1[31][14], kStage + 1);
    database->file12854Table1[32] = row;
    record->collections.items[32].obtained = 1;

    AwardBattleItems(*record);
    EXPECT_EQ(record->battle.itemsObtained[30], 1);
    EXPECT_EQ(record->battle.itemsObtained[31], 0) << "another stage";
    EXPECT_EQ(record->battle.itemsObtained[32], 0) << "already obtained";
}

// Runs all three passes over indices past their tables: character 50, items 400 and 301, item
// group 400 and collection row 150. Each must be passed over without a flag or an item being
// written.
TEST_F(BattleConditionsTest, ReferencesOutsideTheirTablesChangeNothing) {
    PutU16(&database->conditionGroups[3][0], kStage);
    // Type 25 would hold by itself, so the flag that stays 0 below is due to the character alone.
    SetCondition(3, 0, 50, 25, 0);  // character 50 does not exist
    auto& group = database->conditionGroups[3];
    PutU16(&group[58], 400);  // item 400, no item group
    PutU16(&group[60], 0xFFFF);
    PutU16(&group[62], 5);
    PutU16(&group[64], 0);  // item group 400
    PutU16(&group[66], 400);
    PutU16(&group[68], 5);
    database->file12854Table2[7][0] = 301;
    PutU16(&group[70], 0);  // item group 7 lists item 301
    PutU16(&group[72], 7);
    PutU16(&group[74], 5);
    // Without these flags the award would pass over the slots and the bad item references would
    // not be looked at.
    for (std::uint32_t k = 0; k < 3; ++k) ObtainContent(record->contentFlags.conditionRewards[3][k]);
    SetOwned(0, 150, kNone, kNone);  // a reward row past the collection rows

    EvaluateConditionGroups(*record);
    ApplyEntryResults(*record);
    AwardBattleItems(*record);
    EXPECT_EQ(record->contentFlags.conditionGroups[3][0], 0);
    EXPECT_EQ(record->collections.owned[0].rewardFlags[0], 0);
    for (std::uint8_t count : record->battle.itemsObtained) EXPECT_EQ(count, 0);
}

// Flag bits 0x03 give counters 0 and 1. The two values add 100 + 20 to 49,990, which makes 50,110
// and is held at 50,000. Counters 3 to 7 take the downs and the four byte pairs, whichever
// player's column holds the number.
TEST_F(BattleConditionsTest, EntriesFoldIntoTheirKeyEntryUpTo50000) {
    database->battleEntryRows[6] = 9;  // entry row 9, key 9
    SBattleEntry& entry = record->battle.entries[6];
    entry.flags = 0x03;
    entry.values[0] = 100;
    entry.values[1] = 20;
    entry.downCounts[1] = 2;
    entry.counts6[0] = 3;
    entry.counts10[0] = 4;
    entry.counts12[1] = 5;
    entry.counts14[0] = 6;
    std::uint16_t* counters = record->collections.keys[9].counters;
    counters[2] = 49990;

    AccumulateEntry(*record, 6);
    const std::uint16_t expected[] = {1, 1, 50000, 2, 3, 4, 5, 6};
    for (std::uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(counters[i], expected[i]) << "counter " << i;
    AccumulateEntry(*record, 74);
    EXPECT_EQ(counters[0], 1) << "an entry outside the list";
}

}  // namespace
