/*
 * Shows a grid of companions with a record window beside it, and opens the record slots of the one
 * under the cursor. The state field steers the input: in kGrid the record window follows the
 * grid's cursor, in kRecordSlots the record window's own cursor picks the entry for the detail
 * window. OnEnter makes the three windows and OnLeave destroys them; windowsMade keeps Update and
 * Draw idle outside that span. Entered from the battle result state, the screen starts on the
 * slots and cancel leaves it at once.
 */
#include "ui/menu/screens/companion_record_screen.h"

#include <cmath>
#include <numbers>

#include "app/pad_state.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/ui_system.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kBattleResultState = 27;
constexpr std::int32_t kTitleIcon = 12;
constexpr std::int32_t kGridHelp = 16;
constexpr std::int32_t kOneSlotHelp = 17;
constexpr std::int32_t kSlotsHelp = 18;
constexpr std::int32_t kOpenSound = 2;
constexpr std::int32_t kBackSound = 4;
constexpr std::int32_t kRefuseSound = 5;
constexpr std::int32_t kNoEntry = 255;
constexpr std::int32_t kPortraitWidth = 80;
constexpr std::int32_t kPortraitHeight = 96;
constexpr std::int32_t kScrollBarLength = CCompanionGrid::kVisibleRows * CCompanionGrid::kCellHeight - 7;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

}  // namespace

// ---- CCompanionGrid ----

CCompanionGrid::CCompanionGrid() {
    cellWidth = kCellWidth;
    cellHeight = kCellHeight;
}

// DisplayPosition maps a companion to its grid position; the search inverts it to find who stands
// under the cursor. With no match the answer is companion 0, so callers get a usable index.
std::int32_t CCompanionGrid::GetCursorCompanion() const {
    for (std::int32_t c = 0; c < kCompanionCount; ++c)
        if (SCompanionRow::DisplayPosition(c) == cursor) return c;
    return 0;
}

void CCompanionGrid::DrawCell(std::int32_t layer, std::int32_t cell) {
    // Cells count from the first row shown, items from the top of the grid: with topRow 1 and,
    // say, 5 columns, cell 3 is item 8.
    const std::int32_t item = topRow * columns + cell;
    if (item >= itemCount) return;
    std::int32_t companion = kNoCompanion;
    for (std::int32_t c = 0; c < kCompanionCount && companion == kNoCompanion; ++c)
        if (SCompanionRow::DisplayPosition(c) == item) companion = c;
    if (companion == kNoCompanion) return;
    const SWindowRect rect = GetItemRect(cell);
    const std::int32_t cx = rect.x + (owner != nullptr ? owner->GetScreenX() : 0);
    const std::int32_t cy = rect.y + (owner != nullptr ? owner->GetScreenY() : 0);
    // A companion not yet met gets the unknown portrait, so the grid keeps its place without
    // showing who it is.
    const std::int32_t portrait =
        SCompanionRow::IsMet(companion)
            ? static_cast<std::int32_t>(GetCharacterDisplayId(static_cast<std::uint32_t>(companion)))
            : kUnknownPortrait;
    DrawCharacterPortrait(GetPortraitSheet(), portrait, cx, cy, kPortraitWidth, kPortraitHeight, nullptr, layer);
    if (item != cursor) return;
    // The two pointers sit in opposite corners of the 80 by 96 portrait with equal margins: the
    // second ends at 44 + 32 = 76 and 62 + 32 = 94, leaving the 4 and 2 pixels the first starts
    // with.
    const SWindowRect first = {cx + 4, cy + 2, 32, 32};
    const SWindowRect second = {cx + 44, cy + 62, 32, 32};
    DrawCompanionPointer(first, false, 0xFFFFFFFFu, layer, 0);
    DrawCompanionPointer(second, true, 0xFFFFFFFFu, layer, 0);
    // The pulse becomes the alpha byte over white: 0.5 gives 127, so the glow is 0x7FFFFFFF. This
    // counts on UiPulse staying within 0 to 1, and the glow goes one layer up to lie over the
    // plain pointers.
    const auto alpha = static_cast<std::uint32_t>(UiPulse(1.0f) * 255.0f);
    const std::uint32_t glow = 0x00FFFFFFu | alpha << 24;
    DrawCompanionPointer(first, false, glow, layer + 1, 1);
    DrawCompanionPointer(second, true, glow, layer + 1, 1);
}

void CCompanionGrid::DrawForeground(std::int32_t layer) {
    if (RowCount() > visibleRows)
        DrawScrollBar(GetScreenX() - 12, GetScreenY() + 5, kScrollBarLength, topRow, visibleRows, RowCount(),
                      nullptr, layer);
}

// ---- the screen ----

CCompanionRecordScreen::~CCompanionRecordScreen() {
    DestroyWindows();
}

// Called on entering, on leaving and from the destructor; the flag makes a repeated call do
// nothing. The windows go in the reverse order of their creation.
void CCompanionRecordScreen::DestroyWindows() {
    if (!windowsMade) return;
    windowsMade = false;
    detailWindow.Destroy();
    recordWindow.Destroy();
    grid.Destroy();
}

