/*
 * Checks the routines that decide what a player has unlocked and how complete the record is:
 * percentages, key rewards, stages, characters, shop rows and summaries. Each fixture test writes
 * a few bytes into the parameter rows behind `database`, sets flags or counters in `record`, runs
 * the evaluation and reads the flags back. Many rows are filled by byte offset, so the tests pin
 * the row layout along with the rules. Cases in a table share one record and one database, so a
 * loop has to restore what an earlier case may have changed.
 */
#include "game/data/progress_evaluation.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "tests/game/data/evaluation_fixture.h"

namespace {

// Shop rows over the evaluation fixture.
class ProgressEvaluationTest : public CEvaluationFixture {
protected:
    ProgressEvaluationTest() : CEvaluationFixture("evaluation_") {}

    // Unlock row with a direct reward of the given kind, enabled and offered in the shop.
    void SetDirectShopRow(std::uint32_t row, std::int32_t price, std::uint8_t kind) {
        auto& unlock = database->unlockRows[row];
        PutS32(&unlock[0], price);
        unlock[4] = 1;
        // Byte 5 picks the direct reward row, which is why the kind goes into `directRewards[0]`.
        // Rows set up here share that reward row, so a second call also changes the kind of the
        // first row.
        unlock[5] = 0;
        unlock[15] = 1;
        database->directRewards[0][0] = kind;
    }

    // Same as the direct variant, except that the reward index sits in byte 6 and the kind in
    // `shopRewards`. Byte 5 keeps the value the fixture left there.
    void SetShopRewardRow(std::uint32_t row, std::int32_t price, std::uint8_t kind) {
        auto& unlock = database->unlockRows[row];
        PutS32(&unlock[0], price);
        unlock[4] = 1;
        unlock[6] = 0;
        unlock[15] = 1;
        database->shopRewards[0][0] = kind;
    }
};

TEST(ComputePercent, TruncatesBetween1And99) {
    struct SCase {
        std::uint32_t available;
        std::uint32_t counted;
        std::uint32_t percent;
    };
    // The share is cut, not rounded: 8 of 9 is 88.9 and gives 88, 999 of 1000 gives 99. A share
    // above zero but below one percent is raised to 1, as 1 of 1000 shows. Nothing counted is
    // complete, and 12 of 9 stops at 100.
    const SCase cases[] = {{0, 0, 100}, {8, 9, 88},   {1, 9, 11},      {0, 9, 0},
                           {9, 9, 100}, {1, 1000, 1}, {999, 1000, 99}, {12, 9, 100}};
    for (const SCase& c : cases) {
        EXPECT_EQ(ComputePercent(c.available, c.counted), c.percent) << c.available << " of " << c.counted;
    }
}

TEST_F(ProgressEvaluationTest, CategoriesAndGroupsReportTheirShares) {
    // Both outputs start at 99 so that the zeros below prove they are written even when nothing is
    // counted.
    std::uint32_t count = 99;
    std::uint32_t available = 99;
    EXPECT_EQ(ComputeCategoryPercent(*record, 4, &count, &available), 100u) << "nothing counted";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(available, 0u);

    struct SCase {
        std::uint32_t flags;
        std::uint32_t percent;
    };
    // Expected shares of the nine flags in a group: 1 of 9 is 11.1 and gives 11, 3 of 9 gives 33,
    // 8 of 9 gives 88.
    const SCase cases[] = {{0, 0}, {1, 11}, {3, 33}, {8, 88}, {9, 100}};
    for (const SCase& c : cases) {
        std::memset(record->contentFlags.conditionGroups[2], 0, 9);
        // Provided content counts as available here just like obtained content does.
        for (std::uint32_t i = 0; i < c.flags; ++i)
            record->contentFlags.conditionGroups[2][i] = kContentProvided;
        EXPECT_EQ(ComputeFlagGroupPercent(*record, 2), c.percent) << c.flags << " of 9";
    }
    // A group number past the table yields 0, unlike an empty category, which yields 100.
    EXPECT_EQ(ComputeFlagGroupPercent(*record, 30), 0u) << "outside the table";

    std::memset(record->contentFlags.conditionGroups, 0, sizeof(record->contentFlags.conditionGroups));
    EXPECT_EQ(CountGroupFlags(*record), 0u);
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group)
        std::memset(record->contentFlags.conditionGroups[group], kContentObtained, 9);
    // This group has storage but lies past `kConditionGroupCount`. The count must stay at 30
    // groups of 9 flags, 270, instead of 271.
    record->contentFlags.conditionGroups[30][0] = kContentObtained;
    EXPECT_EQ(CountGroupFlags(*record), 270u) << "only the 30 groups count";
}

