// A stage's ambient sound file: a 64-byte head ("_OLS", "0000", the total size with the head), then the
// payload, whose header opens with "SLOD", a version word whose upper half is 4, the payload's own size
// and a zero word. Little-endian.
#pragma once

#include <cstdint>

struct SAmbientSetHeadLayout {
    static constexpr char kMagic[4] = {'_', 'O', 'L', 'S'};
    static constexpr char kVersion[4] = {'0', '0', '0', '0'};
    static constexpr std::uint32_t kMagicOffset = 0;
    static constexpr std::uint32_t kVersionOffset = 4;
    static constexpr std::uint32_t kTotalSize = 8;
    static constexpr std::uint32_t kBytes = 64;
};

struct SAmbientPayloadLayout {
    static constexpr char kMagic[4] = {'S', 'L', 'O', 'D'};
    static constexpr std::uint32_t kMagicOffset = 0;
    static constexpr std::uint32_t kVersionWord = 4;
    static constexpr std::uint32_t kSize = 8;
    static constexpr std::uint32_t kZeroWord = 12;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kVersion = 4;  // the version word's upper 16 bits
};
