// The stream-set file: a 24-byte head, then one 32-bit start position per stream in the set's file; each
// stream runs to the next one's start, the last to the total size.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kStreamsetHeadSize = 24;
inline constexpr char kStreamsetTag[4] = {'_', 'L', '1', 'G'};
inline constexpr char kStreamsetVersion[4] = {'0', '0', '0', '0'};

// Offsets within the head.
inline constexpr std::uint32_t kStreamsetTagOffset = 0;
inline constexpr std::uint32_t kStreamsetVersionOffset = 4;
// Bytes kept when the set plays from its own copy, and the size of that copy as a memory file.
inline constexpr std::uint32_t kStreamsetTotalSizeOffset = 8;
// Bytes kept when the set plays from a named file or a caller's memory block.
inline constexpr std::uint32_t kStreamsetHeaderSizeOffset = 12;
// Two words the set's users read.
inline constexpr std::uint32_t kStreamsetUserWordOffset = 16;
inline constexpr std::uint32_t kStreamsetStreamCountOffset = 20;
inline constexpr std::uint32_t kStreamsetStartsOffset = 24;

}  // namespace zuno
