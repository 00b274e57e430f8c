#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/orbiting_model.h"
#include "engine/core/resource.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "spine/game_system_manager.h"
#include "tests/game/battle/battle_frame_fixture.h"

namespace {

// A battle manager over a unit manager whose prop list stands on a pool of the test's own, with up to two
// player units that stand at the origin, each with a controller.
class BattlePropsTest : public CBattleFrameFixture {
protected:
    void SetUp() override {
        CBattleFrameFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(propPool.Init(239, &unitHeap), 1);
        unitManager.props = &propPool;
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        // A prop shows its model: the draw manager's instances and motion objects.
        CModelDrawManager* models = CreateModelDrawManager(&drawHeap);
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->instancePool.Init(&drawHeap), 1);
        ASSERT_EQ(models->motionObjectPool.Init(&drawHeap), 1);
    }
    void TearDown() override {
        for (COrbitingModel* prop = propPool.activeHead; prop != nullptr; prop = prop->next) prop->Despawn();
        propPool.ReleaseAll();
        unitManager.props = nullptr;
        ReleaseModelDrawManager();
        CBattleFrameFixture::TearDown();
    }

    CUnit* MakePlayer(std::int32_t player, const zuno::S_VECTOR4& at) {
        auto& unit = players[player];
        unit = std::make_unique<CUnit>();
        unit->position = at;
        unit->identity.radius = 50.0f;
        unit->identity.height = 180.0f;
        unit->status.controller = &controllers[player];
        battle->playerUnit[player] = unit.get();
        return unit.get();
    }

    COrbitingModel* Spawned(std::int32_t kind, const zuno::S_VECTOR4& at = {0.0f, 0.0f, 0.0f, 1.0f}) {
        EXPECT_EQ(battle->SpawnProp(kind, at, 0), 1);
        return propPool.activeTail;
    }

    std::vector<std::int32_t> ListedSequences() const {
        std::vector<std::int32_t> sequences;
        for (const COrbitingModel* prop = propPool.activeHead; prop != nullptr; prop = prop->next)
            sequences.push_back(prop->sequence);
        return sequences;
    }

    static SBattlePlayerBlock& Block(std::int32_t player) { return GetProgressRecord()->battle.players[player]; }

    CFailingAllocator drawHeap{16 << 20};
    CNodePool<COrbitingModel> propPool;
    CUnitController controllers[2];
    std::unique_ptr<CUnit> players[2];
};

// The 33rd small prop makes way for itself: the oldest idle prop (kind 0 or 4) goes, else the first small
// one in list order; the small count stays at its quota and the new prop takes the next serial at the end.
TEST_F(BattlePropsTest, SmallQuotaRecyclesTheOldestIdleElseTheFirstSmallProp) {
    struct SCase {
        const char* name;
        std::vector<std::int32_t> kinds;  // the 32 small props in spawn order; a large prop first when 11
        std::int32_t recycled;            // the serial that goes
    };
    std::vector<std::int32_t> busy(32, 1);
    std::vector<std::int32_t> idle = busy;
    idle[5] = 4;
    idle[9] = 0;
    std::vector<std::int32_t> largeFirst = {11};
    largeFirst.insert(largeFirst.end(), busy.begin(), busy.end());
    const SCase cases[] = {
        {"idle kind 4 before kind 0", idle, 5},
        {"no idle prop: the first small", busy, 0},
        {"a large prop first is passed over", largeFirst, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t kind : c.kinds) Spawned(kind);
        ASSERT_EQ(unitManager.smallPropCount, 32);
        const std::int32_t listed = propPool.activeCount;

        COrbitingModel* prop = Spawned(2, {7.0f, 8.0f, 9.0f, 1.0f});
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->type, 2);
        EXPECT_EQ(prop->sequence, static_cast<std::int32_t>(c.kinds.size()));
        EXPECT_FLOAT_EQ(prop->position.z, 9.0f);
        EXPECT_EQ(unitManager.smallPropCount, 32);
        EXPECT_EQ(propPool.activeCount, listed);
        const std::vector<std::int32_t> sequences = ListedSequences();
        EXPECT_EQ(std::count(sequences.begin(), sequences.end(), c.recycled), 0);

        propPool.ReleaseAll();
        ASSERT_EQ(propPool.Init(239, &unitHeap), 1);
        unitManager.smallPropCount = unitManager.largePropCount = 0;
        unitManager.propSerialCounter = 0;
    }
}

