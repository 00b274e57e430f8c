// The mission actions that send officers to points, routes, areas and other officers, and regroup the
// squads of a rectangle.
#include <cstdint>
#include <numeric>

#include <gtest/gtest.h>

#include "game/event/event_action_officer_move.h"
#include "game/event/event_action_officer_route.h"
#include "game/roster/unit_controller.h"
#include "tests/game/event/condition_roster_fixture.h"
#include "tests/game/event/officer_move_fixture.h"

namespace {

// A quarter turn in radians. Heading codes count in these steps, so code 1 is expected as
// 1.5707964 and code 4, where it is read as an angle, as four times that.
constexpr float kQuarter = 1.5707964f;

class OfficerRouteActionsTest : public COfficerMoveFixture {
protected:
    // An area the tagged officers may be sent to: reachable, of the team, at cell (x, 0).
    CBattleArea& Reachable(std::int32_t team, std::uint16_t x, float distance = 0.0f) {
        CBattleArea& area = AddArea();
        area.owner = team;
        area.playerCanReach = 1;
        area.playerDistance = distance;
        // Later checks read this column back as the middle of a 500-unit cell, x * 500 + 250, so
        // an area added with x = 2 is expected at 1250.
        area.anchor[0] = x;
        return area;
    }
};

// Distance decides here. The areas at cells 2 and 3 tie at 300 and beat the one at 900, so the
// tagged officer must end at cell 2, 2 * 500 + 250 = 1250.
TEST_F(OfficerRouteActionsTest, TaggedOfficersGoToTheNearestReachableArea) {
    Reachable(1, 1, 900.0f);
    Reachable(1, 2, 300.0f);
    Reachable(1, 3, 300.0f);
    // At distance 10 this would win easily, so an end at cell 2 shows that released areas are left
    // out before distances are compared.
    CBattleArea& released = Reachable(1, 4, 10.0f);
    released.flags |= CBattleArea::kReleased;
    COfficer& tagged = Add(1);
    tagged.eventGroupA = 7;
    COfficer& other = Add(1);
    other.eventGroupA = 6;
    COfficer& defeated = Add(1);
    defeated.eventGroupA = 7;
    defeated.state |= COfficer::kStateDefeated;

    RunAction(120, {7, 0, 0, 1});

    EXPECT_FLOAT_EQ(tagged.homePos[0], 1250.0f) << "a tie keeps the first";
    EXPECT_FLOAT_EQ(other.homePos[0], 0.0f);
    EXPECT_FLOAT_EQ(defeated.homePos[0], 0.0f);
}

// With no choice made by the filter, the last area of the preferred team wins. Area i stands at
// cell i + 1, so teams {0, 2, 1, 1, 2} give index 3, cell 4 and 4 * 500 + 250 = 2250.
TEST_F(OfficerRouteActionsTest, TaggedOfficersFallBackToTeamOneTwoThenZero) {
    struct {
        std::vector<std::int32_t> teams;
        float x;
    } cases[] = {
        {{0, 2, 1, 1, 2}, 2250.0f},  // the last of team 1
        {{0, 2, 2, 0}, 1750.0f},     // the last of team 2
        {{0, 0}, 1250.0f},           // the last of team 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.teams.size());
        // Empties the table and the fixture's areas together, so that each case is decided by its
        // own teams and the cell numbers start from 1 again.
        roster->areaTable.count = 0;
        areas.clear();
        for (std::size_t i = 0; i < c.teams.size(); ++i) Reachable(c.teams[i], static_cast<std::uint16_t>(i + 1));
        // Each case adds a fresh officer whose position is still 0. Those of earlier cases keep
        // tag 3 and are sent again too, but only the new one is checked.
        COfficer& officer = Add(1);
        officer.eventGroupA = 3;
        // Filter 2 is no choice at all.
        RunAction(120, {3, 2, 1, 1});
        EXPECT_FLOAT_EQ(officer.homePos[0], c.x);
    }
}

// Thirty areas qualify but only the first 25 take part in the draw. The test repeats the shuffle
// with the same seed, so it holds only while the action draws in this order and nothing draws
// before it.
TEST_F(OfficerRouteActionsTest, TaggedOfficersDrawFromTheFirstTwentyFiveCandidates) {
    Reachable(2, 99);  // filtered out
    for (std::uint16_t i = 0; i < 30; ++i) Reachable(1, i);
    COfficer& officer = Add(1);
    officer.eventGroupA = 1;
    std::uint8_t want[officer_move::kAreaPlaces];
    // The filtered area was added first, so value k stands for the k-th area after it, at cell k -
    // 1. That is why the check subtracts 1: value 1 means cell 0 and x = 250.
    std::iota(std::begin(want), std::end(want), std::uint8_t{1});
    std::uint32_t state = kSeed;
    // Step i swaps only entries from i onwards, so want[0] is settled by the first swap, with draw
    // % 25. The remaining steps follow the whole shuffle but cannot change the place checked
    // below.
    for (std::uint32_t i = 0; i < 24; ++i) std::swap(want[i], want[i + NextDraw(state) % (25 - i)]);

    RunAction(120, {1, 1, 1, 0});

    EXPECT_FLOAT_EQ(officer.homePos[0], static_cast<float>(want[0] - 1) * 500.0f + 250.0f);
}

// An officer with this state bit gets the pending position and facing and no order, so homePos
// must stay 0. The last parameter, 1, is the heading code and gives one quarter turn.
TEST_F(OfficerRouteActionsTest, DownTaggedOfficerTakesThePlacementOnly) {
    Reachable(1, 2);
    COfficer& officer = Add(1);
    officer.eventGroupA = 4;
    officer.state |= COfficer::kStatePlayerOfficer;

    RunAction(120, {4, 0, 0, 1});

    EXPECT_FLOAT_EQ(officer.pendingPos[0], 1250.0f);
    EXPECT_FLOAT_EQ(officer.pendingFacing, kQuarter);
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f);
}

