// Movie command files: the timed commands that run while full-screen movie n plays, archive file
// 14423 + n, little-endian: u32 count, 12 bytes not read, then count commands of 48 bytes {i32 type, i32
// start frame, i32 second word, i32 parameter, 32 bytes not read}. Type 0 is a subtitle (second word: end
// frame, exclusive; parameter: text index), 1 a vibration (end frame; strength 0 to 2), 2 a caption banner
// (low 16 bits of the second word: caption kind; parameter: caption index).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMovieCommandFileBase = 14423;
inline constexpr std::uint32_t kMovieCommandHeaderBytes = 16;

struct SMovieCommandLayout {
    static constexpr std::uint32_t kType = 0;
    static constexpr std::uint32_t kStart = 4;
    static constexpr std::uint32_t kSecond = 8;
    static constexpr std::uint32_t kParameter = 12;
    static constexpr std::uint32_t kBytes = 48;
};

enum EMovieCommand : std::int32_t {
    kMovieCommandSubtitle = 0,
    kMovieCommandVibration = 1,
    kMovieCommandCaption = 2,
};
