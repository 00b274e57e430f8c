/*
 * Runs the title: an opening movie if one is due, a two-line voice call, the title music, and the
 * exit to the next state on a press. ResetTitle picks between movie and call, and the return from
 * the movie comes back to it through Resume. Flags of the online session can interrupt any phase
 * with a notice, a step machine of its own whose last step returns to the call. The logo texture
 * is one shared object: Start and Resume load it, Suspend and Leave release it.
 */
#include "flow/state_title.h"

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/localized_texture.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/system_message_window.h"

namespace {

// The progress record's option byte that picks the calling character (0..36, 37 any); signed.
constexpr std::uint32_t kOptionTitleCall = 17;
// The main story's last quest: its cleared bit makes "any character" begin with the completion line.
constexpr std::uint32_t kLastStoryQuest = 21;
constexpr std::uint8_t kStageCleared = 0x20;
constexpr float kFadeInSeconds = 0.5f;
constexpr std::int32_t kPressSeBank = 0;
constexpr std::int32_t kPressSeId = 3;
constexpr std::uint8_t kKeyDown = 0x80;
// Event codes of the system message window the notice acts on.
constexpr std::int32_t kEventReady = 1;
constexpr std::int32_t kEventClosed = 2;
constexpr std::int32_t kEventJoined = 5;
constexpr std::int32_t kEventConnectionFirst = 15;
constexpr std::int32_t kEventConnectionLast = 17;

// States after which the title shows at once.
bool ShowsAtOnceAfter(std::int32_t id) {
    return id == 2 || id == 4 || id == 19 || id == 23;
}

// Covers first so that the timed fade starts from a covered screen, whatever an earlier fade left
// behind.
void CoverAndFadeIn() {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        fx->SetCovered();
        fx->FadeInTimed(kFadeInSeconds);
    }
}

void ResetLogo() {
    CLocalizedTexture& logo = GetLocalizedTexture();
    logo.state = CLocalizedTexture::kStateIdle;
    logo.pulsePhase = 0.0f;
    logo.pulse = 0.0f;
    logo.fading = 0;
}

// The result of the inner call is dropped; it is made for its effect when the title's sets are not
// loaded yet.
void LoadTitleSets() {
    if (AreUiResourceSetsLoaded(UiResourceGroupMasks[CStateTitle::kId]) == 0)
        IsUiResourceGroupLoaded(CStateTitle::kId);
}

// Safe to repeat every frame: PlayCall comes here again and again once the call is over, and the
// track test keeps the music from starting anew.
void StartTitleMusic() {
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    if (music.GetCurrentTrack() != CStateTitle::kTitleTrack) music.PlayImmediate(CStateTitle::kTitleTrack, 0);
}

// Looks at every channel, so a voice left over from an earlier state also holds the call back
// until it ends.
bool VoicesIdle() {
    const CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
        const std::int32_t state = voices.GetChannel(c).playState;
        if (state != CVoiceStreamPlayer::kPlayIdle && state != CVoiceStreamPlayer::kPlayFinished)
            return false;
    }
    return true;
}

// A pad button pressed this frame, else any key held. Without a keyboard only the pad counts.
bool AnyPress() {
    if (GetPadState(0).pressed != 0) return true;
    const CKeyboard* keyboard = GetKeyboard();
    if (keyboard == nullptr || keyboard->device == nullptr) return false;
    for (const std::uint8_t key : keyboard->state) {
        if ((key & kKeyDown) != 0) return true;
    }
    return false;
}

}  // namespace

void CStateTitle::Start() {
    // Queued background reads are finished before the title loads its own resources.
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->HasJobs()) reader->Drain();
    if (COnlineSession* session = GetOnlineSession(); session != nullptr) session->noticeWatch = 1;
    GetLocalizedTexture().Load();
    LoadTitleSets();
    ResetTitle();
    // Comes after ResetTitle because the choice depends on the phase set there: with a movie due
    // the screen stays covered, so the title does not show before it.
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        if (ShowsAtOnceAfter(GetSceneStateManager().previousId)) {
            fx->ClearFade();
        } else if (phase == kPhaseMovie) {
            fx->SetCovered();
        } else {
            CoverAndFadeIn();
        }
    }
}

