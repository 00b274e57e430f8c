/*
 * Drives the topic list view through its item texts and cursor, with topic names linked into the
 * shared text table and buttons set in the pad states. Tables must be started before a list is
 * created.
 */
#include "ui/battle/topic_list_view.h"

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"

namespace {

class TopicListViewTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(false);
    }
    void TearDown() override {
        // This clears pad 0 only; the test zeroes pad 1 itself after using it.
        GetPadState(0).Clear();
        ReleaseTables();
        CUiFixture::TearDown();
    }
};

TEST_F(TopicListViewTest, SixteenTopicsNamedFromEntryName100) {
    LinkTableText(1, 0, 100, "first topic");
    LinkTableText(1, 0, 115, "last topic");
    CTopicListView list;
    ASSERT_EQ(list.Create(), 1);
    EXPECT_EQ(list.rows, 16);
    EXPECT_STREQ(list.GetItemText(0), "first topic");
    EXPECT_STREQ(list.GetItemText(15), "last topic");
    EXPECT_STREQ(list.GetItemText(16), "");
    EXPECT_STREQ(list.GetItemText(-1), "");

    // Up from the first topic wraps to the last, in the list's player's hands only.
    list.player = 1;
    GetPadState(0).pressed = kPadLU;
    list.Update(1.0f);
    EXPECT_EQ(list.cursor, 0);
    GetPadState(0).pressed = 0;
    GetPadState(1).pressed = kPadLU;
    list.Update(1.0f);
    GetPadState(1).pressed = 0;
    // One step up from row 0 lands on row 15, and the window scrolls so that this row is its last
    // visible line.
    EXPECT_EQ(list.cursor, 15);
    EXPECT_EQ(list.topRow, 16 - CTopicListView::kVisible);
    list.Destroy();
}

}  // namespace