TEST_F(ProgressEvaluationTest, CompletionSumsCategoriesZeroToFiveButFour) {
    // Category 5 alone: key entry 0 with five reward bits, two of them obtained.
    database->keyRewardRows[0][9] = 0x1F;
    // The mask 0x1F has five bits set, so five flags are counted. Flags 0 and 3 are available, and
    // 2 of 5 is 40 percent.
    record->contentFlags.keyRewards[0][0] = kContentObtained;
    record->contentFlags.keyRewards[0][3] = kContentObtained;
    std::uint32_t count = 0;
    std::uint32_t available = 0;
    EXPECT_EQ(ComputeCategoryPercent(*record, 5, &count, &available), 40u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(available, 2u);
    // The 75 pairs (second ids none: one flag each) and the 81 flags count as well, all unavailable.
    std::memset(record->contentFlags.pairs, 0, sizeof(record->contentFlags.pairs));
    std::memset(record->contentFlags.table81, 0, sizeof(record->contentFlags.table81));
    // The sum is 2 available of 161 counted, about 1.2 percent, so the completion is 1. Counts are
    // added up before the division; averaging the category percentages would give another result.
    EXPECT_EQ(ComputeCompletionPercent(*record), ComputePercent(2, 5 + 75 + 81));
}

TEST_F(ProgressEvaluationTest, KeyPointsGrantRewardFlagsByTier) {
    struct SCase {
        std::uint16_t points;
        std::uint8_t bits;
        std::uint8_t obtained;  // bit n: reward flag n
    };
    // The thresholds are 1000, 3000, 5000 and 7000 points for flags 0, 1, 2 and 3. Flag 4 comes
    // with the first threshold, hence 0x11 at 1000. A flag also needs its bit in the row: 0x0F at
    // 1000 leaves out flag 4, and 0x01 at 7000 grants flag 0 alone.
    const SCase cases[] = {{999, 0x1F, 0x00},  {1000, 0x1F, 0x11}, {1000, 0x0F, 0x01}, {3000, 0x1F, 0x13},
                           {5000, 0x1F, 0x17}, {7000, 0x1F, 0x1F}, {7000, 0x01, 0x01}, {8000, 0x00, 0x00}};
    for (const SCase& c : cases) {
        // Grants stay in the record, so without this the five flags of the 7000 point case would
        // still be set when the next one allows a single flag.
        std::memset(record->contentFlags.keyRewards, 0, sizeof(record->contentFlags.keyRewards));
        record->collections.keys[3].points = c.points;
        database->keyRewardRows[3][9] = c.bits;
        EvaluateKeyRewards(*record, 0);
        std::uint8_t obtained = 0;
        // Folds the five flag bytes into one mask, so that a case compares every flag at once,
        // including those that must stay closed.
        for (std::uint32_t n = 0; n < 5; ++n) {
            if (IsContentAvailable(record->contentFlags.keyRewards[3][n])) obtained |= 1u << n;
        }
        EXPECT_EQ(obtained, c.obtained) << c.points << " points, bits " << int{c.bits};
    }
}

TEST_F(ProgressEvaluationTest, StagesOpenByTheirListsOfClearedStages) {
    enum EResult { kUnchanged, kShown, kObtained };
    struct SCase {
        const char* name;
        bool firstList;
        bool firstCleared;
        bool secondList;
        bool secondCleared;
        EResult result;
    };
    // The first list is what opens a stage: without one, a cleared second list changes nothing.
    // With the first list cleared, an uncleared second list reduces the result to shown, and both
    // cleared obtain the stage.
    const SCase cases[] = {
        {"only a second list, cleared", false, false, true, true, kUnchanged},
        {"nothing listed", false, false, false, false, kUnchanged},
        {"first list cleared", true, true, false, false, kObtained},
        {"first list not cleared", true, false, false, false, kUnchanged},
        {"second list holds it back", true, true, true, false, kShown},
        {"both cleared", true, true, true, true, kObtained},
    };
    constexpr std::uint32_t kStage = 40;
    constexpr std::uint16_t kFirst = 41;
    constexpr std::uint16_t kSecond = 42;
    for (const SCase& c : cases) {
        auto& row = database->stageEntryRows[kStage];
        // 0xFF marks the 16-bit list slots as empty. The first list starts at byte 2 and the
        // second at byte 22, and byte 0 is set to zero so that the row does not open the stage
        // from the start.
        row.fill(0xFF);
        row[0] = 0;
        if (c.firstList) PutU16(&row[2], kFirst);
        if (c.secondList) PutU16(&row[22], kSecond);
        auto& flags = record->contentFlags.stageEntries;
        flags[kStage][0] = 0;
        flags[kFirst][0] = c.firstCleared ? kStageClearedBit : 0;
        flags[kSecond][0] = c.secondCleared ? kStageClearedBit : 0;
        // A stage that opens leaves its number here, so the counter has to be cleared before the
        // next case.
        record->counters.lastOpenedStage = 0;

        EvaluateStageUnlocks(*record);
        const std::uint8_t flag = flags[kStage][0];
        switch (c.result) {
            case kUnchanged:
                EXPECT_EQ(flag, 0) << c.name;
                break;
            case kShown:
                // Compared as a whole byte: a stage that is merely shown must not carry the
                // obtained bit.
                EXPECT_EQ(flag, kContentShown | kContentNew) << c.name;
                break;
            case kObtained:
                EXPECT_EQ(flag & (kContentObtained | kContentNew), kContentObtained | kContentNew) << c.name;
                break;
        }
        // Only a stage opened by its first list alone is remembered as the last opened one. In the
        // "both cleared" case the stage is obtained and the counter still stays 0.
        EXPECT_EQ(record->counters.lastOpenedStage, c.result == kObtained && !c.secondList ? kStage : 0u)
            << c.name;
    }
}

TEST_F(ProgressEvaluationTest, AStoryBitStandsForAnEmptyFirstList) {
    constexpr std::uint32_t kStage = 50;
    constexpr std::uint32_t kStoryBit = 27;
    // Byte 20 of the row holds the story bit number. No stage is listed here, so this bit is the
    // one condition left that can open stage 50.
    database->stageEntryRows[kStage][20] = kStoryBit;
    EvaluateStageUnlocks(*record);
    EXPECT_EQ(record->contentFlags.stageEntries[kStage][0], 0) << "story bit not set";

    // Story bit 27 is bit 31 of the flag word (bit 100 + 27 of the eight words).
    record->FlagWord() |= 1u << 31;
    // 100 + 27 is 127, which is 3 * 32 + 31, hence the top bit of its word.
    EvaluateStageUnlocks(*record);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.stageEntries[kStage][0]));
}

