/*
 * Drives the menus' online flow as a state machine in one global window and reports it through
 * four message boxes. A request sets the mode, the flags and usually the busy box; Update then
 * turns a pending error into a box, runs one machine step if no box holds it up, and moves the
 * boxes on. Outcomes come back in answer, where a value below kAnswerFailed lasts only until the
 * next Update, so callers must read it in between. Errors from anywhere go through pendingError,
 * where the first one posted wins until Update takes it. Draw decides whether the screen should be
 * dark, and the following Update moves the darkness towards that.
 */
#include "ui/system_message_window.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/text_format.h"
#include "game/battle/battle_manager.h"
#include "game/data/character_progress.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "online/network_system.h"
#include "online/online_error.h"
#include "online/online_flags.h"
#include "online/online_lobby.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "ui/battle/hud_draw_routines.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

CSystemMessageWindow g_window;

// The online message texts: kind 4, section 5.
constexpr int kOnlineTextKind = 4;
constexpr int kOnlineTextSection = 5;
// Values of the progress record's online status word (the word a movie skip sets to 3, sent or received)
// that end a movie: 3 alone while no error is pending, 1 as well once one is.
constexpr std::uint32_t kStatusSkip = 3;
constexpr std::uint32_t kStatusUnderError = 1;
// The spinner kinds the busy box asks for.
constexpr std::int32_t kBusyKindNotice = 0;
constexpr std::int32_t kBusyKindLeaving = 1;
// Errors whose box stays until the player confirms it.
constexpr std::uint32_t kStickyErrors[] = {CSystemMessageWindow::kErrorConnectionLost, 0x90000090u,
                                           0x90000060u};
// Opens row 1 instead of the error box and leaves the answer alone.
constexpr std::uint32_t kErrorRowOnly = 0x90000005u;
// Dropped without a box while kFlagMode6Option is set.
constexpr std::uint32_t kErrorCancelled = 0x9000000Du;
// Dropped while the result row shows; their failure answer is 17.
constexpr std::uint32_t kErrorsOfResultRow[] = {0x9000000Eu, 0x90000020u};
// The bit a pending code must carry to be shown: 0x90000005 has it, while a code such as 5 is
// taken and discarded.
constexpr std::uint32_t kOnlineError = 0x80000000u;
constexpr std::int32_t kResultRow = 2;
constexpr std::int32_t kAnswerFinal = 16;
constexpr std::int32_t kAnswerFinalOfRow = 17;
constexpr std::int32_t kCloseSteps = 10;
constexpr std::int32_t kFadeIdEffect = 0;
constexpr std::int32_t kDarkeningLayer = 9;
// Alpha per nominal frame. From 0, an alpha of 100 is reached in 5 steps and takes 20 steps to
// fade again.
constexpr float kDarkeningRise = 20.0f;
constexpr float kDarkeningFall = -5.0f;
// The result word's value before the player information goes out.
constexpr std::uint32_t kResultUnset = 499;
constexpr std::int32_t kPartnerCheckFrames = 60;
constexpr std::int32_t kCommitWaitFrames = 60;

CProgressRecord* Record() {
    return GetProgressRecord();
}

// Without a record every flag reads as clear, so tests for a set flag simply fail.
std::uint32_t OnlineFlagsOfRecord() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->OnlineFlags() : 0;
}

// Clears before it sets, so a bit named in both masks ends up set.
void ChangeOnlineFlags(std::uint32_t set, std::uint32_t clear) {
    CProgressRecord* record = Record();
    if (record == nullptr) return;
    record->SetRunWord(kRunOnlineFlags, (record->OnlineFlags() & ~clear) | set);
}

bool IsErrorOfResultRow(std::uint32_t code) {
    return code == kErrorsOfResultRow[0] || code == kErrorsOfResultRow[1];
}

// A box the window lets go of: one that holds its answer closes now, one closing or closed is left, any other
// slides out.
void LetGo(CSystemDialog& box) {
    const std::int32_t state = box.GetState();
    if (state == CSystemDialog::kStateAnswered) {
        box.Close();
    } else if (state != CSystemDialog::kStateClosing && state != CSystemDialog::kStateClosed) {
        box.state = CSystemDialog::kStateClosing;
        box.stepCounter = kCloseSteps;
    }
}

// The busy spinner, when it exists: the window never makes it.
StatusIndicator* ExistingSpinner() {
    return static_cast<StatusIndicator*>(BattleManagerTable[kStatusIndicatorSlot]);
}

// Without an effect manager no transition counts as running, and errors are handled at once.
bool IsScreenTransitionRunning() {
    const CScreenFxManager* fx = GetScreenFxManager();
    return fx != nullptr && fx->IsSlotBusy(kFadeIdEffect);
}

}  // namespace

CSystemMessageWindow& GetSystemMessageWindow() {
    return g_window;
}

// A lost connection outlasts this call, because IsConnectionLost reads it from pendingError. Only
// HandleErrors, or an Update or a new request that empties the field, removes it.
void CSystemMessageService::ClearPendingError() {
    if (g_window.pendingError != CSystemMessageWindow::kErrorConnectionLost) g_window.pendingError = 0;
}

// A later code is dropped while one is waiting, so the box shows the first cause and not what
// followed from it.
void CSystemMessageService::StoreError(std::uint32_t code) {
    if (g_window.pendingError == 0) g_window.pendingError = code;
}

