/*
 * Checks the event conditions that ask about officers: their state, squad strength, lead unit,
 * status, links, knock-outs and team counts. A case gives a condition type, its parameter words
 * and sometimes a starting value, and compares the result that evaluation leaves. One officer
 * gives met or not met, while the players' placeholder can give one bit per player, so the suite
 * runs with one player and with two. Within a test the same officers are changed step by step, so
 * the order of the checks matters.
 */
#include "game/event/event_condition_officer.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "game/roster/squad.h"
#include "game/unit/unit.h"
#include "tests/game/event/condition_roster_fixture.h"

namespace {

constexpr std::uint8_t kNot = CEventCondition::kNotMet;
constexpr std::uint8_t kMet = CEventCondition::kMet;

// Officers 0 and 1 are the players' (team 0); 2 an enemy of kind 0 and 3 an enemy of kind 5 whose own squad
// is member-tracked. The parameter is the number of players on the roster's player list.
class OfficerConditionTest : public CConditionRosterFixture, public ::testing::WithParamInterface<int> {
protected:
    // Creation order fixes the table indexes 0 to 3 that the parameter words refer to, and player
    // order decides the result bits: bit 0 for the first player, bit 1 for the second. A fatal
    // assertion in the base SetUp leaves only that function, hence the check before the roster is
    // used.
    void SetUp() override {
        CConditionRosterFixture::SetUp();
        if (HasFatalFailure()) return;
        first = &AddOfficer(0, 1, 1000.0f, 1000.0f);
        second = &AddOfficer(0, 1, 1300.0f, 1000.0f);
        enemy = &AddOfficer(1, 0, 6000.0f, 1000.0f);
        troopOfficer = &AddOfficer(1, 5, 8000.0f, 1000.0f);
        TrackMembers(*troopOfficer, {{8000.0f, 1000.0f}, {8100.0f, 1000.0f}});
        AddPlayer(*first);
        if (GetParam() == 2) AddPlayer(*second);
    }
    bool TwoPlayers() const { return GetParam() == 2; }

    COfficer* first = nullptr;
    COfficer* second = nullptr;
    COfficer* enemy = nullptr;
    COfficer* troopOfficer = nullptr;
};

// With 10 and 50 knock-outs, the row asking for more than 20 passes for the second player alone:
// bit 1, value 2, or 0 when there is only one player. The rows around 10 show the boundary: Op 3
// includes equality, Op 4 does not. Exp 5 fails even though the team matches.
TEST_P(OfficerConditionTest, OfficerStateTypesAnswerPerOfficerAndPerPlayer) {
    first->koCount = 10;
    second->koCount = 50;
    enemy->defeater = static_cast<std::uint16_t>(first->ownIndex);
    enemy->team = 2;
    second->team = 2;
    // Flag number 40 wraps to bit 8 (40 - 32). The first officer has bit 8 and passes; the second
    // has bit 40 of its other word, which must not be mistaken for it.
    first->extA = 1ull << 8;
    second->extB = 1ull << 40;
    first->aiWord = 7;
    struct SCase {
        const char* what;
        std::uint16_t type;
        std::vector<std::uint16_t> params;
        std::uint8_t one;  // with one player
        std::uint8_t two;  // with two players
    };
    const std::vector<SCase> cases = {
        {"ko count of an officer >= 10", 1, {0, 10, 3}, kMet, kMet},
        {"ko count of an officer > 10", 1, {0, 10, 4}, kNot, kNot},
        {"ko count per player > 20: only the second", 1, {kPlayers, 20, 4}, 0, 2},
        {"ko count with Op 7", 1, {0, 0, 7}, kNot, kNot},
        {"defeated by the first officer", 3, {0, 2}, kMet, kMet},
        {"not defeated by the enemy itself", 3, {2, 2}, kNot, kNot},
        {"team per player: only the second in team 2", 13, {kPlayers, 2, 1}, 0, 2},
        {"team with Exp 0", 13, {2, 1, 0}, kMet, kMet},
        {"team with Exp 5 never holds", 13, {2, 2, 5}, kNot, kNot},
        {"ext flag 40 tests bit 8 of the first words", 12, {0, 40, 0, 1}, kMet, kMet},
        {"bit 40 of the second word is not bit 8", 12, {1, 40, 0, 1}, kNot, kNot},
        {"ext flag set 2 is the second flag set", 12, {0, 8, 2, 1}, kMet, kMet},
        {"ext flag set 1 is the third flag set", 12, {0, 8, 1, 1}, kNot, kNot},
        {"ext flag set 3 is never met, whatever Exp", 12, {0, 8, 3, 0}, kNot, kNot},
        {"ai word non-zero", 72, {0, 1}, kMet, kMet},
        {"ai word per player with Exp 0", 72, {kPlayers, 0}, 0, 2},
        {"character not loaded, mode 0", 59, {0, 0}, kNot, kNot},
        {"character not loaded, mode 1", 59, {0, 1}, kMet, kMet},
        {"character mode 2 never holds", 59, {0, 2}, kNot, kNot},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Result(c.type, c.params), TwoPlayers() ? c.two : c.one) << c.what;
    }
}

