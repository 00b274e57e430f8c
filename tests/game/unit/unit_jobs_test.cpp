#include "game/unit/unit_jobs.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "game/data/game_database_format.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

using Layout = STable30Layout;

constexpr float kUnitStep = 0.25f;
constexpr float kPlayerStep = 0.5f;
constexpr std::uint32_t kTimedAilment = 0x80;

// A channel's data buffer with the frame block the battle copies to it: the frame's unit and player steps
// and the battle's tuning.
struct SChannelBuffer {
    SChannelBuffer() {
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
            EXPECT_EQ(ChannelActionContext(block)->model, &unit->model);
        }
        Move(block);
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
        unit->ailmentTimers[1] = 1.0f;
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
        ASSERT_TRUE(unit.model.StartColorPulse(0, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0x1, false));
        StepUnitColourFade(&unit);
        EXPECT_FLOAT_EQ(unit.model.colorSlots[0].alphaLevel, asks ? 0.25f : 0.0f) << asks;
        unit.model.instance = nullptr;
    }
}

}  // namespace
