/*
 * Drives the camera director's per-player mode machine and checks which mode, priority, blend and
 * request pointers each transition leaves behind. The tests write the state they need straight
 * into player 0's camera set, call one director entry point and read the outcome from the same
 * set. UpdateTransitions decides when a mode ends, ReturnToDefaultCamera does the way back to the
 * follow camera, and UpdatePlayer runs a whole frame with time steps and a stage. State lives on
 * between calls, so the table-driven tests reseed the fields they check before each row, often
 * through ResetPlayerCameras. Seed values such as 5.0 or kCameraModeSpareLine7 differ from what a
 * real change would write, so an untouched field can be told from a written one.
 */
#include <cmath>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "tests/game/camera/camera_battle_fixture.h"

#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_table_row.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/flat_camera_stage.h"

namespace {

using D = CCameraDirector;

// One frame at sixty per second. It is passed for both time steps of UpdatePlayer wherever a test
// does not need to tell them apart.
constexpr float kStep = 1.0f / 60.0f;

// A table row applied to the follow camera: no event camera, no next row.
CCameraTableRow FollowRow(std::uint32_t flags) {
    CCameraTableRow row;
    D::DefaultTableRow(&row);
    // Written after the defaults, so the row carries exactly the flags asked for. Callers keep the
    // returned row in a local, because the set only stores its address.
    row.flags = flags;
    return row;
}

// Adds one active unit, bound to player 0, to the battle fixture. The tests change this unit and
// the set's cameras directly, and a new fixture object per test keeps those changes apart.
class CameraModeMachineTest : public CCameraBattleFixture {
protected:
    void SetUp() override {
        CCameraBattleFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on with a director that may not have been set up.
        if (HasFatalFailure()) return;
        unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        // The fourth component is 1 for a point and 0 for the facing below, which is a direction
        // along +x.
        unit->position = {1000.0f, 0.0f, 2000.0f, 1.0f};
        unit->facing = {1.0f, 0.0f, 0.0f, 0.0f};
        unit->identity.height = 180.0f;
        unit->cameraDistance = 450;
        // Comes last, so that the unit's position, facing, height and camera distance are in place
        // for whatever the reset takes from it.
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
    }
    void TearDown() override {
        // Pad state is reached through a global accessor and outlives the fixture. Without the
        // clear, a button pressed in one test would still be down in the next.
        GetPadState(0).Clear();
        CCameraBattleFixture::TearDown();
    }

