// The mission actions that change an officer's side, withdraw officers and bring them back elsewhere, and
// give escort orders; the delayed ones run over frames with the mission's update.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/event/event_action_allegiance.h"
#include "game/roster/battle_area.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// One step of the mission clock. The waits below rest on sixty steps a second: an action field of
// 60 frames comes out as one second, and one of 30 as half a second.
constexpr float kFrame = 1.0f / 60.0f;
// RunAction's group has two officers from index 0: index 2 is the player placeholder.
constexpr std::uint16_t kPlaceholder = 2;

// Actions name officers by roster index, and Add gives those out in call order, so the numbers in
// the RunAction lists depend on the order of the Add and AddLeader calls. An extra Add in the
// middle of a test shifts the index of each officer added after it.
class AllegianceActionsTest : public CMissionActionFixture {
protected:
    COfficer& AddLeader(std::uint8_t team) {
        COfficer& officer = Add(team);
        officer.state |= COfficer::kStateLeader;
        return officer;
    }
    // The cast is unchecked and so is the index: i has to be below the officer's squads.count.
    CSquad& SquadOf(const COfficer& officer, std::uint32_t i = 0) {
        return *static_cast<CSquad*>(officer.squads.items[i]);
    }
    // Runs the mission's update frame by frame for the seconds given.
    void RunFrames(float seconds) {
        // The limit lies half a frame short so that rounding in the summed t can't add or lose an
        // update. For 0.1 seconds t runs from 0 to 5/60, which gives six updates; for kFrame
        // itself it gives exactly one.
        for (float t = 0.0f; t < seconds - kFrame / 2.0f; t += kFrame) mission->Update(kFrame);
    }
};

TEST_F(AllegianceActionsTest, DefectorsFollowTheLastAllyLeaderAndTheEnemyLeaderWeighs30) {
    AddLeader(0);
    AddLeader(0);
    COfficer& placeholderSlot = Add(1);
    Add(0);
    COfficer& defector = Add(2);
    COfficer& enemyLeader = AddLeader(1);
    // No officer here has index 77, so a leader written by the action would show.
    placeholderSlot.leader = 77;
    // By index: 0 and 1 lead team 0, 2 is the placeholder, 3 is a plain team 0 officer, 4 is the
    // defector from team 2 and 5 leads the enemy. Both 0 and 1 qualify as the new leader, so the
    // expected 1 pins down that the last match wins, unlike action 118 below.
    RunAction(124, {kPlaceholder, 3, 4, 3, 0});
    EXPECT_EQ(placeholderSlot.leader, 77) << "the placeholder field is passed over";
    EXPECT_EQ(defector.leader, 1) << "the last allied leader";
    EXPECT_EQ(defector.behaviour, 0);
    EXPECT_EQ(defector.moodClass, 3);
    EXPECT_FLOAT_EQ(SquadOf(defector).damageDealtScale, 1.3f);
    EXPECT_FLOAT_EQ(SquadOf(defector).damageTakenScale, 0.833f);
    EXPECT_EQ(enemyLeader.strengthValue, 30);

    // Nobody defects, the enemy leader still weighs 30; team 0 officers stay as they are.
    enemyLeader.strengthValue = 6;
    // Both officer fields hold the placeholder, so there is nobody to move. The strength was
    // lowered to 6 first, so the 30 read afterwards must come from this run.
    RunAction(124, {kPlaceholder, kPlaceholder, 0, 1, 3});
    EXPECT_EQ(enemyLeader.strengthValue, 30);
}

TEST_F(AllegianceActionsTest, AllyFollowerTakesTheFirstAllyLeaderElseThePlayersOfficer) {
    Add(1);
    AddPlayers(1);
    COfficer& follower = Add(1);
    follower.leader = COfficer::kNone16;
    // Nobody carries the leader bit yet, so the search for an allied leader comes up empty and the
    // player's officer, index 0, is used instead.
    RunAction(118, {1});
    EXPECT_EQ(follower.leader, 0) << "no allied leader: the first player's officer";
    Add(1);
    COfficer& gone = AddLeader(0);
    gone.state |= COfficer::kStateWithdrawn;
    AddLeader(0);
    follower.state |= COfficer::kStateHoldsArea;
    // Index 3 leads team 0 but is withdrawn, so the search passes on to index 4 and replaces the
    // leader 0 left by the first run. The area bit was set by hand just before, so that its
    // clearing can be seen.
    RunAction(118, {1});
    EXPECT_EQ(follower.leader, 4) << "the first allied leader on the field";
    EXPECT_EQ(follower.behaviour, 4);
    EXPECT_EQ(follower.moodClass, 4);
    EXPECT_EQ(follower.HasState(COfficer::kStateHoldsArea), 0);
    EXPECT_FLOAT_EQ(SquadOf(follower).damageDealtScale, 1.7f);
    EXPECT_FLOAT_EQ(SquadOf(follower).damageTakenScale, 0.714f);
}