// The percentage is capped at 100 and the threshold raised to at least 1. Full 100 at 150 % gives
// 100, so 99 fails; without the cap even 100 would. Full 3 at 10 % gives 0, raised to 1, so
// strength 1 equals it and strength 0 falls short.
TEST_P(OfficerConditionTest, SquadStrengthTakesAPercentOfFullStrengthOfAtLeastOne) {
    CSquad& squad = *enemy->ownSquad;
    struct SCase {
        std::int32_t full;
        std::int32_t current;
        std::uint16_t percent;
        std::uint16_t op;
        std::uint8_t expected;
    };
    const std::vector<SCase> cases = {
        {100, 100, 150, 3, kMet},  // 150 % reads as 100 %
        {100, 99, 150, 3, kNot},
        {3, 1, 10, 2, kMet},  // 10 % of 3 is 0: the threshold is 1
        {3, 0, 10, 3, kNot},
        {100, 40, 50, 0, kMet},
        {100, 40, 50, 9, kNot},
    };
    for (const SCase& c : cases) {
        squad.leaderMax = c.full;
        squad.leaderStrength = c.current;
        EXPECT_EQ(Result(4, {2, c.percent, c.op}), c.expected) << c.full << " " << c.current << " " << c.percent;
    }
    // The last row left strength 40, and 0 percent means a threshold of 1, so with a squad this
    // call would be met; the failure comes from the null pointer alone.
    enemy->ownSquad = nullptr;
    EXPECT_EQ(Result(4, {2, 0, 3}), kNot) << "no own squad";
}

// The third argument of Result is the value held before evaluation, which tells an untouched
// result from a written failure. Officer 2 is in team 1, so asking for team 0 fails and the 1
// stays, whereas the players' form rewrites 3 to 0.
TEST_P(OfficerConditionTest, OneOfficerLeavesAnEarlierResultWhenItFails) {
    EXPECT_EQ(Result(13, {2, 0, 1}, 1), 1) << "the evaluation clears result, not the per-officer test";
    EXPECT_EQ(Result(13, {2, 1, 1}, 1), kMet);
    EXPECT_EQ(Result(13, {kPlayers, 1, 1}, 3), 0) << "the players' bits replace it";
    EXPECT_EQ(Result(13, {200, 0, 1}), kMet) << "an index past the table tests entry 0";
    EXPECT_EQ(Result(72, {2, 1}, 3), kNot) << "the AI word's test writes its failure";
}

