/*
 * Checks the paged window of a character's growth: which pages a layout shows, how the cursor
 * moves between slots and pages, how the view scrolls after it, and how long the flash and pulse
 * run. Each test builds its window through one helper, which first sets up the character's special
 * entries in the parameter database. The tests then call the window's methods directly instead of
 * running it under the screen manager, so each frame is one explicit call with a step of 1.0.
 */
#include "ui/menu/screens/paged_row_list_window.h"

#include <gtest/gtest.h>

#include "tests/ui/menu/screens/growth_fixture.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"

namespace {

constexpr std::uint32_t kEntryRow = 37;

class PagedRowListWindowTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        character = record->GetCharacterRecordOfEntry(kEntryRow);
        ASSERT_NE(character, nullptr);
    }
    void TearDown() override {
        // The window has to go before the base teardown, which shuts the UI down and compares the
        // pool's byte count. It is still null if the setup failed.
        if (window != nullptr) {
            window->Destroy();
            DeleteUiObject(window);
        }
        CMenuScreenFixture::TearDown();
    }
    // Overwrites the window pointer without freeing the old window, so a test that calls this
    // again must destroy the earlier one first, as the loop over the layouts does.
    CPagedRowListWindow& Make(std::int32_t specials, std::int32_t layout) {
        SGrowthFixture::Apply(*GetParamDatabase(), character->GetCharacter(), specials);
        window = NewUiObject<CPagedRowListWindow>();
        // EXPECT instead of ASSERT, because a fatal assertion can only return from a void
        // function.
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(window->Create(), 1);
        window->SetProgress(*character);
        window->SetLayoutType(layout);
        return *window;
    }

    CCharacterProgress* character = nullptr;
    CPagedRowListWindow* window = nullptr;
};

// Each layout shows its pages; pages 6 and 7 also need the character's first and second special entry.
TEST_F(PagedRowListWindowTest, LayoutsAndSpecialEntriesChooseTheVisiblePages) {
    struct SCase {
        std::int32_t layout;
        std::int32_t specials;
        std::uint32_t visible;
    };
    // Bit k stands for page k. Layout 0 without special entries gives 0x13F, pages 0 to 5 and 8;
    // the first entry adds bit 6 (0x17F) and the second bit 7 (0x1FF).
    const SCase cases[] = {{0, 0, 0x13F}, {0, 1, 0x17F}, {0, 2, 0x1FF}, {1, 2, 0xFF}, {2, 1, 0x160},
                           {3, 2, 0xE0},  {4, 2, 0x1F},  {5, 0, 0x20},  {6, 2, 0x100}};
    for (const SCase& c : cases) {
        CPagedRowListWindow& growth = Make(c.specials, c.layout);
        // The stored mask is the layout's own, whatever the special entries; they are taken into
        // account only when a page is asked whether it is visible.
        EXPECT_EQ(growth.pageMask, CPagedRowListWindow::kLayoutMasks[c.layout]);
        std::uint32_t visible = 0;
        for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount; ++kind)
            if (growth.IsPageVisible(kind)) visible |= 1u << kind;
        EXPECT_EQ(visible, c.visible) << "layout " << c.layout << ", " << c.specials << " special entries";
        window->Destroy();
        DeleteUiObject(window);
    }
}