void CStateTitle::ResetTitle() {
    phase = kPhaseCall;
    connectionShown = 0;
    ResetLogo();
    // Counter values 0 and 1 mean the movie is due. Update sets 2 when it pushes the movie, so the
    // next pass through here goes on to the call.
    if (openingMovieCounter < 2) {
        phase = kPhaseMovie;
        return;
    }
    StartCall();
}

void CStateTitle::StartCall() {
    phase = kPhaseCall;
    ResetLogo();
    // Lines are chosen once per state object. Coming back after a notice starts the music straight
    // away and keeps callIndex, so lines already started are not repeated.
    if (callChosen == 0) {
        ChooseCallLines();
    } else {
        StartTitleMusic();
    }
}

// Starts from the first block, which also serves when there is no record, no call was heard yet,
// the setting is out of range, or no character is available.
void CStateTitle::ChooseCallLines() {
    std::int32_t base = kFirstCallBlock;
    std::int32_t setting = -1;
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->FlagWord() & kFlagCallHeard) != 0) {
        // The option byte is read as signed: 0xFF becomes -1, fails the range test below and
        // leaves the first block.
        setting = static_cast<std::int8_t>(record->options[kOptionTitleCall]);
        if (setting == kAnyCharacter) {
            std::int32_t candidates[kCharacterCount];
            std::int32_t count = 0;
            // Gathers the blocks of the available characters only. With characters 0 and 4
            // available, count is 2 and the pick is between the first block and the one four
            // strides on.
            for (std::int32_t c = 0; c < kCharacterCount; ++c) {
                if (IsContentAvailable(record->characters[c].modeFlags[0]))
                    candidates[count++] = kFirstCallBlock + kCallBlockStride * c;
            }
            if (count >= 2) {
                base = candidates[RandomBelow(count)];
            } else if (count == 1) {
                base = candidates[0];
            }
        } else if (setting >= 0 && setting < kCharacterCount) {
            base = kFirstCallBlock + kCallBlockStride * setting;
        }
    }
    // The completion line replaces just the first line, and only for the "any character" setting;
    // the second line still comes from the picked character's block.
    const bool completed =
        record != nullptr && (record->contentFlags.stageEntries[kLastStoryQuest][0] & kStageCleared) != 0;
    callLines[0] = setting == kAnyCharacter && completed ? kCompletedFirstLine : base + 5;
    callLines[1] = base + 6;
    callIndex = 0;
    callChosen = 1;
}

// Starts at most one line per call, and only when all channels are quiet. Index 0 plays the first
// line, index 1 the second, and the next quiet moment at index 2 ends the call. Returns true when
// the call is over or skipped.
bool CStateTitle::PlayCall(bool skip) {
    bool done = false;
    if (VoicesIdle()) {
        if (callIndex >= 2) {
            done = true;
        } else {
            const std::int32_t line = callLines[callIndex];
            // A line number of 0 plays nothing but still moves the index on, so the call cannot
            // get stuck on it.
            if (line != 0) {
                CSoundSystem::GetVoiceStreamPlayer().Play(line);
                if (CProgressRecord* record = GetProgressRecord(); record != nullptr)
                    record->FlagWord() |= kFlagCallHeard;
            }
            ++callIndex;
        }
    }
    // Setting the index to 2 makes the skip last: later calls find no line left to start.
    if (skip) {
        CSoundSystem::GetVoiceStreamPlayer().StopAll();
        callIndex = 2;
        done = true;
    }
    if (!done) return false;
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    StartTitleMusic();
    return true;
}

void CStateTitle::StartNotice() {
    // The restart flag has to be cleared here, or Update would see it again and restart the notice
    // every frame.
    if (COnlineSession* session = GetOnlineSession(); session != nullptr)
        session->secondFlags &= ~(COnlineSession::kNoticeRestart | COnlineSession::kNotice4);
    phase = kPhaseNotice;
    noticeStep = 0;
    noticePending = 1;
}

// Codes 15 to 17 switch the window to the connection message. The window's answer is then cleared
// so it is handled once, yet the caller still gets the original code; as that is not kEventClosed,
// the caller stays in its step until the new message closes.
std::int32_t CStateTitle::UpdateConnectionMessage(float step) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    window.Update(step);
    const std::int32_t code = window.answer;
    if (code >= kEventConnectionFirst && code <= kEventConnectionLast) {
        connectionShown = 1;
        window.OpenConnectionMessage();
        window.answer = 0;
    }
    return code;
}

