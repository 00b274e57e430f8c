/*
 * Checks the conditions about where officers stand: in block or cell rectangles, in keyed areas,
 * near each other or a stage point, and how many route steps apart. SetUp places four officers and
 * four areas, and the cases then evaluate condition types against that layout. Many start from a
 * chosen result, so a condition that leaves it alone can be told from one that writes a failure.
 * The stage point and route tests evaluate once before loading their data and again after it.
 */
#include "game/event/event_condition_presence.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/stage_setup.h"
#include "game/roster/squad.h"
#include "tests/game/event/condition_roster_fixture.h"

namespace {

constexpr std::uint8_t kNot = CEventCondition::kNotMet;
constexpr std::uint8_t kMet = CEventCondition::kMet;

// Block (x, z) of the 2,500-unit grid as a world point inside it.
float Block(std::int32_t b) {
    // The offset keeps the point away from the block's edges and also fixes its 500-unit cell.
    // Block(3) is 8700, which lies in block 3 (8700 / 2500 = 3.48) and in cell 17 (8700 / 500 =
    // 17.4).
    return static_cast<float>(b) * 2500.0f + 1200.0f;
}

// The first player's officer stands in block (0, 0), the second player's in block (1, 0); officer
// 2 of team 1, kind 0, in block (3, 3) (cell (17, 17)); officer 3 of team 1, kind 5, has member-tracked troops in blocks
// (5, 5) and (6, 5). The parameter is the number of players.
class PresenceConditionTest : public CConditionRosterFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CConditionRosterFixture::SetUp();
        if (HasFatalFailure()) return;
        first = &AddOfficer(0, 1, Block(0), Block(0));
        second = &AddOfficer(0, 1, Block(1), Block(0));
        enemy = &AddOfficer(1, 0, Block(3), Block(3));
        // The officer's own block, (9, 9), lies apart from its troops' blocks, so a case can tell
        // which of the two positions a condition used.
        troopOfficer = &AddOfficer(1, 5, Block(9), Block(9));
        TrackMembers(*troopOfficer, {{Block(5), Block(5)}, {Block(6), Block(5)}});
        for (COfficer* o : {first, second, enemy, troopOfficer}) o->state = COfficer::kStateExists;
        // Keys 10 to 13 name areas 0 to 3.
        AddBlockArea(10, {{0, 0}});
        // Areas are numbered in the order they are added, and later tests reach them as areas[1]
        // and areas[3], so the order of these calls matters.
        AddBlockArea(11, {{1, 0}});
        AddBlockArea(12, {{5, 5}});
        AddBlockArea(13, {{3, 3}, {4, 3}});
        AddPlayer(*first);
        if (GetParam() == 2) AddPlayer(*second);
    }
    bool TwoPlayers() const { return GetParam() == 2; }

    COfficer* first = nullptr;
    COfficer* second = nullptr;
    COfficer* enemy = nullptr;
    COfficer* troopOfficer = nullptr;
};

