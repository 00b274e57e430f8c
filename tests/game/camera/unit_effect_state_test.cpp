/*
 * Drives a unit's effect state one frame at a time and checks which effects it carries. Each Step
 * derives condition words from the unit, its controller, officer and squad, and goes through the
 * definitions again when those words changed or a re-evaluation is forced. A wanted definition
 * gets an effect in the slot of its own index, and one no longer wanted ends by its own rule.
 * Tests therefore change a watched value, often the special gauge, before a Step that should
 * evaluate. The last part adds a battle with a camera for the target indicator and lock ring.
 */
#include "game/camera/unit_effect_state.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/camera/effect_instance_pool.h"
#include "game/camera/game_camera.h"
#include "game/camera/effect_manager.h"
#include "game/camera/unit_display_requests.h"
#include "game/camera/unit_effect_definition.h"
#include "game/data/character_action_format.h"
#include "game/render/model_instance.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/followed_unit_battle.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

using Entry = content::UnitEffectDefinitionEntry;
using I = CEffectInstance;

// Used as the unit's type and its model id. Its definitions go to table entry kType + 1, because
// entry 0 holds the common set.
constexpr std::int16_t kType = 3;
// Valid bones are 0 to 3, so the count itself serves as the first index the model does not have.
constexpr std::int32_t kBones = 4;
constexpr std::uint16_t kRowA = 129;
constexpr std::uint16_t kRowB = 130;

Entry OnGaugeFull(std::uint16_t row) {
    Entry entry;
    entry.conditionMask = CUnitEffectState::kConditionGaugeFull;
    // With all bits set, no action the unit plays can rule the definition out, which leaves the
    // gauge to decide.
    entry.actionMask = 0xFFFFFFFF;
    entry.effectRow = row;
    entry.bone = 0;
    return entry;
}

// Owns one drawable unit, its four bones and an effect table of 140 rows. The gauge maximum is
// 100, so a test turns a gauge definition on with 100 or more and off with less.
class UnitEffectStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreateEffectManager(&heap), nullptr);
        ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
        ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &heap,
                                 std::vector<std::uint16_t>(140, 0), 1));
        ASSERT_EQ(table.Init(&heap), 1);
        // The manager borrows the fixture's table, so TearDown clears this pointer before it
        // releases the table.
        GetEffectManager()->definitions = &table;

        unit = std::make_unique<CUnit>();
        for (int b = 0; b < kBones; ++b) {
            bones[b] = {};
            for (int i = 0; i < 4; ++i) bones[b].m[i][i] = 1.0f;
            bones[b].m[3][1] = 100.0f * static_cast<float>(b);
        }
        model.binding.current = bones;
        model.binding.boneCount = kBones;
        // Drawable, and hidden only in view 1 (a one-view battle).
        model.drawFlags |= CModelInstance::kDrawDrawable;
        // Set in each half, so the result does not depend on which half is the current one.
        for (SModelFrameHalf& half : model.halves) {
            half.flags = CModelInstance::kFrameHidden[1];
            half.viewColours[0].w = 1.0f;
        }
        unit->model.instance = &model;
        unit->actionRecord = actionRecord;
        unit->identity.typeId = kType;
        unit->model.modelId = kType;
        unit->status.specialGaugeMax = 100;
    }

    void TearDown() override {
        // The effects go first, while the unit's bones and the pool that holds the effects still
        // exist.
        unit->effectState.ReleaseAll();
        unit->model.instance = nullptr;
        GetEffectManager()->definitions = nullptr;
        table.Release();
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }

    void Define(const std::vector<Entry>& entries) {
        const std::vector<std::uint8_t> image = content::WriteUnitEffectDefinitionFile(entries);
        ASSERT_EQ(BuildUnitEffectDefinitions(table.GetEntry(kType + 1), image.data(),
                                             static_cast<std::uint32_t>(image.size()), &heap),
                  1);
    }
    // Gives the live row and not a copy. A change made through it reaches the slots when the
    // definitions are next evaluated, while Matches sees it at once.
    UnitEffectDefinition& Row(std::int32_t i) { return table.GetEntry(kType + 1)->rows[i]; }
    void Step() { unit->effectState.Update(unit.get(), &unit->displayRequests); }
    CEffectInstance* Slot(std::int32_t i) { return unit->effectState.effects[i]; }

    CFailingAllocator heap{1 << 22};
    CEffectSpawnFixture spawns;
    CUnitEffectDefinitionTable table;
    std::unique_ptr<CUnit> unit;
    CModelInstance model;
    zuno::S_MATRIX44 bones[kBones];
    std::uint8_t actionRecord[SActionRecordLayout::kBytes] = {};
};

