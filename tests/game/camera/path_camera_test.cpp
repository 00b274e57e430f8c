/*
 * Plays short camera paths through CPathCamera and compares the view it shows with values worked
 * out by hand. Slot builds a pose, OneSegment puts two poses into a path, Start loads the path and
 * Step advances its clock. A step shows the view for the clock as it stood before that step's time
 * was added, so a test that wants a given moment steps to it and then steps by zero. The last test
 * needs no camera: it turns poses straight into distance, pitch and yaw.
 */
#include "game/camera/path_camera.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.1415927f;

CCameraPositionSlot Slot(zuno::S_VECTOR4 eye, zuno::S_VECTOR4 target) {
    CCameraPositionSlot slot;
    // Reset comes first so that a field not assigned below still has a defined value.
    slot.Reset();
    slot.eye = eye;
    slot.target = target;
    slot.roll = 0.0f;
    slot.extraValue = 0.0f;
    slot.fov = 0.5f;
    slot.farZ = 40000.0f;
    slot.nearZ = 16.0f;
    return slot;
}

// A path of one segment from an eye at the origin looking along +z to `toEye` looking along +z.
CCameraKeyframeSet OneSegment(std::int32_t kind, float duration, float hold, zuno::S_VECTOR4 toEye) {
    CCameraKeyframeSet path;
    path.Reset();
    // Both poses look at a point 100 ahead on +z, so distance, pitch and yaw are equal at the two
    // ends and a blend can change nothing but the eye. The path's count stays as Reset leaves it.
    path.keys[0].from = Slot({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 100.0f, 1.0f});
    path.keys[0].to = Slot(toEye, {toEye.x, toEye.y, toEye.z + 100.0f, 1.0f});
    path.keys[0].duration = duration;
    path.keys[0].hold = hold;
    path.keys[0].kind = kind;
    return path;
}

// The view the camera shows at the clock: a step to it, then a paused step that shows it.
void ShowAt(CPathCamera& camera, float clock) {
    camera.Step(clock);
    camera.Step(0.0f);
}

// The eye runs from x = 0 to x = 1000, so the expected x is the curve's weight times 1000. At t =
// 0.5 kind 0 gives 1 - 0.125 = 0.875, hence 875, and kind 1 gives 1 - cos(pi / 4) = 0.2929, hence
// 292.9.
TEST(PathCameraTest, BlendingKindsWeighTheirSegmentByTheirCurves) {
    const struct {
        std::int32_t kind;
        float duration;
        float clock;
        float eyeX;
    } cases[] = {
        {0, 1.0f, 0.5f, 875.0f},      // 1 - (1 - t)^3
        {1, 1.0f, 0.5f, 292.8932f},   // 1 - cos(t pi / 2)
        {7, 1.0f, 0.5f, 500.0f},      // linear
        {7, 1.0f, 1.5f, 1500.0f},     // linear is not clamped
        {9, 1.0f, 0.5f, 875.0f},      // a kind above 7 plays as kind 0
        {0, 0.0f, 0.0f, 1000.0f},     // no duration: at the end
        {7, 1.0e-6f, 0.0f, 1000.0f},  // ... also for the unclamped kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " clock " << c.clock);
        CPathCamera camera;
        // The hold of 10 s keeps clock 1.5 within duration plus hold, so the linear kind can be
        // seen running past its end pose.
        ASSERT_EQ(camera.Start(OneSegment(c.kind, c.duration, 10.0f, {1000.0f, 0.0f, 0.0f, 1.0f})), 1);
        ShowAt(camera, c.clock);
        EXPECT_NEAR(camera.camera.eye.x, c.eyeX, 0.01f);
        // The target lies the blended distance ahead along the blended pitch and yaw.
        EXPECT_NEAR(camera.camera.target.x, c.eyeX, 0.01f);
        EXPECT_NEAR(camera.camera.target.z, 100.0f, 0.01f);
        EXPECT_FLOAT_EQ(camera.camera.fieldOfView, 0.5f);
    }
}

// No Step is made here: pose, clip planes and the valid rotation must all come from Start itself.
TEST(PathCameraTest, StartPutsTheCameraOnTheFirstPoseAndRebuildsItsMatrices) {
    CPathCamera camera;
    EXPECT_EQ(camera.phase, CPathCamera::kPhaseIdle);
    CCameraKeyframeSet path = OneSegment(0, 1.0f, 0.0f, {1000.0f, 0.0f, 0.0f, 1.0f});
    path.instantReturn = 1;
    ASSERT_EQ(camera.Start(path), 1);
    EXPECT_EQ(camera.phase, CPathCamera::kPhasePlaying);
    EXPECT_EQ(camera.instantReturn, 1);
    EXPECT_FLOAT_EQ(camera.camera.eye.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.camera.target.z, 100.0f);
    EXPECT_EQ(camera.rotationValid, 1);
    EXPECT_FLOAT_EQ(camera.camera.nearClip, 16.0f);
    EXPECT_FLOAT_EQ(camera.camera.farClip, 40000.0f);
}

