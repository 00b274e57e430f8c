// State 9, the title screen: the first time in a run it pushes the opening movie; then a character's voice
// calls out the title in two lines, the title music starts, and a press leads to the profile selection (23).
// While it shows, it answers the online session's notices with its two message boxes.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/system_dialog.h"

class CStateTitle final : public CSceneState {
public:
    static constexpr std::int32_t kId = 9;
    static constexpr std::int32_t kNextId = 23;
    static constexpr std::int32_t kMovieId = 2;
    static constexpr std::int32_t kOpeningMovie = 21;
    static constexpr std::int32_t kTitleTrack = 78;
    // Voice ids: one block of 7 per character from kFirstCallBlock; a line of 0 is skipped.
    static constexpr std::int32_t kFirstCallBlock = 3203;
    static constexpr std::int32_t kCallBlockStride = 7;
    static constexpr std::int32_t kCompletedFirstLine = 3202;
    static constexpr std::int32_t kCharacterCount = 37;
    // The title-call setting that lets any available character call.
    static constexpr std::int32_t kAnyCharacter = 37;
    // Bit of the progress record's flag word: a title call was heard.
    static constexpr std::uint32_t kFlagCallHeard = 0x800;

    enum : std::int32_t { kPhaseCall = 0, kPhaseLeaving = 2, kPhaseMovie = 3, kPhaseNotice = 4 };
    // Notice steps 0..10; then idle.
    static constexpr std::int32_t kNoticeIdle = 11;
    // Dialog texts of the notice: no online data; online data waits (asked twice).
    static constexpr std::uint32_t kTextNoOnlineData = 26;
    static constexpr std::uint32_t kTextPendingOnline = 59;
    static constexpr std::uint32_t kTextPendingOnlineAgain = 60;

    // Process-wide: 2 once the opening movie was pushed in this run; 1 once the voice lines were chosen.
    static inline std::int32_t openingMovieCounter = 0;
    static inline std::int32_t callChosen = 0;

    std::int32_t GetId() override { return kId; }
    void Start() override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Suspend() override;

    // Picks the two voice lines from the progress record and marks them chosen.
    void ChooseCallLines();

    std::int32_t phase = kPhaseCall;
    std::int32_t callIndex = 0;
    std::int32_t callLines[2] = {};
    std::int32_t noticePending = 0;
    std::int32_t noticeStep = kNoticeIdle;
    // 1 once the connection message was shown during the notice.
    std::int32_t connectionShown = 0;
    COkDialog messageBox;
    CYesNoDialog questionBox;

private:
    // Starts (or restarts) the notice handling: the session's restart bits cleared, phase 4 from step 0.
    void StartNotice();
    void UpdateNotice(float step);
    // Updates the system message window; a connection failure shows the connection message. Answers the
    // event code read before that.
    std::int32_t UpdateConnectionMessage(float step);
    void Ask(std::uint32_t text);
    // 0 or 1 once the question box is answered (then closed), else -1.
    std::int32_t TakeAnswer(float step);
    void ResetTitle();
    void StartCall();
    // Plays the next line once the voice channels are idle; true when the call is over (or skipped), which
    // stops the voices and starts the title music.
    bool PlayCall(bool skip);
};
