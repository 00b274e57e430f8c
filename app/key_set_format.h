// The default key sets, archive file 12865: three sets (shared, player 0, player 1) of 24 little-endian
// u32 in set order, the low byte of each a keyboard scan code. The slots, in order: left stick left,
// right, up, down; the four face buttons (left, right, top, bottom); L1, L2, R1, R2; right stick left,
// right, up, down; start, select; the direction buttons left, right, up, down; L3, R3.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kKeySetFileId = 12865;
inline constexpr int kKeySetCount = 3;
inline constexpr int kKeySlotCount = 24;
inline constexpr std::uint32_t kKeySetFileBytes = kKeySetCount * kKeySlotCount * 4;
