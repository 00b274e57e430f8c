// The battle manager of one frame's tests: an engine, the memory pools, the game-system manager and a battle
// manager over a unit manager whose pool the test fills.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"

// Builds a battle manager around the fixture's own unit manager and pointer list, so a test can
// call single frame steps on units it sets up by hand. SetUp layers the heap, the pools and the
// managers in that order, and TearDown takes them down in reverse. A derived SetUp must check
// HasFatalFailure after calling this one, since a failed ASSERT only leaves the function it is in.
class CBattleFrameFixture : public CEngineFixture {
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
        BattleManagerTable[kUnitManagerSlot] = &unitManager;
        battle->units = listStorage.data();
        battle->unitCapacity = CBattleManager::kUnitCapacity;
        // Empties the call log, so a test reads only the calls it causes itself.
        TakeSeamCalls();
    }
    void TearDown() override {
        // Channels go first, while the units and pools their jobs work on still exist.
        if (game != nullptr) game->channels.ReleaseChannels();
        DestroyBattleMission();
        ReleaseBattleRoster();
        ReleaseGameDatabase();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        // These globals outlive the fixture; a value left set would carry into the next test.
        EventSceneRequested = 0;
        EventLayerRequest = 0;
        GetApplication().pauseFlag = 0;
        GetApplication().resumeFlag = 0;
        OfficerBanner = {};
        battle->units = nullptr;
        battle->unitManager = nullptr;
        // The table is global, but the unit manager it points to dies with this fixture.
        BattleManagerTable[kUnitManagerSlot] = nullptr;
        battle.reset();
        unitManager.pool.ReleaseAll();
        ReleaseGameSystemManager();
        FreeMemoryPools();
        ReleaseMasterHeap();
        CEngineFixture::TearDown();
        TakeSeamCalls();
    }

    // `count` rank-and-file units without a player in the unit manager's active list, in record order.
    CUnit* MakeUnits(std::int32_t count) {
        unitManager.pool.ReleaseAll();
        if (count == 0) return nullptr;
        EXPECT_EQ(unitManager.pool.Init(count, &unitHeap), 1);
        for (std::int32_t i = 0; i < count; ++i) unitManager.TakeUnit()->identity.playerIndex = 2;
        unitManager.liveUnitCount = count;
        return unitManager.pool.block;
    }
    // The units left in the active list.
    std::int32_t ListedUnits() const { return unitManager.pool.activeCount; }

    // One arena serves the whole suite; each SetUp starts the master heap on it anew.
    static inline std::unique_ptr<std::uint8_t[]> master;
    CGameSystemManager* game = nullptr;
    std::unique_ptr<CBattleManager> battle;
    // Declared before unitManager so that it is destroyed after it.
    CFailingAllocator unitHeap{4 << 20};
    CUnitManager unitManager;
    std::vector<CUnit*> listStorage = std::vector<CUnit*>(CBattleManager::kUnitCapacity);
    CFailingAllocator recordHeap{1 << 20};
};