TEST_F(AllegianceActionsTest, RegroupWaitsItsSecondsThenTenMoreBeforeComingBackAtTheAlliedBase) {
    AddLeader(0);
    COfficer& officer = Add(1);
    officer.leader = COfficer::kNone16;
    CBattleArea& base = AddArea();
    base.kind = 1;
    base.anchor[0] = 4;
    base.anchor[1] = 6;
    // Officer 1 with a wait of 3 seconds. The checks fall at 2.9 (still there), 3.1 (withdrawn),
    // 12.8 (still away) and 13.1 seconds (back), which brackets the withdrawal at 3 and the return
    // at 13 without relying on an exact frame.
    RunAction(121, {1, 3}, 1, true);
    ASSERT_EQ(mission->runningActionCount, 1u);
    RunFrames(2.9f);
    EXPECT_EQ(officer.HasStateBit5(), 0) << "P2 counts seconds, not frames";
    RunFrames(0.2f);
    EXPECT_EQ(officer.HasStateBit5(), 1) << "a squad without members in play withdraws at once";
    RunFrames(9.7f);
    EXPECT_EQ(officer.HasStateBit5(), 1);
    EXPECT_EQ(mission->runningActionCount, 1u);
    RunFrames(0.3f);
    EXPECT_EQ(mission->runningActionCount, 0u);
    EXPECT_EQ(officer.HasStateBit5(), 0);
    // The anchor counts blocks of 500 units and the officer is put at a block's middle: 4 * 500 +
    // 250 = 2250 and 6 * 500 + 250 = 3250.
    EXPECT_FLOAT_EQ(officer.homePos[0], 2250.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 3250.0f);
    EXPECT_EQ(officer.behaviour, 4);
    EXPECT_EQ(officer.leader, 0);
}

TEST_F(AllegianceActionsTest, RegroupWithoutAnAlliedBaseOrWithADefeatedOfficerEndsWithoutEffect) {
    COfficer& officer = Add(1);
    // With a wait of 0 the withdrawal falls in the first frames. The base is looked for only at
    // the return, so a missing one leaves the officer withdrawn for good instead of stopping the
    // action beforehand.
    RunAction(121, {0, 0}, 1, true);
    RunFrames(0.1f);
    EXPECT_EQ(officer.HasStateBit5(), 1);
    RunFrames(10.0f);
    EXPECT_EQ(mission->runningActionCount, 0u) << "no main area of team 0";
    EXPECT_EQ(officer.HasStateBit5(), 1);

    COfficer& defeated = Add(1);
    defeated.state |= COfficer::kStateDefeated;
    // A defeated officer ends the action before the withdrawal, so there is no ten second wait and
    // bit 5 stays clear.
    RunAction(121, {1, 0}, 1, true);
    RunFrames(0.1f);
    EXPECT_EQ(mission->runningActionCount, 0u);
    EXPECT_EQ(defeated.HasStateBit5(), 0);
}

