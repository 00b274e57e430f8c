/*
 * Lets the player browse a grid of characters, choose which variant of each is shown, and go on to
 * the voice or detail screen. Update runs one of three modes: the grid opens a two-item menu, and
 * the menu leads to a child screen, to the variant list or back to the grid. The choices live in
 * columnOfRow, one per row, and variantOfEntry, one per entry; the portraits, the preview and the
 * detail request all read them. Unlock flags come from the progress record, and what a row offers
 * comes from the parameter database. The menu's card animation has to end before the grid or the
 * list takes input.
 */
#include "ui/menu/screens/character_viewer_screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/back_read_mgr.h"
#include "app/pad_state.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/ui_memory.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/completion_box.h"
#include "ui/resources/character_icon_table.h"
#include "ui/screen_manager.h"
#include "ui/ui_system.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::uint32_t kSoundConfirm = 2;
constexpr std::uint32_t kSoundCancel = 4;
constexpr std::uint32_t kSoundLocked = 5;
constexpr std::int32_t kTitleIcon = 3;
constexpr std::int32_t kTitleSubIcon = 34;
constexpr std::int32_t kVoiceItem = 0;
constexpr std::int32_t kDetailItem = 1;
constexpr std::int32_t kMenuIcons[2] = {38, 37};
// A viewer row's bytes: the entry ids of columns 0, 1 and 2 and above, and its flag byte.
constexpr std::uint32_t kRowEntryIds = 0;
constexpr std::uint32_t kRowFlags = 9;
// Bit 4 of the flag byte, paired with unlock byte 4 in OpenMenu.
constexpr std::uint8_t kFlagDetail = 0x10;
constexpr std::uint8_t kVoiceCategoryBits = 0x0E;
// Five bits, one for each unlock byte of a row; ComputeViewerPercent counts no others.
constexpr std::uint8_t kCountedBits = 0x1F;
constexpr std::uint16_t kNoEntry = 0xFFFF;
constexpr std::uint8_t kUnlockedBits = 0x03;
// Lies outside kUnlockedBits, so clearing it never locks a row again.
constexpr std::uint8_t kNewBit = 0x04;

void PlayCode(std::uint32_t code) {
    GetSeManager().PlaySeByCode(code);
}

// Null without a database or for a row outside the table, so callers have to test the result
// before reading from it.
const std::uint8_t* ViewerRow(std::int32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row < 0 || static_cast<std::size_t>(row) >= std::size(database->keyRewardRows))
        return nullptr;
    return database->keyRewardRows[static_cast<std::size_t>(row)].data();
}

// Byte 0 unlocks the row itself, bytes 1 to 3 its voices and byte 4 its detail item. Null without
// a progress record, which callers treat as locked.
const std::uint8_t* UnlockBytes(std::int32_t row) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || row < 0 || row >= CCharacterViewerScreen::kRowCount) return nullptr;
    return record->contentFlags.keyRewards[row];
}

bool IsUnlocked(std::uint8_t flag) {
    return (flag & kUnlockedBits) != 0;
}

// The low byte comes first: 0x34, 0x12 gives 0x1234.
std::uint16_t LoadId(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Alpha goes into the top byte, so 128 gives 0x80FFFFFF. The clamp keeps a value above 255 from
// losing its high bits in the shift.
std::uint32_t WhiteAt(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Ids are two bytes each, so column 1 is read at offset 2, and a column above 2 is read as 2. A
// column without an id falls back to column 0, which may itself hold kNoEntry.
std::uint32_t EntryOf(std::int32_t viewerRow, std::uint32_t column) {
    const std::uint8_t* bytes = ViewerRow(viewerRow);
    if (bytes == nullptr) return kNoEntry;
    const std::uint32_t c = std::min<std::uint32_t>(column, 2);
    const std::uint16_t id = LoadId(bytes + kRowEntryIds + 2 * c);
    return id != kNoEntry ? id : LoadId(bytes + kRowEntryIds);
}

// The model a portrait shows: the variant's model id when the slot is usable, else the first slot's.
std::int32_t ModelOf(std::uint32_t entry, std::uint32_t variant) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entry >= std::size(database->entryRows)) return -1;
    // The variant has to be replaced before it is used as an index into variantIds.
    if (database->IsEntrySlotUsable(entry, variant) == 0) variant = 0;
    const std::uint16_t id = database->entryRows[entry].variantIds[variant];
    if (id == kNoEntry || id >= std::size(database->variantRows)) return -1;
    return database->variantRows[id].value0;
}

}  // namespace