// Page 8's eight slots stand in two rows of six: down goes six further or to the last slot, up six back; left
// and right wrap within a row.
TEST_F(PagedRowListWindowTest, TheSlotPageMovesInTwoRows) {
    struct SCase {
        std::int32_t from;
        std::uint32_t press;
        std::int32_t to;
    };
    using W = CPagedRowListWindow;
    // Slots 0 to 5 are the upper row, 6 and 7 the lower. Down from 1 reaches 7, while down from 3
    // would be 9 and stops at 7. Left from 6 wraps to 7, as the lower row has only two slots.
    const SCase cases[] = {{1, W::kDown, 7}, {3, W::kDown, 7}, {7, W::kUp, 1},   {6, W::kUp, 0},
                           {0, W::kLeft, 5}, {6, W::kLeft, 7}, {5, W::kRight, 0}, {7, W::kRight, 6},
                           {2, W::kRight, 3}, {7, W::kDown, 7}};
    // Layout 6 shows page 8 alone, so no key press can leave for another page.
    CPagedRowListWindow& growth = Make(0, 6);
    ASSERT_EQ(growth.pages[CGrowthPage::kSlotKind]->GetSlotCount(), 8);
    growth.SelectFirstPage();
    ASSERT_EQ(growth.selectedPage, CGrowthPage::kSlotKind);
    for (const SCase& c : cases) {
        // The cursor is set anew for each case, so no case depends on the one before.
        growth.pages[CGrowthPage::kSlotKind]->slotCursor = c.from;
        growth.Navigate(c.press);
        EXPECT_EQ(growth.selectedPage, CGrowthPage::kSlotKind);
        EXPECT_EQ(growth.pages[CGrowthPage::kSlotKind]->slotCursor, c.to) << "from " << c.from;
    }
}

// Down from the last track page skips the pages without slots; the view follows by 720 pixels at 40 a frame.
TEST_F(PagedRowListWindowTest, LeavingAGroupScrollsTheViewAt40PixelsAFrame) {
    CPagedRowListWindow& growth = Make(1, 0);
    growth.SelectFirstPage();
    ASSERT_EQ(growth.selectedPage, 0);
    EXPECT_TRUE(growth.Navigate(CPagedRowListWindow::kDown));
    EXPECT_EQ(growth.selectedPage, CGrowthPage::kFirstSpecialKind) << "tracks 1 to 4 and the extra page are empty";
    int frames = 0;
    growth.lastPage = growth.selectedPage;
    // The step that arrives still answers true, and the next one false: 720 / 40 = 18 counted
    // frames. The limit of 100 ends the loop if the scroll never stops.
    while (growth.StepScroll(1.0f, false) && frames < 100) {
        ++frames;
        // The view moves down by shifting the pages up, hence the negative offset. The minimum
        // holds the expected value at -720, so running past it fails.
        EXPECT_EQ(growth.pages[0]->scrollY, -40 * std::min(frames, 18));
    }
    EXPECT_EQ(frames, 18);
    EXPECT_EQ(growth.pages[0]->scrollY, -720);
}

// A tier flash lasts 78 frames; a pulse 120, the previous tier showing for its first 60.
TEST_F(PagedRowListWindowTest, FlashAndPulseTimers) {
    // Written before the window is made, so the character already has these values when it is
    // handed over. They put track 0 at tier 1, which leaves tier 0 as the previous one to show.
    character->track0[0][0] = 2;
    character->track0[0][1] = 3;
    CPagedRowListWindow& growth = Make(0, 4);
    CGrowthPage& page = *growth.pages[0];
    ASSERT_EQ(page.GetTrackTier(), 1);
    growth.StartTierFlash(0);
    growth.StartPulse(0);
    // Starts at a value that is no page, so the 0 expected below must have been written by the
    // queries.
    std::int32_t kind = -1;
    // The checks come before the update, so frame n sees the timers after n updates: the flash
    // answers true for frames 0 to 77 and the pulse for 0 to 119.
    for (int frame = 0; frame < 120; ++frame) {
        EXPECT_EQ(growth.IsTierFlashRunning(&kind), frame < 78) << frame;
        EXPECT_EQ(page.GetCurrentTier(), frame < 60 ? 0 : 1) << frame;
        EXPECT_TRUE(growth.IsPulseRunning(&kind));
        EXPECT_EQ(kind, 0);
        // The window starts and reports the timers, but it is the page's update that advances
        // them.
        page.OnUpdate(1.0f);
    }
    EXPECT_FALSE(growth.IsPulseRunning(nullptr));
}

}  // namespace
