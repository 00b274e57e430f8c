/*
 * Finds absolute peaks and mean squares of float samples, four at a time when SSE2 is allowed.
 * ScanPeak treats the buffer as one run; ScanChannelLevels keeps interleaved channels apart and
 * uses scalar code unless the channel count is a multiple of four.
 */
#include "sound/fx/peak_scan.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace {

__m128 Abs(__m128 value) {
    // -0.0f is the sign bit alone, so and-not clears the sign and keeps the magnitude.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
}

float HorizontalMax(__m128 value) {
    float lanes[4];
    _mm_storeu_ps(lanes, value);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

}  // namespace

float ScanPeak(const float* samples, std::uint32_t count, bool sse2) {
    float peak = 0.0f;
    std::uint32_t i = 0;
    if (sse2 && count >= 4) {
        __m128 peaks = _mm_setzero_ps();
        for (; i + 4 <= count; i += 4) peaks = _mm_max_ps(peaks, Abs(_mm_loadu_ps(samples + i)));
        peak = HorizontalMax(peaks);
    }
    // Carries on at i with what the vectors left: of 10 samples, the last 2.
    for (; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

void ScanChannelLevels(const float* samples, std::uint32_t frames, std::uint32_t channels, bool sse2,
                       float* peaks, float* meanSquares) {
    // Eight sums, so channels must not exceed 8.
    float sums[8] = {};
    std::fill(peaks, peaks + channels, 0.0f);
    // Each vector lane stays on one channel when the frame is whole groups of four, so the sums run in the
    // same order as one channel at a time.
    if (sse2 && channels % 4 == 0) {
        for (std::uint32_t group = 0; group < channels; group += 4) {
            __m128 peak = _mm_setzero_ps();
            __m128 sum = _mm_setzero_ps();
            for (std::uint32_t i = 0; i < frames; ++i) {
                // With 8 channels the second group reads frame i from i * 8 + 4, so the buffer is
                // walked once per group.
                const __m128 x = _mm_loadu_ps(samples + i * channels + group);
                peak = _mm_max_ps(peak, Abs(x));
                sum = _mm_add_ps(sum, _mm_mul_ps(x, x));
            }
            _mm_storeu_ps(peaks + group, peak);
            _mm_storeu_ps(sums + group, sum);
        }
    } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float x = samples[i * channels + c];
                peaks[c] = std::max(peaks[c], std::fabs(x));
                sums[c] += x * x;
            }
        }
    }
    // frames must be above 0, or this divides 0 by 0.
    for (std::uint32_t c = 0; c < channels; ++c) meanSquares[c] = sums[c] / static_cast<float>(frames);
}
