// The mission actions that change one officer in place: flags, health, rates, leader, deployment, effects,
// facing and the players' requests.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "game/battle/stage_frame_driver.h"
#include "game/data/character_resource_loader.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer_effect.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Given where an action takes an officer index. The test that uses it adds two officers, indices 0
// and 1, so 2 cannot be mistaken for either of them.
constexpr std::uint16_t kPlaceholder = 2;
// The online flag word's bit of the side that hosts the battle.
constexpr std::uint32_t kOnlineHost = 0x100;

// Builds officers with a real body on top of the shared mission fixture. The squads and
// controllers hold raw pointers into the two vectors below. These are released with the fixture
// object, after TearDown, so nothing dangles while a test or its teardown runs.
class OfficerActionsTest : public CMissionActionFixture {
protected:
    // The officer's ring squad becomes its own squad, with its body in the leader slot: a controller with
    // health 50 of 100 on a standing unit.
    CUnitController& GiveBody(COfficer& officer, bool tracked) {
        // The officer must already have a squad in the first place of its ring. The same squad
        // then serves as ring squad and own squad, so a change through either route shows up here.
        CSquad& squad = OwnSquad(officer);
        // Assigned whole, so a second call on the same officer also replaces the tracked or pooled
        // choice. Without kSpawned the tests call the squad pooled: its strength lives in the
        // squad's numbers and its body is not used as a tracked member.
        squad.flags = CSquad::kActive | (tracked ? CSquad::kSpawned : 0u);
        officer.ownSquad = &squad;
        bodies.push_back(std::make_unique<CUnitController>());
        CUnitController& body = *bodies.back();
        body.maxHealth = 100;
        // Half health leaves room both ways: with a maximum of 100, a change of 20 percent must
        // read 70 and cannot be hidden by a clamp.
        body.health = body.healthTrail = 50;
        body.state = CUnitController::kStateRepresentative;
        units.push_back(std::make_unique<CUnit>());
        body.unit = units.back().get();
        squad.members[0] = &body;
        return body;
    }
    // The cast is unchecked, so the officer needs at least one ring item and that item must be a
    // CSquad.
    CSquad& OwnSquad(const COfficer& officer) {
        return *static_cast<CSquad*>(officer.squads.items[0]);
    }

    // Held by pointer so that the references GiveBody returns stay valid when a later call makes
    // the vector grow.
    std::vector<std::unique_ptr<CUnitController>> bodies;
    std::vector<std::unique_ptr<CUnit>> units;
};

// The parameters are officer, bit number, set or clear, and selector, where selector 1 means set A
// and 0 means set B. Both sets are checked after each run, so a flag landing in the wrong one
// fails as well.
TEST_F(OfficerActionsTest, ExtendedFlagsGoIntoTheChosenSetByBitNumber) {
    struct {
        std::uint16_t bit, set, selector;
        std::uint64_t startA, startB, wantA, wantB;
    } cases[] = {
        {40, 1, 1, 0, 0, std::uint64_t{1} << 40, 0},  // bit 8 of set A's high word
        {40, 1, 0, 0, 0, 0, std::uint64_t{1} << 40},
        {64, 1, 1, 0, 0, 0, 0},                        // past the sets: no flag at all
        {3, 0, 0, 0x8, 0x8, 0x8, 0},                   // clearing without the selector leaves set A
        {3, 0, 1, 0x8, 0x8, 0, 0},
    };
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        // Both sets are rewritten for each case, because the officer is shared and bits of the
        // case before would otherwise remain.
        officer.extA = c.startA;
        officer.extB = c.startB;
        RunAction(4, {0, c.bit, c.set, c.selector});
        EXPECT_EQ(officer.extA, c.wantA);
        EXPECT_EQ(officer.extB, c.wantB);
    }
}