TEST(PathCameraTest, FlightsKeepTheMeasuredSpeedAndTheFastOneFliesAtLeast2500) {
    // A linear segment measures the eye's speed: 1000 units a second.
    CCameraKeyframeSet path = OneSegment(7, 1.0f, 0.0f, {1000.0f, 0.0f, 0.0f, 1.0f});
    path.count = 2;
    path.keys[1].from = Slot({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 100.0f, 1.0f});
    path.keys[1].to = Slot({100.0f, 0.0f, 0.0f, 1.0f}, {100.0f, 0.0f, 100.0f, 1.0f});
    // Five seconds leave the flight far from its end when it is sampled half a second in.
    path.keys[1].duration = 5.0f;
    for (const std::int32_t kind : {3, 4}) {
        SCOPED_TRACE(kind);
        path.keys[1].kind = kind;
        CPathCamera camera;
        camera.Start(path);
        // Ten steps of 0.1 s use up the first segment's duration of 1 s, and with no hold the path
        // moves on to segment 1. The eye covered 100 units in each 0.1 s, which is the measured
        // speed of 1000.
        for (int i = 0; i < 10; ++i) camera.Step(0.1f);
        ASSERT_EQ(camera.currentKeyframe, 1);
        EXPECT_NEAR(camera.speed, 1000.0f, 0.5f);
        // The flight starts at the first pose and does not stop at the second one (100 units away).
        camera.Step(0.5f);
        EXPECT_FLOAT_EQ(camera.camera.eye.x, 0.0f);
        camera.Step(0.0f);
        // After half a second kind 3 is 500 units out at the measured speed, while kind 4 is
        // raised from 1000 to 2500 and is 1250 out. Both are well past the second pose at 100.
        const float perSecond = kind == 3 ? camera.speed : 2500.0f;
        EXPECT_NEAR(camera.camera.eye.x, perSecond * 0.5f, 0.5f);
        EXPECT_FLOAT_EQ(camera.camera.eye.w, 1.0f);
        EXPECT_NEAR(camera.camera.target.x, perSecond * 0.5f, 0.5f);
        EXPECT_NEAR(camera.camera.target.z, 100.0f, 0.01f);
    }
}

// The yaw change from 0.5 to 0.0 is -0.5. Kind 5 turns the positive way and adds pi, giving
// 2.6415927, so it ends at yaw pi: the eye stands at z = +500, opposite the second pose at z =
// -500. Kind 6 turns the negative way, keeps -0.5 and does end on the second pose.
TEST(PathCameraTest, ArcsTurnAroundTheStartTargetInTheirDirectionByHalfATurn) {
    // Slot yaws 0.5 and 0.0 around a target at the origin, 500 units out.
    const auto eyeAt = [](float yaw) {
        // The eye stands 500 units behind the target, against the direction its yaw looks in.
        return zuno::S_VECTOR4{-std::sin(yaw) * 500.0f, 0.0f, -std::cos(yaw) * 500.0f, 1.0f};
    };
    const struct {
        std::int32_t kind;
        float duration;
        float clock;
        float yaw;
    } cases[] = {
        {5, 1.0f, 1.0f, 0.5f + 2.6415927f},  // m = -0.5 forced positive: + pi
        {5, 1.0f, 0.5f, 0.5f + 1.3207964f},
        {6, 1.0f, 1.0f, 0.0f},               // already negative: kept
        {5, 0.0f, 0.0f, 0.5f + 2.6415927f},  // no duration: at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " clock " << c.clock);
        CCameraKeyframeSet path;
        path.Reset();
        path.keys[0].from = Slot(eyeAt(0.5f), {0.0f, 0.0f, 0.0f, 1.0f});
        path.keys[0].to = Slot(eyeAt(0.0f), {0.0f, 0.0f, 0.0f, 1.0f});
        path.keys[0].duration = c.duration;
        path.keys[0].hold = 10.0f;
        path.keys[0].kind = c.kind;
        CPathCamera camera;
        camera.Start(path);
        ShowAt(camera, c.clock);
        const zuno::S_VECTOR4 expected = eyeAt(c.yaw);
        EXPECT_NEAR(camera.camera.eye.x, expected.x, 0.05f);
        EXPECT_NEAR(camera.camera.eye.z, expected.z, 0.05f);
        EXPECT_FLOAT_EQ(camera.camera.target.x, 0.0f);
        EXPECT_FLOAT_EQ(camera.camera.target.z, 0.0f);
    }
}

