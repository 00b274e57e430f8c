// "_M1G" model files, little-endian: the magic, a version ("3300" to "6300"), the file size, the offset of
// the first chunk, a word, the chunk count; then chunks, each a 12-byte head {"FM1G" tag, a word, u32 chunk
// size with its head} and its body.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kModelMagic = 0x47314D5F;         // "_M1G"
inline constexpr std::uint32_t kModelFirstVersion = 0x30303333;  // "3300"
inline constexpr std::uint32_t kModelLastVersion = 0x30303336;   // "6300"
inline constexpr std::uint32_t kModelChunkTag = 0x47314D46;      // "FM1G"

struct SModelHeaderLayout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::uint32_t kFileSize = 8;
    static constexpr std::uint32_t kFirstChunk = 12;
    static constexpr std::uint32_t kChunkCount = 20;
    static constexpr std::uint32_t kBytes = 24;
};

struct SModelChunkLayout {
    static constexpr std::uint32_t kTag = 0;
    static constexpr std::uint32_t kSize = 8;
    static constexpr std::uint32_t kHeadBytes = 12;
};

}  // namespace zuno
