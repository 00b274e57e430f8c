// The 32-bit name hash of shader, technique, material and model names.
#pragma once

#include <cstdint>

namespace zuno {

// h = c0 + the sum over positions i of ci x 31^(i+1), bytes taken as signed 8-bit values and the sum
// wrapping at 32 bits: the first byte enters twice. The loop stops after the terminating NUL or after
// `positions` positions, whichever comes first; 0 for a null name.
constexpr std::uint32_t HashNamePositions(const char* name, std::uint32_t positions) {
    if (name == nullptr || positions == 0) return 0;
    const auto byteValue = [](char c) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    };
    std::uint32_t hash = byteValue(name[0]);
    std::uint32_t power = 1;
    for (std::uint32_t i = 0; i < positions; ++i) {
        power *= 31;
        hash += byteValue(name[i]) * power;
        if (name[i] == '\0') break;
    }
    return hash;
}

// Names count at most 33 positions: a longer name hashes as its first 33 characters.
inline constexpr std::uint32_t kHashNamePositions = 33;

constexpr std::uint32_t HashName(const char* name) {
    return HashNamePositions(name, kHashNamePositions);
}

}  // namespace zuno
