/*
 * Exercises the per-frame gauge steps of a unit: special attacks and their stocks, the special
 * mode with its start, drain and end, the charge timers and their scaling, the action gauge and
 * the countdowns. A test plays an action on the unit, sets gauges, flags and buttons by hand and
 * calls a step. Most steps get a frame time and a context, read the current action and frame
 * values through it and write a change of action back into it. Other results land in the unit's
 * flags and gauges. Many table tests make a new unit per row and run SetUp on it again.
 */
#include "game/unit/unit_gauge_moves.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tests/game/unit/action_table_fixture.h"

namespace {

using Action = SActionRecordLayout;
constexpr float kFrame = 1.0f / 60.0f;

// Attribute bits of the actions used here: word A 0x200 lets specials start, 0x1000 starts a hold, 0x2000
// charges; word B 0x1 is a special attack, 0x40 keeps the charge, 0x100 takes the hold-start values.
constexpr std::uint32_t kA_Special = 0x200;
constexpr std::uint32_t kA_HoldStarts = 0x1000;
constexpr std::uint32_t kA_Charges = 0x2000;
constexpr std::uint32_t kB_Special = 0x1;
constexpr std::uint32_t kB_KeepCharge = 0x40;
constexpr std::uint32_t kB_HoldStart = 0x100;

// Gives the unit item (skill) `kind` with its two values.
void GiveItem(CUnit& unit, std::int32_t kind, std::uint8_t a, std::uint8_t b) {
    CSkillSet& s = unit.skills;
    // An item is entered in three places that must agree: the id and the value pair share the
    // index skillCount, so the count goes up after both, and the mask has one bit per kind. Kind
    // 38 sets word 38 / 32 = 1, bit 38 % 32 = 6.
    s.skillIds[s.skillCount] = static_cast<std::uint8_t>(kind);
    s.skillValues[s.skillCount][0] = a;
    s.skillValues[s.skillCount][1] = b;
    ++s.skillCount;
    s.skillMasks[kind / 32] |= 1u << (kind % 32);
}

class UnitSpecialTest : public testing::Test {
protected:
    // Actions of the table, every one playing the one motion: 1 a plain action that allows specials, 2 a
    // charging special (sub type 13), 3 a special attack, 4 a charge action; 90, 92, 140, 141 and 180 exist
    // for the changes.
    void SetUp() override {
        Set(1, kA_Special, 0);
        Set(2, kA_Special, 0);
        actions.Action(2).subType = 13;
        Set(3, 0, kB_Special);
        Set(4, kA_Charges | kA_HoldStarts, 0);
        // Asking for 199 makes the table long enough for the change actions, the highest of which
        // is 180.
        actions.Action(199);
        unit->status.statusFlags.words[0] = CUnitStatus::kActive;
        unit->status.maxHealth = 1000;
        unit->status.health = 500;
        unit->grade = 9;
        Rebuild();
        Play(1);
        // A rate counts tenths of a point per 60th of a second: 10 drains 1 point and 20 drains 2.
        // The delay and the mode timer are in frames, so 30 is 0.5 s and 120 is 2 s.
        frame.specialDrainRates[0] = 10.0f;
        frame.specialDrainRates[1] = 20.0f;
        frame.chargeDelay = 30.0f;
        frame.specialModeTimer = 120.0f;
    }
    void Set(std::uint32_t index, std::uint32_t a, std::uint32_t b) {
        actions.Action(index).attributesA = a;
        actions.Action(index).attributesB = b;
    }
    // Writes the table again after its actions changed; play an action after it.
    void Rebuild() {
        actions.Build();
        actions.InstallOwn(*unit);
    }
    // The unit plays action `id`: its record and attributes, and a fresh context.
    void Play(std::int32_t id) {
        const std::uint8_t* record = actions.Record(id);
        unit->actionRecord = record;
        // The same record is entered as the unit's action, as the row of slot 0 and through its
        // two attribute words, 8 bytes. The three must name one action, or a step could mix the
        // attributes of one with the record of another.
        unit->actionSlots[0].currentRow = record;
        std::memcpy(unit->actionAttributes.words, record + Action::kAttributeWords, 8);
        Fresh();
    }
    void Fresh() {
        ctx = UnitActionContext{};
        ctx.currentAction = unit->actionRecord;
        ctx.model = &unit->model;
        // The context points at the fixture's frame values instead of copying them, so a test may
        // change them after playing an action.
        ctx.frame = &frame;
    }
    void MakePlayer() { unit->kindFlags |= CUnit::kKindPlayer; }
    void ModeOn(float value, std::int16_t maximum = 100) {
        // Turns the mode on by its state alone: gaugeFull of 1 is the mode, and the flags that a
        // start raises stay as they were.
        unit->status.gaugeFull = 1;
        unit->status.gaugeMax = maximum;
        unit->status.gaugeValue = value;
    }
    // The action a change set this frame, -1 for none: the one fetched, which the unit's slot now plays
    // with its motion started.
    std::int32_t Changed() const {
        if (ctx.queuedActionId == UnitActionContext::kNoAction) return -1;
        const std::uint8_t* row = unit->actionSlots[0].currentRow;
        // A queued action that the slot doesn't play, or whose motion isn't the current one, gives
        // -2, which matches neither an expected id nor the -1 for no change.
        if (row != ctx.queuedAction || unit->model.motionState.current != actions.Motion(0)) return -2;
        return ctx.queuedActionId;
    }