// The condition word the unit's state gives, bit by bit; a unit with no reaction running always carries
// 0x80000000.
TEST_F(UnitEffectStateTest, ConditionBits) {
    using S = CUnitEffectState;
    constexpr std::uint32_t kFree = S::kConditionNoReaction;
    const struct {
        const char* what;
        void (*set)(CUnit&);
        std::uint32_t bits;
    } cases[] = {
        {"nothing", [](CUnit&) {}, kFree},
        {"full gauge", [](CUnit& u) { u.status.specialGauge = 100; }, kFree | S::kConditionGaugeFull},
        {"status 0x40", [](CUnit& u) { u.status.statusFlags.words[0] |= 0x40; }, kFree | S::kConditionStatus40},
        {"status high 0x400000", [](CUnit& u) { u.status.statusFlags.words[1] |= 0x400000; },
         kFree | S::kConditionStatusHigh400000},
        {"extra unit", [](CUnit& u) { u.kindFlags |= CUnit::kKindExtra; }, kFree | S::kConditionExtraUnit},
        {"action 0x1", [](CUnit& u) { u.actionFlags.words[0] |= 0x1; }, kFree | 0x40},
        {"action 0x200", [](CUnit& u) { u.actionFlags.words[0] |= 0x200; }, kFree | 0x4000},
        {"action 0x8000", [](CUnit& u) { u.actionFlags.words[0] |= 0x8000; }, kFree | 0x100000},
        {"action 0x40000", [](CUnit& u) { u.actionFlags.words[0] |= 0x40000; }, kFree | 0x10000000},
        {"value372 at 30", [](CUnit& u) { u.value372 = 30.0f; }, kFree | S::kConditionValue372},
        {"value372 below 30", [](CUnit& u) { u.value372 = 29.9f; }, kFree},
        {"gauge B short", [](CUnit& u) { u.gaugeBMax = 10; }, kFree | S::kConditionGaugeBShort},
        {"gauge B short, flagsE 0x40000",
         [](CUnit& u) {
             // The current gauge B is 0, so a maximum of 10 leaves it short. This row adds flagsE
             // 0x40000, which suppresses the bit.
             u.gaugeBMax = 10;
             u.flagsE = 0x40000;
         },
         kFree},
        {"flagsB 0x100", [](CUnit& u) { u.stateFlags.words[0] |= 0x100; }, kFree | S::kConditionFlagsB100},
        {"flagsC 0x20000", [](CUnit& u) { u.flagsC = 0x20000; }, kFree | S::kConditionFlagsC20000},
        {"gauge spent at 0.66",
         [](CUnit& u) {
             // The pair 66 and 65 straddles the limit of 0.66: the limit itself still counts as
             // spent, and one point less does not.
             u.flagsD = 0x8;
             u.gaugeAPrevious = 66;
         },
         kFree | S::kConditionGaugeSpent},
        {"gauge spent below 0.66",
         [](CUnit& u) {
             u.flagsD = 0x8;
             u.gaugeAPrevious = 65;
         },
         kFree},
        {"reaction latched", [](CUnit& u) { u.reactionLatch = 1; }, S::kConditionLatchedFree},
        {"reaction latched, state high 0x1",
         [](CUnit& u) {
             // The latch alone swaps the no-reaction bit for the latched-free one. The high state
             // bit takes that one away too, so the word is 0.
             u.reactionLatch = 1;
             u.stateFlags.words[1] |= 0x1;
         },
         0},
        {"reaction latched, status 0x1000000",
         [](CUnit& u) {
             // This status bit counts together with the latch; the next case sets it without the
             // latch and gets nothing for it.
             u.reactionLatch = 1;
             u.status.statusFlags.words[0] |= 0x1000000;
         },
         S::kConditionLatchedStatus | S::kConditionLatchedFree},
        {"status 0x1000000 without the latch", [](CUnit& u) { u.status.statusFlags.words[0] |= 0x1000000; }, kFree},
        {"gauge spent, latched",
         [](CUnit& u) {
             // The gauge is well above the limit here, so it is the latch that keeps the spent bit
             // out.
             u.flagsD = 0x8;
             u.gaugeAPrevious = 100;
             u.reactionLatch = 1;
         },
         S::kConditionLatchedFree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnit& u = *unit;
        // Clears the fields the cases write, since they all share one unit. A new case that sets
        // another field needs it cleared here as well, or it would leak into the cases after it.
        u.status.specialGauge = 0;
        u.status.statusFlags = {};
        u.actionFlags = {};
        u.stateFlags = {};
        u.kindFlags &= ~CUnit::kKindExtra;
        u.value372 = 0.0f;
        u.gaugeB = u.gaugeBMax = u.gaugeAPrevious = 0;
        u.flagsC = u.flagsD = u.flagsE = 0;
        u.reactionLatch = 0;
        c.set(u);
        u.effectState.changed = 0;
        u.effectState.UpdateConditions(u);
        EXPECT_EQ(u.effectState.conditions, c.bits);
    }
}

// The bits and side flags the unit's controller, officer and squad give.
TEST_F(UnitEffectStateTest, ControllerOfficerSquadAndFocusBits) {
    using S = CUnitEffectState;
    CUnitController controller(1);
    COfficer officer;
    CSquad squad;
    controller.officer = &officer;
    controller.squad = &squad;
    unit->status.controller = &controller;
    // Taken with controller, officer and squad attached but blank, which shows that their mere
    // presence adds no bit.
    const std::uint32_t base = S::ConditionWord(*unit);
    EXPECT_EQ(base, S::kConditionNoReaction);

    officer.effectFlags = 0x400;
    squad.tagFlags = 0x1;
    controller.orderKind = 7;
    EXPECT_EQ(S::ConditionWord(*unit), base | S::kConditionOfficer | S::kConditionSquad | S::kConditionOrderKind7);

    // The officer's tag counts only with the controller's state bit 23; its extended sets' high-word 0x20000
    // always.
    officer.tagFlags = 0x4000;
    EXPECT_EQ(S::SideFlagsOf(*unit), 0);
    controller.state |= CUnitController::kStateBit23;
    EXPECT_EQ(S::SideFlagsOf(*unit), S::kSideOfficerTag);
    // The high word's 0x20000 is bit 49 of the 64-bit set: bit 17, moved up by 32.
    officer.extB = std::uint64_t{0x20000} << 32;
    EXPECT_EQ(S::SideFlagsOf(*unit), S::kSideOfficerTag | S::kSideOfficerExt);
    // The controller still points to the officer, yet this kind bit makes the unit count as having
    // none, so both officer flags go.
    unit->kindFlags |= 0x4;  // no officer
    EXPECT_EQ(S::SideFlagsOf(*unit), 0);
    unit->kindFlags &= ~0x4u;

    // One or two links with flagsD 0x80.
    officer.tagFlags = 0;
    officer.extB = 0;
    unit->linkCounts[0] = 1;
    // A link means nothing until flagsD has 0x80.
    EXPECT_EQ(S::SideFlagsOf(*unit), 0);
    unit->flagsD = 0x80;
    EXPECT_EQ(S::SideFlagsOf(*unit), S::kSideOneLink);
    // The counts are added up: 1 + 1 gives two links, while 1 + 2 below gives three, for which
    // there is no flag.
    unit->linkCounts[1] = 1;
    EXPECT_EQ(S::SideFlagsOf(*unit), S::kSideTwoLinks);
    unit->linkCounts[1] = 2;
    EXPECT_EQ(S::SideFlagsOf(*unit), 0);

    // Controller, officer and squad are locals, and the unit outlives them until TearDown, so the
    // pointer must not stay behind.
    unit->status.controller = nullptr;
}

// A focus entry of the roster naming a player-controlled unit marks the unit's word with its positive values.
class UnitEffectFocusTest : public CRosterPoolsFixture {};

TEST_F(UnitEffectFocusTest, AFocusEntryMarksItsPositiveValues) {
    using S = CUnitEffectState;
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    auto unit = std::make_unique<CUnit>();
    unit->status.specialGauge = 0;
    // A gauge of 0 out of 100 keeps the full-gauge bit out of the words compared below.
    unit->status.specialGaugeMax = 100;
    CUnitController controller(1);
    controller.state |= CUnitController::kStateBit10;  // no event-camera test
    unit->status.controller = &controller;
    SRosterFocusEntry entry{1.0f, 0.0f, unit.get()};
    // The list goes on referring to this entry, so the edits below show in the next word without
    // another push. That is also why the list is emptied before the local entry goes away.
    ASSERT_TRUE(roster->focusEntries.PushBack(&entry));
    EXPECT_EQ(S::ConditionWord(*unit), S::kConditionNoReaction) << "not player-controlled";
    unit->kindFlags |= CUnit::kKindPlayer;
    EXPECT_EQ(S::ConditionWord(*unit), S::kConditionNoReaction | S::kConditionFocusFirst);
    entry.second = 0.5f;
    entry.first = 0.0f;
    EXPECT_EQ(S::ConditionWord(*unit), S::kConditionNoReaction | S::kConditionFocusSecond);
    entry.unit = nullptr;
    EXPECT_EQ(S::ConditionWord(*unit), S::kConditionNoReaction) << "the entry names another unit";
    roster->focusEntries.count = 0;
    unit->status.controller = nullptr;
}

// Meter levels: 2 at the second threshold, 1 at the first, 0 above 0, -1 otherwise; a definition's meter
// test reads them.
TEST_F(UnitEffectStateTest, MeterLevelsFollowTheThresholds) {
    const struct {
        float value;
        std::int32_t level;
    } cases[] = {{-1.0f, -1}, {0.0f, -1}, {1.0f, 0}, {10.0f, 1}, {19.0f, 1}, {20.0f, 2}, {50.0f, 2}};
    // Thresholds count as reached when met exactly: with 10 and 20, a value of 10 is level 1, 19
    // is still level 1 and 20 is level 2. Level 0 needs a value above 0, so 0 itself gives -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        unit->meters[1] = {c.value, {10.0f, 20.0f}};
        unit->effectState.UpdateConditions(*unit);
        EXPECT_EQ(unit->effectState.meterLevel[1], c.level);
    }
    // Meter 1 at level 2 enables a definition testing meter 1 for level 2 (bit 1, high nibble 0x4).
    Entry entry = OnGaugeFull(kRowA);
    // Without a condition to meet, the meter test alone decides.
    entry.conditionMask = 0;
    entry.meterTest = 0x2 | 0x40;
    Define({entry});
    // 5 is above 0 and below the first threshold of 10, so meter 1 is at level 0 and the test for
    // level 2 fails.
    unit->meters[1] = {5.0f, {10.0f, 20.0f}};
    Step();
    EXPECT_EQ(Slot(0), nullptr);
    unit->meters[1].value = 25.0f;
    Step();
    EXPECT_NE(Slot(0), nullptr) << "meter 1 reached level 2";
}

