/*
 * Checks how a unit takes a hit: the damage number, the loss of health and of the guard, stun and
 * hold gauges, the recovery of those gauges frame by frame, and who ends up defeated. A test
 * builds a fresh defender, shapes a hit event, an attack row and the tuning, then calls either one
 * step such as ComputeDamage or DamageStun, or ApplyHitDamage, which runs the damage, critical and
 * defeat steps together. The unit carries the state between calls, so the order of hits and
 * recovery frames within a test matters. Expected values are worked out from the round numbers in
 * the helpers, so changing a default there shifts many results at once.
 */
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

using Row = STable30Layout;
// One frame at 60 per second. Defender stores it as the unit's frame time, so 60 calls of a
// Recover method stand for one second.
constexpr float kFrame = 1.0f / 60.0f;

// The attacker's attack against the default defence of 2000: ratio 1 at 2000 (200 x 1000 x 0.01).
HitEvent Event(std::uint16_t attack = 200, std::uint16_t scale = 1000) {
    // The zeroed event has no critical chance, no bonus level, no skills and no flags, so a test
    // turns on just the effect it is about.
    HitEvent event = {};
    event.attackerAttack = attack;
    event.attackerAttackScale = scale;
    event.powerPercent = 100;
    event.attackerClass = 3;
    event.attackerTeam = 1;
    // Index 2 stands for no player, which keeps the player percentages and the combo bonus out of
    // the result until a test sets 0 or 1.
    event.attackerPlayer = 2;
    event.rowIndex = HitEvent::kNoRowIndex;
    return event;
}

// A computer soldier (class 3) with 1000 health, full gauges of 100 (guard), 100 (stun), 60 (hold), an
// empty special gauge of 1000 and the default defence.
std::unique_ptr<CUnit> Defender() {
    auto unit = std::make_unique<CUnit>();
    unit->status.statusFlags.words[0] = CUnitStatus::kActive;
    unit->status.maxHealth = 1000;
    unit->status.health = 1000;
    unit->status.unitClass = 3;
    unit->status.side = 2;
    // By the same formula as the attack, 100 x 2000 x 0.01 gives the defence of 2000, so an attack
    // of 200 has a ratio of exactly 1.
    unit->status.statScales[1] = 2000;
    unit->status.stats[1] = 100;
    // Each gauge is its maximum, its current value and that value again as a float. Tests that
    // start from a part-filled gauge set the last two together.
    unit->status.gauge1 = {100, 100, 100.0f};
    unit->status.gauge2 = {100, 100, 100.0f};
    unit->status.gauge3 = {60, 60, 60.0f};
    unit->status.specialGaugeMax = 1000;
    unit->status.recoverySeconds = 2.0f;
    unit->identity.gaugeRate = 1.0f;
    // Points per second. At 60 frames a second the guard gains only a sixth of a point in a frame.
    unit->identity.guardRecoveryRate = 10;
    unit->identity.holdRecoveryRate = 30;
    unit->frameTime = kFrame;
    return unit;
}

// Turns the defender into player 0. The kind flag and the index are set together, so the unit is a
// player by either mark.
void MakePlayer(CUnit& unit) {
    unit.kindFlags |= CUnit::kKindPlayer;
    unit.identity.playerIndex = 0;
}

// The test framework builds a new fixture for each test, so changes to the tuning, the context or
// the row do not reach the next test. Within one test they do last from case to case.
class UnitDamageTest : public testing::Test {
protected:
    UnitActionTuning tuning = DefaultUnitActionTuning();
    // The context points at the tuning member, so later edits, and even assigning a whole new
    // tuning, are seen without rebuilding it. Recovery tests must also set currentAction.
    UnitActionContext ctx = {&tuning, nullptr, nullptr, nullptr};
    // Power 10, guard damage 20, stun damage 30.
    TestAttackRow row =
        TestAttackRow().U16(Row::kPower, 10).U16(Row::kGuardDamage, 20).F32(Row::kStunDamage, 30.0f);
};

