#include "game/unit/unit_movement_step.h"

#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "game/sound/unit_voice.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"
#include "game/unit/unit_motion_pass.h"
#include "tests/game/unit/action_table_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint32_t kAttrAirborne = 0x1;

class UnitMovementStepTest : public testing::Test {
protected:
    void SetUp() override {
        *unit = CUnit();
        unit->facing = unit->prevFacing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->identity.scale = 1.0f;
        unit->identity.speedScale = 1.0f;
        unit->frameTime = kFrame;
        tuning = DefaultUnitActionTuning();
    }

    // The unit plays an action of move type `type` (its other values from `values`) and moves one frame of
    // `step` seconds through its motion pass without a new action.
    void PlayMoveType(std::uint16_t type, SActionValues values = {}) {
        values.moveType = type;
        table = std::make_unique<ActionTableBuilder>(0, std::vector<float>{kFrame * 30});
        table->Action(0) = values;
        table->Build();
        table->InstallOwn(*unit);
        unit->actionRecord = table->Record(0);
        unit->ActiveSlot().currentRow = table->Record(0);
        MirrorActionAttributes(*unit, table->Record(0));
    }
    UnitActionContext& Context() {
        ctx.Reset(*unit, &tuning);
        return ctx;
    }
    void Frame(float step = kFrame) {
        unit->frameTime = step;
        Context();
        RunMotionPass(*unit, ctx, nullptr);
        // The stage contact and the late step commit the frame's move.
        unit->prevPosition = unit->position;
        unit->position = unit->basePosition;
    }