// A unit with a controller needs the definition's rank bit: 0x4 for rank 2 or below, 0x8 above; an officer
// type needs the officer of that kind; a latched reaction fails flag 0x10.
TEST_F(UnitEffectStateTest, RankAndReactionFilters) {
    CUnitController controller(1);
    Define({OnGaugeFull(kRowA)});
    UnitEffectDefinition& d = Row(0);
    unit->status.specialGauge = 100;
    // Matches reads the words stored by the last UpdateConditions, so these have to be brought up
    // to date after the gauge changes.
    unit->effectState.UpdateConditions(*unit);
    EXPECT_TRUE(unit->effectState.Matches(*unit, d)) << "no controller: no rank test";
    unit->status.controller = &controller;
    // The definition carries neither rank bit, which passes without a controller but fails for any
    // rank once there is one.
    EXPECT_FALSE(unit->effectState.Matches(*unit, d));
    d.flags = UnitEffectDefinition::kFlagLowRank;
    EXPECT_TRUE(unit->effectState.Matches(*unit, d));
    controller.rank = 3;
    EXPECT_FALSE(unit->effectState.Matches(*unit, d));
    d.flags = UnitEffectDefinition::kFlagHighRank | UnitEffectDefinition::kFlagNoReaction;
    EXPECT_TRUE(unit->effectState.Matches(*unit, d));
    // An officer type needs the controller's named-officer bit and an officer of that kind.
    COfficer officer;
    officer.kind = 1;
    controller.officer = &officer;
    d.officerType = 1;
    // The officer's kind already fits; the missing state bit 23 is what refuses the definition.
    EXPECT_FALSE(unit->effectState.Matches(*unit, d));
    controller.state |= CUnitController::kStateBit23;
    EXPECT_TRUE(unit->effectState.Matches(*unit, d));
    officer.kind = 0;
    EXPECT_FALSE(unit->effectState.Matches(*unit, d));
    officer.kind = 1;

    unit->reactionLatch = 1;
    unit->effectState.UpdateConditions(*unit);
    // The latched-free bit is in the unit's word now, so adding it to the mask lets the condition
    // test pass and leaves flag 0x10 as the reason for the refusal.
    d.conditionMask |= CUnitEffectState::kConditionLatchedFree;
    EXPECT_FALSE(unit->effectState.Matches(*unit, d)) << "flag 0x10 with the latch set";
    unit->status.controller = nullptr;
}

