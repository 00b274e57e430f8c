/*
 * Runs a read-only view in two steps: the paged window picks a growth slot, then a list over it
 * shows that slot's materials. CMaterialListScreen updates just one of the two at a time, chosen
 * by mode. Confirm carries the selected slot id into the list through SetSlot; cancel goes back to
 * the slots, and from there out through the screen manager. The list keeps the slot id and its
 * scroll state, while the materials are read from the parameter database whenever they are counted
 * or drawn.
 */
#include "ui/menu/screens/material_list_screen.h"

#include <algorithm>
#include <iterator>

#include "app/pad_state.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kTitleIcon = 13;
constexpr std::int32_t kHelpLine = 53;
constexpr std::int32_t kLayoutLaterPages = 2;
constexpr std::int32_t kOriginX = 90;
constexpr std::int32_t kOriginY = 150;
constexpr std::int32_t kPanelHeight = 450;
// Slot ids above this get no name in the list's header, though their materials are still listed.
constexpr std::int32_t kLastNamedSlot = 292;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

CTextDrawParams NameParams(std::int32_t colour, std::int32_t width, std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.colorIndex = colour;
    params.applyMask = CTextStyle::kApplyColorIndex;
    params.maxWidth = width;
    params.layer = layer;
    return params;
}

}  // namespace

// ---- CSlotMaterialList ----

std::int32_t CSlotMaterialList::OnCreate() {
    // Set before Reset, which counts the rows of the current slot.
    slotId = 0;
    Reset();
    return CListView::OnCreate();
}

// Has to run after each change of slotId: the row count is stored here, and a cursor or top row
// left from a longer list could lie past the end of a shorter one.
void CSlotMaterialList::Reset() {
    rows = GetRowCount();
    visibleRows = kVisibleRows;
    cursor = 0;
    topRow = 0;
    rowHeight = kRowHeight;
}

void CSlotMaterialList::SetSlot(std::int32_t slot) {
    // The same slot keeps its cursor and scroll position, so closing and reopening its list
    // returns to the same row.
    if (slot == slotId) return;
    slotId = slot;
    Reset();
}

std::int32_t CSlotMaterialList::MaterialOf(std::int32_t row) const {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || slotId < 0 || static_cast<std::uint32_t>(slotId) >= std::size(db->file12854Table2) || row < 0 ||
        row >= kListLength)
        return -1;
    const std::int16_t* list = db->file12854Table2[slotId];
    // Entries after the first negative one do not count, even if they hold an id, so the walk
    // starts at the front. For 7, 12, -1, 40, row 1 gives 12 and rows 2 and 3 both give -1.
    for (std::int32_t i = 0; i <= row; ++i) {
        if (list[i] < 0) return -1;
    }
    return list[row];
}

std::int32_t CSlotMaterialList::GetRowCount() {
    // The length test ends a full list at 24, and MaterialOf ends a shorter one at its first empty
    // entry. Without a database the count is 0.
    std::int32_t count = 0;
    while (count < kListLength && MaterialOf(count) >= 0) ++count;
    return count;
}

std::int32_t CSlotMaterialList::PanelHeight() {
    // Three materials leave two rows unused: 450 - 2 * 84 = 282. An empty list gives 30, and five
    // or more keep the full 450.
    return kPanelHeight - kRowHeight * std::max(kVisibleRows - GetRowCount(), 0);
}

void CSlotMaterialList::DrawBackground(std::int32_t drawLayer) {
    const std::int32_t lx = GetScreenX();
    const std::int32_t ly = GetScreenY();
    DrawLabelPlate(lx, ly, 528, nullptr, drawLayer);
    CTextDrawParams params = NameParams(0, 528, drawLayer);
    params.align = 1;
    if (slotId >= 0 && slotId <= kLastNamedSlot) DrawText(lx + 258, ly + 7, GetTableText(1, 5, static_cast<std::uint32_t>(slotId)), &params);
    DrawPanel(lx + 2, ly + 42, 524, PanelHeight(), nullptr, drawLayer, 0);
}