CSystemMessageWindow::CSystemMessageWindow() {
    // The error box has a single OK button but takes the taller height rule.
    errorBox.twoButton = 1;
    ResetSessionRecord();
}

// While playing, the status word counts as well as the pending error: status 1 with no error
// pending gives false, the same status with any error pending gives true, and status 3 gives true
// either way. Outside play, only a pending connection loss in an offline-flagged session counts.
// The playing flag is tested first, so it decides when both flags are set.
bool CSystemMessageWindow::IsConnectionLost() const {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t online = record->OnlineFlags();
    if ((online & SOnlineFlags::kPlaying) != 0) {
        const std::uint32_t status = record->RunWord(kRunSkipRequest);
        if (pendingError == 0) return status == kStatusSkip;
        if (pendingError == kErrorConnectionLost) return true;
        return status == kStatusSkip || status == kStatusUnderError;
    }
    if ((online & SOnlineFlags::kOffline) != 0) return pendingError == kErrorConnectionLost;
    return false;
}

// Word 0 rests at -1 and the others at 0. Word 3 matters most: while it is nonzero, LobbyDone
// leaves the session instead of finishing, and LeaveStep answers 10 instead of 2.
void CSystemMessageWindow::ResetSessionRecord() {
    sessionRecord[0] = -1;
    for (int i = 1; i < kSessionWords; ++i) sessionRecord[i] = 0;
}

// A box that is sliding out or still holding its answer counts as open here.
bool CSystemMessageWindow::AreAllBoxesClosed() const {
    const CSystemDialog* boxes[] = {&busyBox, &partnerBox, &rowBox, &errorBox};
    for (const CSystemDialog* box : boxes) {
        if (box->GetState() != CSystemDialog::kStateClosed) return false;
    }
    return true;
}

// Closes the box first, so a request made while it is already up restarts it with the new text.
// The kind is kept for UpdateBoxes, which picks the spinner's text from it.
void CSystemMessageWindow::OpenBusyBox(std::uint32_t textEntry, std::int32_t kind) {
    busyBox.Close();
    busyKind = kind;
    busyBox.SetText(GetTableText(kOnlineTextKind, kOnlineTextSection, textEntry), CSystemDialog::kWrapWidth);
    // The window darkens the screen itself.
    busyBox.dim = 0;
    busyBox.Open();
}

void CSystemMessageWindow::SetProgressFlag(std::int32_t on) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    const std::uint32_t online = record->OnlineFlags();
    record->SetRunWord(kRunOnlineFlags, on != 0 ? online | SOnlineFlags::kRequestOption
                                                : online & ~SOnlineFlags::kRequestOption);
}

// Not a pure query: a refusal also writes kAnswerFailed, which is how the caller's owner learns of
// it. Modes 29 and 30 pass only with kSecondFlagReady set, the opposite of IsReadyForNotice.
bool CSystemMessageWindow::IsReadyForMode() {
    const bool readyMode =
        mode == kModeReady || ((mode == 29 || mode == 30) && (secondFlags & kSecondFlagReady) != 0);
    if (ready != 0 && answer < kAnswerFailed && readyMode) return true;
    answer = kAnswerFailed;
    return false;
}

// Starts leaving the session; Step then walks from kModeLeave through 35 and 36 to LeaveStep. With
// the restart flag cleared, that walk ends in an answer and an idle window. The second argument
// has no effect.
std::int32_t CSystemMessageWindow::Open(std::int32_t showNotice, std::int32_t /*row*/) {
    if (active == 0) active = 1;
    mode = kModeLeave;
    // A requested leave runs without a busy box.
    if (showNotice != 0 && (flags & kFlagLeaveRequested) == 0) OpenBusyBox(kTextBusy, kBusyKindNotice);
    answer = 0;
    flags &= ~kFlagRestartAfterLeave;
    auxValue = 0;
    return 1;
}

// Leaves the error box and the partner box as they are.
void CSystemMessageWindow::ResetBoxes() {
    busyBox.Close();
    rowBox.Close();
    busyKind = kBusyKindNone;
    shownRow = kNoRow;
    rowCountdown = 0;
}

bool CSystemMessageWindow::HasConnectionMessage() const {
    return answer >= kAnswerFailed || IsConnectionLost();
}

// The same leave as Open, but with the leaving text and no choice about showing it.
std::int32_t CSystemMessageWindow::OpenConnectionMessage() {
    if (active == 0) active = 1;
    mode = kModeLeave;
    if ((flags & kFlagLeaveRequested) == 0) OpenBusyBox(kTextLeaving, kBusyKindLeaving);
    answer = 0;
    flags &= ~kFlagRestartAfterLeave;
    auxValue = 0;
    return 1;
}

std::int32_t CSystemMessageWindow::OpenOnlineReport() {
    return ShowWaiting(0);
}

// Unlike IsReadyForMode this changes nothing, so each caller writes the failed answer itself.
bool CSystemMessageWindow::IsReadyForNotice() const {
    const bool readyMode =
        mode == kModeReady || ((mode == 29 || mode == 30) && (secondFlags & kSecondFlagReady) == 0);
    return active != 0 && readyMode && answer < kAnswerFailed;
}

// Borrows the error box for a notice. Update does not step the machine while that box is up, so
// the lobby work of mode 18 or 22 starts only after the player has dismissed it.
void CSystemMessageWindow::OpenEntryNotice(std::int32_t entry, std::int32_t noticeMode) {
    noticeEntry = entry;
    mode = noticeMode;
    errorBox.Close();
    errorBox.LayoutOk();
    errorBox.SetText(entry >= 0 ? GetEntryNameText(static_cast<std::uint32_t>(entry)) : "",
                     CSystemDialog::kWrapWidth);
    errorBox.Open();
}

