// Least form: no music link file is read, no stream thread runs and no track plays; Init answers 1 and the
// player only keeps its volume option.
// The background music player: the music tracks of the link file, streamed by two threads of its own.
#pragma once

#include <cstdint>

class CBgmPlayer {
public:
    static constexpr std::uint32_t kFlagStopped = 1;

    int Init();
    void Shutdown();
    // Step in nominal frames.
    void Update(float step);

    // 1 (stopped) from construction.
    std::uint32_t flags = kFlagStopped;
    // Written by the options (level / 15) with the changed flag set to 1.
    float volumeOption = 1.0f;
    std::int32_t volumeChanged = 0;
};
