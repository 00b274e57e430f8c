/*
 * Runs scrolling menu lists: reads the pad to move a cursor, keeps the visible window around it
 * and draws the rows, with framed, paged and category variants on top. OnUpdate moves first and
 * reports a cursor change once at the end; OnDraw calls background, row and foreground hooks that
 * the variants fill in. Rows are positions in the list, which RowToItem turns into items for
 * drawing. Creation clears the inner rectangle and row height, so a layout must be set after it.
 */
#include "ui/list_view.h"

#include <algorithm>

#include "app/application.h"
#include "game/sound/se_manager.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_style.h"
#include "ui/screen_manager.h"
#include "draw2d/text/text_context.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kRowHeight = 40;
constexpr std::int32_t kTextLayer = 9;
constexpr std::int32_t kEnabledColour = 1;
constexpr std::int32_t kDisabledColour = 7;
constexpr std::int32_t kTitleColour = 3;
constexpr std::int32_t kBadgeEntry = 0;
constexpr std::int32_t kGlyphWidth = 24;
// The sound list screen narrows its French row texts.
constexpr std::int32_t kSoundListScreen = 62;
constexpr std::uint8_t kLanguageFrench = 2;
constexpr std::int32_t kNarrowGlyphWidth = 20;

void DrawTitle(std::int32_t x, std::int32_t y, const char* text, std::int32_t maxWidth) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = kTitleColour;
    params.applyMask = CTextStyle::kApplyColorIndex;
    params.maxWidth = maxWidth;
    DrawText(x, y, text, &params);
}

}  // namespace

// ---- CListView ----

std::int32_t CListView::OnCreate() {
    ClearListFields();
    visibleRows = GetVisibleRows();
    rows = GetRowCount();
    return 1;
}

void CListView::OnDestroy() {
    ClearListFields();
}

// The frame fields are left alone; CFramedListView clears those itself.
void CListView::ClearListFields() {
    rows = 0;
    visibleRows = 0;
    cursor = 0;
    topRow = 0;
    innerX = 0;
    innerY = 0;
    innerWidth = 0;
    innerHeight = 0;
    rowHeight = 0;
}

std::int32_t CListView::OnUpdate(float /*step*/) {
    const std::int32_t oldCursor = cursor;
    if (IsFullyActive() && rows > 0) {
        // Paging is tried only when the cursor did not move by a row, so one update does not do
        // both.
        if (MoveCursor() == 0) PageCursor();
    }
    if (cursor != oldCursor) OnCursorChanged(oldCursor);
    return 0;
}

// The qualified call runs the base update even in a class that overrides OnUpdate.
std::int32_t CListView::UpdateIfActive(float step) {
    return IsFullyActive() ? CListView::OnUpdate(step) : 0;
}

void CListView::OnDraw(std::int32_t drawLayer) {
    if (rows == 0) return;
    DrawBackground(drawLayer);
    const std::int32_t shown = std::min(rows, visibleRows);
    // The second test stops at the end of the list: 5 rows, 4 visible and top row 3 draw two rows.
    for (std::int32_t i = 0; i < shown && topRow + i <= rows - 1; ++i) DrawRow(drawLayer, i);
    DrawForeground(drawLayer);
}

void CListView::SetFrame(std::int32_t frameLeft, std::int32_t frameTop, std::int32_t frameWide) {
    frameX = frameLeft;
    frameY = frameTop;
    frameWidth = frameWide;
    frameHeight = 0;
    innerX = frameLeft + 34;
    innerY = frameTop + 55;
    innerWidth = frameWide - 50;
    innerHeight = 53;
    rowHeight = kRowHeight;
}

// Puts the row at the top where enough rows follow it, without a range check on the cursor, a
// sound or an OnCursorChanged call.
void CListView::SetCursor(std::int32_t row) {
    cursor = row;
    SetTop(row);
}

std::int32_t CListView::SetTop(std::int32_t row) {
    const std::int32_t shown = std::min(rows, visibleRows);
    // With 10 rows and 4 visible, row 8 gives 4 + 8 - 10 = 2 > 0, so the top is 6; row 3 stays 3.
    topRow = shown + row - rows > 0 ? rows - shown : row;
    topRow = std::max(topRow, 0);
    return topRow;
}

// Gives -1 when there are no rows or the limit is 0; MoveCursor and PageCursor test for that.
std::int32_t CListView::LastReachableRow() {
    return std::min(rows - 1, GetRowLimit() - 1);
}

void CListView::PlaySound(std::int32_t code) {
    // Code 300 splits into 2 (300 >> 7) and 44 (the low seven bits).
    GetSeManager().PlaySe((code >> 7) & 255, code & 127, 1);
}

std::int32_t CListView::MoveCursor() {
    const std::int32_t last = LastReachableRow();
    // A row limit of 0 leaves the cursor nowhere to go.
    if (last < 0) return 0;
    if (ClampCursorByPad(&cursor, 0, last, player, static_cast<std::uint32_t>(upButton),
                         static_cast<std::uint32_t>(downButton), 1, 1, 1) == 0)
        return 0;
    ScrollToCursor(1);
    PlaySound(cursorSound);
    return 1;
}

