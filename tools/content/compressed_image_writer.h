// Compressed file images as the game inflates them (compressed archive entries and ".ZL_" loose files):
// four bytes the reader passes over (written as 0), then per chunk a u32 stored size and one complete
// zlib stream of at most 32,768 inflated bytes, ended by a size of 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

inline constexpr std::uint32_t kCompressedChunkBytes = 32768;
// A chunk's stored bytes plus the size word that follows it must fit the reader's input buffer.
inline constexpr std::uint32_t kCompressedChunkInputLimit = 39328;

// The whole image; every chunk but the last inflates to exactly 32,768 bytes. No data writes only the
// leading four bytes and the end size. Empty only when zlib fails.
std::vector<std::uint8_t> WriteCompressedImage(std::span<const std::uint8_t> data);

}  // namespace content
