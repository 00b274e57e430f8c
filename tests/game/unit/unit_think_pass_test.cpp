/*
 * Puts units into rows of a small action table and checks which row they reach. The tests call
 * either single steps of the think pass (input latch, condition words, list choice, redirects,
 * ground contact, requests) or the whole pass, frame after frame, where input and conditions
 * select a transition and its target becomes the active slot's current row. Rows are raw bytes
 * read through layout offsets, and a unit keeps pointers to them, so a table must outlive the
 * units that use it. The last fixture runs 400 units on one worker channel, then on three, and
 * compares the results.
 */
#include "game/unit/unit_think_pass.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"
#include "game/unit/unit_action_tuning.h"
#include "game/unit/unit_jobs.h"
#include "tests/game/unit/action_table_fixture.h"
#include "tests/support/worker_channels_fixture.h"

namespace {

using Action = SActionRecordLayout;
using Transition = content::STransitionSpec;

constexpr float kFrame = SThinkTable::kFrame;
constexpr std::uint32_t kAhead = SThinkTable::kAhead;
constexpr std::uint32_t kAttackButton = SThinkTable::kAttackButton;
constexpr std::uint16_t kWordTriggerA = SThinkTable::kWordTriggerA;
constexpr std::uint16_t kWordHoldA = SThinkTable::kWordHoldA;
constexpr std::uint16_t kWordNotHeldA = SThinkTable::kWordNotHeldA;

// The tests depend on the ids in this table: 0 is idle, 1 the walk, 2 the attack and 25 the fall.
ActionTableBuilder SampleTable() {
    return SThinkTable::Build();
}

class UnitThinkPassTest : public testing::Test {
protected:
    void SetUp() override {
        table.InstallOwn(*unit);
        unit->kindFlags = CUnit::kKindPlayer;
        // The unit and player steps are equal here, so most tests needn't care which of them a
        // unit is given. The test of frozen and halted units sets them apart.
        frame.unitStep = kFrame;
        frame.playerStep = kFrame;
        frame.slowFactor = 0.5f;
        frame.speedUpFactor = 2.0f;
        Play(0, 0.0f);
    }

    // Puts the unit into a row directly, without a transition, and at a chosen time in its motion.
    // The row is set in the slot and the motion state is rebuilt to match, because the pass reads
    // both.
    void Play(std::int32_t index, float at) {
        unit->ActiveSlot().currentRow = table.Record(index);
        SUnitMotionState& state = unit->model.motionState;
        // Clearing the whole state also drops a blend left over from an earlier row.
        state = {};
        // The row stores its motion as a 16-bit index. The motion must be looked up before the
        // next line, which takes the end time from it.
        state.current = table.Motion(zuno::LoadU16(table.Record(index) + Action::kMotionIndex));
        state.endFrame = state.current->time;
        state.frame = at;
    }

    // One frame: the pass with a fresh context, then the post-update's reset of the unit step.
    void Think() {
        ctx.Reset(*unit, nullptr);
        ThinkUnit(*unit, ctx, &frame);
        // ThinkUnit adds the step to frameTime, so without this the time would pile up and each
        // call would advance the unit further than one frame.
        unit->frameTime = 0.0f;
    }

    // The stick at magnitude m toward the facing (+z; the camera's forward is -z of the stick record).
    void Stick(float magnitude) {
        unit->input.moveActive = 1;
        unit->input.moveMagnitude = magnitude;
        unit->input.moveDirection = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->input.moveStick = {0.0f, 0.0f, -1.0f, 0.0f};
    }

    // Returns the id stored in the row, not its position in a table. The two agree for the sample
    // table; for a table that starts at 1000, record 272 reads as 1272. With no current row the
    // result is -1.
    std::int32_t CurrentIndex() const {
        const std::uint8_t* row = unit->ActiveSlot().currentRow;
        return row != nullptr ? zuno::LoadU16(row + Action::kId) : -1;
    }

