#include "game/battle/battle_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "app/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/stage_quadtree.h"
#include "game/battle/unit_list.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "platform/win32/win32_thread.h"
#include "tests/support/engine_fixture.h"

namespace {

using Names = std::vector<std::string>;

class BattleFrameTest : public CEngineFixture {
protected:
    static void SetUpTestSuite() { master.reset(new std::uint8_t[kMasterArenaSize]); }
    static void TearDownTestSuite() { master.reset(); }

    void SetUp() override {
        CEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(InitMasterHeap(master.get()), 1);
        ASSERT_EQ(CarveMemoryPools(), 1);
        game = CreateGameSystemManager(system->GetAllocator());
        ASSERT_NE(game, nullptr);
        battle = std::make_unique<CBattleManager>();
        battle->unitManager = &unitManager;
        battle->units = listStorage.data();
        battle->unitCapacity = CBattleManager::kUnitCapacity;
        TakeSeamCalls();
    }
    void TearDown() override {
        if (game != nullptr) game->channels.ReleaseChannels();
        battle->units = nullptr;
        battle->unitManager = nullptr;
        battle.reset();
        unitManager.pool = nullptr;
        ReleaseGameSystemManager();
        FreeMemoryPools();
        ReleaseMasterHeap();
        CEngineFixture::TearDown();
        TakeSeamCalls();
    }

    // `count` fresh-less, unseen, near rank-and-file units stand for the unit manager's list.
    CUnit* MakeUnits(std::int32_t count) {
        unitRecords.reset(new CUnit[count]);
        unitManager.pool = unitRecords.get();
        unitManager.poolSize = count;
        unitManager.taken = count;
        unitManager.count = count;
        for (std::int32_t i = 0; i < count; ++i) unitRecords[i].identity.playerIndex = 2;
        return unitRecords.get();
    }

    static inline std::unique_ptr<std::uint8_t[]> master;
    CGameSystemManager* game = nullptr;
    std::unique_ptr<CBattleManager> battle;
    CUnitManager unitManager;
    std::unique_ptr<CUnit[]> unitRecords;
    std::vector<CUnit*> listStorage = std::vector<CUnit*>(CBattleManager::kUnitCapacity);
};

// Each unit's jobs go, in their order, to channel n mod 3; a linked child posts none, a thinned unit only
// its movement step, a crowd unit no stage contact, an excluded unit no map-object collision.
TEST_F(BattleFrameTest, MovementPassPostsEachUnitsJobsOnItsChannel) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    CUnit* units = MakeUnits(7);
    units[1].kindFlags |= CUnit::kKindSurvivesOwner;
    units[2].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    units[3].stateFlags.words[0] |= CUnit::kStateCrowd;
    units[4].stateFlags.words[1] |= CUnit::kState1Parked;

    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    EXPECT_NE(battle->stateFlags & CBattleManager::kStateAttackWindow, 0u);
    game->channels.WaitChannelsIdle();

