/*
 * Fills and draws a scrolling list of selectable variants. One fill takes a key row and lists what
 * the progress record makes available for up to two characters; the other takes a single entry and
 * checks only the parameter database. Both leave items, itemCount, the cursor and topRow ready for
 * drawing. They also set source, which later decides whether updating and drawing look at the
 * "new" flags in the progress record.
 */
#include "ui/menu/screens/variant_list_window.h"

#include <algorithm>
#include <iterator>

#include "draw2d/text/text_context.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "ui/menu/screens/key_row_strip.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kRowHeight = 40;
constexpr std::int32_t kTitleText = 6;
constexpr std::int32_t kNewMarkSprite = 0;
// A variant id the entry lists never offer.
constexpr std::uint16_t kHiddenVariant = 84;
// Variants name models 0..149.
constexpr std::uint16_t kModelLimit = 150;

// The variant names a model the game holds.
bool HasModel(std::uint32_t entry, std::uint32_t variant) {
    // Follows entry and variant to an id, and that id to its variant row. Each index is checked
    // before it is used, so the order of the tests matters. A value0 of 149 passes, 150 does not.
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entry >= std::size(db->entryRows) || variant >= EntryRow::kMaxVariants) return false;
    const std::uint16_t id = db->entryRows[entry].variantIds[variant];
    return id < std::size(db->variantRows) && db->variantRows[id].value0 < kModelLimit;
}

void DrawLine(std::int32_t x, std::int32_t y, const char* text) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.colorIndex = 1;
    params.applyMask =
        CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawText(x, y, text, &params);
}

}  // namespace

std::int32_t CVariantListWindow::OnCreate() {
    // The base call runs first so that it cannot overwrite the list fields set by the fill.
    CListView::OnCreate();
    FillFromKeyRow(0);
    return 1;
}

void CVariantListWindow::OnDestroy() {
    ClearListFields();
}

std::uint8_t* CVariantListWindow::VariantFlag(const SItem& item) const {
    // Points into the progress record itself, so a write through the result changes the stored
    // progress. Null without a record, for a variant outside the range or for an entry without
    // character progress; callers must test it.
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || item.variant < 0 ||
        item.variant >= static_cast<std::int32_t>(EntryRow::kMaxVariants))
        return nullptr;
    CCharacterProgress* progress = record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(item.entry));
    return progress != nullptr ? &progress->costumeFlags[item.variant] : nullptr;
}

std::int32_t CVariantListWindow::FillFromKeyRow(std::int32_t row) {
    source = row;
    itemCount = 0;
    CProgressRecord* record = GetProgressRecord();
    const std::int32_t mode = SKeyRows::GameMode();
    // Without a record the loop does not run and the list stays empty. Items of column 0 come
    // before those of column 1, and a skipped character leaves no gap.
    for (std::int32_t column = 0; column < 2 && record != nullptr; ++column) {
        const std::int32_t character = SKeyRows::Character(row, column);
        if (character == SKeyRows::kNoCharacter || !SKeyRows::IsCharacterAvailable(character, mode)) continue;
        const std::int32_t entry = SKeyRows::EntryOfCharacter(character);
        const CCharacterProgress* progress =
            record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(entry));
        if (progress == nullptr) continue;
        for (std::int32_t v = 0;
             v < static_cast<std::int32_t>(EntryRow::kMaxVariants) && itemCount < kMaxItems; ++v) {
            if (!IsContentAvailable(progress->costumeFlags[v])) continue;
            if (!HasModel(static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(v))) continue;
            items[itemCount++] = {entry, column, v};
        }
    }
    // Drawing and the cursor checks here read itemCount and not rows, so both must be set together
    // in each fill.
    rows = itemCount;
    visibleRows = kVisible;

    // Puts the cursor on the costume in use by the character of the chosen column. If that costume
    // is not listed, the cursor falls back to the first item. The record needs no null test here,
    // because items exist only when it does.
    std::int32_t found = 0;
    const std::int32_t chosen = SKeyRows::ChosenColumn(row);
    for (std::int32_t i = 0; i < itemCount; ++i) {
        if (items[i].column != chosen) continue;
        const CCharacterProgress* progress =
            record->GetCharacterRecordOfEntry(static_cast<std::uint32_t>(items[i].entry));
        if (progress != nullptr && progress->costumeSlot == items[i].variant) {
            found = i;
            break;
        }
    }
    // With room for 6 of 10 items, cursor 2 gives an inner value of max(0, 6 - 10 + 2) = 0 and top
    // row 2; cursor 8 gives 4 and top row 8 - 4 = 4, the last full page. When all items fit, the
    // top row is 0.
    cursor = found;
    // The cursor row on top unless that leaves empty rows below.
    topRow = std::max(0, cursor - std::max(0, std::min(itemCount, kVisible) - itemCount + cursor));
    return itemCount;
}

