/*
 * Runs the main menu as a small step machine over a list, a backdrop, a guide and four dialogs. A
 * confirm on a mode goes through the entry check, which may first open a notice or a question, and
 * ends in Choose; quitting asks its own question, and a cancel leaves directly. The outcome is
 * stored in result, and OnUpdate hands it to the caller once the list has stopped sliding. The
 * list's cursor is shared by the steps and the guide, so it has to stand still while a dialog is
 * open.
 */
#include "ui/menu/screens/main_menu_window.h"

#include <algorithm>

#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/widgets/help_bar.h"

namespace {

constexpr std::uint32_t kConfirmSound = 2;
constexpr std::uint32_t kCancelSound = 4;
constexpr std::uint32_t kBuzzerSound = 5;
constexpr std::uint32_t kQuitText = 48;
constexpr std::uint32_t kDiscardText = 0;
constexpr std::uint32_t kResumeText = 1;
constexpr std::uint32_t kNoticeText = 110;
constexpr std::int32_t kHelpLine = 0;
// The entries that show the first-time notice, and those that ask about a suspended game.
constexpr std::int32_t kFirstNoticeEntry = 1;
constexpr std::int32_t kLastNoticeEntry = 2;
constexpr std::int32_t kSuspendableEntries = 3;
// The entry that opens the profile slot screen over the menu when the profile has been played.
constexpr std::int32_t kProfileEntry = 2;
// One past the last entry: a stored play mode of 6 is kept as the cursor, and the list maps it to
// mode 0.
constexpr std::int32_t kLastCursor = 6;

void UpdateIfOpen(CSystemDialog& dialog, float step) {
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.Update(step);
}

}  // namespace

std::int32_t CMainMenuWindow::OnCreate() {
    list.Create();
    const CProgressRecord* record = GetProgressRecord();
    const std::int32_t last = record != nullptr ? record->setup.playMode : 0;
    // Set after list.Create, because the list's OnCreate puts its cursor back to 0.
    list.cursor = std::clamp(last, 0, kLastCursor);
    result = kResultNone;
    backdrop.Create();
    guide.Create();
    step = kStepIdle;
    quitDialog.Close();
    return 1;
}

void CMainMenuWindow::OnDestroy() {
    list.Destroy();
    backdrop.Destroy();
    guide.Destroy();
}

std::int32_t CMainMenuWindow::OnUpdate(float frames) {
    // A stored result stops the steps and the dialogs. The list still runs, with its input shut,
    // so that its slide can finish; if nothing slides, as after a resume answer, the result goes
    // out on the update after the one that set it.
    if (result != kResultNone) {
        list.closingInput = 1;
        list.Update(frames);
        UpdateViews(frames);
        if (list.IsSliding()) return kResultNone;
        const std::int32_t handed = result;
        // Cleared before the return, so the result is handed out once and the next update runs the
        // steps again.
        result = kResultNone;
        return handed;
    }
    if (IsFullyActive()) {
        if (inputOpen) RunInputStep(frames);
        UpdateViews(frames);
    }
    // The dialogs are updated after the steps, so an answer given now is read by RunInputStep in a
    // later update.
    UpdateIfOpen(resumeDialog, frames);
    UpdateIfOpen(discardDialog, frames);
    UpdateIfOpen(noticeDialog, frames);
    UpdateIfOpen(quitDialog, frames);
    if (CHelpBar* bar = GetHelpBar()) {
        if (bar->currentLine != kHelpLine) bar->SetHelp(kHelpLine);
        bar->Open();
    }
    return kResultNone;
}

void CMainMenuWindow::UpdateViews(float frames) {
    backdrop.Update(frames);
    // Copied before the guide updates, so the guide sees a cursor move made earlier in the same
    // frame.
    guide.position = list.cursor;
    guide.Update(frames);
}

void CMainMenuWindow::RunInputStep(float frames) {
    switch (step) {
        case kStepIdle:
            StepIdle(frames);
            break;
        case kStepCheckEntry:
            StepCheckEntry();
            break;
        case kStepChosen:
            Choose();
            break;
        case kStepResume:
            if (resumeDialog.IsAnsweredWithChoice0()) {
                result = kResultResume;
                step = kStepIdle;
            } else if (resumeDialog.IsAnsweredWithChoice1()) {
                // Declining to resume does not start anything yet: the second question must be
                // agreed to before the choice goes through.
                Ask(discardDialog, GetDialogText(kDiscardText));
                step = kStepDiscard;
            }
            break;
        case kStepDiscard:
            if (discardDialog.IsAnsweredWithChoice0()) {
                step = kStepChosen;
            } else if (discardDialog.IsAnsweredWithChoice1()) {
                step = kStepIdle;
            }
            break;
        case kStepNotice:
            // Returns to the entry check instead of going on to the choice, so a suspended game is
            // still asked about after the notice.
            if (noticeDialog.GetState() == CSystemDialog::kStateAnswered ||
                noticeDialog.GetState() == CSystemDialog::kStateClosed)
                step = kStepCheckEntry;
            break;
        case kStepQuit:
            if (quitDialog.IsAnsweredWithChoice0()) {
                step = kStepChosen;
            } else if (quitDialog.IsAnsweredWithChoice1()) {
                step = kStepIdle;
            }
            break;
        default:
            step = kStepIdle;
            break;
    }
}

