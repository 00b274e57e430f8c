/*
 * Follows ailments on a unit from the hit that brings them to the tick, the button presses or the
 * defeat that ends them. A hit sets ailment bits, starts timers and raises start notices; ticking
 * runs the timers down and, when a holding ailment ends, swaps its notice for an end notice and
 * requests a recovery action. Holding ailments and the special phase share timer 2, so while it
 * runs no other can start. Further tests cover the body's fade after defeat, the hit counters, and
 * the way attack rows name the ailments that a hit event carries.
 */
#include <cfloat>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

using Row = STable30Layout;
constexpr float kFrame = 1.0f / 60.0f;

// Both gauges start at 40 rather than 100, so that a refill is visible. Health is full, and a
// computer unit differs from a player in lacking kKindPlayer and a player index set here.
std::unique_ptr<CUnit> LiveUnit(bool player) {
    auto unit = std::make_unique<CUnit>();
    unit->status.statusFlags.words[0] = CUnitStatus::kActive;
    unit->status.maxHealth = 1000;
    unit->status.health = 1000;
    unit->status.gauge1 = {100, 40, 40.0f};
    unit->status.gauge2 = {100, 40, 40.0f};
    if (player) {
        unit->kindFlags |= CUnit::kKindPlayer;
        unit->identity.playerIndex = 0;
    }
    return unit;
}

// The remaining fields are zero: no hit flags and not a strong attack, the case that a full gauge
// resists. The attacker is stored as a pointer and a tracking ailment can pass it on to the unit,
// so it must outlive the unit; the fixture's members do.
HitEvent Hit(std::uint32_t ailments, CUnit* attacker) {
    HitEvent event = {};
    event.hitAilments = ailments;
    event.attacker = attacker;
    event.attackerPlayer = 2;
    return event;
}

class UnitAilmentsTest : public testing::Test {
protected:
    UnitActionTuning tuning = DefaultUnitActionTuning();  // holding ailments last 180 frames
    // The context holds the address of the tuning beside it and starts without a current action,
    // which the hit counter test uses as its first case.
    UnitActionContext ctx = {&tuning, nullptr, nullptr, nullptr};
    CUnit attacker;
    CUnit other;
};

TEST_F(UnitAilmentsTest, AHoldingAilmentEndsByTwoButtonMashingAndRequestsTheRecoveryAction) {
    auto unit = LiveUnit(true);
    unit->ApplyAilments(ctx, Hit(CUnit::kAilmentHold2, &attacker));
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHold2);
    // The tuning's 180 frames are turned into seconds at 60 frames a second, giving 3.
    EXPECT_FLOAT_EQ(unit->ailmentTimers[2], 3.0f);
    EXPECT_EQ(unit->struggleCount, 20);
    // Each holding ailment has a pair of notice bits, one for its start and one for its end: 0x1
    // and 0x2 here, 0x4 and 0x8 for kAilmentHold4, 0x10 and 0x20 for kAilmentHold8. Ending one
    // clears the first bit and sets the second.
    EXPECT_EQ(unit->oneShotFlags, 0x1u);
    EXPECT_TRUE(unit->requestFlags.HasAny(CUnit::kRequestReaction, 0));
    EXPECT_EQ(unit->GetAilmentReaction(false), 1162);

    // A second holding ailment is ignored while timer 2 runs.
    unit->ApplyAilments(ctx, Hit(CUnit::kAilmentHold4, &other));
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHold2);
    // kAilmentHold4 would track its attacker, as the end of this test shows, so the null pointer
    // proves that the refused hit left nothing behind.
    EXPECT_EQ(unit->trackedUnit, nullptr);

    // Two buttons a frame (one in each pressed word): 20 presses in 10 frames.
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        unit->requestFlags = {};
        unit->input.buttonsPressed = 0x1;
        // 0x800 is bit 11, the highest that counts as a struggle; 0x1000, tried further down, is
        // the first that does not. One bit in each word makes two presses a frame, taken off the
        // count of 20, so the hold breaks in frame 10, long before its 3 seconds are over.
        unit->input.buttonsPressedAlt = 0x800;
        unit->TickAilments(kFrame);
        EXPECT_EQ(unit->struggleCount, 20 - 2 * frame);
        EXPECT_TRUE(unit->requestFlags.HasAny(0, 0x4));
        EXPECT_EQ(unit->ailmentFlags, frame < 10 ? CUnit::kAilmentHold2 : 0u);
    }
    EXPECT_EQ(unit->requestedAction, 1000);
    EXPECT_TRUE(unit->requestFlags.HasAny(0x10, 0));
    // The exact comparison shows that the start notice 0x1 is gone as well as that the end notice
    // 0x2 was raised.
    EXPECT_EQ(unit->oneShotFlags, 0x2u);
    EXPECT_FLOAT_EQ(unit->ailmentTimers[2], 0.0f);
    // A button bit above the twelve low ones is no struggle.
    unit->input.buttonsPressed = 0x1000;
    unit->input.buttonsPressedAlt = 0;
    unit->status.statusFlags.words[0] |= CUnit::kStatusStunned;
    unit->struggleCount = 5;
    unit->TickAilments(kFrame);
    EXPECT_EQ(unit->struggleCount, 5);

    // Once it ended the next hit may start one: 0x4 tracks its attacker.
    unit->ApplyAilments(ctx, Hit(CUnit::kAilmentHold4, &other));
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHold4);
    EXPECT_EQ(unit->trackedUnit, &other);
}