// The two terms are capped separately. With ratio 10 and 50 % extra, the first gives 3 x 10 x 50 /
// 100 = 15 and the second 3 x 10 x l, about 30.04. A level gap of +60 doubles the ratio of the
// second term before its cap, so ratio 2 becomes 4 and is cut to 3.
TEST_F(UnitDamageTest, DamageFollowsTheRatioCappedAtThreeInBothTermsAndTheLevelFactorInsideTheSecond) {
    // G = 10 (power 10, base 1, 100 %); l = 1 + 1.1920929e-3; H = min(A, 3) G (extra - reduction) / 100
    // + G l min(A w, 3).
    constexpr float kLevel = 1.0011921f;
    const struct {
        const char* name;
        std::uint16_t attack;  // ratio A = attack / 200
        std::uint16_t extra;
        std::int16_t reduction;
        std::int16_t sideLevels[2];  // attacker side 1, defender side 2
        float expected;
    } cases[] = {
        {"ratio 1", 200, 0, 0, {0, 0}, 10.0f * kLevel},
        {"ratio 2", 400, 0, 0, {0, 0}, 20.0f * kLevel},
        {"ratio 10 caps at 3", 2000, 0, 0, {0, 0}, 30.0f * kLevel},
        {"extra 50 % on a capped ratio", 2000, 50, 0, {0, 0}, 15.0f + 30.0f * kLevel},
        {"reduction 20 %", 200, 0, 20, {0, 0}, -2.0f + 10.0f * kLevel},
        {"level +60 doubles inside the cap", 200, 0, 0, {60, 0}, 20.0f * kLevel},
        {"level +60 on ratio 2 stops at 3", 400, 0, 0, {60, 0}, 30.0f * kLevel},
        {"level -70 halves", 200, 0, 0, {0, 70}, 5.0f * kLevel},
        {"level doubles not the extra term", 2000, 50, 0, {60, 0}, 15.0f + 30.0f * kLevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Defender();
        unit->status.damageReductionPercent = c.reduction;
        // The event's team is 1 and the defender's side is 2, so these two slots are the
        // attacker's and the defender's levels. Both are rewritten for each case, so no level
        // carries over.
        tuning.sideLevelsOn = 1;
        tuning.sideLevel[1] = c.sideLevels[0];
        tuning.sideLevel[2] = c.sideLevels[1];
        HitEvent event = Event(c.attack);
        event.extraPercent = c.extra;
        EXPECT_NEAR(unit->ComputeDamage(ctx, row.bytes, event, 0.0f), c.expected, 1e-3f);
    }
}

// Bonuses add to the level factor, while class percentages multiply the finished product. A strong
// attack with ability 22 gives 10 x (1.0012 + 0.2 + 0.3), about 15.01; a percentage of 300 gives 3
// x 10.01.
TEST_F(UnitDamageTest, ModifiersAndClassPercentagesShapeTheDamage) {
    constexpr float kLevel = 1.0011921f;
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything; what
        // they change has to come in through the parameters.
        void (*setUp)(CUnit&, HitEvent&, UnitActionTuning&);
        float expected;
    } cases[] = {
        {"strong attack +20 % and ability 22 at 30 %",
         [](CUnit&, HitEvent& e, UnitActionTuning&) {
             e.strongAttack = 1;
             e.skills.Add(22, 0);
             e.skills.skillValues[0][0] = 30;
         },
         10.0f * (kLevel + 0.5f)},
        {"ability 22 without a strong attack does nothing",
         [](CUnit&, HitEvent& e, UnitActionTuning&) {
             e.skills.Add(22, 0);
             e.skills.skillValues[0][0] = 30;
         },
         10.0f * kLevel},
        {"stunned defender +20 %",
         [](CUnit& u, HitEvent&, UnitActionTuning&) {
             u.status.statusFlags.words[0] |= CUnit::kStatusStunned;
         },
         10.0f * (kLevel + 0.2f)},
        {"full gauge -50 %", [](CUnit& u, HitEvent&, UnitActionTuning&) { u.status.gaugeFull = 1; },
         10.0f * (kLevel - 0.5f)},
        {"level floor 0.25", [](CUnit&, HitEvent& e, UnitActionTuning&) { e.powerPercent = 0; }, 2.5f},
        {"soldier by a leader at 50 %",
         [](CUnit&, HitEvent& e, UnitActionTuning& t) {
             e.attackerClass = 1;
             t.soldierByLeaderPercent = 50.0f;
         },
         5.0f * kLevel},
        {"player takes half below a quarter, then its percentage by attacker class",
         [](CUnit& u, HitEvent&, UnitActionTuning& t) {
             MakePlayer(u);
             // 200 of 1000 is below a quarter, which halves the damage, and the 50 % then halves
             // it again: 10 to 5 to 2.5. Slot 4 is the one read for class 3, here and in
             // playerDamagePercent below.
             u.status.health = 200;
             t.damageToPlayerPercent[4] = 50;
         },
         2.5f * kLevel},
        {"a player's attack at the defender's class percentage",
         [](CUnit&, HitEvent& e, UnitActionTuning& t) {
             e.attackerPlayer = 0;
             t.playerDamagePercent[4] = 300;
         },
         30.0f * kLevel},
        {"combo bonus of the attacking player's fourth hit",
         [](CUnit& u, HitEvent& e, UnitActionTuning&) {
             e.attackerPlayer = 1;
             u.ailmentFlags = 0x2000;
             // The counter is indexed by the attacking player, so it has to be slot 1 to match
             // attackerPlayer.
             u.playerHitCounters[1] = 4;
         },
         10.0f * (kLevel + 0.3f)},
        {"a body blow takes all the health of a kind-3 type",
         [](CUnit& u, HitEvent& e, UnitActionTuning&) {
             // The defender has 1000 health, and the expected 1001 is one more than that, whatever
             // the attack's power.
             u.identity.typeKind = 3;
             e.eventFlags = 0x10000;
         },
         1001.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setups write into the shared tuning. Without this reset the 300 % of the player's
        // attack case would still apply to the combo case, whose attacker is a player too.
        tuning = DefaultUnitActionTuning();
        auto unit = Defender();
        HitEvent event = Event();
        c.setUp(*unit, event, tuning);
        EXPECT_NEAR(unit->ComputeDamage(ctx, row.bytes, event, 0.0f), c.expected, 1e-3f);
    }
}

// With a floor of 300, a unit at 400 can lose at most 100. The capped ratio deals 30, and an extra
// of 1000 % adds 3 x 10 x 10 = 300, which makes the 330 that is cut. A unit already under the
// floor is not raised to it.
TEST_F(UnitDamageTest, TheHealthLeftByAHitNeverDropsBelowItsMinimum) {
    const struct {
        std::int32_t health;
        std::uint16_t extra;
        std::int32_t healthAfter;
    } cases[] = {
        {250, 1000, 250},  // below the minimum: nothing dealt
        {400, 0, 370},     // 30 of the 100 allowed
        {400, 1000, 300},  // 330 cut to 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health * 10000 + c.extra);
        auto unit = Defender();
        unit->status.health = c.health;
        HitEvent event = Event(2000);
        event.extraPercent = c.extra;
        event.minHealthLeft = 300;
        // Starts negative so that a gain the call never writes cannot pass for a positive one when
        // damage was dealt.
        float gain = -1.0f;
        EXPECT_EQ(unit->ApplyHitDamage(&gain, ctx, row.bytes, event, false), 0);
        EXPECT_EQ(unit->status.health, c.healthAfter);
        EXPECT_FALSE(unit->IsDefeated());
        // The attacker gains only from damage dealt.
        EXPECT_EQ(gain > 0.0f, c.health != c.healthAfter);
    }
}

// Health stays at 1000, but the gauges move as for an ordinary hit. The attack ratio of 10 does
// not enlarge their losses: the guard still drops by 20 and the stun gauge by 30, or by 30 x 1.5 =
// 45 in the special-move phase, leaving 55.
TEST_F(UnitDamageTest, AProtectedHitStillMovesEveryGauge) {
    // Stun damage 30, half again in the special-move phase; the phase is one of the ailments that keep the
    // hold gauge.
    const struct {
        const char* name;
        std::uint32_t ailments;
        std::uint32_t kind;
        std::uint32_t status;
        std::int16_t stunAfter;
        std::int16_t holdAfter;
    } cases[] = {
        {"special-move phase", 0x100, 0, 0, 55, 60},
        {"armoured kind", 0, 0x4000, 0, 70, 30},
        {"protected status", 0, 0, CUnit::kStatusProtected, 70, 30},
    };
    row.U32(Row::kHitFlagsB, 0x20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Defender();
        unit->ailmentFlags = c.ailments;
        unit->kindFlags = c.kind;
        unit->status.statusFlags.words[0] |= c.status;
        EXPECT_EQ(unit->ApplyHitDamage(nullptr, ctx, row.bytes, Event(2000), false), 0);
        EXPECT_EQ(unit->status.health, 1000);
        EXPECT_EQ(unit->status.specialGauge, 10);  // power 10 x rate 1
        EXPECT_EQ(unit->status.gauge1.value, 80);  // guard damage 20
        EXPECT_EQ(unit->status.gauge2.value, c.stunAfter);
        EXPECT_EQ(unit->status.gauge3.value, c.holdAfter);
        EXPECT_TRUE(unit->requestFlags.HasAny(CUnit::kRequestHitReceived, 0));
    }
}

// A player below a quarter of its health takes half, about 5, which is still more than the 2 left.
// The first hit therefore stops at 1 and starts the timer; the second comes with no frame in
// between and is not stopped again.
TEST_F(UnitDamageTest, APlayerSurvivesOneLethalHitAtOneHealthAndFallsToTheNext) {
    auto unit = Defender();
    MakePlayer(*unit);
    unit->status.health = 2;
    HitEvent event = Event();
    event.hitFlags = 0x200;  // always lethal
    unit->ApplyHitDamage(nullptr, ctx, row.bytes, event, false);
    EXPECT_EQ(unit->status.health, 1);
    EXPECT_FLOAT_EQ(unit->lastStandTimer, 1.0f);
    EXPECT_FALSE(unit->IsDefeated());
    unit->ApplyHitDamage(nullptr, ctx, row.bytes, event, false);
    EXPECT_EQ(unit->status.health, 0);
    EXPECT_TRUE(unit->IsDefeated());
}

// The event's critical chance is zero here and a draw of 99 is the highest possible, so the result
// can come only from the bonus level. Class 3 gets the critical but survives on its 1000 health.
TEST_F(UnitDamageTest, ABonusLevelAlwaysCriticalsAndKillsClassFourOutright) {
    const struct {
        std::uint8_t unitClass;
        std::int32_t random;
        std::int32_t expected;
        bool defeated;
    } cases[] = {
        {4, 99, CUnit::kOutrightKill, true},
        {4, 0, CUnit::kOutrightKill, true},
        {3, 99, CUnit::kCritical, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitClass * 1000 + c.random);
        auto unit = Defender();
        unit->status.unitClass = c.unitClass;
        unit->randomA = c.random;
        HitEvent event = Event();
        event.bonusLevel = 1;
        EXPECT_EQ(unit->ApplyHitDamage(nullptr, ctx, row.bytes, event, false), c.expected);
        EXPECT_EQ(unit->IsDefeated(), c.defeated);
        if (c.defeated) {
            EXPECT_EQ(unit->status.health, 0);
        }
    }
    // Without a bonus level the chance is power x chance x 0.1, drawn against randomA mod 100.
    auto unit = Defender();
    HitEvent event = Event();
    event.criticalChance = 5.0f;  // 10 x 5 x 0.1 = 5
    float multiplier = 0.0f;
    // 104 mod 100 is 4, below the chance of 5, so it hits; 105 gives 5 and misses. The comparison
    // is strict, which makes a chance of 5 cover the five draws 0 to 4.
    unit->randomA = 104;
    EXPECT_EQ(unit->RollCritical(row.bytes, event, &multiplier), CUnit::kCritical);
    EXPECT_FLOAT_EQ(multiplier, 0.5f);
    unit->randomA = 105;
    EXPECT_EQ(unit->RollCritical(row.bytes, event, &multiplier), 0);
}

// The hit deals far more than the 5 health left, so each case reaches the defeat decision. Only
// the plain soldier drops to 0 and records its killer; the others are held at 1 health and are not
// counted as defeated.
TEST_F(UnitDamageTest, DefeatGoesToTheOfficerCodeTheRetreatOrTheUnitItself) {
    const struct {
        const char* name;
        std::uint8_t unitClass;
        std::uint32_t status;
        std::int32_t health;
        bool defeated;
        std::uint32_t statusAfter;
    } cases[] = {
        {"soldier", 4, 0, 0, true, 0},
        {"officer", 2, 0, 1, false, CUnit::kStatusOfficerDefeat},
        {"retreating soldier", 4, CUnit::kStatusRetreats, 1, false, CUnitStatus::kRetreated},
        {"undying soldier", 4, CUnit::kStatusCannotDie, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Defender();
        unit->status.unitClass = c.unitClass;
        unit->status.statusFlags.words[0] |= c.status;
        unit->status.health = 5;
        CUnit attacker;
        HitEvent event = Event(2000);
        event.attacker = &attacker;
        event.strongAttack = 1;
        unit->ApplyHitDamage(nullptr, ctx, row.bytes, event, false);
        EXPECT_EQ(unit->status.health, c.health);
        EXPECT_EQ(unit->IsDefeated(), c.defeated);
        EXPECT_TRUE(unit->status.statusFlags.HasAny(c.statusAfter | CUnitStatus::kActive, 0));
        EXPECT_EQ(unit->killer, c.defeated ? &attacker : nullptr);
        EXPECT_EQ((unit->dropFlags & 0x10000000) != 0, c.defeated);
    }
}

// The hold gauge is worn down by the row's stun damage. 5000 would empty 60 many times over, yet
// the first hit stops at 1, and the second, starting from a gauge that is no longer full, takes it
// to 0.
TEST_F(UnitDamageTest, OneHoldHitNeverTakesAFullGaugeBelowOne) {
    auto unit = Defender();
    row.F32(Row::kStunDamage, 5000.0f);
    unit->DamageHold(ctx, row.bytes, Event());
    EXPECT_EQ(unit->status.gauge3.value, 1);
    unit->DamageHold(ctx, row.bytes, Event());
    EXPECT_EQ(unit->status.gauge3.value, 0);
}

TEST_F(UnitDamageTest, TheGuardBreaksAtZeroAndMendsOnceFullAfterItsDelay) {
    auto unit = Defender();
    unit->status.gauge1 = {30, 30, 30.0f};
    unit->DamageGuard(-1.0f, row.bytes, Event());
    EXPECT_EQ(unit->status.gauge1.value, 10);
    EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnit::kStatusGuardBroken, 0));
    // 10 - 20 would be negative; the gauge stops at 0, and reaching 0 is what sets the broken
    // flag.
    unit->DamageGuard(-1.0f, row.bytes, Event());
    EXPECT_EQ(unit->status.gauge1.value, 0);
    EXPECT_TRUE(unit->status.statusFlags.HasAny(CUnit::kStatusGuardBroken, 0));

    std::uint8_t idle[SActionRecordLayout::kBytes] = {};
    ctx.currentAction = idle;
    // The delay of 1 s plus a frame holds the gauge; then 10 points a second refill it in 3 s.
    for (int frame = 0; frame < 60; ++frame) unit->RecoverGuard(ctx);
    EXPECT_EQ(unit->status.gauge1.value, 0);
    // 230 frames in total, of which 61 are the delay, leave 169 at a sixth of a point, about 28 of
    // 30. The flag must hold until the gauge is full; the next 20 frames carry it past 30, where
    // it is capped.
    for (int frame = 0; frame < 170; ++frame) unit->RecoverGuard(ctx);
    EXPECT_TRUE(unit->status.statusFlags.HasAny(CUnit::kStatusGuardBroken, 0));
    for (int frame = 0; frame < 20; ++frame) unit->RecoverGuard(ctx);
    EXPECT_EQ(unit->status.gauge1.value, 30);
    EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnit::kStatusGuardBroken, 0));
    // Without an action record nothing recovers.
    ctx.currentAction = nullptr;
    unit->status.gauge1 = {30, 5, 5.0f};
    unit->RecoverGuard(ctx);
    EXPECT_EQ(unit->status.gauge1.value, 5);
}

