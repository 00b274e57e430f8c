#include "game/unit/unit_motion_pass.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"
#include "tests/game/unit/action_table_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Action attributes the entry reads: B 0x10 distance-scaled, B 0x400000 no root motion, B 0x1 special.
constexpr std::uint32_t kAttrBDistanceScaled = 0x10;
constexpr std::uint32_t kAttrBNoRootMotion = 0x400000;
constexpr std::uint32_t kAttrBSpecial = 0x1;
constexpr std::uint32_t kControlStill = 0x800;
// High status bits: a stage rose; a stored revive health.
constexpr std::uint32_t kStatus1StageRose = 0x400;
constexpr std::uint32_t kStatus1ReviveStored = 0x40000;
constexpr std::uint32_t kStatus1Revived = 0x80000;

// Idle 0 (its motion loops every 30 frames, costing 10 of the action gauge), a distance-scaled action 1, a
// special 2, an action 3 that plays no root motion and action 4 of move type 24.
ActionTableBuilder MotionTable() {
    ActionTableBuilder table(0, {30 * kFrame});
    table.Action(0).gaugeCost = 10;
    table.Action(0).followUp = 0;
    table.Action(1).attributesB = kAttrBDistanceScaled;
    table.Action(1).motionSpeed = 1.0f;
    table.Action(2).attributesB = kAttrBSpecial;
    table.Action(3).attributesB = kAttrBNoRootMotion;
    table.Action(4).moveType = 24;
    table.Build();
    return table;
}

class UnitMotionPassTest : public testing::Test {
protected:
    void SetUp() override {
        *unit = CUnit();
        table.InstallOwn(*unit);
        unit->ActiveSlot().currentRow = table.Record(0);
        unit->actionRecord = table.Record(0);
        unit->facing = unit->prevFacing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->identity.scale = 1.0f;
        unit->frameTime = kFrame;
        unit->status.gauge3 = {100, 100, 100.0f};
        unit->status.maxHealth = unit->status.health = 1000;
        unit->status.unitClass = 3;
    }

    // The context as the unit's think pass leaves it: the current action and, when `id` names one, the
    // action it fetched.
    UnitActionContext& Think(std::int32_t id = -1) {
        ctx.Reset(*unit, &tuning);
        if (id >= 0) {
            ctx.queuedAction = table.Record(id);
            ctx.queuedActionId = static_cast<std::uint16_t>(id);
        }
        unit->seenLoopCount = unit->model.motionState.loopCount;
        return ctx;
    }
    void Move() { RunMotionPass(*unit, ctx, nullptr); }

