// An officer's links and surroundings over a roster of the test's own officers: the leader link and a
// commander's follower slots, the contact list and its first-meeting messages, the reach map over an area
// grid with blocked cells, the gate choice, the objectives that list the officer and its name.
#include "game/roster/officer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr int kBattlePool = 5;
constexpr int kWorkPool = 6;

// Lends the roster officers, squads, gates and areas that belong to the test. The roster's tables
// hold plain pointers to them, which is why TearDown has to empty the tables before the objects go
// away.
class OfficerRelationsTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        // The generator state is global, so it is saved here and put back in TearDown; otherwise a
        // seed set by one test would change the draws of the next.
        savedRandom = RandomState.load();
    }
    void TearDown() override {
        // The reach map tests register a stage and a grid that are members of the fixture object,
        // so the global pointers are cleared before that object is destroyed.
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (CBattleMission* mission = GetBattleMission()) {
            // The groups are locals of a test body that has already ended. The mission has to
            // forget them before it is destroyed, or its cleanup could follow a dangling pointer.
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        // The roster is still null when SetUp stopped early, and TearDown runs in that case too.
        if (roster != nullptr) {
            for (CPtrArray* table : {&roster->squadTable, &roster->gateTable, &roster->areaTable})
                table->count = 0;
        }
        TakeBackLent();
        // The officers are freed after the tables have been emptied and the lent objects taken
        // back, so no table entry outlives its officer.
        officers.clear();
        RandomState = savedRandom;
        CRosterPoolsFixture::TearDown();
    }

    // An officer of the team on the field at (x, z) with one active squad of its own.
    COfficer& Add(std::uint8_t team, float x = 0.0f, float z = 0.0f) {
        auto entry = std::make_unique<SOfficer>();
        COfficer& officer = entry->officer;
        EXPECT_EQ(officer.Reset(), 1);
        // Leaders and followers are named by table index, so ownIndex must equal the place
        // PushBack is about to fill. The count is read before the push for that reason.
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.state = COfficer::kStateExists;
        officer.leader = COfficer::kNone16;
        // Index 0 is a real officer, the first one added, so an unused slot needs the free mark
        // and cannot simply be zero.
        std::fill(std::begin(officer.followers), std::end(officer.followers), COfficer::kFreeSlot);
        officer.targetGate = COfficer::kNone8;
        officer.SetPosition(x, z);
        entry->squad.flags = CSquad::kActive;
        entry->squad.team = team;
        entry->squad.leader = &officer;
        officer.AddSquad(&entry->squad);
        officer.ownSquad = &entry->squad;
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        // Each entry has its own allocation, so the reference returned here and the pointers in
        // the roster stay valid while the vector grows.
        officers.push_back(std::move(entry));
        return officer;
    }
    COfficer& Commander(std::uint8_t team) {
        COfficer& officer = Add(team);
        // This bit is what lets an officer hold followers; an officer from plain Add can be named
        // as a leader but keeps no slots.
        officer.state |= COfficer::kStateLeader;
        return officer;
    }

    CBattleMission* Mission() {
        // The mission is made on first request, so tests without messages run with none and
        // PostedKinds then gives an empty list.
        if (GetBattleMission() == nullptr) CreateBattleMission(GetPool(kBattlePool), GetPool(kWorkPool));
        return GetBattleMission();
    }
    // The kinds of the messages listed from position `from` on.
    std::vector<std::uint32_t> PostedKinds(std::uint32_t from = 0) {
        std::vector<std::uint32_t> kinds;
        const CBattleMission* mission = GetBattleMission();
        // Messages stay in the mission across the cases of a test, so a caller notes the count
        // beforehand and passes it as `from` to see just the new ones.
        for (std::uint32_t i = from; mission != nullptr && i < mission->generatorCount; ++i)
            kinds.push_back(mission->generators[i]->kind);
        return kinds;
    }

    // Keeps an officer and its squad together, since each points to the other and both must live
    // equally long.
    struct SOfficer {
        COfficer officer;
        CSquad squad;
    };
    CBattleRoster* roster = nullptr;
    std::vector<std::unique_ptr<SOfficer>> officers;
    std::uint32_t savedRandom = 0;
};

// ---- leader and followers ----------------------------------------------------------------------------

