#include "game/unit/unit_action_switch.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tests/game/unit/action_table_fixture.h"

namespace {

using Action = SActionRecordLayout;

constexpr float kFrame = 1.0f / 60.0f;

// A unit with its own actions 0 (idle, motion 0), 1 (walk, motion 1), 2 (attack, motion 2, a blend-in lead
// of 5 frames) and 3 (an action whose motion index is past the table), over motions of 30, 20 and 40
// frames; the common actions 1000 and 1001 over the same motions.
class UnitActionSwitchTest : public testing::Test {
protected:
    void SetUp() override {
        own.Action(0).blendTime = 0.1f;
        own.Action(1).motion = 1;
        own.Action(1).blendTime = 0.1f;
        own.Action(2).motion = 2;
        own.Action(2).blendInTime = 5 * kFrame;
        own.Action(3).motion = 7;
        own.Build();
        common.Action(1).motion = 1;
        common.Build();
        own.InstallOwn(*unit);
        ctx.Reset(*unit, nullptr);
        ctx.commonActions = nullptr;
        common.InstallCommon(ctx);
        unit->frameTime = kFrame;
    }

    // The unit plays action `index` on its motion at `frame`.
    void Play(std::int32_t index, float frame) {
        unit->ActiveSlot().currentRow = own.Record(index);
        ctx.currentAction = own.Record(index);
        state().current = own.Motion(zuno::LoadU16(own.Record(index) + Action::kMotionIndex));
        state().incoming = nullptr;
        state().endFrame = state().current->time;
        state().frame = frame;
    }

    SUnitMotionState& state() { return unit->model.motionState; }
    SUnitActionSlot& slot() { return unit->ActiveSlot(); }