// ---- grid ----

std::int32_t CViewerGrid::GetItemCount() {
    return CCharacterViewerScreen::kRowCount;
}

void CViewerGrid::DrawBackground(std::int32_t layer) {
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawPanel(86, 150, 550, 470, &white, layer, 0);
    DrawStyledPanel(147, 159, 428, 52, &white, layer, 0, 0);
}

void CViewerGrid::DrawCell(std::int32_t layer, std::int32_t cell) {
    // The cell number counts from the first visible row: with 5 columns and topRow 2, cell 3 is
    // item 13. The last row may be only partly filled, so cells past the final item draw nothing.
    const std::int32_t item = topRow * columns + cell;
    if (item >= itemCount) return;
    const SWindowRect rect = GetItemRect(item);
    const std::int32_t x = rect.x + (owner != nullptr ? owner->GetScreenX() : 0);
    const std::int32_t y = rect.y + (owner != nullptr ? owner->GetScreenY() : 0);
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawStyledPanel(x - 4, y - 4, 96, 96, &white, layer, 0, 0);
    const std::uint8_t* unlock = UnlockBytes(item);
    const bool unlocked = unlock != nullptr && IsUnlocked(unlock[0]);
    const S2DRect box = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 88),
                         static_cast<float>(y + 88)};
    if (unlocked) {
        const std::uint32_t column = columnOfRow != nullptr ? columnOfRow[item] : 0;
        const std::uint32_t entry = EntryOf(item, column);
        // The bound keeps kNoEntry, or an entry past the choices, from indexing variantOfEntry;
        // such an entry uses variant 0.
        const std::uint32_t variant = variantOfEntry != nullptr && entry < CCharacterViewerScreen::kEntryCount
                                          ? variantOfEntry[entry]
                                          : 0;
        if (const zuno::CDX9TexContext* portrait = GetCharacterIconTexture(ModelOf(entry, variant)))
            DrawSprite(portrait, box, {0, 0, 128, 128}, &white, layer, 0, 1);
        if ((unlock[0] & kNewBit) != 0) DrawNewBadge(x + 29, y - 20, layer, 0);
    } else {
        // The locked portrait.
        const std::uint32_t shade = 0xFF303030u;
        FillRect2D(box, &shade, LayerToDepth(layer), layer, 1);
    }
    if (item == cursor) {
        // The cosine's absolute value runs from 0 to 1, so alpha swings between 128 and 255 and
        // the frame never fades out. It is brightest at whole values of UiClock and dimmest
        // halfway between them.
        const auto alpha = static_cast<std::int32_t>(
            std::fabs(std::cos(std::numbers::pi_v<float> * UiClock)) * 127.0f + 128.0f);
        const std::uint32_t pulse = WhiteAt(alpha);
        DrawStyledPanel(x - 6, y - 6, 100, 100, &pulse, layer, 1, 0);
    }
}

void CViewerGrid::DrawForeground(std::int32_t layer) {
    if (RowCount() > visibleRows)
        DrawScrollBar(102, 211, 396, topRow, visibleRows, RowCount(), nullptr, layer);
}

// ---- the screen ----

CCharacterViewerScreen::CCharacterViewerScreen() : CMenuScreen(kId) {
    // The grid reads the screen's own choices through these pointers, so what UpdateVariants
    // stores shows in the portraits without being passed on.
    grid.columnOfRow = columnOfRow;
    grid.variantOfEntry = variantOfEntry;
}