std::int32_t CVariantListWindow::FillFromEntry(std::int32_t entry) {
    const CParamDatabase* db = GetParamDatabase();
    // A rejected entry returns before anything is changed, so the previous items and source
    // remain. A 0 from the end of the method means instead that the list was emptied and nothing
    // qualified.
    if (entry == kNoEntry || db == nullptr || entry < 0 ||
        static_cast<std::size_t>(entry) >= std::size(db->entryRows))
        return 0;
    source = kFromEntry;
    itemCount = 0;
    for (std::uint32_t v = 0; v < EntryRow::kMaxVariants; ++v) {
        const auto e = static_cast<std::uint32_t>(entry);
        if (db->IsEntrySlotUsable(e, v) == 0 || db->entryRows[e].variantIds[v] == kHiddenVariant) continue;
        if (!HasModel(e, v)) continue;
        items[itemCount++] = {entry, 0, static_cast<std::int32_t>(v)};
    }
    rows = itemCount;
    visibleRows = kVisible;
    cursor = 0;
    topRow = 0;
    return itemCount;
}

const CVariantListWindow::SItem* CVariantListWindow::CursorItem() const {
    return cursor >= 0 && cursor < itemCount ? &items[cursor] : nullptr;
}

std::int32_t CVariantListWindow::OnUpdate(float step) {
    CListView::OnUpdate(step);
    // Resting the cursor on a row is enough to clear its "new" bit; the other bits of the flag
    // stay. This follows the base update so that it uses the cursor as that update left it.
    if (source < SKeyRows::kCount && cursor >= 0 && cursor < itemCount) {
        if (std::uint8_t* flag = VariantFlag(items[cursor]))
            *flag = static_cast<std::uint8_t>(*flag & ~kContentNew);
    }
    return 0;
}

void CVariantListWindow::OnDraw(std::int32_t drawLayer) {
    DrawBackground(drawLayer);
    for (std::int32_t i = 0; i < kVisible && topRow + i < itemCount; ++i) DrawRow(drawLayer, i);
    DrawForeground(drawLayer);
}

void CVariantListWindow::DrawBackground(std::int32_t drawLayer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    // The frame shrinks by one row height for each unused row: two empty rows give 324 - 80 = 244.
    const std::int32_t empty = std::max(0, kVisible - itemCount);
    DrawFramedWindow(left, top, 436, 324 - kRowHeight * empty, &kWhite, drawLayer, 0);
    DrawLine(left + 24, top + 19, GetSystemText(kTitleText));
}

void CVariantListWindow::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t index = topRow + visibleIndex;
    if (index < 0 || index >= itemCount) return;
    const SItem& item = items[index];
    const std::int32_t left = GetScreenX();
    const std::int32_t rowY = GetScreenY() + kRowHeight * visibleIndex;
    // Panels are 52 high at a pitch of 40, so neighbours overlap by 12. The cursor panel extends 2
    // beyond the row's panel on every side.
    DrawStyledPanel(left + 31, rowY + 55, 388, 52, &kWhite, drawLayer, 0, 0);
    if (index == cursor) DrawStyledPanel(left + 29, rowY + 53, 392, 56, &kWhite, drawLayer, 1, 0);
    DrawLine(
        left + 49, rowY + 69,
        GetEntrySlotName(static_cast<std::uint32_t>(item.entry), static_cast<std::uint32_t>(item.variant)));
    // Lists filled from an entry show no "new" mark, as their source is not a key row.
    const std::uint8_t* flag = source < SKeyRows::kCount ? VariantFlag(item) : nullptr;
    if (flag != nullptr && (*flag & kContentNew) != 0)
        DrawCursorHighlight(drawLayer, GetPulseAlpha(), 0, kNewMarkSprite, left + 396, rowY + 58, 1.0f);
}

void CVariantListWindow::DrawForeground(std::int32_t drawLayer) {
    if (itemCount > kVisible)
        DrawScrollBar(GetScreenX() + 13, GetScreenY() + 53, 252, topRow, kVisible, itemCount, &kWhite,
                      drawLayer);
}
