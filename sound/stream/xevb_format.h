// The looped head in front of Ogg Vorbis music and voices: 32 little-endian bytes, then the Ogg data,
// whose first 256 bytes are stored scrambled. The scramble only keeps the data from reading as a plain
// Ogg stream; it is obfuscation, not protection.
#pragma once

#include <cstdint>

namespace xevb_format {

inline constexpr char kMagic[4] = {'X', 'E', 'V', 'B'};
inline constexpr char kOggMagic[4] = {'O', 'g', 'g', 'S'};

inline constexpr std::uint32_t kHeadBytes = 32;
inline constexpr std::uint32_t kDataSizeOffset = 4;      // bytes of Ogg data after the head
inline constexpr std::uint32_t kLoopStartOffset = 8;     // samples
inline constexpr std::uint32_t kChannelMaskOffset = 12;  // for more than two channels; 0: by channel count
inline constexpr std::uint32_t kFlagsOffset = 16;
inline constexpr std::uint32_t kTrackCountOffset = 20;  // u8; 0 with kFlagTrackCount means 2

inline constexpr std::uint32_t kFlagNoLoop = 0x1;
inline constexpr std::uint32_t kFlagVorbisOrder = 0x10;
inline constexpr std::uint32_t kFlagTrackCount = 0x100;

inline constexpr std::uint32_t kScrambledBytes = 256;

// The key byte of the Ogg data's byte at offset (0..255): stored = plain ^ key, and plain = stored ^ key.
constexpr std::uint8_t ScrambleKey(std::uint32_t offset) {
    const std::uint32_t mixed = (offset * 0x9Du + 0x5Bu) ^ (offset >> 3) * 0x27u;
    return static_cast<std::uint8_t>(mixed ^ (mixed >> 5));
}

// Scrambles or unscrambles (the same operation) bytes of the Ogg data that start at the given offset.
inline void Scramble(std::uint8_t* bytes, std::uint64_t offset, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && offset + i < kScrambledBytes; ++i) {
        bytes[i] ^= ScrambleKey(static_cast<std::uint32_t>(offset + i));
    }
}

}  // namespace xevb_format
