// The morale gauge's bands, caps and strength triggers from a written tuning table, the special state per
// team, the kill count and the officers' battle message rule.
#include <cstdint>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/event/battle_message_generator.h"
#include "game/roster/battle_area.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "online/online_flags.h"
#include "tests/game/roster/officer_life_fixture.h"

namespace {

// Checks an officer's morale gauge and what hangs on it by calling the officer's methods directly
// on officers, squads and a mission from the fixture. Points give the level through
// LevelFromPoints, SetLevelPoints goes the other way, and a cap that depends on the team limits
// both. The special state runs through CheckSpecialTrigger, BeginSpecial, StartSpecial, Update and
// EndSpecial, in that order. The mission is the shared state: it names a team's special officer
// and keeps the list of message generators, to which special states, kill counts and
// PostOfficerBattleMessage add.
class OfficerGaugeTest : public COfficerLifeFixture {};

// The rows sit on both sides of the band edges: 49 is still level 0 and 50 is level 1. Points
// beyond a team's cap give the cap's level, so 900 is level 4 for team 1, and 499 stays at level 5
// for team 0 even with the top unlocked.
TEST_F(OfficerGaugeTest, LevelsFollowTheBandsOfTheTuningTable) {
    const struct {
        std::uint8_t team;
        bool unlocked;
        std::uint32_t points;
        std::uint8_t level;
    } cases[] = {
        {1, false, 0, 0},   {1, false, 49, 0},  {1, false, 50, 1},  {1, false, 100, 2}, {1, false, 299, 3},
        {1, false, 300, 4}, {1, false, 450, 4}, {1, false, 900, 4}, {0, false, 399, 4}, {0, false, 400, 5},
        {0, false, 600, 5}, {0, true, 499, 5},  {0, true, 500, 6},
    };
    for (const auto& c : cases) {
        COfficer& officer = AddOfficer(c.team);
        if (c.unlocked) officer.gaugeFlags |= COfficer::kGaugeTopUnlocked;
        officer.gaugePoints = c.points;
        officer.LevelFromPoints();
        EXPECT_EQ(officer.gaugeLevel, c.level) << int{c.team} << " " << c.points;
        // Going back from level to points loses the place inside the band: 299 points are level 3,
        // which starts at 200.
        officer.SetLevelPoints();
        EXPECT_LE(officer.gaugePoints, c.points) << "a level's points start its band";
    }
}

TEST_F(OfficerGaugeTest, PointsStayWithinTheCapAndTheBandReached) {
    COfficer& officer = AddOfficer(1);
    officer.gaugePoints = 250;
    officer.LevelFromPoints();
    // 250 - 100 would be 150, in the band of level 2, so the loss stops at 200. The answer is 0 as
    // the level stays 3; the gain below lifts it to 4 and answers 1.
    EXPECT_EQ(officer.AddGaugePoints(-100), 0);
    EXPECT_EQ(officer.gaugePoints, 200u) << "not below the start of the band reached";
    EXPECT_EQ(officer.AddGaugePoints(1000), 1);
    EXPECT_EQ(officer.gaugePoints, 300u) << "team 1 stops at level 4";
    EXPECT_EQ(officer.IsGaugeFull(), 1);
    // The points are written without LevelFromPoints. The loss still goes down to 0, so the floor
    // comes from the points held, here the band from 0 to 49, and not from the level 4 reached
    // before.
    officer.gaugePoints = 20;
    EXPECT_EQ(officer.AddGaugePoints(-100), 0);
    EXPECT_EQ(officer.gaugePoints, 0u);

    // The target tag takes tuning value 95 percent of a gain.
    COfficer& tagged = AddOfficer(0);
    tagged.gaugeFlags = COfficer::kGaugeTargetTag;
    tagged.AddGaugePoints(100);
    EXPECT_EQ(tagged.gaugePoints, 50u);
}

TEST_F(OfficerGaugeTest, AnEnemyOfficerRisesAtSeventyAndFortyPercentOnce) {
    COfficer& officer = AddOfficer(1);
    // 700 for the leader and 300 for the pool make 1,000, so the triggers lie at 700 and 400 of
    // the two strengths together.
    CSquad& squad = AddSquad(officer, 700, 300);
    ASSERT_EQ(officer.StartGauge(), 1);
    const struct {
        std::int32_t leader;
        std::int32_t pool;
        std::uint8_t level;
    } steps[] = {
        {700, 1, 2},  // 701 of 1,000
        {700, 0, 3},  // exactly 70 %
        {600, 0, 3},  // the 70 % trigger fired already
        {400, 0, 4},  // 40 %
        {100, 0, 4},  // never above 4 this way
    };
    // The steps run in order on one officer, because a trigger that has fired must be remembered:
    // 600 is below 70 % too, but must not raise level 3 again.
    for (const auto& step : steps) {
        squad.leaderStrength = step.leader;
        squad.poolStrength = step.pool;
        officer.UpdateGauge(0.016f);
        EXPECT_EQ(officer.gaugeLevel, step.level) << step.leader + step.pool;
    }
    EXPECT_EQ(officer.moodClass, 4);

    // Level 4 already: the 70 % trigger leaves it at 4.
    COfficer& high = AddOfficer(2);
    CSquad& other = AddSquad(high, 1000, 0);
    high.gaugeLevel = 4;
    // The level was written by hand, so the points have to be brought to the start of its band
    // before an update works with them.
    high.SetLevelPoints();
    other.leaderStrength = 700;
    high.UpdateGauge(0.016f);
    EXPECT_EQ(high.gaugeLevel, 4);

    // Team 0, a withdrawn or a defeated officer: no trigger, and out of the field the gauge goes back to 2.
    COfficer& own = AddOfficer(0);
    CSquad& ownSquad = AddSquad(own, 1000, 0);
    own.StartGauge();
    // 100 of 1,000 is below both triggers, so an enemy officer would have risen; staying at 2
    // shows that the team decides.
    ownSquad.leaderStrength = 100;
    own.UpdateGauge(0.016f);
    EXPECT_EQ(own.gaugeLevel, 2);
    high.state |= COfficer::kStateWithdrawn;
    high.UpdateGauge(0.016f);
    EXPECT_EQ(high.gaugeLevel, 2);
    EXPECT_EQ(high.gaugePoints, 100u);
}

TEST_F(OfficerGaugeTest, TeamZeroReachesLevelSixOnlyAfterTheUnlock) {
    COfficer& officer = AddOfficer(0);
    officer.StartGauge();
    // The gain is far above the cap, and the points stop at 400, the start of level 5, not at the
    // end of its band.
    officer.AddGaugePoints(10000);
    EXPECT_EQ(officer.gaugeLevel, 5);
    EXPECT_EQ(officer.gaugePoints, 400u);
    officer.UnlockTopLevel();
    EXPECT_EQ(officer.gaugeFlags & COfficer::kGaugeTopUnlocked, 0u) << "the unlock needs the target tag";
    officer.gaugeFlags |= COfficer::kGaugeTargetTag;
    officer.UnlockTopLevel();
    EXPECT_EQ(officer.GetGaugeCap(), 6);
    officer.AddGaugePoints(10000);
    EXPECT_EQ(officer.gaugeLevel, 6);
    EXPECT_EQ(officer.gaugePoints, 500u);
    officer.LockTopLevel();
    EXPECT_EQ(officer.gaugeLevel, 6) << "locked only once the tag is gone";
    officer.gaugeFlags &= ~COfficer::kGaugeTargetTag;
    // Locking also takes back a level above the new cap: 6 falls to 5 and the points from 500 to
    // 400.
    officer.LockTopLevel();
    EXPECT_EQ(officer.gaugeLevel, 5);
    EXPECT_EQ(officer.gaugePoints, 400u);
    EXPECT_EQ(officer.GetGaugeCap(), 5);
}

// A tagging special state reaches the captain of an area in the fight, not that of a released area.
TEST_F(OfficerGaugeTest, TaggingReachesTheCaptainsOfAreasInTheFight) {
    COfficer& tagger = AddOfficer(1);
    COfficer& captain = AddOfficer(1);
    COfficer& releasedCaptain = AddOfficer(1);
    // Both captains are team-mates of the tagger and have a squad, so the released flag of the
    // area is what separates them.
    AddSquad(captain);
    AddSquad(releasedCaptain);
    CBattleArea areas[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        areas[i].Init(i);
        ASSERT_TRUE(roster->areaTable.PushBack(&areas[i]));
    }
    areas[0].captain = &captain;
    areas[1].captain = &releasedCaptain;
    areas[1].flags |= CBattleArea::kReleased;
    tagger.specialBytes[2] = 6;
    tagger.StartSpecial();
    // Team 1's tag bits lie three places above the named constants. Either of the two counts here,
    // since the test asks only whether a tag arrived.
    const std::uint32_t tags = (COfficer::kGaugeAllyTagActive | COfficer::kGaugeAllyTagInactive) << 3;
    EXPECT_NE(captain.gaugeFlags & tags, 0u);
    EXPECT_EQ(captain.taggedBy[1], tagger.ownIndex);
    EXPECT_EQ(releasedCaptain.gaugeFlags & tags, 0u);
    // The table holds pointers to areas on this function's stack, so it is emptied before they go
    // out of scope.
    roster->areaTable.count = 0;
}

TEST_F(OfficerGaugeTest, OneSpecialOfficerPerTeamAndItsEffectsAndEnd) {
    COfficer& first = AddOfficer(1);
    COfficer& second = AddOfficer(1);
    COfficer& ally = AddOfficer(1);
    AddSquad(ally);
    ally.state |= COfficer::kStateStandby1;
    // Both officers get the same level, tag and kind, so only the place taken by the first can
    // keep the second from becoming ready.
    for (COfficer* officer : {&first, &second}) {
        AddSquad(*officer);
        officer->gaugeLevel = 4;
        officer->gaugeFlags = COfficer::kGaugeTargetTag;
        officer->specialBytes[2] = 6;
    }
    first.CheckSpecialTrigger();
    EXPECT_NE(first.gaugeFlags & COfficer::kGaugeSpecialReady, 0u);
    // BeginSpecial takes the team's place in the mission; the effects and the message come with
    // StartSpecial.
    first.BeginSpecial();
    EXPECT_EQ(mission->specialOfficer[1], first.ownIndex);
    second.CheckSpecialTrigger();
    EXPECT_EQ(second.gaugeFlags & COfficer::kGaugeSpecialReady, 0u) << "team 1 has its special officer";

    // Kind 6 tags the allies of the team.
    first.StartSpecial();
    EXPECT_EQ(mission->specialKind[1], 6);
    EXPECT_NE(ally.gaugeFlags & (COfficer::kGaugeAllyTagActive << 3), 0u);
    EXPECT_EQ(ally.taggedBy[1], first.ownIndex);
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->kind, 16u);