TEST_F(OfficerRelationsTest, AnOfficerWithoutALeaderOrWithOneThatNamesNothingIsItsOwnLeader) {
    COfficer& officer = Add(1);
    COfficer& commander = Commander(2);
    EXPECT_EQ(officer.GetLeader(), &officer);
    // The roster holds two officers here, so index 250 names none. The lookup then falls back to
    // the officer itself instead of returning null.
    officer.leader = 250;
    EXPECT_EQ(officer.GetLeader(), &officer);
    officer.SetLeader(&commander, true);
    EXPECT_EQ(officer.GetLeader(), &commander);
}

TEST_F(OfficerRelationsTest, ACommanderTakesFourFollowersInItsFreeSlotsAndRefusesAFifth) {
    COfficer& commander = Commander(1);
    std::vector<COfficer*> followers;
    for (int i = 0; i < 5; ++i) followers.push_back(&Add(2));
    // SetLeader writes the follower's own link and also takes the first free slot of the
    // commander. Followers 0 to 3 fill slots 0 to 3; for the fifth, the second half fails without
    // undoing the first.
    for (COfficer* follower : followers) follower->SetLeader(&commander, true);
    EXPECT_EQ(commander.followerCount, 4);
    for (std::uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(commander.followers[slot], followers[slot]->ownIndex);
    // The refused fifth still names the commander as its leader.
    EXPECT_EQ(followers[4]->leader, commander.ownIndex);

    // A follower that leaves slot 0 frees it, and the next one takes it.
    followers[0]->LeaveLeader();
    EXPECT_EQ(followers[0]->leader, COfficer::kNone16);
    EXPECT_EQ(commander.followers[0], COfficer::kFreeSlot);
    EXPECT_EQ(commander.followerCount, 3);
    // The fifth follower already names this commander, but setting the same leader again still
    // looks for a slot. That repeat is how a refused follower gets in once slot 0 is free.
    followers[4]->SetLeader(&commander, true);
    EXPECT_EQ(commander.followers[0], followers[4]->ownIndex);
    EXPECT_EQ(commander.followerCount, 4);
}

TEST_F(OfficerRelationsTest, OnlyACommanderKeepsFollowersAndANewLeaderMarksTheSquadsFollow) {
    COfficer& plain = Add(1);
    COfficer& follower = Add(2);
    // Both move bits are set beforehand so that the check below shows SetLeader clearing them.
    follower.state |= COfficer::kStateMoveA | COfficer::kStateMoveB;
    follower.SetLeader(&plain, true);
    EXPECT_EQ(plain.followerCount, 0);
    // The link is one-sided here: the follower names the plain officer, while that officer has no
    // record of it.
    EXPECT_EQ(follower.leader, plain.ownIndex);
    EXPECT_EQ(follower.state & (COfficer::kStateMoveA | COfficer::kStateMoveB), 0u);
    EXPECT_NE(follower.ownSquad->flags & CSquad::kFollowChanged, 0u);

    // A slot held twice is freed twice.
    COfficer& commander = Commander(1);
    // The slots are written directly to build a duplicate without relying on SetLeader. The count
    // is set to 2 to match, and RemoveFollower has to lower it once per freed slot to end at 0.
    commander.followers[1] = commander.followers[3] = static_cast<std::uint16_t>(follower.ownIndex);
    commander.followerCount = 2;
    commander.RemoveFollower(&follower);
    EXPECT_EQ(commander.followerCount, 0);
    EXPECT_EQ(commander.followers[1], COfficer::kFreeSlot);
    EXPECT_EQ(commander.followers[3], COfficer::kFreeSlot);
}

TEST_F(OfficerRelationsTest, ClearLeaderForgetsTheMoveTargetAreaWaypointsAndBindings) {
    COfficer& commander = Commander(1);
    COfficer& follower = Add(2);
    follower.SetLeader(&commander, true);
    // Each field gets a value that differs from its cleared one, so that a field ClearLeader
    // misses fails its check. The target area clears to -1, because 0 is a possible area id.
    follower.moveTarget[0] = 300.0f;
    follower.targetArea = 4;
    follower.waypointReached[2] = 1;
    follower.waypointCount = 3;
    follower.state |= COfficer::kStateHeadingForArea | COfficer::kStateCellBound;
    follower.ClearLeader();
    EXPECT_EQ(follower.leader, COfficer::kNone16);
    EXPECT_EQ(commander.followerCount, 0);
    EXPECT_EQ(follower.moveTarget[0], 0.0f);
    EXPECT_EQ(follower.targetArea, -1);
    EXPECT_EQ(follower.waypointReached[2], 0u);
    EXPECT_EQ(follower.waypointCount, 0u);
    EXPECT_EQ(follower.state & (COfficer::kStateHeadingForArea | COfficer::kStateCellBound), 0u);
}

TEST_F(OfficerRelationsTest, PruningKeepsOnlyFollowersOfAnotherTeamOnTheFieldThatStillNameTheCommander) {
    // Each row after the first changes one condition of the accepted case, so a failure points at
    // the rule that broke.
    struct {
        const char* what;
        bool sameTeam;
        std::uint64_t state;
        bool squadOut;
        bool namesOther;
        bool stays;
    } cases[] = {
        {"an enemy on the field", false, 0, false, false, true},
        {"an ally", true, 0, false, false, false},
        {"retreating", false, COfficer::kStateRetreating, false, false, false},
        {"withdrawn", false, COfficer::kStateWithdrawn, false, false, false},
        {"without an active squad", false, 0, true, false, false},
        {"following another", false, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COfficer& commander = Commander(1);
        COfficer& follower = Add(c.sameTeam ? 1 : 2);
        follower.SetLeader(&commander, true);
        // The state is changed after SetLeader, so the follower is already in slot 0 and its
        // removal can come only from PruneFollowers.
        follower.state |= c.state;
        if (c.squadOut) follower.ownSquad->flags |= CSquad::kOutOfPlay;
        // Just the follower's side is changed. The commander's slot still holds the follower, and
        // pruning has to notice that the two sides disagree.
        if (c.namesOther) follower.leader = static_cast<std::uint16_t>(Add(0).ownIndex);
        commander.PruneFollowers();
        EXPECT_EQ(commander.followerCount, c.stays ? 1 : 0);
        EXPECT_EQ(commander.followers[0], c.stays ? follower.ownIndex : COfficer::kFreeSlot);
        // A dropped follower that named the commander loses its leader; one following another keeps it.
        EXPECT_EQ(follower.leader == commander.ownIndex, c.stays);
        // For the follower of another officer both sides are false: its slot is freed, but its
        // leader field must keep naming the other one. In the remaining dropped cases the field is
        // reset to none.
        EXPECT_EQ(follower.leader == COfficer::kNone16, !c.stays && !c.namesOther);
    }
}

// ---- contacts ----------------------------------------------------------------------------------------

TEST_F(OfficerRelationsTest, TheContactListHoldsThirtyTwoAndRemovalTakesEveryEntryOfTheOfficer) {
    COfficer& officer = Add(0);
    std::vector<COfficer*> enemies;
    for (int i = 0; i < 33; ++i) enemies.push_back(&Add(1));
    // Enemies 0 to 31 fill the list, and the 33rd is left out without an error or the loss of an
    // earlier entry.
    for (COfficer* enemy : enemies) officer.AddContact(enemy);
    EXPECT_EQ(officer.contacts.count, 32);
    EXPECT_EQ(officer.IsInContact(enemies[31]), 1);
    EXPECT_EQ(officer.IsInContact(enemies[32]), 0);
    // The list is cut down by hand to hold enemy 0 twice. Adding enemy 5 gives 0, 0, 5, and
    // removing enemy 0 must close both gaps and leave 5 alone at the front.
    officer.contacts.count = 2;
    officer.contacts.items[1] = enemies[0];
    officer.AddContact(enemies[5]);
    officer.RemoveContact(enemies[0]);
    ASSERT_EQ(officer.contacts.count, 1);
    EXPECT_EQ(officer.contacts.items[0], enemies[5]);
}

TEST_F(OfficerRelationsTest, AFirstMeetingLinksBothOfficersAndPostsItsMessageOnce) {
    // Messages are collected by the mission, so one has to exist before the officers meet.
    ASSERT_NE(Mission(), nullptr);
    struct {
        const char* what;
        std::uint8_t teamA, teamB, kindB;
        std::uint64_t stateA;
        std::vector<std::uint32_t> kinds;
    } cases[] = {
        {"two computer officers", 2, 0, 0, 0, {13}},
        {"a player's officer", 0, 1, 1, COfficer::kStatePlayerOfficer, {14}},
        {"an officer of kind 2", 1, 2, 2, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one mission, so the messages of earlier cases are skipped by their
        // count.
        const std::uint32_t before = GetBattleMission()->generatorCount;
        COfficer& a = Add(c.teamA);
        COfficer& b = Add(c.teamB);
        a.state |= c.stateA;
        b.kind = c.kindB;
        COfficer::MakeContact(&a, &b);
        EXPECT_EQ(a.IsInContact(&b), 1);
        EXPECT_EQ(b.IsInContact(&a), 1);
        // Officers already in contact meet no more.
        COfficer::MakeContact(&b, &a);
        EXPECT_EQ(a.contacts.count, 1);
        EXPECT_EQ(PostedKinds(before), c.kinds);
        // Computer officers meet again after losing contact; a player's officer hears of an officer once.
        a.RemoveContact(&b);
        b.RemoveContact(&a);
        COfficer::MakeContact(&a, &b);
        // The second meeting doubles the messages of two computer officers from 1 to 2. With the
        // player's officer the count stays 1, and for the officer of kind 2 it is 0 either way.
        EXPECT_EQ(PostedKinds(before).size(), c.kinds.size() * (c.stateA != 0 ? 1 : 2));
    }
}

TEST_F(OfficerRelationsTest, OfficersThatCannotMeetMakeNoContact) {
    struct {
        const char* what;
        std::uint8_t teamB;
        std::uint64_t stateB;
    } cases[] = {
        {"the same team", 1, 0},
        {"a defeated officer", 2, COfficer::kStateDefeated},
        {"a body that is out", 2, COfficer::kStateBodyOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COfficer& a = Add(1);
        COfficer& b = Add(c.teamB);
        b.state |= c.stateB;
        // The disqualifying state sits on b, so the call is made in both orders to show that it
        // counts for either argument.
        COfficer::MakeContact(&a, &b);
        COfficer::MakeContact(&b, &a);
        EXPECT_EQ(a.contacts.count + b.contacts.count, 0);
    }
}

TEST_F(OfficerRelationsTest, ThePlayersScanMeetsReachableEnemiesWithinRangeAndTheRangeRuleDropsThem) {
    // From the player, the near enemy is 1,400 units away and the far one 1,600, so the scan range
    // lies between them. The defeated officer at 500 and the ally at 100 are well inside it and
    // must be refused for other reasons.
    COfficer& player = Add(0, 10000.0f, 10000.0f);
    player.state |= COfficer::kStatePlayerOfficer;
    player.kind = 5;
    COfficer& near = Add(1, 11400.0f, 10000.0f);
    COfficer& far = Add(1, 11600.0f, 10000.0f);
    COfficer& defeated = Add(2, 10000.0f, 10500.0f);
    defeated.state |= COfficer::kStateDefeated;
    COfficer& ally = Add(0, 10100.0f, 10000.0f);
    // Without a stage every cell is reachable.
    player.BuildReachMap();
    // The scan looks for reachable enemies, so the reach map has to be built first. With cells of
    // 2,500 units, 10,000, 11,400 and 11,600 all fall in column 4; the far enemy is therefore left
    // out by distance and not by reach.
    player.ScanForContacts();
    EXPECT_EQ(player.IsInContact(&near), 1);
    EXPECT_EQ(near.IsInContact(&player), 1);
    for (const COfficer* other : {&far, &defeated, &ally}) EXPECT_EQ(player.IsInContact(other), 0);

    // The player-side step keeps a contact within 5,000 units and drops it beyond, on both sides.
    near.SetPosition(14900.0f, 10000.0f);
    // The enemy is now 4,900 units away, beyond the range at which a scan would meet it. An
    // existing contact is thus held over a longer distance than is needed to make one.
    EXPECT_EQ(player.StepSliced(), 0);
    EXPECT_EQ(player.IsInContact(&near), 1);
    // At 5,100 units the enemy is in column 6, two cells from the player's column 4 and still
    // within the span of the reach map, so it is the range rule that ends the contact.
    near.SetPosition(15100.0f, 10000.0f);
    player.StepSliced();
    EXPECT_EQ(player.IsInContact(&near), 0);
    EXPECT_EQ(near.IsInContact(&player), 0);
}

TEST_F(OfficerRelationsTest, AComputerOfficersStepMeetsTheOfficerOfItsLeaderUnitsTarget) {
    COfficer& officer = Add(1);
    COfficer& enemy = Add(2, 1000.0f, 0.0f);
    enemy.kind = 4;
    CUnitController leader;
    CUnitController target;
    target.officer = &enemy;
    leader.target = &target;
    // The step follows the chain from the officer's own squad to its first member, to that unit's
    // target and on to the target's officer. All four links are needed for the meeting.
    officer.ownSquad->members[0] = &leader;
    officer.StepSliced();
    EXPECT_EQ(officer.IsInContact(&enemy), 1);
    // Its reach map was built: without a stage every cell is open.
    EXPECT_EQ(officer.GetReachValue(officer.routeCell[0] + 2, officer.routeCell[1] - 2), 1);
    // The map spans two cells to each side of the officer. An offset of 3 lies outside it and
    // reads as unreachable even though the ground is open.
    EXPECT_EQ(officer.GetReachValue(officer.routeCell[0] + 3, officer.routeCell[1]), 0);

    // Once the enemy leaves the field, the step forgets it on both sides.
    enemy.state |= COfficer::kStateWithdrawn;
    // The leader unit still targets the enemy, so the step must both drop the contact and refrain
    // from making it again through the same target.
    officer.StepSliced();
    EXPECT_EQ(officer.IsInContact(&enemy), 0);
    EXPECT_EQ(enemy.IsInContact(&officer), 0);
    // The controllers are locals, while the squad lives on until TearDown, so the pointer is
    // removed before they go out of scope.
    officer.ownSquad->members[0] = nullptr;
}

// ---- reach map ---------------------------------------------------------------------------------------

// A stage of 6 x 6 navigation cells (30 x 30 area cells) with nothing blocked; the officer stands in
// navigation cell (2, 2).
class ReachMapTest : public OfficerRelationsTest {
protected:
    // Six navigation cells of five area cells each give 30 per side. A navigation cell is 2,500
    // units wide, so an area cell is 500.
    static constexpr std::int32_t kCells = 30;

    void SetUp() override {
        OfficerRelationsTest::SetUp();
        if (HasFatalFailure()) return;
        cells.assign(kCells * kCells * CAreaGrid::kCellBytes, 0);
        grid.width = kCells;
        grid.height = kCells;
        // The grid borrows the vector's buffer, so the vector must not be resized after this;
        // later changes write into it in place.
        grid.cells = cells.data();
        SetStageAreaGrid(&grid);
        SetStageManager(&stage);
        // The position (6250, 6250) is the middle of navigation cell (2, 2). Two cells to each
        // side give cells 0 to 4, so the whole reach map fits inside the 6 x 6 stage.
        officer = &Add(1, 2 * 2500.0f + 1250.0f, 2 * 2500.0f + 1250.0f);
    }

    void Block(std::int32_t x, std::int32_t z) {
        // Cells are stored row by row along x. Block(14, 10), for example, marks cell 10 * 30 + 14
        // = 314.
        cells[(z * kCells + x) * CAreaGrid::kCellBytes + SStageCellLayout::kCollisionKindByte] = 1;
    }
    // Closes the edge between navigation cells (cx, cz) and (cx + 1, cz) by blocking the inner column.
    void WallEast(std::int32_t cx, std::int32_t cz) {
        // WallEast(2, 0) blocks column x = 14 for z = 0 to 4, the last column of navigation cell
        // (2, 0) and its full length.
        for (std::int32_t k = 0; k < 5; ++k) Block(cx * 5 + 4, cz * 5 + k);
    }
    // The same between (cx, cz) and (cx, cz + 1).
    void WallNorth(std::int32_t cx, std::int32_t cz) {
        // WallNorth(4, 3) blocks row z = 19 for x = 20 to 24.
        for (std::int32_t k = 0; k < 5; ++k) Block(cx * 5 + k, cz * 5 + 4);
    }
    std::uint8_t At(std::int32_t dx, std::int32_t dz) const {
        // The offsets count from the officer's own route cell, so At(0, 0) is the cell it stands
        // in.
        return officer->GetReachValue(officer->routeCell[0] + dx, officer->routeCell[1] + dz);
    }

    std::vector<std::uint8_t> cells;
    CAreaGrid grid;
    CStageManager stage;
    COfficer* officer = nullptr;
};

TEST_F(ReachMapTest, AnOpenStageReachesAllTwentyFiveCells) {
    EXPECT_EQ(officer->BuildReachMap(), 0);
    for (std::int32_t dz = -2; dz <= 2; ++dz)
        for (std::int32_t dx = -2; dx <= 2; ++dx) EXPECT_EQ(At(dx, dz), 1) << dx << "," << dz;
}

TEST_F(ReachMapTest, AnEdgeIsClosedOnlyWhenEverySubCellPairAlongItHasABlockedCell) {
    // One free pair along the edge keeps it open.
    for (std::int32_t k = 0; k < 4; ++k) Block(2 * 5 + 4, 2 * 5 + k);
    // Area cells (14, 10) to (14, 13) are blocked, which closes four pairs. The pair (14, 14) and
    // (15, 14) is free and keeps the edge open.
    EXPECT_EQ(COfficer::IsCellEdgeClosed(2, 2, 0), 0);
    // This is the same edge asked from its other side: direction 0 of cell (2, 2) and direction 2
    // of cell (3, 2) must agree.
    EXPECT_EQ(COfficer::IsCellEdgeClosed(3, 2, 2), 0);
    // A blocked cell across the edge closes the last pair as well.
    Block(3 * 5, 2 * 5 + 4);
    // The blocked cell (15, 14) lies on the far side of the edge, so a pair is closed by a block
    // in either of its two cells.
    EXPECT_EQ(COfficer::IsCellEdgeClosed(2, 2, 0), 1);
    EXPECT_EQ(COfficer::IsCellEdgeClosed(3, 2, 2), 1);
    // Direction 3 is another edge of the cell. The blocks above touch at most one of its five
    // pairs, so it stays open.
    EXPECT_EQ(COfficer::IsCellEdgeClosed(2, 2, 3), 0);
}

TEST_F(ReachMapTest, ClosedEdgesCutOffTheCellsBehindThemUnlessAnotherWayLeadsRound) {
    // A wall east of the officer's column from z - 2 to z: the cells east of it are reached only round its
    // north end, and the map's rules never lead back south behind it.
    for (std::int32_t cz = 0; cz <= 2; ++cz) WallEast(2, cz);
    // The walls fill area column 14 for z = 0 to 14, which is dz = -2 to 0 seen from the officer.
    officer->BuildReachMap();
    for (const auto& [dx, dz] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{1, -1}, std::pair{2, -1},
                                 std::pair{1, -2}, std::pair{2, -2}})
        EXPECT_EQ(At(dx, dz), 0) << dx << "," << dz;
    // Row dz = +1 has no wall, so (+1, +1) can be entered from (0, +1) and the cells beyond it
    // follow. The two cells at dz = -2 lie on the officer's side of the wall.
    for (const auto& [dx, dz] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}, std::pair{2, 2},
                                 std::pair{0, -2}, std::pair{-2, -2}})
        EXPECT_EQ(At(dx, dz), 1) << dx << "," << dz;
}

TEST_F(ReachMapTest, ACornerIsReachedThroughEitherOfItsKnightCells) {
    // The corner (+2, +2) and its knight cells (+1, +2) and (+2, +1); each case leaves one way to it.
    struct {
        const char* what;
        bool closeFromUpperKnight;  // the edge between (+1, +2) and (+2, +2)
        bool closeFromSideKnight;   // the edge between (+2, +1) and (+2, +2)
        std::uint8_t corner;
    } cases[] = {
        {"both ways", false, false, 1},
        {"through (+2, +1)", true, false, 1},
        {"through (+1, +2)", false, true, 1},
        {"no way", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the walls of the previous case by overwriting the cells in place, which keeps the
        // grid's pointer valid.
        std::fill(cells.begin(), cells.end(), std::uint8_t{0});
        // Navigation cell (3, 4) is offset (+1, +2) from the officer in (2, 2), and its east
        // neighbour (4, 4) is the corner.
        if (c.closeFromUpperKnight) WallEast(3, 4);
        if (c.closeFromSideKnight) WallNorth(4, 3);
        officer->BuildReachMap();
        // Both knight cells must stay reachable in all four cases, so that the corner's value
        // depends on the two last edges alone. Each wall touches just one pair of any other edge,
        // which is not enough to close it.
        EXPECT_EQ(At(1, 2), 1);
        EXPECT_EQ(At(2, 1), 1);
        EXPECT_EQ(At(2, 2), c.corner);
    }
}

// ---- target gates ------------------------------------------------------------------------------------

TEST_F(OfficerRelationsTest, TheGateChoiceDrawsAnOwnAreasGateWhenAskedAndOtherwiseKeepsOnlyAnOwnGate) {
    COfficer& officer = Add(1);
    officer.extB |= std::uint64_t{1} << COfficer::kExtGateSeeking;
    // The draw finds gates through the areas, while a held targetGate is an index looked up among
    // the roster's gates. The test therefore fills both tables.
    CAreaGate own;
    own.index = 0;
    own.team = 1;
    CAreaGate other;
    other.index = 1;
    other.team = 2;
    CBattleArea owned;
    owned.id = 0;
    owned.owner = 1;
    owned.flags2 = 0x40;
    owned.gates[0] = &own;
    CBattleArea neutral;
    neutral.id = 1;
    neutral.owner = 3;
    for (CAreaGate* gate : {&own, &other}) ASSERT_TRUE(roster->gateTable.PushBack(gate));
    for (CBattleArea* area : {&owned, &neutral}) ASSERT_TRUE(roster->areaTable.PushBack(area));

    // State bit 31 draws at random among the own areas, while some area is neutral.
    officer.state |= COfficer::kStateRandomGate;
    EXPECT_EQ(officer.PickRandomGate(), &own);
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, 0);
    // The own area and its gate are unchanged. The draw gives null because no area is neutral any
    // more.
    neutral.owner = 2;
    EXPECT_EQ(officer.PickRandomGate(), nullptr);

    // Without a gate found, a held gate stays only while it is the team's.
    officer.targetGate = 1;
    // The draw finds nothing now, so the held gate is judged by its team: gate 1 belongs to team 2
    // and is dropped, while gate 0 of team 1 is kept below.
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, COfficer::kNone8);
    officer.targetGate = 0;
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, 0);
    officer.targetGate = 7;
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, COfficer::kNone8) << "an index that names no gate";

    // An officer bound to its area, or without extended bit 34, chooses nothing.
    officer.targetGate = 1;
    officer.state |= COfficer::kStateAreaBound;
    // Gate 1 is foreign and was dropped a moment ago. That it stays now shows the method returning
    // before it looks at the held gate.
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, 1);
    // The area binding is lifted first, so the cleared extended bits are the one thing left that
    // can stop the choice.
    officer.state &= ~COfficer::kStateAreaBound;
    officer.extB = 0;
    officer.ChooseTargetGate();
    EXPECT_EQ(officer.targetGate, 1);
}