TEST_F(UnitAilmentsTest, AilmentTimersRunOutFrameByFrame) {
    // A sixteenth of a second is exact in binary, so the timers lose nothing to rounding and end
    // on a known tick: 5 s on tick 80 and 10 s on tick 160. With 1/60 the last tick could fall one
    // to either side.
    constexpr float kStep = 0.0625f;
    auto unit = LiveUnit(false);
    unit->kindFlags |= 0x1000;
    unit->ApplyAilments(
        ctx,
        Hit(CUnit::kAilmentHold8 | CUnit::kAilmentHoldHaste | 0x20 | CUnit::kAilmentTracking, &attacker));
    EXPECT_EQ(unit->ailmentFlags,
              CUnit::kAilmentHold8 | CUnit::kAilmentHoldHaste | 0x20 | CUnit::kAilmentTracking);
    EXPECT_EQ(unit->trackedUnit, &attacker);
    // Timer 2 runs at double speed while 0x8000 lasts (5 s): the 3 s hold ends after 1.5 s.
    for (int frame = 1; frame <= 24; ++frame) {
        unit->TickAilments(kStep);
        EXPECT_EQ((unit->ailmentFlags & CUnit::kAilmentHold8) != 0, frame < 24) << frame;
    }
    EXPECT_EQ(unit->requestedAction, 1001);  // the recovery of kind flag 0x1000
    EXPECT_EQ(unit->oneShotFlags, 0x20u);
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHoldHaste | 0x20 | CUnit::kAilmentTracking);
    // Timers 3 and 5 run 5 s, tracking 10 s.
    for (int frame = 25; frame < 80; ++frame) unit->TickAilments(kStep);
    // After 79 ticks 4.9375 s have passed and both 5 s ailments are still there. The next tick
    // brings exactly 5 s and ends them together, so a timer that reaches 0 is over in that same
    // tick.
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHoldHaste | 0x20 | CUnit::kAilmentTracking);
    unit->TickAilments(kStep);
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentTracking);
    for (int frame = 81; frame < 160; ++frame) unit->TickAilments(kStep);
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentTracking);
    unit->TickAilments(kStep);
    EXPECT_EQ(unit->ailmentFlags, 0u);
}

TEST_F(UnitAilmentsTest, HitAilmentBitsWithoutATableEntryAreIgnored) {
    auto unit = LiveUnit(false);
    // These are 14 bits; the hit sends the other 18 at once. They must leave no flag, timer or
    // notice behind.
    constexpr std::uint32_t kKnown = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x1000 | 0x2000 |
                                     0x4000 | 0x8000 | 0x20000 | 0x100000;
    unit->ApplyAilments(ctx, Hit(~kKnown, &attacker));
    EXPECT_EQ(unit->ailmentFlags, 0u);
    for (float timer : unit->ailmentTimers) EXPECT_EQ(timer, 0.0f);
    EXPECT_EQ(unit->oneShotFlags, 0u);
}

