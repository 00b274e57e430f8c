/*
 * Drives the camera director's obstruction step and its ground clamp against a made-up stage of
 * one wall, flat ground and a blocked half-space. A step first puts the eye and target back where
 * the camera mode would have them, then lets the director pull the eye in, raise the view or turn
 * its pitch. What carries over between calls is the clamp distance, blend, rise and turn held in
 * the player's camera set, so the tests count calls, or set those fields by hand to start midway.
 */
#include <cmath>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "tests/game/camera/camera_battle_fixture.h"

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

// A wall across the z axis at `wallZ` (no wall when wallZ is 0), flat ground, and blocked grid cells
// where x is beyond `blockedFromX`.
class CWallStage : public CFollowCameraStage {
public:
    bool HasStage() const override { return true; }
    float GetGroundHeight(const zuno::S_VECTOR4&) const override { return ground; }
    bool IsBlocked(const zuno::S_VECTOR4& point) const override { return point.x > blockedFromX; }
    bool TestSegment(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                     zuno::S_VECTOR4* hit) const override {
        lastRadius = radius;
        // A positive product means both ends lie on the same side of the wall. With the wall at
        // -200 and ends at z 0 and -500 it is 200 x -300, so the segment crosses.
        if (wallZ == 0.0f || (from.z - wallZ) * (to.z - wallZ) > 0.0f) return false;
        // The share of the way to the wall: from z 0 to z -500 with the wall at -200 it is -200 /
        // -500 = 0.4.
        const float t = (wallZ - from.z) / (to.z - from.z);
        *hit = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, wallZ, 1.0f};
        return true;
    }

    float wallZ = 0.0f;
    float ground = 0.0f;
    float blockedFromX = 1.0e9f;
    mutable float lastRadius = 0.0f;
};

class CameraObstructionTest : public CCameraBattleFixture {
protected:
    void SetUp() override {
        CCameraBattleFixture::SetUp();
        // A failed ASSERT in the base only leaves the base's SetUp, so this one has to stop by
        // itself before it uses set, battle and director.
        if (HasFatalFailure()) return;
        unit->position = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->identity.height = 200.0f;
        set->followCamera.unit = unit.get();
        battle->playerUnit[0] = unit.get();
        PlaceView(500.0f);
        director->ResetPlayerCamera(0);
    }

    // What the mode's camera puts in front of the obstruction step every frame: the eye `distance` behind
    // the target along -z.
    void PlaceView(float distance) {
        zuno::S_CAMERA& c = set->followCamera.camera;
        c.target = {0.0f, 100.0f, 0.0f, 1.0f};
        c.eye = {0.0f, 100.0f, -distance, 1.0f};
        c.nearClip = 64.0f;
    }
    float EyeDistance() const {
        const zuno::S_CAMERA& c = set->followCamera.camera;
        const float dx = c.eye.x - c.target.x;
        const float dy = c.eye.y - c.target.y;
        const float dz = c.eye.z - c.target.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The view is rebuilt at full length first, so a pull-in carries on from the director's clamp
    // state and not from the eye the last call left.
    std::int32_t Step(float distance, float step = 1.0f / 60.0f) {
        PlaceView(distance);
        return director->ResolveFollowObstruction(0, step, &stage);
    }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    CWallStage stage;
};

TEST_F(CameraObstructionTest, TheEyeClosesOnAWallByAtMost15PerCall) {
    stage.wallZ = -200.0f;
    for (int call = 1; call <= 22; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Step(500.0f), 1);
        // Call 19 stands at 500 - 285 = 215 and call 20 at 200, where the wall holds it; calls 21
        // and 22 show that it stays there.
        const float want = call < 20 ? 500.0f - 15.0f * call : 200.0f;
        EXPECT_FLOAT_EQ(set->clampDistance, want);
        EXPECT_NEAR(EyeDistance(), want, 1e-3f);
        EXPECT_EQ(set->clampState.clampActive, 1);
    }
    EXPECT_FLOAT_EQ(stage.lastRadius, 10.0f);
    EXPECT_NE(set->followCamera.flags & CFollowCamera::kFlagTighten, 0u);
    EXPECT_NEAR(set->clampState.clampBlend, 22.0f / 60.0f, 1e-5f);
}

