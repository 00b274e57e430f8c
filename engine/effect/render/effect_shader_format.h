// What an effect shader archive must hold besides the shader archive format itself: one pass per primitive
// kind, and the texture kinds whose register-table stages carry the second texture and the effect
// parameter texture.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kEffectPrimitiveKinds = 74;
inline constexpr std::int32_t kEffectSecondTextureKind = 3;
inline constexpr std::int32_t kEffectParameterTextureKind = 6;

}  // namespace zuno