// Works on an officer without a body, so what changes here is the officer's own state and flags.
TEST_F(OfficerActionsTest, ExtendedFlagSideEffectsReachTheOfficer) {
    COfficer& leader = Add(1);
    leader.state |= COfficer::kStateLeader;
    RunAction(4, {0, 47, 0, 1});
    EXPECT_EQ(leader.IsLeader(), 0) << "clearing bit 47 takes the leader bit away";
    RunAction(4, {0, 47, 1, 1});
    EXPECT_EQ(leader.IsLeader(), 1);

    // Bit 23 going also turns a body-out mark into a pending defeat; its set mirrors into extA's 0x1000.
    RunAction(4, {0, 23, 1, 0});
    // The run before wrote bit 23 with selector 0, which goes to extB. Bit 12 of extA can
    // therefore only come from the mirror.
    EXPECT_EQ(leader.extA & 0x1000, 0x1000u);
    leader.state |= COfficer::kStateBodyOut;
    RunAction(4, {0, 23, 0, 0});
    EXPECT_EQ(leader.extA & 0x1000, 0u);
    EXPECT_EQ(leader.HasState(COfficer::kStateBodyOut), 0);
    EXPECT_EQ(leader.HasState(COfficer::kStateDefeatPending), 1);
}

// One officer, body and squad serve all cases. Each case resets them, applies its optional
// preparation, runs type 4 on set A and asks its predicate. The lambdas capture nothing, which is
// what lets them be stored as plain function pointers.
TEST_F(OfficerActionsTest, EachSideEffectBitChangesItsOwnPart) {
    using Officer = COfficer;
    using Body = CUnitController;
    struct {
        const char* what;
        std::uint16_t bit, set;
        void (*prepare)(Officer&, CSquad&);
        bool (*holds)(const Officer&, const Body&, const CSquad&);
    } cases[] = {
        {"bit 11 refreshes the body", 11, 1, nullptr,
         [](const Officer&, const Body& b, const CSquad&) { return (b.state & Body::kStateOfficerRefresh) != 0; }},
        {"bit 13 set shows the unit's marked parts now and at its next update", 13, 1, nullptr,
         [](const Officer&, const Body& b, const CSquad&) {
             // Three separate effects must hold together: the one-shot flag for the next update,
             // the display bit already on the part, and the refresh mark on the body.
             return (b.unit->oneShotFlags & CUnit::kOneShotShowA) != 0 &&
                    (b.unit->model.partLooks[0].displayBits & CUnitModel::kPartBit2) != 0 &&
                    (b.state & Body::kStateOfficerRefresh) != 0;
         }},
        {"bit 13 cleared only refreshes", 13, 0, nullptr,
         [](const Officer&, const Body& b, const CSquad&) {
             // Compared with zero as a whole, which works because the reset below empties both
             // fields before the action runs.
             return b.unit->oneShotFlags == 0 && b.unit->model.partLooks[0].displayBits == 0 &&
                    (b.state & Body::kStateOfficerRefresh) != 0;
         }},
        {"bit 15 set mirrors into set A's 0x1000", 15, 1, nullptr,
         [](const Officer& o, const Body&, const CSquad&) { return (o.extA & 0x1000) != 0; }},
        {"bit 24 cleared lifts the mirror", 24, 0, [](Officer& o, CSquad&) { o.extA = 0x1000; },
         [](const Officer& o, const Body&, const CSquad&) { return o.extA == 0; }},
        {"bit 31 cleared lifts a follower's target tag", 31, 0,
         [](Officer& o, CSquad&) { o.gaugeFlags = Officer::kGaugeTargetTag; },
         [](const Officer& o, const Body&, const CSquad&) { return o.gaugeFlags == 0; }},
        {"bit 31 cleared keeps a leader's", 31, 0,
         [](Officer& o, CSquad&) {
             // The tag is the sole gauge flag, so this case and the one before differ just in the
             // leader bit.
             o.gaugeFlags = Officer::kGaugeTargetTag;
             o.state |= Officer::kStateLeader;
         },
         [](const Officer& o, const Body&, const CSquad&) { return o.gaugeFlags == Officer::kGaugeTargetTag; }},
        {"bit 33 cleared ends the area link", 33, 0, [](Officer& o, CSquad&) { o.state |= Officer::kStateAreaLinked; },
         [](const Officer& o, const Body&, const CSquad&) { return o.HasState(Officer::kStateAreaLinked) == 0; }},
        {"bit 52 cleared lets the squads take areas anew", 52, 0,
         [](Officer&, CSquad& s) { s.flags2 = CSquad::kAreaChangedHands; },
         [](const Officer&, const Body&, const CSquad& s) { return (s.flags2 & CSquad::kAreaChangedHands) == 0; }},
    };
    COfficer& officer = Add(1);
    CUnitController& body = GiveBody(officer, true);
    CSquad& squad = *officer.ownSquad;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every field that a predicate reads is reset before the preparation runs. In the other
        // order the reset would wipe the prepared state, and without it a refresh mark from one
        // case would let the next pass.
        officer.extA = officer.extB = 0;
        officer.state = COfficer::kStateExists;
        officer.gaugeFlags = 0;
        squad.flags2 = 0;
        body.state = CUnitController::kStateRepresentative;
        body.unit->oneShotFlags = 0;
        body.unit->model.SetPartDisplayBit(CUnitModel::kPartBit2, false);
        if (c.prepare != nullptr) c.prepare(officer, squad);
        RunAction(4, {0, c.bit, c.set, 1});
        EXPECT_TRUE(c.holds(officer, body, squad));
    }
}

