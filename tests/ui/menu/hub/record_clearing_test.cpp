/*
 * Fills a short record and a stage view's counters with nonzero values, clears them and checks
 * that they read 0.
 */
#include "ui/menu/hub/record_clearing.h"

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/stage/stage_manager.h"

namespace {

TEST(RecordClearingTest, ShortRecordIsZeroedAndHandedBack) {
    // No field starts at 0, so one that was skipped would show.
    SPlayerShortRecord record = {{1, -2, 3, 0x7FFFFFFF}, 0xFFFF};
    EXPECT_EQ(ClearShortRecord(&record), &record);
    for (std::int32_t word : record.words) EXPECT_EQ(word, 0);
    EXPECT_EQ(record.shortWord, 0);
}

TEST(RecordClearingTest, ViewSceneCountersAreZeroed) {
    CStageView view;
    view.drawCounter = 77;
    // Set by hand so the check does not depend on the view's initial values.
    for (std::int32_t& word : view.stateWords) word = -5;
    ClearViewSceneCounters(&view);
    EXPECT_EQ(view.drawCounter, 0);
    for (std::int32_t word : view.stateWords) EXPECT_EQ(word, 0);
}

}  // namespace
