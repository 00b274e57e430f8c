/*
 * Drives screen 13 through the menu manager with pad steps and checks its two states: the grid,
 * where the record window previews the companion under the cursor, and the slot state, where that
 * window takes the cursor itself. The fixture clears the flags of each owned record but companion
 * 1's, so index 0 stands for an unmet companion and index 1 for a met one. The tests enter screen
 * 51 first, which gives a cancel out of 13 a screen to return to.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/menu/screens/companion_record_screen.h"

namespace {

constexpr std::int32_t kSoundOpen = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefuse = 5;

// Screen 13 over the sample tables, entered from the collection's top screen, with companion 1 met.
class CompanionRecordScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it is tested here
        // before record is used.
        if (HasFatalFailure()) return;
        for (auto& owned : record->collections.owned) owned.flags = 0;
        record->collections.owned[1].flags = 0x01;
        Register({51, 13});
    }
    // The cast gives null when id 13 holds no screen of this type, so each test asserts the
    // pointer before using it.
    CCompanionRecordScreen* Screen() { return dynamic_cast<CCompanionRecordScreen*>(manager->GetScreen(13)); }
};

TEST_F(CompanionRecordScreenTest, TheRecordFollowsTheCursorOverMetCompanionsAndClearsOverOthers) {
    Enter(51);
    Enter(13);
    CCompanionRecordScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state, CCompanionRecordScreen::kGrid);
    EXPECT_EQ(screen->direct, 0);
    EXPECT_EQ(screen->recordWindow.x, 693);
    EXPECT_EQ(screen->grid.GetCursorCompanion(), 0);
    // The windows are read after a frame without keys, here and after each move below, so they
    // need not follow the cursor in the very frame it moves.
    Step();
    EXPECT_EQ(screen->recordWindow.companionIndex, kNoCompanion) << "companion 0 was never met";
    EXPECT_EQ(screen->detailWindow.entry, 255);
    Step(kPadLR);
    EXPECT_EQ(screen->grid.GetCursorCompanion(), 1);
    Step();
    EXPECT_EQ(screen->recordWindow.companionIndex, 1);
    EXPECT_EQ(screen->recordWindow.cursorMode, 0) << "shown for display only";
    Step(kPadLR);
    Step();
    EXPECT_EQ(screen->recordWindow.companionIndex, kNoCompanion);
}

TEST_F(CompanionRecordScreenTest, OnlyAMetCompanionOpensAndCancelComesBackToTheGridThenLeaves) {
    Enter(51);
    Enter(13);
    CCompanionRecordScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    Step(kConfirm);
    EXPECT_EQ(screen->state, CCompanionRecordScreen::kGrid);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundRefuse});
    Step(kPadLR);
    // Drops the cursor move's sounds so that the next check sees only what confirm plays.
    TakeSounds();
    Step(kConfirm);
    EXPECT_EQ(screen->state, CCompanionRecordScreen::kRecordSlots);
    EXPECT_EQ(screen->recordWindow.companionIndex, 1);
    EXPECT_EQ(screen->recordWindow.cursorMode, 1);
    EXPECT_EQ(screen->recordWindow.x, 95);
    EXPECT_EQ(screen->recordWindow.y, 140);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundOpen});
    // The detail window follows the slot cursor's entry.
    Step();
    EXPECT_EQ(screen->detailWindow.entry, SCompanionRow::SlotEntry(1, 0));
    EXPECT_TRUE(screen->detailWindow.showUnobtained);
    Step(kCancel);
    EXPECT_EQ(screen->state, CCompanionRecordScreen::kGrid);
    EXPECT_EQ(screen->recordWindow.x, 693);
    EXPECT_EQ(manager->CurrentId(), 13);
    Step(kCancel);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 51);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{kSoundBack, kSoundBack}));
}

TEST_F(CompanionRecordScreenTest, TheGridShowsFiveOfItsEightRowsAndScrollsWithTheCursor) {
    Enter(51);
    Enter(13);
    CCompanionRecordScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->grid.itemCount, 64);
    EXPECT_EQ(screen->grid.RowCount(), 8);
    // Six rows down with eight companions to a row is 6 * 8 = 48. With five rows in view, row 6
    // first shows when the top row is 6 - 4 = 2.
    for (int i = 0; i < 6; ++i) Step(kPadLD);
    EXPECT_EQ(screen->grid.GetCursorCompanion(), 48);
    EXPECT_EQ(screen->grid.topRow, 2);
    // Item 9 is column 1 of row 1, one cell of 72 by 92 from the origin. The expected place takes
    // no account of topRow, which is 2 here.
    const SWindowRect cell = screen->grid.GetItemRect(9);
    EXPECT_EQ(cell.x, 108 + 72);
    EXPECT_EQ(cell.y, 145 + 92);
}

TEST_F(CompanionRecordScreenTest, EnteredFromTheBattleResultItOpensOnTheRecordAndCancelLeavesAtOnce) {
    Enter(51);
    // The scene id is global, so it is kept and put back at the end. It has to be 27 before
    // Enter(13), because the opening state is settled on entry.
    const std::int32_t before = GetSceneStateManager().currentId;
    GetSceneStateManager().currentId = 27;
    Enter(13);
    CCompanionRecordScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state, CCompanionRecordScreen::kRecordSlots);
    EXPECT_EQ(screen->direct, 1);
    EXPECT_EQ(screen->recordWindow.x, 95);
    Step(kCancel);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 51);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundBack});
    GetSceneStateManager().currentId = before;
}

}  // namespace
