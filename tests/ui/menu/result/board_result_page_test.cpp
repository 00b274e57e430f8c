/*
 * Runs the result page that shows which board cells a battle changed: it stamps the new cells,
 * raises the percent and waits for a confirm before the next board. A board has nine cells, held
 * once in `before` and once in the live record, and the page works from the difference. SetCells
 * has to run before Boards(), because the first board is already chosen when the page opens. From
 * there RunUntil steps frame by frame to a sub-state, and Press(kConfirm) returns 1 when the page
 * is finished.
 */
#include "ui/menu/result/board_result_page.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "tests/ui/menu/result/result_page_fixture.h"

namespace {

// Boards with their cells before the battle (in `before`) and after it (in the live record).
class BoardResultPageTest : public CResultPageFixture {
protected:
    void SetUp() override {
        CResultPageFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the lines below could use a record that was not set up.
        if (HasFatalFailure()) return;
        std::memset(before, 0, sizeof(before));
        std::memset(record->contentFlags.conditionGroups, 0, sizeof(record->contentFlags.conditionGroups));
    }
    void BindRecords() override { page->boardsBefore = before; }
    void SetCells(std::int32_t board, std::vector<std::int32_t> was, std::vector<std::int32_t> now) {
        // The two records mark a cell with different nonzero values, 1 and 2. Cells listed in both
        // do not count as changed: the first test stamps 5 and passes over 0, 1 and 2.
        for (const std::int32_t c : was) before[board][c] = 1;
        for (const std::int32_t c : now) record->contentFlags.conditionGroups[board][c] = 2;
    }
    CBoardResultPage* Boards(std::int32_t passed = 0) {
        return Open<CBoardResultPage>(CMenuPageScreen::kCompletion, {passed});
    }
    // Frames until the page reaches the sub-state (at most 400); the frames taken.
    int RunUntil(CBoardResultPage* boards, std::int32_t subState) {
        int frames = 0;
        // The limit ends the loop if the sub-state is not reached, so a test fails at its next
        // expectation and does not hang.
        while (boards->subState != subState && frames < 400) {
            Press();
            ++frames;
        }
        return frames;
    }

    std::uint8_t before[30][9] = {};
};

TEST_F(BoardResultPageTest, ASingleChangedCellIsStampedAndRaisesThePercent) {
    SetCells(4, {0, 1, 2}, {0, 1, 2, 5});
    CBoardResultPage* boards = Boards();
    ASSERT_NE(boards, nullptr);
    EXPECT_EQ(boards->board, 4);
    EXPECT_EQ(boards->subState, CBoardResultPage::kStarting);
    RunUntil(boards, CBoardResultPage::kLanding);
    EXPECT_EQ(boards->cell, 5) << "cells 0..4 are passed";
    // Taking the sounds also empties the log, so the next call covers just the frames after the
    // landing.
    std::vector<std::int32_t> sounds = TakeSounds();
    EXPECT_EQ(Count(sounds, 85), 1);
    RunUntil(boards, CBoardResultPage::kWaiting);
    // The percent is the share of nine cells, cut to a whole number: 3 cells give 33, 4 give 44.
    EXPECT_EQ(boards->shownPercent, 44);
    EXPECT_EQ(boards->percentBefore, 33);
    sounds = TakeSounds();
    EXPECT_EQ(Count(sounds, 29), 1);
    EXPECT_EQ(Count(sounds, 10), 0) << "33 -> 44 crosses no threshold: the page waits right after the stamp";
    boards->Draw(5);
    EXPECT_EQ(Press(kConfirm), 1);
}

// 22 -> 55 %: after the stamps, 12 frames, then 25 %, 30 frames later 50 % with sound 10, and 30 frames later
// the page waits with sound 10 again.
TEST_F(BoardResultPageTest, ThePercentStepsThroughTheThresholdsItCrossed) {
    SetCells(2, {0, 1}, {0, 1, 2, 3, 4});
    CBoardResultPage* boards = Boards();
    ASSERT_NE(boards, nullptr);
    RunUntil(boards, CBoardResultPage::kPausing);
    EXPECT_EQ(boards->shownPercent, 22);
    TakeSounds();
    std::vector<std::int32_t> shown;
    std::vector<std::int32_t> stepSounds;
    // Records a percent when it differs from the last one, so `shown` keeps the distinct values in
    // order. It ends on the threshold 50, although five cells make 55.
    for (int frame = 0; frame < 12 + 90 && boards->subState != CBoardResultPage::kWaiting; ++frame) {
        Press();
        if (shown.empty() || shown.back() != boards->shownPercent) shown.push_back(boards->shownPercent);
        if (Count(TakeSounds(), 10) != 0) stepSounds.push_back(frame);
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{22, 25, 50}));
    EXPECT_EQ(boards->subState, CBoardResultPage::kWaiting);
    EXPECT_EQ(stepSounds.size(), 2u);
    boards->Draw(5);
}

