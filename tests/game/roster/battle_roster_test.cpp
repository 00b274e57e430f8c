/*
 * Exercises the battle roster through its global instance: creation and release, table lookups,
 * the controller pool and the resuming of a battle. A test creates the roster on an allocator,
 * fills its tables with objects drawn from that same allocator, and compares what the lookups
 * return with the pointers it kept. Byte counts taken before creation and after release show
 * whether everything went back. The resume tests add a battle manager and units owned by the
 * fixture, because resuming writes into the manager's focus officers, player units and cameras.
 */
#include "game/roster/battle_roster.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "math/math_types.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

constexpr int kBattlePool = 5;

class BattleRosterTest : public CRosterPoolsFixture {
protected:
    // The log is emptied last, so calls recorded while the base fixture shuts down are taken too
    // and do not carry over into the next test.
    void TearDown() override {
        CRosterPoolsFixture::TearDown();
        TakeSeamCalls();
    }

    // The reference stays good only until ReleaseBattleRoster or another Create, since creating
    // over a live roster releases the old one. EXPECT is used because a fatal ASSERT cannot appear
    // in a function that returns a value.
    CBattleRoster& Make() {
        CBattleRoster::Create(GetPool(kBattlePool));
        CBattleRoster* roster = GetBattleRoster();
        EXPECT_NE(roster, nullptr);
        return *roster;
    }

    // An object of the roster's own, in the table: the roster releases it with the rest.
    template <class T>
    static T* Add(CBattleRoster& roster, CPtrArray& table) {
        // The object has to come from roster.allocator, so that the roster's release gives it back
        // to the heap it was drawn from. T must be the type the table holds: readers cast the
        // entries back without a check.
        T* object = NewGameObject<T>(roster.allocator);
        EXPECT_TRUE(table.PushBack(object));
        return object;
    }

    // Cells are appended at the area's own cellCount, which relies on a new area starting at zero.
    // There is no bound check here, so a caller must keep the list within the area's cell array;
    // the lists in these tests have at most two entries.
    static CBattleArea* AddArea(CBattleRoster& roster, std::uint8_t group, std::uint8_t number,
                                std::vector<std::pair<std::int8_t, std::int8_t>> cells = {}) {
        CBattleArea* area = Add<CBattleArea>(roster, roster.areaTable);
        area->group = group;
        area->number = number;
        for (const auto& [x, z] : cells) {
            area->cells[area->cellCount][0] = x;
            area->cells[area->cellCount][1] = z;
            ++area->cellCount;
        }
        return area;
    }
};

// Only for arrays that hold controllers, because the cast is unchecked. Table order is kept, so
// comparing the result checks the order of the controllers as well as which ones are there.
std::vector<std::int32_t> PoolIndices(const CPtrArray& array) {
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < array.count; ++i)
        indices.push_back(static_cast<CUnitController*>(array.items[i])->index);
    return indices;
}

// ---- life cycle ----

TEST_F(BattleRosterTest, CreatePoolsTheFourHundredControllersAndPreparesTheDefaults) {
    CBattleRoster& roster = Make();
    // A controller's index equals its position in the fresh pool: 0, 1, 2 and so on up to 399.
    std::vector<std::int32_t> expected(CBattleRoster::kControllerCount);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(expected.size()); ++i) expected[i] = i;
    EXPECT_EQ(PoolIndices(roster.controllerPool), expected);
    EXPECT_EQ(roster.activeControllers.count, 0);
    // Capacities are lower bounds, so a table that reserves more room than asked still passes.
    EXPECT_GE(roster.activeControllers.capacity, 400);
    EXPECT_GE(roster.squadTable.capacity, 800);
    EXPECT_GE(roster.officerTable.capacity, 300);
    EXPECT_GE(roster.handoverTable.capacity, 18);
    EXPECT_EQ(roster.allocator, GetPool(kBattlePool));
    EXPECT_NE(roster.pacingTimer, nullptr);
    EXPECT_NE(roster.team0Queue, nullptr);
    EXPECT_NE(roster.otherTeamsQueue, nullptr);
    // -1 switches the share limit off; from 0 upwards the field counts the controllers taken.
    EXPECT_EQ(roster.controllersTaken, -1);
    EXPECT_EQ(roster.team0UnitShare, 200);
    EXPECT_EQ(roster.secondPlayerBytes[1], 30);
    EXPECT_EQ(roster.thirdPlayerBytes[0], 5);
    EXPECT_EQ(roster.teamStrengthPercent[2], 100);
    EXPECT_EQ(roster.playerOfficerIndex[0], 999u);
    EXPECT_EQ(roster.outsideValues[3], -1.0f);
    EXPECT_EQ(roster.specialOfficers[9], 999u);
    // Record 24 and key 14 are the last ones the neighbour search can reach, so a fill that
    // stopped one short would show here.
    EXPECT_EQ(roster.areaLayout[24].definition[14], 255);
    EXPECT_EQ(roster.areaLayout[24].group, 255);
    const COfficerEffect& slot = roster.officerEffects[15];
    EXPECT_EQ(slot.officer, 999);
    EXPECT_EQ(slot.team, 3);
    EXPECT_EQ(slot.targetKind, 4);
    EXPECT_EQ(slot.targetZ, -1);
    EXPECT_EQ(slot.sizeClass, 4);
    EXPECT_EQ(slot.spread, -1);
    // Slot and phase number need not agree: slot 3 holds RunPhase2, while slot 4 holds RunPhase4.
    EXPECT_TRUE(roster.phases[3] == &CBattleRoster::RunPhase2);
    EXPECT_TRUE(roster.phases[4] == &CBattleRoster::RunPhase4);
}