void CSlotMaterialList::DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) {
    const std::int32_t row = topRow + visibleIndex;
    const std::int32_t material = MaterialOf(row);
    if (material < 0) return;
    const std::int32_t lx = GetScreenX();
    // The first row starts 50 pixels below the list's top, inside the panel that begins at 42;
    // visible row 2 starts at 218.
    const std::int32_t rowY = GetScreenY() + kRowHeight * visibleIndex + 50;
    DrawStyledPanel(lx + 42, rowY, 476, 96, nullptr, drawLayer, 0, 0);
    // Two pixels larger on each side than the row's panel, and drawn before the icon and name so
    // that it does not cover them.
    if (row == cursor) DrawStyledPanel(lx + 40, rowY - 2, 480, 100, nullptr, drawLayer, 1, 0);
    DrawMaterialIcon(material, lx + 58, rowY, 1.0f, kWhite, drawLayer, 0);
    const CTextDrawParams params = NameParams(15, 356, drawLayer);
    DrawText(lx + 154, rowY + 36, GetTableText(1, 4, static_cast<std::uint32_t>(material)), &params);
}

void CSlotMaterialList::DrawForeground(std::int32_t drawLayer) {
    const std::int32_t count = GetRowCount();
    // Shown from the sixth material on, when the list no longer fits in view.
    if (count > kVisibleRows) DrawScrollBar(GetScreenX() + 20, GetScreenY() + 58, 416, topRow, kVisibleRows, count, nullptr, drawLayer);
}

// ---- CMaterialListScreen ----

CMaterialListScreen::~CMaterialListScreen() {
    Destroy();
}

std::int32_t CMaterialListScreen::Create() {
    // A repeated call leaves the existing windows and their state alone.
    if (created) return 1;
    pages.x = kOriginX;
    pages.y = kOriginY;
    materialList.x = kOriginX;
    materialList.y = kOriginY;
    if (pages.Create() == 0 || materialList.Create() == 0) return 0;
    created = true;
    return 1;
}

void CMaterialListScreen::Destroy() {
    if (!created) return;
    created = false;
    pages.Destroy();
    materialList.Destroy();
}

void CMaterialListScreen::OnEnter(const std::int32_t* words) {
    CMenuScreen::OnEnter(words);
    if (words != nullptr) {
        characterIndex = words[0];
        // The fourth word wins over the third. With [2] = 1 and [4] set, [3] = 0 gives player 0
        // and [3] = -1 gives player 1. If neither applies, or there are no words, the player of
        // the last visit stays.
        if (words[4] != 0 && (words[2] == 0 || words[2] == 1)) player = words[2];
        if (words[3] == 0 || words[3] == 1) player = words[3];
    }
    mode = kChoose;
    const CProgressRecord* record = GetProgressRecord();
    // An index outside the character records is never used to read one; the pages then get no new
    // progress.
    if (record != nullptr && characterIndex >= 0 && characterIndex < static_cast<std::int32_t>(CCharacterProgress::kCount))
        pages.SetProgress(record->characters[characterIndex]);
    pages.SetLayoutType(kLayoutLaterPages);
    pages.SelectFirstPage();
    // Both windows get the player, so they follow the same pad that Update reads for confirm and
    // cancel.
    pages.player = static_cast<std::uint8_t>(player);
    materialList.player = static_cast<std::uint8_t>(player);
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = kTitleIcon;
    }
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kHelpLine);
}

std::int32_t CMaterialListScreen::Update(float step) {
    CScreenManager* manager = GetScreenManager();
    const CPadState& pad = GetPadState(player);
    switch (mode) {
        case kChoose:
            pages.Update(step);
            if ((pad.pressed & ConfirmButtonBit()) != 0) {
                // Asked for after the pages' update, so it is the slot selected once this frame's
                // movement is done.
                const std::uint32_t slot = pages.GetSelectedSlotId();
                // No slot under the cursor: the press is dropped without a sound and the mode
                // stays.
                if (slot == CCharacterProgress::kNoGroup) return 0;
                materialList.SetSlot(static_cast<std::int32_t>(slot));
                // The list gets its first update on the next call, so the press that opened it is
                // not handled there as well.
                mode = kList;
                Play(kSoundConfirm);
            } else if ((pad.pressed & CancelButtonBit()) != 0) {
                Play(kSoundBack);
                if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
            }
            return 0;
        case kList:
            materialList.Update(step);
            if ((pad.pressed & CancelButtonBit()) != 0) {
                // Only one case runs per update, so this cancel closes the list and does not also
                // leave the screen.
                mode = kChoose;
                Play(kSoundBack);
            }
            return 0;
        default:
            // A mode other than the two known ones leaves the screen, without the back sound.
            if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
            return 0;
    }
}

void CMaterialListScreen::Draw(std::int32_t layer) {
    pages.Draw(layer);
    // The pages stay visible and the list is drawn after them, at the same origin.
    if (mode == kList) materialList.Draw(layer);
}
