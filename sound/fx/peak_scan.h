// The level scans the library's watching effects share. With SSE2 they take four samples at a time,
// without it one at a time; both give the same values.
#pragma once

#include <cstdint>

// The largest absolute value among count samples (0 for none).
float ScanPeak(const float* samples, std::uint32_t count, bool sse2);

// Per channel of `frames` interleaved frames of `channels` (1 to 8): the largest absolute sample into
// peaks and the mean of the squared samples into meanSquares.
void ScanChannelLevels(const float* samples, std::uint32_t frames, std::uint32_t channels, bool sse2,
                       float* peaks, float* meanSquares);