// Inside mode gives the players one bit each: a rectangle over blocks (0, 0) and (1, 0) yields 1 +
// 2 = 3 with two players. Outside mode is met only when no player is inside and otherwise keeps
// the value from before. The corner 0xFFFF reads as -1, so the range -1 to 3 contains block 3;
// read as unsigned it would start far beyond it.
TEST_P(PresenceConditionTest, RectanglesAndAreasFollowTheInsideAndOutsideViews) {
    struct SCase {
        const char* what;
        std::uint16_t type;
        std::vector<std::uint16_t> params;
        std::uint8_t before;
        std::uint8_t one;
        std::uint8_t two;
    };
    const std::vector<SCase> cases = {
        {"block rect: officer 2 inside", 8, {2, 3, 3, 3, 3, 1}, 0, kMet, kMet},
        {"block rect: officer 2 outside", 8, {2, 0, 0, 1, 1, 0}, 0, kMet, kMet},
        {"block rect mode 2 acts as 0", 8, {2, 0, 0, 1, 1, 2}, 0, kMet, kMet},
        {"block rect: not outside", 8, {2, 3, 3, 3, 3, 0}, 1, 1, 1},
        {"troops: a member's block inside", 8, {3, 6, 5, 6, 5, 1}, 0, kMet, kMet},
        {"troops: the officer's own block counts for nothing", 8, {3, 9, 9, 9, 9, 1}, 0, kNot, kNot},
        {"troops: outside needs every member outside", 8, {3, 6, 5, 6, 5, 0}, 0, kNot, kNot},
        {"players inside the block row: one bit each", 8, {kPlayers, 0, 0, 1, 0, 1}, 0, 1, 3},
        {"only the second player inside", 8, {kPlayers, 1, 0, 1, 0, 1}, 0, 0, 2},
        {"players outside, none inside", 8, {kPlayers, 5, 5, 6, 6, 0}, 0, kMet, kMet},
        {"players: mode 0 with one inside keeps result", 8, {kPlayers, 0, 0, 0, 0, 0}, 1, 1, 1},
        {"players: mode 2 never", 8, {kPlayers, 5, 5, 6, 6, 2}, 1, 1, 1},
        {"signed rectangle corners", 8, {2, 0xFFFF, 0xFFFF, 3, 3, 1}, 0, kMet, kMet},
        {"cell rect on 500-unit cells", 0, {2, 17, 17, 17, 17, 1}, 0, kMet, kMet},
        {"cell rect: block numbers are not cells", 0, {2, 3, 3, 3, 3, 1}, 0, kNot, kNot},
        {"area 3 holds officer 2", 40, {2, 13, 1}, 0, kMet, kMet},
        {"area 1 holds only the second player", 40, {kPlayers, 11, 1}, 0, 0, 2},
        {"area 0 holds the first: mode 0 keeps result", 40, {kPlayers, 10, 0}, 2, 2, 2},
        {"area 2 holds no player: mode 0 is met", 40, {kPlayers, 12, 0}, 0, kMet, kMet},
        {"area 2 holds a member of officer 3", 40, {3, 12, 1}, 0, kMet, kMet},
        {"no area for key 9: unchanged", 40, {2, 9, 1}, 1, 1, 1},
        {"key 255: unchanged", 40, {2, 255, 0}, 1, 1, 1},
        {"area by class and number", 78, {2, 7, 3, 1}, 0, kMet, kMet},
        {"area by class and number: none", 78, {2, 7, 300, 1}, 1, 1, 1},
    };
    // Area 3 as class 7, number 3.
    areas[3]->group = 7;
    areas[3]->number = 3;
    for (const SCase& c : cases) {
        EXPECT_EQ(Result(c.type, c.params, c.before), TwoPlayers() ? c.two : c.one) << c.what;
    }
    // The troop view refreshes the controllers' cached block pairs.
    const CUnitController* member = troopOfficer->ownSquad->members[1];
    EXPECT_EQ(member->cell2500[0], 6);
    EXPECT_EQ(member->cell2500[1], 5);
}

// The rectangle 0 to 20 covers both the officer's own block and its troops' blocks, so any
// position still being used would make the inside check pass.
TEST_P(PresenceConditionTest, AnOfficerThroughItsTroopsWithoutSquadsIsOutsideEverywhere) {
    troopOfficer->squads.count = 0;
    EXPECT_EQ(Result(8, {3, 0, 0, 20, 20, 0}), kMet);
    EXPECT_EQ(Result(8, {3, 0, 0, 20, 20, 1}), kNot);
}

