/*
 * Checks screen 12, where confirm moves the focus from a list of met companions to the rows of the
 * selected one and cancel moves it back. The fixture sets all points to zero, so a test lists just
 * the companions it gives points before entering the screen. A change of focus starts a pointer
 * flight timed by focusTimer, which one test follows frame by frame through a reversal.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/menu/screens/companion_screen.h"

namespace {

constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;

// Screen 12 over the sample tables, entered from the collection's top screen.
class CompanionScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        for (auto& key : record->collections.keys) key.points = 0;
        Register({51, 12});
    }
    CCompanionScreen* Screen() { return dynamic_cast<CCompanionScreen*>(manager->GetScreen(12)); }
};

TEST_F(CompanionScreenTest, WithNobodyMetThereIsNoPointerButConfirmStillMovesTheFocus) {
    Enter(51);
    Enter(12);
    CCompanionScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->listWindow.GetSelected(), kNoCompanion);
    EXPECT_EQ(screen->infoWindow.companionIndex, kNoCompanion);
    SWindowRect first;
    SWindowRect second;
    EXPECT_FALSE(screen->GetPointerRects(&first, &second));
    Step(kConfirm);
    EXPECT_EQ(screen->focus, 1);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    EXPECT_EQ(screen->rowsWindow.rowCount, 0);
}

TEST_F(CompanionScreenTest, ThePointerFliesAndReversesFromWhereItIs) {
    // 1,500 points are tier 1 and 7,000 are tier 4. Higher tiers come first, so companion 9 is
    // listed above companion 2.
    record->collections.keys[2].points = 1500;
    record->collections.keys[9].points = 7000;
    Enter(51);
    Enter(12);
    CCompanionScreen* screen = Screen();
    ASSERT_NE(screen, nullptr);
    Step();
    // Tier 4 first: companion 9 under the cursor, its rows shown.
    EXPECT_EQ(screen->infoWindow.companionIndex, 9);
    EXPECT_EQ(screen->rowsWindow.companionIndex, 9);
    // Kept as the resting place: the pointer must be on it now and again after the flight out and
    // back.
    SWindowRect listCursor;
    ASSERT_TRUE(screen->listWindow.list.GetCursorRect(&listCursor));
    SWindowRect first;
    SWindowRect second;
    ASSERT_TRUE(screen->GetPointerRects(&first, &second));
    EXPECT_EQ(first.x, listCursor.x);
    EXPECT_EQ(first.y, listCursor.y);
    Step(kConfirm);
    EXPECT_EQ(screen->focus, 1);
    // The flight started at 0 and took the frame's step.
    EXPECT_FLOAT_EQ(screen->focusTimer, 1.0f);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_FLOAT_EQ(screen->focusTimer, 6.0f);
    // Turning back mirrors the timer instead of restarting it. With 6 of 18 frames flown, the way
    // back starts at 12, so the pointer continues from where it is; a restart at 0 would make it
    // jump to the far end.
    Step(kCancel);
    EXPECT_EQ(screen->focus, 0);
    EXPECT_FLOAT_EQ(screen->focusTimer, 13.0f) << "18 - 6, then the frame's step";
    // Ten more frames would take 13 to 23, so the timer has to stop at kFocusFrames.
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_FLOAT_EQ(screen->focusTimer, CCompanionScreen::kFocusFrames);
    ASSERT_TRUE(screen->GetPointerRects(&first, &second));
    EXPECT_EQ(first.x, listCursor.x);
    // The list has the input again: down to tier 1, companion 2.
    Step(kPadLD);
    EXPECT_EQ(screen->infoWindow.companionIndex, 2);
}

TEST_F(CompanionScreenTest, CancelInTheListLeaves) {
    Enter(51);
    Enter(12);
    // The focus starts in the list, so one cancel leaves the screen; from the rows it would only
    // bring the focus back.
    Step(kCancel);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 51);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundCancel});
}

}  // namespace