TEST_F(CameraObstructionTest, TheNearDistanceShortensBelowAnEyeDistanceOf200WhileBlocked) {
    const struct {
        float wall;
        float near;
    } cases[] = {{-199.0f, 8.0f}, {-200.0f, 64.0f}, {-350.0f, 64.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wall);
        stage.wallZ = c.wall;
        // Starting at the wall's distance skips the approach of 15 a call, so one step shows the
        // near distance for exactly this eye distance: 199 gives 8, 200 still gives 64.
        set->clampDistance = -c.wall;
        set->followCamera.camera.projectionDirty = 0;
        ASSERT_EQ(Step(500.0f), 1);
        EXPECT_EQ(set->followCamera.camera.nearClip, c.near);
        EXPECT_EQ(set->followCamera.camera.projectionDirty, c.near != 64.0f ? 1 : 0)
            << "the projection goes stale only when near changes";
    }
    // Clear again, the near distance is the default one.
    stage.wallZ = 0.0f;
    EXPECT_EQ(Step(500.0f), 0);
    EXPECT_EQ(set->followCamera.camera.nearClip, 64.0f);
}

TEST_F(CameraObstructionTest, ABlockedViewRisesTowardTheUnitsAimHeight) {
    // Aim height: the reference height plus the height times the type's factor, never below the unit.
    const struct {
        std::int16_t type;
        float unitY;
        std::uint32_t priority;
        // The eye ends at the aim height itself. Type 2 aims at 180 for a height of 200; in the
        // last row that is below the unit's y of 250, so the eye goes to 250.
        float eyeY;
        float targetY;
    } cases[] = {
        {5, 0.0f, 128, 140.0f, 120.0f},  {91, 0.0f, 128, 140.0f, 120.0f},  {17, 0.0f, 128, 200.0f, 180.0f},
        {48, 0.0f, 128, 200.0f, 180.0f}, {19, 0.0f, 128, 170.0f, 150.0f},  {2, 0.0f, 128, 180.0f, 160.0f},
        {2, 0.0f, 133, 180.0f, 180.0f},  {2, 250.0f, 128, 250.0f, 230.0f},
    };
    stage.wallZ = -100.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", priority " << c.priority);
        unit->identity.typeId = c.type;
        unit->position.y = c.unitY;
        set->priority = c.priority;
        // A fresh state starts the rise at 0, so steps of 0.5 take it to 0.75 and then to its cap
        // of 1.
        set->clampState = {};
        set->clampDistance = 100.0f;
        // The eye (100 from the target) is nearer than the view's length less 300: the rise grows by
        // 1.5 x the step and pulls both points all the way once it is full.
        for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Step(500.0f, 0.5f), 1);
        EXPECT_FLOAT_EQ(set->clampState.clampRise, 1.0f);
        EXPECT_FLOAT_EQ(set->followCamera.camera.eye.y, c.eyeY);
        EXPECT_FLOAT_EQ(set->followCamera.camera.target.y, c.targetY);
    }
    // An eye no nearer than the view's length less 300 lets the rise fall.
    set->clampDistance = 450.0f;
    stage.wallZ = -450.0f;
    // The rise falls more slowly than it grows, by the bare step: 1 - 0.25 = 0.75, where growth
    // would be 0.375 for the same step.
    ASSERT_EQ(Step(500.0f, 0.25f), 1);
    EXPECT_FLOAT_EQ(set->clampState.clampRise, 0.75f);
}