    const Names all = {"UnitThinkPass",   "UnitMotionPass",           "UnitModelStep",
                       "UnitCollisionStep", "UnitReactionJob",        "ResolveUnitStageMovement",
                       "UnitActionJob",   "UnitBoneUpdate",           "UnitAttachmentUpdate",
                       "UnitModelSubmission"};
    const Names golden[3] = {
        {all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7], all[8], all[9],
         all[0], all[1], all[2], all[4], all[5], all[6], all[7], all[8], all[9],
         all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7], all[8], all[9]},
        {all[0], all[1], all[2], all[3], all[4], all[6], all[7], all[8], all[9]},
        {all[0], all[6], all[7], all[8], all[9], all[0], all[1], all[2], all[3], all[4], all[5], all[6],
         all[7], all[8], all[9]},
    };
    std::map<std::uint32_t, Names> byThread;
    for (const SSeamCall& call : TakeSeamCalls()) byThread[call.threadId].push_back(call.name);
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t thread = game->channels.GetChannel(channel)->GetThread()->GetThreadId();
        EXPECT_EQ(byThread[thread], golden[channel]) << channel;
    }
    Names main = {"CBattleManager::UpdateProps", "CBattleManager::RefreshPlayerOfficers"};
    main.insert(main.end(), 6, "CUnit::RouteInput");
    main.insert(main.end(), 7, "CUnit::AttackCameraStep");
    main.insert(main.end(), {"CUnit::ResolveAttackHits", "CUnitManager::FlushEffectRequests"});
    EXPECT_EQ(byThread[win32::GetCurrentThreadId()], main);
    EXPECT_TRUE(units[1].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
    EXPECT_TRUE(units[2].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
    EXPECT_FALSE(units[0].requestFlags.HasAny(CUnit::kRequestSkipLateStep, CUnit::kRequest1Deferred));
}

// Without channels the jobs run at once on the main thread, and the end-of-frame step follows them.
TEST_F(BattleFrameTest, MovementPassWithoutChannelsRunsTheJobsAtOnce) {
    MakeUnits(1);
    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    Names names;
    for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
    EXPECT_EQ(names, (Names{"CBattleManager::UpdateProps", "CBattleManager::RefreshPlayerOfficers",
                            "CUnit::RouteInput", "UnitThinkPass", "UnitMotionPass", "UnitModelStep",
                            "UnitCollisionStep", "CBattleManager::ApplyFocusToUnit", "UnitReactionJob",
                            "ResolveUnitStageMovement", "UnitActionJob", "UnitBoneUpdate",
                            "UnitAttachmentUpdate", "UnitModelSubmission", "CUnit::AttackCameraStep",
                            "CUnit::ResolveAttackHits", "CUnitManager::FlushEffectRequests"}));
}

// A deferred unit runs its jobs at once in the next unit pass, thinned or not.
TEST_F(BattleFrameTest, UnitPassRunsDeferredUnitsAtOnce) {
    CUnit* units = MakeUnits(1);
    units[0].requestFlags.words[1] |= CUnit::kRequest1Deferred;
    units[0].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    battle->UpdateTimersAndUnits();
    Names names;
    for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
    EXPECT_EQ(names, (Names{"CUnit::RouteInput", "UnitThinkPass", "UnitMotionPass", "UnitModelStep",
                            "UnitCollisionStep", "CBattleManager::ApplyFocusToUnit", "UnitReactionJob",
                            "ResolveUnitStageMovement", "StepUnitColourFade", "SubmitUnitDraw",
                            "UnitBoneUpdate", "UnitAttachmentUpdate", "UnitModelSubmission"}));
    EXPECT_FALSE(units[0].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
}

// Of 10 candidates, 4 skipping now: those 4 update next frame, and 5 of the other 6 (the first 5 of the
// list, which holds the updated ones last-first) skip it; the first updated one does not.
TEST_F(BattleFrameTest, UnitPassThinsHalfOfTheCandidates) {
    CUnit* units = MakeUnits(11);
    CUnitController controllers[11];
    for (int i = 0; i < 11; ++i) units[i].status.controller = &controllers[i];
    units[10].identity.playerIndex = 0;
    units[10].kindFlags |= CUnit::kKindPlayer;
    battle->playerUnit[0] = &units[10];
    const int skippingNow[] = {1, 4, 6, 9};
    for (int i : skippingNow) units[i].stateFlags.words[1] |= CUnit::kState1SkipUpdate;

    battle->UpdateUnits(1.0f);

    const bool skipsNext[11] = {false, false, true, true, false, true, false, true, true, false, false};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(units[i].stateFlags.HasAny(0, CUnit::kState1SkipUpdate), skipsNext[i]) << i;
        EXPECT_EQ((controllers[i].stateWord & 0x400) != 0, skipsNext[i]) << i;
    }
    EXPECT_EQ(battle->UnitList().Count(), 0);
}

// Who is a candidate: an unseen unit always, a seen one only when far enough and of the rank and file.
TEST_F(BattleFrameTest, ThinningCandidates) {
    CUnit* units = MakeUnits(2);
    units[1].kindFlags |= CUnit::kKindPlayer;
    battle->playerUnit[0] = &units[1];
    int dummyModel = 0;
    struct SCase {
        const char* name;
        std::uint32_t kind, state0, state1, attr1;
        bool seen;
        std::uint8_t unitClass;
        float distance;
        bool candidate;
    };
    const SCase cases[] = {
        {"seen, near", 0, 0, 0, 0, true, 5, 100.0f, true},
        {"unseen, near", 0, 0, 0, 0, false, 5, 100.0f, false},
        {"unseen, far", 0, 0, 0, 0, false, 4, 5000.5f, true},
        {"unseen, exactly 5000", 0, 0, 0, 0, false, 4, 5000.0f, false},
        {"unseen, far officer", 0, 0, 0, 0, false, 3, 9000.0f, false},
        {"player", CUnit::kKindPlayer, 0, 0, 0, true, 5, 100.0f, false},
        {"extra", CUnit::kKindExtra, 0, 0, 0, true, 5, 100.0f, false},
        {"fresh", 0, 0, CUnit::kState1Fresh, 0, true, 5, 100.0f, false},
        {"never thinned", 0, CUnit::kStateNoThinning, 0, 0, true, 5, 100.0f, false},
        {"attribute 36", 0, 0, 0, CUnit::kAttr36Word1, true, 5, 100.0f, false},
    };
    for (const SCase& c : cases) {
        CUnit& unit = units[0];
        unit.kindFlags = c.kind;
        unit.stateFlags = {};
        unit.stateFlags.words[0] = c.state0;
        unit.stateFlags.words[1] = c.state1;
        unit.actionAttributes = {};
        unit.actionAttributes.words[1] = c.attr1;
        unit.model.instance = &dummyModel;
        unit.model.CurrentHalf().flags = c.seen ? CUnitModel::kFrameVisiblePlayer0 : 0;
        unit.status.unitClass = c.unitClass;
        unit.position = {c.distance, 0.0f, 0.0f, 1.0f};
        EXPECT_EQ(battle->IsThinningCandidate(unit), c.candidate) << c.name;
    }
}

// A player unit goes to the front; any other before the first unit, players included, whose randomA is
// greater (unsigned), so equal keys keep their arrival order and -1 sorts last.
TEST(UnitListTest, InsertByDrawKeyOrdersPlayersFirstThenRandomA) {
    std::unique_ptr<CUnit[]> units(new CUnit[6]);
    const std::int32_t keys[6] = {7, 3, 7, -1, 5, 3};
    for (int i = 0; i < 6; ++i) units[i].randomA = keys[i];
    units[4].kindFlags |= CUnit::kKindPlayer;
    CUnit* storage[6] = {};
    std::int32_t count = 0;
    CUnitList list(storage, &count, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.InsertByDrawKey(&units[i]), 1);

    const int expected[6] = {5, 4, 1, 0, 2, 3};
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.At(i), &units[expected[i]]) << i;
    EXPECT_EQ(list.InsertByDrawKey(&units[0]), 0);
    EXPECT_EQ(list.Count(), 6);
}

