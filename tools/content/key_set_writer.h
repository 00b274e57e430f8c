// The default key sets (app/key_set_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/key_set_format.h"

namespace content {

using KeySet = std::array<std::uint32_t, kKeySlotCount>;
using KeySets = std::array<KeySet, kKeySetCount>;

std::vector<std::uint8_t> WriteKeySets(const KeySets& sets);

// A usable layout: player 0 (and the shared set) on the letters and the arrow keys, player 1 on the numeric
// keypad and the keys around it, no key in both players' sets.
KeySets DefaultKeySets();

}  // namespace content
