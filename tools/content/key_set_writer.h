// The default key sets (file id 12865): three sets of 24 little-endian u32 values in set order, 288 bytes.
// Set 0 is shared by both players, set 1 is player 0's own and set 2 player 1's; the low byte of each value
// is a keyboard scan code. The slots, in order: left stick left, right, up, down; the four face buttons
// (left, right, top, bottom); L1, L2, R1, R2; right stick left, right, up, down; start, select; the
// direction buttons left, right, up, down; L3, R3.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kKeySetFileId = 12865;
inline constexpr int kKeySetSlots = 24;

using KeySet = std::array<std::uint32_t, kKeySetSlots>;
using KeySets = std::array<KeySet, 3>;

std::vector<std::uint8_t> WriteKeySets(const KeySets& sets);

// A usable layout: player 0 (and the shared set) on the letters and the arrow keys, player 1 on the numeric
// keypad and the keys around it, no key in both players' sets.
KeySets DefaultKeySets();

}  // namespace content
