// The mission actions that move officers and their squads to cells, blocks, areas and points.
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>

#include <gtest/gtest.h>

#include "game/event/event_action_officer_move.h"
#include "game/roster/commander.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "tests/game/event/officer_move_fixture.h"

namespace {

// A quarter turn in radians, pi / 2. The expected headings below are multiples of it.
constexpr float kQuarter = 1.5707964f;

// The fixture seeds RandomState with kSeed before each test, so a test can step a local copy of
// that state with NextDraw and predict the draws the action will make. An extra or missing draw
// before the action would shift all the later expectations.
class OfficerMoveActionsTest : public COfficerMoveFixture {};

TEST_F(OfficerMoveActionsTest, ShuffleSwapsEachPlaceWithADrawnLaterOne) {
    std::uint8_t places[officer_move::kAreaPlaces];
    std::iota(std::begin(places), std::end(places), std::uint8_t{0});
    std::uint8_t want[officer_move::kAreaPlaces];
    std::iota(std::begin(want), std::end(want), std::uint8_t{0});
    std::uint32_t state = kSeed;
    // Place i is swapped with one from i to 24, so the remainder shrinks from 25 down to 2 at i =
    // 23. Place 24 has no later partner, which is why 24 draws are enough.
    for (std::uint32_t i = 0; i < 24; ++i) std::swap(want[i], want[i + NextDraw(state) % (25 - i)]);

    officer_move::ShufflePlaces(places);

    EXPECT_TRUE(std::equal(std::begin(places), std::end(places), std::begin(want)));
    // The state moves on with each draw, so equal states mean the shuffle made the same number of
    // draws, not just the same order.
    EXPECT_EQ(RandomState.load(), state) << "24 draws, no more";
}

TEST_F(OfficerMoveActionsTest, SquadsOnTheCellSendTheirOfficerOnce) {
    COfficer& officer = Add(1);
    PlaceSquad(officer, 3, 4);
    CSquad& second = AddSquad(officer);
    // Only the cell is filled in here; this squad's block and position keep their initial values.
    second.areaCell[0] = 3;
    second.areaCell[1] = 4;
    COfficer& elsewhere = Add(1);
    PlaceSquad(elsewhere, 9, 9);

    // The order goes from cell (3, 4) to cell (10, 12). A cell's centre is cell * 500 + 250,
    // giving 10 * 500 + 250 = 5250 and 12 * 500 + 250 = 6250.
    RunAction(8, {3, 4, 10, 12});

    EXPECT_FLOAT_EQ(officer.homePos[0], 5250.0f);
    EXPECT_FLOAT_EQ(officer.homePos[1], 6250.0f);
    EXPECT_FLOAT_EQ(officer.pendingFacing, kQuarter);
    EXPECT_FLOAT_EQ(second.facing, kQuarter) << "every squad of the ring takes the order";
    EXPECT_FLOAT_EQ(elsewhere.homePos[0], 0.0f);
}

TEST_F(OfficerMoveActionsTest, BlockPlacementTakesTheOnlyFreeCellWithoutADraw) {
    // A block is 5 by 5 cells, so block (1, 1) spans cells 5 to 9 on both axes and (7, 8) is its
    // one open cell. Its centre is (3750, 4250).
    UseStage({{7, 8}});
    COfficer& officer = Add(1);
    RunAction(11, {0, 1, 1});

    EXPECT_FLOAT_EQ(officer.moveTarget[0], 3750.0f);
    EXPECT_FLOAT_EQ(officer.moveTarget[1], 4250.0f);
    EXPECT_EQ(officer.eventOrder, 1);
    EXPECT_NE(officer.HasState(COfficer::kStateMoveOrder), 0);
    EXPECT_NE(officer.HasState(COfficer::kStateCellBound), 0) << "the status word's route bit too";
    // An unchanged state proves that a single candidate is taken without using up a random number,
    // which would shift later draws.
    EXPECT_EQ(RandomState.load(), kSeed);
}

TEST_F(OfficerMoveActionsTest, BlockPlacementDrawsAmongSeveralFreeCells) {
    // Both open cells lie in block (1, 1). Their centres have x = 3250 and x = 4250, so x alone
    // tells which was chosen; draw 0 stands for (6, 6), the lower cell.
    UseStage({{6, 6}, {8, 8}});
    COfficer& officer = Add(1);
    std::uint32_t state = kSeed;
    const std::uint32_t pick = NextDraw(state) % 2;

    RunAction(11, {0, 1, 1});

    EXPECT_FLOAT_EQ(officer.moveTarget[0], pick == 0 ? 3250.0f : 4250.0f);
}

TEST_F(OfficerMoveActionsTest, BlockWithoutAFreeCellKeepsTheDestinationButTheLeaderIsLeft) {
    UseStage({});
    COfficer& leader = Add(1);
    leader.state |= COfficer::kStateLeader;
    COfficer& officer = Add(1);
    officer.SetLeader(&leader, true);
    officer.moveTarget[0] = 0.0f;

    // The first parameter picks roster entry 1, the follower added second, and not its leader at
    // entry 0.
    RunAction(11, {1, 1, 1});

    // The officer is detached even though no cell was found, so leaving the leader does not depend
    // on the search succeeding.
    EXPECT_EQ(officer.leader, COfficer::kNone16);
    EXPECT_FLOAT_EQ(officer.moveTarget[0], 0.0f);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder), 0);
}