// The second pose is 1000 units away, yet halfway through the segment the view must still be the
// one Start set. The finite checks make sure that lens values which this kind does not blend
// remain usable numbers.
TEST(PathCameraTest, KindTwoKeepsThePresentView) {
    CPathCamera camera;
    camera.Start(OneSegment(2, 1.0f, 0.0f, {1000.0f, 0.0f, 0.0f, 1.0f}));
    ShowAt(camera, 0.5f);
    EXPECT_FLOAT_EQ(camera.camera.eye.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.camera.target.z, 100.0f);
    EXPECT_TRUE(std::isfinite(camera.camera.fieldOfView));
    EXPECT_TRUE(std::isfinite(camera.camera.nearClip));
}

TEST(PathCameraTest, TheLastSegmentHoldsItsEndViewForItsHoldTime) {
    CPathCamera camera;
    camera.Start(OneSegment(0, 0.5f, 2.0f, {1000.0f, 0.0f, 0.0f, 1.0f}));
    int steps = 0;
    // The cap of 1000 steps ends the loop if the path never finishes; the step count below then
    // fails the test.
    while (!camera.IsFinished() && steps < 1000) {
        camera.Step(1.0f / 60.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 150) << "2.5 s at 60 frames a second";
    EXPECT_NEAR(camera.camera.eye.x, 1000.0f, 0.01f);
    // The clock runs on; the segment is never left.
    camera.Step(1.0f);
    EXPECT_EQ(camera.currentKeyframe, 0);
    EXPECT_TRUE(camera.IsFinished());
}

TEST(PathCameraTest, SegmentsFollowOneAnotherAndNoMoreThanEightArePlayed) {
    CCameraKeyframeSet path;
    path.Reset();
    for (CCameraKeyframe& key : path.keys) {
        key.from = Slot({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 100.0f, 1.0f});
        key.to = key.from;
    }
    path.count = 12;
    CPathCamera camera;
    camera.Start(path);
    // Twenty steps outnumber the 12 segments asked for, so stopping at index 7 shows the limit and
    // not a lack of time.
    for (int i = 0; i < 20; ++i) camera.Step(1.0f / 60.0f);
    EXPECT_EQ(camera.currentKeyframe, 7);

    path.count = 0;
    camera.Start(path);
    for (int i = 0; i < 5; ++i) camera.Step(1.0f / 60.0f);
    EXPECT_EQ(camera.currentKeyframe, 0) << "a count of 0 plays segment 0 only";

    // An ended path counts as finished at once.
    path.count = 3;
    // With 10 s on the first segment the clock cannot end it during this test. The step below
    // therefore leaves segment 0 because of the finished flag set by hand.
    path.keys[0].duration = 10.0f;
    camera.Start(path);
    EXPECT_FALSE(camera.IsFinished());
    camera.finished = 1;
    EXPECT_TRUE(camera.IsFinished());
    camera.Step(1.0f / 60.0f);
    EXPECT_EQ(camera.currentKeyframe, 1);
}

// The angles describe the direction from eye to target: an eye at x = 100 looks along -x, a yaw of
// -pi / 2. Pitch is positive for an eye above its target, so 100 up and 100 back give pi / 4 at
// distance 100 * sqrt(2) = 141.42.
TEST(PathCameraTest, TheAimFormMeasuresDistancePitchAndYaw) {
    const struct {
        zuno::S_VECTOR4 eye;
        float distance;
        float pitch;
        float yaw;
    } cases[] = {
        {{0.0f, 0.0f, -100.0f, 1.0f}, 100.0f, 0.0f, 0.0f},
        {{100.0f, 0.0f, 0.0f, 1.0f}, 100.0f, 0.0f, -kPi / 2.0f},
        {{0.0f, 100.0f, -100.0f, 1.0f}, 141.42136f, kPi / 4.0f, 0.0f},
        {{0.0f, 0.0f, 100.0f, 1.0f}, 100.0f, 0.0f, kPi},
        // Straight above: the yaw stays as it was.
        {{0.0f, 100.0f, 0.0f, 1.0f}, 100.0f, kPi / 2.0f, 0.25f},
    };
    for (const auto& c : cases) {
        CCameraAimShot shot = {};
        // A yaw that no other case expects. Straight above the target there is no horizontal
        // direction to measure, so this value must survive; the other cases must overwrite it.
        shot.yaw = 0.25f;
        shot.FromSlot(Slot(c.eye, {0.0f, 0.0f, 0.0f, 1.0f}));
        EXPECT_NEAR(shot.distance, c.distance, 1e-3f);
        EXPECT_NEAR(shot.pitch, c.pitch, 1e-5f);
        EXPECT_NEAR(shot.yaw, c.yaw, 1e-5f);
        EXPECT_FLOAT_EQ(shot.fov, 0.5f);
    }
}

}  // namespace
