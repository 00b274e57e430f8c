/*
 * Drives list views with simulated pad presses and draw calls, then checks the cursor, the top
 * row, the sounds and the quads that come out. Small list classes in this file supply row counts,
 * page sizes and texts from fixed answers or constructor arguments, and the plain one also logs
 * the callbacks it receives. A test typically creates a list, writes its fields or calls
 * SetCursor, presses or draws, compares, and destroys the list again. Tests that look at quads
 * load the font and atlas first and read the frame back through Quads(Finish()).
 */
#include "ui/list_view.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "tests/ui/menu_cursor_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/screen_manager.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"

namespace {

// Two distinct ids which the plain test list installs as its own, so that the sounds returned by
// Press tell a row step from a page step.
constexpr std::int32_t kCursorSound = 1;
constexpr std::int32_t kPageSound = 2;
// Not assigned by the lists here: the page switch tests expect a scroll list to hold this value
// once Create has run.
constexpr std::int32_t kPageSwitchSound = 57;
using Sounds = std::vector<std::int32_t>;
using SQuad = CUiFixture::SQuad;

// A list of a given size that records what the framework asks of it.
class CTestList final : public CListView {
public:
    CTestList(std::int32_t rowCount, std::int32_t visible, std::int32_t limit = -1)
        : rowCount(rowCount), visible(visible), limit(limit) {
        // The expected sounds in the tests rely on Create leaving these two values in place.
        cursorSound = kCursorSound;
        pageSound = kPageSound;
    }

    // The markers -1 and -2 cannot collide with visible indices, which start at 0, so one vector
    // can hold the order of background, rows and foreground.
    void DrawBackground(std::int32_t /*drawLayer*/) override { drawn.push_back(-1); }
    void DrawRow(std::int32_t /*drawLayer*/, std::int32_t visibleIndex) override {
        drawn.push_back(visibleIndex);
    }
    void DrawForeground(std::int32_t /*drawLayer*/) override { drawn.push_back(-2); }
    std::int32_t GetRowCount() override { return rowCount; }
    std::int32_t GetVisibleRows() override { return visible; }
    // A negative limit means none was given, and the inherited `rows` field is returned, not the
    // constructor's rowCount. 0 is a real limit, which is why the check is for less than zero.
    std::int32_t GetRowLimit() override { return limit < 0 ? rows : limit; }
    // Logs the row that was left; the new row is not passed in and has to be read from `cursor`.
    void OnCursorChanged(std::int32_t oldCursor) override { changes.push_back(oldCursor); }

