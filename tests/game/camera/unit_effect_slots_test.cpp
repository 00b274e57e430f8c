#include "game/camera/unit_effect_slots.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/action_effect_table.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/character_action_format.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/character_action_writer.h"

namespace {

using content::SActionEffectRecord;
using I = CEffectInstance;

constexpr std::uint16_t kAction = 4;
constexpr std::uint16_t kOtherAction = 5;

// A unit drawn in view 0 with three bones, playing action kAction of a table built from the records.
class UnitEffectSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pools = CreateEffectInstancePool(&heap);
        ASSERT_NE(pools, nullptr);
        ASSERT_TRUE(spawns.SetUp(CreateEffectManager(&heap), pools, &heap, std::vector<std::uint16_t>(20, 0), 1));
        instance.ResetForUse();
        instance.drawFlags |= CModelInstance::kDrawDrawable;
        instance.CurrentHalf().flags |= CUnitModel::kFrameVisiblePlayer0;
        instance.CurrentHalf().viewColours[0] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int b = 0; b < 3; ++b) {
            bones[b] = {};
            for (int i = 0; i < 4; ++i) bones[b].m[i][i] = 1.0f;
            bones[b].m[3][0] = 100.0f * static_cast<float>(b);
        }
        instance.binding.current = bones;
        instance.binding.boneCount = 3;
        unit->model.instance = &instance;
        unit->identity.radius = 35.0f;
        unit->actionRecord = action.data();
    }

    void TearDown() override {
        unit->effectSlots.ReleaseAll();
        unit->model.instance = nullptr;
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }

    // The records become the unit table; the action runs its events from `first`, `count` of them.
    void Play(const std::vector<SActionEffectRecord>& records, std::uint16_t id = kAction, std::uint16_t first = 0,
              std::uint16_t count = 0xFFFF) {
        content::CDatabaseFileWriter list(static_cast<std::uint32_t>(records.size()), SEffectRecordLayout::kBytes);
        for (std::uint32_t r = 0; r < records.size(); ++r) content::SetActionEffect(list, r, records[r]);
        image = list.Image();
        ASSERT_EQ(table.Build(image.data(), static_cast<std::uint32_t>(image.size()), nullptr, nullptr, nullptr, 0,
                              &heap),
                  1);
        unit->effectSlots.unitTable = &table;
        SetAction(id, first, count == 0xFFFF ? static_cast<std::uint16_t>(records.size()) : count);
    }
    void SetAction(std::uint16_t id, std::uint16_t first, std::uint16_t count) {
        std::memcpy(action.data() + SActionRecordLayout::kId, &id, 2);
        std::memcpy(action.data() + SActionRecordLayout::kFirstEffectEvent, &first, 2);
        std::memcpy(action.data() + SActionRecordLayout::kEffectEventCount, &count, 2);
    }
    // One frame at `seconds` into the action.
    void Frame(float seconds, std::uint32_t conditionWord = 0) {
        unit->model.motionState.frame = seconds;
        unit->effectSlots.Update(unit.get(), conditionWord);
    }
    const CUnitEffectSlots::SSlot& Slot(int i) const { return unit->effectSlots.slots[i]; }
    std::vector<I*> Live() const { return spawns.LiveWorldEffects(); }

    static SActionEffectRecord Event(std::int16_t start, std::int16_t end, std::int16_t bone = 1) {
        SActionEffectRecord e;
        e.actionId = kAction;
        e.key = 1;
        e.effectRow = 3;
        e.bone = bone;
        e.startFrame = start;
        e.endFrame = end;
        return e;
    }

    CFailingAllocator heap{16 << 20};
    CEffectInstancePool* pools = nullptr;
    CEffectSpawnFixture spawns;
    CModelInstance instance;
    zuno::S_MATRIX44 bones[3];
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    std::vector<std::uint8_t> action = std::vector<std::uint8_t>(SActionRecordLayout::kBytes);
    std::vector<std::uint8_t> image;
    CActionEffectTable table;
};