// The two officers differ only in the tracked flag of their squad. A refusal leaves the flag clear
// and raises the mission's counter.
TEST_F(OfficerActionsTest, Bit54IsRefusedAndCountedForTroopsThatAreNotTheirOwnMembers) {
    constexpr std::uint64_t kBit54 = std::uint64_t{1} << 54;
    COfficer& pooled = Add(1);
    GiveBody(pooled, false);
    COfficer& tracked = Add(1);
    GiveBody(tracked, true);
    RunAction(4, {0, 54, 1, 1});
    RunAction(4, {1, 54, 1, 1});
    EXPECT_EQ(pooled.extA & kBit54, 0u);
    EXPECT_EQ(tracked.extA & kBit54, kBit54);
    EXPECT_EQ(mission->refusedOfficerFlags, 1u);
    RunAction(4, {0, 54, 1, 1});
    // The repeated request is refused and counted again: the counter holds refusals, not officers.
    EXPECT_EQ(mission->refusedOfficerFlags, 2u);
    // Online, a guest keeps the flag when told to clear it; the host clears it.
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    RunAction(4, {1, 54, 0, 1});
    EXPECT_EQ(tracked.extA & kBit54, kBit54);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | kOnlineHost);
    RunAction(4, {1, 54, 0, 1});
    EXPECT_EQ(tracked.extA & kBit54, 0u);
}

// The percentage is taken of the maximum, not of the current strength. At 20 percent of 1000 the
// squad goes from 500 to 700; at -50 percent, 10 less 500 would be negative and ends at 1.
TEST_F(OfficerActionsTest, HealthChangesClampThePercentAndKeepAStrengthOfOne) {
    struct {
        std::int16_t percent;
        std::int32_t start, want;
    } cases[] = {
        {-50, 10, 1},      // 10 of 1000 at -50 % stays at 1
        {-80, 900, 400},   // -80 reads -50
        {250, 500, 1000},  // 250 reads 100, within the maximum
        {20, 500, 700},
    };
    COfficer& officer = Add(1);
    CSquad& squad = OwnSquad(officer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        squad.leaderMax = 1000;
        squad.leaderStrength = c.start;
        // Parameters are unsigned 16-bit words, so a negative percentage travels as its two's
        // complement, -50 as 65486, and has to be read back as signed.
        RunAction(5, {0, static_cast<std::uint16_t>(c.percent), 0, 0});
        EXPECT_EQ(squad.leaderStrength, c.want);
        // The strength before the change is kept even when the new value was clamped.
        EXPECT_EQ(squad.leaderPrevious, c.start);
    }
}

// The third parameter chooses the reach: 1 for the own squad alone, 0 for the whole ring. In this
// set-up both reach the same squad, so what tells them apart is whether the pool moves.
TEST_F(OfficerActionsTest, TheOwnSquadModeLeavesAPooledSquadsReserve) {
    COfficer& officer = Add(1);
    GiveBody(officer, false);
    CSquad& squad = *officer.ownSquad;
    squad.leaderMax = squad.poolMax = 1000;
    squad.leaderStrength = squad.poolStrength = 500;
    squad.memberCount = squad.membersLeft = 2;
    // 20 percent of 1000 is 200, so the leader goes from 500 to 700 while the pool stays. The ring
    // run below adds 200 to both, giving 900 and 700.
    RunAction(5, {0, 20, 1, 0});
    EXPECT_EQ(squad.leaderStrength, 700);
    EXPECT_EQ(squad.poolStrength, 500);
    // Across the ring the reserve scales too.
    RunAction(5, {0, 20, 0, 0});
    EXPECT_EQ(squad.leaderStrength, 900);
    EXPECT_EQ(squad.poolStrength, 700);
}