    std::int32_t rowCount;
    std::int32_t visible;
    std::int32_t limit;
    // Background -1, rows by visible index, foreground -2.
    std::vector<std::int32_t> drawn;
    std::vector<std::int32_t> changes;
};

class ListViewTest : public CMenuCursorFixture {};

// The top row follows the cursor just far enough to keep it in the window. With top 0 and 6
// visible rows, row 5 is the last in view, so a step from 5 to 6 makes the top 1, while a step
// from 1 to 2 leaves it at 0.
TEST_F(ListViewTest, PadSequencesMoveTheCursorAndTheTopRowWithTheirSounds) {
    struct SCase {
        const char* name;
        std::int32_t rows;
        std::int32_t visible;
        std::int32_t limit;  // -1: the rows
        std::int32_t cursor;
        std::int32_t top;
        std::vector<std::uint32_t> presses;
        std::int32_t wantCursor;
        std::int32_t wantTop;
        // Of the last press.
        Sounds wantSounds;
    };
    // A page is as long as the window. Page down from 0 lands on row 6, but the top stops at 10 -
    // 6 = 4, the last start that still fills the window; with 3 rows the cursor stops at 2. A
    // limit of 8 makes 7 the last row that can be reached and 8 - 6 = 2 the last top row, although
    // the list has 10 rows.
    const SCase cases[] = {
        {"down 5 -> 6 scrolls one row", 10, 6, -1, 5, 0, {kPadLD}, 6, 1, {kCursorSound}},
        {"down inside the window keeps the top", 10, 6, -1, 1, 0, {kPadLD}, 2, 0, {kCursorSound}},
        {"seven downs from 0",
         10,
         6,
         -1,
         0,
         0,
         {kPadLD, kPadLD, kPadLD, kPadLD, kPadLD, kPadLD, kPadLD},
         7,
         2,
         {kCursorSound}},
        {"down from 9 wraps to 0", 10, 6, -1, 9, 4, {kPadLD}, 0, 0, {kCursorSound}},
        {"up from 0 wraps to 9", 10, 6, -1, 0, 0, {kPadLU}, 9, 4, {kCursorSound}},
        {"up above the window scrolls one row", 10, 6, -1, 4, 4, {kPadLU}, 3, 3, {kCursorSound}},
        {"page down from 0 stops at the last full page", 10, 6, -1, 0, 0, {kPadR2}, 6, 4, {kPageSound}},
        {"page up from 7", 10, 6, -1, 7, 4, {kPadL2}, 1, 0, {kPageSound}},
        {"page down on the last row does nothing", 10, 6, -1, 9, 4, {kPadR2}, 9, 4, {}},
        {"page up on row 0 does nothing", 10, 6, -1, 0, 0, {kPadL2}, 0, 0, {}},
        {"fewer rows than visible: down from 2 wraps", 3, 6, -1, 2, 0, {kPadLD}, 0, 0, {kCursorSound}},
        {"fewer rows than visible: page down goes to the end", 3, 6, -1, 0, 0, {kPadR2}, 2, 0, {kPageSound}},
        {"a row limit of 8: down from 7 wraps", 10, 6, 8, 7, 2, {kPadLD}, 0, 0, {kCursorSound}},
        {"a row limit of 8: up from 0 stops at 7", 10, 6, 8, 0, 0, {kPadLU}, 7, 2, {kCursorSound}},
        {"a row limit of 0 keeps the cursor", 10, 6, 0, 3, 0, {kPadLD}, 3, 0, {}},
        {"a single row steps back to itself silently", 1, 6, -1, 0, 0, {kPadLD}, 0, 0, {}},
        {"no buttons, no move", 10, 6, -1, 4, 0, {0}, 4, 0, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestList list(c.rows, c.visible, c.limit);
        ASSERT_EQ(list.Create(), 1);
        // Both fields are written directly because SetCursor picks a top row itself: SetCursor(5)
        // would give top 4, and the first case needs cursor 5 with top 0.
        list.cursor = c.cursor;
        list.topRow = c.top;
        Sounds sounds;
        // Each press replaces the sounds of the one before. In the case of seven downs the top
        // stays 0 through row 5, then follows: row 6 gives 1 and row 7 gives 2.
        for (const std::uint32_t buttons : c.presses) sounds = Press(list, buttons);
        EXPECT_EQ(list.cursor, c.wantCursor);
        EXPECT_EQ(list.topRow, c.wantTop);
        EXPECT_EQ(sounds, c.wantSounds);
        list.Destroy();
    }
}

// A repeated button differs from a fresh press at the end of the list: it steps from 8 to 9 with a
// sound and then stays on 9 in silence, where a fresh press from 9 would wrap to 0.
TEST_F(ListViewTest, AutoRepeatStepsWithoutWrappingAndPagingCanBeSwitchedOff) {
    CTestList list(10, 6);
    ASSERT_EQ(list.Create(), 1);
    list.SetCursor(8);
    EXPECT_EQ(Repeat(list, kPadLD), Sounds{kCursorSound});
    EXPECT_EQ(list.cursor, 9);
    EXPECT_EQ(Repeat(list, kPadLD), Sounds{}) << "a held button stops at the end";
    EXPECT_EQ(list.cursor, 9);

    // Row 0 is a start from which page down would normally move, so the unchanged cursor below is
    // due to the button setting. On the last row it would prove nothing.
    list.SetCursor(0);
    // With -1 as its button, page down no longer answers to R2.
    list.pageDownButton = -1;
    EXPECT_EQ(Press(list, kPadR2), Sounds{});
    EXPECT_EQ(list.cursor, 0);
    list.Destroy();
}

// Three separate conditions stop the same down press: the list's own lock flag, an owner that is
// not idle, and a row count of zero.
TEST_F(ListViewTest, OnlyAFullyActiveListWithRowsMoves) {
    CTestList locked(10, 6);
    ASSERT_EQ(locked.Create(), 1);
    locked.flags |= CMenuWindow::kFlagLocked;
    EXPECT_EQ(Press(locked, kPadLD), Sounds{});
    EXPECT_EQ(locked.cursor, 0);
    locked.Destroy();

    // An owner that is still opening holds its lists.
    CTestList owner(1, 1);
    CTestList child(10, 6);
    ASSERT_EQ(owner.Create(), 1);
    ASSERT_EQ(child.Create(), 1);
    // The child's own flags are left alone after this, so the state of its owner is the one thing
    // that can hold it back.
    owner.AttachChild(&child);
    // Swaps the idle bit for the opening bit and keeps the owner's other flags as Create left
    // them.
    owner.flags = (owner.flags & ~CMenuWindow::kFlagIdle) | CMenuWindow::kFlagOpening;
    EXPECT_EQ(Press(child, kPadLD), Sounds{});
    EXPECT_EQ(child.cursor, 0);
    // The child goes first, while the owner it is attached to still exists.
    child.Destroy();
    owner.Destroy();

    CTestList empty(0, 6);
    ASSERT_EQ(empty.Create(), 1);
    EXPECT_EQ(Press(empty, kPadLD), Sounds{});
    EXPECT_EQ(empty.cursor, 0);
    // A callback here would report leaving a row that does not exist, so an ignored press must not
    // reach OnCursorChanged either.
    EXPECT_TRUE(empty.changes.empty());
    empty.Destroy();
}

TEST_F(ListViewTest, CursorChangesReportTheOldRowOnce) {
    CTestList list(10, 6);
    ASSERT_EQ(list.Create(), 1);
    // This jump from 0 to 3 adds no entry to `changes`: the log checked below starts with the 3
    // that the first press leaves.
    list.SetCursor(3);
    Press(list, kPadLD);
    Press(list, kPadR2);
    Press(list, 0);
    Press(list, kPadR2);
    // 3 -> 4, 4 -> 9 (a page of 6 clamped at the end), then nothing and a page down that cannot move.
    EXPECT_EQ(list.changes, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(list.cursor, 9);
    list.Destroy();
}

// Both setters place the given row at the top if a full page still follows it, and otherwise stop
// at rows - visible, with 0 as the floor. For 10 rows and 6 visible, row 3 gives top 3 and row 8
// gives top 4; for 3 rows the difference is -3, so the top is 0.
TEST_F(ListViewTest, SetCursorAndSetTopKeepAFullPageInView) {
    struct SCase {
        std::int32_t rows;
        std::int32_t visible;
        std::int32_t row;
        std::int32_t wantTop;
    };
    const SCase cases[] = {
        {10, 6, 8, 4}, {10, 6, 4, 4}, {10, 6, 5, 4},  {10, 6, 3, 3},
        {10, 6, 0, 0}, {3, 6, 2, 0},  {10, 6, -2, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.visible << " visible, row " << c.row);
        CTestList list(c.rows, c.visible);
        ASSERT_EQ(list.Create(), 1);
        list.SetCursor(c.row);
        // The cursor takes the row as given, -2 included; the limits apply to the top row.
        EXPECT_EQ(list.cursor, c.row);
        EXPECT_EQ(list.topRow, c.wantTop);
        // SetTop returns the top row it settled on, which can differ from the one asked for.
        EXPECT_EQ(list.SetTop(c.row), c.wantTop);
        list.Destroy();
    }
}

TEST_F(ListViewTest, DrawsTheBackgroundTheRowsInViewAndTheForeground) {
    struct SCase {
        const char* name;
        std::int32_t rows;
        std::int32_t visible;
        std::int32_t top;
        std::vector<std::int32_t> want;
    };
    // DrawRow receives an index relative to the top row, so top 2 still logs 0 to 5. Near the end
    // the count is cut to the rows that are left: 10 - 8 = 2. With no rows, even the background
    // and foreground are skipped.
    const SCase cases[] = {
        {"no rows draw nothing", 0, 6, 0, {}},
        {"a full window", 10, 6, 2, {-1, 0, 1, 2, 3, 4, 5, -2}},
        {"fewer rows than visible", 3, 6, 0, {-1, 0, 1, 2, -2}},
        {"a top row near the end", 10, 6, 8, {-1, 0, 1, -2}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestList list(c.rows, c.visible);
        ASSERT_EQ(list.Create(), 1);
        // Written directly, since SetTop(8) would be pulled back to 4 and the partly filled window
        // could not be set up.
        list.topRow = c.top;
        list.OnDraw(5);
        EXPECT_EQ(list.drawn, c.want);
        list.Destroy();
    }
}

// Create is not needed for the layout. The inner area starts 34 to the right of and 55 below the
// frame's corner and is 50 narrower: 100 + 34, 80 + 55 and 500 - 50. SetFrame takes no height, so
// frameHeight is still 0 here.
TEST_F(ListViewTest, SetFrameLaysOutTheInnerArea) {
    CTestList list(10, 6);
    list.SetFrame(100, 80, 500);
    EXPECT_EQ(list.frameX, 100);
    EXPECT_EQ(list.frameY, 80);
    EXPECT_EQ(list.frameWidth, 500);
    EXPECT_EQ(list.frameHeight, 0);
    EXPECT_EQ(list.innerX, 134);
    EXPECT_EQ(list.innerY, 135);
    EXPECT_EQ(list.innerWidth, 450);
    EXPECT_EQ(list.innerHeight, 53);
    EXPECT_EQ(list.rowHeight, 40);
}

// A framed list whose item n is row n, "Item" texts, item 4 disabled and item 3 with a badge.
class CTestFramedList final : public CFramedListView {
public:
    explicit CTestFramedList(std::int32_t rowCount) : rowCount(rowCount) {}

    std::int32_t GetRowCount() override { return rowCount; }
    // Fixed at 6 so that the constructor argument decides about the scroll bar: 10 rows need one,
    // 6 do not.
    std::int32_t GetVisibleRows() override { return 6; }
    std::int32_t RowToItem(std::int32_t row) override { return row; }
    const char* GetItemText(std::int32_t /*item*/) override { return "Item"; }
    const char* GetTitleText() override { return "Title"; }
    std::int32_t IsItemEnabled(std::int32_t item) override { return item == 4 ? 0 : 1; }
    std::int32_t HasItemBadge(std::int32_t item) override { return item == 3 ? 1 : 0; }

    std::int32_t rowCount;
};

using Corners = std::map<std::pair<int, int>, int>;

// Design-space top-left corners of the frame's quads, each with how often it occurs.
Corners TopLeftCorners(const std::vector<CUiFixture::SQuad>& quads) {
    Corners corners;
    for (const CUiFixture::SQuad& quad : quads) {
        // Reverses the mapping from design space to pixels, which scales by 1.5 and shifts by half
        // a pixel: design x 108 is drawn at 161.5, and (161.5 + 0.5) / 1.5 gives 108 again.
        // Rounding removes float error before the value becomes a map key.
        const auto x = static_cast<int>(std::lround((quad.corners[0].x + 0.5f) / 1.5f));
        const auto y = static_cast<int>(std::lround((quad.corners[0].y + 0.5f) / 1.5f));
        // A new key starts at 0, so quads stacked on the same corner add up. The highlight check
        // depends on these counts.
        ++corners[std::make_pair(x, y)];
    }
    return corners;
}

int Count(const Corners& corners, int x, int y) {
    // Uses find because operator[] cannot be called on a const map; a corner where nothing was
    // drawn counts as 0.
    const auto found = corners.find({x, y});
    return found != corners.end() ? found->second : 0;
}

TEST_F(ListViewTest, AFramedListDrawsItsWindowRowPlatesCursorBadgeAndScrollBar) {
    LoadFontAndAtlas();
    UiClock = 0.0f;
    CTestFramedList list(10);
    ASSERT_EQ(list.Create(), 1);
    // Puts the inner area at (134, 155), by the offsets of 34 and 55 checked in the SetFrame test.
    list.SetFrame(100, 100, 500);
    list.SetCursor(3);
    // SetCursor(3) has just made row 3 the top row. Moving the window to 2 puts the cursor's row
    // second in view, away from the plate that serves as the baseline.
    list.SetTop(2);
    list.Draw(5);
    // The height now follows from the six visible rows: 240 + 87 = 327.
    EXPECT_EQ(list.frameHeight, 6 * 40 + 87);
    Corners corners = TopLeftCorners(Quads(Finish()));
    // The framed window drawn 8 pixels in.
    EXPECT_GT(Count(corners, 108, 108), 0);
    // Rows 2..7 on plates 40 apart from the inner area's top; the cursor's row (3) gets the highlight plates
    // over its own.
    const int plain = Count(corners, 134, 155);
    // Row 2 is first in view and does not hold the cursor, so its quad count is the baseline for a
    // plate without highlight. It has to be above 0, or the comparisons in the loop would say
    // nothing.
    EXPECT_GT(plain, 0);
    // With the top at 2, i = 1 is row 3, which is both the cursor's row and the item with the
    // badge.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const int y = 155 + 40 * i;
        EXPECT_EQ(Count(corners, 134, y) > plain, i == 1);
        EXPECT_GE(Count(corners, 134, y), plain);
        // Item 3's badge at the inner area's right end.
        EXPECT_EQ(Count(corners, 563, y + 3) > 0, i == 1);
    }
    EXPECT_EQ(Count(corners, 134, 155 + 40 * 6), 0) << "a seventh row";
    // Not every row is visible: the scroll bar's track beside the rows.
    EXPECT_GT(Count(corners, 120, 163), 0);
    list.Destroy();

    // Six rows in a window of six is the boundary case: the window is full, but there is nothing
    // to scroll to.
    CTestFramedList shortList(6);
    ASSERT_EQ(shortList.Create(), 1);
    shortList.SetFrame(100, 100, 500);
    shortList.Draw(5);
    corners = TopLeftCorners(Quads(Finish()));
    EXPECT_EQ(Count(corners, 120, 163), 0) << "every row visible: no scroll bar";
    EXPECT_GT(Count(corners, 134, 155 + 40 * 5), 0);
    shortList.Destroy();
}

// Pages of rows: page p holds pageRows[p] rows.
class CTestScrollList final : public CScrollListView {
public:
    explicit CTestScrollList(std::vector<std::int32_t> pageRows) : pageRows(std::move(pageRows)) {
        // pageSound keeps its inherited value, since the tests send this list no L2 or R2.
        cursorSound = kCursorSound;
    }

    void DrawBackground(std::int32_t /*drawLayer*/) override {}
    void DrawRow(std::int32_t /*drawLayer*/, std::int32_t /*visibleIndex*/) override {}
    void DrawForeground(std::int32_t /*drawLayer*/) override {}
    void DrawHeader(std::int32_t /*drawLayer*/) override { ++headers; }
    // The answer depends on currentPage, so `rows` goes stale when the page changes and has to be
    // read again. The check for no pages keeps an empty vector from being indexed.
    std::int32_t GetRowCount() override { return pageRows.empty() ? 0 : pageRows[currentPage]; }
    std::int32_t GetVisibleRows() override { return 6; }
    std::int32_t GetPageCount() override { return static_cast<std::int32_t>(pageRows.size()); }

    std::vector<std::int32_t> pageRows;
    std::int32_t headers = 0;
};

TEST_F(ListViewTest, PageSwitchesReadThePageAndResetTheCursor) {
    struct SCase {
        const char* name;
        std::int32_t page;
        std::uint32_t buttons;
        std::int32_t wrap;
        std::int32_t pagingOn;
        std::int32_t wantPage;
        std::int32_t wantRows;
        std::int32_t wantCursor;
        std::int32_t wantTop;
        Sounds wantSounds;
    };
    // A switch takes the row count of the new page and puts cursor and top back to 0. A refused
    // switch keeps row 5 and the top that SetCursor(5) gave it: 7 - 6 = 1 on page 2, 10 - 6 = 4 on
    // page 0.
    const SCase cases[] = {
        {"R1 to the next page", 0, kPadR1, 1, 1, 1, 4, 0, 0, {kPageSwitchSound}},
        {"R1 on the last page wraps to page 0", 2, kPadR1, 1, 1, 0, 10, 0, 0, {kPageSwitchSound}},
        {"L1 on page 0 wraps to the last", 0, kPadL1, 1, 1, 2, 7, 0, 0, {kPageSwitchSound}},
        {"without wrap the last page stays", 2, kPadR1, 0, 1, 2, 7, 5, 1, {}},
        {"paging off", 0, kPadR1, 1, 0, 0, 10, 5, 4, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestScrollList list({10, 4, 7});
        ASSERT_EQ(list.Create(), 1);
        EXPECT_EQ(list.pageCount, 3);
        EXPECT_EQ(list.pageSwitchSound, kPageSwitchSound);
        list.pageWrap = c.wrap;
        list.pagingOn = c.pagingOn;
        // Writing currentPage directly does not refresh `rows`, so the next line does. SetCursor
        // must come last because it works out the top from that count.
        list.currentPage = c.page;
        list.rows = list.GetRowCount();
        list.SetCursor(5);
        EXPECT_EQ(Press(list, c.buttons), c.wantSounds);
        EXPECT_EQ(list.currentPage, c.wantPage);
        EXPECT_EQ(list.rows, c.wantRows);
        EXPECT_EQ(list.cursor, c.wantCursor);
        EXPECT_EQ(list.topRow, c.wantTop);
        list.Destroy();
    }
}

TEST_F(ListViewTest, AScrollListWithoutPagesStillMovesItsRowsAndDrawsItsHeader) {
    CTestScrollList list({});
    ASSERT_EQ(list.Create(), 1);
    // Without pages GetRowCount returns 0. The step to row 1 below shows that movement goes by
    // this field and does not ask for the count again.
    list.rows = 5;
    EXPECT_EQ(Press(list, kPadR1), Sounds{});
    EXPECT_EQ(Press(list, kPadLD), Sounds{kCursorSound});
    EXPECT_EQ(list.cursor, 1);
    list.OnDraw(5);
    EXPECT_EQ(list.headers, 1);
    list.Destroy();
}

// The sound list's paged list: pages of pageRows[p] rows, "Sound" items, a "Category" header.
class CTestCategoryList final : public CCategoryListView {
public:
    explicit CTestCategoryList(std::vector<std::int32_t> pageRows) : pageRows(std::move(pageRows)) {}

    std::int32_t GetRowCount() override { return pageRows.empty() ? 0 : pageRows[currentPage]; }
    std::int32_t GetVisibleRows() override { return 6; }
    std::int32_t GetPageCount() override { return static_cast<std::int32_t>(pageRows.size()); }
    std::int32_t RowToItem(std::int32_t row) override { return row; }
    const char* GetItemText(std::int32_t /*item*/) override { return "Sound"; }
    const char* GetHeaderText() override { return "Category"; }
    std::int32_t IsItemEnabled(std::int32_t /*item*/) override { return 1; }
    std::int32_t HasItemBadge(std::int32_t /*item*/) override { return 0; }

    std::vector<std::int32_t> pageRows;
};

TEST_F(ListViewTest, ACategoryListOwnsARowAndAPageArrowPair) {
    CTestCategoryList list({10, 4});
    ASSERT_EQ(list.Create(), 1);
    list.SetLayout();
    // The two arrow pairs are members of the list and are linked in as its child windows, the row
    // pair first and the page pair as its sibling.
    EXPECT_EQ(list.firstChild, &list.rowArrows);
    EXPECT_EQ(list.rowArrows.nextSibling, &list.pageArrows);
    EXPECT_EQ(list.pageArrows.owner, &list);
    // The row pair bobs 12 pixels along x, a second a period; the page pair stands still on L1 and R1 and
    // shows their pressed images, without moving anything itself.
    EXPECT_EQ(list.rowArrows.directionMask, 12u);
    EXPECT_EQ(list.rowArrows.period, 1.0f);
    EXPECT_EQ(list.rowArrows.amplitudeX, 12.0f);
    // 548 - 28 = 520 is the distance between the left and right row arrows that the drawing test
    // looks for; for the page pair it is 548 - 100 = 448.
    EXPECT_EQ(list.rowArrows.spacing, 548 - 28);
    EXPECT_EQ(list.pageArrows.directionMask, 0xC00u);
    EXPECT_EQ(list.pageArrows.decreaseButtons, kPadL1);
    EXPECT_EQ(list.pageArrows.increaseButtons, kPadR1);
    EXPECT_EQ(list.pageArrows.pressedImages, 1);
    EXPECT_EQ(list.pageArrows.inputEnabled, 0);
    EXPECT_EQ(list.pageArrows.spacing, 548 - 100);

    // R1 switches the page (the arrows do not step a second time) and hands the list's player to the arrows.
    list.player = 1;
    // Pad 1 is filled by hand to match the player set above, and Update is called directly.
    GetPadState(1).pressed = kPadR1;
    GetPadState(1).held = kPadR1;
    list.Update(1.0f);
    // Cleared at once so that the press cannot carry over into a later update.
    GetPadState(1).pressed = GetPadState(1).held = 0;
    EXPECT_EQ(TakeSounds(), Sounds{kPageSwitchSound});
    EXPECT_EQ(list.currentPage, 1);
    EXPECT_EQ(list.rows, 4);
    EXPECT_EQ(list.rowArrows.player, 1);
    EXPECT_EQ(list.pageArrows.player, 1);

    list.Destroy();
    // Destroy unlinks the arrows, but the list object itself is still alive, so its members can be
    // inspected.
    EXPECT_EQ(list.rowArrows.owner, nullptr);
    EXPECT_EQ(list.pageArrows.owner, nullptr);
}

TEST_F(ListViewTest, ACategoryListDrawsItsArrowsOnlyWithPages) {
    LoadFontAndAtlas();
    UiClock = 0.0f;
    for (const bool paged : {true, false}) {
        SCOPED_TRACE(paged ? "paged" : "no pages");
        CTestCategoryList list(paged ? std::vector<std::int32_t>{10, 4} : std::vector<std::int32_t>{});
        ASSERT_EQ(list.Create(), 1);
        list.SetLayout();
        // The run without pages would have no rows to show. Ten rows in both runs give a first row
        // to find and, with six visible, a scroll bar.
        list.rows = 10;
        list.OnDraw(5);
        const Corners corners = TopLeftCorners(Quads(Finish()));
        // The header plate over the panel, the panel, the first row and the scroll bar.
        EXPECT_GT(Count(corners, 97 - 18, 189 - 39), 0);
        EXPECT_GT(Count(corners, 97, 189), 0);
        EXPECT_GT(Count(corners, 123, 197), 0);
        EXPECT_GT(Count(corners, 97 + 12, 189 + 16), 0);
        // At clock 0 the row arrows stand 12 pixels out from their places; the page arrows do not bob.
        EXPECT_EQ(Count(corners, 97 - 12, 157) > 0, paged);
        // The right arrow bobs the opposite way to the left one: 97 + 520 + 12 = 629 against 97 -
        // 12 = 85.
        EXPECT_EQ(Count(corners, 97 + 520 + 12, 157) > 0, paged);
        EXPECT_EQ(Count(corners, 123, 153) > 0, paged);
        EXPECT_EQ(Count(corners, 123 + 448, 153) > 0, paged);
        list.Destroy();
    }
}

// A page that only has to be current.
class CStillScreen final : public CHubScreen {
public:
    explicit CStillScreen(std::int32_t id) : id(id) {}
    std::int32_t GetId() const override { return id; }
    // Creating and destroying do no work, so such a screen can live on the test's stack and be put
    // straight into the manager's table.
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    std::int32_t id;
};

TEST_F(ListViewTest, TheSoundListNarrowsItsFrenchRowTexts) {
    LoadFontAndAtlas();
    ASSERT_NE(CScreenManager::Create(), nullptr);
    CScreenManager* manager = GetScreenManager();
    CStillScreen soundList(62);
    CStillScreen other(61);
    // The table is indexed by the same ids that the screens return from GetId.
    manager->screens[62] = &soundList;
    manager->screens[61] = &other;
    struct SCase {
        const char* name;
        std::uint8_t language;
        CHubScreen* current;
        bool narrow;
    };
    // Glyphs 20 instead of 24 wide: the first glyph's quad narrows with them.
    const SCase cases[] = {
        {"English on the sound list", 0, &soundList, false},
        {"French on the sound list", 2, &soundList, true},
        {"French elsewhere", 2, &other, false},
    };
    // 0 means not measured yet. The first case fills it in, so the English case has to stay first
    // in the table.
    float englishWidth = 0.0f;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        GetApplication().language = c.language;
        manager->current = c.current;
        CTestCategoryList list({10});
        ASSERT_EQ(list.Create(), 1);
        list.SetLayout();
        // Just one row is drawn, so the first quad that uses the font's texture is the first glyph
        // of its text.
        list.DrawRow(5, 0);
        const auto* font = D3DTextureOf(GetFont().texture);
        float width = 0.0f;
        for (const SQuad& quad : Quads(Finish())) {
            if (quad.texture != font) continue;
            // Corners 0 and 3 span the glyph's width; dividing by 1.5 turns pixels back into
            // design units.
            width = (quad.corners[3].x - quad.corners[0].x) / 1.5f;
            break;
        }
        ASSERT_GT(width, 0.0f) << "no glyph drawn";
        if (englishWidth == 0.0f) englishWidth = width;
        if (c.narrow) {
            EXPECT_LT(width, englishWidth);
            // 20 / 24 is about 0.83, so a limit of 0.75 accepts the intended narrowing and rejects
            // a stronger one.
            EXPECT_GT(width, englishWidth * 0.75f);
        } else {
            EXPECT_EQ(width, englishWidth);
        }
        list.Destroy();
    }
    // Both screens are local objects, so the manager's pointers to them are cleared before it is
    // released.
    manager->current = nullptr;
    manager->screens[61] = manager->screens[62] = nullptr;
    CScreenManager::Release();
}

}  // namespace
