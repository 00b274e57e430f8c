// A one-player battle manager on a counting allocator, with its camera director and player 0's camera set.
// The tear-down frees the battle and what the camera code made around it (frame driver, progress record).
#pragma once

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "tests/support/failing_allocator.h"

class CCameraBattleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = 1;
        battle = CreateBattleManager(&heap, params);
        ASSERT_NE(battle, nullptr);
        director = battle->cameraDirector;
        ASSERT_NE(director, nullptr);
        set = director->GetPlayerCameraSet(0);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        FreeBattleManager();
        ReleaseStageFrameDriver();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
    }

    CFailingAllocator heap{64 << 20};
    CBattleManager* battle = nullptr;
    CCameraDirector* director = nullptr;
    CPlayerCameraSet* set = nullptr;
};