void CStateTitle::Ask(std::uint32_t text) {
    questionBox.LayoutYesNo(0, 0);
    questionBox.SetText(GetDialogText(text), CSystemDialog::kWrapWidth);
    questionBox.Open();
}

// Returns -1 until the box is answered, then closes it so the answer is taken once.
std::int32_t CStateTitle::TakeAnswer(float step) {
    questionBox.Update(step);
    if (questionBox.GetState() != CSystemDialog::kStateAnswered) return -1;
    const std::int32_t choice = questionBox.IsAnsweredWithChoice0() ? 0 : 1;
    questionBox.Close();
    return choice;
}

// Steps 0 and 1 show a waiting connection message, 2 and 3 handle a record without online data, 4
// to 6 settle pending online data, 7 to 9 run the online report, and 10 ends the notice. Each pass
// of Update handles one step.
void CStateTitle::UpdateNotice(float step) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    CProgressRecord* record = GetProgressRecord();
    switch (noticeStep) {
        case 0:
            window.ResetBoxes();
            if (window.HasConnectionMessage()) {
                window.OpenConnectionMessage();
                noticeStep = 1;
            } else {
                noticeStep = 2;
            }
            break;
        case 1:
            // If a connection event came up while the message was open, the notice ends here
            // instead of going on to the online checks.
            if (UpdateConnectionMessage(step) == kEventClosed) noticeStep = connectionShown != 0 ? 10 : 2;
            break;
        case 2:
            if (record != nullptr && record->HasOnlineData()) {
                noticeStep = 4;
            } else {
                messageBox.LayoutOk();
                messageBox.SetText(GetDialogText(kTextNoOnlineData), CSystemDialog::kWrapWidth);
                messageBox.Open();
                noticeStep = 3;
            }
            break;
        case 3:
            messageBox.Update(step);
            if (messageBox.GetState() == CSystemDialog::kStateAnswered) {
                messageBox.Close();
                noticeStep = 10;
            }
            break;
        case 4:
            if (record == nullptr || record->PendingOnline() == 0) {
                noticeStep = 7;
            } else {
                Ask(kTextPendingOnline);
                noticeStep = 5;
            }
            break;
        case 5:
            switch (TakeAnswer(step)) {
                case 0:
                    if (record != nullptr) record->ClearPendingOnline();
                    // Goes back to the test rather than straight on: step 4 moves to the report
                    // only when nothing is pending any more.
                    noticeStep = 4;
                    break;
                case 1:
                    Ask(kTextPendingOnlineAgain);
                    noticeStep = 6;
                    break;
                default:
                    break;
            }
            break;
        case 6:
            switch (TakeAnswer(step)) {
                case 0:
                    noticeStep = 10;
                    break;
                case 1:
                    // Choice 1 on the second question returns to the first, so the two alternate
                    // until choice 0 is given on either: on the first it clears the data, on the
                    // second it ends the notice.
                    noticeStep = 4;
                    break;
                default:
                    break;
            }
            break;
        case 7:
            window.OpenOnlineReport();
            noticeStep = 8;
            break;
        case 8:
            switch (UpdateConnectionMessage(step)) {
                case kEventReady:
                    // The step stays at 8 after this event; only a closed or joined event leaves
                    // it.
                    if (record != nullptr) record->ResetOnlineBlock();
                    window.ShowFollowUp();
                    break;
                case kEventClosed:
                    noticeStep = 10;
                    break;
                case kEventJoined:
                    noticeStep = 9;
                    break;
                default:
                    break;
            }
            break;
        case 9:
            if (UpdateConnectionMessage(step) == kEventClosed) noticeStep = 10;
            break;
        case 10:
            ResetLogo();
            // Clears the show flag too, which StartNotice leaves set. With noticePending back at
            // 0, a flag still set would open the same notice again on the next Update.
            if (COnlineSession* session = GetOnlineSession(); session != nullptr) session->secondFlags = 0;
            noticePending = 0;
            noticeStep = kNoticeIdle;
            StartCall();
            break;
        default:
            break;
    }
}