CCharacterViewerScreen::~CCharacterViewerScreen() {
    // Destroy still reaches the list window through variantList, so it has to run before the owned
    // list is deleted.
    Destroy();
    DeleteUiObject(ownVariantList);
}

std::uint32_t CCharacterViewerScreen::EntryOfRow(std::int32_t viewerRow) const {
    if (viewerRow < 0 || viewerRow >= kRowCount) return kNoEntry;
    return EntryOf(viewerRow, columnOfRow[viewerRow]);
}

bool CCharacterViewerScreen::IsRowUnlocked(std::int32_t viewerRow) const {
    const std::uint8_t* unlock = UnlockBytes(viewerRow);
    return unlock != nullptr && IsUnlocked(unlock[0]);
}

// Counts only the items a row's flag byte says it has, so a missing voice does not hold the total
// down. Rows without data or unlock bytes are skipped.
std::int32_t CCharacterViewerScreen::ComputeViewerPercent() {
    std::int32_t total = 0;
    std::int32_t got = 0;
    for (std::int32_t r = 0; r < kRowCount; ++r) {
        const std::uint8_t* bytes = ViewerRow(r);
        const std::uint8_t* unlock = UnlockBytes(r);
        if (bytes == nullptr || unlock == nullptr) continue;
        for (std::int32_t bit = 0; bit < 5; ++bit) {
            if ((bytes[kRowFlags] & kCountedBits & (1u << bit)) == 0) continue;
            ++total;
            got += IsUnlocked(unlock[bit]) ? 1 : 0;
        }
    }
    if (total == 0 || got == 0) return 0;
    if (got == total) return 100;
    // Keeps 0 for nothing unlocked and 100 for everything: 2 of 300 divides down to 0 but is shown
    // as 1.
    return std::clamp(got * 100 / total, 1, 99);
}

std::int32_t CCharacterViewerScreen::Create() {
    drawEnabled = 0;
    // Each part is destroyed before it is created, so a second call starts afresh. When the menu
    // or the list window fails, 0 is returned and the grid is not set up.
    menu.Destroy();
    if (menu.Create() == 0) return 0;
    menu.SetItemCount(2);
    for (std::int32_t i = 0; i < 2; ++i) {
        menu.SetItemIcon(i, kMenuIcons[i]);
        if (CMenuListItem* item = menu.GetItem(i)) {
            item->x = 101;
            item->y = 170;
        }
    }
    menu.spacing = 52;
    menu.orientation = CMenuList::kColumn;
    menu.LayoutItems();
    // The menu stays hidden and disabled until OpenMenu sets both flags again.
    menu.flags &= ~(CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled);
    if (variantList != nullptr) {
        CMenuWindow& list = variantList->Window();
        list.Destroy();
        if (list.Create() == 0) return 0;
        list.x = 82;
        list.y = 142;
    }
    grid.Destroy();
    grid.Create();
    grid.x = 127;
    grid.y = 215;
    grid.cellWidth = 100;
    grid.cellHeight = 100;
    return 1;
}

void CCharacterViewerScreen::Destroy() {
    drawEnabled = 0;
    grid.Destroy();
    menu.Destroy();
    if (variantList != nullptr) variantList->Window().Destroy();
}

std::int32_t CCharacterViewerScreen::HelpLine() const {
    switch (mode) {
        case kGrid:
            return rowUnlocked != 0 ? 110 : 85;
        case kMenu:
            // The other line is used with more than one variant, the same condition under which
            // UpdateMenu lets the list be opened.
            return variantCount > 1 ? 115 : 114;
        default:
            return 121;
    }
}

// Rows below kKeyRows fill the list by row, the others by their entry, so row and entry have to be
// up to date before the call. Without a list the count is 0, which also keeps variant mode closed.
void CCharacterViewerScreen::RefillVariants() {
    if (variantList == nullptr) {
        variantCount = 0;
        return;
    }
    if (row < kKeyRows) {
        variantCount = variantList->FillFromKeyRow(row);
    } else {
        variantCount = variantList->FillFromEntry(static_cast<std::int32_t>(entry));
    }
}

