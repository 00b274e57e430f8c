// State 2: plays one full-screen movie with its subtitles and caption banner, then pops with whether the
// player skipped it. Pushed by the start-up pictures, the title, the event queues and the movie gallery.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateMovie final : public CSceneState {
public:
    static constexpr std::int32_t kId = 2;
    static constexpr std::uint32_t kFlagSkipped = 0x1;
    // The fourth enter argument was 0: the skip button is 0x800.
    static constexpr std::uint32_t kFlagSkipButton = 0x4;
    static constexpr std::uint32_t kFlagQuitting = 0x10;
    static constexpr std::uint32_t kFlagGallery = 0x20;
    static constexpr std::uint32_t kFlagRanOut = 0x40;
    enum Phase : std::int32_t {
        PhaseWaitSilence = 0,
        PhaseStart = 1,
        PhasePlaying = 2,
        PhaseEnd = 3,
        PhaseFailed = 4
    };

    // The opening movie, and the one that stands for it with the Region setting 3.
    static constexpr std::int32_t kOpeningMovie = 21;
    static constexpr std::int32_t kOpeningMovieRegion3 = 118;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t movieId, std::int32_t gallery, std::int32_t third, std::int32_t fourth) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}

    std::uint32_t flags = kFlagSkipButton;
    std::int32_t phase = PhaseWaitSilence;
    // The movie still to start; none once started.
    std::int32_t movie = 0;
    // The music to resume at Leave; none: the player's no-track value.
    std::int32_t music = 0;
    std::int32_t musicPosition = 0;
    std::int32_t soundMode = 0;
    std::int32_t savedFormatMode = 0;
    std::int32_t endsBattle = 0;
    // The movie as entered (after the Region swap).
    std::int32_t moviePlayed = 0;

    CStateMovie();

private:
    // Flags the movie as seen in the progress record and opens what seeing it unlocks; nothing for a number
    // past the record's movie bytes.
    void MarkSeen() const;
    // 1 when the player started the movie; 0 when anything it needs is missing.
    int StartMovie();
    void End();
    // Ends the running battle for the movies that close it.
    bool EndsBattle() const;
    void PopWith(std::int32_t a, std::int32_t b);
};

// Stops and releases the full-screen movie, its subtitle track and the caption banner.
void ReleaseMovieObjects();
