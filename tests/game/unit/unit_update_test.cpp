// The unit's own frame: its requests in their order, the random draws, kill credit and drops, the trackers,
// orphans and the recovery of restored units.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "math/byte_reader.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quiet_battle_hud.h"

namespace {

class UnitUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        RandomState = kRandomStart;
        BattleManagerTable[kUnitManagerSlot] = &manager;
    }
    void TearDown() override {
        BattleManagerTable[kUnitManagerSlot] = nullptr;
        manager.pool.ReleaseAll();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        RandomState = kRandomStart;
    }

    // `count` live units of no player in the unit manager's active list, in record order.
    CUnit* MakeUnits(std::int32_t count) {
        EXPECT_EQ(manager.pool.Init(count, &heap), 1);
        models = std::make_unique<CModelInstance[]>(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            CUnit* unit = manager.TakeUnit();
            unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit->identity.playerIndex = CUnitIdentity::kNoPlayer;
            unit->model.instance = &models[i];
        }
        return manager.pool.block;
    }
    // A killer whose controller's officer is player 0's.
    void MakePlayerKiller(CUnit& killer) {
        controller.officer = &officer;
        officer.playerIndex = 0;
        killer.status.controller = &controller;
        controller.unit = &killer;
        killer.kindFlags |= CUnit::kKindPlayer;
    }
    // Player 0's counter of its character.
    static std::uint16_t PlayerCounter() {
        const CProgressRecord* record = GetProgressRecord();
        const std::uint32_t counter = record->battle.players[0].character.entryRow;
        return zuno::LoadU16(record->furtherCounters + 2 * (counter * 11));
    }

    CFailingAllocator heap{8 << 20};
    // The units' models, whose halves carry their removal.
    std::unique_ptr<CModelInstance[]> models;
    CFailingAllocator recordHeap{2 << 20};
    CUnitManager manager;
    COfficer officer;
    CUnitController controller;
};

// Every request and one-shot bit at once: each pair of a show and its hide ends hidden (the show ran first),
// the one-shot pattern ends as the pattern its end leaves, the attack list takes the unit as its parameter
// unit, the consumed bits are clear and only the bits that stay set are left.
TEST_F(UnitUpdateTest, RequestsAreConsumedInTheirOrder) {
    CUnit* unit = MakeUnits(1);
    CAttackInstance attack;
    unit->attackListFirst = &attack;
    unit->oneShotFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
    unit->requestFlags.words[0] = CUnit::kRequestReleaseType1 | CUnit::kRequestModelFlag2 |
                                  CUnit::kRequestResetBlend | CUnit::kRequestReleaseLinks |
                                  CUnit::kRequestViewOneShot;
    unit->requestFlags.words[1] = CUnit::kRequest1Cleared | CUnit::kRequest1DefeatEvent | CUnit::kRequest1Remove |
                                  CUnit::kRequest1Follow | CUnit::kRequest1CreditAttacker;
    unit->model.blendValues[0] = 0.5f;
    unit->pendingPowerLevel = 2;
    unit->stateFlags.words[1] |= CUnit::kState1Fresh;

    unit->ProcessRequests();

    EXPECT_EQ(unit->oneShotFlags, 0u);
    EXPECT_EQ(unit->model.partLooks[0].displayBits, 0u);
    for (std::uint8_t pattern : unit->partEventPattern) EXPECT_EQ(pattern, CUnit::kNoPartPattern);
    EXPECT_EQ(attack.parameterUnit, unit);
    EXPECT_EQ(unit->model.stateFlags, CUnitModel::kStateRequested | CUnitModel::kStateBlendReset);
    EXPECT_EQ(unit->model.blendValues[0], 0.0f);
    EXPECT_EQ(unit->identity.powerLevel, 2);
    EXPECT_EQ(unit->pendingPowerLevel, -1);
    EXPECT_EQ(unit->requestFlags.words[0], CUnit::kRequestReleaseLinks | CUnit::kRequestViewOneShot);
    EXPECT_EQ(unit->requestFlags.words[1], 0u);
    EXPECT_FALSE(unit->stateFlags.HasAny(0, CUnit::kState1Fresh));
    EXPECT_TRUE(unit->IsRemovePending()) << "a unit of no controller goes at the end of the frame";
}

