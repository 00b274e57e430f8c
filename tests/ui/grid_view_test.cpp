/*
 * Checks how a grid view moves its cursor and scrolls, what it draws, how it counts rows and
 * places items, and how a paged one changes page. Two small subclasses answer the view's questions
 * about its shape; one of them also records the draw calls. A typical test calls Create, then
 * writes the cursor, top row or geometry straight into the public fields, acts on the grid,
 * compares the fields and ends with Destroy. Button input goes through the fixture's Press, whose
 * result is the list of sounds which that press caused.
 */
#include "ui/grid_view.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "tests/ui/menu_cursor_fixture.h"

namespace {

constexpr std::int32_t kMoveSound = 3;
// No grid here is given this number, unlike kMoveSound, so it has to match the sound the paged
// view itself plays on a page switch.
constexpr std::int32_t kPageSound = 57;
using Sounds = std::vector<std::int32_t>;

// A grid of a given shape that records what it is asked to draw.
class CTestGrid final : public CGridView {
public:
    CTestGrid(std::int32_t items, std::int32_t columnCount, std::int32_t visible)
        : items(items), columnCount(columnCount), visible(visible) {
        // moveSound belongs to the base class, so it can't go in the initialiser list above.
        moveSound = kMoveSound;
    }

    // The markers are negative because cell numbers start at 0. One shared vector for the four
    // hooks lets a test compare the order of the calls as well as their arguments.
    void DrawBackground(std::int32_t /*drawLayer*/) override { drawn.push_back(-1); }
    void DrawCell(std::int32_t /*drawLayer*/, std::int32_t cell) override { drawn.push_back(cell); }
    void DrawForeground(std::int32_t /*drawLayer*/) override { drawn.push_back(-2); }
    void DrawTop(std::int32_t /*drawLayer*/) override { drawn.push_back(-3); }
    std::int32_t GetItemCount() override { return items; }
    std::int32_t GetVisibleRows() override { return visible; }
    std::int32_t GetColumns() override { return columnCount; }