TEST_P(OfficerConditionTest, UnitStateKindsObserveTheLeadUnit) {
    CUnit& unit = UnitOf(*enemy);
    struct SCase {
        std::uint16_t kind;
        void (*set)(CUnit&);
    };
    const std::vector<SCase> cases = {
        {0, [](CUnit& u) { u.actionKind = 114; }},
        {1, [](CUnit& u) { u.status.statusFlags.words[0] = 0x40; }},
        {2, [](CUnit& u) { u.modeBits = 0x1; }},
        {3, [](CUnit& u) { u.modeBits = 0x2; }},
        {5, [](CUnit& u) { u.actionTime = 2.0f, u.actionTimeLimit = 2.0f; }},
        {6, [](CUnit& u) { u.actionAttributes.words[0] = 0x80000; }},
        {8, [](CUnit& u) { u.identity.variant = 99; }},
        {9, [](CUnit& u) { u.actionAttributes.words[1] = 0x100; }},
        {10, [](CUnit& u) { u.stateFlags.words[0] = 0x100; }},
        {11, [](CUnit& u) { u.stateFlags.words[0] = 0x1; }},
        {12, [](CUnit& u) { u.modeBits = 0x4; }},
        {13, [](CUnit& u) { u.statusByte = 4; }},
        {14, [](CUnit& u) { u.flagWordE = 0x4000; }},
        {15, [](CUnit& u) { u.actionKind = 18; }},
        {16, [](CUnit& u) { u.statusCounter = 3, u.statusCounterValue = 2.9995f; }},
        {18, [](CUnit& u) { u.currentAction = 85; }},
        {19, [](CUnit& u) { u.statusByte = 1; }},
        {20, [](CUnit& u) { u.status.statusFlags.words[1] = 0x8000; }},
        {21, [](CUnit& u) { u.modeBits = 0x100000; }},
        {22, [](CUnit& u) { u.actionAttributes.words[1] = 0x2000000; }},
        {23, [](CUnit& u) { u.actionAttributes.words[1] = 0x4000000; }},
    };
    for (const SCase& c : cases) {
        // Rebuilding the unit in place clears what the previous row set while its address stays
        // the same, so the squad member's pointer still reaches it. The destructor has to run
        // before the placement new. Testing before and after the setter ties the changed answer to
        // the fields it sets.
        unit.~CUnit();
        new (&unit) CUnit();
        unit.actionTime = 1.0f;  // kind 5 holds only past its limit
        unit.statusCounter = 7;  // kind 16 holds only when the two agree
        EXPECT_EQ(Result(5, {2, c.kind, 1}), kNot) << "kind " << c.kind << " unset";
        c.set(unit);
        EXPECT_EQ(Result(5, {2, c.kind, 1}), kMet) << "kind " << c.kind;
        EXPECT_EQ(Result(5, {2, c.kind, 0}), kNot) << "kind " << c.kind << " with Exp 0";
    }
    EXPECT_EQ(Result(5, {2, 7, 0}), kMet) << "kind 7 observes false: Exp 0 holds with a lead unit";
    EXPECT_EQ(Result(5, {2, 25, 0}), kMet);
    enemy->ownSquad->members[0]->unit = nullptr;
    EXPECT_EQ(Result(5, {2, 7, 0}), kNot) << "and never without one";
    EXPECT_EQ(Result(56, {2, 0}), kMet) << "a missing unit counts as an attribute other than 1";
    EXPECT_EQ(Result(56, {2, 1}), kNot);
}

TEST_P(OfficerConditionTest, UnitFieldsChainsAndAbsoluteOfficerIndexes) {
    CUnit& unit = UnitOf(*enemy);
    unit.identity.variant = 12;
    unit.actionCategory = 1;
    unit.actionKind = 40;
    // Three ids, index 1 and current id 6: the chain is consistent because the entry at index 1 is
    // also 6. Changing only currentId to 7 further down breaks that match, and type 82 then fails
    // although the index has not moved.
    unit.chain = {{5, 6, 7, 0, 0}, 3, 1, 6};
    EXPECT_EQ(Result(42, {2, 12, 1}), kMet);
    EXPECT_EQ(Result(50, {2, 1, 1}), kMet);
    EXPECT_EQ(Result(56, {2, 1}), kMet);
    EXPECT_EQ(Result(84, {2, 40, 1}), kMet);
    EXPECT_EQ(Result(82, {2, 1}), kMet) << "consistent and at step 1";
    EXPECT_EQ(Result(82, {2, 2}), kNot);
    EXPECT_EQ(Result(29, {2, 2, 2}), kMet) << "chain index + 1 == 2";
    EXPECT_EQ(Result(29, {2, 0xFF, 4}), kMet) << "compared as signed bytes: 2 > -1";
    unit.chain.currentId = 7;
    EXPECT_EQ(Result(82, {2, 1}), kNot) << "an inconsistent chain";

    // Types 5, 29 and 84 take P1 as the table index itself; the others add the group's officer base.
    std::uint8_t entry[CEventCondition::kEntryBytes] = {84, 0, 2, 0, 40, 0, 1, 0};
    CEventCondition* absolute = CreateEventCondition(GetPool(5), entry, 0, 1, kOfficers);
    ASSERT_NE(absolute, nullptr);
    absolute->Evaluate();
    EXPECT_EQ(absolute->result, kMet) << "officer 2, not 1 + 2";
    DestroyEventCondition(GetPool(5), absolute);
    entry[0] = 42;
    entry[4] = 12;
    CEventCondition* relative = CreateEventCondition(GetPool(5), entry, 0, 1, kOfficers);
    ASSERT_NE(relative, nullptr);
    relative->Evaluate();
    EXPECT_EQ(relative->result, kNot) << "officer 1 + 2 has no such variant";
    DestroyEventCondition(GetPool(5), relative);
}

