/*
 * Follows the battle section of the progress record from the players' set-up, through defeats,
 * downs and gained experience, to the merging of its results into the permanent record, and also
 * covers grades, arena rolls and the return of a suspended battle. The base fixture gives stage 5
 * round parameters, so a wanted criterion level is reached by writing one of five values. Tests
 * fill the section, call one operation and compare the section with the record or with the roster,
 * mission, manager and HUD objects around it. Those objects are reached through global pointers,
 * so what a test creates or lends has to be taken back and released in order. A second fixture
 * adds costumes, an online peer and a held snapshot.
 */
#include "game/data/battle_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_session.h"
#include "tests/game/data/evaluation_fixture.h"
#include "tests/support/roster_fixture.h"
#include "ui/battle/hud_unit_icon_widget.h"

namespace {

constexpr std::uint16_t kStage = 5;
// The fixture's entry row i plays character i; set-up entry rows are 37 after a reset.
constexpr std::uint32_t kPlayerCharacter = 37;
// Byte offset within the record's perRunState of the local player's number. With the network flag
// set, that number and not the second-player flag decides who counts as active.
constexpr std::uint32_t kLocalPlayerAt = 20;

// Level thresholds of kind 0 at 100 %: values 100, 80, 60, 40 reach levels 0..3, 0 reaches 4.
constexpr std::uint16_t kThresholds[4] = {100, 80, 60, 40};
// Indexed by the wanted level. It fits criterion kind 0 with tuning value 4 at 100; a test that
// changes the kinds or the tuning has to give its own values.
constexpr std::uint32_t kValueForLevel[5] = {100, 80, 60, 40, 0};

// The game's generator: the next state, and the draw of bits 16..23 that the arena roll compares.
std::uint32_t NextDraw(std::uint32_t& state) {
    // The unsigned product wraps at 32 bits, which the sequence relies on. Seed 1 becomes
    // 1103527590, or 0x41C67EA6, and its bits 16 to 23 give 0xC6 = 198. This must stay in step
    // with the generator behind RandomState, or the seeds picked in the arena test would lead to
    // other draws.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0xFF;
}

// The officer's unit is the unit of its own squad's leader controller.
void GiveUnit(COfficer& officer, CSquad& squad, CUnitController& controller) {
    // Stores pointers from officer to squad to controller and nothing more. The caller sets
    // controller.unit itself and keeps all the objects alive while the officer is in use.
    squad.members[0] = &controller;
    officer.ownSquad = &squad;
}

// Stage 5 with known thresholds, a reset battle on difficulty 1 and helpers for the global roster
// and mission. Battle().players[0].character is the copy played in battle, Permanent() the lasting
// record of the same character; many tests turn on which of the two changes.
class BattleProgressTest : public CEvaluationFixture {
protected:
    BattleProgressTest() : CEvaluationFixture("battle_progress_") {}

    void SetUp() override {
        CEvaluationFixture::SetUp();
        if (HasFatalFailure()) return;
        // A level takes 100 experience, so level n begins at n * 100 and 250 points mean level 2.
        // No level brings a skill bit.
        for (std::uint32_t level = 0; level < std::size(database->levelRows); ++level) {
            database->levelRows[level].experience = level * 100;
            database->levelRows[level].skillBit = kNone;
        }
        // These tuning values are percentages. At 100, values 1 and 4 leave the thresholds as
        // written, and value 32 yields no top-grade bonus.
        database->file12849Table8[1] = 100;
        database->file12849Table8[4] = 100;
        database->file12849Table8[32] = 100;
        for (std::uint32_t i = 0; i < CCharacterProgress::kCount; ++i)
            database->characterRows[i].value30 = static_cast<std::uint16_t>(i);
        BattleRow& row = Stage();
        // With no score group there are no criterion scores, and experience gained during battle
        // is not blocked. Tests that need a group set one.
        row.scoreGroup = kNone;
        for (std::uint32_t level = 0; level < 4; ++level) {
            for (std::uint32_t position = 0; position < 3; ++position)
                row.criterionThresholds[level][position] = kThresholds[level];
        }
        // The record was made before these levels existed.
        Permanent().ResetLevel(0);
        // The stage and difficulty are written after the reset so that they hold whatever values
        // it leaves in the section.
        ASSERT_EQ(Battle().Reset(), 1);
        Battle().setup.stageEntry = kStage;
        Battle().difficulty = 1;
    }

    // Officers and player entries are lent, not owned by the roster, so they are taken back before
    // it is released. The HUD widget of a test lives on that test's stack and is gone by now,
    // which is why the global pointer to it is cleared.
    void TearDown() override {
        DestroyBattleMission();
        TakeBackLent();
        ReleaseBattleRoster();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
        SetHudUnitIconWidget(nullptr);
        CEvaluationFixture::TearDown();
    }

    CBattleProgress& Battle() { return record->battle; }
    BattleRow& Stage() { return database->battleRows[kStage]; }
    CCharacterProgress& Permanent() { return record->characters[kPlayerCharacter]; }
    std::uint8_t* StageEntry() { return record->contentFlags.stageEntries[kStage]; }

    // Game mode 2 is the arena, and variant 32 keeps the stage's own criteria there. The level
    // byte has offset 7131 in the section and the array starts at 7104, so its index is 27.
    void SetArenaLevel(std::uint8_t level) {
        Battle().setup.gameMode = 2;
        Battle().arenaVariant = 32;
        Battle().bytes7104[7131 - 7104] = level;
    }

    // A roster of the given officers; player 0's entry names the first.
    CBattleRoster& MakeRoster(std::vector<COfficer>& officers) {
        CBattleRoster* roster = CreateTestRoster(GetPool(5));
        // A non-fatal check, because the ASSERT macros can be used just in functions that return
        // void.
        EXPECT_NE(roster, nullptr);
        LendOfficers(*roster, officers);
        // Points into the caller's vector, which therefore must not grow or go away while the
        // roster uses this entry.
        playerEntry.officer = officers.data();
        LendPlayers(*roster, std::span(&playerEntry, 1));
        return *roster;
    }

    CBattleMission& MakeMission() {
        CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
        EXPECT_NE(mission, nullptr);
        return *mission;
    }