    std::int32_t items;
    std::int32_t columnCount;
    std::int32_t visible;
    // Background -1, cells, foreground -2, top -3.
    std::vector<std::int32_t> drawn;
};

class GridViewTest : public CMenuCursorFixture {};

TEST_F(GridViewTest, PadSequencesMoveTheCursorAndTheTopRowWithTheMoveSound) {
    struct SCase {
        const char* name;
        std::int32_t items;
        std::int32_t columns;
        std::int32_t visible;
        std::int32_t cursor;
        std::int32_t top;
        // Sent one after another to the same grid, so a second press starts from the cursor and
        // top row the first one left.
        std::vector<std::uint32_t> presses;
        // A move past the last item lands on the last item: down from 7 in 4 columns would be 11,
        // which is held to 9. Wrapping up from 3 into the last row gives the same 11 and the same
        // 9.
        std::int32_t wantCursor;
        // A single step scrolls just far enough to show the cursor's row: item 9 is in row 2, so
        // with two rows in view the top becomes 1. A page moves the top by the visible rows, held
        // to the last full view: with five rows and two in view, two pages down give 2 and then 3,
        // not 4.
        std::int32_t wantTop;
        // Of the last press.
        Sounds wantSounds;
    };
    // 10 items in 4 columns: rows of 4, 4 and 2; 20 items: five full rows.
    const SCase cases[] = {
        {"down from 5 to 9", 10, 4, 2, 5, 0, {kPadLD}, 9, 1, {kMoveSound}},
        {"down from 7: the short last row sends it to 9", 10, 4, 2, 7, 0, {kPadLD}, 9, 1, {kMoveSound}},
        {"down from 1 keeps the top", 10, 4, 2, 1, 0, {kPadLD}, 5, 0, {kMoveSound}},
        {"down from the last row wraps to row 0", 10, 4, 2, 9, 1, {kPadLD}, 1, 0, {kMoveSound}},
        {"up from 3 wraps into the short row", 10, 4, 2, 3, 0, {kPadLU}, 9, 1, {kMoveSound}},
        {"up from 9 scrolls back", 10, 4, 2, 9, 1, {kPadLU, kPadLU}, 1, 0, {kMoveSound}},
        {"right from the last wraps to 0", 10, 4, 2, 9, 1, {kPadLR}, 0, 0, {kMoveSound}},
        {"left from 0 wraps to the last", 10, 4, 2, 0, 0, {kPadLL}, 9, 1, {kMoveSound}},
        {"right along a row crosses to the next", 10, 4, 2, 3, 0, {kPadLR}, 4, 0, {kMoveSound}},
        {"page down from row 0 of 5 moves two rows", 20, 4, 2, 1, 0, {kPadR2}, 9, 2, {kMoveSound}},
        {"page down twice reaches the last row", 20, 4, 2, 1, 0, {kPadR2, kPadR2}, 17, 3, {kMoveSound}},
        {"page down on the last row does nothing", 20, 4, 2, 17, 3, {kPadR2}, 17, 3, {}},
        {"page up from the last row", 20, 4, 2, 17, 3, {kPadL2}, 9, 1, {kMoveSound}},
        {"page down into a short row takes the last item",
         10,
         4,
         1,
         3,
         0,
         {kPadR2, kPadR2},
         9,
         2,
         {kMoveSound}},
        {"one item stays put silently", 1, 4, 2, 0, 0, {kPadLR}, 0, 0, {}},
        {"no buttons, no move", 10, 4, 2, 5, 0, {0}, 5, 0, {}},
        {"an empty grid does not move", 0, 4, 2, 0, 0, {kPadLR}, 0, 0, {}},
        {"a grid without columns does not move", 10, 0, 2, 0, 0, {kPadLD}, 0, 0, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestGrid grid(c.items, c.columns, c.visible);
        ASSERT_EQ(grid.Create(), 1);
        // Written after Create, so nothing Create sets up can replace the starting position of the
        // case.
        grid.cursor = c.cursor;
        grid.topRow = c.top;
        Sounds sounds;
        // Each press overwrites the sounds of the one before, so in a case with two presses the
        // first may play anything without failing the test.
        for (const std::uint32_t buttons : c.presses) sounds = Press(grid, buttons);
        EXPECT_EQ(grid.cursor, c.wantCursor);
        EXPECT_EQ(grid.topRow, c.wantTop);
        EXPECT_EQ(sounds, c.wantSounds);
        grid.Destroy();
    }
}

TEST_F(GridViewTest, ALockedGridDoesNotMove) {
    CTestGrid grid(10, 4, 2);
    ASSERT_EQ(grid.Create(), 1);
    // Or-ed in, to keep the flags the grid already has. Unlocked, the same press would take the
    // cursor from 0 to 1 and play the move sound.
    grid.flags |= CMenuWindow::kFlagLocked;
    EXPECT_EQ(Press(grid, kPadLR), Sounds{});
    EXPECT_EQ(grid.cursor, 0);
    grid.Destroy();
}

TEST_F(GridViewTest, DrawsTheCellsOfTheVisibleRows) {
    struct SCase {
        const char* name;
        std::int32_t items;
        std::int32_t columns;
        std::int32_t visible;
        std::int32_t top;
        // DrawCell gets the position within the view, not the item number. With 10 items in 4
        // columns and top row 1, items 4 to 9 are in view and arrive as cells 0 to 5. Having no
        // items suppresses the background and the other layers too, whereas having no columns
        // still draws those.
        std::vector<std::int32_t> want;
    };
    const SCase cases[] = {
        {"an empty grid draws nothing", 0, 4, 2, 0, {}},
        {"the first two rows", 10, 4, 2, 0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, -2, -3}},
        {"the short last row in view", 10, 4, 2, 1, {-1, 0, 1, 2, 3, 4, 5, -2, -3}},
        {"more visible rows than rows", 5, 4, 3, 0, {-1, 0, 1, 2, 3, 4, -2, -3}},
        {"without columns only the frame", 10, 0, 2, 0, {-1, -2, -3}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestGrid grid(c.items, c.columns, c.visible);
        ASSERT_EQ(grid.Create(), 1);
        grid.topRow = c.top;
        // The layer number has no effect on the result, as the recording hooks ignore it.
        grid.OnDraw(5);
        EXPECT_EQ(grid.drawn, c.want);
        grid.Destroy();
    }
}

TEST_F(GridViewTest, RowsCountAPartialRow) {
    struct SCase {
        std::int32_t items;
        std::int32_t columns;
        std::int32_t lastRow;
        std::int32_t rowCount;
    };
    // The last row is an index and the row count is one more: 10 items in 4 columns put item 9 in
    // row 9 / 4 = 2, which makes 3 rows. The case of 8 items guards the exact multiple, where no
    // empty third row may be counted.
    const SCase cases[] = {{10, 4, 2, 3}, {8, 4, 1, 2}, {1, 4, 0, 1}, {4, 1, 3, 4}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items in " << c.columns << " columns");
        // The two visible rows must not limit either result; the case of 4 items in 1 column
        // expects 4 rows.
        CTestGrid grid(c.items, c.columns, 2);
        ASSERT_EQ(grid.Create(), 1);
        EXPECT_EQ(grid.LastRow(), c.lastRow);
        EXPECT_EQ(grid.RowCount(), c.rowCount);
        grid.Destroy();
    }
}

TEST_F(GridViewTest, ItemRectsStepByCellsWithinTheVisibleRows) {
    // 10 items in 4 columns, 2 rows in view, cells 72 by 92, the grid at (100, 50) sized 288 by 184.
    CTestGrid grid(10, 4, 2);
    ASSERT_EQ(grid.Create(), 1);
    grid.x = 100;
    grid.y = 50;
    grid.width = 288;
    grid.height = 184;
    grid.cellWidth = 72;
    grid.cellHeight = 92;
    struct SCase {
        std::int32_t item;
        SWindowRect want;
    };
    // Item 7 is in column 3 of row 1, so its corner is at 100 + 3 * 72 = 316 and 50 + 92 = 142.
    // Item 8 would begin row 2, below the two rows in view.
    const SCase cases[] = {
        {0, {100, 50, 72, 92}},
        {3, {316, 50, 72, 92}},
        {5, {172, 142, 72, 92}},
        {7, {316, 142, 72, 92}},
        // Outside the 8 visible cells: the grid's own rectangle.
        {8, {100, 50, 288, 184}},
        {-1, {100, 50, 288, 184}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item);
        const SWindowRect rect = grid.GetItemRect(c.item);
        EXPECT_EQ(rect.x, c.want.x);
        EXPECT_EQ(rect.y, c.want.y);
        EXPECT_EQ(rect.width, c.want.width);
        EXPECT_EQ(rect.height, c.want.height);
    }
    grid.Destroy();
}

TEST_F(GridViewTest, AGridWithoutColumnsGivesItsOwnRectangle) {
    CTestGrid grid(0, 0, 3);
    ASSERT_EQ(grid.Create(), 1);
    grid.x = 8;
    grid.width = 40;
    // Differs from the grid's width, so the result shows which of the two was used. With 0 columns
    // an item can't be split into row and column by division.
    grid.cellWidth = 10;
    const SWindowRect rect = grid.GetItemRect(0);
    EXPECT_EQ(rect.x, 8);
    EXPECT_EQ(rect.width, 40);
    grid.Destroy();
}

// Pages of (items, columns, visible rows).
class CTestPagedGrid final : public CPagedGridView {
public:
    struct SPage {
        std::int32_t items;
        std::int32_t columns;
        std::int32_t visible;
    };

    // The list is taken by value and moved into the member, so a test can pass a braced list
    // without keeping it alive.
    explicit CTestPagedGrid(std::vector<SPage> pages) : pages(std::move(pages)) { moveSound = kMoveSound; }

    void DrawBackground(std::int32_t /*drawLayer*/) override {}
    void DrawCell(std::int32_t /*drawLayer*/, std::int32_t /*cell*/) override {}
    void DrawForeground(std::int32_t /*drawLayer*/) override {}
    // The shape getters look up the current page on each call. The view's own copies in itemCount,
    // columns and visibleRows therefore go stale when currentPage changes, until they are read
    // again.
    std::int32_t GetItemCount() override { return Page().items; }
    std::int32_t GetVisibleRows() override { return Page().visible; }
    std::int32_t GetColumns() override { return Page().columns; }
    std::int32_t GetPageCount() override { return static_cast<std::int32_t>(pages.size()); }

    std::vector<SPage> pages;

private:
    // With no pages currentPage is still 0, which would index past the end of the empty vector, so
    // an all-zero shape is returned instead.
    SPage Page() const { return pages.empty() ? SPage{0, 0, 0} : pages[currentPage]; }
};

TEST_F(GridViewTest, PageSwitchesReadThePageAndResetTheCursor) {
    struct SCase {
        const char* name;
        std::int32_t page;
        std::uint32_t buttons;
        // Decides what happens at either end of the pages: with 1, R1 on page 1 of two goes to
        // page 0; with 0, L1 on page 0 is refused without a sound.
        std::int32_t wrap;
        std::int32_t wantPage;
        std::int32_t wantItems;
        std::int32_t wantColumns;
        std::int32_t wantCursor;
        Sounds wantSounds;
    };
    const SCase cases[] = {
        {"R1 to the next page", 0, kPadR1, 1, 1, 6, 3, 0, {kPageSound}},
        {"R1 on the last page wraps", 1, kPadR1, 1, 0, 10, 4, 0, {kPageSound}},
        {"L1 on page 0 without wrap stays", 0, kPadL1, 0, 0, 10, 4, 5, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPagedGrid grid({{10, 4, 2}, {6, 3, 1}});
        ASSERT_EQ(grid.Create(), 1);
        EXPECT_EQ(grid.pageCount, 2);
        grid.pageWrap = c.wrap;
        grid.currentPage = c.page;
        // Writing currentPage by hand bypasses the page switch, so the copies of the shape are
        // brought in line with the starting page here.
        grid.itemCount = grid.GetItemCount();
        grid.columns = grid.GetColumns();
        grid.visibleRows = grid.GetVisibleRows();
        // The remainder keeps the cursor inside the page. It is 5 for both 10 and 6 items, and
        // being non-zero it makes a reset to 0 visible.
        grid.cursor = 5 % grid.itemCount;
        grid.topRow = 1;
        EXPECT_EQ(Press(grid, c.buttons), c.wantSounds);
        EXPECT_EQ(grid.currentPage, c.wantPage);
        EXPECT_EQ(grid.itemCount, c.wantItems);
        EXPECT_EQ(grid.columns, c.wantColumns);
        EXPECT_EQ(grid.cursor, c.wantCursor);
        // A switch resets the top row along with the cursor. An expected cursor of 0 thus marks
        // the cases that switch, and the refused one must keep the top row of 1 set above.
        EXPECT_EQ(grid.topRow, c.wantCursor == 0 ? 0 : 1);
        grid.Destroy();
    }
}

TEST_F(GridViewTest, APagedGridWithoutPagesIgnoresThePageButtons) {
    CTestPagedGrid grid({});
    ASSERT_EQ(grid.Create(), 1);
    // Create has to succeed with zero pages, and the press must neither play the page sound nor
    // move currentPage off 0.
    EXPECT_EQ(Press(grid, kPadR1), Sounds{});
    EXPECT_EQ(grid.currentPage, 0);
    grid.Destroy();
}

}  // namespace
