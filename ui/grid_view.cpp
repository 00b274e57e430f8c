/*
 * Keeps a cursor and a scrolled window of rows over a list of items, and turns pad input into
 * moves of both. The counts are read from the derived class at creation and again on a page
 * switch, not at each update. Each update tries a step along the items, then a row, then a page of
 * rows, and the first that moves ends the search; ScrollToCursor then keeps the cursor's row in
 * view.
 */
#include "ui/grid_view.h"

#include <algorithm>
#include <iterator>

#include "game/sound/se_manager.h"
#include "draw2d/sprite_drawing.h"

namespace {

void PlayCode(std::int32_t code) {
    // A code of 300 is bank 2, id 44.
    GetSeManager().PlaySe(code >> 7, code % 128, 1);
}

}  // namespace

// ---- CGridView ----

void CGridView::ClearGridFields() {
    itemCount = 0;
    visibleRows = 0;
    columns = 0;
    cursor = 0;
    topRow = 0;
    std::fill(std::begin(userWords), std::end(userWords), 0);
}

SWindowRect CGridView::GetItemRect(std::int32_t item) const {
    // The item is a cell of the window, not of the list. With no columns the product is 0, so this
    // returns before the division. With 4 columns, item 6 is column 2 of row 1.
    if (item < 0 || item >= visibleRows * columns) return {x, y, width, height};
    return {x + item % columns * cellWidth, y + item / columns * cellHeight, cellWidth, cellHeight};
}

std::int32_t CGridView::OnCreate() {
    ClearGridFields();
    itemCount = GetItemCount();
    visibleRows = GetVisibleRows();
    columns = GetColumns();
    return 1;
}

void CGridView::OnDestroy() {
    ClearGridFields();
}

std::int32_t CGridView::OnUpdate(float /*step*/) {
    if (IsFullyActive() && HasCells()) MoveCursor();
    return 0;
}

void CGridView::OnDraw(std::int32_t drawLayer) {
    if (itemCount <= 0) return;
    DrawBackground(drawLayer);
    for (std::int32_t i = 0; i < visibleRows; ++i) {
        // Stops inside a part-filled last row: 10 items in 4 columns with topRow 1 give cells 4
        // and 5 in the second visible row. The cell number leaves out topRow, so DrawCell has to
        // add topRow x columns to find the item.
        for (std::int32_t j = 0; j < columns && j + columns * (i + topRow) < itemCount; ++j)
            DrawCell(drawLayer, j + i * columns);
    }
    DrawForeground(drawLayer);
    DrawTop(drawLayer);
}

std::int32_t CGridView::LastRow() const {
    // Columns must be above 0. In 4 columns, 10 items give last row 2 and 8 items give 1.
    return itemCount / columns - (itemCount % columns == 0 ? 1 : 0);
}

std::int32_t CGridView::RowCount() const {
    return itemCount / columns + (itemCount % columns != 0 ? 1 : 0);
}

std::int32_t CGridView::MoveCursor() {
    // Without columns there are no rows to step through (and nothing to divide by).
    if (!HasCells()) return 0;
    if (ClampCursorByPad(&cursor, 0, itemCount - 1, player, leftButton, rightButton, 1, 1, 1) != 0) {
        ScrollToCursor(1);
    } else if (MoveRow() == 0 && PageRow() == 0) {
        return 0;
    }
    PlayCode(moveSound);
    return 1;
}

std::int32_t CGridView::MoveRow() {
    if (!HasCells()) return 0;
    std::int32_t row = cursor / columns;
    const std::int32_t column = cursor % columns;
    if (ClampCursorByPad(&row, 0, LastRow(), player, upButton, downButton, 1, 1, 1) == 0) return 0;
    const std::int32_t index = row * columns + column;
    if (index > itemCount - 1) {
        // With 10 items in 4 columns, going down from item 7 would reach 11, so the cursor goes to
        // 9 and the window to the bottom.
        cursor = itemCount - 1;
        topRow = std::max(RowCount() - visibleRows, 0);
    } else {
        cursor = index;
        ScrollToCursor(1);
    }
    return 1;
}

std::int32_t CGridView::PageRow() {
    if (!HasCells()) return 0;
    std::int32_t row = cursor / columns;
    const std::int32_t column = cursor % columns;
    if (ClampCursorByPad(&row, 0, LastRow(), player, pageUpButton, pageDownButton, 1, 0, visibleRows) == 0)
        return 0;
    cursor = std::min(itemCount - 1, row * columns + column);
    ScrollToCursor(visibleRows);
    return 1;
}

void CGridView::ScrollToCursor(std::int32_t step) {
    if (!HasCells()) return;
    const std::int32_t row = cursor / columns;
    const std::int32_t last = LastRow();
    if (row <= 0) {
        // The first and last rows place the window directly, since a wrapping move can jump
        // further than one step.
        topRow = 0;
    } else if (row >= last) {
        topRow = last - visibleRows + 1;
    } else if (topRow > row) {
        topRow -= step;
    } else if (topRow + visibleRows - 1 < row) {
        topRow += step;
    }
    topRow = std::max(topRow, 0);
    topRow = std::min(topRow, std::max(RowCount() - visibleRows, 0));
}

// ---- CPagedGridView ----

std::int32_t CPagedGridView::OnCreate() {
    CGridView::OnCreate();
    currentPage = 0;
    pageCount = GetPageCount();
    return 1;
}

void CPagedGridView::OnDestroy() {
    ClearGridFields();
    pageCount = 0;
    currentPage = 0;
    pagingOn = 0;
    pageSound = 0;
    pageRepeat = 0;
    pageWrap = 0;
}

std::int32_t CPagedGridView::OnUpdate(float step) {
    if (!IsFullyActive()) return 0;
    // Paging comes first, so the cursor then moves within the new page's counts.
    if (pagingOn != 0) SwitchPage();
    return CGridView::OnUpdate(step);
}

void CPagedGridView::SwitchPage() {
    // Without pages there is no range to move in.
    if (pageCount < 1) return;
    if (ClampCursorByPad(&currentPage, 0, pageCount - 1, player, kPadL1, kPadR1, pageRepeat, pageWrap, 1) ==
        0)
        return;
    cursor = 0;
    topRow = 0;
    // Asked after currentPage has changed, so the derived class can answer for the new page.
    itemCount = GetItemCount();
    visibleRows = GetVisibleRows();
    columns = GetColumns();
    PlayCode(pageSound);
}
