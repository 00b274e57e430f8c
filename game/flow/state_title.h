// State 9, the title screen: the first time in a run it pushes the opening movie; then a character's voice
// calls out the title in two lines, the title music starts, and a press leads to the profile selection (23).
#pragma once

#include <cstdint>

#include "game/flow/scene_state.h"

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

    enum : std::int32_t { kPhaseCall = 0, kPhaseLeaving = 2, kPhaseMovie = 3 };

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

private:
    void ResetTitle();
    void StartCall();
    // Plays the next line once the voice channels are idle; true when the call is over (or skipped), which
    // stops the voices and starts the title music.
    bool PlayCall(bool skip);
};
