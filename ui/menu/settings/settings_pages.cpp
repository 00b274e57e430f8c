/*
 * Runs the display settings: a menu screen with two items and the two pages of setting rows they
 * open. Create fills a page's row array, which the other page methods loop over, and Update steps
 * the page through entry, input, commit and leaving. Applying commits the rows into
 * SystemSettings.values and applies the display mode again; cancelling an edited page asks first
 * and then reverts the rows. The graphics page runs an auto-save before that commit when a
 * suspended battle is held. On the way back, a page passes its id and a notice word, from which
 * the menu picks its selected item and decides whether to show its notice.
 */
#include "ui/menu/settings/settings_pages.h"

#include <iterator>

#include "app/app_window.h"
#include "app/application.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "engine/core/dx9_graphics_device.h"
#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/hub/auto_save_service.h"
#include "ui/menu/settings/settings_screen_helpers.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// 80 % black over the screen while the save runs.
constexpr std::uint32_t kSaveShade = 0xCC000000u;
// Button 1 is No, because the answer handlers below take 0 as yes.
constexpr std::int32_t kDialogDefaultNo = 1;
constexpr std::int32_t kSaveDataState = 3;
// Compared with the result of PollAutoSave and also passed on in the transition to kSaveDataState.
constexpr std::int32_t kSaveFailed = 2;

void PlayCode(std::int32_t code) {
    GetSeManager().PlaySeByCode(static_cast<std::uint32_t>(code));
}

}  // namespace

// Without a progress record the answer is no, and the menu then opens the graphics page without
// its warning.
bool HoldsSuspendedBattle() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->snapshot.holdsSnapshot != 0;
}

// ---- CSettingsPage ----

CSettingsPage::~CSettingsPage() {
    Destroy();
}

// Builds the rows once; further calls return 1 until Destroy clears the flag. A row whose own
// Create returns 0 is left out and its index goes to the next one, so the array has no gaps: if
// the second of six rows fails, the third gets index 1 and rowCount ends at 5.
std::int32_t CSettingsPage::Create() {
    if (created) return 1;
    created = true;
    CSettingRow* list[kMaxRows] = {};
    const std::int32_t listed = RowList(list);
    rowCount = 0;
    for (std::int32_t i = 0; i < listed; ++i) {
        CSettingRow* row = list[i];
        row->rowIndex = rowCount;
        row->wideValues = XOffset() != 0 ? 1 : 0;
        if (row->Create() == 0) continue;
        rows[rowCount++] = row;
    }
    state = kStateEnter;
    return 1;
}

// Goes through the rows from last to first. With rowCount at zero the row loops do nothing and
// FocusedRow returns null until Create has run again.
void CSettingsPage::Destroy() {
    created = false;
    for (std::int32_t i = rowCount - 1; i >= 0; --i) rows[i]->Destroy();
    rowCount = 0;
}

CSettingRow* CSettingsPage::FocusedRow() const {
    return cursor >= 0 && cursor < rowCount ? rows[cursor] : nullptr;
}

void CSettingsPage::LayoutRows() {
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->Layout(top, XOffset());
}

// Expects Create to have filled the rows; with none, the loops and the help call are skipped. It
// ends in the enter state, so the first Update only moves on to input and leaves the pad unread.
void CSettingsPage::OnEnter(const std::int32_t* /*words*/) {
    ShowSettingsTitleIcon(TitleIcon());
    cursor = 0;
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->focused = i == cursor ? 1 : 0;
    LayoutRows();
    if (CSettingRow* row = FocusedRow(); row != nullptr) row->ShowHelp();
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->Remember();
    leavePending = 0;
    leaveTimer = 0.0f;
    state = kStateEnter;
    OnEnterExtra();
}

// Handles one state per call, so a state set during input or commit takes effect on the next
// Update.
std::int32_t CSettingsPage::Update(float step) {
    switch (state) {
        case kStateEnter:
            state = kStateInput;
            break;
        case kStateInput:
            UpdateInput(step);
            break;
        case kStateCommit:
            UpdateCommit(step);
            break;
        case kStateLeave:
        case kStateLeaveWithNotice:
            UpdateLeaveState();
            break;
        default:
            break;
    }
    return 0;
}