TEST_F(BattleRosterTest, ReleaseReturnsEveryAllocation) {
    zuno::IMemoryAllocator* pool = GetPool(kBattlePool);
    // Measured before Make, so the final comparison covers the roster object itself along with its
    // tables.
    const std::int32_t before = pool->BytesInUse();
    CBattleRoster& roster = Make();
    // Objects of every table the roster owns.
    AddArea(roster, 1, 1);
    Add<CAreaGate>(roster, roster.gateTable);
    Add<CAreaSite>(roster, roster.siteTable);
    Add<COfficer>(roster, roster.officerTable);
    Add<CBattlePlayer>(roster, roster.playerTable);
    // Taking a controller moves it from the pool to the active table, so the release has to go
    // through both arrays to return all of them.
    ASSERT_NE(roster.TakeFreeController(), nullptr);
    // Guards against a hollow pass: if nothing had come from this pool, the equality at the end
    // would hold trivially.
    EXPECT_GT(pool->BytesInUse(), before);
    ReleaseBattleRoster();
    EXPECT_EQ(GetBattleRoster(), nullptr);
    EXPECT_EQ(pool->BytesInUse(), before);
}

TEST_F(BattleRosterTest, CreateOverALiveRosterReleasesItFirst) {
    // Two separate heaps keep the byte counts apart. With one shared heap, memory left over from
    // the old roster could not be told from memory of the new one.
    CFailingAllocator first{8 << 20};
    CFailingAllocator second{8 << 20};
    CBattleRoster::Create(&first);
    ASSERT_NE(GetBattleRoster(), nullptr);
    ASSERT_GT(first.BytesInUse(), 0);
    CBattleRoster::Create(&second);
    ASSERT_NE(GetBattleRoster(), nullptr);
    EXPECT_EQ(GetBattleRoster()->allocator, &second);
    EXPECT_EQ(first.BytesInUse(), 0) << "the old roster gave everything back";
    ReleaseBattleRoster();
    EXPECT_EQ(second.BytesInUse(), 0);
}

