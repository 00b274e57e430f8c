/*
 * Checks how a character's progress turns experience, growth points, items and skills into levels,
 * stats, flags and prices, with expected numbers worked out from a small hand-filled parameter
 * database. The fixture fills the tables before it calls Init, because Init already derives values
 * from them. The tests then change the record or a few table rows and compare return values and
 * stored fields. Tests that involve achievements or held items also create the global manager or
 * progress record and release it at their end, since the methods reach these without being passed
 * them.
 */
#include "game/data/character_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr std::uint8_t kEntry = 5;
constexpr std::uint32_t kCharacter = 3;
constexpr std::uint32_t kGrowthKey = 4;
constexpr std::uint16_t kNone = 0xFFFF;
// Item groups of the fixture: slot groups 10 and 11 of track 0, 20 of slot counter 0, 21 of the extra
// counter, 12 of a growth reward. Item 7 is a growth material, item 8 is not.
constexpr std::uint8_t kMaterial = 7;
constexpr std::uint8_t kTreasure = 8;

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// A character (entry 5, character 3) with a level table of 100 experience per level, base values from
// (1000, 100, 40) at level 0 to (2000, 300, 240) at level 49, and a growth row whose track 0 has two slots
// per tier, of maxima 10 and 5.
class CharacterProgressTest : public CSampleDatabaseFixture {
protected:
    CharacterProgressTest() : CSampleDatabaseFixture("chr_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase& db = *database;
        // Reaching level n takes 100 x n experience in total. The pair holds the full and the
        // discounted price of that level, and 255 means that the level brings no skill bit.
        for (std::uint32_t level = 0; level < 100; ++level) {
            db.levelRows[level] = {100 * level, {1000 + level, 500 + level}, 255};
        }
        db.levelRows[3].skillBit = 4;
        db.levelRows[60].skillBit = 9;
        db.entryRows[kEntry].character = kCharacter;
        // The fields are value 0, the start of derivedValueA, values 1 and 2, and the start of the
        // skill capacity. The second row holds the same fields at level 49; its 3 and 6 are the
        // upper limits of the derived ones.
        db.characterRows[kCharacter].levels[0] = {1000, 1, 100, 40, 2};
        db.characterRows[kCharacter].levels[1] = {2000, 3, 300, 240, 6};
        db.characterRows[kCharacter].baseCharacter = kCharacter;

        for (auto& row : db.growthKeyRows) row[5] = row[6] = 255;
        db.growthKeyRows[kGrowthKey][5] = kCharacter;
        GrowthRow& growth = db.growthRows[kGrowthKey];
        for (SGrowthPair* track : {growth.track1, growth.track2, growth.track3, growth.track5}) {
            for (int i = 0; i < 15; ++i) track[i] = {kNone, 0};
        }
        for (SGrowthPair& pair : growth.track4) pair = {kNone, 0};
        // Slot s of tier t lies at index 3 x t + s. The third slot of a tier stays undefined,
        // which the point tests use as a slot that refuses points. The record's track0 is measured
        // against this track1.
        for (int tier = 0; tier < 5; ++tier) {
            growth.track1[3 * tier] = {10, 10};
            growth.track1[3 * tier + 1] = {11, 5};
        }
        std::uint8_t* limit = db.growthLimitRows[kGrowthKey].data();
        // An entry has four bytes, the group at +0 and the maximum at +2. Entry 12 belongs to the
        // extra counter, the ones before it to the slot counters.
        for (int i = 0; i < 13; ++i) Put16(limit + 4 * i, kNone);
        // With no slot counter defined every counter would count as full and lift the cap at once.
        SetLimit(0, 20, 3);
        // Completing tier t adds 100 x (t + 1) to a stat, so a finished track is worth 100 + 200 +
        // 300 + 400 + 500 = 1500.
        for (std::uint32_t tier = 0; tier < 5; ++tier) {
            for (std::uint32_t stat = 0; stat < 3; ++stat)
                Put16(&db.file12854Table7[tier][2 * stat], 100 * (tier + 1));
        }

        for (auto& group : db.file12854Table2)
            std::fill(std::begin(group), std::end(group), std::int16_t{-1});
        SetGroup(10, kMaterial);
        SetGroup(11, kTreasure);
        SetGroup(20, kMaterial);
        SetGroup(21, kTreasure);
        SetGroup(12, kMaterial);
        // Byte 2 decides whether held items may be spent on growth, and 0 allows it.
        for (auto& item : db.file12854Table1) item[2] = 1;
        db.file12854Table1[kMaterial][2] = 0;
        for (auto& reward : db.file12854Table5) reward[3] = 255;

        // Init runs last because it derives level values, tiers and flags from the tables above.
        // The test of Recalculate begins by checking what this call left behind.
        record = std::make_unique<CCharacterProgress>();
        record->Init(kEntry);
    }