TEST_F(AllegianceActionsTest, RetreatGoesToTheNearestFriendlyAreaButNeverTheCurrentOne) {
    COfficer& officer = Add(1);
    officer.routeCell[0] = officer.routeCell[1] = 2;
    officer.eventGroupB = 9;
    Add(1);
    Add(1);
    COfficer& tagged = Add(2);
    tagged.eventGroupB = 9;
    // Each row rules out one choice. The officer is of team 1 and stands in block 2, 2: area 0 is
    // near but holds that block, area 1 is farther than area 2, area 3 can't be reached, and area
    // 4 is nearest of all but belongs to team 0.
    struct SArea {
        std::int32_t owner;
        std::uint8_t reach;
        float distance;
        std::int8_t cell;
    } layout[] = {{1, 1, 1.0f, 2}, {1, 1, 5.0f, 7}, {1, 1, 3.0f, 8}, {1, 0, 0.5f, 9}, {0, 1, 0.1f, 10}};
    for (std::uint32_t i = 0; i < std::size(layout); ++i) {
        CBattleArea& area = AddArea();
        area.owner = layout[i].owner;
        area.officerCanReach = layout[i].reach;
        area.playerDistance = layout[i].distance;
        area.cellCount = 1;
        area.cells[0][0] = area.cells[0][1] = layout[i].cell;
        area.anchor[0] = static_cast<std::uint16_t>(i);
        area.anchor[1] = 1;
    }
    // Officer 0 goes, together with the officers whose eventGroupB is 9. That tag reaches the
    // officer of team 2 as well, who ends up at the area chosen for officer 0.
    RunAction(123, {0, 9}, 1, true);
    RunFrames(0.1f);
    EXPECT_EQ(officer.HasStateBit5(), 1);
    RunFrames(9.8f);
    EXPECT_EQ(mission->runningActionCount, 1u);
    RunFrames(0.2f);
    ASSERT_EQ(mission->runningActionCount, 0u);
    // Area 0 holds the officer's block; area 2 is the nearest selectable one of its team.
    EXPECT_FLOAT_EQ(officer.homePos[0], 1250.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 750.0f);
    EXPECT_EQ(officer.HasStateBit5(), 0);
    EXPECT_FLOAT_EQ(tagged.homePos[0], 1250.0f) << "tag B's officers come along";

    // Without an own-team choice: the last area of team 0, still never the current one.
    for (auto& area : areas) area->officerCanReach = 0;
    officer.routeCell[0] = officer.routeCell[1] = 10;
    // Block 10, 10 lies in area 4, the one area of team 0. Had it been chosen, the position would
    // be 4 * 500 + 250 = 2250; the 1250 of the first retreat remains instead.
    RunAction(123, {0, 9}, 1, true);
    RunFrames(10.1f);
    EXPECT_EQ(mission->runningActionCount, 0u);
    EXPECT_FLOAT_EQ(officer.homePos[0], 1250.0f) << "the only team-0 area is the current one: nothing";
}

TEST_F(AllegianceActionsTest, EscortOrdersNameAnOfficerOrATeamAfterTheirDelay) {
    COfficer& officer = Add(1);
    Add(1);
    Add(1);
    COfficer& target = Add(1);
    // Officer 0 is to be broken by officer 3, with 40 as the preset value and a delay of 60. That
    // delay counts frames, unlike the seconds of action 121, so the order arrives between 0.9 and
    // 1.1 seconds.
    RunAction(166, {0, 3, 40, 60, 1, 0}, 1, true);
    RunFrames(0.9f);
    EXPECT_EQ(officer.HasState(COfficer::kStateDefeatPending), 0);
    RunFrames(0.2f);
    EXPECT_EQ(officer.HasState(COfficer::kStateDefeatPending), 1);
    EXPECT_EQ(officer.presetBreaker, target.ownIndex);
    EXPECT_EQ(officer.presetParam, 40);

    // With the fifth field 0 the sixth names a team in place of the officer. The breaker from the
    // first order has to be reset to none, or the old target would remain beside the new team.
    RunAction(166, {0, 3, 41, 0, 0, 2});
    EXPECT_EQ(officer.presetBreaker, COfficer::kNone16);
    EXPECT_EQ(officer.defeaterTeam, 2);
    EXPECT_EQ(officer.presetParam, 41);
}

TEST_F(AllegianceActionsTest, TeamChangesWalkTheFirst300Officers) {
    for (std::uint32_t i = 0; i < 302; ++i) Add(1);
    for (std::uint32_t i = 0; i < 302; ++i) roster->GetOfficer(i)->present = i == 5 ? 0 : 1;
    RunAction(179, {1, 2, 0});
    EXPECT_EQ(roster->GetOfficer(0)->team, 2);
    EXPECT_EQ(roster->GetOfficer(5)->team, 1) << "not deployable";
    EXPECT_EQ(roster->GetOfficer(299)->team, 2);
    EXPECT_EQ(roster->GetOfficer(300)->team, 1);
    // A third field of 1 withdraws the matching officers and leaves their team alone.
    RunAction(179, {2, 0, 1});
    EXPECT_EQ(roster->GetOfficer(0)->HasStateBit5(), 1);
    EXPECT_EQ(roster->GetOfficer(0)->team, 2);
    EXPECT_EQ(roster->GetOfficer(301)->HasStateBit5(), 0);
}