// Each frame fills the other half, around view 0's unit or, with two views drawn, both views' units; every
// unit is filed but the crowd, mounted, officer-less, scripted, event-controlled and linked ones, and a unit
// that skipped its late step has the flag cleared.
TEST_F(BattleFrameTest, QuadtreePassFlipsTheHalfAndFilesUnits) {
    struct SCase {
        const char* name;
        std::uint32_t kind, state0, state1;
        bool filed;
    };
    const SCase cases[] = {
        {"plain", 0, 0, 0, true},
        {"crowd", 0, CUnit::kStateCrowd, 0, false},
        {"flagged crowd", 0, CUnit::kStateCrowd | CUnit::kStateFlagged, 0, true},
        {"mounted", 0, 0, CUnit::kState1Mounted, false},
        {"officer lost", 0, 0, CUnit::kState1OfficerLost, false},
        {"linked", CUnit::kKindLinked, 0, 0, false},
        {"scripted", CUnit::kKindScripted, 0, 0, false},
        {"manager scripted", CUnit::kKindManagerScripted, 0, 0, false},
        {"event controlled", CUnit::kKindEventControlled, 0, 0, false},
    };
    for (const SCase& c : cases) {
        CUnit unit;
        unit.kindFlags = c.kind;
        unit.stateFlags.words[0] = c.state0;
        unit.stateFlags.words[1] = c.state1;
        EXPECT_EQ(CBattleManager::IsFiledInQuadtree(unit), c.filed) << c.name;
    }

    CStageQuadtree quadtree;
    battle->stageQuadtree = &quadtree;
    CUnit* units = MakeUnits(3);
    units[1].requestFlags.words[0] |= CUnit::kRequestSkipLateStep;
    units[2].kindFlags |= CUnit::kKindScripted;
    battle->playerUnit[0] = &units[0];
    battle->playerUnit[1] = &units[1];
    battle->cameraSet[0] = 0;
    battle->cameraSet[1] = 1;
    battle->viewController[1] = &game->playerViews[1];
    battle->framePhase = 0;

    battle->BuildUnitQuadtree(1.0f);
    battle->stateFlags |= CBattleManager::kStateTwoViewsRequested;
    battle->BuildUnitQuadtree(1.0f);
    battle->viewController[1] = nullptr;
    EXPECT_EQ(battle->framePhase, 0);
    EXPECT_FALSE(units[1].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
    Names names;
    for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
    EXPECT_EQ(names, (Names{"QuadtreeHalf::CentreOn", "QuadtreeHalf::AddUnit", "QuadtreeHalf::AddUnit",
                            "QuadtreeHalf::FitToPoints", "QuadtreeHalf::AddUnit", "QuadtreeHalf::AddUnit"}));
    battle->stageQuadtree = nullptr;
}

// The timers count down by the real step of the previous StepFrame; on running out they rest at -1 and the
// time scale returns to 1.
TEST_F(BattleFrameTest, TimersCountDownByTheRealStep) {
    MakeUnits(0);
    battle->StepFrame(0.5f, 0.0f, nullptr, nullptr);
    battle->timeScale = 0.25f;
    battle->timeScaleTimer = 0.75f;
    battle->slowTimer = 0.25f;
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 0.25f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.25f);
    EXPECT_FLOAT_EQ(battle->slowTimer, -1.0f);
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, -1.0f);
    EXPECT_FLOAT_EQ(battle->timeScale, 1.0f);
}