    void SetGroup(std::uint32_t group, std::int16_t item) {
        database->file12854Table2[group][0] = item;
        database->file12854Table2[group][1] = -1;
    }

    void SetLimit(std::uint32_t index, std::uint16_t group, std::uint16_t maximum) {
        std::uint8_t* limit = database->growthLimitRows[kGrowthKey].data();
        Put16(limit + 4 * index, group);
        Put16(limit + 4 * index + 2, maximum);
    }

    std::unique_ptr<CCharacterProgress> record;
};

TEST_F(CharacterProgressTest, ExperienceStopsAtTheCapLevelsThreshold) {
    struct SCase {
        std::uint8_t capFlag;
        std::uint32_t amount;
        std::uint32_t experience;
        std::uint32_t level;
        int rose;
    };
    // With one level per 100 experience, 250 gives level 2, while 99 stays at level 0 and reports
    // no rise. A capFlag of 1 or 2 moves the cap from level 49 to 99. The last amount is the
    // largest 32-bit value and still ends at exactly 9900.
    const SCase cases[] = {
        {0, 0, 0, 0, 0},          {0, 250, 250, 2, 1},      {0, 99, 99, 0, 0},
        {0, 100000, 4900, 49, 1}, {1, 100000, 9900, 99, 1}, {2, 0xFFFFFFFF, 9900, 99, 1},
    };
    for (const SCase& c : cases) {
        record->Init(kEntry);
        record->capFlag = c.capFlag;
        EXPECT_EQ(record->AddExperience(c.amount), c.rose) << c.amount;
        EXPECT_EQ(record->experience, c.experience) << c.amount;
        EXPECT_EQ(record->level, c.level) << c.amount;
    }
    record->Init(kEntry);
    record->AddExperience(100000);
    EXPECT_EQ(record->AddExperience(5000), 0) << "at the cap nothing more counts";
    EXPECT_EQ(record->experience, 4900u);
    EXPECT_EQ(record->GetLevelProgress(), 0u);
    EXPECT_TRUE(IsContentAvailable(record->levelFlag)) << "level 49 obtains flag 160";
}

TEST_F(CharacterProgressTest, BaseValuesMoveTowardsTheLiftedCeilingsOnlyFromLevel50) {
    struct SCase {
        std::uint8_t capFlag;
        std::uint32_t level;
        std::uint16_t values[3];
    };
    // Up to level 49 the values run in a straight line and round down: level 25 gives 1000 + 1000
    // x 25 / 49 = 1510. With the cap lifted the way on to (6000, 600, 600) takes 50 more levels,
    // so level 50 gives 2000 + 4000 / 50 = 2080. Without the lift, level 80 keeps the values of
    // level 49.
    const SCase cases[] = {
        {0, 0, {1000, 100, 40}},   {0, 25, {1510, 202, 142}}, {0, 49, {2000, 300, 240}},
        {0, 80, {2000, 300, 240}}, {1, 49, {2000, 300, 240}}, {1, 50, {2080, 306, 247}},
        {1, 98, {5920, 594, 592}}, {1, 99, {6000, 600, 600}},
    };
    for (const SCase& c : cases) {
        record->capFlag = c.capFlag;
        std::uint16_t values[3] = {};
        record->ComputeLevelBaseValues(kCharacter, c.level, values);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], c.values[i]) << c.level << " value " << i;
        record->SetLevel(c.level);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(record->baseValues[i], c.values[i]) << c.level << " stored " << i;
    }
}

