/*
 * Drives a CGroupSpecial through its life: Start, a Step past the motion frame where the copies
 * appear, switching between officer copies, then an end by Abort or by the cut button. The special
 * works on shared state as well as its own: the two close-up views, the HUD mode in the progress
 * record, the pad and the player's officer block. The fixture therefore builds a battle around it
 * for each test.
 */
#include "game/unit/group_super_move.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "spine/game_system_manager.h"
#include "game/battle/close_up_view.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/instance_only_draw_manager.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

TEST(GroupSpecialResetTest, ResetLeavesBothPlayersIdleWithNothingStarted) {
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
        EXPECT_EQ(special.timeLeft[p], -1.0f);
        EXPECT_EQ(special.shownCopy[p], 0);
        EXPECT_EQ(special.begun[p], 0);
        EXPECT_EQ(special.copyOfPlayer[p], nullptr);
        EXPECT_EQ(special.officerCopies[p][15], nullptr);
    }
}

class GroupSpecialTest : public CUnitBattleFixture {
protected:
    GroupSpecialTest() : CUnitBattleFixture("gsp_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // checked before its results are used.
        if (HasFatalFailure()) return;
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        StartBattle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        models = std::make_unique<CInstanceOnlyDrawManager>(&modelHeap);
        player.identity.playerIndex = 0;
        player.identity.typeId = content::SSampleUnit::kType;
        player.identity.groupRow = content::SSampleUnit::kGroup;
        player.identity.costumeId = -1;
        player.identity.rank = 1;
        for (CUnit& officer : officers) officer.identity = player.identity;
    }

    void TearDown() override {
        // The pad state is global, so a button left pressed would reach the next test.
        GetPadState(0).pressed = 0;
        ReleaseGameSystemManager();
        CUnitBattleFixture::TearDown();
        models.reset();
    }

    // `n` officers in the player's list, the special started and its motion past the point of the copies.
    void Begin(std::int32_t n) {
        SOfficerBlock& block = battle->officerBlocks[0];
        block.count = static_cast<std::uint8_t>(n);
        for (std::int32_t i = 0; i < n; ++i) block.officers[i] = &officers[i];
        special.Start(&player);
        player.model.motionState.frame = 1.15f;
        // Both times are zero, so the step creates the copies without using up any of timeLeft,
        // and tests can compare it with the full duration.
        special.Step(0.0f, 0.0f, &player, nullptr);
    }

    std::int32_t OfficerCopies() const {
        std::int32_t count = 0;
        for (CUnit* copy : special.officerCopies[0]) count += copy != nullptr ? 1 : 0;
        return count;
    }

    CGroupSpecial special;
    CUnit player;
    CUnit officers[8];
    // The copies' models, whose halves carry the views' draw bits.
    CFailingAllocator modelHeap{2 << 20};
    // Declared after modelHeap, which it is built on, so it is destroyed first.
    std::unique_ptr<CInstanceOnlyDrawManager> models;
};