TEST_F(OfficerMoveActionsTest, EscortRoleRefusesEveryNewDestination) {
    // The area with key 3 gives type 81 a real destination. Without it the action would do nothing
    // for lack of an area, and the case would not test the role.
    CBattleArea& area = AddArea(3);
    area.anchor[0] = 4;
    struct {
        std::uint16_t type;
        std::vector<std::uint16_t> params;
    } cases[] = {{11, {0, 1, 1}}, {37, {0, 5, 5}}, {81, {0, 3}}, {39, {0, 1, 1, 1}}};
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        officer.behaviour = 5;
        // The state is rebuilt for each case, but eventOrder and moveTarget are not, so a value
        // written by one case would also fail the cases after it.
        officer.state = COfficer::kStateExists;
        RunParams(c.type, c.params);
        EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder), 0);
        EXPECT_EQ(officer.eventOrder, 0);
        EXPECT_FLOAT_EQ(officer.moveTarget[0], 0.0f);
    }
}

TEST_F(OfficerMoveActionsTest, CellHeadingCodesTurnInQuarters) {
    struct {
        std::uint16_t code;
        float heading;
    } cases[] = {{4, 0.0f}, {3, 3.0f * kQuarter}, {1, kQuarter}};
    // One officer serves all the cases. Code 4 comes first and must give 0, not a full turn; codes
    // 3 and 1 then have to replace the heading left by the case before.
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RunAction(22, {0, 2, 3, c.code});
        EXPECT_FLOAT_EQ(officer.pendingFacing, c.heading);
        EXPECT_FLOAT_EQ(officer.homePos[0], 1250.0f);
        EXPECT_FLOAT_EQ(officer.homePos[1], 1750.0f);
    }
}

TEST_F(OfficerMoveActionsTest, DownOfficerIsPlacedOnTheCellWithTheHeadingCode) {
    COfficer& officer = Add(1);
    officer.state |= COfficer::kStatePlayerOfficer;
    // With the lock on, the destination shows up in pendingPos while homePos stays at 0. Code 2 is
    // a half turn.
    mission->relocationLock = 1;

    RunAction(22, {0, 2, 3, 2});

    EXPECT_FLOAT_EQ(officer.pendingPos[0], 1250.0f);
    EXPECT_FLOAT_EQ(officer.pendingFacing, 2.0f * kQuarter);
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f) << "the lock keeps it from moving at once";
}