// The 129th large prop: the nearest player collects the first large prop, making room; with no player to
// collect it the spawn fails and the counters stay.
TEST_F(BattlePropsTest, LargeQuotaMakesTheNearestPlayerCollectTheFirst) {
    for (std::int32_t i = 0; i < CUnitManager::kMaxLargeProps; ++i) Spawned(10 + i % 3);
    EXPECT_EQ(battle->SpawnProp(12, {0.0f, 0.0f, 0.0f, 1.0f}, 0), 0);
    EXPECT_EQ(unitManager.largePropCount, CUnitManager::kMaxLargeProps);
    EXPECT_EQ(propPool.activeCount, CUnitManager::kMaxLargeProps);

    MakePlayer(0, {5000.0f, 0.0f, 0.0f, 1.0f});
    MakePlayer(1, {100.0f, 0.0f, 0.0f, 1.0f});
    TakeSeamCalls();
    EXPECT_EQ(battle->SpawnProp(12, {0.0f, 0.0f, 0.0f, 1.0f}, 3), 1);
    EXPECT_EQ(unitManager.largePropCount, CUnitManager::kMaxLargeProps);
    EXPECT_EQ(propPool.activeHead->sequence, 1) << "the first large prop was collected";
    EXPECT_EQ(propPool.activeTail->tag, 3) << "the lift byte";
    std::int32_t nearest = -1;
    EXPECT_EQ(battle->NearestPlayerUnit(nullptr, {0.0f, 0.0f, 0.0f, 1.0f}, &nearest), players[1].get());
    EXPECT_EQ(nearest, 1);
}

// A spawned prop's model is given the game-system manager's prop resource for its parts, or none without one.
TEST_F(BattlePropsTest, SpawnGivesTheModelTheSystemsPropResource) {
    class CPropResource final : public zuno::CCountedResource {
    public:
        void Destroy() override {}
    } resource;
    EXPECT_EQ(Spawned(1)->model->sharedResource, nullptr);
    game->propResource = &resource;
    EXPECT_EQ(Spawned(1)->model->sharedResource, &resource);
    EXPECT_EQ(resource.GetRefCount(), 1) << "the instance only names it; parts take their own references";
    game->propResource = nullptr;
}

