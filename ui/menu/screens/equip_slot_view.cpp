/*
 * Draws two scrolling lists over copies of a character's progress: the equipped slots with their
 * capacity meter, and the entries that can go into one slot. In the slot list the reference copy
 * fixes the number of rows while the shown copy supplies their contents and the meter, so a
 * preview can alter what a row shows without adding or removing rows. SetRecord renews both copies
 * together. The choice list works from an order built on creation, and looks up ownership,
 * wearability and cost again each time a row is drawn, so its progress copy and target slot must
 * be set before drawing.
 */
#include "ui/menu/screens/equip_slot_view.h"

#include <algorithm>

#include "draw2d/text/text_context.h"
#include "game/data/collection_area.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kRowHeight = 40;
constexpr std::int32_t kSlotCaption = 203;
constexpr std::int32_t kChoiceCaption = 313;
constexpr std::int32_t kNoneText = 33;
constexpr std::int32_t kAllowedColour = 1;
constexpr std::int32_t kRefusedColour = 7;

void DrawCaption(std::int32_t x, std::int32_t y, const char* text, std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 28;
    params.glyphHeight = 28;
    params.colorIndex = 0;
    params.color2Index = 1;
    params.effect = CTextStyle::kEffectOutline8;
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight |
                       CTextStyle::kApplyColorIndex | CTextStyle::kApplyColor2Index |
                       CTextStyle::kApplyEffect;
    params.maxWidth = 326;
    params.maxLines = 1;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

void DrawName(std::int32_t x, std::int32_t y, const char* text, std::int32_t colour, std::int32_t maxWidth,
              std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = colour;
    params.applyMask = CTextStyle::kApplyColorIndex;
    params.maxWidth = maxWidth;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

// Adds up the whole slot array, not just the rows on display, and passes empty slots to Cost as
// well.
std::int32_t UsedCost(const CCharacterProgress& record) {
    std::int32_t used = 0;
    for (const std::uint8_t slot : record.skillSlots) used += SEquipmentEntries::Cost(slot);
    return used;
}

}  // namespace

// ---- CEquipSlotView ----

std::int32_t CEquipSlotView::CountRows(const CCharacterProgress& record) {
    // Negative free capacity counts as 0, so it can't hide filled slots: 3 filled with -2 free
    // gives 3 rows, not 1.
    const std::int32_t rowsWanted =
        static_cast<std::int32_t>(record.CountSkills()) + std::max(record.GetFreeSkillCapacity(), 0);
    return std::min(rowsWanted, static_cast<std::int32_t>(CCharacterProgress::kSkillSlotCount));
}

std::int32_t CEquipSlotView::GetRowCount() {
    return CountRows(reference);
}

// The order matters: GetRowCount reads the reference copy, and the cursor limits need the new row
// count.
void CEquipSlotView::SetRecord(const CCharacterProgress& record) {
    reference = record;
    shown = record;
    rows = GetRowCount();
    visibleRows = kVisible;
    // The inner max keeps the upper bound at 0 for a record without rows; std::clamp must not get
    // an upper bound below the lower one.
    cursor = std::clamp(cursor, 0, std::max(rows - 1, 0));
    SetTop(topRow);
    // Scrolls just far enough to bring the cursor back into view. With six visible rows, cursor 9
    // and top row 2, the second test moves the top row to 9 - 6 + 1 = 4.
    if (cursor < topRow) topRow = cursor;
    if (cursor >= topRow + visibleRows) topRow = cursor - visibleRows + 1;
}

std::int32_t CEquipSlotView::EntryAt(std::int32_t row) const {
    if (row < 0 || row >= static_cast<std::int32_t>(CCharacterProgress::kSkillSlotCount))
        return SEquipmentEntries::kEmpty;
    const std::uint8_t entry = shown.skillSlots[row];
    // A stored byte outside the entry table reads as an empty slot, so drawing never looks up an
    // icon or name for it.
    return entry < SEquipmentEntries::kCount ? entry : SEquipmentEntries::kEmpty;
}

void CEquipSlotView::DrawBackground(std::int32_t drawLayer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    // 324 is the height for six rows, and each row more or less changes it by 40: four rows give
    // 324 - 80 = 244.
    DrawFramedWindow(left, top, 526, 324 + kRowHeight * (rows - kVisible), &kWhite, drawLayer, 0);
    DrawCaption(left + 24, top + 17, GetSystemText(kSlotCaption), drawLayer);
    // Both figures come from the shown copy, so the meter follows a preview at once.
    const std::int32_t used = UsedCost(shown);
    const std::int32_t free = std::max(shown.GetFreeSkillCapacity(), 0);
    if (used != 0 || free != 0) SEquipmentEntries::DrawPips(left + 463, top + 15, used, free, drawLayer);
}

void CEquipSlotView::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t row = topRow + visibleIndex;
    const std::int32_t left = GetScreenX();
    const std::int32_t rowY = GetScreenY() + 55 + kRowHeight * visibleIndex;
    // The cursor row's panel is 4 larger each way and starts 2 further up and left, so it stays
    // centred on the normal one. Panels are 52 high at a row step of 40, so neighbours overlap by
    // 12.
    if (row == cursor)
        DrawStyledPanel(left + 15, rowY - 2, 496, 56, &kWhite, drawLayer, 1, 0);
    else
        DrawStyledPanel(left + 17, rowY, 492, 52, &kWhite, drawLayer, 0, 0);
    const std::int32_t entry = EntryAt(row);
    if (entry == SEquipmentEntries::kEmpty) {
        DrawName(left + 75, rowY + 14, GetSystemText(kNoneText), kAllowedColour, 336, drawLayer);
        return;
    }
    SEquipmentEntries::DrawIcon(entry, left + 35, rowY + 10, drawLayer);
    char name[kMessageLimit];
    FormatEntryNameWithMarks(static_cast<std::uint32_t>(entry), player, name);
    DrawName(left + 75, rowY + 14, name, kAllowedColour, 336, drawLayer);
    SEquipmentEntries::DrawPips(left + 461, rowY + 10, SEquipmentEntries::Cost(entry), 0, drawLayer);
}