TEST_F(AllegianceActionsTest, RectangleEscortTakesOfficersWithASquadInsideBoundsIncluded) {
    struct {
        std::int32_t x, z;
        std::uint64_t state;
        int want;
    } cases[] = {
        {3, 4, 0, 1},  // the lower corner
        {6, 8, 0, 1},  // the upper corner
        {7, 5, 0, 0},
        {5, 3, 0, 0},
        {4, 5, COfficer::kStateWithdrawn, 0},
        {4, 5, COfficer::kStateAllSquadsOut, 0},
    };
    std::vector<COfficer*> placed;
    for (const auto& c : cases) {
        COfficer& officer = Add(1);
        officer.state |= c.state;
        SquadOf(officer).routeCell[0] = c.x;
        SquadOf(officer).routeCell[1] = c.z;
        placed.push_back(&officer);
    }
    // A second squad inside the rectangle: the order is given once all the same.
    CSquad inside;
    inside.flags = CSquad::kActive;
    inside.routeCell[0] = inside.routeCell[1] = 5;
    placed[2]->squads.PushBack(&inside);
    // The corners 3, 4 and 6, 8 count as inside. 12 becomes the preset value, and the delay of 30
    // frames is the half second waited for below.
    RunAction(194, {3, 4, 6, 8, 0, 12, 30, 0, 1}, 1, true);
    EXPECT_EQ(placed[0]->HasState(COfficer::kStateDefeatPending), 0) << "waits its half second";
    RunFrames(0.6f);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Case 2's own squad stands outside at 7, 5, but its added squad at 5, 5 is inside, and
        // one squad within the bounds is enough.
        const int want = i == 2 ? 1 : cases[i].want;
        EXPECT_EQ(placed[i]->HasState(COfficer::kStateDefeatPending), want) << i;
        EXPECT_EQ(placed[i]->presetParam, want != 0 ? 12 : 0) << i;
    }
    // The added squad is a local of this test while the officer belongs to the fixture, so its
    // pointer is taken off the list before the squad goes out of scope.
    placed[2]->squads.count = 1;
}

TEST_F(AllegianceActionsTest, OnlineWithdrawalWaitsUntilTheUnitHasLeftOfflineItEndsAtOnce) {
    COfficer& officer = Add(1);
    officer.characterId = 321;
    RunAction(195, {0}, 1, true);
    EXPECT_EQ(mission->runningActionCount, 0u) << "offline: no wait";
    EXPECT_EQ(officer.HasStateBit5(), 0);
    EXPECT_EQ(mission->withdrawalLatch, 0);

    // Online, an officer of the player's own character is never withdrawn, and the action ends there.
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    // The character in the first entry row is the player's own. Giving the officer the same id
    // makes the action end without touching the latch, so the withdrawal further down can still
    // take it.
    record->battle.setup.entryRows[0] = 45;
    officer.characterId = 45;
    RunAction(195, {0}, 1, true);
    EXPECT_EQ(officer.HasStateBit5(), 0);
    EXPECT_EQ(mission->withdrawalLatch, 0);
    EXPECT_EQ(mission->runningActionCount, 0u);
    officer.characterId = 321;

    // The officer's unit is still in play.
    CUnit unit;
    // The unit is matched to the officer by its type id, which equals the officer's characterId
    // 321. As long as such a unit is among the active controllers, the action stays in the running
    // list.
    unit.identity.typeId = 321;
    CUnitController body;
    body.unit = &unit;
    ASSERT_TRUE(roster->activeControllers.PushBack(&body));
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    RunAction(195, {0}, 1, true);
    EXPECT_EQ(officer.HasStateBit5(), 1);
    EXPECT_EQ(mission->withdrawalLatch, 1);
    ASSERT_EQ(mission->runningActionCount, 1u);
    RunFrames(3.0f);
    EXPECT_EQ(mission->runningActionCount, 1u) << "the unit has not left yet";
    roster->activeControllers.count = 0;
    RunFrames(kFrame);
    EXPECT_EQ(mission->runningActionCount, 0u) << "the unit has left the field";

    // The latch lets only the first one withdraw.
    COfficer& second = Add(1);
    // The first withdrawal has already ended, yet the latch is still 1, so this one is turned away
    // although its officer is free to go.
    RunAction(195, {1}, 1, true);
    EXPECT_EQ(second.HasStateBit5(), 0);
    record->SetRunWord(kRunOnlineFlags, 0);
}

}  // namespace
