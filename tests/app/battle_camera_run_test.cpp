// The players' cameras through the battle frame on the sample content: the frame driver runs both players'
// camera input and update every frame, a stage request keeps its mode only while it is repeated, and a queued
// sequence of camera requests plays out to its end.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "math/math_constants.h"
#include "game/camera/camera_setting.h"
#include "game/stage/stage_link_table.h"
#include "tools/content/sample_stage.h"

namespace {

class BattleCameraRunTest : public CBattlePlayFixture {
protected:
    // The battle on two views, run until it plays (the card confirmed as soon as it asks).
    void StartPlaying() {
        LoadBattle(2);
        if (HasFatalFailure()) return;
        ExpectSetUpPlayerSquads();
        if (HasFatalFailure()) return;
        EnterBattleState();
        if (HasFatalFailure()) return;
        // The players stand away from the stage's camera-zone object, whose line camera would take the view.
        MovePlayerUnit(0, 3000.0f, 3000.0f);
        MovePlayerUnit(1, 3000.0f, 2000.0f);
        if (HasFatalFailure()) return;
        SpawnUnits(2);
        if (HasFatalFailure()) return;
        PlayUntilItPlays();
        if (HasFatalFailure()) return;
        director = GetBattleManager()->cameraDirector;
        ASSERT_NE(director, nullptr);
        // The second player takes the second view; each player's cameras follow a unit of the battle.
        GetBattleManager()->SetTwoViewMode(1, PlayerUnit(1));
        for (std::int32_t p = 0; p < 2; ++p) {
            ASSERT_TRUE(director->HasPlayerCamera(p)) << p;
            director->ResetPlayerCameras(p, PlayerUnit(p), 16.0f / 9.0f, nullptr);
        }
    }

    // One keyframe from a shot to another over `seconds`.
    static CCameraKeyframeSet Path(float x, float seconds) {
        CCameraKeyframeSet path;
        path.count = 1;
        CCameraKeyframe& key = path.keys[0];
        key.from.eye = {x, 800.0f, 0.0f, 1.0f};
        key.from.target = {x, 0.0f, 1000.0f, 1.0f};
        key.to.eye = {x + 500.0f, 800.0f, 0.0f, 1.0f};
        key.to.target = {x + 500.0f, 0.0f, 1000.0f, 1.0f};
        key.duration = seconds;
        return path;
    }