// The setters clamp from above only: 7 is kept although level 0 starts at 40. The ceilings are the
// level 49 values until the cap is lifted.
TEST_F(CharacterProgressTest, BaseValuesKeepToTheirCeilings) {
    record->SetBaseValue0(9000);
    record->SetBaseValue1(500);
    record->SetBaseValue2(7);
    EXPECT_EQ(record->baseValues[0], 2000);
    EXPECT_EQ(record->baseValues[1], 300);
    EXPECT_EQ(record->baseValues[2], 7);
    record->capFlag = 1;
    record->SetBaseValue0(9000);
    record->SetBaseValue1(9000);
    EXPECT_EQ(record->baseValues[0], 6000);
    EXPECT_EQ(record->baseValues[1], 600);
}

// Level rows up to the current level add their bits, and the rank is the highest set bit plus one,
// or 0 without bits. Bit 4 thus gives rank 5 and bit 9 gives rank 10. SetLevel itself accepts 70
// although the cap is not lifted.
TEST_F(CharacterProgressTest, LevelSkillBitsAndRank) {
    record->SetLevel(2);
    EXPECT_EQ(record->levelSkillBits, 0u);
    EXPECT_EQ(record->GetSkillRank(), 0u);
    record->SetLevel(3);
    EXPECT_EQ(record->levelSkillBits, 1u << 4);
    EXPECT_EQ(record->GetSkillRank(), 5u);
    record->SetLevel(70);
    EXPECT_EQ(record->levelSkillBits, (1u << 4) | (1u << 9));
    EXPECT_EQ(record->GetSkillRank(), 10u);
}

TEST_F(CharacterProgressTest, GrowthPointsFillASlotUpToItsMaximumAndReturnTheRest) {
    struct SCase {
        std::uint32_t tier;
        std::uint32_t slot;
        std::uint8_t before;
        std::uint32_t points;
        std::uint8_t after;
        std::uint32_t overflow;
    };
    // A slot at 8 with maximum 10 takes 2 of 5 points and returns 3. An undefined slot, tier 5 and
    // slot 3 return all the points, so the caller can pass them on.
    const SCase cases[] = {
        {0, 0, 8, 5, 10, 3}, {0, 0, 8, 2, 10, 0}, {0, 0, 0, 4, 4, 0},
        {4, 1, 4, 3, 5, 2},  {0, 2, 0, 6, 0, 6},  // a slot without a group takes nothing
        {5, 0, 0, 6, 0, 6},  {0, 3, 0, 6, 0, 6},  {0, 0, 200, 5, 10, 5},  // a loaded slot above its maximum
                                                                          // gives back only what was added
    };
    for (const SCase& c : cases) {
        std::memset(record->track0, 0, sizeof(record->track0));
        // Some cases lie outside the array on purpose, so the test may touch the slot only after
        // this check.
        if (c.tier < 5 && c.slot < 3) record->track0[c.tier][c.slot] = c.before;
        EXPECT_EQ(record->AddTrack0Points(c.tier, c.slot, c.points), c.overflow) << c.tier << "/" << c.slot;
        if (c.tier < 5 && c.slot < 3) {
            EXPECT_EQ(record->track0[c.tier][c.slot], c.after) << c.tier << "/" << c.slot;
        }
    }
    EXPECT_EQ(record->AddTrack3Points(3, 0, 9), 9u) << "track 3 has three tiers";

    // Counter 2 keeps 4 of 7 points and returns 3. Index 12 has a limit entry, but AddSlotPoints
    // refuses it. AddExtraPoints takes 5, then 1 more up to 6, and returns the other 4.
    SetLimit(2, 20, 4);
    SetLimit(12, 21, 6);
    EXPECT_EQ(record->AddSlotPoints(2, 7), 3u);
    EXPECT_EQ(record->slotCounters[2], 4);
    EXPECT_EQ(record->AddSlotPoints(12, 7), 7u);
    EXPECT_EQ(record->AddExtraPoints(5), 0u);
    EXPECT_EQ(record->AddExtraPoints(5), 4u);
    EXPECT_EQ(record->extraCounter, 6);
}