// flagsC 0x1000000 re-evaluates the definitions and stops at once those with flag 0x400; a hidden model
// sets flagsA 0x1000, so the definitions are evaluated again once it shows.
TEST_F(UnitEffectStateTest, FlagsCStopsAtOnceAndFlagsAReevaluates) {
    Entry entry = OnGaugeFull(kRowA);
    // Both end rules are set on purpose. Fade-and-hold on its own would keep the effect in its
    // slot during the 30-frame fade, so an empty slot shows that the stop took precedence.
    entry.flags = UnitEffectDefinition::kFlagStopOnReevaluate | UnitEffectDefinition::kFlagFadeAndHold;
    entry.fadeFrames = 30.0f;
    Define({entry});
    unit->status.specialGauge = 100;
    Step();
    CEffectInstance* effect = Slot(0);
    ASSERT_NE(effect, nullptr);
    unit->status.specialGauge = 0;
    unit->flagsC = 0x1000000;
    Step();
    EXPECT_EQ(Slot(0), nullptr) << "stopped, not faded and held";
    EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
    EXPECT_NE(effect->flags & (I::kFlagStopRequested | I::kFlagFading), 0u);
    // Cleared by hand while no watched value changes, so a 1 after the Step can only come from
    // flagsC.
    unit->effectState.changed = 0;
    Step();
    EXPECT_EQ(unit->effectState.changed, 1) << "flagsC 0x1000000 re-evaluates every frame";

    unit->flagsC = 0;
    // The first Step may still take in the cleared flag, so the check waits for a second one in
    // which nothing is new.
    Step();
    Step();
    EXPECT_EQ(unit->effectState.changed, 0);
    // View 1 has been hidden since SetUp, so hiding view 0 as well leaves the model with no view
    // to show in.
    for (SModelFrameHalf& half : model.halves) half.flags |= CModelInstance::kFrameHidden[0];
    Step();
    EXPECT_NE(unit->flagsA & 0x1000u, 0u);
    for (SModelFrameHalf& half : model.halves) half.flags &= ~CModelInstance::kFrameHidden[0];
    Step();
    EXPECT_EQ(unit->flagsA & 0x1000u, 0u);
    EXPECT_EQ(unit->effectState.changed, 1) << "evaluated again once it shows";
}

