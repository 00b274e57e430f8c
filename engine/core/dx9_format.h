// Engine format codes: one byte (0 to 127) shared with other platforms; only some have a Direct3D format.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kFormatA8R8G8B8 = 1;
inline constexpr std::uint32_t kFormatD24S8 = 5;
inline constexpr std::uint32_t kFormatX8R8G8B8 = 33;

// The Direct3D format of an engine code, 0 (unknown) when it has none.
std::uint32_t GetD3DFormat(std::uint32_t format);
// Membership of the depth class, which holds codes without a Direct3D format too.
bool IsDepthFormat(std::uint32_t format);
// Bits per texel from the size table (0 for codes it does not list); block-compressed codes give the bits
// of one texel of a 4x4 block.
std::uint32_t GetFormatBits(std::uint32_t format);
// Membership of the block-compressed class (4x4 blocks), which holds codes without a Direct3D format too.
bool IsBlockCompressedFormat(std::uint32_t format);

}  // namespace zuno