// Every request of the creation refused in turn: the roster object and any controller leave no roster; the
// pacing timer, the request queues and the reaction tables are done without. Nothing is ever kept.
TEST_F(BattleRosterTest, ARefusedAllocationLeavesNoRosterOrARosterWithoutTheOptionalParts) {
    CFailingAllocator heap{8 << 20};
    zuno::IMemoryAllocator* pool = GetPool(kBattlePool);
    const std::int32_t poolBefore = pool->BytesInUse();
    // Requests are numbered from 1, so 0 refuses none. This clean run only serves to learn how
    // many requests a full creation makes.
    heap.FailRequest(0);
    CBattleRoster::Create(&heap);
    ASSERT_NE(GetBattleRoster(), nullptr);
    const std::int32_t requests = heap.Requests();
    ReleaseBattleRoster();
    // The roster, the pacing timer's requests, 400 controllers with a driver each, two queues of two
    // requests, the tables.
    constexpr std::int32_t kControllerRequests = 2 * 400;
    // The timer's share is what remains after the known requests: one for the roster, 800 for the
    // controllers, four for the queues and one for the tables. If the total were 808, the timer
    // would have 2: requests 2 and 3. The controllers would then take 4 to 803, the queues 804 to
    // 807 and the tables 808. A change to the order or number of allocations in Create must be
    // carried over here.
    const std::int32_t timerRequests = requests - 1 - kControllerRequests - 4 - 1;
    ASSERT_GT(timerRequests, 0);
    const std::int32_t firstController = 2 + timerRequests;
    const std::int32_t lastController = firstController + kControllerRequests - 1;

    for (std::int32_t k = 1; k <= requests; ++k) {
        heap.FailRequest(k);
        CBattleRoster::Create(&heap);
        // Request 1 is the roster object. A refusal within the controller range is fatal even at
        // the last one, because a roster is never left with fewer than its 400 controllers.
        const bool fatal = k == 1 || (k >= firstController && k <= lastController);
        CBattleRoster* roster = GetBattleRoster();
        ASSERT_EQ(roster == nullptr, fatal) << "request " << k;
        if (roster != nullptr) {
            EXPECT_EQ(roster->controllerPool.count, 400) << k;
            // A roster that survives with k below the controller range lost one of the timer's
            // requests, as k = 1 leaves none. A partly built timer must be dropped, not kept.
            if (k < firstController) {
                EXPECT_EQ(roster->pacingTimer, nullptr) << k;
            }
        }
        ReleaseBattleRoster();
        // Checked inside the loop, so a leak is reported with the request that caused it, and the
        // next round starts from an empty heap.
        ASSERT_EQ(heap.BytesInUse(), 0) << "request " << k;
        ASSERT_EQ(pool->BytesInUse(), poolBefore) << "request " << k;
    }
}

// ---- lookups ----

