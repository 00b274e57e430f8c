#include "ui/system_message_window.h"

#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"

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

}  // namespace

CSystemMessageWindow& GetSystemMessageWindow() {
    return g_window;
}

CSystemMessageWindow::CSystemMessageWindow() {
    errorBox.twoButton = 1;
    ResetSessionRecord();
}

std::int32_t CSystemMessageWindow::Update(float /*step*/) {
    RecordSeamCall("CSystemMessageWindow::Update");
    return 1;
}

std::int32_t CSystemMessageWindow::Draw(std::int32_t /*forceDarkening*/) {
    RecordSeamCall("CSystemMessageWindow::Draw");
    stateIdSeen = GetSceneStateManager().currentId;
    return stateIdSeen;
}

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

void CSystemMessageWindow::ResetSessionRecord() {
    sessionRecord[0] = -1;
    for (int i = 1; i < kSessionWords; ++i) sessionRecord[i] = 0;
}

bool CSystemMessageWindow::AreAllBoxesClosed() const {
    const CSystemDialog* boxes[] = {&busyBox, &partnerBox, &rowBox, &errorBox};
    for (const CSystemDialog* box : boxes) {
        if (box->GetState() != CSystemDialog::kStateClosed) return false;
    }
    return true;
}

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

bool CSystemMessageWindow::IsReadyForMode() {
    const bool readyMode =
        mode == kModeReady || ((mode == 29 || mode == 30) && (secondFlags & kSecondFlagReady) != 0);
    if (ready != 0 && answer < kAnswerFailed && readyMode) return true;
    answer = kAnswerFailed;
    return false;
}

std::int32_t CSystemMessageWindow::Open(std::int32_t showNotice, std::int32_t /*row*/) {
    if (active == 0) active = 1;
    mode = kModeLeave;
    if (showNotice != 0 && (flags & kFlagLeaveRequested) == 0) OpenBusyBox(kTextBusy, kBusyKindNotice);
    answer = 0;
    flags &= ~kFlagRestartAfterLeave;
    auxValue = 0;
    return 1;
}

std::int32_t CSystemMessageWindow::Restart(std::int32_t carried) {
    active = 1;
    mode = kModeStart;
    flags = carried != 0 ? flags | kFlagCarried : flags & ~kFlagCarried;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    flags &= ~(kFlagLeaveRequested | kFlagThenMode5 | kFlagThenMode6);
    return 1;
}

std::int32_t CSystemMessageWindow::OpenNoticeEx(std::int32_t option, std::int32_t progressFlag) {
    active = 1;
    mode = kModeStart;
    OpenBusyBox(kTextBusy, kBusyKindNotice);
    flags &= ~(kFlagLeaveRequested | kFlagThenMode5);
    flags |= kFlagCarried | kFlagThenMode6;
    flags = option != 0 ? flags | kFlagMode6Option : flags & ~kFlagMode6Option;
    SetProgressFlag(progressFlag);
    return 1;
}

std::int32_t CSystemMessageWindow::OpenSaveNotice(std::int32_t carried) {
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

bool CSystemMessageWindow::EnterMode5() {
    if (!IsReadyForMode()) return false;
    mode = 5;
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

std::int32_t CSystemMessageWindow::OpenForDialogKind(std::int32_t kind, const std::int32_t* args) {
    const std::int32_t first = args[0] != 0 ? 1 : 0;
    const std::int32_t second = args[1] != 0 ? 1 : 0;
    switch (kind) {
        case 0:
        case 1:
            answer = 0;
            pendingError = 0;
            Restart(first);
            if (kind == 1) {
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
            return OpenSaveNotice(first);
        case 4:
            return EnterMode6(first, second) ? 1 : 0;
        case 5:
            return OpenNoticeEx(first, second);
        case 6:
            if (!IsReadyForMode()) return 0;
            mode = 9;
            OpenBusyBox(kTextBusy, kBusyKindNotice);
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
            flags |= kFlagCarried | kFlagThenMode5;
            flags &= ~(kFlagLeaveRequested | kFlagThenMode6);
            return 1;
        case 9:
            if (!IsReadyForMode()) return 0;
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
