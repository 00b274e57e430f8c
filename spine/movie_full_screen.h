// The full-screen movie of the movie scene state: one movie at a time through its own graph, with a skip
// button, a yes/no skip question and timed subtitles. One object with one global pointer; main thread only.
#pragma once

#include <cstdint>

#include "ui/system_dialog.h"

namespace zuno {
class IMemoryAllocator;
}

class CMovieGraph;

class CFullScreenMovie {
public:
    static constexpr float kQuestionFadeSeconds = 0.2f;
    // The question's text: text 76 of kind 4, section 3 of the text tables, at most this long.
    static constexpr std::uint32_t kQuestionTextKind = 4;
    static constexpr std::uint32_t kQuestionTextSection = 3;
    static constexpr std::uint32_t kQuestionTextIndex = 76;
    static constexpr std::uint32_t kQuestionTextBytes = 528;

    // Creates the one object on the allocator when there is none, then its graph (none while "MovieMode"
    // is 1); false only when the object cannot be made.
    static bool Create(zuno::IMemoryAllocator* allocator);
    // Releases the object and frees it; nothing when there is none.
    static void Destroy();

    // Opens movie 0..118 and runs it; false while another movie is held, without a graph, or when the
    // movie does not open.
    bool Start(std::int32_t movie);
    // Once per frame, step in nominal frames: skip handling and state; true when the movie is over.
    bool Update(float step);
    // The picture, the overlay and the subtitles.
    void Draw();
    // The skip question with its backdrop.
    void DrawDialog();
    void Stop();
    // Stops and gives the graph up.
    void Release();
    // The skip button was pressed: true when the movie ends now; otherwise the question is being prepared
    // (or the request was relayed).
    bool RequestSkip();

    zuno::IMemoryAllocator* allocator = nullptr;
    CMovieGraph* graph = nullptr;
    std::int32_t opened = 0;
    std::int32_t playing = 0;
    std::int32_t stopped = 0;
    std::int32_t released = 0;
    std::int32_t status = 0;
    // 0 while not playing.
    std::int64_t frame = 0;
    std::int32_t movieIndex = 0;
    // Player 0's buttons that ask for a skip; 0: no button skips.
    std::uint32_t skipMask = 0;
    // 0..1.
    float volume = 1.0f;
    std::int32_t started = 0;
    CYesNoDialog skipQuestion;
    std::int32_t questionOpened = 0;
    std::int32_t askBeforeSkip = 0;
    std::int32_t skipConfirmed = 0;
    std::int32_t questionPending = 0;
    std::int32_t resumePending = 0;

private:
    CFullScreenMovie();
    bool IsQuestionOpen() const { return skipQuestion.GetState() != CSystemDialog::kStateClosed; }
    bool SkipPressed() const;
    bool UpdatePaused(float step);
};

CFullScreenMovie* GetFullScreenMovie();

// The progress record's online flags word (0 without a record): bit 0x2 messaging off, bit 0x10 in online
// play with others.
std::uint32_t ReadOnlineFlags();
