// The one window that carries the menus' online connection flow: a numbered mode machine with an answer
// code the screen manager and the scene states read, four message boxes (busy, partner wait, message row,
// error) and the pending error code the online session writes. The screen manager's dialog-gated requests
// and the scene states open it through the openers below. One object for the whole run; main thread only.
#pragma once

#include <cstdint>

#include "online/system_message_service.h"
#include "ui/system_dialog.h"

class CSystemMessageWindow {
public:
    // Modes the callers test or enter by name; the others are the mode machine's own steps.
    static constexpr std::int32_t kModeStart = 0;
    static constexpr std::int32_t kModeReady = 33;
    static constexpr std::int32_t kModeLeave = 34;
    static constexpr std::int32_t kModeIdle = 39;
    // Answers of this value and above are failures that stay until an opener clears them.
    static constexpr std::int32_t kAnswerFailed = 15;
    static constexpr std::uint32_t kErrorConnectionLost = 0x90000002u;
    // Written by the flow's waits and failures when no other error is pending.
    static constexpr std::uint32_t kErrorFlowFailed = 0x90000009u;
    static constexpr std::uint32_t kErrorLobbyFailed = 0x90000070u;
    static constexpr std::int32_t kLongWait = 1200;
    static constexpr std::int32_t kLeaveRetry = 600;
    // Bits of flags.
    static constexpr std::uint32_t kFlagRestartAfterLeave = 0x1;
    static constexpr std::uint32_t kFlagLeaveRequested = 0x2;
    static constexpr std::uint32_t kFlagCarried = 0x4;
    static constexpr std::uint32_t kFlagThenMode5 = 0x8;
    static constexpr std::uint32_t kFlagThenMode6 = 0x10;
    static constexpr std::uint32_t kFlagMode6Option = 0x20;
    // Bits of secondFlags.
    static constexpr std::uint32_t kSecondFlagReady = 0x1;
    static constexpr std::uint32_t kSecondFlagRequested = 0x2;
    static constexpr std::uint32_t kSecondFlagSession = 0x20;
    static constexpr std::int32_t kNoRow = 3;
    // Busy kinds 0 and 1 choose the spinner while the busy box is open; 2 when it is not.
    static constexpr std::int32_t kBusyKindNone = 2;
    static constexpr std::int32_t kSessionWords = 8;
    // Online message texts of the busy box, the partner-wait box and the message rows 0, 1 and 2.
    static constexpr std::uint32_t kTextBusy = 33;
    static constexpr std::uint32_t kTextLeaving = 55;
    static constexpr std::uint32_t kTextPartnerWait = 37;
    static constexpr std::uint32_t kRowTexts[kNoRow] = {6, 5, 13};
    static constexpr std::int32_t kRowFrames[kNoRow] = {120, 480, 300};
    static constexpr std::int32_t kPartnerWaitFrames = 120;
    static constexpr float kDarkeningFull = 204.0f;

    CSystemMessageWindow();
    virtual ~CSystemMessageWindow() = default;

    // The per-frame update, step in nominal frames: the pending error, one step of the mode machine while no
    // box is in the way, then the boxes and the darkening. 1.
    std::int32_t Update(float step);
    // Draws the darkening (forced, or while a box is up) and the open boxes; answers the current scene state
    // id, which it keeps as the one seen.
    std::int32_t Draw(std::int32_t forceDarkening);
    // The partner-wait box of the two scene states that wait for the other player: 0 nothing to do, 1 the box
    // opened, 2 the box finished, 3 no wait possible (a failure, no session or no online messaging).
    std::int32_t WaitForPartner(float step);

    // Whether a running movie must end: a lost connection, or the other player's skip in online play.
    bool IsConnectionLost() const;
    // False only while the message-row box and the error box are both closed.
    bool IsBusy() const;

    // The leave flow (mode 34); the busy box shows its notice when showNotice is set and no leave was asked
    // for. The row is its callers' and not read here. 1.
    std::int32_t Open(std::int32_t showNotice, std::int32_t row);
    // The start of the flow (mode 0) with the busy box's notice. 1.
    std::int32_t ShowWaiting(std::int32_t carried);
    // As ShowWaiting, and once ready the flow goes on to mode 6 with the option; progressFlag goes to the
    // progress record. 1.
    std::int32_t ShowConnecting(std::int32_t option, std::int32_t progressFlag);
    // The leave flow, restarting once left. 1.
    std::int32_t Reset(std::int32_t carried);
    // Mode 24 when idle (1); otherwise answer 15 and 0.
    std::int32_t ShowBusyNotice();
    // A connection that came back: from the ready state, mode 12 with the busy notice (1); otherwise answer
    // 15 and 0.
    std::int32_t Retry();
    // The busy box afresh with row 1's text (online text 55) or, for any other row, row 0's (online text 33).
    // 1.
    std::int32_t SetRow(std::int32_t row);
    // From the ready state only: mode 5, or mode 6 with the option; otherwise answer 15 and false.
    bool EnterMode5();
    bool EnterMode6(std::int32_t option, std::int32_t progressFlag);
    // The flow is ready (mode 33, ready word 1); it goes on to the leave, mode 5 or mode 6 as the flags ask,
    // or answers 1.
    void Begin();
    // Mode 33 while the ready word is set; otherwise idle.
    void Finish();
    // Copies the session's players into the progress record's online block and sends the session settings;
    // nothing without a session.
    void CommitSessionPlayers();
    // The screen manager's dialog kinds 0..11 with the request's first three dialog arguments; 0 when the
    // window refuses, and the move then goes through at once.
    std::int32_t OpenForDialogKind(std::int32_t kind, const std::int32_t* args);