    // Declared before the unit and therefore destroyed after it, since the unit's slot and motion
    // state point at what this table hands out.
    ActionTableBuilder table = SampleTable();
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    // Tests that call a single step outside Think fill in the fields that step reads, such as
    // currentAction or conditionB, by hand.
    UnitActionContext ctx;
    SUnitFrameValues frame = {};
};

// The stick's facing category stays in set A below magnitude 0.7 and in set B above it; the combined
// words keep the world category either way; a trigger bit only in the frame its hold bit arrives.
TEST_F(UnitThinkPassTest, TheStickMagnitudeChoosesTheSetThatKeepsItsDirection) {
    const struct {
        float magnitude;
        bool setA;
    } cases[] = {{0.5f, true}, {0.9f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnitude);
        // The latch remembers the last frame's holds. Without this reset the second case could
        // find the direction already held and see no new trigger.
        unit->inputLatch = {};
        Stick(c.magnitude);
        UnitInputLatch::Update(*unit);
        // A reference, so the checks after the second update read the new words and not a copy of
        // the first ones.
        const CUnitInput& in = unit->input;
        EXPECT_EQ((in.buttonsHeld & kAhead) != 0, c.setA);
        EXPECT_EQ((in.buttonsPressed & kAhead) != 0, c.setA);
        EXPECT_EQ((in.buttonsHeldHard & kAhead) != 0, !c.setA);
        EXPECT_EQ((in.buttonsPressedAlt & kAhead) != 0, !c.setA);
        EXPECT_NE(in.buttonsHeldAny & kAhead, 0u);
        // Held on: no new trigger.
        unit->input.buttonsPressed = unit->input.buttonsHeld = 0;
        unit->input.buttonsPressedAlt = unit->input.buttonsHeldHard = 0;
        // The stick is still pushed, so the update sets the hold bit again in the cleared words,
        // but the latch knows it from the frame before and gives no trigger.
        UnitInputLatch::Update(*unit);
        EXPECT_EQ(in.buttonsPressed & kAhead, 0u);
        EXPECT_EQ(in.buttonsPressedAlt & kAhead, 0u);
        EXPECT_EQ((in.buttonsHeld & kAhead) != 0, c.setA);
    }
}

// A button that leaves hold A is in release A for exactly one frame.
TEST_F(UnitThinkPassTest, AReleaseLastsOneFrame) {
    // A release is a bit held in the previous frame and gone in this one. In frame 2 the previous
    // 0x4 meets a current 0, giving 0x4; in frame 3 both are 0 and nothing is left.
    const std::uint32_t held[] = {0x4, 0x4, 0, 0};
    const std::uint32_t released[] = {0, 0, 0x4, 0};
    for (int f = 0; f < 4; ++f) {
        unit->input.buttonsHeld = held[f];
        UnitInputLatch::Update(*unit);
        EXPECT_EQ(unit->inputLatch.releasedA, released[f]) << f;
    }
}

// Locked or detached input reads as nothing held; forced units read the forced pattern.
TEST_F(UnitThinkPassTest, LockedInputIsClearedAndForcedInputSetsItsPattern) {
    unit->input.buttonsHeld = 0x8;
    unit->stateFlags.words[1] |= CUnit::kState1InputLocked;
    UnitInputLatch::Update(*unit);
    EXPECT_EQ(unit->input.buttonsHeld, 0u);
    // The not-held word is the complement of the held one, so clearing the input sets every bit in
    // it, and conditions that ask for a button to be up are met.
    EXPECT_EQ(unit->inputLatch.notHeldA, ~0u);
    // The lock has to go first, so that what is read next comes from the forced state alone. The
    // held word is already 0 after the first update.
    unit->stateFlags = {};
    unit->status.statusFlags.words[0] |= 0x10000;
    UnitInputLatch::Update(*unit);
    EXPECT_EQ(unit->input.buttonsHeld, 0x10020000u);
    EXPECT_EQ(unit->input.buttonsPressedAlt, 0x10020000u);
}

// One row per condition bit: with `on` the bit is set, with `off` it is clear (both from a fresh unit).
TEST_F(UnitThinkPassTest, ConditionWordBits) {
    using Setup = std::function<void(CUnit&, UnitActionContext&)>;
    // Leaves the unit as constructed, for the side of a row where the default state already gives
    // the wanted answer.
    const Setup none = [](CUnit&, UnitActionContext&) {};
    // Makes a setup that adds status bits. The returned lambda captures by value because the
    // arguments are gone by the time the row runs.
    const auto status = [](std::uint32_t lo, std::uint32_t hi) {
        return [=](CUnit& u, UnitActionContext&) {
            u.status.statusFlags.words[0] |= lo;
            u.status.statusFlags.words[1] |= hi;
        };
    };
    const auto state = [](std::uint32_t lo, std::uint32_t hi) {
        return [=](CUnit& u, UnitActionContext&) {
            u.stateFlags.words[0] |= lo;
            u.stateFlags.words[1] |= hi;
        };
    };
    const auto control = [](std::uint32_t bits) { return [=](CUnit& u, UnitActionContext&) { u.kindFlags |= bits; }; };
    const auto events = [](std::uint32_t lo) { return [=](CUnit& u, UnitActionContext&) { u.requestFlags.words[0] |= lo; }; };
    // Points the context at the fixture's frame values as well as setting the flags. Other rows
    // keep the context's default frame, so a bit taken from the frame flags can be set only
    // through this setup.
    const auto frameFlags = [this](std::uint32_t bits) {
        return [this, bits](CUnit&, UnitActionContext& c) {
            frame.flags = bits;
            c.frame = &frame;
        };
    };
    // Fills one of the charge timers and its two thresholds. A threshold counts as reached when
    // the timer equals it: 2.0 against 2.0 sets the bit and 1.9 doesn't.
    const auto charge = [](int timer, float value, float first, float second) {
        return [=](CUnit& u, UnitActionContext&) {
            u.chargeTimers[timer] = value;
            u.chargeShortThresholds[timer] = first;
            u.chargeLongThresholds[timer] = second;
        };
    };
    const auto knocked = [](CUnit& u, UnitActionContext&) {
        u.lockState = 1;
        u.knockbackSpeed = 18.0f;
        u.basePosition.y = 20.0f;
        // The lock vector points along +x and the knockback along -x, so their dot product is -1:
        // the unit is pushed against its lock.
        u.lockVector = {1.0f, 0.0f, 0.0f, 0.0f};
        u.knockbackDirection = {-1.0f, 0.0f, 0.2f, 0.0f};
    };
    // Each row gives one bit, the word it belongs to and two setups. Many of the off setups are
    // near misses rather than empty, such as the right charge on the wrong timer, so that they
    // test the exact condition and not just the default.
    const struct {
        const char* what;
        bool wordB;
        std::uint32_t bit;
        Setup on;
        Setup off;
    } rows[] = {
        {"a charge past its first threshold", false, 0x1, charge(1, 1.0f, 0.5f, 0.0f), charge(1, 0.4f, 0.5f, 0.0f)},
        {"a charge past its second threshold", false, 0x2, charge(0, 2.0f, 0.0f, 2.0f), charge(0, 1.9f, 9.0f, 2.0f)},
        {"charge 2 long", false, 0x20000, charge(2, 3.0f, 9.0f, 3.0f), charge(3, 3.0f, 9.0f, 3.0f)},
        {"charge 3 long", false, 0x40000, charge(3, 3.0f, 9.0f, 3.0f), charge(2, 3.0f, 9.0f, 3.0f)},
        {"special mode", false, 0x8000, [](CUnit& u, UnitActionContext&) { u.status.gaugeFull = 1; }, none},
        {"a copy in special mode", true, 0x1,
         [&](CUnit& u, UnitActionContext& c) {
             // Builds the status setup and runs it on the spot. The off side uses the same status
             // without the full gauge, which shows that both are needed.
             status(0x1000000, 0)(u, c);
             u.status.gaugeFull = 1;
         },
         status(0x1000000, 0)},
        {"player", false, 0x4, control(CUnit::kKindPlayer), none},
        {"driven", false, 0x4, control(0x2000), [](CUnit& u, UnitActionContext&) { u.kindFlags = 0x2000 | 0x400000; }},
        {"not driven", false, 0x8, none, control(CUnit::kKindPlayer)},
        {"landed", false, 0x10, [](CUnit&, UnitActionContext& c) { c.flags[UnitActionContext::kFlagLanded] = 1; }, none},
        {"knocked against the lock", false, 0x20, knocked,
         [&](CUnit& u, UnitActionContext& c) {
             // Repeats the full knockback and changes only the second lock state, so that this
             // alone must clear the bit.
             knocked(u, c);
             u.secondLockState = 2;
         }},
        {"input free", false, 0x40, none, state(0, CUnit::kState1InputLocked)},
        {"down and driven", false, 0x80,
         [&](CUnit& u, UnitActionContext& c) {
             // Locked input and the player kind together set the bit; the off side locks the input
             // of a unit that isn't driven.
             state(0, CUnit::kState1InputLocked)(u, c);
             control(CUnit::kKindPlayer)(u, c);
         },
         state(0, CUnit::kState1InputLocked)},
        {"event 0x400", false, 0x100, events(0x400), none},
        {"event 0x1000", false, 0x200, events(0x1000), none},
        {"event 0x20000", false, 0x400, events(0x20000), none},
        {"nothing pending", false, 0x800, none,
         [](CUnit& u, UnitActionContext&) { u.ActiveSlot().pendingTransition = u.actionTable; }},
        {"no attack active", false, 0x1000, none, [](CUnit& u, UnitActionContext&) { u.attackActive = 1; }},
        {"status 0x40", false, 0x2000, status(0x40, 0), none},
        {"near the next height", false, 0x4000, none, [](CUnit& u, UnitActionContext&) { u.position.y = 150.0f; }},
        {"held", false, 0x10000, status(0, 0x80), none},
        {"starts falling", false, 0x80000,
         [](CUnit&, UnitActionContext& c) { c.flags[UnitActionContext::kFlagStartFalling] = 1; }, none},
        {"class 4", false, 0x100000, [](CUnit& u, UnitActionContext&) { u.status.unitClass = 4; }, none},
        {"support", false, 0x200000, control(0x4000), none},
        {"no support", false, 0x400000, none, control(0x4000)},
        {"control 0x1000", false, 0x800000, control(0x1000), none},
        {"input locked", false, 0x1000000, state(0, CUnit::kState1InputLocked), none},
        {"frame flag 0x8", false, 0x2000000, frameFlags(0x8), frameFlags(0x4)},
        {"control 0x40000", false, 0x4000000, control(0x40000), none},
        {"state 0x800", false, 0x8000000, state(0, 0x800), none},
        {"near the ground", false, 0x10000000, none, [](CUnit& u, UnitActionContext&) { u.position.y = 600.0f; }},
        {"player moved by input", false, 0x20000000,
         [](CUnit& u, UnitActionContext&) {
             // The off setup has the same input motion without the player kind, so motion alone
             // isn't enough. The negative value shows that backward motion counts too.
             u.kindFlags = CUnit::kKindPlayer;
             u.inputMotion[2] = -0.5f;
         },
         [](CUnit& u, UnitActionContext&) { u.inputMotion[2] = -0.5f; }},
        {"alternate ready", false, 0x40000000, [](CUnit& u, UnitActionContext&) { u.alternateActionCounter = 1; },
         [](CUnit& u, UnitActionContext&) {
             // The counter says an alternate is available, but half a unit of cooldown remains,
             // and that must hold it back.
             u.alternateActionCounter = 1;
             u.alternateActionCooldown = 0.5f;
         }},
        {"two players", false, 0x80000000u, frameFlags(0x1), frameFlags(0x2)},
        {"low grade", true, 0x2, none, [](CUnit& u, UnitActionContext&) { u.grade = 6; }},
        {"second grade", true, 0x4, [](CUnit& u, UnitActionContext&) { u.secondGrade = 1; }, none},
        {"status 1 0x2000", true, 0x8, status(0, 0x2000), none},
        {"status 1 0x400000", true, 0x10, status(0, 0x400000), none},
        {"status 1 0x4000", true, 0x20, status(0, 0x4000), none},
        {"no timed slow", true, 0x40, none, [](CUnit& u, UnitActionContext&) { u.ailmentFlags = 0x100000; }},
        {"pair 0x1000", true, 0x80, [](CUnit& u, UnitActionContext&) { u.pairFlags = 0x1000; }, none},
        {"guard broken", true, 0x100, status(0x20, 0), none},
        {"no second slow", true, 0x200, none, [](CUnit& u, UnitActionContext&) { u.ailmentFlags = 0x40000; }},
        {"two local players", true, 0x400, status(0x4000000, 0), none},
        {"summoned", true, 0x800, control(0x4), none},
        {"pair 0x100 alone", true, 0x1000, [](CUnit& u, UnitActionContext&) { u.pairFlags = 0x100; },
         [](CUnit& u, UnitActionContext&) { u.pairFlags = 0x4100; }},
    };
    for (const auto& row : rows) {
        for (const bool set : {true, false}) {
            *unit = CUnit();
            // Replacing the unit wiped its table and also the player kind given in SetUp, so the
            // table is installed again while the kind stays off. Rows that need a player set it
            // themselves.
            table.InstallOwn(*unit);
            ctx = UnitActionContext();
            // The frame values are shared by the whole test, so flags set by an earlier row must
            // be removed here.
            frame.flags = 0;
            (set ? row.on : row.off)(*unit, ctx);
            UnitConditionWords::Build(*unit, ctx);
            // Cast to unsigned so that the top bit, 0x80000000, is tested like any other.
            const auto word = static_cast<std::uint32_t>(row.wordB ? ctx.conditionB : ctx.conditionA);
            EXPECT_EQ((word & row.bit) != 0, set) << row.what;
        }
    }
}

// A conditional list gives the first entry whose requirements the unit meets, else 0xFFFF.
TEST_F(UnitThinkPassTest, ConditionalListsGiveTheFirstMatch) {
    // The builder starts at id 0, and its one action carries a list with three entries, each with
    // a different kind of requirement, so the returned id tells which entry was chosen.
    ActionTableBuilder lists(0, {kFrame});
    content::SConditionalActionSpec needsB;
    needsB.actionId = 5;
    needsB.requiredB = 0x800;
    content::SConditionalActionSpec combo;
    combo.actionId = 6;
    combo.combo = 3;
    // With this flag the counter must be exactly 3; a combo of 4 finds no match.
    combo.flags = SConditionalActionLayout::kFlagComboEqual;
    content::SConditionalActionSpec rank;
    rank.actionId = 7;
    // The requirement is met by the sum of the unit's two rank values: 6 + 4 reaches 10, while 6 +
    // 3 stops at 9. The key must match as well, so a sum of 10 with key 5 still fails.
    rank.rank = 10;
    rank.keyId = 4;
    lists.Action(0).links.conditionals = {needsB, combo, rank};
    lists.Build();
    // The list is read from the built bytes, so Build has to come after the last change to the
    // specs.
    const std::uint8_t* list = GetActionList(lists.Record(0), Action::kConditionals);
    const struct {
        std::int32_t conditionB;
        std::uint16_t combo;
        std::uint16_t ranks[2];
        std::int16_t key;
        std::uint16_t expected;
    } cases[] = {
        {0x800, 0, {0, 0}, -1, 5}, {0, 3, {0, 0}, -1, 6}, {0, 4, {0, 0}, -1, 0xFFFF},
        {0, 0, {6, 4}, 4, 7},      {0, 0, {6, 3}, 4, 0xFFFF}, {0, 0, {6, 4}, 5, 0xFFFF},
    };
    for (const auto& c : cases) {
        // The condition word is written directly, so the choice is tested without going through
        // UnitConditionWords::Build.
        ctx.conditionB = c.conditionB;
        unit->comboCounter = c.combo;
        unit->rankValues[0] = c.ranks[0];
        unit->rankValues[1] = c.ranks[1];
        unit->keyId = c.key;
        EXPECT_EQ(PickConditionalAction(*unit, ctx, list), c.expected) << c.expected;
    }
    // A row without a list has a null pointer here, and that must read as no match instead of
    // being followed.
    EXPECT_EQ(PickConditionalAction(*unit, ctx, nullptr), 0xFFFF);
}

// Frame by frame: the stick held ahead walks, letting go returns to idle within a sixth of a second; the
// attack button starts the attack, whose end returns to idle.
TEST_F(UnitThinkPassTest, TheStickWalksAndTheButtonAttacks) {
    // 0.5 lies below the 0.7 limit, so the direction arrives in set A.
    Stick(0.5f);
    Think();
    EXPECT_EQ(CurrentIndex(), 1);
    for (int f = 0; f < 60; ++f) Think();
    EXPECT_EQ(CurrentIndex(), 1) << "the walk loops while the stick is held";
    unit->input = {};
    int frames = 0;
    // The bound of 60 ends the loop if idle is never reached, and the check below then fails
    // instead of the test hanging.
    while (CurrentIndex() != 0 && frames < 60) {
        Think();
        ++frames;
    }
    EXPECT_LE(frames * kFrame, 1.0f / 6.0f);

    // The button is down for a single frame. The attack must start from that one trigger and then
    // run on without input.
    unit->input.buttonsPressed = kAttackButton;
    Think();
    unit->input = {};
    EXPECT_EQ(CurrentIndex(), 2);
    frames = 0;
    while (CurrentIndex() == 2 && frames < 120) {
        Think();
        ++frames;
    }
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_NEAR(frames, 40, 6) << "the attack plays its 40 frames before idle blends in";
}

// A transition found before its window waits in the slot and fires once the frame enters the window, even
// though its input has gone.
TEST_F(UnitThinkPassTest, APendingTransitionFiresOnEnteringItsWindow) {
    // Starts ten frames into the attack. Think advances it to frame 11, still before the window
    // that opens at 30, so the match can only be stored.
    Play(2, 10 * kFrame);
    unit->input.buttonsPressed = kAttackButton;
    Think();
    // From here on there is nothing to match against, so a change of row can come only from the
    // transition stored in the slot.
    unit->input = {};
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_NE(unit->ActiveSlot().pendingTransition, nullptr);
    int frames = 0;
    while (CurrentIndex() == 2 && frames < 40) {
        Think();
        ++frames;
    }
    EXPECT_EQ(CurrentIndex(), 0);
    // The new motion must have started close to its beginning, and not taken over the frame the
    // attack had reached. Two frames of slack allow for the step in which it switched.
    EXPECT_NEAR(unit->model.motionState.frame, 0.0f, 2 * kFrame);
    EXPECT_EQ(frames, 19) << "from frame 11 to the window's start at 30";
    // The slot must be emptied when the transition fires, or it could fire again in the new
    // action.
    EXPECT_EQ(unit->ActiveSlot().pendingTransition, nullptr);
}

// A unit under status bit 0x40 takes no input: its transitions that need input never match.
TEST_F(UnitThinkPassTest, StatusBit40BlocksInputTransitions) {
    // Both inputs given below work without this bit: in the walk and attack test the same stick
    // reaches row 1 and the button row 2.
    unit->status.statusFlags.words[0] |= 0x40;
    Stick(0.5f);
    unit->input.buttonsPressed = kAttackButton;
    for (int f = 0; f < 10; ++f) Think();
    EXPECT_EQ(CurrentIndex(), 0);
}

// The target of a charge transition counts the whole seconds of charge from 92; others take their
// conditional list's id over their own.
TEST_F(UnitThinkPassTest, TransitionTargets) {
    ActionTableBuilder charges(0, {kFrame});
    Transition charge;
    // Neither entry should lead to its own target of 3, so a result of 3 would mean that the
    // override was skipped.
    charge.target = 3;
    charge.flags = STransitionLayout::kFlagChargeTarget;
    Transition listed;
    listed.target = 3;
    listed.conditionals.resize(1);
    // The entry sets an id and no requirement, so it matches in any state and its 8 replaces the
    // target.
    listed.conditionals[0].actionId = 8;
    charges.Action(0).links.transitions = {charge, listed};
    charges.Build();
    const std::uint8_t* first = GetActionList(charges.Record(0), Action::kTransitions);
    // The entries lie back to back in the built list, so the second starts one entry size after
    // the first.
    const std::uint8_t* second = first + STransitionLayout::kBytes;
    // Sixty frames make a second and the fraction is dropped: 59.9 frames count as 0 and give 92,
    // 150 frames are 2.5 seconds and give 92 + 2 = 94, and 180 give 95.
    for (const auto& [frames, expected] : {std::pair{0.0f, 92}, {59.9f, 92}, {150.0f, 94}, {180.0f, 95}}) {
        unit->chargeFrames = frames;
        EXPECT_EQ(TransitionTargetId(*unit, ctx, first), expected) << frames;
    }
    EXPECT_EQ(TransitionTargetId(*unit, ctx, second), 8);
}

// Redirect flags keep the requested id pending and lead to the alternate id.
TEST_F(UnitThinkPassTest, RedirectsKeepTheRequestedIdPending) {
    ActionTableBuilder redirects(0, {kFrame});
    Transition plain;
    Transition always;
    always.alternate = 9;
    always.flags = STransitionLayout::kFlagRedirect;
    // Copies the alternate id 9 and replaces the flags, so this entry redirects only while the
    // unit has an alternate action to spend.
    Transition counted = always;
    counted.flags = STransitionLayout::kFlagRedirectCounted;
    redirects.Action(0).links.transitions = {plain, always, counted};
    redirects.Build();
    const std::uint8_t* entries = GetActionList(redirects.Record(0), Action::kTransitions);
    // These steps hold only while one transition entry, STransitionLayout::kBytes, takes 64 bytes.
    const std::uint8_t* entry[3] = {entries, entries + 64, entries + 128};
    // An entry without redirect flags passes the id through and leaves nothing pending, which the
    // next check needs as its starting point.
    EXPECT_EQ(RedirectTransitionTarget(*unit, 4, entry[0]), 4);
    EXPECT_EQ(unit->pendingRedirect, CUnit::kNoActionId);
    EXPECT_EQ(RedirectTransitionTarget(*unit, 4, entry[2]), 4) << "no alternate counter";
    EXPECT_EQ(RedirectTransitionTarget(*unit, 4, entry[1]), 9);
    EXPECT_EQ(unit->pendingRedirect, 4);
    EXPECT_TRUE(unit->requestFlags.HasAny(0, CUnit::kEvent1Redirect));
    unit->alternateActionCounter = 1;
    // The same entry kept 4 before the counter was raised. Now it leads to 9, and the newly
    // requested 5 replaces the 4 that was still pending.
    EXPECT_EQ(RedirectTransitionTarget(*unit, 5, entry[2]), 9);
    EXPECT_EQ(unit->pendingRedirect, 5);
    EXPECT_TRUE(unit->requestFlags.HasAny(0, CUnit::kEvent1RedirectCounted));
}

// Walking off a 50-unit ledge: a 40-unit move starts the fall (action 25), a 60-unit move snaps to the
// lower ground; a summoned unit keeps its height on a slope steeper than 0.700208.
TEST_F(UnitThinkPassTest, LedgesAndSlopes) {
    // The plain rows bracket the rule: a drop of 44 after a short move still snaps to the ground,
    // while 50 starts a fall unless the move was long. For summoned units the slope is drop over
    // move: 8 / 10 = 0.8 keeps the height, 7 / 10 = 0.7 is just under the limit and snaps, and 0.5
    // / 0.5 = 1 keeps it.
    const struct {
        bool summoned;
        float drop;
        float moved;
        bool falls;
        float height;
    } cases[] = {
        {false, 50.0f, 40.0f, true, 50.0f}, {false, 50.0f, 60.0f, false, 0.0f},  {false, 44.0f, 10.0f, false, 0.0f},
        {true, 8.0f, 10.0f, false, 8.0f},    {true, 7.0f, 10.0f, false, 0.0f},   {true, 0.5f, 0.5f, false, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.summoned << " drop " << c.drop << " moved " << c.moved);
        *unit = CUnit();
        table.InstallOwn(*unit);
        Play(0, 5 * kFrame);
        if (c.summoned) unit->kindFlags |= 0x4;
        unit->position.y = c.drop;
        unit->basePosition.y = c.drop;
        unit->moveDistance = c.moved;
        ctx.Reset(*unit, nullptr);
        // The test calls the ground step without the rest of the pass, so it hands over the
        // current row itself.
        ctx.currentAction = unit->ActiveSlot().currentRow;
        ApplyGroundContact(*unit, ctx);
        EXPECT_EQ(ctx.flags[UnitActionContext::kFlagStartFalling] != 0, c.falls);
        EXPECT_FLOAT_EQ(unit->basePosition.y, c.height);
        // Takes the same context after ApplyGroundContact, because the start of a fall is passed
        // on as a flag there. Rows without the flag must stay in action 0.
        StartFallIfNeeded(*unit, kFrame, ctx);
        EXPECT_EQ(CurrentIndex(), c.falls ? 25 : 0);
    }
}

// An airborne action below the ground while falling lands: on the ground, landed, level facing.
TEST_F(UnitThinkPassTest, AFallingAirborneActionLands) {
    ActionTableBuilder air(0, {kFrame});
    // Marks the action as airborne, which is what makes touching the ground a landing instead of a
    // walk along it.
    air.Action(0).attributesA = Action::kAttrAirborne;
    air.Build();
    ctx.currentAction = air.Record(0);
    // The base lies 5 below the ground and the speed is downward. The landing must lift it to 10
    // and stop the speed.
    unit->groundHeight = 10.0f;
    unit->basePosition.y = 5.0f;
    unit->verticalSpeed = -3.0f;
    // Straight up has no horizontal part to keep, so the level facing after landing falls back to
    // -z.
    unit->facing = {0.0f, 1.0f, 0.0f, 0.0f};
    ApplyGroundContact(*unit, ctx);
    EXPECT_EQ(ctx.flags[UnitActionContext::kFlagLanded], 1);
    EXPECT_FLOAT_EQ(unit->basePosition.y, 10.0f);
    EXPECT_EQ(unit->verticalSpeed, 0.0f);
    EXPECT_FLOAT_EQ(unit->facing.z, -1.0f);
    EXPECT_TRUE(unit->requestFlags.HasAny(0, CUnit::kEvent1Landed));
}

// Requests served before any choice: a redirect at once, the idle request, a recovery that turns the unit
// against its last hit, and a queued action (dropped when it names nothing).
TEST_F(UnitThinkPassTest, PendingRequestsAreServedFirst) {
    ActionTableBuilder recoveries(1000, {kFrame});
    // Creates ids 1000 to 1273, which covers the recovery checked below and leaves 1500 undefined.
    for (std::uint32_t i = 0; i <= 273; ++i) recoveries.Action(i);
    recoveries.Build();
    recoveries.InstallCommon(ctx);
    ctx.currentAction = table.Record(0);
    unit->pendingRedirect = 2;
    EXPECT_EQ(ServePendingRequests(*unit, kFrame, ctx), 1);
    EXPECT_EQ(CurrentIndex(), 2);
    EXPECT_EQ(unit->pendingRedirect, CUnit::kNoActionId);

    // Recovery 2 leads to id 1272, which is found through the common table in the context and not
    // in the unit's own.
    unit->recoveryRequest = 2;
    // The hit direction is stored as x and z. Its length is 5, so it becomes 0.6 and 0.8, and the
    // unit turns to the negative of both.
    unit->lastHitDirection[0] = 3.0f;
    unit->lastHitDirection[1] = 4.0f;
    EXPECT_EQ(ServePendingRequests(*unit, kFrame, ctx), 1);
    EXPECT_EQ(CurrentIndex(), 1272);
    EXPECT_FLOAT_EQ(unit->facing.x, -0.6f);
    EXPECT_FLOAT_EQ(unit->facing.z, -0.8f);
    EXPECT_EQ(unit->recoveryRequest, 0);

    // The recovery changed the row, so the context must be brought up to date before the next
    // requests are served.
    ctx.currentAction = unit->ActiveSlot().currentRow;
    // No table here has this id. The request must be dropped with a result of 0, or it would be
    // tried again in every frame.
    unit->queuedActionId = 1500;
    EXPECT_EQ(ServePendingRequests(*unit, kFrame, ctx), 0);
    EXPECT_EQ(unit->queuedActionId, CUnit::kNoActionId);
    unit->queuedActionId = 1;
    // With this bit set, changing the action also stops vertical motion, hence the speed of 5 that
    // must be 0 afterwards.
    unit->requestFlags.words[0] |= CUnit::kEventStopOnChange;
    unit->verticalSpeed = 5.0f;
    EXPECT_EQ(ServePendingRequests(*unit, kFrame, ctx), 1);
    EXPECT_EQ(CurrentIndex(), 1);
    EXPECT_EQ(unit->verticalSpeed, 0.0f);
}

// A frozen or halted unit skips the pass; every other unit adds the frame's step (the player step with
// collision priority).
TEST_F(UnitThinkPassTest, FrozenAndHaltedUnitsSkipThePass) {
    // Twice the unit step, so that frameTime tells which of the two was added.
    frame.playerStep = 2 * kFrame;
    unit->input.buttonsPressed = kAttackButton;
    unit->requestFlags.words[1] |= CUnit::kEvent1Frozen;
    ctx.Reset(*unit, nullptr);
    // ThinkUnit is called directly because Think would clear frameTime before it can be checked.
    // The pressed button would start the attack if the pass ran; the row stays 0, yet the time
    // still grows by the player step.
    ThinkUnit(*unit, ctx, &frame);
    EXPECT_EQ(CurrentIndex(), 0);
    EXPECT_FLOAT_EQ(unit->frameTime, 2 * kFrame);
    unit->requestFlags = {};
    unit->stateFlags.words[1] |= CUnit::kState1Halted;
    ThinkUnit(*unit, ctx, &frame);
    EXPECT_EQ(CurrentIndex(), 0);
    unit->stateFlags = {};
    // Without the player kind the unit has no collision priority and gets the plain unit step.
    unit->kindFlags = 0;
    unit->frameTime = 0.0f;
    ThinkUnit(*unit, ctx, &frame);
    EXPECT_FLOAT_EQ(unit->frameTime, kFrame);
}

// 400 units stepped on the three worker channels end every frame exactly as when all run on one channel:
// each channel's context serves only the unit it runs.
class UnitThinkPassChannelsTest : public CWorkerChannelsFixture {
protected:
    static constexpr int kUnits = 400;
    static constexpr int kFrames = 90;

