/*
 * Drives the director's calls that start and end camera modes on player 0's set, then reads back
 * the mode, priority, flags and stored shot. A start call returns 1 when it takes over and 0 when
 * it does not, but a 0 can still leave marks: a repeat of the running shot keeps the mode alive.
 * Tests put the set into a known mode and priority by hand, because each accepted start changes
 * both for the next one. The last tests need no battle and cover filling unset slot values and the
 * aspect for each view layout.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/camera/camera_battle_fixture.h"

#include "spine/game_system_manager.h"
#include "engine/scene/motion_data.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_table_row.h"
#include "game/data/battle_progress.h"
#include "game/data/character_resource_loader.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/pool_file_writer.h"

namespace {

// Requests below are filled with this, so that a value a test then writes by hand is the one that
// differs from the camera's own settings.
constexpr float kUnset = CCameraPositionSlot::kUnsetValue;

// A follow-only camera-table row: every value not given, a short shot.
CCameraTableRow FollowRow(std::uint32_t importance) {
    // The defaults go in first; written later they could replace the four values set here. A test
    // that wants an event camera sets eventCamera on the returned row.
    CCameraTableRow row = {};
    CCameraDirector::DefaultTableRow(&row);
    row.importance = importance;
    row.duration = 0.15f;
    row.hold = 0.0f;
    row.returnTime = 0.25f;
    return row;
}

// One battle with player 0's set on the unit, and a partner for the battle camera motion.
class CameraModeEntriesTest : public CCameraBattleFixture {
protected:
    // A failed ASSERT in the base SetUp leaves that function but not this one. Without the
    // HasFatalFailure check the lines below would go through a null battle or set.
    void SetUp() override {
        CCameraBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        for (CUnit* u : {unit.get(), partner.get()}) {
            u->status.statusFlags.words[0] |= CUnitStatus::kActive;
            u->facing = {0.0f, 0.0f, 1.0f, 0.0f};
            u->identity.scale = 1.0f;
            u->identity.height = 180.0f;
        }
        // The units are placed, turned and scaled before the cameras receive the unit, so whatever
        // the cameras read from it at that point is already set. The partner stands 1000 along x
        // from the player's unit.
        unit->position = {0.0f, 0.0f, 0.0f, 1.0f};
        partner->position = {1000.0f, 0.0f, 0.0f, 1.0f};
        battle->playerUnit[0] = unit.get();
        set->followCamera.AttachToUnit(16.0f / 9.0f, unit.get());
        set->motionCamera.Setup(16.0f / 9.0f, unit.get());
    }
    // Undoes the derived part first and leaves the battle to the base class.
    void TearDown() override {
        ReleaseCharacterResourceLoader();
        CCameraBattleFixture::TearDown();
    }
    // Builds an equal shot on each call, which lets a test ask for the same motion twice and have
    // it recognised as a repeat. Reset comes first so that the fields set after it keep their
    // values.
    CUnitMotionShot BattleShot() const {
        CUnitMotionShot shot;
        shot.Reset();
        shot.unit = partner.get();
        shot.blendTime = 1.0f;
        shot.useStraightLine = 1;
        return shot;
    }

    CFailingAllocator recordHeap{1 << 20};
    // The units belong to the fixture, not to the battle. They are destroyed after TearDown has
    // run, so the battle and the camera sets that point at them are gone first.
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> partner = std::make_unique<CUnit>();
};

// The cases sit on both sides of each step: importance 39 still gives 129 and 40 gives 132, and
// from 80 up it is 136. A unit in a paired move gives 256 even with importance 0.
TEST_F(CameraModeEntriesTest, ATableRowsImportanceGivesItsPriorityAndAPairedMoveOutranksAll) {
    const struct {
        std::uint32_t importance;
        std::int32_t paired;
        std::uint32_t priority;
    } cases[] = {
        {19, 0, 128}, {20, 0, 129}, {39, 0, 129}, {40, 0, 132},  {59, 0, 132},
        {60, 0, 134}, {79, 0, 134}, {80, 0, 136}, {100, 0, 136}, {0, 1, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.importance);
        // An accepted row leaves its own priority in the set, so each case starts again from the
        // default.
        set->priority = CPlayerCameraSet::kDefaultPriority;
        unit->pairedMove = c.paired;
        const CCameraTableRow row = FollowRow(c.importance);
        ASSERT_EQ(director->StartTableCamera(0, &row, nullptr), 1);
        EXPECT_EQ(set->priority, c.priority);
        EXPECT_EQ(set->mode, kCameraModeTableFollow);
        // The set keeps the address of the row and no copy, so a caller must keep the row alive
        // for as long as the camera uses it.
        EXPECT_EQ(set->activeRequest, &row);
        EXPECT_EQ(set->appliedRequest, &row);
        EXPECT_NE(set->flags & CCameraDirector::kFlagHandled, 0u);
        // The row ends with this loop pass, so the set must not keep pointing at it.
        set->activeRequest = set->appliedRequest = nullptr;
    }
}

// The set's own priority is the threshold: 130 is refused against 131 and accepted against 130.
// Read as signed, 0xFFFFFFFF would be -1 and would lose to 256.
TEST_F(CameraModeEntriesTest, ARequestBelowTheSetsPriorityIsRefusedAndAnEqualOneTakesOver) {
    const struct {
        std::uint32_t held;
        std::uint32_t asked;
        int accepted;
    } cases[] = {
        {131, 130, 0},
        {130, 130, 1},
        {129, 130, 1},
        // The comparison is unsigned: a huge request outranks everything.
        {256, 0xFFFFFFFFu, 1},
    };
    SStageFollowShot request = {};
    request.point = {100.0f, 0.0f, 200.0f, 1.0f};
    request.presetRow = 3;
    for (float& v : request.values) v = kUnset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // Back to follow mode for each case. The same request is accepted again from there, while
        // further down, with stage follow already running, it counts as a repeat and returns 0.
        set->mode = kCameraModeFollow;
        set->priority = c.held;
        EXPECT_EQ(director->StartStageFollow(0, request, c.asked), c.accepted);
        EXPECT_EQ(set->mode, c.accepted != 0 ? kCameraModeStageFollow : kCameraModeFollow);
        // A refused request must leave the held priority as it was.
        EXPECT_EQ(set->priority, c.accepted != 0 ? c.asked : c.held);
    }
    // The motion camera looks at the point while the follow camera stays the camera shown.
    EXPECT_EQ(set->motionCamera.targetPosition.z, 200.0f);
    EXPECT_EQ(set->motionCamera.target, nullptr);
    EXPECT_EQ(director->GetActiveCamera(0), &set->followCamera);
    // Two in one frame: the second of equal priority wins.
    SStageFollowShot second = request;
    second.point.x = 300.0f;
    // The last case left 0xFFFFFFFF in the set, which would refuse 130 on priority alone and hide
    // what is tested here.
    set->priority = 130;
    ASSERT_EQ(director->StartStageFollow(0, request, 130), 0) << "a repeat of the stored point";
    EXPECT_EQ(director->StartStageFollow(0, second, 130), 1);
    EXPECT_EQ(set->stageShots.follow.point.x, 300.0f);
    // Leaving drops the stage preset row at once.
    set->followCamera.presetIndex = 1;
    // Preset row 1 was put in force by hand just above; the mode and the row must both be back to
    // normal when this call returns.
    director->LeaveStageFollow(0);
    EXPECT_EQ(set->mode, kCameraModeFollow);
    EXPECT_EQ(set->followCamera.presetIndex, 0);
}

// Pitch is the one value given; the rest is unset and gets filled from preset row 0. The stage
// preset itself is written to row 1, so row 0 stays available as the source.
TEST_F(CameraModeEntriesTest, AStagePresetRepeatedEveryFrameKeepsItsModeWithoutRestartingThePreset) {
    SStagePresetShot request = {};
    for (float& v : request.values) v = kUnset;
    request.values[CFollowCamera::kPitch] = 0.5f;
    InitCameraFollowSettings(request.params);
    ASSERT_EQ(director->StartStageCamera(0, request, 130), 1);
    EXPECT_EQ(set->mode, kCameraModeStagePreset);
    CFollowCamera& follow = set->followCamera;
    EXPECT_EQ(follow.presetIndex, 1);
    EXPECT_EQ(follow.presets[1][CFollowCamera::kPitch], 0.5f);
    // The unset values came from the preset in force.
    EXPECT_EQ(set->stageShots.preset.values[CFollowCamera::kDistance],
              follow.presets[0][CFollowCamera::kDistance]);
    EXPECT_NE(follow.flags & CFollowCamera::kFlagReloadPreset, 0u);

    // Each pass clears by hand what the earlier call left, so the marks found afterwards come from
    // this pass's call.
    for (int frame = 0; frame < 3; ++frame) {
        follow.flags &= ~CFollowCamera::kFlagReloadPreset;
        set->flags = 0;
        set->priority = 128;
        // Returns 0 although it does work: it renews the priority and the handled flag. The
        // repeated request still carries unset values where the stored shot has them filled in,
        // and it must be recognised all the same.
        EXPECT_EQ(director->StartStageCamera(0, request, 130), 0);
        EXPECT_EQ(set->mode, kCameraModeStagePreset);
        EXPECT_EQ(set->priority, 130u) << "the repeat stores its priority";
        EXPECT_NE(set->flags & CCameraDirector::kFlagHandled, 0u) << "and keeps the mode alive";
        EXPECT_EQ(follow.flags & CFollowCamera::kFlagReloadPreset, 0u) << "without restarting the preset";
    }
    // One changed value, pitch 0.5 to 0.25, makes it a new request that is written to row 1 again.
    request.values[CFollowCamera::kPitch] = 0.25f;
    EXPECT_EQ(director->StartStageCamera(0, request, 130), 1);
    EXPECT_EQ(follow.presets[1][CFollowCamera::kPitch], 0.25f);
}

// Without a slot the given point becomes the eye of the stored end position, and the move takes a
// duration of 1. With a slot, the slot takes the point's place.
TEST_F(CameraModeEntriesTest, TheLineCameraEndsOnTheGivenSlotOrOnThePoint) {
    CCameraPositionSlot slot;
    slot.eye = {5.0f, 6.0f, 7.0f, 1.0f};
    slot.target = {1.0f, 2.0f, 3.0f, 1.0f};
    SLineCameraRequest request;
    request.point = {50.0f, 60.0f, 70.0f, 1.0f};
    ASSERT_EQ(director->StartLineCamera(0, request, 130), 1);
    EXPECT_EQ(set->mode, kCameraModeStageLine);
    EXPECT_EQ(set->stageShots.linePoint.eye.x, 50.0f);
    EXPECT_EQ(set->lineCamera.duration, 1.0f);
    EXPECT_EQ(director->StartLineCamera(0, request, 130), 0) << "the same point again";

    // A given slot with the instant flag: the move starts on its end.
    request.slot = &slot;
    // Set on the camera set before the call, since the request itself has no field for it here. It
    // turns the duration from 1 to 0.
    set->flags |= CCameraDirector::kFlagInstant;
    ASSERT_EQ(director->StartLineCamera(0, request, 130), 1);
    // The stored eye is now the slot's 5, 6, 7 and no longer the point's 50, 60, 70. The point is
    // unchanged, so the slot is what made this a new request.
    EXPECT_TRUE(CCameraPositionSlot::Equals(set->stageShots.linePoint, slot));
    EXPECT_EQ(set->lineCamera.duration, 0.0f);
}

// The refusal has side effects: the follow camera's shot is dropped and the set is marked as
// handled, while the mode stays as it was. A caller can't take 0 to mean that nothing changed.
TEST_F(CameraModeEntriesTest, TheFocusCameraIsRefusedInAPairedMoveAfterDroppingTheFollowShot) {
    SFocusCameraRequest request;
    request.target = {0.0f, 100.0f, 0.0f, 1.0f};
    request.eye = {0.0f, 100.0f, 600.0f, 1.0f};
    request.hold = 1;
    set->followCamera.shotActive = 1;
    unit->pairedMove = 1;
    EXPECT_EQ(director->StartFocusCamera(0, request, 0, 130), 0);
    EXPECT_EQ(set->followCamera.shotActive, 0);
    EXPECT_NE(set->flags & CCameraDirector::kFlagHandled, 0u);
    EXPECT_EQ(set->mode, kCameraModeFollow);

    unit->pairedMove = 0;
    // The third argument asks for an instant move. Here that means a duration of one frame at 60
    // per second, where the instant line camera uses 0.
    ASSERT_EQ(director->StartFocusCamera(0, request, 1, 130), 1);
    EXPECT_EQ(set->mode, kCameraModeStageFocus);
    EXPECT_EQ(set->priority, 130u);
    // Follows from hold = 1 in the request; the stage focus mode alone does not make this true.
    EXPECT_TRUE(director->IsStageFocusActive(0)) << "the hold word";
    EXPECT_FLOAT_EQ(set->lineCamera.duration, 1.0f / 60.0f) << "instant";
    EXPECT_EQ(director->StartFocusCamera(0, request, 1, 130), 0) << "the same focus again";
    EXPECT_EQ(set->mode, kCameraModeStageFocus);
}

// Both rows have importance 50, so the event camera is the one thing that separates the refused
// row from the accepted one. Event camera 0 is a real number here and does not mean that the row
// has none.
TEST_F(CameraModeEntriesTest, AnEventCameraRowIsRefusedInASplitTwoPlayerScreenButAFollowRowIsNot) {
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    // The split needs all three: the two-view flag in the record, a frame driver, and a layout in
    // force of 1.
    GetProgressRecord()->battle.progressFlags = kProgressFlagTwoViews;
    ASSERT_NE(CreateStageFrameDriver(&heap), nullptr);
    GetStageFrameDriver()->layoutInForce = 1;
    CCameraTableRow eventRow = FollowRow(50);
    eventRow.eventCamera = 0;
    EXPECT_EQ(director->StartTableCamera(0, &eventRow, nullptr), 0);
    // The refusal comes before the mode or the priority is touched.
    EXPECT_EQ(set->mode, kCameraModeFollow);
    EXPECT_EQ(set->priority, 128u);
    const CCameraTableRow followRow = FollowRow(50);
    EXPECT_EQ(director->StartTableCamera(0, &followRow, nullptr), 1);
    EXPECT_EQ(set->mode, kCameraModeTableFollow);
}

// The call still returns 1, because a shot does start, but it is the default one. Importance 80
// would normally give priority 136, yet the set ends at 128, so a later request from 128 up can
// replace the fallback.
TEST_F(CameraModeEntriesTest, AnEventCameraMissingFromTheCameraListFallsBackToTheDefaultTableShot) {
    for (const std::uint32_t eventCamera : {0u, 0xFFFEu}) {
        SCOPED_TRACE(eventCamera);
        CCameraTableRow row = FollowRow(80);
        row.eventCamera = eventCamera;
        row.boneColumn = 3;
        // The first pass leaves the table follow mode behind, so the mode is reset to make the
        // second pass show its own change.
        set->mode = kCameraModeFollow;
        set->priority = 128;
        EXPECT_EQ(director->StartTableCamera(0, &row, nullptr), 1);
        EXPECT_EQ(set->mode, kCameraModeTableFollow);
        EXPECT_EQ(set->priority, 128u);
        EXPECT_EQ(set->followCamera.shotActive, 1);
        EXPECT_EQ(set->activeRequest, nullptr) << "the default shot applies no row";
    }
}

// The same row is refused and then accepted, with just the followed unit's status bit changed in
// between. The row starts because it is asked for a second time.
TEST_F(CameraModeEntriesTest, ARowNeedingTheFollowedUnitsStatusWaitsForIt) {
    CCameraTableRow row = FollowRow(20);
    row.flags |= CCameraTableRow::kFlagNeedsStatus;
    EXPECT_EQ(director->StartTableCamera(0, &row, nullptr), 0);
    unit->status.statusFlags.words[0] |= CUnitStatus::kCameraRows;
    EXPECT_EQ(director->StartTableCamera(0, &row, nullptr), 1);
}

// A unit shot takes two calls. RequestUnitShot checks and stores it and raises the waiting flag;
// StartUnitShot then takes the stored shot and changes the mode.
TEST_F(CameraModeEntriesTest, AUnitShotWaitsForTheTransitionStepAndARepeatIsRecognised) {
    const CUnitMotionShot shot = CCameraDirector::BuildUnitShotRequest(1.5f, partner.get());
    EXPECT_EQ(shot.kind, 1);
    EXPECT_EQ(shot.boneIndex, 6);
    EXPECT_EQ(shot.tall, 0);
    // The flag is read from the unit to be shown, not from the player's own unit, and it refuses
    // the shot before anything is stored.
    partner->stateFlags.words[0] |= CUnit::kStateNoCameraShot;
    EXPECT_EQ(director->RequestUnitShot(0, shot, 132), 0);
    partner->stateFlags.words[0] &= ~CUnit::kStateNoCameraShot;

    ASSERT_EQ(director->RequestUnitShot(0, shot, 132), 1);
    EXPECT_EQ(set->priority, 132u);
    EXPECT_EQ(set->stageShots.unitShot.priority, 132);
    EXPECT_NE(set->flags & CCameraDirector::kFlagUnitShotWaiting, 0u);
    // The shot gave no field of view of its own, so the request step fills it from the camera now
    // in view.
    EXPECT_EQ(set->stageShots.unitShot.values[8], set->followCamera.camera.fieldOfView);

    ASSERT_EQ(director->StartUnitShot(0), 1);
    EXPECT_EQ(set->mode, kCameraModeUnitShot);
    EXPECT_EQ(set->motionCamera.target, partner.get());
    EXPECT_NE(set->motionCamera.flags & CMotionCamera::kLockedTarget, 0) << "a blended shot locks its target";
    // Cleared so that the flags checked next come from the repeated request: it must be marked as
    // handled but must not wait for another start.
    set->flags = 0;
    EXPECT_EQ(director->RequestUnitShot(0, shot, 132), 0) << "the running shot again";
    EXPECT_EQ(set->flags & CCameraDirector::kFlagUnitShotWaiting, 0u);
    EXPECT_NE(set->flags & CCameraDirector::kFlagHandled, 0u);
}

// The call takes no priority argument and uses a fixed 136. A held 136 is still replaced, 137 is
// not, and neither is the 256 of a paired move.
TEST_F(CameraModeEntriesTest, TheBattleCameraMotionTakesPriority136AndNothingAbove) {
    const struct {
        std::uint32_t held;
        int accepted;
    } cases[] = {{137, 0}, {256, 0}, {136, 1}, {128, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        set->mode = kCameraModeFollow;
        set->priority = c.held;
        EXPECT_EQ(director->StartBattleCameraMotion(0, BattleShot()), c.accepted);
        EXPECT_EQ(set->priority, c.accepted != 0 ? 136u : c.held);
        EXPECT_EQ(set->mode, c.accepted != 0 ? kCameraModeBattleMotion : kCameraModeFollow);
    }
    // The last case, held 128, was accepted, so the motion is running and an equal shot counts as
    // a repeat.
    EXPECT_EQ(director->StartBattleCameraMotion(0, BattleShot()), 0) << "the running motion again";
    EXPECT_EQ(set->mode, kCameraModeBattleMotion);
    CUnitMotionShot alone = BattleShot();
    alone.unit = nullptr;
    // Back in follow mode the repeat check can't be the reason for the 0, and the held 136 would
    // let the motion in, so the missing unit is what refuses it.
    set->mode = kCameraModeFollow;
    EXPECT_EQ(director->StartBattleCameraMotion(0, alone), 0) << "no partner";
}

// Starting a battle motion saves the mode it interrupts together with the shot index, pitch and
// yaw, because both modes use the same motion camera. Ending it restores the unit shot from that
// copy.
TEST_F(CameraModeEntriesTest, EndingABattleMotionThatInterruptedAUnitShotResumesTheShot) {
    ASSERT_EQ(director->RequestUnitShot(0, CCameraDirector::BuildUnitShotRequest(0.0f, partner.get()), 132),
              1);
    ASSERT_EQ(director->StartUnitShot(0), 1);
    // Values written by hand to follow through the save: index 2 becomes shotWord, current[2] the
    // pitch and current[0] the yaw.
    set->motionCamera.shotIndex = 2;
    set->motionCamera.current[2] = 0.3f;
    set->motionCamera.current[0] = 4.0f;
    ASSERT_EQ(director->StartBattleCameraMotion(0, BattleShot()), 1);
    EXPECT_EQ(set->savedModes.mode, kCameraModeUnitShot);
    EXPECT_EQ(set->savedModes.shotWord, 2);
    EXPECT_EQ(set->savedModes.pitch, 0.3f);
    EXPECT_EQ(set->savedModes.yaw, 4.0f);

    director->EndBattleCameraMotion(0, 0);
    EXPECT_EQ(set->mode, kCameraModeUnitShot);
    // The set goes back to the default 128 and not to the 132 the unit shot was requested with.
    EXPECT_EQ(set->priority, 128u);
    const CMotionCamera& motion = set->motionCamera;
    EXPECT_EQ(motion.shotIndex, 2);
    // The partner, the target lock and the placed battle eye belong to the battle motion and must
    // not stay on in the resumed shot.
    EXPECT_EQ(motion.partner, nullptr);
    EXPECT_EQ(motion.flags & (CMotionCamera::kLockedTarget | CMotionCamera::kBattleEyePlaced), 0);
}

// The second argument of EndBattleCameraMotion chooses the way back: 0 turns the follow camera to
// the saved yaw, 1 starts the slope timer at 2.
TEST_F(CameraModeEntriesTest, EndingABattleMotionFromFollowModeReturnsToTheFollowCamera) {
    for (const std::int32_t level : {0, 1}) {
        SCOPED_TRACE(level);
        set->mode = kCameraModeFollow;
        set->priority = 128;
        CFollowCamera& follow = set->followCamera;
        follow.slopeTimer = 0.0f;
        // The yaw is written to each of the follow camera's four value arrays, so the save finds
        // 4.0 whichever one it reads.
        for (float* values : {follow.current, follow.smoothed, follow.target, follow.previousTarget})
            values[CFollowCamera::kYaw] = 4.0f;
        ASSERT_EQ(director->StartBattleCameraMotion(0, BattleShot()), 1);
        director->EndBattleCameraMotion(0, level);
        EXPECT_EQ(set->mode, kCameraModeFollow);
        EXPECT_EQ(follow.slopeTimer, level != 0 ? 2.0f : 0.0f);
        // Without a level the follow camera turns back to the saved yaw, wrapped.
        if (level == 0) {
            // 4.0 is more than pi, so it wraps to 4.0 - 6.2831853 = -2.2831853, the same
            // direction.
            EXPECT_NEAR(follow.target[CFollowCamera::kYaw], 4.0f - 6.2831853f, 1e-5f);
        }
    }
}

// The count is limited to the range 0 to 8: 12 becomes 8, so key 7 is the last one taken, and -1
// becomes 0.
TEST_F(CameraModeEntriesTest, APathTakesAtMostEightKeyframesAndMayStartFromTheView) {
    CCameraKeyframeSet keys;
    keys.count = 12;
    keys.startFromView = 1;
    keys.instantReturn = 1;
    // A given start that must be overridden, because startFromView replaces the first key's start
    // with the view shown.
    keys.keys[0].from.eye = {9.0f, 9.0f, 9.0f, 1.0f};
    keys.keys[7].duration = 2.0f;
    // One below the set's default priority of 128, so it is refused; the same keys at 128 are
    // accepted.
    EXPECT_EQ(director->StartPathCamera(0, keys, 127), 0);
    ASSERT_EQ(director->StartPathCamera(0, keys, 128), 1);
    EXPECT_EQ(set->mode, kCameraModePath);
    const CCameraKeyframeSet& path = set->pathCamera.setup;
    EXPECT_EQ(path.count, 8);
    EXPECT_EQ(path.instantReturn, 1);
    EXPECT_EQ(path.keys[7].duration, 2.0f);
    EXPECT_EQ(path.keys[0].from.eye.z, set->followCamera.camera.eye.z) << "the view shown";
    // Unset values in the keys are filled too, from the follow preset and not from the view.
    EXPECT_EQ(path.keys[1].to.fov, set->followCamera.presets[0][CFollowCamera::kFov])
        << "unset: the preset's";
    keys.count = -1;
    // A negative count is no reason to refuse: the call is accepted with an empty path.
    ASSERT_EQ(director->StartPathCamera(0, keys, 128), 1);
    EXPECT_EQ(set->pathCamera.setup.count, 0);
}

// With a motion the event camera plays it. Without one the call still returns 1 but starts the
// default table shot, at priority 128 instead of the 136 that was asked for.
TEST_F(CameraModeEntriesTest, ASettingEventCameraPlaysItsMotionOrFallsBackToTheDefaultShot) {
    const std::vector<std::uint8_t> file = content::WriteMotionA1(content::SampleCameraMotionA1());
    zuno::CMotionData* motion =
        zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
    ASSERT_NE(motion, nullptr);
    CCameraRequest request;
    request.fillFromCamera = 1;
    request.setting.motion = motion;
    // Set by hand so that the start has something to clear: the event camera can't be blending out
    // while it plays a new motion.
    set->blendOutEventCamera = &set->eventCamera;
    ASSERT_EQ(director->StartSettingEventCamera(0, request, 136), 1);
    EXPECT_EQ(set->mode, kCameraModeSettingEvent);
    EXPECT_EQ(set->blendOutEventCamera, nullptr);
    EXPECT_EQ(set->previousMode, kCameraModeFollow);

    request.setting.motion = nullptr;
    // Restored so that 135 is refused for its priority. That check comes before the fallback,
    // which therefore does not start either.
    set->priority = 136;
    EXPECT_EQ(director->StartSettingEventCamera(0, request, 135), 0);
    EXPECT_EQ(director->StartSettingEventCamera(0, request, 136), 1);
    EXPECT_EQ(set->mode, kCameraModeTableFollow) << "no camera data";
    EXPECT_EQ(set->priority, 128u);
    // The test loaded the motion and gives back its own hold on it, after the last call that takes
    // a request.
    motion->Release();
}

// The battle has one player, so player 1 has no camera set and each entry must return 0. The last
// call has a valid player but a null row, which is refused as well.
TEST_F(CameraModeEntriesTest, AnUnknownPlayerHasNoEntries) {
    const CCameraTableRow row = FollowRow(20);
    EXPECT_EQ(director->StartTableCamera(1, &row, nullptr), 0);
    EXPECT_EQ(director->StartDefaultTableShot(1), 0);
    EXPECT_EQ(director->StartUnitShot(1), 0);
    EXPECT_EQ(director->StartTableCamera(0, nullptr, nullptr), 0);
}

// The camera has a different value in each field, so a fill that mixed two of them up would show.
// The slot's own 0.9 and 32 must win over the camera's 0.3 and 8.
TEST(CameraPositionSlotTest, FillingTakesOnlyWhatIsUnset) {
    CGameCamera camera;
    camera.camera.eye = {1.0f, 2.0f, 3.0f, 1.0f};
    camera.camera.target = {4.0f, 5.0f, 6.0f, 1.0f};
    camera.camera.roll = 0.1f;
    camera.camera.extraValue = 0.2f;
    camera.camera.fieldOfView = 0.3f;
    camera.camera.farClip = 9000.0f;
    camera.camera.nearClip = 8.0f;
    CCameraPositionSlot slot;
    slot.fov = 0.9f;
    slot.nearZ = 32.0f;
    slot.FillFromCamera(camera);
    EXPECT_EQ(slot.eye.z, 3.0f);
    EXPECT_EQ(slot.target.x, 4.0f);
    EXPECT_EQ(slot.roll, 0.1f);
    EXPECT_EQ(slot.extraValue, 0.2f);
    EXPECT_EQ(slot.fov, 0.9f);
    EXPECT_EQ(slot.farZ, 9000.0f);
    EXPECT_EQ(slot.nearZ, 32.0f);

    CFollowCamera follow;
    // The fill has to read the preset in force, here row 1. The far distance is not a preset value
    // and comes from the follow camera itself, 7000.
    follow.presetIndex = 1;
    follow.presets[1][CFollowCamera::kRoll] = 0.4f;
    follow.presets[1][CFollowCamera::kFov] = 0.5f;
    follow.camera.farClip = 7000.0f;
    CCameraPositionSlot preset;
    preset.roll = 0.7f;
    preset.FillFromFollowPreset(follow);
    EXPECT_EQ(preset.roll, 0.7f);
    EXPECT_EQ(preset.fov, 0.5f);
    EXPECT_EQ(preset.farZ, 7000.0f);
    EXPECT_EQ(preset.eye.x, 0.0f) << "the eye and target stay";

    CCameraPositionSlot copy = slot;
    EXPECT_TRUE(CCameraPositionSlot::Equals(copy, slot));
    // A difference in the near distance alone, 32 against 33, must be enough to make two slots
    // unequal.
    copy.nearZ = 33.0f;
    EXPECT_FALSE(CCameraPositionSlot::Equals(copy, slot));
}

// A NaN or an infinity in a request counts as not given: the fills replace it as they replace the unset
// encodings, so that it never reaches a camera.
TEST(CameraPositionSlotTest, ValuesThatAreNotFiniteCountAsUnset) {
    CGameCamera camera;
    camera.camera.roll = 0.1f;
    camera.camera.extraValue = 0.2f;
    camera.camera.fieldOfView = 0.3f;
    camera.camera.farClip = 9000.0f;
    camera.camera.nearClip = 8.0f;
    CFollowCamera follow;
    // The loop below writes row 0, which is the row the fills read just as long as it is the one
    // in force.
    ASSERT_EQ(follow.presetIndex, 0);
    // Each channel gets its own value, channel 2 for example 2.5, so a fill from the wrong channel
    // shows. None of them equals the 0.25 used for the given pitch.
    for (int ch = 0; ch < kCameraPoseValueCount; ++ch) follow.presets[0][ch] = 0.5f + static_cast<float>(ch);
    follow.camera.farClip = 7000.0f;
    follow.camera.nearClip = 6.0f;
    // A NaN compares unequal to everything, itself included, so a check against the unset value
    // alone would let it through.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float value : bad) {
        SCOPED_TRACE(value);
        CCameraPositionSlot slot;
        slot.roll = slot.extraValue = slot.fov = slot.farZ = slot.nearZ = value;
        // Copied before the first fill, which replaces the bad values in the slot.
        CCameraPositionSlot preset = slot;
        slot.FillFromCamera(camera);
        EXPECT_EQ(slot.roll, 0.1f);
        EXPECT_EQ(slot.extraValue, 0.2f);
        EXPECT_EQ(slot.fov, 0.3f);
        EXPECT_EQ(slot.farZ, 9000.0f);
        EXPECT_EQ(slot.nearZ, 8.0f);
        preset.FillFromFollowPreset(follow);
        EXPECT_EQ(preset.roll, follow.presets[0][CFollowCamera::kRoll]);
        EXPECT_EQ(preset.extraValue, follow.presets[0][CFollowCamera::kExtra]);
        EXPECT_EQ(preset.fov, follow.presets[0][CFollowCamera::kFov]);
        EXPECT_EQ(preset.farZ, 7000.0f);
        EXPECT_EQ(preset.nearZ, 6.0f);

        float values[kCameraPoseValueCount];
        for (float& v : values) v = value;
        // One finite value among bad ones: it must be kept while its neighbours are replaced from
        // the preset.
        values[CFollowCamera::kPitch] = 0.25f;
        follow.FillUnsetFromPreset(values);
        for (int ch = 0; ch < kCameraPoseValueCount; ++ch) {
            EXPECT_EQ(values[ch], ch == CFollowCamera::kPitch ? 0.25f : follow.presets[0][ch]) << ch;
        }
    }
}

// Layouts 0 and 3 keep the 16:9 aspect, 1.7777778. Layouts 1 and 4 halve it to 0.8888889, and
// layout 2 doubles it to 3.5555556.
TEST(CameraAspectTest, TheViewLayoutHalvesOrDoublesTheWideAspect) {
    const struct {
        std::int32_t layout;
        float aspect;
    } cases[] = {{0, 1.7777778f}, {1, 0.8888889f}, {2, 3.5555556f}, {3, 1.7777778f}, {4, 0.8888889f}};
    auto manager = std::make_unique<CGameSystemManager>();
    for (const auto& c : cases) {
        manager->viewLayout = c.layout;
        EXPECT_FLOAT_EQ(CCameraDirector::AspectForViewLayout(manager.get()), c.aspect) << c.layout;
    }
    // Without a manager there is no layout to read, and the answer is the plain 16:9.
    EXPECT_FLOAT_EQ(CCameraDirector::AspectForViewLayout(nullptr), 1.7777778f);
}

}  // namespace
