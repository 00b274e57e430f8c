#include "game/render/display_model_slot.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/game/render/display_scene_fixture.h"

namespace {

class DisplayModelSlotTest : public ::testing::Test, public CDisplaySceneFixture {};

TEST_F(DisplayModelSlotTest, PartMasksFollowTheTableColumnsAndRefuseIndexesOutsideThem) {
    // The fixture's tables: variant v = 0xFF << v, add a = 0x10000 << a, remove r = 1 << r (column 0 empty);
    // no game database, so the base mask is every part.
    Part(100).hidden1 = 0x1u;
    Part(100).hidden2 = 0x100u;
    ApplyPartTables();
    struct SCase {
        std::int32_t modelId, variant, row, add, remove, addOverride, removeOverride;
        std::uint32_t mask;
    } cases[] = {
        {100, 0, 0, 0, 0, -1, -1, 0xFEu},             // variant 0 less the hidden parts 0x1
        {100, 1, 0, 0, 0, -1, -1, 0x1FEu & ~0x100u},  // variant 1 less both hidden words
        {100, 0, 0, 2, 0, -1, -1, 0xFEu | 0x40000u},  // add column 2
        {100, 0, 0, 0, 3, -1, -1, 0xFEu & ~0x8u},     // remove column 3
        {100, 0, 0, 9, 9, 15, 15, (0xFEu | (0x10000u << 15)) & ~(1u << 15)},  // overrides win, 15 is the last
        {100, 15, 0, 0, 0, -1, -1, 0xFFu << 15 & ~0x100u},                    // the last variant word
        {100, 16, 0, 0, 0, -1, -1, 0u},                                       // one past the column: no mask
        {100, 0, 0, 16, 0, -1, -1, 0u},
        {100, 0, 0, 0, 0, -1, 16, 0u},
        {100, -1, 0, 0, 0, -1, -1, 0u},
        {100, 0, 3, 0, 0, -1, -1, 0u},  // a row above 2
        {643, 0, 0, 0, 0, -1, -1, 0u},  // no model
        {399, 0, 0, 0, 0, -1, -1, 0u},  // a model without a table
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ComputeModelPartMask(c.modelId, c.variant, c.row, c.add, c.remove, c.addOverride,
                                       c.removeOverride, nullptr),
                  c.mask)
            << c.modelId << " v" << c.variant << " row " << c.row << " a" << c.add << " r" << c.remove;
    // The model record's columns are added to the indexes, and a sum past the column gives no mask.
    AddModelRecord(200, 5, 12, 1.0f, 1.0f);
    content::SDisplayPartTableRecord copy = Part(100);
    copy.modelId = 200;
    copy.hidden1 = copy.hidden2 = 0;
    Part(200) = copy;
    ApplyPartTables();
    const std::uint8_t* record =
        FindMotionModelRecord(modelTable.data(), static_cast<std::uint32_t>(modelTable.size()), 200);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ComputeModelPartMask(200, 0, 1, 1, 3, -1, -1, record), (0xFFu | (0x10000u << 6)) & ~(1u << 15));
    EXPECT_EQ(ComputeModelPartMask(200, 0, 1, 1, 4, -1, -1, record), 0u);
    // Without tables nothing is shown.
    SetDisplayPartTables(nullptr);
    EXPECT_EQ(ComputeModelPartMask(100, 0, 0, 0, 0, -1, -1, nullptr), 0u);
}

TEST_F(DisplayModelSlotTest, MotionRecordsAreFoundOnlyWithinTheirList) {
    EXPECT_EQ(FindMotionRecord(attachments.data(), 3, 101), attachments.data() + 12);
    // A list that says it holds two records does not reach the third.
    EXPECT_EQ(FindMotionRecord(attachments.data(), 2, 102), nullptr);
    EXPECT_EQ(FindMotionRecord(attachments.data(), 3, 999), nullptr);
    EXPECT_EQ(FindMotionRecord(nullptr, 3, 100), nullptr);
    EXPECT_NE(FindMotionModelRecord(modelTable.data(), static_cast<std::uint32_t>(modelTable.size()), 300),
              nullptr);
    EXPECT_EQ(FindMotionModelRecord(modelTable.data(), 40, 101), nullptr)
        << "the second record lies past the size";
}