    void SetUp() override {
        StartChannels();
        // The global placement form builds the block inside blockBytes, so no heap is used and the
        // address stays fixed for the whole test.
        block = ::new (static_cast<void*>(blockBytes)) SSessionFrameBlock{};
        block->units.unitStep = kFrame;
        block->units.playerStep = kFrame;
        block->units.tuning = DefaultUnitActionTuning();
    }
    // Stops the workers before the table and the block they read are destroyed with the fixture.
    void TearDown() override { StopChannels(); }

    // Units with their own mix of input, facing and ground, stepped for kFrames frames.
    std::vector<std::unique_ptr<CUnit>> Run(bool threeChannels) {
        // Queued calls carry the raw address of a unit, so units are held by pointer: growing the
        // vector moves the pointers but not the units.
        std::vector<std::unique_ptr<CUnit>> units;
        for (int i = 0; i < kUnits; ++i) {
            auto unit = std::make_unique<CUnit>();
            // Start state and input depend only on the unit's index and the frame, so both runs
            // begin and continue alike.
            SThinkTable::PlaceUnit(*unit, table, i);
            units.push_back(std::move(unit));
        }
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(channels.CopyFrameToChannels(block), 3) << f;
            for (int i = 0; i < kUnits; ++i) {
                CUnit& unit = *units[static_cast<std::size_t>(i)];
                // Writing to the unit from this thread is possible because the wait at the end of
                // the previous frame left the workers idle.
                SThinkTable::MixInput(unit, i, f);
                CApplicationChannel* channel = threeChannels ? channels.GetChannelForUnit(i) : channels.GetChannel(0);
                const auto word = reinterpret_cast<std::uintptr_t>(&unit);
                // Both calls of a unit go to one channel, the think pass first, since the motion
                // pass moves on the action and motion state that thinking chose. Splitting them
                // over channels would lose that order.
                channel->AddCall(&UnitThinkPass, word, nullptr);
                channel->AddCall(&UnitMotionPass, word, nullptr);
            }
            channels.FlipChannels();
            // Without this wait the next frame would change units while workers still step them.
            channels.WaitChannelsIdle();
        }
        return units;
    }