    CBattlePlayer playerEntry;
};

// A level counts 5 minus itself, the three are added and divided by 3, and the grade is 5 minus
// that quotient. Levels 0, 2, 4 give 5 + 3 + 1 = 9, 9 / 3 = 3, grade 2. The division drops its
// remainder, so 0, 0, 1 gives 14 / 3 = 4 and already costs a grade.
TEST_F(BattleProgressTest, GradeComesFromTheThreeCriterionLevels) {
    struct SCase {
        std::uint32_t levels[3];
        std::uint32_t grade;
    };
    const SCase cases[] = {{{0, 0, 0}, 0}, {{4, 4, 4}, 4}, {{0, 2, 4}, 2},
                           {{1, 1, 1}, 1}, {{0, 0, 1}, 1}, {{3, 3, 4}, 4}};
    for (const SCase& c : cases) {
        for (std::uint32_t position = 0; position < 3; ++position) {
            Battle().players[0].criterionValues[position] = kValueForLevel[c.levels[position]];
            EXPECT_EQ(Battle().ComputeCriterionLevel(0, position), c.levels[position]);
        }
        EXPECT_EQ(Battle().ComputeGrade(0), c.grade) << c.levels[0] << c.levels[1] << c.levels[2];
    }
}

// With 100 defeats the criteria reach level 0, and still difficulty 0 or the noLevel0 byte holds
// the grade at 1 and records that in the block's floor flag.
TEST_F(BattleProgressTest, DifficultyZeroOrTheNoLevel0ByteMakesGrade0Impossible) {
    CBattleMission& mission = MakeMission();
    // The clock keeps whole seconds and drops the fraction, so 75.9 is stored as 75.
    mission.missionTimer = 75.9f;
    struct SCase {
        std::uint8_t difficulty;
        std::uint8_t noLevel0;
        std::uint32_t grade;
        std::uint32_t flag;
    };
    const SCase cases[] = {{1, 0, 0, 0}, {0, 0, 1, 1}, {2, 1, 1, 1}};
    for (const SCase& c : cases) {
        // RefreshGrade marks the values as final, and final values are not taken again. Without
        // clearing the flag, the second row would test what the first one left.
        Battle().progressFlags = 0;
        Battle().players[0].flags = 0;
        Battle().players[0].enemiesDefeated = 100;
        Battle().difficulty = c.difficulty;
        Battle().noLevel0 = c.noLevel0;
        Battle().RefreshGrade(1, 0);
        EXPECT_EQ(Battle().clock, 75u);
        EXPECT_EQ(Battle().players[0].criterionValues[0], 100u);
        EXPECT_EQ(Battle().ComputeGrade(0), c.grade);
        EXPECT_EQ(Battle().players[0].flags & kBlockFlagFloorRaised, c.flag);
        EXPECT_NE(Battle().progressFlags & kProgressFlagGradeFinal, 0u);
    }
    // Final values no longer change.
    Battle().players[0].enemiesDefeated = 5;
    mission.missionTimer = 300.0f;
    Battle().RefreshGrade(1, 0);
    EXPECT_EQ(Battle().players[0].criterionValues[0], 100u);
    EXPECT_EQ(Battle().clock, 75u);
}

// Kinds 0 and 3 want high values and scale their thresholds by a percentage: at 200 percent 100
// becomes 200, so 199 falls to level 1. Kinds 1 and 2 want low values; kind 1 multiplies its
// thresholds by 100, so 1000 still reaches level 0 and 1001 does not, while kind 2 takes them as
// they are, so 25 lies between 20 and 30 and gives level 2.
TEST_F(BattleProgressTest, CriterionLevelsByKindAndThreshold) {
    struct SCase {
        std::uint8_t kind;
        std::uint16_t thresholds[4];
        std::int32_t tuning;  // tuning value 4 for kind 0, 1 for kind 3
        std::uint32_t value;
        std::uint32_t level;
    };
    const SCase cases[] = {
        {0, {100, 80, 60, 40}, 200, 200, 0}, {0, {100, 80, 60, 40}, 200, 199, 1},
        {0, {100, 80, 60, 40}, 200, 80, 3},  {0, {100, 80, 60, 40}, 200, 79, 4},
        {1, {10, 20, 30, 40}, 0, 1000, 0},   {1, {10, 20, 30, 40}, 0, 1001, 1},
        {1, {10, 20, 30, 40}, 0, 4000, 3},   {1, {10, 20, 30, 40}, 0, 4001, 4},
        {2, {10, 20, 30, 40}, 0, 10, 0},     {2, {10, 20, 30, 40}, 0, 25, 2},
        {2, {10, 20, 30, 40}, 0, 41, 4},     {3, {100, 80, 60, 40}, 50, 50, 0},
        {3, {100, 80, 60, 40}, 50, 45, 1},   {3, {100, 80, 60, 40}, 50, 19, 4},
    };
    for (const SCase& c : cases) {
        Stage().criterionKinds[0] = c.kind;
        for (std::uint32_t level = 0; level < 4; ++level)
            Stage().criterionThresholds[level][0] = c.thresholds[level];
        // Kinds 1 and 2 use no percentage, so the 0 written for their rows does not change their
        // levels.
        database->file12849Table8[c.kind == 0 ? 4 : 1] = c.tuning;
        EXPECT_EQ(Battle().ComputeCriterionLevel(0, 0, &c.value), c.level)
            << "kind " << int{c.kind} << " value " << c.value;
    }
    Stage().criterionKinds[0] = 2;
    // The lookup by kind finds the position that has the kind, here position 0. Kind 1 is at none
    // of the three positions, which the last check expects to be answered with kNoLevel.
    EXPECT_EQ(Battle().ComputeCriterionLevelByKind(0, 2), Battle().ComputeCriterionLevel(0, 0));
    EXPECT_EQ(Battle().GetCriterionName(0), GetSystemText(134));
    EXPECT_EQ(Battle().GetCriterionName(1), GetSystemText(128));
    EXPECT_EQ(Battle().GetCriterionName(3), GetSystemText(128));
    EXPECT_EQ(Battle().ComputeCriterionLevelByKind(0, 1), CBattleProgress::kNoLevel);
}

// Outside variant 32 the arena ignores the stage's kinds and uses 0, 3 and 1 for the three
// positions, with thresholds from a reward table in place of the stage row.
TEST_F(BattleProgressTest, ArenaCriteriaAreFixedAndMeasuredAgainstRewardValues) {
    Stage().criterionKinds[0] = 2;
    Stage().criterionKinds[1] = 2;
    Stage().criterionKinds[2] = 2;
    SetArenaLevel(1);
    EXPECT_EQ(Battle().GetCriterionKind(0), 2u) << "variant 32 keeps the stage's criteria";
    Battle().arenaSelector = 60;
    Battle().arenaVariant = 3;
    EXPECT_EQ(Battle().GetCriterionKind(0), 0u);
    EXPECT_EQ(Battle().GetCriterionKind(1), 3u);
    EXPECT_EQ(Battle().GetCriterionKind(2), 1u);
    // Kind 0 of variant 3 reads row 3 of 12910/1 at +0, column = the level; kind 1 at +16, scaled by 100.
    PutS32(&database->file12910Table1[3][4 * 2], 70);
    PutS32(&database->file12910Table1[3][16 + 4 * 2], 9);
    database->file12849Table8[4] = 150;
    // Level 2 is the third 32-bit column, at byte 4 * 2. Position 0 is kind 0, so its 70 is scaled
    // by 150 percent to 105; position 2 is kind 1, so its 9 is multiplied by 100.
    EXPECT_EQ(Battle().GetCriterionThreshold(0, 2), 105);
    EXPECT_EQ(Battle().GetCriterionThreshold(2, 2), 900);
}

// Kind 1 scores 10 for each second under 1,200, so a clock of 1199 gives 10 and 1200 gives 0. Kind
// 0 scores 10 per defeat up to 99,999. Kind 2 scores what is left of 10,000. A value beyond its
// limit scores 0 and does not wrap below it.
TEST_F(BattleProgressTest, CriterionScoresByKind) {
    Stage().scoreGroup = 2;
    Stage().criterionKinds[0] = 1;
    Stage().criterionKinds[1] = 0;
    Stage().criterionKinds[2] = 2;
    struct SCase {
        std::uint32_t clock;
        std::uint32_t defeats;
        std::uint32_t value516;
        std::uint32_t scores[3];
    };
    const SCase cases[] = {{1199, 10, 9999, {10, 100, 1}},
                           {1200, 9999, 10000, {0, 99990, 0}},
                           {5000, 20000, 12000, {0, 99999, 0}},
                           {0, 0, 0, {12000, 0, 10000}}};
    for (const SCase& c : cases) {
        Battle().clock = c.clock;
        Battle().players[0].enemiesDefeated = c.defeats;
        Battle().players[0].criterionKind2Value = c.value516;
        Battle().ComputeCriterionScores();
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Battle().criterionScores[i], c.scores[i]) << c.clock;
    }
    Stage().scoreGroup = kNone;
    Battle().ComputeCriterionScores();
    EXPECT_EQ(Battle().criterionScores[1], 0u) << "no score group, no scores";
}

// The stage row holds tens of experience per difficulty, so 100 means 1,000, and its rank byte 20
// means recommended level 19. One to five levels below that add 20 percent, six levels add 50. The
// network bonus of 20 percent is added, not multiplied: 1,000 + 500 + 200 = 1,700 for level 13.
TEST_F(BattleProgressTest, ExperienceRewardByLevelBelowTheRecommendedOne) {
    Stage().baseExperience[1] = 100;
    Stage().bytes88[6] = 20;
    struct SCase {
        std::uint8_t level;
        bool network;
        std::uint32_t reward;
    };
    const SCase cases[] = {{13, false, 1500}, {14, false, 1200}, {18, false, 1200}, {19, false, 1000},
                           {40, false, 1000}, {19, true, 1200},  {13, true, 1700}};
    for (const SCase& c : cases) {
        Permanent().level = c.level;
        Battle().progressFlags = c.network ? kProgressFlagNetwork : 0;
        EXPECT_EQ(Battle().ComputeExperienceReward(0), c.reward) << int{c.level} << " network " << c.network;
    }
}

// The level is held between 1 and 100 first, so 0 counts as 1 and 255 as 100. Experience is 1,000
// plus 600 per further level, points 60,000 plus 50,000: level 50 gives 1,000 + 49 * 600 = 30,400
// and 60,000 + 49 * 50,000 = 2,510,000.
TEST_F(BattleProgressTest, ArenaBaseExperienceAndPointsByLevel) {
    struct SCase {
        std::uint8_t level;
        std::uint32_t experience;
        std::uint32_t points;
    };
    const SCase cases[] = {{0, 1000, 60000},     {1, 1000, 60000},     {2, 1600, 110000},
                           {50, 30400, 2510000}, {99, 59800, 4960000}, {100, 60400, 5010000},
                           {255, 60400, 5010000}};
    for (const SCase& c : cases) {
        SetArenaLevel(c.level);
        EXPECT_EQ(Battle().ComputeBaseExperience(), c.experience) << int{c.level};
        EXPECT_EQ(Battle().ComputeBasePoints(), c.points) << int{c.level};
    }
}

// The row's 30 stands for 3,000 points. The bonus switch adds 20 percent, 600, and the top grade
// at tuning 150 adds the 50 percent above 100, 1,500. Both are taken from the base, so the sum is
// 3,000 + 600 + 1,500 = 5,100.
TEST_F(BattleProgressTest, StagePointsWithBonusSwitchAndTopGrade) {
    Stage().basePoints[1] = 30;
    database->file12849Table8[32] = 150;
    for (std::uint32_t position = 0; position < 3; ++position)
        Battle().players[0].criterionValues[position] = 0;
    EXPECT_EQ(Battle().ComputeStagePoints(), 3000u) << "grade 4 earns no top-grade bonus";
    Battle().setup.bonusSwitch = 1;
    EXPECT_EQ(Battle().ComputeStagePoints(), 3600u);
    for (std::uint32_t position = 0; position < 3; ++position)
        Battle().players[0].criterionValues[position] = 100;
    EXPECT_EQ(Battle().ComputeTopGradeBonus(), 1500u);
    EXPECT_EQ(Battle().ComputeStagePoints(), 5100u);
    database->file12849Table8[32] = 50;
    EXPECT_EQ(Battle().ComputeTopGradeBonus(), 0u) << "never below 0";
}

TEST_F(BattleProgressTest, MaterialsHeld99TimesAddNothingAndPayForTheirExcess) {
    // Items 10 and 12 are growth materials, item 11 is not.
    database->file12854Table1[10][2] = 0;
    database->file12854Table1[11][2] = 1;
    database->file12854Table1[12][2] = 0;
    record->collections.items[10].held = 99;
    record->collections.items[11].held = 99;
    record->collections.items[12].held = 97;
    Battle().itemsObtained[10] = 3;
    Battle().itemsObtained[11] = 4;
    Battle().itemsObtained[12] = 5;

    // The split comes first, while the held counts are still those from before the battle: item 12
    // has 97, takes 2 of its 5 and leaves 3 over.
    Battle().SplitItemCounts();
    Battle().ApplyItems();
    EXPECT_EQ(record->collections.items[10].held, 99);
    EXPECT_EQ(record->collections.items[11].held, 99);
    EXPECT_EQ(record->collections.items[12].held, 99);
    EXPECT_EQ(Battle().itemExcess[10], 3);
    EXPECT_EQ(Battle().itemExcess[11], 0) << "only materials have excess";
    EXPECT_EQ(Battle().itemExcess[12], 3);
    EXPECT_EQ(record->collections.items[11].obtained, 4);
    // The six units over, three each of items 10 and 12, are worth 6,000 points together. Item 11
    // was full as well but, not being a material, pays nothing.
    EXPECT_EQ(Battle().ComputeTotalPoints(), 6000u);
}