// Mode 18 makes the lobby once the notice is gone, 19 waits for it, and success answers 8.
std::int32_t CSystemMessageWindow::ShowEntryNotice(std::int32_t entry) {
    if (!IsReadyForNotice()) {
        answer = kAnswerFailed;
        return 0;
    }
    OpenEntryNotice(entry, 18);
    return 1;
}

// A refusal also wipes the stored entry, count and data, so nothing of an earlier notice is left
// to be read.
std::int32_t CSystemMessageWindow::ShowEntryCountNotice(std::int32_t entry, std::int32_t count,
                                                        const std::uint8_t* data) {
    if (!IsReadyForNotice()) {
        answer = kAnswerFailed;
        noticeEntry = -1;
        noticeCount = 0;
        std::memset(noticeData, 0, sizeof(noticeData));
        return 0;
    }
    noticeCount = count;
    // Copies the whole field, so data must point to at least that many bytes. A null pointer keeps
    // the bytes already stored.
    if (data != nullptr) std::memcpy(noticeData, data, sizeof(noticeData));
    OpenEntryNotice(entry, 22);
    return 1;
}

// Goes on with an existing session through mode 8. The session flag makes mode 9 pass 1 instead of
// 0 to SetPlayer.
std::int32_t CSystemMessageWindow::ShowFollowUp() {
    if (!IsReadyForNotice()) {
        answer = kAnswerFailed;
        return 0;
    }
    mode = 8;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    secondFlags |= kSecondFlagSession;
    return 1;
}

// Starts the flow from the beginning, even when the window is already active. Clearing the three
// follow-up flags makes Begin stop with answer 1 instead of going straight on to a leave, mode 5
// or mode 6.
std::int32_t CSystemMessageWindow::ShowWaiting(std::int32_t carried) {
    active = 1;
    mode = kModeStart;
    flags = carried != 0 ? flags | kFlagCarried : flags & ~kFlagCarried;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    flags &= ~(kFlagLeaveRequested | kFlagThenMode5 | kFlagThenMode6);
    return 1;
}

std::int32_t CSystemMessageWindow::ShowConnecting(std::int32_t option, std::int32_t progressFlag) {
    active = 1;
    mode = kModeStart;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    flags &= ~(kFlagLeaveRequested | kFlagThenMode5);
    // Makes Begin enter mode 6 by itself as soon as the player is ready.
    flags |= kFlagCarried | kFlagThenMode6;
    flags = option != 0 ? flags | kFlagMode6Option : flags & ~kFlagMode6Option;
    SetProgressFlag(progressFlag);
    return 1;
}

// Leaves and starts over: LeaveStep sees the restart flag and calls ShowWaiting with the carried
// flag stored here. Reset(1) therefore ends in ShowWaiting(1), with no answer in between.
std::int32_t CSystemMessageWindow::Reset(std::int32_t carried) {
    if (active == 0) active = 1;
    mode = kModeLeave;
    if ((flags & kFlagLeaveRequested) == 0) OpenBusyBox(kTextBusy, kBusyKindNotice);
    answer = 0;
    auxValue = 0;
    flags |= kFlagRestartAfterLeave;
    flags = carried != 0 ? flags | kFlagCarried : flags & ~kFlagCarried;
    flags &= ~(kFlagThenMode5 | kFlagThenMode6);
    return 1;
}

// Refused while a flow is running, since it would overwrite that flow's mode. Step has no case for
// mode 24, so the window waits there for outside code.
std::int32_t CSystemMessageWindow::ShowBusyNotice() {
    if (active != 0) {
        answer = kAnswerFailed;
        return 0;
    }
    pendingError = 0;
    active = 1;
    mode = 24;
    return 1;
}

// Mode 12 sends the session's players and the battle start, and modes 13 and 14 then wait until
// answer 6.
std::int32_t CSystemMessageWindow::Retry() {
    if (!IsReadyForMode()) return 0;
    mode = 12;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    return 1;
}

// Opens the busy box, not the row box. A value other than 1 gives the ordinary busy text.
std::int32_t CSystemMessageWindow::SetRow(std::int32_t row) {
    if (row == kBusyKindLeaving) {
        OpenBusyBox(kTextLeaving, kBusyKindLeaving);
    } else {
        OpenBusyBox(kTextBusy, kBusyKindNotice);
    }
    return 1;
}

bool CSystemMessageWindow::EnterMode5() {
    if (!IsReadyForMode()) return false;
    mode = 5;
    // Arriving from Begin with this flag set, the busy box is already up from the request that set
    // it; opening it again would restart its slide.
    if ((flags & kFlagThenMode5) == 0) OpenBusyBox(kTextBusy, kBusyKindNotice);
    return true;
}

bool CSystemMessageWindow::EnterMode6(std::int32_t option, std::int32_t progressFlag) {
    if (!IsReadyForMode()) return false;
    mode = 6;
    if ((flags & kFlagThenMode6) == 0) OpenBusyBox(kTextBusy, kBusyKindNotice);
    flags = option != 0 ? flags | kFlagMode6Option : flags & ~kFlagMode6Option;
    SetProgressFlag(progressFlag);
    return true;
}

