// A 128-bit mask of four 32-bit words, as the device's format checks take them.
#pragma once

#include <cstdint>

struct S_BIT_MASK128 {
    std::uint32_t words[4];
};

// Only bit n set; all zero when n is 128 or more.
constexpr S_BIT_MASK128 MakeBitMask128(std::uint32_t n) {
    S_BIT_MASK128 mask = {};
    if (n < 128) mask.words[n / 32] = 1u << (n % 32);
    return mask;
}
