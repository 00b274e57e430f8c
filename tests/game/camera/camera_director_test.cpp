/*
 * Checks what a camera director answers about its two player camera sets: their starting values,
 * the camera, yaw and pitch that belong to a mode, which player is given a set, and which unit a
 * player watches. Some tests take the director from a battle built on the fixture's heap, others
 * build one on its own. State such as the mode, the flags and the player-to-set mapping is written
 * straight into the sets or the battle manager, so the getters are tested without any mode
 * transition. The battle manager, frame driver and progress record are reached through global
 * accessors, so they must be released between tests.
 */
#include "game/camera/camera_director.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/look_at_reference.h"

namespace {

class CameraDirectorTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the battle is freed while the heap it
    // was built on still exists. The record is looked up again because a test may already have
    // destroyed it.
    void TearDown() override {
        FreeBattleManager();
        ReleaseStageFrameDriver();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
    }

    // Returns null when the battle could not be made, so callers assert on the result before using
    // it. Progress record values that a case depends on are written before this call.
    CCameraDirector* CreateBattle(std::int32_t players, std::int32_t split, std::uint32_t online = 0) {
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = players;
        params.splitScreen = split;
        params.online = online;
        CBattleManager* battle = CreateBattleManager(&heap, params);
        return battle != nullptr ? battle->cameraDirector : nullptr;
    }
    // Makes the record on the first call and hands back the same one afterwards. The result is
    // checked with EXPECT because ASSERT can't be used in a function that returns a value.
    CProgressRecord* Record() {
        if (GetProgressRecord() == nullptr) {
            EXPECT_EQ(CProgressRecord::Create(&recordHeap), 1);
        }
        return GetProgressRecord();
    }

    // 64 MiB for the battle. The record made by Record() has its own 1 MiB heap, so it does not
    // count in this heap's BytesInUse.
    CFailingAllocator heap{64 << 20};
    CFailingAllocator recordHeap{1 << 20};
};

// Both sets are checked although the battle has one player: the director has two sets whatever the
// player count here.
TEST_F(CameraDirectorTest, TheBattleMakesTheDirectorInSlot20WithTwoFollowSetsAndFreesItAtTheEnd) {
    CCameraDirector* director = CreateBattle(1, 0);
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], director);
    EXPECT_EQ(director->allocator, &heap);
    EXPECT_EQ(director->setCount, 2);
    for (const CPlayerCameraSet& set : director->sets) {
        EXPECT_EQ(set.mode, kCameraModeFollow);
        EXPECT_EQ(set.lastFrameMode, kCameraModeFollow);
        EXPECT_EQ(set.priority, 128u);
        EXPECT_EQ(set.flags, 0u);
        EXPECT_EQ(set.requestCount, 0);
        EXPECT_EQ(set.requestReadIndex, 0);
        EXPECT_EQ(set.holdsPlayer, 0);
        EXPECT_EQ(set.shakePriority, -1);
        EXPECT_EQ(set.farBlend, 1.0f);
        EXPECT_EQ(set.blendOutEventCamera, nullptr);
        // Every remembered stage shot starts unset.
        EXPECT_EQ(set.stageShots.linePoint.fov, 100000.0f);
        EXPECT_EQ(set.stageShots.focusPoint.nearZ, -1.0f);
        EXPECT_EQ(set.stageShots.preset.values[8], 100000.0f);
        EXPECT_EQ(set.stageShots.preset.params[2], 32.0f);
        EXPECT_EQ(set.stageShots.follow.presetRow, 3);
        EXPECT_EQ(set.stageShots.follow.values[0], 100000.0f);
        EXPECT_EQ(set.requests[8].setting.nearZ, 16.0f);
        EXPECT_EQ(set.requests[8].keyframes.count, 1);
    }
    // Taken while the director is still alive, to compare with the use after the release.
    const std::int32_t used = heap.BytesInUse();

    ReleaseBattleObjects();
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], nullptr);
    // The manager outlives its battle objects, so its pointer to the director can still be read
    // and must have been cleared. For the same reason the heap use is expected to drop, not to
    // reach zero.
    EXPECT_EQ(GetBattleManager()->cameraDirector, nullptr);
    EXPECT_LT(heap.BytesInUse(), used);
}