TEST_F(DisplayModelSlotTest, HoldersBlendAdvanceAndHoldOrLoopAtTheEnd) {
    CDisplayModelHolder holder;
    const SPresentationMotion motion = {10, 10.0f};  // one second
    holder.Play(0.5f, &motion, false);
    EXPECT_EQ(holder.motion, nullptr) << "only a loaded holder plays";
    ASSERT_TRUE(holder.Load(0, 100, 0, nullptr, -1, 0xFFu, nullptr));
    EXPECT_FALSE(holder.Load(0, 100, 0, nullptr, -1, 0xFFu, nullptr))
        << "a loaded holder refuses a second load";
    EXPECT_EQ(holder.poseFlag, 1);
    ASSERT_TRUE(scene.Initialize(&heap));
    SBumpArena* arena = scene.frameArenas.GetCurrent();
    const zuno::S_MATRIX44 world = scene.slots[0].world;
    const float params[4] = {};
    holder.Play(0.5f, &motion, false);
    holder.speed = 2.0f;
    EXPECT_FALSE(holder.Step(0, 0.1f, nullptr, world, arena, params, 1.0f));
    EXPECT_FLOAT_EQ(holder.blendElapsed, 0.2f);
    EXPECT_FLOAT_EQ(holder.motionTime, 0.2f);
    EXPECT_GT(arena->used, 0u) << "the pose takes its bone matrices from the frame arena";
    EXPECT_FALSE(holder.Step(0, 0.15f, nullptr, world, arena, params, 1.0f));
    EXPECT_EQ(holder.blendTime, 0.0f) << "the blend ends once its time is reached";
    EXPECT_EQ(holder.blendElapsed, 0.0f);
    EXPECT_TRUE(holder.Step(0, 0.3f, nullptr, world, arena, params, 1.0f));
    EXPECT_FLOAT_EQ(holder.motionTime, 1.0f) << "without loop the last frame holds";
    holder.Play(0.0f, &motion, true);
    holder.speed = 1.0f;
    EXPECT_TRUE(holder.Step(0, 1.25f, nullptr, world, arena, params, 1.0f));
    EXPECT_FLOAT_EQ(holder.motionTime, 0.25f) << "a loop wraps";
    // A missing motion is still posed but never ends.
    holder.Play(0.0f, nullptr, false);
    EXPECT_FALSE(holder.Step(0, 5.0f, nullptr, world, arena, params, 1.0f));
    holder.model.Release();
}

TEST_F(DisplayModelSlotTest, ConstructionAndResetValues) {
    CDisplayModelSlot slot;
    EXPECT_EQ(slot.key, 255);
    EXPECT_EQ(slot.body, 9);
    EXPECT_EQ(slot.mouth, 2);
    EXPECT_EQ(slot.bodyPhase, 3);
    EXPECT_EQ(slot.expressionPhase, 4);
    EXPECT_EQ(slot.pendingLipPermission, 1);
    EXPECT_EQ(slot.slidOut, 1);
    EXPECT_EQ(slot.litAmount, 1.0f);
    slot.Reset(2);
    EXPECT_EQ(slot.index, 2);
    EXPECT_EQ(slot.body, 0);
    EXPECT_EQ(slot.expression, 0);
    EXPECT_EQ(slot.bodyRequest, 9);
    EXPECT_EQ(slot.mouth, 0);
    EXPECT_EQ(slot.mouthRequest, 2);
    EXPECT_EQ(slot.bodyPhase, 1);
    EXPECT_EQ(slot.expressionPhase, 1);
    EXPECT_EQ(slot.loadState, -1);
    EXPECT_EQ(slot.world.m[3][3], 1.0f);
}