// The extra points count once and a player's points count if that player is active: 1 + 10 alone,
// 1 + 10 + 100 with a second player, and 1 + 100 online, where player 1 is the local one.
TEST_F(BattleProgressTest, PointsCollectedByThePlayersTakingPart) {
    Battle().extraPoints = 1;
    Battle().players[0].pointsCollected = 10;
    Battle().players[1].pointsCollected = 100;
    EXPECT_EQ(Battle().ComputeTotalPoints(), 11u);
    Battle().progressFlags = kProgressFlagSecondPlayer;
    EXPECT_EQ(Battle().ComputeTotalPoints(), 111u);
    Battle().progressFlags = kProgressFlagNetwork;
    record->perRunState[kLocalPlayerAt] = 1;
    EXPECT_EQ(Battle().ComputeTotalPoints(), 101u);
}

// Offline, player 0 is active and player 1 joins with the second-player flag. Online, just the
// local player is active and the second-player flag changes nothing, as the last row shows. The
// sums run over active players, so defeats of 1 and 11 give 12 when both take part.
TEST_F(BattleProgressTest, ActivePlayersAndTheirSums) {
    for (std::uint32_t p = 0; p < 2; ++p) {
        Battle().players[p].enemiesDefeated = 1 + p * 10;
        Battle().players[p].totalsB = 2 + p * 20;
        Battle().players[p].totalsC = 3 + p * 30;
    }
    struct SCase {
        std::uint32_t flags;
        std::uint8_t local;
        bool active[2];
        std::uint32_t sums[3];
    };
    const SCase cases[] = {{0, 0, {true, false}, {1, 2, 3}},
                           {kProgressFlagSecondPlayer, 0, {true, true}, {12, 24, 36}},
                           {kProgressFlagNetwork, 1, {false, true}, {11, 22, 33}},
                           {kProgressFlagNetwork | kProgressFlagSecondPlayer, 0, {true, false}, {1, 2, 3}}};
    for (const SCase& c : cases) {
        Battle().progressFlags = c.flags;
        record->perRunState[kLocalPlayerAt] = c.local;
        EXPECT_EQ(Battle().IsPlayerActive(0), c.active[0]);
        EXPECT_EQ(Battle().IsPlayerActive(1), c.active[1]);
        EXPECT_FALSE(Battle().IsPlayerActive(2));
        EXPECT_EQ(Battle().SumDefeats(), c.sums[0]);
        EXPECT_EQ(Battle().SumCounterB(), c.sums[1]);
        EXPECT_EQ(Battle().SumCounterC(), c.sums[2]);
    }
}

// The battle has no outcome yet. Comparing the raw bytes of the progress block shows that neither
// the permanent totals nor the section itself were written.
TEST_F(BattleProgressTest, NothingIsAppliedWhileTheBattleRuns) {
    Battle().itemsObtained[3] = 9;
    Battle().players[0].enemiesDefeated = 50;
    Battle().extraPoints = 1000;
    std::vector<std::uint8_t> before(kProgressBlockSize);
    std::memcpy(before.data(), record, before.size());
    Battle().ApplyBattleResults();
    EXPECT_EQ(std::memcmp(before.data(), record, before.size()), 0);
}

// Most counters start just under their ceiling, so that this one battle goes past it. The ceilings
// differ per counter, and a counter must stop at its own instead of wrapping round or taking the
// full sum.
TEST_F(BattleProgressTest, AWonBattleReachesTheRecordTotalsUpToTheirCeilings) {
    Stage().criterionKinds[0] = 0;
    Stage().criterionKinds[1] = 1;
    Stage().criterionKinds[2] = 3;
    Stage().scoreGroup = 3;
    Stage().baseExperience[1] = 50;
    Stage().basePoints[1] = 10;
    CBattleProgress& battle = Battle();
    battle.outcome = CBattleProgress::kWon;
    battle.battleCount = 2;
    battle.setup.storyWords[0] = 0xABC;
    // Together 120,000, above the 99,999 at which the best score of the group is held.
    battle.criterionScores[0] = battle.criterionScores[1] = battle.criterionScores[2] = 40000;
    SBattlePlayerBlock& block = battle.players[0];
    block.enemiesDefeated = 50;
    block.totalsB = 7;
    block.totalsC = 8;
    block.totalsD[0] = 9;
    block.totalsD[1] = 10;
    // Added to the character's 30,000 this makes 70,000, more than 16 bits can hold, so the
    // counter has to stop at 65,535.
    block.lifetimeCount = 40000;
    block.criterionValues[0] = 80;    // kind 0: level 1
    block.criterionValues[1] = 3000;  // kind 1: thresholds 10,000 .. 4,000: level 0
    block.criterionValues[2] = 60;    // kind 3: level 2
    block.character.battleCounter58 = 30000;
    block.character.enemiesDefeated = 99990;
    // Slot 16 is one past the last costume slot; applying the results must bring the permanent
    // slot down to 15.
    block.character.costumeSlot = 16;
    Permanent().costumeSlot = 16;

    SProgressCounters& counters = record->counters;
    counters.enemiesDefeated = 999990;
    counters.battleCounterTotals2[1] = 9995;
    // The battle earns 1,000 points. The balance has room for 499 of them and stops at
    // 999,999,999, while the separate total of earned points takes the full 1,000.
    counters.points = 999999500;
    const std::uint32_t earned = counters.pointsEarned;
    ObtainContent(record->contentFlags.stageEntries[18][0]);
    const std::uint32_t experienceBefore = block.character.experience;

    battle.ApplyBattleResults();

    // The stage row's 50 stands for 500 experience. It goes into the battle copy first, and the
    // permanent record then takes the copy over.
    EXPECT_EQ(block.character.experience, experienceBefore + 500);
    EXPECT_EQ(Permanent().experience, experienceBefore + 500) << "the permanent record took the battle copy";
    EXPECT_EQ(Permanent().battlesWon, 1);
    EXPECT_EQ(Permanent().costumeSlot, 15) << "a slot, not the package byte of slot 0";
    EXPECT_EQ(Permanent().enemiesDefeated, 100000u);
    EXPECT_EQ(Permanent().battleCounter58, 65535) << "the 16-bit counter saturates";
    EXPECT_EQ(counters.enemiesDefeated, 1000000u);
    EXPECT_EQ(counters.battleCounterTotals[0], 7u);
    EXPECT_EQ(counters.battleCounterTotals[1], 8u);
    EXPECT_EQ(counters.battleCounterTotals2[0], 9u);
    EXPECT_EQ(counters.battleCounterTotals2[1], 10000u);
    EXPECT_EQ(counters.battleCount, 2u);
    EXPECT_EQ(record->setup.storyWords[0], 0xABCu);
    EXPECT_NE(record->FlagWord() & 0x200, 0u);
    EXPECT_EQ(record->FlagWord() & 0x400, 0u);

    // Stage entry: grade 5 - (4 + 5 + 3) / 3 = 1, and the first record of each kind's value and level.
    const std::uint8_t* entry = StageEntry();
    std::uint32_t value = 0;
    EXPECT_EQ(entry[1], 1);
    // The stage entry is a byte array, so its 32-bit values are copied out. Their offsets do not
    // follow the kinds: kind 0 is at 16, kind 1 at 12, kind 3 at 20. The level bytes do, starting
    // with kind 0 at 28.
    std::memcpy(&value, entry + 16, 4);
    EXPECT_EQ(value, 80u);
    std::memcpy(&value, entry + 12, 4);
    EXPECT_EQ(value, 3000u);
    std::memcpy(&value, entry + 20, 4);
    EXPECT_EQ(value, 60u);
    EXPECT_EQ(entry[28], 1);
    EXPECT_EQ(entry[29], 0);
    EXPECT_EQ(entry[31], 2);

    EXPECT_EQ(counters.bestScores[3], 99999u);
    EXPECT_EQ(counters.bestScoreEntryRows[3], battle.setup.entryRows[0]);
    EXPECT_EQ(counters.points, 999999999u);
    EXPECT_EQ(counters.pointsEarned, earned + 1000);
}

// Value and level are kept separately, and each changes just when it gets better. For kind 0 the
// stored 90 stays because 60 is worse, yet the stored level 3 becomes 2, since 60 now reaches
// level 2. Lower is better for levels, for grades and for kind 2 values.
TEST_F(BattleProgressTest, StageEntryKeepsTheBestOfEveryBattle) {
    Stage().criterionKinds[0] = 0;
    Stage().criterionKinds[1] = 2;
    Stage().criterionKinds[2] = 3;
    std::uint8_t* entry = StageEntry();
    entry[0] = 0x21;  // cleared before
    entry[1] = 0;
    const std::uint32_t stored[4] = {90, 0, 15, 40};  // kinds 0..3 at 16, 12, 24, 20
    std::memcpy(entry + 16, &stored[0], 4);
    std::memcpy(entry + 24, &stored[2], 4);
    std::memcpy(entry + 20, &stored[3], 4);
    entry[28] = 3;
    entry[30] = 0;
    entry[31] = 2;
    Battle().outcome = CBattleProgress::kWon;
    Battle().players[0].criterionValues[0] = 60;  // worse than 90: level 2
    Battle().players[0].criterionValues[1] = 5;   // kind 2 lower is better: beats 15, level 0
    Battle().players[0].criterionValues[2] = 80;  // beats 40: level 1

    Battle().ApplyBattleResults();

    std::uint32_t value = 0;
    std::memcpy(&value, entry + 16, 4);
    EXPECT_EQ(value, 90u);
    std::memcpy(&value, entry + 24, 4);
    EXPECT_EQ(value, 5u);
    std::memcpy(&value, entry + 20, 4);
    EXPECT_EQ(value, 80u);
    EXPECT_EQ(entry[28], 2);
    EXPECT_EQ(entry[30], 0);
    EXPECT_EQ(entry[31], 1);
    EXPECT_EQ(entry[1], 0) << "grade 5 - (3 + 5 + 4) / 3 = 1 does not replace a better one";
}

// The battle's stage is the record's current stage entry taken at battle start, not the set-up builder's
// stage id beside it.
TEST_F(BattleProgressTest, ABattleIsScoredAndRecordedOnItsStageEntry) {
    // The two stages get different base experience, so 700 below can come just from stage 5; stage
    // 0 would give 300.
    Stage().baseExperience[1] = 70;
    database->battleRows[0].baseExperience[1] = 30;
    record->setup.stageEntry = kStage;
    record->setup.stageId = 0;
    record->options[0] = 1;  // the battle's difficulty
    record->contentFlags.stageEntries[0][1] = 4;
    StageEntry()[1] = 4;
    // Takes the stage entry and the difficulty from the record, so the record has to be filled
    // before this call.
    Battle().ResetForNewBattle();
    EXPECT_EQ(Battle().ComputeBaseExperience(), 700u);

    Battle().outcome = CBattleProgress::kWon;
    for (std::uint32_t& value : Battle().players[0].criterionValues) value = 100;
    Battle().ApplyBattleResults();
    EXPECT_EQ(StageEntry()[1], 0) << "the best grade is the stage entry's";
    EXPECT_EQ(record->contentFlags.stageEntries[0][1], 4) << "stage entry 0 is left alone";
}

