/*
 * Runs the per-unit jobs directly, without a scheduler, handing them the unit's address as an
 * integer word. The first fixture sends hits and ailments through the think and motion passes,
 * with a channel block or with null. A separate test covers the colour-fade step. The second
 * fixture builds a two-bone model and runs its three jobs in order, because the pose of the first
 * feeds the bone matrices of the second, and the third then classifies the model for the frame's
 * views.
 */
#include "game/unit/unit_jobs.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "game/battle/battle_frame_record.h"
#include "game/data/game_database_format.h"
#include "game/render/model_pools.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

using Layout = STable30Layout;

// The two steps differ so that a timer run on the wrong one ends on the wrong frame. Both are
// exact in binary, so repeated steps add up to 1.0 without rounding.
constexpr float kUnitStep = 0.25f;
constexpr float kPlayerStep = 0.5f;
constexpr std::uint32_t kTimedAilment = 0x80;

// A channel's data buffer with the frame block the battle copies to it: the frame's unit and player steps
// and the battle's tuning.
struct SChannelBuffer {
    SChannelBuffer() {
        // The block is built inside the byte array, after the member initialisers have zeroed it.
        // block points into this object, so a copy would still refer to the first one's bytes.
        block = ::new (static_cast<void*>(bytes)) SSessionFrameBlock{};
        block->units.unitStep = kUnitStep;
        block->units.playerStep = kPlayerStep;
        block->units.tuning = DefaultUnitActionTuning();
    }
    alignas(64) std::uint8_t bytes[CApplicationChannel::kDataBufferSize] = {};
    SSessionFrameBlock* block = nullptr;
};

class UnitJobsTest : public testing::Test {
protected:
    // Tests call this again for each case. The unit is overwritten in place, so its address stays
    // the same, and health returns to 1000.
    void SetUp() override {
        *unit = CUnit();
        row.U16(Layout::kPower, 2000).U16(Layout::kGroundReaction, Layout::kNoRow);
        row.U16(Layout::kAirReaction, Layout::kNoRow);
        CUnitStatus& status = unit->status;
        status.statusFlags.words[0] |= CUnitStatus::kActive;
        status.unitClass = 3;
        status.side = 2;
        status.maxHealth = status.health = 1000;
        status.stats[1] = 100;
        status.statScales[1] = 2000;
        unit->identity.playerIndex = CUnitIdentity::kNoPlayer;
    }

    // A hit from the world's side at an attack of 100.
    void AddHit() {
        HitEvent& e = unit->hitEvents[unit->hitEventCount++];
        e = HitEvent{};
        // The event keeps plain pointers to the row and the attacker; both belong to the fixture
        // and outlive the pass that reads them.
        e.row = row.bytes;
        e.attacker = attacker.get();
        e.attackerPlayer = 2;
        e.attackerTeam = 3;
        e.attackerAttack = 100;
        e.attackerAttackScale = 100;
        e.powerPercent = 100;
        e.hitEffectId = 0xFFFF;
        e.sourcePoint = {0.0f, 0.0f, 100.0f, 1.0f};
    }

    void Think(void* block) { UnitThinkPass(block, reinterpret_cast<std::uintptr_t>(unit.get()), nullptr); }
    void Move(void* block) { UnitMotionPass(block, reinterpret_cast<std::uintptr_t>(unit.get()), nullptr); }

    TestAttackRow row;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> attacker = std::make_unique<CUnit>();
};

// The think pass takes the hits the unit received since its last step, on a channel (with the channel's
// context) or at once; a unit frozen for the frame keeps them for the frozen pass, and its motion pass uses
// the freeze up.
TEST_F(UnitJobsTest, TheThinkPassTakesTheHitsOfAUnitThatIsNotFrozen) {
    static SChannelBuffer channel;
    const struct {
        bool onChannel;
        bool frozen;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onChannel << c.frozen);
        SetUp();
        unit->hitEventCount = 0;
        AddHit();
        // This request bit is what freezes the unit for the frame.
        if (c.frozen) unit->requestFlags.words[0] |= CUnit::kRequestSkipMovement;
        void* block = c.onChannel ? channel.block : nullptr;
        Think(block);
        if (c.frozen) {
            EXPECT_EQ(unit->hitEventCount, 1);
            EXPECT_EQ(unit->status.health, 1000);
        } else {
            EXPECT_EQ(unit->hitEventCount, 0);
            EXPECT_LT(unit->status.health, 1000);
        }
        if (c.onChannel) {
            // Checked for frozen units too: the think pass points the channel's context at this
            // unit's model even when the hits are left waiting.
            EXPECT_EQ(ChannelActionContext(block)->model, &unit->model);
        }
        Move(block);
        // Only the motion pass uses up the request. The think pass has to leave it set, or a
        // frozen unit would move in the same frame.
        EXPECT_FALSE(unit->requestFlags.HasAny(CUnit::kRequestSkipMovement, 0));
    }
}