// Needs no battle: the constructor alone has to leave these three cameras ready for use, matrix
// included.
TEST_F(CameraDirectorTest, TheLinePathAndEventCamerasStartAsLookAtCameras) {
    const CCameraDirector director;
    for (const CPlayerCameraSet& set : director.sets) {
        for (const CGameCamera* camera :
             std::initializer_list<const CGameCamera*>{&set.lineCamera, &set.pathCamera, &set.eventCamera}) {
            const zuno::S_CAMERA& c = camera->camera;
            EXPECT_EQ(c.eye.z, 0.0f);
            EXPECT_EQ(c.target.z, 10.0f);
            EXPECT_EQ(c.up.y, 1.0f);
            // 0.5235988 radians is 30 degrees, and the aspect 1.7777778 below is 16:9.
            EXPECT_FLOAT_EQ(c.fieldOfView, 0.5235988f);
            EXPECT_EQ(c.nearClip, 64.0f);
            EXPECT_EQ(c.farClip, 45000.0f);
            EXPECT_EQ(c.roll, 0.0f);
            EXPECT_FLOAT_EQ(c.aspect, 1.7777778f);
            EXPECT_FLOAT_EQ(camera->requestedAspect, 1.7777778f);
            EXPECT_EQ(camera->rotationValid, 1);
            // The stored matrix is compared with one worked out from the camera's own fields, so a
            // constructor that set the fields without rebuilding the matrix would fail here.
            EXPECT_TRUE(MatricesNear(c.viewProjection, ReferenceViewProjection(c)));
        }
    }
}

// The shorter 25000 needs the two-view flag in the progress record and, once a frame driver
// exists, a layout in force other than 0. Without a driver the flag alone decides.
TEST_F(CameraDirectorTest, TheFarDistanceStartsShorterOnlyInASplitTwoPlayerBattle) {
    struct SCase {
        const char* name;
        bool twoPlayers;
        bool driver;
        std::int32_t layoutInForce;
        float far;
    };
    const SCase cases[] = {
        {"one player", false, true, 1, 45000.0f},
        {"one player without a driver", false, false, 1, 45000.0f},
        {"two players split", true, true, 1, 25000.0f},
        {"two players before the driver exists", true, false, 1, 25000.0f},
        {"two players on one forced view", true, true, 0, 45000.0f},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Written before the director is built, since the far distances are checked straight after
        // construction.
        Record()->battle.progressFlags = test.twoPlayers ? kProgressFlagTwoViews : 0u;
        if (test.driver) {
            ASSERT_NE(CreateStageFrameDriver(&heap), nullptr);
            GetStageFrameDriver()->layoutInForce = test.layoutInForce;
        }
        // A new director for each case, because the values under test are the ones the constructor
        // picks.
        const auto director = std::make_unique<CCameraDirector>();
        for (const CPlayerCameraSet& set : director->sets) {
            EXPECT_EQ(set.farStart, test.far);
            EXPECT_EQ(set.farTarget, test.far);
            EXPECT_EQ(set.farCurrent, test.far);
            EXPECT_EQ(set.lineCamera.camera.farClip, 45000.0f) << "the look-at cameras keep their own far";
        }
        // The cases without a driver depend on this: a driver left from the case before would
        // still be found through the global accessor.
        ReleaseStageFrameDriver();
    }
}

