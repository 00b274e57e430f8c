// Movie command files: the timed commands (subtitles, vibration, captions) that run while full-screen movie
// n plays, archive file 14423 + n. Little-endian: u32 count, 12 bytes written 0, then count commands of
// 48 bytes {i32 type, i32 start frame, i32 second word, i32 parameter, 32 bytes written 0}.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kMovieCommandFileBase = 14423;

// Types: 0 subtitle (second word: end frame, parameter: text index), 1 vibration (end frame, strength
// index), 2 caption banner (caption kind, caption index).
struct SMovieCommandDesc {
    std::int32_t type = 0;
    std::int32_t start = 0;
    std::int32_t second = 0;
    std::int32_t parameter = 0;
};

std::vector<std::uint8_t> BuildMovieCommandFile(const std::vector<SMovieCommandDesc>& commands);

}  // namespace content