// The ailments run on the frame's unit step, or on its player step for a unit with collision priority.
TEST_F(UnitJobsTest, AilmentTimersRunOnTheFramesStepOfTheUnit) {
    static SChannelBuffer channel;
    for (const bool player : {false, true}) {
        SCOPED_TRACE(player);
        SetUp();
        if (player) unit->kindFlags |= CUnit::kKindPlayer;
        ASSERT_EQ(unit->IsCollisionPriority(), player);
        unit->ailmentFlags = kTimedAilment;
        // Timer 1 belongs to ailment bit 0x80.
        unit->ailmentTimers[1] = 1.0f;
        // A timer of 1.0 lasts 1.0 / 0.5 = 2 player steps or 1.0 / 0.25 = 4 unit steps. The loop
        // checks the flag before each step, so ending a frame early fails as well.
        const int frames = player ? 2 : 4;
        for (int frame = 1; frame <= frames; ++frame) {
            EXPECT_NE(unit->ailmentFlags & kTimedAilment, 0u) << frame;
            Think(channel.block);
            // The unit's post-update starts its step over.
            unit->frameTime = 0.0f;
        }
        EXPECT_EQ(unit->ailmentFlags & kTimedAilment, 0u);
    }
}

// The deferred colour-fade step runs the model's colour slots on the unit's own step, for the types that
// ask for it only.
TEST(UnitColourFadeStepTest, RunsTheColourSlotsOfTypesThatAskForIt) {
    CModelInstance instance;
    CPooledModelObject part;
    instance.partCount = 1;
    instance.parts[0] = &part;
    for (const bool asks : {false, true}) {
        CUnit unit;
        unit.model.instance = &instance;
        unit.frameTime = 0.25f;
        unit.identity.typeFlags.words[0] = asks ? 0x8000u : 0u;
        // The pulse has to start in both cases; otherwise a level of 0 would not show that the
        // step was skipped.
        ASSERT_TRUE(unit.model.StartColorPulse(0, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0x1, false));
        StepUnitColourFade(&unit);
        // One step of 0.25 raises the level from 0 to 0.25 when type flag 0x8000 is set, and
        // leaves it at 0 when it is not.
        EXPECT_FLOAT_EQ(unit.model.colorSlots[0].alphaLevel, asks ? 0.25f : 0.0f) << asks;
        // The instance belongs to the test, so it is detached before the unit is destroyed.
        unit.model.instance = nullptr;
    }
}

