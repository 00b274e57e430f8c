/*
 * Drives one roster gate through its calls: squads entering and leaving its two queues, their
 * timed release onto the gate's cells, changes of team, the keeper's return, the base's owner
 * state and the byte record. The fixture puts its own officers, squads and gate into a roster, so
 * that an index kept in an officer or a record leads back to a known object. Nothing moves by
 * itself: a test queues squads or sets flags, then calls Update, AssignKeeper or FollowOfficerTeam
 * in the order its case needs, and reads the outcome from the gate, the squads and the base.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/stage/owned_base_map_object.h"
#include "tests/support/roster_fixture.h"

namespace {

constexpr int kBattlePool = 5;
// Squad numbers up to 42 are used by hand below, so the pool must stay larger than that, with room
// for filling a queue before squad 40 is reached.
constexpr std::uint32_t kSquads = 48;

// A roster with one gate on cells (4, 6) and (5, 6) facing +x, its keeper, a commander of team 1 and a
// garrison officer, and a table of squads led by the commander.
class AreaGateTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the pools are used.
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        for (std::uint32_t i = 0; i < officers.size(); ++i) {
            // Each index equals the place in the array, so a defeater of 3 names officers[3] and a
            // queue can be compared as a list of numbers.
            officers[i].ownIndex = i;
            officers[i].team = 1;
            officers[i].defeater = COfficer::kNone16;
        }
        Garrison().state |= COfficer::kStateGarrison;
        LendOfficers(*roster, officers);
        for (std::uint32_t i = 0; i < kSquads; ++i) {
            squads[i].ownIndex = i;
            squads[i].team = 1;
            squads[i].leader = &Commander();
            ASSERT_TRUE(roster->squadTable.PushBack(&squads[i]));
        }
        gate.Init(0);
        gate.cellX[0] = 4;
        gate.cellX[1] = 5;
        // Both cells share z 6 and differ in x, so the x position of a released squad tells which
        // cell it was given.
        gate.cellZ[0] = gate.cellZ[1] = 6;
        gate.team = gate.onlineTeam = 1;
        gate.keeper = &Keeper();
        base.type = CAreaGate::kBaseType;
        ASSERT_TRUE(roster->gateTable.PushBack(&gate));
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there may be no roster. The tables
        // point at members of this fixture, so they are emptied before the base class takes the
        // pools down.
        if (roster != nullptr) {
            roster->squadTable.count = 0;
            roster->gateTable.count = 0;
            roster->areaTable.count = 0;
        }
        CRosterPoolsFixture::TearDown();
    }

    COfficer& Keeper() { return officers[0]; }
    COfficer& Commander() { return officers[1]; }
    COfficer& Garrison() { return officers[2]; }

    // Gives the squads' own indices in slot order, with 0 for the first queue and any other number
    // for the priority queue. Empty slots are skipped, so the list shows the order but not where
    // gaps lie.
    std::vector<std::uint32_t> Queue(std::uint32_t q) const {
        std::vector<std::uint32_t> held;
        for (const CSquad* squad : q == 0 ? gate.queue : gate.priorityQueue)
            if (squad != nullptr) held.push_back(squad->ownIndex);
        return held;
    }

    CBattleRoster* roster = nullptr;
    std::array<COfficer, 4> officers;
    std::array<CSquad, kSquads> squads;
    CAreaGate gate;
    COwnedBaseMapObject base{COwnedBaseMapObject::kFlags};
};

TEST_F(AreaGateTest, QueuesKeepTheirOrderThroughFrontInsertsAndRemovals) {
    for (std::uint32_t i = 0; i < 4; ++i) ASSERT_EQ(gate.AddSquad(&squads[i]), 1);
    // The leader alone makes the difference here: squads 0 to 3 follow the commander and line up
    // in order of arrival, while this one is led by the garrison officer and takes the front.
    squads[4].leader = &Garrison();
    ASSERT_EQ(gate.AddSquad(&squads[4]), 1) << "a garrison officer's squad goes ahead of all";
    EXPECT_EQ(Queue(0), (std::vector<std::uint32_t>{4, 0, 1, 2, 3}));
    EXPECT_EQ(gate.AddSquad(&squads[1]), 0) << "already queued";
    // Being in one queue also bars a squad from the other, so a squad can't be let out twice.
    EXPECT_EQ(gate.AddSquadPriority(&squads[1]), 0);
    EXPECT_EQ(squads[1].gateIndex, 0);
    EXPECT_NE(squads[1].flags & CSquad::kInGateQueue, 0u);

    gate.RemoveSquad(&squads[1]);
    EXPECT_EQ(Queue(0), (std::vector<std::uint32_t>{4, 0, 2, 3}));
    EXPECT_EQ(squads[1].flags & CSquad::kInGateQueue, 0u);
    EXPECT_EQ(squads[1].gateIndex, CSquad::kNoGate);
    // Five squads were added and one was taken out by RemoveSquad, yet the count stays 5. It can't
    // be read as the number of filled slots.
    EXPECT_EQ(gate.queuedCount, 5) << "only squads let out lower the count";

    // Removal cleared the flag and the gate index, which is what lets the same squad enter again,
    // this time in the other queue.
    ASSERT_EQ(gate.AddSquadPriority(&squads[1]), 1);
    EXPECT_EQ(Queue(1), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(gate.priorityCount, 1);
    gate.RemoveSquad(&squads[1]);
    EXPECT_TRUE(Queue(1).empty());

    // A full queue refuses, at its end and at its front.
    for (std::uint32_t i = 5; Queue(0).size() < CAreaGate::kQueueSlots; ++i) ASSERT_EQ(gate.AddSquad(&squads[i]), 1);
    // Squad 40 has not been queued by the loop above, so the 0 comes from the full queue and not
    // from the rule against duplicates.
    EXPECT_EQ(gate.AddSquad(&squads[40]), 0);
    squads[41].leader = &Garrison();
    EXPECT_EQ(gate.AddSquad(&squads[41]), 0);
    // A refused squad must not carry the flag, or it would look queued while no slot holds it.
    EXPECT_EQ(squads[41].flags & CSquad::kInGateQueue, 0u);
    // A squad in neither queue is left as it is.
    squads[42].flags |= CSquad::kInGateQueue;
    gate.RemoveSquad(&squads[42]);
    EXPECT_NE(squads[42].flags & CSquad::kInGateQueue, 0u);
}

TEST_F(AreaGateTest, TheFirstQueueLetsTwoOutASecondAndTheSecondOnlyInAnIdleSecond) {
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(gate.AddSquad(&squads[i]), 1);
    for (std::uint32_t i = 10; i < 16; ++i) ASSERT_EQ(gate.AddSquadPriority(&squads[i]), 1);

    // The first update releases at once, without waiting for a timer. Squads 0 and 1 go out
    // together, one on each gate cell.
    gate.Update(0.1f);
    EXPECT_EQ(Queue(0), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(Queue(1).size(), 6u) << "nothing from the second queue in a second the first let out";
    // A released squad stands at its cell's centre: cell 4 gives 4 x 500 + 250 = 2250, cell 5
    // gives 2750, and z cell 6 gives 3250.
    EXPECT_EQ(squads[0].position[0], 4 * 500.0f + 250.0f);
    EXPECT_EQ(squads[1].position[0], 5 * 500.0f + 250.0f);
    EXPECT_EQ(squads[1].position[1], 6 * 500.0f + 250.0f);
    EXPECT_NE(squads[0].flags & CSquad::kGateOrderPending, 0u);
    EXPECT_EQ(squads[0].flags & CSquad::kInGateQueue, 0u);
    // Three were queued and two let out, which leaves 1; here the count does fall, unlike after
    // RemoveSquad.
    EXPECT_EQ(gate.queuedCount, 1);
    EXPECT_EQ(gate.releaseTimer, 1.0f);

    // Frames of half a second. The first queue lets its last squad out in frame 2; the second lets two out in
    // frame 5, when the first had nothing, and then waits five seconds, its timer running down only in the
    // frames in which the first queue's timer runs too: two more in frame 20.
    for (std::size_t f = 0; f <= 20; ++f) {
        gate.Update(0.5f);
        EXPECT_EQ(Queue(0).size(), f < 2 ? 1u : 0u) << "frame " << f;
        // After frame 5 the five-second timer runs in frames 6, 7, 9, 10, 12, 13, 15, 16, 18 and
        // 19, ten halves of a second, so frame 20 is the next release. Steps of 0.5 are exact in
        // binary, so no rounding shifts a frame.
        EXPECT_EQ(Queue(1).size(), f < 5 ? 6u : f < 20 ? 4u : 2u) << "frame " << f;
    }
    EXPECT_EQ(gate.priorityCount, 2);
}

TEST_F(AreaGateTest, ASecondTeamChangeInOneFrameWaitsUntilTheKeeperIsReassigned) {
    gate.base = &base;
    ASSERT_EQ(gate.AddSquad(&squads[0]), 1);
    squads[0].flags |= CSquad::kEnteringGate;
    ASSERT_EQ(gate.AddSquadPriority(&squads[1]), 1);

    // The change from team 1 to team 0 takes effect at once, empties both queues and marks the
    // keeper as due. Until AssignKeeper has dealt with that mark, later changes are held back.
    gate.SetTeam(0);
    EXPECT_EQ(gate.team, 0u);
    EXPECT_NE(gate.flags & CAreaGate::kKeeperDue, 0u);
    EXPECT_TRUE(Queue(0).empty());
    EXPECT_TRUE(Queue(1).empty());
    EXPECT_EQ(squads[1].flags & CSquad::kInGateQueue, 0u);
    EXPECT_EQ(base.ownerState, 0);
    gate.SetTeam(2);
    // One change can wait at a time: team 2 is already kept, so this request for team 1 is
    // dropped.
    gate.SetTeam(1);
    EXPECT_EQ(gate.team, 0u);
    EXPECT_EQ(gate.pendingTeam, 2u) << "the first waiting change is kept";

    // The keeper's squads are off the field: it is made over for team 0 and its squad queued.
    CSquad& own = squads[5];
    own.leader = &Keeper();
    own.flags = CSquad::kOfficerLed;
    Keeper().AddSquad(&own);
    // The keeper counts as off the field through this state, which AssignKeeper needs here to
    // bring it back under the new team.
    Keeper().state |= COfficer::kStateWithdrawn;
    gate.AssignKeeper();
    EXPECT_EQ(gate.flags & CAreaGate::kKeeperDue, 0u);
    EXPECT_NE(gate.flags & CAreaGate::kKeeperQueued, 0u);
    EXPECT_EQ(Keeper().team, 0);
    EXPECT_EQ(Keeper().HasStateBit5(), 0);
    EXPECT_EQ(Queue(0), (std::vector<std::uint32_t>{5}));

    // While the keeper's squad waits the gate does not follow; once it is out the waiting team comes in.
    gate.FollowOfficerTeam();
    EXPECT_EQ(gate.team, 0u);
    // An update of zero length is enough, as no squad has been let out before in this test and no
    // release timer holds the queue.
    gate.Update(0.0f);
    EXPECT_EQ(gate.flags & CAreaGate::kKeeperQueued, 0u);
    gate.FollowOfficerTeam();
    EXPECT_EQ(gate.team, 2u);
    EXPECT_EQ(gate.pendingTeam, CAreaGate::kNoPendingTeam);
    EXPECT_EQ(base.ownerState, 2);
}

TEST_F(AreaGateTest, ABeatenKeeperHandsTheGateToItsDefeatersTeam) {
    // The defeater's index comes before the team byte: in the first row officer 3 is of team 2
    // while the byte says 3, and 2 is expected. Without an officer the byte counts, and a byte of
    // 3, no team, ends at team 0.
    const struct {
        const char* what;
        std::uint16_t defeater;
        std::uint8_t defeaterTeam;
        std::uint32_t flags;
        std::uint32_t expected;
    } cases[] = {
        {"by an officer of team 2", 3, 3, 0, 2},
        {"by team 0 named by byte only", COfficer::kNone16, 0, 0, 0},
        {"by no team", COfficer::kNone16, 3, 0, 0},
        {"turning neutral", 3, 3, CAreaGate::kNeutralOnDefeat, 3},
        {"held by an area", 3, 3, CAreaGate::kHeldByArea, 1},
    };
    officers[3].team = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts again from team 1, since the call changes the gate's team and the next
        // row would otherwise start from the last result.
        gate.team = 1;
        gate.flags = c.flags;
        Keeper().state = COfficer::kStateDefeated;
        Keeper().defeater = c.defeater;
        Keeper().defeaterTeam = c.defeaterTeam;
        gate.FollowOfficerTeam();
        EXPECT_EQ(gate.team, c.expected);
    }
}

TEST_F(AreaGateTest, BaseFlagsFollowTheTeamAndTheArea) {
    gate.base = &base;
    gate.SetTeam(3);
    EXPECT_EQ(base.ownerState, COwnedBaseMapObject::kNeutralWithoutFlag);
    CBattleArea area;
    area.Init(0);
    // Joining an area changes the base's state although the team is still 3, so SetArea has to
    // refresh the base as SetTeam does.
    gate.SetArea(&area);
    EXPECT_EQ(base.ownerState, COwnedBaseMapObject::kNeutral);
    EXPECT_NE(gate.flags & CAreaGate::kHeldByArea, 0u);
    CAreaGate other;
    other.Init(1);
    // The release is set before the gate joins, because SetArea looks at the area's flags at that
    // moment to decide whether the gate is held.
    area.flags |= CBattleArea::kReleased;
    other.SetArea(&area);
    EXPECT_EQ(other.flags & CAreaGate::kHeldByArea, 0u);
    // Without a stage no base is found.
    const std::uint8_t definition[CAreaGate::Definition::kBytes] = {};
    EXPECT_EQ(other.SetupFromDefinition(definition), 0);
}

TEST_F(AreaGateTest, GateRecordsRoundTripByteForByte) {
    CBattleArea area;
    area.Init(0);
    // The area must stand in the roster's table, as the record keeps a number for it and reading
    // turns that number back into a pointer.
    ASSERT_TRUE(roster->areaTable.PushBack(&area));
    gate.area = &area;
    gate.pendingTeam = 2;
    gate.flags = 0x19;
    gate.releaseTimer = 0.25f;
    gate.baseIndex = 31;
    gate.exitCell[1] = 7;
    ASSERT_EQ(gate.AddSquad(&squads[3]), 1);
    ASSERT_EQ(gate.AddSquad(&squads[7]), 1);
    ASSERT_EQ(gate.AddSquadPriority(&squads[9]), 1);
    std::array<std::uint8_t, CAreaGate::kSnapshotSize> image = {};
    ASSERT_EQ(gate.WriteSnapshot(image.data()), image.data() + image.size());

    // This gate is not in the roster's table; it is a bare target for the record, which must find
    // the keeper, area and squads through the roster.
    CAreaGate read;
    read.Init(0);
    zuno::CByteReader in(image.data(), static_cast<std::uint32_t>(image.size()));
    ASSERT_EQ(read.ReadSnapshot(in), 1);
    EXPECT_EQ(read.keeper, &Keeper());
    EXPECT_EQ(read.area, &area);
    EXPECT_EQ(read.queue[1], &squads[7]);
    EXPECT_EQ(read.priorityQueue[0], &squads[9]);
    std::array<std::uint8_t, CAreaGate::kSnapshotSize> again = {};
    read.WriteSnapshot(again.data());
    // Comparing the whole image covers stored fields that are not checked one by one above, such
    // as the timer, flags and exit cell.
    EXPECT_EQ(again, image);

    // A gate whose area is missing stores -1 and reads back as none.
    gate.area = nullptr;
    gate.WriteSnapshot(image.data());
    EXPECT_EQ(image[50], 0xFF);
    EXPECT_EQ(image[51], 0xFF);
    zuno::CByteReader none(image.data(), static_cast<std::uint32_t>(image.size()));
    ASSERT_EQ(read.ReadSnapshot(none), 1);
    // The gate still held the area from the first read, so null shows that a stored -1 clears an
    // old pointer instead of leaving it.
    EXPECT_EQ(read.area, nullptr);

    // A short record leaves the gate as Init made it.
    CAreaGate untouched;
    untouched.Init(4);
    // One byte less than a full record must be refused as a whole, with no field taken over from
    // the part that is there.
    zuno::CByteReader shortRecord(image.data(), CAreaGate::kSnapshotSize - 1);
    EXPECT_EQ(untouched.ReadSnapshot(shortRecord), 0);
    EXPECT_EQ(untouched.index, 4u);
    EXPECT_EQ(untouched.queue[0], nullptr);
}

}  // namespace
