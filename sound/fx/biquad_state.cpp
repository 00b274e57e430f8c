#include "sound/fx/biquad_state.h"

#include <algorithm>
#include <iterator>

#include <xmmintrin.h>

namespace {

// All channels of a frame together: groups of four in vector registers, the rest one by one.
template <std::uint32_t kChannels>
void ProcessFixed(BiquadState* state, float* samples, std::uint32_t frames, std::uint32_t /*channels*/) {
    constexpr std::uint32_t kVectors = kChannels / 4;
    constexpr std::uint32_t kFirstScalar = kVectors * 4;
    const BiquadCoefficients& c = state->coefficients;

    const __m128 b0 = _mm_set1_ps(c.b0);
    const __m128 b1 = _mm_set1_ps(c.b1);
    const __m128 b2 = _mm_set1_ps(c.b2);
    const __m128 a1 = _mm_set1_ps(c.negA1);
    const __m128 a2 = _mm_set1_ps(c.negA2);
    // One spare register keeps the arrays non-empty for layouts below four channels.
    __m128 x1[kVectors + 1];
    __m128 x2[kVectors + 1];
    __m128 y1[kVectors + 1];
    __m128 y2[kVectors + 1];
    for (std::uint32_t v = 0; v < kVectors; ++v) {
        x1[v] = _mm_loadu_ps(state->x1 + 4 * v);
        x2[v] = _mm_loadu_ps(state->x2 + 4 * v);
        y1[v] = _mm_loadu_ps(state->y1 + 4 * v);
        y2[v] = _mm_loadu_ps(state->y2 + 4 * v);
    }
    float* frame = samples;
    for (std::uint32_t i = 0; i < frames; ++i, frame += kChannels) {
        for (std::uint32_t v = 0; v < kVectors; ++v) {
            const __m128 x = _mm_loadu_ps(frame + 4 * v);
            __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1[v]));
            y = _mm_add_ps(y, _mm_mul_ps(b2, x2[v]));
            y = _mm_add_ps(y, _mm_mul_ps(a1, y1[v]));
            y = _mm_add_ps(y, _mm_mul_ps(a2, y2[v]));
            _mm_storeu_ps(frame + 4 * v, y);
            x2[v] = x1[v];
            x1[v] = x;
            y2[v] = y1[v];
            y1[v] = y;
        }
        for (std::uint32_t ch = kFirstScalar; ch < kChannels; ++ch) {
            const float x = frame[ch];
            const float y = c.b0 * x + c.b1 * state->x1[ch] + c.b2 * state->x2[ch] + c.negA1 * state->y1[ch] +
                            c.negA2 * state->y2[ch];
            frame[ch] = y;
            state->x2[ch] = state->x1[ch];
            state->x1[ch] = x;
            state->y2[ch] = state->y1[ch];
            state->y1[ch] = y;
        }
    }
    for (std::uint32_t v = 0; v < kVectors; ++v) {
        _mm_storeu_ps(state->x1 + 4 * v, x1[v]);
        _mm_storeu_ps(state->x2 + 4 * v, x2[v]);
        _mm_storeu_ps(state->y1 + 4 * v, y1[v]);
        _mm_storeu_ps(state->y2 + 4 * v, y2[v]);
    }
}

}  // namespace

void BiquadState::Clear() {
    std::fill(std::begin(x1), std::end(x1), 0.0f);
    std::fill(std::begin(x2), std::end(x2), 0.0f);
    std::fill(std::begin(y1), std::end(y1), 0.0f);
    std::fill(std::begin(y2), std::end(y2), 0.0f);
}

void ProcessBiquadGeneral(BiquadState* state, float* samples, std::uint32_t frames, std::uint32_t channels) {
    const BiquadCoefficients& c = state->coefficients;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        float x1 = state->x1[ch];
        float x2 = state->x2[ch];
        float y1 = state->y1[ch];
        float y2 = state->y2[ch];
        float* sample = samples + ch;
        for (std::uint32_t i = 0; i < frames; ++i, sample += channels) {
            const float x = *sample;
            const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 + c.negA1 * y1 + c.negA2 * y2;
            *sample = y;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        state->x1[ch] = x1;
        state->x2[ch] = x2;
        state->y1[ch] = y1;
        state->y2[ch] = y2;
    }
}

BiquadRoutine SelectBiquadRoutine(std::uint32_t channels) {
    switch (channels) {
        case 1:
            return ProcessFixed<1>;
        case 2:
            return ProcessFixed<2>;
        case 4:
            return ProcessFixed<4>;
        case 6:
            return ProcessFixed<6>;
        case 8:
            return ProcessFixed<8>;
        case 12:
            return ProcessFixed<12>;
        default:
            return channels >= 1 && channels <= kBiquadMaxChannels ? ProcessBiquadGeneral : nullptr;
    }
}
