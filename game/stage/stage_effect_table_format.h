// The stage's keyed sound table, one file per stage (3277 + stage index; a stage index of 32 or more reads
// stage 0): 16-byte little-endian entries {s32 key, s32 sound id (-1: none; ids above 128 are not looked up,
// 128 is found but never played), s32 parameter (non-zero: the key's sound loops), u32 reserved}. The
// entry count is the file size / 16; bytes past the last whole entry are ignored.
#pragma once

#include <cstdint>

struct SStageSoundTableLayout {
    static constexpr std::uint32_t kFirstFile = 3277;
    static constexpr std::int32_t kStageCount = 32;
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kSoundId = 4;
    static constexpr std::uint32_t kParameter = 8;
    // The highest id a key lookup finds, and the highest one that plays.
    static constexpr std::int32_t kLastFoundId = 128;
    static constexpr std::int32_t kLastPlayedId = 127;
};
