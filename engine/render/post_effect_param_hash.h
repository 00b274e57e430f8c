// The name hash of post-effect parameters, textures and functor creators. Header-only, so that the
// content writers key their records on exactly the value the engine looks them up by.
#pragma once

#include <cstdint>

#include "engine/scene/hash_name.h"

namespace zuno {

// HashName's sum without its length limit: the first byte enters twice, bytes are signed, the sum wraps
// at 32 bits. 0 for a null or empty name.
constexpr std::uint32_t HashPostEffectParamName(const char* name) {
    return HashNamePositions(name, UINT32_MAX);
}

}  // namespace zuno