    UnitActionTuning tuning;
    UnitActionContext ctx;
    std::unique_ptr<ActionTableBuilder> table;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

// One frame of each move type from one start state: walking forward with the stick held to +x, a velocity
// of (1, 0, 2), a vertical speed of 4, speeds of 2 (move), 3 (run) and 1.5 (leap).
TEST_F(UnitMovementStepTest, EachMoveTypeMovesAndTurnsAsItsHandlerSays) {
    struct SCase {
        std::uint16_t type;
        zuno::S_VECTOR4 moved;
        float facingX;  // the facing's x after the frame (z follows: unit length, positive)
        float verticalSpeed;
    };
    // The walk speed: 2 x 1 x 1 x 60 = 120 per second, 2 per frame; gravity 1 of the action.
    const SCase cases[] = {
        {0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        {1, {0.0f, 0.0f, 2.0f, 0.0f}, 0.0f, 4.0f},            // the step distance along the facing
        {3, {6.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f},            // run 3 x 2 x 60 along the stick
        {18, {1.4f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f},           // 0.7 x walk along the stick
        {14, {0.5f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f},           // a quarter of walk along the stick
        {5, {1.0f, 4.0f, 2.0f, 0.0f}, 0.0f, 4.0f - 0.98f},    // a fall
        {11, {1.0f, 4.0f, 2.0f, 0.0f}, 0.0f, 4.0f},           // ballistic, no acceleration
        {127, {0.0f, 4.0f, 0.0f, 0.0f}, 0.0f, 4.0f - 0.98f},  // a drop, no turning
        {116, {3.0f, 4.0f, 0.0f, 0.0f}, 0.0f, 4.0f - 0.98f},  // a leap along the stick at twice the leap speed
        {60, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f},           // no handler
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        SActionValues values;
        values.gravity = 1.0f;
        values.turnRate = 0.0f;
        PlayMoveType(c.type, values);
        unit->input.moveActive = 1;
        unit->input.moveDirection = {1.0f, 0.0f, 0.0f, 0.0f};
        unit->moveSpeed = 2.0f;
        unit->runSpeed = 3.0f;
        unit->leapSpeed = 1.5f;
        unit->velocity = {1.0f, 0.0f, 2.0f, 0.0f};
        unit->verticalSpeed = 4.0f;
        Frame();
        EXPECT_NEAR(unit->position.x, c.moved.x, 1e-4f);
        EXPECT_NEAR(unit->position.y, c.moved.y, 1e-4f);
        EXPECT_NEAR(unit->position.z, c.moved.z, 1e-4f);
        EXPECT_NEAR(unit->facing.x, c.facingX, 1e-5f);
        EXPECT_NEAR(unit->verticalSpeed, c.verticalSpeed, 1e-5f);
    }
}

// A knock-back of 20 with a ground friction of 2 moves 20, 18, 16, ... and stops after 10 frames.
TEST_F(UnitMovementStepTest, AKnockbackSlowsByItsFriction) {
    tuning.knockbackFrictionGround = 2.0f;
    PlayMoveType(7);
    unit->knockbackSpeed = 20.0f;
    unit->knockbackDirection = {0.0f, 0.0f, -1.0f, 0.0f};
    for (int frame = 0; frame < 12; ++frame) {
        const float z = unit->position.z;
        Frame();
        const float expected = frame < 10 ? 20.0f - 2.0f * static_cast<float>(frame) : 0.0f;
        EXPECT_NEAR(z - unit->position.z, expected, 1e-4f) << frame;
    }
    EXPECT_LE(unit->knockbackSpeed, 0.0f);
}

// Sliding along a wall keeps the part of the knock-back along it; a knock-back that is not a number stops.
TEST_F(UnitMovementStepTest, AWallTakesItsPartOfAKnockback) {
    PlayMoveType(7);
    unit->knockbackSpeed = 10.0f;
    unit->knockbackDirection = {0.6f, 0.0f, 0.8f, 0.0f};
    unit->wallVector = {0.0f, 0.0f, -1.0f, 0.0f};
    Frame();
    EXPECT_NEAR(unit->knockbackSpeed, (10.0f - tuning.knockbackFrictionGround) * 0.2f, 1e-4f);
    unit->knockbackSpeed = std::nanf("");
    const zuno::S_VECTOR4 before = unit->position;
    Frame();
    EXPECT_EQ(unit->knockbackSpeed, 0.0f);
    EXPECT_FLOAT_EQ(unit->position.x, before.x);
}

// A fall never goes faster than 50 a frame.
TEST_F(UnitMovementStepTest, AFallIsHeldAtFiftyAFrame) {
    SActionValues values;
    values.gravity = 10.0f;
    values.attributesA = kAttrAirborne;
    PlayMoveType(5, values);
    unit->position.y = unit->basePosition.y = 10000.0f;
    unit->verticalSpeed = -45.0f;
    for (int frame = 0; frame < 5; ++frame) {
        const float y = unit->position.y;
        Frame();
        EXPECT_GE(unit->position.y - y, -50.0f) << frame;
    }
    EXPECT_FLOAT_EQ(unit->position.y, 10000.0f - 45.0f - 4 * 50.0f);
}

// A facing tilted up to y 0.5 levels out in exactly 40 frames.
TEST_F(UnitMovementStepTest, ATiltedFacingLevelsInFortyFrames) {
    PlayMoveType(0);
    unit->facing = {0.0f, 0.5f, std::sqrt(0.75f), 0.0f};
    int frames = 0;
    while (unit->facing.y != 0.0f && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 40);
    EXPECT_FLOAT_EQ(unit->facing.z, 1.0f);
}

// A launch at 10 raised by 90 degrees is held at 85 degrees.
TEST_F(UnitMovementStepTest, ALaunchRisesAtMostEightyFiveDegrees) {
    const struct {
        zuno::S_VECTOR4 direction;
        float extra;
        float vertical;
        float horizontal;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f, 0.0f}, 90.0f, 9.9619470f, 0.8715574f},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 30.0f, 5.0f, 8.6602540f},  // no direction: straight ahead
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 10.0f},
    };
    for (const auto& c : cases) {
        Launch(*unit, 10.0f, 2.0f, c.direction, c.extra);
        EXPECT_NEAR(unit->verticalSpeed, c.vertical, 1e-4f);
        EXPECT_NEAR(unit->horizontalSpeed, c.horizontal, 1e-4f);
        EXPECT_EQ(unit->launchGravity, 2.0f);
    }
}

// An approach snaps onto a lock point closer than 550 and moves 450 a frame (at most 900) toward a further
// one, taking the lock facing.
TEST_F(UnitMovementStepTest, AnApproachSnapsOrClosesIn) {
    const struct {
        float distance;
        float step;
        float moved;
    } cases[] = {{500.0f, kFrame, 500.0f}, {1000.0f, kFrame, 450.0f}, {3000.0f, 2.5f * kFrame, 900.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        SetUp();
        PlayMoveType(20);
        unit->position = unit->basePosition = {100.0f, 0.0f, 100.0f, 1.0f};
        unit->lockPoint = {100.0f + c.distance, 0.0f, 100.0f, 1.0f};
        unit->lockFacing = {1.0f, 0.0f, 0.0f, 0.0f};
        Frame(c.step);
        EXPECT_NEAR(unit->position.x - 100.0f, c.moved, 1e-3f);
        EXPECT_FLOAT_EQ(unit->facing.x, 1.0f);
    }
}

// Aim assist: while the stick points within the assist angle of the aim point, the unit turns toward its
// target rather than along the stick.
TEST_F(UnitMovementStepTest, AimAssistTurnsTowardTheTarget) {
    auto target = std::make_unique<CUnit>();
    target->position = {50.0f, 0.0f, 86.60254f, 1.0f};
    for (const bool assisted : {true, false}) {
        SCOPED_TRACE(assisted);
        SetUp();
        tuning.aimAssistAngle = 30.0f;
        SActionValues values;
        values.attributesB = 0x2;
        values.turnRate = 60.0f * kPi / 4.0f;  // a quarter turn a frame
        values.turnEnd = 10.0f;
        values.lockFlags = SActionRecordLayout::kLockFar;
        PlayMoveType(4, values);
        unit->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->targetUnit = target.get();
        unit->aimTarget = target.get();
        unit->aimPoint = target->position;
        unit->input.moveActive = 1;
        // 20 degrees off the facing toward +x: within the assist angle of the target at 30 degrees.
        const float a = (assisted ? 20.0f : -20.0f) / 57.29578f;
        unit->input.moveDirection = {std::sin(a), 0.0f, std::cos(a), 0.0f};
        Frame();
        const float turned = std::atan2(unit->facing.x, unit->facing.z) * 57.29578f;
        EXPECT_NEAR(turned, assisted ? 30.0f : -20.0f, 1e-3f);
    }
}

// Entering a jump move type launches along the facing; leaving an airborne action for the ground marks a
// landing; entering move type 0 stops.
TEST_F(UnitMovementStepTest, MoveTypeEntriesLaunchLandAndStop) {
    tuning.jumpLaunches[0] = {10.0f, 30.0f, 0.0f};
    ActionTableBuilder actions(0, {kFrame});
    actions.Action(0).moveType = 91;
    actions.Action(1).moveType = 5;
    actions.Action(1).attributesA = kAttrAirborne;
    actions.Action(2).moveType = 1;
    actions.Action(3).moveType = 0;
    actions.Build();
    UnitActionContext& c = Context();
    c.enteredAction = actions.Record(0);
    OnMoveTypeEntry(*unit, c);
    EXPECT_NEAR(unit->verticalSpeed, 5.0f, 1e-4f);
    EXPECT_NEAR(unit->velocity.z, 8.660254f, 1e-4f);

    unit->previousActionRecord = actions.Record(1);
    unit->moveType = 5;
    c.enteredAction = actions.Record(2);
    OnMoveTypeEntry(*unit, c);
    EXPECT_TRUE(unit->requestFlags.HasAny(0x8, 0)) << "landed";

    unit->velocity = {1.0f, 0.0f, 1.0f, 0.0f};
    c.enteredAction = actions.Record(3);
    OnMoveTypeEntry(*unit, c);
    EXPECT_EQ(unit->horizontalSpeed, 0.0f);
    EXPECT_EQ(unit->verticalSpeed, 0.0f);
    EXPECT_EQ(unit->velocity.x, 0.0f);
}

// A turn reaches a direction within its limit, and otherwise turns by the limit toward the direction's side.
TEST_F(UnitMovementStepTest, TurnTowardTurnsByAtMostItsAngle) {
    UnitActionContext& c = Context();
    TurnToward(*unit, kPi / 4.0f, c, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(c.flags[UnitActionContext::kFlagTurnReached], 0);
    EXPECT_NEAR(unit->turnSine, std::sin(kPi / 4.0f), 1e-6f);
    TurnToward(*unit, kPi / 4.0f, c, {-1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(unit->turnSine, -std::sin(kPi / 4.0f), 1e-6f);
    TurnToward(*unit, kPi / 2.0f, c, {1.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(c.flags[UnitActionContext::kFlagTurnReached], 1);
    EXPECT_NEAR(c.turnTarget.x, 0.70710677f, 1e-6f);
}

TEST_F(UnitMovementStepTest, HeavyHitsAndReactionEvents) {
    const struct {
        float damage;
        zuno::S_VECTOR4 push;
        bool heavy;
    } hits[] = {{39.0f, {}, false}, {40.0f, {}, true}, {30.0f, {1.0f, 0.0f, 0.0f, 0.0f}, true},
                {29.0f, {15.0f, 0.0f, 0.0f, 0.0f}, false}, {0.0f, {0.0f, 0.0f, 16.0f, 0.0f}, true}};
    for (const auto& h : hits) EXPECT_EQ(IsHeavyHit(h.damage, h.push), h.heavy) << h.damage;

    auto source = std::make_unique<CUnit>();
    source->position = {1.0f, 2.0f, 3.0f, 1.0f};
    CUnitVoice& voice = unit->voice;
    const SPendingCue* first = AddReactionEvent(voice, source.get(), 7, 300);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position.z, 3.0f);
    EXPECT_EQ(first->id, 300);
    EXPECT_EQ(first->mode, 7);
    const SPendingCue* second = AddReactionEvent(voice, nullptr, 1, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->position.w, 1.0f);
    EXPECT_EQ(second->position.x, 0.0f);
    EXPECT_NE(AddReactionEvent(voice, nullptr, 1, 2), nullptr);
    EXPECT_NE(AddReactionEvent(voice, nullptr, 1, 2), nullptr);
    EXPECT_EQ(AddReactionEvent(voice, nullptr, 1, 2), nullptr) << "four are stored";
    EXPECT_EQ(voice.pendingCueCount, 4);
}

}  // namespace