    // Destroyed with the fixture object, after TearDown has run, so the unit still exists while
    // the base class tears down.
    std::unique_ptr<CUnit> unit;
    CFlatCameraStage stage;
};

TEST_F(CameraModeMachineTest, SetModeKeepsThePreviousModeOnlyFromTheModesBelowTen) {
    struct SCase {
        ECameraMode from;
        ECameraMode to;
        ECameraMode previous;
    };
    // Stage preset to path stores the stage preset as previous, while setting event to table event
    // leaves the seeded kCameraModeSpareLine7. No row starts from that seed mode, so finding it
    // afterwards means SetMode did not write the field.
    const SCase cases[] = {{kCameraModeStagePreset, kCameraModePath, kCameraModeStagePreset},
                           {kCameraModeSettingEvent, kCameraModeTableEvent, kCameraModeSpareLine7},
                           {kCameraModeFollow, kCameraModeUnitShot, kCameraModeFollow},
                           {kCameraModeStageFocus, kCameraModeSettingEvent, kCameraModeStageFocus},
                           {kCameraModeTableEvent, kCameraModeFollow, kCameraModeSpareLine7},
                           {kCameraModePath, kCameraModeStagePreset, kCameraModeSpareLine7}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        set->mode = c.from;
        set->previousMode = kCameraModeSpareLine7;
        director->SetMode(0, c.to);
        EXPECT_EQ(set->mode, c.to);
        EXPECT_EQ(set->previousMode, c.previous);
    }
}

TEST_F(CameraModeMachineTest, TheReturnToTheFollowCameraBlendsByTheModeThatEnds) {
    // blend: the follow camera's value blend; -1 none (restarted at once); 5 untouched (no re-entry).
    struct SCase {
        ECameraMode mode;
        std::int32_t instant;
        float blend;
    };
    // The stage preset appears twice: with instant 0 it returns over 0.6, with instant 1 the blend
    // is dropped and -1 is left. The setting event's 0.0 is a third outcome, a re-entry blend that
    // is started but has no length.
    const SCase cases[] = {
        {kCameraModeUnitShot, 0, 0.25f},    {kCameraModeBattleMotion, 0, 0.25f},
        {kCameraModeStagePreset, 0, 0.6f},  {kCameraModeSpareLine5, 0, 0.6f},
        {kCameraModeStageLine, 0, 0.6f},    {kCameraModeStageFocus, 0, 0.6f},
        {kCameraModePath, 0, 0.25f},        {kCameraModeTableEvent, 0, 0.25f},
        {kCameraModeSettingEvent, 0, 0.0f}, {kCameraModeStagePreset, 1, -1.0f},
        {kCameraModeStageFollow, 0, 5.0f},  {kCameraModeFollow, 0, 5.0f},
        {kCameraModeTableFollow, 0, 5.0f},
    };
    CUnit focus;
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " instant " << c.instant);
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
        CFollowCamera& follow = set->followCamera;
        // No expected blend is 5 except where nothing may be started, so a 5 that survives shows
        // the follow camera was not re-entered.
        follow.blendDuration = 5.0f;
        follow.blendRemaining = 5.0f;
        follow.presetIndex = 1;
        const CCameraTableRow row = FollowRow(0);
        // The set holds the address of a row that lives for one pass only. The return has to null
        // both pointers, as checked below, or they would outlast the row.
        set->activeRequest = set->appliedRequest = &row;
        set->mode = c.mode;
        set->priority = 200;
        set->flags = D::kFlagOtherUnit;
        set->lastFrameMode = c.mode;

        // The last argument lets the priority fall from 200 to 128; with 0 it would be kept, as
        // the next test shows. The focus unit becomes the follow camera's override unit in every
        // row, even where no blend starts.
        director->ReturnToDefaultCamera(0, c.instant, &focus, 1);
        EXPECT_EQ(set->mode, kCameraModeFollow);
        EXPECT_EQ(set->priority, 128u);
        EXPECT_EQ(set->lastFrameMode, kCameraModeNone);
        EXPECT_EQ(set->activeRequest, nullptr);
        EXPECT_EQ(set->appliedRequest, nullptr);
        EXPECT_EQ(set->flags & D::kFlagOtherUnit, 0u);
        EXPECT_EQ(follow.overrideUnit, &focus);
        // The stage follow mode is the odd one: its blend stays untouched at 5, yet its preset
        // goes back to 0. Only the follow and table follow modes keep preset 1.
        EXPECT_EQ(follow.presetIndex,
                  c.mode == kCameraModeFollow || c.mode == kCameraModeTableFollow ? 1 : 0);
        EXPECT_FLOAT_EQ(follow.blendRemaining, c.blend);
        // Picks the rows that started a blend, 0.0 included, and skips both -1 and the untouched
        // 5. A started blend has its full duration still remaining and runs from stored values.
        if (c.blend >= 0.0f && c.blend < 5.0f) {
            EXPECT_FLOAT_EQ(follow.blendDuration, c.blend);
            EXPECT_EQ(follow.blendFromValues, 1);
        }
    }
}