TEST_F(UnitAilmentsTest, AFullGaugeTakesHoldingAilmentsOnlyFromStrongAttacks) {
    // With a full gauge, 0x80 gets through in each case, being no holding ailment. An ordinary
    // attack brings nothing more, a strong one also brings the hold, and hit flag 0x4000000 takes
    // that right away from a strong one again.
    const struct {
        std::uint8_t strong;
        std::uint32_t hitFlags;
        std::uint32_t expected;
    } cases[] = {{0, 0, CUnit::kAilment80},
                 {1, 0, CUnit::kAilment80 | CUnit::kAilmentHold2},
                 {1, 0x4000000, CUnit::kAilment80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strong * 10 + (c.hitFlags != 0));
        auto unit = LiveUnit(false);
        unit->status.gaugeFull = 1;
        // 0x10 is sent along because it depends on the hold: it is accepted or refused together
        // with it.
        HitEvent event = Hit(CUnit::kAilment80 | CUnit::kAilmentHold2 | 0x10, &attacker);
        event.strongAttack = c.strong;
        event.hitFlags = c.hitFlags;
        unit->ApplyAilments(ctx, event);
        // Refusing the holding ailments, a full gauge also refuses those that follow them.
        EXPECT_EQ(unit->ailmentFlags, c.expected | (c.expected & CUnit::kAilmentHold2 ? 0x10 : 0));
    }
}

TEST_F(UnitAilmentsTest, ADefeatedUnitKeepsTrackingAndTheRedirectAndOneHoldingAilmentInSight) {
    auto unit = LiveUnit(false);
    // Every bit and timer is set first, so whatever survives was kept on purpose. The flags 0x1000
    // and 0x10000 remain, and with them timers 4 and 10, which keep their value of 1 instead of
    // being restarted.
    unit->ailmentFlags = 0xFFFFFFFF;
    for (float& timer : unit->ailmentTimers) timer = 1.0f;
    unit->oneShotFlags = 0x1 | 0x4 | 0x10;
    unit->ClearAilments(true);
    EXPECT_EQ(unit->ailmentFlags, 0x11000u);
    for (int i = 0; i < CUnit::kAilmentTimers; ++i)
        EXPECT_EQ(unit->ailmentTimers[i], i == 4 || i == 10 ? 1.0f : 0.0f) << i;
    // A computer unit's defeat ends only the notice of 0x8.
    EXPECT_EQ(unit->oneShotFlags, 0x1u | 0x4u | 0x20u);

    unit = LiveUnit(false);
    unit->ailmentFlags = CUnit::kAilmentHold2 | CUnit::kAilmentHold4 | CUnit::kAilmentTracking;
    unit->ailmentTimers[2] = 2.0f;
    unit->ailmentTimers[4] = 4.0f;
    unit->status.statusFlags.words[0] |= CUnit::kStatusStunned;
    unit->status.statusFlags.words[1] |= CUnit::kStatus1Held;
    unit->status.gaugeFull = 1;
    unit->status.gaugeMax = 100;
    unit->status.gaugeValue = 100.0f;
    unit->OnDefeatedHit();
    // Of two holding ailments just one stays visible on the body, here 0x4 and not 0x2. Its timer
    // goes from 2 to 999 so that it does not run out while the body is shown, whereas tracking
    // keeps its own 4 seconds.
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentHold4 | CUnit::kAilmentTracking);
    EXPECT_FLOAT_EQ(unit->ailmentTimers[2], 999.0f);
    EXPECT_FLOAT_EQ(unit->ailmentTimers[4], 4.0f);
    EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnit::kStatusStunned, CUnit::kStatus1Held));
    EXPECT_EQ(unit->status.gaugeFull, 0);
    // The defeat also ends the full state and takes the gauge from 100 down to 80.
    EXPECT_FLOAT_EQ(unit->status.gaugeValue, 80.0f);
    EXPECT_TRUE(unit->requestFlags.HasAny(0, 0x8000000));

    // A player keeps none in sight, and its end notices are raised.
    unit = LiveUnit(true);
    unit->ailmentFlags = CUnit::kAilmentHold4;
    unit->oneShotFlags = 0x4;
    unit->OnDefeatedHit();
    EXPECT_EQ(unit->ailmentFlags, 0u);
    EXPECT_EQ(unit->oneShotFlags, 0x8u);
}