// A lost battle still competes for the best score of its group. First 100 + 200 = 300 stays below
// 500 and changes nothing; with the third 200 the sum equals 500, and the entry row is replaced
// though the score is the same.
TEST_F(BattleProgressTest, ScoreGroupKeepsItsBestScore) {
    Stage().scoreGroup = 4;
    Battle().outcome = CBattleProgress::kLost;
    record->counters.bestScores[4] = 500;
    record->counters.bestScoreEntryRows[4] = 9;
    Battle().criterionScores[0] = 100;
    Battle().criterionScores[1] = 200;
    Battle().ApplyBattleResults();
    EXPECT_EQ(record->counters.bestScores[4], 500u);
    EXPECT_EQ(record->counters.bestScoreEntryRows[4], 9);
    Battle().criterionScores[2] = 200;
    Battle().ApplyBattleResults();
    EXPECT_EQ(record->counters.bestScores[4], 500u);
    EXPECT_EQ(record->counters.bestScoreEntryRows[4], Battle().setup.entryRows[0]) << "an equal score counts";
}

// The 250 points gained over the permanent record survive the defeat and lift it to level 2. The
// battlesWon of the copy does not, which shows that the copy as a whole is not taken over.
TEST_F(BattleProgressTest, ALostBattleKeepsOnlyTheExperienceAboveThePermanentRecord) {
    Battle().outcome = CBattleProgress::kLost;
    Battle().players[0].character.experience = Permanent().experience + 250;
    Battle().players[0].character.battlesWon = 7;
    Battle().ApplyBattleResults();
    EXPECT_EQ(Permanent().experience, Battle().players[0].character.experience);
    EXPECT_EQ(Permanent().level, 2);
    EXPECT_EQ(Permanent().battlesWon, 0);
}

TEST_F(BattleProgressTest, ArenaRollPrefersTheLinkedItemUnlessAnEarlierDrawPicks) {
    auto& plain = database->file12854Table1[40];
    auto& linked = database->file12854Table1[41];
    for (auto* row : {&plain, &linked}) {
        (*row)[2] = 1;
        (*row)[13] = 26;
        // Bytes 4 to 11 hold one bit per character. Cleared, they link the item to nobody; the bit
        // set next links item 41 to character 5.
        std::memset(row->data() + 4, 0, 8);
    }
    linked[4] = 1 << 5;  // character 5
    SetArenaLevel(1);
    Battle().bytes7104[7134 - 7104] = 5;
    Battle().bytes7104[7135 - 7104] = kNone;

    // Candidate 40 (weight 13) is best first; its draw picks it when below 13, else 41 (weight 52) wins.
    std::uint32_t seeds[2] = {};
    bool found[2] = {};
    // Looks for one seed whose first draw is below 13 and one whose first draw is not. About one
    // draw in twenty is below 13 out of 256, so the two are found quickly. The search runs on its
    // own state and leaves RandomState alone.
    for (std::uint32_t seed = 1; !(found[0] && found[1]); ++seed) {
        std::uint32_t state = seed;
        const bool early = NextDraw(state) < 13;
        if (!found[early ? 0 : 1]) {
            seeds[early ? 0 : 1] = seed;
            found[early ? 0 : 1] = true;
        }
    }
    // Set right before the roll, since rolling moves the generator on and a later roll would start
    // from another state.
    RandomState = seeds[0];
    EXPECT_EQ(Battle().RollArenaItem(), 40u);
    EXPECT_EQ(Battle().GetArenaItem(), 40);
    RandomState = seeds[1];
    EXPECT_EQ(Battle().RollArenaItem(), 41u);
    EXPECT_EQ(Battle().GetArenaItem(), 41);

    record->collections.items[41].obtained = 1;
    // The same seed picked item 41 before. With 41 obtained, item 40 is the candidate left and
    // wins without a low draw.
    RandomState = seeds[1];
    EXPECT_EQ(Battle().RollArenaItem(), 40u) << "obtained items are no candidates";
}

// Item 40 is of kind 25, which is matched with the key at 7135. With just the key at 7134 set
// there is no candidate, the roll answers kNoArenaItem, and the item chosen earlier stays in
// place.
TEST_F(BattleProgressTest, ArenaRollWithoutCandidateChoosesNothing) {
    auto& row = database->file12854Table1[40];
    row[2] = 1;
    row[13] = 25;
    SetArenaLevel(1);
    Battle().bytes7104[7134 - 7104] = 5;
    Battle().bytes7104[7135 - 7104] = kNone;
    const std::uint16_t before = Battle().GetArenaItem();
    EXPECT_EQ(Battle().RollArenaItem(), CBattleProgress::kNoArenaItem)
        << "kind 25 goes with the key at 7,135";
    EXPECT_EQ(Battle().GetArenaItem(), before);

    // The keys change places, and the item that was no candidate a moment ago is now the one
    // picked.
    Battle().bytes7104[7134 - 7104] = kNone;
    Battle().bytes7104[7135 - 7104] = 3;
    EXPECT_EQ(Battle().RollArenaItem(), 40u);
    Battle().bytes7104[7135 - 7104] = kNone;
    EXPECT_EQ(Battle().RollArenaItem(), CBattleProgress::kNoArenaItem) << "no key, no roll";
    Battle().setup.gameMode = 0;
    Battle().bytes7104[7135 - 7104] = 3;
    EXPECT_EQ(Battle().RollArenaItem(), CBattleProgress::kNoArenaItem) << "arena only";
}

TEST_F(BattleProgressTest, DefeatsCountForTheOfficersEntry) {
    std::vector<COfficer> officers(1);
    COfficer& officer = officers[0];
    officer.entryRow = 9;  // battle entry 9
    officer.state = COfficer::kStateLeader;
    CUnitController controller;
    controller.officer = &officer;
    controller.state = CUnitController::kStateBit23;
    CUnit unit;
    unit.status.controller = &controller;
    unit.status.unitClass = 1;
    unit.model.stateBits = 0x08000000u | 0x80000000u;

    Battle().OnEnemyDefeated(0, &unit);
    const SBattleEntry& entry = Battle().entries[9];
    EXPECT_EQ(Battle().players[0].enemiesDefeated, 1u);
    EXPECT_EQ(Battle().players[0].lifetimeCount, 1u);
    EXPECT_EQ(Battle().players[0].totalsB, 1u);
    EXPECT_EQ(entry.counts10[0], 1);
    EXPECT_EQ(entry.counts14[0], 1);
    EXPECT_EQ(entry.counts16[0], 1) << "a leader";

    // Without the state bit the defeat still counts for the player, but neither for the officer's
    // battle entry nor for the player's lifetimeCount.
    controller.state = 0;
    Battle().OnEnemyDefeated(1, &unit);
    EXPECT_EQ(Battle().players[1].enemiesDefeated, 1u);
    EXPECT_EQ(entry.counts10[1], 0) << "without state bit 23 the entry does not count";
    EXPECT_EQ(Battle().players[1].lifetimeCount, 0u);

    // Entry row 181 does not index the battle entries directly; it has the fixed place 21 there,
    // and the defeat must be counted in that place.
    officer.entryRow = 181;  // the fixed battle entry 21
    controller.state = CUnitController::kStateBit23;
    Battle().OnEnemyDefeated(0, &unit);
    EXPECT_EQ(Battle().entries[21].counts10[0], 1);

    // Five calls follow that must count nothing. What blocks one call is undone before the next,
    // so each is refused for one reason of its own.
    const std::uint32_t counted = Battle().players[0].enemiesDefeated;
    unit.stateFlags.words[0] = CUnit::kStateCounted;
    Battle().OnEnemyDefeated(0, &unit);
    unit.stateFlags.words[0] = 0;
    Battle().progressFlags = kProgressFlagLocked;
    Battle().OnEnemyDefeated(0, &unit);
    Battle().progressFlags = 0;
    Battle().OnEnemyDefeated(2, &unit);
    Battle().OnEnemyDefeated(0, nullptr);
    unit.status.controller = nullptr;
    Battle().OnEnemyDefeated(0, &unit);
    EXPECT_EQ(Battle().players[0].enemiesDefeated, counted)
        << "counted, locked, player 2, no unit, no officer";
}

// The counters start two short of going past their limit. The first defeat brings them exactly to
// it, 9,999 for both totals, 999 in this battle, 299 in a row and 99,000 + 999 = 99,999 overall,
// and no switch may be set yet. The second goes past all of them.
TEST_F(BattleProgressTest, AchievementSwitchesFollowTheCounters) {
    CGameSystemManager* manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    // Player 0's own unit, and the defeated enemy's officer.
    std::vector<COfficer> officers(2);
    CUnitController playerController;
    CUnit playerUnit;
    CSquad playerSquad;
    GiveUnit(officers[0], playerSquad, playerController);
    playerController.unit = &playerUnit;
    MakeRoster(officers);
    CUnitController enemyController;
    enemyController.officer = &officers[1];
    CUnit enemy;
    enemy.status.controller = &enemyController;
    enemy.model.stateBits = 0x80000000u | 0x40000000u | 0x10000000u;

    record->counters.battleCounterTotals[0] = 9998;
    record->counters.battleCounterTotals[1] = 9998;
    record->counters.enemiesDefeated = 99000;  // with the battle's 999 still not above 99,999
    Battle().players[0].enemiesDefeated = 998;
    Battle().players[0].downCounter = 298;
    const std::uint32_t switches[] = {30, 31, 32, 33, 34};
    Battle().OnEnemyDefeated(0, &enemy);
    for (std::uint32_t index : switches) EXPECT_EQ(manager->achievementFlags[index], 0) << "at " << index;
    Battle().OnEnemyDefeated(0, &enemy);
    for (std::uint32_t index : switches) EXPECT_EQ(manager->achievementFlags[index], 1) << "past " << index;
    // The officers and their units are locals of this test and no longer exist when TearDown runs,
    // so they are taken back here.
    TakeBackLent();
    ReleaseGameSystemManager();
}