// A full gauge starts the definition's effect on its bone, kept for as long as the gauge stays full.
TEST_F(UnitEffectStateTest, AFullGaugeCarriesTheDefinitionsEffectOnItsBone) {
    Define({OnGaugeFull(kRowA)});
    unit->status.specialGauge = 99;
    Step();
    EXPECT_EQ(Slot(0), nullptr);

    unit->status.specialGauge = 100;
    Step();
    CEffectInstance* effect = Slot(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsLive());
    EXPECT_EQ(effect->userId, kRowA);
    EXPECT_EQ(effect->boneIndex, 0);
    // The effect points into the unit's own state, so it has to be detached before the unit goes
    // away; Reset and ReleaseAll do that.
    EXPECT_EQ(effect->boneSource, &unit->effectState.bones);
    EXPECT_NE(effect->flags & I::kFlagKeep, 0u);
    EXPECT_NE(effect->flags & I::kFlagFollowsBone, 0u);
    EXPECT_NE(effect->hideBits & 0x02, 0);
    // Nothing changed since the last Step, so the effect must neither restart nor be replaced.
    Step();
    EXPECT_EQ(Slot(0), effect) << "the same row is kept";

    unit->status.specialGauge = 50;
    Step();
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
    EXPECT_NE(effect->flags & (I::kFlagStopRequested | I::kFlagFading), 0u) << "stopped";
}