// Every row writes both the officer's state and its squad's flags, so no row depends on the one
// before. Kinds 8 and 9 need both: with the same officer state, the gate or leader-lost flag alone
// changes the answer. Kind 10 lies past the ten and gives 0.
TEST_P(OfficerConditionTest, StatusKindsOfTheTenTests) {
    COfficer& o = *enemy;
    CSquad& squad = *o.ownSquad;
    struct SCase {
        std::uint32_t kind;
        std::uint64_t state;
        std::uint32_t squadFlags;
        int expected;
    };
    const std::vector<SCase> cases = {
        {0, COfficer::kStateExists | COfficer::kStateWithdrawn, CSquad::kActive, 1},
        {4, COfficer::kStateExists, CSquad::kActive, 0},
        {1, COfficer::kStateExists, CSquad::kActive, 1},
        {1, COfficer::kStateExists | COfficer::kStateAllSquadsOut, CSquad::kActive, 0},
        {2, COfficer::kStateAllSquadsOut, 0, 1},
        {3, COfficer::kStateDefeated, 0, 1},
        {7, COfficer::kStateAllSquadsOut, 0, 1},
        {8, COfficer::kStateExists, CSquad::kActive, 1},
        {8, COfficer::kStateExists, CSquad::kActive | CSquad::kAtGate, 0},
        {9, COfficer::kStateExists, CSquad::kActive | CSquad::kLeaderLost, 1},
        {9, COfficer::kStateExists, CSquad::kActive, 0},
        {10, COfficer::kStateExists, CSquad::kActive, 0},
    };
    for (const SCase& c : cases) {
        o.state = c.state;
        squad.flags = c.squadFlags;
        EXPECT_EQ(TestOfficerStatusKind(c.kind, &o), c.expected) << "kind " << c.kind << " state " << c.state;
    }
    EXPECT_EQ(TestOfficerStatusKind(0, nullptr), 0);
    o.state = COfficer::kStateAllSquadsOut;
    troopOfficer->state = COfficer::kStateAllSquadsOut;
    EXPECT_EQ(TestOfficerStatusKind(7, troopOfficer), 0) << "a member-tracked squad keeps kind 7 off";
    EXPECT_EQ(TestOfficerStatusKind(8, troopOfficer), 1) << "its first member has a unit";
    troopOfficer->ownSquad->members[0]->state = 0x4;
    EXPECT_EQ(TestOfficerStatusKind(8, troopOfficer), 0);

    o.state = COfficer::kStateExists | COfficer::kStateWithdrawn;
    EXPECT_EQ(Result(6, {2, 0, 1}), kMet);
    EXPECT_EQ(Result(6, {2, 0, 0}), kNot) << "P3 0 negates";
}

