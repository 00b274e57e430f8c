#include "game/roster/roster_stats.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "tests/support/sample_database_fixture.h"

namespace {

// The battle copy of a stage row's recommended level (byte 94 of the row) and the arena level byte (7,131).
constexpr std::uint32_t kRecommendedLevelAt = 94 - 88;
constexpr std::uint32_t kArenaLevelAt = 7131 - 7104;
constexpr std::uint16_t kStageEntry = 5;

// The sample database and a new game's record; level row r of the database carries the percentage
// 100 + 10 r, so that the row a battle picks shows in the scaled stat.
class RosterStatsTest : public CSampleDatabaseFixture {
protected:
    RosterStatsTest() : CSampleDatabaseFixture("roster_stats_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        for (std::uint32_t r = 0; r < std::size(database->battleLevelRows); ++r)
            database->battleLevelRows[r].baseValue = static_cast<std::uint16_t>(100 + 10 * r);
    }

    void TearDown() override {
        SetOnlineSession(nullptr);
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // Both mode bytes of the battle's set-up, so that either one read as the battle mode agrees.
    void SetBattleMode(std::uint8_t mode) {
        record->battle.setup.gameMode = mode;
        record->battle.setup.playMode = mode;
        record->battle.setup.stageEntry = kStageEntry;
    }

    CProgressRecord* record = nullptr;
};

TEST_F(RosterStatsTest, ScaleStatByLevelTakesTheLevelOfTheBattleModeAndItsPercentage) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t stageLevel;
        std::uint8_t arenaLevel;
        std::uint8_t difficulty;
        std::int32_t expected0;  // of the stats 200, 50 and -30
        std::int32_t expected1;
        std::int32_t expected2;
    };
    const Case cases[] = {
        // Stage level 4: row 3, 130 %.
        {0, 4, 9, 0, 260, 65, -39},
        {1, 4, 9, 2, 260, 65, -39},
        // Arena level 9: row 8, 180 %.
        {2, 4, 9, 1, 360, 90, -54},
        // Other modes, and level 0, take row 0 (100 %).
        {3, 4, 9, 0, 200, 50, -30},
        {0, 0, 9, 0, 200, 50, -30},
        {2, 4, 0, 0, 200, 50, -30},
        // The hardest difficulty below 1,000 % scales by ten.
        {0, 4, 9, 3, 2000, 500, -300},
    };
    const SStatDefinition def{200, 50, -30};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " difficulty " << int{c.difficulty});
        SetBattleMode(c.mode);
        database->battleRows[kStageEntry].bytes88[kRecommendedLevelAt] = c.stageLevel;
        record->battle.bytes7104[kArenaLevelAt] = c.arenaLevel;
        record->battle.difficulty = c.difficulty;
        EXPECT_EQ(ScaleStatByLevel0(def), c.expected0);
        EXPECT_EQ(ScaleStatByLevel1(def), c.expected1);
        EXPECT_EQ(ScaleStatByLevel2(def), c.expected2);
    }
}

TEST_F(RosterStatsTest, TheHardestDifficultyKeepsAPercentageOfAThousandOrMore) {
    SetBattleMode(0);
    database->battleRows[kStageEntry].bytes88[kRecommendedLevelAt] = 1;
    record->battle.difficulty = 3;
    const SStatDefinition def{7, 0, 0};
    database->battleLevelRows[0].baseValue = 1000;
    EXPECT_EQ(ScaleStatByLevel0(def), 70);
    database->battleLevelRows[0].baseValue = 1250;
    EXPECT_EQ(ScaleStatByLevel0(def), 87);  // truncated
    database->battleLevelRows[0].baseValue = 999;
    EXPECT_EQ(ScaleStatByLevel0(def), 70);
}

TEST_F(RosterStatsTest, PlayerStatsAddTheBaseValueToTheComputedStatOfThePlayersBattleCopy) {
    for (std::uint32_t p = 0; p < 2; ++p) {
        CCharacterProgress& character = record->battle.players[p].character;
        character.baseValues[0] = static_cast<std::uint16_t>(100 + p);
        character.baseValues[1] = static_cast<std::uint16_t>(20 + p);
        character.baseValues[2] = static_cast<std::uint16_t>(30 + p);
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
        const CCharacterProgress& character = record->battle.players[p].character;
        EXPECT_EQ(GetPlayerStat0(p), static_cast<std::int32_t>(character.ComputeStat0() + 100 + p));
        EXPECT_EQ(GetPlayerStat1(p), static_cast<std::int32_t>(character.ComputeStat1() + 20 + p));
        EXPECT_EQ(GetPlayerStat2(p), static_cast<std::int32_t>(character.ComputeStat2() + 30 + p));
    }
    EXPECT_EQ(GetPlayerStat0(2), 0);
    EXPECT_EQ(GetPlayerStat1(2), 0);
    EXPECT_EQ(GetPlayerStat2(7), 0);
}

TEST_F(RosterStatsTest, OnlineTheRemotePlayersStat0IsTheValueItsMachineSent) {
    // The two status records as a session keeps them once both machines sent theirs.
    COnlineStatusRecord records[2] = {};
    COnlineSession session;
    session.playerCount = 2;
    session.statusRecords = records;
    session.statusRecords[1].block[COnlineStatusRecord::kGrowthValue] = 0x41;  // 321
    session.statusRecords[1].block[COnlineStatusRecord::kGrowthValue + 1] = 0x01;
    session.statusRecords[1].filled = 1;
    SetOnlineSession(&session);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    record->SetRunWord(kRunLocalPlayer, 0);
    CCharacterProgress& remote = record->battle.players[1].character;
    remote.baseValues[0] = 9;
    remote.baseValues[1] = 4;
    const CCharacterProgress& local = record->battle.players[0].character;

    EXPECT_EQ(GetPlayerStat0(1), 321 + 9);
    EXPECT_EQ(GetPlayerStat1(1), static_cast<std::int32_t>(remote.ComputeStat1() + 4));
    EXPECT_EQ(GetPlayerStat0(0), static_cast<std::int32_t>(local.ComputeStat0() + local.baseValues[0]));
    // Before the peer's record arrived.
    session.statusRecords[1].filled = 0;
    EXPECT_EQ(GetPlayerStat0(1), 9);
    // Offline the second player is a local one.
    record->SetRunWord(kRunOnlineFlags, 0);
    EXPECT_EQ(GetPlayerStat0(1), static_cast<std::int32_t>(remote.ComputeStat0() + 9));
    SetOnlineSession(nullptr);
}

}  // namespace