TEST_F(UnitAilmentsTest, AComputerBodyFadesFiveEighthsOfASecondAfterItsDefeatActionStarts) {
    // An eighth of a second is exact in binary, so the countdown from 0.625 reaches 0 after
    // exactly five ticks.
    constexpr float kStep = 0.125f;
    auto unit = LiveUnit(false);
    unit->TickDefeatFade(kStep);
    EXPECT_FALSE(unit->stateFlags.HasAny(CUnit::kStateFading, 0));
    unit->actionAttributes.words[0] = 0x100;  // attribute 8
    // The tick that meets the defeat attribute only starts the fade; the countdown begins with the
    // next one, which leaves 0.5.
    unit->TickDefeatFade(kStep);
    EXPECT_TRUE(unit->stateFlags.HasAny(CUnit::kStateFading, 0));
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        unit->TickDefeatFade(kStep);
        EXPECT_FLOAT_EQ(unit->fadeCountdown, 0.625f - kStep * static_cast<float>(frame));
        // The fade request when 0.125 s remain, once; gone at 0.
        EXPECT_EQ(unit->requestFlags.HasAny(0x8000000, 0), frame >= 4);
        // At the fourth tick 0.125 s remain and the speed becomes 8, which is 1 / 0.125: a full
        // fade takes just the time that is left.
        EXPECT_EQ(unit->fadeSpeed, frame >= 4 ? 8.0f : 0.0f);
        EXPECT_EQ(unit->stateFlags.HasAny(0x40000000, 0), frame == 5);
    }
    // Seven ticks count: the one before the defeat action, the one that started the fade and the
    // five of the countdown.
    EXPECT_FLOAT_EQ(unit->aliveTime, 7.0f * kStep);
    unit->TickDefeatFade(kStep);
    EXPECT_FLOAT_EQ(unit->aliveTime, 7.0f * kStep);  // gone: nothing more

    // A player's body lingers: its countdown counts up and marks it after 3 s.
    unit = LiveUnit(true);
    unit->status.statusFlags.words[0] |= CUnit::kStatusFadeLingers;
    unit->actionAttributes.words[0] = 0x100;
    for (int frame = 0; frame < 25; ++frame) unit->TickDefeatFade(kStep);
    // Taking the first tick as the one that starts the fade, as above, the other 24 add up to
    // exactly 3 s, which is not enough yet. The next tick goes past 3 s and sets the mark.
    EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnit::kStatusFadeLong, 0));
    unit->TickDefeatFade(kStep);
    EXPECT_TRUE(unit->status.statusFlags.HasAny(CUnit::kStatusFadeLong, 0));
    EXPECT_FALSE(unit->stateFlags.HasAny(0x40000000, 0));
}

TEST_F(UnitAilmentsTest, HitCountersResetWhenTheirTimersRunOut) {
    // Two zeroed action records stand for the ground and the air: attribute bit 0, in the record's
    // first byte, is what tells them apart.
    std::uint8_t idle[SActionRecordLayout::kBytes] = {};
    std::uint8_t airborne[SActionRecordLayout::kBytes] = {};
    airborne[0] = 0x1;  // attribute 0
    auto unit = LiveUnit(false);
    // The timers are chosen for different ticks: 0.02 s outlasts one frame of 1/60 s but not two,
    // and -1 has run out already.
    unit->playerHitCounters[0] = 4;
    unit->playerHitCounters[1] = 2;
    unit->playerHitTimers[0] = 0.02f;
    unit->playerHitTimers[1] = -1.0f;
    unit->ailmentFlags = CUnit::kAilmentCombo;
    // Without an action record nothing moves.
    unit->TickComboCounters(kFrame, ctx);
    EXPECT_EQ(unit->playerHitCounters[1], 2);
    // In the air the counters hold.
    ctx.currentAction = airborne;
    unit->TickComboCounters(kFrame, ctx);
    EXPECT_EQ(unit->playerHitCounters[1], 2);
    ctx.currentAction = idle;
    unit->TickComboCounters(kFrame, ctx);
    // The counter still at 4 shows that its timer also stood still in the air. Had that tick
    // counted, 0.02 s would be used up by now, since two frames take about 0.033 s.
    EXPECT_EQ(unit->playerHitCounters[0], 4);
    // Counter 1 had no time left, so it falls to 0 in the first tick on the ground. The combo
    // ailment ends in that tick too, although counter 0 is still running.
    EXPECT_EQ(unit->playerHitCounters[1], 0);
    EXPECT_EQ(unit->ailmentFlags, 0u);
    unit->TickComboCounters(kFrame, ctx);
    EXPECT_EQ(unit->playerHitCounters[0], 0);
}

