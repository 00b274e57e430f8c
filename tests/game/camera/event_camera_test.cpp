/*
 * Plays short generated camera motions through CEventCamera and compares the resulting view with
 * values worked out by hand. The fixture loads two motions from memory into a small heap, one with
 * the eye behind the target and one in front, and prepares a unit for the camera to follow. A test
 * fills a setting, usually from Placed, calls Start and then Update with a scaled and an unscaled
 * step, and reads the camera's view, clock and flags. The application's time settings are global,
 * so they are saved and put back around each test.
 */
#include "game/camera/event_camera.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_data.h"
#include "game/camera/path_camera.h"
#include "game/camera/unit_model.h"
#include "game/unit/unit.h"
#include "tools/content/pool_file_writer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A camera motion of 30 frames at 30 a second (1 s): the eye slides from x 0 to 100 at height 50 and depth
// eyeZ, looking at (0, 50, 0); roll 0, field of view 0.8 (and extra value 7 for kind 102).
std::vector<std::uint8_t> CameraMotion(std::uint32_t kind, float eyeZ) {
    // A curve is one cubic piece with the constant term last, so a value in the fourth place and
    // zeros elsewhere stays the same for the whole second.
    const auto constant = [](float value) {
        return content::SMotionA1Curve{{{0.0f, 0.0f, 0.0f, value}}, {1.0f}};
    };
    content::SMotionA1 motion = content::MotionA1Head(1.0f, 30);
    // The order is fixed: eye x, y, z, target x, y, z, roll, field of view. The first curve has
    // 100 in the linear place, so eye x is 100 x t, and at 0.25 s it is 25.
    std::vector<content::SMotionA1Curve> curves = {
        content::SMotionA1Curve{{{0.0f, 0.0f, 100.0f, 0.0f}}, {1.0f}},
        constant(50.0f),
        constant(eyeZ),
        constant(0.0f),
        constant(50.0f),
        constant(0.0f),
        constant(0.0f),
        constant(0.8f)};
    // The extra kind reads a ninth curve, so it is added only for that kind; the track's kind and
    // its number of curves have to agree.
    if (kind == zuno::kMotionA1CameraExtraKind) curves.push_back(constant(7.0f));
    motion.tracks = {{{0, kind, curves}}};
    return content::WriteMotionA1(motion);
}

class EventCameraTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // The heap runs on the fixture's own buffer of 65536 bytes, which lets TearDown check that
        // not one byte is left in use.
        heap.Setup(buffer.get(), kHeap, 16);
        file = CameraMotion(GetParam(), -300.0f);
        motion = zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
        ASSERT_NE(motion, nullptr);
        frontFile = CameraMotion(GetParam(), 300.0f);
        front = zuno::LoadMotionDataFromMemory(frontFile.data(), static_cast<std::uint32_t>(frontFile.size()),
                                               &heap);
        ASSERT_NE(front, nullptr);
        savedStep = GetApplication().stepSeconds;
        savedRate = GetApplication().frameRateMode;
        // With the global step at 0, time passes only through the steps a test hands to Update.
        GetApplication().stepSeconds = 0.0f;
        // Needed by the tests that follow the unit: a unit that isn't active stops the camera.
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit->position = {1000.0f, 20.0f, 2000.0f, 1.0f};
        // The position is at height 20 and the base position at 0, so a test can tell which of the
        // two gave the frame its height.
        unit->basePosition = {1000.0f, 0.0f, 2000.0f, 1.0f};
        unit->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->identity.scale = 1.0f;
    }
    void TearDown() override {
        GetApplication().stepSeconds = savedStep;
        GetApplication().frameRateMode = savedRate;
        // Both motions live in the heap, so they are released before its use is checked. The null
        // checks cover a SetUp that stopped at a failed assert.
        if (motion != nullptr) motion->Release();
        if (front != nullptr) front->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // A setting of the motion in the identity frame, with no unit.
    CCameraSetting Placed() const {
        CCameraSetting setting;
        setting.Reset();
        setting.motion = motion;
        // Reset is followed by an explicit identity, so the motion's coordinates are world
        // coordinates until a test moves the placement.
        for (int i = 0; i < 4; ++i) setting.placement.m[i][i] = 1.0f;
        return setting;
    }

    static constexpr std::int64_t kHeap = 1 << 16;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    std::vector<std::uint8_t> file;
    zuno::CMotionData* motion = nullptr;
    // The same motion with its eye in front of the target.
    std::vector<std::uint8_t> frontFile;
    zuno::CMotionData* front = nullptr;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    float savedStep = 0.0f;
    std::int32_t savedRate = 0;
};