// Both args[0] and args[1] are read before the kind is looked at, so args must point to two values
// even for kinds that use none, and to three for kind 9. An unknown kind changes nothing and
// returns 0.
std::int32_t CSystemMessageWindow::OpenForDialogKind(std::int32_t kind, const std::int32_t* args) {
    const std::int32_t first = args[0] != 0 ? 1 : 0;
    const std::int32_t second = args[1] != 0 ? 1 : 0;
    switch (kind) {
        case 0:
        case 1:
            answer = 0;
            pendingError = 0;
            ShowWaiting(first);
            if (kind == 1) {
                // Has to follow ShowWaiting, which clears this flag. With it, Begin turns to
                // leaving as soon as the start has succeeded.
                flags |= kFlagLeaveRequested;
                flags &= ~(kFlagThenMode5 | kFlagThenMode6);
            }
            return 1;
        case 2:
            if (active == 0) active = 1;
            mode = kModeLeave;
            if ((flags & kFlagLeaveRequested) == 0) OpenBusyBox(kTextLeaving, kBusyKindLeaving);
            flags &= ~kFlagRestartAfterLeave;
            answer = 0;
            auxValue = 0;
            return 1;
        case 3:
            return Reset(first);
        case 4:
            return EnterMode6(first, second) ? 1 : 0;
        case 5:
            return ShowConnecting(first, second);
        case 6:
            if (!IsReadyForMode()) return 0;
            mode = 9;
            OpenBusyBox(kTextBusy, kBusyKindNotice);
            // Joins at mode 9 and skips mode 8, with the session flag clear, so SetPlayer gets 0
            // where ShowFollowUp leads to 1.
            secondFlags &= ~kSecondFlagSession;
            return 1;
        case 7:
            return EnterMode5() ? 1 : 0;
        case 8:
            answer = 0;
            pendingError = 0;
            active = 1;
            mode = kModeStart;
            OpenBusyBox(kTextBusy, kBusyKindNotice);
            // Makes Begin go on to mode 5 by itself.
            flags |= kFlagCarried | kFlagThenMode5;
            flags &= ~(kFlagLeaveRequested | kFlagThenMode6);
            return 1;
        case 9:
            if (!IsReadyForMode()) return 0;
            // Word 3 must be 0 for this request to end in answer 9; otherwise LobbyDone would turn
            // to leaving.
            for (int i = 0; i < 3; ++i) sessionRecord[i] = args[i];
            sessionRecord[3] = 0;
            mode = 20;
            OpenBusyBox(kTextBusy, kBusyKindNotice);
            return 1;
        case 10:
            return ShowBusyNotice();
        case 11:
            if (active != 0) {
                answer = kAnswerFailed;
                return 0;
            }
            pendingError = 0;
            active = 1;
            mode = 25;
            return 1;
        default:
            return 0;
    }
}

// Errors come first, so a box opened for one already holds the machine back in the same call.
// Boxes move last, so they see the mode and answer this step has just produced. While the window
// is inactive, a posted error is thrown away unseen.
std::int32_t CSystemMessageWindow::Update(float step) {
    if (active != 0) {
        HandleErrors();
    } else {
        pendingError = 0;
        answer = 0;
    }
    // Ordinary answers live for one update; kAnswerFailed and above stay until a request resets
    // them or the window goes inactive.
    if (answer < kAnswerFailed) answer = 0;
    const std::int32_t busyState = busyBox.GetState();
    // The machine stands still while a row or error box is up, and while the busy box slides in or
    // out, so a fast step cannot cut the slide short.
    if (rowBox.GetState() == CSystemDialog::kStateClosed &&
        errorBox.GetState() == CSystemDialog::kStateClosed && busyState != CSystemDialog::kStateOpening &&
        busyState != CSystemDialog::kStateClosing) {
        if (active == 0) {
            // The window was switched off in the middle of a flow. The failure is reported once:
            // with the mode now idle, the next Update clears the answer again.
            if (mode != kModeIdle) {
                mode = kModeIdle;
                answer = kAnswerFailed;
            }
        } else if (active == 1) {
            Step();
        } else {
            // Any value other than 0 and 1 switches the window off; the branch above then reports
            // the failure on a later update.
            active = 0;
        }
    }
    UpdateBoxes(step);
    return 1;
}

void CSystemMessageWindow::ShowDeferredRow() {
    if ((OnlineFlagsOfRecord() & SOnlineFlags::kResultRowPending) == 0) return;
    // The flag is used up before the row opens, so one request shows the row once.
    ChangeOnlineFlags(0, SOnlineFlags::kResultRowPending);
    ShowRow(kResultRow);
}

// Takes at most one error per update. During a screen transition it returns before touching
// pendingError, so the error waits for the transition to end, though a deferred result row may
// still open.
void CSystemMessageWindow::HandleErrors() {
    if (IsScreenTransitionRunning()) {
        ShowDeferredRow();
        return;
    }
    const std::uint32_t code = pendingError;
    // Emptied before any test, so a code that is dropped below does not come back in the next
    // update.
    pendingError = 0;
    if ((code & kOnlineError) == 0) {
        ShowDeferredRow();
        return;
    }
    if (code == kErrorCancelled && (flags & kFlagMode6Option) != 0) return;
    // The box on screen stays if it already shows this code, if the result row covers the code, or
    // if it shows one of the sticky errors. Replacing a sticky one would lose a message the player
    // has yet to confirm.
    bool keep = code == shownError || (IsErrorOfResultRow(code) && shownRow == kResultRow);
    for (const std::uint32_t sticky : kStickyErrors) keep = keep || shownError == sticky;
    if (!keep) {
        shownError = code;
        LetGo(rowBox);
        shownRow = kNoRow;
        ShowError(code);
    }
    // Marks the lobby done even when the box was kept, but not for a code dropped above.
    if (COnlineLobby* lobby = GetNetworkSystem().lobby) lobby->state = COnlineLobby::kStateDone;
}

