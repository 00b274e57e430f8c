// What an effect shader archive must hold besides the shader archive format itself: its revision, one pass
// per primitive kind, and the texture kinds whose register-table stages carry the second texture and the
// effect parameter texture.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kEffectPrimitiveKinds = 74;
inline constexpr std::int32_t kEffectSecondTextureKind = 3;
inline constexpr std::int32_t kEffectParameterTextureKind = 6;
// The archive's revision: four ASCII digits at this byte of its header, read as a little-endian word; effect
// archives are "2300" or later.
inline constexpr std::uint32_t kEffectShaderRevisionOffset = 48;
inline constexpr std::uint32_t kEffectShaderMinRevision = 0x30303332;

}  // namespace zuno
