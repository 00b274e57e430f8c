// The grid of growth materials that the collection's material catalogue shows: five to a row, three rows in
// view, each material with its catalogue number, greyed while it was never obtained. One grid lists the
// plain materials, another those with an effect; a header names the list and shows which of the two it is,
// with arrows for the rows and for the switch between the lists. Main thread only.
#pragma once

#include <cstdint>

#include "ui/grid_view.h"
#include "ui/scroll_arrows.h"

class CMaterialCatalogGrid : public CGridView {
public:
    static constexpr std::int32_t kColumns = 5;
    static constexpr std::int32_t kVisibleRows = 3;
    static constexpr std::int32_t kCellWidth = 96;
    static constexpr std::int32_t kCellHeight = 112;

    CMaterialCatalogGrid() {
        cellWidth = kCellWidth;
        cellHeight = kCellHeight;
    }

    // The grid's set-up, then both arrow widgets made, attached as children and placed; 0 when a widget
    // cannot be made.
    std::int32_t OnCreate() override;
    // The grid's scroll state cleared and both widgets destroyed.
    void OnDestroy() override;
    // Nothing unless the grid and its owners are fully active; then the cursor moves and, with items, the
    // arrows follow the grid and its player. Answers 0.
    std::int32_t OnUpdate(float step) override;
    // The header, then the grid.
    void OnDraw(std::int32_t drawLayer) override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawCell(std::int32_t drawLayer, std::int32_t cell) override;
    void DrawForeground(std::int32_t drawLayer) override;
    std::int32_t GetItemCount() override;
    std::int32_t GetVisibleRows() override { return kVisibleRows; }
    std::int32_t GetColumns() override { return kColumns; }

    // The k-th item id (0..300) whose type byte is filterKind and, with listedOnly, whose listed byte is set;
    // 0 when there are fewer.
    std::int32_t GetItemAt(std::int32_t k) const;

    // 0 plain materials, 1 materials with an effect.
    std::int32_t filterKind = 0;
    std::int32_t showArrows = 1;
    // The rows' arrows and the lists' arrows.
    CScrollArrows rowArrows;
    CScrollArrows listArrows;
    std::int32_t listedOnly = 0;

private:
    bool IsListed(std::int32_t item) const;
    // Places both widgets relative to the grid and sets what they watch.
    void PlaceArrows();
    // The grid's opacity, 0..255.
    std::int32_t Opacity() const;
};