TEST_P(OfficerConditionTest, AlertBitsAndLinks) {
    enemy->squadAlertBits = 0x4;
    EXPECT_EQ(Result(10, {2, 0, 2}), kMet);
    EXPECT_EQ(Result(10, {2, 0, 1}), kNot);
    enemy->followers[0] = static_cast<std::uint16_t>(troopOfficer->ownIndex);
    EXPECT_EQ(Result(10, {2, 3, 4}), kMet) << "officer 3 follows officer 2";
    EXPECT_EQ(Result(10, {2, 200, 4}), kNot) << "an index past the table is no other officer";
    EXPECT_EQ(Result(10, {2, 3, 5}), kNot);

    EXPECT_EQ(Result(66, {3, 2, 1}), kMet) << "either way round";
    EXPECT_EQ(Result(66, {0, 2, 0}), kMet) << "not linked, Exp 0";
    // Both parameters the placeholder: the first player's officer against itself and, with two players,
    // against the second player's officer.
    first->followers[1] = static_cast<std::uint16_t>(second->ownIndex);
    EXPECT_EQ(Result(66, {kPlayers, kPlayers, 1}), TwoPlayers() ? kMet : kNot);
    EXPECT_EQ(Result(66, {kPlayers, kPlayers, 7}), TwoPlayers() ? kNot : kMet) << "any Exp but 1 asks for no link";
}

// P1 picks the first player, the second, or with 2 the sum of both; P2 names the group counter, P3
// the number and P4 the operator. The counter is taken off once per player, so 8 and 20 against 5
// give 3 + 15 = 18, not 28 - 5 = 23.
TEST_P(OfficerConditionTest, PlayerKnockOutsSinceAGroupCounter) {
    counters[1].value = 5;
    first->koCount = 8;
    second->koCount = 20;
    const std::uint8_t both = TwoPlayers() ? kMet : kNot;
    EXPECT_EQ(Result(2, {0, 1, 3, 2}), kMet) << "8 - 5 == 3";
    EXPECT_EQ(Result(2, {1, 1, 15, 2}), both) << "the second player's entry (the first when there is none)";
    EXPECT_EQ(Result(2, {2, 1, 18, 2}), both) << "the sum of (8 - 5) and (20 - 5)";
    EXPECT_EQ(Result(2, {2, 1, 3, 2}), TwoPlayers() ? kNot : kMet);
    EXPECT_EQ(Result(2, {0, 1, 3, 8}, 1), 1) << "Op 8 never holds; result unchanged";
    EXPECT_EQ(Result(2, {0, 16, 3, 2}, 2), 2) << "a counter past the group leaves result and reads nothing";
    players[0]->officer = nullptr;
    EXPECT_EQ(Result(2, {2, 1, 15, 2}), both) << "a player without an officer adds nothing";
}

// The parameters are team, kind, whether the kind must match, status kind, wanted status, count
// and operator. All four officers merely exist, so status kind 4 is 0 for them: team 0 counts 2,
// and team 1 limited to kind 5 counts 1.
TEST_P(OfficerConditionTest, TeamOfficerCountStopsAt300) {
    first->state = second->state = COfficer::kStateExists;
    enemy->state = troopOfficer->state = COfficer::kStateExists;
    // Team 0 with status kind 4 (withdrawn) equal to 0, any kind.
    EXPECT_EQ(Result(68, {0, 0, 0, 4, 0, 2, 2}), kMet);
    EXPECT_EQ(Result(68, {1, 5, 1, 4, 0, 1, 2}), kMet) << "of kind 5 only";
    EXPECT_EQ(Result(68, {1, 5, 1, 4, 0, 1, 9}, 3), kNot) << "Op 9 gives 0";
    while (roster->officerTable.count < 300) roster->officerTable.PushBack(nullptr);
    // Null entries fill the table up to 300, so this officer lands at index 300, just past the
    // last one looked at. Without that limit the count would be 2 and the comparison with 1 would
    // fail.
    AddOfficer(1, 5, 0.0f, 0.0f).state = COfficer::kStateExists;
    EXPECT_EQ(Result(68, {1, 5, 1, 4, 0, 1, 2}), kMet) << "the officer at position 300 is not counted";
    CEventCondition* count = Make(68, {0, 0, 0, 0, 0, 0, 0, 6});
    EXPECT_EQ(count->WantsRecheck(), 6);
}

INSTANTIATE_TEST_SUITE_P(Players, OfficerConditionTest, ::testing::Values(1, 2));

}  // namespace