// The 300 calls pass both limits: downs stop at 200, the pair counter at 255, the most a byte can
// hold. Entry 74 lies past the list and player 2 does not exist, so the last two calls must write
// nothing.
TEST_F(BattleProgressTest, EntryByteCountersSaturate) {
    for (int i = 0; i < 300; ++i) {
        Battle().AddEntryCount(4, 1, SBattleEntry::ECounter::Downs);
        Battle().AddEntryCount(4, 1, SBattleEntry::ECounter::Pair6);
    }
    EXPECT_EQ(Battle().entries[4].downCounts[1], 200);
    EXPECT_EQ(Battle().entries[4].counts6[1], 255);
    Battle().AddEntryCount(74, 0, SBattleEntry::ECounter::Pair6);
    Battle().AddEntryCount(4, 2, SBattleEntry::ECounter::Pair6);
    EXPECT_EQ(Battle().entries[4].counts6[0], 0);
}

// One down sets the player's running counter back to 0, raises the down count and adds a down to
// the player's own battle entry and to the allies still standing. Officer 1 on entry 11 gets it;
// officer 2 on entry 12 is already defeated and does not.
TEST_F(BattleProgressTest, APlayerDownCountsForItsEntryAndItsStandingAllies) {
    std::vector<COfficer> officers(3);
    CSquad squads[2];
    for (CSquad& squad : squads) squad.flags = CSquad::kActive;
    officers[1].entryRow = 11;
    officers[1].state = COfficer::kStateExists;
    officers[1].AddSquad(&squads[0]);
    officers[2].entryRow = 12;
    officers[2].state = COfficer::kStateExists | COfficer::kStateDefeated;
    officers[2].AddSquad(&squads[1]);
    MakeRoster(officers);
    CBattleMission& mission = MakeMission();
    CMissionPlayerRecord& allies = mission.players[0];
    allies.officers[0] = 1;
    allies.officers[3] = 2;
    allies.officers[5] = 40;  // not in the roster
    allies.officers[6] = 1;   // beyond the count: not read
    allies.officerCount = 6;
    Battle().players[0].downCounter = 17;
    CGameSystemManager* manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);

    Battle().OnPlayerDown(0);
    EXPECT_EQ(Battle().players[0].downCounter, 0u);
    EXPECT_EQ(Battle().players[0].downCount, 1);
    EXPECT_EQ(Battle().entries[kPlayerCharacter].downCounts[0], 1);
    EXPECT_EQ(Battle().entries[11].downCounts[0], 1);
    EXPECT_EQ(Battle().entries[12].downCounts[0], 0) << "state bit 4";
    EXPECT_EQ(manager->downSwitch, 1);

    manager->downSwitch = 0;
    Battle().OnPlayerDown(1);
    EXPECT_EQ(Battle().players[1].downCount, 0) << "player 1 does not take part";
    EXPECT_EQ(manager->downSwitch, 0);
    TakeBackLent();
    ReleaseGameSystemManager();
}

// Flag 0x1 needs the exists bit, or bit 16 of the second state word, and an officer who is not
// hidden; state bit 0x10 turns it into 0x2, and 0x8 or 0x20 remove it. Flag 0x4 comes from the
// gauge bit unless roster flag 2 is set, and being hidden does not prevent it, so the last row
// gives 0x1 + 0x4 = 0x5.
TEST_F(BattleProgressTest, EntryFlagsFromTheOfficersAtTheEnd) {
    struct SCase {
        std::uint32_t state;
        std::uint32_t secondState;
        std::uint8_t hidden;
        std::uint8_t rosterFlags;
        std::uint8_t gaugeBit24;
        std::uint8_t entryFlags;
    };
    const SCase cases[] = {
        {0x1, 0, 0, 2, 0, 0x1},      {0x1 | 0x8, 0, 0, 2, 0, 0}, {0x1 | 0x10, 0, 0, 2, 0, 0x2},
        {0x1 | 0x20, 0, 0, 2, 0, 0}, {0, 0x10000, 0, 2, 0, 0x1}, {0x1, 0, 1, 2, 0, 0},
        {0x1, 0, 1, 0, 1, 0x4},      {0x1, 0, 0, 2, 1, 0x1},     {0x1, 0, 0, 0, 1, 0x5},
    };
    std::vector<COfficer> officers(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        officers[i].entryRow = static_cast<std::uint8_t>(i + 1);
        // The second word is the upper half of the 64-bit state. It is widened before the shift,
        // because shifting a 32-bit value by 32 is undefined.
        officers[i].state = cases[i].state | std::uint64_t{cases[i].secondState} << 32;
        officers[i].hidden = cases[i].hidden;
        officers[i].rosterFlags = cases[i].rosterFlags;
        officers[i].gaugeFlags = cases[i].gaugeBit24 != 0 ? COfficer::kGaugeBit24 : 0;
    }
    MakeRoster(officers);
    CBattleMission& mission = MakeMission();
    mission.officerCount = static_cast<std::uint32_t>(officers.size());

    Battle().FlagEntriesAtEnd(0);
    EXPECT_EQ(Battle().entries[1].flags, 0) << "nothing without the switch";
    Battle().FlagEntriesAtEnd(1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Battle().entries[i + 1].flags, cases[i].entryFlags) << i;
}

// Entry 34 belongs to the fixed entries of stage 15, so an officer on it gets no flag until the
// cast flag is set. Entry 20 is a fixed entry of other stages and is flagged here right away.
TEST_F(BattleProgressTest, OfficersOutsideTheCastSkipTheStagesFixedEntries) {
    std::vector<COfficer> officers(2);
    officers[0].entryRow = 34;
    officers[0].state = COfficer::kStateExists;
    officers[1].entryRow = 20;
    officers[1].state = COfficer::kStateExists;
    MakeRoster(officers);
    MakeMission().officerCount = 2;
    Battle().setup.stageEntry = 15;
    Battle().FlagEntriesAtEnd(1);
    EXPECT_EQ(Battle().entries[34].flags, 0);
    EXPECT_EQ(Battle().entries[20].flags, 1) << "entry 20 is skipped on stages 16 and 17 only";
    officers[0].rosterFlags = COfficer::kRosterFlagCast;
    Battle().FlagEntriesAtEnd(1);
    EXPECT_EQ(Battle().entries[34].flags, 1);
}

TEST_F(BattleProgressTest, ALevelGainedInBattleReachesTheUnitsTheEffectAndTheHud) {
    // Byte 28 of the stage row lets the stage give experience during battle; while it is 0,
    // GainExperience changes nothing.
    Stage().bytes22[28 - 22] = 1;
    std::vector<COfficer> officers(1);
    CUnitController controller;
    CUnitController linkedController;
    CUnit unit;
    CUnit linked;
    CSquad squad;
    GiveUnit(officers[0], squad, controller);
    controller.unit = &unit;
    controller.officer = &officers[0];
    unit.status.controller = &controller;
    // The linked unit is reached from the player's unit through this flag and the pointer, and its
    // own controller must get the same new values.
    unit.stateFlags.words[1] = CUnit::kState1Linked;
    unit.linkedUnit = &linked;
    linked.status.controller = &linkedController;
    MakeRoster(officers);
    ASSERT_NE(CreateEffectInstancePool(GetPool(1)), nullptr);
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(CreateEffectManager(GetPool(1)), GetEffectInstancePool(), GetPool(1), {0}, 1));
    CHudUnitIconWidget widget;
    SetHudUnitIconWidget(&widget);
    // All levels get the same base values, so the expected health, attack and defence do not
    // depend on the level reached.
    for (SCharacterLevelValues& values : database->characterRows[kPlayerCharacter].levels) {
        values.baseValue0 = 6000;
        values.baseValue1 = 600;
        values.baseValue2 = 500;
    }
    CCharacterProgress& copy = Battle().players[0].character;
    const std::uint32_t level = copy.level;

    // Levels are 100 apart, so 50 points reach none and show no label. The next 150 make 200 and
    // cross two levels in one call, which still gives a single effect and a single label.
    Battle().GainExperience(0, 50);
    EXPECT_EQ(copy.level, level) << "no level yet";
    EXPECT_EQ(widget.labels[0][0].unit, nullptr);
    Battle().GainExperience(0, 150);
    EXPECT_EQ(copy.level, level + 2);
    EXPECT_EQ(Battle().players[0].experienceGained, 200u);
    const std::uint32_t expected[3] = {6000, 600, 500};
    for (const CUnit* u : {&unit, &linked}) {
        EXPECT_EQ(static_cast<std::uint32_t>(u->status.maxHealth), expected[0]);
        EXPECT_EQ(static_cast<std::uint32_t>(u->status.controller->attackPercent), expected[1]);
        EXPECT_EQ(static_cast<std::uint32_t>(u->status.controller->defencePercent), expected[2]);
    }
    const CHudUnitIconWidget::SLabel& label = widget.labels[0][0];
    EXPECT_EQ(label.phase, CHudUnitIconWidget::kRising);
    EXPECT_EQ(label.kind, 6);
    EXPECT_EQ(label.unit, &unit);
    EXPECT_EQ(label.value, 0x7fffffff);
    EXPECT_EQ(label.flags & CHudUnitIconWidget::kFlagAlternate, 0);
    const std::vector<CEffectInstance*> shown = spawns.LiveWorldEffects();
    ASSERT_EQ(shown.size(), 1u) << "one level-up effect";
    EXPECT_EQ(shown[0]->userId, 0) << "the level-up row";
}

// Three gains that must be refused: the stage does not allow levelling, the stage has a score
// group, and player 1 does not take part. Each obstacle is removed before the next is tried, so
// the calls do not cover for one another.
TEST_F(BattleProgressTest, ExperienceIsGainedOnlyOnStagesThatLevelUp) {
    const std::uint32_t before = Battle().players[0].character.experience;
    Battle().GainExperience(0, 500);
    Stage().bytes22[28 - 22] = 1;
    Stage().scoreGroup = 0;
    Battle().GainExperience(0, 500);
    Stage().scoreGroup = kNone;
    Battle().GainExperience(1, 500);
    EXPECT_EQ(Battle().players[0].character.experience, before);
    EXPECT_EQ(Battle().players[1].experienceGained, 0u);
}