TEST_F(OfficerRelationsTest, TheRandomGateDrawShufflesTheOwnAreasWithTheGamesGenerator) {
    COfficer& officer = Add(1);
    CAreaGate gates[3];
    CBattleArea areas[4];
    for (std::uint8_t i = 0; i < 3; ++i) {
        gates[i].index = i;
        areas[i].id = i;
        areas[i].owner = 1;
        areas[i].flags2 = 0x40;
        areas[i].gates[0] = &gates[i];
        ASSERT_TRUE(roster->areaTable.PushBack(&areas[i]));
    }
    // This neutral area offers no gate, but without it PickRandomGate would return null for each
    // seed.
    areas[3].id = 3;
    areas[3].owner = 3;
    ASSERT_TRUE(roster->areaTable.PushBack(&areas[3]));
    bool seen[3] = {};
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        // The seeds are fixed, so a run repeats the same sixty draws and the test cannot fail by
        // chance.
        RandomState = seed * 7919u;
        const CAreaGate* gate = officer.PickRandomGate();
        ASSERT_NE(gate, nullptr);
        seen[gate->index] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// ---- objectives and name -----------------------------------------------------------------------------

TEST_F(OfficerRelationsTest, TheObjectivesThatListAnOfficerCountInGroupAndSlotOrder) {
    CBattleMission* mission = Mission();
    ASSERT_NE(mission, nullptr);
    COfficer& officer = Add(1);
    CMissionEventGroup groups[2];
    CGroupSlot slots[2][3];
    CMissionEventGroup* pointers[2] = {&groups[0], &groups[1]};
    // In group 0 the officer counts for key 12 only, as 190 is free and 40 lists someone else.
    // Group 1 adds 7 and 8, so the ids in order are 12, 7, 8.
    const std::int32_t keys[2][3] = {{12, 190, 40}, {190, 7, 8}};
    for (std::uint32_t g = 0; g < 2; ++g) {
        for (std::uint32_t s = 0; s < 3; ++s) {
            slots[g][s].Init(g, s);
            slots[g][s].key = keys[g][s];
            slots[g][s].AddOfficer(static_cast<std::uint16_t>(officer.ownIndex + (s == 2 && g == 0 ? 1 : 0)),
                                   0);
            groups[g].slots[s] = &slots[g][s];
        }
        groups[g].slotCount = 3;
    }
    // The mission is handed local arrays; TearDown takes them out again before it destroys the
    // mission.
    mission->eventGroups = pointers;
    mission->eventGroupCount = 2;
    // Key 190 is a free slot, and slot 2 of group 0 lists another officer.
    EXPECT_EQ(officer.CountObjectives(), 3u);
    EXPECT_EQ(officer.GetObjectiveId(0), 12);
    EXPECT_EQ(officer.GetObjectiveId(1), 7);
    EXPECT_EQ(officer.GetObjectiveId(2), 8);
    // Position 3 is past the last of the three objectives, and the answer is the same 190 that
    // marks a free slot.
    EXPECT_EQ(officer.GetObjectiveId(3), 190);
}

TEST_F(OfficerRelationsTest, ANameIndexPastTheNameTableGivesTheEmptyText) {
    COfficer& officer = Add(1);
    for (std::uint16_t index : {std::uint16_t{290}, std::uint16_t{999}, std::uint16_t{0xFFFF}}) {
        officer.nameIndex = index;
        // The comparison also fails on a null pointer, so callers get a real empty string for a
        // bad index.
        EXPECT_STREQ(officer.GetDisplayName(), "");
    }
    officer.nameIndex = 3;
    officer.extA |= std::uint64_t{1} << COfficer::kExtHiddenName;
    // The hidden-name bit wins over the officer's own valid-looking index 3.
    EXPECT_EQ(officer.GetNameIndex(), COfficer::kHiddenNameIndex);
}

}  // namespace