    CCameraDirector* director = nullptr;
};

TEST_F(BattleCameraRunTest, AStageRequestHeldSixtyFramesThenAQueuedSequencePlayOutThroughTheFrames) {
    StartPlaying();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle camera run");
    CPlayerCameraSet& first = *director->GetPlayerCameraSet(0);
    CPlayerCameraSet& second = *director->GetPlayerCameraSet(1);

    // Every frame runs both players' camera update: it leaves each set's last mode on its mode.
    first.lastFrameMode = second.lastFrameMode = kCameraModeNone;
    // and its input step: the right stick turns player 0's follow camera.
    const float yawBefore = first.followCamera.current[CFollowCamera::kYaw];
    GetPadState(0).rightX = 1.0f;
    Frame();
    GetPadState(0).rightX = 0.0f;
    EXPECT_EQ(first.lastFrameMode, kCameraModeFollow);
    EXPECT_EQ(second.lastFrameMode, kCameraModeFollow);
    EXPECT_NE(first.followCamera.current[CFollowCamera::kYaw], yawBefore);

    // The stage asks for its follow shot every frame for 60 frames: the view stays in mode 2.
    SStageFollowShot shot = {};
    shot.point = {1500.0f, 0.0f, 1500.0f, 1.0f};
    shot.presetRow = 3;
    for (float& value : shot.values) value = kCameraValueUnset;
    for (int frame = 0; frame < 60; ++frame) {
        director->StartStageFollow(0, shot, 130);
        Frame();
        ASSERT_EQ(director->GetMode(0), kCameraModeStageFollow) << "frame " << frame;
        EXPECT_EQ(first.priority, 130u);
        EXPECT_EQ(director->GetMode(1), kCameraModeFollow) << "player 1's view is its own";
    }
    // Without it the next frame is back on the follow camera at priority 128, and stays there.
    Frame();
    EXPECT_EQ(director->GetMode(0), kCameraModeFollow);
    EXPECT_EQ(first.priority, 128u);
    for (int frame = 0; frame < 36; ++frame) Frame();
    EXPECT_EQ(director->GetMode(0), kCameraModeFollow);
    EXPECT_EQ(director->GetActiveCamera(0), &first.followCamera);

    // A mission's sequence: two paths and the return, started in the frame they are queued.
    ASSERT_EQ(director->BeginCameraRequests(0, 137, 1), 1);
    ASSERT_EQ(director->QueueKeyframeRequest(0, Path(1000.0f, 0.25f)), 1);
    ASSERT_EQ(director->QueueKeyframeRequest(0, Path(2000.0f, 0.25f)), 1);
    ASSERT_EQ(director->QueueReturnRequest(0), 1);
    first.flags |= CCameraDirector::kFlagStartQueued;
    int pathFrames = 0;
    int frames = 0;
    Frame();
    EXPECT_EQ(director->GetMode(0), kCameraModePath);
    EXPECT_TRUE(director->HasPendingCameraRequest(0));
    while (director->GetMode(0) == kCameraModePath && frames < 180) {
        ++pathFrames;
        Frame();
        ++frames;
    }
    EXPECT_EQ(director->GetMode(0), kCameraModeFollow);
    EXPECT_FALSE(director->HasPendingCameraRequest(0));
    EXPECT_EQ(first.requestReadIndex, 3) << "all three entries were started";
    EXPECT_EQ(first.priority, 128u);
    // Two quarter-second paths and the half-second return.
    EXPECT_GE(pathFrames, 56);
    EXPECT_LE(pathFrames, 68);
    const zuno::S_CAMERA& view = first.followCamera.camera;
    // Its eye keeps the clearance of 64 over the followed unit's ground.
    EXPECT_GE(view.eye.y, PlayerUnit(0)->groundHeight + 63.99f) << "the follow camera stands above the ground again";
}

TEST_F(BattleCameraRunTest, TheFollowCamerasEyeStopsAtTheWalledCellAndAPathAcrossItIsBlocked) {
    StartPlaying();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the walled cell's camera run");
    CFollowCamera& follow = director->GetPlayerCameraSet(0)->followCamera;
    CUnit* unit = PlayerUnit(0);
    using Sample = content::SSampleStage;
    const float wallX = static_cast<float>(Sample::kWalledCell[0]) * 500.0f;
    const float wallZ = static_cast<float>(Sample::kWalledCell[1]) * 500.0f;
    // Player 0's unit a little west of the walled cell, the view looking west from 600 units back (the sample's
    // presets keep the eye on the target): the eye stands east of the unit.
    const auto lookWestFrom = [&](float z) {
        unit->position.x = unit->basePosition.x = wallX - 150.0f;
        unit->position.z = unit->basePosition.z = z;
        director->ResetPlayerCameras(0, unit, 16.0f / 9.0f, nullptr);
        for (float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            copy[CFollowCamera::kYaw] = -kMathPi / 2.0f;
            copy[CFollowCamera::kDistance] = 600.0f;
        }
        for (int frame = 0; frame < 90; ++frame) Frame();
        return follow.camera;
    };
    // A row north of the wall the eye stands well east of where the wall would be.
    const zuno::S_CAMERA open = lookWestFrom(wallZ - 250.0f);
    ASSERT_EQ(director->GetMode(0), kCameraModeFollow);
    EXPECT_GT(open.eye.x, wallX + 100.0f) << "the unblocked eye lies past the wall's line";
    EXPECT_NEAR(open.eye.z, open.target.z, 1.0f);
    // Beside the walled cell the eye is pulled in short of it.
    const zuno::S_CAMERA walled = lookWestFrom(wallZ + 250.0f);
    EXPECT_GT(walled.eye.x, walled.target.x);
    EXPECT_LT(walled.eye.x, wallX) << "the eye stays outside the walled cell";

    // A path across the walled cell is blocked; the same path a row north is not.
    const float west[2] = {wallX - 250.0f, wallZ + 250.0f};
    const float northWest[2] = {wallX - 250.0f, wallZ - 250.0f};
    EXPECT_EQ(IsStagePathBlocked(west, 50.0f, wallX + 750.0f, wallZ + 250.0f, 0.0f, 5.0f), 1);
    EXPECT_EQ(IsStagePathBlocked(northWest, 50.0f, wallX + 750.0f, wallZ - 250.0f, 0.0f, 5.0f), 0);
}

}  // namespace
