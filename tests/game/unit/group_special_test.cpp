/*
 * Fills a CGroupSpecial with leftovers from a running special and checks that Reset clears them
 * for both players.
 */
#include "game/unit/group_special.h"

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

TEST(GroupSpecialTest, ResetLeavesBothPlayersIdleWithNothingStarted) {
    CUnit copy;
    CGroupSpecial special;
    special.phaseTimer = 2.0f;
    special.state[1] = CGroupSpecial::kRunningHighRank;
    special.timeLeft[0] = 3.0f;
    special.shownCopy[1] = 4;
    special.begun[0] = 1;
    special.copyOfPlayer[1] = &copy;
    special.officerCopies[1][15] = &copy;
    special.Reset();
    EXPECT_EQ(special.phaseTimer, 0.0f);
    for (int p = 0; p < CGroupSpecial::kPlayers; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(special.state[p], CGroupSpecial::kIdle);
        // Idle time is -1, not 0, so merely zeroing the object would fail here. Player 1 was never
        // given a time, yet must read -1 too.
        EXPECT_EQ(special.timeLeft[p], -1.0f);
        EXPECT_EQ(special.shownCopy[p], 0);
        EXPECT_EQ(special.begun[p], 0);
        EXPECT_EQ(special.copyOfPlayer[p], nullptr);
        EXPECT_EQ(special.officerCopies[p][15], nullptr);
    }
}

}  // namespace