TEST_F(OfficerMoveActionsTest, ScatterOnAFullyBlockedStageUsesTheThousandthPoint) {
    UseStage({});
    COfficer& officer = Add(1);
    PlaceSquad(officer, 12, 13);  // block (2, 2)
    std::uint32_t state = kSeed;
    std::uint32_t r1 = 0;
    std::uint32_t r2 = 0;
    // Each try takes two draws, x first and then z. Only the last pair is kept, because with every
    // cell blocked the action falls back on the point of its final try.
    for (std::uint32_t i = 0; i < ScatterSquadsFromBlock::kTries; ++i) {
        r1 = NextDraw(state) % 65535;
        r2 = NextDraw(state) % 65535;
    }
    // Block 4 has its centre at 4 * 2500 + 1250 = 11250. The draw is 0 to 65534, so the offset
    // runs from +1500 down to just above -1500, and x can fall up to 250 units outside the block's
    // 10000 to 12500.
    const float x = 4.0f * 2500.0f + 1250.0f + 1500.0f - static_cast<float>(r1) * 3000.0f / 65536.0f;
    const float z = 1.0f * 2500.0f + 1250.0f + 1500.0f - static_cast<float>(r2) * 3000.0f / 65536.0f;

    RunAction(23, {2, 2, 4, 1});

    EXPECT_FLOAT_EQ(officer.homePos[0], x);
    EXPECT_FLOAT_EQ(officer.homePos[1], z);
    // Equal states confirm two draws for each of the kTries tries and none afterwards.
    EXPECT_EQ(RandomState.load(), state);
}

TEST_F(OfficerMoveActionsTest, ScatterTakesTheFirstOpenPoint) {
    COfficer& officer = Add(1);
    PlaceSquad(officer, 12, 13);
    std::uint32_t state = kSeed;
    // Only x is checked, so the draw for z is not reproduced here.
    const std::uint32_t r1 = NextDraw(state) % 65535;

    RunAction(23, {2, 2, 4, 1});

    EXPECT_FLOAT_EQ(officer.homePos[0], 11250.0f + 1500.0f - static_cast<float>(r1) * 3000.0f / 65536.0f)
        << "without a stage grid the first point stands";
}

TEST_F(OfficerMoveActionsTest, RandomAreaOfTheRegion) {
    COfficer& officer = Add(1);
    // No area exists yet, so the officer must get neither an order nor a new home position.
    RunAction(76, {0, 7});
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder), 0);
    EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f) << "no area of region 7: nothing";

    // An area of another region stands first in the list, so a choice that ignored the region
    // could land on it.
    AddArea().region = 6;
    CBattleArea& only = AddArea();
    only.region = 7;
    only.anchor[0] = 9;
    only.anchor[1] = 2;
    // With one matching area the result must be the same whatever the seed: cell (9, 2), centre
    // (4750, 1250).
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        RandomState = seed;
        RunAction(76, {0, 7});
        EXPECT_FLOAT_EQ(officer.homePos[0], 4750.0f) << seed;
        EXPECT_FLOAT_EQ(officer.homePos[1], 1250.0f) << seed;
    }
}

TEST_F(OfficerMoveActionsTest, RandomAreaDrawsFromTheFirstTwentyFiveOfTheRegion) {
    for (std::uint32_t i = 0; i < 30; ++i) {
        CBattleArea& area = AddArea();
        area.region = 1;
        // The anchor's x cell equals the area's index, so the officer's final x reveals which area
        // was drawn.
        area.anchor[0] = static_cast<std::uint16_t>(i);
    }
    COfficer& officer = Add(1);
    std::uint8_t want[officer_move::kAreaPlaces];
    std::iota(std::begin(want), std::end(want), std::uint8_t{0});
    std::uint32_t state = kSeed;
    // This is the same shuffle as in the first test. Later swaps never touch place 0, so want[0]
    // is settled by the first draw modulo 25, and areas 25 to 29 can't be chosen.
    for (std::uint32_t i = 0; i < 24; ++i) std::swap(want[i], want[i + NextDraw(state) % (25 - i)]);

    RunAction(76, {0, 1});

    EXPECT_FLOAT_EQ(officer.homePos[0], static_cast<float>(want[0]) * 500.0f + 250.0f);
}

