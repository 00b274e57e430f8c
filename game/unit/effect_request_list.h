// The effects a unit asks for during its step (hit sparks, strong-hit flashes): at most four a frame, kept in
// the unit until its effects are started.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct SEffectRequest {
    static constexpr std::uint16_t kNoLink = 0xFFFF;
    static constexpr std::uint32_t kPlaced = 32;  // the fourth word of a request made at a position

    std::int16_t id;
    std::uint8_t value;
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 direction;
    float scale;
    std::uint32_t word;
    std::uint16_t link;
};

class CEffectRequestList {
public:
    static constexpr std::uint8_t kCapacity = 4;

    // Appends a request at `position` (the zero point and a zero fourth word without one), scale 1.0, no
    // direction and no link; null, and nothing kept, when the list is full.
    SEffectRequest* Push(std::int16_t id, const zuno::S_VECTOR4* position, std::uint8_t value);

    SEffectRequest entries[kCapacity] = {};
    std::uint8_t count = 0;
};
