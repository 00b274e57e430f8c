// The progress of a session's load steps, for the loading screens: which step succeeded last, whether all
// steps are done, finished or failed, and the loading screen those screens show.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/widgets/loading_screen.h"

// The load steps write it on their thread (the background read worker, or the thread running a list
// directly); the main thread reads it for the loading screen.
class CLoadProgress {
public:
    static constexpr std::uint32_t kFlagActive = 0x1;
    static constexpr std::uint32_t kFlagAllDone = 0x2;
    // Set by the loading scene state when it moves on.
    static constexpr std::uint32_t kFlagFinished = 0x4;
    static constexpr std::uint32_t kFlagFailed = 0x8;
    // Set by the state that has answered the failure, so that it answers it once.
    static constexpr std::uint32_t kFlagFailureHandled = 0x10;

    // 100 with all-done and finished, 90 with all-done, otherwise three times the last step, at most 90.
    std::int32_t GetPercent() const;
    // Clears the flags; ends an active loading screen; then, unless the current scene state is the one that
    // keeps it, closes the help bar.
    void Reset();

    bool IsActive() const { return (flags.load() & kFlagActive) != 0; }
    void SetFlags(std::uint32_t bits) { flags.fetch_or(bits); }

    std::atomic<std::uint32_t> flags{0};
    // The number of the last step that succeeded.
    std::atomic<std::int32_t> step{0};
    CLoadingScreen screen;
};

CLoadProgress& GetLoadProgress();