TEST_F(ProgressEvaluationTest, ABoughtDirectRowCostsItsPriceOnceAndIsNoLongerOffered) {
    constexpr std::uint32_t kRow = 7;
    SetDirectShopRow(kRow, 500, 3);
    // The purchase works on this same byte: an obtained row is on offer, and buying it adds bit
    // 0x20 for sold.
    record->contentFlags.unlockRows[kRow] = kContentObtained;
    record->counters.points = 1200;
    record->counters.pointsSpent = 10;

    EXPECT_EQ(CanBuyShopRow(*record, kRow), 1);
    // Moves 500 points from the balance to the spent total: 1200 becomes 700 and 10 becomes 510.
    EXPECT_EQ(BuyShopRow(*record, kRow), 1);
    EXPECT_EQ(record->counters.points, 700u);
    EXPECT_EQ(record->counters.pointsSpent, 510u);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.singleUnlocks[0])) << "kind 3 grants single unlock 0";
    EXPECT_NE(record->contentFlags.unlockRows[kRow] & 0x20, 0) << "sold";
    // The remaining 700 points would still pay the price of 500, so it is the sold bit that ends
    // the offer.
    EXPECT_EQ(CanBuyShopRow(*record, kRow), 0) << "a sold row is not offered again";
}

TEST_F(ProgressEvaluationTest, AShortBalanceBuysNothing) {
    constexpr std::uint32_t kRow = 8;
    SetDirectShopRow(kRow, 500, 4);
    record->contentFlags.unlockRows[kRow] = kContentObtained;
    // One point below the price, the closest balance that must be refused.
    record->counters.points = 499;
    EXPECT_EQ(CanBuyShopRow(*record, kRow), 0);
    // The purchase checks the balance itself and does not rely on the caller having asked
    // `CanBuyShopRow`. On refusal the points, the reward flag and the sold bit all stay as they
    // were.
    EXPECT_EQ(BuyShopRow(*record, kRow), 0);
    EXPECT_EQ(record->counters.points, 499u);
    EXPECT_EQ(record->contentFlags.singleUnlocks[1], 0);
    EXPECT_EQ(record->contentFlags.unlockRows[kRow] & 0x20, 0);
}