void CMainMenuWindow::StepIdle(float frames) {
    list.closingInput = 0;
    // The list moves first, so a confirm in the same frame applies to the entry just reached. No
    // other step updates the list, which keeps the cursor fixed under an open dialog.
    list.Update(frames);
    if (list.IsSliding()) return;
    const std::uint32_t pressed = GetPadState(0).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        const std::int32_t mode = list.GetCursorMode();
        if (mode == kQuitMode) {
            Ask(quitDialog, GetMenuText(kQuitText));
            GetSeManager().PlaySeByCode(kConfirmSound);
            step = kStepQuit;
        } else if (IsMainMenuModeAvailable(GetProgressRecord(), mode)) {
            GetSeManager().PlaySeByCode(kConfirmSound);
            step = kStepCheckEntry;
        } else {
            GetSeManager().PlaySeByCode(kBuzzerSound);
        }
    } else if ((pressed & CancelButtonBit()) != 0) {
        GetSeManager().PlaySeByCode(kCancelSound);
        result = kResultBack;
        Leave(0);
        if (CHelpBar* bar = GetHelpBar()) bar->Close();
    }
}

void CMainMenuWindow::StepCheckEntry() {
    CProgressRecord* record = GetProgressRecord();
    const std::int32_t mode = list.GetCursorMode();
    const std::int32_t cursor = list.cursor;
    // This also catches a null record, so the branches below can read it.
    if (!IsMainMenuModeAvailable(record, mode)) {
        step = kStepIdle;
    } else if (cursor >= kFirstNoticeEntry && cursor <= kLastNoticeEntry &&
               (record->FlagWord() & kFlagNoticeShown) == 0) {
        // Set before the notice opens: the check runs again afterwards, and without the flag it
        // would open the notice over and over.
        record->FlagWord() |= kFlagNoticeShown;
        noticeDialog.LayoutOk();
        noticeDialog.SetText(GetDialogText(kNoticeText), CSystemDialog::kWrapWidth);
        noticeDialog.Open();
        step = kStepNotice;
    } else if (record->snapshot.holdsSnapshot != 0 && cursor < kSuspendableEntries) {
        // With a game suspended in mode 0, cursor 0 asks whether to resume it, while cursor 1 asks
        // the discard question at once.
        if (record->snapshot.head.playMode == static_cast<std::uint32_t>(mode)) {
            Ask(resumeDialog, GetDialogText(kResumeText));
            step = kStepResume;
        } else {
            Ask(discardDialog, GetDialogText(kDiscardText));
            step = kStepDiscard;
        }
    } else {
        step = kStepChosen;
    }
}

void CMainMenuWindow::Choose() {
    result = kResultChosen;
    const CProgressRecord* record = GetProgressRecord();
    // For the profile screen the list, backdrop and guide stay as they are; with nothing sliding,
    // the result goes out at the next update.
    const bool profileScreen =
        list.cursor == kProfileEntry && record != nullptr && record->profile.playKind != 0;
    if (!profileScreen) Leave(1);
    step = kStepIdle;
}

// With flag 1 the cursor's entry zooms and leaves last; with 0 the entries slide out in plain
// order.
void CMainMenuWindow::Leave(std::int32_t selectedFlag) {
    list.SetSelected(selectedFlag);
    backdrop.StartFadeOut();
    guide.Close();
}

// Ends the menu as a choice would, but without the entry check or a question; the result still
// waits for the closing slide.
void CMainMenuWindow::Close() {
    Leave(1);
    result = kResultChosen;
}

void CMainMenuWindow::Ask(CYesNoDialog& dialog, const char* text) {
    dialog.LayoutYesNo(1, 0);
    dialog.SetText(text, CSystemDialog::kWrapWidth);
    dialog.Open();
}

void CMainMenuWindow::OnDraw(std::int32_t drawLayer) {
    backdrop.Draw(drawLayer);
    list.Draw(drawLayer);
    guide.Draw(drawLayer);
    resumeDialog.DrawYesNo();
    discardDialog.DrawYesNo();
    quitDialog.DrawYesNo();
    noticeDialog.DrawOk();
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
}