void CSystemMessageWindow::ShowError(std::uint32_t code) {
    if (code == kErrorRowOnly) {
        ShowRow(1);
        // With no code remembered, the same error can bring the row up again later.
        shownError = 0;
        return;
    }
    errorBox.Close();
    errorBox.SetText(FormatOnlineError(code, errorDecoration), CSystemDialog::kWrapWidth);
    errorBox.dim = 0;
    errorBox.Open();
    GetNetworkSystem().shutdownPhase = 0;
    // Zero means the error ends the flow as a plain failure. Otherwise the answer is 16, or 17 for
    // the two result-row errors, but an earlier failure is not overwritten.
    if (IsOnlineErrorWithFollowUp(code) == 0) {
        answer = kAnswerFailed;
    } else if (answer != kAnswerFailed) {
        answer = IsErrorOfResultRow(code) ? kAnswerFinalOfRow : kAnswerFinal;
    }
}

void CSystemMessageWindow::ShowRow(std::int32_t row) {
    // Also guards the row tables, since kNoRow is both the mark for no row and the upper bound.
    // Asking again for the row on screen does nothing, so its countdown is not restarted.
    if (row < 0 || row >= kNoRow || row == shownRow) return;
    rowBox.Close();
    shownRow = row;
    rowCountdown = kRowFrames[row];
    const char* text = GetTableText(kOnlineTextKind, kOnlineTextSection, kRowTexts[row]);
    char formatted[kOnlineErrorTextBytes];
    if (row == kResultRow) {
        // The row's text is data from the text tables: the checked formatter gives it its one number and
        // prints any other conversion as written.
        const CProgressRecord* record = Record();
        const STextArg value = STextArg::Number(
            record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunOnlineValue)) : 0);
        FormatText(formatted, text, &value, 1);
        // Points into the local buffer, which is enough because SetText copies the text.
        text = formatted;
    }
    rowBox.SetText(text, CSystemDialog::kWrapWidth);
    rowBox.dim = 0;
    rowBox.Open();
}

// Counts updates, not nominal frames. A row opened during Update is counted in that same call:
// from 3 it goes to 2, 1, then 0, and is let go in the third. A negative count neither falls nor
// expires.
void CSystemMessageWindow::TickRow() {
    if (rowCountdown > 0) --rowCountdown;
    if (rowCountdown != 0 || shownRow < 0 || shownRow >= kNoRow) return;
    LetGo(rowBox);
    // Forgotten as soon as the slide starts, so the same row can be opened again before the box
    // has closed.
    shownRow = kNoRow;
}

void CSystemMessageWindow::UpdateBoxes(float step) {
    busyBox.Update(step);
    if (busyBox.GetState() != CSystemDialog::kStateClosed) {
        StatusIndicator* spinner = ExistingSpinner();
        // Writes only to a spinner without a text, so a number set by someone else is left alone.
        if (spinner != nullptr && spinner->textNumber == 0) {
            spinner->textNumber = busyKind == kBusyKindLeaving ? 2 : 1;
            spinner->frameCounter = 0;
            spinner->busy = 0;
        }
        // Nothing is left to wait for, so the box goes at once without sliding out. Only the two
        // numbers set above are taken off the spinner.
        if (mode == kModeReady || mode == kModeIdle || answer >= kAnswerFailed) {
            busyBox.Close();
            if (spinner != nullptr && (spinner->textNumber == 1 || spinner->textNumber == 2))
                spinner->textNumber = 0;
            busyKind = kBusyKindNone;
        }
    }
    rowBox.Update(step);
    TickRow();
    if (errorBox.GetState() != CSystemDialog::kStateClosed) {
        errorBox.Update(step);
        // The error box does not slide out either: its first closing update shuts it, which lets
        // the machine step again, and forgetting the code lets the same error be shown anew.
        if (errorBox.GetState() == CSystemDialog::kStateClosing) {
            errorBox.Close();
            shownError = 0;
        }
    }
    // The partner box may exist only while the offline flag is set, so the end of that session
    // removes it whatever it was doing.
    if ((OnlineFlagsOfRecord() & SOnlineFlags::kOffline) == 0) {
        partnerBox.Close();
        partnerCountdown = 0;
    }
    // Uses the wish of the last Draw. At step 1, an alpha of 40 goes to 60 while darkening is
    // wanted and to 35 while it is not.
    darkeningAlpha += step * (darkening != 0 ? kDarkeningRise : kDarkeningFall);
    darkeningAlpha = std::clamp(darkeningAlpha, 0.0f, kDarkeningFull);
}

// The partner box gives way to a row or error box and is drawn again once both are closed.
std::int32_t CSystemMessageWindow::Draw(std::int32_t forceDarkening) {
    darkening = forceDarkening != 0 || busyBox.GetState() != CSystemDialog::kStateClosed ||
                        partnerBox.GetState() != CSystemDialog::kStateClosed || IsBusy()
                    ? 1
                    : 0;
    DrawDarkening();
    if (rowBox.GetState() != CSystemDialog::kStateClosed) rowBox.Draw();
    errorBox.DrawOk();
    if (rowBox.GetState() == CSystemDialog::kStateClosed &&
        errorBox.GetState() == CSystemDialog::kStateClosed) {
        partnerBox.Draw();
    }
    // Stored after DrawDarkening, which compares the current scene with the one of the previous
    // draw.
    stateIdSeen = GetSceneStateManager().currentId;
    return stateIdSeen;
}

