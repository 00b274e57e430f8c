// The linear level ramp that the sound-effect manager, its voices, the stream cores and the in-memory
// stream slots share. Times are device-clock milliseconds, compared with wrapping 32-bit arithmetic.
#pragma once

#include <cstdint>

struct SeFader {
    std::uint32_t durationMs;  // 0: idle
    std::uint32_t startMs;
    float from;
    float to;
    float current;
    std::uint8_t restart;  // while set the ramp is frozen, waiting for its next start time

    // Idle at 1.0, frozen.
    void Init();
    // Advances a running, unfrozen ramp to time t; true when the current value changed.
    bool Update(std::uint32_t t);
    // Freezes a running ramp at its value at time t, keeping the time it has left; nothing when frozen.
    void Freeze(std::uint32_t t);
};