// A show alone leaves its bits set; its hide alone clears them.
TEST_F(UnitUpdateTest, OneShotsShowAndHideParts) {
    CUnit* unit = MakeUnits(1);
    unit->oneShotFlags = CUnit::kOneShotShowA | CUnit::kOneShotShowB | CUnit::kOneShotShowC;
    unit->ProcessRequests();
    for (const SUnitModelPartLook& look : unit->model.partLooks) EXPECT_EQ(look.displayBits, 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(unit->partEventPattern[31], CUnit::kEventPartPattern);

    unit->partEventPattern[3] = 7;
    unit->oneShotFlags = CUnit::kOneShotHideB;
    unit->ProcessRequests();
    EXPECT_EQ(unit->model.partLooks[31].displayBits, 0x2u | 0x8u);
    EXPECT_EQ(unit->partEventPattern[0], CUnit::kNoPartPattern);
    EXPECT_EQ(unit->partEventPattern[3], 7) << "only the one-shot's pattern changes";
}

// Each unit draws twice a frame, in unit order: one seed gives one sequence.
TEST_F(UnitUpdateTest, RandomDrawsFollowTheSeedInUnitOrder) {
    CUnit* units = MakeUnits(2);
    RandomState = 777;
    for (int i = 0; i < 2; ++i) units[i].ProcessRequests();
    std::uint32_t x = 777;
    const auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return static_cast<std::int32_t>((x >> 16) % 65535);
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(units[i].randomA, next()) << i;
        EXPECT_EQ(units[i].randomB, next()) << i;
    }
}

// Credit for a defeated unit that allows drops: officers and leaders are worth 50 points and a drop, rank
// and file 1 point; the credited unit's pair flag doubles both. The killer counts the kill.
TEST_F(UnitUpdateTest, CreditGivesPointsAndDropsByClass) {
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    const struct {
        std::uint8_t unitClass;
        bool doubled;
        std::uint16_t points;
        std::int32_t drops;
        std::int32_t kind;
    } cases[] = {{2, false, 50, 1, 1}, {2, true, 100, 2, 1}, {3, false, 1, 1, 0}, {3, true, 2, 2, 0},
                 {0, false, 50, 1, 2}};
    for (const auto& c : cases) {
        manager.pool.ReleaseAll();
        manager.dropCounts[0] = manager.dropCounts[1] = 0;
        manager.dropPage = 0;
        std::memset(GetProgressRecord()->furtherCounters, 0, sizeof(GetProgressRecord()->furtherCounters));
        CUnit* units = MakeUnits(2);
        CUnit& victim = units[0];
        CUnit& killer = units[1];
        MakePlayerKiller(killer);
        if (c.doubled) killer.pairFlags |= CUnit::kPairDoubleCredit;
        victim.status.unitClass = c.unitClass;
        victim.stateFlags.words[1] |= CUnit::kState1Defeated;
        victim.killer = &killer;
        victim.dropFlags = 0x10000000;
        victim.position = {100.0f, 0.0f, 200.0f, 1.0f};
        victim.requestFlags.words[1] |= CUnit::kRequest1CreditAttacker;

        victim.ProcessRequests();

        const int at = c.unitClass * 10 + c.doubled;
        EXPECT_EQ(PlayerCounter(), c.points) << at;
        EXPECT_EQ(killer.status.killCount, 1) << at;
        ASSERT_EQ(manager.dropCounts[0], c.drops) << at;
        EXPECT_EQ(manager.dropRequests[0][0].killer, &killer) << at;
        EXPECT_EQ(manager.dropRequests[0][0].kind, c.kind) << at;
        EXPECT_EQ(manager.dropRequests[0][0].offset.x, 0.0f) << at;
        if (c.drops == 2) {
            const zuno::S_VECTOR4& offset = manager.dropRequests[0][1].offset;
            for (float v : {offset.x, offset.y, offset.z}) {
                EXPECT_GE(v, -25.0f) << at;
                EXPECT_LT(v, 25.0f) << at;
            }
        }
        EXPECT_TRUE(victim.stateFlags.HasAny(0, CUnit::kState1DropsSpawned)) << at;
        EXPECT_FALSE(victim.requestFlags.HasAny(0, CUnit::kRequest1CreditAttacker)) << at;

        // Drops come once.
        victim.requestFlags.words[1] |= CUnit::kRequest1CreditAttacker;
        victim.ProcessRequests();
        EXPECT_EQ(manager.dropCounts[0], c.drops) << at;
        EXPECT_EQ(PlayerCounter(), c.points) << at;
        EXPECT_EQ(killer.status.killCount, 2) << at;
    }
}