TEST_F(OfficerRouteActionsTest, PointHeadingCodeFourIsNoneForAnOrderAndAFullTurnForAPlacement) {
    COfficer& standing = Add(1);
    COfficer& down = Add(1);
    down.state |= COfficer::kStatePlayerOfficer;
    for (COfficer* officer : {&standing, &down}) {
        // Parameter 0 is counted from this base, so the same action reaches first one officer and
        // then the other. It goes back to 0 after the loop so that 0 means the first officer
        // again.
        groupOfficerBase = officer->ownIndex;
        RunAction(142, {0, 1234, 5678, 4});
    }
    groupOfficerBase = 0;

    EXPECT_FLOAT_EQ(standing.pendingFacing, 0.0f);
    EXPECT_FLOAT_EQ(standing.homePos[0], 1234.0f);
    EXPECT_EQ(standing.moveFlag, 1) << "the order holds";
    EXPECT_FLOAT_EQ(down.pendingFacing, 4.0f * kQuarter);
    EXPECT_FLOAT_EQ(down.pendingPos[1], 5678.0f);
    EXPECT_FLOAT_EQ(down.homePos[0], 0.0f) << "no order";
}

TEST_F(OfficerRouteActionsTest, RouteWithoutPointsIsEmptyButActive) {
    COfficer& officer = Add(1);
    officer.state |= COfficer::kStateMoveA;
    // A stale count, so that the 0 expected below shows that the route was emptied and not merely
    // left alone. The 255 in each point place names no point.
    officer.waypointCount = 3;

    RunAction(159, {0, 255, 255, 255, 255, 255});

    EXPECT_EQ(officer.waypointCount, 0u);
    EXPECT_NE(officer.HasState(COfficer::kStateMoveOrder), 0);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveA), 0);
    EXPECT_EQ(officer.eventOrder, 1);
}