TEST_F(CameraModeMachineTest, TheReturnKeepsThePriorityWhenAskedAndWaitsForAPendingFollowUpAction) {
    set->mode = kCameraModeStageLine;
    set->priority = 131;
    // The final 0 asks to keep the priority, so 131 survives although the mode changes.
    director->ReturnToDefaultCamera(0, 0, nullptr, 0);
    EXPECT_EQ(set->mode, kCameraModeFollow);
    EXPECT_EQ(set->priority, 131u);

    for (const ECameraMode mode : {kCameraModePath, kCameraModeTableEvent}) {
        SCOPED_TRACE(mode);
        set->mode = mode;
        // While an action is pending, the return from a path or table event is refused and the
        // mode stays. The same call goes through once the field holds kNoFollowUpAction again.
        unit->pendingFollowUpAction = 12;
        director->ReturnToDefaultCamera(0, 0, nullptr, 1);
        EXPECT_EQ(set->mode, mode) << "the unit's next action takes the view over";
        unit->pendingFollowUpAction = CUnit::kNoFollowUpAction;
        director->ReturnToDefaultCamera(0, 0, nullptr, 1);
        EXPECT_EQ(set->mode, kCameraModeFollow);
    }
}

TEST_F(CameraModeMachineTest, AStageModeLivesWhileItsRequestRepeatsAndReturnsTheFrameAfter) {
    // Frame by frame: whether the stage repeated its request (the entries set flag 0x40), the mode after the
    // transition step and the follow camera's blend.
    struct SFrame {
        bool requested;
        ECameraMode mode;
        std::uint32_t priority;
    };
    for (const ECameraMode stageMode :
         {kCameraModeStagePreset, kCameraModeStageLine, kCameraModeStageFocus}) {
        SCOPED_TRACE(stageMode);
        set->mode = stageMode;
        set->priority = 130;
        // Two requested frames hold the mode at priority 130. The first frame without a request
        // already returns to the follow camera at 128, and the one after it changes nothing more.
        const SFrame frames[] = {{true, stageMode, 130},
                                 {true, stageMode, 130},
                                 {false, kCameraModeFollow, 128},
                                 {false, kCameraModeFollow, 128}};
        for (const SFrame& f : frames) {
            // Raised before the step, in place of the stage's request. UpdateTransitions consumes
            // the flag, so one request keeps the mode alive for one step and has to be repeated
            // each frame.
            if (f.requested) set->flags |= D::kFlagHandled;
            director->UpdateTransitions(0);
            EXPECT_EQ(set->mode, f.mode);
            EXPECT_EQ(set->priority, f.priority);
            EXPECT_EQ(set->flags & D::kFlagHandled, 0u) << "cleared every frame";
        }
        EXPECT_FLOAT_EQ(set->followCamera.blendDuration, 0.6f);
    }
}