    ActionTableBuilder own{0, {30 * kFrame, 20 * kFrame, 40 * kFrame}};
    ActionTableBuilder common{1000, {30 * kFrame, 20 * kFrame}};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    UnitActionContext ctx;
};

// Ids name their own table, the common table from 1000 and the second shared one from 2000; 1430 to 1999,
// negative ids and ids past a table name nothing.
TEST_F(UnitActionSwitchTest, ActionIdsNameOnlyRowsOfTheirTables) {
    ActionTableBuilder shared(2000, {kFrame});
    shared.Action(0);
    shared.Build();
    ctx.sharedActions = shared.Rows();
    ctx.sharedActionCount = shared.Count();
    const struct {
        std::int32_t id;
        const std::uint8_t* record;
    } cases[] = {{0, own.Record(0)},     {3, own.Record(3)},  {4, nullptr},       {999, nullptr},
                 {1001, common.Record(1)}, {1002, nullptr},   {1429, nullptr},    {1430, nullptr},
                 {1999, nullptr},        {2000, shared.Record(0)}, {2001, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(LookupAction(*unit, ctx, c.id), c.record) << c.id;
        EXPECT_EQ(IsActionIdValid(*unit, ctx, c.id), c.record != nullptr) << c.id;
    }
}

// A motion comes from the table the action plays from; an index at or past its count gives none.
TEST_F(UnitActionSwitchTest, MotionsComeFromTheActionsTable) {
    EXPECT_EQ(LookupMotion(*unit, ctx, own.Record(2), 2), own.Motion(2));
    EXPECT_EQ(LookupMotion(*unit, ctx, own.Record(2), 3), nullptr);
    EXPECT_EQ(LookupMotion(*unit, ctx, common.Record(1), 1), common.Motion(1));
    EXPECT_EQ(LookupMotion(*unit, ctx, common.Record(1), 2), nullptr);
    EXPECT_EQ(LookupMotion(*unit, ctx, own.Record(0), -1), nullptr);
}

// A blended change asked for 10 frames before the end of a 40-frame motion whose action leads by 5 frames
// keeps playing until 5 frames remain, then blends into the new action.
TEST_F(UnitActionSwitchTest, ABlendInLeadWaitsForTheLastFrames) {
    Play(2, 30 * kFrame);
    int waited = 0;
    while (ChangeActionBlended(*unit, ctx, state(), own.Record(2), nullptr, 1, kFrame, true, -1.0f) == 0) {
        ASSERT_LT(++waited, 10);
    }
    EXPECT_EQ(waited, 4);
    EXPECT_EQ(slot().currentRow, own.Record(1));
    EXPECT_EQ(slot().queuedState, SUnitActionSlot::kQueueLead);
    EXPECT_FLOAT_EQ(slot().blendTime, 5 * kFrame);
    EXPECT_EQ(state().incoming, own.Motion(1));
    EXPECT_EQ(state().current, nullptr);
}

// Starting the motion that plays already, without a blend, starts it over a little past 0 (at most 1/30 s)
// and raises no end event.
TEST_F(UnitActionSwitchTest, TheSameMotionWithoutBlendRestartsWithoutAnEndEvent) {
    for (const float step : {0.02f, 0.05f}) {
        Play(0, 12 * kFrame);
        unit->frameTime = step;
        unit->requestFlags.words[1] = 0;
        StartMotionNow(*unit, ctx, state(), own.Motion(0), step, 0.0f);
        EXPECT_FLOAT_EQ(state().frame, std::min(step, 1.0f / 30.0f)) << step;
        EXPECT_EQ(state().current, own.Motion(0));
        EXPECT_FALSE(unit->requestFlags.HasAny(0, CUnit::kEvent1MotionEnded));
        EXPECT_TRUE(unit->requestFlags.HasAny(CUnit::kEventActionChanged, 0));
    }
}

// Frame by frame over three lengths of a 20-frame motion: one end event per wrap, each wrap counted, the
// frame back at 0 rather than past it.
TEST_F(UnitActionSwitchTest, OneEndEventPerWrap) {
    Play(1, kFrame);
    int events = 0;
    for (int frame = 0; frame < 60; ++frame) {
        unit->requestFlags.words[1] = 0;
        AdvanceMotion(*unit, ctx, state(), own.Motion(1), 0.0f, false, kFrame * 1.001f, false);
        if (unit->requestFlags.HasAny(0, CUnit::kEvent1MotionEnded)) {
            ++events;
            EXPECT_EQ(state().frame, 0.0f);
        }
        EXPECT_LE(state().frame, state().endFrame);
    }
    EXPECT_EQ(events, 3);
    EXPECT_EQ(state().loopCount, 3);
}

// A held end (motion control 0x8) keeps the last frame: no event, no loop.
TEST_F(UnitActionSwitchTest, AHeldEndKeepsTheLastFrame) {
    Play(1, 19 * kFrame);
    unit->motionControl = CUnit::kMotionHoldEnd;
    for (int frame = 0; frame < 5; ++frame)
        AdvanceMotion(*unit, ctx, state(), own.Motion(1), 0.0f, false, kFrame, false);
    EXPECT_FLOAT_EQ(state().frame, state().endFrame);
    EXPECT_EQ(state().loopCount, 0);
    EXPECT_FALSE(unit->requestFlags.HasAny(0, CUnit::kEvent1MotionEnded));
}

// The playback speed of an action: its scale, the speed-rank factor, the random factor of the unit's random
// value and the fixed speed; computed once per action.
TEST_F(UnitActionSwitchTest, PlaybackSpeedFactors) {
    const struct {
        std::uint32_t attributesA;
        std::uint32_t attributesB;
        std::uint8_t rank;
        std::int32_t random;
        float expected;
    } cases[] = {
        {0, Action::kAttrBSpeedRank, 4, 0, 0.833f},  {0, Action::kAttrBSpeedRank, 5, 0, 1.0f},
        {0, Action::kAttrBSpeedRank, 7, 0, 1.667f},  {0, Action::kAttrBSpeedRank, 0, 0, 0.5f},
        {0, Action::kAttrBRandomSpeed, 5, 39, 1.19f}, {0, Action::kAttrBRandomSpeed, 5, 40, 0.8f},
        {0, Action::kAttrBRandomSpeed, 5, 79, 1.19f}, {Action::kAttrFixedSpeed, Action::kAttrBSpeedRank, 0, 0, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attributesB << " rank " << int{c.rank} << " random " << c.random);
        ActionTableBuilder table(0, {kFrame});
        table.Action(0).attributesA = c.attributesA;
        table.Action(0).attributesB = c.attributesB;
        table.Build();
        *unit = CUnit();
        unit->speedRank = c.rank;
        unit->randomA = c.random;
        ctx.enteredAction = table.Record(0);
        UpdatePlaybackSpeed(*unit, ctx);
        EXPECT_NEAR(unit->playbackSpeed, c.expected, 1e-5f);
        EXPECT_TRUE(unit->stateFlags.HasAny(CUnit::kStateSpeedFixed, 0));
        unit->speedRank = 0;
        unit->randomA = 0;
        UpdatePlaybackSpeed(*unit, ctx);
        EXPECT_NEAR(unit->playbackSpeed, c.expected, 1e-5f) << "once per action";
    }
}

// The reset to idle: an empty motion state, action 0 in the slot, blended in over 1/6 s with the hold flag,
// and the alternate set left.
TEST_F(UnitActionSwitchTest, AResetToIdleBlendsToActionZeroOverASixthOfASecond) {
    Play(2, 10 * kFrame);
    AlternateActionSet::Enter(*unit, {own.Table(), own.Count(), nullptr, 0, 3, this});
    ResetToIdle(*unit, ctx, slot(), state());
    EXPECT_EQ(slot().currentRow, own.Record(0));
    EXPECT_FLOAT_EQ(slot().blendTime, 0.16666667f);
    EXPECT_EQ(slot().holdFlag, 1);
    EXPECT_EQ(state().current, nullptr);
    EXPECT_EQ(state().incoming, nullptr);
    EXPECT_TRUE(unit->stateFlags.HasAny(CUnit::kStateIdleReset, 0));
    EXPECT_FALSE(unit->stateFlags.HasAny(0, CUnit::kState1AlternateActions));
    EXPECT_EQ(unit->alternateObject, nullptr);
}

// A change to an id that names no action, or to an action whose motion is past the table: a direct change
// and a change at once keep the action they have for a missing id; every other case ends in the idle
// action, never an empty slot.
TEST_F(UnitActionSwitchTest, ChangesToMissingActionsOrMotionsEndInIdle) {
    enum class Change { Direct, Blended, Now };
    const struct {
        Change change;
        std::int32_t id;
        std::int32_t expected;  // the slot's action afterwards
    } cases[] = {
        {Change::Direct, 1500, 2},  {Change::Direct, 4, 2},   {Change::Direct, 3, 0},
        {Change::Blended, 1430, 0}, {Change::Blended, 1999, 0}, {Change::Blended, 3, 0},
        {Change::Now, 1999, 2},     {Change::Now, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.change) << " to " << c.id);
        Play(2, 39 * kFrame);
        unit->stateFlags = {};
        switch (c.change) {
        case Change::Direct:
            ChangeActionDirect(*unit, ctx, c.id, nullptr, kFrame);
            break;
        case Change::Blended:
            ChangeActionBlended(*unit, ctx, state(), own.Record(2), nullptr, c.id, kFrame, false, -1.0f);
            break;
        case Change::Now:
            EXPECT_EQ(ChangeActionNow(*unit, ctx, state(), c.id, kFrame), 0);
            break;
        }
        ASSERT_NE(slot().currentRow, nullptr);
        EXPECT_EQ(slot().currentRow, own.Record(c.expected));
    }
}

// A direct change from a transition takes its blend time and hold flag, restarts the new motion blended and
// clears the transition that waited.
TEST_F(UnitActionSwitchTest, ADirectChangeTakesTheTransitionsBlend) {
    ActionTableBuilder table(0, {30 * kFrame, 20 * kFrame});
    content::STransitionSpec toWalk;
    toWalk.target = 1;
    toWalk.flags = STransitionLayout::kFlagHold;
    toWalk.blendTime = 0.25f;
    table.Action(0).links.transitions = {toWalk};
    table.Action(1).motion = 1;
    table.Build();
    table.InstallOwn(*unit);
    const std::uint8_t* transition = GetActionList(table.Record(0), Action::kTransitions);
    ASSERT_NE(transition, nullptr);
    unit->ActiveSlot().currentRow = table.Record(0);
    unit->ActiveSlot().pendingTransition = transition;
    state().current = table.Motion(0);
    state().endFrame = state().current->time;
    state().frame = 10 * kFrame;
    ChangeActionDirect(*unit, ctx, 1, transition, kFrame);
    EXPECT_EQ(unit->actionSlot, 0);
    EXPECT_EQ(slot().currentRow, table.Record(1));
    EXPECT_EQ(slot().pendingTransition, nullptr);
    EXPECT_FLOAT_EQ(slot().blendTime, 0.25f);
    EXPECT_EQ(slot().holdFlag, 1);
    EXPECT_EQ(state().incoming, table.Motion(1));
    EXPECT_FLOAT_EQ(state().blendWeight, kFrame / (0.25f + 1.1920929e-05f));
    EXPECT_EQ(ctx.queuedAction, table.Record(1));
    EXPECT_EQ(ctx.queuedTransition, transition);
}

// The alternate set: own ids name the object's actions and motions; an action not valid in the set ends
// it when fetched; the reduced variant below level 2.
TEST_F(UnitActionSwitchTest, TheAlternateSetLastsUntilAnActionOutsideItIsFetched) {
    ActionTableBuilder object(0, {10 * kFrame});
    object.Action(0).attributesB = Action::kAttrBAlternateValid;
    object.Action(1);
    object.Build();
    const SMotionEntry* objectMotion = object.Motion(0);
    AlternateActionSet::Enter(*unit, {object.Table(), object.Count(), objectMotion, 1, 1, this});
    EXPECT_TRUE(unit->stateFlags.HasAny(0, CUnit::kState1AlternateActions | CUnit::kState1AlternateReduced));
    EXPECT_EQ(LookupAction(*unit, ctx, 1), object.Record(1));
    EXPECT_EQ(LookupMotion(*unit, ctx, object.Record(0), 0), objectMotion);
    EXPECT_EQ(FetchAction(*unit, ctx, 0, nullptr), object.Record(0));
    EXPECT_TRUE(unit->stateFlags.HasAny(0, CUnit::kState1AlternateActions));
    EXPECT_EQ(FetchAction(*unit, ctx, 1, nullptr), own.Record(1));
    EXPECT_FALSE(unit->stateFlags.HasAny(0, CUnit::kState1AlternateActions | CUnit::kState1AlternateReduced));
    EXPECT_EQ(unit->alternateActionTable, nullptr);
}

// The phase of an action follows its phase table at the unit's phase frame, from the defaults.
TEST_F(UnitActionSwitchTest, ThePhaseFollowsThePhaseTable) {
    ActionTableBuilder table(0, {kFrame});
    table.Action(0).links.phases = {{0.1f, 11, 21}, {0.3f, 12, 22}};
    table.Build();
    const struct {
        float frame;
        std::uint16_t index, a, b;
    } cases[] = {{0.0f, 0, 0, 0}, {0.1f, 0, 11, 21}, {0.2f, 0, 11, 21}, {0.35f, 1, 12, 22}, {100.0f, 1, 12, 22}};
    for (const auto& c : cases) {
        unit->phaseFrame = c.frame;
        UpdateActionPhase(*unit, table.Record(0));
        EXPECT_EQ(unit->phaseIndex, c.index) << c.frame;
        EXPECT_EQ(unit->phaseValueA, c.a) << c.frame;
        EXPECT_EQ(unit->phaseValueB, c.b) << c.frame;
    }
}

}  // namespace