// Kill counters and player counters stop at 9999, whatever is added; counters outside the array are left.
TEST_F(UnitUpdateTest, CountersSaturateAndIgnoreBadIndices) {
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    CProgressRecord* record = GetProgressRecord();
    AddPlayerCounter(3, 1, 9990);
    AddPlayerCounter(3, 1, 20);
    EXPECT_EQ(zuno::LoadU16(record->furtherCounters + 2 * (3 * 11 + 1)), 9999);
    AddPlayerCounter(4, 0, 0xFFFFFFFFu);
    EXPECT_EQ(zuno::LoadU16(record->furtherCounters + 2 * (4 * 11)), 9999) << "no wrap-around";

    std::array<std::uint8_t, sizeof(record->furtherCounters)> before;
    std::memcpy(before.data(), record->furtherCounters, before.size());
    for (const auto& [counter, player] : {std::pair{-1, 0}, {25, 0}, {1000, 1}, {0, -1}, {0, 11}})
        AddPlayerCounter(counter, player, 5);
    EXPECT_EQ(std::memcmp(before.data(), record->furtherCounters, before.size()), 0);

    CUnit* units = MakeUnits(2);
    units[1].status.killCount = 9999;
    units[1].status.gaugeFull = 1;
    units[1].status.gaugeKills = 9998;
    units[1].actionAttributes.words[1] = CUnit::kAttr32Word1;
    units[0].killer = &units[1];
    units[0].status.unitClass = 4;
    units[0].stateFlags.words[1] |= CUnit::kState1Defeated;
    for (int i = 0; i < 2; ++i) {
        units[0].requestFlags.words[1] |= CUnit::kRequest1CreditAttacker;
        units[0].ProcessRequests();
    }
    EXPECT_EQ(units[1].status.killCount, 9999);
    EXPECT_EQ(units[1].status.gaugeKills, 9999);
    EXPECT_EQ(units[1].status.specialKillsOfRank, 2);
    EXPECT_EQ(units[1].status.specialKillsOfOfficers, 0);
}

// Eleven trackers with timers 1.0 to 11.0 (listed out of order): the trim takes tracking from the one with
// the least time left only; the target counts 11 until that tracker has updated, then 10.
TEST_F(UnitUpdateTest, TrimKeepsTenTrackers) {
    CUnit* units = MakeUnits(12);
    CUnit& target = units[0];
    const float timers[11] = {5.0f, 3.0f, 11.0f, 1.0f, 2.0f, 9.0f, 4.0f, 10.0f, 6.0f, 8.0f, 7.0f};
    for (int i = 0; i < 11; ++i) {
        CUnit& tracker = units[i + 1];
        tracker.trackedUnit = &target;
        tracker.ailmentFlags = tracker.ailmentFlagsPrev = CUnit::kAilmentTracking;
        tracker.ailmentTimers[CUnit::kTrackingTimer] = timers[i];
    }
    target.trackerCount = 11;

    target.TrimTrackers();

    CUnit& dropped = units[4];
    for (int i = 1; i < 12; ++i) {
        EXPECT_EQ((units[i].ailmentFlags & CUnit::kAilmentTracking) != 0, &units[i] != &dropped) << i;
    }
    EXPECT_EQ(dropped.ailmentTimers[CUnit::kTrackingTimer], 0.0f);
    EXPECT_EQ(target.trackerCount, 11);
    dropped.UpdateTrackState();
    EXPECT_EQ(target.trackerCount, 10);
    EXPECT_EQ(dropped.trackedUnit, nullptr);

    // Ten trackers are kept as they are.
    target.TrimTrackers();
    EXPECT_EQ(target.trackerCount, 10);
}