TEST_F(CameraObstructionTest, AClearedViewGoesBackOutAndARecentreRestartsAtOnce) {
    stage.wallZ = -200.0f;
    // The wall at 200 is reached after 300 / 15 = 20 calls. The blend, growing by 0.25 a call, is
    // full after four and is then held at 1.
    for (int call = 0; call < 30; ++call) Step(500.0f, 0.25f);
    ASSERT_FLOAT_EQ(set->clampDistance, 200.0f);
    stage.wallZ = 0.0f;
    EXPECT_EQ(Step(500.0f, 0.25f), 0);
    EXPECT_FLOAT_EQ(set->clampDistance, 215.0f);
    EXPECT_NEAR(EyeDistance(), 215.0f, 1e-3f);
    EXPECT_FLOAT_EQ(set->clampState.clampBlend, 0.75f);
    EXPECT_EQ(set->clampState.clampActive, 0);
    EXPECT_FLOAT_EQ(set->clampEye.z, set->followCamera.camera.eye.z);
    // The blend falls to 0.5, 0.25 and 0. At 15 a call the distance would only have come to 260,
    // yet with the blend gone it goes straight to 500.
    for (int call = 0; call < 3; ++call) Step(500.0f, 0.25f);
    EXPECT_EQ(set->clampState.clampBlend, 0.0f);
    EXPECT_FLOAT_EQ(set->clampDistance, 500.0f) << "no blend left: the distance is the view's own";

    stage.wallZ = -200.0f;
    Step(500.0f, 0.25f);
    ASSERT_FLOAT_EQ(set->clampDistance, 485.0f);
    stage.wallZ = 0.0f;
    set->followCamera.flags |= CFollowCamera::kFlagRecentring;
    EXPECT_EQ(Step(500.0f, 0.25f), 0);
    EXPECT_FLOAT_EQ(set->clampDistance, 500.0f);
    EXPECT_EQ(set->clampState.clampBlend, 0.0f);
    EXPECT_EQ(set->clampState.clampRise, 0.0f);
    EXPECT_NEAR(EyeDistance(), 500.0f, 1e-3f) << "the eye stays where the mode put it";
}

TEST_F(CameraObstructionTest, InABlockedCellTheFollowCameraTurnsUpTo15DegreesAtMost) {
    stage.blockedFromX = -1.0f;
    CFollowCamera& follow = set->followCamera;
    const float maxPitch = 0.2617994f;
    follow.target[CFollowCamera::kPitch] = 0.0f;
    float last = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        // The current pitch is brought level with the target by hand, since these steps run
        // without the camera mode that would move it.
        follow.current[CFollowCamera::kPitch] = follow.target[CFollowCamera::kPitch];
        EXPECT_EQ(Step(500.0f, 0.1f), 0);
        const float pitch = follow.target[CFollowCamera::kPitch];
        EXPECT_GE(pitch, last);
        EXPECT_LE(pitch, maxPitch + 1e-6f);
        EXPECT_FLOAT_EQ(follow.previousTarget[CFollowCamera::kPitch], pitch);
        last = pitch;
    }
    EXPECT_NEAR(last, maxPitch, 1e-4f);
    EXPECT_EQ(set->clampState.clampTurned, 1);

    // A lower maximum pitch parameter caps the turn below 15 degrees.
    follow.params[4] = 0.1f;
    // Pitch and clamp state both go back to 0, or the turn would start from the 15 degrees reached
    // above, already past the new cap.
    follow.target[CFollowCamera::kPitch] = 0.0f;
    set->clampState = {};
    for (int frame = 0; frame < 40; ++frame) {
        follow.current[CFollowCamera::kPitch] = follow.target[CFollowCamera::kPitch];
        Step(500.0f, 0.1f);
    }
    EXPECT_NEAR(follow.target[CFollowCamera::kPitch], 0.1f, 1e-4f);

    // The stick takes the camera back from the turn.
    follow.flags |= CFollowCamera::kFlagStickMoved;
    // A turn under way runs down by the step, 0.5 - 0.1 = 0.4, even though the cell is still
    // blocked.
    set->clampState.clampTurn = 0.5f;
    Step(500.0f, 0.1f);
    EXPECT_FLOAT_EQ(set->clampState.clampTurn, 0.4f);
    EXPECT_EQ(set->clampState.clampTurned, 0);
}

