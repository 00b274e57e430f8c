/*
 * Shows one of two lists drawn from the 301-row item table as a scrolling grid. The list itself is
 * never stored: filterKind and listedOnly select rows through IsListed, and both counting and
 * indexing use that test, so they agree on which item the k-th cell holds. An update lets the base
 * grid move the cursor first, then passes the resulting top row and list number to the two arrow
 * widgets. Drawing lays down the header, sets the arrows' visible flag and then hands over to the
 * base grid.
 */
#include "ui/menu/screens/material_catalog_grid.h"

#include <algorithm>

#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "ui/menu/screens/material_icons.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kItemCount = 301;
constexpr std::int32_t kPlainTitleText = 155;
constexpr std::int32_t kEffectTitleText = 156;
constexpr std::int32_t kListCount = 2;
constexpr std::uint32_t kGrey = 0xFF7F7F7Fu;

// The clamp keeps an opacity outside 0..255 from wrapping in the top byte: 128 gives 0x80FFFFFF,
// and 300 gives 0xFFFFFFFF.
std::uint32_t WhiteAt(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Without a progress record nothing counts as obtained. The id is not checked here, so it has to
// be 0..300, as GetItemAt returns it.
bool WasObtained(std::int32_t item) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->collections.items[item].obtained != 0;
}

}  // namespace

// The type byte has to equal filterKind exactly, unlike IsSpecialItem, which accepts any non-zero
// type. Without a database no item is listed, so the count is 0.
bool CMaterialCatalogGrid::IsListed(std::int32_t item) const {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return false;
    const auto& row = db->file12854Table1[static_cast<std::uint32_t>(item)];
    return row[SItemRowLayout::kType] == filterKind && (listedOnly == 0 || row[SItemRowLayout::kListed] != 0);
}

// Counted afresh over the whole table on each call, so a change of filterKind or listedOnly shows
// in the next count.
std::int32_t CMaterialCatalogGrid::GetItemCount() {
    std::int32_t count = 0;
    for (std::int32_t item = 0; item < kItemCount; ++item) count += IsListed(item) ? 1 : 0;
    return count;
}

std::int32_t CMaterialCatalogGrid::GetItemAt(std::int32_t k) const {
    for (std::int32_t item = 0; item < kItemCount; ++item) {
        if (!IsListed(item)) continue;
        // The count drops only at listed items. With items 3, 5 and 9 listed and k = 2, item 3
        // leaves k at 1, item 5 leaves it at 0, and item 9 is returned.
        if (k-- == 0) return item;
    }
    return 0;
}

std::int32_t CMaterialCatalogGrid::Opacity() const {
    return static_cast<std::int32_t>(GetAccumulatedScale() * 255.0f);
}

std::int32_t CMaterialCatalogGrid::OnCreate() {
    CGridView::OnCreate();
    if (rowArrows.Create() == 0 || listArrows.Create() == 0) return 0;
    rowArrows.directionMask = 12;
    rowArrows.spacing = 504;
    listArrows.directionMask = 0xC00;
    listArrows.spacing = 432;
    for (CScrollArrows* arrows : {&rowArrows, &listArrows}) {
        arrows->orientation = 0;
        arrows->period = 1.0f;
        arrows->amplitudeX = 12.0f;
        // A widget that already has an owner is not attached a second time.
        if (arrows->owner == nullptr) AttachChild(arrows);
    }
    PlaceArrows();
    return 1;
}

void CMaterialCatalogGrid::OnDestroy() {
    CGridView::OnDestroy();
    rowArrows.Destroy();
    listArrows.Destroy();
}