// An event plays on its bone from its start frame to its end frame: kept, pending its start, hidden from
// the layers without unit effects; at the end it is let go and stopped, and the slot is free again.
TEST_F(UnitEffectSlotsTest, AnEventPlaysOverItsWindowOnItsBone) {
    Play({Event(6, 12)});
    Frame(0.05f);
    EXPECT_TRUE(Live().empty()) << "before frame 6";
    Frame(0.1f);
    ASSERT_EQ(Live().size(), 1u);
    I* effect = Live()[0];
    EXPECT_EQ(effect->userId, 3);
    EXPECT_EQ(effect->flags & (I::kFlagKeep | I::kFlagStartPending | I::kFlagFollowsBone),
              I::kFlagKeep | I::kFlagStartPending | I::kFlagFollowsBone);
    EXPECT_EQ(effect->boneIndex, 1);
    EXPECT_EQ(effect->hideBits & CUnitEffectSlots::kHideUnitEffects, CUnitEffectSlots::kHideUnitEffects);
    EXPECT_EQ(Slot(11).instance, effect) << "the last free slot";
    EXPECT_EQ(Slot(11).actionId, kAction);
    Frame(0.15f);
    EXPECT_EQ(Live().size(), 1u) << "one effect per key";
    Frame(0.2f);
    EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
    EXPECT_NE(effect->flags & I::kFlagFading, 0u) << "stopped";
    EXPECT_TRUE(Slot(11).IsFree());
}

// When the action changes the slot ends its effect as the event says: at once, by its fade, stopped when
// it never ends by itself, or left to play out.
TEST_F(UnitEffectSlotsTest, AnActionChangeEndsTheEffectAsItsEventSays) {
    const struct {
        std::string what;
        std::uint32_t flags;
        std::int16_t fade;
        bool endless;
        std::uint32_t expected;
    } cases[] = {
        {"stop at once", SEffectRecordLayout::kFlagStopOnChange, 0, true, I::kFlagStopRequested},
        {"fade", 0, 0, true, I::kFlagFading},
        {"never ends by itself", 0, -1, true, I::kFlagFading},
        {"plays out", 0, -1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SActionEffectRecord event = Event(0, 60);
        event.flags = c.flags;
        event.fadeFrames = c.fade;
        // A fade of 0 frames needs group 6 to be kept: another of its values off the default.
        event.params[7] = 0.5f;
        if (c.fade < 0) event.params[7] = -1.0f;
        Play({event});
        Frame(0.1f);
        ASSERT_EQ(Live().size(), 1u);
        I* effect = Live()[0];
        if (!c.endless) effect->flags &= ~I::kFlagEndless;
        SetAction(kOtherAction, 0, 0);
        Frame(0.1f);
        EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
        EXPECT_EQ(effect->flags & (I::kFlagStopRequested | I::kFlagFading), c.expected);
        EXPECT_TRUE(Slot(11).IsFree());
        unit->effectSlots.ReleaseAll();
        pools->UpdatePool(0, 0.0f);
        pools->StopAll();
    }
}

// Nothing plays on a bone the model does not have, while the condition mask misses the condition word,
// while the model is hidden from effects, or past the table's records.
TEST_F(UnitEffectSlotsTest, EventsThatCannotShowSpawnNothing) {
    SActionEffectRecord masked = Event(0, 60, 0);
    masked.conditionMask = 0x10;
    Play({Event(0, 60, 3), masked});
    Frame(0.1f);
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_NE(Live()[0]->flags & I::kFlagStopRequested, 0u) << "bone 3 is past the model's bones";
    for (const CUnitEffectSlots::SSlot& slot : unit->effectSlots.slots) EXPECT_TRUE(slot.IsFree());
    pools->StopAll();
    Frame(0.1f, 0x10);
    ASSERT_EQ(Live().size(), 2u) << "the condition word meets the mask";
    I* shown = Live()[0]->boneIndex == 0 ? Live()[0] : Live()[1];
    EXPECT_EQ(shown->boneIndex, 0);
    EXPECT_EQ(shown->flags & I::kFlagKeep, I::kFlagKeep);

    instance.CurrentHalf().viewColours[0].w = 0.05f;
    Frame(0.11f, 0x10);
    EXPECT_EQ(shown->flags & I::kFlagKeep, 0u) << "a model faded out drops its effects";
    for (const CUnitEffectSlots::SSlot& slot : unit->effectSlots.slots) EXPECT_TRUE(slot.IsFree());

    instance.CurrentHalf().viewColours[0].w = 1.0f;
    pools->StopAll();
    SetAction(kAction, 1, 40);
    Frame(0.1f, 0x10);
    EXPECT_EQ(Live().size(), 1u) << "a run past the records plays what is there";
}

}  // namespace