// Class 2 is worth 8 here: 16 for a player two levels below the recommended level 10, and 9 online
// at that level. One level below earns nothing extra, so 900 stays 900 in mode 3. Ten levels
// below, it would go past the ceiling and is held at 999.
TEST_F(BattleProgressTest, DefeatExperienceByClassLevelAndMode) {
    Stage().defeatValues[0] = 4;
    Stage().defeatValues[1] = 8;
    Stage().defeatValues[2] = 0;
    Stage().defeatValues[3] = 40;
    Stage().defeatValues[5] = 900;
    Battle().recommendedLevel = 10;
    struct SCase {
        std::uint8_t unitClass;
        std::uint8_t level;
        std::uint8_t mode;
        bool network;
        std::uint32_t experience;
    };
    const SCase cases[] = {
        {0, 10, 0, false, 4},  {1, 9, 0, false, 4},   {2, 8, 0, false, 16},  {3, 0, 0, false, 5},
        {0, 20, 3, false, 40}, {5, 9, 3, false, 900}, {5, 0, 3, false, 999}, {2, 10, 0, true, 9},
    };
    CUnit unit;
    for (const SCase& c : cases) {
        unit.status.unitClass = c.unitClass;
        Battle().players[0].character.level = c.level;
        Battle().setup.gameMode = c.mode;
        Battle().progressFlags = c.network ? kProgressFlagNetwork : 0;
        EXPECT_EQ(Battle().ComputeDefeatExperience(&unit, 0), c.experience)
            << "class " << int{c.unitClass} << " level " << int{c.level};
    }
    EXPECT_EQ(Battle().ComputeDefeatExperience(nullptr, 0), 0u);
    Battle().progressFlags = kProgressFlagLocked;
    EXPECT_EQ(Battle().ComputeDefeatExperience(&unit, 0), 0u);
}

// The weights of the three levels are added, multiplied by the factor of the setting and by 20,
// and the fraction is dropped. Levels 0, 3, 4 on setting 3 give (3.0 + 0.7 + 0.5) * 2.0 * 20 =
// 168; levels 1, 2, 3 on setting 0 give 51.8 and so 51. Setting 9 is past the table and uses the
// last factor.
TEST_F(BattleProgressTest, RewardScoreWeighsTheLevelsByTheDifficultySetting) {
    struct SCase {
        std::uint32_t levels[3];
        std::uint8_t setting;
        std::uint32_t score;
    };
    // Weights 3.0, 2.0, 1.0, 0.7 and 0.5; factors 0.7, 1.0, 1.5 and 2.0; times 20.
    const SCase cases[] = {{{0, 0, 0}, 1, 180},
                           {{4, 4, 4}, 1, 30},
                           {{0, 3, 4}, 3, 168},
                           {{1, 2, 3}, 0, 51},
                           {{0, 0, 0}, 9, 360}};
    for (const SCase& c : cases) {
        for (std::uint32_t position = 0; position < 3; ++position)
            Battle().players[0].criterionValues[position] = kValueForLevel[c.levels[position]];
        record->options[2] = c.setting;
        EXPECT_EQ(Battle().ComputeRewardScore(0), c.score) << int{c.setting};
    }
    EXPECT_EQ(Battle().ComputeRewardScore(1), 0u) << "player 1 does not take part";
    // Ten short of a billion, so the 360 points of the last row would go over the ceiling of
    // 999,999,999.
    record->counters.networkRewardScore = 999999990;
    EXPECT_EQ(Battle().ComputeTotalRewardScore(), 999999999u);
}

TEST_F(BattleProgressTest, QueueJobRequestsAndEntrySums) {
    std::uint8_t request[40];
    // Every request is filled with its own number. Of the 70, the first 64 are kept and later ones
    // dropped: the last place still holds 63 and was not overwritten by a newer request.
    for (std::uint32_t i = 0; i < 70; ++i) {
        std::memset(request, static_cast<int>(i), sizeof(request));
        Battle().NoteJobRequest(request);
    }
    EXPECT_EQ(Battle().jobRequestCount, 64u);
    EXPECT_EQ(Battle().jobRequests[63][39], 63);

    // Taking the first element moves the other seven down by one and puts -1, the empty mark, in
    // the last place.
    for (std::int16_t i = 0; i < 8; ++i) Battle().queue[i] = i;
    Battle().PopShortQueue();
    EXPECT_EQ(Battle().queue[0], 1);
    EXPECT_EQ(Battle().queue[6], 7);
    EXPECT_EQ(Battle().queue[7], -1);

    Battle().entries[0].values[0] = 1;
    Battle().entries[1].values[0] = 1;
    Battle().entries[2].values[0] = 1;
    // This value is in player 1's column, and player 1 does not take part, so the entry is not
    // among the three counted.
    Battle().entries[3].values[1] = 1;
    EXPECT_EQ(Battle().CountEntryPairs(), 3u);
    // 200 in every entry adds up to more than 9,999, where the sum is held. Player 0's column was
    // not filled and sums to 0.
    for (SBattleEntry& entry : Battle().entries) entry.values18[1] = 200;
    EXPECT_EQ(Battle().SumEntryCounts(1), 9999u);
    EXPECT_EQ(Battle().SumEntryCounts(0), 0u);
}

// The setters return the value they stored, not the one passed in: 0 becomes 1 and 12,000 becomes
// 10,000. Both the returned value and the field are checked.
TEST(UnitControllerStats, ClampTo1Through10000) {
    struct SCase {
        std::uint32_t value;
        std::uint32_t stored;
    };
    const SCase cases[] = {{0, 1}, {1, 1}, {500, 500}, {10000, 10000}, {12000, 10000}};
    CUnitController controller;
    for (const SCase& c : cases) {
        EXPECT_EQ(controller.SetStatA(c.value), c.stored);
        EXPECT_EQ(controller.SetStatB(c.value), c.stored);
        EXPECT_EQ(static_cast<std::uint32_t>(controller.attackPercent), c.stored);
        EXPECT_EQ(static_cast<std::uint32_t>(controller.defencePercent), c.stored);
    }
}

// The two fill patterns tell where a byte came from: 31 is the last byte the permanent record
// keeps, and the bytes from 32 on are the battle copy's. The costume slot stays the permanent
// record's own, lowered to 15 if it is past the last slot.
TEST(CharacterBattleCopy, KeepsTheFirst32BytesAndASlotWithinRange) {
    CCharacterProgress permanent{};
    CCharacterProgress copy{};
    std::memset(static_cast<void*>(&permanent), 0x11, sizeof(permanent));
    std::memset(static_cast<void*>(&copy), 0x22, sizeof(copy));
    permanent.costumeSlot = 16;
    permanent.TakeBattleCopy(copy);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&permanent);
    EXPECT_EQ(permanent.costumeSlot, 15);
    EXPECT_EQ(bytes[31], 0x11);
    EXPECT_EQ(bytes[32], 0x22);
    EXPECT_EQ(bytes[495], 0x22);
    permanent.costumeSlot = 7;
    permanent.TakeBattleCopy(copy);
    EXPECT_EQ(permanent.costumeSlot, 7);
}

// Labels are kept in four groups of five, one unit to a group. A sixth label for unit 0 and any
// label for a fifth unit are refused, even though other groups have room. A unit that has a group
// gets its next free place there, so unit 2 takes place 1.
TEST(HudUnitIconWidget, LabelsGroupByUnit) {
    CHudUnitIconWidget widget;
    CUnit units[5];
    for (int i = 0; i < 5; ++i) EXPECT_EQ(widget.AttachIcon(6, &units[0], 0, 0), 1);
    EXPECT_EQ(widget.AttachIcon(6, &units[0], 0, 0), 0) << "the unit's group is full";
    for (int u = 1; u < 4; ++u) EXPECT_EQ(widget.AttachIcon(6, &units[u], 0, 0), 1);
    EXPECT_EQ(widget.labels[3][0].unit, &units[3]);
    EXPECT_EQ(widget.AttachIcon(6, &units[4], 0, 0), 0) << "four groups";
    EXPECT_EQ(widget.AttachIcon(6, &units[2], 0, 0), 1);
    EXPECT_EQ(widget.labels[2][1].unit, &units[2]);
}

// The players' set-up and the operations around it, on the fixture's entry rows (entry i plays character i).
class BattleSetUpTest : public BattleProgressTest {
protected:
    // An offset within perRunState, 36, written as the difference between the place of the flags
    // word and the start of that array.
    static constexpr std::uint32_t kOnlineFlagsAt = 166212 - 166176;
    static constexpr std::uint16_t kUsableVariant = 7;