TEST_F(OfficerRouteActionsTest, AreaOfClassNinetyNineWaitsUntilOneExists) {
    COfficer& officer = Add(1);
    ASSERT_EQ(RunAction(169, {0, 5, 99, 0, 0, 0}, 1, true), 1);
    ASSERT_EQ(mission->runningActionCount, 1u);
    // Two updates show that a try which finds no area leaves the action running and the officer
    // without an order.
    mission->Update(1.0f / 60.0f);
    mission->Update(1.0f / 60.0f);
    EXPECT_EQ(mission->runningActionCount, 1u) << "still waiting";
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f);

    CBattleArea& area = AddArea();
    area.group = 5;
    // The action asked for group 5 and 99, yet an area numbered 2 satisfies it, so 99 is not
    // compared as a number. The block (3, 1) is then expected at 3 * 2500 and 1 * 2500.
    area.number = 2;
    area.centreCell[0] = 3;
    area.centreCell[1] = 1;
    mission->Update(1.0f / 60.0f);

    EXPECT_EQ(mission->runningActionCount, 0u);
    EXPECT_FLOAT_EQ(officer.homePos[0], 7500.0f) << "no rings: the block's corner";
    EXPECT_FLOAT_EQ(officer.homePos[1], 2500.0f);
}

TEST_F(OfficerRouteActionsTest, NearOfficerWithoutRingsGoesToTheTargetsSquadAfterTheDelay) {
    COfficer& officer = Add(1);
    officer.state |= COfficer::kStateWithdrawn;
    COfficer& target = Add(2);
    CSquad& squad = PlaceSquad(target, 4, 6);
    target.ownSquad = &squad;
    ASSERT_EQ(RunAction(167, {0, 1, 0, 4, 30, 1, 0, 1}, 1, true), 1);
    // The delay of 30 frames is half a second. 0.25 and 0.5 are exact as floats, so the second
    // update lands on the end of the wait and not just short of it.
    mission->Update(0.25f);
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f) << "half a second to wait";

    mission->Update(0.25f);

    EXPECT_EQ(mission->runningActionCount, 0u);
    EXPECT_FLOAT_EQ(officer.homePos[0], 2250.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 3250.0f);
    EXPECT_FLOAT_EQ(officer.pendingFacing, 0.0f) << "code 4: no heading";
    EXPECT_EQ(officer.HasStateBit5(), 0) << "brought back";
}

// Parameters are the team, then x0, z0, x1 and z1 in blocks of five cells. Cell (24, 19) is block
// (4, 3) and still inside, while cell 25 starts block 5. Cell (15, 15) is inside, so those rows
// fail only by flag or team.
TEST_F(OfficerRouteActionsTest, SquadsRegroupInsideTheRectangleBoundsIncluded) {
    struct {
        std::int32_t cx, cz;
        std::uint32_t flags;
        std::uint8_t team;
        bool regroups;
    } cases[] = {
        {10, 10, CSquad::kActive, 1, true},   // block (2, 2): the low corner
        {24, 19, CSquad::kActive, 1, true},   // block (4, 3): the high corner
        {25, 15, CSquad::kActive, 1, false},  // block (5, 3): past x1
        {10, 9, CSquad::kActive, 1, false},   // block (2, 1): before z0
        {15, 15, CSquad::kActive | CSquad::kAtGate, 1, false},
        {15, 15, 0, 1, false},
        {15, 15, CSquad::kActive, 2, false},
    };
    std::vector<CSquad*> squads;
    for (const auto& c : cases) {
        COfficer& officer = Add(c.team);
        CSquad& squad = PlaceSquad(officer, c.cx, c.cz);
        squad.flags = c.flags;
        // Any order but 0 would do: a regrouped squad is recognised by its order going back to 0,
        // together with the two flags checked below.
        squad.orderKind = 3;
        squads.push_back(&squad);
    }
    // A second squad keeps every officer active whatever its first one is.
    for (std::size_t i = 0; i < squads.size(); ++i) AddSquad(*roster->GetOfficer(static_cast<std::uint32_t>(i)));

    RunAction(207, {1, 2, 2, 4, 3});

    for (std::size_t i = 0; i < squads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(squads[i]->orderKind == 0, cases[i].regroups);
        EXPECT_EQ((squads[i]->flags2 & CSquad::kAreaChangedHands) != 0, cases[i].regroups);
        EXPECT_EQ((squads[i]->flags & CSquad::kReplanRequested) != 0, cases[i].regroups);
    }
}