void CSettingsPage::Draw(std::int32_t layer) {
    // The graphics page's panel starts 56 further left (175 - 119), which equals its XOffset, and
    // is 112 wider, so both panels share the same centre.
    if (GetScreenManager() != nullptr && GetScreenManager()->CurrentId() == CGraphicsSettingsPage::kId)
        DrawPanel(119, 150, 1016, 448, &kWhite, layer, 0);
    else
        DrawPanel(175, 150, 904, 448, &kWhite, layer, 0);
    if (rowCount > 9) DrawScrollBar(187, 166, 315, top, CSettingRow::kVisibleRows, rowCount - 2, &kWhite, layer);
    for (std::int32_t i = 0; i < rowCount; ++i) {
        if ((rows[i]->flags & CMenuWindow::kFlagVisible) != 0) rows[i]->Draw(layer);
    }
}

void CSettingsPage::RevertAll() {
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->Revert();
}

void CSettingsPage::ResetAllToDefaults() {
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->ResetToDefault();
}

bool CSettingsPage::AreAllUnchanged() const {
    for (std::int32_t i = 0; i < rowCount; ++i) {
        if (!rows[i]->IsUnchanged()) return false;
    }
    return true;
}

// Does at most one thing per Update, in the order pending leave, confirm, cancel, cursor move,
// value change. Each branch returns, so a press that moves the cursor can't also change the value
// of the row it lands on.
void CSettingsPage::UpdateInput(float step) {
    if (rowCount == 0) return;
    if (leavePending != 0) {
        // With a step of 1 the timer reads 31 after 31 updates, the 32nd sets the leave state and
        // the one after that asks the manager to go back. The pad is ignored all the while.
        if (leaveTimer > kLeaveDelay) {
            leaveTimer = 0.0f;
            leavePending = 0;
            state = kStateLeave;
        } else {
            leaveTimer += step;
        }
        return;
    }
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        // The two buttons are found by their distance from the end: with six rows, restore
        // defaults is row 4 and apply is row 5. Confirm on a value row does nothing.
        if (cursor == rowCount - 2) {
            PlayCode(kSoundConfirm);
            ResetAllToDefaults();
        } else if (cursor == rowCount - 1) {
            PlayCode(kSoundConfirm);
            state = kStateCommit;
        }
        return;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        PlaySettingsSound(kSoundBack);
        if (AreAllUnchanged())
            state = kStateLeave;
        else
            AskDiscard();
        return;
    }
    const std::int32_t before = cursor;
    ClampCursorByPad(&cursor, 0, rowCount - 1, 0, kPadLU, kPadLD, 1, 1, 1);
    if (cursor != before) {
        PlayCode(kSoundMove);
        rows[before]->focused = 0;
        rows[cursor]->focused = 1;
        rows[cursor]->ShowHelp();
        // Scrolls just far enough to show the cursor row: past the lower end it becomes the last
        // visible row, above top it becomes the first. The two button rows never scroll the list.
        if (cursor < rowCount - 2) {
            std::int32_t newTop = top;
            if (cursor - top >= CSettingRow::kVisibleRows)
                newTop = cursor - (CSettingRow::kVisibleRows - 1);
            else if (cursor < top)
                newTop = cursor;
            if (newTop != top) {
                top = newTop;
                LayoutRows();
            }
        }
        return;
    }
    CSettingRow* row = rows[cursor];
    // The old value is kept to detect a real change; only then does every row, the edited one
    // included, get SyncFromPreset.
    const std::int32_t value = row->current;
    row->Update(step);
    if (row->current == value) return;
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->SyncFromPreset();
}

// The id and the notice flag arrive as words[0] and words[1] in CDisplayMenuScreen::OnEnter. The
// state is not changed here, so the request is repeated on each Update for as long as the page
// still gets one.
void CSettingsPage::UpdateLeaveState() {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    manager->Back(CScreenManager::kNoScreen, GetId(), state == kStateLeaveWithNotice ? 1 : 0, 0, 0);
}

// Opens the manager's shared dialog and returns at once; the answer comes later through the
// callback. Closing it first drops whatever the dialog showed before.
void CSettingsPage::AskDiscard() {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    CYesNoDialog& dialog = manager->dialog;
    dialog.Close();
    dialog.LayoutYesNo(kDialogDefaultNo, 0);
    dialog.answeringPlayer = window.player;
    dialog.SetText(GetDialogText(kDiscardText), CSystemDialog::kWrapWidth);
    dialog.Open();
    manager->callback = [](CHubScreen* screen, std::int32_t button) {
        // The cast yields null when the screen handed in is not a settings page, and the answer is
        // then dropped.
        if (auto* page = dynamic_cast<CSettingsPage*>(screen)) page->OnDiscardAnswer(button);
    };
}