TEST_F(BattleRosterTest, IndexLookupsPastTheCountGiveTheFirstEntryAndEmptyTablesGiveNone) {
    CBattleRoster& roster = Make();
    EXPECT_EQ(roster.GetOfficer(0), nullptr);
    EXPECT_EQ(roster.GetPlayer(1), nullptr);
    EXPECT_EQ(roster.GetPlayerOfficer(0), nullptr);
    EXPECT_EQ(roster.FindActiveController(5), nullptr);
    EXPECT_EQ(roster.GetGate(0), nullptr);
    EXPECT_EQ(roster.GetSquad(0), nullptr);
    EXPECT_EQ(roster.GetSquad(999), nullptr);

    COfficer* officers[3] = {};
    // These live on the stack and enter the table by address only. They must be out of the table
    // again before the roster is released, which is why the count is set back to zero further
    // down.
    CSquad squads[2];
    for (CSquad& squad : squads) ASSERT_TRUE(roster.squadTable.PushBack(&squad));
    for (COfficer*& officer : officers) officer = Add<COfficer>(roster, roster.officerTable);
    CBattlePlayer* player = Add<CBattlePlayer>(roster, roster.playerTable);
    player->officer = officers[2];
    // Free controllers start at index 2, so first has index 2 and second has index 3. The active
    // table is searched by that index, not by position: 3 finds the entry at position 1, and 0
    // matches nothing and falls back to first.
    CUnitController* first = roster.TakeFreeController();
    CUnitController* second = roster.TakeFreeController();
    CAreaGate* gate = Add<CAreaGate>(roster, roster.gateTable);

    // The got values are evaluated while this array is built, with a single player in the table.
    // Gates are the exception to the fallback: an index past their count gives null instead of the
    // first entry.
    const struct {
        const char* name;
        const void* got;
        const void* expected;
    } cases[] = {
        {"officer 1", roster.GetOfficer(1), officers[1]},
        {"officer 3 of 3", roster.GetOfficer(3), officers[0]},
        {"officer 999", roster.GetOfficer(999), officers[0]},
        {"player 0", roster.GetPlayer(0), player},
        {"player 1 of 1", roster.GetPlayer(1), player},
        {"player 1's officer", roster.GetPlayerOfficer(1), officers[2]},
        {"controller by pool index", roster.FindActiveController(3), second},
        {"controller not active", roster.FindActiveController(0), first},
        {"gate 0", roster.GetGate(0), gate},
        {"gate 1 of 1", roster.GetGate(1), nullptr},
        {"squad 1", roster.GetSquad(1), &squads[1]},
        {"squad 2 of 2", roster.GetSquad(2), &squads[0]},
        {"squad 999 (no squad)", roster.GetSquad(999), &squads[0]},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // The squads are the test's own.
    roster.squadTable.count = 0;
    // With two players an index past both still gives the first.
    CBattlePlayer* secondPlayer = Add<CBattlePlayer>(roster, roster.playerTable);
    EXPECT_EQ(roster.GetPlayer(5), player);
    EXPECT_EQ(roster.GetPlayer(1), secondPlayer);
}

TEST_F(BattleRosterTest, AreaLookups) {
    CBattleRoster& roster = Make();
    // home and overlap both claim cell (1, 0), which makes the result depend on the order in which
    // they were added.
    CBattleArea* home = AddArea(roster, 3, 7, {{0, 0}, {1, 0}});
    CBattleArea* far = AddArea(roster, 3, 8, {{-1, 2}, {4, 5}});
    CBattleArea* overlap = AddArea(roster, 4, 1, {{1, 0}});
    EXPECT_EQ(roster.FindAreaByIds(3, 8), far);
    EXPECT_EQ(roster.FindAreaByIds(4, 7), nullptr);
    EXPECT_EQ(roster.FindAreaByCell(1, 0), home) << "the first in table order";
    EXPECT_EQ(roster.FindAreaByCell(-1, 2), far) << "cells are signed";
    // 255 has the same bits as -1 in a signed byte, yet must not match far's cell (-1, 2): the
    // argument is compared at full width.
    EXPECT_EQ(roster.FindAreaByCell(255, 2), nullptr);
    (void)overlap;

    // An area cell is 2500 units wide and the quotient is cut toward zero. For example 12600 /
    // 2500 = 5.04 gives 5, and 10000 / 2500 gives 4, so the last point falls in (5, 4), which no
    // area holds.
    const struct {
        float x, z;
        const CBattleArea* expected;
    } points[] = {
        {2499.9f, 100.0f, home},    // cell (0, 0)
        {2500.0f, 2499.0f, home},   // on the line: cell (1, 0)
        {-2400.0f, 10.0f, home},    // truncates toward zero: cell (0, 0), not (-1, 0)
        {-2500.0f, 5000.0f, far},   // cell (-1, 2)
        {10000.0f, 12600.0f, far},  // cell (4, 5)
        {12600.0f, 10000.0f, nullptr},
    };
    for (const auto& p : points) {
        const zuno::S_VECTOR4 point = {p.x, 0.0f, p.z, 1.0f};
        const float pair[2] = {p.x, p.z};
        EXPECT_EQ(roster.FindAreaAt(point), p.expected) << p.x << ", " << p.z;
        EXPECT_EQ(roster.FindAreaAtXZ(pair), p.expected) << p.x << ", " << p.z;
    }
    // Five fine cells make one area cell: 24 / 5 = 4 and 26 / 5 = 5. On the negative side -4 / 5
    // gives 0, while -5 / 5 gives -1, so the change comes at -5.
    EXPECT_EQ(roster.FindAreaAtFineCell(24, 26), far) << "500-unit cell (24, 26) lies in (4, 5)";
    EXPECT_EQ(roster.FindAreaAtFineCell(-4, 0), home) << "truncates toward zero";
    EXPECT_EQ(roster.FindAreaAtFineCell(-5, 10), far);

    // 256 areas: index 255 still names none.
    while (roster.areaTable.count < 256) AddArea(roster, 9, 9);
    // Index 255 is within the count here and still gives null, since it stands for no area. 254 is
    // therefore the highest index that can be looked up.
    EXPECT_EQ(roster.GetArea(255), nullptr);
    EXPECT_EQ(roster.GetArea(254), roster.areaTable.items[254]);
    EXPECT_EQ(roster.GetArea(256), nullptr);
}

TEST_F(BattleRosterTest, FindGridNeighbourIndexGivesTheHighestMatchingRecord) {
    // Called before Make on purpose: the function looks the roster up itself and has to cope with
    // there being none.
    EXPECT_EQ(FindGridNeighbourIndex(0, 4), 255) << "no roster";
    CBattleRoster& roster = Make();
    // The first argument picks the position within definition and the second is the key sought
    // there. Records 2 and 17 share a key at position 3, so the answer shows which end of the
    // layout wins.
    roster.areaLayout[2].definition[3] = 4;
    roster.areaLayout[17].definition[3] = 4;
    roster.areaLayout[20].definition[5] = 4;
    EXPECT_EQ(FindGridNeighbourIndex(3, 4), 17);
    EXPECT_EQ(FindGridNeighbourIndex(5, 4), 20);
    EXPECT_EQ(FindGridNeighbourIndex(4, 4), 255);
    // Positions run from 0 to 14, so 15 is turned down before a record is read. The result 255
    // means none found, whereas the same key at position 14 does match and gives record 24.
    EXPECT_EQ(FindGridNeighbourIndex(15, 255), 255) << "no layer 15";
    EXPECT_EQ(FindGridNeighbourIndex(14, 255), 24) << "every unused record has key 255";
}

// ---- controller pool ----

TEST_F(BattleRosterTest, TakeFreeControllerKeepsZeroAndOneForThePlayers) {
    CBattleRoster& roster = Make();
    std::vector<std::int32_t> taken;
    while (CUnitController* controller = roster.TakeFreeController()) taken.push_back(controller->index);
    // 400 controllers less the two held back for the players. They leave in ascending order and
    // join the active table in that same order.
    ASSERT_EQ(taken.size(), 398u) << "unlimited while the count is -1";
    EXPECT_EQ(taken.front(), 2);
    EXPECT_EQ(taken.back(), 399);
    EXPECT_EQ(PoolIndices(roster.activeControllers), taken);
    EXPECT_EQ(PoolIndices(roster.controllerPool), (std::vector<std::int32_t>{0, 1}));
    // Unlimited taking does not count either: the field stays at -1 after 398 controllers.
    EXPECT_EQ(roster.controllersTaken, -1);

    CUnitController* player = roster.TakeController(1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->index, 1);
    EXPECT_EQ(roster.TakeController(1), nullptr) << "no longer pooled";
    EXPECT_EQ(PoolIndices(roster.controllerPool), (std::vector<std::int32_t>{0}));
}

TEST_F(BattleRosterTest, TakeFreeControllerStopsWhenTheShareIsReached) {
    CBattleRoster& roster = Make();
    // A count of 0 or more turns the limit on. With a share of 3 the controllers 2, 3 and 4 go
    // out, the count reaches 3 and the next request is refused.
    roster.controllersTaken = 0;
    roster.team0UnitShare = 3;
    for (std::int32_t expected : {2, 3, 4}) {
        CUnitController* controller = roster.TakeFreeController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->index, expected);
    }
    EXPECT_EQ(roster.controllersTaken, 3);
    EXPECT_EQ(roster.TakeFreeController(), nullptr);
    // Controller 0 is still in the pool, so it is the share that refuses it: the limit holds for
    // taking by index too.
    EXPECT_EQ(roster.TakeController(0), nullptr);
    EXPECT_EQ(roster.controllerPool.count, 397) << "nothing more left the pool";
    roster.controllersTaken = -1;
    EXPECT_NE(roster.TakeFreeController(), nullptr);
}

