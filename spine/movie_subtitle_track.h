// The timed commands that run while a full-screen movie plays, keyed to its frame number: subtitle lines at
// the bottom of the screen, pad vibration pulses and caption banners. One track with one global pointer;
// main thread only.
#pragma once

#include <cstdint>

#include "spine/movie_command_format.h"
#include "spine/subtitle_text_format.h"

namespace zuno {
class IMemoryAllocator;
}

// At most this many subtitle texts are read.
inline constexpr std::uint32_t kSubtitleTextLimit = 2048;

// Subtitles are fitted into this box above the bottom line.
inline constexpr std::int32_t kSubtitleX = 96;
inline constexpr std::int32_t kSubtitleBottom = 661;
inline constexpr std::int32_t kSubtitleLineHeight = 28;
inline constexpr std::int32_t kSubtitleWrapWidth = 1088;
inline constexpr std::int32_t kSubtitleMaxHeight = 84;

class CMovieSubtitleTrack {
public:
    // Loads the command file of movie 0..118 and the text file of the interface language into the
    // allocator; false when either is missing (or the number is out of range).
    bool Load(std::int32_t movie);
    // Destroys the caption banner and frees both files.
    void Unload();
    // Once per frame from the full-screen movie's update: the commands for its current frame, then the
    // caption banner.
    void Update();
    // From the full-screen movie's draw: the current subtitle and the caption banner.
    void Draw();

    // Text i of the text file; empty for an index beyond the loaded texts.
    const char* GetText(std::int32_t index) const;
    // The commands the file holds, cut to its size.
    std::uint32_t GetUsableCommandCount() const;

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* commands = nullptr;
    std::uint32_t commandFileSize = 0;
    std::uint8_t* texts = nullptr;
    const char* textPointers[kSubtitleTextLimit] = {};
    std::uint32_t textCount = 0;
    std::int32_t commandCount = 0;
    const char* currentText = nullptr;
    std::uint64_t currentFrame = 0;
    std::int32_t lastCaptionStart = -1;

private:
    void RunCommands();
};

// Creates the one track on the allocator when there is none; true when it exists. False for a null
// allocator or when memory runs out.
bool CreateMovieSubtitleTrack(zuno::IMemoryAllocator* allocator);
// Unloads the track and frees it; nothing when there is none.
void DestroyMovieSubtitleTrack();
CMovieSubtitleTrack* GetMovieSubtitleTrack();

// The size that fits the text into the subtitle box (28 down to 2; 1 when none fits), the text wrapped
// for it into output (kWrapTextLimit bytes, draw2d/text/text_context.h), and its line count (0 when it cannot
// be wrapped).
struct SSubtitleFit {
    std::int32_t size;
    std::int32_t lines;
};
SSubtitleFit FitSubtitle(const char* text, char* output);