TEST_F(CharacterProgressTest, TiersAndStatsFollowTheFilledSlots) {
    struct SCase {
        std::uint32_t fullTiers;
        std::uint8_t partial[2];  // points in the first unfinished tier
        std::uint32_t tier;
        std::uint32_t stat;
    };
    // Increments 100..500; a tier's partial part is points x (increment / 2) / (10 + 5 - 1).
    const SCase cases[] = {
        {0, {0, 0}, 0, 0},           {0, {7, 0}, 0, 25},   {2, {5, 2}, 2, 375},
        {4, {10, 4}, 4, 1000 + 250}, {5, {0, 0}, 5, 1500},
    };
    for (const SCase& c : cases) {
        std::memset(record->track0, 0, sizeof(record->track0));
        for (std::uint32_t tier = 0; tier < c.fullTiers; ++tier) {
            record->track0[tier][0] = 10;
            record->track0[tier][1] = 5;
        }
        if (c.fullTiers < 5) {
            record->track0[c.fullTiers][0] = c.partial[0];
            record->track0[c.fullTiers][1] = c.partial[1];
        }
        EXPECT_EQ(record->GetTrack0Tier(), c.tier) << c.fullTiers;
        EXPECT_EQ(record->ComputeStat0(), c.stat) << c.fullTiers;
    }
    EXPECT_EQ(record->GetTrack3Tier(), 3u) << "a track without defined slots is complete";
    EXPECT_EQ(record->GetTrack1Tier(), 5u);
    EXPECT_EQ(record->ComputeStat1(), 400u) << "1,500 capped";

    // The last case left track 0 complete, so five increments of 1000 would make 5000; stat 0
    // stops at 4000, where stat 1 stopped at 400.
    for (std::uint32_t tier = 0; tier < 5; ++tier) Put16(&database->file12854Table7[tier][0], 1000);
    EXPECT_EQ(record->ComputeStat0(), 4000u);
}

TEST_F(CharacterProgressTest, RecalculateDerivesValuesFlagsAndTheLiftedCap) {
    EXPECT_EQ(record->derivedValueA, 3) << "tier 3 + 1, at most 3";
    EXPECT_EQ(record->skillCapacity, 6) << "tier 5 + 2, at most 6";
    EXPECT_EQ(record->unlockFlags[0], kContentObtained | kContentGranted);
    EXPECT_EQ(record->unlockFlags[1], kContentObtained | kContentGranted) << "no extra definition";
    EXPECT_EQ(record->capFlag, 0) << "slot counter 0 is not full";

    // Once the extra counter is defined, flag 125 depends on it, and it is still 0. The added 0x10
    // shows that taking the flag back leaves that other bit alone.
    SetLimit(12, 21, 6);
    record->slotCounters[0] = 3;
    record->unlockFlags[1] = kContentObtained | 0x10;
    // The manager has to exist before Recalculate, since the achievement is recorded in it. With
    // the argument 0 the lifted cap is marked new, whereas the flags from Init above are marked
    // granted.
    CGameSystemManager* manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    record->Recalculate(0);
    EXPECT_EQ(record->unlockFlags[1], 0x10) << "an unfilled extra counter takes flag 125 back";
    EXPECT_EQ(record->capFlag, kContentObtained | kContentNew);
    EXPECT_TRUE(record->IsCapLifted());
    EXPECT_EQ(manager->achievementFlags[28], 1) << "the lifted cap's achievement";
    ReleaseGameSystemManager();
}

