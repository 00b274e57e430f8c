// The history of a biquad filter over an interleaved float buffer of up to 12 channels, and the
// direct-form-I routines that run it: y = b0 x + b1 x1 + b2 x2 + (-a1) y1 + (-a2) y2 per channel, the
// terms added in that order, so that every routine gives the general one's values exactly.
#pragma once

#include <cstdint>

#include "sound/fx/biquad_coefficients.h"

inline constexpr std::uint32_t kBiquadMaxChannels = 12;

struct BiquadState {
    // Per channel: the last two inputs and the last two outputs.
    float x1[kBiquadMaxChannels];
    float x2[kBiquadMaxChannels];
    float y1[kBiquadMaxChannels];
    float y2[kBiquadMaxChannels];
    BiquadCoefficients coefficients;

    // Silence: every history value 0 (the coefficients stay).
    void Clear();
};

// Filters `frames` interleaved frames of `channels` in place with the state's coefficients.
using BiquadRoutine = void (*)(BiquadState* state, float* samples, std::uint32_t frames,
                               std::uint32_t channels);

// The general routine, one channel at a time, for 1 to 12 channels.
void ProcessBiquadGeneral(BiquadState* state, float* samples, std::uint32_t frames, std::uint32_t channels);

// Chosen once per lock: dedicated routines for 1, 2, 4, 6, 8 and 12 channels (all channels of a frame
// together, four per vector step), the general one for the other counts up to 12, and null above 12 (such
// buffers are not filtered).
BiquadRoutine SelectBiquadRoutine(std::uint32_t channels);