// Only button 0, yes, discards; with any other answer the edits stay and the page goes on.
// RevertAll is virtual, so the graphics page also restores its preset. The page doesn't leave here
// but through the countdown in UpdateInput.
void CSettingsPage::OnDiscardAnswer(std::int32_t answer) {
    if (answer != 0) return;
    RevertAll();
    leavePending = 1;
    leaveTimer = 0.0f;
}

void CSettingsPage::ApplyDisplaySettings() {
    std::uint32_t* values = SystemSettings.values;
    // Both values must be read before the commit below overwrites them, since they are the
    // fallback when the new mode fails. A resolution of 11 or more, or a window mode of 2 or more,
    // falls back to 0.
    const std::uint32_t keptResolution = values[kSettingResolution] < 11 ? values[kSettingResolution] : 0;
    const std::uint32_t keptWindowMode = values[kSettingWindowMode] < 2 ? values[kSettingWindowMode] : 0;
    for (std::int32_t i = 0; i < rowCount; ++i) rows[i]->Commit();
    // Read after the commit, so this is the new choice. Only 1 selects 30 frames; 0, 2 and
    // anything out of range run at 60.
    const std::uint32_t vsync = values[kSettingVsync] < 3 ? values[kSettingVsync] : 0;
    if (vsync == 1)
        GetApplication().SetFrameRate30();
    else
        GetApplication().SetFrameRate60();
    CAppWindow& display = GetAppWindow();
    if (display.ApplyDisplayMode() == 0) {
        // The mode the player saw comes back, silently; everything else stays committed.
        values[kSettingResolution] = keptResolution;
        values[kSettingWindowMode] = keptWindowMode;
        // The result of this second attempt is not checked. The two matching rows are set as well,
        // so that the page agrees with the array that is about to be saved.
        display.ApplyDisplayMode();
        for (std::int32_t i = 0; i < rowCount; ++i) {
            if (rows[i]->GetRowId() == CSettingRow::kRowWindowMode)
                rows[i]->current = static_cast<std::int32_t>(keptWindowMode);
            else if (rows[i]->GetRowId() == CSettingRow::kRowResolution)
                rows[i]->current = static_cast<std::int32_t>(keptResolution);
        }
        SaveSettings();
        return;
    }
    for (std::int32_t i = 0; i < rowCount; ++i) {
        if (rows[i]->GetRowId() != CSettingRow::kRowWindowMode) continue;
        // The toggle inverts the flag, so it ends as the row chose.
        display.windowed = rows[i]->current == 0 ? 1 : 0;
        if (display.ToggleWindowMode() != 0) continue;
        const std::uint32_t resolution = values[kSettingResolution];
        if (resolution >= 1 && resolution <= 10) return;
        if (values[kSettingWindowMode] == 1) GetApplication().RequestQuit();
        return;
    }
    SaveSettings();
}

// ---- CDisplaySettingsPage ----

std::int32_t CDisplaySettingsPage::RowList(CSettingRow** out) {
    // Restore defaults and apply have to stay last, because UpdateInput finds them by position.
    // The caller's array has room for kMaxRows entries.
    CSettingRow* list[] = {&windowMode, &resolution, &vsync, &movieMode, &defaults, &apply};
    std::copy(std::begin(list), std::end(list), out);
    return static_cast<std::int32_t>(std::size(list));
}

// An unchanged page leaves without resetting the device or writing the settings.
void CDisplaySettingsPage::UpdateCommit(float /*step*/) {
    if (!AreAllUnchanged()) ApplyDisplaySettings();
    state = kStateLeave;
}

// ---- CGraphicsSettingsPage ----

CGraphicsSettingsPage::CGraphicsSettingsPage() {
    // Makes the preset row write its choice into the array while it is being edited, which is why
    // this page needs its own RevertAll.
    preset.applyAtOnce = 1;
}

std::int32_t CGraphicsSettingsPage::RowList(CSettingRow** out) {
    // These eight rows fill kMaxRows exactly, so a further row needs a higher limit as well.
    CSettingRow* list[] = {&preset, &dispUnit, &fog, &mipLevel, &texFilter, &postEffect, &defaults, &apply};
    std::copy(std::begin(list), std::end(list), out);
    return static_cast<std::int32_t>(std::size(list));
}