// The ailments of an attack are gathered from two flag words of its hit row, and each table entry
// sets several flags to show that they add up. The last entry inverts the masks: 0xDA000000 is the
// sum of the five flagsA bits used in the entries above it, so every other bit of that word is set
// and must name nothing.
TEST_F(UnitAilmentsTest, AttackRowsNameTheirAilments) {
    const struct {
        std::uint32_t flagsA;
        std::uint32_t flagsB;
        std::uint32_t expected;
    } cases[] = {
        {0x80000000u, 0x80000, 0x2 | 0x1},
        {0x40000000 | 0x2000000, 0x1 | 0x8, 0x4 | 0x8 | 0x10 | 0x80},
        {0x8000000 | 0x10000000, 0x80 | 0x800 | 0x1000, 0x20000 | 0x100000 | 0x1000 | 0x4000 | 0x8000},
        {0x1, 0x400, 0},  // the combo bit needs a source of the combo type
        {~0xDA000000u, ~0x81C8Fu, 0},  // every flag that names no ailment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TestAttackRow row = TestAttackRow().U32(Row::kHitFlagsA, c.flagsA).U32(Row::kHitFlagsB, c.flagsB);
        CAttackInstance attack;
        attack.hitRow = row.bytes;
        EXPECT_EQ(GetAttackAilments(attack), c.expected);
    }
    TestAttackRow row = TestAttackRow().U32(Row::kHitFlagsB, 0x400);
    CAttackInstance attack;
    attack.hitRow = row.bytes;
    CUnit source;
    CUnit comboType;
    // The combo type is set on the unit that source redirects to and not on source itself, so the
    // result tells whose type was read.
    comboType.identity.typeFlags.words[0] = 0x400000;
    source.redirectUnit = &comboType;
    attack.parameterUnit = &source;
    EXPECT_EQ(GetAttackAilments(attack), 0u);
    // The redirect counts only while source has the tracking ailment: the same row and units give
    // nothing before this line and the combo ailment after it.
    source.ailmentFlags = CUnit::kAilmentTracking;
    EXPECT_EQ(GetAttackAilments(attack), CUnit::kAilmentCombo);
}

// The phase needs a special row of kind 13, a type that has such a phase, and a free timer 2. It
// then holds that timer at FLT_MAX, fills gauge 1 from 40 to 100 and raises notice 0x40.
TEST_F(UnitAilmentsTest, AKindThirteenSpecialRowStartsTheTypesSpecialPhase) {
    TestAttackRow row = TestAttackRow().U32(Row::kKindFlags, Row::kKindSpecial).U16(Row::kSpecialKind, 13);
    auto unit = LiveUnit(false);
    unit->identity.typeFlags.words[0] = 0x2000000;
    unit->OnSpecialAttackLaunch(row.bytes);
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentPhase100);
    EXPECT_EQ(unit->ailmentTimers[2], FLT_MAX);
    EXPECT_EQ(unit->status.gauge1.value, 100);
    EXPECT_EQ(unit->oneShotFlags, 0x40u);
    // Not again while timer 2 runs, and not for another special kind.
    unit->identity.typeFlags.words[0] = 0x4000000;
    // The type is switched between the calls, so a second start would show as a different ailment;
    // the running timer prevents it.
    unit->OnSpecialAttackLaunch(row.bytes);
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentPhase100);
    unit = LiveUnit(false);
    unit->identity.typeFlags.words[0] = 0x4000000;
    // This unit is new and its timer 2 is free, so the refusal comes from the special kind 12
    // alone.
    row.U16(Row::kSpecialKind, 12);
    unit->OnSpecialAttackLaunch(row.bytes);
    EXPECT_EQ(unit->ailmentFlags, 0u);
}

}  // namespace