// A unit's model of two bones (a chain at rest 10 apart), drawn with one view looking along +z.
class UnitModelJobsTest : public testing::Test {
protected:
    void SetUp() override {
        auto* skeleton = reinterpret_cast<zuno::S_MODEL_SKELETON*>(skeletonWords);
        skeleton->boneCount = 2;
        skeleton->idMapLength = 2;
        skeleton->poseBoneCount = 2;
        for (std::int16_t i = 0; i < 2; ++i) {
            // Fields are scale, parent, rotation and translation. Bone 0 gets parent -1 and is the
            // root; bone 1 hangs from it, 10 higher.
            bind[i] = {{1, 1, 1}, i - 1, {0, 0, 0, 1}, {0, 10.0f, 0, 1}};
            const std::int16_t parent = static_cast<std::int16_t>(i - 1);
            // The palette holds its own copy of the parent indices, which has to agree with the
            // bind pose.
            std::memcpy(palette.boneStates + 2 * i, &parent, sizeof parent);
        }
        // The first buffer receives the pose and the second a saved copy, which the pose test
        // compares byte for byte.
        palette.matrices[0] = reinterpret_cast<float*>(working);
        palette.matrices[1] = reinterpret_cast<float*>(saved);
        instance.ResetForUse();
        instance.boneMap = &palette;
        instance.binding.skeleton = skeleton;
        instance.binding.bones = bind;
        instance.binding.boneCount = 2;
        instance.binding.current = bones;
        instance.bounds.min = {-10, -10, -10, 1};
        instance.bounds.max = {10, 10, 10, 1};
        for (SModelFrameHalf& half : instance.halves) {
            // Both halves get the same world matrix, 500 along z, so the result does not depend on
            // which one the jobs use.
            half.matrices[0] = half.matrices[1] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 500, 1}}};
        }
        unit->model.instance = &instance;
        for (ViewSnapshot& view : record.views) {
            // With row vectors, the 1 in the third row makes clip w equal to z, so a point at z
            // 500 has depth 500. The ranges below, 5000 and 4000, lie well beyond the model.
            view.viewProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}, {0, 0, 0, 0}}};
            view.ranges[0] = 5000.0f;
            view.shadowFadeEnd = 4000.0f;
        }
    }
    void TearDown() override { unit->model.instance = nullptr; }

    void RunModelJobs() {
        const auto word = reinterpret_cast<std::uintptr_t>(unit.get());
        // The frame record arrives differently at each job: not at all here, as the first argument
        // in the bone update, and inside the argument struct in the submission.
        UnitModelStep(nullptr, word, nullptr);
        UnitBoneUpdate(&record, word, nullptr);
        SModelSubmissionArguments submission = {&record, 0};
        UnitModelSubmission(nullptr, word, &submission);
    }

    std::uint32_t skeletonWords[8] = {};
    zuno::S_SKELETON_BONE bind[2];
    alignas(16) zuno::S_POSE_BONE working[2] = {};
    alignas(16) zuno::S_POSE_BONE saved[2] = {};
    zuno::S_MATRIX44 bones[2] = {};
    CBonePalette palette;
    CModelInstance instance;
    BattleFrameRecord record;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

TEST_F(UnitModelJobsTest, PoseSkinAndClassifyTheUnitsModel) {
    RunModelJobs();
    // The pose is relative to the parent, so bone 1 has 10 here; the bone matrix adds both links,
    // 10 + 10 = 20.
    EXPECT_EQ(working[1].translation.y, 10.0f) << "job 3: no motion leaves the bind pose";
    EXPECT_EQ(std::memcmp(saved, working, sizeof working), 0);
    EXPECT_FLOAT_EQ(bones[1].m[3][1], 20.0f) << "job 8: the chain under the world matrix";
    EXPECT_FLOAT_EQ(bones[1].m[3][2], 500.0f);
    const SModelFrameHalf& half = instance.JobHalf();
    EXPECT_EQ(half.flags & 0x888u, 0x888u) << "job 10: one view";
    EXPECT_EQ(half.flags & 0x4u, 0u);
    // The model's origin is 500 deep and its bounds reach 10 towards the view, so the nearest
    // depth is 500 - 10 = 490, while axisDepth keeps the 500.
    EXPECT_FLOAT_EQ(half.viewDistance[0], 490.0f);
    EXPECT_FLOAT_EQ(half.axisDepth[0], 500.0f);

    record.flags |= BattleFrameRecord::kFlagTwoViews;
    RunModelJobs();
    // The bits were set by the run with one view, so the second run must work the flags out again
    // and not add to them.
    EXPECT_EQ(instance.JobHalf().flags & 0x888u, 0u) << "both views classified";
}

TEST_F(UnitModelJobsTest, AModelWithoutBoneMapIsSkippedByTheModelJobs) {
    // The bone map stays in place; this flag alone makes the jobs pass over the model. The buffers
    // began as zero, so zeros below mean nothing was written.
    unit->model.unposeable = true;
    RunModelJobs();
    EXPECT_EQ(working[1].translation.y, 0.0f);
    EXPECT_EQ(bones[1].m[3][1], 0.0f);
    EXPECT_EQ(instance.JobHalf().flags, 0u);
    // Nor is anything done for a unit without a model, or for no unit.
    unit->model.instance = nullptr;
    RunModelJobs();
    UnitModelStep(nullptr, 0, nullptr);
    // The record is null as well, so the job must check for a unit before it reads the record.
    UnitBoneUpdate(nullptr, 0, nullptr);
    SModelSubmissionArguments submission = {&record, 0};
    UnitModelSubmission(nullptr, 0, &submission);
}

}  // namespace
