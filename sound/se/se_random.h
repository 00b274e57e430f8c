// The sound-effect engine's own random generator, apart from the game's and the effect system's.
#pragma once

#include <cstdint>

struct SeRandom {
    std::uint32_t seed = 1;

    // The next value, 0..32767.
    std::uint32_t Next() {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFFu;
    }
    // An integer 0..n.
    std::uint32_t Below(std::uint32_t n) {
        const float value = static_cast<float>(Next());
        return static_cast<std::uint32_t>(value / 32768.0f * static_cast<float>(n + 1));
    }
    // A float 0..1.
    float Unit() { return static_cast<float>(Next()) / 32767.0f; }
};
