// One movie filter graph: a movie file from its source into the program's video renderer, with control,
// seeking, events and volume, and the drawing of the current picture. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_types.h"

namespace dshow {
class IBaseFilter;
class IGraphBuilder;
class IMediaControl;
class IMediaEvent;
class IMediaSeeking;
}  // namespace dshow

class CVideoTextureRenderer;

inline constexpr float kMovieFrameRate = 59.94f;

// Status numbers reported for the graph states.
inline constexpr std::int32_t kMovieStatusStopped = 0;
inline constexpr std::int32_t kMovieStatusOpening = 1;
inline constexpr std::int32_t kMovieStatusRunning = 2;
inline constexpr std::int32_t kMovieStatusPaused = 4;
inline constexpr std::int32_t kMovieStatusClosed = 7;

class CMovieGraph {
public:
    enum EState : std::int32_t {
        kStopped = 0,
        kOpening = 1,
        kRunning = 2,
        kPaused = 3,
        kClosed = 4,
    };

    // Graphs live in game pool 6; null when it has no room (or does not exist).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory);

    CMovieGraph() = default;
    ~CMovieGraph();
    CMovieGraph(const CMovieGraph&) = delete;
    CMovieGraph& operator=(const CMovieGraph&) = delete;

    // Builds the graph for one file; whatever a failing step leaves stays until Close.
    win32::HRESULT Open(float rate, const wchar_t* path);
    void Run();
    void Pause();
    void Stop();
    // Waits while the graph is between states, at most two seconds, then goes on as if it had settled;
    // false when the graph answered a failure.
    bool WaitStateSettled();
    // Handles at most one graph event.
    void PumpEvents();
    // The movie frame at the current position; -1 without seeking or when the position cannot be read.
    std::int32_t GetCurrentFrame();
    win32::HRESULT SeekToStart();
    // Level 0 (silent) to 15 (full); E_FAIL without a graph.
    win32::HRESULT SetVolumeLevel(std::int32_t level);
    // The movie's length in 100-ns units; 0 without seeking, -1 when it cannot be read.
    std::int64_t GetDuration();
    // Draws the current picture into the screen rectangle; the caller holds the renderer's lock.
    void DrawFrame(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
    void Close();

    std::int32_t GetStatusNumber() const;

    std::int32_t state = kClosed;
    dshow::IGraphBuilder* graph = nullptr;
    dshow::IMediaControl* control = nullptr;
    dshow::IMediaSeeking* seeking = nullptr;
    dshow::IMediaEvent* events = nullptr;
    dshow::IBaseFilter* rendererFilter = nullptr;
    CVideoTextureRenderer* renderer = nullptr;
    float frameRate = 30.0f;
    std::int64_t drawX = 0;
    std::int64_t drawY = 0;
    std::int64_t drawWidth = 0;
    std::int64_t drawHeight = 0;
    std::int64_t videoWidth = 0;
    std::int64_t videoHeight = 0;
    float aspect = 0.0f;
    // Set: the movie starts again from its beginning when it completes.
    std::int32_t loop = 0;
};

// The volume level's value for the graph's audio, in hundredths of a decibel.
win32::LONG GetMovieVolume(std::int32_t level);