// The body machine, stepped at 0.1 s a frame: (phase, current motion, speed, blend) after each request.
TEST_F(DisplayModelSlotTest, BodyMotionEndsTheLoopingMotionBeforeTheRequestedOneStarts) {
    LoadBoth();
    CDisplayModelSlot& slot = scene.slots[0];
    CDisplayModelHolder& main = slot.holders[CDisplayModelSlot::kMain];
    EXPECT_FLOAT_EQ(slot.bodyLoopSpeed, 1.25f) << "from the model record";
    // Idle (motion 0): a request starts at once.
    slot.bodyRequest = 5;
    scene.StepBodyMotion(slot);
    EXPECT_EQ(slot.body, 5);
    EXPECT_EQ(slot.bodyPhase, 0);
    EXPECT_EQ(slot.bodyRequest, 9);
    EXPECT_EQ(main.blendTime, 0.0f);
    EXPECT_FLOAT_EQ(main.speed, 1.0f);
    // The start ends: the loop variant plays, looping, at the loop speed.
    main.motionTime = main.Duration();
    scene.StepBodyMotion(slot);
    EXPECT_EQ(slot.bodyPhase, 1);
    EXPECT_EQ(main.loop, 1);
    EXPECT_FLOAT_EQ(main.speed, 1.25f);
    // Motion 3 asked for while 5 loops: 5's end, at speed 1.5 with a 0.5 s blend; the request waits.
    slot.bodyRequest = 3;
    scene.StepBodyMotion(slot);
    EXPECT_EQ(slot.body, 5);
    EXPECT_EQ(slot.bodyPhase, 2);
    EXPECT_EQ(slot.bodyRequest, 3);
    EXPECT_FLOAT_EQ(main.speed, 1.5f);
    EXPECT_FLOAT_EQ(main.blendTime, 0.5f);
    EXPECT_EQ(main.loop, 0);
    EXPECT_EQ(main.motion, context.FindBodyMotion(kKeyA, 5, 2));
    // Nothing more while the end plays.
    scene.StepBodyMotion(slot);
    EXPECT_EQ(slot.bodyPhase, 2);
    // The end finished: 3's start.
    main.motionTime = main.Duration();
    scene.StepBodyMotion(slot);
    EXPECT_EQ(slot.body, 3);
    EXPECT_EQ(slot.bodyPhase, 0);
    EXPECT_EQ(slot.bodyRequest, 9);
    EXPECT_EQ(main.motion, context.FindBodyMotion(kKeyA, 3, 0));
    EXPECT_FLOAT_EQ(main.speed, 1.0f);
}

TEST_F(DisplayModelSlotTest, ExpressionAndMouthMachine) {
    LoadBoth();
    CDisplayModelSlot& slot = scene.slots[0];
    CDisplayModelHolder& head = slot.holders[CDisplayModelSlot::kHead];
    ASSERT_EQ(slot.expressionEnabled, 1) << "the head model enables expressions";
    ASSERT_EQ(head.loaded, 1);
    EXPECT_EQ(head.parentBone, 7);
    struct SStep {
        std::int32_t expressionRequest, mouthRequest;
        bool finish;  // the head's motion reaches its end before the step
        std::int32_t expression, phase, mouth, variant;
        float blend, speed;
    } steps[] = {
        // Neutral expression 0 and silent: talking blends into variant 2 within 0.1 s (at the end speed).
        {0, 1, false, 0, 1, 1, 2, 0.1f, 1.0f},
        // Back to silent within 0.25 s (variant 1).
        {0, 0, false, 0, 1, 0, 1, 0.25f, 1.5f},
        // Expression 4 from the neutral one starts at once; the mouth takes the request (none).
        {4, 2, false, 4, 0, 2, 0, 0.0f, 1.0f},
        // Its start ends: the loop for a mouth that is neither silent nor talking (variant 4).
        {9, 2, true, 4, 1, 2, 4, 0.0f, 1.0f},
        // Expression 6 requested while talking: 4 ends first (variant 3, 0.5 s); the requests wait.
        {6, 1, false, 4, 3, 2, 3, 0.5f, 1.0f},
        // The end finished: 6 starts without loop, the mouth talking.
        {9, 2, true, 6, 0, 1, 0, 0.0f, 1.0f},
    };
    int i = 0;
    for (const SStep& s : steps) {
        if (s.expressionRequest != 9) slot.expressionRequest = s.expressionRequest;
        if (s.mouthRequest != 2) slot.mouthRequest = s.mouthRequest;
        if (s.finish) head.motionTime = head.Duration();
        scene.StepExpression(slot);
        EXPECT_EQ(slot.expression, s.expression) << i;
        EXPECT_EQ(slot.expressionPhase, s.phase) << i;
        EXPECT_EQ(slot.mouth, s.mouth) << i;
        EXPECT_EQ(head.motion, context.FindExpressionMotion(kKeyA, s.expression, s.variant)) << i;
        EXPECT_FLOAT_EQ(head.blendTime, s.blend) << i;
        EXPECT_FLOAT_EQ(head.speed, s.speed) << i;
        ++i;
    }
    // A slot without a head never changes expression.
    CDisplayModelSlot& other = scene.slots[2];
    other.expressionRequest = 5;
    scene.StepExpression(other);
    EXPECT_EQ(other.expression, 0);
}

}  // namespace