void CSystemMessageWindow::DrawDarkening() {
    const auto alpha = static_cast<std::uint32_t>(darkeningAlpha);
    if (alpha == 0) return;
    // The scene has changed since the last draw: the darkness belonged to the old one, so it is
    // dropped at once instead of fading over the new one.
    if (GetSceneStateManager().currentId != stateIdSeen) {
        darkeningAlpha = 0.0f;
        return;
    }
    // Alpha goes in the top byte over black, so 128 gives 0x80000000. kDarkeningFull must not
    // exceed 255, or the shift would lose its upper bits.
    const std::uint32_t black = alpha << 24;
    FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &black, LayerToDepth(kDarkeningLayer),
               kDarkeningLayer, 1);
}

// To be called once per frame by the code that waits. Returns 1 when the box has just opened, 0
// while there is nothing to report, 2 when the box holds its answer, and 3 after a failure, which
// also closes the box. Losing the session or the offline flag posts an error and gives 3.
std::int32_t CSystemMessageWindow::WaitForPartner(float step) {
    const COnlineSession* session = GetOnlineSession();
    if (answer < kAnswerFailed &&
        (session == nullptr || (OnlineFlagsOfRecord() & SOnlineFlags::kOffline) == 0)) {
        SetPendingUnlessSet(kErrorFlowFailed);
    } else if (answer < kAnswerFailed) {
        partnerBox.Update(step);
        // The player count matters only for opening; an open box is not taken down when a player
        // becomes ready.
        if (session->CountReadyPlayers() == 0 && partnerBox.GetState() == CSystemDialog::kStateClosed) {
            partnerBox.SetText(GetTableText(kOnlineTextKind, kOnlineTextSection, kTextPartnerWait),
                               CSystemDialog::kWrapWidth);
            partnerBox.dim = 0;
            partnerBox.Open();
            partnerCountdown = kPartnerWaitFrames;
            return 1;
        }
        const std::int32_t state = partnerBox.GetState();
        if (state == CSystemDialog::kStateClosed) return 0;
        if (state == CSystemDialog::kStateAnswered) {
            partnerBox.Close();
            return 2;
        }
        // Counts calls, not step: a count of 3 reaches 0 on the third call after opening. Without
        // the state test, each further call would refill the step counter and hold up the slide.
        if (--partnerCountdown <= 0 && state != CSystemDialog::kStateClosing) {
            partnerBox.state = CSystemDialog::kStateClosing;
            partnerBox.stepCounter = kCloseSteps;
        }
        return 0;
    }
    partnerBox.Close();
    partnerCountdown = 0;
    return 3;
}

// Leaves out the busy and partner boxes, which Draw tests separately.
bool CSystemMessageWindow::IsBusy() const {
    return rowBox.GetState() != CSystemDialog::kStateClosed ||
           errorBox.GetState() != CSystemDialog::kStateClosed;
}

// Mode and ready are set first because EnterMode5 and EnterMode6 test them through IsReadyForMode.
// A requested leave goes before mode 5, and mode 5 before mode 6. As the mode moves on within this
// call, UpdateBoxes does not see kModeReady and the busy box stays up.
void CSystemMessageWindow::Begin() {
    mode = kModeReady;
    ready = 1;
    if ((flags & kFlagLeaveRequested) != 0) {
        if (active == 0) active = 1;
        flags &= ~kFlagRestartAfterLeave;
        mode = kModeLeave;
        answer = 0;
        auxValue = 0;
    } else if ((flags & kFlagThenMode5) != 0) {
        EnterMode5();
    } else if ((flags & kFlagThenMode6) != 0) {
        EnterMode6((flags & kFlagMode6Option) != 0 ? 1 : 0, 0);
    } else {
        answer = 1;
    }
}

// Falls back to the ready mode while the flow is established, so further requests can follow;
// otherwise the window switches off.
void CSystemMessageWindow::Finish() {
    if (ready != 0) {
        mode = kModeReady;
    } else {
        active = 0;
        mode = kModeIdle;
    }
}

// Without a session or a record nothing is written or sent, yet mode 12 still moves on to the wait
// in 13.
void CSystemMessageWindow::CommitSessionPlayers() {
    COnlineSession* session = GetOnlineSession();
    CProgressRecord* record = Record();
    if (session == nullptr || record == nullptr) return;
    ChangeOnlineFlags(SOnlineFlags::kPlayersCommitted, 0);
    record->SetRunWord(kRunOnlineSecondWord, 0);
    const bool local = GetNetworkSystem().IsLocalSession();
    for (int i = 0; i < COnlineSession::kPlayerCount; ++i) {
        // In a local session only slot 0 is filled, whatever the member list says; absent players
        // get id 0.
        const bool present = local ? i == 0 : session->members[i].present != 0;
        // The id is the session's own value, copied as it stands; nothing indexes with it.
        record->SetRunWord(kRunPlayerIds + 4 * static_cast<std::uint32_t>(i),
                           present ? session->members[i].id : 0);
    }
    // Stored before the send, so the session already holds the seed when the battle start goes
    // out.
    session->sharedSeed = RandomState.load();
    session->SendBattleStart();
    record->SetRunWord(kRunOnlineValue, 0);
}

