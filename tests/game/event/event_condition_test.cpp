/*
 * Checks what event conditions have in common: making them from raw entry bytes, giving them back,
 * deciding which types are tested again, and turning per-officer tests into a result. The factory
 * tests use an allocator that counts blocks and can fail on request. The officer tests lend a
 * small roster to a stub condition whose list of passing officers is set before each evaluation.
 */
#include "game/event/event_condition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

using Entry = std::array<std::uint8_t, CEventCondition::kEntryBytes>;

// Words are stored low byte first, the type in bytes 0 and 1 and the parameters from byte 2; the
// rest stays zero. Nine parameters fill bytes 2 to 19. Nothing checks the end of the array, so the
// caller must keep the list short enough.
Entry MakeEntry(std::uint16_t type, std::initializer_list<std::uint16_t> params) {
    Entry entry{};
    entry[0] = static_cast<std::uint8_t>(type);
    entry[1] = static_cast<std::uint8_t>(type >> 8);
    std::uint32_t at = 2;
    for (std::uint16_t p : params) {
        entry[at] = static_cast<std::uint8_t>(p);
        entry[at + 1] = static_cast<std::uint8_t>(p >> 8);
        at += 2;
    }
    return entry;
}

class EventConditionFactoryTest : public ::testing::Test {
protected:
    CEventCondition* Make(const Entry& entry, std::uint32_t group = 0, std::uint32_t base = 0,
                          std::uint32_t count = 0) {
        return CreateEventCondition(&allocator, entry.data(), group, base, count);
    }

    CFailingAllocator allocator{1 << 20};
};

// Group 3, base 20 and count 7 all differ, so a mix-up between them would show. The block count is
// read after each condition is destroyed, so a leak is reported with its type.
TEST_F(EventConditionFactoryTest, EveryCatalogueTypeIsMadeWithItsEntryAndContextAndGivenBack) {
    std::vector<std::uint16_t> types;
    for (std::uint16_t t = 0; t < 85; ++t) types.push_back(t);
    types.push_back(254);
    types.push_back(255);
    for (std::uint16_t t : types) {
        const Entry entry = MakeEntry(t, {4, 5, 6, 7, 8, 9, 10, 11, 12});
        CEventCondition* condition = Make(entry, 3, 20, 7);
        ASSERT_NE(condition, nullptr) << "type " << t;
        EXPECT_EQ(condition->type, t);
        EXPECT_EQ(condition->result, CEventCondition::kNotMet);
        EXPECT_EQ(condition->groupIndex, 3);
        EXPECT_EQ(condition->officerBase, 20);
        EXPECT_EQ(condition->officerCount, 7);
        EXPECT_EQ(condition->entry[0], entry[0]);
        EXPECT_EQ(condition->Param(1), 4);
        EXPECT_EQ(condition->Param(9), 12);
        EXPECT_EQ(condition->Param(16), 0);
        DestroyEventCondition(&allocator, condition);
        EXPECT_EQ(allocator.CountUsedBlocks(), 0) << "type " << t;
    }
}

TEST_F(EventConditionFactoryTest, TypesOutsideTheCatalogueAllocateNothing) {
    // 256 has a low byte of 0, so a factory that read only that byte would take it for type 0.
    for (std::uint16_t t : {85, 100, 253, 256, 0xFFFF}) {
        allocator.FailRequest(0);
        EXPECT_EQ(Make(MakeEntry(t, {})), nullptr) << "type " << t;
        EXPECT_EQ(allocator.Requests(), 0) << "type " << t;
    }
}

TEST_F(EventConditionFactoryTest, AFailedAllocationMakesNoCondition) {
    allocator.FailRequest(1);
    EXPECT_EQ(Make(MakeEntry(44, {})), nullptr);
    EXPECT_EQ(allocator.CountUsedBlocks(), 0);
}

TEST_F(EventConditionFactoryTest, AGroupCountsItsChildrenAndHoldsOnItsOwn) {
    CEventCondition* group = Make(MakeEntry(254, {3}));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetChildCount(), 3u);
    group->Evaluate();
    EXPECT_EQ(group->result, CEventCondition::kMet);
    DestroyEventCondition(&allocator, group);
}

// The range runs past the catalogue on purpose of coverage: types 254 and 255 can be made by the
// factory, yet like everything from 85 up they answer 0.
TEST(EventConditionRecheck, OnlyTheListedTypesAreNeverTestedAgain) {
    const std::vector<std::uint32_t> never = {1,  2,  3,  18, 19, 20, 30, 32, 36, 37,
                                              39, 44, 64, 70, 73, 74, 77, 79, 82};
    for (std::uint32_t t = 0; t < 300; ++t) {
        const bool listed = std::find(never.begin(), never.end(), t) != never.end();
        EXPECT_EQ(IsRecheckableConditionType(t), (t < 85 && !listed) ? 1 : 0) << "type " << t;
    }
}

// A per-officer type whose test passes for the officers it is given.
class PassesFor final : public CEventCondition {
public:
    int Init(const std::uint8_t*) override { return 1; }
    int Evaluate() override { return EvaluateForOfficer(Param(1)); }
    int TestOfficer(COfficer* officer) override {
        return officer != nullptr && std::find(passing.begin(), passing.end(), officer) != passing.end();
    }
    std::vector<COfficer*> passing;
};

class EventConditionOfficerTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        CBattleRoster* roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        LendOfficers(*roster, officers);
        players[0].officer = &officers[0];
        players[1].officer = &officers[1];
        LendPlayers(*roster, players);
        condition.officerBase = 1;
        condition.officerCount = 2;
    }

    // The players and the roster refer to these elements by address, so the vector must not grow
    // or be replaced after SetUp.
    std::vector<COfficer> officers = std::vector<COfficer>(3);
    std::array<CBattlePlayer, 2> players;
    PassesFor condition;
};

// With base 1 and count 2 the argument 3 is taken as the players' placeholder. Only the second
// player's officer passes, giving 1 << 1 = 2. The return value is 1 even when nobody passes, so
// the verdict has to be read from result.
TEST_F(EventConditionOfficerTest, ThePlaceholderTestsEachPlayerAndSetsItsBit) {
    condition.passing = {&officers[1]};
    EXPECT_EQ(condition.EvaluateForOfficer(3), 1);
    EXPECT_EQ(condition.result, 2);
    condition.passing = {};
    EXPECT_EQ(condition.EvaluateForOfficer(3), 1);
    EXPECT_EQ(condition.result, 0);
}

TEST_F(EventConditionOfficerTest, AnIndexBeyondTheTableTestsItsFirstEntryAndAFailLeavesTheResult) {
    condition.passing = {&officers[0]};
    condition.result = 0;
    condition.EvaluateForOfficer(250);
    EXPECT_EQ(condition.result, 3);
    condition.passing = {};
    condition.EvaluateForOfficer(2);
    EXPECT_EQ(condition.result, 3);
}

// A player without an officer does not count against the rest, so officer 0 alone is enough for 3.
// Once the second player has an officer that fails, 0 is written over that 3, whereas a failed
// single-officer test would have kept it.
TEST_F(EventConditionOfficerTest, EveryPlayerMustPassAndEntriesWithoutAnOfficerAreSkipped) {
    players[1].officer = nullptr;
    condition.passing = {&officers[0]};
    condition.EvaluateForEveryPlayer(3);
    EXPECT_EQ(condition.result, 3);
    players[1].officer = &officers[1];
    condition.EvaluateForEveryPlayer(3);
    EXPECT_EQ(condition.result, 0);
}

}  // namespace