    alignas(64) std::uint8_t blockBytes[sizeof(SSessionFrameBlock)] = {};
    SSessionFrameBlock* block = nullptr;
    ActionTableBuilder table = SampleTable();
};

TEST_F(UnitThinkPassChannelsTest, ThreeChannelsEqualOneBitForBit) {
    // Both runs use the same table, so equal rows and motions have equal addresses. The
    // comparisons of slots and motion pointers below depend on that.
    const std::vector<std::unique_ptr<CUnit>> one = Run(false);
    const std::vector<std::unique_ptr<CUnit>> three = Run(true);
    ASSERT_EQ(one.size(), three.size());
    int moved = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        const CUnit& a = *one[i];
        const CUnit& b = *three[i];
        SCOPED_TRACE(i);
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, and no rounding
        // tolerance hides a result that depends on the channel.
        EXPECT_EQ(std::memcmp(&a.basePosition, &b.basePosition, sizeof(a.basePosition)), 0);
        EXPECT_EQ(std::memcmp(&a.facing, &b.facing, sizeof(a.facing)), 0);
        EXPECT_EQ(std::memcmp(a.actionSlots, b.actionSlots, sizeof(a.actionSlots)), 0);
        const SUnitMotionState& sa = a.model.motionState;
        const SUnitMotionState& sb = b.model.motionState;
        EXPECT_EQ(std::memcmp(&sa.frame, &sb.frame, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&sa.blendSoFar, &sb.blendSoFar, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&sa.blendWeight, &sb.blendWeight, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&sa.elapsed, &sb.elapsed, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&sa.endFrame, &sb.endFrame, sizeof(float)), 0);
        EXPECT_EQ(sa.current, sb.current);
        EXPECT_EQ(sa.incoming, sb.incoming);
        EXPECT_EQ(sa.loopCount, sb.loopCount);
        EXPECT_EQ(std::memcmp(&a.inputLatch, &b.inputLatch, sizeof(a.inputLatch)), 0);
        EXPECT_EQ(a.status.gauge1.value, b.status.gauge1.value);
        EXPECT_EQ(a.status.gauge2.value, b.status.gauge2.value);
        EXPECT_EQ(a.status.gauge3.value, b.status.gauge3.value);
        EXPECT_EQ(a.status.health, b.status.health);
        EXPECT_EQ(a.requestFlags.words[0], b.requestFlags.words[0]);
        EXPECT_EQ(a.requestFlags.words[1], b.requestFlags.words[1]);
        EXPECT_EQ(a.stateFlags.words[0], b.stateFlags.words[0]);
        EXPECT_EQ(a.stateFlags.words[1], b.stateFlags.words[1]);
        ASSERT_NE(a.ActiveSlot().currentRow, nullptr);
        // Counts units that ended outside the idle row. If none had left it, equal results would
        // say little about the transitions.
        if (a.ActiveSlot().currentRow != table.Record(0)) ++moved;
    }
    EXPECT_GT(moved, 0) << "the units' actions changed";
}

}  // namespace