void CCharacterViewerScreen::OnEnter(const std::int32_t* words) {
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->SetIcons(kTitleIcon, kTitleSubIcon);
    mode = kGrid;
    // No row matches -1, so the next grid update that gets past its input checks refills the list
    // and places its cursor.
    previousRow = -1;
    openedChild = 0;
    row = std::clamp(grid.cursor, 0, kRowCount - 1);
    entry = static_cast<std::int32_t>(EntryOfRow(row));
    rowUnlocked = IsRowUnlocked(row) ? 1 : 0;
    if (CCharacterPreview* preview = GetCurrentCharacterPreview()) preview->displayMode = 0;
    // words[4] separates a new visit, which starts in the grid with the voice item selected, from
    // a return out of a child screen.
    if (words[4] != 0) {
        if (menu.keyList != nullptr) menu.keyList->Select(kVoiceItem);
    } else {
        // Back from the voice list or the detail screen: the menu as it was left.
        if (menu.keyList != nullptr) menu.keyList->Select(lastMenuItem);
        OpenMenu();
        mode = kMenu;
    }
    RefillVariants();
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(HelpLine());
}

void CCharacterViewerScreen::OnLeave(const std::int32_t* /*back*/) {
    // The preview stays behind the voice list only.
    if (GetLastActiveEntryId(&menu) != kVoiceItem) CollectionBackdropShown = 1;
    // openedChild is set when a menu item was confirmed; the selection is then shown, while any
    // other way out closes the cards.
    if (openedChild != 0) {
        menu.ShowSelection();
    } else {
        menu.CloseCards();
    }
}

// Called until the menu's animation has ended; only then is the manager told that the screen has
// entered. Drawing is switched on from the first call.
void CCharacterViewerScreen::UpdateEnter(float step) {
    drawEnabled = 1;
    menu.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && menu.IsIdle()) manager->FinishEnter(this);
}

void CCharacterViewerScreen::UpdateLeave(float step) {
    menu.Update(step);
    CScreenManager* manager = GetScreenManager();
    if (manager != nullptr && menu.IsIdle()) manager->FinishLeave(this);
}

void CCharacterViewerScreen::OpenMenu() {
    menu.flags |= CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled;
    menu.OpenCards();
    const std::uint8_t* bytes = ViewerRow(row);
    const std::uint8_t* unlock = UnlockBytes(row);
    bool voices = false;
    bool detail = false;
    if (bytes != nullptr && unlock != nullptr) {
        // A voice needs both its bit in the flag byte and its own unlock byte, and one of the
        // three is enough. With flag bits 1 and 2 set and only unlock byte 3 open, the item stays
        // dim.
        for (std::int32_t bit = 1; bit <= 3; ++bit) {
            if ((bytes[kRowFlags] & (1u << bit)) != 0 && IsUnlocked(unlock[bit])) voices = true;
        }
        detail = (bytes[kRowFlags] & kFlagDetail) != 0 && IsUnlocked(unlock[4]);
    }
    const bool enabled[2] = {voices, detail};
    for (std::int32_t i = 0; i < 2; ++i) {
        if (CImageWindow* content = menu.GetItemContent(i)) {
            // The dim bit is cleared as well as set, since the menu items are shared by all rows
            // and may still carry the last row's state.
            content->state = enabled[i] ? content->state & ~CImageWindow::kStateDim
                                        : content->state | CImageWindow::kStateDim;
        }
    }
}

void CCharacterViewerScreen::CloseMenu() {
    menu.CloseCards();
    menu.flags &= ~(CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled);
}

