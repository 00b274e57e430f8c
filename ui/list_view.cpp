#include "ui/list_view.h"

#include <algorithm>

#include "game/sound/se_manager.h"
#include "ui/draw/sprite_drawing.h"
#include "ui/menu/screens/text_style.h"
#include "ui/text/text_context.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kRowHeight = 40;
constexpr std::int32_t kTextLayer = 9;
constexpr std::int32_t kEnabledColour = 1;
constexpr std::int32_t kDisabledColour = 7;
constexpr std::int32_t kTitleColour = 3;
constexpr std::int32_t kBadgeEntry = 0;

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
        if (MoveCursor() == 0) PageCursor();
    }
    if (cursor != oldCursor) OnCursorChanged(oldCursor);
    return 0;
}

std::int32_t CListView::UpdateIfActive(float step) {
    return IsFullyActive() ? CListView::OnUpdate(step) : 0;
}

void CListView::OnDraw(std::int32_t drawLayer) {
    if (rows == 0) return;
    DrawBackground(drawLayer);
    const std::int32_t shown = std::min(rows, visibleRows);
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

void CListView::SetCursor(std::int32_t row) {
    cursor = row;
    SetTop(row);
}

std::int32_t CListView::SetTop(std::int32_t row) {
    const std::int32_t shown = std::min(rows, visibleRows);
    topRow = shown + row - rows > 0 ? rows - shown : row;
    topRow = std::max(topRow, 0);
    return topRow;
}

std::int32_t CListView::LastReachableRow() {
    return std::min(rows - 1, GetRowLimit() - 1);
}

void CListView::PlaySound(std::int32_t code) {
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

void CListView::ScrollToCursor(std::int32_t step) {
    const std::int32_t last = LastReachableRow();
    const std::int32_t window = std::min(rows, visibleRows) - 1;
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
    frameHeight = visibleRows * kRowHeight + 87;
    DrawFramedWindow(frameX, frameY, frameWidth, frameHeight, &kWhite, drawLayer, 0);
    const char* title = GetTitleText();
    if (title == nullptr) return;
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = kTitleColour;
    params.applyMask = CTextStyle::kApplyColorIndex;
    params.maxWidth = frameWidth - 20;
    DrawText(frameX + 24, frameY + 19, title, &params);
}

void CFramedListView::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t item = RowToItem(topRow + visibleIndex);
    DrawItemRow(drawLayer, visibleIndex, GetItemText(item), IsItemEnabled(item) != 0, HasItemBadge(item) == 1,
                24);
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
    if (pagingOn != 0) SwitchPage();
    return CListView::OnUpdate(step);
}

void CScrollListView::OnDraw(std::int32_t drawLayer) {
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
    visibleRows = GetVisibleRows();
    rows = GetRowCount();
    PlaySound(pageSwitchSound);
}
