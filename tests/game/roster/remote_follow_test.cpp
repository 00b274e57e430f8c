// The remote follow of an online battle's other player, on a controller with a unit of its own and no
// stage: distances that snap, steer or move the unit, received motions and their retries, and the move
// orders the process drops first.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/network_system.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr std::uint32_t kButtonRun = 0x04;
constexpr std::uint32_t kButton8 = 0x08;
constexpr std::uint32_t kGuardButtons = 0x01 | 0x02 | 0x20 | 0x80;

class RemoteFollowTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        controller->unit = nullptr;
        GetNetworkSystem() = CNetworkSystem{};
        CEngineFixture::TearDown();
    }

    // A fresh unit and controller, the process's dropped orders back at none.
    void Reset() {
        if (controller != nullptr) controller->unit = nullptr;
        GetNetworkSystem() = CNetworkSystem{};
        unit = std::make_unique<CUnit>();
        controller = std::make_unique<CUnitController>(1);
        controller->unit = unit.get();
        controller->state = CUnitController::kStateInPlay | CUnitController::kStatePlayerCharacter |
                            CUnitController::kStateRemote;
        // The body stands 40 above its ground point.
        unit->basePosition = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->position = {0.0f, 40.0f, 0.0f, 1.0f};
        controller->remoteFacingX = 0.0f;
        controller->remoteFacingZ = 1.0f;
    }

    // Lets the process's first move orders go by, as a battle well under way has.
    static void PassDroppedOrders() { GetNetworkSystem().droppedMoveOrders = 30; }

    void OrderMoveTo(float x, float z) {
        controller->SetMoveTarget({x, 0.0f, z, 1.0f});
    }

    std::unique_ptr<CUnit> unit;
    std::unique_ptr<CUnitController> controller;
};