// Unlike the single-officer form, a failure here is written: a starting 3 becomes 0. A team with
// nobody on the field counts as outside, so P6 0 is met and P6 1 is not. P8 names a kind, and P9 1
// makes it binding.
TEST_P(PresenceConditionTest, TeamOfficersInABlockRectangle) {
    EXPECT_EQ(Result(9, {1, 3, 3, 3, 3, 1}), kMet);
    EXPECT_EQ(Result(9, {1, 3, 3, 3, 3, 0}, 3), kNot) << "one inside with P6 0";
    EXPECT_EQ(Result(9, {2, 0, 0, 20, 20, 0}), kMet) << "no officer of team 2 on the field";
    EXPECT_EQ(Result(9, {2, 0, 0, 20, 20, 1}, 3), kNot);
    EXPECT_EQ(Result(9, {1, 3, 3, 3, 3, 1, 0, 5, 1}), kNot) << "strict: officer 2 is not of kind 5";
    enemy->state |= COfficer::kStateWithdrawn;
    EXPECT_EQ(Result(9, {1, 3, 3, 3, 3, 1}), kNot) << "a withdrawn officer does not count";
}

// An officer that qualifies but stands on the wrong side of the area writes 0 over the starting 3.
// With no qualifying officer at all the result is kept, which differs from the block rectangle
// above, where an empty team counts as outside.
TEST_P(PresenceConditionTest, TeamOfficersInsideOrOutsideAnArea) {
    EXPECT_EQ(Result(69, {1, 0, 0, 13, 1}), kMet) << "officer 2 stands in area 3";
    EXPECT_EQ(Result(69, {1, 5, 1, 13, 1}, 3), kNot) << "officer 3 of kind 5 does not";
    EXPECT_EQ(Result(69, {1, 5, 1, 13, 0}), kMet);
    EXPECT_EQ(Result(69, {2, 0, 0, 13, 1}, 1), 1) << "nobody of team 2: unchanged";
    EXPECT_EQ(Result(69, {1, 0, 0, 9, 1}, 1), 1) << "no area for the key";
}

// P3 counts hundreds of units. From officer 2 the first player is 7500 away on both axes, about
// 10,600, and the second 5000 and 7500, about 9,000. Both are beyond 80 (8000), but only the first
// is beyond 100 (10,000), so that row is met with one player and fails with two.
TEST_P(PresenceConditionTest, DistanceNearByAnyPlayerFarByEveryPlayer) {
    // The first player's officer is 2,500 from the second's and about 10,600 from officer 2.
    struct SCase {
        const char* what;
        std::vector<std::uint16_t> params;
        std::uint8_t one;
        std::uint8_t two;
    };
    const std::vector<SCase> cases = {
        {"officer 0 within 30 of officer 1", {0, 1, 30, 0, 1}, kMet, kMet},
        {"officer 0 beyond 30 of officer 2", {0, 2, 30, 4, 1}, kMet, kMet},
        {"near officer 0: the players", {kPlayers, 0, 10, 0, 1}, 1, 1},
        {"far from officer 0: every player", {kPlayers, 0, 10, 4, 1}, kNot, kNot},
        {"far from officer 2 (over 80): every player", {kPlayers, 2, 80, 4, 1}, kMet, kMet},
        {"not near officer 2 by Exp 0: every player", {kPlayers, 2, 100, 0, 0}, kMet, kNot},
        {"Op 6 never holds, Exp 0 either", {0, 2, 30, 6, 0}, kNot, kNot},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Result(11, c.params), TwoPlayers() ? c.two : c.one) << c.what;
    }
    // Troops: officer 3's members stand much nearer officer 2 than officer 3 itself.
    EXPECT_EQ(Result(11, {2, 3, 80, 0, 1}), kNot);
    // The seventh word switches to the troops of officer 3. Its own position is about 21,200 from
    // officer 2, but the member in block (5, 5) is 5000 off on both axes, which is under 8000.
    EXPECT_EQ(Result(11, {2, 3, 80, 0, 1, 0, 1}), kMet) << "a member about 7,070 away";
    enemy->state |= COfficer::kStateWithdrawn;
    EXPECT_EQ(Result(11, {2, 3, 80, 0, 1, 0, 1}), kNot) << "a withdrawn officer is not measured";
}