TEST_F(OfficerActionsTest, HealthChangesOfABodyMoveItsHealthAndTheSquadStrength) {
    COfficer& officer = Add(1);
    CUnitController& body = GiveBody(officer, true);
    CSquad& squad = *officer.ownSquad;
    // Matches the body's health of 50, so that the expected 70 in both places comes from one and
    // the same change.
    squad.leaderStrength = 50;
    RunAction(5, {0, 20, 1, 0});
    EXPECT_EQ(body.health, 70);
    EXPECT_EQ(body.healthTrail, 70);
    EXPECT_NE(body.state & CUnitController::kStateHealthChanged, 0u);
    EXPECT_EQ(squad.leaderStrength, 70);
    EXPECT_EQ(squad.leaderPrevious, 50);
    // Selector 1 leaves a member-tracked squad alone; a defeated unit takes no change.
    RunAction(5, {0, 20, 1, 1});
    EXPECT_EQ(body.health, 70);
    body.unit->stateFlags.words[1] |= CUnit::kState1Defeated;
    // Without the defeat flag this would take 40 of the 70 health, so an unchanged 70 shows the
    // refusal.
    RunAction(5, {0, static_cast<std::uint16_t>(-40), 1, 0});
    EXPECT_EQ(body.health, 70);
}

// Here the officer index is the second parameter. The first chooses the rate, 1 for damage taken
// and 0 for damage dealt, and the third is the percentage: 1200 is capped at 800 and stored as
// 8.0.
TEST_F(OfficerActionsTest, SquadRatesTakeThePercentUpTo800) {
    COfficer& officer = Add(1);
    CSquad& squad = OwnSquad(officer);
    RunAction(7, {1, 0, 1200});
    EXPECT_FLOAT_EQ(squad.damageTakenScale, 8.0f);
    RunAction(7, {0, 0, 150});
    EXPECT_FLOAT_EQ(squad.damageDealtScale, 1.5f);
    // Setting one rate leaves the other as it was.
    EXPECT_FLOAT_EQ(squad.damageTakenScale, 8.0f);
}

TEST_F(OfficerActionsTest, SimpleSettersChangeTheirOfficerField) {
    COfficer& officer = Add(1);
    RunAction(3, {0, 2});
    EXPECT_EQ(officer.team, 2);
    RunAction(6, {0, 4});
    EXPECT_EQ(officer.moodClass, 4);
    officer.state |= COfficer::kStateMoveOrder | COfficer::kStateMoveA | COfficer::kStateHoldsArea;
    RunAction(9, {0, 3});
    EXPECT_EQ(officer.behaviour, 3);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveOrder | COfficer::kStateMoveA | COfficer::kStateHoldsArea), 0);
    // The type 9 run has just cleared kStateMoveA, so it is set again to give type 41 something to
    // clear.
    officer.state |= COfficer::kStateMoveA | COfficer::kStateMoveB;
    RunAction(41, {0});
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveA | COfficer::kStateMoveB), 0);
    // The field is one byte wide: of 0x1207 the low byte 0x07 is kept. In the next action 0x103
    // becomes 3 in the same way.
    RunAction(90, {0, 0x1207});
    EXPECT_EQ(officer.unitTag, 0x07);
    RunAction(100, {0, 1, 2, 0x103, 4});
    EXPECT_EQ(officer.eventBytesA[0], 1);
    EXPECT_EQ(officer.eventBytesA[1], 2);
    EXPECT_EQ(officer.eventBytesB[0], 3);
    EXPECT_EQ(officer.eventBytesB[1], 4);
}

// Type 90: the officer's unit-setting byte, and the same value on the body of its own squad's leading member.
TEST_F(OfficerActionsTest, TheUnitSettingReachesTheLeadingMembersBody) {
    struct {
        const char* what;
        bool ownSquad;
        bool tracked;
        bool unit;
        std::uint8_t bodySetting;
    } cases[] = {
        {"a tracked squad's body takes the setting", true, true, true, 0x07},
        {"a pooled squad has no body to set", true, false, true, 0},
        {"a body without its unit", true, true, false, 0},
        {"no own squad: only the officer", false, false, true, 0},
    };
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        officer.unitTag = 0;
        // A new body and unit for each case, so a setting written in an earlier case cannot
        // satisfy a later one.
        CUnitController& body = GiveBody(officer, c.tracked);
        // Remembered before the body may lose it; the vector still owns the unit, so its setting
        // can be checked after it is detached.
        CUnit* unit = body.unit;
        if (!c.unit) body.unit = nullptr;
        // GiveBody has just linked the own squad, so this case undoes the link. The squad and its
        // body stay in the ring, which shows that the action goes through ownSquad.
        if (!c.ownSquad) officer.ownSquad = nullptr;
        RunAction(90, {0, 0x1207});
        EXPECT_EQ(officer.unitTag, 0x07);
        EXPECT_EQ(unit->unitSetting, c.bodySetting);
    }
}