    // Team 1's state has no time limit; it ends when forced.
    first.specialTimer = 1000.0f;
    first.Update(0.5f);
    EXPECT_NE(first.gaugeFlags & COfficer::kGaugeEffectsOn, 0u);
    EXPECT_EQ(first.EndSpecial(true), 1);
    EXPECT_EQ(first.gaugeFlags & (COfficer::kGaugeEffectsOn | COfficer::kGaugeSpecialRunning), 0u);
    EXPECT_EQ(mission->specialOfficer[1], COfficer::kNone16);
    EXPECT_EQ(ally.taggedBy[1], COfficer::kNone16);
    // The ally's tag leaves a lifted mark behind, while the tagger's index is cleared to kNone16.
    EXPECT_NE(ally.gaugeFlags & (COfficer::kGaugeAllyTagLifted << 3), 0u);
    EXPECT_EQ(first.gaugeFlags & COfficer::kGaugeTargetTag, 0u) << "a non-commander loses its tag";
    ASSERT_EQ(mission->generatorCount, 2u);
    EXPECT_EQ(mission->generators[1]->kind, 17u);

    // Kind 5 adds the officer effect; team 0's state lasts tuning value 64 seconds.
    COfficer& own = AddOfficer(0);
    AddSquad(own);
    own.specialBytes[2] = 5;
    own.specialBytes[3] = 0;
    own.BeginSpecial();
    own.StartSpecial();
    // 63 + 0.5 = 63.5 is still inside the limit, and the later step of 1.0 takes the timer to
    // 64.5, past it.
    own.specialTimer = 63.0f;
    own.Update(0.5f);
    EXPECT_EQ(mission->specialOfficer[0], own.ownIndex);
    // The removal doubles as the check: it answers 1 only if there was an effect to remove. The
    // state itself goes on until the next update.
    EXPECT_EQ(roster->RemoveOfficerEffects(own.ownIndex), 1) << "the effect was added";
    own.Update(1.0f);
    EXPECT_EQ(mission->specialOfficer[0], COfficer::kNone16);
    EXPECT_EQ(own.gaugeFlags & COfficer::kGaugeEffectsOn, 0u);
}