// A wanted definition whose row changed stops its old effect; the slot stays empty until the next change.
TEST_F(UnitEffectStateTest, ARowChangeEmptiesTheSlotUntilTheNextChange) {
    Define({OnGaugeFull(kRowA)});
    unit->status.specialGauge = 100;
    Step();
    CEffectInstance* old = Slot(0);
    ASSERT_NE(old, nullptr);

    Row(0).effectRow = kRowB;
    unit->status.specialGauge = 101;  // a change of the words
    // This evaluation finds row 129 playing where 130 is wanted. It stops the old effect and
    // empties the slot, but does not start the new one in the same pass.
    Step();
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_NE(old->flags & I::kFlagStopRequested, 0u);
    Step();
    EXPECT_EQ(Slot(0), nullptr) << "no change, no evaluation";

    // The gauge goes from 101 to 102: full either way, but a changed value, so the definitions are
    // evaluated again and the empty slot gets row 130.
    unit->status.specialGauge = 102;
    Step();
    ASSERT_NE(Slot(0), nullptr);
    EXPECT_EQ(Slot(0)->userId, kRowB);
}

// Fade-and-hold keeps the fading effect in its slot until it is held at the fade's end; then it stops.
TEST_F(UnitEffectStateTest, FadeAndHoldKeepsTheSlotUntilTheFadeIsHeld) {
    Entry entry = OnGaugeFull(kRowA);
    entry.flags = UnitEffectDefinition::kFlagFadeAndHold;
    entry.fadeFrames = 10.0f;
    Define({entry});
    unit->status.specialGauge = 100;
    Step();
    CEffectInstance* effect = Slot(0);
    ASSERT_NE(effect, nullptr);

    // 10, 11 and 12 are all far from full. They differ from each other so that each Step evaluates
    // the definitions again and reaches the end rule.
    unit->status.specialGauge = 10;
    Step();
    ASSERT_EQ(Slot(0), effect);
    EXPECT_NE(effect->flags & I::kFlagHoldAtFadeEnd, 0u);
    // The effect is still kept at this stage, unlike one that was simply stopped, because the slot
    // goes on owning it.
    EXPECT_NE(effect->flags & I::kFlagKeep, 0u);

    unit->status.specialGauge = 11;
    Step();
    EXPECT_EQ(Slot(0), effect) << "still fading";

    // Nothing in this test advances the pool, so the fade never gets to its end by itself and the
    // held state is set by hand.
    effect->flags |= I::kFlagHeld;
    unit->status.specialGauge = 12;
    Step();
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
}

// Which definitions a unit's words and filters want.
TEST_F(UnitEffectStateTest, DefinitionMatchRules) {
    // In meterTest the low nibble picks what is tested and the high nibble the accepted levels.
    // 0x40 asks for level 2 of nothing and fails, while 0x14 asks for level 0 of bit 0x4's value
    // and passes.
    const struct {
        const char* name;
        void (*change)(UnitEffectDefinition&);
        bool wanted;
    } cases[] = {
        {"gauge full", [](UnitEffectDefinition&) {}, true},
        {"a condition the unit lacks", [](UnitEffectDefinition& d) { d.conditionMask = 0x8; }, false},
        {"both masks 0", [](UnitEffectDefinition& d) { d.conditionMask = 0; }, true},
        {"another action", [](UnitEffectDefinition& d) { d.actionMask = 0x2; }, false},
        {"a motion class the unit is not in", [](UnitEffectDefinition& d) { d.motionMask = 0x4; }, false},
        {"meter test with no tested value", [](UnitEffectDefinition& d) { d.meterTest = 0x40; }, false},
        {"seconds at level 0", [](UnitEffectDefinition& d) { d.meterTest = 0x14; }, true},
        {"another character", [](UnitEffectDefinition& d) { d.characterId = kType + 1; }, false},
        {"its character", [](UnitEffectDefinition& d) { d.characterId = kType; }, true},
        {"more gauge than the unit has", [](UnitEffectDefinition& d) { d.minGaugeA = 101; }, false},
        {"only for a player's unit", [](UnitEffectDefinition& d) { d.flags = 0x1; }, false},
        {"a part group past the row's masks",
         [](UnitEffectDefinition& d) {
             d.flags = UnitEffectDefinition::kFlagWholePartGroup;
             d.partGroup = 0xFFFF;
         },
         false},
    };
    Define({OnGaugeFull(kRowA)});
    unit->status.specialGauge = 100;
    CUnitEffectState& state = unit->effectState;
    state.UpdateConditions(*unit);
    for (const auto& c : cases) {
        // Each case changes a copy of the row that matches as it stands, so a refusal comes from
        // that one change and does not carry over to the next case.
        UnitEffectDefinition definition = Row(0);
        c.change(definition);
        EXPECT_EQ(state.Matches(*unit, definition), c.wanted) << c.name;
    }
}