// ---- a resumed battle ----

class BattleRosterResumeTest : public BattleRosterTest {
protected:
    void SetUp() override {
        BattleRosterTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before building on its result.
        if (HasFatalFailure()) return;
        BattleCreateParams params;
        params.allocator = &battleHeap;
        manager = CreateBattleManager(&battleHeap, params);
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->cameraDirector, nullptr);
        // The manager only points at this camera. The camera is a member of the fixture, so it is
        // still alive when TearDown frees the manager.
        manager->followCamera = &followCamera;
    }
    void TearDown() override {
        FreeBattleManager();
        BattleRosterTest::TearDown();
    }

    CFailingAllocator battleHeap{64 << 20};
    CBattleManager* manager = nullptr;
    CFollowCamera followCamera;
    // The controllers' units: they outlive the roster, whose release lets its controllers' units go.
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(2);
};

TEST_F(BattleRosterResumeTest, ResumedControllersGiveThePlayersTheirFocusOfficers) {
    CBattleRoster& roster = Make();
    COfficer* officers[3] = {};
    for (COfficer*& officer : officers) officer = Add<COfficer>(roster, roster.officerTable);
    // Each player gets the controller of the same index, and its unit is assigned to that player.
    // The resume needs that assignment to know whose focus officer to set.
    for (std::int32_t player = 0; player < 2; ++player) {
        CUnitController* controller = roster.TakeController(static_cast<std::uint32_t>(player));
        ASSERT_NE(controller, nullptr);
        controller->unit = &units[player];
        units[player].AssignToPlayer(player);
    }
    roster.playerOfficerIndex[0] = 1;
    roster.playerOfficerIndex[1] = 7;  // past the table: officer 0
    // Only a controller with an active brain has it started again.
    CUnitController* thinking = roster.FindActiveController(1);
    // Class 4 selects the advanced brain, as the check on activeBrain below confirms. Controller 0
    // is left without a selected brain.
    thinking->unitClass = 4;
    thinking->SelectBrain(thinking->unitClass);
    // Both values differ from the starting ones, 1 and 0, so a brain that was not started again
    // would be noticed.
    thinking->brainState.stuckTimer = 9.0f;
    thinking->brainState.actionTime = 3.0f;
    roster.ResumeControllers();
    EXPECT_EQ(manager->focusOfficer[0], officers[1]);
    EXPECT_EQ(manager->focusOfficer[1], officers[0]);
    // The brain starts again from its starting values.
    EXPECT_EQ(thinking->brainState.stuckTimer, 1.0f);
    EXPECT_EQ(thinking->brainState.actionTime, 0.0f);
    EXPECT_EQ(thinking->brainState.controller, thinking);
    EXPECT_EQ(thinking->activeBrain, &thinking->advancedBrain);

    // Cleared first, because the earlier resume filled both entries; null afterwards then proves
    // that the second resume wrote nothing.
    manager->focusOfficer[0] = nullptr;
    // The marker is not treated like an index past the table. Index 7 above fell back to officer
    // 0, but kNoOfficer has to leave the player without one.
    roster.playerOfficerIndex[0] = CBattleRoster::kNoOfficer;
    // Player 1 keeps officer index 7, so the released unit is the only reason for its entry to
    // stay null.
    units[1].ReleaseFromPlayer();
    manager->focusOfficer[1] = nullptr;
    roster.ResumeControllers();
    EXPECT_EQ(manager->focusOfficer[0], nullptr) << "a player without an officer";
    EXPECT_EQ(manager->focusOfficer[1], nullptr) << "a unit no player controls";
}