TEST_F(UnitDamageTest, TheStunGaugeRecoversAfterItsDelayAndAStunEndsWithItsTimer) {
    std::uint8_t idle[SActionRecordLayout::kBytes] = {};
    ctx.currentAction = idle;
    auto unit = Defender();
    unit->DamageStun(ctx, row.bytes, Event());
    EXPECT_EQ(unit->status.gauge2.value, 70);
    // The wait is the unit's recoverySeconds plus one frame, so the gauge is still at 70 after
    // exactly 120 frames.
    EXPECT_NEAR(unit->stunRecoveryDelay, 2.0f + kFrame, 1e-6f);
    // Two seconds of delay, then 0.5 x 60 = 30 points a second.
    for (int frame = 0; frame < 120; ++frame) unit->RecoverStun(ctx);
    EXPECT_EQ(unit->status.gauge2.value, 70);
    // The first of these frames uses up the delay and the other 30 add half a point each, 15 in
    // all, giving 85. The tolerance of 1 allows for rounding.
    for (int frame = 0; frame < 31; ++frame) unit->RecoverStun(ctx);
    EXPECT_NEAR(unit->status.gauge2.value, 85, 1);

    // A stunned unit's gauge stays empty until its stun timer runs out; then it recovers at once.
    unit->status.gauge2 = {100, 0, 0.0f};
    unit->status.statusFlags.words[0] |= CUnit::kStatusStunned;
    // The extra half frame keeps the end away from a rounding edge: after 30 frames half a frame
    // remains, and the 31st call surely runs the timer out.
    unit->stunTimer = 0.5f + kFrame / 2.0f;
    for (int frame = 0; frame < 30; ++frame) unit->RecoverStun(ctx);
    EXPECT_EQ(unit->status.gauge2.value, 0);
    unit->RecoverStun(ctx);
    EXPECT_EQ(unit->status.gauge2.value, 100);
    EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnit::kStatusStunned, 0));
    EXPECT_TRUE(unit->status.statusFlags.HasAny(CUnit::kStatusStunSpent, 0));
    EXPECT_FLOAT_EQ(unit->stunRecoveryDelay, -1.0f);
}