void CCharacterViewerScreen::UpdateGrid(float step) {
    if (!menu.IsIdle() || !grid.IsFullyActive()) return;
    CScreenManager* manager = GetScreenManager();
    const std::uint32_t pressed = GetPadState(0).pressed;
    // Cancel and confirm are handled before the grid moves, so they act on the row that was on
    // screen when the button was pressed.
    if ((pressed & CancelButtonBit()) != 0) {
        PlayCode(kSoundCancel);
        if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        return;
    }
    if ((pressed & ConfirmButtonBit()) != 0) {
        if (rowUnlocked == 0) {
            PlayCode(kSoundLocked);
            return;
        }
        // Opening the row drops only its new mark: 0x05 becomes 0x01, and the row stays unlocked.
        if (CProgressRecord* record = GetProgressRecord())
            record->contentFlags.keyRewards[row][0] &= static_cast<std::uint8_t>(~kNewBit);
        PlayCode(kSoundConfirm);
        OpenMenu();
        mode = kMenu;
        return;
    }
    grid.Update(step);
    row = std::clamp(grid.cursor, 0, kRowCount - 1);
    entry = static_cast<std::int32_t>(EntryOfRow(row));
    // Refilling and moving the list cursor happen only on a change of row, not on each frame the
    // cursor rests.
    if (row != previousRow) {
        RefillVariants();
        if (variantList != nullptr && row < kKeyRows) {
            // The key row's chosen column.
            for (std::int32_t i = 0; i < variantCount; ++i) {
                IViewerVariantList::SItem item{};
                if (variantList->GetItem(i, &item) && item.column == columnOfRow[row]) {
                    variantList->SetCursor(i);
                    break;
                }
            }
        }
        previousRow = row;
    }
    rowUnlocked = IsRowUnlocked(row) ? 1 : 0;
}

void CCharacterViewerScreen::UpdateMenu() {
    if (!menu.IsFullyActive()) return;
    CScreenManager* manager = GetScreenManager();
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        const std::int32_t item = GetLastActiveEntryId(&menu);
        const CImageWindow* content = menu.GetItemContent(item);
        // OpenMenu dims an item that has nothing unlocked, so this test alone keeps the player out
        // of an empty child screen.
        if (content == nullptr || (content->state & CImageWindow::kStateDim) != 0) {
            PlayCode(kSoundLocked);
            return;
        }
        const std::int32_t variant = entry >= 0 && entry < kEntryCount ? variantOfEntry[entry] : 0;
        if (manager != nullptr) {
            if (item == kVoiceItem) {
                manager->Request({kVoiceScreen, {entry, row, 0, 0}, CScreenRequest::kNoDialog, {}});
            } else {
                manager->Request({kDetailScreen, {entry, row, variant, 0}, CScreenRequest::kNoDialog, {}});
            }
        }
        // Both are read after this mode has ended: openedChild by OnLeave, lastMenuItem by OnEnter
        // to select the same item on return.
        lastMenuItem = item;
        openedChild = 1;
        PlayCode(kSoundConfirm);
        return;
    }
    if ((pressed & kPadRU) != 0 && variantCount > 1 && variantList != nullptr) {
        PlayCode(kSoundConfirm);
        CloseMenu();
        mode = kVariants;
        // The list's cursor on the variant shown.
        const std::int32_t shown = entry >= 0 && entry < kEntryCount ? variantOfEntry[entry] : 0;
        for (std::int32_t i = 0; i < variantCount; ++i) {
            IViewerVariantList::SItem item{};
            if (variantList->GetItem(i, &item) && item.entry == entry && item.variant == shown) {
                variantList->SetCursor(i);
                break;
            }
        }
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        PlayCode(kSoundCancel);
        CloseMenu();
        mode = kGrid;
    }
}