TEST_F(ProgressEvaluationTest, SpendingStopsAtZeroAndTheTotalAtItsCeiling) {
    struct SCase {
        std::uint32_t balance;
        std::uint32_t spent;
        std::uint32_t amount;
        std::uint32_t balanceAfter;
        std::uint32_t spentAfter;
    };
    // The balance stops at 0 while the spent total still grows by the full amount: 100 minus 300
    // leaves 0 and adds 300. The total stops at 1,000,000,000. In the last case 999,999,999 +
    // 4,000,000,000 does not fit 32 bits, so a plain sum would wrap to about 705 million and slip
    // under the ceiling.
    const SCase cases[] = {{1000, 0, 300, 700, 300},
                           {100, 0, 300, 0, 300},
                           {5000, 999999000, 2000, 3000, 1000000000},
                           {0, 999999999, 4000000000u, 0, 1000000000}};
    for (const SCase& c : cases) {
        record->counters.points = c.balance;
        record->counters.pointsSpent = c.spent;
        record->SpendMoney(c.amount);
        EXPECT_EQ(record->counters.points, c.balanceAfter) << c.amount;
        EXPECT_EQ(record->counters.pointsSpent, c.spentAfter) << c.amount;
    }
}

TEST_F(ProgressEvaluationTest, ShopPricesGrowWithTheRowsLevelInThousands) {
    constexpr std::uint32_t kRow = 9;
    SetShopRewardRow(kRow, 10000, 6);
    EXPECT_EQ(ComputeShopPrice(*record, kRow), 10000u);
    // The row number is the key of the purchased entry, and each call raises its level by one. Two
    // levels turn 10,000 into 14,400, which is 10,000 * 1.2 * 1.2, and the price is then cut to
    // whole thousands.
    AddPurchasedEntry(record->profile, kRow);
    AddPurchasedEntry(record->profile, kRow);
    EXPECT_EQ(record->profile.FindKeyValue(kRow), 2u);
    EXPECT_EQ(ComputeShopPrice(*record, kRow), 14000u) << "14,400 rounded down";
    // The row stays at level 2 from here on, so the differing prices come from the reward kind
    // alone.
    database->shopRewards[0][0] = 1;
    EXPECT_EQ(ComputeShopPrice(*record, kRow), 0u) << "kind 1 is free";
    database->shopRewards[0][0] = 3;
    EXPECT_EQ(ComputeShopPrice(*record, kRow), 10000u) << "other kinds are not scaled";
}

TEST_F(ProgressEvaluationTest, PurchasedEntriesCountKeysInEightSlots) {
    SProfileBlock& block = record->profile.Current();
    AddPurchasedEntry(record->profile, 12);
    AddPurchasedEntry(record->profile, 12);
    AddPurchasedEntry(record->profile, 30);
    // A repeated key raises the level in the slot it already has, while a new key takes the next
    // slot.
    EXPECT_EQ(block.levels[0].key, 12);
    EXPECT_EQ(block.levels[0].level, 2);
    EXPECT_EQ(block.levels[0].unused3[0], 1) << "flag byte";
    EXPECT_EQ(block.levels[1].key, 30);
    EXPECT_EQ(block.levels[1].level, 1);

    // Occupies every slot with keys from 100 upwards, so key 50 finds neither its own slot nor an
    // empty one.
    for (std::uint32_t i = 0; i < SProfileBlock::kLevelCount; ++i) {
        block.levels[i].key = static_cast<std::uint16_t>(100 + i);
        block.levels[i].level = 3;
        block.levels[i].unused3[0] = 0;
    }
    std::vector<std::uint8_t> before(sizeof(block.levels));
    // The whole slot array is compared as raw bytes, so a change to a level, a key or a flag byte
    // of any slot would show.
    std::memcpy(before.data(), block.levels, before.size());
    AddPurchasedEntry(record->profile, 50);
    EXPECT_EQ(std::memcmp(before.data(), block.levels, before.size()), 0)
        << "eight foreign keys: nothing changes";
}

TEST_F(ProgressEvaluationTest, UnlockRowsOpenWhenEveryRequirementHolds) {
    constexpr std::uint32_t kRow = 20;
    auto& row = database->unlockRows[kRow];
    // A byte of `kNone` means no requirement. Everything the test does not set afterwards
    // therefore holds by itself, and only the stage and the character decide.
    row.fill(kNone);
    PutS32(&row[0], 0);
    row[4] = 1;
    row[15] = 0;
    PutU16(&row[16], 30);  // stage 30 cleared
    row[19] = 0;
    row[20] = 6;  // character 6 available in play mode 1

    EvaluateUnlocks(*record, -1, -1, -1, -1);
    EXPECT_EQ(record->contentFlags.unlockRows[kRow], 0);
    // The requirements are met one at a time, which shows that a cleared stage alone does not open
    // the row.
    record->contentFlags.stageEntries[30][0] = kStageClearedBit;
    EvaluateUnlocks(*record, -1, -1, -1, -1);
    EXPECT_EQ(record->contentFlags.unlockRows[kRow], 0) << "character still missing";
    record->characters[6].modeFlags[1] = kContentObtained;
    EvaluateUnlocks(*record, -1, -1, -1, -1);
    EXPECT_TRUE(IsContentAvailable(record->contentFlags.unlockRows[kRow]));

    record->contentFlags.unlockRows[kRow] = 0;
    // Both requirements are still met at this point, so the frozen bit alone keeps the row closed.
    // The flag had to be cleared first because the call before had opened it.
    record->battle.progressFlags |= kProgressFlagFrozenUnlocks;
    EvaluateUnlocks(*record, -1, -1, -1, -1);
    EXPECT_EQ(record->contentFlags.unlockRows[kRow], 0) << "a frozen record obtains nothing";
}