void CGraphicsSettingsPage::RevertAll() {
    CSettingsPage::RevertAll();
    // The preset row wrote its choices into the array at once; a discard takes them back too.
    if (preset.committed >= 0 && preset.committed < preset.count)
        SystemSettings.values[kSettingSetting] = static_cast<std::uint32_t>(preset.committed);
}

void CGraphicsSettingsPage::Draw(std::int32_t layer) {
    CSettingsPage::Draw(layer);
    // A positive saveDelay means UpdateCommit is still waiting. The page and the shade are flushed
    // to the device before the loading indicator is pumped.
    if (saveDelay <= 0.0f) return;
    DrawFullScreenBackdrop(&kSaveShade, 0, 0);
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    PumpLoadingIndicator();
}

// Advances the save by one step per call: idle starts it, running polls it, done does nothing.
// UpdateCommit has to set the step back to idle for another save to start.
std::int32_t CGraphicsSettingsPage::StepAutoSave() {
    IAutoSaveService* service = GetAutoSaveService();
    switch (autoSaveStep) {
        case kSaveIdle:
            // With saving disabled or no service, the step goes straight to done, and the caller
            // only waits out its delay.
            if (service == nullptr || !service->IsSavingEnabled()) {
                autoSaveStep = kSaveDone;
                return 0;
            }
            LoadingIndicatorFrameCount = 0;
            LoadingIndicatorScrollCount = 0;
            if (CProgressRecord* record = GetProgressRecord(); record != nullptr)
                record->snapshot.captureOnNextSave = 0;
            service->StartAutoSave();
            autoSaveStep = kSaveRunning;
            if (CLoadingIndicator* indicator = GetLoadingIndicator(); indicator != nullptr) indicator->state = 1;
            return 1;
        case kSaveRunning: {
            std::int32_t result = 0;
            // A missing service counts as finished; result is then still 0, so no failure is
            // reported.
            if (service == nullptr || service->PollAutoSave(&result) != 0) {
                if (result == kSaveFailed) {
                    // The save-data state says why and lets the player deal with it.
                    CSceneStateManager& states = GetSceneStateManager();
                    states.RequestPush(kSaveDataState);
                    states.CommitTransition(kSaveFailed, 0, 0, 0);
                }
                autoSaveStep = kSaveDone;
                return 0;
            }
            return 1;
        }
        default:
            return 0;
    }
}

// Called on every Update while the page is in the commit state. Without a suspended battle it
// applies the rows on the first call; with one it returns early until saveDelay has run out, and
// applies them after that.
void CGraphicsSettingsPage::UpdateCommit(float /*step*/) {
    if (AreAllUnchanged()) {
        state = kStateLeave;
        return;
    }
    // Runs once per commit, because clearing holdsSnapshot makes the test fail on the next Update.
    // The flag is cleared before StepAutoSave starts the save, so the save begins with the battle
    // already dropped.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr && record->snapshot.holdsSnapshot != 0) {
        saveDelay = kSaveDelay;
        noticeFlag = 1;
        autoSaveStep = kSaveIdle;
        record->snapshot.holdsSnapshot = 0;
    }
    if (saveDelay > 0.0f) {
        // With 1/60 second per update, 1.2 seconds last about 72 updates. If the save is still
        // running when the delay falls below zero, 0.1 seconds are put back, about six more
        // updates at a time.
        saveDelay -= GetApplication().stepSeconds;
        if (StepAutoSave() != 0 && saveDelay < 0.0f) saveDelay = kSaveWait;
    }
    if (saveDelay > 0.0f) return;
    ApplyDisplaySettings();
    if (CLoadingIndicator* indicator = GetLoadingIndicator(); indicator != nullptr) indicator->state = 0;
    // noticeFlag is set only when a battle was dropped, and is cleared on the next entry by
    // OnEnterExtra.
    state = noticeFlag != 0 ? kStateLeaveWithNotice : kStateLeave;
}

// ---- CDisplayMenuScreen ----

namespace {

constexpr std::int32_t kMenuItemX = 101;
constexpr std::int32_t kMenuItemY = 170;
constexpr std::int32_t kMenuSpacing = 65;
// The same icon numbers the two pages return from TitleIcon, in item order.
constexpr std::int32_t kMenuIcons[2] = {27, 28};
constexpr std::int32_t kMenuLabels[2] = {102, 103};
constexpr std::int32_t kMenuTitleIcon = 18;

}  // namespace