TEST_P(EventCameraTest, StartTakesTheSettingsClipRangeEndTimeAndSwitches) {
    CEventCamera camera;
    CCameraSetting setting = Placed();
    // A setting without a motion is refused with 0, so callers can tell that no camera was
    // started.
    setting.motion = nullptr;
    EXPECT_EQ(camera.Start(setting), 0) << "nothing to play";

    const struct {
        float endTime;
        float nearZ;
        std::int32_t role;
        float wantEnd;
        float wantNear;
        float wantFar;
    } cases[] = {
        {-1.0f, 16.0f, 0, 1.0f, 32.0f, 45000.0f},  // the whole motion; near at least 32
        {0.5f, 40.0f, 0, 0.5f, 40.0f, 45000.0f},
        {5.0f, 16.0f, 0, 1.0f, 32.0f, 45000.0f},    // cut to the length
        {NAN, 16.0f, 0, 1.0f, 32.0f, 45000.0f},     // not a number: not given
        {-1.0f, 16.0f, 11, 1.0f, 64.0f, 10000.0f},  // the paired role's close shot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endTime << " role " << c.role);
        setting = Placed();
        setting.endTime = c.endTime;
        setting.nearZ = c.nearZ;
        // Written for each case, since the unit is shared by the loop and role 11 would otherwise
        // carry over. That role overrides the clip range: the requested 16 becomes 64, not the
        // usual minimum of 32, and the far plane comes in to 10000.
        unit->pairedRole = c.role;
        setting.unit = unit.get();
        ASSERT_EQ(camera.Start(setting), 1);
        // An end time counts only if it is a number and not negative, and it is cut to the
        // motion's 1 s. So 0.5 stays, 5 becomes 1, and -1 and NaN both mean the full length.
        EXPECT_NEAR(camera.endTime, c.wantEnd, 1e-4f);
        EXPECT_FLOAT_EQ(camera.nearZ, c.wantNear);
        EXPECT_FLOAT_EQ(camera.farZ, c.wantFar);
        // Naming a unit is enough to turn on both switches; the setting asks for neither.
        EXPECT_EQ(camera.flags, CEventCamera::kFollowUnit | CEventCamera::kGroundOrigin);
    }
}