TEST_F(CameraModeMachineTest, AnEventCameraEndsByItsBlendItsEndOrAnEndRequestUnlessItsRowHoldsTheView) {
    struct SCase {
        const char* name;
        float endBlend;
        float time;
        std::uint32_t rowFlags;
        std::uint32_t setFlags;
        std::uint32_t eventFlags;
        ECameraMode mode;
        bool blendingOut;
        // -1: no re-entry blend; else the follow camera's blend.
        float blend;
    };
    // The end time is 2.0 in each row. A closing blend of 0.5 therefore begins at 1.5: time 1.0 is
    // still playing, time 1.6 is inside the blend and returns early. With no closing blend the
    // camera runs to 2.0 and the follow camera blends in over 0.25 instead. Row flag 0x10 keeps
    // the mode in both rows that carry it, against the end of the camera and against an end
    // request.
    const SCase cases[] = {
        {"playing", 0.5f, 1.0f, 0, 0, 0, kCameraModeTableEvent, false, 5.0f},
        {"in its closing blend: a blended return", 0.5f, 1.6f, 0, 0, 0, kCameraModeFollow, true, -1.0f},
        {"no closing blend: it ends at its end", 0.0f, 2.0f, 0, 0, 0, kCameraModeFollow, false, 0.25f},
        {"ended with an instant return", 0.0f, 2.0f, 0, 0, CEventCamera::kInstantReturn, kCameraModeFollow,
         false, -1.0f},
        {"ended, the row holds the view", 0.0f, 2.0f, 0x10, 0, 0, kCameraModeTableEvent, false, 5.0f},
        {"an end request does not release a held view", 0.0f, 1.0f, 0x10, D::kFlagEndRequest, 0,
         kCameraModeTableEvent, false, 5.0f},
        {"an end request", 0.0f, 1.0f, 0, D::kFlagEndRequest, 0, kCameraModeFollow, false, 0.25f},
        {"an instant end request", 0.0f, 1.0f, 0, D::kFlagEndRequest | D::kFlagInstant, 0, kCameraModeFollow,
         false, -1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
        set->followCamera.blendRemaining = 5.0f;
        // The closing-blend row leaves this pointer set, so it is cleared by hand for the rows
        // that follow.
        set->blendOutEventCamera = nullptr;
        CEventCamera& event = set->eventCamera;
        event.endBlend.time = c.endBlend;
        event.time = c.time;
        event.endTime = 2.0f;
        event.flags = c.eventFlags;
        const CCameraTableRow row = FollowRow(c.rowFlags);
        set->activeRequest = set->appliedRequest = &row;
        set->mode = kCameraModeTableEvent;
        // Overwrites the whole flag word, so a blending-out flag from the previous row cannot leak
        // into this one.
        set->flags = c.setFlags;
        director->UpdateTransitions(0);
        EXPECT_EQ(set->mode, c.mode);
        // During a closing blend the outgoing event camera is remembered and the follow camera
        // restarts at once with -1. The blend belongs to one side only, never to both.
        EXPECT_EQ(set->blendOutEventCamera, c.blendingOut ? &event : nullptr);
        EXPECT_EQ((set->flags & D::kFlagBlendingOut) != 0, c.blendingOut);
        EXPECT_FLOAT_EQ(set->followCamera.blendRemaining, c.blend);
        // The rows that hold the view keep their requests, so the pointers are dropped here before
        // the local row goes out of scope.
        set->activeRequest = set->appliedRequest = nullptr;
    }
}

TEST_F(CameraModeMachineTest, APathLivesUntilItFinishesThenReturnsInstantWhenItAsks) {
    for (const std::int32_t instantReturn : {0, 1}) {
        SCOPED_TRACE(instantReturn);
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
        set->mode = kCameraModePath;
        set->pathCamera.finished = 0;
        set->pathCamera.clock = 0.0f;
        set->pathCamera.duration = 1.0f;
        set->pathCamera.instantReturn = instantReturn;
        director->UpdateTransitions(0);
        EXPECT_EQ(set->mode, kCameraModePath);
        // UpdateTransitions takes no time step, so the path cannot run out by itself here; the
        // test ends it by writing the flag.
        set->pathCamera.finished = 1;
        director->UpdateTransitions(0);
        EXPECT_EQ(set->mode, kCameraModeFollow);
        // An instant return leaves -1, otherwise the path's usual 0.25 is started.
        EXPECT_FLOAT_EQ(set->followCamera.blendRemaining, instantReturn != 0 ? -1.0f : 0.25f);
    }
}

TEST_F(CameraModeMachineTest, AFollowModeQueueIsClearedUnlessStartedTheSameFrame) {
    // Three requests with the read index at 0, so the queue still has entries to read when the
    // step empties it.
    set->requestCount = 3;
    set->requestReadIndex = 0;
    director->UpdateTransitions(0);
    EXPECT_EQ(set->requestCount, 0);
    EXPECT_FALSE(director->HasPendingCameraRequest(0));
}

TEST_F(CameraModeMachineTest, AHandOverMoveOrAPostedShotStartsAUnitShotOfThatUnit) {
    // Linked units: an inactive one of the best score, two active ones of an equal score, a negative one.
    CUnit linked[4];
    const std::int32_t scores[] = {9, 3, 3, -1};
    for (int i = 0; i < 4; ++i) {
        linked[i].position = {1500.0f, 0.0f, 2500.0f + 100.0f * static_cast<float>(i), 1.0f};
        linked[i].identity.height = 180.0f;
        if (i != 0) linked[i].status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit->linkedUnits[i] = &linked[i];
        unit->linkedScores[i] = scores[i];
    }
    // linked[0] has the best score, 9, but is inactive and is passed over. linked[1] and linked[2]
    // tie at 3, and the earlier one wins.
    EXPECT_EQ(unit->GetTopLinkedUnit(), &linked[1]) << "the first active unit of the highest score";

    CUnit posted;
    posted.position = {500.0f, 0.0f, 2500.0f, 1.0f};
    // Height 400 makes the shot count as tall, while the linked units at 180 do not. This unit is
    // never marked active, and a posted shot is taken all the same.
    posted.identity.height = 400.0f;
    struct SCase {
        const char* name;
        std::int16_t actionKind;
        CUnit* shotUnit;
        const CUnit* target;
        std::int32_t tall;
    };
    const SCase cases[] = {
        {"the hand-over move", CUnit::kActionHandsCamera, nullptr, &linked[1], 0},
        {"a shot posted on the unit", 0, &posted, &posted, 1},
        {"neither", 0, nullptr, nullptr, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
        set->mode = kCameraModeFollow;
        set->priority = 128;
        unit->actionKind = c.actionKind;
        // Both triggers are written in every row, because the unit is shared by the whole loop and
        // a kind left over from the first row would start another shot.
        unit->shotUnit = c.shotUnit;
        director->UpdateTransitions(0);
        EXPECT_EQ(unit->shotUnit, nullptr) << "the camera takes the posted shot";
        EXPECT_EQ(set->mode, c.target != nullptr ? kCameraModeUnitShot : kCameraModeFollow);
        if (c.target == nullptr) continue;
        // A unit shot raises the priority from 128 to 132.
        EXPECT_EQ(set->priority, 132u);
        EXPECT_EQ(set->motionCamera.target, c.target);
        EXPECT_EQ(set->stageShots.unitShot.tall, c.tall);
        // A posted shot blends in over 1.5, while the hand-over move cuts to its target with 0.
        EXPECT_EQ(set->stageShots.unitShot.blendTime, c.shotUnit != nullptr ? 1.5f : 0.0f);
        EXPECT_EQ(set->flags & D::kFlagUnitShotWaiting, 0u);
    }
    unit->actionKind = 0;
}

TEST_F(CameraModeMachineTest, ACameraRowOfTheUnitOrHandedOverOnceDrivesTheViewUntilItGoes) {
    CUnit other;
    other.position = {1200.0f, 0.0f, 2000.0f, 1.0f};
    other.identity.height = 180.0f;
    // Per frame: the row handed over (or none), and the mode and applied row after the transition step.
    struct SCase {
        const char* name;
        std::uint32_t rowFlags;
        bool unitTakesRows;
        ECameraMode firstMode;
        ECameraMode secondMode;
    };
    const SCase cases[] = {
        // The row goes away on the next frame: a unit that takes rows returns to the follow camera.
        {"the unit takes rows", 0, true, kCameraModeTableFollow, kCameraModeFollow},
        // Otherwise the shot runs on.
        {"the unit does not take rows", 0, false, kCameraModeTableFollow, kCameraModeTableFollow},
        {"a disabled row is none", 0x4000000, true, kCameraModeFollow, kCameraModeFollow},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        director->ResetPlayerCameras(0, unit.get(), 16.0f / 9.0f, nullptr);
        set->mode = kCameraModeFollow;
        set->priority = 128;
        // The row's unit is the one the follow camera then follows, and so the player's view's unit.
        other.cameraRowFlags = c.unitTakesRows ? CUnit::kFlagActionCameraRows : 0u;
        CCameraTableRow row = FollowRow(c.rowFlags);
        row.duration = 2.0f;
        row.hold = 0.0f;
        row.returnTime = 0.25f;
        // Handed over a single time. The first step takes the row and clears the secondary target,
        // so the second step finds no row and shows what happens when it goes away.
        director->SetSecondaryTarget(0, &other, &row);
        director->UpdateTransitions(0);
        EXPECT_EQ(set->secondaryTargetUnit, nullptr) << "used once";
        EXPECT_EQ(set->mode, c.firstMode);
        EXPECT_EQ(set->appliedRequest, c.firstMode == kCameraModeTableFollow ? &row : nullptr);
        // With no new row, a unit that takes camera rows drops back to the follow camera. For a
        // unit that does not, the missing row means nothing, so the mode and the applied row stay.
        director->UpdateTransitions(0);
        EXPECT_EQ(set->mode, c.secondMode);
        EXPECT_EQ(set->appliedRequest, c.secondMode == kCameraModeTableFollow ? &row : nullptr);
        // An instant return clears the applied request, which in the middle case still points at
        // this pass's row.
        director->ReturnToDefaultCamera(0, 1, nullptr, 1);
    }
}

TEST_F(CameraModeMachineTest, HoldsPlayerFollowsTheRowAndOutlastsItByTheReturnBlend) {
    struct SCase {
        const char* name;
        std::uint32_t rowFlags;
        std::int32_t before;
        ECameraMode mode;
        float blendRemaining;
        std::int32_t after;
    };
    // Once set, the hold survives the end of its row only while the follow camera's return blend
    // is still running. In the last case 0.3 of the blend is left, but the mode is no longer the
    // follow one and the hold ends anyway.
    const SCase cases[] = {
        {"a holding row", 0x800000, 0, kCameraModeTableFollow, -1.0f, 1},
        {"the return blend runs", 0, 1, kCameraModeFollow, 0.3f, 1},
        {"the return blend has run", 0, 1, kCameraModeFollow, -0.1f, 0},
        {"another mode", 0, 1, kCameraModeStagePreset, 0.3f, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CCameraTableRow row = FollowRow(c.rowFlags);
        set->activeRequest = set->appliedRequest = c.rowFlags != 0 ? &row : nullptr;
        set->holdsPlayer = c.before;
        set->mode = c.mode;
        // The stage or the row keeps the mode alive this frame.
        set->flags = D::kFlagHandled;
        set->followCamera.blendDuration = 0.6f;
        // Seeded one step too high, since the update takes kStep off the blend. The hold is then
        // judged at the row's own value: 0.3 still running, -0.1 finished.
        set->followCamera.blendRemaining = c.blendRemaining + kStep;
        if (c.mode == kCameraModeTableFollow) {
            // The table follow mode needs a running shot to stay alive, and a duration of 10
            // cannot run out within one step of a sixtieth.
            set->followCamera.shotActive = 1;
            set->followCamera.shotDuration = 10.0f;
        }
        director->UpdatePlayer(0, kStep, kStep, &stage);
        EXPECT_EQ(set->holdsPlayer, c.after);
        EXPECT_EQ(set->lastFrameMode, c.mode);
        set->activeRequest = set->appliedRequest = nullptr;
        // Stops the ten-second shot so that it does not run on into the rows that follow.
        set->followCamera.ResetShot();
    }
}

TEST_F(CameraModeMachineTest, TheFarDistanceBlendsByTheBattleStepIntoEveryCamera) {
    set->farStart = 25000.0f;
    set->farTarget = 45000.0f;
    set->farBlend = 0.5f;
    set->eventCamera.camera.farClip = 123.0f;
    // The two steps differ on purpose. The battle step gives 0.5 + 0.25 = 0.75 and a far distance
    // of 25000 + 0.75 * 20000 = 40000; the other step would only have moved the blend by a
    // sixtieth.
    director->UpdatePlayer(0, 0.25f, kStep, &stage);
    EXPECT_FLOAT_EQ(set->farBlend, 0.75f);
    EXPECT_FLOAT_EQ(set->farCurrent, 40000.0f);
    // The casts give the list a single element type, which a braced list in a range-based loop
    // needs.
    for (const CGameCamera* camera : {static_cast<const CGameCamera*>(&set->followCamera),
                                      static_cast<const CGameCamera*>(&set->motionCamera),
                                      static_cast<const CGameCamera*>(&set->lineCamera),
                                      static_cast<const CGameCamera*>(&set->pathCamera)})
        EXPECT_FLOAT_EQ(camera->camera.farClip, 40000.0f);
    EXPECT_EQ(set->eventCamera.camera.farClip, 123.0f) << "an event camera without a unit keeps its far";

    // The event camera of a unit takes it, unless the unit is in a paired move.
    set->eventCamera.unit = unit.get();
    // 0.75 + 0.5 would be 1.25; the blend stops at 1, so the far distance lands on the target of
    // 45000 and does not overshoot.
    director->UpdatePlayer(0, 0.5f, kStep, &stage);
    EXPECT_EQ(set->farBlend, 1.0f);
    EXPECT_EQ(set->eventCamera.camera.farClip, 45000.0f);
    unit->pairedMove = 1;
    // The blend is already at 1, so the new target applies in full on the next update. The follow
    // camera moves to 30000 while the event camera of the paired unit keeps its old 45000.
    set->farTarget = 30000.0f;
    director->UpdatePlayer(0, 0.5f, kStep, &stage);
    EXPECT_EQ(set->followCamera.camera.farClip, 30000.0f);
    EXPECT_EQ(set->eventCamera.camera.farClip, 45000.0f);
    set->eventCamera.unit = nullptr;
}

TEST_F(CameraModeMachineTest, TheUpdateRebuildsTheActiveCameraAndKeepsTheEyeAboveTheGround) {
    CFollowCamera& follow = set->followCamera;
    // Marked by hand, so that a cleared flag afterwards shows that the update rebuilt the view.
    follow.camera.viewDirty = 1;
    director->UpdatePlayer(0, kStep, kStep, &stage);
    EXPECT_EQ(follow.camera.viewDirty, 0);
    EXPECT_GE(follow.camera.eye.y, 64.0f);
    // No camera set: nothing runs.
    GetBattleManager()->cameraSet[0] = CBattleManager::kNone;
    // The first update cleared the flag, so it is raised again. Finding it still set shows that
    // the update left before it reached the camera.
    follow.camera.viewDirty = 1;
    director->UpdatePlayer(0, kStep, kStep, &stage);
    EXPECT_EQ(follow.camera.viewDirty, 1);
}

TEST_F(CameraModeMachineTest, BindingAUnitSnapsBehindItOrTurnsThereByItsOwnSmoothing) {
    CUnit other;
    other.position = {0.0f, 0.0f, 0.0f, 1.0f};
    // Facing along -z gives a yaw of half a turn, where plus and minus pi are the same direction.
    // The checks therefore compare the absolute value.
    other.facing = {0.0f, 0.0f, -1.0f, 0.0f};
    other.identity.height = 180.0f;
    other.cameraDistance = 600;
    CFollowCamera& follow = set->followCamera;

    director->BindPlayerUnit(0, &other, 1);
    EXPECT_EQ(follow.unit, &other);
    EXPECT_EQ(set->motionCamera.unit, &other);
    // A snap has to write all four copies. If only the target changed, the smoothing would still
    // carry the camera over from the old place.
    for (const float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
        EXPECT_FLOAT_EQ(std::fabs(copy[CFollowCamera::kYaw]), 3.14159265f) << "behind the unit's facing";
        EXPECT_EQ(copy[CFollowCamera::kDistance], 600.0f);
    }
    // The eye sits 600 away, pitched by 0.17453292 radians, which is 10 degrees. The horizontal
    // part is about 590.9, on the +z side, behind a unit that faces -z.
    EXPECT_NEAR(follow.camera.eye.z - follow.camera.target.z, 600.0f * std::cos(0.17453292f), 1.0f);

    // Without snap only the targets move; the yaw aims along the present view.
    const float currentDistance = follow.current[CFollowCamera::kDistance];
    other.cameraDistance = 900;
    director->BindPlayerUnit(0, &other, 0);
    EXPECT_EQ(follow.target[CFollowCamera::kDistance], 900.0f);
    EXPECT_EQ(follow.current[CFollowCamera::kDistance], currentDistance);
    // Wrapped before comparing, because two yaws close to plus and minus pi differ by a full turn
    // as numbers yet aim the same way.
    EXPECT_NEAR(WrapCameraAngle(follow.target[CFollowCamera::kYaw] - follow.GetViewYaw()), 0.0f, 1e-5f);

    // A null unit is accepted and unbinds the follow camera, which then no longer points at the
    // local unit.
    director->BindPlayerUnit(0, nullptr, 0);
    EXPECT_EQ(follow.unit, nullptr);
}

TEST_F(CameraModeMachineTest, TheResetButtonRecentresTheFollowCameraAndHastensAUnitShotsBlend) {
    CBattleManager* battle = GetBattleManager();
    battle->cameraResetMask[0] = kPadR3;
    CFollowCamera& follow = set->followCamera;
    // Recentring has to be allowed before the button can ask for it. The asked flag starts
    // cleared, so that only the button press can set it.
    follow.flags |= CFollowCamera::kFlagRecentreAllowed;
    follow.flags &= ~CFollowCamera::kFlagRecentreAsked;
    // With no button pressed the call has to leave the request flag alone.
    director->HandlePlayerInput(0, kStep);
    EXPECT_EQ(follow.flags & CFollowCamera::kFlagRecentreAsked, 0u);
    GetPadState(0).pressed = kPadR3;
    director->HandlePlayerInput(0, kStep);
    EXPECT_NE(follow.flags & CFollowCamera::kFlagRecentreAsked, 0u);
    EXPECT_NE(follow.flags & CFollowCamera::kFlagRecentring, 0u);

    set->mode = kCameraModeUnitShot;
    set->motionCamera.blendTime = 0.0f;
    GetPadState(0).held = kPadR3;
    director->HandlePlayerInput(0, kStep);
    // A single step of a sixtieth moves the blend time from 0 to 0.1, well beyond the step itself.
    EXPECT_FLOAT_EQ(set->motionCamera.blendTime, 0.1f);
    // Other modes take no input.
    set->mode = kCameraModePath;
    // The pad still has the button both pressed and held, so a blend time that stays 0 comes from
    // the mode and not from missing input.
    set->motionCamera.blendTime = 0.0f;
    director->HandlePlayerInput(0, kStep);
    EXPECT_EQ(set->motionCamera.blendTime, 0.0f);
}

TEST_F(CameraModeMachineTest, ResettingAModelsViewFadeShowsItInThatViewOnly) {
    CModelInstance instance;
    std::uint32_t parity = 0;
    // The instance keeps a pointer to this local. The value stays 0, so flags written through
    // CurrentHalf are read back from the same half.
    instance.parity = &parity;
    for (const std::int32_t view : {0, 1}) {
        SCOPED_TRACE(view);
        // Both views start out alike with a budget of 0.25, so the view that was not reset can be
        // checked for staying unchanged.
        for (SModelViewFade& fade : instance.fades) fade = {0.5f, 0.25f, 0.0f, 0, 0, 1, 0};
        // 0x3000 is 0x1000 and 0x2000 together, one bit for each view. Resetting view 0 clears
        // 0x1000 and leaves 0x2000; view 1 does the reverse.
        instance.CurrentHalf().flags = 0x3000;
        D::ResetModelViewFade(&instance, view);
        const SModelViewFade& fade = instance.fades[view];
        EXPECT_EQ(fade.budgetFadingOut, 0);
        EXPECT_EQ(fade.budgetFadingIn, 1);
        EXPECT_EQ(fade.budget, 1.0f);
        EXPECT_EQ(fade.timer, 2.0f);
        EXPECT_EQ(instance.fades[1 - view].budget, 0.25f);
        EXPECT_EQ(instance.CurrentHalf().flags, view == 0 ? 0x2000u : 0x1000u);
    }
    // A null instance and a view index past the two used above have to be ignored. There is
    // nothing to compare; returning normally is the result.
    D::ResetModelViewFade(nullptr, 0);
    D::ResetModelViewFade(&instance, 2);
}

}  // namespace