TEST_F(ProgressEvaluationTest, CharactersOpenByTheirStageAndTheirGrowthKeyRowIsGranted) {
    constexpr std::uint32_t kCharacter = 11;
    CharacterRow& row = database->characterRows[kCharacter];
    row.openingStageRow = 70;
    // The growth key row number is also the index of its counter: naming the character in row 4
    // makes `furtherCounters[4]` 1 once the character opens.
    database->growthKeyRows[4][6] = kCharacter;
    CCharacterProgress& character = record->characters[kCharacter];
    std::memset(character.modeFlags, 0, sizeof(character.modeFlags));
    // A slot other than 0, so that the return to costume 0 on opening can be seen.
    character.costumeSlot = 3;

    EvaluateCharacterUnlocks(*record);
    EXPECT_FALSE(IsContentAvailable(character.modeFlags[1]));
    record->contentFlags.stageEntries[70][0] = kStageClearedBit;
    EvaluateCharacterUnlocks(*record);
    // Clearing one stage opens every play mode of the character, each with exactly the obtained,
    // new and shown bits.
    for (std::uint8_t flag : character.modeFlags)
        EXPECT_EQ(flag, kContentObtained | kContentNew | kContentShown);
    EXPECT_EQ(record->furtherCounters[4], 1);
    EXPECT_EQ(character.costumeSlot, 0);
}

TEST_F(ProgressEvaluationTest, DirectRewardsGrantTheirFlags) {
    constexpr std::uint32_t kRow = 30;
    auto& unlock = database->unlockRows[kRow];
    // One unlock row serves all six kinds: each kind reads its own target byte, so the bytes meant
    // for the others do not disturb it.
    unlock[5] = 0;
    unlock[20] = 9;   // character
    unlock[21] = 4;   // 80-row table row 4, index byte 17
    unlock[22] = 12;  // gallery row 12: first index in column 2
    // Kind 1 goes through two steps: byte 21 of the unlock row names table row 4, and byte 1 of
    // that row gives flag index 17 in `table80`.
    database->file12856Table4[4][1] = 17;
    database->galleryRows[12][3] = 33;
    PutU16(&database->directRewards[0][4], 2);  // costume slot 3

    struct SCase {
        std::uint8_t kind;
        // The kinds grant into different arrays, so a case carries a pointer to the flag it
        // expects to change.
        const std::uint8_t* flag;
        bool granted;
    };
    const SContentFlags& flags = record->contentFlags;
    const SCase cases[] = {
        {0, &flags.galleryColumn2[33], false},
        {1, &flags.table80[17], false},
        {2, &record->characters[9].costumeFlags[3], true},
        {3, &flags.singleUnlocks[0], false},
        {4, &flags.singleUnlocks[1], false},
        {5, &flags.singleUnlocks[2], false},
    };
    for (const SCase& c : cases) {
        database->directRewards[0][0] = c.kind;
        GrantShopRow(*record, kRow);
        EXPECT_TRUE(IsContentAvailable(*c.flag)) << "kind " << int{c.kind};
        // Of these kinds, only the costume also gets the granted bit; the others become available
        // without it.
        EXPECT_EQ((*c.flag & kContentGranted) != 0, c.granted) << "kind " << int{c.kind};
    }
}