// The officer is of team 1, so the leader's team decides the two escort cases. An accepted order
// writes the leader, the event order and state bit 9 together; a refused one leaves all three.
TEST_F(OfficerActionsTest, LeaderOrdersRespectTheFollowersBehaviour) {
    struct {
        const char* what;
        std::uint8_t behaviour;
        std::uint8_t leaderTeam;
        bool follows;
    } cases[] = {
        {"free", 0, 2, true},
        {"escort of its own team", 5, 1, true},
        {"escort of another team", 5, 2, false},
        {"holds an area", 2, 1, false},
        {"halts", 3, 1, false},
        {"area-bound", 6, 1, false},
    };
    COfficer& officer = Add(1);
    COfficer& leader = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts without a leader, so a refused order cannot pass on the leader of the case
        // before.
        officer.leader = COfficer::kNone16;
        officer.behaviour = c.behaviour;
        officer.eventOrder = 0;
        officer.state = COfficer::kStateExists;
        leader.team = c.leaderTeam;
        RunAction(10, {0, 1});
        EXPECT_EQ(officer.leader, c.follows ? 1 : COfficer::kNone16);
        EXPECT_EQ(officer.eventOrder, c.follows ? 1 : 0);
        EXPECT_EQ(officer.HasStateBit9(), c.follows ? 1 : 0);
    }
    // The placeholder names the first player's officer.
    officer.behaviour = 0;
    RunAction(10, {1, kPlaceholder});
    EXPECT_EQ(leader.leader, 0);
}

// The parameters are officer, leader and mode. Behaviour 3 refuses the leader, yet mode 1 still
// swaps kStateMoveA and bit 18 for kStateMoveB.
TEST_F(OfficerActionsTest, LeaderOrderWithModeAppliesTheModeEvenWhenTheLeaderIsRefused) {
    COfficer& officer = Add(1);
    Add(1);
    officer.leader = COfficer::kNone16;
    officer.behaviour = 3;
    officer.state |= COfficer::kStateMoveA | COfficer::kStateBit18;
    RunAction(38, {0, 1, 1});
    EXPECT_EQ(officer.leader, COfficer::kNone16);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveB), 1);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveA | COfficer::kStateBit18), 0);
    // An escort whose leader is of another team is left as it is.
    officer.behaviour = 5;
    officer.team = 2;
    // Mode 0 is used because the state still holds the result of mode 1; repeating mode 1 could
    // not show whether the order was skipped.
    RunAction(38, {0, 1, 0});
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveA), 0);
    EXPECT_EQ(officer.HasState(COfficer::kStateMoveB), 1);
}

TEST_F(OfficerActionsTest, WithdrawalWaitsItsDelayInTheMission) {
    COfficer& officer = Add(1);
    RunAction(20, {0, 1, 0});
    EXPECT_EQ(officer.HasStateBit5(), 1) << "operation 1 withdraws at once without a delay";
    COfficer& later = Add(1);
    // A delay of 60 is still pending after half a second and over after a full one. The withdrawal
    // happens within the tick that reports 1.
    RunAction(20, {1, 1, 60}, 1, true);
    ASSERT_EQ(mission->runningActionCount, 1u);
    CEventAction* action = mission->runningActions[0];
    EXPECT_EQ(action->Tick(0.5f), 0);
    EXPECT_EQ(later.HasStateBit5(), 0);
    EXPECT_EQ(action->Tick(0.5f), 1);
    EXPECT_EQ(later.HasStateBit5(), 1);
}