TEST_F(CharacterProgressTest, BattleItemsFeedTheCurrentTiersAndEarnRewards) {
    auto battle = std::make_unique<CBattleProgress>();
    // Of 12 points, slot 0 of tier 0 takes 10 and the other 2 go to slot counter 0, not to the
    // tier that this call opens. An obtained item is not counted in points but fills its slot to
    // the maximum.
    battle->itemsUntyped[kMaterial] = 12;
    battle->itemsObtained[kTreasure] = 1;
    record->DistributeItemPoints(*battle);
    EXPECT_EQ(record->track0[0][0], 10);
    EXPECT_EQ(record->track0[0][1], 5) << "an obtained item fills its slot";
    EXPECT_EQ(record->slotCounters[0], 2) << "what the tier did not take goes to the slot counter";
    EXPECT_EQ(battle->itemsUntyped[kMaterial], 0);
    EXPECT_EQ(record->GetTrack0Tier(), 1u);

    SetLimit(12, 21, 6);
    // Tier 1 is now current and takes all 4, so the slot counter gets nothing. The treasure is
    // still marked as obtained from before.
    battle->itemsUntyped[kMaterial] = 4;
    record->DistributeItemPoints(*battle);
    EXPECT_EQ(record->track0[1][0], 4);
    EXPECT_EQ(record->slotCounters[0], 2);
    EXPECT_EQ(record->extraCounter, 6) << "the obtained item fills the extra counter";
    EXPECT_EQ(battle->itemsUntyped[kMaterial], 0);

    // Reward: three of the material earn costume slot 2.
    auto& reward = database->file12854Table5[0];
    // Bytes 0 and 1 hold the item group, byte 2 the needed count, byte 3 the character and byte 5
    // the costume slot. Two items earn nothing; three earn the slot and are used up.
    Put16(&reward[0], 12);
    reward[2] = 3;
    reward[3] = kCharacter;
    reward[4] = 0;
    reward[5] = 2;
    battle->itemsUntyped[kMaterial] = 2;
    record->GrantGrowthRewards(*battle, 1);
    EXPECT_EQ(record->costumeFlags[2], 0);
    battle->itemsUntyped[kMaterial] = 3;
    record->GrantGrowthRewards(*battle, 1);
    EXPECT_EQ(record->costumeFlags[2], kContentObtained | kContentGranted);
    EXPECT_EQ(battle->itemsUntyped[kMaterial], 0);
}

TEST_F(CharacterProgressTest, HeldItemsFeedGrowthAndTheLinkedCharacterFollows) {
    constexpr std::uint32_t kLinked = 4;
    database->characterRows[kCharacter].baseCharacter = kLinked;
    database->characterRows[kCharacter].entryRow = kEntry;
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord& progress = *GetProgressRecord();
    CCharacterProgress& own = progress.characters[kCharacter];
    EXPECT_EQ(own.CanSpendHeldItems(), 0);
    EXPECT_EQ(own.SpendHeldItems(), 0);

    // Unlike battle items, held ones go on into the tier that they open. The single treasure is
    // not used up, so it fills slot 1 of tier 0 and then slot 1 of tier 1.
    progress.collections.items[kMaterial].held = 17;
    progress.collections.items[kTreasure].held = 1;
    EXPECT_EQ(own.CanSpendHeldItems(), 1);
    EXPECT_EQ(own.SpendHeldItems(), 1);
    // Tier 0 takes 10, the slot counter 3, and the opened tier 1 the last 4.
    EXPECT_EQ(own.track0[0][0], 10);
    EXPECT_EQ(own.track0[0][1], 5);
    EXPECT_EQ(own.slotCounters[0], 3);
    EXPECT_EQ(own.track0[1][0], 4);
    EXPECT_EQ(own.track0[1][1], 5);
    EXPECT_EQ(progress.collections.items[kMaterial].held, 0);
    EXPECT_EQ(progress.collections.items[kTreasure].held, 1) << "only materials are spent";
    EXPECT_EQ(own.capFlag, kContentObtained | kContentNew) << "recalculated without granting";
    EXPECT_EQ(std::memcmp(progress.characters[kLinked].track0, own.track0, CCharacterProgress::kSize - 336),
              0);
    EXPECT_EQ(own.CanSpendHeldItems(), 0);
    EXPECT_EQ(own.SpendHeldItems(), 0);
    progress.Destroy();
}

TEST_F(CharacterProgressTest, APlacedSkillCannotBePlacedAgain) {
    // Skills 1 and 2 cost 4 of the capacity of 5, which leaves 1. Number 150 in slot 5 is neither
    // counted nor charged, and compacting drops it.
    const std::uint8_t costs[] = {0, 2, 2, 1, 2};
    for (std::uint32_t skill = 0; skill < 5; ++skill) database->file12864Table1[skill][2] = costs[skill];
    record->skillCapacity = 5;
    record->skillSlots[0] = 1;
    record->skillSlots[3] = 2;
    record->skillSlots[5] = 150;
    EXPECT_EQ(record->CountSkills(), 2u);
    EXPECT_EQ(record->GetFreeSkillCapacity(), 1);
    struct SCase {
        std::uint32_t slot;
        std::uint32_t skill;
        int placeable;
    };
    // Skill 1 is refused even in its own slot. Skill 3 costs 1 and fits; skill 4 costs 2 and does
    // not, unless it replaces skill 1 in slot 0, which gives back 2 and leaves 3 to spend.
    const SCase cases[] = {{1, 1, 0}, {0, 1, 0}, {1, 3, 1}, {1, 4, 0}, {0, 4, 1}, {1, 100, 0}};
    for (const SCase& c : cases) EXPECT_EQ(record->CanPlaceSkill(c.slot, c.skill), c.placeable) << c.skill;

    record->CompactSkillSlots();
    EXPECT_EQ(record->skillSlots[0], 1);
    EXPECT_EQ(record->skillSlots[1], 2);
    for (std::uint32_t slot = 2; slot < 32; ++slot) EXPECT_EQ(record->skillSlots[slot], 255);
}