// A ring of four props lies 200 units out at quarter turns, starting along the facing, at the centre's
// height; a ring of none spawns nothing.
TEST_F(BattlePropsTest, RingPutsPropsTwoHundredOutAtEqualTurns) {
    battle->SpawnPropsInRing({1000.0f, 50.0f, 2000.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(propPool.activeCount, 0);
    battle->SpawnPropsInRing({1000.0f, 50.0f, 2000.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 1, 4);
    const float expected[4][2] = {{1200.0f, 2000.0f}, {1000.0f, 1800.0f}, {800.0f, 2000.0f}, {1000.0f, 2200.0f}};
    std::int32_t i = 0;
    for (const COrbitingModel* prop = propPool.activeHead; prop != nullptr; prop = prop->next, ++i) {
        ASSERT_LT(i, 4);
        EXPECT_NEAR(prop->position.x, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(prop->position.z, expected[i][1], 1e-3f) << i;
        EXPECT_FLOAT_EQ(prop->position.y, 50.0f);
        EXPECT_EQ(prop->tag, 0);
    }
    EXPECT_EQ(i, 4);
}

// Props around an officer: a ring about its unit along the unit's facing, else about its place facing +z;
// a defeated officer without a unit drops none.
TEST_F(BattlePropsTest, RingAroundAnOfficerFollowsItsUnitOrItsPlace) {
    COfficer officer;
    officer.pos[0] = 500.0f;
    officer.pos[1] = -300.0f;
    battle->SpawnPropsAround(&officer, 1, 2);
    ASSERT_EQ(propPool.activeCount, 2);
    EXPECT_NEAR(propPool.activeHead->position.x, 500.0f, 1e-3f);
    EXPECT_NEAR(propPool.activeHead->position.z, -100.0f, 1e-3f);
    EXPECT_NEAR(propPool.activeTail->position.z, -500.0f, 1e-3f);

    propPool.ReleaseAll();
    ASSERT_EQ(propPool.Init(239, &unitHeap), 1);
    unitManager.smallPropCount = 0;
    officer.state |= COfficer::kStateDefeated;
    battle->SpawnPropsAround(&officer, 1, 2);
    EXPECT_EQ(propPool.activeCount, 0) << "defeated, without a unit";

    CUnit unit;
    unit.position = {100.0f, 20.0f, 100.0f, 1.0f};
    unit.facing = {-1.0f, 0.0f, 0.0f, 0.0f};
    CUnitController leader;
    leader.unit = &unit;
    CSquad squad;
    squad.members[0] = &leader;
    officer.ownSquad = &squad;
    battle->SpawnPropsAround(&officer, 1, 1);
    ASSERT_EQ(propPool.activeCount, 1);
    EXPECT_NEAR(propPool.activeHead->position.x, -100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(propPool.activeHead->position.y, 20.0f);
    EXPECT_NEAR(propPool.activeHead->position.z, 100.0f, 1e-3f);
    battle->SpawnPropsAround(nullptr, 1, 1);
    EXPECT_EQ(propPool.activeCount, 1);
}

// The prop pass: a prop out exactly 0.6 s is not yet within reach of any pickup, one out longer is
// collected by the first player whose unit reaches it; out of reach, defeated or without a controller it
// stays. A collected prop leaves the list and the count falls back.
TEST_F(BattlePropsTest, PassLetsTheUnitsWithinReachCollect) {
    struct SCase {
        const char* name;
        float age;
        zuno::S_VECTOR4 at;
        bool defeated;
        bool controller;
        bool collected;
    };
    const SCase cases[] = {
        {"exactly 0.6 s", 0.6f, {0.0f, 0.0f, 0.0f, 1.0f}, false, true, false},
        {"within reach", 0.61f, {149.0f, 0.0f, 0.0f, 1.0f}, false, true, true},
        {"beyond radius + 100", 0.61f, {151.0f, 0.0f, 0.0f, 1.0f}, false, true, false},
        {"more than 100 below the feet", 0.61f, {0.0f, -101.0f, 0.0f, 1.0f}, false, true, false},
        {"defeated", 0.61f, {0.0f, 0.0f, 0.0f, 1.0f}, true, true, false},
        {"no controller", 0.61f, {0.0f, 0.0f, 0.0f, 1.0f}, false, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = MakePlayer(0, {0.0f, 0.0f, 0.0f, 1.0f});
        if (c.defeated) unit->stateFlags.words[1] |= CUnit::kState1Defeated;
        if (!c.controller) unit->status.controller = nullptr;
        COrbitingModel* prop = Spawned(1, c.at);
        prop->age = c.age;
        battle->UpdateProps(0.0f, unit, nullptr, false);
        EXPECT_EQ(propPool.activeCount, c.collected ? 0 : 1);
        EXPECT_EQ(unitManager.smallPropCount, c.collected ? 0 : 1);
        if (!c.collected) unitManager.GiveBackProp(propPool.activeHead);
    }
}

// Player 1 collects what player 0 cannot reach; a prop marked collected is despawned by the pass.
TEST_F(BattlePropsTest, SecondPlayerCollectsWhatTheFirstCannotReach) {
    CUnit* first = MakePlayer(0, {5000.0f, 0.0f, 0.0f, 1.0f});
    CUnit* second = MakePlayer(1, {0.0f, 0.0f, 0.0f, 1.0f});
    COrbitingModel* prop = Spawned(3);
    prop->age = 1.0f;
    Spawned(1)->collected = 1;
    Block(1).totalsD[1] = 5;
    battle->UpdateProps(0.0f, first, second, false);
    EXPECT_EQ(propPool.activeCount, 0);
    EXPECT_EQ(Block(1).totalsD[1], 6u) << "kind 3 counts in player 1's third counter";
    EXPECT_EQ(Block(0).totalsD[1], 0u);
}

// A live prop's model stands out (draw flag 0x4000) while either player's paired move runs, and keeps its
// state while an event scene plays.
TEST_F(BattlePropsTest, PassHighlightsThePropsWhileAPairedMoveRuns) {
    CUnit* first = MakePlayer(0, {5000.0f, 0.0f, 0.0f, 1.0f});
    CUnit* second = MakePlayer(1, {-5000.0f, 0.0f, 0.0f, 1.0f});
    COrbitingModel* prop = Spawned(1);
    ASSERT_NE(prop->model, nullptr);
    auto highlighted = [&] { return (prop->model->drawFlags & CModelInstance::kDrawHighlight) != 0; };
    struct SCase {
        const char* name;
        std::int32_t firstRole;
        std::int32_t secondRole;
        bool eventScene;
        bool highlighted;
    };
    const SCase cases[] = {
        {"no paired move", 0, 0, false, false},
        {"player 1's", 0, 8, false, true},
        {"an event scene keeps it", 0, 0, true, true},
        {"player 0's", 2, 0, false, true},
        {"it ends", 0, 0, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        first->pairedRole = c.firstRole;
        second->pairedRole = c.secondRole;
        battle->UpdateProps(0.0f, first, second, c.eventScene);
        ASSERT_EQ(propPool.activeCount, 1);
        EXPECT_EQ(highlighted(), c.highlighted);
    }
}

// What a pickup of each kind counts: kinds 2 and 3 by the unit's skills 36 and 37, kind 3 in the third
// counter too; nothing while the section is locked or for other kinds.
TEST_F(BattlePropsTest, PickupCountsKindsTwoAndThreeByTheSkills) {
    struct SCase {
        const char* name;
        std::int32_t kind;
        std::uint32_t skillBits;  // of the second skill mask
        bool locked;
        std::uint32_t expected[3];
    };
    const SCase cases[] = {
        {"kind 2, skill 36", 2, 0x10, false, {1, 0, 0}},
        {"kind 2, skill 37", 2, 0x20, false, {0, 1, 0}},
        {"kind 3, both skills", 3, 0x30, false, {1, 1, 1}},
        {"kind 3, no skill", 3, 0, false, {0, 0, 1}},
        {"kind 1", 1, 0x30, false, {0, 0, 0}},
        {"locked section", 3, 0x30, true, {0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SBattlePlayerBlock& block = Block(0);
        block.criterionKind2Value = block.totalsD[0] = block.totalsD[1] = 0;
        GetProgressRecord()->battle.progressFlags = c.locked ? kProgressFlagLocked : 0;
        CUnit* unit = MakePlayer(0, {0.0f, 0.0f, 0.0f, 1.0f});
        unit->skills.skillMasks[1] = c.skillBits;
        EXPECT_EQ(battle->Pickup(0, unit, Spawned(c.kind)), 1);
        EXPECT_EQ(block.criterionKind2Value, c.expected[0]);
        EXPECT_EQ(block.totalsD[0], c.expected[1]);
        EXPECT_EQ(block.totalsD[1], c.expected[2]);
        EXPECT_EQ(propPool.activeCount, 0);
    }
}

// The first two counters stay off at -1; the third saturates at 10,000, and an off one becomes 10,000.
TEST_F(BattlePropsTest, PickupCountersStopAtTheirLimits) {
    CBattleProgress& progress = GetProgressRecord()->battle;
    SBattlePlayerBlock& block = Block(1);
    block.criterionKind2Value = 0xFFFFFFFFu;
    block.totalsD[0] = 41;
    progress.CountPickupA(1);
    progress.CountPickupB(1);
    EXPECT_EQ(block.criterionKind2Value, 0xFFFFFFFFu);
    EXPECT_EQ(block.totalsD[0], 42u);
    const std::uint32_t third[][2] = {{9999, 10000}, {10000, 10000}, {0xFFFFFFFFu, 10000}, {0, 1}};
    for (const auto& c : third) {
        block.totalsD[1] = c[0];
        progress.CountPickupC(1);
        EXPECT_EQ(block.totalsD[1], c[1]) << c[0];
    }
    progress.CountPickupC(2);
    EXPECT_EQ(Block(0).totalsD[1], 0u) << "a player past 1 counts nowhere";
}

}  // namespace