void CSystemMessageWindow::SetPendingUnlessSet(std::uint32_t code) {
    if (pendingError == 0) pendingError = code;
}

// Step has no case for mode 38, so the flow rests there until a new request. The posted error
// becomes a box in a later Update.
void CSystemMessageWindow::Fail() {
    answer = kAnswerFailed;
    mode = 38;
    ready = 0;
    SetPendingUnlessSet(kErrorFlowFailed);
}

void CSystemMessageWindow::FinishWith(std::int32_t result) {
    answer = result;
    Finish();
}

void CSystemMessageWindow::LobbyDone(std::int32_t result) {
    // Returns with the record untouched, because LeaveStep still needs word 3 to choose answer 10
    // and resets the record itself.
    if (sessionRecord[3] != 0) {
        mode = kModeLeave;
        return;
    }
    ResetSessionRecord();
    FinishWith(result);
}

// Serves pairs of modes: the even one makes the lobby and moves on by one, as 18 to 19, and the
// odd one waits with waiting set. If the lobby cannot be made, the error is posted and the mode
// stays. While waiting, a missing lobby or a state other than searching, joining or done is a
// failure.
void CSystemMessageWindow::StepLobby(bool waiting, std::uint32_t failure, std::int32_t result) {
    CNetworkSystem& network = GetNetworkSystem();
    if (!waiting) {
        if (network.CreateLobby() != nullptr) {
            ++mode;
        } else {
            SetPendingUnlessSet(failure);
        }
        return;
    }
    const std::int32_t state = network.lobby != nullptr ? network.lobby->state : 0;
    if (network.lobby != nullptr && state == COnlineLobby::kStateDone) {
        LobbyDone(result);
    } else if (network.lobby == nullptr ||
               (state != COnlineLobby::kStateSearching && state != COnlineLobby::kStateJoining)) {
        SetPendingUnlessSet(failure);
    }
}

// Last stage of leaving: waits for the first status to drop to 0, then either restarts the flow or
// ends it with answer 10 or 2. Both ways clear the ready mark, the second flags and the record's
// online block.
void CSystemMessageWindow::LeaveStep() {
    CNetworkSystem& network = GetNetworkSystem();
    if (network.firstStatus != 0) {
        if (++stepTimer < kLeaveRetry) return;
        SetPendingUnlessSet(kErrorFlowFailed);
        // Open clears the restart flag, so it is saved and put back; otherwise a slow leave during
        // Reset would end the window instead of starting over.
        const std::uint32_t again = flags & kFlagRestartAfterLeave;
        Open(1, again == 0 ? 1 : 0);
        flags |= again;
        stepTimer = 0;
        return;
    }
    if ((flags & kFlagRestartAfterLeave) != 0) {
        ShowWaiting((flags & kFlagCarried) != 0 ? 1 : 0);
    } else {
        if (sessionRecord[3] != 0) {
            answer = 10;
            ResetSessionRecord();
        } else {
            answer = 2;
        }
        active = 0;
        mode = kModeIdle;
    }
    ready = 0;
    flags &= ~kFlagLeaveRequested;
    secondFlags = 0;
    if (CProgressRecord* record = Record()) record->ResetOnlineBlock();
    if (StatusIndicator* spinner = ExistingSpinner()) spinner->textNumber = 0;
}