TEST_F(OfficerMoveActionsTest, FixedPointPlacementLeavesAnOfficerWithABodyAlone) {
    COfficer& officer = Add(1);
    CSquad& squad = *static_cast<CSquad*>(officer.squads.items[0]);
    CUnitController body;
    // A member in the squad's first slot counts as a body. The first run must then change nothing,
    // not even bring the withdrawn officer back.
    squad.members[0] = &body;
    officer.ownSquad = &squad;
    officer.state |= COfficer::kStateWithdrawn;

    RunAction(77, {0, 3, 100, 200, 300, 0, 90, 0, 1});
    EXPECT_EQ(officer.HasState(COfficer::kStateFixedPlacement), 0);
    EXPECT_FLOAT_EQ(officer.fixedPlace[0], 0.0f);
    EXPECT_NE(officer.HasStateBit5(), 0);

    squad.members[0] = nullptr;
    // The final 1 sets the placement and brings the officer back; the 0 in the last run clears it
    // and withdraws him.
    RunAction(77, {0, 3, 100, 200, 300, 0, 180, 0, 1});
    EXPECT_NE(officer.HasState(COfficer::kStateFixedPlacement), 0);
    EXPECT_NE(officer.extA & 0x8, 0u);
    EXPECT_FLOAT_EQ(officer.fixedPlace[2], 300.0f);
    // The turn is 180 - 90 = 90 degrees, with its cosine 0 in the first component and its sine 1
    // in the third. The tolerance absorbs float rounding.
    EXPECT_NEAR(officer.fixedTurn[0], 0.0f, 1e-6f);
    EXPECT_NEAR(officer.fixedTurn[2], 1.0f, 1e-6f) << "180 - 90 degrees";
    EXPECT_EQ(officer.entryAction, 3);
    EXPECT_EQ(officer.HasStateBit5(), 0) << "brought back";

    RunAction(77, {0, 3, 100, 200, 300, 0, 180, 0, 0});
    EXPECT_EQ(officer.HasState(COfficer::kStateFixedPlacement), 0);
    EXPECT_EQ(officer.extA & 0x8, 0u);
    EXPECT_NE(officer.HasStateBit5(), 0) << "withdrawn";
}

// Types 19, 22, 67, 75 and 76 aimed at roster entry 1 wait until that officer is down.
TEST_F(OfficerMoveActionsTest, SecondPlayerEntryIsLeftAloneUntilDown) {
    // Key 4 serves type 75 and region 2 serves type 76, so in the standing pass neither is refused
    // merely because its area is absent.
    CBattleArea& area = AddArea(4);
    area.region = 2;
    area.anchor[0] = 6;
    struct {
        std::uint16_t type;
        std::vector<std::uint16_t> params;
    } cases[] = {{19, {1}}, {22, {1, 6, 0}}, {67, {1, 0, 0, 1}}, {75, {1, 4}}, {76, {1, 2}}};
    Add(0);
    COfficer& second = Add(0);
    for (const bool down : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.type << (down ? " down" : " standing"));
            // The state is set afresh for each case because an action that works clears the
            // withdrawn state, which would make the next case pass or fail for the wrong reason.
            second.state = COfficer::kStateExists | COfficer::kStateWithdrawn | (down ? COfficer::kStatePlayerOfficer : 0);
            second.pendingPos[0] = 0.0f;
            RunParams(c.type, c.params);
            // Each of them brings a withdrawn officer back when it acts.
            EXPECT_EQ(second.HasStateBit5() == 0, down);
        }
    }
}

TEST_F(OfficerMoveActionsTest, ReactivationHandsOnTheHoldFlagsAndRestoresTheSquadsWhenAsked) {
    const auto holdFlagsSet = [] {
        bool set = false;
        for (const SSeamCall& call : TakeSeamCalls()) set |= std::string_view(call.name) == "COfficer::SetSquadHoldFlags";
        return set;
    };
    COfficer& officer = Add(1);
    CSquad& squad = *static_cast<CSquad*>(officer.squads.items[0]);
    squad.leaderMax = 100;
    squad.leaderStrength = 10;
    // Drops the calls logged while the officer was set up, so the next check sees only those of
    // the action.
    TakeSeamCalls();

    RunAction(19, {0, 0, 1, 0, 0, 1});
    EXPECT_FALSE(holdFlagsSet()) << "type 19 works on a withdrawn officer only";

    officer.state |= COfficer::kStateWithdrawn;
    RunAction(67, {0, 0, 1, 0, 0, 0, 1});
    EXPECT_TRUE(holdFlagsSet());
    EXPECT_EQ(squad.leaderStrength, 10) << "no restore asked";
    EXPECT_EQ(officer.HasStateBit5(), 0);

    // The officer is no longer withdrawn here, yet type 67 still acts, unlike type 19. The fourth
    // parameter, now 1, asks for the restore, and strength goes from 10 to leaderMax.
    RunAction(67, {0, 0, 0, 1});
    EXPECT_EQ(squad.leaderStrength, 100);
}