std::int32_t CListView::PageCursor() {
    // A negative button means no paging; the test must come before the casts, which would turn it
    // into a large unsigned value.
    if (pageUpButton < 0 || pageDownButton < 0) return 0;
    const std::int32_t last = LastReachableRow();
    if (last < 0) return 0;
    if (ClampCursorByPad(&cursor, 0, last, player, static_cast<std::uint32_t>(pageUpButton),
                         static_cast<std::uint32_t>(pageDownButton), 1, 0, visibleRows) == 0)
        return 0;
    ScrollToCursor(visibleRows);
    PlaySound(pageSound);
    return 1;
}

// Expects the cursor to have moved by at most step, since the window shifts by one step. With 10
// reachable rows and 4 visible, last is 9 and maxTop 6; a cursor going from 4 to 5 with top row 1
// moves the top to 2. The two end cases set the top directly, which covers a wrap from one end to
// the other.
void CListView::ScrollToCursor(std::int32_t step) {
    const std::int32_t last = LastReachableRow();
    const std::int32_t window = std::min(rows, visibleRows) - 1;
    // Counted from the last reachable row, so scrolling stops before rows past the limit.
    const std::int32_t maxTop = last - window;
    if (cursor <= 0) {
        topRow = 0;
    } else if (cursor >= last) {
        topRow = maxTop;
    } else if (topRow > cursor) {
        topRow -= step;
    } else if (topRow + window < cursor) {
        topRow += step;
    }
    topRow = std::max(topRow, 0);
    topRow = std::min(topRow, std::max(maxTop, 0));
}

void CListView::DrawItemRow(std::int32_t drawLayer, std::int32_t visibleIndex, const char* text, bool enabled,
                            bool badge, std::int32_t glyphWidth) {
    const std::int32_t rowY = visibleIndex < visibleRows ? innerY + visibleIndex * rowHeight : innerY;
    // innerHeight is larger than rowHeight in both layouts here (53 and 52 against 40), so
    // neighbouring row panels overlap.
    DrawStyledPanel(innerX, rowY, innerWidth, innerHeight, &kWhite, drawLayer, 0, 0);
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = glyphWidth;
    params.glyphHeight = 24;
    params.lineSpacing = 2;
    params.colorIndex = enabled ? kEnabledColour : kDisabledColour;
    params.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth |
                       CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyLineSpacing;
    params.maxWidth = innerWidth - 60;
    params.layer = kTextLayer;
    DrawText(innerX + 18, rowY + 14, text, &params);
    if (topRow + visibleIndex == cursor)
        DrawStyledPanel(innerX, rowY, innerWidth, innerHeight, &kWhite, drawLayer, 1, 0);
    if (badge)
        DrawCursorHighlight(drawLayer, GetPulseAlpha(), 0, kBadgeEntry, innerX + innerWidth - 21, rowY + 3,
                            1.0f);
}

// ---- CFramedListView ----

void CFramedListView::OnDestroy() {
    ClearListFields();
    frameX = 0;
    frameY = 0;
    frameWidth = 0;
    frameHeight = 0;
}

void CFramedListView::DrawBackground(std::int32_t drawLayer) {
    // Follows the visible rows, not the row count: 4 visible rows give 4 * 40 + 87 = 247 even for
    // a list of 2.
    frameHeight = visibleRows * kRowHeight + 87;
    DrawFramedWindow(frameX, frameY, frameWidth, frameHeight, &kWhite, drawLayer, 0);
    const char* title = GetTitleText();
    if (title != nullptr) DrawTitle(frameX + 24, frameY + 19, title, frameWidth - 20);
}

void CFramedListView::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t item = RowToItem(topRow + visibleIndex);
    DrawItemRow(drawLayer, visibleIndex, GetItemText(item), IsItemEnabled(item) != 0, HasItemBadge(item) == 1,
                kGlyphWidth);
}

void CFramedListView::DrawForeground(std::int32_t drawLayer) {
    if (visibleRows < rows)
        DrawScrollBar(frameX + 20, frameY + 63, visibleRows * kRowHeight, topRow, visibleRows, rows, &kWhite,
                      drawLayer);
}

// ---- CScrollListView ----

std::int32_t CScrollListView::OnCreate() {
    CListView::OnCreate();
    currentPage = 0;
    pageCount = GetPageCount();
    return 1;
}

std::int32_t CScrollListView::OnUpdate(float step) {
    if (!IsFullyActive()) return 0;
    // Comes before the row movement, so the same update already works on the new page. The
    // cursor's reset to 0 precedes the base's copy of the old cursor, so it does not reach
    // OnCursorChanged by itself.
    if (pagingOn != 0) SwitchPage();
    return CListView::OnUpdate(step);
}