// The record window stands right of the grid while browsing and moves to the left, where the grid
// was, when the detail window takes the right side. Call it after each change of state.
void CCompanionRecordScreen::PlaceRecordWindow() {
    if (state == kRecordSlots) {
        recordWindow.x = 95;
        recordWindow.y = 140;
    } else {
        recordWindow.x = 693;
        recordWindow.y = 112;
    }
}

// Leaves both windows without a companion or entry, so an unmet companion under the cursor shows
// nothing of the one viewed before.
void CCompanionRecordScreen::ClearWindows() {
    recordWindow.SetCompanion(kNoCompanion, nullptr, 0, 0);
    recordWindow.slotState[0] = recordWindow.slotState[1] = recordWindow.slotState[2] = 0;
    recordWindow.slotState[3] = CCharacterRecordWindow::kNoSlot;
    recordWindow.enabled = 0;
    recordWindow.cursorMode = 0;
    detailWindow.entry = kNoEntry;
    detailWindow.level = CEntryDetailWindow::kRecordedLevel;
    detailWindow.showUnobtained = false;
    detailWindow.mode = CEntryDetailWindow::kModeEquipment;
}

void CCompanionRecordScreen::OnEnter(const std::int32_t* words) {
    CMenuScreen::OnEnter(words);
    // Entering again without a leave in between would otherwise create the windows twice.
    DestroyWindows();
    grid.x = 108;
    grid.y = 145;
    detailWindow.x = 680;
    detailWindow.y = 150;
    grid.Create();
    recordWindow.Create();
    detailWindow.Create();
    windowsMade = true;
    direct = GetSceneStateManager().currentId == kBattleResultState ? 1 : 0;
    state = direct != 0 ? kRecordSlots : kGrid;
    PlaceRecordWindow();
    player = 0;
    // Anything but 0 or 1 in the fourth word falls back to player 0, whose pad then drives the
    // screen.
    if (words != nullptr && (words[3] == 0 || words[3] == 1)) player = words[3];
    grid.player = recordWindow.player = detailWindow.player = static_cast<std::uint8_t>(player);
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = kTitleIcon;
    }
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kGridHelp);
}

void CCompanionRecordScreen::OnLeave(const std::int32_t* /*back*/) {
    DestroyWindows();
}

// One branch runs per frame, and their order settles clashes: in the grid, confirm wins over
// cancel, and a frame with either press does not move the cursor. Confirm has no effect on the
// slots, where the windows simply go on updating.
std::int32_t CCompanionRecordScreen::Update(float step) {
    if (!windowsMade) return 0;
    const CPadState& pad = GetPadState(player);
    CHelpBar* help = GetHelpBar();
    if ((pad.pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0 && state == kGrid) {
        const std::int32_t companion = grid.GetCursorCompanion();
        if (SCompanionRow::IsMet(companion)) {
            state = kRecordSlots;
            PlaceRecordWindow();
            recordWindow.SetCompanion(companion, GetProgressRecord(), 1, 1);
            Play(kOpenSound);
        } else {
            Play(kRefuseSound);
        }
    } else if ((pad.pressed & CancelButtonBit()) != 0 && (state == kGrid || direct != 0)) {
        Play(kBackSound);
        if (CScreenManager* manager = GetScreenManager())
            manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player == 1 ? 1 : 0);
        return 0;
    } else if ((pad.pressed & CancelButtonBit()) != 0) {
        // The grid was not updated meanwhile, so its cursor is still on the same companion; the
        // record window is filled for browsing again by the next frame's grid branch.
        state = kGrid;
        PlaceRecordWindow();
        Play(kBackSound);
    } else if (state == kGrid) {
        grid.Update(step);
        const std::int32_t companion = grid.GetCursorCompanion();
        if (SCompanionRow::IsMet(companion))
            recordWindow.SetCompanion(companion, GetProgressRecord(), 0, 0);
        else
            ClearWindows();
    } else {
        // Updated before its cursor is read, so the detail window follows a move in the same
        // frame.
        recordWindow.Update(step);
        const std::int32_t slot = recordWindow.cursor;
        const CProgressRecord* record = GetProgressRecord();
        const std::int32_t companion = recordWindow.companionIndex;
        detailWindow.entry = SCompanionRow::SlotEntry(companion, slot);
        // Counts are read only with a record, a real companion and a slot below the limit;
        // otherwise the level falls back to the value ClearWindows sets.
        detailWindow.level = record != nullptr && companion < kNoCompanion && slot < CCharacterRecordWindow::kSlotCount
                                 ? record->collections.owned[companion].matchCounts[slot]
                                 : CEntryDetailWindow::kRecordedLevel;
        detailWindow.showUnobtained = true;
        detailWindow.mode = CEntryDetailWindow::kModeEquipment;
        detailWindow.Update(step);
    }
    // Chosen after the input is handled, so a change of state shows its help in the same frame. No
    // slots or a single one gives the one-slot line.
    if (help != nullptr) {
        if (state == kGrid)
            help->SetHelp(kGridHelp);
        else
            help->SetHelp(recordWindow.GetSlotCount() > 1 ? kSlotsHelp : kOneSlotHelp);
    }
    return 0;
}

void CCompanionRecordScreen::Draw(std::int32_t layer) {
    if (!windowsMade) return;
    recordWindow.Draw(layer);
    if (state == kGrid)
        grid.Draw(layer);
    else
        detailWindow.Draw(layer);
}