TEST_F(CharacterProgressTest, SkillUsabilityByOwnerRankUnlocksAndCostume) {
    database->entryRows[kEntry].variantIds[0] = 20;
    database->entryRows[kEntry].variantIds[1] = 21;
    database->variantRows[20].byte7 = 4;
    database->variantRows[21].byte7 = 255;
    struct SCase {
        std::uint8_t owner;
        std::uint16_t text;
        std::uint8_t first;
        std::uint8_t second;
        std::uint8_t costume;  // requirement
        std::uint32_t rank;
        bool flag124;
        bool flag126;
        std::int32_t costumeSlot;
        std::uint32_t unitValue;
        int usable;
    };
    // A first condition of 3 needs a rank above 3 and a second condition of 3 a rank of at most 3,
    // so one number splits the ranks in two. As a first condition 12 asks for a rank above 12, but
    // with flag 126 it acts like 1 in both places: rank 2 passes the first and fails the second.
    // Number 21 depends on flag 124, and 255 means no condition.
    const SCase cases[] = {
        {3, 0, 255, 255, 255, 0, false, false, -1, 255, 1},
        {2, 0, 255, 255, 255, 0, false, false, -1, 255, 0},     // another character's
        {3, 2350, 255, 255, 255, 0, false, false, -1, 255, 0},  // no such skill text
        {3, 0, 21, 255, 255, 0, false, false, -1, 255, 0},
        {3, 0, 21, 255, 255, 0, true, false, -1, 255, 1},
        {3, 0, 255, 255, 4, 0, false, false, -1, 255, 1},  // the record's costume slot 0
        {3, 0, 255, 255, 5, 0, false, false, -1, 255, 0},
        {3, 0, 255, 255, 0, 0, false, false, 1, 255, 1},  // a slot without value reads 0
        {3, 0, 255, 255, 6, 0, false, false, -1, 6, 1},   // the unit's higher value
        {3, 0, 255, 255, 4, 0, false, false, -1, 3, 1},
        {3, 0, 3, 255, 255, 3, false, false, -1, 255, 0},
        {3, 0, 3, 255, 255, 4, false, false, -1, 255, 1},
        {3, 0, 12, 255, 255, 12, false, false, -1, 255, 0},
        {3, 0, 12, 255, 255, 13, false, false, -1, 255, 1},
        {3, 0, 12, 255, 255, 2, false, true, -1, 255, 1},
        {3, 0, 12, 255, 255, 1, false, true, -1, 255, 0},
        {3, 0, 255, 3, 255, 3, false, false, -1, 255, 1},
        {3, 0, 255, 3, 255, 4, false, false, -1, 255, 0},
        {3, 0, 255, 12, 255, 30, false, false, -1, 255, 1},  // no bound without flag 126
        {3, 0, 255, 12, 255, 1, false, true, -1, 255, 1},
        {3, 0, 255, 12, 255, 2, false, true, -1, 255, 0},
    };
    for (const SCase& c : cases) {
        std::uint8_t row[10] = {c.owner, 0, 0, 0, c.first, c.second, 0, c.costume, 0, 0};
        Put16(row + 2, c.text);
        // Sets the one bit that yields the wanted rank, such as bit 3 for rank 4. Rank 0 needs its
        // own branch because rank - 1 would wrap and make the shift undefined.
        record->levelSkillBits = c.rank == 0 ? 0 : 1u << (c.rank - 1);
        record->unlockFlags[0] = c.flag124 ? kContentObtained : 0;
        record->rewardFlag126 = c.flag126 ? kContentProvided : 0;
        EXPECT_EQ(record->IsSkillUsable(row, c.unitValue, 255, c.costumeSlot), c.usable)
            << "first " << int{c.first} << " second " << int{c.second} << " costume " << int{c.costume}
            << " rank " << c.rank;
    }
}