// Modes 0 and 1 finish after the second, mode 5 is still running then. Only mode 1 withdraws the
// officer, and it does so when the action starts, before the first tick.
TEST_F(OfficerActionsTest, OnlineWithdrawalHoldsPlayAndWaitsASecond) {
    struct {
        std::uint16_t mode;
        bool withdrawn;
        int finished;
    } cases[] = {{5, false, 0}, {0, false, 1}, {1, true, 1}};
    COfficer& officer = Add(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each run pauses the handlers, marks the battle ended and adds a running action, so all
        // of it is reset. Writing the whole word also drops kBattleEnded, and a count of 0 puts
        // the next action at index 0.
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
        mission->handlersPaused = 0;
        mission->runningActionCount = 0;
        officer.state = COfficer::kStateExists;
        RunAction(54, {0, c.mode}, 1, true);
        EXPECT_EQ(mission->handlersPaused, 1);
        EXPECT_NE(record->OnlineFlags() & SOnlineFlags::kBattleEnded, 0u);
        EXPECT_EQ(officer.HasStateBit5(), c.withdrawn ? 1 : 0);
        ASSERT_EQ(mission->runningActionCount, 1u);
        CEventAction* action = mission->runningActions[0];
        EXPECT_EQ(action->Tick(0.5f), 0);
        EXPECT_EQ(action->Tick(0.5f), c.finished);
    }
    // Offline nothing holds and the action waits no time at all.
    record->SetRunWord(kRunOnlineFlags, 0);
    mission->handlersPaused = 0;
    mission->runningActionCount = 0;
    RunAction(54, {0, 1}, 1, true);
    EXPECT_EQ(mission->handlersPaused, 0);
    EXPECT_EQ(mission->runningActionCount, 0u);
}

TEST_F(OfficerActionsTest, AnOfficerEffectOnAnotherOfficerNeedsItOnTheField) {
    Add(1);
    COfficer& target = Add(2);
    target.state |= COfficer::kStateWithdrawn;
    RunAction(64, {0, 1, 0, 0, 1});
    // Checks every effect record, since a wrongly accepted effect could have taken a record other
    // than the first.
    for (const COfficerEffect& effect : roster->officerEffects) EXPECT_TRUE(effect.IsFree());
    target.state = COfficer::kStateExists;
    RunAction(64, {0, 1, 0, 0, 1});
    const COfficerEffect& taken = roster->officerEffects[0];
    ASSERT_FALSE(taken.IsFree());
    EXPECT_EQ(taken.targetKind, COfficerEffect::kTargetOfficer);
    // For an officer target this field carries the officer's index, not a coordinate.
    EXPECT_EQ(taken.targetX, 1);
}

