// The two-dimensional list of the menus: items laid out row by row in a fixed number of columns, a cursor
// over the items and a top row. Left and right step along the items, up and down along the columns, the
// page buttons by a screenful of rows. Screens derive CGridView to give the counts and draw the background,
// each visible cell and the foreground; CPagedGridView adds pages switched with L1 and R1. A grid without
// items or columns neither moves nor draws. Main thread only.
#pragma once

#include <cstdint>

#include "app/pad_state.h"
#include "ui/menu_window.h"

class CGridView : public CMenuWindow {
public:
    // Counts from the derived class; 1.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // Cursor moves while the grid and its owners are fully active. Answers 0.
    std::int32_t OnUpdate(float step) override;
    // The background, the visible cells row by row, the foreground and the top.
    void OnDraw(std::int32_t drawLayer) override;

    virtual void DrawBackground(std::int32_t drawLayer) = 0;
    // cell = column + visible row x columns.
    virtual void DrawCell(std::int32_t drawLayer, std::int32_t cell) = 0;
    virtual void DrawForeground(std::int32_t drawLayer) = 0;
    virtual void DrawTop(std::int32_t /*drawLayer*/) {}
    virtual std::int32_t GetItemCount() = 0;
    virtual std::int32_t GetVisibleRows() = 0;
    virtual std::int32_t GetColumns() = 0;

    // Left and right, else up and down, else the page buttons; the move sound on any move. 1 when it moved.
    std::int32_t MoveCursor();
    // Up or down one row in the cursor's column; a short last row sends the cursor to the last item.
    std::int32_t MoveRow();
    // Up or down by the visible rows, never wrapping.
    std::int32_t PageRow();
    // Brings the cursor's row into view, moving the top row by step when it left the window.
    void ScrollToCursor(std::int32_t step);
    // The index of the last row and the number of rows, counting a partial one.
    std::int32_t LastRow() const;
    std::int32_t RowCount() const;
    // Cell `item` of the visible rows, relative to the grid's owner, one cell in size; the grid's own
    // rectangle for an item outside them.
    SWindowRect GetItemRect(std::int32_t item) const;

    std::int32_t itemCount = 0;
    std::int32_t visibleRows = 0;
    std::int32_t columns = 0;
    std::int32_t cursor = 0;
    std::int32_t topRow = 0;
    // Set by the derived class: the size of one cell.
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    // Bank x 128 + sound id.
    std::int32_t moveSound = 0;
    std::uint32_t leftButton = kPadLL;
    std::uint32_t rightButton = kPadLR;
    std::uint32_t upButton = kPadLU;
    std::uint32_t downButton = kPadLD;
    std::uint32_t pageUpButton = kPadL2;
    std::uint32_t pageDownButton = kPadR2;
    // The derived class's words, cleared at creation and destruction.
    std::int32_t userWords[8] = {};

protected:
    void ClearGridFields();
    // Items and columns to move over.
    bool HasCells() const { return itemCount > 0 && columns > 0; }
};

// A grid whose items come in pages, switched with L1 and R1.
class CPagedGridView : public CGridView {
public:
    // As the grid's, on page 0 of the derived class's page count.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // Page switches first, then the grid's moves.
    std::int32_t OnUpdate(float step) override;

    virtual std::int32_t GetPageCount() = 0;

    // A new page reads the counts again from the derived class, cursor and top on 0, with the page sound.
    void SwitchPage();

    std::int32_t pageCount = 0;
    std::int32_t currentPage = 0;
    std::int32_t pagingOn = 1;
    // Bank x 128 + sound id.
    std::int32_t pageSound = 57;
    std::int32_t pageRepeat = 1;
    std::int32_t pageWrap = 1;
};