    ActionTableBuilder actions{0, {1.0f}};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    SUnitFrameValues frame = {};
    UnitActionContext ctx;
};

TEST_F(UnitSpecialTest, SpecialAttackTakesTheActionOfItsStocksAndOfTheMode) {
    // A stock is 1000 points: 999 is none, 1999 one and 2000 two, which selects action 90 instead
    // of 92. A limit of 1 counts 3000 as one stock. In the mode the stocks don't matter: a player
    // needs just the press, and grade 5 turns it into the paired action 180, while a computer unit
    // attacks without a press once its mode gauge is 0.
    const struct {
        const char* name;
        bool player;
        std::int16_t gauge;
        std::int16_t limit;
        bool modeOn;
        float modeValue;
        std::uint8_t grade;
        std::uint32_t pressed;
        int handled;
        std::int32_t action;
        bool inModeEvent;
    } cases[] = {
        {"one stock short of two", true, 1999, 3, false, 0, 9, 0x8, 1, 92, false},
        {"two stocks", true, 2000, 3, false, 0, 9, 0x8, 1, 90, false},
        {"stocks held to the limit", true, 3000, 1, false, 0, 9, 0x8, 1, 92, false},
        {"less than a stock", true, 999, 3, false, 0, 9, 0x8, 0, -1, false},
        {"no press", true, 2000, 3, false, 0, 9, 0x80, 0, -1, false},
        {"a computer unit outside the mode", false, 3000, 3, false, 0, 9, 0x8, 0, -1, false},
        {"player in the mode", true, 0, 3, true, 50, 9, 0x8, 1, 92, true},
        {"low grade in the mode pairs", true, 0, 3, true, 50, 5, 0x8, 1, 180, true},
        {"computer unit whose mode gauge ran out", false, 0, 3, true, 0, 9, 0, 1, 92, true},
        {"computer unit with mode gauge left", false, 0, 3, true, 50, 9, 0, 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        // SetUp installs the action table into the unit and plays action 1 on it, so the new unit
        // has to exist first.
        SetUp();
        if (c.player) MakePlayer();
        unit->status.specialGauge = c.gauge;
        unit->specialStockLimit = c.limit;
        unit->grade = c.grade;
        if (c.modeOn) ModeOn(c.modeValue);
        unit->input.buttonsPressedAlt = c.pressed;
        EXPECT_EQ(TrySpecialAttack(*unit, kFrame, ctx), c.handled);
        EXPECT_EQ(Changed(), c.action);
        EXPECT_EQ(unit->specialUsed, c.handled);
        // HasAny takes a mask for word 0 and one for word 1. This request bit marks an attack made
        // during the mode; one paid from stocks leaves it clear.
        EXPECT_EQ(unit->requestFlags.HasAny(0x80000000u, 0), c.inModeEvent);
        EXPECT_EQ(unit->pairedRole, c.action == 180 ? 1 : 0);
        EXPECT_EQ(unit->status.statusFlags.HasAny(0, 0x20000), c.action == 180);
    }
}

TEST_F(UnitSpecialTest, NoSpecialStartsOutsideAnActionThatAllowsIt) {
    MakePlayer();
    unit->status.specialGauge = 2000;
    unit->specialStockLimit = 3;
    unit->input.buttonsPressed = 0x8;
    Play(3);
    EXPECT_EQ(TrySpecialAttack(*unit, kFrame, ctx), 0);
    Play(1);
    unit->stateFlags.words[1] |= 0x40;  // mounted
    EXPECT_EQ(TrySpecialAttack(*unit, kFrame, ctx), 0);
    unit->stateFlags.words[1] = 0;
    CUnit held;
    unit->holding = &held;
    EXPECT_EQ(TrySpecialAttack(*unit, kFrame, ctx), 0);
    EXPECT_EQ(Changed(), -1);
}

TEST_F(UnitSpecialTest, ABreakEventEndsTheModeWithoutHandlingTheFrame) {
    MakePlayer();
    ModeOn(60.0f);
    unit->requestFlags.words[0] |= 0x40000000;
    // The break request is used up and ends the mode at the cost of a fifth of the maximum, 60 -
    // 100 / 5 = 40. The answer is 0 all the same, and no action is changed.
    EXPECT_EQ(TrySpecialAttack(*unit, kFrame, ctx), 0);
    EXPECT_EQ(unit->status.gaugeFull, 0);
    EXPECT_FLOAT_EQ(unit->status.gaugeValue, 40.0f);
    EXPECT_EQ(unit->fullGaugeEndReason, kSpecialEndBreak);
    EXPECT_EQ(unit->endFlags, 0x2u);
    EXPECT_TRUE(unit->status.statusFlags.HasAny(0x400000, 0));
    EXPECT_FALSE(unit->requestFlags.HasAny(0x40000000, 0));
    EXPECT_EQ(Changed(), -1);
}

TEST_F(UnitSpecialTest, AChargingSpecialCountsFramesUpToItsLastStock) {
    MakePlayer();
    // Three stocks under a limit of 3 leave two past the first, at 60 frames each the 120 where
    // the count stops.
    unit->status.specialGauge = 3000;
    unit->specialStockLimit = 3;
    Play(2);
    // Steps of 1/64 s count 0.9375 frames exactly: 128 steps reach the 120 frames of two stocks past the
    // first; the 22 steps after it are held just past that and counted as overflow.
    constexpr float kStep = 1.0f / 64.0f;
    for (int i = 1; i <= 150; ++i) TrySpecialAttack(*unit, kStep, ctx);
    EXPECT_FLOAT_EQ(unit->chargeFrames, 120.0011920929f);
    EXPECT_FLOAT_EQ(unit->chargeOverflowTime, 22.0f * kStep);
    Play(1);
    TrySpecialAttack(*unit, kStep, ctx);
    EXPECT_EQ(unit->chargeFrames, 0.0f);
    EXPECT_EQ(unit->chargeOverflowTime, 0.0f);
}

TEST_F(UnitSpecialTest, EndingTheModeTakesAFifthOfItsGauge) {
    // The fifth is taken from the maximum of 100 and not from the current value: 30 loses 20 and
    // not 6, and 15 stops at 0.
    const struct {
        float value;
        float left;
    } cases[] = {{30.0f, 10.0f}, {15.0f, 0.0f}, {100.0f, 80.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ModeOn(c.value);
        unit->status.spare1 = 1;
        unit->status.statusFlags.words[1] = 0x20020 | 0x1;
        unit->requestFlags = {};
        EndSpecialMode(*unit, kSpecialEndRequested);
        EXPECT_FLOAT_EQ(unit->status.gaugeValue, c.left);
        EXPECT_EQ(unit->status.gaugeFull, 0);
        EXPECT_EQ(unit->status.spare1, 0);
        EXPECT_EQ(unit->status.statusFlags.words[1], 0x1u);
        // Start and end both raise this request bit, on which UpdateSpecialMode restarts its
        // timer.
        EXPECT_TRUE(unit->requestFlags.HasAny(0, 0x8000000));
        EXPECT_EQ(unit->fullGaugeEndReason, kSpecialEndRequested);
    }
}

TEST_F(UnitSpecialTest, TheModeStartsFromItsRequestWithItsBuffBonusAndFreeActions) {
    const struct {
        const char* name;
        std::uint32_t dataFlags;
        std::uint32_t slow;
        bool bonus;
        bool freeActions;
    } cases[] = {
        {"buff A", 0x2000000, 0x100, false, false},
        {"buff B", 0x4000000, 0x200, false, false},
        {"bonus and free actions", 0x80 | 0x8, 0x800, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        unit->identity.typeFlags.words[0] = c.dataFlags;
        unit->status.gaugeMax = 100;
        // The fields are the maximum, the current value and the same value as a float. Gauge 2 is
        // filled in the three rows, gauge 1 unless the bonus takes its place, and gauge 3 just
        // with free actions.
        unit->status.gauge1 = {50, 10, 10.0f};
        unit->status.gauge2 = {40, 5, 5.0f};
        unit->status.gauge3 = {30, 1, 1.0f};
        unit->status.statusFlags.words[1] |= 0x10;
        EXPECT_EQ(TryStartSpecialMode(*unit, kFrame, ctx), 0);
        EXPECT_EQ(unit->status.gaugeFull, 1);
        EXPECT_FLOAT_EQ(unit->status.gaugeValue, 100.0f);
        EXPECT_TRUE(unit->status.statusFlags.HasAny(CUnitStatus::kSpecialGaugeFilled, 0));
        // The word is compared whole, so the start request 0x10 has been used up. The 0x1000 now
        // set is a bit under which UpdateSpecialMode doesn't drain the gauge.
        EXPECT_EQ(unit->status.statusFlags.words[1], 0x800u | 0x1000u);
        EXPECT_TRUE(unit->requestFlags.HasAny(0, 0x8000000));
        EXPECT_EQ(unit->status.gauge2.value, 40);
        EXPECT_EQ(unit->ailmentFlags, c.slow);
        EXPECT_EQ(unit->status.gauge1.value, c.bonus ? 10 : 50);
        // A buff from the mode gets a timer so large that it is endless in practice; the bonus
        // start sets no such timer.
        EXPECT_EQ(unit->ailmentTimers[2] > 1e30f, !c.bonus);
        EXPECT_EQ(unit->pendingPowerLevel, c.bonus ? 2 : -1);
        EXPECT_EQ(unit->stateFlags.HasAny(0x8000000, 0), c.bonus);
        EXPECT_EQ(unit->status.gauge3.value, c.freeActions ? 30 : 1);
    }
    // A running buff timer keeps the buff from being applied again.
    unit = std::make_unique<CUnit>();
    SetUp();
    unit->identity.typeFlags.words[0] = 0x2000000;
    // Both buffs above ran on timer 2, and 2 s left on it is enough to keep the ailment flags at
    // 0.
    unit->ailmentTimers[2] = 2.0f;
    unit->status.statusFlags.words[1] |= 0x10;
    TryStartSpecialMode(*unit, kFrame, ctx);
    EXPECT_EQ(unit->ailmentFlags, 0u);
}

TEST_F(UnitSpecialTest, APressStartsTheModeActionForPlayersAllowedAndComputerUnitsOnTheGround) {
    // A player needs status word 1 bit 0x8000 without bit 0x1, and word 0 bit 0x1000000 picks
    // action 141 over 140. A computer unit needs no such permission, but move type 7 or the linked
    // kind stops it.
    const struct {
        const char* name;
        bool player;
        std::uint32_t status0;
        std::uint32_t status1;
        std::uint16_t moveType;
        std::uint32_t kind;
        std::int32_t action;
    } cases[] = {
        {"allowed player", true, 0, 0x8000 | 0x400, 0, 0, 140},
        {"second start action", true, 0x1000000, 0x8000, 0, 0, 141},
        {"player not allowed", true, 0, 0, 0, 0, -1},
        {"blocked player", true, 0, 0x8000 | 0x1, 0, 0, -1},
        {"computer unit", false, 0, 0, 0, 0, 140},
        {"launched computer unit", false, 0, 0, 7, 0, -1},
        {"summoned unit", false, 0, 0, 0, CUnit::kKindLinked, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        // The table belongs to the fixture and keeps the move type of the row before, so it is
        // written for each row, rebuilt and played again.
        actions.Action(1).moveType = c.moveType;
        Rebuild();
        Play(1);
        if (c.player) MakePlayer();
        unit->kindFlags |= c.kind;
        unit->status.statusFlags.words[0] |= c.status0;
        unit->status.statusFlags.words[1] |= c.status1;
        unit->input.buttonsPressed = 0x80;
        const int started = c.action >= 0 ? 1 : 0;
        EXPECT_EQ(TryStartSpecialMode(*unit, kFrame, ctx), started);
        EXPECT_EQ(Changed(), c.action);
        EXPECT_EQ(unit->specialStartCount, started);
        EXPECT_EQ(unit->requestFlags.HasAny(0x400000, 0), started == 1);
        EXPECT_EQ(unit->stateFlags.HasAny(0, 0x8000000), started == 1);
        if (started == 1) {
            EXPECT_TRUE(unit->status.statusFlags.HasAny(0, 0x10000));
            EXPECT_FALSE(unit->status.statusFlags.HasAny(0, 0x400));
        }
    }
    actions.Action(1).moveType = 0;
}

TEST_F(UnitSpecialTest, APlayerGivesTheModeUpOnlyOnceAFifthIsSpent) {
    // The maximum is 100, so a fifth is spent at 80 or less: 80 ends the mode and 81 doesn't.
    const struct {
        float value;
        bool ends;
    } cases[] = {{80.0f, true}, {79.0f, true}, {81.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        unit = std::make_unique<CUnit>();
        SetUp();
        MakePlayer();
        ModeOn(c.value);
        unit->status.statusFlags.words[1] |= 0x10;  // a start request waits while the mode is on
        unit->input.buttonsPressed = 0x80;
        EXPECT_EQ(TryStartSpecialMode(*unit, kFrame, ctx), 0);
        EXPECT_EQ(unit->status.gaugeFull, c.ends ? 0 : 1);
        if (c.ends) {
            EXPECT_EQ(unit->fullGaugeEndReason, kSpecialEndCancelled);
        }
        EXPECT_EQ(Changed(), -1);
    }
}

TEST_F(UnitSpecialTest, TheModeGaugeDrainsByItsRateLessTheUnitsCuts) {
    // The rate follows status.side and not the player kind, which is set in the four rows. The
    // cuts are percentages and multiply: 2 x 0.5 x 0.5 = 0.5, where adding them would stop the
    // drain.
    const struct {
        const char* name;
        std::uint8_t side;
        std::uint8_t itemCut;
        std::uint8_t levelCut;
        float perFrame;
    } cases[] = {
        {"player side", 0, 0, 0, 1.0f},
        {"other side", 1, 0, 0, 2.0f},
        {"an item halves it", 1, 50, 0, 1.0f},
        {"item and level pair", 1, 50, 50, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        MakePlayer();
        ModeOn(90.0f);
        unit->status.side = c.side;
        if (c.itemCut != 0) GiveItem(*unit, 20, c.itemCut, 0);
        if (c.levelCut != 0) {
            // Bit 2 of skillLevel belongs to pair 2 of the level values, so the two are set
            // together.
            unit->skills.skillLevel |= 0x4;
            unit->skills.levelPairs[2][0] = c.levelCut;
        }
        for (int i = 0; i < 10; ++i) UpdateSpecialMode(*unit, kFrame, ctx);
        EXPECT_NEAR(unit->status.gaugeValue, 90.0f - 10.0f * c.perFrame, 1e-3f);
    }
}

TEST_F(UnitSpecialTest, GraceNoDrainBitsAndThePauseKeepTheModeGauge) {
    MakePlayer();
    ModeOn(50.0f);
    unit->specialGraceTimer = 0.5f;
    constexpr float kStep = 1.0f / 64.0f;  // exact: 32 steps use up the grace
    for (int i = 0; i < 32; ++i) UpdateSpecialMode(*unit, kStep, ctx);
    EXPECT_FLOAT_EQ(unit->status.gaugeValue, 50.0f);
    UpdateSpecialMode(*unit, kStep, ctx);
    EXPECT_LT(unit->status.gaugeValue, 50.0f);

    unit->status.statusFlags.words[1] |= 0x1000;
    const float before = unit->status.gaugeValue;
    UpdateSpecialMode(*unit, kFrame, ctx);
    EXPECT_EQ(unit->status.gaugeValue, before);

    // A computer unit under the frame's pause byte keeps it; its timer restarts when the mode changes.
    unit = std::make_unique<CUnit>();
    SetUp();
    ModeOn(50.0f);
    frame.pauseDrain = 1;
    unit->requestFlags.words[1] |= 0x8000000;
    UpdateSpecialMode(*unit, kFrame, ctx);
    EXPECT_EQ(unit->status.gaugeValue, 50.0f);
    // The 120 frames become 2 s. With the mode ended, the half-second step then takes the timer
    // down to 1.5.
    EXPECT_FLOAT_EQ(unit->specialModeTimer, 2.0f);
    EndSpecialMode(*unit, kSpecialEndBreak);
    UpdateSpecialMode(*unit, 0.5f, ctx);
    EXPECT_FLOAT_EQ(unit->specialModeTimer, 1.5f);
}

TEST_F(UnitSpecialTest, TheModeEndsWhenEmptyWhenItsSpecialIsOverAndOnRequest) {
    // Action 3 is the special attack. While it plays or has just been fetched, an empty gauge
    // doesn't end the mode. Once action 1 follows it, a player loses the mode even with 40 left, a
    // computer unit just when the gauge is empty.
    const struct {
        const char* name;
        bool player;
        float value;
        std::int32_t playing;  // the current action
        std::int32_t queued;   // the action fetched this frame, -1 for none
        std::uint32_t status1;
        std::int32_t reason;  // -1: the mode stays
    } cases[] = {
        {"player runs empty", true, 0.0f, 1, -1, 0, kSpecialEndEmpty},
        {"empty during a special attack", true, 0.0f, 3, -1, 0, -1},
        {"empty while a special is fetched", true, 0.0f, 1, 3, 0, -1},
        {"player's special is over", true, 40.0f, 3, 1, 0, kSpecialEndAttackOver},
        {"computer special over with gauge left", false, 40.0f, 3, 1, 0, -1},
        {"computer special over and empty", false, 0.0f, 3, 1, 0, kSpecialEndAttackOver},
        {"requested", false, 40.0f, 1, -1, 0x20, kSpecialEndRequested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        if (c.player) MakePlayer();
        // Zero rates keep 40 and 0 as they are during the step. SetUp writes the rates again, so
        // this has to follow it.
        frame.specialDrainRates[0] = frame.specialDrainRates[1] = 0.0f;
        Play(c.playing);
        if (c.queued >= 0) {
            ctx.queuedAction = actions.Record(c.queued);
            ctx.queuedActionId = static_cast<std::uint16_t>(c.queued);
        }
        ModeOn(c.value);
        unit->status.statusFlags.words[1] |= c.status1 | 0x20000;
        UpdateSpecialMode(*unit, kFrame, ctx);
        EXPECT_EQ(unit->status.gaugeFull, c.reason < 0 ? 1 : 0);
        if (c.reason >= 0) {
            EXPECT_EQ(unit->fullGaugeEndReason, c.reason);
            // An end through the update leaves 0 even from 40, unlike a direct EndSpecialMode,
            // which takes 20 and leaves the rest.
            EXPECT_EQ(unit->status.gaugeValue, 0.0f);
            EXPECT_FALSE(unit->status.statusFlags.HasAny(0, 0x20000));
        }
    }
}

TEST_F(UnitSpecialTest, AHeldButtonChargesAfterTheDelayByTheBoostedStep) {
    // The button is held for 3 s and the first 30 frames don't charge, which leaves 2.5 s. The
    // item makes the charging step 1.2 times as long: 2.5 x 1.2 = 3.0. The hold timer isn't
    // boosted.
    const struct {
        const char* name;
        std::uint8_t boost;
        float charge;
    } cases[] = {{"plain", 0, 2.5f}, {"kind 38 item of 20 %", 20, 3.0f}};
    // A transition that waits for the button.
    std::uint8_t transition[STransitionLayout::kBytes] = {};
    transition[STransitionLayout::kInputBits] = 0x2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        MakePlayer();
        if (c.boost != 0) GiveItem(*unit, 38, c.boost, 0);
        unit->chargeButtons[0] = 0x2;
        unit->input.buttonsHeld = 0x2;
        // The first frame fetches the charge action through a transition that names the button.
        Play(1);
        // A hold starts in the frame that fetches the new action: the action needs word A 0x1000
        // and the transition has to name the held button. Playing action 4 afterwards clears the
        // queue and lets the button charge.
        ctx.queuedAction = actions.Record(4);
        ctx.queuedTransition = transition;
        UpdateChargeTimers(*unit, kFrame, ctx);
        Play(4);
        // Starts at 1 because the fetching frame counts as well: 1 + 179 = 180 frames.
        for (int i = 1; i < 180; ++i) UpdateChargeTimers(*unit, kFrame, ctx);
        EXPECT_NEAR(unit->buttonHoldTimers[0], 3.0f, 1e-3f);
        EXPECT_NEAR(unit->chargeTimers[0], c.charge, 1.5f * kFrame);
        EXPECT_EQ(unit->chargeTimers[1], 0.0f);  // its button is not held
    }
    // Charge and hold stop at 180 s.
    for (int i = 0; i < 200 * 60; ++i) UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->buttonHoldTimers[0], 180.0f);
    EXPECT_EQ(unit->chargeTimers[0], 180.0f);
    // Letting go zeroes both unless the action keeps its charge.
    unit->input.buttonsHeld = 0x1;
    UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->buttonHoldTimers[0], 0.0f);
    EXPECT_EQ(unit->chargeTimers[0], 0.0f);
}

TEST_F(UnitSpecialTest, ChargeTimersKeepOrTakeTheirHoldStartValues) {
    MakePlayer();
    unit->chargeTimers[0] = 1.0f;
    unit->buttonHoldTimers[0] = 1.0f;
    // No button held in an action that keeps its charge: the charge stays, the hold timer too.
    Set(5, 0, kB_KeepCharge);
    Set(6, kA_Charges, kB_HoldStart);
    Rebuild();
    Play(5);
    UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->chargeTimers[0], 1.0f);
    // Without a transition naming the button a hold does not start.
    unit->chargeButtons[0] = 0x2;
    unit->input.buttonsHeld = 0x2;
    unit->buttonHoldTimers[0] = 0.0f;
    unit->chargeTimers[0] = 0.0f;
    // Action 4 could start a hold, but Play leaves the context without a transition.
    Play(4);
    UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->buttonHoldTimers[0], 0.0f);
    // An action of attribute B 0x100, and the special mode, take the hold-start values.
    unit->holdStartValues[0] = 0.25f;
    unit->holdStartValues[1] = 0.5f;
    // Both timers take their values over as they stand, without a transition and without the
    // delay.
    Play(6);
    UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->chargeTimers[0], 0.25f);
    EXPECT_EQ(unit->chargeTimers[1], 0.5f);
    // The frame's no-charge flag and computer units leave everything.
    frame.flags = SUnitFrameValues::kFlagNoCharging;
    unit->holdStartValues[0] = 7.0f;
    UpdateChargeTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->chargeTimers[0], 0.25f);
    ClearChargeTimers(*unit);
    for (int i = 0; i < CUnit::kChargeTimers; ++i) {
        EXPECT_EQ(unit->chargeTimers[i], 0.0f);
        EXPECT_EQ(unit->buttonHoldTimers[i], 0.0f);
    }
}

TEST_F(UnitSpecialTest, ActionCostsSpendAndRefillTheActionGauge) {
    // A negative cost refills, and the result is held between 0 and the maximum of 100. The kind
    // 42 item enlarges a refill by its percentage: 10 x 1.5 = 15 takes 50 to 65, and without data
    // flag 0x800000 the refill stays 10.
    const struct {
        const char* name;
        std::int16_t cost;
        std::int16_t before;
        std::uint32_t dataFlags;
        std::uint8_t discount;
        bool modeOn;
        std::int16_t after;
    } cases[] = {
        {"a refill stops at the maximum", -5, 98, 0, 0, false, 100},
        {"a cost stops at 0", 10, 5, 0, 0, false, 0},
        {"a plain cost", 10, 50, 0, 0, false, 40},
        {"free in the mode", 10, 50, 0x8, 0, true, 50},
        {"not free outside the mode", 10, 50, 0x8, 0, false, 40},
        {"a discounted refill", -10, 50, 0x800000, 50, false, 65},
        {"a discount needs its data flag", -10, 50, 0, 50, false, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnit>();
        SetUp();
        unit->identity.typeFlags.words[0] = c.dataFlags;
        if (c.discount != 0) GiveItem(*unit, 42, c.discount, 0);
        if (c.modeOn) ModeOn(50.0f);
        unit->status.gauge3 = {100, c.before, static_cast<float>(c.before)};
        actions.Action(7).gaugeCost = c.cost;
        Rebuild();
        ApplyActionGaugeCost(*unit, actions.Record(7));
        EXPECT_EQ(unit->status.gauge3.value, c.after);
        if (!(c.modeOn && c.dataFlags == 0x8)) {
            EXPECT_EQ(unit->previousActionGauge, c.before);
        }
    }
}

TEST_F(UnitSpecialTest, TheActionGaugeDecaysOnePointPerFrameOrPerTwoWithTheItem) {
    const struct {
        // 60 frames take 60 points off 100, or 30 with the kind 41 item. Its values are 0, so
        // having it is what counts.
        bool slowItem;
        std::int16_t after;
    } cases[] = {{false, 40}, {true, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slowItem);
        unit = std::make_unique<CUnit>();
        SetUp();
        unit->identity.typeFlags.words[0] = 0x8000000;
        if (c.slowItem) GiveItem(*unit, 41, 0, 0);
        unit->status.gauge3 = {100, 100, 100.0f};
        for (int i = 0; i < 60; ++i) UpdateUnitTimers(*unit, kFrame, ctx);
        EXPECT_EQ(unit->status.gauge3.value, c.after);
    }
}

TEST_F(UnitSpecialTest, ItemsRegenerateTheSpecialGaugeAndHealthOncePerInterval) {
    GiveItem(*unit, 16, 5, 30);   // 5 special points every half second
    GiveItem(*unit, 17, 20, 60);  // 20 health every second
    unit->status.specialGaugeMax = 3000;
    unit->status.specialGauge = 100;
    unit->status.specialGaugeAccumulator = 100.0f;
    int regenerated = 0;
    for (int i = 0; i < 8; ++i) {  // one second in exact steps
        UpdateUnitTimers(*unit, 0.125f, ctx);
        if (unit->requestFlags.HasAny(0, 0x40)) ++regenerated;
    }
    // In 8 x 0.125 = 1 s the half-second interval ends twice, 100 + 2 x 5 = 110, and the
    // one-second interval once, 500 + 20 = 520. The request bit is seen once, so it goes with the
    // health.
    EXPECT_EQ(unit->status.specialGauge, 110);
    EXPECT_EQ(unit->status.health, 520);
    EXPECT_EQ(regenerated, 1);
    // Neither runs in the special mode.
    ModeOn(50.0f);
    for (int i = 0; i < 8; ++i) UpdateUnitTimers(*unit, 0.125f, ctx);
    EXPECT_EQ(unit->status.specialGauge, 110);
    EXPECT_EQ(unit->status.health, 520);
}

TEST_F(UnitSpecialTest, CountdownsStopAtZero) {
    MakePlayer();
    unit->alternateActionCooldown = 0.5f;
    unit->playerTimeTimer = 0.25f;
    unit->slowTimer = 1.0f;
    unit->speedUpTimer = 0.1f;
    unit->itemCountdowns[0] = 0.9f;
    unit->itemCountdowns[1] = 0.3f;
    GiveItem(*unit, 35, 0, 0);
    // 30 steps make 1 s. The cooldown runs while it is above 0 and stops with the step that
    // crosses it, so it may rest below 0 by up to one step of 0.033 s; the bound of -0.05 allows
    // for that.
    for (int i = 0; i < 30; ++i) UpdateUnitTimers(*unit, 1.0f / 30.0f, ctx);
    EXPECT_LT(unit->alternateActionCooldown, 0.0f);
    EXPECT_GT(unit->alternateActionCooldown, -0.05f);
    EXPECT_LE(unit->playerTimeTimer, 0.0f);
    EXPECT_GT(unit->playerTimeTimer, -0.05f);
    EXPECT_NEAR(unit->slowTimer, 0.0f, 1e-5f);
    EXPECT_LT(unit->itemCountdowns[0], 0.0f);
    EXPECT_LT(unit->itemCountdowns[1], 0.0f);
    // A parked unit's cooldown waits.
    unit->alternateActionCooldown = 0.5f;
    unit->stateFlags.words[1] |= 0x8;
    UpdateUnitTimers(*unit, kFrame, ctx);
    EXPECT_EQ(unit->alternateActionCooldown, 0.5f);
}

TEST_F(UnitSpecialTest, ChargeScalesTheChargedLayersUpToTwiceAndResetsThemAfter) {
    Set(8, 0, kB_KeepCharge);
    Rebuild();
    Play(8);
    unit->chargeShortThresholds[0] = 1.0f;
    // Flag 0x1 asks for charge scaling; 0x4, 0x8 and 0x10 choose the first, second and third
    // value. The layer must be enabled as well, so layer 0 alone is scaled, in values 0 and 2.
    unit->scaleLayers[0] = {0x1 | 0x4 | 0x10, 1, {1.0f, 1.0f, 1.0f, 1.0f}};
    unit->scaleLayers[1] = {0x1 | 0x8, 0, {1.0f, 1.0f, 1.0f, 1.0f}};  // not enabled
    unit->scaleLayers[2] = {0x2 | 0x8, 1, {0.5f, 0.5f, 0.5f, 0.5f}};  // not charge-scaled
    // The scale is 1 + charge / threshold, up to 2: 0.5 gives 1.5, and 3.0 would give 4 and is
    // held at 2.
    const struct {
        float charge;
        float scale;
    } cases[] = {{0.5f, 1.5f}, {3.0f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charge);
        unit->chargeTimers[0] = c.charge;
        UpdateChargeScaling(*unit);
        EXPECT_EQ(unit->scaleLayers[0].values[0], c.scale);
        EXPECT_EQ(unit->scaleLayers[0].values[1], 1.0f);
        EXPECT_EQ(unit->scaleLayers[0].values[2], c.scale);
        EXPECT_EQ(unit->scaleLayers[1].values[1], 1.0f);
        EXPECT_EQ(unit->scaleLayerMask, 0x1u);
    }
    // Action 1 neither charges nor keeps a charge, so the scaling is undone: layer 0 loses 0x1 but
    // keeps 0x4 and 0x10, with its first value at 0, while the last value of layer 2 goes from 0.5
    // to 1.
    Play(1);
    UpdateChargeScaling(*unit);
    EXPECT_EQ(unit->scaleLayerMask, 0u);
    EXPECT_EQ(unit->scaleLayers[0].flags, 0x4u | 0x10u);
    EXPECT_EQ(unit->scaleLayers[0].values[0], 0.0f);
    EXPECT_EQ(unit->scaleLayers[2].values[3], 1.0f);
}

}  // namespace