// A hidden model wants nothing: its effects end through the ordinary end rules.
TEST_F(UnitEffectStateTest, AHiddenModelEndsItsEffects) {
    Define({OnGaugeFull(kRowA)});
    unit->status.specialGauge = 100;
    Step();
    CEffectInstance* effect = Slot(0);
    ASSERT_NE(effect, nullptr);
    // The gauge stays full, so the hidden model is the sole reason for the effect to end.
    for (SModelFrameHalf& half : model.halves) half.flags = CModelInstance::kFrameHidden[0] | CModelInstance::kFrameHidden[1];
    Step();
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
}

// A bone the model does not have, or a display-only definition, starts no effect; the display-only one still
// writes its selections.
TEST_F(UnitEffectStateTest, NoEffectForAMissingBoneOrADisplayOnlyDefinition) {
    Entry farBone = OnGaugeFull(kRowA);
    // Bones run from 0 to 3, so 4 is the first one missing.
    farBone.bone = kBones;
    Entry secondBone = OnGaugeFull(kRowA);
    // The entry's bone 0 exists, so it has to be attachMode that keeps this effect from starting.
    secondBone.attachMode = kBones;
    Entry display = OnGaugeFull(kRowA);
    // Row and bone would both do for an effect; the flag alone holds it back, while partValue1
    // still reaches the requests.
    display.flags = UnitEffectDefinition::kFlagDisplayOnly;
    display.partValue1 = 6;
    Define({farBone, secondBone, display});
    unit->status.specialGauge = 100;
    Step();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Slot(i), nullptr) << i;
    EXPECT_TRUE(spawns.LiveWorldEffects().empty());
    EXPECT_EQ(unit->displayRequests.partValue1, 6);
}

// The common set and the unit's own set together may name more definitions than a unit has slots: only
// the first 96 are evaluated.
TEST_F(UnitEffectStateTest, OnlyTheFirst96DefinitionsAreEvaluated) {
    unit->displayRequests.definitionFlags = CUnitDisplayRequests::kUseCommonDefinitions;
    const std::vector<std::uint8_t> common = content::WriteUnitEffectDefinitionFile({OnGaugeFull(kRowA)});
    ASSERT_EQ(BuildUnitEffectDefinitions(table.GetEntry(0), common.data(), static_cast<std::uint32_t>(common.size()),
                                         &heap),
              1);
    // One common definition and 96 of the unit's own make 97. Slot 0 takes the common one and
    // slots 1 to 95 the first 95 of the unit's, so the last one is left out.
    Define(std::vector<Entry>(96, OnGaugeFull(kRowB)));
    unit->status.specialGauge = 100;
    Step();
    EXPECT_EQ(unit->effectState.evaluatedCount, CUnitEffectState::kSlots);
    ASSERT_NE(Slot(0), nullptr);
    EXPECT_EQ(Slot(0)->userId, kRowA) << "the common set first";
    ASSERT_NE(Slot(95), nullptr);
    EXPECT_EQ(Slot(95)->userId, kRowB);
    EXPECT_EQ(spawns.LiveWorldEffects().size(), 96u);
}

// A spawn of the record stops what its last unit carried; the release of the unit does too.
TEST_F(UnitEffectStateTest, ResetAndReleaseStopEveryEffect) {
    Define({OnGaugeFull(kRowA)});
    unit->status.specialGauge = 100;
    for (void (CUnitEffectState::*end)() : {&CUnitEffectState::Reset, &CUnitEffectState::ReleaseAll}) {
        // Alternates between 101 and 100. Both are full, but the value differs from the round
        // before, so the Step evaluates and starts an effect whatever the previous end left in the
        // stored words.
        unit->status.specialGauge = unit->status.specialGauge == 100 ? 101 : 100;
        Step();
        CEffectInstance* effect = Slot(0);
        ASSERT_NE(effect, nullptr);
        (unit->effectState.*end)();
        EXPECT_EQ(Slot(0), nullptr);
        EXPECT_EQ(effect->flags & I::kFlagKeep, 0u);
        EXPECT_EQ(effect->flags & I::kFlagFollowsBone, 0u) << "detached where the bone is";
    }
}

}  // namespace