void CCharacterViewerScreen::UpdateVariants(float step) {
    // Input waits until the menu cards, closed by UpdateMenu, have finished moving.
    if (!menu.IsIdle() || variantList == nullptr) return;
    CMenuWindow& window = variantList->Window();
    window.flags |= CMenuWindow::kFlagVisible;
    window.Update(step);
    IViewerVariantList::SItem item{};
    // The item under the cursor is only pending. UpdatePreview shows it at once, but the stored
    // choices change on confirm alone.
    if (variantList->GetItem(variantList->GetCursor(), &item)) {
        pendingEntry = item.entry;
        pendingVariant = item.variant;
    }
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        // The column has to be stored before EntryOfRow is called, because that looks the entry up
        // through columnOfRow.
        columnOfRow[row] = static_cast<std::uint8_t>(item.column);
        if (pendingEntry >= 0 && pendingEntry < kEntryCount)
            variantOfEntry[pendingEntry] = static_cast<std::uint8_t>(pendingVariant);
        entry = static_cast<std::int32_t>(EntryOfRow(row));
        OpenMenu();
        mode = kMenu;
        PlayCode(kSoundConfirm);
    } else if ((pressed & CancelButtonBit()) != 0) {
        // Nothing was stored, so going back to the menu makes the preview return to the earlier
        // choice.
        OpenMenu();
        mode = kMenu;
        PlayCode(kSoundCancel);
    }
}

void CCharacterViewerScreen::UpdatePreview() {
    CCharacterPreview* preview = GetCurrentCharacterPreview();
    if (preview == nullptr) return;
    // A locked row's character is not shown, nor is the model the preview still holds.
    preview->displayMode = rowUnlocked;
    if (rowUnlocked == 0) return;
    std::int32_t shownEntry = entry;
    std::int32_t variant = entry >= 0 && entry < kEntryCount ? variantOfEntry[entry] : 0;
    if (mode == kVariants) {
        shownEntry = pendingEntry;
        variant = pendingVariant;
    }
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || shownEntry < 0) return;
    // An unusable variant becomes 0, the same rule as in ModelOf, so the preview and the portrait
    // agree.
    if (database->IsEntrySlotUsable(static_cast<std::uint32_t>(shownEntry),
                                    static_cast<std::uint32_t>(variant)) == 0)
        variant = 0;
    preview->SetRequest(shownEntry, variant);
}

std::int32_t CCharacterViewerScreen::Update(float step) {
    CollectionBackdropShown = 0;
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(HelpLine());
    // The menu is updated even while a model loads, so its card animation goes on although input
    // is held back.
    menu.Update(step);
    // While the reader still loads a model, the choice waits for it.
    const CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr || !reader->HasJobs()) {
        switch (mode) {
            case kGrid:
                UpdateGrid(step);
                break;
            case kMenu:
                UpdateMenu();
                break;
            default:
                UpdateVariants(step);
                break;
        }
    }
    // Runs after the mode's update, so a cursor move reaches the preview in the same frame.
    UpdatePreview();
    return 0;
}

void CCharacterViewerScreen::PreDraw() {
    if (rowUnlocked == 0 || GetCurrentCharacterPreview() == nullptr) return;
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->Draw();
}

void CCharacterViewerScreen::Draw(std::int32_t layer) {
    if (drawEnabled == 0) return;
    if (rowUnlocked != 0) {
        if (const CCharacterPreview* preview = GetCurrentCharacterPreview()) preview->DrawLoadingSign();
    }
    // The grid and the name wait for the cards to close, so they never share the screen with a
    // menu in motion.
    if (mode == kGrid && menu.IsIdle()) {
        grid.Draw(layer);
        // Works on a copy, so the width and layer set here do not alter the caption parameters
        // behind the pointer.
        CTextDrawParams params = *GetCaptionTextParams();
        params.maxWidth = 264;
        params.layer = layer;
        const char* name = rowUnlocked != 0 ? GetEntryNameText(static_cast<std::uint32_t>(std::max(entry, 0)))
                                            : GetSystemText(kLockedNameText);
        DrawText(229, 173, name, &params);
    }
    if (mode == kVariants && menu.IsIdle() && variantList != nullptr) variantList->Window().Draw(layer);
    menu.Draw(layer);
    if (CHelpBar* help = GetHelpBar()) help->Draw(layer);
    // The percentage is worked out again on each draw by going through all rows.
    DrawCompletionBox(ComputeViewerPercent(), 255, kCompletionLabel);
}