// Runs one mode per call, so a chain such as 12, 13, 14 takes at least one update per stage. Waits
// count these calls in stepTimer, which stands still while Update holds the machine back.
void CSystemMessageWindow::Step() {
    CNetworkSystem& network = GetNetworkSystem();
    switch (mode) {
        case 0:
            mode = 1;
            flags &= ~kFlagCarried;
            break;
        case 1:
            // The network system's ready word: the flow can only go on once the player is signed in.
            if (network.readyWord != 0 && answer != kAnswerFailed) {
                Begin();
            } else {
                // Unlike Fail, this posts no error, so the failure shows only in the answer.
                answer = kAnswerFailed;
                mode = 38;
                ready = 0;
            }
            network.CreateSessionMachine();
            break;
        case 2:
            if (network.firstStatus == CNetworkSystem::kStatusOk) {
                mode = 3;
                stepTimer = 0;
                network.flagWord |= CNetworkSystem::kFlagConnecting;
                network.secondStatus = 0;
                network.thirdStatus = 1;
            } else if (network.firstStatus == CNetworkSystem::kStatusFailed) {
                Fail();
            }
            break;
        case 3:
            if (network.secondStatus == CNetworkSystem::kStatusFailed) {
                Fail();
                stepTimer = 0;
            } else if (network.secondStatus == CNetworkSystem::kStatusOk) {
                mode = 4;
                stepTimer = 0;
            } else if (++stepTimer >= kLongWait) {
                stepTimer = 0;
                Fail();
            }
            break;
        case 5:
        case 6:
            if (network.readyWord != 0) {
                // Both values derive from the mode, so they are worked out before it is
                // overwritten, and the role is in place before the machine starts.
                network.roleWord = mode == 5 ? 1 : 0;
                ResetOnlineMessageState();
                if (COnlineSessionMachine* machine = network.CreateSessionMachine()) machine->Start();
                mode = mode == 5 ? 9 : 7;
            } else if (mode == 5) {
                SetPendingUnlessSet(kErrorFlowFailed);
            }
            break;
        case 7:
            StepOnlineSession();
            if (network.sessionMachine != nullptr &&
                network.sessionMachine->state == COnlineSessionMachine::kStateReady) {
                ChangeOnlineFlags(0, SOnlineFlags::kRequestOption);
                FinishWith(3);
                flags &= ~kFlagMode6Option;
            } else if (pendingError == kErrorCancelled) {
                FinishWith(4);
                if ((flags & kFlagMode6Option) != 0) pendingError = 0;
                flags &= ~kFlagMode6Option;
            }
            break;
        case 8:
            if (COnlineSessionMachine* machine = network.CreateSessionMachine()) {
                machine->state = COnlineSessionMachine::kStateSendInfo;
            }
            // Mode 9 compares against this mark: still 499 leads to mode 10, which waits for
            // outside code, and any other value to mode 11.
            if (CProgressRecord* record = Record()) record->SetRunWord(kRunOnlineResult, kResultUnset);
            secondFlags |= kSecondFlagSession;
            mode = 9;
            break;
        case 9:
            if (StepOnlineSession() != 0) {
                CProgressRecord* record = Record();
                if (COnlineSession* session = GetOnlineSession(); session != nullptr && record != nullptr) {
                    // The selected character is player 1's entry row.
                    const std::uint8_t entry = record->setup.entryRows[0];
                    const CCharacterProgress* character = record->GetCharacterRecordOfEntry(entry);
                    // Without a record for the entry, costume 0 is sent.
                    const std::int32_t variant = character != nullptr ? character->costumeSlot : 0;
                    session->SetPlayer(0, 0, entry, variant,
                                       static_cast<std::int32_t>(record->RunWord(kRunOnlineParameter)),
                                       (secondFlags & kSecondFlagSession) != 0 ? 1 : 0, 0);
                }
                mode = record != nullptr && record->RunWord(kRunOnlineResult) == kResultUnset ? 10 : 11;
                ChangeOnlineFlags(0, SOnlineFlags::kStartRequested | SOnlineFlags::kStartAnswered);
            }
            break;
        case 11:
            // The timer restarts on each nonzero result, so the timeout needs kLongWait calls in a
            // row that return 0. A session that is not yet established keeps waiting.
            if (StepOnlineSession() != 0) {
                stepTimer = 0;
                const COnlineSession* session = GetOnlineSession();
                if (session != nullptr && session->status == COnlineSession::kStatusEstablished) FinishWith(5);
            } else if (++stepTimer >= kLongWait) {
                stepTimer = 0;
                SetPendingUnlessSet(kErrorFlowFailed);
                answer = kAnswerFailed;
            }
            break;
        case 12:
            CommitSessionPlayers();
            mode = 13;
            stepTimer = 0;
            break;
        case 13:
            if (network.IsLocalSession()) {
                mode = 14;
                stepTimer = 0;
            } else if (++stepTimer > kLongWait) {
                stepTimer = 0;
                SetPendingUnlessSet(kErrorFlowFailed);
                Finish();
            } else if (stepTimer % kPartnerCheckFrames == 1 && GetOnlineSession() == nullptr) {
                mode = 14;
                stepTimer = 0;
            }
            break;
        case 14:
            // The timer starts at 0 and must exceed 60, so answer 6 comes on the 61st call.
            if (++stepTimer > kCommitWaitFrames) {
                FinishWith(6);
                stepTimer = 0;
            }
            break;
        case 18:
        case 19:
            StepLobby(mode == 19, kErrorFlowFailed, 8);
            break;
        case 20:
        case 21:
            StepLobby(mode == 21, kErrorFlowFailed, 9);
            break;
        case 22:
        case 23:
            // This pair has its own failure code and shares answer 10 with a leave that ends while
            // word 3 of the session record is set.
            StepLobby(mode == 23, kErrorLobbyFailed, 10);
            break;
        case 29:
            mode = 30;
            break;
        case 30:
            if ((network.modeWord & 1u) != 0) {
                mode = 32;
            } else {
                Finish();
                // Gives 12 with the ready bit clear, and 12 plus the bit's own value with it set.
                // It has to be read before the line that clears the bit.
                answer = 12 + static_cast<std::int32_t>(secondFlags & kSecondFlagReady);
            }
            secondFlags &= ~(kSecondFlagReady | kSecondFlagRequested);
            break;
        case 32:
            Finish();
            // The mode bit is read again, one update after mode 30 saw it set: 14 if it still is,
            // 13 if it has gone.
            answer = (network.modeWord & 1u) != 0 ? 14 : 13;
            break;
        case kModeLeave:
            mode = 35;
            // StepOnlineShutdown runs from the next update on; its phase and the lobby are reset
            // here, before its first call.
            network.shutdownPhase = 0;
            if (network.lobby != nullptr) network.lobby->state = COnlineLobby::kStateDone;
            break;
        case 35:
            if (StepOnlineShutdown() != 0) {
                network.flagWord &= ~CNetworkSystem::kFlagConnecting;
                network.shutdownFlags = 0;
                mode = 36;
            }
            break;
        case 36:
            // The lobby is destroyed only once the ready word has dropped to 0. This wait has no
            // timeout, unlike the one in LeaveStep.
            if (network.readyWord == 0) {
                mode = 37;
                network.DestroyLobby();
                stepTimer = 0;
            }
            break;
        case 37:
            LeaveStep();
            break;
        default:
            // 4, 10, 15 to 17, 24 to 28, 31, 33, 38 and 39 wait for code outside the machine.
            break;
    }
}
