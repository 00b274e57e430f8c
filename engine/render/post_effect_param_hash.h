// The name hash of post-effect parameters, textures and functor creators. Header-only, so that the
// content writers key their records on exactly the value the engine looks them up by.
#pragma once

#include <cstdint>

namespace zuno {

// h = c0 + the sum over every byte ci (i >= 0) of ci x 31^(i+1), bytes taken as signed 8-bit values and
// the sum wrapping at 32 bits: the first byte enters twice. 0 for a null or empty name; no length limit.
constexpr std::uint32_t HashPostEffectParamName(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    std::uint32_t hash =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name[0])));
    std::uint32_t power = 31;
    for (const char* at = name; *at != '\0'; ++at) {
        hash += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*at))) * power;
        power *= 31;
    }
    return hash;
}

}  // namespace zuno