TEST_F(BattleRosterResumeTest, APlayerOnAnotherUnitTakesItOverWithTheCameras) {
    CBattleRoster& roster = Make();
    CUnit& own = units[0];
    CUnit& taken = units[1];
    own.AssignToPlayer(0);
    manager->playerUnit[0] = &own;
    // Set beforehand so that the later check shows the takeover clearing it.
    manager->stateFlags |= CBattleManager::kStateFlag40;
    // A free controller has index 2 or higher, so it cannot be player 0's own. That, together with
    // its different unit, is the situation in which the player changes units.
    CUnitController* controller = roster.TakeFreeController();
    ASSERT_NE(controller, nullptr);
    controller->unit = &taken;
    taken.kindFlags |= CUnit::kKindPlayer;
    // The path followed on resume is from the player entry to its controller and on to that
    // controller's unit, which then replaces the manager's playerUnit.
    Add<CBattlePlayer>(roster, roster.playerTable)->controller = controller;

    roster.ResumePlayers(0);
    EXPECT_FALSE(own.IsPlayerControlled());
    EXPECT_EQ(manager->playerUnit[0], &taken);
    EXPECT_EQ(taken.GetPlayerIndex(), 0);
    EXPECT_EQ(manager->stateFlags & CBattleManager::kStateFlag40, 0u);
    EXPECT_EQ(followCamera.unit, &taken);
    EXPECT_EQ(manager->cameraDirector->GetPlayerCameraSet(0)->motionCamera.unit, &taken);

    // The player's own controller changes nothing.
    CUnitController* ownController = roster.TakeController(0);
    ASSERT_NE(ownController, nullptr);
    // The units still differ here, own against the current taken, so the unchanged result does not
    // come from the two being equal.
    ownController->unit = &own;
    static_cast<CBattlePlayer*>(roster.playerTable.items[0])->controller = ownController;
    // Emptied so that a camera attached again would show up as a non-null unit.
    followCamera.unit = nullptr;
    roster.ResumePlayers(0);
    EXPECT_EQ(manager->playerUnit[0], &taken);
    EXPECT_EQ(followCamera.unit, nullptr);
}

}  // namespace