TEST_P(EventCameraTest, TheMotionPlaysInTheFrameToItsEnd) {
    CEventCamera camera;
    CCameraSetting setting = Placed();
    setting.placement.m[3][0] = 1000.0f;
    ASSERT_EQ(camera.Start(setting), 1);
    camera.Update(0.25f, 0.25f);
    // At 0.25 s the motion's eye x is 25, and the frame's origin adds 1000. The target stays at
    // 1000, because its own x is 0.
    EXPECT_NEAR(camera.camera.eye.x, 1025.0f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.camera.eye.y, 50.0f);
    EXPECT_FLOAT_EQ(camera.camera.eye.z, -300.0f);
    EXPECT_FLOAT_EQ(camera.camera.target.x, 1000.0f);
    EXPECT_FLOAT_EQ(camera.camera.fieldOfView, 0.8f);
    EXPECT_FLOAT_EQ(camera.camera.nearClip, 32.0f);
    EXPECT_EQ(camera.flags & CEventCamera::kReachedEnd, 0u);
    // Takes the clock from 0.25 past the end. The time is held at 1 s, so eye x is 1000 + 100 and
    // doesn't run on to 1125.
    camera.Update(1.0f, 1.0f);
    EXPECT_NE(camera.flags & CEventCamera::kReachedEnd, 0u);
    EXPECT_NEAR(camera.camera.eye.x, 1100.0f, 1e-2f);
    camera.Update(1.0f, 1.0f);
    EXPECT_EQ(camera.flags & CEventCamera::kReachedEnd, 0u) << "set only on the frame it is reached";
    EXPECT_NEAR(camera.camera.eye.x, 1100.0f, 1e-2f) << "the last frame holds";

    // Relative to its target, the motion's eye is taken from its own target and the target is the origin.
    setting.relativeToMotionStart = 1;
    camera.Start(setting);
    camera.Update(0.5f, 0.5f);
    EXPECT_NEAR(camera.camera.eye.x, 1050.0f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.camera.eye.y, 0.0f);
    EXPECT_FLOAT_EQ(camera.camera.target.x, 1000.0f);
    EXPECT_FLOAT_EQ(camera.camera.target.y, 0.0f);
}

TEST_P(EventCameraTest, AFixedFrameIsCountedAtTheGamesFrameRate) {
    const struct {
        std::int32_t rate;
        float eyeX;
    } cases[] = {{CApplication::kFrameRate60, 50.0f}, {CApplication::kFrameRate30, 100.0f}};
    for (const auto& c : cases) {
        GetApplication().frameRateMode = c.rate;
        CEventCamera camera;
        CCameraSetting setting = Placed();
        // Frame 30 is 0.5 s at 60 frames a second, where eye x is 50, and 1 s at 30, where it is
        // 100. The step given to Update has no effect on the result.
        setting.fixedFrame = 30.0f;
        camera.Start(setting);
        camera.Update(kFrame, kFrame);
        EXPECT_NEAR(camera.camera.eye.x, c.eyeX, 1e-2f) << c.rate;
    }
}