    void SetUp() override {
        BattleProgressTest::SetUp();
        if (HasFatalFailure()) return;
        database->variantRows[kUsableVariant] = {1, 0, 0, 0, 0, 0};
        // Emptied with 0xFFFF, so that a character has no costume except those a test hands out
        // with GiveCostume.
        for (EntryRow& row : database->entryRows) std::fill(std::begin(row.variantIds), std::end(row.variantIds), 0xFFFF);
    }
    // The session is a member of this fixture, so the global pointer to it has to be dropped
    // before the fixture is destroyed.
    void TearDown() override {
        SetOnlineSession(nullptr);
        BattleProgressTest::TearDown();
    }
    // Costume slot `slot` of the entry row names a usable variant.
    void GiveCostume(std::uint32_t entry, std::uint32_t slot) {
        database->entryRows[entry].variantIds[slot] = kUsableVariant;
    }
    // Sets the online state of the run and leaves the section's own progress flags alone;
    // SetUpPlayers goes by what is written here.
    void GoOnline(std::uint8_t localPlayer) {
        PutS32(record->perRunState + kOnlineFlagsAt, 0x10);
        record->perRunState[kLocalPlayerAt] = localPlayer;
    }
    // A session whose peer (its entry 1) sends these values.
    void Peer(std::int32_t entry, std::uint32_t costume, std::int32_t level, std::uint8_t options,
              std::uint32_t filled = 1) {
        // Both records are cleared before they are filled, so nothing from the previous row stays.
        // The peer keeps place 1 in the session lists even when it plays as player 0.
        peers[1] = {};
        peers[1].characterEntry = entry;
        peers[1].recordByte = costume;
        peers[1].rankValue = level;
        statuses[1] = {};
        statuses[1].block[COnlineStatusRecord::kOptionBits] = options;
        statuses[1].filled = filled;
        session.playerEntries = peers;
        session.statusRecords = statuses;
        session.playerCount = 2;
        SetOnlineSession(&session);
    }
    // The battle part of a suspended battle made from the section as it is now, into the record's buffer:
    // the part's 16-byte head, `battleBytes` of the section, and the next part `gap` bytes later.
    void HoldSnapshot(std::uint32_t battleBytes, std::uint32_t lengthWord, std::uint32_t gap) {
        std::uint8_t* buffer = record->snapshotBuffer;
        ASSERT_NE(buffer, nullptr);
        SSnapshotHead& head = record->snapshot.head;
        head = {};
        head.valid = 1;
        const std::uint32_t words[4] = {0, 0, lengthWord, 0};
        // The part begins at 16 with a 16-byte head whose third word is the length of the block,
        // so the section's bytes follow at 32.
        std::memcpy(buffer + 16, words, sizeof(words));
        std::memcpy(buffer + 32, &Battle(), battleBytes);
        // The start of the next part limits the block: with a gap of 8,192 it starts at 8,208 and
        // leaves 8,176 bytes after the head, with 4,096 just 4,080.
        for (std::uint32_t part = 0; part < kSnapshotPartCount; ++part) head.partOffsets[part] = 16 + gap * part;
        head.length = 16 + gap * kSnapshotPartCount;
        record->snapshot.holdsSnapshot = 1;
    }

    COnlineSession session;
    COnlinePlayerEntry peers[2] = {};
    COnlineStatusRecord statuses[2] = {};
};

// Slot 2 is the answer for a player without a slot on this machine. Offline, player 0 has slot 0,
// and player 1 gets slot 1 when there are two views. Online, the local player has slot 0 whatever
// its number, the other has none, and the two-views flag makes no difference.
TEST_F(BattleSetUpTest, LocalPlayerSlots) {
    const struct {
        std::uint32_t flags;
        std::uint8_t local;
        std::uint32_t player;
        std::int32_t slot;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 0, 1, 2},
        {kProgressFlagTwoViews, 0, 1, 1},
        {kProgressFlagTwoViews, 0, 2, 2},
        {0, 0, 7, 2},
        {kProgressFlagNetwork, 1, 1, 0},
        {kProgressFlagNetwork, 1, 0, 2},
        {kProgressFlagNetwork | kProgressFlagTwoViews, 0, 1, 2},
        {kProgressFlagNetwork | kProgressFlagTwoViews, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flags << " " << int{c.local} << " " << c.player);
        Battle().progressFlags = c.flags;
        record->perRunState[kLocalPlayerAt] = c.local;
        EXPECT_EQ(GetLocalPlayerSlot(c.player), c.slot);
    }
}

// Bit 0x40 opens entries 40 and 12 alike. Otherwise entry 40 needs bit 0x20, entry 33 bit 0x2, and
// entry 12 its own bit in the mask; the refused rows set all the other flags or mask bits to show
// that they do not help. Entry 100 has no character and 206 is past the table.
TEST_F(BattleSetUpTest, EntryAvailabilityFollowsTheFlagsWordAndMask) {
    const struct {
        std::uint32_t entry;  // plays the character of the same number
        std::uint32_t flags;
        std::uint32_t mask;
        bool available;
    } cases[] = {
        {40, 0x40, 0, true},        {12, 0x40, 0, true},     {40, 0x20, 0, true},
        {40, 0x1F, 0xFFFFFFFF, false}, {33, 0x2, 0, true},   {33, 0x1D, 0xFFFFFFFF, false},
        {12, 0, 1u << 12, true},    {12, 0x3F, ~(1u << 12), false}, {100, 0x3F, 0xFFFFFFFF, false},
        {206, 0x3F, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entry << " " << c.flags << " " << c.mask);
        Battle().availabilityFlags = c.flags;
        Battle().availabilityMask = c.mask;
        EXPECT_EQ(Battle().IsEntryAvailable(c.entry), c.available);
    }
}

TEST_F(BattleSetUpTest, BattleRuleDefaults) {
    Battle().ResetBattleRules();
    const std::uint32_t words[] = {32, 256, 256, 256};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Battle().GetArenaRuleWord(i), words[i]) << i;
    // The eight bytes from 7116 are four pairs with a zero second byte. The 32 stands in the last
    // pair alone, which is the one side value 2 reads.
    const std::uint8_t pairs[] = {255, 0, 255, 0, 255, 0, 32, 0};
    EXPECT_EQ(std::memcmp(&Battle().bytes7104[7116 - 7104], pairs, sizeof(pairs)), 0);
    EXPECT_EQ(Battle().GetArenaValue(), 255);
    EXPECT_EQ(Battle().GetArenaSideValue(2), 32);
}

TEST_F(BattleSetUpTest, TheStageRankValueIsTheRankByteLessOneUpTo99) {
    // The preparation takes the stage from the record's set-up, not from the section, so it is the
    // record that has to name stage 5 here.
    record->setup.stageEntry = kStage;
    const struct {
        std::uint8_t rankByte;
        std::uint8_t value;
    } cases[] = {{150, 99}, {101, 99}, {100, 99}, {50, 49}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.rankByte});
        Stage().bytes88[94 - 88] = c.rankByte;
        Battle().PrepareBattle();
        EXPECT_EQ(Battle().recommendedLevel, c.value);
    }
}

// Either reason must be enough by itself, so one is set and the other cleared in turn. A
// preparation would write recommended level 49, from rank byte 50, and stage 5; the 7, 9 and 77
// that remain show that it wrote nothing.
TEST_F(BattleSetUpTest, ALockedOrRestoredSectionStaysThroughThePreparation) {
    record->setup.stageEntry = kStage;
    Stage().bytes88[94 - 88] = 50;
    for (const std::uint32_t restored : {0u, 1u}) {
        SCOPED_TRACE(restored);
        Battle().progressFlags = restored != 0 ? 0 : kProgressFlagLocked;
        Battle().restoredFromSnapshot = restored;
        Battle().recommendedLevel = 7;
        Battle().setup.stageEntry = 9;
        Battle().players[0].character.experience = 77;
        Battle().PrepareBattle();
        EXPECT_EQ(Battle().recommendedLevel, 7);
        EXPECT_EQ(Battle().setup.stageEntry, 9u);
        EXPECT_EQ(Battle().players[0].character.experience, 77u);
    }
}

// Entries 0, 3 and 4 flag their player's roster entry with 0x100 when option bit 0x1 or 0x2 is
// set; bit 0x4 does not count, and entry 5 never flags. A player who is not counted flags nothing,
// as player 1 on entry 4 in the first row shows.
TEST_F(BattleSetUpTest, CountedPlayersWithAnOptionEntryFlagTheirRosterEntry) {
    std::vector<COfficer> officers(1);
    CBattleRoster& roster = MakeRoster(officers);
    CBattlePlayer second;
    LendPlayers(roster, std::span(&second, 1));
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint8_t local;
        std::uint8_t entries[2];
        std::uint8_t options[2];  // byte 126 of each entry's character record
        std::uint32_t flagged[2];
    } cases[] = {
        {"player 0 on entry 3", 0, 0, {3, 4}, {0x1, 0x1}, {0x100, 0}},
        {"both players", kProgressFlagSecondPlayer, 0, {0, 4}, {0x2, 0x1}, {0x100, 0x100}},
        {"no option bit", kProgressFlagSecondPlayer, 0, {0, 4}, {0x4, 0x0}, {0, 0}},
        {"another entry", 0, 0, {5, 4}, {0x1, 0x1}, {0, 0}},
        {"online, local player 1: the walk stops at player 0", kProgressFlagNetwork, 1, {3, 4}, {0x1, 0x1},
         {0, 0}},
        {"online, local player 0", kProgressFlagNetwork, 0, {3, 4}, {0x1, 0x1}, {0x100, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerEntry.optionWord = second.optionWord = 0;
        Battle().progressFlags = c.flags;
        record->perRunState[kLocalPlayerAt] = c.local;
        for (std::uint32_t p = 0; p < 2; ++p) {
            record->setup.entryRows[p] = c.entries[p];
            record->characters[c.entries[p]].rewardFlag126 = c.options[p];
        }
        Battle().PrepareBattle();
        EXPECT_EQ(playerEntry.optionWord, c.flagged[0]);
        EXPECT_EQ(second.optionWord, c.flagged[1]);
    }
    // A roster with one player entry flags it for player 1 too.
    TakeBackLent();
    LendPlayers(roster, std::span(&playerEntry, 1));
    playerEntry.optionWord = 0;
    Battle().progressFlags = kProgressFlagSecondPlayer;
    record->setup.entryRows[0] = 5;
    record->setup.entryRows[1] = 4;
    // Player 0 is on entry 5, which flags nothing, so the 0x100 expected below can come just from
    // player 1.
    record->characters[4].rewardFlag126 = 0x1;
    Battle().PrepareBattle();
    EXPECT_EQ(playerEntry.optionWord, 0x100u);
}

TEST_F(BattleSetUpTest, OfflinePlayersPlayTheirEntriesWithACostumeTheCharacterHas) {
    GiveCostume(5, 2);
    record->setup.entryRows[0] = 5;
    record->setup.entryRows[1] = 6;
    record->characters[5].costumeSlot = 2;
    record->characters[5].experience = 500;
    record->characters[6].costumeSlot = 3;  // entry 6 has no costume 3
    record->characters[6].experience = 600;
    // The difficulty comes from options[0] in mode 0 and from options[2] in the row with mode 1
    // and the bonus switch. In mode 2 it is not written, which is why 9 is put there before each
    // call and expected back.
    record->options[0] = 1;
    record->options[2] = 3;
    const struct {
        std::uint8_t gameMode;
        std::uint8_t onlineByte;
        std::uint8_t level;
    } cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.gameMode});
        record->setup.gameMode = c.gameMode;
        record->setup.bonusSwitch = c.onlineByte;
        Battle().difficulty = 9;
        Battle().SetUpPlayers();
        EXPECT_EQ(Battle().difficulty, c.level);
        EXPECT_EQ(Battle().players[0].character.experience, 500u);
        EXPECT_EQ(Battle().players[0].character.costumeSlot, 2);
        EXPECT_EQ(Battle().players[1].character.experience, 600u);
        EXPECT_EQ(Battle().players[1].character.costumeSlot, 0);
        EXPECT_EQ(record->characters[6].costumeSlot, 0) << "the record loses the costume it lacks";
    }
}

