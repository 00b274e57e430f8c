#include "game/roster/unit_controller.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/officer.h"
#include "game/roster/unit_driver.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"
#include "online/online_flags.h"
#include "tests/support/battle_params_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sample_database_fixture.h"

namespace {

// The battle around the controllers: the pools (pool 5 holds the attacker lists), the progress record, the
// mission and the battle parameter table.
class UnitControllerTest : public CEngineFixture {
protected:
    // Large enough that pool 5 is carved.
    static constexpr std::int64_t kMasterSize = 96 << 20;

    void SetUp() override {
        CEngineFixture::SetUp();
        ASSERT_EQ(InitMasterHeap(master.get(), kMasterSize), 1);
        CarveMemoryPools();
        ASSERT_NE(GetPool(5), nullptr);
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        record = GetProgressRecord();
        ASSERT_NE(CreateBattleMission(&missionHeap, &missionHeap), nullptr);
        TakeSeamCalls();
        TakeBattleWorldMessages();
    }
    void TearDown() override {
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        DestroyBattleMission();
        // The officer table holds the test's own officers: the roster must not release them.
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = 0;
        ReleaseBattleRoster();
        record->Destroy();
        FreeMemoryPools();
        ReleaseMasterHeap();
        TakeSeamCalls();
        TakeBattleWorldMessages();
        CEngineFixture::TearDown();
    }

    // A controller with its driver, bound to its driver and given the brain of its class, with room for
    // attackers in its lists.
    std::unique_ptr<CUnitController> MakeController(std::int32_t index, std::int32_t cls) {
        auto controller = std::make_unique<CUnitController>(index);
        EXPECT_EQ(controller->Attach(&driverHeap), 1);
        controller->state |= CUnitController::kStateInPlay;
        controller->SelectBrain(cls);
        controller->brainState.smallAttackerCapacity = 2;
        controller->brainState.largeAttackerCapacity = 3;
        controller->driver->Attach(controller.get());
        return controller;
    }
    static void Free(std::unique_ptr<CUnitController>& controller) {
        controller->Detach();
        DestroyUnitDriver(controller->driverAllocator, controller->driver);
        controller->driver = nullptr;
    }

    void GoOnline() { record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying); }

    // Battle parameters 0..99, all 0 but those given.
    void SetParams(const std::vector<std::pair<std::int32_t, float>>& values) {
        SetTestBattleParams(params, values);
    }

    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterSize]};
    CFailingAllocator recordHeap{1 << 20};
    CFailingAllocator missionHeap{4 << 20};
    CFailingAllocator driverHeap{1 << 20};
    CProgressRecord* record = nullptr;
    std::vector<std::uint8_t> params;
};

// Controller 0 always drives a player, controller 1 only in two-player play; the rest get the plain driver.
TEST_F(UnitControllerTest, AttachGivesThePlayersControllersThePlayerDriver) {
    struct SCase {
        std::int32_t index;
        bool twoPlayers;
        bool playerDriver;
    };
    for (const SCase c : {SCase{0, false, true}, SCase{1, false, false}, SCase{1, true, true},
                          SCase{2, true, false}, SCase{399, false, false}}) {
        record->battle.progressFlags = c.twoPlayers ? kProgressFlagSecondPlayer : 0;
        CUnitController controller(c.index);
        controller.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        ASSERT_EQ(controller.Attach(&driverHeap), 1);
        EXPECT_EQ(dynamic_cast<CPlayerUnitDriver*>(controller.driver) != nullptr, c.playerDriver) << c.index;
        EXPECT_EQ(controller.facing.x, 1.0f);
        EXPECT_EQ(controller.hittingPlayer, CUnitController::kNoPlayer);
        controller.Detach();
        DestroyUnitDriver(&driverHeap, controller.driver);
    }
    EXPECT_EQ(driverHeap.BytesInUse(), 0);
}

TEST_F(UnitControllerTest, AttachFailsWhenTheDriverCannotBeMade) {
    CUnitController controller(5);
    driverHeap.FailRequest(1);
    EXPECT_EQ(controller.Attach(&driverHeap), 0);
    EXPECT_EQ(controller.driver, nullptr);
}