    // The title's online notice. Closes the busy box and the message-row box at once; no row is shown.
    void ResetBoxes();
    // A connection message waits to be shown: a failure answer stands or the connection is lost.
    bool HasConnectionMessage() const;
    // The leave flow as Open starts it, its busy box showing the connection message (online text 55)
    // unless a leave was asked for. 1.
    std::int32_t OpenConnectionMessage();
    // The online report: the flow from its start, as ShowWaiting without carried flags; its answers 1 (ready),
    // 5 (joined) and 2 (left) report it. 1.
    std::int32_t OpenOnlineReport();
    // From the ready state (active, mode 33, or 29 or 30 with bit 0x1 of the second flag word clear, answer
    // below 15): mode 8 with the busy notice and second flag bit 0x20, 1. Otherwise answer 15 and 0.
    std::int32_t ShowFollowUp();
    // From the ready state as ShowFollowUp: stores the entry, mode 18 and the one-button box with the
    // entry's name, 1. Otherwise answer 15 and 0.
    std::int32_t ShowEntryNotice(std::int32_t entry);
    // The same with mode 22, also storing the count and the 12-byte data block; a refusal clears what is
    // stored (entry -1).
    std::int32_t ShowEntryCountNotice(std::int32_t entry, std::int32_t count, const std::uint8_t* data);

    void ResetSessionRecord();
    // True when the busy, partner-wait, message-row and error boxes are all closed.
    bool AreAllBoxesClosed() const;

    std::int32_t active = 0;
    std::int32_t mode = kModeIdle;
    // 0 none; 1..14 results of one frame; 15..17 failures.
    std::int32_t answer = 0;
    std::int32_t ready = 0;
    std::uint32_t flags = 0;
    std::int32_t stepTimer = 0;
    // When word 3 is set the lobby modes leave the session instead of finishing.
    std::int32_t sessionRecord[kSessionWords] = {};
    // Cleared with the answer by the leave openers; nothing reads it.
    std::int32_t auxValue = 0;
    std::uint32_t secondFlags = 0;
    // Chooses the wording of online error texts.
    std::int32_t errorDecoration = 0;
    // Written by the online session and by the flow's waits.
    std::uint32_t pendingError = 0;
    std::uint32_t shownError = 0;
    std::int32_t shownRow = kNoRow;
    std::int32_t rowCountdown = 0;
    std::int32_t busyKind = kBusyKindNone;
    std::int32_t partnerCountdown = 0;
    CSystemDialog busyBox;
    CSystemDialog partnerBox;
    CSystemDialog rowBox;
    COkDialog errorBox;
    std::int32_t darkening = 0;
    // What the entry notices stored.
    std::int32_t noticeEntry = -1;
    std::int32_t noticeCount = 0;
    std::uint8_t noticeData[12] = {};
    std::int32_t stateIdSeen = 42;
    // 0..204.
    float darkeningAlpha = 0.0f;

private:
    // Takes the pending error and shows it unless its box must not be replaced; while a screen transition
    // runs only a deferred result row is shown.
    void HandleErrors();
    void ShowDeferredRow();
    void ShowError(std::uint32_t code);
    void ShowRow(std::int32_t row);
    void TickRow();
    void Step();
    void UpdateBoxes(float step);
    void DrawDarkening();
    // Answer 15, mode 38, ready word 0, and the flow's failure unless another error is pending.
    void Fail();
    void FinishWith(std::int32_t result);
    // The lobby modes: leave when the pending session record asks for it, else finish with the result.
    void LobbyDone(std::int32_t result);
    void SetPendingUnlessSet(std::uint32_t code);
    // The lobby modes 18 to 23: make the lobby, then wait for its state.
    void StepLobby(bool waiting, std::uint32_t failure, std::int32_t result);
    void LeaveStep();
    // The ready state the join and host openers need: ready word set, no failure, mode 33 (or 29 and 30 with
    // the second flag word's bit 0x1). Otherwise answer 15.
    bool IsReadyForMode();
    // Active, ready (mode 33, or 29 and 30 with the second flag word's bit 0x1 clear) and no failure.
    bool IsReadyForNotice() const;
    void OpenEntryNotice(std::int32_t entry, std::int32_t noticeMode);
    // The notice: the busy box closed, then opened with the online message text.
    void OpenBusyBox(std::uint32_t textEntry, std::int32_t kind);
    // Bit 0x4 of the progress record's online flags.
    static void SetProgressFlag(std::int32_t on);
};

CSystemMessageWindow& GetSystemMessageWindow();

// The online session's view of the window (online/system_message_service.h).
class CSystemMessageService final : public ISystemMessageService {
public:
    void ClearPendingError() override;
    void StoreError(std::uint32_t code) override;
};
