/*
 * Drives CLineCamera through moves between two fixed shots and compares the resulting eye and
 * target with worked values. Slot builds the shots, a Setup call starts the move, and each Update
 * places the camera from the clock so far before adding its own time. A change made by one Update
 * therefore shows in the next. After a point move the target goes on to follow a unit through a
 * dead zone, while the eye stays put.
 */
#include "game/camera/line_camera.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Reset comes first so that fields not set below have a defined value; it must not follow the
// assignments, which it would undo.
CCameraPositionSlot Slot(zuno::S_VECTOR4 eye, zuno::S_VECTOR4 target) {
    CCameraPositionSlot slot;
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

// At a quarter of the time w = 1 - 0.75^2 = 0.4375, so an eye going from 0 to 1000 stands at
// 437.5.
TEST(LineCameraTest, AMoveEasesOutQuadratically) {
    const CCameraPositionSlot from = Slot({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 100.0f, 1.0f});
    const CCameraPositionSlot to = Slot({1000.0f, 0.0f, 0.0f, 1.0f}, {1000.0f, 0.0f, 100.0f, 1.0f});
    const struct {
        float duration;
        float clock;
        float eyeX;
    } cases[] = {
        {1.0f, 0.5f, 750.0f},  // w = 1 - (1 - t)^2
        {1.0f, 0.25f, 437.5f},
        {1.0f, 2.0f, 1000.0f},  // t stops at 1
        {0.0f, 0.0f, 1000.0f},  // no duration: at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        CLineCamera camera;
        ASSERT_EQ(camera.SetupFocusMove(c.duration, from, to, nullptr), 1);
        camera.Update(c.clock);
        // The first call showed the shot at clock 0; this one adds no time and shows the shot at
        // c.clock.
        camera.Update(0.0f);
        EXPECT_NEAR(camera.camera.eye.x, c.eyeX, 0.01f);
        EXPECT_NEAR(camera.camera.target.x, c.eyeX, 0.01f);
        EXPECT_NEAR(camera.camera.target.z, 100.0f, 0.01f);
    }
}

// The move lasts exactly one frame: the first update sees clock 0 and shows the start, the second
// sees t = 1 and shows the end.
TEST(LineCameraTest, AnInstantFocusShowsTheStartShotFirstAndTheEndShotFromTheNextFrame) {
    CLineCamera camera;
    // The end shot looks along -x: the view direction swings a quarter turn.
    camera.SetupFocusMove(kFrame, Slot({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 100.0f, 1.0f}),
                          Slot({100.0f, 50.0f, 0.0f, 1.0f}, {0.0f, 50.0f, 0.0f, 1.0f}), nullptr);
    camera.Update(kFrame);
    EXPECT_FLOAT_EQ(camera.camera.eye.x, 0.0f);
    EXPECT_NEAR(camera.camera.target.z, 100.0f, 1e-3f);
    camera.Update(kFrame);
    EXPECT_FLOAT_EQ(camera.camera.eye.x, 100.0f);
    EXPECT_FLOAT_EQ(camera.camera.eye.y, 50.0f);
    EXPECT_NEAR(camera.camera.target.x, 0.0f, 1e-3f);
    EXPECT_NEAR(camera.camera.target.y, 50.0f, 1e-3f);
    EXPECT_NEAR(camera.camera.target.z, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.camera.aspect, 16.0f / 9.0f);
}

// The window reaches 64 either way in x and z but 32 in y. A unit at x = 100 pulls the target to
// 100 - 64 = 36, one at y = 40 to 40 - 32 = 8, and 60, 30 or -63 moves nothing.
TEST(LineCameraTest, AfterALinePointMoveTheTargetStaysWhileTheUnitStaysInsideTheDeadZone) {
    const struct {
        float x;
        float y;
        float z;
        zuno::S_VECTOR4 target;
    } cases[] = {
        {60.0f, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},   {0.0f, 30.0f, -63.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {100.0f, 0.0f, 0.0f, {36.0f, 0.0f, 0.0f, 1.0f}},  // pulled to the window's edge
        {0.0f, 40.0f, 0.0f, {0.0f, 8.0f, 0.0f, 1.0f}},   {0.0f, 0.0f, -200.0f, {0.0f, 0.0f, -136.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        auto unit = std::make_unique<CUnit>();
        unit->position = {0.0f, 0.0f, 0.0f, 1.0f};
        CLineCamera camera;
        const zuno::S_VECTOR4 endEye{0.0f, 300.0f, -600.0f, 1.0f};
        camera.SetupPointMove(0.0f, Slot({0.0f, 200.0f, -500.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}),
                              Slot(endEye, {0.0f, 0.0f, 0.0f, 1.0f}), unit.get());
        // With no duration this update already reaches the end shot, so the unit's move below
        // meets the following phase.
        camera.Update(kFrame);
        EXPECT_FLOAT_EQ(camera.camera.eye.z, endEye.z);
        unit->position = {c.x, c.y, c.z, 1.0f};
        camera.Update(kFrame);
        const bool stays = c.target.x == 0.0f && c.target.y == 0.0f && c.target.z == 0.0f;
        // Inside the window the target may not stir even for one frame. The other rows ease toward
        // their goal and are judged after the 600 frames, ten seconds.
        if (stays) {
            EXPECT_FLOAT_EQ(camera.camera.target.x, 0.0f);
            EXPECT_FLOAT_EQ(camera.camera.target.y, 0.0f);
            EXPECT_FLOAT_EQ(camera.camera.target.z, 0.0f);
        }
        for (int i = 0; i < 600; ++i) camera.Update(kFrame);
        EXPECT_NEAR(camera.camera.target.x, c.target.x, 0.01f);
        EXPECT_NEAR(camera.camera.target.y, c.target.y, 0.01f);
        EXPECT_NEAR(camera.camera.target.z, c.target.z, 0.01f);
        // The eye stays on the end shot's eye.
        EXPECT_FLOAT_EQ(camera.camera.eye.x, endEye.x);
        EXPECT_FLOAT_EQ(camera.camera.eye.y, endEye.y);
        EXPECT_FLOAT_EQ(camera.camera.eye.z, endEye.z);
    }
}

}  // namespace
