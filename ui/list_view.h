// The scrolling text lists of the menus. CListView is a column of rows with a cursor and a top row, moved
// one row at a time with the up and down buttons (repeat and wrap) and a page at a time with the page
// buttons (no wrap); a screen derives it to tell the counts and draw the background, each visible row and
// the foreground. CFramedListView holds the shared bodies of most screen lists (framed window, title, row
// plates with item texts, cursor plate, badge and scroll bar); CScrollListView adds pages of rows switched
// with L1 and R1; CCategoryListView is a paged list with a header plate and two scroll-arrow widgets. Main
// thread only.
#pragma once

#include <cstdint>

#include "app/pad_state.h"
#include "ui/menu_window.h"
#include "ui/scroll_arrows.h"

class CListView : public CMenuWindow {
public:
    // Counts and positions from the derived class; 1.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // One-row moves, else page moves, while the list and its owners are fully active and it has rows;
    // OnCursorChanged when the cursor moved. Answers 0.
    std::int32_t OnUpdate(float step) override;
    // Nothing for a list without rows; else the background, the visible rows and the foreground.
    void OnDraw(std::int32_t drawLayer) override;

    virtual void DrawBackground(std::int32_t drawLayer) = 0;
    // visibleIndex counts from the top row.
    virtual void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) = 0;
    virtual void DrawForeground(std::int32_t drawLayer) = 0;
    virtual std::int32_t GetRowCount() = 0;
    virtual std::int32_t GetVisibleRows() = 0;
    // Rows from this one on are drawn but the cursor never reaches them.
    virtual std::int32_t GetRowLimit() { return rows; }
    virtual void OnCursorChanged(std::int32_t /*oldCursor*/) {}

    // The outer window at (x, y) with the width given; the inner area and row height follow from it.
    void SetFrame(std::int32_t frameLeft, std::int32_t frameTop, std::int32_t frameWide);
    // The cursor on the row, the top row as near to it as a full page allows.
    void SetCursor(std::int32_t row);
    // The top row, clamped as SetCursor does; answers it.
    std::int32_t SetTop(std::int32_t row);
    std::int32_t UpdateIfActive(float step);
    // 1 when the cursor moved (with its sound).
    std::int32_t MoveCursor();
    std::int32_t PageCursor();
    // Brings the cursor into view, moving the top row by step when it left the window.
    void ScrollToCursor(std::int32_t step);

    std::int32_t rows = 0;
    std::int32_t visibleRows = 0;
    std::int32_t cursor = 0;
    std::int32_t topRow = 0;
    // Bank x 128 + sound id.
    std::int32_t cursorSound = 0;
    std::int32_t pageSound = 0;
    // Pad button masks; a negative page mask switches paging off.
    std::int32_t upButton = static_cast<std::int32_t>(kPadLU);
    std::int32_t downButton = static_cast<std::int32_t>(kPadLD);
    std::int32_t pageUpButton = static_cast<std::int32_t>(kPadL2);
    std::int32_t pageDownButton = static_cast<std::int32_t>(kPadR2);
    std::int32_t innerX = 0;
    std::int32_t innerY = 0;
    std::int32_t innerWidth = 0;
    std::int32_t innerHeight = 0;
    std::int32_t rowHeight = 0;
    std::int32_t frameX = 0;
    std::int32_t frameY = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;

protected:
    // The last row the cursor may reach; negative when none.
    std::int32_t LastReachableRow();
    // Clears the counts, the cursor, the top row, the inner area and the row height.
    void ClearListFields();
    // The plate of visible row i with the item's text (glyphs 24 high, glyphWidth wide), the cursor's
    // highlight plate and the pulsing badge.
    void DrawItemRow(std::int32_t drawLayer, std::int32_t visibleIndex, const char* text, bool enabled,
                     bool badge, std::int32_t glyphWidth);
    void PlaySound(std::int32_t code);
};

// The framed list most screens show; the screen supplies the items.
class CFramedListView : public CListView {
public:
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override { return UpdateIfActive(step); }
    // The framed window sized to the visible rows, and the title when there is one.
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    // The scroll bar, when not every row is visible.
    void DrawForeground(std::int32_t drawLayer) override;

    virtual std::int32_t RowToItem(std::int32_t row) = 0;
    virtual const char* GetItemText(std::int32_t item) = 0;
    // Null: no title.
    virtual const char* GetTitleText() = 0;
    virtual std::int32_t IsItemEnabled(std::int32_t item) = 0;
    virtual std::int32_t HasItemBadge(std::int32_t item) = 0;
};

// A list whose rows come in pages, switched with L1 and R1.
class CScrollListView : public CListView {
public:
    // As the list's, on page 0 of the derived class's page count.
    std::int32_t OnCreate() override;
    // Page switches first, then the list's moves.
    std::int32_t OnUpdate(float step) override;
    // The header, then the list.
    void OnDraw(std::int32_t drawLayer) override;

    virtual void DrawHeader(std::int32_t drawLayer) = 0;
    virtual std::int32_t GetPageCount() = 0;

    // A new page reads the rows again from the derived class, cursor and top on row 0, with the page sound.
    void SwitchPage();

    std::int32_t pageCount = 0;
    std::int32_t currentPage = 0;
    std::int32_t pagingOn = 1;
    std::int32_t previousPageButton = static_cast<std::int32_t>(kPadL1);
    std::int32_t nextPageButton = static_cast<std::int32_t>(kPadR1);
    std::int32_t pageSwitchSound = 57;
    std::int32_t pageRepeat = 1;
    std::int32_t pageWrap = 1;
};

// The paged list of the sound list screen: a panel of rows under a header plate, with a pair of arrows for
// the rows and one for the pages, whose values and limits the screen gives.
class CCategoryListView : public CScrollListView {
public:
    // As the scroll list's; makes both arrow widgets and attaches them as children.
    std::int32_t OnCreate() override;
    // The list's fields cleared, the arrow widgets destroyed.
    void OnDestroy() override;
    // While fully active: the scroll list's update, then, when there are pages, the arrow widgets with the
    // list's player.
    std::int32_t OnUpdate(float step) override;
    // The panel sized to the visible rows.
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    // The scroll bar, when not every row is visible.
    void DrawForeground(std::int32_t drawLayer) override;
    // The header plate and text, then the arrows when there are pages.
    void DrawHeader(std::int32_t drawLayer) override;

    virtual std::int32_t RowToItem(std::int32_t row) = 0;
    virtual const char* GetItemText(std::int32_t item) = 0;
    // Null: no header text.
    virtual const char* GetHeaderText() = 0;
    virtual std::int32_t IsItemEnabled(std::int32_t item) = 0;
    virtual std::int32_t HasItemBadge(std::int32_t item) = 0;

    // The sound list screen's frame, rows and arrow places.
    void SetLayout();

    CScrollArrows rowArrows;
    CScrollArrows pageArrows;
};