    ActionTableBuilder table = MotionTable();
    UnitActionTuning tuning = DefaultUnitActionTuning();
    UnitActionContext ctx;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

// A looping action enters itself again each time its motion wraps: its cost is paid again; without a wrap
// it only plays on.
TEST_F(UnitMotionPassTest, ALoopingActionReentersOnEveryWrap) {
    for (int wrap = 1; wrap <= 3; ++wrap) {
        Think();
        Move();
        EXPECT_EQ(unit->status.gauge3.value, 100 - 10 * (wrap - 1)) << "no wrap, no cost";
        EXPECT_FALSE(unit->stateFlags.HasAny(0x8, 0));
        Think();
        ++unit->model.motionState.loopCount;
        Move();
        EXPECT_EQ(unit->status.gauge3.value, 100 - 10 * wrap) << wrap;
        EXPECT_TRUE(unit->stateFlags.HasAny(0x8, 0)) << "entered this frame";
        EXPECT_EQ(unit->enteredActionId, 0);
    }
}

// A distance-scaled action takes a motion speed of the distance to the target / 500, within 0.5 and 3.
TEST_F(UnitMotionPassTest, ADistanceScaledActionSpeedsUpWithTheTargetsDistance) {
    auto target = std::make_unique<CUnit>();
    const struct {
        float distance;
        float speed;
    } cases[] = {{2000.0f, 3.0f}, {100.0f, 0.5f}, {1000.0f, 2.0f}, {-1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        SetUp();
        target->position = {0.0f, 0.0f, c.distance, 1.0f};
        unit->targetUnit = c.distance >= 0.0f ? target.get() : nullptr;
        Think(1);
        Move();
        EXPECT_FLOAT_EQ(unit->motionSpeed, c.speed);
        EXPECT_EQ(unit->currentAction, 1);
    }
}

// Units of class 0 and 1 reach stage 1 at 70 % and stage 2 at 30 % of their health, class 2 stage 1 at
// 50 %; a stage is never lowered, and a rise sets the high status bit.
TEST_F(UnitMotionPassTest, HealthStagesFollowTheHealthOfLeadersAndOfficers) {
    const struct {
        std::uint8_t unitClass;
        std::int32_t health;
        std::uint8_t stage;
    } cases[] = {{0, 800, 0}, {0, 250, 2}, {1, 700, 1}, {2, 510, 0}, {2, 500, 1}, {3, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.unitClass} << " " << c.health);
        SetUp();
        unit->status.unitClass = c.unitClass;
        unit->status.health = c.health;
        Think(1);
        Move();
        EXPECT_EQ(unit->healthStage, c.stage);
        EXPECT_EQ(unit->status.statusFlags.HasAny(0, kStatus1StageRose), c.stage > 0);
    }
    // From 80 % to 25 % in one hit: straight to stage 2; healing does not lower it.
    SetUp();
    unit->status.unitClass = 0;
    unit->status.health = 800;
    Think(1);
    Move();
    ASSERT_EQ(unit->healthStage, 0);
    unit->status.health = 250;
    Think(2);
    Move();
    EXPECT_EQ(unit->healthStage, 2);
    unit->status.health = 1000;
    Think(1);
    Move();
    EXPECT_EQ(unit->healthStage, 2);
}

// The root motion of the previous motion step moves the next position on entry, turned by the committed
// facing, unless the unit, its action or the motion keeps it out; a delta that is not a number is dropped.
TEST_F(UnitMotionPassTest, RootMotionMovesTheUnitOnEntry) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::int32_t action;
        std::uint32_t control;
        zuno::S_VECTOR4 delta;
        float x;
        float z;
    } cases[] = {
        {"moves", 1, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 10.0f, 0.0f},
        {"still unit", 1, kControlStill, {0.0f, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"move type 24", 4, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"no root motion", 3, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"not a number", 1, 0, {kNaN, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"infinite", 1, 0, {0.0f, std::numeric_limits<float>::infinity(), 10.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Facing +x: the root's forward step goes along x.
        unit->facing = unit->prevFacing = {1.0f, 0.0f, 0.0f, 0.0f};
        unit->kindFlags = c.control;
        unit->model.rootDelta = c.delta;
        Think(c.action);
        Move();
        EXPECT_FLOAT_EQ(unit->basePosition.x, c.x);
        EXPECT_FLOAT_EQ(unit->basePosition.z, c.z);
        EXPECT_TRUE(std::isfinite(unit->basePosition.x) && std::isfinite(unit->basePosition.y));
        EXPECT_EQ(unit->model.rootDelta.z, 0.0f) << "the delta is used up";
    }
}

// A special attack costs a stock of the special gauge and one more per whole second it was charged;
// leaving it sets the low state flag; free specials cost nothing.
TEST_F(UnitMotionPassTest, EnteringASpecialCostsItsStocks) {
    const struct {
        float chargeFrames;
        bool free;
        std::int16_t left;
    } cases[] = {{0.0f, false, 2000}, {130.0f, false, 0}, {130.0f, true, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chargeFrames);
        SetUp();
        unit->status.specialGauge = 3000;
        unit->chargeFrames = c.chargeFrames;
        if (c.free) unit->status.statusFlags.words[0] |= 0x4;
        Think(2);
        Move();
        EXPECT_EQ(unit->status.specialGauge, c.left);
        Think(0);
        Move();
        EXPECT_TRUE(unit->stateFlags.HasAny(0x80000, 0)) << "the special was left";
    }
}

// A revived unit takes its stored health (or its full health), a full gauge 3 and no health stage.
TEST_F(UnitMotionPassTest, ReviveRestoresHealthAndGauges) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        SetUp();
        unit->status.health = 0;
        unit->status.gauge3.value = 0;
        unit->healthStage = 2;
        unit->status.revivalHealth = 5000;
        if (stored) unit->status.statusFlags.words[1] |= kStatus1ReviveStored;
        Revive(*unit);
        EXPECT_EQ(unit->status.health, 1000);
        EXPECT_EQ(unit->status.gauge3.value, 100);
        EXPECT_EQ(unit->healthStage, 0);
        EXPECT_EQ(unit->recoveryBlock[0], 1u);
        EXPECT_EQ(unit->status.statusFlags.HasAny(0, kStatus1Revived), stored);
        EXPECT_FALSE(unit->status.statusFlags.HasAny(0, kStatus1ReviveStored));
    }
}

// The turn: the facing turns by the prepared angle and the frame's move turns with it about the unit; a turn
// that reaches its target takes the target; then the unit steps along its facing.
TEST_F(UnitMotionPassTest, TurnAndMoveTurnsTheFacingAndTheStep) {
    unit->basePosition = {0.0f, 0.0f, 10.0f, 0.0f};
    unit->turnSine = 1.0f;
    unit->turnCosine = 0.0f;
    unit->stepDistance = 5.0f;
    ApplyTurnAndMove(*unit, Think());
    EXPECT_NEAR(unit->facing.x, 1.0f, 1e-6f);
    EXPECT_NEAR(unit->facing.z, 0.0f, 1e-6f);
    EXPECT_NEAR(unit->basePosition.x, 15.0f, 1e-5f);
    EXPECT_NEAR(unit->basePosition.z, 0.0f, 1e-5f);
    EXPECT_EQ(unit->basePosition.w, 1.0f);
    EXPECT_EQ(unit->turnSine, 0.0f);
    EXPECT_EQ(unit->stepDistance, 0.0f);

    UnitActionContext& c = Think();
    c.flags[UnitActionContext::kFlagTurnReached] = 1;
    c.turnTarget = {0.0f, 0.0f, -1.0f, 0.0f};
    unit->turnSine = 0.5f;
    ApplyTurnAndMove(*unit, c);
    EXPECT_EQ(unit->facing.z, -1.0f);
}

// Gauge 2 of an action with a factor takes that share of the type's maximum, full; the factor -1 gives the
// base maximum back.
TEST_F(UnitMotionPassTest, AnActionsFactorSetsGauge2) {
    unit->gauge2BaseMax = 200;
    unit->status.gauge2 = {200, 30, 30.0f};
    ActionTableBuilder factors(0, {30 * kFrame});
    factors.Action(0).gauge2Factor = 0.5f;
    factors.Action(1).gauge2Factor = -1.0f;
    factors.Build();
    UnitActionContext& c = Think();
    c.enteredAction = factors.Record(0);
    UpdateGauge2OnEntry(*unit, c);
    EXPECT_EQ(unit->status.gauge2.maximum, 100);
    EXPECT_EQ(unit->status.gauge2.value, 100);
    c.currentAction = factors.Record(0);
    c.enteredAction = factors.Record(1);
    UpdateGauge2OnEntry(*unit, c);
    EXPECT_EQ(unit->status.gauge2.maximum, 200);
    EXPECT_EQ(unit->status.gauge2.value, 100);
}

}  // namespace