TEST_F(GroupSpecialTest, DurationAndIntervalFollowTheOfficerCount) {
    const struct {
        std::int32_t officers;
        float duration, interval;
    } cases[] = {{7, 2.333f, 0.3333f}, {6, 2.0f, 0.3333f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.officers);
        // The cases share one special, so each begins from a reset one. Begin leaves slots past n
        // as they were, so in the second case the officer count has to limit the copies to six.
        special.Reset();
        Begin(c.officers);
        EXPECT_EQ(special.state[0], CGroupSpecial::kRunning);
        EXPECT_EQ(GetProgressRecord()->hudMode, 7u);
        EXPECT_EQ(special.begun[0], 1);
        // The tolerance is tight enough to tell 2.333 from 7/3, which is 0.00033 larger. The
        // interval is the duration shared among the officers: 2.333 / 7 and 2.0 / 6 both give
        // 0.3333.
        EXPECT_NEAR(special.timeLeft[0], c.duration, 1e-4f);
        EXPECT_NEAR(special.switchInterval[0], c.interval, 1e-4f);
        ASSERT_NE(special.copyOfPlayer[0], nullptr);
        EXPECT_EQ(OfficerCopies(), c.officers);
        EXPECT_TRUE(GetCloseUpView(0)->Has(CCloseUpView::kRequested));
        EXPECT_EQ(GetCloseUpView(1)->unit, special.officerCopies[0][0]);
        // The player's copy carries the first view's draw bit, the third officer copy not the second's.
        EXPECT_NE(special.copyOfPlayer[0]->model.CurrentHalf().flags & 0x4000, 0u);
        // Copy 1 already carries the second view's bit while that view still shows copy 0.
        EXPECT_NE(special.officerCopies[0][1]->model.CurrentHalf().flags & 0x40000, 0u);
        EXPECT_EQ(special.officerCopies[0][2]->model.CurrentHalf().flags & 0x40000, 0u);
        special.Abort(&player);
        EXPECT_EQ(special.state[0], CGroupSpecial::kIdle);
        EXPECT_EQ(GetProgressRecord()->hudMode, 0u);
        EXPECT_EQ(special.copyOfPlayer[0], nullptr);
        EXPECT_EQ(OfficerCopies(), 0);
    }
}

TEST_F(GroupSpecialTest, ABusyCloseUpViewRefusesTheCopiesOnce) {
    special.Start(&player);
    // One busy view is enough to refuse the copies for both. The attempt still sets begun, so the
    // second Step, at the same motion frame and with the view free again, does not try once more.
    GetCloseUpView(1)->flags |= CCloseUpView::kActive;
    player.model.motionState.frame = 1.15f;
    special.Step(0.0f, 0.0f, &player, nullptr);
    EXPECT_EQ(special.begun[0], 1);
    EXPECT_EQ(special.copyOfPlayer[0], nullptr);
    EXPECT_LT(special.timeLeft[0], 0.0f);
    GetCloseUpView(1)->flags = 0;
    special.Step(0.0f, 0.0f, &player, nullptr);
    EXPECT_EQ(special.copyOfPlayer[0], nullptr);
}

TEST_F(GroupSpecialTest, HighRankShowsOnlyThePlayersCopy) {
    player.identity.rank = 6;
    Begin(3);
    EXPECT_EQ(special.state[0], CGroupSpecial::kRunningHighRank);
    ASSERT_NE(special.copyOfPlayer[0], nullptr);
    EXPECT_EQ(OfficerCopies(), 0);
    EXPECT_FLOAT_EQ(special.timeLeft[0], 2.0f);
    // The interval equals the whole duration, in contrast to the split among officers at the lower
    // rank.
    EXPECT_FLOAT_EQ(special.switchInterval[0], 2.0f);
}

// The second view switches to the next officer copy each interval; the cut button ends the sequence.
TEST_F(GroupSpecialTest, SwitchesCopiesAndTheCutButtonEndsIt) {
    Begin(4);
    // Begin leaves the view requested; the active flag is set by hand so that the last check has
    // something to see cleared.
    GetCloseUpView(0)->flags |= CCloseUpView::kActive;
    special.Step(0.0f, 0.5f, &player, nullptr);
    EXPECT_EQ(special.shownCopy[0], 1);
    // The next copy is handed to the view as its pending unit.
    EXPECT_EQ(GetCloseUpView(1)->pendingUnit, special.officerCopies[0][1]);
    EXPECT_FLOAT_EQ(special.sinceSwitch[0], 0.0f);
    GetPadState(0).pressed = CGroupSpecial::kCutButton;
    // No time passes in this step, so timeLeft can only turn negative because of the button.
    special.Step(0.0f, 0.0f, &player, nullptr);
    EXPECT_LT(special.timeLeft[0], 0.0f);
    EXPECT_FALSE(GetCloseUpView(0)->Has(CCloseUpView::kActive));
}

}  // namespace