CDisplayMenuScreen::~CDisplayMenuScreen() {
    menu.Destroy();
}

std::int32_t CDisplayMenuScreen::Create() {
    // Destroying first lets Create be called again on a menu that already exists.
    menu.Destroy();
    if (menu.Create() == 0) return 0;
    menu.SetItemCount(2);
    for (std::int32_t i = 0; i < 2; ++i) {
        menu.SetItemIcon(i, kMenuIcons[i]);
        if (auto* item = dynamic_cast<CPanelItem*>(menu.GetItem(i))) {
            item->descriptionMessage = kMenuLabels[i];
            // Both items get the same base position; spacing and orientation must be set before
            // LayoutItems, which arranges the column.
            item->x = kMenuItemX;
            item->y = kMenuItemY;
        }
    }
    menu.spacing = kMenuSpacing;
    menu.orientation = CMenuList::kColumn;
    menu.LayoutItems();
    notice.LayoutOk();
    warning.Close();
    notice.Close();
    return 1;
}

void CDisplayMenuScreen::Destroy() {
    menu.Destroy();
    warning.Close();
    notice.Close();
}

void CDisplayMenuScreen::OnEnter(const std::int32_t* words) {
    ShowSettingsTitleIcon(kMenuTitleIcon);
    const std::int32_t from = words != nullptr ? words[0] : 0;
    // Coming back from the graphics page selects item 1; any other origin, or no words at all,
    // selects item 0.
    if (menu.keyList != nullptr) menu.keyList->Select(from == CGraphicsSettingsPage::kId ? 1 : 0);
    if (words != nullptr && words[1] == 1) {
        notice.Close();
        notice.LayoutOk();
        notice.SetText(GetMenuText(kNoticeText), CSystemDialog::kWrapWidth);
        notice.Open();
    }
}

// An open dialog takes the whole Update, the warning ahead of the notice, so the menu neither
// moves nor reads the pad until both are closed.
std::int32_t CDisplayMenuScreen::Update(float step) {
    if (warning.GetState() != CSystemDialog::kStateClosed) {
        warning.Update(step);
        if (warning.GetState() != CSystemDialog::kStateAnswered) return 0;
        // The choice is read before Close, and button 0 is yes. The menu stood still meanwhile, so
        // its active entry is still 1 and the request goes to 1 + 45 = 46, the graphics page.
        const bool yes = warning.chosen == 0;
        warning.Close();
        if (yes) {
            if (CScreenManager* manager = GetScreenManager(); manager != nullptr)
                manager->Request({GetLastActiveEntryId(&menu) + CDisplaySettingsPage::kId, {}, CScreenRequest::kNoDialog, {}});
        }
        return 0;
    }
    if (notice.GetState() != CSystemDialog::kStateClosed) {
        notice.Update(step);
        if (notice.GetState() == CSystemDialog::kStateAnswered) notice.Close();
        return 0;
    }
    menu.Update(step);
    HandleInput();
    return 0;
}

// Cancel wins when both buttons are pressed in the same frame.
void CDisplayMenuScreen::HandleInput() {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & CancelButtonBit()) != 0) {
        PlaySettingsSound(kSoundBack);
        manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
        return;
    }
    if ((pressed & ConfirmButtonBit()) == 0) return;
    const std::int32_t item = GetLastActiveEntryId(&menu);
    if (item != 0 && item != 1) return;
    PlaySettingsSound(kSoundConfirm);
    // Only the graphics item warns, because applying changes there drops the suspended battle.
    // Here the page is not requested yet; Update does that after a yes.
    if (item == 1 && HoldsSuspendedBattle()) {
        warning.Close();
        warning.LayoutYesNo(kDialogDefaultNo, 0);
        warning.SetText(GetMenuText(kWarningText), CSystemDialog::kWrapWidth);
        warning.Open();
        return;
    }
    // The page ids follow the item order: item 0 opens 45 and item 1 opens 46.
    manager->Request({CDisplaySettingsPage::kId + item, {}, CScreenRequest::kNoDialog, {}});
}

void CDisplayMenuScreen::Draw(std::int32_t layer) {
    menu.Draw(layer);
    if (warning.GetState() != CSystemDialog::kStateClosed) warning.DrawYesNo();
    if (notice.GetState() != CSystemDialog::kStateClosed) notice.DrawOk();
}