// The local player plays the entry in entryRows[0] even as player 1, so entry 5 follows the local
// number and the 9 in entryRows[1] must not turn up anywhere.
TEST_F(BattleSetUpTest, OnlineTheLocalPlayerPlaysThisMachinesChoiceAndTheRemoteOneThePeers) {
    GiveCostume(6, 2);
    GiveCostume(6, 15);
    record->setup.entryRows[0] = 5;
    record->setup.entryRows[1] = 9;
    record->characters[5].experience = 500;
    record->characters[6].experience = 600;
    // Differs from the level 30 the peer sends, so the check at the end can tell that the peer's
    // level went into the battle copy and not into this machine's record.
    record->characters[6].level = 4;
    GoOnline(0);

    // Without a session the remote player plays the local choice too.
    Battle().SetUpPlayers();
    for (std::uint32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(Battle().setup.entryRows[p], 5) << p;
        EXPECT_EQ(Battle().players[p].character.experience, 500u) << p;
    }

    const struct {
        const char* name;
        std::uint8_t local;
        std::int32_t entry;
        std::uint32_t costume;
        std::int32_t level;
        std::uint8_t options;
        std::uint32_t filled;
        bool taken;
        std::uint8_t costumeTaken;
    } cases[] = {
        {"the peer's values", 0, 6, 2, 30, 0x2, 1, true, 2},
        {"local player 1, the peer is player 0", 1, 6, 2, 30, 0x1, 1, true, 2},
        {"a costume the entry lacks", 0, 6, 3, 30, 0, 1, true, 0},
        {"a costume past the last slot is the last", 0, 6, 200, 30, 0, 1, true, 15},
        {"an entry past the table", 0, 206, 2, 30, 0, 1, false, 0},
        {"a negative entry", 0, -1, 2, 30, 0, 1, false, 0},
        {"an entry without a character", 0, 100, 2, 30, 0, 1, false, 0},
        {"a level past 99", 0, 6, 2, 100, 0, 1, false, 0},
        {"a negative level", 0, 6, 2, -1, 0, 1, false, 0},
        {"option bits past their two", 0, 6, 2, 30, 0x4, 1, false, 0},
        {"no status received", 0, 6, 2, 30, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GoOnline(c.local);
        Peer(c.entry, c.costume, c.level, c.options, c.filled);
        Battle().SetUpPlayers();
        const std::uint32_t remote = 1 - c.local;
        const CCharacterProgress& local = Battle().players[c.local].character;
        const CCharacterProgress& copy = Battle().players[remote].character;
        EXPECT_EQ(Battle().setup.entryRows[c.local], 5);
        EXPECT_EQ(local.experience, 500u);
        // An entry, level or option value out of its range, or a missing status, discards all the
        // peer sent, and the remote player falls back to the local choice. A bad costume is
        // corrected instead: one the entry lacks becomes 0, and 200 becomes the last slot, 15.
        if (c.taken) {
            EXPECT_EQ(Battle().setup.entryRows[remote], 6);
            EXPECT_EQ(copy.experience, 600u);
            EXPECT_EQ(copy.costumeSlot, c.costumeTaken);
            EXPECT_EQ(copy.level, c.level);
            EXPECT_EQ(copy.rewardFlag126 & 0x3, c.options);
            EXPECT_EQ(copy.capFlag & 0x1, 0x1);
            EXPECT_EQ(record->characters[6].level, 4) << "the local record stays";
        } else {
            EXPECT_EQ(Battle().setup.entryRows[remote], 5);
            EXPECT_EQ(copy.experience, 500u);
        }
    }
}

TEST_F(BattleSetUpTest, AStageNotYetClearedForcesItsEntryAndCostume) {
    // Entry 5's character shares its base character 8 with entry 8, whose costume 3 stage column 22 names.
    constexpr std::uint32_t kStageIndex = 30;
    constexpr std::uint32_t kForcedVariant = 123;
    // The chain that is followed: entry 5 has base character 8, column 22 of stage variant row 5
    // names variant 123, and that variant is costume 3 of entry 8. The player therefore starts as
    // entry 8 in costume 3.
    database->characterRows[5].baseCharacter = 8;
    database->entryRows[8].variantIds[3] = kForcedVariant;
    database->stageVariantRows[5].columns[22] = kForcedVariant;
    record->characters[8].experience = 800;
    record->characters[8].costumeFlags[3] = kContentObtained;
    record->setup.stageEntry = kStageIndex;
    const struct {
        const char* name;
        std::uint8_t gameMode;
        std::uint8_t stageFlag;
        std::uint8_t entry;
        bool forced;
    } cases[] = {
        {"forced", 0, 0, 5, true},
        {"another game mode", 1, 0, 5, false},
        {"a cleared stage", 0, kStageClearedBit, 5, false},
        {"no column for the entry", 0, 0, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record->setup.gameMode = c.gameMode;
        record->contentFlags.stageEntries[kStageIndex][0] = c.stageFlag;
        record->setup.entryRows[0] = c.entry;
        // A forced row writes the entry and the costume into the permanent record too. Both are
        // put back to 0, so that a row without forcing cannot pass on, or fail over, what an
        // earlier one left.
        record->characters[8].entryRow = 0;
        record->characters[8].costumeSlot = 0;
        Battle().SetUpPlayers();
        EXPECT_EQ(Battle().setup.entryRows[0], c.forced ? 8 : c.entry);
        EXPECT_EQ(Battle().players[0].character.experience, c.forced ? 800u : 0u);
        EXPECT_EQ(Battle().players[0].character.costumeSlot, c.forced ? 3 : 0);
        EXPECT_EQ(record->characters[8].entryRow, c.forced ? 8 : 0);
        EXPECT_EQ(record->characters[8].costumeSlot, c.forced ? 3 : 0);
    }
    // Player 1 takes the forced entry but, not counted, leaves the records alone.
    record->setup.gameMode = 0;
    record->contentFlags.stageEntries[kStageIndex][0] = 0;
    record->setup.entryRows[1] = 5;
    record->characters[8].entryRow = 0;
    record->characters[8].costumeSlot = 0;
    // Entry 6 has no forced variant, so nothing is written for player 0, and any change to
    // character 8 would have to come from player 1.
    record->setup.entryRows[0] = 6;
    Battle().progressFlags = 0;
    Battle().SetUpPlayers();
    EXPECT_EQ(Battle().setup.entryRows[1], 8);
    EXPECT_EQ(record->characters[8].entryRow, 0);
    EXPECT_EQ(record->characters[8].costumeSlot, 0);
}

TEST_F(BattleSetUpTest, ASuspendedBattleRestoresItsSectionUntouchedByThePreparation) {
    record->setup.stageEntry = kStage;
    Battle().clock = 4321;
    Battle().setup.stageEntry = 9;
    Battle().players[1].enemiesDefeated = 55;
    HoldSnapshot(kBattleSavedBytes, kBattleSavedBytes, 8192);
    // Wipes the section after it was copied to the buffer, so the values found later can come just
    // from the snapshot.
    ASSERT_EQ(Battle().Reset(), 1);
    Battle().musicOverride = 4;
    ASSERT_EQ(Battle().RestoreFromSaveImage(), 1);
    EXPECT_EQ(Battle().restoredFromSnapshot, 1u);
    EXPECT_EQ(Battle().musicOverride, 255);
    EXPECT_EQ(Battle().clock, 4321u);
    EXPECT_EQ(Battle().players[1].enemiesDefeated, 55u);
    // Both calls would normally set the section up anew for stage 5. The mark left by the restore
    // holds them back, so stage 9 and the clock survive.
    Battle().PrepareBattle();
    Battle().ResetForNewBattle();
    EXPECT_EQ(Battle().setup.stageEntry, 9u);
    EXPECT_EQ(Battle().clock, 4321u);
}

// Every row starts from a snapshot that would restore and spoils one thing: the room before the
// next part, the length word of the block, the total length or the held mark. A refusal must leave
// each byte of the section as the reset made it, not half restored.
TEST_F(BattleSetUpTest, AShortOrForeignBattlePartRestoresNothing) {
    const struct {
        const char* name;
        std::uint32_t lengthWord;
        std::uint32_t gap;  // between the parts
        std::uint32_t headLength;  // 0: as made
        std::uint32_t held;
    } cases[] = {
        {"the next part starts inside the block", kBattleSavedBytes, 4096, 0, 1},
        {"a block of another length", 6788, 8192, 0, 1},
        {"the snapshot ends inside the block", kBattleSavedBytes, 8192, 4000, 1},
        {"a length past the buffer", kBattleSavedBytes, 8192, kSnapshotBufferSize + 1, 1},
        {"no snapshot held", kBattleSavedBytes, 8192, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Battle().clock = 4321;
        HoldSnapshot(kBattleSavedBytes, c.lengthWord, c.gap);
        // Changed after HoldSnapshot, which writes a matching length of its own.
        if (c.headLength != 0) record->snapshot.head.length = c.headLength;
        record->snapshot.holdsSnapshot = c.held;
        ASSERT_EQ(Battle().Reset(), 1);
        std::vector<std::uint8_t> before(reinterpret_cast<std::uint8_t*>(&Battle()),
                                         reinterpret_cast<std::uint8_t*>(&Battle()) + sizeof(CBattleProgress));
        EXPECT_EQ(Battle().RestoreFromSaveImage(), 0);
        EXPECT_EQ(std::memcmp(before.data(), &Battle(), sizeof(CBattleProgress)), 0);
        EXPECT_EQ(Battle().restoredFromSnapshot, 0u);
    }
    record->snapshot.holdsSnapshot = 0;
}

}  // namespace