// Destroy gives back the driver and the controller, whatever they hold.
TEST_F(UnitControllerTest, DestroyReturnsEveryAllocation) {
    CFailingAllocator heap{1 << 20};
    auto* controller = new (heap.Allocate(sizeof(CUnitController), &kGameAllocInfo)) CUnitController(0);
    ASSERT_EQ(controller->Attach(&heap), 1);
    controller->SelectBrain(4);
    controller->driver->Attach(controller);
    CUnitController::Destroy(&heap, controller);
    CUnitController::Destroy(&heap, nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// A class of 4 or more takes the advanced brain and may hold places in lists A and B; 3 takes the basic
// brain and only list C.
TEST_F(UnitControllerTest, TheBrainOfTheClassDecidesTheListsItMayEnter) {
    auto target = MakeController(10, 0);
    target->state |= CUnitController::kStateHumanControlled;
    target->brainState.largeAttackerCapacity = 3;
    target->driver->limitA = 1;
    auto basic = MakeController(11, 3);
    auto advanced = MakeController(12, 4);
    EXPECT_EQ(basic->activeBrain, &basic->basicBrain);
    EXPECT_EQ(basic->advancedSlot, nullptr);
    EXPECT_EQ(advanced->advancedSlot, &advanced->advancedBrain);

    CUnitDriver& driver = *target->driver;
    EXPECT_EQ(driver.AddToListA(basic.get()), 0);
    EXPECT_EQ(driver.AddToListB(basic.get()), 0);
    EXPECT_EQ(driver.AddToListC(basic.get()), 1);
    EXPECT_EQ(basic->brainState.attackRole, AiBrainState::kRoleListC);
    EXPECT_EQ(driver.AddToListA(advanced.get()), 1);
    EXPECT_EQ(advanced->brainState.attackRole, AiBrainState::kRoleListA);
    // List A holds its limit of one.
    auto second = MakeController(13, 5);
    EXPECT_EQ(driver.AddToListA(second.get()), 0);
    for (auto* c : {&basic, &advanced, &second, &target}) Free(*c);
}

TEST_F(UnitControllerTest, ListsRefuseEntriesAtTheirLimits) {
    auto target = MakeController(20, 0);
    CUnitDriver& driver = *target->driver;
    // Not human-controlled: no close attackers, the large capacity for list B.
    EXPECT_EQ(driver.limitA, 0);
    EXPECT_EQ(driver.limitB, 3);
    EXPECT_EQ(driver.limitC, 2);
    std::vector<std::unique_ptr<CUnitController>> attackers;
    for (std::int32_t i = 0; i < 4; ++i) attackers.push_back(MakeController(21 + i, 4));
    EXPECT_EQ(driver.AddToListA(attackers[0].get()), 0) << "limit A of 0 refuses even an empty list";
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(driver.AddToListB(attackers[i].get()), 1);
    EXPECT_EQ(driver.AddToListB(attackers[3].get()), 0);
    EXPECT_EQ(driver.IsCloseFull(), 1);
    for (auto& a : attackers) Free(a);
    Free(target);
}

// Remove takes the controller out of every list it is in and keeps the others' order.
TEST_F(UnitControllerTest, RemoveTakesTheControllerOutOfEachList) {
    auto target = MakeController(30, 0);
    target->state |= CUnitController::kStateHumanControlled;
    target->driver->limitA = 3;
    auto a = MakeController(31, 4);
    auto b = MakeController(32, 4);
    CUnitDriver& driver = *target->driver;
    ASSERT_EQ(driver.AddToListA(a.get()), 1);
    ASSERT_EQ(driver.AddToListA(b.get()), 1);
    ASSERT_EQ(driver.AddToListC(a.get()), 1);
    driver.Remove(a.get());
    ASSERT_EQ(driver.listA.count, 1);
    EXPECT_EQ(driver.listA.items[0], b.get());
    EXPECT_EQ(driver.listC.count, 0);
    for (auto* c : {&a, &b, &target}) Free(*c);
}

// Changing or clearing the target leaves the old target's lists; the previous target is remembered unless
// the brain has just chosen it or the caller forgets it.
TEST_F(UnitControllerTest, SetTargetAndClearTargetKeepTheDriverListsConsistent) {
    auto first = MakeController(40, 0);
    auto second = MakeController(41, 0);
    auto attacker = MakeController(42, 4);
    CUnit unit;
    CUnit firstUnit;
    attacker->unit = &unit;
    first->unit = &firstUnit;

    attacker->SetTarget(first.get());
    EXPECT_EQ(attacker->targetIndex, 40);
    EXPECT_EQ(unit.lockTarget, &firstUnit);
    EXPECT_NE(unit.status.statusFlags.words[0] & 0x2000000u, 0u);
    ASSERT_EQ(first->driver->AddToListB(attacker.get()), 1);

    attacker->SetTarget(second.get());
    EXPECT_EQ(first->driver->listB.count, 0);
    ASSERT_EQ(second->driver->AddToListB(attacker.get()), 1);

    attacker->ClearTarget(0);
    EXPECT_EQ(second->driver->listB.count, 0);
    EXPECT_EQ(attacker->target, nullptr);
    EXPECT_EQ(attacker->brainState.attackRole, AiBrainState::kRoleNone);
    EXPECT_EQ(attacker->previousTargetIndex, 41);
    EXPECT_EQ(attacker->targetIndex, CUnitController::kNoIndex);
    EXPECT_EQ(unit.lockTarget, nullptr);
    EXPECT_EQ(unit.status.statusFlags.words[0] & 0x2000000u, 0u);

    struct SCase {
        std::int32_t forget;
        std::uint8_t justTargeted;
        std::uint16_t previous;
    };
    for (const SCase c : {SCase{1, 0, 999}, SCase{0, 1, 999}, SCase{0, 0, 40}}) {
        attacker->SetTarget(first.get());
        attacker->justTargeted = c.justTargeted;
        attacker->ClearTarget(c.forget);
        EXPECT_EQ(attacker->previousTargetIndex, c.previous) << c.forget << int{c.justTargeted};
    }
    for (auto* c : {&first, &second, &attacker}) Free(*c);
}

// Detach lets every attacker go (no target, no place) and leaves its own target's lists.
TEST_F(UnitControllerTest, DetachReleasesAttackersAndLeavesTheTarget) {
    auto target = MakeController(50, 0);
    target->state |= CUnitController::kStateHumanControlled;
    target->driver->limitA = 3;
    auto victim = MakeController(51, 0);
    std::vector<std::unique_ptr<CUnitController>> attackers;
    for (std::int32_t i = 0; i < 3; ++i) {
        attackers.push_back(MakeController(52 + i, 4));
        attackers.back()->SetTarget(target.get());
        ASSERT_EQ(target->driver->AddToListA(attackers.back().get()), 1);
    }
    target->SetTarget(victim.get());
    ASSERT_EQ(victim->driver->AddToListC(target.get()), 1);

    target->Detach();
    EXPECT_EQ(target->driver->listA.count, 0);
    EXPECT_EQ(victim->driver->listC.count, 0);
    EXPECT_EQ(target->IsInPlay(), 0);
    EXPECT_EQ(target->activeBrain, nullptr);
    EXPECT_EQ(target->advancedSlot, nullptr);
    for (const auto& a : attackers) {
        EXPECT_EQ(a->target, nullptr);
        EXPECT_EQ(a->targetIndex, CUnitController::kNoIndex);
        EXPECT_EQ(a->previousTargetIndex, 50);
        EXPECT_EQ(a->brainState.attackRole, AiBrainState::kRoleNone);
    }
    for (auto& a : attackers) Free(a);
    Free(victim);
    Free(target);
}

// The saved block: every field at its offset, little-endian, back byte for byte; a short block is refused
// and changes nothing.
TEST_F(UnitControllerTest, TheSavedBlockRoundTripsByteForByte) {
    CUnitController controller(7);
    controller.state = 0x11223344;
    controller.characterId = 0x0102;
    controller.nameIndex = -2;
    controller.homePosition = {1.5f, -2.0f, 3.25f, 1.0f};
    controller.health = 1234;
    controller.gaugeB = -1;
    controller.moveGoalGround[1] = 77.0f;
    controller.targetIndex = 0x0203;
    controller.secondTimer = -5;
    controller.zeroHealthTime = 2.5f;
    controller.previousTargetIndex = 0x0405;
    controller.spare1[9] = 0xAB;
    controller.spare3[5] = 0xCD;
    std::uint8_t bytes[SUnitControllerRecord::kSize];
    controller.WriteTo(bytes);
    EXPECT_EQ(zuno::LoadU32(bytes), 0x11223344u);
    EXPECT_EQ(zuno::LoadU16(bytes + 64), 0x0102);
    EXPECT_EQ(zuno::LoadF32(bytes + 16), 1.5f);
    EXPECT_EQ(zuno::LoadS32(bytes + 84), 1234);
    EXPECT_EQ(zuno::LoadF32(bytes + 148), 77.0f);
    EXPECT_EQ(zuno::LoadU16(bytes + 176), 0x0203);
    EXPECT_EQ(zuno::LoadU16(bytes + 200), 0x0405);
    EXPECT_EQ(bytes[207], 0xCD);

    CUnitController copy(8);
    zuno::CByteReader in(bytes, sizeof(bytes));
    ASSERT_EQ(copy.ReadFrom(in), 1);
    std::uint8_t again[SUnitControllerRecord::kSize];
    copy.WriteTo(again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);
    EXPECT_EQ(copy.index, 8);

    CUnitController shortRead(9);
    zuno::CByteReader truncated(bytes, SUnitControllerRecord::kSize - 1);
    EXPECT_EQ(shortRead.ReadFrom(truncated), 0);
    EXPECT_TRUE(truncated.HasError());
    EXPECT_EQ(shortRead.state, 0u);
    EXPECT_EQ(shortRead.targetIndex, CUnitController::kNoIndex);
}

TEST_F(UnitControllerTest, TheSnapshotEntryNeedsRoomForTheBlockAndBothIndices) {
    CUnitController controller(3);
    COfficer officer;
    officer.ownIndex = 17;
    controller.officer = &officer;
    std::uint8_t bytes[SUnitControllerRecord::kSize + 4] = {};
    EXPECT_EQ(controller.WriteSnapshot(bytes, bytes + sizeof(bytes) - 1), nullptr);
    EXPECT_EQ(controller.WriteSnapshot(bytes, bytes + sizeof(bytes)), bytes + sizeof(bytes));
    EXPECT_EQ(zuno::LoadU16(bytes + SUnitControllerRecord::kSize), 17);
    EXPECT_EQ(zuno::LoadU16(bytes + SUnitControllerRecord::kSize + 2), CUnitController::kNoIndex);
}

// Read back, the entry binds the officer by its index (past the table: the first one; the squad table is
// empty: none), attaches the driver, chooses the brain of the class and forgets the unit and the target.
TEST_F(UnitControllerTest, TheSnapshotEntryReadsBackAndBindsByIndex) {
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    COfficer officers[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        officers[i].ownIndex = i;
        ASSERT_TRUE(roster->officerTable.PushBack(&officers[i]));
    }
    struct SCase {
        std::uint32_t officerIndex;
        const COfficer* bound;
    };
    for (const SCase c : {SCase{1, &officers[1]}, SCase{7, &officers[0]}}) {
        COfficer stored;
        stored.ownIndex = c.officerIndex;
        CUnitController written(12);
        written.officer = &stored;
        written.unitClass = 5;
        written.health = 321;
        std::uint8_t bytes[SUnitControllerRecord::kSize + 4];
        ASSERT_NE(written.WriteSnapshot(bytes, bytes + sizeof(bytes)), nullptr);

        auto controller = MakeController(12, 0);
        CUnit unit;
        controller->unit = &unit;
        zuno::CByteReader in(bytes, sizeof(bytes));
        ASSERT_EQ(controller->ReadSnapshot(in), 1);
        EXPECT_EQ(controller->officer, c.bound);
        EXPECT_EQ(controller->squad, nullptr);
        EXPECT_EQ(controller->unit, nullptr);
        EXPECT_EQ(controller->health, 321);
        EXPECT_EQ(controller->activeBrain, &controller->advancedBrain);
        EXPECT_EQ(controller->driver->owner, controller.get());
        EXPECT_EQ(in.GetRemaining(), 0u);

        zuno::CByteReader truncated(bytes, sizeof(bytes) - 1);
        controller->health = 5;
        EXPECT_EQ(controller->ReadSnapshot(truncated), 0);
        EXPECT_EQ(controller->health, 5);
        Free(controller);
    }
    ReleaseArrayStorage(&roster->officerTable);
}

// A unit in play for FrameSync.
struct SLiveUnit {
    explicit SLiveUnit(std::int32_t health) {
        unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit.status.maxHealth = 1000;
        unit.status.health = health;
    }
    CUnit unit;
};

// Damage that brings the unit to 0 leaves the controller at 1 until OnDefeated sets 0.
TEST_F(UnitControllerTest, FrameSyncHoldsHealthAtOneUntilTheDefeat) {
    CUnitController controller(60);
    SLiveUnit live(0);
    controller.unit = &live.unit;
    controller.maxHealth = 1000;
    controller.health = 300;
    controller.FrameSync(1.0f / 60);
    EXPECT_EQ(controller.health, 1);
    EXPECT_EQ(controller.healthTrail, 300);
    EXPECT_EQ(controller.IsDefeated(), 0);
    controller.OnDefeated(nullptr, 0);
    EXPECT_EQ(controller.health, 0);
    EXPECT_EQ(controller.IsDefeated(), 1);
}

TEST_F(UnitControllerTest, ThePeakHealthStaysWithinOneAndTheMaximum) {
    const struct {
        std::int32_t value;
        std::int32_t maximum;
        std::int32_t peak;
    } cases[] = {{0, 1000, 1},       {-50, 1000, 1},     {400, 1000, 400},
                 {1000, 1000, 1000}, {5000, 1000, 1000}, {7, 0, 1}};
    for (const auto& c : cases) {
        CUnitController controller(0);
        controller.maxHealth = c.maximum;
        controller.SetPeakHealth(c.value);
        EXPECT_EQ(controller.healthTrail, c.peak) << c.value << " of " << c.maximum;
    }
}

// The frame's other copies: the gauge clamped into its range, the hit timer run down, position with the
// unit's ground height, facing; and for the brain the unit's action, the time it has been held by the stage,
// its variant and its gauge-rise action flag.
TEST_F(UnitControllerTest, FrameSyncCopiesTheUnitsValues) {
    CUnitController controller(61);
    SLiveUnit live(500);
    live.unit.currentAction = 12;
    live.unit.blockedTime = 0.9f;
    live.unit.identity.variant = 3;
    live.unit.actionFlags.words[0] = 0x200000;
    live.unit.status.specialGauge = -40;
    live.unit.position = {10.0f, 99.0f, 20.0f, 1.0f};
    live.unit.groundHeight = 4.0f;
    live.unit.facing = {0.0f, 0.0f, -1.0f, 0.0f};
    controller.unit = &live.unit;
    controller.maxHealth = 1000;
    controller.health = 500;
    controller.gaugeMax = 1000;
    controller.hitTimer = 0.25f;
    controller.FrameSync(0.5f);
    EXPECT_EQ(controller.gauge, 0);
    EXPECT_EQ(controller.hitTimer, 0.0f);
    EXPECT_EQ(controller.position.x, 10.0f);
    EXPECT_EQ(controller.position.y, 4.0f);
    EXPECT_EQ(controller.facing.z, -1.0f);
    EXPECT_EQ(controller.health, 500);
    const AiBrainState& brain = controller.brainState;
    EXPECT_EQ(brain.unitState, 12);
    EXPECT_EQ(brain.stuckMeasure, 0.9f);
    EXPECT_EQ(brain.variant, 3);
    EXPECT_EQ(brain.unitFlagCopy, 1);
    live.unit.actionFlags.words[0] = 0;
    controller.FrameSync(0.0f);
    EXPECT_EQ(brain.unitFlagCopy, 0);
}

// A player's losses add to the player's damage counter, which stops at 99,999.
TEST_F(UnitControllerTest, FrameSyncCapsThePlayersDamageCounter) {
    CUnitController controller(0);
    controller.state = CUnitController::kStateHumanControlled;
    SLiveUnit live(100000);
    live.unit.status.maxHealth = 100000;
    controller.unit = &live.unit;
    controller.maxHealth = 100000;
    controller.health = 100000;
    for (const std::int32_t health : {40000, 1000, 80000, 2}) {
        live.unit.status.health = health;
        controller.FrameSync(0.0f);
    }
    // 60,000 + 39,000 + (a gain) + 79,998: stops at the cap.
    EXPECT_EQ(GetProgressRecord()->battle.players[0].damageTaken, 99999u);
    EXPECT_EQ(GetProgressRecord()->battle.players[1].damageTaken, 0u);
}

// Online, a unit that has stood at zero health for 8.0 s is defeated that frame and leaves play; 7.9 s is
// not enough, and offline nothing happens.
TEST_F(UnitControllerTest, OnlineEightSecondsAtZeroHealthDefeat) {
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    struct SCase {
        bool online;
        float zeroHealthTime;
        bool defeated;
    };
    for (const SCase c : {SCase{true, 8.0f, true}, SCase{true, 7.9f, false}, SCase{false, 9.0f, false}}) {
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        roster->releaseRequests.count = 0;
        CUnitController controller(70);
        SLiveUnit live(500);
        controller.unit = &live.unit;
        controller.maxHealth = 1000;
        controller.health = 500;
        controller.zeroHealthTime = c.zeroHealthTime;
        controller.FrameSync(1.0f / 60);
        EXPECT_EQ(controller.IsDefeated(), c.defeated ? 1 : 0) << c.zeroHealthTime;
        EXPECT_EQ(controller.health, c.defeated ? 0 : 500);
        EXPECT_EQ(live.unit.status.health, c.defeated ? 0 : 500);
        EXPECT_EQ(roster->releaseRequests.count, c.defeated ? 1 : 0);
        EXPECT_EQ(controller.zeroHealthTime, c.defeated ? 0.0f : c.zeroHealthTime);
    }
    ReleaseArrayStorage(&roster->releaseRequests);
}

// Online, a representative's loss and a player character's fall to 0 are offered to the peer with the slot
// + 127; after a sent hit the next hit waits for the countdown. Offline nothing is sent.
TEST_F(UnitControllerTest, OnlineDamageIsOfferedToThePeer) {
    struct SCase {
        bool online;
        std::uint32_t state;
        std::int32_t from;
        std::int32_t to;
        std::int16_t countdown;
        bool hit;
        std::vector<std::int32_t> sent;  // amount and final blow of the one message, none when empty
    };
    constexpr std::uint32_t kRepresentative = CUnitController::kStateRepresentative;
    constexpr std::uint32_t kPlayer = CUnitController::kStatePlayerCharacter;
    const SCase cases[] = {
        {true, kRepresentative, 500, 380, 0, false, {120, 0}},
        {true, kRepresentative, 500, 380, 0, true, {120, 1}},
        {true, kRepresentative, 500, 380, 5, true, {}},
        {true, kRepresentative, 500, 500, 5, false, {}},
        {true, kPlayer, 500, 0, 0, false, {0, 0}},
        {true, kPlayer, 500, 20, 0, false, {}},
        {true, kPlayer | CUnitController::kStateRemote, 500, 0, 0, false, {}},
        {true, 0, 500, 380, 0, false, {}},
        {false, kRepresentative, 500, 380, 0, false, {}},
    };
    for (const SCase& c : cases) {
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        CUnitController controller(110);
        controller.state = c.state;
        controller.slot = 3;
        controller.maxHealth = 1000;
        controller.health = c.from;
        controller.eventCountdown = static_cast<std::int16_t>(c.countdown + (c.hit ? 1 : 0));
        SLiveUnit live(c.to);
        if (c.hit) live.unit.actionFlags.words[0] |= 0x400000 | 0x40;
        controller.unit = &live.unit;
        TakeBattleWorldMessages();
        controller.FrameSync(0.0f);
        const std::vector<SBattleWorldMessage> sent = TakeBattleWorldMessages();
        ASSERT_EQ(sent.size(), c.sent.empty() ? 0u : 1u) << c.state << " " << c.to << " " << c.hit;
        if (c.sent.empty()) continue;
        EXPECT_EQ(sent[0].values[0], 999);
        EXPECT_EQ(sent[0].values[1], 130);
        EXPECT_EQ(sent[0].values[2], 999);
        EXPECT_EQ(sent[0].values[3], c.sent[0]);
        EXPECT_EQ(sent[0].values[4], c.sent[1]);
        if (c.hit) {
            EXPECT_GE(controller.eventCountdown, 61);
            EXPECT_LE(controller.eventCountdown, 80);
        }
    }
}

// A named officer's retreated unit marks the controller (0x8000000) and the officer (second-word bit 0x1);
// once back, a controller with flag 0x10000000 drops both marks and that flag.
TEST_F(UnitControllerTest, FrameSyncMirrorsARetreatIntoTheOfficer) {
    COfficer officer;
    CUnitController controller(120);
    controller.state = CUnitController::kStateNamedOfficer;
    controller.officer = &officer;
    controller.maxHealth = 1000;
    controller.health = 500;
    SLiveUnit live(500);
    live.unit.status.statusFlags.words[0] |= CUnitStatus::kRetreated | 0x400000;
    controller.unit = &live.unit;
    controller.FrameSync(0.0f);
    EXPECT_NE(controller.state & CUnitController::kStateRetreatMirror, 0u);
    EXPECT_EQ(officer.state, 1ull << 32);
    EXPECT_EQ(live.unit.status.statusFlags.words[0] & 0x400000u, 0u);

    live.unit.status.statusFlags.words[0] &= ~CUnitStatus::kRetreated;
    controller.state |= CUnitController::kStateMirror10000000;
    controller.FrameSync(0.0f);
    EXPECT_EQ(controller.state, CUnitController::kStateNamedOfficer);
    EXPECT_EQ(officer.state, 0u);
}

// A controller without a unit in play goes on the roster's removal list and reads nothing.
TEST_F(UnitControllerTest, FrameSyncWithoutALiveUnitAsksForRemoval) {
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    CUnitController controller(80);
    controller.health = 200;
    controller.FrameSync(0.1f);
    CUnit idle;
    idle.status.health = 5;
    controller.unit = &idle;
    controller.FrameSync(0.1f);
    ASSERT_EQ(roster->releaseRequests.count, 2);
    EXPECT_EQ(roster->releaseRequests.items[0], &controller);
    EXPECT_EQ(controller.health, 200);
    ReleaseArrayStorage(&roster->releaseRequests);
}

// Attack and defence by the mission's team boost (mode 0 or 3 both, 1 attack, 2 defence, none) and the
// officer's mood class 0..5 (the battle parameters 68 + k and 74 + k; attack only off team 0).
TEST_F(UnitControllerTest, RefreshStatsByBoostModeAndMoodClass) {
    std::vector<std::pair<std::int32_t, float>> values;
    for (std::int32_t k = 0; k < 6; ++k) {
        values.push_back({68 + k, 10.0f * (k + 1) + 0.9f});
        values.push_back({74 + k, -3.0f * (k + 1)});
    }
    SetParams(values);
    CBattleMission& mission = *GetBattleMission();
    mission.teamBoostFactors[0] = 1.5f;
    mission.teamBoostFactors[1] = 1.2f;

    struct SMode {
        std::uint8_t mode;
        std::int32_t attack;
        std::int32_t defence;
    };
    constexpr std::uint8_t kNone = 255;
    const SMode modes[] = {{kNone, 0, 0}, {0, 50, 20}, {1, 50, 0}, {2, 0, 20}, {3, 50, 20}};
    for (const std::uint8_t team : {1, 0}) {
        for (const SMode& m : modes) {
            for (std::uint8_t k = 0; k < 6; ++k) {
                mission.teamBoosted[team] = m.mode != kNone ? 1 : 0;
                mission.teamBoostMode[team] = m.mode;
                COfficer officer;
                officer.team = team;
                officer.moodClass = k;
                CUnitController controller(90);
                controller.state = CUnitController::kStateNamedOfficer;
                controller.officer = &officer;
                controller.attackPercent = 120;
                controller.defencePercent = 150;
                CUnit unit;
                unit.skills.skillCount = 3;
                controller.unit = &unit;
                controller.RefreshStats();
                const std::int32_t mood = team != 0 ? 10 * (k + 1) : 0;
                EXPECT_EQ(unit.status.stats[0], 120 + m.attack + mood)
                    << int{team} << " " << int{m.mode} << " " << int{k};
                EXPECT_EQ(unit.status.stats[1], 150 + m.defence - 3 * (k + 1))
                    << int{team} << " " << int{m.mode} << " " << int{k};
                EXPECT_EQ(unit.skills.skillCount, 0);
            }
        }
        mission.teamBoosted[team] = 0;
    }
}

// Sums below 1 (a negative one too) are stored as 1, above 10,000 as 10,000; a player's character keeps its
// skills and takes no mood values.
TEST_F(UnitControllerTest, RefreshStatsClampsAndSparesThePlayersCharacter) {
    SetParams({{68, 500.0f}, {74, 500.0f}});
    COfficer officer;
    officer.team = 1;
    officer.moodClass = 0;
    struct SCase {
        std::int16_t attack;
        std::int16_t defence;
        std::uint32_t state;
        std::uint16_t attackStored;
        std::uint16_t defenceStored;
        std::uint8_t skillsLeft;
    };
    constexpr std::uint32_t kNamed = CUnitController::kStateNamedOfficer;
    constexpr std::uint32_t kPlayer = kNamed | CUnitController::kStatePlayerCharacter;
    for (const SCase c : {SCase{-900, -2000, kNamed, 1, 1, 0}, SCase{9800, 9900, kNamed, 10000, 10000, 0},
                          SCase{-50, 40, kPlayer, 1, 40, 3}, SCase{200, 300, 0, 200, 300, 0}}) {
        CUnitController controller(91);
        controller.state = c.state;
        controller.officer = &officer;
        controller.attackPercent = c.attack;
        controller.defencePercent = c.defence;
        CUnit unit;
        unit.skills.skillCount = 3;
        controller.unit = &unit;
        controller.RefreshStats();
        EXPECT_EQ(unit.status.stats[0], c.attackStored) << c.attack;
        EXPECT_EQ(unit.status.stats[1], c.defenceStored) << c.defence;
        EXPECT_EQ(unit.skills.skillCount, c.skillsLeft);
    }
}

// A named officer's extended flags (either set) are mirrored into its unit, set when present and cleared
// when absent; a member's unit only takes flag 0x2 of the first set. The leader of team 1 or 2 marks any
// unit.
TEST_F(UnitControllerTest, PushOfficerFlagsMirrorsTheOfficersFlags) {
    struct SCase {
        bool named;
        std::uint64_t extA;
        std::uint64_t extB;
        std::uint32_t status0;
        std::uint32_t status1;
        std::uint32_t action0;
    };
    const SCase cases[] = {
        {true, 0x2, 0, 0x200, 0, 0},
        {true, 0, 0x2000, 0x2, 0, 0},
        {true, 0x8000, 0, 0x2000, 0, 0x10000},
        {true, 0x10000, 0x20000, 0, 0x8 | 0x2, 0},
        {true, 0x4000ull << 32, 0, 0, 0x1, 0},
        {true, 0x1000, 0, 0x10000, 0, 0x10000},
        {true, 0, 0, 0, 0, 0},
        {false, 0x2, 0, 0x200, 0, 0},
        {false, 0, 0x2, 0, 0, 0},
        {false, 0x2000, 0, 0, 0, 0},
    };
    constexpr std::uint32_t kDriven0 = 0x200 | 0x2 | 0x2000 | 0x10000;
    constexpr std::uint32_t kDriven1 = 0x8 | 0x2 | 0x1;
    for (const SCase& c : cases) {
        COfficer officer;
        officer.extA = c.extA;
        officer.extB = c.extB;
        CUnitController controller(100);
        controller.state = c.named ? CUnitController::kStateNamedOfficer : 0;
        controller.officer = &officer;
        CUnit unit;
        // Bits set beforehand show which mirrors clear.
        unit.status.statusFlags.words[0] = kDriven0;
        unit.status.statusFlags.words[1] = c.named ? kDriven1 : 0;
        controller.unit = &unit;
        controller.PushOfficerFlagsToUnit();
        const std::uint32_t status0 = c.named ? c.status0 : c.status0 | (kDriven0 & ~0x200u);
        EXPECT_EQ(unit.status.statusFlags.words[0], status0) << c.named << " " << c.extA << " " << c.extB;
        EXPECT_EQ(unit.status.statusFlags.words[1], c.status1) << c.named << " " << c.extA << " " << c.extB;
        EXPECT_EQ(unit.actionFlags.words[0], c.action0) << c.named << " " << c.extA << " " << c.extB;
    }
    COfficer leader;
    leader.state = 0x4;
    leader.team = 2;
    CUnitController member(101);
    member.officer = &leader;
    CUnit unit;
    member.unit = &unit;
    member.PushOfficerFlagsToUnit();
    EXPECT_EQ(unit.status.statusFlags.words[1], 0x40u);
}

// The named officer's display bits: 0x2000 from flag 0x20000000 unless a camera event runs, or from
// 0x40000000; 0x4000 from flag 0x80000000 unless a camera event runs, or from the second word's bit 0x1.
TEST_F(UnitControllerTest, PushStateToUnitHoldsBackDisplayBitsDuringCameraEvents) {
    struct SCase {
        std::uint32_t state;
        std::uint32_t state2;
        bool cameraEvent;
        std::uint32_t high;
    };
    const SCase cases[] = {
        {0x20000000, 0, false, 0x2000},  {0x20000000, 0, true, 0},  {0x40000000, 0, true, 0x2000},
        {0x80000000u, 0, false, 0x4000}, {0x80000000u, 0, true, 0}, {0, 0x1, true, 0x4000},
    };
    for (const SCase& c : cases) {
        GetBattleMission()->eventCameraActive = c.cameraEvent ? 1 : 0;
        CUnitController controller(102);
        controller.state = CUnitController::kStateNamedOfficer | c.state;
        controller.state2 = c.state2;
        CUnit unit;
        unit.status.statusFlags.words[1] = 0x6000;
        controller.unit = &unit;
        controller.PushStateToUnit();
        EXPECT_EQ(unit.status.statusFlags.words[1] & 0x6000u, c.high) << c.state << " " << c.cameraEvent;
    }
}

TEST_F(UnitControllerTest, OnlyAPlayersOfficerRaisesItemEvents) {
    COfficer player;
    player.state = COfficer::kStatePlayerOfficer;
    COfficer other;
    other.state = 0x10;
    CUnitController controller(130);
    CUnit unit;
    controller.unit = &unit;
    ClearControllerEventCounts();
    EXPECT_EQ(controller.RaiseEventIfPlayerOfficer(2, 0), 0);
    controller.officer = &other;
    EXPECT_EQ(controller.RaiseEventIfPlayerOfficer(2, 0), 0);
    EXPECT_EQ(GetControllerEventCount(2), 0);
    controller.officer = &player;
    EXPECT_EQ(controller.RaiseEventIfPlayerOfficer(2, 0), 1);
    EXPECT_EQ(GetControllerEventCount(2), 1) << "the item counts for the mission";
}

TEST_F(UnitControllerTest, SetFacingReplacesANearZeroDirection) {
    CUnitController controller(1);
    controller.SetFacing({0.00001f, 0.0f, 0.00001f, 0.0f});
    EXPECT_EQ(controller.remoteFacingX, 1.0f);
    EXPECT_EQ(controller.remoteFacingZ, 0.0f);
    EXPECT_NE(controller.state & CUnitController::kStateFacingOrder, 0u);
    controller.SetFacing({0.0f, 0.0f, -0.5f, 0.0f});
    EXPECT_EQ(controller.remoteFacingX, 0.0f);
    EXPECT_EQ(controller.remoteFacingZ, -0.5f);
}

// The code sent to the peer: the special action first, then a guarding motion, then stance 8's motions
// 252..260; otherwise the unit's own action.
TEST_F(UnitControllerTest, GetNetActionCodeByActionMotionAndStance) {
    CUnitController controller(140);
    EXPECT_EQ(controller.GetNetActionCode(), 0) << "no unit";
    struct SCase {
        std::uint16_t action;
        std::uint32_t attributes;
        std::int16_t stance;
        std::uint16_t motion;
        std::int32_t code;
    };
    for (const SCase c :
         {SCase{13, 0x1000, 8, 255, 0x85}, SCase{7, 0x1000, 8, 255, 0x84}, SCase{7, 0x2000, 0, 0, 0x84},
          SCase{7, 0x800, 8, 252, 0x86}, SCase{7, 0, 8, 260, 0x86}, SCase{7, 0, 8, 251, 7},
          SCase{7, 0, 8, 261, 7}, SCase{7, 0, 9, 255, 7}, SCase{4, 0, 0, 0, 4}}) {
        CUnit unit;
        unit.actionCategory = c.action;
        unit.actionAttributes.words[0] = c.attributes;
        unit.stanceValue = c.stance;
        unit.currentAction = c.motion;
        controller.unit = &unit;
        EXPECT_EQ(controller.GetNetActionCode(), c.code)
            << c.action << " " << c.attributes << " " << c.motion;
    }
}

// Online, the local player's character is moved here, the other player's character from the peer, and any
// other unit by the machine that commits the battle; offline the flag stays as it is.
TEST_F(UnitControllerTest, UpdateRemoteFlagOfflineAndOnline) {
    constexpr std::uint32_t kPlayer =
        CUnitController::kStatePlayerCharacter | CUnitController::kStateNamedOfficer;
    struct SCase {
        std::uint32_t onlineFlags;
        std::uint32_t localPlayer;
        std::uint32_t state;
        std::uint8_t playerIndex;
        bool remote;
    };
    for (const SCase c :
         {SCase{0, 0, kPlayer | CUnitController::kStateRemote, 0, true}, SCase{0, 0, 0, 0, false},
          SCase{SOnlineFlags::kPlaying, 0, kPlayer | CUnitController::kStateRemote, 0, false},
          SCase{SOnlineFlags::kPlaying, 0, kPlayer, 1, true},
          SCase{SOnlineFlags::kPlaying, 1, kPlayer, 1, false},
          SCase{SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted, 0, CUnitController::kStateRemote, 0,
                false},
          SCase{SOnlineFlags::kPlaying, 0, 0, 0, true}}) {
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        COfficer officer;
        officer.playerIndex = c.playerIndex;
        CUnitController controller(2);
        controller.officer = &officer;
        controller.state = c.state;
        controller.UpdateRemoteFlag();
        EXPECT_EQ((controller.state & CUnitController::kStateRemote) != 0, c.remote)
            << c.onlineFlags << " " << c.state << " " << int{c.playerIndex};
        EXPECT_EQ(controller.state & ~CUnitController::kStateRemote,
                  c.state & ~CUnitController::kStateRemote);
    }
}

// The tethered area is the area an area-bound officer names (none for 255 or past the table); the position
// is outside it when its 2,500-unit cell, truncated toward zero, is none of the area's cells.
TEST_F(UnitControllerTest, TheTetheredAreaContainsThePositionByItsCells) {
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    CBattleArea areas[2];
    areas[0].cellCount = 2;
    areas[0].cells[0][0] = 0;
    areas[0].cells[0][1] = 0;
    areas[0].cells[1][0] = 2;
    areas[0].cells[1][1] = 3;
    areas[1].cellCount = 1;
    areas[1].cells[0][0] = 9;
    areas[1].cells[0][1] = 9;
    for (CBattleArea& area : areas) ASSERT_TRUE(roster->areaTable.PushBack(&area));
    struct SCase {
        std::uint64_t officerState;
        std::uint16_t area;
        float x, z;
        const CBattleArea* tethered;
        int outside;
    };
    const SCase cases[] = {
        {0, 0, 9000.0f, 9000.0f, nullptr, 0},
        {COfficer::kStateAreaBound, 0, 5000.0f, 7500.0f, &areas[0], 0},
        {COfficer::kStateAreaBound, 0, 5000.0f, 7499.0f, &areas[0], 1},
        {COfficer::kStateGarrison, 0, -2499.0f, 100.0f, &areas[0], 0},
        {COfficer::kStateBehaviourBound, 1, 1000.0f, 1000.0f, &areas[1], 1},
        {COfficer::kStateHoldsArea, 1, 24000.0f, 22600.0f, &areas[1], 0},
        {COfficer::kStateAreaBound, 255, 1000.0f, 1000.0f, nullptr, 0},
        {COfficer::kStateAreaBound, 2, 1000.0f, 1000.0f, nullptr, 0},
    };
    for (const SCase& c : cases) {
        COfficer officer;
        officer.state = c.officerState;
        officer.homeArea = c.area;
        CUnitController controller(150);
        controller.officer = &officer;
        controller.position = {c.x, 0.0f, c.z, 1.0f};
        EXPECT_EQ(controller.GetTetheredArea(), c.tethered) << c.officerState << " " << c.area;
        EXPECT_EQ(controller.IsOutsideTetheredArea(), c.outside) << c.x << " " << c.z;
    }
    CUnitController alone(151);
    EXPECT_EQ(alone.GetTetheredArea(), nullptr) << "no officer";
    roster->areaTable.count = 0;
    ReleaseArrayStorage(&roster->areaTable);
}

// The 500-unit cell truncates toward zero; a coordinate past the 32-bit range gives its end, not a number 0.
TEST_F(UnitControllerTest, UpdateCell500TruncatesTowardZero) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct SCase {
        float x, z;
        std::int32_t cellX, cellZ;
    };
    for (const SCase c : {SCase{499.9f, 500.0f, 0, 1}, SCase{-1.0f, -500.0f, 0, -1},
                          SCase{1250.0f, -999.0f, 2, -1}, SCase{1e13f, kNan, kMax, 0}}) {
        CUnitController controller(160);
        controller.position = {c.x, 7.0f, c.z, 1.0f};
        const std::int32_t* cell = controller.UpdateCell500();
        EXPECT_EQ(cell, controller.cell500);
        EXPECT_EQ(cell[0], c.cellX) << c.x;
        EXPECT_EQ(cell[1], c.cellZ) << c.z;
    }
}

// The unit's base position while the unit is in play; otherwise the controller's own.
TEST_F(UnitControllerTest, GetWorldPositionPrefersTheUnitInPlay) {
    CUnit unit;
    unit.basePosition = {1.0f, 2.0f, 3.0f, 1.0f};
    struct SCase {
        bool withUnit;
        std::uint32_t state;
        float x;
    };
    for (const SCase c : {SCase{true, CUnitController::kStateInPlay, 1.0f}, SCase{true, 0, 9.0f},
                          SCase{false, CUnitController::kStateInPlay, 9.0f}}) {
        CUnitController controller(170);
        controller.position = {9.0f, 0.0f, 8.0f, 1.0f};
        controller.state = c.state;
        controller.unit = c.withUnit ? &unit : nullptr;
        zuno::S_VECTOR4 out = {};
        controller.GetWorldPosition(&out);
        EXPECT_EQ(out.x, c.x) << c.withUnit << " " << c.state;
    }
}

// A player character's frame: the roster's slot of the player takes the battle manager's focus officer, and
// the unit's growth points go to it once (offline and on the committing machine applied, on the other
// machine sent for the local player's unit only); a down unit or a player without a focus officer drops
// them.
class UnitControllerPlayerTest : public UnitControllerTest {
protected:
    void SetUp() override {
        UnitControllerTest::SetUp();
        if (HasFatalFailure()) return;
        BattleCreateParams params;
        params.allocator = &battleHeap;
        manager = CreateBattleManager(&battleHeap, params);
        ASSERT_NE(manager, nullptr);
        CBattleRoster::Create(GetPool(5));
        ASSERT_NE(GetBattleRoster(), nullptr);
    }
    void TearDown() override {
        FreeBattleManager();
        UnitControllerTest::TearDown();
    }

    CFailingAllocator battleHeap{64 << 20};
    CBattleManager* manager = nullptr;
};

TEST_F(UnitControllerPlayerTest, FrameSyncStoresTheFocusOfficerAndHandsOnGaugePoints) {
    CBattleRoster* roster = GetBattleRoster();
    // Gauge thresholds T(k) = 100 k (T(0) = 50) from the tuning table.
    SetParams({{0, 0.5f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}, {5, 5.0f}, {12, 100.0f}});
    COfficer focus;
    focus.ownIndex = 42;
    struct SCase {
        std::uint32_t onlineFlags;
        std::uint32_t localPlayer;
        bool hasFocus;
        bool down;
        bool applied;
        bool sent;
    };
    constexpr std::uint32_t kOnline = SOnlineFlags::kPlaying;
    constexpr std::uint32_t kHost = SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted;
    for (const SCase c :
         {SCase{0, 0, true, false, true, false}, SCase{kHost, 1, true, false, true, false},
          SCase{kHost, 0, true, false, false, false}, SCase{kOnline, 1, true, false, false, true},
          SCase{kOnline, 0, true, false, false, false}, SCase{0, 0, true, true, false, false},
          SCase{0, 0, false, false, false, false}}) {
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        roster->playerOfficerIndex[1] = CBattleRoster::kNoOfficer;
        manager->focusOfficer[1] = c.hasFocus ? &focus : nullptr;
        focus.gaugePoints = 0;
        COfficer own;
        own.playerIndex = 1;
        CUnitController controller(1);
        controller.state = CUnitController::kStatePlayerCharacter | CUnitController::kStateNamedOfficer;
        controller.officer = &own;
        controller.maxHealth = 1000;
        controller.health = 500;
        SLiveUnit live(500);
        live.unit.pendingGaugePoints = 30;
        if (c.down) live.unit.stateFlags.words[1] |= CUnit::kState1Defeated;
        controller.unit = &live.unit;
        TakeSeamCalls();
        TakeBattleWorldMessages();
        controller.FrameSync(0.0f);

        EXPECT_EQ(roster->playerOfficerIndex[1], c.hasFocus ? 42u : CBattleRoster::kNoOfficer);
        EXPECT_EQ(live.unit.pendingGaugePoints, 0);
        // The points reach the focus officer's gauge.
        EXPECT_EQ(focus.gaugePoints, c.applied ? 30u : 0u) << c.onlineFlags << " " << c.localPlayer << " " << c.down;
        const std::vector<SBattleWorldMessage> sent = TakeBattleWorldMessages();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.onlineFlags << " " << c.localPlayer;
        if (!c.sent) continue;
        EXPECT_EQ(sent[0].values[0], 1);
        EXPECT_EQ(sent[0].values[1], 30);
        EXPECT_EQ(sent[0].values[2], 42);
    }
}

// A named officer's record takes its unit's values each frame: the level (and whether it rose), which the
// mission keeps for its watched officer; grade, stance value, appearance and kills; whether the unit is down
// (not for a player's character); a finished stance order ends the officer's order.
TEST_F(UnitControllerTest, FrameSyncCopiesTheUnitIntoTheNamedOfficer) {
    COfficer officer;
    officer.ownIndex = 12;
    officer.levelByte = 5;
    officer.extB = 1ull << 54;
    officer.unitStance = 5;
    officer.unitStanceDir[0] = 1.0f;
    GetBattleMission()->healthPhaseOfficer = 12;
    CUnitController controller(180);
    controller.state = CUnitController::kStateNamedOfficer;
    controller.officer = &officer;
    controller.maxHealth = 1000;
    controller.health = 500;
    SLiveUnit live(500);
    CUnit& unit = live.unit;
    unit.level = 7;
    unit.grade = 3;
    unit.stanceValue = 93;
    unit.appearance[0] = 11;
    unit.appearance[1] = -2;
    unit.status.killCount = 250;
    unit.actionFlags.words[0] |= 0x800;
    controller.unit = &unit;
    controller.FrameSync(0.0f);
    EXPECT_EQ(officer.levelByte, 7);
    EXPECT_EQ(officer.levelRise, 1);
    EXPECT_EQ(GetBattleMission()->watchedLevel, 7);
    EXPECT_EQ(officer.gradeByte, 3);
    EXPECT_EQ(officer.stanceValue, 93);
    EXPECT_EQ(officer.appearance[0], 11);
    EXPECT_EQ(officer.appearance[1], -2);
    EXPECT_EQ(officer.unitKills, 250);
    EXPECT_EQ(officer.HasState(COfficer::kStateBodyDown), 0);
    EXPECT_EQ(officer.unitStance, 5) << "the unit's stance order still runs";

    unit.stateFlags.words[0] |= 0x200000;
    unit.level = 4;
    controller.FrameSync(0.0f);
    EXPECT_EQ(officer.levelByte, 4);
    EXPECT_EQ(officer.levelRise, 0);
    EXPECT_EQ(officer.extB, 0u);
    EXPECT_EQ(officer.unitStance, 0);
    EXPECT_EQ(officer.unitStanceDir[0], 0.0f);

    unit.stateFlags.words[1] |= CUnit::kState1Defeated;
    controller.FrameSync(0.0f);
    EXPECT_EQ(officer.HasState(COfficer::kStateBodyDown), 1);
    controller.state |= CUnitController::kStatePlayerCharacter;
    unit.stateFlags.words[1] &= ~CUnit::kState1Defeated;
    controller.FrameSync(0.0f);
    EXPECT_EQ(officer.HasState(COfficer::kStateBodyDown), 1) << "a player's character leaves the bit alone";
}

// Only a named officer's unit shows its officer's mood: class 4 one grade more (9 stays 9), class 5 grade 9.
// It is a player's officer unit only for the officer's own player.
TEST_F(UnitControllerTest, GradeAndPlayerOfficerUnitFollowTheNamedOfficer) {
    struct SCase {
        std::uint32_t state;
        std::uint8_t mood;
        std::uint8_t grade;
        std::int32_t shown;
    };
    constexpr std::uint32_t kNamed = CUnitController::kStateNamedOfficer;
    for (const SCase c : {SCase{kNamed, 4, 3, 4}, SCase{kNamed, 4, 9, 9}, SCase{kNamed, 5, 0, 9},
                          SCase{kNamed, 3, 6, 6}, SCase{0, 5, 2, 2}}) {
        COfficer officer;
        officer.moodClass = c.mood;
        CUnitController controller(200);
        controller.state = c.state;
        controller.officer = &officer;
        controller.grade = c.grade;
        EXPECT_EQ(controller.GetGrade(), c.shown) << c.state << " " << int{c.mood} << " " << int{c.grade};
    }

    COfficer officer;
    officer.playerIndex = 1;
    CUnitController controller(201);
    controller.officer = &officer;
    controller.state = CUnitController::kStateNamedOfficer;
    EXPECT_EQ(controller.IsPlayerOfficerUnit(1), 0) << "not a player's officer";
    officer.state = COfficer::kStatePlayerOfficer;
    EXPECT_EQ(controller.IsPlayerOfficerUnit(1), 1);
    EXPECT_EQ(controller.IsPlayerOfficerUnit(0), 0);
    controller.state = 0;
    EXPECT_EQ(controller.IsPlayerOfficerUnit(1), 0) << "a member's unit";
}

// The route-layer flag is byte 54 of the officer's character entry row; a row past the table or no officer
// gives none.
class UnitControllerDatabaseTest : public CSampleDatabaseFixture {
protected:
    UnitControllerDatabaseTest() : CSampleDatabaseFixture("unitctl_") {}
};

TEST_F(UnitControllerDatabaseTest, HasKindFlagReadsTheEntryRowsRouteByte) {
    ASSERT_NE(database, nullptr);
    database->entryRows[3].bytes50[4] = 1;
    database->entryRows[4].bytes50[4] = 0;
    database->entryRows[4].bytes50[3] = 1;
    CUnitController controller(190);
    EXPECT_EQ(controller.HasKindFlag(), 0);
    COfficer officer;
    controller.officer = &officer;
    struct SCase {
        std::uint8_t entryRow;
        int flag;
    };
    for (const SCase c : {SCase{3, 1}, SCase{4, 0}, SCase{206, 0}, SCase{255, 0}}) {
        officer.entryRow = c.entryRow;
        EXPECT_EQ(controller.HasKindFlag(), c.flag) << int{c.entryRow};
    }
}

TEST(UnitControllerGoals, GoalsTakeTheirGroundPairsAndADescriptionComesBackWhole) {
    CUnitController controller(7);
    controller.SetMoveGoal({10.0f, 20.0f, 30.0f, 7.0f});
    controller.SetFaceGoal(-4.0f, 9.0f);
    EXPECT_EQ(controller.moveGoal.y, 20.0f);
    EXPECT_EQ(controller.moveGoal.w, 1.0f);
    EXPECT_EQ(controller.moveGoalGround[0], 10.0f);
    EXPECT_EQ(controller.moveGoalGround[1], 30.0f);
    EXPECT_EQ(controller.currentWaypoint.y, 0.0f);
    EXPECT_EQ(controller.waypointGround[0], -4.0f);
    EXPECT_EQ(controller.waypointGround[1], 9.0f);

    CUnitController other(9);
    other.health = 321;
    other.state = CUnitController::kStateHumanControlled;
    controller.CopyDescription(other);
    EXPECT_EQ(controller.health, 321);
    EXPECT_EQ(controller.moveGoalGround[0], 0.0f);
    EXPECT_EQ(controller.IsPadControlled(), 1);
    EXPECT_EQ(controller.index, 7) << "the pool index is the controller's own, not the description's";
}

}  // namespace