TEST_F(OfficerMoveActionsTest, TeamRectangleTestsSquadsInBlocksAndCommandersAndAreasInCells) {
    COfficer& inside = Add(1);
    PlaceSquad(inside, 10, 10);  // block (2, 2)
    COfficer& otherTeam = Add(2);
    PlaceSquad(otherTeam, 10, 10);
    COfficer& outside = Add(1);
    PlaceSquad(outside, 20, 20);  // block (4, 4)
    CCommander near{};
    near.team = 1;
    near.block[0] = near.block[1] = 0;  // cell 0: inside [0, 3]
    CCommander far{};
    far.team = 1;
    far.block[0] = 1;  // cell 5: past 3
    roster->commanders.PushBack(&near);
    roster->commanders.PushBack(&far);
    CBattleArea& area = AddArea();
    area.owner = 1;
    // The first cell is outside and the second inside, so one cell within the rectangle is enough
    // and the search must go past the first.
    area.cellCount = 2;
    area.cells[0][0] = 4;  // cell 20: outside
    area.cells[1][0] = 0;

    // Team 1, rectangle (0, 0) to (3, 3). The units matter: the squad on cell 10 is inside only as
    // block 2, and the far commander in block 1 is outside only as cell 5.
    RunAction(21, {1, 0, 0, 3, 3, 1});

    EXPECT_NE(inside.HasStateBit5(), 0);
    EXPECT_EQ(otherTeam.HasStateBit5(), 0);
    EXPECT_EQ(outside.HasStateBit5(), 0);
    EXPECT_EQ(near.flags, CCommander::kFlagMarked);
    EXPECT_EQ(far.flags, 0u);
    EXPECT_EQ(area.flags & CBattleArea::kCaptainPost, CBattleArea::kCaptainPost);
    // The commanders are locals of this test, so the roster must let go of their pointers before
    // they go out of scope.
    roster->commanders.count = 0;
}

TEST_F(OfficerMoveActionsTest, AreaKeysThatNameNoAreaDoNothing) {
    AddArea(3);
    COfficer& officer = Add(1);
    // The only area has key 3, so neither 255 nor 9 matches it. Type 81 would show a move order
    // and type 75 a new home position.
    for (const std::uint16_t key : {std::uint16_t{255}, std::uint16_t{9}}) {
        RunAction(81, {0, key});
        RunAction(75, {0, key});
        EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder), 0) << key;
        EXPECT_FLOAT_EQ(officer.homePos[0], 0.0f) << key;
    }
}

TEST_F(OfficerMoveActionsTest, SendToAreaRoutesAndMarksTheAreaChangeThenTheRouteMode) {
    CBattleArea& area = AddArea(3);
    area.anchor[0] = 2;
    area.anchor[1] = 5;
    COfficer& officer = Add(1);
    // Set beforehand so that the last check proves the action clears it.
    officer.state |= COfficer::kStateBit18;

    RunAction(82, {0, 3, 1});

    EXPECT_FLOAT_EQ(officer.moveTarget[0], 1250.0f);
    EXPECT_FLOAT_EQ(officer.moveTarget[1], 2750.0f);
    // This is the area's index in the list, 0, and not its key 3.
    EXPECT_EQ(officer.targetArea, 0);
    EXPECT_NE(officer.HasState(COfficer::kStateHeadingForArea), 0);
    EXPECT_NE(officer.HasState(COfficer::kStateMoveB), 0);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveA | COfficer::kStateBit18), 0);
}

}  // namespace