// A unit that starts tracking counts on its target.
TEST_F(UnitUpdateTest, TrackingCountsOnTheTarget) {
    CUnit* units = MakeUnits(2);
    units[1].trackedUnit = &units[0];
    units[1].ailmentFlags = CUnit::kAilmentTracking;
    units[1].UpdateTrackState();
    EXPECT_EQ(units[0].trackerCount, 1);
    EXPECT_EQ(units[1].ailmentFlagsPrev, CUnit::kAilmentTracking);
    units[1].UpdateTrackState();
    EXPECT_EQ(units[0].trackerCount, 1) << "no change, no count";
}

// A computer unit whose controller has moved on to another unit goes once its count passes 5.
TEST_F(UnitUpdateTest, OrphanGoesAfterFiveFrames) {
    CUnit* units = MakeUnits(2);
    CUnitController other;
    other.unit = &units[1];
    units[0].status.controller = &other;
    for (int frame = 1; frame <= 5; ++frame) {
        units[0].ProcessRequests();
        EXPECT_FALSE(units[0].IsRemovePending()) << frame;
    }
    units[0].ProcessRequests();
    EXPECT_TRUE(units[0].IsRemovePending());

    // A linked unit is never an orphan.
    units[1].status.controller = &other;
    other.unit = &units[0];
    units[1].kindFlags |= CUnit::kKindLinked;
    for (int frame = 0; frame < 8; ++frame) units[1].ProcessRequests();
    EXPECT_FALSE(units[1].IsRemovePending());
}

// A restored unit takes its health back from its controller; an officer's defeat becomes its own and the
// unit is re-registered.
TEST_F(UnitUpdateTest, PreUpdateRecoversRestoredUnits) {
    CUnit* units = MakeUnits(2);
    CUnit& restored = units[0];
    restored.status.maxHealth = 100;
    restored.status.health = 10;
    restored.status.controller = &controller;
    controller.health = 40;
    restored.restoreByte = 1;
    restored.status.statusFlags.words[0] |= CUnit::kStatusOfficerDefeat;
    restored.PreUpdate();
    EXPECT_EQ(restored.status.health, 40);
    EXPECT_EQ(restored.restoreByte, 0);
    EXPECT_FALSE(restored.status.statusFlags.HasAny(CUnit::kStatusOfficerDefeat | CUnit::kStatusOwnDefeat, 0));
    EXPECT_FALSE(restored.requestFlags.HasAny(0, CUnit::kRequest1Deferred));

    CUnit& defeated = units[1];
    defeated.frameTime = 0.5f;
    defeated.status.statusFlags.words[0] |= CUnit::kStatusOfficerDefeat;
    defeated.PreUpdate();
    EXPECT_TRUE(defeated.status.statusFlags.HasAny(CUnit::kStatusOwnDefeat, 0));
    EXPECT_FALSE(defeated.status.statusFlags.HasAny(CUnit::kStatusOfficerDefeat, 0));
    EXPECT_EQ(defeated.frameTime, 0.0f);
    EXPECT_TRUE(defeated.requestFlags.HasAny(0, CUnit::kRequest1Deferred));
}

// An officer reset ends the unit's ailments, fills its stun and hold gauges, drops its owned linked units and
// asks a transformed unit to transform back.
TEST_F(UnitUpdateTest, OfficerResetClearsTheUnit) {
    CUnit* units = MakeUnits(3);
    CUnit& unit = units[0];
    unit.status.controller = &controller;
    controller.officer = &officer;
    controller.unit = &unit;
    officer.holdReleaseValue = 0.0f;
    unit.transformDepth = 1;
    unit.requestFlags.words[1] |= CUnit::kRequest1Transform;
    unit.status.gauge2 = {50, 10, 10.0f};
    unit.status.gauge3 = {30, 0, 0.0f};
    unit.requestedAction = 12;
    unit.reactionTimers[7] = 9;
    for (int i = 1; i < 3; ++i) {
        units[i].kindFlags |= CUnit::kKindLinked;
        units[i].summoner = &unit;
    }
    units[2].kindFlags |= CUnit::kKindSurvivesOwner;
    unit.summonSlotsA[0] = &units[1];
    unit.summonSlotsA[1] = &units[2];

    unit.Update();

    // The reset turns a pending transformation into a way back, which the same update takes.
    EXPECT_FALSE(unit.requestFlags.HasAny(0, CUnit::kRequest1Transform | CUnit::kRequest1TransformBack));
    EXPECT_EQ(unit.status.gauge2.value, 50);
    EXPECT_EQ(unit.status.gauge3.value, 30);
    EXPECT_EQ(unit.requestedAction, CUnit::kNoActionId);
    EXPECT_EQ(unit.reactionTimers[7], 0u);
    EXPECT_EQ(unit.summonSlotsA[0], nullptr);
    EXPECT_TRUE(units[1].model.NextHalf().flags & CUnitModel::kFrameRemove);
    EXPECT_EQ(unit.summonSlotsA[1], &units[2]) << "a unit that outlives its owner stays";
}