std::int32_t CStateTitle::Update(float step) {
    CSceneStateManager& manager = GetSceneStateManager();
    if (const COnlineSession* session = GetOnlineSession(); session != nullptr) {
        // noticePending separates the two flags: the show flag opens a notice only when none is
        // running, the restart flag acts only on a running one. The fade-in belongs to the first
        // case, as the screen may still be covered, for example while the movie is due.
        if (noticePending == 0 && (session->secondFlags & COnlineSession::kNoticeShow) != 0) {
            StartNotice();
            if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->FadeInTimed(kFadeInSeconds);
        } else if (noticePending != 0 && (session->secondFlags & COnlineSession::kNoticeRestart) != 0) {
            StartNotice();
        }
    }
    bool leave = false;
    switch (phase) {
        case kPhaseCall:
            PlayCall(false);
            if (AnyPress()) {
                // Ends the voices and starts the music at once, whatever line was playing. The
                // next Update in the leaving phase then finds the index at 2 and can leave as soon
                // as the channels are quiet.
                PlayCall(true);
                GetSeManager().PlaySe(kPressSeBank, kPressSeId, 1);
                phase = kPhaseLeaving;
                GetLocalizedTexture().state = CLocalizedTexture::kStateFadingOut;
            }
            break;
        case kPhaseLeaving: {
            const std::uint32_t pressed = GetPadState(0).pressed;
            // Only the pad's confirm and start buttons cut the wait short here; the keyboard,
            // which counts in AnyPress, does not.
            const std::uint32_t skipButtons = static_cast<std::uint32_t>(ConfirmButtonSetting) | kPadStart;
            leave = PlayCall((pressed & skipButtons) != 0);
            break;
        }
        case kPhaseMovie: {
            const CScreenFxManager* fx = GetScreenFxManager();
            // Waits for a running fade to end before the movie is pushed.
            if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) break;
            if (openingMovieCounter < 2) {
                manager.RequestPush(kMovieId);
                manager.CommitTransition(kOpeningMovie, 0, 0, 0);
                // Keeps the movie from being pushed again and lets ResetTitle choose the call when
                // the movie pops.
                openingMovieCounter = 2;
            }
            break;
        }
        case kPhaseNotice:
            UpdateNotice(step);
            break;
        default:
            break;
    }
    // Runs in every phase, before the exit below, so the logo's fade also advances while the title
    // is leaving.
    GetLocalizedTexture().Update(step);
    if (leave) {
        manager.RequestReplace(kNextId);
        manager.CommitTransition(0, 0, 0, 0);
        GetLocalizedTexture().state = CLocalizedTexture::kStateFadingOut;
    }
    return 0;
}

void CStateTitle::Draw() {
    // During a notice the logo is not drawn at all; the dialogs come first and the system message
    // window is drawn over them.
    if (phase != kPhaseNotice) {
        GetLocalizedTexture().Draw(1);
        return;
    }
    if (messageBox.GetState() != CSystemDialog::kStateClosed) messageBox.DrawOk();
    if (questionBox.GetState() != CSystemDialog::kStateClosed) questionBox.DrawYesNo();
    GetSystemMessageWindow().Draw(0);
}

void CStateTitle::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Needed after any pushed state, because Suspend released the logo texture.
    LoadTitleSets();
    GetLocalizedTexture().Load();
    ResetLogo();
    // Only the movie restarts the title with a fade-in; after another state the phase and the
    // chosen call stay as they were.
    if (GetSceneStateManager().previousId == kMovieId) {
        ResetTitle();
        CoverAndFadeIn();
    }
}

void CStateTitle::Suspend() {
    GetLocalizedTexture().state = CLocalizedTexture::kStateIdle;
    GetLocalizedTexture().Release();
}

void CStateTitle::Leave() {
    const CProgressRecord* record = GetProgressRecord();
    // With the locked flag set only the title's own sets are released, even when quitting.
    // Otherwise a quit releases all sets, and a normal exit leaves them loaded. A missing record
    // counts as not locked.
    const bool releaseOwnSets =
        record != nullptr && (record->battle.progressFlags & kProgressFlagLocked) != 0;
    if (!releaseOwnSets && GetApplication().quit.load() != 0) ReleaseUiResourceSets(kAllUiResourceSets);
    GetLocalizedTexture().Release();
    if (releaseOwnSets) ReleaseUiResourceSets(UiResourceGroupMasks[kId]);
}