TEST_F(CameraDirectorTest, TheActiveCameraFollowsTheMode) {
    CCameraDirector* director = CreateBattle(1, 0);
    ASSERT_NE(director, nullptr);
    CPlayerCameraSet& set = director->sets[0];
    // The motion and follow cameras get different values, so an answer shows which camera it was
    // read from. They are exact binary fractions, which makes the exact comparisons below sound.
    set.motionCamera.current[0] = 0.5f;
    set.motionCamera.current[2] = 0.25f;
    set.motionCamera.shotIndex = 3;
    set.followCamera.current[CFollowCamera::kYaw] = 0.75f;
    set.followCamera.current[CFollowCamera::kPitch] = 0.125f;
    struct SCase {
        ECameraMode mode;
        const CGameCamera* camera;
        float yaw;
        float pitch;
        std::int32_t shot;
    };
    // Yaw and pitch come from the follow or the motion camera, and modes showing a line, path or
    // event camera answer 0. The unknown mode 20 differs from the follow modes: it shows the
    // follow camera, but its yaw is 0 and not 0.75.
    const SCase cases[] = {
        {kCameraModeFollow, &set.followCamera, 0.75f, 0.125f, 0},
        {kCameraModeUnitShot, &set.motionCamera, 0.5f, 0.25f, 3},
        {kCameraModeStageFollow, &set.followCamera, 0.75f, 0.125f, 0},
        {kCameraModeBattleMotion, &set.motionCamera, 0.5f, 0.25f, 3},
        {kCameraModeStagePreset, &set.followCamera, 0.75f, 0.125f, 0},
        {kCameraModeSpareLine5, &set.lineCamera, 0.0f, 0.0f, 0},
        {kCameraModeSpareLine6, &set.lineCamera, 0.0f, 0.0f, 0},
        {kCameraModeSpareLine7, &set.lineCamera, 0.0f, 0.0f, 0},
        {kCameraModeStageLine, &set.lineCamera, 0.0f, 0.0f, 0},
        {kCameraModeStageFocus, &set.lineCamera, 0.0f, 0.0f, 0},
        {kCameraModePath, &set.pathCamera, 0.0f, 0.0f, 0},
        {kCameraModeSettingEvent, &set.eventCamera, 0.0f, 0.0f, 0},
        {kCameraModeTableFollow, &set.followCamera, 0.75f, 0.125f, 0},
        {kCameraModeTableEvent, &set.eventCamera, 0.0f, 0.0f, 0},
        // A mode the machine does not know shows the follow camera.
        {static_cast<ECameraMode>(20), &set.followCamera, 0.0f, 0.0f, 0},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.mode);
        set.mode = test.mode;
        EXPECT_EQ(director->GetActiveCamera(0), test.camera);
        EXPECT_EQ(director->GetActiveYaw(0), test.yaw);
        EXPECT_EQ(director->GetActivePitch(0), test.pitch);
        EXPECT_EQ(director->GetMotionCameraShot(0), test.shot);
        EXPECT_EQ(director->GetMode(0), test.mode);
    }
}

// A player is served when its set index is 0 or 1 and, online, when it is the local player. The
// last case has the valid set index 0 and is still refused, because the record names player 1 as
// the local one.
TEST_F(CameraDirectorTest, APlayerWithoutASetOrARemotePlayerOnlineGetsNothing) {
    struct SCase {
        const char* name;
        bool online;
        std::int32_t player;
        std::int32_t setIndex;
        bool served;
    };
    const SCase cases[] = {
        {"the local player", false, 0, 0, true},
        {"set index 1", false, 1, 1, true},
        {"set index 2", false, 0, 2, false},
        {"no set", false, 1, CBattleManager::kNone, false},
        {"online, the local player", true, 1, 1, true},
        {"online, the remote player", true, 0, 0, false},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.online) {
            // The run words are in place before the battle is made with its online parameter.
            Record()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
            Record()->SetRunWord(kRunLocalPlayer, 1);
        }
        CCameraDirector* director = CreateBattle(2, 1, test.online ? 1u : 0u);
        ASSERT_NE(director, nullptr);
        // Replaces the mapping the battle set up, so each case picks its own set index, including
        // 2, which is past the last set.
        GetBattleManager()->cameraSet[test.player] = test.setIndex;
        // Both sets get the same values, each different from the answer for an unserved player:
        // yaw 0.5 against 0, shot 2 against 0, hold 1 against 0.
        for (CPlayerCameraSet& set : director->sets) {
            set.mode = kCameraModeUnitShot;
            set.holdsPlayer = 1;
            set.motionCamera.current[0] = 0.5f;
            set.motionCamera.shotIndex = 2;
            // Starts at 1 so that ClearClampState shows its effect: 0 afterwards for a served
            // player, still 1 for the remote player online.
            set.clampState.clampActive = 1;
        }
        // Stays null for an unserved player, so set index 2 is not used to index the array here.
        CPlayerCameraSet* expected = test.served ? &director->sets[test.setIndex] : nullptr;
        EXPECT_EQ(director->HasPlayerCamera(test.player), test.served);
        EXPECT_EQ(director->GetActiveCamera(test.player),
                  test.served ? static_cast<CGameCamera*>(&expected->motionCamera) : nullptr);
        EXPECT_EQ(director->GetMode(test.player), test.served ? kCameraModeUnitShot : kCameraModeNone);
        EXPECT_EQ(director->GetActiveYaw(test.player), test.served ? 0.5f : 0.0f);
        EXPECT_EQ(director->GetMotionCameraShot(test.player), test.served ? 2 : 0);
        EXPECT_EQ(director->GetPlayerCameraHold(test.player), test.served ? 1 : 0);
        EXPECT_EQ(director->IsPlayerFreeCamera(test.player), test.served);
        if (test.online && !test.served) {
            EXPECT_EQ(director->GetPlayerCameraSet(test.player), nullptr);
        }
        if (test.setIndex < 2) {
            director->ClearClampState(test.player);
            EXPECT_EQ(director->sets[test.setIndex].clampState.clampActive, test.served ? 0 : 1);
        }
        // The next case builds its own battle, and dropping the record keeps the online run words
        // from carrying over into it.
        FreeBattleManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
}