TEST_P(PresenceConditionTest, StagePointsAreNearWithinTwoCells) {
    EXPECT_EQ(Result(67, {0, 0, 1}, 1), kNot) << "without stage set-up slot 0 nothing is near";
    LoadStageSetupWithPoints();
    ASSERT_FALSE(HasFatalFailure());
    // Starting from slot 4 makes the evaluation's change of slot visible. The direct
    // IsNearStagePoint calls further down run with slot 0 current.
    SelectStageSetupSlot(4);
    // Sample point 0 is (1200, 900): cell (2, 1). The first player's officer stands in cell (2, 2).
    EXPECT_EQ(Result(67, {0, 0, 1}), kMet);
    EXPECT_EQ(GetStageSetupSlot(), 0u) << "the evaluation leaves slot 0 current";
    EXPECT_EQ(Result(67, {0, 0, 0}), kNot);
    EXPECT_EQ(Result(67, {2, 0, 1}), kNot) << "officer 2 is far from it";
    EXPECT_EQ(Result(67, {2, 0, 2}), kMet) << "any Exp but 1 negates";
    EXPECT_EQ(Result(67, {kPlayers, 0, 1}), kMet) << "the placeholder is the first player's officer";
    EXPECT_EQ(Result(67, {0, 2, 1}), kNot) << "a point index at the count names no point";
    EXPECT_FALSE(IsNearStagePoint({2, 4}, 0)) << "three cells off on z";
    // Two cells off on both axes still counts as near: 2 - 0 on x and 3 - 1 on z. The limit
    // applies per axis.
    EXPECT_TRUE(IsNearStagePoint({0, 3}, 0));
    LoadStage();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(IsNearStagePoint({2, 2}, 0)) << "with a stage: nothing stands between point and cell";
}

// 65535 steps stands for no route. Comparing with it therefore asks whether a route exists: Op 0,
// fewer, is met when there is one, and Op 3, at least, when there is none. Exp 0 reverses a valid
// comparison but does not turn the unknown Op 7 into a pass.
TEST_P(PresenceConditionTest, RouteStepsBetweenBlocks) {
    EXPECT_EQ(Result(83, {0, 11, 0, 3, 1, 0}, 1), 1) << "without a stage result stays";
    LoadStage();
    ASSERT_FALSE(HasFatalFailure());
    // Officer 0 in block (0, 0) and area 1 in block (1, 0): a known route.
    EXPECT_EQ(Result(83, {0, 11, 0, 0, 1, 65535}), kMet) << "fewer than 65535 steps";
    EXPECT_EQ(Result(83, {0, 11, 0, 3, 1, 65535}), kNot);
    EXPECT_EQ(Result(83, {0, 11, 0, 3, 0, 65535}), kMet) << "Exp 0 takes the opposite";
    EXPECT_EQ(Result(83, {0, 11, 0, 7, 0, 0}, 3), kNot) << "Op 7 gives 0";
    // Officer 2 stands in block (3, 3), off the grid: no route, 65535 steps.
    EXPECT_EQ(Result(83, {2, 11, 0, 3, 1, 65535}), kMet);
    EXPECT_EQ(Result(83, {2, 9, 0, 3, 1, 0}, 1), 1) << "no area for the key: unchanged";
    EXPECT_EQ(Result(81, {0, 1, 0, 1, 65535}), kMet) << "officer 0 to officer 1";
    EXPECT_EQ(Result(81, {0, 2, 3, 1, 65535}), kMet) << "officer 0 to officer 2: no route";
    areas[1]->group = 4;
    areas[1]->number = 1;
    EXPECT_EQ(Result(80, {0, 4, 1, 0, 1, 65535}), kMet);
    EXPECT_EQ(Result(80, {0, 4, 2, 0, 1, 65535}, 2), 2) << "no such area: unchanged";
}

INSTANTIATE_TEST_SUITE_P(Players, PresenceConditionTest, ::testing::Values(1, 2));

}  // namespace