TEST_P(EventCameraTest, AHeldFirstFrameKeepsTheClockOnce) {
    CEventCamera camera;
    CCameraSetting setting = Placed();
    setting.holdFirstFrame = 1;
    camera.Start(setting);
    // A step of zero leaves the first frame pending; the next real step uses it up without moving
    // the clock, and only the one after that adds 0.25.
    camera.Update(0.0f, 0.0f);
    EXPECT_NE(camera.flags & CEventCamera::kFirstFrame, 0u) << "a paused frame does not count";
    camera.Update(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(camera.time, 0.0f);
    EXPECT_EQ(camera.flags & CEventCamera::kFirstFrame, 0u);
    camera.Update(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(camera.time, 0.25f);

    // Unscaled time drives a camera that asks for it; speed scales either.
    setting = Placed();
    setting.useUnscaledTime = 1;
    setting.speed = 2.0f;
    camera.Start(setting);
    // The scaled step is 0 and the unscaled one 0.25, so only the second can move the clock: 0.25
    // x speed 2 = 0.5. Start has set the time back to 0.
    camera.Update(0.0f, 0.25f);
    EXPECT_FLOAT_EQ(camera.time, 0.5f);
}

TEST_P(EventCameraTest, TheHeldFirstFrameFollowsTheUnitOnlyBeyondTheLimit) {
    const struct {
        std::int32_t groundPosition;
        float move;
        float originMoves;
    } cases[] = {
        {0, 10.0f, 0.0f},   // within the limit of 16
        {0, 30.0f, 14.0f},  // trails the unit by 16
        {0, -30.0f, -14.0f},
        {1, 10.0f, 10.0f},  // the defaults set no limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groundPosition << " " << c.move);
        CEventCamera camera;
        CCameraSetting setting = Placed();
        setting.unit = unit.get();
        setting.useGroundPosition = c.groundPosition;
        setting.holdFirstFrame = 1;
        // Undoes the move of the previous case, since the unit is shared by the loop and Start
        // takes its position as the origin.
        unit->position.x = 1000.0f;
        unit->basePosition.x = 1000.0f;
        camera.Start(setting);
        EXPECT_FLOAT_EQ(camera.frame.m[3][0], 1000.0f);
        EXPECT_FLOAT_EQ(camera.frame.m[3][1], 0.0f) << "the ground's height";
        // Both positions move together, so the result is the same whichever one the setting
        // selects.
        unit->position.x += c.move;
        unit->basePosition.x += c.move;
        // The zero step keeps the first frame held, and while it is held the origin still follows.
        // It moves only by what exceeds the limit: 30 - 16 = 14, the same for a move to the other
        // side, and 0 for a move of 10.
        camera.Update(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(camera.frame.m[3][0], 1000.0f + c.originMoves);
        // The frame's forward is the unit's facing.
        EXPECT_FLOAT_EQ(camera.frame.m[2][2], 1.0f);
        EXPECT_FLOAT_EQ(camera.frame.m[0][0], 1.0f);
    }
}

TEST_P(EventCameraTest, AUnitThatLeavesPlayStopsTheCameraForGood) {
    const struct {
        const char* name;
        bool inactive;
        bool removed;
    } cases[] = {{"inactive", true, false}, {"removed", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEventCamera camera;
        CCameraSetting setting = Placed();
        setting.unit = unit.get();
        camera.Start(setting);
        camera.Update(0.25f, 0.25f);
        EXPECT_TRUE(camera.CanPlay());
        // Copied, because the check after the stop needs the view from before it.
        const zuno::S_VECTOR4 eye = camera.camera.eye;
        if (c.inactive) unit->status.statusFlags.words[0] &= ~CUnitStatus::kActive;
        // The removal flag is read from the unit's model, so both cases get an instance. It is
        // local to the loop body and is detached again below before it goes out of scope.
        CModelInstance model;
        unit->model.instance = &model;
        if (c.removed) unit->model.CurrentHalf().flags |= CUnitModel::kFrameRemove;
        camera.Update(0.25f, 0.25f);
        EXPECT_NE(camera.flags & CEventCamera::kStopped, 0u);
        EXPECT_FLOAT_EQ(camera.camera.eye.x, eye.x) << "nothing moves";
        EXPECT_FLOAT_EQ(camera.time, 0.25f);
        // The unit is made active again before the last check, so CanPlay can be false only
        // because the stop is remembered. A stopped camera doesn't resume when its unit returns.
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit->model.instance = nullptr;
        EXPECT_FALSE(camera.CanPlay());
    }
}

TEST_P(EventCameraTest, TheEndBlendFactorRisesOverTheLastBlendSeconds) {
    CEventCamera camera;
    CCameraSetting setting = Placed();
    // The motion lasts 1 s, so a blend of 0.25 s begins at 0.75.
    setting.endBlend.time = 0.25f;
    camera.Start(setting);
    const struct {
        float step;
        float factor;
    } steps[] = {{0.25f, -1.0f}, {0.25f, -1.0f}, {0.125f, -1.0f},
                 {0.125f, 0.0f}, {0.125f, 0.5f}, {0.5f, 1.0f}};
    for (const auto& s : steps) {
        camera.Update(s.step, s.step);
        EXPECT_NEAR(camera.GetEndBlendFactor(), s.factor, 1e-3f) << camera.time;
    }
}

TEST_P(EventCameraTest, TheBehindCheckEndsTheBlendOnceTheEyeSwingsBehindTheFrame) {
    const struct {
        bool eyeBehind;
        bool ends;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        CEventCamera camera;
        CCameraSetting setting = Placed();
        // The frame looks along +z, so the eye at z -300 is behind it and the one at +300 is not.
        setting.motion = c.eyeBehind ? motion : front;
        setting.behindCheck = 1;
        camera.Start(setting);
        camera.Update(0.25f, 0.25f);
        EXPECT_EQ(camera.endBlend.time > 0.0f, c.ends) << c.eyeBehind;
        if (c.ends) {
            // The blend is given what is left of the motion, 1 - 0.25 = 0.75 s. It therefore
            // starts at this very moment with a factor of 0, and the view doesn't jump.
            EXPECT_NEAR(camera.endBlend.time, camera.endTime - 0.25f, 1e-5f);
            EXPECT_NEAR(camera.GetEndBlendFactor(), 0.0f, 1e-5f);
        }
    }
}

TEST_P(EventCameraTest, TheGroundClampNeedsAStage) {
    CEventCamera camera;
    CCameraSetting setting = Placed();
    setting.keepAboveGround = 1;
    camera.Start(setting);
    camera.Update(0.25f, 0.25f);
    // No stage is loaded here, so there is no ground to compare with: the call reports 0 and the
    // eye keeps its height of 50, even though the setting asks for the clamp.
    EXPECT_EQ(KeepEyeAboveGround(camera), 0);
    EXPECT_FLOAT_EQ(camera.camera.eye.y, 50.0f);
}

TEST_P(EventCameraTest, APathToTheMotionsFirstFrameEndsOnTheEventCamerasFirstView) {
    CEventCamera event;
    CCameraSetting setting = Placed();
    setting.placement.m[3][2] = 500.0f;
    event.Start(setting);
    // A zero step computes the view without moving the clock, so the camera shows time 0: eye (0,
    // 50, -300 + 500 = 200).
    event.Update(0.0f, 0.0f);

    CCameraKeyframeSet path;
    path.Reset();
    CCameraKeyframe& key = path.keys[0];
    key.from.eye = {-800.0f, 300.0f, -900.0f, 1.0f};
    key.from.target = {0.0f, 0.0f, 0.0f, 1.0f};
    // The path ends on the event camera's computed view, not on the motion's raw values, so the
    // placement's offset of 500 is already included.
    key.to.eye = event.camera.eye;
    key.to.target = event.camera.target;
    // Both ends share roll, lens and clip range, so only eye and target change along the path and
    // the field of view must still be 0.8 at the end.
    for (CCameraPositionSlot* slot : {&key.from, &key.to}) {
        slot->roll = 0.0f;
        slot->extraValue = 0.0f;
        slot->fov = event.camera.fieldOfView;
        slot->farZ = 45000.0f;
        slot->nearZ = 32.0f;
    }
    key.duration = 0.5f;
    // The hold shows the end view; the move's last frame is still a hair short of it.
    key.hold = 0.1f;
    CPathCamera camera;
    camera.Start(path);
    while (!camera.IsFinished()) camera.Step(kFrame);
    EXPECT_NEAR(camera.camera.eye.x, 0.0f, 1e-2f);
    EXPECT_NEAR(camera.camera.eye.y, 50.0f, 1e-2f);
    EXPECT_NEAR(camera.camera.eye.z, 200.0f, 1e-2f);
    EXPECT_NEAR(camera.camera.target.x, event.camera.target.x, 1e-2f);
    EXPECT_NEAR(camera.camera.target.y, event.camera.target.y, 1e-2f);
    EXPECT_NEAR(camera.camera.target.z, event.camera.target.z, 1e-2f);
    EXPECT_FLOAT_EQ(camera.camera.fieldOfView, 0.8f);
}

// Runs each test once per camera kind. The expected values are the same for both, so the extra
// ninth curve must not disturb the other eight.
INSTANTIATE_TEST_SUITE_P(CameraKinds, EventCameraTest,
                         ::testing::Values(zuno::kMotionA1CameraKind, zuno::kMotionA1CameraExtraKind));

}  // namespace
