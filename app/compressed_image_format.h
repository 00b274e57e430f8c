// Compressed file images (compressed archive entries and ".ZL_" loose files), little-endian: four leading
// bytes the reader passes over (written 0), then {u32 stored size, one complete zlib stream} pairs ended by
// a size of 0. Every chunk but the last inflates to exactly kCompressedChunkBytes.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kCompressedLeadBytes = 4;
inline constexpr std::uint32_t kCompressedSizeWordBytes = 4;
inline constexpr std::uint32_t kCompressedChunkBytes = 32768;
// A chunk's stored bytes plus the size word that follows it fit the reader's input buffer of this size.
inline constexpr std::uint32_t kCompressedChunkInputLimit = 39328;