TEST_F(ProgressEvaluationTest, ShopRewardsRaiseCountsAndProfileValues) {
    constexpr std::uint32_t kRow = 31;
    SetShopRewardRow(kRow, 0, 3);
    // The amount is at byte 4 of the reward row. Two grants of 60 would make 120, and the count
    // stops at 99.
    PutU16(&database->shopRewards[0][4], 60);
    // The two counts are read by byte offset from the start of the record: 158504 for kind 3 and
    // 158503 for kind 4.
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(record);
    GrantShopRow(*record, kRow);
    GrantShopRow(*record, kRow);
    EXPECT_EQ(bytes[158504], 99) << "kind 3 stops at 99";
    database->shopRewards[0][0] = 4;
    GrantShopRow(*record, kRow);
    EXPECT_EQ(bytes[158503], 60);

    SProfileBlock& block = record->profile.Current();
    record->profile.AddMember(3, 0);
    record->profile.AddMember(4, 0);
    block.members[0].value4 = 10;
    block.members[1].value4 = 20;
    block.value898 = 0;
    // The amount in the row is still 60, yet members at 10 and 20 both end at 100, as does the
    // profile value that started at 0. This kind fills the values up instead of adding the amount.
    database->shopRewards[0][0] = 8;
    GrantShopRow(*record, kRow);
    EXPECT_EQ(block.members[0].value4, 100);
    EXPECT_EQ(block.members[1].value4, 100);
    EXPECT_EQ(block.value898, 100);
    // This is the fourth grant of the row, but the level is 1, so the earlier grants of kinds 3
    // and 4 were not entered as purchases.
    EXPECT_EQ(record->profile.FindKeyValue(kRow), 1u) << "the purchase is counted";
}

TEST_F(ProgressEvaluationTest, ShopRewardKindsDecideWhetherTheyAreOffered) {
    constexpr std::uint32_t kRow = 32;
    SetShopRewardRow(kRow, 100, 6);
    record->contentFlags.unlockRows[kRow] = kContentObtained;
    record->counters.points = 100;
    CProfileRecord& profile = record->profile;
    SProfileBlock& block = profile.blocks[1];

    struct SCase {
        const char* name;
        std::uint8_t kind;
        std::uint8_t currentProfile;
        std::uint16_t value898;
        bool sold;
        int offered;
    };
    // Price and balance are both 100, so money does not decide these cases. Kind 7 needs profile 1
    // and a profile value below 100; kind 8 is still offered at 100 because its member stands at
    // 50. The sold bit ends the offer for kinds 7 and 8 but not for kind 5.
    const SCase cases[] = {
        {"6 never", 6, 1, 0, false, 0},    {"7 in profile 1 below 100", 7, 1, 99, false, 1},
        {"7 at 100", 7, 1, 100, false, 0}, {"7 in profile 0", 7, 0, 0, false, 0},
        {"7 sold", 7, 1, 0, true, 0},      {"8 a member below 100", 8, 1, 100, false, 1},
        {"8 sold", 8, 1, 100, true, 0},    {"5 other kinds", 5, 0, 0, true, 1},
    };
    // Members are added to the current profile, so profile 1 has to be selected first for the new
    // member to land in `block`.
    profile.currentProfile = 1;
    profile.AddMember(3, 0);
    block.members[0].value4 = 50;
    for (const SCase& c : cases) {
        database->shopRewards[0][0] = c.kind;
        profile.currentProfile = c.currentProfile;
        block.value898 = c.value898;
        record->contentFlags.unlockRows[kRow] = c.sold ? kContentObtained | 0x20 : kContentObtained;
        EXPECT_EQ(CanBuyShopRow(*record, kRow), c.offered) << c.name;
    }
    database->shopRewards[0][0] = 5;
    record->counters.points = 99;
    EXPECT_EQ(CanBuyShopRow(*record, kRow), 0) << "not affordable";
    // Takes no record: whether a row sells only once follows from its reward kind in the database.
    EXPECT_EQ(IsSingleShopRow(kRow), 1);
    database->shopRewards[0][0] = 4;
    EXPECT_EQ(IsSingleShopRow(kRow), 0);
}

TEST_F(ProgressEvaluationTest, ClearedStagesOpenCollectionsAndPlayModes) {
    // 0xFFFF stands for no stage. A row left at zero would name stage 0, which is cleared below,
    // and would open as well.
    for (auto& row : database->file12856Table2) row.fill(0xFF);
    // The two ids of a pair are judged separately: 60 is not cleared and leaves flag 0 closed,
    // while 61 is cleared and opens flag 1.
    PutU16(&database->file12856Table1[5][0], 60);
    PutU16(&database->file12856Table1[5][2], 61);
    PutU16(&database->file12856Table2[7][0], 61);
    SContentFlags& flags = record->contentFlags;
    std::memset(flags.pairs, 0, sizeof(flags.pairs));
    std::memset(flags.table81, 0, sizeof(flags.table81));
    flags.stageEntries[61][0] = kStageClearedBit;
    flags.stageEntries[0][0] = kStageClearedBit;
    flags.playModes[1] = 0;
    flags.playModes[6] = 0;
    flags.playModes[13] = 0;

    EvaluateClearedStageCollections(*record);
    EvaluateModeUnlocks(*record);
    EXPECT_EQ(flags.pairs[5][0], 0);
    EXPECT_TRUE(IsContentAvailable(flags.pairs[5][1]));
    EXPECT_TRUE(IsContentAvailable(flags.table81[7]));
    EXPECT_EQ(flags.playModes[1], kContentObtained) << "opened without the new bit";
    EXPECT_EQ(flags.playModes[6], kContentObtained);
    EXPECT_EQ(flags.playModes[13], 0) << "stage 18 not cleared";
}