namespace {

// Adds a battle whose player 0 has a unit and a camera, which the indicator tests need on top of
// the plain effect state. The unit under test is a separate one that player 0 can target.
class UnitIndicatorTest : public UnitEffectStateTest {
protected:
    void SetUp() override {
        UnitEffectStateTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here before anything is built on a half-made fixture.
        if (HasFatalFailure()) return;
        battle = std::make_unique<CFollowedUnitBattle>(zuno::S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
        battle->battle.playerUnit[0] = &battle->unit;
        // Side 1 makes the unit one that player 0 can lock on to; the ring test later sets 0 to
        // take that away.
        unit->status.side = 1;
    }
    void TearDown() override {
        // The base goes first, so the unit's effects are released while the battle still exists.
        UnitEffectStateTest::TearDown();
        battle.reset();
    }
    CEffectInstance* Indicator() { return unit->effectState.targetIndicator[0]; }
    CEffectInstance* Ring() { return unit->effectState.targetRing[0]; }

    std::unique_ptr<CFollowedUnitBattle> battle;
};

// A unit locked while it has no indicator shows the candidate's row for one frame, then the locked one's;
// the candidate's effect fades out.
TEST_F(UnitIndicatorTest, ANewlyLockedUnitShowsTheCandidateRowForOneFrame) {
    // The unit is locked at once, without having been a candidate and so without an indicator to
    // begin with.
    battle->battle.focusUnit[0] = unit.get();
    Step();
    CEffectInstance* first = Indicator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->userId, CUnitEffectState::kRowTargetCandidate);
    EXPECT_NE(first->flags & I::kFlagOtherLayersOnly, 0u) << "player 0's indicator is not in view 1";
    EXPECT_NE(first->hideBits & 0x42, 0);

    Step();
    // The locked row comes as a new effect beside the old one: the slot already holds the new one
    // while the candidate's, no longer kept, plays out its fade.
    ASSERT_NE(Indicator(), nullptr);
    EXPECT_EQ(Indicator()->userId, CUnitEffectState::kRowTargetLocked);
    EXPECT_EQ(first->flags & I::kFlagKeep, 0u);
    EXPECT_NE(first->flags & I::kFlagFading, 0u);
    EXPECT_EQ(Ring(), nullptr);
    Step();
    EXPECT_EQ(Indicator()->userId, CUnitEffectState::kRowTargetLocked) << "kept";
}

// The lock candidate of a player with no locked unit gets the ring, scaled by the camera's distance / 2000,
// under an indicator 1.5 times as large; a unit that cannot be locked on to loses both.
TEST_F(UnitIndicatorTest, TheLockRingGrowsWithTheCameraDistance) {
    // No focus unit is set for player 0, which is the condition for a candidate to get the ring.
    battle->battle.nearestFocusCandidate[0] = unit.get();
    CGameCamera* camera = battle->director.GetActiveCamera(0);
    ASSERT_NE(camera, nullptr);
    // The eye is 4000 from the origin, so the ring's scale is 4000 / 2000 = 2 and the indicator's
    // 2 * 1.5 = 3.
    camera->camera.eye = {0.0f, 0.0f, 4000.0f, 1.0f};
    Step();
    ASSERT_NE(Ring(), nullptr);
    ASSERT_NE(Indicator(), nullptr);
    EXPECT_EQ(Ring()->userId, CUnitEffectState::kRowLockRing);
    EXPECT_FLOAT_EQ(Ring()->localMatrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(Indicator()->localMatrix.m[0][0], 3.0f);

    // Remembered here because the next Step empties the slot, and the effect's flags are still to
    // be checked after that.
    CEffectInstance* ring = Ring();
    unit->status.side = 0;
    Step();
    EXPECT_EQ(Ring(), nullptr);
    EXPECT_EQ(Indicator(), nullptr);
    EXPECT_EQ(ring->flags & I::kFlagKeep, 0u);
}

}  // namespace
