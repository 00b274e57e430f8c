// Runs of consecutive draws of the game's one generator, taken in a single exchange of its word, so that a
// caller that needs many draws at once pays for one atomic step, and no other thread's draw falls between
// them.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kRandomMultiplier = 1103515245u;
inline constexpr std::uint32_t kRandomIncrement = 12345u;

// The state after one step of the generator.
constexpr std::uint32_t StepRandomState(std::uint32_t state) {
    return state * kRandomMultiplier + kRandomIncrement;
}

// Takes count draws as RandomBelow would answer them for bounds[0], bounds[1], ...: out[i] is
// (state >> 16) mod bounds[i] after step i + 1, or 0 for a bound below 2, which takes no step.
void DrawRandomRun(const std::int32_t* bounds, std::int32_t* out, std::uint32_t count);