// While the first player's view shows a special view, a unit is held unless that player's unit is in its
// group special; otherwise it is held only while an absent first player's group special runs.
TEST_F(UnitUpdateTest, SceneHoldFollowsTheFirstPlayersView) {
    CUnit* units = MakeUnits(2);
    auto battle = std::make_unique<CBattleManager>();
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    constexpr std::int32_t kIdle = CGroupSpecial::kIdle;
    const struct {
        std::int32_t specialView;
        bool player;
        std::int32_t groupState;
        bool hold;
    } cases[] = {{1, true, kIdle, true},  {1, true, 0, false}, {1, false, 0, true},
                 {0, true, kIdle, false}, {0, false, 0, true}, {0, false, kIdle, false}};
    for (const auto& c : cases) {
        battle->specialView[0] = c.specialView;
        battle->playerUnit[0] = c.player ? &units[1] : nullptr;
        battle->groupSpecial.state[0] = c.groupState;
        units[0].ProcessRequests();
        EXPECT_EQ(units[0].status.statusFlags.HasAny(CUnitStatus::kSceneHold, 0), c.hold)
            << c.specialView << " " << c.player << " " << c.groupState;
    }
    BattleManagerTable[kBattleManagerSlot] = nullptr;
}

// A HUD that keeps the unit icons it is asked to attach.
class CIconHud : public CQuietBattleHud {
public:
    int AttachUnitIcon(std::int32_t kind, const CUnit* unit, std::int32_t value, std::int32_t) override {
        icons.push_back({kind, unit, value});
        return 1;
    }
    struct SIcon {
        std::int32_t kind;
        const CUnit* unit;
        std::int32_t value;
    };
    std::vector<SIcon> icons;
};

TEST_F(UnitUpdateTest, UpdateTakesInTheReceivedHitsAndShowsAHandedOverRevival) {
    CUnit* units = MakeUnits(1);
    CUnit& unit = units[0];
    CIconHud hud;
    SetBattleHudService(&hud);
    unit.receivedHitCount = 2;
    unit.status.revivalHealth = 40;
    unit.status.statusFlags.words[1] |= CUnitStatus::kRevivalPending1;

    unit.Update();

    EXPECT_EQ(unit.receivedHitCount, 0) << "the hits of the last resolution are taken in";
    ASSERT_EQ(hud.icons.size(), 1u);
    EXPECT_EQ(hud.icons[0].kind, IBattleHudService::kUnitIconHeal);
    EXPECT_EQ(hud.icons[0].unit, &unit);
    EXPECT_EQ(hud.icons[0].value, 40);
    EXPECT_FALSE(unit.status.statusFlags.HasAny(0, CUnitStatus::kRevivalPending1));
    unit.Update();
    EXPECT_EQ(hud.icons.size(), 1u) << "shown once";
    SetBattleHudService(nullptr);
}

TEST_F(UnitUpdateTest, ALookReturnsToRestUnlessTwoPlayersShareTheBattle) {
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    const struct {
        const char* name;
        bool player;
        bool twoPlayers;
        bool returns;
    } cases[] = {
        {"player unit", true, false, true},
        {"unit without a target", false, false, true},
        {"two players", true, true, false},
    };
    CUnit* units = MakeUnits(3);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnit& unit = units[&test - cases];
        if (test.player) unit.kindFlags |= CUnit::kKindPlayer;
        GetProgressRecord()->FlagWord() = test.twoPlayers ? 0x8000 : 0;
        unit.lookFlags = CUnit::kLookActive;
        unit.Update();
        EXPECT_EQ((unit.lookFlags & CUnit::kLookReturning) != 0, test.returns);
    }
}

}  // namespace