void CMaterialCatalogGrid::PlaceArrows() {
    // Children stand relative to the grid.
    rowArrows.x = 0;
    rowArrows.y = -32;
    listArrows.x = 26;
    listArrows.y = -36;
    rowArrows.lowerLimit = 0;
    // The last row that may stand at the top: 8 rows with 3 in view give 5, while 2 rows give 0
    // rather than -1.
    rowArrows.upperLimit = std::max(RowCount() - kVisibleRows, 0);
    rowArrows.value = topRow;
    listArrows.lowerLimit = 0;
    listArrows.upperLimit = kListCount - 1;
    listArrows.value = filterKind;
    rowArrows.Layout();
    listArrows.Layout();
}

std::int32_t CMaterialCatalogGrid::OnUpdate(float step) {
    if (!IsFullyActive()) return 0;
    CGridView::OnUpdate(step);
    if (itemCount <= 0) return 0;
    // Placed after the base update, so the arrows get the top row as this frame's input left it,
    // and before their own update below.
    PlaceArrows();
    for (CScrollArrows* arrows : {&rowArrows, &listArrows}) {
        arrows->player = player;
        arrows->Update(step);
    }
    return 0;
}

void CMaterialCatalogGrid::OnDraw(std::int32_t drawLayer) {
    const SWindowRect screen = GetScreenRect();
    const std::int32_t opacity = Opacity();
    const std::uint32_t white = WhiteAt(opacity);
    DrawLabelPlate(screen.x - 16, screen.y - 39, 568, &white, drawLayer);
    CTextDrawParams title = *GetCaptionTextParams();
    title.layer = 9;
    title.maxWidth = 360;
    title.alpha = opacity;
    DrawText(screen.x + 86, screen.y - 32, GetSystemText(filterKind == 0 ? kPlainTitleText : kEffectTitleText),
             &title);
    // The arrows are children: the window tree draws them while they are visible.
    for (CScrollArrows* arrows : {&rowArrows, &listArrows}) {
        arrows->flags = showArrows != 0 ? arrows->flags | kFlagVisible : arrows->flags & ~kFlagVisible;
    }
    // filterKind counts from 0 and the header from 1, so the second list reads as 2 of 2.
    if (showArrows != 0) DrawNumberPair(screen.x + 393, screen.y - 69, filterKind + 1, kListCount, 1, &white, drawLayer, 0);
    CGridView::OnDraw(drawLayer);
}

void CMaterialCatalogGrid::DrawBackground(std::int32_t drawLayer) {
    const SWindowRect screen = GetScreenRect();
    const std::uint32_t white = WhiteAt(Opacity());
    DrawPanel(screen.x, screen.y, screen.width, screen.height, &white, drawLayer, 0);
}

void CMaterialCatalogGrid::DrawCell(std::int32_t drawLayer, std::int32_t cell) {
    // The cell counts from the top left of the view, k from the start of the list. With topRow 2,
    // cell 7 is k = 17 and stands in column 2 of visible row 1, at 192, 112 from the grid's
    // corner.
    const std::int32_t k = cell + topRow * kColumns;
    const std::int32_t item = GetItemAt(k);
    const std::int32_t cx = GetScreenX() + cell % kColumns * kCellWidth;
    const std::int32_t cy = GetScreenY() + cell / kColumns * kCellHeight;
    const bool obtained = WasObtained(item);
    DrawMaterialIconNumbered(item, cx + 36, cy + 16, 1.0f, obtained ? WhiteAt(Opacity()) : kGrey, drawLayer,
                             k == cursor ? 1 : 0);
    if (obtained) DrawLocalizedLabel(cx + 53, cy + 76, 1.0f, drawLayer);
}

void CMaterialCatalogGrid::DrawForeground(std::int32_t drawLayer) {
    // Up to 15 items fit in the view, so the bar appears from the 16th on.
    if (itemCount <= kColumns * kVisibleRows) return;
    const SWindowRect screen = GetScreenRect();
    const std::uint32_t white = WhiteAt(Opacity());
    DrawScrollBar(screen.x + 12, screen.y + 16, 320, topRow, kVisibleRows, RowCount(), &white, drawLayer);
}