// A paused frame's request replaces the next unit pass by the frozen one: no thinning, no timers, and the
// request is used up.
TEST_F(BattleFrameTest, FrozenFrameReplacesTheUnitPassOnce) {
    CUnit* units = MakeUnits(2);
    units[0].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    battle->slowTimer = 1.0f;
    battle->realStep = 0.5f;
    battle->stateFlags |= CBattleManager::kStateUnitsFrozen;

    battle->UpdateTimersAndUnits();
    EXPECT_EQ(battle->stateFlags & CBattleManager::kStateUnitsFrozen, 0u);
    EXPECT_FLOAT_EQ(battle->slowTimer, 1.0f);
    EXPECT_FALSE(units[0].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));
    EXPECT_FALSE(units[1].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));

    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->slowTimer, 0.5f);
    EXPECT_TRUE(units[1].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));
}

// While the slow timer runs, the motion step is a tenth of the step; every call counts a frame.
TEST_F(BattleFrameTest, FrameRecordSlowStep) {
    BattleFrameRecord record;
    battle->slowTimer = 1.0f;
    battle->FillFrameRecord(record, nullptr, nullptr, 0.5f);
    EXPECT_EQ(record.flags & BattleFrameRecord::kFlagSlowStep, BattleFrameRecord::kFlagSlowStep);
    EXPECT_FLOAT_EQ(record.motionStep, 0.05f);
    EXPECT_FLOAT_EQ(record.effectStep, 0.5f);
    battle->slowTimer = -1.0f;
    battle->FillFrameRecord(record, nullptr, nullptr, 0.5f);
    EXPECT_EQ(record.flags & BattleFrameRecord::kFlagSlowStep, 0u);
    EXPECT_FLOAT_EQ(record.motionStep, 0.5f);
    EXPECT_EQ(record.frameCount, 2u);
}

}  // namespace