TEST_F(RemoteFollowTest, TheDistanceToTheGoalDecidesBetweenSnapSteerAndMove) {
    struct Case {
        const char* name;
        float distance;
        std::uint8_t code, previousCode;
        float wantGroundX;  // where the ground point ends
        std::uint8_t stick;
        float magnitude;
        std::uint32_t pressed;
    };
    const Case cases[] = {
        {"2,001 units away: put onto the goal", 2001.0f, 5, 0, 2001.0f, 0, 0.0f, 0},
        {"2,000 units away: steered at full stick", 2000.0f, 5, 0, 0.0f, 1, 1.0f, 0},
        {"150 units away: a slow stick", 150.0f, 5, 0, 0.0f, 1, 0.2f, 0},
        {"exactly 100: the stick is released", 100.0f, 0, 0, 0.0f, 0, 0.0f, 0},
        {"a walk code 800 away: moved 25", 800.0f, 1, 0, 25.0f, 0, 0.0f, 0},
        {"a walk code 700 away: steered", 700.0f, 1, 0, 0.0f, 1, 1.0f, 0},
        {"idle after the special action, 300 away: steered running", 300.0f, 0, 13, 0.0f, 1, 1.0f, kButtonRun},
        {"the special action 1,001 away: moved 25 running", 1001.0f, 13, 0, 25.0f, 0, 0.0f, kButtonRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        PassDroppedOrders();
        controller->remoteCode = c.code;
        controller->remotePreviousCode = c.previousCode;
        unit->facing = {1.0f, 0.0f, 0.0f, 0.0f};
        OrderMoveTo(c.distance, 0.0f);
        EXPECT_EQ(controller->FollowRemote(), 1);
        EXPECT_NEAR(unit->basePosition.x, c.wantGroundX, 0.001f);
        EXPECT_FLOAT_EQ(unit->position.x - unit->basePosition.x, 0.0f);
        EXPECT_EQ(unit->input.moveActive, c.stick);
        EXPECT_FLOAT_EQ(unit->input.moveMagnitude, c.magnitude);
        EXPECT_EQ(unit->input.buttonsPressed & kButtonRun, c.pressed);
        if (c.stick != 0) {
            EXPECT_FLOAT_EQ(unit->input.moveDirection.x, 1.0f);
        }
        if (c.distance == 100.0f) {
            // Released, the stick and the unit face the remote facing and the order is done.
            EXPECT_FLOAT_EQ(unit->input.moveDirection.z, 1.0f);
            EXPECT_FLOAT_EQ(unit->facing.z, 1.0f);
            EXPECT_EQ(controller->state & CUnitController::kStateMoveOrder, 0u);
        }
        if (c.distance == 2001.0f) {
            // The body keeps its height over the ground and the unit goes idle.
            EXPECT_FLOAT_EQ(unit->position.y - unit->basePosition.y, 40.0f);
            EXPECT_EQ(unit->requestedAction, 0);
            EXPECT_NE(unit->requestFlags.words[0] & CUnit::kRequestAction, 0u);
        }
    }
}

TEST_F(RemoteFollowTest, TheSpecialActionCloseToItsGoalSlowsTheBlend) {
    PassDroppedOrders();
    controller->remoteCode = 13;
    OrderMoveTo(50.0f, 0.0f);
    controller->FollowRemote();
    EXPECT_EQ(unit->input.moveActive, 0);
    EXPECT_NE(unit->input.buttonsPressed & kButtonRun, 0u);
    EXPECT_FLOAT_EQ(unit->blendValue, 0.5f);
    // The next frame starts from a full blend again.
    controller->remoteCode = 133;
    controller->FollowRemote();
    EXPECT_FLOAT_EQ(unit->blendValue, 1.0f);
    EXPECT_NE(unit->input.buttonsPressed & kButton8, 0u);
}

TEST_F(RemoteFollowTest, TheProcessDropsItsFirstThirtyMoveOrders) {
    controller->remoteCode = 5;
    for (int order = 1; order <= 31; ++order) {
        SCOPED_TRACE(order);
        OrderMoveTo(1000.0f, 0.0f);
        controller->FollowRemote();
        EXPECT_EQ(controller->state & CUnitController::kStateMoveOrder, order <= 30 ? 0u : 1u * CUnitController::kStateMoveOrder);
        EXPECT_EQ(unit->input.moveActive, order <= 30 ? 0 : 1);
    }
    EXPECT_EQ(GetNetworkSystem().droppedMoveOrders, 30);
}

// A motion received with a position plays once the unit is within 110 units of it; farther away it is
// retried for six frames while the unit walks, and forced on the seventh.
TEST_F(RemoteFollowTest, AMotionWithAPositionIsRetriedSixFramesThenForced) {
    PassDroppedOrders();
    controller->remoteCode = 1;
    controller->remoteMotion = 40;
    controller->remoteAction = 16;
    unit->stanceValue = 16;
    controller->SetMoveGoal({200.0f, 0.0f, 0.0f, 1.0f});
    controller->state |= CUnitController::kStateRemoteMotionAt;
    for (int frame = 1; frame <= 7; ++frame) {
        SCOPED_TRACE(frame);
        unit->requestFlags.words[0] = 0;
        controller->FollowRemote();
        const bool forced = frame == 7;
        EXPECT_EQ((unit->requestFlags.words[0] & CUnit::kRequestAction) != 0, forced);
        EXPECT_EQ((controller->state & CUnitController::kStateRemoteMotionAt) != 0, !forced);
        EXPECT_EQ(controller->remoteRetries, forced ? 0 : frame);
        EXPECT_FLOAT_EQ(unit->basePosition.x, forced ? 25.0f : 0.0f);
    }
    EXPECT_EQ(unit->requestedAction, 40);
    EXPECT_NE(controller->state & CUnitController::kStateRemoteMotionPlaying, 0u);

    // Within 110 units the motion plays at once.
    Reset();
    PassDroppedOrders();
    controller->remoteCode = 1;
    controller->remoteMotion = 41;
    controller->SetMoveGoal({100.0f, 0.0f, 0.0f, 1.0f});
    controller->state |= CUnitController::kStateRemoteMotionAt;
    controller->FollowRemote();
    EXPECT_EQ(unit->requestedAction, 41);
    EXPECT_FLOAT_EQ(unit->basePosition.x, 25.0f);
    EXPECT_EQ(controller->state & (CUnitController::kStateRemoteMotionAt | CUnitController::kStateMoveOrder), 0u);
}

TEST_F(RemoteFollowTest, MoveUnitTowardMovesAtMostTwentyFiveUnitsACall) {
    struct Case {
        const char* name;
        float pointX, pointZ;
        std::int32_t noLimit;
        float wantX, wantZ;
    };
    // The move goal is (500, 0); a move that lands on its point also puts the unit onto the goal.
    const Case cases[] = {
        {"far: 25 along the way", 0.0f, 100.0f, 0, 0.0f, 25.0f},
        {"a diagonal: 25 in all", 300.0f, 400.0f, 0, 15.0f, 20.0f},
        {"near: onto the point, then the goal", 0.0f, 20.0f, 0, 500.0f, 0.0f},
        {"no limit: onto the point, then the goal", 0.0f, 900.0f, 1, 500.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        controller->SetMoveGoal({500.0f, 0.0f, 0.0f, 1.0f});
        controller->targetIndex = 3;
        controller->state |= CUnitController::kStateFacingOrder;
        controller->MoveUnitToward({c.pointX, 0.0f, c.pointZ, 1.0f}, c.noLimit);
        EXPECT_NEAR(unit->basePosition.x, c.wantX, 0.001f);
        EXPECT_NEAR(unit->basePosition.z, c.wantZ, 0.001f);
        EXPECT_NEAR(unit->position.x, c.wantX, 0.001f);
        EXPECT_FLOAT_EQ(unit->position.y, 40.0f);
        EXPECT_FLOAT_EQ(unit->facing.z, 1.0f);
        EXPECT_EQ(controller->targetIndex, CUnitController::kNoIndex);
        EXPECT_EQ(controller->state & CUnitController::kStateFacingOrder, 0u);
    }
}

TEST_F(RemoteFollowTest, SpecialMotionsAreTheGuardCodesOutsideThePlainMoves) {
    struct Case {
        std::uint8_t code;
        std::uint16_t motion;
        int remote;
    };
    const Case cases[] = {{132, 40, 1}, {132, 5, 0}, {132, 36, 0}, {131, 40, 0}, {132, 19, 1}};
    for (const Case& c : cases) {
        controller->remoteCode = c.code;
        controller->remoteMotion = c.motion;
        EXPECT_EQ(controller->IsSpecialRemoteMotion(), c.remote) << int{c.code} << " " << c.motion;
    }
    struct MotionCase {
        std::uint16_t motion;
        std::int16_t stance;
        int special;
    };
    const MotionCase motions[] = {{3, 8, 0}, {162, 0, 1}, {290, 93, 1}, {290, 8, 0}, {247, 8, 1}, {250, 8, 0}};
    for (const MotionCase& m : motions) {
        unit->currentAction = m.motion;
        unit->stanceValue = m.stance;
        EXPECT_EQ(controller->IsSpecialMotion(), m.special) << m.motion << " " << m.stance;
    }
    // A guard code with a guarding motion presses the guard buttons.
    PassDroppedOrders();
    controller->remoteCode = 132;
    controller->remoteMotion = 40;
    unit->actionAttributes.words[0] = 0x1000;
    controller->FollowRemote();
    EXPECT_EQ(unit->input.buttonsPressed & kGuardButtons, kGuardButtons);
}

TEST_F(RemoteFollowTest, PositionsAndFacingsThatAreNotFiniteAreNoOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    controller->SetMoveTarget({nan, 0.0f, 5.0f, 1.0f});
    EXPECT_EQ(controller->state & CUnitController::kStateMoveOrder, 0u);
    EXPECT_FLOAT_EQ(controller->moveGoal.x, 0.0f);
    controller->SetFacing({std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(controller->state & CUnitController::kStateFacingOrder, 0u);
    EXPECT_FLOAT_EQ(controller->remoteFacingZ, 1.0f);
}

}  // namespace
