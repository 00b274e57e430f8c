// A commander's state changes: the kept state, the area link at its block and its officer put onto the field.
#include <cstdint>

#include <gtest/gtest.h>

#include "game/roster/battle_area.h"
#include "game/roster/commander.h"
#include "tests/game/roster/officer_life_fixture.h"

namespace {

class CommanderTest : public COfficerLifeFixture {
protected:
    void SetUp() override {
        COfficerLifeFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before roster is used.
        if (HasFatalFailure()) return;
        area.Init(0);
        area.cellCount = 1;
        area.cells[0][0] = 3;
        area.cells[0][1] = 4;
        ASSERT_TRUE(roster->areaTable.PushBack(&area));
        ASSERT_TRUE(roster->commanders.PushBack(&commander));
    }
    void TearDown() override {
        // The roster's tables point at this fixture's own area and commander. Setting both counts
        // to 0 drops those entries before the base class tears the roster down. The null check
        // covers a SetUp that stopped before there was a roster.
        if (roster != nullptr) roster->areaTable.count = roster->commanders.count = 0;
        COfficerLifeFixture::TearDown();
    }

    CBattleArea area;
    CCommander commander;
};

TEST_F(CommanderTest, AStateChangeLinksTheAreaAtItsBlockAndDeploysItsOfficer) {
    COfficer& officer = AddOfficer(1);
    commander.officer = &officer;
    commander.block[0] = 3;
    commander.block[1] = 4;
    commander.SetState(2);
    EXPECT_EQ(commander.state, 2u);
    EXPECT_EQ(commander.area, 0);
    EXPECT_EQ(officer.HasState(COfficer::kStateHasAppeared), 1);

    // State 4 is ignored; away from every area the link is none.
    commander.SetState(CCommander::kKeptState);
    EXPECT_EQ(commander.state, 2u);
    // The area's only cell is (3, 4), so changing one coordinate is enough: (9, 4) matches nothing
    // and the earlier link 0 is replaced.
    commander.block[0] = 9;
    commander.SetState(1);
    EXPECT_EQ(commander.area, CCommander::kNoArea);
}

TEST_F(CommanderTest, AWithdrawnOfficerStaysOffTheField) {
    COfficer& officer = AddOfficer(1);
    officer.state |= COfficer::kStateWithdrawn;
    commander.officer = &officer;
    commander.SetState(3);
    EXPECT_EQ(officer.HasStateBit5(), 1);
    EXPECT_EQ(officer.HasState(COfficer::kStateHasAppeared), 0);
    EXPECT_EQ(roster->GetCommander(0), &commander);
    // SetUp adds one commander, so index 1 is the first past the count.
    EXPECT_EQ(roster->GetCommander(1), nullptr);
}

}  // namespace