TEST_F(ProgressEvaluationTest, StagesLockByModeAvailabilityAndClearing) {
    struct SCase {
        std::uint32_t mode;
        std::uint32_t stage;
        std::uint8_t flag;
        std::uint8_t modeByte;
        int locked;
    };
    // Mode 0 asks only for an available stage, while mode 1 also wants it cleared. A mode byte of
    // 1 locks the stage for mode 0, mode 2 stays locked on a cleared stage with mode byte 0, and
    // stage 499 is locked because it is past the table.
    const SCase cases[] = {
        {0, 70, kContentObtained, 0, 0},  {0, 70, 0, 0, 1},
        {1, 70, kContentObtained, 0, 1},  {1, 70, kContentObtained | kStageClearedBit, 0, 0},
        {0, 70, kContentObtained, 1, 1},  {2, 70, kContentObtained | kStageClearedBit, 0, 1},
        {0, 499, kContentObtained, 0, 1},
    };
    for (const SCase& c : cases) {
        // The case with stage 499 has no flag and no battle row, so writing its values would run
        // past both arrays.
        if (c.stage < kStageRowCount) {
            record->contentFlags.stageEntries[c.stage][0] = c.flag;
            database->battleRows[c.stage].bytes0[0] = c.modeByte;
        }
        EXPECT_EQ(IsStageLocked(*record, c.mode, c.stage), c.locked) << c.mode << " " << int{c.flag};
    }
}

TEST_F(ProgressEvaluationTest, LoadingPicturesFollowTheCharacterOnceTheFlagIsSet) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    PickLoadingPictureIds(*record, 4, &first, &second);
    EXPECT_EQ(first, 3208u);
    EXPECT_EQ(second, 3209u);

    record->FlagWord() |= 0x800;
    PickLoadingPictureIds(*record, 4, &first, &second);
    // Every character has a block of seven ids starting at 3203: character 4 gives 3203 + 7 * 4 +
    // 5 = 3236. Character 40 below falls back to the default 3208.
    EXPECT_EQ(first, 3203u + 28 + 5);
    PickLoadingPictureIds(*record, 40, &first, &second);
    EXPECT_EQ(first, 3208u);

    // Character 37 draws among the characters open in play mode 1; one candidate needs no draw.
    for (CCharacterProgress& character : record->characters) character.modeFlags[1] = 0;
    // With character 6 as the only candidate the draw has one outcome, 3203 + 42 + 5 = 3250, so
    // the test does not depend on chance.
    record->characters[6].modeFlags[1] = kContentObtained;
    PickLoadingPictureIds(*record, 37, &first, &second);
    EXPECT_EQ(first, 3203u + 42 + 5);
    EXPECT_EQ(second, 3203u + 42 + 6);
    record->contentFlags.stageEntries[21][0] = kStageClearedBit;
    PickLoadingPictureIds(*record, 37, &first, &second);
    EXPECT_EQ(first, 3202u);
}

TEST_F(ProgressEvaluationTest, KeyRewardsTakeTheOwnedEntriesOfOpenCharacters) {
    // Three entries qualify for three separate reasons: 2 by its character row, 8 by the stage
    // passed to the call, 40 by a counter of its own. Entries 3 and 41 have no reason and must
    // stay closed.
    database->characterRows[2].initiallyAvailable = 1;
    database->characterRows[8].openingStageRow = 90;
    record->collections.keys[40].counters[5] = 1;
    for (SCollectionOwned& owned : record->collections.owned) owned.flags = 0;

    EvaluateKeyRewards(*record, 90);
    const auto owned = [this](std::uint32_t index) {
        return (record->collections.owned[index].flags & 3) != 0;
    };
    EXPECT_TRUE(owned(2)) << "initially available";
    EXPECT_TRUE(owned(8)) << "opened by the battle's stage";
    EXPECT_TRUE(owned(40)) << "counter at 12";
    EXPECT_FALSE(owned(41));
    EXPECT_FALSE(owned(3));
}