// A special board stamps cell 8 and steps only to 100; each board shown takes its own special flag, whatever
// board the state passed in.
TEST_F(BoardResultPageTest, ASpecialBoardStampsItsLastCellAndKnowsOnlyTheFullThreshold) {
    // An ordinary board changes too, so the page opens on board 3 and has to work out the special
    // flag afresh when it moves on to 24.
    SetCells(3, {}, {1});
    SetCells(24, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    CBoardResultPage* boards = Boards(24);
    ASSERT_NE(boards, nullptr);
    EXPECT_EQ(boards->board, 3);
    EXPECT_FALSE(boards->special);
    RunUntil(boards, CBoardResultPage::kWaiting);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(boards->board, 24);
    EXPECT_TRUE(boards->special);
    RunUntil(boards, CBoardResultPage::kStamping);
    EXPECT_EQ(boards->cell, 8);
    EXPECT_EQ(boards->NextThreshold(88, 100), 100);
    // -1 means no threshold lies in the range; an ordinary board would have stopped at 25.
    EXPECT_EQ(boards->NextThreshold(0, 99), -1);
    RunUntil(boards, CBoardResultPage::kWaiting);
    EXPECT_EQ(boards->shownPercent, 100);
    EXPECT_EQ(Press(kConfirm), 1);
}

TEST_F(BoardResultPageTest, ConfirmDuringAStampSkipsOnlyThatBoardsStamps) {
    SetCells(5, {}, {0, 4, 7});
    SetCells(6, {}, {2});
    CBoardResultPage* boards = Boards();
    ASSERT_NE(boards, nullptr);
    RunUntil(boards, CBoardResultPage::kStamping);
    TakeSounds();
    EXPECT_EQ(Press(kConfirm), 0);
    // The confirm jumps past cell 4 to the last changed cell, and sound 29 plays once for the
    // whole group.
    EXPECT_EQ(boards->cell, 7);
    EXPECT_EQ(boards->subState, CBoardResultPage::kSeeking);
    EXPECT_EQ(Count(TakeSounds(), 29), 1);
    RunUntil(boards, CBoardResultPage::kWaiting);
    EXPECT_EQ(Press(kConfirm), 0);
    EXPECT_EQ(boards->board, 6);
    RunUntil(boards, CBoardResultPage::kLanding);
    EXPECT_EQ(boards->cell, 2) << "the next board stamps its own cells";
}

TEST_F(BoardResultPageTest, NoChangedBoardWaitsForTheConfirmThatEndsThePage) {
    // Both records are still zeroed from SetUp, so no board differs and the page opens in its
    // waiting state.
    CBoardResultPage* boards = Boards(7);
    ASSERT_NE(boards, nullptr);
    EXPECT_EQ(boards->subState, CBoardResultPage::kWaiting);
    boards->Draw(5);
    EXPECT_EQ(Press(), 0);
    EXPECT_EQ(Press(kConfirm), 1);
}

}  // namespace