// The leader slot decides the way back. With a controller in it, that controller is flagged and
// the body-out state stays; with the slot empty, the officer is ordered to the squad's cell (6,
// 7), at 3250 and 3750, and the state is cleared.
TEST_F(OfficerRouteActionsTest, ReturnToSquadFlagsABodyOrWalksBack) {
    COfficer& officer = Add(1);
    CSquad& squad = PlaceSquad(officer, 6, 7);
    officer.ownSquad = &squad;
    CUnitController body;
    squad.members[0] = &body;
    officer.state |= COfficer::kStateBodyOut;

    RunAction(111, {0});
    EXPECT_EQ(body.state, ReturnOfficerToSquad::kControllerReturn);
    EXPECT_NE(officer.HasState(COfficer::kStateBodyOut), 0);

    squad.members[0] = nullptr;
    RunAction(111, {0});
    EXPECT_FLOAT_EQ(officer.homePos[0], 3250.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 3750.0f);
    EXPECT_EQ(officer.HasState(COfficer::kStateBodyOut), 0);
}

// The low byte of 0x103 is 3, the area's number. Type 201 compares the whole value and finds
// nothing, while type 202 cuts it to 3 and routes to cell 8, 8 * 500 + 250 = 4250.
TEST_F(OfficerRouteActionsTest, AreaByPairRoutesAndKeysOutsideAByteFindNothing) {
    CBattleArea& area = AddArea();
    area.group = 2;
    area.number = 3;
    area.anchor[0] = 8;
    COfficer& officer = Add(1);

    RunAction(201, {0, 2, 0x103});
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder), 0);

    RunAction(202, {0, 2, 0x103, 1});
    EXPECT_FLOAT_EQ(officer.moveTarget[0], 4250.0f) << "type 202 keeps the number's low byte";
    EXPECT_NE(officer.HasState(COfficer::kStateMoveB), 0);
}

TEST_F(OfficerRouteActionsTest, OfficerCellTargetIsFoundByItsKeyPair) {
    COfficer& officer = Add(1);
    COfficer& target = Add(2);
    target.characterId = 40;
    target.trooperId = 41;
    target.areaCell[0] = 3;
    target.areaCell[1] = 9;

    // The first key matches and the second does not, so a target found by one key alone would
    // already move the officer here.
    RunAction(203, {0, 40, 42});
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f);

    RunAction(203, {0, 40, 41});
    EXPECT_FLOAT_EQ(officer.homePos[0], 1750.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 4750.0f);
}

// The sample stage's set-up in slot 0: point 0 at (1200, 900), point 1 at (2700, 2000), no others.
class OfficerRouteStageTest : public CConditionRosterFixture {};

TEST_F(OfficerRouteStageTest, RouteTakesTheStagePointsInOrderAndSkipsThoseNotThere) {
    LoadStageSetupWithPoints();
    // A failed ASSERT inside the loader returns only from the loader, so the test has to stop
    // itself before it uses a stage that was not loaded.
    ASSERT_FALSE(HasFatalFailure());
    COfficer& officer = Add(1);

    // Of the places 1, 7, 255, 0 and 64 only points 1 and 0 exist. They close up to two waypoints
    // in the order asked for, and the first of them also becomes the move target.
    RunAction(160, {0, 1, 7, 255, 0, 64, 0});

    ASSERT_EQ(officer.waypointCount, 2u);
    EXPECT_FLOAT_EQ(officer.waypoints[0][0], 2700.0f);
    EXPECT_FLOAT_EQ(officer.waypoints[1][1], 900.0f);
    EXPECT_FLOAT_EQ(officer.moveTarget[0], 2700.0f);
    EXPECT_FLOAT_EQ(officer.moveTarget[1], 2000.0f);
    EXPECT_NE(officer.HasState(COfficer::kStateMoveA), 0) << "route mode 0";
}

}  // namespace