TEST_F(ProgressEvaluationTest, FrozenRecordsMarkNoEntries) {
    database->file12853Table1[5][0] = 1;
    database->file12853Table1[5][1] = 1;
    record->contentFlags.entryTable[5] = 0;
    record->battle.progressFlags |= kProgressFlagFrozenUnlocks;
    EXPECT_EQ(MarkEntryObtained(*record, 5), 0);
    record->battle.progressFlags = 0;
    // The call returns the resulting flag byte of the entry; 0 stands for both a refused grant and
    // an entry past the table.
    EXPECT_TRUE(IsContentAvailable(MarkEntryObtained(*record, 5)));
    EXPECT_EQ(MarkEntryObtained(*record, 67), 0) << "outside the table";
}

TEST_F(ProgressEvaluationTest, SummariesFollowTheirCategories) {
    SContentFlags& flags = record->contentFlags;
    std::memset(flags.summaries, 0, sizeof(flags.summaries));
    std::memset(flags.pairs, 0, sizeof(flags.pairs));
    std::memset(flags.table81, 0, sizeof(flags.table81));
    flags.playModes[4] = 0;
    EvaluateSummaryFlags(*record);
    EXPECT_EQ(flags.summaries[1], 0);
    EXPECT_EQ(flags.playModes[4], 0);

    // A single provided flag in the last row of the table is enough for summary 1, which in turn
    // opens play mode 4.
    flags.table81[80] = kContentProvided;
    EvaluateSummaryFlags(*record);
    EXPECT_TRUE(IsContentAvailable(flags.summaries[1]));
    EXPECT_TRUE(IsContentAvailable(flags.playModes[4]));
}

TEST_F(ProgressEvaluationTest, CompleteCategoriesOpenTheirUnlockRows) {
    // Byte 0 at zero takes a row out of the count. Only row 2 is then left, and its byte 1 points
    // to flag 3 of `table80`, so that one flag completes the category.
    for (auto& row : database->file12856Table4) row[0] = 0;
    database->file12856Table4[2][0] = 1;
    database->file12856Table4[2][1] = 3;
    SContentFlags& flags = record->contentFlags;
    flags.table80[3] = 0;
    std::memset(flags.conditionGroups, 0, sizeof(flags.conditionGroups));
    std::memset(&flags.unlockRows[203], 0, 3);

    EvaluateCompletionUnlocks(*record);
    EXPECT_EQ(flags.unlockRows[203], 0);
    EXPECT_TRUE(IsContentAvailable(flags.unlockRows[204])) << "a gallery without rows is complete";
    EXPECT_EQ(flags.unlockRows[205], 0);

    flags.table80[3] = kContentObtained;
    // Row 203 follows `table80` and row 205 the condition groups. Both categories are completed
    // here, so the frozen bit is the only thing that still holds the rows back in the next call.
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group)
        std::memset(flags.conditionGroups[group], kContentObtained, kConditionGroupFlags);
    record->battle.progressFlags |= kProgressFlagFrozenUnlocks;
    EvaluateCompletionUnlocks(*record);
    EXPECT_EQ(flags.unlockRows[203], 0) << "frozen";
    record->battle.progressFlags = 0;
    EvaluateCompletionUnlocks(*record);
    EXPECT_TRUE(IsContentAvailable(flags.unlockRows[203]));
    EXPECT_TRUE(IsContentAvailable(flags.unlockRows[205]));
}

TEST_F(ProgressEvaluationTest, CompletionRaisesItsAchievements) {
    // The achievement flags live in the manager, so it has to exist before the evaluation can
    // raise them.
    CGameSystemManager* manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    SContentFlags& flags = record->contentFlags;
    std::memset(flags.pairs, 0, sizeof(flags.pairs));
    std::memset(flags.table81, 0, sizeof(flags.table81));
    std::memset(manager->achievementFlags, 0, sizeof(manager->achievementFlags));
    // 156 counted flags: 75 pairs with one flag each and the 81-row table.
    std::memset(flags.table81, kContentObtained, 39);
    // 39 of 156 is exactly 25 percent, enough for achievement 13. Achievement 14 waits until the
    // summary reaches 100.
    EXPECT_EQ(EvaluateSummaryFlags(*record), 25u);
    EXPECT_EQ(manager->achievementFlags[13], 1);
    EXPECT_EQ(manager->achievementFlags[14], 0);
    std::memset(flags.table81, kContentObtained, 81);
    for (auto& pair : flags.pairs) pair[0] = kContentObtained;
    EXPECT_EQ(EvaluateSummaryFlags(*record), 100u);
    EXPECT_EQ(manager->achievementFlags[14], 1);
    // The manager is global and would otherwise stay alive into the next test.
    ReleaseGameSystemManager();
}

}  // namespace
