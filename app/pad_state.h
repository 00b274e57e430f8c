// The per-player pad records and the process-wide input settings that the scene states switch per screen.
// Reading the pads is for now a stand-in that records its calls.
#pragma once

#include <cstdint>

// 1: the pads also report the left stick as direction buttons (menu-style input).
inline std::int32_t StickDirectionsEnabled = 1;

inline constexpr int kPlayerCount = 2;

class CPadState {
public:
    // Held, pressed, repeat and released masks and the stick values to 0.
    void Clear();

    std::uint32_t held = 0;
    std::uint32_t pressed = 0;
    std::uint32_t repeat = 0;
    std::uint32_t released = 0;
    std::int32_t sticks[4] = {};
};

// Player 0 or 1.
CPadState& GetPadState(int player);
// Start-up: both records cleared, stick directions on.
void ResetPadStates();
// Once per frame with the frame-rate mode: reads each player's pad into its record.
void PollPads(std::int32_t frameRateMode);
