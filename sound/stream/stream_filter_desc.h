// The stream layer's filter description, and the check every description passes before it is designed.
#pragma once

#include <cstdint>

struct StreamFilterDesc {
    std::uint32_t type;  // a biquad design number, 0 to 15
    float frequency;     // Hz
    float q;
    float gain;  // linear
};
static_assert(sizeof(StreamFilterDesc) == 16);

// Types 0 to 15, testing only the fields the type uses: frequency 20 to 20,000 Hz, Q 0.5 to 10, gain 0.1
// to 10 (inclusive; NaN fails).
bool ValidateStreamFilterDesc(const StreamFilterDesc* description);