// ---- scene model -------------------------------------------------------------------------------------

class OfficerSceneModelTest : public CSampleDatabaseFixture {
protected:
    OfficerSceneModelTest() : CSampleDatabaseFixture("officer_scene_model_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }
    void TearDown() override {
        // The record may be absent when SetUp stopped early. It is destroyed before the base
        // TearDown, in reverse order of creation.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }
};

TEST_F(OfficerSceneModelTest, APlayersOfficerShowsTheVariantOfThePlayersOwnChoice) {
    constexpr std::uint32_t kEntry = 7;
    constexpr std::uint16_t kVariant = 33;
    // The model is found in three steps: the player's record names the entry row, its costume slot
    // picks one of that row's variant ids, and the id picks the variant row. Here slot 2 of entry
    // 7 leads to variant 33, with model 123 and byte 9.
    database->entryRows[kEntry].variantIds[2] = kVariant;
    database->entryRows[kEntry].variantIds[3] = 0xFFFF;
    database->entryRows[kEntry].value12 = 77;
    database->variantRows[kVariant].value0 = 123;
    database->variantRows[kVariant].byte7 = 9;
    CCharacterProgress& player = GetProgressRecord()->battle.players[1].character;
    // The entry is set on the player's record and not on the officer, so a correct result shows
    // that the player's choice was read.
    player.entryRow = kEntry;
    COfficer officer;
    officer.state = COfficer::kStateExists | COfficer::kStatePlayerOfficer;
    officer.playerIndex = 1;
    struct {
        const char* what;
        std::uint8_t selector;
        std::uint16_t model;
        std::uint8_t modelByte;
    } cases[] = {
        {"a variant of the entry", 2, 123, 9},
        {"an empty variant slot", 3, 0, 0},
        {"a selector past the list", 200, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player.costumeSlot = c.selector;
        // The outputs start at 1, so an expected 0 has to be written by the call and cannot be a
        // leftover.
        std::uint16_t model = 1;
        std::uint8_t modelByte = 1;
        std::uint16_t entryWord = 1;
        officer.GetSceneModel(&model, &modelByte, &entryWord);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(modelByte, c.modelByte);
        // The entry word comes from the entry row itself, so it is 77 even when the selector leads
        // to no variant.
        EXPECT_EQ(entryWord, 77);
    }
    // A player index that names no player gives nothing.
    officer.playerIndex = COfficer::kNoPlayer;
    std::uint16_t entryWord = 1;
    // Outputs the caller does not want may be null. The one that is passed is set to 0 and does
    // not keep its old value.
    officer.GetSceneModel(nullptr, nullptr, &entryWord);
    EXPECT_EQ(entryWord, 0);
}