TEST_F(OfficerGaugeTest, KillCountsPostAtMultiplesOf500AndStopAt100000) {
    COfficer& officer = AddOfficer(1, 1);
    officer.koCount = 499;
    // 499 + 1 = 500 posts kind 0, 500 more make 1,000 and post kind 1, and 1,001 posts nothing.
    officer.AddKoCount(1);
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->kind, 0u);
    officer.AddKoCount(500);
    ASSERT_EQ(mission->generatorCount, 2u);
    EXPECT_EQ(mission->generators[1]->kind, 1u);
    officer.AddKoCount(1);
    EXPECT_EQ(mission->generatorCount, 2u);
    officer.koCount = 99999;
    // 99,999 + 2 would pass 100,000, so the whole addition is refused instead of being cut to fit.
    // Adding 1 lands exactly on the limit, which is also a multiple of 500 and posts.
    officer.AddKoCount(2);
    EXPECT_EQ(officer.koCount, 99999u);
    EXPECT_EQ(mission->generatorCount, 2u);
    officer.AddKoCount(1);
    EXPECT_EQ(officer.koCount, 100000u);
    EXPECT_EQ(mission->generatorCount, 3u);
}

TEST_F(OfficerGaugeTest, TheMessageRuleStampsSkipsAGuestAndAFullList) {
    mission->missionTimer = 125.7f;
    // The messages' subjects: the officer a special state names (+8) and the one it meets (+10).
    const COfficer& first = AddOfficer(0);
    const COfficer& second = AddOfficer(1);
    BattleMessageRequest request = {};
    request.Init();
    // The indices are narrowed to one byte, which holds only values up to 255.
    request.bytes[0] = static_cast<std::uint8_t>(first.ownIndex);
    request.bytes[2] = static_cast<std::uint8_t>(second.ownIndex);
    EXPECT_EQ(PostOfficerBattleMessage(16, request), 1);
    // Posting writes its time stamp into the caller's own request, which is used again for the
    // posts below.
    EXPECT_EQ(request.value, 5u);
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->taskCount, 1u);

    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    EXPECT_EQ(PostOfficerBattleMessage(16, request), 0) << "an online guest posts none";
    // The playing flag alone marks a guest; with 0x100 beside it the machine counts as the host.
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | 0x100);
    EXPECT_EQ(PostOfficerBattleMessage(16, request), 1) << "the host does";
    record->SetRunWord(kRunOnlineFlags, 0);

    // A player's first meeting waits for the game mode, unless the request's first byte asks.
    record->battle.setup.gameMode = 1;
    EXPECT_EQ(PostOfficerBattleMessage(14, request), 0);
    request.header |= 1;
    EXPECT_EQ(PostOfficerBattleMessage(14, request), 1);

    while (mission->generatorCount < CBattleMission::kMaxGenerators) {
        // ASSERT ends the test at the first refused post; with EXPECT the count would stop growing
        // and the loop would never end.
        ASSERT_EQ(PostOfficerBattleMessage(16, request), 1);
    }
    // A full list refuses the message with 0 and keeps its count, so nothing is written past
    // kMaxGenerators.
    EXPECT_EQ(PostOfficerBattleMessage(16, request), 0);
    EXPECT_EQ(mission->generatorCount, CBattleMission::kMaxGenerators);
}

}  // namespace