TEST_F(CameraObstructionTest, NoTurnUpForAStagePresetOrAUnitThatForbidsIt) {
    stage.blockedFromX = -1.0f;
    const struct {
        const char* name;
        std::int32_t presetWord;
        bool unit;
        std::uint32_t state;
        std::uint32_t attribute;
        float blend;
    } cases[] = {
        {"stage preset word", 1, true, 0, 0, 0.0f}, {"no player unit", 0, false, 0, 0, 0.0f},
        {"unit state bit", 0, true, 0x1, 0, 0.0f},  {"action attribute", 0, true, 0, 0x80, 0.0f},
        {"pulled in", 0, true, 0, 0, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set->stageShots.preset.words[1] = c.presetWord;
        GetBattleManager()->playerUnit[0] = c.unit ? unit.get() : nullptr;
        unit->stateFlags.words[0] = c.state;
        unit->actionAttributes.words[0] = c.attribute;
        set->clampState = {};
        // In the last row 0.5 less a step of 0.1 is still above 0, so the view counts as pulled in
        // throughout the call.
        set->clampState.clampBlend = c.blend;
        set->followCamera.target[CFollowCamera::kPitch] = 0.0f;
        set->clampState.clampTurn = 1.0f;
        Step(500.0f, 0.1f);
        EXPECT_EQ(set->followCamera.target[CFollowCamera::kPitch], 0.0f);
    }
}

TEST_F(CameraObstructionTest, OnlyADegenerateEyeIsMendedWithoutAStage) {
    CFollowCamera& follow = set->followCamera;
    follow.rotation = {};
    follow.rotation.m[2][1] = 0.6f;
    follow.rotation.m[2][2] = -0.8f;
    follow.camera.target = {10.0f, 100.0f, 10.0f, 1.0f};
    // The eye is straight above the target, so x and z give no direction. The third rotation row,
    // (0, 0.6, -0.8), has length 1 and is added to the target, which gives (10, 100.6, 9.2).
    follow.camera.eye = {10.0f, 600.0f, 10.0f, 1.0f};
    EXPECT_EQ(director->ResolveFollowObstruction(0, 0.1f, nullptr), 0);
    EXPECT_FLOAT_EQ(follow.camera.eye.x, 10.0f);
    EXPECT_FLOAT_EQ(follow.camera.eye.y, 100.6f);
    EXPECT_FLOAT_EQ(follow.camera.eye.z, 9.2f);
    EXPECT_FLOAT_EQ(follow.camera.eye.w, 1.0f);

    // A camera of its own base mode, and a player without a set, are left alone.
    follow.baseMode = 1;
    stage.wallZ = -200.0f;
    EXPECT_EQ(Step(500.0f), 0);
    EXPECT_FLOAT_EQ(EyeDistance(), 500.0f);
    EXPECT_EQ(director->ResolveFollowObstruction(1, 0.1f, &stage), 0);
    EXPECT_EQ(director->ClampEyeAboveGround(1, 0, &stage), 0);
}

TEST_F(CameraObstructionTest, TheGroundClampKeepsTheEye64AboveTheGround) {
    const struct {
        // Without a stage the ground counts as 0, whatever the row's ground says: an eye at 10
        // goes up to 64, and one at 100 stays.
        bool withStage;
        float ground;
        float eyeY;
        float targetY;
        // In an obstructed view the lift depends on the target: 436 + 64 = 500 is 200 above the
        // target's 300 and is applied, while 500 + 64 = 564 is 264 above it and is not, so the eye
        // stays at 50.
        std::int32_t obstructed;
        float wantY;
    } cases[] = {
        {false, 0.0f, 10.0f, 0.0f, 0, 64.0f},     {false, 500.0f, 100.0f, 0.0f, 1, 100.0f},
        {true, 100.0f, 50.0f, 0.0f, 0, 164.0f},   {true, 100.0f, 200.0f, 0.0f, 0, 200.0f},
        {true, 500.0f, 50.0f, 300.0f, 0, 564.0f}, {true, 500.0f, 50.0f, 300.0f, 1, 50.0f},
        {true, 436.0f, 50.0f, 300.0f, 1, 500.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ground << ", " << c.eyeY << ", " << c.obstructed);
        stage.ground = c.ground;
        set->followCamera.camera.eye = {0.0f, c.eyeY, -300.0f, 1.0f};
        set->followCamera.camera.target = {0.0f, c.targetY, 0.0f, 1.0f};
        EXPECT_EQ(director->ClampEyeAboveGround(0, c.obstructed, c.withStage ? &stage : nullptr), 0);
        EXPECT_FLOAT_EQ(set->followCamera.camera.eye.y, c.wantY);
    }
}

}  // namespace