TEST_F(CharacterProgressTest, LevelPricesDiscountLevelsNearTheHighestAndTheEarnedPart) {
    struct SCase {
        std::uint32_t experience;
        std::uint32_t target;
        std::uint32_t highest;
        std::uint32_t price;
    };
    // Level 10: prices 1000 + i, discounted 500 + i for highest - 1 <= i <= highest (and 49).
    const SCase cases[] = {
        {1000, 10, 40, 0},
        {1000, 11, 40, 1011},
        {1050, 11, 40, 505},        // half of level 11 still to go
        {1000, 12, 12, 511 + 512},  // both discounted
        {1000, 13, 12, 511 + 512 + 1013},
        {1000, 12, 49, 1011 + 1012},
    };
    for (const SCase& c : cases) {
        record->Init(kEntry);
        record->AddExperience(c.experience);
        EXPECT_EQ(record->ComputeLevelPrice(c.target, c.highest), c.price)
            << c.experience << " to " << c.target;
    }
}

TEST_F(CharacterProgressTest, HighestLevelStopsAt49) {
    // The struct lets make_unique zero the array on the heap while all keeps its array type and
    // length.
    struct SCharacters {
        CCharacterProgress all[CCharacterProgress::kCount];
    };
    auto characters = std::make_unique<SCharacters>();
    auto& all = characters->all;
    EXPECT_EQ(CCharacterProgress::GetHighestLevel(all), 0u);
    all[10].level = 30;
    EXPECT_EQ(CCharacterProgress::GetHighestLevel(all), 30u);
    all[46].level = 60;
    EXPECT_EQ(CCharacterProgress::GetHighestLevel(all), 49u);
}

TEST_F(CharacterProgressTest, InitStartsANewGamesCharacter) {
    record->level = 7;
    record->Init(kEntry);
    EXPECT_EQ(record->entryRow, kEntry);
    EXPECT_EQ(record->level, 0);
    EXPECT_EQ(record->baseValues[0], 1000);
    EXPECT_EQ(record->costumeFlags[0], kContentObtained | kContentGranted);
    for (const std::uint8_t package : record->costumePackages) EXPECT_EQ(package, 255);
    for (const std::uint8_t skill : record->skillSlots) EXPECT_EQ(skill, 255);

    // The four spare bytes keep a write that runs slightly too far inside the buffer, where the
    // cursor check reports it. The final memcmp covers the whole object, so derived fields must
    // come back as well.
    std::uint8_t image[CCharacterProgress::kSize + 4] = {};
    std::uint8_t* out = image;
    record->Write(&out);
    EXPECT_EQ(out, image + CCharacterProgress::kSize);
    CCharacterProgress copy{};
    const std::uint8_t* in = image;
    copy.Read(&in);
    EXPECT_EQ(std::memcmp(&copy, record.get(), sizeof(copy)), 0);
}

TEST_F(CharacterProgressTest, SyncLinkedTakesTheSourcesGrowth) {
    // 1234 experience puts the source at level 12, and its full tier 0 must put the record at tier
    // 1 after the copy. A null source leaves the experience as it was.
    CCharacterProgress source{};
    source.Init(kEntry);
    source.AddExperience(1234);
    source.track0[0][0] = 10;
    source.track0[0][1] = 5;
    source.skillSlots[0] = 3;
    source.extraCounter = 2;
    record->SyncLinked(&source);
    EXPECT_EQ(record->experience, 1234u);
    EXPECT_EQ(record->level, 12);
    EXPECT_EQ(std::memcmp(record->skillSlots, source.skillSlots, CCharacterProgress::kSize - 224), 0);
    EXPECT_EQ(record->GetTrack0Tier(), 1u);
    record->SyncLinked(nullptr);
    EXPECT_EQ(record->experience, 1234u);
}

}  // namespace