// 20 - 30 would empty the gauge in each case. A grab stops it at 1 and so raises no event, unless
// gaugeFull is set, which lets the grab break it like a strike.
TEST_F(UnitDamageTest, TheStunGaugeBreaksIntoAStunEventUnlessAGrabLeavesItAtOne) {
    const struct {
        const char* name;
        std::uint32_t hitFlags;
        std::uint8_t gaugeFull;
        std::int16_t valueAfter;
        std::uint32_t events;
    } cases[] = {
        {"strike", 0, 0, 0, CUnit::kEventStunBreak},
        {"grab", 0x40, 0, 1, 0},
        {"grab on a full gauge", 0x40, 1, 0, CUnit::kEventStunBreak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Defender();
        unit->status.gauge2 = {100, 20, 20.0f};
        unit->status.gaugeFull = c.gaugeFull;
        HitEvent event = Event();
        event.hitFlags = c.hitFlags;
        unit->DamageStun(ctx, row.bytes, event);
        EXPECT_EQ(unit->status.gauge2.value, c.valueAfter);
        EXPECT_EQ(unit->attackEvents, c.events);
    }
}

TEST_F(UnitDamageTest, AHoldEndsWithItsTimerAndTheGaugeRecoversFasterWhileHeld) {
    std::uint8_t idle[SActionRecordLayout::kBytes] = {};
    ctx.currentAction = idle;
    auto unit = Defender();
    unit->status.gauge3 = {60, 0, 0.0f};
    unit->status.statusFlags.words[1] |= CUnit::kStatus1Held;
    unit->holdTimer = 2.0f;
    // No delay, so the gauge fills from the first frame.
    unit->holdRecoveryDelay = 0.0f;
    // 50 points a second while held: 50 of 60 after a second.
    for (int frame = 0; frame < 60; ++frame) unit->RecoverHold(ctx);
    EXPECT_NEAR(unit->status.gauge3.value, 50, 1);
    EXPECT_TRUE(unit->status.statusFlags.HasAny(0, CUnit::kStatus1Held));
    // Emptied again so that the refill cannot come from the rate: 61 frames at 50 a second give
    // just under 51. Reaching 60 shows that the gauge is filled at once when the 2 s timer ends,
    // on the 121st frame at the latest.
    unit->status.gauge3 = {60, 0, 0.0f};
    for (int frame = 0; frame < 61; ++frame) unit->RecoverHold(ctx);
    EXPECT_EQ(unit->status.gauge3.value, 60);
    EXPECT_FALSE(unit->status.statusFlags.HasAny(0, CUnit::kStatus1Held));
}

// In phase 0 health cannot pass below 600, so 1000 - 900 ends at 600; in phase 1 the stop is 50.
// Phase 2 equals the phase count and has no threshold, so the loss ends at 0. A negative amount
// heals, but not beyond the maximum.
TEST_F(UnitDamageTest, HealthStopsAtThePhaseThreshold) {
    const struct {
        std::int32_t amount;
        std::uint8_t phase;
        std::int32_t healthAfter;
    } cases[] = {{300, 0, 700}, {900, 0, 600}, {980, 1, 50}, {-50, 0, 1000}, {1200, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount * 10 + c.phase);
        auto unit = Defender();
        unit->status.healthPhaseCount = 2;
        unit->status.healthPhase = c.phase;
        unit->status.healthPhaseThresholds[0] = 600;
        unit->status.healthPhaseThresholds[1] = 50;
        unit->SubtractHealth(c.amount);
        EXPECT_EQ(unit->status.health, c.healthAfter);
    }
}

// Unlike a protected hit, this one leaves the gauges alone and does not even raise the request
// that a hit was received.
TEST_F(UnitDamageTest, TheNoDamageSwitchLeavesTheUnitUntouched) {
    tuning.noDamage = 1;
    auto unit = Defender();
    EXPECT_EQ(unit->ApplyHitDamage(nullptr, ctx, row.bytes, Event(2000), true), 0);
    EXPECT_EQ(unit->status.health, 1000);
    EXPECT_EQ(unit->status.gauge1.value, 100);
    EXPECT_EQ(unit->requestFlags.words[0], 0u);
}

}  // namespace
