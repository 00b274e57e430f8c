// Least form: the bits are kept beside the progress record, not in its saved block, and start cleared.
// The progress record's game-state bits that mission actions set and conditions test: bit n in 32-bit word
// n / 32.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kProgressStateBitWords = 32;

// Sets (on non-zero) or clears bit n; nothing for a bit past the array.
void SetProgressBit(std::uint32_t n, int on);
// 1 when bit n is set; 0 past the array.
int GetProgressBit(std::uint32_t n);
void ClearProgressBits();
