// The progress record's game-state bits that mission actions set and conditions test: the bit array of the
// battle section's copy of the set-up area (bit n in 32-bit word n / 32, bit n mod 32), which the end of a
// battle copies back into the record's set-up area.
#pragma once

#include <cstdint>

// Sets (on non-zero) or clears bit n; nothing without a record or for a bit past the array.
void SetProgressBit(std::uint32_t n, int on);
// 1 when bit n is set; 0 without a record or past the array.
int GetProgressBit(std::uint32_t n);
// 1 when there is a record and bit n lies inside the array.
int HasProgressBit(std::uint32_t n);