void CScrollListView::OnDraw(std::int32_t drawLayer) {
    // Kept outside the base drawing, which stops at an empty list, so the header shows even with
    // no rows.
    DrawHeader(drawLayer);
    CListView::OnDraw(drawLayer);
}

void CScrollListView::SwitchPage() {
    // Without pages there is no range to move in.
    if (pageCount < 1) return;
    if (ClampCursorByPad(&currentPage, 0, pageCount - 1, player,
                         static_cast<std::uint32_t>(previousPageButton),
                         static_cast<std::uint32_t>(nextPageButton), pageRepeat, pageWrap, 1) == 0)
        return;
    cursor = 0;
    topRow = 0;
    // Asked after currentPage has changed, so that the getters can answer for the new page.
    visibleRows = GetVisibleRows();
    rows = GetRowCount();
    PlaySound(pageSwitchSound);
}

// ---- CCategoryListView ----

std::int32_t CCategoryListView::OnCreate() {
    CScrollListView::OnCreate();
    rowArrows.Create();
    rowArrows.directionMask = 12;
    rowArrows.orientation = 0;
    rowArrows.phase = 0;
    rowArrows.period = 1.0f;
    rowArrows.amplitudeX = 12.0f;
    rowArrows.amplitudeY = 0.0f;
    pageArrows.Create();
    pageArrows.ownerWord = 6;
    pageArrows.directionMask = 0xC00;
    pageArrows.orientation = 0;
    pageArrows.phase = 1;
    pageArrows.pressedImages = 1;
    pageArrows.inputEnabled = 0;
    pageArrows.decreaseButtons = kPadL1;
    pageArrows.increaseButtons = kPadR1;
    pageArrows.repeat = 1;
    pageArrows.wrap = 0;
    AttachChild(&rowArrows);
    AttachChild(&pageArrows);
    // Comes after the settings above; SetLayout lays both out again once it has changed position
    // and spacing.
    rowArrows.Layout();
    pageArrows.Layout();
    return 1;
}

void CCategoryListView::OnDestroy() {
    CListView::OnDestroy();
    rowArrows.Destroy();
    pageArrows.Destroy();
}

std::int32_t CCategoryListView::OnUpdate(float step) {
    // Tested here too, since the base's early return would not stop the arrows below.
    if (!IsFullyActive()) return 0;
    CScrollListView::OnUpdate(step);
    if (pageCount >= 1) {
        for (CScrollArrows* arrows : {&rowArrows, &pageArrows}) {
            arrows->player = player;
            arrows->Update(step);
        }
    }
    return 0;
}

void CCategoryListView::SetLayout() {
    frameX = 97;
    frameY = 189;
    frameWidth = 548;
    innerX = 123;
    innerY = 197;
    innerWidth = 514;
    innerHeight = 52;
    rowHeight = kRowHeight;
    rowArrows.x = 97;
    rowArrows.y = 157;
    rowArrows.spacing = frameWidth - 28;
    pageArrows.x = frameX + 26;
    pageArrows.y = frameY - 36;
    pageArrows.spacing = frameWidth - 100;
    rowArrows.Layout();
    pageArrows.Layout();
}

void CCategoryListView::DrawBackground(std::int32_t drawLayer) {
    frameHeight = visibleRows * kRowHeight + 30;
    DrawPanel(frameX, frameY, frameWidth, frameHeight, &kWhite, drawLayer, 0);
}

void CCategoryListView::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const CScreenManager* screens = GetScreenManager();
    // Narrow glyphs need both the screen and the language to match; without a screen manager the
    // normal width is used.
    const bool narrow = screens != nullptr && screens->CurrentId() == kSoundListScreen &&
                        GetApplication().language == kLanguageFrench;
    const std::int32_t item = RowToItem(topRow + visibleIndex);
    DrawItemRow(drawLayer, visibleIndex, GetItemText(item), IsItemEnabled(item) != 0, HasItemBadge(item) == 1,
                narrow ? kNarrowGlyphWidth : kGlyphWidth);
}

void CCategoryListView::DrawForeground(std::int32_t drawLayer) {
    if (visibleRows < rows)
        DrawScrollBar(frameX + 12, frameY + 16, visibleRows * kRowHeight, topRow, visibleRows, rows, &kWhite,
                      drawLayer);
}

void CCategoryListView::DrawHeader(std::int32_t drawLayer) {
    DrawLabelPlate(frameX - 18, frameY - 39, frameWidth + 36, &kWhite, drawLayer);
    const char* header = GetHeaderText();
    // Inset by 94 on both sides: a frame of 548 leaves 360 for the text.
    if (header != nullptr) DrawTitle(frameX + 94, frameY - 32, header, frameWidth - 188);
    // The same condition as in OnUpdate, so arrows that get no updates for lack of pages are not
    // drawn.
    if (pageCount < 1) return;
    rowArrows.Draw(drawLayer);
    pageArrows.Draw(drawLayer);
}