// ---- CEntryChoiceView ----

std::int32_t CEntryChoiceView::OnCreate() {
    // Built before the base creation runs, so that GetRowCount already answers the real count.
    BuildOrder();
    CListView::OnCreate();
    return 1;
}

// Each defined entry passes exactly one of the two rounds. If 1, 2 and 3 are defined and only 2 is
// obtained, the order is 2, 1, 3. The order is a snapshot: an entry obtained later keeps its place
// until this runs again. The array must have room for kCount entries.
void CEntryChoiceView::BuildOrder() {
    entryCount = 0;
    for (const bool obtained : {true, false}) {
        for (std::int32_t entry = 0; entry < SEquipmentEntries::kCount; ++entry) {
            if (SEquipmentEntries::IsDefined(entry) && SEquipmentEntries::IsObtained(entry) == obtained)
                order[entryCount++] = entry;
        }
    }
    rows = entryCount;
    cursor = 0;
    topRow = 0;
}

std::int32_t CEntryChoiceView::EntryAt(std::int32_t row) const {
    return row >= 0 && row < entryCount ? order[row] : -1;
}

// The answer holds only for the current progress copy and target slot; the same entry may be
// refused for another slot.
bool CEntryChoiceView::MayWear(std::int32_t entry) const {
    return SEquipmentEntries::MayWear(entry, progress, targetSlot);
}

void CEntryChoiceView::DrawBackground(std::int32_t drawLayer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    DrawStyledPanel(left + 8, top + 8, 549, 468, &kWhite, drawLayer, 0, 0);
    DrawCaption(left + 24, top + 17, GetSystemText(kChoiceCaption), drawLayer);
}

void CEntryChoiceView::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t row = topRow + visibleIndex;
    const std::int32_t entry = EntryAt(row);
    if (entry < 0) return;
    const std::int32_t left = GetScreenX();
    const std::int32_t rowY = GetScreenY() + 55 + kRowHeight * visibleIndex;
    if (row == cursor)
        DrawStyledPanel(left + 32, rowY - 2, 518, 56, &kWhite, drawLayer, 1, 0);
    else
        DrawStyledPanel(left + 34, rowY, 514, 52, &kWhite, drawLayer, 0, 0);
    // An entry not yet obtained keeps its row but shows only the none text, so its icon, name and
    // cost stay hidden.
    if (!SEquipmentEntries::IsObtained(entry)) {
        DrawName(left + 114, rowY + 14, GetSystemText(kNoneText), kAllowedColour, 318, drawLayer);
        return;
    }
    SEquipmentEntries::DrawIcon(entry, left + 74, rowY + 10, drawLayer);
    char name[kMessageLimit];
    FormatEntryNameWithMarks(static_cast<std::uint32_t>(entry), player, name);
    // A refused entry is only coloured differently here; it remains in the list and the cursor can
    // rest on it.
    DrawName(left + 114, rowY + 14, name, MayWear(entry) ? kAllowedColour : kRefusedColour, 318, drawLayer);
    SEquipmentEntries::DrawPips(left + 486, rowY + 10, SEquipmentEntries::Cost(entry), 0, drawLayer);
}

void CEntryChoiceView::DrawForeground(std::int32_t drawLayer) {
    if (rows > visibleRows)
        DrawScrollBar(GetScreenX() + 20, GetScreenY() + 63, 396, topRow, visibleRows, rows, &kWhite,
                      drawLayer);
}