// The event camera's unit is returned when two things hold together: mode 13 and flag 0x4000 on
// the event camera. With the flag but in the setting event mode, the followed unit is still the
// answer.
TEST_F(CameraDirectorTest, ThePlayersUnitIsTheFollowedOneButTheEventShotsInMode13) {
    CCameraDirector* director = CreateBattle(1, 0);
    ASSERT_NE(director, nullptr);
    CUnit followed;
    CUnit shot;
    CPlayerCameraSet& set = director->sets[0];
    set.followCamera.unit = &followed;
    set.eventCamera.unit = &shot;
    struct SCase {
        ECameraMode mode;
        std::uint32_t flags;
        const CUnit* unit;
        bool stageFocus;
    };
    const SCase cases[] = {
        {kCameraModeFollow, 0, &followed, false},     {kCameraModeTableEvent, 0x4000, &shot, false},
        {kCameraModeTableEvent, 0, &followed, false}, {kCameraModeStageFocus, 0x4000, &followed, true},
        {kCameraModeStageFocus, 0, &followed, false}, {kCameraModeSettingEvent, 0x4000, &followed, false},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.mode);
        set.mode = test.mode;
        // Flag 0x4000 of the set holds the stage focus; of the event camera, its unit is the player's view.
        set.flags = test.flags;
        // The same bits go to the set and to its event camera, so the mode has to decide which of
        // the two is read.
        set.eventCamera.flags = test.flags;
        EXPECT_EQ(director->GetPlayerUnit(0), test.unit);
        EXPECT_EQ(director->IsStageFocusActive(0), test.stageFocus);
        // The camera-table modes 12 and 13 are the event modes.
        EXPECT_EQ(director->IsInEventMode(), test.mode == kCameraModeTableEvent);
    }
    // Mode 12 is missing from the cases above, so its event answer is checked here.
    set.mode = kCameraModeTableFollow;
    EXPECT_TRUE(director->IsInEventMode());
}

TEST_F(CameraDirectorTest, ClearingShakesStopsBothSets) {
    CCameraDirector director;
    for (CPlayerCameraSet& set : director.sets) {
        // Each field checked below first gets a value other than its cleared one. The priority
        // must go back to -1, as in a new set, and not to 0.
        set.shakeKind = 3;
        set.shakeUseFrameStep = 1;
        set.shakeTimeLeft = 0.5f;
        set.shakeDuration = 1.0f;
        set.shakeAmplitude = 4.0f;
        set.shakePriority = 130;
        set.shakeVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    director.ClearShakes();
    for (const CPlayerCameraSet& set : director.sets) {
        EXPECT_EQ(set.shakeKind, 0);
        EXPECT_EQ(set.shakeUseFrameStep, 0);
        EXPECT_EQ(set.shakeTimeLeft, 0.0f);
        EXPECT_EQ(set.shakeDuration, 0.0f);
        EXPECT_EQ(set.shakeAmplitude, 0.0f);
        EXPECT_EQ(set.shakePriority, -1);
    }
}

}  // namespace
