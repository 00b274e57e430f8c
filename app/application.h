// The application object: for now only what the game flow reads and writes of it. The game-level
// initialisation is a stand-in that records its call and answers success.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/flow/seam_log.h"

class CApplication {
public:
    // Game-level initialisation that the boot state asks for, on the initialisation thread; 1 on success.
    int InitializeGame() {
        RecordSeamCall("CApplication::InitializeGame");
        return 1;
    }

    // The thread that runs the frame loop; EndLoadingScreen defers its work on any other.
    std::uint32_t mainThreadId = 0;
    // Latched request to clear the scene state stack; loading frames raise it while another thread enters a
    // state.
    std::atomic<std::int32_t> resetRequest{0};
    // A reset request kept across a pop, moved into resetRequest at the next state transition.
    std::atomic<std::int32_t> deferredResetRequest{0};
};

inline CApplication& GetApplication() {
    static CApplication application;
    return application;
}