TEST_F(OfficerActionsTest, AStanceOrderTurnsItsDirectionByEighths) {
    COfficer& officer = Add(1);
    RunAction(79, {0, 9, 1, 2, 300, 0, 700});
    // Two eighths are a quarter turn. The zero component comes out of floating-point trigonometry
    // and may be off by a rounding error, hence the tolerance.
    EXPECT_NEAR(officer.stanceDir[0], 0.0f, 1e-6f);
    EXPECT_NEAR(officer.stanceDir[1], -1.0f, 1e-6f);
    EXPECT_EQ(officer.unitStance, 9);
    EXPECT_NEAR(officer.unitStanceDir[1], -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(officer.stanceAnchor[0], 300.0f);
    EXPECT_FLOAT_EQ(officer.stanceAnchor[1], 700.0f);
    EXPECT_EQ(officer.HasState(COfficer::kStateStanceOrder), 1);
    // With 0 as third parameter the order fills the member stance instead of the unit stance. The
    // general stanceDir is written by both kinds.
    RunAction(79, {0, 4, 0, 8});
    EXPECT_EQ(officer.memberStance, 4);
    EXPECT_FLOAT_EQ(officer.memberStanceDir[0], 0.0f);
    EXPECT_FLOAT_EQ(officer.stanceDir[0], 0.0f);
}

TEST_F(OfficerActionsTest, AUnitCueFadesToWhiteOnTheOfficersBody) {
    COfficer& bare = Add(1);
    COfficer& officer = Add(1);
    GiveBody(officer, true);
    RunAction(80, {1});  // no frame driver: nothing to do
    // Created only now, because the call above needs the driver to be absent.
    ASSERT_NE(CreateStageFrameDriver(GetPool(5)), nullptr);
    CStageFrameDriver& driver = *GetStageFrameDriver();
    // Values that a started cue must overwrite, so that both an untouched and a restarted fade can
    // be recognised.
    driver.fadeColour = 0x80112233u;
    driver.fadeElapsed = 0.7f;
    RunAction(80, {static_cast<std::uint16_t>(bare.ownIndex)});
    EXPECT_EQ(driver.fadeColour, 0x80112233u) << "no body, no cue";
    RunAction(80, {static_cast<std::uint16_t>(officer.ownIndex)});
    EXPECT_EQ(driver.fadeColour, 0x00FFFFFFu);
    EXPECT_FLOAT_EQ(driver.fadeElapsed, 0.0f);
    // The driver is reached through a global getter and would outlive this test if it were not
    // released here.
    ReleaseStageFrameDriver();
    ReleaseCharacterResourceLoader();
}

TEST_F(OfficerActionsTest, Flag46GoesToEachPlayingPlayersOfficerWhoseBodyStands) {
    constexpr std::uint64_t kBit46 = std::uint64_t{1} << 46;
    COfficer& first = Add(0);
    COfficer& second = Add(0);
    CUnitController& firstBody = GiveBody(first, true);
    CUnitController& secondBody = GiveBody(second, true);
    AddPlayers(2);
    // Both players exist in either pass; the progress flag alone decides whether the second one
    // counts as playing.
    for (const bool twoPlayers : {false, true}) {
        SCOPED_TRACE(twoPlayers ? "two players" : "one player");
        record->battle.progressFlags = twoPlayers ? kProgressFlagSecondPlayer : 0u;
        first.extA = second.extA = 0;
        firstBody.state = secondBody.state = CUnitController::kStateRepresentative;
        RunAction(84, {1});
        EXPECT_EQ(first.extA, kBit46);
        EXPECT_EQ(second.extA, twoPlayers ? kBit46 : 0u);
        EXPECT_NE(firstBody.state & CUnitController::kStateOfficerRefresh, 0u);
        EXPECT_EQ((secondBody.state & CUnitController::kStateOfficerRefresh) != 0, twoPlayers);
        // Operation 2 takes away what operation 1 gave, which also leaves both sets empty for the
        // checks after the loop.
        RunAction(84, {2});
        EXPECT_EQ(first.extA, 0u);
        EXPECT_EQ(second.extA, 0u);
    }
    // A body that is not the squad's own representative, or whose unit is down, takes nothing.
    firstBody.state = 0;
    // The loop ended with the second player playing, so its officer is passed over because of the
    // defeated unit and not for lack of a player.
    secondBody.unit->stateFlags.words[1] |= CUnit::kState1Defeated;
    RunAction(84, {1});
    EXPECT_EQ(first.extA, 0u);
    EXPECT_EQ(second.extA, 0u);
    // Operation 0 settles the special gauge's running value on the value it shows.
    firstBody.state = CUnitController::kStateRepresentative;
    CUnitStatus& status = firstBody.unit->status;
    status.specialGauge = 40;
    status.specialGaugeAccumulator = 40.7f;
    // The accumulator drops its fraction, 40.7 to the shown 40, and operation 0 leaves flag 46
    // alone.
    RunAction(84, {0});
    EXPECT_FLOAT_EQ(status.specialGaugeAccumulator, 40.0f);
    EXPECT_EQ(first.extA, 0u);
}

TEST_F(OfficerActionsTest, PlayerRequestsGoToEachPlayingPlayer) {
    CBattlePlayer players[2];
    for (CBattlePlayer& player : players) player.Init();
    LendPlayers(*roster, players);
    // The four parameters are stored in order as effect, first, second and third.
    RunAction(93, {7, 1, 0, 30});
    EXPECT_EQ(players[0].pendingEffects[0].effect, 7);
    EXPECT_EQ(players[0].pendingEffects[0].first, 1);
    EXPECT_EQ(players[0].pendingEffects[0].third, 30);
    EXPECT_EQ(players[1].pendingEffects[0].effect, SPendingAreaEffect::kFree);
    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    RunAction(93, {8, 0, 1, 0});
    // Entry 0 of the first player still holds effect 7, so the new request takes the next free
    // entry. The second player missed the first request and receives this one in entry 0.
    EXPECT_EQ(players[0].pendingEffects[1].effect, 8);
    EXPECT_EQ(players[1].pendingEffects[0].effect, 8);
    EXPECT_EQ(players[1].pendingEffects[0].second, 1);
}

}  // namespace
